// Parsing of the table, index and transaction statements. Their execution
// (and the opening of their table components) is in VLMDDLExecute.cpp.
#include "engine/sql/statements/VLMDDLStatements.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "engine/components/VLMAdvDefs.h"
#include "engine/components/VLMServices.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/lexer/VLMSQLMessages.h"
#include "platform/os/Format.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

// Shared by CREATE INDEX and by the index items inside a table definition, so both report the same
// wording. The placeholders take the token's text, line and column.
constexpr const char* kIndexKeywordExpected = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kIndexNameExpected = "index name expected, but '%s' found at line %d, column %d";

// At is the last token that was read before the text ran out. Callers copy Token before they call
// NextToken, so that the error can still point at a place in the statement.
[[noreturn]] void RaiseUnexpectedEndAt(int32_t Code, const TToken& At) {
  throw EVLMException(Code, SVLMSQLUnexpectedEnd, {At.LineNum, At.ColumnNum});
}

bool IsComma(const TToken& Token) { return Token.TokenType == tktComma; }
bool IsClose(const TToken& Token) { return Token.TokenType == tktRightParenthesis; }
bool IsOpen(const TToken& Token) { return Token.TokenType == tktLeftParenthesis; }

// ASC, DESC, CASE or NOCASE after an index column: true when Token was one.
bool ReadIndexColumnWord(const TToken& Token, TVLMIndexField& Field) {
  // Leaves Token where it is; the caller's loop moves on. Repeated or opposing words are accepted
  // and the last one wins, so "a DESC ASC" ends up ascending.
  if (Token.TokenType != tktReservedWord) return false;
  switch (Token.ReservedWord) {
    case rwASC: Field.desc = false; return true;
    case rwDESC: Field.desc = true; return true;
    case rwCASE: Field.nocase = false; return true;
    case rwNOCASE: Field.nocase = true; return true;
    default: return false;
  }
}

// The default words evaluated when a record is inserted.
bool IsDefaultTimeWord(const std::string& UpperText) {
  // Compares exactly, so the text has to go through AsciiUpper first.
  return UpperText == "NOW" || UpperText == "CURRENT_TIMESTAMP" || UpperText == "CURRENT_TIME" ||
         UpperText == "CURRENT_DATE" || UpperText == "SYSDATE";
}

// Changes the letters a to z and no other byte, so the result does not depend on the locale and
// the bytes of other characters stay intact.
std::string AsciiUpper(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Text;
}

// The autoincrement type a type word gives inside the options of AUTOINC.
TVLMAdvancedFieldType AutoincTypeOf(TVLMAdvancedFieldType Type) {
  // A type that already is an autoincrement type is returned unchanged. aftUnknown means that the
  // word cannot be used there, and the caller raises the error.
  switch (Type) {
    case aftShortint: return aftAutoIncShortint;
    case aftSmallint: return aftAutoIncSmallint;
    case aftInteger: return aftAutoInc;
    case aftLargeint: return aftAutoIncLargeint;
    case aftByte: return aftAutoIncByte;
    case aftWord: return aftAutoIncWord;
    case aftCardinal: return aftAutoIncCardinal;
    default: return IsAutoIncAdvancedType(Type) ? Type : aftUnknown;
  }
}

}  // namespace

// ------------------------------------------------------------ definitions

void TSQLFieldDef::ApplyTo(TVLMAdvFieldDef& Def) const {
  // The name is always written, the rest only under its new... flag. A fresh definition therefore
  // keeps the component's defaults for what the statement left out, and an existing one under
  // MODIFY keeps its current settings.
  Def.Name = FieldName;
  if (newFieldType) Def.DataType = FieldType;
  if (newLength) Def.Size = Length;
  if (newRequired) Def.Required = Required;
  if (newAutoincIncrement) Def.AutoincIncrement = AutoincIncrement;
  // The parsed start value goes into the initial value of the definition, although the two fields
  // have different names.
  if (newAutoincLastValue) Def.AutoincInitialValue = AutoincLastValue;
  if (newAutoincMinValue) Def.AutoincMinValue = AutoincMinValue;
  if (newAutoincMaxValue) Def.AutoincMaxValue = AutoincMaxValue;
  if (newAutoincCycled) Def.AutoincCycled = AutoincCycled;
  if (newBlobBlockSize) Def.BLOBBlockSize = BlobBlockSize;
  if (newBlobCompressionAlgorithm) Def.BLOBCompressionAlgorithm = BlobCompressionAlgorithm;
  if (newBlobCompressionMode) Def.BLOBCompressionMode = BlobCompressionMode;
  if (newDefaultValue) Def.DefaultValue.Assign(DefaultValue, true);
  if (newMinValue) Def.MinValue.Assign(MinValue, true);
  if (newMaxValue) Def.MaxValue.Assign(MaxValue, true);
}

