// SQL statements through the query component beside SQLite on the same
// books-like data: accounts (2,000 rows: Nr, Bezeichnung) and postings
// (1,000,000 rows: ID, datum a date over two years in scattered order, soll
// and haben account numbers, betrag an amount in cents, text), with indexes
// on datum, soll and haben on both sides.
//   InsertSelect:    INSERT INTO postings2 SELECT * FROM postings, into an
//                    empty table with the same three indexes; on its own
//                    and inside a transaction (_Tx).
//   InsertTx:        100,000 single-row INSERTs into postings, each its own
//                    statement text, in one transaction.
//   InsertAutocommit: 2,000 single-row INSERTs into postings, each committed
//                    on its own, with the file held by one process on both
//                    sides (ours opened exclusively for the run, as SQLite's
//                    EXCLUSIVE locking mode holds it): a commit takes no
//                    file lock of the system and looks for no other
//                    process's commit.
//   InsertAutocommit after Tx: the same, after 100,000 rows were inserted in
//                    one transaction and deleted again (the pages and index
//                    leaves such a batch leaves behind).
//   Update10:        UPDATE postings SET betrag = betrag +/- 1 WHERE soll <
//                    1040 (10 % of the rows, found by the soll index).
//   Delete10:        DELETE FROM postings WHERE haben < 2040 (10 %).
// Like for like: one single-user database holding its file (SQLite
// locking_mode=EXCLUSIVE), page caches of 1,000 pages of 4,096 bytes, a
// rollback journal that neither side syncs (SQLite journal_mode=DELETE,
// synchronous=OFF; ours skips its syncs through NoDiskSyncs.cpp) and that
// both keep between commits with a zeroed header (SQLite does so while it
// holds the file exclusively, ours while no other process shares it), the same
// transaction boundaries (a statement outside a transaction commits alone on
// both sides). Each statement text is parsed anew on both sides (SQLite
// through sqlite3_exec). Before the timed runs every statement runs once on
// each side and the changed table is compared row by row with the model of
// its rows (an order-free sum of row hashes and the count); a difference
// stops the benchmark. What a timed run changes is put back outside the
// timing.
//
// The engines are classes with the same operations (Exec, Rows), so that
// further statements and queries take their place in the same harness.
// For a profile of InsertSelect, Inserts and Delete10, callgrind counts only
// the timed statements (QUV_COUNT_ON/OFF); QUV_SQL_BENCH_ROWS=<n> shrinks the postings table so
// that the set-up stays short under valgrind.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/CallgrindCount.h"
#include "bench/EngineBench.h"
#include "bench/PostingsBenchData.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMQuery.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/VLMSQLEngine.h"

using namespace vlm;
using namespace quvbench;

