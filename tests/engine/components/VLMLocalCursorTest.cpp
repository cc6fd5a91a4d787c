/*
 * Runs a local cursor directly against its storage and checks table operations, record buffer
 * layout, field copies, indexes, record order and error codes. The parameterized tests repeat on a
 * database file, in MEMORY and in TEMP, while the plain ones pick their database themselves. A
 * test starts the engine, connects a session and then makes cursors on it, and because the objects
 * are declared in that order they are torn down in reverse. Raised errors are caught by CodeOf and
 * compared by number, where 0 means that the call went through.
 */
#include "engine/components/VLMLocalCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMMemEngine.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::Connected;
using quvtest::TDataCursor;

namespace {

// Tables, structure and buffers on a database file, in MEMORY and in TEMP.
class LocalCursorTables : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    // Held as a std::string so that the comparisons with "file" compare text; the parameter itself
    // is a const char*, where == would compare addresses.
    const std::string kind = GetParam();
    const std::string name = kind == "file" ? dir.File("buch.quv") : kind;
    // MEMORY and TEMP are there as soon as the engine runs, but a file has to be created before a
    // session can connect to it.
    if (kind == "file") quvtest::CreateFile(name);
    session = Connected(name);
  }
  // The order of these members matters: the session is destroyed first, then the directory holding
  // its file, and the engine last.
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  std::unique_ptr<TVLMLocalSession> session;
};

// The tests address fields by position, so 0 is Nr and 1 is Name. Their inserts give a value for
// Nr alone.
const std::vector<quvtest::TColumn> kKonto{{"Nr", aftInteger}, {"Name", aftString, 20}};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, LocalCursorTables, ::testing::Values("file", "MEMORY", "TEMP"));

// Table names collide regardless of case, so Konto cannot become BUCH while Buch exists. A table
// does not collide with itself, though: Konto may become KONTO, and just the exactly equal name is
// refused, with a code of its own.
TEST_P(LocalCursorTables, RenamesAChangeOfCaseButNotIntoItselfOrAnotherTable) {
  TDataCursor(session.get(), "Konto").Create(kKonto);
  TDataCursor(session.get(), "Buch").Create(kKonto);
  const struct {
    const char* From;
    const char* To;
    int32_t Code;
  } cases[] = {
      {"Konto", "Konto", 30452}, {"Konto", "Buch", 30451}, {"Konto", "BUCH", 30451},
      {"Fehlt", "Neu", 20134},   {"Konto", "KONTO", 0},
  };
  // The successful rename has to stay the last case, because the cases before it rely on a table
  // still called Konto.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
    // The cursor is not opened; its table name alone says what to rename.
    TDataCursor t(session.get(), c.From);
    std::string message;
    EXPECT_EQ(CodeOf([&] { t.Cursor.RenameTable(c.To); }, &message), c.Code);
    if (c.Code == 30451) {
      EXPECT_EQ(message, std::string("Table ") + c.To + " already exists - Native error: 30451");
    }
    if (c.Code == 30452) {
      EXPECT_EQ(message, "Cannot rename table 'Konto' into itself - Native error: 30452");
    }
    // The cursor takes over the new name when the rename succeeds and keeps the old one after an
    // error.
    EXPECT_EQ(t.Cursor.TableName, c.Code == 0 ? c.To : c.From);
  }
  std::vector<std::string> tables;
  session->GetTablesList(tables);
  // Sorted first so that the comparison does not depend on the order in which the session lists
  // its tables.
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"Buch", "KONTO"}));
  TDataCursor k(session.get(), "KONTO");
  k.Open();
  // An insert and a read under the new name show that the table is still usable, not merely
  // listed.
  ASSERT_EQ(k.Insert({{0, 4711}}), cecOK);
  EXPECT_EQ(k.Column(0), std::vector<int64_t>{4711});
}

