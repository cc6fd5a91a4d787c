// Whole tables moved by the table component: copied into the same database,
// another file or MEMORY, imported from and exported to any dataset, and
// restructured while their rows stay.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "platform/db/MemDataSet.h"
#include "tests/engine/components/ComponentTestUtil.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/components/WaitWindowTestUtil.h"

using namespace vlm;
using plat::os::Variant;
using quvtest::CodeOf;

namespace {

// A table that cannot read the row whose Konto is Unreadable once armed,
// neither stepping onto it nor going to its number, as with a damaged page.
class TUnreadableRowTable : public TVLMTable {
public:
  // Compared with the whole text of Konto, so "K4" does not match "K40".
  std::string Unreadable;
  // Off at first, so that a test can open and prepare the table normally.
  bool Armed = false;

protected:
  plat::db::TGetResult GetRecord(plat::db::TRecordBuffer Buffer, plat::db::TGetMode GetMode, bool DoCheck) override {
    // The inherited call comes first because it fills the buffer from which Konto is read below.
    const plat::db::TGetResult result = TVLMTable::GetRecord(Buffer, GetMode, DoCheck);
    if (Armed && result == plat::db::grOK) {
      // Konto holds at most 10 characters, so the text and its end mark fit. The zeros make it a
      // proper string in any case.
      char konto[16] = {};
      if (GetRecordFieldData(Buffer, FieldByName("Konto"), konto) && Unreadable == konto)
        throw EVLMException(20153, "Page is not a record page of the table");
    }
    return result;
  }
};

// Two file databases in one session, so a copy can go to another file and be read back there by
// database name. The databases are declared last and so destroyed first, while the windows and the
// engine they use still exist.
class TableCopy : public ::testing::Test {
protected:
  void SetUp() override {
    const std::tuple<TVLMDatabase*, const char*, std::string> databases[] = {{&books, "Books", path},
                                                                             {&other, "Other", otherPath}};
    for (const auto& [db, name, file] : databases) {
      db->SetDatabaseName(name);
      db->SetDatabaseFileName(file);
      // Keeps wait windows away by default. A test about windows has to switch this off itself.
      db->SetSilentMode(true);
      db->CreateDatabase();
      db->Open();
    }
  }

  static void Bind(TVLMTable& T, const std::string& Name = "T", const std::string& Database = "Books") {
    T.SetDatabaseName(Database);
    T.SetTableName(Name);
  }
  // Table T: ID autoincrement, Konto text of 10, Betrag currency, with a
  // unique index on Konto; the rows Konto "K<i>", Betrag i * 1.5.
  void MakeTable(int32_t Rows, const std::string& Name = "T") {
    TVLMTable t;
    Bind(t, Name);
    t.AdvFieldDefs().Add("ID", aftAutoInc);
    t.AdvFieldDefs().Add("Konto", aftString, 10);
    t.AdvFieldDefs().Add("Betrag", aftCurrency);
    t.AdvIndexDefs().Add("IKonto", "Konto", ixUnique);
    t.CreateTable();
    t.Open();
    // The empty value for ID leaves the number to the autoincrement. For i = 3 the row is ID 3,
    // Konto "K3" and Betrag 4.5.
    for (int32_t i = 1; i <= Rows; ++i) t.AppendRecord({Variant(), "K" + std::to_string(i), i * 1.5});
  }
  // Every row as "ID|Konto|Betrag", in the table's order.
  static std::vector<std::string> Rows(TVLMTable& T) {
    std::vector<std::string> rows;
    // A table that was closed is closed again afterwards. One that was open stays open but ends
    // behind its last row, so its earlier position is lost.
    const bool wasOpen = T.Active();
    T.Open();
    for (T.First(); !T.Eof(); T.Next()) {
      std::string row;
      for (int32_t i = 0; i < T.Fields().Count(); ++i) row += (i ? "|" : "") + T.Fields()[i].AsString();
      rows.push_back(row);
    }
    if (!wasOpen) T.Close();
    return rows;
  }
  std::vector<std::string> Rows(const std::string& Name, const std::string& Database = "Books") {
    TVLMTable t;
    Bind(t, Name, Database);
    return Rows(t);
  }
  bool Exists(const std::string& Name, const std::string& Database = "Books") {
    TVLMTable t;
    Bind(t, Name, Database);
    return t.Exists();
  }
  std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    // Lists what is really stored in the file, which is how the tests notice a working table left
    // behind.
    books.GetTablesList(names);
    return names;
  }

