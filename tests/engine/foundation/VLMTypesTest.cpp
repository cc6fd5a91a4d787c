/*
 * Exercises the engine's basic containers through their public behaviour: stored enum ordinals, a
 * growable integer array, and a bit map with position lookups and a stream form. Most tests build
 * a small known value with a helper, apply one operation, and compare the contents, capacity or
 * set-bit count afterwards. Failing calls run inside Raised, which hands back the engine error so
 * that its native code and text can be checked. The stream tests depend on the stream position:
 * after a write the stream must be rewound before the map can load from it.
 */
#include "engine/foundation/VLMTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStream.h"
#include "tests/engine/foundation/Raised.h"

namespace vlm {
namespace {

using test::Raised;

// These enum values are compared as plain numbers, so inserting a member in the middle of an enum
// shifts the later ones and fails here. The operator count 66 is one above doSQRT at 65, so a new
// operator also needs the count raised. The size checks keep both enums at one byte.
TEST(VLMTypesTest, StoredOrdinalsStayFixed) {
  struct Case {
    int value;
    int ordinal;
  };
  const Case cases[] = {
      {ltX, 6},          {ltRW, 4},          {smShareDenyWrite, 2},
      {bmtSynchronize, 5},   {ctCheck, 4},
      {cmprBothNull, 5}, {scGreaterEqual, 5}, {dtefSecond, 5},      {grrError, 3},
      {dbftActiveSessionsList, 2}, {doLIKE, 15}, {doCOUNTALL, 39}, {doCAST, 46},
      {doROWNUM, 49},    {doSQRT, 65},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.ordinal);
  EXPECT_EQ(kDataOperatorCount, 66);
  EXPECT_EQ(sizeof(TVLMDataOperator), 1u);
  EXPECT_EQ(sizeof(TVLMLockType), 1u);
}

// --- TVLMIntegerArray -------------------------------------------------------

std::vector<int32_t> Contents(const TVLMIntegerArray& a) {
  // Stops at ItemCount rather than at the end of Items, so spare capacity behind the last item
  // never enters a comparison.
  return std::vector<int32_t>(a.Items.begin(), a.Items.begin() + a.ItemCount);
}

// Each value equals its starting index, so an expected list such as 0, 2, 3, 4 shows directly
// which item left or moved.
TVLMIntegerArray Counting(int32_t n) {
  TVLMIntegerArray a(0, 4, 100);
  for (int32_t i = 0; i < n; ++i) a.Append(i);
  return a;
}

TEST(VLMIntegerArrayTest, CapacityGrowsInDoublingSteps) {
  // The step doubles before each growth: 16 becomes 32 for capacity 32, then 64 for 96, then 128
  // for 224. The 33rd and the 97th append cause the second and third growth, and 100 items end
  // with a step of 128.
  TVLMIntegerArray a(0, 16, 1024);
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 100; ++i) {
    a.Append(i * 3);
    if (capacities.empty() || capacities.back() != a.AllocItemCount) {
      capacities.push_back(a.AllocItemCount);
    }
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{32, 96, 224}));
  EXPECT_EQ(a.ItemCount, 100);
  EXPECT_EQ(a.AllocBy, 128);
  EXPECT_EQ(a.Items[99], 297);
  EXPECT_EQ(a.IndexOf(297), 99);
  // The array holds multiples of 3 up to 297, so 298 and 1 are certain misses.
  EXPECT_EQ(a.IndexOf(298), -1);
  EXPECT_TRUE(a.IsValueExists(0));
  EXPECT_FALSE(a.IsValueExists(1));
}

