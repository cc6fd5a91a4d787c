// The account evaluation dataset: splits, shape, headings, the period
// recomputation and the account statements' data.
#include <optional>
#include <string>
#include <vector>

#include "tests/app/reports/ReportsFixture.h"

using namespace quvtest;
using quv::Tprf;

namespace {

struct SplitCase {
  const char* Kat;
  double Betre;
  std::optional<double> BetrS, BetrH, Betr1S, Betr1H, Betr1SH;
};

}  // namespace

TEST_F(StatementTest, AmountsGoToTheSideOfTheirCategory) {
  const SplitCase cases[] = {
      // liabilities: shown on the credit side with the sign reversed
      {"2", -1500.00, Null(), 1500.00, Null(), 1500.00, 1500.00},
      // a credit balance on an asset stays on the debit side, negative
      {"1", -20.00, -20.00, Null(), -20.00, Null(), -20.00},
      {"4", -80.00, Null(), 80.00, Null(), 80.00, 80.00},
      {"3", 0.00, 0.00, Null(), 0.00, Null(), 0.00},
      {"B", 30.00, Null(), -30.00, Null(), -30.00, -30.00},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string("Kat ") + c.Kat);
    Chart({{"1000", "1000", c.Kat, "1", "Konto", 0, c.Betre}});
    prf->f1 = "Betre";
    prf->CreaKtox("");
    ASSERT_TRUE(RowNr("1000"));
    EXPECT_EQ(Amount("BetrS"), c.BetrS);
    EXPECT_EQ(Amount("BetrH"), c.BetrH);
    EXPECT_EQ(Amount("Betr1S"), c.Betr1S);
    EXPECT_EQ(Amount("Betr1H"), c.Betr1H);
    EXPECT_EQ(Amount("Betr1SH"), c.Betr1SH);
    // no source for column 2: it stays empty
    EXPECT_EQ(Amount("Betr2S"), Null());
    EXPECT_EQ(Amount("Betr2H"), Null());
  }
}

// A chart of headings, accounts, a title line, an inactive account and an
// account of kind "3".
static const std::vector<ChartRow> kShapeChart = {
    {"1", "1", "1", "A", "Aktiven", 0, 999},
    {"10", "10", "1", "B", "Finanzvermögen"},
    {"1000", "1000", "1", "1", "Kasse unbenutzt"},
    {"1010", "1010", "1", "1", "Post", 50, 100},
    {"1090", "1090", "9", "1", "Hilfskonto", 0, 77},
    {"1100", "1100", "1", "3", "Bank (Art 3)", 0, 200},
    {"12", "12", "1", "B", "Forderungen"},
    {"1200", "1200", "1", "1", "Debitoren", 0, 5},
    {"13", "13T", "1", "2", "Titelzeile", 0, 3},
    {"1300", "1300", "1", "0", "Inaktiv", 0, 1000},
};

TEST_F(StatementTest, SeparatorsTitlesAndKindsShapeTheEvaluation) {
  Chart(kShapeChart);
  prf->f1 = "Betre";
  prf->CreaKtox("");
  // a leading heading gets " z" before it, a heading after an account that
  // account's Id + "z"; the inactive account is not there
  EXPECT_EQ(Ids(), (std::vector<std::string>{" z", "1", "10", "1000", "1010", "1090", "1100", "1100z", "12", "1200",
                                             "13"}));
  ASSERT_TRUE(Row("1100"));
  EXPECT_EQ(Text("Art"), "1");
  ASSERT_TRUE(Row("13"));
  EXPECT_TRUE(prf->aKtoX->FieldByName("KtoNr").IsNull());
  EXPECT_EQ(Amount("BetrS"), Null());
  EXPECT_EQ(Amount("Betr1S"), Null());
  EXPECT_EQ(Amount("Betr1SH"), Null());
  ASSERT_TRUE(Row("1100z"));
  EXPECT_EQ(Text("Art"), "");
  EXPECT_EQ(Amount("Betre"), Null());
  // headings hold the postable rows below them, the category-9 row not
  ASSERT_TRUE(Row("10"));
  EXPECT_EQ(Amount("Betre"), 300.00);
  EXPECT_EQ(Amount("Betr1S"), 300.00);
  EXPECT_EQ(Amount("Betra"), 50.00);
  ASSERT_TRUE(Row("1"));
  EXPECT_EQ(Amount("Betre"), 305.00);
  EXPECT_EQ(Amount("Betr1SH"), 305.00);
  // column totals: the postable rows, the category-9 row among them
  EXPECT_EQ(prf->b1s.AsDouble(), 382.00);
  EXPECT_EQ(prf->b1h.AsDouble(), 0.00);
}

TEST_F(StatementTest, TheAccountFilterDropsUnusedZeroAccountsButKeepsHeadings) {
  Chart(kShapeChart);
  prf->f1 = "Betre";
  prf->KtoFilter = "(Art<>'1' or Anz>0 or Betre<>0)";
  prf->CreaKtox("1");
  EXPECT_EQ(Ids(), (std::vector<std::string>{" z", "1", "10", "1010", "1100", "1100z", "12", "1200", "13"}));
}

