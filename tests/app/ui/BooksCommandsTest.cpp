// The commands on a books file as a whole, over the sample books: their
// dialogs answered as a user would, their questions through the scripted
// message backend.
#include "app/ui/BooksCommands.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/data/services/Settings.h"
#include "app/ui/StartUp.h"
#include "app/ui/windows/FileCopyDialog.h"
#include "app/ui/windows/FolderDialog.h"
#include "app/ui/windows/NewYearDialog.h"
#include "app/ui/windows/SkinDialog.h"
#include "platform/gui/Modal.h"
#include "platform/os/Shell.h"
#include "tests/app/data/books/SampleBooksFixture.h"
#include "tests/app/data/services/FolderFixture.h"
#include "tests/platform/gui/QtFixture.h"

namespace quvtest {
namespace {

using plat::gui::TModalScript;

// Serves as a base class so that the folders exist and InitProgram has run before the next base,
// SampleBooksTest, is constructed.
struct TFoldersFirst {
  TFolderFixture Folders;
  TFoldersFirst() { quv::InitProgram(true); }
};

// Runs the menu commands against real dialogs and a real books file. Bases are constructed from
// left to right and before the members, so TQtAppFirst comes ahead of the widgets, which Qt
// permits only once an application object exists. Window and the dialogs stand before Cmd because
// Cmd is given their addresses. Script answers the dialogs, ui the message boxes, and both must be
// primed before the command is called.
struct BooksCommandsTest : TQtAppFirst, TFoldersFirst, SampleBooksTest {
  QWidget Window;
  quv::TDateiDlg DateiDlg;
  quv::TPathForm PathForm;
  quv::TNeuForm NeuForm;
  quv::TSkin Skin;
  quv::TBooksCommands Cmd{&Window, {&DateiDlg, &PathForm, &Skin, &NeuForm}};
  TModalScript Script;

  BooksCommandsTest() { quv::PostRandomEntries(*dbm, 12, 5); }
  std::string Books() const { return dbm->VlmDatabase1->DatabaseFileName(); }
  // Judged by the aMan table, not by the database path, which Books() still returns after closing
  // or deleting.
  bool Open() const { return dbm->aMan->Active(); }
  // The texts of every box shown so far.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const plat::gui::TShown& s : ui.Shown()) texts.push_back(s.Text());
    return texts;
  }
  // The next file dialog: pick that file and accept.
  void PickFile(const std::string& File, const char* Dialog) {
    // Only queues the answer; it runs later, while the command is showing its dialog. Both
    // arguments are captured by value because PickFile has returned by then.
    Script.Then([File, Dialog](QDialog& Shown) {
      EXPECT_EQ(Shown.objectName().toStdString(), Dialog);
      auto& d = static_cast<QFileDialog&>(Shown);
      // Typed into the name field as a whole path, then Enter.
      auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(File));
      QTest::keyClick(name, Qt::Key_Return);
    });
  }
  // The argument is placed directly after "from", so a caller may add a condition, as in "Journal
  // where Status='1'".
  int32_t Rows(const char* Table) { return dbm->getInt(std::string("select count(*) from ") + Table + ";"); }
};

TEST_F(BooksCommandsTest, EveryDataCommandWithoutOpenBooksSaysSoAndDoesNothing) {
  // The names serve only as trace labels; each command is called through its member pointer on the
  // same Cmd.
  const std::map<std::string, void (quv::TBooksCommands::*)()> commands = {
      {"backup", &quv::TBooksCommands::mnBakClick},         {"reorganise", &quv::TBooksCommands::mnDBKomprClick},
      {"delete", &quv::TBooksCommands::mnBuchdateiDelClick}, {"empty", &quv::TBooksCommands::mnBuchJouDelClick},
      {"recompute", &quv::TBooksCommands::mnCalcClick},      {"renumber", &quv::TBooksCommands::mnRenumClick},
      {"year-end", &quv::TBooksCommands::mnNewBuchClick}};
  Cmd.mnDBCloseClick();
  ASSERT_FALSE(Open());
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    // Forgets the previous command's box, so that the comparison below sees exactly one message.
    ui.Clear();
    (Cmd.*command)();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Keine Datenbank offen!"});
    // No dialog may have opened either, and the file must still be there, which matters most for
    // the delete command.
    EXPECT_EQ(Script.Shown(), 0);
    EXPECT_TRUE(std::filesystem::exists(Books()));
  }
}

