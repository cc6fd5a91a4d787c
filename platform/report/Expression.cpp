/*
 * Parses report expressions into trees, evaluates them and turns the values into text.
 * TExpr::Parse runs TParser once; Eval and Test then walk the tree with EvalNode, which asks a
 * TEvalContext for fields and system values. TTextTemplate cuts a text into literal parts and
 * bracketed expressions and joins the results through ValueText. A sum is read from its
 * TAggregate, so the amounts must have been added to Units before the expression is evaluated.
 */
#include "platform/report/Expression.h"

#include <cctype>
#include <cmath>
#include <utility>

#include "platform/os/Format.h"
#include "platform/os/Locale.h"

namespace plat::report {

enum class TNodeKind : uint8_t { Literal, Field, System, Not, Neg, And, Or, Mod, Cmp, Sum };
enum class TCmp : uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

// One node of the tree; Kind decides which members count. Value belongs to Literal, Var to System,
// Source and Field to Field, Cmp to Cmp and Agg to Sum. Not, Neg and Sum have their operand in A,
// the two-sided kinds use A and B.
struct TExprNode {
  TNodeKind Kind = TNodeKind::Literal;
  TCmp Cmp = TCmp::Eq;
  TSystemVar Var = TSystemVar::Line;
  Variant Value;
  std::string Source, Field;
  std::unique_ptr<TExprNode> A, B;
  TAggregate Agg;
};

namespace {

// Dates and booleans count as numbers too, so code that treats them differently must test for them
// before calling this.
bool IsNumeric(const Variant& v) {
  switch (v.VarType()) {
    case plat::os::varSmallint: case plat::os::varInteger: case plat::os::varSingle:
    case plat::os::varDouble: case plat::os::varCurrency: case plat::os::varDate:
    case plat::os::varBoolean: case plat::os::varShortInt: case plat::os::varByte:
    case plat::os::varWord: case plat::os::varLongWord: case plat::os::varInt64:
      return true;
    default:
      return false;
  }
}

double Number(const Variant& v) {
  return v.VarType() == plat::os::varBoolean ? (v.AsBoolean() ? 1.0 : 0.0) : v.AsDouble();
}

// "#" belongs to names so that Line# and Page# are read as one word.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#'; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A recursive descent parser with one method per binding strength, from loosest to tightest: or,
// and, not, comparison, mod, unary minus, primary. Each method leaves FPos just behind what it
// consumed. FText is a view, so the text must outlive the parser; the nodes keep their own copies
// of names and literals.
class TParser {
public:
  explicit TParser(std::string_view Text) : FText(Text) {}

  std::unique_ptr<TExprNode> Whole() {
    auto n = Or();
    Blanks();
    // Whatever is left after a complete expression is an error, as in "1 2".
    if (FPos < FText.size()) Fail("unexpected \"" + std::string(FText.substr(FPos, 1)) + "\"");
    return n;
  }

private:
  [[noreturn]] void Fail(const std::string& What) const {
    // FPos counts from 0, the reported position from 1.
    throw EReportError("Expression \"" + std::string(FText) + "\": " + What + " at position " +
                       std::to_string(FPos + 1));
  }
  void Blanks() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  }
  // Matches a keyword in any letter case. On a miss just the leading blanks are consumed, so the
  // caller can try another word.
  bool Word(std::string_view W) {
    Blanks();
    if (FText.size() - FPos < W.size() || !SameWord(FText.substr(FPos, W.size()), W)) return false;
    // A name that merely starts with the keyword is no match: "order" does not contain the
    // operator "or".
    if (FPos + W.size() < FText.size() && IsIdentChar(FText[FPos + W.size()])) return false;
    FPos += W.size();
    return true;
  }
  bool Sym(std::string_view S) {
    Blanks();
    if (FText.substr(FPos, S.size()) != S) return false;
    FPos += S.size();
    return true;
  }
  static std::unique_ptr<TExprNode> Make(TNodeKind K, std::unique_ptr<TExprNode> A = {},
                                         std::unique_ptr<TExprNode> B = {}) {
    auto n = std::make_unique<TExprNode>();
    n->Kind = K;
    n->A = std::move(A);
    n->B = std::move(B);
    return n;
  }

