// INSERT, UPDATE and DELETE through the processor, on a disk table and on a
// MEMORY table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/statements/VLMSQLDML.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "engine/storage/tables/VLMRecordBitmap.h"
#include "engine/storage/tables/VLMTableData.h"
#include "platform/os/Locale.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/sql/SQLTestQuery.h"

namespace {

using namespace vlm;
using quvtest::RowsOf;
using quvtest::RunQuery;
using vlm::test::Raised;

class DML : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    if (disk()) {
      // A file shared with other processes: every write takes its locks.
      // Opened exclusively, the sessions of this process still take them.
      // Held alone (exclusively, single-user), no session takes any.
      if (GetParam() == "multi-user" || GetParam() == "exclusive") e.Db.SetMultiUser(true);
      if (GetParam() == "exclusive" || GetParam() == "held alone") e.Db.SetExclusive(true);
      e.OpenBooks();
    } else {
      e.Query.SetDatabaseName("MEMORY");
    }
    // T: ID autoinc, A and B integers, S text; A from 1 to 10.
    Run("CREATE TABLE T (ID AUTOINC, A INTEGER, B INTEGER, S VARCHAR(10), PRIMARY KEY (ID))");
    for (int i = 1; i <= 10; ++i) {
      Run("INSERT INTO T (A, B, S) VALUES (" + std::to_string(i) + ", " + std::to_string(100 + i) + ", 's" +
          std::to_string(i) + "')");
    }
  }
  void TearDown() override {
    if (disk()) return;
    for (const char* name : {"T", "U", "Journal"}) Run(std::string("DROP TABLE ") + name);
  }
  bool disk() const { return GetParam() != "MEMORY"; }

  // Runs Sql and answers its RowsAffected.
  int64_t Run(const std::string& Sql) {
    TVLMSQLProcessor processor(&e.Query);
    processor.PrepareStatement(Sql);
    processor.ExecuteQuery();
    return processor.RowsAffected();
  }
  // Runs Sql: its RowsAffected, or 0 and its error's message before the
  // code the engine appends.
  std::pair<int64_t, std::string> RunOrError(const std::string& Sql) {
    try {
      return {Run(Sql), ""};
    } catch (const std::exception& x) {
      const std::string error = x.what();
      return {0, error.substr(0, error.find(" - Native error"))};
    }
  }
  // Each UPDATE gives its count, or its error's message (before the code
  // the engine appends), and then Check answers Answer.
  struct TUpdateCase {
    const char* Sql;
    int64_t Rows;
    const char* Error;
    const char* Check;
    const char* Answer;
  };
  void ExpectUpdates(std::initializer_list<TUpdateCase> Cases) {
    for (const TUpdateCase& c : Cases) {
      SCOPED_TRACE(c.Sql);
      const auto [rows, error] = RunOrError(c.Sql);
      EXPECT_EQ(error, c.Error);
      EXPECT_EQ(rows, c.Rows);
      EXPECT_EQ(Rows(c.Check), c.Answer);
    }
  }
  std::string Rows(const std::string& Sql) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql);
    return RowsOf(run.Result());
  }
  std::string RowsOfT() { return Rows("SELECT A, B, S FROM T ORDER BY ID"); }
  std::string AOfT() { return Rows("SELECT A FROM T ORDER BY ID"); }
  int64_t CountOfT() {
    quvtest::TRanQuery run = RunQuery(e.Query, "SELECT * FROM T");
    return run.Result().RecordCount();
  }

  // The walk of an index: the columns of each row in its order, NULL as
  // "-".
  static std::string IndexWalk(const char* Table, const char* Index, std::initializer_list<const char*> Columns) {
    TVLMTable t;
    t.SetDatabaseName("Books");
    t.SetTableName(Table);
    t.SetIndexName(Index);
    t.Open();
    std::string rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (const char* column : Columns) {
        plat::db::TField& field = t.FieldByName(column);
        row += (row.empty() ? "" : "|") + (field.IsNull() ? std::string("-") : field.AsString());
      }
      rows += (rows.empty() ? "" : " ") + row;
    }
    return rows;
  }

  struct ErrorCase {
    const char* Sql;
    int32_t Code;
    const char* Text;  // the message before the code the engine appends
  };
  // Each statement raises its error and leaves T as it was.
  void ExpectErrorsKeepT(std::initializer_list<ErrorCase> Cases) {
    const std::string before = RowsOfT();
    for (const ErrorCase& c : Cases) {
      const EVLMException error = Raised([&] { Run(c.Sql); });
      EXPECT_EQ(error.NativeError(), c.Code) << c.Sql;
      const std::string text = error.Message();
      EXPECT_EQ(text.substr(0, text.find(" - Native error")), c.Text) << c.Sql;
      EXPECT_EQ(RowsOfT(), before) << c.Sql;
    }
  }

  quvtest::TQueryEngine e;
};

TEST_P(DML, InsertValuesRowsAndColumnList) {
  EXPECT_EQ(Run("INSERT INTO T (S, A) VALUES ('x', 11), ('y', 12 * 2)"), 2);
  EXPECT_EQ(Rows("SELECT A, B, S FROM T WHERE A > 10 ORDER BY ID"), "11|-|x 24|-|y");
  // By position, fewer values than columns: the rest keep their defaults.
  EXPECT_EQ(Run("insert into T values (NULL, 30, -5)"), 1);
  EXPECT_EQ(Rows("SELECT A, B, S FROM T WHERE A = 30"), "30|-5|-");
  EXPECT_EQ(Rows("SELECT ID FROM T WHERE A = 30"), "13");
}

TEST_P(DML, InsertChecksEveryRowBeforeWritingAny) {
  ExpectErrorsKeepT({
      {"INSERT INTO T (A, B) VALUES (1)", 20259,
       "Number of field names does not equal the number of field values: 2 <> 1. Found at line 1, column 29"},
      {"INSERT INTO T (A, B) VALUES (1, 2),\n (3)", 20259,
       "Number of field names does not equal the number of field values: 2 <> 1. Found at line 2, column 2"},
      {"INSERT INTO T (A) VALUES (1), (2, 3), (4)", 20259,
       "Number of field names does not equal the number of field values: 1 <> 2. Found at line 1, column 31"},
      // Without a list a row may not give more values than T has columns.
      {"INSERT INTO T VALUES (NULL, 1, 2, 'a'), (NULL, 1, 2, 'a', 5)", 20259,
       "Number of field names does not equal the number of field values: 4 <> 5. Found at line 1, column 41"},
      {"INSERT INTO T (A, B) SELECT A FROM T", 20259,
       "Number of field names does not equal the number of field values: 2 <> 1. Found at line 1, column 22"},
      {"INSERT INTO T (A, X) VALUES (1, 2)", 20993, "Field 'X' not found"},
      {"INSERT T VALUES (1)", 30206, "Token 'INTO' expected, but 'T' found at line 1, column 8"},
      {"INSERT INTO T (A) VALUES (1) (2)", 20260, "End of SQL command expected, but '(' found at line 1, column 30"},
      {"INSERT INTO T (A) VALUES (1, )", 30357, "Error parsing parameter ')' at line 1, column 30"},
      // A value that is not a lone literal is parsed from its own token.
      {"INSERT INTO T (A) VALUES (1 2)", 30215, "')' or ',' symbol expected, but '2' found at line 1, column 29"},
      {"INSERT INTO T (A, S) VALUES (1,\n 'x' 'y')", 30215,
       "')' or ',' symbol expected, but 'y' found at line 2, column 6"},
      {"INSERT INTO T (A, S) VALUES (1, = 2)", 30357, "Error parsing parameter '=' at line 1, column 33"},
      {"INSERT INTO T (A) VALUES 1", 30214, "'(' symbol expected, but '1' found at line 1, column 26"},
      {"INSERT INTO T (A B) VALUES (1)", 30212, "')' or ',' symbol expected, but 'B' found at line 1, column 18"},
  });
}

// A row INSERT ... VALUES cannot store is refused with the error of the
// table's own refusal, whether the file is shared or not; in a file, the
// rows before it in the statement go with it (a MEMORY table keeps them).
TEST_P(DML, InsertValuesRefusesARowAsTheTableDoes) {
  Run("CREATE UNIQUE INDEX UB ON T (B)");
  Run("CREATE TABLE U (A INTEGER NOT NULL, D DATE, S VARCHAR(3))");
  Run("INSERT INTO U VALUES (1, '2024-02-29', 'abc')");
  const struct {
    const char* Sql;
    const char* Refusal;  // the kind and text of what it raises
  } cases[] = {
      {"INSERT INTO T (A, B) VALUES (1, 1), (2, 101)",
       "N3vlm15EVLMEngineErrorE: Velmar Engine Error # -8 Constraint unique 'C_Unique$B' violated. Duplicate found. - "
       "Native error: 30320"},
      {"INSERT INTO T (A, S) VALUES (1, 'x'), (2, 'abcdefghijk')",
       "N3vlm13EVLMExceptionE: Buffer size exceeded - Native error: 20056"},
      {"INSERT INTO U (A) VALUES (5), ('abc')",
       "N3vlm13EVLMExceptionE: Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051"},
      {"INSERT INTO U (A, S) VALUES (2, 'x'), (NULL, 'y')", "N4plat2db14EDatabaseErrorE: Field 'A' must have a value"},
      {"INSERT INTO U (S) VALUES ('z')", "N4plat2db14EDatabaseErrorE: Field 'A' must have a value"},
      {"INSERT INTO U VALUES (2, '2024-01-01', 'x'), (3, '2023-02-29', 'y')",
       "N3vlm13EVLMExceptionE: Cannot cast from 'STRING' to 'DATE' - Native error: 30051"},
  };
  const std::string t = RowsOfT(), u = Rows("SELECT * FROM U");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    std::string refusal = "nothing raised";
    try {
      Run(c.Sql);
    } catch (const std::exception& x) {
      refusal = std::string(typeid(x).name()) + ": " + x.what();
    }
    EXPECT_EQ(refusal, c.Refusal);
    if (!disk()) continue;
    EXPECT_EQ(RowsOfT(), t);
    EXPECT_EQ(Rows("SELECT * FROM U"), u);
  }
  if (!disk()) return;
  EXPECT_EQ(Run("INSERT INTO U (A, D) VALUES (2, '2024-03-01'), (3, NULL)"), 2);
  EXPECT_EQ(Rows("SELECT A, D, S FROM U ORDER BY A"), "1|29.02.2024|abc 2|01.03.2024|- 3|-|-");
}

