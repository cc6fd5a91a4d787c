#include "engine/storage/locks/VLMTableLocks.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"
#include "platform/os/Sleep.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::InChild;
using quvtest::Signal;

namespace {

constexpr int32_t kSessions = 4;
constexpr TVLMLockWait kOnce{.TryCount = 1, .DelayMS = 0};
const char* const kTypeNames[] = {"IS", "S", "SIRW", "XIRW", "RW", "U", "X"};

// A database file with the lock files of two tables.
struct TLockFiles {
  quvtest::TempDir dir;
  std::string path = dir.File("locks.quv");
  int32_t a = -1, b = -1;
  explicit TLockFiles(int32_t sessions = kSessions) {
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {}, 4096, 8);
    TVLMTableLocksFile fa(&pm), fb(&pm);
    a = fa.CreateFile(sessions);
    b = fb.CreateFile(sessions);
    pm.ApplyChanges(-2);
    pm.CloseDatabase();
  }
};

// One process's view of the database: its own file handle, lock manager and
// the two tables' lock files.
struct TLockDb {
  TVLMDiskPageManager pm;
  std::unique_ptr<TVLMDatabaseTableLockManager> mgr;
  TVLMTableLocksFile a{&pm}, b{&pm};
  explicit TLockDb(const TLockFiles& f, bool exclusive = false, int32_t sessions = kSessions) {
    bool ro = false, repair = false, multi = true;
    pm.OpenDatabase(f.path, {}, ro, repair, exclusive, multi);
    mgr = std::make_unique<TVLMDatabaseTableLockManager>(sessions, &pm);
    a.OpenFile(f.a);
    b.OpenFile(f.b);
  }
  bool Lock(int32_t s, TVLMLockType t, TVLMTableLocksFile& f, bool allow = false, TVLMLockWait w = kOnce) {
    return mgr->LockTable(s, t, f, w, false, allow);
  }
  bool Unlock(int32_t s, TVLMLockType t, TVLMTableLocksFile& f) { return mgr->UnlockTable(s, t, f, false, false); }
  int32_t Held(int32_t s) const { return mgr->SessionLocks(s)->Count(); }
};

// Counts the pauses of the retry loops instead of sleeping.
class LockTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::os::SetSleepHook([this](uint32_t ms) { pauses.push_back(ms); });
  }
  void TearDown() override { plat::os::SetSleepHook(nullptr); }
  std::vector<uint32_t> pauses;
};

// ------------------------------------------------------ the type table

TEST(LockTypes, CoveringFollowsFromTheMatrix) {
  const std::vector<std::pair<TVLMLockType, std::vector<TVLMLockType>>> covers = {
      {ltIS, {ltIS, ltU}},
      {ltS, {ltIS, ltS, ltU}},
      {ltSIRW, {ltIS, ltSIRW, ltU}},
      {ltXIRW, {ltIS, ltS, ltSIRW, ltXIRW, ltU}},
      {ltRW, {ltIS, ltS, ltSIRW, ltRW, ltU}},
      {ltU, {ltIS, ltU}},
      {ltX, {ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX}},
  };
  for (const auto& [a, list] : covers)
    for (int b = ltIS; b <= ltX; ++b) {
      const bool expected = std::find(list.begin(), list.end(), b) != list.end();
      EXPECT_EQ(LockCovers(a, static_cast<TVLMLockType>(b)), expected) << kTypeNames[a] << " covers " << kTypeNames[b];
    }
}

TEST(LockList, CountsFlagsAndCovering) {
  TVLMTableLockList list;
  list.AddLock(ltS, 10, true, false);
  list.AddLock(ltS, 10, false, true);  // a second take keeps the first flags
  EXPECT_EQ(list.Items(0).Count, 2);
  EXPECT_TRUE(list.Items(0).HasPhysicalLock);
  EXPECT_TRUE(list.LockExists(ltS, 10, false));
  EXPECT_FALSE(list.LockExists(ltS, 10, true));
  EXPECT_FALSE(list.LockExists(ltS, 11));
  EXPECT_TRUE(list.StrongerLockExists(ltIS, 10));   // S covers IS
  EXPECT_FALSE(list.StrongerLockExists(ltS, 10));   // not by itself
  EXPECT_FALSE(list.StrongerLockExists(ltIS, 11));  // another table
  list.AddLock(ltIS, 10, false, true);
  EXPECT_TRUE(list.IsWeakerNonPhysicalLock(1, ltS));
  EXPECT_FALSE(list.IsWeakerNonPhysicalLock(0, ltIS));
  bool physical = true;
  list.RemoveLock(ltS, 10, physical, false);  // still counted once
  EXPECT_FALSE(physical);
  list.AddLock(ltS, 10, true, false);
  list.RemoveLock(ltS, 10, physical, true);  // IgnoreCount: gone at once
  EXPECT_TRUE(physical);
  EXPECT_FALSE(list.LockExists(ltS, 10));
  list.SetPhysicalLock(0);
  EXPECT_FALSE(list.IsWeakerNonPhysicalLock(0, ltS));
  EXPECT_EQ(CodeOf([&] { list.RemoveLock(ltX, 10, physical, false); }), 20202);
  EXPECT_EQ(CodeOf([&] { list.CheckNoLocks(); }), 20201);
  list.RemoveLock(ltIS, 10, physical, false);
  list.CheckNoLocks();
}

// ----------------------------------- every pair of the compatibility table

