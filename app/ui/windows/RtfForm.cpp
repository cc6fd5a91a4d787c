/*
 * Builds a modal rich-text editor around one database field and carries formatting both ways
 * between its document and its controls. SelectionChange reads the format at the caret into ruler,
 * toolbar and status line, while the toolbar and marker handlers merge small formats back into the
 * text; FUpdating keeps the first path from setting off the second. BoundField decides where files
 * go: with a field, loading and saving pass through the dataset, without one through the document
 * alone. exec binds the field, runs the window, then turns blank text into Null and posts.
 */
#include "app/ui/windows/RtfForm.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/data/books/CommandWords.h"
#include "app/data/books/RecordHelpers.h"
#include "app/data/services/Files.h"
#include "app/data/services/Folders.h"
#include "app/data/services/Messages.h"
#include "app/ui/windows/FormFont.h"
#include "app/ui/windows/RtfRuler.h"
#include "app/ui/windows/RtfSearch.h"
#include "platform/gui/DBRichEdit.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/Application.h"
#include "platform/os/File.h"
#include "platform/os/Locale.h"
#include "platform/rtf/Rtf.h"

namespace quv {

namespace {

using plat::gui::TMsgDlgType;

const char* const kFileFilter = "Rich Text Files (*.rtf);;Text Files (*.txt)";
// A point is 4/3 pixel on the ruler; indents are whole points.
constexpr double kPixelsPerPoint = 4.0 / 3.0;

// Doubles as the mark for "no file yet": FileSave compares the current name with this text and
// then asks for a name.
std::string Untitled() { return GetText("s_untitled", "Unbenannt"); }

// Ruler position of an indent, and the indent of a position: cut, not
// rounded, to a whole number.
int ToPixels(int points) { return static_cast<int>(points * kPixelsPerPoint); }
// Cutting both ways can cost a point on the round trip: 10 points become 13 pixels (13.33 cut),
// and 13 pixels become 9 points (9.75 cut).
int ToPoints(int pixels) { return static_cast<int>(pixels / kPixelsPerPoint); }
// The document keeps indents in pixels at 96 dpi, that is 4/3 per point.
int DocToPoints(double px) { return static_cast<int>(std::lround(px * 15.0) / 20); }
double PointsToDoc(int points) { return points * kPixelsPerPoint; }

QFileDialog* FileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
  auto* d = new QFileDialog(parent);
  d->setObjectName(QLatin1String(name));
  d->setOption(QFileDialog::DontUseNativeDialog);
  d->setAcceptMode(mode);
  // Completes a name typed without an ending, so the overwrite question in FileSaveAs is asked
  // about the name that will really be written.
  d->setDefaultSuffix(QStringLiteral("rtf"));
  d->setNameFilter(QLatin1String(kFileFilter));
  d->setDirectory(QString::fromStdString(ProgFolder()));
  // Saving must accept a name that does not exist yet; opening must not.
  d->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The editor asks "Ueberschreiben" itself.
  d->setOption(QFileDialog::DontConfirmOverwrite);
  return d;
}

// Text: no known binary kind and no control characters but tab, line and
// page breaks (a closing Ctrl-Z of old editors included).
bool IsTextBytes(std::string_view bytes) {
  // A recognised kind is refused here, RTF included, so LoadFile has to test for RTF before it
  // calls this.
  if (!FileKindOf(bytes.substr(0, 12)).empty()) return false;
  // Only one Ctrl-Z, and only as the last byte, is forgiven; anywhere else it is below 0x20 and
  // the file counts as binary.
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
  for (const char c : bytes) {
    // Plain char may be signed. Without the cast, letters from 0x80 up, such as umlauts in an ANSI
    // file, would be negative and pass for control characters.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') return false;
  }
  return true;
}

QToolButton* StyleButton(QWidget* parent, const char* name, const QString& text, const char* hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setText(text);
  b->setToolTip(QString::fromUtf8(hint));
  b->setCheckable(true);
  b->setAutoRaise(true);
  b->setFixedSize(24, 24);
  return b;
}

}  // namespace

