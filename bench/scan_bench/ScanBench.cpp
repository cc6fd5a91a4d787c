// A range scan under a filter, ours beside SQLite on the same data and the
// same query. Table T (ID INTEGER, X INTEGER with an index, Y INTEGER,
// NAME VARCHAR(20)) of 1,000,000 rows, X random in 0..999999, Y random in
// 0..99. The query: 100000 <= X < 200000 and Y < 10 (about 10,000 rows).
//   RangeSum:   every qualifying record, in X order, adding up its ID.
//   RangeCount: the number of qualifying records.
//
// Our side goes through a cursor as the dataset layer drives it: the index
// on X set, the range given as start and end key buffers, the filter on Y as
// the cursor's record filter callback. Every query starts afresh: the
// cursor's record bitmap is dropped first, as a changed filter or range
// drops it. The table lives in a database file in a temporary folder, and
// once more as a MEMORY table. SQLite has a file in the same folder
// (synchronous=OFF, an index on X), queried through a connection whose cache
// holds the whole file and through one with the budget of our page cache
// (1000 pages of 4 KiB), which the disk table's figures depend on. The
// settings stand in the run's context; every row says its cache in KiB
// ("cache_KiB"), and the disk table's row its cache in pages.
//
// The tables are built once per process, outside the timed loops, and the
// first use checks that every engine finds the rows a plain model selects;
// a difference aborts the benchmark.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/tables/VLMBTreeRecordIndex.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;

namespace {

constexpr int32_t kRows = 1000000;
constexpr int32_t kXFrom = 100000;  // inclusive
constexpr int32_t kXTo = 200000;    // exclusive
constexpr int32_t kYBelow = 10;
// SQLite page caches: one that holds the whole file, and the budget of our
// page cache (1000 pages of 4 KiB).
constexpr int32_t kWholeFileCacheKiB = 262144;
constexpr int32_t kOurCacheKiB = 4000;

enum TColumn : int32_t { colID = 0, colX = 1, colY = 2, colName = 3 };

struct TRow {
  int32_t X, Y;
};

// What the query gives.
struct TAnswer {
  int64_t Sum = 0;
  int64_t Count = 0;
  bool operator==(const TAnswer&) const = default;
};

// Rows are numbered from 1; row i has ID i and the name "name-<i>".
std::vector<TRow> MakeRows() {
  std::mt19937_64 rng(20261212);
  std::vector<TRow> rows(kRows);
  for (TRow& r : rows) {
    r.X = static_cast<int32_t>(rng() % 1000000);
    r.Y = static_cast<int32_t>(rng() % 100);
  }
  return rows;
}

int RowName(int32_t ID, char* Out) { return std::snprintf(Out, 21, "name-%d", ID); }

bool Qualifies(const TRow& r) { return r.X >= kXFrom && r.X < kXTo && r.Y < kYBelow; }

TAnswer ModelAnswer(const std::vector<TRow>& rows) {
  TAnswer a;
  for (size_t i = 0; i < rows.size(); ++i)
    if (Qualifies(rows[i])) {
      a.Sum += static_cast<int64_t>(i) + 1;
      ++a.Count;
    }
  return a;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "scan_bench: %s\n", what.c_str());
  std::abort();
}

void CheckAnswer(const char* engine, const char* what, const TAnswer& got, const TAnswer& expected) {
  if (got == expected) return;
  Fail(std::string(engine) + " " + what + ": sum " + std::to_string(got.Sum) + ", count " +
       std::to_string(got.Count) + "; expected sum " + std::to_string(expected.Sum) + ", count " +
       std::to_string(expected.Count));
}

void DefineColumns(TVLMFieldDefs& fields) {
  quvtest::AddColumn(fields, "ID", aftInteger);
  quvtest::AddColumn(fields, "X", aftInteger);
  quvtest::AddColumn(fields, "Y", aftInteger);
  quvtest::AddColumn(fields, "NAME", aftString, 20);
}
void DefineIndex(TVLMIndexDefs& indexes) { quvtest::AddIndexDef(indexes, "IX_X", {"X"}); }