// Session 0 holds H, session 1 asks R once: granted exactly as the table says,
// between two sessions of one process and between two processes.
TEST_F(LockTest, EveryPairIsDecidedAsTheTableSays) {
  TLockFiles f;
  TLockDb db(f);
  for (int h = ltIS; h <= ltX; ++h)
    for (int r = ltIS; r <= ltX; ++r) {
      const auto H = static_cast<TVLMLockType>(h), R = static_cast<TVLMLockType>(r);
      SCOPED_TRACE(std::string(kTypeNames[h]) + " held, " + kTypeNames[r] + " asked");
      ASSERT_TRUE(db.Lock(0, H, db.a));
      const bool granted = db.Lock(1, R, db.a);
      EXPECT_EQ(granted, IsLockCompatible(H, R));
      if (granted) {
        EXPECT_TRUE(db.Unlock(1, R, db.a));
      }
      // The same request from another process.
      const int child = InChild([&] {
        TLockDb other(f);
        const bool ok = other.Lock(2, R, other.a);
        if (ok && !other.Unlock(2, R, other.a)) return 3;
        other.mgr->CheckNoLocks();
        return ok ? 1 : 0;
      });
      EXPECT_EQ(child, IsLockCompatible(H, R) ? 1 : 0);
      ASSERT_TRUE(db.Unlock(0, H, db.a));
      db.mgr->CheckNoLocks();
    }
}

// ------------------------------------------------ waits, counts, covering

TEST_F(LockTest, RefusedRequestWaitsItsTriesWithRandomPausesAndGetsTheLockAfterTheRelease) {
  TLockFiles f;
  TLockDb db(f);
  ASSERT_TRUE(db.Lock(0, ltS, db.a));
  EXPECT_FALSE(db.Lock(1, ltRW, db.a, false, {.TryCount = 25, .DelayMS = 40}));
  ASSERT_EQ(pauses.size(), 25u);
  for (uint32_t ms : pauses) {
    EXPECT_GE(ms, 20u);
    EXPECT_LT(ms, 40u);
  }
  EXPECT_EQ(db.Held(1), 0);
  ASSERT_TRUE(db.Unlock(0, ltS, db.a));
  EXPECT_TRUE(db.Lock(1, ltRW, db.a));
  EXPECT_TRUE(db.Unlock(1, ltRW, db.a));
}

TEST_F(LockTest, XIRWBesideSIRWOnlyWhenAllowed) {
  TLockFiles f;
  TLockDb db(f);
  ASSERT_TRUE(db.Lock(0, ltSIRW, db.a));
  EXPECT_FALSE(db.Lock(1, ltXIRW, db.a, false));
  EXPECT_TRUE(db.Lock(1, ltXIRW, db.a, true));
  // The other way round the table decides: SIRW is refused beside XIRW.
  EXPECT_FALSE(db.Lock(2, ltSIRW, db.a, true));
  EXPECT_TRUE(db.Unlock(1, ltXIRW, db.a));
  EXPECT_TRUE(db.Unlock(0, ltSIRW, db.a));
}

TEST_F(LockTest, RepeatedRequestsCountAndOnlyTheLastReleaseFreesTheByte) {
  TLockFiles f;
  TLockDb db(f);
  ASSERT_TRUE(db.Lock(0, ltSIRW, db.a));
  EXPECT_FALSE(db.Lock(0, ltSIRW, db.a));  // SIRW only once
  ASSERT_TRUE(db.Lock(0, ltS, db.a));
  ASSERT_TRUE(db.Lock(0, ltS, db.a));
  EXPECT_EQ(db.mgr->SessionLocks(0)->Items(1).Count, 2);
  ASSERT_TRUE(db.Unlock(0, ltS, db.a));
  EXPECT_TRUE(db.a.IsTableLockedByAnyOtherSession(1, ltS));
  ASSERT_TRUE(db.Unlock(0, ltS, db.a));
  EXPECT_FALSE(db.a.IsTableLockedByAnyOtherSession(1, ltS));
  EXPECT_EQ(CodeOf([&] { db.Unlock(0, ltS, db.a); }), 20202);
  EXPECT_TRUE(db.mgr->UnlockTable(0, ltS, db.a, true, false));  // IgnoreIfNoLock
  ASSERT_TRUE(db.Unlock(0, ltSIRW, db.a));
  db.mgr->CheckNoLocks();
}

TEST_F(LockTest, ExclusiveLockCoversItsOwnTableOnly) {
  TLockFiles f;
  TLockDb db(f);
  ASSERT_TRUE(db.Lock(0, ltX, db.a));
  EXPECT_FALSE(db.a.LockFile());  // the guard is the exclusive lock
  ASSERT_TRUE(db.Lock(0, ltS, db.a));
  const auto& list = *db.mgr->SessionLocks(0);
  EXPECT_FALSE(list.Items(list.IndexOf(ltS, f.a)).HasPhysicalLock);
  // On another table the bytes decide.
  ASSERT_TRUE(db.Lock(1, ltS, db.b));
  EXPECT_FALSE(db.Lock(0, ltRW, db.b));
  // Releasing X gives the covered S its byte and frees the guard.
  ASSERT_TRUE(db.Unlock(0, ltX, db.a));
  EXPECT_TRUE(list.Items(list.IndexOf(ltS, f.a)).HasPhysicalLock);
  EXPECT_TRUE(db.a.IsTableLockedByAnyOtherSession(1, ltS));
  EXPECT_FALSE(db.Lock(1, ltRW, db.a));
  EXPECT_TRUE(db.Lock(1, ltIS, db.a));
  EXPECT_TRUE(db.Unlock(0, ltS, db.a));
  EXPECT_TRUE(db.Unlock(1, ltIS, db.a));
  EXPECT_TRUE(db.Unlock(1, ltS, db.b));
  db.mgr->CheckNoLocks();
}