TEST_F(BooksCommandsTest, NewOnAnExistingFileRefusesAndOpenNamesTheChosenBooks) {
  const std::string other = File("other.quv");
  // The copy makes the chosen name an existing file, which New must refuse while the current books
  // stay open.
  std::filesystem::copy_file(Books(), other);
  PickFile(other, "OpenDialog");
  Cmd.mnNeu();
  EXPECT_EQ(Texts(), std::vector<std::string>{"Datei bereits vorhanden!"});
  EXPECT_EQ(Books(), File("buch.quv"));
  EXPECT_TRUE(Open());

  PickFile(other, "OpenDialog1");
  Cmd.mnOpen();
  EXPECT_EQ(Books(), other);
  EXPECT_TRUE(Open());
  // Opening also records the path under DBFile in the settings; New does the same for the books it
  // creates.
  EXPECT_EQ(quv::IniRead("", "DBFile"), other);

  // A new name creates the books from the schema.
  const std::string fresh = File("neu.quv");
  PickFile(fresh, "OpenDialog");
  Cmd.mnNeu();
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(quv::IniRead("", "DBFile"), fresh);
}

TEST_F(BooksCommandsTest, BackupCopiesTheFileAndReopensTheBooks) {
  const std::string target = File("sicher.quv");
  PickFile(target, "SaveDialog1");
  Cmd.mnBakClick();
  EXPECT_EQ(Texts(), std::vector<std::string>{"Kopiert: " + target});
  EXPECT_TRUE(Open());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole database files.
  EXPECT_TRUE(TFolderFixture::Read(target) == TFolderFixture::Read(Books()));
}

TEST_F(BooksCommandsTest, CopyAndRestoreLeaveTheBooksClosed) {
  const std::string copy = File("kopie.quv");
  // The dialog already names the open books as the source, so only the target is set. Capturing by
  // reference works because the answer runs during the command call below, while this test's
  // locals still exist.
  Script.Then([&](QDialog& Shown) {
    auto& d = static_cast<quv::TDateiDlg&>(Shown);
    EXPECT_EQ(d.lbQuelle->text().toStdString(), Books());
    d.SetTarget(copy);
    QTest::keyClick(&d, Qt::Key_Return);
  });
  Cmd.mnManKopClick();
  EXPECT_FALSE(Open());
  EXPECT_EQ(Texts(), std::vector<std::string>{"Kopiert: " + copy});
  EXPECT_TRUE(TFolderFixture::Read(copy) == TFolderFixture::Read(Books()));

  // Copying has left the books closed, so they are opened again; this way the restore also has to
  // close them itself.
  ASSERT_TRUE(dbm->DBOpen(false));
  Script.Then([&](QDialog& Shown) {
    auto& d = static_cast<quv::TDateiDlg&>(Shown);
    // The direction is reversed: the books are now the fixed target and the copy is chosen as the
    // source.
    EXPECT_EQ(d.lbZiel->text().toStdString(), Books());
    d.SetSource(copy);
    QTest::keyClick(&d, Qt::Key_Return);
  });
  Cmd.mnRestClick();
  EXPECT_FALSE(Open());
  // Only the last box is compared, since the message of the earlier copy is still in the list.
  EXPECT_EQ(ui.Last().Text(), "Kopiert: " + Books());
}

