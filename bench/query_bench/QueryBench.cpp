// Single-table queries through the SQL layer beside SQLite on the same data.
// Table postings of 1,000,000 rows: ID, datum (a date, days spread over two
// years in scattered order), soll and haben (account numbers), betrag
// (amount in cents, 0 to 9,999) and text (20); indexes on datum, soll and
// haben on both sides.
//   Month_Copied: SELECT * FROM postings WHERE datum BETWEEN '2024-03-01'
//                 AND '2024-03-31' ORDER BY datum, parsed, run into a
//                 read-only copy, every row's ID, datum and betrag read in
//                 order (SQLite: the same statement stepped through).
//   Month_Live:   the same query with RequestLive: the table itself is the
//                 result, with the condition as its filter and the datum
//                 index as its order.
//   Month_Query_Copied, Month_Query_Live: both through the query component
//                 (TVLMQuery), as the program runs them.
//   Count_All, Count_Filtered: SELECT COUNT(*) without and with the
//                 condition betrag >= 9000, which no index fits: the same
//                 statement on both sides, its one value read.
//   Lookup_Query: 10,000 point lookups SELECT * FROM postings WHERE ID =
//                 :ID through one prepared query component (TVLMQuery),
//                 each row's betrag read (SQLite: one prepared statement,
//                 bound and stepped); ID has an index on both sides.
// Under callgrind (--collect-atstart=no) only the lookups are counted, on
// both sides alike.
// Like for like: one single-user database that holds the file (SQLite
// locking_mode=EXCLUSIVE), page caches of 1,000 pages of 4,096 bytes on both
// sides; the queries only read, so no commit and no sync takes part. Every
// answer (row count, sum of IDs, order of dates) is checked against the
// model of the rows; a difference stops the benchmark with an error.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchQuery.h"
#include "bench/CallgrindCount.h"
#include "bench/EngineBench.h"
#include "bench/PostingsBenchData.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMQuery.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/VLMSQLEngine.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "engine/sql/statements/VLMSQLSelect.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int32_t kRows = 1000000;
constexpr int32_t kCachePages = 1000;
constexpr int32_t kPageSize = 4096;
// 2023-01-01 as days since 1899-12-30, and March 2024 from it.
constexpr int32_t kFirstDay = kPostingsFirstDay;
constexpr int32_t kMonthFrom = kFirstDay + 425, kMonthTo = kFirstDay + 455;

int32_t Day(int64_t ID) { return PostingOf(ID).Datum - kFirstDay; }
int32_t Betrag(int64_t ID) { return PostingOf(ID).Betrag; }

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

// What a query must answer.
struct TAnswer {
  int64_t Count = 0;
  int64_t IDSum = 0;
  bool operator==(const TAnswer&) const = default;
};

TAnswer MonthAnswer() {
  TAnswer a;
  for (int64_t id = 0; id < kRows; ++id) {
    const int32_t day = kFirstDay + Day(id);
    if (day >= kMonthFrom && day <= kMonthTo) ++a.Count, a.IDSum += id;
  }
  return a;
}

int64_t FilteredCount() {
  int64_t n = 0;
  for (int64_t id = 0; id < kRows; ++id) n += Betrag(id) >= 9000;
  return n;
}

const std::string& Folder() {
  static const struct TFolder {
    std::string Path = TempFolder("querybench");
    ~TFolder() { rmdir(Path.c_str()); }
  } folder;
  return folder.Path;
}

const char* kLookupSql = "SELECT * FROM postings WHERE ID = :ID";
constexpr int32_t kLookups = 10000;

const char* kMonthSql =
    "SELECT * FROM postings WHERE datum BETWEEN '2024-03-01' AND '2024-03-31' ORDER BY datum";

// ------------------------------------------------------------------ ours

