/*
 * Runs the SQL lexer on short scripts and checks the commands and tokens it produces, along with
 * the reserved word table and the parameter list it depends on. Building a lexer scans the whole
 * script, so a scanning error comes out of the constructor, and the finished tokens are then read
 * either directly from the command list or through the command and token cursors. Most cases sit
 * in one table, where expected and actual tokens are turned into text and compared. The remaining
 * tests cover what a table cannot show: reuse of token memory, copying of parameter values, cursor
 * movement and the diagnostic listing.
 */
#include "engine/sql/lexer/VLMLexer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/foundation/Raised.h"

using namespace vlm;
using vlm::test::Raised;

namespace {

// The parameter list of a query with P1 = 10 and P2 = 'x'.
std::unique_ptr<TVLMSQLParams> TwoParams() {
  // Each call builds a new list, so a test may change or clear its own. The names are upper case
  // while many scripts write them in lower case, which makes the lookups prove that case is
  // ignored.
  auto params = std::make_unique<TVLMSQLParams>();
  TVLMSQLParam* p1 = params->AddCreated();
  p1->Name = "P1";
  p1->SetAsInteger(10);
  TVLMSQLParam* p2 = params->AddCreated();
  p2->Name = "P2";
  p2->SetAsAnsiString("x");
  return params;
}

// Word defaults to rwNone so that a token that is no reserved word can be written with four
// values. The lexer must then leave rwNone in such tokens too, because the comparison includes it.
struct Tok {
  TTokenType Type;
  std::string Text;
  int32_t Line, Column;
  TReservedWord Word = rwNone;
};

// A nonzero Error selects the error path, and Commands is then not looked at, so those cases leave
// it empty.
struct LexCase {
  const char* Name;
  std::string Script;
  std::vector<std::vector<Tok>> Commands;  // expected when no error
  int32_t Error = 0;                       // expected native code
  std::string Message = "";                // expected message, before " - Native error"
  // When true, ':' and '?' lose their special meaning and become ordinary text: ":p1 ?" gives two
  // tktString tokens although the list holds a P1.
  bool NoParams = false;
};

std::string Describe(const TToken& t) {
  return std::string(TokenTypeName(t.TokenType)) + " '" + t.Text + "' " + std::to_string(t.LineNum) + ":" +
         std::to_string(t.ColumnNum) + " rw " + std::to_string(t.ReservedWord);
}

// Must build exactly the same layout as the overload for TToken, or every comparison fails.
std::string Describe(const Tok& t) {
  return std::string(TokenTypeName(t.Type)) + " '" + t.Text + "' " + std::to_string(t.Line) + ":" +
         std::to_string(t.Column) + " rw " + std::to_string(t.Word);
}

// Unquoted names, operators and backquoted names all come out as tktString, so this helper serves
// for each of them.
const Tok Str(std::string Text, int32_t Line, int32_t Column) { return {tktString, std::move(Text), Line, Column}; }
const Tok Rw(std::string Text, int32_t Line, int32_t Column, TReservedWord Word) {
  return {tktReservedWord, std::move(Text), Line, Column, Word};
}

}  // namespace

