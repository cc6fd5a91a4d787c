// The posting rules on the sample books S0: checks and their order,
// completion of a posting, the VAT split, balances after insert, edit,
// delete and cancel, the voucher counter, final rows and the recomputation.
#include <gtest/gtest.h>

#include "app/data/services/Numbers.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/storage/engines/VLMDiskTable.h"
#include "engine/storage/locks/VLMTableLocks.h"
#include "tests/app/data/books/BooksTestUtil.h"
#include "tests/app/data/books/SampleBooksFixture.h"

using namespace quv;
using quvtest::Day;
using quvtest::SampleBooksTest;

namespace {

const double kMar1 = Day(2024, 3, 1);

class PostingRules : public SampleBooksTest {
protected:
  // The whole ledger: Betre of every account of S0.
  std::vector<double> Ledger() {
    std::vector<double> l;
    for (const char* k : {kKtoBank, kKtoCapital, kKtoVat, kKtoExpense, kKtoRevenue, "*"}) l.push_back(Betre(k));
    return l;
  }
  // P1 and P2 of the sample.
  void PostP1P2() {
    Post(kMar1, kKtoExpense, kKtoBank, 119.00, "Material", "V19", "*");
    Post(kMar1, kKtoBank, kKtoRevenue, 238.00, "Verkauf", "U19");
  }
};

// A posting reads by index and runs no statement: none is parsed, planned
// or opened for it.
TEST_F(PostingRules, APostingOpensNoQuery) {
  int opened = 0;
  for (vlm::TVLMQuery* q : {dbm->qExec.get(), dbm->aExec.get(), dbm->qQuery.get(), dbm->qTab.get()})
    q->BeforeOpen = [&](plat::db::TDataSet&) { ++opened; };
  PostP1P2();
  EXPECT_EQ(opened, 0);
  GoToRef(2);
  EXPECT_EQ(dbm->aJournal->FieldByName("Text").AsString(), "Verkauf");
}

// A recomputation whose VAT parts all stand reads the journal's rows where
// they are stored and runs no statement; the balances it writes are those
// the postings left.
TEST_F(PostingRules, ARecomputationThatRewritesNothingOpensNoQuery) {
  PostP1P2();
  Post(kMar1, kKtoCapital, kKtoBank, 12.34, "Zins");
  const std::vector<double> ledger = Ledger();
  const int32_t anz = Anz(kKtoBank);
  dbm->exec("update Konto set Betre=0, Anz=0");
  int opened = 0;
  for (vlm::TVLMQuery* q : {dbm->qExec.get(), dbm->aExec.get(), dbm->qQuery.get(), dbm->qTab.get()})
    q->BeforeOpen = [&](plat::db::TDataSet&) { ++opened; };
  dbm->BuchAll();
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(Ledger(), ledger);
  EXPECT_EQ(Anz(kKtoBank), anz);
}

namespace {

// Whether a dataset of that name is open on the books.
bool OpenDataSet(quv::Tdbm& Dm, const std::string& Name) {
  for (int32_t i = 0; i < Dm.VlmDatabase1->DataSetCount(); ++i)
    if (Dm.VlmDatabase1->GetDataSet(i)->Name() == Name) return true;
  return false;
}

}  // namespace

// A posting finds its accounts through index "KtoNr" (a table kept open on
// it) and takes the row found there through the account table; a number
// that does not name exactly one postable row is searched as before.
TEST_F(PostingRules, AccountsAreFoundByTheirNumberIndex) {
  const double s0Bank = Betre(kKtoBank);
  Post(kMar1, kKtoExpense, kKtoBank, 10.00, "Miete");
  EXPECT_TRUE(OpenDataSet(*dbm, "aKtoNrs"));
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 10.00);
  EXPECT_DOUBLE_EQ(Betre(kKtoBank), s0Bank - 10.00);
  struct TCase {
    const char* Name;
    std::vector<const char*> Rows;  // Id, KtoNr, Art of rows added
    const char* Kto;                // posted to, from the bank
    const char* Id;                 // the row whose balance takes it, or the refusal
  };
  const TCase cases[] = {
      {"a heading of that number", {"A0", "0290.3200", "0", "Z1", "0290.3200", "1"}, "0290.3200", "Z1"},
      {"two postable rows: the first by Id", {"B2", "0290.3300", "1", "B1", "0290.3300", "1"}, "0290.3300", "B1"},
      {"another case is another number", {"C1", "X 0290.3400", "1"}, "x 0290.3400", "Konto Soll falsch"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (size_t r = 0; r + 2 < c.Rows.size(); r += 3)
      dbm->exec(std::string("insert into Konto (Id, KtoNr, Kat, Art) values ('") + c.Rows[r] + "','" +
                c.Rows[r + 1] + "','3','" + c.Rows[r + 2] + "')");
    const std::string refused = TryPost(kMar1, c.Kto, kKtoBank, 1.00, "x");
    if (std::string(c.Id).find(' ') != std::string::npos) {
      EXPECT_EQ(refused, c.Id);
      continue;
    }
    ASSERT_EQ(refused, "");
    dbm->aKonto->Refresh();
    EXPECT_DOUBLE_EQ(dbm->aKonto->Lookup("Id", {plat::os::Variant(c.Id)}, "Betre").AsCurrency(), 1.00);
  }
}

// What one posting found of the VAT codes serves it alone: a rate changed
// after it is taken by the next.
TEST_F(PostingRules, AVatRateChangedBetweenPostingsIsTakenByTheNext) {
  Post(kMar1, kKtoExpense, kKtoBank, 119.00, "alt", "V19");
  EXPECT_DOUBLE_EQ(dbm->aJournal->FieldByName("MwstBetr").AsCurrency(), 19.00);
  dbm->exec("update Mwst set Satz=20 where Code='V19'");
  Post(kMar1, kKtoExpense, kKtoBank, 119.00, "neu", "V19");
  EXPECT_DOUBLE_EQ(dbm->aJournal->FieldByName("MwstBetr").AsCurrency(), 19.83);
  EXPECT_DOUBLE_EQ(Betre(kKtoVat), 38.83);
}

TEST_F(PostingRules, RefusalsComeInOrderAndKeepBalancesAndInsertState) {
  struct TCase {
    double Datum;
    const char* S;
    const char* H;
    double Betrag;
    const char* Text;
    const char* MwSt;
    const char* Message;
  };
  const TCase cases[] = {
      {Day(2025, 1, 1), kKtoExpense, kKtoBank, 0, "", "", "Datum falsch"},
      {Day(2023, 12, 31), kKtoExpense, kKtoBank, 10, "x", "", "Datum falsch"},
      {kMar1, kKtoExpense, kKtoBank, 0.004, "", "", "Betrag ist Null"},
      {kMar1, kKtoExpense, kKtoBank, 10, "", "", "Text fehlt"},
      {kMar1, "9999", "8888", 10, "x", "", "Konto Soll falsch"},
      {kMar1, kKtoExpense, "8888", 10, "x", "", "Konto Haben falsch"},
      {kMar1, kKtoBank, kKtoBank, 10, "x", "", "Konto Soll + Haben sind gleich"},
      {kMar1, kKtoExpense, kKtoBank, 10, "x", "ZZ", "Mwst Code falsch"},
  };
  const std::vector<double> before = Ledger();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    vlm::TVLMTable& j = *dbm->aJournal;
    j.Append();
    j.FieldByName("Datum").SetAsDateTime(c.Datum);
    j.FieldByName("SKto").SetAsString(c.S);
    j.FieldByName("HKto").SetAsString(c.H);
    j.FieldByName("Betrag").SetAsCurrency(c.Betrag);
    j.FieldByName("Text").SetAsString(c.Text);
    j.FieldByName("MwSt").SetAsString(c.MwSt);
    // The window posts in error-box mode: the message is shown, the row
    // stays in insert state.
    EXPECT_FALSE(DBAct(&j, "post", dbErrorBox));
    EXPECT_EQ(ui.Last().Text(), c.Message);
    EXPECT_EQ(j.State(), plat::db::dsInsert);
    EXPECT_FALSE(dbm->VlmDatabase1->InTransaction());
    j.Cancel();
    EXPECT_EQ(Ledger(), before);
  }
  EXPECT_EQ(dbm->getCount("Journal", ""), 0);
  EXPECT_EQ(Counter(), 1);
}

