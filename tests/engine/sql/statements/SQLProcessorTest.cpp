// The processor's dispatch and the parsing of the table, index and
// transaction statements (no database needed: nothing here runs).
#include "engine/sql/statements/VLMSQLProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/statements/VLMDDLStatements.h"
#include "platform/os/Locale.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/sql/StatementTestQuery.h"

using namespace vlm;
using vlm::test::Raised;

namespace {

// One input with the error it must give. Sql doubles as the label printed when a check fails, and
// a null Text means that only the code is compared.
struct ErrorCase {
  const char* Sql;
  int32_t Code;
  const char* Text;  // the message before " - Native error"
};

// Checks the code first, then the message with its native error suffix cut off. When the suffix is
// absent, find returns npos and substr yields the whole message, so the comparison still works.
// Both checks are EXPECTs, so a mismatch in one case doesn't stop the remaining cases of a table.
void ExpectError(const ErrorCase& Case, const EVLMException& Error) {
  EXPECT_EQ(Error.NativeError(), Case.Code) << Case.Sql << ": " << Error.Message();
  if (Case.Text) {
    const std::string text = Error.Message();
    EXPECT_EQ(text.substr(0, text.find(" - Native error")), Case.Text) << Case.Sql;
  }
}

TEST(SQLProcessor, DispatchRefusesWhatIsNoStatement) {
  const ErrorCase cases[] = {
      {"-- nothing", 30145, "Blank SQL command"},
      {"/* a */ ;; ", 30145, "Blank SQL command"},
      {"CREATE VIEW v", 30147, "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
      {"CREATE 'x'", 30147, "Object type keyword expected, but 'x' found at line 1, column 8"},
      {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
      {"DROP VIEW v", 30149, "Object type keyword expected, but 'VIEW' found at line 1, column 6"},
      {"DROP", 30150, "Unexpected end of SQL command found at line 1, column 1"},
      {"ALTER INDEX i", 30151, "Object type keyword expected, but 'INDEX' found at line 1, column 7"},
      {"\n  ALTER", 30152, "Unexpected end of SQL command found at line 2, column 3"},
      {"RENAME", 30353, "Unexpected end of SQL command found at line 1, column 1"},
      {"GRANT ALL ON t", 30153, "SQL token expected, but 'GRANT' found at line 1, column 1"},
      {"foo bar", 30154, "SQL token expected, but 'foo' found at line 1, column 1"},
      {"'text'", 30154, "SQL token expected, but 'text' found at line 1, column 1"},
      {"INSERT t VALUES (1)", 30206, "Token 'INTO' expected, but 't' found at line 1, column 8"},
  };
  quvtest::TStatementTestQuery query;
  // Each case gets a new processor, so no text or lexer position is carried over from the refused
  // one before it; only the query is shared.
  for (const ErrorCase& c : cases) {
    TVLMSQLProcessor processor(&query);
    processor.PrepareStatement(c.Sql);
    ExpectError(c, Raised([&] { processor.ExecuteQuery(); }));
  }
}

TEST(SQLProcessor, AnErrorInALaterCommandNamesItsOwnLine) {
  quvtest::TStatementTestQuery query;
  TVLMSQLProcessor processor(&query);
  processor.PrepareStatement("COMMIT;\nROLLBACK;\n  foo");
  // The transaction statements run first and need the query's database.
  EXPECT_EQ(Raised([&] { processor.ExecuteQuery(); }).NativeError(), 20991);
  // The processor that has just failed is given a new text, which must replace the old one
  // entirely. The stray x stands at column 28 of the first line and is reported from there, before
  // foo on the second line matters.
  processor.PrepareStatement("CREATE TABLE t (a INTEGER) x;\nfoo");
  ExpectError({"", 30246, "Unexpected token 'x' found at line 1, column 28"},
              Raised([&] { processor.ExecuteQuery(); }));
}

// ------------------------------------------------------------ parsing

class StatementParse : public ::testing::Test {
protected:
  // Parses the first command of Sql as T, starting after Skip tokens (the
  // words the dispatch reads before the statement takes over).
  template <class T>
  std::unique_ptr<T> Parse(const std::string& Sql, int Skip) {
    // The fixture owns the lexer because the statement receives only a raw pointer to it. The next
    // Parse destroys this lexer, so a statement kept from an earlier call may be read for its
    // parsed fields but must not be made to parse again.
    lexer = std::make_unique<TVLMLexer>(Sql, nullptr, false);
    // The command has to be selected before tokens are taken from it, both for the skipped words
    // here and for the statement's own parsing.
    lexer->GetNextCommand();
    TToken token;
    // Skip must match what the dispatch consumes. It is 1 for the CREATE, ALTER, DROP and RENAME
    // statements, whose parsing starts at the second word, and 0 for COMMIT, ROLLBACK, START and
    // TRUNCATE, which read their own first word.
    for (int i = 0; i < Skip; ++i) lexer->GetNextToken(token);
    return MakeStatement<T>(lexer.get(), &query);
  }
  // The parsing happens while the statement is made, so making it is enough to raise the error;
  // the statement itself is not kept.
  template <class T>
  EVLMException ParseError(const std::string& Sql, int Skip) {
    return Raised([&] { Parse<T>(Sql, Skip); });
  }

  // Statements are given this object's address. Those returned by Parse are locals of a test body
  // and are destroyed before the fixture's members, so the query outlives them.
  quvtest::TStatementTestQuery query;
  std::unique_ptr<TVLMLexer> lexer;
};

// Covers how written options end up in the column definition. The new... flags record that an
// option was present in the text, apart from the value it carries.
TEST_F(StatementParse, CreateTableCollectsColumnsOptionsAndTheNamedPrimaryKey) {
  auto t = Parse<TVLMDDLCreateTable>(
      "CREATE TABLE t (id AUTOINC(INCREMENT 2, STARTVALUE 100), name VARCHAR(40) NOT NULL DEFAULT 'x', "
      "PRIMARY KEY (id))",
      1);
  EXPECT_EQ(t->TableName, "t");
  ASSERT_EQ(t->SQLFieldDefs.Count(), 2);
  const TSQLFieldDef& id = *t->SQLFieldDefs.GetDef(0);
  EXPECT_EQ(id.FieldName, "id");
  EXPECT_EQ(id.FieldType, aftAutoInc);
  // STARTVALUE 100 is kept as the last value handed out, AutoincLastValue, not in a field of its
  // own.
  EXPECT_TRUE(id.newAutoincIncrement && id.newAutoincLastValue);
  EXPECT_EQ(id.AutoincIncrement, 2);
  EXPECT_EQ(id.AutoincLastValue, 100);
  // Membership in the primary key doesn't mark the column as required at parse time; only a
  // written NULL or NOT NULL sets this flag.
  EXPECT_FALSE(id.newRequired);
  const TSQLFieldDef& name = *t->SQLFieldDefs.GetDef(1);
  EXPECT_EQ(name.FieldType, aftString);
  EXPECT_EQ(name.Length, 40);
  EXPECT_TRUE(name.newRequired && name.Required);
  ASSERT_TRUE(name.newDefaultValue);
  // A text default is stored as a double-quoted literal rather than bare text, so 'x' becomes "x"
  // with the quotes included. This keeps the text CURRENT_DATE, say, distinct from the keyword of
  // the same spelling.
  EXPECT_EQ(name.DefaultValue.AsAnsiString(), "\"x\"");
  ASSERT_EQ(t->Indexes.size(), 1u);
  EXPECT_TRUE(t->Indexes[0].Primary);
  // The PRIMARY KEY clause gives no name, so one is made from the prefix C_PK$ and the column
  // name.
  EXPECT_EQ(t->Indexes[0].Name(), "C_PK$id");
}

TEST_F(StatementParse, IndexNamesAreGivenOrMadeFromKindAndColumns) {
  auto t = Parse<TVLMDDLCreateTable>(
      "CREATE TABLE IF NOT EXISTS MEMORY k (Nr VARCHAR(12) PRIMARY KEY, Name VARCHAR(20) UNIQUE, City CHAR(9), "
      "INDEX (Name DESC, City NOCASE), UNIQUE INDEX \"ByCity\" (City), PRIMARY KEY \"Kst\" (Nr ASC CASE))",
      1);
  EXPECT_TRUE(t->FCreateIfNotExists);
  EXPECT_TRUE(t->IntoMemory);
  // Indexes are listed in the order they are written, and those declared on a column count too:
  // two from the columns Nr and Name, then three from the separate clauses. The parser accepts the
  // second primary key here without complaint.
  ASSERT_EQ(t->Indexes.size(), 5u);
  EXPECT_EQ(t->Indexes[0].Name(), "C_PK$Nr");
  EXPECT_EQ(t->Indexes[1].Name(), "C_Unique$Name");
  // The made name joins the columns in index order, each after a $; DESC and NOCASE leave no trace
  // in it. Two unnamed plain indexes on the same columns would therefore get the same name.
  EXPECT_EQ(t->Indexes[2].Name(), "i$Name$City");
  // Direction and case handling belong to the single index column, so DESC on Name must not spill
  // over to City, nor NOCASE from City back to Name.
  EXPECT_TRUE(t->Indexes[2].IndexFields[0].desc);
  EXPECT_FALSE(t->Indexes[2].IndexFields[0].nocase);
  EXPECT_TRUE(t->Indexes[2].IndexFields[1].nocase);
  EXPECT_EQ(t->Indexes[3].Name(), "ByCity");
  EXPECT_TRUE(t->Indexes[3].Unique);
  EXPECT_EQ(t->Indexes[4].Name(), "Kst");
  EXPECT_TRUE(t->Indexes[4].Primary);
}

// Runs each kind of default through the parser together with the optional NULL or NOT NULL after
// it.
TEST_F(StatementParse, DefaultsKeepTheirValueAndNullAfterThemMakesTheColumnOptional) {
  struct Case {
    const char* Column;
    const char* Default;  // nullptr: a null default
    // NewRequired says that NULL or NOT NULL was written, Required which of the two. DEFAULT 5
    // NULL thus gives true and false, while a column without either word gives false and false.
    bool NewRequired, Required;
  } cases[] = {
      {"a INTEGER DEFAULT 5 NULL", "5", true, false},
      {"a INTEGER DEFAULT 0 NOT NULL", "0", true, true},
      {"a INTEGER DEFAULT -2 * 3", "-6", false, false},
      {"a INTEGER DEFAULT NULL", nullptr, false, false},
      {"a DATETIME DEFAULT CURRENT_TIMESTAMP NOT NULL", "CURRENT_TIMESTAMP", true, true},
      {"a DATE DEFAULT 'current_date'", "CURRENT_DATE", false, false},
      {"a DATE DEFAULT sysdate", "SYSDATE", false, false},
      {"a VARCHAR(5) DEFAULT 'say \"hi\"'", "\"say \"\"hi\"\"\"", false, false},
  };
  // The cases show three treatments: an expression is computed during parsing (-2 * 3 is stored as
  // -6), the name of a time function is stored in capitals even if quoted in a DATE column, and
  // text for a VARCHAR is quoted with its inner double quotes doubled.
  for (const Case& c : cases) {
    auto t = Parse<TVLMDDLCreateTable>(std::string("CREATE TABLE t (") + c.Column + ")", 1);
    const TSQLFieldDef& a = *t->SQLFieldDefs.GetDef(0);
    // DEFAULT NULL must set this flag as well, since a null DefaultValue alone would look the same
    // as no default at all. ASSERT leaves the test on failure, so nothing below reads a default
    // that was never set.
    ASSERT_TRUE(a.newDefaultValue) << c.Column;
    if (c.Default) EXPECT_EQ(a.DefaultValue.AsAnsiString(), c.Default) << c.Column;
    else EXPECT_TRUE(a.DefaultValue.IsNull()) << c.Column;
    EXPECT_EQ(a.newRequired, c.NewRequired) << c.Column;
    EXPECT_EQ(a.Required, c.Required) << c.Column;
  }
  // A number keeps its type: no locale writes it as text on the way.
  auto t = Parse<TVLMDDLCreateTable>("CREATE TABLE t (a FLOAT DEFAULT 2.5, b LARGEINT DEFAULT 5000000000)", 1);
  EXPECT_EQ(t->SQLFieldDefs.GetDef(0)->DefaultValue.AsDouble(), 2.5);
  // 5000000000 lies above the 32-bit limit of 2147483647, so a detour through a 32-bit integer
  // would change it.
  EXPECT_EQ(t->SQLFieldDefs.GetDef(1)->DefaultValue.AsInt64(), 5000000000);
}

// Limits take a sign, a decimal number or a quoted text; a quoted default
// of a column that holds no text is the column's value at once.
TEST_F(StatementParse, LimitsAndQuotedDefaultsOfTypedColumns) {
  auto t = Parse<TVLMDDLCreateTable>(
      "CREATE TABLE t (a INTEGER MINVALUE -5 MAXVALUE +9, b FLOAT MINVALUE -2.5 MAXVALUE 1E20, "
      "c DATE DEFAULT '2024-01-31' MINVALUE '2000-01-01', d VARCHAR(5) DEFAULT '2024-01-31' MAXVALUE 'Zz''', "
      "e LOGICAL DEFAULT 'True', f TIME DEFAULT '08:30:00')",
      1);
  // The sign is a token of its own before the number: -5 is stored negative and +9 simply as 9.
  const TSQLFieldDef& a = *t->SQLFieldDefs.GetDef(0);
  EXPECT_TRUE(a.newMinValue && a.newMaxValue);
  EXPECT_EQ(a.MinValue.AsInt64(), -5);
  EXPECT_EQ(a.MaxValue.AsInt64(), 9);
  const TSQLFieldDef& b = *t->SQLFieldDefs.GetDef(1);
  EXPECT_EQ(b.MinValue.AsDouble(), -2.5);
  EXPECT_EQ(b.MaxValue.AsDouble(), 1e20);
  const TSQLFieldDef& c = *t->SQLFieldDefs.GetDef(2);
  // The quoted date has already become a date value here, while the limit of the same column below
  // is still text.
  EXPECT_EQ(c.DefaultValue.DataType(), bftDate);
  EXPECT_EQ(c.DefaultValue.AsTDate(), plat::os::EncodeDate(2024, 1, 31));
  EXPECT_EQ(c.MinValue.AsAnsiString(), "2000-01-01");  // cast when the table is made
  const TSQLFieldDef& d = *t->SQLFieldDefs.GetDef(3);
  // The same text as in column c, but in a VARCHAR column: it stays a quoted literal and isn't
  // turned into a date. The column's type decides, not the look of the text.
  EXPECT_EQ(d.DefaultValue.AsAnsiString(), "\"2024-01-31\"");
  // Two single quotes inside a literal stand for one. Unlike a text default, a limit is kept as
  // bare text without surrounding double quotes.
  EXPECT_EQ(d.MaxValue.AsAnsiString(), "Zz'");
  EXPECT_TRUE(t->SQLFieldDefs.GetDef(4)->DefaultValue.AsBoolean());
  EXPECT_EQ(t->SQLFieldDefs.GetDef(5)->DefaultValue.DataType(), bftTime);
}

// Options in the brackets may be separated by blanks or by commas, and a type name among them
// selects the column type. Without brackets the type comes from the keyword alone, as AUTOINCWORD
// and AUTOINC show.
TEST_F(StatementParse, AutoincOptionsChooseTheTypeAndLimits) {
  auto t = Parse<TVLMDDLCreateTable>(
      "CREATE TABLE t (a AUTOINC(LARGEINT MINVALUE -5 MAXVALUE 9 CYCLED), b AUTOINC(SMALLINT, NOMAXVALUE), "
      "c AUTOINCWORD(INITIALVALUE 7 NOCYCLED NOMINVALUE), d AUTOINC)",
      1);
  const TSQLFieldDef& a = *t->SQLFieldDefs.GetDef(0);
  EXPECT_EQ(a.FieldType, aftAutoIncLargeint);
  EXPECT_EQ(a.AutoincMinValue, -5);
  EXPECT_EQ(a.AutoincMaxValue, 9);
  EXPECT_TRUE(a.newAutoincCycled && a.AutoincCycled);
  const TSQLFieldDef& b = *t->SQLFieldDefs.GetDef(1);
  EXPECT_EQ(b.FieldType, aftAutoIncSmallint);
  // NOMAXVALUE stores the largest 64-bit value even for a SMALLINT counter; it is not narrowed to
  // the range of the column's type.
  EXPECT_EQ(b.AutoincMaxValue, INT64_MAX);
  const TSQLFieldDef& c = *t->SQLFieldDefs.GetDef(2);
  EXPECT_EQ(c.FieldType, aftAutoIncWord);
  EXPECT_EQ(c.AutoincLastValue, 7);
  // NOCYCLED counts as a written option: the flag is set and the value is false, which differs
  // from saying nothing about cycling.
  EXPECT_TRUE(c.newAutoincCycled && !c.AutoincCycled);
  EXPECT_TRUE(c.newAutoincMinValue);
  // NOMINVALUE is not the mirror image of NOMAXVALUE: it stores 0, not the smallest 64-bit value.
  EXPECT_EQ(c.AutoincMinValue, 0);
  EXPECT_EQ(t->SQLFieldDefs.GetDef(3)->FieldType, aftAutoInc);
}

TEST_F(StatementParse, CreateTableErrorsNameTheTokenAndItsPlace) {
  // The place is that of the offending token. After a signed limit this is the value, not the
  // sign, so MAXVALUE - '2000-01-01' is reported at column 35 although the minus stands at 33. In
  // "t a INTEGER" the complaint falls on INTEGER because the word after the table name is taken as
  // an alias. A number too large for 64 bits gives 30291 and a token that is no number 30292, with
  // the same wording. A date that isn't in the calendar, such as 30 February, is already refused
  // while parsing.
  const ErrorCase cases[] = {
      {"CREATE TABLE t (a VARCHAR)", 30233, "'(' symbol expected, but ')' found at line 1, column 26"},
      {"CREATE TABLE t (a VARCHAR(x))", 30235, "Decimal constant expected, but 'x' found at line 1, column 27"},
      {"CREATE TABLE t (a FOO)", 30232, "Unknown field type 'FOO' at line 1, column 19"},
      {"CREATE TABLE t (a INTEGER) x", 30246, "Unexpected token 'x' found at line 1, column 28"},
      {"CREATE TABLE t a INTEGER", 30226, "Token '(' expected, but 'INTEGER' found at line 1, column 18"},
      {"CREATE TABLE t (5 INTEGER)", 30227, "Field name expected, but '5' found at line 1, column 17"},
      {"CREATE TABLE t (a 5)", 30228, "Field type expected, but '5' found at line 1, column 19"},
      {"CREATE TABLE t (a INTEGER b INTEGER)", 30229,
       "')' or ',' symbol expected, but 'b' found at line 1, column 27"},
      {"CREATE TABLE", 30249, "Blank SQL command"},
      {"CREATE TABLE IF EXISTS t (a INTEGER)", 30486, "Token 'NOT' expected, but 'EXISTS' found at line 1, column 17"},
      {"CREATE TABLE (a INTEGER)", 30230, "Table name expected, but '(' found at line 1, column 14"},
      {"CREATE TABLE t (a INTEGER NOT 5)", 30237, "Unexpected end of SQL command found at line 1, column 31"},
      {"CREATE TABLE t (a INTEGER NOT DEFAULT)", 2011,
       "'NULL' expected (for NOT NULL), but 'DEFAULT' found at line 1, column 31"},
      {"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", 30299, "Default value for column 'a' declared twice"},
      {"CREATE TABLE t (a INTEGER DEFAULT b)", 30297, "Error parsing parameter 'b' at line 1, column 35"},
      {"CREATE TABLE t (a AUTOINC(DATE))", 30295, "Unsupported Autoinc DataType (DATE) found at line 1, column 27"},
      {"CREATE TABLE t (a AUTOINCBYTE(INTEGER))", 30294, "Unexpected token 'INTEGER' found at line 1, column 31"},
      {"CREATE TABLE t (a AUTOINC(INCREMENT x))", 30292, "Integer expected, but 'x' found at line 1, column 37"},
      {"CREATE TABLE t (a AUTOINC(INCREMENT 99999999999999999999))", 30291,
       "Integer expected, but '99999999999999999999' found at line 1, column 37"},
      {"CREATE TABLE t (INDEX 5 (a))", 30269, "index name expected, but '5' found at line 1, column 23"},
      {"CREATE TABLE t (UNIQUE KEY (a))", 30268, "'INDEX' keyword expected, but 'KEY' found at line 1, column 24"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (5))", 30274,
       "Field name expected, but '5' found at line 1, column 41"},
      {"CREATE TABLE t (a INTEGER MINVALUE x)", 30292, "Integer expected, but 'x' found at line 1, column 36"},
      {"CREATE TABLE t (a DATE MAXVALUE - '2000-01-01')", 30292,
       "Integer expected, but '2000-01-01' found at line 1, column 35"},
      {"CREATE TABLE t (a LARGEINT MINVALUE -99999999999999999999)", 30291,
       "Integer expected, but '99999999999999999999' found at line 1, column 38"},
      {"CREATE TABLE t (a DATE DEFAULT '2024-02-30')", 30297,
       "Error parsing parameter '2024-02-30' at line 1, column 32"},
      {"CREATE TABLE t (a INTEGER DEFAULT 'five')", 30297, "Error parsing parameter 'five' at line 1, column 35"},
  };
  for (const ErrorCase& c : cases) ExpectError(c, ParseError<TVLMDDLCreateTable>(c.Sql, 1));
}

// Column options of other grammars are refused at their first word rather
// than skipped, so that a constraint written there is never silently lost.
TEST_F(StatementParse, ForeignColumnOptionsAreRefusedNotSkipped) {
  // In the last case NOT NULL is accepted first and the error lands on the word after it, at
  // column 36, so a valid option before the foreign one doesn't hide it.
  const ErrorCase cases[] = {
      {"CREATE TABLE t (a INTEGER CHECK (a > 0))", 30229,
       "')' or ',' symbol expected, but 'CHECK' found at line 1, column 27"},
      {"CREATE TABLE t (a VARCHAR(5) COLLATE de)", 30229,
       "')' or ',' symbol expected, but 'COLLATE' found at line 1, column 30"},
      {"CREATE TABLE t (a INTEGER REFERENCES u(id))", 30229,
       "')' or ',' symbol expected, but 'REFERENCES' found at line 1, column 27"},
      {"CREATE TABLE t (a INTEGER NOT NULL AUTO_INCREMENT)", 30229,
       "')' or ',' symbol expected, but 'AUTO_INCREMENT' found at line 1, column 36"},
  };
  for (const ErrorCase& c : cases) ExpectError(c, ParseError<TVLMDDLCreateTable>(c.Sql, 1));
}

// The books program's schema: every table statement of it parses with the
// grammar above (none of its columns uses an option of another grammar).
TEST_F(StatementParse, TheBooksSchemaParses) {
  // The order matters: the checks below pick Konto, Text and Version by their positions 1, 3 and
  // 5. Some column names are quoted, 'Date' and 'Value', and Text serves as table, column and
  // index name at once.
  const char* tables[] = {
      "CREATE TABLE Mandant (Id VARCHAR(3), Ident INTEGER, Name VARCHAR(30) NOT NULL, Ort VARCHAR(30) NOT NULL, "
      "Pw INTEGER DEFAULT 0 NOT NULL, Datum DATETIME NOT NULL, 'Date' DATETIME, Datl DATETIME, Data DATETIME, "
      "Datb DATETIME, Ref INTEGER, Beleg INTEGER, Anzbuch INTEGER DEFAULT 0 NOT NULL, "
      "Rund INTEGER DEFAULT 0 NOT NULL, Mwst LOGICAL, KopfZeile FORMATTEDMEMO, Param MEMO, Notiz MEMO)",
      "CREATE TABLE Konto (Id VARCHAR(14) NOT NULL, KtoNr VARCHAR(12) NOT NULL, Ident INTEGER DEFAULT 0, "
      "Kat VARCHAR(1) NOT NULL, Art VARCHAR(1) NOT NULL, Synonym VARCHAR(12), Bezeichnung VARCHAR(255), "
      "Betra CURRENCY DEFAULT 0 NOT NULL, Betre CURRENCY DEFAULT 0 NOT NULL, Frw LOGICAL, Anz INTEGER DEFAULT 0 "
      "NOT NULL, PRIMARY KEY \"Konto\" (Id), INDEX \"KtoNr\" (KtoNr))",
      "CREATE TABLE Journal (Id AUTOINC, Ref INTEGER NOT NULL, Datum DATE NOT NULL, Betrag CURRENCY NOT NULL, "
      "Kurs FLOAT, Notiz MEMO, Data BLOB, DatErf DATETIME DEFAULT CURRENT_TIMESTAMP, "
      "INDEX \"Journal\" (Datum, Ref), INDEX \"JouRef\" (Ref))",
      "CREATE TABLE Text (Id AUTOINC, Text VARCHAR(255), PRIMARY KEY \"Text\" (Text NOCASE))",
      "CREATE TABLE Ini (Name VARCHAR(30), 'Value' VARCHAR(255))",
      "CREATE TABLE Version (ID INTEGER DEFAULT 0, Bez VARCHAR(20), Nr FLOAT DEFAULT 0, 'Date' DATE)",
  };
  // EXPECT_NO_THROW lets the loop go on, so a grammar change that breaks several tables reports
  // each of them with its text.
  for (const char* sql : tables) EXPECT_NO_THROW(Parse<TVLMDDLCreateTable>(sql, 1)) << sql;
  auto konto = Parse<TVLMDDLCreateTable>(tables[1], 1);
  EXPECT_EQ(konto->Indexes[0].Name(), "Konto");
  auto text = Parse<TVLMDDLCreateTable>(tables[3], 1);
  EXPECT_TRUE(text->Indexes[0].IndexFields[0].nocase);
  auto version = Parse<TVLMDDLCreateTable>(tables[5], 1);
  // The quotes around 'Date' only mark it as a name and are not part of the stored one.
  EXPECT_EQ(version->SQLFieldDefs.GetDef(3)->FieldName, "Date");
}

// The word after the table name picks the action, and RENAME splits further: TO directly after it
// renames the table, anything else is the old name of a column, with the word COLUMN optional.
TEST_F(StatementParse, AlterTableActions) {
  auto drop = Parse<TVLMDDLAlterTable>("ALTER TABLE t DROP COLUMN a", 1);
  EXPECT_EQ(drop->AlterType, atDrop);
  EXPECT_EQ(drop->DropColumnNamesList, (std::vector<std::string>{"a"}));
  // The bracketed form needs no COLUMN and collects the names in the order written.
  drop = Parse<TVLMDDLAlterTable>("ALTER TABLE t DROP (a, b)", 1);
  EXPECT_EQ(drop->DropColumnNamesList, (std::vector<std::string>{"a", "b"}));
  auto column = Parse<TVLMDDLAlterTable>("ALTER TABLE t RENAME COLUMN a TO b", 1);
  EXPECT_EQ(column->AlterType, atRenameColumn);
  EXPECT_EQ(column->RenameColumnOldNamesList, (std::vector<std::string>{"a"}));
  EXPECT_EQ(column->RenameColumnNewNamesList, (std::vector<std::string>{"b"}));
  column = Parse<TVLMDDLAlterTable>("ALTER TABLE t RENAME a TO b", 1);
  EXPECT_EQ(column->AlterType, atRenameColumn);
  auto table = Parse<TVLMDDLAlterTable>("ALTER TABLE t RENAME TO u", 1);
  EXPECT_EQ(table->AlterType, atRenameTable);
  EXPECT_EQ(table->NewTableName, "u");
  // IF NOT EXISTS stands inside the brackets here and belongs to the single column, unlike in
  // CREATE TABLE, where it covers the table.
  auto add = Parse<TVLMDDLAlterTable>("ALTER TABLE t ADD (IF NOT EXISTS a INTEGER, INDEX (a))", 1);
  EXPECT_EQ(add->AlterType, atAdd);
  EXPECT_TRUE(add->SQLFieldDefs.GetDef(0)->CreateIfNotExists);
  EXPECT_EQ(add->Indexes.at(0).Name(), "i$a");
  auto modify = Parse<TVLMDDLAlterTable>("ALTER TABLE t MODIFY (a INTEGER NOT NULL)", 1);
  EXPECT_EQ(modify->AlterType, atModify);

  // In "DROP a" the name takes the place of the word COLUMN, which leaves no column to drop; that
  // case compares the code only. An unsuitable bare word after the table name gives 30252, a
  // quoted one 30253.
  const ErrorCase cases[] = {
      // The word after DROP is always passed over.
      {"ALTER TABLE t DROP a", 10408, nullptr},
      {"ALTER TABLE t ADD a INTEGER", 30226, "Token '(' expected, but 'a' found at line 1, column 19"},
      {"ALTER TABLE t SET a", 30252, "ADD, DROP or MODIFY keyword expected, but 'SET' found at line 1, column 15"},
      {"ALTER TABLE t 'a'", 30253, "ADD, DROP or MODIFY keyword expected, but 'a' found at line 1, column 15"},
      {"ALTER TABLE t RENAME a b", 30352, "Token 'TO' expected, but 'b' found at line 1, column 24"},
      {"ALTER TABLE", 30261, "Blank SQL command"},
  };
  for (const ErrorCase& c : cases) ExpectError(c, ParseError<TVLMDDLAlterTable>(c.Sql, 1));
}

TEST_F(StatementParse, IndexStatements) {
  auto create = Parse<TVLMDDLCreateIndex>("CREATE UNIQUE INDEX i ON t (a DESC, b NOCASE, PASSWORD 'pw')", 1);
  EXPECT_TRUE(create->Unique);
  EXPECT_EQ(create->IndexName, "i");
  EXPECT_EQ(create->TableName, "t");
  EXPECT_EQ(create->Password, "pw");
  // PASSWORD inside the brackets is an option, not a third index column, so only a and b are
  // counted.
  ASSERT_EQ(create->VLMIndexFields.size(), 2u);
  EXPECT_TRUE(create->VLMIndexFields[0].desc && !create->VLMIndexFields[0].nocase);
  EXPECT_TRUE(!create->VLMIndexFields[1].desc && create->VLMIndexFields[1].nocase);

  // A dotted name is read with the index last, the table before it and an optional quoted database
  // file in front. Without the file part DatabaseFileName stays empty.
  auto drop = Parse<TVLMDDLDropIndex>("DROP INDEX t.i", 1);
  EXPECT_EQ(drop->TableName, "t");
  EXPECT_EQ(drop->IndexName, "i");
  EXPECT_EQ(drop->DatabaseFileName, "");
  drop = Parse<TVLMDDLDropIndex>("DROP INDEX 'other.quv'.t.i", 1);
  EXPECT_EQ(drop->DatabaseFileName, "other.quv");
  EXPECT_EQ(drop->TableName, "t");
  EXPECT_EQ(drop->IndexName, "i");

  // A single name can't be split into table and index, so the complaint is about the missing table
  // and points at i. With no name at all, the place is that of INDEX, the last token read.
  const ErrorCase cases[] = {
      {"DROP INDEX i", 30498, "Table name expected, but 'i' found at line 1, column 12"},
      {"DROP INDEX", 30278, "Unexpected end of SQL command found at line 1, column 6"},
  };
  for (const ErrorCase& c : cases) ExpectError(c, ParseError<TVLMDDLDropIndex>(c.Sql, 1));
  const ErrorCase createCases[] = {
      {"CREATE UNIQUE i ON t (a)", 30267, "'INDEX' keyword expected, but 'i' found at line 1, column 15"},
      {"CREATE INDEX i AT t (a)", 30271, "'ON' keyword expected, but 'AT' found at line 1, column 16"},
      {"CREATE INDEX i ON t 'a'", 30273, "'(' symbol expected, but 'a' found at line 1, column 21"},
      {"CREATE INDEX i ON t (a b)", 30276, "')' or ',' symbol expected, but 'b' found at line 1, column 24"},
      {"CREATE INDEX i ON t (PASSWORD x)", 30275,
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 31"},
  };
  for (const ErrorCase& c : createCases) ExpectError(c, ParseError<TVLMDDLCreateIndex>(c.Sql, 1));
}

// These statements get Skip 0 and read their own first word. WORK is optional filler, so FLUSH
// after it must still be seen.
TEST_F(StatementParse, TransactionStatements) {
  EXPECT_TRUE(Parse<TVLMSQLCommit>("COMMIT WORK FLUSH", 0)->FFlush);
  EXPECT_FALSE(Parse<TVLMSQLCommit>("COMMIT WORK", 0)->FFlush);
  EXPECT_NO_THROW(Parse<TVLMSQLRollback>("ROLLBACK WORK", 0));
  EXPECT_NO_THROW(Parse<TVLMSQLStartTransaction>("START TRANSACTION", 0));
  // The empty Sql is only the label for failure output; the text being parsed is the one passed to
  // ParseError.
  ExpectError({"", 30459, "Unexpected end of SQL command found at line 1, column 1"},
              ParseError<TVLMSQLStartTransaction>("START", 0));
  ExpectError({"", 30460, "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7"},
              ParseError<TVLMSQLStartTransaction>("START WORK", 0));
}

TEST_F(StatementParse, RenameAndDropTable) {
  auto rename = Parse<TVLMDDLRenameTable>("RENAME a TO b", 1);
  EXPECT_EQ(rename->TableName, "a");
  EXPECT_EQ(rename->NewTableName, "b");
  // RENAME a TO b fills the same fields as ALTER TABLE a RENAME TO b, action included, though its
  // missing TO has a code of its own, 30355.
  EXPECT_EQ(rename->AlterType, atRenameTable);
  ExpectError({"", 30355, "Token 'TO' expected, but 'FROM' found at line 1, column 10"},
              ParseError<TVLMDDLRenameTable>("RENAME a FROM b", 1));
  auto drop = Parse<TVLMDDLDropTable>("DROP TABLE IF EXISTS MEMORY t", 1);
  EXPECT_EQ(drop->TableName, "t");
  EXPECT_TRUE(drop->IntoMemory);
  ExpectError({"", 30485, "Token 'EXISTS' expected, but 'NOT' found at line 1, column 15"},
              ParseError<TVLMDDLDropTable>("DROP TABLE IF NOT EXISTS t", 1));
  // b is the table's alias.
  ExpectError({"", 30246, "Unexpected token 'c' found at line 1, column 16"},
              ParseError<TVLMDDLDropTable>("DROP TABLE a b c", 1));
  // Skip is 0 here, unlike for DROP TABLE: the statement itself reads TRUNCATE.
  auto truncate = Parse<TVLMDDLTruncateTable>("TRUNCATE TABLE t", 0);
  EXPECT_EQ(truncate->TableName, "t");
}

// Every prefix of a valid statement is either a statement or an engine
// error: the parsers never read past a command's end or take another kind of
// exception on the way.
TEST_F(StatementParse, CutStatementsGiveEngineErrorsOnly) {
  // The text packs in nested brackets, signed numbers, quoted names and options with values, so
  // that the cuts fall inside quotes, in the middle of words and between an option and its value.
  const std::string create =
      "CREATE TABLE IF NOT EXISTS MEMORY t (id AUTOINC(LARGEINT INCREMENT 2, STARTVALUE -1, CYCLED), "
      "n VARCHAR(40) NOT NULL DEFAULT 'x', m INTEGER DEFAULT (1 + 2) * 3 NULL MINVALUE 0 MAXVALUE 9, "
      "b BLOB BLOBBLOCKSIZE 512 BLOBCOMPRESSIONMODE 5 BLOBCOMPRESSIONALGORITHM ZLIB, "
      "PRIMARY KEY \"pk\" (id DESC), UNIQUE INDEX u (n NOCASE, m))";
  const std::string alter = "ALTER TABLE t RENAME COLUMN a TO b";
  const std::string index = "CREATE UNIQUE INDEX i ON 'f.quv'.t x PASSWORD 'p' (a DESC CASE, PASSWORD 'q', b)";
  const std::string drop = "DROP INDEX 'f.quv'.t.i PASSWORD 'p'";
  // Counted for CREATE TABLE only, whose closing bracket is its last character, so no shorter
  // prefix can be complete. The DROP INDEX text is already a valid statement without its PASSWORD,
  // so a count of one wouldn't hold there.
  int parsed = 0;
  // Runs from one character up to the full length, so the last round parses the whole statement
  // and must succeed.
  for (size_t n = 1; n <= create.size(); ++n) {
    try {
      // A throw skips the increment below. Only EVLMException is caught; any other kind leaves the
      // loop and fails the test.
      Parse<TVLMDDLCreateTable>(create.substr(0, n), 1);
      ++parsed;
    } catch (const EVLMException&) {
    }
  }
  for (size_t n = 1; n <= alter.size(); ++n) {
    try {
      Parse<TVLMDDLAlterTable>(alter.substr(0, n), 1);
    } catch (const EVLMException&) {
    }
  }
  // This text has an alias after the table name and PASSWORD both before and inside the column
  // list, so cuts reach the two places where a password may be missing.
  for (size_t n = 1; n <= index.size(); ++n) {
    try {
      Parse<TVLMDDLCreateIndex>(index.substr(0, n), 1);
    } catch (const EVLMException&) {
    }
  }
  for (size_t n = 1; n <= drop.size(); ++n) {
    try {
      Parse<TVLMDDLDropIndex>(drop.substr(0, n), 1);
    } catch (const EVLMException&) {
    }
  }
  // Only the whole statement parses.
  EXPECT_EQ(parsed, 1);
}

}  // namespace
