/*
 * Drives dataset components against a real database file in a temporary directory. The fixture
 * creates and opens the database Books. A test then adds table T or P through a data cursor on the
 * same handle, and its datasets find the database by name. The checks follow when a dataset
 * attaches to the database component and lets it go, how record numbers and bookmarks behave, and
 * what state a failed or refused change leaves behind. Errors are compared by engine code through
 * CodeOf or by framework message through DatabaseErrorOf.
 */
#include "engine/components/VLMDataSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "platform/db/DataSource.h"
#include "tests/engine/components/ComponentTestUtil.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using plat::db::TBookmark;
using quvtest::CodeOf;
using quvtest::DatabaseErrorOf;
using quvtest::TTableDataSet;

namespace {

class DataSet : public ::testing::Test {
protected:
  // Datasets look the component up by the name, while the file name says where the data lies. The
  // database has to be open before a test makes its table, because the table helpers work on
  // db.Handle().
  void SetUp() override {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(path);
    db.CreateDatabase();
    db.Open();
  }
  // Table T (ID autoincrement, A integer unique, N text of 20) with rows of
  // the values of A.
  void MakeTable(const std::vector<int64_t>& Values) { quvtest::CreateKeyedTable(db.Handle(), "T", Values); }
  // Table P (ID autoincrement, A integer, N text of 20) without indexes.
  void MakePlainTable() {
    // With no unique index on A, several rows can be posted with A left empty, which the insert
    // tests do.
    quvtest::TDataCursor(db.Handle(), "P")
        .Create({{"ID", aftAutoInc}, {"A", aftInteger}, {"N", aftString, 20}});
  }

  // Members are destroyed in reverse order, so db goes first, while the directory, the windows and
  // the engine scope still exist. dir must also stay ahead of path, whose initializer calls it.
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  std::string path = dir.File("books.quv");
  TVLMDatabase db;
};

}  // namespace

TEST_F(DataSet, OpeningWithoutADatabaseNameAttachesNoDatabase) {
  // The table exists and db is open, so the blank name is what makes the opening fail.
  MakeTable({1});
  TTableDataSet ds("", "T");
  EXPECT_EQ(DatabaseErrorOf([&] { ds.Open(); }), SVLMDatabaseNameBlank);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.Database(), nullptr);
  // A flag is what keeps a database attached, so a failed open must leave none set and neither
  // count on the component raised.
  EXPECT_EQ(ds.DBFlags(), 0);
  EXPECT_EQ(db.DataSetCount(), 0);
  EXPECT_EQ(db.RefCount(), 0);
}

TEST_F(DataSet, TheDatabaseIsHeldFromTheFirstReasonToTheLast) {
  MakeTable({1, 2});
  TTableDataSet ds("Books", "T");
  ds.Open();
  EXPECT_EQ(ds.Database(), &db);
  EXPECT_EQ(db.DataSetCount(), 1);
  EXPECT_EQ(db.RefCount(), 1);
  // A second reason (a prepared query) keeps it after closing.
  ds.SetDBFlag(dbfPrepared, true);
  // Close ends the cursor, but dbfPrepared still stands: the handle is gone while the database
  // stays attached and counted.
  ds.Close();
  EXPECT_EQ(ds.Handle(), nullptr);
  EXPECT_EQ(ds.Database(), &db);
  EXPECT_EQ(db.DataSetCount(), 1);
  // Clearing the last flag detaches the database and takes both counts from 1 back to 0.
  ds.SetDBFlag(dbfPrepared, false);
  EXPECT_EQ(ds.Database(), nullptr);
  EXPECT_EQ(db.DataSetCount(), 0);
  EXPECT_EQ(db.RefCount(), 0);
  // Closing the database component closes its datasets first.
  ds.Open();
  db.Close();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.Database(), nullptr);
}

TEST_F(DataSet, ADatasetWithoutCursorIsNotOpenedAndHoldsNothing) {
  // Used directly, the base class has no cursor to offer, so Open fails with 20001 although Books
  // names an open database.
  TVLMDataSet ds;
  ds.SetDatabaseName("Books");
  EXPECT_EQ(CodeOf([&] { ds.Open(); }), 20001);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.Database(), nullptr);
  EXPECT_EQ(db.DataSetCount(), 0);
}

