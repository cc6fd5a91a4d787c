// Key searches and ranges of the table component beside SQLite on the same
// data, in one temporary folder. Table T of 1,000,000 rows: ID (integer,
// unique index PK_ID), A (integer) and N (text of 20), written in the order
// of ID.
//   FindKey:    4,096 FindKey([ID]) on the index PK_ID, each reading A of the
//               record found (SQLite: a prepared "SELECT a FROM t WHERE
//               id = ?" answered through its unique index on id).
//   RangeWalk:  256 ranges of 1,000 consecutive IDs, each set with SetRange
//               and walked from First to Eof reading A (SQLite: a prepared
//               "SELECT a FROM t WHERE id BETWEEN ? AND ?" through the same
//               index).
// The Cursor... variants do the same on a bare local cursor: the storage
// layer's share without the table component.
//
// Like for like: both tables keep their rows apart from a B-tree index on
// ID (SQLite: a rowid table with CREATE UNIQUE INDEX on id, so that its
// lookups too go from the index to the row); pages of 4,096 bytes and page
// caches of 1,000 pages on both sides; one connection that holds the file
// (our single-user database component, SQLite locking_mode=EXCLUSIVE); the
// table is filled in one transaction, outside the timing, through a rollback
// journal that neither side syncs (synchronous=OFF, NoDiskSyncs.cpp). The keys
// come from one seeded sequence for both; every answer (found, the sum of A,
// the row count) is checked against the model, and a difference stops the
// benchmark with an error.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/EngineBench.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMMemory.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int32_t kRows = 1000000;
constexpr int32_t kLookups = 4096;
constexpr int32_t kRanges = 256;
constexpr int32_t kRangeRows = 1000;
constexpr int32_t kCachePages = 1000;
constexpr int32_t kPageSize = 4096;

int64_t ValueA(int64_t ID) { return (ID * 7919) % 1000003; }

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

// The IDs looked up and the first IDs of the ranges, the same for both.
std::vector<int32_t> Keys(int32_t Count, int32_t Below, uint32_t Seed) {
  std::mt19937 random(Seed);
  std::vector<int32_t> keys(static_cast<size_t>(Count));
  for (int32_t& k : keys) k = static_cast<int32_t>(random() % static_cast<uint32_t>(Below));
  return keys;
}
const std::vector<int32_t>& LookupIDs() {
  static const std::vector<int32_t> ids = Keys(kLookups, kRows, 4711);
  return ids;
}
const std::vector<int32_t>& RangeStarts() {
  static const std::vector<int32_t> starts = Keys(kRanges, kRows - kRangeRows, 815);
  return starts;
}

// What a pass must give: the sum of A over the rows it reads, and how many.
struct TResult {
  int64_t Sum = 0, Count = 0;
  bool operator==(const TResult&) const = default;
};
TResult ExpectedLookups() {
  TResult r;
  for (int32_t id : LookupIDs()) r.Sum += ValueA(id), ++r.Count;
  return r;
}
TResult ExpectedRanges() {
  TResult r;
  for (int32_t lo : RangeStarts())
    for (int64_t id = lo; id < lo + kRangeRows; ++id) r.Sum += ValueA(id), ++r.Count;
  return r;
}

// The folder of both engines' files; it goes when the process ends.
const std::string& Folder() {
  static const struct TFolder {
    std::string Path = TempFolder("tablekeysbench");
    ~TFolder() { rmdir(Path.c_str()); }
  } folder;
  return folder.Path;
}

// ------------------------------------------------------------------ ours

class TOurs {
public:
  TOurs() {
    FDb.SetDatabaseName("Bench");
    FDb.SetDatabaseFileName(Folder() + "/bench.quv");
    FDb.SetPageSize(kPageSize);
    FDb.CreateDatabase();
    FDb.Open();
    Fill();
    FTable.SetDatabaseName("Bench");
    FTable.SetTableName("T");
    FTable.SetIndexName("PK_ID");
    FTable.Open();
    FA = &FTable.FieldByName("A");
  }
  ~TOurs() {
    FTable.Close();
    FDb.Close();
    unlink((Folder() + "/bench.quv").c_str());
    unlink((Folder() + "/bench.quv-journal").c_str());
  }

  TResult FindKeys() {
    TResult r;
    for (int32_t id : LookupIDs()) {
      if (!FTable.FindKey({plat::os::Variant(id)})) return {};
      r.Sum += FA->AsInteger();
      ++r.Count;
    }
    return r;
  }

  TResult RangeWalks() {
    TResult r;
    for (int32_t lo : RangeStarts()) {
      FTable.SetRange({plat::os::Variant(lo)}, {plat::os::Variant(lo + kRangeRows - 1)});
      for (FTable.First(); !FTable.Eof(); FTable.Next()) {
        r.Sum += FA->AsInteger();
        ++r.Count;
      }
    }
    FTable.CancelRange();
    return r;
  }

