#include "engine/components/VLMTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "platform/db/ChangeStamps.h"
#include "tests/engine/components/ComponentTestUtil.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::DatabaseErrorOf;

namespace {

// Whether an engine message is Text followed by its native code.
bool IsMessage(const std::string& Message, const std::string& Text) { return Message.rfind(Text + " - Native", 0) == 0; }

class Table : public ::testing::Test {
protected:
  void SetUp() override {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(path);
    db.CreateDatabase();
    db.Open();
  }

  // A table component on Name of the database "Books".
  static void Bind(TVLMTable& T, const std::string& Name = "T", const std::string& Database = "Books") {
    T.SetDatabaseName(Database);
    T.SetTableName(Name);
  }
  // Table Name: ID integer, A integer, B text of 20, with an index IAB on
  // A;B and the rows (A, B).
  void MakeTable(const std::vector<std::pair<int, std::string>>& Rows, const std::string& Name = "T") {
    TVLMTable t;
    Bind(t, Name);
    t.AdvFieldDefs().Add("ID", aftAutoInc);
    t.AdvFieldDefs().Add("A", aftInteger);
    t.AdvFieldDefs().Add("B", aftString, 20);
    t.AdvIndexDefs().Add("IAB", "A;B");
    t.CreateTable();
    t.Open();
    for (const auto& [a, b] : Rows) t.AppendRecord({plat::os::Variant(), a, b});
  }
  std::vector<std::string> ColumnB(TVLMTable& T) {
    std::vector<std::string> values;
    for (T.First(); !T.Eof(); T.Next()) values.push_back(T.FieldByName("B").AsString());
    return values;
  }
  int32_t RowCount(const std::string& Name = "T") {
    TVLMTable t;
    Bind(t, Name);
    t.Open();
    return t.RecordCount();
  }

  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  std::string path = dir.File("books.quv");
  TVLMDatabase db;
};

}  // namespace

TEST_F(Table, CreateTableFromFieldDefsFillsTheAdvancedDefinitions) {
  TVLMTable t;
  Bind(t);
  t.FieldDefs().Add("ID", plat::db::ftInteger);
  t.FieldDefs().Add("Name", plat::db::ftString, 20);
  t.FieldDefs().Add("Key", plat::db::ftGuid);
  t.CreateTable();
  EXPECT_TRUE(t.Exists());
  ASSERT_EQ(t.AdvFieldDefs().Count(), 3);
  EXPECT_EQ(t.AdvFieldDefs().Def(0)->DataType, aftInteger);
  EXPECT_EQ(t.AdvFieldDefs().Def(1)->Size, 20);
  EXPECT_EQ(t.AdvFieldDefs().Def(2)->DataType, aftGuid);
  EXPECT_EQ(t.AdvFieldDefs().Def(2)->Size, 38);
  t.Open();
  t.AppendRecord({7, "Sieben", "{00000000-0000-0000-0000-000000000001}"});
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("Name").AsString(), "Sieben");
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 7);
}