TEST_F(BooksCommandsTest, TheTypedConfirmationDeletesTheBooksOnlyOnJa) {
  struct Case {
    const char* Typed;
    bool Deletes;
  };
  // The case that deletes comes last, because the earlier ones need the file. Upper case is
  // accepted, but a trailing blank is not.
  for (const Case& c : {Case{"nein", false}, Case{"ja ", false}, Case{"JA", true}}) {
    SCOPED_TRACE(c.Typed);
    ui.Clear();
    ui.Type(c.Typed).Ok();
    Cmd.mnBuchdateiDelClick();
    ASSERT_FALSE(ui.Shown().empty());
    EXPECT_EQ(ui.Shown()[0].Lines(), (std::vector<std::string>{"Buchhaltung wirklich löschen?", "(ja eingeben)"}));
    // The field is preset to "nein", so confirming without typing deletes nothing.
    EXPECT_EQ(ui.Shown()[0].Edits(), std::vector<std::string>{"nein"});
    EXPECT_EQ(std::filesystem::exists(Books()), !c.Deletes);
    EXPECT_EQ(Open(), !c.Deletes);
    // After a refusal no further box appears, so the last one is still the question, its two lines
    // joined by a carriage return.
    EXPECT_EQ(ui.Last().Text(), c.Deletes ? "Buchhaltung gelöscht!" : "Buchhaltung wirklich löschen?\r(ja eingeben)");
  }
}

TEST_F(BooksCommandsTest, DeletingAllPostingsEmptiesTheJournalFinalRowsTooAndRecomputes) {
  // Marks the first postings as final, with the same Status that AutoFinalSql sets, to show that
  // they are deleted as well.
  dbm->exec("update Journal set Status=\"1\" where Ref<3");
  ASSERT_GT(Rows("Journal"), 2);
  ui.Type("nein").Ok();
  Cmd.mnBuchJouDelClick();
  EXPECT_GT(Rows("Journal"), 2);

  ui.Clear();
  ui.Type("ja").Ok();
  Cmd.mnBuchJouDelClick();
  EXPECT_EQ(Rows("Journal"), 0);
  // The open journal table must be empty too, not just the rows counted by a fresh query.
  EXPECT_EQ(dbm->aJournal->RecordCount(), 0);
  // With no postings left, the recomputation must bring Betre back to Betra and Anz to 0 for every
  // account.
  EXPECT_EQ(Rows("Konto where Betre<>Betra or Anz<>0"), 0);
  EXPECT_EQ(ui.Last().Text(), "Journal gelöscht");
}

TEST_F(BooksCommandsTest, RenumberingFollowsDateAndChangeTime) {
  // Entered late, dated early: the last Ref, the first place.
  clock.Time = Day(2024, 6, 20);
  Post(Day(2024, 1, 2), quv::kKtoExpense, quv::kKtoBank, 5, "nachgetragen");
  clock.Time = Day(2024, 6, 21);
  Post(Day(2024, 1, 2), quv::kKtoExpense, quv::kKtoBank, 6, "nachgetragen 2");
  // Declining comes first: the question stays the last box, so no success message has followed.
  ui.No();
  Cmd.mnRenumClick();
  EXPECT_EQ(ui.Last().Text(), "Referenz Nr. neu setzen?");
  ui.Clear();
  ui.Yes();
  Cmd.mnRenumClick();
  EXPECT_EQ(ui.Last().Text(), "Neu numeriert");
  dbm->qQuery->Close();
  dbm->qQuery->SetSQLText("select Ref from Journal order by Datum,DatMut;");
  dbm->qQuery->Open();
  int32_t want = 1;
  for (; !dbm->qQuery->Eof(); dbm->qQuery->Next()) EXPECT_EQ(dbm->qQuery->Fields()[0].AsInteger(), want++);
  // An empty result would pass the loop without a single check, so the number of rows visited is
  // compared with the table.
  EXPECT_EQ(want - 1, Rows("Journal"));
}

TEST_F(BooksCommandsTest, ASoundFileIsReorganisedAndStaysClosed) {
  Cmd.mnDBKomprClick();
  EXPECT_EQ(Texts(), std::vector<std::string>{"Datenbank reorganisiert"});
  EXPECT_FALSE(Open());
  // The command leaves the books closed, so they are opened again to show that the postings are
  // still there.
  ASSERT_TRUE(dbm->DBOpen(false));
  EXPECT_GT(Rows("Journal"), 0);
}

