// Statements one after another on the same tables, as the books program
// sends them through its query components: each statement sees the table as
// it is when it runs, whatever changed it since the last statement — this
// process's own DROP, ALTER or CREATE, a rolled back transaction, or another
// process's committed rows and definitions. The other process is a real
// one, forked before either opens the file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMAdvDefs.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMQuery.h"
#include "engine/components/VLMServices.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "engine/sql/statements/VLMSQLSelect.h"
#include "engine/storage/schema/VLMScanPlan.h"
#include "engine/storage/tables/VLMTableData.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/platform/db/FieldSeen.h"

using namespace vlm;
using quvtest::Signal;

namespace {

// Runs Sql through a query component of its own on database Db.
void Exec(const std::string& Db, const std::string& Sql) {
  TVLMQuery q;
  q.SetDatabaseName(Db);
  q.SetSQLText(Sql);
  q.ExecSQL();
}

// What a query shows: its column names and its rows ("A,B: 1 x; 2 y"), or
// the code of the error it raised ("error 10028").
std::string Shown(TVLMQuery& Q) {
  const int32_t code = quvtest::CodeOf([&] { Q.Open(); });
  if (code != 0) return "error " + std::to_string(code);
  std::string text;
  for (int32_t i = 0; i < Q.FieldCount(); ++i) text += (i ? "," : "") + Q.Fields()[i].FieldName();
  text += ":";
  for (Q.First(); !Q.Eof(); Q.Next()) {
    text += " ";
    for (int32_t i = 0; i < Q.FieldCount(); ++i) text += (i ? " " : "") + Q.Fields()[i].AsString();
    text += ";";
  }
  Q.Close();
  return text;
}

std::string Select(const std::string& Db, const std::string& Sql) {
  TVLMQuery q;
  q.SetDatabaseName(Db);
  q.SetSQLText(Sql);
  return Shown(q);
}

// The engine and a scratch folder for each test.
class EngineTest : public ::testing::Test {
protected:
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
};

class QueryTables : public EngineTest {
protected:
  void SetUp() override {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(path);
    db.CreateDatabase();
    db.Open();
    Exec("Books", "CREATE TABLE T (A INTEGER, B VARCHAR(10))");
    Exec("Books", "CREATE INDEX ByA ON T (A)");
    Exec("Books", "INSERT INTO T VALUES (1, 'x')");
    Exec("Books", "INSERT INTO T VALUES (2, 'y')");
  }
  std::string path = dir.File("books.quv");
  TVLMDatabase db;
};

}  // namespace

TEST_F(QueryTables, OwnDropAndCreateShowAtTheNextStatement) {
  EXPECT_EQ(Select("Books", "SELECT * FROM T"), "A,B: 1 x; 2 y;");
  const std::string missing = Select("Books", "SELECT * FROM Missing");
  ASSERT_NE(missing.rfind("error ", 0), std::string::npos);
  Exec("Books", "DROP TABLE T");
  EXPECT_EQ(Select("Books", "SELECT * FROM T"), missing);
  EXPECT_NE(quvtest::CodeOf([] { Exec("Books", "INSERT INTO T VALUES (3, 'z')"); }), 0);
  Exec("Books", "CREATE TABLE T (X VARCHAR(5))");
  Exec("Books", "INSERT INTO T VALUES ('new')");
  EXPECT_EQ(Select("Books", "SELECT * FROM T"), "X: new;");
}

TEST_F(QueryTables, OwnAlterShowsAtTheNextStatement) {
  EXPECT_EQ(Select("Books", "SELECT * FROM T"), "A,B: 1 x; 2 y;");
  Exec("Books", "ALTER TABLE T ADD (C INTEGER)");
  Exec("Books", "INSERT INTO T VALUES (3, 'z', 30)");
  EXPECT_EQ(Select("Books", "SELECT * FROM T"), "A,B,C: 1 x ; 2 y ; 3 z 30;");
  Exec("Books", "ALTER TABLE T DROP COLUMN B");
  EXPECT_EQ(Select("Books", "SELECT * FROM T WHERE A = 3"), "A,C: 3 30;");
  Exec("Books", "ALTER TABLE T RENAME TO U");
  EXPECT_EQ(Select("Books", "SELECT * FROM U WHERE A = 1"), "A,C: 1 ;");
  EXPECT_EQ(Select("Books", "SELECT * FROM T"), Select("Books", "SELECT * FROM Missing"));
}

TEST_F(QueryTables, IndexDroppedAndMadeAgainBetweenStatements) {
  EXPECT_EQ(Select("Books", "SELECT * FROM T WHERE A = 2"), "A,B: 2 y;");
  Exec("Books", "DROP INDEX T.ByA");
  Exec("Books", "INSERT INTO T VALUES (2, 'z')");
  EXPECT_EQ(Select("Books", "SELECT B FROM T WHERE A = 2 ORDER BY B"), "B: y; z;");
  Exec("Books", "CREATE INDEX ByA ON T (A)");
  Exec("Books", "DELETE FROM T WHERE B = 'y'");
  EXPECT_EQ(Select("Books", "SELECT * FROM T WHERE A = 2"), "A,B: 2 z;");
}

TEST_F(QueryTables, RolledBackRowsAreGoneAtTheNextStatement) {
  Exec("Books", "START TRANSACTION");
  Exec("Books", "INSERT INTO T VALUES (3, 'z')");
  EXPECT_EQ(Select("Books", "SELECT COUNT(*) AS n FROM T"), "n: 3;");
  Exec("Books", "ROLLBACK");
  EXPECT_EQ(Select("Books", "SELECT * FROM T"), "A,B: 1 x; 2 y;");
  Exec("Books", "INSERT INTO T VALUES (4, 'w')");
  EXPECT_EQ(Select("Books", "SELECT * FROM T WHERE A > 1"), "A,B: 2 y; 4 w;");
}

// A prepared query runs again on the table of its name as it is now.
TEST_F(QueryTables, PreparedQueryAfterTheTableWasDroppedAndMadeAgain) {
  TVLMQuery q;
  q.SetDatabaseName("Books");
  q.SetSQLText("SELECT * FROM T WHERE A = :A");
  q.Prepare();
  q.ParamByName("A").SetAsInteger(1);
  EXPECT_EQ(Shown(q), "A,B: 1 x;");
  Exec("Books", "DROP TABLE T");
  EXPECT_EQ(Shown(q), Select("Books", "SELECT * FROM Missing"));
  Exec("Books", "CREATE TABLE T (A INTEGER, D VARCHAR(3))");
  Exec("Books", "INSERT INTO T VALUES (1, 'new')");
  Exec("Books", "INSERT INTO T VALUES (2, 'two')");
  EXPECT_EQ(Shown(q), "A,D: 1 new;");
  q.ParamByName("A").SetAsInteger(2);
  EXPECT_EQ(Shown(q), "A,D: 2 two;");
}

namespace {

// The statement a prepared query ran last (nullptr before a run).
const void* LastStatement(TVLMQuery& Q) {
  return static_cast<TVLMSQLProcessor*>(Q.StmtHandle())->CurrentStatement();
}

}  // namespace

// A prepared lookup runs again on the statement it parsed, with the values
// of now; what the values cannot take over (another type, a NULL, a live
// result) is parsed anew, and every run shows what a new query would.
TEST_F(QueryTables, PreparedLookupRunsAgainWithTheValuesOfNow) {
  Exec("Books", "INSERT INTO T VALUES (2, 'z')");
  TVLMQuery q;
  q.SetDatabaseName("Books");
  q.SetSQLText("SELECT B FROM T WHERE A = :A OR A = :A + 10");
  q.Prepare();
  q.ParamByName("A").SetAsInteger(1);
  EXPECT_EQ(Shown(q), "B: x;");
  const void* parsed = LastStatement(q);
  q.ParamByName("A").SetAsInteger(2);
  EXPECT_EQ(Shown(q), "B: y; z;");
  EXPECT_EQ(LastStatement(q), parsed);
  q.ParamByName("A").SetAsInteger(-8);
  EXPECT_EQ(Shown(q), "B: y; z;");
  EXPECT_EQ(LastStatement(q), parsed);
  q.ParamByName("A").SetAsInteger(5);
  EXPECT_EQ(Shown(q), "B:");
  q.SetSQLText("SELECT B FROM T WHERE A = :A");
  q.Prepare();
  struct Case {
    const char* Name;
    std::function<void(TVLMQuery&)> Change;
    const char* Seen;
  };
  for (const Case& c : std::vector<Case>{
           {"text", [](TVLMQuery& Q) { Q.ParamByName("A").SetAsString("1"); }, "B: x;"},
           {"null", [](TVLMQuery& Q) { Q.ParamByName("A").Clear(); }, "B:"},
           {"live", [](TVLMQuery& Q) { Q.ParamByName("A").SetAsInteger(2), Q.SetRequestLive(true); }, "B: y; z;"}}) {
    SCOPED_TRACE(c.Name);
    c.Change(q);
    EXPECT_EQ(Shown(q), c.Seen);
    q.SetRequestLive(false);
    q.ParamByName("A").SetAsInteger(1);
    EXPECT_EQ(Shown(q), "B: x;");
  }
  // The copy stays read-only; a new text parses anew.
  q.Open();
  EXPECT_FALSE(q.CanModify());
  q.Close();
  q.SetSQLText("SELECT A FROM T WHERE A = :A");
  q.Prepare();
  q.ParamByName("A").SetAsInteger(1);
  EXPECT_EQ(Shown(q), "A: 1;");
}

