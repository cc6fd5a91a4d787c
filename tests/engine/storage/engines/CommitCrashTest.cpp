#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/file/VLMJournal.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/CommitWorkload.h"

using namespace vlm;
using namespace quvtest;

namespace {

// Whether a commit's journal stands beside the file: one that a writer
// keeps between its commits has a header of zeros.
bool JournalStands(const std::string& path) {
  char magic[8] = {};
  std::FILE* f = std::fopen(TVLMRollbackJournal::JournalName(path).c_str(), "rb");
  if (!f) return false;
  const bool read = std::fread(magic, 1, sizeof magic, f) == sizeof magic;
  std::fclose(f);
  return read && std::memcmp(magic, "VLMJRNL1", sizeof magic) == 0;
}

// What a checking process found: the state it matched, or why none.
enum TCheck { kBefore = 0, kAfter = 1, kMix = 2, kInconsistent = 3, kRepairAsked = 4, kRaised = 5 };

// Opens the file in a fresh process and compares it with the states the
// last logged commit and the one after it leave.
int CheckInFreshProcess(const std::string& path, const TRows& before, const TRows& after) {
  const pid_t pid = fork();
  if (pid == 0) {
    int result = kRaised;
    try {
      DiskTableDb d(path);
      if (d.session->RepairNeeded) _exit(kRepairAsked);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      OpenCommitTable(c);
      std::string problem;
      const TRows rows = ReadCommitTable(c, problem);
      if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        result = kInconsistent;
      } else {
        result = rows == before ? kBefore : rows == after ? kAfter : kMix;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "open or read raised: %s\n", e.what());
    }
    _exit(result);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kRaised;
}

// A writer process that runs commits from seed against the rows it
// starts from and logs the number of each commit that returned; with
// AllTransactions every commit is a transaction, and with MaxPauseUS it
// pauses up to that long after each, as a user between two postings. A
// SpillLimit other than 0 is the number of changed pages its transactions
// keep in memory before they go to the file.
pid_t StartWriter(const std::string& path, bool multiUser, uint32_t seed, const TRows& state, int64_t nextID,
                  const int fd[2], bool AllTransactions = false, uint32_t MaxPauseUS = 0, int32_t SpillLimit = 0) {
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    // The writer waits for the disk as a real one does, so that most
    // kills land inside a commit.
    setenv("QUV_TEST_DISK_SYNCS", "1", 1);
    try {
      DiskTableDb d(path, multiUser);
      if (SpillLimit > 0) d.db->DiskPageManager()->SetSpillLimit(SpillLimit);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      OpenCommitTable(c);
      std::mt19937 r(seed), pauses(~seed);
      TRows rows = state;
      int64_t next = nextID;
      for (int32_t n = 0;; ++n) {
        ApplyCommit(d, c, NextCommit(r, rows, next, AllTransactions));
        if (write(fd[1], &n, sizeof n) != sizeof n) break;
        if (MaxPauseUS > 0) usleep(pauses() % MaxPauseUS);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "writer raised: %s\n", e.what());
    }
    _exit(1);
  }
  return pid;
}

// The rows after `count` commits from seed; NextID moves on with them.
TRows RowsAfter(uint32_t seed, TRows rows, int64_t& NextID, int count, bool AllTransactions = false) {
  std::mt19937 r(seed);
  for (int i = 0; i < count; ++i) NextCommit(r, rows, NextID, AllTransactions);
  return rows;
}