TEST_F(BooksCommandsTest, ARepairThatLosesATableShowsItsLogAndClaimsNothing) {
  // A table of its own after the books' tables, then the middle of the
  // pages it added damaged.
  const int32_t postings = Rows("Journal");
  // Closed before each reading of the file, so that its size and bytes are not taken while the
  // database has it in use.
  dbm->VlmDatabase1->Close();
  const size_t before = TFolderFixture::Read(Books()).size();
  ASSERT_TRUE(dbm->DBOpen(false));
  dbm->exec("create table Verlust (Nr INTEGER NOT NULL, Text VARCHAR(200), PRIMARY KEY \"Verlust\" (Nr), "
            "INDEX \"VText\" (Text))");
  // 400 texts of 190 characters come to 76,000 bytes before any overhead, well above the 40,000
  // demanded below.
  for (int i = 0; i < 400; ++i)
    dbm->exec("insert into Verlust values (" + std::to_string(i) + ", '" + std::string(190, 'x') + "')");
  dbm->VlmDatabase1->Close();
  std::string bytes = TFolderFixture::Read(Books());
  const size_t added = bytes.size() - before;
  ASSERT_GT(added, 40000u);
  // Overwrites the second and third quarter of the added bytes. If 80,000 were added, offsets
  // 20,000 to 60,000 past the old end are hit, while everything up to the old end keeps its
  // contents.
  std::fill(bytes.begin() + static_cast<long>(before + added / 4), bytes.begin() + static_cast<long>(before + added * 3 / 4),
            static_cast<char>(0xA5));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the books are opened again.
  std::ofstream(Books(), std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_TRUE(dbm->DBOpen(false));
  ui.Clear();
  int compactions = 0;
  // Counts the compactions, to prove that the command stops after a repair with losses instead of
  // going on to compact the file.
  dbm->VlmDatabase1->BeforeCompact = [&](plat::db::TComponent&) { ++compactions; };

  Cmd.mnDBKomprClick();
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Last().Message.Type, plat::gui::TMsgDlgType::mtWarning);
  EXPECT_NE(ui.Last().Text().find("'Verlust'"), std::string::npos) << ui.Last().Text();
  EXPECT_EQ(compactions, 0);
  EXPECT_FALSE(Open());
  // The backup has to remain, since the repaired file no longer holds everything.
  EXPECT_TRUE(std::filesystem::exists(Books() + ".bak"));
  ASSERT_TRUE(dbm->DBOpen(false));
  // The damage lay outside the books' own tables, so the journal must keep its full number of
  // postings.
  EXPECT_EQ(Rows("Journal"), postings);
}

TEST_F(BooksCommandsTest, ZoomRestartsOnlyForANewValueInRange) {
  std::vector<std::vector<std::string>> launched;
  // Records the command line instead of starting a program, and reports success. The hook refers
  // to the local list, so the previous hook is put back before the test ends.
  plat::os::TLaunchHook previous = plat::os::SetLaunchHook([&](const std::vector<std::string>& Argv) {
    launched.push_back(Argv);
    return true;
  });
  Cmd.Zoom = 100;
  // 70 and 250 lie out of range, 100 is the current value and "abc" is no number; none of them may
  // restart the program.
  for (const char* typed : {"70", "250", "100", "abc"}) {
    SCOPED_TRACE(typed);
    ui.Clear();
    ui.Type(typed).Ok();
    // Shown before the command so that the visibility check afterwards means something: only a
    // restart may hide the window.
    Window.show();
    Cmd.btZoomClick();
    EXPECT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].Edits(), std::vector<std::string>{"100"});
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(Window.isVisible());
  }
  // The default comes back, so the rejected values have not been written to the settings.
  EXPECT_EQ(quv::IniRead("", "Zoom", "none"), "none");
  ui.Clear();
  ui.Type("150").Ok();
  Cmd.btZoomClick();
  EXPECT_EQ(quv::IniRead("", "Zoom"), "150");
  EXPECT_EQ(ui.Last().Text(), "Das Programm wird neu gestartet!");
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].at(0), quv::ProgramFile());
  EXPECT_FALSE(Window.isVisible());
  plat::os::SetLaunchHook(previous);
}