TEST_F(PostingRules, AVatCodeWhoseAccountIsNotPostableIsRefused) {
  // Left behind by an account renumbered after the code was made: the
  // code's own rules would refuse it.
  dbm->exec("insert into Mwst (Code, Text, Kat, Typ, Satz, Kto) values (\"X19\", \"x\", \"V\", \"B\", 19, \"7777\");");
  dbm->aMwst->Refresh();
  EXPECT_EQ(TryPost(kMar1, kKtoExpense, kKtoBank, 119, "x", "X19"), "Mwst Code falsch");
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 0);
}

TEST_F(PostingRules, AmountsAreRoundedToCentsAndAnEmptyDebitIsTheCollectiveAccount) {
  Post(kMar1, "", kKtoBank, 0.006, "Rundung");
  vlm::TVLMTable& j = *dbm->aJournal;
  EXPECT_DOUBLE_EQ(j.FieldByName("Betrag").AsCurrency(), 0.01);
  EXPECT_EQ(j.FieldByName("SKto").AsString(), "*");
  Post(kMar1, kKtoExpense, kKtoBank, 12.344, "Rundung");
  EXPECT_DOUBLE_EQ(j.FieldByName("Betrag").AsCurrency(), 12.34);
  EXPECT_DOUBLE_EQ(Betre("*"), 0.01);
  EXPECT_DOUBLE_EQ(Betre(kKtoBank), 5000 - 12.35);
}