TEST_F(DataSet, NamesMayChangeOnlyWhileClosed) {
  MakeTable({});
  TTableDataSet ds("Books", "T");
  // The in-memory setting and the database name go together: switching it on sets the name to
  // MEMORY, the lower-case spelling keeps it on, and another name switches it off.
  ds.SetInMemory(true);
  EXPECT_EQ(ds.DatabaseName(), "MEMORY");
  ds.SetDatabaseName("memory");
  EXPECT_TRUE(ds.InMemory());
  ds.SetDatabaseName("Books");
  EXPECT_FALSE(ds.InMemory());
  ds.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { ds.SetDatabaseName("Other"); }), VLMMsgOpenDatabase);
  EXPECT_NE(DatabaseErrorOf([&] { ds.SetSessionName("Other"); }), "");
  // The refused changes must leave the dataset on Books and in the session of db.
  EXPECT_EQ(ds.DatabaseName(), "Books");
  EXPECT_EQ(ds.DBSession(), db.Session());
  // The trailing space is part of the version text and is compared too.
  EXPECT_EQ(ds.CurrentVersion(), "7.91 ");
}

TEST_F(DataSet, InsertsAreCountedAndNumbered) {
  MakePlainTable();
  TTableDataSet ds("Books", "P");
  ds.Open();
  EXPECT_EQ(ds.BookmarkSize(), 7);
  EXPECT_TRUE(ds.IsEmpty());
  for (int i = 0; i < 5; ++i) {
    ds.Append();
    // A row that is not posted yet has no place in the table, so its number is -1.
    EXPECT_EQ(ds.RecNo(), -1);
    ds.Post();
  }
  EXPECT_EQ(ds.RecordCount(), 5);
  // First stands on record 1 and two steps lead to 3. SetRecNo then jumps straight to the last
  // record and back to the first.
  ds.First();
  ds.Next();
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 3);
  ds.SetRecNo(5);
  EXPECT_EQ(ds.RecNo(), 5);
  ds.SetRecNo(1);
  EXPECT_EQ(ds.RecNo(), 1);
  int walked = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) ++walked;
  EXPECT_EQ(walked, 5);
  ds.Close();
  // A closed dataset answers 0 here instead of raising an error.
  EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(DataSet, BookmarksOrderFindAndOutliveTheirRecords) {
  MakeTable({10, 20, 30});
  TTableDataSet ds("Books", "T");
  const TBookmark none;
  // Without bookmarks no cursor is needed.
  EXPECT_EQ(ds.CompareBookmarks(none, none), 0);
  ds.Open();
  ds.First();
  const TBookmark first = ds.GetBookmark();
  ASSERT_EQ(first.size(), 7u);
  ds.Last();
  const TBookmark last = ds.GetBookmark();
  // An empty bookmark counts as greater than a real one, giving 1, or -1 with the operands
  // swapped. Two empty ones are equal.
  EXPECT_EQ(ds.CompareBookmarks(none, first), 1);
  EXPECT_EQ(ds.CompareBookmarks(first, none), -1);
  EXPECT_EQ(ds.CompareBookmarks(none, none), 0);
  EXPECT_EQ(ds.CompareBookmarks(first, last), -1);
  EXPECT_EQ(ds.CompareBookmarks(last, first), 1);
  EXPECT_EQ(ds.CompareBookmarks(last, last), 0);
  ds.GotoBookmark(first);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_TRUE(ds.BookmarkValid(first));
  EXPECT_EQ(ds.RecNo(), 1);  // asking does not move the dataset
  // Rows 20 and 30 remain. The bookmark of the last row stays valid although its record number
  // drops from 3 to 2.
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(first));
  EXPECT_TRUE(ds.BookmarkValid(last));
  EXPECT_EQ(ds.RecordCount(), 2);
  // Going to the deleted row's bookmark raises 10026 instead of landing on a neighbouring row.
  EXPECT_EQ(CodeOf([&] { ds.GotoBookmark(first); }), 10026);
}

