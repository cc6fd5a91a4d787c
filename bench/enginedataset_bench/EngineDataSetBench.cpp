// The engine dataset beside SQLite on a database file in a temporary folder.
// Table T: ID (autoincrement), A and B (integers), N (text of 20), without
// secondary indexes.
//   Walk:   a table of 1,000,000 rows opened through the dataset and walked
//           from the first record to the last, reading A, B and N of every
//           row through the field objects; SQLite steps a prepared
//           "SELECT a, b, n FROM t" and reads the three columns. The same
//           walk on a bare local cursor shows the dataset's own share.
//   Append: 100,000 rows appended through Append, three field writes and
//           Post, in one transaction; SQLite runs a prepared INSERT for each
//           row between BEGIN and COMMIT.
//
// Like for like: both use pages of 4,096 bytes and a page cache of 1,000
// pages; both commit through a rollback journal beside the file, synced
// before the file is written and removed after it is synced, without a
// flush of the removal (our commit without DoFlushBuffers; SQLite
// journal_mode=DELETE, synchronous=NORMAL); both hold the file for
// themselves (a single-user database component; SQLite
// locking_mode=EXCLUSIVE). Every pass is checked (row count and the sums of
// A, B and the text lengths) outside the timing.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/EngineBench.h"
#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMMain.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int64_t kWalkRows = 1000000;
constexpr int64_t kAppendRows = 100000;
constexpr int32_t kCachePages = 1000;
constexpr int32_t kPageSize = 4096;

int64_t ValueA(int64_t i) { return (i * 7919) % 1000003; }
void Name(int64_t i, char (&out)[21]) {
  std::memset(out, 0, sizeof out);
  std::snprintf(out, sizeof out, "Konto %lld", static_cast<long long>(i));
}

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

// What a table holds: row count, the sums of A and B and of the lengths of N.
struct TResult {
  int64_t Count = 0, SumA = 0, SumB = 0, SumLength = 0;
  bool operator==(const TResult&) const = default;
};

TResult Expected(int64_t Rows) {
  TResult r;
  char name[21];
  for (int64_t i = 0; i < Rows; ++i) {
    ++r.Count;
    r.SumA += ValueA(i);
    r.SumB += i;
    Name(i, name);
    r.SumLength += static_cast<int64_t>(std::strlen(name));
  }
  return r;
}

// ------------------------------------------------------------------ ours

class TOurs {
public:
  // Each table has a database component of its own name.
  TOurs() : FName("Bench" + std::to_string(++FCount)) {
    CreateAndOpenDatabase(FDb, FName, FFolder + "/bench.quv", kPageSize);
    TVLMFieldDefs fields;
    AddField(fields, "ID", aftAutoInc, 0);
    AddField(fields, "A", aftInteger, 0);
    AddField(fields, "B", aftInteger, 0);
    AddField(fields, "N", aftString, 20);
    CreateTable(FDb, "T", fields);
  }
  ~TOurs() {
    FDataSet.reset();
    FDb.Close();
    RemoveFolder(FFolder, "bench.quv");
  }

  void Open() {
    FDataSet = std::make_unique<TBenchTableDataSet>(FName, "T");
    FDataSet->Open();
    FA = &FDataSet->FieldByName("A");
    FB = &FDataSet->FieldByName("B");
    FN = &FDataSet->FieldByName("N");
  }

  void Append(int64_t Rows) {
    FDb.StartTransaction();
    char name[21];
    for (int64_t i = 0; i < Rows; ++i) {
      FDataSet->Append();
      FA->SetAsInteger(static_cast<int32_t>(ValueA(i)));
      FB->SetAsInteger(static_cast<int32_t>(i));
      Name(i, name);
      FN->SetAsString(name);
      FDataSet->Post();
    }
    FDb.Commit(false);
  }

  TResult Walk() {
    TResult r;
    for (FDataSet->First(); !FDataSet->Eof(); FDataSet->Next()) {
      ++r.Count;
      r.SumA += FA->AsInteger();
      r.SumB += FB->AsInteger();
      r.SumLength += static_cast<int64_t>(FN->AsString().size());
    }
    return r;
  }
  // The same walk on a bare local cursor of the same session: what the
  // storage layer costs without the dataset around it.
  TResult CursorWalk() {
    TVLMLocalCursor cursor;
    OpenStoredTable(cursor, FDb.Handle(), "T");
    TResult r;
    int32_t a = 0, b = 0;
    char name[21];
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      ++r.Count;
      cursor.GetFieldData(1, &a, cursor.CurrentRecordBuffer);
      cursor.GetFieldData(2, &b, cursor.CurrentRecordBuffer);
      cursor.GetFieldData(3, name, cursor.CurrentRecordBuffer);
      r.SumA += a;
      r.SumB += b;
      r.SumLength += static_cast<int64_t>(std::strlen(name));
    }
    return r;
  }

private:
  static inline int FCount = 0;
  std::string FName;
  std::string FFolder = TempFolder("datasetbench");
  TVLMDatabase FDb;
  std::unique_ptr<TBenchTableDataSet> FDataSet;
  plat::db::TField *FA = nullptr, *FB = nullptr, *FN = nullptr;
};

// ---------------------------------------------------------------- SQLite