TEST_F(PostingRules, PostingsAreCompletedAndMoveDebitAndCreditAlike) {
  Post(kMar1, kKtoExpense, kKtoBank, 119.00, "Material", "V19", "*");
  vlm::TVLMTable& j = *dbm->aJournal;
  EXPECT_DOUBLE_EQ(j.FieldByName("MwstBetr").AsCurrency(), 19.00);
  EXPECT_EQ(j.FieldByName("MwstSKto").AsString(), kKtoVat);
  EXPECT_EQ(j.FieldByName("MwstHKto").AsString(), kKtoExpense);
  EXPECT_EQ(j.FieldByName("Beleg").AsString(), "1");
  EXPECT_EQ(j.FieldByName("Ref").AsInteger(), 1);
  EXPECT_EQ(j.FieldByName("Status").AsString(), "0");
  EXPECT_DOUBLE_EQ(j.FieldByName("DatErf").AsDateTime(), clock.Time);
  EXPECT_DOUBLE_EQ(j.FieldByName("DatMut").AsDateTime(), clock.Time);
  EXPECT_EQ(Ledger(), (std::vector<double>{4881, -5000, 19, 100, 0, 0}));
  EXPECT_EQ(Anz(kKtoExpense), 2);
  EXPECT_EQ(Counter(), 2);
  EXPECT_EQ(main.Calls.back(), "chkSammel");
  EXPECT_TRUE(dbm->jouAct.empty());

  Post(kMar1, kKtoBank, kKtoRevenue, 238.00, "Verkauf", "U19");
  EXPECT_DOUBLE_EQ(j.FieldByName("MwstBetr").AsCurrency(), 38.00);
  EXPECT_EQ(j.FieldByName("MwstSKto").AsString(), kKtoRevenue);
  EXPECT_EQ(j.FieldByName("MwstHKto").AsString(), kKtoVat);
  EXPECT_EQ(j.FieldByName("Ref").AsInteger(), 2);
  EXPECT_EQ(Ledger(), (std::vector<double>{5119, -5000, -19, 100, -200, 0}));
  EXPECT_DOUBLE_EQ(dbm->getSum("Bil").AsDouble(), 100.00);
  EXPECT_DOUBLE_EQ(dbm->getSum("aBil").AsDouble(), 0);
  EXPECT_DOUBLE_EQ(dbm->getSum("x").AsDouble(), 0);
}