TEST_F(Table, AdvancedDefinitionsAreValidatedBeforeAnythingIsCreated) {
  struct TCase {
    const char* Name;
    TVLMAdvancedFieldType Type;
    int32_t Size;
    TVLMCompressionAlgorithm Algorithm;
    uint8_t Mode;
    int32_t Code;
    const char* Message;
  };
  const TCase cases[] = {
      {"S", aftString, 0, acaNone, 0, 30453, "Cannot create table 'T' with field: S STRING(0)"},
      {"", aftInteger, 0, acaNone, 0, 30499, "Missing field name. FieldNo=1, table 'T'"},
      {"M", aftBlob, 0, acaZLIB, 0, 20257,
       "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'M'. Cannot create table 'T'"},
      {"M", aftBlob, 0, acaZLIB, 10, 20257,
       "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'M'. Cannot create table 'T'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    TVLMTable t;
    Bind(t);
    t.AdvFieldDefs().Add("ID", aftInteger);
    t.AdvFieldDefs().Add(c.Name, c.Type, c.Size, false, c.Algorithm, c.Mode);
    std::string message;
    EXPECT_EQ(CodeOf([&] { t.CreateTable(); }, &message), c.Code);
    EXPECT_TRUE(IsMessage(message, c.Message)) << message;
    EXPECT_FALSE(t.Exists());
    EXPECT_EQ(t.DBFlags(), 0);
  }
}

TEST_F(Table, AdvancedDefinitionsAreNormalisedOnCreate) {
  TVLMTable t;
  Bind(t);
  t.AdvFieldDefs().Add("I", aftInteger, 10);
  TVLMAdvFieldDef* empty = t.AdvFieldDefs().Add("E", aftString, 10);
  empty->DefaultValue.SetData("", 0, bftVarchar, true);
  ASSERT_FALSE(empty->DefaultValue.IsNull());
  t.AdvFieldDefs().Add("G", aftGuid);
  t.CreateTable();
  EXPECT_EQ(t.AdvFieldDefs().Def(0)->Size, 0);
  EXPECT_TRUE(empty->DefaultValue.IsNull());
  EXPECT_EQ(t.AdvFieldDefs().Def(2)->Size, 38);
  // Read back from the table.
  t.Open();
  EXPECT_EQ(t.AdvFieldDefs().Def(0)->Size, 0);
  EXPECT_TRUE(t.AdvFieldDefs().Def(1)->DefaultValue.IsNull());
  t.Append();
  EXPECT_TRUE(t.FieldByName("E").IsNull());
  t.Cancel();
}

TEST_F(Table, OnlyColumnsOfASizedTypeKeepTheirIndexedSize) {
  TVLMTable t;
  Bind(t);
  t.AdvFieldDefs().Add("S", aftString, 30);
  t.AdvFieldDefs().Add("I", aftInteger);
  t.AdvIndexDefs().Add("ByS", "S", 0, false, {}, {}, "5");
  t.AdvIndexDefs().Add("ByI", "I", 0, false, {}, {}, "5");
  t.AdvIndexDefs().Add("Both", "S;I", 0, false, {}, {}, "7;0");
  t.CreateTable();
  EXPECT_EQ(t.AdvIndexDefs().Find("ByS")->MaxIndexedSizes, "5");
  EXPECT_EQ(t.AdvIndexDefs().Find("ByI")->MaxIndexedSizes, "20");
  EXPECT_EQ(t.AdvIndexDefs().Find("Both")->MaxIndexedSizes, "7;20");
  t.Open();
  t.UpdateIndexDefs();
  EXPECT_EQ(t.AdvIndexDefs().Find("ByS")->MaxIndexedSizes, "5");
  EXPECT_EQ(t.AdvIndexDefs().Find("ByI")->MaxIndexedSizes, "20");
  EXPECT_EQ(t.RestructureIndexDefs().Find("Both")->MaxIndexedSizes, "7;20");
  EXPECT_EQ(t.IndexDefs().Find("Both").Fields(), "S;I");
}

TEST_F(Table, StructureOperationsAreRefusedInsideATransaction) {
  MakeTable({{1, "a"}, {2, "b"}});
  TVLMTable t;
  Bind(t);
  t.SetDBFlag(dbfPrepared, true);  // holds the database so that it can start a transaction
  db.StartTransaction();
  struct TCase {
    int32_t Code;
    const char* Operation;
    std::function<void()> Run;
  };
  const TCase cases[] = {
      {20182, "CreateTable", [&] { t.CreateTable(); }},
      {20181, "RenameTable", [&] { t.RenameTable("U"); }},
      {20183, "DeleteTable", [&] { t.DeleteTable(); }},
      {20175, "AddIndex", [&] { t.AddIndex("ByB", "B"); }},
      {20177, "DeleteIndex", [&] { t.DeleteIndex("IAB"); }},
      {20178, "DeleteAllIndexes", [&] { t.DeleteAllIndexes(); }},
      {20179, "RenameField", [&] { t.RenameField("B", "C"); }},
  };
  t.AdvFieldDefs().Add("X", aftInteger);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Operation);
    std::string message;
    EXPECT_EQ(CodeOf(c.Run, &message), c.Code);
    EXPECT_TRUE(IsMessage(message, std::string("Cannot perform '") + c.Operation +
                                       "' operation on a database in a transaction"))
        << message;
    EXPECT_FALSE(t.Active());
  }
  t.EmptyTable();
  db.Commit(false);
  t.SetDBFlag(dbfPrepared, false);
  EXPECT_EQ(RowCount(), 0);
  EXPECT_TRUE(t.Exists());
  t.Open();
  t.UpdateIndexDefs();
  EXPECT_EQ(t.IndexDefs().Count(), 1);
  EXPECT_NE(t.FindField("B"), nullptr);
}

TEST_F(Table, IndexFieldNamesSelectsTheIndexOnThoseFields) {
  MakeTable({{2, "b"}, {1, "z"}, {1, "a"}});
  TVLMTable t;
  Bind(t);
  t.Open();
  EXPECT_EQ(ColumnB(t), (std::vector<std::string>{"b", "z", "a"}));
  t.SetIndexFieldNames("A;B");
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.IndexFieldNames(), "A;B");
  EXPECT_EQ(t.Handle()->IndexName, "IAB");
  EXPECT_EQ(t.IndexFieldCount(), 2);
  EXPECT_EQ(t.IndexFields(1)->FieldName(), "B");
  EXPECT_EQ(ColumnB(t), (std::vector<std::string>{"a", "z", "b"}));
  t.SetIndexName("IAB");
  EXPECT_EQ(t.IndexFieldNames(), "");
  EXPECT_EQ(t.IndexName(), "IAB");
  // An index the table does not have leaves the one in use.
  EXPECT_EQ(CodeOf([&] { t.SetIndexName("Nope"); }), 10325);
  EXPECT_EQ(t.IndexName(), "IAB");
  EXPECT_EQ(t.Handle()->IndexName, "IAB");
  EXPECT_EQ(ColumnB(t), (std::vector<std::string>{"a", "z", "b"}));
  EXPECT_NE(DatabaseErrorOf([&] { t.SetIndexFieldNames("B"); }), "");
  EXPECT_EQ(t.IndexName(), "IAB");
  t.SetIndexName("");
  EXPECT_EQ(t.Handle()->IndexName, "");
  EXPECT_EQ(t.IndexFieldCount(), 0);
  EXPECT_EQ(DatabaseErrorOf([&] { t.IndexFields(0); }), "Field index out of range");
  // Chosen before opening.
  t.Close();
  t.SetIndexFieldNames("A");
  t.Open();
  EXPECT_EQ(t.Handle()->IndexName, "IAB");
  EXPECT_EQ(ColumnB(t), (std::vector<std::string>{"a", "z", "b"}));
}

