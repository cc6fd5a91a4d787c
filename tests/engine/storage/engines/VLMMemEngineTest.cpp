/*
 * Checks the in-memory storage engine from the bottom up: first a record store of fixed-size
 * slots, then a page store, then a database with one table. The record tests add, delete and
 * navigate by slot, and turn slots into record numbers and back. The page tests pass pages through
 * add, put and apply, and send a whole store through a stream. The table tests drive a cursor
 * whose record buffer carries a column value and a reference to a BLOB block, so a BLOB is written
 * to the buffer first and reaches the stored record with an insert or update. Refused calls are
 * checked by their numeric error code.
 */
#include "engine/storage/engines/VLMMemEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/foundation/VLMStream.h"
#include "engine/storage/tables/VLMCursor.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"
#include "tests/engine/storage/schema/SessionTestUtil.h"
#include "tests/engine/storage/tables/TestCursor.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

// Records of 8 bytes holding their own number, in a store grown by 4 slots.
class MemRecords : public ::testing::Test {
protected:
  TVLMMemoryRecordManager rm{8, 4};

  // The ID starts as slot -1, item 7, values AddRecord must replace: the item number has to come
  // back as 0, and the slot number is returned for the caller to check.
  int32_t Add(int64_t value) {
    uint8_t buf[8];
    std::memcpy(buf, &value, 8);
    TVLMPageItemID id{-1, 7};
    EXPECT_TRUE(rm.AddRecord(0, buf, id));
    EXPECT_EQ(id.PageItemNo, 0);
    return id.PageNo;
  }
  // The item number 3 differs from the 0 that Add received, so a successful delete shows that the
  // slot number alone picks the record.
  bool Delete(int32_t slot) {
    TVLMPageItemID id{slot, 3};
    return rm.DeleteRecord(0, id);
  }
  // Reads the stored bytes directly, past the navigation code, so that Walk can compare the two.
  // There is no range check: the slot must exist.
  int64_t ValueAt(int32_t slot) const {
    int64_t v;
    std::memcpy(&v, rm.StoredRecord(slot), 8);
    return v;
  }
  // Walks the store in the given direction from the first or last position.
  std::vector<int32_t> Walk(TVLMGetRecordMode mode) {
    // The position flag is set once, before the loop, and the same navigation object is used for
    // the whole walk. GetRecordBuffer therefore has to clear the flag and leave the slot it
    // returned in RecordID; otherwise the loop would return the same record forever. An error ends
    // the walk just as an end of data does, so callers compare the full list of slots.
    std::vector<int32_t> slots;
    uint8_t buf[8];
    TVLMNavigationInfo ni;
    ni.RecordBuffer = buf;
    ni.GetRecordMode = mode;
    (mode == grmNext ? ni.FirstPosition : ni.LastPosition) = true;
    for (;;) {
      rm.GetRecordBuffer(0, ni);
      if (ni.GetRecordResult != grrOK) break;
      int64_t v;
      std::memcpy(&v, buf, 8);
      EXPECT_EQ(v, ValueAt(ni.RecordID.PageNo));
      slots.push_back(ni.RecordID.PageNo);
    }
    return slots;
  }
};

TEST(MemRecordManager, ZeroRecordSizeIsRefused) {
  EXPECT_EQ(CodeOf([] { TVLMMemoryRecordManager rm(0, 10); }), 10011);
}

