// Parsing of queries: clauses, select items, FROM references, set
// operations and their errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/lexer/VLMLexer.h"
#include "engine/sql/statements/VLMSQLSelect.h"
#include "tests/engine/foundation/Raised.h"

namespace {

using namespace vlm;
using vlm::test::Raised;

// Lexer stands before Query because members are destroyed in reverse order: the query, built from
// the raw lexer pointer, goes first. Both sit behind unique_ptr, so moving a Parsed leaves their
// addresses as they were.
struct Parsed {
  std::unique_ptr<TVLMLexer> Lexer;
  TToken First;
  std::unique_ptr<TVLMSQLUnion> Query;
  // Reads the root as a plain block. Queries with a set operation have an operation node at the
  // root, so their tests go through FRootNode instead.
  TVLMSQLSelect& Block() const { return *Query->FRootNode->SelectCommand; }
};

// The whole statement is parsed by the time this returns, so tests can read the tree at once. A
// syntax error leaves as an exception, which ParseError depends on.
Parsed Parse(const std::string& Sql) {
  Parsed p;
  p.Lexer = std::make_unique<TVLMLexer>(Sql, nullptr, false);
  p.Lexer->GetNextCommand();
  p.Lexer->GetCurrentToken(p.First);
  p.Query = MakeStatement<TVLMSQLUnion>(p.Lexer.get(), nullptr);
  return p;
}

EVLMException ParseError(const std::string& Sql) {
  return Raised([&] { Parse(Sql); });
}

// The shape of a query expression: S for a block (with its first table),
// U, UA (ALL), E, I for operations.
std::string Shape(const TVLMQueryExprNode& Node) {
  // Recurses through Left and Right for operations only; a block is a leaf. For example, t UNION
  // ALL u becomes "UA[S(t),S(u)]". Precedence and nesting can then be checked with one string
  // comparison.
  switch (Node.NodeType) {
    case qetSelect:
      // Needs at least one FROM entry whose TableName is set, so the queries given to Shape select
      // from plain tables.
      return "S(" + Node.SelectCommand->FromTables[0]->TableName + ")";
    case qetUnion:
      return std::string(Node.All ? "UA" : "U") + "[" + Shape(*Node.Left) + "," + Shape(*Node.Right) + "]";
    case qetExcept:
      return "E[" + Shape(*Node.Left) + "," + Shape(*Node.Right) + "]";
    case qetIntersect:
      return "I[" + Shape(*Node.Left) + "," + Shape(*Node.Right) + "]";
  }
  // Reached only for a node type outside the four cases; the "?" makes the comparison fail
  // visibly.
  return "?";
}

TEST(SelectParse, ClausesOfABlock) {
  Parsed p = Parse("SELECT DISTINCT TOP 10, 5 a, b AS x, c y, a + 1 FROM t WHERE a > 1 ORDER BY 1, t.b DESC");
  const TVLMSQLSelect& s = p.Block();
  EXPECT_TRUE(s.Distinct);
  // In TOP 10, 5 the first number is how many rows to return and the second is the row to start
  // from.
  EXPECT_EQ(s.TopRowCount, 10);
  EXPECT_EQ(s.FirstRowNo, 5);
  ASSERT_EQ(s.SelectListCount(), 4);
  EXPECT_EQ(s.SelectList[0].FieldName, "a");
  EXPECT_FALSE(s.SelectList[0].IsExpression);
  EXPECT_EQ(s.SelectList[1].Pseudonym, "x");
  EXPECT_EQ(s.SelectList[2].Pseudonym, "y");
  EXPECT_TRUE(s.SelectList[3].IsExpression);
  EXPECT_NE(s.SelectList[3].ValueExpr, nullptr);
  ASSERT_NE(s.SearchCondition, nullptr);
  ASSERT_EQ(s.OrderBySpecsCount(), 2);
  // The parser keeps a position as the text "1" in ColumnName; it is not resolved to a select item
  // at this stage.
  EXPECT_EQ(s.OrderBySpecs[0].ColumnName, "1");
  EXPECT_FALSE(s.OrderBySpecs[0].Descending);
  EXPECT_EQ(s.OrderBySpecs[1].TableName, "t");
  EXPECT_EQ(s.OrderBySpecs[1].ColumnName, "b");
  EXPECT_TRUE(s.OrderBySpecs[1].Descending);

  Parsed star = Parse("select * from t");
  EXPECT_TRUE(star.Block().AllFields);
  // A bare star sets the flag on the block and adds no select item, so code that loops over
  // SelectList must look at AllFields first. Without TOP both row numbers are -1, which keeps "not
  // given" apart from a real number.
  EXPECT_EQ(star.Block().SelectListCount(), 0);
  EXPECT_EQ(star.Block().TopRowCount, -1);
  EXPECT_EQ(star.Block().FirstRowNo, -1);
  Parsed qualified = Parse("select t.*, a from t");
  // A qualified star is different: it is an item of the list, with its own AllFields flag and the
  // table it belongs to.
  EXPECT_FALSE(qualified.Block().AllFields);
  EXPECT_TRUE(qualified.Block().SelectList[0].AllFields);
  EXPECT_EQ(qualified.Block().SelectList[0].TableName, "t");
}

TEST(SelectParse, RepeatedColumnsGetUnusedNames) {
  Parsed p = Parse("SELECT a, a, A, a AS z, a_1 FROM t");
  const TVLMSQLSelect& s = p.Block();
  ASSERT_EQ(s.SelectListCount(), 5);
  // The first a keeps an empty pseudonym; only the repeats after it are renamed.
  EXPECT_EQ(s.SelectList[0].Pseudonym, "");
  EXPECT_TRUE(s.SelectList[1].IsDuplicatedField);
  EXPECT_TRUE(s.SelectList[1].IsExpression);
  EXPECT_EQ(s.SelectList[1].Pseudonym, "a_1");
  // The third item matches a despite its case. The suffix is put behind its own spelling, and the
  // number moves on to 2 because a_1 has already been given out.
  EXPECT_EQ(s.SelectList[2].Pseudonym, "A_2");
  // An explicit alias already makes the name unique, so z stays as written.
  EXPECT_EQ(s.SelectList[3].Pseudonym, "z");
  // a_1 written later is a column of its own, not a repeat.
  EXPECT_FALSE(s.SelectList[4].IsDuplicatedField);
}

TEST(SelectParse, IntoAndFromReferences) {
  Parsed into = Parse("SELECT * INTO MEMORY IMMEDIATE u FROM MEMORY m x, db.t PASSWORD 'pw'");
  // INTO is stored on the query as a whole and not on the block, which holds only the FROM list.
  EXPECT_EQ(into.Query->IntoTable, "u");
  EXPECT_TRUE(into.Query->IntoMemory);
  EXPECT_TRUE(into.Query->IntoImmediate);
  const TVLMSQLSelect& s = into.Block();
  ASSERT_EQ(s.FromTablesCount(), 2);
  EXPECT_TRUE(s.FromTables[0]->InMemory);
  EXPECT_EQ(s.FromTables[0]->Pseudonym, "x");
  EXPECT_EQ(s.FromTables[1]->DatabaseName, "db");
  EXPECT_EQ(s.FromTables[1]->TableName, "t");
  EXPECT_EQ(s.FromTables[1]->Password, "pw");

  Parsed dbInto = Parse("SELECT a INTO other.u FROM t");
  EXPECT_EQ(dbInto.Query->IntoDatabase, "other");
  EXPECT_EQ(dbInto.Query->IntoTable, "u");
  EXPECT_FALSE(dbInto.Query->IntoMemory);

  // Joins are left-deep; a derived table keeps its own query.
  Parsed joins = Parse(
      "SELECT a FROM t1 LEFT OUTER JOIN t2 USING (id) JOIN (SELECT b FROM t3) d ON d.b = t1.a NATURAL JOIN t4");
  // The joins form one FROM entry that nests to the left: ((t1 LEFT t2) JOIN d) NATURAL JOIN t4.
  // The last join written is the root, and each step through LeftTable goes one join back.
  const TVLMTableReference& top = *joins.Block().FromTables[0];
  EXPECT_EQ(top.TableType, attJoinedTable);
  EXPECT_TRUE(top.NaturalJoin);
  EXPECT_EQ(top.RightTable->TableName, "t4");
  const TVLMTableReference& mid = *top.LeftTable;
  EXPECT_EQ(mid.RightTable->TableType, attSubQuery);
  EXPECT_EQ(mid.RightTable->Pseudonym, "d");
  // ON ends up as a SearchCondition on its join, while USING fills UsingFields, as the innermost
  // join shows.
  EXPECT_NE(mid.SearchCondition, nullptr);
  const TVLMTableReference& low = *mid.LeftTable;
  EXPECT_EQ(low.JoinType, ajtLeftOuter);
  ASSERT_EQ(low.UsingFields.size(), 1u);
  EXPECT_EQ(low.LeftTable->TableName, "t1");

  Parsed grouped = Parse("SELECT g, SUM(v) FROM t GROUP BY g, t.h HAVING SUM(v) > 0");
  ASSERT_EQ(grouped.Block().GroupByFields.ItemCount(), 2);
  EXPECT_EQ(grouped.Block().GroupByFields.Items[1].TableName, "t");
  EXPECT_NE(grouped.Block().HavingCondition, nullptr);
}

TEST(SelectParse, SetOperationsNestAndHoistTheLastOrderBy) {
  // INTERSECT binds tighter; UNION and EXCEPT are left-associative.
  Parsed p = Parse("SELECT a FROM t UNION SELECT a FROM u INTERSECT SELECT a FROM v EXCEPT SELECT a FROM w");
  // u INTERSECT v is grouped first, t is united with that result, and EXCEPT w is applied last, so
  // E is the root.
  EXPECT_EQ(Shape(*p.Query->FRootNode), "E[U[S(t),I[S(u),S(v)]],S(w)]");
  Parsed nested = Parse("(SELECT a FROM t UNION ALL SELECT a FROM u) INTERSECT SELECT a FROM v");
  EXPECT_EQ(Shape(*nested.Query->FRootNode), "I[UA[S(t),S(u)],S(v)]");
  // MINUS is another spelling of EXCEPT and gives the same node type.
  Parsed minus = Parse("SELECT a FROM t MINUS SELECT a FROM u");
  EXPECT_EQ(Shape(*minus.Query->FRootNode), "E[S(t),S(u)]");

  Parsed ordered = Parse("SELECT a FROM t UNION SELECT a FROM u ORDER BY 1 DESC");
  // The ORDER BY is written after the last block but sorts the united rows. It must therefore move
  // up to the query and leave the right block with none; otherwise only the rows of u would be
  // sorted.
  ASSERT_EQ(ordered.Query->OrderBySpecsCount(), 1);
  EXPECT_TRUE(ordered.Query->OrderBySpecs[0].Descending);
  EXPECT_EQ(ordered.Query->FRootNode->Right->SelectCommand->OrderBySpecsCount(), 0);
  // A single block keeps its own ORDER BY.
  Parsed single = Parse("SELECT a FROM t ORDER BY a");
  EXPECT_EQ(single.Query->OrderBySpecsCount(), 0);
  EXPECT_EQ(single.Block().OrderBySpecsCount(), 1);

  // The two sides list different numbers of columns here; the name in parentheses is kept on the
  // operation node.
  Parsed corr = Parse("SELECT a, b FROM t UNION CORRESPONDING BY (b) SELECT b FROM u");
  EXPECT_TRUE(corr.Query->FRootNode->Corresponding);
  ASSERT_EQ(corr.Query->FRootNode->CorrespondingFields.size(), 1u);
  EXPECT_EQ(corr.Query->FRootNode->CorrespondingFields[0], "b");
}

TEST(SelectParse, LiteralsBeforeKeywords) {
  // A closing quote directly followed by a keyword.
  Parsed p = Parse("select * from Journal where Kat='3'order by Datum,Ref");
  // The lexer has to end the literal at its quote and start a new token at "order" without a space
  // between them. Column names keep the case they were written in.
  ASSERT_EQ(p.Block().OrderBySpecsCount(), 2);
  EXPECT_EQ(p.Block().OrderBySpecs[0].ColumnName, "Datum");
  EXPECT_EQ(p.Block().OrderBySpecs[1].ColumnName, "Ref");
}

TEST(SelectParse, Errors) {
  struct Case {
    const char* Sql;
    int32_t Code;
    const char* Text;  // part of the message
  };
  // Columns in the messages count from 1 and point at the start of the offending token: in "SELECT
  // TOP x" the x is the 12th character. The two LEFT rows show that the code depends on what
  // follows: the keyword WHERE gives 30175, the name t2 gives 30171.
  const Case cases[] = {
      {"SELECT TOP x a FROM t", 30158, "Integer expected, but 'x' found at line 1, column 12"},
      {"SELECT TOP 1, y a FROM t", 30159, "'y' found at line 1, column 15"},
      {"SELECT a t", 30184, "Token 'FROM' expected"},
      {"SELECT a FROM t ORDER a", 30188, "Token 'BY' expected, but 'a' found"},
      {"SELECT a FROM t ORDER BY a, (b)", 30189, "Unexpected token '(' found"},
      {"SELECT a FROM t ORDER BY (a)", 30187, "Field name expected, but '(' found"},
      {"SELECT a FROM t GROUP a", 30185, "Token 'BY' expected"},
      {"SELECT a FROM t LEFT WHERE a", 30175, "Token 'JOIN' expected, but 'WHERE' found"},
      {"SELECT a FROM t LEFT t2", 30171, "Unexpected token 't2' found"},
      {"SELECT a FROM t JOIN u USING id", 30167, "Token '(' expected"},
      {"SELECT a FROM ,", 30180, "Table name expected, but ',' found"},
      {"SELECT a FROM t, ,", 30181, "Table name expected"},
      {"SELECT a AS 1 FROM t", 30162, "Field pseudonym expected, but '1' found"},
      {"SELECT a INTO 5 FROM t", 30165, "Table name expected"},
      {"SELECT a FROM t PASSWORD x", 30178, "Quoted password expected"},
      {"SELECT a INTO u FROM t UNION SELECT a FROM v", 20272, "UNION subselect cannot contain INTO"},
      {"SELECT a FROM t UNION t", 30194, "Token 'SELECT' expected"},
      {"SELECT a FROM t UNION CORRESPONDING BY b SELECT a FROM u", 30193, "Token '(' expected"},
      {"SELECT a FROM", 30161, "Unexpected end of SQL command"},
      {"UPDATE t", 30194, "Token 'SELECT' expected, but 'UPDATE' found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EVLMException e = ParseError(c.Sql);
    EXPECT_EQ(e.NativeError(), c.Code);
    // Only a fragment has to match, so a row can leave out the parts of the message it does not
    // care about.
    EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << e.what();
  }
}

}  // namespace
