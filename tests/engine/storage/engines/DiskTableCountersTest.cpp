// The table counters (record count, table state, autoincrement values) that
// the changes of a transaction or batch leave for later: written once at the
// end, yet every session and process sees at each moment what it saw when
// they were written after every row, and a rollback or a killed process
// leaves them as before.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMDiskTable.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;
using quvtest::DiskTableCursor;
using quvtest::DiskTableDb;
using quvtest::InChild;
using quvtest::Signal;

namespace {

// Columns: ID (autoincrement), A (integer), unique index on A.
void CreateTable(const std::string& path) {
  DiskTableDb d(path, false, true);
  TVLMFieldDefs fields;
  quvtest::AddColumn(fields, "ID", aftAutoInc);
  quvtest::AddColumn(fields, "A", aftInteger);
  TVLMIndexDefs indexes;
  quvtest::AddIndexDef(indexes, "IX_A", {"A"}, true);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Create(fields, indexes);
}

// Count and the next autoincrement value as a fresh open of the file finds
// them; the probe row is taken back.
struct TStored {
  int64_t Count, NextID;
  bool operator==(const TStored&) const = default;
};
TStored Stored(const std::string& path, bool multi) {
  DiskTableDb d(path, multi);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  const int64_t count = c.Count();
  d.session->StartTransaction();
  if (!c.Insert({{1, 1000000}})) return {count, -1};
  const int64_t id = c.GetInt(0);
  d.session->Rollback();
  return {count, id};
}

enum class TEnd { Commit, Rollback, BatchEnd, BatchCancel };

// A run of changes in one transaction or batch: inserts, a delete, a
// refused delete (the row is gone) in the middle, and an update.
TEST(DiskTableCounters, ARunOfChangesWritesItsCountersOnceAtItsEnd) {
  struct Case {
    const char* what;
    bool multi;
    TEnd end;
    TStored after;
  };
  // Before: three rows, IDs 1 to 3. The run adds 4 and 5, deletes one row
  // and changes one.
  const Case cases[] = {
      {"single-user commit", false, TEnd::Commit, {4, 6}},
      {"multi-user commit", true, TEnd::Commit, {4, 6}},
      {"single-user rollback", false, TEnd::Rollback, {3, 4}},
      {"multi-user rollback", true, TEnd::Rollback, {3, 4}},
      {"single-user batch", false, TEnd::BatchEnd, {4, 6}},
      {"multi-user batch", true, TEnd::BatchEnd, {4, 6}},
      {"single-user batch cancelled", false, TEnd::BatchCancel, {3, 4}},
      {"multi-user batch cancelled", true, TEnd::BatchCancel, {3, 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    quvtest::TempDir dir;
    const std::string path = dir.File("r.vlm");
    CreateTable(path);
    DiskTableDb d(path, k.multi);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int64_t a : {1, 2, 3}) ASSERT_TRUE(c.Insert({{1, a}}));
    const bool batch = k.end == TEnd::BatchEnd || k.end == TEnd::BatchCancel;
    if (batch) {
      // A statement holds the table's write lock from its first row to its
      // end.
      if (k.multi) {
        ASSERT_TRUE(c.Table->LockTable(c.SessionID(), ltRW, 1, 0, true));
      }
      c.BatchUpdate = true;
    } else {
      d.session->StartTransaction();
    }
    const int64_t writes = c.Table->CountersWrites();
    ASSERT_TRUE(c.Insert({{1, 4}}));
    EXPECT_EQ(c.GetInt(0), 4);
    ASSERT_TRUE(c.Seek(1, 2));
    const TVLMPageItemID gone = c.CurrentRecordID;
    ASSERT_TRUE(c.Delete());
    c.CurrentRecordID = gone;
    EXPECT_FALSE(c.Delete());
    ASSERT_TRUE(c.Insert({{1, 5}}));
    EXPECT_EQ(c.GetInt(0), 5);
    ASSERT_TRUE(c.Seek(1, 3));
    c.Edit();
    c.SetInt(1, 30);
    ASSERT_TRUE(c.Update());
    EXPECT_EQ(c.Count(), 4);
    std::vector<int64_t> ids = c.Column(0);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 4, 5}));
    // Only the reload after the refused delete wrote them, before it read.
    EXPECT_EQ(c.Table->CountersWrites(), writes + 1);
    switch (k.end) {
      case TEnd::Commit:
        d.session->Commit(false);
        break;
      case TEnd::Rollback:
        d.session->Rollback();
        break;
      case TEnd::BatchEnd:
        c.Table->ApplyChanges(c.SessionID(), false);
        break;
      case TEnd::BatchCancel:
        c.Table->CancelChanges(c.SessionID(), false);
        c.Table->LoadMostUpdated(c.SessionID());
        break;
    }
    c.BatchUpdate = false;
    if (batch && k.multi) {
      ASSERT_TRUE(c.Table->UnlockTable(c.SessionID(), ltRW, false));
    }
    const bool kept = k.end == TEnd::Commit || k.end == TEnd::BatchEnd;
    EXPECT_EQ(c.Table->CountersWrites(), writes + (kept ? 2 : 1));
    EXPECT_EQ(c.Count(), k.after.Count);
    c.Close();
    EXPECT_EQ(Stored(path, k.multi), k.after);
  }
}

