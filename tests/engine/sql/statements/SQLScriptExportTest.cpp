// Table scripts read back: the table component's script, run by a query
// component, builds the same table again, and each value it writes reads
// back as the same value.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMQuery.h"
#include "engine/components/VLMSQLScriptExport.h"
#include "engine/components/VLMTable.h"
#include "platform/os/Locale.h"
#include "tests/engine/sql/ExprTestUtil.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;

namespace {

// Holds two databases, each in its own file in a temporary directory. The round trip exports from
// a table in Books and runs the script in Copy, so the script's DROP TABLE and CREATE TABLE leave
// the source as it was for the comparison.
class ScriptExport : public ::testing::Test {
protected:
  void SetUp() override {
    Make(books, "Books");
    Make(copy, "Copy");
  }
  // Sets the name and the file before creating the file, then leaves the database open for the
  // whole test. Queries and tables are later tied to it by name alone.
  void Make(TVLMDatabase& Db, const std::string& Name) {
    Db.SetDatabaseName(Name);
    Db.SetDatabaseFileName(dir.File(Name + ".quv"));
    Db.CreateDatabase();
    Db.Open();
  }
  // Runs Sql (UTF-8) through a query component on Database.
  static void Run(const std::string& Database, const std::string& Sql) {
    TVLMQuery query;
    query.SetDatabaseName(Database);
    query.SetSQLText(Sql);
    query.ExecSQL();
  }
  // Only names the table. Nothing is opened, so a table can be bound before it exists, as the
  // round trip does with its source.
  static void Bind(TVLMTable& Table, const std::string& Database, const std::string& Name = "T") {
    Table.SetDatabaseName(Database);
    Table.SetTableName(Name);
  }

