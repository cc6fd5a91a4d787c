#include "engine/storage/btree/VLMBTreePageIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/btree/VLMBTree.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/btree/BTreeTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

// Pages of 118 bytes (78 of data): a leaf of the list holds 10 pages.
constexpr uint16_t kSmallPage = 118;
constexpr int32_t kSession = 1;

class RecordPageList : public ::testing::Test {
protected:
  void SetUp() override {
    list.SetMaxRecordsOnPage(3);
    list.CreateIndex(kSession);
  }
  // Page numbers in list order, walking forward.
  std::vector<int32_t> Forward() {
    std::vector<int32_t> out;
    int32_t p;
    for (bool ok = list.GetFirstRecordPage(kSession, p); ok; ok = list.GetNextRecordPage(kSession, p, p))
      out.push_back(p);
    return out;
  }
  std::vector<int32_t> Backward() {
    std::vector<int32_t> out;
    int32_t p;
    for (bool ok = list.GetLastRecordPage(kSession, p); ok; ok = list.GetPriorRecordPage(kSession, p, p))
      out.insert(out.begin(), p);
    return out;
  }

  quvtest::TestPageStore store{kSmallPage};
  TVLMBTreeRecordPageIndex list{&store};
};

TEST_F(RecordPageList, NewPagesAreListedAndFilledUpToTheMaximum) {
  int32_t page = -1;
  EXPECT_FALSE(list.FindPageForNewRecord(kSession, page));
  list.AddRecord(kSession, 500, 1);
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(page, 500);
  list.AddRecord(kSession, 500, 1);
  list.AddRecord(kSession, 500, 1);
  EXPECT_FALSE(list.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(CodeOf([&] { list.AddRecord(kSession, 500, 1); }), 20106);
  list.AddRecord(kSession, 501, 2);
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(page, 501);
  list.Validate(kSession, 5);
  std::string message;
  EXPECT_EQ(CodeOf([&] { list.Validate(kSession, 6); }, &message), 20292);
  EXPECT_EQ(message,
            "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=5, "
            "MostUpdated.RecordCount=6 - Native error: 20292");
  store.ApplyChanges(kSession);
}

TEST_F(RecordPageList, APageWhoseCountDropsToZeroLeavesTheList) {
  for (int32_t p : {10, 20, 30}) list.AddRecord(kSession, p, 2);
  list.DeleteRecord(kSession, 20, -1);  // one less
  list.DeleteRecord(kSession, 20, 1);   // the count left
  EXPECT_EQ(Forward(), (std::vector<int32_t>{10, 20, 30}));
  list.DeleteRecord(kSession, 20, -1);
  EXPECT_EQ(Forward(), (std::vector<int32_t>{10, 30}));
  int32_t next;
  EXPECT_EQ(CodeOf([&] { list.GetNextRecordPage(kSession, 20, next); }), 20104);
  EXPECT_EQ(CodeOf([&] { list.GetPriorRecordPage(kSession, 20, next); }), 20105);
  EXPECT_EQ(CodeOf([&] { list.DeleteRecord(kSession, 20, -1); }), 20111);
  list.DeleteRecord(kSession, 10, 0);
  EXPECT_EQ(Forward(), (std::vector<int32_t>{30}));
  // A page listed with no records cannot lose one.
  list.AddRecord(kSession, 40, 0);
  EXPECT_EQ(CodeOf([&] { list.DeleteRecord(kSession, 40, -1); }), 20112);
  store.ApplyChanges(kSession);
}

TEST_F(RecordPageList, OnlyTheFirstAndLastLeavesAreOfferedForNewRecords) {
  for (int32_t p = 1; p <= 60; ++p) list.AddRecord(kSession, p * 3, 3);
  EXPECT_EQ(Forward().size(), 60u);
  EXPECT_EQ(Backward(), Forward());
  int32_t page;
  EXPECT_FALSE(list.FindPageForNewRecord(kSession, page));
  // Page 90 sits on a middle leaf: its free slot is not offered.
  list.DeleteRecord(kSession, 90, 2);
  EXPECT_FALSE(list.FindPageForNewRecord(kSession, page));
  // The first leaf is searched from its first page on ...
  list.DeleteRecord(kSession, 6, 2);
  list.DeleteRecord(kSession, 9, 2);
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(page, 6);
  // ... but the last leaf first, from its last page back.
  list.DeleteRecord(kSession, 171, 2);
  list.DeleteRecord(kSession, 174, 2);
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(page, 174);
  store.ApplyChanges(kSession);
}

TEST_F(RecordPageList, ARecordCountedWhereItsPageWasFoundTakesOnlyThatLeaf) {
  // More than one level: the list's root, nodes and leaves.
  for (int32_t p = 1; p <= 60; ++p) list.AddRecord(kSession, p * 3, p == 60 ? 1 : 3);
  int32_t page = -1;
  TVLMKeyPath at;
  // The search takes each page on its way down to the last leaf once.
  int64_t before = store.Takes;
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page, &at));
  ASSERT_GE(at.Count, 2);
  EXPECT_EQ(store.Takes - before, at.Count);
  EXPECT_EQ(page, 180);
  before = store.Takes;
  list.AddRecordAt(kSession, page, 1, at);
  EXPECT_EQ(store.Takes - before, 1);
  list.AddRecordAt(kSession, page, 1, at);
  EXPECT_FALSE(list.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(CodeOf([&] { list.AddRecordAt(kSession, 180, 1, at); }), 20106);
  list.Validate(kSession, 180);
  store.ApplyChanges(kSession);
}

