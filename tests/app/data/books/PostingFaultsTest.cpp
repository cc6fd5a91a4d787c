// A posting is one unit: failed writes, locks held by other sessions and
// processes, and a seeded run of random work leave the balances equal to
// the journal.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include <unistd.h>

#include "tests/app/data/books/SampleBooksFixture.h"

using namespace quv;
using plat::os::Variant;
using quvtest::Day;
using quvtest::SampleBooksTest;

namespace {

const double kMar1 = Day(2024, 3, 1);
const char* const kAccounts[] = {kKtoBank, kKtoCapital, kKtoVat, kKtoExpense, kKtoRevenue, "*"};

class PostingFaults : public SampleBooksTest {
protected:
  struct TState {
    std::map<std::string, double> Betre;
    std::map<std::string, int32_t> Anz;
    bool operator==(const TState&) const = default;
  };
  TState Stored() {
    TState s;
    for (const char* k : kAccounts) {
      s.Betre[k] = Betre(k);
      s.Anz[k] = Anz(k);
    }
    return s;
  }
  // The opening balances plus the journal as stored, folded here.
  TState Folded() {
    std::map<std::string, TCurrency> sums;
    TState s;
    for (const char* k : kAccounts) {
      sums[k] = TCurrency::FromDouble(Account(k, "Betra").AsCurrency());
      s.Anz[k] = 0;
    }
    auto add = [&](const std::string& k, TCurrency a) {
      if (a.IsZero() || !sums.count(k)) return;
      sums[k] += a;
      ++s.Anz[k];
    };
    vlm::TVLMQuery q;
    q.SetDatabaseName("Database");
    q.SetSQLText("select SKto, HKto, Betrag, MwstBetr, MwstSKto, MwstHKto from Journal");
    q.Open();
    for (; !q.Eof(); q.Next()) {
      const TCurrency b = FieldCurr(q, "Betrag"), m = FieldCurr(q, "MwstBetr");
      add(DBGetStr(&q, "SKto"), b);
      add(DBGetStr(&q, "HKto"), -b);
      add(DBGetStr(&q, "MwstSKto"), m);
      add(DBGetStr(&q, "MwstHKto"), -m);
    }
    for (const auto& [k, v] : sums) s.Betre[k] = v.AsDouble();
    return s;
  }
  // A unique voucher makes the journal write itself refuse a row.
  void MakeVoucherUnique() {
    dbm->VlmDatabase1->CloseDataSets();
    dbm->exec("create unique index UBeleg on Journal (Beleg)");
    ASSERT_TRUE(dbm->DBOpen(false));
  }
  // A second session on the books file, as another program has it.
  std::unique_ptr<vlm::TVLMTable> OtherSession(const char* Table) {
    other.SetDatabaseName("Other");
    other.SetMultiUser(true);
    other.SetDatabaseFileName(File("buch.quv"));
    auto t = std::make_unique<vlm::TVLMTable>();
    t->SetDatabaseName("Other");
    t->SetTableName(Table);
    t->Open();
    return t;
  }
  vlm::TVLMDatabase other;
};

TEST_F(PostingFaults, AFailedJournalWriteLeavesTheBalancesAndPostingAgainAppliesOnce) {
  MakeVoucherUnique();
  Post(kMar1, kKtoExpense, kKtoBank, 119, "eins", "V19", "5");
  const TState before = Stored();
  vlm::TVLMTable& j = *dbm->aJournal;
  j.Append();
  j.FieldByName("SKto").SetAsString(kKtoBank);
  j.FieldByName("HKto").SetAsString(kKtoRevenue);
  j.FieldByName("Betrag").SetAsCurrency(238);
  j.FieldByName("Text").SetAsString("zwei");
  j.FieldByName("MwSt").SetAsString("U19");
  j.FieldByName("Beleg").SetAsString("5");
  EXPECT_FALSE(DBAct(&j, "post", dbErrorBox));
  EXPECT_EQ(j.State(), plat::db::dsInsert);
  EXPECT_FALSE(dbm->VlmDatabase1->InTransaction());
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(Counter(), 1);
  j.FieldByName("Beleg").SetAsString("6");
  ASSERT_TRUE(DBAct(&j, "post", dbErrorBox));
  EXPECT_DOUBLE_EQ(Betre(kKtoBank), 4881 + 238);
  EXPECT_DOUBLE_EQ(Betre(kKtoRevenue), -200);
  EXPECT_EQ(Anz(kKtoBank), 2);
  EXPECT_EQ(Stored(), Folded());
}

TEST_F(PostingFaults, AFailedEditWriteKeepsTheOldRowsEffect) {
  MakeVoucherUnique();
  Post(kMar1, kKtoExpense, kKtoBank, 100, "eins", "", "5");
  Post(kMar1, kKtoExpense, kKtoBank, 50, "zwei", "", "6");
  const TState before = Stored();
  vlm::TVLMTable& j = *dbm->aJournal;
  GoToRef(2);
  j.Edit();
  j.FieldByName("Betrag").SetAsCurrency(70);
  j.FieldByName("Beleg").SetAsString("5");
  EXPECT_ANY_THROW(j.Post());
  EXPECT_EQ(Stored(), before);
  j.FieldByName("Beleg").SetAsString("7");
  j.Post();
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 170);
  EXPECT_EQ(Stored(), Folded());
}

