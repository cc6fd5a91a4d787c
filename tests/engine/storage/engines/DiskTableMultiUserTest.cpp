#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMDiskTable.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/file/VLMJournal.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "platform/db/ChangeStamps.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::DiskTableCursor;
using quvtest::DiskTableDb;
using quvtest::InChild;
using quvtest::Signal;

namespace {

// Columns: ID (autoincrement), A (integer); with an index on A.
void CreateTable(const std::string& path, bool withIndex, const std::string& name = "T", bool create = true) {
  DiskTableDb d(path, false, create);
  TVLMFieldDefs fields;
  quvtest::AddColumn(fields, "ID", aftAutoInc);
  quvtest::AddColumn(fields, "A", aftInteger);
  TVLMIndexDefs indexes;
  if (withIndex) quvtest::AddIndexDef(indexes, "IX_A", {"A"});
  DiskTableCursor c(d.db.get(), d.session.get(), name);
  c.Create(fields, indexes);
}

TEST(DiskTableMultiUser, SecondProcessSeesOpenTableAndNewRows) {
  quvtest::TempDir dir;
  const std::string path = dir.File("m.vlm");
  CreateTable(path, false);
  Signal toChild, toParent;
  // The child is forked before this process opens the file, so that it
  // shares none of its handles or locks.
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 99;
    try {
      toChild.Wait();  // the parent has T open
      DiskTableDb d(path, true);
      DiskTableCursor x(d.db.get(), d.session.get(), "T", true);
      std::string msg;
      rc = 1;
      if (CodeOf([&] { x.Open(); }, &msg) != 20208) _exit(rc);
      rc = 2;
      if (msg.rfind("Cannot access table 'T' in exclusive mode. Table is open by another user", 0) != 0) _exit(rc);
      DiskTableCursor del(d.db.get(), d.session.get(), "T");
      rc = 3;
      if (CodeOf([&] {
            TVLMTableData* t = d.db->FindOrCreateTableData(&del);
            try {
              d.db->DeleteTable(t, &del, false);
            } catch (...) {
              d.db->FreeTableDataIfUnused(t);
              throw;
            }
          }) == 0)
        _exit(rc);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      c.Open();
      rc = 4;
      if (c.Count() != 2) _exit(rc);
      toParent.Post();
      toChild.Wait();  // the parent inserted a row
      rc = 5;
      if (c.Count() != 3) _exit(rc);
      rc = 6;
      if (!c.Insert({{1, 40}})) _exit(rc);
      rc = 7;
      if (c.Column(0) != std::vector<int64_t>{1, 2, 3, 4}) _exit(rc);
      rc = 0;
    } catch (...) {
    }
    _exit(rc);
  }
  DiskTableDb d(path, true);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  ASSERT_TRUE(c.Insert({{1, 10}}));
  ASSERT_TRUE(c.Insert({{1, 20}}));
  toChild.Post();
  toParent.Wait();
  ASSERT_TRUE(c.Insert({{1, 30}}));
  toChild.Post();
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(c.Count(), 4);
  EXPECT_EQ(c.Column(1), (std::vector<int64_t>{10, 20, 30, 40}));
  EXPECT_EQ(c.Column(0), (std::vector<int64_t>{1, 2, 3, 4}));
}

