/*
 * Builds a bar of buttons and a tool menu from two tables and sends their clicks to Act under the
 * control's name. Act reduces the name to a command word and passes it to DBAct, to the data
 * tool's pages or to the clipboard, backup and bookmark routines below. Separately, changes of the
 * data source refresh the record counter, which is put off while it is held or its page is hidden.
 * The bookmark is shared by the menu commands and the record dialog.
 */
#include "app/ui/DBNavi.h"

#include <QAction>
#include <QEvent>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <exception>

#include "app/data/books/CommandWords.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Texts.h"
#include "app/ui/DataToolPages.h"
#include "app/ui/NaviRights.h"
#include "app/data/books/TableExchange.h"
#include "platform/gui/FileFilter.h"
#include "platform/gui/Modal.h"
#include "platform/gui/ZButton.h"
#include "platform/os/Exception.h"

namespace quv {

using plat::gui::TZButton;

namespace {
constexpr int kButtonWidth = 23;
// Buttons are two pixels shorter than the bar and start at 1, which leaves one pixel free above
// and below: 1 + 23 + 1 = 25.
constexpr int kBarHeight = 25;
}  // namespace

TDBNavi::TDBNavi(QWidget* Parent) : QWidget(Parent) {
  setFixedHeight(kBarHeight);
  FToolMenu = new QMenu(this);
  for (const TNaviControl& c : NaviMenuItems()) {
    QAction* item = FToolMenu->addAction(QString::fromUtf8(c.Hint));
    item->setObjectName(c.Name);
    const std::string name = c.Name;
    // An entry whose name does not begin with "mn" becomes a separator and gets no handler.
    if (name.rfind("mn", 0) == 0) {
      QObject::connect(item, &QAction::triggered, this, [this, name] { Act(name); });
    } else {
      item->setSeparator(true);
    }
    item->setVisible(c.Shown);
    FItems.push_back(item);
  }
  for (const TNaviControl& c : NaviButtons()) {
    auto* button = new TZButton(this);
    button->setObjectName(c.Name);
    button->resize(c.Separator ? 1 : kButtonWidth, kBarHeight - 2);
    button->setToolTip(QString::fromUtf8(c.Hint));
    if (*c.Glyph) button->SetCaption(c.Glyph);
    if (!c.Separator) {
      const std::string name = c.Name;
      button->OnClick = [this, name] { Act(name); };
    }
    button->setVisible(c.Shown);
    FButtons.push_back(button);
  }
  // Button returns null for an unknown name, so the table has to contain btDf and btRec.
  Button("btDf")->resize(16, kBarHeight - 2);
  FRec = Button("btRec");
  FRec->SetAutoWidth(true);
  FRec->SetCaption("0");
  // A changed field moves no record and adds none: the counter stays.
  FSource.OnDataChange = [this](plat::db::TDataSource&, plat::db::TField* Field) {
    if (!Field) DataChanged();
  };
  FSource.OnStateChange = [this](plat::db::TDataSource&) { DataChanged(); };
  // Runs last because the places add up the final widths, the counter's included.
  SetBtnPos();
}

// The handlers capture this and are removed before the members they use are destroyed.
TDBNavi::~TDBNavi() {
  FSource.OnDataChange = nullptr;
  FSource.OnStateChange = nullptr;
}

TZButton* TDBNavi::Button(std::string_view Name) const {
  for (TZButton* b : FButtons)
    if (b->objectName().toStdString() == Name) return b;
  return nullptr;
}

QAction* TDBNavi::MenuItem(std::string_view Name) const {
  for (QAction* a : FItems)
    if (a->objectName().toStdString() == Name) return a;
  return nullptr;
}

// Collects the present visibility of buttons and menu items in one map, lets SetNaviRights change
// it and writes it back. Buttons are read through isHidden, which is their own flag; isVisible
// would be false for all of them while the bar is not on screen.
void TDBNavi::SetAct(std::string_view Rights) {
  TNaviVisibility visible;
  for (TZButton* b : FButtons) visible[b->objectName().toStdString()] = !b->isHidden();
  for (QAction* a : FItems) visible[a->objectName().toStdString()] = a->isVisible();
  SetNaviRights(Rights, visible);
  for (TZButton* b : FButtons) b->setVisible(visible[b->objectName().toStdString()]);
  for (QAction* a : FItems) a->setVisible(visible[a->objectName().toStdString()]);
  SetBtnPos();
}

// The buttons are aligned left in creation order: a hidden one takes no
// room on the bar.
void TDBNavi::SetBtnPos() {
  int left = 2;
  for (TZButton* b : FButtons) {
    // Starting at 2, a button 23 wide puts the next at 27, and a separator 1 wide there puts the
    // one after it at 30. A hidden button is moved too but leaves the place free for its
    // successor.
    b->move(left, 1);
    if (!b->isHidden()) left += b->width() + 2;
  }
  update();
}

void TDBNavi::DataChanged() { SetRecNo(); }

void TDBNavi::SetRecNo() {
  TZButton* rec = FRec;
  if (rec->isHidden()) return;
  // While the counter is held, a change is only noted; ReleaseRecNo makes up for it once.
  if (FRecHeld > 0) {
    FRecPending = true;
    return;
  }
  // On a hidden page the count (a question to the engine, with its file
  // locks) waits until the page is shown again.
  if (QWidget* hidden = HiddenAncestor()) {
    FRecPending = true;
    // One ancestor at a time is watched, so the filter leaves the old one before it goes to the
    // new one.
    if (hidden != FWatched) {
      if (FWatched) FWatched->removeEventFilter(this);
      FWatched = hidden;
      FWatched->installEventFilter(this);
    }
    return;
  }
  FRecPending = false;
  const int width = rec->width();
  plat::db::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) {
    rec->SetCaption("0");
  } else if (!ds->ControlsDisabled()) {
    rec->SetCaption(" " + std::to_string(ds->RecNo()) + "/" + std::to_string(ds->RecordCount()));
  }
  // Only the counter's width can have moved the buttons after it.
  if (rec->width() != width) SetBtnPos();
}