// The order matters: CreateToolBar puts icons on the actions that CreateActions made, and
// SelectionChange touches ruler, toolbar, actions and status labels. The editor's signals are
// therefore connected only after these exist, and the first SelectionChange comes last.
TDBRtfForm::TDBRtfForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("DBRtfForm"));
  setFont(FormFont());
  resize(640, 420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Editor = new plat::gui::TDBRichEdit(this);
  Editor->setObjectName(QStringLiteral("Editor"));
  QFont arial(QStringLiteral("Arial"));
  arial.setPixelSize(13);
  Editor->document()->setDefaultFont(arial);
  Editor->setFont(arial);
  Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The Tab key writes a tab into the text instead of moving to the next control.
  Editor->setTabChangesFocus(false);
  Editor->setAcceptDrops(false);  // dropped files go to the window
  // Makes the editor report the request for a menu instead of showing Qt's own, so that PopupEdit
  // can appear in its place.
  Editor->setContextMenuPolicy(Qt::CustomContextMenu);
  dfFont.setFont(arial);

  CreateActions();
  MainMenu = new QMenuBar(this);
  FileMenu = MainMenu->addMenu(QStringLiteral("&Datei"));
  FileMenu->addActions({FileNewCmd, FileOpenCmd, FileSaveCmd, FileSaveAsCmd});
  FileMenu->addSeparator();
  FileMenu->addAction(FilePrintCmd);
  FileMenu->addSeparator();
  FileMenu->addAction(FileExitCmd);
  EditMenu = MainMenu->addMenu(QStringLiteral("&Bearbeiten"));
  EditMenu->addActions({EditUndo});
  EditMenu->addSeparator();
  EditMenu->addActions({EditCut, EditCopy, EditPaste});
  EditMenu->addSeparator();
  EditMenu->addActions({EditSelectAll, SearchFind, SearchReplace});
  EditMenu->addSeparator();
  EditMenu->addActions({EditFont, AttrCopy, AttrPaste});
  layout->setMenuBar(MainMenu);
  PopupEdit = new QMenu(this);
  PopupEdit->setObjectName(QStringLiteral("PopupEdit"));
  PopupEdit->addActions({EditCut, EditCopy, EditPaste});
  PopupEdit->addSeparator();
  PopupEdit->addActions({EditFont, AttrCopy, AttrPaste});
  connect(Editor, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupEdit->popup(Editor->mapToGlobal(at)); });

  CreateToolBar();
  layout->addWidget(ToolBar);
  Ruler = new TRtfRuler(this);
  layout->addWidget(Ruler);
  layout->addWidget(Editor, 1);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusPos = new QLabel(StatusBar);
  StatusPos->setFixedWidth(120);
  StatusModified = new QLabel(StatusBar);
  StatusModified->setFixedWidth(60);
  StatusModified->setAlignment(Qt::AlignCenter);
  StatusHint = new QLabel(StatusBar);
  StatusHint->setFixedWidth(50);
  StatusBar->addWidget(StatusPos);
  StatusBar->addWidget(StatusModified);
  StatusBar->addWidget(StatusHint);
  layout->addWidget(StatusBar);

  OpenDialog = TFileDialogOnDemand([this] { return FileDialog(this, "OpenDialog", QFileDialog::AcceptOpen); });
  SaveDialog = TFileDialogOnDemand([this] { return FileDialog(this, "SaveDialog", QFileDialog::AcceptSave); });

  // The three markers share their handlers; MarkerUp tells them apart by address to choose the
  // indent to set.
  for (TRulerMarker* m : {Ruler->FirstInd, Ruler->LeftInd, Ruler->RightInd}) {
    m->OnDown = [this](TRulerMarker& marker, int x) { MarkerDown(marker, x); };
    m->OnMove = [this](TRulerMarker& marker, int x) { MarkerMove(marker, x); };
    m->OnUp = [this](TRulerMarker& marker) { MarkerUp(marker); };
  }
  Editor->OnChange = [this] { EditorChange(); };
  Editor->OnDataChange = [this] {
    // A second pass inside a running one would set FUpdating to false at its end, and the rest of
    // the outer pass would then act on the text.
    if (!FUpdating) SelectionChange();
    UpdateStatus();
  };
  // Three signals are needed because the format at the caret can change without the caret moving,
  // for example when Bold is switched on before typing.
  connect(Editor, &QTextEdit::cursorPositionChanged, this, [this] { SelectionChange(); });
  connect(Editor, &QTextEdit::selectionChanged, this, [this] { SelectionChange(); });
  connect(Editor, &QTextEdit::currentCharFormatChanged, this, [this] { SelectionChange(); });

  FFileName = Untitled();
  SetCaption();
  setAcceptDrops(true);
  SelectionChange();
}

TDBRtfForm::~TDBRtfForm() = default;