TEST_F(PostingFaults, AFailedDeleteKeepsRowAndBalances) {
  Post(kMar1, kKtoExpense, kKtoBank, 100, "eins");
  const TState before = Stored();
  auto journal = OtherSession("Journal");
  journal->First();
  journal->Edit();  // the other session holds the row
  ui.Ok();
  EXPECT_FALSE(DBAct(dbm->aJournal.get(), "del", dbErrorBox));
  EXPECT_EQ(dbm->getCount("Journal", ""), 1);
  EXPECT_EQ(Stored(), before);
  EXPECT_FALSE(dbm->VlmDatabase1->InTransaction());
  journal->Cancel();
  dbm->aJournal->Delete();
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 0);
  EXPECT_EQ(Stored(), Folded());
}

TEST_F(PostingFaults, ALockedCreditAccountRefusesThePostingAndKeepsTheDebit) {
  const TState before = Stored();
  auto konto = OtherSession("Konto");
  ASSERT_TRUE(konto->Locate("KtoNr", Variant(kKtoBank), 0));
  konto->Edit();
  vlm::TVLMTable& j = *dbm->aJournal;
  j.Append();
  j.FieldByName("SKto").SetAsString(kKtoExpense);
  j.FieldByName("HKto").SetAsString(kKtoBank);
  j.FieldByName("Betrag").SetAsCurrency(10);
  j.FieldByName("Text").SetAsString("gesperrt");
  EXPECT_FALSE(DBAct(&j, "post", dbErrorBox));
  EXPECT_FALSE(ui.Last().Text().empty());
  EXPECT_EQ(j.State(), plat::db::dsInsert);
  konto->Cancel();
  EXPECT_EQ(Stored(), before);
  ASSERT_TRUE(DBAct(&j, "post", dbErrorBox));
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 10);
  EXPECT_EQ(Stored(), Folded());
}

