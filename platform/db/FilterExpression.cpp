/*
 * Compiles a filter text into a flat array of nodes and evaluates that tree against the record the
 * bound fields read at the moment. TParser works by recursive descent with one token of lookahead
 * and appends to the expression's FNodes, children before parents; nodes refer to one another by
 * index because the array may move as it grows. Bind has to resolve the field names before
 * Evaluate can return true, and Unbind has to run before those fields are freed. TEvaluator walks
 * from FRoot in three-valued logic and brings two operands to a common kind before comparing them.
 */
#include "platform/db/FilterExpression.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/os/Charset.h"
#include "platform/os/Locale.h"

namespace plat::db {

namespace {

// The kinds from Or to IsTrue are conditions and go through TEvaluator::Eval; those from Field to
// Null are operands and go through TEvaluator::Value.
enum class TNodeKind : uint8_t { Or, And, Not, Compare, Like, IsNull, IsTrue, Field, Text, Number, Bool, Null };
enum class TCompareOp : uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

// Three-valued truth, as SQL has it: a comparison with a null value is
// unknown, and only a true condition lets a record through.
enum TTruth : uint8_t { tFalse, tTrue, tUnknown };

TTruth Truth(bool b) { return b ? tTrue : tFalse; }

// Word is a keyword and Name a field. A keyword in brackets or double quotes, such as [Like],
// stays a Name, so a field may carry that name.
enum class TTokenKind : uint8_t { End, Name, Word, Text, Number, Op, LParen, RParen, Comma };

struct TToken {
  TTokenKind Kind = TTokenKind::End;
  std::string Text;  // the name, the keyword in upper case, the text, the number, the operator
};

// Bytes from 0x80 up count as letters, so a name with non-ASCII characters is taken whole without
// decoding it.
bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
// The dot is a name character but not a name start: Orders.Total is one name, while .5 is read as
// a number.
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Only a to z change; bytes from 0x80 up pass through untouched, whatever the locale.
std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool IsKeyword(const std::string& Upper) {
  return Upper == "AND" || Upper == "OR" || Upper == "NOT" || Upper == "LIKE" || Upper == "IS" || Upper == "NULL" ||
         Upper == "IN" || Upper == "TRUE" || Upper == "FALSE" || Upper == "ESCAPE";
}

}  // namespace

// One node of the compiled filter. Which members count depends on Kind; the others keep their
// defaults.
struct TFilterExpression::TNode {
  TNodeKind Kind = TNodeKind::Null;
  TCompareOp Op = TCompareOp::Eq;
  bool Negated = false;
  // Indexes into FNodes, -1 for none. Not, IsNull and IsTrue read only Left.
  int32_t Left = -1, Right = -1;
  std::string Name;
  // Not owned. Set by Bind, and null again after Unbind.
  TField* Field = nullptr;
  // The constant of a Text node, or the escape character of a Like node, empty when no ESCAPE was
  // given.
  std::u16string Text;
  double Number = 0;
};

namespace {

class TParser {
public:
  // Text is viewed, not copied, so it must outlive the parser. The first Advance loads the
  // lookahead: each Parse method expects its first token in FToken already and leaves the token
  // after its construct there.
  TParser(std::string_view Text, std::vector<TFilterExpression::TNode>& Nodes, const TComponent* Component)
      : FText(Text), FNodes(Nodes), FComponent(Component) {
    Advance();
  }

  int32_t ParseAll() {
    const int32_t root = ParseOr();
    // A complete condition may still be followed by something else. "Price -5" parses Price as a
    // value on its own and is refused here, because "-" is not a comparison operator.
    if (FToken.Kind != TTokenKind::End) Fail("unexpected '" + FToken.Text + "'");
    return root;
  }

private:
  [[noreturn]] void Fail(const std::string& What) const {
    DatabaseError("Invalid filter expression: " + What + " in \"" + std::string(FText) + "\"", FComponent);
  }