// The list owns the definition. Because it holds pointers, the returned address stays valid when
// later columns make the vector grow.
TSQLFieldDef* TSQLFieldDefs::AddCreated() {
  List.push_back(std::make_unique<TSQLFieldDef>());
  return List.back().get();
}

// The name is worked out on each call rather than stored, so it reflects the fields and flags the
// index has at that moment.
std::string TVLMIndexRecord::Name() const {
  if (!IndexName.empty()) return IndexName;
  std::vector<std::string> fields;
  for (const TVLMIndexField& field : IndexFields) fields.push_back(field.FieldName);
  return GeneratedIndexName(Primary, Unique, fields);
}

// -------------------------------------------------------- table statements

void TVLMDDLTableManipulation::Parse() {
  // Called last by the statements that must end here: a token left over after their grammar is an
  // error instead of being ignored.
  if (Token.TokenType != tktNone) RaiseAtToken(30246, SVLMSQLUnexpectedToken);
}

void TVLMDDLTableManipulation::ParseStatementTableName() {
  ParseTableName(DatabaseName, TableName, IntoMemory, Password, TableAlias);
}

// Starts on the opening parenthesis and ends on the token after the closing one. Each item has to
// leave Token on a comma or on the closing parenthesis. An empty list and a comma before the
// closing parenthesis are both refused, because a name or keyword must follow "(" and ",".
void TVLMDDLTableManipulation::ParseDefinitionList() {
  if (!IsOpen(Token)) RaiseTokenExpected(30226, "(");
  for (;;) {
    ExpectNextToken(VLMNameOrKeywordTokens, 30227, SVLMSQLFieldNameExpected);
    ParseDefinitionItem();
    if (IsClose(Token)) break;
    if (!IsComma(Token)) RaiseAtToken(30229, SVLMSQLCloseParenOrCommaExpected);
  }
  NextToken();
}

void TVLMDDLTableManipulation::ParseDefinitionItem() {
  // An item that begins with PRIMARY, UNIQUE or INDEX as a keyword is read as an index. Anything
  // else is a column definition.
  if (IsKeyword(rwPRIMARY)) {
    TVLMIndexRecord index;
    index.Primary = true;
    NextToken();
    // KEY is optional, so PRIMARY (a) and PRIMARY KEY (a) mean the same.
    if (IsKeyword(rwKEY)) NextToken();
    ParseIndexItem(index);
    return;
  }
  if (IsKeyword(rwUNIQUE) || IsKeyword(rwINDEX)) {
    TVLMIndexRecord index;
    if (IsKeyword(rwUNIQUE)) {
      index.Unique = true;
      ExpectNextToken(VLMKeywordTokens, 30267, kIndexKeywordExpected);
      if (!IsKeyword(rwINDEX)) RaiseAtToken(30268, kIndexKeywordExpected);
    }
    NextToken();
    ParseIndexItem(index);
    return;
  }
  ParseColumnDefinition();
}

void TVLMDDLTableManipulation::ParseIndexItem(TVLMIndexRecord& Index) {
  // The name may be left out: an opening parenthesis here means the columns follow at once, and
  // IndexName stays empty so that Name() generates one.
  if (!IsOpen(Token)) {
    if (!VLMNameOrKeywordTokens.Contains(Token.TokenType)) RaiseAtToken(30269, kIndexNameExpected);
    Index.IndexName = Token.Text;
    NextToken();
  }
  ParseIndexColumns(Index);
  // Index is moved into the list, so the caller must not use its contents afterwards.
  Indexes.push_back(std::move(Index));
}

// Reads "(a DESC NOCASE, b)" as a with both options set and b with neither, then moves past the
// closing parenthesis. At least one column is required.
void TVLMDDLTableManipulation::ParseIndexColumns(TVLMIndexRecord& Index) {
  if (!IsOpen(Token)) RaiseTokenExpected(30226, "(");
  for (;;) {
    const TToken before = Token;
    if (!NextToken()) RaiseUnexpectedEndAt(30333, before);
    if (!VLMNameOrKeywordTokens.Contains(Token.TokenType)) RaiseAtToken(30274, SVLMSQLFieldNameExpected);
    TVLMIndexField field;
    field.FieldName = Token.Text;
    // Each turn steps to the next token and tests it as an option word, so the loop ends with
    // Token on the first token that is none. That has to be a comma or the closing parenthesis.
    do {
      const TToken last = Token;
      if (!NextToken()) RaiseUnexpectedEndAt(30333, last);
    } while (ReadIndexColumnWord(Token, field));
    Index.IndexFields.push_back(std::move(field));
    if (IsClose(Token)) break;
    if (!IsComma(Token)) RaiseAtToken(30229, SVLMSQLCloseParenOrCommaExpected);
  }
  NextToken();
}

