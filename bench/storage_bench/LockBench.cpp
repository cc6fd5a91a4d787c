// Cost of the table and record locks between processes: an uncontended
// record lock and its release, and a table read lock and its release, on a
// database opened for several users.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/storage/locks/VLMTableLocks.h"
#include "engine/storage/pages/VLMDiskPageManager.h"

using namespace vlm;

namespace {

// Builds one temporary database with a lock structure for 16 sessions, on first use, and keeps it
// until the process ends. Each benchmark opens it afresh with its own page manager and lock
// manager before the loop, so only a lock and its release are timed, with nobody else holding one.
constexpr int32_t kSessions = 16;

struct TLockBenchFile {
  std::string path;
  int32_t locksPage = -1;
  TLockBenchFile() {
    // mkstemp replaces the X's in place, so this must be a writable array; the file it leaves is
    // empty until the page manager fills it.
    char tmpl[] = "/tmp/quv-lockbench-XXXXXX";
    close(mkstemp(tmpl));
    path = tmpl;
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {}, 4096, 8);
    TVLMTableLocksFile file(&pm);
    locksPage = file.CreateFile(kSessions);
    pm.ApplyChanges(-2);
  }
  ~TLockBenchFile() { unlink(path.c_str()); }
};

TLockBenchFile& File() {
  static TLockBenchFile f;
  return f;
}

struct TOpenDb {
  TVLMDiskPageManager pm;
  std::unique_ptr<TVLMDatabaseTableLockManager> mgr;
  // Holds the address of pm, as mgr does, so pm must stay declared first: members are destroyed in
  // reverse order.
  TVLMTableLocksFile locks{&pm};
  TOpenDb() {
    bool ro = false, repair = false, multi = true;
    pm.OpenDatabase(File().path, {}, ro, repair, false, multi);
    mgr = std::make_unique<TVLMDatabaseTableLockManager>(kSessions, &pm);
    locks.OpenFile(File().locksPage);
  }
};

void BM_RecordLockUnlock(benchmark::State& state) {
  TOpenDb db;
  const TVLMPageItemID record{100, 1};
  for (auto _ : state) {
    if (!db.mgr->LockRecord(3, db.locks, record, {.TryCount = 15, .DelayMS = 100})) state.SkipWithError("refused");
    if (!db.mgr->UnlockRecord(3, db.locks, record)) state.SkipWithError("not released");
  }
  // One item is a lock together with its release.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordLockUnlock);

void BM_TableReadLockUnlock(benchmark::State& state) {
  TOpenDb db;
  for (auto _ : state) {
    if (!db.mgr->LockTable(3, ltS, db.locks, {.TryCount = 2250, .DelayMS = 40}, false, true))
      state.SkipWithError("refused");
    if (!db.mgr->UnlockTable(3, ltS, db.locks, false, false)) state.SkipWithError("not released");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableReadLockUnlock);

}  // namespace