TEST_F(RecordPageList, APositionThatNoLongerNamesThePageFallsBackToASearch) {
  for (int32_t p : {10, 20, 30}) list.AddRecord(kSession, p, 2);
  int32_t page = -1;
  TVLMKeyPath at;
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page, &at));
  ASSERT_EQ(page, 30);
  // A page listed in front moves page 30's entry one place on.
  list.AddRecord(kSession, 5, 1);
  list.AddRecordAt(kSession, 30, 1, at);
  std::vector<int32_t> counts;
  int64_t recNo = 0;
  for (int32_t p : {5, 10, 20, 30}) {
    list.GetRecNoByRecord(kSession, p, 0, recNo);
    counts.push_back(static_cast<int32_t>(recNo));
  }
  // 5 holds 1, 10 and 20 hold 2, so 30 starts at record 5; 30 is full.
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 3, 5}));
  list.Validate(kSession, 8);
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(page, 20);
  store.ApplyChanges(kSession);
}

// A position a search gave is taken again, one page, while it is still
// what the search would answer: the last leaf, its page with room, no page
// after it with room. Anything else sends the caller back to the search.
TEST_F(RecordPageList, APositionStillTheLastWithRoomIsConfirmedByItsLeafAlone) {
  for (int32_t p = 1; p <= 60; ++p) list.AddRecord(kSession, p * 3, 3);
  list.DeleteRecord(kSession, 174, 1);
  int32_t page = -1;
  TVLMKeyPath at;
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page, &at));
  ASSERT_EQ(page, 174);
  ASSERT_GE(at.Count, 2);
  const int64_t before = store.Takes;
  EXPECT_TRUE(list.StillPageForNewRecord(kSession, 174, at));
  EXPECT_EQ(store.Takes - before, 1);
  // Another page than the one named there; a position on a page that is no
  // leaf.
  EXPECT_FALSE(list.StillPageForNewRecord(kSession, 171, at));
  TVLMKeyPath root;
  root.Assign(at);
  root.Items[root.Count - 1].PageNo = at.Items[0].PageNo;
  EXPECT_FALSE(list.StillPageForNewRecord(kSession, 174, root));
  // A page after it with room: the search answers that one.
  list.DeleteRecord(kSession, 177, 2);
  EXPECT_FALSE(list.StillPageForNewRecord(kSession, 174, at));
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page, &at));
  EXPECT_EQ(page, 177);
  EXPECT_TRUE(list.StillPageForNewRecord(kSession, 177, at));
  // The page filled up.
  list.AddRecordAt(kSession, 177, 2, at);
  EXPECT_FALSE(list.StillPageForNewRecord(kSession, 177, at));
  // A page with room on the first leaf, with the last leaf full: its leaf
  // has others after it.
  list.AddRecord(kSession, 174, 2);
  list.DeleteRecord(kSession, 6, 2);
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page, &at));
  ASSERT_EQ(page, 6);
  EXPECT_FALSE(list.StillPageForNewRecord(kSession, 6, at));
  store.ApplyChanges(kSession);
}