void TDBRtfForm::CreateActions() {
  auto make = [this](const char* name, const char* caption, QKeySequence key, auto slot) {
    auto* a = new QAction(QString::fromUtf8(caption), this);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    // Adding the action to the dialog as well lets its shortcut work in the window, not only
    // through a menu.
    addAction(a);
    return a;
  };
  FileNewCmd = make("FileNewCmd", "&Neu", QKeySequence(Qt::CTRL | Qt::Key_N), [this] { FileNew(); });
  FileOpenCmd = make("FileOpenCmd", "&Öffnen...", QKeySequence(Qt::CTRL | Qt::Key_O), [this] { FileOpen(); });
  FileSaveCmd = make("FileSaveCmd", "&Speichern", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { FileSave(); });
  FileSaveAsCmd = make("FileSaveAsCmd", "Speichern &als...", QKeySequence(), [this] { FileSaveAs(); });
  FilePrintCmd = make("FilePrintCmd", "&Drucken", QKeySequence(Qt::CTRL | Qt::Key_P), [this] { FilePrint(); });
  FileExitCmd = make("FileExitCmd", "Be&enden", QKeySequence(Qt::ALT | Qt::Key_X), [this] { close(); });
  FileExitCmd->setToolTip(QStringLiteral("Schliessen"));
  EditCut = make("EditCut", "&Ausschneiden", QKeySequence(Qt::CTRL | Qt::Key_X), [this] { Editor->cut(); });
  EditCopy = make("EditCopy", "&Kopieren", QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Editor->copy(); });
  EditPaste = make("EditPaste", "&Einfügen", QKeySequence(Qt::CTRL | Qt::Key_V), [this] { Editor->paste(); });
  EditSelectAll =
      make("EditSelectAll", "Alles &markieren", QKeySequence(Qt::CTRL | Qt::Key_A), [this] { Editor->selectAll(); });
  EditUndo = make("EditUndo", "&Rückgängig", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { Editor->undo(); });
  SearchFind = make("SearchFind", "Su&chen...", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ShowSearch(false); });
  SearchReplace = make("SearchReplace", "Erset&zen...", QKeySequence(), [this] { ShowSearch(true); });
  EditFont = make("EditFont", "Schriftart", QKeySequence(), [this] { ChooseFont(); });
  // Takes the whole character format at the caret. Pasting merges it, so only the properties the
  // copy contains are replaced; before the first copy cFont is empty and pasting changes nothing.
  AttrCopy = make("AttrCopy", "Attr. Copy", QKeySequence(), [this] { cFont = Editor->currentCharFormat(); });
  AttrPaste = make("AttrPaste", "Attr. Paste", QKeySequence(),
                   [this] { Editor->mergeCurrentCharFormat(cFont); });
  // The editor handles these keys itself while it has the focus.
  for (QAction* a : {EditCut, EditCopy, EditPaste, EditSelectAll, EditUndo}) a->setShortcutContext(Qt::WidgetShortcut);
}

