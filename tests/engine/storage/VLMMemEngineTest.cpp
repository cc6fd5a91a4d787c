/*
 * Checks two stores that keep table data in memory: one of fixed-size records addressed by slot,
 * the other of 4096-byte pages addressed by page number. The record tests share a fixture whose
 * helpers add, delete, read and walk records, so they can compare navigation with the stored
 * bytes. The page tests take a page with AddPage or GetPage, hand it back with PutPage, and call
 * ApplyChanges before checking counts or reading content again. Refused operations show up as a
 * false result, a navigation result or a native error code caught by CodeOf.
 */
#include "engine/storage/VLMMemEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/VLMStream.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

// Records of 8 bytes holding their own number, in a store grown by 4 slots.
class MemRecords : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so slot numbers start at 0 every time.
  TVLMMemoryRecordManager rm{8, 4};

  int32_t Add(int64_t value) {
    uint8_t buf[8];
    std::memcpy(buf, &value, 8);
    // The id starts with values no new record gets, which proves that AddRecord sets both fields:
    // the slot in PageNo and 0 in PageItemNo.
    TVLMPageItemID id{-1, 7};
    EXPECT_TRUE(rm.AddRecord(0, buf, id));
    EXPECT_EQ(id.PageItemNo, 0);
    return id.PageNo;
  }
  bool Delete(int32_t slot) {
    // PageItemNo is deliberately not 0: a record is found by its slot alone.
    TVLMPageItemID id{slot, 3};
    return rm.DeleteRecord(0, id);
  }
  int64_t ValueAt(int32_t slot) const {
    int64_t v;
    // Reads the stored bytes directly, without navigation, and so gives Walk something independent
    // to compare its buffer with.
    std::memcpy(&v, rm.StoredRecord(slot), 8);
    return v;
  }
  // Walks the store in the given direction from the first or last position.
  std::vector<int32_t> Walk(TVLMGetRecordMode mode) {
    std::vector<int32_t> slots;
    uint8_t buf[8];
    TVLMNavigationInfo ni;
    ni.RecordBuffer = buf;
    ni.GetRecordMode = mode;
    (mode == grmNext ? ni.FirstPosition : ni.LastPosition) = true;
    // The position flag is set once before the loop and ni is not touched here afterwards. The
    // walk ends only because GetRecordBuffer drops the flag and moves RecordID on by itself.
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
  // Deleting the same slot twice is refused and must not lower the count again, so RecordCount
  // stays at 2.
  EXPECT_FALSE(Delete(1));
  EXPECT_EQ(rm.RecordCount, 2);
  // Record numbers start at 1 and count live records only: slots 0 and 2 are numbers 1 and 2.
  // Numbers 0 and 3 name no record and give -1.
  EXPECT_EQ(rm.RecNoToRecordID(1), 0);
  EXPECT_EQ(rm.RecNoToRecordID(2), 2);
  EXPECT_EQ(rm.RecNoToRecordID(3), -1);
  EXPECT_EQ(rm.RecNoToRecordID(0), -1);
  EXPECT_EQ(rm.RecordIDToRecNo(0), 1);
  EXPECT_EQ(rm.RecordIDToRecNo(2), 2);
  EXPECT_EQ(Add(3), 3);
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(Walk(grmPrior), (std::vector<int32_t>{3, 2, 0}));
}

TEST_F(MemRecords, RecordNumbersAcrossWholeDeletedBytes) {
  for (int i = 0; i < 11; ++i) Add(i);
  // Eight deleted slots in a row make one full group of eight, so the search for the first live
  // record has to step over all of it and land on slot 8.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Delete(i));
  EXPECT_EQ(rm.FirstRecordID(), 8);
  EXPECT_EQ(rm.RecNoToRecordID(1), 8);
  EXPECT_EQ(rm.RecordIDToRecNo(8), 1);
  // Now a full group is followed by a partly deleted one: slots 9 and 10 become records 1 and 2.
  ASSERT_TRUE(Delete(8));
  EXPECT_EQ(rm.RecNoToRecordID(1), 9);
  EXPECT_EQ(rm.RecNoToRecordID(2), 10);
  EXPECT_EQ(rm.RecordIDToRecNo(10), 2);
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
  // A gap between live records is not refilled, but a store with no live record left starts over
  // at slot 0.
  EXPECT_EQ(Add(42), 0);
  EXPECT_EQ(ValueAt(0), 42);
  EXPECT_EQ(Add(43), 1);
  // Slot 1 was deleted earlier; finding it as record 2 shows that its old delete mark is gone.
  EXPECT_EQ(rm.RecNoToRecordID(2), 1);
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{0, 1}));
}

