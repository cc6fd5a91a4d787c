#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/tables/VLMTableScan.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/TableScanTestUtil.h"
#include "tests/engine/storage/tables/TableScanTestIndex.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::TableKind;

namespace {

// A table with indexes BY_X (X), BY_Y (Y), BY_XY (X, Y) and the unique
// U_Y (Y), on the sorted stand-in index.
class IndexedScan : public ::testing::TestWithParam<TableKind> {
protected:
  quvtest::ScopedSortedIndex factory;
  std::unique_ptr<quvtest::ScanTable> t;
  std::vector<uint8_t*> keys;

  void SetUp() override {
    TVLMIndexDefs defs;
    quvtest::AddIndexDef(defs, "BY_X", {"X"});
    quvtest::AddIndexDef(defs, "BY_Y", {"Y"});
    quvtest::AddIndexDef(defs, "BY_XY", {"X", "Y"});
    t = std::make_unique<quvtest::ScanTable>(GetParam(), &defs);
  }
  void TearDown() override {
    for (uint8_t*& k : keys) t->Cursor.FreeRecordBuffer(k);
    t.reset();
  }
  int32_t IndexID(const char* Name) { return t->Cursor.IndexDefs.GetIndexDefByName(Name)->ObjectID; }
  // A key buffer holding X (and Y when given).
  uint8_t* Key(int32_t X, std::optional<int32_t> Y = std::nullopt) {
    uint8_t* k = t->NewKey();
    SetRecordFieldData(0, t->Defs(), &X, k);
    if (Y) SetRecordFieldData(1, t->Defs(), &*Y, k);
    keys.push_back(k);
    return k;
  }
  std::vector<int32_t> WalkY(TVLMGetRecordMode Mode) {
    std::vector<int32_t> ys;
    t->Cursor.InternalFirst();
    if (Mode == grmPrior) t->Cursor.InternalLast();
    while (t->Table->GetRecordBuffer(&t->Cursor, Mode) == grrOK) ys.push_back(t->Column(1));
    return ys;
  }
};

TEST_P(IndexedScan, ContradictingRangeAndFilterReadNothing) {
  for (int32_t x = 0; x < 40; ++x) t->Insert(x);
  t->Cursor.SetIndexName("BY_X");
  t->Cursor.ApplyRange(Key(10), Key(20), 1, 1, false, false);
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 11);
  t->Cursor.FilterExpression = std::make_unique<quvtest::ColumnPredicate>(&t->Cursor.FieldDefs, 0, scEqual, 30);
  t->Cursor.DisableRecordBitmap();
  t->ResetReads();
  quvtest::SortedTestIndex::Candidates() = 0;
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 0);
  EXPECT_EQ(t->Walk(grmNext), std::vector<int32_t>{});
  EXPECT_EQ(t->Walk(grmPrior), std::vector<int32_t>{});
  EXPECT_EQ(t->Reads(), 0);
  EXPECT_EQ(quvtest::SortedTestIndex::Candidates(), 0);
  // Inside the range the filter's equality drives the index.
  t->Cursor.FilterExpression = std::make_unique<quvtest::ColumnPredicate>(&t->Cursor.FieldDefs, 0, scEqual, 15);
  t->Cursor.DisableRecordBitmap();
  EXPECT_EQ(t->Walk(grmNext), std::vector<int32_t>{15});
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 1);
}

