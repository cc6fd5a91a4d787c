// Maintenance by rebuild: compact, repair, change password and settings
// build a new file beside the database file and put it in its place only
// when it is complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMTable.h"
#include "platform/os/SysInfo.h"
#include "tests/engine/components/ComponentTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"
#include "tests/engine/components/WaitWindowTestUtil.h"

using namespace vlm;
using plat::os::Variant;
using quvtest::CodeOf;

namespace {

// Binary mode keeps the bytes as they are, so two results can be compared exactly. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// What is in the folder besides the database file.
std::vector<std::string> FolderFiles(const std::string& Folder) {
  // The names include the database file itself. They are sorted because a directory is walked in
  // no fixed order.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A free-space answer for as long as it lives.
class TFreeSpaceScope {
public:
  // The provider is global and gives the same number for any path. Scopes must not overlap,
  // because the destructor clears the provider instead of putting an earlier one back.
  explicit TFreeSpaceScope(int64_t Bytes) {
    plat::os::SetDiskFreeSpaceProvider([Bytes](const std::string&) { return Bytes; });
  }
  ~TFreeSpaceScope() { plat::os::SetDiskFreeSpaceProvider(nullptr); }
};

// A failing file step for as long as it lives.
class TFailingStepScope {
public:
  // The hook is told the name of the current file step, throws 20982 at the chosen one and lets
  // the others pass. It is global too, so one scope at a time.
  explicit TFailingStepScope(std::string Step) {
    SetRebuildFileStepHook([Step](std::string_view Current) {
      if (Current == Step) throw EVLMException(20982, "injected failure of " + Step);
    });
  }
  ~TFailingStepScope() { SetRebuildFileStepHook(nullptr); }
};

// The helpers work through short-lived components with names of their own, such as Anlage and
// Blick, so they do not collide with a test's component, which is called Buch by default.
class Rebuild : public ::testing::Test {
protected:
  // A component on the books file.
  void Books(TVLMDatabase& Db, const std::string& Password = "", const std::string& Name = "Buch") {
    // Sets properties only and opens nothing. Silent mode keeps the wait window away, so tests
    // about windows switch it off again.
    Db.SetDatabaseName(Name);
    Db.SetDatabaseFileName(path);
    Db.SetPassword(Password);
    Db.SetSilentMode(true);
  }
  void MakeEmptyBooks(const std::string& Password = "") {
    TVLMDatabase db;
    db.SetDatabaseName("Anlage");
    db.SetDatabaseFileName(path);
    db.SetPassword(Password);
    db.CreateDatabase();
  }
  std::vector<std::string> Tables(const std::string& Password = "") {
    TVLMDatabase db;
    Books(db, Password, "Blick");
    std::vector<std::string> names;
    db.GetTablesList(names);
    return names;
  }

  TVLMEngineScope engine;
  // Records the windows the engine asks for. It must be declared before windowsScope, which refers
  // to it, and so outlives it.
  quvtest::TRecordingWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  std::string path = dir.File("buch.quv");
};

}  // namespace

TEST_F(Rebuild, AnEmptyDatabaseCompactsToAnEmptyFileOfTheSameSizeAgain) {
  MakeEmptyBooks();
  TVLMDatabase db;
  Books(db);
  EXPECT_TRUE(db.CompactDatabase());
  // The component was never opened, and the rebuild leaves it closed.
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(Tables().empty());
  EXPECT_EQ(FolderFiles(dir.File("")), std::vector<std::string>{"buch.quv"});
  // Taken after the first rebuild, so the comparison is between two rebuilt files and says nothing
  // about the size of a newly created one.
  const auto size = std::filesystem::file_size(path);
  EXPECT_TRUE(db.CompactDatabase());
  EXPECT_EQ(std::filesystem::file_size(path), size);
}

TEST_F(Rebuild, TooLittleFreeSpaceFailsBeforeAnyFileIsMade) {
  MakeEmptyBooks();
  const std::string before = ReadFile(path);
  // One byte short of the file's present size, so the check has to ask for room for at least a
  // full copy.
  TFreeSpaceScope freeSpace(static_cast<int64_t>(before.size()) - 1);
  TVLMDatabase db;
  Books(db);
  std::string message;
  EXPECT_EQ(CodeOf([&] { db.CompactDatabase(); }, &message), 20303);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // message begins with the text. What follows may vary.
  EXPECT_EQ(message.rfind(VLMErrNotEnoughFreeSpace.Text, 0), 0u) << message;
  std::string log;
  EXPECT_EQ(CodeOf([&] { db.ChangeDatabaseSettings(log, true, "", craRijndael_128, 4096, 8, 10); }), 20303);
  EXPECT_EQ(CodeOf([&] { db.RepairDatabase(dir.File("neu.quv"), log); }), 20303);
  // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
  EXPECT_TRUE(ReadFile(path) == before);
  EXPECT_EQ(FolderFiles(dir.File("")), std::vector<std::string>{"buch.quv"});
}

TEST_F(Rebuild, AFailingFileStepLeavesTheOldFileAsItWas) {
  using TOperation = std::function<void(TVLMDatabase&)>;
  const TOperation compact = [](TVLMDatabase& Db) { Db.CompactDatabase(); };
  const TOperation password = [](TVLMDatabase& Db) { Db.ChangePassword("neu"); };
  const TOperation repair = [](TVLMDatabase& Db) { Db.RepairDatabase(); };
  // Each case pairs a file step with the operations that pass through it.
  const std::pair<const char*, std::vector<TOperation>> cases[] = {
      {"sync", {compact, password, repair}},
      {"rename", {compact, password, repair}},
      // Only a repair keeps a copy of the file from before.
      {"backup", {repair}},
  };
  for (const auto& [step, operations] : cases) {
    SCOPED_TRACE(step);
    // Every case starts from a new file, which is removed at the end of the round so that the next
    // one can be created.
    MakeEmptyBooks("alt");
    const std::string before = ReadFile(path);
    TVLMDatabase db;
    Books(db, "alt");
    {
      // The inner block ends the injected failure before the results are looked at.
      TFailingStepScope failing(step);
      // The operations run one after another on the same component and file. That works only
      // because each failure leaves the file and the password as they were.
      for (const TOperation& operation : operations) EXPECT_EQ(CodeOf([&] { operation(db); }), 20982);
    }
    // If the component kept the new password after a failure, it could no longer open its
    // unchanged file.
    EXPECT_EQ(db.Password(), "alt");
    EXPECT_TRUE(ReadFile(path) == before);
    // The half-built file and a begun backup must be gone as well.
    EXPECT_EQ(FolderFiles(dir.File("")), std::vector<std::string>{"buch.quv"});
    std::filesystem::remove(path);
  }
}

TEST_F(Rebuild, ARebuildIntoTheDatabaseFileItselfIsRefused) {
  MakeEmptyBooks();
  const std::string before = ReadFile(path);
  TVLMDatabase db;
  Books(db);
  std::string log;
  EXPECT_EQ(CodeOf([&] { db.CompactDatabase(path); }), 20983);
  // The same file reached through a dot in the path. Comparing the two paths as plain text would
  // miss it.
  EXPECT_EQ(CodeOf([&] { db.RepairDatabase(dir.File("./buch.quv"), log); }), 20983);
  EXPECT_TRUE(ReadFile(path) == before);
}

TEST_F(Rebuild, ChangePasswordOpensWithTheNewPasswordOnly) {
  MakeEmptyBooks("alt");
  TVLMDatabase db;
  Books(db, "alt");
  // An empty result means there was no problem to report. The component takes the new password
  // over, so the Open below works without setting it.
  EXPECT_EQ(db.ChangePassword("neu"), "");
  EXPECT_EQ(db.Password(), "neu");
  db.Open();
  EXPECT_TRUE(db.Connected());
  db.Close();
  TVLMDatabase old;
  Books(old, "alt", "Alt");
  // A second component that still has the old password is turned away with 30445.
  EXPECT_EQ(CodeOf([&] { old.Open(); }), 30445);
  EXPECT_EQ(FolderFiles(dir.File("")), std::vector<std::string>{"buch.quv"});
}

TEST_F(Rebuild, ChangeDatabaseSettingsWritesTheNewSettings) {
  MakeEmptyBooks();
  TVLMDatabase db;
  Books(db);
  std::string log;
  // The last argument is the maximum number of connections, and 0 is refused with 20274. The same
  // page size and extent pass in the next call, where it is 20.
  EXPECT_EQ(CodeOf([&] { db.ChangeDatabaseSettings(log, false, "", craRijndael_128, 8192, 4, 0); }), 20274);
  EXPECT_TRUE(db.ChangeDatabaseSettings(log, false, "geheim", craBlowfish, 8192, 4, 20));
  EXPECT_EQ(log, "");
  EXPECT_EQ(db.Password(), "geheim");
  // Opening needs the new password, which the component has taken over. The getters are then read
  // from the opened database.
  db.Open();
  EXPECT_EQ(db.PageSize(), 8192);
  EXPECT_EQ(db.PageCountInExtent(), 4);
  EXPECT_EQ(db.MaxConnections(), 20);
  EXPECT_EQ(db.CryptoAlgorithm(), craBlowfish);
}

TEST_F(Rebuild, EventsRunBeforeProgressAndAfterInPlaceOfTheWaitWindow) {
  MakeEmptyBooks();
  TVLMDatabase db;
  Books(db);
  // With silent mode on, no window would appear anyway and the check for one below would prove
  // nothing.
  db.SetSilentMode(false);
  std::vector<std::string> seen;
  db.BeforeCompact = [&](plat::db::TComponent& Sender) {
    EXPECT_EQ(&Sender, &db);
    seen.push_back("before");
  };
  db.OnCompactProgress = [&](TVLMDatabase& Sender, int32_t Percent, bool& Continue) {
    EXPECT_EQ(&Sender, &db);
    EXPECT_TRUE(Continue);
    seen.push_back(std::to_string(Percent));
  };
  db.AfterCompact = [&](plat::db::TComponent&) { seen.push_back("after"); };
  EXPECT_TRUE(db.CompactDatabase());
  // The database has no tables, so progress is reported once, at 100.
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "100", "after"}));
  // Silent mode is off, so it is the progress handler that keeps the window away.
  EXPECT_FALSE(windows.LastWait);
  EXPECT_FALSE(db.frmWait);
}