  // Replaces FToken with the next token and moves FPos past it. At the end of the text the token
  // stays End, so further calls do no harm.
  void Advance() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\r' || FText[FPos] == '\n'))
      ++FPos;
    FToken = TToken{};
    if (FPos >= FText.size()) return;
    const auto c = static_cast<unsigned char>(FText[FPos]);
    // The name runs to the first closing mark. There is no way to escape that mark, so a name in
    // brackets cannot contain "]", nor one in double quotes a double quote.
    if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      const size_t end = FText.find(close, FPos + 1);
      if (end == std::string_view::npos) Fail(std::string("missing '") + close + "'");
      FToken = {TTokenKind::Name, std::string(FText.substr(FPos + 1, end - FPos - 1))};
      if (FToken.Text.empty()) Fail("empty field name");
      FPos = end + 1;
      return;
    }
    if (c == '\'') {
      std::string text;
      size_t i = FPos + 1;
      for (;;) {
        if (i >= FText.size()) Fail("unterminated text");
        if (FText[i] == '\'') {
          // Two quotes in a row are one quote of the text; a single one ends it. 'O''Brien' gives
          // O'Brien.
          if (i + 1 < FText.size() && FText[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          break;
        }
        text += FText[i++];
      }
      FToken = {TTokenKind::Text, std::move(text)};
      FPos = i + 1;
      return;
    }
    // A dot starts a number only when a digit follows, so ".5" is accepted and a lone "." falls
    // through to the error at the end.
    if (IsDigit(c) || (c == '.' && FPos + 1 < FText.size() && IsDigit(static_cast<unsigned char>(FText[FPos + 1])))) {
      size_t i = FPos;
      while (i < FText.size() && IsDigit(static_cast<unsigned char>(FText[i]))) ++i;
      if (i < FText.size() && FText[i] == '.') {
        ++i;
        while (i < FText.size() && IsDigit(static_cast<unsigned char>(FText[i]))) ++i;
      }
      // The exponent is taken only when it has a digit. In "2e+3" i moves past the 3; in "2e" it
      // stays on the "e", which the check below then refuses.
      if (i < FText.size() && (FText[i] == 'e' || FText[i] == 'E')) {
        size_t j = i + 1;
        if (j < FText.size() && (FText[j] == '+' || FText[j] == '-')) ++j;
        if (j < FText.size() && IsDigit(static_cast<unsigned char>(FText[j]))) {
          while (j < FText.size() && IsDigit(static_cast<unsigned char>(FText[j]))) ++j;
          i = j;
        }
      }
      // Without this check "12abc" would split into the number 12 and the name abc, and the
      // message would point at the wrong thing.
      if (i < FText.size() && IsNameStart(static_cast<unsigned char>(FText[i]))) Fail("bad number");
      FToken = {TTokenKind::Number, std::string(FText.substr(FPos, i - FPos))};
      FPos = i;
      return;
    }
    if (IsNameStart(c)) {
      size_t i = FPos;
      while (i < FText.size() && IsNameChar(static_cast<unsigned char>(FText[i]))) ++i;
      std::string name(FText.substr(FPos, i - FPos));
      // Only the keyword is kept in upper case; a field name keeps the spelling of the filter for
      // the lookup in Bind and for its error message.
      std::string upper = UpperAscii(name);
      FPos = i;
      if (IsKeyword(upper))
        FToken = {TTokenKind::Word, std::move(upper)};
      else
        FToken = {TTokenKind::Name, std::move(name)};
      return;
    }
    switch (c) {
      case '(': FToken = {TTokenKind::LParen, "("}; ++FPos; return;
      case ')': FToken = {TTokenKind::RParen, ")"}; ++FPos; return;
      case ',': FToken = {TTokenKind::Comma, ","}; ++FPos; return;
      case '=': FToken = {TTokenKind::Op, "="}; ++FPos; return;
      case '<': case '>': case '!': {
        std::string op(1, static_cast<char>(c));
        ++FPos;
        // Accepts "<=", ">=", "!=" and "<>"; the last only after "<", so "!>" is still an error.
        if (FPos < FText.size() && (FText[FPos] == '=' || (c == '<' && FText[FPos] == '>'))) op += FText[FPos++];
        if (op == "!") Fail("unexpected '!'");
        FToken = {TTokenKind::Op, std::move(op)};
        return;
      }
      // A minus is always a token of its own. ParseOperand joins it to the number that follows, so
      // "-5" and "- 5" mean the same.
      case '-': FToken = {TTokenKind::Op, "-"}; ++FPos; return;
      default: Fail(std::string("unexpected '") + static_cast<char>(c) + "'");
    }
  }

  bool AtWord(const char* Word) const { return FToken.Kind == TTokenKind::Word && FToken.Text == Word; }

  // Returns the index of the new node. Any reference into FNodes taken before the call may be
  // invalid after it, which is why the parser passes indexes around.
  int32_t Add(TFilterExpression::TNode Node) {
    // Evaluation recurses along the tree; no filter anyone writes comes near.
    if (FNodes.size() >= 4096) Fail("too long");
    FNodes.push_back(std::move(Node));
    return static_cast<int32_t>(FNodes.size() - 1);
  }

  // Also builds the nodes with one child, with -1 as Right.
  int32_t Binary(TNodeKind Kind, int32_t Left, int32_t Right) {
    TFilterExpression::TNode n;
    n.Kind = Kind;
    n.Left = Left;
    n.Right = Right;
    return Add(std::move(n));
  }

  // The loosest level. Each operand is a whole AND chain, so "a OR b AND c" becomes Or(a, And(b,
  // c)); repeated ORs nest to the left.
  int32_t ParseOr() {
    int32_t left = ParseAnd();
    while (AtWord("OR")) {
      Advance();
      left = Binary(TNodeKind::Or, left, ParseAnd());
    }
    return left;
  }

  int32_t ParseAnd() {
    int32_t left = ParseFactor();
    while (AtWord("AND")) {
      Advance();
      left = Binary(TNodeKind::And, left, ParseFactor());
    }
    return left;
  }

  // NOT applies to the factor that follows, comparison included: "NOT a = 1 AND b" is And(Not(a =
  // 1), b).
  int32_t ParseFactor() {
    if (AtWord("NOT")) {
      // FDepth counts the NOTs and parentheses open at the same time. It bounds the recursion of
      // the parser itself, which the node limit in Add would not stop, since "((((" adds no nodes.
      if (++FDepth > 200) Fail("too deeply nested");
      Advance();
      const int32_t inner = ParseFactor();
      --FDepth;
      return Binary(TNodeKind::Not, inner, -1);
    }
    if (FToken.Kind == TTokenKind::LParen) {
      if (++FDepth > 200) Fail("too deeply nested");
      Advance();
      const int32_t inner = ParseOr();
      if (FToken.Kind != TTokenKind::RParen) Fail("missing ')'");
      Advance();
      --FDepth;
      return inner;
    }
    return ParseComparison();
  }

  int32_t ParseComparison() {
    const int32_t left = ParseOperand();
    // "-" shares the Op kind but compares nothing, so it is left for the caller to reject.
    if (FToken.Kind == TTokenKind::Op && FToken.Text != "-") {
      const std::string op = FToken.Text;
      Advance();
      const int32_t right = ParseOperand();
      TFilterExpression::TNode n;
      n.Left = left;
      n.Right = right;
      if ((op == "=" || op == "<>" || op == "!=") &&
          (FNodes[static_cast<size_t>(right)].Kind == TNodeKind::Null ||
           FNodes[static_cast<size_t>(left)].Kind == TNodeKind::Null)) {
        // "= NULL" is written for IS NULL by those who write filters.
        n.Kind = TNodeKind::IsNull;
        n.Negated = op != "=";
        // NULL may stand on either side. In "NULL = Name" the operand to test is the right one, so
        // it becomes Left, the only side IsNull evaluates.
        if (FNodes[static_cast<size_t>(left)].Kind == TNodeKind::Null) n.Left = right;
        return Add(std::move(n));
      }
      n.Kind = TNodeKind::Compare;
      n.Op = op == "=" ? TCompareOp::Eq
             : (op == "<>" || op == "!=") ? TCompareOp::Ne
             : op == "<" ? TCompareOp::Lt
             : op == ">" ? TCompareOp::Gt
             : op == "<=" ? TCompareOp::Le
                          : TCompareOp::Ge;
      return Add(std::move(n));
    }
    bool negated = false;
    if (AtWord("NOT")) {
      Advance();
      if (!AtWord("LIKE") && !AtWord("IN")) Fail("LIKE or IN expected after NOT");
      negated = true;
    }
    if (AtWord("IN")) {
      // A list of values: one equality each, joined by OR.
      Advance();
      if (FToken.Kind != TTokenKind::LParen) Fail("'(' expected after IN");
      // -1 until the first value has been read. "x IN (1, 2, 3)" becomes Or(Or(x=1, x=2), x=3):
      // nine nodes with the operands, so a long list counts quickly against the limit in Add.
      int32_t any = -1;
      do {
        // Skips the "(" on the first pass and a "," on later ones. An empty list fails in
        // ParseOperand, which finds ")" where a value should be.
        Advance();
        TFilterExpression::TNode n;
        n.Kind = TNodeKind::Compare;
        n.Op = TCompareOp::Eq;
        // All the equalities share one node for the left operand; it is read again for each of
        // them.
        n.Left = left;
        n.Right = ParseOperand();
        const int32_t eq = Add(std::move(n));
        any = any < 0 ? eq : Binary(TNodeKind::Or, any, eq);
      } while (FToken.Kind == TTokenKind::Comma);
      if (FToken.Kind != TTokenKind::RParen) Fail("missing ')'");
      Advance();
      // A null in the list matters here: for x = 1, "x NOT IN (2, NULL)" is NOT (false OR
      // unknown), which is unknown, so the record is not let through.
      return negated ? Binary(TNodeKind::Not, any, -1) : any;
    }
    if (AtWord("LIKE")) {
      Advance();
      TFilterExpression::TNode n;
      n.Kind = TNodeKind::Like;
      n.Negated = negated;
      n.Left = left;
      n.Right = ParseOperand();
      if (AtWord("ESCAPE")) {
        // The character that makes the next "%" or "_" stand for itself,
        // kept in the node's text.
        Advance();
        // The size is taken after conversion to wide text, so a character of several bytes still
        // counts as one if it fits a single UTF-16 unit.
        if (FToken.Kind != TTokenKind::Text || TextToWide(FToken.Text).size() != 1)
          Fail("one character expected after ESCAPE");
        n.Text = TextToWide(FToken.Text);
        Advance();
      }
      return Add(std::move(n));
    }
    if (AtWord("IS")) {
      Advance();
      TFilterExpression::TNode n;
      n.Kind = TNodeKind::IsNull;
      if (AtWord("NOT")) {
        n.Negated = true;
        Advance();
      }
      if (!AtWord("NULL")) Fail("NULL expected after IS");
      Advance();
      n.Left = left;
      return Add(std::move(n));
    }
    // A value on its own: a boolean field, or a number that is not 0.
    return Binary(TNodeKind::IsTrue, left, -1);
  }

  // Reads one field name or constant, adds its node and moves past it. The minus is accepted only
  // before a number, never before a field.
  int32_t ParseOperand() {
    TFilterExpression::TNode n;
    bool minus = false;
    if (FToken.Kind == TTokenKind::Op && FToken.Text == "-") {
      minus = true;
      Advance();
      if (FToken.Kind != TTokenKind::Number) Fail("number expected after '-'");
    }
    switch (FToken.Kind) {
      case TTokenKind::Name:
        n.Kind = TNodeKind::Field;
        n.Name = FToken.Text;
        break;
      case TTokenKind::Text:
        n.Kind = TNodeKind::Text;
        n.Text = TextToWide(FToken.Text);
        break;
      case TTokenKind::Number:
        n.Kind = TNodeKind::Number;
        n.Number = std::strtod(FToken.Text.c_str(), nullptr);
        if (minus) n.Number = -n.Number;
        break;
      case TTokenKind::Word:
        if (FToken.Text == "NULL") {
          n.Kind = TNodeKind::Null;
        } else if (FToken.Text == "TRUE" || FToken.Text == "FALSE") {
          n.Kind = TNodeKind::Bool;
          n.Number = FToken.Text == "TRUE" ? 1 : 0;
        } else {
          Fail("value expected before '" + FToken.Text + "'");
        }
        break;
      case TTokenKind::End: Fail("unexpected end");
      default: Fail("value expected before '" + FToken.Text + "'");
    }
    Advance();
    return Add(std::move(n));
  }

  std::string_view FText;
  size_t FPos = 0;
  TToken FToken;
  std::vector<TFilterExpression::TNode>& FNodes;
  const TComponent* FComponent;
  int FDepth = 0;
};

// ---- values ------------------------------------------------------------------------

enum class TValueKind : uint8_t { Null, Text, Number, Bool, Date };

struct TValue {
  TValueKind Kind = TValueKind::Null;
  std::u16string Text;
  double Number = 0;  // the number, the date, or 1 / 0 for a boolean
};

// Kinds not listed, BLOB and GUID fields among them, are compared as text.
TValueKind KindOfField(const TField& Field) {
  switch (Field.DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftFloat: case ftCurrency:
    case ftBCD: case ftFMTBcd:
      return TValueKind::Number;
    case ftBoolean: return TValueKind::Bool;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return TValueKind::Date;
    default: return TValueKind::Text;
  }
}

// A null field gives a value of kind Null whatever its type, so callers test Kind before they use
// Text or Number.
TValue ReadField(const TField& Field) {
  TValue v;
  if (Field.IsNull()) return v;
  v.Kind = KindOfField(Field);
  switch (v.Kind) {
    case TValueKind::Number: v.Number = Field.AsFloat(); break;
    case TValueKind::Bool: v.Number = Field.AsBoolean() ? 1 : 0; break;
    case TValueKind::Date: v.Number = Field.AsDateTime(); break;
    default: v.Text = Field.AsWideString(); break;
  }
  return v;
}

bool TextToNumber(const std::u16string& Text, double& Value) {
  long double v;
  if (!plat::os::TryStrToFloat(plat::os::WideToAnsi(Text), v, ',', true)) return false;
  Value = static_cast<double>(v);
  return true;
}

// The locale's own form is tried first, the SQL form only when that fails.
bool TextToDate(const std::u16string& Text, double& Value) {
  const std::string s = plat::os::WideToAnsi(Text);
  if (plat::os::TryStrToDateTime(s, Value)) return true;
  // yyyy-mm-dd, as SQL writes dates.
  int y, m, d;
  char tail;
  // The "%c" catches trailing characters. "2024-03-01" fills three items and is accepted;
  // "2024-03-01x" fills four and is refused.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3) return plat::os::TryEncodeDate(y, m, d, Value);
  return false;
}

// Letter case does not matter. Besides the words, 1 and -1 are read as true and 0 as false; other
// text is no boolean.
bool TextToBool(const std::u16string& Text, double& Value) {
  const std::string s = UpperAscii(plat::os::WideToAnsi(Text));
  if (s == "TRUE" || s == "-1" || s == "1") Value = 1;
  else if (s == "FALSE" || s == "0") Value = 0;
  else return false;
  return true;
}

std::u16string ValueText(const TValue& V) {
  switch (V.Kind) {
    case TValueKind::Text: return V.Text;
    case TValueKind::Number: return plat::os::AnsiToWide(plat::os::FloatToStr(V.Number));
    case TValueKind::Bool: return V.Number != 0 ? u"True" : u"False";
    case TValueKind::Date:
      try {
        return plat::os::AnsiToWide(plat::os::DateTimeToStr(V.Number));
      } catch (const plat::os::Exception&) {
        // A number outside the range of dates has no text form. It compares as an empty text, so
        // one bad value does not stop the filtering.
        return {};
      }
    default: return {};
  }
}

// V as a value of kind To; false when it cannot be read as one.
bool Convert(TValue& V, TValueKind To) {
  // Null converts to anything and stays Null.
  if (V.Kind == To || V.Kind == TValueKind::Null) return true;
  switch (To) {
    // ValueText has to run before Kind is changed below, since it formats by the old kind.
    case TValueKind::Text: V.Text = ValueText(V); break;
    case TValueKind::Number:
      // Dates and booleans already hold their value in Number, so only a text needs reading.
      if (V.Kind == TValueKind::Text && !TextToNumber(V.Text, V.Number)) return false;
      break;
    case TValueKind::Date:
      if (V.Kind == TValueKind::Bool) return false;
      if (V.Kind == TValueKind::Text && !TextToDate(V.Text, V.Number)) return false;
      break;
    case TValueKind::Bool:
      if (V.Kind == TValueKind::Date) return false;
      if (V.Kind == TValueKind::Text && !TextToBool(V.Text, V.Number)) return false;
      // Any number but 0 becomes 1, so a boolean field compared with 5 acts as if compared with
      // TRUE.
      V.Number = V.Number != 0 ? 1 : 0;
      break;
    default: return false;
  }
  V.Kind = To;
  return true;
}

std::u16string Folded(const std::u16string& Text, bool CaseInsensitive) {
  return CaseInsensitive ? plat::os::WideUpperCase(Text) : Text;
}

// LIKE with "%" (any run) and "_" (one character); after Escape (when not
// 0) the next pattern character stands for itself.
bool MatchLike(std::u16string_view Value, std::u16string_view Pattern, char16_t Escape) {
  // Greedy with one step back: starP is the latest "%" and starV the place in Value up to which it
  // has taken characters. An earlier "%" never needs another try, because the latest can absorb
  // whatever that one would have.
  size_t v = 0, p = 0, starP = std::u16string_view::npos, starV = 0;
  while (v < Value.size()) {
    // An escape character at the very end of the pattern has nothing to protect and stands for
    // itself. With "!" as Escape, "50!%" matches just "50%".
    const bool escaped = Escape && p + 1 < Pattern.size() && Pattern[p] == Escape;
    if (!escaped && p < Pattern.size() && Pattern[p] == u'%') {
      starP = p++;
      starV = v;
    } else if (escaped && Pattern[p + 1] == Value[v]) {
      p += 2;
      ++v;
    } else if (!escaped && p < Pattern.size() && (Pattern[p] == u'_' || Pattern[p] == Value[v])) {
      ++p;
      ++v;
    } else if (starP != std::u16string_view::npos) {
      // On a mismatch the last "%" swallows one more character and the rest is tried again. For
      // "abcbd" against "a%bd", the first "b" is followed by "c", so starV moves on until the
      // second "b" fits and "d" ends both.
      p = starP + 1;
      v = ++starV;
    } else {
      return false;
    }
  }
  while (p < Pattern.size() && Pattern[p] == u'%') ++p;
  // The value is used up; the pattern matches only if nothing but "%" was left of it.
  return p == Pattern.size();
}

// Order is a three-way result: negative, zero or positive.
bool Holds(int Order, TCompareOp Op) {
  switch (Op) {
    case TCompareOp::Eq: return Order == 0;
    case TCompareOp::Ne: return Order != 0;
    case TCompareOp::Lt: return Order < 0;
    case TCompareOp::Gt: return Order > 0;
    case TCompareOp::Le: return Order <= 0;
    case TCompareOp::Ge: return Order >= 0;
  }
  return false;
}

}  // namespace

// ---- the expression --------------------------------------------------------------------

TFilterExpression::TFilterExpression(std::string_view Text, const TComponent* Component) {
  // The parser writes straight into FNodes. If it raises, the constructor fails as a whole and no
  // half-compiled expression is left behind.
  TParser parser(Text, FNodes, Component);
  FRoot = parser.ParseAll();
}

// Defaulted here and not in the header, because destroying FNodes needs the complete TNode.
TFilterExpression::~TFilterExpression() = default;

void TFilterExpression::Bind(const TFields& Fields, const TComponent* Component) {
  // Cleared first, so that an unknown name leaves the expression unbound and Evaluate never
  // follows a field pointer that was not resolved.
  FBound = false;
  for (TNode& n : FNodes) {
    if (n.Kind != TNodeKind::Field) continue;
    n.Field = Fields.FindField(n.Name);
    if (!n.Field) DatabaseErrorFmt(SFieldNotFound, n.Name, Component);
  }
  FBound = true;
}

void TFilterExpression::Unbind() {
  for (TNode& n : FNodes) n.Field = nullptr;
  FBound = false;
}

namespace {

// Holds a reference to the nodes, so it lives only for the single Evaluate call that makes it.
struct TEvaluator {
  const std::vector<TFilterExpression::TNode>& Nodes;
  TFilterOptions Options;

