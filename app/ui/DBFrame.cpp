/*
 * Joins a navigator, a quick-filter bar and a grid on one data source and keeps filters and column
 * layouts in step with it. A dataset is bound first and its columns are set after that, because a
 * stored layout is merged into the columns the grid already has. While automatic layouts are on,
 * state changes of the source load the layout on a return to browse and save it on closing. The
 * pop-up menu notes the current field in cField, and Act works on that field. Code here that
 * changes the dataset's filter ends by adding the navigator's own Filter again.
 */
#include "app/ui/DBFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "app/data/books/CommandWords.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Settings.h"
#include "app/data/services/Texts.h"
#include "app/ui/DBNavi.h"
#include "app/ui/DataToolPages.h"
#include "app/ui/FormUtils.h"
#include "app/ui/QuickFilter.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/ZButton.h"
#include "platform/os/Exception.h"

namespace quv {

namespace {

// The colour starts as a default-built QColor, which is invalid, so no zebra is in force until
// SetZebraColor is called.
QColor& Zebra() {
  static QColor colour;
  return colour;
}

constexpr const char* kLayoutKey = "#t\\Grid";

// One column of a layout: its field and the width as written.
struct TPosItem {
  std::string Field;
  std::string Width;
};

// "Ref:60, Datum:50%" gives {Ref, 60} and {Datum, 50%}. The width stays text here because only
// setPos knows the grid width a percentage refers to.
std::vector<TPosItem> ParsePos(std::string_view Text) {
  std::vector<TPosItem> items;
  for (const std::string& part : SplitStr(Text, ",")) {
    const std::string item = TrimSpace(part);
    if (item.empty()) continue;
    // Without a colon find returns npos, so substr takes the whole item as the field and the width
    // stays empty; setPos then falls back to the default width.
    const size_t colon = item.find(':');
    items.push_back({TrimSpace(item.substr(0, colon)), colon == std::string::npos ? "" : TrimSpace(item.substr(colon + 1))});
  }
  return items;
}

bool SameName(std::string_view A, std::string_view B) {
  // The sizes are compared first, since std::equal with three iterators would otherwise read past
  // the end of a shorter B.
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
         });
}

// The number at the start of a width text; an unreadable one counts as 0.
int LeadingNumber(std::string_view Text) {
  int n = 0;
  // "50%" gives 50 and "abc" gives 0. Reading stops once the number reaches 100000, so a damaged
  // text yields at most 999999.
  for (size_t i = 0; i < Text.size() && std::isdigit(static_cast<unsigned char>(Text[i])) && n < 100000; ++i)
    n = n * 10 + (Text[i] - '0');
  return n;
}

bool IsMemo(const plat::db::TField& F) {
  return F.DataType() == plat::db::ftMemo || F.DataType() == plat::db::ftWideMemo ||
         F.DataType() == plat::db::ftFmtMemo;
}

}  // namespace

QColor ZebraColor() { return Zebra(); }
void SetZebraColor(QColor Value) { Zebra() = Value; }

