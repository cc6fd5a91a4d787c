// Two real processes on one multi-user database file, each with its own
// database component and engine dataset: the second process is forked before
// the first opens the file, so that the two share no handle and no lock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "platform/db/DataSource.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::EngineCodeOf;
using quvtest::Signal;
using quvtest::TTableDataSet;

namespace {

// Runs Child in a forked process and Parent here; a parent that failed
// does not wait for the child.
int RunWithChild(const std::function<int()>& Child, const std::function<void()>& Parent) {
  return quvtest::InChild(Child, [&] {
    Parent();
    return !::testing::Test::HasFatalFailure();
  });
}

// Whether the dataset's session holds a table lock beyond the one of opening.
bool HoldsTableLocksBeyondOpening(const TTableDataSet& DataSet) {
  TVLMLocalCursor* cursor = DataSet.LocalCursor();
  auto* disk = cursor ? dynamic_cast<TVLMDiskTableData*>(cursor->TableData()) : nullptr;
  const TVLMTableLockList* list =
      disk ? disk->DiskDatabase()->TableLockManager()->SessionLocks(cursor->Session->SessionID) : nullptr;
  if (!list) return false;
  for (int32_t i = 0; i < list->Count(); ++i)
    if (list->Items(i).LockType != ltIS) return true;
  return false;
}

// One process's view: its own multi-user database component and a dataset
// on table T, standing on the row whose A is 1.
struct TView {
  // SingleTries: each lock is tried once, without waiting.
  explicit TView(const std::string& Path, bool SingleTries = false) {
    if (SingleTries) {
      ds.LockWaits.EditTable = {.TryCount = 1, .DelayMS = 0};
      ds.LockWaits.Record = {.TryCount = 1, .DelayMS = 0};
    }
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(Path);
    db.SetMultiUser(true);
    db.Open();
    ds.Open();
    ds.First();
    while (!ds.Eof() && ds.FieldByName("A").AsInteger() != 1) ds.Next();
  }
  // Whether the dataset's cursor holds a record lock or an edit's table lock.
  bool HoldsLocks() const {
    const TVLMLocalCursor* cursor = ds.LocalCursor();
    return cursor && (cursor->HoldsRecordLock() || cursor->HoldsEditTableLock());
  }
  bool HoldsTableLocks() const { return HoldsTableLocksBeyondOpening(ds); }
  TVLMDatabase db;
  TTableDataSet ds{"Books", "T"};
};

class DataSetProcesses : public ::testing::Test {
protected:
  void SetUp() override {
    quvtest::CreateFile(path);
    quvtest::CreateKeyedTable(quvtest::Connected(path, true).get(), "T", {1, 2});
  }
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  std::string path = dir.File("mu.quv");
  Signal toChild, toParent;
};

}  // namespace

// B shows row 1 while A changes it: B's edit raises -4, B stays in browse
// with the values it showed, and after a refresh B edits A's version.
TEST_F(DataSetProcesses, EditingARowTheOtherChangedKeepsTheOldValues) {
  const int rc = RunWithChild(
      [&]() -> int {
        TView b(path);
        if (b.ds.FieldByName("A").AsInteger() != 1) return 1;
        toParent.Post();
        if (!toChild.Wait()) return 2;  // A has changed row 1
        if (EngineCodeOf([&] { b.ds.Edit(); }) != cecUpdateRecordChanged) return 3;
        if (b.ds.State() != plat::db::dsBrowse) return 4;
        if (!b.ds.FieldByName("N").IsNull() || b.ds.FieldByName("A").AsInteger() != 1) return 5;
        if (b.HoldsLocks()) return 6;
        b.ds.Refresh();
        if (b.ds.FieldByName("N").AsString() != "von A") return 7;
        b.ds.Edit();
        b.ds.FieldByName("N").SetAsString("von B");
        b.ds.Post();
        return 0;
      },
      [&] {
        ASSERT_TRUE(toParent.Wait());  // B shows row 1
        TView a(path);
        a.ds.Edit();
        a.ds.FieldByName("N").SetAsString("von A");
        a.ds.Post();
        toChild.Post();
      });
  EXPECT_EQ(rc, 0);
}

