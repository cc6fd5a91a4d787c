// Disk tables beside SQLite on a file in the same temporary folder, driven
// the way the session layer's cursor drives them. Table: ID (autoincrement),
// A, B, C (integers), secondary indexes on A and on B.
//   Insert100k:   100,000 rows in one transaction.
//   Lookup100k:   100,000 point lookups by A on that table.
//   ScanSum:      a full scan summing C.
//   Commit2000:   2,000 rows, each its own commit. Neither side waits for
//                 the disk here (our commit does not flush; SQLite runs with
//                 synchronous=OFF), so both measure the commit protocol.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;

namespace {

constexpr int32_t kRows = 100000;
constexpr int32_t kCommitRows = 2000;

// The value of A and B for row i: a permutation, so that index order is
// not insertion order.
int64_t KeyA(int64_t i) { return (i * 7919) % kRows; }
int64_t KeyB(int64_t i) { return (i * 104729) % kRows; }

// Each table lives in a folder of its own, removed with it.
struct OurTable {
  quvtest::TempDir dir;
  std::string path = dir.File("bench.quv");
  std::unique_ptr<quvtest::DiskTableDb> d;
  std::unique_ptr<quvtest::DiskTableCursor> c;

  OurTable() {
    d = std::make_unique<quvtest::DiskTableDb>(path, false, true, 4);
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "ID", aftAutoInc);
    quvtest::AddColumn(fields, "A", aftInteger);
    quvtest::AddColumn(fields, "B", aftInteger);
    quvtest::AddColumn(fields, "C", aftInteger);
    TVLMIndexDefs indexes;
    quvtest::AddIndexDef(indexes, "IX_A", {"A"});
    quvtest::AddIndexDef(indexes, "IX_B", {"B"});
    quvtest::DiskTableCursor creator(d->db.get(), d->session.get(), "T");
    creator.Create(fields, indexes);
    c = std::make_unique<quvtest::DiskTableCursor>(d->db.get(), d->session.get(), "T");
    c->Open();
  }
  ~OurTable() {
    c.reset();
    d.reset();
  }
  void Insert(int32_t rows, bool oneTransaction) {
    if (oneTransaction) d->session->StartTransaction();
    for (int64_t i = 0; i < rows; ++i)
      if (!c->Insert({{1, KeyA(i)}, {2, KeyB(i)}, {3, i}})) throw std::runtime_error("insert refused");
    if (oneTransaction) d->session->Commit(false);
  }
};

struct SqliteTable {
  quvtest::TempDir dir;
  std::string path = dir.File("bench.sqlite");
  sqlite3* db = nullptr;

  SqliteTable() {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA synchronous=OFF");
    // A page cache that holds the whole file, as ours does.
    Exec("PRAGMA cache_size=-65536");
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER, b INTEGER, c INTEGER)");
    Exec("CREATE INDEX ix_a ON t(a)");
    Exec("CREATE INDEX ix_b ON t(b)");
  }
  ~SqliteTable() { sqlite3_close(db); }
  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  void Insert(int32_t rows, bool oneTransaction) {
    if (oneTransaction) Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(a, b, c) VALUES (?, ?, ?)", -1, &st, nullptr);
    for (int64_t i = 0; i < rows; ++i) {
      sqlite3_bind_int64(st, 1, KeyA(i));
      sqlite3_bind_int64(st, 2, KeyB(i));
      sqlite3_bind_int64(st, 3, i);
      if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (oneTransaction) Exec("COMMIT");
  }
};

template <class Table>
void Insert(benchmark::State& state, int32_t rows, bool oneTransaction) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<Table>();
    state.ResumeTiming();
    t->Insert(rows, oneTransaction);
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Ours_Insert100k(benchmark::State& state) { Insert<OurTable>(state, kRows, true); }
void BM_SQLite_Insert100k(benchmark::State& state) { Insert<SqliteTable>(state, kRows, true); }
void BM_Ours_Commit2000(benchmark::State& state) { Insert<OurTable>(state, kCommitRows, false); }
void BM_SQLite_Commit2000(benchmark::State& state) { Insert<SqliteTable>(state, kCommitRows, false); }

// Filled once, shared by the lookup and scan benchmarks; they go (with
// their folders) when the process ends.
template <class Table>
Table& Filled() {
  static Table t;
  static const bool filled = (t.Insert(kRows, true), true);
  (void)filled;
  return t;
}
OurTable& FilledOurs() { return Filled<OurTable>(); }
SqliteTable& FilledSqlite() { return Filled<SqliteTable>(); }

void BM_Ours_Lookup100k(benchmark::State& state) {
  OurTable& t = FilledOurs();
  t.c->SetIndexName("IX_A");
  std::mt19937 rng(7);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kRows; ++i) {
      if (!t.c->FindEqual(1, static_cast<int64_t>(rng() % kRows))) throw std::runtime_error("not found");
      sum += t.c->GetInt(3);
    }
  }
  benchmark::DoNotOptimize(sum);
  t.c->SetIndexName("");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SQLite_Lookup100k(benchmark::State& state) {
  SqliteTable& t = FilledSqlite();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(t.db, "SELECT c FROM t WHERE a = ?", -1, &st, nullptr);
  std::mt19937 rng(7);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kRows; ++i) {
      sqlite3_bind_int64(st, 1, static_cast<int64_t>(rng() % kRows));
      if (sqlite3_step(st) != SQLITE_ROW) throw std::runtime_error("not found");
      sum += sqlite3_column_int64(st, 0);
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Ours_ScanSum(benchmark::State& state) {
  OurTable& t = FilledOurs();
  int64_t sum = 0;
  for (auto _ : state) {
    t.c->InternalFirst();
    while (t.c->Step(grmNext) == grrOK) sum += t.c->GetInt(3);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SQLite_ScanSum(benchmark::State& state) {
  SqliteTable& t = FilledSqlite();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(t.db, "SELECT c FROM t", -1, &st, nullptr);
  int64_t sum = 0;
  for (auto _ : state) {
    while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_Ours_Insert100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SQLite_Insert100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ours_Lookup100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_Lookup100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ScanSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_ScanSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Commit2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SQLite_Commit2000)->Unit(benchmark::kMillisecond)->Iterations(3);