  // The same work on a bare local cursor of the same session: what the
  // storage layer costs without the table component around it.
  TResult CursorFindKeys() {
    TBareCursor c(FDb);
    TResult r;
    for (int32_t id : LookupIDs()) {
      c.SetKey(c.Key, id);
      c.Cursor.KeyBuffer = c.Key;
      c.Cursor.KeyFieldCount = 1;
      if (!c.Cursor.FindKey(scEqual) || c.Cursor.GetRecordBuffer(grmCurrent) != grrOK) return {};
      r.Sum += c.A();
      ++r.Count;
    }
    return r;
  }
  TResult CursorRangeWalks() {
    TBareCursor c(FDb);
    TResult r;
    for (int32_t lo : RangeStarts()) {
      c.SetKey(c.Key, lo);
      c.SetKey(c.End, lo + kRangeRows - 1);
      c.Cursor.ApplyRange(c.Key, c.End, 1, 1, false, false);
      c.Cursor.InternalFirst();
      while (c.Cursor.GetRecordBuffer(grmNext) == grrOK) {
        r.Sum += c.A();
        ++r.Count;
      }
    }
    return r;
  }

private:
  struct TBareCursor {
    explicit TBareCursor(TVLMDatabase& Db) {
      Cursor.Session = Db.Handle();
      Cursor.TableName = "T";
      TVLMFieldDefs f;
      TVLMIndexDefs i;
      TVLMConstraintDefs c;
      Cursor.OpenTableByFieldDefs(f, i, c);
      Cursor.InternalInitFieldDefs();
      Cursor.SetIndexName("PK_ID");
      Cursor.CurrentRecordBuffer = Cursor.AllocateRecordBuffer();
      Key = Cursor.AllocateKeyRecordBuffer();
      End = Cursor.AllocateKeyRecordBuffer();
    }
    ~TBareCursor() {
      Cursor.ResetRange();
      Cursor.KeyBuffer = nullptr;
      Cursor.FreeRecordBuffer(Cursor.CurrentRecordBuffer);
      GlobalMemoryManager().FreeAndNillMem(Key);
      GlobalMemoryManager().FreeAndNillMem(End);
    }
    void SetKey(uint8_t* Buffer, int32_t ID) {
      Cursor.InternalInitKeyBuffer(Buffer);
      Cursor.SetFieldData(0, &ID, Buffer);
    }
    int32_t A() {
      int32_t a = 0;
      Cursor.GetFieldData(1, &a, Cursor.CurrentRecordBuffer);
      return a;
    }
    TVLMLocalCursor Cursor;
    uint8_t* Key = nullptr;
    uint8_t* End = nullptr;
  };

  void Fill() {
    TVLMFieldDefs fields;
    AddField(fields, "ID", aftInteger, 0);
    AddField(fields, "A", aftInteger, 0);
    AddField(fields, "N", aftString, 20);
    TVLMIndexDefs indexes;
    TVLMIndexDef* index = indexes.AddCreated();
    index->Name = "PK_ID";
    index->AssignByNames({"ID"}, {""}, {""});
    index->Unique = true;
    TVLMConstraintDefs constraints;
    TVLMLocalCursor cursor;
    cursor.Session = FDb.Handle();
    cursor.TableName = "T";
    cursor.CreateTable(fields, indexes, constraints);
    TVLMFieldDefs f;
    TVLMIndexDefs i;
    TVLMConstraintDefs c;
    cursor.OpenTableByFieldDefs(f, i, c);
    cursor.InternalInitFieldDefs();
    cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
    FDb.StartTransaction();
    char name[21] = {};
    for (int32_t id = 0; id < kRows; ++id) {
      cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
      const auto a = static_cast<int32_t>(ValueA(id));
      cursor.SetFieldData(0, &id, cursor.CurrentRecordBuffer);
      cursor.SetFieldData(1, &a, cursor.CurrentRecordBuffer);
      std::snprintf(name, sizeof name, "Konto %d", id);
      cursor.SetFieldData(2, name, cursor.CurrentRecordBuffer);
      cursor.InternalPost(true);
      if (cursor.ErrorCode != 0) Fail("insert: " + cursor.ErrorMessage);
    }
    FDb.Commit(false);
    cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
  }

  TVLMDatabase FDb;
  TVLMTable FTable;
  plat::db::TField* FA = nullptr;
};

// ---------------------------------------------------------------- SQLite

