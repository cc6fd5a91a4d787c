/*
 * Exercises the shared code of the cursor and of the database object through the test doubles. The
 * cursor tests start from a three-column cursor whose current record is all null, and some compare
 * raw bytes at offsets that follow from that layout. The database tests cover the counted lock,
 * the lookup of table objects by name, and the rules for renaming, deleting and freeing them while
 * cursors hold them open. Table objects belong to the database's list, so the raw pointers in the
 * tests are good only until the object is freed.
 */
#include "engine/storage/tables/VLMCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/storage/tables/VLMDatabaseData.h"
#include "engine/storage/tables/VLMRecordBitmap.h"
#include "engine/storage/tables/VLMTableData.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"
#include "tests/engine/storage/tables/TestCursor.h"
#include "tests/engine/storage/tables/TestTable.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::TTestCursor;
using quvtest::TTestDatabase;

namespace {

// A cursor on a table of columns A (Int32), B (Varchar 10), C (Double).
struct TCursorFixture {
  TTestCursor cursor;
  // The steps build on each other: column definitions, then their offsets, then the record layout,
  // then the visible columns. The buffer comes last, since filling it needs the finished
  // RecordSize.
  TCursorFixture() {
    auto add = [&](const char* name, TVLMBaseFieldType type, int32_t size) {
      TVLMFieldDef* def = cursor.FieldDefs.AddCreated();
      def->Name = name;
      def->SetFieldDefDataType(type, size);
    };
    add("A", bftSignedInt32, 0);
    add("B", bftVarchar, 10);
    add("C", bftDouble, 0);
    cursor.FieldDefs.RecalcFieldOffsets();
    cursor.InitRecordLayout();
    cursor.ApplyProjection({"A", "B", "C"}, {"", "", ""});
    cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
    cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  }
};


}  // namespace

TEST(Cursor, RecordLayoutAndFieldValues) {
  TCursorFixture f;
  TTestCursor& c = f.cursor;
  // Three null bits fit into one byte, so the values start at 1: A takes bytes 1 to 4, B takes 5
  // to 15 (ten characters and a terminator) and C takes 16 to 23. The bookmark therefore starts at
  // 24, which makes the key buffer 30 bytes and the record 31.
  EXPECT_EQ(c.FieldValuesOffset, 1);
  EXPECT_EQ(c.BookmarkOffset, 1 + 4 + 11 + 8);
  EXPECT_EQ(c.KeyBufferSize, c.BookmarkOffset + 6);
  EXPECT_EQ(c.RecordSize, c.BookmarkOffset + 7);

  TVLMVariant v;
  c.GetFieldValue(v, 0, false);
  EXPECT_TRUE(v.IsNull());
  TVLMVariant number, text;
  number.SetAsInteger(4711);
  // The projection shows all columns in their own order, so direct and visible numbers name the
  // same column here and the two modes can be mixed.
  c.SetFieldValue(number, 0, false);
  text.SetAsAnsiString("Konto");
  c.SetFieldValue(text, 1, true);
  c.GetFieldValue(v, 0, true);
  EXPECT_EQ(v.AsInteger(), 4711);
  c.GetFieldValue(v, 1, false);
  EXPECT_EQ(v.AsAnsiString(), "Konto");

  // A null value sets the null bit and leaves the bytes.
  TVLMVariant null;
  null.SetNull(bftSignedInt32);
  c.SetFieldValue(null, 0, false);
  c.GetFieldValue(v, 0, false);
  EXPECT_TRUE(v.IsNull());
  int32_t raw;
  // Column A starts right behind the single null byte; its old value is still there although the
  // column now reads as null.
  std::memcpy(&raw, c.CurrentRecordBuffer + 1, 4);
  EXPECT_EQ(raw, 4711);

  TVLMVariant in;
  // The text has 21 characters, more than the ten that B takes. It is refused with an error and
  // not shortened.
  in.SetAsAnsiString("much too long for ten");
  EXPECT_EQ(CodeOf([&] { c.SetFieldValue(in, 1, false); }), 20056);
  c.GetFieldValue(v, 1, false);
  EXPECT_EQ(v.AsAnsiString(), "Konto") << "a refused value changes nothing";

  struct Case {
    int32_t fieldNo;
    bool direct;
    bool set;
    int32_t code;
  };
  // Valid numbers are 0 to 2, so 3 is the first one too high and -1 the first too low. Reading and
  // writing, each by direct and by visible number, have separate codes, which shows the path that
  // refused the number.
  for (const Case& k : {Case{3, true, false, 20191}, Case{3, false, false, 10317}, Case{-1, false, false, 10317},
                        Case{3, true, true, 20192}, Case{3, false, true, 20193}}) {
    std::string msg;
    EXPECT_EQ(CodeOf([&] { k.set ? c.SetFieldValue(in, k.fieldNo, k.direct) : c.GetFieldValue(v, k.fieldNo, k.direct); },
                     &msg),
              k.code);
    EXPECT_EQ(msg, "Invalid field number - FieldNo = " + std::to_string(k.fieldNo) +
                       ", FieldCount = 3 - Native error: " + std::to_string(k.code));
  }
}

