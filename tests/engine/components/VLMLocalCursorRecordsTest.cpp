// Record operations of the local cursor in one process: results, the
// re-read and compare of optimistic editing, and which locks stay held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMValueUtils.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "engine/storage/tables/VLMRecordBitmap.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::Connected;
using quvtest::TDataCursor;

namespace {

// The columns of the keyed table, without its index.
const std::vector<quvtest::TColumn> kColumns{{"ID", aftAutoInc}, {"A", aftInteger}, {"N", aftString, 20}};
constexpr int32_t kA = 1;
constexpr int32_t kN = 2;

class LocalCursorRecords : public ::testing::Test {
protected:
  // A database file with table T (rows A = 1, 2, 3; a unique index on A),
  // opened by session s1 (multi-user) with cursors a and c, and by a second
  // session s2 with cursor o.
  void Open(bool MultiUser) {
    quvtest::CreateFile(path);
    quvtest::CreateKeyedTable(Connected(path, MultiUser).get(), "T", {1, 2, 3});
    s1 = Connected(path, MultiUser);
    s2 = Connected(path, MultiUser);
    for (auto* p : {&a, &c}) {
      *p = std::make_unique<TDataCursor>(s1.get(), "T");
      (*p)->Open();
    }
    o = std::make_unique<TDataCursor>(s2.get(), "T");
    o->Open();
  }
  void TearDown() override {
    a.reset();
    c.reset();
    o.reset();
  }

  TVLMEngineScope engine;
  quvtest::TempDir dir;
  std::string path = dir.File("r.quv");
  std::unique_ptr<TVLMLocalSession> s1, s2;
  std::unique_ptr<TDataCursor> a, c, o;
};

}  // namespace

TEST_F(LocalCursorRecords, SingleUserTakesNoLocksButPostAndDeleteStillCompare) {
  Open(false);
  ASSERT_TRUE(a->Seek(kA, 2));
  ASSERT_TRUE(c->Seek(kA, 2));
  ASSERT_EQ(c->Edit(), cecOK);
  c->SetText(kN, "von c");
  ASSERT_EQ(c->Post(), cecOK);
  // No lock and no re-read at edit: the buffer keeps what a had read.
  EXPECT_EQ(a->Edit(), cecOK);
  EXPECT_EQ(a->Text(kN), "");
  EXPECT_TRUE(a->LocksHeld().empty());
  a->Set(kA, 20);
  EXPECT_EQ(a->Post(), cecUpdateRecordChanged);
  EXPECT_EQ(a->Get(kA), 20);  // the edited values stay for the caller
  EXPECT_EQ(a->Cancel(), cecOK);
  EXPECT_EQ(a->Delete(), cecDeleteRecordChanged);
  ASSERT_EQ(c->Delete(), cecOK);
  EXPECT_EQ(a->Delete(), cecDeleteRecordDeleted);
  EXPECT_EQ(a->Edit(), cecOK);
  EXPECT_EQ(a->Post(), cecUpdateRecordDeleted);
  EXPECT_EQ(o->Column(kA), (std::vector<int64_t>{1, 3}));
}

