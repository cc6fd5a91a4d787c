#include "engine/components/VLMDatabase.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMTable.h"
#include "engine/storage/file/VLMDatabaseFile.h"
#include "platform/os/File.h"
#include "platform/os/SysInfo.h"
#include "tests/engine/components/ComponentTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::DatabaseErrorOf;
using quvtest::PatchHeader;
using quvtest::TEngineDataSetDouble;

namespace {

// Stream buffer iterators copy the raw bytes, so blanks and NUL bytes survive. A file that cannot
// be opened gives an empty string and no error.
std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The string is written by its length, so NUL bytes inside it reach
// the file too.
void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Bytes;
}

class Database : public ::testing::Test {
protected:
  // A component on the books file.
  void Books(TVLMDatabase& Db, const std::string& Password = "") {
    // Only properties are set and nothing is opened, so a test can still change settings such as
    // SilentMode before Open.
    Db.SetDatabaseName("Buch");
    Db.SetDatabaseFileName(path);
    Db.SetPassword(Password);
  }
  // Opens the books' table "Konto" through the database named "Buch".
  static void OpenKonto(TVLMTable& Table) {
    Table.SetDatabaseName("Buch");
    Table.SetTableName("Konto");
    Table.Open();
  }
  // Writes the books file (with a password: encrypted) and one table.
  void MakeBooks(const std::string& Password = "") {
    // The name differs from "Buch" because a test may already hold a component of that name when
    // it calls this. The component is local, so it is gone before the test goes on with the file.
    TVLMDatabase db;
    db.SetDatabaseName("Anlage");
    db.SetDatabaseFileName(path);
    db.SetPassword(Password);
    // Creating the file does not connect the component. Open has to follow before Handle can be
    // used to make the table.
    db.CreateDatabase();
    db.Open();
    quvtest::TDataCursor(db.Handle(), "Konto").Create({{"Nr", aftInteger}});
  }

  // Members are destroyed in reverse order: the folder goes first and the engine last. The scope
  // refers to windows and so is declared after it, just as path needs dir.
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  std::string path = dir.File("buch.quv");
};

}  // namespace

TEST_F(Database, AMissingFileIsNotOpened) {
  TVLMDatabase db;
  Books(db);
  EXPECT_EQ(DatabaseErrorOf([&] { db.Open(); }), "Database file '" + path + "' does not exist");
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(db.Exists());
  // The session is not left locked: another thread opens.
  MakeBooks();
  bool opened = false;
  // The open runs on another thread because this one might not notice a lock that it holds itself.
  // The join comes before opened is read, so a plain bool is enough.
  std::thread([&] {
    TVLMDatabase other;
    other.SetDatabaseName("Anders");
    other.SetDatabaseFileName(path);
    other.Open();
    opened = other.Connected();
  }).join();
  EXPECT_TRUE(opened);
}

TEST_F(Database, TemporaryComponentsOpenTheProcessWideDatabasesWithoutAFile) {
  for (const char* name : {"MEMORY", "TEMP"}) {
    TVLMDatabase db;
    db.SetDatabaseName(name);
    db.SetTemporary(true);
    db.Open();
    EXPECT_TRUE(db.Connected()) << name;
    EXPECT_FALSE(db.ReadOnly());
  }
}

TEST_F(Database, DefaultsAndTheSettingsOfTheOpenedFile) {
  TVLMDatabase db;
  EXPECT_EQ(db.SessionName(), "Default");
  EXPECT_EQ(db.Session(), GetDefaultSession());
  EXPECT_EQ(db.PageSize(), 4096);
  EXPECT_EQ(db.PageCountInExtent(), 8);
  EXPECT_EQ(db.MaxConnections(), 500);
  EXPECT_EQ(db.CryptoAlgorithm(), craRijndael_128);
  EXPECT_TRUE(db.KeepConnection());
  EXPECT_FALSE(db.MultiUser() || db.Exclusive() || db.ReadOnly() || db.SilentMode() || db.HandleShared());
  // The setter has no effect: the getter still gives the engine's own version, and the trailing
  // blank is part of that text.
  db.SetCurrentVersion("1.0");
  EXPECT_EQ(db.CurrentVersion(), "7.91 ");

  TVLMDatabase maker;
  maker.SetDatabaseName("Anlage");
  maker.SetDatabaseFileName(path);
  // Both values differ from the defaults of 4096 and 500 that db still holds, so db can only get
  // 8192 and 12 from the file it opens.
  maker.SetPageSize(8192);
  maker.SetMaxConnections(12);
  maker.CreateDatabase();
  EXPECT_FALSE(maker.Connected());
  Books(db);
  db.Open();
  EXPECT_EQ(db.PageSize(), 8192);
  EXPECT_EQ(db.MaxConnections(), 12);
  EXPECT_TRUE(db.Exists());
  // An open component refuses a new database name but accepts a new file name, at the price of
  // being closed.
  EXPECT_EQ(DatabaseErrorOf([&] { db.SetDatabaseName("Neu"); }),
            "Cannot perform this operation on an open database");
  // A new file name closes first.
  db.SetDatabaseFileName(dir.File("anders.quv"));
  EXPECT_FALSE(db.Connected());
}