  TVLMEngineScope engine;
  quvtest::TRecordingWindows windows;
  // Refers to windows, so it has to be declared after it.
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  std::string path = dir.File("books.quv");
  std::string otherPath = dir.File("other.quv");
  TVLMDatabase books;
  TVLMDatabase other;
};

}  // namespace

// ----------------------------------------------------------------- copy

TEST_F(TableCopy, CopyIntoAnotherFileKeepsRowsAndIndexesOrOnlyRows) {
  MakeTable(50);
  const std::vector<std::string> rows = Rows("T");
  for (bool copyIndexes : {true, false}) {
    SCOPED_TRACE(copyIndexes);
    TVLMTable t;
    Bind(t);
    std::string log;
    bool Continue = true;
    const std::string name = copyIndexes ? "Mit" : "Ohne";
    // The destination is given by file path here, while the copy is read back through the
    // component Other that has the same file open. Of the three flags, the first turns errors into
    // log text, the second overwrites an existing table and the third takes the indexes along.
    EXPECT_TRUE(t.CopyTable(name, log, Continue, otherPath, "", false, false, copyIndexes, 0, 100));
    EXPECT_EQ(log, "");
    // The table was closed before the copy and is closed again after it.
    EXPECT_FALSE(t.Active());
    TVLMTable copy;
    Bind(copy, name, "Other");
    EXPECT_EQ(Rows(copy), rows);
    copy.UpdateIndexDefs();
    EXPECT_EQ(copy.IndexDefs().Count(), copyIndexes ? 1 : 0);
  }
}

// A copy of more rows than one commit takes goes in several commits: the
// copy holds every row, and its plain index, with many equal keys, walks
// the keys in the order of the original's index.
TEST_F(TableCopy, ACopyOfSeveralCommitsKeepsItsIndexInKeyOrder) {
  TVLMTable t;
  Bind(t, "G");
  t.AdvFieldDefs().Add("ID", aftInteger);
  t.AdvFieldDefs().Add("Konto", aftString, 10);
  t.AdvIndexDefs().Add("IKonto", "Konto");
  t.CreateTable();
  t.Open();
  constexpr int32_t n = 41000;
  // One transaction around all the inserts, so they are not committed row by row.
  books.StartTransaction();
  // The keys run through 300 values, since 7 and 300 have no common factor: i = 43 gives 301 % 300
  // = 1, so "K1". With 41000 rows each key occurs 136 or 137 times.
  for (int32_t i = 0; i < n; ++i) t.AppendRecord({i, "K" + std::to_string(i * 7 % 300)});
  books.Commit(false);
  t.Close();
  std::string log;
  bool Continue = true;
  EXPECT_TRUE(t.CopyTable("Kopie", log, Continue, otherPath, "", false, false, true, 0, 100));
  EXPECT_EQ(log, "");
  // The keys in index order, and the IDs seen.
  auto walk = [](TVLMTable& T, std::vector<bool>& Seen) {
    T.SetIndexName("IKonto");
    T.Open();
    std::vector<std::string> keys;
    for (T.First(); !T.Eof(); T.Next()) {
      keys.push_back(T.FieldByName("Konto").AsString());
      const int32_t id = T.FieldByName("ID").AsInteger();
      // An ID met twice fails here, and one outside the range makes at() throw. A row that is
      // missing shows up later, as a gap in Seen.
      EXPECT_FALSE(Seen.at(static_cast<size_t>(id))) << id;
      Seen.at(static_cast<size_t>(id)) = true;
    }
    T.Close();
    return keys;
  };
  std::vector<bool> seen(n, false), seenCopy(n, false);
  TVLMTable copy;
  Bind(copy, "Kopie", "Other");
  const std::vector<std::string> keys = walk(copy, seenCopy);
  EXPECT_EQ(keys.size(), static_cast<size_t>(n));
  // Just the keys are compared in order, because rows with equal keys may stand in a different
  // order in the copy. This call also fills seen, so the comparison of the two ID lists has to
  // come after it.
  EXPECT_EQ(keys, walk(t, seen));
  EXPECT_EQ(seenCopy, seen);
}