// A session that took ltX while it held other locks on the table holds the
// guard: releasing those locks must not wait for it.
TEST_F(LockTest, ReleasesUnderOnesOwnExclusiveLockDoNotWaitForTheGuard) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r{4, 4};
  ASSERT_TRUE(db.Lock(0, ltS, db.a));
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r, kOnce));
  ASSERT_TRUE(db.Lock(0, ltX, db.a));  // one's own bytes do not stand in the way
  pauses.clear();
  EXPECT_TRUE(db.Unlock(0, ltS, db.a));
  EXPECT_TRUE(db.mgr->UnlockRecord(0, db.a, r));
  EXPECT_TRUE(pauses.empty());
  EXPECT_FALSE(db.a.IsTableLockedByAnyOtherSession(1, ltS));
  EXPECT_FALSE(db.mgr->IsRecordLocked(1, db.a, r));
  EXPECT_FALSE(db.Lock(1, ltIS, db.a));  // the X is still there
  ASSERT_TRUE(db.Unlock(0, ltX, db.a));
  EXPECT_TRUE(db.Lock(1, ltIS, db.a));
  ASSERT_TRUE(db.Unlock(1, ltIS, db.a));
  db.mgr->CheckNoLocks();
}

TEST_F(LockTest, RecordLocks) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r1{7, 3}, r2{7, 4}, r3{8, 3};
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r1, {.TryCount = 15, .DelayMS = 100}));
  EXPECT_TRUE(db.mgr->IsRecordLocked(1, db.a, r1));
  EXPECT_FALSE(db.mgr->IsRecordLocked(0, db.a, r1));  // one's own lock is not another's
  EXPECT_FALSE(db.mgr->IsRecordLocked(1, db.a, r2));
  pauses.clear();
  EXPECT_FALSE(db.mgr->LockRecord(1, db.a, r1, {.TryCount = 15, .DelayMS = 100}));
  EXPECT_EQ(pauses, std::vector<uint32_t>(15, 100u));
  EXPECT_TRUE(db.mgr->LockRecord(1, db.a, r2, kOnce));
  EXPECT_FALSE(db.mgr->LockRecord(1, db.a, r3, kOnce));  // one record lock per session and table
  EXPECT_TRUE(db.mgr->LockRecord(1, db.b, r1, kOnce));   // the same address in another table
  // Another process sees the lock, and gets the record after the release.
  EXPECT_EQ(InChild([&] {
              TLockDb other(f);
              return other.mgr->IsRecordLocked(2, other.a, r1) && !other.mgr->LockRecord(2, other.a, r1, kOnce) ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(db.mgr->UnlockRecord(0, db.a, r1));
  EXPECT_FALSE(db.mgr->UnlockRecord(0, db.a, r1));
  EXPECT_EQ(InChild([&] {
              TLockDb other(f);
              if (!other.mgr->LockRecord(2, other.a, r1, kOnce)) return 1;
              return other.mgr->UnlockRecord(2, other.a, r1) ? 0 : 2;
            }),
            0);
  EXPECT_TRUE(db.mgr->UnlockRecord(1, db.a, r2));
  EXPECT_TRUE(db.mgr->UnlockRecord(1, db.b, r1));
  db.mgr->CheckNoLocks();
}

// A claim asks the other slots' record-lock bytes (a system call) only when
// another slot names the record: one that holds it, or one whose byte has
// gone since; the bytes decide there.
TEST_F(LockTest, RecordLocksAskTheBytesOnlyWhereAnotherSlotNamesTheRecord) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID held{7, 3}, other{7, 4};
  ASSERT_TRUE(db.mgr->LockRecord(1, db.a, held, kOnce));
  const int64_t before = db.a.ByteProbes();
  EXPECT_FALSE(db.mgr->IsRecordLocked(0, db.a, other));
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, other, kOnce));
  EXPECT_EQ(db.a.ByteProbes(), before);
  EXPECT_TRUE(db.mgr->IsRecordLocked(2, db.a, held));
  EXPECT_GT(db.a.ByteProbes(), before);
  // Released, the slot still names the record: the byte says it is free.
  ASSERT_TRUE(db.mgr->UnlockRecord(1, db.a, held));
  EXPECT_FALSE(db.mgr->IsRecordLocked(2, db.a, held));
  ASSERT_TRUE(db.mgr->UnlockRecord(0, db.a, other));
  // Another process's claim is seen through the same slots.
  EXPECT_EQ(InChild([&] {
              TLockDb child(f);
              return child.mgr->LockRecord(3, child.a, held, kOnce) ? 0 : 1;
            }),
            0);
  db.mgr->CheckNoLocks();
}

// The address a slot's record lock stores lands where the lock file keeps
// it, on whichever page of a file of several pages it falls (also across
// two of them), and another process finds the lock there.
TEST_F(LockTest, EverySlotStoresItsRecordAddressWhereTheFileKeepsIt) {
  constexpr int32_t kMany = 1000;
  TLockFiles f(kMany);
  TLockDb db(f, false, kMany);
  const auto address = [](int32_t s) { return TVLMPageItemID{100000 + s, static_cast<uint16_t>(s % 7)}; };
  for (int32_t s = 0; s < kMany; ++s) ASSERT_TRUE(db.mgr->LockRecord(s, db.a, address(s), kOnce)) << s;
  // Read back through the file's own page chain.
  TVLMInternalDBDirectAccessFile file(&db.pm, ptTableLocks);
  file.OpenFile(f.a);
  ASSERT_GT(file.FilePages().size(), 2u);
  for (int32_t s = 0; s < kMany; ++s) {
    uint8_t bytes[6] = {};
    file.ReadBuffer(bytes, 6, VLMLockByteRows * kMany + 6 * s);
    TVLMPageItemID stored{};
    std::memcpy(&stored.PageNo, bytes, 4);
    std::memcpy(&stored.PageItemNo, bytes + 4, 2);
    ASSERT_EQ(stored.PageNo, address(s).PageNo) << "slot " << s;
    ASSERT_EQ(stored.PageItemNo, address(s).PageItemNo) << "slot " << s;
  }
  EXPECT_EQ(InChild([&] {
              TLockDb other(f, false, kMany);
              for (int32_t s = 0; s < kMany; s += 37)
                if (!other.mgr->IsRecordLocked((s + 1) % kMany, other.a, address(s))) return 1;
              return other.mgr->IsRecordLocked(0, other.a, TVLMPageItemID{7, 3}) ? 2 : 0;
            }),
            0);
  for (int32_t s = 0; s < kMany; ++s) ASSERT_TRUE(db.mgr->UnlockRecord(s, db.a, address(s)));
  db.mgr->CheckNoLocks();
}