TEST_F(Database, ChecksAndTheirTexts) {
  TVLMDatabase db;
  // With a component name set, the messages below start with "dbBuch: ".
  db.SetName("dbBuch");
  EXPECT_EQ(DatabaseErrorOf([&] { db.Open(); }), "dbBuch: Database name missing");
  EXPECT_EQ(DatabaseErrorOf([&] { db.FlushBuffers(); }), "dbBuch: Database name missing");
  Books(db);
  EXPECT_EQ(DatabaseErrorOf([&] { db.GetDBFileConnectionsCount(); }),
            "dbBuch: Cannot perform this operation on a closed database");
  EXPECT_EQ(DatabaseErrorOf([&] { db.StartTransaction(); }),
            "dbBuch: Cannot perform this operation on a closed database");
  // An unknown session name is accepted here and only fails when Open looks for the session.
  db.SetSessionName("Nope");
  EXPECT_EQ(CodeOf([&] { db.Open(); }), 20002);
}

TEST_F(Database, ADuplicateNameIsRefusedUnlessATemporaryComponentMakesWay) {
  TVLMDatabase first;
  Books(first);
  TVLMDatabase second;
  // The comparison ignores case, and first was never opened: setting a name is enough to claim it.
  // The refused setter leaves the old name in place, which the next check shows.
  EXPECT_EQ(DatabaseErrorOf([&] { second.SetDatabaseName("BUCH"); }), "Duplicate database name 'BUCH'");
  EXPECT_EQ(second.DatabaseName(), "");

  // The session opens this component itself. Once it is closed, its name no longer blocks second.
  // The lookup below ignores case as well, finding "memory" under "MEMORY".
  TVLMDatabase& temporary = GetDefaultSession()->OpenDatabase("MEMORY");
  GetDefaultSession()->CloseDatabase(&temporary);
  second.SetDatabaseName("memory");
  EXPECT_EQ(GetDefaultSession()->FindDatabase("MEMORY"), &second);
}

TEST_F(Database, TransactionsDoNotNest) {
  MakeBooks();
  TVLMDatabase db;
  db.SetName("dbBuch");
  Books(db);
  db.Open();
  db.StartTransaction();
  EXPECT_TRUE(db.InTransaction());
  // The refused call leaves the running transaction untouched, so the Commit after it still has
  // something to end.
  EXPECT_EQ(DatabaseErrorOf([&] { db.StartTransaction(); }), "Database is already within a transaction");
  db.Commit(true);
  EXPECT_FALSE(db.InTransaction());
  db.StartTransaction();
  db.Rollback();
  EXPECT_FALSE(db.InTransaction());
}

