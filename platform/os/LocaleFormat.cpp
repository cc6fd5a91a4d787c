// Number, date, time and currency texts of the user's locale.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/os/Exception.h"
#include "platform/os/Locale.h"

namespace plat::os {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Magnitude as unsigned 64-bit; false on overflow or bad digits.
bool ParseMagnitude(std::string_view s, uint64_t& mag) {
  int base = 10;
  // Hex is marked by a leading "$" or "0x", so "$1F" and "0x1F" both give 31.
  if (!s.empty() && s[0] == '$') {
    base = 16, s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16, s.remove_prefix(2);
  }
  // A bare prefix or sign leaves nothing here; returning now also keeps the s[0] below in bounds.
  if (s.empty()) return false;
  // Parsing must stop exactly at the end of the text, so "12a" fails, and a magnitude of 2^64 or
  // more comes back as an error in ec.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag, base);
  return ec == std::errc() && p == s.data() + s.size() && (base == 16 || IsDigit(s[0]));
}

bool ParseInteger(std::string_view text, int64_t lo, int64_t hi, int64_t& value) {
  std::string_view s = Trim(text);
  bool neg = false;
  // The sign is taken off before the base prefix is looked for, so "-$10" is -16.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) neg = s[0] == '-', s.remove_prefix(1);
  uint64_t mag;
  if (!ParseMagnitude(s, mag)) return false;
  if (neg) {
    // The magnitude of lo is built without negating lo itself, which would overflow for INT64_MIN.
    // For INT32_MIN it is 2147483647 + 1 = 2147483648.
    if (mag > static_cast<uint64_t>(-(lo + 1)) + 1) return false;
    // Going through mag - 1 lets the lowest value pass: 2^63 becomes -(2^63 - 1) - 1, while 2^63
    // itself does not fit int64_t. Zero is handled apart so that mag - 1 cannot wrap.
    value = mag == 0 ? 0 : -static_cast<int64_t>(mag - 1) - 1;
  } else {
    // Hex digits follow the same limit and never wrap to a negative number: "$FFFFFFFF" fails for
    // a 32-bit target.
    if (mag > static_cast<uint64_t>(hi)) return false;
    value = static_cast<int64_t>(mag);
  }
  return true;
}

// Lays out the digits and decimal exponent of a shortest representation
// in general notation: fixed for exponents -5 .. 14, else "d,dddE[-]x".
std::string GeneralFromScientific(const char* begin, const char* end, char sep) {
  std::string s(begin, end);
  bool neg = false;
  if (!s.empty() && s[0] == '-') neg = true, s.erase(0, 1);
  // to_chars spells the non-finite values as words without an exponent, so they must leave before
  // the search for 'e'.
  if (s == "inf") return neg ? "-INF" : "INF";
  if (s == "nan") return "NAN";
  const auto e = s.find('e');
  // The exponent is read with its sign: "1.5e+05" gives 5, "1.5e-07" gives -7.
  const int exp = std::atoi(s.c_str() + e + 1);
  std::string digits;
  // Collects the mantissa digits without the point, so "1.5e+05" leaves "15"; the value is then
  // 1.5 times ten to exp.
  for (size_t i = 0; i < e; ++i)
    if (IsDigit(s[i])) digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (digits == "0") {
    out = "0";
  } else if (exp >= 15 || exp < -5) {
    // With ',' as separator, 1.5e+20 becomes "1,5E20" and 1e-07 becomes "1E-7"; a positive
    // exponent gets no plus sign.
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += sep + digits.substr(1);
    out += "E" + std::to_string(exp);
  } else if (exp < 0) {
    out = "0";
    out += sep;
    // For 1.5e-03 this adds -(-3) - 1 = 2 zeros before "15", giving "0,0015".
    out += std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    // An exponent of exp means exp + 1 digits before the separator: 1.5e+04 is padded to "15000",
    // and 1.2345e+01 is split into "12" and "345".
    const size_t intLen = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out = digits + std::string(intLen - digits.size(), '0');
    } else {
      out = digits.substr(0, intLen) + sep + digits.substr(intLen);
    }
  }
  // Negative zero loses its sign and prints as "0".
  return neg && out != "0" ? "-" + out : out;
}

// to_chars without a precision gives the fewest digits that read back as the same value of type F.
// The type therefore matters: 0.1f yields 0.1, but widened to double first it would show the
// digits of its rounding error.
template <class F>
std::string ShortestText(F value, char sep) {
  char buf[80];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return GeneralFromScientific(buf, r.ptr, sep);
}