// A filtered walk in the cursor's index order keeps its place between its
// steps: each step reads the records it passes and the one it lands on,
// never the cursor's own record again, and a change to the table makes the
// next step start afresh from the cursor's record. On a file, where the
// walk reads ahead, the record it lands on comes from its check, not from a
// second read.
TEST_P(IndexedScan, FilteredWalkKeepsItsPlaceUntilTheTableChanges) {
  for (int32_t x = 0; x < 200; ++x) t->Insert(x, x % 4);
  t->Cursor.SetIndexName("BY_X");
  t->Cursor.ApplyRange(Key(100), Key(140), 1, 1, false, true);  // 40 entries
  t->Cursor.FilterRecord = [this](const uint8_t* Buffer, void*) { return t->Column(1, Buffer) == 0; };
  t->Cursor.DisableRecordBitmap();
  std::vector<int32_t> want;
  for (int32_t x = 100; x < 140; x += 4) want.push_back(x);
  // The planner lets the range drive the walk, except on a TEMP table,
  // whose cost model takes the records in order from the start.
  const bool rangeDrives = GetParam() != TableKind::Temp;
  for (TVLMGetRecordMode mode : {grmNext, grmPrior}) {
    t->ResetReads();
    quvtest::SortedTestIndex::Candidates() = 0;
    EXPECT_EQ(t->Walk(mode), want);
    if (rangeDrives) {
      EXPECT_EQ(quvtest::SortedTestIndex::Candidates(), 40);
      const int64_t landed = GetParam() == TableKind::Disk ? 0 : static_cast<int64_t>(want.size());
      EXPECT_EQ(t->Reads(), 40 + landed);
    }
    std::reverse(want.begin(), want.end());
  }
  t->Cursor.InternalFirst();
  for (int32_t x : {100, 104}) {
    ASSERT_EQ(t->Table->GetRecordBuffer(&t->Cursor, grmNext), grrOK);
    EXPECT_EQ(t->X(), x);
  }
  t->InsertAsOtherSession(106, 0);
  for (int32_t x : {106, 108}) {
    ASSERT_EQ(t->Table->GetRecordBuffer(&t->Cursor, grmNext), grrOK);
    EXPECT_EQ(t->X(), x);
  }
}

// A filtered walk that starts afresh takes the plan of the cursor's last
// walk, with the key written anew from the filter as it now stands, and
// finds what a planned walk finds: several rows, none, one. A filter that
// cannot renew its key, or another filter, is planned anew.
TEST_P(IndexedScan, WalkStartingAfreshTakesTheLastPlanWithItsKeyRenewed) {
  for (int32_t i = 0; i < 60; ++i) t->Insert(i, i % 20);
  t->Cursor.SetIndexName("BY_Y");
  auto owned = std::make_unique<quvtest::ColumnPredicate>(&t->Cursor.FieldDefs, 1, scEqual, 3);
  quvtest::ColumnPredicate& p = *owned;
  p.Renewable = true;
  t->Cursor.FilterExpression = std::move(owned);
  t->Cursor.DisableRecordBitmap();
  auto xsOf = [](int32_t Y) {
    std::vector<int32_t> xs;
    for (int32_t x = Y; Y >= 0 && Y < 20 && x < 60; x += 20) xs.push_back(x);
    return xs;
  };
  int renewals = 0;
  for (const int32_t y : {3, 7, 25, 7, 19, 0}) {
    SCOPED_TRACE(y);
    p.SetValue(y);
    EXPECT_EQ(t->Walk(grmNext), xsOf(y));
    EXPECT_EQ(p.Listings, 1);
    EXPECT_EQ(p.Renewals, renewals);
    ++renewals;
  }
  p.Renewable = false;
  p.SetValue(5);
  EXPECT_EQ(t->Walk(grmNext), xsOf(5));
  EXPECT_EQ(t->Walk(grmNext), xsOf(5));
  EXPECT_EQ(p.Listings, 3);
  p.Renewable = true;
  auto other = std::make_unique<quvtest::ColumnPredicate>(&t->Cursor.FieldDefs, 1, scEqual, 9);
  quvtest::ColumnPredicate& q = *other;
  q.Renewable = true;
  t->Cursor.FilterExpression = std::move(other);
  t->Cursor.DisableRecordBitmap();
  EXPECT_EQ(t->Walk(grmNext), xsOf(9));
  EXPECT_EQ(q.Listings, 1);
  EXPECT_EQ(q.Renewals, 0);
  q.SetValue(11);
  EXPECT_EQ(t->Walk(grmNext), xsOf(11));
  EXPECT_EQ(q.Listings, 1);
  EXPECT_EQ(q.Renewals, 1);
}