// Four processes insert into one file at once; every row arrives exactly
// once and the autoincrement values are all distinct.
TEST(DiskTableMultiUser, ConcurrentInsertsFromFourProcesses) {
  quvtest::TempDir dir;
  const std::string path = dir.File("c.vlm");
  CreateTable(path, true);
  constexpr int kProcs = 4, kRows = 2000;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      int rc = 99;
      try {
        DiskTableDb d(path, true);
        DiskTableCursor c(d.db.get(), d.session.get(), "T");
        c.Open();
        rc = 1;
        for (int i = 0; i < kRows; ++i)
          if (!c.Insert({{1, p * 100000 + i}})) _exit(rc);
        rc = 0;
      } catch (...) {
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  DiskTableDb d(path, true);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  EXPECT_EQ(c.Count(), kProcs * kRows);
  std::vector<int64_t> values = c.Column(1);
  std::vector<int64_t> ids = c.Column(0);
  ASSERT_EQ(values.size(), size_t{kProcs * kRows});
  std::sort(values.begin(), values.end());
  std::vector<int64_t> expected;
  for (int p = 0; p < kProcs; ++p)
    for (int i = 0; i < kRows; ++i) expected.push_back(p * 100000 + i);
  EXPECT_EQ(values, expected);
  // The index holds every record once, in key order.
  EXPECT_EQ(c.ColumnByIndex("IX_A", 1), expected);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(ids.back(), kProcs * kRows);
}

// A process that read a table sees another process's change of a row it
// holds in its cache at its next read, and its own insert after that change
// sees it too.
TEST(DiskTableMultiUser, CachedRowsShowAnotherProcessesChangeAtTheNextRead) {
  quvtest::TempDir dir;
  const std::string path = dir.File("p.vlm");
  CreateTable(path, true);
  Signal toChild, toParent;
  // The child changes 10 to 11, then 20 to 21, each when asked; it answers
  // also when it fails, so that the parent never waits for nothing.
  auto child = [&] {
    toChild.Wait();
    DiskTableDb d(path, true);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int64_t from : {10, 20}) {
      if (from != 10) toChild.Wait();
      bool done = false;
      try {
        done = c.Seek(1, from);
        if (done) {
          c.Edit();
          c.SetInt(1, from + 1);
          done = c.Update();
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
      }
      toParent.Post();
      if (!done) return 1;
    }
    return 0;
  };
  auto parent = [&] {
    DiskTableDb d(path, true);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int64_t a : {10, 20, 30}) EXPECT_TRUE(c.Insert({{1, a}}));
    EXPECT_EQ(c.Column(1), (std::vector<int64_t>{10, 20, 30}));
    EXPECT_EQ(c.ColumnByIndex("IX_A", 1), (std::vector<int64_t>{10, 20, 30}));
    toChild.Post();
    toParent.Wait();
    EXPECT_EQ(c.Column(1), (std::vector<int64_t>{11, 20, 30}));
    EXPECT_EQ(c.ColumnByIndex("IX_A", 1), (std::vector<int64_t>{11, 20, 30}));
    toChild.Post();
    toParent.Wait();
    EXPECT_TRUE(c.Insert({{1, 40}}));
    EXPECT_EQ(c.Column(1), (std::vector<int64_t>{11, 21, 30, 40}));
    EXPECT_EQ(c.ColumnByIndex("IX_A", 1), (std::vector<int64_t>{11, 21, 30, 40}));
    return true;
  };
  EXPECT_EQ(InChild(child, parent), 0);
}

// A writer that died after it marked the header for its commit and
// overwrote a page, before it raised the commit counter: a reader whose last
// look found the counter where it still is must write the journal back
// before it reads, not take the unmoved counter for a file nobody wrote.
TEST(DiskTableMultiUser, ReaderWritesBackACommitThatDiedBeforeRaisingTheCounter) {
  quvtest::TempDir dir;
  const std::string path = dir.File("d.vlm");
  CreateTable(path, false);
  CreateTable(path, false, "U", false);
  {
    DiskTableDb d(path, true);
    DiskTableCursor t(d.db.get(), d.session.get(), "T"), u(d.db.get(), d.session.get(), "U");
    t.Open();
    u.Open();
    for (int64_t a : {1, 2, 3}) ASSERT_TRUE(t.Insert({{1, a}}));
    for (int64_t a : {7, 8, 9}) ASSERT_TRUE(u.Insert({{1, a}}));
  }
  DiskTableDb reader(path, true);
  DiskTableCursor t(reader.db.get(), reader.session.get(), "T");
  t.Open();
  ASSERT_EQ(t.Column(1), (std::vector<int64_t>{1, 2, 3}));
  const std::string journal = TVLMRollbackJournal::JournalName(path);
  // The dead writer: its journal holds the header and U's record page, the
  // header says that a commit is writing, and the page is overwritten.
  EXPECT_EQ(quvtest::InChild([&] {
              DiskTableDb d(path, true);
              DiskTableCursor u(d.db.get(), d.session.get(), "U");
              u.Open();
              if (u.Step(grmNext) != grrOK) return 1;
              TVLMDiskPageManager* pm = d.db->DiskPageManager();
              TVLMDatabaseFile& file = *pm->DatabaseFile();
              const int64_t page = pm->GetPageOffset(u.CurrentRecordID.PageNo);
              const int64_t mark = pm->OffsetToDBHeader() + offsetof(TVLMDBHeader, WriteChangesState);
              TVLMRollbackJournal j(file);
              j.Begin(pm->PageSize());
              j.AddImage(pm->OffsetToDBHeader(), sizeof(TVLMDBHeader));
              j.AddImage(page, pm->PageSize());
              j.Sync();
              const uint8_t writing = 1;
              file.WriteBuffer(&writing, 1, mark, 1);
              const std::vector<uint8_t> scribble(static_cast<size_t>(pm->PageSize()), 0x5A);
              file.WriteBuffer(scribble.data(), pm->PageSize(), page, 1);
              _exit(0);
            }),
            0);
  ASSERT_EQ(access(journal.c_str(), F_OK), 0);
  DiskTableCursor u(reader.db.get(), reader.session.get(), "U");
  u.Open();
  EXPECT_EQ(u.Column(1), (std::vector<int64_t>{7, 8, 9}));
  EXPECT_NE(access(journal.c_str(), F_OK), 0);
  EXPECT_EQ(t.Column(1), (std::vector<int64_t>{1, 2, 3}));
}

