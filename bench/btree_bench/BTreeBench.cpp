// One million Int32 keys in random order: inserted into a B-tree, then
// looked up one by one, side by side with SQLite doing the same in one
// transaction. Like for like, both sides keep one bare B-tree of (key,
// reference) entries and nothing else: ours is the key tree alone, with no
// table and no records behind it; SQLite's is a WITHOUT ROWID table whose
// primary key (k, v) is that same tree (a rowid table plus an index would
// be two trees and a record per row). Both work in memory: the B-tree on
// the MEMORY engine's page store (4096-byte pages), SQLite on ":memory:"
// (4096-byte pages, every page in memory). The B-tree runs twice: with the
// page cache as the engine sizes it (at most 1,000 pages, fewer than the
// tree has, so pages are evicted and taken again) and with a cache that
// holds every page, as SQLite's in-memory database does. Every key is found
// again after each insert and in each lookup pass; each figure's label says
// what it measured.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/engines/VLMMemEngine.h"

using namespace vlm;

namespace {

constexpr int32_t kCount = 1000000;
constexpr int32_t kSession = 1;

const std::vector<int32_t>& Keys() {
  static const std::vector<int32_t> keys = [] {
    std::mt19937 rng(2024);
    std::vector<int32_t> k(kCount);
    for (int32_t& v : k) v = static_cast<int32_t>(rng());
    return k;
  }();
  return keys;
}

// The key of a record index on one INTEGER column: marker byte and value.
class TInt32Key : public TVLMRecordKeyRef {
public:
  TInt32Key() {
    SetPartCount(1);
    Parts[0].ShortSize = Parts[0].FullSize = 5;
    Parts[0].DataType = bftSignedInt32;
    FShortKeySize = FFullKeySize = 5;
    FCompareFieldCount = 1;
  }
};

void MakeKey(int32_t Value, uint8_t* Key) {
  Key[0] = 0;
  std::memcpy(Key + 1, &Value, 4);
}

// The MEMORY page store with a cache that keeps every page.
class TWholeCachePages : public TVLMMemoryPageManager {
public:
  TWholeCachePages() { FCacheCapacity = 1 << 24; }
};

template <class TPages>
struct TTree {
  TPages pages;
  TInt32Key key;
  TVLMBTreePage proto{&pages, &key};
  int32_t root = -1;