TEST_F(PostingFaults, TwoProcessesProposingTheSameVoucherPostTwo) {
  Post(kMar1, kKtoExpense, kKtoBank, 5, "vorher");
  dbm->aMan->Edit();
  dbm->aMan->FieldByName("Beleg").SetAsInteger(17);
  dbm->aMan->Post();
  vlm::TVLMTable& j = *dbm->aJournal;
  j.Append();
  EXPECT_EQ(j.FieldByName("Beleg").AsString(), "17");
  // Meanwhile another program posts with the voucher it was proposed.
  ASSERT_EQ(quvtest::RunChild(File("buch.quv"), "post"), 0);
  j.FieldByName("Datum").SetAsDateTime(kMar1);
  j.FieldByName("SKto").SetAsString(kKtoExpense);
  j.FieldByName("HKto").SetAsString(kKtoBank);
  j.FieldByName("Betrag").SetAsCurrency(10);
  j.FieldByName("Text").SetAsString("hier");
  j.Post();
  EXPECT_EQ(j.FieldByName("Beleg").AsString(), "18");
  EXPECT_EQ(j.FieldByName("Ref").AsInteger(), 3);
  EXPECT_EQ(Counter(), 19);
  EXPECT_EQ(dbm->getInt("select count(*) from Journal where Beleg='17'"), 1);
  EXPECT_EQ(Stored(), Folded());
}

TEST_F(PostingFaults, AnEditTakesBackTheRowAsStoredNotAsLastSeen) {
  Post(kMar1, kKtoExpense, kKtoBank, 100, "eins");
  // Another program changes the posting this one still shows as 100.00.
  ASSERT_EQ(quvtest::RunChild(File("buch.quv"), "edit"), 0);
  vlm::TVLMTable& j = *dbm->aJournal;
  GoToRef(1);
  try {
    j.Edit();
  } catch (const std::exception&) {
    // The engine saw the change: the row is read again, and edited anew.
    j.Refresh();
    GoToRef(1);
    j.Edit();
  }
  EXPECT_DOUBLE_EQ(dbm->aJouAlt->FieldByName("Betrag").AsCurrency(), 150);
  j.FieldByName("Betrag").SetAsCurrency(300);
  j.Post();
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 300);
  EXPECT_EQ(Stored(), Folded());
}

TEST_F(PostingFaults, SeededRandomWorkKeepsBalancesEqualToTheJournal) {
  MakeVoucherUnique();
  std::mt19937 rng(20240301);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* codes[] = {"", "", "V19", "V9N", "U19", "S61"};
  const char* texts[] = {"Miete", "Zins", ""};
  vlm::TVLMTable& j = *dbm->aJournal;
  int posted = 0, refused = 0;
  auto fill = [&] {
    j.FieldByName("Datum").SetAsDateTime(Day(2024, 1, 1) + pick(380));
    j.FieldByName("SKto").SetAsString(kAccounts[pick(6)]);
    j.FieldByName("HKto").SetAsString(pick(10) == 0 ? "0000" : kAccounts[pick(6)]);
    j.FieldByName("Betrag").SetAsCurrency((pick(200000) - 20000) / 100.0);
    j.FieldByName("Text").SetAsString(texts[pick(3)]);
    j.FieldByName("MwSt").SetAsString(codes[pick(6)]);
    // Sometimes a voucher already taken: the write itself fails.
    if (pick(8) == 0) j.FieldByName("Beleg").SetAsString(std::to_string(1 + pick(posted + 1)));
  };
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const int what = pick(10);
    if (what < 5 || j.IsEmpty()) {
      j.Append();
      fill();
    } else if (what < 8) {
      j.First();
      j.MoveBy(pick(j.RecordCount()));
      j.Edit();
      fill();
    } else if (what == 8) {
      j.First();
      j.MoveBy(pick(j.RecordCount()));
      j.Delete();
      continue;
    } else {
      j.Append();
      fill();
      j.Cancel();
      continue;
    }
    if (DBAct(&j, "post", dbSilent)) ++posted;
    else {
      ++refused;
      j.Cancel();
    }
    ASSERT_FALSE(dbm->VlmDatabase1->InTransaction());
  }
  EXPECT_GT(posted, 50);
  EXPECT_GT(refused, 20);
  const TState stored = Stored();
  EXPECT_EQ(stored, Folded());
  dbm->BuchAll();
  EXPECT_EQ(Stored(), stored);
}