TEST_F(MemRecords, DeletedMiddleIsSkippedInNumbersAndNotReused) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Add(i), i);
  EXPECT_EQ(rm.RecNoToRecordID(2), 1);  // before any delete: plain arithmetic
  ASSERT_TRUE(Delete(1));
  // A second delete of the same slot must fail and must not lower the count again: three records
  // less one is 2, where a double decrement would give 1.
  EXPECT_FALSE(Delete(1));
  EXPECT_EQ(rm.RecordCount, 2);
  // Record numbers start at 1 and count live slots. With slots 0 and 2 left, number 1 is slot 0
  // and number 2 is slot 2, while 0 and 3 lie outside the range and give -1.
  EXPECT_EQ(rm.RecNoToRecordID(1), 0);
  EXPECT_EQ(rm.RecNoToRecordID(2), 2);
  EXPECT_EQ(rm.RecNoToRecordID(3), -1);
  EXPECT_EQ(rm.RecNoToRecordID(0), -1);
  EXPECT_EQ(rm.RecordIDToRecNo(0), 1);
  EXPECT_EQ(rm.RecordIDToRecNo(2), 2);
  // The hole at slot 1 stays empty while other records live; the new record goes behind the last
  // one, to slot 3.
  EXPECT_EQ(Add(3), 3);
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(Walk(grmPrior), (std::vector<int32_t>{3, 2, 0}));
}

TEST_F(MemRecords, RecordNumbersAcrossWholeDeletedBytes) {
  for (int i = 0; i < 11; ++i) Add(i);
  // With one delete bit to a slot, slots 0 to 7 fill exactly one byte of the map. The search for
  // record 1 has to pass over that whole byte and land on slot 8.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Delete(i));
  EXPECT_EQ(rm.FirstRecordID(), 8);
  EXPECT_EQ(rm.RecNoToRecordID(1), 8);
  EXPECT_EQ(rm.RecordIDToRecNo(8), 1);
  // Now the next byte is partly deleted too: slot 8 is gone, so live slots 9 and 10 become numbers
  // 1 and 2.
  ASSERT_TRUE(Delete(8));
  EXPECT_EQ(rm.RecNoToRecordID(1), 9);
  EXPECT_EQ(rm.RecNoToRecordID(2), 10);
  EXPECT_EQ(rm.RecordIDToRecNo(10), 2);
  // Eleven records in steps of 4 allocate 12 slots, so this asks for slot 12, one past the last
  // allocated, and must get -1 instead of reading beyond the map.
  EXPECT_EQ(rm.RecordIDToRecNo(rm.AllocatedRecordCount()), -1);
}

TEST_F(MemRecords, EmptiedByDeletesStartsAgainAtSlotZero) {
  for (int i = 0; i < 5; ++i) Add(i);  // grows past the first 4 slots
  EXPECT_EQ(rm.AllocatedRecordCount(), 8);
  for (int i = 4; i >= 0; --i) ASSERT_TRUE(Delete(i));
  EXPECT_EQ(rm.RecordCount, 0);
  TVLMNavigationInfo ni;
  uint8_t buf[8];
  ni.RecordBuffer = buf;
  ni.GetRecordMode = grmNext;
  rm.GetRecordBuffer(0, ni);
  EXPECT_EQ(ni.GetRecordResult, grrEOF);
  // Once the count has dropped to 0 the store begins again at slot 0, unlike a store that still
  // has a live record. The old delete marks must be gone as well, or the two new records would be
  // skipped by the number lookup and the walk below.
  EXPECT_EQ(Add(42), 0);
  EXPECT_EQ(ValueAt(0), 42);
  EXPECT_EQ(Add(43), 1);
  EXPECT_EQ(rm.RecNoToRecordID(2), 1);
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{0, 1}));
}

TEST_F(MemRecords, UpdateRefusesDeletedAndOutsideSlots) {
  for (int i = 0; i < 3; ++i) Add(i);
  ASSERT_TRUE(Delete(1));
  // The first byte is 9 and the rest are 0, which reads back as the number 9 on a little-endian
  // machine.
  uint8_t buf[8] = {9};
  EXPECT_FALSE(rm.UpdateRecord(0, buf, TVLMPageItemID{1, 0}));
  // Slot 3 is allocated, since the store grows by 4, but it was never filled. Being inside the
  // allocation is not enough for an update.
  EXPECT_FALSE(rm.UpdateRecord(0, buf, TVLMPageItemID{3, 0}));
  EXPECT_FALSE(rm.UpdateRecord(0, buf, TVLMPageItemID{-1, 0}));
  // Taken after the three refused updates, so that the comparison below measures the one
  // successful update, which raises the state by exactly 1.
  const int32_t state = rm.TableState;
  EXPECT_TRUE(rm.UpdateRecord(0, buf, TVLMPageItemID{2, 0}));
  EXPECT_EQ(rm.TableState, state + 1);
  EXPECT_EQ(ValueAt(2), 9);
}

