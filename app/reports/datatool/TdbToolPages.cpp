// The pages of the tool window that edit one large field of the current
// record, show a text document, and choose or pair fields.
#include <QClipboard>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/data/books/RecordHelpers.h"
#include "app/data/books/TableExchange.h"
#include "app/data/services/Files.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Pictures.h"
#include "app/data/services/TextPrint.h"
#include "app/reports/datatool/DataToolText.h"
#include "app/reports/datatool/FileDialogs.h"
#include "app/reports/datatool/TdbTool.h"
#include "platform/db/Fields.h"
#include "platform/os/Format.h"

namespace quv {

namespace {

// The length is passed explicitly because a string_view need not end in a zero byte. The bytes are
// read as UTF-8.
QString Q(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<int>(Text.size())); }
std::string S(const QString& Text) { return Text.toStdString(); }

// Returns the text after the last dot, without the dot. A dot before the last slash belongs to a
// folder name, so "a.b/c" gives an empty string while "a/b.tar.gz" gives "gz".
std::string ExtensionOf(std::string_view File) {
  const size_t slash = File.find_last_of('/');
  const size_t dot = File.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(File.substr(dot + 1));
}

std::string NamePart(std::string_view File) {
  const size_t slash = File.find_last_of('/');
  return std::string(slash == std::string_view::npos ? File : File.substr(slash + 1));
}

void ShowSaved(std::string_view File) { MsgBox(SavedText(File), "i"); }

bool AskPrint(size_t Lines) {
  return Msg(std::to_string(Lines) + " " + GetText("TdbTool.q_print_lines", "Zeilen drucken?"), "q");
}

// Inserting counts as editing too. The memo code asks this before it starts an edit, to know later
// whether it may cancel the record's edit or has to put back the one field.
bool Editing(TDataSet* DataSet) {
  return DataSet->State() == plat::db::dsEdit || DataSet->State() == plat::db::dsInsert;
}

constexpr const char* kTextFilter = "Textdatei (*.txt)|*.txt|alle Dateien (*.*)|*.*";
constexpr const char* kAllFilter = "alle Dateien (*.*)|*.*";
constexpr const char* kPictureFilter =
    "Bilder (*.bmp;*.jpg;*.jpeg;*.png;*.gif;*.ico)|*.bmp;*.jpg;*.jpeg;*.png;*.gif;*.ico|alle Dateien (*.*)|*.*";

// Only builds the request for the file dialog; the overload that takes a text and a file name does
// the writing.
TFileRequest SaveText() { return {TFileRequest::TKind::Save, "Speichern", kTextFilter, "txt", {}}; }

// Adding a button to the row's layout makes the row its parent in place of the page. The stretch
// at the end keeps the buttons together on the left.
QWidget* ButtonRow(QWidget* Page, std::initializer_list<QWidget*> Buttons) {
  auto* row = new QWidget(Page);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* b : Buttons) layout->addWidget(b);
  layout->addStretch();
  return row;
}

}  // namespace