class TSqlite {
public:
  TSqlite() : FDb(Folder() + "/bench.sqlite", kPageSize, kCachePages, true) {
    FDb.Exec("CREATE TABLE t(id INTEGER NOT NULL, a INTEGER, n VARCHAR(20))");
    FDb.Exec("CREATE UNIQUE INDEX pk_id ON t(id)");
    FDb.Exec("BEGIN");
    sqlite3_stmt* insert = FDb.Prepare("INSERT INTO t(id, a, n) VALUES (?, ?, ?)");
    char name[21] = {};
    for (int32_t id = 0; id < kRows; ++id) {
      std::snprintf(name, sizeof name, "Konto %d", id);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int64(insert, 2, ValueA(id));
      sqlite3_bind_text(insert, 3, name, -1, SQLITE_STATIC);
      FDb.Step(insert);
    }
    sqlite3_finalize(insert);
    FDb.Exec("COMMIT");
    FLookup = FDb.Prepare("SELECT a FROM t WHERE id = ?");
    FRange = FDb.Prepare("SELECT a FROM t WHERE id BETWEEN ? AND ?");
  }
  ~TSqlite() {
    sqlite3_finalize(FLookup);
    sqlite3_finalize(FRange);
    unlink((Folder() + "/bench.sqlite").c_str());
  }

  TResult FindKeys() {
    TResult r;
    for (int32_t id : LookupIDs()) {
      sqlite3_bind_int(FLookup, 1, id);
      if (sqlite3_step(FLookup) != SQLITE_ROW) return {};
      r.Sum += sqlite3_column_int64(FLookup, 0);
      ++r.Count;
      sqlite3_reset(FLookup);
    }
    return r;
  }

  TResult RangeWalks() {
    TResult r;
    for (int32_t lo : RangeStarts()) {
      sqlite3_bind_int(FRange, 1, lo);
      sqlite3_bind_int(FRange, 2, lo + kRangeRows - 1);
      while (sqlite3_step(FRange) == SQLITE_ROW) {
        r.Sum += sqlite3_column_int64(FRange, 0);
        ++r.Count;
      }
      sqlite3_reset(FRange);
    }
    return r;
  }

private:
  TSqliteDb FDb;
  sqlite3_stmt* FLookup = nullptr;
  sqlite3_stmt* FRange = nullptr;
};

// --------------------------------------------------------------- passes

struct TEngine {
  TVLMEngineScope Scope;
  TVLMHeadlessWindows Windows;
  TVLMEngineWindowsScope WindowsScope{Windows};
};

// Each engine's table is made once, outside the timing.
template <class Table>
Table& Tables() {
  static TEngine engine;
  static Table table;
  return table;
}

template <class Table, bool BareCursor = false>
void FindKey(benchmark::State& State) {
  Table& table = Tables<Table>();
  const TResult expected = ExpectedLookups();
  for (auto _ : State) {
    TResult r;
    if constexpr (BareCursor)
      r = table.CursorFindKeys();
    else
      r = table.FindKeys();
    if (!(r == expected)) {
      State.SkipWithError("the lookups found other rows than expected");
      break;
    }
  }
  State.SetItemsProcessed(State.iterations() * kLookups);
}

template <class Table, bool BareCursor = false>
void RangeWalk(benchmark::State& State) {
  Table& table = Tables<Table>();
  const TResult expected = ExpectedRanges();
  for (auto _ : State) {
    TResult r;
    if constexpr (BareCursor)
      r = table.CursorRangeWalks();
    else
      r = table.RangeWalks();
    if (!(r == expected)) {
      State.SkipWithError("the ranges held other rows than expected");
      break;
    }
  }
  State.SetItemsProcessed(State.iterations() * kRanges * kRangeRows);
}

const int kSettings = [] {
  benchmark::AddCustomContext("table", std::to_string(kRows) + " rows, unique B-tree index on ID beside the rows");
  benchmark::AddCustomContext("FindKey", std::to_string(kLookups) + " lookups of random IDs, A read");
  benchmark::AddCustomContext("RangeWalk", std::to_string(kRanges) + " ranges of " + std::to_string(kRangeRows) +
                                               " consecutive IDs, A read per row");
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("sqlite", "locking_mode=EXCLUSIVE, prepared statements, journal_mode=DELETE, "
                                        "synchronous=OFF");
  benchmark::AddCustomContext("ours", "table component on a single-user database component");
  return 0;
}();

}  // namespace

BENCHMARK_TEMPLATE(FindKey, TOurs)->Name("Ours/FindKey_4096")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(FindKey, TOurs, true)->Name("Ours/CursorFindKey_4096")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(FindKey, TSqlite)->Name("Sqlite/FindKey_4096")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(RangeWalk, TOurs)->Name("Ours/SetRangeWalk_256x1000")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(RangeWalk, TOurs, true)
    ->Name("Ours/CursorRangeWalk_256x1000")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(RangeWalk, TSqlite)->Name("Sqlite/SetRangeWalk_256x1000")->Unit(benchmark::kMillisecond);