// Holds nest: after two of them only the second release refreshes the counter, and only if a
// change was noted. A release without a hold does nothing.
void TDBNavi::ReleaseRecNo() {
  if (FRecHeld > 0 && --FRecHeld == 0 && FRecPending) SetRecNo();
}

// Returns the nearest hidden ancestor below the window; a hidden window itself does not count.
QWidget* TDBNavi::HiddenAncestor() const {
  for (QWidget* w = parentWidget(); w && !w->isWindow(); w = w->parentWidget())
    if (w->isHidden()) return w;
  return nullptr;
}

bool TDBNavi::eventFilter(QObject* Watched, QEvent* Event) {
  // ShowToParent arrives even if a widget further out is still hidden. SetRecNo then finds that
  // one and watches it instead, so the count waits until the last of them is shown.
  if (Watched == FWatched && Event->type() == QEvent::ShowToParent && FRecPending) SetRecNo();
  return QWidget::eventFilter(Watched, Event);
}

void TDBNavi::Act(std::string_view Name) {
  std::string word(Name);
  if (word.rfind("bt", 0) == 0) word.erase(0, 2);
  if (word.rfind("mn", 0) == 0) word.erase(0, 2);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word.empty()) return;
  // Handled before the dataset test, so the window can be closed without open data.
  if (word == "exit") {
    window()->close();
    return;
  }
  plat::db::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  // Maps the bar's words to those of DBAct, which differ for insert ("new"), update ("edit"),
  // delete ("del") and refresh ("refreshx"). Moves, cancel and refresh pass dbSilent, changes to
  // the data dbRaise.
  static const std::map<std::string, std::pair<const char*, int>, std::less<>> kWords = {
      {"first", {"first", dbSilent}},    {"prior", {"prior", dbSilent}}, {"next", {"next", dbSilent}},
      {"last", {"last", dbSilent}},      {"cancel", {"cancel", dbSilent}}, {"refresh", {"refreshx", dbSilent}},
      {"post", {"post", dbRaise}},       {"insert", {"new", dbRaise}},     {"update", {"edit", dbRaise}},
      {"delete", {"del", dbRaise}},
  };
  if (auto it = kWords.find(word); it != kWords.end()) {
    DBAct(ds, it->second.first, it->second.second);
  } else if (word == "filterdel") {
    ds->SetFiltered(false);
    DBAddFilter(ds, Filter);
  } else if (word == "delall") {
    if (Ask("!!! " + GetText("TDBNavi.q_del_filtered_rec", "Alle (gefilterte) Datensätze löschen?") + " !!!"))
      DBDeleteAll(ds, true);
  } else if (word == "search" || word == "filter" || word == "sort" || word == "set" || word == "chg" ||
             word == "export" || word == "import" || word == "excel" || word == "print") {
    ToolCommand(*ds, word);
  } else if (word == "copy" || word == "copyall") {
    Copy(*ds, word == "copyall");
  } else if (word == "paste") {
    Paste(*ds);
  } else if (word == "backup") {
    ds->SetFiltered(false);  // the whole table is saved
    if (const std::string file = AskBackupFile(true); !file.empty()) DBBackup(ds, nullptr, file, true);
  } else if (word == "restore") {
    Restore(*ds);
  } else if (word == "rec") {
    RecordDialog(*ds);
  } else if (word == "setbook") {
    Bookmark = ds->GetBookmark();
  } else if (word == "gobook") {
    GotoBookmark(*ds);
  } else if (word == "tool") {
    TZButton* tool = Button("btTool");
    // Opens the menu at the lower left corner of the button, in screen coordinates.
    FToolMenu->popup(tool->mapToGlobal(QPoint(0, tool->height())));
  }
}