// The month indexes the table, so it must be 1 to 12 on entry.
constexpr int DaysInMonth(int year, int month) {
  constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Days from 0001-01-01 (day 1) in the proleptic Gregorian calendar.
int64_t DayNumber(int y, int m, int d) {
  int64_t n = 0;
  const int64_t py = y - 1;
  // Counts the full years before y with their leap days. For 1899-12-30 that is 1898 * 365 + 474 -
  // 18 + 4 = 693230; the months up to November add 334 and the day 30, which makes 693594.
  n = py * 365 + py / 4 - py / 100 + py / 400;
  for (int i = 1; i < m; ++i) n += DaysInMonth(y, i);
  return n + d;
}

// Day zero of a TDateTime: encoding subtracts this and decoding adds it, so 1900-01-01 is 2 and
// 1899-12-29 is -1.
constexpr int64_t DateDelta = 693594;  // day number of 1899-12-30
constexpr int64_t MaxDayNumber = 3652059;  // 9999-12-31

// The width is a minimum, filled with zeros: 7 gives "07" at width 2 and "7" at width 1.
void AppendNumber(std::string& out, int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  out += buf;
}

// Writes the date and time parts of a value by a format of the tokens
// d dd m mm yy yyyy h hh n nn s ss z zzz; other characters are copied.
std::string FormatDateTime(std::string_view fmt, int y, int mo, int d, int h, int mi, int s, int ms) {
  std::string out;
  for (size_t i = 0; i < fmt.size();) {
    // Setting bit 0x20 folds ASCII letters to lower case, so "DD" and "dd" are one token. It
    // serves the comparison alone; copied characters come from fmt unchanged.
    const char c = static_cast<char>(fmt[i] | 0x20);
    size_t run = 1;
    while (i + run < fmt.size() && static_cast<char>(fmt[i + run] | 0x20) == c) ++run;
    switch (c) {
      case 'd': AppendNumber(out, d, run >= 2 ? 2 : 1); break;
      // The letter m is always the month; minutes are written with n.
      case 'm': AppendNumber(out, mo, run >= 2 ? 2 : 1); break;
      // Fewer than four letters give the last two digits of the year, so 2005 is "05" for "yy".
      case 'y': if (run >= 4) AppendNumber(out, y, 4); else AppendNumber(out, y % 100, 2); break;
      case 'h': AppendNumber(out, h, run >= 2 ? 2 : 1); break;
      case 'n': AppendNumber(out, mi, run >= 2 ? 2 : 1); break;
      case 's': AppendNumber(out, s, run >= 2 ? 2 : 1); break;
      case 'z': AppendNumber(out, ms, run >= 3 ? 3 : 1); break;
      default: out.append(fmt.substr(i, run)); break;
    }
    i += run;
  }
  return out;
}

// Reads 1 to maxDigits digits at s[pos].
bool ReadNumber(std::string_view s, size_t& pos, int maxDigits, int& value, int& digits) {
  // The digit count includes leading zeros and goes back to the caller, which needs it to tell
  // "24" from "0024" or ".5" from ".005". Digits beyond the maximum stay unread at pos.
  value = 0, digits = 0;
  while (pos < s.size() && IsDigit(s[pos]) && digits < maxDigits) value = value * 10 + (s[pos++] - '0'), ++digits;
  return digits > 0;
}

bool ParseDatePart(std::string_view s, size_t& pos, const TFormatSettings& fs, TDateTime& value) {
  int d, m, y, nd, nm, ny;
  // The order is day, month, year, with the separator taken from fs; ShortDateFormat plays no
  // part. Each test also steps pos past the separator.
  if (!ReadNumber(s, pos, 2, d, nd) || pos >= s.size() || s[pos++] != fs.DateSeparator) return false;
  if (!ReadNumber(s, pos, 2, m, nm) || pos >= s.size() || s[pos++] != fs.DateSeparator) return false;
  if (!ReadNumber(s, pos, 4, y, ny) || (ny != 2 && ny != 4)) return false;
  // Two-digit years fall in 1950 to 2049: 49 is 2049 and 50 is 1950. The digit count decides, so
  // "0049" stays year 49.
  if (ny == 2) y += y < 50 ? 2000 : 1900;
  return TryEncodeDate(y, m, d, value);
}

bool ParseTimePart(std::string_view s, size_t& pos, const TFormatSettings& fs, TDateTime& value) {
  int h, mi, sec = 0, ms = 0, n;
  if (!ReadNumber(s, pos, 2, h, n) || pos >= s.size() || s[pos++] != fs.TimeSeparator) return false;
  if (!ReadNumber(s, pos, 2, mi, n)) return false;
  // Seconds are optional, and a fraction is looked for only after them. Whatever follows the time
  // is left at pos for the caller to judge.
  if (pos < s.size() && s[pos] == fs.TimeSeparator) {
    ++pos;
    if (!ReadNumber(s, pos, 2, sec, n)) return false;
    if (pos < s.size() && (s[pos] == fs.DecimalSeparator || s[pos] == '.')) {
      ++pos;
      if (!ReadNumber(s, pos, 3, ms, n)) return false;
      // Scales the fraction to milliseconds by its digit count: ",5" becomes 500 and ",05" becomes
      // 50.
      for (; n < 3; ++n) ms *= 10;
    }
  }
  return TryEncodeTime(h, mi, sec, ms, value);
}

}  // namespace