TEST_P(LocalCursorTables, CreateReplacesDeleteAndEmptyNeedTheTable) {
  {
    // This cursor lives in a block of its own so that it no longer has T open when the table is
    // created again below.
    TDataCursor t(session.get(), "T");
    t.Create(kKonto);
    t.Open();
    ASSERT_EQ(t.Insert({{0, 1}}), cecOK);
  }
  TDataCursor t(session.get(), "T");
  // Creating over an existing name raises nothing. The single column and the count of 0 afterwards
  // show that both the old structure and the old record are gone.
  t.Create({{"Other", aftSmallint}});
  t.Open();
  EXPECT_EQ(t.Cursor.FieldDefs.Count(), 1);
  EXPECT_EQ(t.Count(), 0);
  t.Cursor.CloseTable();
  // Deleting and emptying a missing table give different codes, 20132 and 20133, so a caller can
  // tell which operation failed.
  EXPECT_EQ(CodeOf([&] { TDataCursor(session.get(), "Fehlt").Cursor.DeleteTable(); }), 20132);
  EXPECT_EQ(CodeOf([&] { TDataCursor(session.get(), "Fehlt").Cursor.EmptyTable(); }), 20133);
  t.Cursor.DeleteTable();
  EXPECT_FALSE(session->TableExists("T"));
  // A table that could not be created leaves nothing behind.
  TDataCursor bad(session.get(), "Bad");
  // An empty column list makes the creation fail. Which error it gives is left open here; what
  // counts is that no table of that name remains.
  EXPECT_NE(CodeOf([&] { bad.Create({}); }), 0);
  EXPECT_FALSE(session->TableExists("Bad"));
}

TEST_P(LocalCursorTables, EmptyRemovesEveryRecord) {
  TDataCursor t(session.get(), "T");
  t.Create(kKonto);
  t.Open();
  for (int64_t i = 0; i < 5; ++i) ASSERT_EQ(t.Insert({{0, i}}), cecOK);
  // The table is emptied while the cursor is closed, then reopened to look at the result.
  t.Cursor.CloseTable();
  t.Cursor.EmptyTable();
  t.Open();
  EXPECT_EQ(t.Count(), 0);
  // Inserting again proves that emptying kept the structure, and reading back 9 alone proves that
  // none of the values 0 to 4 returned.
  ASSERT_EQ(t.Insert({{0, 9}}), cecOK);
  EXPECT_EQ(t.Column(0), std::vector<int64_t>{9});
}

TEST(LocalCursorOpen, MissingTableOfMemoryOrTempIsNotFound) {
  TVLMEngineScope engine;
  for (const char* name : {"MEMORY", "TEMP"}) {
    auto session = Connected(name);
    TDataCursor t(session.get(), "Nirgends");
    std::string message;
    EXPECT_EQ(CodeOf([&] { t.Open(); }, &message), 10028) << name;
    EXPECT_EQ(message, "Table not found, table name = Nirgends - Native error: 10028");
    // The failed open must not leave the cursor attached to a half-opened table object.
    EXPECT_EQ(t.Cursor.TableData(), nullptr);
  }
  // A cursor whose session is not connected opens nothing.
  auto idle = quvtest::NewSession("MEMORY");
  TDataCursor t(idle.get(), "T");
  // Table T does not exist either, yet the error reported is the missing connection.
  EXPECT_EQ(CodeOf([&] { t.Open(); }), VLMErrCursorSessionNotConnected.Code);
}

// A record buffer starts with one NULL bit per column, rounded up to whole bytes, followed by the
// column values and then the bookmark area. With 9 integer columns that is 2 NULL bytes and 36
// value bytes, so the bookmark starts at 38, the record takes 45 bytes and a key buffer 44.
TEST(LocalCursorLayout, RecordBufferOffsetsFollowTheColumns) {
  TVLMEngineScope engine;
  auto session = Connected("MEMORY");
  // A table object without columns: nothing but the bookmark area.
  TVLMLocalCursor bare;
  bare.Session = session.get();
  bare.TableName = "Bare";
  // The table object is requested from the database directly, without creating a table, which is
  // how the cursor ends up with no columns.
  TVLMTableData* table = session->DatabaseData()->CreateTableData(&bare);
  bare.OpenTable(table);
  EXPECT_EQ(bare.FieldValuesOffset, 0);
  EXPECT_EQ(bare.BookmarkOffset, 0);
  EXPECT_EQ(bare.KeyOffset, 0);
  EXPECT_EQ(bare.RecordSize, 7);
  EXPECT_EQ(bare.RecordBufferSize, 7);
  EXPECT_EQ(bare.CalculatedFieldsOffset, 7);
  EXPECT_EQ(bare.KeyBufferSize, 6);
  bare.CloseTable();
  // The test obtained this object itself, so it also hands it back, after the cursor has let go of
  // it.
  session->DatabaseData()->FreeTableDataIfUnused(table);

  const struct {
    // The counts sit on both sides of the byte boundaries: 8 columns still fit one NULL byte and
    // the ninth needs a second.
    int32_t Columns;
    int32_t NullBytes;
  } cases[] = {{1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Columns);
    std::vector<quvtest::TColumn> columns;
    for (int32_t i = 0; i < c.Columns; ++i) columns.push_back({"F" + std::to_string(i), aftInteger});
    // The column count goes into the table name, giving every layout its own table in the shared
    // MEMORY database.
    TDataCursor t(session.get(), "L" + std::to_string(c.Columns));
    t.Create(columns);
    t.Open();
    EXPECT_EQ(t.Cursor.FieldValuesOffset, c.NullBytes);
    EXPECT_EQ(t.Cursor.BookmarkOffset, c.NullBytes + 4 * c.Columns);
    EXPECT_EQ(t.Cursor.RecordSize, t.Cursor.BookmarkOffset + 7);
    EXPECT_EQ(t.Cursor.KeyBufferSize, t.Cursor.BookmarkOffset + 6);
    ASSERT_EQ(t.Cursor.VisibleFieldDefs.Count(), c.Columns);
    // Without a projection the visible fields map one to one onto the stored ones, so the last
    // refers to its own position.
    EXPECT_EQ(t.Cursor.VisibleFieldDefs.GetFieldDef(c.Columns - 1)->FieldNoReference, c.Columns - 1);
  }
}

