// Kind groups and the two summaries.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/books/RecordHelpers.h"
#include "tests/app/reports/ReportsFixture.h"

using namespace quvtest;

namespace {

// The kind tree of expense kind 3 and revenue kind 4 (categories A and B).
std::vector<ChartRow> KindChart(std::vector<ChartRow> Income) {
  // Kind rows carry an "A" before the number in their Id, while KtoNr is the bare number. Art A, B
  // and C mark the heading levels and 1 the postable kind. The income accounts follow with their
  // own numbers and amounts; the kind rows start without any.
  std::vector<ChartRow> chart = {
      {"A3", "3", "A", "A", "Aufwand"},        {"A30", "30", "A", "B", "Personalaufwand"},
      {"A300", "300", "A", "C", "Behörden"},   {"A3000", "3000", "A", "1", "Gehälter Behörden"},
      {"A4", "4", "B", "A", "Ertrag"},         {"A40", "40", "B", "B", "Fiskalertrag"},
      {"A400", "400", "B", "C", "Steuern"},    {"A4000", "4000", "B", "1", "Einkommenssteuern"},
  };
  chart.insert(chart.end(), Income.begin(), Income.end());
  return chart;
}

// Both helpers keep the same order: load the chart, build the kind rows with CreaKtox, then let
// calcArten add the accounts to them. The column sources f1 to f3 have to be set before CreaKtox;
// Kinds sets f1 itself, InvestmentSummary leaves all three to the test.
class KindTest : public StatementTest {
protected:
  // The income kinds of Income over KindChart, column 1 the balance.
  void Kinds(std::vector<ChartRow> Income) {
    Chart(KindChart(std::move(Income)));
    prf->f1 = "Betre";
    prf->CreaKtox("A,B", true);
    prf->calcArten("E");
  }
  // The investment kind summary of Chart.
  void InvestmentSummary(const std::vector<ChartRow>& Rows) {
    Chart(Rows);
    prf->CreaKtox("C,D", true);
    prf->calcArten("I");
    // Set only after calcArten, which thus works on the unfiltered rows. The list lacks C and 1,
    // so the deeper headings and postable kinds such as 500 and 5000 are hidden, and KorrSachgrZu
    // groups the two-digit kinds.
    prf->aKtoX->SetFilterText("Art in('2','8','9','A','B','X')");
    prf->aKtoX->SetFiltered(true);
    prf->KorrSachgrZu();
  }
};

}  // namespace

TEST_F(KindTest, AnAccountAddsToEveryPrefixOfItsKind) {
  // The kind is the middle part of the number: 022.3000.01 belongs to 3000 and adds its 100.00 to
  // 3, 30, 300 and 3000.
  Kinds({{"022.3000.01", "022.3000.01", "3", "1", "Löhne", 0, 100},
         {"022.4000.00", "022.4000.00", "4", "1", "Steuern", 0, -80}});
  const struct {
    const char* KtoNr;
    std::optional<double> Betre, Betr1S, Betr1H;
  } cases[] = {
      {"3", 100.00, 100.00, 0.00},     {"30", 100.00, 100.00, 0.00}, {"300", 100.00, 100.00, 0.00},
      {"3000", 100.00, 100.00, Null()},  // a postable kind keeps only its own side
      {"4", -80.00, 0.00, 80.00},      {"40", -80.00, 0.00, 80.00},  {"4000", -80.00, Null(), 80.00},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(RowNr(c.KtoNr)) << c.KtoNr;
    EXPECT_EQ(Amount("Betre"), c.Betre) << c.KtoNr;
    EXPECT_EQ(Amount("Betr1S"), c.Betr1S) << c.KtoNr;
    EXPECT_EQ(Amount("Betr1H"), c.Betr1H) << c.KtoNr;
    // Column 2 has no source here, yet its debit side is 0.00 on headings and on expense kinds.
    // Only 4000 stays null, being a postable revenue kind whose own side is credit.
    EXPECT_EQ(Amount("Betr2S"), c.KtoNr[0] == '3' || std::string(c.KtoNr).size() < 4 ? std::optional(0.0) : Null())
        << c.KtoNr;
  }
  // The account shows in four rows but counts once in the total: 100.00, not 400.00.
  EXPECT_EQ(prf->b1s.AsDouble(), 100.00);
  EXPECT_EQ(prf->b1h.AsDouble(), 80.00);
}