  TTree() {
    auto r = proto.AddIndexPage(kSession);
    r->InitAsRoot();
    r->SetIsDirty(true);
    root = r->PageNo();
  }
  void Insert(int32_t Value, int32_t RowNo) {
    uint8_t k[5];
    MakeKey(Value, k);
    const TVLMPageItemID ref{RowNo / 64, static_cast<uint16_t>(RowNo % 64)};
    TVLMKeyPath path;
    auto r = proto.GetIndexPage(kSession, root);
    r->InsertLeafEntry(kSession, k, reinterpret_cast<const uint8_t*>(&ref), path);
  }
  bool Find(int32_t Value, TVLMPageItemID& Ref) {
    uint8_t k[5];
    MakeKey(Value, k);
    TVLMKeyPath path;
    {
      auto r = proto.GetIndexPage(kSession, root);
      if (!r->FindByCondition(kSession, true, k, scEqual, path)) return false;
    }
    const TVLMKeyPathItem& at = path.Items[path.Count - 1];
    auto leaf = proto.GetIndexPage(kSession, at.PageNo);
    std::memcpy(&Ref, leaf->GetPReference(at.EntryNo), sizeof Ref);
    return true;
  }
};

template <class TPages>
void FillTree(TTree<TPages>& Tree) {
  const auto& keys = Keys();
  for (int32_t i = 0; i < kCount; ++i) Tree.Insert(keys[static_cast<size_t>(i)], i);
  Tree.pages.ApplyChanges(kSession);
}

template <class TPages>
const char* TreeLabel() {
  return std::is_same_v<TPages, TWholeCachePages> ? "ours: bare key tree, MEMORY pages, cache of every page"
                                                  : "ours: bare key tree, MEMORY pages, cache of 1,000 pages";
}
constexpr const char* kSqliteLabel = "SQLite: WITHOUT ROWID table (one key tree), :memory:, one transaction";

// Every key must be found, with the row number it was inserted with.
template <class TFind>
void CheckAllFound(TFind&& Find) {
  const auto& keys = Keys();
  for (int32_t i = 0; i < kCount; ++i)
    if (!Find(keys[static_cast<size_t>(i)], i)) throw std::runtime_error("a key was not found after the insert");
}

template <class TPages>
void BM_BTreeInsert(benchmark::State& state) {
  for (auto _ : state) {
    TTree<TPages> tree;
    FillTree(tree);
    state.PauseTiming();
    // Equal keys may stand in either order, so a key's row is one of its own.
    CheckAllFound([&](int32_t Key, int32_t) {
      TVLMPageItemID ref{};
      return tree.Find(Key, ref);
    });
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetLabel(TreeLabel<TPages>());
}
BENCHMARK(BM_BTreeInsert<TVLMMemoryPageManager>)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BTreeInsert<TWholeCachePages>)->Unit(benchmark::kMillisecond)->Iterations(3);

template <class TPages>
void BM_BTreeLookup(benchmark::State& state) {
  TTree<TPages> tree;
  FillTree(tree);
  const auto& keys = Keys();
  std::vector<int32_t> order(keys.rbegin(), keys.rend());
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (auto _ : state) {
    int64_t found = 0;
    TVLMPageItemID ref{};
    for (int32_t k : order) found += tree.Find(k, ref) ? 1 : 0;
    if (found != kCount) throw std::runtime_error("B-tree lookup missed keys");
    benchmark::DoNotOptimize(ref);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetLabel(TreeLabel<TPages>());
}
BENCHMARK(BM_BTreeLookup<TVLMMemoryPageManager>)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BTreeLookup<TWholeCachePages>)->Unit(benchmark::kMillisecond)->Iterations(3);

struct TSQLite {
  sqlite3* db = nullptr;
  TSQLite() {
    sqlite3_open(":memory:", &db);
    Exec("PRAGMA page_size=4096");
    Exec("CREATE TABLE t(k INTEGER, v INTEGER, PRIMARY KEY (k, v)) WITHOUT ROWID");
  }
  ~TSQLite() { sqlite3_close(db); }
  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  void Fill() {
    const auto& keys = Keys();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr);
    Exec("BEGIN");
    for (int32_t i = 0; i < kCount; ++i) {
      sqlite3_bind_int(st, 1, keys[static_cast<size_t>(i)]);
      sqlite3_bind_int(st, 2, i);
      if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
    Exec("COMMIT");
    sqlite3_finalize(st);
  }
};

void BM_SQLiteInsert(benchmark::State& state) {
  for (auto _ : state) {
    TSQLite db;
    db.Fill();
    state.PauseTiming();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.db, "SELECT 1 FROM t WHERE k = ? AND v = ?", -1, &st, nullptr);
    CheckAllFound([&](int32_t Key, int32_t Row) {
      sqlite3_bind_int(st, 1, Key);
      sqlite3_bind_int(st, 2, Row);
      const bool found = sqlite3_step(st) == SQLITE_ROW;
      sqlite3_reset(st);
      return found;
    });
    sqlite3_finalize(st);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetLabel(kSqliteLabel);
}
BENCHMARK(BM_SQLiteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SQLiteLookup(benchmark::State& state) {
  TSQLite db;
  db.Fill();
  const auto& keys = Keys();
  std::vector<int32_t> order(keys.rbegin(), keys.rend());
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.db, "SELECT v FROM t WHERE k = ?", -1, &st, nullptr);
  for (auto _ : state) {
    int64_t found = 0;
    for (int32_t k : order) {
      sqlite3_bind_int(st, 1, k);
      if (sqlite3_step(st) == SQLITE_ROW) ++found;
      sqlite3_reset(st);
    }
    if (found != kCount) throw std::runtime_error("SQLite lookup missed keys");
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetLabel(kSqliteLabel);
}
BENCHMARK(BM_SQLiteLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
