/*
 * Checks the conversions between three forms of table definitions: the framework's, the advanced
 * ones and the engine's. Some tests compare converted lists directly; those on the fixture also
 * create a table in a MEMORY session and read its definitions back from the open cursor. ToEngine
 * turns advanced definitions into engine ones, and Names flattens a constraint list to strings so
 * that content and order are compared in one step. SameDefinition and AddStaleDefinitions serve
 * the tests on reused lists, where old settings must not show through. Names cross an encoding
 * border on the way: engine names are Windows-1252, framework names are not.
 */
#include "engine/components/VLMAdvDefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::Connected;
using quvtest::TDataCursor;

namespace {

// The framework types that come back as another one: several framework types
// share one column type, which shows as the first of them.
plat::db::TFieldType ShownAs(plat::db::TFieldType Type) {
  // The round trip test applies this to the expected type only, so a column defined as ftOraClob
  // must come back as ftBlob, while a type not listed must come back as itself.
  switch (Type) {
    case plat::db::ftBCD:
      return plat::db::ftFloat;
    case plat::db::ftParadoxOle:
    case plat::db::ftTypedBinary:
    case plat::db::ftDBaseOle:
    case plat::db::ftOraBlob:
    case plat::db::ftOraClob:
      return plat::db::ftBlob;
    default:
      return Type;
  }
}

// Only these types get a length in the round trip test. The others are defined with size 0, since
// the size read back is compared with the one given.
bool IsDeclaredWithSize(plat::db::TFieldType Type) {
  return Type == plat::db::ftFixedChar || Type == plat::db::ftString || Type == plat::db::ftWideString ||
         Type == plat::db::ftBytes || Type == plat::db::ftVarBytes;
}

// The constraint names, in order, with "NN:" or "CK:" and the column for
// NOT NULL and CHECK.
std::vector<std::string> Names(const TVLMConstraintDefs& Defs) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < Defs.Count(); ++i) {
    const TVLMConstraintDef* def = Defs.GetConstraintDef(i);
    // ConstraintType decides which class the definition is cast to, so it has to be tested before
    // a column name is read. Key constraints fall through to the last branch and show their own
    // name, such as "C_PK$Nr".
    if (def->ConstraintType == ctNotNull)
      out.push_back("NN:" + static_cast<const TVLMConstraintDefNotNull*>(def)->ColumnName);
    else if (def->ConstraintType == ctCheck)
      out.push_back("CK:" + static_cast<const TVLMConstraintDefNotNull*>(def)->ColumnName);
    else
      out.push_back(def->Name);
  }
  return out;
}

// The engine's definitions of a table to be made from advanced ones.
struct TEngineDefs {
  TVLMFieldDefs Fields;
  TVLMIndexDefs Indexes;
  TVLMConstraintDefs Constraints;
};

// The three calls build on each other. The framework fields come first because the index
// conversion takes them as its field list. The indexes must be filled before the last call, which
// makes the key constraints from Out.Indexes as well as NOT NULL and CHECK from the columns. Out
// is expected to be new: one TEngineDefs serves one conversion.
void ToEngine(const TVLMAdvFieldDefs& Adv, const TVLMAdvIndexDefs& AdvIndexes, bool Temporary, TEngineDefs& Out) {
  plat::db::TFieldDefs framework;
  AdvFieldDefsToFieldDefs(Adv, framework);
  AdvIndexDefsToEngineIndexDefs(AdvIndexes, framework, Out.Indexes);
  AdvFieldDefsToEngineDefs(Adv, Out.Fields, Out.Indexes, Temporary, Out.Constraints);
}

// Gives each test its own engine scope and connected session. A test holds the returned table in a
// local variable, so the table is gone before the session it points to is destroyed.
class AdvDefsOnTable : public ::testing::Test {
protected:
  // A table created from the advanced definitions, open, with its
  // definitions read back into Back.
  std::unique_ptr<TDataCursor> CreateAndReadBack(const std::string& Name, const TVLMAdvFieldDefs& Adv,
                                                 TVLMAdvFieldDefs& Back,
                                                 const TVLMAdvIndexDefs& AdvIndexes = TVLMAdvIndexDefs()) {
    // The engine definitions are needed only until CreateTable returns. What lands in Back is read
    // from the opened cursor, not from them, so a setting the table failed to keep shows up as a
    // difference.
    TEngineDefs engine;
    ToEngine(Adv, AdvIndexes, false, engine);
    auto table = std::make_unique<TDataCursor>(session.get(), Name);
    table->Cursor.CreateTable(engine.Fields, engine.Indexes, engine.Constraints);
    table->Open();
    // Both the visible and the full field definitions go in, along with the constraints, because
    // NOT NULL and value limits are kept as constraints and have to be put back on their columns.
    EngineDefsToAdvFieldDefs(table->Cursor.VisibleFieldDefs, table->Cursor.FieldDefs, table->Cursor.ConstraintDefs,
                             Back);
    // The table is returned open so that the test can go on to inspect its cursor or insert rows.
    return table;
  }

  // Declared before the session on purpose: members are built in this order and destroyed in
  // reverse, so the engine scope outlives the session.
  TVLMEngineScope engine;
  std::unique_ptr<TVLMLocalSession> session = Connected("MEMORY");
};

}  // namespace