// The rules come back to an account they found earlier in the posting by
// where it stood; a row replaced meanwhile is searched for anew.
TEST_F(PostingFaults, AnAccountRowReplacedDuringThePostingIsFoundAgain) {
  bool replaced = false;
  // The client row is locked after the accounts were checked and before the
  // balances are written: the bank's row goes, an intruder may take its
  // place in the file, and the bank comes back elsewhere.
  dbm->aMan->AfterEdit = [&](plat::db::TDataSet&) {
    if (replaced) return;
    replaced = true;
    dbm->exec("delete from Konto where KtoNr='1000'");
    dbm->exec("insert into Konto (Id, KtoNr, Kat, Art) values ('1001', '1001', '1', '1')");
    dbm->exec("insert into Konto (Id, KtoNr, Kat, Art, Betra, Betre, Betrvj) "
              "values ('1000', '1000', '1', '1', 5000, 5000, 5000)");
  };
  Post(kMar1, kKtoExpense, kKtoBank, 10, "ersetzt");
  EXPECT_TRUE(replaced);
  EXPECT_DOUBLE_EQ(Betre(kKtoBank), 4990);
  EXPECT_DOUBLE_EQ(Betre("1001"), 0);
  EXPECT_EQ(Anz("1001"), 0);
  EXPECT_EQ(Stored(), Folded());
}

// The numbers of the postings come from index "JouRef"; a journal without
// it is numbered by the query.
TEST_F(PostingFaults, WithoutTheRefIndexThePostingsAreNumberedAlike) {
  Post(kMar1, kKtoExpense, kKtoBank, 10, "eins");
  dbm->VlmDatabase1->CloseDataSets();
  dbm->exec("DROP INDEX Journal.JouRef");
  ASSERT_TRUE(dbm->DBOpen(false));
  Post(kMar1, kKtoExpense, kKtoBank, 20, "zwei");
  dbm->exec("insert into Journal (Ref, Datum, Betrag) values (7, '2024-01-05', 1)");
  Post(kMar1, kKtoExpense, kKtoBank, 30, "drei");
  GoToRef(2);
  EXPECT_EQ(dbm->aJournal->FieldByName("Text").AsString(), "zwei");
  GoToRef(8);
  EXPECT_EQ(dbm->aJournal->FieldByName("Text").AsString(), "drei");
}

// Changes of the accounts another program makes between two postings, by
// the action "accounts<n>" of the child. Beside the bank "1000" stand a
// postable row numbered "1009" and a heading numbered "1000", both with Ids
// before the bank's, so a search for "1000" finds either once it is a
// postable "1000".
struct TAccountChange {
  const char* Name;
  const char* Sql;
  const char* Id;  // the row the next posting to "1000" takes, or the refusal
};
const TAccountChange kAccountChanges[] = {
    {"another row takes the number", "update Konto set KtoNr='1000' where Id='0100'", "0100"},
    {"a heading of the number becomes postable", "update Konto set Art='1' where Id='0101'", "0101"},
    {"a postable row of the number is added",
     "insert into Konto (Id, KtoNr, Kat, Art) values ('0099', '1000', '1', '1')", "0099"},
    {"the account goes", "delete from Konto where Id='1000'", "Konto Haben falsch"},
};

class AccountsChangedElsewhere : public PostingFaults, public ::testing::WithParamInterface<size_t> {};