TEST_P(DML, InsertSelectCopiesTheRowsOnce) {
  // From T into T: every row once, not the rows it adds.
  EXPECT_EQ(Run("INSERT INTO T (A, B, S) SELECT A, B, S FROM T"), 10);
  EXPECT_EQ(CountOfT(), 20);
  EXPECT_EQ(Rows("SELECT A, S FROM T WHERE ID = 20"), "10|s10");
  Run("CREATE TABLE U (X INTEGER, Y VARCHAR(10))");
  // The column list and the positions; with and without parentheses.
  EXPECT_EQ(Run("INSERT INTO U (Y, X) (SELECT S, A FROM T WHERE A > 8 AND ID <= 10)"), 2);
  EXPECT_EQ(Run("INSERT INTO U SELECT B, S FROM T WHERE A = 1 AND ID = 1"), 1);
  EXPECT_EQ(Rows("SELECT X, Y FROM U"), "9|s9 10|s10 101|s1");
  // A copy of all of U into itself doubles it.
  EXPECT_EQ(Run("INSERT INTO U SELECT * FROM U"), 3);
  EXPECT_EQ(Rows("SELECT X FROM U ORDER BY X"), "9 9 10 10 101 101");
}

// INSERT ... SELECT from another table: a column stored alike on both
// sides keeps its value as it lies, another is converted to its column's
// type, and NULL stays NULL either way.
TEST_P(DML, InsertSelectKeepsOrConvertsEachColumn) {
  Run("INSERT INTO T (S) VALUES ('s11')");
  Run("INSERT INTO T (A, B) VALUES (12, 112)");
  const std::string rows =
      "1|101|s1 2|102|s2 3|103|s3 4|104|s4 5|105|s5 6|106|s6 7|107|s7 8|108|s8 9|109|s9 10|110|s10 -|-|s11 12|112|-";
  for (const char* columns : {"(A INTEGER, B INTEGER, S VARCHAR(10))", "(A FLOAT, B INTEGER, S VARCHAR(20))",
                              "(A VARCHAR(10), B FLOAT, S VARCHAR(10))"}) {
    SCOPED_TRACE(columns);
    Run(std::string("CREATE TABLE U ") + columns);
    EXPECT_EQ(Run("INSERT INTO U SELECT A, B, S FROM T"), 12);
    EXPECT_EQ(Rows("SELECT A, B, S FROM U"), rows);
    Run("DROP TABLE U");
  }
  Run("CREATE TABLE U (X INTEGER)");  // for the tear-down, which drops it
}

TEST_P(DML, UpdateChangesEachQualifyingRowOnce) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "index on A" : "no index");
    if (indexed) Run("CREATE INDEX IA ON T (A)");
    const std::string before = AOfT();
    // Each changed row still qualifies and, with the index, moves ahead of
    // the walk: it is still changed only once.
    EXPECT_EQ(Run("UPDATE T SET A = A + 1 WHERE A > 5"), 5);
    EXPECT_EQ(Run("UPDATE T SET A = A - 1 WHERE A > 6"), 5);
    EXPECT_EQ(AOfT(), before);
  }
  // The values of a row come from the row as it was: a swap.
  EXPECT_EQ(Run("UPDATE T SET A = B, T.B = A WHERE ID <= 2"), 2);
  EXPECT_EQ(Rows("SELECT A, B FROM T WHERE ID <= 3 ORDER BY ID"), "101|1 102|2 3|103");
  // Without WHERE every row; none qualify: 0.
  EXPECT_EQ(Run("update T set S = 'x'"), 10);
  EXPECT_EQ(Run("update T set S = 'y' where A < 0"), 0);
  EXPECT_EQ(Rows("SELECT DISTINCT S FROM T"), "x");
}

// More rows than the statement changes while its scan stands on them: the
// scan goes on from a changed row, and still each row is changed once.
TEST_P(DML, ManyRowsAreEachChangedOnce) {
  for (int i = 0; i < 6; ++i) Run("INSERT INTO T (A, B, S) SELECT A, B, S FROM T");
  ASSERT_EQ(CountOfT(), 640);
  EXPECT_EQ(Run("UPDATE T SET A = ID"), 640);
  const std::string sumOfA = "SELECT SUM(A), COUNT(*) FROM T";
  EXPECT_EQ(Rows(sumOfA), "205120|640");
  // A condition that reads the table sees it as it was before the first
  // change: the row of the largest A stays.
  EXPECT_EQ(Run("UPDATE T o SET A = A + 1000 WHERE (SELECT COUNT(*) FROM T X WHERE X.A > o.A) > 0"), 639);
  EXPECT_EQ(Rows("SELECT A FROM T WHERE A < 1000"), "640");
  // The index the scan walks moves every changed row ahead of it.
  Run("CREATE INDEX IA ON T (A)");
  EXPECT_EQ(Run("UPDATE T SET A = A + 1000 WHERE A > 0"), 640);
  EXPECT_EQ(Rows(sumOfA), "1484120|640");
  // A row that leaves the condition, and one it no longer meets.
  EXPECT_EQ(Run("UPDATE T SET B = 0, S = 'odd' WHERE B > 0 AND A / 2 * 2 <> A"), 320);
  EXPECT_EQ(Run("UPDATE T SET B = -1 WHERE B = 0"), 320);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T WHERE B = -1 AND S = 'odd'"), "320");
  // Rows deleted behind the scan, also where the index finds them.
  EXPECT_EQ(Run("DELETE FROM T WHERE A >= 2200 AND B = -1"), 220);
  EXPECT_EQ(Run("DELETE FROM T WHERE B = -1"), 100);
  EXPECT_EQ(Rows(sumOfA), "741720|320");
}

// Columns without a new value keep theirs, a stored memo too; a required
// column left NULL is refused with the table's own message and changes no
// row.
TEST_P(DML, UpdateKeepsMemosAndRequiredColumns) {
  Run("CREATE TABLE U (X INTEGER NOT NULL, M MEMO)");
  for (int i = 0; i < 3; ++i) Run("INSERT INTO U VALUES (" + std::to_string(i) + ", 'memo " + std::to_string(i) + "')");
  EXPECT_EQ(Run("UPDATE U SET X = X + 10"), 3);
  EXPECT_EQ(Rows("SELECT X, M FROM U ORDER BY X"), "10|memo 0 11|memo 1 12|memo 2");
  try {
    Run("UPDATE U SET X = NULL WHERE X > 10");
    ADD_FAILURE() << "a NULL in a required column was stored";
  } catch (const plat::db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'X' must have a value");
  }
  EXPECT_EQ(Rows("SELECT X, M FROM U ORDER BY X"), "10|memo 0 11|memo 1 12|memo 2");
  EXPECT_EQ(Run("DELETE FROM U WHERE X <> 11"), 2);
  EXPECT_EQ(Rows("SELECT X, M FROM U"), "11|memo 1");
}

TEST_P(DML, UpdateFromSubqueries) {
  Run("CREATE TABLE U (ID INTEGER, X INTEGER, Y VARCHAR(10))");
  Run("INSERT INTO U VALUES (2, 1, 'u')");
  // A row of values from a query, for each row changed.
  EXPECT_EQ(Run("UPDATE T SET (A, S) = (SELECT X, Y FROM U) WHERE ID <= 3"), 3);
  EXPECT_EQ(Rows("SELECT A, S FROM T WHERE ID <= 4 ORDER BY ID"), "1|u 1|u 1|u 4|s4");
  // Correlated with the row being changed, and in the condition.
  EXPECT_EQ(Run("UPDATE T SET B = (SELECT X FROM U WHERE U.ID = T.ID) WHERE ID IN (SELECT ID FROM U)"), 1);
  EXPECT_EQ(Rows("SELECT B FROM T WHERE ID <= 3 ORDER BY ID"), "101 1 103");
  EXPECT_EQ(Run("DELETE FROM T WHERE ID IN (SELECT ID FROM U)"), 1);
  EXPECT_EQ(CountOfT(), 9);
  ExpectErrorsKeepT({
      {"UPDATE T SET (A, S) = (SELECT X FROM U)", 20259,
       "Number of field names does not equal the number of field values: 2 <> 1. Found at line 1, column 23"},
  });
}

