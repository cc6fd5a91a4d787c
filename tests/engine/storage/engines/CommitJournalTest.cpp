// The old images a commit's rollback journal takes down, as the table layer
// changes record pages, index pages and the list of record pages: each is
// what the file held, and those of pages the cache held before the change
// began are taken from the images kept before the change touched them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/CommitWorkload.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"
#include "tests/engine/storage/file/FileWrites.h"

using namespace quvtest;

// Single-row changes and transactions of up to eight, through inserts,
// updates and deletes that split and merge index pages: every image the
// journals take down is what the file held there.
TEST(CommitJournal, EveryImageIsWhatTheFileHeld) {
  TempDir dir;
  const std::string path = dir.File("images.quv");
  CreateCommitTable(path);
  TJournalImages images(path);
  TRows rows;
  int64_t nextID = 0;
  {
    DiskTableDb d(path);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    OpenCommitTable(c);
    const TObserving observing(&images);
    std::mt19937 rng(11);
    for (int i = 0; i < 600; ++i) ApplyCommit(d, c, NextCommit(rng, rows, nextID));
  }
  EXPECT_GT(images.Images, 1000);
  EXPECT_EQ(images.Differing, 0);
  DiskTableDb d(path);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  OpenCommitTable(c);
  std::string problem;
  EXPECT_EQ(ReadCommitTable(c, problem), rows);
  EXPECT_EQ(problem, "");
}

// Rows inserted one commit at a time into a table the cache holds whole
// (read while no change was under way): at the front of the ID index, into
// leaves of the V index the last commit did not write, and on the record
// page it wrote. Their commits read nothing back, for each page they
// change (the record page, the leaves of both indexes, the list of record
// pages) kept its image before the change touched it.
TEST(CommitJournal, InsertsAmongCachedPagesReadNothingBackAtTheirCommit) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no per-process I/O counts";
  TempDir dir;
  const std::string path = dir.File("cached.quv");
  CreateCommitTable(path);
  constexpr int64_t kRows = 3000;
  {
    DiskTableDb d(path);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    OpenCommitTable(c);
    d.session->StartTransaction();
    for (int64_t id = 0; id < kRows; ++id) ASSERT_TRUE(c.Insert({{0, id}, {1, id * 7 % kRows}}));
    d.session->Commit(false);
  }
  DiskTableDb d(path);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  OpenCommitTable(c);
  // A commit at the table's end first, so that its header is the one kept.
  ASSERT_TRUE(c.Insert({{0, kRows}, {1, kRows}}));
  std::string problem;
  ReadCommitTable(c, problem);
  ASSERT_EQ(problem, "");
  for (const int64_t v : {500, 1500, 2500}) {
    SCOPED_TRACE(v);
    d.session->StartTransaction();
    ASSERT_TRUE(c.Insert({{0, -v}, {1, v}}));
    const int64_t before = ReadCalls();
    d.session->Commit(false);
    const int64_t reads = ReadCalls() - before;
    EXPECT_EQ(reads, CountingReads());
  }
  EXPECT_EQ(static_cast<int64_t>(ReadCommitTable(c, problem).size()), kRows + 4);
  EXPECT_EQ(problem, "");
}