// Fills the cursor's current record with row i (from 0).
void SetRow(TVLMCursor& c, const std::vector<TRow>& rows, int32_t i) {
  uint8_t* record = c.CurrentRecordBuffer;
  c.InternalInitRecord(record, true);
  const int32_t id = i + 1;
  char name[21];
  RowName(id, name);
  SetRecordFieldData(colID, c.FieldDefs, &id, record);
  SetRecordFieldData(colX, c.FieldDefs, &rows[static_cast<size_t>(i)].X, record);
  SetRecordFieldData(colY, c.FieldDefs, &rows[static_cast<size_t>(i)].Y, record);
  SetRecordFieldData(colName, c.FieldDefs, name, record);
}

// The query on one engine: every qualifying row (the sum of their IDs and
// their number), or only their number.
class TQuery {
public:
  virtual ~TQuery() = default;
  virtual TAnswer Walk() = 0;
  virtual int64_t Count() = 0;
  // The page cache this query reads through: pages (0: not counted in
  // pages) and KiB (0: none, the table lives in memory).
  virtual int32_t CachePages() const { return 0; }
  virtual int64_t CacheKiB() const { return 0; }
};

// The query on one of our tables through one of its cursors.
class TOurQuery : public TQuery {
public:
  // Pages: the page manager the table reads through, nullptr for a MEMORY
  // table.
  TOurQuery(TVLMTableData* Table, TVLMCursor* Cursor, const TVLMPageManager* Pages = nullptr)
      : FTable(Table), FCursor(Cursor), FPages(Pages) {
    TVLMCursor& c = *FCursor;
    c.SetIndexName("IX_X");
    FStart = Key(kXFrom);
    FEnd = Key(kXTo);
    c.ApplyRange(FStart, FEnd, 1, 1, false, true);
    const TVLMFieldDefs* defs = &c.FieldDefs;
    c.FilterRecord = [defs](const uint8_t* Record, void*) {
      int32_t y = 0;
      return GetRecordFieldData(colY, *defs, &y, Record) && y < kYBelow;
    };
    c.DisableRecordBitmap();
  }
  ~TOurQuery() override {
    FCursor->ResetRange();
    FCursor->FilterRecord = nullptr;
    FCursor->FreeRecordBuffer(FStart);
    FCursor->FreeRecordBuffer(FEnd);
  }
  TOurQuery(const TOurQuery&) = delete;
  TOurQuery& operator=(const TOurQuery&) = delete;

  TAnswer Walk() override {
    TVLMCursor& c = *FCursor;
    c.DisableRecordBitmap();
    c.InternalFirst();
    TAnswer a;
    int32_t id = 0;
    while (FTable->GetRecordBuffer(&c, grmNext) == grrOK) {
      if (!GetRecordFieldData(colID, c.FieldDefs, &id, c.CurrentRecordBuffer)) Fail("ours: ID is NULL");
      a.Sum += id;
      ++a.Count;
    }
    return a;
  }

  int64_t Count() override {
    FCursor->DisableRecordBitmap();
    return FTable->GetRecordCount(FCursor);
  }

  int32_t CachePages() const override { return FPages ? FPages->CacheCapacity() : 0; }
  int64_t CacheKiB() const override {
    return FPages ? int64_t{FPages->CacheCapacity()} * FPages->PageSize() / 1024 : 0;
  }

private:
  // A key record: every column NULL but X.
  uint8_t* Key(int32_t X) {
    uint8_t* key = FCursor->AllocateRecordBuffer();
    FCursor->InternalInitRecord(key, false);
    SetRecordFieldData(colX, FCursor->FieldDefs, &X, key);
    return key;
  }

  TVLMTableData* FTable;
  TVLMCursor* FCursor;
  const TVLMPageManager* FPages;
  uint8_t* FStart = nullptr;
  uint8_t* FEnd = nullptr;
};