  const TFilterExpression::TNode& Node(int32_t i) const { return Nodes[static_cast<size_t>(i)]; }

  TValue Value(int32_t i) const {
    const auto& n = Node(i);
    TValue v;
    switch (n.Kind) {
      // Reads the field's current record at every visit; nothing is cached between records. The
      // FBound check in Evaluate keeps Field from being null here.
      case TNodeKind::Field: return ReadField(*n.Field);
      case TNodeKind::Text: v.Kind = TValueKind::Text; v.Text = n.Text; break;
      case TNodeKind::Number: v.Kind = TValueKind::Number; v.Number = n.Number; break;
      case TNodeKind::Bool: v.Kind = TValueKind::Bool; v.Number = n.Number; break;
      default: break;
    }
    return v;
  }

  // The kind both sides are compared as: a field's own kind wins over a
  // constant's; between two of a kind, a text gives way.
  TValueKind CommonKind(int32_t Left, const TValue& L, int32_t Right, const TValue& R) const {
    if (L.Kind == R.Kind) return L.Kind;
    const bool lf = Node(Left).Kind == TNodeKind::Field, rf = Node(Right).Kind == TNodeKind::Field;
    // Exactly one side is a field, and its kind wins. A number field against '10' compares
    // numbers; a text field holding 10 against the number 9 compares the texts "10" and "9".
    if (lf != rf) return lf ? L.Kind : R.Kind;
    if (L.Kind == TValueKind::Text) return R.Kind;
    if (R.Kind == TValueKind::Text) return L.Kind;
    if (L.Kind == TValueKind::Date || R.Kind == TValueKind::Date) return TValueKind::Date;
    return TValueKind::Number;
  }