TEST_F(Database, ClosingClosesTheQueriesFirstThenTheTables) {
  MakeBooks();
  TVLMDatabase db;
  Books(db);
  std::vector<std::string> closed;
  // The doubles with true are the queries and those with false the tables. Each is given the
  // closed list, which ends up holding their names in closing order.
  TEngineDataSetDouble t1("Buch", false, &closed), q1("Buch", true, &closed), t2("Buch", false, &closed),
      q2("Buch", true, &closed);
  t1.SetName("t1");
  q1.SetName("q1");
  t2.SetName("t2");
  q2.SetName("q2");
  // db.Open is never called in this test: opening the four data sets is what brings both counts to
  // 4.
  for (TEngineDataSetDouble* d : {&t1, &q1, &t2, &q2}) d->Open();
  EXPECT_EQ(db.DataSetCount(), 4);
  EXPECT_EQ(db.RefCount(), 4);
  db.Close();
  EXPECT_EQ(db.DataSetCount(), 0);
  EXPECT_EQ(db.RefCount(), 0);
  EXPECT_FALSE(t1.Active() || q1.Active() || t2.Active() || q2.Active());
  // Opened as t1, q1, t2, q2: the queries close in opening order, then the tables in reverse
  // order.
  EXPECT_EQ(closed, (std::vector<std::string>{"q1", "q2", "t2", "t1"}));
}

TEST_F(Database, ADatasetFreedWhileOpenLeavesTheList) {
  TVLMDatabase db;
  db.SetDatabaseName("MEMORY");
  db.SetTemporary(true);
  db.Open();
  {
    // No call unregisters it. Its destruction at the end of the block has to take it off the list,
    // or db would keep a pointer to a dead object.
    plat::db::TMemDataSet stray;
    db.RegisterDataSet(&stray);
    EXPECT_EQ(db.DataSetCount(), 1);
  }
  EXPECT_EQ(db.DataSetCount(), 0);
}

// ----------------------------------------------------------------- repair

namespace {

// One row of the repair table: the version patched into the header, two settings of the component,
// the answers queued for the message window, and what is expected in return.
struct TRepairCase {
  const char* Name;
  double Version;
  bool SilentMode;
  bool NoRequestAutoRepair;
  std::vector<TVLMMsgButton> Answers;
  // What was asked, in order (C: confirmation, I: information, W: warning).
  const char* Asked;
  int32_t Repairs;
};

// Turns the recorded messages into one letter each, in order, so a notice followed by a warning
// reads "IW". Any kind that is neither confirmation nor information counts as W.
std::string Asked(const TVLMHeadlessWindows& Windows) {
  std::string asked;
  for (const auto& m : Windows.Messages)
    asked += m.Kind == TVLMMessageKind::Confirmation ? 'C' : m.Kind == TVLMMessageKind::Information ? 'I' : 'W';
  return asked;
}

}  // namespace

TEST_F(Database, AFileThatNeedsRepairAsksOrTellsAsItsVersionSays) {
  // From 2.99 on the user is asked and the answer decides; below that the user is only told and
  // the repair runs anyway. So 2.98 gives "I" and one repair with no answer queued, while 2.99
  // with vmbNo gives "C" and none. SilentMode or NoRequestAutoRepair suppresses both the message
  // and the repair.
  const TRepairCase cases[] = {
      {"2.99 yes", 2.99, false, false, {vmbYes}, "C", 1},
      {"2.99 no", 2.99, false, false, {vmbNo}, "C", 0},
      {"7.91 yes", 7.91, false, false, {vmbYes}, "C", 1},
      {"2.98 notice", 2.98, false, false, {}, "I", 1},
      {"silent 2.99", 2.99, true, false, {vmbYes}, "", 0},
      {"silent 2.98", 2.98, true, false, {}, "", 0},
      {"no request 2.99", 2.99, false, true, {vmbYes}, "", 0},
      {"no request 2.98", 2.98, false, true, {}, "", 0},
  };
  quvtest::TRepairDouble repair;
  // While this scope lives, repairs go to the double, which counts them, instead of rebuilding the
  // file.
  quvtest::TMaintenanceScope maintenance(&repair);
  for (const TRepairCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeBooks();
    // MakeBooks has let go of the file by now, so Open reads the patched header.
    PatchHeader(path, c.Version, 1);
    // The window object and the double outlive each pass, so their records are reset before the
    // next Open.
    windows.Messages.clear();
    windows.MessageAnswers.assign(c.Answers.begin(), c.Answers.end());
    repair.Repairs = 0;
    TVLMDatabase db;
    Books(db);
    db.SetSilentMode(c.SilentMode);
    db.SetNoRequestAutoRepair(c.NoRequestAutoRepair);
    db.Open();
    // The component opens in every row, even when the repair is declined or suppressed.
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(Asked(windows), c.Asked);
    if (!windows.Messages.empty()) {
      // 2.99 itself belongs to the question: the table uses the same literal, so the comparison is
      // false for it.
      EXPECT_EQ(windows.Messages[0].Text, c.Version < 2.99 ? SVLMOldFormatNotice : SVLMRepairQuestion);
    }
    EXPECT_EQ(repair.Repairs, c.Repairs);
    EXPECT_TRUE(repair.ClosedAndQuiet);
    EXPECT_EQ(db.NoRequestAutoRepair(), c.NoRequestAutoRepair);
    // Only rows with a repair are held to this; where none ran, the mark may still be set.
    EXPECT_FALSE(db.Handle()->RepairNeeded && c.Repairs > 0);
    db.Close();
    // The next pass creates the file afresh under the same path.
    std::filesystem::remove(path);
  }
}

