// Searches and BLOB values through the local cursor beside SQLite on the same
// data, in the same temporary folder. Table T of 1,000,000 rows as
// bench/SearchBenchData.h builds it. Table B: 1,000 values of 100 KiB in a
// BLOB column without compression.
//   Locate_Indexed: Locate by K (SQLite: WHERE K=?, its index on K).
//   Locate_Scan:    Locate by U, which no index fits (SQLite: WHERE U=?).
//   FilteredWalk:   the filter "V < 10" (100,000 rows) activated afresh, then
//                   every visible record with ID, K and N read (SQLite:
//                   SELECT ID, K, N FROM T WHERE V < 10).
//   BlobWrite:      1,000 new records with their value written through a
//                   stream, in one transaction, into an emptied table.
//   BlobRead:       every value of B read whole into a buffer of our own.
// Like for like: one single-user session that holds the file (SQLite
// locking_mode=EXCLUSIVE), page caches of 1,000 pages of 4,096 bytes on both
// sides, a rollback journal on disk (journal_mode=DELETE) and no syncs on
// either side (synchronous=OFF; ours switched off by NoDiskSyncs.cpp). Keys come from one seeded sequence for both; every
// answer is checked against the model of the rows, and a difference stops
// the benchmark with an error.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/EngineBench.h"
#include "bench/SearchBenchData.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMLocalSession.h"
#include "engine/sql/VLMSQLEngine.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int32_t kRows = kSearchRows;
constexpr int32_t kBlobs = 1000;
constexpr int32_t kBlobSize = 100 * 1024;
constexpr int32_t kCachePages = kSearchCachePages;
constexpr int32_t kPageSize = kSearchPageSize;

// A BLOB value: the same pseudo-random bytes, the record's ID in front.
const std::vector<uint8_t>& BlobBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::mt19937 random(100);
    std::vector<uint8_t> b(kBlobSize);
    for (uint8_t& x : b) x = static_cast<uint8_t>(random());
    return b;
  }();
  return bytes;
}
std::vector<uint8_t> BlobValue(int32_t ID) {
  std::vector<uint8_t> b = BlobBytes();
  std::memcpy(b.data(), &ID, sizeof ID);
  return b;
}

// The temporary folder of both engines' files. Made before either engine's
// tables, it goes after both, when the process ends.
const std::string& Folder() {
  static const TTempFolder folder("searchbench");
  return folder.Path;
}

// ------------------------------------------------------------------ ours

class TOurs {
public:
  TOurs() {
    const std::string path = Folder() + "/bench.quv";
    auto creator = NewLocalSession(path);
    creator->CreateDatabase();
    FSession = NewLocalSession(path);
    FSession->SetConnected(true);
    FillSearchTable(FSession.get());
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    Open(T, "T", fields, indexes, false);
    NewBlobTable();
  }
  ~TOurs() {
    T.CloseTable();
    B.CloseTable();
    FSession->SetConnected(false);
    unlink((Folder() + "/bench.quv").c_str());
  }

  // The ID of the record found, -1 when none.
  int64_t Locate(const char* Field, int32_t Key) {
    TVLMVariant v;
    v.SetAsInteger(Key);
    if (!T.Locate({Field}, {&v}, false, false)) return -1;
    return GetInt(T, colID);
  }

  // The sum of the IDs seen; the count of records in Count.
  int64_t FilteredWalk(int64_t& Count) {
    T.ActivateFilters("V < 10", false, false);
    int64_t sum = 0;
    Count = 0;
    char name[21];
    T.InternalFirst();
    while (T.GetRecordBuffer(grmNext) == grrOK) {
      sum += GetInt(T, colID);
      int64_t k = GetInt(T, colK);
      benchmark::DoNotOptimize(k);
      T.GetFieldData(colN, name, T.CurrentRecordBuffer);
      benchmark::DoNotOptimize(name);
      ++Count;
    }
    T.DeactivateFilters();
    return sum;
  }

  void NewBlobTable() {
    TVLMFieldDefs fields;
    AddField(fields, "ID", aftInteger, 0);
    AddField(fields, "D", aftBlob, 0);
    TVLMIndexDefs indexes;
    B.CloseTable();
    B.FreeRecordBuffer(B.CurrentRecordBuffer);
    Open(B, "B", fields, indexes, true);
  }

  void WriteBlobs() {
    FSession->StartTransaction();
    for (int32_t id = 0; id < kBlobs; ++id) {
      B.InternalInitRecord(B.CurrentRecordBuffer, true);
      SetInt(B, 0, id);
      const std::vector<uint8_t> value = BlobValue(id);
      TVLMStream* s = B.InternalCreateBlobStream(true, false, 1, bomWrite, false);
      if (!s || s->Write(value.data(), kBlobSize) != kBlobSize) Fail("BLOB write");
      B.InternalPost(true);
      Check(B, "BLOB insert");
    }
    FSession->Commit(false);
  }

