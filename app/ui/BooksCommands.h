#pragma once
// The commands that act on a books file as a whole, as the main window's
// menus and buttons call them: new, open, close, back up, copy, restore,
// reorganise, delete the books, delete all postings, recompute, renumber the
// references, year-end, portable copy, zoom, colour, printer set-up and the
// calculator. They work on the data module dbm(); every question and report
// goes through the message layer and every dialog through ShowModal, so a
// test answers them as a user would.
//
// Invariants:
//   1. A command that needs open books does nothing but say "Keine
//      Datenbank offen!" when none are open.
//   2. Nothing is deleted without the typed "ja" (any letter case, nothing
//      around it).
//   3. Every command that closes the books leaves them closed, except the
//      backup, which reopens them also when its copy failed.
//   4. A reorganisation claims success only when the repair copied
//      everything and the compaction ran.
#include <QObject>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/windows/BooksFileDialog.h"

class QDialog;
class QWidget;

namespace quv {

class Tdbm;
class TDateiDlg;
class TPathForm;
class TSkin;
class TNeuForm;

// The forms the commands show; each is created once at start-up.
struct TBooksForms {
  TDateiDlg* DateiDlg = nullptr;
  TPathForm* PathForm = nullptr;
  TSkin* Skin = nullptr;
  TNeuForm* NeuForm = nullptr;
  QDialog* AboutBox = nullptr;
};

// The calculators looked for on the path, in this order.
extern const std::vector<std::string> kCalculators;

class TBooksCommands : public QObject {
public:
  // The dialogs are children of Owner (the main window).
  explicit TBooksCommands(QWidget* Owner, TBooksForms Forms = {});

  // "&Neu..." and "&Öffnen...".
  void mnNeu();
  void mnOpen();
  void mnDBCloseClick();
  void mnBakClick();
  void mnManKopClick();
  void mnRestClick();
  void mnDBKomprClick();
  void mnBuchdateiDelClick();
  void mnBuchJouDelClick();
  void mnCalcClick();
  void mnRenumClick();
  void mnNewBuchClick();
  void mnPortableClick();
  void btZoomClick();
  void Farbewhlen1Click();
  void FilePrintSetupItemClick();
  void btCalcClick();

  // The zoom in force (the main window's tag).
  int Zoom = 100;

  TFileDialogOnDemand OpenDialog;   // "DB erstellen"
  TFileDialogOnDemand OpenDialog1;  // "DB öffnen"
  TFileDialogOnDemand SaveDialog1;  // "DB speichern"
  TBooksForms Forms;

private:
  void CopyFile(std::string_view Action);
  bool TypedYes(std::string_view Prompt);
  // The chosen file of a dialog, empty when cancelled.
  std::string Choose(QFileDialog& Dialog);

  QWidget* FOwner;
};

// The first calculator of kCalculators found on the path, empty when none.
std::string FindCalculator(const std::string& Path);

// Marks final every posting not yet final whose last change lies at least
// the books' "DefBuchTage" days before Today (a whole day); nothing when
// that is 0, empty or not a number. Refreshes the journal after a change.
void AutoFinalPosting(Tdbm& Dbm, double Today);
// The statement that does it for a day count.
std::string AutoFinalSql(int32_t Days, double Today);

// The number of pending postings in that file (its table "Buch"); 0 when
// the name is empty, the file is missing or cannot be read.
int32_t PendingCount(const std::string& File);

}  // namespace quv