namespace {

// QUV_SQL_BENCH_ROWS sets a smaller postings table for profiling under
// valgrind, where building the full one would take too long.
int64_t RowsOfRun() {
  const char* rows = std::getenv("QUV_SQL_BENCH_ROWS");
  return rows != nullptr && std::atoll(rows) > 0 ? std::atoll(rows) : 1000000;
}
const int64_t kRows = RowsOfRun();
constexpr int32_t kAccounts = 2000;
constexpr int32_t kCachePages = 1000;
constexpr int32_t kPageSize = 4096;
constexpr int64_t kTxInserts = 100000;
constexpr int64_t kAutocommitInserts = 2000;

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

// ------------------------------------------------------------- the model

// The rows a statement is about.
bool UpdatedRow(const TPosting& P) { return P.Soll < 1040; }
bool DeletedRow(const TPosting& P) { return P.Haben < 2040; }

uint64_t Mix(uint64_t X) {
  X += 0x9E3779B97F4A7C15ull;
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ull;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBull;
  return X ^ (X >> 31);
}

// The rows of a table as counted and hashed without regard to their order.
struct TRows {
  int64_t Count = 0;
  uint64_t Hash = 0;
  void Add(const TPosting& P) {
    uint64_t h = Mix(static_cast<uint64_t>(P.ID));
    for (int64_t v : {int64_t{P.Datum}, int64_t{P.Soll}, int64_t{P.Haben}, int64_t{P.Betrag}})
      h = Mix(h ^ static_cast<uint64_t>(v));
    for (char c : P.Text) h = Mix(h ^ static_cast<uint8_t>(c));
    ++Count;
    Hash += h;
  }
  bool operator==(const TRows&) const = default;
};

// The model of postings IDs 0 .. Last - 1, changed by Change (false: the
// row is gone).
TRows Model(int64_t Last, const std::function<bool(TPosting&)>& Change = {}) {
  TRows rows;
  for (int64_t id = 0; id < Last; ++id) {
    TPosting p = PostingOf(id);
    if (!Change || Change(p)) rows.Add(p);
  }
  return rows;
}

// yyyy-mm-dd of a day number (days since 1899-12-30).
std::string DateText(int32_t Day) {
  // Days since 1970-01-01, then the civil date.
  int64_t z = Day - 25569 + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  return text;
}

const std::string& Folder() {
  static const TTempFolder folder("sqlbench");
  return folder.Path;
}

const char* kPostingsColumns = "(ID INTEGER, datum DATE, soll INTEGER, haben INTEGER, betrag INTEGER, text VARCHAR(20))";

// The statements both sides run; a date is a text for ours and a day number
// for SQLite, which has no date type.
std::string CreatePostings(const std::string& Table) {
  return "CREATE TABLE " + Table + " " + kPostingsColumns + "; CREATE INDEX " + Table + "_datum ON " + Table +
         " (datum); CREATE INDEX " + Table + "_soll ON " + Table + " (soll); CREATE INDEX " + Table + "_haben ON " +
         Table + " (haben)";
}
std::string InsertPosting(int64_t ID, bool DateAsText) {
  const TPosting p = PostingOf(ID);
  return "INSERT INTO postings VALUES (" + std::to_string(p.ID) + ", " +
         (DateAsText ? "'" + DateText(p.Datum) + "'" : std::to_string(p.Datum)) + ", " + std::to_string(p.Soll) +
         ", " + std::to_string(p.Haben) + ", " + std::to_string(p.Betrag) + ", '" + p.Text + "')";
}
const char* kInsertSelect = "INSERT INTO postings2 SELECT * FROM postings";
const char* kUpdatePlus = "UPDATE postings SET betrag = betrag + 1 WHERE soll < 1040";
const char* kUpdateMinus = "UPDATE postings SET betrag = betrag - 1 WHERE soll < 1040";
const char* kDelete = "DELETE FROM postings WHERE haben < 2040";
const char* kKeepDeleted = "INSERT INTO deleted SELECT * FROM postings WHERE haben < 2040";
const char* kPutBackDeleted = "INSERT INTO postings SELECT * FROM deleted";
// The rows the insert benchmarks add, behind those of the table.
const std::string kRemoveInserted = "DELETE FROM postings WHERE ID >= " + std::to_string(kRows);

// ------------------------------------------------------------------ ours

class TOurs {
public:
  static constexpr bool DateAsText = true;
  static constexpr const char* Begin = "START TRANSACTION";

  TOurs() {
    FDb.SetDatabaseName("Bench");
    FDb.SetDatabaseFileName(Folder() + "/bench.quv");
    FDb.SetPageSize(kPageSize);
    FDb.CreateDatabase();
    FDb.Open();
    FQuery.SetDatabaseName("Bench");
    Exec("CREATE TABLE accounts (Nr INTEGER, Bezeichnung VARCHAR(40), PRIMARY KEY (Nr))");
    Exec("START TRANSACTION");
    for (int32_t nr = 1000; nr < 1000 + kAccounts; ++nr)
      Exec("INSERT INTO accounts VALUES (" + std::to_string(nr) + ", 'Konto " + std::to_string(nr) + "')");
    Exec("COMMIT");
    Exec(CreatePostings("postings"));
    Exec(CreatePostings("deleted"));
    Load();
  }
  ~TOurs() {
    FDb.Close();
    RemoveFolder(Folder(), "bench.quv");
  }

  // Opens the file again, for this process alone or shared.
  void HoldFile(bool Alone) {
    FDb.Close();
    FDb.SetExclusive(Alone);
    FDb.Open();
  }

  // Runs Sql through the query component; the rows it changed.
  int64_t Exec(const std::string& Sql) {
    FQuery.SetSQLText(Sql);
    FQuery.ExecSQL();
    return FQuery.RowsAffected();
  }

  TRows Rows(const std::string& Table) {
    TVLMQuery t;
    t.SetDatabaseName("Bench");
    t.SetRequestLive(true);
    t.SetSQLText("SELECT * FROM " + Table);
    t.Open();
    plat::db::TField& id = t.FieldByName("ID");
    plat::db::TField& datum = t.FieldByName("datum");
    plat::db::TField& soll = t.FieldByName("soll");
    plat::db::TField& haben = t.FieldByName("haben");
    plat::db::TField& betrag = t.FieldByName("betrag");
    plat::db::TField& text = t.FieldByName("text");
    TRows rows;
    for (t.First(); !t.Eof(); t.Next()) {
      rows.Add({id.AsInteger(), static_cast<int32_t>(datum.AsFloat()), soll.AsInteger(), haben.AsInteger(),
                betrag.AsInteger(), text.AsString()});
    }
    return rows;
  }

private:
  // The postings, through the table's cursor.
  void Load() {
    TVLMTable t;
    t.SetDatabaseName("Bench");
    t.SetTableName("postings");
    t.Open();
    LoadPostings(FDb, t, kRows);
  }