// A long filtered walk reads its records ahead in batches, in address
// order: here the opposite of index order, over several batches. It answers
// what a walk one entry at a time answers, in the same order, and an error of
// the filter comes at the step that reaches its record, after every record
// before it.
TEST_P(IndexedScan, ReadingAheadKeepsTheAnswersTheirOrderAndTheStepOfAnError) {
  for (int32_t i = 0; i < 1000; ++i) t->Insert(999 - i, i % 7);
  t->Cursor.SetIndexName("BY_X");
  t->Cursor.ApplyRange(Key(10), Key(990), 1, 1, false, true);
  int32_t failAt = -1;
  t->Cursor.FilterRecord = [&](const uint8_t* Buffer, void*) {
    if (t->Column(0, Buffer) == failAt) throw std::runtime_error("filter failed");
    return t->Column(1, Buffer) == 0;
  };
  t->Cursor.DisableRecordBitmap();
  std::vector<int32_t> want;
  for (int32_t x = 10; x < 990; ++x)
    if ((999 - x) % 7 == 0) want.push_back(x);
  EXPECT_EQ(t->Walk(grmNext), want);
  EXPECT_EQ(t->Walk(grmPrior), std::vector<int32_t>(want.rbegin(), want.rend()));

  failAt = 500;
  std::vector<int32_t> seen;
  std::string error;
  t->Cursor.InternalFirst();
  try {
    while (t->Table->GetRecordBuffer(&t->Cursor, grmNext) == grrOK) seen.push_back(t->X());
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "filter failed");
  std::vector<int32_t> before;
  std::copy_if(want.begin(), want.end(), std::back_inserter(before), [](int32_t x) { return x < 500; });
  EXPECT_EQ(seen, before);
}

TEST_P(IndexedScan, EqualityOnTheFirstColumnAndATwoColumnRangeStayApart) {
  for (int32_t x = 0; x < 3; ++x)
    for (int32_t y = 9; y >= 0; --y) t->Insert(x, y);
  t->Cursor.SetIndexName("BY_XY");
  // (X, Y) > (1, 5), and X = 1 from the filter.
  t->Cursor.ApplyRange(Key(1, 5), nullptr, 2, 0, true, false);
  t->Cursor.FilterExpression = std::make_unique<quvtest::ColumnPredicate>(&t->Cursor.FieldDefs, 0, scEqual, 1);
  EXPECT_EQ(WalkY(grmNext), (std::vector<int32_t>{6, 7, 8, 9}));
  EXPECT_EQ(WalkY(grmPrior), (std::vector<int32_t>{9, 8, 7, 6}));
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 4);
  // Without the filter the range runs on into X = 2.
  t->Cursor.FilterExpression.reset();
  t->Cursor.DisableRecordBitmap();
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 14);
}