// Framework definitions of every field type of the SQL type table go to the
// advanced definitions, into a real table through the engine's definitions,
// and come back unchanged: name, type, size and the NOT NULL flag.
TEST_F(AdvDefsOnTable, FrameworkDefinitionsSurviveARoundTripThroughATableForEveryFieldType) {
  plat::db::TFieldDefs framework;
  for (int32_t row = 0; row < kSQLFieldTypeCount; ++row) {
    const plat::db::TFieldType type = SQLFieldTypes[row].FieldType;
    // The row number keeps names distinct even if two rows share an SQL name. Even rows are
    // required and odd ones are not, so row 0 gives a required "F1_..." and row 1 an optional
    // "F2_...".
    framework.Add("F" + std::to_string(row + 1) + "_" + std::string(SQLFieldTypes[row].SqlName), type,
                  IsDeclaredWithSize(type) ? 12 : 0, row % 2 == 0);
  }
  // A name with a letter outside ASCII has to be converted to the engine's Windows-1252 and back
  // again to compare equal.
  framework.Add("Straße", plat::db::ftString, 30, true);

  TVLMAdvFieldDefs adv;
  FieldDefsToAdvFieldDefs(framework, adv);
  TVLMAdvFieldDefs readBack;
  const auto table = CreateAndReadBack("AllTypes", adv, readBack);
  plat::db::TFieldDefs back;
  AdvFieldDefsToFieldDefs(readBack, back);
  // What the dataset builds from the engine's definitions directly.
  plat::db::TFieldDefs direct;
  // The second way back skips the advanced definitions, so both routes are held against the same
  // expectations below.
  EngineDefsToFieldDefs(table->Cursor.VisibleFieldDefs, table->Cursor.ConstraintDefs, direct);

  // Both counts must match before the loop, which uses one index for all three lists and for
  // readBack.
  ASSERT_EQ(back.Count(), framework.Count());
  ASSERT_EQ(direct.Count(), framework.Count());
  for (int32_t i = 0; i < framework.Count(); ++i) {
    const plat::db::TFieldDef& want = framework[i];
    SCOPED_TRACE(want.Name());
    // Name, shown type and size must agree on both routes; only the NOT NULL flag differs between
    // them and is checked separately.
    for (const plat::db::TFieldDefs* got : {&back, &direct}) {
      EXPECT_EQ((*got)[i].Name(), want.Name());
      EXPECT_EQ((*got)[i].DataType(), ShownAs(want.DataType()));
      EXPECT_EQ((*got)[i].Size(), want.Size());
    }
    // Through the advanced definitions the flag comes back as given, also for an autoincrement
    // column. The direct route reports such a column as not required even if it was defined NOT
    // NULL.
    EXPECT_EQ(back[i].Required(), want.Required());
    // The engine gives an autoincrement column its value itself.
    EXPECT_EQ(direct[i].Required(), want.Required() && !IsAutoIncAdvancedType(readBack.Def(i)->DataType));
  }
}

// Primary and unique indexes become key constraints named after their
// columns; a plain index gives none. "," and ";" separate columns alike.
TEST(AdvDefs, PrimaryAndUniqueIndexesBecomeKeyConstraintsNamedAfterTheirColumns) {
  TVLMAdvFieldDefs adv;
  // The columns are neither required nor limited, so any constraint found later can only come from
  // the index.
  for (const char* name : {"Nr", "Datum", "A", "B"}) adv.Add(name, aftInteger);
  // With both ixPrimary and ixUnique set, the primary key wins and there is still just one
  // constraint, "C_PK$Nr". Blanks around names are dropped, so " A , B " gives "C_Unique$A$B", and
  // ixDescending neither creates a constraint nor changes a name.
  const struct {
    const char* Fields;
    TVLMIndexOptions Options;
    std::vector<std::string> Constraints;
  } cases[] = {
      {"Nr;Datum", ixPrimary, {"C_PK$Nr$Datum"}},
      {"Nr", ixPrimary | ixUnique, {"C_PK$Nr"}},
      {"A;B", ixUnique, {"C_Unique$A$B"}},
      {"A,B", ixUnique, {"C_Unique$A$B"}},
      {" A , B ", ixUnique | ixDescending, {"C_Unique$A$B"}},
      {"A;B", 0, {}},
      {"Datum", ixDescending | ixCaseInsensitive, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fields);
    TVLMAdvIndexDefs advIndexes;
    advIndexes.Add("Idx", c.Fields, c.Options);
    TEngineDefs engine;
    ToEngine(adv, advIndexes, false, engine);
    EXPECT_EQ(Names(engine.Constraints), c.Constraints);
    // Without a key constraint there is no entry 0 to look at.
    if (c.Constraints.empty()) continue;
    // The cast holds because the only constraint here is a primary or unique key; both are read
    // through the unique key's class.
    const auto* key = static_cast<const TVLMConstraintDefUnique*>(engine.Constraints.GetConstraintDef(0));
    EXPECT_EQ(key->IndexName, "Idx");
    // The key must list the same columns in the same order as the engine index it was made from,
    // which it refers to by IndexName.
    std::vector<std::string> columns;
    for (const auto& column : key->Columns) columns.push_back(column.ColumnName);
    std::vector<std::string> expected;
    for (const auto& column : engine.Indexes.GetIndexDef(0)->Columns) expected.push_back(column->FieldName);
    EXPECT_EQ(columns, expected);
  }
}