TEST_P(DML, UpdateErrors) {
  ExpectErrorsKeepT({
      {"UPDATE T x SET x.A = 1", 30221, "Token '=' expected, but '.' found at line 1, column 17"},
      {"UPDATE T A = 1", 30220, "Token 'SET' expected, but '=' found at line 1, column 12"},
      {"UPDATE T SET A = 1 B = 2", 30222, "Token ',' expected, but 'B' found at line 1, column 20"},
      {"UPDATE T SET A = 1,", 30223, "Unexpected end of SQL command found at line 1, column 19"},
      {"UPDATE T SET X = 1", 20993, "Field 'X' not found"},
      {"UPDATE T SET S = 'much too long' WHERE A = 3", 20056, "Buffer size exceeded"},
      {"UPDATE T SET A = 1 WHERE A = 1 A", 20260, "End of SQL command expected, but 'A' found at line 1, column 32"},
  });
}

TEST_P(DML, DeleteAndTheScriptCount) {
  EXPECT_EQ(Raised([&] { Run("DELETE T"); }).NativeError(), 30184);
  EXPECT_EQ(Run("DELETE FROM T WHERE A > 7"), 3);
  EXPECT_EQ(AOfT(), "1 2 3 4 5 6 7");
  // A script counts the DELETE's rows and gives no result.
  TVLMSQLProcessor processor(&e.Query);
  processor.PrepareStatement("SELECT 1 FROM T; DELETE FROM T WHERE A <= 2");
  EXPECT_EQ(processor.OpenQuery(), nullptr);
  EXPECT_EQ(processor.RowsAffected(), 2);
  EXPECT_EQ(Run("delete from T"), 5);
  EXPECT_EQ(CountOfT(), 0);
}

TEST_P(DML, UpdateAndDeleteRefuseACopyOfTheRows) {
  Run("CREATE TABLE U (ID INTEGER)");
  Run("INSERT INTO U VALUES (1), (2)");
  const char* refused =
      "DELETE needs the rows of one stored table; a join, a derived table, grouping or DISTINCT is not allowed here";
  ExpectErrorsKeepT({
      {"DELETE FROM T, U WHERE T.ID = U.ID", VLMErrNotOneStoredTableCode, refused},
      {"DELETE FROM T JOIN U ON T.ID = U.ID", VLMErrNotOneStoredTableCode, refused},
      {"DELETE FROM T GROUP BY A", VLMErrNotOneStoredTableCode, refused},
      {"DELETE FROM (SELECT * FROM T) x", VLMErrNotOneStoredTableCode, refused},
  });
  EXPECT_EQ(Rows("SELECT ID FROM U"), "1 2");
}

TEST_P(DML, ParametersAndMemoValues) {
  Run("CREATE TABLE U (X INTEGER, M MEMO)");
  TVLMSQLProcessor processor(&e.Query);
  TVLMSQLParam* x = processor.SQLParams().AddCreated();
  x->Name = "x";
  x->Clear(bftSignedInt32);
  x->SetAsInteger(7);
  // The parameter of UPDATE's condition moves into its query with its value.
  processor.PrepareStatement(
      "INSERT INTO U VALUES (:x, 'a first text'); UPDATE U SET M = M || ', then more' WHERE X = :x; "
      "DELETE FROM T WHERE A > :x");
  processor.ExecuteQuery();
  EXPECT_EQ(processor.RowsAffected(), 1 + 1 + 3);
  EXPECT_EQ(Rows("SELECT X, M FROM U"), "7|a first text, then more");
  EXPECT_EQ(AOfT(), "1 2 3 4 5 6 7");
}

TEST_P(DML, BooksStatements) {
  Run("CREATE TABLE Journal (Ref INTEGER, Status VARCHAR(1), Betrag CURRENCY)");
  Run("insert into Journal values (1, '0', 10.5); insert into Journal values (2, '1', 3); "
      "insert into Journal values (3, '0', 1.25)");
  EXPECT_EQ(Run("update Journal set Status=\"1\"\r\nwhere Status<>\"1\";"), 2);
  EXPECT_EQ(Rows("select Ref, Status, Betrag from Journal order by Ref"), "1|1|10,5 2|1|3 3|1|1,25");
  EXPECT_EQ(Run("delete from Journal"), 3);
  EXPECT_EQ(Rows("select * from Journal"), "");
}

// Constant values, one column type after the other: every way of running
// an UPDATE gives the same rows, counts and errors, also on a file held
// alone, where the rows are changed page by page in place.
TEST_P(DML, UpdateWithConstantValuesOfEveryType) {
  Run("CREATE TABLE V (ID AUTOINC, I INTEGER, N SMALLINT, F FLOAT, C CURRENCY, D DATE, L BOOLEAN, "
      "S VARCHAR(3), R INTEGER NOT NULL, M MEMO, PRIMARY KEY (ID))");
  Run("CREATE INDEX VI ON V (I)");
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(i), day = std::to_string(10 + i % 18);
    Run("INSERT INTO V (I, N, F, C, D, L, S, R, M) VALUES (" + n + ", " + n + ", " + n + ".5, " + n + ".25, '2024-01-" +
        day + "', " + (i % 2 ? "TRUE" : "FALSE") + ", '" + (i % 3 ? "0" : "1") + "', " + n + ", 'memo " + n + "')");
  }
  const std::string all = "SELECT ID, I, N, F, C, D, L, S, R, M FROM V ORDER BY ID";
  ExpectUpdates({
      {"UPDATE V SET S = '1' WHERE S <> '1'", 27, "", "SELECT COUNT(*) FROM V WHERE S = '1'", "40"},
      // '' is NULL; a condition on the column set.
      {"UPDATE V SET S = '' WHERE R <= 5", 5, "", "SELECT COUNT(*) FROM V WHERE S IS NULL", "5"},
      {"UPDATE V SET S = 'x' WHERE S IS NULL", 5, "", "SELECT R FROM V WHERE S = 'x' ORDER BY R", "1 2 3 4 5"},
      {"UPDATE V SET N = 7, F = 0.125, C = 3.5 WHERE N < 7", 6, "",
       "SELECT N, F, C FROM V WHERE R = 1", "7|0,125|3,5"},
      {"UPDATE V SET D = '2025-12-31', L = FALSE WHERE R > 30", 10, "", "SELECT COUNT(*) FROM V WHERE L = FALSE",
       "25"},
      {"UPDATE V SET N = NULL, F = NULL WHERE R = 40", 1, "", "SELECT N, F FROM V WHERE R = 40", "-|-"},
      // A shorter value leaves nothing of a longer one; a column named
      // twice ends with its last value.
      {"UPDATE V SET S = 'abc' WHERE R = 7", 1, "", "SELECT S FROM V WHERE R = 7", "abc"},
      {"UPDATE V SET S = 'z' WHERE R >= 7 AND R <= 8", 2, "", "SELECT S FROM V WHERE R IN (7, 8) ORDER BY R", "z z"},
      {"UPDATE V SET S = 'p', N = NULL, S = 'q', N = 2 WHERE R = 9", 1, "", "SELECT S, N FROM V WHERE R = 9",
       "q|2"},
      {"UPDATE V SET R = 0 WHERE R < 0", 0, "", "SELECT COUNT(*) FROM V WHERE R = 0", "0"},
      // Refused on a row: no row changes; no row meets it: no error.
      {"UPDATE V SET S = 'much' WHERE R = 3", 0, "Buffer size exceeded", "SELECT S FROM V WHERE R = 3", "x"},
      {"UPDATE V SET S = 'much' WHERE R > 99", 0, "", "SELECT COUNT(*) FROM V WHERE S = 'much'", "0"},
      {"UPDATE V SET R = NULL WHERE R = 3", 0, "Field 'R' must have a value", "SELECT R FROM V WHERE R = 3", "3"},
      // A column in an index goes row by row.
      {"UPDATE V SET I = 0 WHERE I > 38", 2, "", "SELECT COUNT(*) FROM V WHERE I = 0", "2"},
  });
  // The columns not set keep their values, the memo too.
  EXPECT_EQ(Rows("SELECT I, M FROM V WHERE R = 12"), "12|memo 12");
}