TEST(VLMIntegerArrayTest, StepsAreCappedAndShrinkingFollowsTheThreshold) {
  TVLMIntegerArray a(0, 4, 6);
  a.SetSize(50);  // step 8 capped at 6: 0 + 6 does not reach 50
  EXPECT_EQ(a.AllocItemCount, 50);
  EXPECT_EQ(a.AllocBy, 6);
  a.SetSize(10);  // 40 freed, more than 4: cut down
  EXPECT_EQ(a.AllocItemCount, 10);
  // Shrinking doubles its own step too: 4 becomes 8, capped at 6. That raised threshold is why the
  // next cut of 5 slots keeps the storage.
  EXPECT_EQ(a.deAllocBy, 6);
  a.SetSize(5);  // 5 freed, not more than 6: kept
  EXPECT_EQ(a.AllocItemCount, 10);
  EXPECT_EQ(a.ItemCount, 5);
  a.SetSize(0);
  EXPECT_EQ(a.AllocItemCount, 0);
  EXPECT_TRUE(a.Items.empty());

  // The constructor grows in the same way: the step 10 doubles to 20, giving room for 20 items
  // although 3 are asked for.
  TVLMIntegerArray sized(3, 10, 100);
  EXPECT_EQ(sized.ItemCount, 3);
  EXPECT_EQ(sized.AllocItemCount, 20);
}

TEST(VLMIntegerArrayTest, DeleteMovesLaterItemsDownAndFreesWhenEmpty) {
  TVLMIntegerArray a = Counting(5);
  a.Delete(1);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{0, 2, 3, 4}));
  EXPECT_GT(a.AllocItemCount, 0);
  // Each deletion at 0 moves the next item to the front, so four calls remove the four that are
  // left.
  for (int i = 0; i < 4; ++i) a.Delete(0);
  EXPECT_EQ(a.ItemCount, 0);
  EXPECT_EQ(a.AllocItemCount, 0);
}

TEST(VLMIntegerArrayTest, InsertPutsTheValueAtItsPlace) {
  struct Case {
    int32_t itemNo;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {0, {9, 0, 1, 2}},
      {1, {0, 9, 1, 2}},
      {2, {0, 1, 9, 2}},  // before the last item, not after it
      {3, {0, 1, 2, 9}},
      {7, {0, 1, 2, 9}},
  };
  // Item number 3 equals the count and appends; 7 lies past the end and also appends instead of
  // raising. A new array is built per case because Insert changes it.
  for (const auto& c : cases) {
    TVLMIntegerArray a = Counting(3);
    a.Insert(c.itemNo, 9);
    EXPECT_EQ(Contents(a), c.expected) << c.itemNo;
  }
}

// Moving towards the end inserts before the old target: 1 to 4 takes out item 1 and puts it ahead
// of item 4, so it lands at index 3. For neighbours that rule would change nothing, which is why 2
// to 3 is a swap instead.
TEST(VLMIntegerArrayTest, MoveTo) {
  struct Case {
    int32_t from, to;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {2, 3, {0, 1, 3, 2, 4, 5}},  // neighbours swap
      {3, 2, {0, 1, 3, 2, 4, 5}},
      {4, 1, {0, 4, 1, 2, 3, 5}},  // towards the front: lands at the new place
      {1, 4, {0, 2, 3, 1, 4, 5}},  // towards the end: just before the old item 4
      {0, 5, {1, 2, 3, 4, 0, 5}},
      {2, 2, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    TVLMIntegerArray a = Counting(6);
    a.MoveTo(c.from, c.to);
    EXPECT_EQ(Contents(a), c.expected) << c.from << "->" << c.to;
  }
}

TEST(VLMIntegerArrayTest, AssignAndCopyTo) {
  TVLMIntegerArray a = Counting(7);
  TVLMIntegerArray b(2, 4, 100);
  // The target starts with two items, so the equal contents show that Assign replaces them instead
  // of appending.
  b.Assign(a);
  EXPECT_EQ(Contents(b), Contents(a));
  int32_t out[3] = {-1, -1, -1};
  a.CopyTo(out, 4, 3);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{4, 5, 6}));
  TVLMIntegerArray empty(0, 4, 100);
  // An empty source copies nothing and raises nothing, even though three items are requested. A
  // non-empty array checks the range.
  empty.CopyTo(out, 0, 3);  // nothing
  EXPECT_EQ(out[0], 4);
}