TEST_F(LocalCursorRecords, InsertMarksTheBufferWithTheNewAddress) {
  Open(true);
  ASSERT_EQ(a->Insert({{kA, 9}}), cecOK);
  TVLMPageItemID id;
  std::memcpy(&id, a->Cursor.CurrentRecordBuffer + a->Cursor.BookmarkOffset, sizeof(id));
  EXPECT_EQ(id.PageNo, a->Cursor.CurrentRecordID.PageNo);
  EXPECT_EQ(id.PageItemNo, a->Cursor.CurrentRecordID.PageItemNo);
  EXPECT_EQ(a->Cursor.CurrentRecordBuffer[a->Cursor.BookmarkOffset + 6], 3);
  EXPECT_EQ(a->Get(0), 4);  // the autoincrement value
  EXPECT_EQ(a->Cursor.LastAutoincValue(0), 4);
  EXPECT_TRUE(a->LocksHeld().empty());
  // Deleting the record just inserted, straight from the insert's buffer.
  EXPECT_EQ(a->Delete(), cecOK);
  EXPECT_EQ(o->Column(kA), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(LocalCursorRecords, UniqueViolationStoresNothingAndHoldsNoLock) {
  Open(true);
  EXPECT_EQ(a->Insert({{kA, 2}}), cecEngineException);
  EXPECT_EQ(a->Cursor.ErrorMessage, "Constraint unique 'C_Unique$A' violated. Duplicate found. - Native error: 30320");
  EXPECT_TRUE(a->LocksHeld().empty());
  EXPECT_EQ(o->Count(), 3);
  o->Cursor.LockWaits.PostTable = {.TryCount = 1, .DelayMS = 0};
  EXPECT_EQ(o->Insert({{kA, 4}}), cecOK);
  // An update that breaks the key keeps its locks for a corrected post.
  ASSERT_TRUE(a->Seek(kA, 3));
  ASSERT_EQ(a->Edit(), cecOK);
  a->Set(kA, 1);
  EXPECT_EQ(a->Post(), cecEngineException);
  EXPECT_TRUE(a->Cursor.HoldsRecordLock());
  EXPECT_EQ(a->LocksHeld(), (std::vector<TVLMLockType>{ltSIRW, ltU}));
  ASSERT_TRUE(o->Seek(kA, 3));
  EXPECT_EQ(o->Edit(), cecRecordLocked);
  a->Set(kA, 30);
  EXPECT_EQ(a->Post(), cecOK);
  EXPECT_TRUE(a->LocksHeld().empty());
  EXPECT_EQ(o->Column(kA), (std::vector<int64_t>{1, 2, 30, 4}));
}

TEST_F(LocalCursorRecords, CancelAfterAFailedCheckReleasesTheEditLocks) {
  Open(true);
  ASSERT_TRUE(a->Seek(kA, 3));
  ASSERT_EQ(a->Edit(), cecOK);
  a->Set(kA, 1);
  ASSERT_EQ(a->Post(), cecEngineException);
  EXPECT_EQ(a->Cancel(), cecOK);
  EXPECT_TRUE(a->LocksHeld().empty());
  ASSERT_TRUE(o->Seek(kA, 3));
  EXPECT_EQ(o->Edit(), cecOK);
  EXPECT_EQ(o->Cancel(), cecOK);
}

TEST_F(LocalCursorRecords, RefusedTableLockEndsWithTableLockedAndHoldsNothing) {
  Open(true);
  ASSERT_TRUE(o->Cursor.LockTable(ltXIRW, 1, 0, true));
  ASSERT_TRUE(a->Seek(kA, 1));
  const struct {
    const char* Name;
    std::function<int32_t()> Run;
  } cases[] = {
      {"edit", [&] { return a->Edit(); }},
      {"insert", [&] { return a->Insert({{kA, 7}}); }},
      {"delete", [&] { return a->Delete(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(a->Seek(kA, 1));
    EXPECT_EQ(c.Run(), cecTableLocked);
    EXPECT_TRUE(a->LocksHeld().empty());
  }
  ASSERT_TRUE(o->Cursor.UnlockTable(ltXIRW, false));
  ASSERT_TRUE(a->Seek(kA, 1));
  EXPECT_EQ(a->Delete(), cecOK);
}

TEST_F(LocalCursorRecords, TransactionKeepsItsTableLockUntilCommit) {
  Open(true);
  s1->StartTransaction();
  ASSERT_TRUE(a->Seek(kA, 1));
  ASSERT_EQ(a->Edit(), cecOK);
  a->SetText(kN, "tx");
  ASSERT_EQ(a->Post(), cecOK);
  EXPECT_EQ(a->LocksHeld(), (std::vector<TVLMLockType>{ltXIRW}));
  ASSERT_TRUE(o->Seek(kA, 2));
  EXPECT_EQ(o->Edit(), cecTableLocked);
  // Edited inside the transaction, posted after its commit.
  ASSERT_TRUE(a->Seek(kA, 2));
  ASSERT_EQ(a->Edit(), cecOK);
  s1->Commit(false);
  EXPECT_EQ(a->LocksHeld(), (std::vector<TVLMLockType>{ltU, ltSIRW}));
  a->SetText(kN, "danach");
  ASSERT_EQ(a->Post(), cecOK);
  EXPECT_TRUE(a->LocksHeld().empty());
  ASSERT_TRUE(o->Seek(kA, 1));
  EXPECT_EQ(o->Text(kN), "tx");
  EXPECT_EQ(o->Edit(), cecOK);
  EXPECT_EQ(o->Cancel(), cecOK);
  // A rolled back delete leaves the record.
  s1->StartTransaction();
  ASSERT_TRUE(a->Seek(kA, 3));
  ASSERT_EQ(a->Delete(), cecOK);
  s1->Rollback();
  EXPECT_TRUE(a->LocksHeld().empty());
  EXPECT_EQ(o->Column(kA), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(LocalCursorRecords, RecordLockIsSeenAndGoesWithTheCursor) {
  Open(true);
  ASSERT_TRUE(a->Seek(kA, 1));
  ASSERT_EQ(a->Edit(), cecOK);
  ASSERT_TRUE(o->Seek(kA, 1));
  EXPECT_TRUE(o->Cursor.IsRecordLocked());
  EXPECT_FALSE(a->Cursor.IsRecordLocked());  // only other sessions' locks count
  ASSERT_TRUE(o->Seek(kA, 2));
  EXPECT_FALSE(o->Cursor.IsRecordLocked());
  // A cursor freed in the middle of an edit gives its locks back.
  a.reset();
  ASSERT_TRUE(o->Seek(kA, 1));
  EXPECT_EQ(o->Edit(), cecOK);
  EXPECT_EQ(o->Cancel(), cecOK);
}

// A post that found the record changed (-4) or gone (-6) has given its
// locks back. The cancel that follows must not give back the locks that
// another cursor of the same session holds by then: here c's lock on the
// record with A = 2, which keeps o of another session out.
TEST_F(LocalCursorRecords, CancelAfterPostReleasesOnlyLocksTheCursorStillHolds) {
  Open(true);
  ASSERT_EQ(c->Insert({{kA, 9}}), cecOK);
  TVLMPageItemID gone = c->Cursor.CurrentRecordID;
  ASSERT_EQ(c->Delete(), cecOK);
  const struct {
    const char* Name;
    int32_t PostCode;
    std::function<void()> Tamper;
  } cases[] = {
      {"changed", cecUpdateRecordChanged, [&] { SetBufferBit(false, kN, a->Cursor.EditRecordBuffer); }},
      {"deleted", cecUpdateRecordDeleted,
       [&] { std::memcpy(a->Cursor.CurrentRecordBuffer + a->Cursor.BookmarkOffset, &gone, sizeof(gone)); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    ASSERT_TRUE(a->Seek(kA, 1));
    ASSERT_EQ(a->Edit(), cecOK);
    k.Tamper();
    ASSERT_EQ(a->Post(), k.PostCode);
    EXPECT_FALSE(a->Cursor.HoldsRecordLock());
    EXPECT_FALSE(a->Cursor.HoldsEditTableLock());
    ASSERT_TRUE(c->Seek(kA, 2));
    ASSERT_EQ(c->Edit(), cecOK);
    EXPECT_EQ(CodeOf([&] { EXPECT_EQ(a->Cancel(), cecOK); }), 0);
    EXPECT_EQ(c->LocksHeld(), (std::vector<TVLMLockType>{ltSIRW, ltU}));
    ASSERT_TRUE(o->Seek(kA, 2));
    EXPECT_EQ(o->Edit(), cecRecordLocked);
    ASSERT_EQ(c->Cancel(), cecOK);
    EXPECT_TRUE(c->LocksHeld().empty());
    EXPECT_EQ(o->Edit(), cecOK);
    ASSERT_EQ(o->Cancel(), cecOK);
  }
}

TEST_F(LocalCursorRecords, BatchUpdateAppliesOrDropsItsChangesAtTheEnd) {
  Open(false);
  a->Cursor.BeginBatchUpdate();
  ASSERT_TRUE(a->Cursor.BatchUpdate);
  for (int64_t v : {10, 11, 12}) ASSERT_EQ(a->Insert({{kA, v}}), cecOK);
  a->Cursor.CancelBatchUpdate();
  EXPECT_FALSE(a->Cursor.BatchUpdate);
  EXPECT_EQ(a->Count(), 3);
  EXPECT_EQ(a->Column(kA), (std::vector<int64_t>{1, 2, 3}));
  a->Cursor.BeginBatchUpdate();
  for (int64_t v : {10, 11}) ASSERT_EQ(a->Insert({{kA, v}}), cecOK);
  a->Cursor.EndBatchUpdate();
  a.reset();
  c.reset();
  s1.reset();
  EXPECT_EQ(o->Column(kA), (std::vector<int64_t>{1, 2, 3, 10, 11}));
  // Inside a transaction a batch does not begin.
  s2->StartTransaction();
  o->Cursor.BeginBatchUpdate();
  EXPECT_FALSE(o->Cursor.BatchUpdate);
  s2->Rollback();
}

TEST(LocalCursorTemporary, TempTablesRefuseEditAndDeleteAndSkipChecks) {
  TVLMEngineScope engine;
  for (const char* name : {"TEMP", "MEMORY"}) {
    SCOPED_TRACE(name);
    const bool temp = std::string(name) == "TEMP";
    auto session = Connected(name, true);
    TVLMConstraintDefs constraints;
    constraints.AddNotNull("A");
    TDataCursor t(session.get(), "W");
    t.Create(kColumns, nullptr, &constraints);
    t.Open();
    ASSERT_EQ(t.Insert({{kA, 1}}), cecOK);
    EXPECT_EQ(t.Insert({}), temp ? cecOK : cecEngineException);
    if (!temp) {
      EXPECT_EQ(t.Cursor.ErrorMessage.rfind("Constraint '", 0), 0u);
    }
    ASSERT_TRUE(t.Seek(kA, 1));
    EXPECT_EQ(t.Edit(), temp ? cecEditTemporaryTable : cecOK);
    EXPECT_EQ(t.Cancel(), cecOK);
    EXPECT_EQ(t.Delete(), temp ? cecDeleteTemporaryTable : cecOK);
    EXPECT_EQ(t.Count(), temp ? 2 : 0);
  }
}

// Delete compares the stored record with the cursor's copy value by value:
// bytes that hold no value differ between the two without anybody having
// changed the record.
TEST(LocalCursorDelete, BytesWithoutAValueAreNoChange) {
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  quvtest::CreateFile(dir.File("d.quv"));
  const struct {
    const char* Name;
    // Stores a record whose bytes hold something the value does not, then
    // reads it back and clears those bytes in the cursor's copy.
    std::function<void(TDataCursor&)> Prepare;
  } cases[] = {
      {"after a string's end",
       [](TDataCursor& t) {
         ASSERT_EQ(t.Insert({{kA, 5}}), cecOK);
         ASSERT_TRUE(t.Seek(kA, 5));
         ASSERT_EQ(t.Edit(), cecOK);
         // "AB" over "ABCDEFGH": the old letters stay behind the end.
         uint8_t* n = t.Cursor.CurrentRecordBuffer + t.Cursor.FieldDefs.GetFieldDef(kN)->MemoryOffset;
         std::memcpy(n, "ABCDEFGH", 9);
         n[2] = 0;
         ASSERT_EQ(t.Post(), cecOK);
         ASSERT_TRUE(t.Seek(kA, 5));
         t.Cursor.ClearStringFieldsGarbage(t.Cursor.CurrentRecordBuffer);
       }},
      {"under a NULL column",
       [](TDataCursor& t) {
         ASSERT_EQ(t.Insert({{kA, 5}, {3, 77}}), cecOK);
         ASSERT_TRUE(t.Seek(kA, 5));
         ASSERT_EQ(t.Edit(), cecOK);
         t.SetNull(3);  // the bytes of 77 stay under the null bit
         ASSERT_EQ(t.Post(), cecOK);
         ASSERT_TRUE(t.Seek(kA, 5));
         const TVLMFieldDef* b = t.Cursor.FieldDefs.GetFieldDef(3);
         std::memset(t.Cursor.CurrentRecordBuffer + b->MemoryOffset, 0, static_cast<size_t>(b->MemoryDataSize));
       }},
  };
  for (const std::string& name : {dir.File("d.quv"), std::string("MEMORY")}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(name + ": " + k.Name);
      auto session = Connected(name, true);
      TDataCursor t(session.get(), "T");
      std::vector<quvtest::TColumn> columns = kColumns;
      columns.push_back({"B", aftInteger});
      t.Create(columns);
      t.Open();
      k.Prepare(t);
      // The stored bytes and the copy differ, their values do not.
      TDataCursor reader(session.get(), "T");
      reader.Open();
      ASSERT_TRUE(reader.Seek(kA, 5));
      EXPECT_NE(std::memcmp(reader.Cursor.CurrentRecordBuffer, t.Cursor.CurrentRecordBuffer,
                            static_cast<size_t>(t.Cursor.BookmarkOffset)),
                0);
      EXPECT_EQ(t.Delete(), cecOK);
      EXPECT_EQ(t.Count(), 0);
    }
  }
}

// The post of an edit reads its record again only when the store may have
// changed since the edit read and compared it under its locks; either way
// it ends as the comparison says. A posting edits inside a transaction:
// there, between a's edit of the row with A = 1 and its post, each case
// does something else, then a sets N.
TEST_F(LocalCursorRecords, APostReadsItsRecordAgainOnlyWhenTheStoreMovedSinceTheEdit) {
  Open(true);
  bool committed = false;
  int64_t inserted = 10;
  const struct {
    const char* Name;
    std::function<void()> Between;
    int32_t PostCode;
    uint64_t Reads;  // by edit and post together
    std::vector<std::string> Texts;  // N of the rows with A = 1, 2, 3 afterwards
  } cases[] = {
      {"nothing", [] {}, cecOK, 1, {"a", "", ""}},
      {"another cursor of the session adds a row", [&] { ASSERT_EQ(c->Insert({{kA, ++inserted}}), cecOK); }, cecOK,
       2, {"a", "", ""}},
      {"another session reads and is refused the table",
       [&] {
         ASSERT_TRUE(o->Seek(kA, 2));
         ASSERT_EQ(o->Edit(), cecTableLocked);
       },
       cecOK, 2, {"a", "", ""}},  // its reads reload the table's counters
      {"the dataset's copy of the row differs", [&] { SetBufferBit(false, kN, a->Cursor.EditRecordBuffer); },
       cecUpdateRecordChanged, 2, {"", "", ""}},
      {"the transaction is committed",
       [&] {
         s1->Commit(false);
         committed = true;
       },
       cecOK, 2, {"a", "", ""}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    for (int64_t v : {1, 2, 3}) {  // N empty again
      ASSERT_TRUE(c->Seek(kA, v));
      ASSERT_EQ(c->Edit(), cecOK);
      c->SetText(kN, "");
      ASSERT_EQ(c->Post(), cecOK);
    }
    committed = false;
    s1->StartTransaction();
    ASSERT_TRUE(a->Seek(kA, 1));
    const uint64_t before = a->Cursor.StoredRecordReads();
    ASSERT_EQ(a->Edit(), cecOK);
    k.Between();
    a->SetText(kN, "a");
    EXPECT_EQ(a->Post(), k.PostCode);
    EXPECT_EQ(a->Cursor.StoredRecordReads() - before, k.Reads);
    if (k.PostCode != cecOK) EXPECT_EQ(a->Cancel(), cecOK);
    if (!committed) s1->Commit(false);
    EXPECT_TRUE(a->LocksHeld().empty());
    std::vector<std::string> texts;
    for (int64_t v : {1, 2, 3}) {
      EXPECT_TRUE(o->Seek(kA, v));
      texts.push_back(o->Text(kN));
    }
    EXPECT_EQ(texts, k.Texts);
  }
}

namespace {

// Reads the record the cursor stands on again by its address, as the
// checks of an edit or a delete do.
void ReadByAddress(TDataCursor& T) {
  ASSERT_EQ(T.Cursor.GetRecordBuffer(grmCurrent), grrOK);
  T.Mark();
}

// The values of column A in the order of index IX_A, and in the order of
// the records sorted: the same when the index holds exactly the rows.
std::pair<std::vector<int64_t>, std::vector<int64_t>> IndexAndRecords(TDataCursor& T) {
  T.Cursor.SetIndexName("IX_A");
  std::vector<int64_t> indexed = T.Column(kA);
  T.Cursor.SetIndexName("");
  std::vector<int64_t> stored = T.Column(kA);
  std::sort(stored.begin(), stored.end());
  return {indexed, stored};
}

}  // namespace

// A record read by its address is remembered, so that a delete's check of
// it and its index keys take it from there instead of its page. Only while
// the session still sees the record so: between a's read of the row with
// A = 2 and a's delete, each case changes what a's session sees of it. The
// delete takes the row as a's session has it now: its check passes, and
// the index keeps exactly the rows left.
TEST_F(LocalCursorRecords, ADeleteTakesItsRecordAsItsSessionNowSeesIt) {
  Open(false);
  const struct {
    const char* Name;
    std::function<void()> Between;
    int64_t Deleted;    // A of the row a deletes, as its session sees it
    uint64_t Recalled;  // reads of the delete that the memory answered
  } cases[] = {
      {"nothing", [] {}, 2, 2},
      {"another cursor of the session changes it in its transaction",
       [&] {
         s1->StartTransaction();
         ASSERT_EQ(c->Change(kA, 2, 20), cecOK);
       },
       20, 1},
      {"another session changes it",
       [&] {
         ASSERT_EQ(o->Change(kA, 2, 20), cecOK);
       },
       20, 1},
      {"the transaction that changed it and read it is rolled back",
       [&] {
         s1->StartTransaction();
         ASSERT_EQ(c->Change(kA, 2, 20), cecOK);
         ASSERT_TRUE(a->Seek(kA, 20));
         ReadByAddress(*a);
         s1->Rollback();
       },
       2, 1},
  };
  ASSERT_TRUE(c->Seek(kA, 2));
  ASSERT_EQ(c->Delete(), cecOK);
  const std::vector<int64_t> left{1, 3};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    ASSERT_EQ(c->Insert({{kA, 2}}), cecOK);
    ASSERT_TRUE(a->Seek(kA, 2));
    ReadByAddress(*a);
    k.Between();
    ASSERT_TRUE(a->Seek(kA, k.Deleted));
    const uint64_t before = a->Disk()->DiskRecordManager()->RecalledRecords();
    EXPECT_EQ(a->Delete(), cecOK);
    EXPECT_EQ(a->Disk()->DiskRecordManager()->RecalledRecords() - before, k.Recalled);
    const auto [indexed, stored] = IndexAndRecords(*c);
    EXPECT_EQ(indexed, stored);
    EXPECT_EQ(stored, left);
    if (s1->InTransaction) s1->Commit(false);
    const auto [indexedAfter, storedAfter] = IndexAndRecords(*o);
    EXPECT_EQ(indexedAfter, storedAfter);
    EXPECT_EQ(storedAfter, left);
  }
}

// A delete of the record a cursor's session read when the records stood at
// a mark takes it as read, without reading it again for its check, only
// while nothing but the session's own deletes of records before it changed
// the records since; otherwise it does nothing, and the delete reads the
// record as ever. Each case has a table of its own (A = 1, 2, 3, in address
// order): a reads A = 2 in its session's transaction, then something (or
// nothing) happens before a's delete.
TEST_F(LocalCursorRecords, ADeleteAsReadSparesItsReadOnlyWhileTheSessionOnlyDeletedRecordsBeforeIt) {
  Open(false);
  const struct {
    const char* Name;
    std::function<void(TDataCursor& Mine, TDataCursor& Other)> Between;
    bool AsRead;
    int32_t Delete;  // the code of the delete that reads, when not AsRead
    std::vector<int64_t> Left;
  } cases[] = {
      {"nothing", [](TDataCursor&, TDataCursor&) {}, true, cecOK, {1, 3}},
      {"the session deletes a record before it",
       [](TDataCursor& Mine, TDataCursor&) {
         ASSERT_TRUE(Mine.Seek(kA, 1));
         ASSERT_EQ(Mine.Delete(), cecOK);
       },
       true, cecOK, {3}},
      {"the session deletes a record after it",
       [](TDataCursor& Mine, TDataCursor&) {
         ASSERT_TRUE(Mine.Seek(kA, 3));
         ASSERT_EQ(Mine.Delete(), cecOK);
       },
       false, cecOK, {1}},
      {"the session changes it", [](TDataCursor& Mine, TDataCursor&) { ASSERT_EQ(Mine.Change(kA, 2, 20), cecOK); },
       false, cecDeleteRecordChanged, {1, 3, 20}},
      {"the session changes another record",
       [](TDataCursor& Mine, TDataCursor&) { ASSERT_EQ(Mine.Change(kA, 1, 10), cecOK); }, false, cecOK, {3, 10}},
      {"another session deletes a record before it",
       [](TDataCursor&, TDataCursor& Other) {
         ASSERT_TRUE(Other.Seek(kA, 1));
         ASSERT_EQ(Other.Delete(), cecOK);
       },
       false, cecOK, {3}},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    const std::string table = "D" + std::to_string(++n);
    quvtest::CreateKeyedTable(s1.get(), table, {1, 2, 3});
    TDataCursor mine(s1.get(), table), other(s2.get(), table), reader(s1.get(), table);
    for (TDataCursor* t : {&mine, &other, &reader}) t->Open();
    s1->StartTransaction();
    ASSERT_TRUE(reader.Seek(kA, 2));
    const TVLMRecordsMark readAt = reader.Cursor.RecordsMark();
    ASSERT_TRUE(readAt.Known);
    k.Between(mine, other);
    const uint64_t reads = reader.Cursor.StoredRecordReads();
    reader.Cursor.ErrorCode = -1;
    EXPECT_EQ(reader.Cursor.InternalDeleteAsRead(readAt), k.AsRead);
    EXPECT_EQ(reader.Cursor.StoredRecordReads(), reads);
    if (k.AsRead) {
      EXPECT_EQ(reader.Cursor.ErrorCode, cecOK);
    } else {
      EXPECT_EQ(reader.Cursor.ErrorCode, -1);  // nothing done
      EXPECT_EQ(reader.Delete(), k.Delete);
    }
    s1->Commit(false);
    const auto [indexed, stored] = IndexAndRecords(other);
    EXPECT_EQ(indexed, stored);
    EXPECT_EQ(stored, k.Left);
  }
}
