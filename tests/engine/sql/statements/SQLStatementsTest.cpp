// Scripts of table, index and transaction statements run by the processor on
// a database file.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "platform/db/DatabaseError.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/sql/StatementTestQuery.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using vlm::test::Raised;

namespace {

// Keeps one open database and one query tied to it for the whole test. Each script gets a new
// processor, but transactions live in the database, so one started in one Run is still open in the
// next.
class SQLStatements : public ::testing::Test {
protected:
  void SetUp() override {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(dir.File("books.quv"));
    db.CreateDatabase();
    db.Open();
  }

  // Runs Sql as one script of the query.
  void Run(const std::string& Sql) {
    // The processor is local and is destroyed even when a statement throws, so a test can call Run
    // again after a refused script.
    TVLMSQLProcessor processor(&query);
    processor.PrepareStatement(Sql);
    processor.ExecuteQuery();
  }
  // The message of the dataset framework's error Sql raises.
  std::string DatabaseErrorOf(const std::string& Sql) {
    // Only the framework's database error is caught; an exception of an unrelated type passes on
    // to the test. An empty result means that no such error was raised.
    try {
      Run(Sql);
    } catch (const plat::db::EDatabaseError& e) {
      return e.Message();
    }
    return "";
  }

  // The query holds a pointer to db and is declared after it, so it is destroyed first. The
  // directory in turn outlives the database whose file it holds.
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  TVLMDatabase db;
  quvtest::TStatementTestQuery query{&db};
};

TEST_F(SQLStatements, TransactionsRunOnTheQuerysDatabase) {
  EXPECT_EQ(DatabaseErrorOf("START TRANSACTION; START TRANSACTION"), "Database is already within a transaction");
  // The first START stayed done: a script is no transaction of its own.
  EXPECT_TRUE(db.InTransaction());
  Run("COMMIT WORK FLUSH");
  EXPECT_FALSE(db.InTransaction());
  // Together with the scripts before and after, this covers keywords in upper and lower case, WORK
  // present or left out, and a line break between statements.
  Run("START TRANSACTION;\nROLLBACK WORK");
  EXPECT_FALSE(db.InTransaction());
  Run("start transaction; commit");
  EXPECT_FALSE(db.InTransaction());
}

// The table component's view of a stored table.
class TTableView {
public:
  explicit TTableView(const std::string& Name) {
    table.SetDatabaseName("Books");
    table.SetTableName(Name);
    table.Open();
    table.UpdateIndexDefs();
  }
  // Closes the table when the view ends. Where a later statement is to change the table, tests put
  // the view in a block or use a temporary, so that it is closed by then.
  ~TTableView() { table.Close(); }
  TVLMAdvFieldDef* Field(const std::string& Name) { return table.AdvFieldDefs().Find(Name); }
  TVLMAdvIndexDef* Index(const std::string& Name) { return table.AdvIndexDefs().Find(Name); }
  int32_t FieldCount() { return table.AdvFieldDefs().Count(); }
  TVLMTable table;
};

TEST_F(SQLStatements, CreateTableMakesColumnsAndThePrimaryIndex) {
  Run("CREATE TABLE t (id AUTOINC(INCREMENT 2, STARTVALUE 100), name VARCHAR(40) NOT NULL DEFAULT 'x', "
      "n INTEGER DEFAULT 5 NULL, PRIMARY KEY (id))");
  TTableView t("t");
  ASSERT_EQ(t.FieldCount(), 3);
  EXPECT_EQ(t.Field("id")->DataType, aftAutoInc);
  EXPECT_EQ(t.Field("id")->AutoincIncrement, 2);
  EXPECT_EQ(t.Field("id")->AutoincInitialValue, 100);
  EXPECT_EQ(t.Field("name")->DataType, aftString);
  EXPECT_EQ(t.Field("name")->Size, 40);
  EXPECT_TRUE(t.table.FieldDefs().Find("name").Required());
  EXPECT_FALSE(t.table.FieldDefs().Find("n").Required());
  EXPECT_FALSE(t.Field("n")->Required);
  EXPECT_EQ(t.Field("n")->DefaultValue.AsInt64(), 5);
  // The statement gives the key no name; the index is found under C_PK$ followed by the column.
  TVLMAdvIndexDef* pk = t.Index("C_PK$id");
  ASSERT_NE(pk, nullptr);
  EXPECT_TRUE(pk->Options & ixPrimary);
  // A new row takes the defaults; the counter starts at STARTVALUE, so the
  // first row gets the step after it.
  t.table.Append();
  t.table.Post();
  // The start value 100 plus the increment 2 gives 102.
  EXPECT_EQ(t.table.FieldByName("id").AsInteger(), 102);
  EXPECT_EQ(t.table.FieldByName("name").AsString(), "x");
  EXPECT_EQ(t.table.FieldByName("n").AsInteger(), 5);
  // NOT NULL holds, NULL after the default allows an empty value.
  t.table.Append();
  t.table.FieldByName("n").Clear();
  t.table.Post();
  EXPECT_TRUE(t.table.FieldByName("n").IsNull());
  t.table.Append();
  t.table.FieldByName("name").Clear();
  EXPECT_ANY_THROW(t.table.Post());
  // The refused row is still pending after the failed Post, so it is discarded before the view
  // closes.
  t.table.Cancel();
}

TEST_F(SQLStatements, AScriptIsNoTransaction) {
  // The third statement fails because t exists. The first two keep their effect, and t still has
  // column a, so the failed CREATE did not replace it.
  EXPECT_EQ(Raised([&] {
              Run("CREATE TABLE t (a INTEGER); CREATE TABLE u (a INTEGER);\nCREATE TABLE t (b INTEGER)");
            }).NativeError(),
            30247);
  EXPECT_TRUE(db.TableExists("t"));
  EXPECT_TRUE(db.TableExists("u"));
  EXPECT_NE(TTableView("t").Field("a"), nullptr);
  // The skipped CREATE does not end the script: t keeps its old column, and v is still made.
  Run("CREATE TABLE IF NOT EXISTS t (b INTEGER); CREATE TABLE IF NOT EXISTS v (c INTEGER)");
  EXPECT_EQ(TTableView("t").Field("b"), nullptr);
  EXPECT_TRUE(db.TableExists("v"));
  // Dropping a missing table raises nothing even without IF EXISTS; otherwise the script would not
  // reach DROP TABLE u.
  Run("DROP TABLE missing; DROP TABLE IF EXISTS missing; DROP TABLE u");
  EXPECT_FALSE(db.TableExists("u"));
}

TEST_F(SQLStatements, RenameTableWithOrWithoutTheWordTable) {
  // Each rename starts from the name the previous one left, a to b to c to d, so a form that did
  // nothing would make the next one fail.
  Run("CREATE TABLE a (x INTEGER)");
  Run("RENAME TABLE a TO b");
  EXPECT_FALSE(db.TableExists("a"));
  EXPECT_TRUE(db.TableExists("b"));
  Run("RENAME b TO c");
  EXPECT_TRUE(db.TableExists("c"));
  Run("ALTER TABLE c RENAME TO d");
  EXPECT_TRUE(db.TableExists("d"));
}

TEST_F(SQLStatements, CreateIndexPassesDescendingAndCaseInsensitiveColumnsTheirWay) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10)); CREATE INDEX i ON t (a DESC, b NOCASE)");
  {
    TTableView t("t");
    TVLMAdvIndexDef* i = t.Index("i");
    ASSERT_NE(i, nullptr);
    // Fields lists every indexed column in order, while the two lists below name just those that
    // carry DESC or NOCASE.
    EXPECT_EQ(i->Fields, "a;b");
    EXPECT_EQ(i->DescFields, "a");
    EXPECT_EQ(i->CaseInsFields, "b");
  }
  Run("CREATE UNIQUE INDEX u ON t (b)");
  // The view is a temporary that lives until the end of this statement, so the index pointer must
  // not be kept beyond it.
  EXPECT_TRUE(TTableView("t").Index("u")->Options & ixUnique);
  Run("DROP INDEX t.i");
  EXPECT_EQ(TTableView("t").Index("i"), nullptr);
  // An index is dropped by table and index name together. The bare name is refused, and the index
  // stays.
  EXPECT_EQ(Raised([&] { Run("DROP INDEX u"); }).NativeError(), 30498);
  EXPECT_NE(TTableView("t").Index("u"), nullptr);
}