TEST_F(MemRecords, NavigationEdges) {
  for (int i = 0; i < 3; ++i) Add(i);
  uint8_t buf[8];
  // One row is a start slot, the two position flags and the expected outcome. In the rows that do
  // not end in grrOK, the slot stays what it was before the call. A start outside the store is
  // pulled to the nearest record: Next from -5 gives slot 0, Prior from 100 gives slot 2.
  // grmCurrent with the first-position flag set is an error, because the cursor then stands before
  // the records and not on one.
  struct Case {
    TVLMGetRecordMode mode;
    int32_t from;
    bool first, last;
    TVLMGetRecordResult want;
    int32_t wantSlot;
  } cases[] = {
      {grmNext, 2, false, false, grrEOF, 2},    {grmPrior, 0, false, false, grrBOF, 0},
      {grmCurrent, 1, false, false, grrOK, 1},  {grmCurrent, 5, false, false, grrError, 5},
      {grmPrior, 0, true, false, grrBOF, 0},    {grmCurrent, 0, true, false, grrError, 0},
      {grmNext, 0, false, true, grrEOF, 0},     {grmPrior, 0, false, true, grrOK, 2},
      {grmNext, -5, false, false, grrOK, 0},    {grmPrior, 100, false, false, grrOK, 2},
  };
  for (const Case& c : cases) {
    TVLMNavigationInfo ni;
    ni.RecordBuffer = buf;
    ni.GetRecordMode = c.mode;
    ni.RecordID = {c.from, 0};
    ni.FirstPosition = c.first;
    ni.LastPosition = c.last;
    rm.GetRecordBuffer(0, ni);
    EXPECT_EQ(ni.GetRecordResult, c.want) << c.mode << " from " << c.from;
    EXPECT_EQ(ni.RecordID.PageNo, c.wantSlot) << c.mode << " from " << c.from;
  }
  TVLMNavigationInfo ni;
  // No record buffer is set here. Slot 1 is live, so the error comes from the absent buffer and
  // not from the position.
  ni.GetRecordMode = grmCurrent;
  ni.RecordID = {1, 0};
  EXPECT_EQ(CodeOf([&] { rm.GetRecordBuffer(0, ni); }), 10019);
}

TEST_F(MemRecords, ApproximateNumberAndComparison) {
  for (int i = 0; i < 5; ++i) Add(i);
  ASSERT_TRUE(Delete(1));
  // (3 - 0) / 4 * 4 = 3 -> 4; outside the live range -1.
  EXPECT_EQ(rm.GetApproximateRecNo(0, TVLMPageItemID{3, 0}), 4);
  EXPECT_EQ(rm.GetApproximateRecNo(0, TVLMPageItemID{5, 0}), -1);
  // The item numbers 0 and 9 differ, yet the IDs compare equal: order is decided by the slot
  // number.
  EXPECT_EQ(rm.CompareRecordID(TVLMPageItemID{3, 0}, TVLMPageItemID{3, 9}), 0);
  EXPECT_EQ(rm.CompareRecordID(TVLMPageItemID{4, 0}, TVLMPageItemID{3, 0}), 1);
  EXPECT_EQ(rm.CompareRecordID(TVLMPageItemID{2, 0}, TVLMPageItemID{3, 0}), -1);
  rm.Empty(0);
  EXPECT_EQ(rm.RecordCount, 0);
  EXPECT_EQ(rm.AllocatedRecordCount(), 0);
  EXPECT_EQ(Add(1), 0);
}

}  // namespace

