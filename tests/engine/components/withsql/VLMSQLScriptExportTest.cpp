// The table component's SQL script: exact texts of structure and rows, the
// forms of values and names, and where the script goes. The SQL layer is
// linked in, as the defaults that are expressions need it.
#include "engine/components/VLMSQLScriptExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMStream.h"
#include "platform/os/File.h"
#include "platform/os/Locale.h"
#include "tests/engine/components/ComponentTestUtil.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::DatabaseErrorOf;

namespace {

// Points a table component at table T in Books without creating it; tests describe fields and
// indexes, create the table and compare the script as a whole text. An export needs the table
// closed, which is why tests that store rows close it first.
class SQLScript : public quvtest::BooksDatabaseTest {
protected:
  void SetUp() override {
    BooksDatabaseTest::SetUp();
    Bind(table);
  }
  static void Bind(TVLMTable& T, const std::string& Name = "T") {
    T.SetDatabaseName("Books");
    T.SetTableName(Name);
  }
  // Appends one record with the values in column order.
  void Append(const std::vector<TVLMVariant*>& Values) {
    // Values go by position, so their order must be that of the field definitions; a variant
    // without a value stores Null.
    table.Append();
    for (size_t i = 0; i < Values.size(); ++i) table.SetFieldValue(*Values[i], static_cast<int32_t>(i), false);
    table.Post();
  }

