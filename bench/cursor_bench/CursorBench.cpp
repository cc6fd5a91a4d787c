// Record changes through the local cursor beside SQLite with prepared
// statements, on a file in the same temporary folder. Table T: ID
// (autoincrement), A and B (integers), N (text of 20), with one secondary
// index on A. Each pass works on 100,000 rows:
//   Insert: 100,000 new rows.
//   Edit:   every row found by its key, read, edited (A takes a new value,
//           B + 1) and posted.
//   Delete: every row found by its key and deleted.
// A row's key is what each engine finds a row by without an index: SQLite's
// rowid (the id), our record address (what a dataset's bookmark holds),
// both noted as the rows went in.
// Modes: a multi-user session with one transaction per pass; a single-user
// session with one transaction per pass; a single-user session without a
// transaction (every change its own commit). SQLite: one transaction per
// pass, or every statement its own transaction.
//
// Like for like: both write a rollback journal beside the file before a commit
// overwrites pages (SQLite journal_mode=DELETE), and neither syncs the disk
// (our syncs are switched off for this binary by NoDiskSyncs.cpp; SQLite
// synchronous=OFF): 100,000 synced commits would measure the disk alone; both have a page cache of 1,000 pages of 4,096 bytes;
// the single-user session holds the file for itself as SQLite's
// locking_mode=EXCLUSIVE does, the multi-user one takes its locks per change
// as SQLite's locking_mode=NORMAL does per transaction. Every pass is checked
// against the expected rows (count and sums) after it, outside the timing.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/SqliteBench.h"
#include "bench/EngineBench.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMLocalSession.h"
#include "engine/components/VLMMain.h"
#include "engine/foundation/VLMMemory.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int32_t kRows = 100000;
constexpr int32_t kCachePages = 1000;
constexpr int32_t kPageSize = 4096;

// Field numbers of T.
constexpr int32_t kID = 0, kA = 1, kB = 2, kN = 3;

int64_t KeyA(int64_t i) { return (i * 7919) % kRows; }
int64_t NewKeyA(int64_t a) { return (a * 104729) % kRows; }
void Name(int64_t i, char (&out)[21]) {
  std::memset(out, 0, sizeof out);
  std::snprintf(out, sizeof out, "Konto %lld", static_cast<long long>(i));
}

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

// What a pass leaves: row count, and the sums of A and B.
struct TResult {
  int64_t Count = 0, SumA = 0, SumB = 0;
  bool operator==(const TResult&) const = default;
};

TResult Expected(bool Edited, bool Deleted) {
  TResult r;
  if (Deleted) return r;
  r.Count = kRows;
  for (int64_t i = 0; i < kRows; ++i) {
    r.SumA += Edited ? NewKeyA(KeyA(i)) : KeyA(i);
    r.SumB += i + (Edited ? 1 : 0);
  }
  return r;
}

// ------------------------------------------------------------------ ours

enum class TMode { MultiUserTx, SingleUserTx, SingleUserAuto };

class TOurs {
public:
  explicit TOurs(TMode Mode) : FMode(Mode) {
    const std::string path = FFolder + "/bench.quv";
    auto creator = NewLocalSession(path);
    creator->CreateDatabase();
    FSession = NewLocalSession(path, FMode == TMode::MultiUserTx);
    FSession->SetConnected(true);
    TVLMFieldDefs fields;
    AddField(fields, "ID", aftAutoInc, 0);
    AddField(fields, "A", aftInteger, 0);
    AddField(fields, "B", aftInteger, 0);
    AddField(fields, "N", aftString, 20);
    TVLMIndexDefs indexes;
    TVLMIndexDef* index = indexes.AddCreated();
    index->Name = "IX_A";
    index->AssignByNames({"A"}, {""}, {""});
    TVLMConstraintDefs constraints;
    FCursor.Session = FSession.get();
    FCursor.TableName = "T";
    FCursor.CreateTable(fields, indexes, constraints);
    FCursor.OpenTableByFieldDefs(fields, indexes, constraints);
    FCursor.InternalInitFieldDefs();
    FCursor.CurrentRecordBuffer = FCursor.AllocateRecordBuffer();
    FCursor.EditRecordBuffer = FCursor.AllocateRecordBuffer();
    FKeys.reserve(kRows);
  }
  ~TOurs() {
    FCursor.CloseTable();
    FSession->SetConnected(false);
    RemoveFolder(FFolder, "bench.quv");
  }

  void Insert() {
    Pass([&] {
      char name[21];
      for (int64_t i = 0; i < kRows; ++i) {
        FCursor.InternalInitRecord(FCursor.CurrentRecordBuffer, true);
        SetInt(kA, KeyA(i));
        SetInt(kB, i);
        Name(i, name);
        FCursor.SetFieldData(kN, name, FCursor.CurrentRecordBuffer);
        FCursor.InternalPost(true);
        Check("insert");
        FKeys.push_back(FCursor.CurrentRecordID);
      }
    });
  }

