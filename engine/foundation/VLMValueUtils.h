#pragma once
// Stateless helpers of the engine's value and expression layers: the LIKE
// matchers for ANSI and wide text, case mapping of wide text, the parsers of
// the SQL DATE, TIME and TIMESTAMP literal forms, unique names for temporary
// objects, the copy of a value between two dataset fields of any types, and
// single bits of byte buffers (the null bits of record buffers).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/VLMSQLTypes.h"
#include "platform/db/Fields.h"

namespace vlm {

// SQL LIKE: "%" matches a run of characters, "_" one character; with
// UseEscape the character after EscapeChar is taken literally. Characters
// are compared by the locale, one by one (case-insensitively on request).
// The texts are zero-terminated; the string_view forms take their length.
// A pattern ending in "%%" does not match a value used up before the first
// of the two; an empty value matches "%" but not "_".
bool MatchLikePatternAnsi(const char* Value, const char* Pattern, bool UseEscape, char EscapeChar,
                          bool CaseInsensitive);
bool MatchLikePatternAnsi(std::string_view Value, std::string_view Pattern, bool UseEscape, char EscapeChar,
                          bool CaseInsensitive);
bool MatchLikePatternWide(const char16_t* Value, const char16_t* Pattern, bool UseEscape, char16_t EscapeChar,
                          bool CaseInsensitive);
bool MatchLikePatternWide(std::u16string_view Value, std::u16string_view Pattern, bool UseEscape,
                          char16_t EscapeChar, bool CaseInsensitive);

// Upper or lower case, character by character; the length never changes.
std::u16string WideTextToUpper(std::u16string_view Text);
std::u16string WideTextToLower(std::u16string_view Text);

// The literal forms YYYY-MM-DD, HH:MM:SS and YYYY-MM-DD HH:MM:SS. Each
// group must have exactly its number of digits; the character after a group
// is skipped whatever it is, and at most one character may follow the last
// group. False when the text does not have the form; a date or time out of
// range raises plat::os::EConvertError.
bool ParseDateLiteral(std::string_view Text, TDateTime& Value);
bool ParseTimeLiteral(std::string_view Text, TDateTime& Value);
bool ParseTimestampLiteral(std::string_view Text, TDateTime& Value);

// The same forms read into the engine's date-time (Time 0 for a date
// literal, Date VLMMissingDate for a time literal).
bool ParseDateLiteral(std::string_view Text, TVLMDateTime& Value);
bool ParseTimeLiteral(std::string_view Text, TVLMDateTime& Value);
bool ParseTimestampLiteral(std::string_view Text, TVLMDateTime& Value);

// Between the platform's TDateTime and the engine's date-time, with the
// missing date standing for no days, and the fraction taken as the time of
// day also for days before 1899-12-30 (whose TDateTime is negative).
// DateTimeToEngineDateTime raises plat::os::EConvertError for a value that is
// not a number or whose day does not fit.
TDateTime EngineDateTimeToDateTime(const TVLMDateTime& Value);
TVLMDateTime DateTimeToEngineDateTime(TDateTime Value);

// Prefix + a new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string MakeUniqueName(std::string_view Prefix);

// Copies Source's value into Dest, converting between the field types as
// rows are copied between tables. A null Source makes Dest null.
void CopyFieldValueAcrossTypes(const plat::db::TField& Source, plat::db::TField& Dest);

// Bit BitNo (>= 0) of a byte buffer: byte BitNo div 8, mask 1 shl (BitNo mod 8).
inline bool GetBufferBit(int32_t BitNo, const void* Buffer) {
  const auto n = static_cast<uint32_t>(BitNo);
  return (static_cast<const uint8_t*>(Buffer)[n >> 3] >> (n & 7)) & 1;
}
inline void SetBufferBit(bool Value, int32_t BitNo, void* Buffer) {
  const auto n = static_cast<uint32_t>(BitNo);
  uint8_t& b = static_cast<uint8_t*>(Buffer)[n >> 3];
  const auto mask = static_cast<uint8_t>(1u << (n & 7));
  b = Value ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

}  // namespace vlm
