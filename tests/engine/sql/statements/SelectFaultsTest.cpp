// Queries that once gave wrong rows or were refused, each run through the
// query component as the books program sends its SQL, with the rows they
// must give: select items whose alias is also a column of their source,
// COUNT(*) as the only value read from a join, conditions that begin with
// "((" and a scalar subquery, and correlated subqueries over joins and
// derived tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/VLMQuery.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/sql/SQLTestQuery.h"

namespace {

using namespace vlm;
using quvtest::RowsOf;

struct TRowsCase {
  const char* Sql;
  const char* Rows;  // RowsOf: values by "|", rows by " ", NULL as "-"
};

class SelectFaults : public quvtest::BooksDatabaseTest {
protected:
  void SetUp() override {
    BooksDatabaseTest::SetUp();
    Exec("CREATE TABLE n (x INTEGER, y INTEGER, s VARCHAR(10))");
    Exec("INSERT INTO n (x, y, s) VALUES (1, NULL, 'c')");
    Exec("INSERT INTO n (x, y, s) VALUES (2, 5, 'a')");
    Exec("INSERT INTO n (x, y, s) VALUES (3, NULL, 'b')");
    Exec("INSERT INTO n (x, y, s) VALUES (4, 1, 'a')");
    Exec("CREATE TABLE l (k INTEGER, a VARCHAR(10))");
    Exec("INSERT INTO l (k, a) VALUES (1, 'l1')");
    Exec("INSERT INTO l (k, a) VALUES (2, 'l2')");
    Exec("INSERT INTO l (k, a) VALUES (2, 'l3')");
    Exec("INSERT INTO l (k, a) VALUES (NULL, 'l4')");
    Exec("CREATE TABLE r (k INTEGER, b VARCHAR(10))");
    Exec("INSERT INTO r (k, b) VALUES (2, 'r1')");
    Exec("INSERT INTO r (k, b) VALUES (3, 'r2')");
    Exec("INSERT INTO r (k, b) VALUES (NULL, 'r3')");
    Exec("CREATE TABLE m (k INTEGER, c VARCHAR(10))");
    Exec("INSERT INTO m (k, c) VALUES (2, 'm1')");
    Exec("INSERT INTO m (k, c) VALUES (1, 'm2')");
  }

  void Exec(const std::string& Sql) {
    TVLMQuery q;
    q.SetDatabaseName("Books");
    q.SetSQLText(Sql);
    q.ExecSQL();
  }

