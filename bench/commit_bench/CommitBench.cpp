// Commits that wait for the disk, ours beside SQLite's, on files in the
// same temporary folder. Table T: ID and V (integers), a unique index on ID
// and an index on V, on both sides (SQLite's ID is a plain column, not its
// row id). Page size 4096 and a page cache of 1,000 pages on both sides.
//   Commits2000:        2,000 single-row inserts, each its own commit. Ours:
//                       journal synced, file synced, the journal file kept
//                       for the next commit with its header zeroed (unsynced;
//                       the process is the file's only user). SQLite:
//                       journal_mode=DELETE, synchronous=NORMAL (it syncs its
//                       journal and the file and removes the journal).
//   FlushedCommits2000: 2,000 one-row transactions committed with
//                       DoFlushBuffers (ours also syncs the zeroed journal
//                       header) beside synchronous=FULL.
//   OneTransaction100k: 100,000 rows in one transaction, synchronous=NORMAL.
// Every run is checked (row count, sum of V, a lookup through each index)
// outside the timing; a wrong result stops the benchmark.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;

namespace {

constexpr int64_t kCommits = 2000;
constexpr int64_t kBulkRows = 100000;

const char* const kOurs = "page 4096, cache 1000 pages, journal+file synced per commit, journal kept";
const char* const kOursFlushed = "page 4096, cache 1000 pages, DoFlushBuffers: journal+file+zeroed journal synced";
const char* const kNormal = "page 4096, cache_size=1000, journal_mode=DELETE, synchronous=NORMAL";
const char* const kFull = "page 4096, cache_size=1000, journal_mode=DELETE, synchronous=FULL";

int64_t ValueOf(int64_t id) { return (id * 7919) % 100003; }

int64_t ExpectedSum(int64_t rows) {
  int64_t sum = 0;
  for (int64_t i = 0; i < rows; ++i) sum += ValueOf(i);
  return sum;
}

struct OurTable {
  quvtest::TempDir dir;
  std::string path = dir.File("commit.quv");
  std::unique_ptr<quvtest::DiskTableDb> d;
  std::unique_ptr<quvtest::DiskTableCursor> c;

  OurTable() {
    d = std::make_unique<quvtest::DiskTableDb>(path, false, true, 4);
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "ID", aftInteger);
    quvtest::AddColumn(fields, "V", aftInteger);
    TVLMIndexDefs indexes;
    quvtest::AddIndexDef(indexes, "IX_ID", {"ID"}, true);
    quvtest::AddIndexDef(indexes, "IX_V", {"V"});
    quvtest::DiskTableCursor creator(d->db.get(), d->session.get(), "T");
    creator.Create(fields, indexes);
    c = std::make_unique<quvtest::DiskTableCursor>(d->db.get(), d->session.get(), "T");
    c->IndexName = "IX_ID";
    c->Open();
  }
  ~OurTable() {
    c.reset();
    d.reset();
  }
  void Insert(int64_t id) {
    if (!c->Insert({{0, id}, {1, ValueOf(id)}})) throw std::runtime_error("insert refused");
  }
  void Check(int64_t rows) {
    const std::vector<int64_t> values = c->ColumnByIndex("IX_V", 1);
    int64_t sum = 0;
    for (int64_t v : values) sum += v;
    const int64_t probe = rows / 2;
    if (c->Count() != rows || static_cast<int64_t>(values.size()) != rows || sum != ExpectedSum(rows) ||
        !c->FindEqual(0, probe) || c->GetInt(1) != ValueOf(probe))
      throw std::runtime_error("our table does not hold the rows inserted");
  }
};

struct SqliteTable {
  quvtest::TempDir dir;
  std::string path = dir.File("commit.db");
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;

