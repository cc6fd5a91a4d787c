// The engine's NULL and comparison rules, which are not standard SQL but
// which stored queries and the books rely on, over every kind of node; and
// the node classes' own behaviour (types, sizes, CASE branches, CAST,
// aggregates, subqueries that cannot run here).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/expr/VLMExpressionFactory.h"
#include "tests/engine/sql/ExprTestUtil.h"

namespace quvtest {
namespace {

using namespace vlm;

// C: a condition (TRUE, FALSE or NULL); V: a value as text (NULL for NULL).
// "E<code>": evaluation raises that native error.
struct RuleCase {
  char Kind;
  const char* Text;
  const char* Row;
  const char* Expected;
};

std::string Evaluate(ExprRow& Row, const RuleCase& c) {
  Row.Fill(c.Row);
  try {
    if (c.Kind == 'C') {
      auto e = Condition(Row, c.Text);
      return Truth(*e);
    }
    return Eval(c.Text, &Row);
  } catch (const EVLMException& e) {
    return "E" + std::to_string(e.NativeError());
  }
}

TEST(ExprRules, NullAndComparisonRulesOverEveryNodeClass) {
  const RuleCase cases[] = {
      // Constants and columns.
      {'V', "NULL", "", "NULL"},
      {'V', "Qty", "Qty=NULL", "NULL"},
      {'V', "Qty", "Qty=7", "7"},
      // AND: False wins over NULL, NULL over True. OR: True wins over NULL.
      {'C', "Flag AND Qty = 1", "Flag=NULL;Qty=2", "FALSE"},
      {'C', "Qty = 1 AND Flag", "Flag=NULL;Qty=1", "NULL"},
      {'C', "Flag OR Qty = 1", "Flag=NULL;Qty=1", "TRUE"},
      {'C', "Flag OR Qty = 1", "Flag=NULL;Qty=2", "NULL"},
      {'C', "NOT Flag", "Flag=NULL", "NULL"},
      {'C', "NOT Flag", "Flag=1", "FALSE"},
      // Comparisons never give NULL. A column against text, a date or NULL
      // is two-valued: NULL sorts below every value and equals NULL.
      {'C', "Name = 'x'", "Name=NULL", "FALSE"},
      {'C', "Name <> 'x'", "Name=NULL", "TRUE"},
      {'C', "Name < 'x'", "Name=NULL", "TRUE"},
      {'C', "Name > 'x'", "Name=NULL", "FALSE"},
      {'C', "Qty = NULL", "Qty=NULL", "TRUE"},
      {'C', "D < DATE '2020-01-01'", "D=NULL", "TRUE"},
      // Column against a number: three-valued, every operator False.
      {'C', "Qty = 5", "Qty=NULL", "FALSE"},
      {'C', "Qty <> 5", "Qty=NULL", "FALSE"},
      {'C', "Qty < 5", "Qty=NULL", "FALSE"},
      {'C', "Qty >= 5", "Qty=NULL", "FALSE"},
      {'C', "Qty <> 5", "Qty=4", "TRUE"},
      {'C', "Qty = Big", "Qty=NULL;Big=NULL", "FALSE"},
      // Text against a value not known when parsing (a function) is
      // two-valued too.
      {'C', "UPPER(Name) <> 'X'", "Name=NULL", "TRUE"},
      // SQL text compares case-sensitively; dates compare with date texts.
      {'C', "Name = 'ABC'", "Name=abc", "FALSE"},
      {'C', "D = '2024-03-05'", "D=05.03.2024", "TRUE"},
      {'C', "DT = '2024-03-05'", "DT=05.03.2024", "TRUE"},
      {'C', "DT = '2024-03-05'", "DT=05.03.2024 10:00:00", "FALSE"},
      {'C', "DT > '2024-03-05'", "DT=05.03.2024 10:00:00", "TRUE"},
      {'C', "DT < '2024-03-05'", "DT=04.03.2024 23:59:59", "TRUE"},
      // Column names are matched without regard to case, with or without
      // a table name.
      {'C', "name = 'x' AND t.QTY = 2", "Name=x;Qty=2", "TRUE"},
      // A text column against a number compares as text.
      {'C', "Name = 1", "Name=1", "TRUE"},
      {'C', "Name = 1", "Name=01", "FALSE"},
      {'C', "Name = 1", "Name=x", "FALSE"},
      {'C', "Name = 1 AND Name IN ('3', '1')", "Name=1", "TRUE"},
      {'C', "Name = W", "Name=abc;W=abc", "TRUE"},
      // IN lists and BETWEEN compare texts without regard to case; a NULL
      // item never matches.
      {'C', "Qty IN (1, NULL)", "Qty=2", "FALSE"},
      {'C', "Qty IN (1, NULL)", "Qty=1", "TRUE"},
      {'C', "Qty IN (1)", "Qty=NULL", "NULL"},
      {'C', "Qty NOT IN (1)", "Qty=NULL", "NULL"},
      {'C', "Qty NOT IN (1, 3)", "Qty=2", "TRUE"},
      {'C', "Name IN ('ABC')", "Name=abc", "TRUE"},
      {'C', "Name BETWEEN 'A' AND 'C'", "Name=b", "TRUE"},
      {'C', "Qty BETWEEN 1 AND NULL", "Qty=1", "NULL"},
      {'C', "Qty BETWEEN 1 AND 3", "Qty=NULL", "NULL"},
      {'C', "Qty NOT BETWEEN 1 AND 3", "Qty=5", "TRUE"},
      {'C', "Qty NOT BETWEEN 1 AND 3", "Qty=NULL", "NULL"},
      // LIKE matches a NULL value as the empty text; a NULL pattern gives
      // NULL; the types must combine to text.
      {'C', "Name LIKE '%'", "Name=NULL", "TRUE"},
      {'C', "Name LIKE NULL", "Name=x", "NULL"},
      {'C', "Name NOT LIKE NULL", "Name=x", "NULL"},
      {'C', "Name LIKE 'a_c'", "Name=abc", "TRUE"},
      {'C', "Name NOT LIKE 'a%c'", "Name=abc", "FALSE"},
      {'C', "Name LIKE 'A%C'", "Name=abc", "FALSE"},
      {'C', "Name LIKE 'ab%'", "Name=NULL", "FALSE"},
      {'C', "Name NOT LIKE 'ab%'", "Name=NULL", "TRUE"},
      {'C', "Name LIKE 'ab%'", "Name=abX", "TRUE"},
      {'C', "Name LIKE 'a!%%' ESCAPE '!'", "Name=a%b", "TRUE"},
      {'C', "Name LIKE 'a!%%' ESCAPE '!'", "Name=ab", "FALSE"},
      {'C', "Qty LIKE Flag", "Qty=5;Flag=1", "E30120"},
      {'C', "W LIKE 'a%b'", "W=aXb", "TRUE"},
      // IS [NOT] NULL, IS [NOT] UNKNOWN.
      {'C', "Qty IS NULL", "Qty=NULL", "TRUE"},
      {'C', "Qty IS NOT NULL", "Qty=NULL", "FALSE"},
      {'C', "Flag IS UNKNOWN", "Flag=NULL", "TRUE"},
      // Arithmetic: NULL makes a number NULL; concatenation skips it.
      {'V', "Qty + 1", "Qty=NULL", "NULL"},
      {'V', "Qty * 2", "Qty=NULL", "NULL"},
      {'V', "-Qty", "Qty=NULL", "NULL"},
      {'V', "Qty / 2", "Qty=NULL", "NULL"},
      {'V', "'a' || Name", "Name=NULL", "a"},
      {'V', "'a' || Name || 'b'", "Name=NULL", "ab"},
      {'V', "Name || 1", "Name=x", "x1"},
      {'V', "Qty / 0", "Qty=1", "E30128"},
      {'V', "Qty - 1", "Qty=3", "2"},
      // CAST keeps NULL, with the target type.
      {'V', "CAST(Qty AS VARCHAR)", "Qty=NULL", "NULL"},
      {'V', "CAST(Qty AS VARCHAR(1))", "Qty=123", "1"},
      // CASE: a simple CASE compares two-valued and without regard to
      // case, so NULL matches NULL; a searched CASE raises on a NULL
      // condition (30016).
      {'V', "CASE NULL WHEN NULL THEN 1 END", "", "1"},
      {'V', "CASE 'a' WHEN 'A' THEN 1 END", "", "1"},
      {'V', "CASE Qty WHEN 1 THEN 'x' END", "Qty=NULL", "NULL"},
      {'V', "CASE Qty WHEN 1 THEN 'x' ELSE 'y' END", "Qty=2", "y"},
      {'V', "CASE WHEN Flag THEN 1 ELSE 2 END", "Flag=NULL", "E30016"},
      {'V', "CASE WHEN Flag AND TRUE THEN 1 ELSE 2 END", "Flag=NULL", "E30016"},
      {'V', "CASE WHEN Qty = 5 THEN 1 ELSE 2 END", "Qty=NULL", "2"},
      {'V', "COALESCE(NULL, NULL)", "", "NULL"},
      {'V', "COALESCE(NULL, 1, 2)", "", "1"},
      {'V', "COALESCE(Qty, Amount, 3)", "Qty=NULL;Amount=NULL", "3"},
      // Functions.
      {'V', "UPPER(Name)", "Name=NULL", "NULL"},
      {'V', "LENGTH(Name)", "Name=NULL", "0"},
      {'V', "POS('b', Name)", "Name=NULL", "0"},
      {'V', "SUBSTRING(Name FROM 2)", "Name=NULL", "NULL"},
      {'V', "SUBSTRING('abc' FROM Qty)", "Qty=NULL", "E30016"},
      {'V', "EXTRACT(YEAR FROM D)", "D=NULL", "NULL"},
      {'V', "ABS(Qty)", "Qty=NULL", "NULL"},
      {'V', "SQR(Qty)", "Qty=NULL", "NULL"},
      {'V', "SQRT(Qty)", "Qty=NULL", "E30016"},
      {'V', "ROUND(Amount)", "Amount=NULL", "E30016"},
      // Subqueries need a query around them.
      {'C', "Qty IN (SELECT x FROM t)", "Qty=1", "E30543"},
      {'C', "EXISTS (SELECT x FROM t)", "", "E30543"},
  };
  ExprRow row;
  for (const RuleCase& c : cases) EXPECT_EQ(Evaluate(row, c), c.Expected) << c.Text << " with " << c.Row;
}

// A date or time compared with text reads the text as one. A condition
// asked row after row keeps what it read; each row must still answer as a
// condition made for that row alone, when the text changes from row to row,
// reads as no date, or is NULL.
TEST(ExprRules, DateAgainstTextAnswersEachRowAsAlone) {
  struct Case {
    const char* Text;
    std::vector<const char*> Rows;
    const char* Expected;
  };
  const Case cases[] = {
      {"D BETWEEN '2024-03-01' AND '2024-03-31'",
       {"D=05.03.2024", "D=01.04.2024", "D=NULL", "D=01.03.2024", "D=29.02.2024"}, "TRUE FALSE NULL TRUE FALSE"},
      {"DT BETWEEN Name AND '2024-03-31'",
       {"DT=05.03.2024;Name=2024-03-01", "DT=05.03.2024;Name=2024-03-06", "DT=05.03.2024;Name=NULL",
        "DT=05.03.2024;Name=x", "DT=05.03.2024;Name=2024-03-05"},
       "TRUE FALSE NULL E30051 TRUE"},
      {"D = Name",
       {"D=05.03.2024;Name=2024-03-05", "D=05.03.2024;Name=2024-03-06", "D=06.03.2024;Name=2024-03-06",
        "D=06.03.2024;Name=x", "D=06.03.2024;Name=2024-03-06", "D=NULL;Name=2024-03-06"},
       "TRUE FALSE TRUE E30051 TRUE FALSE"},
      {"Name < D", {"D=05.03.2024;Name=2024-03-04", "D=05.03.2024;Name=2024-03-05", "D=05.03.2024;Name=2024-03-04"},
       "TRUE FALSE TRUE"},
      {"D >= '2024-03-05'", {"D=05.03.2024", "D=04.03.2024", "D=NULL"}, "TRUE FALSE FALSE"},
      {"T > '10:00:00'", {"T=10:00:01", "T=09:59:59"}, "TRUE FALSE"},
  };
  auto answer = [](vlm::TVLMExpression& E) {
    try {
      return Truth(E);
    } catch (const EVLMException& e) {
      return "E" + std::to_string(e.NativeError());
    }
  };
  for (const Case& c : cases) {
    ExprRow row;
    auto kept = Condition(row, c.Text);
    std::string answers;
    for (const char* r : c.Rows) {
      row.Fill(r);
      const std::string got = answer(*kept);
      EXPECT_EQ(got, answer(*Condition(row, c.Text))) << c.Text << " with " << r;
      answers += (answers.empty() ? "" : " ") + got;
    }
    EXPECT_EQ(answers, c.Expected) << c.Text;
  }
}

TEST(ExprRules, FilterCaseFlagReachesComparisonsAndLike) {
  ExprRow row;
  row.Set("Name", "abc");
  for (const char* text : {"Name = 'ABC'", "Name LIKE 'A%C'", "Name LIKE 'AB%'", "Name >= 'ABC'"}) {
    EXPECT_EQ(Truth(*Condition(row, text, true)), "TRUE") << text;
    EXPECT_EQ(Truth(*Condition(row, text, false)), "FALSE") << text;
  }
}

// A pattern with text between two "%" is answered by a search for the
// text; every pattern near that form must answer as the general matcher
// does: wildcards inside, escapes (also of the closing "%"), a doubled "%"
// at the end (at least one more character), NULL as the empty text, and
// the case flag of a filter.
TEST(ExprRules, LikeOfTextBetweenWildcardsAnswersAsTheGeneralMatcher) {
  const char* const patterns[] = {"%b%",  "%bc%",  "%B%",   "%%",     "%_%",   "%b_%",  "%!%%",
                                  "%a!%", "%!!%",  "%x!_y%", "%%b%",  "%b%%",  "%a!b%", "%!a%"};
  const char* const values[] = {"", "abc", "b", "ab%c", "a%", "x_y", "xay", "a!b", "BB", "ab", "a", nullptr};
  ExprRow row;
  for (const bool caseInsensitive : {false, true}) {
    for (const char* p : patterns) {
      for (const bool escape : {false, true}) {
        const std::string text = std::string("Name LIKE '") + p + "'" + (escape ? " ESCAPE '!'" : "");
        auto e = Condition(row, text, caseInsensitive);
        for (const char* v : values) {
          if (v) {
            row.Set("Name", v);
          } else {
            row.SetNull("Name");
          }
          const bool expected = MatchLikePatternAnsi(v ? v : "", p, escape, '!', caseInsensitive);
          EXPECT_EQ(Truth(*e), expected ? "TRUE" : "FALSE")
              << text << " on " << (v ? v : "NULL") << (caseInsensitive ? " without regard to case" : "");
        }
      }
    }
  }
  // A pattern that changes from row to row is worked out anew.
  auto e = Condition(row, "Name LIKE '%' || CAST(Qty AS VARCHAR(5)) || '%'");
  const struct {
    const char* Name;
    int64_t Qty;
    const char* Expected;
  } rows[] = {{"a12b", 12, "TRUE"}, {"a12b", 3, "FALSE"}, {"a3", 3, "TRUE"}, {"a3", 12, "FALSE"}};
  for (const auto& r : rows) {
    row.Set("Name", r.Name);
    row.SetInt("Qty", r.Qty);
    EXPECT_EQ(Truth(*e), r.Expected) << r.Name << " " << r.Qty;
  }
}

// What a scan may fill in of each record: the plain columns a condition
// reads; nothing it can name when a subquery or another cursor's column
// reads more.
TEST(ExprRules, ColumnsReadNameWhatAScanMustFillIn) {
  ExprRow row;
  std::vector<int32_t> columns;
  auto e = Condition(row, "Qty > 1 AND (Name LIKE '%a%' OR Qty < 0)");
  ASSERT_TRUE(ExpressionColumnsRead(*e, row.Cursor, columns));
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  EXPECT_EQ(columns, (std::vector<int32_t>{row.No("Name"), row.No("Qty")}));
  ExprRow other;
  columns.clear();
  EXPECT_FALSE(ExpressionColumnsRead(*e, other.Cursor, columns));
  columns.clear();
  EXPECT_FALSE(ExpressionColumnsRead(*Condition(row, "Qty IN (SELECT x FROM t)"), row.Cursor, columns));
}

TEST(ExprRules, ConditionResultOfGetValueAndGetResult) {
  ExprRow row;
  auto e = Condition(row, "Qty IN (1)");
  EXPECT_TRUE(e->GetValue(true)->IsNull());
  EXPECT_FALSE(e->GetResult());  // NULL reads as False
  TVLMExpression empty;
  EXPECT_EQ(empty.GetValue(false), nullptr);
  EXPECT_EQ(Raised([&] { empty.GetResult(); }).NativeError(), 30110);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(ExprRules, ColumnsFollowTheRecordBufferTheyAreBoundTo) {
  ExprRow row;
  auto e = Condition(row, "Qty > 10");
  uint8_t* other = row.Cursor.AllocateRecordBuffer();
  row.Cursor.InternalInitRecord(other, true);
  row.SetInt("Qty", 5);
  vlm::TVLMVariant v;
  v.SetAsInteger(20);
  row.Cursor.SetFieldValue(v, row.No("Qty"), true, other);
  EXPECT_EQ(Truth(*e), "FALSE");
  e->AssignCursorBuffer(other);
  EXPECT_EQ(Truth(*e), "TRUE");
  e->AssignCursorBuffer(row.Cursor.CurrentRecordBuffer);
  EXPECT_EQ(Truth(*e), "FALSE");
  row.Cursor.FreeRecordBuffer(other);
  EXPECT_EQ(Raised([&] { Condition(row, "Nope = 1"); }).NativeError(), 30115);
}

TEST(ExprRules, MemoColumnsAreReadThroughTheirTable) {
  // A memo's text is not in the record: without the session layer's
  // cursor there is no table to read it from.
  TTestCursor cursor;
  TVLMFieldDefs defs;
  FillColumns(defs, {{"Text", aftMemo, 0}});
  defs.RecalcFieldOffsets();
  cursor.FieldDefs.Assign(defs);
  cursor.InitRecordLayout();
  cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  TVLMExprNodeField field(&cursor, "Text", "");
  EXPECT_TRUE(field.GetDataValue()->IsNull());
  SetBufferBit(false, 0, cursor.CurrentRecordBuffer);
  EXPECT_EQ(Raised([&] { field.GetDataValue(); }).NativeError(), 30546);
  cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
}

TEST(ExprRules, WideConstantAgainstAnsiColumnBecomesAnsi) {
  ExprRow row;
  TVLMSQLParams params;
  TVLMSQLParam* p = params.AddCreated();
  p->Name = "p";
  p->SetAsWideString(u"abc");
  TVLMLexer lexer("Name = :p", &params, false);
  lexer.GetNextCommand();
  TVLMExpression e;
  e.LCursor = &row.Cursor;
  e.ParseForBooleanExpression(nullptr, &lexer);
  EXPECT_EQ(e.Root()->Child(1)->Value.DataType(), bftVarchar);
}

// ---------------------------------------------------------------------------
// Types and sizes

struct TypeCase {
  const char* Text;
  TVLMAdvancedFieldType Type;
  int32_t Size;
};

TEST(ExprRules, TypesAndSizes) {
  const TypeCase cases[] = {
      {"1", aftInteger, 0},
      {"'abc'", aftString, 3},
      {"Qty + 1", aftInteger, 0},
      {"Qty + Amount", aftDouble, 0},
      {"Name", aftString, 21},
      {"Name || 'xy'", aftString, 23},
      {"CAST(Qty AS VARCHAR)", aftString, 11},
      {"CAST(Big AS VARCHAR)", aftString, 20},
      {"CAST(Amount AS VARCHAR)", aftString, 26},
      {"CAST(Flag AS VARCHAR)", aftString, 5},
      {"CAST(Name AS VARCHAR)", aftString, 21},
      {"CAST(Qty AS VARCHAR(7))", aftString, 7},
      {"CAST(Name AS INTEGER)", aftInteger, 0},
      {"UPPER(Name)", aftString, 21},
      {"SUBSTRING(Name FROM 2)", aftString, 21},
      {"LENGTH(Name)", aftInteger, 0},
      {"CASE WHEN Qty = 1 THEN 'abc' ELSE 'de' END", aftString, 3},
      {"COALESCE(Qty, Amount)", aftDouble, 8},
      {"EXTRACT(DAY FROM D)", aftWord, 0},
      {"CURRENT_DATE", aftDate, 0},
      {"CURRENT_TIME", aftTime, 0},
      {"SYSDATE", aftDateTime, 0},
      {"ROUND(Amount)", aftInteger, 0},
      {"ROUND(Amount, 2)", aftDouble, 0},
      {"ABS(Qty)", aftInteger, 0},
      {"SQRT(Qty)", aftDouble, 0},
      {"SUM(Qty)", aftLargeint, 0},
      {"SUM(Amount)", aftDouble, 0},
      {"AVG(Qty)", aftDouble, 0},
      {"MAX(Name)", aftString, 21},
      {"COUNT(*)", aftInteger, 0},
  };
  ExprRow row;
  for (const TypeCase& c : cases) {
    ValueExpr v = Value(&row, c.Text);
    EXPECT_EQ(v.Expr->GetDataType(), c.Type) << c.Text;
    EXPECT_EQ(v.Expr->GetDataSize(), c.Size) << c.Text;
  }
}

TEST(ExprRules, CaseBranchesAreCastToTheCommonType) {
  ExprRow row;
  row.SetInt("Qty", 1);
  ValueExpr v = Value(&row, "CASE WHEN Qty = 1 THEN Qty ELSE Amount END");
  EXPECT_EQ(v.Get()->DataType(), bftSignedInt32);
  EXPECT_EQ(v.Expr->GetDataType(), aftDouble);
  v.Expr->GetDataSize();  // casts the branches
  EXPECT_EQ(v.Get()->DataType(), bftDouble);
  ValueExpr concat = Value(&row, "Name || Qty");
  concat.Expr->GetDataSize();
  EXPECT_EQ(Shape(concat.Expr->Root()), "CONCAT(Name,CAST(Qty))");
}

TEST(ExprRules, CastCutsTextsToTheirSize) {
  EXPECT_EQ(Eval("CAST('abcdef' AS VARCHAR(3))"), "abc");
  EXPECT_EQ(Eval("CAST(12.5 AS INTEGER)"), "12");
  EXPECT_EQ(Eval("CAST(NULL AS VARCHAR(3))"), "NULL");
  const std::string longText(5000, 'x');
  EXPECT_EQ(Eval("CAST('" + longText + "' AS VARCHAR)").size(), 4096u);
  ValueExpr v = Value(nullptr, "CAST(NULL AS DATE)");
  EXPECT_EQ(v.Get()->DataType(), bftDate);
}

TEST(ExprRules, UnknownTypeCannotBeCastToText) {
  ValueExpr v = Value(nullptr, "CAST(NULL AS VARCHAR)");
  // The NULL literal's type is Integer: 11 characters.
  EXPECT_EQ(v.Expr->GetDataSize(), 11);
  auto node = std::make_unique<TVLMExprNodeConst>();
  TVLMExprNodeCast cast(std::move(node), aftString, nullptr);
  EXPECT_EQ(Raised([&] { cast.GetDataSize(); }).NativeError(), 30466);
}

TEST(ExprRules, BaseTypeFoldAndUnknownOperators) {
  TVLMExprNodeBoolean lonely(doAND, false, false);
  EXPECT_EQ(Raised([&] { lonely.GetDataType(); }).NativeError(), 30283);
  TVLMExprNodeBoolean wrong(doADD, false, false);
  EXPECT_EQ(Raised([&] { wrong.GetDataValue(); }).NativeError(), 30116);
  TVLMExprNodeArithmetic arith(doAND, std::make_unique<TVLMExprNodeConst>(), false, false);
  EXPECT_EQ(Raised([&] { arith.GetDataValue(); }).NativeError(), 30121);
  TVLMExprNodeField unbound(nullptr, "x", "");
  EXPECT_EQ(Raised([&] { unbound.GetDataValue(); }).NativeError(), 30196);
  EXPECT_EQ(Raised([&] { unbound.GetDataType(); }).NativeError(), 30284);
  EXPECT_EQ(Raised([&] { unbound.AssignCursor(nullptr, nullptr, nullptr); }).NativeError(), 30202);
  const EVLMException nowhere = Raised([&] { unbound.AssignAO(nullptr, nullptr, nullptr); });
  EXPECT_EQ(nowhere.NativeError(), 30197);
  EXPECT_EQ(std::string(nowhere.Message()), "Field '.x' not found - Native error: 30197");
  TVLMExprNodeComparison foreign(doADD, std::make_unique<TVLMExprNodeConst>(), std::make_unique<TVLMExprNodeConst>(),
                                 true, false, false);
  EXPECT_EQ(Raised([&] { foreign.GetDataValue(); }).NativeError(), 30117);
  EXPECT_EQ(DataOperatorText(doNOTLIKE), "NOT LIKE");
  EXPECT_EQ(DataOperatorText(doCOUNTALL), "COUNT(*)");
  EXPECT_EQ(DataOperatorText(doABS), "unknown");
  EXPECT_EQ(MirrorComparison(doGE), doLE);
  EXPECT_EQ(NegateComparison(doGT), doLE);
  EXPECT_EQ(NegateComparison(doADD), doUNDEFINED);
}

// ---------------------------------------------------------------------------
// Aggregates, driven as a grouping operator drives them.

std::vector<std::string> Aggregate(const std::vector<const char*>& Texts, const std::vector<const char*>& Rows) {
  ExprRow row;
  std::vector<ValueExpr> exprs;
  for (const char* t : Texts) exprs.push_back(Value(&row, t));
  for (ValueExpr& e : exprs) e.Expr->Init();
  for (const char* r : Rows) {
    row.Fill(r);
    for (ValueExpr& e : exprs) e.Expr->Accumulate();
  }
  std::vector<std::string> out;
  for (ValueExpr& e : exprs) {
    const TVLMVariant* v = e.Get();
    out.push_back(v->IsNull() ? "NULL" : v->AsAnsiString());
  }
  return out;
}

TEST(ExprRules, AggregatesOverNullsAndEmptyGroups) {
  const std::vector<const char*> texts = {"COUNT(Qty)", "COUNT(*)", "SUM(Qty)", "AVG(Qty)", "MIN(Qty)", "MAX(Qty)"};
  EXPECT_EQ(Aggregate(texts, {"Qty=1", "Qty=NULL", "Qty=3"}),
            (std::vector<std::string>{"2", "3", "4", "2", "1", "3"}));
  EXPECT_EQ(Aggregate(texts, {"Qty=NULL", "Qty=NULL"}),
            (std::vector<std::string>{"0", "2", "NULL", "NULL", "NULL", "NULL"}));
  EXPECT_EQ(Aggregate(texts, {}), (std::vector<std::string>{"0", "0", "NULL", "NULL", "NULL", "NULL"}));
  // Texts: MIN and MAX compare without regard to case; the first of equal
  // ones stays.
  EXPECT_EQ(Aggregate({"MAX(Name)", "MIN(Name)"}, {"Name=a", "Name=B", "Name=b"}),
            (std::vector<std::string>{"B", "a"}));
  // The value kept is a copy: the row moving on does not change it.
  EXPECT_EQ(Aggregate({"MAX(Name) || ''"}, {"Name=z", "Name=a"}), (std::vector<std::string>{"z"}));
}

TEST(ExprRules, AggregateErrorsAndFlags) {
  ExprRow row;
  row.Set("Name", "x");
  ValueExpr sum = Value(&row, "SUM(Name)");
  sum.Expr->Init();
  EXPECT_EQ(Raised([&] { sum.Expr->Accumulate(); }).NativeError(), 30132);
  ValueExpr avg = Value(&row, "AVG(Name)");
  avg.Expr->Init();
  EXPECT_EQ(Raised([&] { avg.Expr->Accumulate(); }).NativeError(), 30133);
  // DISTINCT takes each value once.
  EXPECT_EQ(Aggregate({"SUM DISTINCT (Qty)", "COUNT DISTINCT (Qty)", "AVG DISTINCT (Qty)"},
                      {"Qty=2", "Qty=2", "Qty=NULL", "Qty=4"}),
            (std::vector<std::string>{"6", "2", "3"}));
  EXPECT_TRUE(Value(&row, "COUNT(*)").Expr->IsAggregatedCountAll());
  EXPECT_FALSE(Value(&row, "COUNT(*) + 1").Expr->IsAggregatedCountAll());
  EXPECT_TRUE(Value(&row, "COUNT(*) + 1").Expr->IsAggregated());
  EXPECT_FALSE(Value(&row, "Qty + 1").Expr->IsAggregated());
  ValueExpr all = Value(&row, "COUNT(*)");
  all.Expr->Init();
  all.Expr->SetCountAll(42);
  EXPECT_EQ(all.Get()->AsInteger(), 42);
}

TEST(ExprRules, GroupByAndPseudonyms) {
  ExprRow row;
  EXPECT_TRUE(Value(&row, "Qty + 1").Expr->CanBeUsedInGroupBy("qty"));
  EXPECT_FALSE(Value(&row, "Name").Expr->CanBeUsedInGroupBy("Qty;Amount"));
  EXPECT_TRUE(Value(&row, "COUNT(Name)").Expr->CanBeUsedInGroupBy("Qty"));
  ValueExpr v = Value(nullptr, "k + x.k");
  std::vector<TVLMSelectListItem> list(2);
  list[0].FieldName = "a";
  list[0].Pseudonym = "K";
  list[1].FieldName = "b";
  list[1].Pseudonym = "k";
  list[1].IsExpression = true;
  v.Expr->ReplacePseudonyms(list);
  EXPECT_EQ(Shape(v.Expr->Root()), "ADD(a,x.k)");
}

TEST(ExprRules, RownumCountsEvaluations) {
  ValueExpr v = Value(nullptr, "ROWNUM");
  EXPECT_EQ(v.Get()->AsInteger(), 1);
  EXPECT_EQ(v.Get()->AsInteger(), 2);
  EXPECT_EQ(v.Get()->AsInteger(), 3);
}

TEST(ExprRules, AndMovesAndRemoval) {
  TVLMExpression a, b;
  a.ParseForFilter(nullptr, "x = 1", false, false);
  b.ParseForFilter(nullptr, "y = 2 AND z = 3", false, false);
  a.AddAndMoveNodesFromExpression(b);
  EXPECT_EQ(Shape(a.Root()), "AND(EQ(x,1),EQ(y,2),EQ(z,3))");
  EXPECT_EQ(b.Root(), nullptr);
  TVLMExpression c;
  c.AddAndMoveNodesFromExpression(a);
  EXPECT_EQ(Shape(c.Root()), "AND(EQ(x,1),EQ(y,2),EQ(z,3))");
  std::string table, field;
  EXPECT_EQ(Raised([&] { c.GetFieldInfo(table, field); }).NativeError(), 30198);
  ValueExpr f = Value(nullptr, "t.col");
  f.Expr->GetFieldInfo(table, field);
  EXPECT_EQ(table + "." + field, "t.col");
  EXPECT_TRUE(f.Expr->IsField());
  EXPECT_TRUE(Value(nullptr, "col + 1").Expr->IsFieldsExpression());
  EXPECT_FALSE(Value(nullptr, "UPPER(col) || 'x'").Expr->IsFieldsExpression());
}

// ---------------------------------------------------------------------------
// Node kinds

// The planner tells columns and constants by the node's kind tag; over every
// node of parsed filters and values the tag answers what a cast would.
TEST(ExprRules, KindTagAnswersAsTheCast) {
  ExprRow row;
  TVLMSQLParams params;
  TVLMSQLParam* p = params.AddCreated();
  p->Name = "p";
  p->SetAsAnsiString("abc");
  const char* filters[] = {"Name = 'a'", "UPPER(Name) = 'ABC'", "Qty BETWEEN 1 AND 5", "Qty + 1 > Amount",
                           "Name LIKE 'a%'", "Qty IN (1, 2, 3)", "D IS NULL", "NOT (Flag = TRUE) OR Big < 7"};
  const char* values[] = {"Qty * 2 + Amount", "CASE WHEN Flag THEN Qty ELSE 3 END", "CAST(Qty AS VARCHAR(5))",
                          "'x' || Name || :p"};
  size_t fields = 0, consts = 0;
  const auto check = [&](TVLMExprNode* Root) {
    ASSERT_NE(Root, nullptr);
    std::vector<TVLMExprNode*> nodes{Root};
    while (!nodes.empty()) {
      TVLMExprNode* n = nodes.back();
      nodes.pop_back();
      EXPECT_EQ(AsFieldNode(n), dynamic_cast<TVLMExprNodeField*>(n));
      EXPECT_EQ(AsConstNode(n), dynamic_cast<TVLMExprNodeConst*>(n));
      fields += AsFieldNode(n) != nullptr;
      consts += AsConstNode(n) != nullptr;
      for (size_t i = 0; i < n->ChildCount(); ++i) nodes.push_back(n->Child(i));
    }
  };
  for (const char* f : filters) {
    SCOPED_TRACE(f);
    check(Condition(row, f)->Root());
  }
  for (const char* v : values) {
    SCOPED_TRACE(v);
    check(Value(&row, v, &params).Expr->Root());
  }
  EXPECT_GT(fields, 0u);
  EXPECT_GT(consts, 0u);
  EXPECT_EQ(AsFieldNode(nullptr), nullptr);
  EXPECT_EQ(AsConstNode(nullptr), nullptr);
}

}  // namespace
}  // namespace quvtest