TEST_F(BooksCommandsTest, ThePortableCopyGoesToTheChosenFolder) {
  // The test does not create this folder itself; the command has to end up with the program file
  // quv2 inside it.
  const std::string target = File("stick");
  Script.Then([&](QDialog& Shown) {
    auto& f = static_cast<quv::TPathForm&>(Shown);
    EXPECT_EQ(f.lTitel->text().toStdString(), "Ziel für Portable wählen");
    f.edPath->setText(QString::fromStdString(target));
    QTest::mouseClick(f.btOk, Qt::LeftButton);
  });
  Cmd.mnPortableClick();
  EXPECT_EQ(Texts(), std::vector<std::string>{"Portable Version erstellt"});
  EXPECT_TRUE(std::filesystem::exists(target + "/quv2"));
}

TEST_F(BooksCommandsTest, FinalPostingAfterTheDaysOfTheBooksSetting) {
  // 0.99 of a day is about 23:45, so this entry lies just inside the limit and the next one, at
  // midnight, just outside. Thirty days before 15 May is 15 April; the statement compares with
  // "less than 16 April" so that the whole of the 15th is included.
  clock.Time = Day(2023, 4, 15) + 0.99;
  Post(Day(2024, 1, 3), quv::kKtoExpense, quv::kKtoBank, 7, "alt");
  clock.Time = Day(2023, 4, 16);
  Post(Day(2024, 1, 3), quv::kKtoExpense, quv::kKtoBank, 8, "jünger");
  EXPECT_EQ(quv::AutoFinalSql(30, Day(2023, 5, 15)),
            "update Journal set Status=\"1\"\r\nwhere Status<>\"1\" and DatMut < '2023-04-16'");
  struct Case {
    const char* Days;
    int32_t Final;
  };
  // Zero, an empty setting and text that is no number all switch final posting off. They come
  // before "30" because a row once final stays final.
  for (const Case& c : {Case{"0", 0}, Case{"", 0}, Case{"abc", 0}, Case{"30", 1}}) {
    SCOPED_TRACE(c.Days);
    quv::DBLookupSet(dbm->aIni.get(), "DefBuchTage", c.Days);
    quv::AutoFinalPosting(*dbm, Day(2023, 5, 15));
    EXPECT_EQ(Rows("Journal where Status='1'"), c.Final);
  }
  ASSERT_TRUE(dbm->aJournal->Locate("Text", plat::os::Variant("alt"), 0));
  EXPECT_EQ(dbm->aJournal->FieldByName("Status").AsString(), "1");
}

TEST_F(BooksCommandsTest, TheCalculatorIsTheFirstOneOnThePath) {
  const std::string a = File("a"), b = File("b");
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  // All three files are made executable, so kcalc.txt can be turned down only for its name.
  for (const std::string& program : {a + "/xcalc", b + "/kcalc", a + "/kcalc.txt"}) {
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::all);
  }
  // kcalc is found although folder a, with xcalc in it, comes first: the choice of program
  // outranks the order of folders. The result is the bare name, not the path.
  EXPECT_EQ(quv::FindCalculator(a + ":" + b), "kcalc");
  EXPECT_EQ(quv::FindCalculator(a), "xcalc");
  EXPECT_EQ(quv::FindCalculator(""), "");

  const char* path = std::getenv("PATH");
  // Copied at once, because setenv may invalidate the pointer that getenv returned; an unset PATH
  // is kept as an empty text.
  const std::string saved = path ? path : "";
  setenv("PATH", File("nichts").c_str(), 1);
  Cmd.btCalcClick();
  // Put back before the checks, so that the changed PATH cannot reach other tests in the same
  // process.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Kein Rechner gefunden"});
  EXPECT_EQ(ui.Last().Message.Type, plat::gui::TMsgDlgType::mtError);
}

}  // namespace
}  // namespace quvtest