TEST_F(MemRecords, UpdateRefusesDeletedAndOutsideSlots) {
  for (int i = 0; i < 3; ++i) Add(i);
  ASSERT_TRUE(Delete(1));
  uint8_t buf[8] = {9};
  EXPECT_FALSE(rm.UpdateRecord(0, buf, TVLMPageItemID{1, 0}));
  // Slot 3 is allocated, since the store grows by 4, but holds no record yet, so it is refused
  // like a slot outside the store.
  EXPECT_FALSE(rm.UpdateRecord(0, buf, TVLMPageItemID{3, 0}));
  EXPECT_FALSE(rm.UpdateRecord(0, buf, TVLMPageItemID{-1, 0}));
  // Taken after the refused updates, so the check below sees exactly one step for the one that
  // succeeds.
  const int32_t state = rm.TableState;
  EXPECT_TRUE(rm.UpdateRecord(0, buf, TVLMPageItemID{2, 0}));
  EXPECT_EQ(rm.TableState, state + 1);
  EXPECT_EQ(ValueAt(2), 9);
}

TEST_F(MemRecords, NavigationEdges) {
  for (int i = 0; i < 3; ++i) Add(i);
  uint8_t buf[8];
  // A row gives the mode, the starting slot, the two position flags and the expected outcome. A
  // move that fails leaves RecordID where it was. Starting slots outside the store are brought
  // back to its edge: next from -5 finds slot 0, prior from 100 finds slot 2.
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
  // No RecordBuffer is set this time, which raises an error and not a navigation result.
  TVLMNavigationInfo ni;
  ni.GetRecordMode = grmCurrent;
  ni.RecordID = {1, 0};
  EXPECT_EQ(CodeOf([&] { rm.GetRecordBuffer(0, ni); }), 10019);
}

TEST_F(MemRecords, ApproximateNumberAndComparison) {
  for (int i = 0; i < 5; ++i) Add(i);
  // With slot 1 gone, slot 3 is exactly record 3 (after 0 and 2). The estimate of 4 differs
  // because it only scales the slot's distance between the first and last live slots.
  ASSERT_TRUE(Delete(1));
  // (3 - 0) / 4 * 4 = 3 -> 4; outside the live range -1.
  EXPECT_EQ(rm.GetApproximateRecNo(0, TVLMPageItemID{3, 0}), 4);
  EXPECT_EQ(rm.GetApproximateRecNo(0, TVLMPageItemID{5, 0}), -1);
  // Only the slot decides the order; a different PageItemNo still compares equal.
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
  for (int i = 0; i < 3; ++i) {
    TVLMPage* p = pm.AddPage(0, ptAnyPage);
    nos.push_back(p->PageNo());
    std::memset(p->PageData(), 'a' + i, 4096);
    pm.PutPage(p);
  }
  EXPECT_EQ(nos, (std::vector<int32_t>{0, 1, 2}));
  pm.ApplyChanges(0);
  EXPECT_EQ(pm.PageCount(), 3);
  EXPECT_EQ(pm.AllocatedPageCount(), 50);
  // Removing a page from the middle frees its number: page 1 can no longer be fetched, and the
  // next AddPage hands it out again before a higher one.
  pm.RemovePage(0, 1);
  pm.ApplyChanges(0);
  EXPECT_EQ(pm.PageCount(), 2);
  EXPECT_EQ(CodeOf([&] { pm.GetPage(5, 1, ptAnyPage, false); }), 10392);
  TVLMPage* p = pm.AddPage(0, ptAnyPage);
  EXPECT_EQ(p->PageNo(), 1);
  pm.PutPage(p);
  pm.ApplyChanges(0);
  TVLMPage* q = pm.GetPage(1, 2, ptAnyPage, false);
  // Page 2 was filled with 'a' + 2; its last byte shows that removing and reusing page 1 left its
  // neighbour alone.
  EXPECT_EQ(q->PageData()[4095], 'c');
  pm.PutPage(q);
}

