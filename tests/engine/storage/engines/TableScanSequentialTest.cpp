#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/storage/tables/VLMTableScan.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/TableScanTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::TableKind;

namespace {

// Tables without indexes: every restricted view is scanned record by
// record, and the bitmap numbers records by address.
class SequentialScan : public ::testing::TestWithParam<TableKind> {
protected:
  quvtest::ScanTable t{GetParam()};

  void InsertOneToTen() {
    for (int32_t x = 1; x <= 10; ++x) t.Insert(x);
  }
};

TEST_P(SequentialScan, FilteredCountWalkAndRecordNumbers) {
  InsertOneToTen();
  t.FilterX([](int32_t x) { return x % 2 == 0; });
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 5);
  ASSERT_NE(t.Cursor.RecordBitmap, nullptr);
  EXPECT_TRUE(t.Cursor.RecordBitmap->Active);
  EXPECT_EQ(t.Walk(grmNext), (std::vector<int32_t>{2, 4, 6, 8, 10}));
  EXPECT_EQ(t.Walk(grmPrior), (std::vector<int32_t>{10, 8, 6, 4, 2}));

  // Record numbers count the visible records in cursor order.
  t.Cursor.InternalFirst();
  EXPECT_EQ(t.Table->GetRecNo(&t.Cursor), -1);
  for (int64_t recNo = 1; recNo <= 5; ++recNo) {
    ASSERT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmNext), grrOK);
    EXPECT_EQ(t.Table->GetRecNo(&t.Cursor), recNo);
  }
  // And back: SetRecNo lands on the visible record of that number; past
  // the count on the last one.
  struct Case {
    int64_t recNo;
    int32_t x;
  } cases[] = {{1, 2}, {3, 6}, {5, 10}, {9, 10}};
  for (const Case& c : cases) {
    t.Table->SetRecNo(&t.Cursor, c.recNo);
    ASSERT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmCurrent), grrOK);
    EXPECT_EQ(t.X(), c.x) << c.recNo;
  }
}

TEST_P(SequentialScan, WalkWithoutBitmapFindsTheSameRecords) {
  InsertOneToTen();
  t.FilterX([](int32_t x) { return x > 3 && x < 7; });
  // No count was asked for: navigation scans record by record.
  EXPECT_EQ(t.Walk(grmNext), (std::vector<int32_t>{4, 5, 6}));
  EXPECT_EQ(t.Walk(grmPrior), (std::vector<int32_t>{6, 5, 4}));
  ASSERT_NE(t.Cursor.RecordBitmap, nullptr);
  EXPECT_FALSE(t.Cursor.RecordBitmap->Active);
}

TEST_P(SequentialScan, PriorFromTheFirstVisibleRecordLeavesTheCursor) {
  InsertOneToTen();
  t.FilterX([](int32_t x) { return x >= 5; });
  for (bool counted : {false, true}) {
    if (counted) {
      EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 6);
    }
    t.Cursor.InternalFirst();
    ASSERT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmNext), grrOK);
    ASSERT_EQ(t.X(), 5);
    const TVLMPageItemID at = t.Cursor.CurrentRecordID;
    EXPECT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmPrior), grrBOF);
    EXPECT_EQ(int32_t{t.Cursor.CurrentRecordID.PageNo}, int32_t{at.PageNo});
    EXPECT_EQ(uint16_t{t.Cursor.CurrentRecordID.PageItemNo}, uint16_t{at.PageItemNo});
    EXPECT_FALSE(t.Cursor.FirstPosition);
    EXPECT_EQ(t.X(), 5);
    // Next from the last visible record: EOF, and the cursor stays too.
    t.Cursor.InternalLast();
    ASSERT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmPrior), grrOK);
    ASSERT_EQ(t.X(), 10);
    EXPECT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmNext), grrEOF);
    EXPECT_EQ(t.X(), 10);
    EXPECT_FALSE(t.Cursor.LastPosition);
    // Past either end nothing comes back in that direction.
    t.Cursor.InternalLast();
    EXPECT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmNext), grrEOF);
    t.Cursor.InternalFirst();
    EXPECT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmPrior), grrBOF);
  }
}