  TTruth Compare(const TFilterExpression::TNode& n) const {
    TValue l = Value(n.Left), r = Value(n.Right);
    if (l.Kind == TValueKind::Null || r.Kind == TValueKind::Null) return tUnknown;
    const TValueKind kind = CommonKind(n.Left, l, n.Right, r);
    // A constant that cannot be read as the field's kind makes the comparison false under every
    // operator, "<>" included, and not unknown; a NOT around it therefore turns it into true.
    if (!Convert(l, kind) || !Convert(r, kind)) return tFalse;
    if (kind != TValueKind::Text) return Truth(Holds(l.Number < r.Number ? -1 : (r.Number < l.Number ? 1 : 0), n.Op));
    const bool ci = (Options & foCaseInsensitive) != 0;
    if ((n.Op == TCompareOp::Eq || n.Op == TCompareOp::Ne) && !(Options & foNoPartialCompare)) {
      // A constant text ending in "*" names the start of the value.
      const bool rc = Node(n.Right).Kind == TNodeKind::Text, lc = Node(n.Left).Kind == TNodeKind::Text;
      const TValue* pattern = rc ? &r : (lc ? &l : nullptr);
      const TValue* value = rc ? &l : &r;
      if (pattern && !pattern->Text.empty() && pattern->Text.back() == u'*') {
        // Without its "*" the pattern is the required start: 'Sm*' accepts Smith. A lone '*'
        // leaves an empty head, which every non-null text starts with.
        const std::u16string head = Folded(pattern->Text.substr(0, pattern->Text.size() - 1), ci);
        const std::u16string v = Folded(value->Text, ci);
        const bool starts = v.compare(0, head.size(), head) == 0 && v.size() >= head.size();
        return Truth(n.Op == TCompareOp::Eq ? starts : !starts);
      }
    }
    if (n.Op == TCompareOp::Eq || n.Op == TCompareOp::Ne) {
      const bool same = Folded(l.Text, ci) == Folded(r.Text, ci);
      return Truth(n.Op == TCompareOp::Eq ? same : !same);
    }
    // Ordering goes by the locale's rules, while "=" and "<>" above compare the characters
    // exactly, after folding the case if asked.
    return Truth(Holds(plat::os::CompareWideText(l.Text, r.Text, ci ? plat::os::NORM_IGNORECASE : 0), n.Op));
  }