// The postings come back to the accounts they found before, as long as the
// accounts took nothing but their balance updates; what another program
// changed there is seen by the next posting.
TEST_P(AccountsChangedElsewhere, TheNextPostingSearchesAgain) {
  const TAccountChange& c = kAccountChanges[GetParam()];
  dbm->exec("insert into Konto (Id, KtoNr, Kat, Art) values ('0100', '1009', '1', '1')");
  dbm->exec("insert into Konto (Id, KtoNr, Kat, Art) values ('0101', '1000', '1', '0')");
  Post(kMar1, kKtoExpense, kKtoBank, 10, "eins");
  Post(kMar1, kKtoExpense, kKtoBank, 10, "zwei");
  ASSERT_EQ(quvtest::RunChild(File("buch.quv"), "accounts" + std::to_string(GetParam())), 0);
  const std::string refused = TryPost(kMar1, kKtoExpense, kKtoBank, 5, "drei");
  auto betre = [&](const char* Id) {
    dbm->aKonto->Refresh();
    return dbm->aKonto->Lookup("Id", {Variant(Id)}, "Betre").AsCurrency();
  };
  EXPECT_DOUBLE_EQ(betre(kKtoExpense), refused.empty() ? 25 : 20);
  if (std::string(c.Id).find(' ') != std::string::npos) {
    EXPECT_EQ(refused, c.Id);
    return;
  }
  ASSERT_EQ(refused, "");
  EXPECT_DOUBLE_EQ(betre(c.Id), -5);
  EXPECT_DOUBLE_EQ(betre(kKtoBank), 4980);
}

INSTANTIATE_TEST_SUITE_P(Changes, AccountsChangedElsewhere,
                         ::testing::Range(size_t{0}, std::size(kAccountChanges)),
                         [](const ::testing::TestParamInfo<size_t>& Info) {
                           std::string name = kAccountChanges[Info.param].Name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The postings come back to the VAT code they found before while the codes
// stand as they were; a rate another program changed is taken by the next.
TEST_F(PostingFaults, AVatRateChangedByAnotherProgramIsTakenByTheNextPosting) {
  Post(kMar1, kKtoExpense, kKtoBank, 119, "eins", "V19");
  Post(kMar1, kKtoExpense, kKtoBank, 119, "zwei", "V19");
  ASSERT_EQ(quvtest::RunChild(File("buch.quv"), "vat"), 0);
  Post(kMar1, kKtoExpense, kKtoBank, 119, "drei", "V19");
  EXPECT_DOUBLE_EQ(dbm->aJournal->FieldByName("MwstBetr").AsCurrency(), 19.83);
  EXPECT_DOUBLE_EQ(Betre(kKtoVat), 57.83);
}

// The other program of the tests above, run in a process of its own.
TEST(BooksChild, DISABLED_Act) {
  const char* file = std::getenv(quvtest::kChildFile);
  const char* action = std::getenv(quvtest::kChildAction);
  ASSERT_TRUE(file && action);
  quvtest::TChildEnvironment env;
  if (std::string(action) == "hold") {
    // Holds the file open, as another program would, until told to let go.
    vlm::TVLMDatabase db;
    db.SetDatabaseName("Held");
    db.SetMultiUser(true);
    db.SetDatabaseFileName(file);
    db.Open();
    std::ofstream(std::string(file) + ".ready") << "1";
    for (int i = 0; i < 600 && !std::ifstream(std::string(file) + ".release"); ++i) usleep(50000);
    db.Close();
    std::ofstream(std::string(file) + ".gone") << "1";
    return;
  }
  Tdbm m(env.hooks);
  m.VlmDatabase1->SetDatabaseFileName(file);
  ASSERT_TRUE(m.DBOpen(false));
  if (std::string(action) == "post") {
    PostEntry(m, kMar1, kKtoExpense, kKtoBank, 20, "dort");
  } else if (std::string(action) == "vat") {
    m.exec("update Mwst set Satz=20 where Code='V19'");
  } else if (std::string(action).rfind("accounts", 0) == 0) {
    m.exec(kAccountChanges[std::stoul(std::string(action).substr(8))].Sql);
  } else {
    ASSERT_TRUE(m.aJournal->Locate("Ref", Variant(1), 0));
    m.aJournal->Edit();
    m.aJournal->FieldByName("Betrag").SetAsCurrency(150);
    m.aJournal->Post();
  }
}

}  // namespace