// Values computed from the row's own columns, as constants before them:
// every way of running an UPDATE gives the same rows, counts and errors.
// On a file this process holds alone, where no other session meets the
// rows, they are changed page by page where they lie, not one by one: the
// table's store changes fewer times than rows change.
TEST_P(DML, UpdateWithValuesOfTheRow) {
  Run("CREATE TABLE W (ID AUTOINC, R INTEGER NOT NULL, N INTEGER, C CURRENCY, S VARCHAR(3), L VARCHAR(10), "
      "M MEMO, PRIMARY KEY (ID))");
  for (int i = 1; i <= 12; ++i) {
    const std::string n = std::to_string(i);
    Run("INSERT INTO W (R, N, C, S, L, M) VALUES (" + n + ", " + (i % 4 ? n : "NULL") + ", " + n + ".5, 's" + n +
        "', '" + (i > 10 ? "long text" : "ab") + "', 'memo " + n + "')");
  }
  ExpectUpdates({
      // The values read the row as it was, before any of them is set.
      {"UPDATE W SET N = R, R = N + 100 WHERE N IS NOT NULL", 9, "", "SELECT R, N FROM W WHERE ID IN (3, 4) ORDER BY ID",
       "103|3 4|-"},
      {"UPDATE W SET C = C * 2 - R WHERE ID <= 10", 10, "", "SELECT C FROM W WHERE ID IN (3, 4, 11) ORDER BY ID",
       "-96 5 11,5"},
      // Refused on one row: no row changes.
      {"UPDATE W SET R = N WHERE ID >= 4", 0, "Field 'R' must have a value",
       "SELECT R FROM W WHERE ID IN (4, 5) ORDER BY ID", "4 105"},
      {"UPDATE W SET S = L WHERE ID > 10", 0, "Buffer size exceeded", "SELECT S FROM W WHERE ID = 11", "s11"},
      {"UPDATE W SET N = C + 1 WHERE N IS NULL", 3, "", "SELECT N FROM W WHERE ID IN (4, 8, 12) ORDER BY ID",
       "6 10 13"},
      // A BLOB column read goes row by row.
      {"UPDATE W SET L = M WHERE ID > 9", 3, "", "SELECT L FROM W WHERE ID > 8 ORDER BY ID",
       "ab memo 10 memo 11 memo 12"},
  });
  if (GetParam() != "held alone" && GetParam() != "exclusive") return;
  TVLMTable probe;
  probe.SetDatabaseName("Books");
  probe.SetTableName("W");
  probe.Open();
  auto* cursor = dynamic_cast<TVLMLocalCursor*>(probe.Handle());
  ASSERT_NE(cursor, nullptr);
  const auto* store = dynamic_cast<const TVLMDiskRecordManager*>(cursor->TableData()->RecordManager.get());
  ASSERT_NE(store, nullptr);
  const uint64_t before = store->ChangeSerial();
  EXPECT_EQ(Run("UPDATE W SET C = C + R"), 12);
  EXPECT_LT(store->ChangeSerial() - before, 12u);
  EXPECT_EQ(Rows("SELECT C FROM W WHERE ID IN (3, 12) ORDER BY ID"), "7 24,5");
}

// Transactions and the storage layer's batches are a database file's.
// A comparison an index range serves is not tested again on each row where
// the range holds exactly the rows it accepts: the range of < and <= on a
// column that holds NULLs is shut above the NULL keys first. Each SELECT
// finds the rows the same SELECT finds on a copy of the table without
// indexes (and, for numbers, the rows three-valued logic accepts), and each
// DELETE takes those rows and leaves the rest: ascending and descending
// indexes, dates, the constant on either side, a second condition on the
// same or another column, OR, texts (always tested on each row).
TEST_P(DML, ComparisonsByIndexLeaveNullKeysOut) {
  const char* columns = " (ID AUTOINC, K INTEGER, I INTEGER, J INTEGER, D DATE, S VARCHAR(10), PRIMARY KEY (ID))";
  Run(std::string("CREATE TABLE N") + columns);
  Run(std::string("CREATE TABLE M") + columns);
  for (const char* index : {"NI ON N (I)", "NJ ON N (J DESC)", "ND ON N (D)", "NS ON N (S)"})
    Run(std::string("CREATE INDEX ") + index);
  const std::string rows =
      "(1, 7, 7, '2024-03-01', 'b'), (2, NULL, NULL, '1999-12-31', NULL), (3, -5, -5, NULL, 'B'), "
      "(4, 2, 2, '2024-03-02', 'a'), (5, NULL, 3, NULL, 'c'), (6, 0, NULL, '1900-01-01', 'C'), "
      "(7, 9, 9, '2031-07-15', NULL)";
  Run("INSERT INTO M (K, I, J, D, S) VALUES " + rows);
  const struct {
    const char* Condition;
    const char* Rows;  // nullptr: as on the table without indexes
  } cases[] = {
      {"I < 3", "3 4 6"},
      {"I <= 2", "3 4 6"},
      {"3 > I", "3 4 6"},
      {"I > 0", "1 4 7"},
      {"I >= 0", "1 4 6 7"},
      {"I < 3 AND J > -1", "4"},
      {"I < 3 AND I > -5", "4 6"},
      {"I > -5 AND I <= 2", "4 6"},
      {"I < 3 OR J IS NULL", "2 3 4 6"},
      {"I = 2", "4"},
      {"I < 100", "1 3 4 6 7"},
      {"I < -100", ""},
      {"J < 3", "3 4"},
      {"J >= 3", "1 5 7"},
      {"D < '2024-03-02'", nullptr},
      {"D <= '2024-03-02' AND D > '1900-01-01'", nullptr},
      {"D >= '2000-01-01'", nullptr},
      {"S < 'c'", nullptr},
      {"S >= 'b' AND I < 3", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Condition);
    Run("DELETE FROM N");
    Run("INSERT INTO N (K, I, J, D, S) VALUES " + rows);
    const std::string chosen = Rows(std::string("SELECT K FROM N WHERE ") + c.Condition + " ORDER BY K");
    EXPECT_EQ(chosen, Rows(std::string("SELECT K FROM M WHERE ") + c.Condition + " ORDER BY K"));
    if (c.Rows) EXPECT_EQ(chosen, c.Rows);
    std::string left;
    for (const char* k : {"1", "2", "3", "4", "5", "6", "7"})
      if ((" " + chosen + " ").find(std::string(" ") + k + " ") == std::string::npos)
        left += (left.empty() ? "" : " ") + std::string(k);
    const int64_t count = chosen.empty() ? 0 : static_cast<int64_t>(std::count(chosen.begin(), chosen.end(), ' ')) + 1;
    EXPECT_EQ(Run(std::string("DELETE FROM N WHERE ") + c.Condition), count);
    EXPECT_EQ(Rows("SELECT K FROM N ORDER BY K"), left);
  }
  Run("DROP TABLE N");
  Run("DROP TABLE M");
}

class DMLOnDisk : public DML {};

TEST_P(DMLOnDisk, TransactionsUndoTheStatements) {
  const std::string before = RowsOfT();
  Run("START TRANSACTION; UPDATE T SET A = 0; DELETE FROM T WHERE ID > 5; INSERT INTO T (A) VALUES (99)");
  EXPECT_EQ(AOfT(), "0 0 0 0 0 99");
  Run("ROLLBACK");
  EXPECT_EQ(RowsOfT(), before);
  // A statement that fails inside a transaction leaves its rows to the
  // transaction: ROLLBACK takes them and those of the statements before.
  Run("CREATE UNIQUE INDEX UB ON T (B)");
  Run("START TRANSACTION; DELETE FROM T WHERE ID = 1");
  EXPECT_ANY_THROW(Run("INSERT INTO T (A, B) VALUES (1, 1), (2, 2), (3, 102)"));
  Run("ROLLBACK");
  EXPECT_EQ(RowsOfT(), before);
}

TEST_P(DMLOnDisk, AFailingRowUndoesTheStatement) {
  Run("CREATE UNIQUE INDEX UB ON T (B)");
  const std::string before = RowsOfT();
  // The third row repeats a key: the first two go as well.
  EXPECT_ANY_THROW(Run("INSERT INTO T (A, B) VALUES (1, 1), (2, 2), (3, 101)"));
  // The second row changed takes the key the first one took.
  EXPECT_ANY_THROW(Run("UPDATE T SET B = 500 WHERE ID >= 4"));
  EXPECT_EQ(RowsOfT(), before);
  EXPECT_EQ(Run("INSERT INTO T (A, B) VALUES (1, 1), (2, 2)"), 2);
}

// The database keeps the table component of INSERT ... VALUES between
// statements. In a file no other process shares, the rows go in through
// its cursor alone: the component's record window stays where its open
// left it (T was still empty then) instead of taking each new row and
// reading it back. In a shared file the component takes them itself.
TEST_P(DMLOnDisk, InsertValuesLeavesTheKeptComponentWhereItStood) {
  EXPECT_EQ(Run("INSERT INTO T (A) VALUES (50), (51)"), 2);
  TVLMDatabase* keeper = TVLMDatabase::StatementTableKeeper(e.Query.SessionName(), "Books");
  ASSERT_NE(keeper, nullptr);
  std::unique_ptr<TVLMTable> kept = keeper->TakeStatementTable("T");
  ASSERT_NE(kept, nullptr);
  const bool shared = GetParam() == "multi-user";
  EXPECT_EQ(kept->FieldByName("A").IsNull(), !shared);
  if (shared) EXPECT_EQ(kept->FieldByName("A").AsInteger(), 51);
  keeper->KeepStatementTable(std::move(kept));
  EXPECT_EQ(Run("INSERT INTO T (A) VALUES (52)"), 1);
  EXPECT_EQ(AOfT(), "1 2 3 4 5 6 7 8 9 10 50 51 52");
}