  // The loop makes a chain lean left: a or b or c becomes (a or b) or c. The And and Mod loops
  // work the same way.
  std::unique_ptr<TExprNode> Or() {
    auto n = And();
    while (Word("or")) n = Make(TNodeKind::Or, std::move(n), And());
    return n;
  }
  std::unique_ptr<TExprNode> And() {
    auto n = Not();
    while (Word("and")) n = Make(TNodeKind::And, std::move(n), Not());
    return n;
  }
  // Binds looser than a comparison, so "not 1 = 2" means not (1 = 2). The recursion accepts
  // repeated "not".
  std::unique_ptr<TExprNode> Not() {
    if (Word("not")) return Make(TNodeKind::Not, Not());
    return Compare();
  }
  // Comparisons chain from the left: 3 > 2 > 1 first gives true, which then counts as 1, and 1 > 1
  // is false.
  std::unique_ptr<TExprNode> Compare() {
    auto n = Mod();
    // The two-character signs must come first, or "<=" would be taken as "<" with a stray "="
    // behind it.
    static const std::pair<std::string_view, TCmp> ops[] = {{"<>", TCmp::Ne}, {"<=", TCmp::Le}, {">=", TCmp::Ge},
                                                            {"=", TCmp::Eq},  {">", TCmp::Gt},  {"<", TCmp::Lt}};
    for (;;) {
      Blanks();
      bool found = false;
      // A "<" directly before a letter or underscore is left unread, so 2<Page# is rejected while
      // 2 < Page# compares.
      for (const auto& [text, op] : ops) {
        if (FText.substr(FPos, text.size()) != text) continue;
        // "<" before a letter opens a reference, not a comparison.
        if (op == TCmp::Lt && FPos + 1 < FText.size() &&
            (std::isalpha(static_cast<unsigned char>(FText[FPos + 1])) || FText[FPos + 1] == '_'))
          continue;
        FPos += text.size();
        n = Make(TNodeKind::Cmp, std::move(n), Mod());
        n->Cmp = op;
        found = true;
        break;
      }
      if (!found) return n;
    }
  }
  std::unique_ptr<TExprNode> Mod() {
    auto n = Unary();
    while (Word("mod")) n = Make(TNodeKind::Mod, std::move(n), Unary());
    return n;
  }
  // The minus binds tighter than mod: -7 mod 3 is (-7) mod 3, which gives -1.
  std::unique_ptr<TExprNode> Unary() {
    if (Sym("-")) return Make(TNodeKind::Neg, Unary());
    return Primary();
  }

  std::unique_ptr<TExprNode> Literal(Variant V) {
    auto n = Make(TNodeKind::Literal);
    n->Value = std::move(V);
    return n;
  }

  // Reads a single operand; the first character decides its form. Parentheses start again at the
  // loosest level, Or.
  std::unique_ptr<TExprNode> Primary() {
    Blanks();
    if (FPos >= FText.size()) Fail("value expected");
    const char c = FText[FPos];
    if (c == '(') {
      ++FPos;
      auto n = Or();
      if (!Sym(")")) Fail("\")\" expected");
      return n;
    }
    if (c == '\'') return String();
    if (std::isdigit(static_cast<unsigned char>(c))) return NumberLiteral();
    if (c == '<') {
      ++FPos;
      const size_t start = FPos;
      // A ">" inside double quotes belongs to the field name and does not close the reference.
      bool quoted = false;
      while (FPos < FText.size() && (quoted || FText[FPos] != '>')) {
        if (FText[FPos] == '"') quoted = !quoted;
        ++FPos;
      }
      if (FPos >= FText.size()) Fail("\">\" expected");
      auto n = Reference(FText.substr(start, FPos - start), start);
      ++FPos;
      return n;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      // The keywords are tried before names, and Word lets longer names such as "summary" pass. A
      // source called sum has to be written in angle brackets, since "sum." would be taken as the
      // function.
      if (Word("true")) return Literal(Variant(true));
      if (Word("false")) return Literal(Variant(false));
      if (Word("sum")) return Sum();
      const size_t start = FPos;
      while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
      // After the dot, a field name with blanks or signs needs double quotes; an unquoted one ends
      // at the first character that is not part of an identifier.
      if (FPos < FText.size() && FText[FPos] == '.') {
        ++FPos;
        if (FPos < FText.size() && FText[FPos] == '"') {
          const size_t close = FText.find('"', FPos + 1);
          if (close == std::string_view::npos) Fail("closing quote expected");
          FPos = close + 1;
        } else {
          while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
        }
      }
      return Reference(FText.substr(start, FPos - start), start);
    }
    Fail("value expected");
  }

