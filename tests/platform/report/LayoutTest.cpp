/*
 * Tests how the report engine places bands on pages. Each test fills a memory dataset, wraps it in
 * a source, registers it in Sources and calls Run with a template; then it compares the texts and
 * positions of the prepared pages. Texts returns a page's texts from top to bottom, so the
 * expected lists also check the order of the bands. The sources must be registered under the names
 * the template refers to, and before Run prepares the report.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/report/Report.h"
#include "tests/platform/report/ReportTestSupport.h"

namespace {

using plat::report::TDataSetSource;
using plat::report::TItemKind;
using plat::report::TReport;
using plat::report::TSourceList;
using quvtest::Template;
using quvtest::Texts;

// The page footer takes 6 mm from the body of a page, and as its lowest text it comes last in
// Texts, which the index arithmetic of the tests relies on.
constexpr const char* Footer =
    R"(<pagefooter height="6"><text left="150" top="0" width="35" height="5" align="right">Seite: [Page#]</text></pagefooter>)";

// Row i carries Amount * i, so N rows add up to Amount * N * (N + 1) / 2.
std::vector<std::pair<std::string, double>> Numbered(int N, double Amount = 1.0) {
  std::vector<std::pair<std::string, double>> rows;
  for (int i = 1; i <= N; ++i) rows.push_back({"R" + std::to_string(i), Amount * i});
  return rows;
}

size_t PageOf(const plat::report::TPreparedReport& R, const std::string& Text) {
  for (size_t p = 0; p < R.Pages.size(); ++p) {
    const auto t = Texts(R, p);
    if (std::find(t.begin(), t.end(), Text) != t.end()) return p;
  }
  // A text that is not found gives SIZE_MAX, which cannot equal the index of a real page.
  return SIZE_MAX;
}

class ReportLayout : public ::testing::Test {
protected:
  // Measuring text needs fonts, and those need the application object before a report is prepared.
  void SetUp() override { quvtest::App(); }
  void Run(const std::string& Xml) {
    Report.LoadFromText(Xml);
    Report.SetSources(&Sources);
    // The fixed clock keeps [Date] and [Time] repeatable: 45383 is 1 April 2024 and .5 is noon.
    Report.Clock = [] { return 45383.5; };
    Report.Prepare();
  }
  TReport Report;
  TSourceList Sources;
};

TEST_F(ReportLayout, EachRowIsWalkedOnceWithFirstThenNextUpToTheEnd) {
  auto ds = quvtest::Rows(Numbered(3));
  TDataSetSource rows("t.rows", ds.get());
  std::vector<std::string> calls;
  rows.OnFirst = [&] { calls.push_back("First:" + ds->FieldByName("Name").AsString()); };
  // The dataset is asked for Eof first, because past the last row there is no name to record; the
  // walk has to end with exactly one such call.
  rows.OnNext = [&] { calls.push_back(ds->Eof() ? "Next:end" : "Next:" + ds->FieldByName("Name").AsString()); };
  Sources.Add(rows);
  Run(Template(R"(<data source="rows" height="5"><text left="0" top="0" width="50" height="5">[rows."Name"]</text></data>)"));
  const std::vector<std::string> once = {"First:R1", "Next:R2", "Next:R3", "Next:end"};
  EXPECT_EQ(calls, once);
  EXPECT_EQ(Texts(Report.Prepared(), 0), (std::vector<std::string>{"R1", "R2", "R3"}));
  // Preparing again walks again from the first row.
  calls.clear();
  // A second Prepare must neither continue at the end of the dataset nor add to the pages made
  // before.
  Report.Prepare();
  EXPECT_EQ(calls, once);
}

TEST_F(ReportLayout, ABandPushedToTheNextPageKeepsTheValuesItWasLaidOutWith) {
  auto ds = quvtest::Rows(Numbered(5));
  TDataSetSource rows("t.rows", ds.get());
  quvtest::TRecordingSource cell("t.cell");
  Sources.Add(rows);
  Sources.Add(cell);
  // 100 mm rows: two fit on a page of 277 mm less the footer.
  Run(Template(std::string(Footer) +
                   R"(<data source="rows" height="100"><text left="0" top="0" width="50" height="5">[rows."Name"] [cell."V"]</text></data>)",
               "<source ref=\"t.rows\"/><source ref=\"t.cell\"/>"));
  const auto& r = Report.Prepared();
  // A4 is 297 mm high; less 10 mm margins at top and bottom and the 6 mm footer, 271 mm remain.
  // Two rows take 200 mm and a third would need 300, so five rows make three pages.
  ASSERT_EQ(r.Pages.size(), 3u);
  // R3 and R5 did not fit where they were first tried. Asking the source again on the new page
  // would raise the count above 5 and print a later number than V#3 or V#5.
  EXPECT_EQ(cell.Asked["V"], 5);
  EXPECT_EQ(Texts(r, 0), (std::vector<std::string>{"R1 V#1", "R2 V#2", "Seite: 1"}));
  EXPECT_EQ(Texts(r, 1), (std::vector<std::string>{"R3 V#3", "R4 V#4", "Seite: 2"}));
  EXPECT_EQ(Texts(r, 2), (std::vector<std::string>{"R5 V#5", "Seite: 3"}));
}

TEST_F(ReportLayout, AGroupPrintsWithoutDetailRowsAndRepeatsItsHeaderOnTheNextPage) {
  auto accounts = quvtest::Rows({{"A", 0}, {"B", 0}});
  TDataSetSource master("t.konto", accounts.get());
  plat::report::TUserSource lines("t.lines");
  // The number of detail rows depends on the current account, so it is set on each move of the
  // master, before the detail band is walked: none for A, 70 for B.
  master.OnNext = master.OnFirst = [&] {
    lines.RowCount = accounts->Eof() ? 0 : accounts->FieldByName("Name").AsString() == "A" ? 0 : 70;
  };
  lines.OnGetValue = [&](const std::string&, plat::os::Variant& V) { V = plat::os::Variant(lines.RecNo()); };
  Sources.Add(master);
  Sources.Add(lines);
  Run(Template(std::string(Footer) + R"(
<data source="konto" height="0">
  <group condition="&lt;konto.&quot;Name&quot;&gt;" repeat="1">
    <header height="8"><text left="0" top="0" width="80" height="6" bold="1">Konto [konto."Name"]</text></header>
  </group>
  <data source="lines" height="5">
    <text left="0" top="0" width="20" height="5">[lines."N"]</text>
    <footer height="5"><text left="0" top="0" width="60" height="5">Ende [konto."Name"]</text></footer>
  </data>
</data>)",
               "<source ref=\"t.konto\"/><source ref=\"t.lines\"/>"));
  const auto& r = Report.Prepared();
  ASSERT_GE(r.Pages.size(), 2u);
  const auto p1 = Texts(r, 0), p2 = Texts(r, 1);
  ASSERT_GE(p1.size(), 4u);
  // Account A has no lines, yet its header and the footer of the empty detail band are still
  // printed.
  EXPECT_EQ(std::vector<std::string>(p1.begin(), p1.begin() + 4),
            (std::vector<std::string>{"Konto A", "Ende A", "Konto B", "1"}));
  EXPECT_EQ(p2.front(), "Konto B");
  // The last text of page 1 is the page number, so the one before it is the last line number. On
  // page 2 the repeated header comes first and the following number must continue without a gap or
  // a repeat.
  EXPECT_EQ(p2[1], std::to_string(std::stoi(p1[p1.size() - 2]) + 1));
  EXPECT_EQ(PageOf(r, "Ende B"), r.Pages.size() - 1);
}

TEST_F(ReportLayout, AGrowingTextPushesTheObjectsAndBandsBelow) {
  // The spaces let the long text break into words, but some of these are still wider than the 30
  // mm column.
  auto ds = quvtest::Rows({{std::string(400, 'x').replace(10, 1, " ").replace(100, 1, " ").replace(200, 1, " "), 1},
                           {"kurz", 2}});
  TDataSetSource rows("t.rows", ds.get());
  Sources.Add(rows);
  Run(Template(R"(<data source="rows" height="6">
  <text left="0" top="0" width="30" height="5" wrap="1" grow="1">[rows."Name"]</text>
  <line left="0" top="5" width="100" height="0"/>
</data>)"));
  const auto& items = Report.Prepared().Pages.at(0).Items;
  ASSERT_EQ(items.size(), 4u);
  const auto &longText = items[0], &line = items[1], &next = items[2];
  EXPECT_GT(longText.H, 15.0f);
  EXPECT_NEAR(line.Y, longText.Y + longText.H, 0.01f);
  // The line sits at 5 mm in a band of 6 mm, so 1 mm of the band remains below it after the text
  // has grown.
  EXPECT_NEAR(next.Y, longText.Y + longText.H + 1, 0.01f);
  EXPECT_NEAR(items[3].Y, next.Y + 5, 0.01f);  // the short row keeps its height
}

TEST_F(ReportLayout, ChildBandsSumsAndZebraShading) {
  auto ds = quvtest::Rows({{"a", 5}, {"b", 20}, {"c", 7.25}, {"d", 30}, {"e", 0}});
  TDataSetSource rows("t.rows", ds.get());
  Sources.Add(rows);
  Run(Template(R"(<data name="Rows" source="rows" height="5">
  <rect left="0" top="0" width="185" height="5" visible="&lt;Line#&gt; mod 2 = 1"/>
  <text left="0" top="0" width="20" height="5">[rows."Name"]</text>
  <child height="5" visible="&lt;rows.&quot;Betrag&quot;&gt; &gt; 10">
    <text left="0" top="0" width="40" height="5">gross [rows."Name"]</text>
  </child>
  <footer height="5"><text left="0" top="0" width="40" height="5" format="%2.2n">Summe [SUM(&lt;rows."Betrag"&gt;)]</text></footer>
</data>
<summary height="5"><text left="0" top="0" width="40" height="5" format="%2.2n">[SUM(rows.Betrag, Rows)]</text></summary>)"));
  // Only b with 20 and d with 30 exceed 10 and get the child band. The sum is 5 + 20 + 7.25 + 30 +
  // 0 = 62.25, and the summary reaches it from outside the data band by the name Rows.
  const auto& r = Report.Prepared();
  EXPECT_EQ(Texts(r, 0), (std::vector<std::string>{"a", "b", "gross b", "c", "d", "gross d", "e", "Summe 62,25",
                                                   "62,25"}));
  // Shaded: rows 1, 3 and 5, behind them.
  std::vector<float> shaded;
  for (const auto& it : r.Pages[0].Items)
    if (it.Kind == TItemKind::Rect) shaded.push_back(it.Y);
  ASSERT_EQ(shaded.size(), 3u);
  const auto& items = r.Pages[0].Items;
  auto yOf = [&](const std::string& t) {
    for (const auto& it : items)
      if (it.Kind == TItemKind::Text && r.Pages[0].Text(it) == t) return it.Y;
    // A missing text gives -1, which matches no shaded row, so the comparison fails instead of
    // passing by chance.
    return -1.0f;
  };
  EXPECT_EQ(shaded, (std::vector<float>{yOf("a"), yOf("c"), yOf("e")}));
}

TEST_F(ReportLayout, CarryForwardRowsHoldTheRunningSumsAtTheFootAndHeadOfPages) {
  auto ds = quvtest::Rows(Numbered(40, 10.0));
  TDataSetSource rows("t.rows", ds.get());
  Sources.Add(rows);
  Run(Template(std::string(Footer) + R"(
<columnheader height="6"><text left="0" top="0" width="40" height="5">Betrag</text></columnheader>
<data source="rows" height="10">
  <text left="0" top="0" width="40" height="5" format="%2.2n">[rows."Betrag"]</text>
  <carryfooter height="6"><text left="0" top="0" width="60" height="5" format="%2.2n">Uebertrag [SUM(&lt;rows."Betrag"&gt;)]</text></carryfooter>
  <carryheader height="6"><text left="0" top="0" width="60" height="5" format="%2.2n">Uebertrag [SUM(&lt;rows."Betrag"&gt;)]</text></carryheader>
  <footer height="6"><text left="0" top="0" width="60" height="5" format="%2.2n">Total [SUM(&lt;rows."Betrag"&gt;)]</text></footer>
</data>)"));
  const auto& r = Report.Prepared();
  ASSERT_GE(r.Pages.size(), 2u);
  // The last page is left out, since nothing is carried on from it.
  for (size_t p = 0; p + 1 < r.Pages.size(); ++p) {
    const auto here = Texts(r, p), next = Texts(r, p + 1);
    // The rows on this page and the pages before, summed by hand.
    double sum = 0;
    for (size_t q = 0; q <= p; ++q)
      for (const auto& t : Texts(r, q))
        if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) {
          // Only the amounts start with a digit; captions and footers start with a letter.
          // Dropping the separators and dividing by 100 reads the text back: "1.234,56" becomes
          // 123456 and then 1234.56.
          std::string digits;
          for (char c : t)
            if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
          sum += std::stod(digits) / 100;
        }
    const std::string carry = "Uebertrag " + plat::report::ValueText(plat::os::Variant::FromCurrency(sum), "%2.2n");
    // At the foot the carry row stands just above the page number; at the head it follows the
    // column header, which has index 0.
    EXPECT_EQ(here[here.size() - 2], carry) << "foot of page " << p + 1;
    EXPECT_EQ(next[1], carry) << "head of page " << p + 2;
  }
  const auto last = Texts(r, r.Pages.size() - 1);
  // Rows of 10, 20 up to 400 add up to 10 * 820 = 8200.
  EXPECT_EQ(last[last.size() - 2], "Total 8.200,00");
  // The last page has the carry row at its head only, because the total takes the place of the one
  // at its foot.
  EXPECT_EQ(std::count_if(last.begin(), last.end(), [](const std::string& t) { return t.rfind("Uebertrag", 0) == 0; }),
            1);
}

TEST_F(ReportLayout, FootBandsChosenByValuesKnownAfterTheRowsAndGroupSumsStartOver) {
  auto ds = quvtest::Rows({{"A", 5}, {"A", 6}, {"B", 7}});
  TDataSetSource rows("t.rows", ds.get());
  Sources.Add(rows);
  Run(Template(R"x(<pagefooter height="6"><text left="0" top="0" width="80" height="5">[Date], [Time]</text></pagefooter>
<data name="Rows" source="rows" height="5">
  <group condition="rows.Name">
    <footer height="5"><text left="0" top="0" width="40" height="5">Gruppe [SUM(rows.Betrag)]</text></footer>
  </group>
  <footer height="0">
    <child height="5" visible="SUM(rows.Betrag) &gt; 15"><text left="0" top="0" width="40" height="5">Saldo</text></child>
    <child height="5" visible="not (SUM(rows.Betrag) &gt; 15)"><text left="0" top="0" width="40" height="5">Total</text></child>
  </footer>
</data>)x"));
  // Group A gives 5 + 6 = 11 and B starts again at 7, while the band's own sum runs on to 18. As
  // 18 is more than 15, the first child prints and the second stays away.
  EXPECT_EQ(Texts(Report.Prepared(), 0),
            (std::vector<std::string>{"Gruppe 11", "Gruppe 7", "Saldo", "01.04.2024, 12:00:00"}));
}

}  // namespace
