/*
 * Carries out menu commands for a bookkeeping database: choosing, copying, repairing and deleting
 * its file, and changing its journal. The database commands share one data module, reached through
 * dbm(). Work on the file itself closes the database first; mnNeu, mnOpen and mnBakClick open it
 * again, while CopyFile, the repair and the deletion leave it closed. Commands that change the
 * journal by query refresh aJournal afterwards, so that the open table shows the new state.
 * PendingCount stands apart and opens a database object of its own.
 */
#include "app/ui/BooksCommands.h"

#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/books/RecordHelpers.h"
#include "app/data/books/YearEnd.h"
#include "app/data/services/Files.h"
#include "app/data/services/Folders.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Numbers.h"
#include "app/data/services/Settings.h"
#include "app/ui/StartUp.h"
#include "app/ui/windows/BooksFileDialog.h"
#include "app/ui/windows/FileCopyDialog.h"
#include "app/ui/windows/FolderDialog.h"
#include "app/ui/windows/NewYearDialog.h"
#include "app/ui/windows/SkinDialog.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMQuery.h"
#include "platform/gui/Modal.h"
#include "platform/os/Shell.h"

namespace quv {

namespace {

std::string Pathname(const QString& Name) { return Name.toStdString(); }

// With the error code, a path that cannot be examined counts as missing instead of throwing. A
// folder does not count as a file.
bool Exists(const std::string& File) {
  std::error_code error;
  return !File.empty() && std::filesystem::is_regular_file(File, error);
}

}  // namespace

const std::vector<std::string> kCalculators = {"gnome-calculator", "kcalc", "galculator", "mate-calc",
                                               "qalculate-gtk", "xcalc"};

TBooksCommands::TBooksCommands(QWidget* Owner, TBooksForms TheForms)
    : QObject(Owner),
      OpenDialog([Owner] {
        // A save dialog, because the file to create need not exist yet. Its overwrite question is
        // turned off below, as mnNeu refuses an existing file itself.
        QFileDialog* d = BooksFileDialog(Owner, "OpenDialog", QFileDialog::AcceptSave);
        d->setWindowTitle(QStringLiteral("DB erstellen"));
        d->setOption(QFileDialog::DontConfirmOverwrite);
        return d;
      }),
      OpenDialog1([Owner] {
        QFileDialog* d = BooksFileDialog(Owner, "OpenDialog1", QFileDialog::AcceptOpen);
        d->setWindowTitle(QStringLiteral("DB öffnen"));
        return d;
      }),
      SaveDialog1([Owner] {
        QFileDialog* d = BooksFileDialog(Owner, "SaveDialog1", QFileDialog::AcceptSave);
        d->setWindowTitle(QStringLiteral("DB speichern"));
        return d;
      }),
      Forms(TheForms),
      FOwner(Owner) {}

// Returns an empty string when the user cancels or nothing is selected; the callers then stop
// before they close or change anything.
std::string TBooksCommands::Choose(QFileDialog& Dialog) {
  if (plat::gui::ShowModal(Dialog) != QDialog::Accepted) return {};
  const QStringList files = Dialog.selectedFiles();
  return files.isEmpty() ? std::string() : Pathname(files.first());
}

bool TBooksCommands::TypedYes(std::string_view Prompt) {
  return IsTypedYes(ShowDlgBox(std::string(Prompt) + "\r(ja eingeben)", "ed", "nein"));
}

// ---- new, open, close --------------------------------------------------------------

void TBooksCommands::mnNeu() {
  Tdbm& d = *dbm();
  const std::string current = d.VlmDatabase1->DatabaseFileName();
  if (!current.empty()) OpenDialog->selectFile(QString::fromStdString(current));
  const std::string file = Choose(*OpenDialog);
  if (file.empty()) return;
  // Checked before Close, so that a refused name leaves the current database open.
  if (Exists(file)) {
    MsgError(std::string("Datei bereits vorhanden!"));
    return;
  }
  d.VlmDatabase1->Close();
  d.VlmDatabase1->SetDatabaseFileName(file);
  d.DBOpen(true);
  // Stored only after DBOpen has returned, so an exception there keeps the earlier file name in
  // the settings.
  IniWrite("", "DBFile", plat::os::Variant(d.VlmDatabase1->DatabaseFileName()));
}

void TBooksCommands::mnOpen() {
  Tdbm& d = *dbm();
  const std::string proposed =
      std::filesystem::path(d.VlmDatabase1->DatabaseFileName()).replace_extension(std::string(kDatabaseExt)).string();
  // The proposal is the current name with its extension replaced by kDatabaseExt, and it is
  // offered only if such a file exists.
  if (Exists(proposed)) {
    OpenDialog1->setDirectory(QString::fromStdString(std::filesystem::path(proposed).parent_path().string()));
    OpenDialog1->selectFile(QString::fromStdString(proposed));
  }
  const std::string file = Choose(*OpenDialog1);
  if (file.empty()) return;
  d.VlmDatabase1->Close();
  d.VlmDatabase1->SetDatabaseFileName(file);
  d.DBOpen(true);
  IniWrite("", "DBFile", plat::os::Variant(d.VlmDatabase1->DatabaseFileName()));
}

void TBooksCommands::mnDBCloseClick() { dbm()->VlmDatabase1->Close(); }

// ---- copies ------------------------------------------------------------------------

void TBooksCommands::mnBakClick() {
  if (!chkDBOpen()) return;
  Tdbm& d = *dbm();
  const std::string target = Choose(*SaveDialog1);
  if (target.empty()) return;
  const std::string source = d.VlmDatabase1->DatabaseFileName();
  // Closed so that this program does not hold the file open during the copy. DBOpen stands after
  // the catch block, so the database is opened again whether the copy worked or reported an error.
  d.VlmDatabase1->Close();
  try {
    if (CopyFileLZ(source, target)) Msg("Kopiert: " + target);
  } catch (const std::exception& e) {
    MsgError(std::string(e.what()));
  }
  d.DBOpen(false);
}

// Shared by the manual copy and the restore, with Action telling the dialog which one is meant.
// The database is closed only once the dialog is confirmed, so cancelling leaves it open.
void TBooksCommands::CopyFile(std::string_view Action) {
  Tdbm& d = *dbm();
  TDateiDlg& dialog = *Forms.DateiDlg;
  if (!dialog.exec(Action, d.VlmDatabase1->DatabaseFileName())) return;
  d.VlmDatabase1->Close();
  try {
    if (CopyFileLZ(dialog.Source(), dialog.Target())) Msg("Kopiert: " + dialog.Target());
  } catch (const std::exception& e) {
    MsgError(std::string(e.what()));
  }
}

void TBooksCommands::mnManKopClick() { CopyFile("kop"); }
void TBooksCommands::mnRestClick() { CopyFile("rest"); }

// ---- maintenance -------------------------------------------------------------------

void TBooksCommands::mnDBKomprClick() {
  if (!chkDBOpen()) return;
  vlm::TVLMDatabase& db = *dbm()->VlmDatabase1;
  // Repair and compaction work on the closed file, repair first. A log or an exception returns
  // early, so the success message appears only when both steps went through.
  db.Close();
  try {
    // A repair that lost something says so in its log and keeps the old
    // file beside the new one; compacting then would claim a sound file.
    const std::string log = db.RepairDatabase();
    if (!log.empty()) {
      Msg(log, "w");
      return;
    }
    db.CompactDatabase();
  } catch (const std::exception& e) {
    MsgError(std::string(e.what()));
    return;
  }
  Msg("Datenbank reorganisiert");
}

void TBooksCommands::mnBuchdateiDelClick() {
  if (!chkDBOpen()) return;
  if (!TypedYes("Buchhaltung wirklich löschen?")) return;
  vlm::TVLMDatabase& db = *dbm()->VlmDatabase1;
  const std::string file = db.DatabaseFileName();
  db.Close();
  std::error_code error;
  // This overload reports a failure through the error code instead of throwing, so the reason can
  // go into the message.
  if (std::filesystem::remove(file, error))
    Msg("Buchhaltung gelöscht!");
  else
    MsgError(file + ": " + error.message());
}

void TBooksCommands::mnBuchJouDelClick() {
  if (!chkDBOpen()) return;
  if (!TypedYes("Ganzes Journal wirklich löschen?")) return;
  Tdbm& d = *dbm();
  d.exec("delete from Journal");
  DBAct(d.aJournal.get(), "refresh");
  d.BuchAll();
  Msg("Journal gelöscht");
}

void TBooksCommands::mnCalcClick() {
  if (!chkDBOpen()) return;
  dbm()->BuchAll();
  Msg("Neu berechnet");
}

void TBooksCommands::mnRenumClick() {
  if (!chkDBOpen()) return;
  if (!Ask("Referenz Nr. neu setzen?")) return;
  Tdbm& d = *dbm();
  d.qExec->Close();
  // The sort decides the sequence in which DBRenumber meets the records: by Datum, and by DatMut
  // within the same Datum.
  d.qExec->SetSQLText("select Datum,DatMut,Ref from Journal order by Datum,DatMut;");
  d.qExec->Open();
  DBRenumber(d.qExec.get(), "Ref", 1, 1);
  d.qExec->Close();
  DBAct(d.aJournal.get(), "refresh");
  Msg("Neu numeriert");
}

void TBooksCommands::mnNewBuchClick() {
  if (!chkDBOpen()) return;
  // The service is a local object that ends with this call, so the form must not keep a reference
  // to it.
  TYearEnd service(*dbm());
  Forms.NeuForm->exec(service);
}

// ---- the program -------------------------------------------------------------------

void TBooksCommands::mnPortableClick() {
  std::string folder;
  if (!Forms.PathForm->exec("Ziel für Portable wählen", folder)) return;
  if (MakePortable("*,*_book.pdf", folder)) Msg("Portable Version erstellt");
}

void TBooksCommands::btZoomClick() {
  const int zoom = TextToInt(ShowDlgBox("Zoom eingeben (80 - 200%)", "ed:" + std::to_string(Zoom)));
  // Values outside 80 to 200 are dropped without a message, and an unchanged zoom needs no
  // restart.
  if (zoom < 80 || zoom > 200 || zoom == Zoom) return;
  // Stored before the program is started again, so that the new start can read it.
  IniWrite("", "Zoom", plat::os::Variant(std::to_string(zoom)));
  Msg("Das Programm wird neu gestartet!");
  ShellOpen("@");
  FOwner->close();
}

void TBooksCommands::Farbewhlen1Click() { Forms.Skin->exec(); }

void TBooksCommands::FilePrintSetupItemClick() {
  QPrinter printer;
  QPageSetupDialog dialog(&printer, FOwner);
  dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
  plat::gui::ShowModal(dialog);
}

// Path is a colon-separated list of folders. The result is the bare program name, not its full
// path, or empty if none is found. The outer loop runs over the programs, so an earlier entry of
// kCalculators wins even if it lies in a later folder.
std::string FindCalculator(const std::string& Path) {
  for (const std::string& program : kCalculators) {
    size_t start = 0;
    // For "/usr/bin:/bin" (size 13) the first end is 8; then start is 9 and end 13, which gives
    // "/bin"; start becomes 14 and the loop ends. Taking the minimum with the size handles the
    // last folder, which has no colon after it.
    while (start <= Path.size()) {
      const size_t end = std::min(Path.find(':', start), Path.size());
      const std::string folder = Path.substr(start, end - start);
      if (!folder.empty()) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        std::error_code error;
        // Symbolic links are followed, so a link to a program counts. A missing file is passed
        // over without an exception.
        const auto status = std::filesystem::status(candidate, error);
        if (!error && std::filesystem::is_regular_file(status) &&
            (status.permissions() & std::filesystem::perms::others_exec) != std::filesystem::perms::none)
          return program;
      }
      start = end + 1;
    }
  }
  return {};
}