TEST(MemPages, GrowsPastOneAllocationStep) {
  TVLMMemoryPageManager pm;
  for (int i = 0; i < 51; ++i) pm.PutPage(pm.AddPage(0, ptAnyPage));
  pm.ApplyChanges(0);
  // Space grows by 50 pages at a time, so the 51st page brings it to 100. Page numbers start at 0,
  // which makes the last one 50.
  EXPECT_EQ(pm.AllocatedPageCount(), 100);
  EXPECT_EQ(pm.LastAllocatedPageNo, 50);
}

TEST(MemPages, OwnBufferIsWrittenBack) {
  TVLMMemoryPageManager pm;
  TVLMPage* p = pm.AddPage(0, ptAnyPage);
  p->EnlargePageBuffer(8192);  // the page now works on a copy of its own
  p->PageData()[10] = 77;
  pm.PutPage(p);
  pm.ApplyChanges(0);
  // Fetches the page anew, so the 77 can only come from the store, into which the page's separate
  // buffer had to be copied.
  TVLMPage* q = pm.GetPage(0, 0, ptAnyPage, false);
  EXPECT_EQ(q->PageData()[10], 77);
  pm.PutPage(q);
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
  // All 50 allocated pages are written, not just the two in use. That makes 16 + 4 + 8 + 7 = 35
  // bytes ahead of the images, and 204835 in total.
  EXPECT_EQ(ms.Size(), 4 * 3 + 2 * 2 + 4 + 8 + (50 + 7) / 8 + 50 * 4096);

  TVLMMemoryPageManager copy;
  ms.SetPosition(0);
  copy.LoadFromStream(ms);
  EXPECT_EQ(copy.PageCount(), 2);
  EXPECT_EQ(copy.LastAllocatedPageNo, 2);
  TVLMPage* p = copy.GetPage(0, 2, ptAnyPage, false);
  EXPECT_EQ(p->PageData()[100], 12);
  copy.PutPage(p);
  // Page 0 was free when the store was saved. Getting it here shows that the map of used pages was
  // restored too, and it raises the copy's count to 3.
  TVLMPage* fresh = copy.AddPage(0, ptAnyPage);
  EXPECT_EQ(fresh->PageNo(), 0);
  copy.PutPage(fresh);
  copy.ApplyChanges(0);

  // Cut short, a wrong page size, or a map that disagrees: refused, and the
  // store keeps what it had.
  struct Case {
    // A patchAt or cutTo of -1 switches that change off. Offset 12 holds the low byte of the page
    // size, so 0x01 turns 4096 into 4097; 0x7f at offset 4 claims a last page of 127 where the map
    // covers 50.
    const char* what;
    int64_t patchAt;
    uint8_t value;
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
    // The bytes are read afresh for each case, so that one patch does not carry over into the
    // next.
    std::vector<uint8_t> bytes(static_cast<size_t>(ms.Size()));
    ms.SetPosition(0);
    ms.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (c.patchAt >= 0) bytes[static_cast<size_t>(c.patchAt)] = c.value;
    if (c.cutTo >= 0) bytes.resize(static_cast<size_t>(c.cutTo));
    TVLMMemoryStream bad;
    bad.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    bad.SetPosition(0);
    EXPECT_EQ(CodeOf([&] { copy.LoadFromStream(bad); }), c.code) << c.what;
    // The stream itself holds 2 pages, so a count of 3 proves that the refused load replaced
    // nothing.
    EXPECT_EQ(copy.PageCount(), 3) << c.what;
  }
}

}  // namespace
