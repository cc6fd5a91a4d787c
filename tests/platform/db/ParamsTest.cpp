/*
 * Checks how the parameters of an SQL statement are found, filled and copied. ParseSQL replaces
 * each ":name" marker by "?" and, when asked to, rebuilds the list with one parameter per name.
 * Values are then set through ParamByName, where the setter used also decides the data type. Whole
 * lists are copied with Assign or matched by name with AssignValues, and a single parameter can
 * take over type and value from a dataset field.
 */
#include "platform/db/Params.h"

#include <gtest/gtest.h>

#include "platform/db/MemDataSet.h"

using namespace plat::db;
using plat::os::Variant;

TEST(Params, ParseFindsTheMarkersOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
    const char* text;
  };
  // A doubled colon gives a plain one and no parameter: "z = ::d" becomes "z = :d". A repeated
  // name keeps its first spelling but still yields a "?" at each place, so there can be more "?"
  // than parameters.
  const Case cases[] = {
      {"select :a from t where x = :b and y = ':c' and z = ::d", {"a", "b"},
       "select ? from t where x = ? and y = ':c' and z = :d"},
      {"where a=:Konto or b=:konto", {"Konto"}, "where a=? or b=?"},  // one parameter per name
      {"where t = \":\" and [a:b] = :p", {"p"}, "where t = \":\" and [a:b] = ?"},
      {"where a = 'it''s :x' and b = :y", {"y"}, "where a = 'it''s :x' and b = ?"},
      {"-- :gone\nselect :kept /* :gone */", {"kept"}, "-- :gone\nselect ? /* :gone */"},
      {"where d = :Datum_1, e = :Ü1", {"Datum_1", "Ü1"}, "where d = ?, e = ?"},
      {"a : b, c:", {}, "a : b, c:"},
      {"unterminated ':x", {}, "unterminated ':x"},
  };
  for (const Case& c : cases) {
    TParams params;
    EXPECT_EQ(params.ParseSQL(c.sql, true), c.text) << c.sql;
    // Collected in list order, so the comparison also checks that parameters stand in the order of
    // their first marker.
    std::vector<std::string> names;
    for (int32_t i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
    EXPECT_EQ(names, c.names) << c.sql;
  }
  TParams kept;
  kept.CreateParam(ftInteger, "old");
  kept.ParseSQL(":new", false);
  EXPECT_EQ(kept.Count(), 1);  // without DoCreate the list stays
  EXPECT_EQ(kept.ParseSQL("select 'x' from t", false), "select 'x' from t");
  EXPECT_EQ(kept.Count(), 1);
  // A text without markers leaves a created list empty.
  EXPECT_EQ(kept.ParseSQL("select 'x' from t", true), "select 'x' from t");
  EXPECT_EQ(kept.Count(), 0);
}

TEST(Params, TypedValuesAndLookup) {
  TParams params;
  params.ParseSQL("insert into T values (:Text, :Count, :Amount, :Day, :Flag, :Pic)", true);
  params.ParamByName("text").SetAsString("Gebühr");
  params.ParamByName("Count").SetAsInteger(3);
  params.ParamByName("Amount").SetAsCurrency(12.345);
  // A date parameter drops the time of day: 45000.75 reads back as 45000.
  params.ParamByName("Day").SetAsDate(45000.75);
  params.ParamByName("Flag").SetValue(Variant(true));
  // The length is given because the data starts with a zero byte, which would otherwise end the
  // string at once.
  params.ParamByName("Pic").SetAsBlob(std::string("\0\1", 2));
  EXPECT_EQ(params.ParamByName("Text").DataType(), ftString);
  EXPECT_EQ(params.ParamByName("Text").Value().AsAnsiString(), "Geb\xFChr");  // held as Windows-1252
  EXPECT_EQ(params.ParamByName("Text").AsString(), "Gebühr");
  EXPECT_EQ(params.ParamByName("Count").AsString(), "3");
  EXPECT_EQ(params.ParamByName("Amount").DataType(), ftCurrency);
  EXPECT_DOUBLE_EQ(params.ParamByName("Amount").AsFloat(), 12.345);
  EXPECT_EQ(params.ParamByName("Day").AsDateTime(), 45000);
  EXPECT_EQ(params.ParamByName("Flag").DataType(), ftBoolean);
  EXPECT_EQ(params.ParamByName("Pic").AsBlob(), std::string("\0\1", 2));
  EXPECT_TRUE(params.ParamByName("Flag").Bound());
  EXPECT_THROW(params.ParamByName("Nope"), EDatabaseError);
  EXPECT_EQ(params.FindParam("Nope"), nullptr);

  TParams copy;
  copy.Assign(params);
  EXPECT_TRUE(copy.IsEqual(params));
  copy.ParamByName("Count").Clear();
  EXPECT_TRUE(copy.ParamByName("Count").IsNull());
  EXPECT_EQ(copy.ParamByName("Count").AsInteger(), 0);
  // Clearing the copy did not reach the original, which still supplies the 3 for "Count" below.
  EXPECT_FALSE(copy.IsEqual(params));
  TParams fresh;
  fresh.ParseSQL(":Count :Other", true);
  fresh.AssignValues(params);
  EXPECT_EQ(fresh.ParamByName("Count").AsInteger(), 3);
  EXPECT_TRUE(fresh.ParamByName("Other").IsNull());
}

TEST(Params, TakeTypeAndValueOfAField) {
  TMemDataSet ds;
  ds.FieldDefs().Add("Nr", ftString, 8);
  ds.Open();
  ds.AppendRecord({Variant(u"4711")});
  TParam p("Nr");
  p.AssignField(ds.FieldByName("Nr"));
  EXPECT_EQ(p.DataType(), ftString);
  EXPECT_EQ(p.AsString(), "4711");
  // The new record has no value yet, so the second AssignField must replace "4711" by null and
  // still set the type.
  ds.Append();
  p.AssignField(ds.FieldByName("Nr"));
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(p.DataType(), ftString);
}