// Another session of the process reads between the rows of a transaction:
// it sees the table as committed, and the transaction goes on with its own
// counters; a rollback after that leaves nothing of it.
TEST(DiskTableCounters, AnotherSessionSeesTheCommittedCountersBetweenTheRows) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    quvtest::TempDir dir;
    const std::string path = dir.File("s.vlm");
    CreateTable(path);
    DiskTableDb d(path, true);
    quvtest::DiskTableSession s2(d.db.get(), true);
    d.db->ConnectSession(&s2);
    {
      DiskTableCursor a(d.db.get(), d.session.get(), "T"), b(d.db.get(), &s2, "T");
      a.Open();
      b.Open();
      ASSERT_TRUE(a.Insert({{1, 1}}));
      d.session->StartTransaction();
      ASSERT_TRUE(a.Insert({{1, 2}}));
      EXPECT_EQ(b.Count(), 1);
      ASSERT_TRUE(a.Insert({{1, 3}}));
      EXPECT_EQ(a.GetInt(0), 3);
      EXPECT_EQ(b.Count(), 1);
      EXPECT_EQ(a.Count(), 3);
      ASSERT_TRUE(a.Insert({{1, 4}}));
      EXPECT_EQ(a.GetInt(0), 4);
      if (commit) {
        d.session->Commit(false);
      } else {
        d.session->Rollback();
      }
      EXPECT_EQ(b.Count(), commit ? 4 : 1);
      ASSERT_TRUE(b.Insert({{1, 5}}));
      EXPECT_EQ(b.GetInt(0), commit ? 5 : 2);
      EXPECT_EQ(a.Column(0), commit ? (std::vector<int64_t>{1, 2, 3, 4, 5}) : (std::vector<int64_t>{1, 2}));
    }
    d.db->DisconnectSession(&s2);
    EXPECT_EQ(Stored(path, true), (TStored{commit ? 5 : 2, commit ? 6 : 3}));
  }
}

// A session's own commit in a file no other process writes leaves the
// counters it wrote current for it: the table object kept from the close
// after each row opens again without reading them. Another session's commit
// in between (in a file of one user, every connection is one session of the
// store: here the engine's, making another table) makes the next open read
// them.
TEST(DiskTableCounters, ASessionsOwnCommitLeavesItsCountersCurrent) {
  quvtest::TempDir dir;
  const std::string path = dir.File("o.vlm");
  CreateTable(path);
  DiskTableDb d(path);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  TVLMDiskTableData* table = c.Table;
  // Closed as the session layer closes it, the object kept, and opened
  // again.
  const auto closeAndOpen = [&] {
    c.Table = nullptr;
    c.IsOpen = false;
    table->CloseTable(&c);
    ASSERT_TRUE(table->KeptOpen());
    table->OpenTable(&c);
    c.Table = table;
    c.IsOpen = true;
  };
  ASSERT_TRUE(c.Insert({{1, 1}}));
  closeAndOpen();
  const int64_t reads = table->CountersReads();
  for (const int64_t a : {2, 3}) {
    ASSERT_TRUE(c.Insert({{1, a}}));
    EXPECT_EQ(c.GetInt(0), a);
    closeAndOpen();
  }
  EXPECT_EQ(table->CountersReads(), reads);
  EXPECT_EQ(c.Count(), 3);
  {
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "N", aftInteger);
    TVLMIndexDefs indexes;
    DiskTableCursor u(d.db.get(), d.session.get(), "U");
    u.Create(fields, indexes);
  }
  closeAndOpen();
  EXPECT_EQ(table->CountersReads(), reads + 1);
  ASSERT_TRUE(c.Insert({{1, 4}}));
  EXPECT_EQ(c.GetInt(0), 4);
  EXPECT_EQ(c.Count(), 4);
  c.Close();
  EXPECT_EQ(Stored(path, false), (TStored{4, 5}));
}