TEST(LocalCursorFields, InitRecordFillsDefaultsOnlyForInserts) {
  TVLMEngineScope engine;
  for (const char* name : {"MEMORY", "TEMP"}) {
    SCOPED_TRACE(name);
    auto session = Connected(name);
    TVLMFieldDefs fields;
    quvtest::AddColumns(fields, {{"A", aftInteger}, {"B", aftInteger}});
    // B alone gets a default, which leaves A to show what happens to a column without one.
    fields.GetFieldDef(1)->DefaultValue.SetAsInteger(42);
    TVLMIndexDefs indexes;
    TVLMConstraintDefs constraints;
    TDataCursor t(session.get(), "D");
    t.Cursor.CreateTable(fields, indexes, constraints);
    t.Open();
    uint8_t* buffer = t.Cursor.CurrentRecordBuffer;
    // The pattern makes bytes recognizable that the initialization does not touch, which the
    // bookmark check below depends on.
    std::memset(buffer, 0xAB, static_cast<size_t>(t.Cursor.RecordBufferSize));
    t.Cursor.InternalInitRecord(buffer, true);
    EXPECT_EQ(buffer[0] & 1, 1);  // A is NULL
    const bool temp = std::string(name) == "TEMP";
    // The same call gives different results by database: in MEMORY column B receives its default
    // 42, in TEMP it stays NULL.
    EXPECT_EQ(t.IsNull(1), temp);
    if (!temp) {
      EXPECT_EQ(t.Get(1), 42);
    }
    // The bookmark area is left as it was.
    EXPECT_EQ(buffer[t.Cursor.BookmarkOffset], 0xAB);
    uint8_t* key = t.Cursor.AllocateKeyRecordBuffer();
    t.Cursor.InternalInitKeyBuffer(key);
    // A fresh key buffer has both columns NULL, default or not, and its bookmark area is zeroed,
    // unlike that of the record buffer above.
    EXPECT_EQ(key[0] & 3, 3);
    EXPECT_EQ(key[t.Cursor.BookmarkOffset], 0);
    t.Cursor.FreeRecordBuffer(key);
    // The buffer is freed through a reference to the pointer, which is reset so that it cannot be
    // used by mistake afterwards.
    EXPECT_EQ(key, nullptr);
  }
}

TEST(LocalCursorFields, CopyFieldValueConvertsAndKeepsNull) {
  TVLMEngineScope engine;
  auto session = Connected("MEMORY");
  TDataCursor src(session.get(), "S"), dst(session.get(), "D");
  src.Create({{"I", aftInteger}, {"N", aftInteger}});
  dst.Create({{"S", aftString, 10}, {"I", aftInteger}});
  src.Open();
  dst.Open();
  src.Cursor.InternalInitRecord(src.Cursor.CurrentRecordBuffer, true);
  src.Set(0, 123);
  dst.Cursor.InternalInitRecord(dst.Cursor.CurrentRecordBuffer, true);
  // The 5 is there to be overwritten: if copying a NULL left the target alone, the field would
  // still hold it.
  dst.Set(1, 5);
  src.Cursor.CopyFieldValue(0, false, 0, &dst.Cursor);  // integer into text
  src.Cursor.CopyFieldValue(1, true, 1, &dst.Cursor);   // NULL stays NULL
  EXPECT_EQ(dst.Text(0), "123");
  EXPECT_TRUE(dst.IsNull(1));
  src.Cursor.CopyFieldValue(0, false, 1, &dst.Cursor);  // same type: the bytes
  EXPECT_EQ(dst.Get(1), 123);
  std::string message;
  // Both cursors have two fields, so 2 is one past the end. A bad source number gives 10501 and a
  // bad target number 10502.
  EXPECT_EQ(CodeOf([&] { src.Cursor.CopyFieldValue(2, false, 0, &dst.Cursor); }, &message), 10501);
  EXPECT_EQ(message, "Invalid field number - FieldNo = 2, FieldCount = 2 - Native error: 10501");
  EXPECT_EQ(CodeOf([&] { src.Cursor.CopyFieldValue(0, false, -1, &dst.Cursor); }), 10502);
}