  // Not inlined, so that a profile can take one pass alone
  // (valgrind --toggle-collect='*TOurs::Edit*').
  [[gnu::noinline]] void Edit() {
    Pass([&] {
      for (const TVLMPageItemID& key : FKeys) {
        if (!ReadByKey(key)) Fail("a row is missing");
        FCursor.InternalEdit();
        Check("edit");
        std::memcpy(FCursor.EditRecordBuffer, FCursor.CurrentRecordBuffer,
                    static_cast<size_t>(FCursor.RecordBufferSize));
        SetInt(kA, NewKeyA(GetInt(kA)));
        SetInt(kB, GetInt(kB) + 1);
        FCursor.InternalPost(false);
        Check("post");
      }
    });
  }

  [[gnu::noinline]] void Delete() {
    Pass([&] {
      for (const TVLMPageItemID& key : FKeys) {
        if (!ReadByKey(key)) Fail("a row is missing");
        FCursor.InternalDelete();
        Check("delete");
      }
    });
  }

  TResult Result() {
    TResult r;
    FCursor.InternalFirst();
    while (Read(grmNext)) {
      ++r.Count;
      r.SumA += GetInt(kA);
      r.SumB += GetInt(kB);
    }
    if (r.Count != FCursor.GetRecordCount()) Fail("record count differs from the rows read");
    return r;
  }

private:
  template <class F>
  void Pass(F&& Body) {
    const bool transaction = FMode != TMode::SingleUserAuto;
    if (transaction) FSession->StartTransaction();
    Body();
    if (transaction) FSession->Commit(false);
  }
  bool ReadByKey(const TVLMPageItemID& Key) {
    FCursor.CurrentRecordID = Key;
    FCursor.FirstPosition = FCursor.LastPosition = false;
    return Read(grmCurrent);
  }
  bool Read(TVLMGetRecordMode Mode) {
    if (FCursor.GetRecordBuffer(Mode) != grrOK) return false;
    // The dataset keeps the record's address in the buffer's bookmark.
    std::memcpy(FCursor.CurrentRecordBuffer + FCursor.BookmarkOffset, &FCursor.CurrentRecordID, 6);
    FCursor.CurrentRecordBuffer[FCursor.BookmarkOffset + 6] = 0;
    return true;
  }
  void SetInt(int32_t Field, int64_t Value) {
    const auto v = static_cast<int32_t>(Value);
    FCursor.SetFieldData(Field, &v, FCursor.CurrentRecordBuffer);
  }
  int64_t GetInt(int32_t Field) {
    int32_t v = 0;
    FCursor.GetFieldData(Field, &v, FCursor.CurrentRecordBuffer);
    return v;
  }
  void Check(const char* What) {
    if (FCursor.ErrorCode != cecOK) Fail(std::string(What) + " ended with " + std::to_string(FCursor.ErrorCode));
  }

  TMode FMode;
  std::string FFolder = TempFolder("cursorbench");
  std::unique_ptr<TVLMLocalSession> FSession;
  TVLMLocalCursor FCursor;
  // The address of every row, in the order the rows went in.
  std::vector<TVLMPageItemID> FKeys;
};

// ---------------------------------------------------------------- SQLite

class TSqlite {
public:
  TSqlite(bool Transaction, bool Exclusive)
      : FTransaction(Transaction), FDb(FFolder + "/bench.sqlite", kPageSize, kCachePages, Exclusive) {
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER, b INTEGER, n VARCHAR(20))");
    Exec("CREATE INDEX ix_a ON t(a)");
    FInsert = Prepare("INSERT INTO t(a, b, n) VALUES (?, ?, ?)");
    FUpdate = Prepare("UPDATE t SET a = ?, b = ? WHERE id = ?");
    FSelect = Prepare("SELECT id, a, b FROM t ORDER BY id");
    FDelete = Prepare("DELETE FROM t WHERE id = ?");
  }
  ~TSqlite() {
    for (sqlite3_stmt* st : {FInsert, FUpdate, FSelect, FDelete}) sqlite3_finalize(st);
  }

  void Insert() {
    Pass([&] {
      char name[21];
      for (int64_t i = 0; i < kRows; ++i) {
        Name(i, name);
        sqlite3_bind_int64(FInsert, 1, KeyA(i));
        sqlite3_bind_int64(FInsert, 2, i);
        sqlite3_bind_text(FInsert, 3, name, -1, SQLITE_STATIC);
        Step(FInsert);
      }
    });
  }
  // Each row changed by its key to the values the cursor gives it.
  void Edit() {
    Pass([&] {
      for (int64_t id = 1; id <= kRows; ++id) {
        sqlite3_bind_int64(FUpdate, 1, NewKeyA(KeyA(id - 1)));
        sqlite3_bind_int64(FUpdate, 2, id);
        sqlite3_bind_int64(FUpdate, 3, id);
        Step(FUpdate);
      }
    });
  }
  void Delete() {
    Pass([&] {
      for (int64_t id = 1; id <= kRows; ++id) {
        sqlite3_bind_int64(FDelete, 1, id);
        Step(FDelete);
      }
    });
  }
  TResult Result() {
    TResult r;
    while (sqlite3_step(FSelect) == SQLITE_ROW) {
      ++r.Count;
      r.SumA += sqlite3_column_int64(FSelect, 1);
      r.SumB += sqlite3_column_int64(FSelect, 2);
    }
    sqlite3_reset(FSelect);
    return r;
  }