  // Each query's rows, live and copied: a query that fails is reported
  // with its error and the next one runs.
  void ExpectRows(const std::vector<TRowsCase>& Cases) {
    for (const TRowsCase& c : Cases) {
      for (bool live : {false, true}) {
        SCOPED_TRACE(std::string(c.Sql) + (live ? " (live)" : ""));
        TVLMQuery q;
        q.SetDatabaseName("Books");
        q.SetRequestLive(live);
        q.SetSQLText(c.Sql);
        try {
          q.Open();
          EXPECT_EQ(RowsOf(q), c.Rows);
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
        }
      }
    }
  }
};

// ORDER BY, DISTINCT and TOP act on the select item, by position, even
// when its alias is also the name of a column of its source.
TEST_F(SelectFaults, AnAliasThatNamesASourceColumnStillMeansTheSelectItem) {
  ExpectRows({
      {"SELECT COALESCE(y, 9) AS y FROM n ORDER BY y", "1 5 9 9"},
      {"SELECT COALESCE(y, 9) AS y FROM n ORDER BY 1 DESC", "9 9 5 1"},
      {"SELECT x, COALESCE(y, 9) AS y FROM n ORDER BY y, x", "4|1 2|5 1|9 3|9"},
      {"SELECT DISTINCT x * 0 AS x FROM n", "0"},
      {"SELECT DISTINCT 1 AS s FROM n", "1"},
      {"SELECT DISTINCT s AS x FROM n ORDER BY x", "a b c"},
      {"SELECT TOP 2 COALESCE(y, 9) AS y FROM n ORDER BY y", "1 5"},
      {"SELECT TOP 1 5 - x AS x FROM n ORDER BY x DESC", "4"},
      {"SELECT d.b AS a FROM (SELECT x AS a, s AS b FROM n) d ORDER BY 1", "a a b c"},
      {"SELECT d.b AS a FROM (SELECT x AS a, s AS b FROM n) d ORDER BY a", "a a b c"},
      {"SELECT l.a AS k FROM l JOIN r ON l.k = r.k ORDER BY k DESC", "l3 l2"},
      {"SELECT x AS y, y AS x FROM n ORDER BY 2, 1", "1|- 3|- 4|1 2|5"},
      {"SELECT s, x AS s FROM n ORDER BY s DESC", "a|4 b|3 a|2 c|1"},
      {"SELECT s AS x, x FROM n ORDER BY 2", "c|1 a|2 b|3 a|4"},
  });
}

// A join with no column read but COUNT(*) still counts its rows.
TEST_F(SelectFaults, CountAloneOverAJoinCountsItsRows) {
  ExpectRows({
      {"SELECT COUNT(*) FROM l JOIN r ON l.k = r.k", "2"},
      {"SELECT COUNT(*) FROM l, r WHERE l.k = r.k", "2"},
      {"SELECT COUNT(*) FROM l, r", "12"},
      {"SELECT COUNT(*) FROM l CROSS JOIN r", "12"},
      {"SELECT COUNT(*) FROM l LEFT JOIN r ON l.k = r.k", "4"},
      {"SELECT COUNT(*) FROM l RIGHT JOIN r ON l.k = r.k", "4"},
      {"SELECT COUNT(*) FROM l FULL JOIN r ON l.k = r.k", "6"},
      {"SELECT COUNT(*) FROM l JOIN r ON l.k = r.k JOIN m ON m.k = r.k", "2"},
      {"SELECT COUNT(*) FROM l JOIN r ON l.k = r.k WHERE l.a = 'l3'", "1"},
      {"SELECT COUNT(*) AS c FROM l JOIN r ON l.k = r.k HAVING COUNT(*) > 1", "2"},
  });
}

// "((" may open a condition whose first operand is a scalar subquery.
TEST_F(SelectFaults, AParenthesisedConditionMayBeginWithAScalarSubquery) {
  ExpectRows({
      {"SELECT x FROM n WHERE ((SELECT COUNT(*) FROM l) = 4 AND x < 3) ORDER BY x", "1 2"},
      {"SELECT x FROM n WHERE NOT ((SELECT SUM(x) FROM n) < 5) ORDER BY x", "1 2 3 4"},
      {"SELECT x FROM n WHERE ((SELECT MAX(x) FROM n) = x)", "4"},
      {"SELECT x FROM n WHERE (((SELECT MIN(x) FROM n)) = x)", "1"},
      {"SELECT x FROM n WHERE ((SELECT COUNT(*) FROM r) + 1 = x)", "4"},
      {"SELECT x FROM n WHERE ((x = 2) OR (SELECT COUNT(*) FROM m) = x) ORDER BY x", "2"},
  });
}

// A correlated subquery runs once per outer row wherever its outer
// columns stand: any table of a join, or a derived table.
TEST_F(SelectFaults, CorrelatedSubqueriesRunOverJoinsAndDerivedTables) {
  ExpectRows({
      {"SELECT l.a, (SELECT COUNT(*) FROM n WHERE n.x = l.k) FROM l JOIN r ON l.k = r.k JOIN m ON r.k = m.k "
       "ORDER BY 1",
       "l2|1 l3|1"},
      {"SELECT m.c, (SELECT MAX(n.s) FROM n WHERE n.x = m.k) FROM m JOIN l ON m.k = l.k JOIN r ON l.k = r.k "
       "ORDER BY 1",
       "m1|a m1|a"},
      {"SELECT d.k FROM (SELECT k FROM l) d WHERE d.k IN (SELECT r.k FROM r WHERE r.k = d.k)", "2 2"},
      {"SELECT d.a FROM (SELECT k, a FROM l) d WHERE EXISTS (SELECT * FROM m WHERE m.k = d.k) ORDER BY 1",
       "l1 l2 l3"},
      {"SELECT d.a FROM (SELECT k, a FROM l) d WHERE NOT EXISTS (SELECT * FROM m WHERE m.k = d.k) ORDER BY 1",
       "l4"},
      {"SELECT x FROM n WHERE EXISTS (SELECT * FROM (SELECT k FROM l) d WHERE d.k = n.x) ORDER BY x", "1 2"},
      {"SELECT d.a FROM (SELECT k, a FROM l) d JOIN m ON m.k = d.k WHERE EXISTS (SELECT * FROM r WHERE r.k = d.k) "
       "ORDER BY 1",
       "l2 l3"},
      {"SELECT d.k FROM (SELECT k, COUNT(*) AS c FROM l GROUP BY k) d WHERE d.k IN (SELECT r.k FROM r WHERE r.k = d.k)",
       "2"},
      {"SELECT d.k FROM (SELECT DISTINCT k FROM l) d WHERE EXISTS (SELECT * FROM m WHERE m.k = d.k) ORDER BY 1", "1 2"},
      {"SELECT d.a AS k FROM (SELECT k, a FROM l) d WHERE EXISTS (SELECT * FROM m WHERE m.k = d.k) ORDER BY 1",
       "l1 l2 l3"},
      {"SELECT d.k AS c, (SELECT COUNT(*) FROM r WHERE r.k = d.c) FROM (SELECT k, k + 1 AS c FROM l) d ORDER BY 1",
       "-|0 1|1 2|1 2|1"},
  });
}

}  // namespace