// A value of the column's type that lies in the column itself (read where
// it lies, as a column of the row being changed) is written back whole.
TEST(Cursor, AValueLyingInItsOwnColumnIsWrittenBack) {
  TCursorFixture f;
  TTestCursor& c = f.cursor;
  TVLMVariant in;
  in.SetAsAnsiString("abc");
  c.SetFieldValue(in, 1, false);
  TVLMVariant linked;
  // B starts at byte 5, and the four bytes are "abc" with its terminator. Source and target are
  // then the same memory, so a write that cleared the column before copying would lose the value.
  linked.SetData(c.CurrentRecordBuffer + 5, 4, bftVarchar, false);
  c.SetFieldValue(linked, 1, false);
  TVLMVariant v;
  c.GetFieldValue(v, 1, false);
  EXPECT_EQ(v.AsAnsiString(), "abc");
}

TEST(Cursor, StringGarbageIsCleared) {
  TCursorFixture f;
  TTestCursor& c = f.cursor;
  TVLMVariant in;
  in.SetAsAnsiString("abcdefghij");
  c.SetFieldValue(in, 1, false);
  in.SetAsAnsiString("xy");
  c.SetFieldValue(in, 1, false);
  // Covers bytes 8 to 15, from just behind the terminator of "xy" to the end of B, and stops short
  // of column C at 16.
  std::memset(c.CurrentRecordBuffer + 5 + 3, 'Z', 8);  // garbage behind the terminator
  c.ClearStringFieldsGarbage(c.CurrentRecordBuffer);
  const uint8_t expected[11] = {'x', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(c.CurrentRecordBuffer + 5, expected, 11), 0);
}

TEST(Cursor, ProjectionAliases) {
  TCursorFixture f;
  TTestCursor& c = f.cursor;
  // One column shown twice under one alias: the second gets the suffix _1 so that visible names
  // stay unique, while both still refer to field 0.
  c.ApplyProjection({"A", "A"}, {"X", "X"});
  ASSERT_EQ(c.VisibleFieldDefs.Count(), 2);
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(0)->Name, "X");
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(1)->Name, "X_1");
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(1)->FieldNoReference, 0);
  // Names are found whatever their case, and FieldNoReference leads back to the place in the full
  // column list, here 2 for C.
  c.ApplyProjection({"c", "a"}, {"", ""});
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(0)->FieldNoReference, 2);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { c.ApplyProjection({"A", "B"}, {"X"}); }, &msg), 10321);
  EXPECT_EQ(msg, "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10321");
  EXPECT_EQ(CodeOf([&] { c.ApplyProjection({}, {}); }), 10322);
  EXPECT_EQ(CodeOf([&] { c.ApplyProjection({"Q"}, {""}); }, &msg), 10323);
  EXPECT_EQ(msg, "Cannot find field Q - Native error: 10323");
}