TEST_F(Database, OnNeedRepairDecidesInPlaceOfTheQuestion) {
  quvtest::TRepairDouble repair;
  quvtest::TMaintenanceScope maintenance(&repair);
  for (bool doRepair : {false, true}) {
    MakeBooks();
    PatchHeader(path, 7.91, 1);
    TVLMDatabase db;
    Books(db);
    int asked = 0;
    // DoRepair arrives as false, and the value the handler leaves in it decides. No message may
    // appear beside it, which is checked after Open.
    db.OnNeedRepair = [&](TVLMDatabase& Sender, bool& DoRepair) {
      ++asked;
      EXPECT_EQ(&Sender, &db);
      EXPECT_FALSE(DoRepair);
      DoRepair = doRepair;
    };
    repair.Repairs = 0;
    db.Open();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(repair.Repairs, doRepair ? 1 : 0);
    EXPECT_TRUE(windows.Messages.empty());
    db.Close();
    std::filesystem::remove(path);
  }
}

TEST_F(Database, ARepairLogIsShownInAWarning) {
  quvtest::TRepairDouble repair;
  repair.Log = "Problem occured while copying table 'Konto'";
  quvtest::TMaintenanceScope maintenance(&repair);
  MakeBooks();
  // Version 2.98 repairs without asking, so no answer has to be queued. The first message is the
  // notice and the second carries the log.
  PatchHeader(path, 2.98, 1);
  TVLMDatabase db;
  Books(db);
  db.Open();
  // This has to stop the test on failure, because the next line reads the second message.
  ASSERT_EQ(Asked(windows), "IW");
  EXPECT_EQ(windows.Messages[1].Text, repair.Log);
}

TEST_F(Database, ARepairThatFailsLeavesTheComponentClosed) {
  MakeBooks();
  PatchHeader(path, 2.99, 1);
  // The yes lets the repair start; the failure then comes from the rebuild and not from a refusal.
  windows.MessageAnswers = {vmbYes};
  TVLMDatabase db;
  Books(db);
  // The rebuild itself runs and finds no room for the new file.
  plat::os::SetDiskFreeSpaceProvider([](const std::string&) { return int64_t{0}; });
  std::string message;
  EXPECT_EQ(CodeOf([&] { db.Open(); }, &message), 20238);
  // The provider is global, so it is reset before any further work, or later free-space queries
  // would still get 0.
  plat::os::SetDiskFreeSpaceProvider(nullptr);
  EXPECT_NE(message.find("Cannot convert database to the new format."), std::string::npos);
  EXPECT_NE(message.find("not enough free space"), std::string::npos) << message;
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(db.NoRequestAutoRepair());

  quvtest::TRepairDouble repair;
  // The double fails with 20199, yet the caller sees 20238, as with the full disk above: a failed
  // repair is reported under one code whatever its cause.
  repair.OnRepair = [] { throw EVLMException(20199, "Problem"); };
  quvtest::TMaintenanceScope maintenance(&repair);
  // The file still needs repair after the first failure, so the second Open asks again and needs
  // its own yes.
  windows.MessageAnswers = {vmbYes};
  EXPECT_EQ(CodeOf([&] { db.Open(); }), 20238);
  EXPECT_FALSE(db.Connected());
}

// --------------------------------------------------------------- password