namespace {

TEST(MemPages, NumbersAreReusedLowestFirstAndBlocksKept) {
  TVLMMemoryPageManager pm;
  EXPECT_EQ(pm.PageSize(), 4096);
  EXPECT_EQ(pm.PageHeaderSize(), 0);
  std::vector<int32_t> nos;
  // Each page gets its own letter, so a later read can tell whether a block was moved or
  // overwritten. A page is handed back with PutPage after use, and the counts are checked once
  // ApplyChanges has run.
  for (int i = 0; i < 3; ++i) {
    TVLMPage* p = pm.AddPage(0, ptAnyPage);
    nos.push_back(p->PageNo());
    std::memset(p->PageData(), 'a' + i, 4096);
    pm.PutPage(p);
  }
  EXPECT_EQ(nos, (std::vector<int32_t>{0, 1, 2}));
  pm.ApplyChanges(0);
  EXPECT_EQ(pm.PageCount(), 3);
  // Three pages already allocate a full step of 50; the 51st page in the next test brings the
  // second step and a total of 100.
  EXPECT_EQ(pm.AllocatedPageCount(), 50);
  pm.RemovePage(0, 1);
  pm.ApplyChanges(0);
  EXPECT_EQ(pm.PageCount(), 2);
  EXPECT_EQ(CodeOf([&] { pm.GetPage(5, 1, ptAnyPage, false); }), 10392);
  // Number 1 was freed, so the new page takes it and not 3.
  TVLMPage* p = pm.AddPage(0, ptAnyPage);
  EXPECT_EQ(p->PageNo(), 1);
  pm.PutPage(p);
  pm.ApplyChanges(0);
  // Page 2 was filled with 'a' + 2 = 'c'. Finding it in the last byte shows that removing and
  // reusing page 1 left its neighbour's block alone.
  TVLMPage* q = pm.GetPage(1, 2, ptAnyPage, false);
  EXPECT_EQ(q->PageData()[4095], 'c');
  pm.PutPage(q);
}

TEST(MemPages, GrowsPastOneAllocationStep) {
  TVLMMemoryPageManager pm;
  for (int i = 0; i < 51; ++i) pm.PutPage(pm.AddPage(0, ptAnyPage));
  pm.ApplyChanges(0);
  EXPECT_EQ(pm.AllocatedPageCount(), 100);
  EXPECT_EQ(pm.LastAllocatedPageNo, 50);
}

TEST(MemPages, OwnBufferIsWrittenBack) {
  TVLMMemoryPageManager pm;
  TVLMPage* p = pm.AddPage(0, ptAnyPage);
  p->EnlargePageBuffer(8192);  // the page now works on a copy of its own
  p->PageData()[10] = 77;
  // Since the page holds its own copy, the change is not yet in the store's block. Putting the
  // page back and applying must copy it there, or the read below would miss the 77.
  pm.PutPage(p);
  pm.ApplyChanges(0);
  TVLMPage* q = pm.GetPage(0, 0, ptAnyPage, false);
  EXPECT_EQ(q->PageData()[10], 77);
  pm.PutPage(q);
  // Page 9 was never handed out by the store, so there is no block to write to and the write is
  // refused.
  TVLMPage stray(&pm);
  stray.SetPageNo(9);
  EXPECT_EQ(CodeOf([&] { pm.InternalWritePage(&stray); }), 10393);
}

TEST(MemPages, StreamRoundTripAndRefusedInput) {
  TVLMMemoryPageManager pm;
  for (int i = 0; i < 3; ++i) {
    TVLMPage* p = pm.AddPage(0, ptAnyPage);
    p->PageData()[100] = static_cast<uint8_t>(10 + i);
    pm.PutPage(p);
  }
  pm.RemovePage(0, 0);
  pm.ApplyChanges(0);
  TVLMMemoryStream ms;
  pm.SaveToStream(ms);
  // The sum is 28 bytes of fixed fields, (50 + 7) / 8 = 7 bytes of map with a bit for each
  // allocated page, and 50 page images. All allocated blocks are written, not just the two pages
  // in use.
  EXPECT_EQ(ms.Size(), 4 * 3 + 2 * 2 + 4 + 8 + (50 + 7) / 8 + 50 * 4096);

  TVLMMemoryPageManager copy;
  ms.SetPosition(0);
  copy.LoadFromStream(ms);
  EXPECT_EQ(copy.PageCount(), 2);
  EXPECT_EQ(copy.LastAllocatedPageNo, 2);
  TVLMPage* p = copy.GetPage(0, 2, ptAnyPage, false);
  EXPECT_EQ(p->PageData()[100], 12);
  copy.PutPage(p);
  // Page 0 was removed before saving. Getting number 0 here shows that the free number survived
  // the round trip. It also brings the copy to 3 pages, the count the refused loads below must
  // leave unchanged.
  TVLMPage* fresh = copy.AddPage(0, ptAnyPage);
  EXPECT_EQ(fresh->PageNo(), 0);
  copy.PutPage(fresh);
  copy.ApplyChanges(0);

  // Cut short, a wrong page size, or a map that disagrees: refused, and the
  // store keeps what it had.
  struct Case {
    const char* what;
    // Offset of the one byte replaced by value; -1 leaves the bytes as they are.
    int64_t patchAt;
    uint8_t value;
    // Length the stream is cut to; -1 keeps it whole.
    int64_t cutTo;
    int32_t code;
  } cases[] = {
      {"short images", -1, 0, 4096 * 10, 10375},
      {"short header", -1, 0, 10, 10370},
      {"page size", 12, 0x01, -1, 10371},
      {"page count", 16, 9, -1, 10373},
      {"last page beyond map", 4, 0x7f, -1, 10369},
  };
  for (const Case& c : cases) {
    // Every case starts from a new copy of the good stream, so damage done for one case cannot
    // show up in the next. The "page count" case, for example, claims 9 pages while the map marks
    // 2.
    std::vector<uint8_t> bytes(static_cast<size_t>(ms.Size()));
    ms.SetPosition(0);
    ms.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (c.patchAt >= 0) bytes[static_cast<size_t>(c.patchAt)] = c.value;
    if (c.cutTo >= 0) bytes.resize(static_cast<size_t>(c.cutTo));
    TVLMMemoryStream bad;
    bad.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    bad.SetPosition(0);
    EXPECT_EQ(CodeOf([&] { copy.LoadFromStream(bad); }), c.code) << c.what;
    EXPECT_EQ(copy.PageCount(), 3) << c.what;
  }
}

}  // namespace