// Tokens, types, texts, lines and columns of the lexer's edge cases, and every
// error at its exact line and column.
TEST(VLMLexer, EdgeCases) {
  // Lines and columns count from 1, and a token's position is that of its first character,
  // including an opening quote or ':'. A tab is one column. Parentheses are judged by their totals
  // per command: "a) (b" has one of each and passes, while "a) (((b)" has three opened and two
  // closed, and the last one left open, at column 5, is reported. A surplus of closing ones
  // reports the first unmatched. A block comment joins the text around it, a line comment ends it.
  // The literal after \xDF is split because the following "e" would be read as another hex digit.
  const std::vector<LexCase> cases = {
      {"empty commands give none", "select * from t; ;select 1",
       {{Rw("select", 1, 1, rwSELECT), Str("*", 1, 8), Rw("from", 1, 10, rwFROM), Str("t", 1, 15)},
        {Rw("select", 1, 19, rwSELECT), {tktInt, "1", 1, 26}}}},
      {"only separators and comments", ";; /* c */ ;\n-- d\n;", {}},
      {"line feed starts column 1", "SELECT a\n  FROM t",
       {{Rw("SELECT", 1, 1, rwSELECT), Str("a", 1, 8), Rw("FROM", 2, 3, rwFROM), Str("t", 2, 8)}}},
      {"carriage return adds no column", "a\r\n\tb", {{Str("a", 1, 1), Str("b", 2, 2)}}},
      {"runs of blanks and tabs", "a  \t b\t\t1 \t ;  c",
       {{Str("a", 1, 1), Str("b", 1, 6), {tktInt, "1", 1, 9}}, {Str("c", 1, 16)}}},
      {"doubled quote", "'It''s'", {{{tktQuotedString, "It's", 1, 1}}}},
      {"double quotes", "\"a \"\"b\"\"\"", {{{tktQuotedString, "a \"b\"", 1, 1}}}},
      {"brackets", "[My Table]", {{{tktBracketedString, "My Table", 1, 1}}}},
      {"doubled closing bracket", "[a]]b]", {{{tktBracketedString, "a]b", 1, 1}}}},
      {"bracketed reserved word is a name", "[select]", {{{tktBracketedString, "select", 1, 1}}}},
      {"backquoted name, backslash escape", "`sel\\`ect` x",
       {{Str("sel`ect", 1, 1), Str("x", 1, 12)}}},
      {"backquoted reserved word is a name", "`from`", {{Str("from", 1, 1)}}},
      {"quote inside a word", "N'x' y", {{Str("N'x'", 1, 1), Str("y", 1, 6)}}},
      {"closing quote ends the text", "a='x'order by a",
       {{Str("a", 1, 1), Str("=", 1, 2), {tktQuotedString, "x", 1, 3}, Rw("order", 1, 6, rwORDER),
         Rw("by", 1, 12, rwBY), Str("a", 1, 15)}}},
      {"semicolon and line break inside quotes", "'a;\nb' c;d",
       {{{tktQuotedString, "a;\nb", 1, 1}, Str("c", 2, 4)}, {Str("d", 2, 6)}}},
      {"two-character operators", "x >= 1.5E-3",
       {{Str("x", 1, 1), Str(">=", 1, 3), {tktFloat, "1.5E-3", 1, 6}}}},
      {"operators without blanks", "a<5 and b<>c or d<=e||f>g",
       {{Str("a", 1, 1), Str("<", 1, 2), {tktInt, "5", 1, 3}, Rw("and", 1, 5, rwAND), Str("b", 1, 9),
         Str("<>", 1, 10), Str("c", 1, 12), Rw("or", 1, 14, rwOR), Str("d", 1, 17), Str("<=", 1, 18),
         Str("e", 1, 20), Str("||", 1, 21), Str("f", 1, 23), Str(">", 1, 24), Str("g", 1, 25)}}},
      {"single-character operators", "a=b*c/d-e+f",
       {{Str("a", 1, 1), Str("=", 1, 2), Str("b", 1, 3), Str("*", 1, 4), Str("c", 1, 5), Str("/", 1, 6),
         Str("d", 1, 7), Str("-", 1, 8), Str("e", 1, 9), Str("+", 1, 10), Str("f", 1, 11)}}},
      {"exponent", "1e5", {{{tktFloat, "1e5", 1, 1}}}},
      {"minus after a number", "1-2", {{{tktInt, "1", 1, 1}, Str("-", 1, 2), {tktInt, "2", 1, 3}}}},
      {"exponent sign stays in the number", "2e-3+1",
       {{{tktFloat, "2e-3", 1, 1}, Str("+", 1, 5), {tktInt, "1", 1, 6}}}},
      {"letter in a number", "select 12abc", {}, 30062, "Invalid numeric symbol 'a' at line 1, column 10"},
      {"quote after a number", "x = 5'", {}, 30062, "Invalid numeric symbol ''' at line 1, column 6"},
      {"qualified name", "a.b", {{Str("a", 1, 1), {tktDot, ".", 1, 2}, Str("b", 1, 3)}}},
      {"reserved word after a dot", "t.date", {{Str("t", 1, 1), {tktDot, ".", 1, 2}, Rw("date", 1, 3, rwDATE)}}},
      {"leading dot number", ".5", {{{tktFloat, ".5", 1, 1}}}},
      {"dot then blank", "t. x", {{Str("t", 1, 1), {tktDot, ".", 1, 2}, Str("x", 1, 4)}}},
      {"parentheses and commas", "f(a,1)",
       {{Str("f", 1, 1), {tktLeftParenthesis, "(", 1, 2}, Str("a", 1, 3), {tktComma, ",", 1, 4},
         {tktInt, "1", 1, 5}, {tktRightParenthesis, ")", 1, 6}}}},
      {"positional parameters", "? , ?",
       {{{tktParameter, "Param1", 1, 1}, {tktComma, ",", 1, 3}, {tktParameter, "Param2", 1, 5}}}},
      {"positional parameters count across commands", "?;?",
       {{{tktParameter, "Param1", 1, 1}}, {{tktParameter, "Param2", 1, 3}}}},
      {"named parameter, case ignored", "x=:p1", {{Str("x", 1, 1), Str("=", 1, 2), {tktParameter, "p1", 1, 3}}}},
      {"quoted parameter name", ":\"p2\" :[P1]", {{{tktParameter, "p2", 1, 1}, {tktParameter, "P1", 1, 7}}}},
      {"missing named parameter", "a = :missing", {}, 30358, "Value for parameter 'missing' not found"},
      {"question mark beyond the list", "? ? ?", {}, 30358, "Value for parameter 'Param3' not found"},
      {"no parameters", ":p1 ?", {{Str(":p1", 1, 1), Str("?", 1, 5)}}, 0, "", true},
      {"unclosed parenthesis", "(a", {}, 30059, "Missing symbol ')' at line 1, column 1"},
      {"innermost unclosed parenthesis", "x\n ((a) + b", {}, 30059, "Missing symbol ')' at line 2, column 2"},
      {"parentheses checked per command", "(a;)", {}, 30059, "Missing symbol ')' at line 1, column 1"},
      {"last of several unclosed parentheses", "((a) (b, (c)", {}, 30059,
       "Missing symbol ')' at line 1, column 6"},
      {"unclosed parenthesis before closed ones", "f(a, (b), (c)", {}, 30059,
       "Missing symbol ')' at line 1, column 2"},
      {"unclosed parenthesis after an unmatched one", "a) (((b)", {}, 30059, "Missing symbol ')' at line 1, column 5"},
      {"unmatched parentheses that add up", "a) (b", {{Str("a", 1, 1), {tktRightParenthesis, ")", 1, 2},
       {tktLeftParenthesis, "(", 1, 4}, Str("b", 1, 5)}}},
      {"unmatched close after a matched pair", "(a)) )(", {}, 30060,
       "Unexpected symbol ')' found at line 1, column 4"},
      {"unexpected parenthesis", "a)", {}, 30060, "Unexpected symbol ')' found at line 1, column 2"},
      {"first unmatched parenthesis", "a) + b)", {}, 30060, "Unexpected symbol ')' found at line 1, column 2"},
      {"unterminated string", "select\n  'abc", {}, 30061, "Unterminated string at line 2, column 3"},
      {"unterminated bracket", "[abc", {}, 30061, "Unterminated string at line 1, column 1"},
      {"unterminated quoted parameter name", "x :'p1", {}, 30061, "Unterminated string at line 1, column 3"},
      {"line comment", "select -- note\n1", {{Rw("select", 1, 1, rwSELECT), {tktInt, "1", 2, 1}}}},
      {"line comment at the end", "select 1 -- last", {{Rw("select", 1, 1, rwSELECT), {tktInt, "1", 1, 8}}}},
      {"line comment ends a word", "a--x\nb", {{Str("a", 1, 1), Str("b", 2, 1)}}},
      {"line comment ends a number", "1--x\n+2",
       {{{tktInt, "1", 1, 1}, Str("+", 2, 1), {tktInt, "2", 2, 2}}}},
      {"block comment inside a word", "a/*x*/b", {{Str("ab", 1, 1)}}},
      {"block comment between words", "a /* x\n y */ b", {{Str("a", 1, 1), Str("b", 2, 7)}}},
      {"unclosed block comment", "select 1\n /* open", {}, 30063, "Unterminated comment at line 2, column 2"},
      {"reserved word", "select", {{Rw("select", 1, 1, rwSELECT)}}},
      {"ordinal 0 is a name", "absolute", {{Str("absolute", 1, 1)}}},
      {"names and numbers end where their characters end", "abc_9+x1.y 123.45e2 Gr\xF6\xDF" "e_1 z",
       {{Str("abc_9", 1, 1), Str("+", 1, 6), Str("x1", 1, 7), {tktDot, ".", 1, 9}, Str("y", 1, 10),
         {tktFloat, "123.45e2", 1, 12}, Str("Gr\xF6\xDF" "e_1", 1, 21), Str("z", 1, 29)}}},
      {"quoted text over line breaks", "'ab\r\ncd\ne''f' g",
       {{{tktQuotedString, "ab\r\ncd\ne'f", 1, 1}, Str("g", 3, 7)}}},
      {"renamed words", "LastAutoInc end-exec",
       {{Rw("LastAutoInc", 1, 1, rwLAST_AUTOINC), Rw("end", 1, 13, rwEND), Str("-", 1, 16),
         Rw("exec", 1, 17, rwEXEC)}}},
  };
  // One list serves the whole table. With two entries, the third '?' of a script is the first to
  // fail, and it is reported as 'Param3'.
  const auto params = TwoParams();
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Error) {
      const EVLMException e = Raised([&] { TVLMLexer lex(c.Script, params.get(), c.NoParams); });
      EXPECT_EQ(e.NativeError(), c.Error);
      // The code appears twice in a case's outcome, as a number and at the end of the message, so
      // the suffix is built from it here and the table holds the text before it.
      EXPECT_EQ(e.Message(), c.Message + " - Native error: " + std::to_string(c.Error));
      continue;
    }
    TVLMLexer lex(c.Script, params.get(), c.NoParams);
    // A wrong count ends the whole test, leaving later cases unrun, because the loops below index
    // the actual lists by the expected sizes.
    ASSERT_EQ(lex.NumCommands(), static_cast<int32_t>(c.Commands.size()));
    for (size_t i = 0; i < c.Commands.size(); ++i) {
      const auto& got = lex.Commands()[i].Tokens;
      const auto& want = c.Commands[i];
      ASSERT_EQ(got.size(), want.size()) << "command " << i;
      for (size_t j = 0; j < want.size(); ++j) {
        EXPECT_EQ(Describe(got[j]), Describe(want[j])) << "command " << i << " token " << j;
        // A value is present on parameter tokens and on no others, including a ":p1" that was
        // scanned as plain text.
        EXPECT_EQ(got[j].ParamValue != nullptr, got[j].TokenType == tktParameter);
      }
    }
  }
}