TEST_F(Rebuild, WithoutHandlersTheWaitWindowShowsUnlessSilent) {
  struct TCase {
    const char* Name;
    bool Silent;
    std::function<void(TVLMDatabase&)> Run;
    // Null where no window may appear.
    const char* Text;
    // The expected ShowCount of the window. Where it is 0, the window is still created and its
    // position still runs to 100.
    int32_t ShownAtOnce;
  };
  std::string log;
  const TCase cases[] = {
      {"compact", false, [](TVLMDatabase& Db) { Db.CompactDatabase(); }, "Compacting Database...", 0},
      {"repair", false, [](TVLMDatabase& Db) { Db.RepairDatabase(); }, "Repairing Database...", 1},
      {"password", false, [](TVLMDatabase& Db) { Db.ChangePassword("neu"); }, "Changing Database Password...", 0},
      {"settings", false,
       [&](TVLMDatabase& Db) { Db.ChangeDatabaseSettings(log, false, "", craRijndael_128, 4096, 8, 5); },
       "Changing Database Settings...", 0},
      {"silent", true, [](TVLMDatabase& Db) { Db.CompactDatabase(); }, nullptr, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new file each round, because the password case leaves one that no longer opens without a
    // password.
    MakeEmptyBooks();
    TVLMDatabase db;
    Books(db);
    db.SetSilentMode(c.Silent);
    // Drops the window of the round before, which the silent case would otherwise find.
    windows.LastWait.reset();
    c.Run(db);
    // The component has let go of its window by now, while the recorded one can still be examined.
    EXPECT_FALSE(db.frmWait);
    if (!c.Text) {
      EXPECT_FALSE(windows.LastWait);
    } else {
      ASSERT_TRUE(windows.LastWait);
      EXPECT_EQ(windows.LastWait->Message, c.Text);
      EXPECT_EQ(windows.LastWait->ShowCount, c.ShownAtOnce);
      EXPECT_EQ(windows.LastWait->Position, 100);
    }
    std::filesystem::remove(path);
  }
}

// ------------------------------------------------------------ with tables

namespace {

// Starts from an empty file without a password. MakeTable and ChangeRows prepare the contents, and
// Dump turns them into text that can be compared before and after a rebuild.
class RebuildTables : public Rebuild {
protected:
  void SetUp() override { MakeEmptyBooks(); }

  // Table Name: ID integer (primary key), Konto text of 10 (index),
  // Data BLOB (unless WithBlob is false), with Rows rows; with KontoLater
  // the Konto index is made over the rows once they are stored.
  void MakeTable(const std::string& Name, int32_t Rows, bool WithBlob = true, bool KontoLater = false) {
    TVLMDatabase db;
    Books(db, "", "Make");
    db.Open();
    TVLMTable t;
    t.SetDatabaseName("Make");
    t.SetTableName(Name);
    t.AdvFieldDefs().Add("ID", aftInteger);
    t.AdvFieldDefs().Add("Konto", aftString, 10);
    if (WithBlob) t.AdvFieldDefs().Add("Data", aftBlob);
    t.AdvIndexDefs().Add("PK", "ID", ixPrimary);
    // Made together with the table, the index takes its keys one by one as the rows arrive, in
    // scattered order.
    if (!KontoLater) t.AdvIndexDefs().Add("IKonto", "Konto");
    t.CreateTable();
    t.Open();
    db.StartTransaction();
    for (int32_t i = 0; i < Rows; ++i) {
      // The Konto numbers run 0, 7, 14 up to 994, then 1, 8 and so on. 7 and 1000 have no common
      // factor, so a value returns after 1,000 rows and larger tables hold duplicate keys.
      std::vector<Variant> row{i, "K" + std::to_string(i * 7 % 1000)};
      // Every 2,500th value spans more than one BLOB block.
      const size_t size = i % 2500 == 1 ? 150000 : static_cast<size_t>(50 + i % 300);
      // Rows 1, 2501, 5001 and so on get 150,000 bytes, the others 50 to 349. Length and letter
      // follow the ID, so neighbouring rows hold different values.
      if (WithBlob) row.push_back(std::string(size, static_cast<char>('a' + i % 26)));
      t.AppendRecord(row);
    }
    db.Commit(false);
    if (KontoLater) {
      // The table is closed before the index is added over the stored rows.
      t.Close();
      t.AddIndex("IKonto", "Konto");
    }
  }
  // Deletes the rows of the open table whose ID divided by Divisor leaves
  // Rest.
  static void DeleteWhereIdGives(TVLMTable& T, int32_t Divisor, int32_t Rest) {
    // The loop has no step of its own because Delete already moves on to the following row.
    // Calling Next after it would leave that row unchecked.
    for (T.First(); !T.Eof();) {
      if (T.FieldByName("ID").AsInteger() % Divisor == Rest)
        T.Delete();
      else
        T.Next();
    }
  }
  // Appends rows whose keys fall among the stored ones and deletes every
  // fifth row, in table Name of the books file.
  void ChangeRows(const std::string& Name, int32_t From, int32_t Rows) {
    TVLMDatabase db;
    Books(db, "", "Change");
    db.Open();
    TVLMTable t;
    t.SetDatabaseName("Change");
    t.SetTableName(Name);
    t.Open();
    db.StartTransaction();
    // The new IDs continue after the stored ones; it is the Konto keys that fall among them. From
    // 21000 they run K0, K13, K26. Only ID and Konto are given, as for a table made without Data.
    for (int32_t i = From; i < From + Rows; ++i) t.AppendRecord({i, "K" + std::to_string(i * 13 % 1000)});
    // Takes IDs 2, 7, 12 and so on, old rows and new ones alike: 4,800 of 24,000.
    DeleteWhereIdGives(t, 5, 2);
    db.Commit(false);
  }
  // Every row of every table, in physical order and in the order of each
  // index.
  std::string Dump(const std::string& Password = "") {
    TVLMDatabase db;
    Books(db, Password, "Dump");
    std::vector<std::string> names;
    db.GetTablesList(names);
    // Sorted so that the text does not depend on the order in which the database lists its tables.
    // The repair test also relies on A, B and C coming in this order.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) {
      TVLMTable t;
      t.SetDatabaseName("Dump");
      t.SetTableName(name);
      // Reads the index names while the table is still closed, since each walk below sets its
      // index before opening.
      t.UpdateIndexDefs();
      std::vector<std::string> orders{""};
      for (int32_t i = 0; i < t.IndexDefs().Count(); ++i) orders.push_back(t.IndexDefs()[i].Name());
      for (const std::string& order : orders) {
        t.SetIndexName(order);
        t.Open();
        // Each walk gets a header line, so a difference shows which table and order it belongs to.
        // The repair test cuts the text at these headers.
        out += "== " + name + " by " + order + "\n";
        for (t.First(); !t.Eof(); t.Next()) {
          for (int32_t f = 0; f < t.Fields().Count(); ++f) out += t.Fields()[f].AsString() + "|";
          out += "\n";
        }
        // Closed after each walk so that the next index can be chosen.
        t.Close();
      }
    }
    return out;
  }
};

}  // namespace