TEST(LocalCursorIndexes, IndexesAreAddedFoundAndDeletedThroughTheCopies) {
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  quvtest::CreateFile(dir.File("i.quv"));
  for (const std::string& name : {dir.File("i.quv"), std::string("MEMORY")}) {
    SCOPED_TRACE(name);
    auto session = Connected(name);
    TDataCursor t(session.get(), "T");
    t.Create({{"A", aftInteger}, {"B", aftInteger}});
    t.Open();
    // Inserted out of order on purpose, so that reading 1, 2, 3 later can come from the index and
    // not from the order of insertion.
    for (int64_t a : {3, 1, 2}) ASSERT_EQ(t.Insert({{0, a}, {1, 10 * a}}), cecOK);
    TVLMIndexDefs defs;
    TVLMIndexDef* byA = quvtest::AddIndex(defs, "IX_A", {"A"});
    t.Cursor.AddIndex(*byA);
    EXPECT_NE(t.Cursor.IndexDefs.GetDefByName("IX_A"), nullptr);
    // Adding the same definition twice is refused by its name and leaves the first index in place.
    EXPECT_EQ(CodeOf([&] { t.Cursor.AddIndex(*byA); }), 20022);
    t.Cursor.SetIndexName("IX_A");
    EXPECT_EQ(t.Column(0), (std::vector<int64_t>{1, 2, 3}));
    // A projection's alias stands for its column.
    t.Cursor.ApplyProjection({"B", "A"}, {"Wert", "Schluessel"});
    EXPECT_TRUE(t.Cursor.IndexExists({"Schluessel"}, {""}, {""}));
    // Preset to the opposite of the expected answer, so the check fails if the call does not write
    // it.
    bool created = true;
    EXPECT_EQ(t.Cursor.FindOrCreateIndex({"Schluessel"}, {""}, {""}, created), "IX_A");
    EXPECT_FALSE(created);
    // No descending index on B exists yet, so one is built and its name returned; the cursor's own
    // definitions must know it at once.
    const std::string temporary = t.Cursor.FindOrCreateIndex({"Wert"}, {"DESC"}, {""}, created);
    EXPECT_TRUE(created);
    EXPECT_NE(t.Cursor.GetIndexDefs().GetDefByName(temporary), nullptr);
    EXPECT_EQ(CodeOf([&] { t.Cursor.DeleteIndex("IX_FEHLT"); }), 20021);
    t.Cursor.DeleteIndex("IX_A");
    // Deleting the index in use puts the cursor back to no index, which is -1.
    EXPECT_EQ(t.Cursor.IndexID, -1);  // the current index went
    t.Cursor.DeleteAllIndexes();
    EXPECT_EQ(t.Cursor.IndexDefs.Count(), 0);
  }
}

TEST(LocalCursorFields, RecordOrderByIndexThenByAddress) {
  TVLMEngineScope engine;
  auto session = Connected("MEMORY");
  TVLMIndexDefs indexes;
  quvtest::AddIndex(indexes, "IX_A", {"A"});
  TDataCursor t(session.get(), "T");
  t.Create({{"A", aftInteger}}, &indexes);
  t.Open();
  std::vector<TVLMPageItemID> ids;
  for (int64_t a : {30, 10, 20, 10}) {
    ASSERT_EQ(t.Insert({{0, a}}), cecOK);
    // The address is read right after the insert, while the new record is still the current one.
    ids.push_back(t.Cursor.CurrentRecordID);
  }
  // Physical order: page, then slot; the same record is equal.
  EXPECT_EQ(t.Cursor.CompareRecordsOrder(ids[0], ids[1]), -1);
  EXPECT_EQ(t.Cursor.CompareRecordsOrder(ids[2], ids[1]), 1);
  EXPECT_EQ(t.Cursor.CompareRecordsOrder(ids[2], ids[2]), 0);
  EXPECT_EQ(t.Cursor.CompareRecordsOrder({0, 1}, {0, 2}), -1);
  // By index, ties by address; the position is kept.
  t.Cursor.SetIndexName("IX_A");
  ASSERT_TRUE(t.Seek(0, 20));
  const TVLMPageItemID at = t.Cursor.CurrentRecordID;
  // Without an index the first record came before the second by address; by value 30 now sorts
  // after 10, so the result flips.
  EXPECT_EQ(t.Cursor.CompareRecordsOrder(ids[0], ids[1]), 1);
  // Both records hold 10, so the earlier address decides.
  EXPECT_EQ(t.Cursor.CompareRecordsOrder(ids[1], ids[3]), -1);
  EXPECT_EQ(t.Cursor.CompareRecordsOrder(ids[3], ids[1]), 1);
  // A record that cannot be read sorts before one that can, whichever side it is passed on.
  EXPECT_EQ(t.Cursor.CompareRecordsOrder({999, 0}, ids[1]), -1);  // cannot be read
  EXPECT_EQ(t.Cursor.CompareRecordsOrder(ids[1], {999, 0}), 1);
  // Comparing by index has to look at other records, so both the address and the buffer contents
  // of the current record must be back in place afterwards.
  EXPECT_EQ(t.Cursor.CurrentRecordID.PageNo, at.PageNo);
  EXPECT_EQ(t.Get(0), 20);
}