TEST_F(SQLStatements, TruncateEmptiesTheTable) {
  Run("CREATE TABLE t (a INTEGER)");
  {
    TTableView t("t");
    t.table.AppendRecord({plat::os::Variant(1)});
    t.table.AppendRecord({plat::os::Variant(2)});
  }
  Run("TRUNCATE TABLE t");
  EXPECT_EQ(TTableView("t").table.RecordCount(), 0);
  // A missing table is an error here, unlike with DROP TABLE.
  EXPECT_EQ(Raised([&] { Run("TRUNCATE missing"); }).NativeError(), 30491);
}

TEST_F(SQLStatements, StructureStatementsInATransactionAreRefusedWrapped) {
  Run("START TRANSACTION");
  const EVLMException error = Raised([&] { Run("CREATE TABLE t (a INTEGER)"); });
  EXPECT_EQ(error.NativeError(), 30248);
  // The engine's own message sits inside the one about creating the table, so the check looks for
  // both joined together.
  EXPECT_NE(error.Message().find("Error creating table: 'Cannot perform 'CreateTable' operation on a database in a "
                                 "transaction"),
            std::string::npos)
      << error.Message();
  // Ends the transaction that the refused statement left open.
  Run("ROLLBACK");
  EXPECT_FALSE(db.TableExists("t"));
}