  // Members are destroyed in reverse order: the databases go before the directory that holds their
  // files, and the engine scope goes last.
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  TVLMDatabase books, copy;
};

TEST_F(ScriptExport, ATableOfTheStatementsGivesTheExactScript) {
  Run("Books", "CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  TVLMTable t;
  Bind(t, "Books");
  // The comparison covers every character, including the CRLF line ends, the space after the comma
  // before PRIMARY KEY and the blank line at the end. The table is exported without having been
  // opened.
  EXPECT_EQ(t.ExportToSQL(),
            "DROP TABLE T;\r\nCREATE TABLE T (\r\n  A INTEGER,\r\n  B VARCHAR(10), \r\n  PRIMARY KEY (A)\r\n);\r\n\r\n");
}

// Values equal in type and content (both null counts as equal).
void ExpectSameValue(const TVLMVariant& Expected, const TVLMVariant& Actual, const std::string& What) {
  // A failed ASSERT returns from this helper only, so the caller goes on with its next check.
  // Nulls are settled first, which leaves two real values for the type and text comparisons.
  ASSERT_EQ(Expected.IsNull(), Actual.IsNull()) << What;
  if (Expected.IsNull()) return;
  EXPECT_EQ(Expected.DataType(), Actual.DataType()) << What;
  EXPECT_EQ(Expected.AsAnsiString(), Actual.AsAnsiString()) << What;
}

std::string BytesOf(const TVLMVariant& Value) {
  // The length is passed along because the data may hold zero bytes: read as a C string, the
  // sample 00 FF 27 61 would end before its first byte.
  return std::string(reinterpret_cast<const char*>(Value.pData()), static_cast<size_t>(Value.DataSize()));
}

// A value for a column of Type, within the limits the table below gives;
// the second row's key differs.
void SampleValue(TVLMAdvancedFieldType Type, bool Second, TVLMVariant& Value) {
  // A zero byte, a byte above 127, a quote and a letter: content that would suffer if it were
  // handled as text anywhere on the way.
  static const char bytes[] = {'\x00', '\xFF', '\'', 'a'};
  switch (Type) {
    // Four characters fit the column of size 5, and the apostrophe makes the export write a quote
    // inside a literal.
    case aftChar: Value.SetAsAnsiString("O'Ne"); break;
    case aftString: Value.SetAsAnsiString("O'Neil"); break;
    case aftWideChar:
    case aftWideString: Value.SetAsWideString(u"K\u00e4se"); break;
    case aftGuid: Value.SetAsAnsiString("{00000000-0000-0000-0000-000000000001}"); break;
    case aftSingle: Value.SetAsSingle(0.5f); break;
    case aftDouble: Value.SetAsDouble(-1.5); break;
    case aftExtended: Value.SetAsExtended(2.75L); break;
    case aftCurrency: Value.SetAsCurrency(12.34); break;
    case aftBoolean: Value.SetAsBoolean(true); break;
    case aftDate: Value.SetAsTDate(plat::os::EncodeDate(2024, 3, 1)); break;
    case aftTime: Value.SetAsTTime(plat::os::EncodeTime(14, 5, 9, 0)); break;
    case aftDateTime:
    case aftTimeStamp:
      // Adding the two parts gives one moment, here the last second of 1999. The milliseconds are
      // zero because the script keeps whole seconds only.
      Value.SetAsTDateTime(plat::os::EncodeDate(1999, 12, 31) + plat::os::EncodeTime(23, 59, 59, 0));
      break;
    case aftBytes: Value.SetData(bytes, sizeof bytes, bftBytes, true); break;
    case aftVarBytes: Value.SetData(bytes, 2, bftVarBytes, true); break;
    case aftBlob:
    case aftGraphic: Value.SetData(bytes, sizeof bytes, bftBlob, true); break;
    case aftMemo: Value.SetAsAnsiString("two\r\nlines'"); break;
    case aftFormattedMemo: Value.SetAsAnsiString("{\\rtf1 x}"); break;
    case aftWideMemo: Value.SetAsWideString(u"K\u00e4se\u20ac"); break;
    // The integer types left over land here. 7 and -7 both lie within the -10 to 10 of the key
    // column Value and give the two rows different keys. The unsigned columns are not required, so
    // the second row skips them and they never receive -7.
    default: Value.SetAsInteger(Second ? -7 : 7); break;
  }
}

// Every column type, defaults and limits of every kind, BLOB settings,
// names that need quotes and rows with values and nulls; the user's format
// settings write numbers with a decimal comma all the while.
TEST_F(ScriptExport, AnExportedTableRunsBackIntoTheSameStructureAndRows) {
  // The test proves something only under this setting: an export that followed it would write 0.25
  // as 0,25, which reads as two values in a list. With another separator the test stops here.
  ASSERT_EQ(plat::os::UserFormatSettings().DecimalSeparator, ',');
  TVLMTable source;
  Bind(source, "Books", "My Table");
  TVLMAdvFieldDefs& f = source.AdvFieldDefs();
  // The double quotes are part of the stored default, as they are for WS and M. The limits of the
  // next column and the default CURRENT_TIMESTAMP go without them.
  f.Add("C", aftChar, 5)->DefaultValue.SetAsAnsiString("\"it's\"");
  TVLMAdvFieldDef* s = f.Add("My Col", aftString, 20, true);
  s->MinValue.SetAsAnsiString("A");
  s->MaxValue.SetAsAnsiString("Zz'");
  f.Add("WC", aftWideChar, 5);
  f.Add("WS", aftWideString, 10)->DefaultValue.SetAsAnsiString("\"w\"");
  f.Add("Si", aftShortint)->MinValue.SetAsInteger(-100);
  f.Add("Sm", aftSmallint)->DefaultValue.SetAsInteger(-3);
  TVLMAdvFieldDef* v = f.Add("Value", aftInteger, 0, true);
  v->DefaultValue.SetAsInteger(0);
  v->MinValue.SetAsInteger(-10);
  v->MaxValue.SetAsInteger(10);
  // This limit needs more than 32 bits. The 4000000000 for Ca fits an unsigned 32-bit integer but
  // not a signed one, so it is also set through SetAsInt64.
  f.Add("Big", aftLargeint)->MinValue.SetAsInt64(-5000000000);
  f.Add("By", aftByte)->MaxValue.SetAsInteger(200);
  f.Add("Wo", aftWord);
  f.Add("Ca", aftCardinal)->MaxValue.SetAsInt64(4000000000);
  f.Add("Id", aftAutoInc);
  // The enumerator's number in the name keeps these columns' names distinct.
  for (TVLMAdvancedFieldType type : {aftAutoIncShortint, aftAutoIncSmallint, aftAutoIncInteger, aftAutoIncLargeint,
                                     aftAutoIncByte, aftAutoIncWord, aftAutoIncCardinal})
    f.Add("Ai" + std::to_string(static_cast<int>(type)), type);
  TVLMAdvFieldDef* single = f.Add("Sg", aftSingle);
  // 0.25, like the other floating defaults and limits here, has an exact binary form, so a
  // difference after the round trip cannot be blamed on rounding of the constant.
  single->DefaultValue.SetAsSingle(0.25f);
  TVLMAdvFieldDef* dbl = f.Add("a-b", aftDouble);
  dbl->DefaultValue.SetAsDouble(-1.25);
  dbl->MinValue.SetAsDouble(-2.5);
  dbl->MaxValue.SetAsDouble(1e20);
  // Float literals of the dialect are doubles: an extended default keeps
  // what a double holds.
  f.Add("Ex", aftExtended)->DefaultValue.SetAsExtended(2.75L);
  f.Add("L", aftBoolean, 0, true)->DefaultValue.SetAsBoolean(false);
  TVLMAdvFieldDef* cur = f.Add("Cur", aftCurrency);
  cur->DefaultValue.SetAsCurrency(1234.5678);
  cur->MinValue.SetAsCurrency(-0.01);
  TVLMAdvFieldDef* date = f.Add("Date", aftDate);
  date->DefaultValue.SetAsTDate(plat::os::EncodeDate(2024, 1, 31));
  date->MinValue.SetAsTDate(plat::os::EncodeDate(2000, 1, 1));
  date->MaxValue.SetAsTDate(plat::os::EncodeDate(2099, 12, 31));
  TVLMAdvFieldDef* time = f.Add("Ti", aftTime);
  time->DefaultValue.SetAsTTime(plat::os::EncodeTime(8, 30, 0, 0));
  time->MaxValue.SetAsTTime(plat::os::EncodeTime(18, 0, 1, 0));
  f.Add("Dt", aftDateTime)->DefaultValue.SetAsTDateTime(plat::os::EncodeDate(2024, 2, 29) +
                                                        plat::os::EncodeTime(23, 59, 58, 0));
  f.Add("Ts", aftTimeStamp)->DefaultValue.SetAsAnsiString("CURRENT_TIMESTAMP");
  f.Add("Bs", aftBytes, 4);
  f.Add("Vb", aftVarBytes, 8);
  // The BLOB columns differ in algorithm, mode and block size, so settings swapped between columns
  // would show in the comparison at the end.
  f.Add("Bl", aftBlob, 0, false, acaBZIP, 9)->BLOBBlockSize = 2048;
  f.Add("Gr", aftGraphic);
  TVLMAdvFieldDef* memo = f.Add("M", aftMemo, 0, false, acaZLIB, 5);
  memo->BLOBBlockSize = 4096;
  memo->DefaultValue.SetAsAnsiString("\"none yet\"");
  f.Add("Fm", aftFormattedMemo, 0, false, acaPPM, 3);
  f.Add("Wm", aftWideMemo);
  f.Add("G", aftGuid);
  TVLMAdvIndexDefs& x = source.AdvIndexDefs();
  // This has the form of the name an unnamed primary key gets, C_PK$ and the column. The third
  // index below likewise follows the i$ form of unnamed indexes.
  x.Add("C_PK$Value", "Value", ixPrimary);
  x.Add("By Name", "My Col;Date", ixUnique, false, "Date", "My Col");
  x.Add("i$Date$a-b", "Date;a-b", 0, false, "a-b");
  x.Add("Plain", "Big");
  source.CreateTable();
  // A row with a value in every column but the autoincrement ones, and one
  // with nulls wherever the columns allow them.
  source.Open();
  for (bool full : {true, false}) {
    source.Append();
    for (int32_t i = 0; i < source.AdvFieldDefs().Count(); ++i) {
      const TVLMAdvFieldDef& def = *source.AdvFieldDefs().Def(i);
      // Autoincrement columns get their numbers from the table. A skipped column is not cleared:
      // Append has already put in its default, so in the second row only columns without a default
      // stay null.
      if (IsAutoIncAdvancedType(def.DataType) || (!full && !def.Required)) continue;
      TVLMVariant value;
      SampleValue(def.DataType, !full, value);
      source.SetFieldValue(value, i, false);
    }
    source.Post();
  }
  source.Close();
  // The comparisons at the end need both the rows and the BLOB settings, so both options are
  // turned on. The copy must export with the same options for its script to match.
  TVLMExportToSqlOptions options;
  options.SetBlobSettings(true);
  options.SetData(true);
  source.SetExportToSqlOptions(options);
  const std::string script = source.ExportToSQL();
  // These are the sample bytes 00 FF 27 61 in Base64, which shows that binary data is written
  // encoded and not as raw text.
  EXPECT_NE(script.find("MimeToBin('AP8nYQ==')"), std::string::npos);

  Run("Copy", script);
  TVLMTable back;
  Bind(back, "Copy", "My Table");
  back.SetExportToSqlOptions(options);
  // Exporting the copy must give the same text again. This catches whatever the script says but
  // the import loses. Something the export leaves out would be absent from both scripts, which is
  // why rows and definitions are also compared one by one below.
  EXPECT_EQ(back.ExportToSQL(), script);
  // Again with the column names in each INSERT: the script drops the copy
  // first and builds it anew.
  options.SetFieldNamesInInserts(true);
  source.SetExportToSqlOptions(options);
  back.SetExportToSqlOptions(options);
  const std::string named = source.ExportToSQL();
  Run("Copy", named);
  EXPECT_EQ(back.ExportToSQL(), named);

  source.Open();
  back.Open();
  // The loop below ends on the source's Eof alone, so the counts must agree first. Two rows, not
  // four, also show that the second script replaced the first copy.
  ASSERT_EQ(back.RecordCount(), 2);
  for (source.First(), back.First(); !source.Eof(); source.Next(), back.Next()) {
    for (int32_t i = 0; i < source.AdvFieldDefs().Count(); ++i) {
      TVLMVariant a, b;
      source.GetFieldValue(a, i, false);
      back.GetFieldValue(b, i, false);
      ASSERT_EQ(a.IsNull(), b.IsNull()) << source.AdvFieldDefs().Def(i)->Name;
      if (a.IsNull()) continue;
      ASSERT_EQ(a.DataType(), b.DataType()) << source.AdvFieldDefs().Def(i)->Name;
      // Binary and BLOB values are compared by their raw bytes, embedded zeros included.
      if (a.IsBlobDataType() || a.DataType() == bftBytes || a.DataType() == bftVarBytes) {
        EXPECT_EQ(BytesOf(a), BytesOf(b)) << source.AdvFieldDefs().Def(i)->Name;
      } else if (a.DataType() == bftDateTime) {
        // The second row's time stamp came from CURRENT_TIMESTAMP, with
        // milliseconds the script does not keep.
        EXPECT_EQ(a.AsVLMDateTime().Date, b.AsVLMDateTime().Date);
        // Time counts milliseconds, so the division leaves whole seconds: 12:34:56.789 is
        // 45296789, which becomes 45296.
        EXPECT_EQ(a.AsVLMDateTime().Time / 1000, b.AsVLMDateTime().Time / 1000);
      } else
        EXPECT_EQ(a.Compare(b, false, false, false), cmprEqual) << source.AdvFieldDefs().Def(i)->Name;
    }
  }
  // The counts are asserted before the loop because its index is used on both lists.
  ASSERT_EQ(back.AdvFieldDefs().Count(), source.AdvFieldDefs().Count());
  for (int32_t i = 0; i < source.AdvFieldDefs().Count(); ++i) {
    const TVLMAdvFieldDef& a = *source.AdvFieldDefs().Def(i);
    const TVLMAdvFieldDef& b = *back.AdvFieldDefs().Def(i);
    SCOPED_TRACE(a.Name);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.DataType, a.DataType);
    EXPECT_EQ(b.Size, a.Size);
    EXPECT_EQ(b.Required, a.Required);
    ExpectSameValue(a.DefaultValue, b.DefaultValue, "default");
    ExpectSameValue(a.MinValue, b.MinValue, "minimum");
    ExpectSameValue(a.MaxValue, b.MaxValue, "maximum");
    EXPECT_EQ(b.BLOBCompressionAlgorithm, a.BLOBCompressionAlgorithm);
    EXPECT_EQ(b.BLOBCompressionMode, a.BLOBCompressionMode);
    EXPECT_EQ(b.BLOBBlockSize, a.BLOBBlockSize);
  }
  ASSERT_EQ(back.AdvIndexDefs().Count(), source.AdvIndexDefs().Count());
  for (int32_t i = 0; i < source.AdvIndexDefs().Count(); ++i) {
    const TVLMAdvIndexDef& a = *source.AdvIndexDefs().GetDef(i);
    const TVLMAdvIndexDef& b = *back.AdvIndexDefs().GetDef(i);
    SCOPED_TRACE(a.Name);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Fields, a.Fields);
    EXPECT_EQ(b.DescFields, a.DescFields);
    EXPECT_EQ(b.CaseInsFields, a.CaseInsFields);
    // The mask limits the comparison to the primary and unique bits; a difference in another
    // option bit does not fail the test.
    EXPECT_EQ(b.Options & (ixPrimary | ixUnique), a.Options & (ixPrimary | ixUnique));
  }
}

