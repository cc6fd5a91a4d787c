// The frame of the main window: the pages, the lists, the button bar, the
// status bar, and its binding to the data module. The posting pages are
// pages/PostingPages.cpp, the filter tree and the page switching
// pages/FilterTree.cpp.
#include "app/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "app/ui/MainCommands.h"
#include "app/ui/controls/PageControl.h"
#include "app/ui/controls/Splitter.h"
#include "platform/gui/DBGrid.h"
#include "app/ui/pages/SimplePage.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/ZPanel.h"
#include "platform/gui/base/Application.h"

namespace quv {

namespace {

// The object name is set for looking widgets up by name, apart from the caption the user sees.
QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Caption = {}) {
  auto* l = new QLabel(Caption, Parent);
  l->setObjectName(QString::fromLatin1(Name));
  return l;
}

// The page is created without a parent and the tab control takes it in with addTab. Captions go
// through fromUtf8, and the "&" in them marks the letter that works as the tab's keyboard
// shortcut.
QWidget* MakePage(TPageControl* Control, const char* Name, const char* Caption) {
  auto* page = new QWidget;
  page->setObjectName(QString::fromLatin1(Name));
  Control->addTab(page, QString::fromUtf8(Caption));
  return page;
}

}  // namespace

// FSimplePage gets a reference to a window that is still being built, and it exists before
// FormCreate makes the first widget.
TKaduMain::TKaduMain(QWidget* Parent) : QMainWindow(Parent), FSimplePage(std::make_unique<TSimplePage>(*this)) {
  FormCreate();
}

// The body runs before the members are destroyed, so FSimplePage is still there for
// UnbindDataModule to compare with the registered hook.
TKaduMain::~TKaduMain() { UnbindDataModule(); }

// The order matters: CreateFrame makes TabJournal, which CreateBuchTool uses as the parent of the
// bar, and ChainJournalButtons continues from btDel, which CreateBuchTool has placed. The data
// module is not touched here; that waits for FormShow.
void TKaduMain::FormCreate() {
  setObjectName(QStringLiteral("KaduMain"));
  setWindowTitle(QString::fromStdString(plat::gui::Application().Title));
  resize(740, 550);
  CreateFrame();
  CreateBuchTool();
  CreateFilterTree();
  CreateJournalPage();
  CreateBuchPage();
  PageControl1->setCurrentWidget(TabJournal);
  MoveBuchTool(TabJournal);
  ChainJournalButtons();
  // The pages stay hidden until books are open, so the big title fills the window at first.
  PageControl1->setVisible(false);
}