TEST_F(Database, SilentModeFailsAtOnceOnAWrongPassword) {
  MakeBooks("geheim");
  TVLMDatabase db;
  Books(db, "falsch");
  // Silent mode has to be set before Open; otherwise the wrong password would lead to the password
  // window.
  db.SetSilentMode(true);
  EXPECT_EQ(CodeOf([&] { db.Open(); }), 30445);
  EXPECT_TRUE(windows.PasswordPrompts.empty());
  EXPECT_FALSE(db.Connected());
}

TEST_F(Database, OnPasswordThatSetsTheRightPasswordOpens) {
  MakeBooks("geheim");
  TVLMDatabase db;
  Books(db);
  int asked = 0;
  // Called once per failed attempt, with Continue false each time. The empty password fails, the
  // first call sets "falsch", which fails too, and the second sets "geheim", which opens.
  db.OnPassword = [&](TVLMDatabase& Sender, bool& Continue) {
    EXPECT_FALSE(Continue);
    // First a wrong one, then the right one.
    Sender.SetPassword(++asked == 1 ? "falsch" : "geheim");
    Continue = true;
  };
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(windows.PasswordPrompts.empty());
}

TEST_F(Database, OnPasswordThatGivesUpPassesTheErrorOn) {
  MakeBooks("geheim");
  TVLMDatabase db;
  Books(db, "falsch");
  // The handler leaves Continue at false, so Open does not try again and raises the original
  // password error.
  db.OnPassword = [](TVLMDatabase&, bool&) {};
  EXPECT_EQ(CodeOf([&] { db.Open(); }), 30445);
  EXPECT_FALSE(db.Connected());
}

TEST_F(Database, ThePasswordWindowAsksUntilItIsRightOrCancelled) {
  MakeBooks("geheim");
  TVLMDatabase db;
  Books(db, "falsch");
  // "falsch" fails and brings the first prompt, "auch falsch" fails and brings the second, and
  // "geheim" opens. The accepted answer then becomes the component's password.
  windows.PasswordAnswers = {std::string("auch falsch"), std::string("geheim")};
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.Password(), "geheim");
  EXPECT_EQ(windows.PasswordPrompts, (std::vector<std::string>{"", ""}));
  db.Close();

  db.SetPassword("falsch");
  // An empty optional stands for cancelling. Open raises the password error and the component
  // keeps the password it had.
  windows.PasswordAnswers = {std::nullopt};
  EXPECT_EQ(CodeOf([&] { db.Open(); }), 30445);
  EXPECT_EQ(db.Password(), "falsch");
  EXPECT_FALSE(db.Connected());
}

// ------------------------------------------------- shared session handles

TEST_F(Database, ClosingAComponentThatSharesAHandleLeavesItToItsMaker) {
  MakeBooks();
  TVLMDatabase maker, sharer;
  // Sharing is set before Books gives the name: both components are called "Buch", and a second
  // one without sharing would be refused as a duplicate as soon as it was named.
  maker.SetHandleShared(true);
  Books(maker);
  sharer.SetHandleShared(true);
  Books(sharer);
  maker.Open();
  sharer.Open();
  ASSERT_EQ(sharer.Handle(), maker.Handle());

  // Closing the sharer once freed the maker's session under it.
  sharer.Close();
  ASSERT_TRUE(maker.Connected());
  EXPECT_TRUE(maker.Handle()->GetConnected());
  // Starting and rolling back a transaction uses the handle for real, beyond asking whether it is
  // connected.
  maker.StartTransaction();
  maker.Rollback();
  EXPECT_TRUE(maker.TableExists("konto"));

  // The maker closing first takes the sharer with it.
  sharer.Open();
  maker.Close();
  EXPECT_FALSE(sharer.Connected());
  EXPECT_EQ(sharer.Handle(), nullptr);
  // With the maker closed there is no handle left to share, so the sharer has to get a connected
  // one of its own.
  sharer.Open();
  EXPECT_TRUE(sharer.Handle()->GetConnected());
}