TEST_F(PostingRules, VatSplitsOfNetFlatRateAndRounding) {
  Post(kMar1, kKtoExpense, kKtoBank, 100.00, "netto", "V9N");
  EXPECT_EQ(dbm->aJournal->FieldByName("MwstHKto").AsString(), kKtoBank);
  EXPECT_EQ(Ledger(), (std::vector<double>{4881, -5000, 19, 100, 0, 0}));
  Post(kMar1, kKtoBank, kKtoRevenue, 1000.00, "pauschal", "S61");
  EXPECT_DOUBLE_EQ(dbm->aJournal->FieldByName("MwstBetr").AsCurrency(), 61.00);
  EXPECT_DOUBLE_EQ(Betre(kKtoBank), 5881);
  EXPECT_DOUBLE_EQ(Betre(kKtoRevenue), -939);
  EXPECT_DOUBLE_EQ(Betre(kKtoVat), 19 - 61);

  dbm->aMan->Edit();
  dbm->aMan->FieldByName("Rund").SetAsInteger(5);
  dbm->aMan->Post();
  Post(kMar1, kKtoExpense, kKtoBank, 100.00, "Rund 5", "V19");
  EXPECT_DOUBLE_EQ(dbm->aJournal->FieldByName("MwstBetr").AsCurrency(), 15.95);
}

TEST_F(PostingRules, TheAccountsVatCodeIsTakenOnInsertOnly) {
  // The sample's account numbers lie outside the chart's number scheme: the
  // code is set on the postable accounts' table, past the chart's rules.
  dbm->aKto1->Locate("KtoNr", plat::os::Variant(kKtoExpense), 0);
  dbm->aKto1->Edit();
  dbm->aKto1->FieldByName("MwSt").SetAsString("V19");
  dbm->aKto1->Post();
  Post(kMar1, kKtoExpense, kKtoBank, 119.00, "Material");
  vlm::TVLMTable& j = *dbm->aJournal;
  EXPECT_EQ(j.FieldByName("MwSt").AsString(), "V19");
  j.Edit();
  j.FieldByName("MwSt").Clear();
  j.Post();
  EXPECT_TRUE(j.FieldByName("MwSt").IsNull());
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 119);
  EXPECT_DOUBLE_EQ(Betre(kKtoVat), 0);
}

// The credit account's code comes first, the debit account's next, whether
// the row names an account by its number or by its synonym.
TEST_F(PostingRules, TheCreditAccountsVatCodeComesBeforeTheDebitAccounts) {
  // Past the chart's rules, as the sample's numbers lie outside its scheme.
  auto setAccount = [&](const char* Kto, const char* Code, const char* Synonym) {
    ASSERT_TRUE(dbm->aKto1->Locate("KtoNr", plat::os::Variant(Kto), 0));
    dbm->aKto1->Edit();
    dbm->aKto1->FieldByName("MwSt").SetAsString(Code);
    dbm->aKto1->FieldByName("Synonym").SetAsString(Synonym);
    dbm->aKto1->Post();
  };
  struct TCase {
    const char *DebitCode, *CreditCode, *Debit, *Expected;
  } cases[] = {{"V19", "", kKtoExpense, "V19"},
               {"V19", "U19", kKtoExpense, "U19"},
               {"", "U19", kKtoExpense, "U19"},
               {"V19", "", "EX", "V19"},
               {"V19", "U19", "EX", "U19"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.DebitCode) + "/" + c.CreditCode + " debit " + c.Debit);
    setAccount(kKtoExpense, c.DebitCode, "EX");
    setAccount(kKtoBank, c.CreditCode, "");
    Post(kMar1, c.Debit, kKtoBank, 119.00, "Material");
    EXPECT_EQ(dbm->aJournal->FieldByName("SKto").AsString(), kKtoExpense);
    EXPECT_EQ(dbm->aJournal->FieldByName("MwSt").AsString(), c.Expected);
  }
}

TEST_F(PostingRules, AnEditTakesTheOldRowBackAndAppliesTheNewOne) {
  PostP1P2();
  GoToRef(1);
  vlm::TVLMTable& j = *dbm->aJournal;
  j.Edit();
  EXPECT_EQ(dbm->jouAct, "mut");
  EXPECT_DOUBLE_EQ(dbm->aJouAlt->FieldByName("Betrag").AsCurrency(), 119);
  j.FieldByName("Betrag").SetAsCurrency(238);
  j.Post();
  EXPECT_EQ(Ledger(), (std::vector<double>{5000, -5000, 0, 200, -200, 0}));
  EXPECT_EQ(Anz(kKtoExpense), 2);
  EXPECT_EQ(Anz(kKtoBank), 2);
  EXPECT_EQ(Counter(), 3);

  // From there a recomputation changes nothing.
  dbm->BuchAll();
  EXPECT_EQ(Ledger(), (std::vector<double>{5000, -5000, 0, 200, -200, 0}));
  EXPECT_EQ(Anz(kKtoExpense), 2);
  EXPECT_EQ(Anz(kKtoVat), 2);
}