// All these range failures share one code. CopyTo is refused because 1 + 3 passes the count of 3,
// and Insert because its number is negative. The closing comparison shows that every check comes
// before the first change to the array.
TEST(VLMIntegerArrayTest, ItemNumbersOutsideTheArrayRaise10413) {
  TVLMIntegerArray a = Counting(3);
  int32_t out[4];
  const auto e = Raised([&] { a.Delete(3); });
  EXPECT_EQ(e.Message(), "Invalid item number - ItemNo = 3, ItemCount = 3 - Native error: 10413");
  EXPECT_EQ(Raised([&] { a.Delete(-1); }).NativeError(), 10413);
  EXPECT_EQ(Raised([&] { a.MoveTo(0, 3); }).NativeError(), 10413);
  EXPECT_EQ(Raised([&] { a.Insert(-1, 5); }).NativeError(), 10413);
  EXPECT_EQ(Raised([&] { a.CopyTo(out, 1, 3); }).NativeError(), 10413);
  EXPECT_EQ(Raised([&] { a.SetSize(-1); }).NativeError(), 10413);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{0, 1, 2}));
}

// --- TVLMBitsArray ----------------------------------------------------------

// A map of 10 bits with bits 1, 4 and 9 set.
struct SmallMap : TVLMBitsArray {
  SmallMap() {
    // The size must be set first, because SetBit refuses a bit number at or above the current
    // size.
    SetSize(10);
    SetBit(1, true);
    SetBit(4, true);
    SetBit(9, true);
  }
};

// Positions number the set bits from 0, so bits 1, 4 and 9 have positions 0, 1 and 2. For a clear
// bit the lookup gives the position of the nearest set bit below it: bit 5 yields 1, and bit 0
// yields -1 because nothing is set below.
TEST(VLMBitsArrayTest, RankAndSelect) {
  SmallMap m;
  EXPECT_EQ(m.NonZeroBitCount(), 3);
  EXPECT_EQ(m.GetBitNoByBitPosition(0), 1);
  EXPECT_EQ(m.GetBitNoByBitPosition(2), 9);
  EXPECT_EQ(m.GetBitPositionByBitNo(4), 1);
  EXPECT_EQ(m.GetBitPositionByBitNo(5), 1);
  EXPECT_EQ(m.GetBitPositionByBitNo(0), -1);
  EXPECT_EQ(m.GetBitPositionByBitNo(9), 2);
  const auto e = Raised([&] { m.GetBitNoByBitPosition(3); });
  EXPECT_EQ(e.NativeError(), 10428);
  // The "number of bits" in this message is the count of set bits, 3, not the map's size of 10.
  EXPECT_EQ(e.Message(), "Invalid bit no = 3, number of bits = 3 - Native error: 10428");
  EXPECT_EQ(Raised([&] { m.GetBitPositionByBitNo(10); }).NativeError(), 10429);
}

// With restart set, the search begins at the near end and ignores the start number, so a forward
// restart from 5 still finds bit 1. Otherwise the start bit itself is excluded. A start of -1 lets
// a forward search begin at bit 0, and a start of 50 lets a backward search begin at the last bit.
TEST(VLMBitsArrayTest, Find) {
  SmallMap m;
  struct Case {
    bool restart, forward;
    int32_t from;
    bool found;
    int32_t bitNo;
  };
  const Case cases[] = {
      {true, false, 0, true, 9},   {false, false, 9, true, 4},  {false, false, 4, true, 1},
      {false, false, 1, false, 0}, {true, true, 5, true, 1},    {false, true, 1, true, 4},
      {false, true, 4, true, 9},   {false, true, 9, false, 0},  {false, true, -1, true, 1},
      {false, false, 50, true, 9}, {false, true, 50, false, 0},
  };
  for (const auto& c : cases) {
    int32_t bitNo = -7;
    EXPECT_EQ(m.Find(c.restart, c.forward, c.from, bitNo), c.found) << c.from;
    if (c.found) {
      EXPECT_EQ(bitNo, c.bitNo) << c.from;
    }
  }
  int32_t bitNo = -1;
  EXPECT_TRUE(m.FindBit(true, bitNo));
  EXPECT_EQ(bitNo, 1);
  // The bit number passed in is output only: it holds 1 here, yet the search starts at the front
  // and finds clear bit 0.
  EXPECT_TRUE(m.FindBit(false, bitNo));
  EXPECT_EQ(bitNo, 0);
  m.SetAllBits();
  EXPECT_FALSE(m.FindBit(false, bitNo));  // the bits above 9 in the last byte do not count
  TVLMBitsArray empty;
  EXPECT_FALSE(empty.Find(true, true, 0, bitNo));
  EXPECT_FALSE(empty.Find(true, false, 0, bitNo));
}

