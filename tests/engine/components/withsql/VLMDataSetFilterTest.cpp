// An engine dataset opened with a filter shows only the rows the filter
// text selects; opened without, all of them. Its record count and record
// number follow its view.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMTable.h"
#include "platform/db/ChangeStamps.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;

using DataSetFilter = quvtest::BooksDatabaseTest;

TEST_F(DataSetFilter, AFilteredDatasetOpensOnTheSelectedRowsOnly) {
  quvtest::CreateKeyedTable(db.Handle(), "T", {1, 2, 3, 4});
  quvtest::TTableDataSet ds("Books", "T");
  auto rows = [&] {
    std::vector<int32_t> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("A").AsInteger());
    return out;
  };
  ds.SetFilterText("A > 1 AND A < 4");
  ds.SetFiltered(true);
  ds.Open();
  EXPECT_EQ(rows(), (std::vector<int32_t>{2, 3}));
  ds.Close();
  ds.SetFiltered(false);
  ds.Open();
  EXPECT_EQ(rows(), (std::vector<int32_t>{1, 2, 3, 4}));
}

// Inside a stamp moment a dataset's record count and record number are asked
// of the table once and answered again from what was read while its table,
// its view (order, filter) and the record stay; outside one, and where a
// filter handler decides the view, every question reaches the table. Each
// answer is the table's.
TEST_F(DataSetFilter, CountsAndRecordNumbersAreReadOnceAMomentWhileTheViewStands) {
  quvtest::CreateKeyedTable(db.Handle(), "T", {1, 2, 3, 4, 5, 6});
  TVLMTable t, u;
  for (TVLMTable* x : {&t, &u}) {
    x->SetDatabaseName("Books");
    x->SetTableName("T");
    x->SetIndexName("IX_A");
    x->Open();
  }
  t.Last();
  std::unique_ptr<plat::db::TStampMoment> moment;
  struct TStep {
    const char* what;
    std::function<void()> change;
    int32_t count, recNo;
    int64_t reads;  // of the four questions, those the table answered
  };
  const TStep steps[] = {
      {"outside a moment", [] {}, 6, 6, 4},
      {"the first questions of a moment", [&] { moment = std::make_unique<plat::db::TStampMoment>(); }, 6, 6, 2},
      {"nothing moved", [] {}, 6, 6, 0},
      {"another record", [&] { t.First(); }, 6, 1, 1},
      {"an append through another dataset, sorting first", [&] { u.AppendRecord({plat::os::Variant(), 0, "z"}); },
       7, 2, 2},
      {"a filter",
       [&] {
         t.SetFilterText("A > 2");
         t.SetFiltered(true);
       },
       4, 1, 2},
      {"nothing moved under the filter", [] {}, 4, 1, 0},
      {"another filter text", [&] { t.SetFilterText("A > 4"); }, 2, 1, 2},
      {"a filter handler decides",
       [&] {
         t.SetFiltered(false);
         t.SetFilterText("");
         t.SetOnFilterRecord([](plat::db::TDataSet& Ds, bool& Accept) { Accept = Ds.FieldByName("A").AsInteger() < 3; });
         t.SetFiltered(true);
       },
       3, 1, 4},
      {"no handler, no filter",
       [&] {
         t.SetFiltered(false);
         t.SetOnFilterRecord(nullptr);
         t.Last();
       },
       7, 7, 2},
      {"the moment's end", [&] { moment.reset(); }, 7, 7, 4},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const int64_t reads = t.PositionReads();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(t.RecordCount(), step.count);
      EXPECT_EQ(t.RecNo(), step.recNo);
    }
    EXPECT_EQ(t.PositionReads() - reads, step.reads);
  }
}