class TOurs {
public:
  TOurs() {
    FDb.SetDatabaseName("Bench");
    FDb.SetDatabaseFileName(Folder() + "/bench.quv");
    FDb.CreateDatabase();
    FDb.Open();
    TVLMTable t;
    t.SetDatabaseName("Bench");
    t.SetTableName("postings");
    t.AdvFieldDefs().Add("ID", aftInteger);
    t.AdvFieldDefs().Add("datum", aftDate);
    t.AdvFieldDefs().Add("soll", aftInteger);
    t.AdvFieldDefs().Add("haben", aftInteger);
    t.AdvFieldDefs().Add("betrag", aftInteger);
    t.AdvFieldDefs().Add("text", aftString, 20);
    t.AdvIndexDefs().Add("BY_DATUM", "datum");
    t.AdvIndexDefs().Add("BY_SOLL", "soll");
    t.AdvIndexDefs().Add("BY_HABEN", "haben");
    t.AdvIndexDefs().Add("BY_ID", "ID");
    t.CreateTable();
    t.Open();
    LoadPostings(FDb, t, kRows);
  }
  ~TOurs() {
    FDb.Close();
    RemoveFolder(Folder(), "bench.quv");
  }

  // The rows of the month in order: their count and ID sum; false when
  // the dates are out of order.
  bool Month(bool Live, TAnswer& Answer) {
    auto run = Run(kMonthSql, Live);
    return ReadMonth(Result(*run), Answer);
  }
  // The same through the query component a program uses.
  bool MonthByQuery(bool Live, TAnswer& Answer) {
    TVLMQuery query;
    query.SetDatabaseName("Bench");
    query.SetSQLText(kMonthSql);
    query.SetRequestLive(Live);
    query.Open();
    return ReadMonth(query, Answer);
  }
  static bool ReadMonth(plat::db::TDataSet& result, TAnswer& Answer) {
    plat::db::TField& id = result.FieldByName("ID");
    plat::db::TField& datum = result.FieldByName("datum");
    plat::db::TField& betrag = result.FieldByName("betrag");
    double last = 0;
    bool ordered = true;
    for (result.First(); !result.Eof(); result.Next()) {
      ++Answer.Count;
      Answer.IDSum += id.AsInteger();
      const double d = datum.AsFloat();
      ordered = ordered && d >= last;
      last = d;
      benchmark::DoNotOptimize(betrag.AsInteger());
    }
    return ordered;
  }

  // The sum of betrag over the rows of the IDs, each found by one run of
  // a prepared query; -1 when a lookup finds no row or more than one.
  int64_t Lookups(const std::vector<int64_t>& IDs) {
    TVLMQuery query;
    query.SetDatabaseName("Bench");
    query.SetSQLText(kLookupSql);
    query.Prepare();
    int64_t sum = 0;
    for (const int64_t id : IDs) {
      query.Close();
      query.ParamByName("ID").SetAsInteger(static_cast<int32_t>(id));
      query.Open();
      if (query.RecordCount() != 1) return -1;
      sum += query.FieldByName("betrag").AsInteger();
    }
    return sum;
  }

  int64_t Count(const char* Sql) {
    auto processor = Run(Sql, false);
    TVLMTable& result = Result(*processor);
    result.First();
    return result.Eof() ? -1 : result.FieldByName("n").AsInteger();
  }
private:
  // The processor of a query component, run on Sql; the result is its
  // last statement's.
  std::unique_ptr<TVLMSQLProcessor> Run(const char* Sql, bool Live) {
    auto processor = std::make_unique<TVLMSQLProcessor>(&FQuery);
    processor->SetRequestLive(Live);
    processor->PrepareStatement(Sql);
    processor->OpenQuery();
    return processor;
  }
  static TVLMTable& Result(TVLMSQLProcessor& Processor) { return *Processor.CurrentStatement()->GetResultDataset(); }

  TVLMHeadlessWindows FWindows;
  TVLMEngineWindowsScope FWindowsScope{FWindows};
  TVLMDatabase FDb;
  TBenchQuery FQuery{FDb};
};

// ---------------------------------------------------------------- SQLite

class TSqlite {
public:
  TSqlite() : FDb(Folder() + "/bench.sqlite", kPageSize, kCachePages, true) {
    FDb.Exec(
        "CREATE TABLE postings (ID INTEGER, datum INTEGER, soll INTEGER, haben INTEGER, betrag INTEGER, text "
        "VARCHAR(20))");
    FDb.Exec("CREATE INDEX BY_DATUM ON postings (datum)");
    FDb.Exec("CREATE INDEX BY_SOLL ON postings (soll)");
    FDb.Exec("CREATE INDEX BY_HABEN ON postings (haben)");
    FDb.Exec("CREATE INDEX BY_ID ON postings (ID)");
    LoadPostings(FDb, kRows);
  }
  ~TSqlite() { unlink((Folder() + "/bench.sqlite").c_str()); }

