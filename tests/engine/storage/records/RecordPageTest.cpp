/*
 * Checks a view that lays fixed-size record slots over the data area of one page: a bitmap with
 * one bit per slot comes first, and the slots follow back to back. Each test that needs a page
 * takes one from a fresh file and puts a view with a record size and a slot count on it. Results
 * are compared with the raw page bytes or with a plain set of used slots. Failures are told apart
 * by native error code, and 0 from CodeOf stands for a geometry that was accepted.
 */
#include "engine/storage/records/VLMRecordPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/storage/pages/VLMPage.h"
#include "tests/engine/storage/records/RecordPageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::kRecordSession;

namespace {

// One record page taken from a fresh file for the length of a test.
struct TPageFixture {
  // Declared before page because the page is taken from file.pm while the members are being
  // initialised.
  quvtest::TRecordFile file;
  TVLMPage* page;
  TPageFixture() : page(file.pm->AddPage(kRecordSession, ptTableRecord)) {}
  ~TPageFixture() {
    // The page goes back before its changes are cancelled; both happen while file, destroyed after
    // this body, still holds the page manager.
    file.pm->PutPage(page);
    file.pm->CancelChanges(kRecordSession);
  }
};

std::vector<uint8_t> Record(int32_t size, uint8_t fill) { return std::vector<uint8_t>(static_cast<size_t>(size), fill); }

}  // namespace

TEST(RecordPage, RecordsPerPage) {
  struct Case {
    int32_t pageDataSize, recordSize, expected;
  };
  // 40 slots of 100 bytes take 5 + 4000 = 4005 bytes, and 41 would take 6 + 4100. A size of 4055
  // gives 0 although 1 + 4055 is exactly 4056: the calculation leaves at least one byte over.
  const Case cases[] = {{4056, 100, 40}, {4056, 4054, 1}, {4056, 4055, 0}, {4056, 1, 3604},
                        {4056, 0, 0},    {984, 983, 0},     {984, 982, 1},   {65495, 1, 58216}};
  for (const Case& c : cases) {
    EXPECT_EQ(CalcMaxRecordsOnPage(c.pageDataSize, c.recordSize), c.expected)
        << c.pageDataSize << " / " << c.recordSize;
  }
  // For every record size: the bitmap and the slots fit, and one more
  // record would not.
  for (int32_t dataSize : {216, 984, 4056, 16344}) {
    for (int32_t s = 1; s <= dataSize; ++s) {
      const int64_t m = CalcMaxRecordsOnPage(dataSize, s);
      ASSERT_LE((m + 7) / 8 + m * s, dataSize) << dataSize << " / " << s;
      // (m + 8) / 8 is the bitmap size for m + 1 slots. The bound is dataSize - 1 because a count
      // that would fill the page exactly is not offered.
      ASSERT_GT((m + 8) / 8 + (m + 1) * s, dataSize - 1) << dataSize << " / " << s;
    }
  }
}

TEST(RecordPage, SlotLayoutAfterNineRecords) {
  TPageFixture f;
  ASSERT_EQ(f.page->PageDataSize(), 4056);
  // 40 slots need 5 bitmap bytes, so slot k starts at 5 + 100 * k.
  TVLMSmallRecordPage view(f.page, 100, 40);
  for (int k = 0; k < 9; ++k) {
    TVLMPageItemID id{};
    view.AddRecord(Record(100, static_cast<uint8_t>(0xA0 + k)).data(), id);
    EXPECT_EQ(int32_t{id.PageNo}, f.page->PageNo());
    EXPECT_EQ(int32_t{id.PageItemNo}, k);
  }
  const uint8_t* data = f.page->PageData();
  // Bits are used from the lowest up: slots 0 to 7 fill the first byte and slot 8 is bit 0 of the
  // second.
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0x01);
  EXPECT_EQ(data[2] | data[3] | data[4], 0);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(data[5 + 100 * k], 0xA0 + k) << k;
    EXPECT_EQ(data[5 + 100 * k + 99], 0xA0 + k) << k;
  }
  EXPECT_EQ(view.RecordCount(), 9);
  EXPECT_TRUE(f.page->IsDirty());
}