TEST_F(KindTest, AKindTheChartLacksIsCreatedAsMissing) {
  Kinds({{"022.3001.00", "022.3001.00", "3", "1", "Zulagen", 0, 5}});
  // The chart has 3000 but not 3001. The new row gets its Id from the "A" of the kind rows plus
  // the number, and the category of expense kinds. The headings above it receive the 5.00 as they
  // would for a known kind.
  ASSERT_TRUE(RowNr("3001"));
  EXPECT_EQ(Text("Id"), "A3001");
  EXPECT_EQ(Text("Bezeichnung"), "*** Konto fehlt ***");
  EXPECT_EQ(Text("Art"), "1");
  EXPECT_EQ(Text("Kat"), "A");
  EXPECT_EQ(Amount("Betr1S"), 5.00);
  ASSERT_TRUE(RowNr("300"));
  EXPECT_EQ(Amount("Betr1S"), 5.00);
}

TEST_F(KindTest, AnAccountWithoutKindStaysOutOfRowsAndTotals) {
  // "30001" has no function part: it belongs to no kind row, and so to no
  // total either: the totals sum exactly the rows shown
  Kinds({{"022.3000.01", "022.3000.01", "3", "1", "Löhne", 0, 100},
         {"30001", "30001", "3", "1", "Ohne Funktion", 0, 40}});
  // Unlike 3001 above, this number does not lead to a "missing" row either. Were its 40.00
  // counted, the total would be 140.00 and no longer match the rows.
  EXPECT_FALSE(RowNr("30001"));
  ASSERT_TRUE(RowNr("3"));
  EXPECT_EQ(Amount("Betr1S"), 100.00);
  EXPECT_EQ(prf->b1s.AsDouble(), 100.00);
}

TEST_F(KindTest, OtherScopesDoNothing) {
  Chart(KindChart({{"022.3000.01", "022.3000.01", "3", "1", "Löhne", 0, 100}}));
  prf->f1 = "Betre";
  prf->CreaKtox("A,B", true);
  // The account is an income account, so the investment scope passes it over and heading 3 keeps a
  // null amount, not 0.00.
  prf->calcArten("I");
  ASSERT_TRUE(RowNr("3"));
  EXPECT_EQ(Amount("Betre"), Null());
  prf->calcArten("Q");
  EXPECT_EQ(Amount("Betre"), Null());
}

TEST_F(KindTest, BalanceSummaryAsGolden) {
  Chart({{"1", "1", "1", "A", "Aktiven"},
         {"10", "10", "1", "B", "Finanzvermögen"},
         {"100", "100", "1", "C", "Flüssige Mittel"},
         {"1000", "1000", "1", "1", "Kasse", 100, 150},
         {"14", "14", "1", "B", "Verwaltungsvermögen"},
         {"1400", "1400", "1", "1", "Sachanlagen", 900, 880},
         {"2", "2", "2", "A", "Passiven"},
         {"20", "20", "2", "B", "Fremdkapital"},
         {"2000", "2000", "2", "1", "Kreditoren", -300, -250},
         {"29", "29", "2", "B", "Eigenkapital"},
         {"2900", "2900", "2", "1", "Kapital", -700, -780}});
  prf->f1 = "Betra";
  prf->f2 = "Betre";
  prf->CreaKtox("1,2");
  prf->aKtoX->SetFilterText("Art in ('A','B','C','X','2','9')");
  prf->aKtoX->SetFiltered(true);
  // Turns the third-level headings into member lines of their group. The filter admits both C and
  // 9, so a row stays visible while its Art changes.
  quv::DBChgValues(prf->aKtoX.get(), "Art", "C", "9");
  prf->KorrBilZu();
  Golden("BestZu.txt", quv::DumpDataSet(*prf->aKtoX));
  // the first group has no spacer; titles before, totals after the members
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1.", "10.", "100", "10X", "14", "14.", "14X", "1X", "2", "2.", "20.",
                                             "20X", "29", "29.", "29X", "2X"}));
}