// A script scanned after another of about its length lists its tokens in
// the memory the first one's list had, and nothing of the first one's
// tokens is left in it.
TEST(VLMLexer, NextScriptTakesTheTokenListOfTheLastOne) {
  // Holds an address to compare with later; nothing is read through it once the first lexer is
  // gone.
  const TToken* first = nullptr;
  {
    // This list has 13 tokens, so its memory has room for the 9 of the next script. The inner
    // block ends the first lexer's life before the second one starts, which is what frees the list
    // for reuse.
    TVLMLexer lex("INSERT INTO t VALUES (1, 'a', 2.5, 'long text beyond the short string room')", nullptr, true);
    ASSERT_EQ(lex.NumCommands(), 1);
    first = lex.Commands()[0].Tokens.data();
  }
  TVLMLexer lex("INSERT INTO t VALUES (2, 'b')", nullptr, true);
  ASSERT_EQ(lex.NumCommands(), 1);
  const std::vector<TToken>& tokens = lex.Commands()[0].Tokens;
  EXPECT_EQ(tokens.data(), first);
  // INSERT, INTO, t, VALUES, the parenthesis, 2, the comma, b and the closing parenthesis. A
  // larger count would mean tokens of the first script were still listed.
  ASSERT_EQ(tokens.size(), 9u);
  EXPECT_EQ(tokens[5].Text, "2");
  EXPECT_EQ(tokens[7].Text, "b");
  EXPECT_EQ(tokens[7].TokenType, tktQuotedString);
  EXPECT_EQ(tokens[8].TokenType, tktRightParenthesis);
}