// A writer process runs commits and logs each one after it returned; it is
// killed with SIGKILL at a random moment (also while it opens the file and
// writes back the journal the last kill left). A fresh process then finds
// exactly the state after the last logged commit or after the next one:
// every logged commit there, none half there, no row that was never
// committed or that was deleted, and indexes that equal the records.
// QUV_CRASH_KILLS sets the number of kills (200 by default). With a
// SpillLimit every commit is a transaction whose pages pass the limit, so
// kills also land while its pages are on the file before the commit.
void KillWriterRepeatedly(const std::string& Name, uint32_t Seed, int32_t SpillLimit) {
  const char* env = std::getenv("QUV_CRASH_KILLS");
  const int kills = env ? std::atoi(env) : 200;
  const bool allTransactions = SpillLimit > 0;
  TempDir dir;
  const std::string path = dir.File(Name);
  CreateCommitTable(path);
  std::mt19937 rng(Seed);
  TRows state;
  int64_t nextID = 1;
  int logged = 0, landed = 0, cutBefore = 0, journals = 0, failures = 0;
  for (int kill = 0; kill < kills && failures < 5; ++kill) {
    const uint32_t seed = static_cast<uint32_t>(rng());
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    const pid_t pid = StartWriter(path, false, seed, state, nextID, fd, allTransactions, 0, SpillLimit);
    close(fd[1]);
    const int wanted = static_cast<int>(rng() % 4);
    int got = 0;
    int32_t n = 0;
    while (got < wanted && read(fd[0], &n, sizeof n) == sizeof n) ++got;
    usleep(rng() % 4000);
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    while (read(fd[0], &n, sizeof n) == sizeof n) ++got;
    close(fd[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself before kill " << kill;
    journals += JournalStands(path) ? 1 : 0;

    // The states the logged commits and the one after them leave.
    int64_t nextBefore = nextID, nextAfter = nextID;
    const TRows before = RowsAfter(seed, state, nextBefore, got, allTransactions);
    const TRows after = RowsAfter(seed, state, nextAfter, got + 1, allTransactions);
    const int found = CheckInFreshProcess(path, before, after);
    logged += got;
    if (found == kBefore || found == kAfter) {
      const bool next = found == kAfter && before != after;
      state = next ? after : before;
      nextID = next ? nextAfter : nextBefore;
      landed += next ? 1 : 0;
      cutBefore += next ? 0 : 1;
    } else {
      ++failures;
      ADD_FAILURE() << "after kill " << kill << " (" << got << " commits logged): "
                    << (found == kMix            ? "rows of neither the last logged commit nor the next"
                        : found == kInconsistent ? "the table disagrees with itself"
                        : found == kRepairAsked  ? "the open asked for a repair"
                                                 : "the open or the read raised");
      break;
    }
  }
  std::printf("[ crash    ] %s%d kills (%d leaving a journal), %d commits logged; the commit in flight was found whole "
              "%d times and absent %d times\n",
              SpillLimit > 0 ? "spilling transactions: " : "", kills, journals, logged, landed, cutBefore);
  if (SpillLimit > 0) {
    EXPECT_GT(journals, 0) << "no kill landed while a journal stood";
  }
}

TEST(CommitCrash, KilledWriterLeavesTheLastOrTheNextCommit) { KillWriterRepeatedly("crash.quv", 20261213, 0); }

// Transactions of a few changes with a spill limit of two pages: nearly
// every one writes pages ahead of its commit.
TEST(CommitCrash, KilledSpillingWriterLeavesTheLastOrTheNextCommit) {
  KillWriterRepeatedly("spill.quv", 20261215, 2);
}

// The IDs of the second of two writers on one table start here; each
// writer changes only rows of its own.
constexpr int64_t kSecondWriterIDs = 1000000000;

// Opens the file in a fresh process and compares each writer's rows with
// the states its last logged commit and the one after it leave. The result
// is kTwoFound plus, per writer w, 1 << w when its next commit was found,
// or one of the failures of TCheck.
constexpr int kTwoFound = 16;
int CheckTwoInFreshProcess(const std::string& path, const TRows (&before)[2], const TRows (&after)[2]) {
  return quvtest::InChild([&]() -> int {
    try {
      DiskTableDb d(path);
      if (d.session->RepairNeeded) return kRepairAsked;
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      OpenCommitTable(c);
      std::string problem;
      const TRows rows = ReadCommitTable(c, problem);
      if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return kInconsistent;
      }
      const TRows mine[2] = {TRows(rows.begin(), rows.lower_bound(kSecondWriterIDs)),
                             TRows(rows.lower_bound(kSecondWriterIDs), rows.end())};
      int result = kTwoFound;
      for (int w = 0; w < 2; ++w) {
        if (mine[w] == before[w]) continue;
        if (mine[w] != after[w]) return kMix;
        result |= 1 << w;
      }
      return result;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "open or read raised: %s\n", e.what());
    }
    return kRaised;
  });
}

