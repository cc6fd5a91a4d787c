/*
 * Checks B-tree record indexes of MEMORY and temporary tables against a plain model. A test puts
 * rows into the table and into a vector, sorts or filters the vector by the index's own order, and
 * compares the record slots with what the index returns from walks, record numbers, scans and
 * counts. Equal keys are ordered by slot, so each expected order is exact. The fixture's helpers
 * change table and model together; a row reaching only one of them would break later comparisons.
 * Other tests build their own table to try errors, uniqueness, distinct filtering, late index
 * building, renaming, emptying and rebuilding.
 */
#include "engine/storage/tables/VLMBTreeRecordIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "engine/foundation/VLMStream.h"
#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/btree/VLMBTreeSortKeys.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/tables/VLMTableScan.h"
#include "platform/os/Locale.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/BTreeRecordIndexTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::IndexSpec;
using quvtest::MemIndexTable;
using quvtest::Row;

namespace {

// A text key of 200 characters that sorts like N: a page holds about 19 of
// them, so a few hundred records give a tree of three levels.
std::string WideText(int32_t N) {
  char head[16];
  // Zero padding to six digits makes text order equal number order: 7 gives 000007 and 40 gives
  // 000040, each followed by the same 194 characters. WideText(1000) therefore lies above every
  // key made from 0 to 999.
  std::snprintf(head, sizeof head, "%06d", N);
  return std::string(head) + std::string(194, 'x');
}

// Counts the pages on the leftmost way down, root included, so a tree that is a single leaf has
// depth 1. The cast is unchecked: Index must be a B-tree record index. The root number is read
// from the index definition on each call.
int32_t TreeDepth(TVLMTableData* Table, TVLMIndex* Index, int32_t SessionID) {
  auto* index = static_cast<TVLMBTreeRecordIndex*>(Index);
  TVLMBTreePage proto(Table->IndexManager->GetPageManager(*index), index->KeyRef());
  int32_t depth = 1;
  for (int32_t no = index->IndexDef->RootPageNo;; ++depth) {
    auto page = proto.GetIndexPage(SessionID, no);
    if (page->IsLeaf()) return depth;
    // The reference of an inner entry begins with the child's page number. It is copied out while
    // the page is still held, as the holder releases the page at the end of this pass.
    std::memcpy(&no, page->GetPReference(0), 4);
  }
}

// K holds duplicates (ID mod 7, every 11th NULL), S is unique and wide.
class RecordIndexModel : public ::testing::Test {
protected:
  // Both indexes cover the same records, so one set of changes tests long runs of equal short keys
  // and a deep tree of unique wide keys together.
  MemIndexTable t{{{"BY_K", {"K"}}, {"BY_S", {"S"}}}};
  // The model: the records now in the table, in the order they were inserted. Tests that add rows
  // of their own must append them here too.
  std::vector<Row> rows;

  void InsertRows(int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
      Row r;
      // Ids go on from the size of the model, so they stay unique only while rows are inserted
      // before the first delete.
      r.Id = static_cast<int32_t>(rows.size());
      // Ids 3, 14, 25 and so on get NULL; the others get 0 to 6, for instance id 10 gets 3.
      if (r.Id % 11 != 3) r.K = r.Id % 7;
      // 7919 shares no factor with 1000, so ids 0 to 999 give different texts, in scattered order:
      // id 1 gives 919, id 2 gives 838. Inserts thus land all over the tree and not just at its
      // right edge.
      r.S = WideText((r.Id * 7919) % 1000);
      t.Insert(r);
      // The row is copied after the insert because nothing here sets its slot, and the expected
      // orders are lists of slots.
      rows.push_back(r);
    }
  }
  // Removes the rows at positions 0, Step, 2 * Step and so on of the model as it stands, not by
  // id. From 300 rows, a step of 3 leaves 200, and a following step of 2 leaves 100.
  void DeleteEvery(int32_t Step) {
    std::vector<Row> kept;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i % static_cast<size_t>(Step) == 0)
        t.Delete(rows[i]);
      else
        kept.push_back(rows[i]);
    }
    rows = kept;
  }
  // Compares both indexes with the model in both directions, first without and then with a
  // position cache. It changes nothing, so it can be called after every change to the rows.
  void ExpectOrders() {
    for (auto [name, less] : {std::pair<const char*, bool (*)(const Row&, const Row&)>{"BY_K", quvtest::ByK},
                              {"BY_S", quvtest::ByS}}) {
      const std::vector<int32_t> want = quvtest::SlotsInOrder(rows, less);
      TVLMIndex* index = t.Index(name);
      EXPECT_EQ(t.Walk(index, true), want) << name;
      std::vector<int32_t> back(want.rbegin(), want.rend());
      EXPECT_EQ(t.Walk(index, false), back) << name;
      // One cache per index, kept for both walks: the backward walk starts with whatever the
      // forward walk left in it, and must not be misled by it.
      TVLMIndexPositionCache cache;
      EXPECT_EQ(t.Walk(index, true, &cache), want) << name << " with the position cache";
      EXPECT_EQ(t.Walk(index, false, &cache), back) << name << " with the position cache";
    }
  }
};

// The depth is checked first so that the walks are known to cross leaves under different inner
// pages. The two deletes then shrink the tree from 300 to 200 to 100 records, with all orders
// checked at each size.
TEST_F(RecordIndexModel, NavigationBothWaysOverDuplicatesAndDeletes) {
  InsertRows(300);
  EXPECT_EQ(TreeDepth(t.Table, t.Index("BY_S"), 0), 3);
  ExpectOrders();
  DeleteEvery(3);
  ExpectOrders();
  DeleteEvery(2);
  ExpectOrders();
}

