/*
 * Builds the main window's menus, buttons and clock, and keeps what the window shows in step with
 * the books. Menu items and buttons mostly pass their clicks to the Books member. FormShow reads
 * the settings, sets the books file, opens one named on the command line and ends with ShowActive;
 * the window's close event leads to FormClose, which closes the database and writes the settings.
 * Refresh derives pages, captions, menu states and the pending picture from the data module, and
 * ShowActive guards it against running inside itself.
 */
#include "app/ui/MainCommands.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/services/Folders.h"
#include "app/data/services/Numbers.h"
#include "app/data/services/Settings.h"
#include "app/ui/FormSettings.h"
#include "app/ui/MainMenus.h"
#include "app/ui/MainWindow.h"
#include "app/ui/StartUp.h"
#include "app/ui/controls/PageControl.h"
#include "app/ui/controls/Splitter.h"
#include "app/ui/windows/PasswordDialog.h"
#include "app/ui/windows/SkinDialog.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMTable.h"
#include "platform/gui/Modal.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/ZPanel.h"
#include "platform/os/Locale.h"

namespace quv {

namespace {

// Enabled exactly while books are open.
constexpr std::string_view kOpenEnabled[] = {
    "E&xport", "Finanzstatistik", "Datenbank reorganisieren", "&Bearbeiten", "&Auswertung", "&Extras",
    "&Konten importieren...", "Kontensaldo aus Vorjahres-DB...", "Datenbank &sichern...", "&Neu berechnen",
    "&Abschluss / Neueröffnung...", "Alle Buchungen löschen", "Buchhaltung &löschen", "Datenbank löschen"};
// Visible exactly while books are open.
constexpr std::string_view kOpenVisible[] = {"Definitiv verbuchen", "Referenz neu nummerieren"};

// The pending button's picture: a small clock face.
QImage PendingPicture() {
  QImage picture(16, 16, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is cleared before anything is painted.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 128), 1.5));
  p.setBrush(QColor(255, 200, 0));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.drawLine(QPointF(8, 8), QPointF(8, 4));
  p.drawLine(QPointF(8, 8), QPointF(11, 9));
  return picture;
}

// Takes the text by value because remove changes it in place; "&Extras" comes back as "Extras".
std::string WithoutAmpersand(QString Text) { return Text.remove(QLatin1Char('&')).toStdString(); }

// Compares the whole caption, ampersand included, so "E&xport" is found only in that spelling. The
// action that carries a submenu is tested too, which lets one caption disable a whole menu.
// Duplicates are all collected.
void CollectItems(const QList<QAction*>& Actions, std::string_view Caption, std::vector<QAction*>& Found) {
  for (QAction* a : Actions) {
    if (a->text().toStdString() == Caption) Found.push_back(a);
    if (QMenu* sub = a->menu()) CollectItems(sub->actions(), Caption, Found);
  }
}

}  // namespace

std::string BooksCaption(std::string_view Title, const std::string& File) {
  return std::string(Title) + "   [" + ShortPath(File, 70) + "]";
}

TMainCommands::TMainCommands(TKaduMain& Main, TBooksForms Forms, std::vector<std::string> Args)
    : QObject(&Main), Books(&Main, Forms), FMain(Main), FArgs(std::move(Args)) {
  setObjectName(QStringLiteral("MainCommands"));
  // Created before the data module: nothing here may reach it.
  FMain.resize(740, 550);
  // Restores the position only; the size stays 740 by 550 until FormShow applies the zoom.
  FormPos(&FMain, false, false);
  FMain.setWindowTitle(QString::fromStdString(std::string(kAppTitle)));
  FMain.lPgTitel->setText(QString::fromStdString(ProgramTitle().empty() ? std::string(kAppTitle) : ProgramTitle()));
  CreateMenus();
  // Runs after CreateMenus and over the whole menu bar, so menus that were there before are
  // renamed too. The captions on the bar itself are left alone.
  for (QAction* menu : FMain.menuBar()->actions())
    if (menu->menu()) RenameModelItems(*menu->menu());
  CreateButtons();
  // The tool bar's pictures by index; the pending one at its place.
  QImage blank(16, 16, QImage::Format_ARGB32);
  blank.fill(Qt::transparent);
  while (ImageList1.Count() < kPendingImage) ImageList1.Add(blank);
  // Starting from an empty list, the loop above adds 18 blanks at 0 to 17, so this picture lands
  // on 18, which is kPendingImage. Adding a picture before it would break that match.
  ImageList1.Add(PendingPicture());
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
  // Lets this object see the window's close event, on which FormClose depends.
  FMain.installEventFilter(this);
  FMain.Commands = this;
}

