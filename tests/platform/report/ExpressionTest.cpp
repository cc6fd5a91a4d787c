/*
 * Tests the expressions and text templates of reports without any layout. TValues stands in for
 * the report: parsed expressions ask it for field values and system variables, so a test sets both
 * and compares the result. Faulty text must already raise while it is parsed, not when it is
 * evaluated.
 */
#include "platform/report/Expression.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using plat::os::Variant;
using plat::report::EReportError;
using plat::report::TExpr;
using plat::report::TTextTemplate;

struct TValues : plat::report::TEvalContext {
  std::map<std::string, Variant> Fields;
  int32_t Line = 1;
  Variant FieldValue(const std::string& Source, const std::string& Field) override {
    // Fields are keyed as "Source.Field" without quotes, so <dbVar."Zebra"> and dbVar.Zebra find
    // the same entry; an unknown key throws std::out_of_range.
    return Fields.at(Source + "." + Field);
  }
  Variant SystemValue(plat::report::TSystemVar Var) override {
    // Every system variable except Line answers 7, which is why the Page# cases expect 7.
    return Var == plat::report::TSystemVar::Line ? Variant(Line) : Variant(7);
  }
};

TEST(ReportExpression, ConditionsOverFieldsAndLineNumbers) {
  TValues v;
  v.Fields["dbVar.Zebra"] = Variant(true);
  v.Fields["dbKonto.Art"] = Variant("B");
  v.Fields["dbKonto.Betrag"] = Variant::FromCurrency(12.5);
  v.Fields["dbJ.MwstSKto"] = Variant("");
  const struct {
    const char* Text;
    int32_t Line;
    bool Expected;
  } cases[] = {
      {"<Line#> mod 2 = 1 and <dbVar.\"Zebra\">", 1, true},
      {"<Line#> mod 2 = 1 and <dbVar.\"Zebra\">", 2, false},
      {"Line# mod 2 = 1", 3, true},
      {"<dbKonto.\"Art\"> >= 'A'", 1, true},
      {"dbKonto.Art < 'A'", 1, false},
      {"<dbKonto.\"Betrag\"> > 12", 1, true},
      {"<dbKonto.\"Betrag\"> <= 12.5", 1, true},
      {"<dbKonto.\"Betrag\"> <> 12.5", 1, false},
      {"not (<dbJ.\"MwstSKto\"> = '')", 1, false},
      {"<dbJ.\"MwstSKto\"> <> '' or <Page#> = 7", 1, true},
      {"", 1, true},
  };
  for (const auto& c : cases) {
    v.Line = c.Line;
    EXPECT_EQ(TExpr::Parse(c.Text).Test(v), c.Expected) << c.Text << " on line " << c.Line;
  }
}

TEST(ReportExpression, FaultsNameTheExpressionAndPosition) {
  for (const char* bad : {"<Line# mod 2", "1 =", "'open", "(1 = 1", "dbKonto.", "<x> = 1 1", "SUM(1"}) {
    try {
      TExpr::Parse(bad);
      ADD_FAILURE() << bad << " parsed";
    } catch (const EReportError& e) {
      // The message has to quote the whole faulty expression, so that it can be found in a
      // template.
      EXPECT_NE(e.Message().find(std::string("\"") + bad + "\""), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("position"), std::string::npos) << e.Message();
    }
  }
}

TEST(ReportExpression, FormatsOfTexts) {
  TValues v;
  v.Fields["s.A"] = Variant::FromCurrency(1234.56);
  v.Fields["s.Zero"] = Variant::FromCurrency(0);
  v.Fields["s.Empty"] = Variant(std::string());
  v.Fields["s.Null"] = Variant::Null();
  v.Fields["s.Neg"] = Variant::FromCurrency(-1234567.891);
  v.Fields["s.Rate"] = Variant(7.7);
  v.Fields["s.Day"] = Variant::FromDate(45383.0);  // 2024-04-01
  const struct {
    const char* Text;
    const char* Format;
    const char* Expected;
  } cases[] = {
      {"[s.A]", "%2.2n", "1.234,56"},
      {"[s.Zero]", "%2.2n", "0,00"},
      {"[s.Empty]", "%2.2n", ""},
      {"[s.Null]", "%2.2n", ""},
      {"[s.Neg]", "%2.2n", "-1.234.567,89"},
      {"[s.Rate]", "%g%%", "7,7%"},
      {"[s.Day]", "dd.mm.yyyy", "01.04.2024"},
      {"[s.A]", "##0.00", "1234,56"},
      {"[s.Neg]", "#,##0.00", "-1.234.567,89"},
      {"Summe: [s.A] EUR", "", "Summe: 1234,56 EUR"},
      {"Seite: [Page#]", "", "Seite: 7"},
      {"[s.Day]", "", "01.04.2024"},
  };
  // Null and empty text print nothing under a number format, while a zero prints "0,00". "%2.2n"
  // and "#,##0.00" group the thousands, "##0.00" does not: 1234.56 becomes "1.234,56" or
  // "1234,56".
  for (const auto& c : cases)
    EXPECT_EQ(TTextTemplate::Parse(c.Text).Eval(v, c.Format), c.Expected) << c.Text << " " << c.Format;
  EXPECT_THROW(TTextTemplate::Parse("[s.A"), EReportError);
}

}  // namespace