// A closes its dataset while editing row 1: the edit is cancelled and the
// record lock goes with it, so that B's next edit takes it on its first try.
TEST_F(DataSetProcesses, ClosingWhileEditingReleasesTheRecordLock) {
  const int rc = RunWithChild(
      [&]() -> int {
        TView b(path, true);
        toParent.Post();
        if (!toChild.Wait()) return 1;  // A edits row 1
        if (EngineCodeOf([&] { b.ds.Edit(); }) != cecRecordLocked) return 2;
        if (b.HoldsLocks()) return 3;
        toParent.Post();
        if (!toChild.Wait()) return 4;  // A has closed its dataset
        b.ds.Edit();
        b.ds.FieldByName("N").SetAsString("von B");
        b.ds.Post();
        return 0;
      },
      [&] {
        ASSERT_TRUE(toParent.Wait());
        TView a(path);
        a.ds.Edit();
        a.ds.FieldByName("N").SetAsString("nie gespeichert");
        ASSERT_TRUE(a.HoldsLocks());
        toChild.Post();
        ASSERT_TRUE(toParent.Wait());  // B found the row locked
        a.ds.Close();
        EXPECT_FALSE(a.ds.Active());
        toChild.Post();
      });
  EXPECT_EQ(rc, 0);
  // A's change was dropped, B's stored.
  TView check(path);
  EXPECT_EQ(check.ds.FieldByName("N").AsString(), "von B");
}

// A reads a window of rows (a grid's) in each operation, as one view of the
// table: the view ends with the operation, so B commits to the table right
// after it without waiting, and A's next operation shows B's change.
TEST_F(DataSetProcesses, AnOperationEndsItsViewOfTheTable) {
  const int rc = RunWithChild(
      [&]() -> int {
        TView b(path, true);
        toParent.Post();
        if (!toChild.Wait()) return 1;  // A has read its window
        b.ds.Edit();
        b.ds.FieldByName("N").SetAsString("von B");
        if (EngineCodeOf([&] { b.ds.Post(); }) != 0) return 2;
        toParent.Post();
        return 0;
      },
      [&] {
        ASSERT_TRUE(toParent.Wait());
        TView a(path);
        plat::db::TDataSource source(&a.ds);
        plat::db::TDataLink grid;
        grid.SetBufferCount(3);
        grid.SetDataSource(&source);
        struct Step {
          const char* name;
          std::function<void()> run;
        };
        const Step steps[] = {
            {"Locate", [&] { ASSERT_TRUE(a.ds.Locate("A", plat::os::Variant(1), 0)); }},
            {"Refresh", [&] { a.ds.Refresh(); }},
            {"First", [&] { a.ds.First(); }},
            {"Last", [&] { a.ds.Last(); }},
        };
        for (const Step& step : steps) {
          step.run();
          EXPECT_FALSE(a.HoldsTableLocks()) << step.name;
        }
        ASSERT_TRUE(a.ds.Locate("A", plat::os::Variant(1), 0));
        EXPECT_TRUE(a.ds.FieldByName("N").IsNull());
        toChild.Post();
        ASSERT_TRUE(toParent.Wait());  // B has committed
        a.ds.Refresh();
        EXPECT_EQ(a.ds.FieldByName("N").AsString(), "von B");
        EXPECT_FALSE(a.HoldsTableLocks());
      });
  EXPECT_EQ(rc, 0);
}

// The shared lock of an operation is taken at its first read and held to its
// end: each record read inside it finds the lock held, while an operation
// that reads nothing (an append into a window of one row) takes none, and
// no operation leaves one behind.
TEST_F(DataSetProcesses, AnOperationLocksTheTableFromItsFirstReadOnly) {
  class TWatched : public TTableDataSet {
  public:
    using TTableDataSet::TTableDataSet;
    std::vector<bool> LockedAtRead, LockedAtInsert;

  protected:
    plat::db::TGetResult GetRecord(plat::db::TRecordBuffer Buffer, plat::db::TGetMode GetMode,
                                   bool DoCheck) override {
      const plat::db::TGetResult result = TTableDataSet::GetRecord(Buffer, GetMode, DoCheck);
      LockedAtRead.push_back(HoldsTableLocksBeyondOpening(*this));
      return result;
    }
    void InternalInsert() override {
      LockedAtInsert.push_back(HoldsTableLocksBeyondOpening(*this));
      TTableDataSet::InternalInsert();
    }
  };
  TVLMDatabase db;
  db.SetDatabaseName("Books");
  db.SetDatabaseFileName(path);
  db.SetMultiUser(true);
  db.Open();
  TWatched ds("Books", "T");
  ds.Open();
  struct Step {
    const char* name;
    std::function<void()> run;
    bool reads;
  };
  const Step steps[] = {
      {"First", [&] { ds.First(); }, true},
      {"Locate", [&] { ASSERT_TRUE(ds.Locate("A", plat::os::Variant(2), 0)); }, true},
      {"Refresh", [&] { ds.Refresh(); }, true},
      {"Append", [&] { ds.Append(); }, false},
  };
  for (const Step& step : steps) {
    ds.LockedAtRead.clear();
    ds.LockedAtInsert.clear();
    step.run();
    if (step.reads) {
      ASSERT_FALSE(ds.LockedAtRead.empty()) << step.name;
      for (bool locked : ds.LockedAtRead) EXPECT_TRUE(locked) << step.name;
    } else {
      EXPECT_TRUE(ds.LockedAtRead.empty()) << step.name;
      EXPECT_EQ(ds.LockedAtInsert, std::vector<bool>{false}) << step.name;
    }
    EXPECT_FALSE(HoldsTableLocksBeyondOpening(ds)) << step.name;
  }
  ds.Cancel();
}