void TDBRtfForm::CreateToolBar() {
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setIconSize(QSize(16, 16));
  QStyle* s = style();
  FileNewCmd->setIcon(s->standardIcon(QStyle::SP_FileIcon));
  FileOpenCmd->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
  FileSaveCmd->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
  ToolBar->addActions({FileNewCmd, FileOpenCmd, FileSaveCmd, FilePrintCmd});
  ToolBar->addSeparator();

  FontName = new QComboBox(ToolBar);
  FontName->setObjectName(QStringLiteral("FontName"));
  FontName->setToolTip(QStringLiteral("Font"));
  QStringList families = QFontDatabase::families();
  families.sort(Qt::CaseInsensitive);
  FontName->addItems(families);
  FontName->setMinimumWidth(140);
  // A font of the text that this machine lacks is still named.
  FontName->setEditable(true);
  FontName->setInsertPolicy(QComboBox::NoInsert);
  ToolBar->addWidget(FontName);
  connect(FontName, &QComboBox::textActivated, this, [this](const QString& family) {
    if (FUpdating) return;
    QTextCharFormat f;
    // The format holds the family alone, so the merge leaves size, weight and colour of the
    // selected text as they are. The other handlers of this toolbar work the same way.
    f.setFontFamilies(QStringList{family});
    Editor->mergeCurrentCharFormat(f);
    Editor->setFocus();
  });

  FontSize = new QLineEdit(QStringLiteral("10"), ToolBar);
  FontSize->setObjectName(QStringLiteral("FontSize"));
  FontSize->setToolTip(QStringLiteral("Size"));
  FontSize->setFixedWidth(40);
  ToolBar->addWidget(FontSize);
  // textEdited fires for typing only, not for setText. SelectionChange can thus fill the box
  // without formatting anything, and StepFontSize has to call ApplyFontSize itself.
  connect(FontSize, &QLineEdit::textEdited, this, [this] { ApplyFontSize(); });
  auto arrow = [this](const char* name, Qt::ArrowType type, int delta) {
    auto* b = new QToolButton(ToolBar);
    b->setObjectName(QLatin1String(name));
    b->setArrowType(type);
    b->setFixedSize(16, 11);
    b->setAutoRepeat(true);
    connect(b, &QToolButton::clicked, this, [this, delta] { StepFontSize(delta); });
    return b;
  };
  FontSizeUp = arrow("FontSizeUp", Qt::UpArrow, 1);
  FontSizeDown = arrow("FontSizeDown", Qt::DownArrow, -1);
  // The two arrows share one small widget, so the toolbar places them as a single item, one above
  // the other.
  auto* updown = new QWidget(ToolBar);
  auto* ud = new QVBoxLayout(updown);
  ud->setContentsMargins(0, 0, 0, 0);
  ud->setSpacing(0);
  FontSizeUp->setParent(updown);
  FontSizeDown->setParent(updown);
  ud->addWidget(FontSizeUp);
  ud->addWidget(FontSizeDown);
  ToolBar->addWidget(updown);
  ToolBar->addSeparator();

  QFont bold = font(), italic = font(), under = font();
  bold.setBold(true);
  italic.setItalic(true);
  under.setUnderline(true);
  btBold = StyleButton(ToolBar, "btBold", QStringLiteral("F"), "Fett");
  btBold->setFont(bold);
  btItalic = StyleButton(ToolBar, "btItalic", QStringLiteral("K"), "Kursiv");
  btItalic->setFont(italic);
  btUnder = StyleButton(ToolBar, "btUnder", QStringLiteral("U"), "Unterstrichen");
  btUnder->setFont(under);
  for (QToolButton* b : {btBold, btItalic, btUnder}) ToolBar->addWidget(b);
  // toggled also fires when SelectionChange calls setChecked. Without the FUpdating test, merely
  // selecting text of mixed weight would make all of it bold or normal. Italic, underline and
  // bullets need the test for the same reason.
  connect(btBold, &QToolButton::toggled, this, [this](bool on) {
    if (FUpdating) return;
    QTextCharFormat f;
    f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    Editor->mergeCurrentCharFormat(f);
  });
  connect(btItalic, &QToolButton::toggled, this, [this](bool on) {
    if (FUpdating) return;
    QTextCharFormat f;
    f.setFontItalic(on);
    Editor->mergeCurrentCharFormat(f);
  });
  connect(btUnder, &QToolButton::toggled, this, [this](bool on) {
    if (FUpdating) return;
    QTextCharFormat f;
    f.setFontUnderline(on);
    Editor->mergeCurrentCharFormat(f);
  });
  ToolBar->addSeparator();

  LeftAlign = StyleButton(ToolBar, "LeftAlign", QStringLiteral("≡◂"), "Links");
  CenterAlign = StyleButton(ToolBar, "CenterAlign", QStringLiteral("≡"), "Zentriert");
  RightAlign = StyleButton(ToolBar, "RightAlign", QStringLiteral("▸≡"), "Rechts");
  AlignGroup = new QButtonGroup(this);
  AlignGroup->setExclusive(true);
  // The ids are the tags SetAlignment decodes: 0 left, 1 right, 2 centred. They do not follow the
  // order of the buttons on the bar.
  AlignGroup->addButton(LeftAlign, 0);
  AlignGroup->addButton(CenterAlign, 2);
  AlignGroup->addButton(RightAlign, 1);
  for (QToolButton* b : {LeftAlign, CenterAlign, RightAlign}) ToolBar->addWidget(b);
  // idClicked answers to a click only, so checking a button from SelectionChange does not set the
  // alignment.
  connect(AlignGroup, &QButtonGroup::idClicked, this, [this](int tag) { SetAlignment(tag); });
  ToolBar->addSeparator();
  btBullets = StyleButton(ToolBar, "btBullets", QStringLiteral("•"), "Aufzählung");
  ToolBar->addWidget(btBullets);
  connect(btBullets, &QToolButton::toggled, this, [this](bool on) { SwitchBullets(on); });
}