TEST_F(PostingRules, RecomputingRewritesVatPartsToTheCurrentRate) {
  PostP1P2();
  GoToRef(1);
  dbm->aJournal->Edit();
  dbm->aJournal->FieldByName("Betrag").SetAsCurrency(238);
  dbm->aJournal->Post();
  dbm->aMwst->Locate("Code", plat::os::Variant("V19"), 0);
  dbm->aMwst->Edit();
  dbm->aMwst->FieldByName("Satz").SetAsFloat(20);
  dbm->aMwst->Post();
  dbm->BuchAll();
  GoToRef(1);
  EXPECT_DOUBLE_EQ(dbm->aJournal->FieldByName("MwstBetr").AsCurrency(), 39.67);
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 198.33);
  EXPECT_DOUBLE_EQ(Betre(kKtoVat), 1.67);
  EXPECT_DOUBLE_EQ(Betre(kKtoBank), 5000);
}

TEST_F(PostingRules, DeleteAndCancel) {
  PostP1P2();
  GoToRef(1);
  dbm->aJournal->Edit();
  dbm->aJournal->FieldByName("Betrag").SetAsCurrency(238);
  dbm->aJournal->Post();
  const std::vector<double> before = Ledger();
  // A cancelled edit and a cancelled insert change nothing.
  dbm->aJournal->Edit();
  dbm->aJournal->FieldByName("Betrag").SetAsCurrency(1);
  dbm->aJournal->Cancel();
  dbm->aJournal->Append();
  dbm->aJournal->Cancel();
  EXPECT_EQ(Ledger(), before);
  EXPECT_TRUE(dbm->jouAct.empty());

  GoToRef(2);
  dbm->aJournal->Delete();
  EXPECT_EQ(Ledger(), (std::vector<double>{4762, -5000, 38, 200, 0, 0}));
  EXPECT_EQ(Anz(kKtoRevenue), 0);
  EXPECT_EQ(dbm->getCount("Journal", ""), 1);
}

TEST_F(PostingRules, TheVoucherCounterMovesOnlyPastTheVoucherItHolds) {
  dbm->aMan->Edit();
  dbm->aMan->FieldByName("Beleg").SetAsInteger(17);
  dbm->aMan->Post();
  vlm::TVLMTable& j = *dbm->aJournal;
  struct TCase {
    const char* Typed;
    const char* Posted;
    int32_t CounterAfter;
  };
  const TCase cases[] = {{"*", "17", 18}, {"18", "18", 19}, {"16", "16", 19}, {"#", "19", 20}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    Post(kMar1, kKtoExpense, kKtoBank, 10, "Beleg", "", c.Typed);
    EXPECT_EQ(j.FieldByName("Beleg").AsString(), c.Posted);
    EXPECT_EQ(Counter(), c.CounterAfter);
  }
  dbm->aMan->Edit();
  dbm->aMan->FieldByName("Beleg").SetAsInteger(17);
  dbm->aMan->Post();
  Post(kMar1, kKtoExpense, kKtoBank, 10, "Beleg", "", "17a");
  EXPECT_EQ(Counter(), 17);
  // A client without counter: "*" is cleared, "#" stays.
  dbm->aMan->Edit();
  dbm->aMan->FieldByName("Beleg").SetAsInteger(0);
  dbm->aMan->Post();
  Post(kMar1, kKtoExpense, kKtoBank, 10, "Beleg", "", "*");
  EXPECT_TRUE(j.FieldByName("Beleg").IsNull());
  Post(kMar1, kKtoExpense, kKtoBank, 10, "Beleg", "", "#");
  EXPECT_EQ(j.FieldByName("Beleg").AsString(), "#");
}