TEST_F(SQLStatements, RenameColumnKeepsTheValues) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(5))");
  {
    TTableView t("t");
    t.table.AppendRecord({plat::os::Variant(7), plat::os::Variant("x")});
  }
  Run("ALTER TABLE t RENAME COLUMN a TO c");
  TTableView t("t");
  EXPECT_EQ(t.Field("a"), nullptr);
  ASSERT_NE(t.Field("c"), nullptr);
  t.table.First();
  EXPECT_EQ(t.table.FieldByName("c").AsInteger(), 7);
  EXPECT_EQ(t.table.FieldByName("b").AsString(), "x");
}

TEST_F(SQLStatements, AlterAddOfAnExistingColumnIsRefused) {
  Run("CREATE TABLE t (a INTEGER)");
  const EVLMException error = Raised([&] { Run("ALTER TABLE t ADD (a INTEGER)"); });
  EXPECT_EQ(error.NativeError(), 30265);
  EXPECT_NE(error.Message().find("A field with the name 'a' already exists"), std::string::npos) << error.Message();
  // A missing table gives the same error number as an existing column, so the number alone does
  // not tell the cause. That is why the message is checked above.
  EXPECT_EQ(Raised([&] { Run("ALTER TABLE missing ADD (a INTEGER)"); }).NativeError(), 30265);
}

TEST_F(SQLStatements, StatementsReachMemoryTablesAndOtherFiles) {
  Run("CREATE TABLE MEMORY m (a INTEGER); CREATE INDEX i ON MEMORY m (a DESC)");
  {
    // A memory table is reached by its flag and name, with no database name set.
    TVLMTable m;
    m.SetInMemory(true);
    m.SetTableName("m");
    m.UpdateIndexDefs();
    ASSERT_NE(m.AdvIndexDefs().Find("i"), nullptr);
    EXPECT_EQ(m.AdvIndexDefs().Find("i")->DescFields, "a");
  }
  Run("DROP TABLE MEMORY m");

  // This file's component is gone by the time the script runs, so the statements find the file
  // through the quoted path alone. Table t must then appear there and not in Books.
  const std::string other = dir.File("other.quv");
  {
    TVLMDatabase file;
    file.SetDatabaseName("Other");
    file.SetDatabaseFileName(other);
    file.CreateDatabase();
  }
  Run("CREATE TABLE '" + other + "'.t (a INTEGER); CREATE INDEX i ON '" + other + "'.t (a)");
  EXPECT_FALSE(db.TableExists("t"));
  TVLMDatabase file;
  file.SetDatabaseName("Other");
  file.SetDatabaseFileName(other);
  EXPECT_TRUE(file.TableExists("t"));
  // Closed before the next script changes the same file through its path.
  file.Close();
  Run("DROP INDEX '" + other + "'.t.i; DROP TABLE '" + other + "'.t");
  EXPECT_FALSE(file.TableExists("t"));
}