// Deleting every fourth of 250 rows removes 63 and leaves 187, so the numbers must come from the
// entries that remain and not from slots.
TEST_F(RecordIndexModel, RecordNumbersAgreeWithTheModel) {
  InsertRows(250);
  DeleteEvery(4);
  for (auto [name, less] : {std::pair<const char*, bool (*)(const Row&, const Row&)>{"BY_K", quvtest::ByK},
                            {"BY_S", quvtest::ByS}}) {
    std::vector<Row> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), less);
    TVLMIndex* index = t.Index(name);
    for (size_t i = 0; i < sorted.size(); ++i) {
      const std::vector<uint8_t> buffer = t.Buffer(sorted[i]);
      const TVLMPageItemID id{sorted[i].Slot, 0};
      // Record numbers start at 1 while the model is indexed from 0. Both mappings are checked for
      // each record, which shows that they are inverses of each other.
      ASSERT_EQ(index->GetRecNoByRecordID(0, id, buffer.data()), static_cast<int64_t>(i) + 1) << name << " " << i;
      ASSERT_EQ(index->GetRecordIDByRecNo(0, static_cast<int64_t>(i) + 1).PageNo, sorted[i].Slot) << name << " " << i;
    }
    // The numbers just outside the range: 188 for 187 records, and 0 and a negative one, which are
    // refused with a code of their own.
    const auto n = static_cast<int64_t>(sorted.size());
    struct Case {
      int64_t recNo;
      int32_t code;
    } cases[] = {{n + 1, 20075}, {0, VLMErrRecNoBelowOne}, {-5, VLMErrRecNoBelowOne}};
    for (const Case& c : cases) EXPECT_EQ(CodeOf([&] { index->GetRecordIDByRecNo(0, c.recNo); }), c.code) << c.recNo;
  }
  // A record the index does not hold: no number, no neighbours.
  Row stranger{9999, 1, WideText(5), 12345};
  // The stranger's key 1 is held by many records, but no record has slot 12345. The lookup must
  // therefore fail on the record address, not on the key.
  const std::vector<uint8_t> buffer = t.Buffer(stranger);
  TVLMIndex* index = t.Index("BY_K");
  EXPECT_EQ(index->GetRecNoByRecordID(0, TVLMPageItemID{12345, 0}, buffer.data()), -1);
  std::vector<uint8_t> nav(buffer);
  TVLMNavigationInfo info;
  info.RecordBuffer = nav.data();
  info.RecordID = {12345, 0};
  info.GetRecordMode = grmNext;
  index->GetRecordBuffer(0, info, nullptr, 0);
  EXPECT_EQ(info.GetRecordResult, grrError);
  // Moving on from an unknown record reports grrError in the result, while asking for that record
  // itself raises an error. Callers have to handle both ways.
  info.GetRecordMode = grmCurrent;
  EXPECT_EQ(CodeOf([&] { index->GetRecordBuffer(0, info, nullptr, 0); }), 20053);
}

TEST(RecordIndex, EmptyIndexEdges) {
  MemIndexTable t{{{"BY_K", {"K"}}}};
  TVLMIndex* index = t.Index("BY_K");
  // An empty index has its own code here, different from the 20075 given for a number past the end
  // of a filled index.
  EXPECT_EQ(CodeOf([&] { index->GetRecordIDByRecNo(0, 1); }), 20074);
  EXPECT_TRUE(t.Walk(index, true).empty());
  EXPECT_TRUE(t.Walk(index, false).empty());
  // Left empty on purpose: a path without items names no entry, which the first case below relies
  // on.
  TVLMKeyPath path;
  TVLMPageItemID id{};
  struct Case {
    const char* what;
    std::function<void()> run;
    int32_t code;
  } cases[] = {
      {"no path, forward", [&] { index->GetRecordIDByIndexPosition(0, &path, id); }, 20068},
      {"nil positions", [&] { index->CompareRecordPositionsInIndex(nullptr, &path); }, 10384},
      {"nil second position", [&] { index->CompareRecordPositionsInIndex(&path, nullptr); }, 10385},
      {"nil search info", [&] { index->FindRecord(0, true, true, nullptr, nullptr, nullptr, id, nullptr); }, 20077},
      {"nil bitmap", [&] { index->ApplyDistinctToRecordBitmap(0, nullptr, 1); }, 20076},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.run), c.code) << c.what;
}

// The records stay in the index while they play the missing ones, so an answer must lie strictly
// before or after the record and never be the record itself.
TEST_F(RecordIndexModel, NearestEntryToARecordThatWent) {
  InsertRows(120);
  std::vector<Row> sorted = rows;
  std::sort(sorted.begin(), sorted.end(), quvtest::ByK);
  TVLMIndex* index = t.Index("BY_K");
  // Every record in turn stands for one that went: its neighbours in index
  // order are the answers, also inside a run of equal keys.
  for (size_t i = 0; i < sorted.size(); i += 5) {
    for (bool forward : {true, false}) {
      // Filled afresh for each direction, since the search before may have read the record it
      // found into the same buffer.
      std::vector<uint8_t> buffer = t.Buffer(sorted[i]);
      TVLMNavigationInfo nav;
      nav.RecordBuffer = buffer.data();
      nav.RecordID = {sorted[i].Slot, 0};
      nav.GetRecordMode = forward ? grmNext : grmPrior;
      index->GetClosestRecordBuffer(0, nav, nullptr, 0);
      // With 120 rows, i runs over 0, 5 up to 115, so the only end met in this loop is the one
      // before i = 0. The forward end is reached with the gap key further down.
      if (forward ? i + 1 < sorted.size() : i > 0) {
        ASSERT_EQ(nav.GetRecordResult, grrOK);
        EXPECT_EQ(nav.RecordID.PageNo, sorted[forward ? i + 1 : i - 1].Slot) << i << " forward " << forward;
      } else {
        EXPECT_EQ(nav.GetRecordResult, forward ? grrEOF : grrBOF);
      }
    }
  }
  // A key between the stored ones: the next greater and the last lower.
  Row gap{0, 100, "", 0};
  // Key 100 lies above the stored values 0 to 6, so the prior record is the last of the index and
  // there is no next one.
  std::vector<uint8_t> buffer = t.Buffer(gap);
  TVLMNavigationInfo nav;
  nav.RecordBuffer = buffer.data();
  nav.RecordID = {-1, 0};
  nav.GetRecordMode = grmPrior;
  index->GetClosestRecordBuffer(0, nav, nullptr, 0);
  ASSERT_EQ(nav.GetRecordResult, grrOK);
  EXPECT_EQ(nav.RecordID.PageNo, sorted.back().Slot);
  // The key is put back before the second search, as the buffer may now hold the record that the
  // first one found.
  t.Fill(buffer.data(), gap);
  nav.GetRecordMode = grmNext;
  index->GetClosestRecordBuffer(0, nav, nullptr, 0);
  EXPECT_EQ(nav.GetRecordResult, grrEOF);
  EXPECT_TRUE(nav.LastPosition);
}

// ------------------------------------------------------------ range scans

// A one-column scan condition over a key record of its own.
struct KeyCondition {
  // The condition points into the bytes that Key owns, so this object has to outlive every search
  // that uses it. A copy would still point at the buffer of the object it was copied from.
  KeyCondition(MemIndexTable& T, TVLMSearchCondition Kind, const Row& KeyRow) : Key(T.Buffer(KeyRow)) {
    Condition.Condition = Kind;
    Condition.KeyRecordBuffer = Key.data();
    // Only the first key column counts, so the other fields of the key row can hold anything.
    Condition.KeyFieldCount = 1;
  }
  TVLMScanSearchCondition* get() { return &Condition; }
  std::vector<uint8_t> Key;
  TVLMScanSearchCondition Condition{true};
};

struct ScanCase {
  const char* what;
  bool forward;
  // The side the scan begins at. For a backward scan with two conditions this is the upper bound:
  // from <= 4 down to >= 2. A start condition that bounds only the far side, such as < 3 forward,
  // lets the scan begin at the end of the index.
  TVLMSearchCondition start;
  int32_t startKey;
  TVLMSearchCondition end;  // scNone: no end condition
  int32_t endKey;
};