// A confirmed position can keep its leaf taken: the record is then counted
// on that leaf without taking any page again, until the page is full. A
// position that is not confirmed holds nothing.
TEST_F(RecordPageList, AConfirmedPositionCountsOnTheLeafItHolds) {
  for (int32_t p = 1; p <= 60; ++p) list.AddRecord(kSession, p * 3, p == 60 ? 1 : 3);
  int32_t page = -1;
  TVLMKeyPath at;
  ASSERT_TRUE(list.FindPageForNewRecord(kSession, page, &at));
  ASSERT_EQ(page, 180);
  for (int32_t added = 0; added < 2; ++added) {
    TVLMHeldListEntry held;
    int64_t before = store.Takes;
    ASSERT_TRUE(list.StillPageForNewRecord(kSession, 180, at, &held));
    ASSERT_NE(held.Leaf, nullptr);
    EXPECT_EQ(store.Takes - before, 1);
    before = store.Takes;
    list.AddRecordHeld(held, 1);
    EXPECT_EQ(store.Takes - before, 0);
  }
  TVLMHeldListEntry full;
  EXPECT_FALSE(list.StillPageForNewRecord(kSession, 180, at, &full));
  EXPECT_EQ(full.Leaf, nullptr);
  EXPECT_EQ(CodeOf([&] { list.AddRecordHeld(full, 1); }), 20107);
  EXPECT_FALSE(list.FindPageForNewRecord(kSession, page));
  list.Validate(kSession, 180);
  store.ApplyChanges(kSession);
}

// The list with its positions open to the test.
struct TOpenRecordPageList : TVLMBTreeRecordPageIndex {
  using TVLMBTreeRecordPageIndex::TVLMBTreeRecordPageIndex;
  using TVLMBTreePageIndex::FindPage;
  using TVLMBTreePageIndex::GetPageNoAtPosition;
  using TVLMBTreePageIndex::GetValueAtPosition;
};