// The rows of one statement reach the indexes a batch at a time in key
// order: every index walks the rows in its order, the many equal keys by
// record, also after a statement that failed part way was undone.
TEST_P(DMLOnDisk, BulkInsertsKeepEveryIndexEqualToTheRows) {
  auto walk = [&](const char* Table, const char* Index, std::initializer_list<const char*> Columns) {
    return IndexWalk(Table, Index, Columns);
  };
  Run("CREATE INDEX IA ON T (A)");
  Run("CREATE INDEX IBS ON T (B DESC, S)");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Run("INSERT INTO T (A, B, S) SELECT B, A, S FROM T"), 10 << i);
  EXPECT_EQ(CountOfT(), 320);
  EXPECT_EQ(walk("T", "IA", {"A", "B", "S"}), Rows("SELECT A, B, S FROM T ORDER BY A, ID"));
  EXPECT_EQ(walk("T", "IBS", {"A", "B", "S"}), Rows("SELECT A, B, S FROM T ORDER BY B DESC, S, ID"));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T WHERE A = 3"), "16");

  // The unique index refuses the fourth row: the three before go with it,
  // and none of their keys stays behind for the next statement.
  Run("CREATE TABLE W (ID AUTOINC, A INTEGER, S VARCHAR(10), PRIMARY KEY (ID))");
  Run("CREATE INDEX WA ON W (A)");
  Run("CREATE UNIQUE INDEX WS ON W (S)");
  EXPECT_EQ(Run("INSERT INTO W (A, S) SELECT A, S FROM T WHERE ID <= 10"), 10);
  Run("CREATE TABLE U (A INTEGER, S VARCHAR(10))");
  Run("INSERT INTO U VALUES (3, 'u1'), (5, 'u2'), (3, 'u3'), (1, 's4')");
  const std::string before = Rows("SELECT A, S FROM W ORDER BY ID");
  // Held open, as a window would, the table keeps its index objects.
  TVLMTable held;
  held.SetDatabaseName("Books");
  held.SetTableName("W");
  held.Open();
  EXPECT_ANY_THROW(Run("INSERT INTO W (A, S) SELECT A, S FROM U"));
  EXPECT_EQ(Rows("SELECT A, S FROM W ORDER BY ID"), before);
  EXPECT_EQ(walk("W", "WA", {"A", "S"}), Rows("SELECT A, S FROM W ORDER BY A, ID"));
  EXPECT_EQ(Run("INSERT INTO W (A, S) SELECT A, S FROM U WHERE S <> 's4'"), 3);
  EXPECT_EQ(walk("W", "WA", {"A", "S"}), Rows("SELECT A, S FROM W ORDER BY A, ID"));
  EXPECT_EQ(walk("W", "WA", {"S"}), "s1 s2 s3 u1 u3 s4 s5 u2 s6 s7 s8 s9 s10");
}

// The rows one statement deletes leave the indexes a batch at a time in key
// order: every index walks the rows left in its order, the many equal keys
// by record, whether the condition's index drives the scan or not. A read
// through an index inside the batch already misses the deleted rows, and a
// batch given up leaves every key where it was.
TEST_P(DMLOnDisk, BulkDeletesKeepEveryIndexEqualToTheRows) {
  Run("CREATE INDEX IA ON T (A)");
  Run("CREATE INDEX IBS ON T (B DESC, S)");
  for (int i = 0; i < 5; ++i) Run("INSERT INTO T (A, B, S) SELECT B, A, S FROM T");
  auto expectIndexesEqualRows = [&](const std::string& When) {
    EXPECT_EQ(IndexWalk("T", "IA", {"A", "B", "S"}), Rows("SELECT A, B, S FROM T ORDER BY A, ID")) << When;
    EXPECT_EQ(IndexWalk("T", "IBS", {"A", "B", "S"}), Rows("SELECT A, B, S FROM T ORDER BY B DESC, S, ID")) << When;
  };
  for (const char* condition : {"A = 3", "S = 's4' OR S = 's7'", "ID > 200 AND B > 100", "ID - 2 * (ID / 2) = 0"}) {
    const int64_t count = CountOfT();
    const std::string left = Rows(std::string("SELECT ID FROM T WHERE NOT (") + condition + ") ORDER BY ID");
    const int64_t deleted = Run(std::string("DELETE FROM T WHERE ") + condition);
    EXPECT_GT(deleted, 0) << condition;
    EXPECT_EQ(CountOfT(), count - deleted) << condition;
    EXPECT_EQ(Rows("SELECT ID FROM T ORDER BY ID"), left) << condition;
    expectIndexesEqualRows(condition);
  }

  const std::string before = RowsOfT();
  TVLMTable rows;
  rows.SetDatabaseName("Books");
  rows.SetTableName("T");
  rows.Open();
  rows.Handle()->BeginBatchUpdate();
  int deleted = 0;
  for (rows.First(); !rows.Eof() && deleted < 20;) {
    if (rows.FieldByName("A").AsInteger() % 3 == 0) {
      rows.Delete();
      ++deleted;
    } else {
      rows.Next();
    }
  }
  EXPECT_EQ(deleted, 20);
  EXPECT_EQ(IndexWalk("T", "IA", {"A", "B", "S"}), Rows("SELECT A, B, S FROM T ORDER BY A, ID"));
  rows.Handle()->CancelBatchUpdate();
  rows.Close();
  EXPECT_EQ(RowsOfT(), before);
  expectIndexesEqualRows("after the batch was given up");
}

// Inside a transaction the keys of inserted rows are held back too: a use
// of the index, the table's last close and COMMIT enter them, ROLLBACK
// forgets them. What the file holds is checked after a reopen.
TEST_P(DMLOnDisk, KeysHeldBackInATransactionReachTheIndexOrGoWithIt) {
  Run("CREATE INDEX IA ON T (A)");
  auto walkMatchesRows = [&] {
    return IndexWalk("T", "IA", {"A", "S"}) == Rows("SELECT A, S FROM T ORDER BY A, ID");
  };
  for (const bool held : {false, true}) {
    for (const bool commit : {false, true}) {
      SCOPED_TRACE(std::string(held ? "held open, " : "") + (commit ? "commit" : "rollback"));
      const std::string before = Rows("SELECT A, S FROM T ORDER BY ID");
      {
        // Held open, as a window would, the table keeps its index objects
        // from one statement to the next.
        TVLMTable holder;
        holder.SetDatabaseName("Books");
        holder.SetTableName("T");
        if (held) holder.Open();
        Run("START TRANSACTION");
        EXPECT_EQ(Run("INSERT INTO T (A, B, S) SELECT A, B, 'c' FROM T WHERE ID <= 4"), 4);
        EXPECT_TRUE(walkMatchesRows());
        // Found by the index and by a condition no index answers.
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM T WHERE A = 2"), Rows("SELECT COUNT(*) FROM T WHERE A + 0 = 2"));
        EXPECT_EQ(Run("INSERT INTO T (A, S) VALUES (0, 'v'), (3, 'w')"), 2);
        Run(commit ? "COMMIT" : "ROLLBACK");
        EXPECT_TRUE(walkMatchesRows());
      }
      e.Db.Close();
      e.Db.Open();
      EXPECT_TRUE(walkMatchesRows());
      EXPECT_EQ(Rows("SELECT S FROM T WHERE A = 0"), commit ? "v" : "");
      if (commit) {
        Run("DELETE FROM T WHERE A = 0");
      } else {
        EXPECT_EQ(Rows("SELECT A, S FROM T ORDER BY ID"), before);
      }
    }
  }
}

// A row that INSERT ... SELECT cannot store (a repeated key of a unique
// index, a required column left NULL) raises what the same row raises in
// INSERT ... VALUES, and the rows before it go with it: the table and every
// index are as before. Inside a transaction they stay for ROLLBACK.
TEST_P(DMLOnDisk, InsertSelectRefusesARowAsInsertValuesDoes) {
  Run("CREATE TABLE W (ID AUTOINC, A INTEGER, B INTEGER NOT NULL, S VARCHAR(10), PRIMARY KEY (ID))");
  Run("CREATE INDEX WA ON W (A)");
  Run("CREATE UNIQUE INDEX WS ON W (S)");
  Run("INSERT INTO W (A, B, S) VALUES (5, 1, 'w1'), (5, 2, 's7')");
  // A, B and S of T's rows: B is NULL in none, S repeats 's7' at row 7.
  Run("CREATE TABLE U (A INTEGER, B INTEGER, S VARCHAR(10))");
  Run("INSERT INTO U SELECT A, B, S FROM T");
  Run("INSERT INTO U (A, S) VALUES (11, 'u11')");
  const struct {
    const char* Select;  // the rows put into W (A, B, S)
    const char* Values;  // the row that fails, by VALUES
  } cases[] = {
      {"SELECT A, B, S FROM U WHERE A <= 10", "(7, 107, 's7')"},
      {"SELECT A, B, S FROM U WHERE A > 8", "(11, NULL, 'u11')"},
  };
  auto walk = [&] { return IndexWalk("W", "WA", {"A", "S"}) + " / " + IndexWalk("W", "WS", {"S"}); };
  // The kind and text of what a statement raises.
  auto refusal = [&](const std::string& Sql) -> std::string {
    try {
      Run(Sql);
    } catch (const std::exception& e) {
      return std::string(typeid(e).name()) + ": " + e.what();
    }
    return "nothing raised";
  };
  const std::string rows = Rows("SELECT A, B, S FROM W ORDER BY ID"), indexes = walk();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Select);
    const std::string expected = refusal(std::string("INSERT INTO W (A, B, S) VALUES ") + c.Values);
    ASSERT_NE(expected, "nothing raised");
    EXPECT_EQ(Rows("SELECT A, B, S FROM W ORDER BY ID"), rows);
    for (const bool transaction : {false, true}) {
      if (transaction) Run("START TRANSACTION");
      EXPECT_EQ(refusal(std::string("INSERT INTO W (A, B, S) ") + c.Select), expected);
      if (transaction) {
        EXPECT_NE(Rows("SELECT A, B, S FROM W ORDER BY ID"), rows);
        Run("ROLLBACK");
      }
      EXPECT_EQ(Rows("SELECT A, B, S FROM W ORDER BY ID"), rows);
      EXPECT_EQ(walk(), indexes);
    }
  }
  EXPECT_EQ(Run("INSERT INTO W (A, B, S) SELECT A, B, S FROM U WHERE A <= 10 AND S <> 's7'"), 9);
  EXPECT_EQ(IndexWalk("W", "WA", {"A", "S"}), Rows("SELECT A, S FROM W ORDER BY A, ID"));
}