// Freed only with the window, as its child: the window is no more by then.
TMainCommands::~TMainCommands() = default;

// Refresh finds items by caption, so a caption changed here must be changed in kOpenEnabled or
// kOpenVisible as well, or the item no longer follows the state of the books.
void TMainCommands::CreateMenus() {
  QMenu& file = *FMain.mnDatei;
  auto item = [this](QMenu& Menu, const char* Name, const char* Caption, void (TBooksCommands::*Handler)()) {
    QAction* a = Menu.addAction(QString::fromUtf8(Caption));
    a->setObjectName(QLatin1String(Name));
    // Handler is captured by value, since the connection outlives this helper's call.
    connect(a, &QAction::triggered, this, [this, Handler] { (Books.*Handler)(); });
    return a;
  };
  mnNeu = item(file, "mnNeu", "&Neu...", &TBooksCommands::mnNeu);
  mnOpen = item(file, "mnOpen", "&Öffnen...", &TBooksCommands::mnOpen);
  mnDBClose = item(file, "mnDBClose", "&Schliessen", &TBooksCommands::mnDBCloseClick);
  mnDatenbank = file.addMenu(QStringLiteral("Datenbank"));
  mnDatenbank->setObjectName(QStringLiteral("mnDatenbank"));
  mnManKop = item(*mnDatenbank, "mnManKop", "&Datenbank kopieren...", &TBooksCommands::mnManKopClick);
  mnBak = item(*mnDatenbank, "mnBak", "Datenbank &sichern...", &TBooksCommands::mnBakClick);
  mnRest = item(*mnDatenbank, "mnRest", "Datenbank &zurückladen...", &TBooksCommands::mnRestClick);
  mnDBKompr = item(*mnDatenbank, "mnDBKompr", "Datenbank reorganisieren", &TBooksCommands::mnDBKomprClick);
  // The same handler also serves mnBuchhaltungDel in the extras menu.
  mnBuchdateiDel = item(*mnDatenbank, "mnBuchdateiDel", "Datenbank löschen", &TBooksCommands::mnBuchdateiDelClick);
  file.addSeparator();
  Farbewhlen1 = item(file, "Farbewhlen1", "&Farbe wählen...", &TBooksCommands::Farbewhlen1Click);
  mnPortable = item(file, "mnPortable", "Portable Version...", &TBooksCommands::mnPortableClick);
  FilePrintSetupItem = item(file, "FilePrintSetupItem", "Drucker&einrichtung...", &TBooksCommands::FilePrintSetupItemClick);
  file.addSeparator();
  // Added without the helper, which accepts only handlers of TBooksCommands, while this item
  // closes the window.
  mnClose = file.addAction(QStringLiteral("&Beenden"));
  mnClose->setObjectName(QStringLiteral("mnClose"));
  connect(mnClose, &QAction::triggered, &FMain, [this] { FMain.close(); });

  mnExtras = FMain.menuBar()->addMenu(QStringLiteral("&Extras"));
  mnExtras->setObjectName(QStringLiteral("mnExtras"));
  mnRenum = item(*mnExtras, "mnRenum", "Referenz neu nummerieren", &TBooksCommands::mnRenumClick);
  mnCalc = item(*mnExtras, "mnCalc", "&Neu berechnen", &TBooksCommands::mnCalcClick);
  mnNewBuch = item(*mnExtras, "mnNewBuch", "&Abschluss / Neueröffnung...", &TBooksCommands::mnNewBuchClick);
  mnExtras->addSeparator();
  mnBuchJouDel = item(*mnExtras, "mnBuchJouDel", "Alle Buchungen löschen", &TBooksCommands::mnBuchJouDelClick);
  mnBuchhaltungDel =
      item(*mnExtras, "mnBuchhaltungDel", "Buchhaltung &löschen", &TBooksCommands::mnBuchdateiDelClick);
}

