/*
 * Checks the engine's list of database objects: what it registers, how it finds entries and who
 * frees them. List and objects are tied both ways, so deleting an object takes its entry out, and
 * removing an entry lets the object outlive the list. The fixture starts the global list before a
 * test and stops it afterwards, so MEMORY is at index 0, TEMP at 1, and a test's own objects
 * follow from 2. Tests without the fixture balance start and stop themselves or use a local list.
 */
#include "engine/components/VLMDatabaseList.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "tests/engine/storage/schema/SessionTestUtil.h"
#include "tests/engine/storage/tables/TestCursor.h"

using namespace vlm;

namespace {

// A database object that reports its destruction.
class TTrackedDatabase : public TVLMMemoryDatabaseData {
public:
  // The names set here are what FindByName compares. Destroyed may be null when a test does not
  // watch the object; otherwise the flag must outlive the object, because the destructor writes to
  // it.
  TTrackedDatabase(const std::string& Name, bool* Destroyed, const std::string& Session = "")
      : FDestroyed(Destroyed) {
    DatabaseName = Name;
    SessionName = Session;
  }
  ~TTrackedDatabase() override {
    if (FDestroyed) *FDestroyed = true;
  }

private:
  bool* FDestroyed;
};

// Starts the engine's list for one test and stops it again.
class EngineList : public ::testing::Test {
protected:
  void SetUp() override { StartDatabaseDataList(); }
  void TearDown() override { StopDatabaseDataList(); }
  // Valid only between start and stop, because the global pointer is null outside them.
  TVLMDatabaseDataList& List() { return *DatabaseDataList(); }
};

}  // namespace

TEST_F(EngineList, StartRegistersMemoryThenTemp) {
  ASSERT_EQ(List().Count(), 2);
  EXPECT_NE(dynamic_cast<TVLMMemoryDatabaseData*>(List().Get(0)), nullptr);
  EXPECT_EQ(List().Get(0)->DatabaseName, "MEMORY");
  EXPECT_NE(dynamic_cast<TVLMTemporaryDatabaseData*>(List().Get(1)), nullptr);
  EXPECT_EQ(List().Get(1)->DatabaseName, "TEMP");
  // An index past either end gives null instead of an error.
  EXPECT_EQ(List().Get(2), nullptr);
  EXPECT_EQ(List().Get(-1), nullptr);
}

