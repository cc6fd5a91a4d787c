/*
 * Runs the disk database object on files in a temporary directory and checks what it reports, what
 * it leaves in the file and what other processes see of it. A test makes a file with CreateFile,
 * gives it a new object from NewDb and connects DiskSession objects; the first connect opens the
 * file and the last disconnect closes it, taking page manager, lock manager and table objects
 * along. Page changes belong to a session id until Commit or Rollback, and the State counter in
 * the file's header shows whether anything was written. Child processes, short-lived through
 * InChild or held through Beside, play the other users.
 */
#include "engine/storage/engines/VLMDiskDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/file/VLMDatabaseFile.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/locks/VLMSessionSlots.h"
#include "engine/storage/locks/VLMTableLocks.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/tables/VLMTableList.h"
#include "platform/os/Sleep.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/schema/SessionTestUtil.h"
#include "tests/engine/storage/tables/TestCursor.h"
#include "tests/engine/storage/tables/TestTable.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::InChild;

namespace {

// Slots a test file is created with. A process that holds the file alone reports this number as
// its connection count, however few sessions it has.
constexpr int32_t kSlots = 6;
// One attempt and no pause: a lock that is not free is refused at once, so these requests add
// nothing to the pauses a test counts.
constexpr TVLMLockWait kOnce{.TryCount = 1, .DelayMS = 0};

// A session of the session layer as far as the database object sees it:
// commit and rollback go to the database object.
class DiskSession : public quvtest::TestSession {
public:
  // The database object is held by plain pointer and must outlive the session. MultiUser is only
  // what the session asks for: ConnectSession sets it back to false when the file can only be
  // opened for one user.
  DiskSession(TVLMDiskDatabaseData* Db, bool Multi) : FDb(Db) { MultiUser = Multi; }
  // InTransaction falls only after the database object's commit has returned; a commit that raises
  // leaves the session in its transaction.
  void Commit(bool Flush) override {
    FDb->Commit(SessionID, Flush);
    InTransaction = false;
  }
  // DisconnectSession calls this for a session that leaves inside a transaction. It needs the
  // session's own SessionID, for the changes to drop are found by that id.
  void Rollback() override {
    ++rollbacks;
    FDb->Rollback(SessionID);
    InTransaction = false;
  }
  // Counts the calls, so that a test can tell a rollback made by the disconnect from none at all.
  int rollbacks = 0;

private:
  TVLMDiskDatabaseData* FDb;
};

// Only fills in settings: the file is not touched before CreateDatabase or the first
// ConnectSession. The slot count matters to a create, since an open takes the count stored in the
// file.
std::unique_ptr<TVLMDiskDatabaseData> NewDb(const std::string& path) {
  auto db = std::make_unique<TVLMDiskDatabaseData>();
  db->DatabaseName = path;
  db->SetMaxSessionCount(kSlots);
  return db;
}

// The object used for the create ends here, so a test that opens the file reads its settings from
// the file and not from the object that wrote them.
void CreateFile(const std::string& path, const std::string& password = "") {
  auto db = NewDb(path);
  db->Password()->Password = password;
  db->CreateDatabase();
}

// The disk table's catalog protocol: a lock file for the table, its entry
// in the table list, committed under session -2 while the tables byte is
// held. Returns the lock file's first page.
int32_t AddTable(TVLMDiskDatabaseData& db, const std::string& name) {
  // The database must be open: on a closed one this raises, and there would be no page manager for
  // the lock file either.
  db.LockTables();
  TVLMTableLocksFile locks(db.DiskPageManager());
  const int32_t locksPage = locks.CreateFile(db.MaxSessionCount());
  // 1000 and 2000 go into the entry as its most-updated and metadata pages. No such pages are made
  // here; the numbers serve to be read back from the table list.
  db.AddTableToTableList(db.GetNewObjectId(), name, locksPage, 1000, 2000);
  // The apply comes before the unlock, so whoever takes the tables byte next finds the entry in
  // the file. The other way round, a second process could edit a list that lacks it.
  db.DiskPageManager()->ApplyChanges(-2);
  db.UnlockTables();
  return locksPage;
}

// Works on a closed database too, where the list stays empty instead of an error being raised.
std::vector<std::string> Tables(TVLMDiskDatabaseData& db) {
  std::vector<std::string> list;
  db.GetTablesList(list);
  return list;
}

// A new page of the session holding Marker in its first data byte.
int32_t ChangePage(TVLMDiskDatabaseData& db, int32_t sid, uint8_t marker) {
  // The page stays a pending change of session sid: Commit(sid) writes it and Rollback(sid) drops
  // it. The caller gets the number only, read before PutPage gives the page back.
  TVLMPage* page = db.DiskPageManager()->AddPage(sid, ptTableRecord);
  page->PageData()[0] = marker;
  const int32_t no = page->PageNo();
  db.DiskPageManager()->PutPage(page);
  return no;
}

// Reads under session id 0, so it belongs after the commit of the change: before it, a session
// with id 0 could be looking at its own pending page.
uint8_t StoredMarker(TVLMDiskDatabaseData& db, int32_t pageNo) {
  TVLMPage* page = db.DiskPageManager()->GetPage(0, pageNo, ptTableRecord, true);
  const uint8_t marker = page->PageData()[0];
  db.DiskPageManager()->PutPage(page);
  return marker;
}

// The header is read from the file first, so commits of other handles count too. A commit that
// writes raises State by one; a rollback or a commit with nothing to write leaves it, which is how
// the tests tell them apart.
int32_t StoredState(TVLMDiskDatabaseData& db) {
  db.DiskPageManager()->ReadDBHeader();
  return db.DiskPageManager()->DBHeader()->State;
}

// A lock file of the open database, opened at its first page.
struct TLocks {
  TVLMTableLocksFile file;
  // The lock file works through the page manager of the open database, so a session must be
  // connected before one of these is made.
  TLocks(TVLMDiskDatabaseData& db, int32_t page) : file(db.DiskPageManager()) { file.OpenFile(page); }
};

// A process beside the test: runs Body, reports its answer through a pipe
// and keeps running (holding what it took) until Release is called.
class Beside {
public:
  // Returns only after Body has finished in the child, because the read at the end waits for its
  // answer. Whatever Body locked is therefore held before the test takes its next step.
  explicit Beside(const std::function<char()>& Body) {
    if (pipe(FReady) != 0 || pipe(FGo) != 0) std::abort();
    FPid = fork();
    if (FPid == 0) {
      // Stays the answer when Body raises, so a test that expects 'y' fails on an exception as
      // well as on an 'n'.
      char answer = 'x';
      try {
        answer = Body();
      } catch (...) {
      }
      (void)!write(FReady[1], &answer, 1);
      // The child waits here with its files and locks open until Release writes a byte.
      char c;
      (void)!read(FGo[0], &c, 1);
      // Leaves without running destructors or the test framework's own exit work, which belong to
      // the parent. What the child held goes with the process.
      _exit(0);
    }
    (void)!read(FReady[0], &answer, 1);
  }
  // Ends the child also when a failed ASSERT leaves the test early.
  ~Beside() { Release(); }
  void Release() {
    // FPid is -1 after the first call, so the destructor does nothing when a test has already
    // called Release.
    if (FPid <= 0) return;
    (void)!write(FGo[1], "g", 1);
    int status = 0;
    // Waiting for the end of the child, not just telling it to go, means its slots and locks are
    // free when Release returns.
    waitpid(FPid, &status, 0);
    FPid = -1;
    for (int fd : {FReady[0], FReady[1], FGo[0], FGo[1]}) close(fd);
  }
  char answer = 0;

private:
  // FReady carries the answer from child to parent, FGo the permission to end from parent to
  // child.
  int FReady[2]{}, FGo[2]{};
  pid_t FPid = -1;
};

// Retry loops count their pauses instead of sleeping.
class DiskDatabase : public ::testing::Test {
protected:
  // The hook serves the whole process and captures this fixture, so TearDown has to take it out
  // before the fixture is gone. Each entry in pauses is the length of one requested pause in
  // milliseconds.
  void SetUp() override {
    plat::os::SetSleepHook([this](uint32_t ms) { pauses.push_back(ms); });
  }
  void TearDown() override {
    plat::os::SetSleepHook(nullptr);
    // The factory is global as well: left in place, it would break a later test that expects no
    // disk table implementation to be registered.
    SetDiskTableDataFactory(nullptr);
  }
  quvtest::TempDir dir;
  // Needs dir to be built already, so it has to stay declared after it.
  std::string path = dir.File("books.quv");
  std::vector<uint32_t> pauses;
};

// ------------------------------------------------------- create and open

TEST_F(DiskDatabase, CreateLeavesTheFileClosedAndTheFirstConnectOpensIt) {
  auto db = NewDb(path);
  // 8192 and 16 are stored by the create. The second object asks for a page size of 1024 and 99
  // sessions and must still report 8192, 16 and six slots after the open.
  db->SetPageSize(8192);
  db->SetPageCountInExtent(16);
  db->CreateDatabase();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(db->DiskPageManager(), nullptr);
  EXPECT_EQ(db->PageManager, nullptr);

  auto opened = NewDb(path);
  opened->SetMaxSessionCount(99);  // the file's count wins
  opened->SetPageSize(1024);
  DiskSession a(opened.get(), true), b(opened.get(), true), c(opened.get(), true);
  opened->ConnectSession(&a);
  ASSERT_NE(opened->DiskPageManager(), nullptr);
  EXPECT_EQ(opened->PageManager, opened->DiskPageManager());
  EXPECT_EQ(a.SessionID, 0);
  EXPECT_TRUE(a.MultiUser);
  EXPECT_FALSE(a.RepairNeeded);
  EXPECT_EQ(opened->GetDBFileConnectionsCount(), 1);
  EXPECT_EQ(opened->MaxSessionCount(), kSlots);
  EXPECT_EQ(opened->PageSize(), 8192);
  EXPECT_EQ(opened->PageCountInExtent(), 16);
  EXPECT_TRUE(Tables(*opened).empty());

  opened->ConnectSession(&b);
  EXPECT_EQ(b.SessionID, 1);
  EXPECT_EQ(opened->GetDBFileConnectionsCount(), 2);
  // Frees slot 0 while b keeps slot 1 and the file open, so the count drops to 1 and c then gets
  // id 0 rather than 2.
  opened->DisconnectSession(&a);
  EXPECT_EQ(opened->GetDBFileConnectionsCount(), 1);
  opened->ConnectSession(&c);
  EXPECT_EQ(c.SessionID, 0);  // the freed slot is the first free one
  opened->DisconnectSession(&b);
  EXPECT_NE(opened->DiskPageManager(), nullptr);
  // c is the last session: its leaving closes the file, and both page manager pointers become null
  // together.
  opened->DisconnectSession(&c);
  EXPECT_EQ(opened->DiskPageManager(), nullptr);
  EXPECT_EQ(opened->PageManager, nullptr);
  EXPECT_EQ(opened->GetDBFileConnectionsCount(), 0);

  // The object opens the file again for a later session.
  opened->ConnectSession(&a);
  EXPECT_EQ(a.SessionID, 0);
  opened->DisconnectSession(&a);
}

TEST_F(DiskDatabase, CreateRefusesAnOpenFileAndSettingsTheFileCannotHold) {
  CreateFile(path);
  {
    auto db = NewDb(path);
    DiskSession s(db.get(), true);
    db->ConnectSession(&s);
    // The table is there to show that the refused create left the open file's contents alone.
    AddTable(*db, "Journal");
    std::string message;
    EXPECT_EQ(CodeOf([&] { db->CreateDatabase(); }, &message), 20092);
    EXPECT_EQ(message, "Cannot create database. Database is already open - Native error: 20092");
    EXPECT_EQ(Tables(*db), std::vector<std::string>{"Journal"});
    db->DisconnectSession(&s);
  }
  // A row breaks one setting and keeps the others usable: page size or extent gives 20237, the
  // session count 20953. INT_MAX stands for a count that is positive but too large.
  struct Case {
    int32_t pageSize, extent, sessions, code;
  } cases[] = {
      {70000, 8, 5, 20237}, {-4096, 8, 5, 20237}, {16, 8, 5, 20237},     {4096, 0, 5, 20237},
      {4096, 65536, 5, 20237}, {4096, 8, 0, 20953}, {4096, 8, -3, 20953}, {4096, 8, INT_MAX, 20953},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pageSize << " " << c.extent << " " << c.sessions);
    const std::string other = dir.File("other.quv");
    auto db = NewDb(other);
    db->SetPageSize(c.pageSize);
    db->SetPageCountInExtent(c.extent);
    db->SetMaxSessionCount(c.sessions);
    EXPECT_EQ(CodeOf([&] { db->CreateDatabase(); }), c.code);
    EXPECT_EQ(db->DiskPageManager(), nullptr);
    EXPECT_EQ(db->GetDBFileConnectionsCount(), 0);
    // Clears away whatever the refused create may have left, so the next case starts without a
    // file. Removing a file that does not exist is no error here.
    std::filesystem::remove(other);
  }
}