TEST(Cursor, FieldDataByVisibleNumber) {
  TCursorFixture f;
  TTestCursor& c = f.cursor;
  // Visible number 0 is now C and 1 is A, the reverse of their order in the record, so a mix-up of
  // the two numberings shows at once.
  c.ApplyProjection({"C", "A"}, {"", ""});
  uint8_t* record = c.CurrentRecordBuffer;
  int32_t a = 0;
  // A null column is reported by the false result.
  EXPECT_FALSE(c.GetFieldData(1, &a, record));  // NULL
  a = 4711;
  c.SetFieldData(1, &a, record);
  const double value = 2.5;
  c.SetFieldData(0, &value, record);
  int32_t readA = 0;
  double readC = 0;
  EXPECT_TRUE(c.GetFieldData(1, &readA, record));
  EXPECT_TRUE(c.GetFieldData(0, &readC, record));
  EXPECT_EQ(readA, 4711);
  EXPECT_EQ(readC, 2.5);
  TVLMVariant v;
  // Reads by direct number: 0 means A in the full column list, although visible number 0 is C. It
  // confirms that the write through visible number 1 reached the right column.
  c.GetFieldValue(v, 0, true);
  EXPECT_EQ(v.AsInteger(), 4711);
  std::string msg;
  // The limit is the number of visible columns, 2, and not the three columns of the table.
  EXPECT_EQ(CodeOf([&] { c.GetFieldData(2, &readA, record); }, &msg), 10005);
  EXPECT_EQ(msg, "Invalid field number - FieldNo = 2, FieldCount = 2 - Native error: 10005");
  EXPECT_EQ(CodeOf([&] { c.SetFieldData(-1, &a, record); }), 10006);
}

TEST(Cursor, SQLFilterIsBoundToTheCursor) {
  // An expression that computes nothing and just notes the three pointers it is bound to, so the
  // test can compare them.
  struct TBindingExpression : quvtest::NoConditionTexts {
    bool ParseForDefaultValueExpression(std::string_view) override { return false; }
    TVLMVariant* GetValue(bool) override { return nullptr; }
    void BindToCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override {
      BoundTo = Cursor;
      Operator = ParentQueryAO;
      Outer = ParentCursor;
    }
    TVLMCursor* BoundTo = nullptr;
    TVLMAO* Operator = nullptr;
    TVLMCursor* Outer = nullptr;
  } filter;
  TCursorFixture f, outer;
  TTestCursor& c = f.cursor;
  TTestDatabase db;
  c.TableName = "T";
  TVLMTableData* table = db.CreateTableData(&c);
  // Gives the cursor a bitmap beforehand; otherwise the null pointer expected after setting the
  // filter would prove nothing.
  c.RecordBitmap = std::make_shared<TVLMRecordBitmap>(table);
  // Serves as a distinct address and nothing more. There is no real TVLMAO behind it, so the
  // expression may store the pointer but must not use it.
  auto* op = reinterpret_cast<TVLMAO*>(&outer);
  c.SetSQLFilter(&filter, op, &outer.cursor);
  EXPECT_EQ(c.SQLFilterExpression, &filter);
  EXPECT_EQ(filter.BoundTo, &c);
  EXPECT_EQ(filter.Operator, op);
  EXPECT_EQ(filter.Outer, &outer.cursor);
  EXPECT_TRUE(c.IsFilterApplied());
  EXPECT_EQ(c.RecordBitmap, nullptr);  // rebuilt for the new filter on its next use
  c.SetSQLFilter(nullptr, nullptr, nullptr);
  EXPECT_FALSE(c.IsFilterApplied());
}