TEST_F(Table, ExistsAnswersFalseOnlyWhenTheTableIsNotThere) {
  MakeTable({});
  TVLMTable noDatabase;
  noDatabase.SetTableName("T");
  EXPECT_FALSE(noDatabase.Exists());

  TVLMTable t;
  Bind(t);
  EXPECT_TRUE(t.Exists());
  EXPECT_EQ(t.Database(), nullptr);  // the database was held only for the question
  Bind(t, "Missing");
  EXPECT_FALSE(t.Exists());

  // A database component whose file is not there has no tables.
  TVLMDatabase gone;
  gone.SetDatabaseName("Gone");
  gone.SetDatabaseFileName(dir.File("gone.quv"));
  Bind(t, "T", "Gone");
  EXPECT_FALSE(t.Exists());
}

TEST_F(Table, ExistsRaisesWhenTheDatabaseCannotBeRead) {
  // Wrong password: the table is there, only not readable.
  const std::string secret = dir.File("secret.quv");
  {
    TVLMDatabase enc;
    enc.SetDatabaseName("Enc");
    enc.SetDatabaseFileName(secret);
    enc.SetPassword("richtig");
    enc.CreateDatabase();
    TVLMTable t;
    Bind(t, "T", "Enc");
    t.FieldDefs().Add("A", plat::db::ftInteger);
    t.CreateTable();
  }
  TVLMDatabase wrong;
  wrong.SetDatabaseName("Wrong");
  wrong.SetDatabaseFileName(secret);
  wrong.SetPassword("falsch");
  wrong.SetSilentMode(true);
  TVLMTable t;
  Bind(t, "T", "Wrong");
  EXPECT_EQ(CodeOf([&] { t.Exists(); }), 30445);

  // A damaged file.
  const std::string damaged = dir.File("damaged.quv");
  {
    std::ofstream f(damaged, std::ios::binary);
    f << std::string(8192, 'x');
  }
  TVLMDatabase broken;
  broken.SetDatabaseName("Broken");
  broken.SetDatabaseFileName(damaged);
  broken.SetSilentMode(true);
  Bind(t, "T", "Broken");
  EXPECT_THROW(t.Exists(), plat::os::Exception);
}

TEST_F(Table, CreateTableOverAnExistingTableKeepsItWhenTheNewOneFails) {
  MakeTable({{1, "a"}, {2, "b"}});
  // Refused by the validation.
  {
    TVLMTable t;
    Bind(t);
    t.AdvFieldDefs().Add("S", aftString, 0);
    EXPECT_EQ(CodeOf([&] { t.CreateTable(); }), 30453);
  }
  EXPECT_EQ(RowCount(), 2);
  // Refused by the storage layer only once it builds the table: an index on
  // a BLOB column.
  {
    TVLMTable t;
    Bind(t);
    t.AdvFieldDefs().Add("X", aftInteger);
    t.AdvFieldDefs().Add("M", aftBlob);
    t.AdvIndexDefs().Add("ByM", "M");
    EXPECT_EQ(CodeOf([&] { t.CreateTable(); }), 20295);
  }
  EXPECT_EQ(RowCount(), 2);
  // Refused because another dataset has the old table open.
  {
    TVLMTable reader;
    Bind(reader);
    reader.Open();
    TVLMTable t;
    Bind(t);
    t.AdvFieldDefs().Add("X", aftInteger);
    EXPECT_EQ(CodeOf([&] { t.CreateTable(); }), 20017);
    EXPECT_EQ(reader.RecordCount(), 2);
  }
  EXPECT_EQ(RowCount(), 2);
  std::vector<std::string> tables;
  db.GetTablesList(tables);
  EXPECT_EQ(tables, std::vector<std::string>{"T"});
  // A create that succeeds replaces the table.
  TVLMTable t;
  Bind(t);
  t.AdvFieldDefs().Add("X", aftInteger);
  t.CreateTable();
  EXPECT_EQ(RowCount(), 0);
  t.Open();
  EXPECT_NE(t.FindField("X"), nullptr);
  EXPECT_EQ(t.FindField("A"), nullptr);
  t.Close();
  db.GetTablesList(tables);
  EXPECT_EQ(tables, std::vector<std::string>{"T"});
}

TEST_F(Table, DeleteEmptyAndRenameTheTable) {
  MakeTable({{1, "a"}, {2, "b"}});
  TVLMTable t;
  Bind(t);
  t.EmptyTable();
  EXPECT_EQ(RowCount(), 0);
  t.RenameTable("U");
  EXPECT_EQ(t.TableName(), "U");
  EXPECT_TRUE(t.Exists());
  Bind(t, "T");
  EXPECT_FALSE(t.Exists());
  Bind(t, "U");
  t.Open();
  t.DeleteTable();
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(t.Exists());
  EXPECT_EQ(t.DBFlags(), 0);
  // Without a table name.
  TVLMTable unnamed;
  unnamed.SetDatabaseName("Books");
  for (auto operation : {&TVLMTable::CreateTable, &TVLMTable::DeleteTable, &TVLMTable::EmptyTable})
    EXPECT_EQ(DatabaseErrorOf([&] { (unnamed.*operation)(); }), "Missing TableName property");
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.Open(); }), "Missing TableName property");
  EXPECT_EQ(unnamed.DBFlags(), 0);
}

TEST_F(Table, RenameFieldKeepsTheRows) {
  MakeTable({{1, "a"}});
  TVLMTable t;
  Bind(t);
  t.RenameField("B", "Text");
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(t.Exclusive());
  t.Open();
  EXPECT_EQ(t.FieldByName("Text").AsString(), "a");
}