// A delete given where an earlier change found a page takes that leaf
// alone while the leaf names its page, whichever entry that is: the pages
// of one leaf are deleted from one after another without a search from the
// root. A page on another leaf, a position on a page that is no leaf and a
// page left out of the list are searched for as before.
TEST(RecordPageListPositions, DeletesFromAKnownLeafTakeOnlyThatLeaf) {
  quvtest::TestPageStore store{kSmallPage};
  TOpenRecordPageList list{&store};
  list.SetMaxRecordsOnPage(3);
  list.CreateIndex(kSession);
  std::map<int32_t, int32_t> counts;
  for (int32_t p = 1; p <= 60; ++p) {
    list.AddRecord(kSession, p * 3, 3);
    counts[p * 3] = 3;
  }
  const auto leafOf = [&](int32_t Page) {
    TVLMKeyPath path;
    EXPECT_TRUE(list.FindPage(kSession, Page, path));
    return path.Items[path.Count - 1].PageNo;
  };
  TVLMKeyPath at;
  int64_t before = store.Takes;
  list.DeleteRecord(kSession, 93, -1, &at);
  --counts[93];
  ASSERT_GE(at.Count, 2);
  EXPECT_GT(store.Takes - before, at.Count - 1);
  int32_t sameLeaf = 0, otherLeaf = 0;
  for (const auto& [page, newCount] : std::vector<std::pair<int32_t, int32_t>>{
           {93, -1}, {96, 1}, {90, -1}, {99, -1}, {3, -1}, {6, 2}, {171, 2}, {174, -1}, {90, -1}}) {
    const bool same = leafOf(page) == at.Items[at.Count - 1].PageNo;
    (same ? sameLeaf : otherLeaf)++;
    before = store.Takes;
    list.DeleteRecord(kSession, page, newCount, &at);
    counts[page] = newCount < 0 ? counts[page] - 1 : newCount;
    if (same)
      EXPECT_EQ(store.Takes - before, 1) << page;
    else
      EXPECT_GT(store.Takes - before, at.Count) << page;
    ASSERT_GE(at.Count, 2) << page;
    EXPECT_EQ(list.GetPageNoAtPosition(kSession, at), page);
    EXPECT_EQ(list.GetValueAtPosition(kSession, at), counts[page]) << page;
  }
  EXPECT_GT(sameLeaf, 2);
  EXPECT_GT(otherLeaf, 1);
  // A position on the root answers as a search.
  TVLMKeyPath root;
  root.Assign(at);
  root.Items[root.Count - 1].PageNo = at.Items[0].PageNo;
  list.DeleteRecord(kSession, 177, -1, &root);
  EXPECT_EQ(list.GetValueAtPosition(kSession, root), --counts[177]);
  // The last records of a page take it off the list and leave no position.
  list.DeleteRecord(kSession, 177, 0, &root);
  counts.erase(177);
  EXPECT_EQ(root.Count, 0);
  EXPECT_EQ(CodeOf([&] { list.DeleteRecord(kSession, 177, -1, &at); }), 20111);
  int64_t total = 0;
  for (const auto& entry : counts) total += entry.second;
  list.Validate(kSession, total);
  EXPECT_EQ(CodeOf([&] { list.Validate(kSession, total + 1); }), 20292);
  store.ApplyChanges(kSession);
}

TEST_F(RecordPageList, RecordNumbersMapToPagesAndBack) {
  const std::vector<std::pair<int32_t, int32_t>> pages = {{7, 3}, {9, 1}, {12, 2}, {40, 3}};
  for (const auto& [p, n] : pages) list.AddRecord(kSession, p, n);
  int64_t recNo = 0;
  for (const auto& [p, n] : pages)
    for (int32_t i = 0; i < n; ++i, ++recNo) {
      int32_t page, onPage;
      list.GetRecordByRecNo(kSession, recNo, page, onPage);
      EXPECT_EQ(page, p);
      EXPECT_EQ(onPage, i);
      int64_t back;
      list.GetRecNoByRecord(kSession, p, i, back);
      EXPECT_EQ(back, recNo);
    }
  int32_t page, onPage;
  list.GetRecordByRecNo(kSession, 8, page, onPage);  // sum - 1
  EXPECT_EQ(page, 40);
  EXPECT_EQ(onPage, 2);
  EXPECT_EQ(CodeOf([&] { list.GetRecordByRecNo(kSession, 9, page, onPage); }), 20113);
  EXPECT_EQ(CodeOf([&] { list.GetRecordByRecNo(kSession, -1, page, onPage); }), 20113);
  int64_t back;
  EXPECT_EQ(CodeOf([&] { list.GetRecNoByRecord(kSession, 8, 0, back); }), 20114);
  store.ApplyChanges(kSession);
}