  // Reads the part after the word "sum": an argument in parentheses and, after a comma, an
  // optional band name. Without a comma Agg.Band keeps its initial value.
  std::unique_ptr<TExprNode> Sum() {
    if (!Sym("(")) Fail("\"(\" expected");
    auto n = Make(TNodeKind::Sum, Or());
    if (Sym(",")) {
      Blanks();
      const size_t start = FPos;
      while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
      if (FPos == start) Fail("band name expected");
      n->Agg.Band = std::string(FText.substr(start, FPos - start));
    }
    if (!Sym(")")) Fail("\")\" expected");
    // Arg points at the child without owning it. Both nodes live on the heap, so the pointer stays
    // valid when the node's owning pointer is moved.
    n->Agg.Arg = n->A.get();
    return n;
  }

  // A doubled quote stands for one quote: 'it''s' gives it's. No other escapes exist.
  std::unique_ptr<TExprNode> String() {
    std::string s;
    ++FPos;
    for (;;) {
      if (FPos >= FText.size()) Fail("closing quote expected");
      if (FText[FPos] == '\'') {
        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
          s += '\'';
          FPos += 2;
          continue;
        }
        ++FPos;
        return Literal(Variant(std::move(s)));
      }
      s += FText[FPos++];
    }
  }

  // Reads digits without a sign, which Unary handles. Whole numbers become Int64 values and those
  // with a fraction become doubles.
  std::unique_ptr<TExprNode> NumberLiteral() {
    const size_t start = FPos;
    while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
    bool fraction = false;
    // The point is taken just when a digit follows; in "5." it stays unread and the caller rejects
    // it.
    if (FPos + 1 < FText.size() && FText[FPos] == '.' && std::isdigit(static_cast<unsigned char>(FText[FPos + 1]))) {
      fraction = true;
      ++FPos;
      while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
    }
    const std::string t(FText.substr(start, FPos - start));
    if (fraction) return Literal(Variant(std::stod(t)));
    int64_t v = 0;
    if (!plat::os::TryStrToInt64(t, v)) Fail("number too large");
    return Literal(Variant(v));
  }

  // "src."Field"", "src.Field", "Line#", ...
  std::unique_ptr<TExprNode> Reference(std::string_view Ref, size_t At) {
    static const std::pair<std::string_view, TSystemVar> vars[] = {
        {"Line#", TSystemVar::Line}, {"Page#", TSystemVar::Page}, {"Page", TSystemVar::Page},
        {"Date", TSystemVar::Date},  {"Time", TSystemVar::Time}};
    // System names are matched before the text is split at a dot, in any letter case.
    for (const auto& [name, var] : vars)
      if (SameWord(Ref, name)) {
        auto n = Make(TNodeKind::System);
        n->Var = var;
        return n;
      }
    // The first dot separates source and field, so <a.b.c> names field b.c of source a.
    const size_t dot = Ref.find('.');
    std::string_view field = dot == std::string_view::npos ? std::string_view{} : Ref.substr(dot + 1);
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    // A name without a dot has an empty field here and fails too, as does a missing source or a
    // stray quote.
    if (dot == 0 || field.empty() || field.find('"') != std::string_view::npos) {
      // Moves back so that the error position shows the start of the name instead of its end.
      FPos = At;
      Fail("unknown name \"" + std::string(Ref) + "\"");
    }
    auto n = Make(TNodeKind::Field);
    n->Source = std::string(Ref.substr(0, dot));
    n->Field = std::string(field);
    return n;
  }

  std::string_view FText;
  size_t FPos = 0;
};

