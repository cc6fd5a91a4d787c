// BLOB values through the engine dataset beside SQLite on the same data, in
// a temporary folder. Table B: ID (integer) and D (BLOB without
// compression); 1,000 values of 100 KiB, pseudo-random bytes with the
// record's ID in front.
//   Write: the emptied table gets the 1,000 rows through Append, the ID
//          field, the BLOB field's bytes (its write stream) and Post, in one
//          transaction; SQLite runs a prepared INSERT for each row between
//          BEGIN and COMMIT.
//   Read:  the dataset walks the table from the first row to the last and
//          takes each value whole from the BLOB field (its read stream) into
//          a string; SQLite steps "SELECT ID, D FROM B" and copies each value
//          into a string.
//
// Like for like: pages of 4,096 bytes and a page cache of 1,000 pages on
// both sides; both hold the file for themselves (a single-user database
// component; SQLite locking_mode=EXCLUSIVE); both commit through a rollback
// journal on disk that neither syncs (SQLite journal_mode=DELETE,
// synchronous=OFF; ours switched off by NoDiskSyncs.cpp), so that the
// figures show the engines and not the disk. Each write starts from an
// emptied file of a few pages on both sides (SQLite's VACUUM after its
// DELETE gives the free pages back, as ours does when it empties the
// table), so both grow their file by the same 100 MB. Every value is checked (its
// size and the ID in front) outside the timing of the write and in every
// pass of the read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/CallgrindCount.h"
#include "bench/EngineBench.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMMain.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int32_t kBlobs = 1000;
constexpr int32_t kBlobSize = 100 * 1024;
constexpr int32_t kCachePages = 1000;
constexpr int32_t kPageSize = 4096;

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

// The value of row ID: the same pseudo-random bytes, the ID in front.
std::string BlobValue(int32_t ID) {
  static const std::string bytes = [] {
    std::mt19937 random(100);
    std::string b(kBlobSize, '\0');
    for (char& x : b) x = static_cast<char>(random());
    return b;
  }();
  std::string b = bytes;
  std::memcpy(b.data(), &ID, sizeof ID);
  return b;
}

// Whether Value is the value of row ID.
bool IsValueOf(const std::string& Value, int64_t ID) {
  int32_t front = -1;
  if (Value.size() != static_cast<size_t>(kBlobSize)) return false;
  std::memcpy(&front, Value.data(), sizeof front);
  return front == ID;
}

// ------------------------------------------------------------------ ours

class TOurs {
public:
  TOurs() {
    CreateAndOpenDatabase(FDb, "Bench", FFolder + "/bench.quv", kPageSize);
    TVLMFieldDefs fields;
    AddField(fields, "ID", aftInteger, 0);
    AddField(fields, "D", aftBlob, 0);
    CreateTable(FDb, "B", fields);
    FDataSet.Open();
    FID = &FDataSet.FieldByName("ID");
    FD = &dynamic_cast<plat::db::TBlobField&>(FDataSet.FieldByName("D"));
  }
  ~TOurs() {
    FDataSet.Close();
    FDb.Close();
    RemoveFolder(FFolder, "bench.quv");
  }

  void EmptyTable() {
    FDataSet.Close();
    {
      TVLMLocalCursor cursor;
      cursor.Session = FDb.Handle();
      cursor.TableName = "B";
      cursor.EmptyTable();
    }
    FDataSet.Open();
    FID = &FDataSet.FieldByName("ID");
    FD = &dynamic_cast<plat::db::TBlobField&>(FDataSet.FieldByName("D"));
  }

  void Write() {
    FDb.StartTransaction();
    for (int32_t id = 0; id < kBlobs; ++id) {
      const std::string value = BlobValue(id);
      FDataSet.Append();
      FID->SetAsInteger(id);
      FD->SetAsBytes(value);
      FDataSet.Post();
    }
    FDb.Commit(false);
  }

  // The number of rows whose value is theirs.
  int32_t Read() {
    int32_t good = 0;
    for (FDataSet.First(); !FDataSet.Eof(); FDataSet.Next()) {
      const std::string value = FD->AsBytes();
      if (IsValueOf(value, FID->AsInteger())) ++good;
    }
    return good;
  }

private:
  std::string FFolder = TempFolder("blobbench");
  TVLMDatabase FDb;
  TBenchTableDataSet FDataSet{"Bench", "B"};
  plat::db::TField* FID = nullptr;
  plat::db::TBlobField* FD = nullptr;
};

