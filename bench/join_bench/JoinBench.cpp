// Joins through the SQL layer beside SQLite on the same data: postings of
// 1,000,000 rows (ID, datum, soll, betrag; indexes on datum and soll) and an
// accounts table of 2,000 rows (Nr, Name; index on Nr), and a second
// accounts table that holds only the even numbers.
//   Inner_All:  SELECT p.ID, a.Name FROM postings p JOIN accounts a ON
//               p.soll = a.Nr, every row read (ID and Name).
//   Left_Month_Half: SELECT p.ID, h.Name FROM postings p LEFT JOIN
//               accounts_half h ON p.soll = h.Nr WHERE p.datum BETWEEN
//               '2024-03-01' AND '2024-03-31': the postings of one month,
//               half of them without an account (Name NULL).
// Like for like: one single-user database that holds the file (SQLite
// locking_mode=EXCLUSIVE), page caches of 1,000 pages of 4,096 bytes on both
// sides; the queries only read; neither side gathers statistics beforehand
// (no ANALYZE); both read the ID and the name text of every row. Every
// answer (row count, sum of IDs, count of NULL names) is checked against the
// model of the rows; a difference stops the benchmark with an error.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchQuery.h"
#include "bench/EngineBench.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/VLMSQLEngine.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "engine/sql/statements/VLMSQLSelect.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int32_t kRows = 1000000;
constexpr int32_t kAccounts = 2000;
// Day offsets run from 0 to 729, that is from 2023-01-01 to 2024-12-30.
constexpr int32_t kDays = 730;
constexpr int32_t kPageSize = 4096;
constexpr int32_t kCachePages = 1000;
constexpr int32_t kFirstDay = 44927;  // 2023-01-01
// 365 days of 2023 plus 31 and 29 for January and February 2024 make 425, so the limits are
// 2024-03-01 and 2024-03-31, both included. They must name the same days as the date texts in
// LeftSql.
constexpr int32_t kMonthFrom = kFirstDay + 425, kMonthTo = kFirstDay + 455;

// 7919 and 730 share no factor, so any 730 consecutive IDs meet each day once; ID 1 falls on
// offset 619. The product passes the 32-bit range for large IDs, hence the 64-bit parameter.
int32_t Day(int64_t ID) { return static_cast<int32_t>((ID * 7919) % kDays); }
// Account numbers run from 1000 to 2999, and each gets 500 of the million postings, since 7 and
// 2000 share no factor. ID 300 gives 2100 % 2000 = 100, so account 1100.
int32_t Soll(int64_t ID) { return 1000 + static_cast<int32_t>((ID * 7) % kAccounts); }

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

struct TAnswer {
  int64_t Count = 0;
  int64_t IDSum = 0;
  int64_t NullNames = 0;
  bool operator==(const TAnswer&) const = default;
};

// Works out the answer from Day and Soll alone, the same functions both loaders use, without
// asking either engine. For all rows that is a count of 1,000,000, an ID sum of 499,999,500,000
// and no NULL names.
TAnswer Expected(bool Month) {
  TAnswer a;
  for (int64_t id = 0; id < kRows; ++id) {
    const int32_t day = kFirstDay + Day(id);
    if (Month && (day < kMonthFrom || day > kMonthTo)) continue;
    ++a.Count;
    a.IDSum += id;
    // accounts_half lacks the odd numbers, and the left join keeps such postings with a NULL name.
    // Day offset and account both share the ID's parity, so whole days go one way: 16 of the 31
    // days have odd offsets and give NULL names.
    if (Month && Soll(id) % 2 != 0) ++a.NullNames;
  }
  return a;
}

// Both engines put their files here. The folder object is first needed inside their constructors,
// so it is finished before them and destroyed after them; their destructors can still use the
// path.
const std::string& Folder() {
  static const TTempFolder folder("joinbench");
  return folder.Path;
}

const char* kInnerSql = "SELECT p.ID, a.Name FROM postings p JOIN accounts a ON p.soll = a.Nr";

// Ours selects the form of the limits: the engine table has a real date column and gets date
// texts, while SQLite stores the day numbers as integers and is given numbers.
std::string LeftSql(bool Ours) {
  const std::string from = Ours ? "'2024-03-01'" : std::to_string(kMonthFrom);
  const std::string to = Ours ? "'2024-03-31'" : std::to_string(kMonthTo);
  return "SELECT p.ID, h.Name FROM postings p LEFT JOIN accounts_half h ON p.soll = h.Nr WHERE p.datum >= " + from +
         " AND p.datum <= " + to;
}

// ------------------------------------------------------------------ ours

