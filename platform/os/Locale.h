#pragma once
// The user's locale, fixed to what a German Windows user sees, built from
// tables of our own so that results never depend on the machine's installed
// locales:
//   - string comparison of Windows-1252 and UTF-16 text with the Windows
//     flag words (case-insensitive on request; letters with umlauts and
//     accents sort beside their base letter, "ß" beside "ss", digits before
//     letters, symbols before digits, case only as the last tie-breaker);
//   - upper and lower case of single characters (the length never changes:
//     "grüße" becomes "GRÜßE");
//   - the number, date, time and currency texts of the locale.
//
// Comparison works in levels: first the base letters (with expansions such
// as "ß" = "ss", "æ" = "ae"), then the accents, then the case; when all
// levels are equal and no flag asks to ignore anything, the code units decide,
// so that two texts compare equal only when they are identical.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::os {

// Locale ids. Every locale id is served by the one table of the user.
inline constexpr uint32_t LOCALE_USER_DEFAULT = 0x0400;
inline constexpr uint32_t LOCALE_SYSTEM_DEFAULT = 0x0800;

// Comparison flags.
inline constexpr uint32_t NORM_IGNORECASE = 0x0001;
inline constexpr uint32_t NORM_IGNORENONSPACE = 0x0002;  // accents
inline constexpr uint32_t NORM_IGNORESYMBOLS = 0x0004;
// Without it ("word sort") hyphens and apostrophes are ignored.
inline constexpr uint32_t SORT_STRINGSORT = 0x1000;

// Results of CompareStringA/W; 0 means invalid arguments.
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// -1, 0 or +1. Flags outside the four above are ignored.
int CompareAnsiText(std::string_view a, std::string_view b, uint32_t flags) noexcept;
int CompareWideText(std::u16string_view a, std::u16string_view b, uint32_t flags) noexcept;

// The Windows call forms: a count of -1 means "up to the terminating zero";
// an explicit count is honoured but never read past a terminating zero.
// Return CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, or 0 for a nil
// text, a negative count other than -1 or an unknown flag.
int CompareStringA(uint32_t Locale, uint32_t Flags, const char* s1, int n1, const char* s2,
                   int n2) noexcept;
int CompareStringW(uint32_t Locale, uint32_t Flags, const char16_t* s1, int n1,
                   const char16_t* s2, int n2) noexcept;

// Case mapping of one character; characters without a case mapping (and
// those whose counterpart is not in the same character set) stay as they are.
char16_t CharUpperW(char16_t c) noexcept;
char16_t CharLowerW(char16_t c) noexcept;
char CharUpperA(char c) noexcept;
char CharLowerA(char c) noexcept;
// In place, character by character; returns Length.
size_t CharUpperBuffW(char16_t* Text, size_t Length) noexcept;
size_t CharLowerBuffW(char16_t* Text, size_t Length) noexcept;

std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
std::u16string WideUpperCase(std::u16string_view text);
std::u16string WideLowerCase(std::u16string_view text);

// ---- Number, date, time and currency texts ---------------------------------

// Date-time as the platform keeps it: days since 1899-12-30, the fraction is
// the time of day.
using TDateTime = double;

// The settings of the user's locale. The texts are Windows-1252 ("€" is
// 0x80, "ä" 0xE4), as the engine works with them.
struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string CurrencyString = "\x80";
  int CurrencyDecimals = 2;
  // Month names from January, day names from Sunday.
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                                 "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  std::array<std::string, 12> LongMonthNames = {"Januar", "Februar", "M\xE4rz",  "April",   "Mai",      "Juni",
                                                "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  std::array<std::string, 7> ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  std::array<std::string, 7> LongDayNames = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                             "Donnerstag", "Freitag", "Samstag"};
};

// The user's settings (German defaults; never changed).
const TFormatSettings& UserFormatSettings() noexcept;

// Decimal integers: optional blanks, optional sign, digits (or "$"/"0x" and
// hexadecimal digits), optional blanks. False when the text is not such a
// number or does not fit.
bool TryStrToInt(std::string_view text, int32_t& value) noexcept;
bool TryStrToInt64(std::string_view text, int64_t& value) noexcept;

// Floating-point text: optional blanks and sign, digits with at most one
// decimal separator, optional exponent "E[+-]digits", optional blanks.
// DecimalSeparator is the one accepted; "." is accepted as well when
// AlsoAcceptDot is set.
bool TryStrToFloat(std::string_view text, long double& value, char DecimalSeparator,
                   bool AlsoAcceptDot = false) noexcept;
// Currency text in the user's locale (decimal separator ","; the currency
// symbol may stand before or after the number). The value is rounded to four
// decimals and must lie within the range of a 64-bit amount scaled by 10000.
bool TryStrToCurr(std::string_view text, double& value,
                  const TFormatSettings& fs = UserFormatSettings()) noexcept;

// The shortest text that reads back as the same value of the type, in
// general notation ("7", "12,5", "1E20", "1,5E-7").
std::string FloatToStr(double value, const TFormatSettings& fs = UserFormatSettings());
std::string FloatToStr(float value, const TFormatSettings& fs = UserFormatSettings());
std::string FloatToStr(long double value, const TFormatSettings& fs = UserFormatSettings());
// The amount rounded to four decimals, general notation, without the symbol.
std::string CurrToStr(double value, const TFormatSettings& fs = UserFormatSettings());

// Calendar (proleptic Gregorian, years 1 to 9999).
bool IsValidDate(int year, int month, int day) noexcept;
bool TryEncodeDate(int year, int month, int day, TDateTime& value) noexcept;
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) noexcept;
// Raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// The local date and time of the system's clock.
TDateTime Now();
// False when the value lies outside years 1 to 9999 or is not a number.
bool TryDecodeDate(TDateTime value, int& year, int& month, int& day) noexcept;
// The time of day of the value, to the nearest millisecond.
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) noexcept;

// Short date ("01.03.2024"), long time ("07:05:09"), and both ("01.03.2024
// 07:05:09"; the time is left out at midnight). Raise EConvertError for a
// date outside years 1 to 9999.
std::string DateToStr(TDateTime value, const TFormatSettings& fs = UserFormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& fs = UserFormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs = UserFormatSettings());

// Date text in the order day, month, year with the date separator ("1.3.2024",
// "01.03.24"; two-digit years below 50 are 20xx, the others 19xx); time text
// "h:n[:s[,zzz]]"; date-time text: a date, optionally followed by blanks and a
// time. Blanks around the text are allowed.
bool TryStrToDate(std::string_view text, TDateTime& value,
                  const TFormatSettings& fs = UserFormatSettings()) noexcept;
bool TryStrToTime(std::string_view text, TDateTime& value,
                  const TFormatSettings& fs = UserFormatSettings()) noexcept;
bool TryStrToDateTime(std::string_view text, TDateTime& value,
                      const TFormatSettings& fs = UserFormatSettings()) noexcept;

}  // namespace plat::os