TEST_F(SQLStatements, AlterDropsAddsAndModifiesColumnsKeepingTheRows) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(5), d INTEGER)");
  {
    TTableView t("t");
    t.table.AppendRecord({plat::os::Variant(1), plat::os::Variant(2), plat::os::Variant("x"), plat::os::Variant(4)});
  }
  // The columns go from a, b, c, d to b, c, d, then to c alone. ADD brings e and skips the
  // existing c, which leaves two.
  Run("ALTER TABLE t DROP COLUMN a");
  EXPECT_EQ(TTableView("t").FieldCount(), 3);
  EXPECT_EQ(TTableView("t").Field("a"), nullptr);
  Run("ALTER TABLE t DROP (b, d)");
  EXPECT_EQ(TTableView("t").FieldCount(), 1);
  Run("ALTER TABLE t ADD (e INTEGER, IF NOT EXISTS c INTEGER)");
  Run("ALTER TABLE t MODIFY (c VARCHAR(9))");
  TTableView t("t");
  ASSERT_EQ(t.FieldCount(), 2);
  EXPECT_EQ(t.Field("c")->Size, 9);
  t.table.First();
  // The value outlives three restructures and the widening of its column from 5 to 9, while the
  // column added later is null in the old row.
  EXPECT_EQ(t.table.FieldByName("c").AsString(), "x");
  EXPECT_TRUE(t.table.FieldByName("e").IsNull());
  const EVLMException error = Raised([&] { Run("ALTER TABLE t DROP (zz)"); });
  EXPECT_EQ(error.NativeError(), 30265);
  EXPECT_NE(error.Message().find("Field 'zz' not found"), std::string::npos) << error.Message();
}

// A restructure keeps what the statement does not touch: NOT NULL, defaults
// and indexes of the other columns.
TEST_F(SQLStatements, AlterKeepsConstraintsAndIndexesOfOtherColumns) {
  Run("CREATE TABLE t (a INTEGER NOT NULL DEFAULT 3, b INTEGER, c VARCHAR(5), INDEX ia (a))");
  Run("ALTER TABLE t DROP COLUMN b; ALTER TABLE t ADD (INDEX (c))");
  TTableView t("t");
  EXPECT_TRUE(t.table.FieldDefs().Find("a").Required());
  EXPECT_NE(t.Index("ia"), nullptr);
  // The index was added without a name and is found under i$ and its column.
  EXPECT_NE(t.Index("i$c"), nullptr);
  // The row is posted without setting a value: a gets its default 3, which also satisfies NOT
  // NULL. Clearing it in the next row must fail, so both rules have survived the two restructures.
  t.table.Append();
  t.table.Post();
  EXPECT_EQ(t.table.FieldByName("a").AsInteger(), 3);
  t.table.Append();
  t.table.FieldByName("a").Clear();
  EXPECT_ANY_THROW(t.table.Post());
  t.table.Cancel();
}

// The result of a script is the last statement's: a query's cursor, moved
// to its first row, or none when the last statement has no result set.
TEST_F(SQLStatements, AScriptAnswersWithItsLastStatementsResult) {
  Run("CREATE TABLE t (a INTEGER)");
  {
    TTableView t("t");
    t.table.AppendRecord({plat::os::Variant(7)});
    t.table.AppendRecord({plat::os::Variant(8)});
  }
  // Run would destroy its processor on return. Here it is kept, because the cursor and the row
  // count are read after the script, and it is prepared a second time for another script.
  TVLMSQLProcessor processor(&query);
  processor.PrepareStatement("SELECT a FROM t; CREATE TABLE u (b INTEGER)");
  // The SELECT comes first and its result is not returned. Table u shows that the rest of the
  // script ran as well.
  EXPECT_EQ(processor.OpenQuery(), nullptr);
  EXPECT_TRUE(db.TableExists("u"));
  processor.PrepareStatement("DROP TABLE u; SELECT a FROM t ORDER BY a DESC");
  TVLMCursor* cursor = processor.OpenQuery();
  ASSERT_NE(cursor, nullptr);
  EXPECT_FALSE(db.TableExists("u"));
  EXPECT_EQ(processor.RowsAffected(), 0);
  // The first grmNext gives the first row and does not skip it: in descending order that is 8,
  // with 7 after it.
  ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
  TVLMVariant value;
  cursor->GetFieldValue(value, 0, false);
  EXPECT_EQ(value.AsInt64(), 8);
}

}  // namespace