Variant EvalNode(const TExprNode& n, TEvalContext& c);

// Compares as numbers just when both sides are numeric, otherwise as case-sensitive text. So 10 <
// '9' is true, because "10" sorts before "9", and a null equals the empty text.
bool CompareValues(const Variant& a, const Variant& b, TCmp op) {
  int r;
  if (IsNumeric(a) && IsNumeric(b)) {
    const double x = Number(a), y = Number(b);
    r = x < y ? -1 : (x > y ? 1 : 0);
  } else {
    const std::string x = ValueText(a), y = ValueText(b);
    r = x.compare(y);
  }
  switch (op) {
    case TCmp::Eq: return r == 0;
    case TCmp::Ne: return r != 0;
    case TCmp::Lt: return r < 0;
    case TCmp::Gt: return r > 0;
    case TCmp::Le: return r <= 0;
    case TCmp::Ge: return r >= 0;
  }
  return false;
}

// Computes a node by first computing its children; nothing is cached, so each call asks the
// context again.
Variant EvalNode(const TExprNode& n, TEvalContext& c) {
  switch (n.Kind) {
    case TNodeKind::Literal: return n.Value;
    case TNodeKind::Field: return c.FieldValue(n.Source, n.Field);
    case TNodeKind::System: return c.SystemValue(n.Var);
    case TNodeKind::Not: return Variant(!Truth(EvalNode(*n.A, c)));
    // The right side is evaluated only if the left one is true; Or skips it when the left is true.
    case TNodeKind::And: return Variant(Truth(EvalNode(*n.A, c)) && Truth(EvalNode(*n.B, c)));
    case TNodeKind::Or: return Variant(Truth(EvalNode(*n.A, c)) || Truth(EvalNode(*n.B, c)));
    case TNodeKind::Cmp: {
      const Variant a = EvalNode(*n.A, c);
      return Variant(CompareValues(a, EvalNode(*n.B, c), n.Cmp));
    }
    case TNodeKind::Neg: {
      const Variant v = EvalNode(*n.A, c);
      // An empty or null operand is returned unchanged, because AsInt64 below would throw for null
      // and turn empty into 0.
      if (v.IsClear()) return v;
      // Currency keeps its type, so the negated amount is still printed as currency.
      if (v.VarType() == plat::os::varCurrency) return Variant::FromCurrency(-v.AsCurrency());
      if (v.VarType() == plat::os::varDouble || v.VarType() == plat::os::varSingle) return Variant(-v.AsDouble());
      return Variant(-v.AsInt64());
    }
    case TNodeKind::Mod: {
      const Variant a = EvalNode(*n.A, c), b = EvalNode(*n.B, c);
      // This test precedes the conversion, so a null divisor gives null instead of a cast error.
      if (a.IsClear() || b.IsClear()) return Variant::Null();
      const int64_t d = b.AsInt64();
      if (d == 0) throw EReportError("Division by zero in mod");
      // AsInt64 rounds fractions first: 7.5 mod 2 becomes 8 mod 2, which is 0. The result takes
      // the sign of the left operand.
      return Variant(a.AsInt64() % d);
    }
    // Units counts ten-thousandths, so 125000 reads as 12.5. The argument is not evaluated here;
    // EvalAggregateArg does that.
    case TNodeKind::Sum: return Variant::FromCurrency(static_cast<double>(n.Agg.Units) / 10000.0);
  }
  return {};
}