// T in a database file, filled in one transaction.
class TDiskTable {
public:
  TDiskTable(const std::string& Path, const std::vector<TRow>& Rows) {
    FDb = std::make_unique<quvtest::DiskTableDb>(Path, false, true, 4);
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    DefineColumns(fields);
    DefineIndex(indexes);
    {
      quvtest::DiskTableCursor creator(FDb->db.get(), FDb->session.get(), "T");
      creator.Create(fields, indexes);
    }
    FCursor = std::make_unique<quvtest::DiskTableCursor>(FDb->db.get(), FDb->session.get(), "T");
    FCursor->Open();
    FDb->session->StartTransaction();
    for (int32_t i = 0; i < kRows; ++i) {
      SetRow(*FCursor, Rows, i);
      if (!FCursor->Post()) Fail("disk table: insert refused");
    }
    FDb->session->Commit(false);
    Query = std::make_unique<TOurQuery>(FCursor->Table, FCursor.get(), FDb->db->DiskPageManager());
  }
  ~TDiskTable() {
    Query.reset();
    FCursor.reset();
    FDb.reset();
  }

  std::unique_ptr<TOurQuery> Query;

private:
  std::unique_ptr<quvtest::DiskTableDb> FDb;
  std::unique_ptr<quvtest::DiskTableCursor> FCursor;
};

// T as a MEMORY table.
class TMemoryTable {
public:
  explicit TMemoryTable(const std::vector<TRow>& Rows) {
    if (!IndexFactory()) RegisterBTreeRecordIndex();
    FDb.ConnectSession(&FSession);
    FCursor.Session = &FSession;
    FCursor.TableName = "T";
    FCursor.DisableTempFiles = true;
    FTable = FDb.CreateTableData(&FCursor);
    FTable->DisableTempFiles = true;
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    DefineColumns(fields);
    DefineIndex(indexes);
    FCursor.FieldDefs.Assign(fields);
    TVLMConstraintDefs constraints;
    FTable->CreateTable(&FCursor, fields, indexes, constraints);
    FCursor.FieldDefs.Assign(FTable->FieldManager->FieldDefs);
    FCursor.IndexDefs.Assign(FTable->IndexManager->IndexDefs);
    FCursor.InitRecordLayout();
    FCursor.CurrentRecordBuffer = FCursor.AllocateRecordBuffer();
    FTable->OpenTable(&FCursor);
    for (int32_t i = 0; i < kRows; ++i) {
      SetRow(FCursor, Rows, i);
      TVLMCursor* c = &FCursor;
      if (!FTable->InsertRecord(c)) Fail("MEMORY table: insert refused");
    }
    Query = std::make_unique<TOurQuery>(FTable, &FCursor);
  }
  ~TMemoryTable() {
    Query.reset();
    FTable->CloseTable(&FCursor);
    FCursor.FreeRecordBuffer(FCursor.CurrentRecordBuffer);
    FDb.DisconnectSession(&FSession);
  }

  std::unique_ptr<TOurQuery> Query;

private:
  TVLMMemoryDatabaseData FDb;
  quvtest::TestSession FSession;
  quvtest::TTestCursor FCursor;
  TVLMTableData* FTable = nullptr;  // owned by FDb
};