void TMainCommands::CreateButtons() {
  plat::gui::TZPanel* bar = FMain.ZMainBar;
  plat::gui::TZButton* previous = nullptr;
  // Each button after the first is placed against the one made before it, so the order of the
  // calls below matters. The references captured here are used only during this function; the
  // handlers passed in are kept by the buttons and therefore capture this instead.
  auto button = [&](const char* Name, const char* Caption, std::function<void()> Handler) {
    auto* b = new plat::gui::TZButton(bar);
    b->setObjectName(QLatin1String(Name));
    b->SetCaption(Caption);
    b->setToolTip(QString::fromUtf8(Caption));
    b->SetAutoWidth(true);
    b->setFixedHeight(26);
    if (previous)
      b->Clip(*previous, "r", 2);
    else
      b->move(190, 4);
    b->OnClick = std::move(Handler);
    previous = b;
    return b;
  };
  btNeu = button("btNeu", "Neue DB", [this] { Books.mnNeu(); });
  btOpen = button("btOpen", "DB öffnen", [this] { Books.mnOpen(); });
  btClose = button("btClose", "DB schliessen", [this] { Books.mnDBCloseClick(); });
  btCalc = button("btCalc", "Rechner", [this] { Books.btCalcClick(); });
  btZoom = button("btZoom", "Zoom", [this] { Books.btZoomClick(); });
  btInfo = button("btInfo", "Info", [this] {
    if (Books.Forms.AboutBox) plat::gui::ShowModal(*Books.Forms.AboutBox);
  });
  btEnd = button("btEnd", "Programm beenden", [this] { FMain.close(); });
}

// Searches afresh on each call, so items added to the menu bar later are found as well.
std::vector<QAction*> TMainCommands::Items(std::string_view Caption) const {
  std::vector<QAction*> found;
  CollectItems(FMain.menuBar()->actions(), Caption, found);
  return found;
}

void TMainCommands::Timer1Timer() {
  FMain.statusBar()->showMessage(QString::fromStdString(plat::os::DateTimeToStr(plat::os::Now())));
}

// ---- showing and closing ---------------------------------------------------------

void TMainCommands::FormShow() {
  if (Passwort) Passwort->ConvertId = 1;
  if (Books.Forms.Skin) Books.Forms.Skin->Ini(DefaultFormColor);
  Books.Zoom = ZoomSetting();
  FMain.setProperty("Tag", Books.Zoom);
  if (Books.Zoom != 100) {
    // A zoom of 125 gives 1.25, so a window of 740 by 550 becomes 925 by 687, the fraction being
    // cut off.
    const double scale = Books.Zoom / 100.0;
    QFont font = FMain.font();
    font.setPointSizeF(font.pointSizeF() * scale);
    FMain.setFont(font);
    FMain.resize(static_cast<int>(FMain.width() * scale), static_cast<int>(FMain.height() * scale));
  }
  // Shows the time at once instead of after the timer's first second.
  Timer1Timer();
  // Only a posting made during this showing may count as already done.
  FFinalDay.reset();
  if (Tdbm* d = dbm()) {
    const std::string param = FirstParam(FArgs);
    d->DefOverride = IsDefParam(param);
    d->VlmDatabase1->SetDatabaseFileName(
        ExpandFile(IniRead("", "DBFile", DataFolder() + "buch" + std::string(kDatabaseExt))));
    // Replaces the file name taken from the settings for this run and opens the books; without
    // such a parameter only the name is set here.
    if (IsBooksFileParam(param)) {
      d->VlmDatabase1->Close();
      d->VlmDatabase1->SetDatabaseFileName(param);
      d->DBOpen(true);
    }
  }
  // Opening ran ShowActive a moment ago, with nothing of this process in
  // between: its automatic final posting need not scan the journal again
  // while the day is the same.
  FFinalAgain = true;
  ShowActive();
  FFinalAgain = false;
  FJouWidth = std::max(1, TextToInt(IniRead("", "FJou.Width", "1")));
  FKtoWidth = std::max(1, TextToInt(IniRead("", "FKto.Width", "1")));
  // Leaves at least 20 pixels of the tab beside the panel: a stored width of 900 in a tab 720 wide
  // becomes 700.
  FMain.SplitBuch->SetPanelWidth(std::min(FJouWidth, FMain.TabJournal->width() - 20));
  FMain.lTitel->clear();
}