TEST(VLMBitsArrayTest, BitAccessChecksTheBitNumber) {
  SmallMap m;
  EXPECT_TRUE(m.GetBit(9));
  EXPECT_FALSE(m.GetBit(8));
  const auto e = Raised([&] { m.GetBit(10); });
  EXPECT_EQ(e.NativeError(), 10394);
  EXPECT_EQ(e.Message(), "Invalid bit no = 10, number of bits = 10 - Native error: 10394");
  EXPECT_EQ(Raised([&] { m.GetBit(-1); }).NativeError(), 10394);
  EXPECT_EQ(Raised([&] { m.SetBit(10, true); }).NativeError(), 10395);
  m.SetBit(4, true);  // no change, no count change
  EXPECT_EQ(m.NonZeroBitCount(), 3);
  // Clearing twice lowers the count once. The count changes only when the bit really flips.
  m.SetBit(4, false);
  m.SetBit(4, false);
  EXPECT_EQ(m.NonZeroBitCount(), 2);
}

TEST(VLMBitsArrayTest, ResizingKeepsBitsAndCount) {
  TVLMBitsArray m;
  m.SetSize(16);
  m.SetAllBits();
  EXPECT_EQ(m.NonZeroBitCount(), 16);
  EXPECT_EQ(m.GetBitNoByBitPosition(7), 7);  // all bits set: the argument itself
  EXPECT_EQ(m.GetBitPositionByBitNo(12), 12);
  // Dropping bits 3 to 15 must take them out of the stored count as well, which goes from 16 to 3.
  m.SetSize(3);
  EXPECT_EQ(m.NonZeroBitCount(), 3);
  // These bits share a byte with bits 0 to 2 and were set before the shrink, so stale ones would
  // reappear if they were not cleared.
  m.SetSize(8);  // bits 3 to 7 are new and clear
  EXPECT_EQ(m.NonZeroBitCount(), 3);
  EXPECT_FALSE(m.GetBit(3));
  EXPECT_FALSE(m.GetBit(7));
  EXPECT_EQ(m.GetBitPositionByBitNo(7), 2);
  m.SetSize(100);
  EXPECT_FALSE(m.GetBit(99));
  // 100 bits round up to whole bytes: (100 + 7) / 8 = 13.
  EXPECT_EQ(GlobalMemoryManager().GetMemoryBufferSize(m.Bits()), 13);
  m.SetSize(0);
  EXPECT_EQ(m.Bits(), nullptr);
  EXPECT_EQ(m.NonZeroBitCount(), 0);
  EXPECT_EQ(Raised([&] { m.SetSize(-1); }).NativeError(), 10395);
}

TEST(VLMBitsArrayTest, RankAndSelectAgreeWithACountOverALongMap) {
  TVLMBitsArray m;
  // 1237 bits fill 154 bytes and 5 bits of another, so the last byte is partial. The pattern mixes
  // sparse bits with a dense run from 601 to 699.
  m.SetSize(1237);
  std::vector<int32_t> set;
  for (int32_t i = 0; i < 1237; ++i) {
    if (i % 7 == 3 || i % 64 == 0 || (i > 600 && i < 700)) {
      m.SetBit(i, true);
      // Bits are visited in ascending order, so the index in this list is the position the map
      // must report for that bit.
      set.push_back(i);
    }
  }
  ASSERT_EQ(m.NonZeroBitCount(), static_cast<int32_t>(set.size()));
  for (size_t p = 0; p < set.size(); ++p) {
    ASSERT_EQ(m.GetBitNoByBitPosition(static_cast<int32_t>(p)), set[p]);
    ASSERT_EQ(m.GetBitPositionByBitNo(set[p]), static_cast<int32_t>(p));
  }
  int32_t bit = 0;
  size_t p = 0;
  // Each bit found becomes the start of the next search, so the loop visits every set bit once and
  // ends when Find returns false.
  for (bool more = m.Find(true, true, 0, bit); more; more = m.Find(false, true, bit, bit)) {
    ASSERT_EQ(bit, set[p++]);
  }
  EXPECT_EQ(p, set.size());
  // The backward walk counts p down from the full size, checking the same list in reverse.
  for (bool more = m.Find(true, false, 0, bit); more; more = m.Find(false, false, bit, bit)) {
    ASSERT_EQ(bit, set[--p]);
  }
  EXPECT_EQ(p, 0u);
}