TEST_F(Database, AHandleHandedInStaysItsOwners) {
  MakeBooks();
  TVLMDatabase maker;
  Books(maker);
  maker.Open();
  TVLMDatabase taker;
  taker.SetDatabaseName("Zweit");
  // Taking over a handle connects at once, with neither a file name nor a call to Open. Closing
  // the taker then ends only its own use of the handle.
  taker.SetHandle(maker.Handle());
  EXPECT_TRUE(taker.Connected());
  taker.Close();
  EXPECT_TRUE(maker.Handle()->GetConnected());

  TVLMSession other;
  other.SetSessionName("Andere");
  // Declared after the session it belongs to, so it is destroyed before that session.
  TVLMDatabase stranger(&other);
  stranger.SetDatabaseName("Fremd");
  EXPECT_EQ(DatabaseErrorOf([&] { stranger.SetHandle(maker.Handle()); }),
            "Database handle owned by a different session");
}

// ------------------------------------------------ deleting and renaming

TEST_F(Database, DeletingAFileThatIsOpenRaisesAndKeepsIt) {
  MakeBooks();
  TVLMDatabase open;
  Books(open);
  open.Open();
  TVLMDatabase deleter;
  deleter.SetDatabaseName("Loescher");
  deleter.SetDatabaseFileName(path);
  // Once it answered nothing and unlinked the file under the open one.
  std::string message;
  EXPECT_EQ(CodeOf([&] { deleter.DeleteDatabase(); }, &message), 20981) << message;
  // rfind with position 0 tests for a beginning, since the message may go on after these words.
  EXPECT_EQ(message.rfind("Cannot delete database file '" + path + "': it is open", 0), 0u) << message;
  EXPECT_TRUE(plat::os::FileExists(path));
  // Renaming is refused with the same code as deleting, and the component keeps its old file name.
  EXPECT_EQ(CodeOf([&] { deleter.RenameDatabase(dir.File("neu.quv")); }), 20981);
  EXPECT_EQ(deleter.DatabaseFileName(), path);
  EXPECT_TRUE(open.TableExists("Konto"));

  // After the only other user has closed, the same deleter succeeds, so its refused attempts left
  // nothing behind that blocks it.
  open.Close();
  deleter.DeleteDatabase();
  EXPECT_FALSE(plat::os::FileExists(path));
  // A file that is not there is no error.
  deleter.DeleteDatabase();
}

TEST_F(Database, RenamingMovesTheFileAndTheComponentFollows) {
  MakeBooks();
  TVLMDatabase db;
  Books(db);
  // The component is closed here, as renaming needs. It takes over the new path, so the Open below
  // finds the file without another SetDatabaseFileName.
  db.RenameDatabase(dir.File("neu.quv"));
  EXPECT_EQ(db.DatabaseFileName(), dir.File("neu.quv"));
  EXPECT_FALSE(plat::os::FileExists(path));
  db.Open();
  EXPECT_TRUE(db.TableExists("Konto"));
  EXPECT_EQ(DatabaseErrorOf([&] { db.DeleteDatabase(); }), "Cannot perform this operation on an open database");
}

// -------------------------------------------------------------- table list

TEST_F(Database, TablesListOpensAndClosesAgain) {
  MakeBooks();
  TVLMDatabase db;
  Books(db);
  // The old entry shows that the list is replaced and not added to.
  std::vector<std::string> tables{"stale"};
  db.GetTablesList(tables);
  EXPECT_EQ(tables, std::vector<std::string>{"Konto"});
  EXPECT_FALSE(db.Connected());
  // TableExists stays open.
  EXPECT_TRUE(db.TableExists("KONTO"));
  EXPECT_FALSE(db.TableExists("Journal"));
  EXPECT_TRUE(db.Connected());
  // This time the component was open before the call, so the call leaves it open.
  db.GetTablesList(tables);
  EXPECT_EQ(tables, std::vector<std::string>{"Konto"});
  EXPECT_TRUE(db.Connected());
}

TEST_F(Database, TablesListOfAMissingFileIsEmpty) {
  TVLMDatabase db;
  Books(db);
  std::vector<std::string> tables{"stale"};
  // A missing file clears the list and raises nothing, unlike a file that exists but cannot be
  // read.
  db.GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(db.Connected());
}