TDBFrame::TDBFrame(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The navigator comes first because it owns the data source the grid is bound to below.
  FNavi = new TDBNavi(this);
  layout->addWidget(FNavi);

  FQBar = new QWidget(this);
  FQBar->setObjectName(QStringLiteral("pQFilter"));
  FQBar->setFixedHeight(30);
  auto* bar = new QHBoxLayout(FQBar);
  bar->setContentsMargins(2, 1, 2, 1);
  FQLabel = new QLabel(QStringLiteral("QuickFilter"), FQBar);
  FQEdit = new QLineEdit(FQBar);
  FQEdit->setObjectName(QStringLiteral("eQFilter"));
  FQFilter = new QToolButton(FQBar);
  FQFilter->setObjectName(QStringLiteral("btQFilter"));
  FQFilter->setText(QStringLiteral("▼"));
  FQFilter->setToolTip(QStringLiteral("QuickFilter"));
  FQFilter->setAutoRaise(true);
  FQFilDel = new QToolButton(FQBar);
  FQFilDel->setObjectName(QStringLiteral("btQFilDel"));
  FQFilDel->setText(QStringLiteral("✕"));
  FQFilDel->setToolTip(QStringLiteral("Filter löschen"));
  FQFilDel->setAutoRaise(true);
  bar->addWidget(FQLabel);
  bar->addWidget(FQEdit, 1);
  bar->addWidget(FQFilter);
  bar->addWidget(FQFilDel);
  // The bar stays hidden until SetQFilter names at least one field.
  FQBar->hide();
  layout->addWidget(FQBar);

  FGrid = new plat::gui::TDBGrid(this);
  FGrid->setObjectName(QStringLiteral("DBGrid"));
  FGrid->Model().SetDataSource(&FNavi->Source());
  FGrid->OnError = [](const std::string& Message) { MsgError(Message); };
  FGrid->OnTitleClick = [this](int Column) { TitleClick(Column); };
  FGrid->OnDblClick = [this] { DblClick(); };
  layout->addWidget(FGrid, 1);

  FPop = new QMenu(this);
  FPop->setObjectName(QStringLiteral("mPop"));
  // Gives an item its object name and lets it call Act with that same name, so a new item needs a
  // matching word in Act.
  const auto item = [this](QMenu* Menu, const char* Name, const char* Caption) {
    QAction* a = Menu->addAction(QString::fromUtf8(Caption));
    a->setObjectName(QString::fromLatin1(Name));
    const std::string name = Name;
    connect(a, &QAction::triggered, this, [this, name] { Act(name); });
  };
  item(FPop, "mnCopy", "Kopieren");
  item(FPop, "mnInsert", "Einfügen");
  FPop->addSeparator()->setObjectName(QStringLiteral("fn2"));
  FFilterMenu = FPop->addMenu(QStringLiteral("Filter"));
  FFilterMenu->menuAction()->setObjectName(QStringLiteral("mFilter"));
  item(FFilterMenu, "mnFilter", "setzen...");
  item(FFilterMenu, "mnFilVal", "nach Wert");
  item(FFilterMenu, "mnFilNoVal", "ohne Wert");
  item(FFilterMenu, "mnFilterDel", "aufheben");
  item(FPop, "mnMemo", "Memo...");
  item(FPop, "mnImage", "Bild...");
  item(FPop, "mnBlob", "Blob...");
  // This sets cField before an item can be triggered; Act does nothing without it.
  connect(FPop, &QMenu::aboutToShow, this, [this] { PopupOpening(); });
  connect(FGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { FPop->popup(FGrid->viewport()->mapToGlobal(At)); });
  ApplyPopupPolicy();

  connect(FQEdit, &QLineEdit::textChanged, this, [this] { QuickFilterChanged(); });
  connect(FQFilter, &QToolButton::clicked, this, [this] { QuickFilterChanged(); });
  connect(FQFilDel, &QToolButton::clicked, this, [this] { QuickFilterCleared(); });

  // The navigator keeps its own handler; the frame follows the state too.
  plat::db::TDataSource& source = FNavi->Source();
  auto navi = source.OnStateChange;
  source.OnStateChange = [this, navi](plat::db::TDataSource& Source) {
    if (navi) navi(Source);
    StateChanged();
  };
  // This replaces the handler the navigator gave its own button, so InsertClick must pass the
  // command on itself.
  FNavi->Button("btInsert")->OnClick = [this] { InsertClick(); };
}

// The child widgets are deleted by the QWidget destructor, after the members of this class are
// gone. The handlers that capture this are therefore removed first, so that an event during the
// teardown cannot reach a half-destroyed frame.
TDBFrame::~TDBFrame() {
  FNavi->Source().OnStateChange = nullptr;
  FGrid->OnTitleClick = nullptr;
  FGrid->OnDblClick = nullptr;
}

// Returns null for an unknown name. PopupOpening uses the result unchecked, so renaming an item in
// the constructor means renaming it there too.
QAction* TDBFrame::MenuItem(std::string_view Name) const {
  for (QAction* a : FPop->findChildren<QAction*>())
    if (a->objectName().toStdString() == Name) return a;
  for (QAction* a : FPop->actions())
    if (a->objectName().toStdString() == Name) return a;
  for (QAction* a : FFilterMenu->actions())
    if (a->objectName().toStdString() == Name) return a;
  return nullptr;
}