// Bank 1000 with 5,000.00 opened, capital 2000, revenue R; postings in
// January, March, April and May.
class RecomputeTest : public StatementTest {
protected:
  RecomputeTest() {
    Chart({{"1", "1", "1", "A", "Aktiven"},
           {"1000", "1000", "1", "1", "Bank", 5000, 5000},
           {"1020", "1020", "1", "1", "Kasse"},
           {"1030", "1030", "1", "1", "Post"},
           {"2000", "2000", "2", "1", "Eigenkapital", -5000, -5000},
           {"4", "4", "4", "A", "Ertrag"},
           {"R", "R 0290.4100", "4", "1", "Gebühren"}});
    Post(Day(2024, 1, 10), "1020", "2000", 100.00, "Einlage");
    Post(Day(2024, 1, 20), "2000", "1020", 100.00, "Rückzahlung");
    Post(Day(2024, 3, 15), "1000", "R 0290.4100", 200.00, "Gebühr März");
    Post(Day(2024, 4, 5), "1000", "R 0290.4100", 50.00, "Gebühr April");
    Post(Day(2024, 5, 7), "1030", "1000", 30.00, "Übertrag Mai");
  }
};

TEST_F(RecomputeTest, BeforeAFromDateBalanceAccountsOpenAtTheirBalanceThen) {
  prf->f1 = "Betre";
  prf->CreaKtox("");
  prf->CalcKtoXBuch("Datum<'2024-04-01'");
  ASSERT_TRUE(RowNr("1000"));
  EXPECT_EQ(Amount("Betra"), 5200.00);
  EXPECT_EQ(Amount("BetraS"), 5200.00);
  EXPECT_EQ(Amount("Betre"), 5200.00);
  EXPECT_EQ(Amount("Betr1S"), 5200.00);
  // the March posting only, not the year's three
  EXPECT_EQ(prf->aKtoX->FieldByName("Anz").AsInteger(), 1);
  ASSERT_TRUE(RowNr("R 0290.4100"));
  EXPECT_EQ(Amount("Betra"), 0.00);
  EXPECT_EQ(Amount("Betre"), -200.00);
  EXPECT_EQ(Amount("Betr1H"), 200.00);
  ASSERT_TRUE(Row("1"));
  EXPECT_EQ(Amount("Betr1S"), 5200.00);
  EXPECT_EQ(prf->b1h.AsDouble(), 5200.00);
}

TEST_F(RecomputeTest, APeriodFilterAddsItsPostingsToTheOpeningBalances) {
  prf->f1 = "Betre";
  prf->CreaKtox("");
  prf->Range.Filter = "Datum>='2024-04-01' and Datum<='2024-06-30'";
  prf->CalcKtoXBuch();
  const struct {
    const char* KtoNr;
    double Betre;
    int32_t Anz;
  } cases[] = {{"1000", 5020.00, 2}, {"1020", 0.00, 0}, {"1030", 30.00, 1}, {"R 0290.4100", -50.00, 1},
               {"2000", -5000.00, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(RowNr(c.KtoNr)) << c.KtoNr;
    EXPECT_EQ(Amount("Betre"), c.Betre) << c.KtoNr;
    EXPECT_EQ(prf->aKtoX->FieldByName("Anz").AsInteger(), c.Anz) << c.KtoNr;
    EXPECT_EQ(Amount("Betr1SH"), quv::CreditSide(Text("Kat")) ? -c.Betre : c.Betre) << c.KtoNr;
  }
}

TEST_F(RecomputeTest, AccountStatementsWithoutPostingsLeaveOutOnlyAccountsIdleInThePeriod) {
  // 1020 moved in January only and stands at 0 by April: left out; 1030 is
  // first posted in May: kept; so are the bank, the revenue and the capital
  // (no line, but a balance)
  prf->KtoBuch0 = true;
  prf->Range.DatVon = Day(2024, 4, 1);
  prf->Range.DatBis = Day(2024, 6, 30);
  prf->Range.Filter = "Datum>='2024-04-01' and Datum<='2024-06-30'";
  prf->CreaKtoStatement(Day(2024, 1, 1));
  std::vector<std::string> shown;
  for (prf->aKtoX->First(); !prf->aKtoX->Eof(); prf->aKtoX->Next()) shown.push_back(Text("KtoNr"));
  EXPECT_EQ(shown, (std::vector<std::string>{"1000", "1030", "2000", "R 0290.4100"}));
  ASSERT_TRUE(RowNr("1000"));
  EXPECT_EQ(prf->aKtoX->FieldByName("Anz").AsInteger(), 2);
  EXPECT_EQ(Amount("BetraS"), 5200.00);
  // the period's lines: April and May, each posting on both its sides
  EXPECT_EQ(prf->aJouX->RecordCount(), 4);
}

TEST_F(RecomputeTest, AccountStatementsShowEveryPostableAccountWithoutTheChoice) {
  prf->Range.DatVon = Day(2024, 4, 1);
  prf->Range.DatBis = Day(2024, 6, 30);
  prf->Range.Filter = "Datum>='2024-04-01' and Datum<='2024-06-30'";
  prf->CreaKtoStatement(Day(2024, 1, 1));
  EXPECT_EQ(prf->aKtoX->RecordCount(), 5);
  // from the opening date on, balances are the opening ones
  prf->Range.DatVon = Day(2024, 1, 1);
  prf->Range.Filter = "Datum>='2024-01-01' and Datum<='2024-06-30'";
  prf->KtoBuch0 = true;
  prf->CreaKtoStatement(Day(2024, 1, 1));
  ASSERT_TRUE(RowNr("1020"));
  EXPECT_EQ(prf->aKtoX->FieldByName("Anz").AsInteger(), 2);
  EXPECT_EQ(Amount("BetraS"), 0.00);
}
