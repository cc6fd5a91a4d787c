// Records of a table in a database file beside SQLite on a file in the same
// temporary folder: 100,000 rows of an Int32 key and a 95-character text
// (100 bytes a record on our pages) inserted in one transaction, then read
// back in physical order, then reached by record number.
//
// Like for like: SQLite gets the journal and the syncs that our commit has
// (kSqliteJournal, kSqliteSync below), our page size and our page cache
// (1,000 pages of 4,096 bytes), and the same single transaction for the
// insert. Every result is checked: the rows and their key sum after each
// insert and in each scan, the key of each record reached by number. Each
// figure's label names the settings.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"
#include "engine/storage/records/VLMDiskRecordManager.h"

using namespace vlm;

namespace {

constexpr int32_t kRows = 100000;
constexpr int32_t kSession = 1;
constexpr int32_t kTextLength = 94;  // a CHAR(94) column takes 95 bytes
constexpr int32_t kPageSize = 4096;
constexpr int32_t kCachePages = 1000;
// What our commit does for durability, in SQLite's terms: it writes the old
// images of the pages it overwrites to a rollback journal beside the file and
// syncs it, writes in place, syncs the file and removes the journal: DELETE
// and NORMAL.
constexpr const char* kSqliteJournal = "DELETE";
constexpr const char* kSqliteSync = "NORMAL";
constexpr int64_t kKeySum = int64_t{kRows} * (kRows - 1) / 2;

std::string Settings(const char* Who) {
  return std::string(Who) + ": journal_mode=" + kSqliteJournal + " synchronous=" + kSqliteSync + " cache " +
         std::to_string(kCachePages) + "x" + std::to_string(kPageSize);
}

[[noreturn]] void Fail(const char* What) { throw std::runtime_error(What); }

std::string TempPath(const char* name) {
  char tmpl[] = "/tmp/quv-recbench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

void RemoveFile(const std::string& path) {
  unlink(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
}

// A database file with one table of (K INTEGER, C CHAR(94)).
struct TDiskTable {
  std::string path = TempPath("bench.quv");
  TVLMDiskPageManager pm;
  TVLMBaseFieldManager fm{nullptr};
  std::unique_ptr<TVLMInternalDBTransactedAccessFile> mostUpdated;
  std::unique_ptr<TVLMDiskRecordManager> rm;
  std::vector<uint8_t> record;

  TDiskTable() {
    pm.CreateAndOpenDatabase(path, {}, kPageSize, 8);
    for (uint16_t type : {ptFileSystemDirectory, ptActiveSessionList, ptTableList}) pm.PutPage(pm.AddPage(-2, type));
    TVLMFieldDef* key = fm.FieldDefs.AddCreated();
    key->Name = "K";
    key->SetFieldDefDataType(aftInteger, 0);
    TVLMFieldDef* text = fm.FieldDefs.AddCreated();
    text->Name = "C";
    text->SetFieldDefDataType(aftChar, kTextLength);
    fm.RecalcFieldOffsets();
    fm.InitLastAutoIncValues();
    mostUpdated = std::make_unique<TVLMInternalDBTransactedAccessFile>(&pm, ptTableMostUpdated);
    mostUpdated->CreateFile(-2);
    rm = std::make_unique<TVLMDiskRecordManager>(&pm, &fm, mostUpdated.get(), 1);
    rm->CreateRecordPageIndex();
    pm.ApplyChanges(-2);
    rm->Init(fm.FieldDefs.GetMemoryRecordBufferSize(), fm.FieldDefs.GetDiskRecordBufferSize(), 2);
    record.assign(static_cast<size_t>(fm.FieldDefs.GetMemoryRecordBufferSize()), 0);
    std::memset(record.data() + fm.FieldDefs.GetFieldDef(1)->MemoryOffset, 'x', kTextLength);
  }
  ~TDiskTable() {
    rm.reset();
    pm.CloseDatabase();
    RemoveFile(path);
  }
  void Insert(int32_t rows) {
    const int32_t keyOffset = fm.FieldDefs.GetFieldDef(0)->MemoryOffset;
    for (int32_t k = 0; k < rows; ++k) {
      std::memcpy(record.data() + keyOffset, &k, 4);
      TVLMPageItemID id{};
      if (!rm->AddRecord(kSession, record.data(), id)) Fail("insert refused");
    }
    rm->SaveMostUpdatedFile(kSession);
    pm.ApplyChanges(kSession);
  }
  // The sum of the keys read back in physical order; the row count must
  // agree with the stored one.
  int64_t KeySum() {
    std::vector<uint8_t> buffer(record.size());
    const int32_t keyOffset = fm.FieldDefs.GetFieldDef(0)->MemoryOffset;
    TVLMNavigationInfo info;
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = buffer.data();
    int64_t sum = 0, count = 0;
    for (;;) {
      rm->GetRecordBuffer(kSession, info);
      if (info.GetRecordResult != grrOK) break;
      int32_t key;
      std::memcpy(&key, buffer.data() + keyOffset, 4);
      sum += key;
      ++count;
    }
    if (count != rm->RecordCount || count != kRows) Fail("row count differs");
    return sum;
  }
};

struct TSQLiteTable {
  std::string path = TempPath("bench.sqlite");
  sqlite3* db = nullptr;
  TSQLiteTable() {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite open");
    Exec("PRAGMA page_size=" + std::to_string(kPageSize));
    Exec("PRAGMA cache_size=" + std::to_string(kCachePages));
    Exec(std::string("PRAGMA journal_mode=") + kSqliteJournal);
    Exec(std::string("PRAGMA synchronous=") + kSqliteSync);
    Exec("CREATE TABLE t(k INTEGER, c TEXT)");
  }
  void Exec(const std::string& Sql) {
    if (sqlite3_exec(db, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  }
  int64_t KeySum() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*), SUM(k) FROM t", -1, &st, nullptr);
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != kRows) Fail("row count differs");
    const int64_t sum = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    return sum;
  }
  ~TSQLiteTable() {
    sqlite3_close(db);
    RemoveFile(path);
  }
  void Insert(int32_t rows) {
    const std::string text(kTextLength, 'x');
    Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &st, nullptr);
    for (int32_t k = 0; k < rows; ++k) {
      sqlite3_bind_int(st, 1, k);
      sqlite3_bind_text(st, 2, text.data(), kTextLength, SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) Fail("sqlite insert");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec("COMMIT");
  }
};

// Filling a fresh table; making and freeing it is not part of the work.
template <class TTable>
void BM_Insert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<TTable>();
    state.ResumeTiming();
    table->Insert(kRows);
    state.PauseTiming();
    if (table->KeySum() != kKeySum) Fail("key sum after the insert differs");
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(Settings(std::is_same_v<TTable, TDiskTable> ? "ours" : "SQLite") + ", one transaction");
}

void BM_DiskScan(benchmark::State& state) {
  TDiskTable table;
  table.Insert(kRows);
  std::vector<uint8_t> buffer(table.record.size());
  const int32_t keyOffset = table.fm.FieldDefs.GetFieldDef(0)->MemoryOffset;
  for (auto _ : state) {
    TVLMNavigationInfo info;
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = buffer.data();
    int64_t sum = 0;
    for (;;) {
      table.rm->GetRecordBuffer(kSession, info);
      if (info.GetRecordResult != grrOK) break;
      int32_t key;
      std::memcpy(&key, buffer.data() + keyOffset, 4);
      sum += key;
    }
    if (sum != kKeySum) Fail("scan sum differs");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(Settings("ours"));
}

void BM_SQLiteScan(benchmark::State& state) {
  TSQLiteTable table;
  table.Insert(kRows);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(table.db, "SELECT k, c FROM t", -1, &st, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int(st, 0);
      benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
    }
    sqlite3_reset(st);
    if (sum != kKeySum) Fail("scan sum differs");
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(Settings("SQLite"));
}

// Random record numbers (our 1-based physical record numbers, SQLite's rowid).
void BM_DiskSeekRecNo(benchmark::State& state) {
  TDiskTable table;
  table.Insert(kRows);
  std::vector<uint8_t> buffer(table.record.size());
  const int32_t keyOffset = table.fm.FieldDefs.GetFieldDef(0)->MemoryOffset;
  std::mt19937 random(3);
  for (auto _ : state) {
    TVLMNavigationInfo info;
    const int64_t recNo = 1 + static_cast<int64_t>(random() % kRows);
    table.rm->SetRecNo(kSession, recNo, info.RecordID);
    info.GetRecordMode = grmCurrent;
    info.RecordBuffer = buffer.data();
    table.rm->GetRecordBuffer(kSession, info);
    int32_t key;
    std::memcpy(&key, buffer.data() + keyOffset, 4);
    if (info.GetRecordResult != grrOK || key != recNo - 1) Fail("record number reached the wrong row");
  }
  state.SetLabel(Settings("ours"));
}

void BM_SQLiteSeekRowid(benchmark::State& state) {
  TSQLiteTable table;
  table.Insert(kRows);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(table.db, "SELECT k, c FROM t WHERE rowid = ?", -1, &st, nullptr);
  std::mt19937 random(3);
  for (auto _ : state) {
    const int64_t rowid = 1 + static_cast<int64_t>(random() % kRows);
    sqlite3_bind_int64(st, 1, rowid);
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != rowid - 1)
      Fail("rowid reached the wrong row");
    benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  state.SetLabel(Settings("SQLite"));
}

}  // namespace

BENCHMARK(BM_Insert<TDiskTable>)->Name("BM_DiskInsert")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TSQLiteTable>)->Name("BM_SQLiteInsert")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskSeekRecNo);
BENCHMARK(BM_SQLiteSeekRowid);