// Null stands both for no dataset and for a closed one, so callers need a single test.
plat::db::TDataSet* TDBFrame::ActiveDataSet() const {
  plat::db::TDataSet* ds = FNavi->DataSet();
  return ds && ds->Active() ? ds : nullptr;
}

// ---- binding and columns ------------------------------------------------------------------

void TDBFrame::exec(plat::db::TDataSet* DataSet, std::string_view Fields) {
  try {
    FNavi->Source().SetDataSet(DataSet);
  } catch (const std::exception&) {
    // The columns are set all the same.
  }
  // Comes after the binding because expanding the field list needs the open dataset.
  initFld(Fields);
}

void TDBFrame::initFld(std::string_view Fields) {
  ApplyPopupPolicy();
  // The columns may be about to change, so the remembered field is dropped; this happens for "#"
  // as well.
  cField = nullptr;
  if (Fields == "#") return;
  std::string list = Fields == "*" ? std::string() : std::string(Fields);
  QStringList names;
  if (!list.empty()) {
    plat::db::TDataSet* ds = ActiveDataSet();
    // Without an open dataset the list is used as written, since there are no fields to expand it
    // from.
    if (ds) list = DBExpandFields(ds, list, ",");
    for (const std::string& name : SplitStr(list, ","))
      if (!TrimSpace(name).empty()) names << QString::fromStdString(TrimSpace(name));
  }
  FGrid->Model().SetFieldNames(names);
  // The layout is merged into the names just set, and the width limit comes last so that it also
  // holds for columns no layout has touched.
  if (FAutoPos) LoadPos();
  LimitColumnWidths();
}

// A grid 800 wide allows 780 and one 60 wide allows 50. Below 10 pixels the result is zero or
// negative, which is why the callers raise it to at least 1.
int TDBFrame::MaxColumnWidth() const {
  const int width = FGrid->width();
  return width - (width <= 60 ? 10 : 20);
}

// A grid not laid out yet has no width of its own: it is limited when the
// frame is first shown.
void TDBFrame::LimitColumnWidths() {
  if (!FGrid->isVisible()) return;
  QHeaderView* header = FGrid->horizontalHeader();
  const int most = MaxColumnWidth();
  for (int c = 0; c < header->count(); ++c)
    if (header->sectionSize(c) > most) header->resizeSection(c, std::max(1, most));
}

// ---- layouts ------------------------------------------------------------------------------

std::string TDBFrame::PosName(std::string_view Ver) const {
  const std::string_view version = Ver.empty() ? std::string_view(Version) : Ver;
  // The layout is looked up on every return to browse: the name's bytes are
  // kept while the frame's name stays.
  const QString object = objectName();
  if (object != FNameSeen) {
    FNameSeen = object;
    FNameText = object.toStdString();
  }
  std::string name = FNameText;
  if (!version.empty()) name.append("_").append(version);
  return name;
}

std::string TDBFrame::getPos() const {
  const QStringList& names = FGrid->Model().ColumnNames();
  // An empty text means there is nothing worth storing; SavePos and setPos both stop on it.
  if (names.isEmpty() || names.front().isEmpty()) return {};
  const QHeaderView* header = FGrid->horizontalHeader();
  std::string text;
  // Walks the display positions and maps each back to its column, so columns the user has dragged
  // are written in the order seen on screen.
  for (int v = 0; v < header->count(); ++v) {
    const int logical = header->logicalIndex(v);
    if (logical < 0 || logical >= names.size()) continue;
    if (!text.empty()) text += ",";
    text += names[logical].toStdString() + ":" + std::to_string(header->sectionSize(logical));
  }
  return text;
}