namespace {

TEST(MemDatabase, ObjectIdsAndSessions) {
  TVLMMemoryDatabaseData db;
  EXPECT_EQ(db.DatabaseName, "MEMORY");
  EXPECT_EQ(db.GetNewObjectId(), 1);
  EXPECT_EQ(db.GetNewObjectId(), 2);
  EXPECT_EQ(db.GetNewObjectId(), 3);
  // The starting IDs 5 and 7 make it visible that ConnectSession sets the ID. Both sessions get 0,
  // so the ID does not tell them apart.
  quvtest::TestSession a, b;
  a.SessionID = 5;
  b.SessionID = 7;
  db.ConnectSession(&a);
  db.ConnectSession(&b);
  EXPECT_EQ(a.SessionID, 0);
  EXPECT_EQ(b.SessionID, 0);
  db.DisconnectSession(&a);
  db.DisconnectSession(&b);
}

// A MEMORY table "T" (ID INTEGER, B BLOB) with one cursor on it.
class MemTable : public ::testing::Test {
protected:
  TVLMMemoryDatabaseData db;
  quvtest::TestSession session;
  quvtest::TTestCursor cursor;
  TVLMMemoryTableData* table = nullptr;

  // The order matters: the table needs the cursor's session and name, the cursor then takes its
  // field definitions from the created table, and the record layout has to be known before a
  // buffer of the right size can be allocated.
  void SetUp() override {
    db.ConnectSession(&session);
    cursor.Session = &session;
    cursor.TableName = "T";
    table = static_cast<TVLMMemoryTableData*>(db.CreateTableData(&cursor));
    TVLMFieldDefs fields;
    quvtest::FillColumns(fields, {{"ID", aftInteger, 0}, {"B", aftBlob, 0}});
    TVLMIndexDefs indexes;
    TVLMConstraintDefs constraints;
    table->CreateTable(&cursor, fields, indexes, constraints);
    cursor.FieldDefs.Assign(table->FieldManager->FieldDefs);
    cursor.InitRecordLayout();
    cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
  }
  // Leaves the table pointer alone, since a test may already have deleted the table through the
  // database.
  void TearDown() override { db.DisconnectSession(&session); }

