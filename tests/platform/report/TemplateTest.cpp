/*
 * Loads report templates from XML text and checks both outcomes: a good template must arrive in
 * the right fields, and a faulty one must throw EReportError with a message that leads to the
 * fault. The inputs come from the Template helper, which is given the bands first, then the
 * sources, then the page element. The last test works through TReport instead of the plain loader,
 * because only an object that holds a template can show that a failed load leaves the earlier one
 * in place.
 */
#include "platform/report/Template.h"

#include <gtest/gtest.h>

#include "platform/report/Report.h"
#include "tests/platform/report/ReportTestSupport.h"

namespace {

using plat::report::EReportError;
using quvtest::Template;

TEST(ReportTemplate, LoadsPageSetupBandsAndObjects) {
  quvtest::App();
  const auto t = plat::report::LoadTemplate(Template(
      R"(<pageheader height="12"><text left="0" top="0" width="100" height="6" bold="1" size="14">[Page#]</text></pageheader>
<data name="Rows" source="rows" height="5">
  <rect left="0" top="0" width="185" height="5" stretch="1" visible="&lt;Line#&gt; mod 2 = 1"/>
  <text left="0" top="0" width="40" height="5" align="right" format="%2.2n" frame="top,bottom">[rows."Betrag"]</text>
  <child height="4" visible="false"><line left="0" top="0" width="185" height="0"/></child>
  <footer height="5"><text left="0" top="0" width="40" height="5">[SUM(&lt;rows."Betrag"&gt;)]</text></footer>
</data>)",
      "<source ref=\"t.rows\"/>",
      R"(<page paper="A4" orientation="landscape" left="15" right="15" top="15" bottom="10"/>)"));
  EXPECT_TRUE(t->Landscape);
  // A4 upright is 210 by 297 mm, so landscape has to swap the two: 297 wide and 210 high.
  EXPECT_FLOAT_EQ(t->PageWidth(), 297);
  EXPECT_FLOAT_EQ(t->PageHeight(), 210);
  EXPECT_FLOAT_EQ(t->MarginRight, 15);
  // Asserted, not just expected, because the next line takes the first band.
  ASSERT_EQ(t->Data.size(), 1u);
  const auto& rows = *t->Data[0];
  EXPECT_EQ(rows.Source, "rows");
  // Only the band's own rect and text count; the line belongs to the child band and the second
  // text to the footer.
  EXPECT_EQ(rows.Objects.size(), 2u);
  // The mask cuts out the horizontal bits, so other flags of the object do not disturb the
  // comparison.
  EXPECT_EQ(rows.Objects[1].Flags & plat::report::alHMask, plat::report::alRight);
  EXPECT_EQ(rows.Objects[1].Frame, plat::report::frTop | plat::report::frBottom);
  EXPECT_EQ(rows.Children.size(), 1u);
  ASSERT_TRUE(rows.Footer);
  ASSERT_EQ(rows.Feeds.size(), 1u);
  // The SUM in the footer makes the one feed. Addresses are compared here, so rows has to be a
  // reference to the band in the template; a copy would have another address.
  EXPECT_EQ(rows.Feeds[0].ResetAt, &rows);
  EXPECT_EQ(t->Sources, std::vector<std::string>{"t.rows"});
}

TEST(ReportTemplate, FaultsNameLineAndElement) {
  const struct {
    std::string Xml;
    std::string Expected;
  } cases[] = {
      {"<report/>", "begins with \"<?xml\""},
      {"<?xml version=\"1.0\"?>\n<page/>", "Line 2, <page>: the root element must be <report>"},
      {Template("<banner height=\"3\"/>"), "Line 5, <banner>: unknown element in <report>"},
      {Template("<data source=\"rows\"/>"), "Line 5, <data>: attribute \"height\" missing"},
      {Template("<data source=\"rows\" height=\"x\"/>"), "Line 5, <data>: attribute \"height\" is not a valid number"},
      {Template("<title height=\"5\">\n<text left=\"0\" top=\"0\" width=\"5\" height=\"5\" colour=\"red\"/></title>"),
       "Line 6, <text>: unknown attribute \"colour\""},
      {Template("<title height=\"5\">\n<rect left=\"0\" top=\"0\" width=\"5\" height=\"5\" color=\"red\"/></title>"),
       "Line 6, <rect>: attribute \"color\" must be #rrggbb"},
      {Template("<data source=\"rows\" height=\"5\"\n visible=\"1 = \"/>"), "Line 6, <data>: Expression \"1 = \""},
      {Template("<title height=\"5\"><text left=\"0\" top=\"0\" width=\"5\" height=\"5\">[a.b</text></title>"),
       "Line 5, <text>: Text \"[a.b\""},
      {Template("<title height=\"5\"><text left=\"0\" top=\"0\" width=\"5\" height=\"5\">[SUM(1, Nope)]</text></title>\n"
                "<data source=\"rows\" height=\"5\"/>"),
       "no data band \"Nope\" for SUM"},
      {Template("", "", "<page paper=\"A4\" left=\"150\" right=\"70\"/>"), "Line 3, <page>: the margins leave no room"},
      {Template("<title height=\"5\"><picture left=\"0\" top=\"0\" width=\"5\" height=\"5\">AAAA</picture></title>"),
       "<picture>: the picture is not a PNG or JPEG"},
      {Template("<title height=\"5\"></summary>"), "Line 5: Opening and ending tag mismatch"},
  };
  for (const auto& c : cases) {
    try {
      plat::report::LoadTemplate(c.Xml);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << c.Xml << " loaded";
    } catch (const EReportError& e) {
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message() << "\nexpected: " << c.Expected;
    }
  }
}

TEST(ReportTemplate, AFailedLoadKeepsTheTemplateBefore) {
  plat::report::TReport r;
  r.LoadFromText(Template("<data source=\"rows\" height=\"5\"/>"));
  // The second text lacks the source attribute, so it must be refused and the band from the first
  // load must still be there.
  EXPECT_THROW(r.LoadFromText(Template("<data height=\"5\"/>")), EReportError);
  ASSERT_TRUE(r.Loaded());
  EXPECT_EQ(r.Template().Data.size(), 1u);
  EXPECT_THROW(r.LoadFromFile("/nonexistent/t.xml"), EReportError);
  // A source the template names must be registered when it is prepared.
  plat::report::TSourceList none;
  // The empty list cannot supply "t.rows", so the name is missed in Prepare, not when the template
  // is loaded.
  r.SetSources(&none);
  try {
    r.Prepare();
    ADD_FAILURE();
  } catch (const EReportError& e) {
    EXPECT_EQ(e.Message(), "Data source \"t.rows\" is not registered");
  }
}

}  // namespace
