// CREATE INDEX on a postings table of 1,000,000 rows, run as SQL text by our
// processor beside SQLite on the same rows, in the same temporary folder.
//
// Table postings: ID (autoincrement), Datum DATE, SKto and HKto (debit and
// credit account, text of 12), Betrag CURRENCY, Text (text of 40). The rows
// are put in once, outside the timing, in one transaction on each side.
// Each iteration times one CREATE INDEX (on Datum, on SKto, and on HKto
// with Datum); afterwards, outside the timing, the index is checked (ours:
// a walk along it through the table component meets every row in key
// order; SQLite: its count through the index) and dropped again.
//
// Like for like: page size 4,096 bytes and a page cache of 1,000 pages on
// both sides; both keep a rollback journal beside the file and neither syncs
// the disk (our syncs are switched off for this binary by NoDiskSyncs.cpp,
// SQLite runs synchronous=OFF, journal_mode=DELETE); SQLite holds the file
// exclusively (locking_mode=EXCLUSIVE) as our single-user database does.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/EngineBench.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/VLMSQLEngine.h"
#include "engine/sql/expr/VLMExpressionFactory.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "tests/engine/sql/StatementTestQuery.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int32_t kRows = 1000000;
constexpr int32_t kCachePages = 1000;
constexpr int32_t kPageSize = 4096;

// Field numbers of postings.
constexpr int32_t kDatum = 1, kSKto = 2, kHKto = 3, kBetrag = 4, kText = 5;

// The rows: dates over four years (day numbers of the engine), 500 debit and
// 700 credit accounts, amounts in cents.
int32_t Day(int64_t i) { return 738000 + static_cast<int32_t>((i * 7919) % 1461); }
void Account(char (&out)[13], const char* Prefix, int64_t No) {
  std::memset(out, 0, sizeof out);
  std::snprintf(out, sizeof out, "%s%04lld", Prefix, static_cast<long long>(No));
}
int64_t SKto(int64_t i) { return (i * 31) % 500; }
int64_t HKto(int64_t i) { return (i * 17) % 700; }

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

struct TIndexCase {
  const char* Name;
  const char* Columns;  // as written in both statements
};
const TIndexCase kCases[] = {
    {"ix_datum", "Datum"},
    {"ix_skto", "SKto"},
    {"ix_hkto_datum", "HKto, Datum"},
};

// ------------------------------------------------------------------ ours

class TOurs {
public:
  TOurs() {
    FDb.SetDatabaseName("Bench");
    FDb.SetDatabaseFileName(FFolder + "/bench.quv");
    FDb.SetPageSize(kPageSize);
    FDb.CreateDatabase();
    FDb.Open();
    Run("CREATE TABLE postings (ID AUTOINC, Datum DATE, SKto VARCHAR(12), HKto VARCHAR(12), Betrag CURRENCY, "
        "Text VARCHAR(40))");
    Fill();
  }
  ~TOurs() {
    FDb.Close();
    RemoveFolder(FFolder, "bench.quv");
  }

  void Run(const std::string& Sql) {
    TVLMSQLProcessor processor(&FQuery);
    processor.PrepareStatement(Sql);
    processor.ExecuteQuery();
  }

  // A walk along the index meets every row, keys in order.
  void Check(const TIndexCase& Case) {
    TVLMTable table;
    table.SetDatabaseName("Bench");
    table.SetTableName("postings");
    table.SetIndexName(Case.Name);
    table.Open();
    int64_t rows = 0;
    std::string last;
    for (table.First(); !table.Eof(); table.Next()) {
      std::string key;
      for (const char* column : {"HKto", "SKto", "Datum"}) {
        if (!std::strstr(Case.Columns, column)) continue;
        const plat::db::TField& field = table.FieldByName(column);
        if (std::strcmp(column, "Datum") == 0) {
          char day[16];
          std::snprintf(day, sizeof day, "%08.0f", field.AsFloat());
          key += day;
        } else {
          key += field.AsString();
        }
        key += "|";
      }
      if (rows > 0 && key < last) Fail("index out of order at row " + std::to_string(rows));
      last = key;
      ++rows;
    }
    table.Close();
    if (rows != kRows) Fail("the index walk met " + std::to_string(rows) + " rows");
  }

private:
  void Fill() {
    TVLMLocalCursor cursor;
    OpenStoredTable(cursor, FDb.Handle(), "postings");
    FDb.StartTransaction();
    char account[13];
    char text[41];
    for (int64_t i = 0; i < kRows; ++i) {
      cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
      // A date field takes the dataset's form, a TDateTime (8 bytes).
      const TDateTime day = VLMDateToDate(Day(i));
      cursor.SetFieldData(kDatum, &day, cursor.CurrentRecordBuffer);
      Account(account, "S", SKto(i));
      cursor.SetFieldData(kSKto, account, cursor.CurrentRecordBuffer);
      Account(account, "H", HKto(i));
      cursor.SetFieldData(kHKto, account, cursor.CurrentRecordBuffer);
      const int64_t amount = (i % 100000) * 10000;
      cursor.SetFieldData(kBetrag, &amount, cursor.CurrentRecordBuffer);
      std::memset(text, 0, sizeof text);
      std::snprintf(text, sizeof text, "Buchung %lld", static_cast<long long>(i));
      cursor.SetFieldData(kText, text, cursor.CurrentRecordBuffer);
      cursor.InternalPost(true);
      if (cursor.ErrorCode != cecOK) Fail("insert ended with " + std::to_string(cursor.ErrorCode));
    }
    FDb.Commit(false);
    cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
    cursor.CloseTable();
  }