TEST_F(RebuildTables, CompactGivesBackTheSpaceOfDeletedRowsAndKeepsTheRest) {
  MakeTable("T", 10000);
  {
    TVLMDatabase db;
    Books(db, "", "Del");
    db.Open();
    TVLMTable t;
    t.SetDatabaseName("Del");
    t.SetTableName("T");
    t.Open();
    db.StartTransaction();
    // Deletes the even IDs, 5,000 of 10,000 rows. The rows with large BLOB values, 1, 2501, 5001
    // and 7501, are odd and remain.
    DeleteWhereIdGives(t, 2, 0);
    db.Commit(false);
  }
  // Taken after the deletion, because the remaining rows are what the rebuild has to keep.
  const std::string before = Dump();
  const auto sizeBefore = std::filesystem::file_size(path);
  TVLMDatabase db;
  Books(db);
  EXPECT_TRUE(db.CompactDatabase());
  const auto size = std::filesystem::file_size(path);
  EXPECT_LT(size, sizeBefore);
  EXPECT_EQ(Dump(), before);
  // A second run finds nothing more to give back, so the size stays the same.
  EXPECT_TRUE(db.CompactDatabase());
  EXPECT_EQ(std::filesystem::file_size(path), size);
  EXPECT_EQ(FolderFiles(dir.File("")), std::vector<std::string>{"buch.quv"});
}