// The slots are compared several at once: every slot, at each place of a
// page and across two pages, is found when it names the record, and an
// address that differs from a slot's in any one byte is named by none (no
// byte is asked for it).
TEST_F(LockTest, EverySlotIsFoundWhereItNamesTheRecordAndNoNearMiss) {
  constexpr int32_t kMany = 1000;
  TLockFiles f(kMany);
  TLockDb db(f, false, kMany);
  // Page and item number are each one slot's alone.
  const auto address = [](int32_t s) { return TVLMPageItemID{100000 + s, static_cast<uint16_t>(s)}; };
  for (int32_t s = 0; s < kMany; ++s) ASSERT_TRUE(db.mgr->LockRecord(s, db.a, address(s), kOnce)) << s;
  for (int32_t s = 0; s < kMany; ++s) {
    const int32_t asker = (s + 1) % kMany;
    int64_t probes = db.a.ByteProbes();
    ASSERT_TRUE(db.mgr->IsRecordLocked(asker, db.a, address(s))) << "slot " << s;
    ASSERT_GT(db.a.ByteProbes(), probes) << "slot " << s;
    // A session's own slot does not count against it.
    probes = db.a.ByteProbes();
    ASSERT_FALSE(db.mgr->IsRecordLocked(s, db.a, address(s))) << "slot " << s;
    ASSERT_EQ(db.a.ByteProbes(), probes) << "own slot " << s;
    for (int byte = 0; byte < 6; ++byte) {
      TVLMPageItemID nearMiss = address(s);
      uint8_t bytes[6];
      std::memcpy(bytes, &nearMiss.PageNo, 4);
      std::memcpy(bytes + 4, &nearMiss.PageItemNo, 2);
      bytes[byte] ^= 0x5A;
      std::memcpy(&nearMiss.PageNo, bytes, 4);
      std::memcpy(&nearMiss.PageItemNo, bytes + 4, 2);
      ASSERT_FALSE(db.mgr->IsRecordLocked(asker, db.a, nearMiss)) << "slot " << s << ", byte " << byte;
      ASSERT_EQ(db.a.ByteProbes(), probes) << "slot " << s << ", byte " << byte;
    }
  }
  for (int32_t s = 0; s < kMany; ++s) ASSERT_TRUE(db.mgr->UnlockRecord(s, db.a, address(s)));
  db.mgr->CheckNoLocks();
}

TEST_F(LockTest, RecordLockStopsAtItsTimeLimit) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r{9, 1};
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r, kOnce));
  // Pauses that take ten times the delay: the wait ends at its time limit
  // (tries times delay, 200 ms), long before the tries are used up.
  plat::os::SetSleepHook([this](uint32_t ms) {
    pauses.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  EXPECT_FALSE(db.mgr->LockRecord(1, db.a, r, {.TryCount = 200, .DelayMS = 1}));
  EXPECT_LE(pauses.size(), 21u);
  EXPECT_GE(pauses.size(), 1u);
  ASSERT_TRUE(db.mgr->UnlockRecord(0, db.a, r));
}

TEST_F(LockTest, RecordLockUnderACoveringLockStoresItsAddress) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r{12, 5};
  ASSERT_TRUE(db.Lock(0, ltX, db.a));
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r, kOnce));
  const auto& list = *db.mgr->SessionLocks(0);
  EXPECT_FALSE(list.Items(list.IndexOf(ltU, f.a)).HasPhysicalLock);
  ASSERT_TRUE(db.Unlock(0, ltX, db.a));
  // The record lock now has its byte, and others see which record it is.
  EXPECT_TRUE(list.Items(list.IndexOf(ltU, f.a)).HasPhysicalLock);
  EXPECT_TRUE(db.mgr->IsRecordLocked(1, db.a, r));
  EXPECT_FALSE(db.mgr->LockRecord(1, db.a, r, kOnce));
  ASSERT_TRUE(db.mgr->UnlockRecord(0, db.a, r));
  EXPECT_FALSE(db.mgr->IsRecordLocked(1, db.a, r));
  db.mgr->CheckNoLocks();
}

