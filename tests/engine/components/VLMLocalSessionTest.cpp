/*
 * Checks how sessions attach to database objects: which of them share one, when it is dropped and
 * what a refused call leaves behind. The process-wide list starts with MEMORY and TEMP, a
 * connected file adds an entry, and that entry goes when the last session using it leaves, so the
 * tests read the list's count as their main measure. Cursors on a small table T show that data,
 * locks and transactions follow the object. Where a file must really have been closed, a child
 * process connects to it and reports whether it may write.
 */
#include "engine/components/VLMLocalSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::Connected;
using quvtest::NewSession;
using quvtest::TDataCursor;

namespace {

// The list exists just while the engine runs, so the scope held here is what makes List() valid.
// The path is built from the directory, which therefore has to be declared before it. The file
// itself is left for the tests to create.
class LocalSession : public ::testing::Test {
protected:
  TVLMDatabaseDataList& List() { return *DatabaseDataList(); }
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  std::string path = dir.File("buch.quv");
};

// A table T (ID autoincrement, A integer) with the given values of A.
void FillTable(TVLMBaseSession* Session, const std::vector<int64_t>& Values) {
  // The session must be connected. The cursor is gone when the function returns, and an empty list
  // of values yields a table without records.
  TDataCursor c(Session, "T");
  c.Create({{"ID", aftAutoInc}, {"A", aftInteger}});
  c.Open();
  // The value goes to field 1; ID is left out because the autoincrement fills it, starting at 1. A
  // failed ASSERT_EQ returns from this helper, not from the calling test.
  for (int64_t v : Values) ASSERT_EQ(c.Insert({{1, v}}), cecOK);
}

}  // namespace

// The order is part of the check: MEMORY is entry 0 and TEMP entry 1, and another test below finds
// MEMORY by that position.
TEST_F(LocalSession, StartUpListsMemoryThenTempAndRegistersTheCursorFactory) {
  ASSERT_EQ(List().Count(), 2);
  EXPECT_NE(dynamic_cast<TVLMMemoryDatabaseData*>(List().Get(0)), nullptr);
  EXPECT_EQ(List().Get(0)->DatabaseName, "MEMORY");
  EXPECT_NE(dynamic_cast<TVLMTemporaryDatabaseData*>(List().Get(1)), nullptr);
  EXPECT_EQ(List().Get(1)->DatabaseName, "TEMP");
  std::unique_ptr<IVLMLocalCursor> cursor = RequireComponentFactory("local cursor").CreateLocalCursor();
  ASSERT_NE(cursor, nullptr);
  // A cursor fresh from the factory has neither an index, shown by -1, nor a table.
  EXPECT_EQ(cursor->IndexID, -1);
  EXPECT_EQ(cursor->TableData(), nullptr);
  ASSERT_NE(WideStringCells(), nullptr);
}

// This test stands outside the fixture because it counts starts and stops itself; a scope held by
// the fixture would keep the engine up after the last stop.
TEST(LocalSessionEngine, ShutDownFreesWhatIsLeftAndNestsWithStartUp) {
  quvtest::TempDir dir;
  StartEngine();
  StartEngine();
  quvtest::CreateFile(dir.File("a.quv"));
  auto session = Connected(dir.File("a.quv"));
  // Left in the list deliberately, so that the shutdown has a block to free that nobody else
  // released.
  WideStringCells()->Add(GlobalMemoryManager().GetMem(16));
  StopEngine();
  // Two starts need two stops, so after the first one the list still holds MEMORY, TEMP and the
  // file.
  EXPECT_TRUE(EngineStarted());
  EXPECT_EQ(DatabaseDataList()->Count(), 3);
  // The engine really goes down here, although the session is still connected.
  StopEngine();
  EXPECT_FALSE(EngineStarted());
  EXPECT_EQ(DatabaseDataList(), nullptr);
  EXPECT_EQ(ComponentFactory(), nullptr);
  EXPECT_EQ(WideStringCells(), nullptr);
  // The file was closed with its object: another process writes to it.
  EXPECT_EQ(quvtest::InChild([&] {
              // The engine is down by now, so the child needs a scope of its own. A connect that
              // gets the file for reading only would return 1.
              TVLMEngineScope engine;
              auto other = Connected(dir.File("a.quv"));
              return other->ReadOnly ? 1 : 0;
            }),
            0);
  // The session's object went with the engine; its disconnect must not
  // reach it.
  EXPECT_EQ(CodeOf([&] { session.reset(); }), 0);
}