// A statement read taken at once holds the shared lock before its first
// read; another dataset of the session on the table reads under it, and a
// statement read begun inside it leaves the lock to the outer one's end.
TEST_F(DataSetProcesses, AStatementReadTakenAtOnceHoldsTheLockToTheOuterEnd) {
  TView a(path);
  TTableDataSet other("Books", "T");
  other.Open();
  EXPECT_FALSE(a.HoldsTableLocks());
  {
    const TVLMStatementRead outer(&a.ds, true);
    EXPECT_TRUE(a.HoldsTableLocks()) << "before any read";
    {
      const TVLMStatementRead inner(&a.ds, true);
      ASSERT_TRUE(other.Locate("A", plat::os::Variant(2), 0));
    }
    EXPECT_TRUE(a.HoldsTableLocks()) << "after the inner one";
    other.First();
    EXPECT_TRUE(a.HoldsTableLocks()) << "after the other dataset's read";
  }
  EXPECT_FALSE(a.HoldsTableLocks());
  {
    // Taken lazily, as before: nothing is held until the first read.
    const TVLMStatementRead lazy(&a.ds);
    EXPECT_FALSE(a.HoldsTableLocks());
  }
  other.Close();
}

// A statement's scan is one read of the table: the shared lock of its first
// read stays held across its moves, so B's commit to the table meanwhile is
// refused (B tries once), and goes through once the scan has ended; A's next
// read shows it. Without the scan each move gives its lock back.
TEST_F(DataSetProcesses, AStatementReadHoldsItsViewAcrossMovesToItsEnd) {
  const int rc = RunWithChild(
      [&]() -> int {
        TView b(path, true);
        b.ds.LockWaits.PostTable = {.TryCount = 1, .DelayMS = 0};
        toParent.Post();
        if (!toChild.Wait()) return 1;  // A is in its scan
        b.ds.Edit();
        b.ds.FieldByName("N").SetAsString("von B");
        if (EngineCodeOf([&] { b.ds.Post(); }) == 0) return 2;
        if (b.ds.State() == plat::db::dsEdit) b.ds.Cancel();
        toParent.Post();
        if (!toChild.Wait()) return 3;  // A's scan has ended
        b.ds.Refresh();
        b.ds.Edit();
        b.ds.FieldByName("N").SetAsString("von B");
        if (EngineCodeOf([&] { b.ds.Post(); }) != 0) return 4;
        toParent.Post();
        return 0;
      },
      [&] {
        ASSERT_TRUE(toParent.Wait());
        TView a(path);
        {
          const TVLMStatementRead scan(&a.ds);
          a.ds.First();
          EXPECT_TRUE(a.HoldsTableLocks());
          a.ds.Next();
          EXPECT_TRUE(a.HoldsTableLocks());
          toChild.Post();
          ASSERT_TRUE(toParent.Wait());  // B was refused
          a.ds.First();
          EXPECT_TRUE(a.ds.FieldByName("N").IsNull());
        }
        EXPECT_FALSE(a.HoldsTableLocks());
        a.ds.First();
        a.ds.Next();
        EXPECT_FALSE(a.HoldsTableLocks());
        toChild.Post();
        ASSERT_TRUE(toParent.Wait());  // B has committed
        ASSERT_TRUE(a.ds.Locate("A", plat::os::Variant(1), 0));
        EXPECT_EQ(a.ds.FieldByName("N").AsString(), "von B");
      });
  EXPECT_EQ(rc, 0);
}
