#pragma once
// The texts of the SQL parsers' messages that more than one parser raises.
// Each is raised with the code of the place that found the error; a text
// with a place takes the token's text first (where it has a '%s'), then
// its line and column. The texts are part of what a user and the stored
// queries' error handling see: keep them as they are.

namespace vlm {

inline constexpr const char* SVLMSQLBlankCommand = "Blank SQL command";
inline constexpr const char* SVLMSQLUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
inline constexpr const char* SVLMSQLEndExpected =
    "End of SQL command expected, but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
// The expected word, then the token found.
inline constexpr const char* SVLMSQLTokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
// Where a statement has to begin (SELECT).
inline constexpr const char* SVLMSQLCommandTokenExpected = "SQL token expected, but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLMissingCloseParen = "Missing symbol ')' at line %d, column %d";
inline constexpr const char* SVLMSQLOpenParenExpected = "'(' symbol expected, but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLCloseParenOrCommaExpected =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLFieldNameExpected = "Field name expected, but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLPseudonymExpected =
    "Field pseudonym expected, but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLIntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLExpressionExpected = "Expression expected, but '%s' found at line %d, column %d";
inline constexpr const char* SVLMSQLParameterError = "Error parsing parameter '%s' at line %d, column %d";
// The column list's count, the values' count, then the place.
inline constexpr const char* SVLMSQLCountsDiffer =
    "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d";

}  // namespace vlm