// What the table holds and what it is are read at every run of a prepared
// query, whatever changed them since the last one.
TEST_F(QueryTables, PreparedLookupSeesChangesBetweenItsRuns) {
  struct Case {
    const char* Name;
    std::vector<const char*> Statements;
    const char* Seen;  // "missing": the error of a missing table
  };
  for (const Case& c : std::vector<Case>{
           {"rows", {"UPDATE T SET B = 'new' WHERE A = 2"}, "A,B: 2 new;"},
           {"column added", {"ALTER TABLE T ADD (C INTEGER)", "UPDATE T SET C = 7"}, "A,B,C: 2 y 7;"},
           {"column dropped", {"ALTER TABLE T DROP COLUMN B"}, "A: 2;"},
           {"index dropped", {"DROP INDEX T.ByA", "INSERT INTO T VALUES (2, 'z')"}, "A,B: 2 y; 2 z;"},
           {"table dropped", {"DROP TABLE T"}, "missing"}}) {
    SCOPED_TRACE(c.Name);
    Exec("Books", "DROP TABLE T");
    Exec("Books", "CREATE TABLE T (A INTEGER, B VARCHAR(10))");
    Exec("Books", "CREATE INDEX ByA ON T (A)");
    Exec("Books", "INSERT INTO T VALUES (1, 'x')");
    Exec("Books", "INSERT INTO T VALUES (2, 'y')");
    TVLMQuery q;
    q.SetDatabaseName("Books");
    q.SetSQLText("SELECT * FROM T WHERE A = :A");
    q.Prepare();
    q.ParamByName("A").SetAsInteger(1);
    EXPECT_EQ(Shown(q), "A,B: 1 x;");
    q.ParamByName("A").SetAsInteger(2);
    EXPECT_EQ(Shown(q), "A,B: 2 y;");
    for (const char* sql : c.Statements) Exec("Books", sql);
    const std::string seen = c.Seen == std::string("missing") ? Select("Books", "SELECT * FROM Missing") : c.Seen;
    EXPECT_EQ(Shown(q), seen);
    if (c.Seen == std::string("missing")) Exec("Books", "CREATE TABLE T (A INTEGER)");
  }
}

// ------------------------------------------------- another process

