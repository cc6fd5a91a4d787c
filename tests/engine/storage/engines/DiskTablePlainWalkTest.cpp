// A plain forward walk of a disk table reads each record page once and takes
// the page's further records from that copy while the session's lock keeps
// the table as it is; every change that the walk must see still shows at
// its next step.
#include <gtest/gtest.h>

#include <cstdint>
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

constexpr int kRows = 60;

// Columns: ID (autoincrement), A (integer), S (a wide string left NULL, so
// that a page holds a handful of records); rows A = 1 .. kRows.
void CreateRows(const std::string& path, bool multiUser) {
  {
    DiskTableDb d(path, multiUser, true);
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "ID", aftAutoInc);
    quvtest::AddColumn(fields, "A", aftInteger);
    quvtest::AddColumn(fields, "S", aftString, 400);
    TVLMIndexDefs indexes;
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Create(fields, indexes);
  }
  DiskTableDb d(path, multiUser);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  for (int a = 1; a <= kRows; ++a) ASSERT_TRUE(c.Insert({{1, a}}));
}

// Steps on until the walk reaches the first record of another page; that
// record's A (the next row by A lies on the same page), 0 at the end.
int64_t StepToNextPage(DiskTableCursor& c) {
  const int32_t from = c.FirstPosition ? -1 : c.CurrentRecordID.PageNo;
  while (c.Step(grmNext) == grrOK)
    if (c.CurrentRecordID.PageNo != from) return c.GetInt(1);
  return 0;
}

// Whether the cursor's next step may come from its copy of its page.
bool HoldsCopyOfItsPage(const DiskTableCursor& c) {
  return c.StepPage && c.StepPage->Table == c.Table && c.StepPage->PageNo == c.CurrentRecordID.PageNo;
}

// Whether rows A and B lie on one page.
bool SamePage(DiskTableCursor& c, int64_t a, int64_t b) {
  if (!c.Seek(1, a)) return false;
  const int32_t page = c.CurrentRecordID.PageNo;
  return c.Seek(1, b) && c.CurrentRecordID.PageNo == page;
}

// Deletes the rows of a few holes (every seventh, and a run long enough to
// empty whole pages); the A of the rows left, in order.
std::vector<int64_t> DeleteHoles(DiskTableCursor& c) {
  std::vector<int64_t> left;
  for (int a = 1; a <= kRows; ++a) {
    if (a % 7 == 0 || (a >= 20 && a < 45)) {
      EXPECT_TRUE(c.Seek(1, a));
      EXPECT_TRUE(c.Delete());
    } else {
      left.push_back(a);
    }
  }
  return left;
}

