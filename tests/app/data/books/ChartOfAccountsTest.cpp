// The chart of accounts: sections, links to templates, function numbers,
// and insertion into the books through the accounts' rules.
#include "app/data/books/ChartOfAccounts.h"

#include <gtest/gtest.h>

#include "tests/app/data/books/SampleBooksFixture.h"
#include "tests/app/data/books/TestChart.h"

using namespace quv;
using quvtest::kTestChart;

namespace {

// Follows a chart text on its way into the books. ChartSections lists the headings,
// ExpandChartSection resolves one of them into a header and tab-separated account lines, and
// InsertChartLines writes the checked lines to the accounts under a prefix such as
// ChartFunctionPrefix makes. The small test chart covers links and failures, the shipped chart is
// checked for its form, and the last test inserts into open sample books.
TEST(Chart, SectionsAndLinks) {
  EXPECT_EQ(ChartSections(kTestChart),
            (TStrArr{"Bilanz-Konten", "+  Einzelkonten (Erfolg)", "Sachgruppen Erfolg", "Verweis ins Leere"}));
  // Filled beforehand to show that a successful expansion replaces the lines and does not append
  // to them.
  TStrArr lines{"vorher"};
  EXPECT_TRUE(ExpandChartSection(kTestChart, "+  Einzelkonten (Erfolg)", lines));
  EXPECT_EQ(lines, (TStrArr{"KtoNr\tKat\tArt\tBezeichnung", "3000\t3\t1\tLöhne Behörden, Richter und Richterinnen",
                            "4000\t4\t1\tEinkommenssteuern"}));
  EXPECT_TRUE(ExpandChartSection(kTestChart, "Sachgruppen Erfolg", lines));
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "3\tA\t1\tAufwand");
  EXPECT_EQ(lines[4], "4\tB\t1\tErtrag");
  EXPECT_FALSE(ExpandChartSection(kTestChart, "Verweis ins Leere", lines));
  EXPECT_FALSE(ExpandChartSection(kTestChart, "fehlt", lines));
  EXPECT_EQ(lines.size(), 6u);  // untouched
  // The entry shows number and name only; the two columns between them are dropped.
  EXPECT_EQ(ChartEntry("3000\t3\t1\tLöhne"), "3000         Löhne");
  // Blanks are trimmed before the length is checked, so " 011 " passes with three digits. The
  // number stays text, which keeps its leading zero.
  const struct {
    const char* function;
    const char* prefix;
    const char* error;
  } functions[] = {{"12", "", "Funktion muss 3 od 4 stellig sein!"},
                   {"12345", "", "Funktion muss 3 od 4 stellig sein!"},
                   {"01a", "", "Funktion ist nicht numerisch!"},
                   {" 011 ", "011.", ""},
                   {"0290", "0290.", ""}};
  for (const auto& f : functions) {
    std::string error;
    EXPECT_EQ(ChartFunctionPrefix(f.function, error), f.prefix) << f.function;
    EXPECT_EQ(error, f.error) << f.function;
  }
}

TEST(Chart, TheShippedChartExpandsEverySectionIntoFourColumnsOfKnownCategories) {
  const TStrArr chart = LoadResLines("kto_quv.txt");
  const TStrArr sections = ChartSections(chart);
  EXPECT_EQ(sections, (TStrArr{"Bilanz-Konten", "Funktionen (Gruppen Erfolg)", "+  Einzelkonten (Erfolg)",
                               "Funktionen (Gruppen Investitionen)", "+  Einzelkonten (Investition)", "Hilfskonto",
                               "Sachgruppen Erfolg", "Sachgruppen Inv. Rech."}));
  for (const std::string& s : sections) {
    SCOPED_TRACE(s);
    TStrArr lines;
    // ASSERT, because front() on an empty list would be undefined.
    ASSERT_TRUE(ExpandChartSection(chart, s, lines));
    EXPECT_EQ(lines.front(), "KtoNr\tKat\tArt\tBezeichnung");
    for (size_t i = 1; i < lines.size(); ++i) {
      const TStrArr cols = SplitStr(lines[i], "\t");
      // Guards the access to cols[3] below.
      ASSERT_EQ(cols.size(), 4u) << lines[i];
      EXPECT_TRUE(InList(cols[1], "1,2,3,4,5,6,9,A,B,C,D")) << lines[i];
      EXPECT_FALSE(cols[0].empty());
      EXPECT_FALSE(cols[3].empty());
    }
  }
}

class ChartIntoBooks : public quvtest::SampleBooksTest {};

TEST_F(ChartIntoBooks, ExistingNumbersAreSkippedAndNotCounted) {
  TStrArr lines;
  ASSERT_TRUE(ExpandChartSection(kTestChart, "+  Einzelkonten (Erfolg)", lines));
  // One flag per line, the header included. The header is never written, so three flags set give a
  // count of 2.
  const std::vector<bool> all(lines.size(), true);
  // The list is shared state, and the checks below compare its whole content.
  DBErrorList().clear();
  EXPECT_EQ(InsertChartLines(lines, all, "011.", dbm->aKonto.get()), 2);
  EXPECT_TRUE(DBErrorList().empty());
  EXPECT_EQ(Account("011.3000", "Kat").AsAnsiString(), "3");
  EXPECT_EQ(Account("011.4000", "Kat").AsAnsiString(), "4");
  EXPECT_EQ(InsertChartLines(lines, all, "011.", dbm->aKonto.get()), 0);
  // Each refused line adds two entries, the message and then the line with its prefix; the second
  // line is still tried after the first has failed.
  EXPECT_EQ(DBErrorList(), (TStrArr{"Record duplicate", "011.3000\t3\t1\tLöhne Behörden, Richter und Richterinnen",
                                    "Record duplicate", "011.4000\t4\t1\tEinkommenssteuern"}));
  // Only the header checked: nothing is written.
  EXPECT_EQ(InsertChartLines(lines, {true, false, false}, "012.", dbm->aKonto.get()), 0);
  EXPECT_TRUE(Account("012.3000", "Kat").IsNull());
}

}  // namespace