namespace {

struct TOtherChange {
  const char* Name;
  std::vector<const char*> Statements;  // run and committed by the other process
  const char* Seen;                     // the next SELECT * FROM T here; "missing" for the error of a missing table
};

void PrintTo(const TOtherChange& Change, std::ostream* Out) { *Out << Change.Name; }

// A new file at Path holding T (A, B) with the rows (1, 'x') and (2, 'y').
void MakeSharedFile(const std::string& Path) {
  TVLMDatabase db;
  db.SetDatabaseName("Setup");
  db.SetDatabaseFileName(Path);
  db.CreateDatabase();
  db.Open();
  Exec("Setup", "CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  Exec("Setup", "INSERT INTO T VALUES (1, 'x')");
  Exec("Setup", "INSERT INTO T VALUES (2, 'y')");
}

// A process's multi-user database component.
void OpenShared(TVLMDatabase& Db, const std::string& Path) {
  Db.SetDatabaseName("Books");
  Db.SetDatabaseFileName(Path);
  Db.SetMultiUser(true);
  Db.Open();
}

// The file both processes open, and their handshake.
class OtherProcessTest : public EngineTest {
protected:
  void SetUp() override { MakeSharedFile(path); }
  // The other process: waits for this one, commits Statements, tells.
  int MakeTheChange(const std::vector<const char*>& Statements) {
    if (!toChild.Wait()) return 1;
    TVLMDatabase db;
    OpenShared(db, path);
    for (const char* sql : Statements) Exec("Books", sql);
    db.Close();
    toParent.Post();
    return 0;
  }
  std::string path = dir.File("mu.quv");
  Signal toChild, toParent;
};

class QueryTablesOtherProcess : public OtherProcessTest, public ::testing::WithParamInterface<TOtherChange> {};

}  // namespace

// This process runs statements on T, the other changes T between two of
// them; the second shows the change.
TEST_P(QueryTablesOtherProcess, NextStatementShowsTheCommittedChange) {
  const TOtherChange& change = GetParam();
  const int rc = quvtest::InChild(
      [&] { return MakeTheChange(change.Statements); },
      [&] {
        TVLMDatabase db;
        OpenShared(db, path);
        EXPECT_EQ(Select("Books", "SELECT * FROM T"), "A,B: 1 x; 2 y;");
        EXPECT_EQ(Select("Books", "SELECT * FROM T WHERE A = 2"), "A,B: 2 y;");
        const std::string missing = Select("Books", "SELECT * FROM Missing");
        toChild.Post();
        EXPECT_TRUE(toParent.Wait());
        const std::string seen = change.Seen == std::string("missing") ? missing : change.Seen;
        EXPECT_EQ(Select("Books", "SELECT * FROM T"), seen);
        return true;
      });
  EXPECT_EQ(rc, 0);
}

namespace {

class PreparedQueryOtherProcess : public QueryTablesOtherProcess {};

}  // namespace

// A prepared query of this process runs again after the other process
// changed T; the run shows the change.
TEST_P(PreparedQueryOtherProcess, NextRunShowsTheCommittedChange) {
  const TOtherChange& change = GetParam();
  const int rc = quvtest::InChild(
      [&] { return MakeTheChange(change.Statements); },
      [&] {
        TVLMDatabase db;
        OpenShared(db, path);
        TVLMQuery q;
        q.SetDatabaseName("Books");
        q.SetSQLText("SELECT * FROM T WHERE A >= :A");
        q.Prepare();
        q.ParamByName("A").SetAsInteger(2);
        EXPECT_EQ(Shown(q), "A,B: 2 y;");
        q.ParamByName("A").SetAsInteger(1);
        EXPECT_EQ(Shown(q), "A,B: 1 x; 2 y;");
        const std::string missing = Select("Books", "SELECT * FROM Missing");
        toChild.Post();
        EXPECT_TRUE(toParent.Wait());
        EXPECT_EQ(Shown(q), change.Seen == std::string("missing") ? missing : change.Seen);
        return true;
      });
  EXPECT_EQ(rc, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PreparedQueryOtherProcess,
    ::testing::Values(
        TOtherChange{"Rows", {"INSERT INTO T VALUES (3, 'z')", "DELETE FROM T WHERE A = 1"}, "A,B: 2 y; 3 z;"},
        TOtherChange{"NewColumn", {"ALTER TABLE T ADD (C INTEGER)", "UPDATE T SET C = A * 10"}, "A,B,C: 1 x 10; 2 y 20;"},
        TOtherChange{"Dropped", {"DROP TABLE T"}, "missing"},
        TOtherChange{"MadeAgain",
                     {"DROP TABLE T", "CREATE TABLE T (A INTEGER, X VARCHAR(5))", "INSERT INTO T VALUES (2, 'new')"},
                     "A,X: 2 new;"},
        TOtherChange{"MadeAgainAlike",
                     {"DROP TABLE T", "CREATE TABLE T (A INTEGER, B VARCHAR(10))", "INSERT INTO T VALUES (1, 'new')"},
                     "A,B: 1 new;"},
        TOtherChange{"Wider",
                     {"ALTER TABLE T MODIFY (B VARCHAR(12))", "UPDATE T SET B = 'eleven-char' WHERE A = 2"},
                     "A,B: 1 x; 2 eleven-char;"}),
    [](const ::testing::TestParamInfo<TOtherChange>& Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Changes, QueryTablesOtherProcess,
    ::testing::Values(
        TOtherChange{"Rows", {"INSERT INTO T VALUES (3, 'z')", "DELETE FROM T WHERE A = 1"}, "A,B: 2 y; 3 z;"},
        TOtherChange{"NewColumn", {"ALTER TABLE T ADD (C INTEGER)", "UPDATE T SET C = A * 10"}, "A,B,C: 1 x 10; 2 y 20;"},
        TOtherChange{"Dropped", {"DROP TABLE T"}, "missing"},
        TOtherChange{"MadeAgain",
                     {"DROP TABLE T", "CREATE TABLE T (X VARCHAR(5))", "INSERT INTO T VALUES ('new')"},
                     "X: new;"}),
    [](const ::testing::TestParamInfo<TOtherChange>& Info) { return std::string(Info.param.Name); });

namespace {

// Everything a caller can see of an open result, positioned where Open left
// it: the columns with their types and sizes, Bof/Eof, RecordCount, whether
// it can be changed and what an edit raises, and each row with its bookmark
// (going back to each bookmark must find that row again).
std::string Seen(TVLMQuery& Q) {
  std::string text = Q.Bof() ? "bof " : "";
  text += Q.Eof() ? "eof " : "";
  text += "count " + std::to_string(Q.RecordCount()) + (Q.CanModify() ? " modifiable" : " read-only");
  try {
    Q.Edit();
    text += " edits";
  } catch (const std::exception& e) {
    text += std::string(" edit refused: ") + e.what();
  }
  if (Q.State() != plat::db::dsBrowse) Q.Cancel();
  for (int32_t i = 0; i < Q.FieldCount(); ++i) {
    const plat::db::TField& f = Q.Fields()[i];
    text += " | " + f.FieldName() + " " + std::to_string(f.DataType()) + " " + std::to_string(f.Size());
  }
  std::vector<std::pair<plat::db::TBookmark, std::string>> rows;
  for (Q.First(); !Q.Eof(); Q.Next()) {
    std::string row;
    for (int32_t i = 0; i < Q.FieldCount(); ++i) row += " " + Q.Fields()[i].AsString();
    rows.emplace_back(Q.GetBookmark(), row);
  }
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    Q.GotoBookmark(it->first);
    std::string row;
    for (int32_t i = 0; i < Q.FieldCount(); ++i) row += " " + Q.Fields()[i].AsString();
    text += " ;" + row + (row == it->second ? "" : " (bookmark found" + row + ")") + " @";
    for (uint8_t b : it->first) text += std::to_string(b) + ".";
  }
  return text;
}

std::string ResultTableName(TVLMQuery& Q) {
  TVLMTable* result = static_cast<TVLMSQLProcessor*>(Q.StmtHandle())->CurrentStatement()->GetResultDataset();
  return result ? result->TableName() : "";
}

}  // namespace

// A prepared lookup run again empties the result table of its last run and
// fills it again instead of making a new one; the caller sees what a new
// query of the same values shows, also when the rows found grow, shrink or
// vanish, with a column whose values are not copied as stored, and inside
// a transaction that is rolled back between runs.
TEST_F(QueryTables, PreparedLookupFillsItsResultTableAgain) {
  Exec("Books", "INSERT INTO T VALUES (2, 'z')");
  Exec("Books", "INSERT INTO T VALUES (3, 'w')");
  Exec("Books", "CREATE TABLE M (A INTEGER, N MEMO)");
  Exec("Books", "INSERT INTO M VALUES (1, 'one')");
  Exec("Books", "INSERT INTO M VALUES (2, 'two')");
  for (const char* table : {"T", "M"}) {
    const bool inTransaction = table == std::string("M");
    const std::string sql = std::string("SELECT * FROM ") + table + " WHERE A = :A OR A = :A + 1";
    TVLMQuery q;
    q.SetDatabaseName("Books");
    q.SetSQLText(sql);
    q.Prepare();
    std::string result;
    for (const int32_t value : {1, 2, 5, 3, 1, 0}) {
      SCOPED_TRACE(sql + " with " + std::to_string(value));
      if (inTransaction) {
        db.StartTransaction();
        Exec("Books", "INSERT INTO M VALUES (" + std::to_string(value) + ", 'rolled back')");
        Exec("Books", "DELETE FROM M WHERE A = " + std::to_string(value + 1));
      }
      q.ParamByName("A").SetAsInteger(value);
      q.Open();
      if (result.empty()) result = ResultTableName(q);
      EXPECT_EQ(ResultTableName(q), result);
      TVLMQuery fresh;
      fresh.SetDatabaseName("Books");
      fresh.SetSQLText(std::string("SELECT * FROM ") + table + " WHERE A = " + std::to_string(value) + " OR A = " +
                       std::to_string(value) + " + 1");
      fresh.Open();
      EXPECT_EQ(Seen(q), Seen(fresh));
      q.Close();
      if (inTransaction) db.Rollback();
    }
  }
}

namespace {

void Prepare(TVLMQuery& Q, const std::string& Sql, const std::string& Db = "Books") {
  Q.SetDatabaseName(Db);
  Q.SetSQLText(Sql);
  Q.Prepare();
}

std::string RerunIndexName(TVLMQuery& Q) {
  auto* statement = static_cast<TVLMSQLProcessor*>(Q.StmtHandle())->CurrentStatement();
  auto* select = dynamic_cast<TVLMSQLCursorCommand*>(statement);
  return select ? select->RerunIndexName() : "?";
}

}  // namespace

// A prepared lookup run again refills its result table where it lies,
// without closing and opening it: the result component's opens are counted
// from the second run on. What the caller sees (rows, columns, states,
// bookmarks, Locate, the read-only answer) is still what a fresh query of
// the same value shows, also when the rows found grow, shrink or vanish. A
// result with a MEMO column is closed and emptied as before.
TEST_F(QueryTables, PreparedLookupRefillsItsResultTableWhileItStaysOpen) {
  Exec("Books", "INSERT INTO T VALUES (2, 'z')");
  Exec("Books", "CREATE TABLE M (A INTEGER, N MEMO)");
  Exec("Books", "INSERT INTO M VALUES (1, 'one')");
  Exec("Books", "INSERT INTO M VALUES (2, 'two')");
  struct TCase {
    const char* Table;
    const char* Column;
    int32_t OpensAfterTheFirst;
  };
  for (const TCase& c : {TCase{"T", "B", 0}, TCase{"M", "N", 5}}) {
    TVLMQuery q;
    Prepare(q, std::string("SELECT * FROM ") + c.Table + " WHERE A = :A");
    q.ParamByName("A").SetAsInteger(1);
    for (int32_t run = 0; run < 2; ++run) {
      q.Open();
      q.Close();
    }
    TVLMTable* result = static_cast<TVLMSQLProcessor*>(q.StmtHandle())->CurrentStatement()->GetResultDataset();
    ASSERT_NE(result, nullptr);
    int32_t opens = 0;
    result->AfterOpen = [&](plat::db::TDataSet&) { ++opens; };
    for (const int32_t value : {2, 5, 1, 2, 0}) {
      SCOPED_TRACE(std::string(c.Table) + " with " + std::to_string(value));
      q.ParamByName("A").SetAsInteger(value);
      q.Open();
      TVLMQuery fresh;
      fresh.SetDatabaseName("Books");
      fresh.SetSQLText(std::string("SELECT * FROM ") + c.Table + " WHERE A = " + std::to_string(value));
      fresh.Open();
      EXPECT_EQ(Seen(q), Seen(fresh));
      for (TVLMQuery* each : {&q, &fresh}) each->First();
      const std::string last = fresh.Eof() ? "none" : (fresh.Last(), fresh.FieldByName(c.Column).AsString());
      fresh.First();
      EXPECT_EQ(q.Locate(c.Column, plat::os::Variant(last), 0), fresh.Locate(c.Column, plat::os::Variant(last), 0));
      EXPECT_EQ(q.RecNo(), fresh.RecNo());
      q.Close();
    }
    EXPECT_EQ(opens, c.OpensAfterTheFirst);
    result->AfterOpen = nullptr;
  }
}

// A refilled result shows its columns in the order the last run made of
// them: the order is taken back, not made anew, and every run shows the
// columns and rows a fresh query shows.
TEST_F(QueryTables, ARefilledLookupTakesBackTheOrderOfItsColumns) {
  Exec("Books", "INSERT INTO T VALUES (2, 'z')");
  for (const char* select : {"SELECT B, A FROM T", "SELECT * FROM T", "SELECT A AS X, B FROM T"}) {
    SCOPED_TRACE(select);
    TVLMQuery q;
    Prepare(q, std::string(select) + " WHERE A = :A");
    q.ParamByName("A").SetAsInteger(1);
    q.Open();
    q.Close();
    auto* statement = dynamic_cast<TVLMSQLCursorCommand*>(static_cast<TVLMSQLProcessor*>(q.StmtHandle())->CurrentStatement());
    ASSERT_NE(statement, nullptr);
    ASSERT_NE(statement->RootAO, nullptr);
    const TVLMIntegerArray& order = statement->RootAO->FResultFieldsOrder;
    const int32_t* kept = nullptr;
    for (const int32_t value : {2, 5, 1}) {
      SCOPED_TRACE(value);
      q.ParamByName("A").SetAsInteger(value);
      q.Open();
      TVLMQuery fresh;
      fresh.SetDatabaseName("Books");
      fresh.SetSQLText(std::string(select) + " WHERE A = " + std::to_string(value));
      fresh.Open();
      EXPECT_EQ(Seen(q), Seen(fresh));
      ASSERT_EQ(LastStatement(q), static_cast<const void*>(statement));
      if (!kept) kept = order.Items.data();
      EXPECT_EQ(order.Items.data(), kept);
      q.Close();
    }
  }
}

// A prepared lookup run again reads its table by a stored ascending
// one-column index that its condition holds equal to a value, and only by
// such an index; the rows of equal keys still come in the order of a fresh
// query, also where rows deleted and inserted again put them out of the
// order they were inserted in, in the file and in memory.
TEST_F(QueryTables, PreparedLookupReadsByTheIndexOfItsEquality) {
  struct TCase {
    const char* Where;
    const char* Index;
  };
  const TCase cases[] = {{"A = :V", "ByEA"},          {":V = A AND B <> 'r7'", "ByEA"},
                         {"B <> 'r7' AND A = :V", "ByEA"}, {"A = :V OR A = :V + 1", ""},
                         {"A >= :V", ""},             {"D = :V", ""},
                         {"A + 0 = :V", ""}};
  for (const std::string database : {"Books", "MEMORY"}) {
    Exec(database, "CREATE TABLE E (A INTEGER, B VARCHAR(10), D INTEGER)");
    Exec(database, "CREATE INDEX ByEA ON E (A)");
    Exec(database, "CREATE INDEX ByEAB ON E (A, B)");
    Exec(database, "CREATE INDEX ByED ON E (D DESC)");
    Exec(database, "CREATE INDEX ByEB ON E (B)");
    for (int32_t i = 0; i < 12; ++i)
      Exec(database, "INSERT INTO E VALUES (" + std::to_string(i % 3) + ", 'r" + std::to_string(i) + "', " +
                         std::to_string(i % 2) + ")");
    Exec(database, "DELETE FROM E WHERE B IN ('r1', 'r4', 'r6')");
    Exec(database, "INSERT INTO E VALUES (1, 'n1', 1)");
    Exec(database, "INSERT INTO E VALUES (0, 'n2', 0)");
    Exec(database, "INSERT INTO E VALUES (1, 'n3', 0)");
    for (const TCase& c : cases) {
      const std::string sql = std::string("SELECT * FROM E WHERE ") + c.Where;
      SCOPED_TRACE(database + ": " + sql);
      TVLMQuery q;
      Prepare(q, sql, database);
      for (const int32_t value : {1, 0, 2, 1, 5}) {
        SCOPED_TRACE(value);
        q.ParamByName("V").SetAsInteger(value);
        q.Open();
        EXPECT_EQ(RerunIndexName(q), c.Index);
        TVLMQuery fresh;
        fresh.SetDatabaseName(database);
        std::string where = c.Where;
        for (size_t at; (at = where.find(":V")) != std::string::npos;) where.replace(at, 2, std::to_string(value));
        fresh.SetSQLText("SELECT * FROM E WHERE " + where);
        fresh.Open();
        EXPECT_EQ(Seen(q), Seen(fresh));
        q.Close();
      }
    }
    Exec(database, "DROP TABLE E");
  }
}

// The index a prepared lookup reads by is checked at each run: dropped and
// made again under its name on another column, it is not used, and the
// rows keep the order of a fresh query.
TEST_F(QueryTables, PreparedLookupLeavesAnIndexMadeAgainOnAnotherColumn) {
  Exec("Books", "INSERT INTO T VALUES (5, 'z')");
  Exec("Books", "INSERT INTO T VALUES (5, 'a')");
  TVLMQuery q;
  Prepare(q, "SELECT * FROM T WHERE A = :A");
  q.ParamByName("A").SetAsInteger(5);
  EXPECT_EQ(Shown(q), "A,B: 5 z; 5 a;");
  EXPECT_EQ(Shown(q), "A,B: 5 z; 5 a;");
  Exec("Books", "DROP INDEX T.ByA");
  Exec("Books", "CREATE INDEX ByA ON T (B)");
  EXPECT_EQ(Shown(q), "A,B: 5 z; 5 a;");
  Exec("Books", "DROP INDEX T.ByA");
  EXPECT_EQ(Shown(q), "A,B: 5 z; 5 a;");
}

namespace {

// The component of the stored table that a prepared query's last run read;
// nullptr when its plan keeps none.
const TVLMTable* StatementTable(TVLMQuery& Q) {
  auto* statement =
      dynamic_cast<TVLMSQLCursorCommand*>(static_cast<TVLMSQLProcessor*>(Q.StmtHandle())->CurrentStatement());
  if (!statement || !statement->RootAO || !statement->RootAO->FLeftAO) return nullptr;
  return statement->RootAO->FLeftAO->ResultDataset();
}

// The index condition that drives the scan plan the table of a prepared
// query's last run keeps for its next run; nullptr when it keeps none.
const TVLMScanSearchCondition* KeptScanCondition(TVLMQuery& Q) {
  auto* statement =
      dynamic_cast<TVLMSQLCursorCommand*>(static_cast<TVLMSQLProcessor*>(Q.StmtHandle())->CurrentStatement());
  TVLMAO* table = statement && statement->RootAO ? statement->RootAO->FLeftAO.get() : nullptr;
  const TVLMScanPlan* plan = table && table->FFilterExpr ? table->FFilterExpr->KeptScanPlan.get() : nullptr;
  if (!plan || plan->ScanConditionNo < 0 || plan->ScanConditionNo >= plan->Conditions.Count()) return nullptr;
  return plan->Conditions.Items[static_cast<size_t>(plan->ScanConditionNo)].get();
}

// Whether another component of this process opens T exclusively, which
// no open of T anywhere else allows.
bool OpensExclusively(const std::string& Db, const std::string& Table) {
  TVLMTable t;
  t.SetDatabaseName(Db);
  t.SetTableName(Table);
  t.SetExclusive(true);
  if (quvtest::CodeOf([&] { t.Open(); }) != 0) return false;
  t.Close();
  return true;
}

}  // namespace

// A prepared lookup run again scans by the plan of its last run, the same
// condition with the key of the new value, while its table's definitions
// stay; every run shows what a fresh query shows, for a value of several
// rows, of none and of one, and after an index made or a row added.
TEST_F(QueryTables, PreparedLookupScansByItsLastPlanWithTheNewKey) {
  for (const std::string database : {"Books", "MEMORY"}) {
    SCOPED_TRACE(database);
    Exec(database, "CREATE TABLE E (A INTEGER, B VARCHAR(10))");
    Exec(database, "CREATE INDEX ByEA ON E (A)");
    for (int32_t i = 0; i < 12; ++i)
      Exec(database, "INSERT INTO E VALUES (" + std::to_string(i % 4) + ", 'r" + std::to_string(i) + "')");
    TVLMQuery q;
    Prepare(q, "SELECT * FROM E WHERE A = :V", database);
    struct TRun {
      int32_t Value;
      const char* Before;  // a statement before the run, or nothing
      bool SamePlan;       // scanned by the last run's plan
    };
    const TRun runs[] = {{1, "", false}, {0, "", false}, {9, "", true},  {3, "", true},
                         {1, "CREATE INDEX ByEB ON E (B)", false},          {2, "", true},
                         {2, "INSERT INTO E VALUES (2, 'n')", true},        {0, "", true}};
    const TVLMScanSearchCondition* last = nullptr;
    for (const TRun& run : runs) {
      SCOPED_TRACE(run.Value);
      if (*run.Before) Exec(database, run.Before);
      q.ParamByName("V").SetAsInteger(run.Value);
      q.Open();
      TVLMQuery fresh;
      fresh.SetDatabaseName(database);
      fresh.SetSQLText("SELECT * FROM E WHERE A = " + std::to_string(run.Value));
      fresh.Open();
      EXPECT_EQ(Seen(q), Seen(fresh));
      const TVLMScanSearchCondition* kept = KeptScanCondition(q);
      EXPECT_EQ(kept && kept == last, run.SamePlan);
      last = kept;
      q.Close();
    }
    Exec(database, "DROP TABLE E");
  }
}

// A prepared lookup keeps the component of its table between runs while
// the table's definitions stay as they were, holding nothing of the table
// meanwhile: an exclusive open and this session's DDL go through between
// runs, and a definition changed by that DDL gives a new component. Every
// run shows what a fresh query shows.
TEST_F(QueryTables, PreparedLookupKeepsItsTableComponentWhileTheDefinitionsStay) {
  Exec("Books", "INSERT INTO T VALUES (2, 'z')");
  struct TCase {
    const char* Name;
    std::vector<const char*> Between;  // this session's statements before the run
    bool SameComponent;
  };
  const TCase cases[] = {
      {"nothing", {}, true},
      {"rows", {"INSERT INTO T VALUES (1, 'w')", "DELETE FROM T WHERE B = 'x'"}, true},
      {"in a transaction", {"START TRANSACTION", "INSERT INTO T VALUES (2, 't')", "DELETE FROM T WHERE B = 'w'"},
       true},
      {"rolled back", {"ROLLBACK"}, true},
      // A table made again is a new object, with definitions of new ids.
      {"made again alike", {"DROP TABLE T", "CREATE TABLE T (A INTEGER, B VARCHAR(10))",
                            "CREATE INDEX ByA ON T (A)", "INSERT INTO T VALUES (1, 'n')"}, false},
      {"column added", {"ALTER TABLE T ADD (C INTEGER)", "UPDATE T SET C = A * 10"}, false},
      {"index made", {"CREATE INDEX ByC ON T (C)"}, false},
      {"column dropped", {"DROP INDEX T.ByC", "ALTER TABLE T DROP COLUMN C"}, false},
      {"index on another column", {"DROP INDEX T.ByA", "CREATE INDEX ByA ON T (B)"}, false},
      {"wider", {"DROP TABLE T", "CREATE TABLE T (A INTEGER, B VARCHAR(12))", "INSERT INTO T VALUES (1, 'wide')"},
       false}};
  for (const std::string database : {"Books", "MEMORY"}) {
    if (database == "MEMORY") {
      Exec(database, "CREATE TABLE T (A INTEGER, B VARCHAR(10))");
      Exec(database, "CREATE INDEX ByA ON T (A)");
      Exec(database, "INSERT INTO T VALUES (1, 'm')");
    }
    TVLMQuery q;
    Prepare(q, "SELECT * FROM T WHERE A = :A", database);
    q.ParamByName("A").SetAsInteger(1);
    // The first run parses; the table of the second one is kept.
    for (int32_t run = 0; run < 2; ++run) {
      q.Open();
      q.Close();
    }
    for (const TCase& c : cases) {
      SCOPED_TRACE(database + ": " + c.Name);
      const TVLMTable* before = StatementTable(q);
      ASSERT_NE(before, nullptr);
      EXPECT_TRUE(before->Active());
      EXPECT_TRUE(OpensExclusively(database, "T"));
      for (const char* sql : c.Between) Exec(database, sql);
      for (const int32_t value : {1, 2}) {
        q.ParamByName("A").SetAsInteger(value);
        q.Open();
        TVLMQuery fresh;
        fresh.SetDatabaseName(database);
        fresh.SetSQLText("SELECT * FROM T WHERE A = " + std::to_string(value));
        fresh.Open();
        EXPECT_EQ(Seen(q), Seen(fresh));
        q.Close();
        if (value == 1) EXPECT_EQ(StatementTable(q) == before, c.SameComponent);
      }
    }
  }
}

// A table component set aside and taken back while its table's definitions
// stay gets back the very definitions its cursor had instead of deriving
// them again: a mark in a member the stored definitions do not hold
// survives. Meanwhile it holds nothing of the table; a changed definition
// refuses the take-back and closes the component.
TEST_F(QueryTables, ATableTakenBackKeepsItsCursorsOwnDefinitions) {
  struct TCase {
    const char* Name;
    const char* Between;  // this session's statement while set aside
    bool TakenBack;
  };
  const TCase cases[] = {{"nothing", nullptr, true},
                         {"rows", "INSERT INTO T VALUES (3, 'z')", true},
                         {"index made", "CREATE INDEX ByB ON T (B)", false},
                         {"column added", "ALTER TABLE T ADD (C INTEGER)", false},
                         {"after the change", nullptr, true}};
  for (const std::string database : {"Books", "MEMORY"}) {
    if (database == "MEMORY") {
      Exec(database, "CREATE TABLE T (A INTEGER, B VARCHAR(10))");
      Exec(database, "CREATE INDEX ByA ON T (A)");
      Exec(database, "INSERT INTO T VALUES (1, 'm')");
    }
    for (const TCase& c : cases) {
      SCOPED_TRACE(database + ": " + c.Name);
      TVLMTable t;
      t.SetDatabaseName(database);
      t.SetTableName("T");
      t.Open();
      TVLMCursor& cursor = *t.Handle();
      TVLMFieldDef* first = cursor.FieldDefs.GetFieldDef(0);
      first->SchemaName = "mark";
      cursor.VisibleFieldDefs.GetFieldDef(1)->SchemaName = "mark";
      const std::string image = t.SetTableAside();
      ASSERT_FALSE(image.empty());
      EXPECT_TRUE(OpensExclusively(database, "T"));
      if (c.Between) Exec(database, c.Between);
      EXPECT_EQ(t.TakeTableBack(image), c.TakenBack);
      EXPECT_EQ(t.Active(), c.TakenBack);
      if (!c.TakenBack) continue;
      EXPECT_EQ(cursor.FieldDefs.GetFieldDef(0), first);
      EXPECT_EQ(first->SchemaName, "mark");
      EXPECT_EQ(cursor.VisibleFieldDefs.GetFieldDef(1)->SchemaName, "mark");
      std::string rows = ":";
      for (t.First(); !t.Eof(); t.Next()) {
        rows += " ";
        for (int32_t i = 0; i < t.FieldCount(); ++i) rows += (i ? " " : "") + t.Fields()[i].AsString();
        rows += ";";
      }
      const std::string fresh = Select(database, "SELECT * FROM T");
      EXPECT_EQ(rows, fresh.substr(fresh.find(':')));
      t.Close();
    }
  }
}

// A component set aside again after a take-back answers the image it was
// taken back with, which takes it back again; closed and opened on another
// table, it answers that table's own.
TEST_F(QueryTables, ATableSetAsideAgainAnswersItsOwnTablesImage) {
  Exec("Books", "CREATE TABLE U (X VARCHAR(5), Y INTEGER, Z INTEGER)");
  TVLMTable t;
  t.SetDatabaseName("Books");
  t.SetTableName("T");
  t.Open();
  const std::string image = t.SetTableAside();
  ASSERT_FALSE(image.empty());
  ASSERT_TRUE(t.TakeTableBack(image));
  EXPECT_EQ(t.SetTableAside(), image);
  ASSERT_TRUE(t.TakeTableBack(image));
  t.Close();
  t.SetTableName("U");
  t.Open();
  const std::string other = t.SetTableAside();
  EXPECT_NE(other, image);
  EXPECT_TRUE(t.TakeTableBack(other));
  EXPECT_EQ(t.FieldCount(), 3);
  t.Close();
}

namespace {

// The stored table under an open table component.
TVLMTableData& StoredTable(TVLMTable& T) { return *static_cast<IVLMLocalCursor*>(T.Handle())->TableData(); }

// T as SetUp makes it in the file, here in the MEMORY database: columns A
// and B, index ByA and a row.
void MakeTInMemory() {
  for (const char* sql : {"CREATE TABLE T (A INTEGER, B VARCHAR(10))", "CREATE INDEX ByA ON T (A)",
                          "INSERT INTO T VALUES (1, 'm')"})
    Exec("MEMORY", sql);
}

// T of database Db open in component T, in the order of Index when given.
void OpenT(TVLMTable& T, const std::string& Db, const std::string& Index = {}) {
  T.SetDatabaseName(Db);
  T.SetTableName("T");
  if (!Index.empty()) T.SetIndexName(Index);
  T.Open();
}

}  // namespace

// A take-back reads its table's definitions again only where their stamp
// moved since the image was made. A change made by hand behind the stamp's
// back (no path of the engine does that) is therefore not seen while the
// stamp stands; once anything moved the stamp, the definitions are compared
// and the change refuses the take-back. Without a change, a moved stamp
// still takes the component back.
TEST_F(QueryTables, ATakeBackReadsTheDefinitionsOnlyWhereTheirStampMoved) {
  struct TCase {
    const char* Name;
    std::vector<const char*> Between;  // this session's statements while set aside
    bool ByHand;                       // column B renamed in the stored definitions just before the take-back
    bool TakenBack;
  };
  const TCase cases[] = {{"stamp stands", {}, true, true},
                         {"stamp moved", {"CREATE INDEX ByB ON T (B)", "DROP INDEX T.ByB"}, true, false},
                         {"stamp moved, nothing changed", {"CREATE INDEX ByB ON T (B)", "DROP INDEX T.ByB"}, false,
                          true}};
  for (const std::string database : {"Books", "MEMORY"}) {
    if (database == "MEMORY") MakeTInMemory();
    for (const TCase& c : cases) {
      SCOPED_TRACE(database + ": " + c.Name);
      TVLMTable t;
      OpenT(t, database);
      TVLMTableData& table = StoredTable(t);
      const std::string image = t.SetTableAside();
      ASSERT_FALSE(image.empty());
      for (const char* sql : c.Between) Exec(database, sql);
      TVLMFieldDef& b = *table.FieldManager->FieldDefs.GetFieldDef(1);
      if (c.ByHand) b.Name = "BB";
      const bool takenBack = t.TakeTableBack(image);
      b.Name = "B";
      EXPECT_EQ(takenBack, c.TakenBack);
      EXPECT_EQ(t.Active(), c.TakenBack);
      t.Close();
    }
  }
}

// A table taken back while its table's definitions stamp stands keeps its
// cursor's copies of the index definitions instead of copying them again: a
// mark in a member the stored definitions do not hold survives. Where the
// stamp moved they are copied anew, also when they come out the same. Either
// way the current index is the table's, and the rows come in its order.
TEST_F(QueryTables, ATableTakenBackKeepsItsCursorsIndexDefinitionsWhileTheirStampStands) {
  struct TCase {
    const char* Name;
    std::vector<const char*> Between;  // this session's statements while set aside
    bool Kept;
  };
  const TCase cases[] = {{"nothing", {}, true},
                         {"rows", {"INSERT INTO T VALUES (0, 'z')"}, true},
                         {"index made and dropped", {"CREATE INDEX ByB ON T (B)", "DROP INDEX T.ByB"}, false},
                         {"after the change", {}, true}};
  for (const std::string database : {"Books", "MEMORY"}) {
    if (database == "MEMORY") MakeTInMemory();
    TVLMTable t;
    OpenT(t, database, "ByA");
    // The first take-back copies what the open handed out; from then on the
    // copy is the cursor's own.
    ASSERT_TRUE(t.TakeTableBack(t.SetTableAside()));
    for (const TCase& c : cases) {
      SCOPED_TRACE(database + ": " + c.Name);
      TVLMCursor& cursor = *t.Handle();
      ASSERT_EQ(cursor.IndexDefs.Count(), 1);
      cursor.IndexDefs.GetDef(0)->SchemaName = "mark";
      const std::string image = t.SetTableAside();
      ASSERT_FALSE(image.empty());
      for (const char* sql : c.Between) Exec(database, sql);
      ASSERT_TRUE(t.TakeTableBack(image));
      ASSERT_EQ(cursor.IndexDefs.Count(), 1);
      const TVLMMetaObjectDef& index = *cursor.IndexDefs.GetDef(0);
      EXPECT_EQ(index.SchemaName == "mark", c.Kept);
      const TVLMMetaObjectDef* stored = StoredTable(t).GetTableIndexDefs().GetDefByName("ByA");
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(index.Name, stored->Name);
      EXPECT_EQ(cursor.IndexID, stored->ObjectID);
      std::string rows = ":";
      for (t.First(); !t.Eof(); t.Next()) rows += " " + t.Fields()[0].AsString() + " " + t.Fields()[1].AsString() + ";";
      const std::string fresh = Select(database, "SELECT * FROM T ORDER BY A");
      EXPECT_EQ(rows, fresh.substr(fresh.find(':')));
    }
    t.Close();
  }
}

// A prepared lookup whose run refilled its result where it lies opens on
// the column definitions its last open read instead of reading them again
// from the result's cursor: a mark in a member the stored definitions do
// not hold survives. Any other run (another result after a parse, the
// table's columns changed, a result with a MEMO column, made again) reads
// them anew; each run shows what a fresh query shows, and a closed query
// shows no fields.
TEST_F(QueryTables, PreparedLookupOpensOnTheDefinitionsItsLastOpenRead) {
  for (const char* sql :
       {"INSERT INTO T VALUES (2, 'z')", "CREATE TABLE M (A INTEGER, N MEMO)", "INSERT INTO M VALUES (1, 'one')"})
    Exec("Books", sql);
  struct TCase {
    const char* Name;
    const char* Table;
    std::function<void(TVLMQuery&)> Before;
    int32_t Value;
    bool Kept;
  };
  const auto none = [](TVLMQuery&) {};
  const auto exec = [](const char* Sql) { return [Sql](TVLMQuery&) { Exec("Books", Sql); }; };
  const TCase cases[] = {
      {"same value", "T", none, 1, true},
      {"other value", "T", none, 2, true},
      {"rows changed", "T", exec("INSERT INTO T VALUES (2, 'w')"), 2, true},
      {"column added", "T", exec("ALTER TABLE T ADD (C INTEGER)"), 2, false},
      {"after the change", "T", none, 1, true},
      {"text value", "T", [](TVLMQuery& Q) { Q.ParamByName("A").SetAsString("2"); }, 2, false},
      {"number after a parse", "T", none, 2, false},
      {"kept again", "T", none, 1, true},
      {"unprepared", "T", [](TVLMQuery& Q) { Q.UnPrepare(); }, 1, false},
      {"MEMO column", "M", none, 1, false},
      {"MEMO column again", "M", none, 1, false}};
  TVLMQuery q;
  q.SetDatabaseName("Books");
  std::string table;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (table != c.Table) {
      table = c.Table;
      q.SetSQLText("SELECT * FROM " + table + " WHERE A = :A");
      q.Prepare();
      // The first run parses; the plan of the second one is kept.
      q.ParamByName("A").SetAsInteger(1);
      for (int32_t run = 0; run < 2; ++run) {
        q.Open();
        q.Handle()->FieldDefs.GetFieldDef(0)->SchemaName = "mark";
        q.Close();
      }
    }
    q.ParamByName("A").SetAsInteger(c.Value);
    c.Before(q);
    q.Open();
    EXPECT_EQ(q.Handle()->FieldDefs.GetFieldDef(0)->SchemaName == "mark", c.Kept);
    TVLMQuery fresh;
    fresh.SetDatabaseName("Books");
    fresh.SetSQLText("SELECT * FROM " + table + " WHERE A = " + std::to_string(c.Value));
    fresh.Open();
    EXPECT_EQ(Seen(q), Seen(fresh));
    q.Handle()->FieldDefs.GetFieldDef(0)->SchemaName = "mark";
    q.Close();
    EXPECT_EQ(q.FieldCount(), 0);
    EXPECT_EQ(q.AdvFieldDefs().Count(), 0);
  }
}

namespace {

// What a program can see of a query's fields and of their definitions.
std::string FieldsSeen(TVLMQuery& Q) {
  std::string text = "defs" + std::string(Q.FieldDefs().Updated() ? " updated" : "");
  for (int32_t i = 0; i < Q.FieldDefs().Count(); ++i) {
    const plat::db::TFieldDef& d = Q.FieldDefs()[i];
    text += " | " + d.Name() + " " + std::to_string(d.DataType()) + " " + std::to_string(d.Size()) + " " +
            std::to_string(d.Precision()) + " " + std::to_string(d.Attributes()) + " " + std::to_string(d.FieldNo());
  }
  text += " / fields";
  for (int32_t i = 0; i < Q.FieldCount(); ++i) {
    const plat::db::TField& f = Q.Fields()[i];
    text += " | " + quvtest::FieldSeen(f) + (f.DataSet() == &Q && f.DataAccess() == &Q ? " own" : " foreign") +
            " '" + f.DisplayText() + "'";
  }
  return text;
}

// Everything a program may change of a field.
void EditField(plat::db::TField& F, plat::db::TDataSet& LookupDataSet) {
  F.SetDisplayLabel("label");
  F.SetDisplayWidth(3);
  F.SetVisible(false);
  F.SetRequired(true);
  F.SetReadOnly(true);
  F.SetDefaultExpression("'d'");
  F.SetLookupDataSet(&LookupDataSet);
  F.SetKeyFields("A");
  F.SetLookupKeyFields("A");
  F.SetLookupResultField("B");
  F.SetOffset(7);
  F.OnValidate = [](plat::db::TField&) {};
  F.OnChange = [](plat::db::TField&) {};
  F.OnGetText = [](plat::db::TField&, std::string& Text, bool) { Text = "shown"; };
  F.OnSetText = [](plat::db::TField&, const std::string&) {};
}

}  // namespace

// A prepared lookup opened again on columns of the same names, types and
// sizes takes the fields and field definitions of its last open back, but
// each as a new open makes it: whatever the program changed of them is
// gone, a closed query shows no fields, and other columns, another type of
// parameter or fields of the program's own make them anew.
TEST_F(QueryTables, PreparedLookupTakesItsFieldsBackAsNewOnes) {
  TVLMTable other;
  // Held by the handlers of the fields; they let go of it at the close.
  const auto held = std::make_shared<int>(0);
  struct TCase {
    const char* Name;
    std::function<void(TVLMQuery&)> WhileOpen;  // on the last open
    std::function<void(TVLMQuery&)> Before;     // while closed
    int32_t Value;
    bool FieldsKept, DefsKept;
  };
  const auto none = [](TVLMQuery&) {};
  const TCase cases[] = {
      {"same columns", none, none, 2, true, true},
      {"fields changed",
       [&](TVLMQuery& Q) {
         for (const auto& f : Q.Fields()) {
           EditField(*f, other);
           f->OnChange = [held](plat::db::TField&) {};
         }
       },
       none, 1, true, true},
      {"definitions changed",
       [](TVLMQuery& Q) {
         Q.FieldDefs()[0].SetPrecision(2);
         Q.FieldDefs()[1].SetRequired(true);
       },
       none, 2, true, false},
      {"a definition renamed", [](TVLMQuery& Q) { Q.FieldDefs()[0].SetName("Z"); }, none, 1, true, false},
      {"column added", none, [](TVLMQuery&) { Exec("Books", "ALTER TABLE T ADD (C INTEGER)"); }, 2, false, false},
      {"the new columns again", none, none, 1, true, true},
      {"text value", none, [](TVLMQuery& Q) { Q.ParamByName("A").SetAsString("2"); }, 2, false, false},
      {"fields of its own",
       none,
       [](TVLMQuery& Q) { Q.Fields().Add(plat::db::CreateField(plat::db::ftInteger, "A")); },
       1, false, false},
      {"own fields gone", none, [](TVLMQuery& Q) { Q.Fields().Clear(); }, 2, false, false},
      {"number again", none, none, 1, true, true}};
  TVLMQuery q;
  q.SetDatabaseName("Books");
  q.SetSQLText("SELECT * FROM T WHERE A = :A");
  q.Prepare();
  q.ParamByName("A").SetAsInteger(1);
  q.Open();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<const plat::db::TField*> fields;
    for (const auto& f : q.Fields()) fields.push_back(f.get());
    const plat::db::TFieldDef* def = &q.FieldDefs()[0];
    const bool own = !q.DefaultFields();
    c.WhileOpen(q);
    q.Close();
    EXPECT_EQ(q.FieldCount(), own ? 1 : 0);
    EXPECT_EQ(held.use_count(), 1);
    c.Before(q);
    q.ParamByName("A").SetAsInteger(c.Value);
    q.Open();
    std::vector<const plat::db::TField*> now;
    for (const auto& f : q.Fields()) now.push_back(f.get());
    if (c.FieldsKept) EXPECT_EQ(now, fields);
    if (c.DefsKept) EXPECT_EQ(&q.FieldDefs()[0], def);
    TVLMQuery fresh;
    fresh.SetDatabaseName("Books");
    fresh.SetSQLText("SELECT * FROM T WHERE A = " + std::to_string(c.Value));
    if (q.Fields().Count() > 0 && !q.DefaultFields())
      fresh.Fields().Add(plat::db::CreateField(plat::db::ftInteger, "A"));
    fresh.Open();
    EXPECT_EQ(FieldsSeen(q), FieldsSeen(fresh));
    EXPECT_EQ(Seen(q), Seen(fresh));
  }
  q.Close();
  EXPECT_EQ(q.FieldCount(), 0);
}