// '?' takes the first entry by position and ":p1" finds the same entry by name, so tokens 0 and 2
// both carry 10.
TEST(VLMLexer, ParameterTokensHoldCopiesOfTheValues) {
  auto params = TwoParams();
  TVLMLexer lex("? :P2 :p1", params.get(), false);
  const auto& tokens = lex.Commands()[0].Tokens;
  ASSERT_EQ(tokens.size(), 3u);
  // Later changes of the list reach no scanned token.
  params->GetValue(0)->SetAsInteger(99);
  params->Clear();
  EXPECT_EQ(tokens[0].ParamValue->AsInteger(), 10);
  EXPECT_EQ(tokens[1].ParamValue->AsAnsiString(), "x");
  EXPECT_EQ(tokens[2].ParamValue->AsInteger(), 10);
  // Two tokens of one parameter have separate value objects, so changing one does not change the
  // other.
  EXPECT_NE(tokens[0].ParamValue, tokens[2].ParamValue);
}

// With parameters enabled, a null list behaves like one without a match: both forms raise 30358.
// With them disabled the same null list is no obstacle.
TEST(VLMLexer, ParametersWithoutAList) {
  EXPECT_EQ(Raised([] { TVLMLexer lex("?", nullptr, false); }).NativeError(), 30358);
  EXPECT_EQ(Raised([] { TVLMLexer lex(":a", nullptr, false); }).NativeError(), 30358);
  TVLMLexer lex("select :a, ?", nullptr, true);
  EXPECT_EQ(lex.Commands()[0].Tokens[1].Text, ":a");
}

