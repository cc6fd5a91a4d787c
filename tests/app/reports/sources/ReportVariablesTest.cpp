// The statement and report variables as the templates read them, walked in
// the order the report component walks them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app/data/books/CommandWords.h"
#include "app/reports/data/ReportSources.h"
#include "platform/report/Expression.h"
#include "tests/app/reports/ReportsFixture.h"
#include "tests/platform/report/ReportTestSupport.h"

namespace {

using quv::TCurrency;

// Reads the sources directly, without a template or pages. A test fills the account and journal
// tables, moves the sources with First and Next as a report would, and compares the text of single
// variables.
class ReportVariables : public quvtest::StatementTest {
protected:
  ReportVariables() {
    quvtest::App();
    src = std::make_unique<quv::TprfSources>(*prf, *dbm);
  }

  // Amounts are keyed by field name, so a case sets only the fields it needs. Id and KtoNr get the
  // same value, and the default name turns up again in the expected KontoTitel.
  void Account(const std::string& KtoNr, const std::string& Kat, const std::string& Art,
               const std::map<std::string, double>& Amounts = {}, const std::string& Bez = "Kasse") {
    plat::db::TDataSet& x = *prf->aKtoX;
    x.Append();
    x.FieldByName("Id").SetAsString(KtoNr);
    x.FieldByName("KtoNr").SetAsString(KtoNr);
    x.FieldByName("Kat").SetAsString(Kat);
    x.FieldByName("Art").SetAsString(Art);
    x.FieldByName("Bezeichnung").SetAsString(Bez);
    for (const auto& [field, amount] : Amounts) quv::SetCurr(x, field, TCurrency::FromDouble(amount));
    x.Post();
  }
  // A zero side is left unset instead of being stored as 0, so a line carries an amount only on
  // the side that was booked.
  void Line(const std::string& Kto, double S, double H) {
    plat::db::TDataSet& j = *prf->aJouX;
    j.Append();
    j.FieldByName("Kto").SetAsString(Kto);
    if (S) quv::SetCurr(j, "BetrS", TCurrency::FromDouble(S));
    if (H) quv::SetCurr(j, "BetrH", TCurrency::FromDouble(H));
    j.Post();
  }
  // A variable as a template prints it with "%2.2n".
  std::string X(const std::string& Name) { return plat::report::ValueText(src->dbKontoX.Value(Name), "%2.2n"); }
  std::string Var(const std::string& Name) { return plat::report::ValueText(src->dbVar.Value(Name)); }

  // One account statement: the account row, then all its lines.
  void WalkStatement() {
    prf->Report = "KtoAuszug";
    src->dbKonto.First();
    // Taken before the line loop, at the point where a statement prints its header; the other
    // figures are read after the last line.
    Opening = {X("BestandSoll"), X("BestandHaben")};
    // The body is empty because the stepping itself matters: the sums depend on the walk, so it
    // has to reach the end before they are read.
    for (src->dbKtoJou.First(); !src->dbKtoJou.Eof(); src->dbKtoJou.Next()) {
    }
  }