// Merges a stored layout into the current columns. With columns Ref:60, Datum:75 and Text:100, the
// stored text "Datum:90,Alt:40,Ref:50" gives Datum 90, Ref 50, Text 100: Alt is no longer listed
// and is dropped, Text is new and goes to the end. When a field is stored twice, its first entry
// counts.
void TDBFrame::setPos(std::string_view Stored) {
  const std::string current = getPos();
  if (Stored.empty() || current.empty() || Stored == current) return;
  const std::vector<TPosItem> now = ParsePos(current);
  std::vector<TPosItem> merged;
  for (const TPosItem& item : ParsePos(Stored)) {
    const bool listed = std::any_of(now.begin(), now.end(), [&](const TPosItem& c) { return SameName(c.Field, item.Field); });
    const bool twice = std::any_of(merged.begin(), merged.end(), [&](const TPosItem& m) { return SameName(m.Field, item.Field); });
    if (listed && !twice) merged.push_back(item);
  }
  for (const TPosItem& c : now)
    if (std::none_of(merged.begin(), merged.end(), [&](const TPosItem& m) { return SameName(m.Field, c.Field); }))
      merged.push_back(c);
  std::string lines;
  for (const TPosItem& m : merged) lines += m.Field + "=" + m.Width + "\n";
  // The same merged layout is not applied twice. Without this test each return to browse, for
  // instance after a post, would undo the columns the user has moved or resized since the layout
  // was loaded.
  if (lines == FPosLoad) return;

  plat::db::TDataSet* ds = ActiveDataSet();
  // Each way out below must enable the controls again, the exception path included, or the
  // dataset's controls would stay disabled.
  if (ds) ds->DisableControls();
  try {
    QStringList names;
    for (const TPosItem& m : merged) names << QString::fromStdString(m.Field);
    // The current spelling of each name, as the columns have it.
    for (QString& name : names)
      for (const TPosItem& c : now)
        if (SameName(c.Field, name.toStdString())) name = QString::fromStdString(c.Field);
    FGrid->Model().SetFieldNames(names);
    QHeaderView* header = FGrid->horizontalHeader();
    // Going from left to right, each step puts one column at the place of its own number, so
    // earlier dragging is undone and the display order equals the order of the merged names. The
    // width loop relies on this numbering.
    for (int logical = 0; logical < header->count(); ++logical)
      header->moveSection(header->visualIndex(logical), logical);
    const int most = MaxColumnWidth();
    for (int c = 0; c < header->count() && c < static_cast<int>(merged.size()); ++c) {
      const std::string& text = merged[static_cast<size_t>(c)].Width;
      // "60" gives 60 pixels, "50%" in a grid 800 wide gives 400, and an empty or unreadable text
      // gives 0 and so the default width. The percent sign is looked for from the second character
      // on, as a number has to stand before it.
      int width = LeadingNumber(text);
      if (text.find('%', 1) != std::string::npos) width = width * FGrid->width() / 100;
      if (width <= 0) width = FGrid->DefaultColumnWidth(c);
      header->resizeSection(c, std::max(1, std::min(width, most)));
    }
  } catch (...) {
    if (ds) ds->EnableControls();
    throw;
  }
  if (ds) {
    ds->EnableControls();
    // The merge is remembered only with an open dataset; otherwise the next load applies it again.
    FPosLoad = lines;
    // Taken from the grid after the limits were applied, so that SavePos does not mistake a
    // clamped width for a change by the user.
    FPosSave = getPos();
  }
}

void TDBFrame::LoadPos(std::string_view Ver) {
  const std::string stored = RegRead(kLayoutKey, PosName(Ver), "");
  // With nothing stored the columns stay as they are.
  if (!stored.empty()) setPos(stored);
}

void TDBFrame::SavePos(std::string_view Ver) {
  // Cleared even when nothing is written, so the next LoadPos applies its layout instead of taking
  // it for one already in force.
  FPosLoad.clear();
  const std::string text = getPos();
  if (text.empty() || text == FPosSave) return;
  RegWrite(kLayoutKey, PosName(Ver), text);
  FPosSave = text;
}

// Only sets the switch; the layout itself is loaded at the next change to browse or the next
// initFld that sets columns.
void TDBFrame::AutoPos(bool Value) {
  FAutoPos = Value;
  FPosLoad.clear();
}