std::vector<uint8_t> StreamBytes(TVLMMemoryStream& s) {
  return std::vector<uint8_t>(s.Buffer(), s.Buffer() + s.Size());
}

void Fill(TVLMMemoryStream& s, const std::vector<uint8_t>& bytes) {
  s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
}

TEST(VLMBitsArrayTest, StreamFormRoundTrip) {
  SmallMap m;
  TVLMMemoryStream s;
  m.SaveToStream(s);
  // The form is the bit count and the set-bit count as 4-byte little-endian integers, then the
  // bits with the lowest first. Bits 1 and 4 give 0x02 + 0x10 = 0x12, and bit 9 is bit 1 of the
  // second byte, 0x02.
  EXPECT_EQ(StreamBytes(s), (std::vector<uint8_t>{10, 0, 0, 0, 3, 0, 0, 0, 0x12, 0x02}));
  s.SetPosition(0);
  TVLMBitsArray loaded;
  loaded.SetSize(3);
  loaded.LoadFromStream(s);
  EXPECT_EQ(loaded.Size(), 10);
  EXPECT_EQ(loaded.NonZeroBitCount(), 3);
  EXPECT_EQ(loaded.GetBitNoByBitPosition(2), 9);
  EXPECT_EQ(s.Position(), 10);

  TVLMBitsArray empty;
  TVLMMemoryStream e;
  empty.SaveToStream(e);
  EXPECT_EQ(StreamBytes(e), (std::vector<uint8_t>(8, 0)));
  e.SetPosition(0);
  loaded.LoadFromStream(e);
  EXPECT_EQ(loaded.Size(), 0);
  EXPECT_EQ(loaded.Bits(), nullptr);
}

// The codes follow the reading order: 10401 for the bit count, 10402 for the bytes of the map,
// 10426 for a set-bit count that is short or disagrees. The old map must survive each failure, so
// loading may replace it only after every check has passed.
TEST(VLMBitsArrayTest, DamagedStreamFormIsRefusedAndTheMapKept) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  const Case cases[] = {
      {{10, 0, 0}, 10401},                                  // bit count cut short
      {{10, 0, 0, 0, 3, 0}, 10426},                         // set-bit count cut short
      {{10, 0, 0, 0, 3, 0, 0, 0, 0x12}, 10402},             // one byte of two
      {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 10402},        // 2^31-1 bits, none there
      {{0xF6, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 10401},        // -10 bits
      {{10, 0, 0, 0, 11, 0, 0, 0, 0xFF, 0xFF}, 10426},      // more set bits than bits
      {{10, 0, 0, 0, 2, 0, 0, 0, 0x12, 0x02}, 10426},       // count does not match the bits
      {{0, 0, 0, 0, 1, 0, 0, 0}, 10426},
  };
  for (const auto& c : cases) {
    SmallMap m;
    TVLMMemoryStream s;
    Fill(s, c.bytes);
    EXPECT_EQ(Raised([&] { m.LoadFromStream(s); }).NativeError(), c.code) << c.bytes.size();
    EXPECT_EQ(m.Size(), 10);
    EXPECT_EQ(m.NonZeroBitCount(), 3);
    EXPECT_TRUE(m.GetBit(9));
  }
  SmallMap m2;
  TVLMMemoryStream huge;
  Fill(huge, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1, 2});
  // 2^31-1 bits need 268435456 bytes. Adding 7 before dividing by 8 would overflow 32 bits, so the
  // message also proves that the size is computed in a wider type.
  EXPECT_EQ(Raised([&] { m2.LoadFromStream(huge); }).Message(),
            "Cannot read from stream. Position = 8, Stream size = 10, Block size = 268435456, "
            "Bytes Read = 2 - Native error: 10402");

  // Bits above the count in the last byte are no set bits.
  TVLMBitsArray m;
  TVLMMemoryStream s;
  Fill(s, {10, 0, 0, 0, 10, 0, 0, 0, 0xFF, 0xFF});
  m.LoadFromStream(s);
  EXPECT_EQ(m.NonZeroBitCount(), 10);
}

}  // namespace
}  // namespace vlm