TEST_F(Database, TablesListOfAFileItCannotReadRaises) {
  // Once it answered an empty list: a caller took the books for empty.
  MakeBooks("geheim");
  TVLMDatabase locked;
  Books(locked, "falsch");
  locked.SetSilentMode(true);
  std::vector<std::string> tables{"stale"};
  EXPECT_EQ(CodeOf([&] { locked.GetTablesList(tables); }), 30445);
  EXPECT_FALSE(locked.Connected());

  // Held exclusively by another program.
  locked.SetPassword("geheim");
  locked.GetTablesList(tables);
  ASSERT_EQ(tables, std::vector<std::string>{"Konto"});
  // An flock lock belongs to the opened file description, so this second descriptor acts like
  // another program although it is in the same process. LOCK_NB makes the test fail instead of
  // hanging if the file is still locked.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  tables = {"stale"};
  EXPECT_NE(CodeOf([&] { locked.GetTablesList(tables); }), 0);
  EXPECT_FALSE(locked.Connected());
  ::close(other);

  const std::string damaged = dir.File("kaputt.quv");
  // One block of the same letter: the file exists and has a size, but holds no usable header. The
  // test asks for some error, not for a certain code.
  WriteFile(damaged, std::string(4096, 'x'));
  TVLMDatabase db;
  db.SetDatabaseName("Kaputt");
  db.SetDatabaseFileName(damaged);
  EXPECT_NE(CodeOf([&] { db.GetTablesList(tables); }), 0);
  EXPECT_FALSE(db.Connected());
}

// -------------------------------------------------------- file operations

TEST_F(Database, TruncateConnectionsAndFlush) {
  MakeBooks();
  TVLMDatabase db;
  Books(db);
  db.TruncateDatabase();
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(db.Exclusive());
  db.Open();
  // Without MultiUser the count equals the default MaxConnections of 500; with it, the one real
  // connection is counted. The setting is changed while open, and the file is reopened before the
  // second check.
  EXPECT_EQ(db.GetDBFileConnectionsCount(), 500);
  db.FlushBuffers();
  db.SetMultiUser(true);
  db.Close();
  db.Open();
  EXPECT_EQ(db.GetDBFileConnectionsCount(), 1);
}

TEST_F(Database, AnExecutableDatabaseIsTheStubFollowedByTheFile) {
  MakeBooks();
  const std::string stub = dir.File("stub.bin"), exe = dir.File("buch.exe");
  // The length is given because the text holds a NUL byte: without it the string would end after
  // "MZ" instead of having all 8 bytes.
  WriteFile(stub, std::string("MZ\0\1stub", 8));
  TVLMDatabase db;
  Books(db);
  db.MakeExecutableDatabase(stub, exe);
  EXPECT_EQ(ReadFile(exe), std::string("MZ\0\1stub", 8) + ReadFile(path));

  // A missing stub leaves no target behind.
  const std::string none = dir.File("none.exe");
  EXPECT_ANY_THROW(db.MakeExecutableDatabase(dir.File("fehlt.bin"), none));
  EXPECT_FALSE(plat::os::FileExists(none));
  // The target cannot be the database file itself.
  EXPECT_ANY_THROW(db.MakeExecutableDatabase(stub, path));
  // Skips the 8 stub bytes. The copy made earlier still equals the database file, so the refused
  // call did not change that file.
  EXPECT_EQ(ReadFile(exe).substr(8), ReadFile(path));
}

TEST_F(Database, MaintenanceWithoutAStandInRebuildsTheFile) {
  MakeBooks();
  TVLMDatabase db;
  Books(db);
  db.SetSilentMode(true);
  // No maintenance scope is installed in this test, so the real rebuild runs.
  EXPECT_TRUE(db.CompactDatabase());
  EXPECT_EQ(db.ChangePassword("neu"), "");
  // The component takes over the new password, which lets TableExists below open the file without
  // a further SetPassword.
  EXPECT_EQ(db.Password(), "neu");
  EXPECT_TRUE(db.TableExists("Konto"));
}

TEST_F(Database, TheLowerLayersMakeDatabaseComponents) {
  // The factory hands out the interface; the cast checks that the object behind it is the real
  // component.
  std::unique_ptr<IVLMDatabase> db = RequireComponentFactory("database component").CreateDatabase();
  ASSERT_NE(dynamic_cast<TVLMDatabase*>(db.get()), nullptr);
  db->SetDatabaseName("MEMORY");
  db->SetSilentMode(true);
}