// Lists a sum before those inside its own argument, and left operands before right ones. The
// pointers lead into the tree and stay valid while its nodes live.
void CollectAggregates(TExprNode* n, std::vector<TAggregate*>& out) {
  if (!n) return;
  if (n->Kind == TNodeKind::Sum) out.push_back(&n->Agg);
  CollectAggregates(n->A.get(), out);
  CollectAggregates(n->B.get(), out);
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

// These are defaulted here, below TExprNode, because destroying the tree needs the complete type.
TExpr::TExpr() = default;
TExpr::~TExpr() = default;
TExpr::TExpr(TExpr&&) noexcept = default;
TExpr& TExpr::operator=(TExpr&&) noexcept = default;

TExpr TExpr::Parse(std::string_view Text) {
  TExpr e;
  e.FText = std::string(Text);
  // Blank text leaves the root null, which Eval answers with an empty variant and Test with true.
  bool blank = true;
  for (char ch : Text) blank = blank && std::isspace(static_cast<unsigned char>(ch));
  // The parser reads the expression's own copy of the text and is gone at the end of this
  // statement.
  if (!blank) e.FRoot = TParser(e.FText).Whole();
  return e;
}

Variant TExpr::Eval(TEvalContext& Context) const { return FRoot ? EvalNode(*FRoot, Context) : Variant(); }

bool TExpr::Test(TEvalContext& Context) const { return !FRoot || Truth(EvalNode(*FRoot, Context)); }

std::vector<TAggregate*> TExpr::Aggregates() const {
  std::vector<TAggregate*> out;
  CollectAggregates(FRoot.get(), out);
  return out;
}

// Aggregates evaluate their argument for the engine, which needs the node.
Variant EvalAggregateArg(const TAggregate& Agg, TEvalContext& Context) { return EvalNode(*Agg.Arg, Context); }

// Splits the text at square brackets: "Page [Page#] end" gives a literal, an expression and a
// literal. A "]" outside brackets is ordinary text.
TTextTemplate TTextTemplate::Parse(std::string_view Text) {
  TTextTemplate t;
  std::string literal;
  size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] != '[') {
      literal += Text[i++];
      continue;
    }
    // The matching "]", past quoted texts inside the expression.
    size_t j = i + 1;
    // Brackets inside quotes are ignored, and inner pairs are counted in depth, so the loop stops
    // at the "]" that matches the opening one.
    char quote = 0;
    int depth = 0;
    for (; j < Text.size(); ++j) {
      const char ch = Text[j];
      if (quote) {
        if (ch == quote) quote = 0;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '[') {
        ++depth;
      } else if (ch == ']') {
        if (depth == 0) break;
        --depth;
      }
    }
    if (j >= Text.size()) throw EReportError("Text \"" + std::string(Text) + "\": \"]\" missing");
    if (!literal.empty()) t.FParts.push_back({std::move(literal), {}});
    // A moved-from string has unspecified contents, so it is cleared before it collects the next
    // literal.
    literal.clear();
    t.FParts.push_back({{}, TExpr::Parse(Text.substr(i + 1, j - i - 1))});
    i = j + 1;
  }
  if (!literal.empty()) t.FParts.push_back({std::move(literal), {}});
  return t;
}

std::string TTextTemplate::Eval(TEvalContext& Context, std::string_view Format) const {
  std::string out;
  // The one Format applies to each expression part; literals are copied as they are.
  for (const Part& p : FParts) out += p.Expr.Empty() ? p.Literal : ValueText(p.Expr.Eval(Context), Format);
  return out;
}

std::vector<TAggregate*> TTextTemplate::Aggregates() const {
  std::vector<TAggregate*> out;
  for (const Part& p : FParts)
    for (TAggregate* a : p.Expr.Aggregates()) out.push_back(a);
  return out;
}

// Decides a condition for any type: empty and null are false, numbers are true when nonzero. Text
// is false when it is empty, "0" or "False" in any case, so the text "0.0" is true.
bool Truth(const Variant& Value) {
  if (Value.IsClear()) return false;
  if (Value.VarType() == plat::os::varBoolean) return Value.AsBoolean();
  if (IsNumeric(Value)) return Value.AsDouble() != 0;
  const std::string t = Value.AsAnsiString();
  return !t.empty() && t != "0" && !SameWord(t, "False");
}