// Null means the editor works on its document alone. LoadFile, FileNew, FileSaveAs, EditorChange
// and exec branch on this.
plat::db::TField* TDBRtfForm::BoundField() const {
  return Editor->Field();
}

void TDBRtfForm::SetCaption() {
  setWindowTitle(QFileInfo(QString::fromStdString(FFileName)).fileName() + QStringLiteral(" - ") +
                 QString::fromStdString(plat::gui::Application().Title));
}

// ---- Indents -------------------------------------------------------------------

int TDBRtfForm::FirstIndent() const {
  // Qt counts the text indent from the left margin, and it is negative when the first line hangs
  // out to the left; the sum is the absolute start of the first line.
  const QTextBlockFormat f = Editor->textCursor().blockFormat();
  return DocToPoints(f.leftMargin() + f.textIndent());
}

int TDBRtfForm::LeftIndent() const {
  // The sign is turned round: a positive result means that the following lines start to the right
  // of the first one, a negative one that they start to its left.
  return DocToPoints(-Editor->textCursor().blockFormat().textIndent());
}

int TDBRtfForm::RightIndent() const {
  return DocToPoints(Editor->textCursor().blockFormat().rightMargin());
}

// The first line starts at `first`; the lines after it `left` further.
void TDBRtfForm::SetIndents(int first, int left) {
  // For first 10 and left 20 the left margin becomes 30 points (40 pixels) and the text indent -20
  // points (-26.67 pixels). FirstIndent reads back 40 - 26.67 = 13.33 pixels, that is 10, and
  // LeftIndent 20.
  QTextBlockFormat f;
  f.setLeftMargin(PointsToDoc(first + left));
  f.setTextIndent(PointsToDoc(-left));
  // The cursor is a copy, but its edits go to the document. The merge reaches each paragraph of
  // the selection and keeps alignment and right margin.
  Editor->textCursor().mergeBlockFormat(f);
}

// x counts from the marker's own left edge. The marker jumps so that its middle lies under the
// pointer: 8 wide, at 50, pressed at x 1, it moves to 50 + 1 - 4 = 47 and its middle is at 51.
// FDragOfs stays set, as the FromRuler methods add it to get back to that middle.
void TDBRtfForm::MarkerDown(TRulerMarker& marker, int x) {
  FDragOfs = marker.width() / 2;
  marker.move(marker.x() + x - FDragOfs, marker.y());
  FDragging = true;
}

void TDBRtfForm::MarkerMove(TRulerMarker& marker, int x) {
  // Only the marker moves during the drag; the text gets its new indent once, in MarkerUp.
  if (FDragging) marker.move(marker.x() + x - FDragOfs, marker.y());
}

void TDBRtfForm::MarkerUp(TRulerMarker& marker) {
  if (!FDragging) return;
  FDragging = false;
  if (&marker == Ruler->FirstInd) SetFirstIndentFromRuler();
  else if (&marker == Ruler->LeftInd) SetLeftIndentFromRuler();
  else SetRightIndentFromRuler();
}

void TDBRtfForm::SetFirstIndentFromRuler() {
  SetIndents(ToPoints(Ruler->FirstInd->x() + FDragOfs - TRtfRuler::LineOffset), LeftIndent());
  // The left indent is stored relative to the first line, so it has to be worked out again from
  // the left marker. With that marker at 30 points and the first line moved from 10 to 15, the
  // left indent falls from 20 to 15 and the following lines stay in place.
  SetLeftIndentFromRuler();
}

void TDBRtfForm::SetLeftIndentFromRuler() {
  const int first = FirstIndent();
  SetIndents(first, ToPoints(Ruler->LeftInd->x() + FDragOfs - TRtfRuler::LineOffset) - first);
  // Puts the markers where the stored whole points belong, which may differ slightly from where
  // they were dropped.
  SelectionChange();
}

void TDBRtfForm::SetRightIndentFromRuler() {
  QTextBlockFormat f;
  // Reverses the placement in SelectionChange, so the constants of both must be changed together.
  // On a ruler 640 wide, indent 0 puts the marker at 640 - 8 - 6 = 626; with FDragOfs 4 this reads
  // back as 640 + 4 - 626 - 2 = 16 pixels, 12 points, less 12 is 0.
  const int right = ToPoints(Ruler->width() + FDragOfs - Ruler->RightInd->x() - 2) - 12;
  f.setRightMargin(PointsToDoc(right));
  Editor->textCursor().mergeBlockFormat(f);
  SelectionChange();
}

// ---- Controls from the selection -----------------------------------------------