// ---------------------------------------------------------------- SQLite

class TSqlite {
public:
  TSqlite() {
    FDb.Exec("CREATE TABLE B (ID INTEGER, D BLOB)");
    FInsert = FDb.Prepare("INSERT INTO B VALUES (?, ?)");
    FSelect = FDb.Prepare("SELECT ID, D FROM B");
  }
  ~TSqlite() {
    for (sqlite3_stmt* st : {FInsert, FSelect}) sqlite3_finalize(st);
  }

  // The emptied file gives its pages back to the system, as ours does when
  // the delete cuts its free tail: each timed write starts from a file
  // without room for the values on both sides, and the system has to find
  // new pages for them on both. Left on the free list, the pages would be
  // overwritten in place where ours grows its file.
  void EmptyTable() {
    FDb.Exec("DELETE FROM B");
    FDb.Exec("VACUUM");
  }

  void Write() {
    FDb.Exec("BEGIN");
    for (int32_t id = 0; id < kBlobs; ++id) {
      const std::string value = BlobValue(id);
      sqlite3_bind_int64(FInsert, 1, id);
      sqlite3_bind_blob(FInsert, 2, value.data(), kBlobSize, SQLITE_STATIC);
      FDb.Step(FInsert);
    }
    FDb.Exec("COMMIT");
  }

  int32_t Read() {
    int32_t good = 0;
    while (sqlite3_step(FSelect) == SQLITE_ROW) {
      const std::string value(static_cast<const char*>(sqlite3_column_blob(FSelect, 1)),
                              static_cast<size_t>(sqlite3_column_bytes(FSelect, 1)));
      if (IsValueOf(value, sqlite3_column_int64(FSelect, 0))) ++good;
    }
    sqlite3_reset(FSelect);
    return good;
  }

private:
  // Declared first so that it goes after the connection.
  struct TFolder {
    std::string Path = TempFolder("blobbench");
    ~TFolder() { RemoveFolder(Path, "bench.sqlite"); }
  } FFolder;
  TSqliteDb FDb{FFolder.Path + "/bench.sqlite", kPageSize, kCachePages, true};
  sqlite3_stmt *FInsert = nullptr, *FSelect = nullptr;
};

// ---------------------------------------------------------------- passes

// Each engine's file is made once, at its first use.
template <class E>
E& Engine() {
  static TVLMEngineScope scope;
  static TVLMHeadlessWindows windows;
  static TVLMEngineWindowsScope windowsScope{windows};
  static E engine;
  return engine;
}

template <class E>
void Write(benchmark::State& State) {
  E& e = Engine<E>();
  for (auto _ : State) {
    State.PauseTiming();
    e.EmptyTable();
    State.ResumeTiming();
    QUV_COUNT_ON();
    e.Write();
    QUV_COUNT_OFF();
  }
  if (e.Read() != kBlobs) State.SkipWithError("the values read back differ");
  State.SetBytesProcessed(State.iterations() * int64_t{kBlobs} * kBlobSize);
}

template <class E>
void Read(benchmark::State& State) {
  E& e = Engine<E>();
  if (e.Read() != kBlobs) {
    e.EmptyTable();
    e.Write();
  }
  for (auto _ : State) {
    if (e.Read() != kBlobs) {
      State.SkipWithError("the values read differ");
      break;
    }
  }
  State.SetBytesProcessed(State.iterations() * int64_t{kBlobs} * kBlobSize);
}

const int kSettings = [] {
  benchmark::AddCustomContext("values", std::to_string(kBlobs) + " of " + std::to_string(kBlobSize) +
                                            " bytes, BLOB column without compression");
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("sqlite", "synchronous=OFF, journal_mode=DELETE, locking_mode=EXCLUSIVE, "
                                        "prepared statements; ours without syncs");
  benchmark::AddCustomContext("ours", "engine dataset on a single-user database component, the values through "
                                      "the BLOB field's streams, commit without DoFlushBuffers");
  return 0;
}();

}  // namespace

BENCHMARK_TEMPLATE(Write, TOurs)->Name("Ours/BlobWrite_1000x100KiB")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(Write, TSqlite)->Name("Sqlite/BlobWrite_1000x100KiB")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(Read, TOurs)->Name("Ours/BlobRead_1000x100KiB")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(Read, TSqlite)->Name("Sqlite/BlobRead_1000x100KiB")->Unit(benchmark::kMillisecond)->Iterations(5);