// NOT NULL and value limits become constraints, but not for a temporary
// table, which keeps only its keys.
TEST(AdvDefs, TemporaryTablesKeepKeyConstraintsButDropNotNullAndCheck) {
  TVLMAdvFieldDefs adv;
  adv.Add("Nr", aftInteger, 0, true);
  // One limit is enough for a CHECK constraint; the other stays null and is verified as such
  // below.
  adv.Add("Betrag", aftCurrency)->MinValue.SetAsCurrency(0);  // no maximum
  adv.Add("Text", aftString, 40);
  TVLMAdvIndexDefs advIndexes;
  advIndexes.Add("PK", "Nr", ixPrimary);
  advIndexes.Add("ByText", "Text", ixUnique);

  for (const bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary" : "stored");
    TEngineDefs engine;
    ToEngine(adv, advIndexes, temporary, engine);
    const TVLMConstraintDefs& constraints = engine.Constraints;
    // Being temporary affects the constraints only: all three columns are there in both runs.
    ASSERT_EQ(engine.Fields.Count(), 3);
    if (temporary) {
      EXPECT_EQ(Names(constraints), (std::vector<std::string>{"C_PK$Nr", "C_Unique$Text"}));
      continue;
    }
    // The order matters here: column constraints come before the key constraints, and the cast
    // below counts on the CHECK being at position 1.
    EXPECT_EQ(Names(constraints), (std::vector<std::string>{"NN:Nr", "CK:Betrag", "C_PK$Nr", "C_Unique$Text"}));
    const auto* check = static_cast<const TVLMConstraintDefCheck*>(constraints.GetConstraintDef(1));
    EXPECT_FALSE(check->MinValue.IsNull());
    EXPECT_EQ(check->MinValue.AsCurrency(), 0);
    EXPECT_TRUE(check->MaxValue.IsNull());
  }
}

// A copy that leaves out temporary indexes judges them by their flag only: a
// user's index whose name holds "temporary" is a real one and keeps its key.
TEST(AdvDefs, CopiesLeaveOutTemporaryIndexesByTheirFlagNotByTheirName) {
  TVLMAdvFieldDefs adv;
  adv.Add("Nr", aftInteger);
  adv.Add("Name", aftString, 20);
  TVLMAdvIndexDefs source;
  source.Add("TemporaryKey", "Nr", ixPrimary);
  source.Add("NotTemporaryUnique", "Name", ixUnique);
  // The last argument is the Temporary flag. This index has it set though its name says nothing of
  // it, the reverse of the two above.
  source.Add("Sorting", "Name", 0, true);

  TVLMAdvIndexDefs copy;
  // The second argument asks for temporary indexes to be left out, so two of the three are copied.
  copy.Assign(source, true);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.GetDef(0)->Name, "TemporaryKey");
  EXPECT_EQ(copy.GetDef(1)->Name, "NotTemporaryUnique");
  TEngineDefs engine;
  // The copied indexes still have to yield their keys, which shows that the options came along
  // with the names.
  ToEngine(adv, copy, false, engine);
  EXPECT_EQ(Names(engine.Constraints), (std::vector<std::string>{"C_PK$Nr", "C_Unique$Name"}));

  // Assigning again replaces the earlier content: the count is 3, not 2 + 3.
  copy.Assign(source, false);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_TRUE(copy.GetDef(2)->Temporary);
}

// Covers lookup, deep copying and deletion in both list types. Case is ignored for letters outside
// ASCII too, but an umlaut is never taken for its base letter.
TEST(AdvDefs, ListsFindCopyAndDeleteByNameWithoutRegardToCase) {
  TVLMAdvFieldDefs fields;
  fields.Add("Nr", aftInteger);
  // Names inside the engine are Windows-1252: "Änderung".
  TVLMAdvFieldDef* text = fields.Add("\xC4nderung", aftString, 30, true, acaZLIB, 6);
  text->DefaultValue.SetAsAnsiString("x");
  // "A" and "Ä" are different letters, so this finds nothing, while the next lookup differs from
  // the stored name in case only: \xE4 is the small form of \xC4.
  EXPECT_EQ(fields.Find("ANDERUNG"), nullptr);
  EXPECT_EQ(fields.Find("\xE4NDERung"), text);
  TVLMAdvFieldDefs copy;
  copy.Assign(fields);
  ASSERT_EQ(copy.Count(), 2);
  // The copy owns definitions of its own. That is why deleting "NR" from it further down leaves
  // the source with both fields.
  EXPECT_NE(copy.Def(1), text);
  EXPECT_EQ(copy.Def(1)->DefaultValue.AsAnsiString(), "x");
  EXPECT_EQ(copy.Def(1)->BLOBCompressionMode, 6);
  copy.DeleteFieldDef("NR");
  EXPECT_EQ(copy.Count(), 1);
  EXPECT_EQ(fields.Count(), 2);

  TVLMAdvIndexDefs indexes;
  indexes.Add("ByNr", "Nr", ixUnique);
  indexes.Add("ByName", "Name");
  indexes.DeleteIndexDef("BYNR");
  ASSERT_EQ(indexes.Count(), 1);
  // The deletion moves the remaining index up to position 0, where lookup by name must find the
  // same object.
  EXPECT_EQ(indexes.Find("byname"), indexes.GetDef(0));
}