// The client row is locked for the voucher without reading it first: the
// lock's own read refuses a row changed since the voucher was proposed, and
// only then is it read again, so the post takes the counter as stored.
TEST_F(PostingRules, TheClientRowIsReadAgainOnlyWhenItMoved) {
  vlm::TVLMTable& j = *dbm->aJournal;
  int refreshes = 0;
  dbm->aMan->AfterRefresh = [&](plat::db::TDataSet&) { ++refreshes; };
  struct TCase {
    const char* Name;
    const char* ChangedTo;  // the counter as another writer leaves it meanwhile
    int Refreshes;          // the proposal's, and one for a row that moved
    const char* Posted;
  };
  const TCase cases[] = {{"unchanged", nullptr, 1, "1"}, {"changed", "40", 2, "40"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    refreshes = 0;
    j.Append();
    j.FieldByName("Datum").SetAsDateTime(kMar1);
    j.FieldByName("SKto").SetAsString(kKtoExpense);
    j.FieldByName("HKto").SetAsString(kKtoBank);
    j.FieldByName("Betrag").SetAsCurrency(10);
    j.FieldByName("Text").SetAsString("Beleg");
    j.FieldByName("Beleg").SetAsString("*");
    if (c.ChangedTo) dbm->exec(std::string("update Mandant set Beleg=") + c.ChangedTo);
    j.Post();
    EXPECT_EQ(refreshes, c.Refreshes);
    EXPECT_EQ(j.FieldByName("Beleg").AsString(), c.Posted);
  }
  dbm->aMan->AfterRefresh = nullptr;
  EXPECT_EQ(Counter(), 41);
}

TEST_F(PostingRules, ANewPostingStartsFromTheCurrentOne) {
  vlm::TVLMTable& j = *dbm->aJournal;
  // On an empty journal: today, no accounts, the next voucher; the date is
  // taken when the row is posted without one.
  j.Append();
  EXPECT_DOUBLE_EQ(dbm->aDat, Day(2024, 6, 15));
  EXPECT_TRUE(j.FieldByName("Datum").IsNull());
  EXPECT_TRUE(j.FieldByName("SKto").IsNull());
  EXPECT_EQ(j.FieldByName("Beleg").AsString(), "1");
  EXPECT_EQ(dbm->jouAct, "ins");
  j.FieldByName("SKto").SetAsString(kKtoExpense);
  j.FieldByName("HKto").SetAsString(kKtoBank);
  j.FieldByName("Betrag").SetAsCurrency(5);
  j.FieldByName("Text").SetAsString("heute");
  j.Post();
  EXPECT_DOUBLE_EQ(j.FieldByName("Datum").AsDateTime(), Day(2024, 6, 15));
  Post(kMar1, kKtoExpense, kKtoBank, 10, "Miete");
  j.Append();
  EXPECT_DOUBLE_EQ(j.FieldByName("Datum").AsDateTime(), kMar1);
  EXPECT_EQ(j.FieldByName("SKto").AsString(), kKtoExpense);
  EXPECT_EQ(j.FieldByName("HKto").AsString(), kKtoBank);
  EXPECT_EQ(j.FieldByName("Text").AsString(), "Miete");
  EXPECT_EQ(j.FieldByName("Beleg").AsString(), "3");
  j.Cancel();
}

TEST_F(PostingRules, FinalRowsAreKeptUnlessOverridden) {
  Post(kMar1, kKtoExpense, kKtoBank, 10, "final");
  dbm->exec("update Journal set Status='1'");
  dbm->aJournal->Refresh();
  vlm::TVLMTable& j = *dbm->aJournal;
  EXPECT_FALSE(DBAct(&j, "edit", dbErrorBox));
  EXPECT_EQ(ui.Last().Text(), "Definitiv verbucht!");
  ui.Ok();
  EXPECT_FALSE(DBAct(&j, "del", dbErrorBox));
  EXPECT_EQ(ui.Last().Text(), "Definitiv verbucht!");
  EXPECT_EQ(dbm->getCount("Journal", "Status='1'"), 1);
  EXPECT_EQ(dbm->qQuery->Text(), "select count(*) as Ct from \"Journal\" where Status='1'");
  dbm->DefOverride = true;
  j.Edit();
  j.FieldByName("Betrag").SetAsCurrency(20);
  j.Post();
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 20);
}