// Tables without BLOB columns go into the new file through the cursors, each
// in one batch of the storage layer; a table with them field by field: the
// rows, every index and every BLOB value are as before, also for a table of
// more rows than a copy once committed at a time.
TEST_F(RebuildTables, CompactKeepsTablesWithAndWithoutBlobsAsTheyWere) {
  MakeTable("N", 21000, false);
  MakeTable("T", 300);
  {
    TVLMDatabase db;
    Books(db, "", "Del");
    db.Open();
    for (const char* name : {"N", "T"}) {
      TVLMTable t;
      t.SetDatabaseName("Del");
      t.SetTableName(name);
      t.Open();
      db.StartTransaction();
      // IDs 1, 4, 7 and so on go: 7,000 rows of N and 100 of T. Row 1 of T, with its one large
      // BLOB value, is among them.
      DeleteWhereIdGives(t, 3, 1);
      db.Commit(false);
    }
  }
  const std::string before = Dump();
  const auto sizeBefore = std::filesystem::file_size(path);
  TVLMDatabase db;
  Books(db);
  EXPECT_TRUE(db.CompactDatabase());
  EXPECT_LT(std::filesystem::file_size(path), sizeBefore);
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(FolderFiles(dir.File("")), std::vector<std::string>{"buch.quv"});
}

