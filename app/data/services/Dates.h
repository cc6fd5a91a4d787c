#pragma once
// Dates as users type them and calendar arithmetic. A date is a TDateTime:
// days since 1899-12-30, the fraction the time of day; 0 stands for "no date".
#include <string_view>

#include "platform/os/Locale.h"

namespace quv {

using TDateTime = plat::os::TDateTime;

// The text in the locale's short date form; failing that by its first
// separator: "/" month/day/year, "-" year-month-day, "." day.month.year, each
// part read as an integer. A year below 100 written with digits is taken as
// IsLeapYear takes it ("12/31/23" is 2023). 0 when no valid date comes out.
TDateTime TextToDate(std::string_view text);
// The text in the locale's time form, else its second blank-separated word
// read so; 0 when neither fits.
TDateTime TextToTime(std::string_view text);
// The trimmed text in the locale's date and time form; failing that the text
// up to the first blank through TextToDate plus the rest through TextToTime;
// 0 when no date comes out.
TDateTime TextToDateTime(std::string_view text);

// Adds n units to the date: "D"/"T" days, "W" weeks, "M" months, "Q" quarters,
// "S" half-years, "J"/"Y" years (any case); other codes leave the date as it
// is. A day beyond the new month's end becomes its last day. The time of day
// stays; a date of 0 and any failure give 0.
TDateTime DateAdd(int n, std::string_view code, TDateTime date);
// The first (lower-case code) or last (upper-case code) day of the year
// ("j"/"y"), month ("m"), quarter ("q"), half-year ("s") or week ("w",
// Monday to Sunday) that holds the date. Weeks keep the time of day, the
// others give midnight; a date of 0 gives 0, another code the date itself.
TDateTime DateBound(std::string_view code, TDateTime date);
// Years below 50 count as 2000 + year, 50..99 as 1900 + year; then the
// Gregorian rule.
bool IsLeapYear(int year) noexcept;

}  // namespace quv
