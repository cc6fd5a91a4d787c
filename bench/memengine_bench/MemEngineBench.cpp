// Filling and reading the MEMORY and TEMP engines' tables, beside SQLite's
// in-memory database doing the same work: 1,000,000 rows of (INTEGER,
// VARCHAR(20), DOUBLE) inserted one by one, then read back whole; and the
// same inserts into a table with an index on ID.
//
// Like for like: our rows go in and come back through the local cursor, as
// the dataset layer drives it (the table object's lock, the autoincrement
// and constraint steps of a post, each column read out of the record), as
// SQLite's go through SQL statements; both fill inside one transaction (our
// session's, SQLite's BEGIN / COMMIT) and read outside one; neither touches
// a disk. Every fill and every scan is checked by the rows' count and sums.
// Each figure's label says what it measured.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMLocalSession.h"
#include "engine/components/VLMMain.h"
#include "engine/storage/tables/VLMBTreeRecordIndex.h"
#include "engine/storage/tables/VLMIndexManager.h"

using namespace vlm;

namespace {

constexpr int32_t kRows = 1000000;

// The text of row i, at most 20 characters.
int RowName(int32_t i, char* Out) { return std::snprintf(Out, 21, "name-%d", i); }
double RowValue(int32_t i) { return i * 0.25; }

// What a scan of all rows adds up, so that no read can be skipped.
struct TScanSum {
  int64_t Count = 0;
  int64_t Ints = 0;
  int64_t TextBytes = 0;
  double Values = 0;
  bool operator==(const TScanSum&) const = default;
};

const TScanSum& Expected() {
  static const TScanSum sum = [] {
    TScanSum s;
    char name[21];
    for (int32_t i = 0; i < kRows; ++i) {
      ++s.Count;
      s.Ints += i;
      s.TextBytes += RowName(i, name);
      s.Values += RowValue(i);
    }
    return s;
  }();
  return sum;
}

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

// One table T (ID INTEGER, NAME VARCHAR(20), VAL DOUBLE) of the MEMORY or
// TEMP database, reached through a local cursor; Indexed adds a B-tree
// index on ID.
template <bool Temp, bool Indexed = false>
class TRamTable {
public:
  TRamTable() {
    StartEngine();
    if (Indexed && !IndexFactory()) RegisterBTreeRecordIndex();
    FSession = std::make_unique<TVLMLocalSession>();
    FSession->DatabaseName = Temp ? "TEMP" : "MEMORY";
    FSession->DatabaseFileName = FSession->DatabaseName;
    FSession->SetConnected(true);
    TVLMFieldDefs fields;
    AddColumn(fields, "ID", aftInteger, 0);
    AddColumn(fields, "NAME", aftString, 20);
    AddColumn(fields, "VAL", aftDouble, 0);
    TVLMIndexDefs indexes;
    if (Indexed) {
      TVLMIndexDef* def = indexes.AddCreated();
      def->Name = "BY_ID";
      def->AssignByNames({"ID"}, {""}, {""});
    }
    TVLMConstraintDefs constraints;
    FCursor.Session = FSession.get();
    FCursor.TableName = "T";
    FCursor.DisableTempFiles = true;
    FCursor.CreateTable(fields, indexes, constraints);
    FCursor.OpenTableByFieldDefs(fields, indexes, constraints);
    FCursor.InternalInitFieldDefs();
    FCursor.CurrentRecordBuffer = FCursor.AllocateRecordBuffer();
  }
  ~TRamTable() {
    FCursor.CloseTable();
    FSession->SetConnected(false);
    FSession.reset();
    StopEngine();
  }

  void Fill() {
    char name[21];
    FSession->StartTransaction();
    for (int32_t i = 0; i < kRows; ++i) {
      uint8_t* record = FCursor.CurrentRecordBuffer;
      FCursor.InternalInitRecord(record, true);
      const double value = RowValue(i);
      RowName(i, name);
      FCursor.SetFieldData(0, &i, record);
      FCursor.SetFieldData(1, name, record);
      FCursor.SetFieldData(2, &value, record);
      FCursor.InternalPost(true);
      if (FCursor.ErrorCode != cecOK) Fail("insert ended with " + std::to_string(FCursor.ErrorCode));
    }
    FSession->Commit(false);
  }

