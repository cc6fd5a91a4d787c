#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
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

// A throwaway file's transaction that passes the cache budget writes its
// pages ahead of the commit with no journal, the header marked first as for
// a commit without one: the file as it stands then (as a crash would leave
// it) opens for repair, and so does it after a rollback; a commit of
// another session meanwhile is refused; the commit leaves every row and a
// sound file.
TEST(DiskTableSpill, AThrowawayFileSpillsWithoutAJournal) {
  namespace fs = std::filesystem;
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TempDir dir;
    const std::string path = dir.File("copy.quv"), cut = dir.File("cut.quv");
    CreateCommitTable(path);
    {
      DiskTableDb d(path, false, false, 8, true, true);
      TVLMDiskPageManager& pages = *d.db->DiskPageManager();
      pages.SetSpillLimit(2);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      OpenCommitTable(c);
      d.session->StartTransaction();
      for (int64_t id = 1; id <= kRows; ++id) ASSERT_TRUE(c.Insert({{0, id}, {1, id % 7}}));
      ASSERT_TRUE(pages.Spilled());
      EXPECT_FALSE(fs::exists(path + "-journal"));
      fs::copy_file(path, cut);
      // Creating a table commits the engine's own session at once: it
      // would commit what is on the file.
      EXPECT_EQ(CodeOf([&] {
                  DiskTableCursor u(d.db.get(), d.session.get(), "U");
                  TVLMFieldDefs fields;
                  AddColumn(fields, "ID", aftInteger);
                  TVLMIndexDefs indexes;
                  u.Create(fields, indexes);
                }),
                20090);
      if (commit)
        d.session->Commit(true);
      else
        d.session->Rollback();
      EXPECT_FALSE(pages.Spilled());
    }
    EXPECT_FALSE(fs::exists(path + "-journal"));
    {
      DiskTableDb crashed(cut);
      EXPECT_TRUE(crashed.session->RepairNeeded);
    }
    DiskTableDb d(path);
    EXPECT_EQ(d.session->RepairNeeded, !commit);
    if (!commit) continue;
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    OpenCommitTable(c);
    EXPECT_EQ(c.Count(), kRows);
  }
}