  std::unique_ptr<quv::TprfSources> src;
  std::pair<std::string, std::string> Opening;
};

TEST_F(ReportVariables, AnAccountStatementRunsFromTheOpeningBalanceThroughItsLines) {
  // In the first case 1000 + 200 gives 1.200,00 debit against 50,00 credit. The difference of
  // 1.150,00 is printed on the credit side, so that both totals reach 1.200,00. The names ending
  // in _1 stand one line back, before the 50 was booked. Category 2 turns the sign of SaldoSH, and
  // category 3 shows no opening balance at all.
  const struct {
    const char* Kat;
    double Opening;
    std::vector<std::pair<double, double>> Lines;
    std::map<std::string, std::string> Expected;
  } cases[] = {
      {"1", 1000, {{200, 0}, {0, 50}},
       {{"BestandSoll", "1.000,00"}, {"BestandHaben", ""}, {"SummeSoll", "1.200,00"}, {"SummeHaben", "50,00"},
        {"SaldoHaben", "1.150,00"}, {"SaldoSoll", ""}, {"TotalSoll", "1.200,00"}, {"TotalHaben", "1.200,00"},
        {"SaldoSH", "1.150,00"}, {"SummeSoll_1", "1.200,00"}, {"SummeHaben_1", "0,00"}, {"SaldoSH_1", "1.200,00"},
        {"KontoTitel", "Konto:  1000, Kasse"}}},
      {"2", 1000, {{200, 0}, {0, 50}}, {{"SaldoSH", "-1.150,00"}, {"SaldoHaben", "1.150,00"}}},
      {"1", 0, {}, {{"BestandSoll", "0,00"}, {"BestandHaben", ""}, {"SummeSoll", "0,00"}, {"SaldoSH", "0,00"}}},
      {"2", 0, {}, {{"BestandSoll", ""}, {"BestandHaben", "0,00"}}},
      {"1", 300, {}, {{"SummeSoll", "300,00"}, {"SummeHaben", "0,00"}, {"SaldoHaben", "300,00"}}},
      {"3", 300, {}, {{"BestandSoll", ""}, {"BestandHaben", ""}}},
  };
  for (const auto& c : cases) {
    prf->aKtoX->EmptyDataSet();
    // The previous walk leaves the table filtered to its account, as the check on Filter below
    // shows. The filter is lifted first so that neither the emptying nor the new rows meet it.
    prf->aJouX->SetFiltered(false);
    prf->aJouX->EmptyDataSet();
    Account("1000", c.Kat, "1", {{"BetraS", c.Opening}});
    // Were this line counted, the debit sum of the first case would read 2.199,00 instead of
    // 1.200,00.
    Line("1001", 999, 0);  // another account's line, filtered out
    for (const auto& [s, h] : c.Lines) Line("1000", s, h);
    WalkStatement();
    EXPECT_EQ(plat::report::ValueText(src->dbKtoJouX.Value("Eof")), "True");
    EXPECT_EQ(prf->aJouX->Filter(), "Kto='1000'");
    for (const auto& [name, text] : c.Expected) {
      // The opening figures come from the copy made at the account row; the others are read now,
      // with the lines walked to their end.
      const std::string got = name == "BestandSoll" ? Opening.first : name == "BestandHaben" ? Opening.second : X(name);
      EXPECT_EQ(got, text) << name << " for category " << c.Kat << ", opening " << c.Opening;
    }
  }
}

TEST_F(ReportVariables, BudgetFiguresRoundToTenThousandthsHalfToEven) {
  // Betr is the budget times the factor, Dif the actual amount less Betr, and Dif100 that
  // difference in percent of Betr. With 110 against 100 this gives 10.0000 and 10.0000 percent. A
  // zero budget with an actual amount counts as 100 percent, and zero against zero as 0. Dif100
  // uses the rounded budget: 6.6667 / 33.3333 gives 20.0001 percent, where unrounded values would
  // give 20.0000.
  const struct {
    double Actual, Budget, Faktor;
    int64_t Betr, Dif, Dif100;  // ten-thousandths
  } cases[] = {
      {110, 100, 1, 1000000, 100000, 100000},
      {0, 100, 1, 1000000, -1000000, -1000000},
      {50, 0, 1, 0, 500000, 1000000},
      {0, 0, 1, 0, 0, 0},
      // 100.00 / 3: the budget is 33.3333, not a tail of threes.
      {40, 100, 1.0 / 3.0, 333333, 66667, 200001},
      // 0.00015 and 0.00025 both round to 0.0002.
      {1, 0.0003, 0.5, 2, 9998, 4999000000},
      {1, 0.0005, 0.5, 2, 9998, 4999000000},
  };
  for (const auto& c : cases) {
    prf->aKtoX->EmptyDataSet();
    prf->faktor = c.Faktor;
    Account("4000", "4", "1", {{"Betr1SH", c.Actual}, {"Betr2SH", c.Budget}});
    prf->aKtoX->First();
    // Turns the amount into a whole count of ten-thousandths. Rounding is needed because a value
    // such as 33.3333 has no exact double and the product may fall just beside the integer.
    auto four = [&](const char* n) { return std::llround(src->dbKontoX.Value(n).AsCurrency() * 10000.0); };
    EXPECT_EQ(four("BudgetBetr"), c.Betr) << c.Actual << " / " << c.Budget;
    EXPECT_EQ(four("BudgetDif"), c.Dif) << c.Actual << " / " << c.Budget;
    EXPECT_EQ(four("BudgetDif100"), c.Dif100) << c.Actual << " / " << c.Budget;
  }
  // Spacer lines and headings above them show no budget.
  prf->aKtoX->EmptyDataSet();
  // Both amounts are set, so the empty text comes from the kind of row and not from missing
  // figures.
  Account("", "", "2", {{"Betr1SH", 5}, {"Betr2SH", 5}});
  prf->aKtoX->First();
  EXPECT_EQ(X("BudgetBetr"), "");
}

TEST_F(ReportVariables, ColumnTotalsSummariesAndReportTexts) {
  // Debit 900 against credit 1000 leaves 100,00, shown on the smaller side to bring both up to
  // Tot1X, the larger sum. Sal1SH is debit less credit, hence -100,00. The second column has no
  // sums, so both of its balances print 0,00.
  prf->b1s = TCurrency::FromDouble(900);
  prf->b1h = TCurrency::FromDouble(1000);
  // Texts are given as name=value lines in data, amounts by name in betr. Both are reached through
  // the same variable lookup, and a name found nowhere gives an empty text.
  prf->data = {"TotalChild.txt=Gewinn"};
  prf->betr.w(plat::os::Variant("TotalChild.b1s"), TCurrency::FromDouble(12.5));
  Account("1000", "1", "1", {{"Betr1S", 30}, {"Betr1H", 10}});
  prf->aKtoX->First();
  const std::map<std::string, std::string> expected = {
      {"Sal1S", "100,00"}, {"Sal1H", ""},         {"Tot1X", "1.000,00"}, {"Sal1SH", "-100,00"},
      {"Sum1S", "900,00"}, {"Sum1H", "1.000,00"}, {"Sal2S", "0,00"},     {"Sal2H", "0,00"},
      {"prSaldo", "True"}, {"TotalChild.txt", "Gewinn"}, {"TotalChild.b1s", "12,50"}, {"Unbekannt", ""}};
  for (const auto& [name, text] : expected) EXPECT_EQ(X(name), text) << name;
  // With equal sums both sides print 0,00 instead of one staying empty, and prSaldo turns False.
  prf->b1h = prf->b1s;
  EXPECT_EQ(X("Sal1S"), "0,00");
  EXPECT_EQ(X("Sal1H"), "0,00");
  EXPECT_EQ(X("prSaldo"), "False");

  // A summary run: Zu goes 2 on the first row, 1 at the end; while 2 the
  // balances are the row's own.
  prf->Report = "KtoX1";
  prf->Zu = 1;
  src->dbKonto.First();
  EXPECT_EQ(prf->Zu, 2);
  // The row's own 30 less 10 gives 20,00 on the credit side; the equal column sums set above would
  // have given 0,00.
  EXPECT_EQ(X("Sal1H"), "20,00");
  EXPECT_EQ(X("Zu"), "True");
  src->dbKonto.Next();
  EXPECT_EQ(prf->Zu, 1);

  prf->Titel = "Bilanz";
  prf->DatVonBis = "01.01.2024 - 31.12.2024";
  prf->Range.DatVon = quvtest::Day(2024, 1, 1);
  prf->zebra = false;
  // The VAT and cost centre captions are empty here because their Ui hooks are set only further
  // down.
  const std::map<std::string, std::string> vars = {
      {"Titel", "Bilanz"},       {"DatVonBis", "01.01.2024 - 31.12.2024"},
      {"DatVon", "01.01.2024"},  {"Zebra", "False"},
      {"txtSoll", "Soll"},       {"txtHaben", "Haben"},
      {"txtVeraenderung", "V e r \xC3\xA4 n d e r u n g"},
      {"txtMwst", ""},           {"txtKst", ""},
      {"Lizenz", quv::DBGetStr(dbm->aMan.get(), "Name")}};
  for (const auto& [name, text] : vars) EXPECT_EQ(Var(name), text) << name;
  // The expected licence name is read from the same table, so two empty texts would also match;
  // this rules that out.
  EXPECT_FALSE(vars.at("Lizenz").empty());
  // The same src is asked again after the hook is set, so the captions follow the hook at the time
  // of reading.
  prf->Ui.HasMwstCodes = [] { return true; };
  prf->Ui.HasKst = [] { return true; };
  EXPECT_EQ(Var("txtMwst"), "MwSt");
  EXPECT_EQ(Var("txtKst"), "Kst");

  // The budget title only with the option and for income and expense.
  prf->aKtoX->EmptyDataSet();
  // The amount is stored as negative, yet the title prints it without its sign.
  Account("4000", "4", "1", {{"Betrb", -1234.5}});
  prf->aKtoX->First();
  EXPECT_EQ(X("TitBudget"), "");
  prf->Ui.BudgetKto = [] { return true; };
  EXPECT_EQ(X("TitBudget"), "Budget: 1.234,50");
}

}  // namespace