// Has to run before Memo(), Image(), Blob() or Dok() can fill a page and run it. The pages differ
// in when they write: memo and blob actions change the record's field at once, while the image
// page works on FPicture and leaves the record alone until OK.
void TdbTool::BuildContentPages() {
  auto button = [](QWidget* Page, const char* Caption) {
    auto* b = new QPushButton(QString::fromUtf8(Caption), Page);
    // A push button in a QDialog is auto-default unless told otherwise, so Enter in a line edit
    // such as the title could press one.
    b->setAutoDefault(false);
    return b;
  };

  tsMemo = NewPage("tsMemo");
  dbMemo = new QPlainTextEdit(tsMemo);
  dbMemo->setObjectName("dbMemo");
  dbMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The signal also fires when code sets the text, so FMemoLoading is raised around the calls that
  // must not reach the field.
  connect(dbMemo, &QPlainTextEdit::textChanged, this, [this] { MemoChanged(); });
  {
    QPushButton* ok = button(tsMemo, "OK");
    QPushButton* print = button(tsMemo, "&Drucken");
    QPushButton* load = button(tsMemo, "&Laden..");
    QPushButton* del = button(tsMemo, "&Löschen");
    QPushButton* save = button(tsMemo, "&Speichern..");
    // Ok tells this button from the other ways to close the page; Memo() looks at Ok, not at the
    // result of Run().
    connect(ok, &QPushButton::clicked, this, [this] {
      Ok = true;
      accept();
    });
    connect(print, &QPushButton::clicked, this, [this] {
      const std::string text = S(dbMemo->toPlainText());
      if (AskPrint(TextToStrArr(text).size())) PrintLines(text, "Memo", "A", 0, 8);
    });
    connect(load, &QPushButton::clicked, this, [this] { MemoLoad(); });
    connect(del, &QPushButton::clicked, this, [this] { BlobDelete(true); });
    connect(save, &QPushButton::clicked, this, [this] { MemoSave(); });
    auto* layout = new QVBoxLayout(tsMemo);
    layout->addWidget(dbMemo);
    layout->addWidget(ButtonRow(tsMemo, {ok, print, load, del, save}));
  }
  AddPage(tsMemo, "Memo", 500, 340);

  tsImage = NewPage("tsImage");
  lImgName = new QLabel(tsImage);
  lImgName->setObjectName("lImgName");
  edImgZoom = new QCheckBox(QStringLiteral("Zoom / Page"), tsImage);
  edImgZoom->setObjectName("edImgZoom");
  edImgJpg = new QCheckBox(QStringLiteral("Convert -> jpg"), tsImage);
  edImgJpg->setObjectName("edImgJpg");
  scrImg = new QScrollArea(tsImage);
  scrImg->setObjectName("scrImg");
  scrImg->setBackgroundRole(QPalette::Base);
  scrImg->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
  Img = new QLabel;
  Img->setObjectName("Img");
  Img->setStyleSheet(QStringLiteral("background: white;"));
  // The label was made without a parent; the scroll area takes ownership of it here.
  scrImg->setWidget(Img);
  connect(edImgZoom, &QCheckBox::toggled, this, [this] { ImageShow(); });
  {
    QPushButton* ok = button(tsImage, "OK");
    QPushButton* load = button(tsImage, "&Laden..");
    QPushButton* del = button(tsImage, "&Löschen");
    QPushButton* save = button(tsImage, "&Speichern..");
    QPushButton* cancel = button(tsImage, "Abbrechen");
    connect(ok, &QPushButton::clicked, this, [this] {
      Ok = true;
      accept();
    });
    connect(load, &QPushButton::clicked, this, [this] { ImageLoad(); });
    // Only the picture in memory is emptied. Resu marks the change, so that OK makes Image() pass
    // the empty picture to the record, while Abbrechen leaves the record as it was.
    connect(del, &QPushButton::clicked, this, [this] {
      FPicture.Clear();
      FileName.clear();
      FileExt.clear();
      lImgName->clear();
      Resu = true;
      ImageShow();
    });
    connect(save, &QPushButton::clicked, this, [this] {
      const std::string file =
          SaveFileName({TFileRequest::TKind::Save, "Speichern", "JPEG-Grafikdatei (*.jpg)|*.jpg", "jpg", FileName});
      if (!file.empty()) SavePicture(FPicture, file);
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(tsImage);
    auto* top = new QHBoxLayout;
    top->addWidget(lImgName, 1);
    top->addWidget(edImgZoom);
    top->addWidget(edImgJpg);
    layout->addLayout(top);
    layout->addWidget(scrImg, 1);
    layout->addWidget(ButtonRow(tsImage, {ok, load, del, save, cancel}));
  }
  AddPage(tsImage, "Image", 500, 340);

  tsBlob = NewPage("tsBlob");
  lBlobSize = new QLabel(QStringLiteral("Size: 0"), tsBlob);
  lBlobSize->setObjectName("lBlobSize");
  lBlobSize->setGeometry(8, 8, 360, 18);
  lBlobFileName = new QLabel(tsBlob);
  lBlobFileName->setObjectName("lBlobFileName");
  lBlobFileName->setGeometry(8, 30, 360, 18);
  lBlobTyp = new QLabel(tsBlob);
  lBlobTyp->setObjectName("lBlobTyp");
  lBlobTyp->setGeometry(8, 52, 360, 18);
  {
    QPushButton* ok = button(tsBlob, "OK");
    QPushButton* load = button(tsBlob, "&Laden..");
    QPushButton* del = button(tsBlob, "&Löschen");
    QPushButton* save = button(tsBlob, "&Speichern..");
    int left = 8;
    // Each button is 86 wide and the step is 92, which leaves gaps of 6: the left edges are 8,
    // 100, 192 and 284.
    for (QPushButton* b : {ok, load, del, save}) {
      b->setGeometry(left, 84, 86, 25);
      left += 92;
    }
    // No Ok flag is needed here: loading and deleting have already changed the field, and Blob()
    // returns Resu however the page is closed.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(load, &QPushButton::clicked, this, [this] { BlobLoad(); });
    connect(del, &QPushButton::clicked, this, [this] { BlobDelete(false); });
    connect(save, &QPushButton::clicked, this, [this] { BlobSave(); });
  }
  AddPage(tsBlob, "Blob", 380, 29);

  tsDok = NewPage("tsDok");
  lDok = new QListWidget(tsDok);
  lDok->setObjectName("lDok");
  // With a fixed pitch, columns padded with blanks stay aligned. The style hint lets Qt choose
  // another monospace font when this one is missing.
  QFont courier(QStringLiteral("Courier New"));
  courier.setStyleHint(QFont::Monospace);
  courier.setFixedPitch(true);
  lDok->setFont(courier);
  eDokTit = new QLineEdit(tsDok);
  eDokTit->setObjectName("eDokTit");
  {
    QPushButton* print = button(tsDok, "&Drucken");
    QPushButton* copy = button(tsDok, "&Copy");
    QPushButton* save = button(tsDok, "&Speichern..");
    QPushButton* cancel = button(tsDok, "Abbrechen");
    connect(print, &QPushButton::clicked, this, [this] { DokPrint(); });
    connect(copy, &QPushButton::clicked, this, [this] { DokCopy(); });
    connect(save, &QPushButton::clicked, this, [this] { DokSave(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(tsDok);
    layout->addWidget(lDok, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Titel"), tsDok));
    bottom->addWidget(eDokTit, 1);
    for (QPushButton* b : {print, copy, save, cancel}) bottom->addWidget(b);
    layout->addLayout(bottom);
  }
  AddPage(tsDok, "Dokument", 640, 380);
}

// ---- memo ----------------------------------------------------------------------------------------

bool TdbTool::Memo(TDataSet* DataSet, std::string_view Field, bool ReadOnly) {
  Resu = false;
  Ok = false;
  FileName.clear();
  DBx = DataSet;
  Fieldx = std::string(Field);
  TField* field = DBField(DataSet, Field);
  if (!field) return false;
  // Kept for the case that the record was already being edited before the page opened: then only
  // this field is put back, and other pending changes in the record stay.
  const plat::os::Variant before = field->Value();
  // Setting the text fires textChanged. Without the flag MemoChanged could start an edit merely
  // because a memo was shown.
  FMemoLoading = true;
  // The editor works with plain line feeds, the field with carriage return and line feed;
  // MemoChanged converts back on the way to the field.
  dbMemo->setPlainText(Q(ReplStr(field->AsString(), "\r\n", "\n")));
  FMemoLoading = false;
  FMemoModified = false;
  FMemoStartedEdit = false;
  dbMemo->setReadOnly(ReadOnly);
  PageButton(tsMemo, "&Laden..")->setEnabled(!ReadOnly);
  PageButton(tsMemo, "&Löschen")->setEnabled(!ReadOnly);
  ShowPage(tsMemo, true);
  Run();
  if (ReadOnly) return false;
  // OK counts only together with a change. The text itself is already in the field by now, so all
  // that is left is to store a text of nothing but blanks as an empty one.
  if (Ok && FMemoModified) {
    if (TrimSpace(field->AsString()).empty()) field->SetAsString({});
    return true;
  }
  // What the user abandoned must not reach the next post: the record goes
  // back to what it held, and an edit only the page began is cancelled.
  if (FMemoStartedEdit && Editing(DataSet)) {
    DataSet->Cancel();
  } else if (FMemoModified && Editing(DataSet)) {
    field->SetValue(before);
  }
  return false;
}

// Runs on each change and writes the whole text to the field, so the record holds it before OK is
// pressed. The first change puts the record into edit state if needed, and FMemoStartedEdit
// remembers this so that Memo() can cancel that edit. If the edit is refused, the field and
// FMemoModified stay as they were.
void TdbTool::MemoChanged() {
  if (FMemoLoading || dbMemo->isReadOnly()) return;
  TField* field = DBField(DBx, Fieldx);
  if (!field) return;
  if (!Editing(DBx)) {
    if (!DBAct(DBx, "editadd", dbErrorBox)) return;
    FMemoStartedEdit = true;
  }
  field->SetAsString(ReplStr(S(dbMemo->toPlainText()), "\n", "\r\n"));
  FMemoModified = true;
}

// FMemoLoading is off here, so setting the text fires MemoChanged, and it is there that the field
// is written and FMemoModified is set.
void TdbTool::MemoLoad() {
  const std::string file = OpenFileName({TFileRequest::TKind::Open, "", kTextFilter, "txt", {}});
  if (file.empty()) return;
  // The edit begins before the text is set, so a refusal leaves the editor untouched. MemoChanged
  // will then find the record already in edit state and not set the flag, so it is set here.
  if (!Editing(DBx)) {
    if (!DBAct(DBx, "editadd", dbErrorBox)) return;
    FMemoStartedEdit = true;
  }
  dbMemo->setPlainText(Q(ReplStr(LoadText(file), "\r\n", "\n")));
  FileName = file;
  Resu = true;
}

// Writes what the editor shows, not what the field holds, and needs no edit state, so it also
// works for a read-only memo.
void TdbTool::MemoSave() {
  const std::string file = SaveFileName(SaveText());
  if (file.empty()) return;
  SaveText(ReplStr(S(dbMemo->toPlainText()), "\n", "\r\n"), file);
  ShowSaved(file);
}

// Serves the memo and the blob page. The field is cleared in the record at once; on the memo page,
// leaving without OK still takes this back in Memo().
void TdbTool::BlobDelete(bool MemoPage) {
  if (!Msg(GetText("q_delete", "Löschen?"), "q")) return;
  // Has to be read before DBAct, because after it the record is in edit state either way.
  const bool wasEditing = Editing(DBx);
  if (!DBAct(DBx, "edit", dbErrorBox)) return;
  if (MemoPage && !wasEditing) FMemoStartedEdit = true;
  if (TField* field = DBField(DBx, Fieldx)) field->Clear();
  FileName.clear();
  FileExt.clear();
  Resu = true;
  if (MemoPage) {
    // The field is already cleared, so MemoChanged is kept out while the editor is emptied.
    // FMemoModified must then be set by hand, or OK would not count as a change.
    FMemoLoading = true;
    dbMemo->clear();
    FMemoLoading = false;
    FMemoModified = true;
  } else {
    BlobRefresh();
  }
}

// ---- picture ----------------------------------------------------------------------------------------

bool TdbTool::Image(TDataSet* DataSet, std::string_view Field, std::string_view FileName_) {
  Resu = false;
  Ok = false;
  DBx = DataSet;
  FileName = std::string(FileName_);
  Fieldx = std::string(Field);
  edImgJpg->setChecked(false);
  FPicture.Clear();
  FileExt = DBBlobToPicture(DataSet, Field, FPicture);
  // Data that gave no picture is shown on the blob page instead, and that page's result is
  // returned. An empty field stays here, so that a first picture can be loaded into it.
  if (FPicture.Empty() && DBBlobSize(DataSet, Field) > 0) return Blob(DataSet, Field, FileName_);
  lImgName->setText(Q(FileName.empty() ? FileExt : NamePart(FileName)));
  ImageShow();
  ShowPage(tsImage, true);
  Run();
  // Loading or deleting may have changed FileName while the page ran. Without a name, FileExt
  // keeps what DBBlobToPicture returned, or is empty after a delete.
  if (!FileName.empty()) FileExt = ExtensionOf(FileName);
  FileExt = ReplStr(FileExt, ".", "");
  bool result = Ok && Resu;
  // Asking for conversion counts as a change even if no file was loaded. With OK and the box
  // ticked, a "png" is written back, while a "JPG" is left alone unless Resu is set; "jpeg"
  // differs from "jpg" and so is written too.
  if (Ok && edImgJpg->isChecked() && LowerCase(FileExt) != "jpg") result = true;
  if (!result) return false;
  DBAct(DataSet, "editadd", dbRaise);
  if (edImgJpg->isChecked() && !FPicture.Empty()) SaveJpeg(FPicture, {}, 100);
  // FPicture may be empty here: this is how a deletion confirmed with OK reaches the record.
  DBSetPicture(FPicture, DataSet, Field);
  return true;
}

// Runs after each load or delete and when the zoom box is toggled. It starts from the full picture
// each time, so repeated toggling costs no quality.
void TdbTool::ImageShow() {
  if (FPicture.Empty()) {
    Img->setPixmap({});
    Img->resize(10, 10);
    return;
  }
  // When zoomed, a picture of 1000 x 500 in a viewport of 500 x 400 becomes 500 x 250, since the
  // width is the tighter limit.
  QPixmap pixmap = QPixmap::fromImage(FPicture.Image());
  // Zoomed, the picture fills the page in its own proportions.
  if (edImgZoom->isChecked())
    pixmap = pixmap.scaled(scrImg->viewport()->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  Img->setPixmap(pixmap);
  // A scroll area does not resize its widget by default, so the label takes the picture's size for
  // the scroll bars to fit.
  Img->resize(pixmap.size());
}

// Changes only FPicture and the name; the record is written by Image() after OK, which needs Resu
// to see a change.
void TdbTool::ImageLoad() {
  const std::string file = OpenFileName({TFileRequest::TKind::Open, "", kPictureFilter, {}, {}});
  if (file.empty()) return;
  FPicture.LoadFromFile(file);
  FileName = file;
  lImgName->setText(Q(NamePart(file)));
  Resu = true;
  ImageShow();
}

// ---- BLOB ----------------------------------------------------------------------------------------

bool TdbTool::Blob(TDataSet* DataSet, std::string_view Field, std::string_view FileName_) {
  Resu = false;
  DBx = DataSet;
  FileName = std::string(FileName_);
  FileExt = ExtensionOf(FileName);
  Fieldx = std::string(Field);
  BlobRefresh();
  ShowPage(tsBlob);
  Run();
  FileExt = ExtensionOf(FileName);
  return Resu;
}

// The size is read back from the record, so this has to run again after each load or delete.
void TdbTool::BlobRefresh() {
  Size = DBBlobSize(DBx, Fieldx);
  lBlobSize->setText(Q("Size: " + plat::os::Format("%.0n", {static_cast<double>(Size)}) + " byte"));
  lBlobFileName->setText(Q(FileName));
  // An extension from the file name comes first; without one, DBBlobKind is asked about the stored
  // field.
  lBlobTyp->setText(Q(FileExt.empty() ? DBBlobKind(DBx, Fieldx) : ReplStr(FileExt, ".", "")));
}

void TdbTool::BlobLoad() {
  const std::string file = OpenFileName({TFileRequest::TKind::Open, "", kAllFilter, {}, {}});
  // The file is chosen first, so leaving the dialog does not put the record into edit state.
  if (file.empty() || !DBAct(DBx, "editadd", dbErrorBox)) return;
  DBFileToBlob(DBx, Fieldx, file);
  FileName = file;
  FileExt = ExtensionOf(file);
  Resu = true;
  BlobRefresh();
}

void TdbTool::BlobSave() {
  const std::string file = SaveFileName({TFileRequest::TKind::Save, "Speichern", kAllFilter, {}, FileName});
  if (!file.empty() && DBBlobToFile(DBx, Fieldx, file)) ShowSaved(file);
}

// ---- document -------------------------------------------------------------------------------------

void TdbTool::Dok(TDataSet* DataSet, std::string_view, std::string_view FieldList) {
  // The second argument is ignored. The records become lines of text first and are then shown by
  // the overload for lines, which DBImport also uses for its list of errors.
  DBx = DataSet;
  Fields = std::string(FieldList);
  TStrArr lines;
  DBToTextDoc(DataSet, lines, FieldList, 90, 0);
  Dok(lines);
}

void TdbTool::Dok(const TStrArr& Lines) {
  lDok->clear();
  for (const std::string& line : Lines) lDok->addItem(Q(line));
  ShowPage(tsDok, true);
  Run();
}

namespace {
// Reads the lines back from the list, so printing, copying and saving give exactly what is shown.
std::string DokText(const QListWidget* List) {
  TStrArr lines;
  for (int i = 0; i < List->count(); ++i) lines.push_back(S(List->item(i)->text()));
  return StrArrJoin(lines, "\r\n");
}
}  // namespace

void TdbTool::DokPrint() {
  if (AskPrint(static_cast<size_t>(lDok->count()))) PrintLines(DokText(lDok), S(eDokTit->text()), "C", 0, 8);
}

void TdbTool::DokCopy() {
  QGuiApplication::clipboard()->setText(Q(DokText(lDok)));
  Msg(GetText("i_copy", "Kopiert"));
}

void TdbTool::DokSave() {
  const std::string file = SaveFileName(SaveText());
  if (file.empty()) return;
  quv::SaveText(DokText(lDok), file);
  ShowSaved(file);
}

// ---- field choice and column mapping -----------------------------------------------------------------

void TdbTool::BuildFieldPages() {
  // Both pages close through accept or reject, and selField and selFields take over a choice only
  // when Run() returns Accepted.
  tsFields = NewPage("tsFields");
  (new QLabel(QStringLiteral("Felder wählen"), tsFields))->move(8, 6);
  ListField = new QListWidget(tsFields);
  ListField->setObjectName("ListField");
  ListField->setGeometry(8, 22, 200, 230);
  auto add = [this](QWidget* Page, const char* Caption, int Left, int Top, int Width = 90) {
    return AddButton(Page, Caption, Left, Top, Width);
  };
  QPushButton* ok = add(tsFields, "OK", 220, 22);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(add(tsFields, "Abbrechen", 220, 50), &QPushButton::clicked, this, &QDialog::reject);
  // This button and the next change the check marks only; an order set with the arrow buttons
  // stays.
  connect(add(tsFields, "alle", 220, 100), &QPushButton::clicked, this, [this] {
    for (int i = 0; i < ListField->count(); ++i) ListField->item(i)->setCheckState(Qt::Checked);
  });
  connect(add(tsFields, "keine", 220, 128), &QPushButton::clicked, this, [this] {
    for (int i = 0; i < ListField->count(); ++i) ListField->item(i)->setCheckState(Qt::Unchecked);
  });
  QPushButton* up = add(tsFields, "\xE2\x96\xB2", 220, 178, 40);
  up->setObjectName("btUp");
  connect(up, &QPushButton::clicked, this, [this] { FieldsMove(-1); });
  QPushButton* down = add(tsFields, "\xE2\x96\xBC", 220, 206, 40);
  down->setObjectName("btDown");
  connect(down, &QPushButton::clicked, this, [this] { FieldsMove(1); });
  AddPage(tsFields, "Felder", 320, 172);

  tsMapping = NewPage("tsMapping");
  const char* captions[] = {"Quelle (Felder)", "Ziel (Felder)", ""};
  const char* names[] = {"List1", "List2", "ListX"};
  // Addresses of the member pointers, so that the loop can create each list and store it in its
  // member. The arrays around this line share one index and must keep the same order.
  QListWidget** lists[] = {&List1, &List2, &ListX};
  // Each list begins 8 after the end of the one before: 8 + 150 + 8 = 166 and 166 + 150 + 8 = 324.
  const int lefts[] = {8, 166, 324}, widths[] = {150, 150, 220};
  for (int i = 0; i < 3; ++i) {
    (new QLabel(QString::fromUtf8(captions[i]), tsMapping))->move(lefts[i], 6);
    *lists[i] = new QListWidget(tsMapping);
    (*lists[i])->setObjectName(names[i]);
    (*lists[i])->setGeometry(lefts[i], 22, widths[i], 200);
  }
  QPushButton* con = add(tsMapping, "--><--", 8, 230);
  con->setObjectName("btListCon");
  // A list can have a current item that is not selected, so both are checked: a pair needs a
  // selected entry on each side.
  connect(con, &QPushButton::clicked, this, [this] {
    if (List1->currentItem() && List2->currentItem() && List1->currentItem()->isSelected() &&
        List2->currentItem()->isSelected())
      FMapping->Connect(S(List1->currentItem()->text()), S(List2->currentItem()->text()));
    MappingShow();
  });
  QPushButton* dis = add(tsMapping, "<-- | -->", 104, 230);
  dis->setObjectName("btListDisCon");
  connect(dis, &QPushButton::clicked, this, [this] {
    // The pair is identified by its shown text, so ListX must show the entries exactly as
    // FMapping->Pairs() gives them.
    if (ListX->currentItem() && ListX->currentItem()->isSelected()) FMapping->Disconnect(S(ListX->currentItem()->text()));
    MappingShow();
  });
  QPushButton* autoPair = add(tsMapping, "> auto <", 200, 230);
  autoPair->setObjectName("btListxAuto");
  connect(autoPair, &QPushButton::clicked, this, [this] {
    FMapping->Auto();
    MappingShow();
  });
  connect(add(tsMapping, "OK", 356, 230), &QPushButton::clicked, this, &QDialog::accept);
  connect(add(tsMapping, "Abbrechen", 452, 230), &QPushButton::clicked, this, &QDialog::reject);
  AddPage(tsMapping, "Felder", 550, 175);
}

// Fields_ goes in as the comma list to offer and comes out as the checked names; on cancel it is
// untouched.
bool TdbTool::selField(std::string& Fields_) {
  ListField->clear();
  for (const std::string& name : SplitStr(Fields_, ",")) {
    // An empty part, as in "A,,B", makes no row.
    if (name.empty()) continue;
    auto* item = new QListWidgetItem(Q(name), ListField);
    item->setCheckState(Qt::Checked);
  }
  // The arrow buttons act on the current row, so one is set from the start.
  ListField->setCurrentRow(0);
  ShowPage(tsFields);
  if (Run() != QDialog::Accepted) return false;
  std::vector<std::pair<std::string, bool>> items;
  for (int i = 0; i < ListField->count(); ++i)
    items.emplace_back(S(ListField->item(i)->text()), ListField->item(i)->checkState() == Qt::Checked);
  // The rows were read in their present order. From "A,B,C" with B moved up and C unchecked,
  // CheckedNames gets B and A as checked, then C as unchecked.
  Fields_ = CheckedNames(items);
  return true;
}

// Nothing happens without a current row (-1), from the first row upwards or from the last row
// downwards.
void TdbTool::FieldsMove(int Step) {
  const int row = ListField->currentRow();
  const int to = row + Step;
  if (row < 0 || to < 0 || to >= ListField->count()) return;
  // takeItem hands the item to the caller and insertItem gives it back to the list, so its check
  // mark moves along. Making it current again lets repeated clicks carry it further.
  QListWidgetItem* item = ListField->takeItem(row);
  ListField->insertItem(to, item);
  ListField->setCurrentRow(to);
}

// FMapping is made anew for each call and has to exist before the page runs, since the buttons and
// MappingShow use it without a check.
bool TdbTool::selFields(std::string_view Header, TDataSet* Target, std::string_view FieldList) {
  DBx = Target;
  FMapping = std::make_unique<TColumnMapping>(Header, FieldsByType(Target, FieldList, "*"));
  MappingShow();
  ShowPage(tsMapping);
  if (Run() != QDialog::Accepted) return false;
  // Set only after OK; DBImport passes Fields on to DBImportStrings right after this returns true.
  Fields = FMapping->Result();
  return true;
}

// Refills the lists from the mapping, which alone holds the state. Clearing also drops the
// selection, so the next pair has to be selected afresh.
void TdbTool::MappingShow() {
  const std::pair<QListWidget*, const TStrArr*> lists[] = {
      {List1, &FMapping->Sources()}, {List2, &FMapping->Targets()}, {ListX, &FMapping->Pairs()}};
  for (const auto& [list, items] : lists) {
    list->clear();
    for (const std::string& item : *items) list->addItem(Q(item));
  }
}

}  // namespace quv
