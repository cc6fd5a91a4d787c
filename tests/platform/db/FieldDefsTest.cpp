#include "platform/db/FieldDefs.h"

#include <gtest/gtest.h>

using namespace plat::db;

TEST(FieldDefs, NamesAreUniqueAndFieldsFollowTheirDefinition) {
  TFieldDefs defs;
  defs.Add("KtoNr", ftString, 12, true);
  defs.Add("Betrag", ftCurrency);
  EXPECT_THROW(defs.Add("ktonr", ftInteger), EDatabaseError);
  EXPECT_EQ(defs.IndexOf("BETRAG"), 1);
  EXPECT_THROW(defs.Find("Nope"), EDatabaseError);
  const std::unique_ptr<TField> f = defs[0].CreateField();
  EXPECT_EQ(f->DataType(), ftString);
  EXPECT_EQ(f->Size(), 12);
  EXPECT_TRUE(f->Required());
  EXPECT_EQ(f->FieldNo(), 1);
  EXPECT_EQ(defs[1].CreateField()->FieldNo(), 2);
}

TEST(IndexDefs, FindAnIndexForFields) {
  TIndexDefs defs;
  defs.Add("PK", "Id", ixPrimary | ixUnique);
  defs.Add("ByDate", "Datum;Ref", 0);
  defs.Add("ByKto", "KtoNr", ixCaseInsensitive | ixUnique);
  defs.Add("Expr", "Text", ixExpression);
  defs.Add("KtoDate", "KtoNr;Datum", 0);
  struct Case {
    const char* fields;
    bool caseInsensitive;
    const char* index;  // nullptr: none serves
  };
  const Case cases[] = {
      {"Id", false, "PK"},
      {"datum;ref", false, "ByDate"},
      {"Datum", false, "ByDate"},        // leading fields of an index
      {"Datum, Ref", false, "ByDate"},   // "," separates as well
      {"KtoNr", false, "ByKto"},         // exact before leading
      {"KtoNr;Datum", true, nullptr},     // no such index ignores case
      {"KtoNr", true, "ByKto"},
      {"Ref", false, nullptr},
      {"Text", false, nullptr},          // expression indexes never serve
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    const TIndexDef* d = defs.GetIndexForFields(c.fields, c.caseInsensitive);
    EXPECT_EQ(d ? d->Name() : "(none)", c.index ? c.index : "(none)") << c.fields;
  }
  EXPECT_THROW(defs.FindIndexForFields("Ref"), EDatabaseError);
  EXPECT_EQ(defs.Find("bydate").Fields(), "Datum;Ref");
  EXPECT_THROW(defs.Add("pk", "X"), EDatabaseError);
}
