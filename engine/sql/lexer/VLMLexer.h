#pragma once
// The SQL lexer: turns a whole script into commands of tokens before anything
// is parsed.
//
// The script (Windows-1252 text, one byte per character) is scanned once, in
// the constructor. It is cut into commands at ";" and each command into
// tokens; every token carries the line and column of its first character
// (both from 1) for the parsers' messages. Parameter markers are resolved
// while scanning: a ":name" or "?" token receives a private copy of the
// parameter's value, so the parsers see a parameter as a ready value and
// later changes of the parameter list do not reach the scanned script.
//
// Rules of the scan that parsers and users see:
//   1. ";" ends a command; empty commands (";;", a script of only comments)
//      give no command. A ";" inside quotes is text.
//   2. "--" starts a comment to the end of the line; "/*" one to the next
//      "*/". A block comment does not end a name in progress ("a/*x*/b" is
//      the name "ab"); a line comment does (its line feed separates).
//   3. Single and double quotes give a string literal, square brackets a
//      name that is never a reserved word, backquotes a plain name (a
//      backslash takes the next character literally); a doubled closing
//      character stands for one. A quote inside a word is part of the word
//      ("N'x'" is one name).
//   4. Operators: > < = ( ) , / * : ? | start a token; "<=", "<>", ">=", "||"
//      are one token each. "+" and "-" end a name or a number, except the
//      sign of an exponent ("1.5E-3" is one float).
//   5. A word that is a reserved word (other than the first one, ABSOLUTE)
//      becomes a reserved-word token with its ordinal.
//   6. ":name" takes the parameter of that name (case ignored), "?" the next
//      parameter by position across the whole script (its text becomes
//      "Param1", "Param2", ...). Unless NoParams is set.
//
// Errors (EVLMException), raised from the constructor; nothing of the script
// is then run:
//   30059 "Missing symbol ')' at line %d, column %d"        (the last "("
//         still open)
//   30060 "Unexpected symbol ')' found at line %d, column %d" (the first ")"
//         that had no "(" to close)
//   30061 "Unterminated string at line %d, column %d"        (where it began)
//   30062 "Invalid numeric symbol '%s' at line %d, column %d" ("12abc")
//   30063 "Unterminated comment at line %d, column %d"       (its "/*")
//   30358 "Value for parameter '%s' not found"               (also a "?"
//         beyond the parameter list, named "ParamN")
// The parenthesis checks run at the end of each command, when "(" and ")"
// do not add up there.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMSQLParams.h"
#include "engine/foundation/VLMVariant.h"

namespace vlm {

enum TTokenType : uint8_t {
  tktNone,              // 0: no token (past the end of a command)
  tktString,            // 1: a name, an operator or any other word
  tktQuotedString,      // 2: text in single or double quotes: a string literal
  tktBracketedString,   // 3: a name in square brackets
  tktInt,               // 4
  tktFloat,             // 5
  tktReservedWord,      // 6
  tktParameter,         // 7
  tktLeftParenthesis,   // 8
  tktRightParenthesis,  // 9
  tktComma,             // 10
  tktDot,               // 11
};

// A set of token types.
class TTokenTypes {
public:
  constexpr TTokenTypes() = default;
  constexpr TTokenTypes(std::initializer_list<TTokenType> Types) {
    for (TTokenType t : Types) FBits = static_cast<uint16_t>(FBits | (1u << t));
  }
  constexpr bool Contains(TTokenType Type) const { return (FBits >> Type) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TTokenTypes operator+(TTokenTypes Other) const {
    TTokenTypes r;
    r.FBits = static_cast<uint16_t>(FBits | Other.FBits);
    return r;
  }

private:
  uint16_t FBits = 0;
};

struct TToken {
  TTokenType TokenType = tktNone;
  TReservedWord ReservedWord = rwNone;  // rwNone for every other token type
  // The token's text; for quoted forms the text between the quotes with
  // doubled quotes reduced; for parameters the parameter's name.
  std::string Text;
  // The parameter's value for tktParameter tokens, nullptr otherwise. Owned
  // by the lexer that scanned the token and valid as long as it lives.
  const TVLMVariant* ParamValue = nullptr;
  int32_t LineNum = 0;    // of the token's first character, from 1
  int32_t ColumnNum = 0;  // of the token's first character, from 1
};

struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t CurrentTokenNo = 0;  // the parsers' cursor
  int32_t NumTokens() const { return static_cast<int32_t>(Tokens.size()); }
};

// The name of a token type ("tktNone" ... "tktDot").
std::string_view TokenTypeName(TTokenType Type);

// True when Token is a reserved word and either is Word or Word is rwNone
// (any reserved word).
inline bool TokenIsReservedWord(const TToken& Token, TReservedWord Word) {
  return Token.TokenType == tktReservedWord && (Word == rwNone || Token.ReservedWord == Word);
}

class TVLMLexer {
public:
  // Scans SQLScript completely. SQLParams (not kept; may be nullptr) gives
  // the parameter values; with NoParams ":" and "?" are not parameters.
  // Afterwards no command is current (GetNextCommand moves to the first).
  TVLMLexer(std::string_view SQLScript, const TVLMSQLParams* SQLParams, bool NoParams);
  ~TVLMLexer();
  TVLMLexer(const TVLMLexer&) = delete;
  TVLMLexer& operator=(const TVLMLexer&) = delete;

