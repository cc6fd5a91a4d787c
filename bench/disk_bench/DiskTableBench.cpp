// Disk tables beside SQLite on a file in the same temporary folder, driven
// the way the session layer's cursor drives them. Table: ID (autoincrement),
// A, B, C (integers), secondary indexes on A and on B.
//   Insert100k:   100,000 rows in one transaction.
//   Lookup100k:   100,000 point lookups by A on that table.
//   ScanSum:      a full scan summing C.
//   Commit2000:   2,000 rows, each its own commit.
//
// Like for like: SQLite gets the journal and the syncs that our commit has
// (kSqliteJournal, kSqliteSync below), the same page size and the same page
// cache as ours (1,000 pages of 4,096 bytes; ours holds at most 1,000), and
// the same transaction boundaries. Every result is checked: the rows after
// each insert, each lookup's row, each scan's sum. Each figure's label names
// the settings it was measured with.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;

namespace {

constexpr int32_t kRows = 100000;
constexpr int32_t kCommitRows = 2000;
constexpr int32_t kPageSize = 4096;
constexpr int32_t kCachePages = 1000;
// What our commit does for durability, in SQLite's terms: it writes the old
// images of the pages it overwrites to a rollback journal beside the file and
// syncs it, writes in place, syncs the file and removes the journal: DELETE
// and NORMAL.
constexpr const char* kSqliteJournal = "DELETE";
constexpr const char* kSqliteSync = "NORMAL";

std::string Settings(const char* Who) {
  return std::string(Who) + ": journal_mode=" + kSqliteJournal + " synchronous=" + kSqliteSync + " cache " +
         std::to_string(kCachePages) + "x" + std::to_string(kPageSize);
}

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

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
      if (!c->Insert({{1, KeyA(i)}, {2, KeyB(i)}, {3, i}})) Fail("insert refused");
    if (oneTransaction) d->session->Commit(false);
  }
  // Row count and the sum of C, read back whole.
  std::pair<int64_t, int64_t> CountAndSum() {
    int64_t count = 0, sum = 0;
    c->InternalFirst();
    while (c->Step(grmNext) == grrOK) {
      ++count;
      sum += c->GetInt(3);
    }
    if (count != c->Count()) Fail("stored row count differs from the rows read");
    return {count, sum};
  }
};

struct SqliteTable {
  quvtest::TempDir dir;
  std::string path = dir.File("bench.sqlite");
  sqlite3* db = nullptr;

  SqliteTable() {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite open");
    Exec(("PRAGMA page_size=" + std::to_string(kPageSize)).c_str());
    Exec(("PRAGMA cache_size=" + std::to_string(kCachePages)).c_str());
    Exec((std::string("PRAGMA journal_mode=") + kSqliteJournal).c_str());
    Exec((std::string("PRAGMA synchronous=") + kSqliteSync).c_str());
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER, b INTEGER, c INTEGER)");
    Exec("CREATE INDEX ix_a ON t(a)");
    Exec("CREATE INDEX ix_b ON t(b)");
  }
  ~SqliteTable() { sqlite3_close(db); }
  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  }
  void Insert(int32_t rows, bool oneTransaction) {
    if (oneTransaction) Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(a, b, c) VALUES (?, ?, ?)", -1, &st, nullptr);
    for (int64_t i = 0; i < rows; ++i) {
      sqlite3_bind_int64(st, 1, KeyA(i));
      sqlite3_bind_int64(st, 2, KeyB(i));
      sqlite3_bind_int64(st, 3, i);
      if (sqlite3_step(st) != SQLITE_DONE) Fail("sqlite insert");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (oneTransaction) Exec("COMMIT");
  }
  std::pair<int64_t, int64_t> CountAndSum() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*), SUM(c) FROM t", -1, &st, nullptr);
    if (sqlite3_step(st) != SQLITE_ROW) Fail("sqlite count");
    const std::pair<int64_t, int64_t> r{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)};
    sqlite3_finalize(st);
    return r;
  }
};

// Rows 0 .. Rows-1: their count and the sum of C.
std::pair<int64_t, int64_t> Expected(int64_t Rows) { return {Rows, Rows * (Rows - 1) / 2}; }


template <class Table>
void Insert(benchmark::State& state, int32_t rows, bool oneTransaction, const char* Who) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<Table>();
    state.ResumeTiming();
    t->Insert(rows, oneTransaction);
    state.PauseTiming();
    if (t->CountAndSum() != Expected(rows)) Fail("rows after the insert differ");
    t.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetLabel(Settings(Who) + (oneTransaction ? ", one transaction" : ", a commit per row"));
}

void BM_Ours_Insert100k(benchmark::State& state) { Insert<OurTable>(state, kRows, true, "ours"); }
void BM_SQLite_Insert100k(benchmark::State& state) { Insert<SqliteTable>(state, kRows, true, "SQLite"); }
void BM_Ours_Commit2000(benchmark::State& state) { Insert<OurTable>(state, kCommitRows, false, "ours"); }
void BM_SQLite_Commit2000(benchmark::State& state) { Insert<SqliteTable>(state, kCommitRows, false, "SQLite"); }

// Filled once, shared by the lookup and scan benchmarks; they go (with
// their folders) when the process ends.
template <class Table>
Table& Filled() {
  static Table t;
  static const bool filled = (t.Insert(kRows, true), t.CountAndSum() == Expected(kRows));
  if (!filled) Fail("rows of the filled table differ");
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
      const int64_t a = static_cast<int64_t>(rng() % kRows);
      if (!t.c->FindEqual(1, a)) Fail("not found");
      const int64_t c = t.c->GetInt(3);
      if (KeyA(c) != a) Fail("lookup found the wrong row");
      sum += c;
    }
  }
  benchmark::DoNotOptimize(sum);
  t.c->SetIndexName("");
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(Settings("ours"));
}

void BM_SQLite_Lookup100k(benchmark::State& state) {
  SqliteTable& t = FilledSqlite();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(t.db, "SELECT c FROM t WHERE a = ?", -1, &st, nullptr);
  std::mt19937 rng(7);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kRows; ++i) {
      const int64_t a = static_cast<int64_t>(rng() % kRows);
      sqlite3_bind_int64(st, 1, a);
      if (sqlite3_step(st) != SQLITE_ROW) Fail("not found");
      const int64_t c = sqlite3_column_int64(st, 0);
      if (KeyA(c) != a) Fail("lookup found the wrong row");
      sum += c;
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(Settings("SQLite"));
}

void BM_Ours_ScanSum(benchmark::State& state) {
  OurTable& t = FilledOurs();
  for (auto _ : state) {
    int64_t sum = 0;
    t.c->InternalFirst();
    while (t.c->Step(grmNext) == grrOK) sum += t.c->GetInt(3);
    if (sum != Expected(kRows).second) Fail("scan sum differs");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(Settings("ours"));
}

void BM_SQLite_ScanSum(benchmark::State& state) {
  SqliteTable& t = FilledSqlite();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(t.db, "SELECT c FROM t", -1, &st, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    if (sum != Expected(kRows).second) Fail("scan sum differs");
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(Settings("SQLite"));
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