void TDBRtfForm::SelectionChange() {
  // The flag stays up until the last line; a return in between would leave the toolbar handlers
  // dead.
  FUpdating = true;
  const int first = FirstIndent(), left = LeftIndent(), right = RightIndent();
  // The left marker is placed from left + first, since LeftIndent is relative while the ruler
  // shows absolute positions.
  Ruler->FirstInd->move(ToPixels(first) + 2, Ruler->FirstInd->y());
  Ruler->LeftInd->move(ToPixels(left + first) + 2, Ruler->LeftInd->y());
  Ruler->RightInd->move(Ruler->width() - ToPixels(right + 6) - 6, Ruler->RightInd->y());

  const QTextCharFormat c = Editor->currentCharFormat();
  const QFont f = c.font();
  btBold->setChecked(f.bold());
  btItalic->setChecked(f.italic());
  btUnder->setChecked(f.underline());
  btBullets->setChecked(Editor->textCursor().currentList() != nullptr);
  // A font set in pixels reports no point size (-1). At 96 dpi a pixel is 0.75 point, so the
  // default 13 pixels give 9.75 and the box shows 10.
  const double pt = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 0.75;
  FontSize->setText(QString::number(std::lround(pt)));
  const QStringList families = c.fontFamilies().toStringList();
  // A format may name several families or none; the first one is shown, otherwise the family the
  // font itself reports.
  FontName->setCurrentText(families.isEmpty() ? f.family() : families.front());
  // The mask drops the vertical flags. Whatever is neither right nor centred, justified text
  // included, shows as left, and the exclusive group releases the other two buttons.
  const Qt::Alignment a = Editor->alignment() & Qt::AlignHorizontal_Mask;
  (a & Qt::AlignRight ? RightAlign : a & Qt::AlignHCenter ? CenterAlign : LeftAlign)->setChecked(true);

  const bool selected = Editor->textCursor().hasSelection();
  EditCut->setEnabled(selected);
  EditCopy->setEnabled(selected);
  UpdateStatus();
  FUpdating = false;
}

QString TDBRtfForm::CaretText() const {
  const QTextCursor c = Editor->textCursor();
  const QTextBlock block = c.block();
  // Lines as the window shows them: the wrapped lines of the paragraphs
  // before, then the line of the caret in its own paragraph.
  int line = 0;
  for (QTextBlock b = Editor->document()->begin(); b.isValid() && b != block; b = b.next())
    line += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
  // Example: three window lines in earlier paragraphs, the caret at position 45 of a paragraph
  // that wraps at 40. The line becomes 3 + 1, the column 45 - 40 = 5, and with both counted from
  // one the panel shows 5 / 6. A paragraph not yet laid out counts as one line.
  int column = c.positionInBlock();
  if (QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
    const QTextLine l = layout->lineForTextPosition(column);
    if (l.isValid()) {
      line += l.lineNumber();
      column -= l.textStart();
    }
  }
  return QStringLiteral(" %1 / %2 ").arg(line + 1).arg(column + 1);
}

void TDBRtfForm::UpdateStatus() {
  StatusPos->setText(CaretText());
  StatusModified->setText(Editor->Modified() ? QString::fromStdString(GetText("s_modified", "geändert")) : QString());
}

void TDBRtfForm::EditorChange() {
  // A change that cannot be stored counts as none.
  if (BoundField()) {
    // No dataset is treated like a closed one: the change has nowhere to go and the modified mark
    // is taken back. An editor without a field keeps its mark.
    const plat::db::TDataSetState state = DBx.DataSet() ? DBx.DataSet()->State() : plat::db::dsInactive;
    if (state != plat::db::dsEdit && state != plat::db::dsInsert) Editor->SetModified(false);
  }
  UpdateStatus();
}

// ---- Formatting ------------------------------------------------------------------

void TDBRtfForm::ApplyFontSize() {
  // Runs at each keystroke in the size box: typing 12 sets first 1 point, then 12.
  if (FUpdating) return;
  int32_t size = 0;
  const std::string text = FontSize->text().toStdString();
  if (!plat::os::TryStrToInt(text, size)) {
    MsgDlg("'" + text + "' ist kein gültiger Integerwert", TMsgDlgType::mtError, plat::gui::mbOK);
    return;
  }
  // Zero and negative numbers are passed over without a message, because a point size must be
  // positive.
  if (size <= 0) return;
  QTextCharFormat f;
  f.setFontPointSize(size);
  Editor->mergeCurrentCharFormat(f);
}