// A compacted table's plain index of keys spread over the table is laid
// down from its sorted keys: the file is no larger than one whose index was
// made over the same rows, and rows added and deleted later keep every
// index walk as in that file.
TEST_F(RebuildTables, CompactLaysPlainIndexesDownAsMadeOverTheRows) {
  MakeTable("N", 21000, false);
  const std::string rows = Dump();
  {
    TVLMDatabase db;
    Books(db);
    EXPECT_TRUE(db.CompactDatabase());
  }
  EXPECT_EQ(Dump(), rows);
  // Kept before ChangeRows lets the file grow, to be compared with the second file at the same
  // stage.
  const auto compacted = std::filesystem::file_size(path);
  ChangeRows("N", 21000, 3000);
  const std::string changed = Dump();

  std::filesystem::remove(path);
  MakeEmptyBooks();
  // The same rows again, but the last argument has the Konto index made after they are stored.
  // This file is the measure for the compacted one.
  MakeTable("N", 21000, false, true);
  EXPECT_EQ(Dump(), rows);
  EXPECT_LE(compacted, std::filesystem::file_size(path));
  ChangeRows("N", 21000, 3000);
  // Both files had the same rows added and deleted, so equal dumps show that the rebuilt index
  // takes later changes like the other.
  EXPECT_EQ(Dump(), changed);
}