private:
  void Exec(const std::string& Sql) { FDb.Exec(Sql); }
  sqlite3_stmt* Prepare(const char* Sql) { return FDb.Prepare(Sql); }
  void Step(sqlite3_stmt* St) { FDb.Step(St); }
  template <class F>
  void Pass(F&& Body) {
    if (FTransaction) Exec("BEGIN");
    Body();
    if (FTransaction) Exec("COMMIT");
  }

  bool FTransaction;
  // The folder goes after the file, which the connection leaves when it
  // closes.
  struct TFolder {
    std::string Path = TempFolder("cursorbench");
    ~TFolder() { RemoveFolder(Path, "bench.sqlite"); }
  } FFolderHolder;
  const std::string& FFolder = FFolderHolder.Path;
  quvbench::TSqliteDb FDb;
  sqlite3_stmt *FInsert = nullptr, *FUpdate = nullptr, *FSelect = nullptr, *FDelete = nullptr;
};

// --------------------------------------------------------------- passes

enum class TPass { Insert, Edit, Delete };

// Each iteration on a fresh file: the rows a pass needs are put in first,
// outside the timing; the result is checked afterwards, outside it too.
template <class Make>
void RunPass(benchmark::State& State, TPass Pass, Make&& MakeTable) {
  static TVLMEngineScope engine;
  for (auto _ : State) {
    State.PauseTiming();
    auto table = MakeTable();
    if (Pass != TPass::Insert) table->Insert();
    State.ResumeTiming();
    switch (Pass) {
      case TPass::Insert: table->Insert(); break;
      case TPass::Edit: table->Edit(); break;
      case TPass::Delete: table->Delete(); break;
    }
    State.PauseTiming();
    if (!(table->Result() == Expected(Pass == TPass::Edit, Pass == TPass::Delete))) {
      State.SkipWithError("the pass left other rows than expected");
      break;
    }
    table.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

void Ours(benchmark::State& State, TPass Pass, TMode Mode) {
  RunPass(State, Pass, [Mode] { return std::make_unique<TOurs>(Mode); });
}
void Sqlite(benchmark::State& State, TPass Pass, bool Transaction, bool Exclusive) {
  RunPass(State, Pass, [=] { return std::make_unique<TSqlite>(Transaction, Exclusive); });
}

const int kSettings = [] {
  benchmark::AddCustomContext("rows per pass", std::to_string(kRows));
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("sqlite", "synchronous=OFF, journal_mode=DELETE, prepared statements; ours: rollback journal, no syncs; "
                                        "locking_mode=NORMAL beside multi-user, EXCLUSIVE beside single-user");
  benchmark::AddCustomContext("ours", "commit without flush; multi-user: table and record locks per change");
  return 0;
}();

}  // namespace

BENCHMARK_CAPTURE(Ours, Insert_MultiUserTx, TPass::Insert, TMode::MultiUserTx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Ours, Insert_SingleUserTx, TPass::Insert, TMode::SingleUserTx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, Insert_Tx_Normal, TPass::Insert, true, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, Insert_Tx_Exclusive, TPass::Insert, true, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Ours, Insert_SingleUserAuto, TPass::Insert, TMode::SingleUserAuto)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, Insert_Auto_Exclusive, TPass::Insert, false, true)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_CAPTURE(Ours, Edit_MultiUserTx, TPass::Edit, TMode::MultiUserTx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Ours, Edit_SingleUserTx, TPass::Edit, TMode::SingleUserTx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, Edit_Tx_Normal, TPass::Edit, true, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, Edit_Tx_Exclusive, TPass::Edit, true, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Ours, Edit_SingleUserAuto, TPass::Edit, TMode::SingleUserAuto)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, Edit_Auto_Exclusive, TPass::Edit, false, true)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_CAPTURE(Ours, Delete_MultiUserTx, TPass::Delete, TMode::MultiUserTx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Ours, Delete_SingleUserTx, TPass::Delete, TMode::SingleUserTx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, Delete_Tx_Normal, TPass::Delete, true, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, Delete_Tx_Exclusive, TPass::Delete, true, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Ours, Delete_SingleUserAuto, TPass::Delete, TMode::SingleUserAuto)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sqlite, Delete_Auto_Exclusive, TPass::Delete, false, true)->Unit(benchmark::kMillisecond)->Iterations(3);