// Whether a record whose key compares to the condition's key as C (negative,
// 0, positive) meets it.
bool Holds(TVLMSearchCondition Condition, int C) {
  switch (Condition) {
    case scEqual: return C == 0;
    case scLower: return C < 0;
    case scGreater: return C > 0;
    case scLowerEqual: return C <= 0;
    case scGreaterEqual: return C >= 0;
    // scNone ends up here: a condition that is absent excludes no record.
    default: return true;
  }
}

bool Meets(const Row& R, TVLMSearchCondition Condition, int32_t Key) {
  // NULL sorts before every value.
  const int64_t v = R.K ? *R.K : INT64_MIN;
  // The value is widened to 64 bits so that NULL lies below any 32-bit key. A NULL record
  // therefore meets <= -1 but not >= -9, which leaves that case without records.
  return Holds(Condition, v < Key ? -1 : v > Key ? 1 : 0);
}

// The expected result is always the set of records that meet both conditions, in scan order. This
// holds for crossed bounds, which give nothing, and for keys that lie outside all stored values.
TEST_F(RecordIndexModel, RangeScansOfEveryConditionKindAgreeWithTheModel) {
  InsertRows(200);
  std::vector<Row> sorted = rows;
  std::sort(sorted.begin(), sorted.end(), quvtest::ByK);
  const ScanCase cases[] = {
      {">= 2 to <= 4", true, scGreaterEqual, 2, scLowerEqual, 4},
      {"> 2 to < 5", true, scGreater, 2, scLower, 5},
      {">= 2 to < 2: empty", true, scGreaterEqual, 2, scLower, 2},
      {">= 5 to <= 1: crossed", true, scGreaterEqual, 5, scLowerEqual, 1},
      {"= 3", true, scEqual, 3, scNone, 0},
      {"= 3 to = 3", true, scEqual, 3, scEqual, 3},
      {"> 4", true, scGreater, 4, scNone, 0},
      {"< 3 from the start", true, scLower, 3, scNone, 0},
      {"<= 0 from the start", true, scLowerEqual, 0, scNone, 0},
      {">= 6", true, scGreaterEqual, 6, scNone, 0},
      {">= 100: start finds nothing", true, scGreaterEqual, 100, scLowerEqual, 200},
      {"= 42: nothing", true, scEqual, 42, scNone, 0},
      {"<= -1 to >= -9: before all values", false, scLowerEqual, -1, scGreaterEqual, -9},
      {"<= 4 to >= 2, backward", false, scLowerEqual, 4, scGreaterEqual, 2},
      {"< 5 to > 2, backward", false, scLower, 5, scGreater, 2},
      {"= 3, backward", false, scEqual, 3, scNone, 0},
      {"< 2, backward", false, scLower, 2, scNone, 0},
      {">= 5, backward", false, scGreaterEqual, 5, scNone, 0},
      {"> 6, backward: nothing", false, scGreater, 6, scNone, 0},
  };
  TVLMIndex* index = t.Index("BY_K");
  for (const ScanCase& c : cases) {
    std::vector<int32_t> want;
    for (const Row& r : sorted)
      if (Meets(r, c.start, c.startKey) && (c.end == scNone || Meets(r, c.end, c.endKey))) want.push_back(r.Slot);
    if (!c.forward) std::reverse(want.begin(), want.end());

    // The end condition is built even when the case has none; what tells the index that there is
    // no end is the null pointer passed below.
    KeyCondition start(t, c.start, Row{0, c.startKey, "", 0}), end(t, c.end, Row{0, c.endKey, "", 0});

    // The search info carries the state of one scan from call to call, so each scan gets its own
    // and hands it back to the index afterwards.
    TVLMIndexSearchInfo* info = index->CreateSearchInfo();
    std::vector<int32_t> got;
    TVLMPageItemID id{};
    // Only the first call restarts the scan; later ones continue from the record in id, which the
    // call before has set.
    for (bool restart = true; index->FindRecord(0, restart, c.forward, start.get(), c.end == scNone ? nullptr : end.get(),
                                                nullptr, id, info);
         restart = false)
      got.push_back(id.PageNo);
    index->FreeSearchInfo(info);
    EXPECT_EQ(got, want) << c.what;
  }
}

// The other end of an equality's run is taken from the leaf of its first
// entry where that leaf shows it, and searched from the root otherwise: for
// every key of a three-level tree (runs of one, a run of three and one over
// several leaves, a key that is missing), in both directions, a scan
// returns the model's records, and the leaf answers exactly when the run's
// far end lies in it with an entry beyond it.
TEST_F(RecordIndexModel, EqualRunsEndInTheirLeafWhereItHoldsTheirEnd) {
  InsertRows(300);
  // Neither text occurs among the first 300 rows, as they would belong to ids 500 and 750, so the
  // runs are exactly 45 and 3 long. At about 19 keys to a page, 45 copies cannot fit in two
  // leaves.
  for (const auto& [n, copies] : {std::pair{500, 45}, std::pair{250, 3}}) {
    for (int32_t i = 0; i < copies; ++i) {
      Row r{static_cast<int32_t>(rows.size()), 1, WideText(n), 0};
      t.Insert(r);
      rows.push_back(r);
    }
  }
  TVLMBTreeRecordIndex* index = t.Index("BY_S");
  ASSERT_EQ(TreeDepth(t.Table, index, 0), 3);
  std::set<std::string> keys;
  for (const Row& r : rows) keys.insert(r.S);
  // A key above all stored ones, which must give no records in either direction.
  keys.insert(WideText(1000));
  int32_t inLeaf = 0, fromRoot = 0;
  for (const std::string& key : keys) {
    std::vector<Row> equal;
    for (const Row& r : rows)
      if (r.S == key) equal.push_back(r);
    for (const bool forward : {true, false}) {
      // In the order of the scan, so want.back() is the far end of the run whichever way the scan
      // goes.
      std::vector<int32_t> want = quvtest::SlotsInOrder(equal, quvtest::ByS);
      if (!forward) std::reverse(want.begin(), want.end());
      KeyCondition condition(t, scEqual, Row{0, std::nullopt, key, 0});
      TVLMIndexSearchInfo* info = index->CreateSearchInfo();
      std::vector<int32_t> got;
      TVLMKeyPath first;
      TVLMPageItemID id{};
      for (bool restart = true; index->FindRecord(0, restart, forward, condition.get(), nullptr, nullptr, id, info);
           restart = false) {
        // Copied at the first record, because the position in the search info moves on with the
        // calls that follow.
        if (restart) first.Assign(static_cast<TVLMBTreeSearchInfo*>(info)->Position);
        got.push_back(id.PageNo);
      }
      index->FreeSearchInfo(info);
      const std::string what = key.substr(0, 6) + (forward ? " forward" : " backward");
      EXPECT_EQ(got, want) << what;
      if (want.empty()) continue;
      // Where the far end lies in the first entry's leaf, by its records.
      TVLMKeyPath at = first;
      // A reference into the path: setting its EntryNo moves the whole path to another entry of
      // the same leaf.
      TVLMKeyPathItem& leaf = at.Items[at.Count - 1];
      int32_t farEnd = -1;
      // Resolves every entry of the leaf to its record and looks for the run's last one. farEnd
      // stays -1 when the run ends in another leaf.
      for (int32_t e = 0; e < leaf.EntryCount && farEnd < 0; ++e) {
        leaf.EntryNo = e;
        index->GetRecordIDByIndexPosition(0, &at, id);
        if (id.PageNo == want.back()) farEnd = e;
      }
      // An entry beyond the far end is needed as proof that the run stops there. In a leaf of 10
      // entries, a forward run ending at entry 8 is shown by entry 9, but one ending at entry 9
      // might go on in the next leaf. Backward, entry 0 is the one that proves nothing.
      const bool shows = farEnd >= 0 && (forward ? farEnd < leaf.EntryCount - 1 : farEnd > 0);
      TVLMKeyPath end;
      ASSERT_EQ(index->FindRunEndInLeaf(0, forward, *condition.get(), false, first, end), shows) << what;
      if (!shows) {
        ++fromRoot;
        continue;
      }
      ++inLeaf;
      // Turns the path into the expected end, so that the whole path is compared and not just the
      // record it leads to.
      leaf.EntryNo = farEnd;
      EXPECT_EQ(end.Compare(at), 0) << what;
    }
  }
  // Both ways were taken, the run over several leaves from the root.
  EXPECT_GT(inLeaf, 0);
  // Together with the count before, this guards against a test that passes because one of the two
  // ways was never taken.
  EXPECT_GT(fromRoot, 0);
}