class TOurs {
public:
  TOurs() {
    FDb.SetDatabaseName("Bench");
    FDb.SetDatabaseFileName(Folder() + "/bench.quv");
    FDb.CreateDatabase();
    FDb.Open();
    // The field numbers in the filling function follow the order of this column list. The amount
    // is computed in 64 bits and reduced to 0 to 9999 before it is narrowed; the SQLite loader
    // uses the same formula.
    Load("postings", {{"ID", aftInteger}, {"datum", aftDate}, {"soll", aftInteger}, {"betrag", aftInteger}},
         {{"BY_DATUM", "datum"}, {"BY_SOLL", "soll"}}, kRows, [](int64_t id, TVLMCursor& c, uint8_t* buffer) {
           TVLMVariant v;
           SetInteger(c, buffer, 0, id);
           v.Clear(bftDate);
           v.SetAsVLMDate(DateToVLMDate(kFirstDay + Day(id)));
           c.SetFieldValue(v, 1, true, buffer);
           SetInteger(c, buffer, 2, Soll(id));
           SetInteger(c, buffer, 3, (id * 104729) % 10000);
         });
    for (const bool half : {false, true}) {
      Load(half ? "accounts_half" : "accounts", {{"Nr", aftInteger}, {"Name", aftString}}, {{"BY_NR", "Nr"}},
           half ? kAccounts / 2 : kAccounts, [half](int64_t i, TVLMCursor& c, uint8_t* buffer) {
             // The half table takes every second number, 1000, 1002 up to 2998; the full one takes
             // 1000 to 2999.
             const int64_t nr = 1000 + (half ? 2 * i : i);
             SetInteger(c, buffer, 0, nr);
             TVLMVariant v(bftVarchar);
             v.SetAsAnsiString("Konto " + std::to_string(nr));
             c.SetFieldValue(v, 1, true, buffer);
           });
    }
  }
  ~TOurs() {
    FDb.Close();
    RemoveFolder(Folder(), "bench.quv");
  }

  // Prepares, opens and reads the statement afresh on each call, so all of that is timed. The
  // result set comes from the processor's current statement and is used only while the processor
  // lives.
  TAnswer Run(const std::string& Sql) {
    TVLMSQLProcessor processor(&FQuery);
    processor.PrepareStatement(Sql);
    processor.OpenQuery();
    TVLMTable& result = *processor.CurrentStatement()->GetResultDataset();
    // The fields are looked up once; during the loop they give the values of the row the table
    // stands on.
    plat::db::TField& id = result.FieldByName("ID");
    plat::db::TField& name = result.FieldByName("Name");
    TAnswer a;
    for (result.First(); !result.Eof(); result.Next()) {
      ++a.Count;
      a.IDSum += id.AsInteger();
      a.NullNames += name.IsNull();
      benchmark::DoNotOptimize(name.AsString());
    }
    return a;
  }

private:
  struct TCol {
    const char* Name;
    TVLMAdvancedFieldType Type;
  };
  struct TIndex {
    const char* Name;
    const char* Fields;
  };
  static void SetInteger(TVLMCursor& c, uint8_t* Buffer, int32_t Field, int64_t Value) {
    TVLMVariant v(bftSignedInt32);
    v.SetAsInteger(static_cast<int32_t>(Value));
    c.SetFieldValue(v, Field, true, Buffer);
  }
  // Fills a new table through its cursor, one record buffer for all rows, inside a single
  // transaction. Fill only sets field values; initialising and posting the record happen here.
  template <class F>
  void Load(const char* Name, std::initializer_list<TCol> Columns, std::initializer_list<TIndex> Indexes, int64_t Rows,
            F&& Fill) {
    TVLMTable t;
    t.SetDatabaseName("Bench");
    t.SetTableName(Name);
    for (const TCol& c : Columns) t.AdvFieldDefs().Add(c.Name, c.Type, c.Type == aftString ? 20 : 0);
    for (const TIndex& i : Indexes) t.AdvIndexDefs().Add(i.Name, i.Fields);
    t.CreateTable();
    t.Open();
    TVLMCursor& c = *t.Handle();
    uint8_t* saved = c.CurrentRecordBuffer;
    uint8_t* buffer = c.AllocateRecordBuffer();
    // InternalPost is given no buffer, so the record is handed over through this cursor member.
    // The old pointer goes back before the buffer is freed, so the cursor is not left pointing at
    // released memory.
    c.CurrentRecordBuffer = buffer;
    FDb.StartTransaction();
    for (int64_t i = 0; i < Rows; ++i) {
      // The buffer still holds the previous row, so it is initialised again before each fill.
      c.InternalInitRecord(buffer, true);
      Fill(i, c, buffer);
      c.InternalPost(true);
      if (c.ErrorCode != 0) Fail("insert: " + c.ErrorMessage);
    }
    FDb.Commit(false);
    c.CurrentRecordBuffer = saved;
    c.FreeRecordBuffer(buffer);
  }

  // The order of these members counts: the scope refers to FWindows and the query to FDb, and
  // destruction runs in reverse.
  TVLMHeadlessWindows FWindows;
  TVLMEngineWindowsScope FWindowsScope{FWindows};
  TVLMDatabase FDb;
  TBenchQuery FQuery{FDb};
};

// ---------------------------------------------------------------- SQLite

