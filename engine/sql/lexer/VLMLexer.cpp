#include "engine/sql/lexer/VLMLexer.h"

#include <utility>

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/lexer/VLMSQLMessages.h"

namespace vlm {

namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that always start a token of their own.
bool IsOperatorStart(char c) {
  switch (c) {
    case '>': case '<': case '=': case '(': case ')': case ',':
    case '/': case '*': case ':': case '?': case '|':
      return true;
    default:
      return false;
  }
}

// The value of the marker Name (":name"), or of the Index-th "?" (Index
// >= 0, named "ParamN"); 30358 when Params has none.
const TVLMSQLParam& FindParameter(const TVLMSQLParams* Params, const std::string& Name, int32_t Index) {
  const TVLMSQLParam* param = nullptr;
  if (Params && Index < 0) param = Params->GetParamByName(Name);
  if (Params && Index >= 0 && Index < Params->Count()) param = Params->GetValue(Index);
  if (!param) throw EVLMException(30358, "Value for parameter '%s' not found", {Name});
  return *param;
}

// The "(" of Tokens that stays open last: walking back from the end, the
// first one that no ")" after it closes. Tokens holds one.
const TToken& LastOpenParenthesis(const std::vector<TToken>& Tokens) {
  int32_t closes = 0;
  for (auto t = Tokens.rbegin(); t != Tokens.rend(); ++t) {
    if (t->TokenType == tktRightParenthesis) {
      ++closes;
    } else if (t->TokenType == tktLeftParenthesis && closes-- == 0) {
      return *t;
    }
  }
  return Tokens.back();
}

// The emptied token list of the last script this thread scanned, kept for
// the next one: a statement after statement (imports, postings) then lists
// its tokens without asking the allocator for a block of that size each
// time. Only a list of a short script is kept.
constexpr size_t kSpareTokensMax = 1024;
// Set when the thread's spare list is gone: a lexer that a static object
// frees at the process's end keeps its list to itself. Plain, so it stays
// readable to the thread's end.
thread_local bool tSpareTokensGone = false;
struct TSpareTokens {
  std::vector<TToken> List;
  ~TSpareTokens() { tSpareTokensGone = true; }
};
thread_local TSpareTokens tSpareTokens;

// Room for at least Count tokens in the empty list Tokens, the spare list's
// when it has that much. A new list is given a power of two, so that texts
// of about the same length find the spare list big enough.
void TakeTokenRoom(std::vector<TToken>& Tokens, size_t Count) {
  if (!tSpareTokensGone && tSpareTokens.List.capacity() >= Count) {
    Tokens.swap(tSpareTokens.List);
    return;
  }
  size_t room = 64;
  while (room < Count) room *= 2;
  Tokens.reserve(room);
}

// Keeps Tokens, emptied, as the thread's spare list when it is short and
// longer than the spare list.
void KeepSpareTokens(std::vector<TToken>& Tokens) {
  if (tSpareTokensGone) return;
  const size_t room = Tokens.capacity();
  if (room > kSpareTokensMax || room <= tSpareTokens.List.capacity()) return;
  Tokens.clear();
  Tokens.swap(tSpareTokens.List);
}

}  // namespace

// One pass over the script. The invariants of the scan:
//   1. FLine/FColumn are the position of FSQL[FPos]; every consumed character
//      goes through Advance, except the body of a line comment, which jumps
//      to the next line at once.
//   2. FInToken is true only for a name (tktString), a number (tktInt) or a
//      dot, the three kinds that can grow; every other token is finished in
//      the step that starts it.
//   3. A command exists from its first token to the next ";" or the end;
//      its parenthesis depth and open quote are checked when it ends.
class TVLMLexerScanner {
public:
  TVLMLexerScanner(TVLMLexer& Lexer, const TVLMSQLParams* Params) : FLex(Lexer), FParams(Params) {}