// The change stamp tells a reader whether anything reached the table since
// it last looked: another process's commit moves it at the next fresh
// look, a read moves it not at all, each own change by exactly one, and a
// rollback to a value no earlier look saw, so that the same counter
// reached again after it is never taken for what was seen before.
TEST(DiskTableMultiUser, TheChangeStampMovesWithEveryCommitAndNeverComesBack) {
  quvtest::TempDir dir;
  const std::string path = dir.File("c.vlm");
  CreateTable(path, true);
  Signal toChild, toParent;
  auto child = [&] {
    toChild.Wait();
    int rc = 1;
    try {
      DiskTableDb d(path, true);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      c.Open();
      if (c.Seek(1, 20)) {
        c.Edit();
        c.SetInt(1, 21);
        if (c.Update()) rc = 0;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    toParent.Post();
    return rc;
  };
  auto parent = [&] {
    DiskTableDb d(path, true);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int64_t a : {10, 20, 30}) EXPECT_TRUE(c.Insert({{1, a}}));
    const auto stamp = [&](bool fresh) {
      uint64_t s = 0;
      EXPECT_TRUE(c.Table->ChangeStamp(&c, fresh, s));
      return s;
    };
    const uint64_t first = stamp(true);
    EXPECT_EQ(c.Column(1), (std::vector<int64_t>{10, 20, 30}));
    EXPECT_EQ(stamp(true), first);
    toChild.Post();
    toParent.Wait();
    // Memory knows nothing of the commit until a fresh look.
    EXPECT_EQ(stamp(false), first);
    const uint64_t committed = stamp(true);
    EXPECT_NE(committed, first);
    EXPECT_EQ(c.Column(1), (std::vector<int64_t>{10, 21, 30}));
    EXPECT_EQ(stamp(true), committed);
    // An own change, rolled back, then made again.
    std::vector<uint64_t> seen{first, committed};
    for (int round = 0; round < 2; ++round) {
      d.session->StartTransaction();
      EXPECT_TRUE(c.Seek(1, 30));
      c.Edit();
      c.SetInt(1, 31);
      EXPECT_TRUE(c.Update());
      const uint64_t changed = stamp(false);
      EXPECT_EQ(changed, seen.back() + 1);
      for (uint64_t s : seen) EXPECT_NE(changed, s);
      EXPECT_EQ(stamp(true), changed);
      d.session->Rollback();
      const uint64_t back = stamp(true);
      for (uint64_t s : seen) EXPECT_NE(back, s);
      EXPECT_NE(back, changed);
      seen.push_back(changed);
      seen.push_back(back);
    }
    EXPECT_EQ(c.Column(1), (std::vector<int64_t>{10, 21, 30}));
    return true;
  };
  EXPECT_EQ(InChild(child, parent), 0);
}

// Inside a reader's stamp moment, a fresh stamp stands on what the session
// read under its lock in that moment while that still stands: another
// process's commit after it counts as coming after the moment and shows at
// the first fresh look once the moment ends. A moment in which the session
// took no lock on the table looks at the file as ever.
TEST(DiskTableMultiUser, AFreshStampInAMomentStandsOnWhatTheSessionLockedInIt) {
  quvtest::TempDir dir;
  const std::string path = dir.File("s.vlm");
  CreateTable(path, false);
  struct TCase {
    const char* Name;
    bool LockedInMoment;
    std::function<void(DiskTableCursor&)> Act;
  };
  const std::vector<TCase> cases = {
      {"a read", true, [](DiskTableCursor& c) { EXPECT_FALSE(c.Column(1).empty()); }},
      {"nothing of the table", false, [](DiskTableCursor&) {}},
  };
  Signal toChild, toParent;
  auto child = [&] {
    int rc = 0;
    try {
      DiskTableDb d(path, true);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      c.Open();
      for (size_t i = 0; i < cases.size(); ++i) {
        if (toChild.Wait() == 0) return 2;
        if (!c.Insert({{1, 100 + static_cast<int64_t>(i)}})) rc = 1;
        toParent.Post();
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      rc = 1;
    }
    return rc;
  };
  auto parent = [&] {
    DiskTableDb d(path, true);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    EXPECT_TRUE(c.Insert({{1, 1}}));
    const auto stamp = [&](bool fresh) {
      uint64_t s = 0;
      EXPECT_TRUE(c.Table->ChangeStamp(&c, fresh, s));
      return s;
    };
    for (const TCase& t : cases) {
      SCOPED_TRACE(t.Name);
      uint64_t before = stamp(true);
      {
        const plat::db::TStampMoment moment;
        t.Act(c);
        before = stamp(false);
        toChild.Post();
        toParent.Wait();
        const uint64_t inMoment = stamp(true);
        if (t.LockedInMoment) EXPECT_EQ(inMoment, before);
        else EXPECT_NE(inMoment, before);
      }
      EXPECT_NE(stamp(true), before);
    }
    std::vector<int64_t> rows = c.Column(1);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int64_t>{1, 100, 101}));
    return true;
  };
  EXPECT_EQ(InChild(child, parent), 0);
}

}  // namespace