TEST_F(RebuildTables, AnAbortDuringTheSecondOfFourTablesChangesNothing) {
  // Four tables of 200 rows share the progress evenly: A ends at 25 percent and B at 50.
  for (const char* name : {"A", "B", "C", "D"}) MakeTable(name, 200, false);
  const std::string before = ReadFile(path);
  TVLMDatabase db;
  Books(db);
  int32_t last = -1;
  auto abortInB = [&](TVLMDatabase&, int32_t Percent, bool& Continue) {
    last = Percent;
    // The first report above 30 falls within B. last keeps the latest value, so a rebuild that ran
    // on would push it to 50 or more.
    if (Percent > 30) Continue = false;
  };
  db.OnChangeDatabaseSettingsProgress = abortInB;
  db.OnCompactProgress = abortInB;
  std::string log;
  // A user's abort is not raised as an error here: the call returns false and the log gives the
  // reason.
  EXPECT_FALSE(db.ChangeDatabaseSettings(log, false, "", craRijndael_128, 4096, 8, 10));
  EXPECT_GT(last, 25);
  EXPECT_LT(last, 50);
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_TRUE(ReadFile(path) == before);
  EXPECT_EQ(FolderFiles(dir.File("")), std::vector<std::string>{"buch.quv"});
  std::string message;
  // CompactDatabase has no log to fill, so the same abort comes out as error 30456 with the reason
  // in its message.
  EXPECT_EQ(CodeOf([&] { db.CompactDatabase(); }, &message), 30456);
  EXPECT_NE(message.find("Operation CompactDatabase failed: Terminated by User."), std::string::npos) << message;
  EXPECT_TRUE(ReadFile(path) == before);
  EXPECT_EQ(FolderFiles(dir.File("")), std::vector<std::string>{"buch.quv"});
}