TEST_F(DataSet, FieldsComeFromTheTableAndDefinitionsAreReadWithoutHoldingTheDatabase) {
  MakeTable({1});
  TTableDataSet ds("Books", "T");
  // Update runs on a closed dataset, so it has to open the table by itself and let go of the
  // database again.
  ds.FieldDefs().Update();
  ASSERT_EQ(ds.FieldDefs().Count(), 3);
  EXPECT_EQ(ds.FieldDefs()[0].DataType(), plat::db::ftAutoInc);
  EXPECT_EQ(ds.FieldDefs()[1].DataType(), plat::db::ftInteger);
  EXPECT_EQ(ds.FieldDefs()[2].Size(), 20);
  // The table was opened only for reading them.
  EXPECT_EQ(ds.Handle(), nullptr);
  EXPECT_EQ(ds.Database(), nullptr);
  EXPECT_EQ(db.DataSetCount(), 0);
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.AdvFieldDefs().GetCount(), 3);
  EXPECT_EQ(ds.AdvFieldDefs().Find("N")->Size, 20);
  EXPECT_EQ(ds.RestructureFieldDefs().GetCount(), 3);
  ds.Close();
  EXPECT_EQ(ds.AdvFieldDefs().GetCount(), 0);
  EXPECT_EQ(ds.FieldCount(), 0);  // the default fields went with the table
}

TEST_F(DataSet, EditPostCancelAndDeleteChangeTheTable) {
  MakeTable({1, 2, 3});
  TTableDataSet ds("Books", "T");
  ds.Open();
  // Open creates these field objects and Close destroys them, so the references hold only while ds
  // stays open.
  plat::db::TField& a = ds.FieldByName("A");
  plat::db::TField& n = ds.FieldByName("N");
  ds.SetRecNo(2);
  ds.Edit();
  n.SetAsString("zwei");
  ds.Post();
  ds.Edit();
  n.SetAsString("verworfen");
  ds.Cancel();
  EXPECT_EQ(n.AsString(), "zwei");
  // A post that breaks the unique key stays in insert with the typed values.
  ds.Append();
  // Key 1 is already stored and A is unique, so Post must throw. ADD_FAILURE is reached only if it
  // does not.
  a.SetAsInteger(1);
  n.SetAsString("neu");
  try {
    ds.Post();
    ADD_FAILURE() << "a duplicate key was stored";
  } catch (const EVLMEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), cecEngineException);
  }
  EXPECT_EQ(ds.State(), plat::db::dsInsert);
  EXPECT_EQ(n.AsString(), "neu");
  // The dataset is still in insert, so correcting the key is enough: the next Post stores 4
  // together with the text typed before.
  a.SetAsInteger(4);
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 4);
  // The rows are now 1, 2, 3 and 4. Deleting the first leaves 2 with its edited text, 3 with N
  // never set, and 4.
  ds.SetRecNo(1);
  ds.Delete();
  std::vector<std::string> rows;
  for (ds.First(); !ds.Eof(); ds.Next()) rows.push_back(a.AsString() + ":" + n.AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"2:zwei", "3:", "4:neu"}));
  // What was stored is what another dataset reads.
  TTableDataSet other("Books", "T");
  other.Open();
  other.Last();
  EXPECT_EQ(other.FieldByName("N").AsString(), "neu");
  EXPECT_EQ(other.RecordCount(), 3);
}