  TScanSum Scan() {
    TScanSum sum;
    int32_t id;
    char name[21];
    double value;
    FCursor.InternalFirst();
    while (FCursor.GetRecordBuffer(grmNext) == grrOK) {
      const uint8_t* record = FCursor.CurrentRecordBuffer;
      FCursor.GetFieldData(0, &id, record);
      FCursor.GetFieldData(1, name, record);
      FCursor.GetFieldData(2, &value, record);
      ++sum.Count;
      sum.Ints += id;
      sum.TextBytes += static_cast<int64_t>(std::strlen(name));
      sum.Values += value;
    }
    return sum;
  }

  static std::string Label() {
    return std::string(Temp ? "TEMP" : "MEMORY") + " through the local cursor, fill in one transaction";
  }

private:
  static void AddColumn(TVLMFieldDefs& Fields, const char* Name, TVLMAdvancedFieldType Type, int32_t Size) {
    TVLMFieldDef* def = Fields.AddCreated();
    def->Name = Name;
    def->SetFieldDefDataType(Type, Size);
  }

  std::unique_ptr<TVLMLocalSession> FSession;
  TVLMLocalCursor FCursor;
};

// The same table in SQLite's in-memory database.
template <bool Indexed = false>
class TSqliteTable {
public:
  TSqliteTable() {
    Check(sqlite3_open(":memory:", &db));
    Exec("CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), VAL DOUBLE)");
    if (Indexed) Exec("CREATE INDEX BY_ID ON T (ID)");
  }
  ~TSqliteTable() { sqlite3_close(db); }

  void Fill() {
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, ?)", -1, &insert, nullptr));
    char name[21];
    for (int32_t i = 0; i < kRows; ++i) {
      const int length = RowName(i, name);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name, length, SQLITE_STATIC);
      sqlite3_bind_double(insert, 3, RowValue(i));
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  static std::string Label() { return "SQLite :memory: through SQL, fill in one transaction"; }

  TScanSum Scan() {
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT ID, NAME, VAL FROM T", -1, &select, nullptr));
    TScanSum sum;
    while (sqlite3_step(select) == SQLITE_ROW) {
      ++sum.Count;
      sum.Ints += sqlite3_column_int(select, 0);
      sum.TextBytes += static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(select, 1))));
      sum.Values += sqlite3_column_double(select, 2);
    }
    sqlite3_finalize(select);
    return sum;
  }

private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  void Exec(const char* Sql) { Check(sqlite3_exec(db, Sql, nullptr, nullptr, nullptr)); }

  sqlite3* db = nullptr;
};

template <class TTable>
void BM_Insert(benchmark::State& state) {
  Expected();
  for (auto _ : state) {
    auto table = std::make_unique<TTable>();
    table->Fill();
    state.PauseTiming();  // checking and freeing the table is not part of the work
    if (!(table->Scan() == Expected())) Fail("rows after the insert differ");
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(TTable::Label());
}

template <class TTable>
void BM_Scan(benchmark::State& state) {
  TTable table;
  table.Fill();
  for (auto _ : state) {
    const TScanSum sum = table.Scan();
    if (!(sum == Expected())) Fail("rows of the scan differ");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(TTable::Label());
}

}  // namespace

BENCHMARK(BM_Insert<TRamTable<false>>)->Name("Insert/MEMORY")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TRamTable<true>>)->Name("Insert/TEMP")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TSqliteTable<>>)->Name("Insert/SQLite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan<TRamTable<false>>)->Name("Scan/MEMORY")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan<TRamTable<true>>)->Name("Scan/TEMP")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan<TSqliteTable<>>)->Name("Scan/SQLite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TRamTable<false, true>>)
    ->Name("InsertIndexed/MEMORY")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TRamTable<true, true>>)
    ->Name("InsertIndexed/TEMP")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TSqliteTable<true>>)->Name("InsertIndexed/SQLite")->Unit(benchmark::kMillisecond);