TEST_F(LocalSession, MemoryTableWorksWithoutAFileAndMemoryStaysListed) {
  auto session = Connected("MEMORY");
  TVLMDatabaseData* memory = session->DatabaseData();
  // The session uses the object already in the list instead of adding one.
  EXPECT_EQ(memory, List().Get(0));
  EXPECT_EQ(session->SessionID, 0);
  FillTable(session.get(), {10, 20, 30});
  TDataCursor c(session.get(), "T");
  c.Open();
  EXPECT_EQ(c.Column(1), (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(c.Column(0), (std::vector<int64_t>{1, 2, 3}));
  c.Cursor.CloseTable();
  session->SetConnected(false);
  // Unlike a file, MEMORY keeps its entry when its last session disconnects, and it is still the
  // same object.
  EXPECT_EQ(List().Count(), 2);
  EXPECT_EQ(List().Get(0), memory);
  // The table lives on in the process-wide database.
  auto again = Connected("MEMORY");
  // Lower case on purpose: the table was created as T, and names are found regardless of case.
  EXPECT_TRUE(again->TableExists("t"));
}

TEST_F(LocalSession, TwoSingleUserSessionsShareOneObjectUntilTheSecondLeaves) {
  quvtest::CreateFile(path);
  auto first = Connected(path);
  auto second = Connected(path);
  // Both sessions have the same path and no name of their own, so they meet on one object and the
  // file adds a single entry.
  ASSERT_EQ(first->DatabaseData(), second->DatabaseData());
  EXPECT_EQ(List().Count(), 3);
  FillTable(first.get(), {1});
  // The table was filled through this session. That the other one still reads it after the
  // disconnect shows that the object outlives the session that came first.
  first->SetConnected(false);
  EXPECT_FALSE(first->Connected());
  // Still open for the second session.
  ASSERT_EQ(List().Count(), 3);
  EXPECT_TRUE(second->TableExists("T"));
  TDataCursor c(second.get(), "T");
  c.Open();
  EXPECT_EQ(c.Count(), 1);
  c.Cursor.CloseTable();
  second->SetConnected(false);
  second->SetConnected(false);  // a second disconnect does nothing
  // The last session has left, so the file's entry is gone and the count falls from 3 to 2.
  EXPECT_EQ(List().Count(), 2);
  // Closed: a session of another process gets the file for itself.
  EXPECT_EQ(quvtest::InChild([&] {
              auto other = Connected(path);
              return other->ReadOnly ? 1 : 0;
            }),
            0);
}

TEST_F(LocalSession, NamedMultiUserSessionsGetObjectsOfTheirOwnAndLockEachOtherOut) {
  quvtest::CreateFile(path);
  {
    // Kept in a block so that this session has left before the named ones connect; otherwise it
    // would add to the counts below.
    auto creator = Connected(path, true);
    FillTable(creator.get(), {1, 2});
  }
  auto a = Connected(path, true, "Alpha");
  auto b = Connected(path, true, "Beta");
  ASSERT_NE(a->DatabaseData(), b->DatabaseData());
  // MEMORY and TEMP plus one object for each of the two names.
  EXPECT_EQ(List().Count(), 4);
  EXPECT_NE(a->SessionID, b->SessionID);
  EXPECT_EQ(a->GetDBFileConnectionsCount(), 2);
  // The same name in other letters is the same session.
  auto alpha = Connected(path, true, "ALPHA");
  EXPECT_EQ(alpha->DatabaseData(), a->DatabaseData());
  // Connections are counted by session and not by object: Alpha and ALPHA share an object, yet
  // with Beta there are three.
  EXPECT_EQ(a->GetDBFileConnectionsCount(), 3);
  alpha.reset();

  TDataCursor ca(a.get(), "T"), cb(b.get(), "T");
  ca.Open();
  cb.Open();
  // Both cursors stand on the record with A = 1, each through its own object.
  ASSERT_TRUE(ca.Seek(1, 1));
  ASSERT_TRUE(cb.Seek(1, 1));
  ASSERT_EQ(ca.Edit(), cecOK);
  // The first cursor's edit holds the record, so the second is turned away with a result code
  // instead of an exception, and it must not keep any lock from the attempt.
  EXPECT_EQ(cb.Edit(), cecRecordLocked);
  EXPECT_TRUE(cb.LocksHeld().empty());
  // Another record is free.
  ASSERT_TRUE(cb.Seek(1, 2));
  // The lock covers a single record: A = 2 can be edited while A = 1 is still held.
  EXPECT_EQ(cb.Edit(), cecOK);
  EXPECT_EQ(cb.Cancel(), cecOK);
  EXPECT_EQ(ca.Cancel(), cecOK);
  ASSERT_TRUE(cb.Seek(1, 1));
  // The cancel on the other side released the record, so the edit refused before now succeeds.
  EXPECT_EQ(cb.Edit(), cecOK);
  EXPECT_EQ(cb.Cancel(), cecOK);
}

TEST_F(LocalSession, TransactionsCommitOnceAndRefuseOutsideOne) {
  quvtest::CreateFile(path);
  auto session = Connected(path);
  FillTable(session.get(), {});
  session->StartTransaction();
  {
    // The cursor lives in a block so that it is gone before the transaction ends.
    TDataCursor c(session.get(), "T");
    c.Open();
    ASSERT_EQ(c.Insert({{1, 5}}), cecOK);
  }
  session->Commit(false);
  EXPECT_FALSE(session->InTransaction);
  std::string message;
  // The first commit closed the transaction, so a second one has nothing to end. Rollback gives
  // the same code.
  EXPECT_EQ(CodeOf([&] { session->Commit(false); }, &message), 20229);
  EXPECT_EQ(message, "Database is not within a transaction. Cannot perform operation - Native error: 20229");
  EXPECT_EQ(CodeOf([&] { session->Rollback(); }), 20229);
  // What was committed stays; what is rolled back goes.
  session->StartTransaction();
  {
    TDataCursor c(session.get(), "T");
    c.Open();
    ASSERT_EQ(c.Insert({{1, 6}}), cecOK);
  }
  session->Rollback();
  TDataCursor c(session.get(), "T");
  c.Open();
  // The 5 was committed and the 6 rolled back, seen through a cursor opened after both.
  EXPECT_EQ(c.Column(1), std::vector<int64_t>{5});
}

TEST_F(LocalSession, CreatingAnOpenFileIsRefused) {
  quvtest::CreateFile(path);
  auto open = Connected(path);
  FillTable(open.get(), {7});
  // The same session name, and another one: either would replace the file
  // under the open object.
  for (const char* sessionName : {"", "Other"}) {
    SCOPED_TRACE(sessionName);
    auto creator = NewSession(path, false, sessionName);
    std::string message;
    // The check goes by file and not by session name, so a creator called Other is refused as
    // well.
    EXPECT_EQ(CodeOf([&] { creator->CreateDatabase(); }, &message), 20092);
    EXPECT_EQ(message, "Cannot create database. Database is already open - Native error: 20092");
    EXPECT_FALSE(creator->Connected());
  }
  // The refused creators add no entry: MEMORY, TEMP and the open file remain.
  EXPECT_EQ(List().Count(), 3);
  TDataCursor c(open.get(), "T");
  c.Open();
  EXPECT_EQ(c.Column(1), std::vector<int64_t>{7});
}

TEST_F(LocalSession, EncryptedFileTakesOnlyItsPasswordAndShowsItsCipher) {
  {
    auto creator = NewSession(path);
    // Password and cipher have to be set before the creation, which encrypts the file with them.
    creator->Password() = {"geheim", craBlowfish};
    creator->CreateDatabase();
    // Creating a database does not leave it open, so the list is back to its two fixed entries.
    EXPECT_EQ(List().Count(), 2);
  }
  auto first = NewSession(path);
  first->Password() = {"geheim", craBlowfish};
  first->SetConnected(true);
  auto wrong = NewSession(path);
  // Differs in the case of one letter, which is enough to be refused.
  wrong->Password() = {"Geheim", craBlowfish};
  std::string message;
  // The file is already open here, which gives 20298; a wrong password on the first connect gives
  // 30445, as the next test shows.
  EXPECT_EQ(CodeOf([&] { wrong->SetConnected(true); }, &message), 20298);
  EXPECT_EQ(message, "Database password is invalid. - Native error: 20298");
  EXPECT_FALSE(wrong->Connected());
  // The refused session must not stay registered with the shared object.
  EXPECT_EQ(first->DatabaseData()->SessionList.size(), 1u);
  auto right = NewSession(path);
  // The password is right but the cipher is not the file's. The connect succeeds, and the session
  // then shows Blowfish, the cipher actually in use.
  right->Password() = {"geheim", craRijndael_128};
  right->SetConnected(true);
  EXPECT_EQ(right->Password().CryptoAlgorithm, craBlowfish);
  EXPECT_EQ(right->DatabaseData(), first->DatabaseData());
}

TEST_F(LocalSession, FailedFirstConnectLeavesNothingListed) {
  {
    auto creator = NewSession(path);
    creator->Password() = {"geheim", craRijndael_256};
    creator->CreateDatabase();
  }
  auto wrong = NewSession(path);
  wrong->Password() = {"falsch", craRijndael_256};
  EXPECT_EQ(CodeOf([&] { wrong->SetConnected(true); }), 30445);
  EXPECT_FALSE(wrong->Connected());
  // The failed open has to take its entry back out of the list, or it would stand in the way of
  // the next attempt.
  EXPECT_EQ(List().Count(), 2);
  // Nothing blocks creating or opening the file afterwards.
  wrong->Password() = {"geheim", craRijndael_256};
  // The same session object can try again once its password is corrected.
  wrong->SetConnected(true);
  EXPECT_TRUE(wrong->Connected());
}

// Files are told apart by their canonical path, exactly.
TEST_F(LocalSession, FilesAreMatchedByCanonicalPath) {
  quvtest::CreateFile(path);
  // A second file whose name differs in case alone; it must get an object of its own.
  quvtest::CreateFile(dir.File("Buch.quv"));
  std::filesystem::create_directory(dir.File("sub"));
  std::filesystem::create_symlink(path, dir.File("link.quv"));
  const struct {
    std::string Name;
    bool Same;
  } cases[] = {
      {path, true},
      {dir.File("sub/../buch.quv"), true},
      {dir.File("./buch.quv"), true},
      {dir.File("link.quv"), true},
      {dir.File("Buch.quv"), false},
      {dir.File("BUCH.QUV"), false},
  };
  // Stays connected through the whole loop, so the count is 3 when a name leads to its object and
  // 4 when it leads to another file.
  auto first = Connected(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Same && !std::filesystem::exists(c.Name)) quvtest::CreateFile(c.Name);
    // Disconnects at the end of each round, which brings the count back to 3 for the next case.
    auto other = Connected(c.Name);
    EXPECT_EQ(other->DatabaseData() == first->DatabaseData(), c.Same);
    EXPECT_EQ(List().Count(), c.Same ? 3 : 4);
  }
  // A relative name is the same file as its absolute path.
  const std::string cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back once the relative
  // session is gone.
  ASSERT_EQ(chdir(dir.File("").c_str()), 0);
  auto relative = Connected("buch.quv");
  EXPECT_EQ(relative->DatabaseData(), first->DatabaseData());
  relative.reset();
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(LocalSession, TableListOfASessionNotConnectedConnectsNothing) {
  quvtest::CreateFile(path);
  {
    auto filler = Connected(path);
    FillTable(filler.get(), {});
  }
  auto session = NewSession(path);
  // The old entry shows that the list is cleared even when the session is not connected.
  std::vector<std::string> tables{"stale"};
  session->GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(session->TableExists("T"));
  EXPECT_FALSE(session->Connected());
  // Neither question opened the file, which would have added a third entry.
  EXPECT_EQ(List().Count(), 2);
  session->SetConnected(true);
  session->GetTablesList(tables);
  EXPECT_EQ(tables, std::vector<std::string>{"T"});
  EXPECT_TRUE(session->TableExists("t"));
  // MEMORY answers without a connect.
  auto memory = NewSession("MEMORY");
  EXPECT_FALSE(memory->TableExists("T"));
  // The temporary session lives until the end of this statement, long enough to fill the table,
  // which then stays in the process-wide database.
  FillTable(Connected("MEMORY").get(), {});
  EXPECT_TRUE(memory->TableExists("T"));
  EXPECT_FALSE(memory->Connected());
}

TEST_F(LocalSession, SettingsOfTheFileComeBackOnConnect) {
  {
    auto creator = NewSession(path);
    // Page size, extent size and session limit are set before the creation, which writes them into
    // the file.
    creator->SetPageSize(8192);
    creator->SetPageCountInExtent(4);
    creator->MaxSessionCount = 20;
    creator->CreateDatabase();
  }
  auto session = Connected(path, true);
  // This session was given none of these values, so they can only come from the file.
  EXPECT_EQ(session->PageSize(), 8192);
  EXPECT_EQ(session->PageCountInExtent(), 4);
  EXPECT_EQ(session->MaxSessionCount, 20);
  EXPECT_EQ(session->Password().Password, "");
  EXPECT_EQ(session->GetDBFileConnectionsCount(), 1);
  EXPECT_FALSE(session->GetSuppressDBHeaderErrors());
  session->SetSuppressDBHeaderErrors(true);
  EXPECT_TRUE(session->GetSuppressDBHeaderErrors());
  session->DeleteDatabase();
  session->RenameDatabase(dir.File("neu.quv"));
  // On a connected session both calls above return without an error and without effect: the file
  // is still there under its old name.
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(dir.File("neu.quv")));
  // A session that mixes modes on one object is refused by it.
  auto single = NewSession(path, false);
  // The object is open in multi-user mode, so a single-user session that would share it is refused
  // with 20235.
  EXPECT_EQ(CodeOf([&] { single->SetConnected(true); }), 20235);
  EXPECT_FALSE(single->Connected());
}