  const std::string& SQL() const { return FSQL; }
  int32_t NumCommands() const { return static_cast<int32_t>(FCommands.size()); }
  const std::vector<TSQLCommand>& Commands() const { return FCommands; }
  int32_t CurrentCommandNo() const { return FCurrentCommandNo; }

  // Moves to the next command; false when there is none left.
  bool GetNextCommand();
  // Makes command CommandNo current again (a nested query is parsed anew
  // from its place); -1 and NumCommands are the places before the first
  // and after the last. False unless a command stands there; a number
  // outside that range changes nothing.
  bool SetCurrentCommandNo(int32_t CommandNo);

  // The token at the current command's cursor. Past the end: false and
  // Token's type tktNone (its other fields are left as they were).
  bool GetCurrentToken(TToken& Token) const;
  // The token after the current one, without moving. Past the end: false,
  // type tktNone and an empty text.
  bool LookNextToken(TToken& Token) const;
  // As LookNextToken, then moves the cursor on by one (also past the end).
  bool GetNextToken(TToken& Token);
  int32_t GetCurrentTokenNo() const {
    const TSQLCommand* c = CurrentCommand();
    return c ? c->CurrentTokenNo : 0;
  }
  // Sets the cursor and reads the token there (as GetCurrentToken).
  bool SetCurrentTokenNo(int32_t TokenNo, TToken& Token);
  // Sets the cursor; true when a token stands there.
  bool SetCurrentTokenNo(int32_t TokenNo) {
    TSQLCommand* c = CurrentCommand();
    if (!c) return false;
    c->CurrentTokenNo = TokenNo;
    return TokenNo >= 0 && TokenNo < c->NumTokens();
  }
  // Moves forward until a token of one of TokenTypes; false when the
  // command ends first.
  bool GetNextSpecifiedToken(TToken& Token, TTokenTypes TokenTypes);

  // For parsers that build token sequences of their own: appends an empty
  // command and makes it current; appends a copy of Token to the current
  // command and makes it the current token.
  void AddCommand();
  void AddToken(const TToken& Token);

  // The parameter values of the tokens, in the order the markers stand.
  const std::vector<std::unique_ptr<TVLMVariant>>& ParamValues() const { return FParamValues; }
  // Each marker's value taken again from SQLParams, found as the scan found
  // it (30358 when there is none); the tokens keep pointing at the same
  // values.
  void RebindParams(const TVLMSQLParams* SQLParams);

  // A diagnostic listing of the commands and their tokens (with bShowDetails
  // each token's type, reserved word, line and column). bGenerate is
  // accepted for callers of the listing and changes nothing.
  std::string Test(bool bGenerate, bool bShowDetails) const;

private:
  friend class TVLMLexerScanner;
  // The parsers move through the tokens a step at a time: these stay
  // inline.
  TSQLCommand* CurrentCommand() {
    if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) return nullptr;
    return &FCommands[static_cast<size_t>(FCurrentCommandNo)];
  }
  const TSQLCommand* CurrentCommand() const {
    if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) return nullptr;
    return &FCommands[static_cast<size_t>(FCurrentCommandNo)];
  }

  std::string FSQL;
  bool FNoParams;
  std::vector<TSQLCommand> FCommands;
  int32_t FCurrentCommandNo = -1;
  std::vector<std::unique_ptr<TVLMVariant>> FParamValues;
  // Where each value came from: the marker's name, and for "?" its number.
  struct TParamSource {
    std::string Name;
    int32_t Index;
  };
  std::vector<TParamSource> FParamSources;
};

}  // namespace vlm