  explicit SqliteTable(const char* synchronous) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA page_size=4096");
    Exec("PRAGMA cache_size=1000");
    Exec("PRAGMA journal_mode=DELETE");
    Exec((std::string("PRAGMA synchronous=") + synchronous).c_str());
    Exec("CREATE TABLE t(id INTEGER NOT NULL, v INTEGER)");
    Exec("CREATE UNIQUE INDEX ix_id ON t(id)");
    Exec("CREATE INDEX ix_v ON t(v)");
    sqlite3_prepare_v2(db, "INSERT INTO t(id, v) VALUES (?, ?)", -1, &insert, nullptr);
  }
  ~SqliteTable() {
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  void Insert(int64_t id) {
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_int64(insert, 2, ValueOf(id));
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
    sqlite3_reset(insert);
  }
  int64_t Query(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    const int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
  }
  void Check(int64_t rows) {
    const int64_t probe = rows / 2;
    if (Query("SELECT count(*) FROM t INDEXED BY ix_v WHERE v >= 0") != rows ||
        Query("SELECT sum(v) FROM t") != ExpectedSum(rows) ||
        Query("SELECT v FROM t INDEXED BY ix_id WHERE id = " + std::to_string(probe)) != ValueOf(probe))
      throw std::runtime_error("SQLite's table does not hold the rows inserted");
  }
};

template <class Table, class Run>
void Measure(benchmark::State& state, Run run, int64_t rows, std::unique_ptr<Table> (*make)(), const char* settings) {
  state.SetLabel(settings);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Table> t = make();
    state.ResumeTiming();
    run(*t);
    state.PauseTiming();
    try {
      t->Check(rows);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
    t.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

std::unique_ptr<OurTable> MakeOurs() { return std::make_unique<OurTable>(); }
std::unique_ptr<SqliteTable> MakeNormal() { return std::make_unique<SqliteTable>("NORMAL"); }
std::unique_ptr<SqliteTable> MakeFull() { return std::make_unique<SqliteTable>("FULL"); }

void Ours_Commits2000(benchmark::State& state) {
  Measure<OurTable>(state, [](OurTable& t) { for (int64_t i = 0; i < kCommits; ++i) t.Insert(i); }, kCommits,
                    MakeOurs, kOurs);
}
void Sqlite_Commits2000_Normal(benchmark::State& state) {
  Measure<SqliteTable>(state, [](SqliteTable& t) { for (int64_t i = 0; i < kCommits; ++i) t.Insert(i); },
                       kCommits, MakeNormal, kNormal);
}
void Ours_FlushedCommits2000(benchmark::State& state) {
  Measure<OurTable>(
      state,
      [](OurTable& t) {
        for (int64_t i = 0; i < kCommits; ++i) {
          t.d->session->StartTransaction();
          t.Insert(i);
          t.d->session->Commit(true);
        }
      },
      kCommits, MakeOurs, kOursFlushed);
}
void Sqlite_FlushedCommits2000_Full(benchmark::State& state) {
  Measure<SqliteTable>(
      state,
      [](SqliteTable& t) {
        for (int64_t i = 0; i < kCommits; ++i) {
          t.Exec("BEGIN");
          t.Insert(i);
          t.Exec("COMMIT");
        }
      },
      kCommits, MakeFull, kFull);
}
// The time of the commit itself, apart from the inserts before it.
double MillisecondsOf(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Ours_OneTransaction100k(benchmark::State& state) {
  double commitMs = 0;
  Measure<OurTable>(
      state,
      [&](OurTable& t) {
        t.d->session->StartTransaction();
        for (int64_t i = 0; i < kBulkRows; ++i) t.Insert(i);
        commitMs += MillisecondsOf([&] { t.d->session->Commit(false); });
      },
      kBulkRows, MakeOurs, kOurs);
  state.counters["commit_ms"] = commitMs / static_cast<double>(state.iterations());
}
void Sqlite_OneTransaction100k_Normal(benchmark::State& state) {
  double commitMs = 0;
  Measure<SqliteTable>(
      state,
      [&](SqliteTable& t) {
        t.Exec("BEGIN");
        for (int64_t i = 0; i < kBulkRows; ++i) t.Insert(i);
        commitMs += MillisecondsOf([&] { t.Exec("COMMIT"); });
      },
      kBulkRows, MakeNormal, kNormal);
  state.counters["commit_ms"] = commitMs / static_cast<double>(state.iterations());
}

BENCHMARK(Ours_Commits2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Sqlite_Commits2000_Normal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Ours_FlushedCommits2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Sqlite_FlushedCommits2000_Full)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Ours_OneTransaction100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Sqlite_OneTransaction100k_Normal)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