void TDBRtfForm::StepFontSize(int delta) {
  int32_t size = 10;
  plat::os::TryStrToInt(FontSize->text().toStdString(), size);
  // The limits apply to the arrows only; a typed size may lie outside. From a typed 72 either
  // arrow leads to 48.
  size = std::clamp(size + delta, 6, 48);
  FontSize->setText(QString::number(size));
  ApplyFontSize();
}

void TDBRtfForm::SetAlignment(int tag) {
  if (FUpdating) return;
  Editor->setAlignment(tag == 2 ? Qt::AlignHCenter : tag == 1 ? Qt::AlignRight : Qt::AlignLeft);
}

void TDBRtfForm::SwitchBullets(bool on) {
  if (FUpdating) return;
  QTextCursor c = Editor->textCursor();
  if (on) {
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::ListDisc);
    c.createList(lf);
  } else if (QTextList* list = c.currentList()) {
    list->remove(c.block());
    // QTextList::remove adds the list's indent to the paragraph it releases, so the format is read
    // after the removal and the indent set to 0, which brings the text back to the margin.
    QTextBlockFormat f = c.blockFormat();
    f.setIndent(0);
    c.setBlockFormat(f);
  }
}

void TDBRtfForm::ChooseFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, Editor->currentCharFormat().font(), this);
  if (!ok) return;
  QTextCharFormat f;
  // The chosen font sets every font property, so a selection of mixed fonts becomes uniform,
  // unlike with the single toolbar controls.
  f.setFont(chosen);
  Editor->mergeCurrentCharFormat(f);
  SelectionChange();
}

void TDBRtfForm::ShowSearch(bool replace) {
  // A reference to the member pointer, so the new dialog is stored in the right one. Find and
  // Replace are each created on first use and then shown again; the form owns both.
  TRtfSearchDialog*& dialog = replace ? ReplaceDialog : FindDialog;
  if (!dialog) dialog = new TRtfSearchDialog(Editor, replace, this);
  dialog->show();
  dialog->raise();
}

// ---- Files -------------------------------------------------------------------------

void TDBRtfForm::LoadFile(const std::string& file) {
  // A missing file is no error here: the text stays as it is, and the name still becomes the
  // current one.
  if (plat::os::FileExists(file)) {
    std::string bytes;
    // Each refusal returns before the field, the file name or the caption is touched.
    try {
      plat::os::ReadFileBytes(file, bytes);
    } catch (const std::exception&) {
      MsgError("Datei kann nicht gelesen werden: " + file);
      return;
    }
    std::string rtf;
    // RTF has to be tested first, since IsTextBytes refuses any known kind. Its bytes are moved on
    // unchanged.
    if (FileKindOf(std::string_view(bytes).substr(0, 12)) == "rtf") {
      rtf = std::move(bytes);
    } else if (IsTextBytes(bytes)) {
      const QString text = QString::fromStdString(LoadText(file));
      // Blank text leaves rtf empty, and an empty rtf further down clears the field to Null
      // instead of storing RTF without content.
      if (!plat::gui::IsBlankText(text)) rtf = plat::rtf::FromPlainText(text, dfFont.font());
    } else {
      // A picture or a program would be printed on every report.
      MsgError("Datei ist keine RTF- oder Textdatei: " + file);
      return;
    }
    if (plat::db::TField* field = BoundField()) {
      if (DBAct(DBx.DataSet(), "EditAdd")) {
        // The cast is unchecked: the field name given to exec must belong to a blob field.
        if (rtf.empty()) field->Clear();
        else static_cast<plat::db::TBlobField*>(field)->SetAsBytes(rtf);
      }
    } else {
      plat::rtf::Read(rtf, *Editor->document());
    }
    Editor->SetModified(true);
  }
  FFileName = file;
  SetCaption();
  UpdateStatus();
  if (isVisible()) Editor->setFocus();
}

void TDBRtfForm::FileNew() {
  if (!Ask(GetText("q_del_all", "Alles löschen?"))) return;
  FFileName = Untitled();
  SetCaption();
  Editor->clear();
  // clear() can reset the format for the next typed character, so the default font is set after
  // it.
  Editor->setCurrentCharFormat(dfFont);
  if (plat::db::TField* field = BoundField()) {
    if (DBAct(DBx.DataSet(), "edit")) field->Clear();
  }
  SelectionChange();
}