// A prepared lookup opened again takes back the key buffers of its last
// open when its keys are of their size, and the record buffers its close
// freed when its records are of theirs, emptied as new ones are; other
// columns give it new ones.
TEST_F(QueryTables, PreparedLookupTakesItsKeyAndRecordBuffersBackEmptied) {
  TVLMQuery q;
  Prepare(q, "SELECT * FROM T WHERE A = :A");
  for (const bool widened : {false, true}) {
    SCOPED_TRACE(widened ? "widened" : "same columns");
    q.ParamByName("A").SetAsInteger(1);
    q.Open();
    std::vector<const uint8_t*> buffers;
    for (int32_t k = 0; k < VLMKeyBufferCount; ++k) {
      uint8_t* buffer = q.KeyBuffers(static_cast<TVLMKeyIndex>(k));
      buffers.push_back(buffer);
      std::memset(buffer, 0xA5, static_cast<size_t>(q.Handle()->KeyBufferSize));
    }
    const int32_t oldRecordSize = q.Handle()->RecordBufferSize;
    uint8_t* const record = q.ActiveBuffer();
    std::memset(record, 0xA5, static_cast<size_t>(oldRecordSize));
    q.Close();
    if (widened) Exec("Books", "ALTER TABLE T ADD (C VARCHAR(30))");
    q.ParamByName("A").SetAsInteger(2);
    q.Open();
    TVLMQuery fresh;
    fresh.SetDatabaseName("Books");
    fresh.SetSQLText("SELECT * FROM T WHERE A = 2");
    fresh.Open();
    const int32_t size = fresh.Handle()->KeyBufferSize;
    ASSERT_EQ(q.Handle()->KeyBufferSize, size);
    for (int32_t k = 0; k < VLMKeyBufferCount; ++k) {
      const auto index = static_cast<TVLMKeyIndex>(k);
      if (!widened) EXPECT_EQ(q.KeyBuffers(index), buffers[static_cast<size_t>(k)]) << k;
      EXPECT_EQ(std::memcmp(q.KeyBuffers(index), fresh.KeyBuffers(index), static_cast<size_t>(size)), 0) << k;
    }
    const int32_t recordSize = fresh.Handle()->RecordBufferSize;
    ASSERT_EQ(q.Handle()->RecordBufferSize, recordSize);
    ASSERT_EQ(recordSize == oldRecordSize, !widened);
    if (!widened) EXPECT_EQ(q.ActiveBuffer(), record);
    EXPECT_EQ(std::memcmp(q.ActiveBuffer(), fresh.ActiveBuffer(), static_cast<size_t>(recordSize)), 0);
    EXPECT_EQ(Seen(q), Seen(fresh));
    q.Close();
  }
}