// The index pages of a MEMORY table's indexes copied into a store that
// counts the pages taken from it; the indexes read it while the object lives.
class CountedIndexPages : public TVLMMemoryPageManager {
public:
  // Copies the pages through a stream and then puts itself in place of the table's page manager.
  // The table must use a memory page manager, or the reference cast throws. Changes made to the
  // indexes while this object lives would go to the copy and be lost with it.
  explicit CountedIndexPages(TVLMTableData& Table) : FTable(Table), FOwn(Table.IndexManager->PageManager) {
    TVLMMemoryStream image;
    dynamic_cast<TVLMMemoryPageManager&>(*FOwn).SaveToStream(image);
    // Loading reads from the current position, which saving has left at the end of the stream.
    image.SetPosition(0);
    LoadFromStream(image);
    FTable.IndexManager->PageManager = this;
  }
  // Gives the table its own page manager back, so this object has to be destroyed before the table
  // is.
  ~CountedIndexPages() override { FTable.IndexManager->PageManager = FOwn; }
  TVLMPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize) override {
    ++Takes;
    return TVLMMemoryPageManager::GetPage(SessionID, PageNo, PageType, Synchronize);
  }
  int64_t Takes = 0;

private:
  TVLMTableData& FTable;
  TVLMPageManager* FOwn;
};

// An equality found afresh whose run ends in its leaf takes each page on the
// way down once: the run's end is searched and the record read in the leaf
// the way down ended in, without taking it again. Keys inside their leaf
// (not its first entry, which a separator above names, nor its last) in
// both directions; the record is the model's.
TEST_F(RecordIndexModel, AnEqualKeyFoundInsideItsLeafTakesEachPageOnTheWayDownOnce) {
  InsertRows(300);
  TVLMBTreeRecordIndex* index = t.Index("BY_S");
  const int32_t depth = TreeDepth(t.Table, index, 0);
  ASSERT_EQ(depth, 3);
  // Installed only after the inserts and the depth check. Being local to the test, it goes before
  // the fixture's table.
  CountedIndexPages pages(*t.Table);
  int32_t inside = 0;
  for (const Row& r : rows) {
    for (const bool forward : {true, false}) {
      KeyCondition condition(t, scEqual, Row{0, std::nullopt, r.S, 0});
      TVLMIndexSearchInfo* info = index->CreateSearchInfo();
      TVLMPageItemID id{};
      const int64_t before = pages.Takes;
      ASSERT_TRUE(index->FindRecord(0, true, forward, condition.get(), nullptr, nullptr, id, info));
      const int64_t takes = pages.Takes - before;
      // The last item of the path is the leaf. It is copied before the search info is freed.
      const TVLMKeyPathItem at = static_cast<TVLMBTreeSearchInfo*>(info)->Position.Items[depth - 1];
      index->FreeSearchInfo(info);
      EXPECT_EQ(id.PageNo, r.Slot);
      // Keys at either edge of a leaf may need further pages, so only their record is checked, not
      // their number of takes.
      if (at.EntryNo == 0 || at.EntryNo == at.EntryCount - 1) continue;
      ++inside;
      EXPECT_EQ(takes, depth) << r.Id << (forward ? " forward" : " backward");
    }
  }
  // The 300 rows searched both ways give 600 searches; enough of them must reach the count of
  // takes for the test to mean anything.
  EXPECT_GT(inside, 100);
}

