// Filling and reading the MEMORY and TEMP engines' tables, beside SQLite's
// in-memory database doing the same work: 1,000,000 rows of (INTEGER,
// VARCHAR(20), DOUBLE) inserted one by one, then read back whole; and the
// same inserts into a table with an index on ID, where every insert outside
// a transaction commits the index pages it changed.
//
// Our rows go in through the table object's InsertRecord, as a cursor's post
// does, and come back through the table's record store in physical order,
// each column read out of the record as the dataset layer reads it. SQLite
// inserts with one prepared statement inside one transaction and reads with
// a full SELECT.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/storage/btree/VLMBTreeRecordIndex.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "engine/storage/tables/VLMIndexManager.h"
#include "tests/engine/storage/SessionTestUtil.h"
#include "tests/engine/storage/TestCursor.h"

using namespace vlm;

namespace {

constexpr int32_t kRows = 1000000;

// The text of row i, at most 20 characters.
int RowName(int32_t i, char* Out) { return std::snprintf(Out, 21, "name-%d", i); }
double RowValue(int32_t i) { return i * 0.25; }

// What a scan of all rows adds up, so that no read can be skipped.
struct TScanSum {
  int64_t Ints = 0;
  int64_t TextBytes = 0;
  double Values = 0;
};

// One table T (ID INTEGER, NAME VARCHAR(20), VAL DOUBLE) of a MEMORY or TEMP
// database, with a cursor to post through; Indexed adds a B-tree index on ID.
template <class TDatabase, bool Indexed = false>
class TRamTable {
public:
  TRamTable() {
    db.ConnectSession(&session);
    cursor.Session = &session;
    cursor.TableName = "T";
    cursor.DisableTempFiles = true;
    table = db.CreateTableData(&cursor);
    TVLMFieldDefs fields;
    AddColumn(fields, "ID", aftInteger, 0);
    AddColumn(fields, "NAME", aftString, 20);
    AddColumn(fields, "VAL", aftDouble, 0);
    TVLMIndexDefs indexes;
    if (Indexed) {
      if (!IndexFactory()) RegisterBTreeRecordIndex();
      TVLMIndexDef* def = indexes.AddCreated();
      def->Name = "BY_ID";
      def->AssignByNames({"ID"}, {""}, {""});
    }
    TVLMConstraintDefs constraints;
    table->CreateTable(&cursor, fields, indexes, constraints);
    cursor.IndexDefs.Assign(table->IndexManager->IndexDefs);
    cursor.FieldDefs.Assign(table->FieldManager->FieldDefs);
    cursor.InitRecordLayout();
    cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
  }
  ~TRamTable() {
    cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
    db.DisconnectSession(&session);
  }

  void Fill() {
    const TVLMFieldDefs& defs = cursor.FieldDefs;
    char name[21];
    for (int32_t i = 0; i < kRows; ++i) {
      uint8_t* record = cursor.CurrentRecordBuffer;
      cursor.InternalInitRecord(record, true);
      const double value = RowValue(i);
      RowName(i, name);
      SetRecordFieldData(0, defs, &i, record);
      SetRecordFieldData(1, defs, name, record);
      SetRecordFieldData(2, defs, &value, record);
      TVLMCursor* c = &cursor;
      if (!table->InsertRecord(c)) throw std::runtime_error("insert refused");
    }
  }

  TScanSum Scan() {
    const TVLMFieldDefs& defs = cursor.FieldDefs;
    TScanSum sum;
    TVLMNavigationInfo info;
    info.RecordBuffer = cursor.CurrentRecordBuffer;
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    int32_t id;
    char name[21];
    double value;
    for (table->RecordManager->GetRecordBuffer(0, info); info.GetRecordResult == grrOK;
         table->RecordManager->GetRecordBuffer(0, info)) {
      GetRecordFieldData(0, defs, &id, info.RecordBuffer);
      GetRecordFieldData(1, defs, name, info.RecordBuffer);
      GetRecordFieldData(2, defs, &value, info.RecordBuffer);
      sum.Ints += id;
      sum.TextBytes += static_cast<int64_t>(std::strlen(name));
      sum.Values += value;
    }
    return sum;
  }

  int64_t Count() { return table->RecordManager->RecordCount; }

private:
  static void AddColumn(TVLMFieldDefs& Fields, const char* Name, TVLMAdvancedFieldType Type, int32_t Size) {
    TVLMFieldDef* def = Fields.AddCreated();
    def->Name = Name;
    def->SetFieldDefDataType(Type, Size);
  }

  TDatabase db;
  quvtest::TestSession session;
  quvtest::TTestCursor cursor;
  TVLMTableData* table = nullptr;  // owned by db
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

  TScanSum Scan() {
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT ID, NAME, VAL FROM T", -1, &select, nullptr));
    TScanSum sum;
    while (sqlite3_step(select) == SQLITE_ROW) {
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
  for (auto _ : state) {
    auto table = std::make_unique<TTable>();
    table->Fill();
    benchmark::DoNotOptimize(table.get());
    state.PauseTiming();  // freeing the table is not part of the work
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

template <class TTable>
void BM_Scan(benchmark::State& state) {
  TTable table;
  table.Fill();
  for (auto _ : state) {
    TScanSum sum = table.Scan();
    benchmark::DoNotOptimize(sum);
    if (sum.TextBytes == 0) state.SkipWithError("nothing read");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_Insert<TRamTable<TVLMMemoryDatabaseData>>)->Name("Insert/MEMORY")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TRamTable<TVLMTemporaryDatabaseData>>)->Name("Insert/TEMP")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TSqliteTable<>>)->Name("Insert/SQLite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan<TRamTable<TVLMMemoryDatabaseData>>)->Name("Scan/MEMORY")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan<TRamTable<TVLMTemporaryDatabaseData>>)->Name("Scan/TEMP")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan<TSqliteTable<>>)->Name("Scan/SQLite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TRamTable<TVLMMemoryDatabaseData, true>>)
    ->Name("InsertIndexed/MEMORY")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TRamTable<TVLMTemporaryDatabaseData, true>>)
    ->Name("InsertIndexed/TEMP")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TSqliteTable<true>>)->Name("InsertIndexed/SQLite")->Unit(benchmark::kMillisecond);