TEST_P(IndexedScan, DistinctNavigatesOneRecordPerValueBothWays) {
  for (int32_t x : {2, 1, 3, 2, 1, 2}) t->Insert(x, x * 10);
  t->Cursor.SetIndexName("BY_X");
  t->Cursor.DistinctFieldCount = 1;
  EXPECT_EQ(t->Walk(grmNext), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(t->Walk(grmPrior), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 3);
  EXPECT_TRUE(t->Cursor.RecordBitmap->IndexBased);
  // With the bitmap complete, navigation and numbers come from it.
  EXPECT_EQ(t->Walk(grmNext), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(t->Walk(grmPrior), (std::vector<int32_t>{3, 2, 1}));
  t->Cursor.InternalFirst();
  for (int64_t recNo = 1; recNo <= 3; ++recNo) {
    ASSERT_EQ(t->Table->GetRecordBuffer(&t->Cursor, grmNext), grrOK);
    EXPECT_EQ(t->Table->GetRecNo(&t->Cursor), recNo);
  }
  t->Table->SetRecNo(&t->Cursor, 2);
  ASSERT_EQ(t->Table->GetRecordBuffer(&t->Cursor, grmCurrent), grrOK);
  EXPECT_EQ(t->X(), 2);
}

// A lookup of one key finds its few records without a bitmap the size of
// the table; a count afterwards builds the complete one, and both follow a
// new record of the key.
TEST_P(IndexedScan, ExactKeyLookupNeedsNoTableSizedBitmap) {
  for (int32_t y = 0; y < 3000; ++y) t->Insert(y % 500, y);
  t->Cursor.FilterExpression = std::make_unique<quvtest::ColumnPredicate>(&t->Cursor.FieldDefs, 0, scEqual, 7);
  const std::vector<int32_t> found{7, 507, 1007, 1507, 2007, 2507};
  EXPECT_EQ(WalkY(grmNext), found);
  EXPECT_EQ(WalkY(grmPrior), std::vector<int32_t>(found.rbegin(), found.rend()));
  EXPECT_TRUE(!t->Cursor.RecordBitmap || t->Cursor.RecordBitmap->Size() == 0);
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 6);
  t->Insert(7, 3000);
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 7);
  EXPECT_EQ(WalkY(grmNext), (std::vector<int32_t>{7, 507, 1007, 1507, 2007, 2507, 3000}));
}

// A range the index proves, walked in the records' order, takes the
// range's records from the index a run at a time, never one search step
// per record, and finds what the range holds, both ways and counted: a
// range at either end of the index, a range of one record, an empty one.
TEST_P(IndexedScan, ARangeTheIndexProvesIsTakenARunAtATime) {
  for (int32_t i = 0; i < 600; ++i) t->Insert(i * 7 % 600, i);
  struct TCase {
    TVLMSearchCondition Op;
    int32_t Value;
  };
  for (const TCase& c : {TCase{scLower, 150}, TCase{scGreaterEqual, 450}, TCase{scGreater, 598}, TCase{scLower, 0}}) {
    SCOPED_TRACE(std::to_string(c.Op) + " " + std::to_string(c.Value));
    std::vector<int32_t> want;
    for (int32_t i = 0; i < 600; ++i) {
      const int32_t x = i * 7 % 600;
      if (c.Op == scLower ? x < c.Value : c.Op == scGreater ? x > c.Value : x >= c.Value) want.push_back(x);
    }
    t->Cursor.FilterExpression = std::make_unique<quvtest::ColumnPredicate>(&t->Cursor.FieldDefs, 0, c.Op, c.Value);
    t->Cursor.DisableRecordBitmap();
    quvtest::SortedTestIndex::Candidates() = 0;
    quvtest::SortedTestIndex::RangeRecords() = 0;
    EXPECT_EQ(t->Walk(grmNext), want);
    EXPECT_EQ(t->Walk(grmPrior), std::vector<int32_t>(want.rbegin(), want.rend()));
    EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), static_cast<int64_t>(want.size()));
    EXPECT_EQ(quvtest::SortedTestIndex::Candidates(), 0);
  }
}

TEST_P(IndexedScan, RangeOnTheCursorIndexCountsAndNumbersInIndexOrder) {
  for (int32_t x : {7, 3, 9, 1, 5, 8, 2, 6, 4}) t->Insert(x);
  t->Cursor.SetIndexName("BY_X");
  t->Cursor.ApplyRange(Key(3), Key(7), 1, 1, false, true);  // 3 <= X < 7
  EXPECT_EQ(t->Walk(grmNext), (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 4);
  EXPECT_EQ(t->Walk(grmNext), (std::vector<int32_t>{3, 4, 5, 6}));
  t->Cursor.InternalFirst();
  ASSERT_EQ(t->Table->GetRecordBuffer(&t->Cursor, grmNext), grrOK);
  EXPECT_EQ(t->Table->GetRecordBuffer(&t->Cursor, grmPrior), grrBOF);
  EXPECT_EQ(t->X(), 3);
  for (int64_t recNo : {1, 2, 3, 4}) {
    t->Table->SetRecNo(&t->Cursor, recNo);
    EXPECT_EQ(t->Table->GetRecNo(&t->Cursor), recNo);
  }
  // A record that leaves the range is not in the view.
  t->Insert(5);
  EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), 5);
}