// A range handed over a leaf at a time holds the records of the model in
// index order: ranges over many leaves of wide keys, starting and ending
// inside a leaf, over equal keys, empty ones, and again after deletes have
// thinned and merged the leaves.
TEST_F(RecordIndexModel, RangesVisitedLeafByLeafHoldTheModelsRecordsInOrder) {
  InsertRows(400);
  // These build key rows with only the column that the index in question uses.
  auto s = [](int32_t N) { return Row{0, std::nullopt, WideText(N), 0}; };
  auto k = [](int32_t N) { return Row{0, N, "", 0}; };
  struct Case {
    const char* what;
    const char* index;
    TVLMSearchCondition start;
    Row startKey;
    TVLMSearchCondition end;  // scNone: none
    Row endKey;
    // Marks the ranges wide enough that the records must arrive in more than three portions.
    bool manyLeaves;
  };
  // The single key is the text of id 7, which is 433. Id 7 also survives the deletes, since 7 is
  // not a multiple of 3, so the case finds a record in both rounds.
  const Case cases[] = {
      {"S >= 101 to <= 899: many leaves, both ends inside one", "BY_S", scGreaterEqual, s(101), scLowerEqual, s(899), true},
      {"S > 0 to the end", "BY_S", scGreater, s(0), scNone, {}, true},
      {"S < 500 from the start", "BY_S", scLower, s(500), scNone, {}, true},
      {"S = one key", "BY_S", scEqual, s((7 * 7919) % 1000), scNone, {}, false},
      {"S >= 1000: nothing", "BY_S", scGreaterEqual, s(1000), scNone, {}, false},
      {"S >= 600 to <= 400: crossed", "BY_S", scGreaterEqual, s(600), scLowerEqual, s(400), false},
      {"K = 3: equal keys", "BY_K", scEqual, k(3), scNone, {}, false},
      {"K >= 2 to <= 4", "BY_K", scGreaterEqual, k(2), scLowerEqual, k(4), false},
      {"K = 42: nothing", "BY_K", scEqual, k(42), scNone, {}, false},
  };
  // Applies one condition in the terms of the case's index: numbers with NULL lowest for K, plain
  // text comparison for S. A key row for K must have its K set.
  auto meets = [](const Row& R, const Case& C, TVLMSearchCondition Kind, const Row& Key) {
    if (std::string(C.index) == "BY_K") return Meets(R, Kind, *Key.K);
    return Holds(Kind, R.S.compare(Key.S));
  };
  for (const char* when : {"as inserted", "after deletes"}) {
    // Removes 134 of the 400 rows for good, so this round has to come last.
    if (std::string(when) == "after deletes") DeleteEvery(3);
    for (const Case& c : cases) {
      const bool byK = std::string(c.index) == "BY_K";
      std::vector<Row> sorted = rows;
      std::sort(sorted.begin(), sorted.end(), byK ? quvtest::ByK : quvtest::ByS);
      std::vector<int32_t> want;
      for (const Row& r : sorted)
        if (meets(r, c, c.start, c.startKey) && (c.end == scNone || meets(r, c, c.end, c.endKey)))
          want.push_back(r.Slot);
      // Without an end condition the start key merely fills the buffer; the null pointer passed to
      // the visit is what counts.
      KeyCondition start(t, c.start, c.startKey), end(t, c.end, c.end == scNone ? c.startKey : c.endKey);
      std::vector<int32_t> got;
      int32_t runs = 0;
      // The records come as arrays of addresses, one call per portion. A portion is never empty,
      // and joining the portions in the order of the calls must give the exact index order.
      t.Index(c.index)->VisitRange(0, *start.get(), c.end == scNone ? nullptr : end.get(), nullptr,
                                   [&](const TVLMPageItemID* Ids, size_t Count) {
                                     EXPECT_GT(Count, 0u) << c.what;
                                     ++runs;
                                     for (size_t i = 0; i < Count; ++i) got.push_back(int32_t{Ids[i].PageNo});
                                   });
      EXPECT_EQ(got, want) << c.what << ", " << when;
      if (c.manyLeaves) {
        EXPECT_GT(runs, 3) << c.what << ", " << when;
      }
    }
  }
}

// The scan starts without a restart, from a record given by its buffer and address. With 60 rows,
// the first record in order has NULL and lies before the range, so all 23 records follow. The one
// at position 30 is the first with key 3, so the 14 records at positions 31 to 44 follow.
TEST_F(RecordIndexModel, ScanGoesOnFromTheCursorsRecord) {
  InsertRows(60);
  std::vector<Row> sorted = rows;
  std::sort(sorted.begin(), sorted.end(), quvtest::ByK);
  TVLMIndex* index = t.Index("BY_K");
  KeyCondition start(t, scGreaterEqual, Row{0, 2, "", 0}), end(t, scLowerEqual, Row{0, 4, "", 0});
  std::vector<int32_t> inRange;
  for (const Row& r : sorted)
    if (r.K && *r.K >= 2 && *r.K <= 4) inRange.push_back(r.Slot);
  // From a record inside the range: the records after it; from a record
  // before the range: the whole range.
  for (size_t from : {size_t{0}, sorted.size() / 2}) {
    const Row& current = sorted[from];
    std::vector<int32_t> want;
    for (size_t i = from + 1; i < sorted.size(); ++i)
      if (sorted[i].K && *sorted[i].K >= 2 && *sorted[i].K <= 4) want.push_back(sorted[i].Slot);
    if (!current.K || *current.K < 2) want = inRange;
    std::vector<uint8_t> buffer = t.Buffer(current);
    TVLMPageItemID id{current.Slot, 0};
    TVLMIndexSearchInfo* info = index->CreateSearchInfo();
    std::vector<int32_t> got;
    while (index->FindRecord(0, false, true, start.get(), end.get(), buffer.data(), id, info)) got.push_back(id.PageNo);
    // A search that has returned records cannot start again.
    if (!got.empty()) {
      // Once a search info has returned records it is bound to its scan; starting over takes a new
      // one.
      EXPECT_EQ(CodeOf([&] { index->FindRecord(0, true, true, start.get(), end.get(), buffer.data(), id, info); }), 20078);
    }
    index->FreeSearchInfo(info);
    EXPECT_EQ(got, want) << "from " << from;
  }
}

TEST_F(RecordIndexModel, ApproximateRangeCountsStayNearTheTruth) {
  InsertRows(400);
  std::vector<Row> sorted = rows;
  std::sort(sorted.begin(), sorted.end(), quvtest::ByS);
  TVLMIndex* index = t.Index("BY_S");
  ASSERT_EQ(TreeDepth(t.Table, index, 0), 3);
  const auto total = static_cast<int64_t>(sorted.size());
  // A fixed seed, so a failure comes back with the same ranges.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    int32_t a = static_cast<int32_t>(random() % 1000), b = static_cast<int32_t>(random() % 1000);
    // Keeps the lower number in the lower bound, so that no range is crossed.
    if (a > b) std::swap(a, b);
    KeyCondition low(t, scGreaterEqual, Row{0, 0, WideText(a), 0}), high(t, scLowerEqual, Row{0, 0, WideText(b), 0});
    int64_t truth = 0;
    for (const Row& r : sorted) truth += r.S >= WideText(a) && r.S <= WideText(b);
    // Either order of the two conditions gives the same estimate.
    const int64_t estimate = index->GetApproxRangeRecordCount(0, total, high.get(), low.get());
    EXPECT_EQ(index->GetApproxRangeRecordCount(0, total, low.get(), high.get()), estimate);
    EXPECT_GE(estimate, 0);
    EXPECT_LE(estimate, total);
    if (truth == 0) continue;
    // The estimate may be off by a fifth of the table and two more: 82 for 400 records. Ranges
    // without any record are checked only against 0 and the total.
    EXPECT_LE(std::abs(estimate - truth), total / 5 + 2) << a << ".." << b << " truth " << truth;
  }
  // A bound no entry meets: 0.
  KeyCondition nothing(t, scGreaterEqual, Row{0, 0, WideText(5000), 0});
  EXPECT_EQ(index->GetApproxRangeRecordCount(0, total, nothing.get(), nullptr), 0);
  EXPECT_EQ(index->CompareConditions(nothing.get(), nullptr), -1);
}

// The new index is filled from the 120 records left, while BY_K grew and shrank one record at a
// time. Comparing with the model as well catches a mistake that both ways would share.
TEST_F(RecordIndexModel, BuildingFromTheTableGivesTheEntriesOfSingleInserts) {
  InsertRows(150);
  DeleteEvery(5);
  TVLMIndexDef def;
  MemIndexTable::Describe(IndexSpec{"LATE_K", {"K"}}, def);
  t.Table->AddIndex(def, &t.Cursor);
  TVLMIndex* late = t.Index("LATE_K");
  EXPECT_EQ(t.Walk(late, true), t.Walk(t.Index("BY_K"), true));
  EXPECT_EQ(t.Walk(late, true), quvtest::SlotsInOrder(rows, quvtest::ByK));
}