TEST(VLMLexer, EveryReservedWordLexesToItsOrdinal) {
  // Starts at 1 because the word with ordinal 0, ABSOLUTE, is scanned as a name, as the edge cases
  // show.
  for (int32_t i = 1; i < ReservedWordCount; ++i) {
    if (i == rwEND_EXEC) continue;  // "-" ends a word: END, -, EXEC
    std::string lower(ReservedWords[i]);
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    // Lower case input also shows that the token keeps the script's spelling while the lookup
    // ignores case.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    TVLMLexer lex(lower, nullptr, false);
    ASSERT_EQ(lex.NumCommands(), 1) << lower;
    const TToken& t = lex.Commands()[0].Tokens.at(0);
    EXPECT_EQ(t.TokenType, tktReservedWord) << lower;
    EXPECT_EQ(t.ReservedWord, i) << lower;
    EXPECT_EQ(t.Text, lower);
  }
}

TEST(VLMLexer, ReservedWordTable) {
  // The words occupy ordinals 0 to 291, so rwNone, equal to the count, can belong to none of them.
  // Adding a word moves both numbers.
  EXPECT_EQ(ReservedWordCount, 292);
  EXPECT_EQ(rwNone, 292);
  struct {
    int32_t Ordinal;
    const char* Text;
  } const fixed[] = {{rwABSOLUTE, "ABSOLUTE"}, {rwSELECT, "SELECT"},        {rwEND_EXEC, "END-EXEC"},
                     {rwFROM, "FROM"},         {rwPASSWORD, "PASSWORD"},    {rwLAST_AUTOINC, "LASTAUTOINC"},
                     {rwLTRIM, "LTRIM"},       {rwHALFEVEN, "HALFEVEN"},    {rwRNDUP, "RNDUP"}};
  // Runs parallel to the entries above, in the same order. Fixed numbers reveal a word inserted or
  // removed in the middle of the table, which would shift all the ordinals behind it.
  const int32_t ordinals[] = {0, 179, 74, 90, 230, 234, 239, 283, 291};
  for (size_t i = 0; i < std::size(fixed); ++i) {
    EXPECT_EQ(fixed[i].Ordinal, ordinals[i]);
    EXPECT_EQ(ReservedWords[ordinals[i]], fixed[i].Text);
    EXPECT_EQ(ReservedWordByText(fixed[i].Text), ordinals[i]);
  }
  EXPECT_EQ(ReservedWordByText("Select"), rwSELECT);
  // The lookup by text does find END-EXEC, though the lexer splits it into three tokens.
  EXPECT_EQ(ReservedWordByText("end-exec"), rwEND_EXEC);
  // 0 is a valid find and -1 means not found, so a result must not be tested for being nonzero.
  EXPECT_EQ(ReservedWordByText("absolute"), 0);
  for (const char* no : {"", "SELECTX", "SELEC", "Konto", "BLOBCOMPRESSIONALGORITHMS", " SELECT"})
    EXPECT_EQ(ReservedWordByText(no), -1) << no;

  TToken t;
  t.TokenType = tktReservedWord;
  t.ReservedWord = rwFROM;
  EXPECT_TRUE(TokenIsReservedWord(t, rwFROM));
  // rwNone as the wanted word accepts any reserved word.
  EXPECT_TRUE(TokenIsReservedWord(t, rwNone));
  EXPECT_FALSE(TokenIsReservedWord(t, rwSELECT));
  // The token type is checked first: the ordinal of FROM is still set here, yet the token no
  // longer counts as a reserved word.
  t.TokenType = tktString;
  EXPECT_FALSE(TokenIsReservedWord(t, rwNone));
}