void TVLMDDLTableManipulation::ParseColumnDefinition() {
  // The definition is in the list before its name and type are known, and the code below fills it
  // in place through this reference.
  TSQLFieldDef& def = *SQLFieldDefs.AddCreated();
  if (IsKeyword(rwIF)) {
    if (!NextToken() || !IsKeyword(rwNOT)) RaiseTokenExpected(30488, "NOT");
    if (!NextToken() || !IsKeyword(rwEXISTS)) RaiseTokenExpected(30489, "EXISTS");
    // Alter looks at this flag for ADD, where it lets an existing column be skipped instead of
    // raising an error.
    def.CreateIfNotExists = true;
    ExpectNextToken(VLMNameOrKeywordTokens, 30227, SVLMSQLFieldNameExpected);
  }
  def.FieldName = Token.Text;
  ExpectNextToken(TTokenTypes{tktString, tktBracketedString, tktReservedWord}, 30228,
                  "Field type expected, but '%s' found at line %d, column %d");
  // The type has to be read before the options, because ParseDefault converts the default value by
  // Def.FieldType.
  ParseColumnType(def);
  ParseColumnOptions(def);
}

void TVLMDDLTableManipulation::ParseColumnType(TSQLFieldDef& Def) {
  const TVLMAdvancedFieldType type = SqlTypeAdvancedOfName(Token.Text);
  if (type == aftUnknown) RaiseAtToken(30232, "Unknown field type '%s' at line %d, column %d");
  Def.newFieldType = true;
  Def.FieldType = type;
  // The length counts as given even for a type without one. Under MODIFY this resets the size to 0
  // when a sized column becomes an unsized type, instead of leaving the old size behind.
  Def.newLength = true;
  Def.Length = 0;
  NextToken();
  // A sized type must have its length in parentheses; there is no default length.
  if (IsSizedAdvancedType(type)) {
    if (!IsOpen(Token)) RaiseAtToken(30233, SVLMSQLOpenParenExpected);
    ExpectNextToken(TTokenTypes{tktInt}, 30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    // strtoll sets errno on failure but does not clear it on success, so an old value would look
    // like an error.
    errno = 0;
    char* end = nullptr;
    const long long size = std::strtoll(Token.Text.c_str(), &end, 10);
    // The upper limit protects the cast below: 2147483647 is accepted and 2147483648 is refused
    // rather than cut down to 32 bits.
    if (errno != 0 || *end != '\0' || size > std::numeric_limits<int32_t>::max()) {
      RaiseAtToken(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    }
    Def.Length = static_cast<int32_t>(size);
    ExpectNextToken(TTokenTypes{tktRightParenthesis}, 30236, SVLMSQLCloseParenOrCommaExpected);
    NextToken();
  } else if (IsAutoIncAdvancedType(type) && IsOpen(Token)) {
    ParseAutoincOptions(Def);
  }
}

// A sign arrives as a token of its own. The method steps past it and leaves Token on the value:
// for "- 5" it returns true with Token on 5, for "+ 5" false with Signed true, and for "5" false
// with Signed false.
bool TVLMDDLTableManipulation::NextTokenAfterSign(int32_t EndCode, bool& Signed) {
  const TToken before = Token;
  if (!NextToken()) RaiseUnexpectedEndAt(EndCode, before);
  Signed = Token.TokenType == tktString && (Token.Text == "-" || Token.Text == "+");
  if (!Signed) return false;
  const bool negative = Token.Text == "-";
  const TToken sign = Token;
  if (!NextToken()) RaiseUnexpectedEndAt(EndCode, sign);
  return negative;
}

int64_t TVLMDDLTableManipulation::TokenAsInteger(bool Negative) const {
  if (Token.TokenType != tktInt) RaiseAtToken(30292, SVLMSQLIntegerExpected);
  errno = 0;
  char* end = nullptr;
  // The sign is joined to the digits before the conversion. The smallest 64-bit value,
  // -9223372036854775808, has no positive counterpart, so converting first and negating later
  // would refuse it.
  const std::string text = (Negative ? "-" : "") + Token.Text;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0') RaiseAtToken(30291, SVLMSQLIntegerExpected);
  return value;
}

// Token stays on the number afterwards, so the caller has to move on itself.
int64_t TVLMDDLTableManipulation::ParseInteger(int32_t EndCode) {
  bool isSigned = false;
  return TokenAsInteger(NextTokenAfterSign(EndCode, isSigned));
}

void TVLMDDLTableManipulation::ParseLimit(TVLMVariant& Value) {
  bool isSigned = false;
  const bool negative = NextTokenAfterSign(30300, isSigned);
  // A quoted limit after a sign does not qualify. It falls through to TokenAsInteger, which
  // refuses it since it is no integer token.
  if (Token.TokenType == tktQuotedString && !isSigned) {
    // A text, date or time limit; the table casts it to the column's type.
    Value.SetAsAnsiString(Token.Text);
    return;
  }
  if (Token.TokenType == tktFloat) {
    long double number = 0;
    // The decimal separator is fixed to a point, so the same statement reads alike under every
    // locale.
    if (!plat::os::TryStrToFloat(Token.Text, number, '.')) RaiseAtToken(30292, SVLMSQLIntegerExpected);
    Value.SetAsExtended(negative ? -number : number);
    return;
  }
  Value.SetAsInt64(TokenAsInteger(negative));
}

void TVLMDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& Def) {
  // Noted before the loop because a type word changes Def.FieldType. Type words are thus allowed
  // throughout the options when the column was declared with the plain type, and refused with
  // 30294 when the declared name already chose a specific one.
  const bool plainAutoinc = Def.FieldType == aftAutoInc;
  for (;;) {
    const TToken before = Token;
    if (!NextToken()) RaiseUnexpectedEndAt(30290, before);
    if (IsClose(Token)) break;
    // Commas are passed over wherever they stand, so the options may be separated by commas or
    // just by spaces.
    if (IsComma(Token)) continue;
    switch (Token.TokenType == tktReservedWord ? Token.ReservedWord : rwNone) {
      case rwINCREMENT:
        Def.newAutoincIncrement = true;
        // ParseInteger stops on the number, and the NextToken at the top of the loop moves past
        // it. The cases therefore use continue without reading on.
        Def.AutoincIncrement = ParseInteger();
        continue;
      case rwMAXVALUE:
        Def.newAutoincMaxValue = true;
        Def.AutoincMaxValue = ParseInteger();
        continue;
      case rwMINVALUE:
        Def.newAutoincMinValue = true;
        Def.AutoincMinValue = ParseInteger();
        continue;
      case rwINITIALVALUE:
      case rwSTARTVALUE:
        Def.newAutoincLastValue = true;
        Def.AutoincLastValue = ParseInteger();
        continue;
      case rwCYCLED:
      case rwNOCYCLED:
        Def.newAutoincCycled = true;
        Def.AutoincCycled = IsKeyword(rwCYCLED);
        continue;
      case rwNOMAXVALUE:
        Def.newAutoincMaxValue = true;
        // Leaving out the maximum is stored as an explicit value, the largest 64-bit integer, and
        // marked as given. Under MODIFY it thereby replaces an earlier maximum.
        Def.AutoincMaxValue = std::numeric_limits<int64_t>::max();
        continue;
      case rwNOMINVALUE:
        Def.newAutoincMinValue = true;
        // The counterpart for the minimum stores 0, not the smallest 64-bit integer.
        Def.AutoincMinValue = 0;
        continue;
      default: break;
    }
    if (!plainAutoinc) RaiseAtToken(30294, SVLMSQLUnexpectedToken);
    // The word is looked up as a column type and then mapped to its autoincrement form:
    // aftLargeint becomes aftAutoIncLargeint, aftWord becomes aftAutoIncWord. A type with no such
    // form gives aftUnknown and is refused.
    const TVLMAdvancedFieldType type = AutoincTypeOf(SqlTypeAdvancedOfName(Token.Text));
    if (type == aftUnknown) RaiseAtToken(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d");
    Def.FieldType = type;
  }
  NextToken();
}

void TVLMDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& Def) {
  // The options may come in any order. Each case has to step past its own last token, or the loop
  // would read the same option again without end.
  while (Token.TokenType != tktNone && !IsComma(Token) && !IsClose(Token)) {
    switch (Token.TokenType == tktReservedWord ? Token.ReservedWord : rwNone) {
      case rwNOT: {
        const TToken notToken = Token;
        if (!NextToken()) RaiseUnexpectedEndAt(30237, notToken);
        if (Token.TokenType != tktReservedWord) RaiseUnexpectedEndAt(30237, Token);
        if (!IsKeyword(rwNULL)) RaiseAtToken(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
        Def.newRequired = true;
        Def.Required = true;
        NextToken();
        break;
      }
      // NULL is recorded as a given option and not ignored, so MODIFY can turn a required column
      // back into an optional one.
      case rwNULL:
        Def.newRequired = true;
        Def.Required = false;
        NextToken();
        break;
      case rwDEFAULT: ParseDefault(Def); break;
      case rwMINVALUE:
      case rwMAXVALUE: {
        // Taken before ParseLimit, which moves Token off the keyword.
        const bool isMin = IsKeyword(rwMINVALUE);
        ParseLimit(isMin ? Def.MinValue : Def.MaxValue);
        (isMin ? Def.newMinValue : Def.newMaxValue) = true;
        NextToken();
        break;
      }
      case rwNOMINVALUE:
      case rwNOMAXVALUE: {
        // The limit is marked as given but holds null. ApplyTo then writes the null over an
        // existing limit, which is how MODIFY removes one.
        const bool isMin = IsKeyword(rwNOMINVALUE);
        (isMin ? Def.newMinValue : Def.newMaxValue) = true;
        (isMin ? Def.MinValue : Def.MaxValue).SetNull(bftSignedInt64);
        NextToken();
        break;
      }
      case rwPRIMARY:
      case rwUNIQUE: {
        // A key declared on the column becomes an index of that one column, with neither option
        // set and no name of its own, so that Name() generates it. It joins the same list as the
        // separate index items and needs no further handling.
        TVLMIndexRecord index;
        index.Primary = IsKeyword(rwPRIMARY);
        index.Unique = !index.Primary;
        index.IndexFields.push_back({Def.FieldName, false, false});
        Indexes.push_back(std::move(index));
        NextToken();
        if (IsKeyword(rwKEY)) NextToken();
        break;
      }
      case rwBLOBBLOCKSIZE: {
        const int64_t value = ParseInteger();
        // Checked on the 64-bit value, before the cast to 32 bits could change it.
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
          RaiseAtToken(30291, SVLMSQLIntegerExpected);
        Def.newBlobBlockSize = true;
        Def.BlobBlockSize = static_cast<int32_t>(value);
        NextToken();
        break;
      }
      case rwBLOBCOMPRESSIONMODE: {
        const int64_t value = ParseInteger();
        // The mode is kept in one byte. Without this test 256 would be stored as 0.
        if (value < 0 || value > 255) RaiseAtToken(30291, SVLMSQLIntegerExpected);
        Def.newBlobCompressionMode = true;
        Def.BlobCompressionMode = static_cast<uint8_t>(value);
        NextToken();
        break;
      }
      case rwBLOBCOMPRESSIONALGORITHM: {
        ExpectNextToken(VLMNameOrKeywordTokens, 30229, SVLMSQLCloseParenOrCommaExpected);
        // The names are compared in upper case, so the statement may spell them in either case.
        const std::string name = AsciiUpper(Token.Text);
        bool known = false;
        // The word is checked against the known names first, so CompressionAlgorithmByName is
        // called with one of them alone.
        for (std::string_view algorithm : CompressionAlgorithmNames) known = known || algorithm == name;
        if (!known) RaiseAtToken(30229, SVLMSQLCloseParenOrCommaExpected);
        Def.newBlobCompressionAlgorithm = true;
        Def.BlobCompressionAlgorithm = CompressionAlgorithmByName(name);
        NextToken();
        break;
      }
      default:
        // A column option of another grammar (CHECK, COLLATE, REFERENCES,
        // ...): refused, so that no constraint is dropped unseen.
        RaiseAtToken(30229, SVLMSQLCloseParenOrCommaExpected);
    }
  }
}

// Sorts the default into one of four forms: a time word kept as text, a quoted value cast to the
// column's type, a quoted text turned into a literal, or an expression evaluated now. Token ends
// on the first token after the value.
void TVLMDDLTableManipulation::ParseDefault(TSQLFieldDef& Def) {
  const TToken word = Token;
  if (!NextToken()) RaiseUnexpectedEndAt(30297, word);
  // The flag doubles as the check for a second DEFAULT on the same column, so it is tested before
  // it is set.
  if (Def.newDefaultValue) throw EVLMException(30299, "Default value for column '%s' declared twice", {Def.FieldName});
  Def.newDefaultValue = true;
  const std::string upper = AsciiUpper(Token.Text);
  if ((Token.TokenType == tktReservedWord || Token.TokenType == tktQuotedString || Token.TokenType == tktString) &&
      IsDefaultTimeWord(upper)) {
    // The word itself is stored, in upper case, and not the current time. It counts quoted or not:
    // 'now' and NOW both give "NOW".
    Def.DefaultValue.SetAsAnsiString(upper);
    NextToken();
    return;
  }
  // Kept because parsing an expression moves the lexer on, while the error should name the place
  // where the default began.
  const TToken start = Token;
  auto failed = [&]() {
    throw EVLMException(30297, SVLMSQLParameterError, {start.Text, start.LineNum, start.ColumnNum});
  };
  const TVLMBaseFieldType base = SqlTypeBaseOfAdvanced(Def.FieldType);
  // An empty quoted text is left out of this branch and becomes an empty literal below, whatever
  // the column's type.
  if (Token.TokenType == tktQuotedString && !Token.Text.empty() && base != bftUnknown && !IsStringBaseType(base) && !IsBlobBaseType(base)) {
    // A date, time, number or truth value written as text ('2024-01-31') is
    // the column's value: cast now, so that the table keeps it typed as one
    // given any other way and a text that is none fails here rather than at
    // every insert.
    TVLMVariant value;
    value.SetAsAnsiString(Token.Text);
    try {
      value.Cast(base);
    } catch (const EVLMException&) {
      failed();
    }
    Def.DefaultValue.Assign(value, true);
    NextToken();
    return;
  }
  if (Token.TokenType == tktQuotedString) {
    // A string literal of the default-expression syntax.
    std::string literal = "\"";
    for (char c : Token.Text) {
      // A quote inside the text is doubled so that it does not end the literal: the text say "hi"
      // becomes "say ""hi""".
      if (c == '"') literal += '"';
      literal += c;
    }
    literal += '"';
    Def.DefaultValue.SetAsAnsiString(literal);
    NextToken();
    return;
  }
  // The value is reached through a pointer got from this object, so the expression must still
  // exist when the value is assigned at the end.
  TVLMExpression expression;
  TVLMVariant* value = nullptr;
  try {
    // The expression parser reads from the same lexer as this statement. It moves past the value
    // by itself, and Token is out of date until ReadCurrentToken below.
    expression.ParseForValueExpression(nullptr, LLex);
    // A column has no value here.
    if (!expression.IsEmpty() && !expression.IsFieldsExpression()) value = expression.GetValue(true);
  } catch (const EVLMException&) {
    failed();
  }
  // Reached with null when the expression is empty or refers to fields, neither of which raised an
  // exception above.
  if (!value) failed();
  // The value keeps its own type (an integer, a float, a text), so that no
  // locale's way of writing numbers comes between it and the column's type
  // it is cast to when the table is made. A null value leaves the default
  // null; "DEFAULT 5 NULL" reads NULL as the column's option, never as the
  // default.
  Def.DefaultValue.Assign(*value, true);
  ReadCurrentToken();
}

// CREATE TABLE [IF NOT EXISTS] name (definitions)
void TVLMDDLCreateTable::Parse() {
  if (!NextToken()) throw EVLMException(30249, SVLMSQLBlankCommand);
  if (IsKeyword(rwIF)) {
    if (!NextToken() || !IsKeyword(rwNOT)) RaiseTokenExpected(30486, "NOT");
    if (!NextToken() || !IsKeyword(rwEXISTS)) RaiseTokenExpected(30487, "EXISTS");
    // ExecSQL reads this flag once the table turns out to exist.
    FCreateIfNotExists = true;
    NextToken();
  }
  ParseStatementTableName();
  ParseDefinitionList();
  // Named with its class so that the base check for leftover tokens runs; a plain Parse() would
  // call this method again.
  TVLMDDLTableManipulation::Parse();
}

// DROP TABLE [IF EXISTS] name
void TVLMDDLDropTable::Parse() {
  if (!NextToken()) throw EVLMException(30251, SVLMSQLBlankCommand);
  if (IsKeyword(rwIF)) {
    // No flag is kept for IF EXISTS, since ExecSQL treats an absent table the same way in both
    // cases.
    if (!NextToken() || !IsKeyword(rwEXISTS)) RaiseTokenExpected(30485, "EXISTS");
    NextToken();
  }
  ParseStatementTableName();
  TVLMDDLTableManipulation::Parse();
}

// TRUNCATE [TABLE] name
void TVLMDDLTruncateTable::Parse() {
  if (!NextToken()) throw EVLMException(30490, SVLMSQLBlankCommand);
  // TABLE is optional: it is stepped over when present, and otherwise Token already stands on the
  // table name.
  if (IsKeyword(rwTABLE)) NextToken();
  ParseStatementTableName();
  TVLMDDLTableManipulation::Parse();
}

// ALTER TABLE name ADD (...) | MODIFY (...) | DROP [COLUMN|(] names |
// RENAME TO name | RENAME [COLUMN] old TO new
void TVLMDDLAlterTable::Parse() {
  if (!NextToken()) throw EVLMException(30261, SVLMSQLBlankCommand);
  ParseStatementTableName();
  constexpr const char* actionExpected = "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
  if (Token.TokenType != tktReservedWord) RaiseAtToken(30253, actionExpected);
  switch (Token.ReservedWord) {
    case rwADD:
    case rwMODIFY:
      // Set before NextToken, while Token is still the keyword that decides it.
      AlterType = IsKeyword(rwADD) ? atAdd : atModify;
      NextToken();
      ParseDefinitionList();
      return;
    case rwDROP:
      AlterType = atDrop;
      NextToken();  // COLUMN or "(" is passed over
      NextToken();
      ParseNameList(DropColumnNamesList);
      return;
    case rwRENAME:
      ExpectNextToken(TTokenTypes{}, 0, nullptr);
      // TO directly after RENAME means the table is renamed. Any other word is COLUMN or the old
      // column name.
      if (IsKeyword(rwTO)) {
        AlterType = atRenameTable;
        ExpectNextToken(VLMNameKeywordOrParamTokens, 30230, SVLMSQLTableNameExpected);
        NewTableName = TokenName();
        NextToken();
        return;
      }
      AlterType = atRenameColumn;
      if (IsKeyword(rwCOLUMN)) ExpectNextToken(TTokenTypes{}, 0, nullptr);
      if (!VLMNameOrKeywordTokens.Contains(Token.TokenType)) RaiseAtToken(30227, SVLMSQLFieldNameExpected);
      // One old and one new name are added per statement, which keeps the two lists the same
      // length, as Alter requires.
      RenameColumnOldNamesList.push_back(Token.Text);
      if (!NextToken() || !IsKeyword(rwTO)) RaiseTokenExpected(30352, "TO");
      ExpectNextToken(VLMNameOrKeywordTokens, 30227, SVLMSQLFieldNameExpected);
      RenameColumnNewNamesList.push_back(Token.Text);
      NextToken();
      return;
    default: RaiseAtToken(30252, actionExpected);
  }
}

// RENAME [TABLE] name TO new
void TVLMDDLRenameTable::Parse() {
  if (!ReadCurrentToken()) throw EVLMException(30354, SVLMSQLBlankCommand);
  ParseStatementTableName();
  if (!IsKeyword(rwTO)) RaiseTokenExpected(30355, "TO");
  ExpectNextToken(VLMNameKeywordOrParamTokens, 30230, SVLMSQLTableNameExpected);
  // Fills the same fields as ALTER TABLE name RENAME TO new, so the two spellings describe the
  // same action.
  AlterType = atRenameTable;
  NewTableName = TokenName();
  NextToken();
}

// --------------------------------------------------------- index statements

// CREATE [UNIQUE] INDEX name ON table (column [ASC|DESC|CASE|NOCASE], ...)
void TVLMDDLCreateIndex::Parse() {
  if (!ReadCurrentToken()) throw EVLMException(30266, SVLMSQLBlankCommand);
  if (IsKeyword(rwUNIQUE)) {
    Unique = true;
    ExpectNextToken(VLMKeywordTokens, 30267, kIndexKeywordExpected);
    if (!IsKeyword(rwINDEX)) RaiseAtToken(30268, kIndexKeywordExpected);
  }
  ExpectNextToken(VLMNameOrKeywordTokens, 30269, kIndexNameExpected);
  IndexName = Token.Text;
  constexpr const char* onExpected = "'ON' keyword expected, but '%s' found at line %d, column %d";
  ExpectNextToken(VLMKeywordTokens, 30270, onExpected);
  if (!IsKeyword(rwON)) RaiseAtToken(30271, onExpected);
  NextToken();
  ParseTableName(DatabaseFileName, TableName, InMemory, Password, TableAlias);
  if (!IsOpen(Token)) RaiseAtToken(30273, SVLMSQLOpenParenExpected);
  for (;;) {
    TToken last = Token;
    if (!NextToken()) RaiseUnexpectedEndAt(30277, last);
    // PASSWORD as a keyword may stand among the columns. It sets the statement's password, taking
    // the place of one read with the table name, and adds no column.
    if (IsKeyword(rwPASSWORD)) {
      ExpectNextToken(VLMQuotedTokens, 30275, SVLMSQLPasswordExpected);
      Password = TokenName();
      ExpectNextToken(TTokenTypes{tktComma, tktRightParenthesis}, 30276, SVLMSQLCloseParenOrCommaExpected);
    } else {
      if (!VLMNameOrKeywordTokens.Contains(Token.TokenType)) RaiseAtToken(30274, SVLMSQLFieldNameExpected);
      TVLMIndexField field;
      field.FieldName = Token.Text;
      do {
        last = Token;
        if (!NextToken()) RaiseUnexpectedEndAt(30277, last);
      } while (ReadIndexColumnWord(Token, field));
      VLMIndexFields.push_back(std::move(field));
      if (!IsComma(Token) && !IsClose(Token)) RaiseAtToken(30276, SVLMSQLCloseParenOrCommaExpected);
    }
    // Both branches above leave Token on a comma or on the closing parenthesis, so anything else
    // than the latter means another entry follows.
    if (IsClose(Token)) break;
  }
  NextToken();
}

// DROP INDEX [database.]table.index | table index | index (refused)
void TVLMDDLDropIndex::Parse() {
  ReadCurrentToken();
  const TToken indexWord = Token;
  if (!NextToken()) RaiseUnexpectedEndAt(30278, indexWord);
  // Kept for the error below, which points at the start of the name after Token has moved on.
  const TToken first = Token;
  std::string database, table, alias;
  // ParseTableName takes up to two parts and perhaps an alias, and the branches below give those
  // parts their meaning here. "d.t.i" stops at the second dot with d as database and t as table.
  // "t i" yields i as the alias.
  ParseTableName(database, table, InMemory, Password, alias);
  if (Token.TokenType == tktDot) {
    const TToken dot = Token;
    if (!NextToken()) RaiseUnexpectedEndAt(30281, dot);
    DatabaseFileName = database;
    TableName = table;
    IndexName = TokenName();
    NextToken();
  } else if (!alias.empty()) {
    DatabaseFileName = database;
    TableName = table;
    IndexName = alias;
  } else {
    // Here the two parts shift by one: "t.i" was read as database t and table i, but means table t
    // and index i. A lone "i" leaves the database part empty, so TableName is empty and the check
    // below refuses it.
    TableName = database;
    IndexName = table;
  }
  if (TableName.empty()) {
    throw EVLMException(30498, SVLMSQLTableNameExpected, {IndexName, first.LineNum, first.ColumnNum});
  }
  if (IsKeyword(rwPASSWORD)) {
    ExpectNextToken(VLMQuotedTokens, 30282, SVLMSQLPasswordExpected);
    Password = TokenName();
    NextToken();
  }
}

// --------------------------------------------------- transaction statements

void TVLMSQLStartTransaction::Parse() {
  if (!ReadCurrentToken()) throw EVLMException(30457, SVLMSQLBlankCommand);
  if (!IsKeyword(rwSTART)) RaiseTokenExpected(30458, "START");
  const TToken start = Token;
  if (!NextToken()) RaiseUnexpectedEndAt(30459, start);
  // START alone is not enough. The token after it must exist and be TRANSACTION, with separate
  // error codes for the two cases.
  if (!IsKeyword(rwTRANSACTION)) RaiseTokenExpected(30460, "TRANSACTION");
  NextToken();
}

// COMMIT [anything]: FLUSH among the words flushes the file buffers.
void TVLMSQLCommit::Parse() {
  if (!ReadCurrentToken()) throw EVLMException(30461, SVLMSQLBlankCommand);
  if (!IsKeyword(rwCOMMIT)) RaiseTokenExpected(30462, "COMMIT");
  // Reads to the end of the statement. FLUSH counts wherever it stands among the words, and the
  // others have no effect.
  while (NextToken())
    if (IsKeyword(rwFLUSH)) FFlush = true;
}

// ROLLBACK [anything]
void TVLMSQLRollback::Parse() {
  if (!ReadCurrentToken()) throw EVLMException(30463, SVLMSQLBlankCommand);
  if (!IsKeyword(rwROLLBACK)) RaiseTokenExpected(30464, "ROLLBACK");
  // The loop has no body because the remaining words are merely read past, leaving the lexer at
  // the end of the statement.
  while (NextToken()) {
  }
}

}  // namespace vlm