TEST(RecordPage, SlotOperations) {
  TPageFixture f;
  TVLMSmallRecordPage view(f.page, 100, 40);
  TVLMPageItemID id{};
  for (int k = 0; k < 5; ++k) view.AddRecord(Record(100, static_cast<uint8_t>(k)).data(), id);

  // Delete frees the slot; the next record takes the lowest free slot.
  const TVLMPageItemID two{f.page->PageNo(), 2};
  ASSERT_TRUE(view.DeleteRecord(two));
  EXPECT_EQ(view.RecordCount(), 4);
  view.AddRecord(Record(100, 0x77).data(), id);
  EXPECT_EQ(int32_t{id.PageItemNo}, 2);

  std::vector<uint8_t> out(100);
  ASSERT_TRUE(view.GetRecordBuffer(two, out.data()));
  EXPECT_EQ(out, Record(100, 0x77));
  ASSERT_TRUE(view.UpdateRecord(Record(100, 0x55).data(), two));
  ASSERT_TRUE(view.GetRecordBuffer(two, out.data()));
  EXPECT_EQ(out, Record(100, 0x55));

  // Free slots and slot numbers the page does not have change nothing.
  std::vector<uint8_t> before(f.page->PageData(), f.page->PageData() + 4056);
  // Slots 5 and 39 exist but are free; 40 is the first number past the end and 65535 the largest a
  // slot number can hold.
  for (uint16_t slot : {uint16_t{5}, uint16_t{39}, uint16_t{40}, uint16_t{65535}}) {
    const TVLMPageItemID gone{f.page->PageNo(), slot};
    // The fill pattern shows that a failed read leaves the caller's buffer alone.
    std::vector<uint8_t> untouched(100, 0xEE);
    EXPECT_FALSE(view.UpdateRecord(Record(100, 0x11).data(), gone)) << slot;
    EXPECT_FALSE(view.DeleteRecord(gone)) << slot;
    EXPECT_FALSE(view.GetRecordBuffer(gone, untouched.data())) << slot;
    EXPECT_EQ(untouched, Record(100, 0xEE));
  }
  EXPECT_EQ(std::vector<uint8_t>(f.page->PageData(), f.page->PageData() + 4056), before);
}

TEST(RecordPage, FullPageAndEmptyPageErrors) {
  TPageFixture f;
  // With a single slot, one record takes the page from empty to full.
  TVLMSmallRecordPage view(f.page, 4054, 1);
  TVLMPageItemID id{};
  std::string message;
  EXPECT_EQ(CodeOf([&] { view.GetFirstRecordID(id); }, &message), 20143);
  EXPECT_NE(message.find("Record not found. PageNo=" + std::to_string(f.page->PageNo()) + ", PageRecordCount=0"),
            std::string::npos)
      << message;
  EXPECT_EQ(CodeOf([&] { view.GetLastRecordID(id); }), 20144);
  EXPECT_EQ(CodeOf([&] { view.GetRecordID(0, id); }), 20146);

  view.AddRecord(Record(4054, 1).data(), id);
  EXPECT_EQ(CodeOf([&] { view.AddRecord(Record(4054, 2).data(), id); }, &message), 20141);
  EXPECT_NE(message.find("Cannot add record to page. Page is full"), std::string::npos);
  EXPECT_EQ(CodeOf([&] { view.GetRecordID(1, id); }), 20146);
  EXPECT_EQ(CodeOf([&] { view.GetRecordID(-1, id); }), 20146);
}

TEST(RecordPage, GeometryThatDoesNotFitIsRefused) {
  TPageFixture f;
  struct Case {
    int32_t recordSize, maxRecords;
  };
  // The first three need 4057, 4106 and 4057 bytes with their bitmaps, against 4056 available; the
  // others have a size or count that is not positive.
  const Case refused[] = {{4056, 1}, {100, 41}, {1, 3606}, {100, 0}, {0, 10}, {-1, 1}};
  for (const Case& c : refused) {
    std::string message;
    EXPECT_EQ(CodeOf([&] { TVLMSmallRecordPage(f.page, c.recordSize, c.maxRecords); }, &message), 20140)
        << c.recordSize << " x " << c.maxRecords;
    EXPECT_NE(message.find("Invalid number of records on page"), std::string::npos);
  }
  EXPECT_EQ(CodeOf([&] { TVLMSmallRecordPage(f.page, 1, 3605); }), 0);  // 451 + 3605 bytes: exactly full
  // 1 + 4055 bytes fill the page exactly. The view takes this geometry although
  // CalcMaxRecordsOnPage answers 0 for that record size.
  EXPECT_EQ(CodeOf([&] { TVLMSmallRecordPage(f.page, 4055, 1); }), 0);
}