// Replaces runs of equal letters, in either case, by date parts: on 5 March 2024 "dd.mm.yyyy"
// gives 05.03.2024 and "d/m/yy" gives 5/3/24. "m" is the month throughout; minutes are "n".
std::string FormatDate(std::string_view Pattern, double DateTime) {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  plat::os::TryDecodeDate(DateTime, y, m, d);
  plat::os::DecodeTime(DateTime, h, n, s, ms);
  std::string out;
  size_t i = 0;
  while (i < Pattern.size()) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(Pattern[i])));
    size_t run = 1;
    while (i + run < Pattern.size() && std::tolower(static_cast<unsigned char>(Pattern[i + run])) == c) ++run;
    // The value -1 marks a character that is no date or time letter; such a run is copied
    // unchanged.
    const int value = c == 'd' ? d : c == 'm' ? m : c == 'h' ? h : c == 'n' ? n : c == 's' ? s : -1;
    if (c == 'y') {
      out += run > 2 ? std::to_string(y) : TwoDigits(y % 100);
    } else if (value >= 0) {
      out += run > 1 ? TwoDigits(value) : std::to_string(value);
    } else {
      out.append(Pattern.substr(i, run));
    }
    i += run;
  }
  return out;
}

// Formats by counting the places in the pattern: ",0.00" turns 1234.5 into 1,234.50 when the
// user's separators are comma and point. The separators printed come from the user's settings, not
// from the pattern.
std::string FormatNumber(std::string_view Pattern, double Value) {
  const size_t point = Pattern.find('.');
  const std::string_view whole = Pattern.substr(0, point);
  int decimals = 0, minDigits = 0;
  if (point != std::string_view::npos)
    for (char c : Pattern.substr(point + 1)) decimals += (c == '0' || c == '#') ? 1 : 0;
  for (char c : whole) minDigits += c == '0' ? 1 : 0;
  const bool group = whole.find(',') != std::string_view::npos;
  const auto& fs = plat::os::UserFormatSettings();
  // The magnitude is rounded as a whole number of last-place units, halves away from zero, so 2.5
  // under "0" gives 3 and -2.5 gives -3.
  double scaled = std::round(std::fabs(Value) * std::pow(10.0, decimals));
  std::string digits = std::to_string(static_cast<unsigned long long>(scaled));
  // Pads so that a digit remains before the decimals: 0.05 with two decimals is "5", then "005",
  // then "0" and "05".
  if (static_cast<int>(digits.size()) < decimals + 1) digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string intPart = digits.substr(0, digits.size() - decimals);
  const std::string frac = digits.substr(digits.size() - decimals);
  while (intPart.size() > 1 && intPart[0] == '0' && static_cast<int>(intPart.size()) > minDigits) intPart.erase(0, 1);
  // Without a "0" before the point a zero whole part is dropped: 0.5 under "#.00" prints as .50.
  if (minDigits == 0 && intPart == "0" && decimals > 0) intPart.clear();
  if (group)
    for (int k = static_cast<int>(intPart.size()) - 3; k > 0; k -= 3) intPart.insert(k, 1, fs.ThousandSeparator);
  // No minus is printed when the value rounds to zero, as -0.001 does with two decimals.
  std::string out = (Value < 0 && scaled != 0 ? "-" : "") + intPart;
  if (decimals > 0) out += fs.DecimalSeparator + frac;
  return out;
}

// Gives the text shown for a value. Booleans are handled before IsNumeric, which would accept
// them, and Format has no effect on booleans or text.
std::string ValueText(const Variant& Value, std::string_view Format) {
  if (Value.IsClear()) return {};
  const auto type = Value.VarType();
  if (type == plat::os::varBoolean) return Value.AsBoolean() ? "True" : "False";
  if (!IsNumeric(Value)) return Value.AsAnsiString();
  const double v = Value.AsDouble();
  if (Format.empty()) {
    // A date without a time of day prints the date alone.
    if (type == plat::os::varDate)
      return v == std::floor(v) ? plat::os::DateToStr(v) : plat::os::DateTimeToStr(v);
    if (type == plat::os::varCurrency) return plat::os::CurrToStr(v);
    if (type == plat::os::varDouble || type == plat::os::varSingle) return plat::os::FloatToStr(v);
    return std::to_string(Value.AsInt64());
  }
  // The "%" test comes first because a format such as "%d" also holds a date letter. The format,
  // not the value's type, then chooses between date and number output.
  if (Format.front() == '%') return plat::os::Format(Format, {v});
  if (Format.find_first_of("dDmMyYhHnNsS") != std::string_view::npos) return FormatDate(Format, v);
  return FormatNumber(Format, v);
}

}  // namespace plat::report