TEST_F(TableCopy, CopyIntoMemoryAgainNeedsOverwrite) {
  MakeTable(5);
  TVLMTable t;
  Bind(t);
  t.Open();
  // Moves to the second row, K2, so that a copy which left the table on its first row would be
  // noticed.
  t.Next();
  EXPECT_TRUE(t.CopyTable("T", "MEMORY"));
  // An open table is back on its record.
  EXPECT_TRUE(t.Active());
  EXPECT_EQ(t.FieldByName("Konto").AsString(), "K2");
  EXPECT_EQ(Rows("T", "MEMORY"), Rows("T"));
  std::string message;
  // This short form raises the error. The long form below, with its first flag set, answers false
  // and writes the same text to the log.
  EXPECT_EQ(CodeOf([&] { t.CopyTable("T", "MEMORY"); }, &message), 10515);
  EXPECT_EQ(message.rfind("Table 'MEMORY.T' already exists", 0), 0u) << message;
  std::string log;
  bool Continue = true;
  EXPECT_FALSE(t.CopyTable("T", log, Continue, "MEMORY", "", true, false, true, 0, 100));
  EXPECT_EQ(log, "Table 'MEMORY.T' already exists\r\n");
  // The second flag replaces the table that made the two attempts before fail.
  EXPECT_TRUE(t.CopyTable("T", log, Continue, "MEMORY", "", false, true, true, 0, 100));
  TVLMTable memory;
  Bind(memory, "T", "MEMORY");
  memory.DeleteTable();
}

TEST_F(TableCopy, ATableIsNeverCopiedOntoItself) {
  MakeTable(5);
  const std::vector<std::string> rows = Rows("T");
  TVLMTable t;
  Bind(t);
  std::string log;
  bool Continue = true;
  // With overwriting too: the rows would be deleted before they are read.
  for (const std::string& file : {std::string(), path, dir.File("./books.quv")}) {
    SCOPED_TRACE(file);
    std::string message;
    // The table name differs in case as well, which must not hide that it is the same table.
    EXPECT_EQ(CodeOf([&] { t.CopyTable("t", log, Continue, file, "", false, true, true, 0, 100); }, &message), 30447);
    EXPECT_NE(message.find("into it self"), std::string::npos);
  }
  // With errors going to the log, the refusal is a false answer and the rows stay untouched.
  EXPECT_FALSE(t.CopyTable("T", log, Continue, "", "", true, true, true, 0, 100));
  EXPECT_NE(log.find("Cannot copy table '"), std::string::npos);
  EXPECT_EQ(Rows("T"), rows);
}

TEST_F(TableCopy, AnAbortedCopyAnswersFalseAndLeavesNoTable) {
  MakeTable(100);
  TVLMTable t;
  Bind(t);
  int32_t reports = 0;
  // The first report goes on and the second one stops the copy, when part of the 100 rows is
  // already on its way.
  t.OnCopyProgress = [&](TVLMTable&, int32_t, bool& Continue) { Continue = ++reports < 2; };
  std::string log;
  bool Continue = true;
  EXPECT_FALSE(t.CopyTable("Kopie", log, Continue, "", "", false, false, true, 0, 100));
  // The caller's variable carries the stop outwards, so a loop over several tables can end there
  // too.
  EXPECT_FALSE(Continue);
  EXPECT_EQ(log, "Terminated by User.\r\n");
  // Unlike a stopped batch move, which keeps its rows, a stopped copy removes the unfinished
  // table.
  EXPECT_FALSE(Exists("Kopie"));
}

TEST_F(TableCopy, ACopyThatLostARowAnswersFalse) {
  MakeTable(10);
  TUnreadableRowTable t;
  Bind(t);
  t.Unreadable = "K4";
  // Armed just when the copy begins, so that the damage hits the copying and not the opening of
  // the table.
  t.BeforeCopy = [&](plat::db::TDataSet&) { t.Armed = true; };
  std::string log;
  bool Continue = true;
  // The copy is kept with the rows that could be read, but the answer is false because it is not
  // complete.
  EXPECT_FALSE(t.CopyTable("Kopie", log, Continue, otherPath, "", false, false, true, 0, 100));
  EXPECT_NE(log.find("Record #4 corrupted and skipped."), std::string::npos) << log;
  // Row 4 is left out and the copy goes on behind it, so 9 of the 10 rows arrive.
  EXPECT_EQ(Rows("Kopie", "Other").size(), 9u);
}