// The first command's tokens are select 0, a 1, comma 2, b 3, from 4 and t 5. The command cursor
// starts before the first command, so GetNextCommand must come before any token is read; it also
// puts the token cursor on token 0.
TEST(VLMLexer, CursorsOverCommandsAndTokens) {
  TVLMLexer lex("select a, b from t; delete", nullptr, false);
  TToken t;
  EXPECT_EQ(lex.CurrentCommandNo(), -1);
  EXPECT_FALSE(lex.GetCurrentToken(t));
  ASSERT_TRUE(lex.GetNextCommand());
  ASSERT_TRUE(lex.GetCurrentToken(t));
  EXPECT_EQ(t.ReservedWord, rwSELECT);
  // Looking ahead fills t but leaves the cursor where it was.
  ASSERT_TRUE(lex.LookNextToken(t));
  EXPECT_EQ(t.Text, "a");
  EXPECT_EQ(lex.GetCurrentTokenNo(), 0);
  ASSERT_TRUE(lex.GetNextToken(t));
  EXPECT_EQ(lex.GetCurrentTokenNo(), 1);
  // Searches forward from token 1, passing the comma and b to stop on from. A search that finds
  // nothing returns false and clears both type and text of t.
  ASSERT_TRUE(lex.GetNextSpecifiedToken(t, {tktReservedWord}));
  EXPECT_EQ(t.ReservedWord, rwFROM);
  EXPECT_EQ(lex.GetCurrentTokenNo(), 4);
  EXPECT_FALSE(lex.GetNextSpecifiedToken(t, {tktComma}));
  EXPECT_EQ(t.TokenType, tktNone);
  EXPECT_EQ(t.Text, "");

  // Backtracking: back to a remembered token.
  ASSERT_TRUE(lex.SetCurrentTokenNo(2, t));
  EXPECT_EQ(t.TokenType, tktComma);
  // 6 is one past the last token. The call reports failure but still moves the cursor there, which
  // is why the read below fails. Unlike a failed search, that read resets the type and leaves the
  // text as it was.
  EXPECT_FALSE(lex.SetCurrentTokenNo(6));
  t.Text = "kept";
  EXPECT_FALSE(lex.GetCurrentToken(t));
  EXPECT_EQ(t.TokenType, tktNone);
  EXPECT_EQ(t.Text, "kept");

  // Reading past the end moves on all the same.
  ASSERT_TRUE(lex.SetCurrentTokenNo(5));
  EXPECT_FALSE(lex.GetNextToken(t));
  EXPECT_FALSE(lex.GetNextToken(t));
  // From 5, two failed reads lead to 7: the token cursor is not held at the end of the list.
  EXPECT_EQ(lex.GetCurrentTokenNo(), 7);

  ASSERT_TRUE(lex.GetNextCommand());
  ASSERT_TRUE(lex.GetCurrentToken(t));
  EXPECT_EQ(t.ReservedWord, rwDELETE);
  EXPECT_FALSE(lex.GetNextToken(t));
  EXPECT_FALSE(lex.GetNextCommand());
  EXPECT_FALSE(lex.GetNextCommand());
  // The command cursor, in contrast, stops at the number of commands, however often GetNextCommand
  // fails.
  EXPECT_EQ(lex.CurrentCommandNo(), 2);
}