TEST_F(DiskDatabase, AnOpenThatFailsLeavesTheObjectClosed) {
  {
    auto db = NewDb(dir.File("missing.quv"));
    DiskSession s(db.get(), true);
    EXPECT_NE(CodeOf([&] { db->ConnectSession(&s); }), 0);
    EXPECT_EQ(db->DiskPageManager(), nullptr);
    // A session whose connect raised must not stay in the list, or the object would count a user
    // for a file it does not have open.
    EXPECT_TRUE(db->SessionList.empty());
  }
  CreateFile(path, "secret");
  auto db = NewDb(path);
  db->Password()->Password = "wrong";
  DiskSession s(db.get(), true);
  EXPECT_EQ(CodeOf([&] { db->ConnectSession(&s); }), 30445);
  EXPECT_EQ(db->DiskPageManager(), nullptr);
  // The same object is used again on purpose: the failed open must leave nothing that stops a
  // second try with the right password.
  db->Password()->Password = "secret";
  db->Password()->CryptoAlgorithm = craBlowfish;  // the file's cipher wins
  db->ConnectSession(&s);
  EXPECT_TRUE(db->Encrypted());
  EXPECT_EQ(db->Password()->CryptoAlgorithm, craRijndael_128);
  db->DisconnectSession(&s);
  EXPECT_FALSE(db->Encrypted());
}

