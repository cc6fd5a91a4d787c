// Parsing of INSERT, UPDATE and DELETE.
#include <utility>

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/lexer/VLMSQLMessages.h"
#include "engine/sql/operators/VLMRelationalAlgebra.h"
#include "engine/sql/statements/VLMSQLDML.h"
#include "engine/sql/statements/VLMSQLSelect.h"

namespace vlm {

namespace {

// Operators reach the parser as tktString tokens, so they are told apart by text. A quoted '=' has
// another token type and does not match.
bool IsSymbol(const TToken& Token, const char* Symbol) { return Token.TokenType == tktString && Token.Text == Symbol; }

// At gives the made token its place, so an error raised while the internal SELECT is parsed still
// points into the statement the user wrote.
TToken MakeToken(TTokenType Type, TReservedWord Word, std::string Text, const TToken& At) {
  TToken token;
  token.TokenType = Type;
  token.ReservedWord = Word;
  token.Text = std::move(Text);
  token.LineNum = At.LineNum;
  token.ColumnNum = At.ColumnNum;
  return token;
}

TToken Keyword(TReservedWord Word, const char* Text, const TToken& At) {
  return MakeToken(tktReservedWord, Word, Text, At);
}

// A name that is never read as a keyword.
TToken Name(const std::string& Text, const TToken& At) { return MakeToken(tktBracketedString, rwNone, Text, At); }

// A new one-command lexer for an internal SELECT, current at its first
// token once the caller has added them.
std::unique_ptr<TVLMLexer> NewSelectLexer() {
  auto lexer = std::make_unique<TVLMLexer>("", nullptr, true);
  lexer->AddCommand();
  return lexer;
}

// Parses the internal SELECT of Lexer, which must use up its command.
std::unique_ptr<TVLMSQLSelect> ParseInternalSelect(TVLMLexer* Lexer, IVLMQuery* Query) {
  // Parsing starts at the lexer's current token, so the first of the added tokens is made current
  // before the statement is built.
  Lexer->SetCurrentTokenNo(0);
  auto select = MakeStatement<TVLMSQLSelect>(Lexer, Query);
  TToken left;
  // A token that is still current was not taken by the SELECT. For UPDATE and DELETE it was moved
  // over from the user's text, so the message names its real place there.
  if (Lexer->GetCurrentToken(left)) {
    throw EVLMException(20260, SVLMSQLEndExpected, {left.Text, left.LineNum, left.ColumnNum});
  }
  return select;
}

// A value expression at the lexer's current token, which Statement's Token
// need not hold yet; nothing that parses raises Code with Message at that
// token.
std::unique_ptr<TVLMExpression> ParseValue(TVLMSQLCommand& Statement, int32_t Code, const char* Message) {
  auto value = std::make_unique<TVLMExpression>();
  value->SetInMemory(Statement.LQuery && Statement.LQuery->InMemory());
  // The listed rows of imports and postings are plain literals, taken
  // without the parser (and without a copy of their token).
  if (value->ParseForListedLiteral(Statement.LQuery, Statement.LLex)) {
    Statement.ReadCurrentToken();
    return value;
  }
  Statement.ReadCurrentToken();
  // Copied before the parse moves on: when no expression results, the error must name the token
  // where the value should have begun, not the one after it.
  const TToken start = Statement.Token;
  value->ParseForValueExpression(Statement.LQuery, Statement.LLex);
  Statement.ReadCurrentToken();
  if (value->IsEmpty()) throw EVLMException(Code, Message, {start.Text, start.LineNum, start.ColumnNum});
  return value;
}

}  // namespace

// ------------------------------------------------------------ INSERT

TVLMSQLInsert::TVLMSQLInsert(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMSQLCommand(Lexer, Query) {}
// Defined here and not in the header, because destroying the unique_ptr members needs the full
// types of TVLMExpression and TVLMSQLSelect, which the header only declares.
TVLMSQLInsert::~TVLMSQLInsert() = default;

// Reads the statement from left to right, with Token holding the word being judged. After the
// table and password, a "(" is either a parenthesised SELECT, which ends the statement, or a
// column list, after which VALUES or a SELECT must follow.
void TVLMSQLInsert::Parse() {
  if (!ReadCurrentToken()) throw EVLMException(30204, SVLMSQLBlankCommand);
  // A token must follow the one read last.
  auto needNext = [&](int32_t Code) {
    // NextToken overwrites Token, so the place is saved first. When the text ends too early, the
    // message points at the last token there was.
    const int32_t lastLine = Token.LineNum, lastColumn = Token.ColumnNum;
    if (!NextToken()) throw EVLMException(Code, SVLMSQLUnexpectedEnd, {lastLine, lastColumn});
  };
  needNext(30205);
  if (!IsKeyword(rwINTO)) RaiseTokenExpected(30206, "INTO");
  ExpectNextToken(VLMNameKeywordOrParamTokens, 30207, SVLMSQLTableNameExpected);
  if (IsKeyword(rwMEMORY)) {
    IntoMemory = true;
    ExpectNextToken(VLMNameKeywordOrParamTokens, 30208, SVLMSQLTableNameExpected);
  }
  TableName = TokenName();
  needNext(30209);
  // Only the dot shows that the name already read was the database. For db.orders, TableName first
  // holds db, which then moves to DatabaseFileName before orders takes its place.
  if (Token.TokenType == tktDot) {
    ExpectNextToken(VLMNameOrParamTokens, 30493, SVLMSQLTableNameExpected);
    DatabaseFileName = TableName;
    TableName = TokenName();
    needNext(30209);
  }
  if (IsKeyword(rwPASSWORD)) {
    ExpectNextToken(VLMQuotedTokens, 30210, SVLMSQLPasswordExpected);
    Password = TokenName();
    needNext(30211);
  }
  if (Token.TokenType == tktLeftParenthesis) {
    TToken next;
    // Looks ahead without moving the lexer. If the word is not SELECT, Token must still be on "(",
    // where ParseColumnList starts.
    if (LLex->LookNextToken(next) && TokenIsReservedWord(next, rwSELECT)) {
      NextToken();
      ParseSelect();
      if (Token.TokenType != tktRightParenthesis)
        throw EVLMException(20256, SVLMSQLMissingCloseParen, {Token.LineNum, Token.ColumnNum});
      NextToken();
      RaiseIfTokensLeft();
      return;
    }
    ParseColumnList();
  }
  // Reached with or without a column list. In both cases Token is on the word that names the
  // source of the rows.
  if (IsKeyword(rwVALUES)) {
    ParseValues();
    return;
  }
  const bool parenthesised = Token.TokenType == tktLeftParenthesis;
  if (parenthesised) NextToken();
  if (!IsKeyword(rwSELECT)) RaiseAtToken(30213, SVLMSQLCommandTokenExpected);
  ParseSelect();
  if (parenthesised && Token.TokenType == tktRightParenthesis) NextToken();
  RaiseIfTokensLeft();
}

// Starts with Token on "(" and leaves it on the token after ")". Reserved words are accepted as
// column names. An empty list raises 2156, because ")" is not a name.
void TVLMSQLInsert::ParseColumnList() {
  // At "(".
  const TTokenTypes columnKinds = VLMNameTokens + TTokenTypes{tktReservedWord};
  for (;;) {
    NextToken();
    if (!columnKinds.Contains(Token.TokenType)) RaiseAtToken(2156, SVLMSQLFieldNameExpected);
    // Names are kept in the order written; neither duplicates nor the existence of the column are
    // checked here.
    FieldNames.push_back(Token.Text);
    NextToken();
    if (Token.TokenType == tktComma) continue;
    if (Token.TokenType != tktRightParenthesis) RaiseAtToken(30212, SVLMSQLCloseParenOrCommaExpected);
    break;
  }
  const TToken last = Token;
  if (!NextToken()) throw EVLMException(30213, SVLMSQLUnexpectedEnd, {last.LineNum, last.ColumnNum});
}

// The outer loop reads one row per pass, the inner one a value per pass. The statement ends where
// no token follows a row's ")"; after a comma another "(" is required.
void TVLMSQLInsert::ParseValues() {
  // At VALUES.
  ExpectNextToken({}, 0, "");
  if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30214, SVLMSQLOpenParenExpected);
  // Room for the values of a row at once: as many as the column list, else
  // as the row before (a few for the first one).
  size_t expected = FieldNames.empty() ? 8 : FieldNames.size();
  for (;;) {
    TVLMInsertRow row;
    row.Values.reserve(expected);
    row.LineNum = Token.LineNum;
    row.ColumnNum = Token.ColumnNum;
    for (;;) {
      // Where the messages point: the token before the value, the value.
      const int32_t beforeLine = Token.LineNum, beforeColumn = Token.ColumnNum;
      // Onto the value; ParseValue reads it.
      const int32_t at = LLex->GetCurrentTokenNo() + 1;
      // The lexer is moved by token number and Token is left alone, since ParseValue copes with
      // that and can skip copying a literal's token. If "VALUES (1," ends there, 30203 points at
      // the comma.
      if (!LLex->SetCurrentTokenNo(at)) throw EVLMException(30203, SVLMSQLUnexpectedEnd, {beforeLine, beforeColumn});
      // A reference into the lexer's own token list. Only its line and column are copied, for the
      // case that the text ends after the value: "VALUES (1" raises 30203 at the 1.
      const TToken& start = LLex->Commands()[static_cast<size_t>(LLex->CurrentCommandNo())].Tokens[static_cast<size_t>(at)];
      const int32_t startLine = start.LineNum, startColumn = start.ColumnNum;
      row.Values.push_back(ParseValue(*this, 30357, SVLMSQLParameterError));
      if (Token.TokenType == tktComma) continue;
      if (Token.TokenType == tktRightParenthesis) break;
      if (Token.TokenType == tktNone) throw EVLMException(30203, SVLMSQLUnexpectedEnd, {startLine, startColumn});
      RaiseAtToken(30215, SVLMSQLCloseParenOrCommaExpected);
    }
    // Each row against the column list, before any row is written.
    if (!FieldNames.empty() && row.Values.size() != FieldNames.size()) {
      throw EVLMException(20259, SVLMSQLCountsDiffer,
                          {static_cast<int32_t>(FieldNames.size()), static_cast<int32_t>(row.Values.size()),
                           row.LineNum, row.ColumnNum});
    }
    expected = row.Values.size();
    FieldValues.push_back(std::move(row));
    if (!NextToken()) return;
    // NextToken has just delivered a token, so RaiseIfTokensLeft does raise here, and the lines
    // below run only after a comma.
    if (Token.TokenType != tktComma) RaiseIfTokensLeft();
    ExpectNextToken({}, 0, "");
    if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30214, SVLMSQLOpenParenExpected);
  }
}

