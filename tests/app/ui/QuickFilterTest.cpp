// The quick filter's expression: what is typed stays a value.
#include <gtest/gtest.h>

#include "app/ui/QuickFilter.h"
#include "platform/db/ClientDataSet.h"

namespace quv {
namespace {

TEST(QuickFilter, TypedTextIsEscapedIntoTheLikePattern) {
  struct Case {
    const char* Typed;
    const char* Expr;
  };
  // Quotes are always doubled. Only when the text holds % or _ does an escape clause follow, and
  // then backslashes are doubled as well: "c:\x 5%" becomes "c:\\x 5\%", while "c:\x" stays as
  // typed. Empty text gives an empty expression.
  const Case cases[] = {
      {"Miete", "Text like '%Miete%'"},
      {"O'Neil", "Text like '%O''Neil%'"},
      {"x' or 'a'='a", "Text like '%x'' or ''a''=''a%'"},
      {"50%", "Text like '%50\\%%' escape '\\'"},
      {"a_b", "Text like '%a\\_b%' escape '\\'"},
      {"c:\\x 5%", "Text like '%c:\\\\x 5\\%%' escape '\\'"},
      {"c:\\x", "Text like '%c:\\x%'"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    EXPECT_EQ(QuickFilterExpr({"Text"}, c.Typed), c.Expr);
  }
}

TEST(QuickFilter, EveryFieldIsJoinedWithOr) {
  EXPECT_EQ(QuickFilterExpr({"Text", "Beleg"}, "Miete"), "Text like '%Miete%' or Beleg like '%Miete%'");
  // The escape clause belongs to a single like, so it is repeated for each field.
  EXPECT_EQ(QuickFilterExpr({"Text", "Beleg"}, "5%"),
            "Text like '%5\\%%' escape '\\' or Beleg like '%5\\%%' escape '\\'");
  // Without fields there is nothing to compare, and the expression is empty.
  EXPECT_EQ(QuickFilterExpr({}, "Miete"), "");
}

// Typed text that used to break the filter or change its logic now finds
// just the rows that hold it.
TEST(QuickFilter, QuotesInTheTextFindTheirRowsWithoutAnError) {
  plat::db::TClientDataSet ds;
  // The field has to be defined before CreateDataSet builds the table from it.
  ds.FieldDefs().Add("Text", plat::db::ftString, 40);
  ds.CreateDataSet();
  for (const char* text : {"O'Neil Miete", "Miete März", "Bank", "x' or 'a'='a"})
    ds.AppendRecord({plat::os::Variant(std::string(text))});
  struct Case {
    const char* Typed;
    int Rows;
  };
  // "Miete" and the single quote each occur in two of the four rows. The third text must find
  // nothing: it is searched for as a whole, and the stored row ends in 'a and not in 'b.
  const Case cases[] = {{"Miete", 2}, {"O'Neil", 1}, {"x' or 'a'='b", 0}, {"'", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    ds.SetFilterText(QuickFilterExpr({"Text"}, c.Typed));
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), c.Rows);
  }
}

}  // namespace
}  // namespace quv