TEST_F(RebuildTables, ChangePasswordKeepsEveryRow) {
  MakeTable("T", 300);
  const std::string before = Dump();
  TVLMDatabase db;
  Books(db);
  EXPECT_EQ(db.ChangePassword("neu"), "");
  EXPECT_EQ(Dump("neu"), before);
  TVLMDatabase old;
  Books(old, "", "Alt");
  // The component without a password must now fail, which shows that the file took the new one.
  EXPECT_EQ(CodeOf([&] { old.Open(); }), 30445);
}

TEST_F(RebuildTables, ARepairKeepsTheReadableTablesAndTheOriginal) {
  MakeTable("A", 100, false);
  MakeTable("B", 400, false);
  MakeTable("C", 100, false);
  const std::string sound = Dump();
  // Damage the pages of B: made after A and before C, they lie between.
  std::string damaged = ReadFile(path);
  // With 100, 400 and 100 rows, B holds roughly the part from one sixth to five sixths of the row
  // data. The middle third, which is overwritten, therefore lies inside it.
  std::fill(damaged.begin() + static_cast<long>(damaged.size() / 3),
            damaged.begin() + static_cast<long>(damaged.size() * 2 / 3), static_cast<char>(0xA5));
  // The temporary stream is closed at the end of the statement, so the damage is in the file
  // before the repair reads it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
  auto withoutB = [](const std::string& Dumped) {
    // Cuts from the first header of B to the first header of C, which takes out every walk of B.
    // This needs the tables in sorted order.
    const size_t b = Dumped.find("== B by "), c = Dumped.find("== C by ");
    return Dumped.substr(0, b) + Dumped.substr(c);
  };
  // Only the start of the log is compared. The cause that follows the quote may vary.
  const std::string problem = "Problem occured while copying table 'B': '";

  // Into a file of the caller's: false, the log, the original untouched.
  TVLMDatabase db;
  Books(db);
  std::string log;
  EXPECT_FALSE(db.RepairDatabase(dir.File("neu.quv"), log));
  EXPECT_EQ(log.rfind(problem, 0), 0u) << log;
  EXPECT_TRUE(ReadFile(path) == damaged);

  // In place: the readable tables replace the file, the original stays
  // beside it and the log says where.
  log = db.RepairDatabase();
  // The component still points at the damaged file, because the first repair wrote elsewhere. The
  // same problem is therefore reported again.
  EXPECT_EQ(log.rfind(problem, 0), 0u) << log;
  EXPECT_NE(log.find("The original database file was kept as '" + path + ".bak'."), std::string::npos) << log;
  EXPECT_TRUE(ReadFile(path + ".bak") == damaged);
  EXPECT_EQ(Dump(), withoutB(sound));
  // neu.quv is left from the first repair and the .bak file from the second. No working file
  // remains.
  EXPECT_EQ(FolderFiles(dir.File("")), (std::vector<std::string>{"buch.quv", "buch.quv.bak", "neu.quv"}));
}

TEST_F(RebuildTables, AFileThatWasNotClosedCorrectlyIsRebuiltWhenItOpens) {
  MakeTable("T", 50, false);
  const std::string sound = Dump();
  // Changes the header on disk while no component has the file open, so the next Open takes it for
  // one that was not closed correctly.
  quvtest::PatchHeader(path, VLMDBVersion, 1);
  // The answer has to be ready before Open, which asks its question while it runs.
  windows.MessageAnswers = {vmbYes};
  TVLMDatabase db;
  Books(db);
  db.SetSilentMode(false);
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_FALSE(db.Handle()->RepairNeeded);
  // Stops the test if the count is wrong, since the next line reads the first message.
  ASSERT_EQ(windows.Messages.size(), 1u);
  EXPECT_EQ(windows.Messages[0].Text, SVLMRepairQuestion);
  db.Close();
  EXPECT_EQ(Dump(), sound);
  // The rebuild on opening leaves no .bak file, unlike the repair in place in the test above.
  EXPECT_EQ(FolderFiles(dir.File("")), std::vector<std::string>{"buch.quv"});
}