  const TVLMFieldDefs& Defs() { return table->FieldManager->FieldDefs; }
  int32_t Insert(int32_t id) {
    // Starts from a fresh record, so that a BLOB reference left in the buffer by an earlier step
    // is not inserted again.
    cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
    SetRecordFieldData(0, Defs(), &id, cursor.CurrentRecordBuffer);
    TVLMCursor* c = &cursor;
    EXPECT_TRUE(table->InsertRecord(c));
    return cursor.CurrentRecordID.PageNo;
  }
  // Reads the stored record at the cursor's address into its buffer, as a
  // cancelled edit or a refresh does.
  void Reread() {
    TVLMNavigationInfo info;
    info.RecordID = cursor.CurrentRecordID;
    info.RecordBuffer = cursor.CurrentRecordBuffer;
    table->GetStoredRecordBuffer(0, info);
    // A failed ASSERT leaves this helper but not the calling test, which would go on with the old
    // buffer.
    ASSERT_EQ(info.GetRecordResult, grrOK);
  }
  // Opens a stream on column 1, drops the old content with SetSize(0) so that a shorter value
  // leaves no tail, and stores the result as a block named by the cursor's buffer. The stored
  // record does not change until InsertRecord or UpdateRecord runs.
  void WriteBlob(const std::string& value) {
    std::unique_ptr<TVLMStream> s = table->InternalCreateBlobStream(&cursor, false, 1, bomWrite);
    s->SetSize(0);
    if (!value.empty()) s->Write(value.data(), static_cast<int32_t>(value.size()));
    table->WriteBLOBFieldToRecordBuffer(&cursor, 1, s.get());
  }
  // With no destination given, GetRecordFieldData just reports whether the column has a value.
  bool BlobIsNull(const uint8_t* buffer) { return !GetRecordFieldData(1, Defs(), nullptr, buffer); }
  std::string ReadBlob() {
    std::unique_ptr<TVLMStream> s = table->InternalCreateBlobStream(&cursor, false, 1, bomRead);
    std::string value(static_cast<size_t>(s->Size()), '\0');
    if (!value.empty()) {
      EXPECT_EQ(s->Read(value.data(), static_cast<int32_t>(value.size())), s->Size());
    }
    return value;
  }
};

TEST_F(MemTable, RecordNumbersAfterDeletingTheMiddle) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Insert(10 + i), i);
  cursor.CurrentRecordID = {1, 0};
  ASSERT_TRUE(table->DeleteRecord(&cursor));
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 2);  // on the next record
  EXPECT_EQ(table->GetRecordCount(&cursor), 2);
  // The delete moved the cursor on to slot 2, so it has to be put back on slot 1 before the second
  // attempt.
  cursor.CurrentRecordID = {1, 0};
  EXPECT_FALSE(table->DeleteRecord(&cursor));
  table->SetRecNo(&cursor, 1);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 0);
  table->SetRecNo(&cursor, 2);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 2);
  EXPECT_EQ(table->GetRecNo(&cursor), 2);
  table->InternalSetRecNo(&cursor, 0);  // no such number: the cursor stays
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 2);
  // The bitmap has a bit for the deleted slot as well, hence 3 while the record count is 2.
  EXPECT_EQ(table->GetRecordBitmapSize(0), 3);
  EXPECT_EQ(Insert(13), 3);
  cursor.CurrentRecordID = {1, 0};
  EXPECT_FALSE(table->UpdateRecord(&cursor));  // its delete bit is set
}