// Inside a transaction the record-lock byte stays after a release and only
// the stored address changes: another process sees exactly the records that
// are locked, and the byte goes with the XIRW lock.
TEST_F(LockTest, RecordLocksUnderXIRWShowOnlyTheRecordsHeld) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r1{40, 1}, r2{40, 2};
  const auto seen = [&](const TVLMPageItemID& r) {
    return InChild([&] {
      TLockDb o(f);
      return o.mgr->IsRecordLocked(2, o.a, r) ? 1 : 0;
    });
  };
  ASSERT_TRUE(db.Lock(0, ltXIRW, db.a, true));
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r1, kOnce));
  EXPECT_EQ(seen(r1), 1);
  ASSERT_TRUE(db.mgr->UnlockRecord(0, db.a, r1));
  EXPECT_EQ(seen(r1), 0);
  // Another process takes the released record meanwhile, without a table
  // lock: the session's next claim of it is refused and leaves nothing.
  Signal held, done;
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);  // ends a child whose parent failed before it let go
    TLockDb o(f);
    held.Post(o.mgr->LockRecord(2, o.a, r1, kOnce) ? 1 : 2);
    done.Wait();
    _exit(o.mgr->UnlockRecord(2, o.a, r1) ? 0 : 3);
  }
  ASSERT_EQ(held.Wait(), 1);
  EXPECT_FALSE(db.mgr->LockRecord(0, db.a, r1, kOnce));
  done.Post();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(seen(r1), 0);
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r2, kOnce));
  EXPECT_EQ(seen(r2), 1);
  EXPECT_EQ(seen(r1), 0);
  ASSERT_TRUE(db.mgr->UnlockRecord(0, db.a, r2));
  EXPECT_EQ(InChild([&] {
              TLockDb o(f);
              return o.Lock(2, ltX, o.a) ? 1 : 0;
            }),
            0);
  ASSERT_TRUE(db.Unlock(0, ltXIRW, db.a));
  // With the XIRW lock the table is free for another's exclusive lock.
  EXPECT_EQ(InChild([&] {
              TLockDb o(f);
              return o.Lock(2, ltX, o.a) ? 0 : 1;
            }),
            0);
  db.mgr->CheckNoLocks();
}

// The session's own exclusive lock leaves no record byte of its own
// behind: the table looks free of record locks to it.
TEST_F(LockTest, ExclusiveLockAfterRecordLocksUnderXIRWKeepsNoRecordByte) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r{41, 1};
  ASSERT_TRUE(db.Lock(0, ltXIRW, db.a, true));
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r, kOnce));
  ASSERT_TRUE(db.mgr->UnlockRecord(0, db.a, r));
  ASSERT_TRUE(db.Lock(0, ltX, db.a));
  EXPECT_FALSE(db.a.IsTableLockedByAnyOtherSession(-1, ltU));
  ASSERT_TRUE(db.Unlock(0, ltX, db.a));
  ASSERT_TRUE(db.Unlock(0, ltXIRW, db.a));
  db.mgr->CheckNoLocks();
}

TEST_F(LockTest, OpenLockTakenUnderARecordLockKeepsTheTableOpenAfterTheRecordIsReleased) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r{12, 5};
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r, kOnce));
  ASSERT_TRUE(db.Lock(0, ltIS, db.a));  // covered by the record lock: no byte
  ASSERT_TRUE(db.mgr->UnlockRecord(0, db.a, r));
  EXPECT_FALSE(db.Lock(1, ltX, db.a));  // the table is still open in session 0
  ASSERT_TRUE(db.Unlock(0, ltIS, db.a));
  EXPECT_TRUE(db.Lock(1, ltX, db.a));
  ASSERT_TRUE(db.Unlock(1, ltX, db.a));
  db.mgr->CheckNoLocks();
}

TEST_F(LockTest, CommitEscalationAndTransactionEnd) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r{20, 1};
  // A transaction that changed tables a and b and still holds a record of a.
  ASSERT_TRUE(db.Lock(0, ltXIRW, db.a, true));
  ASSERT_TRUE(db.Lock(0, ltXIRW, db.b, true));
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r, kOnce));
  ASSERT_TRUE(db.mgr->AddRWLocksBeforeCommit(0));
  const auto& list = *db.mgr->SessionLocks(0);
  EXPECT_TRUE(list.LockExists(ltRW, f.a));
  EXPECT_TRUE(list.LockExists(ltRW, f.b));
  EXPECT_FALSE(db.Lock(1, ltS, db.a));
  ASSERT_TRUE(db.mgr->ClearTransactionLocks(0));
  // No XIRW or RW left; SIRW kept where a record is still locked.
  EXPECT_FALSE(list.LockExists(ltRW, f.a));
  EXPECT_FALSE(list.LockExists(ltXIRW, f.a));
  EXPECT_FALSE(list.LockExists(ltXIRW, f.b));
  EXPECT_TRUE(list.LockExists(ltSIRW, f.a));
  EXPECT_FALSE(list.LockExists(ltSIRW, f.b));
  EXPECT_TRUE(db.a.IsTableLockedByAnyOtherSession(1, ltSIRW));
  EXPECT_TRUE(db.Lock(1, ltS, db.a));
  EXPECT_TRUE(db.Lock(1, ltRW, db.b));
  EXPECT_TRUE(db.Unlock(1, ltS, db.a));
  EXPECT_TRUE(db.Unlock(1, ltRW, db.b));
  EXPECT_TRUE(db.mgr->UnlockRecord(0, db.a, r));
  EXPECT_TRUE(db.Unlock(0, ltSIRW, db.a));
  db.mgr->CheckNoLocks();
}