  TVLMHeadlessWindows FWindows;
  TVLMEngineWindowsScope FWindowsScope{FWindows};
  TVLMDatabase FDb;
  TVLMQuery FQuery;
};

// ---------------------------------------------------------------- SQLite

class TSqlite {
public:
  static constexpr bool DateAsText = false;
  static constexpr const char* Begin = "BEGIN";

  TSqlite() : FDb(Folder() + "/bench.sqlite", kPageSize, kCachePages, true) {
    FDb.Exec("CREATE TABLE accounts (Nr INTEGER PRIMARY KEY, Bezeichnung VARCHAR(40))");
    FDb.Exec("BEGIN");
    for (int32_t nr = 1000; nr < 1000 + kAccounts; ++nr)
      FDb.Exec("INSERT INTO accounts VALUES (" + std::to_string(nr) + ", 'Konto " + std::to_string(nr) + "')");
    FDb.Exec("COMMIT");
    FDb.Exec(CreatePostings("postings"));
    FDb.Exec(CreatePostings("deleted"));
    LoadPostings(FDb, kRows);
  }
  ~TSqlite() { unlink((Folder() + "/bench.sqlite").c_str()); }

  // The connection holds the file from its first write on.
  void HoldFile(bool) {}

  int64_t Exec(const std::string& Sql) {
    FDb.Exec(Sql);
    return FDb.Changes();
  }

  TRows Rows(const std::string& Table) {
    const std::string sql = "SELECT ID, datum, soll, haben, betrag, text FROM " + Table;
    sqlite3_stmt* st = FDb.Prepare(sql.c_str());
    TRows rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
      rows.Add({sqlite3_column_int64(st, 0), sqlite3_column_int(st, 1), sqlite3_column_int(st, 2),
                sqlite3_column_int(st, 3), sqlite3_column_int(st, 4),
                reinterpret_cast<const char*>(sqlite3_column_text(st, 5))});
    }
    sqlite3_finalize(st);
    return rows;
  }

private:
  TSqliteDb FDb;
};

TOurs& Ours() {
  static TVLMSQLEngineScope engine;
  static TOurs ours;
  return ours;
}
TSqlite& Sqlite() {
  static TSqlite sqlite;
  return sqlite;
}

// ------------------------------------------------------------ benchmarks

// Stops the benchmark when Actual differs from Expected.
bool Check(benchmark::State& State, bool Same, const char* What) {
  if (!Same) State.SkipWithError(What);
  return Same;
}

template <class E>
bool SameRows(benchmark::State& State, E& Engine, const std::string& Table, const TRows& Expected) {
  return Check(State, Engine.Rows(Table) == Expected, "the table holds other rows than the model");
}

template <class E>
void InsertSelect(benchmark::State& State, E& (*Engine)(), bool InTransaction) {
  E& e = Engine();
  static const TRows all = Model(kRows);
  auto fresh = [&] {
    e.Exec("DROP TABLE IF EXISTS postings2");
    e.Exec(CreatePostings("postings2"));
  };
  auto insertAll = [&] {
    if (InTransaction) e.Exec(E::Begin);
    const int64_t rows = e.Exec(kInsertSelect);
    if (InTransaction) e.Exec("COMMIT");
    return rows;
  };
  fresh();
  if (!Check(State, insertAll() == kRows, "INSERT ... SELECT counted other rows") ||
      !SameRows(State, e, "postings2", all))
    return;
  for (auto _ : State) {
    State.PauseTiming();
    fresh();
    State.ResumeTiming();
    QUV_COUNT_ON();
    insertAll();
    QUV_COUNT_OFF();
  }
  e.Exec("DROP TABLE IF EXISTS postings2");
  State.SetItemsProcessed(State.iterations() * kRows);
}

// The inserts of one run, a function of its own so that a profile can
// collect just them (valgrind --toggle-collect='*InsertPostings*TOurs*').
template <class E>
[[gnu::noinline]] void InsertPostings(E& Engine, int64_t Count, bool OneTransaction) {
  if (OneTransaction) Engine.Exec(E::Begin);
  for (int64_t id = kRows; id < kRows + Count; ++id) Engine.Exec(InsertPosting(id, E::DateAsText));
  if (OneTransaction) Engine.Exec("COMMIT");
}

