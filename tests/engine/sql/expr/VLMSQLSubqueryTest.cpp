// Subqueries in conditions and values, and derived tables in FROM, end to
// end through the processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/components/VLMTable.h"
#include "engine/sql/expr/VLMExprNodes.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/lexer/VLMLexer.h"
#include "engine/sql/statements/VLMSQLSelect.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/sql/SQLTestQuery.h"

namespace {

using namespace vlm;
using quvtest::RowsOf;
using quvtest::RunQuery;
using vlm::test::Raised;

// A: accounts (NR, NAME); P: postings (ID, ACC, AMT, TXT).
class Subqueries : public ::testing::Test {
protected:
  void SetUp() override {
    e.OpenBooks();
    TVLMTable a;
    Bind(a, "A");
    a.AdvFieldDefs().Add("NR", aftInteger);
    a.AdvFieldDefs().Add("NAME", aftString, 20);
    a.CreateTable();
    a.Open();
    quvtest::AppendRows(a, {"NR", "NAME"}, {{"1", "cash"}, {"2", "bank"}, {"3", "Rent"}, {"4", "tax"}});
    TVLMTable p;
    Bind(p, "P");
    p.AdvFieldDefs().Add("ID", aftAutoInc);
    p.AdvFieldDefs().Add("ACC", aftInteger);
    p.AdvFieldDefs().Add("AMT", aftInteger);
    p.AdvFieldDefs().Add("TXT", aftString, 20);
    p.CreateTable();
    p.Open();
    quvtest::AppendRows(p, {"ACC", "AMT", "TXT"},
                        {{"2", "10", "rent"}, {"1", "5", "Cash"}, {"2", "7", "bank"}, {"9", "1", "x"}});
  }
  void Bind(TVLMTable& T, const std::string& Name) {
    T.SetDatabaseName("Books");
    T.SetTableName(Name);
  }
  std::string Rows(const std::string& Sql) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql);
    return RowsOf(run.Result());
  }

  quvtest::TQueryEngine e;
};