TEST_F(LockTest, FailedEscalationReleasesEveryRWLock) {
  TLockFiles f;
  TLockDb db(f);
  ASSERT_TRUE(db.Lock(0, ltXIRW, db.a, true));
  ASSERT_TRUE(db.Lock(0, ltXIRW, db.b, true));
  // Another process reads table b and keeps its S lock.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    TLockDb other(f);
    char c = other.Lock(2, ltS, other.b) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  pauses.clear();
  EXPECT_FALSE(db.mgr->AddRWLocksBeforeCommit(0));
  EXPECT_EQ(pauses.size(), 900u);  // tried 900 times on table b
  const auto& list = *db.mgr->SessionLocks(0);
  EXPECT_FALSE(list.LockExists(ltRW, f.a));
  EXPECT_FALSE(list.LockExists(ltRW, f.b));
  EXPECT_FALSE(db.a.IsTableLockedByAnyOtherSession(1, ltRW));
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(db.mgr->AddRWLocksBeforeCommit(0));
  EXPECT_TRUE(db.mgr->ClearTransactionLocks(0));
  db.mgr->CheckNoLocks();
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// Another process holds table a's guard byte (as it does while it tests and
// takes a lock) until told to let go.
struct TGuardHolder {
  quvtest::Signal ready, done;
  pid_t pid = -1;
  explicit TGuardHolder(const TLockFiles& f) {
    pid = fork();
    if (pid == 0) {
      TLockDb other(f);
      ready.Post(other.a.LockFile() ? 'y' : 'n');
      done.Wait();
      _exit(0);
    }
  }
  bool Held() { return ready.Wait() == 'y'; }
  ~TGuardHolder() {
    done.Post('x');
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

// A byte that only goes needs no guard; one whose release gives covered locks
// their bytes waits for it, so that no other process tests the table between.
TEST_F(LockTest, OnlyReleasesThatGiveCoveredLocksBytesWaitForTheGuard) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r{9, 2};
  ASSERT_TRUE(db.Lock(0, ltS, db.a));
  ASSERT_TRUE(db.mgr->LockRecord(0, db.a, r, kOnce));
  ASSERT_TRUE(db.Lock(1, ltXIRW, db.a, true));
  ASSERT_TRUE(db.Lock(1, ltIS, db.a));  // covered by the XIRW: no byte
  const auto& list1 = *db.mgr->SessionLocks(1);
  {
    TGuardHolder other(f);
    ASSERT_TRUE(other.Held());
    pauses.clear();
    EXPECT_TRUE(db.Unlock(0, ltS, db.a));
    EXPECT_TRUE(db.mgr->UnlockRecord(0, db.a, r));
    EXPECT_TRUE(pauses.empty());
    EXPECT_FALSE(db.a.IsTableLockedByAnyOtherSession(2, ltS));
    EXPECT_FALSE(db.mgr->IsRecordLocked(2, db.a, r));
    EXPECT_FALSE(db.Unlock(1, ltXIRW, db.a));
    EXPECT_EQ(pauses.size(), 4500u);
    EXPECT_TRUE(list1.LockExists(ltXIRW, f.a));
    EXPECT_FALSE(list1.Items(list1.IndexOf(ltIS, f.a)).HasPhysicalLock);
    EXPECT_TRUE(db.a.IsTableLockedByAnyOtherSession(2, ltXIRW));
  }
  ASSERT_TRUE(db.Unlock(1, ltXIRW, db.a));
  EXPECT_TRUE(list1.Items(list1.IndexOf(ltIS, f.a)).HasPhysicalLock);
  EXPECT_FALSE(db.Lock(2, ltX, db.a));  // the table is still open in session 1
  ASSERT_TRUE(db.Unlock(1, ltIS, db.a));
  db.mgr->CheckNoLocks();
}

TEST_F(LockTest, ExclusiveFileGrantsEverythingAndRecordsNothing) {
  TLockFiles f;
  TLockDb db(f, true);
  EXPECT_TRUE(db.Lock(0, ltX, db.a));
  EXPECT_TRUE(db.Lock(0, ltX, db.a));
  EXPECT_TRUE(db.Lock(1, ltRW, db.a));
  EXPECT_EQ(db.Held(0), 0);
  EXPECT_TRUE(db.a.LockFile());  // the guard was never taken
  EXPECT_TRUE(db.a.UnlockFile());
  EXPECT_TRUE(db.Unlock(0, ltS, db.a));  // nothing held, nothing refused
  db.mgr->CheckNoLocks();
}

TEST_F(LockTest, ProcessThatDiesReleasesItsLocks) {
  TLockFiles f;
  const TVLMPageItemID r{3, 3};
  ASSERT_EQ(InChild([&] {
              auto* other = new TLockDb(f);  // never freed: the process just ends
              const bool ok = other->Lock(2, ltIS, other->a) && other->Lock(2, ltS, other->a) &&
                              other->mgr->LockRecord(2, other->a, r, kOnce) && other->Lock(2, ltX, other->b);
              _exit(ok ? 0 : 1);
              return 0;
            }),
            0);
  TLockDb db(f);
  EXPECT_FALSE(db.mgr->IsRecordLocked(0, db.a, r));
  EXPECT_TRUE(db.Lock(0, ltX, db.a));
  EXPECT_TRUE(db.Lock(0, ltX, db.b));
  EXPECT_TRUE(db.Unlock(0, ltX, db.a));
  EXPECT_TRUE(db.Unlock(0, ltX, db.b));
  EXPECT_TRUE(db.mgr->LockRecord(0, db.a, r, kOnce));
  EXPECT_TRUE(db.mgr->UnlockRecord(0, db.a, r));
}

// ------------------------------------------------------------ errors

TEST_F(LockTest, ErrorsAndTheirTexts) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r{1, 1};
  std::string text;
  struct TCase {
    const char* what;
    int32_t code;
    const char* text;
    std::function<void()> call;
  };
  TVLMTableLocksFile closed(&db.pm);
  const std::vector<TCase> cases = {
      {"slot beyond the lock file", 20200,
       "Cannot set table lock. Try to repair the database or increase number of allowed connections",
       [&] { db.a.LockTable(kSessions, ltS); }},
      {"slot beyond the manager", 20200,
       "Cannot set table lock. Try to repair the database or increase number of allowed connections",
       [&] { db.Lock(kSessions, ltS, db.a); }},
      {"record lock of a slot beyond", 20200,
       "Cannot set table lock. Try to repair the database or increase number of allowed connections",
       [&] { db.mgr->LockRecord(-1, db.a, r, kOnce); }},
      {"release without a lock", 20202, "Cannot remove table lock. Lock not found",
       [&] { db.Unlock(0, ltIS, db.a); }},
      {"StartPageNo of a closed file", 10483, "Nil pointer occured", [&] { closed.StartPageNo(); }},
      {"LockTable of a closed file", 10489, "Nil pointer occured", [&] { closed.LockTable(0, ltS); }},
      {"probe of a closed file", 10490, "Nil pointer occured", [&] { closed.IsTableLockedByAnyOtherSession(0, ltS); }},
      {"LockRecord of a closed file", 10491, "Nil pointer occured", [&] { closed.LockRecord(0, r); }},
      {"UnlockRecord of a closed file", 10492, "Nil pointer occured", [&] { closed.UnlockRecord(0, r); }},
      {"record probe of a closed file", 10493, "Nil pointer occured",
       [&] { closed.IsRecordLockedByAnyOtherSession(0, r); }},
      {"UnlockTable of a closed file", 10494, "Nil pointer occured", [&] { closed.UnlockTable(0, ltS); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodeOf(c.call, &text), c.code);
    EXPECT_EQ(text, std::string(c.text) + " - Native error: " + std::to_string(c.code));
  }
  // The guard and ltX have no byte row; closed files refuse their guard.
  EXPECT_FALSE(db.a.LockTable(0, ltX));
  EXPECT_FALSE(db.a.IsTableLockedByAnyOtherSession(0, ltX));
  EXPECT_FALSE(closed.LockFile());
  db.mgr->CheckNoLocks();

  // A byte released behind the manager's back cannot be released again; the
  // lock stays listed.
  ASSERT_TRUE(db.Lock(2, ltS, db.a));
  ASSERT_TRUE(db.a.UnlockTable(2, ltS));
  EXPECT_EQ(CodeOf([&] { db.Unlock(2, ltS, db.a); }, &text), 20204);
  EXPECT_EQ(text, "Cannot unlock table - Native error: 20204");
  EXPECT_TRUE(db.mgr->SessionLocks(2)->LockExists(ltS, f.a));
  ASSERT_TRUE(db.a.LockTable(2, ltS));
  ASSERT_TRUE(db.Unlock(2, ltS, db.a));
  ASSERT_TRUE(db.mgr->LockRecord(2, db.a, r, kOnce));
  ASSERT_TRUE(db.a.UnlockRecord(2, r));
  EXPECT_EQ(CodeOf([&] { db.mgr->UnlockRecord(2, db.a, r); }, &text), 20206);
  EXPECT_EQ(text, "Cannot unlock record - Native error: 20206");
  ASSERT_TRUE(db.a.LockRecord(2, r));
  ASSERT_TRUE(db.mgr->UnlockRecord(2, db.a, r));
  EXPECT_TRUE(db.a.LockFile());  // no path left the guard taken
  EXPECT_TRUE(db.a.UnlockFile());

  ASSERT_TRUE(db.Lock(1, ltIS, db.a));
  EXPECT_EQ(CodeOf([&] { db.mgr->CheckNoLocks(); }, &text), 20201);
  EXPECT_EQ(text, "Some table locks still exist - Native error: 20201");
  ASSERT_TRUE(db.Unlock(1, ltIS, db.a));
}

// Two processes that claim the same slot (a damaged slot file): the byte is
// refused although the guard was had and the test passed. The error names
// it, and the guard is free again afterwards.
TEST_F(LockTest, ByteRefusedUnderTheGuardIsAnError) {
  TLockFiles f;
  TLockDb db(f);
  const TVLMPageItemID r{5, 5};
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    TLockDb other(f);
    char c = other.Lock(1, ltS, other.a) && other.mgr->LockRecord(1, other.a, {9, 9}, kOnce) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  std::string text;
  EXPECT_EQ(CodeOf([&] { db.Lock(1, ltS, db.a); }, &text), 20203);
  EXPECT_EQ(text, "Cannot set table lock - Native error: 20203");
  EXPECT_EQ(CodeOf([&] { db.mgr->LockRecord(1, db.a, r, kOnce); }, &text), 20205);
  EXPECT_EQ(text, "Cannot lock record - Native error: 20205");
  EXPECT_EQ(db.Held(1), 0);
  EXPECT_TRUE(db.a.LockFile());
  EXPECT_TRUE(db.a.UnlockFile());
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// A lock file of two pages: bytes and record addresses on both.
TEST_F(LockTest, LockFileAcrossPages) {
  constexpr int32_t kMany = 400;  // 4800 bytes: the addresses reach page two
  TLockFiles f(kMany);
  TLockDb db(f, false, kMany);
  EXPECT_EQ(db.a.MaxSessionCount(), kMany);
  const TVLMPageItemID r{77, 7};
  ASSERT_TRUE(db.Lock(390, ltS, db.a));
  EXPECT_TRUE(db.a.IsTableLockedByAnyOtherSession(0, ltS));
  EXPECT_FALSE(db.a.IsTableLockedByAnyOtherSession(390, ltS));
  EXPECT_FALSE(db.Lock(0, ltRW, db.a));
  ASSERT_TRUE(db.mgr->LockRecord(399, db.a, r, kOnce));
  EXPECT_TRUE(db.mgr->IsRecordLocked(0, db.a, r));
  EXPECT_EQ(db.a.ReadRecordID(399).PageNo, 77);
  EXPECT_EQ(db.a.ReadRecordID(399).PageItemNo, 7);
  EXPECT_TRUE(db.mgr->UnlockRecord(399, db.a, r));
  EXPECT_TRUE(db.Unlock(390, ltS, db.a));
  db.mgr->CheckNoLocks();
}

// ------------------------------------------------------------ stress

// What every process holds, in memory shared by all: recorded after a lock
// was granted and cleared before it is released, so two entries at once mean
// two locks held at once.
struct TSharedHoldings {
  static constexpr int kProcs = 4, kTables = 2, kRecords = 3;
  std::atomic<int32_t> held[kProcs][kTables][VLMLockTypeCount];
  std::atomic<int32_t> recordOwner[kTables][kRecords];
  std::atomic<int32_t> violations;
  std::atomic<int32_t> grants, refusals;
};

bool Coexist(int a, int b) {
  if ((a == ltSIRW && b == ltXIRW) || (a == ltXIRW && b == ltSIRW)) return true;  // asked with AllowXIRWAfterSIRW
  return IsLockCompatible(static_cast<TVLMLockType>(a), static_cast<TVLMLockType>(b));
}

int StressProcess(const TLockFiles& f, TSharedHoldings& shared, int me, uint32_t seed) {
  alarm(30);  // a hang of the manager kills the process
  TLockDb db(f);
  TVLMTableLocksFile* files[2] = {&db.a, &db.b};
  std::mt19937 rng(seed);
  struct THeld {
    TVLMLockType type;
    int table;
  };
  std::vector<THeld> tableLocks;
  int record[2] = {-1, -1};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  const TVLMLockType kinds[] = {ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltX};
  auto check = [&](int table, int type) {
    for (int p = 0; p < TSharedHoldings::kProcs; ++p) {
      if (p == me) continue;
      for (int t = 0; t < VLMLockTypeCount; ++t)
        if (shared.held[p][table][t].load() > 0 && !Coexist(type, t)) ++shared.violations;
    }
  };
  while (std::chrono::steady_clock::now() < end) {
    const int action = static_cast<int>(rng() % 5);
    const int table = static_cast<int>(rng() % 2);
    if (action == 0 && tableLocks.size() < 4) {
      const TVLMLockType type = kinds[rng() % 6];
      const bool ok = db.mgr->LockTable(me, type, *files[table], {.TryCount = 1 + int32_t(rng() % 3), .DelayMS = 4},
                                        false, true);
      if (ok) {
        ++shared.held[me][table][type];
        check(table, type);
        tableLocks.push_back({type, table});
        ++shared.grants;
      } else {
        ++shared.refusals;
      }
    } else if (action == 1 && record[table] < 0) {
      const int rec = static_cast<int>(rng() % TSharedHoldings::kRecords);
      if (db.mgr->LockRecord(me, *files[table], {rec, 1}, {.TryCount = 2, .DelayMS = 2})) {
        int32_t expected = -1;
        // A record lock taken under this process's own X (no byte) excludes
        // the others through the X; every other grant is exclusive by byte.
        if (!shared.recordOwner[table][rec].compare_exchange_strong(expected, me)) ++shared.violations;
        record[table] = rec;
        ++shared.grants;
      } else {
        ++shared.refusals;
      }
    } else if (action == 2 && !tableLocks.empty()) {
      const size_t i = rng() % tableLocks.size();
      const THeld h = tableLocks[i];
      --shared.held[me][h.table][h.type];
      if (!db.mgr->UnlockTable(me, h.type, *files[h.table], false, false)) return 2;
      tableLocks.erase(tableLocks.begin() + static_cast<ptrdiff_t>(i));
    } else if (action == 4) {
      // A probe without the guard, beside the others' record locks.
      db.mgr->IsRecordLocked(me, *files[table], {static_cast<int32_t>(rng() % TSharedHoldings::kRecords), 1});
    } else if (action == 3 && record[table] >= 0) {
      shared.recordOwner[table][record[table]] = -1;
      if (!db.mgr->UnlockRecord(me, *files[table], {record[table], 1})) return 3;
      record[table] = -1;
    }
  }
  for (int t = 0; t < 2; ++t)
    if (record[t] >= 0) {
      shared.recordOwner[t][record[t]] = -1;
      if (!db.mgr->UnlockRecord(me, *files[t], {record[t], 1})) return 3;
    }
  while (!tableLocks.empty()) {
    const THeld h = tableLocks.back();
    --shared.held[me][h.table][h.type];
    if (!db.mgr->UnlockTable(me, h.type, *files[h.table], false, false)) return 2;
    tableLocks.pop_back();
  }
  db.mgr->CheckNoLocks();
  return 0;
}

TEST(LockStress, FourProcessesTakeAndReleaseAtRandom) {
  TLockFiles f;
  void* mem = mmap(nullptr, sizeof(TSharedHoldings), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* shared = new (mem) TSharedHoldings();
  for (auto& t : shared->recordOwner)
    for (auto& r : t) r = -1;
  std::vector<pid_t> pids;
  for (int p = 0; p < TSharedHoldings::kProcs; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      int rc = 99;
      try {
        rc = StressProcess(f, *shared, p, 1234u + static_cast<uint32_t>(p));
      } catch (...) {
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "a process did not end by itself";
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
  EXPECT_EQ(shared->violations.load(), 0);
  EXPECT_GT(shared->grants.load(), 100);
  EXPECT_GT(shared->refusals.load(), 0);
  std::printf("stress: %d grants, %d refusals\n", shared->grants.load(), shared->refusals.load());
  // Nothing is left held: every byte and both guards are free.
  TLockDb db(f);
  for (TVLMTableLocksFile* file : {&db.a, &db.b}) {
    for (int t = ltIS; t <= ltU; ++t)
      EXPECT_FALSE(file->IsTableLockedByAnyOtherSession(-1, static_cast<TVLMLockType>(t)));
    EXPECT_TRUE(file->LockFile());
    EXPECT_TRUE(file->UnlockFile());
  }
  munmap(mem, sizeof(TSharedHoldings));
}

}  // namespace