TEST_F(PostingRules, ThePeriodsEndsAreInsideAndAnOpenEndIsOpen) {
  Post(Day(2024, 1, 1), kKtoExpense, kKtoBank, 1, "Anfang");
  Post(Day(2024, 12, 31), kKtoExpense, kKtoBank, 1, "Ende");
  // An open period is the closing date 0 (Null would become the year).
  dbm->aMan->Edit();
  dbm->aMan->FieldByName("Date").SetAsDateTime(0);
  dbm->aMan->Post();
  Post(Day(2031, 5, 5), kKtoExpense, kKtoBank, 1, "offen");
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 3);
}

TEST_F(PostingRules, ASynonymIsStoredAsTheAccountNumber) {
  dbm->aKonto->Locate("KtoNr", plat::os::Variant(kKtoBank), 0);
  dbm->aKonto->Edit();
  dbm->aKonto->FieldByName("Synonym").SetAsString("BK");
  dbm->aKonto->Post();
  Post(kMar1, kKtoExpense, "BK", 10, "Synonym");
  EXPECT_EQ(dbm->aJournal->FieldByName("HKto").AsString(), kKtoBank);
  EXPECT_DOUBLE_EQ(Betre(kKtoBank), 4990);
}

// The simple-posting page as the main window shows it.
class TFakePage : public ISimplePostingPage {
public:
  TFakePage() : Buch(quvtest::MakeClient({{"BetrEin", plat::db::ftCurrency}, {"BetrAus", plat::db::ftCurrency}})) {
    Buch->Append();
  }
  bool Showing() override { return Shown; }
  std::string GKto() override { return Counter; }
  std::string BetrEin() override { return Ein; }
  std::string BetrAus() override { return Aus; }
  plat::db::TDataSet* aBuch() override { return Buch.get(); }
  std::string BKonto() override { return kKtoBank; }
  std::string NaviFilter() override { return "SKto='1000'"; }
  bool Shown = true;
  std::string Counter = kKtoRevenue, Ein, Aus;
  std::unique_ptr<plat::db::TClientDataSet> Buch;
};

TEST_F(PostingRules, TheSimplePostingPageTurnsIncomeAndExpenseIntoDebitAndCredit) {
  TFakePage page;
  dbm->Hooks().SimplePage = &page;
  struct TCase {
    const char* Counter;
    const char* Ein;
    const char* Aus;
    const char* Message;
    const char* S;
    const char* H;
  };
  const TCase cases[] = {
      {"0000", "50", "", "Konto falsch", "", ""},
      {"", "50", "", "Konto falsch", "", ""},
      {kKtoRevenue, "50", "20", "Betrag: Einnahme od. Ausgabe?", "", ""},
      {kKtoRevenue, "50", "", "", kKtoBank, kKtoRevenue},
      {kKtoExpense, "", "20", "", kKtoExpense, kKtoBank},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Counter) + c.Ein + c.Aus);
    page.Counter = c.Counter;
    page.Ein = c.Ein;
    page.Aus = c.Aus;
    page.Buch->FieldByName("BetrEin").SetAsCurrency(TextToFloat(c.Ein));
    page.Buch->FieldByName("BetrAus").SetAsCurrency(TextToFloat(c.Aus));
    EXPECT_EQ(TryPost(kMar1, "", "", 0, "einfach"), c.Message);
    if (*c.Message) continue;
    EXPECT_EQ(dbm->aJournal->FieldByName("SKto").AsString(), c.S);
    EXPECT_EQ(dbm->aJournal->FieldByName("HKto").AsString(), c.H);
  }
  EXPECT_DOUBLE_EQ(Betre(kKtoBank), 5030);
  EXPECT_DOUBLE_EQ(Betre(kKtoRevenue), -50);
  EXPECT_DOUBLE_EQ(Betre(kKtoExpense), 20);
  SetBuchFilter(*dbm->aJournal, page);
  EXPECT_NE(dbm->aJournal->Filter().find("SKto='1000'"), std::string::npos);
  // Imported postings keep their own accounts.
  dbm->aJournal->SetFiltered(false);
  dbm->btJouImport = true;
  Post(kMar1, kKtoExpense, kKtoCapital, 5, "Import");
  EXPECT_EQ(dbm->aJournal->FieldByName("HKto").AsString(), kKtoCapital);
  dbm->Hooks().SimplePage = nullptr;
}

