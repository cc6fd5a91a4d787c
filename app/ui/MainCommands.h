#pragma once
// The main window as a whole: its file and extras menus and tool bar
// buttons (which call TBooksCommands), the clock, the settings it reads when
// it shows and writes when it closes, and ShowActive, which shows whether
// books are open. Attached to TKaduMain by the main block.
//
// Invariants:
//   1. The window shows the pages exactly while the client table is open,
//      and the big title exactly while it is not.
//   2. ShowActive never runs inside itself: a call made while it runs (the
//      books closed by a cancelled dialog) runs once more after it.
//   3. A books file named on the command line opens only when it exists and
//      its extension is ".quv" with that case; "DBFile" stays as it was.
//   4. The automatic final posting runs on every refresh of open books,
//      except the one the window's showing makes right after opening them,
//      on the same day and with no dialog shown between: that one could
//      change nothing the first did not.
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/BooksCommands.h"
#include "platform/gui/ImageList.h"

class QAction;
class QMenu;
class QTimer;

namespace plat::gui {
class TZButton;
}

namespace quv {

class TKaduMain;
class TPasswort;

class TMainCommands : public QObject {
public:
  // Args: the command line, the program first.
  TMainCommands(TKaduMain& Main, TBooksForms Forms, std::vector<std::string> Args);
  ~TMainCommands() override;

  TBooksCommands Books;

  // The window's handlers.
  void FormShow();
  void FormClose();
  void ShowActive();
  void Timer1Timer();

  // The multi-page dialog on a page word ("neu", "vkto"); true when
  // confirmed. Until it is attached, nothing is shown and the answer is no.
  std::function<bool(std::string_view Page)> VarFormExec;
  // The pending-postings window is told the books' pending file.
  std::function<void(const std::string& File)> PendingIni;
  // The password dialog, told its hash method when the window shows.
  TPasswort* Passwort = nullptr;

  QMenu* mnExtras;
  QMenu* mnDatenbank;
  QAction *mnNeu, *mnOpen, *mnDBClose, *mnManKop, *mnBak, *mnRest, *mnDBKompr, *mnBuchdateiDel;
  QAction *Farbewhlen1, *mnPortable, *FilePrintSetupItem, *mnClose;
  QAction *mnRenum, *mnCalc, *mnNewBuch, *mnBuchJouDel, *mnBuchhaltungDel;
  plat::gui::TZButton *btNeu, *btOpen, *btClose, *btCalc, *btZoom, *btInfo, *btEnd;
  QTimer* Timer1;
  // The tool bar's pictures; the pending button's is kPendingImage.
  plat::gui::TImageList ImageList1;
  static constexpr int kPendingImage = 18;

  // The splitter widths as read when shown ("FJou.Width", "FKto.Width").
  int FJouWidth = 1, FKtoWidth = 1;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void CreateMenus();
  void CreateButtons();
  void Refresh();
  // The menu items of the whole menu bar with that caption.
  std::vector<QAction*> Items(std::string_view Caption) const;

  TKaduMain& FMain;
  std::vector<std::string> FArgs;
  bool FInShowActive = false;
  bool FShowAgain = false;
  bool FClosed = false;
  // The day of the last automatic final posting, and whether the refresh
  // running now repeats the one that opening the books has just run.
  std::optional<double> FFinalDay;
  bool FFinalAgain = false;
};

// The books file's caption: "QUV2   [" + the path shortened to 70 characters + "]".
std::string BooksCaption(std::string_view Title, const std::string& File);

}  // namespace quv