TEST_F(TableCopy, CopyEventsAndWaitWindow) {
  MakeTable(3);
  TVLMTable t;
  Bind(t);
  std::vector<std::string> seen;
  t.BeforeCopy = [&](plat::db::TDataSet& D) {
    EXPECT_EQ(&D, &t);
    seen.push_back("before");
  };
  t.OnCopyProgress = [&](TVLMTable& S, int32_t Percent, bool&) {
    EXPECT_EQ(&S, &t);
    seen.push_back(std::to_string(Percent));
  };
  t.AfterCopy = [&](plat::db::TDataSet&) { seen.push_back("after"); };
  EXPECT_TRUE(t.CopyTable("Kopie"));
  // One report for each row, rounded to whole percents: 1 of 3 is 33, 2 of 3 is 67, and the last
  // is 100.
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "33", "67", "100", "after"}));

  // Without handlers the wait window shows unless the database is silent.
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    books.SetSilentMode(silent);
    // The recorded window outlives the copy, so it is cleared here. Otherwise the silent round
    // would still see the one from the round before.
    windows.LastWait.reset();
    TVLMTable u;
    Bind(u);
    EXPECT_TRUE(u.CopyTable(silent ? "K2" : "K1"));
    // The table has let go of its window by the time the copy returns.
    EXPECT_FALSE(u.frmWait);
    if (silent) {
      EXPECT_FALSE(windows.LastWait);
    } else {
      ASSERT_TRUE(windows.LastWait);
      EXPECT_EQ(windows.LastWait->Message, "Copy Table...");
      EXPECT_EQ(windows.LastWait->Position, 100);
    }
  }
}

// --------------------------------------------------------------- import

TEST_F(TableCopy, ImportFromAMemoryDatasetSkipsAnIndexWithoutFields) {
  plat::db::TMemDataSet source;
  source.FieldDefs().Add("Nr", plat::db::ftInteger);
  source.FieldDefs().Add("Name", plat::db::ftString, 20);
  source.CreateDataSet();
  for (int i = 1; i <= 3; ++i) source.AppendRecord({i, "N" + std::to_string(i)});
  plat::db::TIndexDefs indexes;
  // This index has no name. It is imported all the same and gets the name idxPrimaryKey, as
  // checked below.
  indexes.Add("", "Nr", plat::db::ixPrimary);
  // An index without fields cannot be made, so this one has to be skipped without losing the
  // others.
  indexes.Add("Leer", "");
  indexes.Add("IName", "Name");

  TVLMTable t;
  Bind(t, "Import");
  std::string log;
  // The answer is false because of the one skipped index, although the rows and the two other
  // indexes are imported.
  EXPECT_FALSE(t.ImportTable(source, log, &indexes));
  EXPECT_EQ(log, "Cannot import index 'Leer'. Index type is not supported, index skipped");
  EXPECT_EQ(Rows(t), (std::vector<std::string>{"1|N1", "2|N2", "3|N3"}));
  t.UpdateIndexDefs();
  ASSERT_EQ(t.IndexDefs().Count(), 2);
  EXPECT_EQ(t.IndexDefs()[0].Name(), "idxPrimaryKey");
  EXPECT_EQ(t.IndexDefs()[1].Name(), "IName");
}

TEST_F(TableCopy, ImportFromAnEngineTableTakesItsAdvancedDefinitions) {
  MakeTable(4);
  TVLMTable source;
  Bind(source);
  source.Open();
  TVLMTable t;
  Bind(t, "Import", "Other");
  EXPECT_TRUE(t.ImportTable(source));
  EXPECT_EQ(Rows(t), Rows(source));
  // Rows has closed the table again, so it is opened once more before its definitions are read.
  t.Open();
  EXPECT_EQ(t.AdvFieldDefs().Count(), 3);
}

// --------------------------------------------------------------- export

