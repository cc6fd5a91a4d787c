#pragma once
// The search benchmarks' table, built alike for our engine and for SQLite.
// Table T of 1,000,000 rows: ID, K (a permutation of the IDs, with the index
// BY_K), U (another permutation, without an index), V (ID mod 100) and N
// (text of 20). The searches look up the keys of one seeded sequence of IDs;
// the filtered walk "V < 10" sees 100,000 rows, whose ID sum is known.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/EngineBench.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMLocalCursor.h"

namespace quvbench {

constexpr int32_t kSearchRows = 1000000;
constexpr int32_t kFilteredRows = kSearchRows / 10;
// Both engines' page caches: 1,000 pages of 4,096 bytes.
constexpr int32_t kSearchCachePages = 1000;
constexpr int32_t kSearchPageSize = 4096;

inline int32_t KeyK(int64_t ID) { return static_cast<int32_t>((ID * 7919) % kSearchRows); }
inline int32_t KeyU(int64_t ID) { return static_cast<int32_t>((ID * 104729) % kSearchRows); }
inline void RowName(int64_t ID, char (&Out)[21]) {
  std::memset(Out, 0, sizeof Out);
  std::snprintf(Out, sizeof Out, "Konto %lld", static_cast<long long>(ID));
}

[[noreturn]] inline void Fail(const std::string& What) { throw std::runtime_error(What); }

// The IDs whose keys the searches look up, the same for both engines.
inline const std::vector<int32_t>& SearchIDs() {
  static const std::vector<int32_t> ids = [] {
    std::mt19937 random(1000000);
    std::vector<int32_t> out(4096);
    for (int32_t& id : out) id = static_cast<int32_t>(random() % kSearchRows);
    return out;
  }();
  return ids;
}

// The sum of the IDs the filtered walk must see.
inline int64_t FilteredIDSum() {
  int64_t sum = 0;
  for (int64_t id = 0; id < kSearchRows; ++id)
    if (id % 100 < 10) sum += id;
  return sum;
}

enum TSearchCol : int32_t { colID, colK, colU, colV, colN };

// Creates table T in Session's database and fills it in one transaction.
inline void FillSearchTable(vlm::TVLMBaseSession* Session) {
  using namespace vlm;
  TVLMFieldDefs fields;
  AddField(fields, "ID", aftInteger, 0);
  AddField(fields, "K", aftInteger, 0);
  AddField(fields, "U", aftInteger, 0);
  AddField(fields, "V", aftInteger, 0);
  AddField(fields, "N", aftString, 20);
  TVLMIndexDefs indexes;
  TVLMIndexDef* index = indexes.AddCreated();
  index->Name = "BY_K";
  index->AssignByNames({"K"}, {""}, {""});
  TVLMConstraintDefs constraints;
  TVLMLocalCursor t;
  t.Session = Session;
  t.TableName = "T";
  t.CreateTable(fields, indexes, constraints);
  t.OpenTableByFieldDefs(fields, indexes, constraints);
  t.InternalInitFieldDefs();
  t.CurrentRecordBuffer = t.AllocateRecordBuffer();
  const auto set = [&](int32_t Field, int64_t Value) {
    const auto v = static_cast<int32_t>(Value);
    t.SetFieldData(Field, &v, t.CurrentRecordBuffer);
  };
  Session->StartTransaction();
  char name[21];
  for (int64_t id = 0; id < kSearchRows; ++id) {
    t.InternalInitRecord(t.CurrentRecordBuffer, true);
    set(colID, id);
    set(colK, KeyK(id));
    set(colU, KeyU(id));
    set(colV, id % 100);
    RowName(id, name);
    t.SetFieldData(colN, name, t.CurrentRecordBuffer);
    t.InternalPost(true);
    if (t.ErrorCode != cecOK) Fail("insert ended with " + std::to_string(t.ErrorCode));
  }
  Session->Commit(false);
  t.CloseTable();
}

// Table T in SQLite with its index on K, and the searches as prepared
// statements: WHERE K=?, WHERE U=?, and SELECT ID, K, N ... WHERE V < 10.
class TSqliteSearch {
public:
  explicit TSqliteSearch(std::string Path)
      : FPath(std::move(Path)), FDb(FPath, kSearchPageSize, kSearchCachePages, true) {
    FDb.Exec("CREATE TABLE T (ID INTEGER, K INTEGER, U INTEGER, V INTEGER, N VARCHAR(20))");
    FDb.Exec("CREATE INDEX BY_K ON T (K)");
    sqlite3_stmt* insert = FDb.Prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?)");
    FDb.Exec("BEGIN");
    char name[21];
    for (int64_t id = 0; id < kSearchRows; ++id) {
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_int64(insert, 2, KeyK(id));
      sqlite3_bind_int64(insert, 3, KeyU(id));
      sqlite3_bind_int64(insert, 4, id % 100);
      RowName(id, name);
      sqlite3_bind_text(insert, 5, name, -1, SQLITE_STATIC);
      FDb.Step(insert);
    }
    FDb.Exec("COMMIT");
    sqlite3_finalize(insert);
    FByK = FDb.Prepare("SELECT ID FROM T WHERE K = ?");
    FByU = FDb.Prepare("SELECT ID FROM T WHERE U = ?");
    FWalk = FDb.Prepare("SELECT ID, K, N FROM T WHERE V < 10");
  }
  ~TSqliteSearch() {
    for (sqlite3_stmt* st : {FByK, FByU, FWalk}) sqlite3_finalize(st);
    unlink(FPath.c_str());
  }