TEST_F(DiskDatabase, AnInterruptedCommitIsReportedToTheConnectingSession) {
  CreateFile(path);
  {
    // A bare page manager writes the header while no session is connected; closing it before NewDb
    // lets the connect below be a real open that reads the changed header.
    TVLMDiskPageManager pm;
    bool ro = false, repair = false, multi = true;
    pm.OpenDatabase(path, {}, ro, repair, false, multi);
    pm.DBHeader()->WriteChangesState = 1;  // as a writer that died inside its commit leaves it
    pm.WriteDBHeader();
    pm.CloseDatabase();
  }
  auto db = NewDb(path);
  DiskSession a(db.get(), true), b(db.get(), true);
  db->ConnectSession(&a);
  db->ConnectSession(&b);
  EXPECT_TRUE(a.RepairNeeded);
  EXPECT_FALSE(b.RepairNeeded);  // only the session that opened the file is told
  db->DisconnectSession(&a);
  db->DisconnectSession(&b);
}

// ---------------------------------------------------- single and multi user

TEST_F(DiskDatabase, SingleUserSessionsShareIdZeroAndTheProcessHoldsEverySlot) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession a(db.get(), false), b(db.get(), false);
  db->ConnectSession(&a);
  db->ConnectSession(&b);
  EXPECT_EQ(a.SessionID, 0);
  EXPECT_EQ(b.SessionID, 0);
  EXPECT_FALSE(a.MultiUser);
  EXPECT_TRUE(db->SingleUserConnected());
  EXPECT_FALSE(db->ReadOnly);
  // Two sessions are connected, yet the count is six: the process takes all the slots once, not
  // one per session. It keeps them when a leaves and gives them back when b does.
  EXPECT_EQ(db->GetDBFileConnectionsCount(), kSlots);
  db->DisconnectSession(&a);
  EXPECT_TRUE(db->SingleUserConnected());
  EXPECT_EQ(db->GetDBFileConnectionsCount(), kSlots);
  db->DisconnectSession(&b);
  EXPECT_FALSE(db->SingleUserConnected());
  EXPECT_EQ(db->DiskPageManager(), nullptr);
  // The slots were given back: another process holds them alone now.
  EXPECT_EQ(InChild([&] {
              auto other = NewDb(path);
              DiskSession s(other.get(), false);
              other->ConnectSession(&s);
              return other->SingleUserConnected() && !other->ReadOnly ? 0 : 1;
            }),
            0);
}

TEST_F(DiskDatabase, OneProcessCannotMixSingleAndMultiUserSessions) {
  CreateFile(path);
  for (bool firstMulti : {true, false}) {
    SCOPED_TRACE(firstMulti);
    // A new object for both orders, because the mode is settled by the session that opens the
    // file.
    auto db = NewDb(path);
    DiskSession first(db.get(), firstMulti), second(db.get(), !firstMulti);
    db->ConnectSession(&first);
    std::string message;
    EXPECT_EQ(CodeOf([&] { db->ConnectSession(&second); }, &message), 20235);
    EXPECT_EQ(message,
              "Cannot open database in multi-user and signle-user mode at the same time - Native error: 20235");
    // The refusal must not disturb the first session: it stays the only one listed and the file
    // stays open for it.
    EXPECT_EQ(db->SessionList.size(), 1u);
    EXPECT_NE(db->DiskPageManager(), nullptr);
    db->DisconnectSession(&first);
    EXPECT_EQ(db->DiskPageManager(), nullptr);
  }
}