TEST(Cursor, PositionsViewsAndIndexNames) {
  TCursorFixture f;
  TTestCursor& c = f.cursor;
  c.FirstPosition = false;
  c.CurrentRecordID = {17, 3};
  uint8_t* pos = c.SavePosition();
  // Changes both the flags and the record id after saving, so the restore has to bring back all of
  // them: neither first nor last, page 17, item 3.
  c.InternalLast();
  c.CurrentRecordID = {99, 9};
  c.RestorePosition(pos);
  c.FreePosition(pos);
  // FreePosition also resets the caller's pointer, so it cannot be used again by mistake.
  EXPECT_EQ(pos, nullptr);
  EXPECT_FALSE(c.FirstPosition);
  EXPECT_FALSE(c.LastPosition);
  EXPECT_EQ(c.CurrentRecordID.PageNo, 17);
  EXPECT_EQ(c.CurrentRecordID.PageItemNo, 3);

  EXPECT_FALSE(c.IsViewRestricted());
  c.FilterRecord = [](const uint8_t*, void*) { return true; };
  EXPECT_TRUE(c.IsViewRestricted());
  c.FilterRecord = nullptr;
  const uint8_t start[1] = {};
  // A range with a start key and no end key is enough to count as applied. The record filter was
  // removed just before, so after ResetRange nothing restricts the view.
  c.ApplyRange(start, nullptr, 1, 0, false, false);
  EXPECT_TRUE(c.IsRangeApplied());
  c.ResetRange();
  EXPECT_FALSE(c.IsViewRestricted());

  TVLMIndexDef* idx = c.IndexDefs.AddCreated();
  idx->Name = "ByName";
  idx->ObjectID = 42;
  c.SetIndexName("BYNAME");
  EXPECT_EQ(c.IndexID, 42);
  c.SetIndexName("nosuch");
  // An unknown index name is not an error: the cursor falls back to -1 and does not keep the
  // earlier 42.
  EXPECT_EQ(c.IndexID, -1);

  EXPECT_EQ(CodeOf([&] { c.RenameField("nosuch", "x"); }), 30345);
  // The new name is already taken by another column, which has its own code, apart from the one
  // for an unknown column.
  EXPECT_EQ(CodeOf([&] { c.RenameField("a", "B"); }), 30346);
  c.RenameField("a", "Z");
  EXPECT_NE(c.FieldDefs.GetDefByName("z"), nullptr);
}

// The database's lock is re-entrant: its holder takes it again at any
// depth and keeps every other thread out until its last release; the next
// holder counts from one.
TEST(DatabaseData, TheLockIsCountedByItsHolderAndLetGoAtTheLastRelease) {
  TTestDatabase db;
  // Asks for the depth from a fresh thread and waits for the answer. LockDepth tells a thread
  // about its own holds, so the result is 0 even while the main thread has the lock.
  auto depthElsewhere = [&] {
    int32_t depth = -1;
    std::thread([&] { depth = db.LockDepth(); }).join();
    return depth;
  };
  EXPECT_EQ(db.LockDepth(), 0);
  std::atomic<bool> entered{false};
  int32_t depthOfOther = 0;
  // Declared outside the block because the thread can finish only after the outer lock is released
  // at the block's end, and it is joined after that.
  std::thread other;
  {
    TVLMDatabaseLock outer(&db);
    EXPECT_EQ(db.LockDepth(), 1);
    {
      TVLMDatabaseLock inner(&db);
      // The third hold, mixed with two scoped ones. The explicit Unlock brings 3 down to 2, the
      // end of the inner scope to 1 and the end of the outer one to 0.
      db.Lock();
      EXPECT_EQ(db.LockDepth(), 3);
      EXPECT_EQ(depthElsewhere(), 0);
      // This thread waits inside the lock until the main thread's last release. Its own depth is
      // then 1, which shows that it does not inherit the previous holder's count.
      other = std::thread([&] {
        TVLMDatabaseLock lock(&db);
        depthOfOther = db.LockDepth();
        entered = true;
      });
      db.Unlock();
      EXPECT_EQ(db.LockDepth(), 2);
    }
    EXPECT_EQ(db.LockDepth(), 1);
    // Still false after two of the three releases: a partial release must not let the other thread
    // in.
    EXPECT_FALSE(entered);
  }
  EXPECT_EQ(db.LockDepth(), 0);
  // The join comes before the results are read, which makes the plain integer written by the other
  // thread visible here.
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(depthOfOther, 1);
  EXPECT_EQ(depthElsewhere(), 0);
  TVLMDatabaseLock again(&db);
  EXPECT_EQ(db.LockDepth(), 1);
}