TEST_P(IndexedScan, RangeCountFollowsAnotherSessionsInserts) {
  for (int32_t x = 0; x < 30; ++x) t->Insert(x);
  t->Cursor.SetIndexName("BY_X");
  t->Cursor.ApplyRange(Key(10), Key(20), 1, 1, false, false);
  ASSERT_EQ(t->Table->GetRecordCount(&t->Cursor), 11);
  struct Case {
    int32_t x;
    int64_t count;
  } cases[] = {{15, 12}, {25, 12}, {10, 13}, {20, 14}, {9, 14}, {21, 14}};
  for (const Case& c : cases) {
    t->InsertAsOtherSession(c.x);
    EXPECT_TRUE(t->Cursor.RecordBitmap->Outdated()) << c.x;
    EXPECT_EQ(t->Table->GetRecordCount(&t->Cursor), c.count) << c.x;
  }
  EXPECT_EQ(t->Walk(grmNext), (std::vector<int32_t>{10, 10, 11, 12, 13, 14, 15, 15, 16, 17, 18, 19, 20, 20}));
}

TEST_P(IndexedScan, FindKeyOnTheActiveIndex) {
  for (int32_t x : {4, 8, 15, 16, 23, 42}) t->Insert(x);
  t->Cursor.SetIndexName("BY_X");
  t->Cursor.KeyBuffer = t->NewKey();
  t->Cursor.KeyFieldCount = 1;
  struct Case {
    int32_t key;
    TVLMSearchCondition cond;
    bool found;
    int32_t x;
  } cases[] = {{16, scEqual, true, 16}, {17, scEqual, false, 0}, {17, scGreaterEqual, true, 23},
               {42, scGreater, false, 0}, {5, scLower, true, 4}};
  for (const Case& c : cases) {
    SetRecordFieldData(0, t->Defs(), &c.key, t->Cursor.KeyBuffer);
    t->Cursor.InternalFirst();
    ASSERT_EQ(t->Table->FindKey(&t->Cursor, c.cond), c.found) << c.key;
    if (!c.found) {
      EXPECT_TRUE(t->Cursor.FirstPosition);
      continue;
    }
    ASSERT_EQ(t->Table->GetRecordBuffer(&t->Cursor, grmCurrent), grrOK);
    EXPECT_EQ(t->X(), c.x) << c.key;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, IndexedScan, ::testing::Values(TableKind::Memory, TableKind::Temp, TableKind::Disk),
                         [](const auto& info) { return std::string(quvtest::KindName(info.param)); });

// Appends a copy of Condition on the first column of index IndexID with the
// key in Key, a key buffer of T's cursor.
void AddKeyCondition(TVLMScanSearchConditionArray& List, quvtest::ScanTable& T, uint8_t* Key, int32_t IndexID,
                     TVLMSearchCondition Condition) {
  TVLMScanSearchCondition cond(true);
  cond.KeyRecordBuffer = Key;
  cond.KeyRecordBufferSize = T.Cursor.KeyBufferSize;
  cond.KeyFieldCount = 1;
  cond.IndexID = IndexID;
  cond.Condition = Condition;
  List.AddCondition(cond);
}

// The choice of the driving condition.
TEST(ScanChoice, UniqueEqualityIsChosenWithoutCosting) {
  quvtest::ScopedSortedIndex factory;
  TVLMIndexDefs defs;
  quvtest::AddIndexDef(defs, "BY_X", {"X"});
  quvtest::AddIndexDef(defs, "U_Y", {"Y"}, true);
  quvtest::ScanTable t(TableKind::Memory, &defs);
  for (int32_t i = 0; i < 50; ++i) t.Insert(i % 5, i);
  const int32_t byX = t.Cursor.IndexDefs.GetIndexDefByName("BY_X")->ObjectID;
  const int32_t uniqueY = t.Cursor.IndexDefs.GetIndexDefByName("U_Y")->ObjectID;
  uint8_t* key = t.NewKey();
  const int32_t v = 3;
  SetRecordFieldData(0, t.Defs(), &v, key);
  SetRecordFieldData(1, t.Defs(), &v, key);
  auto add = [&](TVLMScanSearchConditionArray& list, int32_t index, TVLMSearchCondition c) {
    AddKeyCondition(list, t, key, index, c);
  };
  struct Case {
    std::vector<std::pair<bool, TVLMSearchCondition>> conditions;  // on U_Y?, condition
    int32_t order;
    int32_t chosen;
  } cases[] = {
      {{{false, scEqual}, {true, scEqual}}, -1, 1},  // the unique one, though listed second
      {{{false, scGreaterEqual}}, byX, 0},           // the only one, on the cursor's index
      {{{true, scGreaterEqual}}, -1, -1},            // Y >= 3 holds for most: a full scan is cheaper
  };
  for (const Case& c : cases) {
    TVLMScanSearchConditionArray list;
    for (const auto& [onY, cond] : c.conditions) add(list, onY ? uniqueY : byX, cond);
    int32_t start = -9, end = -9;
    t.Table->ChooseScanConditions(0, list, end, start, false, true, TVLMPageItemID{0, 0}, c.order);
    EXPECT_EQ(start, c.chosen);
    EXPECT_EQ(end, -1);
  }
  t.Cursor.FreeRecordBuffer(key);
}

// Merging puts the index conditions before the expressions. One index
// condition alone merges with nothing: it keeps its place in memory and its
// own key; two on one index still merge into one.
TEST(ScanMerge, OneIndexConditionComesFirstAsItIs) {
  quvtest::ScopedSortedIndex factory;
  TVLMIndexDefs defs;
  quvtest::AddIndexDef(defs, "BY_X", {"X"});
  quvtest::ScanTable t(TableKind::Memory, &defs);
  const int32_t byX = t.Cursor.IndexDefs.GetIndexDefByName("BY_X")->ObjectID;
  uint8_t* key = t.NewKey();
  const int32_t v = 3;
  SetRecordFieldData(0, t.Defs(), &v, key);
  quvtest::ColumnPredicate filter(&t.Defs(), 1, scGreater, 0);
  auto add = [&](TVLMScanSearchConditionArray& list, TVLMSearchCondition c) { AddKeyCondition(list, t, key, byX, c); };
  {
    TVLMScanSearchConditionArray list;
    list.AddExpression(&filter);
    add(list, scEqual);
    const TVLMScanSearchCondition* condition = list.Items[1].get();
    const uint8_t* own = condition->KeyRecordBuffer;
    bool impossible = true;
    t.Table->OptimizeScanConditions(list, impossible);
    EXPECT_FALSE(impossible);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items[0].get(), condition);
    EXPECT_EQ(list.Items[0]->KeyRecordBuffer, own);
    EXPECT_EQ(list.Items[0]->Condition, scEqual);
    EXPECT_EQ(list.Items[1]->Expression, &filter);
  }
  {
    TVLMScanSearchConditionArray list;
    add(list, scGreaterEqual);
    list.AddExpression(&filter);
    add(list, scLowerEqual);
    bool impossible = true;
    t.Table->OptimizeScanConditions(list, impossible);
    EXPECT_FALSE(impossible);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items[0]->Condition, scEqual);
    EXPECT_EQ(list.Items[1]->Expression, &filter);
  }
  t.Cursor.FreeRecordBuffer(key);
}

}  // namespace
