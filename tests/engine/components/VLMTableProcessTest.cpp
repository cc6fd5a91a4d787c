// Two real processes on one multi-user database file, each with its own
// database component and table component: the second process is forked
// before the first opens the file, so that the two share no handle and no
// lock.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::Signal;

namespace {

// One process's multi-user view of table T.
struct TView {
  explicit TView(const std::string& Path) {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(Path);
    db.SetMultiUser(true);
    db.Open();
    t.SetDatabaseName("Books");
    t.SetTableName("T");
    t.ExclusiveLockWait = {.TryCount = 3, .DelayMS = 10};
  }
  TVLMDatabase db;
  TVLMTable t;
};

class TableProcesses : public ::testing::Test {
protected:
  void SetUp() override {
    TVLMDatabase db;
    db.SetDatabaseName("Setup");
    db.SetDatabaseFileName(path);
    db.CreateDatabase();
    TVLMTable t;
    t.SetDatabaseName("Setup");
    t.SetTableName("T");
    t.FieldDefs().Add("A", plat::db::ftInteger);
    t.FieldDefs().Add("B", plat::db::ftString, 10);
    t.CreateTable();
  }
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  std::string path = dir.File("mu.quv");
  Signal toChild, toParent;
};

}  // namespace

// B has the table open: A's new index needs the table to itself and is
// refused after its tries; once B has closed it, A adds the index.
TEST_F(TableProcesses, AddIndexNeedsTheTableToItself) {
  const int rc = quvtest::InChild(
      [&]() -> int {
        TView b(path);
        b.t.Open();
        toParent.Post();
        if (!toChild.Wait()) return 1;  // A was refused
        b.t.Close();
        toParent.Post();
        return 0;
      },
      [&] {
        EXPECT_TRUE(toParent.Wait());
        TView a(path);
        std::string message;
        EXPECT_EQ(quvtest::CodeOf([&] { a.t.AddIndex("ByB", "B"); }, &message), 20228);
        EXPECT_EQ(message.rfind("Cannot access table 'T' in exclusive mode. Table is open by another user", 0), 0u)
            << message;
        EXPECT_EQ(a.t.DBFlags(), 0);
        toChild.Post();
        EXPECT_TRUE(toParent.Wait());  // B has closed the table
        a.t.AddIndex("ByB", "B");
        a.t.UpdateIndexDefs();
        EXPECT_GE(a.t.IndexDefs().IndexOf("ByB"), 0);
        return !::testing::Test::HasFailure();
      });
  EXPECT_EQ(rc, 0);
}

// B holds the file exclusively: A cannot look into it, and Exists says so
// instead of answering that the table is not there.
TEST_F(TableProcesses, ExistsRaisesWhileTheFileIsHeldExclusively) {
  const int rc = quvtest::InChild(
      [&]() -> int {
        TVLMDatabase db;
        db.SetDatabaseName("Books");
        db.SetDatabaseFileName(path);
        db.SetExclusive(true);
        db.Open();
        toParent.Post();
        return toChild.Wait() ? 0 : 1;
      },
      [&] {
        EXPECT_TRUE(toParent.Wait());
        TVLMDatabase db;
        db.SetDatabaseName("Books");
        db.SetDatabaseFileName(path);
        db.SetSilentMode(true);
        TVLMTable t;
        t.SetDatabaseName("Books");
        t.SetTableName("T");
        EXPECT_THROW(t.Exists(), plat::os::Exception);
        toChild.Post();
        return !::testing::Test::HasFailure();
      });
  EXPECT_EQ(rc, 0);
}