TEST(DatabaseData, TableObjectsFoundByNameAndFreedWithTheDatabase) {
  // Created on the heap so that the test itself decides when the database is destroyed and can
  // look at the effect afterwards.
  auto* db = new TTestDatabase();
  TTestCursor mixed, upper;
  mixed.TableName = "Buchungen";
  upper.TableName = "BUCHUNGEN";
  TVLMTableData* table = db->FindOrCreateTableData(&mixed);
  // The two names differ only in case, so the second call finds the first object and the creation
  // counter stays at 1.
  EXPECT_EQ(db->FindOrCreateTableData(&upper), table);
  EXPECT_EQ(db->created, 1);
  EXPECT_TRUE(db->TableExists("buchungen"));
  EXPECT_FALSE(db->TableExists("Konten"));

  // Rollback without a page manager still reaches every table object.
  db->Rollback(0);

  // Opening cursors keep the table from being renamed or deleted.
  table->OpenTable(&mixed);
  table->OpenTable(&upper);
  std::string msg;
  // The cursor passed in is the one asking, and its own hold is not the obstacle: the second open
  // cursor is what makes the rename and the delete fail.
  EXPECT_EQ(CodeOf([&] { table->RenameTable("U", &mixed); }, &msg), 10150);
  EXPECT_EQ(msg, "Cannot rename table 'Buchungen'. Table is open by another dataset - Native error: 10150");
  EXPECT_EQ(CodeOf([&] { db->DeleteTable(table, &mixed, false); }, &msg), 20017);
  EXPECT_EQ(msg, "Cannot delete table 'Buchungen'. Table is open by another dataset - Native error: 20017");
  db->DeleteTable(table, &mixed, true);  // design mode may; the object stays while open
  table->CloseTable(&mixed);
  table->CloseTable(&upper);
  // Possible now that both cursors have closed the table; no asking cursor is passed. The lookup
  // below goes by the new name.
  table->RenameTable("Journal", nullptr);
  EXPECT_TRUE(db->TableExists("JOURNAL"));

  bool destroyed = false;
  // The callback writes to a local variable by reference, so that variable has to outlive the
  // delete below.
  db->OnDestroy = [&](TVLMDatabaseData*) { destroyed = true; };
  EXPECT_TRUE(db->NoSessionsConnected());
  delete db;  // frees its table objects too (ASan checks)
  EXPECT_TRUE(destroyed);
}

// The cursor layer gives up a table object it may no longer hold: a delete
// can have freed it already. The database looks the object up in its list
// before it touches it, so a freed one is answered with false and never
// read (the sanitizer build reports any read of freed memory).
TEST(DatabaseData, FreeTableDataIfUnusedFreesOnlyAListedObjectNoCursorHolds) {
  TTestDatabase db;
  TTestCursor holder, deleter, idle;
  holder.TableName = "Held";
  deleter.TableName = "Deleted";
  idle.TableName = "Idle";
  TVLMTableData* held = db.FindOrCreateTableData(&holder);
  TVLMTableData* deleted = db.FindOrCreateTableData(&deleter);
  TVLMTableData* unused = db.FindOrCreateTableData(&idle);
  held->OpenTable(&holder);
  // From here on the pointer named deleted dangles; the test uses it as an address to hand over
  // and compare, without reading through it.
  db.DeleteTable(deleted, &deleter, false);  // frees the object: no cursor has it open
  EXPECT_EQ(db.FindTableDataByName("Deleted"), nullptr);

  // The rows run in order and depend on each other: the third frees the unused object, and the
  // fourth gives up the same address again and must get false.
  const struct {
    const char* Name;
    TVLMTableData* Table;
    bool Freed;
    bool ListedAfter;
  } cases[] = {
      {"held by a cursor", held, false, true},
      {"freed by the delete", deleted, false, false},
      {"unused", unused, true, false},
      {"unused, given up twice", unused, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(db.FreeTableDataIfUnused(c.Table), c.Freed);
    // Searches by address alone, which also works for an object already freed.
    const bool listed = std::any_of(db.TableDataList.begin(), db.TableDataList.end(),
                                    [&](const auto& t) { return t.get() == c.Table; });
    EXPECT_EQ(listed, c.ListedAfter);
  }
  held->CloseTable(&holder);
  // After its last cursor has closed it, the held object can be freed like the unused one. The
  // other two are gone already, so the list ends up empty.
  EXPECT_TRUE(db.FreeTableDataIfUnused(held));
  EXPECT_TRUE(db.TableDataList.empty());
}