  void Run() {
    const std::string& s = FLex.FSQL;
    const size_t n = s.size();
    while (FPos < n) {
      const char c = s[FPos];
      // Blanks only end the token in progress: the run of them is passed at
      // once.
      if (c == ' ' || c == '\t') {
        FinishToken();
        size_t end = FPos + 1;
        while (end < n && (s[end] == ' ' || s[end] == '\t')) ++end;
        FColumn += static_cast<int32_t>(end - FPos);
        FPrev = s[end - 1];
        FPos = end;
        continue;
      }
      if (FInToken && TakeRun()) continue;
      if (c == ';') {
        EndCommand();
        Advance(c);
        continue;
      }
      if (c == '-' && FPos + 1 < n && s[FPos + 1] == '-') {
        // The line feed that ends the comment separates what stands around it.
        FinishToken();
        ++FLine;
        FColumn = 1;
        FPos += 2;
        while (FPos < n && s[FPos] != '\n') ++FPos;
        if (FPos < n) ++FPos;
        continue;
      }
      if (c == '/' && FPos + 1 < n && s[FPos + 1] == '*') {
        SkipBlockComment();
        continue;
      }
      const bool ws = IsWhitespace(c);
      const bool starts = !ws && StartsNewToken(c);
      if (FInToken && (ws || starts)) FinishToken();
      if (starts) {
        StartToken(c);
        continue;
      }
      if (FInToken) {
        TToken& t = Current();
        if (t.TokenType == tktInt && !(IsDigit(c) || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-'))
          throw EVLMException(30062, "Invalid numeric symbol '%s' at line %d, column %d", {c, FLine, FColumn});
        if (t.TokenType == tktDot && IsDigit(c)) t.TokenType = tktInt;
        t.Text += c;
      }
      Advance(c);
    }
    EndCommand();
  }

private:
  TToken& Current() { return FLex.FCommands.back().Tokens.back(); }

  // Characters that go on a name: letters, digits and "_" never start a
  // token, end one or take part in anything else.
  static bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_';
  }

  // Appends to the name or number in progress the run of characters that
  // go on it as they are (letters, digits and "_" on a name, digits on a
  // number) at once, as the step per character would; false when none
  // stands at FPos.
  bool TakeRun() {
    TToken& t = Current();
    if (t.TokenType != tktString && t.TokenType != tktInt) return false;
    const std::string& s = FLex.FSQL;
    size_t end = FPos;
    if (t.TokenType == tktString)
      while (end < s.size() && IsNameChar(s[end])) ++end;
    else
      while (end < s.size() && IsDigit(s[end])) ++end;
    if (end == FPos) return false;
    TakeText(t.Text, end);
    return true;
  }

  // Appends FSQL[FPos, End), none of it a line break, to Text and moves on
  // past it.
  void TakeText(std::string& Text, size_t End) {
    Text.append(FLex.FSQL, FPos, End - FPos);
    FColumn += static_cast<int32_t>(End - FPos);
    FPrev = FLex.FSQL[End - 1];
    FPos = End;
  }

  void Advance(char c) {
    if (c == '\n') {
      ++FLine;
      FColumn = 1;
    } else if (c != '\r') {
      ++FColumn;
    }
    FPrev = c;
    ++FPos;
  }

  bool StartsNewToken(char c) const {
    if (!FInToken) return true;
    if (IsOperatorStart(c)) return true;
    const TTokenType type = FLex.FCommands.back().Tokens.back().TokenType;
    if (c == '.') return type != tktInt;
    if (type == tktDot) return !IsDigit(c);
    if (c == '+' || c == '-') return type == tktString || (type == tktInt && FPrev != 'E' && FPrev != 'e');
    return false;
  }

  void SkipBlockComment() {
    const std::string& s = FLex.FSQL;
    const int32_t line = FLine, column = FColumn;
    FColumn += 2;
    FPos += 2;
    while (FPos < s.size()) {
      if (s[FPos] == '*' && FPos + 1 < s.size() && s[FPos + 1] == '/') {
        FColumn += 2;
        FPos += 2;
        return;
      }
      const char prev = FPrev;
      Advance(s[FPos]);
      FPrev = prev;  // a comment is invisible to the token around it
    }
    throw EVLMException(30063, "Unterminated comment at line %d, column %d", {line, column});
  }

  void StartToken(char c) {
    if (!FCommandOpen) {
      FLex.FCommands.emplace_back();
      // Room for the tokens the rest of the script may hold (one in three
      // characters, at most 16384): a long command's list grown token by
      // token is moved to fresh memory again and again, which costs more
      // than the scan itself. What a short command leaves unused is given
      // back at its end.
      TakeTokenRoom(FLex.FCommands.back().Tokens, std::min<size_t>((FLex.FSQL.size() - FPos) / 3 + 16, 16384));
      FCommandOpen = true;
      FDepth = 0;
      FUnmatchedClose = false;
    }
    TToken& tok = FLex.FCommands.back().Tokens.emplace_back();
    tok.Text.assign(1, c);
    tok.LineNum = FLine;
    tok.ColumnNum = FColumn;
    FInToken = true;
    const std::string& s = FLex.FSQL;
    const char next = FPos + 1 < s.size() ? s[FPos + 1] : '\0';

    if (c == '\'' || c == '"' || c == '`' || c == '[' ||
        (c == ':' && (next == '\'' || next == '"' || next == '['))) {
      ReadQuoted(c);
      return;
    }
    Advance(c);
    switch (c) {
      case '(':
        tok.TokenType = tktLeftParenthesis;
        FinishToken();
        ++FDepth;
        return;
      case ')':
        if (FDepth <= 0 && !FUnmatchedClose) {
          FUnmatchedClose = true;
          FCloseLine = tok.LineNum, FCloseColumn = tok.ColumnNum;
        }
        --FDepth;
        tok.TokenType = tktRightParenthesis;
        FinishToken();
        return;
      case '.':
        tok.TokenType = tktDot;  // stays open: ".5" is a number
        return;
      case ',':
        tok.TokenType = tktComma;
        FinishToken();
        return;
      default:
        tok.TokenType = IsDigit(c) ? tktInt : tktString;
        break;
    }
    switch (c) {
      case '-': case '+': case '*': case '/': case '=':
        FinishToken();
        break;
      case '|':
        TakeIf(tok, next == '|');
        break;
      case '<':
        TakeIf(tok, next == '=' || next == '>');
        break;
      case '>':
        TakeIf(tok, next == '=');
        break;
      default:
        // What the next step would take first: the letters and digits that
        // go on the name or number just begun.
        TakeRun();
        break;
    }
  }

  // Appends the next character to an operator when Take is set, then
  // finishes the operator.
  void TakeIf(TToken& Token, bool Take) {
    if (Take) {
      const char c = FLex.FSQL[FPos];
      Token.Text += c;
      Advance(c);
    }
    FinishToken();
  }

  // Text in quotes, brackets or backquotes, and the forms :'name', :"name"
  // and :[name] of a parameter name. The opening character is at FPos.
  void ReadQuoted(char c) {
    const std::string& s = FLex.FSQL;
    TToken& tok = Current();
    const bool colon = c == ':';
    // Built in the token's own text, which holds the opening character.
    std::string& text = tok.Text;
    text.clear();
    if (colon) {
      text = ":";
      Advance(c);
      c = s[FPos];
    }
    tok.TokenType = colon ? tktString
                    : c == '[' ? tktBracketedString
                    : c == '`' ? tktString
                               : tktQuotedString;
    const bool name = !colon && (c == '[' || c == '`');
    const char close = c == '[' ? ']' : c;
    FQuoteOpen = true;
    FQuoteLine = tok.LineNum, FQuoteColumn = tok.ColumnNum;
    Advance(c);
    while (FPos < s.size()) {
      // The run up to the next character that needs a look of its own.
      size_t end = FPos;
      while (end < s.size() && s[end] != close && s[end] != '\n' && s[end] != '\r' && s[end] != '\\') ++end;
      if (end > FPos) {
        TakeText(text, end);
        continue;
      }
      const char ch = s[FPos];
      if (c == '`' && ch == '\\') {
        Advance(ch);
        if (FPos >= s.size()) break;
        text += s[FPos];
        Advance(s[FPos]);
        continue;
      }
      if (ch == close) {
        Advance(ch);
        if (FPos < s.size() && s[FPos] == close) {
          text += close;
          Advance(close);
          continue;
        }
        FQuoteOpen = false;
        break;
      }
      text += ch;
      Advance(ch);
    }
    if (FQuoteOpen) {
      // Ran to the end of the script: the end of the command reports it.
      FInToken = false;
      return;
    }
    if (name) {
      // A name in brackets or backquotes is never a reserved word.
      FInToken = false;
      if (c == '`') ResolveParameter(tok);
      return;
    }
    FinishToken();
  }

  void FinishToken() {
    if (!FInToken) return;
    FInToken = false;
    TToken& t = Current();
    if (t.TokenType == tktInt) {
      // Mostly a few digits: a plain loop, not a search per character.
      for (const char c : t.Text) {
        if (c == '.' || c == 'E' || c == 'e') {
          t.TokenType = tktFloat;
          break;
        }
      }
    } else if (t.TokenType == tktString) {
      // Only a text that starts as a parameter can be one.
      if (!((t.Text[0] == ':' || t.Text[0] == '?') && ResolveParameter(t))) {
        const int32_t rw = ReservedWordByText(t.Text);
        // ABSOLUTE (ordinal 0) stays a name.
        if (rw > 0) {
          t.TokenType = tktReservedWord;
          t.ReservedWord = static_cast<TReservedWord>(rw);
        }
      }
    }
  }

  // A name beginning with ":" or "?" becomes a parameter; false for any
  // other token, and always with NoParams.
  bool ResolveParameter(TToken& t) {
    if (FLex.FNoParams || t.Text.empty() || (t.Text[0] != ':' && t.Text[0] != '?')) return false;
    int32_t index = -1;
    if (t.Text[0] == ':') {
      t.Text.erase(0, 1);
    } else {
      index = FPositional++;
      t.Text = "Param" + std::to_string(index + 1);
    }
    auto value = std::make_unique<TVLMVariant>();
    value->Assign(FindParameter(FParams, t.Text, index), true);
    t.TokenType = tktParameter;
    t.ParamValue = value.get();
    FLex.FParamValues.push_back(std::move(value));
    FLex.FParamSources.push_back({t.Text, index});
    return true;
  }

  void EndCommand() {
    FinishToken();
    FPrev = ' ';
    if (!FCommandOpen) return;
    FCommandOpen = false;
    std::vector<TToken>& tokens = FLex.FCommands.back().Tokens;
    if (tokens.capacity() > 4 * tokens.size() + 256) tokens.shrink_to_fit();
    // The positions name the "(" that is still open last and the first ")"
    // that had none to close, not merely the last of each.
    if (FDepth > 0) {
      const TToken& open = LastOpenParenthesis(tokens);
      throw EVLMException(30059, SVLMSQLMissingCloseParen, {open.LineNum, open.ColumnNum});
    }
    if (FDepth < 0)
      throw EVLMException(30060, "Unexpected symbol ')' found at line %d, column %d", {FCloseLine, FCloseColumn});
    if (FQuoteOpen)
      throw EVLMException(30061, "Unterminated string at line %d, column %d", {FQuoteLine, FQuoteColumn});
  }

  TVLMLexer& FLex;
  const TVLMSQLParams* FParams;
  size_t FPos = 0;
  int32_t FLine = 1, FColumn = 1;
  char FPrev = ' ';
  bool FInToken = false;
  bool FCommandOpen = false;
  int32_t FDepth = 0;  // "(" minus ")" of the current command
  bool FUnmatchedClose = false;
  int32_t FCloseLine = 0, FCloseColumn = 0;
  bool FQuoteOpen = false;
  int32_t FQuoteLine = 0, FQuoteColumn = 0;
  int32_t FPositional = 0;
};

void TVLMLexer::RebindParams(const TVLMSQLParams* SQLParams) {
  for (size_t i = 0; i < FParamValues.size(); ++i)
    FParamValues[i]->Assign(FindParameter(SQLParams, FParamSources[i].Name, FParamSources[i].Index), true);
}

TVLMLexer::TVLMLexer(std::string_view SQLScript, const TVLMSQLParams* SQLParams, bool NoParams)
    : FSQL(SQLScript), FNoParams(NoParams) {
  TVLMLexerScanner(*this, SQLParams).Run();
  FCurrentCommandNo = -1;
  for (TSQLCommand& c : FCommands) c.CurrentTokenNo = 0;
}

TVLMLexer::~TVLMLexer() {
  for (TSQLCommand& c : FCommands) KeepSpareTokens(c.Tokens);
}

std::string_view TokenTypeName(TTokenType Type) {
  static constexpr std::string_view names[] = {
      "tktNone",  "tktString",       "tktQuotedString",    "tktBracketedString",  "tktInt",   "tktFloat",
      "tktReservedWord", "tktParameter", "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot"};
  return Type <= tktDot ? names[Type] : "tktNone";
}

bool TVLMLexer::GetNextCommand() {
  if (FCurrentCommandNo < NumCommands()) ++FCurrentCommandNo;
  return FCurrentCommandNo < NumCommands();
}

bool TVLMLexer::SetCurrentCommandNo(int32_t CommandNo) {
  if (CommandNo < -1 || CommandNo > NumCommands()) return false;
  FCurrentCommandNo = CommandNo;
  return CommandNo >= 0 && CommandNo < NumCommands();
}

bool TVLMLexer::GetCurrentToken(TToken& Token) const {
  const TSQLCommand* c = CurrentCommand();
  if (!c || c->CurrentTokenNo < 0 || c->CurrentTokenNo >= c->NumTokens()) {
    Token.TokenType = tktNone;
    return false;
  }
  Token = c->Tokens[static_cast<size_t>(c->CurrentTokenNo)];
  return true;
}

bool TVLMLexer::LookNextToken(TToken& Token) const {
  const TSQLCommand* c = CurrentCommand();
  const int32_t next = c ? c->CurrentTokenNo + 1 : 0;
  if (!c || next < 0 || next >= c->NumTokens()) {
    Token.TokenType = tktNone;
    Token.Text.clear();
    return false;
  }
  Token = c->Tokens[static_cast<size_t>(next)];
  return true;
}

bool TVLMLexer::GetNextToken(TToken& Token) {
  const bool found = LookNextToken(Token);
  if (TSQLCommand* c = CurrentCommand()) ++c->CurrentTokenNo;
  return found;
}

bool TVLMLexer::SetCurrentTokenNo(int32_t TokenNo, TToken& Token) {
  SetCurrentTokenNo(TokenNo);
  return GetCurrentToken(Token);
}

bool TVLMLexer::GetNextSpecifiedToken(TToken& Token, TTokenTypes TokenTypes) {
  while (GetNextToken(Token))
    if (TokenTypes.Contains(Token.TokenType)) return true;
  return false;
}

void TVLMLexer::AddCommand() {
  FCommands.emplace_back();
  FCurrentCommandNo = NumCommands() - 1;
}

void TVLMLexer::AddToken(const TToken& Token) {
  TSQLCommand* c = CurrentCommand();
  if (!c) {
    AddCommand();
    c = CurrentCommand();
  }
  c->Tokens.push_back(Token);
  c->CurrentTokenNo = c->NumTokens() - 1;
}

std::string TVLMLexer::Test(bool /*bGenerate*/, bool bShowDetails) const {
  std::string out = "Number of commands: " + std::to_string(NumCommands());
  for (size_t i = 0; i < FCommands.size(); ++i) {
    out += "\r\nCommand #" + std::to_string(i + 1) + ":\r\n";
    for (const TToken& t : FCommands[i].Tokens) {
      out += t.Text + "\r\n";
      if (!bShowDetails) continue;
      out += "Type = ";
      out += TokenTypeName(t.TokenType);
      out += "\r\nReservedWord = ";
      out += t.ReservedWord < rwNone ? ReservedWords[t.ReservedWord] : std::string_view("None");
      out += "\r\nLine = " + std::to_string(t.LineNum) + "\r\nColumn = " + std::to_string(t.ColumnNum) + "\r\n\r\n";
    }
  }
  return out;
}

}  // namespace vlm