TEST_F(DiskDatabase, ConnectingOrDisconnectingTwiceChangesNothing) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession a(db.get(), true), b(db.get(), true), c(db.get(), true);
  db->ConnectSession(&a);
  db->ConnectSession(&b);
  // Connecting b again takes no second slot, so the count stays at 2 and one disconnect is enough
  // to free slot 1 for c.
  db->ConnectSession(&b);
  EXPECT_EQ(db->GetDBFileConnectionsCount(), 2);
  db->DisconnectSession(&b);
  db->ConnectSession(&c);
  EXPECT_EQ(c.SessionID, 1);
  // b's old id is c's slot now: a stale disconnect must not free it.
  db->DisconnectSession(&b);
  EXPECT_EQ(db->GetDBFileConnectionsCount(), 2);
  // The disconnect has to go by the session object, not by its id: b still carries id 1, which now
  // belongs to c, and both a and c must remain.
  EXPECT_EQ(db->SessionList.size(), 2u);
  db->DisconnectSession(&a);
  db->DisconnectSession(&c);
}

TEST_F(DiskDatabase, AFileWithoutWriteAccessOpensReadOnlyAndSingleUser) {
  CreateFile(path);
  {
    auto db = NewDb(path);
    DiskSession s(db.get(), true);
    db->ConnectSession(&s);
    // Added while the file can still be written, so that the read-only open has a table to list.
    AddTable(*db, "Konten");
    db->DisconnectSession(&s);
  }
  // Mode bits hold back an ordinary user only; root passes over them.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  auto db = NewDb(path);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  EXPECT_TRUE(db->ReadOnly);
  EXPECT_FALSE(db->MultiUser);
  // The session asked for multi-user and is told otherwise through its own field, so a caller has
  // to look at MultiUser again after the connect.
  EXPECT_FALSE(s.MultiUser);
  EXPECT_EQ(s.SessionID, 0);
  EXPECT_EQ(Tables(*db), std::vector<std::string>{"Konten"});
  // A new id is still handed out although the file cannot be written.
  const int32_t id = db->GetNewObjectId();
  EXPECT_GT(id, 0);
  db->DisconnectSession(&s);
  chmod(path.c_str(), 0644);
}

TEST_F(DiskDatabase, AnExclusiveOpenTakesNoSlotsAndKeepsOtherProcessesOut) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession a(db.get(), true), b(db.get(), true);
  // Only a asks for the exclusive open. b joins what a opened, so it shares id 0, and no slot is
  // counted for either.
  a.Exclusive = true;
  db->ConnectSession(&a);
  db->ConnectSession(&b);
  EXPECT_EQ(a.SessionID, 0);
  EXPECT_EQ(b.SessionID, 0);
  EXPECT_EQ(db->GetDBFileConnectionsCount(), 0);
  // The child would return 0 if its connect went through, so any other result means it was kept
  // out.
  EXPECT_NE(InChild([&] {
              auto other = NewDb(path);
              DiskSession t(other.get(), true);
              other->ConnectSession(&t);
              return 0;
            }),
            0);
  // Table locks are granted at once and the commit needs none.
  TLocks locks(*db, AddTable(*db, "Journal"));
  ASSERT_TRUE(db->TableLockManager()->LockTable(a.SessionID, ltXIRW, locks.file, kOnce, false, true));
  const int32_t page = ChangePage(*db, a.SessionID, 9);
  db->Commit(a.SessionID, false);
  EXPECT_EQ(StoredMarker(*db, page), 9);
  db->DisconnectSession(&a);
  db->DisconnectSession(&b);
}