void TMainCommands::FormClose() {
  // Closing can be signalled more than once; only the first time closes the database and writes
  // the settings.
  if (FClosed) return;
  FClosed = true;
  Timer1->stop();
  if (Tdbm* d = dbm()) d->VlmDatabase1->Close();
  // The journal's width is measured now, while the other width is written from its field.
  IniWrite("", "FJou.Width", plat::os::Variant(std::to_string(std::max(1, FMain.pfJou->width()))));
  IniWrite("", "FKto.Width", plat::os::Variant(std::to_string(FKtoWidth)));
  FormPos(&FMain, true, false);
}

bool TMainCommands::eventFilter(QObject* Watched, QEvent* Event) {
  // A filter sees the event before the window does; passing it on to the base class lets the
  // closing continue.
  if (Watched == &FMain && Event->type() == QEvent::Close) FormClose();
  return QObject::eventFilter(Watched, Event);
}

// ---- whether books are open ------------------------------------------------------

void TMainCommands::ShowActive() {
  if (FInShowActive) {
    // However many calls arrive during a refresh, they add up to one further pass. When the user
    // cancels the "neu" dialog, closing the books calls back into here, and the second pass then
    // shows the closed state.
    FShowAgain = true;
    return;
  }
  FInShowActive = true;
  do {
    // Cleared before the pass, not after it, so a request made during Refresh is not lost.
    FShowAgain = false;
    Refresh();
  } while (FShowAgain);
  FInShowActive = false;
}

void TMainCommands::Refresh() {
  Tdbm* d = dbm();
  TPageControl& pages = *FMain.PageControl1;
  FMain.setWindowTitle(QString::fromStdString(std::string(kAppTitle)));
  // A missing data module counts as closed books.
  const bool open = d && d->aMan->Active();
  FMain.lTitel->clear();
  pages.setCurrentWidget(pages.isTabVisible(pages.indexOf(FMain.TabJournal)) ? FMain.TabJournal : FMain.TabBuch);
  // A dialog lets time pass and others write: the refresh after it repeats
  // nothing.
  auto ask = [this](std::string_view Page) {
    FFinalAgain = false;
    return VarFormExec && VarFormExec(Page);
  };
  if (open) {
    // An empty client table needs the "neu" page confirmed. With no dialog attached the answer is
    // no, and the books are closed.
    if (d->aMan->IsEmpty() && !ask("neu")) {
      // Closing calls ShowActive, which then shows the closed state.
      d->VlmDatabase1->Close();
      return;
    }
    // With a filter still on, accounts it hides would make the table look empty and bring up the
    // "vkto" page.
    d->aKonto->SetFiltered(false);
    FMain.setWindowTitle(QString::fromStdString(BooksCaption(kAppTitle, d->VlmDatabase1->DatabaseFileName())));
    if (d->aKonto->IsEmpty()) {
      pages.setCurrentWidget(FMain.TabKonto);
      // The answer is ignored: books without accounts stay open.
      ask("vkto");
    }
    FMain.lTitel->setText(QString::fromStdString(WithoutAmpersand(pages.tabText(pages.currentIndex()))));
  }
  pages.setVisible(open);
  FMain.lPgTitel->setVisible(!open);
  for (std::string_view caption : kOpenEnabled)
    for (QAction* a : Items(caption)) a->setEnabled(open);
  for (std::string_view caption : kOpenVisible)
    for (QAction* a : Items(caption)) a->setVisible(open);
  if (!open) return;
  // Called directly, because selecting a page that is already current need not report a change.
  FMain.PageControl1Change();
  const std::string pending = DBLookup(d->aIni.get(), "buchx.db");
  if (PendingIni) PendingIni(pending);
  if (FMain.btPendent->ImageList() != &ImageList1) FMain.btPendent->SetImageList(&ImageList1);
  // An index of -1 shows no picture.
  FMain.btPendent->SetImageIndex(PendingCount(pending) > 0 ? kPendingImage : -1);
  const double today = d->Hooks().TheClock().Today();
  // Skipped only when FormShow's repeat finds the posting already done for the same day. If no
  // books were opened before it, FFinalDay is empty and equals no day, so the posting runs; a
  // dialog shown in this pass has cleared FFinalAgain, with the same result.
  if (!(FFinalAgain && FFinalDay == today)) AutoFinalPosting(*d, today);
  FFinalDay = today;
}

}  // namespace quv