namespace {

// Whether two column definitions say the same in every member.
bool SameDefinition(const TVLMAdvFieldDef& A, const TVLMAdvFieldDef& B) {
  // The data type of a value is compared even when the value is null, so a cleared default that
  // kept its former type counts as a difference. The text of the default is read only if it is not
  // null; the null flags have been found equal by then.
  return A.Name == B.Name && A.ObjectID == B.ObjectID && A.DataType == B.DataType && A.Required == B.Required &&
         A.Size == B.Size && A.DefaultValue.IsNull() == B.DefaultValue.IsNull() &&
         A.DefaultValue.DataType() == B.DefaultValue.DataType() &&
         (A.DefaultValue.IsNull() || A.DefaultValue.AsAnsiString() == B.DefaultValue.AsAnsiString()) &&
         A.MinValue.IsNull() == B.MinValue.IsNull() && A.MaxValue.IsNull() == B.MaxValue.IsNull() &&
         A.MinValue.DataType() == B.MinValue.DataType() && A.MaxValue.DataType() == B.MaxValue.DataType() &&
         A.AutoincIncrement == B.AutoincIncrement && A.AutoincInitialValue == B.AutoincInitialValue &&
         A.AutoincMinValue == B.AutoincMinValue && A.AutoincMaxValue == B.AutoincMaxValue &&
         A.AutoincCycled == B.AutoincCycled && A.BLOBCompressionAlgorithm == B.BLOBCompressionAlgorithm &&
         A.BLOBCompressionMode == B.BLOBCompressionMode && A.BLOBBlockSize == B.BLOBBlockSize;
}

// Three definitions with no member as a new one has it.
void AddStaleDefinitions(TVLMAdvFieldDefs& Defs) {
  // Every setting differs from that of a new definition, so a member that a reset or copy forgets
  // makes SameDefinition fail.
  for (const char* name : {"A", "B", "C"}) {
    TVLMAdvFieldDef* def = Defs.Add(name, aftString, 40, true, acaZLIB, 9);
    def->ObjectID = 5;
    def->DefaultValue.SetAsAnsiString("old");
    def->MinValue.SetAsInteger(1);
    def->MaxValue.SetAsInteger(2);
    def->AutoincIncrement = 3;
    def->AutoincInitialValue = 4;
    def->AutoincMinValue = 5;
    def->AutoincMaxValue = 6;
    def->AutoincCycled = true;
    def->BLOBBlockSize = 77;
  }
}

}  // namespace

