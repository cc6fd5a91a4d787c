#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMDiskTable.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;
using quvtest::DiskTableCursor;
using quvtest::DiskTableDb;

namespace {

// A writer process commits one row per insert and reports each id after
// its commit returned; it is killed at a random moment. Every reported row
// must be in the file afterwards, and the table must be consistent (after
// the repair open where the file says a commit was cut).
TEST(DiskTableCrash, KilledWriterLosesNoReturnedCommit) {
  quvtest::TempDir dir;
  const std::string path = dir.File("k.vlm");
  {
    DiskTableDb d(path, false, true);
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "ID", aftAutoInc);
    quvtest::AddColumn(fields, "A", aftInteger);
    TVLMIndexDefs indexes;
    quvtest::AddIndexDef(indexes, "IX_A", {"A"});
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Create(fields, indexes);
  }
  std::mt19937 rng(20261212);
  std::set<int64_t> reported;
  int kills = 0, repairs = 0, lost = 0;
  while (reported.size() < 200) {
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fd[0]);
      try {
        DiskTableDb d(path);
        DiskTableCursor c(d.db.get(), d.session.get(), "T");
        c.IsRepairing = d.session->RepairNeeded;
        c.Open();
        for (int i = 0; i < 100000; ++i) {
          if (!c.Insert({{1, i}})) break;
          const int64_t id = c.GetInt(0);
          if (write(fd[1], &id, sizeof id) != sizeof id) break;
        }
      } catch (...) {
      }
      _exit(0);
    }
    close(fd[1]);
    // Let a few commits return, then kill at a random moment of the next.
    const int wanted = 1 + static_cast<int>(rng() % 20);
    int got = 0;
    int64_t id = 0;
    while (got < wanted && read(fd[0], &id, sizeof id) == sizeof id) {
      reported.insert(id);
      ++got;
    }
    usleep(rng() % 800);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ++kills;
    while (read(fd[0], &id, sizeof id) == sizeof id) reported.insert(id);
    close(fd[0]);

    DiskTableDb d(path);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    const bool repair = d.session->RepairNeeded;
    if (repair) {
      ++repairs;
      c.IsRepairing = true;
    }
    ASSERT_NO_THROW(c.Open());
    const std::vector<int64_t> ids = c.Column(0);
    const std::set<int64_t> present(ids.begin(), ids.end());
    EXPECT_EQ(present.size(), ids.size()) << "duplicate rows after kill " << kills;
    ASSERT_EQ(c.Count(), static_cast<int64_t>(ids.size()))
        << "after kill " << kills << (repair ? ", repaired" : ", no repair asked");
    // The index holds the same records as the record pages.
    std::vector<int64_t> byIndex = c.ColumnByIndex("IX_A", 1), byRecords = c.Column(1);
    std::sort(byRecords.begin(), byRecords.end());
    EXPECT_EQ(byIndex, byRecords) << "after kill " << kills;
    for (int64_t r : reported)
      if (!present.count(r)) ++lost;
  }
  EXPECT_EQ(lost, 0);
  std::printf("[ crash    ] %d kills, %d opens needed repair, %zu commits returned, %d lost\n", kills, repairs,
              reported.size(), lost);
}

}  // namespace