  // The ID of the row found by K or U, -1 when none.
  int64_t Locate(const char* Field, int32_t Key) {
    sqlite3_stmt* st = Field[0] == 'K' ? FByK : FByU;
    sqlite3_bind_int64(st, 1, Key);
    const int64_t id = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_reset(st);
    return id;
  }

  // The sum of the IDs seen; the count of rows in Count.
  int64_t FilteredWalk(int64_t& Count) {
    int64_t sum = 0;
    Count = 0;
    char name[21];
    while (sqlite3_step(FWalk) == SQLITE_ROW) {
      sum += sqlite3_column_int64(FWalk, 0);
      int64_t k = sqlite3_column_int64(FWalk, 1);
      benchmark::DoNotOptimize(k);
      std::snprintf(name, sizeof name, "%s", reinterpret_cast<const char*>(sqlite3_column_text(FWalk, 2)));
      benchmark::DoNotOptimize(name);
      ++Count;
    }
    sqlite3_reset(FWalk);
    return sum;
  }

protected:
  std::string FPath;
  TSqliteDb FDb;

private:
  sqlite3_stmt *FByK = nullptr, *FByU = nullptr, *FWalk = nullptr;
};

// The timed loops, the same for every engine E with Locate and FilteredWalk.
template <class E>
void LocateBench(benchmark::State& State, E& (*Engine)(), const char* Field) {
  E& e = Engine();
  size_t next = 0;
  for (auto _ : State) {
    const int32_t id = SearchIDs()[next++ % SearchIDs().size()];
    const int32_t key = Field[0] == 'K' ? KeyK(id) : KeyU(id);
    if (e.Locate(Field, key) != id) {
      State.SkipWithError("Locate found another record");
      break;
    }
  }
  State.SetItemsProcessed(State.iterations());
}

template <class E>
void FilteredWalkBench(benchmark::State& State, E& (*Engine)()) {
  E& e = Engine();
  static const int64_t expected = FilteredIDSum();
  for (auto _ : State) {
    int64_t count = 0;
    if (e.FilteredWalk(count) != expected || count != kFilteredRows) {
      State.SkipWithError("the walk saw other records");
      break;
    }
  }
  State.SetItemsProcessed(State.iterations() * kFilteredRows);
}

}  // namespace quvbench