// A list copied into again holds what a new list would: its definitions
// take the copies in place, the surplus goes, the lacking ones are added.
TEST(AdvDefs, FieldListCopiedIntoAgainHoldsWhatANewOneWould) {
  TVLMAdvFieldDefs stale;
  AddStaleDefinitions(stale);
  TVLMAdvFieldDefs source;
  source.Add("Nr", aftInteger);
  source.Add("Betrag", aftCurrency)->DefaultValue.SetAsInteger(0);
  TVLMAdvFieldDefs fresh;
  fresh.Assign(source);
  // Remembered to prove that the assignment below fills the existing object instead of replacing
  // it.
  const TVLMAdvFieldDef* first = stale.Def(0);
  stale.Assign(source);
  // Three stale definitions take in two, so the third has to go.
  ASSERT_EQ(stale.Count(), 2);
  EXPECT_EQ(stale.Def(0), first);
  for (int32_t i = 0; i < 2; ++i) EXPECT_TRUE(SameDefinition(*stale.Def(i), *fresh.Def(i))) << i;
  // Now the source is longer than the target, 3 against 2, which covers the case where a
  // definition has to be added.
  source.Add("Text", aftString, 20);
  TVLMAdvFieldDefs longer;
  longer.Assign(source);
  stale.Assign(source);
  ASSERT_EQ(stale.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(SameDefinition(*stale.Def(i), *longer.Def(i))) << i;
}

// A cleared list hands the definitions it held out again, first the first,
// each as a new one is, and makes new ones beyond them.
TEST(AdvDefs, ClearedFieldListHandsItsDefinitionsOutAgainAsNewOnes) {
  TVLMAdvFieldDefs defs;
  AddStaleDefinitions(defs);
  const TVLMAdvFieldDef* first = defs.Def(0);
  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
  // The list held three definitions, so rounds 0 to 2 are served from those and round 3 goes
  // beyond them. That last round calls AddFieldDef without a name or type, and so must equal an
  // untouched definition.
  for (int32_t i = 0; i < 4; ++i) {
    const TVLMAdvFieldDef* def = i == 3 ? defs.AddFieldDef() : defs.Add("N", aftInteger);
    if (i == 0) EXPECT_EQ(def, first);
    TVLMAdvFieldDef expected;
    if (i < 3) {
      expected.Name = "N";
      expected.DataType = aftInteger;
    }
    EXPECT_TRUE(SameDefinition(*def, expected)) << i;
  }
}

// Each case runs one failing call and checks both the error code and the message text. The objects
// above the table are shared by reference, so a case must not depend on what an earlier one left
// in them.
TEST(AdvDefs, MissingDefinitionsAndUnknownConstraintsRaiseTheirCodes) {
  // A table's engine definitions: Nr with object id 7.
  TVLMFieldDefs columns;
  TVLMFieldDef* nr = columns.AddCreated();
  nr->Name = "Nr";
  nr->ObjectID = 7;
  nr->SetFieldDefDataType(aftInteger, 0);
  nr->FieldNoReference = 0;
  plat::db::TFieldDefs framework;
  framework.Add("Nr", plat::db::ftInteger);
  TVLMAdvFieldDefs adv;
  adv.Add("Nr", aftInteger);
  TVLMAdvIndexDefs advIndexes;
  advIndexes.Add("ByNr", "Nr");

  // The constraint cases find their column by object id, not by name: the only column has id 7, so
  // ids 99 and 98 miss, and the message shows the id instead of "Weg". In the last index case "Nr"
  // is found and the message names the first field that is not.
  const struct {
    const char* What;
    std::function<void()> Run;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"delete missing field", [&] { adv.DeleteFieldDef("Fehlt"); }, 30349, "Field 'Fehlt' not found"},
      {"delete missing index", [&] { advIndexes.DeleteIndexDef("Fehlt"); }, 20190, "Index 'Fehlt' not found"},
      {"foreign key read back",
       [&] {
         TVLMConstraintDefs constraints;
         constraints.InternalAdd(std::make_unique<TVLMConstraintDef>(ctFK));
         EngineDefsToAdvFieldDefs(columns, columns, constraints, adv);
       },
       30039, "Not implemented yet"},
      {"NOT NULL on a missing column",
       [&] {
         TVLMConstraintDefs constraints;
         constraints.AddNotNull("Weg")->ColumnObjectID = 99;
         EngineDefsToAdvFieldDefs(columns, columns, constraints, adv);
       },
       30032, "Field #99 not found"},
      {"CHECK on a missing column",
       [&] {
         TVLMConstraintDefs constraints;
         constraints.AddCheck("Weg", TVLMVariant(), TVLMVariant())->ColumnObjectID = 98;
         EngineDefsToAdvFieldDefs(columns, columns, constraints, adv);
       },
       30031, "Field #98 not found"},
      {"framework type without a column type",
       [&] {
         plat::db::TFieldDefs cursor;
         cursor.Add("C", plat::db::ftCursor);
         FieldDefsToAdvFieldDefs(cursor, adv);
       },
       30289, "Unknown DataType: '22'"},
      {"index without name",
       [&] {
         TVLMIndexDef def;
         FillEngineIndexDef(def, "", "Nr", 0, false, "", "", "", framework);
       },
       20048, "Invalid index name ''"},
      {"index without fields",
       [&] {
         TVLMIndexDef def;
         FillEngineIndexDef(def, "I", " ", 0, false, "", "", "", framework);
       },
       20049, "Cannot find index field ''"},
      {"index on a missing field",
       [&] {
         TVLMIndexDef def;
         FillEngineIndexDef(def, "I", "Nr;Weg", 0, false, "", "", "", framework);
       },
       20050, "Cannot find index field 'Weg'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::string message;
    // CodeOf runs the call and hands back the code of the error it raised, with the text in
    // message.
    EXPECT_EQ(CodeOf(c.Run, &message), c.Code);
    // The part from " - Native error" on is cut off before comparing. If it is absent, find
    // returns npos and substr keeps the whole message.
    EXPECT_EQ(message.substr(0, message.find(" - Native error")), c.Message);
  }
}

// Column orders, case rules and indexed sizes of an engine index from the
// advanced lists, and back.
TEST(AdvDefs, IndexColumnsTakeOrderCaseAndIndexedSizeFromTheirLists) {
  plat::db::TFieldDefs framework;
  for (const char* name : {"A", "B", "C"}) framework.Add(name, plat::db::ftString, 40);
  // An indexed size that is left out becomes 20: "5;;7" gives 5, 20, 7, and "30" for three columns
  // gives 30, 20, 20. An option such as ixDescending covers all columns unless the matching list
  // names some; then the list alone counts, so "C" leaves A and B ascending.
  const struct {
    const char* What;
    TVLMIndexOptions Options;
    const char* Desc;
    const char* CaseIns;
    const char* Sizes;
    std::vector<bool> Descending, CaseInsensitive;
    std::vector<int32_t> IndexedSizes;
  } cases[] = {
      {"plain", 0, "", "", "", {false, false, false}, {false, false, false}, {20, 20, 20}},
      {"listed columns", 0, "b", "A,C", "5;;7", {false, true, false}, {true, false, true}, {5, 20, 7}},
      {"options for all", ixDescending | ixCaseInsensitive, "", "", "30", {true, true, true}, {true, true, true},
       {30, 20, 20}},
      {"a list overrides its option", ixDescending, "C", "", "", {false, false, true}, {false, false, false},
       {20, 20, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TVLMIndexDef def;
    // "b" stands for the framework field "B", and the lists are matched without regard to case as
    // well. ixUnique is added in every case, so the Unique and Primary flags are checked along
    // with the columns.
    FillEngineIndexDef(def, "Idx", "A;b;C", c.Options | ixUnique, true, c.Desc, c.CaseIns, c.Sizes, framework);
    EXPECT_TRUE(def.Unique);
    EXPECT_FALSE(def.Primary);
    EXPECT_TRUE(def.Temporary);
    ASSERT_EQ(def.ColumnCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(def.GetIndexColumn(i)->Descending, c.Descending[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(def.GetIndexColumn(i)->CaseInsensitive, c.CaseInsensitive[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(def.GetIndexColumn(i)->MaxIndexedSize, c.IndexedSizes[static_cast<size_t>(i)]) << i;
    }
  }
  TVLMIndexDef def;
  // A size that is not a number is refused with the framework's conversion error rather than taken
  // as the default.
  EXPECT_THROW(FillEngineIndexDef(def, "Idx", "A", 0, false, "", "", "x1", framework), plat::os::EConvertError);

  // Back to the advanced form: the lists joined by ";".
  TVLMIndexDefs engine;
  // Commas and semicolons are mixed on purpose, as the advanced form coming back uses ";" only.
  FillEngineIndexDef(*engine.AddCreated(), "Idx", "A,b", ixPrimary, false, "b", "A;b", "8", framework);
  TVLMAdvIndexDefs adv;
  EngineIndexDefsToAdvIndexDefs(engine, adv);
  ASSERT_EQ(adv.Count(), 1);
  const TVLMAdvIndexDef& a = *adv.GetDef(0);
  EXPECT_EQ(a.Name, "Idx");
  // The column keeps the spelling the index was given, "b", not the field's own "B".
  EXPECT_EQ(a.Fields, "A;b");
  EXPECT_EQ(a.DescFields, "b");
  EXPECT_EQ(a.CaseInsFields, "A;b");
  // The second column had no size, so its default of 20 is now written out.
  EXPECT_EQ(a.MaxIndexedSizes, "8;20");
  // Descending and case-insensitive columns come back in their lists; the options hold only the
  // kind of key.
  EXPECT_EQ(a.Options, ixPrimary);
  EXPECT_FALSE(a.Temporary);
}

// The framework's index definitions: all columns descending or without case
// shows as the option.
TEST(AdvDefs, FrameworkIndexesShowWholeIndexOrderAndCaseAsOptions) {
  TVLMAdvIndexDefs adv;
  // The descending list names both columns once blanks and case are ignored, so the whole index
  // counts as descending. The case list names one of two columns and so sets no option.
  adv.Add("Down", "A;B", ixUnique, false, " a;b ", "A");
  adv.Add("NoCase", "A", 0, false, "", "a");
  adv.Add("\xC4nderung", "A", ixPrimary);
  plat::db::TIndexDefs framework;
  AdvIndexDefsToIndexDefs(adv, framework);
  ASSERT_EQ(framework.Count(), 3);
  EXPECT_EQ(framework[0].Options(), plat::db::ixUnique | plat::db::ixDescending);
  // The list is passed on exactly as written, blanks included, although the option was derived
  // from it.
  EXPECT_EQ(framework[0].DescFields(), " a;b ");
  EXPECT_EQ(framework[0].CaseInsFields(), "A");
  EXPECT_EQ(framework[1].Options(), plat::db::ixCaseInsensitive);
  // The name has left Windows-1252 for the framework's form; the way back below must restore the
  // single byte \xC4.
  EXPECT_EQ(framework[2].Name(), "Änderung");
  EXPECT_EQ(framework[2].Options(), plat::db::ixPrimary);

  TVLMAdvIndexDefs again;
  IndexDefsToAdvIndexDefs(framework, again);
  ASSERT_EQ(again.Count(), 3);
  EXPECT_EQ(again.GetDef(2)->Name, "\xC4nderung");
  EXPECT_EQ(again.GetDef(0)->Fields, "A;B");
  EXPECT_EQ(again.GetDef(0)->DescFields, " a;b ");
}

// Inner empty entries matter for lists that go by position, such as indexed sizes, where "5;;7"
// must leave the third column its 7. An empty entry at the start is kept, one after the last
// separator is not.
TEST(AdvDefs, FieldListsSplitAtCommaOrSemicolonAndKeepInnerEmptyEntries) {
  const struct {
    const char* List;
    std::vector<std::string> Names;
  } cases[] = {
      {"A;B", {"A", "B"}}, {"A,B", {"A", "B"}}, {" A , B ;", {"A", "B"}},
      {"", {}},           {"5;;7", {"5", "", "7"}}, {";A", {"", "A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFieldList(c.List), c.Names) << c.List;

  plat::db::TFieldDefs framework;
  framework.Add("Änderung", plat::db::ftInteger);
  // The name searched for is in the engine's Windows-1252, the framework's is not, so the lookup
  // has to convert as well as ignore case.
  EXPECT_TRUE(FieldDefsHasName(framework, "\xE4NDERUNG"));
  EXPECT_FALSE(FieldDefsHasName(framework, "Anderung"));
}

// Everything the advanced definitions say of a column survives a table:
// defaults, limits, autoincrement settings and BLOB compression; a GUID
// column's size is its own.
TEST_F(AdvDefsOnTable, AdvancedDefinitionsKeepEverySettingThroughATable) {
  TVLMAdvFieldDefs adv;
  TVLMAdvFieldDef* id = adv.Add("Id", aftAutoIncLargeint, 0, true);
  id->AutoincIncrement = 5;
  id->AutoincInitialValue = 100;
  id->AutoincMinValue = 10;
  id->AutoincMaxValue = 1000000;
  id->AutoincCycled = true;
  TVLMAdvFieldDef* betrag = adv.Add("Betrag", aftCurrency);
  betrag->MinValue.SetAsCurrency(-10);
  betrag->MaxValue.SetAsCurrency(99.5);
  betrag->DefaultValue.SetAsCurrency(1.25);
  // Only a maximum is set, so the minimum must come back null rather than as some lowest value.
  adv.Add("Nur", aftInteger)->MaxValue.SetAsInteger(7);
  // A block size of 0 asks for the default: it is expected back as VLMDefaultBLOBBlockSize, while
  // the 4096 of the next column stays as given.
  adv.Add("Bild", aftBlob, 0, false, acaBZIP, 9)->BLOBBlockSize = 0;
  adv.Add("Notiz", aftMemo, 0, false, acaZLIB, 3)->BLOBBlockSize = 4096;
  // The given size of 38 is not kept; the column reads back with size 0.
  adv.Add("Kennung", aftGuid, 38);
  adv.Add("K\xFCrzel", aftString, 30, true);
  TVLMAdvFieldDefs back;
  const auto table = CreateAndReadBack("Settings", adv, back);

  ASSERT_EQ(back.Count(), adv.Count());
  for (int32_t i = 0; i < adv.Count(); ++i) {
    const TVLMAdvFieldDef& want = *adv.Def(i);
    const TVLMAdvFieldDef& got = *back.Def(i);
    SCOPED_TRACE(want.Name);
    EXPECT_EQ(got.Name, want.Name);
    // The object id is the one exception to comparing with the definition that was put in: it is
    // the table's, so it is checked against the cursor.
    EXPECT_EQ(got.ObjectID, table->Cursor.FieldDefs.GetDef(i)->ObjectID);
    EXPECT_EQ(got.DataType, want.DataType);
    EXPECT_EQ(got.Size, want.DataType == aftGuid ? 0 : want.Size);
    EXPECT_EQ(got.Required, want.Required);
    const std::pair<const TVLMVariant*, const TVLMVariant*> values[] = {
        {&got.DefaultValue, &want.DefaultValue}, {&got.MinValue, &want.MinValue}, {&got.MaxValue, &want.MaxValue}};
    for (const auto& [g, w] : values) {
      // Must hold before the comparison, which is made for values that are not null.
      ASSERT_EQ(g->IsNull(), w->IsNull());
      if (!w->IsNull()) {
        EXPECT_EQ(g->Compare(*w, false, false, false), cmprEqual);
      }
    }
    EXPECT_EQ(got.AutoincIncrement, want.AutoincIncrement);
    EXPECT_EQ(got.AutoincInitialValue, want.AutoincInitialValue);
    EXPECT_EQ(got.AutoincMinValue, want.AutoincMinValue);
    EXPECT_EQ(got.AutoincMaxValue, want.AutoincMaxValue);
    EXPECT_EQ(got.AutoincCycled, want.AutoincCycled);
    EXPECT_EQ(got.BLOBCompressionAlgorithm, want.BLOBCompressionAlgorithm);
    EXPECT_EQ(got.BLOBCompressionMode, want.BLOBCompressionMode);
    EXPECT_EQ(got.BLOBBlockSize, want.BLOBBlockSize > 0 ? want.BLOBBlockSize : VLMDefaultBLOBBlockSize);
  }
}

// A table's column definitions read into a list that held others, cleared,
// are what a new list reads: whatever the old definitions said of NOT
// NULL, limits, defaults, sizes or autoincrement settings is gone.
TEST_F(AdvDefsOnTable, ColumnsReadIntoAClearedListAreWhatANewListReads) {
  TVLMAdvFieldDefs adv;
  adv.Add("Nr", aftInteger);
  adv.Add("Betrag", aftCurrency, 0, true)->MinValue.SetAsCurrency(-1);
  adv.Add("Text", aftString, 12);
  adv.Add("Id", aftAutoIncLargeint)->AutoincIncrement = 5;
  TVLMAdvFieldDefs fresh;
  const auto table = CreateAndReadBack("Columns", adv, fresh);
  TVLMAdvFieldDefs reused;
  AddStaleDefinitions(reused);
  // Brings the held definitions to four, as many as the table has columns, so that each column
  // read could meet an old definition.
  reused.Add("D", aftDate);
  reused.Clear();
  // The same open table is read a second time, so even the object ids have to match those in
  // fresh.
  EngineDefsToAdvFieldDefs(table->Cursor.VisibleFieldDefs, table->Cursor.FieldDefs, table->Cursor.ConstraintDefs,
                           reused);
  ASSERT_EQ(reused.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(SameDefinition(*reused.Def(i), *fresh.Def(i))) << i;
}

// A list that takes another's definitions over holds what a copy would,
// the same definitions, and leaves the other empty; the other's next
// definitions are new ones, made from those the taking list held.
TEST(AdvDefs, TakenOverDefinitionsAreTheSourceOnesAndTheSourceStartsAnew) {
  TVLMAdvFieldDefs source;
  source.Add("Nr", aftInteger, 0, true);
  source.Add("Betrag", aftCurrency)->MaxValue.SetAsInteger(5);
  TVLMAdvFieldDefs copy;
  // Copied beforehand, because the source is empty after the takeover and could no longer serve as
  // the expectation.
  copy.Assign(source);
  const TVLMAdvFieldDef* first = source.Def(0);
  TVLMAdvFieldDefs taking;
  AddStaleDefinitions(taking);
  const TVLMAdvFieldDef* held = taking.Def(0);
  // The two lists trade objects: the source's definitions move over without being copied, which
  // the pointer check on first shows, and the ones held here go to the source for later use.
  taking.TakeOver(source);
  EXPECT_EQ(source.Count(), 0);
  ASSERT_EQ(taking.Count(), 2);
  EXPECT_EQ(taking.Def(0), first);
  for (int32_t i = 0; i < 2; ++i) EXPECT_TRUE(SameDefinition(*taking.Def(i), *copy.Def(i))) << i;
  const TVLMAdvFieldDef* next = source.AddFieldDef();
  EXPECT_EQ(next, held);
  // The definition handed out is a stale one from the taking list, so it has to be reset to equal
  // a new one.
  EXPECT_TRUE(SameDefinition(*next, TVLMAdvFieldDef()));
}

// A stored table gives back its indexes as they were defined and enforces
// the key constraints made from them.
TEST_F(AdvDefsOnTable, IndexesAndTheirKeysComeBackFromATable) {
  TVLMAdvFieldDefs adv;
  adv.Add("Nr", aftInteger, 0, true);
  adv.Add("Jahr", aftInteger);
  adv.Add("Name", aftString, 30);
  TVLMAdvIndexDefs advIndexes;
  advIndexes.Add("PK", "Nr,Jahr", ixPrimary | ixUnique, false, "", "", "");
  advIndexes.Add("ByName", "Name;Jahr", ixUnique, false, "Jahr", "Name", "12");
  advIndexes.Add("ByJahr", "Jahr", ixDescending);
  TVLMAdvFieldDefs back;
  const auto table = CreateAndReadBack("Keys", adv, back, advIndexes);

  TVLMAdvIndexDefs indexes;
  EngineIndexDefsToAdvIndexDefs(table->Cursor.GetIndexDefs(), indexes);
  // Sizes come back written out for each column, 20 where none was given. ByJahr was defined with
  // ixDescending but returns with options 0 and "Jahr" in its descending list, since the order is
  // kept per column.
  const struct {
    const char *Name, *Fields, *Desc, *CaseIns, *Sizes;
    TVLMIndexOptions Options;
  } expected[] = {
      {"PK", "Nr;Jahr", "", "", "20;20", ixPrimary | ixUnique},
      {"ByName", "Name;Jahr", "Jahr", "Name", "12;20", ixUnique},
      {"ByJahr", "Jahr", "Jahr", "", "20", 0},
  };
  ASSERT_EQ(indexes.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const auto& want = expected[i];
    const TVLMAdvIndexDef& got = *indexes.GetDef(i);
    SCOPED_TRACE(want.Name);
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.Fields, want.Fields);
    EXPECT_EQ(got.DescFields, want.Desc);
    EXPECT_EQ(got.CaseInsFields, want.CaseIns);
    EXPECT_EQ(got.MaxIndexedSizes, want.Sizes);
    EXPECT_EQ(got.Options, want.Options);
    EXPECT_FALSE(got.Temporary);
  }
  // ByJahr is neither primary nor unique and so adds no constraint.
  EXPECT_EQ(Names(table->Cursor.ConstraintDefs),
            (std::vector<std::string>{"NN:Nr", "C_PK$Nr$Jahr", "C_Unique$Name$Jahr"}));
  EXPECT_TRUE(back.Find("Nr")->Required);

  // Each pair is a column position and its value: 0 is Nr and 1 is Jahr. The first two rows share
  // Nr but differ in Jahr, so the key over both columns accepts them, and the third repeats the
  // first row's pair.
  ASSERT_EQ(table->Insert({{0, 1}, {1, 2024}}), cecOK);
  ASSERT_EQ(table->Insert({{0, 1}, {1, 2025}}), cecOK);
  EXPECT_EQ(table->Insert({{0, 1}, {1, 2024}}), cecEngineException);
  // The message has to name the violated constraint, which shows that the primary key made from
  // the index refused the row.
  EXPECT_NE(table->Cursor.ErrorMessage.find("C_PK$Nr$Jahr"), std::string::npos) << table->Cursor.ErrorMessage;
  // The refused row must not have been stored.
  EXPECT_EQ(table->Count(), 2);
}