// Whole numbers and dates, NULLs among them, in either direction: the rows
// of bulk inserts walk every index in the order ORDER BY gives, equal keys
// by record.
TEST_P(DMLOnDisk, BulkInsertsKeepNumberAndDateIndexesInOrder) {
  Run("CREATE TABLE N (ID AUTOINC, I INTEGER, D DATE, PRIMARY KEY (ID))");
  Run("INSERT INTO N (I, D) VALUES (7, '2024-03-01'), (NULL, '1999-12-31'), (-5, NULL), (2147483647, "
      "'2024-03-01'), (-2147483647, '1900-01-01'), (0, NULL), (7, '2031-07-15'), (NULL, NULL)");
  const struct {
    const char* Index;
    const char* Columns;
    const char* OrderBy;
  } cases[] = {{"NI", "I", "I, ID"}, {"NID", "I DESC", "I DESC, ID"}, {"ND", "D", "D, ID"},
               {"NDD", "D DESC", "D DESC, ID"}};
  for (const auto& c : cases) Run(std::string("CREATE INDEX ") + c.Index + " ON N (" + c.Columns + ")");
  auto expectWalksInOrder = [&](const char* When) {
    for (const auto& c : cases) {
      EXPECT_EQ(IndexWalk("N", c.Index, {"ID", "I", "D"}), Rows(std::string("SELECT ID, I, D FROM N ORDER BY ") +
                                                                   c.OrderBy))
          << c.Index << ", " << When;
    }
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Run("INSERT INTO N (I, D) SELECT I, D FROM N"), 8 << i);
  expectWalksInOrder("rows stored one after the other");
  // New rows in the places of deleted ones: a batch whose record addresses
  // do not rise, so that equal keys follow their addresses, no longer their
  // IDs. Every row is met once, the keys in order.
  for (int i = 0; i < 3; ++i) {
    Run("DELETE FROM N WHERE ID - 3 * (ID / 3) = " + std::to_string(i));
    Run("INSERT INTO N (I, D) SELECT I, D FROM N WHERE ID < 40");
  }
  auto sorted = [](const std::string& Rows) {
    std::vector<std::string> rows;
    std::istringstream in(Rows);
    for (std::string row; in >> row;) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const auto& c : cases) {
    const std::string key = c.Columns[0] == 'I' ? "I" : "D";
    EXPECT_EQ(IndexWalk("N", c.Index, {key.c_str()}),
              Rows("SELECT " + key + " FROM N ORDER BY " + std::string(c.OrderBy).substr(0, std::string(c.OrderBy).find(','))))
        << c.Index;
    EXPECT_EQ(sorted(IndexWalk("N", c.Index, {"ID", "I", "D"})), sorted(Rows("SELECT ID, I, D FROM N"))) << c.Index;
  }
}

// Texts of few distinct values, some equal but for case: the rows of bulk
// inserts (into the empty table, among its rows, in the places of deleted
// rows) walk every text index in its order, equal keys by record, with and
// without case, in either direction.
TEST_P(DMLOnDisk, BulkInsertsKeepTextIndexesInOrder) {
  Run("CREATE TABLE Y (ID AUTOINC, S VARCHAR(12), PRIMARY KEY (ID))");
  Run("INSERT INTO Y (S) VALUES ('a'), ('Ab'), (NULL), ('B'), ('A'), ('s7'), ('ab'), ('Zz'), ('AB'), ('b'), "
      "('S7'), ('zz')");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Run("INSERT INTO Y (S) SELECT S FROM Y"), 12 << i);
  Run("CREATE TABLE X (ID AUTOINC, S VARCHAR(12), PRIMARY KEY (ID))");
  const struct {
    const char* Index;
    const char* Column;
    bool Descending, NoCase, Late;
  } cases[] = {{"XS", "S", false, false, false},          {"XSD", "S DESC", true, false, false},
               {"XSN", "S NOCASE", false, true, false},    {"XSND", "S DESC NOCASE", true, true, false},
               {"XSNL", "S NOCASE", false, true, true},    {"XSDL", "S DESC", true, false, true}};
  auto createIndexes = [&](bool Late) {
    for (const auto& c : cases)
      if (c.Late == Late) Run(std::string("CREATE INDEX ") + c.Index + " ON X (" + c.Column + ")");
  };
  createIndexes(false);
  // The rows ("ID|S", NULL as "-") of X, each with its key as the walk
  // below shows it (upper-cased without case).
  struct TRow {
    int Id;
    std::string Row, Key, Text;
    bool Null;
  };
  auto rowsOfX = [&](bool NoCase) {
    std::vector<TRow> rows;
    std::istringstream in(Rows("SELECT ID, S FROM X"));
    for (std::string row; in >> row;) {
      const size_t bar = row.find('|');
      const std::string text = row.substr(bar + 1);
      std::string key = text;
      if (NoCase)
        for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      rows.push_back({std::stoi(row.substr(0, bar)), row, key, text, text == "-"});
    }
    return rows;
  };
  // An index's order of keys: NULL below every text, texts in the locale's
  // order, with or without case, reversed for a descending index.
  auto keyBefore = [](const TRow& A, const TRow& B, bool Descending, bool NoCase) {
    if (A.Null != B.Null) return Descending ? B.Null : A.Null;
    if (A.Null) return false;
    const int c = plat::os::CompareAnsiText(A.Text, B.Text,
                                            plat::os::SORT_STRINGSORT | (NoCase ? plat::os::NORM_IGNORECASE : 0));
    return Descending ? c > 0 : c < 0;
  };
  auto joined = [](const std::vector<TRow>& Rows, bool Keys) {
    std::string text;
    for (const TRow& r : Rows) text += (text.empty() ? "" : " ") + (Keys ? r.Key : r.Row);
    return text;
  };
  auto expectWalksInOrder = [&](const char* When) {
    for (const auto& c : cases) {
      std::vector<TRow> rows = rowsOfX(c.NoCase);
      std::sort(rows.begin(), rows.end(), [&](const TRow& A, const TRow& B) {
        return keyBefore(A, B, c.Descending, c.NoCase) ||
               (!keyBefore(B, A, c.Descending, c.NoCase) && A.Id < B.Id);
      });
      EXPECT_EQ(IndexWalk("X", c.Index, {"ID", "S"}), joined(rows, false)) << c.Index << ", " << When;
    }
  };
  EXPECT_EQ(Run("INSERT INTO X (S) SELECT S FROM Y"), 3072);
  // Indexes made over the rows (laid down from the bottom up).
  createIndexes(true);
  expectWalksInOrder("into the empty table");
  EXPECT_EQ(Run("INSERT INTO X (S) SELECT S FROM Y WHERE ID <= 500"), 500);
  expectWalksInOrder("among its rows");
  // Addresses that do not rise: equal keys follow them, no longer the IDs,
  // so only the keys' order and the rows are compared.
  Run("DELETE FROM X WHERE ID - 3 * (ID / 3) = 1");
  Run("INSERT INTO X (S) SELECT S FROM Y WHERE ID <= 900");
  auto sorted = [](const std::string& Rows) {
    std::vector<std::string> rows;
    std::istringstream in(Rows);
    for (std::string row; in >> row;) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const auto& c : cases) {
    std::vector<TRow> rows = rowsOfX(c.NoCase);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const TRow& A, const TRow& B) { return keyBefore(A, B, c.Descending, c.NoCase); });
    std::string walked;
    {
      std::istringstream in(IndexWalk("X", c.Index, {"S"}));
      for (std::string key; in >> key;) {
        if (c.NoCase)
          for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        walked += (walked.empty() ? "" : " ") + key;
      }
    }
    EXPECT_EQ(walked, joined(rows, true)) << c.Index;
    EXPECT_EQ(sorted(IndexWalk("X", c.Index, {"ID", "S"})), sorted(Rows("SELECT ID, S FROM X"))) << c.Index;
  }
}