TEST(LocalCursorFields, SearchesWithoutTheSQLLayerRaiseAClearError) {
  TVLMEngineScope engine;
  auto session = Connected("MEMORY");
  TDataCursor t(session.get(), "T");
  t.Create({{"A", aftInteger}});
  t.Open();
  TVLMVariant value;
  const struct {
    // Serves twice: as the label of a failing case and as the operation name expected inside the
    // error message.
    const char* Name;
    std::function<void()> Call;
  } cases[] = {
      {"ActivateFilters", [&] { t.Cursor.ActivateFilters("A=1", false, false); }},
      {"Locate", [&] { t.Cursor.Locate({"A"}, {&value}, false, false); }},
      {"IsAnyRecordMatchCondition", [&] { t.Cursor.IsAnyRecordMatchCondition("A", doEQ, value); }},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(CodeOf(c.Call, &message), VLMErrCursorNoExpressions.Code) << c.Name;
    EXPECT_EQ(message,
              std::string("Cannot evaluate '") + c.Name + "': no SQL expressions are registered - Native error: 20960");
  }
  // The refused ActivateFilters must not leave a filter switched on, and switching filters off
  // without one is harmless.
  EXPECT_FALSE(t.Cursor.IsFilterApplied());
  EXPECT_EQ(CodeOf([&] { t.Cursor.DeactivateFilters(); }), 0);
  // Without open streams, post and cancel clear nothing and go on.
  EXPECT_EQ(CodeOf([&] { t.Cursor.ClearBLOBStreams(true); }), 0);
  // A closed cursor says which operation it could not do.
  t.Cursor.CloseTable();
  std::string message;
  EXPECT_EQ(CodeOf([&] { t.Cursor.InternalEdit(); }, &message), VLMErrCursorNotOpen.Code);
  EXPECT_EQ(message, "Cannot perform 'Edit' on a closed cursor - Native error: 20937");
  // Locking and unlocking a closed cursor have separate codes, for the table data as well as for
  // the table itself.
  EXPECT_EQ(CodeOf([&] { t.Cursor.LockTableData(); }), 10260);
  EXPECT_EQ(CodeOf([&] { t.Cursor.UnlockTableData(); }), 10261);
  EXPECT_EQ(CodeOf([&] { t.Cursor.LockTable(ltS, 1, 0, true); }), 20221);
  EXPECT_EQ(CodeOf([&] { t.Cursor.UnlockTable(ltS, true); }), 20222);
}

TEST(LocalCursorFields, RenameFieldFollowsInTheCopies) {
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  quvtest::CreateFile(dir.File("f.quv"));
  auto session = Connected(dir.File("f.quv"));
  TDataCursor t(session.get(), "T");
  t.Create({{"Alt", aftInteger}});
  // Set before opening, since the table is to be held exclusively while its structure changes.
  t.Cursor.Exclusive = true;
  t.Open();
  t.Cursor.RenameField("Alt", "Neu");
  // Both sets of definitions held by the open cursor follow the rename without a reopen.
  EXPECT_EQ(t.Cursor.FieldDefs.GetDef(0)->Name, "Neu");
  EXPECT_EQ(t.Cursor.VisibleFieldDefs.GetDef(0)->Name, "Neu");
  t.Cursor.CloseTable();
  t.Cursor.Exclusive = false;
  // Opening again reads the structure anew, which shows that the new name was stored and not just
  // changed in the cursor's copies.
  t.Open();
  EXPECT_EQ(t.Cursor.FieldDefs.GetDef(0)->Name, "Neu");
}