TEST_F(Table, TablesInMemoryAndTemporaryTables) {
  for (const bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "TEMP" : "MEMORY");
    TVLMTable t;
    if (temporary)
      t.SetTemporary(true);
    else
      t.SetInMemory(true);
    EXPECT_EQ(t.DatabaseName(), temporary ? "TEMP" : "MEMORY");
    t.SetTableName("Scratch");
    EXPECT_FALSE(t.Exists());
    t.FieldDefs().Add("A", plat::db::ftInteger);
    t.FieldDefs().Add("B", plat::db::ftString, 10);
    t.IndexDefs().Add("ByB", "B");
    t.CreateTable();
    EXPECT_TRUE(t.Exists());
    t.SetIndexFieldNames("B");
    t.Open();
    t.AppendRecord({1, "y"});
    t.AppendRecord({2, "x"});
    t.First();
    EXPECT_EQ(t.FieldByName("A").AsInteger(), 2);
    t.Close();
    // Created again over itself.
    t.CreateTable();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    t.DeleteTable();
    EXPECT_FALSE(t.Exists());
  }
}

TEST_F(Table, AddAndDeleteIndexes) {
  MakeTable({{2, "b"}, {1, "a"}});
  TVLMTable t;
  Bind(t);
  EXPECT_EQ(CodeOf([&] { t.AddIndex("", "B"); }), 20046);
  EXPECT_EQ(CodeOf([&] { t.AddIndex("ByB", ""); }), 20047);
  EXPECT_EQ(CodeOf([&] { t.AddIndex("ByC", "C"); }), 20050);
  EXPECT_EQ(t.DBFlags(), 0);
  // Closed: through a cursor of its own.
  t.AddIndex("ByB", "B", ixUnique, "B");
  t.UpdateIndexDefs();
  ASSERT_GE(t.IndexDefs().IndexOf("ByB"), 0);
  EXPECT_EQ(t.AdvIndexDefs().Find("ByB")->DescFields, "B");
  // Open: through the table's cursor.
  t.Open();
  t.AddIndex("ByA", "A");
  t.SetIndexName("ByA");
  t.First();
  EXPECT_EQ(t.FieldByName("B").AsString(), "a");
  t.DeleteIndex("ByB");
  t.UpdateIndexDefs();
  EXPECT_LT(t.IndexDefs().IndexOf("ByB"), 0);
  t.Close();
  t.DeleteAllIndexes();
  t.UpdateIndexDefs();
  EXPECT_EQ(t.IndexDefs().Count(), 0);
}

TEST_F(Table, CursorOperationsNeedAnOpenTable) {
  MakeTable({});
  TVLMTable t;
  Bind(t);
  bool created = false;
  EXPECT_EQ(CodeOf([&] { t.FindOrCreateIndex({"B"}, {"ASC"}, {"CASE"}, created); }), 10311);
  EXPECT_EQ(CodeOf([&] { t.IndexExists({"B"}, {"ASC"}, {"CASE"}); }), 10514);
  EXPECT_EQ(CodeOf([&] { t.ApplyDistinct({"B"}, {"ASC"}, {"CASE"}); }), 10319);
  EXPECT_FALSE(t.IsRecordLocked());
  t.Open();
  EXPECT_FALSE(t.IndexExists({"B"}, {"ASC"}, {"CASE"}));
  const std::string name = t.FindOrCreateIndex({"B"}, {"ASC"}, {"CASE"}, created);
  EXPECT_TRUE(created);
  EXPECT_TRUE(t.IndexExists({"B"}, {"ASC"}, {"CASE"}));
  EXPECT_EQ(t.FindOrCreateIndex({"B"}, {"ASC"}, {"CASE"}, created), name);
  EXPECT_FALSE(created);
}

TEST_F(Table, DefinitionsAreReadWithoutOpeningTheTable) {
  MakeTable({{1, "a"}});
  TVLMTable t;
  Bind(t);
  t.FieldDefs().Update();
  EXPECT_FALSE(t.Active());
  ASSERT_EQ(t.FieldDefs().Count(), 3);
  EXPECT_EQ(t.FieldDefs()[2].Name(), "B");
  EXPECT_EQ(t.FieldDefs()[2].Size(), 20);
  ASSERT_EQ(t.AdvFieldDefs().Count(), 3);
  EXPECT_EQ(t.AdvFieldDefs().Def(0)->DataType, aftAutoInc);
  EXPECT_EQ(t.RestructureFieldDefs().Count(), 3);
  t.UpdateIndexDefs();
  EXPECT_EQ(t.IndexDefs().Find("IAB").Fields(), "A;B");
  EXPECT_EQ(t.RestructureIndexDefs().Find("IAB")->Fields, "A;B");
  EXPECT_EQ(t.DBFlags(), 0);
  // Opening and closing leaves the views in step.
  t.Open();
  t.Close();
  t.UpdateIndexDefs();
  ASSERT_NE(t.AdvIndexDefs().Find("IAB"), nullptr);
  EXPECT_EQ(t.IndexDefs().Count(), t.AdvIndexDefs().Count());
  // A new table name makes the index definitions out of date.
  t.SetTableName("U");
  EXPECT_FALSE(t.IndexDefs().Updated());
}

