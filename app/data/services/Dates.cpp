/*
 * Turns typed text into date values and does calendar arithmetic on them, with 0 standing for "no
 * date" throughout. The text readers try the program's format settings first and fall back to
 * their own splitting only when that fails. Arithmetic takes a value apart into whole day and time
 * of day, works on the day, and joins the two again through Combine, which keeps the sign right
 * before day 0. Results outside years 1 to 9999 come back as 0.
 */
#include "app/data/services/Dates.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "app/data/services/FormatSettings.h"
#include "app/data/services/Numbers.h"
#include "app/data/services/Texts.h"

namespace quv {
namespace {

using plat::os::TryDecodeDate;
using plat::os::TryEncodeDate;

// Counts down from 31 to the first day the calendar accepts, so leap years need no rule here; 28
// is the floor.
int DaysInMonth(int year, int month) {
  int days = 31;
  while (days > 28 && !plat::os::IsValidDate(year, month, days)) --days;
  return days;
}

// A day and a time of day as one value; before 1899-12-30 the fraction
// counts away from zero as well.
TDateTime Combine(double day, double time) { return day < 0 ? day - time : day + time; }

// The sign is dropped because -1.25 means day -1 at 06:00: the result is 0.25.
double TimeOf(TDateTime date) { return std::fabs(date - std::trunc(date)); }

// A day as a date value; 0 when it lies outside years 1 to 9999.
TDateTime CheckedDay(double day, double time) {
  int y, m, d;
  return TryDecodeDate(day, y, m, d) ? Combine(day, time) : 0;
}

TDateTime DateOf(int year, int month, int day) {
  TDateTime v;
  return TryEncodeDate(year, month, day, v) ? v : 0;
}

// A year part: a year below 100 written with digits is taken as IsLeapYear
// takes it, never as a year of the first century.
int YearPart(std::string_view text) {
  // "49" gives 2049 and "50" gives 1950; a text that begins with a sign skips the window.
  const int year = TextToInt(text);
  const size_t first = text.find_first_not_of(" \t");
  const bool digits = first != std::string_view::npos && text[first] >= '0' && text[first] <= '9';
  if (digits && year >= 0 && year < 100) return year < 50 ? 2000 + year : 1900 + year;
  return year;
}

}  // namespace

TDateTime TextToDate(std::string_view text) {
  if (text.empty()) return 0;
  TDateTime v;
  if (plat::os::TryStrToDate(text, v, FormatSettings())) return v;
  std::string_view sep;
  // The first separator found in this order decides how the parts are read: month/day/year,
  // year-month-day or day.month.year.
  for (std::string_view s : {"/", "-", "."})
    if (text.find(s) != std::string_view::npos) {
      sep = s;
      break;
    }
  if (sep.empty()) return 0;
  std::string rest(text);
  const std::string a = CutToken(rest, sep), b = CutToken(rest, sep);
  int year, month, day;
  if (sep == "/") month = TextToInt(a), day = TextToInt(b), year = YearPart(rest);
  else if (sep == "-") year = YearPart(a), month = TextToInt(b), day = TextToInt(rest);
  else day = TextToInt(a), month = TextToInt(b), year = YearPart(rest);
  // A year typed as "00" passes, since YearPart has already made it 2000.
  if (year == 0 || month == 0 || day == 0) return 0;
  return DateOf(year, month, day);
}

TDateTime TextToTime(std::string_view text) {
  TDateTime v;
  if (plat::os::TryStrToTime(text, v, FormatSettings())) return v;
  if (plat::os::TryStrToTime(GetToken(text, " ", 2), v, FormatSettings())) return v;
  return 0;
}

TDateTime TextToDateTime(std::string_view text) {
  const std::string trimmed = TrimStr(TrimStr(text, " "), "\t");
  TDateTime v;
  if (plat::os::TryStrToDateTime(trimmed, v, FormatSettings())) return v;
  std::string rest = trimmed;
  const TDateTime date = TextToDate(CutToken(rest, " "));
  if (date == 0) return 0;
  // An unreadable time counts as midnight and the date is kept.
  return Combine(date, rest.empty() ? 0 : TextToTime(rest));
}

TDateTime DateAdd(int n, std::string_view code, TDateTime date) {
  if (date == 0 || code.empty()) return date;
  const double day = std::trunc(date), time = TimeOf(date);
  int64_t months;
  switch (code[0] | 0x20) {
    case 'd': case 't': return CheckedDay(day + n, time);
    case 'w': return CheckedDay(day + 7.0 * n, time);
    case 'm': months = n; break;
    case 'q': months = 3 * int64_t{n}; break;
    case 's': months = 6 * int64_t{n}; break;
    case 'j': case 'y': months = 12 * int64_t{n}; break;
    default: return date;
  }
  int y, m, d;
  if (!TryDecodeDate(date, y, m, d)) return 0;
  // Months are counted from year 0, in 64 bits so a large n cannot overflow. 2024-01-31 plus one
  // month: 24289, so year 2024, month 2, and the day is cut from 31 to 29.
  const int64_t total = int64_t{y} * 12 + (m - 1) + months;
  if (total < 12 || total >= 10000 * 12) return 0;
  const int ny = static_cast<int>(total / 12), nm = static_cast<int>(total % 12) + 1;
  const TDateTime base = DateOf(ny, nm, std::min(d, DaysInMonth(ny, nm)));
  return base == 0 ? 0 : Combine(base, time);
}

TDateTime DateBound(std::string_view code, TDateTime date) {
  if (date == 0 || code.empty()) return date;
  const char c = code[0];
  // A lower-case code asks for the first day of the period, an upper-case one for the last.
  const bool first = c >= 'a' && c <= 'z';
  int y, m, d;
  if (!TryDecodeDate(date, y, m, d)) return 0;
  switch (c | 0x20) {
    case 'j': case 'y': return first ? DateOf(y, 1, 1) : DateOf(y, 12, 31);
    case 'm': return DateOf(y, m, first ? 1 : DaysInMonth(y, m));
    case 'q': {
      // First month of the quarter: August gives 7 / 3 * 3 + 1 = 7.
      const int q = (m - 1) / 3 * 3 + 1;
      return first ? DateOf(y, q, 1) : DateOf(y, q + 2, DaysInMonth(y, q + 2));
    }
    case 's': {
      const int h = m <= 6 ? 1 : 7;
      return first ? DateOf(y, h, 1) : DateOf(y, h + 5, DaysInMonth(y, h + 5));
    }
    case 'w': {
      const double day = std::trunc(date);
      // Day 0 (1899-12-30) was a Saturday: Monday is 0 in this count.
      const int64_t weekday = ((static_cast<int64_t>(day) + 5) % 7 + 7) % 7;
      // Day 2, a Monday, gives weekday 0 and so a week of days 2 to 8.
      return CheckedDay(first ? day - weekday : day + 6 - weekday, TimeOf(date));
    }
    default: return date;
  }
}

bool IsLeapYear(int year) noexcept {
  if (year < 50) year += 2000;
  else if (year < 100) year += 1900;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace quv