TEST_F(TableCopy, ExportFillsAnyDataset) {
  MakeTable(3);
  TVLMTable t;
  Bind(t);
  plat::db::TMemDataSet dest;
  int created = 0;
  // The function is called to make the destination. By then the export has put the field
  // definitions into dest, which had none, so CreateDataSet knows the three columns. The export
  // opens the closed dataset itself.
  EXPECT_TRUE(t.ExportTable(dest, [&] {
    ++created;
    dest.CreateDataSet();
    dest.Close();
  }));
  EXPECT_EQ(created, 1);
  dest.Open();
  std::vector<std::string> rows;
  for (dest.First(); !dest.Eof(); dest.Next())
    rows.push_back(dest.Fields()[0].AsString() + "|" + dest.Fields()[1].AsString() + "|" +
                   dest.Fields()[2].AsString());
  EXPECT_EQ(rows, Rows("T"));

  std::string log;
  plat::db::TMemDataSet failing;
  // An error thrown while the destination is being made does not leave ExportTable in the form
  // with a log. It becomes a false answer and a line of text.
  EXPECT_FALSE(t.ExportTable(failing, [] { throw EVLMException(1, "kaputt"); }, log));
  EXPECT_EQ(log.rfind("Error exporting table. Cannot create table due to error: kaputt", 0), 0u) << log;
}

// ----------------------------------------------------------- restructure

TEST_F(TableCopy, RestructureRenamesAndDropsColumnsKeepingTheValues) {
  MakeTable(20);
  const std::vector<std::string> rows = Rows("T");
  TVLMTable t;
  Bind(t);
  // Opening fills the restructure definitions from the stored table, and they stay after closing.
  // Without this there would be no definition number 2 to rename below.
  t.Open();
  t.Close();
  // Definitions count from 0, so 2 is Betrag after ID and Konto. The definition is changed in
  // place, which lets the restructure see a renamed column and carry its values over.
  t.RestructureFieldDefs().GetDef(2)->Name = "Summe";
  std::string log;
  EXPECT_TRUE(t.RestructureTable(log));
  EXPECT_EQ(log, "");
  EXPECT_EQ(t.TableName(), "T");
  EXPECT_EQ(Rows("T"), rows);
  t.Open();
  EXPECT_NE(t.FindField("Summe"), nullptr);
  EXPECT_EQ(t.FindField("Betrag"), nullptr);
  t.Close();

  t.RestructureFieldDefs().DeleteFieldDef("Konto");
  // The index IKonto is on the column just dropped, so its definition has to go as well.
  t.RestructureIndexDefs().Clear();
  EXPECT_TRUE(t.RestructureTable(log));
  std::vector<std::string> left;
  // Cuts the middle column out of the old rows: the part before the first bar is joined to the
  // part from the last bar on, so "3|K3|x" becomes "3|x".
  for (const std::string& row : rows) left.push_back(row.substr(0, row.find('|')) + row.substr(row.rfind('|')));
  EXPECT_EQ(Rows("T"), left);
  // T stands alone in the file, so no working table of the restructure is left.
  EXPECT_EQ(TableNames(), std::vector<std::string>{"T"});
}

TEST_F(TableCopy, ARestructureThatCannotBeDoneLeavesTheTableAsItWas) {
  MakeTable(10);
  const std::vector<std::string> rows = Rows("T");
  TVLMTable t;
  Bind(t);
  t.Open();
  t.Close();
  // Looks at the component's table name, the tables in the file, the rows and the width of Konto.
  // A half-finished restructure would show in at least one of them.
  auto sameAsBefore = [&] {
    EXPECT_EQ(t.TableName(), "T");
    EXPECT_EQ(TableNames(), std::vector<std::string>{"T"});
    EXPECT_EQ(Rows("T"), rows);
    t.Open();
    EXPECT_EQ(t.FieldByName("Konto").Size(), 10);
    t.Close();
  };

  // A structure that cannot be created: a text column of size 0.
  t.RestructureFieldDefs().GetDef(1)->Size = 0;
  std::string log;
  EXPECT_FALSE(t.RestructureTable(log));
  EXPECT_EQ(log.rfind("Error restructuring table. Cannot create table due to error: ", 0), 0u) << log;
  sameAsBefore();

  // Stopped by the user.
  t.Open();
  // Opening and closing reads the definitions again, so the size of 0 from the attempt before does
  // not spoil this one.
  t.Close();
  t.RestructureFieldDefs().GetDef(2)->Name = "Summe";
  // Stops at the first report, when the new table exists but the old one has not been replaced.
  t.OnRestructureProgress = [](TVLMTable&, int32_t, bool& Continue) { Continue = false; };
  // Emptied so that the exact comparison below does not depend on the text of the attempt before.
  log.clear();
  EXPECT_FALSE(t.RestructureTable(log));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  sameAsBefore();

  // Inside a transaction: refused before anything is renamed.
  t.OnRestructureProgress = nullptr;
  books.StartTransaction();
  // Called without a log, so the refusal arrives as an error with its code.
  EXPECT_EQ(CodeOf([&] { t.RestructureTable(); }), 20180);
  books.Rollback();
  sameAsBefore();
}