TEST_F(EngineList, FindsByNameInAnyLetterCase) {
  // FC and DC are the small and capital u umlaut in the Western single-byte code pages. The
  // literal is split after the escape because the c that follows would be read as another hex
  // digit.
  List().Add(new TTrackedDatabase("/data/B\xFC" "cher.quv", nullptr));
  const struct {
    const char* Name;
    int32_t Index;  // -1: not found
  } cases[] = {
      {"MEMORY", 0}, {"memory", 0}, {"Temp", 1}, {"/DATA/B\xDC" "CHER.QUV", 2},
      {"/data/b\xFC" "cher.quv", 2}, {"/data/Bucher.quv", -1}, {"", -1}, {"MEMORY ", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Letter case is ignored for the umlaut too, but a plain u does not match it. A trailing space
    // counts, and an empty name finds nothing.
    EXPECT_EQ(List().FindByName(c.Name), c.Index < 0 ? nullptr : List().Get(c.Index));
  }
}

TEST_F(EngineList, FindsOneObjectPerFileAndSessionName) {
  List().Add(new TTrackedDatabase("buch.quv", nullptr));
  List().Add(new TTrackedDatabase("buch.quv", nullptr, "Worker"));
  // Both objects carry the same file name, so the session name decides between index 2 and 3. Each
  // part is compared without regard to letter case.
  EXPECT_EQ(List().FindByName("BUCH.QUV", ""), List().Get(2));
  EXPECT_EQ(List().FindByName("buch.quv", "WORKER"), List().Get(3));
  EXPECT_EQ(List().FindByName("buch.quv", "Other"), nullptr);
  // Without a session name the first object of the file answers.
  EXPECT_EQ(List().FindByName("buch.quv"), List().Get(2));
}

TEST_F(EngineList, DestroyedObjectLeavesTheList) {
  bool destroyed = false;
  auto* database = new TTrackedDatabase("a.quv", &destroyed);
  List().Add(database);
  List().Add(database);  // listed once only
  ASSERT_EQ(List().Count(), 3);
  // The three entries are MEMORY, TEMP and this object. Its destructor takes its own entry out,
  // with no call to Remove.
  delete database;
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(List().Count(), 2);
  EXPECT_EQ(List().FindByName("a.quv"), nullptr);
}

TEST_F(EngineList, LastSessionOutFreesTheObjectAndItsEntry) {
  bool destroyed = false;
  auto* database = new TTrackedDatabase("a.quv", &destroyed);
  List().Add(database);
  quvtest::TestSession first, second;
  database->ConnectSession(&first);
  database->ConnectSession(&second);
  database->DisconnectSession(&first);
  // The second session is still connected, so the object is neither freed nor unlisted.
  EXPECT_FALSE(List().FreeIfUnused(database));
  EXPECT_TRUE(List().Contains(database));
  database->DisconnectSession(&second);
  // Now no session is left: the call deletes the object, which sets the flag, and its entry goes
  // with it.
  EXPECT_TRUE(List().FreeIfUnused(database));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(List().Count(), 2);
  // Freed already: not listed, not touched again.
  EXPECT_FALSE(List().FreeIfUnused(database));
}

TEST_F(EngineList, FreeingUnderTheListLockDoesNotDeadlock) {
  bool destroyed = false;
  auto* database = new TTrackedDatabase("a.quv", &destroyed);
  List().Add(database);
  List().Lock();
  // The destructor must change the list while this thread holds the list lock, so the lock has to
  // let its holder in again or this line would hang.
  delete database;
  List().Unlock();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(List().Count(), 2);
}

TEST(DatabaseDataList, RemovedObjectOutlivesTheList) {
  bool destroyed = false;
  auto* database = new TTrackedDatabase("a.quv", &destroyed);
  {
    TVLMDatabaseDataList list;
    list.Add(database);
    // Remove takes the entry out without deleting the object, which leaves the test to delete it
    // after the list has gone.
    list.Remove(database);
    EXPECT_EQ(list.Count(), 0);
  }
  EXPECT_FALSE(destroyed);
  delete database;  // must not report to the list that is gone
  EXPECT_TRUE(destroyed);
}

TEST(DatabaseDataList, StopFreesEveryObjectLeft) {
  StartDatabaseDataList();
  bool destroyed = false;
  DatabaseDataList()->Add(new TTrackedDatabase("open.quv", &destroyed));
  // A table left in the MEMORY database goes with it.
  quvtest::TTestCursor cursor;
  cursor.TableName = "LEFT_OVER";
  DatabaseDataList()->FindByName("MEMORY")->CreateTableData(&cursor);
  // The list owns what is still in it, so the stop frees the object and the tables as well.
  StopDatabaseDataList();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(DatabaseDataList(), nullptr);
}

TEST(DatabaseDataList, NestedStartsShareOneList) {
  // Holds only if the tests before this one have balanced their starts and stops.
  EXPECT_EQ(DatabaseDataList(), nullptr);
  StartDatabaseDataList();
  TVLMDatabaseDataList* list = DatabaseDataList();
  // A second start keeps the same list and does not register MEMORY and TEMP again. It takes as
  // many stops as starts to end the list.
  StartDatabaseDataList();
  EXPECT_EQ(DatabaseDataList(), list);
  EXPECT_EQ(list->Count(), 2);
  StopDatabaseDataList();
  EXPECT_EQ(DatabaseDataList(), list);
  StopDatabaseDataList();
  EXPECT_EQ(DatabaseDataList(), nullptr);
  StopDatabaseDataList();  // one stop too many does nothing
  EXPECT_EQ(DatabaseDataList(), nullptr);
}

TEST(DatabaseDataList, ObjectsFreedOnOtherThreadsLeaveSafely) {
  TVLMDatabaseDataList list;
  std::vector<TVLMDatabaseData*> databases;
  for (int i = 0; i < 64; ++i) {
    databases.push_back(new TTrackedDatabase("db" + std::to_string(i), nullptr));
    list.Add(databases.back());
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Thread t takes every fourth index from t on, thread 1 for example 1, 5, 9 up to 61. The
      // shares do not overlap, so each object is deleted once.
      for (size_t i = static_cast<size_t>(t); i < databases.size(); i += 4) {
        // Searches while other threads delete. The object may be gone already, so the result is
        // ignored.
        list.FindByName("db0");
        delete databases[i];
      }
    });
  // The threads use databases and list by reference, so they must end before the count is read and
  // both go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(list.Count(), 0);
}