// Every column keeps its NOT NULL and limits in the advanced definitions,
// read closed or open; not only the first column.
TEST_F(Table, EveryColumnKeepsItsConstraintsWhenTheTableIsOpen) {
  TVLMTable t;
  Bind(t);
  t.AdvFieldDefs().Add("A", aftInteger, 0, true);
  TVLMAdvFieldDef* b = t.AdvFieldDefs().Add("B", aftInteger, 0, true);
  b->MinValue.SetAsInteger(-5);
  b->MaxValue.SetAsInteger(9);
  t.CreateTable();
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    TVLMTable u;
    Bind(u);
    if (open) u.Open(); else u.FieldDefs().Update();
    ASSERT_EQ(u.AdvFieldDefs().Count(), 2);
    EXPECT_TRUE(u.AdvFieldDefs().Def(0)->Required);
    const TVLMAdvFieldDef& column = *u.AdvFieldDefs().Def(1);
    EXPECT_TRUE(column.Required);
    ASSERT_FALSE(column.MinValue.IsNull() || column.MaxValue.IsNull());
    EXPECT_EQ(column.MinValue.AsInteger(), -5);
    EXPECT_EQ(column.MaxValue.AsInteger(), 9);
  }
}

// The restructure definitions hold the columns as the table opened: a
// change to the column definitions while open does not reach them, asked
// for before or after it, open or closed; a change to them stays until the
// next open.
TEST_F(Table, RestructureDefinitionsHoldTheColumnsAsTheTableOpened) {
  MakeTable({{1, "a"}});
  enum TAsk { askNone, askRestructureFirst, askColumnsFirst };
  for (const TAsk ask : {askNone, askRestructureFirst, askColumnsFirst}) {
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(std::to_string(ask) + (closed ? " closed" : " open"));
      TVLMTable t;
      Bind(t);
      for (int32_t open = 0; open < 3; ++open) {
        t.Open();
        if (ask == askRestructureFirst) EXPECT_EQ(t.RestructureFieldDefs().Count(), 3);
        if (ask != askNone) {
          t.AdvFieldDefs().Def(1)->Name = "changed";
          t.AdvFieldDefs().Def(2)->Size = 99;
        }
        if (closed) t.Close();
        TVLMAdvFieldDefs& restructure = t.RestructureFieldDefs();
        ASSERT_EQ(restructure.Count(), 3);
        EXPECT_EQ(restructure.Def(0)->Name, "ID");
        EXPECT_EQ(restructure.Def(1)->Name, "A");
        EXPECT_EQ(restructure.Def(2)->Size, 20);
        restructure.Def(0)->Name = "edited";
        EXPECT_EQ(t.RestructureFieldDefs().Def(0)->Name, "edited");
        EXPECT_EQ(t.AdvFieldDefs().Count(), closed ? 0 : 3);
        t.Close();
      }
    }
  }
}

TEST_F(Table, IndexFieldsAndAutoincValues) {
  MakeTable({{5, "e"}, {6, "f"}});
  TVLMTable t;
  Bind(t);
  t.SetIndexName("IAB");
  t.Open();
  EXPECT_EQ(t.LastAutoincValue("ID"), 2);
  EXPECT_EQ(t.LastAutoincValue(0), 2);
  t.Append();
  t.IndexFields(0)->SetAsInteger(7);
  t.IndexFields(1)->SetAsString("g");
  t.Post();
  EXPECT_EQ(t.LastAutoincValue("ID"), 3);
  t.Last();
  EXPECT_EQ(t.FieldByName("A").AsInteger(), 7);
  EXPECT_EQ(t.FieldByName("B").AsString(), "g");
  EXPECT_EQ(DatabaseErrorOf([&] { t.IndexFields(2); }), "Field index out of range");
  EXPECT_EQ(DatabaseErrorOf([&] { t.IndexFields(-1); }), "Field index out of range");
  t.Close();
  // Fields of the program's own that leave out an index column.
  TVLMTable own;
  Bind(own);
  own.SetIndexName("IAB");
  plat::db::TField& a = own.Fields().Add(std::make_unique<plat::db::TIntegerField>("A"));
  own.Open();
  EXPECT_EQ(own.IndexFields(0), &a);
  EXPECT_EQ(DatabaseErrorOf([&] { own.IndexFields(1); }), "Cannot access index field 'B'");
}

TEST_F(Table, RepairTableOpensTheTableOnceInRepairingMode) {
  MakeTable({{1, "a"}});
  TVLMTable t;
  Bind(t);
  t.RepairTable();
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.DBFlags(), 0);
  EXPECT_EQ(RowCount(), 1);
}

TEST_F(Table, WhatAProviderIsTold) {
  MakeTable({{1, "a"}, {2, "b"}, {2, "c"}});
  TVLMTable t;
  Bind(t, "");
  t.PSSetCommandText("");
  EXPECT_EQ(t.PSGetTableName(), "");
  t.PSSetCommandText("T");
  EXPECT_EQ(t.PSGetTableName(), "T");
  t.AddIndex("PK", "ID", ixPrimary);
  t.Open();
  EXPECT_EQ(t.PSGetKeyFields(), "ID");
  plat::db::TIndexDefs keys;
  t.PSGetIndexDefs(plat::db::ixPrimary, keys);
  ASSERT_EQ(keys.Count(), 1);
  EXPECT_EQ(keys[0].Name(), "PK");
  t.PSGetIndexDefs(0, keys);
  EXPECT_EQ(keys.Count(), 2);
  plat::db::TIndexDef order;
  ASSERT_TRUE(t.PSGetDefaultOrder(order));
  EXPECT_EQ(order.Name(), "PK");
  t.SetIndexFieldNames("A;B");
  ASSERT_TRUE(t.PSGetDefaultOrder(order));
  EXPECT_EQ(order.Name(), "IAB");
  // Parameters select the rows of equal index fields.
  plat::db::TParams params;
  params.CreateParam(plat::db::ftInteger, "").SetValue(2);
  t.PSSetParams(params);
  EXPECT_EQ(ColumnB(t), (std::vector<std::string>{"b", "c"}));
  params.Clear();
  params.CreateParam(plat::db::ftString, "B").SetValue("c");
  params.CreateParam(plat::db::ftInteger, "A").SetValue(2);
  t.PSSetParams(params);
  EXPECT_EQ(ColumnB(t), (std::vector<std::string>{"c"}));
  params.Clear();
  t.PSSetParams(params);
  EXPECT_EQ(ColumnB(t), (std::vector<std::string>{"a", "b", "c"}));
  // Without a key index every field is a key field.
  t.Close();
  t.DeleteIndex("PK");
  t.Open();
  EXPECT_EQ(t.PSGetKeyFields(), "ID;A;B");
}