// ---------------------------------------------------------------- events

TEST_F(TableCopy, EveryOperationRunsItsEventsOrItsWaitWindow) {
  MakeTable(3);
  // SetUp made the database silent, and the rounds without handlers would then have no window to
  // look at.
  books.SetSilentMode(false);
  plat::db::TMemDataSet memory;
  // Counts the import runs, so each one gets a table name of its own, Import1 and then Import2.
  int imports = 0;
  // Text is both the trace label and the message expected in the wait window. SetEvents assigns
  // the three handlers of the operation, and Run carries it out on a table bound to T.
  struct TCase {
    const char* Text;
    std::function<void(TVLMTable&, std::vector<std::string>&)> SetEvents;
    std::function<bool(TVLMTable&)> Run;
  };
  auto note = [](std::vector<std::string>& Seen, const char* What) {
    // The handler keeps a reference to Seen, so the list has to live as long as the table that
    // holds the handler.
    return [&Seen, What](plat::db::TDataSet&) { Seen.push_back(What); };
  };
  auto progress = [](std::vector<std::string>& Seen) {
    return [&Seen](TVLMTable&, int32_t Percent, bool&) { Seen.push_back(std::to_string(Percent)); };
  };
  const TCase cases[] = {
      {"Import Table...",
       [&](TVLMTable& T, std::vector<std::string>& Seen) {
         T.BeforeImport = note(Seen, "before");
         T.OnImportProgress = progress(Seen);
         T.AfterImport = note(Seen, "after");
       },
       [&](TVLMTable& T) {
         TVLMTable source;
         Bind(source);
         source.Open();
         // Points the component away from T, which is the source here, to a table that does not
         // exist yet.
         T.SetTableName("Import" + std::to_string(++imports));
         return T.ImportTable(source);
       }},
      {"Export Table...",
       [&](TVLMTable& T, std::vector<std::string>& Seen) {
         T.BeforeExport = note(Seen, "before");
         T.OnExportProgress = progress(Seen);
         T.AfterExport = note(Seen, "after");
       },
       [&](TVLMTable& T) {
         return T.ExportTable(memory, [&] {
           memory.CreateDataSet();
           memory.Close();
         });
       }},
      {"Restructure Table...",
       [&](TVLMTable& T, std::vector<std::string>& Seen) {
         T.BeforeRestructure = note(Seen, "before");
         T.OnRestructureProgress = progress(Seen);
         T.AfterRestructure = note(Seen, "after");
       },
       [&](TVLMTable& T) {
         // Loads the present structure as the one to restructure to. Nothing is changed in it,
         // since the events matter here and not the result.
         T.Open();
         T.Close();
         return T.RestructureTable();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    for (bool handlers : {true, false}) {
      windows.LastWait.reset();
      std::vector<std::string> seen;
      // Declared after seen and so destroyed before it, which keeps the references in its handlers
      // valid.
      TVLMTable t;
      Bind(t);
      if (handlers) c.SetEvents(t, seen);
      EXPECT_TRUE(c.Run(t));
      EXPECT_FALSE(t.frmWait);
      if (handlers) {
        // At least one report between before and after; the exact percentages are left to the copy
        // test. Stopping here on a shorter list also keeps front and back from being called on an
        // empty one.
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front(), "before");
        EXPECT_EQ(seen.back(), "after");
        // The handlers take the place of the window, so none was made.
        EXPECT_FALSE(windows.LastWait);
      } else {
        ASSERT_TRUE(windows.LastWait);
        EXPECT_EQ(windows.LastWait->Message, c.Text);
      }
    }
  }
}
