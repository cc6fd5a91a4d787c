/*
 * Checks what a table does apart from its record storage: numbering its objects, renaming and
 * deleting, laying out records for a cursor, counting, and deriving constraints from indexes. Most
 * tests start from one fixture, a table T with three integer columns, a primary key on a and a
 * not-null rule on b. Names given to the table are matched without regard to case, and failures
 * are checked by code and often by message.
 */
#include "engine/storage/tables/VLMTableData.h"

#include <gtest/gtest.h>

#include "engine/storage/tables/VLMCursor.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/tables/TestCursor.h"
#include "tests/engine/storage/tables/TestTable.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::TTestCursor;
using quvtest::TTestDatabase;
using quvtest::TTestTable;

namespace {

// Builds fields, then indexes, then constraints. The order matters twice: later definitions name
// columns that must already exist, and object numbers are given out in sequence, so another order
// would change the numbers the tests expect.
struct TTableFixture {
  TTestDatabase db;
  TTestCursor cursor;
  TTestTable* table;
  TTableFixture() {
    // The name is set first because the table data is looked up or created from the cursor.
    cursor.TableName = "T";
    table = static_cast<TTestTable*>(db.FindOrCreateTableData(&cursor));
    TVLMFieldDefs fields;
    for (const char* name : {"a", "b", "c"}) {
      TVLMFieldDef* def = fields.AddCreated();
      def->Name = name;
      def->SetFieldDefDataType(bftSignedInt32, 0);
    }
    table->CreateFieldManager(fields);
    TVLMIndexDefs indexes;
    TVLMIndexDef* idx = indexes.AddCreated();
    idx->Name = "PK_T";
    idx->Primary = true;
    idx->AssignByNames({"a"}, {""}, {""});
    table->CreateIndexManager(indexes);
    TVLMConstraintDefs constraints;
    constraints.AddNotNull()->ColumnName = "b";
    // The primary key constraint is derived from the index definition already held by the table,
    // so it can carry that index's object number.
    ConstraintFromIndexDef(*table->IndexManager->IndexDefs.GetIndexDef(0), constraints);
    table->CreateConstraintManager(constraints);
  }
};

}  // namespace

TEST(TableData, ObjectIdsIncreaseOverColumnsIndexesAndConstraints) {
  TTableFixture f;
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < f.table->FieldManager->FieldDefs.Count(); ++i)
    ids.push_back(f.table->FieldManager->FieldDefs.GetDef(i)->ObjectID);
  ids.push_back(f.table->IndexManager->IndexDefs.GetDef(0)->ObjectID);
  for (int32_t i = 0; i < f.table->ConstraintManager->ConstraintDefs.Count(); ++i)
    ids.push_back(f.table->ConstraintManager->ConstraintDefs.GetDef(i)->ObjectID);
  // Columns get 1 to 3, the index 4, the not-null rule 5 and the primary key 6, all from one
  // counter.
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  const auto& constraints = f.table->ConstraintManager->ConstraintDefs;
  EXPECT_EQ(constraints.GetDef(0)->Name, "$C_NotNull$T$b");
  EXPECT_EQ(constraints.GetDef(1)->Name, "C_PK$a");
  const auto* pk = static_cast<const TVLMConstraintDefPrimary*>(constraints.GetDef(1));
  // The constraint refers to its index and column by object number: 4 is PK_T and 1 is column a.
  EXPECT_EQ(pk->IndexObjectID, 4);
  EXPECT_EQ(pk->Columns.at(0).ColumnObjectID, 1);
  EXPECT_EQ(pk->TableName, "T");
}

TEST(TableData, ForeignKeysAreRefused) {
  TTableFixture f;
  TVLMConstraintDefs constraints;
  constraints.DefsList.push_back(std::make_unique<TVLMConstraintDef>(ctFK));
  std::string msg;
  EXPECT_EQ(CodeOf([&] { f.table->CreateConstraintManager(constraints); }, &msg), 30058);
  EXPECT_EQ(msg, "Not implemented yet - Native error: 30058");
}