void TDBRtfForm::FileOpen() {
  if (plat::gui::ShowModal(*OpenDialog) != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog->selectedFiles();
  if (!chosen.isEmpty()) LoadFile(chosen.front().toStdString());
}

void TDBRtfForm::FileSave() {
  if (FFileName == Untitled()) return FileSaveAs();
  try {
    SaveText(plat::rtf::Write(*Editor->document()), FFileName);
    // Reached only when SaveText has not thrown; after a failed save the text still shows as
    // modified.
    Editor->SetModified(false);
  } catch (const std::exception& e) {
    MsgError(e.what());
  }
  UpdateStatus();
}

void TDBRtfForm::FileSaveAs() {
  if (plat::gui::ShowModal(*SaveDialog) != QDialog::Accepted) return;
  const QStringList chosen = SaveDialog->selectedFiles();
  if (chosen.isEmpty()) return;
  const std::string file = chosen.front().toStdString();
  // Any answer but Yes, closing the question included, leaves file and current name as they were.
  if (plat::os::FileExists(file) &&
      MsgDlg("Ueberschreiben " + file, TMsgDlgType::mtConfirmation,
             plat::gui::mbYes | plat::gui::mbNo | plat::gui::mbCancel) != plat::gui::mrYes)
    return;
  if (BoundField()) {
    // What was typed belongs to the field before the field goes to the file.
    Editor->DataLink().UpdateRecord();
    DBBlobToFile(DBx.DataSet(), Editor->DataField(), file);
  } else {
    SaveText(plat::rtf::Write(*Editor->document()), file);
  }
  // The new name is taken over only after the writing, so an exception on the way keeps the old
  // one.
  FFileName = file;
  SetCaption();
}

void TDBRtfForm::FilePrint() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (plat::gui::ShowModal(dialog) != QDialog::Accepted) return;
  printer.setDocName(QString::fromStdString(FFileName));
  // Prints the document as it stands in the editor, with changes not yet stored.
  Editor->document()->print(&printer);
}

// ---- Window ------------------------------------------------------------------------

void TDBRtfForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs inside ShowModal, after exec has bound the field, so filling the editor does not count as
  // a change by the user.
  Editor->SetModified(false);
  QTextCursor c = Editor->textCursor();
  c.clearSelection();
  Editor->setTextCursor(c);
  // The right marker is placed from the ruler's width, which the layout had not yet settled when
  // the constructor made its call.
  SelectionChange();
  Editor->setFocus();
}

void TDBRtfForm::dragEnterEvent(QDragEnterEvent* event) {
  // Only the presence of URLs is tested here; dropEvent checks that the first one is a local file.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TDBRtfForm::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only the first file: one header comes from one file.
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  LoadFile(urls.front().toLocalFile().toStdString());
}

void TDBRtfForm::exec(plat::db::TDataSet* DataSet, std::string_view FieldName) {
  QTextCursor c = Editor->textCursor();
  c.clearSelection();
  Editor->setTextCursor(c);
  // The old field name and source are taken off before the dataset changes, and the new name is
  // set last, so the editor does not look up the old name in the new dataset.
  Editor->SetDataField({});
  Editor->SetDataSource(nullptr);
  DBx.SetDataSet(DataSet);
  Editor->SetDataSource(&DBx);
  Editor->SetDataField(std::string(FieldName));
  Editor->SetModified(false);
  // Measured after binding, so it is the length of the stored text; the test after the window
  // closes needs it.
  const qsizetype lengthBefore = Editor->toPlainText().size();
  const bool bound = BoundField() != nullptr;
  // With a field, closing the window stores the text, so plain Save is hidden; Save as stays for a
  // copy in a file.
  FileSaveCmd->setVisible(!bound);

  plat::gui::ShowModal(*this);

  // Blank text is cleared only if there was something before or the user changed something. A
  // field that held "abc" and was emptied has lengthBefore 3 and becomes Null; one that was empty
  // and untouched is not put into edit.
  if (plat::gui::IsBlankText(Editor->toPlainText()) && (lengthBefore > 0 || Editor->Modified())) {
    if (DBAct(DataSet, "edit")) {
      if (plat::db::TField* field = BoundField()) field->Clear();
    }
  }
  // The result of ShowModal is not looked at: however the window was closed, the record is posted.
  DBAct(DataSet, "post", dbErrorBox);
  // The form can be run again, also without a field, so the commands become visible again.
  for (QAction* a : {FileNewCmd, FileOpenCmd, FileSaveCmd, FileSaveAsCmd}) a->setVisible(true);
}

}  // namespace quv