// A list showing many rows asks for the record number as soon as a
// cancelled insert is browsing again, before the window is read anew: the
// cancelled row has none.
TEST_F(DataSet, ACancelledInsertAsksNoRecordNumberOfTheTable) {
  MakePlainTable();
  TTableDataSet ds("Books", "P");
  ds.Open();
  for (int i = 0; i < 3; ++i) {
    ds.Append();
    ds.Post();
  }
  std::vector<int32_t> seen;
  plat::db::TDataSource source(&ds);
  plat::db::TDataLink grid;
  // Twenty buffers against three rows make the window larger than the table.
  grid.SetBufferCount(20);
  grid.SetDataSource(&source);
  // The handler asks for the record number in the middle of the state change, before Append,
  // Insert or Cancel has returned.
  source.OnStateChange = [&](plat::db::TDataSource&) { seen.push_back(ds.RecNo()); };
  for (bool append : {true, false}) {
    SCOPED_TRACE(append);
    ds.Last();
    seen.clear();
    append ? ds.Append() : ds.Insert();
    ds.Cancel();
    // Two state changes are seen, into insert and back to browse, and both must give -1. Once
    // Cancel has returned, the dataset is on record 3 again.
    EXPECT_EQ(seen, (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(ds.RecNo(), 3);
  }
  // The handler goes first, so detaching the grid records nothing more.
  source.OnStateChange = nullptr;
  grid.SetDataSource(nullptr);
}

TEST_F(DataSet, AReadOnlyDatasetStoresAndDeletesNothing) {
  MakeTable({1, 2});
  TTableDataSet ds("Books", "T");
  ds.Open();
  ds.Append();
  ds.FieldByName("A").SetAsInteger(3);
  // Read-only is switched on after the insert has begun, so Post is the call that must refuse. The
  // row stays in insert and has to be cancelled.
  ds.SetReadOnly(true);
  std::string message;
  EXPECT_EQ(CodeOf([&] { ds.Post(); }, &message), 10032);
  EXPECT_NE(message.find("Dataset is in read only mode"), std::string::npos);
  EXPECT_EQ(ds.State(), plat::db::dsInsert);
  ds.Cancel();
  ds.First();
  // The framework refuses a delete before it reaches the dataset; the
  // dataset refuses it too.
  EXPECT_NE(DatabaseErrorOf([&] { ds.Delete(); }), "");
  // Calling InternalDelete directly goes past the framework's check and reaches the dataset's own,
  // which answers 10069.
  EXPECT_EQ(CodeOf([&] { ds.InternalDelete(); }, &message), 10069);
  EXPECT_NE(message.find("Dataset is in read only mode"), std::string::npos);
  EXPECT_FALSE(ds.CanModify());
  EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(DataSet, AGuidFieldHoldsItsThirtyEightCharacters) {
  // A GUID column is stored with its 38 characters; its definition gives no size.
  quvtest::TDataCursor(db.Handle(), "G").Create({{"ID", aftAutoInc}, {"G", aftGuid, 38}});
  TTableDataSet ds("Books", "G");
  ds.FieldDefs().Update();
  EXPECT_EQ(ds.FieldDefs()[1].Size(), 0);
  ds.Open();
  plat::db::TField& g = ds.FieldByName("G");
  EXPECT_EQ(g.DataType(), plat::db::ftGuid);
  // The field has room for 32 hexadecimal digits, 4 hyphens and 2 braces, although its definition
  // reports 0.
  EXPECT_EQ(g.Size(), 38);
  const std::string guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  ds.Append();
  g.SetAsString(guid);
  ds.Post();
  // Reopening makes the value come from the table. g belongs to the closed table's fields, so the
  // field is looked up again.
  ds.Close();
  ds.Open();
  EXPECT_EQ(ds.FieldByName("G").AsString(), guid);
}

TEST_F(DataSet, ADatabaseComponentMadeBeforeItsSessionJoinsItWhenADatasetOpens) {
  MakeTable({1});
  // db lets go of the file, which leaves named as the component that serves it.
  db.Close();
  TVLMDatabase named;
  named.SetDatabaseName("Named");
  named.SetDatabaseFileName(path);
  named.SetSessionName("Zweite");  // no such session yet: it stays in the default one
  TVLMSession second;
  second.SetSessionName("Zweite");
  // Creating the session does not move the component into it. That happens when the dataset opens
  // and looks for Named in its own session.
  ASSERT_EQ(second.FindDatabase("Named"), nullptr);
  // Declared last, ds is destroyed before the session and the database it uses.
  TTableDataSet ds("Named", "T");
  ds.SetSessionName("Zweite");
  ds.Open();
  EXPECT_EQ(ds.Database(), &named);
  EXPECT_EQ(named.Session(), &second);
  EXPECT_EQ(ds.DBSession(), &second);
  EXPECT_EQ(ds.RecordCount(), 1);
}