namespace {

// Notes the files the engine creates; armed, it fails the engine's next
// write of the database file, as a full disk would.
class TFileWatch : public TVLMFileChangeObserver {
public:
  // Registers itself as the one global observer, and the destructor clears that place. A copy
  // would clear it while the first object still lives, hence the deleted copy operations.
  explicit TFileWatch(std::string Database) : FDatabase(std::move(Database)) { SetFileChangeObserver(this); }
  ~TFileWatch() override { SetFileChangeObserver(nullptr); }
  TFileWatch(const TFileWatch&) = delete;
  TFileWatch& operator=(const TFileWatch&) = delete;

  std::vector<std::string> Files;
  bool FailNextWrite = false;

  void Created(const std::string& F) override { Files.push_back(F); }
  void Written(const std::string& F, int64_t, const void*, int64_t) override {
    // The name is compared first, so writes to other files leave the flag armed. The exchange
    // disarms it as it throws, so exactly one write fails and a cleared flag proves that it did.
    if (F == FDatabase && std::exchange(FailNextWrite, false)) throw std::runtime_error("disk full");
  }
  void Resized(const std::string&, int64_t) override {}
  void Synced(const std::string&) override {}
  void Removed(const std::string&) override {}
  void FolderSynced(const std::string&) override {}

private:
  std::string FDatabase;
};

}  // namespace

TEST_F(Database, OnlyAThrowawayFileHeldExclusivelyCommitsWithoutAJournal) {
  struct TCase {
    const char* Name;
    bool Exclusive, Throwaway, PlainComponentJoins, Journaled;
  };
  // The journal is left out only when both settings are on and no other component has the file
  // open. The last row has the same settings as the first but expects a journal, because a
  // component without the throwaway setting joins.
  const TCase cases[] = {
      {"throwaway, exclusive", true, true, false, false},
      {"throwaway, shared", false, true, false, true},
      {"exclusive only", true, false, false, true},
      {"a plain component joins", true, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Removes the file left by the pass before; on the first pass there is none, which is no
    // error.
    std::filesystem::remove(path);
    MakeBooks();
    {
      TVLMDatabase db;
      Books(db);
      db.SetExclusive(c.Exclusive);
      db.SetThrowawayFile(c.Throwaway);
      db.Open();
      TVLMDatabase plain;
      if (c.PlainComponentJoins) {
        plain.SetDatabaseName("Anders");
        plain.SetDatabaseFileName(path);
        // Uses the same Exclusive value as db, so ThrowawayFile is what differs between the two.
        plain.SetExclusive(c.Exclusive);
        plain.Open();
      }
      TVLMTable t;
      OpenKonto(t);
      // Installed after the opening work, so it notes only files created from the transactions on.
      TFileWatch watch(path);
      db.StartTransaction();
      for (int32_t nr : {1, 2, 3}) t.AppendRecord({nr});
      db.Commit(true);
      const bool journaled = std::count(watch.Files.begin(), watch.Files.end(), path + "-journal") > 0;
      EXPECT_EQ(journaled, c.Journaled);
      // A rollback before the commit still gives the rows back.
      db.StartTransaction();
      t.AppendRecord({4});
      db.Rollback();
      // The table has to read again after the rollback: three committed rows remain and the fourth
      // is gone.
      t.Refresh();
      EXPECT_EQ(t.RecordCount(), 3);
    }
    // The first components are gone by now, so the three rows counted here come from the file
    // itself.
    TVLMDatabase db;
    Books(db);
    db.Open();
    EXPECT_FALSE(db.Handle()->RepairNeeded);
    TVLMTable t;
    OpenKonto(t);
    EXPECT_EQ(t.RecordCount(), 3);
  }
}

TEST_F(Database, AThrowawayCommitThatFailsWritingRaises) {
  MakeBooks();
  TVLMDatabase db;
  Books(db);
  db.SetExclusive(true);
  db.SetThrowawayFile(true);
  db.Open();
  TVLMTable t;
  OpenKonto(t);
  TFileWatch watch(path);
  db.StartTransaction();
  t.AppendRecord({1});
  // Armed after the append, so the failure falls into Commit.
  watch.FailNextWrite = true;
  EXPECT_THROW(db.Commit(true), std::exception);
  EXPECT_FALSE(watch.FailNextWrite);
  // The transaction can still be rolled back after the failed commit, and no journal file is left
  // beside the database.
  db.Rollback();
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}