// A search for an account reads the accounts under one shared lock of their
// table, whichever way it finds it (the number index and the row, the
// synonym, none found): one probe of the other sessions' lock bytes; so
// are both sides of a journal row. After a posting the two account views
// read again under one lock as well: the credit view's refresh probes
// nothing.
TEST_F(PostingRules, AccountSearchesAndViewsTakeTheAccountsLockOnce) {
  Post(kMar1, kKtoExpense, kKtoBank, 10.00, "Miete");
  auto* cursor = dynamic_cast<vlm::TVLMLocalCursor*>(dbm->aKto1->Handle());
  ASSERT_NE(cursor, nullptr);
  auto* disk = dynamic_cast<vlm::TVLMDiskTableData*>(cursor->TableData());
  ASSERT_TRUE(disk && disk->TableLocksFile());
  const vlm::TVLMTableLocksFile& locks = *disk->TableLocksFile();
  dbm->exec(std::string("update Konto set Synonym='Kasse' where KtoNr='") + kKtoCapital + "'");
  struct TCase {
    const char* Kto;
    bool Synonym, Found;
  };
  const TCase cases[] = {
      {kKtoRevenue, false, true}, {"*", false, true}, {"Kasse", true, true}, {"9999", true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kto);
    ASSERT_TRUE(dbm->aKto1->Locate("KtoNr", plat::os::Variant(kKtoBank), 0));
    const int64_t before = locks.ByteProbes();
    EXPECT_EQ(dbm->getKto(c.Kto, c.Synonym), c.Found);
    EXPECT_EQ(locks.ByteProbes() - before, 1);
  }
  // Both sides of a journal row are checked under one lock too.
  dbm->aJournal->Append();
  dbm->aJournal->FieldByName("SKto").SetAsString(kKtoRevenue);
  dbm->aJournal->FieldByName("HKto").SetAsString(kKtoCapital);
  ASSERT_TRUE(dbm->aKto1->Locate("KtoNr", plat::os::Variant(kKtoBank), 0));
  int64_t before = locks.ByteProbes();
  EXPECT_TRUE(dbm->chkJouKto("sh"));
  EXPECT_EQ(locks.ByteProbes() - before, 1);
  dbm->aJournal->Cancel();
  struct TProbing : quvtest::TRecordingMain {
    void SetSaldo(bool Debit, const std::string& Caption) override {
      TRecordingMain::SetSaldo(Debit, Caption);
      (Debit ? AtDebit : AtCredit) = Locks->ByteProbes();
    }
    const vlm::TVLMTableLocksFile* Locks = nullptr;
    int64_t AtDebit = -1, AtCredit = -1;
  } probing;
  probing.Locks = &locks;
  dbm->Hooks().Main = &probing;
  Post(kMar1, kKtoRevenue, kKtoBank, 1.00, "Nochmals");
  dbm->Hooks().Main = &main;
  ASSERT_GE(probing.AtDebit, 0);
  EXPECT_EQ(probing.AtCredit, probing.AtDebit);
  EXPECT_EQ(probing.SSaldo, "S 1,00");
}

TEST_F(PostingRules, TheAccountViewsShowTheirBalance) {
  Post(kMar1, kKtoExpense, kKtoBank, 1234.5, "Anzeige");
  EXPECT_EQ(main.SSaldo, "S 1.234,50");
  EXPECT_EQ(main.HSaldo, "S 3.765,50");
  // An account typed again as it stands keeps its balance shown.
  dbm->aJournal->Edit();
  dbm->aJournal->FieldByName("SKto").SetAsString(kKtoExpense);
  dbm->aJournal->FieldByName("HKto").SetAsString(kKtoBank);
  EXPECT_EQ(main.SSaldo, "S 1.234,50");
  EXPECT_EQ(main.HSaldo, "S 3.765,50");
  dbm->aJournal->Cancel();
}

}  // namespace