  // Returns the truth of a condition node. An unknown part decides nothing by itself: unknown OR
  // true is true, unknown AND false is false, and otherwise it makes the result unknown.
  TTruth Eval(int32_t i) const {
    const auto& n = Node(i);
    switch (n.Kind) {
      case TNodeKind::Or: {
        const TTruth a = Eval(n.Left);
        if (a == tTrue) return tTrue;
        const TTruth b = Eval(n.Right);
        if (b == tTrue) return tTrue;
        return a == tUnknown || b == tUnknown ? tUnknown : tFalse;
      }
      case TNodeKind::And: {
        const TTruth a = Eval(n.Left);
        if (a == tFalse) return tFalse;
        const TTruth b = Eval(n.Right);
        if (b == tFalse) return tFalse;
        return a == tUnknown || b == tUnknown ? tUnknown : tTrue;
      }
      case TNodeKind::Not: {
        const TTruth a = Eval(n.Left);
        // Unknown stays unknown, so a null value does not pass a filter merely because the
        // condition is negated.
        return a == tUnknown ? tUnknown : Truth(a == tFalse);
      }
      case TNodeKind::Compare: return Compare(n);
      case TNodeKind::Like: {
        TValue v = Value(n.Left), p = Value(n.Right);
        if (v.Kind == TValueKind::Null || p.Kind == TValueKind::Null) return tUnknown;
        const bool ci = (Options & foCaseInsensitive) != 0;
        // Both sides are matched as text whatever their kind, so LIKE '1%' on a number field tests
        // the number's written form.
        const bool m = MatchLike(Folded(ValueText(v), ci), Folded(ValueText(p), ci), n.Text.empty() ? 0 : n.Text[0]);
        return Truth(m != n.Negated);
      }
      case TNodeKind::IsNull: {
        // Always true or false, never unknown, which makes it the one test that can let null
        // values through.
        const bool null = Value(n.Left).Kind == TValueKind::Null;
        return Truth(null != n.Negated);
      }
      case TNodeKind::IsTrue: {
        TValue v = Value(n.Left);
        if (v.Kind == TValueKind::Null) return tUnknown;
        if (!Convert(v, TValueKind::Bool)) return tFalse;
        return Truth(v.Number != 0);
      }
      default: return tFalse;
    }
  }
};

}  // namespace

bool TFilterExpression::Evaluate(TFilterOptions Options) const {
  // Unbound, no record passes.
  if (!FBound) return false;
  // Unknown is turned away here just like false.
  return TEvaluator{FNodes, Options}.Eval(FRoot) == tTrue;
}

}  // namespace plat::db