// The list commands the data tool carries out: search, filter, sort and
// export offer ExportFelder, the value changes and the import ImportFelder
// (else ExportFelder); sort orders by any field.
void TDBNavi::ToolCommand(plat::db::TDataSet& DataSet, const std::string& Word) {
  IDataToolPages* pages = DataToolPages();
  if (!pages) return;
  std::string fields = ExportFelder;
  if (Word == "set" || Word == "chg" || Word == "import") fields = ImportFelder.empty() ? ExportFelder : ImportFelder;
  if (Word == "sort") fields.clear();
  if (Word == "excel") {
    fields = DBExpandFields(&DataSet, fields, ",");
    // Giving up the field choice ends the command before anything is exported.
    if (!pages->SelField(DataSet, fields)) return;
  }
  // The owner's own filter stays in force under the user's.
  if (pages->ListCommand(Word, DataSet, fields) && Word == "filter") DBAddFilter(&DataSet, Filter);
}

// Puts a line of field names before the records, because Paste reads the first row as the column
// names.
void TDBNavi::Copy(plat::db::TDataSet& DataSet, bool All) {
  std::string fields = DBExpandFields(&DataSet, ExportFelder, ",");
  IDataToolPages* pages = DataToolPages();
  if (!pages || !pages->SelField(DataSet, fields)) return;
  const TStrArr names = SplitStr(fields, ",");
  TStrArr lines{ClipLine(names)};
  int32_t count = 0;
  const plat::db::TBookmark place = DataSet.GetBookmark();
  DataSet.DisableControls();
  try {
    if (All) DataSet.First();
    // Without All the loop runs once for the current record and leaves at the break. An empty
    // dataset yields the line of names alone and a count of 0.
    while (!DataSet.IsEmpty() && !(All && DataSet.Eof())) {
      TClipRow row;
      for (const std::string& name : names) row.push_back(DBFieldText(&DataSet, name));
      lines.push_back(ClipLine(row));
      ++count;
      if (!All) break;
      DataSet.Next();
    }
    // Returns to the record the user was on, provided its bookmark is still valid.
    if (!place.empty() && DataSet.BookmarkValid(place)) DataSet.GotoBookmark(place);
  } catch (...) {
    DataSet.EnableControls();
    throw;
  }
  DataSet.EnableControls();
  QGuiApplication::clipboard()->setText(QString::fromStdString(StrArrJoin(lines, "\r\n")));
  Msg("Copy: " + std::to_string(count));
}