// A walk over pages with holes (deleted rows, a run of rows long enough to
// empty whole pages) meets every record once, in physical order, whatever
// lock the session holds.
TEST(DiskTablePlainWalk, MeetsEveryRecordOnceUnderEachLock) {
  struct Case {
    const char* what;
    bool multiUser;
    bool sLock;
    bool transaction;
  };
  const Case cases[] = {
      {"single user", false, false, false},
      {"multi-user without a lock", true, false, false},
      {"multi-user under an S lock", true, true, false},
      {"multi-user in a transaction", true, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    quvtest::TempDir dir;
    const std::string path = dir.File("w.vlm");
    CreateRows(path, k.multiUser);
    DiskTableDb d(path, k.multiUser);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    const std::vector<int64_t> expected = DeleteHoles(c);
    if (k.transaction) {
      d.session->StartTransaction();
      // A change of the transaction takes the lock that it keeps.
      ASSERT_TRUE(c.Seek(1, 1));
      c.Edit();
      c.SetInt(1, 1);
      ASSERT_TRUE(c.Update());
    }
    if (k.sLock) {
      ASSERT_TRUE(c.Table->LockTable(c.SessionID(), ltS, 1, 0, true));
    }
    EXPECT_EQ(c.Column(1), expected);
    // Only a lock held across the steps lets them use the copy.
    c.InternalFirst();
    StepToNextPage(c);
    StepToNextPage(c);
    EXPECT_EQ(HoldsCopyOfItsPage(c), !k.multiUser || k.sLock || k.transaction);
    if (k.sLock) {
      ASSERT_TRUE(c.Table->UnlockTable(c.SessionID(), ltS, false));
    }
    if (k.transaction) d.session->Commit(false);
  }
}

// The whole walk at once, reading one column page by page, meets the
// records the steps meet, in their order and with that column's values and
// NULLs, over holes and a transaction's own changes; where each step must
// take the table lock (a database open for several users) or the view is
// restricted, it declines and visits nothing.
TEST(DiskTablePlainWalk, WholeWalkOfAColumnMeetsWhatTheStepsMeet) {
  for (const bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single user");
    quvtest::TempDir dir;
    const std::string path = dir.File("c.vlm");
    CreateRows(path, multiUser);
    DiskTableDb d(path, multiUser);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    const size_t left = DeleteHoles(c).size();
    // Rows without A, in freed slots.
    ASSERT_TRUE(c.Insert({}));
    ASSERT_TRUE(c.Insert({}));
    d.session->StartTransaction();
    ASSERT_TRUE(c.Seek(1, 2));
    ASSERT_TRUE(c.Delete());
    ASSERT_TRUE(c.Insert({{1, 500}}));
    // The steps' walk: each record's address and A ("-" for NULL).
    std::vector<std::string> stepped;
    auto seen = [](const TVLMPageItemID& At, const std::string& A) {
      return std::to_string(At.PageNo) + ":" + std::to_string(At.PageItemNo) + "=" + A;
    };
    c.InternalFirst();
    while (c.Step(grmNext) == grrOK)
      stepped.push_back(seen(c.CurrentRecordID, c.IsNull(1) ? "-" : std::to_string(c.GetInt(1))));
    ASSERT_EQ(stepped.size(), left + 2);
    uint8_t* buffer = c.AllocateRecordBuffer();
    std::vector<std::string> walked;
    const auto visit = [&](const TVLMPageItemID& At) {
      walked.push_back(seen(At, (buffer[0] >> 1) & 1 ? "-" : std::to_string(c.GetInt(1, buffer))));
    };
    c.InternalFirst();
    EXPECT_EQ(c.Table->ForEachRecordColumns(&c, {1}, buffer, visit), !multiUser);
    EXPECT_EQ(walked, multiUser ? std::vector<std::string>{} : stepped);
    // A restricted view is the steps' to walk.
    walked.clear();
    c.FilterRecord = [](const uint8_t*, void*) { return true; };
    EXPECT_FALSE(c.Table->ForEachRecordColumns(&c, {1}, buffer, visit));
    EXPECT_TRUE(walked.empty());
    c.FilterRecord = nullptr;
    c.FreeRecordBuffer(buffer);
    d.session->Rollback();
  }
}

// Changes of the walk's own session (through another cursor) and the end of
// its transaction show at the walk's next step on the page it holds a copy
// of.
TEST(DiskTablePlainWalk, OwnChangesAndRollbackShowAtTheNextStep) {
  for (const bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single user");
    quvtest::TempDir dir;
    const std::string path = dir.File("o.vlm");
    CreateRows(path, multiUser);
    DiskTableDb d(path, multiUser);
    DiskTableCursor walk(d.db.get(), d.session.get(), "T");
    DiskTableCursor other(d.db.get(), d.session.get(), "T");
    walk.Open();
    other.Open();
    d.session->StartTransaction();
    ASSERT_TRUE(other.Seek(1, 1));
    other.Edit();
    other.SetInt(1, 1);
    ASSERT_TRUE(other.Update());

    walk.InternalFirst();
    const int64_t r = StepToNextPage(walk);
    ASSERT_GT(r, 0);
    ASSERT_TRUE(SamePage(other, r, r + 2));
    ASSERT_TRUE(HoldsCopyOfItsPage(walk));
    ASSERT_TRUE(other.Seek(1, r + 1));
    other.Edit();
    other.SetInt(1, 1000 + r + 1);
    ASSERT_TRUE(other.Update());
    ASSERT_EQ(walk.Step(grmNext), grrOK);
    EXPECT_EQ(walk.GetInt(1), 1000 + r + 1);
    ASSERT_TRUE(other.Seek(1, r + 2));
    ASSERT_TRUE(other.Delete());
    ASSERT_EQ(walk.Step(grmNext), grrOK);
    EXPECT_EQ(walk.GetInt(1), r + 3);

    // A copy of a page that holds a change of the transaction.
    const int64_t s = StepToNextPage(walk);
    ASSERT_GT(s, 0);
    ASSERT_TRUE(SamePage(other, s, s + 1));
    ASSERT_TRUE(other.Seek(1, s + 1));
    other.Edit();
    other.SetInt(1, 1000 + s + 1);
    ASSERT_TRUE(other.Update());
    walk.InternalFirst();
    while (walk.Step(grmNext) == grrOK && walk.GetInt(1) != s) {
    }
    ASSERT_EQ(walk.GetInt(1), s);
    ASSERT_TRUE(HoldsCopyOfItsPage(walk));
    d.session->Rollback();
    ASSERT_EQ(walk.Step(grmNext), grrOK);
    EXPECT_EQ(walk.GetInt(1), s + 1);
  }
}

// Another process's commit between two steps on one page: a walk without a
// lock meets it at the next step; a walk whose lock was let go and taken
// again meets it at its first step under the new lock.
TEST(DiskTablePlainWalk, AnotherProcessesCommitShowsAtTheNextStep) {
  quvtest::TempDir dir;
  const std::string path = dir.File("p.vlm");
  CreateRows(path, true);
  Signal toChild, toParent;
  // The child sets the row whose A the parent posts to 900 + A; it answers
  // also when it fails, so that the parent never waits for nothing.
  auto child = [&] {
    DiskTableDb d(path, true);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int round = 0; round < 2; ++round) {
      const int64_t a = toChild.Wait();
      bool done = c.Seek(1, a);
      if (done) {
        c.Edit();
        c.SetInt(1, 900 + a);
        done = c.Update();
      }
      toParent.Post();
      if (!done) return 2;
    }
    return 0;
  };
  auto parent = [&] {
    DiskTableDb d(path, true);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    auto ask = [&](int64_t a) {
      toChild.Post(static_cast<char>(a));
      toParent.Wait();
    };
    // Without a lock.
    c.InternalFirst();
    const int64_t r = StepToNextPage(c);
    EXPECT_GT(r, 0);
    ask(r + 1);
    EXPECT_EQ(c.Step(grmNext), grrOK);
    EXPECT_EQ(c.GetInt(1), 900 + r + 1);
    // Under an S lock that is let go between the steps.
    EXPECT_TRUE(c.Table->LockTable(c.SessionID(), ltS, 1, 0, true));
    StepToNextPage(c);
    const int64_t s2 = StepToNextPage(c);
    EXPECT_GT(s2, 0);
    EXPECT_TRUE(HoldsCopyOfItsPage(c));
    EXPECT_TRUE(c.Table->UnlockTable(c.SessionID(), ltS, false));
    ask(s2 + 1);
    EXPECT_TRUE(c.Table->LockTable(c.SessionID(), ltS, 1, 0, true));
    EXPECT_EQ(c.Step(grmNext), grrOK);
    EXPECT_EQ(c.GetInt(1), 900 + s2 + 1);
    EXPECT_TRUE(c.Table->UnlockTable(c.SessionID(), ltS, false));
    return true;
  };
  EXPECT_EQ(InChild(child, parent), 0);
}

}  // namespace