TEST_F(DiskDatabase, SessionsOfSeveralThreadsGetTheirOwnSlotsAndIds) {
  CreateFile(path);
  plat::os::SetSleepHook(nullptr);  // the pause list is not shared between threads
  auto db = NewDb(path);
  constexpr int kThreads = 4, kRounds = 25;
  // Has one list per thread, made before the threads start. A thread appends to its own list only,
  // so the lists need no lock.
  std::vector<std::vector<int32_t>> ids(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // At most four sessions are connected at once and the file has six slots, so no connect may
      // fail for want of one. The file closes and opens again whenever the last session of the
      // moment leaves.
      for (int r = 0; r < kRounds; ++r) {
        DiskSession s(db.get(), true);
        try {
          db->ConnectSession(&s);
          if (s.SessionID < 0 || s.SessionID >= kSlots) ++failures;
          ids[static_cast<size_t>(t)].push_back(db->GetNewObjectId());
          db->DisconnectSession(&s);
        } catch (...) {
          // An exception that left the thread's function would end the whole process, so it is
          // counted as a failure instead.
          ++failures;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<int32_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // The set drops duplicates: 4 threads with 25 rounds must leave 100 different ids.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kRounds));
  EXPECT_EQ(db->DiskPageManager(), nullptr);
}

// ------------------------------------------------------------- object ids

TEST_F(DiskDatabase, ObjectIdsIncreaseAndContinueAfterReopen) {
  CreateFile(path);
  auto db = NewDb(path);
  // Ids come from the file, so a closed database refuses to give one.
  EXPECT_EQ(CodeOf([&] { db->GetNewObjectId(); }), 20956);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  int32_t last = 0;
  for (int i = 0; i < 5; ++i) {
    const int32_t id = db->GetNewObjectId();
    EXPECT_GT(id, last);
    last = id;
  }
  db->DisconnectSession(&s);
  db->ConnectSession(&s);
  // The reopen must neither repeat an id nor skip one: had the last been 5, this one is 6.
  EXPECT_EQ(db->GetNewObjectId(), last + 1);
  db->DisconnectSession(&s);
}

// -------------------------------------------------------------- table list

TEST_F(DiskDatabase, TableListEditsAreStoredAndSurviveReopen) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  const int32_t journal = AddTable(*db, "Journal");
  AddTable(*db, "Konten");
  AddTable(*db, "Mandant");
  EXPECT_EQ(Tables(*db), (std::vector<std::string>{"Journal", "Konten", "Mandant"}));
  // Names are compared without regard to case, here and in the lookups below, while the list keeps
  // the spelling of the add.
  EXPECT_TRUE(db->TableExists("JOURNAL"));
  int32_t id = 0, locks = 0, mostUpdated = 0, metadata = 0;
  db->GetTableFromTableList("journal", id, locks, mostUpdated, metadata);
  EXPECT_EQ(locks, journal);
  EXPECT_EQ(mostUpdated, 1000);
  EXPECT_EQ(metadata, 2000);
  EXPECT_GT(id, 0);

  // The edits form one batch: they are made while the tables byte is held, applied once under
  // session -2, and only then is the byte given back.
  db->LockTables();
  db->RenameTableInTableList("konten", "Accounts");
  db->RemoveTableFromTableList("Journal");
  // Collides with "Mandant", as case does not count. The removed "Journal" is already missing for
  // the lookup that follows, although nothing has been applied yet.
  EXPECT_EQ(CodeOf([&] { db->AddTableToTableList(1, "MANDANT", 1, 2, 3); }), 30395);
  EXPECT_EQ(CodeOf([&] { db->GetTableFromTableList("Journal", id, locks, mostUpdated, metadata); }), 30396);
  db->DiskPageManager()->ApplyChanges(-2);
  db->UnlockTables();
  db->DisconnectSession(&s);

  db->ConnectSession(&s);
  // The renamed entry keeps its place in front of "Mandant"; the list is not sorted or appended to
  // by a rename.
  EXPECT_EQ(Tables(*db), (std::vector<std::string>{"Accounts", "Mandant"}));
  db->DisconnectSession(&s);
}

TEST_F(DiskDatabase, TableListOperationsOfAClosedDatabase) {
  CreateFile(path);
  auto db = NewDb(path);
  int32_t id, locks, mostUpdated, metadata;
  // Calls that change or look up an entry, or take the byte, raise a code of their own on a closed
  // database. Listing and TableExists, checked after the loop, answer empty and false instead.
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t code;
    const char* text;
  } cases[] = {
      {"add", [&] { db->AddTableToTableList(1, "T", 1, 2, 3); }, 20954, "Pointer is nil"},
      {"get", [&] { db->GetTableFromTableList("T", id, locks, mostUpdated, metadata); }, 20129, "Pointer is nil"},
      {"remove", [&] { db->RemoveTableFromTableList("T"); }, 20130, "Pointer is nil"},
      {"rename", [&] { db->RenameTableInTableList("T", "U"); }, 20131, "Pointer is nil"},
      {"lock", [&] { db->LockTables(); }, 20210, "Database tables are locked"},
      {"unlock", [&] { db->UnlockTables(); }, 20211, "Cannot unlock database tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    EXPECT_EQ(CodeOf(c.call, &message), c.code);
    // Compares only the part in front of the native error, since the code has been checked
    // already.
    EXPECT_EQ(message.substr(0, message.find(" - Native")), c.text);
  }
  EXPECT_TRUE(Tables(*db).empty());
  EXPECT_FALSE(db->TableExists("T"));
}

TEST_F(DiskDatabase, TablesByteHeldByAnotherHandleIsWaitedForThenRefused) {
  CreateFile(path);
  auto db = NewDb(path);
  // A second object in the same process opens the file through a handle of its own, and that is
  // enough for the two to shut each other out.
  auto other = NewDb(path);
  DiskSession s(db.get(), true), t(other.get(), true);
  db->ConnectSession(&s);
  other->ConnectSession(&t);
  other->LockTables();
  // Drops pauses noted while connecting, so that only those of LockTables are counted.
  pauses.clear();
  EXPECT_EQ(CodeOf([&] { db->LockTables(); }), 20210);
  // 200 pauses of 20 ms make about four seconds of waiting before the refusal; the hook spares the
  // test that time.
  EXPECT_EQ(pauses, std::vector<uint32_t>(200, 20));
  // The failed lock left db nothing to unlock, and its attempt must not free the byte that other
  // holds.
  EXPECT_EQ(CodeOf([&] { db->UnlockTables(); }), 20211);
  other->UnlockTables();
  db->LockTables();
  db->UnlockTables();
  other->DisconnectSession(&t);
  db->DisconnectSession(&s);
}

// ------------------------------------------------------------ table objects

TEST_F(DiskDatabase, TableObjectsComeFromTheRegisteredFactory) {
  CreateFile(path);
  auto db = NewDb(path);
  quvtest::TTestCursor cursor;
  cursor.TableName = "Journal";
  // The refusals come in order: 20955 while the database is closed, 20951 when it is open without
  // a factory, 20952 when the factory returns null.
  EXPECT_EQ(CodeOf([&] { db->CreateTableData(&cursor); }), 20955);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  std::string message;
  EXPECT_EQ(CodeOf([&] { db->CreateTableData(&cursor); }, &message), 20951);
  EXPECT_EQ(message,
            "Cannot create table object: no disk table implementation is available - Native error: 20951");
  SetDiskTableDataFactory([](TVLMDiskDatabaseData*) -> std::unique_ptr<TVLMTableData> { return nullptr; });
  EXPECT_EQ(CodeOf([&] { db->CreateTableData(&cursor); }), 20952);

  SetDiskTableDataFactory(
      [](TVLMDiskDatabaseData* d) -> std::unique_ptr<TVLMTableData> { return std::make_unique<quvtest::TTestTable>(d); });
  TVLMTableData* table = db->FindOrCreateTableData(&cursor);
  EXPECT_EQ(table->TableName, "Journal");
  EXPECT_EQ(table->PageManager, db->DiskPageManager());
  cursor.TableName = "JOURNAL";
  // The lookup ignores case and returns the object made before, so two cursors on one table share
  // it instead of getting one each.
  EXPECT_EQ(db->FindOrCreateTableData(&cursor), table);
  EXPECT_EQ(db->TableDataList.size(), 1u);
  // Table objects work on the file's page manager: they go with it.
  db->DisconnectSession(&s);
  EXPECT_TRUE(db->TableDataList.empty());
}

// ------------------------------------------------------------ transactions

TEST_F(DiskDatabase, CommitWritesUnderTheEscalatedLockAndReleasesTransactionLocks) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession a(db.get(), true), b(db.get(), true);
  db->ConnectSession(&a);
  db->ConnectSession(&b);
  TLocks locks(*db, AddTable(*db, "Journal"));
  TVLMDatabaseTableLockManager& mgr = *db->TableLockManager();
  ASSERT_TRUE(mgr.LockTable(a.SessionID, ltXIRW, locks.file, kOnce, false, true));
  const int32_t page = ChangePage(*db, a.SessionID, 0x5A);
  // Read after AddTable, which commits on its own, so the difference below comes from the commit
  // under test alone.
  const int32_t state = StoredState(*db);
  db->Commit(a.SessionID, true);
  EXPECT_EQ(StoredState(*db), state + 1);
  EXPECT_EQ(mgr.SessionLocks(a.SessionID)->Count(), 0);
  // Nothing of a's is left on the table: b may change it at once.
  EXPECT_TRUE(mgr.LockTable(b.SessionID, ltRW, locks.file, kOnce, false, false));
  EXPECT_TRUE(mgr.UnlockTable(b.SessionID, ltRW, locks.file, false, false));
  db->DisconnectSession(&a);
  db->DisconnectSession(&b);

  // Both sessions had left, so the page manager was gone and this connect opens the file anew: the
  // marker is read from the file, not from pages still in memory.
  db->ConnectSession(&a);
  EXPECT_EQ(StoredMarker(*db, page), 0x5A);
  db->DisconnectSession(&a);
}

TEST_F(DiskDatabase, RollbackDropsTheChangesAndReleasesTransactionLocks) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession a(db.get(), true);
  db->ConnectSession(&a);
  TLocks locks(*db, AddTable(*db, "Journal"));
  TVLMDatabaseTableLockManager& mgr = *db->TableLockManager();
  // Two locks with different fates: ltIS, taken with false as the last argument, must outlive the
  // rollback, while ltXIRW, taken with true, must go with it.
  ASSERT_TRUE(mgr.LockTable(a.SessionID, ltIS, locks.file, kOnce, false, false));
  ASSERT_TRUE(mgr.LockTable(a.SessionID, ltXIRW, locks.file, kOnce, false, true));
  ChangePage(*db, a.SessionID, 1);
  const int32_t state = StoredState(*db);
  db->Rollback(a.SessionID);
  EXPECT_TRUE(mgr.SessionLocks(a.SessionID)->LockExists(ltIS, locks.file.StartPageNo()));
  EXPECT_FALSE(mgr.SessionLocks(a.SessionID)->LockExists(ltXIRW, locks.file.StartPageNo()));
  db->Commit(a.SessionID, false);  // nothing left to write
  EXPECT_EQ(StoredState(*db), state);
  EXPECT_TRUE(mgr.UnlockTable(a.SessionID, ltIS, locks.file, false, false));
  db->DisconnectSession(&a);
}