void TKaduMain::CreateFrame() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("pMain"));
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  setCentralWidget(central);

  ZMainBar = new plat::gui::TZPanel(central);
  ZMainBar->setObjectName(QStringLiteral("ZMainBar"));
  ZMainBar->setFixedHeight(34);
  lTitel = MakeLabel(ZMainBar, "lTitel");
  QFont tf = lTitel->font();
  tf.setBold(true);
  tf.setPointSize(12);
  lTitel->setFont(tf);
  lTitel->setGeometry(8, 4, 400, 26);
  v->addWidget(ZMainBar);

  lPgTitel = MakeLabel(central, "lPgTitel", QStringLiteral("QUV2"));
  QFont big(QStringLiteral("Arial"), 40, QFont::Bold);
  lPgTitel->setFont(big);
  lPgTitel->setStyleSheet(QStringLiteral("color: navy"));
  lPgTitel->setAlignment(Qt::AlignCenter);
  // The title and the page control both have stretch 1. ShowActive shows one and hides the other,
  // so whichever is visible takes the whole space under ZMainBar.
  v->addWidget(lPgTitel, 1);

  PageControl1 = new TPageControl(central);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  v->addWidget(PageControl1, 1);
  TabJournal = MakePage(PageControl1, "TabJournal", "&Journal Buchung");
  TabBuch = MakePage(PageControl1, "TabBuch", "&Einfache Buchung");
  TabKonto = MakePage(PageControl1, "TabKonto", "&Konto");
  TabKst = MakePage(PageControl1, "TabKst", "Kosten&stelle");
  TabMwSt = MakePage(PageControl1, "TabMwSt", "&MwSt");
  TabMan = MakePage(PageControl1, "TabMan", "M&andant");
  PageControl1->OnChanging = [this](QWidget*) { return PageControl1Changing(); };
  PageControl1->OnChange = [this] { PageControl1Change(); };

  // The lists: the posting pages get theirs in their own layouts.
  auto frame = [](QWidget* Parent, const char* Name) {
    auto* f = new TDBFrame(Parent);
    f->setObjectName(QString::fromLatin1(Name));
    f->GridMut(false);
    return f;
  };
  fJournal = frame(TabJournal, "fJournal");
  fJournal->SetQFilter("Text");
  // The journal's quick filter sits below its grid and starts hidden;
  // btQFilterShow shows it.
  QWidget* quick = fJournal->QuickEdit().parentWidget();
  // Removing the widget from the layout leaves its parent unchanged, and adding it again appends
  // it as the last item. Without the removal it would keep its earlier place.
  fJournal->layout()->removeWidget(quick);
  fJournal->layout()->addWidget(quick);
  quick->hide();
  fBuch = frame(TabBuch, "fBuch");
  fKonto = frame(TabKonto, "fKonto");
  fKst = frame(TabKst, "fKst");
  fMwst = frame(TabMwSt, "fMwst");
  // These three pages hold nothing but their list, so a layout without margins lets the frame fill
  // the page.
  for (auto [page, f] : {std::pair{TabKonto, fKonto}, std::pair{TabKst, fKst}, std::pair{TabMwSt, fMwst}}) {
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(f);
  }
  auto* man = new QVBoxLayout(TabMan);
  lBuchCt = MakeLabel(TabMan, "lBuchCt");
  man->addWidget(lBuchCt);
  man->addStretch(1);

  // The menus; the file commands fill "&Datei".
  mnDatei = menuBar()->addMenu(QStringLiteral("&Datei"));
  mnDatei->setObjectName(QStringLiteral("mnDatei"));
  mnBearbeiten = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
  mnBearbeiten->setObjectName(QStringLiteral("mnBearbeiten"));
  // With a Page the action switches to it through TabChange, the same way as a click on the tab.
  // With a null Page the action stays unconnected and the caller connects its own handler, as
  // mnBuch does. Page is captured by value because the lambda runs long after this call has
  // returned.
  auto item = [this](const char* Name, const char* Caption, QWidget* Page) {
    QAction* a = mnBearbeiten->addAction(QString::fromUtf8(Caption));
    a->setObjectName(QString::fromLatin1(Name));
    if (Page) connect(a, &QAction::triggered, this, [this, Page] { TabChange(Page); });
    return a;
  };
  mnJournal = item("mnJournal", "&Journal Buchung", TabJournal);
  mnEinfach = item("mnEinfach", "&Einfache Buchung", TabBuch);
  mnKontenstamm = item("mnKontenstamm", "Kontenstamm", TabKonto);
  mnKostenstelle = item("mnKostenstelle", "Kostenstelle", TabKst);
  mnMwstCodes = item("mnMwstCodes", "MwSt-Codes", TabMwSt);
  mnMandant = item("mnMandant", "Mandant (Firma)", TabMan);
  mnBearbeiten->addSeparator();
  mnBuch = item("mnBuch", "Pendente Buchung", nullptr);
  // btPendent does not exist yet, since CreateBuchTool runs later. The lambda captures the window
  // and reads the member when the menu item is chosen, so the order does no harm.
  connect(mnBuch, &QAction::triggered, this, [this] { btPendent->Click(); });

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("StatusBar"));
  setStatusBar(status);

  BuchTimer = new QTimer(this);
  BuchTimer->setObjectName(QStringLiteral("BuchTimer"));
  BuchTimer->setInterval(3000);
  connect(BuchTimer, &QTimer::timeout, this, [this] { BuchTimerTimer(); });
}

