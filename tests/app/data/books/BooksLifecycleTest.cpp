// Creating, upgrading and opening a books file, and the small queries on
// the open books.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/app/data/books/SampleBooksFixture.h"

using namespace quv;
using quvtest::BooksModuleTest;
using quvtest::Day;
using quvtest::SampleBooksTest;

namespace {

// Drives DBOpen against a real file in the test's folder: a missing file is created, an older one
// is upgraded with a backup left beside it, and a failed upgrade must leave the old bytes. Open in
// the fixture closes the database and goes through the whole opening again, so a test moves from
// state to state by calling it repeatedly. MakeOldFile first opens current books and then degrades
// them with SQL. Evidence comes from whole-file bytes, folder listings and the calls recorded by
// the fixture's main window, password and message doubles.
std::string Bytes(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& File) { return std::filesystem::exists(File); }

// The files of the test's folder.
std::vector<std::string> Files(const std::string& Dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) names.push_back(e.path().filename().string());
  // A directory iterator promises no order; without the sort two listings of the same folder could
  // compare unequal.
  std::sort(names.begin(), names.end());
  return names;
}

class BooksLifecycle : public BooksModuleTest {
protected:
  std::string Name() const { return File("buch.quv"); }
  bool Open(bool Password = false) {
    // Lets a test call Open twice in a row: the second call starts from a closed database, not
    // from the one still connected.
    dbm->VlmDatabase1->Close();
    dbm->VlmDatabase1->SetDatabaseFileName(Name());
    return dbm->DBOpen(Password);
  }
  // A books file of the current schema with one account and one posting,
  // then made older: version Nr (none: no table "Version"), optionally
  // without the column Betrbz.
  void MakeOldFile(double Nr, bool WithVersion = true, bool DropBetrbz = false) {
    // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(Open());
    dbm->exec("insert into Mandant (Name, Ort, Datum, Beleg) values ('M', 'O', '2024-01-01', 1)");
    // Betre 5 and Betrbz 7 differ from each other and from 0, so after an upgrade a kept value can
    // be told from a default.
    dbm->exec("insert into Konto (Id, KtoNr, Kat, Art, Betre, Betrbz) values ('1000', '1000', '1', '1', 5, 7)");
    dbm->exec("insert into Journal (Ref, Datum, SKto, HKto, Betrag, Text) values (1, '2024-02-01', '1000', '2000', "
              "5, 'alt')");
    // std::to_string writes six decimals, so 3.049 reaches the table as 3.049000 and is not
    // rounded up to the current 3.05.
    if (WithVersion) dbm->exec("update Version set Nr=" + std::to_string(Nr));
    else dbm->exec("drop table Version");
    if (DropBetrbz) {
      // Open has left aKonto open on this table, so the datasets are closed before a column is
      // dropped.
      dbm->VlmDatabase1->CloseDataSets();
      dbm->exec("alter table Konto drop column Betrbz");
    }
    // Callers read the file's bytes next, as the state an upgrade starts from.
    dbm->VlmDatabase1->Close();
  }
};

TEST_F(BooksLifecycle, OpeningAMissingFileCreatesTheBooks) {
  ASSERT_TRUE(Open());
  std::vector<std::string> tables;
  dbm->VlmDatabase1->GetTablesList(tables);
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"Ini", "Journal", "Konto", "Kst", "Mandant", "Mwst", "Text", "Version",
                                              "Vorlage"}));
  dbm->qQuery->SetSQLText("select Nr, Bez from Version");
  dbm->qQuery->Open();
  EXPECT_DOUBLE_EQ(dbm->qQuery->FieldByName("Nr").AsFloat(), 3.05);
  EXPECT_EQ(dbm->qQuery->FieldByName("Bez").AsString(), "Kadu");
  dbm->qQuery->Close();
  // The list also fixes the order of the calls. "texts:" with nothing behind it is the still empty
  // Text table.
  EXPECT_EQ(main.Calls, (std::vector<std::string>{"chkSammel", "chkABestand", "ClearTexts", "ShowActive",
                                                  "TabJournalEnter", "texts:"}));
  EXPECT_TRUE(dbm->aJouAlt->Active());
  EXPECT_NE(dbm->aJouAlt->FindField("MwstBetr"), nullptr);
  // The schema's keys hold.
  dbm->exec("insert into Text (Text) values ('Miete')");
  // The key ignores case: 'MIETE' collides with 'Miete'.
  EXPECT_ANY_THROW(dbm->exec("insert into Text (Text) values ('MIETE')"));
}

