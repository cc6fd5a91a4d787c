// The expression parser: precedence and the shapes of the trees it builds,
// its rewrites, its errors with their positions, and its bounds on time and
// nesting.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/Exception.h"
#include "tests/engine/sql/ExprTestUtil.h"

namespace quvtest {
namespace {

using namespace vlm;

struct ShapeCase {
  const char* Text;
  const char* Shape;
};

// In the shapes below a comparison marked 2 is two-valued and ~ partial.
TEST(ExprParser, ConditionShapes) {
  const ShapeCase cases[] = {
      // OR is left-deep, AND one node for a chain, NOT on the test after it.
      {"a = 1 OR b = 2 OR c = 3", "OR(OR(EQ(a,1),EQ(b,2)),EQ(c,3))"},
      {"a = 1 AND b = 2 AND c = 3", "AND(EQ(a,1),EQ(b,2),EQ(c,3))"},
      {"a = 1 OR b = 2 AND c = 3", "OR(EQ(a,1),AND(EQ(b,2),EQ(c,3)))"},
      {"(a = 1 OR b = 2) AND c = 3", "AND(OR(EQ(a,1),EQ(b,2)),EQ(c,3))"},
      {"(a = 1 AND b = 2) AND (c = 3 AND d = 4)", "AND(EQ(a,1),EQ(b,2),EQ(c,3),EQ(d,4))"},
      {"NOT a = 1", "NOT(EQ(a,1))"},
      {"a IS NOT FALSE", "a"},
      {"a IS FALSE", "NOT(a)"},
      {"a IS NOT TRUE", "NOT(a)"},
      {"a IS UNKNOWN", "ISNULL(a)"},
      {"a IS NOT UNKNOWN", "ISNOTNULL(a)"},
      {"a IS NULL", "ISNULL(a)"},
      {"a IS NOT NULL", "ISNOTNULL(a)"},
      {"a BETWEEN 1 AND 5 AND b = 2", "AND(BETWEEN(a,1,5),EQ(b,2))"},
      {"a NOT BETWEEN 1 AND 5", "NOTBETWEEN(a,1,5)"},
      {"a IN (1, 2, NULL)", "IN(a,1,2,NULL)"},
      {"a NOT IN ('x')", "NOTIN(a,'x')"},
      {"a IN (SELECT b FROM t)", "IN(a,SUBQUERY)"},
      {"EXISTS ((SELECT * FROM t WHERE (x = 1)))", "EXISTS(SUBQUERY)"},
      {"a > ALL (SELECT b FROM t)", "GTALL(a,SUBQUERY)"},
      {"a = SOME (SELECT b FROM t)", "EQANY(a,SUBQUERY)"},
      // Two-valued: a column against text, a date or NULL; text against a
      // value not known yet. Three-valued otherwise.
      {"Name = 'x'", "EQ2(Name,'x')"},
      {"UPPER(Name) = 'X'", "EQ2(UPPER(Name),'X')"},
      {"Qty = 5", "EQ(Qty,5)"},
      {"A = B", "EQ(A,B)"},
      {"'x' = 'y'", "EQ('x','y')"},
      {"D = DATE '2020-01-02'", "EQ2(D,02.01.2020)"},
      {"Qty = NULL", "EQ2(Qty,NULL)"},
      // LIKE with one trailing % is a prefix comparison; other patterns
      // stay LIKE tests.
      {"Name LIKE 'Ab%'", "EQ2~(Name,'Ab')"},
      {"Name NOT LIKE 'Ab%'", "NE2~(Name,'Ab')"},
      {"Name LIKE 'A_%'", "LIKE(Name,'A_%')"},
      {"Name LIKE 'A%b'", "LIKE(Name,'A%b')"},
      {"Name LIKE '%'", "LIKE(Name,'%')"},
      {"Name LIKE 'A%' ESCAPE '!'", "LIKE(Name,'A%')"},
      // A filter ends at the first complete condition.
      {"Name = 'x' garbage", "EQ2(Name,'x')"},
      {"TRUE = x", "True"},
      {"[DATE] = 1 AND T.DATE = 2", "AND(EQ(DATE,1),EQ(T.DATE,2))"},
  };
  for (const ShapeCase& c : cases) EXPECT_EQ(ConditionShape(c.Text), c.Shape) << c.Text;
}

TEST(ExprParser, PartialKeyStripsTheStarOnlyWithTheFlag) {
  EXPECT_EQ(ConditionShape("Name = 'Ab*'", true), "EQ2~(Name,'Ab')");
  EXPECT_EQ(ConditionShape("Name = 'Ab*'", false), "EQ2(Name,'Ab*')");
  EXPECT_EQ(ConditionShape("Name = 'Ab'", true), "EQ2(Name,'Ab')");
}

TEST(ExprParser, TypedNullParameterComparedWithAColumnIsNullTest) {
  TVLMSQLParams params;
  TVLMSQLParam* text = params.AddCreated();
  text->Name = "t";
  text->Clear(bftVarchar);
  TVLMSQLParam* number = params.AddCreated();
  number->Name = "n";
  number->Clear(bftSignedInt32);
  auto shape = [&](const char* Sql) {
    TVLMLexer lexer(Sql, &params, false);
    lexer.GetNextCommand();
    TVLMExpression e;
    e.ParseForBooleanExpression(nullptr, &lexer);
    return Shape(e.Root());
  };
  EXPECT_EQ(shape("Name = :t"), "ISNULL(Name)");
  EXPECT_EQ(shape(":t <> Name"), "ISNOTNULL(Name)");
  // Not for a number, and not for other operators.
  EXPECT_EQ(shape("Qty = :n"), "EQ2(Qty,NULL)");
  EXPECT_EQ(shape("Name < :t"), "LT2(Name,NULL)");
}

TEST(ExprParser, ValueShapes) {
  const ShapeCase cases[] = {
      // The sign before a term belongs to its first factor.
      {"a - b * c", "ADD(a,MUL(SUB(b),c))"},
      {"1 - 2 - 3", "ADD(1,SUB(2),SUB(3))"},
      {"a * b / c * d", "MUL(DIV(MUL(a,b),c),d)"},
      {"2 * -3", "MUL(2,SUB(3))"},
      {"(a + b) * c", "MUL(ADD(a,b),c)"},
      {"-a + +b", "ADD(SUB(a),b)"},
      // Numbers and texts do not mix in a chain: || makes it a
      // concatenation, where + concatenates too.
      {"1 + 2 || 'x'", "CONCAT(1,2,'x')"},
      {"'a' + 'b'", "CONCAT('a','b')"},
      {"a || b || c", "CONCAT(a,b,c)"},
      {"DATE '2020-01-01' + 1", "CONCAT(01.01.2020,1)"},
      {"CURRENT_DATE - 1", "ADD(CURRENT_DATE,SUB(1))"},
      {"CURRENT_DATE + 1", "ADD(CURRENT_DATE,ADD(1))"},
      {"'2020-01-02' - CURRENT_DATE", "ADD('2020-01-02',SUB(CURRENT_DATE))"},
      // 2147483646 fits 32 bits; 2147483647 is 64-bit.
      {"2147483646", "2147483646"},
      {"CAST(x AS VARCHAR(3))", "CAST(x,3)"},
      {"CASE WHEN a = 1 THEN 'x' ELSE 'y' END", "CASE(EQ(a,1),'x','y')"},
      {"CASE a WHEN 1 THEN 2 END", "CASE(a,1,2)"},
      {"COALESCE(a, NULL, 2)", "CASE(a,NULL,2)"},
      {"COUNT(*)", "COUNTALL()"},
      {"COUNT DISTINCT (x)", "COUNT(x)"},
      {"SUM(a * 2)", "SUM(MUL(a,2))"},
      {"POSITION('b' IN 'abc')", "POS('b','abc')"},
      {"SUBSTRING(a FROM 2 FOR 3)", "SUBSTRING(a,2,3)"},
      {"ROUND(a, 2, HALFUP)", "ROUND(a,2,287)"},
      {"(SELECT MAX(x) FROM t)", "SUBQUERY"},
  };
  for (const ShapeCase& c : cases) EXPECT_EQ(ValueShape(c.Text), c.Shape) << c.Text;
}

TEST(ExprParser, IntegerLiteralsChooseTheirWidth) {
  ValueExpr small = Value(nullptr, "2147483646");
  ValueExpr large = Value(nullptr, "2147483647");
  EXPECT_EQ(small.Get()->DataType(), bftSignedInt32);
  EXPECT_EQ(large.Get()->DataType(), bftSignedInt64);
}

TEST(ExprParser, NullIsNoPrimary) {
  // 1 + NULL is no value expression: only "1" parses.
  ValueExpr v = Value(nullptr, "1 + NULL");
  EXPECT_EQ(Shape(v.Expr->Root()), "1");
}

struct ErrorCase {
  const char* Text;
  int32_t Code;
  const char* Message;  // without " - Native error: ..."
};

std::string MessageOf(const EVLMException& e) {
  const std::string m = e.Message();
  return m.substr(0, m.find(" - Native error: "));
}

TEST(ExprParser, ErrorsWithCodesTextsAndPositions) {
  const ErrorCase cases[] = {
      {"a = 1 OR", 30070, "Boolean expression expected, but '' found at line 1, column 7"},
      {"a = 1 AND ,", 30069, "Boolean expression expected, but ',' found at line 1, column 11"},
      {"a IS 5", 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but '5' found at line 1, column 6"},
      {"= 1", 30066, "Boolean expression expected, but '=' found at line 1, column 1"},
      {"a LIKE 'x' ESCAPE 'ab'", 20294,
       "Invalid escape character length (should be a single character) at line 1, column 19"},
      {"EXISTS ((SELECT 1 FROM t)", 30059, "Missing symbol ')' at line 1, column 8"},
      {"COUNT(* = 1", 30059, "Missing symbol ')' at line 1, column 6"},
      {"COUNT(*, 1) = 1", 30073, "Token ')' expected, but ',' found at line 1, column 8"},
      {"SUM 1 = 1", 30074, "Token '(' expected, but '1' found at line 1, column 5"},
      {"SUM(DISTINCT x) = 1", 30102, "Argument expected for function 'SUM' at line 1, column 5"},
      {"SUM(1 2) = 1", 30075, "Token ')' expected, but '2' found at line 1, column 7"},
      {"COALESCE 1 = 1", 20275, "Token '(' expected, but '1' found at line 1, column 10"},
      {"COALESCE() = 1", 20276, "COALESCE arguments are missing at line 1, column 10"},
      {"CASE WHEN THEN 1 END = 1", 30474,
       "Search Condition for CASE function expected, but 'THEN' found at line 1, column 11"},
      {"CASE WHEN a = 1 1 END = 1", 30475, "Token 'THEN' expected, but '1' found at line 1, column 17"},
      {"CASE WHEN a = 1 THEN END = 1", 30476,
       "When Expression for CASE function expected, but 'END' found at line 1, column 22"},
      {"CASE WHEN a = 1 THEN 1 ELSE END = 1", 30477,
       "'Else Result Expression' for CASE function expected, but 'END' found at line 1, column 29"},
      {"CASE WHEN a = 1 THEN 1 = 1", 30478, "Token 'END' expected, but '=' found at line 1, column 24"},
      {"CASE WHEN = 1", 30474, "Search Condition for CASE function expected, but '=' found at line 1, column 11"},
      {"CASE a 1 END = 1", 30468, "Token 'WHEN' expected, but '1' found at line 1, column 8"},
      {"CASE a WHEN THEN 1 END = 1", 30469,
       "When Expression for CASE function expected, but 'THEN' found at line 1, column 13"},
      {"CASE a WHEN 1 2 END = 1", 30470, "Token 'THEN' expected, but '2' found at line 1, column 15"},
      {"CASE a WHEN 1 THEN 2 ELSE END = 1", 30471,
       "'Else Result Expression' for CASE function expected, but 'END' found at line 1, column 27"},
      {"CASE a WHEN 1 THEN 2 = 1", 30472, "Token 'END' expected, but '=' found at line 1, column 22"},
      {"CASE END = 1", 30467, "Input expression for CASE function expected, but 'END' found at line 1, column 6"},
      {"CAST(x AS BLOB) = 1", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
      {"CAST(x AS NOSUCHTYPE) = 1", 30077, "Cannot convert an expression to specified type: 'Unknown'"},
      {"CAST(x AS VARCHAR(3) = 1", 30059, "Missing symbol ')' at line 1, column 5"},
      {"CAST(x AS INTEGER 1) = 1", 30076, "Token ')' expected, but '1' found at line 1, column 19"},
      {"CAST(x AS VARCHAR(3) 1) = 1", 30465, "Token ')' expected, but '1' found at line 1, column 22"},
      {"DATE 5 = 1", 20283, "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 6"},
      {"DATE '2020/1/1' = 1", 20284, "Token 'YYYY-MM-DD' expected, but '2020/1/1' found at line 1, column 6"},
      {"TIME 5 = 1", 20285, "Time string expected \"HH:MM:SS\", but found \"5\" at line 1, column 6"},
      {"TIME '1:2' = 1", 20286, "Token 'HH:MM:SS' expected, but '1:2' found at line 1, column 6"},
      {"TIMESTAMP 5 = 1", 20287, "Time string expected \"HH:MM:SS\", but found \"5\" at line 1, column 11"},
      {"TIMESTAMP '2020' = 1", 20288, "Token 'YYYY-MM-DD' expected, but '2020' found at line 1, column 11"},
      {"a = 1 AND\n  = 2", 30069, "Boolean expression expected, but '=' found at line 2, column 3"},
  };
  for (const ErrorCase& c : cases) {
    EVLMException e = Raised([&] { ConditionShape(c.Text); });
    EXPECT_EQ(e.NativeError(), c.Code) << c.Text;
    EXPECT_EQ(MessageOf(e), c.Message) << c.Text;
  }
}

TEST(ExprParser, EntryPointErrors) {
  TVLMExpression e;
  EXPECT_EQ(Raised([&] { e.ParseForFilter(nullptr, "  -- nothing", false, false); }).NativeError(), 30119);
  TVLMLexer lexer("a", nullptr, false);
  lexer.GetNextCommand();
  lexer.GetNextToken(e.Token);  // past the only token
  EXPECT_EQ(MessageOf(Raised([&] { e.ParseForBooleanExpression(nullptr, &lexer); })),
            "Unexpected end of SQL command found at line 1, column 1");
  EXPECT_EQ(Raised([&] { e.ParseForValueExpression(nullptr, &lexer); }).NativeError(), 30136);
  EXPECT_EQ(Raised([&] { e.ParseForRowSubqueryExpression(nullptr, &lexer); }).NativeError(), 30497);
}

TEST(ExprParser, BooleanExpressionLeavesTheLexerAfterTheCondition) {
  TVLMLexer lexer("SELECT * FROM t WHERE a = 1 AND b < 2 ORDER BY a", nullptr, false);
  lexer.GetNextCommand();
  lexer.SetCurrentTokenNo(5);
  TVLMExpression e;
  e.ParseForBooleanExpression(nullptr, &lexer);
  EXPECT_EQ(Shape(e.Root()), "AND(EQ(a,1),LT(b,2))");
  TToken t;
  lexer.GetCurrentToken(t);
  EXPECT_EQ(t.Text, "ORDER");
}

TEST(ExprParser, DefaultValueTexts) {
  struct {
    const char* Text;
    bool Parses;
  } cases[] = {{"1+1", true},  {"'abc'", true},  {"CURRENT_DATE", true}, {"abc", true},
               {"1; 2", false}, {"", false},      {"1 2", false},         {"(1", false}};
  for (const auto& c : cases) {
    TVLMExpression e;
    EXPECT_EQ(e.ParseForDefaultValueExpression(c.Text), c.Parses) << c.Text;
  }
}

TEST(ExprParser, WhichDefaultsAreExpressions) {
  struct {
    const char* Text;
    bool Expression;
  } cases[] = {{"'abc'", true}, {"CURRENT_DATE", true}, {"1+1", true},  {"5", false},
               {"abc", false},  {"UPPER(abc)", false},  {"x y", false}, {"'a' || abc", false}};
  for (const auto& c : cases) {
    TVLMVariant v;
    v.SetAsAnsiString(c.Text);
    EXPECT_EQ(IsDefaultValueExpression(v), c.Expression) << c.Text;
  }
  TVLMVariant number;
  number.SetAsInteger(5);
  EXPECT_FALSE(IsDefaultValueExpression(number));
  // A column reference below the root's operands has nothing to read.
  TVLMVariant deep;
  deep.SetAsAnsiString("UPPER(abc) || 'x'");
  EXPECT_EQ(Raised([&] { IsDefaultValueExpression(deep); }).NativeError(), 30196);
}

// The dataset layer's question is the opposite one: a constant is every
// default that is no expression, and a text the parser refuses raises.
TEST(ExprParser, WhichDefaultsAreConstants) {
  struct {
    const char* Text;
    bool Constant;
  } cases[] = {{"5", true},      {"-5", true},   {"abc", true},    {"UPPER(abc)", true}, {"x y", true},
               {"1; 2", true},   {"'abc'", false}, {"1+1", false}, {"TRUE", false},      {"CURRENT_DATE", false}};
  for (const auto& c : cases) {
    TVLMVariant v;
    v.SetAsAnsiString(c.Text);
    EXPECT_EQ(IsConstantDefaultValue(v), c.Constant) << c.Text;
    EXPECT_EQ(IsDefaultValueExpression(v), !c.Constant) << c.Text;
  }
  TVLMVariant number;
  number.SetAsInteger(5);
  EXPECT_TRUE(IsConstantDefaultValue(number));
  struct {
    const char* Text;
    int32_t Code;
  } broken[] = {{"(1", 30059}, {"'abc", 30061}, {"12abc", 30062}, {"CAST(1 AS BLOB)", 30077}};
  for (const auto& b : broken) {
    TVLMVariant v;
    v.SetAsAnsiString(b.Text);
    EXPECT_EQ(Raised([&] { IsConstantDefaultValue(v); }).NativeError(), b.Code) << b.Text;
    EXPECT_FALSE(IsDefaultValueExpression(v)) << b.Text;
  }
  // An error of the evaluation is no parse error: both raise it.
  TVLMVariant deep;
  deep.SetAsAnsiString("UPPER(abc) || 'x'");
  EXPECT_EQ(Raised([&] { IsConstantDefaultValue(deep); }).NativeError(), 30196);
}

TEST(ExprParser, SplitFieldList) {
  std::vector<std::string> list;
  SplitFieldList(list, " a;;b ");
  EXPECT_EQ(list, (std::vector<std::string>{"A", "", "B"}));
  SplitFieldList(list, "a;");
  EXPECT_EQ(list, (std::vector<std::string>{"A"}));
  SplitFieldList(list, "");
  EXPECT_TRUE(list.empty());
}

// ---------------------------------------------------------------------------
// Bounds

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(ExprParser, TenThousandParenthesesRaiseTheNestingError) {
  const std::string text = Repeat("(", 10000) + "a = 1" + Repeat(")", 10000);
  EVLMException e = Raised([&] { ConditionShape(text); });
  EXPECT_EQ(e.NativeError(), 30540);
  EXPECT_EQ(MessageOf(e), "Expression nested too deeply (more than 256 levels) at line 1, column 257");
  // The parentheses are read once on the way there, not once per level.
  TVLMExpression deep;
  EXPECT_EQ(Raised([&] { deep.ParseForFilter(nullptr, text, false, false); }).NativeError(), 30540);
  EXPECT_LE(deep.ParseSteps(), 12 * 257 + 10000);
}

TEST(ExprParser, NestingUpToTheLimitParses) {
  const int depth = VLMMaxExpressionNesting;
  EXPECT_EQ(ConditionShape(Repeat("(", depth) + "a = 1" + Repeat(")", depth)), "EQ(a,1)");
  EXPECT_EQ(ValueShape(Repeat("(", depth) + "1" + Repeat(")", depth)), "1");
  EXPECT_EQ(Raised([&] { ValueShape(Repeat("(", depth + 1) + "1" + Repeat(")", depth + 1)); }).NativeError(),
            30540);
  // Every kind of nesting, to the limit, parses and evaluates.
  const int inner = depth - 1;
  EXPECT_EQ(Value(nullptr, Repeat("ABS(", inner) + "-1" + Repeat(")", inner)).Get()->AsInteger(), 1);
  EXPECT_EQ(Value(nullptr, Repeat("UPPER(", inner) + "'a'" + Repeat(")", inner)).Get()->AsAnsiString(), "A");
  EXPECT_EQ(
      Value(nullptr, Repeat("CASE WHEN 1 = 1 THEN ", inner) + "2" + Repeat(" END", inner)).Get()->AsInteger(), 2);
  EXPECT_EQ(Value(nullptr, Repeat("COALESCE(NULL, ", inner) + "3" + Repeat(")", inner)).Get()->AsInteger(), 3);
  // Nesting without parentheses counts too.
  EXPECT_EQ(Raised([&] { ValueShape(Repeat("CASE WHEN a = 1 THEN ", 300) + "1" + Repeat(" END", 300)); })
                .NativeError(),
            30540);
}

// Texts that a parser trying each alternative afresh would take
// exponential time over: each nested level offers the same span to several
// alternatives. They parse at once.
TEST(ExprParser, BacktrackingNeverParsesASpanTwice) {
  std::string concat = "a";
  for (int i = 0; i < 40; ++i) concat = "(" + concat + " || 'x')";
  EXPECT_EQ(ValueShape(concat).substr(0, 14), "CONCAT(CONCAT(");
  std::string cases = "1";
  for (int i = 0; i < 40; ++i) cases = "CASE WHEN a = 1 THEN " + cases + " END || 'x'";
  EXPECT_EQ(ValueShape(cases).substr(0, 12), "CONCAT(CASE(");
  EXPECT_EQ(ConditionShape(Repeat("(", 200) + "a" + Repeat(")", 200) + " = 1"), "EQ(a,1)");
  EXPECT_EQ(ConditionShape(Repeat("((", 100) + "a = 1" + Repeat(") AND b = 2)", 100)).substr(0, 4), "AND(");
}

// The parser's work, counted in token moves, stays within a fixed multiple
// of the text's tokens for every shape that offers the same span to several
// alternatives: long AND/OR chains, long CASE lists, number chains that turn
// into concatenations, and each kind of nesting. The sizes grow gently, so a
// parser that tried alternatives afresh fails the bound at a small size
// (within a few thousand moves) instead of running away.
TEST(ExprParser, ParsingWorkGrowsWithTheTextOnly) {
  struct {
    const char* Name;
    bool Condition;
    std::function<std::string(int)> Text;
  } const shapes[] = {
      {"AND chain", true, [](int n) { return "a = 0" + Repeat(" AND a = 1", n); }},
      {"OR chain", true, [](int n) { return "a = 0" + Repeat(" OR NOT a = 1", n); }},
      {"mixed chain", true,
       [](int n) { return "(a = 0 OR b = 1)" + Repeat(" AND (a = 1 OR b < 2 OR c IS NULL)", n); }},
      {"searched CASE list", false,
       [](int n) { return "CASE" + Repeat(" WHEN a = 1 AND b = 2 THEN 'x' || a", n) + " ELSE 0 END"; }},
      {"simple CASE list", false, [](int n) { return "CASE a" + Repeat(" WHEN 1 THEN (2) + b", n) + " END"; }},
      {"number chain turned text", false, [](int n) { return "1" + Repeat(" + (a * 2)", n) + " || 'x'"; }},
      {"nested conditions", true, [](int n) { return Repeat("(", n) + "a = 1" + Repeat(")", n); }},
      {"nested values", true, [](int n) { return Repeat("(", n) + "a" + Repeat(")", n) + " = 1"; }},
      {"nested ANDs", true, [](int n) { return Repeat("((", n) + "a = 1" + Repeat(") AND b = 2)", n); }},
      {"nested concatenations", false, [](int n) { return Repeat("(", n) + "a" + Repeat(" || 'x')", n); }},
      {"nested CASEs", false,
       [](int n) { return Repeat("CASE WHEN a = 1 THEN ", n) + "1" + Repeat(" END || 'x'", n); }},
      {"nested number functions", false,
       [](int n) { return Repeat("ABS(ROUND(", n) + "a" + Repeat(", 2) + 1)", n); }},
      {"nested text functions", false, [](int n) { return Repeat("UPPER(TRIM(", n) + "a" + Repeat(") || 'x')", n); }},
      {"nested date arithmetic", false, [](int n) { return Repeat("(CURRENT_DATE - ", n) + "1" + Repeat(")", n); }},
  };
  for (const auto& shape : shapes) {
    for (int n : {2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 100}) {
      const std::string text = shape.Text(n);
      TVLMLexer lexer(text, nullptr, false);
      ASSERT_TRUE(lexer.GetNextCommand());
      const auto tokens = static_cast<int64_t>(lexer.Commands()[0].Tokens.size());
      TVLMExpression e;
      if (shape.Condition) {
        e.ParseForBooleanExpression(nullptr, &lexer);
      } else {
        e.ParseForValueExpression(nullptr, &lexer);
      }
      TToken rest;
      ASSERT_FALSE(lexer.GetCurrentToken(rest)) << shape.Name << " " << n << ": stopped at " << rest.Text;
      ASSERT_LE(e.ParseSteps(), 12 * tokens) << shape.Name << " at size " << n;
    }
  }
}

// A number or text right before "," or ")", as the values of an INSERT's
// list stand, is taken as that literal in one move, with the type and value
// that reading the literal alone gives; the parse stops before the ",". A
// literal followed by anything else is read as before.
TEST(ExprParser, ListedLiteralsAreTakenInOneMove) {
  for (const char* literal : {"7", "-7", "2147483647", "2.5", "'x'", "'2020-01-31'", "''"}) {
    for (const char* after : {",", ")"}) {
      // Parsed from inside "(literal, 1)" or "(literal)".
      const std::string text = "(" + std::string(literal) + after + (after[0] == ',' ? " 1)" : "");
      SCOPED_TRACE(text);
      ValueExpr listed;
      listed.Lexer = std::make_unique<TVLMLexer>(text, nullptr, false);
      listed.Lexer->GetNextCommand();
      TToken next;
      listed.Lexer->GetNextToken(next);
      listed.Expr = std::make_unique<TVLMExpression>();
      listed.Expr->ParseForValueExpression(nullptr, listed.Lexer.get());
      ValueExpr alone = Value(nullptr, literal);
      EXPECT_EQ(Shape(listed.Expr->Root()), Shape(alone.Expr->Root()));
      EXPECT_EQ(listed.Get()->DataType(), alone.Get()->DataType());
      ASSERT_TRUE(listed.Lexer->GetCurrentToken(next));
      EXPECT_EQ(next.Text, after);
      if (literal[0] != '-') EXPECT_EQ(listed.Expr->ParseSteps(), 1);
    }
  }
  const ShapeCase longer[] = {{"'a' || 'b', 1", "CONCAT('a','b')"}, {"1 + 2, 3", "ADD(1,2)"}, {"3 * 4, 5", "MUL(3,4)"}};
  for (const ShapeCase& c : longer) EXPECT_EQ(ValueShape(c.Text), c.Shape) << c.Text;
}

// The statements' shortcut for a listed literal makes the root the parser
// makes of it, leaves the lexer where the parser leaves it and raises what
// the parser raises; at any other token it takes nothing and moves nothing.
TEST(ExprParser, AListedLiteralTakenWithoutTheParserIsWhatTheParserMakes) {
  // Each value sits in "(" value after, the lexer at the value.
  auto atValue = [](const std::string& Text) {
    auto lexer = std::make_unique<TVLMLexer>(Text, nullptr, false);
    lexer->GetNextCommand();
    lexer->SetCurrentTokenNo(1);
    return lexer;
  };
  for (const char* literal :
       {"7", "2147483646", "2147483647", "9223372036854775807", "2.5", "1e3", "'x'", "'2020-01-31'", "''"}) {
    for (const char* after : {", 1)", ")"}) {
      const std::string text = "(" + std::string(literal) + after;
      SCOPED_TRACE(text);
      auto parsedLexer = atValue(text), takenLexer = atValue(text);
      TVLMExpression parsed, taken;
      parsed.ParseForValueExpression(nullptr, parsedLexer.get());
      ASSERT_TRUE(taken.ParseForListedLiteral(nullptr, takenLexer.get()));
      EXPECT_EQ(Shape(taken.Root()), Shape(parsed.Root()));
      EXPECT_EQ(taken.GetValue(true)->DataType(), parsed.GetValue(true)->DataType());
      EXPECT_EQ(taken.GetValue(true)->AsAnsiString(), parsed.GetValue(true)->AsAnsiString());
      EXPECT_EQ(taken.GetDataType(), parsed.GetDataType());
      EXPECT_EQ(taken.GetDataSize(), parsed.GetDataSize());
      EXPECT_EQ(takenLexer->GetCurrentTokenNo(), parsedLexer->GetCurrentTokenNo());
      EXPECT_EQ(taken.ParseSteps(), parsed.ParseSteps());
      EXPECT_FALSE(taken.IsEmpty());
    }
  }
  // Integers keep their values and types, up to nine digits and beyond.
  const struct {
    const char* Text;
    int64_t Value;
    TVLMBaseFieldType Type;
  } integers[] = {{"0", 0, bftSignedInt32},
                  {"000000012", 12, bftSignedInt32},
                  {"999999999", 999999999, bftSignedInt32},
                  {"1000000000", 1000000000, bftSignedInt32},
                  {"2147483646", 2147483646, bftSignedInt32},
                  {"2147483647", 2147483647, bftSignedInt64},
                  {"9223372036854775807", INT64_MAX, bftSignedInt64}};
  for (const auto& i : integers) {
    SCOPED_TRACE(i.Text);
    auto lexer = atValue("(" + std::string(i.Text) + ")");
    TVLMExpression e;
    ASSERT_TRUE(e.ParseForListedLiteral(nullptr, lexer.get()));
    EXPECT_EQ(e.GetValue(true)->DataType(), i.Type);
    EXPECT_EQ(e.GetValue(true)->AsInt64(), i.Value);
  }
  // Anything else is left to the parser.
  for (const char* text : {"(-7, 1)", "(1 + 2, 3)", "('a' || 'b')", "(a, 1)", "(NULL, 1)", "(DATE '2020-01-31')",
                           "(7 7)", "x 7", "((7), 1)", "(TRUE, 1)"}) {
    SCOPED_TRACE(text);
    auto lexer = atValue(text);
    TVLMExpression e;
    EXPECT_FALSE(e.ParseForListedLiteral(nullptr, lexer.get()));
    EXPECT_EQ(lexer->GetCurrentTokenNo(), 1);
    EXPECT_EQ(e.Root(), nullptr);
  }
  // An integer beyond 64 bits raises the parser's error, the lexer unmoved.
  auto what = [&](bool Taken) {
    auto lexer = atValue("(99999999999999999999, 1)");
    TVLMExpression e;
    std::string message;
    try {
      if (Taken)
        e.ParseForListedLiteral(nullptr, lexer.get());
      else
        e.ParseForValueExpression(nullptr, lexer.get());
    } catch (const plat::os::EConvertError& x) {
      message = x.what();
    }
    EXPECT_EQ(lexer->GetCurrentTokenNo(), 1);
    return message;
  };
  EXPECT_NE(what(false), "");
  EXPECT_EQ(what(true), what(false));
}

TEST(ExprParser, LongChainsEvaluateAndFreeWithoutDeepRecursion) {
  const int n = 100000;
  std::string ors = "1 = 0";
  for (int i = 1; i < n; ++i) ors += " OR " + std::to_string(i) + " = 0";
  TVLMExpression e;
  e.ParseForFilter(nullptr, ors, false, false);
  EXPECT_EQ(Truth(e), "FALSE");
  std::string product = "1";
  for (int i = 1; i < n; ++i) product += " * 1";
  ValueExpr v = Value(nullptr, product);
  EXPECT_EQ(v.Get()->AsInteger(), 1);
  EXPECT_EQ(v.Expr->GetDataType(), aftInteger);
  EXPECT_FALSE(v.Expr->IsAggregated());
}

}  // namespace
}  // namespace quvtest