// Two processes take turns, each inserting a few rows in a transaction of
// its own: every row gets its own autoincrement value, and each sees the
// other's rows and count after the other's commit.
TEST(DiskTableCounters, TwoProcessesInsertingInTurnGetDistinctValues) {
  quvtest::TempDir dir;
  const std::string path = dir.File("p.vlm");
  CreateTable(path);
  constexpr int kRounds = 3, kRows = 4;
  Signal toChild, toParent;
  // Each turn: the count the other left, then kRows rows in one
  // transaction; the child answers also when it fails.
  const auto turn = [&](DiskTableDb& d, DiskTableCursor& c, int64_t base, int64_t expectedCount) {
    if (c.Count() != expectedCount) return false;
    d.session->StartTransaction();
    for (int i = 0; i < kRows; ++i)
      if (!c.Insert({{1, base + i}})) return false;
    if (c.Count() != expectedCount + kRows) return false;
    d.session->Commit(false);
    return true;
  };
  auto child = [&] {
    int rc = 0;
    DiskTableDb d(path, true);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int r = 0; r < kRounds; ++r) {
      if (toChild.Wait() == 0) return 2;
      try {
        if (!turn(d, c, 1000 + 100 * r, (2 * r + 1) * kRows)) rc = 1;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        rc = 1;
      }
      toParent.Post();
    }
    return rc;
  };
  auto parent = [&] {
    DiskTableDb d(path, true);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_TRUE(turn(d, c, 100 * r, 2 * r * kRows));
      toChild.Post();
      toParent.Wait();
    }
    EXPECT_EQ(c.Count(), 2 * kRounds * kRows);
    std::vector<int64_t> ids = c.Column(0);
    std::vector<int64_t> expected(ids.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int64_t>(i) + 1;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected);
    return true;
  };
  EXPECT_EQ(InChild(child, parent), 0);
  EXPECT_EQ(Stored(path, true), (TStored{2 * kRounds * kRows, 2 * kRounds * kRows + 1}));
}

// A process killed in the middle of a transaction or a batch leaves the
// counters as they were before it began.
TEST(DiskTableCounters, AProcessKilledInTheMiddleLeavesTheCountersAsBefore) {
  for (const bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "transaction" : "batch");
    quvtest::TempDir dir;
    const std::string path = dir.File("k.vlm");
    CreateTable(path);
    {
      DiskTableDb d(path, true);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      c.Open();
      for (int64_t a : {1, 2, 3}) ASSERT_TRUE(c.Insert({{1, a}}));
    }
    Signal toParent;
    // The child answers 1 when it is in the middle, 2 when it failed.
    auto child = [&] {
      bool ok = false;
      try {
        DiskTableDb d(path, true);
        DiskTableCursor c(d.db.get(), d.session.get(), "T");
        c.Open();
        if (inTransaction) {
          d.session->StartTransaction();
        } else {
          ok = c.Table->LockTable(c.SessionID(), ltRW, 1, 0, true);
          c.BatchUpdate = true;
        }
        ok = inTransaction || ok;
        for (int64_t a = 10; ok && a < 60; ++a) ok = c.Insert({{1, a}});
        ok = ok && c.Seek(1, 2) && c.Delete();
        toParent.Post(ok ? 1 : 2);
        if (ok) pause();
      } catch (...) {
        toParent.Post(2);
      }
      return 1;
    };
    EXPECT_EQ(InChild(child, [&] { return toParent.Wait() != 1; }), 100);
    EXPECT_EQ(Stored(path, true), (TStored{3, 4}));
  }
}

}  // namespace