// Indexes built over records stored in random key order: a descending one
// over repeated keys and NULLs, and one over texts alike in their first 8
// characters, which only the full values order.
TEST(RecordIndex, BuildingDescendingIndexesOverShuffledRecordsFollowsTheModel) {
  // Starts without indexes, so that the records are all there when the indexes are added.
  MemIndexTable t{std::vector<IndexSpec>{}};
  std::vector<Row> rows;
  std::mt19937 random(7);
  std::vector<int32_t> numbers(400);
  for (int32_t i = 0; i < 400; ++i) numbers[static_cast<size_t>(i)] = i;
  std::shuffle(numbers.begin(), numbers.end(), random);
  for (int32_t n : numbers) {
    Row r;
    r.Id = static_cast<int32_t>(rows.size());
    // Numbers 0, 13, 26 and so on give 31 NULLs; the others share the values 0 to 36, so most keys
    // occur several times.
    if (n % 13 != 0) r.K = n % 37;
    char tail[16];
    // Numbers 10 and 11, for example, both give 0005, which makes the slot decide between them.
    std::snprintf(tail, sizeof tail, "%04d", n / 2);  // pairs of equal texts
    r.S = std::string(150, 'q') + tail;
    t.Insert(r);
    rows.push_back(r);
  }
  for (IndexSpec spec : {IndexSpec{"LATE_K", {"K"}}, IndexSpec{"LATE_S", {"S"}}}) {
    // Far shorter than the 150 leading characters that the texts have in common, so the first 8
    // characters never tell two records apart.
    spec.MaxIndexedSize = 8;
    spec.Descending = true;
    TVLMIndexDef def;
    MemIndexTable::Describe(spec, def);
    t.Table->AddIndex(def, &t.Cursor);
  }
  // Descending by value, NULLs last; equal values by record, as the tree
  // orders them.
  const auto byKDown = [](const Row& A, const Row& B) {
    // With different keys, A comes first if B is NULL or if A has the greater value: 36 before 5
    // before NULL.
    if (A.K != B.K) return !B.K || (A.K && *A.K > *B.K);
    return A.Slot < B.Slot;
  };
  const auto bySDown = [](const Row& A, const Row& B) { return A.S != B.S ? A.S > B.S : A.Slot < B.Slot; };
  for (const auto& [name, want] : {std::pair{"LATE_K", quvtest::SlotsInOrder(rows, byKDown)},
                                   std::pair{"LATE_S", quvtest::SlotsInOrder(rows, bySDown)}}) {
    TVLMIndex* late = t.Index(name);
    EXPECT_EQ(t.Walk(late, true), want) << name;
    // The backward walk must be the exact mirror, so records with equal keys come by falling slot.
    EXPECT_EQ(t.Walk(late, false), std::vector<int32_t>(want.rbegin(), want.rend())) << name;
  }
}