TEST_F(DiskDatabase, SessionsLeavingInsideATransactionAreRolledBack) {
  CreateFile(path);
  int32_t state = 0;
  {
    // The last single-user session.
    auto db = NewDb(path);
    DiskSession s(db.get(), false);
    db->ConnectSession(&s);
    state = StoredState(*db);
    // Set by hand in place of starting a transaction; it is what makes the disconnect call
    // Rollback.
    s.InTransaction = true;
    ChangePage(*db, s.SessionID, 7);
    db->DisconnectSession(&s);
    EXPECT_EQ(s.rollbacks, 1);
    EXPECT_FALSE(s.InTransaction);
    // The rollback must not keep the last session from closing the file.
    EXPECT_EQ(db->DiskPageManager(), nullptr);
  }
  // A multi-user session whose slot the next session gets.
  auto db = NewDb(path);
  DiskSession keep(db.get(), true), leave(db.get(), true), next(db.get(), true);
  db->ConnectSession(&keep);
  EXPECT_EQ(StoredState(*db), state);
  db->ConnectSession(&leave);
  TLocks locks(*db, AddTable(*db, "Journal"));
  // AddTable has committed since the value was first read, so the base for the comparison is taken
  // again.
  state = StoredState(*db);
  ASSERT_TRUE(db->TableLockManager()->LockTable(leave.SessionID, ltXIRW, locks.file, kOnce, false, true));
  leave.InTransaction = true;
  ChangePage(*db, leave.SessionID, 8);
  db->DisconnectSession(&leave);
  EXPECT_EQ(leave.rollbacks, 1);
  db->ConnectSession(&next);
  // keep holds slot 0, so next gets the id that leave had. Anything left under that id would now
  // pass for its own.
  ASSERT_EQ(next.SessionID, leave.SessionID);
  EXPECT_EQ(db->TableLockManager()->SessionLocks(next.SessionID)->Count(), 0);
  // If the page changed by leave were still pending under this id, this commit would write it and
  // State would rise.
  db->Commit(next.SessionID, false);
  EXPECT_EQ(StoredState(*db), state);
  db->DisconnectSession(&next);
  db->DisconnectSession(&keep);
}

TEST_F(DiskDatabase, ClosingWithTableLocksLeftClosesAndReports) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  {
    // The lock file object ends with this block, before the disconnect closes the page manager it
    // works on. The lock itself remains noted for the session.
    TLocks locks(*db, AddTable(*db, "Journal"));
    ASSERT_TRUE(db->TableLockManager()->LockTable(s.SessionID, ltIS, locks.file, kOnce, false, false));
  }
  // The error comes after the close is complete, not in place of it: no session is listed, the
  // page manager is gone, and the same object can connect again with no lock carried over.
  EXPECT_EQ(CodeOf([&] { db->DisconnectSession(&s); }), 20201);
  EXPECT_TRUE(db->SessionList.empty());
  EXPECT_EQ(db->DiskPageManager(), nullptr);
  db->ConnectSession(&s);
  EXPECT_EQ(db->TableLockManager()->SessionLocks(s.SessionID)->Count(), 0);
  db->DisconnectSession(&s);
}