class TSqlite {
public:
  TSqlite() : FDb(Folder() + "/bench.sqlite", kPageSize, kCachePages, true) {
    // The indexes exist before the rows arrive, as in the engine's tables, so both sides build
    // them up insert by insert.
    FDb.Exec("CREATE TABLE postings (ID INTEGER, datum INTEGER, soll INTEGER, betrag INTEGER)");
    FDb.Exec("CREATE INDEX BY_DATUM ON postings (datum)");
    FDb.Exec("CREATE INDEX BY_SOLL ON postings (soll)");
    FDb.Exec("CREATE TABLE accounts (Nr INTEGER, Name VARCHAR(20))");
    FDb.Exec("CREATE INDEX BY_NR ON accounts (Nr)");
    FDb.Exec("CREATE TABLE accounts_half (Nr INTEGER, Name VARCHAR(20))");
    FDb.Exec("CREATE INDEX BY_NR_HALF ON accounts_half (Nr)");
    // One transaction spans all three tables; otherwise SQLite would commit after each single
    // insert.
    FDb.Exec("BEGIN");
    sqlite3_stmt* insert = FDb.Prepare("INSERT INTO postings VALUES (?, ?, ?, ?)");
    for (int64_t id = 0; id < kRows; ++id) {
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_int64(insert, 2, kFirstDay + Day(id));
      sqlite3_bind_int64(insert, 3, Soll(id));
      sqlite3_bind_int64(insert, 4, (id * 104729) % 10000);
      FDb.Step(insert);
    }
    sqlite3_finalize(insert);
    for (const bool half : {false, true}) {
      insert = FDb.Prepare(half ? "INSERT INTO accounts_half VALUES (?, ?)" : "INSERT INTO accounts VALUES (?, ?)");
      for (int64_t i = 0; i < (half ? kAccounts / 2 : kAccounts); ++i) {
        const int64_t nr = 1000 + (half ? 2 * i : i);
        const std::string name = "Konto " + std::to_string(nr);
        sqlite3_bind_int64(insert, 1, nr);
        // SQLITE_TRANSIENT makes SQLite copy the text, as name is gone at the end of each turn
        // while the statement lives on.
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        FDb.Step(insert);
      }
      sqlite3_finalize(insert);
    }
    FDb.Exec("COMMIT");
  }
  ~TSqlite() { unlink((Folder() + "/bench.sqlite").c_str()); }

  TAnswer Run(const std::string& Sql) {
    sqlite3_stmt* st = FDb.Prepare(Sql.c_str());
    TAnswer a;
    // Anything but a row ends the loop, an error included; an answer cut short then differs from
    // the expected count.
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++a.Count;
      a.IDSum += sqlite3_column_int64(st, 0);
      // The type is asked before the text, because sqlite3_column_text may convert the value and
      // leave its type undefined.
      a.NullNames += sqlite3_column_type(st, 1) == SQLITE_NULL;
      benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
    }
    sqlite3_finalize(st);
    return a;
  }

private:
  TSqliteDb FDb;
};

// The engine scope is constructed before the database object and so outlives it. Loading happens
// on the first call, which the benchmarks make ahead of their timed loops.
TOurs& Ours() {
  static TVLMSQLEngineScope engine;
  static TOurs ours;
  return ours;
}
TSqlite& Sqlite() {
  static TSqlite sqlite;
  return sqlite;
}

template <class E>
void Inner(benchmark::State& State, E& (*Engine)()) {
  E& e = Engine();
  // Computed once per engine type and before timing starts; the loop itself only compares three
  // numbers.
  static const TAnswer expected = Expected(false);
  for (auto _ : State) {
    if (!(e.Run(kInnerSql) == expected)) {
      State.SkipWithError("the join answered other rows");
      break;
    }
  }
  State.SetItemsProcessed(State.iterations() * expected.Count);
}

// Ours must fit the engine passed in, as it decides how LeftSql writes the dates. The text is put
// together inside the timed loop for both engines.
template <class E>
void LeftMonth(benchmark::State& State, E& (*Engine)(), bool Ours) {
  E& e = Engine();
  static const TAnswer expected = Expected(true);
  for (auto _ : State) {
    if (!(e.Run(LeftSql(Ours)) == expected)) {
      State.SkipWithError("the join answered other rows");
      // SkipWithError only marks the run as failed; the loop has to be left explicitly.
      break;
    }
  }
  State.SetItemsProcessed(State.iterations() * expected.Count);
}

// The value is of no interest: initialising it registers the context entries before main starts.
const int kSettings = [] {
  benchmark::AddCustomContext("rows", std::to_string(kRows) + " postings, " + std::to_string(kAccounts) +
                                          " accounts (and 1,000 of them in accounts_half)");
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("sqlite", "locking_mode=EXCLUSIVE; read-only queries; statements prepared per run");
  return 0;
}();

}  // namespace

// The iteration counts are fixed, so the library does not search for its own. The databases are
// kept in statics, so the left joins reuse what the inner joins loaded.
BENCHMARK_CAPTURE(Inner, Ours_All, &Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Inner, Sqlite_All, &Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(LeftMonth, Ours_Half, &Ours, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(LeftMonth, Sqlite_Half, &Sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(5);
