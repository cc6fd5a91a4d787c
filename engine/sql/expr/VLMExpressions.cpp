/*
 * Turns filter text, default values and the tokens of SQL statements into expression trees, then
 * binds, evaluates and reshapes those trees. The text and token entry points load the current
 * token and run a backtracking parser whose finished root TVLMExpression then owns; Locate and
 * record matching build their comparisons directly. A tree is bound with AssignAO or AssignCursor,
 * is given record buffers, and is then read through GetValue or GetResult. Methods that change the
 * tree call TreeChanged, because the list of nodes that take a buffer holds plain pointers into
 * it. The index scan methods take predicates from the top-level AND.
 */
#include "engine/sql/expr/VLMExpressions.h"

#include <algorithm>

#include "engine/components/VLMServices.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/expr/VLMDateFormat.h"
#include "engine/sql/expr/VLMDecimalRounding.h"
#include "engine/sql/expr/VLMExprFunctions.h"
#include "engine/sql/expr/VLMExpressionFactory.h"
#include "engine/sql/lexer/VLMSQLMessages.h"
#include "engine/storage/schema/VLMSchema.h"
#include "engine/storage/tables/VLMCursor.h"
#include "platform/os/Charset.h"
#include "platform/os/Locale.h"

namespace vlm {

// ===========================================================================
// The parser of one entry-point call.
//
// Ownership while parsing: every node built is listed in FArena, and a node
// may be taken as an operand by several alternatives in turn (the memo hands
// the same node to each alternative that asks for the same production at
// the same place). Only the tree finally returned is kept: Finish frees
// every listed node outside it, taking its operands out first so that no
// node is freed twice. Nodes are never changed after they are built; a
// rewrite builds a new node.

namespace {

// The productions that several alternatives, or several levels of nesting,
// ask for at the same place. The others are reached from one place only,
// through these.
enum TProduction : uint32_t {
  pRowValue,
  pValueExpression,
  pPrimary,
  pStringExpression,
  pDateTimeFunction,
  pDateExpression,
  pSearchCondition,
  // Must stay last: Memo multiplies the token position by it to give every pair of position and
  // production its own key. There are seven productions, so pPrimary (2) at position 3 has the key
  // 3 * 7 + 2 = 23.
  kProductionCount,
};

struct TMemo {
  TVLMExprNode* Node;  // nullptr: the production failed here
  int32_t End;         // the token position after it
};

// What each production gave at each token position, in one open-addressed
// table (a parse asks it at almost every token, so it allocates only when
// it grows). The key is the token position times the production count
// plus the production.
class TMemoTable {
public:
  // Linear probing from the hashed slot up to the first empty one. The loop ends because Insert
  // keeps at least half of the slots empty, and as entries are never removed one by one, an empty
  // slot proves that the key is absent.
  bool Find(uint32_t Key, TMemo& Memo) const {
    if (FSlots.empty()) return false;
    for (size_t i = Hash(Key) & (FSlots.size() - 1);; i = (i + 1) & (FSlots.size() - 1)) {
      const TSlot& s = FSlots[i];
      if (s.Key == kEmpty) return false;
      if (s.Key == Key) {
        Memo = {s.Node, s.End};
        return true;
      }
    }
  }
  void Insert(uint32_t Key, TMemo Memo) {
    // Growing comes before probing, so the slot found below belongs to the final table. An unused
    // table has no slots, and 2 * 1 > 0 gives it its first 64; with 32 entries in those 64, the
    // next insertion finds 2 * 33 > 64 and doubles them to 128.
    if (2 * (FCount + 1) > FSlots.size()) Grow();
    for (size_t i = Hash(Key) & (FSlots.size() - 1);; i = (i + 1) & (FSlots.size() - 1)) {
      TSlot& s = FSlots[i];
      if (s.Key == kEmpty) ++FCount;
      if (s.Key == kEmpty || s.Key == Key) {
        s = {Memo.Node, Memo.End, Key};
        return;
      }
    }
  }
  // Leaves a table of size zero, which Find answers with false and Insert treats as a first use.
  // FCount has to be reset with it, or the next growth would come too early.
  void Clear() {
    FSlots.clear();
    FCount = 0;
  }

private:
  static constexpr uint32_t kEmpty = ~uint32_t{0};
  struct TSlot {
    TVLMExprNode* Node = nullptr;
    int32_t End = 0;
    uint32_t Key = kEmpty;
  };
  static_assert(sizeof(TSlot) == 16);
  // The result is masked with the table size minus one, which works because the size is a power of
  // two from the start (64, 128, 256 and so on). The shift brings the upper half of the product
  // down to where the mask reads.
  static size_t Hash(uint32_t Key) { return static_cast<size_t>((uint64_t{Key} * 0x9E3779B97F4A7C15ull) >> 32); }
  // Every entry is inserted anew because its slot depends on the mask, and FCount starts at zero
  // because Insert counts again. These insertions cannot grow the table once more: 32 entries
  // moved into 128 slots fill a quarter of it.
  void Grow() {
    std::vector<TSlot> old = std::move(FSlots);
    FSlots.assign(old.empty() ? 64 : 2 * old.size(), TSlot{});
    FCount = 0;
    for (const TSlot& s : old)
      if (s.Key != kEmpty) Insert(s.Key, {s.Node, s.End});
  }
  std::vector<TSlot> FSlots;
  size_t FCount = 0;
};

// Operators and plain names come from the lexer with the same token type, tktString, so the text
// has to tell them apart. IsIdentifier uses this to keep a "+" or "<=" from being read as a column
// name; a bracketed name has its own token type and skips the test.
bool IsOperatorText(std::string_view t) {
  static constexpr std::string_view kOperators[] = {"+", "-", "*", "/", "=", "<", ">", "<=", ">=",
                                                    "<>", "||", "|", ":", "?"};
  return std::find(std::begin(kOperators), std::end(kOperators), t) != std::end(kOperators);
}

bool IsDateTimeValue(const TVLMVariant& v) { return v.IsDateTimeDataType(); }

// The lexer's current token when it is a number or a quoted text and the
// next one a "," or ")", as the values of an INSERT's list stand; nullptr
// otherwise. Such a token is read as that literal by whichever alternative
// of a value expression takes it first (a longer reading needs an operator
// after it).
const TToken* ListedLiteralAt(const TVLMLexer& Lex) {
  const int32_t command = Lex.CurrentCommandNo();
  if (command < 0 || command >= Lex.NumCommands()) return nullptr;
  const std::vector<TToken>& tokens = Lex.Commands()[static_cast<size_t>(command)].Tokens;
  const int32_t pos = Lex.GetCurrentTokenNo();
  // The token after the literal must exist as well, so a literal that ends the command is not a
  // listed one. The pointer returned below refers into the lexer's own token list and is good for
  // as long as that list is unchanged.
  if (pos < 0 || static_cast<size_t>(pos) + 1 >= tokens.size()) return nullptr;
  const TToken& token = tokens[static_cast<size_t>(pos)];
  if (token.TokenType != tktInt && token.TokenType != tktFloat && token.TokenType != tktQuotedString) return nullptr;
  const TTokenType next = tokens[static_cast<size_t>(pos) + 1].TokenType;
  // In (1, 'a') both values qualify, the first by the comma and the second by the parenthesis. In
  // (1 + 2) the 1 does not, as "+" follows it, and in (-2) the place of the sign does not, as it
  // holds no literal.
  return next == tktComma || next == tktRightParenthesis ? &token : nullptr;
}

// The constant of a number or quoted-text token; nullptr for any other
// token. An integer out of the 64-bit range raises EConvertError.
std::unique_ptr<TVLMExprNodeConst> LiteralConst(const TToken& Token) {
  switch (Token.TokenType) {
    case tktInt: {
      // The lexer's numbers are digits alone; up to nine of them are added
      // up here, which is what the general conversion gives for them.
      const std::string& text = Token.Text;
      int64_t v = 0;
      // Nine digits give at most 999999999, so the sum cannot overflow. Longer text, empty text or
      // a character that is no digit clears the flag; the partial sum is then dropped and
      // TryStrToInt64 decides on the whole text.
      bool digits = !text.empty() && text.size() <= 9;
      for (size_t i = 0; digits && i < text.size(); ++i) {
        digits = text[i] >= '0' && text[i] <= '9';
        v = v * 10 + (text[i] - '0');
      }
      if (!digits && !plat::os::TryStrToInt64(text, v))
        throw plat::os::EConvertError("'" + text + "' is not a valid integer value");
      auto c = std::make_unique<TVLMExprNodeConst>(true, false);
      // Both bounds are exclusive: 2147483646 becomes a 32-bit constant, while 2147483647 already
      // takes the 64-bit type. The digits carry no sign here, since a minus is a separate token
      // that the parser turns into a node of its own.
      if (v > -2147483647 && v < 2147483647) {
        c->Value.Clear(bftSignedInt32);
        c->Value.SetAsInteger(static_cast<int32_t>(v));
      } else {
        c->Value.Clear(bftSignedInt64);
        c->Value.SetAsInt64(v);
      }
      return c;
    }
    case tktFloat: {
      auto c = std::make_unique<TVLMExprNodeConst>(true, false);
      // The token's text goes in as a string first and is then cast in place, so the variant's own
      // conversion makes the double.
      c->Value.SetAsAnsiString(Token.Text);
      c->Value.Cast(bftDouble);
      return c;
    }
    case tktQuotedString: {
      auto c = std::make_unique<TVLMExprNodeConst>(true, false);
      c->Value.Clear(bftVarchar);
      c->Value.SetAsAnsiString(Token.Text);
      return c;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// Recursive descent with backtracking over the lexer of one TVLMExpression. A production returns
// nullptr when the tokens are not its own, and raises once a keyword or an operator has committed
// it to one reading. BooleanPrimary, NumericExpression and the memoised productions put the
// position back when they fail; helpers such as Term and BooleanTerm may stop midway and rely on a
// caller to do that. The settings read from E must not change during a parse.
class TVLMExpressionParser {
public:
  // Token is E.Token itself, not a copy, and no token is read here. The entry points therefore
  // have to load the current token before they make a parser.
  explicit TVLMExpressionParser(TVLMExpression& Expression)
      : E(Expression), Lex(*Expression.LLex), Token(Expression.Token) {}
  // When a production raises, no root was handed out and this frees every node built so far. After
  // Finish the arena is already empty, and what remains is to report the number of steps.
  ~TVLMExpressionParser() {
    Release(nullptr);
    E.FParseSteps = FSteps;
  }
  TVLMExpressionParser(const TVLMExpressionParser&) = delete;
  TVLMExpressionParser& operator=(const TVLMExpressionParser&) = delete;

  // Keeps Root's tree (may be nullptr) and frees every other node built.
  PVLMExprNode Finish(TVLMExprNode* Root) {
    // Release empties the arena and the memo, so after this call any node pointer from the parse
    // that is not part of Root's tree is dangling. With a nullptr root everything goes and the
    // result is empty.
    Release(Root);
    return PVLMExprNode(Root);
  }

  TVLMExprNode* SearchCondition();
  TVLMExprNode* ValueExpression();
  TVLMExprNode* RowSubquery() { return ParenthesisedSubquery(false, false); }

private:
  // ------------------------------------------------------------ tokens
  int32_t Pos() const { return Lex.GetCurrentTokenNo(); }
  void Next() {
    ++FSteps;
    Lex.GetNextToken(Token);
  }
  // The current token is a number or a quoted text and the next one a
  // "," or ")".
  bool LoneLiteral() const { return ListedLiteralAt(Lex) != nullptr; }
  void Seek(int32_t TokenNo) {
    ++FSteps;
    if (Lex.SetCurrentTokenNo(TokenNo, Token)) return;
    // Past the end: no token, at the place of the command's last one.
    Token.TokenType = tktNone;
    // Type, text and reserved word are all cleared so that no test below can still match the token
    // read before. Line and column are then filled from the last token, because error messages use
    // them.
    Token.Text.clear();
    Token.ReservedWord = rwNone;
    const TSQLCommand& c = Lex.Commands()[static_cast<size_t>(Lex.CurrentCommandNo())];
    if (!c.Tokens.empty()) {
      Token.LineNum = c.Tokens.back().LineNum;
      Token.ColumnNum = c.Tokens.back().ColumnNum;
    }
  }
  bool Is(TReservedWord Word) const { return TokenIsReservedWord(Token, Word); }
  bool IsSymbol(std::string_view Text) const { return Token.TokenType == tktString && Token.Text == Text; }
  bool IsOpen() const { return Token.TokenType == tktLeftParenthesis; }
  bool IsClose() const { return Token.TokenType == tktRightParenthesis; }
  bool IsComma() const { return Token.TokenType == tktComma; }
  // A parameter token without a value does not count, so after this test Token.ParamValue can be
  // dereferenced.
  bool IsParameter() const { return Token.TokenType == tktParameter && Token.ParamValue; }
  bool IsIdentifier() const {
    return (Token.TokenType == tktString && !Token.Text.empty() && !IsOperatorText(Token.Text)) ||
           Token.TokenType == tktBracketedString;
  }

  // ------------------------------------------------------------ errors
  [[noreturn]] void Raise(int32_t Code, const char* Text) const {
    // The place reported is that of the token current at the moment of the call. A production
    // therefore has to raise before it seeks back or moves on, or the message points elsewhere.
    throw EVLMException(Code, Text, {Token.LineNum, Token.ColumnNum});
  }
  // "... '<found token>' ... at line %d, column %d"
  [[noreturn]] void RaiseFound(int32_t Code, const char* Text) const {
    throw EVLMException(Code, Text, {Token.Text, Token.LineNum, Token.ColumnNum});
  }
  [[noreturn]] void RaiseTokenExpected(int32_t Code, const char* Expected) const {
    throw EVLMException(Code, SVLMSQLTokenExpected, {Expected, Token.Text, Token.LineNum, Token.ColumnNum});
  }
  [[noreturn]] void RaiseArgumentExpected(int32_t Code, const char* Function) const {
    throw EVLMException(Code, "Argument expected for function '%s' at line %d, column %d",
                        {Function, Token.LineNum, Token.ColumnNum});
  }
  [[noreturn]] void RaiseStringArgumentExpected(int32_t Code, const char* Function) const {
    throw EVLMException(Code, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                        {Function, Token.Text, Token.LineNum, Token.ColumnNum});
  }
  void Expect(bool Condition, int32_t Code, const char* Expected) const {
    if (!Condition) RaiseTokenExpected(Code, Expected);
  }

  // One more level of nesting for the lifetime of the object.
  class TLevel {
  public:
    // Placed where a production calls back into conditions, values or strings, so that long runs
    // of nested parentheses or functions end in error 30540 and not in an exhausted stack. A
    // throwing constructor skips the destructor and leaves FDepth raised, which no longer matters,
    // as the parser catches nothing and the parse ends there.
    explicit TLevel(TVLMExpressionParser& P) : FP(P) {
      if (++FP.FDepth > VLMMaxExpressionNesting) {
        throw EVLMException(30540, "Expression nested too deeply (more than %d levels) at line %d, column %d",
                            {VLMMaxExpressionNesting, FP.Token.LineNum, FP.Token.ColumnNum});
      }
    }
    ~TLevel() { --FP.FDepth; }
    TLevel(const TLevel&) = delete;
    TLevel& operator=(const TLevel&) = delete;

  private:
    TVLMExpressionParser& FP;
  };

  // ------------------------------------------------------------- nodes
  template <class T, class... A>
  T* New(A&&... Args) {
    auto node = std::make_unique<T>(std::forward<A>(Args)...);
    // The node is listed while the unique_ptr still owns it: should push_back throw, the node is
    // freed. After release the arena is what keeps track of it.
    FArena.push_back(node.get());
    return node.release();
  }
  template <class T>
  T* Adopt(std::unique_ptr<T> Node) {
    FArena.push_back(Node.get());
    return Node.release();
  }
  // The result owns a node that the arena lists too, so it has to end up as an operand of another
  // listed node, where Release can detach it. Destroyed anywhere else, it would free a node that
  // Release frees again.
  static PVLMExprNode Own(TVLMExprNode* Node) { return PVLMExprNode(Node); }
  TVLMExprNodeConst* NewConst() { return New<TVLMExprNodeConst>(true, false); }
  TVLMExprNodeConst* CopyOf(const TVLMVariant& Value) {
    TVLMExprNodeConst* c = NewConst();
    c->Value.Assign(Value, true);
    return c;
  }
  // The current parameter token's value as a constant that remembers it;
  // the parser moves on.
  TVLMExprNode* ParameterConst() {
    TVLMExprNodeConst* c = CopyOf(*Token.ParamValue);
    // The pointer ties the constant to its parameter in addition to the copied value. Constants
    // built by NullLiteral and by the rewrites in Comparison and Like are not given one.
    c->Parameter = Token.ParamValue;
    Next();
    return c;
  }
  TVLMExprNode* Logical(TVLMDataOperator Op, TVLMExprNode* Operand) {
    return New<TVLMExprNodeBoolean>(Op, Own(Operand), E.FCaseInsensitive, false);
  }
  TVLMExprNode* Arithmetic(TVLMDataOperator Op, TVLMExprNode* A, TVLMExprNode* B = nullptr) {
    // Without B the node has a single operand, which is how the grammar writes a sign: doSUB over
    // x alone stands for -x. With B it is an ordinary operation on two operands.
    auto* n = New<TVLMExprNodeArithmetic>(Op, Own(A), E.FCaseInsensitive, false);
    if (B) n->AddChild(Own(B));
    return n;
  }

  void Release(TVLMExprNode* Keep) {
    // The kept tree, sorted for lookups (it holds each node once); a lone
    // node, as a listed literal, is compared with directly.
    const bool lone = Keep && Keep->Children.empty();
    std::vector<TVLMExprNode*> kept;
    if (Keep && !lone) {
      std::vector<TVLMExprNode*> pending{Keep};
      while (!pending.empty()) {
        TVLMExprNode* n = pending.back();
        pending.pop_back();
        kept.push_back(n);
        for (const PVLMExprNode& c : n->Children)
          if (c) pending.push_back(c.get());
      }
      std::sort(kept.begin(), kept.end());
    }
    for (TVLMExprNode* n : FArena) {
      if (lone ? n == Keep : std::binary_search(kept.begin(), kept.end(), n)) continue;
      // Releasing a pointer does not look at the node behind it. That matters because an operand
      // is usually listed before the node that uses it and has then been deleted already.
      for (PVLMExprNode& c : n->Children) (void)c.release();
      delete n;
    }
    // The memo goes together with the arena, since its entries point to nodes that have just been
    // freed or handed out.
    FArena.clear();
    FMemo.Clear();
  }

  // Runs Parse; when it fails the position goes back to where it was.
  template <class F>
  TVLMExprNode* Restoring(F&& Parse) {
    const int32_t start = Pos();
    TVLMExprNode* node = Parse();
    if (!node) Seek(start);
    return node;
  }

  // Runs Parse once per production and token position; a failed
  // production leaves the position where it was.
  template <class F>
  TVLMExprNode* Memo(TProduction P, F&& Parse) {
    const int32_t start = Pos();
    const uint32_t key = static_cast<uint32_t>(start) * kProductionCount + P;
    // Failures are remembered like successes; their End is the start position, so a hit on one
    // leaves the parser where it was. Without this, each level of nesting would be parsed again by
    // every alternative and the work would multiply with depth. It holds because a production's
    // answer depends on its position and on settings that stay the same during the parse.
    if (TMemo m; FMemo.Find(key, m)) {
      Seek(m.End);
      return m.Node;
    }
    TVLMExprNode* node = Parse();
    if (!node) Seek(start);
    FMemo.Insert(key, TMemo{node, Pos()});
    return node;
  }

  // -------------------------------------------------------- productions
  TVLMExprNode* BooleanTerm();
  TVLMExprNode* BooleanFactor();
  TVLMExprNode* BooleanTest();
  TVLMExprNode* BooleanPrimary();
  TVLMExprNode* Predicate();
  TVLMExprNode* RowValue();
  TVLMExprNode* NumericExpression();
  TVLMExprNode* Term(bool NegateFirst);
  TVLMExprNode* Factor();
  TVLMExprNode* NumericPrimary();
  TVLMExprNode* Primary();
  TVLMExprNode* StringExpression();
  TVLMExprNode* StringPrimary();
  TVLMExprNode* DateTimeFunction();
  TVLMExprNode* DateExpression();

  TVLMExprNode* TruthLiteral();
  TVLMExprNode* NullLiteral();
  TVLMExprNode* Literal();
  TVLMExprNode* FieldReference();
  TVLMExprNode* Aggregate();
  TVLMExprNode* ParenthesisedSubquery(bool MustHaveOneField, bool MustHaveOneRow);
  TVLMExprNode* Coalesce();
  TVLMExprNode* Case();
  TVLMExprNode* ParenthesisedValue();
  TVLMExprNode* Cast();
  TVLMExprNode* NumericFunction();
  TVLMExprNode* MathFunction();
  TVLMExprNode* StringFunction();
  TVLMExprNode* MimeToBin();
  TVLMExprNode* Exists();
  void SkipSubqueryBody();
  // The position after the run of "(" that starts at Start (Start itself
  // when there is none). A run of n parentheses is asked at each of its n
  // places, whether a SELECT follows it; each run is read once per parse.
  int32_t AfterOpenRun(int32_t Start);
  bool SelectAt(int32_t TokenNo) const;

  TVLMExprNode* Comparison(TVLMDataOperator Op, TVLMExprNode* Left, TVLMExprNode* Right);
  TVLMExprNode* Like(TVLMExprNode* Value, TVLMExprNode* Pattern, bool Negated, bool HasEscape,
                     const std::string& Escape);
  bool ComparisonOperator(TVLMDataOperator& Op) const;

  TVLMExpression& E;
  TVLMLexer& Lex;
  TToken& Token;
  std::vector<TVLMExprNode*> FArena;
  TMemoTable FMemo;
  int32_t FDepth = 0;
  int64_t FSteps = 0;  // token moves, forward and back
  std::vector<int32_t> FRunEnd;  // AfterOpenRun's answers by position, -1 unknown
  // The command for which FRunEnd was filled. Token positions start again in each command, so
  // answers kept for one command mean nothing in another.
  int32_t FRunCommand = -1;
};

// ---------------------------------------------------------------------------
// Conditions

TVLMExprNode* TVLMExpressionParser::SearchCondition() {
  return Memo(pSearchCondition, [&]() -> TVLMExprNode* {
    TVLMExprNode* left = BooleanTerm();
    if (!left) return nullptr;
    // OR nests to the left: a OR b OR c becomes OR(OR(a, b), c). Once OR has been read there is no
    // other way to read the text, so a missing right side raises and does not backtrack.
    while (Is(rwOR)) {
      Next();
      TVLMExprNode* right = BooleanTerm();
      if (!right) RaiseFound(30070, "Boolean expression expected, but '%s' found at line %d, column %d");
      left = New<TVLMExprNodeBoolean>(doOR, Own(left), Own(right), E.FCaseInsensitive, false);
    }
    return left;
  });
}

TVLMExprNode* TVLMExpressionParser::BooleanTerm() {
  TVLMExprNode* first = BooleanFactor();
  if (!first || !Is(rwAND)) return first;
  // All factors go under one node, so a AND b AND c has three direct children. The index scan
  // methods depend on that, as they look no deeper than the root's children. A single factor never
  // gets here and is returned without a wrapper.
  auto* node = New<TVLMExprNodeBoolean>(doAND, E.FCaseInsensitive, false);
  node->AddChild(Own(first));
  while (Is(rwAND)) {
    Next();
    TVLMExprNode* factor = BooleanFactor();
    if (!factor) RaiseFound(30069, "Boolean expression expected, but '%s' found at line %d, column %d");
    node->AddChild(Own(factor));
  }
  return node;
}

TVLMExprNode* TVLMExpressionParser::BooleanFactor() {
  // At most one NOT is taken, and it covers the whole test after it: NOT a IS TRUE means NOT (a IS
  // TRUE). NOT NOT a gives nullptr, because BooleanTest has no reading for the second NOT; with
  // parentheses, NOT (NOT a) is read.
  if (!Is(rwNOT)) return BooleanTest();
  const int32_t start = Pos();
  Next();
  TVLMExprNode* test = BooleanTest();
  if (!test) {
    Seek(start);
    return nullptr;
  }
  return Logical(doNOT, test);
}

TVLMExprNode* TVLMExpressionParser::BooleanTest() {
  TVLMExprNode* primary = BooleanPrimary();
  // For a IS TRUE, Predicate gives up at IS because no NULL follows, and BooleanPrimary then
  // delivers the bare a with IS still unread. IS NULL does not reach this point after a value,
  // since Predicate has consumed it by then.
  if (!primary || !Is(rwIS)) return primary;
  Next();
  const bool negated = Is(rwNOT);
  if (negated) Next();
  if (Is(rwTRUE)) {
    Next();
    return negated ? Logical(doNOT, primary) : primary;
  }
  if (Is(rwFALSE)) {
    Next();
    return negated ? primary : Logical(doNOT, primary);
  }
  if (Is(rwUNKNOWN)) {
    Next();
    // A condition is unknown exactly when its value is NULL, so the test is built from the NULL
    // operators.
    return Logical(negated ? doISNOTNULL : doISNULL, primary);
  }
  RaiseTokenExpected(30067, "TRUE, FALSE or UNKNOWN");
}

TVLMExprNode* TVLMExpressionParser::BooleanPrimary() {
  return Restoring([&]() -> TVLMExprNode* {
    // The predicate comes first because a "(" may open a value, as in (a + b) > 3. For (a = 1 OR b
    // = 2) that reading fails at "=", the position goes back, and the parenthesis is read below as
    // a nested condition. A bare value such as a logical column is left for the end.
    if (TVLMExprNode* p = Predicate()) return p;
    if (IsOpen()) {
      const int32_t start = Pos();
      TVLMExprNode* condition;
      {
        TLevel level(*this);
        Next();
        condition = SearchCondition();
      }
      if (condition && IsClose()) {
        Next();
        return condition;
      }
      Seek(start);
    }
    return RowValue();
  });
}

bool TVLMExpressionParser::ComparisonOperator(TVLMDataOperator& Op) const {
  if (Token.TokenType != tktString) return false;
  const std::string& t = Token.Text;
  if (t == "=") {
    Op = doEQ;
  } else if (t == "<>") {
    Op = doNE;
  } else if (t == "<") {
    Op = doLT;
  } else if (t == ">") {
    Op = doGT;
  } else if (t == "<=") {
    Op = doLE;
  } else if (t == ">=") {
    Op = doGE;
  } else {
    return false;
  }
  return true;
}

// Every predicate but EXISTS starts with a row value: it is parsed once and
// the token after it decides the form.
TVLMExprNode* TVLMExpressionParser::Predicate() {
  const int32_t start = Pos();
  // Giving up is not an error: the position returns to the start, so that BooleanPrimary can try
  // its other readings of the same tokens. The nodes built until then stay in the arena and are
  // freed at the end.
  auto fail = [&]() -> TVLMExprNode* {
    Seek(start);
    return nullptr;
  };
  if (TVLMExprNode* truth = TruthLiteral()) return truth;
  if (Is(rwEXISTS)) return Exists();

  TVLMExprNode* left = RowValue();
  if (!left) return nullptr;

  TVLMDataOperator op;
  if (ComparisonOperator(op)) {
    Next();
    if (Is(rwALL) || Is(rwANY) || Is(rwSOME)) {
      // ANY and SOME share one quantifier. The subquery must have one field but may give many
      // rows. This form skips Comparison, whose rewrites look at constants and columns on both
      // sides, and takes its logic and partial key settings directly from E.
      const TVLMQuantifier quantifier = Is(rwALL) ? qALL : qANY;
      Next();
      TVLMExprNode* subquery = ParenthesisedSubquery(true, false);
      if (!subquery) return fail();
      return New<TVLMExprNodeComparison>(op, Own(left), Own(subquery), E.F3ValueLogic, E.FCaseInsensitive,
                                         E.FPartialKey, quantifier);
    }
    TVLMExprNode* right = RowValue();
    if (!right) return fail();
    return Comparison(op, left, right);
  }

  if (Is(rwIS)) {
    Next();
    const bool negated = Is(rwNOT);
    if (negated) Next();
    if (!Is(rwNULL)) return fail();
    Next();
    return Logical(negated ? doISNOTNULL : doISNULL, left);
  }

  // This NOT belongs to the predicate, as in a NOT LIKE b; one in front of the value was read by
  // BooleanFactor. If neither LIKE, BETWEEN nor IN follows, the end of the method gives up and the
  // NOT is unread again.
  const bool negated = Is(rwNOT);
  if (negated) Next();

  if (Is(rwLIKE)) {
    Next();
    TVLMExprNode* pattern = RowValue();
    if (!pattern) return fail();
    std::string escape;
    const bool hasEscape = Is(rwESCAPE);
    if (hasEscape) {
      Next();
      // The escape may be a parameter or a token of the text. Its length is counted in bytes of
      // the ANSI text and must be exactly one; an empty text raises as well.
      escape = IsParameter() ? Token.ParamValue->AsAnsiString() : Token.Text;
      if (escape.size() != 1)
        Raise(20294, "Invalid escape character length (should be a single character) at line %d, column %d");
      Next();
    }
    return Like(left, pattern, negated, hasEscape, escape);
  }

  if (Is(rwBETWEEN)) {
    Next();
    TVLMExprNode* low = RowValue();
    if (!low || !Is(rwAND)) return fail();
    // This AND is part of BETWEEN. RowValue does not read AND, so in a BETWEEN 1 AND 5 AND b = 2
    // the high bound ends at 5 and the second AND is left to BooleanTerm.
    Next();
    TVLMExprNode* high = RowValue();
    if (!high) return fail();
    auto* node = New<TVLMExprNodeBoolean>(negated ? doNOTBETWEEN : doBETWEEN, Own(left), Own(low), Own(high),
                                          E.FCaseInsensitive, false);
    return node;
  }

  if (Is(rwIN)) {
    Next();
    if (!IsOpen()) return fail();
    TLevel level(*this);
    auto* node = New<TVLMExprNodeBoolean>(negated ? doNOTIN : doIN, Own(left), E.FCaseInsensitive, false);
    // Looking ahead keeps the parser on "(", where ParenthesisedSubquery expects to start. Just a
    // SELECT directly after it selects the subquery form; IN ((SELECT ...)) goes to the list
    // below, where the subquery is read as an ordinary value.
    TToken after;  // the token after "(" decides
    Lex.LookNextToken(after);
    if (TokenIsReservedWord(after, rwSELECT)) {
      TVLMExprNode* s = ParenthesisedSubquery(true, false);
      if (!s) return fail();
      node->AddChild(Own(s));
      return node;
    }
    Next();
    for (;;) {
      // At least one value is needed: for IN () nothing can be read at ")" and the predicate
      // fails. The same happens after a trailing comma.
      TVLMExprNode* item = ValueExpression();
      if (!item) return fail();
      node->AddChild(Own(item));
      if (!IsComma()) break;
      Next();
    }
    if (!IsClose()) return fail();
    Next();
    return node;
  }
  return fail();
}

TVLMExprNode* TVLMExpressionParser::Exists() {
  const int32_t start = Pos();
  // The run of "(" starts one token after EXISTS. For EXISTS ((SELECT ...)) at position 0 the run
  // covers 1 and 2, SELECT stands at 3 and opened is 2. All of them belong to the subquery, so
  // each needs its ")" below. Nothing has moved yet when this returns nullptr.
  const int32_t select = AfterOpenRun(start + 1);
  const int32_t opened = select - (start + 1);
  if (opened == 0 || !SelectAt(select)) return nullptr;
  Seek(select);
  auto* subquery = New<TVLMExprNodeSubquery>(false, false, &Lex, Lex.CurrentCommandNo(), Pos());
  subquery->LDataset = E.LDataset;
  SkipSubqueryBody();
  for (int32_t i = 0; i < opened; ++i) {
    if (!IsClose()) Raise(30492, SVLMSQLMissingCloseParen);
    Next();
  }
  return Logical(doEXISTS, subquery);
}

TVLMExprNode* TVLMExpressionParser::Comparison(TVLMDataOperator Op, TVLMExprNode* Left, TVLMExprNode* Right) {
  auto* lc = AsConstNode(Left);
  auto* rc = AsConstNode(Right);
  // 1. With partial keys a constant ending in "*" compares as a prefix.
  bool partial = false;
  if (E.FPartialKey) {
    auto strip = [&](TVLMExprNode*& Operand, TVLMExprNodeConst*& Const) {
      if (!Const || Const->Value.IsNull() || !Const->Value.IsStringDataType()) return;
      // The constant itself must stay as it is, because the memo can hand the same node to another
      // alternative; the shortened text goes into a new one. 'Jo*' becomes 'Jo' and sets partial.
      // When there is no "*", the unused node stays in the arena and is freed later. Operand and
      // Const are both replaced, so that the rules below see the new node.
      TVLMExprNodeConst* stripped = NewConst();
      if (Const->Value.IsWideStringDataType()) {
        std::u16string t = Const->Value.AsWideString();
        if (t.empty() || t.back() != u'*') return;
        t.pop_back();
        stripped->Value.Clear(bftWideVarchar);
        stripped->Value.SetAsWideString(t);
      } else {
        std::string t = Const->Value.AsAnsiString();
        if (t.empty() || t.back() != '*') return;
        t.pop_back();
        stripped->Value.Clear(bftVarchar);
        stripped->Value.SetAsAnsiString(t);
      }
      Operand = Const = stripped;
      partial = true;
    };
    strip(Left, lc);
    strip(Right, rc);
  }
  auto* lf = AsFieldNode(Left);
  auto* rf = AsFieldNode(Right);
  // 2. Column = (or <>) a typed NULL parameter is IS [NOT] NULL.
  auto typedNull = [](TVLMExprNodeConst* c) {
    // The type matters: the word NULL is an integer NULL and does not count here. For a column, =
    // NULL therefore stays a comparison, made two-valued by the next rule, while a NULL parameter
    // of a text or date type turns into IS NULL.
    return c && c->Value.IsNull() && (c->Value.IsStringDataType() || IsDateTimeValue(c->Value));
  };
  if (Op == doEQ || Op == doNE) {
    TVLMExprNodeField* field = lf && typedNull(rc) ? lf : rf && typedNull(lc) ? rf : nullptr;
    if (field) return Logical(Op == doEQ ? doISNULL : doISNOTNULL, field);
  }
  // 3. Two-valued: a column against a NULL, text or date constant, or text
  // against something that has no value yet.
  auto textOrDate = [](TVLMExprNodeConst* c) {
    return c && (c->Value.IsNull() || c->Value.IsStringDataType() || IsDateTimeValue(c->Value));
  };
  // A column compared with 5 stays three-valued, and compared with 'x' it is two-valued.
  // E.F3ValueLogic is not consulted here, unlike in the ANY and ALL form.
  bool threeValued = !((lf && textOrDate(rc)) || (rf && textOrDate(lc)));
  if ((Left->Value.IsStringDataType() && Right->Value.IsNull()) ||
      (Right->Value.IsStringDataType() && Left->Value.IsNull()))
    threeValued = false;
  return New<TVLMExprNodeComparison>(Op, Own(Left), Own(Right), threeValued, E.FCaseInsensitive, partial);
}

TVLMExprNode* TVLMExpressionParser::Like(TVLMExprNode* Value, TVLMExprNode* Pattern, bool Negated, bool HasEscape,
                                         const std::string& Escape) {
  // 'abc%' is a prefix: a partial comparison an index scan can use.
  auto* c = AsConstNode(Pattern);
  if (!HasEscape && c && !c->Value.IsNull() && c->Value.IsStringDataType()) {
    const std::u16string t = c->Value.AsWideString();
    // 'abc%' passes and becomes the prefix 'abc'; NOT LIKE uses doNE in the same way. '%' alone is
    // too short, 'a%c%' has two wildcards and 'a_c%' holds an underscore, so these stay LIKE
    // nodes. A pattern with ESCAPE is left alone, since its "%" may stand for itself.
    if (t.size() >= 2 && t.back() == u'%' && std::count(t.begin(), t.end(), u'%') == 1 &&
        t.find(u'_') == std::u16string::npos) {
      TVLMExprNodeConst* prefix = NewConst();
      if (c->Value.IsWideStringDataType()) {
        prefix->Value.Clear(bftWideVarchar);
        prefix->Value.SetAsWideString(t.substr(0, t.size() - 1));
      } else {
        const std::string a = c->Value.AsAnsiString();
        prefix->Value.Clear(bftVarchar);
        // The last character was found to be "%" in the wide text, and it takes one byte in the
        // ANSI text, so cutting one byte removes it and nothing else.
        prefix->Value.SetAsAnsiString(a.substr(0, a.size() - 1));
      }
      return New<TVLMExprNodeComparison>(Negated ? doNE : doEQ, Own(Value), Own(prefix), false, E.FCaseInsensitive,
                                         true);
    }
  }
  auto* node = New<TVLMExprNodeBoolean>(Negated ? doNOTLIKE : doLIKE, Own(Value), Own(Pattern), E.FCaseInsensitive,
                                        false);
  node->EscapeStr = Escape;
  return node;
}

// ---------------------------------------------------------------------------
// Values

TVLMExprNode* TVLMExpressionParser::RowValue() {
  return Memo(pRowValue, [&]() -> TVLMExprNode* {
    const int32_t start = Pos();
    // Here the subquery must give one row, while the reading through Primary does not ask for
    // that. For (SELECT MAX(x) FROM t) + 1 the operator sends the parser back to the start, and
    // ValueExpression reads the subquery again as the first operand of the sum.
    if (TVLMExprNode* s = ParenthesisedSubquery(true, true)) {
      // Followed by an operator it is the first operand of a longer value.
      if (!IsSymbol("+") && !IsSymbol("-") && !IsSymbol("*") && !IsSymbol("/") && !IsSymbol("||")) return s;
      Seek(start);
    }
    // Asked before ValueExpression, because Literal would take a NULL parameter of a text or
    // number type as a parameter constant. Taken here, it becomes a plain NULL that keeps the
    // type, which Comparison looks at.
    if (TVLMExprNode* n = NullLiteral()) return n;
    return ValueExpression();
  });
}

TVLMExprNode* TVLMExpressionParser::ValueExpression() {
  // A number or text right before "," or ")" is read as that literal by
  // whichever alternative below takes it first (a longer reading needs an
  // operator after it): the list values of an INSERT skip the attempts,
  // and the memo too, as reading one token again costs less than keeping it.
  if (LoneLiteral()) return Literal();
  return Memo(pValueExpression, [&]() -> TVLMExprNode* {
    // The first alternative that succeeds is final. For 'x' || name the numeric reading refuses
    // the text constant, the date reading parses the concatenation but finds no "-" after it, and
    // StringExpression then takes the same node from the memo. A lone column is already taken by
    // NumericExpression. When nothing fits, the result is nullptr and no error is raised here.
    if (TVLMExprNode* n = NumericExpression()) return n;
    if (TVLMExprNode* n = DateExpression()) return n;
    if (TVLMExprNode* n = DateTimeFunction()) return n;
    if (TVLMExprNode* n = StringExpression()) return n;
    if (TVLMExprNode* n = TruthLiteral()) return n;
    if (TVLMExprNode* n = NullLiteral()) return n;
    return MimeToBin();
  });
}

TVLMExprNode* TVLMExpressionParser::NumericExpression() {
  return Restoring([&]() -> TVLMExprNode* {
    TVLMExprNode* first = Term(false);
    if (!first) return nullptr;
    TVLMExprNodeArithmetic* sum = nullptr;
    while (IsSymbol("+") || IsSymbol("-")) {
      const bool negate = IsSymbol("-");
      Next();
      TVLMExprNode* term = Term(negate);
      // The whole chain fails, not just this term: in a + 'x' the text is no numeric term, so the
      // position goes back to a and StringExpression reads the "+" as a concatenation.
      if (!term) return nullptr;
      // The sum node is made at the first sign, so a lone term is returned without a wrapper.
      // Later terms join the same node: a - b + c becomes ADD(a, SUB(b), c), with the minus held
      // by its term.
      if (!sum) {
        sum = New<TVLMExprNodeArithmetic>(doADD, E.FCaseInsensitive, false);
        sum->AddChild(Own(first));
      }
      sum->AddChild(Own(term));
    }
    // Numbers and texts never mix in one chain: followed by "||" the text
    // is read again as a concatenation.
    if (IsSymbol("||")) return nullptr;
    return sum ? sum : first;
  });
}

// The sign before a term belongs to its first factor: a - b * c is
// a + (-b) * c.
TVLMExprNode* TVLMExpressionParser::Term(bool NegateFirst) {
  TVLMExprNode* left = Factor();
  if (!left) return nullptr;
  if (NegateFirst) left = Arithmetic(doSUB, left);
  // Products nest to the left, so a * b / c is DIV(MUL(a, b), c). A missing right factor returns
  // nullptr with the operator already read; NumericExpression puts the position back.
  while (IsSymbol("*") || IsSymbol("/")) {
    const TVLMDataOperator op = IsSymbol("*") ? doMUL : doDIV;
    Next();
    TVLMExprNode* right = Factor();
    if (!right) return nullptr;
    left = Arithmetic(op, left, right);
  }
  return left;
}

TVLMExprNode* TVLMExpressionParser::Factor() {
  if (!IsSymbol("+") && !IsSymbol("-")) return NumericPrimary();
  // One sign is taken per factor. In a - -b the first minus is read by NumericExpression and the
  // second here, while - -b on its own fails. The result for -5 is a doSUB node over the constant
  // 5 and not a negative constant, so AsConstNode does not see it as one.
  const int32_t start = Pos();
  const bool negate = IsSymbol("-");
  Next();
  TVLMExprNode* primary = NumericPrimary();
  if (!primary) {
    Seek(start);
    return nullptr;
  }
  return negate ? Arithmetic(doSUB, primary) : primary;
}

TVLMExprNode* TVLMExpressionParser::NumericPrimary() {
  return Restoring([&]() -> TVLMExprNode* {
    TVLMExprNode* p = Primary();
    if (!p) p = NumericFunction();
    auto* c = AsConstNode(p);
    // The type can be judged for constants alone at this point; columns, subqueries and functions
    // pass whatever they yield. A text or BLOB constant is refused so that the string alternatives
    // get their turn.
    if (c && !c->Value.IsNumericDataType()) return nullptr;
    return p;
  });
}

TVLMExprNode* TVLMExpressionParser::Primary() {
  return Memo(pPrimary, [&]() -> TVLMExprNode* {
    // Each alternative that returns nullptr has left the position where it was, so they can be
    // tried one after another without seeking back here. Several raise once their keyword has been
    // read, for example CASE without a value or WHEN after it.
    if (TVLMExprNode* n = Literal()) return n;
    if (TVLMExprNode* n = FieldReference()) return n;
    if (TVLMExprNode* n = Aggregate()) return n;
    if (TVLMExprNode* n = ParenthesisedSubquery(true, false)) return n;
    if (TVLMExprNode* n = Coalesce()) return n;
    if (TVLMExprNode* n = Case()) return n;
    if (TVLMExprNode* n = ParenthesisedValue()) return n;
    return Cast();
  });
}

TVLMExprNode* TVLMExpressionParser::StringExpression() {
  return Memo(pStringExpression, [&]() -> TVLMExprNode* {
    TVLMExprNode* first = StringPrimary();
    if (!first) return nullptr;
    const int32_t afterFirst = Pos();
    if (!IsSymbol("||") && !IsSymbol("+")) return first;
    // Gathered as plain pointers until the chain is known to be complete. Own would give them an
    // owner, and when a later piece fails there is no node that could hold them.
    std::vector<TVLMExprNode*> pieces{first};
    while (IsSymbol("||") || IsSymbol("+")) {
      Next();
      TVLMExprNode* piece = StringPrimary();
      // An example is a + ABS(b): ABS is not a string piece, so a is returned and the "+" stays
      // unread for the caller.
      if (!piece) {
        // Not a concatenation after all: the first piece alone.
        Seek(afterFirst);
        return first;
      }
      pieces.push_back(piece);
    }
    auto* concat = New<TVLMExprNodeStringFunction>(doCONCAT, E.FCaseInsensitive, false);
    for (TVLMExprNode* p : pieces) concat->AddChild(Own(p));
    return concat;
  });
}

TVLMExprNode* TVLMExpressionParser::StringPrimary() {
  if (TVLMExprNode* n = Primary()) return n;
  if (TVLMExprNode* n = StringFunction()) return n;
  return DateTimeFunction();
}

TVLMExprNode* TVLMExpressionParser::DateTimeFunction() {
  return Memo(pDateTimeFunction, [&]() -> TVLMExprNode* {
    auto simple = [&](TVLMDataOperator Op) {
      Next();
      return New<TVLMExprNodeDateFunction>(Op, E.FCaseInsensitive, false);
    };
    // The three words share one operator, so the tree does not tell which one was written.
    if (Is(rwSYSDATE) || Is(rwNOW) || Is(rwCURRENT_TIMESTAMP)) return simple(doSYSDATE);
    if (Is(rwCURRENT_TIME)) return simple(doCURRENT_TIME);
    if (Is(rwCURRENT_DATE)) return simple(doCURRENT_DATE);
    if (Is(rwTODATE)) {
      Next();
      Expect(IsOpen(), 30105, "(");
      TLevel level(*this);
      Next();
      TVLMExprNode* text = StringExpression();
      if (!text) RaiseArgumentExpected(30107, "ToDate");
      Expect(IsComma(), 30108, ",");
      Next();
      if (Token.TokenType != tktQuotedString)
        RaiseFound(30109, "Const DateFormat string expected, but '%s' found at line %d, column %d");
      auto* node = New<TVLMExprNodeDateFunction>(doTODATE, E.FCaseInsensitive, false);
      // The format has to be taken while it is the current token, because the call to Next below
      // overwrites Token.
      node->DateFormater = std::make_unique<TDateFormater>(Token.Text);
      node->AddChild(Own(text));
      Next();
      Expect(IsClose(), 30106, ")");
      Next();
      return node;
    }
    // Dates in parameters enter the grammar here, as Literal refuses them. That is how a date
    // parameter can take part in the date arithmetic of DateExpression.
    if (IsParameter() && IsDateTimeValue(*Token.ParamValue)) return ParameterConst();
    return nullptr;
  });
}

TVLMExprNode* TVLMExpressionParser::DateExpression() {
  return Memo(pDateExpression, [&]() -> TVLMExprNode* {
    const int32_t start = Pos();
    // 1. date/time function +|- value
    if (TVLMExprNode* f = DateTimeFunction()) {
      if (IsSymbol("+") || IsSymbol("-")) {
        // The difference is built as a sum with a negated operand: NOW - 1 becomes ADD(NOW,
        // SUB(1)), and NOW + 1 becomes ADD(NOW, ADD(1)). The sign is noted before Next replaces
        // the token.
        const bool minus = IsSymbol("-");
        TLevel level(*this);
        Next();
        if (TVLMExprNode* v = ValueExpression())
          return Arithmetic(doADD, f, Arithmetic(minus ? doSUB : doADD, v));
      }
      // A function without a value after it is not a date expression. The second reading starts
      // from the same place, and a lone NOW is finally taken by the DateTimeFunction alternative
      // of ValueExpression, out of the memo.
      Seek(start);
    }
    // 2. text - date/time function
    if (TVLMExprNode* s = StringExpression()) {
      if (IsSymbol("-")) {
        // This serves a column minus a date function, as in hired - NOW, where the numeric reading
        // has failed because NOW is no numeric term. The tree is ADD(hired, SUB(NOW)).
        Next();
        if (TVLMExprNode* f = DateTimeFunction()) return Arithmetic(doADD, s, Arithmetic(doSUB, f));
      }
      Seek(start);
    }
    // 3. ( date expression )
    if (IsOpen()) {
      TLevel level(*this);
      Next();
      TVLMExprNode* d = DateExpression();
      // The "(" has been consumed here; Memo puts the position back when this returns nullptr.
      // Once a date expression was found inside, a missing ")" raises instead.
      if (!d) return nullptr;
      Expect(IsClose(), 30501, ")");
      Next();
      return d;
    }
    return nullptr;
  });
}

// ---------------------------------------------------------------------------
// Literals and names

TVLMExprNode* TVLMExpressionParser::TruthLiteral() {
  if (Is(rwTRUE) || Is(rwFALSE)) {
    TVLMExprNodeConst* c = NewConst();
    c->Value.Clear(bftLogical);
    // The word is asked again before Next, while Token still holds TRUE or FALSE.
    c->Value.SetAsBoolean(Is(rwTRUE));
    Next();
    return c;
  }
  if (IsParameter() && Token.ParamValue->DataType() == bftLogical) return ParameterConst();
  return nullptr;
}

TVLMExprNode* TVLMExpressionParser::NullLiteral() {
  TVLMBaseFieldType type;
  if (Is(rwNULL)) {
    type = bftSignedInt32;
  } else if (IsParameter() && Token.ParamValue->IsNull()) {
    // An untyped NULL becomes an integer NULL, as the word NULL does, so the constant has a
    // definite type. A typed NULL keeps its own.
    type = Token.ParamValue->DataType() == bftUnknown ? bftSignedInt32 : Token.ParamValue->DataType();
  } else {
    return nullptr;
  }
  TVLMExprNodeConst* c = NewConst();
  c->Value.Clear(type);
  Next();
  return c;
}

TVLMExprNode* TVLMExpressionParser::Literal() {
  switch (Token.TokenType) {
    case tktInt:
    case tktFloat:
    case tktQuotedString: {
      // LiteralConst yields a node for each of the three token types of this branch, so what is
      // adopted is never nullptr. An integer out of range raises inside it.
      TVLMExprNodeConst* c = Adopt(LiteralConst(Token));
      Next();
      return c;
    }
    case tktParameter: {
      if (!Token.ParamValue) return nullptr;
      // Numbers, texts and BLOBs; a date is a date/time function, a
      // Boolean a truth literal and an untyped NULL the NULL literal.
      const TVLMVariant& p = *Token.ParamValue;
      if (!p.IsNumericDataType() && !p.IsStringDataType() && !p.IsBlobDataType()) return nullptr;
      return ParameterConst();
    }
    case tktReservedWord: break;
    default: return nullptr;
  }
  // DATE 'YYYY-MM-DD', TIME 'HH:MM:SS', TIMESTAMP 'YYYY-MM-DD HH:MM:SS'
  const bool date = Is(rwDATE), time = Is(rwTIME), timestamp = Is(rwTIMESTAMP);
  if (!date && !time && !timestamp) return nullptr;
  // From here on the keyword commits the reading: anything but a quoted text in the expected form
  // raises. As these are reserved words, IsIdentifier would not accept them as column names
  // either.
  Next();
  if (Token.TokenType != tktQuotedString) {
    if (date) RaiseFound(20283, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d");
    if (time) RaiseFound(20285, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d");
    RaiseFound(20287, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d");
  }
  TVLMDateTime v{};
  TVLMExprNodeConst* c = NewConst();
  if (date) {
    if (!ParseDateLiteral(Token.Text, v)) RaiseTokenExpected(20284, "YYYY-MM-DD");
    c->Value.Clear(bftDate);
    c->Value.SetAsVLMDate(v.Date);
  } else if (time) {
    if (!ParseTimeLiteral(Token.Text, v)) RaiseTokenExpected(20286, "HH:MM:SS");
    c->Value.Clear(bftTime);
    c->Value.SetAsVLMTime(v.Time);
  } else {
    if (!ParseTimestampLiteral(Token.Text, v)) RaiseTokenExpected(20288, "YYYY-MM-DD");
    c->Value.Clear(bftDateTime);
    c->Value.SetAsVLMDateTime(v);
  }
  Next();
  return c;
}

TVLMExprNode* TVLMExpressionParser::FieldReference() {
  if (!IsIdentifier()) return nullptr;
  const int32_t start = Pos();
  std::string table, field = Token.Text;
  Next();
  if (Token.TokenType == tktDot) {
    Next();
    if (Token.TokenType == tktNone) {
      Seek(start);
      return nullptr;
    }
    // With a dot, the first name turns out to be the table: in t.a the table is t and the field a.
    // The token after the dot is taken by its text whatever its type, so a reserved word can name
    // a column there.
    table = field;
    field = Token.Text;
    Next();
  }
  // name( is a call, not a column.
  if (IsOpen()) {
    // Going back to the name leaves the call to the other alternatives. The node for a column is
    // thus not built at all when a parenthesis follows.
    Seek(start);
    return nullptr;
  }
  // LCursor is already set for a filter. In a statement it may still be nullptr, and the column is
  // then bound later through AssignCursor or AssignAO.
  return New<TVLMExprNodeField>(E.LCursor, field, table);
}

TVLMExprNode* TVLMExpressionParser::Aggregate() {
  TVLMDataOperator op;
  const char* name;
  if (Is(rwCOUNT)) {
    op = doCOUNT, name = "COUNT";
  } else if (Is(rwAVG)) {
    op = doAVG, name = "AVG";
  } else if (Is(rwMAX)) {
    op = doMAX, name = "MAX";
  } else if (Is(rwMIN)) {
    op = doMIN, name = "MIN";
  } else if (Is(rwSUM)) {
    op = doSUM, name = "SUM";
  } else {
    return nullptr;
  }
  Next();
  if (op == doCOUNT && IsOpen()) {
    TToken after;
    // The look ahead leaves the parser on "(", so COUNT(a) can go on with the common path below.
    // For COUNT(*) the two calls to Next step to the "*" and then past it.
    Lex.LookNextToken(after);
    if (after.TokenType == tktString && after.Text == "*") {
      Next();
      Next();
      Expect(IsClose(), 30073, ")");
      Next();
      return New<TVLMExprNodeAggregated>(doCOUNTALL);
    }
  }
  bool distinct = false;
  // DISTINCT is read in front of the parenthesis, as in COUNT DISTINCT (a). Inside the parentheses
  // it is no value, and the argument error below is raised.
  if (Is(rwDISTINCT)) {
    distinct = true;
    Next();
  }
  Expect(IsOpen(), 30074, "(");
  TLevel level(*this);
  Next();
  TVLMExprNode* argument = ValueExpression();
  if (!argument) RaiseArgumentExpected(30102, name);
  Expect(IsClose(), 30075, ")");
  Next();
  return New<TVLMExprNodeAggregated>(op, distinct, Own(argument));
}

// The tokens of a nested SELECT, up to the ")" that closes the parenthesis
// before it (the lexer keeps parentheses balanced); the statement layer
// parses them again when it runs the subquery.
void TVLMExpressionParser::SkipSubqueryBody() {
  // The caller stands on SELECT, with its own "(" already read. Each inner "(" raises depth and
  // its ")" lowers it, so the first ")" met at depth 0 closes the subquery; it is left unread for
  // the caller to count. Without such a ")" the loop stops at the end of the tokens.
  int32_t depth = 0;
  while (Token.TokenType != tktNone) {
    if (IsOpen()) {
      ++depth;
    } else if (IsClose()) {
      if (depth == 0) return;
      --depth;
    }
    Next();
  }
}

int32_t TVLMExpressionParser::AfterOpenRun(int32_t Start) {
  const std::vector<TToken>& tokens = Lex.Commands()[static_cast<size_t>(Lex.CurrentCommandNo())].Tokens;
  if (Start < 0 || static_cast<size_t>(Start) >= tokens.size()) return Start;
  // The answers are dropped when another command is current or when the number of tokens differs,
  // as positions would then no longer match.
  if (FRunCommand != Lex.CurrentCommandNo() || FRunEnd.size() != tokens.size()) {
    FRunCommand = Lex.CurrentCommandNo();
    FRunEnd.assign(tokens.size(), -1);
  }
  if (FRunEnd[static_cast<size_t>(Start)] < 0) {
    size_t end = static_cast<size_t>(Start);
    while (end < tokens.size() && tokens[end].TokenType == tktLeftParenthesis) ++end;
    FSteps += static_cast<int64_t>(end) - Start;
    // For "(((" at positions 4 to 6 the end is 7, and all three places receive it. The
    // alternatives that later ask at 5 and 6, one level deeper each time, get the answer without
    // reading the run again.
    for (size_t p = static_cast<size_t>(Start); p < end; ++p) FRunEnd[p] = static_cast<int32_t>(end);
    // Where no "(" stands, the loop above marks nothing, so the place is given itself as the
    // answer. Otherwise it would remain unknown and be looked at on each call.
    if (end == static_cast<size_t>(Start)) FRunEnd[end] = Start;
  }
  return FRunEnd[static_cast<size_t>(Start)];
}

bool TVLMExpressionParser::SelectAt(int32_t TokenNo) const {
  const std::vector<TToken>& tokens = Lex.Commands()[static_cast<size_t>(Lex.CurrentCommandNo())].Tokens;
  return TokenNo >= 0 && static_cast<size_t>(TokenNo) < tokens.size() &&
         TokenIsReservedWord(tokens[static_cast<size_t>(TokenNo)], rwSELECT);
}

TVLMExprNode* TVLMExpressionParser::ParenthesisedSubquery(bool MustHaveOneField, bool MustHaveOneRow) {
  if (!IsOpen()) return nullptr;
  const int32_t start = Pos();
  const int32_t select = AfterOpenRun(start);
  if (!SelectAt(select)) return nullptr;
  const int32_t opened = select - start;
  Seek(select);
  const int32_t selectToken = Pos();
  SkipSubqueryBody();
  // No more ")" are taken than were opened, so one that belongs to an enclosing call stays unread.
  // For ((SELECT ...) = 5) two were opened and one closes before "=", so this attempt is undone;
  // the one that starts at the inner "(" opens one and closes one.
  int32_t closed = 0;
  while (closed < opened && IsClose()) {
    Next();
    ++closed;
  }
  if (closed < opened) {
    if (closed == 0) Raise(30492, SVLMSQLMissingCloseParen);
    // Fewer ")" than "(": the outer ones open something else, as in
    // ((SELECT ...) = 5 AND ...). The subquery starts at an inner "(".
    Seek(start);
    return nullptr;
  }
  // The node is given the lexer, the command number and the position of SELECT in place of a
  // parsed query. No error inside the subquery's text is noticed at this point beyond its
  // parentheses.
  auto* subquery = New<TVLMExprNodeSubquery>(MustHaveOneField, MustHaveOneRow, &Lex, Lex.CurrentCommandNo(),
                                             selectToken);
  subquery->LDataset = E.LDataset;
  return subquery;
}

TVLMExprNode* TVLMExpressionParser::Coalesce() {
  if (!Is(rwCOALESCE)) return nullptr;
  Next();
  Expect(IsOpen(), 20275, "(");
  TLevel level(*this);
  Next();
  std::vector<TVLMExprNode*> arguments;
  while (!IsClose()) {
    if (!arguments.empty()) {
      Expect(IsComma(), 20275, ")");
      Next();
    }
    // After a comma another value must follow: COALESCE(a, ) stands at ")" here and raises. An
    // empty list never enters the loop and is caught after it.
    TVLMExprNode* argument = ValueExpression();
    if (!argument) Raise(20276, "COALESCE arguments are missing at line %d, column %d");
    arguments.push_back(argument);
  }
  if (arguments.empty()) Raise(20276, "COALESCE arguments are missing at line %d, column %d");
  Next();
  // Ownership is given out after the last argument has been parsed. If ValueExpression raised
  // while this vector was filled, its destructor would free nodes that the arena frees as well.
  std::vector<PVLMExprNode> owned;
  owned.reserve(arguments.size());
  for (TVLMExprNode* a : arguments) owned.push_back(Own(a));
  return Adopt(TVLMExprNodeCase::CreateCoalesce(std::move(owned)));
}

TVLMExprNode* TVLMExpressionParser::Case() {
  if (!Is(rwCASE)) return nullptr;
  TLevel level(*this);
  Next();
  const char* elseExpected =
      "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d";
  if (Is(rwWHEN)) {
    // The node is listed in the arena before its branches are parsed, so an error in a later
    // branch frees it along with everything added to it.
    TVLMExprNodeCase* node = Adopt(TVLMExprNodeCase::CreateSearchedCase());
    while (Is(rwWHEN)) {
      Next();
      TVLMExprNode* condition = SearchCondition();
      if (!condition)
        RaiseFound(30474, "Search Condition for CASE function expected, but '%s' found at line %d, column %d");
      Expect(Is(rwTHEN), 30475, "THEN");
      Next();
      TVLMExprNode* result = ValueExpression();
      if (!result) RaiseFound(30476, "When Expression for CASE function expected, but '%s' found at line %d, column %d");
      // Condition and result are added together, after both were read, so that the two lists of
      // the node stay equally long.
      node->AddWhenExpression(Own(condition));
      node->AddResultExpression(Own(result));
    }
    if (Is(rwELSE)) {
      Next();
      TVLMExprNode* otherwise = ValueExpression();
      if (!otherwise) RaiseFound(30477, elseExpected);
      node->SetElseResultExpression(Own(otherwise));
    }
    Expect(Is(rwEND), 30478, "END");
    Next();
    return node;
  }
  // Without WHEN right after CASE, a value must stand here, to which each WHEN value is then
  // compared. The searched form above reads conditions with SearchCondition, this one reads
  // values. At least one WHEN is required, and a missing ELSE leaves the else result unset.
  TVLMExprNode* input = ValueExpression();
  if (!input) RaiseFound(30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d");
  TVLMExprNodeCase* node = Adopt(TVLMExprNodeCase::CreateSimpleCase(Own(input)));
  Expect(Is(rwWHEN), 30468, "WHEN");
  const char* whenExpected = "When Expression for CASE function expected, but '%s' found at line %d, column %d";
  while (Is(rwWHEN)) {
    Next();
    TVLMExprNode* when = ValueExpression();
    if (!when) RaiseFound(30469, whenExpected);
    Expect(Is(rwTHEN), 30470, "THEN");
    Next();
    TVLMExprNode* result = ValueExpression();
    if (!result) RaiseFound(30469, whenExpected);
    node->AddWhenExpression(Own(when));
    node->AddResultExpression(Own(result));
  }
  if (Is(rwELSE)) {
    Next();
    TVLMExprNode* otherwise = ValueExpression();
    if (!otherwise) RaiseFound(30471, elseExpected);
    node->SetElseResultExpression(Own(otherwise));
  }
  Expect(Is(rwEND), 30472, "END");
  Next();
  return node;
}

TVLMExprNode* TVLMExpressionParser::ParenthesisedValue() {
  if (!IsOpen()) return nullptr;
  const int32_t start = Pos();
  TVLMExprNode* value;
  {
    TLevel level(*this);
    Next();
    value = ValueExpression();
  }
  // A parenthesis that does not close right after the value belongs to something else, for example
  // the condition (a = 1), and BooleanPrimary gets another chance at it. On success the
  // parentheses leave no node behind, as the shape of the tree expresses the grouping.
  if (!value || !IsClose()) {
    Seek(start);
    return nullptr;
  }
  Next();
  return value;
}

TVLMExprNode* TVLMExpressionParser::Cast() {
  if (!Is(rwCAST)) return nullptr;
  Next();
  Expect(IsOpen(), 30076, "(");
  TLevel level(*this);
  Next();
  // NULL is asked first here, as in RowValue, so that a NULL parameter becomes a plain typed NULL.
  TVLMExprNode* operand = NullLiteral();
  if (!operand) operand = ValueExpression();
  if (!operand) RaiseArgumentExpected(30076, "CAST");
  Expect(IsComma() || Is(rwAS), 30076, "AS");
  Next();
  const TVLMAdvancedFieldType type = SqlTypeAdvancedOfName(Token.Text);
  // SqlTypeAdvancedOfName gives aftUnknown for a name it does not find, so a misspelt type ends in
  // this error together with the types that CAST does not offer.
  if (type == aftUnknown || type == aftBytes || type == aftVarBytes || type == aftBlob || type == aftGraphic ||
      type == aftGuid)
    throw EVLMException(30077, "Cannot convert an expression to specified type: '%s'", {SqlTypeNameOfAdvanced(type)});
  Next();
  TVLMExprNode* size = nullptr;
  if (IsOpen()) {
    Next();
    size = NumericExpression();
    if (!size) RaiseArgumentExpected(30465, "CAST");
    Next();  // its ")" is taken as read
  }
  Expect(IsClose(), size ? 30465 : 30076, ")");
  Next();
  return New<TVLMExprNodeCast>(Own(operand), type, size ? Own(size) : nullptr);
}

TVLMExprNode* TVLMExpressionParser::MimeToBin() {
  if (!Is(rwMIMETOBIN)) return nullptr;
  Next();
  Expect(IsOpen(), 30479, "(");
  Next();
  // A quoted text is the single form of argument, so nothing is parsed recursively and no TLevel
  // is needed. The text is kept as written in a constant under the doMIMETOBIN node.
  if (Token.TokenType != tktQuotedString) RaiseStringArgumentExpected(30480, "MimeToBin()");
  TVLMExprNodeConst* text = NewConst();
  text->Value.Clear(bftVarchar);
  text->Value.SetAsAnsiString(Token.Text);
  Next();
  Expect(IsClose(), 30481, ")");
  Next();
  return New<TVLMExprNodeBlob>(doMIMETOBIN, Own(text), E.FCaseInsensitive, false);
}

// ---------------------------------------------------------------------------
// Functions

TVLMExprNode* TVLMExpressionParser::NumericFunction() {
  // Both names accept both separators, so POS('b', name) and POSITION('b' IN name) give the same
  // tree, with the text searched for as the first operand. StringExpression does not read IN,
  // which leaves it as the separator.
  if (Is(rwPOS) || Is(rwPOSITION)) {
    Next();
    Expect(IsOpen(), 30078, "(");
    TLevel level(*this);
    Next();
    TVLMExprNode* needle = StringExpression();
    if (!needle) RaiseArgumentExpected(30079, "POS");
    Expect(IsComma() || Is(rwIN), 30080, ",' or 'IN");
    Next();
    TVLMExprNode* text = StringExpression();
    if (!text) RaiseArgumentExpected(30081, "POS");
    Expect(IsClose(), 30082, ")");
    Next();
    return New<TVLMExprNodeStringFunction>(doPOS, Own(needle), Own(text), E.FCaseInsensitive, false);
  }
  if (Is(rwEXTRACT)) {
    Next();
    Expect(IsOpen(), 20277, "(");
    TLevel level(*this);
    Next();
    const char* fields = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    if (Token.TokenType != tktReservedWord) RaiseTokenExpected(20278, fields);
    TVLMDateTimeExtractField part;
    switch (Token.ReservedWord) {
      case rwYEAR: part = dtefYear; break;
      case rwMONTH: part = dtefMonth; break;
      case rwDAY: part = dtefDay; break;
      case rwHOUR: part = dtefHour; break;
      case rwMINUTE: part = dtefMinute; break;
      case rwSECOND: part = dtefSecond; break;
      // This does not return, so part has a value after the switch.
      default: RaiseTokenExpected(20279, fields);
    }
    Next();
    Expect(Is(rwFROM), 20280, "FROM");
    Next();
    // Just a Primary is read after FROM: a column, a DATE literal, a CAST or something in
    // parentheses. The date functions are not among its alternatives, so NOW has to be written as
    // (NOW) here.
    TVLMExprNode* source = Primary();
    if (!source) RaiseArgumentExpected(20281, "EXTRACT (... FROM ...)");
    Expect(IsClose(), 20282, ")");
    Next();
    auto* node = New<TVLMExprNodeDateFunction>(doEXTRACT, E.FCaseInsensitive, false);
    node->ExtractDateTimeField = part;
    node->AddChild(Own(source));
    return node;
  }
  if (Is(rwLENGTH)) {
    Next();
    Expect(IsOpen(), 30083, "(");
    TLevel level(*this);
    Next();
    TVLMExprNode* text = StringExpression();
    if (!text) RaiseArgumentExpected(30085, "LENGTH");
    Expect(IsClose(), 30084, ")");
    Next();
    return New<TVLMExprNodeStringFunction>(doLENGTH, Own(text), E.FCaseInsensitive, false);
  }
  if (Is(rwLAST_AUTOINC)) {
    Next();
    Expect(IsOpen(), 30086, "(");
    Next();
    const std::string table = Token.Text;
    Next();
    // The form is LAST_AUTOINC(table, column) with an optional MEMORY after the table name, which
    // overrides the default taken from E. Session and database names come from E as well, where
    // ParseForValueExpression has put them from the dataset.
    bool inMemory = E.FInMemory;
    if (Is(rwMEMORY)) {
      inMemory = true;
      Next();
    }
    Expect(IsComma(), 30334, ",");
    Next();
    const std::string column = Token.Text;
    Next();
    Expect(IsClose(), 30089, ")");
    Next();
    return New<TVLMExprNodeSystem>(E.FSessionName, E.FDatabaseName, table, column, inMemory);
  }
  if (Is(rwROWNUM)) {
    Next();
    return New<TVLMExprNodeSystem>(doROWNUM);
  }
  return MathFunction();
}

TVLMExprNode* TVLMExpressionParser::MathFunction() {
  static constexpr struct {
    TReservedWord Word;
    TVLMDataOperator Op;
  } kFunctions[] = {{rwABS, doABS},     {rwACOS, doACOS}, {rwASIN, doASIN},   {rwATAN, doATAN},
                    {rwCEIL, doCEIL},   {rwCOS, doCOS},   {rwEXP, doEXP},     {rwFLOOR, doFLOOR},
                    {rwLOG, doLOG},     {rwPOWER, doPOWER}, {rwRAND, doRAND}, {rwROUND, doROUND},
                    {rwSIGN, doSIGN},   {rwSIN, doSIN},   {rwSQR, doSQR},     {rwSQRT, doSQRT}};
  TVLMDataOperator op = doUNDEFINED;
  // A word that is not in the table leaves op undefined, and the method returns before anything
  // has been read. POWER and ROUND have branches of their own for their further arguments; the
  // rest, RAND included, take exactly one.
  for (const auto& f : kFunctions)
    if (Is(f.Word)) op = f.Op;
  if (op == doUNDEFINED) return nullptr;
  const std::string name = FunctionName(op);
  Next();
  if (op == doPOWER) {
    Expect(IsOpen(), 20264, "(");
    TLevel level(*this);
    Next();
    TVLMExprNode* base = NumericExpression();
    if (!base) RaiseArgumentExpected(20265, "POWER");
    if (!IsComma()) Raise(20267, "comma (\",\") expected but not found at line %d, column %d");
    Next();
    TVLMExprNode* exponent = NumericExpression();
    if (!exponent) RaiseArgumentExpected(20268, "POWER");
    Expect(IsClose(), 20266, ")");
    Next();
    return Arithmetic(doPOWER, base, exponent);
  }
  if (op == doROUND) {
    Expect(IsOpen(), 30502, "(");
    TLevel level(*this);
    Next();
    TVLMExprNode* value = NumericExpression();
    if (!value) RaiseArgumentExpected(30503, "ROUND");
    // The cast holds because Arithmetic builds a node of this very type. The node is made early so
    // that the optional operands can be added: ROUND(x, 2) has two children, and with a rounding
    // word there are three.
    auto* node = static_cast<TVLMExprNodeArithmetic*>(Arithmetic(doROUND, value));
    if (IsComma()) {
      Next();
      TVLMExprNode* digits = NumericExpression();
      if (!digits) RaiseArgumentExpected(30504, "ROUND");
      node->AddChild(Own(digits));
      if (IsComma()) {
        Next();
        // Only the nine rounding words name a mode.
        if (Token.TokenType != tktReservedWord || RoundingModeOfWord(Token.ReservedWord) == rmNone)
          RaiseArgumentExpected(30505, "ROUND");
        // The mode travels as an integer constant that holds the number of the reserved word, so
        // it fits among the operands. It can follow the digits alone: without them there is no
        // place for it.
        TVLMExprNodeConst* mode = NewConst();
        mode->Value.Clear(bftSignedInt32);
        mode->Value.SetAsInteger(Token.ReservedWord);
        node->AddChild(Own(mode));
        Next();
      }
    }
    Expect(IsClose(), 30506, ")");
    Next();
    return node;
  }
  Expect(IsOpen(), 20261, "(");
  TLevel level(*this);
  Next();
  TVLMExprNode* argument = NumericExpression();
  if (!argument) RaiseArgumentExpected(20262, name.c_str());
  Expect(IsClose(), 20263, ")");
  Next();
  return Arithmetic(op, argument);
}

TVLMExprNode* TVLMExpressionParser::StringFunction() {
  struct TPlain {
    TReservedWord Word;
    TVLMDataOperator Op;
    const char* Name;
  };
  static constexpr TPlain kPlain[] = {{rwUPPER, doUPPER, "UPPER"},
                                      {rwLOWER, doLOWER, "LOWER"},
                                      {rwTRIM, doTRIM, "TRIM"},
                                      {rwLTRIM, doLTRIM, "LTRIM"},
                                      {rwRTRIM, doRTRIM, "RTRIM"}};
  for (const TPlain& f : kPlain) {
    // These five differ in word, operator and the name used in messages, and they share one way of
    // parsing: a single string expression in parentheses.
    if (!Is(f.Word)) continue;
    Next();
    Expect(IsOpen(), 30090, "(");
    TLevel level(*this);
    Next();
    TVLMExprNode* text = StringExpression();
    if (!text) RaiseStringArgumentExpected(30092, f.Name);
    Expect(IsClose(), 30091, ")");
    Next();
    return New<TVLMExprNodeStringFunction>(f.Op, Own(text), E.FCaseInsensitive, false);
  }
  if (Is(rwTOSTRING)) {
    Next();
    Expect(IsOpen(), 30093, "(");
    TLevel level(*this);
    Next();
    TVLMExprNode* value = ValueExpression();
    if (!value) RaiseArgumentExpected(30094, "TOSTRING");
    Expect(IsComma() || Is(rwFROM), 30095, ",");
    Next();
    if (Token.TokenType != tktQuotedString)
      RaiseFound(30096, "Const DateFormat string expected, but '%s' found at line %d, column %d");
    auto* node = New<TVLMExprNodeDateFunction>(doTOSTRING, E.FCaseInsensitive, false);
    // Taken before Next, as the format is still the current token. The result is a date function
    // node even though it is read as a string function, because it needs the formatter.
    node->DateFormater = std::make_unique<TDateFormater>(Token.Text);
    node->AddChild(Own(value));
    Next();
    Expect(IsClose(), 30097, ")");
    Next();
    return node;
  }
  if (Is(rwSUBSTRING)) {
    Next();
    Expect(IsOpen(), 30098, "(");
    TLevel level(*this);
    Next();
    TVLMExprNode* text = StringExpression();
    if (!text) RaiseArgumentExpected(30099, "SUBSTRING");
    Expect(IsComma() || Is(rwFROM), 30100, ",' or 'from");
    Next();
    TVLMExprNode* start = NumericExpression();
    if (!start) RaiseArgumentExpected(30101, "SUBSTRING");
    // The node starts with text and start position; the length is added as a third child when it
    // is given. Commas and the words FROM and FOR may be mixed, so SUBSTRING(a FROM 2 FOR 3) and
    // SUBSTRING(a, 2, 3) build the same tree.
    auto* node = New<TVLMExprNodeStringFunction>(doSUBSTRING, Own(text), Own(start), E.FCaseInsensitive, false);
    if (IsComma() || Is(rwFOR)) {
      Next();
      TVLMExprNode* length = NumericExpression();
      if (!length) RaiseArgumentExpected(30101, "SUBSTRING");
      node->AddChild(Own(length));
      Expect(IsClose(), 30104, ")");
    } else {
      Expect(IsClose(), 30103, ")' or ',' or 'FOR");
    }
    Next();
    return node;
  }
  return nullptr;
}

// ===========================================================================
// TVLMExpression

TVLMExpression::TVLMExpression() = default;

TVLMExpression::TVLMExpression(PVLMExprNode RootNode) : FRootExprNode(std::move(RootNode)) {}

TVLMExpression::~TVLMExpression() = default;

void TVLMExpression::SetRoot(PVLMExprNode Root) {
  // Comes before the assignment that frees the old tree, because the list of buffer nodes points
  // into it.
  TreeChanged();
  FRootExprNode = std::move(Root);
}

namespace {

[[noreturn]] void RaiseNoToken(int32_t Code, TVLMLexer& Lexer) {
  int32_t line = 0, column = 0;
  if (Lexer.CurrentCommandNo() >= 0 && Lexer.CurrentCommandNo() < Lexer.NumCommands()) {
    const TSQLCommand& c = Lexer.Commands()[static_cast<size_t>(Lexer.CurrentCommandNo())];
    if (!c.Tokens.empty()) line = c.Tokens.back().LineNum, column = c.Tokens.back().ColumnNum;
  }
  throw EVLMException(Code, SVLMSQLUnexpectedEnd, {line, column});
}

}  // namespace

void TVLMExpression::ParseForBooleanExpression(IVLMDataSet* Dataset, TVLMLexer* Lexer) {
  TreeChanged();
  // The old tree is dropped before parsing, so after an exception the expression is empty and does
  // not hold an outdated condition.
  FRootExprNode.reset();
  LDataset = Dataset;
  LLex = Lexer;
  // The parser expects the first token in the member Token and reads none itself.
  if (!LLex->GetCurrentToken(Token)) RaiseNoToken(30118, *LLex);
  TVLMExpressionParser parser(*this);
  TVLMExprNode* root = parser.SearchCondition();
  if (!root)
    throw EVLMException(30066, "Boolean expression expected, but '%s' found at line %d, column %d",
                        {Token.Text, Token.LineNum, Token.ColumnNum});
  FRootExprNode = parser.Finish(root);
  // BooleanTerm gives one flat AND per level, but parentheses still nest: a AND (b AND c) becomes
  // a single AND of three here, so that the index methods see all the predicates.
  MoveAndNodesToRoot();
  // The constants take their types from the columns they meet, which are known at this point when
  // a cursor was set beforehand, as ParseForFilter does. For other expressions AssignCursor or
  // AssignAO does this after binding. Tokens after the condition are left for the caller.
  if (LCursor) FRootExprNode->AdjustConstantTypes();
}

void TVLMExpression::ParseForValueExpression(IVLMDataSet* Dataset, TVLMLexer* Lexer) {
  TreeChanged();
  LLex = Lexer;
  LDataset = Dataset;
  // The names are needed during the parse, since LAST_AUTOINC copies them into its node. Without a
  // dataset the previous names stay.
  if (Dataset) {
    FDatabaseName = Dataset->DatabaseName();
    FSessionName = Dataset->SessionName();
  }
  if (!LLex->GetCurrentToken(Token)) RaiseNoToken(30136, *LLex);
  TVLMExpressionParser parser(*this);
  TVLMExprNode* root = parser.ValueExpression();
  // In contrast to a condition, a value that cannot be read raises nothing here: the root becomes
  // empty and the caller has to look at it.
  FRootExprNode = parser.Finish(root);
}

bool TVLMExpression::ParseForListedLiteral(IVLMDataSet* Dataset, TVLMLexer* Lexer) {
  const TToken* literal = ListedLiteralAt(*Lexer);
  if (!literal) return false;
  // Made before anything is changed, so an integer out of range raises with both the expression
  // and the lexer as they were. Returning false leaves them untouched too, and the caller can go
  // on with ParseForValueExpression.
  PVLMExprNode root = LiteralConst(*literal);
  TreeChanged();
  LLex = Lexer;
  LDataset = Dataset;
  FRootExprNode = std::move(root);
  FParseSteps = 1;
  // Steps over the literal onto the "," or ")" after it, where the general parser would have
  // stopped. The member Token is not loaded on this path.
  Lexer->SetCurrentTokenNo(Lexer->GetCurrentTokenNo() + 1);
  return true;
}

void TVLMExpression::ParseForRowSubqueryExpression(IVLMDataSet* Dataset, TVLMLexer* Lexer) {
  TreeChanged();
  LLex = Lexer;
  LDataset = Dataset;
  if (Dataset) {
    FDatabaseName = Dataset->DatabaseName();
    FSessionName = Dataset->SessionName();
  }
  if (!LLex->GetCurrentToken(Token)) RaiseNoToken(30497, *LLex);
  TVLMExpressionParser parser(*this);
  // Tokens that do not start with "(" and a SELECT give an empty root and no exception.
  TVLMExprNode* root = parser.RowSubquery();
  FRootExprNode = parser.Finish(root);
}

void TVLMExpression::ParseForFilter(TVLMCursor* Cursor, std::string_view Filter, bool CaseInsensitive,
                                    bool PartialKey) {
  TreeChanged();
  FRootExprNode.reset();
  // The cursor has to be set before parsing: column nodes receive it when they are built, and the
  // adjustment of the constants at the end depends on it.
  LCursor = Cursor;
  FCaseInsensitive = CaseInsensitive;
  FPartialKey = PartialKey;
  auto lexer = std::make_unique<TVLMLexer>(Filter, nullptr, false);
  if (lexer->NumCommands() == 0) throw EVLMException(30119, SVLMSQLBlankCommand);
  lexer->GetNextCommand();
  // The lexer becomes a member because LLex and the subquery nodes refer to it after this call.
  // The tree that may refer to the previous one was freed above, before that lexer is replaced
  // here.
  FOwnLexer = std::move(lexer);
  ParseForBooleanExpression(nullptr, FOwnLexer.get());
}

void TVLMExpression::ParseForLocate(TVLMCursor* Cursor, std::string_view FieldNames,
                                    const std::vector<TVLMVariant*>& KeyValues, bool CaseInsensitive,
                                    bool PartialKey) {
  TreeChanged();
  FRootExprNode.reset();
  LCursor = Cursor;
  F3ValueLogic = false;
  std::vector<std::string> fields;
  SplitFieldList(fields, FieldNames);
  const auto keyCount = static_cast<int32_t>(KeyValues.size());
  // Raised after the old tree is gone, so the expression is empty afterwards. "Name;City" needs
  // two key values, and they are matched by position.
  if (static_cast<int32_t>(fields.size()) != keyCount) {
    throw EVLMException(30112, "Count of FieldNames (%d) does not equal counts of KeyValues (%d)",
                        {static_cast<int32_t>(fields.size()), keyCount});
  }
  std::vector<PVLMExprNode> comparisons;
  for (size_t i = 0; i < fields.size(); ++i) {
    auto field = std::make_unique<TVLMExprNodeField>(Cursor, fields[i], "");
    auto constant = std::make_unique<TVLMExprNodeConst>(true, false);
    const TVLMVariant& key = *KeyValues[i];
    // A number searched in a date column is a date-time.
    if (IsDateTimeBaseType(field->BaseFieldType()) && key.IsNumericDataType() && !key.IsNull()) {
      constant->Value.Clear(bftDateTime);
      constant->Value.SetAsTDateTime(key.AsDouble());
    } else {
      constant->Value.Assign(key, true);
    }
    comparisons.push_back(std::make_unique<TVLMExprNodeComparison>(doEQ, std::move(field), std::move(constant),
                                                                   false, CaseInsensitive, PartialKey));
  }
  // One field gives a bare comparison, several give an AND over them. No fields and no keys give
  // an AND without children, which IsEmpty reports as empty.
  if (comparisons.size() == 1) {
    FRootExprNode = std::move(comparisons[0]);
  } else {
    auto conjunction = std::make_unique<TVLMExprNodeBoolean>(doAND, CaseInsensitive, false);
    for (PVLMExprNode& c : comparisons) conjunction->AddChild(std::move(c));
    FRootExprNode = std::move(conjunction);
  }
  FRootExprNode->AdjustConstantTypes();
}

void TVLMExpression::ParseForIsAnyRecordMatchCondition(TVLMCursor* Cursor, std::string_view FieldName,
                                                       TVLMDataOperator Operator, const TVLMVariant& Value) {
  TreeChanged();
  FRootExprNode.reset();
  LCursor = Cursor;
  F3ValueLogic = false;
  auto field = std::make_unique<TVLMExprNodeField>(Cursor, std::string(FieldName), "");
  auto constant = std::make_unique<TVLMExprNodeConst>(true, false);
  constant->Value.Assign(Value, true);
  // The comparison is two-valued, case-sensitive and without partial keys, whatever the expression
  // was set to before.
  FRootExprNode = std::make_unique<TVLMExprNodeComparison>(Operator, std::move(field), std::move(constant),
                                                           F3ValueLogic, false, false);
  FRootExprNode->AdjustConstantTypes();
}

bool TVLMExpression::ParseForDefaultValueExpression(std::string_view DefaultValue) {
  // Here a text that cannot be parsed means that it is no expression, so the exception is turned
  // into false. Callers that want the error use ParseDefaultValueText.
  try {
    return ParseDefaultValueText(DefaultValue);
  } catch (const plat::os::Exception&) {
    return false;
  }
}

bool TVLMExpression::ParseDefaultValueText(std::string_view DefaultValue) {
  TreeChanged();
  FRootExprNode.reset();
  auto lexer = std::make_unique<TVLMLexer>(DefaultValue, nullptr, true);
  if (lexer->NumCommands() == 0) return false;
  lexer->GetNextCommand();
  FOwnLexer = std::move(lexer);
  ParseForValueExpression(nullptr, FOwnLexer.get());
  TToken rest;
  // The text must be one command read to its end: "5 abc" yields the 5 but leaves a token and
  // gives false. The tree may still hold the part that was read, so it means something just after
  // true.
  return FOwnLexer->NumCommands() == 1 && FRootExprNode && !FOwnLexer->GetCurrentToken(rest);
}

// ---------------------------------------------------------------------------

TVLMVariant* TVLMExpression::GetValue(bool TrueFalseNullLogic) {
  if (!FRootExprNode) return nullptr;
  TVLMVariant* value = FRootExprNode->GetDataValue();
  // The replacement is written through the pointer that the root returned, so the caller sees a
  // logical false in place of NULL. The variant is not handed over to the caller. With
  // TrueFalseNullLogic the NULL comes through.
  if (value->IsNull() && !TrueFalseNullLogic) {
    value->Clear(bftLogical);
    value->SetAsBoolean(false);
  }
  return value;
}

bool TVLMExpression::GetResult() {
  TVLMVariant* value = GetValue(false);
  // Reached for an empty expression; a NULL result has already become false in GetValue and does
  // not raise.
  if (!value) throw EVLMException(30110, "Value is Null");
  return value->AsBoolean();
}

// From here to ReplacePseudonyms the calls go on to the root. An empty expression does nothing or
// answers nullptr, false, aftUnknown or 0; CanBeUsedInGroupBy alone answers true then, as nothing
// in it could conflict with the grouping.
void TVLMExpression::ResetSubqueryFieldValues() {
  if (FRootExprNode) FRootExprNode->ResetSubqueryFieldValues();
}
TVLMVariant* TVLMExpression::GetSubqueryFieldValue(int32_t FieldNo) {
  return FRootExprNode ? FRootExprNode->GetSubqueryFieldValue(FieldNo) : nullptr;
}
bool TVLMExpression::IsAggregated() { return FRootExprNode && FRootExprNode->IsAggregated(); }
bool TVLMExpression::IsAggregatedCountAll() { return FRootExprNode && FRootExprNode->IsAggregatedCountAll(); }
void TVLMExpression::Init() {
  if (FRootExprNode) FRootExprNode->Init();
}
void TVLMExpression::Accumulate() {
  if (FRootExprNode) FRootExprNode->Accumulate();
}
void TVLMExpression::SetCountAll(int64_t RecordCount) {
  if (FRootExprNode) FRootExprNode->SetCountAll(RecordCount);
}
TVLMAdvancedFieldType TVLMExpression::GetDataType() {
  return FRootExprNode ? FRootExprNode->GetDataType() : aftUnknown;
}
int32_t TVLMExpression::GetDataSize() { return FRootExprNode ? FRootExprNode->GetDataSize() : 0; }
int32_t TVLMExpression::GetPrecision() { return FRootExprNode ? FRootExprNode->GetPrecision() : 0; }
bool TVLMExpression::CanBeUsedInGroupBy(const std::string& GroupByFields) {
  return !FRootExprNode || FRootExprNode->CanBeUsedInGroupBy(GroupByFields);
}
void TVLMExpression::ReplacePseudonyms(const std::vector<TVLMSelectListItem>& SelectList) {
  if (FRootExprNode) FRootExprNode->ReplacePseudonyms(SelectList);
}

void TVLMExpression::AssignAO(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  // The columns are about to be bound anew, so the next record buffer must reach them even when it
  // has the same address as the last one. The list of buffer nodes stays, as binding goes through
  // the tree that is already listed.
  FLastBuffer = nullptr;
  if (!FRootExprNode) return;
  FRootExprNode->AssignAO(AO, ParentQueryAO, ParentCursor);
  FRootExprNode->AdjustConstantTypes();
}

void TVLMExpression::AssignCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  FLastBuffer = nullptr;
  if (!FRootExprNode) return;
  FRootExprNode->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
  // Comes after binding, because the columns' types are known from then on.
  FRootExprNode->AdjustConstantTypes();
}

// Another record buffer changes no column's type: the constants stay as
// they were adjusted when the columns were bound. A scan calls this for
// every record: the nodes that take a buffer are listed once per tree.
void TVLMExpression::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
  if (!FRootExprNode) return;
  // A scan reads every record into the same buffer.
  if (FBufferNodesValid && Buffer == FLastBuffer && ApplyToParentQueryFields == FLastBufferForParent) return;
  if (!FBufferNodesValid) {
    // Listed again after every change of the tree (an index scan takes its
    // predicates out and back twice a lookup), in the room of the last
    // listing.
    FBufferNodes.clear();
    // The work list is a member and keeps its memory between calls, so listing the nodes again
    // does not allocate once it has grown large enough.
    std::vector<TVLMExprNode*>& pending = FPendingNodes;
    pending.assign(1, FRootExprNode.get());
    while (!pending.empty()) {
      TVLMExprNode* n = pending.back();
      pending.pop_back();
      // A node that takes the buffer is not searched further: its own AssignCursorBuffer speaks
      // for everything below it, and listing its children too would hand them the buffer twice.
      if (n->OwnWalks() & TVLMExprNode::wkAssignCursorBuffer) {
        FBufferNodes.push_back(n);
        continue;
      }
      for (const PVLMExprNode& c : n->Children)
        if (c) pending.push_back(c.get());
    }
    FBufferNodesValid = true;
  }
  for (TVLMExprNode* n : FBufferNodes) n->AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
  // Both arguments are remembered, since the shortcut at the top may be taken just when the buffer
  // and the flag are the same as last time.
  FLastBuffer = Buffer;
  FLastBufferForParent = ApplyToParentQueryFields;
}

// Forgets everything that refers to the present nodes. It is to be called by each method that
// adds, moves or frees nodes; otherwise AssignCursorBuffer could call a freed node or miss a new
// one. Resetting FLastBuffer makes the next buffer reach nodes that have not seen it.
void TVLMExpression::TreeChanged() {
  FBufferNodes.clear();
  FBufferNodesValid = false;
  FLastBuffer = nullptr;
}

// Besides a missing tree, an AND whose predicates were all taken out by RemoveExtractedNodes
// counts as empty.
bool TVLMExpression::IsEmpty() {
  // Constants and fields (final classes) are never the Boolean node; they
  // are told apart by their kind before the costlier cast.
  return !FRootExprNode || (FRootExprNode->Kind() == TVLMExprNode::TKind::Other &&
                            dynamic_cast<TVLMExprNodeBoolean*>(FRootExprNode.get()) &&
                            FRootExprNode->Children.empty());
}

bool TVLMExpression::IsField() const { return AsFieldNode(FRootExprNode.get()) != nullptr; }

bool TVLMExpression::IsFieldsExpression() const {
  if (!FRootExprNode) return false;
  // Looks at the root and its direct children, no deeper: a + 1 gives true, and (a + 1) * 2 gives
  // false because its column is a grandchild.
  if (IsField()) return true;
  return std::any_of(FRootExprNode->Children.begin(), FRootExprNode->Children.end(), [](const PVLMExprNode& c) {
    return AsFieldNode(c.get()) != nullptr;
  });
}

void TVLMExpression::GetFieldInfo(std::string& TableName, std::string& FieldName) const {
  auto* field = AsFieldNode(FRootExprNode.get());
  if (!field) throw EVLMException(30198, "Node is not a field");
  TableName = field->TableName();
  FieldName = field->FieldName();
}

void TVLMExpression::MoveAndNodesToRoot() {
  TreeChanged();
  if (!FRootExprNode || FRootExprNode->Operator != doAND ||
      !dynamic_cast<TVLMExprNodeBoolean*>(FRootExprNode.get()))
    return;
  std::vector<PVLMExprNode>& children = FRootExprNode->Children;
  // The index does not move on after an erase, as the next child has slipped into its place.
  // Grandchildren are appended at the end, where the same loop reaches them, so deeper ANDs
  // dissolve too. AND(a, AND(b, c), d) becomes AND(a, d, b, c): the predicates stay, their order
  // may change.
  for (size_t i = 0; i < children.size();) {
    TVLMExprNode* c = children[i].get();
    if (c && c->Operator == doAND && dynamic_cast<TVLMExprNodeBoolean*>(c)) {
      // Moved out first, so that the node and its children survive the erase and the growth of the
      // vector below. It is freed with the end of this block, without the grandchildren.
      PVLMExprNode emptied = std::move(children[i]);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      for (PVLMExprNode& grandchild : emptied->Children) children.push_back(std::move(grandchild));
      emptied->Children.clear();
      continue;
    }
    ++i;
  }
}

// Takes ownership of Node and gives back what RemoveExtractedNodes took out. If the root itself
// was taken, the node becomes the root again; if an AND was left, even one without children, the
// node returns under it. Under any other root it would become an operand of that root.
void TVLMExpression::AddNode(TVLMExprNode* Node) {
  TreeChanged();
  if (!FRootExprNode) {
    FRootExprNode.reset(Node);
  } else {
    FRootExprNode->AddChild(PVLMExprNode(Node));
  }
}

void TVLMExpression::AddAndMoveNodesFromExpression(TVLMExpression& Expr) {
  TreeChanged();
  // Both expressions lose their lists, as nodes pass from one tree to the other. Expr is empty
  // afterwards.
  Expr.TreeChanged();
  if (!FRootExprNode) {
    FRootExprNode = std::move(Expr.FRootExprNode);
    return;
  }
  // A root that is no AND is wrapped first, so that both conditions must hold: a = 1 joined with
  // AND(b, c) gives AND(a = 1, AND(b, c)), and the call at the end flattens it to three children.
  if (!(FRootExprNode->Operator == doAND && dynamic_cast<TVLMExprNodeBoolean*>(FRootExprNode.get()))) {
    auto conjunction = std::make_unique<TVLMExprNodeBoolean>(doAND, true, false);
    conjunction->AddChild(std::move(FRootExprNode));
    FRootExprNode = std::move(conjunction);
  }
  if (Expr.FRootExprNode) FRootExprNode->AddChild(std::move(Expr.FRootExprNode));
  MoveAndNodesToRoot();
}

// ---------------------------------------------------------------------------
// Index scan conditions

namespace {

// Selects the predicates that are offered to an index: comparisons, the NULL tests, BETWEEN, and
// IN with a subquery as its second child. A list such as a IN (1, 2) does not qualify, and neither
// do the negated forms of BETWEEN and IN.
bool IsIndexCandidate(TVLMExprNode* Node) {
  return dynamic_cast<TVLMExprNodeComparison*>(Node) ||
         (dynamic_cast<TVLMExprNodeBoolean*>(Node) &&
          (Node->Operator == doISNULL || Node->Operator == doISNOTNULL || Node->Operator == doBETWEEN ||
           (Node->Operator == doIN && Node->ChildCount() == 2 && dynamic_cast<TVLMExprNodeSubquery*>(Node->Child(1)))));
}

}  // namespace

// Offers the root, or else the direct children of a root AND, until Visit returns true. Parts of
// an OR are not offered, because a record may satisfy the condition without satisfying them, so a
// scan limited by one would lose records. Nested ANDs must have been flattened before, as they are
// not entered.
template <class TVisit>
bool TVLMExpression::FindIndexCandidate(TVisit&& Visit) const {
  TVLMExprNode* root = FRootExprNode.get();
  if (!root) return false;
  if (IsIndexCandidate(root)) return Visit(root);
  if (root->Operator != doAND || !dynamic_cast<TVLMExprNodeBoolean*>(root)) return false;
  for (const PVLMExprNode& c : root->Children)
    if (c && IsIndexCandidate(c.get()) && Visit(c.get())) return true;
  return false;
}

void TVLMExpression::CreateIndexScanConditions(IVLMScanIndexDefs* IndexDefs,
                                               TVLMScanSearchConditionArray* ScanConditions, int32_t SessionID) {
  FindIndexCandidate([&](TVLMExprNode* n) {
    TryCreateIndexScanConditionsFromNode(n, IndexDefs, ScanConditions, SessionID);
    // Returning false keeps the search going, so every candidate gets to add its conditions.
    return false;
  });
}

void TVLMExpression::TryCreateIndexScanConditionsFromNode(TVLMExprNode* Node, IVLMScanIndexDefs* IndexDefs,
                                                          TVLMScanSearchConditionArray* ScanConditions,
                                                          int32_t SessionID) {
  // Index definitions of another class are passed over, and no condition is added for the node.
  auto* defs = dynamic_cast<TVLMIndexDefs*>(IndexDefs);
  if (defs) Node->AddIndexScanConditions(*defs, ScanConditions, this, SessionID);
}

bool TVLMExpression::RenewIndexScanKey(TVLMExprNode* Node, TVLMIndexDef& IndexDef, int32_t KeyColumnNo,
                                       TVLMScanSearchCondition& Condition, int32_t SessionID) {
  // Node is read only once it is found where planning finds predicates:
  // one that went with an earlier tree is never reached.
  return Node && FindIndexCandidate([&](TVLMExprNode* n) { return n == Node; }) &&
         Node->RenewIndexScanKey(IndexDef, KeyColumnNo, Condition, SessionID);
}

bool TVLMExpression::ExtendMultiFieldIndexCondition(TVLMScanSearchCondition* ScanCondition, TVLMIndexDef* IndexDef) {
  // Stops at the first predicate that fits, so a call extends the condition by one predicate at
  // most. The result tells whether one was found.
  return FindIndexCandidate(
      [&](TVLMExprNode* n) { return ExtendMultiFieldIndexConditionFromNode(n, ScanCondition, IndexDef); });
}

bool TVLMExpression::ExtendMultiFieldIndexConditionFromNode(TVLMExprNode* Node, TVLMScanSearchCondition* ScanCondition,
                                                            TVLMIndexDef* IndexDef) {
  // KeyFieldCount is also the zero-based number of the next index column: with one column in the
  // key, column 1, the second, is asked for. When all columns are in use there is nothing left to
  // extend. The predicate must also suit the condition that the scan already has.
  if (ScanCondition->KeyFieldCount >= IndexDef->ColumnCount()) return false;
  if (!Node->CanUseIndex(ScanCondition->KeyFieldCount, ScanCondition->Condition, IndexDef, -1)) return false;
  Node->ExtendIndexScanCondition(ScanCondition, IndexDef, this);
  return true;
}

// Tells in advance whether taking out Nodes would leave no predicate to test, without touching the
// tree. An AND is used up when each child is listed or missing; any other root has to be listed
// itself.
bool TVLMExpression::EmptyWithout(const std::vector<TVLMExprNode*>& Nodes) {
  auto taken = [&](const TVLMExprNode* Node) { return std::find(Nodes.begin(), Nodes.end(), Node) != Nodes.end(); };
  TVLMExprNode* root = FRootExprNode.get();
  if (!root || taken(root)) return true;
  if (root->Operator != doAND || !dynamic_cast<TVLMExprNodeBoolean*>(root)) return false;
  return std::all_of(root->Children.begin(), root->Children.end(),
                     [&](const PVLMExprNode& c) { return !c || taken(c.get()); });
}

void TVLMExpression::RemoveExtractedNodes(TVLMScanSearchConditionArray* ScanConditions, int32_t ScanConditionNo,
                                          int32_t ScanEndConditionNo) {
  TreeChanged();
  for (int32_t no : {ScanConditionNo, ScanEndConditionNo}) {
    // Numbers that name no condition in the array are skipped, so one end may be absent. Passing
    // the same number twice does no harm: the second round no longer finds the nodes in the tree.
    if (no < 0 || no > 255 || no >= ScanConditions->Count()) continue;
    TVLMScanSearchCondition& c = *ScanConditions->Items[static_cast<size_t>(no)];
    for (size_t j = 0; j < c.ParentExpressions.size() && j < c.ParentExpressionNodes.size(); ++j) {
      // A condition can carry predicates of several expressions, so those of others are left where
      // they are. The cast gives this object's address as the interface, which is the form stored
      // in the array.
      if (c.ParentExpressions[j] != static_cast<IVLMScanExpression*>(this)) continue;
      TVLMExprNode* node = c.ParentExpressionNodes[j];
      if (!FRootExprNode || !node) continue;
      // Taken out, not freed: AddNode gives it back after the scan.
      if (node == FRootExprNode.get()) {
        (void)FRootExprNode.release();
        continue;
      }
      // The direct children are the one other place where FindIndexCandidate finds predicates. The
      // pointer is released before the erase, which would otherwise delete the node; until AddNode
      // returns it, the scan condition's list still knows it. An AND that loses all its children
      // stays as the root.
      std::vector<PVLMExprNode>& children = FRootExprNode->Children;
      for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() != node) continue;
        (void)it->release();
        children.erase(it);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Unit routines

void SplitFieldList(std::vector<std::string>& List, std::string_view Text) {
  List.clear();
  size_t pos = 0;
  // Pieces are trimmed and upper-cased: "Name; city" gives NAME and CITY. A ";" at the very end
  // adds nothing, because the loop stops there, but an empty piece between two separators is kept
  // as an empty name. Empty text gives an empty list.
  while (pos < Text.size()) {
    size_t end = Text.find(';', pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view piece = Text.substr(pos, end - pos);
    while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= ' ') piece.remove_prefix(1);
    while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= ' ') piece.remove_suffix(1);
    List.push_back(plat::os::AnsiUpperCase(piece));
    pos = end + 1;
  }
}

// Decides by evaluating: a text that parses completely and whose value reads differently from the
// text itself is an expression. "1+1" gives 2 and counts as one, while "5" gives 5 again and is a
// constant. NULL, empty text and values that are no text are constants without any parsing.
bool DefaultValueIsExpression(const TVLMVariant& Value, bool RaiseParseErrors) {
  if (Value.IsNull() || !Value.IsStringDataType()) return false;
  const std::u16string text = Value.AsWideString();
  if (text.empty()) return false;
  TVLMExpression expression;
  const std::string ansi = plat::os::WideToAnsi(text);
  const bool parsed = RaiseParseErrors ? expression.ParseDefaultValueText(ansi)
                                       : expression.ParseForDefaultValueExpression(ansi);
  // A plain word parses as a column, and a default has no record to read one from, so such text is
  // taken as the literal default and is not evaluated.
  if (!parsed || expression.IsFieldsExpression()) return false;
  // NULL is kept here and not turned into false, so that the comparison below sees the real value.
  const TVLMVariant* computed = expression.GetValue(true);
  return computed && computed->AsWideString() != text;
}

bool IsDefaultValueExpression(const TVLMVariant& Value) { return DefaultValueIsExpression(Value, false); }

// The opposite question, with one more difference: text that cannot be parsed raises its error
// here, while IsDefaultValueExpression answers false for it.
bool IsConstantDefaultValue(const TVLMVariant& Value) { return !DefaultValueIsExpression(Value, true); }

TVLMAdvancedFieldType SqlTypeAdvancedOfName(std::string_view Text) {
  const std::string name = plat::os::AnsiUpperCase(Text);
  // The name is upper-cased and compared exactly, so case in the SQL text does not matter. If
  // several entries carried the same name, the first would be used.
  for (int i = 0; i < kSQLFieldTypeCount; ++i)
    if (SQLFieldTypes[i].SqlName == name) return SQLFieldTypes[i].AdvancedFieldType;
  return aftUnknown;
}

}  // namespace vlm
