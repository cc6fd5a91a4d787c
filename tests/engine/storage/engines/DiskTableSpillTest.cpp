#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/pages/VLMDiskPageManager.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/CommitWorkload.h"

using namespace vlm;
using namespace quvtest;

namespace {

constexpr int kRefused = 100;
constexpr int64_t kRows = 300;

// The rows this process finds in T once go is posted, or kRefused when it
// cannot connect.
int RowsSeen(const std::string& path, bool multiUser, Signal& go) {
  if (!go.Wait()) return -1;
  try {
    DiskTableDb d(path, multiUser);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    OpenCommitTable(c);
    return static_cast<int>(c.Count());
  } catch (const std::exception&) {
    return kRefused;
  }
}

}  // namespace

// A transaction whose pages pass the spill limit: on a file of one
// single-user process its pages go to the file before the commit, and no
// other process can connect meanwhile; on a file shared by several users
// they stay in memory, and another process reads the table as committed.
// After the commit either reads every row.
TEST(DiskTableSpill, AnotherProcessSeesNothingOfTheTransaction) {
  for (const bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    TempDir dir;
    const std::string path = dir.File("spill.quv");
    CreateCommitTable(path);
    Signal during, looked, after;
    const pid_t reader = fork();
    if (reader == 0) {
      // Forked before this process opens the file: it shares none of its
      // handles or locks.
      const int seen = RowsSeen(path, multiUser, during);
      looked.Post();
      _exit(seen == (multiUser ? 0 : kRefused) && RowsSeen(path, multiUser, after) == kRows ? 0 : 1);
    }
    {
      DiskTableDb d(path, multiUser);
      d.db->DiskPageManager()->SetSpillLimit(2);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      OpenCommitTable(c);
      d.session->StartTransaction();
      for (int64_t id = 1; id <= kRows; ++id) ASSERT_TRUE(c.Insert({{0, id}, {1, id % 7}}));
      EXPECT_EQ(d.db->DiskPageManager()->Spilled(), !multiUser);
      during.Post();
      looked.Wait();
      d.session->Commit(true);
      EXPECT_EQ(c.Count(), kRows);
    }
    after.Post();
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process saw the transaction's rows";
  }
}