// Opening clears the merged layout, so the first browse loads it; closing
// saves it.
void TDBFrame::StateChanged() {
  plat::db::TDataSource& source = FNavi->Source();
  const plat::db::TDataSetState state = source.State();
  // The source may report a state it already had; comparing with the last one seen keeps such a
  // report from loading or saving anything.
  const plat::db::TDataSetState was = std::exchange(FState, state);
  if (state == was) return;
  if (state == plat::db::dsBrowse) {
    if (was == plat::db::dsInactive || was == plat::db::dsOpening) FPosLoad.clear();
    // This also runs when an edit ends, where setPos finds the merged layout unchanged and
    // returns.
    if (FAutoPos) LoadPos();
  } else if (state == plat::db::dsInactive && FAutoPos) {
    SavePos();
  }
}

// ---- modes --------------------------------------------------------------------------------

void TDBFrame::SetReadOnly(bool ReadOnly) {
  FNavi->SetReadOnly(ReadOnly);
  GridMut(!ReadOnly);
}

void TDBFrame::GridMut(bool Mut) {
  FGrid->SetEditing(Mut);
  // The menu policy depends on the grid's row-select mode, so it is renewed once the mode has been
  // set.
  ApplyPopupPolicy();
}

// The pop-up menu opens by itself only when the grid is not in row-select
// mode.
void TDBFrame::ApplyPopupPolicy() {
  FGrid->setContextMenuPolicy(FGrid->RowSelect() ? Qt::NoContextMenu : Qt::CustomContextMenu);
}

void TDBFrame::onShow() {
  FNavi->SetRecNo();
  FGrid->SetZebra(ZebraColor());
  ApplyPopupPolicy();
}

void TDBFrame::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // The colour may have changed while the frame was hidden, as SetZebraColor does not notify
  // existing frames.
  FGrid->SetZebra(ZebraColor());
  LimitColumnWidths();
}

// ---- quick filter -------------------------------------------------------------------------

void TDBFrame::SetQFilter(std::string_view Fields) {
  // Setting the same fields again keeps the text the user has typed.
  if (Fields == FQFields) return;
  FQFields = Fields;
  FQLabel->setText(QStringLiteral("QuickFilter (") + QString::fromStdString(FQFields) + QLatin1Char(')'));
  // Clearing the edit would otherwise call QuickFilterChanged and switch off the filter the
  // dataset has at this moment.
  FQEdit->blockSignals(true);
  FQEdit->clear();
  FQEdit->blockSignals(false);
  FQBar->setVisible(!FQFields.empty());
}

void TDBFrame::QuickFilterCleared() {
  plat::db::TDataSet* ds = FNavi->DataSet();
  if (!FQEdit->text().isEmpty()) {
    FQEdit->clear();  // its change removes the filter
  } else if (ds && ds->Filtered()) {
    QuickFilterChanged();
  }
}

void TDBFrame::QuickFilterChanged() {
  plat::db::TDataSet* ds = FNavi->DataSet();
  if (!ds) return;
  // Text that yields no expression switches the filter off. In both cases the navigator's own
  // Filter is added afterwards, so the user's typing cannot lift it.
  const std::string expr = QuickFilterExpr(SplitStr(FQFields, ","), FQEdit->text().toStdString());
  try {
    if (expr.empty()) {
      ds->SetFiltered(false);
    } else {
      ds->SetFilterText(expr);
      ds->SetFiltered(true);
    }
    DBAddFilter(ds, FNavi->Filter);
  } catch (const plat::os::Exception& e) {
    MsgError(std::string(e.what()));
  }
}

// ---- grid events --------------------------------------------------------------------------

void TDBFrame::TitleClick(int Column) {
  plat::db::TDataSet* ds = ActiveDataSet();
  plat::db::TField* field = FGrid->Model().ColumnField(Column);
  IDataToolPages* pages = DataToolPages();
  if (!ds || !field || !pages) return;
  // Asks for isHidden and not isVisible, because the button's own flag is what counts, whether or
  // not the page is on screen. Without the filter button a title click only searches.
  if (!FNavi->Button("btFilter")->isHidden()) {
    if (pages->SearchFilter(*ds, FNavi->ExportFelder, field->FieldName())) DBAddFilter(ds, FNavi->Filter);
  } else {
    pages->Search(*ds, field->FieldName());
  }
}

