// An engine dataset opened with a filter shows only the rows the filter
// text selects; opened without, all of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/VLMHeadlessWindows.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;

TEST(DataSetFilter, AFilteredDatasetOpensOnTheSelectedRowsOnly) {
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  TVLMDatabase db;
  db.SetDatabaseName("Books");
  db.SetDatabaseFileName(dir.File("books.quv"));
  db.CreateDatabase();
  db.Open();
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