TEST(VLMLexer, ParsersAppendCommandsAndTokens) {
  TVLMLexer lex("select 1", nullptr, false);
  TToken t;
  ASSERT_TRUE(lex.GetNextCommand());
  ASSERT_TRUE(lex.GetCurrentToken(t));
  // The new command becomes the current one at once, without GetNextCommand, and has no token
  // until one is added.
  lex.AddCommand();
  EXPECT_EQ(lex.NumCommands(), 2);
  EXPECT_EQ(lex.CurrentCommandNo(), 1);
  EXPECT_FALSE(lex.GetCurrentToken(t));
  TToken a;
  a.TokenType = tktString;
  a.Text = "a";
  lex.AddToken(a);
  // AddToken stores a copy and moves the cursor onto it, so the same variable can be changed and
  // added again; token 0 still reads "a" at the end.
  a.Text = "b";
  lex.AddToken(a);
  EXPECT_EQ(lex.GetCurrentTokenNo(), 1);
  ASSERT_TRUE(lex.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "b");
  ASSERT_TRUE(lex.SetCurrentTokenNo(0, t));
  EXPECT_EQ(t.Text, "a");
}

// The second argument adds type, reserved word and position below each token's text. Lines end in
// CR LF, and the bracketed name is listed without its brackets but with the column of the opening
// one.
TEST(VLMLexer, DiagnosticListing) {
  TVLMLexer lex("select [x];\n1", nullptr, false);
  EXPECT_EQ(lex.Test(false, false), "Number of commands: 2\r\nCommand #1:\r\nselect\r\nx\r\n\r\nCommand #2:\r\n1\r\n");
  EXPECT_EQ(lex.Test(false, true),
            "Number of commands: 2\r\nCommand #1:\r\n"
            "select\r\nType = tktReservedWord\r\nReservedWord = SELECT\r\nLine = 1\r\nColumn = 1\r\n\r\n"
            "x\r\nType = tktBracketedString\r\nReservedWord = None\r\nLine = 1\r\nColumn = 8\r\n\r\n"
            "\r\nCommand #2:\r\n"
            "1\r\nType = tktInt\r\nReservedWord = None\r\nLine = 2\r\nColumn = 1\r\n\r\n");
}

TEST(VLMSQLParams, ListOfNamedValues) {
  TVLMSQLParams params;
  EXPECT_EQ(params.Count(), 0);
  TVLMSQLParam* p = params.AddCreated();
  EXPECT_EQ(p->DataType(), bftUnknown);
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->Name, "");
  p->Name = "Konto";
  params.AddCreated()->Name = "KONTO";
  // Both names match when case is ignored, and the earlier entry wins. The whole name must match,
  // so "Kont" finds nothing and gives null.
  EXPECT_EQ(params.GetParamByName("konto"), p);
  EXPECT_EQ(params.GetParamByName("Kont"), nullptr);
  EXPECT_EQ(params[1]->Name, "KONTO");
  auto replacement = std::make_unique<TVLMSQLParam>();
  replacement->Name = "Betrag";
  // The list takes over the new entry in place of the old one, so p is not used from here on. The
  // search for "konto" then reaches the entry at 1.
  params.SetValue(0, std::move(replacement));
  EXPECT_EQ(params.GetValue(0)->Name, "Betrag");
  EXPECT_EQ(params.GetParamByName("konto"), params.GetValue(1));
  // Valid positions run from 0 to Count() - 1. A position outside them throws, whereas an unknown
  // name returns null.
  EXPECT_THROW(params.GetValue(2), plat::os::EListError);
  EXPECT_THROW(params.GetValue(-1), plat::os::EListError);
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
}