TEST_F(Table, TheLowerLayersMakeTablesThroughTheFactory) {
  std::unique_ptr<IVLMTable> made = RequireComponentFactory("table").CreateTable();
  IVLMTable& table = *made;
  table.SetDatabaseName("Books");
  table.SetTableName("F");
  EXPECT_FALSE(table.GetExists());
  TVLMAdvFieldDef* id = table.AdvFieldDefs().AddFieldDef();
  id->Name = "ID";
  id->DataType = aftAutoInc;
  TVLMAdvIndexDef* key = table.AdvIndexDefs().AddIndexDef();
  key->Name = "PK";
  key->Fields = "ID";
  key->Options = ixPrimary;
  table.CreateTable();
  EXPECT_TRUE(table.GetExists());
  auto* dataset = dynamic_cast<plat::db::TDataSet*>(made.get());
  ASSERT_NE(dataset, nullptr);
  dataset->Open();
  dataset->AppendRecord({plat::os::Variant()});
  EXPECT_EQ(table.LastAutoincValue("ID"), 1);
  EXPECT_EQ(table.RecordCount(), 1);
  table.SetIndexName("PK");
  EXPECT_EQ(table.GetIndexName(), "PK");
}

namespace {

// Finds the row whose KeyField is Key and posts an edit of Field to Value.
void EditRow(TVLMTable& T, const char* KeyField, int Key, const char* Field, const plat::os::Variant& Value) {
  ASSERT_TRUE(T.Locate(KeyField, plat::os::Variant(Key), 0));
  T.Edit();
  T.FieldByName(Field).SetValue(Value);
  T.Post();
}

// What a reader of T that saw it before Change asks after it: whether the
// stamp moved, and whether only T's own edits of other fields than Watched
// came between.
struct TReaderAfter {
  bool Moved = false;
  bool Current = false;
};
TReaderAfter ReaderAfter(TVLMTable& T, const std::function<void()>& Change,
                         const std::vector<const plat::db::TField*>& Watched) {
  plat::db::IChangeStamps* stamps = plat::db::ChangeStamps();
  uint64_t since = 0, now = 0;
  TReaderAfter after;
  if (!stamps || !stamps->ChangeStamp(T, true, since)) return after;
  Change();
  if (!stamps->ChangeStamp(T, true, now)) return after;
  after.Moved = since != now;
  after.Current = stamps->OnlyOwnEditsSince(T, since, now, Watched);
  return after;
}

// A reader that saw the table at one stamp may skip reading it again when
// all that reached the table since were edits through one dataset that set
// none of the fields it shows. Any other change tells otherwise: one
// through another dataset, a watched field set, an insert, a delete, a
// rollback. The steps run in order: a run of edits goes on until another
// change ends it, and holds every field it set.
TEST_F(Table, OnlyOwnEditsOfOtherFieldsLeaveAReaderCurrent) {
  MakeTable({{1, "a"}, {2, "b"}, {3, "c"}});
  TVLMTable t, u;
  for (TVLMTable* x : {&t, &u}) {
    Bind(*x);
    x->Open();
  }
  const std::vector<const plat::db::TField*> watched{&t.FieldByName("B")};
  const auto edit = [](TVLMTable& X, int A, const char* Field, const plat::os::Variant& Value) {
    EditRow(X, "A", A, Field, Value);
  };
  struct TStep {
    const char* what;
    std::function<void()> change;
    bool current;
  };
  const TStep steps[] = {
      {"nothing", [] {}, true},
      {"an edit of another field", [&] { edit(t, 1, "A", 11); }, true},
      {"two more",
       [&] {
         edit(t, 2, "A", 12);
         edit(t, 11, "A", 21);
       },
       true},
      {"an edit through another dataset", [&] { edit(u, 3, "A", 13); }, false},
      {"an edit of the watched field", [&] { edit(t, 12, "B", plat::os::Variant("x")); }, false},
      {"an insert", [&] { t.AppendRecord({plat::os::Variant(), 4, "d"}); }, false},
      {"an edit of another field after the run ended", [&] { edit(t, 4, "A", 14); }, true},
      {"a delete",
       [&] {
         ASSERT_TRUE(t.Locate("A", plat::os::Variant(14), 0));
         t.Delete();
       },
       false},
      {"an edit rolled back",
       [&] {
         db.StartTransaction();
         edit(t, 21, "A", 31);
         db.Rollback();
       },
       false},
      {"an edit after the rollback", [&] { edit(t, 21, "A", 22); }, true},
  };
  ASSERT_TRUE(plat::db::ChangeStamps());
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(ReaderAfter(t, step.change, watched).Current, step.current);
  }
}