// Random slot patterns against a plain set of used slots, for slot counts
// that do and do not fill the last bitmap byte; bits past the last slot are
// set to show that they are never taken for records.
TEST(RecordPage, NavigationMatchesUsedSlots) {
  TPageFixture f;
  std::mt19937 random(7);
  for (int32_t m : {1, 7, 8, 9, 40, 3604}) {
    const int32_t s = (4056 - (m + 7) / 8) / m;  // the largest record that m slots leave room for
    for (int round = 0; round < 20; ++round) {
      // The bitmap is written by hand because AddRecord takes the lowest free slot and so would
      // leave no gaps.
      std::memset(f.page->PageData(), 0, 4056);
      std::set<int32_t> used;
      const int density = static_cast<int>(random() % 100);
      for (int32_t n = 0; n < m; ++n) {
        if (static_cast<int>(random() % 100) < density) {
          used.insert(n);
          // Slot 10, for example, is bit 2 of byte 1.
          f.page->PageData()[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
        }
      }
      // For 9 slots this sets bits 1 to 7 of byte 1. A multiple of 8 has no spare bits, and byte m
      // / 8 would already belong to the first slot.
      if (m % 8 != 0) f.page->PageData()[m / 8] |= static_cast<uint8_t>(0xFF << (m % 8));
      TVLMSmallRecordPage view(f.page, s, m);
      ASSERT_EQ(view.RecordCount(), static_cast<int64_t>(used.size()));

      const std::vector<int32_t> order(used.begin(), used.end());
      for (size_t i = 0; i < order.size(); ++i) {
        TVLMPageItemID id{};
        // Record numbers count used slots in ascending order: with slots 2 and 5 in use, record 1
        // is slot 5. GetRecNoOnPage must be the inverse.
        view.GetRecordID(static_cast<int32_t>(i), id);
        ASSERT_EQ(int32_t{id.PageItemNo}, order[i]);
        int32_t recNo = -1;
        view.GetRecNoOnPage(id, recNo);
        ASSERT_EQ(recNo, static_cast<int32_t>(i));
      }
      for (int32_t n = 0; n < m; ++n) {
        // The starting slot may itself be free, and the page number -5 shows that a successful
        // call fills in the real one.
        TVLMPageItemID id{-5, static_cast<uint16_t>(n)};
        const auto above = used.upper_bound(n);
        ASSERT_EQ(view.GetNextRecordID(id), above != used.end()) << m << " " << n;
        if (above != used.end()) {
          ASSERT_EQ(int32_t{id.PageItemNo}, *above);
          ASSERT_EQ(int32_t{id.PageNo}, f.page->PageNo());
        }
        id = TVLMPageItemID{-5, static_cast<uint16_t>(n)};
        // lower_bound gives the first used slot not below n, so the one before it is the nearest
        // below; begin() means there is none.
        const auto below = used.lower_bound(n);
        ASSERT_EQ(view.GetPriorRecordID(id), below != used.begin()) << m << " " << n;
        if (below != used.begin()) {
          ASSERT_EQ(int32_t{id.PageItemNo}, *std::prev(below));
        }
      }
      TVLMPageItemID id{};
      if (used.empty()) {
        EXPECT_EQ(CodeOf([&] { view.GetFirstRecordID(id); }), 20143);
        continue;
      }
      view.GetFirstRecordID(id);
      EXPECT_EQ(int32_t{id.PageItemNo}, *used.begin());
      view.GetLastRecordID(id);
      EXPECT_EQ(int32_t{id.PageItemNo}, *used.rbegin());
      if (static_cast<int32_t>(used.size()) < m) {
        view.AddRecord(std::vector<uint8_t>(static_cast<size_t>(s), 9).data(), id);
        int32_t lowestFree = 0;
        while (used.count(lowestFree)) ++lowestFree;
        EXPECT_EQ(int32_t{id.PageItemNo}, lowestFree);
      } else {
        EXPECT_EQ(CodeOf([&] { view.AddRecord(std::vector<uint8_t>(static_cast<size_t>(s), 9).data(), id); }),
                  20141);
      }
    }
  }
}