const TFormatSettings& UserFormatSettings() noexcept {
  // Built once, on the first call, and shared by reference from then on. DateToStr recognises this
  // object by its address.
  static const TFormatSettings settings;
  return settings;
}

bool TryStrToInt(std::string_view text, int32_t& value) noexcept {
  int64_t v;
  if (!ParseInteger(text, INT32_MIN, INT32_MAX, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) noexcept {
  return ParseInteger(text, INT64_MIN, INT64_MAX, value);
}

bool TryStrToFloat(std::string_view text, long double& value, char DecimalSeparator,
                   bool AlsoAcceptDot) noexcept {
  std::string_view s = Trim(text);
  // A copy in the form strtold reads: it needs a terminating zero, which a string_view does not
  // promise, and "." as separator.
  std::string norm;
  norm.reserve(s.size());
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) norm += s[i++];
  bool digits = false, sep = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c)) {
      digits = true, norm += c;
    } else if (!sep && (c == DecimalSeparator || (AlsoAcceptDot && c == '.'))) {
      sep = true, norm += '.';
    } else {
      break;
    }
  }
  // At least one digit is needed on either side of the separator: ",5" and "5," pass, "," and "-"
  // do not. Words such as "inf" end here too.
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    norm += 'e', ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) norm += s[i++];
    bool expDigits = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) expDigits = true, norm += s[i];
    if (!expDigits) return false;
  }
  if (i != s.size()) return false;
  // strtold reads "." as the separator in the "C" locale the program runs in;
  // the text has been normalised to that form above.
  char* end = nullptr;
  const long double v = std::strtold(norm.c_str(), &end);
  // A value too large for long double, such as 1e99999, comes back infinite and is refused.
  if (end != norm.c_str() + norm.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool TryStrToCurr(std::string_view text, double& value, const TFormatSettings& fs) noexcept {
  std::string_view s = Trim(text);
  const std::string_view sym = fs.CurrencyString;
  // The symbol is removed from one end, the front being tried first. A text that is no longer than
  // the symbol is left as it is.
  if (!sym.empty() && s.size() > sym.size()) {
    if (s.substr(0, sym.size()) == sym) s = Trim(s.substr(sym.size()));
    else if (s.substr(s.size() - sym.size()) == sym) s = Trim(s.substr(0, s.size() - sym.size()));
  }
  long double v;
  if (!TryStrToFloat(s, v, fs.DecimalSeparator)) return false;
  // Rounds to four decimals: 1.23456 becomes 12345.6, then 12346, and is stored as 1.2346.
  const long double scaled = std::nearbyintl(v * 10000.0L);
  // The amount in ten-thousandths must stay within the signed 64-bit range, which limits it to
  // about 922337203685477.58.
  if (!(std::fabs(scaled) <= 9223372036854775807.0L)) return false;
  value = static_cast<double>(scaled / 10000.0L);
  return true;
}

std::string FloatToStr(double value, const TFormatSettings& fs) { return ShortestText(value, fs.DecimalSeparator); }
std::string FloatToStr(float value, const TFormatSettings& fs) { return ShortestText(value, fs.DecimalSeparator); }
std::string FloatToStr(long double value, const TFormatSettings& fs) {
  return ShortestText(value, fs.DecimalSeparator);
}

std::string CurrToStr(double value, const TFormatSettings& fs) {
  // The amount as four decimals, printed without trailing zeros.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", value);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  // The point stops the removal of zeros, so 100 goes from "100.0000" to "100." and keeps its own
  // zeros.
  if (s.back() == '.') s.pop_back();
  // A tiny negative amount such as -0.00001 rounds to "-0.0000" and is shown without a sign.
  if (s == "-0") s = "0";
  for (char& c : s)
    if (c == '.') c = fs.DecimalSeparator;
  return s;
}

bool IsValidDate(int year, int month, int day) noexcept {
  // The month is checked before DaysInMonth uses it as an index, so the order of these tests
  // matters.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) noexcept {
  if (!IsValidDate(year, month, day)) return false;
  value = static_cast<double>(DayNumber(year, month, day) - DateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) noexcept {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  // The time as a fraction of a day, below 1 for every accepted input: 06:00 is 21600000 /
  // 86400000 = 0.25.
  value = (((hour * 60 + min) * 60 + sec) * 1000.0 + msec) / 86400000.0;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v;
  if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime v;
  if (!TryEncodeTime(hour, min, sec, msec, v)) throw EConvertError("Invalid argument to time encode");
  return v;
}

TDateTime Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  // A leap second can make tm_sec 60, which EncodeTime would refuse with an exception, so it is
  // held at 59.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ts.tv_nsec / 1000000));
}

bool TryDecodeDate(TDateTime value, int& year, int& month, int& day) noexcept {
  if (!std::isfinite(value)) return false;
  // The day is the whole part (toward zero); the fraction, also of negative
  // values, is the time of day.
  const double whole = std::trunc(value);
  // The range is tested on the double, before the cast, because converting a value too large for
  // int64_t is undefined.
  if (whole + DateDelta < 1 || whole + DateDelta > MaxDayNumber) return false;
  int64_t n = static_cast<int64_t>(whole) + DateDelta - 1;  // days since 0001-01-01
  // Peels off cycles of 400, 100, 4 and 1 years, which have 146097, 36524, 1461 and 365 days
  // without the extra leap day at their end.
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  // The last day of a 400-year cycle divides to a fifth century: for 2000-12-31 the rest is 146096
  // = 4 * 36524. It belongs to the fourth, hence 3.
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  // The same holds for the 366th day of a leap year that closes a four-year cycle, such as
  // 2024-12-31.
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  month = 1;
  while (n >= DaysInMonth(year, month)) n -= DaysInMonth(year, month++);
  day = static_cast<int>(n) + 1;
  return true;
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) noexcept {
  // The sign is dropped because the fraction counts forward within the day for negative values
  // too: -1.25 is 06:00 on 1899-12-29. A non-finite value reads as midnight.
  const double frac = std::isfinite(value) ? std::fabs(value - std::trunc(value)) : 0;
  int64_t ms = std::llround(frac * 86400000.0);
  // A fraction just under 1 can round up to a full day. It is held at 23:59:59.999, since
  // TryDecodeDate cuts the day on its own and would not carry it.
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
  int y, m, d;
  if (!TryDecodeDate(value, y, m, d)) throw EConvertError("Invalid date");
  // Other settings objects may hold a different format, so they bypass the text kept below.
  if (&fs != &UserFormatSettings()) return FormatDateTime(fs.ShortDateFormat, y, m, d, 0, 0, 0, 0);
  // The user's settings never change, so a day's text in them stays: an
  // entry line shows the same posting date record after record.
  struct TLast {
    int Y = 0, M = 0, D = 0;
    std::string Text;
  };
  // One per thread, so no lock is needed.
  thread_local TLast last;
  if (last.Text.empty() || last.Y != y || last.M != m || last.D != d)
    last = TLast{y, m, d, FormatDateTime(fs.ShortDateFormat, y, m, d, 0, 0, 0, 0)};
  return last.Text;
}

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
  int h, mi, s, ms;
  DecodeTime(value, h, mi, s, ms);
  return FormatDateTime(fs.LongTimeFormat, 0, 0, 0, h, mi, s, ms);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
  std::string out = DateToStr(value, fs);
  int h, mi, s, ms;
  DecodeTime(value, h, mi, s, ms);
  // Midnight shows the date alone. Milliseconds do not count here, so 00:00:00.500 is also shown
  // without a time.
  if (h || mi || s) {
    out += ' ';
    out += FormatDateTime(fs.LongTimeFormat, 0, 0, 0, h, mi, s, ms);
  }
  return out;
}

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& fs) noexcept {
  const std::string_view s = Trim(text);
  size_t pos = 0;
  return ParseDatePart(s, pos, fs, value) && pos == s.size();
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& fs) noexcept {
  const std::string_view s = Trim(text);
  size_t pos = 0;
  return ParseTimePart(s, pos, fs, value) && pos == s.size();
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs) noexcept {
  const std::string_view s = Trim(text);
  size_t pos = 0;
  // Parsed into locals so that value changes only on success; a date without a time counts as
  // midnight.
  TDateTime date, time = 0;
  if (!ParseDatePart(s, pos, fs, date)) return false;
  if (pos < s.size()) {
    if (!IsBlank(s[pos])) return false;
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (!ParseTimePart(s, pos, fs, time) || pos != s.size()) return false;
  }
  // For days before day zero the time moves the value away from zero: day -1 at 06:00 is -1.25,
  // the form TryDecodeDate and DecodeTime split again.
  value = date < 0 ? date - time : date + time;
  return true;
}

}  // namespace plat::os