void TBooksCommands::btCalcClick() {
  // getenv returns null when the variable is not set, and a string must not be built from null.
  const char* path = std::getenv("PATH");
  const std::string program = FindCalculator(path ? path : "");
  if (program.empty() || !plat::os::LaunchProgram({program}))
    MsgError(std::string("Kein Rechner gefunden"));
}

// ---- final postings and pending postings -----------------------------------------------

std::string AutoFinalSql(int32_t Days, double Today) {
  // With Today on day 10 and Days 3 the limit is day 8: entries up to the end of day 7 become
  // final, and those of days 8, 9 and 10 stay open.
  const std::string day = SQLDate(false, "", Today - Days + 1);
  return "update Journal set Status=\"1\"\r\nwhere Status<>\"1\" and DatMut < '" + day + "'";
}

void AutoFinalPosting(Tdbm& Dbm, double Today) {
  const int32_t days = TextToInt(DBLookup(Dbm.aIni.get(), "DefBuchTage", "0"));
  // Zero, also the default for a missing setting, turns the automatic step off. Without this
  // check, 0 would move the limit to tomorrow and make today's entries final at once.
  if (days <= 0) return;
  Dbm.exec(AutoFinalSql(days, Today));
  DBAct(Dbm.aJournal.get(), "refresh");
}

// Counts the rows of Buch in another file without touching the database that dbm() holds. A
// missing file, or one that cannot be opened or queried, gives 0 just like an empty table.
int32_t PendingCount(const std::string& File) {
  if (!Exists(File)) return 0;
  try {
    vlm::TVLMDatabase db;
    db.SetDatabaseName("PendingCount");
    db.SetDatabaseFileName(File);
    db.SetMultiUser(true);
    db.SetSilentMode(true);
    db.Open();
    vlm::TVLMQuery q;
    // The query finds its database by name, so this must match the name given to db above.
    q.SetDatabaseName("PendingCount");
    q.SetSQLText("select count(*) from Buch;");
    q.Open();
    const int32_t n = q.IsEmpty() ? 0 : q.Fields()[0].AsInteger();
    q.Close();
    db.Close();
    return n;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace quv