// ------------------------------------------------------ file maintenance

TEST_F(DiskDatabase, TruncateCutsOnlyTheFreeTail) {
  CreateFile(path);
  auto db = NewDb(path);
  db->TruncateDatabase();  // closed: nothing
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  const auto grown = std::filesystem::file_size(path);
  db->TruncateDatabase();
  EXPECT_LT(std::filesystem::file_size(path), grown);
  const int32_t total = db->DiskPageManager()->DBHeader()->TotalPageCount;
  const int32_t lastUsed = db->DiskPageManager()->DBHeader()->LastUsedPageNo;
  // Pages are numbered from 0, so the count is one more than the last used number: with page 9 as
  // the last, 10 pages remain.
  EXPECT_EQ(total, lastUsed + 1);
  const auto size = std::filesystem::file_size(path);
  // What lies before the first page plus the pages themselves; ten pages of 4096 bytes would add
  // 40960. The product is taken in 64 bits so that a large count cannot overflow.
  EXPECT_EQ(size, static_cast<uintmax_t>(db->DiskPageManager()->OffsetToFirstPage() + int64_t{total} * db->PageSize()));
  // With no free tail left, a second cut must change nothing.
  db->TruncateDatabase();
  EXPECT_EQ(std::filesystem::file_size(path), size);
  db->DisconnectSession(&s);
}

TEST_F(DiskDatabase, SwitchesAndFlushOfAClosedAndAnOpenDatabase) {
  CreateFile(path);
  auto db = NewDb(path);
  // Without an open file there is nothing to hold the switch: it reads false at once and is still
  // false after the connect.
  db->SetSuppressDBHeaderErrors(true);
  EXPECT_FALSE(db->SuppressDBHeaderErrors());
  // On a closed database the flush, the commit and the rollback return without an error.
  db->FlushBuffers();
  db->Commit(0, true);
  db->Rollback(0);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  EXPECT_FALSE(db->SuppressDBHeaderErrors());
  db->SetSuppressDBHeaderErrors(true);
  EXPECT_TRUE(db->SuppressDBHeaderErrors());
  db->FlushBuffers();
  db->DisconnectSession(&s);
}

TEST_F(DiskDatabase, NoSessionsConnectedOnceTheLastHasLeft) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession s(db.get(), true);
  EXPECT_TRUE(db->NoSessionsConnected());
  db->ConnectSession(&s);
  EXPECT_FALSE(db->NoSessionsConnected());
  db->DisconnectSession(&s);
  EXPECT_TRUE(db->NoSessionsConnected());
}

// ------------------------------------------------------- two processes

TEST_F(DiskDatabase, ASecondProcessJoinsMultiUserOrOnlyReadsBesideIt) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  ASSERT_EQ(s.SessionID, 0);
  // Asking for the file alone while another process uses it is not refused: the session is let in
  // to read only, with id 0 and without counting as a single user.
  EXPECT_EQ(InChild([&] {
              auto other = NewDb(path);
              DiskSession t(other.get(), false);
              other->ConnectSession(&t);
              return t.SessionID == 0 && !t.MultiUser && other->ReadOnly && !other->SingleUserConnected() ? 0 : 1;
            }),
            0);
  // A multi-user session takes the next free slot beside the parent's, hence id 1 and a count of
  // 2.
  EXPECT_EQ(InChild([&] {
              auto other = NewDb(path);
              DiskSession t(other.get(), true);
              other->ConnectSession(&t);
              return t.SessionID == 1 && other->GetDBFileConnectionsCount() == 2 && !other->ReadOnly ? 0 : 1;
            }),
            0);
  EXPECT_EQ(db->GetDBFileConnectionsCount(), 1);  // the children's slots went with them
  db->DisconnectSession(&s);
}

TEST_F(DiskDatabase, MultiUserConnectIsRefusedWhileAnotherProcessHoldsTheFileAlone) {
  CreateFile(path);
  Beside single([&] {
    auto* other = NewDb(path).release();  // lives until the process ends
    auto* t = new DiskSession(other, false);
    other->ConnectSession(t);
    return other->SingleUserConnected() ? 'y' : 'n';
  });
  ASSERT_EQ(single.answer, 'y');
  {
    auto db = NewDb(path);
    DiskSession s(db.get(), true);
    std::string message;
    EXPECT_EQ(CodeOf([&] { db->ConnectSession(&s); }, &message), 20094);
    EXPECT_EQ(message,
              "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user "
              "mode - Native error: 20094");
    EXPECT_EQ(db->DiskPageManager(), nullptr);
    EXPECT_TRUE(db->SessionList.empty());
  }
  {
    // A session that asks for single-user is let in beside the holder, but only to read. The six
    // connections counted are the slots the other process holds.
    auto db = NewDb(path);
    DiskSession s(db.get(), false);
    db->ConnectSession(&s);
    EXPECT_TRUE(db->ReadOnly);
    EXPECT_FALSE(db->SingleUserConnected());
    EXPECT_EQ(db->GetDBFileConnectionsCount(), kSlots);
    db->DisconnectSession(&s);
  }
  // Returns once the child has ended, so the multi-user connect below finds the slots free.
  single.Release();
  auto db = NewDb(path);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  EXPECT_EQ(s.SessionID, 0);
  db->DisconnectSession(&s);
}