TEST(TableData, RenameAndDeleteWhileOpen) {
  TTableFixture f;
  TTestCursor a, b;
  f.table->OpenTable(&a);
  f.table->OpenTable(&b);
  std::string msg;
  // Passing a does not help, because b also has the table open; any cursor other than the caller's
  // blocks the change.
  EXPECT_EQ(CodeOf([&] { f.table->RenameTable("U", &a); }, &msg), 10150);
  EXPECT_EQ(msg, "Cannot rename table 'T'. Table is open by another dataset - Native error: 10150");
  EXPECT_EQ(CodeOf([&] { f.db.DeleteTable(f.table, &a, false); }, &msg), 20017);
  EXPECT_EQ(msg, "Cannot delete table 'T'. Table is open by another dataset - Native error: 20017");
  f.table->CloseTable(&a);
  f.table->CloseTable(&b);
  // With both cursors closed no caller's cursor is needed, so null is accepted.
  f.table->RenameTable("U", nullptr);
  EXPECT_EQ(f.table->TableName, "U");
}

TEST(TableData, RenameFieldFollowsIntoIndexes) {
  TTableFixture f;
  std::string msg;
  EXPECT_EQ(CodeOf([&] { f.table->RenameField("nosuch", "x"); }, &msg), 30343);
  EXPECT_EQ(msg, "Field 'nosuch' not found - Native error: 30343");
  // B collides with the existing column b, since case is ignored.
  EXPECT_EQ(CodeOf([&] { f.table->RenameField("a", "B"); }, &msg), 30344);
  EXPECT_EQ(msg, "Cannot rename field 'a'. Field 'B' already exists - Native error: 30344");
  f.table->RenameField("A", "key");
  EXPECT_NE(f.table->FieldManager->FieldDefs.GetDefByName("KEY"), nullptr);
  // The index stores the column's name, so the rename must reach it too, with the new spelling
  // kept.
  EXPECT_EQ(f.table->IndexManager->IndexDefs.GetIndexDef(0)->GetIndexColumn(0)->FieldName, "key");
}

TEST(TableData, RecordLayoutCountsAndRecordNumbers) {
  TTableFixture f;
  TTestCursor c;
  f.table->SetCursorRecordLayout(&c);
  EXPECT_EQ(c.FieldValuesOffset, 1);
  // One leading byte comes before the values, then three 4-byte integers: 13 bytes in all.
  EXPECT_EQ(c.RecordSize, 1 + 3 * 4);
  TTestDatabase other;
  TTestCursor empty;
  auto* bare = static_cast<TTestTable*>(other.FindOrCreateTableData(&empty));
  // This table never got a field manager, so there is no layout to give.
  EXPECT_EQ(CodeOf([&] { bare->SetCursorRecordLayout(&empty); }), 10131);

  f.table->recordCount = 5;
  EXPECT_EQ(f.table->GetRecordCount(&c), 5);
  f.table->SetRecNo(&c, 9);  // beyond the last: the last
  EXPECT_EQ(f.table->lastSetRecNo, 5);
  EXPECT_FALSE(c.FirstPosition);
  f.table->recordCount = 0;
  f.table->lastSetRecNo = -1;
  f.table->SetRecNo(&c, 1);  // an empty table: nothing changes
  EXPECT_EQ(f.table->lastSetRecNo, -1);
  c.InternalFirst();
  f.table->recordCount = 5;
  EXPECT_EQ(f.table->GetRecNo(&c), -1) << "at the first position";

  // A restricted view counts through the record bitmap, whose numbering
  // this table kind refuses to give.
  c.FilterRecord = [](const uint8_t*, void*) { return true; };
  EXPECT_THROW(f.table->GetRecordCount(&c), std::logic_error);
  EXPECT_EQ(CodeOf([&] { f.table->Locate(&c, nullptr); }), 10272);
}

TEST(TableData, ConstraintsFromIndexes) {
  TVLMIndexDef idx;
  idx.Name = "IX";
  idx.ObjectID = 9;
  idx.AssignByNames({"x", "y"}, {"", ""}, {"", ""});
  TVLMConstraintDefs defs;
  // An index that is neither unique nor primary yields null and adds nothing to the list.
  EXPECT_EQ(ConstraintFromIndexDef(idx, defs), nullptr);
  EXPECT_EQ(defs.Count(), 0);
  idx.Unique = true;
  auto* unique = static_cast<TVLMConstraintDefUnique*>(ConstraintFromIndexDef(idx, defs));
  ASSERT_NE(unique, nullptr);
  EXPECT_EQ(unique->Name, "C_Unique$x$y");
  EXPECT_EQ(unique->ConstraintType, ctUnique);
  EXPECT_EQ(unique->IndexObjectID, 9);
  idx.Primary = true;
  // Unique is still set here, so this also shows that primary takes precedence.
  EXPECT_EQ(ConstraintFromIndexDef(idx, defs)->ConstraintType, ctPK);
}