TEST_F(KindTest, InvestmentKindSummaryAsGolden) {
  prf->f1 = "Betre";
  prf->f2 = "Betrb";
  prf->f3 = "Betrvj";
  // Gives the net line its caption. The amounts under TotalChild do not depend on it: the net
  // divestment test reads them without this entry.
  prf->data.push_back("TotalChild.txt=Nettoinvestitionen");
  InvestmentSummary({{"B5", "5", "C", "A", "Investitionsausgaben"},
         {"B50", "50", "C", "B", "Sachanlagen"},
         {"B500", "500", "C", "C", "Grundstücke"},
         {"B5000", "5000", "C", "1", "Grundstücke"},
         {"B52", "52", "C", "B", "Immaterielle Anlagen"},
         {"B5200", "5200", "C", "1", "Software"},
         {"B59", "59", "C", "B", "Übertrag an Bilanz"},
         {"B5900", "5900", "C", "1", "Übertrag"},
         {"B6", "6", "D", "A", "Investitionseinnahmen"},
         {"B63", "63", "D", "B", "Beiträge"},
         {"B6300", "6300", "D", "1", "Beiträge Bund"},
         {"B69", "69", "D", "B", "Übertrag an Bilanz"},
         {"B6900", "6900", "D", "1", "Übertrag"},
         {"100.5000.00", "100.5000.00", "5", "1", "Landkauf", 0, 1000, 0, 1200},
         {"100.5200.00", "100.5200.00", "5", "1", "Programme", 0, 300},
         {"100.5900.00", "100.5900.00", "5", "1", "Aktivierung", 0, 50},
         {"100.6300.00", "100.6300.00", "6", "1", "Bundesbeitrag", 0, -400},
         {"100.6900.00", "100.6900.00", "6", "1", "Passivierung", 0, -20}});
  Golden("ArtInvZu.txt", quv::DumpDataSet(*prf->aKtoX));
  // 59 and 69 last, behind a spacer, outside the totals of 5 and 6
  EXPECT_EQ(Ids(), (std::vector<std::string>{"B5.", "B50", "B52", "B5X", "B6", "B6.", "B63", "B6X", "Z", "Z59", "Z69"}));
  ASSERT_TRUE(Row("B5X"));
  // 1000 + 300; the 50 of kind 59 is left out. Likewise the 400.00 of group 6 lacks the 20 of kind
  // 69.
  EXPECT_EQ(Amount("Betr1S"), 1300.00);
  ASSERT_TRUE(Row("B6X"));
  EXPECT_EQ(Amount("Betr1H"), 400.00);
  // net investment: total 5 - total 6 on the debit side when positive
  EXPECT_EQ(prf->betr.r("TotalChild.b1s").AsDouble(), 900.00);
  EXPECT_FALSE(prf->betr.isSet("TotalChild.b1h"));
  // Column 2 takes Betrb, which only the land purchase has. Column 3 comes to nothing, and then
  // neither side is set.
  EXPECT_EQ(prf->betr.r("TotalChild.b2s").AsDouble(), 1200.00);
  EXPECT_FALSE(prf->betr.isSet("TotalChild.b3s"));
  EXPECT_FALSE(prf->betr.isSet("TotalChild.b3h"));
}

TEST_F(KindTest, NetDivestmentGoesToTheCreditSide) {
  prf->f1 = "Betre";
  InvestmentSummary({{"B5", "5", "C", "A", "Investitionsausgaben"},
         {"B50", "50", "C", "B", "Sachanlagen"},
         {"B6", "6", "D", "A", "Investitionseinnahmen"},
         {"B63", "63", "D", "B", "Beiträge"},
         {"100.5000.00", "100.5000.00", "5", "1", "Landkauf", 0, 100},
         {"100.6300.00", "100.6300.00", "6", "1", "Bundesbeitrag", 0, -400}});
  // 100 - 400 = -300: the sign decides the side, and the amount is stored there as a positive
  // 300.00.
  EXPECT_EQ(prf->betr.r("TotalChild.b1h").AsDouble(), 300.00);
  EXPECT_FALSE(prf->betr.isSet("TotalChild.b1s"));
}