TEST_F(Subqueries, ShapeErrorsWithTheirTexts) {
  struct Case {
    const char* Sql;
    int32_t Code;
    const char* Text;
  };
  const Case cases[] = {
      {"SELECT NR FROM A WHERE NR = (SELECT ACC, AMT FROM P WHERE ID = 1)", 20246,
       "Subquery must have only one result field, but subquery's FieldCount=2"},
      {"SELECT NR FROM A WHERE NR IN (SELECT * FROM P)", 20246,
       "Subquery must have only one result field, but subquery's FieldCount=4"},
      {"SELECT NR FROM A WHERE NR = (SELECT ACC FROM P)", 20247, "Subquery must have only one row"},
      {"SELECT NR FROM A WHERE NR = (SELECT ACC FROM P WHERE ID = 99)", 20249,
       "Subquery must have one row, but it contains 0 rows"},
      // Correlated: the row of account 3 finds no posting.
      {"SELECT NR FROM A WHERE NR = (SELECT ACC FROM P WHERE P.ACC = A.NR AND ID < 3)", 20249,
       "Subquery must have one row, but it contains 0 rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EVLMException error = Raised([&] { RunQuery(e.Query, c.Sql); });
    EXPECT_EQ(error.NativeError(), c.Code);
    EXPECT_NE(std::string(error.what()).find(c.Text), std::string::npos) << error.what();
  }
}

TEST_F(Subqueries, ConditionsAndValues) {
  struct Case {
    const char* Sql;
    const char* Rows;
  };
  const Case cases[] = {
      {"SELECT NR FROM A WHERE NR IN (SELECT ACC FROM P) ORDER BY NR", "1 2"},
      {"SELECT NR FROM A WHERE NR NOT IN (SELECT ACC FROM P WHERE AMT > 6) ORDER BY NR", "1 3 4"},
      {"SELECT NR FROM A WHERE EXISTS (SELECT * FROM P WHERE AMT > 9) ORDER BY NR", "1 2 3 4"},
      {"SELECT NR FROM A WHERE NOT EXISTS (SELECT * FROM P WHERE AMT > 99)", "1 2 3 4"},
      {"SELECT NR FROM A WHERE NR = (SELECT ACC FROM P WHERE AMT = 5)", "1"},
      // Quantified comparisons.
      {"SELECT NR FROM A WHERE NR > ALL (SELECT ACC FROM P WHERE ACC < 9) ORDER BY NR", "3 4"},
      {"SELECT NR FROM A WHERE NR >= ALL (SELECT ACC FROM P WHERE ACC < 9) ORDER BY NR", "2 3 4"},
      {"SELECT NR FROM A WHERE NR < ANY (SELECT ACC FROM P WHERE ACC < 9) ORDER BY NR", "1"},
      {"SELECT NR FROM A WHERE NR = SOME (SELECT ACC FROM P) ORDER BY NR", "1 2"},
      {"SELECT NR FROM A WHERE NR <> ALL (SELECT ACC FROM P) ORDER BY NR", "3 4"},
      // Over an empty result ALL is False, like ANY.
      {"SELECT NR FROM A WHERE NR > ALL (SELECT ACC FROM P WHERE ID > 99)", ""},
      {"SELECT NR FROM A WHERE NR = ANY (SELECT ACC FROM P WHERE ID > 99)", ""},
      // IN over a subquery compares exactly, an IN list without regard to
      // case.
      {"SELECT NR FROM A WHERE NAME IN (SELECT TXT FROM P) ORDER BY NR", "2"},
      {"SELECT NR FROM A WHERE NAME IN ('Cash', 'RENT') ORDER BY NR", "1 3"},
      // A value expression takes the first row; none gives NULL.
      {"SELECT NR, (SELECT TXT FROM P ORDER BY ID) AS T FROM A WHERE NR = 1", "1|rent"},
      {"SELECT NR, (SELECT TXT FROM P WHERE ID > 99) AS T FROM A WHERE NR = 1", "1|-"},
      // NULL is in no result; a subquery inside a subquery.
      {"SELECT NR FROM A WHERE NULL IN (SELECT ACC FROM P)", ""},
      {"SELECT NR FROM A WHERE EXISTS (SELECT * FROM P WHERE P.ACC = A.NR AND P.AMT IN (SELECT AMT FROM P "
       "WHERE TXT = 'bank')) ORDER BY NR",
       "2"},
      {"SELECT NR FROM A WHERE EXISTS (SELECT * FROM P WHERE P.ACC = A.NR AND EXISTS (SELECT * FROM A B WHERE "
       "B.NR = P.AMT - 8)) ORDER BY NR",
       "2"},
      // Aggregates in subqueries, uncorrelated and correlated.
      {"SELECT NR FROM A WHERE NR = (SELECT MAX(ACC) FROM P WHERE ACC < 9)", "2"},
      {"SELECT NR, (SELECT SUM(AMT) FROM P WHERE P.ACC = A.NR) AS S FROM A ORDER BY NR", "1|5 2|17 3|- 4|-"},
      {"SELECT NR FROM A WHERE (SELECT COUNT(*) FROM P WHERE P.ACC = A.NR) = 2", "2"},
      // Correlated through the operator that computes the column.
      {"SELECT NR, (SELECT TXT FROM P WHERE P.ID = A.NR) AS T FROM A ORDER BY NR", "1|rent 2|Cash 3|bank 4|x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Rows(c.Sql), c.Rows);
  }
}

// EXISTS and IN against a model: random postings over the accounts, with
// and without an index on the correlated column.
TEST_F(Subqueries, CorrelatedMatchesTheModel) {
  struct Posting {
    int Acc, Amt;
  };
  std::vector<Posting> postings;
  std::mt19937 random(7);
  {
    TVLMTable a;
    Bind(a, "A");
    a.Open();
    for (int nr = 5; nr <= 30; ++nr) quvtest::AppendRows(a, {"NR", "NAME"}, {{std::to_string(nr), "n"}});
    TVLMTable p;
    Bind(p, "P");
    p.Open();
    p.First();
    while (!p.Eof()) p.Delete();
    for (int i = 0; i < 200; ++i) {
      const Posting row{static_cast<int>(random() % 40), static_cast<int>(random() % 100)};
      postings.push_back(row);
      quvtest::AppendRows(p, {"ACC", "AMT", "TXT"}, {{std::to_string(row.Acc), std::to_string(row.Amt), "t"}});
    }
  }
  auto model = [&](int Limit, bool Negated) {
    std::string rows;
    for (int nr = 1; nr <= 30; ++nr) {
      const bool found = std::any_of(postings.begin(), postings.end(),
                                     [&](const Posting& p) { return p.Acc == nr && p.Amt > Limit; });
      if (found != Negated) rows += (rows.empty() ? "" : " ") + std::to_string(nr);
    }
    return rows;
  };
  for (bool indexed : {false, true}) {
    if (indexed) RunQuery(e.Query, "CREATE INDEX PACC ON P (ACC)");
    for (int limit : {-1, 50, 90}) {
      SCOPED_TRACE(std::to_string(limit) + (indexed ? " indexed" : ""));
      const std::string amt = std::to_string(limit);
      EXPECT_EQ(Rows("SELECT NR FROM A WHERE EXISTS (SELECT * FROM P WHERE P.ACC = A.NR AND AMT > " + amt +
                     ") ORDER BY NR"),
                model(limit, false));
      EXPECT_EQ(Rows("SELECT NR FROM A a WHERE NOT EXISTS (SELECT ID FROM P WHERE AMT > " + amt +
                     " AND ACC = a.NR) ORDER BY NR"),
                model(limit, true));
      EXPECT_EQ(Rows("SELECT NR FROM A WHERE NR IN (SELECT ACC FROM P WHERE AMT > " + amt +
                     " AND P.ACC = A.NR) ORDER BY NR"),
                model(limit, false));
    }
  }
}

// The outer scan reads its records into one buffer and may read the
// first record twice; a live result of the subquery made for the first
// record must still answer for it.
TEST_F(Subqueries, CorrelatedLiveResultKeepsItsOuterRecord) {
  {
    TVLMTable k;
    Bind(k, "K");
    k.AdvFieldDefs().Add("NR", aftInteger);
    k.CreateTable();
    k.Open();
    for (int nr = 1; nr <= 6; ++nr) quvtest::AppendRows(k, {"NR"}, {{std::to_string(nr)}});
  }
  for (const char* sql : {"SELECT NR FROM K WHERE EXISTS (SELECT * FROM P WHERE ACC = K.NR)",
                          "SELECT NR FROM K WHERE NR IN (SELECT ACC FROM P WHERE ACC = K.NR)",
                          "SELECT NR FROM K WHERE NR = ANY (SELECT ACC FROM P WHERE ACC = K.NR)",
                          // ROWNUM counts anew for every outer record.
                          "SELECT NR FROM K WHERE EXISTS (SELECT * FROM P WHERE ACC = K.NR AND ROWNUM = 1)"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Rows(sql), "1 2");
  }
}

TEST_F(Subqueries, UncorrelatedRunsOncePerStatementCorrelatedOncePerRow) {
  int64_t before = TVLMExprNodeSubquery::ExecutionCount();
  EXPECT_EQ(Rows("SELECT NR FROM A WHERE NR IN (SELECT ACC FROM P WHERE AMT > 6) ORDER BY NR"), "2");
  EXPECT_EQ(TVLMExprNodeSubquery::ExecutionCount() - before, 1);

  before = TVLMExprNodeSubquery::ExecutionCount();
  EXPECT_EQ(Rows("SELECT NR FROM A WHERE EXISTS (SELECT * FROM P WHERE P.ACC = A.NR) ORDER BY NR"), "1 2");
  EXPECT_EQ(TVLMExprNodeSubquery::ExecutionCount() - before, 4);

  // A second run of the statement runs its subquery again.
  before = TVLMExprNodeSubquery::ExecutionCount();
  EXPECT_EQ(Rows("SELECT NR FROM A WHERE NR IN (SELECT ACC FROM P WHERE AMT > 6) ORDER BY NR"), "2");
  EXPECT_EQ(TVLMExprNodeSubquery::ExecutionCount() - before, 1);
}

// The values an uncorrelated IN keeps for its lookup (and hands to an index
// of the outer column, one key range each) are sorted, each once, however
// often the result repeats them; NULL is left out.
TEST_F(Subqueries, InLookupKeepsEachValueOnce) {
  struct Case {
    const char* Sql;
    const char* Numbers;
    const char* Texts;
  };
  const Case cases[] = {
      {"SELECT NR FROM A WHERE NR IN (SELECT ACC FROM P)", "1 2 9", ""},
      {"SELECT NR FROM A WHERE NR IN (SELECT ACC FROM P UNION ALL SELECT ACC FROM P)", "1 2 9", ""},
      {"SELECT NR FROM A WHERE NAME IN (SELECT TXT FROM P UNION ALL SELECT TXT FROM P)", "",
       "Cash bank rent x"},
      {"SELECT NR FROM A WHERE NR IN (SELECT (SELECT MAX(ID) FROM P WHERE ID > 99) FROM P)", "", ""},
      {"SELECT NR FROM A WHERE NR IN (SELECT ACC FROM P WHERE ID > 99)", "", ""},
      {"SELECT NR FROM A WHERE NR IN (SELECT ACC FROM P WHERE P.AMT > A.NR)", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    // Parsed only: the condition still holds its whole tree.
    TVLMLexer lexer(c.Sql, nullptr, false);
    ASSERT_TRUE(lexer.GetNextCommand());
    std::unique_ptr<TVLMSQLUnion> statement = MakeStatement<TVLMSQLUnion>(&lexer, &e.Query);
    TVLMExpression* where = statement->FRootNode->SelectCommand->SearchCondition.get();
    ASSERT_NE(where, nullptr);
    auto* subquery = dynamic_cast<TVLMExprNodeSubquery*>(where->Root()->Child(1));
    ASSERT_NE(subquery, nullptr);
    TVLMExprNodeSubquery::TInKey key = TVLMExprNodeSubquery::TInKey::None;
    const std::vector<long double>* numbers = nullptr;
    const std::vector<std::string>* texts = nullptr;
    if (!c.Numbers) {
      // A correlated subquery has no values of its own: IN asks its result
      // at each row.
      EXPECT_FALSE(subquery->InValues(key, numbers, texts));
      continue;
    }
    ASSERT_TRUE(subquery->InValues(key, numbers, texts));
    std::string n, t;
    for (const long double v : *numbers) n += (n.empty() ? "" : " ") + std::to_string(static_cast<int64_t>(v));
    for (const std::string& v : *texts) t += (t.empty() ? "" : " ") + v;
    EXPECT_EQ(n, c.Numbers);
    EXPECT_EQ(t, c.Texts);
  }
}

TEST_F(Subqueries, DerivedTables) {
  struct Case {
    const char* Sql;
    const char* Rows;
  };
  const Case cases[] = {
      {"SELECT * FROM (SELECT NR, NAME FROM A) d WHERE NR > 2 ORDER BY NR", "3|Rent 4|tax"},
      {"SELECT x FROM (SELECT NR AS x FROM A WHERE NR < 4) d WHERE d.x > 1 ORDER BY x DESC", "3 2"},
      {"SELECT t, NAME FROM (SELECT NR * 10 AS t, NAME FROM A) d WHERE t >= 30 ORDER BY t", "30|Rent 40|tax"},
      {"SELECT DISTINCT ACC FROM (SELECT ACC, AMT FROM P WHERE AMT > 1) AS q ORDER BY ACC", "1 2"},
      {"SELECT * FROM (SELECT * FROM (SELECT NR FROM A WHERE NR <> 2) i WHERE NR < 4) o ORDER BY NR", "1 3"},
      // The outer WHERE filters the groups, not the rows they are made of.
      {"SELECT * FROM (SELECT ACC, SUM(AMT) AS S FROM P GROUP BY ACC) d WHERE S > 6 OR ACC = 9 ORDER BY ACC",
       "2|17 9|1"},
      {"SELECT * FROM (SELECT ACC, COUNT(*) AS N FROM P GROUP BY ACC) d WHERE ACC = 2", "2|2"},
      {"SELECT d.* FROM (SELECT MAX(AMT) AS M, ACC FROM P GROUP BY ACC) d WHERE ACC = 1", "5|1"},
      // A derived table under a subquery, and a subquery inside one.
      {"SELECT NR FROM A WHERE NR IN (SELECT ACC FROM (SELECT ACC FROM P WHERE AMT > 6) d) ORDER BY NR", "2"},
      {"SELECT NR FROM (SELECT NR FROM A WHERE EXISTS (SELECT * FROM P WHERE P.ACC = A.NR)) d ORDER BY NR",
       "1 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Rows(c.Sql), c.Rows);
  }
  // A live result runs its correlated subquery when it is read, after the
  // statement ran.
  quvtest::TRanQuery filtered =
      RunQuery(e.Query, "SELECT * FROM A WHERE EXISTS (SELECT * FROM P WHERE P.ACC = A.NR) ORDER BY NR", true);
  EXPECT_FALSE(filtered.ReadOnly);
  EXPECT_EQ(RowsOf(filtered.Result()), "1|cash 2|bank");
  // The result is a read-only copy, also when a live one is asked for.
  quvtest::TRanQuery live = RunQuery(e.Query, "SELECT * FROM (SELECT * FROM A) d", true);
  EXPECT_TRUE(live.ReadOnly);
  EXPECT_EQ(RowsOf(live.Result()), "1|cash 2|bank 3|Rent 4|tax");
  // A condition that names nothing of the derived table is refused.
  EXPECT_EQ(Raised([&] { RunQuery(e.Query, "SELECT * FROM (SELECT NR FROM A) d WHERE NAME = 'x'"); }).NativeError(),
            30144);
}

}  // namespace