TEST_F(MemTable, EmptyAndRefusedDefinitions) {
  Insert(1);
  WriteBlob("x");
  TVLMCursor* c = &cursor;
  // The first record was inserted before the BLOB was written. This second insert is what stores a
  // record with a block, giving EmptyTable something to free.
  ASSERT_TRUE(table->InsertRecord(c));
  table->EmptyTable(&cursor);
  EXPECT_EQ(table->GetRecordCount(&cursor), 0);
  EXPECT_EQ(table->BlobBlockCount(), 0u);
  EXPECT_EQ(Insert(2), 0);

  TVLMFieldDefs none;
  TVLMIndexDefs indexes;
  TVLMConstraintDefs constraints;
  quvtest::TTestCursor other;
  other.TableName = "U";
  auto* bare = static_cast<TVLMMemoryTableData*>(db.CreateTableData(&other));
  EXPECT_EQ(CodeOf([&] { bare->CreateTable(&other, none, indexes, constraints); }), 10025);
}

TEST_F(MemTable, EmptyStreamLeavesTheBlobNull) {
  Insert(1);
  WriteBlob("");
  EXPECT_TRUE(BlobIsNull(cursor.CurrentRecordBuffer));
  WriteBlob("abc");
  EXPECT_FALSE(BlobIsNull(cursor.CurrentRecordBuffer));
  EXPECT_EQ(table->BlobBlockCount(), 1u);
  WriteBlob("");  // the unposted block goes at once
  EXPECT_TRUE(BlobIsNull(cursor.CurrentRecordBuffer));
  EXPECT_EQ(table->BlobBlockCount(), 0u);
}

TEST_F(MemTable, CancelledEditKeepsTheStoredBlob) {
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  WriteBlob("original");
  TVLMCursor* c = &cursor;
  ASSERT_TRUE(table->InsertRecord(c));
  EXPECT_EQ(ReadBlob(), "original");

  // Another cursor's copy of the record, made before any edit.
  std::vector<uint8_t> otherBuffer(cursor.CurrentRecordBuffer,
                                   cursor.CurrentRecordBuffer + cursor.RecordBufferSize);

  WriteBlob("changed");
  EXPECT_EQ(ReadBlob(), "changed");
  // The edit changed just the buffer, so reading the record again brings back the reference to
  // "original", whose block must still exist.
  Reread();  // cancel
  EXPECT_EQ(ReadBlob(), "original");

  WriteBlob("posted");
  // Three blocks have been written by now. Posting frees the one it replaces, "original", and
  // leaves "changed" and "posted".
  ASSERT_TRUE(table->UpdateRecord(&cursor));
  EXPECT_EQ(ReadBlob(), "posted");
  EXPECT_EQ(table->BlobBlockCount(), 2u);  // the posted value and the cancelled one

  // The other cursor's buffer names the replaced block, which is gone: it
  // reads the record as stored now.
  std::memcpy(cursor.CurrentRecordBuffer, otherBuffer.data(), otherBuffer.size());
  EXPECT_EQ(ReadBlob(), "posted");

  // Deleting frees the "posted" block, taking the count from 2 to 1; the cancelled value stays. No
  // record is left, so the cursor ends at the first position.
  ASSERT_TRUE(table->DeleteRecord(&cursor));
  EXPECT_EQ(table->BlobBlockCount(), 1u);
  EXPECT_TRUE(cursor.FirstPosition);
}

TEST_F(MemTable, DirectBlobDataRoundTrip) {
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  WriteBlob("direct value");
  TVLMBLOBDescriptor d;
  uint8_t* data = nullptr;
  table->GetDirectBlobData(&cursor, 1, cursor.CurrentRecordBuffer, d, data);
  ASSERT_NE(data, nullptr);
  const int64_t plainSize = d.UncompressedSize;
  EXPECT_EQ(plainSize, 12);
  std::vector<uint8_t> target(cursor.CurrentRecordBuffer, cursor.CurrentRecordBuffer + cursor.RecordBufferSize);
  // Stores the value a second time under a reference in target. Copying target over the cursor's
  // buffer then makes ReadBlob follow the new reference.
  table->SetDirectBlobData(&cursor, 1, target.data(), d, data);
  table->FreeDirectBlobData(&cursor, 1, target.data(), d, data);
  EXPECT_EQ(data, nullptr);
  std::memcpy(cursor.CurrentRecordBuffer, target.data(), target.size());
  EXPECT_EQ(ReadBlob(), "direct value");
  TVLMBLOBDescriptor empty;
  table->SetDirectBlobData(&cursor, 1, cursor.CurrentRecordBuffer, empty, data);
  EXPECT_TRUE(BlobIsNull(cursor.CurrentRecordBuffer));
}