// Within a run of a dataset's own edits, a watched field counts as set
// exactly when one of the edits changed its value or whether it is null:
// a value set and set back counts, a null made zero counts, the same value
// stored again does not, nor does a change of the columns around it. A
// BLOB counts as set by any edit. Each case starts its own run (an insert
// through another dataset ends the last one).
TEST_F(Table, AWatchedFieldCountsAsSetExactlyWhenAnEditOfTheRunChangedIt) {
  {
    TVLMTable m;
    Bind(m, "W");
    m.AdvFieldDefs().Add("ID", aftAutoInc);
    m.AdvFieldDefs().Add("A", aftInteger);
    m.AdvFieldDefs().Add("B", aftString, 20);
    m.AdvFieldDefs().Add("C", aftInteger);
    m.AdvFieldDefs().Add("D", aftInteger);
    m.AdvFieldDefs().Add("M", aftMemo);
    m.CreateTable();
    m.Open();
    m.AppendRecord({plat::os::Variant(), 1, "abc", plat::os::Variant(), 7, "memo"});
    m.AppendRecord({plat::os::Variant(), 2, "xyz", 5, 8, plat::os::Variant()});
  }
  TVLMTable t, u;
  for (TVLMTable* x : {&t, &u}) {
    Bind(*x, "W");
    x->Open();
  }
  const auto edit = [&t](int Id, const char* Field, const plat::os::Variant& Value) {
    EditRow(t, "ID", Id, Field, Value);
  };
  struct TCase {
    const char* what;
    std::function<void()> edits;
    const char* watched;
    bool current;
  };
  const TCase cases[] = {
      {"a null made zero", [&] { edit(1, "C", 0); }, "C", false},
      {"a zero made null", [&] { edit(1, "C", plat::os::Variant()); }, "C", false},
      {"a value set and set back",
       [&] {
         edit(2, "A", 20);
         edit(2, "A", 2);
       },
       "A", false},
      {"the same value stored again", [&] { edit(2, "A", 2); }, "A", true},
      {"a text made shorter", [&] { edit(1, "B", "ab"); }, "B", false},
      {"the column before changed", [&] { edit(2, "C", 6); }, "D", true},
      {"the column after changed", [&] { edit(2, "C", 7); }, "B", true},
      {"one record's field changed, another's left",
       [&] {
         edit(1, "D", 70);
         edit(2, "A", 3);
       },
       "A", false},
      {"another field of a record with a BLOB", [&] { edit(1, "A", 10); }, "M", false},
      {"the BLOB itself", [&] { edit(2, "M", "new"); }, "A", true},
  };
  ASSERT_TRUE(plat::db::ChangeStamps());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    u.AppendRecord({plat::os::Variant(), 99, "end", 0, 0, plat::os::Variant()});
    const TReaderAfter after = ReaderAfter(t, c.edits, {&t.FieldByName(c.watched)});
    EXPECT_TRUE(after.Moved);
    EXPECT_EQ(after.Current, c.current);
  }
}

// A table that counts the records it reads.
class TCountingTable : public TVLMTable {
public:
  int32_t Reads = 0;

protected:
  plat::db::TGetResult GetRecord(plat::db::TRecordBuffer Buffer, plat::db::TGetMode Mode, bool DoCheck) override {
    ++Reads;
    return TVLMTable::GetRecord(Buffer, Mode, DoCheck);
  }
};

class TWindowLink : public plat::db::TDataLink {};

// The B values of the records in a link's window, in order.
std::vector<std::string> WindowB(plat::db::TDataLink& Link, plat::db::TDataSet& Ds) {
  std::vector<std::string> values;
  const int32_t active = Link.ActiveRecord();
  for (int32_t i = 0; i < Link.RecordCount(); ++i) {
    Link.SetActiveRecord(i);
    values.push_back(Ds.FieldByName("B").AsString());
  }
  Link.SetActiveRecord(active);
  return values;
}

// Appends and their posts keep the records of a dataset's window instead of
// reading them again while nothing else reached the table or moved the
// window; anything else is read as before. After each append and each post
// the window holds what a fresh read of the table shows.
TEST_F(Table, AppendsAndPostsKeepTheWindowWhileNothingElseChangedIt) {
  MakeTable({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}});
  TCountingTable t;
  TVLMTable u;
  for (TVLMTable* x : {static_cast<TVLMTable*>(&t), &u}) {
    Bind(*x);
    x->Open();
  }
  plat::db::TDataSource source(&t);
  TWindowLink link;
  link.SetBufferCount(4);
  link.SetDataSource(&source);
  // The last N values of B as another component reads them in the same
  // order, and the new record's empty one while it is not posted.
  const auto last = [&](size_t N, bool Inserting) {
    TVLMTable fresh;
    Bind(fresh);
    fresh.SetIndexName(t.GetIndexName());
    fresh.Open();
    std::vector<std::string> all = ColumnB(fresh);
    std::vector<std::string> tail(all.end() - static_cast<std::ptrdiff_t>(N), all.end());
    if (Inserting) tail.emplace_back();
    return tail;
  };
  int next = 100;
  const auto append = [&] {
    t.Append();
    EXPECT_EQ(WindowB(link, t), last(3, true));
    t.FieldByName("A").SetAsInteger(next);
    t.FieldByName("B").SetAsString("n" + std::to_string(next++));
    t.Post();
    EXPECT_EQ(WindowB(link, t), last(4, false));
  };
  append();  // the first reads the window in full
  struct TStep {
    const char* what;
    std::function<void()> between;
    bool kept;
  };
  const TStep steps[] = {
      {"nothing", [] {}, true},
      {"nothing again", [] {}, true},
      {"an edit of a row in the window through another dataset",
       [&] {
         u.Last();
         u.Edit();
         u.FieldByName("B").SetAsString("changed");
         u.Post();
       },
       false},
      {"nothing after it", [] {}, true},
      {"an append through another dataset", [&] { u.AppendRecord({plat::os::Variant(), 50, "other"}); }, false},
      {"a move of the window", [&] { t.First(); }, false},
      {"another order", [&] { t.SetIndexName("IAB"); }, false},
      {"nothing at last", [] {}, true},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.between();
    t.Reads = 0;
    append();
    // Kept: only the posted record and the one before it are read.
    EXPECT_EQ(t.Reads <= 2, step.kept) << t.Reads;
  }
}

