// Column defaults of tables the table component creates: literals are cast
// to the column's type, expressions stay text and are evaluated for each
// new record, and a text BLOB gets its default before the record is posted.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;

namespace {

// Each test gets a new, open database in a temporary directory. Table T is only named here, not
// created, so a test first adds its column definitions and their defaults, then calls CreateTable
// and Open.
class TableDefaults : public ::testing::Test {
protected:
  void SetUp() override {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(dir.File("books.quv"));
    db.CreateDatabase();
    db.Open();
    t.SetDatabaseName("Books");
    t.SetTableName("T");
  }
  // The text of BLOB column Field in the dataset's active record, read
  // through the cursor.
  std::string BlobText(int32_t Field) {
    // The cursor reads BLOBs of the record in CurrentRecordBuffer, so it is pointed at the
    // dataset's active buffer first.
    TVLMCursor& cursor = *t.Handle();
    cursor.CurrentRecordBuffer = t.ActiveBuffer();
    TVLMStream* stream = cursor.InternalCreateBlobStream(t.State() == plat::db::dsInsert, false, Field, bomRead,
                                                         t.State() != plat::db::dsInsert);
    // No stream counts as an empty text. The bytes are copied out here because the BLOB is closed
    // before returning.
    std::string text(static_cast<size_t>(stream ? stream->Size() : 0), '\0');
    if (!text.empty()) stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
    cursor.InternalCloseBLOB(Field);
    return text;
  }

  // Members are destroyed in reverse order: the table goes before its database, and both before
  // the directory and the engine scope.
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  TVLMDatabase db;
  TVLMTable t;
};

}  // namespace

TEST_F(TableDefaults, LiteralsAreCastAndAnEmptyTextIsNoDefault) {
  t.AdvFieldDefs().Add("ID", aftInteger);
  t.AdvFieldDefs().Add("S", aftString, 10)->DefaultValue.SetAsAnsiString("x");
  t.AdvFieldDefs().Add("N", aftInteger)->DefaultValue.SetAsAnsiString("42");
  t.AdvFieldDefs().Add("E", aftString, 10)->DefaultValue.SetData("", 0, bftVarchar, true);
  t.CreateTable();
  // The default was set as the text "42"; creating the table has turned it into an integer.
  EXPECT_EQ(t.AdvFieldDefs().Def(2)->DefaultValue.DataType(), bftSignedInt32);
  EXPECT_TRUE(t.AdvFieldDefs().Def(3)->DefaultValue.IsNull());
  t.Open();
  EXPECT_EQ(t.AdvFieldDefs().Def(1)->DefaultValue.AsAnsiString(), "x");
  EXPECT_TRUE(t.AdvFieldDefs().Def(3)->DefaultValue.IsNull());
  t.Append();
  // The defaults are already there after Append, without a Post.
  EXPECT_EQ(t.FieldByName("S").AsString(), "x");
  EXPECT_EQ(t.FieldByName("N").AsInteger(), 42);
  EXPECT_TRUE(t.FieldByName("E").IsNull());
  t.Cancel();
}

TEST_F(TableDefaults, ANewRecordHoldsTheDefaultOfItsTextBlobBeforeItIsPosted) {
  t.AdvFieldDefs().Add("ID", aftInteger);
  t.AdvFieldDefs().Add("Quoted", aftMemo)->DefaultValue.SetAsAnsiString("'abc'");
  t.AdvFieldDefs().Add("Plain", aftMemo)->DefaultValue.SetAsAnsiString("abc");
  t.AdvFieldDefs().Add("Raw", aftBlob);
  t.CreateTable();
  t.Open();
  t.Append();
  // Columns count from 0, so 1 is Quoted, 2 is Plain and 3 is Raw. The quoted and the bare text
  // give the same default.
  EXPECT_EQ(BlobText(1), "abc");
  EXPECT_EQ(BlobText(2), "abc");
  EXPECT_EQ(BlobText(3), "");
  t.FieldByName("ID").SetAsInteger(1);
  t.Post();
  // Reopening makes the texts come from the stored record; the table is no longer inserting, so
  // BlobText passes the opposite flags.
  t.Close();
  t.Open();
  EXPECT_EQ(BlobText(1), "abc");
  EXPECT_EQ(BlobText(2), "abc");
}
