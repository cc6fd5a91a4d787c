// Searches through the engine dataset beside SQLite on the same data, in the
// same temporary folder: table T of 1,000,000 rows as bench/SearchBenchData.h
// builds it, opened through a database component and a dataset.
//   Locate_Indexed: Locate("K", key), K with an index (SQLite: WHERE K=?,
//                   its index on K); the dataset then shows the record.
//   Locate_Scan:    Locate("U", key), which no index fits (SQLite: WHERE U=?).
//   FilteredWalk:   the filter text "V < 10" (100,000 rows) set afresh, then
//                   the dataset walked from First to Eof reading ID, K and N
//                   through the field objects (SQLite: SELECT ID, K, N FROM T
//                   WHERE V < 10).
// Like for like: one single-user database component that holds the file
// (SQLite locking_mode=EXCLUSIVE), page caches of 1,000 pages of 4,096 bytes
// on both sides, a rollback journal on disk (journal_mode=DELETE) and no
// syncs on either side (synchronous=OFF; ours switched off by
// NoDiskSyncs.cpp), nothing written while timing. Keys come from one seeded
// sequence for both; every answer is checked against the model of the rows,
// and a difference stops the benchmark with an error.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/EngineBench.h"
#include "bench/SearchBenchData.h"
#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/sql/VLMSQLEngine.h"

using namespace vlm;
using namespace quvbench;

namespace {

// Made before either engine's table, it goes after both, when the process
// ends.
const std::string& Folder() {
  static const TTempFolder folder("datasetsearch");
  return folder.Path;
}

class TOurs {
public:
  TOurs() {
    FDb.SetDatabaseName("Bench");
    FDb.SetDatabaseFileName(Folder() + "/bench.quv");
    FDb.SetPageSize(kSearchPageSize);
    FDb.CreateDatabase();
    FDb.Open();
    FillSearchTable(FDb.Handle());
    FDataSet = std::make_unique<TBenchTableDataSet>("Bench", "T");
    FDataSet->Open();
    FID = &FDataSet->FieldByName("ID");
    FK = &FDataSet->FieldByName("K");
    FN = &FDataSet->FieldByName("N");
  }
  ~TOurs() {
    FDataSet.reset();
    FDb.Close();
    unlink((Folder() + "/bench.quv").c_str());
    unlink((Folder() + "/bench.quv-journal").c_str());
  }

  // The ID of the record found, -1 when none.
  int64_t Locate(const char* Field, int32_t Key) {
    if (!FDataSet->Locate(Field, plat::os::Variant(Key), 0)) return -1;
    return FID->AsInteger();
  }

  // The sum of the IDs seen; the count of records in Count.
  int64_t FilteredWalk(int64_t& Count) {
    FDataSet->SetFilterText("V < 10");
    FDataSet->SetFiltered(true);
    int64_t sum = 0;
    Count = 0;
    for (FDataSet->First(); !FDataSet->Eof(); FDataSet->Next()) {
      sum += FID->AsInteger();
      int32_t k = FK->AsInteger();
      benchmark::DoNotOptimize(k);
      std::string name = FN->AsString();
      benchmark::DoNotOptimize(name);
      ++Count;
    }
    FDataSet->SetFiltered(false);
    FDataSet->SetFilterText("");
    return sum;
  }

private:
  TVLMDatabase FDb;
  std::unique_ptr<TBenchTableDataSet> FDataSet;
  plat::db::TField *FID = nullptr, *FK = nullptr, *FN = nullptr;
};

// Each engine's table is built once, at its first use.
TOurs& Ours() {
  static TVLMSQLEngineScope engine;
  static TVLMHeadlessWindows windows;
  static TVLMEngineWindowsScope windowsScope{windows};
  static TOurs ours;
  return ours;
}
TSqliteSearch& Sqlite() {
  static TSqliteSearch sqlite(Folder() + "/bench.sqlite");
  return sqlite;
}

const int kSettings = [] {
  benchmark::AddCustomContext("rows", std::to_string(kSearchRows) + " in T");
  benchmark::AddCustomContext("page cache", std::to_string(kSearchCachePages) + " pages of " +
                                                std::to_string(kSearchPageSize) + " bytes, both engines");
  benchmark::AddCustomContext("sqlite",
                              "synchronous=OFF, journal_mode=DELETE, locking_mode=EXCLUSIVE, ours without syncs; "
                              "prepared statements");
  benchmark::AddCustomContext("ours", "single-user database component, engine dataset with field objects");
  return 0;
}();

}  // namespace

BENCHMARK_CAPTURE(LocateBench, Ours_Indexed, &Ours, "K")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LocateBench, Sqlite_Indexed, &Sqlite, "K")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LocateBench, Ours_Scan, &Ours, "U")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(LocateBench, Sqlite_Scan, &Sqlite, "U")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(FilteredWalkBench, Ours, &Ours)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(FilteredWalkBench, Sqlite, &Sqlite)->Unit(benchmark::kMillisecond)->Iterations(10);