// Indexes over two and three columns take batches of few distinct values
// per column (accounts and days) ordered by each column's place among its
// values; equal texts without case share a place. Each index walks the rows
// in its order, built over the rows, filled by INSERT ... SELECT, and
// filled again at addresses that no longer rise, for columns of few values,
// for more combinations than rows, and for a column of many values.
TEST_P(DMLOnDisk, BulkInsertsKeepSeveralColumnIndexesInOrder) {
  Run("CREATE TABLE Y (ID AUTOINC, S VARCHAR(12), D INTEGER, M INTEGER, N INTEGER, PRIMARY KEY (ID))");
  const char* texts[] = {"'a'", "'Ab'", "NULL", "'B'", "'A'", "'s7'", "'ab'", "'Zz'", "'AB'", "'b'", "'S7'", "'zz'"};
  std::string values;
  for (int i = 0; i < 12; ++i)
    values += std::string(i ? ", (" : "(") + texts[i] + ", " + (i % 5 == 4 ? "NULL" : std::to_string(i % 4 - 1)) +
              ", " + std::to_string(i * 37 % 11) + ", " + std::to_string(i) + ")";
  Run("INSERT INTO Y (S, D, M, N) VALUES " + values);
  for (int i = 0; i < 8; ++i)
    Run("INSERT INTO Y (S, D, M, N) SELECT S, D, (M * 7 + ID) - 300 * ((M * 7 + ID) / 300), N + ID FROM Y");
  Run("CREATE TABLE X (ID AUTOINC, S VARCHAR(12), D INTEGER, M INTEGER, N INTEGER, PRIMARY KEY (ID))");
  struct TColumn {
    int Place;  // in "ID|S|D|M|N"
    bool Descending, NoCase;
  };
  const struct {
    const char* Index;
    const char* Columns;
    std::vector<TColumn> Key;
    bool Late;
  } cases[] = {
      {"XSD", "S, D DESC", {{1, false, false}, {2, true, false}}, false},
      {"XDS", "D, S DESC NOCASE", {{2, false, false}, {1, true, true}}, false},
      {"XSDM", "S NOCASE, D, M DESC", {{1, false, true}, {2, false, false}, {3, true, false}}, false},
      {"XSN", "S, N", {{1, false, false}, {4, false, false}}, false},
      {"XDSL", "D DESC, S NOCASE", {{2, true, false}, {1, false, true}}, true},
      {"XSDML", "S DESC, D, M", {{1, true, false}, {2, false, false}, {3, false, false}}, true},
  };
  auto createIndexes = [&](bool Late) {
    for (const auto& c : cases)
      if (c.Late == Late) Run(std::string("CREATE INDEX ") + c.Index + " ON X (" + c.Columns + ")");
  };
  createIndexes(false);
  using TRow = std::vector<std::string>;  // ID, S, D, M, N; NULL as "-"
  auto split = [](const std::string& Rows) {
    std::vector<TRow> rows;
    std::istringstream in(Rows);
    for (std::string row; in >> row;) {
      TRow r;
      std::istringstream fields(row);
      for (std::string f; std::getline(fields, f, '|');) r.push_back(f);
      rows.push_back(r);
    }
    return rows;
  };
  // -1, 0, 1 by one column of an index: NULL below every value, texts in
  // the locale's order, with or without case, reversed when descending.
  auto compare = [](const TRow& A, const TRow& B, const TColumn& C) {
    const std::string &a = A[C.Place], &b = B[C.Place];
    int c;
    if (a == "-" || b == "-")
      c = (a == "-") == (b == "-") ? 0 : (a == "-" ? -1 : 1);
    else if (C.Place == 1)
      c = plat::os::CompareAnsiText(a, b, plat::os::SORT_STRINGSORT | (C.NoCase ? plat::os::NORM_IGNORECASE : 0));
    else
      c = std::stoi(a) < std::stoi(b) ? -1 : (std::stoi(a) > std::stoi(b) ? 1 : 0);
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return C.Descending ? -c : c;
  };
  auto keyOrder = [&](const TRow& A, const TRow& B, const std::vector<TColumn>& Key) {
    for (const TColumn& column : Key)
      if (const int c = compare(A, B, column)) return c;
    return 0;
  };
  const std::initializer_list<const char*> all = {"ID", "S", "D", "M", "N"};
  // Rising addresses: equal keys follow the IDs. Otherwise only the keys'
  // order and the rows are compared.
  auto expectWalksInOrder = [&](const char* When, bool Rising) {
    const std::vector<TRow> table = split(Rows("SELECT ID, S, D, M, N FROM X"));
    for (const auto& c : cases) {
      std::vector<TRow> walked = split(IndexWalk("X", c.Index, all));
      for (size_t i = 1; i < walked.size(); ++i) {
        const int order = keyOrder(walked[i - 1], walked[i], c.Key);
        ASSERT_LE(order, 0) << c.Index << ", " << When << ", at " << i;
        if (Rising && order == 0)
          ASSERT_LT(std::stoi(walked[i - 1][0]), std::stoi(walked[i][0])) << c.Index << ", " << When << ", at " << i;
      }
      std::sort(walked.begin(), walked.end());
      std::vector<TRow> rows = table;
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(walked, rows) << c.Index << ", " << When;
    }
  };
  EXPECT_EQ(Run("INSERT INTO X (S, D, M, N) SELECT S, D, M, N FROM Y"), 3072);
  createIndexes(true);
  expectWalksInOrder("into the empty table", true);
  EXPECT_EQ(Run("INSERT INTO X (S, D, M, N) SELECT S, D, M, N FROM Y WHERE ID <= 500"), 500);
  expectWalksInOrder("among its rows", true);
  Run("DELETE FROM X WHERE ID - 3 * (ID / 3) = 1");
  Run("INSERT INTO X (S, D, M, N) SELECT S, D, M, N FROM Y WHERE ID <= 900");
  expectWalksInOrder("at addresses that do not rise", false);
}

// DELETE without a condition empties the table in one step where no other
// session could meet its rows, and row by row where one could: the same
// count, the indexes empty with the rows, the auto-increment values going
// on, ROLLBACK taking it back, COMMIT keeping it across a reopen.
TEST_P(DMLOnDisk, DeleteOfEveryRowInATransaction) {
  Run("CREATE INDEX IB ON T (B)");
  Run("CREATE TABLE U (X INTEGER, M MEMO)");
  Run("INSERT INTO U VALUES (1, 'a first text'), (2, 'a second text')");
  const std::string before = RowsOfT();
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    Run("START TRANSACTION");
    EXPECT_EQ(Run("DELETE FROM T"), 10);
    EXPECT_EQ(Run("delete from U"), 2);
    EXPECT_EQ(CountOfT(), 0);
    EXPECT_EQ(Rows("SELECT A FROM T WHERE B = 105"), "");
    Run("INSERT INTO T (A, B) VALUES (11, 105)");
    EXPECT_EQ(Rows("SELECT ID, A FROM T WHERE B = 105"), "11|11");
    EXPECT_EQ(Rows("SELECT X FROM U"), "");
    Run(commit ? "COMMIT" : "ROLLBACK");
    if (!commit) {
      EXPECT_EQ(RowsOfT(), before);
      EXPECT_EQ(Rows("SELECT A FROM T WHERE B = 105"), "5");
      EXPECT_EQ(Rows("SELECT X, M FROM U ORDER BY X"), "1|a first text 2|a second text");
    }
  }
  e.Db.Close();
  e.Db.Open();
  EXPECT_EQ(Rows("SELECT ID, A, B FROM T"), "11|11|105");
  EXPECT_EQ(Rows("SELECT A FROM T WHERE B = 105"), "11");
  EXPECT_EQ(Rows("SELECT X FROM U"), "");
  Run("INSERT INTO U VALUES (3, 'again')");
  EXPECT_EQ(Rows("SELECT X, M FROM U"), "3|again");

  // The one step is taken unless another process may share the file or a
  // record of the table is locked (an edit, where sessions lock records).
  TVLMTable edited, other;
  for (TVLMTable* t : {&edited, &other}) {
    t->SetDatabaseName("Books");
    t->SetTableName("T");
    t->Open();
  }
  edited.Edit();
  const bool singleUser = GetParam() == "disk" || GetParam() == "held alone";
  EXPECT_EQ(other.Handle()->DeleteAllRecords(), singleUser ? 1 : -1);
  edited.Cancel();
  const int64_t afterEdit = GetParam() == "exclusive" ? 1 : singleUser ? 0 : -1;
  EXPECT_EQ(other.Handle()->DeleteAllRecords(), afterEdit);

  // A session that holds the table exclusively empties it in one step, also
  // in a file other processes share: nobody else can meet its rows.
  edited.Close();
  other.Close();
  TVLMTable mine;
  mine.SetDatabaseName("Books");
  mine.SetTableName("T");
  mine.SetExclusive(true);
  mine.Open();
  EXPECT_EQ(mine.Handle()->DeleteAllRecords(), GetParam() == "multi-user" ? 1 : 0);
  EXPECT_EQ(CountOfT(), 0);
}

// Each statement finds and deletes the rows as they are when it runs, also
// right after the statement before changed, read or rolled back the same
// row in the same transaction: the condition sees the row's values of now,
// and the index keeps exactly the rows left.
TEST_P(DMLOnDisk, AStatementTakesEachRowAsItIsNow) {
  Run("CREATE INDEX IA ON T (A)");
  Run("START TRANSACTION");
  EXPECT_EQ(Run("UPDATE T SET A = A + 100 WHERE ID = 5"), 1);
  EXPECT_EQ(Run("DELETE FROM T WHERE ID = 5 AND A > 100"), 1);
  EXPECT_EQ(Run("UPDATE T SET A = A + 100 WHERE ID = 6"), 1);
  EXPECT_EQ(Rows("SELECT A FROM T WHERE ID = 6"), "106");
  Run("ROLLBACK");
  EXPECT_EQ(Run("DELETE FROM T WHERE ID = 6 AND A < 100"), 1);
  EXPECT_EQ(AOfT(), "1 2 3 4 5 7 8 9 10");
  EXPECT_EQ(IndexWalk("T", "IA", {"A", "S"}), Rows("SELECT A, S FROM T ORDER BY A, ID"));
}

