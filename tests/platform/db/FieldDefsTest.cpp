/*
 * Checks lists of field and index definitions by building small ones and probing them. Names count
 * as equal whatever their case, both when one is added and when one is looked up. A field is made
 * from its definition, and a definition knows the list it belongs to, so that changing it moves
 * the list's stamp. Index lookup takes field names and picks an index by its fields, their order
 * and its options.
 */
#include "platform/db/FieldDefs.h"

#include <gtest/gtest.h>

#include <functional>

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
  // Field numbers start at 1 and list positions at 0, so `defs[0]` makes field number 1.
  EXPECT_EQ(f->FieldNo(), 1);
  EXPECT_EQ(defs[1].CreateField()->FieldNo(), 2);
}

// A list's stamp moves with every change of the list or of a definition in
// it, and with nothing else; a copy of a definition belongs to no list.
TEST(FieldDefs, StampMovesWithEveryChangeAndNothingElse) {
  struct TCase {
    const char* Name;
    bool Changes;
    std::function<void(TFieldDefs&)> Step;
  };
  const TCase cases[] = {
      {"add", true, [](TFieldDefs& D) { D.Add("Neu", ftInteger); }},
      {"name", true, [](TFieldDefs& D) { D[0].SetName("Konto"); }},
      {"type", true, [](TFieldDefs& D) { D[0].SetDataType(ftWideString); }},
      {"size", true, [](TFieldDefs& D) { D[0].SetSize(13); }},
      {"precision", true, [](TFieldDefs& D) { D[1].SetPrecision(2); }},
      {"attributes", true, [](TFieldDefs& D) { D[1].SetAttributes(faReadonly); }},
      {"required", true, [](TFieldDefs& D) { D[1].SetRequired(true); }},
      {"assigned definition", true, [](TFieldDefs& D) { D[1] = TFieldDef("Saldo", ftCurrency, 0, false); }},
      {"assigned list", true,
       [](TFieldDefs& D) {
         // This list is filled with the same two definitions D already holds. The stamp must move
         // all the same: assigning a list counts as a change even when the content ends up equal.
         TFieldDefs other;
         other.Add("KtoNr", ftString, 12, true);
         other.Add("Betrag", ftCurrency);
         D.Assign(other);
       }},
      {"cleared", true, [](TFieldDefs& D) { D.Clear(); }},
      {"updated", false, [](TFieldDefs& D) { D.SetUpdated(!D.Updated()); }},
      {"read", false,
       [](TFieldDefs& D) {
         EXPECT_EQ(D.IndexOf("betrag"), 1);
         EXPECT_EQ(D.Find("KTONR").Size(), 12);
         EXPECT_EQ(D[1].CreateField()->FieldNo(), 2);
         EXPECT_THROW((void)D[2], EDatabaseError);
       }},
      {"copy changed", false,
       [](TFieldDefs& D) {
         // Both a change to the copy and an assignment over it must leave D alone. The copy goes
         // to size 40 while `D[0]` stays at 12.
         TFieldDef copy = D[0];
         copy.SetSize(40);
         copy = D[1];
         EXPECT_EQ(D[0].Size(), 12);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFieldDefs defs;
    defs.Add("KtoNr", ftString, 12, true);
    defs.Add("Betrag", ftCurrency);
    const uint64_t before = defs.Stamp();
    EXPECT_NE(before, 0u);
    c.Step(defs);
    // Stamps are compared only for being different, so nothing here relies on their growing or on
    // the size of a step.
    EXPECT_EQ(defs.Stamp() != before, c.Changes);
  }
  // A copy outlives its list and changes nothing of another.
  TFieldDef kept;
  {
    TFieldDefs defs;
    kept = defs.Add("Datum", ftDate);
  }
  // The list that made this definition is gone by now. Had the copy kept a tie to it, the rename
  // would reach into a destroyed object.
  kept.SetName("Valuta");
  EXPECT_EQ(kept.Name(), "Valuta");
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
  // For "KtoNr;Datum" with case ignored, KtoDate has both fields but lacks `ixCaseInsensitive`,
  // and ByKto has the option but only the first field, so none serves. "Ref" fails because it is
  // the second field of ByDate, not a leading one.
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
  // Where `GetIndexForFields` answers nullptr, `FindIndexForFields` throws.
  EXPECT_THROW(defs.FindIndexForFields("Ref"), EDatabaseError);
  EXPECT_EQ(defs.Find("bydate").Fields(), "Datum;Ref");
  EXPECT_THROW(defs.Add("pk", "X"), EDatabaseError);
}