  TVLMTable table;
};

TEST_F(SQLScript, DefaultOptionsWriteTheStructureOnly) {
  table.AdvFieldDefs().Add("A", aftInteger);
  table.AdvFieldDefs().Add("B", aftString, 10);
  table.AdvIndexDefs().Add("C_PK$A", "A", ixPrimary);
  table.CreateTable();
  table.Open();
  table.AppendRecord({1, "x"});
  table.Close();
  const TVLMExportToSqlOptions& options = table.ExportToSqlOptions();
  EXPECT_TRUE(options.Structure() && options.AddDropTable());
  EXPECT_FALSE(options.BlobSettings() || options.Data() || options.FieldNamesInInserts());
  // The index named as the table statements name an unnamed one is written
  // without its name.
  EXPECT_EQ(table.ExportToSQL(),
            "DROP TABLE T;\r\nCREATE TABLE T (\r\n  A INTEGER,\r\n  B VARCHAR(10), \r\n  PRIMARY KEY (A)\r\n);\r\n\r\n");
  EXPECT_FALSE(table.Active());

  TVLMExportToSqlOptions noDrop;
  noDrop.SetAddDropTable(false);
  table.SetExportToSqlOptions(noDrop);
  // rfind with start 0 finds the text at the very beginning or not at all, so 0 means that the
  // script begins with CREATE TABLE.
  EXPECT_EQ(table.ExportToSQL().rfind("CREATE TABLE T (", 0), 0u);
  TVLMExportToSqlOptions nothing;
  nothing.SetStructure(false);
  table.ExportToSqlOptions().Assign(nothing);
  // With neither structure nor data, the line end that closes a script is what remains.
  EXPECT_EQ(table.ExportToSQL(), "\r\n");
}

// The user's format settings write "1,5": the script never takes them.
TEST_F(SQLScript, DefinitionsReadBackWhateverTheLocale) {
  // The test depends on this: with a point as the user's separator it would pass even if the
  // script took the user's settings.
  ASSERT_EQ(plat::os::UserFormatSettings().DecimalSeparator, ',');
  TVLMAdvFieldDefs& fields = table.AdvFieldDefs();
  TVLMAdvFieldDef* f = fields.Add("F", aftDouble);
  f->DefaultValue.SetAsDouble(1.5);
  f->MinValue.SetAsDouble(-2.5);
  f->MaxValue.SetAsDouble(1e20);
  TVLMAdvFieldDef* n = fields.Add("N", aftInteger, 0, true);
  n->DefaultValue.SetAsInteger(0);
  n->MinValue.SetAsInteger(-5);
  n->MaxValue.SetAsInteger(9);
  fields.Add("C", aftCurrency)->DefaultValue.SetAsCurrency(1234.5);
  TVLMAdvFieldDef* d = fields.Add("Date", aftDate);
  d->DefaultValue.SetAsTDate(plat::os::EncodeDate(2024, 1, 31));
  d->MinValue.SetAsTDate(plat::os::EncodeDate(2000, 1, 1));
  fields.Add("Clock", aftTime)->DefaultValue.SetAsTTime(plat::os::EncodeTime(14, 5, 9, 0));
  fields.Add("Stamp", aftDateTime)->DefaultValue.SetAsTDateTime(plat::os::EncodeDate(2024, 2, 29) +
                                                                 plat::os::EncodeTime(23, 59, 58, 0));
  // Stored as expression text, so it is written without quotes, unlike the fixed date and time
  // above.
  fields.Add("Made", aftTimeStamp)->DefaultValue.SetAsAnsiString("CURRENT_TIMESTAMP");
  fields.Add("L", aftBoolean)->DefaultValue.SetAsBoolean(true);
  TVLMAdvFieldDef* s = fields.Add("My Name", aftString, 20);
  // The outer double quotes and the doubled inner ones belong to the expression: its value is it's
  // "so". The script writes it in single quotes, where the apostrophe is doubled and the double
  // quotes are not.
  s->DefaultValue.SetAsAnsiString("\"it's \"\"so\"\"\"");  // a default expression's text literal
  s->MinValue.SetAsAnsiString("A");
  // The block size is set on M; G shows what a field gets without it: 102400 and no compression.
  fields.Add("M", aftMemo, 0, false, acaZLIB, 5)->BLOBBlockSize = 4096;
  fields.Add("G", aftBlob);
  // The last two arguments list the descending and the case-insensitive fields, which come out as
  // N DESC and 'My Name' NOCASE.
  table.AdvIndexDefs().Add("ByName", "My Name;N", ixUnique, false, "N", "My Name");
  // The name i$Date is left out of the script, as C_PK$A is in the test above.
  table.AdvIndexDefs().Add("i$Date", "Date");
  table.CreateTable();
  table.ExportToSqlOptions().SetBlobSettings(true);
  EXPECT_EQ(table.ExportToSQL(),
            "DROP TABLE T;\r\n"
            "CREATE TABLE T (\r\n"
            "  F FLOAT DEFAULT 1.5 MINVALUE -2.5 MAXVALUE 1E20,\r\n"
            "  N INTEGER DEFAULT 0 NOT NULL MINVALUE -5 MAXVALUE 9,\r\n"
            "  C CURRENCY DEFAULT 1234.5,\r\n"
            "  'Date' DATE DEFAULT '2024-01-31' MINVALUE '2000-01-01',\r\n"
            "  Clock TIME DEFAULT '14:05:09',\r\n"
            "  Stamp DATETIME DEFAULT '2024-02-29 23:59:58',\r\n"
            "  Made TIMESTAMP DEFAULT CURRENT_TIMESTAMP,\r\n"
            "  L LOGICAL DEFAULT True,\r\n"
            "  'My Name' VARCHAR(20) DEFAULT 'it''s \"so\"' MINVALUE 'A',\r\n"
            "  M MEMO BLOBBlockSize 4096 BLOBCompressionAlgorithm ZLIB BLOBCompressionMode 5,\r\n"
            "  G BLOB BLOBBlockSize 102400 BLOBCompressionAlgorithm NONE BLOBCompressionMode 0, \r\n"
            "  UNIQUE INDEX ByName ('My Name' NOCASE, N DESC), \r\n"
            "  INDEX ('Date')\r\n"
            ");\r\n\r\n");
}

TEST_F(SQLScript, RowsAreWrittenOneInsertEach) {
  TVLMAdvFieldDefs& fields = table.AdvFieldDefs();
  fields.Add("Name", aftString, 20);
  fields.Add("D", aftDate);
  fields.Add("Clock", aftTime);
  fields.Add("Stamp", aftDateTime);
  fields.Add("F", aftDouble);
  fields.Add("C", aftCurrency);
  fields.Add("L", aftBoolean);
  fields.Add("M", aftMemo);
  fields.Add("B", aftBlob);
  fields.Add("I", aftInteger);
  table.CreateTable();
  table.ExportToSqlOptions().SetStructure(false);
  table.ExportToSqlOptions().SetData(true);
  EXPECT_EQ(table.ExportToSQL(), "\r\n");  // no rows, no INSERT

  table.Open();
  // date has a type but no value and is written as NULL, like the untyped variants of the second
  // row.
  TVLMVariant name, date(bftDate), at, stamp, f, c, l, m, b, i;
  name.SetAsAnsiString("O'Neil");
  at.SetAsTTime(plat::os::EncodeTime(14, 5, 9, 0));
  // The script keeps whole seconds.
  stamp.SetAsTDateTime(plat::os::EncodeDate(2024, 3, 1) + plat::os::EncodeTime(7, 5, 9, 250));
  f.SetAsDouble(2.5);
  c.SetAsCurrency(-12.34);
  l.SetAsBoolean(false);
  m.SetAsAnsiString("two\r\nlines'");
  // In Base64 the bytes 00 FF split into the bits 000000, 001111 and 1111 filled up with 00, which
  // give A, P and 8, then one = as padding. The length is passed along because a zero byte would
  // end a C string.
  const char bytes[] = {'\x00', '\xFF'};
  b.SetData(bytes, 2, bftBlob, true);
  i.SetAsInteger(-7);
  Append({&name, &date, &at, &stamp, &f, &c, &l, &m, &b, &i});
  TVLMVariant none;
  Append({&none, &none, &none, &none, &none, &none, &none, &none, &none, &none});
  table.Close();
  const std::string first =
      "values ('O''Neil', NULL, ToDate('14:05:09','HH24:NN:SS'), '2024-03-01 07:05:09', 2.5, -12.34, False, "
      "'two\r\nlines''', MimeToBin('AP8='), -7);\r\n";
  const std::string second = "values (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);\r\n";
  EXPECT_EQ(table.ExportToSQL(), "INSERT INTO T " + first + "INSERT INTO T " + second + "\r\n");
  table.ExportToSqlOptions().SetFieldNamesInInserts(true);
  const std::string head = "INSERT INTO T (Name, D, Clock, Stamp, F, C, L, M, B, I) ";
  EXPECT_EQ(table.ExportToSQL(), head + first + head + second + "\r\n");
}

TEST_F(SQLScript, NamesAreQuotedWhereTheLexerWouldNotReadThemAsOneName) {
  // A keyword in either case, a leading digit, a blank, a hyphen, a point or an apostrophe calls
  // for quotes; _, $ and umlauts do not. The literal after \xDF is split because a hex escape
  // takes in following hex digits, and e is one.
  const struct {
    const char* Name;
    const char* Written;
  } cases[] = {
      {"Konto", "Konto"},         {"C_PK$Nr", "C_PK$Nr"}, {"Gr\xF6\xDF" "e", "Gr\xF6\xDF" "e"},
      {"Date", "'Date'"},         {"value", "'value'"},   {"My Name", "'My Name'"},
      {"a-b", "'a-b'"},           {"O'Neil", "'O''Neil'"}, {"1st", "'1st'"},
      {"a.b", "'a.b'"},
  };
  for (const auto& c : cases) EXPECT_EQ(SQLScriptName(c.Name), c.Written) << c.Name;
}

// A stream or file gets Windows-1252, the returned text UTF-8; a file is
// replaced only by a whole script.
TEST_F(SQLScript, WhereTheScriptGoes) {
  Bind(table, "K\xC3\xA4se");  // "Käse"
  table.AdvFieldDefs().Add("A", aftInteger);
  table.CreateTable();
  // In UTF-8 the ä takes two bytes, which makes 17 up to the semicolon; in Windows-1252 below it
  // takes one, so 16 plus the 3 bytes already in the stream.
  EXPECT_EQ(table.ExportToSQL().substr(0, 17), "DROP TABLE K\xC3\xA4se;");

  TVLMMemoryStream stream;
  // The export writes from the stream's current position; bytes before it stay.
  stream.WriteBuffer("--\n", 3);
  table.ExportToSQL(stream);
  std::string bytes(reinterpret_cast<const char*>(stream.Buffer()), static_cast<size_t>(stream.Size()));
  EXPECT_EQ(bytes.substr(0, 19), "--\nDROP TABLE K\xE4se;");

  const std::string file = dir.File("k.sql");
  table.ExportToSQL(file);
  std::string written;
  plat::os::ReadFileBytes(file, written);
  EXPECT_EQ(written, bytes.substr(3));

  TVLMTable missing;
  Bind(missing, "Missing");
  // Fails for want of the table while the file already holds a whole script, which must survive
  // unchanged.
  EXPECT_ANY_THROW(missing.ExportToSQL(file));
  plat::os::ReadFileBytes(file, written);
  EXPECT_EQ(written, bytes.substr(3));
  // A failed export may not leave a .tmp file beside the target either.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) files += entry.path().extension() == ".tmp";
  EXPECT_EQ(files, 0u);

  table.Open();
  // An open table is refused with an error and stays open; the export does not close it by itself.
  EXPECT_FALSE(DatabaseErrorOf([&] { table.ExportToSQL(); }).empty());
  EXPECT_TRUE(table.Active());
}

}  // namespace