void TVLMSQLInsert::ParseSelect() {
  // At SELECT; one SELECT block, no set operations.
  FSelectLine = Token.LineNum;
  FSelectColumn = Token.ColumnNum;
  InternalSelecter = MakeStatement<TVLMSQLSelect>(LLex, LQuery);
  // The SELECT was parsed on this statement's own lexer, which moved it without changing Token.
  // Reading it again gives Parse the first token the SELECT did not take.
  ReadCurrentToken();
}

void TVLMSQLInsert::RaiseIfTokensLeft() const {
  if (Token.TokenType == tktNone) return;
  RaiseAtToken(20260, SVLMSQLEndExpected);
}

// ------------------------------------------------------------ UPDATE

TVLMSQLUpdate::TVLMSQLUpdate(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMSQLCommand(Lexer, Query) {}
// The explicit order matters. Members are destroyed in reverse order of declaration, which would
// free FSelectLexer before the SELECT that still reads its tokens.
TVLMSQLUpdate::~TVLMSQLUpdate() {
  // The SELECT reads the tokens of its own lexer.
  InternalSelecter.reset();
  FSelectLexer.reset();
}

// EqualsCode is the error raised when no "=" follows the column. 0 turns that check off for the
// parenthesised list, where a comma or ")" comes next.
std::string TVLMSQLUpdate::ParseSetColumn(int32_t EqualsCode) {
  if (!VLMNameOrKeywordTokens.Contains(Token.TokenType)) RaiseAtToken(30219, SVLMSQLFieldNameExpected);
  std::string column = Token.Text;
  ExpectNextToken({}, 0, "");
  // Only the table's own name qualifies a column, not its alias.
  if (Token.TokenType == tktDot && SameSQLName(column, TableName)) {
    ExpectNextToken(VLMNameOrKeywordTokens, 30219, SVLMSQLFieldNameExpected);
    column = Token.Text;
    ExpectNextToken({}, 0, "");
  }
  if (EqualsCode != 0 && !IsSymbol(Token, "=")) RaiseTokenExpected(EqualsCode, "=");
  return column;
}

void TVLMSQLUpdate::Parse() {
  if (!ReadCurrentToken()) throw EVLMException(30216, SVLMSQLBlankCommand);
  // Kept because Token moves on; BuildSelect gives this place to the tokens it makes up.
  const TToken update = Token;
  ExpectNextToken(VLMNameKeywordOrParamTokens, 30217, SVLMSQLTableNameExpected);
  ParseTableName(DatabaseFileName, TableName, IntoMemory, Password, FTablePseudonym);
  if (!IsKeyword(rwSET)) RaiseTokenExpected(30220, "SET");
  ExpectNextToken({}, 0, "");
  if (Token.TokenType == tktLeftParenthesis) {
    // SET (a, b) = (subquery)
    IsFieldValuesSubquery = true;
    // Token is on "(" or a comma at the start of each pass, so the loop first steps onto the
    // column name.
    for (;;) {
      ExpectNextToken({}, 0, "");
      FieldNames.push_back(ParseSetColumn(0));
      if (Token.TokenType == tktComma) continue;
      if (Token.TokenType != tktRightParenthesis) RaiseTokenExpected(30494, ")");
      break;
    }
    ExpectNextToken({}, 0, "");
    if (!IsSymbol(Token, "=")) RaiseTokenExpected(30495, "=");
    ExpectNextToken({}, 0, "");
    FSubqueryLine = Token.LineNum;
    FSubqueryColumn = Token.ColumnNum;
    FieldValuesSubqueryExpr = std::make_unique<TVLMExpression>();
    FieldValuesSubqueryExpr->SetInMemory(LQuery && LQuery->InMemory());
    FieldValuesSubqueryExpr->ParseForRowSubqueryExpression(LQuery, LLex);
    ReadCurrentToken();
    if (FieldValuesSubqueryExpr->IsEmpty()) RaiseAtToken(30218, SVLMSQLExpressionExpected);
    if (Token.TokenType != tktNone && !IsKeyword(rwWHERE)) RaiseTokenExpected(30222, ",");
  } else {
    for (;;) {
      // Names and values are added in pairs, so entry i of FieldNames belongs to entry i of
      // FieldValues. In the row form above, FieldValues stays empty and the subquery supplies all
      // the values.
      FieldNames.push_back(ParseSetColumn(30221));
      ExpectNextToken({}, 0, "");
      FieldValues.push_back(ParseValue(*this, 30218, SVLMSQLExpressionExpected));
      // Token is left on WHERE on purpose: BuildSelect copies the condition starting from it.
      if (Token.TokenType == tktNone || IsKeyword(rwWHERE)) break;
      if (Token.TokenType != tktComma) RaiseTokenExpected(30222, ",");
      const TToken comma = Token;
      if (!NextToken()) throw EVLMException(30223, SVLMSQLUnexpectedEnd, {comma.LineNum, comma.ColumnNum});
    }
  }
  BuildSelect(update);
}

// Works with tokens instead of text, so names and the password need no quoting and the condition
// is not scanned again. UPDATE t x SET a = 1 WHERE b = 2 becomes select * from t x WHERE b = 2.
// Token must be on WHERE or past the end when this is called.
void TVLMSQLUpdate::BuildSelect(const TToken& At) {
  // select * from [MEMORY] [db .] table [alias] [PASSWORD 'p'] [WHERE ...]
  FSelectLexer = NewSelectLexer();
  TVLMLexer& lexer = *FSelectLexer;
  lexer.AddToken(Keyword(rwSELECT, "select", At));
  lexer.AddToken(MakeToken(tktString, rwNone, "*", At));
  lexer.AddToken(Keyword(rwFROM, "from", At));
  if (IntoMemory) lexer.AddToken(Keyword(rwMEMORY, "MEMORY", At));
  if (!DatabaseFileName.empty()) {
    lexer.AddToken(Name(DatabaseFileName, At));
    lexer.AddToken(MakeToken(tktDot, rwNone, ".", At));
  }
  lexer.AddToken(Name(TableName, At));
  if (!FTablePseudonym.empty()) lexer.AddToken(Name(FTablePseudonym, At));
  if (!Password.empty()) {
    lexer.AddToken(Keyword(rwPASSWORD, "PASSWORD", At));
    lexer.AddToken(MakeToken(tktQuotedString, rwNone, Password, At));
  }
  // The condition's tokens move over, parameter values with them.
  if (IsKeyword(rwWHERE)) {
    // Token already holds WHERE, so it is added before the first move. Everything up to the end of
    // the command goes along, and a stray token is reported by ParseInternalSelect.
    do {
      lexer.AddToken(Token);
    } while (NextToken());
  }
  InternalSelecter = ParseInternalSelect(FSelectLexer.get(), LQuery);
}

// ------------------------------------------------------------ DELETE

TVLMSQLDelete::TVLMSQLDelete(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMSQLCommand(Lexer, Query) {}
// As for UPDATE, the SELECT must go before the lexer it reads, against the order the members would
// be destroyed in.
TVLMSQLDelete::~TVLMSQLDelete() {
  InternalSelecter.reset();
  FSelectLexer.reset();
}

// Only the first word is replaced: DELETE FROM t WHERE a = 5 becomes select * FROM t WHERE a = 5.
// The other tokens are copied unchanged with their places.
void TVLMSQLDelete::Parse() {
  // DELETE ... is read as SELECT * ...
  if (!ReadCurrentToken()) throw EVLMException(30224, SVLMSQLUnexpectedEnd, {0, 0});
  FSelectLexer = NewSelectLexer();
  FSelectLexer->AddToken(Keyword(rwSELECT, "select", Token));
  FSelectLexer->AddToken(MakeToken(tktString, rwNone, "*", Token));
  while (NextToken()) FSelectLexer->AddToken(Token);
  InternalSelecter = ParseInternalSelect(FSelectLexer.get(), LQuery);
  const auto& from = InternalSelecter->FromTables;
  // The name is set only when FROM has exactly one entry of type attTable. For DELETE FROM t, u it
  // stays empty; nothing is raised at this point.
  if (from.size() == 1 && from[0]->TableType == attTable) TableName = from[0]->TableName;
}

}  // namespace vlm