// After a record appended and posted into the kept window, the dataset
// knows without asking the store that the active record is the last one,
// and then its number is the count. Anything that may have moved the
// active record or changed the store makes it ask again.
TEST_F(Table, TheLastRecordIsKnownWhileTheWindowIsKept) {
  MakeTable({{10, "a"}, {20, "b"}, {30, "c"}, {40, "d"}, {50, "e"}, {60, "f"}});
  TVLMTable t, u;
  for (TVLMTable* x : {&t, &u}) {
    Bind(*x);
    x->SetIndexName("IAB");
    x->Open();
  }
  plat::db::TDataSource source(&t);
  TWindowLink link;
  link.SetBufferCount(4);
  link.SetDataSource(&source);
  int next = 100;
  const auto post = [&](int A) {
    t.Append();
    t.FieldByName("A").SetAsInteger(A);
    t.FieldByName("B").SetAsString("n" + std::to_string(next++));
    t.Post();
  };
  struct TStep {
    const char* what;
    std::function<void()> act;
    bool known;
  };
  const TStep steps[] = {
      {"a post that reads the window in full", [&] { post(70); }, true},
      {"a post into the kept window", [&] { post(80); }, true},
      {"a move back", [&] { t.Prior(); }, false},
      {"and forth again", [&] { t.Next(); }, true},
      {"an edit through another dataset", [&] {
         u.First();
         u.Edit();
         u.FieldByName("B").SetAsString("changed");
         u.Post();
       }, false},
      {"a post after it", [&] { post(90); }, true},
      {"an append through another dataset", [&] { u.AppendRecord({plat::os::Variant(), 95, "other"}); }, false},
      {"a post after that", [&] { post(99); }, true},
      {"a post that sorts before the last", [&] { post(97); }, false},
      {"a post at the end again", [&] { post(120); }, true},
      {"an edit of the last record", [&] {
         t.Edit();
         t.FieldByName("B").SetAsString("edited");
         t.Post();
       }, false},
      {"a post at the end once more", [&] { post(130); }, true},
      {"a refresh", [&] { t.Refresh(); }, false},
      {"an append not yet posted", [&] { t.Append(); }, false},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const bool known = t.ActiveIsLastKept();
    EXPECT_EQ(known, step.known);
    if (known) {
      EXPECT_EQ(t.RecNo(), t.RecordCount());
    }
  }
  t.Cancel();
}

// A posted record takes its place in the active order wherever it sorts
// against the window kept from its append: before the window, inside it,
// first or last, with a window that holds all the records and one that
// holds fewer. The window, its active record and the current record after
// each append and each post are those of a dataset that reads its window
// again each time (its filter handler keeps it from keeping the window).
TEST_F(Table, APostedRecordIsCurrentWhereverItSortsAgainstTheKeptWindow) {
  const std::vector<std::pair<int, std::string>> rows = {{10, "a"}, {20, "b"}, {30, "c"},
                                                         {40, "d"}, {50, "e"}, {60, "f"}};
  MakeTable(rows, "T");
  MakeTable(rows, "U");
  for (const int32_t buffers : {3, 40}) {
    SCOPED_TRACE(buffers);
    TVLMTable kept, read;
    Bind(kept, "T");
    Bind(read, "U");
    read.SetOnFilterRecord([](plat::db::TDataSet&, bool& Accept) { Accept = true; });
    plat::db::TDataSource keptSource(&kept), readSource(&read);
    TWindowLink keptLink, readLink;
    for (auto [t, source, link] :
         {std::tuple{&kept, &keptSource, &keptLink}, std::tuple{&read, &readSource, &readLink}}) {
      t->SetIndexName("IAB");
      t->Open();
      link->SetBufferCount(buffers);
      link->SetDataSource(source);
    }
    const auto same = [&](const char* When) {
      SCOPED_TRACE(When);
      EXPECT_EQ(WindowB(keptLink, kept), WindowB(readLink, read));
      EXPECT_EQ(keptLink.ActiveRecord(), readLink.ActiveRecord());
      EXPECT_EQ(kept.FieldByName("B").AsString(), read.FieldByName("B").AsString());
    };
    // Where each new A sorts: before a window of three, inside it, first,
    // last, last again, just before the last, first again, last again.
    for (const int a : {35, 55, 5, 70, 75, 72, 1, 80}) {
      SCOPED_TRACE(a);
      const std::string b = "n" + std::to_string(a + buffers);
      for (TVLMTable* t : {&kept, &read}) t->Append();
      same("append");
      for (TVLMTable* t : {&kept, &read}) {
        t->FieldByName("A").SetAsInteger(a);
        t->FieldByName("B").SetAsString(b);
        t->Post();
      }
      same("post");
      EXPECT_EQ(kept.FieldByName("B").AsString(), b);
    }
    // An append into the kept window that is cancelled.
    for (TVLMTable* t : {&kept, &read}) {
      t->Append();
      t->Cancel();
    }
    same("cancel");
  }
}

}  // namespace