void TDBNavi::Paste(plat::db::TDataSet& DataSet) {
  const std::vector<TClipRow> rows = ClipRows(QGuiApplication::clipboard()->text().toStdString());
  IDataToolPages* pages = DataToolPages();
  if (rows.empty() || !pages) return;
  const std::string fields = DBExpandFields(&DataSet, ImportFelder.empty() ? ExportFelder : ImportFelder, ",");
  std::vector<std::string> mapping;
  // The mapping names a target field for each clipboard column; an empty name leaves that column
  // out.
  if (!pages->SelFields(rows[0], DataSet, fields, mapping)) return;
  // The error list is shared, so it is emptied first; ShowRefused would otherwise show lines of an
  // earlier import.
  DBErrorList().clear();
  int32_t added = 0;
  for (size_t r = 1; r < rows.size(); ++r) {
    if (!DBAct(&DataSet, "new")) continue;
    // As the line import does: a value a field refuses stays empty, and
    // the post decides.
    for (size_t i = 0; i < rows[r].size() && i < mapping.size(); ++i)
      if (!mapping[i].empty()) DBSetField(&DataSet, mapping[i], plat::os::Variant(rows[r][i]));
    if (DBAct(&DataSet, "post")) {
      ++added;
    } else {
      // Drops the refused record before the next row starts a new one. The row is kept in
      // clipboard form for ShowRefused and not counted: of three rows with one refused, the
      // message says 2.
      DBAct(&DataSet, "cancel");
      DBErrorList().push_back(ClipLine(rows[r]));
    }
  }
  Msg("Import: " + std::to_string(added));
  ShowRefused();
}

void TDBNavi::ShowRefused() {
  IDataToolPages* pages = DataToolPages();
  if (pages && !DBErrorList().empty()) pages->Document(DBErrorList());
}

std::string TDBNavi::AskBackupFile(bool Save) {
  QFileDialog dialog(this, Save ? QStringLiteral("Save") : QStringLiteral("Open"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts a new name, opening only a file that exists. A name typed without a suffix gets
  // "cds".
  dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("cds"));
  dialog.setNameFilters(plat::gui::QtNameFilters("Tab. Backup (cds,tab)|*.cds;*.tab"));
  if (plat::gui::ShowModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

void TDBNavi::Restore(plat::db::TDataSet& DataSet) {
  const std::string file = AskBackupFile(false);
  if (file.empty()) return;
  DBErrorList().clear();
  const int32_t n = DBRestore(file, &DataSet);
  // A negative result brings no count message; lines that were refused are still shown below.
  if (n >= 0) Msg(std::to_string(n) + " " + GetText("insert", "erstellt"));
  ShowRefused();
}

// A bookmark of another dataset or of a deleted record fails quietly.
void TDBNavi::GotoBookmark(plat::db::TDataSet& DataSet) {
  if (Bookmark.empty()) return;
  try {
    if (DataSet.BookmarkValid(Bookmark)) DataSet.GotoBookmark(Bookmark);
  } catch (const std::exception&) {
  }
}

// Takes a record number, "s" to set the bookmark or "p" to go back to it, in either letter case.
void TDBNavi::RecordDialog(plat::db::TDataSet& DataSet) {
  std::string answer = ShowDlgBox("Go to Record No:", "ed");
  if (answer.empty() || answer == DlgCancelled) return;
  for (char& c : answer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (answer == "S") {
    Bookmark = DataSet.GetBookmark();
    return;
  }
  if (answer == "P") {
    GotoBookmark(DataSet);
    return;
  }
  int64_t n = 0;
  // Reading stops at the first other character or once the number exceeds INT32_MAX, so the 64-bit
  // value cannot overflow.
  for (size_t i = 0; i < answer.size() && std::isdigit(static_cast<unsigned char>(answer[i])) && n <= INT32_MAX; ++i)
    n = n * 10 + (answer[i] - '0');
  // With 120 records "999" goes to record 120, "12a" to record 12, and "abc" gives 0 and moves
  // nothing.
  n = std::min<int64_t>(n, DataSet.RecordCount());
  if (n < 1) return;
  try {
    DataSet.SetRecNo(static_cast<int32_t>(n));
  } catch (const std::exception&) {
  }
}

}  // namespace quv
