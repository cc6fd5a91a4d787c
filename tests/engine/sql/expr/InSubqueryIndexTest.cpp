// An uncorrelated column IN (subquery) over a table with an index on that
// column is walked one key range per subquery value: the rows, their order
// and their count stay those of the same query over the same rows without
// any index, in a file and in MEMORY, live and copied. The cases carry
// NULLs on both sides, repeated values, '' (stored as NULL), texts that
// differ only in case, values the column cannot hold, an empty subquery,
// NOT IN, a text index without regard to case, and the index of a
// two-column key whose first column is compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/VLMQuery.h"
#include "engine/foundation/VLMExcept.h"
#include "tests/engine/sql/SQLTestQuery.h"

namespace {

using namespace vlm;

class InSubqueryIndex : public ::testing::Test {
protected:
  void SetUp() override {
    e.OpenBooks();
    for (const char* db : {"Books", "MEMORY"}) {
      // P carries the indexes, Q the same rows without; S and E feed the
      // subqueries (E is empty).
      for (const char* t : {"P", "Q"})
        Exec(db, std::string("CREATE TABLE ") + t +
                     " (ID INTEGER, K INTEGER, B SMALLINT, N VARCHAR(8), M VARCHAR(8), PRIMARY KEY (ID))");
      Exec(db, "CREATE TABLE S (V INTEGER, F FLOAT, T VARCHAR(20))");
      Exec(db, "CREATE TABLE E (V INTEGER, T VARCHAR(8))");
      Exec(db, "CREATE INDEX P_K ON P (K)");
      Exec(db, "CREATE INDEX P_KD ON P (B DESC, ID)");
      Exec(db, "CREATE INDEX P_N ON P (N)");
      Exec(db, "CREATE INDEX P_M ON P (M NOCASE)");
      const char* names[] = {"abc", "ABC", "Abc", "x", "", "zz", "y"};
      for (int32_t id = 1; id <= 60; ++id) {
        const std::string k = id % 7 == 0 ? "NULL" : std::to_string((id * 5) % 11);
        const std::string b = id % 9 == 0 ? "NULL" : std::to_string(id % 6 - 2);
        const std::string n = id % 8 == 0 ? "NULL" : std::string("'") + names[id % 7] + "'";
        const std::string m = id % 5 == 0 ? "NULL" : std::string("'") + names[(id * 3) % 7] + "'";
        for (const char* t : {"P", "Q"})
          Exec(db, std::string("INSERT INTO ") + t + " VALUES (" + std::to_string(id) + ", " + k + ", " + b + ", " +
                       n + ", " + m + ")");
      }
      const char* s[] = {"(3, 3.0, 'abc')",  "(3, 2.5, 'ABC')",  "(NULL, NULL, NULL)", "(7, 7.0, '')",
                         "(10, 1e12, 'zz')", "(-4, -4.0, 'zz')", "(300, 100000, 'a very long text')",
                         "(1, 0.5, 'y')",    "(-287, -287, 'Y')"};
      for (const char* row : s) Exec(db, std::string("INSERT INTO S VALUES ") + row);
    }
  }

  void Exec(const char* Db, const std::string& Sql) {
    TVLMQuery q;
    q.SetDatabaseName(Db);
    q.SetSQLText(Sql);
    q.ExecSQL();
  }

  // The rows and their count, or the error.
  std::string Rows(const char* Db, const std::string& Sql, bool Live) {
    try {
      TVLMQuery q;
      q.SetDatabaseName(Db);
      q.SetRequestLive(Live);
      q.SetSQLText(Sql);
      q.Open();
      return quvtest::RowsOf(q) + " #" + std::to_string(q.RecordCount());
    } catch (const EVLMException& e) {
      return "error " + std::to_string(e.NativeError()) + " " + e.what();
    }
  }

  quvtest::TQueryEngine e;
};

TEST_F(InSubqueryIndex, KeyRangesGiveTheRowsOfAScan) {
  const std::vector<std::string> conditions = {
      "K IN (SELECT V FROM S)",
      "K IN (SELECT V FROM S WHERE V > 2)",
      "K IN (SELECT F FROM S)",
      "K IN (SELECT V FROM E)",
      "K IN (SELECT V FROM S) AND ID > 20",
      "K IN (SELECT V FROM S) AND K < 5",
      "K IN (SELECT V FROM S) OR ID = 1",
      "K NOT IN (SELECT V FROM S)",
      "K IN (SELECT V FROM S) AND N IN (SELECT T FROM S)",
      "B IN (SELECT V FROM S)",
      "B IN (SELECT F FROM S)",
      "N IN (SELECT T FROM S)",
      "N IN (SELECT T FROM S WHERE V < 300)",
      "N IN (SELECT T FROM E)",
      "N NOT IN (SELECT T FROM S)",
      "M IN (SELECT T FROM S)",
      "M IN (SELECT T FROM S WHERE V < 300)",
      "M IN (SELECT T FROM S WHERE V < 300 AND T <> 'zz') AND ID < 40",
      "ID IN (SELECT V FROM S)",
  };
  const std::vector<std::string> tails = {"", " ORDER BY ID DESC", " ORDER BY K, ID", " ORDER BY N DESC, ID",
                                          " ORDER BY B DESC, ID", " ORDER BY M, ID"};
  for (const char* db : {"Books", "MEMORY"}) {
    for (const std::string& c : conditions) {
      for (const std::string& tail : tails) {
        const std::string where = " WHERE " + c + tail;
        SCOPED_TRACE(std::string(db) + where);
        // Without an order, both give the rows in address order.
        const std::string expected = Rows(db, "SELECT * FROM Q" + where, false);
        for (bool live : {true, false})
          EXPECT_EQ(Rows(db, "SELECT * FROM P" + where, live), expected) << db << where << (live ? " live" : "");
      }
      const std::string where = " WHERE " + c;
      EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM P" + where, false), Rows(db, "SELECT COUNT(*) FROM Q" + where, false))
          << db << where;
    }
  }
}

// A live result walked through its key ranges follows edits like a scanned
// one: a row changed into or out of the subquery's values shows or goes.
TEST_F(InSubqueryIndex, LiveResultFollowsEdits) {
  for (const char* db : {"Books", "MEMORY"}) {
    int64_t counts[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      TVLMQuery q;
      q.SetDatabaseName(db);
      q.SetRequestLive(true);
      q.SetSQLText(std::string("SELECT * FROM ") + (i == 0 ? "P" : "Q") + " WHERE K IN (SELECT V FROM S)");
      q.Open();
      const int64_t before = q.RecordCount();
      q.First();
      q.Edit();
      q.FieldByName("K").SetAsInteger(5);  // no value of S
      q.Post();
      q.Last();
      q.Edit();
      q.FieldByName("K").SetAsInteger(4);
      q.Post();
      q.Refresh();
      counts[i] = q.RecordCount();
      EXPECT_LT(counts[i], before) << db;
    }
    EXPECT_EQ(counts[0], counts[1]) << db;
    EXPECT_EQ(Rows(db, "SELECT * FROM P WHERE K IN (SELECT V FROM S)", true),
              Rows(db, "SELECT * FROM Q WHERE K IN (SELECT V FROM S)", false))
        << db;
  }
}

}  // namespace