TEST_F(BooksLifecycle, TheTextsOfTheBooksFillTheTextBox) {
  ASSERT_TRUE(Open());
  dbm->exec("insert into Text (Text) values ('Miete')");
  dbm->exec("insert into Text (Text) values ('Zins')");
  // Drops the calls of the first opening, so the text list checked below can only come from the
  // second one.
  main.Calls.clear();
  ASSERT_TRUE(Open());
  EXPECT_EQ(main.Calls.back(), "texts:Miete|Zins");
}

TEST_F(BooksLifecycle, ARefusedPasswordClosesTheBooks) {
  ASSERT_TRUE(Open());
  dbm->exec("insert into Mandant (Name, Ort, Datum, Pw) values ('M', 'O', '2024-01-01', 42)");
  password.Accept = false;
  // Asked then holds one entry, the Pw of the Mandant row as text; the first opening passed false
  // and added none.
  EXPECT_FALSE(Open(true));
  EXPECT_FALSE(dbm->VlmDatabase1->Connected());
  EXPECT_EQ(password.Asked, (std::vector<std::string>{"42"}));
  password.Accept = true;
  // A refusal does not stick: the same file opens as soon as the password is accepted.
  EXPECT_TRUE(Open(true));
  // Closing the books tells the main window.
  main.Calls.clear();
  dbm->VlmDatabase1->Close();
  EXPECT_EQ(main.Calls, (std::vector<std::string>{"ShowActive"}));
}

TEST_F(BooksLifecycle, UpgradesByVersion) {
  struct TCase {
    const char* Name;
    double Nr;
    bool WithVersion;
    bool TakenBefore;  // the first backup name exists already
    const char* Backup;  // "" when no upgrade
  };
  // A backup name is "~", two digits of the whole part, "_", three decimals and a counter: 3.04
  // gives 03_040 plus 0, or plus 1 when that name is taken; 3.049 gives 03_049 plus 0. A file
  // without a version counts as 0.
  const TCase cases[] = {
      {"3.04", 3.04, true, false, "buch.quv~03_0400"}, {"3.04 again", 3.04, true, true, "buch.quv~03_0401"},
      {"3.049", 3.049, true, false, "buch.quv~03_0490"}, {"3.05", 3.05, true, false, ""},
      {"no Version", 0, false, false, "buch.quv~00_0000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // All cases share one folder; a backup left by an earlier case would push the counter on.
    for (const std::string& f : Files(File(""))) std::filesystem::remove(File(f.c_str()));
    MakeOldFile(c.Nr, c.WithVersion);
    if (c.TakenBefore) std::ofstream(File("buch.quv~03_0400")) << "x";
    // Read before Open, because the upgrade replaces the file under this name.
    const std::string old = Bytes(Name());
    ASSERT_TRUE(Open());
    EXPECT_EQ(dbm->getCount("Journal", ""), 1);
    EXPECT_EQ(dbm->getCount("Konto", ""), 1);
    EXPECT_EQ(dbm->getCount("Mandant", ""), 1);
    EXPECT_EQ(dbm->getInt("select count(*) from Version where Nr=3.05"), 1);
    if (*c.Backup) {
      EXPECT_EQ(Bytes(File(c.Backup)), old);
    } else {
      EXPECT_EQ(Files(File("")), (std::vector<std::string>{"buch.quv"}));
    }
    EXPECT_FALSE(Exists(Name() + ".upd"));
    // Opened again, it is current.
    const auto before = Files(File(""));
    ASSERT_TRUE(Open());
    EXPECT_EQ(Files(File("")), before);
    // The next case deletes and rebuilds this file.
    dbm->VlmDatabase1->Close();
  }
}

TEST_F(BooksLifecycle, AMissingColumnTakesItsDefault) {
  MakeOldFile(3.04, true, true);
  ASSERT_TRUE(Open());
  dbm->aKonto->First();
  // The 7 went with the dropped column, so the new one shows 0, while Betre keeps its 5.
  EXPECT_DOUBLE_EQ(dbm->aKonto->FieldByName("Betrbz").AsCurrency(), 0);
  EXPECT_DOUBLE_EQ(dbm->aKonto->FieldByName("Betre").AsCurrency(), 5);
}

// Each case puts one obstacle in the way, expects the opening to fail and clears the obstacle
// again. All cases share one old file, so the final Open also shows that four failures did it no
// harm.
TEST_F(BooksLifecycle, AFailedUpgradeLeavesTheFileAsItWas) {
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    std::function<void()> Release;
  };
  vlm::TVLMDatabase other;
  other.SetDatabaseName("Other");
  other.SetMultiUser(true);
  const TCase cases[] = {
      {"copy fails",
       [&] {
         // Deleting the copied row leaves the new Journal with 0 rows against 1 in the old one,
         // which the upgrade must notice.
         dbm->OnUpgradeCopied = [](const std::string& Table, plat::db::TDataSet& Target) {
           if (Table == "Journal") {
             Target.First();
             Target.Delete();
           }
         };
       },
       [&] { dbm->OnUpgradeCopied = nullptr; }},
      {"another session has it open",
       [&] {
         other.SetDatabaseFileName(Name());
         other.Open();
       },
       [&] { other.Close(); }},
      {"another process has it open",
       [&] {
         ASSERT_EQ(quvtest::RunChild(Name(), "hold", true), 0);
         // The child signals by marker files; 600 waits of 50 ms allow it about 30 seconds.
         for (int i = 0; i < 600 && !Exists(Name() + ".ready"); ++i) usleep(50000);
         ASSERT_TRUE(Exists(Name() + ".ready"));
       },
       [&] {
         std::ofstream(Name() + ".release") << "1";
         for (int i = 0; i < 600 && !Exists(Name() + ".gone"); ++i) usleep(50000);
         // The markers must go, since the folder is compared with its listing from before Arrange.
         for (const char* m : {".ready", ".release", ".gone", ".hold.log"}) std::filesystem::remove(Name() + m);
       }},
      {"all backup names taken",
       [&] {
         // Occupies ~03_0400 to ~03_0409, every value of the one-digit counter.
         for (int i = 0; i <= 9; ++i) std::ofstream(Name() + "~03_040" + std::to_string(i)) << "x";
       },
       [&] {
         for (int i = 0; i <= 9; ++i) std::filesystem::remove(Name() + "~03_040" + std::to_string(i));
       }},
  };
  MakeOldFile(3.04);
  const std::string old = Bytes(Name());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto before = Files(File(""));
    c.Arrange();
    EXPECT_FALSE(Open());
    // Has to come before the checks: they read the file and list the folder, which must be free of
    // the obstacle by then.
    c.Release();
    EXPECT_EQ(Bytes(Name()), old);
    EXPECT_FALSE(Exists(Name() + ".upd"));
    EXPECT_EQ(ui.Last().Lines().front(), "Fehler beim Updaten");
    EXPECT_FALSE(dbm->VlmDatabase1->Connected());
    EXPECT_EQ(Files(File("")), before);
  }
  // Nothing in the way, it works.
  ASSERT_TRUE(Open());
  EXPECT_EQ(dbm->getCount("Journal", ""), 1);
}

