// Records of a table in a database file beside SQLite on a file in the same
// temporary folder: 100,000 rows of an Int32 key and a 95-character text
// (100 bytes a record on our pages) inserted in one transaction, then read
// back in physical order, then reached by record number.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"
#include "engine/storage/records/VLMDiskRecordManager.h"

using namespace vlm;

namespace {

constexpr int32_t kRows = 100000;
constexpr int32_t kSession = 1;
constexpr int32_t kTextLength = 94;  // a CHAR(94) column takes 95 bytes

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
    pm.CreateAndOpenDatabase(path, {}, 4096, 8);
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
      if (!rm->AddRecord(kSession, record.data(), id)) throw std::runtime_error("insert refused");
    }
    rm->SaveMostUpdatedFile(kSession);
    pm.ApplyChanges(kSession);
  }
};

struct TSQLiteTable {
  std::string path = TempPath("bench.sqlite");
  sqlite3* db = nullptr;
  TSQLiteTable() {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(k INTEGER, c TEXT)", nullptr, nullptr, nullptr);
  }
  ~TSQLiteTable() {
    sqlite3_close(db);
    RemoveFile(path);
  }
  void Insert(int32_t rows) {
    const std::string text(kTextLength, 'x');
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &st, nullptr);
    for (int32_t k = 0; k < rows; ++k) {
      sqlite3_bind_int(st, 1, k);
      sqlite3_bind_text(st, 2, text.data(), kTextLength, SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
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
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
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
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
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
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Random record numbers (our 1-based physical record numbers, SQLite's rowid).
void BM_DiskSeekRecNo(benchmark::State& state) {
  TDiskTable table;
  table.Insert(kRows);
  std::vector<uint8_t> buffer(table.record.size());
  std::mt19937 random(3);
  for (auto _ : state) {
    TVLMNavigationInfo info;
    table.rm->SetRecNo(kSession, 1 + static_cast<int64_t>(random() % kRows), info.RecordID);
    info.GetRecordMode = grmCurrent;
    info.RecordBuffer = buffer.data();
    table.rm->GetRecordBuffer(kSession, info);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_SQLiteSeekRowid(benchmark::State& state) {
  TSQLiteTable table;
  table.Insert(kRows);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(table.db, "SELECT k, c FROM t WHERE rowid = ?", -1, &st, nullptr);
  std::mt19937 random(3);
  for (auto _ : state) {
    sqlite3_bind_int64(st, 1, 1 + static_cast<int64_t>(random() % kRows));
    if (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

}  // namespace

BENCHMARK(BM_Insert<TDiskTable>)->Name("BM_DiskInsert")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TSQLiteTable>)->Name("BM_SQLiteInsert")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskSeekRecNo);
BENCHMARK(BM_SQLiteSeekRowid);