// Every button starts at the same spot (4, 3) and is then clipped to its left neighbour: btEdit to
// btDel here, btPenCopy to btBuchOk in ChainJournalButtons. btNew is the start of that chain and
// keeps its position.
void TKaduMain::CreateBuchTool() {
  BuchTool = new plat::gui::TZPanel(TabJournal);
  BuchTool->setObjectName(QStringLiteral("BuchTool"));
  BuchTool->setFixedHeight(32);
  auto button = [this](const char* Name, const char* Caption, const char* Hint) {
    auto* b = new plat::gui::TZButton(BuchTool);
    b->setObjectName(QString::fromLatin1(Name));
    b->SetCaption(Caption);
    if (Hint && *Hint) b->setToolTip(QString::fromUtf8(Hint));
    b->resize(24, 26);
    b->move(4, 3);
    // A button with a caption sizes itself to the text. One without a caption keeps the size it is
    // given, which the picture buttons and lEdit rely on.
    b->SetAutoWidth(*Caption != '\0');
    // SetEnabled looks controls up by this name, so a button that is not entered here cannot be
    // switched from the data module.
    FControls[Name] = b;
    return b;
  };
  // Replaces the 24 pixel width from the button helper with 28, which leaves room around a picture
  // asked for at 16 by 16.
  auto picture = [](plat::gui::TZButton* B, QStyle::StandardPixmap P) {
    B->SetPicture(QApplication::style()->standardIcon(P).pixmap(16, 16).toImage());
    B->SetPicCenter(true);
    B->resize(28, 26);
  };
  btNew = button("btNew", "Neue Buchung", "");
  btEdit = button("btEdit", "Änderung", "Buchung ändern");
  btDupl = button("btDupl", "Duplikat", "Buchung duplizieren");
  btStorno = button("btStorno", "Storno", "Buchung stornieren");
  btDel = button("btDel", "Löschen", "Buchung löschen");
  btPenCopy = button("btPenCopy", "", "Buchung in Pendenz kopieren");
  picture(btPenCopy, QStyle::SP_FileDialogNewFolder);
  btPendent = button("btPendent", "Pendent", "Pendente Buchung");
  btVorlage = button("btVorlage", "Vorlage", "");
  btPrBeleg = button("btPrBeleg", "", "Beleg");
  picture(btPrBeleg, QStyle::SP_FileIcon);
  btQFilterShow = button("btQFilterShow", "", "QuickFilter an/aus");
  picture(btQFilterShow, QStyle::SP_FileDialogContentsView);
  // lEdit is a button used as a display: SetEditState writes the state into it, and it takes
  // neither input nor focus. It starts 1 pixel wide because it has no text yet.
  lEdit = button("lEdit", "", "");
  lEdit->SetReadOnly(true);
  lEdit->setFocusPolicy(Qt::NoFocus);
  lEdit->SetFontColor(0x000080);
  lEdit->resize(1, 26);
  btCancel = button("btCancel", "Abbrechen", "");
  btBuchOk = button("btBuchOk", " Ok ", "");
  btRef = button("btRef", "Ref", "");
  btRef->hide();

  mnVorlage = new QMenu(this);
  mnVorlage->setObjectName(QStringLiteral("mnVorlage"));
  for (const char* c : {"In die Vorlage", "Neu aus der Vorlage", "Neu aus der Vorlage-Gruppe"})
    mnVorlage->addAction(QString::fromUtf8(c));
  btVorlage->PopupMenu = mnVorlage;
  mnBeleg = new QMenu(this);
  mnBeleg->setObjectName(QStringLiteral("mnBeleg"));
  for (const char* c : {"Buchungsbeleg", "Buchungsbelege (gefiltert)", "Buchungsliste (gefiltern)"})
    mnBeleg->addAction(QString::fromUtf8(c));
  btPrBeleg->PopupMenu = mnBeleg;

  for (plat::gui::TZButton* b : {btNew, btEdit, btDupl, btStorno, btDel, btPenCopy, btPendent, btVorlage, btPrBeleg,
                                 btQFilterShow, btCancel, btBuchOk})
    b->OnClick = [this, b] { btClick(b); };
  // Replaces the handler the loop has just set, so OK goes straight to btBuchOkClick and not
  // through btClick. It has to stay after the loop.
  btBuchOk->OnClick = [this] { btBuchOkClick(); };
  // The posting buttons stand left of each other; the state, Cancel and OK
  // right of them.
  btEdit->Clip(*btNew, "r", 2);
  btDupl->Clip(*btEdit, "r", 2);
  btStorno->Clip(*btDupl, "r", 2);
  btDel->Clip(*btStorno, "r", 2);
}