// Two writer processes share one table in multi-user mode, each with rows
// of its own and every commit a transaction, so that each waits for the
// other's table lock; both are killed at random moments, also inside a
// commit or while one writes back the journal the other left. After every
// round a fresh process finds each writer's rows as its last logged commit
// or the next one left them, no ID and no autoincrement value twice, and
// the count and every index equal to the records. QUV_CRASH_KILLS sets the
// number of kills (100 by default, half of it here, two per round).
TEST(CommitCrash, TwoTransactionalWritersOnOneTable) {
  const char* env = std::getenv("QUV_CRASH_KILLS");
  const int rounds = (env ? std::atoi(env) : 200) / 4;
  TempDir dir;
  const std::string path = dir.File("two.quv");
  CreateCommitTable(path, true);
  std::mt19937 rng(20261214);
  TRows state[2];
  int64_t nextID[2] = {1, kSecondWriterIDs};
  int logged = 0, landed = 0, journals = 0;
  for (int round = 0; round < rounds; ++round) {
    uint32_t seed[2];
    int fd[2][2];
    pid_t pid[2];
    for (int w = 0; w < 2; ++w) {
      seed[w] = static_cast<uint32_t>(rng());
      ASSERT_EQ(pipe(fd[w]), 0);
      pid[w] = StartWriter(path, true, seed[w], state[w], nextID[w], fd[w], true, 4000);
      close(fd[w][1]);
    }
    int got[2] = {0, 0};
    int32_t n = 0;
    for (int w = 0; w < 2; ++w) {
      const int wanted = static_cast<int>(rng() % 4);
      while (got[w] < wanted && read(fd[w][0], &n, sizeof n) == sizeof n) ++got[w];
    }
    for (int w = 0; w < 2; ++w) {
      usleep(rng() % 3000);
      ::kill(pid[w], SIGKILL);
    }
    for (int w = 0; w < 2; ++w) {
      int status = 0;
      waitpid(pid[w], &status, 0);
      while (read(fd[w][0], &n, sizeof n) == sizeof n) ++got[w];
      close(fd[w][0]);
      ASSERT_TRUE(WIFSIGNALED(status)) << "writer " << w << " stopped by itself in round " << round;
      logged += got[w];
    }
    journals += JournalStands(path) ? 1 : 0;

    TRows before[2], after[2];
    int64_t nextBefore[2], nextAfter[2];
    for (int w = 0; w < 2; ++w) {
      nextBefore[w] = nextAfter[w] = nextID[w];
      before[w] = RowsAfter(seed[w], state[w], nextBefore[w], got[w], true);
      after[w] = RowsAfter(seed[w], state[w], nextAfter[w], got[w] + 1, true);
    }
    const int found = CheckTwoInFreshProcess(path, before, after);
    ASSERT_TRUE(found >= kTwoFound && found < kTwoFound + 4) << "after round " << round << " (" << got[0] << " and " << got[1]
                                << " commits logged): "
                                << (found == kMix            ? "rows of neither the last logged commit nor the next"
                                    : found == kInconsistent ? "the table disagrees with itself"
                                    : found == kRepairAsked  ? "the open asked for a repair"
                                                             : "the open or the read raised");
    for (int w = 0; w < 2; ++w) {
      const bool next = (found & (1 << w)) != 0;
      state[w] = next ? after[w] : before[w];
      nextID[w] = next ? nextAfter[w] : nextBefore[w];
      landed += next ? 1 : 0;
    }
  }
  std::printf("[ crash    ] two writers: %d kills in %d rounds (%d left a journal), %d commits logged; a commit in "
              "flight was found whole %d times\n",
              2 * rounds, rounds, journals, logged, landed);
}

// A process that has the file open for several users and reads after a
// writer died inside a commit writes the dead commit's journal back before
// it reads: it sees the rows of the last logged commit or of the next one.
TEST(CommitCrash, LiveReaderRollsBackADeadWriterFirst) {
  TempDir dir;
  const std::string path = dir.File("shared.quv");
  CreateCommitTable(path);
  DiskTableDb reader(path, true);
  DiskTableCursor c(reader.db.get(), reader.session.get(), "T");
  OpenCommitTable(c);
  const std::string journal = TVLMRollbackJournal::JournalName(path);
  std::mt19937 rng(77);
  TRows state;
  int64_t nextID = 1;
  int journals = 0;
  for (int round = 0; round < 40 && journals < 5; ++round) {
    const uint32_t seed = static_cast<uint32_t>(rng());
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    const pid_t pid = StartWriter(path, true, seed, state, nextID, fd);
    close(fd[1]);
    int got = 0;
    int32_t n = 0;
    while (got < 2 && read(fd[0], &n, sizeof n) == sizeof n) ++got;
    usleep(rng() % 6000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    while (read(fd[0], &n, sizeof n) == sizeof n) ++got;
    close(fd[0]);
    const bool left = access(journal.c_str(), F_OK) == 0;
    journals += left ? 1 : 0;
    std::string problem;
    const TRows rows = ReadCommitTable(c, problem);
    ASSERT_EQ(problem, "") << "round " << round;
    EXPECT_NE(access(journal.c_str(), F_OK), 0) << "the reader left the journal, round " << round;
    int64_t nextBefore = nextID, nextAfter = nextID;
    const TRows before = RowsAfter(seed, state, nextBefore, got);
    const TRows after = RowsAfter(seed, state, nextAfter, got + 1);
    ASSERT_TRUE(rows == before || rows == after) << "round " << round << (left ? ", a journal was left" : "");
    // The next writer goes on from what the file holds.
    state = rows;
    nextID = rows == before ? nextBefore : nextAfter;
  }
  EXPECT_GT(journals, 0) << "no kill landed inside a commit";
}

}  // namespace