TEST_F(RecordPageList, DropFreesEveryPageAndEmptyKeepsTheRoot) {
  for (int32_t p = 1; p <= 80; ++p) list.AddRecord(kSession, p, 1);
  store.ApplyChanges(kSession);
  EXPECT_GT(store.LivePages(), 9);
  const int32_t root = list.RootPageNo();
  list.EmptyIndex(kSession);
  store.ApplyChanges(kSession);
  EXPECT_EQ(store.LivePages(), 1);
  EXPECT_EQ(list.RootPageNo(), root);
  EXPECT_TRUE(Forward().empty());
  list.AddRecord(kSession, 5, 1);
  list.DropIndex(kSession);
  store.ApplyChanges(kSession);
  EXPECT_EQ(store.LivePages(), 0);
  EXPECT_EQ(list.RootPageNo(), -1);
}

TEST(PageListWithoutTree, EveryOperationRefusesWithItsCode) {
  quvtest::TestPageStore store{kSmallPage};
  TVLMBTreeRecordPageIndex records{&store};
  TVLMBTreeBlobPageIndex blobs{&store};
  int32_t page;
  const struct {
    const char* what;
    int32_t code;
    std::function<void()> call;
  } cases[] = {
      {"first", 20115, [&] { records.GetFirstRecordPage(kSession, page); }},
      {"last", 20116, [&] { records.GetLastRecordPage(kSession, page); }},
      {"find", 20117, [&] { blobs.GetBlobPageAllocatedSpace(kSession, 3); }},
      {"next", 20117, [&] { records.GetNextRecordPage(kSession, 3, page); }},
      {"add", 20118, [&] { records.AddRecord(kSession, 3, 1); }},
      {"remove", 20110, [&] { blobs.DeleteBlob(kSession, 10, 3); }},
      {"find room", 20116, [&] { blobs.FindPageForNewBlob(kSession, 10, page); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodeOf(c.call), c.code);
  }
  records.OpenIndex(77);
  EXPECT_EQ(records.RootPageNo(), 77);
}

TEST(BlobPageList, BytesInUseStayBelowThePageLessTwo) {
  quvtest::TestPageStore store{kSmallPage};
  TVLMBTreeBlobPageIndex list{&store};
  list.CreateIndex(kSession);
  const int32_t limit = store.PageDataSize() - 2;  // 76
  EXPECT_EQ(list.GetBlobPageAllocatedSpace(kSession, 4), -1);
  list.AddBlob(kSession, 30, 4);
  EXPECT_EQ(list.GetBlobPageAllocatedSpace(kSession, 4), 30);
  int32_t page;
  EXPECT_TRUE(list.FindPageForNewBlob(kSession, limit - 31, page));
  EXPECT_FALSE(list.FindPageForNewBlob(kSession, limit - 30, page));
  std::string message;
  EXPECT_EQ(CodeOf([&] { list.AddBlob(kSession, limit - 30, 4); }, &message), 20106);
  EXPECT_EQ(message, "Cannot add data item to page. Page is full - Native error: 20106");
  list.AddBlob(kSession, limit - 31, 4);
  EXPECT_EQ(list.GetBlobPageAllocatedSpace(kSession, 4), limit - 1);
  list.DeleteBlob(kSession, 40, 4);
  EXPECT_EQ(list.GetBlobPageAllocatedSpace(kSession, 4), limit - 41);
  EXPECT_EQ(CodeOf([&] { list.DeleteBlob(kSession, limit, 4); }), 20112);
  list.DeleteBlob(kSession, limit - 41, 4);
  EXPECT_EQ(list.GetBlobPageAllocatedSpace(kSession, 4), -1);
  EXPECT_EQ(CodeOf([&] { list.DeleteBlob(kSession, 1, 4); }), 20111);
  store.ApplyChanges(kSession);
}

// The position moves of the list, opened up for the test.
class OpenRecordPageList : public TVLMBTreeRecordPageIndex {
public:
  using TVLMBTreeRecordPageIndex::TVLMBTreeRecordPageIndex;
  using TVLMBTreePageIndex::FindPage;
  using TVLMBTreePageIndex::GetFirstPosition;
  using TVLMBTreePageIndex::GetNextPosition;
  using TVLMBTreePageIndex::GetPageNoAtPosition;
  using TVLMBTreePageIndex::GetPriorPosition;
  using TVLMBTreePageIndex::GetValueAtPosition;
  using TVLMBTreePageIndex::SetValueAtPosition;
};

TEST(PageListPositions, ACountChangedAfterASearchTakesTheFoundLeafOnceMore) {
  quvtest::TestPageStore store{kSmallPage};
  OpenRecordPageList list{&store};
  list.SetMaxRecordsOnPage(5);
  list.CreateIndex(kSession);
  for (int32_t p = 1; p <= 60; ++p) list.AddRecord(kSession, p * 3, 2);
  // What finding each page takes; its change adds one take of the leaf.
  const auto takes = [&](const std::function<void()>& Call) {
    const int64_t before = store.Takes;
    Call();
    return store.Takes - before;
  };
  for (const int32_t page : {3, 90, 93, 180}) {
    SCOPED_TRACE(page);
    TVLMKeyPath path;
    const int64_t search = takes([&] { ASSERT_TRUE(list.FindPage(kSession, page, path)); });
    EXPECT_EQ(takes([&] { list.AddRecord(kSession, page, 1); }), search + 1);
    EXPECT_EQ(takes([&] { list.DeleteRecord(kSession, page, -1); }), search + 1);
    EXPECT_EQ(takes([&] { list.DeleteRecord(kSession, page, 1); }), search + 1);
  }
  list.Validate(kSession, 116);
  store.ApplyChanges(kSession);
}

TEST(PageListPositions, EmptyPathsAndBrokenLeafLinksAreRefused) {
  quvtest::TestPageStore store{kSmallPage};
  OpenRecordPageList list{&store};
  list.SetMaxRecordsOnPage(5);
  list.CreateIndex(kSession);
  TVLMKeyPath empty;
  EXPECT_EQ(CodeOf([&] { list.GetNextPosition(kSession, empty); }), 20099);
  EXPECT_EQ(CodeOf([&] { list.GetPriorPosition(kSession, empty); }), 20101);
  EXPECT_EQ(CodeOf([&] { list.GetPageNoAtPosition(kSession, empty); }), 20103);
  EXPECT_EQ(CodeOf([&] { list.GetValueAtPosition(kSession, empty); }), 20107);
  EXPECT_EQ(CodeOf([&] { list.SetValueAtPosition(kSession, empty, 1); }), 20108);
  // Two leaves: [1..5] and [6..11].
  for (int32_t p = 1; p <= 11; ++p) list.AddRecord(kSession, p, 1);
  TVLMKeyPath path;
  ASSERT_TRUE(list.GetFirstPosition(kSession, path));
  ASSERT_EQ(path.Count, 2);
  for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(list.GetNextPosition(kSession, path));
  EXPECT_EQ(list.GetPageNoAtPosition(kSession, path), 5);
  const int32_t leftLeaf = path.Items[1].PageNo;
  TVLMKeyPath atFive;
  atFive.Assign(path);
  ASSERT_TRUE(list.GetNextPosition(kSession, path));
  EXPECT_EQ(list.GetPageNoAtPosition(kSession, path), 6);
  TVLMKeyPath atSix;
  atSix.Assign(path);
  // With the links between the leaves cut, neither move can cross.
  {
    TVLMBTreePage proto(&store, list.KeyRef());
    auto left = proto.GetIndexPage(kSession, leftLeaf);
    auto right = proto.GetIndexPage(kSession, atSix.Items[1].PageNo);
    left->SetRightPageNo(-1);
    right->SetLeftPageNo(-1);
    left->SetIsDirty(true);
    right->SetIsDirty(true);
  }
  EXPECT_EQ(CodeOf([&] { list.GetNextPosition(kSession, atFive); }), 20100);
  EXPECT_EQ(CodeOf([&] { list.GetPriorPosition(kSession, atSix); }), 20102);
  store.CancelChanges(kSession);
}

}  // namespace