TEST_P(SequentialScan, OutdatedBitmapIsRebuiltOnTheNextCount) {
  InsertOneToTen();
  t.FilterX([](int32_t x) { return x % 2 == 1; });
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 5);
  TVLMRecordBitmap* bitmap = t.Cursor.RecordBitmap.get();
  EXPECT_FALSE(bitmap->Outdated());
  // Another cursor of another session changes the table.
  quvtest::TTestCursor other;
  other.Session = &t.Session;
  other.FieldDefs.Assign(t.Defs());
  other.InitRecordLayout();
  other.CurrentRecordBuffer = other.AllocateRecordBuffer();
  other.InternalInitRecord(other.CurrentRecordBuffer, true);
  const int32_t x = 11;
  SetRecordFieldData(0, t.Defs(), &x, other.CurrentRecordBuffer);
  TVLMCursor* c = &other;
  ASSERT_TRUE(t.Table->InsertRecord(c));
  EXPECT_TRUE(bitmap->Outdated());
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 6);
  EXPECT_FALSE(bitmap->Outdated());
  EXPECT_EQ(t.Walk(grmNext), (std::vector<int32_t>{1, 3, 5, 7, 9, 11}));
}

// Changes made through the filtered cursor itself are shown or hidden in
// its bitmap, which stays current: the next count reads no record.
TEST_P(SequentialScan, ChangesThroughTheCursorKeepItsBitmapCurrent) {
  InsertOneToTen();
  t.FilterX([](int32_t x) { return x % 2 == 0; });
  ASSERT_EQ(t.Table->GetRecordCount(&t.Cursor), 5);
  TVLMRecordBitmap* bitmap = t.Cursor.RecordBitmap.get();
  auto countWithoutReads = [&] {
    t.ResetReads();
    const int64_t n = t.Table->GetRecordCount(&t.Cursor);
    EXPECT_EQ(t.Reads(), 0);
    return n;
  };
  const TVLMPageItemID twelve = t.Insert(12);
  const TVLMPageItemID thirteen = t.Insert(13);
  EXPECT_FALSE(bitmap->Outdated());
  EXPECT_TRUE(bitmap->IsRecordVisible(twelve));
  EXPECT_FALSE(bitmap->IsRecordVisible(thirteen));
  EXPECT_EQ(countWithoutReads(), 6);
  std::vector<int32_t> want{2, 4, 6, 8, 10, 12};

  if (GetParam() != TableKind::Temp) {  // TEMP tables are append-only
    auto update = [&](const TVLMPageItemID& id, int32_t x) {
      t.Cursor.CurrentRecordID = id;
      t.Cursor.FirstPosition = t.Cursor.LastPosition = false;
      t.Cursor.InternalInitRecord(t.Cursor.CurrentRecordBuffer, true);
      SetRecordFieldData(0, t.Defs(), &x, t.Cursor.CurrentRecordBuffer);
      const int32_t y = 0;
      SetRecordFieldData(1, t.Defs(), &y, t.Cursor.CurrentRecordBuffer);
      ASSERT_TRUE(t.Table->UpdateRecord(&t.Cursor));
    };
    update(twelve, 15);
    EXPECT_FALSE(bitmap->IsRecordVisible(twelve));
    EXPECT_EQ(countWithoutReads(), 5);
    update(thirteen, 14);
    EXPECT_TRUE(bitmap->IsRecordVisible(thirteen));
    EXPECT_EQ(countWithoutReads(), 6);
    // Delete the record holding 2.
    t.Cursor.InternalFirst();
    ASSERT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmNext), grrOK);
    ASSERT_EQ(t.X(), 2);
    const TVLMPageItemID two = t.Cursor.CurrentRecordID;
    ASSERT_TRUE(t.Table->DeleteRecord(&t.Cursor));
    EXPECT_FALSE(bitmap->IsRecordVisible(two));
    EXPECT_EQ(countWithoutReads(), 5);
    want = {4, 6, 8, 10, 14};
  }
  EXPECT_FALSE(bitmap->Outdated());
  EXPECT_EQ(t.Walk(grmNext), want);
  // A bitmap built afresh agrees.
  t.Cursor.DisableRecordBitmap();
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), static_cast<int64_t>(want.size()));
  EXPECT_EQ(t.Walk(grmNext), want);
}