  bool Month(bool, TAnswer& Answer) {
    const std::string sql = "SELECT * FROM postings WHERE datum BETWEEN " + std::to_string(kMonthFrom) + " AND " +
                            std::to_string(kMonthTo) + " ORDER BY datum";
    sqlite3_stmt* st = FDb.Prepare(sql.c_str());
    int64_t last = 0;
    bool ordered = true;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++Answer.Count;
      Answer.IDSum += sqlite3_column_int64(st, 0);
      const int64_t d = sqlite3_column_int64(st, 1);
      ordered = ordered && d >= last;
      last = d;
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 4));
    }
    sqlite3_finalize(st);
    return ordered;
  }

  int64_t Lookups(const std::vector<int64_t>& IDs) {
    sqlite3_stmt* st = FDb.Prepare("SELECT * FROM postings WHERE ID = ?");
    int64_t sum = 0;
    for (const int64_t id : IDs) {
      sqlite3_bind_int64(st, 1, id);
      if (sqlite3_step(st) != SQLITE_ROW) return sqlite3_finalize(st), -1;
      sum += sqlite3_column_int64(st, 4);
      if (sqlite3_step(st) != SQLITE_DONE) return sqlite3_finalize(st), -1;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return sum;
  }

  int64_t Count(const char* Sql) {
    sqlite3_stmt* st = FDb.Prepare(Sql);
    const int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
  }

private:
  TSqliteDb FDb;
};

TOurs& Ours() {
  static TVLMSQLEngineScope engine;
  static TOurs ours;
  return ours;
}
// The month through the query component.
struct TOursByQuery {
  bool Month(bool Live, TAnswer& Answer) { return Ours().MonthByQuery(Live, Answer); }
};
TOursByQuery& OursByQuery() {
  static TOursByQuery byQuery;
  return byQuery;
}
TSqlite& Sqlite() {
  static TSqlite sqlite;
  return sqlite;
}

template <class E>
void Month(benchmark::State& State, E& (*Engine)(), bool Live) {
  E& e = Engine();
  static const TAnswer expected = MonthAnswer();
  for (auto _ : State) {
    TAnswer answer;
    if (!e.Month(Live, answer) || !(answer == expected)) {
      State.SkipWithError("the query answered other rows");
      break;
    }
  }
  State.SetItemsProcessed(State.iterations() * expected.Count);
}

template <class E>
void Count(benchmark::State& State, E& (*Engine)(), bool Filtered) {
  E& e = Engine();
  const int64_t expected = Filtered ? FilteredCount() : kRows;
  const char* sql =
      Filtered ? "SELECT COUNT(*) AS n FROM postings WHERE betrag >= 9000" : "SELECT COUNT(*) AS n FROM postings";
  for (auto _ : State) {
    if (e.Count(sql) != expected) {
      State.SkipWithError("the count differs");
      break;
    }
  }
}

template <class E>
void Lookup(benchmark::State& State, E& (*Engine)()) {
  E& e = Engine();
  std::vector<int64_t> ids;
  int64_t expected = 0;
  for (int64_t i = 0; i < kLookups; ++i) {
    ids.push_back((i * 104729) % kRows);
    expected += Betrag(ids.back());
  }
  for (auto _ : State) {
    QUV_COUNT_ON();
    const int64_t sum = e.Lookups(ids);
    QUV_COUNT_OFF();
    if (sum != expected) {
      State.SkipWithError("a lookup answered another row");
      break;
    }
  }
  State.SetItemsProcessed(State.iterations() * kLookups);
}

const int kSettings = [] {
  benchmark::AddCustomContext("rows", std::to_string(kRows) + " postings, indexes on datum, soll, haben");
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("sqlite", "locking_mode=EXCLUSIVE; read-only queries, no commits; statements "
                                        "prepared per run as ours are parsed per run");
  return 0;
}();

}  // namespace

BENCHMARK_CAPTURE(Month, Ours_Copied, &Ours, false)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Month, Ours_Live, &Ours, true)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Month, Query_Copied, &OursByQuery, false)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Month, Query_Live, &OursByQuery, true)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Month, Sqlite, &Sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Count, Ours_All, &Ours, false)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Count, Sqlite_All, &Sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Count, Ours_Filtered, &Ours, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Count, Sqlite_Filtered, &Sqlite, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Lookup, Query, &Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Lookup, Sqlite, &Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