// Carries on the row that CreateBuchTool began, from left to right. The gap is 2 pixels between
// buttons and 8 on either side of lEdit, which sets the state text apart.
void TKaduMain::ChainJournalButtons() {
  btPenCopy->Clip(*btDel, "r", 2);
  btPendent->Clip(*btPenCopy, "r", 2);
  btVorlage->Clip(*btPendent, "r", 2);
  btPrBeleg->Clip(*btVorlage, "r", 2);
  btQFilterShow->Clip(*btPrBeleg, "r", 2);
  lEdit->Clip(*btQFilterShow, "r", 8);
  btCancel->Clip(*lEdit, "r", 8);
  btBuchOk->Clip(*btCancel, "r", 2);
}

// Qt sends this event each time the window is shown again, not just the first time. FormShow
// guards itself with FShown.
void TKaduMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  FormShow();
}

void TKaduMain::FormShow() {
  if (FShown) return;
  // Set before the work starts, so a show event raised on the way does not run it a second time.
  FShown = true;
  btRef->hide();
  // Binding comes before the first refresh, so that the lists already have their tables when the
  // pages appear.
  BindDataModule();
  if (Commands)
    Commands->FormShow();
  else
    ShowActive();
  lTitel->clear();
}

// Without a data module nothing is bound and FBound stays false, so UnbindDataModule has nothing
// to undo. Once bound, further calls return at once and the handlers are not set twice.
void TKaduMain::BindDataModule() {
  Tdbm* d = dbm();
  if (!d || FBound) return;
  FBound = true;
  struct TBinding {
    TDBFrame* Frame;
    plat::db::TDataSet* Table;
    const char* Columns;
    const char* Export;
    const char* Rights;
  };
  // fJournal and fBuch show the same table with the same columns and differ in their rights, which
  // follow the rules in NaviRights.h. In "w,imp,Upd" the "w" shows import and paste, the
  // lower-case "imp" after it hides both again, and "Upd" adds the update button. "Delx" gives the
  // master lists the item that deletes all rows.
  const TBinding bindings[] = {
      {fJournal, d->aJournal.get(), kJournalColumns, kJournalColumns, "w+,Upd"},
      {fBuch, d->aJournal.get(), kJournalColumns, kJournalColumns, "w,imp,Upd"},
      {fKonto, d->aKonto.get(), "KtoNr,Synonym,Kat,Art,Bezeichnung,BetrVj",
       "KtoNr,Synonym,Kat,Art,Bezeichnung,BetrVj,BetrB,BetrBz,MwSt", "w,Delx,Upd"},
      {fKst, d->aKst.get(), "Nr,Bezeichnung", "Nr,Bezeichnung", "w,Delx,Upd"},
      {fMwst, d->aMwst.get(), "Code,Text,Kat,Typ,Satz,Kto", "", "w,Delx,Upd"},
  };
  for (const TBinding& b : bindings) {
    b.Frame->AutoPos(true);
    b.Frame->exec(b.Table, b.Columns);
    b.Frame->Navi().ExportFelder = b.Export;
    b.Frame->Navi().SetAct(b.Rights);
  }
  // The hooks are plain pointers and the window keeps ownership of itself and of FSimplePage.
  // UnbindDataModule has to take them back before the window goes.
  TBooksHooks& hooks = d->Hooks();
  hooks.Main = this;
  hooks.Controls = this;
  hooks.SimplePage = FSimplePage.get();
  // Both lambdas capture this window, so they must not stay on the data source after it is
  // destroyed.
  d->dJournal->OnStateChange = [this](plat::db::TDataSource&) { dJournalStateChange(); };
  d->dJournal->OnDataChange = [this](plat::db::TDataSource&, plat::db::TField*) { dJournalDataChange(); };
  BindPostingControls();
}