TEST_F(MemTable, CompressedBlobRoundTrip) {
  TVLMFieldDef* def = table->FieldManager->FieldDefs.GetFieldDef(1);
  def->BLOBCompressionAlgorithm = acaZLIB;
  def->BLOBCompressionMode = 6;
  // With blocks of 1000 bytes the 5000-byte value spans five blocks, so the round trip covers
  // joining them. The settings are changed on the table's own definition, where later reads see
  // them too.
  def->BLOBBlockSize = 1000;
  const std::string value(5000, 'z');
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  WriteBlob(value);
  TVLMCursor* c = &cursor;
  ASSERT_TRUE(table->InsertRecord(c));
  EXPECT_EQ(ReadBlob(), value);
  def->BLOBBlockSize = 0;
  EXPECT_EQ(CodeOf([&] { ReadBlob(); }), 10420);
}

TEST_F(MemTable, BlobOperationsRefuseOtherColumns) {
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  uint8_t* buf = cursor.CurrentRecordBuffer;
  TVLMBLOBDescriptor d;
  uint8_t* data = nullptr;
  struct Case {
    const char* what;
    std::function<void()> run;
    int32_t code;
  } cases[] = {
      {"stream on INTEGER", [&] { table->InternalCreateBlobStream(&cursor, false, 0, bomRead); }, 10112},
      {"stream past the columns", [&] { table->InternalCreateBlobStream(&cursor, false, 2, bomRead); }, 10112},
      {"get direct", [&] { table->GetDirectBlobData(&cursor, 0, buf, d, data); }, 10511},
      {"set direct", [&] { table->SetDirectBlobData(&cursor, -1, buf, d, data); }, 10511},
      {"set direct without buffer", [&] { table->SetDirectBlobData(&cursor, 1, nullptr, d, data); }, 10511},
      {"clear", [&] { table->ClearBLOBFieldInRecordBuffer(buf, 0); }, 10118},
  };
  // Column 0 is an INTEGER, 2 is one past the last column and -1 lies before the first. The error
  // code depends on the operation and not on which of these is wrong.
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.run), c.code) << c.what;
}

TEST_F(MemTable, IndexesNeedTheBTreeAndTablesInUseStay) {
  quvtest::TTestCursor other;
  other.Session = &session;
  other.TableName = "I";
  auto* indexed = static_cast<TVLMMemoryTableData*>(db.CreateTableData(&other));
  TVLMFieldDefs fields;
  quvtest::FillColumns(fields, {{"ID", aftInteger, 0}});
  TVLMIndexDefs indexes;
  TVLMIndexDef* index = indexes.AddCreated();
  index->Name = "BY_ID";
  index->SetColumnCount(1);
  index->GetIndexColumn(0)->FieldName = "ID";
  TVLMConstraintDefs constraints;
  EXPECT_EQ(CodeOf([&] { indexed->CreateTable(&other, fields, indexes, constraints); }), 20921);

  // An open table counts as in use, so the delete is refused; after CloseTable the same call
  // succeeds and takes one entry off the list.
  table->OpenTable(&cursor);
  EXPECT_EQ(CodeOf([&] { db.DeleteTable(table, &cursor, false); }), 20017);
  table->CloseTable(&cursor);
  const size_t tables = db.TableDataList.size();
  db.DeleteTable(table, &cursor, false);
  EXPECT_EQ(db.TableDataList.size(), tables - 1);
  EXPECT_FALSE(db.TableExists("T"));
}

}  // namespace
