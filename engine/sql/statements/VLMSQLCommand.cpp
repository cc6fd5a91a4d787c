#include "engine/sql/statements/VLMSQLCommand.h"

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/operators/VLMRelationalAlgebra.h"

namespace vlm {

namespace {
constexpr const char* kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr const char* kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* kQuotedPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";
}  // namespace

TVLMSQLCommand::TVLMSQLCommand(TVLMLexer* Lexer, IVLMQuery* Query) : LLex(Lexer), LQuery(Query) {}

TVLMSQLCommand::~TVLMSQLCommand() = default;

bool TVLMSQLCommand::ReadCurrentToken() { return LLex->GetCurrentToken(Token); }

bool TVLMSQLCommand::NextToken() { return LLex->GetNextToken(Token); }

void TVLMSQLCommand::ExpectNextToken(TTokenTypes Kinds, int32_t Code, const char* Message) {
  const TToken last = Token;
  if (!NextToken()) throw EVLMException(30161, kUnexpectedEnd, {last.LineNum, last.ColumnNum});
  if (!Kinds.Empty() && !Kinds.Contains(Token.TokenType)) RaiseAtToken(Code, Message);
}

void TVLMSQLCommand::RaiseAtToken(int32_t Code, const char* Message) const {
  throw EVLMException(Code, Message, {Token.Text, Token.LineNum, Token.ColumnNum});
}

void TVLMSQLCommand::RaiseTokenExpected(int32_t Code, const char* Expected) const {
  throw EVLMException(Code, "Token '%s' expected, but '%s' found at line %d, column %d", {Expected, Token.Text, Token.LineNum, Token.ColumnNum});
}

std::string TVLMSQLCommand::TokenName() const {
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
    if (!NextToken() || !VLMNameTokens.Contains(Token.TokenType)) RaiseAtToken(10406, "Unexpected token '%s' found at line %d, column %d");
  }
}

void TVLMSQLCommand::ParseFieldList(TVLMFields& Fields) {
  for (;;) {
    const TToken start = Token;
    TVLMExpression expr;
    expr.ParseForValueExpression(LQuery, LLex);
    ReadCurrentToken();
    if (!expr.IsField())
      throw EVLMException(10409, "Field name expected, but expression '%s...' found at line %d, column %d",
                          {start.Text, start.LineNum, start.ColumnNum});
    TVLMSelectListItem item;
    expr.GetFieldInfo(item.TableName, item.FieldName);
    Fields.Append(item);
    if (Token.TokenType != tktComma) return;
    ExpectNextToken(VLMNameOrKeywordTokens, 10410, "Unexpected token '%s' found at line %d, column %d");
  }
}

bool TVLMSQLCommand::CheckPseudonym(std::string& Pseudonym) {
  if (IsKeyword(rwAS)) {
    ExpectNextToken(VLMNameOrParamTokens, 30177, "Field pseudonym expected, but '%s' found at line %d, column %d");
  } else if (Token.TokenType != tktString && Token.TokenType != tktBracketedString && Token.TokenType != tktParameter) {
    return false;
  }
  Pseudonym = TokenName();
  NextToken();
  return true;
}

void TVLMSQLCommand::ParseTableName(std::string& DatabaseName, std::string& TableName, bool& InMemory,
                                    std::string& Password, std::string& Alias) {
  if (!VLMNameKeywordOrParamTokens.Contains(Token.TokenType)) RaiseAtToken(30230, kTableNameExpected);
  if (IsKeyword(rwMEMORY)) {
    InMemory = true;
    ExpectNextToken(VLMNameKeywordOrParamTokens, 30231, kTableNameExpected);
  }
  TableName = TokenName();
  if (NextToken() && Token.TokenType == tktDot) {
    DatabaseName = TableName;
    ExpectNextToken(VLMNameKeywordOrParamTokens, 30230, kTableNameExpected);
    TableName = TokenName();
    NextToken();
  }
  CheckPseudonym(Alias);
  if (IsKeyword(rwPASSWORD)) {
    ExpectNextToken(VLMQuotedTokens, 30238, kQuotedPasswordExpected);
    Password = TokenName();
    NextToken();
  }
}

}  // namespace vlm
