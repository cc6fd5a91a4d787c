#pragma once
// The statement base classes of the SQL processor and what every statement
// parser shares: reading tokens with the statement errors, names, aliases,
// table names, and the table component a statement works on.
//
// A statement is parsed when it is made: MakeStatement<T>(Lexer, Query)
// constructs it and runs its Parse, starting at the lexer's current token
// (the keyword where dispatch stopped). A statement that fails to parse is
// freed with everything it parsed; nothing of it runs.
//
// The query. Every statement runs for a query component (IVLMQuery): its
// session, database name, InMemory flag and database component are read,
// nothing is written on it except, during SELECT ... INTO, its database
// component's SilentMode.
//
// Messages. Parse errors are EVLMException with the statement's code; the
// text takes the token's text, then its line and column ("Token '%s'
// expected" texts take the expected word first).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMServices.h"
#include "engine/sql/lexer/VLMLexer.h"

namespace vlm {

class TVLMAO;
class TVLMCursor;
class TVLMSQLCursorCommand;
class TVLMDatabase;
class TVLMFields;
class TVLMTable;

// Token kinds the statement parsers ask for.
inline constexpr TTokenTypes VLMNameTokens{tktString, tktQuotedString, tktBracketedString};
inline constexpr TTokenTypes VLMNameOrKeywordTokens = VLMNameTokens + TTokenTypes{tktReservedWord};
inline constexpr TTokenTypes VLMNameKeywordOrParamTokens = VLMNameOrKeywordTokens + TTokenTypes{tktParameter};
inline constexpr TTokenTypes VLMNameOrParamTokens = VLMNameTokens + TTokenTypes{tktParameter};
inline constexpr TTokenTypes VLMQuotedTokens{tktQuotedString, tktParameter};
inline constexpr TTokenTypes VLMKeywordTokens{tktReservedWord};

// What a statement runs with. The caller fills the first five; a statement
// with a result, run by the processor, answers ReadOnly.
struct TVLMExecContext {
  IVLMQuery* Query = nullptr;  // the query component the statement runs for
  // The processor runs the statement (not another statement).
  bool IsRoot = true;
  // An editable result is asked for.
  bool RequestLive = false;
  // The outer query's operator and cursor when the statement is a subquery.
  TVLMAO* ParentQueryAO = nullptr;
  TVLMCursor* ParentCursor = nullptr;
  // Whether the result is read-only.
  bool ReadOnly = false;
};

class TVLMSQLCommand {
public:
  TVLMSQLCommand(TVLMLexer* Lexer, IVLMQuery* Query);
  virtual ~TVLMSQLCommand();
  TVLMSQLCommand(const TVLMSQLCommand&) = delete;
  TVLMSQLCommand& operator=(const TVLMSQLCommand&) = delete;

  TVLMLexer* LLex;  // the script's lexer, not owned
  TToken Token;     // the current token
  IVLMQuery* LQuery;
  int32_t RowsAffected = 0;
  bool IntoMemory = false;

  // Reads the statement from the lexer's current token.
  virtual void Parse() = 0;
  // Runs the statement as Context says.
  virtual void ExecSQL(TVLMExecContext& Context) = 0;
  // The result's cursor and dataset; none for statements without a result.
  virtual TVLMCursor* GetResultCursor() { return nullptr; }
  virtual TVLMTable* GetResultDataset() { return nullptr; }
  // The statement as a SELECT's cursor command, else nullptr; asked at
  // every run of a prepared query.
  virtual TVLMSQLCursorCommand* AsCursorCommand() { return nullptr; }

  // ------------------------------------------------ reading tokens
  // The lexer's current token into Token; false at the end of the command.
  bool ReadCurrentToken();
  // Advances; false at the end (Token's kind is then tktNone).
  bool NextToken();
  // Advances; at the end 30161 "Unexpected end of SQL command ..." with the
  // last token's place; a token whose kind is not in Kinds (when Kinds is
  // not empty) raises Code with Message (token text, line, column).
  void ExpectNextToken(TTokenTypes Kinds, int32_t Code, const char* Message);
  // Raises Code with Message for the current token (text, line, column).
  [[noreturn]] void RaiseAtToken(int32_t Code, const char* Message) const;
  // Raises Code "Token '%s' expected, but '%s' found at line %d, column %d".
  [[noreturn]] void RaiseTokenExpected(int32_t Code, const char* Expected) const;
  bool IsKeyword(TReservedWord Word) const { return TokenIsReservedWord(Token, Word); }
  // The text a name token stands for: a parameter gives its value as text.
  std::string TokenName() const;

  // name { "," name } into List (errors 10408, 10406).
  void ParseNameList(std::vector<std::string>& List);
  // column { "," column } into Fields (errors 10409, 10410).
  void ParseFieldList(TVLMFields& Fields);
  // An optional alias: AS name-or-parameter (else 30177), or directly a
  // plain, bracketed or parameter token. Advances past it.
  bool CheckPseudonym(std::string& Pseudonym);
  // [MEMORY] name [. name] [alias] [PASSWORD 'x'] of the table statements
  // (errors 30230, 30231, 30238).
  void ParseTableName(std::string& DatabaseName, std::string& TableName, bool& InMemory, std::string& Password,
                      std::string& Alias);

  // A new database component (only when DatabaseName names another file)
  // and a new closed table component for TableName, in the query's session.
  // Free the table first (FreeStatementTable).
  void OpenStatementTable(IVLMQuery* Query, const std::string& DatabaseName, bool InMemory,
                          const std::string& Password, const std::string& TableName,
                          std::unique_ptr<TVLMDatabase>& Database, std::unique_ptr<TVLMTable>& Table);
  static void FreeStatementTable(std::unique_ptr<TVLMDatabase>& Database, std::unique_ptr<TVLMTable>& Table);
};

// Makes a statement and parses it at the lexer's current token.
template <class T, class... Args>
std::unique_ptr<T> MakeStatement(TVLMLexer* Lexer, IVLMQuery* Query, Args&&... args) {
  auto statement = std::make_unique<T>(Lexer, Query, std::forward<Args>(args)...);
  statement->Parse();
  return statement;
}

}  // namespace vlm