class TSqlite {
public:
  TSqlite() {
    if (sqlite3_open((FFolder + "/bench.sqlite").c_str(), &FDb) != SQLITE_OK) Fail("sqlite open");
    Exec("PRAGMA page_size=" + std::to_string(kPageSize));
    Exec("PRAGMA cache_size=" + std::to_string(kCachePages));
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA journal_mode=DELETE");
    Exec("PRAGMA locking_mode=EXCLUSIVE");
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER, b INTEGER, n VARCHAR(20))");
    FInsert = Prepare("INSERT INTO t(a, b, n) VALUES (?, ?, ?)");
    FSelect = Prepare("SELECT a, b, n FROM t");
  }
  ~TSqlite() {
    for (sqlite3_stmt* st : {FInsert, FSelect}) sqlite3_finalize(st);
    sqlite3_close(FDb);
    RemoveFolder(FFolder, "bench.sqlite");
  }

  void Open() {}
  void Append(int64_t Rows) {
    Exec("BEGIN");
    char name[21];
    for (int64_t i = 0; i < Rows; ++i) {
      Name(i, name);
      sqlite3_bind_int64(FInsert, 1, ValueA(i));
      sqlite3_bind_int64(FInsert, 2, i);
      sqlite3_bind_text(FInsert, 3, name, -1, SQLITE_STATIC);
      if (sqlite3_step(FInsert) != SQLITE_DONE) Fail(sqlite3_errmsg(FDb));
      sqlite3_reset(FInsert);
    }
    Exec("COMMIT");
  }
  TResult Walk() {
    TResult r;
    while (sqlite3_step(FSelect) == SQLITE_ROW) {
      ++r.Count;
      r.SumA += sqlite3_column_int64(FSelect, 0);
      r.SumB += sqlite3_column_int64(FSelect, 1);
      // The text is handed to the caller as a string, as a field gives it.
      const std::string n(reinterpret_cast<const char*>(sqlite3_column_text(FSelect, 2)),
                          static_cast<size_t>(sqlite3_column_bytes(FSelect, 2)));
      r.SumLength += static_cast<int64_t>(n.size());
    }
    sqlite3_reset(FSelect);
    return r;
  }

private:
  void Exec(const std::string& Sql) {
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(FDb));
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql, -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(FDb));
    return st;
  }

  std::string FFolder = TempFolder("datasetbench");
  sqlite3* FDb = nullptr;
  sqlite3_stmt *FInsert = nullptr, *FSelect = nullptr;
};

// --------------------------------------------------------------- passes

struct TEngine {
  TVLMEngineScope Scope;
  TVLMHeadlessWindows Windows;
  TVLMEngineWindowsScope WindowsScope{Windows};
};

// The million-row table of each engine is made once, outside the timing,
// and checked before the first walk.
template <class Table>
Table& WalkTable() {
  static TEngine engine;
  static std::unique_ptr<Table> table = [] {
    auto made = std::make_unique<Table>();
    made->Open();
    made->Append(kWalkRows);
    if (!(made->Walk() == Expected(kWalkRows))) Fail("the walk table holds other rows than expected");
    return made;
  }();
  return *table;
}

template <class Table, bool BareCursor = false>
void Walk(benchmark::State& State) {
  Table& table = WalkTable<Table>();
  const TResult expected = Expected(kWalkRows);
  for (auto _ : State) {
    TResult r;
    if constexpr (BareCursor)
      r = table.CursorWalk();
    else
      r = table.Walk();
    if (!(r == expected)) {
      State.SkipWithError("the walk read other rows than expected");
      break;
    }
  }
  State.SetItemsProcessed(State.iterations() * kWalkRows);
}

// Each iteration on a fresh file, checked afterwards outside the timing.
template <class Table>
void Append(benchmark::State& State) {
  static TEngine engine;
  const TResult expected = Expected(kAppendRows);
  for (auto _ : State) {
    State.PauseTiming();
    auto table = std::make_unique<Table>();
    table->Open();
    State.ResumeTiming();
    table->Append(kAppendRows);
    State.PauseTiming();
    if (!(table->Walk() == expected)) {
      State.SkipWithError("the append left other rows than expected");
      break;
    }
    table.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * kAppendRows);
}

const int kSettings = [] {
  benchmark::AddCustomContext("walk", std::to_string(kWalkRows) + " rows, three fields read per row");
  benchmark::AddCustomContext("append", std::to_string(kAppendRows) + " rows in one transaction");
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("sqlite", "synchronous=NORMAL, journal_mode=DELETE, locking_mode=EXCLUSIVE, "
                                        "prepared statements");
  benchmark::AddCustomContext("ours", "single-user database component, rollback journal, commit without "
                                      "DoFlushBuffers");
  return 0;
}();

}  // namespace

BENCHMARK_TEMPLATE(Walk, TOurs)->Name("Ours/Walk_1M")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(Walk, TOurs, true)->Name("Ours/CursorWalk_1M")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(Walk, TSqlite)->Name("Sqlite/Walk_1M")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(Append, TOurs)->Name("Ours/Append_100k")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(Append, TSqlite)->Name("Sqlite/Append_100k")->Unit(benchmark::kMillisecond)->Iterations(3);
