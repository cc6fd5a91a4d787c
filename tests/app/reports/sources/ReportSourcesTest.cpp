// Statements prepared through the report component with the statement
// engine's sources: running sums that depend on the walk stay right wherever
// the pages break, and a second preparation gives the same figures.
#include <gtest/gtest.h>

#include <numeric>

#include "app/reports/data/ReportSources.h"
#include "platform/report/Report.h"
#include "tests/app/reports/ReportsFixture.h"
#include "tests/platform/report/ReportTestSupport.h"

namespace {

using quv::TCurrency;

// Puts Sources first, then Body, then a page footer, so each test supplies only its own part of
// the template. The vertical room matters for the page counts: A4 is 297 mm high, the margins take
// 20 and the footer 6, which leaves 271 mm for the bands.
std::string Xml(const std::string& Sources, const std::string& Body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report name=\"T\">\n"
         "<page paper=\"A4\" left=\"15\" right=\"10\" top=\"10\" bottom=\"10\"/>\n" +
         Sources + Body +
         "<pagefooter height=\"6\"><text left=\"150\" top=\"0\" width=\"35\" height=\"5\">Seite: "
         "[Page#]</text></pagefooter>\n</report>\n";
}

// The texts of every page that start with Prefix, page by page.
std::vector<std::vector<std::string>> Starting(const plat::report::TPreparedReport& R, const std::string& Prefix) {
  // Holds one entry per page, empty when nothing on that page matches. The index therefore stays
  // the page number, which lets the callers compare carries[p] with lines[p] and stop at a page
  // without lines.
  std::vector<std::vector<std::string>> out;
  for (size_t p = 0; p < R.Pages.size(); ++p) {
    out.emplace_back();
    for (const std::string& t : quvtest::Texts(R, p))
      if (t.rfind(Prefix, 0) == 0) out.back().push_back(t);
  }
  return out;
}

// Connects the engine's sources to a report, so that Prepare walks the rows a test has put into
// prf. The report gets a pointer to the list inside src; src is declared first and so outlives
// report when the fixture is destroyed.
class StatementReport : public quvtest::StatementTest {
protected:
  StatementReport() {
    quvtest::App();
    src = std::make_unique<quv::TprfSources>(*prf, *dbm);
    report.SetSources(&src->List());
  }
  std::unique_ptr<quv::TprfSources> src;
  plat::report::TReport report;
};

TEST_F(StatementReport, CarryForwardRowsOfAnAccountStatementHoldTheSumsOfThePrintedLines) {
  // Both accounts open with 1000 in debit. The second gets no lines, so its footer shows whether
  // the sum starts afresh for each account.
  for (const char* kto : {"1000", "1020"}) {
    plat::db::TDataSet& x = *prf->aKtoX;
    x.Append();
    x.FieldByName("Id").SetAsString(kto);
    x.FieldByName("KtoNr").SetAsString(kto);
    x.FieldByName("Kat").SetAsString("1");
    x.FieldByName("Art").SetAsString("1");
    x.FieldByName("Bezeichnung").SetAsString("Konto");
    quv::SetCurr(x, "BetraS", TCurrency::FromDouble(1000));
    x.Post();
  }
  // 1000 has 40 lines of 1.00 to 40.00 debit; 1020 none.
  for (int i = 1; i <= 40; ++i) {
    plat::db::TDataSet& j = *prf->aJouX;
    j.Append();
    j.FieldByName("Kto").SetAsString("1000");
    quv::SetCurr(j, "BetrS", TCurrency::FromDouble(i));
    j.Post();
  }
  prf->Report = "KtoAuszug";
  // The account band has no height of its own; its group header prints title and opening balance
  // and repeats after a break. The carry bands read SummeSoll_1, whereas the closing footer reads
  // SummeSoll.
  report.LoadFromText(Xml(R"(<source ref="prf.dbKonto"/><source ref="prf.dbKontoX"/><source ref="prf.dbKtoJou"/>)",
                          R"(
<data source="dbKonto" height="0">
  <group condition="&lt;dbKonto.&quot;KtoNr&quot;&gt;" repeat="1">
    <header height="12">
      <text left="0" top="0" width="100" height="6" bold="1">[dbKontoX."KontoTitel"]</text>
      <text left="0" top="6" width="100" height="6" format="%2.2n">Bestand [dbKontoX."BestandSoll"]</text>
    </header>
  </group>
  <data source="dbKtoJou" height="12">
    <text left="0" top="0" width="40" height="5" align="right" format="%2.2n">Zeile [dbKtoJou."BetrS"]</text>
    <carryfooter height="6"><text left="0" top="0" width="80" height="5" format="%2.2n">Uebertrag [dbKontoX."SummeSoll_1"]</text></carryfooter>
    <carryheader height="6"><text left="0" top="0" width="80" height="5" format="%2.2n">Uebertrag [dbKontoX."SummeSoll_1"]</text></carryheader>
    <footer height="6"><text left="0" top="0" width="80" height="5" format="%2.2n">Summe [dbKontoX."SummeSoll"] Saldo [dbKontoX."SaldoSH"]</text></footer>
  </data>
</data>)"));
  report.Prepare();
  const auto& r = report.Prepared();
  ASSERT_GE(r.Pages.size(), 3u);
  const auto carries = Starting(r, "Uebertrag "), lines = Starting(r, "Zeile ");
  // Recomputes the carried sum from the printed texts alone, starting at the opening balance. The
  // amounts are whole numbers, so adding them as double stays exact.
  double printed = 1000;
  // Every break inside account 1000's lines.
  for (size_t p = 0; p + 1 < r.Pages.size() && !lines[p + 1].empty(); ++p) {
    // Skips the six characters of "Zeile " and reads up to the decimal comma: "Zeile 12,00" has
    // its comma at 8, so two characters are taken and 12 is added.
    for (const std::string& l : lines[p]) printed += std::stod(l.substr(6, l.find(',') - 6));
    const std::string carry = "Uebertrag " + plat::report::ValueText(plat::os::Variant::FromCurrency(printed), "%2.2n");
    // The foot of this page and the head of the next.
    ASSERT_FALSE(carries[p].empty()) << p;
    // A page in the middle has a carried sum at its head and another at its foot, so the last
    // match belongs to the foot here and the first one to the head of the next page.
    EXPECT_EQ(carries[p].back(), carry) << "page " << p + 1;
    EXPECT_EQ(carries[p + 1].front(), carry) << "page " << p + 2;
    // The account's title repeats above the carried sum.
    EXPECT_EQ(quvtest::Texts(r, p + 1).front(), "Konto:  1000, Konto");
  }
  std::vector<std::string> sums;
  for (const auto& page : Starting(r, "Summe ")) sums.insert(sums.end(), page.begin(), page.end());
  // The lines add up to 40 * 41 / 2 = 820, which with the opening 1000 gives 1.820,00. Account
  // 1020 shows just its opening balance, so nothing has leaked over from account 1000.
  EXPECT_EQ(sums, (std::vector<std::string>{"Summe 1.820,00 Saldo 1.820,00", "Summe 1.000,00 Saldo 1.000,00"}));
  EXPECT_EQ(quvtest::Texts(r, 0).front(), "Konto:  1000, Konto");
  EXPECT_EQ(quvtest::Texts(r, 0)[1], "Bestand 1.000,00");

  // A second preparation walks from OnFirst again: the same pages.
  std::vector<std::vector<std::string>> before;
  // Copies the texts out, because r refers to the report's own result and Prepare is about to run
  // again.
  for (size_t p = 0; p < r.Pages.size(); ++p) before.push_back(quvtest::Texts(r, p));
  report.Prepare();
  std::vector<std::vector<std::string>> after;
  for (size_t p = 0; p < report.Prepared().Pages.size(); ++p) after.push_back(quvtest::Texts(report.Prepared(), p));
  EXPECT_EQ(before, after);
}

TEST_F(StatementReport, VatTotalsAreTheSumsOfTheRowsWhereverPagesBreak) {
  for (const char* row : {"('V77', 'Vorsteuer 7.7%', 'V', 'B', 7.7, '2200')", "('U77', 'Umsatzsteuer 7.7%', 'U', 'B', 7.7, '2200')",
                          "('V25', 'Vorsteuer 2.5%', 'V', 'B', 2.5, '2200')"})
    dbm->exec(std::string("insert into Mwst (Code, Text, Kat, Typ, Satz, Kto) values ") + row);
  // The amounts include the tax: 107.70 at 7.7% holds 7.70, 215.40 holds 15.40 and 102.50 at 2.5%
  // holds 2.50. Input tax is thus 7.70 + 2.50 = 10.20, against 15.40 on the sale.
  Post(quvtest::Day(2024, 2, 1), quv::kKtoExpense, quv::kKtoBank, 107.70, "Material", "V77");
  Post(quvtest::Day(2024, 2, 2), quv::kKtoBank, quv::kKtoRevenue, 215.40, "Verkauf", "U77");
  Post(quvtest::Day(2024, 2, 3), quv::kKtoExpense, quv::kKtoBank, 102.50, "Porto", "V25");
  prf->OpenTab(quv::Tprf::MwstSql(""));
  // Each row shows its input tax twice; 120 mm rows put two on a page.
  report.LoadFromText(Xml(R"(<source ref="prf.dbMwst"/><source ref="prf.dbMwstX"/>)", R"(
<data source="dbMwst" height="120">
  <text left="0" top="0" width="40" height="5" format="%2.2n">V [dbMwstX."Vorsteuer"]</text>
  <text left="50" top="0" width="40" height="5" format="%2.2n">S [dbMwstX."Steuer"]</text>
  <text left="100" top="0" width="40" height="5" format="%2.2n">[dbMwstX."Vorsteuer"]</text>
  <footer height="6"><text left="0" top="0" width="90" height="5" format="%2.2n">Total [dbMwstX."TVorsteuer"] / [dbMwstX."TSteuer"]</text></footer>
</data>)"));
  // The second run shows that the totals start from zero again instead of growing on top of the
  // first run's.
  for (int run = 0; run < 2; ++run) {
    report.Prepare();
    const auto& r = report.Prepared();
    ASSERT_EQ(r.Pages.size(), 2u);
    EXPECT_EQ(Starting(r, "Total ").back(), std::vector<std::string>{"Total 10,20 / 15,40"}) << "run " << run;
    size_t rows = 0;
    // The repeated input tax is printed without the "V " prefix, so each row is counted once.
    for (const auto& page : Starting(r, "V ")) rows += page.size();
    EXPECT_EQ(rows, 3u);
  }
}

}  // namespace