// A filter that fails on a newly stored record does not undo the insert:
// the bitmap is dropped and rebuilt on the next count.
TEST_P(SequentialScan, FilterFailingOnAStoredRecordDropsTheBitmap) {
  InsertOneToTen();
  bool fail = false;
  t.Cursor.FilterRecord = [&](const uint8_t* Buffer, void*) {
    if (fail) {
      fail = false;
      throw std::runtime_error("filter failed");
    }
    return t.Column(0, Buffer) > 5;
  };
  t.Cursor.DisableRecordBitmap();
  ASSERT_EQ(t.Table->GetRecordCount(&t.Cursor), 5);
  fail = true;
  EXPECT_NO_THROW(t.Insert(42));
  EXPECT_FALSE(t.Cursor.RecordBitmap->Active);
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 6);
  EXPECT_EQ(t.Walk(grmNext), (std::vector<int32_t>{6, 7, 8, 9, 10, 42}));
}

TEST_P(SequentialScan, ExpressionFiltersAndLocate) {
  InsertOneToTen();
  auto filter = std::make_unique<quvtest::ColumnPredicate>(&t.Cursor.FieldDefs, 0, scGreater, 6);
  quvtest::ColumnPredicate* predicate = filter.get();
  t.Cursor.FilterExpression = std::move(filter);
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 4);
  EXPECT_EQ(t.Walk(grmNext), (std::vector<int32_t>{7, 8, 9, 10}));
  // The scan bound the filter to its own buffer; afterwards it is bound to
  // the cursor's record again.
  EXPECT_TRUE(t.Table->RecordMatchesView(&t.Cursor));

  // A SQL filter narrows further; both must hold.
  quvtest::ColumnPredicate sqlFilter(&t.Cursor.FieldDefs, 0, scLowerEqual, 8);
  t.Cursor.SQLFilterExpression = &sqlFilter;
  t.Cursor.DisableRecordBitmap();
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 2);
  t.Cursor.SQLFilterExpression = nullptr;
  t.Cursor.FilterExpression.reset();
  (void)predicate;

  // Locate: the first match from the start; nothing found leaves the
  // cursor where it was.
  t.Cursor.DisableRecordBitmap();
  quvtest::ColumnPredicate seven(&t.Cursor.FieldDefs, 0, scEqual, 7);
  ASSERT_TRUE(t.Table->Locate(&t.Cursor, &seven));
  EXPECT_EQ(t.X(), 7);
  const TVLMPageItemID at = t.Cursor.CurrentRecordID;
  quvtest::ColumnPredicate none(&t.Cursor.FieldDefs, 0, scGreater, 99);
  EXPECT_FALSE(t.Table->Locate(&t.Cursor, &none));
  EXPECT_EQ(int32_t{t.Cursor.CurrentRecordID.PageNo}, int32_t{at.PageNo});
  EXPECT_EQ(CodeOf([&] { t.Table->Locate(&t.Cursor, nullptr); }), 10272);
}