  // Every value read whole into Into; the number of values whose ID and
  // size are right.
  int32_t ReadBlobs(std::vector<uint8_t>& Into) {
    int32_t good = 0;
    B.InternalFirst();
    while (B.GetRecordBuffer(grmNext) == grrOK) {
      TVLMStream* s = B.InternalCreateBlobStream(false, false, 1, bomRead, false);
      if (!s) Fail("no BLOB stream");
      const int64_t size = s->Size();
      Into.resize(static_cast<size_t>(size));
      const int32_t got = s->Read(Into.data(), static_cast<int32_t>(size));
      int32_t id = -1;
      std::memcpy(&id, Into.data(), sizeof id);
      if (got == kBlobSize && size == kBlobSize && id == GetInt(B, 0)) ++good;
      B.InternalCloseBLOB(1);
    }
    return good;
  }

private:
  void Open(TVLMLocalCursor& C, const char* Table, TVLMFieldDefs& Fields, TVLMIndexDefs& Indexes, bool Create) {
    TVLMConstraintDefs constraints;
    C.Session = FSession.get();
    C.TableName = Table;
    if (Create) C.CreateTable(Fields, Indexes, constraints);
    C.OpenTableByFieldDefs(Fields, Indexes, constraints);
    C.InternalInitFieldDefs();
    C.CurrentRecordBuffer = C.AllocateRecordBuffer();
  }
  static void SetInt(TVLMLocalCursor& C, int32_t Field, int64_t Value) {
    const auto v = static_cast<int32_t>(Value);
    C.SetFieldData(Field, &v, C.CurrentRecordBuffer);
  }
  static int64_t GetInt(TVLMLocalCursor& C, int32_t Field) {
    int32_t v = 0;
    C.GetFieldData(Field, &v, C.CurrentRecordBuffer);
    return v;
  }
  static void Check(TVLMLocalCursor& C, const char* What) {
    if (C.ErrorCode != cecOK) Fail(std::string(What) + " ended with " + std::to_string(C.ErrorCode));
  }

  std::unique_ptr<TVLMLocalSession> FSession;
  TVLMLocalCursor T, B;
};

// ---------------------------------------------------------------- SQLite

class TSqlite : public TSqliteSearch {
public:
  TSqlite() : TSqliteSearch(Folder() + "/bench.sqlite") {
    Exec("CREATE TABLE B (ID INTEGER, D BLOB)");
    FBlobInsert = Prepare("INSERT INTO B VALUES (?, ?)");
    FBlobRead = Prepare("SELECT ID, D FROM B");
  }
  ~TSqlite() {
    for (sqlite3_stmt* st : {FBlobInsert, FBlobRead}) sqlite3_finalize(st);
  }

  void NewBlobTable() { Exec("DELETE FROM B"); }

  void WriteBlobs() {
    Exec("BEGIN");
    for (int32_t id = 0; id < kBlobs; ++id) {
      const std::vector<uint8_t> value = BlobValue(id);
      sqlite3_bind_int64(FBlobInsert, 1, id);
      sqlite3_bind_blob(FBlobInsert, 2, value.data(), kBlobSize, SQLITE_STATIC);
      Step(FBlobInsert);
    }
    Exec("COMMIT");
  }

  int32_t ReadBlobs(std::vector<uint8_t>& Into) {
    int32_t good = 0;
    while (sqlite3_step(FBlobRead) == SQLITE_ROW) {
      const int32_t size = sqlite3_column_bytes(FBlobRead, 1);
      Into.resize(static_cast<size_t>(size));
      std::memcpy(Into.data(), sqlite3_column_blob(FBlobRead, 1), static_cast<size_t>(size));
      int32_t id = -1;
      std::memcpy(&id, Into.data(), sizeof id);
      if (size == kBlobSize && id == sqlite3_column_int64(FBlobRead, 0)) ++good;
    }
    sqlite3_reset(FBlobRead);
    return good;
  }

private:
  void Exec(const std::string& Sql) { FDb.Exec(Sql); }
  sqlite3_stmt* Prepare(const char* Sql) { return FDb.Prepare(Sql); }
  void Step(sqlite3_stmt* St) { FDb.Step(St); }

  sqlite3_stmt *FBlobInsert = nullptr, *FBlobRead = nullptr;
};

// Each engine's tables are built once, at their first use.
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
void BlobWrite(benchmark::State& State, E& (*Engine)()) {
  E& e = Engine();
  for (auto _ : State) {
    State.PauseTiming();
    e.NewBlobTable();
    State.ResumeTiming();
    e.WriteBlobs();
  }
  std::vector<uint8_t> buffer;
  if (e.ReadBlobs(buffer) != kBlobs) State.SkipWithError("the values read back differ");
  State.SetBytesProcessed(State.iterations() * int64_t{kBlobs} * kBlobSize);
}

template <class E>
void BlobRead(benchmark::State& State, E& (*Engine)()) {
  E& e = Engine();
  std::vector<uint8_t> buffer;
  if (e.ReadBlobs(buffer) != kBlobs) e.WriteBlobs();
  for (auto _ : State) {
    if (e.ReadBlobs(buffer) != kBlobs) {
      State.SkipWithError("the values read differ");
      break;
    }
  }
  State.SetBytesProcessed(State.iterations() * int64_t{kBlobs} * kBlobSize);
}

const int kSettings = [] {
  benchmark::AddCustomContext("rows", std::to_string(kRows) + " in T, " + std::to_string(kBlobs) + " values of " +
                                          std::to_string(kBlobSize) + " bytes in B");
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("sqlite", "synchronous=OFF, journal_mode=DELETE, locking_mode=EXCLUSIVE, ours without syncs; "
                                        "prepared statements");
  benchmark::AddCustomContext("ours", "single-user session, commit without flush");
  return 0;
}();

}  // namespace

BENCHMARK_CAPTURE(LocateBench, Ours_Indexed, &Ours, "K")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LocateBench, Sqlite_Indexed, &Sqlite, "K")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LocateBench, Ours_Scan, &Ours, "U")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(LocateBench, Sqlite_Scan, &Sqlite, "U")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(FilteredWalkBench, Ours, &Ours)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(FilteredWalkBench, Sqlite, &Sqlite)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BlobWrite, Ours, &Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BlobWrite, Sqlite, &Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BlobRead, Ours, &Ours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BlobRead, Sqlite, &Sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
