/*
 * Gives the statement parsers their token reading, error raising and name parsing, all working on
 * Token, the command's copy of the lexer's current token. The list, alias and table name parsers
 * expect Token to stand on the first token of their construct already and leave it on the first
 * one after, so calls chain without a further advance. Wrong tokens end the parse by exception.
 */
#include "engine/sql/statements/VLMSQLCommand.h"

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/lexer/VLMSQLMessages.h"
#include "engine/sql/operators/VLMRelationalAlgebra.h"

namespace vlm {

TVLMSQLCommand::TVLMSQLCommand(TVLMLexer* Lexer, IVLMQuery* Query) : LLex(Lexer), LQuery(Query) {}

TVLMSQLCommand::~TVLMSQLCommand() = default;

bool TVLMSQLCommand::ReadCurrentToken() { return LLex->GetCurrentToken(Token); }

bool TVLMSQLCommand::NextToken() { return LLex->GetNextToken(Token); }

void TVLMSQLCommand::ExpectNextToken(TTokenTypes Kinds, int32_t Code, const char* Message) {
  // Where the message points: the token before the end.
  const int32_t lastLine = Token.LineNum, lastColumn = Token.ColumnNum;
  if (!NextToken()) throw EVLMException(30161, SVLMSQLUnexpectedEnd, {lastLine, lastColumn});
  if (!Kinds.Empty() && !Kinds.Contains(Token.TokenType)) RaiseAtToken(Code, Message);
}

void TVLMSQLCommand::RaiseAtToken(int32_t Code, const char* Message) const {
  throw EVLMException(Code, Message, {Token.Text, Token.LineNum, Token.ColumnNum});
}

void TVLMSQLCommand::RaiseTokenExpected(int32_t Code, const char* Expected) const {
  throw EVLMException(Code, SVLMSQLTokenExpected, {Expected, Token.Text, Token.LineNum, Token.ColumnNum});
}

std::string TVLMSQLCommand::TokenName() const {
  // A parameter with no value attached falls back to the token's own text.
  if (Token.TokenType == tktParameter && Token.ParamValue) return Token.ParamValue->AsAnsiString();
  return Token.Text;
}

void TVLMSQLCommand::ParseNameList(std::vector<std::string>& List) {
  if (!VLMNameTokens.Contains(Token.TokenType)) {
    throw EVLMException(10408, "Field name expected, but expression '%s...' found at line %d, column %d",
                        {Token.Text, Token.LineNum, Token.ColumnNum});
  }
  for (;;) {
    List.push_back(Token.Text);
    if (!NextToken() || Token.TokenType != tktComma) return;
    // After a comma a name must follow, so even the end of the command raises 10406 here, while
    // without a comma it simply ends the list.
    if (!NextToken() || !VLMNameTokens.Contains(Token.TokenType)) RaiseAtToken(10406, SVLMSQLUnexpectedToken);
  }
}

void TVLMSQLCommand::ParseFieldList(TVLMFields& Fields) {
  for (;;) {
    // Kept because parsing the expression moves the lexer on, and the error must name where the
    // expression began.
    const TToken start = Token;
    TVLMExpression expr;
    expr.ParseForValueExpression(LQuery, LLex);
    // The expression parser advanced the lexer itself, so Token is stale until read again.
    ReadCurrentToken();
    if (!expr.IsField())
      throw EVLMException(10409, "Field name expected, but expression '%s...' found at line %d, column %d",
                          {start.Text, start.LineNum, start.ColumnNum});
    TVLMSelectListItem item;
    expr.GetFieldInfo(item.TableName, item.FieldName);
    Fields.Append(item);
    if (Token.TokenType != tktComma) return;
    ExpectNextToken(VLMNameOrKeywordTokens, 10410, SVLMSQLUnexpectedToken);
  }
}

// Without AS, a quoted string is no alias and a reserved word such as PASSWORD is left for the
// caller.
bool TVLMSQLCommand::CheckPseudonym(std::string& Pseudonym) {
  if (IsKeyword(rwAS)) {
    ExpectNextToken(VLMNameOrParamTokens, 30177, SVLMSQLPseudonymExpected);
  } else if (Token.TokenType != tktString && Token.TokenType != tktBracketedString && Token.TokenType != tktParameter) {
    return false;
  }
  Pseudonym = TokenName();
  NextToken();
  return true;
}

// The outputs are written only for the parts present, so the caller's initial values stand for the
// rest.
void TVLMSQLCommand::ParseTableName(std::string& DatabaseName, std::string& TableName, bool& InMemory,
                                    std::string& Password, std::string& Alias) {
  if (!VLMNameKeywordOrParamTokens.Contains(Token.TokenType)) RaiseAtToken(30230, SVLMSQLTableNameExpected);
  if (IsKeyword(rwMEMORY)) {
    InMemory = true;
    ExpectNextToken(VLMNameKeywordOrParamTokens, 30231, SVLMSQLTableNameExpected);
  }
  TableName = TokenName();
  if (NextToken() && Token.TokenType == tktDot) {
    // Only the dot shows that the first name was the database: for "db.t", "db" moves here from
    // TableName and "t" then replaces it.
    DatabaseName = TableName;
    ExpectNextToken(VLMNameKeywordOrParamTokens, 30230, SVLMSQLTableNameExpected);
    TableName = TokenName();
    NextToken();
  }
  CheckPseudonym(Alias);
  if (IsKeyword(rwPASSWORD)) {
    ExpectNextToken(VLMQuotedTokens, 30238, SVLMSQLPasswordExpected);
    Password = TokenName();
    NextToken();
  }
}

}  // namespace vlm