// A count over a condition that names the one column it reads may fill in
// only that column of each record; a filter callback reads the whole
// record, so then every column is filled in.
TEST_P(SequentialScan, ACountFillsInWhatItsChecksRead) {
  struct TReaderScope {
    TReaderScope() {
      SetColumnsReader([](IVLMValueExpression& Expression, const TVLMCursor&, std::vector<int32_t>& FieldNos) {
        auto* predicate = dynamic_cast<quvtest::ColumnPredicate*>(&Expression);
        if (!predicate || !predicate->NamesItsColumn) return false;
        FieldNos.push_back(predicate->FieldNo());
        return true;
      });
    }
    ~TReaderScope() { SetColumnsReader(nullptr); }
  } reader;
  for (int32_t x = 1; x <= 10; ++x) t.Insert(x, 100 + x);
  auto filter = std::make_unique<quvtest::ColumnPredicate>(&t.Cursor.FieldDefs, 0, scGreater, 6, false);
  filter->NamesItsColumn = true;
  t.Cursor.FilterExpression = std::move(filter);
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 4);
  EXPECT_EQ(t.Walk(grmNext), (std::vector<int32_t>{7, 8, 9, 10}));
  t.Cursor.FilterRecord = [&](const uint8_t* Buffer, void*) { return t.Column(1, Buffer) == 100 + t.Column(0, Buffer); };
  t.Cursor.DisableRecordBitmap();
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 4);
  EXPECT_EQ(t.Walk(grmNext), (std::vector<int32_t>{7, 8, 9, 10}));
}

TEST_P(SequentialScan, FilterCallbackSeesTheRecordAddress) {
  std::vector<int64_t> slots;
  for (int32_t x = 1; x <= 10; ++x) slots.push_back(t.Table->RecordIDToBitNo(t.Insert(x)));
  std::vector<int64_t> seenSlots;
  t.Cursor.FilterRecord = [&](const uint8_t* Buffer, void* Dataset) {
    EXPECT_EQ(Dataset, &t);
    TVLMPageItemID id;
    std::memcpy(&id, Buffer + t.Cursor.BookmarkOffset, 6);
    seenSlots.push_back(t.Table->RecordIDToBitNo(id));
    return t.Column(0, Buffer) == 3;
  };
  t.Cursor.Dataset = &t;
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 1);
  EXPECT_EQ(seenSlots, slots);
}

TEST_P(SequentialScan, FindKeyNeedsAnActiveIndex) {
  InsertOneToTen();
  t.Cursor.KeyBuffer = t.Cursor.AllocateKeyRecordBuffer();
  t.Cursor.KeyFieldCount = 1;
  std::string message;
  EXPECT_EQ(CodeOf([&] { t.Table->FindKey(&t.Cursor, scEqual); }, &message), 20258);
  EXPECT_NE(message.find("No active index is set for Key search. Set Table.IndexName to the index on search fields."),
            std::string::npos);
  // The cursor is where it was and its key buffer still its own.
  EXPECT_NE(t.Cursor.KeyBuffer, nullptr);
}

TEST_P(SequentialScan, EmptyTableHasNothingToShow) {
  t.FilterX([](int32_t) { return true; });
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 0);
  EXPECT_EQ(t.Walk(grmNext), std::vector<int32_t>{});
  EXPECT_EQ(t.Table->GetRecNo(&t.Cursor), -1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SequentialScan, ::testing::Values(TableKind::Memory, TableKind::Temp, TableKind::Disk),
                         [](const auto& info) { return std::string(quvtest::KindName(info.param)); });

// Deleted MEMORY slots keep their place in the bitmap numbering.
TEST(SequentialScanMemory, DeletedRecordsStayHidden) {
  quvtest::ScanTable t(TableKind::Memory);
  std::vector<TVLMPageItemID> ids;
  for (int32_t x = 1; x <= 6; ++x) ids.push_back(t.Insert(x));
  for (int i : {0, 2}) {
    t.Cursor.CurrentRecordID = ids[static_cast<size_t>(i)];
    ASSERT_TRUE(t.Table->DeleteRecord(&t.Cursor));
  }
  t.FilterX([](int32_t) { return true; });
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), 4);
  EXPECT_EQ(t.Walk(grmNext), (std::vector<int32_t>{2, 4, 5, 6}));
  t.Table->SetRecNo(&t.Cursor, 2);
  const int32_t at = t.Cursor.CurrentRecordID.PageNo;
  const int32_t fourth = ids[3].PageNo;
  EXPECT_EQ(at, fourth);
  EXPECT_EQ(t.Table->GetRecNo(&t.Cursor), 2);
}

}  // namespace