TEST_F(DiskDatabase, ObjectIdsOfTwoProcessesNeverCollide) {
  CreateFile(path);
  constexpr int kCount = 300;
  int ids[2];
  ASSERT_EQ(pipe(ids), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      auto db = NewDb(path);
      DiskSession s(db.get(), true);
      db->ConnectSession(&s);
      for (int i = 0; i < kCount; ++i) {
        const int32_t id = db->GetNewObjectId();
        (void)!write(ids[1], &id, sizeof id);
      }
      db->DisconnectSession(&s);
      rc = 0;
    } catch (...) {
    }
    _exit(rc);
  }
  auto db = NewDb(path);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  std::vector<int32_t> mine, theirs(kCount);
  for (int i = 0; i < kCount; ++i) mine.push_back(db->GetNewObjectId());
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // One read is enough, because the writer has finished and all its bytes are already in the pipe.
  ASSERT_EQ(read(ids[0], theirs.data(), sizeof(int32_t) * kCount), static_cast<ssize_t>(sizeof(int32_t) * kCount));
  close(ids[0]);
  close(ids[1]);
  EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
  EXPECT_TRUE(std::is_sorted(theirs.begin(), theirs.end()));
  std::set<int32_t> all(mine.begin(), mine.end());
  all.insert(theirs.begin(), theirs.end());
  // 600 different values: no id was given to both processes, nor twice to one.
  EXPECT_EQ(all.size(), 2u * kCount);
  // The next id follows the highest of both lists, even if the child took it, so the parent's
  // object goes by the file's counter and not by its own last id.
  EXPECT_EQ(db->GetNewObjectId(), *all.rbegin() + 1);
  db->DisconnectSession(&s);
}

TEST_F(DiskDatabase, TablesAddedByAnotherProcessAreListed) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  AddTable(*db, "Konten");
  EXPECT_EQ(InChild([&] {
              auto other = NewDb(path);
              DiskSession t(other.get(), true);
              other->ConnectSession(&t);
              // The child checks first that it sees the parent's table, then adds its own; a
              // return of 1 tells the two failures of reading and adding apart from success only
              // by being other than 0.
              if (Tables(*other) != std::vector<std::string>{"Konten"}) return 1;
              AddTable(*other, "Buchungen");
              other->DisconnectSession(&t);
              return 0;
            }),
            0);
  // The parent has stayed connected throughout, so the new entry must be picked up from the file
  // without opening it again.
  EXPECT_EQ(Tables(*db), (std::vector<std::string>{"Konten", "Buchungen"}));
  int32_t id, locks, mostUpdated, metadata;
  db->GetTableFromTableList("BUCHUNGEN", id, locks, mostUpdated, metadata);
  EXPECT_GT(locks, 0);
  db->DisconnectSession(&s);
}

TEST_F(DiskDatabase, CommitWhoseEscalationFailsWritesNothingAndCanBeRepeated) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession a(db.get(), true);
  db->ConnectSession(&a);
  const int32_t table = AddTable(*db, "Journal");
  TLocks locks(*db, table);
  TVLMDatabaseTableLockManager& mgr = *db->TableLockManager();
  ASSERT_TRUE(mgr.LockTable(a.SessionID, ltXIRW, locks.file, kOnce, false, true));
  const int32_t page = ChangePage(*db, a.SessionID, 0x77);
  // Another process reads the table and keeps its S lock.
  Beside reader([&] {
    // Session, database object and lock file are left undeleted, so the lock lasts until the
    // process ends at Release.
    auto* other = NewDb(path).release();
    auto* t = new DiskSession(other, true);
    other->ConnectSession(t);
    auto* l = new TLocks(*other, table);
    return other->TableLockManager()->LockTable(t->SessionID, ltS, l->file, kOnce, false, false) ? 'y' : 'n';
  });
  ASSERT_EQ(reader.answer, 'y');
  const int32_t state = StoredState(*db);
  // From here on only the pauses of the commit count.
  pauses.clear();
  std::string message;
  EXPECT_EQ(CodeOf([&] { db->Commit(a.SessionID, true); }, &message), 20233);
  EXPECT_EQ(message, "Cannot commit changes. Locks of modified tables failed - Native error: 20233");
  // The commit keeps trying for the lock it needs through 900 pauses before it gives up.
  EXPECT_EQ(pauses.size(), 900u);
  EXPECT_EQ(StoredState(*db), state);
  // The session is back where it was before the try: it still has ltXIRW, holds no ltRW, and its
  // changed page is still pending. That is what lets the same commit be called again.
  EXPECT_TRUE(mgr.SessionLocks(a.SessionID)->LockExists(ltXIRW, table));
  EXPECT_FALSE(mgr.SessionLocks(a.SessionID)->LockExists(ltRW, table));

  reader.Release();
  db->Commit(a.SessionID, true);
  // One step for both tries together, as the failed one wrote nothing.
  EXPECT_EQ(StoredState(*db), state + 1);
  EXPECT_EQ(mgr.SessionLocks(a.SessionID)->Count(), 0);
  EXPECT_EQ(StoredMarker(*db, page), 0x77);
  db->DisconnectSession(&a);
}

TEST_F(DiskDatabase, TruncateKeepsPagesAnotherProcessTookMeanwhile) {
  CreateFile(path);
  auto db = NewDb(path);
  DiskSession s(db.get(), true);
  db->ConnectSession(&s);
  // The header as this process read it at open shows free pages at the
  // end; the other process uses some of them.
  const int32_t child = InChild([&] {
    auto other = NewDb(path);
    DiskSession t(other.get(), true);
    other->ConnectSession(&t);
    const int32_t page = ChangePage(*other, t.SessionID, 0x42);
    other->Commit(t.SessionID, false);
    other->DisconnectSession(&t);
    // An exit status carries only 8 bits, so a page number from 250 up is reported as 255 and
    // stopped by the assertion below instead of arriving as a wrong, smaller number.
    return page < 250 ? page : 255;
  });
  ASSERT_LT(child, 250);
  db->TruncateDatabase();
  EXPECT_EQ(StoredMarker(*db, child), 0x42);
  // The file must still reach to the end of the child's page; a cut made from the header as read
  // at open could have ended before it.
  EXPECT_GE(static_cast<int64_t>(std::filesystem::file_size(path)),
            db->DiskPageManager()->GetPageOffset(child) + db->PageSize());
  db->DisconnectSession(&s);
}

}  // namespace