namespace {

// Two multi-user sessions of one process on one table.
class DiskTableTwoSessions : public ::testing::Test {
protected:
  void SetUp() override {
    CreateTable(path, false);
    d = std::make_unique<DiskTableDb>(path, true);
    s2 = std::make_unique<quvtest::DiskTableSession>(d->db.get(), true);
    d->db->ConnectSession(s2.get());
    a = std::make_unique<DiskTableCursor>(d->db.get(), d->session.get(), "T");
    b = std::make_unique<DiskTableCursor>(d->db.get(), s2.get(), "T");
    a->Open();
    b->Open();
    ASSERT_TRUE(a->Insert({{1, 1}}));
  }
  void TearDown() override {
    a.reset();
    b.reset();
    d->db->DisconnectSession(s2.get());
  }
  quvtest::TempDir dir;
  std::string path = dir.File("s.vlm");
  std::unique_ptr<DiskTableDb> d;
  std::unique_ptr<quvtest::DiskTableSession> s2;
  std::unique_ptr<DiskTableCursor> a, b;
};

// While one session holds the table against readers, every read path of
// the other ends in "Table is locked" instead of an answer.
TEST_F(DiskTableTwoSessions, ReadsRefusedWhileTableIsLockedRaise) {
  ASSERT_TRUE(a->Table->LockTable(a->SessionID(), ltRW, 1, 0, true));
  b->Table->ReadLockWait = {.TryCount = 2, .DelayMS = 1};
  b->InternalFirst();
  struct Case {
    const char* what;
    std::function<void()> read;
    int32_t code;
  };
  const Case cases[] = {
      {"navigate", [&] { b->Step(grmNext); }, 20212},
      {"count", [&] { b->Table->InternalGetRecordCount(b.get()); }, 20218},
      {"set recno", [&] { b->Table->InternalSetRecNo(b.get(), 1); }, 20219},
      {"get recno", [&] { b->Table->InternalGetRecNo(b.get()); }, 20220},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string msg;
    EXPECT_EQ(CodeOf(k.read, &msg), k.code);
    EXPECT_EQ(msg.rfind("Table is locked", 0), 0u);
  }
  ASSERT_TRUE(a->Table->UnlockTable(a->SessionID(), ltRW, false));
  EXPECT_EQ(b->Column(1), (std::vector<int64_t>{1}));
}

// A session in a transaction keeps its table locked from other commits, so
// its counters need not be read again; the other session's reads in between
// load that session's own view into the shared table object, and neither
// may take the other's counters for its own.
TEST_F(DiskTableTwoSessions, EachSessionKeepsItsOwnCountersUnderItsLocks) {
  d->session->StartTransaction();
  ASSERT_TRUE(a->Insert({{1, 2}}));
  EXPECT_EQ(a->Count(), 2);
  EXPECT_EQ(b->Count(), 1);
  EXPECT_EQ(a->Count(), 2);
  ASSERT_TRUE(a->Insert({{1, 3}}));
  EXPECT_EQ(b->Column(0), (std::vector<int64_t>{1}));
  EXPECT_EQ(a->Column(0), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(a->Count(), 3);
  d->session->Commit(false);
  EXPECT_EQ(b->Count(), 3);
  ASSERT_TRUE(b->Insert({{1, 4}}));
  EXPECT_EQ(a->Column(0), (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(DiskTableTwoSessions, RecordLockIsSeenByTheOtherSessionOnly) {
  const TVLMPageItemID id = a->CurrentRecordID;
  ASSERT_TRUE(a->Table->LockRecord(a->SessionID(), id, 1, 0));
  EXPECT_FALSE(a->Table->IsRecordLocked(a->SessionID(), id));
  EXPECT_TRUE(b->Table->IsRecordLocked(b->SessionID(), id));
  EXPECT_FALSE(b->Table->LockRecord(b->SessionID(), id, 1, 0));
  ASSERT_TRUE(a->Table->UnlockRecord(a->SessionID(), id));
  EXPECT_FALSE(b->Table->IsRecordLocked(b->SessionID(), id));
}

}  // namespace