  std::string FFolder = TempFolder("createindexbench");
  TVLMDatabase FDb;
  quvtest::TStatementTestQuery FQuery{&FDb, "Bench"};
};

// ---------------------------------------------------------------- SQLite

class TSqlite {
public:
  TSqlite() : FDb(FFolder.Path + "/bench.sqlite", kPageSize, kCachePages, true) {
    FDb.Exec("CREATE TABLE postings (id INTEGER PRIMARY KEY AUTOINCREMENT, datum INTEGER, skto VARCHAR(12), "
             "hkto VARCHAR(12), betrag INTEGER, text VARCHAR(40))");
    sqlite3_stmt* insert = FDb.Prepare("INSERT INTO postings (datum, skto, hkto, betrag, text) VALUES (?, ?, ?, ?, ?)");
    FDb.Exec("BEGIN");
    char skto[13], hkto[13], text[41];
    for (int64_t i = 0; i < kRows; ++i) {
      Account(skto, "S", SKto(i));
      Account(hkto, "H", HKto(i));
      std::snprintf(text, sizeof text, "Buchung %lld", static_cast<long long>(i));
      sqlite3_bind_int64(insert, 1, Day(i));
      sqlite3_bind_text(insert, 2, skto, -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, hkto, -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 4, (i % 100000) * 10000);
      sqlite3_bind_text(insert, 5, text, -1, SQLITE_STATIC);
      FDb.Step(insert);
    }
    FDb.Exec("COMMIT");
    sqlite3_finalize(insert);
  }

  void Run(const std::string& Sql) { FDb.Exec(Sql); }

  void Check(const TIndexCase& Case) {
    const std::string sql = std::string("SELECT count(*) FROM postings INDEXED BY ") + Case.Name;
    sqlite3_stmt* count = FDb.Prepare(sql.c_str());
    int64_t rows = -1;
    if (sqlite3_step(count) == SQLITE_ROW) rows = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    if (rows != kRows) Fail("the index counts " + std::to_string(rows) + " rows");
  }

private:
  struct TFolder {
    std::string Path = TempFolder("createindexbench");
    ~TFolder() { RemoveFolder(Path, "bench.sqlite"); }
  } FFolder;
  TSqliteDb FDb;
};

// --------------------------------------------------------------- runs

template <class TEngine>
void CreateIndex(benchmark::State& State, const TIndexCase& Case, const char* DropIndex) {
  static TVLMSQLEngineScope engine;
  static TVLMHeadlessWindows windows;
  static TVLMEngineWindowsScope windowsScope{windows};
  static TEngine* table = new TEngine();  // the rows are put in once
  const std::string create = std::string("CREATE INDEX ") + Case.Name + " ON postings (" + Case.Columns + ")";
  const std::string drop = std::string(DropIndex) + Case.Name;
  for (auto _ : State) {
    table->Run(create);
    State.PauseTiming();
    try {
      table->Check(Case);
    } catch (const std::exception& e) {
      State.SkipWithError(e.what());
      break;
    }
    table->Run(drop);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

void Ours(benchmark::State& State, int Case) { CreateIndex<TOurs>(State, kCases[Case], "DROP INDEX postings."); }
void Sqlite(benchmark::State& State, int Case) { CreateIndex<TSqlite>(State, kCases[Case], "DROP INDEX "); }

BENCHMARK_CAPTURE(Ours, CreateIndex_Datum, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, CreateIndex_Datum, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Ours, CreateIndex_SKto, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, CreateIndex_SKto, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Ours, CreateIndex_HKto_Datum, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, CreateIndex_HKto_Datum, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

const int kSettings = [] {
  benchmark::AddCustomContext("rows", std::to_string(kRows));
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("sqlite", "synchronous=OFF, journal_mode=DELETE, locking_mode=EXCLUSIVE");
  benchmark::AddCustomContext("ours", "single-user file, rollback journal, no syncs; SQL text through the processor");
  return 0;
}();

}  // namespace