// Each value a row of the script holds reads back, as a value expression
// cast to its column's type, as the value it was.
TEST_F(ScriptExport, RowValuesReadBackAsTheSameValues) {
  // Type is the column type, which decides both the form of the literal and the base type to
  // compare in. Set fills the variant with the case's value.
  struct TCase {
    TVLMAdvancedFieldType Type;
    std::function<void(TVLMVariant&)> Set;
  };
  // The BLOB case captures this array by reference. It is declared before the cases and so
  // outlives them.
  const char bytes[] = {'\x00', '\xFF', '\'', 'a'};
  // Many values sit at an edge: 4294967295 is the largest unsigned 32-bit number, -2147483647 is
  // one above the smallest signed one, and 1/3 has no finite decimal form, so its literal needs
  // enough digits to give the same double. The memo's length of 14 is 6 characters, CR, LF and 6
  // more.
  const std::vector<TCase> cases = {
      {aftString, [](TVLMVariant& V) { V.SetAsAnsiString("O'Neil \"Jr\"\r\n"); }},
      {aftWideString, [](TVLMVariant& V) { V.SetAsWideString(u"K\u00e4se"); }},
      {aftMemo, [](TVLMVariant& V) { V.SetData("line'1\r\nline 2", 14, bftClob, true); }},
      {aftInteger, [](TVLMVariant& V) { V.SetAsInteger(-2147483647); }},
      {aftLargeint, [](TVLMVariant& V) { V.SetAsInt64(-9000000000000000000); }},
      {aftCardinal, [](TVLMVariant& V) { V.SetAsCardinal(4294967295u); }},
      {aftSingle, [](TVLMVariant& V) { V.SetAsSingle(-0.1f); }},
      {aftDouble, [](TVLMVariant& V) { V.SetAsDouble(1.0 / 3); }},
      {aftDouble, [](TVLMVariant& V) { V.SetAsDouble(-2.5e-300); }},
      // The dialect's float literals are doubles.
      {aftExtended, [](TVLMVariant& V) { V.SetAsExtended(-1.0 / 3); }},
      {aftCurrency, [](TVLMVariant& V) { V.SetAsCurrency(-922337203685.4775); }},
      {aftBoolean, [](TVLMVariant& V) { V.SetAsBoolean(true); }},
      {aftDate, [](TVLMVariant& V) { V.SetAsTDate(plat::os::EncodeDate(1, 1, 1)); }},
      {aftTime, [](TVLMVariant& V) { V.SetAsTTime(plat::os::EncodeTime(14, 5, 9, 0)); }},
      {aftDateTime,
       [](TVLMVariant& V) { V.SetAsTDateTime(plat::os::EncodeDate(9999, 12, 31) + plat::os::EncodeTime(23, 59, 59, 0)); }},
      {aftBlob, [&](TVLMVariant& V) { V.SetData(bytes, 4, bftBlob, true); }},
  };
  for (const TCase& c : cases) {
    TVLMVariant value;
    c.Set(value);
    const TVLMBaseFieldType base = SqlTypeBaseOfAdvanced(c.Type);
    // Brings the value to the column's base type before it is written, so that the later
    // comparison does not fail merely because the setter chose another type.
    value.Cast(base);
    const std::string literal = SQLScriptValue(value, c.Type, TVLMSQLScriptValueKind::Data);
    SCOPED_TRACE(literal);
    quvtest::ValueExpr expression = quvtest::Value(nullptr, literal);
    TVLMVariant read;
    read.Assign(*expression.Get(), true);
    // BLOB and memo values are compared by content alone and leave the loop body early, so the
    // cast and the type check below do not apply to them.
    if (base == bftBlob) {
      EXPECT_EQ(BytesOf(read), std::string(bytes, sizeof bytes));
      continue;
    }
    if (base == bftClob) {
      EXPECT_EQ(read.AsAnsiString(), value.AsAnsiString());
      continue;
    }
    // A literal may read as a type other than the column's, and ExpectSameValue demands equal
    // types, so the result is cast first.
    read.Cast(base);
    ExpectSameValue(value, read, literal);
    // Compares the values themselves, since two numbers that differ slightly could still share one
    // text form.
    EXPECT_EQ(read.Compare(value, false, false, false), cmprEqual);
  }
}

}  // namespace
