// The built-in functions: each with a normal call, a NULL argument and a
// bad argument (its native code and text), and the math functions' domain
// and range.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/components/VLMServices.h"
#include "tests/engine/sql/ExprTestUtil.h"

namespace quvtest {
namespace {

using namespace vlm;

// A value, "NULL", or "E<code>: <message without the native error>".
std::string Result(const std::string& Text, ExprRow* Row = nullptr) {
  // The value path and the error path both end as plain text, so one table of strings can state
  // both outcomes. Only EVLMException is turned into text; an exception of an unrelated type
  // passes through and fails the test.
  try {
    return Eval(Text, Row);
  } catch (const EVLMException& e) {
    // The expected texts leave out the native suffix because its number already stands in front.
    // If the separator is absent, find gives npos and substr keeps the whole message. ACOS(2) thus
    // reads "E30541: Argument out of range in function 'ACOS'".
    const std::string m = e.Message();
    return "E" + std::to_string(e.NativeError()) + ": " + m.substr(0, m.find(" - Native error: "));
  }
}

// One table line: the SQL expression, the column assignments handed to ExprRow::Fill, such as
// "Qty=5", and the text Result must give. The pointers refer to string literals, so nothing is
// owned here.
struct FunctionCase {
  const char* Text;
  const char* Row;
  const char* Expected;
};

// Runs the cases in order on one shared row, which is filled again before each evaluation. The
// expectation is non-fatal, so one wrong case does not hide those after it, and the failure text
// names both the expression and the row.
void Check(const std::vector<FunctionCase>& Cases) {
  ExprRow row;
  for (const FunctionCase& c : Cases) {
    row.Fill(c.Row);
    EXPECT_EQ(Result(c.Text, &row), c.Expected) << c.Text << " with " << c.Row;
  }
}

// Text is handled as one byte per character: the three bytes E4 62 63 have LENGTH 3. Literals such
// as "\xDF" "e" are split because a C++ hex escape takes every hex digit that follows, so "\xDFe"
// would be one oversized escape. Joining them changes or breaks the test.
TEST(ExprFunctions, StringFunctions) {
  // Columns count from 1 and point at the offending token: in "UPPER W" the W is the seventh
  // character. "LTRIM(1" instead reports column 6, the parenthesis left open. NULL text differs by
  // function: UPPER, TRIM and SUBSTRING pass it on, while LENGTH and POS give 0. A NULL start
  // position in SUBSTRING raises 30016. The appended '|' makes blanks left at the end visible.
  Check({
      {"UPPER('gr\xFC\xDF" "e')", "", "GR\xDC\xDF" "E"},
      {"UPPER(Name)", "Name=NULL", "NULL"},
      {"UPPER(5)", "", "5"},
      {"UPPER W", "", "E30090: Token '(' expected, but 'W' found at line 1, column 7"},
      {"UPPER(W 1)", "", "E30091: Token ')' expected, but '1' found at line 1, column 9"},
      {"UPPER()", "", "E30092: String argument expected for function 'UPPER', but ')' found at line 1, column 7"},
      {"LOWER('\xC4" "bC')", "", "\xE4" "bc"},
      {"LOWER(Name)", "Name=NULL", "NULL"},
      {"LOWER()", "", "E30092: String argument expected for function 'LOWER', but ')' found at line 1, column 7"},
      {"TRIM('  a b  ')", "", "a b"},
      {"TRIM(Name)", "Name=NULL", "NULL"},
      {"TRIM('   ')", "", "NULL"},
      {"TRIM(,)", "", "E30092: String argument expected for function 'TRIM', but ',' found at line 1, column 6"},
      {"LTRIM('  a  ') || '|'", "", "a  |"},
      {"LTRIM(Name)", "Name=NULL", "NULL"},
      {"LTRIM(1", "", "E30059: Missing symbol ')' at line 1, column 6"},
      {"RTRIM('  a  ') || '|'", "", "  a|"},
      {"RTRIM(Name)", "Name=NULL", "NULL"},
      {"RTRIM 'a'", "", "E30090: Token '(' expected, but 'a' found at line 1, column 7"},
      {"UPPER(W)", "W=abc", "ABC"},
      {"LENGTH('abc')", "", "3"},
      {"LENGTH(W)", "W=\xE4" "bc", "3"},
      {"LENGTH(Name)", "Name=NULL", "0"},
      {"LENGTH()", "", "E30085: Argument expected for function 'LENGTH' at line 1, column 8"},
      {"LENGTH 'a'", "", "E30083: Token '(' expected, but 'a' found at line 1, column 8"},
      {"LENGTH('a' 'b')", "", "E30084: Token ')' expected, but 'b' found at line 1, column 12"},
      {"POS('b', 'abc')", "", "2"},
      {"POSITION('b' IN 'abc')", "", "2"},
      {"POS('', 'abc')", "", "0"},
      {"POS('x', 'abc')", "", "0"},
      {"POS('b', Name)", "Name=NULL", "0"},
      {"POS('b', W)", "W=abc", "2"},
      {"POS()", "", "E30079: Argument expected for function 'POS' at line 1, column 5"},
      {"POS('a' 'b')", "", "E30080: Token ',' or 'IN' expected, but 'b' found at line 1, column 9"},
      {"POS('a', )", "", "E30081: Argument expected for function 'POS' at line 1, column 10"},
      {"POS('a', 'b' 'c')", "", "E30082: Token ')' expected, but 'c' found at line 1, column 14"},
      {"POS 'a'", "", "E30078: Token '(' expected, but 'a' found at line 1, column 5"},
      {"SUBSTRING('abcdef' FROM 3)", "", "cdef"},
      {"SUBSTRING('abcdef', 2, 3)", "", "bcd"},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "", "bcd"},
      {"SUBSTRING('abc', 0, 2)", "", "ab"},
      {"SUBSTRING('abc', 5)", "", "NULL"},
      {"SUBSTRING('abc', 2, -1)", "", "NULL"},
      {"SUBSTRING(Name, 2)", "Name=NULL", "NULL"},
      {"SUBSTRING('abc', Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"SUBSTRING()", "", "E30099: Argument expected for function 'SUBSTRING' at line 1, column 11"},
      {"SUBSTRING('a' 2)", "", "E30100: Token ',' or 'from' expected, but '2' found at line 1, column 15"},
      {"SUBSTRING('a', 'b')", "", "E30101: Argument expected for function 'SUBSTRING' at line 1, column 16"},
      {"SUBSTRING('a', 1 2)", "", "E30103: Token ')' or ',' or 'FOR' expected, but '2' found at line 1, column 18"},
      {"SUBSTRING('a', 1, 2 3)", "", "E30104: Token ')' expected, but '3' found at line 1, column 21"},
      {"SUBSTRING 'a'", "", "E30098: Token '(' expected, but 'a' found at line 1, column 11"},
      {"'a' || NULL || 'b'", "", "a"},
      {"'a' || Name || 'b'", "Name=NULL", "ab"},
      {"Qty || 'x'", "Qty=5", "5x"},
  });
}

// Results print with a decimal comma while SQL literals use a point, so ABS of -2.5 is expected as
// "2,5". Only ABS and SQR hand a NULL through; the other functions in the table raise 30016 for
// it.
TEST(ExprFunctions, MathFunctions) {
  // 30541 means the argument lies outside the function's domain, 30542 that the result does not
  // fit. POWER(0, -1) would divide by zero and counts as a domain error; EXP(1000) exceeds the
  // largest double and CEIL(1e300) any 64-bit integer. RAND(1) can be compared exactly because 0
  // is the only whole number from 0 up to but excluding 1.
  Check({
      {"ABS(-5)", "", "5"},
      {"ABS(Amount)", "Amount=-2.5", "2,5"},
      {"ABS(Qty)", "Qty=NULL", "NULL"},
      {"ABS('x')", "", "E20262: Argument expected for function 'ABS' at line 1, column 5"},
      {"ABS 1", "", "E20261: Token '(' expected, but '1' found at line 1, column 5"},
      {"ABS(1 2)", "", "E20263: Token ')' expected, but '2' found at line 1, column 7"},
      {"ACOS(1)", "", "0"},
      {"ACOS(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"ACOS(2)", "", "E30541: Argument out of range in function 'ACOS'"},
      {"ASIN(0)", "", "0"},
      {"ASIN(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"ASIN(-1.5)", "", "E30541: Argument out of range in function 'ASIN'"},
      {"ATAN(0)", "", "0"},
      {"ATAN(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"ATAN()", "", "E20262: Argument expected for function 'ATAN' at line 1, column 6"},
      {"CEIL(1.2)", "", "2"},
      {"CEIL(-1.2)", "", "-1"},
      {"CEIL(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"CEIL(1e300)", "", "E30542: Result out of range in function 'CEIL'"},
      {"COS(0)", "", "1"},
      {"COS(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"COS('0')", "", "E20262: Argument expected for function 'COS' at line 1, column 5"},
      {"EXP(0)", "", "1"},
      {"EXP(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"EXP(1000)", "", "E30542: Result out of range in function 'EXP'"},
      {"FLOOR(1.8)", "", "1"},
      {"FLOOR(-1.2)", "", "-2"},
      {"FLOOR(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"FLOOR(-1e300)", "", "E30542: Result out of range in function 'FLOOR'"},
      {"LOG(1)", "", "0"},
      {"LOG(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"LOG(0)", "", "E30541: Argument out of range in function 'LOG'"},
      {"LOG(-1)", "", "E30541: Argument out of range in function 'LOG'"},
      {"POWER(2, 10)", "", "1024"},
      {"POWER(-2, 3)", "", "-8"},
      {"POWER(Qty, 2)", "Qty=NULL", "E30016: Value is Null"},
      {"POWER(2, Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"POWER(-8, 0.5)", "", "E30541: Argument out of range in function 'POWER'"},
      {"POWER(0, -1)", "", "E30541: Argument out of range in function 'POWER'"},
      {"POWER(10, 400)", "", "E30542: Result out of range in function 'POWER'"},
      {"POWER 2", "", "E20264: Token '(' expected, but '2' found at line 1, column 7"},
      {"POWER()", "", "E20265: Argument expected for function 'POWER' at line 1, column 7"},
      {"POWER(2 3)", "", "E20267: comma (\",\") expected but not found at line 1, column 9"},
      {"POWER(2, )", "", "E20268: Argument expected for function 'POWER' at line 1, column 10"},
      {"POWER(2, 3 4)", "", "E20266: Token ')' expected, but '4' found at line 1, column 12"},
      {"RAND(1)", "", "0"},
      {"RAND(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"RAND(0)", "", "E30541: Argument out of range in function 'RAND'"},
      {"RAND(-3)", "", "E30541: Argument out of range in function 'RAND'"},
      {"SIGN(-3.5)", "", "-1"},
      {"SIGN(0)", "", "0"},
      {"SIGN(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"SIGN('x')", "", "E20262: Argument expected for function 'SIGN' at line 1, column 6"},
      {"SIN(0)", "", "0"},
      {"SIN(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"SIN 1", "", "E20261: Token '(' expected, but '1' found at line 1, column 5"},
      {"SQR(-3)", "", "9"},
      {"SQR(Amount)", "Amount=1.5", "2,25"},
      {"SQR(Qty)", "Qty=NULL", "NULL"},
      {"SQR(2 3)", "", "E20263: Token ')' expected, but '3' found at line 1, column 7"},
      {"SQRT(16)", "", "4"},
      {"SQRT(Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"SQRT(-1)", "", "E30541: Argument out of range in function 'SQRT'"},
      {"ROUND(2.4)", "", "2"},
      {"ROUND(Amount)", "Amount=NULL", "E30016: Value is Null"},
      {"ROUND(2.45, 1, RNDUP)", "", "2,5"},
      {"ROUND(1e30)", "", "E30542: Result out of range in function 'ROUND'"},
      {"ROUND(1.5, Qty)", "Qty=NULL", "E30016: Value is Null"},
      {"ROUND 1", "", "E30502: Token '(' expected, but '1' found at line 1, column 7"},
      {"ROUND()", "", "E30503: Argument expected for function 'ROUND' at line 1, column 7"},
      {"ROUND(1, )", "", "E30504: Argument expected for function 'ROUND' at line 1, column 10"},
      {"ROUND(1, 0, SELECT)", "", "E30505: Argument expected for function 'ROUND' at line 1, column 13"},
      {"ROUND(1, 0, HALF)", "", "E30505: Argument expected for function 'ROUND' at line 1, column 13"},
      {"ROUND(1, 0, HALFUP 1)", "", "E30506: Token ')' expected, but '1' found at line 1, column 20"},
  });
}

// ROUND through SQL in every mode its words name (and the default), on
// halves, negative halves and values just below a half, worked out by hand.
TEST(ExprFunctions, RoundInEveryMode) {
  // The HALF modes differ only on exact ties: HALFPOS sends them up (-2.5 to -2), HALFNEG down
  // (-2.5 to -3), HALFDOWN toward zero and HALFUP away from it. The RND modes move every fraction:
  // RNDNEG takes -2.4999 to -3, RNDPOS takes 2.4999 to 3, RNDDOWN cuts off and RNDUP goes away
  // from zero. The row without a mode must equal HALFEVEN.
  struct {
    const char* Mode;
    // Entry i belongs to values[i] below. A new input needs an entry in every row, the same
    // position in values, and a larger loop bound.
    const char* Expected[6];  // 2.5, -2.5, 3.5, 2.4999, -2.4999, 2.0
  } cases[] = {
      {"", {"2", "-2", "4", "2", "-2", "2"}},
      {", HALFEVEN", {"2", "-2", "4", "2", "-2", "2"}},
      {", HALFPOS", {"3", "-2", "4", "2", "-2", "2"}},
      {", HALFNEG", {"2", "-3", "3", "2", "-2", "2"}},
      {", HALFDOWN", {"2", "-2", "3", "2", "-2", "2"}},
      {", HALFUP", {"3", "-3", "4", "2", "-2", "2"}},
      {", RNDNEG", {"2", "-3", "3", "2", "-3", "2"}},
      {", RNDPOS", {"3", "-2", "4", "3", "-2", "2"}},
      {", RNDDOWN", {"2", "-2", "3", "2", "-2", "2"}},
      {", RNDUP", {"3", "-3", "4", "3", "-3", "2"}},
  };
  const char* values[] = {"2.5", "-2.5", "3.5", "2.4999", "-2.4999", "2.0"};
  for (const auto& c : cases)
    for (int i = 0; i < 6; ++i) {
      // Mode brings its own leading comma, so an empty one leaves the two-argument call
      // "ROUND(2.5, 0)" and HALFUP gives "ROUND(2.5, 0, HALFUP)".
      const std::string text = std::string("ROUND(") + values[i] + ", 0" + c.Mode + ")";
      EXPECT_EQ(Result(text), c.Expected[i]) << text;
    }
  // Ties are judged on the decimal digits: 2.675 is stored as a double slightly below the tie, yet
  // half-even must give 2,68, and 2.665 must give 2,66. Negative digits round left of the point:
  // 1250 at -2 is 12.5 hundreds, hence 1300 with HALFUP and 1200 with HALFDOWN.
  Check({
      {"ROUND(2.5)", "", "2"},
      {"ROUND(3.5)", "", "4"},
      {"ROUND(-2.5)", "", "-2"},
      {"ROUND(2.675, 2)", "", "2,68"},
      {"ROUND(2.665, 2)", "", "2,66"},
      {"ROUND(1250, -2, HALFUP)", "", "1300"},
      {"ROUND(1250, -2, HALFDOWN)", "", "1200"},
      {"ROUND(0.125, 2, HALFEVEN)", "", "0,12"},
      {"ROUND(Amount, 1, RNDDOWN)", "Amount=-7.77", "-7,7"},
  });
  // The number of arguments decides the result type: without a digits argument ROUND gives an
  // integer, with one it gives a double, even when the digits are 0.
  EXPECT_EQ(Value(nullptr, "ROUND(2.5)").Get()->DataType(), bftSignedInt32);
  EXPECT_EQ(Value(nullptr, "ROUND(2.5, 0)").Get()->DataType(), bftDouble);
}

// The integer width follows the rounded result, not the argument. 2147483647.4 rounds to the
// largest 32-bit value and stays narrow, 2147483648.4 is one beyond it and widens, and
// -2147483648.4 rounds to INT32_MIN, which still fits. The literal -9007199254740993.0 is expected
// to end in 992 because a double cannot hold 2^53 + 1 and the tie goes to the even neighbour.
TEST(ExprFunctions, RoundAndCeilGiveLargeintsBeyond32Bits) {
  struct {
    const char* Text;
    TVLMBaseFieldType Type;
    int64_t Value;
  } cases[] = {
      {"ROUND(2147483647.4)", bftSignedInt32, 2147483647},
      {"ROUND(2147483648.4)", bftSignedInt64, 2147483648},
      {"ROUND(-2147483648.4)", bftSignedInt32, INT32_MIN},
      {"ROUND(10000000000)", bftSignedInt64, 10000000000},
      {"ROUND(-9007199254740993.0)", bftSignedInt64, -9007199254740992},
      {"CEIL(4294967296.5)", bftSignedInt64, 4294967297},
      {"FLOOR(-4294967296.5)", bftSignedInt64, -4294967297},
      {"CEIL(7.1)", bftSignedInt32, 8},
  };
  for (const auto& c : cases) {
    ValueExpr v = Value(nullptr, c.Text);
    EXPECT_EQ(v.Get()->DataType(), c.Type) << c.Text;
    // Reading through AsInt64 lets one comparison serve both widths; the type check before it is
    // what tells them apart.
    EXPECT_EQ(v.Get()->AsInt64(), c.Value) << c.Text;
  }
}

TEST(ExprFunctions, MathNeverStoresNanOrInfinity) {
  // Every result that is a floating-point number is finite.
  ExprRow row;
  // The inputs sit near the edges of double: EXP(-1000) underflows to zero, POWER(2, -1074) is the
  // smallest subnormal, and SQRT(1e300) is a large but ordinary 1e150. isfinite rejects NaN as
  // well as both infinities.
  for (const char* text : {"ACOS(0.5)", "ASIN(0.5)", "ATAN(1e300)", "COS(1e18)", "EXP(-1000)", "LOG(1e-300)",
                           "POWER(2, -1074)", "SQRT(1e300)", "SIN(1)"}) {
    ValueExpr v = Value(&row, text);
    EXPECT_TRUE(std::isfinite(v.Get()->AsDouble())) << text;
  }
}

TEST(ExprFunctions, RandStaysBelowItsArgument) {
  ValueExpr v = Value(nullptr, "RAND(3)");
  // The same parsed expression is asked repeatedly. The draws are random, so only the bounds are
  // checked: each must be 0, 1 or 2.
  for (int i = 0; i < 50; ++i) {
    const int32_t r = v.Get()->AsInteger();
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 3);
  }
}

TEST(ExprFunctions, ToStringAndToDate) {
  // TOSTRING accepts FROM in place of the comma before the mask. Q writes the quarter, so a day in
  // August gives 3. The mask has to be a quoted constant: the bare word DD is refused while
  // parsing. Messages from TODATE spell the function 'ToDate', and the comparison is
  // case-sensitive.
  Check({
      {"TOSTRING(D, 'DD.MM.YYYY')", "D=05.03.2024", "05.03.2024"},
      {"TOSTRING(D FROM 'YYYY-Q, MONTH')", "D=05.08.2024", "2024-3, August"},
      {"TOSTRING(D, 'DD.MM.YYYY')", "D=NULL", "NULL"},
      {"TOSTRING D", "", "E30093: Token '(' expected, but 'D' found at line 1, column 10"},
      {"TOSTRING()", "", "E30094: Argument expected for function 'TOSTRING' at line 1, column 10"},
      {"TOSTRING(D 'DD')", "", "E30095: Token ',' expected, but 'DD' found at line 1, column 12"},
      {"TOSTRING(D, DD)", "",
       "E30096: Const DateFormat string expected, but 'DD' found at line 1, column 13"},
      {"TOSTRING(D, 'DD' 1)", "", "E30097: Token ')' expected, but '1' found at line 1, column 18"},
      {"TODATE('05.03.2024', 'DD.MM.YYYY')", "", "05.03.2024"},
      {"TODATE(Name, 'DD.MM.YYYY')", "Name=NULL", "NULL"},
      {"TODATE 'x'", "", "E30105: Token '(' expected, but 'x' found at line 1, column 8"},
      {"TODATE(, 'DD')", "", "E30107: Argument expected for function 'ToDate' at line 1, column 8"},
      {"TODATE('x' 'DD')", "", "E30108: Token ',' expected, but 'DD' found at line 1, column 12"},
      {"TODATE('x', DD)", "", "E30109: Const DateFormat string expected, but 'DD' found at line 1, column 13"},
      {"TODATE('x', 'DD' 1)", "", "E30106: Token ')' expected, but '1' found at line 1, column 18"},
  });
  // A pure date gives a Date, a pure time a Time.
  EXPECT_EQ(Value(nullptr, "TODATE('05.03.2024', 'DD.MM.YYYY')").Get()->DataType(), bftDate);
  // The type of the value follows what the mask contains: only time parts here, both date and time
  // parts in the next check.
  EXPECT_EQ(Value(nullptr, "TODATE('13:05:09', 'HH24:NN:SS')").Get()->DataType(), bftTime);
  EXPECT_EQ(Value(nullptr, "TODATE('05.03.2024 13:05', 'DD.MM.YYYY HH24:NN')").Get()->DataType(), bftDateTime);
  // These two look at what the expression declares rather than at an evaluated value. The size 10
  // equals the length of a text such as 05.03.2024.
  EXPECT_EQ(Value(nullptr, "TODATE('05.03.2024', 'DD.MM.YYYY')").Expr->GetDataType(), aftDate);
  EXPECT_EQ(Value(nullptr, "TOSTRING(D, 'DD.MM.YYYY')").Expr->GetDataSize(), 10);
  // A text the mask cannot read raises the conversion error.
  EXPECT_THROW(Eval("TODATE('ab.03.2024', 'DD.MM.YYYY')"), plat::os::Exception);
}

// Dates written by a mask and read back by it come back unchanged; with a
// two-digit year the years 1930 to 2029 do, the others move by a century.
TEST(ExprFunctions, ToStringToDateRoundTrip) {
  // Two-digit years 00 to 29 are read as 20xx and 30 to 99 as 19xx, so 2030 is written as 30 and
  // comes back as 1930, while 1929 comes back as 2029. A quarter does not tell its three months
  // apart; 15.07.2024 survives DD/Q/YYYY because July opens the third quarter. The HH12 rows cover
  // noon and midnight, where the hour is written 12 and only AMPM separates them.
  struct {
    const char* Date;
    const char* Mask;
    const char* Back;
  } cases[] = {
      {"05.03.2024", "DD.MM.YYYY", "05.03.2024"},
      {"31.12.1999", "YYYYMMDD", "31.12.1999"},
      {"01.01.2000", "D.M.YY", "01.01.2000"},
      {"28.02.2029", "DD.MM.YY", "28.02.2029"},
      {"28.02.1930", "DD.MM.YY", "28.02.1930"},
      {"28.02.2030", "DD.MM.YY", "28.02.1930"},
      {"28.02.1929", "DD.MM.YY", "28.02.2029"},
      {"15.07.2024", "DD/Q/YYYY", "15.07.2024"},
      {"05.03.2024 13:05:09", "YYYY-MM-DD HH24:NN:SS", "05.03.2024 13:05:09"},
      {"05.03.2024 12:15:00", "DD.MM.YYYY HH12:NN AMPM", "05.03.2024 12:15:00"},
      {"05.03.2024 00:30:00", "DD.MM.YYYY HH12:NN AMPM", "05.03.2024 00:30:00"},
  };
  ExprRow row;
  for (const auto& c : cases) {
    vlm::TVLMVariant v;
    v.SetAsAnsiString(c.Date);
    // The column is set through a typed variant here instead of ExprRow::Fill, so the text is
    // converted to a date-time first.
    v.Cast(bftDateTime);
    row.Cursor.SetFieldValue(v, row.No("D"), true);
    // D is a DATE column: a time goes through a date-time literal instead.
    const std::string source = std::string(c.Date).size() > 10
                                   ? std::string("TODATE('") + c.Date + "', 'DD.MM.YYYY HH24:NN:SS')"
                                   : "D";
    // For the 2030 case this builds TODATE(TOSTRING(D, 'DD.MM.YY'), 'DD.MM.YY'). Using the same
    // mask twice makes any difference in the result a loss of the mask itself.
    const std::string text =
        "TODATE(TOSTRING(" + source + ", '" + c.Mask + "'), '" + c.Mask + "')";
    EXPECT_EQ(Eval(text, &row), c.Back) << c.Date << " by " << c.Mask;
  }
}

TEST(ExprFunctions, ExtractAndCurrentDateTime) {
  // EXTRACT takes a column or a parenthesised expression as its source, so (DATE '2021-07-01')
  // works while a bare CURRENT_DATE is refused at column 19. An unknown part name such as WEEK and
  // the word DATE fail with the same wording but different codes, 20278 and 20279, so both are
  // listed.
  Check({
      {"EXTRACT(YEAR FROM D)", "D=05.03.2024", "2024"},
      {"EXTRACT(MONTH FROM D)", "D=05.03.2024", "3"},
      {"EXTRACT(DAY FROM D)", "D=05.03.2024", "5"},
      {"EXTRACT(HOUR FROM T)", "T=13:05:09", "13"},
      {"EXTRACT(MINUTE FROM T)", "T=13:05:09", "5"},
      {"EXTRACT(SECOND FROM T)", "T=13:05:09", "9"},
      {"EXTRACT(YEAR FROM D)", "D=NULL", "NULL"},
      {"EXTRACT(YEAR FROM (DATE '2021-07-01'))", "", "2021"},
      {"EXTRACT(YEAR FROM CURRENT_DATE)", "",
       "E20281: Argument expected for function 'EXTRACT (... FROM ...)' at line 1, column 19"},
      {"EXTRACT YEAR", "", "E20277: Token '(' expected, but 'YEAR' found at line 1, column 9"},
      {"EXTRACT(WEEK FROM D)", "",
       "E20278: Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'WEEK' found at line 1, "
       "column 9"},
      {"EXTRACT(DATE FROM D)", "",
       "E20279: Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'DATE' found at line 1, "
       "column 9"},
      {"EXTRACT(YEAR OF D)", "", "E20280: Token 'FROM' expected, but 'OF' found at line 1, column 14"},
      {"EXTRACT(YEAR FROM D 1)", "", "E20282: Token ')' expected, but '1' found at line 1, column 21"},
  });
  // None of these needs a row, hence the null pointer. NOW and CURRENT_TIMESTAMP must give the
  // same type as SYSDATE, whereas CURRENT_DATE and CURRENT_TIME give a pure date and a pure time.
  ValueExpr now = Value(nullptr, "SYSDATE");
  ValueExpr date = Value(nullptr, "CURRENT_DATE");
  ValueExpr time = Value(nullptr, "CURRENT_TIME");
  ValueExpr alias1 = Value(nullptr, "NOW");
  ValueExpr alias2 = Value(nullptr, "CURRENT_TIMESTAMP");
  EXPECT_EQ(now.Get()->DataType(), bftDateTime);
  EXPECT_EQ(date.Get()->DataType(), bftDate);
  EXPECT_EQ(time.Get()->DataType(), bftTime);
  EXPECT_EQ(alias1.Get()->DataType(), bftDateTime);
  EXPECT_EQ(alias2.Get()->DataType(), bftDateTime);
  // Today, as the date part of now (unless midnight passes in between).
  const double today = std::trunc(now.Get()->AsTDateTime());
  EXPECT_NEAR(date.Get()->AsTDate(), today, 1.0);
  EXPECT_GT(today, 45000);  // after 2023
  // The date arithmetic of the grammar: yesterday.
  EXPECT_NEAR(Value(nullptr, "CURRENT_DATE - 1").Get()->AsTDate(), today - 1, 1.0);
}

TEST(ExprFunctions, MimeToBin) {
  // QUJD is the Base64 form of the three bytes ABC.
  ValueExpr v = Value(nullptr, "MIMETOBIN('QUJD')");
  const TVLMVariant* bytes = v.Get();
  EXPECT_EQ(bytes->DataType(), bftBlob);
  // The blob is raw bytes with a length and need not end in a zero, so the string is built from
  // pointer and size.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->pData()), static_cast<size_t>(bytes->DataSize())),
            "ABC");
  // The declared type is a string even though the evaluated value above is a blob; code that
  // relies on either one must keep them apart.
  EXPECT_EQ(v.Expr->GetDataType(), aftString);
  EXPECT_EQ(Result("MIMETOBIN('')"), "NULL");
  TVLMSQLParams params;
  TVLMSQLParam* p = params.AddCreated();
  p->Name = "p";
  p->SetAsAnsiString("QUJD");
  // The argument must be a literal: a parameter is refused even though it already holds a valid
  // string. The error comes from Value itself, before Get is called.
  EVLMException e = Raised([&] { Value(nullptr, "MIMETOBIN(:p)", &params); });
  EXPECT_EQ(e.NativeError(), 30480);
  EXPECT_EQ(Result("MIMETOBIN 'a'"), "E30479: Token '(' expected, but 'a' found at line 1, column 11");
  EXPECT_EQ(Result("MIMETOBIN('a' 'b')"), "E30481: Token ')' expected, but 'b' found at line 1, column 15");
}

// ---------------------------------------------------------------------------
// LASTAUTOINC reads the last value through a table component of the
// session layer; here a stand-in that knows one table.

class StandInTable : public IVLMTable {
public:
  // Marks the members LASTAUTOINC must not touch. Being noreturn, it lets overrides with a result
  // end without a return statement. It throws a plain logic_error, which Result does not catch, so
  // an unexpected call fails the test instead of passing as an SQL error.
  [[noreturn]] static void No() { throw std::logic_error("not used here"); }
  void SetDatabaseName(const std::string& v) override { Database = v; }
  std::string DatabaseName() override { return Database; }
  void SetSessionName(const std::string& v) override { Session = v; }
  std::string SessionName() override { return Session; }
  // The flag is kept because LastAutoincValue answers differently for a table in memory.
  void SetInMemory(bool v) override { Memory = v; }
  bool InMemory() override { return Memory; }
  bool ReadOnly() override { return IsReadOnly; }
  void SetReadOnly(bool v) override { IsReadOnly = v; }
  TVLMCursor* Handle() override { No(); }
  void SetSQLFilter(IVLMValueExpression*, TVLMAO*, TVLMCursor*) override { No(); }
  void ApplyProjection(const std::vector<std::string>&, const std::vector<std::string>&) override { No(); }
  void GetFieldValue(TVLMVariant&, int32_t, bool) override { No(); }
  void SetFieldValue(const TVLMVariant&, int32_t, bool) override { No(); }
  void CopyFieldValue(int32_t, bool, int32_t, IVLMDataSet*) override { No(); }
  bool IsDistinctApplied() override { No(); }
  std::unique_ptr<plat::os::TStream> CreateBlobStream(plat::db::TField*, plat::db::TBlobStreamMode) override { No(); }
  bool Locate(std::string_view, const std::vector<plat::os::Variant>&, TVLMLocateOptions) override { No(); }
  int32_t RecordCount() override { No(); }
  IVLMAdvFieldDefs& AdvFieldDefs() override { return Fields; }
  IVLMAdvFieldDefs& RestructureFieldDefs() override { No(); }
  IVLMAdvIndexDefs& AdvIndexDefs() override { No(); }
  IVLMAdvIndexDefs& RestructureIndexDefs() override { No(); }
  void SetTableName(const std::string& v) override { Table = v; }
  std::string TableName() override { return Table; }
  void SetTemporary(bool) override { No(); }
  bool Temporary() override { No(); }
  void SetDisableTempFiles(bool) override { No(); }
  bool DisableTempFiles() override { No(); }
  // A table of any name counts as present, so the failures tested below come from the field or the
  // syntax.
  bool GetExists() override { return true; }
  void CreateTable() override { No(); }
  void DeleteTable() override { No(); }
  void EmptyTable() override { No(); }
  void RenameTable(const std::string&) override { No(); }
  bool ImportTable(IVLMDataSet*, std::string&, IVLMAdvIndexDefs*) override { No(); }
  bool RestructureTable(std::string&) override { No(); }
  void RenameField(const std::string&, const std::string&) override { No(); }
  void AddIndex(const std::string&, const std::string&, TVLMIndexOptions, const std::string&,
                const std::string&) override {
    No();
  }
  void DeleteIndex(const std::string&) override { No(); }
  std::string FindOrCreateIndex(const std::vector<std::string>&, const std::vector<std::string>&,
                                const std::vector<std::string>&, bool&) override {
    No();
  }
  bool IndexExists(const std::vector<std::string>&, const std::vector<std::string>&,
                   const std::vector<std::string>&) override {
    No();
  }
  std::string GetIndexName() override { No(); }
  void SetIndexName(const std::string&) override { No(); }
  void ApplyDistinct(const std::vector<std::string>&, const std::vector<std::string>&,
                     const std::vector<std::string>&) override {
    No();
  }
  void ApplyDistinct(IVLMDataSet*) override { No(); }
  // The two values differ so that the test can see whether the MEMORY word reached the table: 7
  // with it, 123456 without. The name is compared without regard to case, so Id and ID both match.
  int64_t LastAutoincValue(const std::string& FieldName) override {
    return plat::os::AnsiUpperCase(FieldName) == "ID" ? (Memory ? 7 : 123456) : 0;
  }

  // Field definitions of the one known table: a single autoincrement field. The pointers handed
  // out refer to a member, so they stay valid only as long as the table that holds this object.
  class Defs : public IVLMAdvFieldDefs {
  public:
    Defs() {
      Id.Name = "ID";
      Id.DataType = aftAutoInc;
    }
    void Clear() override { No(); }
    TVLMAdvFieldDef* AddFieldDef() override { No(); }
    // A null result is how an unknown field shows itself; asking for Nr leads to error 30337 in
    // the test below.
    TVLMAdvFieldDef* Find(std::string_view Name) override {
      return plat::os::AnsiUpperCase(Name) == "ID" ? &Id : nullptr;
    }
    void DeleteFieldDef(std::string_view) override { No(); }
    int32_t GetCount() override { return 1; }
    // The index can be ignored because GetCount reports a single field.
    TVLMAdvFieldDef* GetDef(int32_t) override { return &Id; }
    TVLMAdvFieldDef Id;
  };
  Defs Fields;
  std::string Database, Session, Table;
  bool Memory = false, IsReadOnly = false;
};

// Supplies the session layer's components to the expression code. Only tables are really created,
// each call giving a new one owned by the caller; the other two makers return null because
// LASTAUTOINC is tested with a table alone.
class StandInFactory : public IVLMComponentFactory {
public:
  std::unique_ptr<IVLMLocalCursor> CreateLocalCursor() override { return nullptr; }
  std::unique_ptr<IVLMDatabase> CreateDatabase() override { return nullptr; }
  std::unique_ptr<IVLMTable> CreateTable() override { return std::make_unique<StandInTable>(); }
};

TEST(ExprFunctions, LastAutoinc) {
  StandInFactory factory;
  // The factory is registered by address and lives on this test's stack, so it must stay
  // registered no longer than the test runs.
  SetComponentFactory(&factory);
  ValueExpr v = Value(nullptr, "LASTAUTOINC(Journal, Id)");
  EXPECT_EQ(v.Get()->AsInt64(), 123456);
  EXPECT_EQ(v.Expr->GetDataType(), aftAutoInc);
  // The table is reachable only through the concrete node type at the root of the expression. The
  // fatal assertion stops the test before a failed cast is dereferenced.
  auto* node = dynamic_cast<TVLMExprNodeSystem*>(v.Expr->Root());
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->FTable->ReadOnly());
  EXPECT_EQ(node->FTable->TableName(), "Journal");
  EXPECT_EQ(Value(nullptr, "LASTAUTOINC(Journal MEMORY, ID)").Get()->AsInt64(), 7);
  EXPECT_EQ(Result("LASTAUTOINC(Journal, Nr)"), "E30337: Field 'Nr' not found");
  EXPECT_EQ(Result("LASTAUTOINC Journal"), "E30086: Token '(' expected, but 'Journal' found at line 1, column 13");
  EXPECT_EQ(Result("LASTAUTOINC(Journal Id)"), "E30334: Token ',' expected, but 'Id' found at line 1, column 21");
  EXPECT_EQ(Result("LASTAUTOINC(Journal, Id Id)"), "E30089: Token ')' expected, but 'Id' found at line 1, column 25");
  // Removing the factory ends the use of the local object and also sets up the last check, where
  // creating a table must fail with 20930.
  SetComponentFactory(nullptr);
  EXPECT_EQ(Result("LASTAUTOINC(Journal, Id)"), "E20930: No session layer is available to create a table");
}

// The nodes are built by hand with doAND, an operator they do not implement, to reach their
// fallback branches without the parser. Each class reports its own code, and the date node uses
// separate ones for the value (30130) and the type (30287).
TEST(ExprFunctions, UnknownOperatorsOfFunctionNodes) {
  TVLMExprNodeStringFunction s(doAND, std::make_unique<TVLMExprNodeConst>(), false, false);
  EXPECT_EQ(Raised([&] { s.GetDataValue(); }).NativeError(), 30131);
  TVLMExprNodeDateFunction d(doAND, false, false);
  EXPECT_EQ(Raised([&] { d.GetDataValue(); }).NativeError(), 30130);
  EXPECT_EQ(Raised([&] { d.GetDataType(); }).NativeError(), 30287);
  TVLMExprNodeSystem sys(doAND);
  EXPECT_EQ(Raised([&] { sys.GetDataValue(); }).NativeError(), 30338);
}

}  // namespace
}  // namespace quvtest