// Two-column indexes built over records in random order, uncut texts: each
// walk follows the key's own order (NULL numbers, extreme values,
// descending parts, the locale's order of texts with accents, case and
// expansions, with and without case), equal keys by record, and the tree
// passes its integrity walk.
TEST(RecordIndex, BuildingTwoColumnIndexesFollowsTheKeysOrder) {
  MemIndexTable t{std::vector<IndexSpec>{}};
  std::vector<Row> rows;
  std::mt19937 random(11);
  // The smallest and largest 32-bit values stand next to -1, 0 and 1-byte and larger numbers,
  // where a key form that mishandles the sign or the byte order would sort wrongly.
  const int32_t numbers[] = {INT32_MIN, -1, 0, 7, 256, INT32_MAX};
  const char* texts[] = {"", "a", "A", "\xE4", "\xC4", "ab", "Ab", "ss", "\xDF", "SS",
                         "H0001", "h0001", "H001", "co-op", "coop", "Zz", "\xE6", "ae"};
  for (int32_t i = 0; i < 400; ++i) {
    Row r;
    r.Id = i;
    // Six numbers or NULL with 18 texts make at most 126 pairs, so 400 rows are sure to repeat
    // some and the slot has to order them.
    if (random() % 9 != 0) r.K = numbers[random() % std::size(numbers)];
    r.S = texts[random() % std::size(texts)];
    t.Insert(r);
    rows.push_back(r);
  }
  struct TCase {
    const char* Name;
    std::vector<std::string> Columns;
    bool Descending, CaseInsensitive;
  };
  const TCase cases[] = {{"S_K", {"S", "K"}, false, false},
                         {"K_S_DOWN", {"K", "S"}, true, false},
                         {"S_K_NOCASE", {"S", "K"}, false, true},
                         {"S_K_NOCASE_DOWN", {"S", "K"}, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IndexSpec spec{c.Name, c.Columns};
    spec.MaxIndexedSize = 241;  // the whole value of S
    spec.Descending = c.Descending;
    TVLMIndexDef def;
    MemIndexTable::Describe(spec, def);
    // Set on the definition before the index is added, so that the build already compares this
    // way.
    for (int32_t i = 0; i < def.ColumnCount(); ++i) def.GetIndexColumn(i)->CaseInsensitive = c.CaseInsensitive;
    t.Table->AddIndex(def, &t.Cursor);
    auto* index = t.Index(c.Name);
    ASSERT_GT(RecordSortKeySize(*index->KeyRef()), 0);

    const uint32_t flags = plat::os::SORT_STRINGSORT | (c.CaseInsensitive ? plat::os::NORM_IGNORECASE : 0);
    // Three-way comparison of one column, in ascending order: texts by the locale with the flags
    // above, numbers with NULL lowest and two NULLs equal.
    const auto byValue = [&](const Row& A, const Row& B, const std::string& Column) {
      if (Column == "S") return plat::os::CompareAnsiText(A.S, B.S, flags);
      if (A.K == B.K) return 0;
      return !A.K || (B.K && *A.K < *B.K) ? -1 : 1;
    };
    // The first column that differs decides. Descending turns the column comparison round but not
    // the tie: records with equal keys still come by rising slot.
    const auto before = [&](const Row& A, const Row& B) {
      for (const std::string& column : c.Columns)
        if (const int v = byValue(A, B, column)) return c.Descending ? v > 0 : v < 0;
      return A.Slot < B.Slot;
    };
    EXPECT_EQ(t.Walk(index, true), quvtest::SlotsInOrder(rows, before));
    TVLMBTreePage proto(t.Table->IndexManager->GetPageManager(*index), index->KeyRef());
    auto root = proto.GetIndexPage(t.Session.SessionID, index->IndexDef->RootPageNo);
    // The walk checks the leaf order; the integrity check goes down from the root and also covers
    // the inner pages, which a walk along the leaves could miss.
    TVLMKeyPath path;
    EXPECT_NO_THROW(root->CheckIntegrity(t.Session.SessionID, path));
  }
}

// ------------------------------------------------------------ upkeep

TEST(RecordIndex, UpdateMovesTheEntryOnlyWhenTheKeyChanges) {
  MemIndexTable t{{{"BY_K", {"K"}}}};
  std::vector<Row> rows;
  for (int32_t i = 0; i < 5; ++i) {
    Row r{i, i * 10, "s", -1};
    t.Insert(r);
    rows.push_back(r);
  }
  TVLMIndex* index = t.Index("BY_K");
  Row same = rows[1];
  // Changes a column outside the key, so the order must stay as it was.
  same.S = "changed";
  t.Update(rows[1], same);
  EXPECT_EQ(t.Walk(index, true), quvtest::SlotsInOrder(rows, quvtest::ByK));
  Row moved = rows[1];
  // The record with key 10 goes between 30 and 40, so the ids now come as 0, 2, 3, 1, 4.
  moved.K = 35;
  t.Update(rows[1], moved);
  rows[1] = moved;
  EXPECT_EQ(t.Walk(index, true), quvtest::SlotsInOrder(rows, quvtest::ByK));

  // The index keeps no entry for a record it is told to drop but never held.
  t.Fill(t.Cursor.CurrentRecordBuffer, Row{7, 77, "", 0});
  // The address belongs to a stored record but key 77 does not, so the address alone must not be
  // enough to find an entry.
  t.Cursor.CurrentRecordID = {rows[0].Slot, 0};
  EXPECT_EQ(CodeOf([&] { index->DeleteRecord(&t.Cursor); }), 20027);
  t.Fill(t.Cursor.EditRecordBuffer, Row{7, 77, "", 0});
  // The two buffers hold different keys, so the update has to move an entry, and the index has
  // none for either key.
  t.Fill(t.Cursor.CurrentRecordBuffer, Row{7, 78, "", 0});
  EXPECT_EQ(CodeOf([&] { index->UpdateRecord(&t.Cursor, true); }), 20250);
}

TEST(RecordIndex, UniqueAndPrimaryChecks) {
  MemIndexTable t{{{"U_K", {"K"}, true}, {"P_ID", {"ID"}, false, true}, {"PLAIN", {"K"}}}};
  // One row has a value and the other NULL, so both kinds of taken key can be tried against the
  // unique index.
  Row a{1, 10, "", -1}, nullK{2, std::nullopt, "", -1};
  t.Insert(a);
  t.Insert(nullK);
  TVLMIndex* unique = t.Index("U_K");
  TVLMIndex* primary = t.Index("P_ID");
  TVLMIndex* plain = t.Index("PLAIN");
  struct Case {
    const char* what;
    TVLMIndex* index;
    Row row;
    // NULL counts as a key like any other: with one stored, a second is refused. Each index looks
    // only at its own column, so the K of 99 plays no part in the primary cases.
    bool canInsert;
  } cases[] = {
      {"unique, taken key", unique, {5, 10, "", 0}, false},
      {"unique, free key", unique, {5, 11, "", 0}, true},
      {"unique, second NULL", unique, {5, std::nullopt, "", 0}, false},
      {"primary, taken id", primary, {1, 99, "", 0}, false},
      {"primary, free id", primary, {3, 99, "", 0}, true},
      {"plain index, taken key", plain, {5, 10, "", 0}, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> buffer = t.Buffer(c.row);
    EXPECT_EQ(c.index->CanInsertRecord(0, buffer.data()), c.canInsert) << c.what;
  }
  // The record as it was before the update. Its own entry must not count as a conflict, which is
  // why key 10 may stay, while NULL belongs to the other row and is refused.
  const std::vector<uint8_t> old = t.Buffer(a);
  struct Update {
    const char* what;
    Row row;
    bool canUpdate;
  } updates[] = {
      {"key unchanged", {1, 10, "other", 0}, true},
      {"to a taken key", {1, std::nullopt, "", 0}, false},
      {"to a free key", {1, 12, "", 0}, true},
  };
  for (const Update& u : updates) {
    const std::vector<uint8_t> buffer = t.Buffer(u.row);
    EXPECT_EQ(unique->CanUpdateRecord(0, old.data(), buffer.data()), u.canUpdate) << u.what;
  }
}

TEST(RecordIndex, DistinctOverRepeatedKeysKeepsTheFirstOfEach) {
  MemIndexTable t{{{"BY_K", {"K"}}}};
  for (int32_t k : {2, 1, 3, 2, 1, 2}) {
    Row r{k * 100, k, "", -1};
    t.Insert(r);
  }
  auto* index = t.Index("BY_K");
  // Turns a path into a single bitmap number and back. Both directions must use the same value, or
  // the number would name another entry.
  const int32_t radix = index->GetMaxEntriesPerPage();
  std::set<int64_t> visible;
  TVLMKeyPath path;
  // Every entry visible, by its bitmap number.
  for (int64_t recNo = 1; recNo <= 6; ++recNo) {
    const TVLMPageItemID id = index->GetRecordIDByRecNo(0, recNo);
    std::vector<uint8_t> buffer(static_cast<size_t>(t.RecordSize()));
    TVLMNavigationInfo nav;
    nav.RecordBuffer = buffer.data();
    nav.RecordID = id;
    // Loads the stored record, since finding its place in the index needs the key as well as the
    // address.
    t.Table->GetStoredRecordBuffer(0, nav);
    ASSERT_TRUE(index->GetIndexPosition(0, id, buffer.data(), &path));
    visible.insert(path.GetBitmapRecNoByIndexPosition(radix));
  }
  ASSERT_EQ(visible.size(), 6u);
  // Bitmap numbers rise with index order. The order is 1, 1, 2, 2, 2, 3, so the third smallest
  // number is the first of the twos.
  const int64_t firstOfTwos = *std::next(visible.begin(), 2);
  // The first callback says whether an entry is visible and the second hides it, so the same pass
  // works on a plain set here and on a record bitmap below.
  index->HideRepeatedKeys(
      0, 1, [&](TVLMKeyPath& P) { return visible.count(P.GetBitmapRecNoByIndexPosition(radix)) != 0; },
      [&](TVLMKeyPath& P) { visible.erase(P.GetBitmapRecNoByIndexPosition(radix)); });
  EXPECT_EQ(visible.size(), 3u);
  EXPECT_TRUE(visible.count(firstOfTwos));
  // Each kept entry resolves back to a record of its own value.
  std::set<int32_t> ids;
  for (int64_t bit : visible) {
    path.FillItemsByBitmapRecNo(bit, radix);
    TVLMPageItemID id{};
    index->GetRecordIDByIndexPosition(0, &path, id);
    ids.insert(t.IdAt(id.PageNo));
  }
  EXPECT_EQ(ids, (std::set<int32_t>{100, 200, 300}));

  // The same through a bitmap of index positions: 1,1,2,2,2,3 keeps 3 bits.
  TVLMRecordBitmap bitmap(t.Table);
  // The bits stand for places in the index and not for records, so each record needs its path
  // before it can be shown or looked up.
  bitmap.IndexBased = true;
  const int32_t indexID = t.IndexID("BY_K");
  std::vector<uint8_t> buffer(static_cast<size_t>(t.RecordSize()));
  for (int64_t recNo = 1; recNo <= 6; ++recNo) {
    TVLMNavigationInfo nav;
    nav.RecordBuffer = buffer.data();
    nav.RecordID = index->GetRecordIDByRecNo(0, recNo);
    t.Table->GetStoredRecordBuffer(0, nav);
    ASSERT_TRUE(index->GetIndexPosition(0, nav.RecordID, buffer.data(), &path));
    bitmap.ShowRecord(indexID, &path);
  }
  ASSERT_EQ(bitmap.GetRecordCount(), 6);
  index->ApplyDistinctToRecordBitmap(0, &bitmap, 1);
  EXPECT_EQ(bitmap.GetRecordCount(), 3);
  // The first entry of each key in the order 1, 1, 2, 2, 2, 3.
  for (int64_t recNo : {1, 3, 6}) {
    TVLMNavigationInfo nav;
    nav.RecordBuffer = buffer.data();
    nav.RecordID = index->GetRecordIDByRecNo(0, recNo);
    t.Table->GetStoredRecordBuffer(0, nav);
    ASSERT_TRUE(index->GetIndexPosition(0, nav.RecordID, buffer.data(), &path));
    EXPECT_TRUE(bitmap.IsRecordVisible(indexID, &path)) << recNo;
  }
}

TEST(RecordIndex, RenamingAndEmptyingKeepTheIndexUsable) {
  MemIndexTable t{{{"BY_K", {"K"}}}};
  std::vector<Row> rows;
  for (int32_t i = 0; i < 30; ++i) {
    // Keys fall from 30 to 1 as slots rise, so index order is the reverse of insertion order and
    // cannot be right by chance.
    Row r{i, 30 - i, "", -1};
    t.Insert(r);
    rows.push_back(r);
  }
  t.Table->RenameTable("T2", nullptr);
  t.Table->RenameField("K", "K2");
  EXPECT_EQ(t.Walk(t.Index("BY_K"), true), quvtest::SlotsInOrder(rows, quvtest::ByK));
  // A fresh index object (as after a restart) reads the renamed column.
  t.Table->IndexManager->CloseIndex(t.IndexID("BY_K"));
  // A key below all others, which must become the first entry through the reopened index.
  Row more{99, 0, "", -1};
  t.Insert(more);
  rows.push_back(more);
  EXPECT_EQ(t.Walk(t.Index("BY_K"), true), quvtest::SlotsInOrder(rows, quvtest::ByK));

  // The root keeps its page number when the table is emptied, so the number in the index
  // definition stays valid.
  const int32_t root = t.Index("BY_K")->IndexDef->RootPageNo;
  t.Table->EmptyTable(&t.Cursor);
  EXPECT_TRUE(t.Walk(t.Index("BY_K"), true).empty());
  EXPECT_EQ(t.Index("BY_K")->IndexDef->RootPageNo, root);
  rows.clear();
  for (int32_t i = 0; i < 3; ++i) {
    Row r{i, 5 - i, "", -1};
    t.Insert(r);
    rows.push_back(r);
  }
  EXPECT_EQ(t.Walk(t.Index("BY_K"), true), quvtest::SlotsInOrder(rows, quvtest::ByK));
}

TEST(RecordIndex, RememberedPositionOfAnEmptiedTableIsNotTrusted) {
  MemIndexTable t{{{"BY_K", {"K"}}}};
  for (int32_t k : {30, 20, 10}) {
    Row r{k, k, "", -1};
    t.Insert(r);
  }
  TVLMIndexPositionCache cache;
  t.Walk(t.Index("BY_K"), true, &cache);  // remembers key 30 at slot 0
  // Read before emptying, to show below that the state number alone cannot reveal the change.
  const int32_t state = t.Table->GetRecordStoreTableState();
  t.Table->EmptyTable(&t.Cursor);
  for (int32_t k : {10, 20, 30}) {
    Row r{k, k, "", -1};
    t.Insert(r);
  }
  // The same state and the same address again, but another place.
  ASSERT_EQ(t.Table->GetRecordStoreTableState(), state);
  // Slot 0 held key 30, the last entry, and now holds key 10, the first. Using the remembered
  // place would find nothing after it; searching again finds 20.
  ASSERT_EQ(cache.RecordID.PageNo, 0);
  std::vector<uint8_t> buffer = t.Buffer(Row{10, 10, "", 0});
  TVLMNavigationInfo nav;
  nav.RecordBuffer = buffer.data();
  nav.RecordID = {0, 0};
  nav.GetRecordMode = grmNext;
  t.Index("BY_K")->GetRecordBuffer(0, nav, &cache, state);
  ASSERT_EQ(nav.GetRecordResult, grrOK);
  EXPECT_EQ(t.IdAt(nav.RecordID.PageNo), 20);
}

TEST(RecordIndex, TempTableIndexesAndTemporaryIndexRebuild) {
  quvtest::TempIndexTable t{{{"BY_K", {"K"}}}};
  std::vector<Row> rows;
  auto add = [&](int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
      // The keys repeat after 13 rows, so BY_K holds equal keys that the slot must order.
      Row r{static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows.size() * 37 % 13), "", -1};
      t.Insert(r);
      rows.push_back(r);
    }
  };
  add(40);
  EXPECT_EQ(t.Walk(t.Index("BY_K"), true), quvtest::SlotsInOrder(rows, quvtest::ByK));
  bool created = false;
  const std::string name = t.Table->FindOrCreateIndex(&t.Cursor, {"ID"}, {"DESC"}, {""}, created);
  // No index on ID: a temporary one, built from the records there are.
  ASSERT_TRUE(created);
  EXPECT_TRUE(t.Table->IndexManager->IndexDefs.GetIndexDef(t.Table->IndexManager->IndexDefs.GetDefNumberByName(name))
                  ->Temporary);
  // These come after the temporary index was made, and the walk below must hold all 50 records
  // before any rebuild is asked for.
  add(10);
  EXPECT_TRUE(t.Index(name)->IndexDef->Temporary);
  const std::vector<int32_t> byId = quvtest::SlotsInOrder(rows, [](const Row& A, const Row& B) { return A.Id < B.Id; });
  // The index is descending on ID, so walking it backward gives rising ids.
  EXPECT_EQ(t.Walk(t.Index(name), false), byId);
  // Rebuilding an index that is already complete must change neither its order nor the other
  // index.
  t.Index(name)->RebuildTemporaryIndex(&t.Cursor);
  EXPECT_EQ(t.Walk(t.Index(name), false), byId);
  EXPECT_EQ(t.Walk(t.Index("BY_K"), true), quvtest::SlotsInOrder(rows, quvtest::ByK));
}

}  // namespace