void TDBFrame::DblClick() {
  plat::db::TDataSet* ds = ActiveDataSet();
  if (!ds) return;
  cField = FGrid->SelectedField();
  IDataToolPages* pages = DataToolPages();
  if (!cField || !pages) return;
  // Memos, graphics and blobs open in their own page; a double click on a field of another type
  // only sets cField.
  if (IsMemo(*cField))
    pages->Memo(*ds, cField->FieldName(), true);
  else if (cField->DataType() == plat::db::ftGraphic)
    pages->Image(*ds, cField->FieldName());
  else if (cField->DataType() == plat::db::ftBlob)
    pages->Blob(*ds, cField->FieldName());
}

void TDBFrame::PopupOpening() {
  cField = FGrid->SelectedField();
  const bool rowSelect = FGrid->RowSelect();
  const bool blob = cField && cField->IsBlob();
  MenuItem("mnCopy")->setVisible(!rowSelect);
  // Pasting changes the record, so it is offered only while the navigator shows its post button.
  MenuItem("mnInsert")->setVisible(!rowSelect && !FNavi->Button("btPost")->isHidden());
  MenuItem("mnFilter")->setVisible(!rowSelect);
  if (rowSelect) {
    MenuItem("mnImage")->setVisible(false);
    MenuItem("mnBlob")->setVisible(false);
  } else if (cField) {
    // Filtering by value makes no sense for blob contents, so the submenu disappears for them
    // while the image and blob items appear.
    FFilterMenu->menuAction()->setVisible(!FNavi->Button("btFilter")->isHidden() && !blob);
    MenuItem("mnImage")->setVisible(blob);
    MenuItem("mnBlob")->setVisible(blob);
  }
}

// Takes "mnFilVal" and "filval" alike. Without an open dataset or a noted field nothing happens,
// so a caller outside the menu must see that cField is set first.
void TDBFrame::Act(std::string_view Name) {
  std::string word(Name);
  if (word.rfind("mn", 0) == 0) word.erase(0, 2);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  plat::db::TDataSet* ds = ActiveDataSet();
  if (!ds || !cField) return;
  IDataToolPages* pages = DataToolPages();
  const std::string field = cField->FieldName();
  if (word == "copy") {
    QApplication::clipboard()->setText(QString::fromStdString(cField->AsString()));
  } else if (word == "insert") {
    TypeText(FGrid, QApplication::clipboard()->text().toStdString());
  } else if (word == "filter") {
    if (pages && pages->FieldFilter(*ds, FNavi->ExportFelder, field)) DBAddFilter(ds, FNavi->Filter);
  } else if (word == "filval" || word == "filnoval") {
    // For a field showing "Miete" the condition is "=Miete" or, for "filnoval", "<>Miete".
    DBFilterPrompt(ds, field, (word == "filval" ? "=" : "<>") + cField->AsString());
    DBAddFilter(ds, FNavi->Filter);
  } else if (word == "filterdel") {
    ds->SetFiltered(false);
    DBAddFilter(ds, FNavi->Filter);
  } else if (word == "memo") {
    if (pages) pages->Memo(*ds, field, true);
  } else if (word == "image") {
    if (pages) pages->Image(*ds, field);
  } else if (word == "blob") {
    if (pages) pages->Blob(*ds, field);
  }
}

// The navigator's insert button: a read-only or row-select grid first
// hands the focus on (a Tab), so the page's edits take the new record.
void TDBFrame::InsertClick() {
  if (!ActiveDataSet()) return;
  if (FGrid->hasFocus() && (FGrid->RowSelect() || FGrid->editTriggers() == QAbstractItemView::NoEditTriggers)) {
    // Created on the heap and not deleted here, because postEvent takes ownership of the event.
    QKeyEvent* tab = new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::postEvent(this, tab);
    // Delivers the posted Tab now; otherwise the new record would be started before the focus has
    // moved.
    QApplication::processEvents();
  }
  FNavi->Act("insert");
}

}  // namespace quv
