/*
 * Checks how TVLMRecordBitmap turns record addresses into visible bits and record numbers, calling
 * it directly instead of through a cursor's walk. The longest test sets a few bits by hand, then
 * counts, numbers, searches, hides and clears them; its steps must keep their order, as each works
 * on the bits left by the ones before. The others cover a missing table, a map of index positions,
 * and a map falling behind its table.
 */
#include <gtest/gtest.h>

#include "engine/storage/tables/VLMTableScan.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/TableScanTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

TEST(RecordBitmap, NeedsATableObject) {
  std::string message;
  EXPECT_EQ(CodeOf([] { TVLMRecordBitmap bitmap(nullptr); }, &message), 10425);
  EXPECT_NE(message.find("Nil pointer occured"), std::string::npos);
}

// On a MEMORY table the bit of a record is its slot number.
TEST(RecordBitmap, PhysicalBitsNumbersAndSearch) {
  quvtest::ScanTable t(quvtest::TableKind::Memory);
  TVLMRecordBitmap bitmap(t.Table);
  // A new map holds the state -1 and so counts as outdated before a table state is stored in it.
  EXPECT_EQ(bitmap.TableState, -1);
  EXPECT_TRUE(bitmap.Outdated());
  for (int32_t slot : {1, 4, 9}) bitmap.ShowRecord(TVLMPageItemID{slot, 0});
  EXPECT_EQ(bitmap.Size(), 10);  // grown to the highest bit + 1
  EXPECT_EQ(bitmap.RecordCount(), 3);

  struct Case {
    int32_t slot;
    bool visible;
    // A hidden slot inside the map gets the number a visible record there would have: slot 5
    // follows bits 1 and 4, so 3. Slot 10 lies past the map and gets -1.
    int64_t recNo;
  } cases[] = {{0, false, 1}, {1, true, 1}, {4, true, 2}, {5, false, 3}, {9, true, 3}, {10, false, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(bitmap.IsRecordVisible(TVLMPageItemID{c.slot, 0}), c.visible) << c.slot;
    EXPECT_EQ(bitmap.GetRecNoByRecordID(TVLMPageItemID{c.slot, 0}), c.recNo) << c.slot;
  }
  EXPECT_EQ(int32_t{bitmap.GetRecordIDByRecNo(2).PageNo}, 4);
  // Record numbers run from 1 to the record count, here 3, so 4 and 0 are both refused.
  EXPECT_EQ(CodeOf([&] { bitmap.GetRecordIDByRecNo(4); }), 10428);
  EXPECT_EQ(CodeOf([&] { bitmap.GetRecordIDByRecNo(0); }), 10428);

  // The first flag starts the search at an end of the map, the second makes it run forward: true,
  // false finds the last bit, 9.
  TVLMPageItemID found{-1, 0};
  ASSERT_TRUE(bitmap.FindRecord(true, true, TVLMPageItemID{}, found));
  EXPECT_EQ(int32_t{found.PageNo}, 1);
  ASSERT_TRUE(bitmap.FindRecord(true, false, TVLMPageItemID{}, found));
  EXPECT_EQ(int32_t{found.PageNo}, 9);
  ASSERT_TRUE(bitmap.FindRecord(false, true, TVLMPageItemID{4, 0}, found));
  EXPECT_EQ(int32_t{found.PageNo}, 9);
  ASSERT_TRUE(bitmap.FindRecord(false, false, TVLMPageItemID{4, 0}, found));
  EXPECT_EQ(int32_t{found.PageNo}, 1);
  EXPECT_FALSE(bitmap.FindRecord(false, true, TVLMPageItemID{9, 0}, found));
  EXPECT_FALSE(bitmap.FindRecord(false, false, TVLMPageItemID{1, 0}, found));
  // A record beyond the map (appended after the build): nothing after it,
  // the last visible one before it.
  EXPECT_FALSE(bitmap.FindRecord(false, true, TVLMPageItemID{50, 0}, found));
  ASSERT_TRUE(bitmap.FindRecord(false, false, TVLMPageItemID{50, 0}, found));
  EXPECT_EQ(int32_t{found.PageNo}, 9);

  bitmap.HideRecord(TVLMPageItemID{4, 0});
  bitmap.HideRecord(TVLMPageItemID{70, 0});  // beyond the map: nothing to clear
  EXPECT_EQ(bitmap.Size(), 10);
  EXPECT_EQ(bitmap.RecordCount(), 2);
  // With 4 hidden only bit 1 comes before 9, so its number falls from 3 to 2.
  EXPECT_EQ(bitmap.GetRecNoByRecordID(TVLMPageItemID{9, 0}), 2);

  bitmap.Active = true;
  bitmap.Clear();
  EXPECT_FALSE(bitmap.Active);
  EXPECT_EQ(bitmap.Size(), 0);
  EXPECT_EQ(bitmap.RecordCount(), 0);
  EXPECT_FALSE(bitmap.IsRecordVisible(TVLMPageItemID{1, 0}));
}

TEST(RecordBitmap, IndexBasedBitmapDropsAddressChanges) {
  quvtest::ScanTable t(quvtest::TableKind::Temp);
  TVLMRecordBitmap bitmap(t.Table);
  bitmap.SetSize(8);
  bitmap.SetAllBits();
  bitmap.Active = true;
  bitmap.IndexBased = true;
  // An address cannot be placed among index positions: the map is dropped
  // and rebuilt on its next use.
  bitmap.ShowRecord(TVLMPageItemID{3, 0});
  EXPECT_FALSE(bitmap.Active);
  EXPECT_EQ(bitmap.Size(), 0);
  EXPECT_EQ(CodeOf([&] { bitmap.SetSize(int64_t{1} << 40); }), 10394);
}

TEST(RecordBitmap, OutdatedFollowsTheRecordStore) {
  quvtest::ScanTable t(quvtest::TableKind::Memory);
  TVLMRecordBitmap bitmap(t.Table);
  // Storing the table's state by hand marks the map as current; the insert then moves the table on
  // and leaves this copy behind.
  bitmap.TableState = t.Table->GetRecordStoreTableState();
  EXPECT_FALSE(bitmap.Outdated());
  t.Insert(1);
  EXPECT_TRUE(bitmap.Outdated());
}

}  // namespace