// UPDATE and DELETE walk their rows as they are when the walk starts. The
// bitmap of the rows that the open of the statement's own query built is
// kept for that walk only while it still stands for them: nothing changed
// the records the session sees since it was built, in a file no other
// process shares. Here the view is built, then each case does something
// (or nothing) before the walk would start; the view then shows the rows
// as they are.
TEST_P(DMLOnDisk, AWalkKeepsTheViewsBitmapOnlyWhileNothingChangedTheRows) {
  const struct {
    const char* Name;
    const char* Before;  // run before the view is built
    int64_t Seen;        // the rows of the view when it is built
    const char* After;   // run after it, before the walk
    bool Kept;           // where no other process shares the file
    int64_t Rows;        // the rows of the view after the walk's start
  } cases[] = {
      {"nothing", "", 3, "", true, 3},
      {"a row outside the view changes", "", 3, "UPDATE T SET B = 1 WHERE A = 9", false, 3},
      {"a row of the view goes", "", 3, "DELETE FROM T WHERE A = 3", false, 2},
      {"a row comes into the view", "", 3, "UPDATE T SET A = 0 WHERE A = 9", false, 4},
      {"a change made after the view is rolled back", "START TRANSACTION", 3,
       "UPDATE T SET A = 0 WHERE A = 9; ROLLBACK", false, 3},
      {"the session commits a change its view already saw", "START TRANSACTION; UPDATE T SET A = 0 WHERE A = 9", 4,
       "COMMIT", false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A = 1, 3, 5, 7, 9: three rows in the view.
    Run("DELETE FROM T");
    for (int a = 1; a <= 9; a += 2) Run("INSERT INTO T (A, B) VALUES (" + std::to_string(a) + ", 0)");
    if (*c.Before) Run(c.Before);
    quvtest::TRanQuery view = RunQuery(e.Query, "SELECT * FROM T WHERE A < 6", true);
    ASSERT_EQ(view.Result().RecordCount(), c.Seen);
    TVLMCursor& cursor = *view.Result().Handle();
    const TVLMRecordBitmap* built = cursor.RecordBitmap.get();
    ASSERT_NE(built, nullptr);
    if (*c.After) Run(c.After);
    cursor.RenewRecordBitmap();
    const bool alone = GetParam() != "multi-user";
    EXPECT_EQ(cursor.RecordBitmap.get() == built, c.Kept && alone);
    EXPECT_EQ(view.Result().RecordCount(), c.Rows);
  }
}

// The record store of table T as a probe cursor finds it, with the address
// of its row where A = Value.
struct TStoreOfT {
  TVLMTable probe;
  TVLMDiskRecordManager* Store = nullptr;
  int32_t Session = -1;

  TStoreOfT() {
    probe.SetDatabaseName("Books");
    probe.SetTableName("T");
    probe.Open();
    auto* cursor = dynamic_cast<TVLMLocalCursor*>(probe.Handle());
    if (!cursor) return;
    Store = dynamic_cast<TVLMDiskRecordManager*>(cursor->TableData()->RecordManager.get());
    Session = cursor->Session->SessionID;
  }
  TVLMPageItemID AddressOf(int32_t Value) {
    TVLMPageItemID id{-1, 0};
    for (probe.First(); !probe.Eof(); probe.Next())
      if (probe.FieldByName("A").AsInteger() == Value) std::memcpy(&id, probe.GetBookmark().data(), sizeof id);
    return id;
  }
};

// A DELETE reads each of its rows by address for the walk that finds it;
// the delete takes the row as the walk read it, for its check and for its
// index keys, which come from the memory of the last row read: fewer than
// two rows a row are answered from that memory, where a delete that read
// its row again for its check would recall each twice (the check, the
// keys). Where the file is shared or sessions lock records, each delete
// reads its row again under its locks.
TEST_P(DMLOnDisk, ADeleteTakesItsRowsAsItsWalkReadThem) {
  Run("CREATE INDEX IA ON T (A)");
  Run("CREATE INDEX IB ON T (B)");
  TStoreOfT t;
  ASSERT_NE(t.Store, nullptr);
  const uint64_t before = t.Store->RecalledRecords();
  EXPECT_EQ(Run("DELETE FROM T WHERE A < 7"), 6);
  const bool alone = GetParam() == "disk" || GetParam() == "held alone";
  if (alone) EXPECT_LT(t.Store->RecalledRecords() - before, 2 * 6u);
  EXPECT_EQ(AOfT(), "7 8 9 10");
  EXPECT_EQ(IndexWalk("T", "IA", {"A", "B", "S"}), Rows("SELECT A, B, S FROM T ORDER BY A, ID"));
  EXPECT_EQ(IndexWalk("T", "IB", {"A", "B", "S"}), Rows("SELECT A, B, S FROM T ORDER BY B, ID"));
}

// A row the index names but the store no longer holds (here its record
// left the store alone): a DELETE over it first takes the rows its range
// holds besides, in a transaction and alone; once only the lost row and
// another are left in its range, the walk meets the lost row and stops the
// statement with 10026 before any row goes, also in a transaction.
TEST_P(DMLOnDisk, ARowTheStoreLostStopsTheDeleteThatMeetsIt) {
  if (GetParam() != "disk" && GetParam() != "held alone") GTEST_SKIP() << "the store is damaged through its session";
  Run("CREATE INDEX IA ON T (A)");
  {
    TStoreOfT t;
    ASSERT_NE(t.Store, nullptr);
    TVLMPageItemID lost = t.AddressOf(5);
    ASSERT_GE(lost.PageNo, 0);
    ASSERT_TRUE(t.Store->DeleteRecord(t.Session, lost));
    t.Store->SaveMostUpdatedFile(t.Session);
    dynamic_cast<TVLMLocalCursor*>(t.probe.Handle())->TableData()->ApplyChanges(t.Session, false);
  }
  const auto left = [&] { return Rows("SELECT A FROM T WHERE B > 0"); };
  ASSERT_EQ(left(), "1 2 3 4 6 7 8 9 10");
  Run("START TRANSACTION");
  EXPECT_EQ(Run("DELETE FROM T WHERE A < 8"), 6);
  EXPECT_EQ(left(), "8 9 10");
  Run("ROLLBACK");
  EXPECT_EQ(left(), "1 2 3 4 6 7 8 9 10");
  EXPECT_EQ(Run("DELETE FROM T WHERE A < 8"), 6);
  EXPECT_EQ(left(), "8 9 10");
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction ? "in a transaction" : "alone");
    if (transaction) Run("START TRANSACTION");
    int32_t code = 0;
    try {
      Run("DELETE FROM T WHERE A < 9");
    } catch (const EVLMException& x) {
      code = x.NativeError();
    }
    EXPECT_EQ(code, 10026);
    EXPECT_EQ(left(), "8 9 10");
    if (transaction) Run("COMMIT");
  }
  EXPECT_EQ(left(), "8 9 10");
}

// Rows are changed where they lie only in a file no other process opens,
// and there, where sessions lock records, only while no other session
// meets a row of the table (here: edits one).
TEST_P(DMLOnDisk, ChangeInPlaceOnlyWhereNoOtherSessionMeetsTheRows) {
  TVLMTable edited, other, view;
  for (TVLMTable* t : {&edited, &other, &view}) {
    t->SetDatabaseName("Books");
    t->SetTableName("T");
    t->Open();
  }
  const auto keep = [](uint8_t*) { return true; };
  const bool alone = GetParam() == "held alone" || GetParam() == "exclusive";
  edited.Edit();
  EXPECT_EQ(other.Handle()->ChangeViewInPlace(*view.Handle(), keep), GetParam() == "held alone" ? 10 : -1);
  edited.Cancel();
  EXPECT_EQ(other.Handle()->ChangeViewInPlace(*view.Handle(), keep), alone ? 10 : -1);
  EXPECT_EQ(AOfT(), "1 2 3 4 5 6 7 8 9 10");
}

// An UPDATE runs again from the start only after another session's locks
// or changes; a count kept from a failed run never adds to the next.
TEST(DMLAttempts, OnlyLocksAndConflictsAreTriedAgain) {
  struct Case {
    int32_t Code;  // the dataset code of every failing run
    int32_t Failures;
    int32_t Runs;  // expected
    bool Raised;
  } cases[] = {
      {cecRecordLocked, 2, 3, false},         {cecTableLocked, 1, 2, false},
      {cecUpdateRecordChanged, 1, 2, false},  {cecUpdateRecordDeleted, 1, 2, false},
      {cecRecordLocked, 5, 3, true},          // the last attempt's error
      {cecEngineException, 1, 1, true},       {cecUpdateFailed, 1, 1, true},
      {cecDeleteRecordChanged, 1, 1, true},
  };
  for (const Case& c : cases) {
    int32_t runs = 0, count = 0;
    auto attempt = [&] {
      count = 0;
      ++runs;
      for (int i = 0; i < 3; ++i) ++count;
      if (runs <= c.Failures) throw EVLMEngineError(c.Code, "refused");
    };
    bool raised = false;
    try {
      RunStatementAttempts(3, 1, attempt);
    } catch (const EVLMEngineError& e) {
      raised = true;
      EXPECT_EQ(e.ErrorCode(), c.Code);
    }
    EXPECT_EQ(raised, c.Raised) << c.Code;
    EXPECT_EQ(runs, c.Runs) << c.Code;
    EXPECT_EQ(count, 3) << c.Code;
  }
  // Errors of the engine itself are never tried again.
  int32_t runs = 0;
  EXPECT_THROW(RunStatementAttempts(3, 1, [&] {
    ++runs;
    throw EVLMException(20056, "Buffer size exceeded");
  }), EVLMException);
  EXPECT_EQ(runs, 1);
}

INSTANTIATE_TEST_SUITE_P(Tables, DML, ::testing::Values("disk", "multi-user", "exclusive", "held alone", "MEMORY"));
INSTANTIATE_TEST_SUITE_P(Tables, DMLOnDisk, ::testing::Values("disk", "multi-user", "exclusive", "held alone"));

}  // namespace