template <class E>
void Inserts(benchmark::State& State, E& (*Engine)(), bool OneTransaction, bool AfterTx = false) {
  E& e = Engine();
  const int64_t n = OneTransaction ? kTxInserts : kAutocommitInserts;
  auto insertAll = [&] { InsertPostings(e, n, OneTransaction); };
  if (AfterTx) {
    InsertPostings(e, kTxInserts, true);
    if (!Check(State, e.Exec(kRemoveInserted) == kTxInserts, "the batch was not all there")) return;
  }
  // Shared again for the benchmarks after this one, however it ends.
  struct THold {
    E& Engine;
    bool Alone;
    ~THold() {
      if (Alone) Engine.HoldFile(false);
    }
  } hold{e, !OneTransaction};
  if (hold.Alone) e.HoldFile(true);
  insertAll();
  if (!SameRows(State, e, "postings", Model(kRows + n))) return;
  if (!Check(State, e.Exec(kRemoveInserted) == n, "the inserted rows were not all there")) return;
  for (auto _ : State) {
    QUV_COUNT_ON();
    insertAll();
    QUV_COUNT_OFF();
    State.PauseTiming();
    e.Exec(kRemoveInserted);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * n);
}

template <class E>
void Update10(benchmark::State& State, E& (*Engine)()) {
  E& e = Engine();
  static const int64_t qualifying = Model(kRows).Count - Model(kRows, [](TPosting& P) { return !UpdatedRow(P); }).Count;
  static const TRows plus = Model(kRows, [](TPosting& P) {
    if (UpdatedRow(P)) ++P.Betrag;
    return true;
  });
  if (!Check(State, e.Exec(kUpdatePlus) == qualifying, "UPDATE counted other rows") ||
      !SameRows(State, e, "postings", plus) ||
      !Check(State, e.Exec(kUpdateMinus) == qualifying, "UPDATE counted other rows") ||
      !SameRows(State, e, "postings", Model(kRows)))
    return;
  // Up and down in turn: an even number of runs leaves the rows as they were.
  bool up = true;
  for (auto _ : State) {
    e.Exec(up ? kUpdatePlus : kUpdateMinus);
    up = !up;
  }
  if (!up) e.Exec(kUpdateMinus);
  State.SetItemsProcessed(State.iterations() * qualifying);
}

template <class E>
void Delete10(benchmark::State& State, E& (*Engine)()) {
  E& e = Engine();
  static const TRows kept = Model(kRows, [](TPosting& P) { return !DeletedRow(P); });
  const int64_t deleted = kRows - kept.Count;
  if (!Check(State, e.Exec(kKeepDeleted) == deleted, "the rows to delete differ")) return;
  auto putBack = [&] { return e.Exec(kPutBackDeleted) == deleted; };
  if (!Check(State, e.Exec(kDelete) == deleted, "DELETE counted other rows") ||
      !SameRows(State, e, "postings", kept) || !Check(State, putBack(), "the rows did not come back") ||
      !SameRows(State, e, "postings", Model(kRows)))
    return;
  for (auto _ : State) {
    QUV_COUNT_ON();
    e.Exec(kDelete);
    QUV_COUNT_OFF();
    State.PauseTiming();
    putBack();
    State.ResumeTiming();
  }
  e.Exec("DELETE FROM deleted");
  State.SetItemsProcessed(State.iterations() * deleted);
}

const int kSettings = [] {
  benchmark::AddCustomContext("rows", "2,000 accounts; 1,000,000 postings, indexes on datum, soll, haben");
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("durability", "rollback journal, no syncs on either side; a statement outside a "
                                            "transaction commits alone");
  benchmark::AddCustomContext("statements", "every statement text parsed per run (SQLite: sqlite3_exec)");
  return 0;
}();

}  // namespace

BENCHMARK_CAPTURE(InsertSelect, Ours, &Ours, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(InsertSelect, Sqlite, &Sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(InsertSelect, Ours_Tx, &Ours, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(InsertSelect, Sqlite_Tx, &Sqlite, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Inserts, Ours_Tx100000, &Ours, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Inserts, Sqlite_Tx100000, &Sqlite, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Inserts, Ours_Autocommit2000, &Ours, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Inserts, Sqlite_Autocommit2000, &Sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Inserts, Ours_Autocommit2000_AfterTx, &Ours, false, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(Inserts, Sqlite_Autocommit2000_AfterTx, &Sqlite, false, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(Update10, Ours, &Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Update10, Sqlite, &Sqlite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Delete10, Ours, &Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Delete10, Sqlite, &Sqlite)->Unit(benchmark::kMillisecond)->Iterations(2);