// A connection to the SQLite file with the query's statements prepared.
class TSqliteQuery : public TQuery {
public:
  // CacheKiB: the page cache of this connection.
  TSqliteQuery(const std::string& Path, int32_t CacheKiB) : FCacheKiB(CacheKiB) {
    if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) Fail("sqlite: cannot open");
    Exec("PRAGMA synchronous=OFF");
    Exec(("PRAGMA cache_size=-" + std::to_string(CacheKiB)).c_str());
    // The settings the run's context states.
    if (Pragma("page_size") != "4096" || Pragma("journal_mode") != "delete") Fail("sqlite: unexpected settings");
  }
  ~TSqliteQuery() override {
    sqlite3_finalize(FSelect);
    sqlite3_finalize(FCount);
    sqlite3_close(FDb);
  }
  TSqliteQuery(const TSqliteQuery&) = delete;
  TSqliteQuery& operator=(const TSqliteQuery&) = delete;

  // Makes T and its index and fills them in one transaction.
  void Fill(const std::vector<TRow>& Rows) {
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, x INTEGER, y INTEGER, name VARCHAR(20))");
    Exec("CREATE INDEX ix_x ON t(x)");
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    char name[21];
    for (int32_t i = 0; i < kRows; ++i) {
      const int32_t id = i + 1;
      const int length = RowName(id, name);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, Rows[static_cast<size_t>(i)].X);
      sqlite3_bind_int(insert, 3, Rows[static_cast<size_t>(i)].Y);
      sqlite3_bind_text(insert, 4, name, length, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail(std::string("sqlite insert: ") + sqlite3_errmsg(FDb));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  TAnswer Walk() override {
    if (!FSelect) Prepare();
    Bind(FSelect);
    TAnswer a;
    while (sqlite3_step(FSelect) == SQLITE_ROW) {
      a.Sum += sqlite3_column_int64(FSelect, 0);
      ++a.Count;
    }
    sqlite3_reset(FSelect);
    return a;
  }

  int64_t CacheKiB() const override { return FCacheKiB; }

  int64_t Count() override {
    if (!FCount) Prepare();
    Bind(FCount);
    if (sqlite3_step(FCount) != SQLITE_ROW) Fail("sqlite: count gave no row");
    const int64_t n = sqlite3_column_int64(FCount, 0);
    sqlite3_reset(FCount);
    return n;
  }

private:
  static constexpr char kWhere[] = " FROM t WHERE x >= ?1 AND x < ?2 AND y < ?3";

  std::string Pragma(const char* Name) {
    sqlite3_stmt* st = Prepare(std::string("PRAGMA ") + Name);
    std::string value;
    if (sqlite3_step(st) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return value;
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      Fail(std::string("sqlite: ") + sqlite3_errmsg(FDb));
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      Fail(std::string("sqlite: ") + sqlite3_errmsg(FDb));
    return st;
  }
  void Prepare() {
    CheckPlanUsesIndex();
    FSelect = Prepare(std::string("SELECT id") + kWhere);
    FCount = Prepare(std::string("SELECT count(*)") + kWhere);
  }
  static void Bind(sqlite3_stmt* st) {
    sqlite3_bind_int(st, 1, kXFrom);
    sqlite3_bind_int(st, 2, kXTo);
    sqlite3_bind_int(st, 3, kYBelow);
  }
  // A comparison with a full table scan would say nothing of range scans.
  void CheckPlanUsesIndex() {
    sqlite3_stmt* plan = Prepare(std::string("EXPLAIN QUERY PLAN SELECT id") + kWhere);
    Bind(plan);
    bool usesIndex = false;
    while (sqlite3_step(plan) == SQLITE_ROW) {
      const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
      if (detail && std::strstr(detail, "ix_x")) usesIndex = true;
    }
    sqlite3_finalize(plan);
    if (!usesIndex) Fail("sqlite does not use the index on x");
  }

  int32_t FCacheKiB;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FSelect = nullptr;
  sqlite3_stmt* FCount = nullptr;
};

// Everything is built on first use and checked against the model; it goes
// (and the folder with it) when the process ends.
class TWorld {
public:
  static TWorld& Get() {
    static TWorld world;
    return world;
  }

  TQuery& Disk() {
    if (!FDisk) {
      FDisk = std::make_unique<TDiskTable>(FFolder.File("scan.quv"), FRows);
      Check("disk table", *FDisk->Query);
    }
    return *FDisk->Query;
  }
  TQuery& Memory() {
    if (!FMemory) {
      FMemory = std::make_unique<TMemoryTable>(FRows);
      Check("MEMORY table", *FMemory->Query);
    }
    return *FMemory->Query;
  }
  TQuery& Sqlite() { return SqliteConnection(FSqlite, kWholeFileCacheKiB); }
  TQuery& SqliteSmallCache() { return SqliteConnection(FSqliteSmall, kOurCacheKiB); }

private:
  TWorld() : FRows(MakeRows()), FExpected(ModelAnswer(FRows)) {
    if (FExpected.Count == 0) Fail("the query selects nothing");
  }
  ~TWorld() {
    FSqliteSmall.reset();
    FSqlite.reset();
    FMemory.reset();
    FDisk.reset();
  }

  void Check(const char* engine, TQuery& Query) {
    CheckAnswer(engine, "rows", Query.Walk(), FExpected);
    CheckAnswer(engine, "count", TAnswer{FExpected.Sum, Query.Count()}, FExpected);
  }
  TSqliteQuery& SqliteConnection(std::unique_ptr<TSqliteQuery>& Connection, int32_t CacheKiB) {
    if (Connection) return *Connection;
    const std::string path = FFolder.File("scan.sqlite");
    if (!FSqliteFilled) {
      TSqliteQuery(path, kWholeFileCacheKiB).Fill(FRows);
      FSqliteFilled = true;
    }
    Connection = std::make_unique<TSqliteQuery>(path, CacheKiB);
    Check("sqlite", *Connection);
    return *Connection;
  }

  quvtest::TempDir FFolder;
  std::vector<TRow> FRows;
  TAnswer FExpected;
  std::unique_ptr<TDiskTable> FDisk;
  std::unique_ptr<TMemoryTable> FMemory;
  bool FSqliteFilled = false;
  std::unique_ptr<TSqliteQuery> FSqlite;
  std::unique_ptr<TSqliteQuery> FSqliteSmall;
};

// The query on each engine, measured as a walk and as a count. Named
// "scan/..." so that ./bench.sh scan picks them out.
const bool kRegistered = [] {
  struct TEngine {
    const char* Name;
    TQuery& (TWorld::*Query)();
  };
  static const TEngine engines[] = {{"Ours_Disk", &TWorld::Disk},
                                    {"Ours_Memory", &TWorld::Memory},
                                    {"SQLite", &TWorld::Sqlite},
                                    {"SQLite_Cache4MB", &TWorld::SqliteSmallCache}};
  for (const bool walk : {true, false})
    for (const TEngine& e : engines) {
      const std::string name = std::string("scan/") + (walk ? "RangeSum/" : "RangeCount/") + e.Name;
      benchmark::RegisterBenchmark(name.c_str(), [walk, e](benchmark::State& state) {
        TQuery& q = (TWorld::Get().*e.Query)();
        int64_t rows = 0;
        for (auto _ : state) benchmark::DoNotOptimize(rows += walk ? q.Walk().Count : q.Count());
        state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
        if (q.CacheKiB() > 0) state.counters["cache_KiB"] = static_cast<double>(q.CacheKiB());
        if (q.CachePages() > 0) state.counters["cache_pages"] = q.CachePages();
      })->Unit(benchmark::kMillisecond);
    }
  benchmark::AddCustomContext("scan_data", std::to_string(kRows) + " rows; " + std::to_string(kXFrom) +
                                               " <= X < " + std::to_string(kXTo) + " and Y < " +
                                               std::to_string(kYBelow) + "; answers checked before timing");
  benchmark::AddCustomContext("scan_ours", "pages of 4096 bytes; cache up to 1000 pages, fewer when free memory "
                                           "is short (cache_pages); single-user");
  benchmark::AddCustomContext("scan_sqlite", "page_size 4096, synchronous=OFF, journal_mode DELETE; cache_size -" +
                                                 std::to_string(kOurCacheKiB) + " KiB (Cache4MB) or -" +
                                                 std::to_string(kWholeFileCacheKiB) + " KiB (whole file)");
  return true;
}();

}  // namespace