namespace {

// The framework, column and restructure definitions of an open query.
std::string DefinitionsSeen(TVLMQuery& Q) {
  plat::db::TFieldDefs& defs = Q.FieldDefs();
  std::string text = defs.Updated() ? "updated" : "not updated";
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const plat::db::TFieldDef& d = defs[i];
    text += " | " + d.Name() + " " + std::to_string(d.DataType()) + " " + std::to_string(d.Size()) + " " +
            std::to_string(d.Precision()) + " " + std::to_string(d.Attributes()) + " no " +
            std::to_string(d.FieldNo());
  }
  for (TVLMAdvFieldDefs* list : {&Q.AdvFieldDefs(), &Q.RestructureFieldDefs()}) {
    text += " /";
    for (int32_t i = 0; i < list->Count(); ++i) {
      const TVLMAdvFieldDef& d = *list->Def(i);
      text += " | " + d.Name + " " + std::to_string(static_cast<int32_t>(d.DataType)) + " " +
              std::to_string(d.Size) + (d.Required ? " required" : "") + (d.MinValue.IsNull() ? "" : " min") +
              (d.MaxValue.IsNull() ? "" : " max") + (d.DefaultValue.IsNull() ? "" : " default");
    }
  }
  return text;
}

}  // namespace

// A prepared lookup opened again on the result it refilled shows the
// definitions a fresh query shows, whatever the caller changed of its
// framework, column or restructure definitions since the last open, while
// open or closed, or of its fields while open, or of the table. Its column
// definitions, when nobody changed or asked for them since the last close,
// are the very ones the last open made.
TEST_F(QueryTables, PreparedLookupReopenedShowsTheDefinitionsAndFieldsAFreshQueryShows) {
  using plat::db::TFieldDefs;
  struct TCase {
    const char* Name;
    bool WhileOpen;
    std::function<void(TVLMQuery&)> Change;
  };
  const TCase cases[] = {
      {"nothing", false, [](TVLMQuery&) {}},
      {"size", false, [](TVLMQuery& Q) { Q.FieldDefs()[1].SetSize(99); }},
      {"name", false, [](TVLMQuery& Q) { Q.FieldDefs()[1].SetName("Z"); }},
      {"type", false, [](TVLMQuery& Q) { Q.FieldDefs()[0].SetDataType(plat::db::ftFloat); }},
      {"precision", false, [](TVLMQuery& Q) { Q.FieldDefs()[0].SetPrecision(2); }},
      {"attributes", false, [](TVLMQuery& Q) { Q.FieldDefs()[0].SetAttributes(plat::db::faReadonly); }},
      {"required while open", true, [](TVLMQuery& Q) { Q.FieldDefs()[1].SetRequired(true); }},
      {"assigned", false, [](TVLMQuery& Q) { Q.FieldDefs()[0] = Q.FieldDefs()[1]; }},
      {"added", false, [](TVLMQuery& Q) { Q.FieldDefs().Add("Extra", plat::db::ftInteger); }},
      {"cleared", false, [](TVLMQuery& Q) { Q.FieldDefs().Clear(); }},
      {"list assigned", false,
       [](TVLMQuery& Q) {
         TFieldDefs other;
         other.Add("A", plat::db::ftInteger);
         other.Add("B", plat::db::ftString, 11);
         Q.FieldDefs().Assign(other);
       }},
      {"restructure", false, [](TVLMQuery& Q) { Q.RestructureFieldDefs().Def(1)->Size = 77; }},
      {"restructure while open", true, [](TVLMQuery& Q) { Q.RestructureFieldDefs().Def(0)->Name = "R"; }},
      {"columns while open", true, [](TVLMQuery& Q) { Q.AdvFieldDefs().Def(1)->Required = true; }},
      {"fields while open", true,
       [](TVLMQuery& Q) {
         Q.Fields()[0].SetFieldNo(2);
         Q.Fields()[1].SetRequired(true);
       }},
      // Last: the table keeps its new columns.
      {"table altered", false,
       [](TVLMQuery&) {
         Exec("Books", "ALTER TABLE T DROP COLUMN B");
         Exec("Books", "ALTER TABLE T ADD (C INTEGER)");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMQuery q;
    Prepare(q, "SELECT * FROM T WHERE A = :A");
    q.ParamByName("A").SetAsInteger(1);
    q.Open();
    std::vector<const TVLMAdvFieldDef*> made;
    for (int32_t i = 0; i < q.AdvFieldDefs().Count(); ++i) made.push_back(q.AdvFieldDefs().Def(i));
    q.Close();
    q.Open();
    if (c.WhileOpen) c.Change(q);
    q.Close();
    if (!c.WhileOpen) c.Change(q);
    q.ParamByName("A").SetAsInteger(2);
    q.Open();
    TVLMQuery fresh;
    Prepare(fresh, "SELECT * FROM T WHERE A = 2");
    fresh.Open();
    if (c.Name == std::string("nothing")) {
      ASSERT_EQ(q.AdvFieldDefs().Count(), static_cast<int32_t>(made.size()));
      for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(q.AdvFieldDefs().Def(static_cast<int32_t>(i)), made[i]) << i;
    }
    EXPECT_EQ(DefinitionsSeen(q), DefinitionsSeen(fresh));
    EXPECT_EQ(Seen(q), Seen(fresh));
    ASSERT_EQ(q.FieldCount(), fresh.FieldCount());
    for (int32_t i = 0; i < q.FieldCount(); ++i)
      EXPECT_EQ(quvtest::FieldSeen(q.Fields()[i]), quvtest::FieldSeen(fresh.Fields()[i])) << i;
    q.Close();
  }
}

// A table component opened again after its table's columns changed to as
// many others shows the fields a fresh component shows, not those it set
// aside at its last close.
TEST_F(QueryTables, ATableReopenedOnOtherColumnsShowsTheirFields) {
  TVLMTable t;
  t.SetDatabaseName("Books");
  t.SetTableName("T");
  for (int32_t open = 0; open < 2; ++open) {
    t.Open();
    t.Close();
  }
  Exec("Books", "ALTER TABLE T DROP COLUMN B");
  Exec("Books", "ALTER TABLE T ADD (C INTEGER)");
  t.Open();
  TVLMTable fresh;
  fresh.SetDatabaseName("Books");
  fresh.SetTableName("T");
  fresh.Open();
  ASSERT_EQ(t.FieldCount(), fresh.FieldCount());
  for (int32_t i = 0; i < t.FieldCount(); ++i)
    EXPECT_EQ(quvtest::FieldSeen(t.Fields()[i]), quvtest::FieldSeen(fresh.Fields()[i])) << i;
  for (TVLMTable* each : {&t, &fresh}) each->First();
  EXPECT_EQ(t.Fields()[1].AsString(), fresh.Fields()[1].AsString());
}

// A record buffer handed back that the engine never gave out is refused
// with the error freeing it gives, not kept for the next open.
TEST_F(QueryTables, ARecordBufferNotOfTheEngineIsRefusedAsFreeingItRefusesIt) {
  struct TOpenQuery : TVLMQuery {
    using TVLMDataSet::FreeRecordBuffer;
  } q;
  Prepare(q, "SELECT * FROM T WHERE A = :A");
  q.ParamByName("A").SetAsInteger(1);
  q.Open();
  // Room on both sides, so that looking for the engine's marks reads only
  // memory of this buffer.
  std::vector<uint8_t> foreign(512, 0);
  plat::db::TRecordBuffer buffer = foreign.data() + 256;
  EXPECT_EQ(quvtest::CodeOf([&] { q.FreeRecordBuffer(buffer); }), 30001);
  q.Close();
}

// ------------------------------------------- INSERT's table between statements

// An INSERT of listed rows leaves its table component with the database,
// set aside: it is no dataset of the database and no user of its
// connection, holds nothing of the table (an exclusive open goes through),
// is not kept by a connection that closes without users, and goes when the
// database closes.
TEST_F(QueryTables, InsertKeepsItsTableAsideBetweenStatements) {
  Exec("Books", "INSERT INTO T VALUES (3, 'z')");
  EXPECT_EQ(db.DataSetCount(), 0);
  EXPECT_EQ(db.RefCount(), 0);
  EXPECT_TRUE(OpensExclusively("Books", "T"));
  Exec("Books", "INSERT INTO T VALUES (4, 'w')");
  db.Close();
  db.Open();
  Exec("Books", "INSERT INTO T VALUES (5, 'v')");
  EXPECT_EQ(Select("Books", "SELECT * FROM T ORDER BY A"), "A,B: 1 x; 2 y; 3 z; 4 w; 5 v;");
  db.SetKeepConnection(false);
  Exec("Books", "INSERT INTO T VALUES (6, 'u')");
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(Select("Books", "SELECT COUNT(*) AS n FROM T"), "n: 6;");
}

namespace {

struct TOtherChangeBeforeInsert {
  const char* Name;
  std::vector<const char*> Statements;  // run and committed by the other process
  const char* Insert;                   // run here afterwards
  // SELECT * FROM T ORDER BY A here afterwards; "missing": the INSERT raises
  // what one into a missing table raises; "refused": it raises, and so does
  // the same INSERT run again on a new component.
  const char* Seen;
};

void PrintTo(const TOtherChangeBeforeInsert& Change, std::ostream* Out) { *Out << Change.Name; }

class InsertOtherProcess : public OtherProcessTest,
                           public ::testing::WithParamInterface<TOtherChangeBeforeInsert> {};

}  // namespace

// This process inserts into T, the other changes T, this one inserts again:
// the second INSERT meets T as the other process left it, also where the row
// the first one inserted is gone.
TEST_P(InsertOtherProcess, NextInsertMeetsTheCommittedChange) {
  const TOtherChangeBeforeInsert& change = GetParam();
  const int rc = quvtest::InChild(
      [&] { return MakeTheChange(change.Statements); },
      [&] {
        TVLMDatabase db;
        OpenShared(db, path);
        const int32_t missing = quvtest::CodeOf([] { Exec("Books", "INSERT INTO Missing VALUES (1)"); });
        Exec("Books", "CREATE UNIQUE INDEX ByA ON T (A)");
        Exec("Books", "INSERT INTO T VALUES (3, 'z')");
        toChild.Post();
        EXPECT_TRUE(toParent.Wait());
        const auto insert = [&] { Exec("Books", change.Insert); };
        if (change.Seen == std::string("missing")) {
          EXPECT_EQ(quvtest::CodeOf(insert), missing);
        } else if (change.Seen == std::string("refused")) {
          const auto refusal = [&]() -> std::string {
            try {
              insert();
            } catch (const std::exception& e) {
              return e.what();
            }
            return "";
          };
          const std::string refused = refusal();
          EXPECT_NE(refused, "");
          EXPECT_EQ(refusal(), refused);
        } else {
          Exec("Books", change.Insert);
          EXPECT_EQ(Select("Books", "SELECT * FROM T ORDER BY A"), change.Seen);
        }
        return true;
      });
  EXPECT_EQ(rc, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InsertOtherProcess,
    ::testing::Values(
        TOtherChangeBeforeInsert{"Rows",
                                 {"DELETE FROM T WHERE A >= 2", "INSERT INTO T VALUES (5, 'v')"},
                                 "INSERT INTO T VALUES (4, 'w')",
                                 "A,B: 1 x; 4 w; 5 v;"},
        TOtherChangeBeforeInsert{"KeyTaken",
                                 {"DELETE FROM T WHERE A >= 2", "INSERT INTO T VALUES (5, 'v')"},
                                 "INSERT INTO T VALUES (5, 'w')",
                                 "refused"},
        TOtherChangeBeforeInsert{"NewColumn",
                                 {"ALTER TABLE T ADD (C INTEGER)"},
                                 "INSERT INTO T VALUES (4, 'w', 40)",
                                 "A,B,C: 1 x ; 2 y ; 3 z ; 4 w 40;"},
        TOtherChangeBeforeInsert{"Wider",
                                 {"ALTER TABLE T MODIFY (B VARCHAR(12))"},
                                 "INSERT INTO T VALUES (4, 'eleven-char')",
                                 "A,B: 1 x; 2 y; 3 z; 4 eleven-char;"},
        TOtherChangeBeforeInsert{"Dropped", {"DROP TABLE T"}, "INSERT INTO T VALUES (4, 'w')", "missing"},
        TOtherChangeBeforeInsert{"MadeAgain",
                                 {"DROP TABLE T", "CREATE TABLE T (A INTEGER, X VARCHAR(5))"},
                                 "INSERT INTO T VALUES (4, 'w')",
                                 "A,X: 4 w;"}),
    [](const ::testing::TestParamInfo<TOtherChangeBeforeInsert>& Info) { return std::string(Info.param.Name); });