TEST_F(SampleBooksTest, QueriesOnTheOpenBooks) {
  EXPECT_EQ(dbm->getNextRef(), 1);
  EXPECT_DOUBLE_EQ(dbm->getDatMax(), Day(2024, 1, 1));
  EXPECT_DOUBLE_EQ(dbm->getDatLast(), Day(2024, 1, 1));
  EXPECT_EQ(dbm->getCount("Journal", ""), 0);
  Post(Day(2024, 3, 1), kKtoExpense, kKtoBank, 10, "eins");
  // Dated before the first posting, so the newest record is not the one with the latest date; both
  // date queries must still answer 1 March.
  Post(Day(2024, 2, 1), kKtoExpense, kKtoBank, 10, "zwei");
  EXPECT_EQ(dbm->getNextRef(), 3);
  // kNextRefSql yields the last number used, one below getNextRef: 2 against 3, later 7 against 8.
  EXPECT_EQ(dbm->getInt(kNextRefSql), 2);
  // Ref jumps from 2 to 7: the next number follows the highest Ref and not the count of rows,
  // which is 3.
  dbm->exec("insert into Journal (Ref, Datum, Betrag) values (7, '2024-01-05', 1)");
  EXPECT_EQ(dbm->getNextRef(), 8);
  EXPECT_EQ(dbm->getInt(kNextRefSql), 7);
  EXPECT_DOUBLE_EQ(dbm->getDatMax(), Day(2024, 3, 1));
  EXPECT_DOUBLE_EQ(dbm->getDatLast(), Day(2024, 3, 1));
  EXPECT_EQ(dbm->getCount("Journal", "Status='1'"), 0);
  EXPECT_EQ(dbm->getCount("Journal", ""), 3);
  dbm->VlmDatabase1->Close();
  // On closed books the query answers 0 and does not throw.
  EXPECT_EQ(dbm->getInt("select count(*) from Journal"), 0);
  EXPECT_FALSE(chkDBOpen());
  EXPECT_EQ(ui.Last().Text(), "Keine Datenbank offen!");
}

}  // namespace