void TKaduMain::UnbindDataModule() {
  Tdbm* d = dbm();
  if (!d || !FBound) return;
  FBound = false;
  TBooksHooks& hooks = d->Hooks();
  // Each hook is cleared only if it still points to this window, so a registration made by another
  // object since then survives.
  if (hooks.Main == this) hooks.Main = nullptr;
  if (hooks.Controls == this) hooks.Controls = nullptr;
  if (hooks.SimplePage == FSimplePage.get()) hooks.SimplePage = nullptr;
  d->dJournal->OnStateChange = nullptr;
  d->dJournal->OnDataChange = nullptr;
}

// Once Commands is attached it does the whole refresh and nothing below runs. Otherwise the books
// count as open when the data module exists and its aMan table is active.
void TKaduMain::ShowActive() {
  if (Commands) return Commands->ShowActive();
  Tdbm* d = dbm();
  const bool open = d && d->aMan->Active();
  lTitel->clear();
  // The journal page is preferred. If its tab is hidden, the simple-posting page is taken instead.
  PageControl1->setCurrentWidget(PageControl1->isTabVisible(PageControl1->indexOf(TabJournal)) ? TabJournal
                                                                                                 : TabBuch);
  PageControl1->setVisible(open);
  lPgTitel->setVisible(!open);
  mnBearbeiten->setEnabled(open);
  if (!open) return;
  // Called directly, so that the change handler runs even when the page chosen above was current
  // already.
  PageControl1Change();
}

// ------------------------------------------------ what the data module calls

void TKaduMain::SetEnabled(std::string_view Control, bool Enabled) {
  // A call from outside the state display may leave the controls different from the remembered
  // state. Forgetting that state makes ShowJournalState show it again in full instead of skipping
  // it as unchanged.
  if (!FShowingState) FStateShown.reset();
  auto it = FControls.find(std::string(Control));
  // Names that are not registered are ignored without a message.
  if (it == FControls.end() || !it->second) return;
  // A compound control can hold the focus in a child widget, hence the ancestor test below. When
  // nothing has the focus both tests fail and the focus is left alone.
  QWidget* w = it->second;
  // A control that closes with the focus hands it to the page's list, not
  // to the next entry control, which would close under it in turn: a combo
  // box leaving with its text takes that as a choice and edits the row.
  if (!Enabled && w->isEnabled() && (w == QApplication::focusWidget() || w->isAncestorOf(QApplication::focusWidget())))
    (OnBuchPage() ? fBuch : fJournal)->Grid().setFocus();
  w->setEnabled(Enabled);
}

// Shows the posting state in lEdit. With AutoSize the field grows to its text; without it the
// field shrinks to 1 pixel, so Cancel and OK move up to the other buttons.
void TKaduMain::SetEditState(std::string_view Caption, bool AutoSize) {
  if (!FShowingState) FStateShown.reset();
  lEdit->SetCaption(std::string(Caption));
  lEdit->SetAutoWidth(AutoSize);
  if (!AutoSize) lEdit->resize(1, lEdit->height());
  // Clipped again because the width of lEdit has just changed. Cancel comes first, since OK takes
  // its position from it.
  btCancel->Clip(*lEdit, "r", 8);
  btBuchOk->Clip(*btCancel, "r", 2);
}

}  // namespace quv
