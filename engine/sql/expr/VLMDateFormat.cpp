/*
 * Converts between TDateTime values and text under a mask such as DD.MM.YYYY. The constructor
 * splits the mask once into keyword and literal tokens; the other methods walk that list to write
 * a date, read one back through a cursor, or derive a size, a type or a debug listing. A keyword's
 * place in the table is also its token type, and types are compared by range, so table and enum
 * must share one order: date parts, time parts, then literal text.
 */
#include "engine/sql/expr/VLMDateFormat.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/foundation/VLMExcept.h"
#include "platform/os/Exception.h"
#include "platform/os/Format.h"
#include "platform/os/Locale.h"

namespace vlm {

const std::string_view DateFormatKeywords[dfText] = {
    "YYYY", "YY",   "YEAR", "Q",   "MONTH", "MON", "MM", "M",  "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",    "HH12", "HH24", "HH",   "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM"};

namespace {

constexpr size_t LongestKeyword = 5;  // MONTH

constexpr std::array<std::string_view, 12> RomanMonths = {"I",   "II", "III", "IV", "V",  "VI",
                                                          "VII", "VIII", "IX", "X", "XI", "XII"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Number(int Value, int Width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", Width, Value);
  return buf;
}

// The type of the keyword at the start of Text, longest first; dfText when
// none starts there. Length receives the keyword's length.
TDateFormatType KeywordAt(std::string_view Text, size_t& Length) {
  char upper[LongestKeyword];
  const size_t n = std::min(LongestKeyword, Text.size());
  for (size_t i = 0; i < n; ++i) upper[i] = AsciiUpper(Text[i]);
  // Trying the longest prefix first keeps a short keyword from splitting a longer one: MONTH would
  // otherwise be read as MON followed by TH. Without a match Length ends at 0.
  for (Length = n; Length > 0; --Length)
    for (int t = 0; t < dfText; ++t)
      if (DateFormatKeywords[t] == std::string_view(upper, Length)) return static_cast<TDateFormatType>(t);
  return dfText;
}

// Hour 0-23 on the 12-hour clock: 1 to 12.
int Hour12(int Hour) { return Hour % 12 == 0 ? 12 : Hour % 12; }

// 1 for Monday to 7 for Sunday; day 0 (1899-12-30) was a Saturday.
int IsoDayOfWeek(TDateTime Date) {
  // Day 0 gives 5 + 1 = 6, Saturday, and day 2 gives 0 + 1 = 1, Monday. The second + 7 and % 7
  // bring negative remainders back into 0 to 6: day -6 leaves -1, which becomes 6 and so 7,
  // Sunday.
  int64_t day = static_cast<int64_t>(Date);
  return static_cast<int>(((day + 5) % 7 + 7) % 7) + 1;
}

// Walks the text while ToDate reads it.
class TDateReader {
public:
  TDateReader(std::string_view Text, std::string_view Mask) : FText(Text), FMask(Mask) {}

  // Width characters as a decimal integer.
  int Fixed(size_t Width) {
    Need(Width);
    return Integer(Width);
  }
  // One character, or two when the second is a digit too.
  int OneOrTwo() {
    Need(1);
    return Integer(FPos + 1 < FText.size() && IsDigit(FText[FPos + 1]) ? 2 : 1);
  }
  // Up to MaxDigits digits, at least one.
  int Digits(size_t MaxDigits) {
    size_t n = 0;
    while (n < MaxDigits && FPos + n < FText.size() && IsDigit(FText[FPos + n])) ++n;
    // Without a digit this asks for one character more than is left, so Need always raises and
    // Integer never gets a width of 0.
    if (n == 0) Need(FText.size() - FPos + 1);
    return Integer(n);
  }
  // The index of the longest of Names that stands here, ignoring case.
  template <class Names>
  int Name(const Names& List, const char* What) {
    int best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < List.size(); ++i) {
      const std::string_view name = List[i];
      // Accepting only a strictly longer name makes the match independent of list order, so VIII
      // wins over V, VI and VII. The second test keeps substr inside the text.
      if (name.size() <= bestLength || FPos + name.size() > FText.size()) continue;
      if (plat::os::AnsiUpperCase(FText.substr(FPos, name.size())) == plat::os::AnsiUpperCase(name))
        best = static_cast<int>(i), bestLength = name.size();
    }
    if (best < 0) {
      // A literal of the mask may have skipped past the end of the text.
      const std::string_view rest = FPos < FText.size() ? FText.substr(FPos) : std::string_view();
      throw plat::os::EConvertError(plat::os::Format("'%s' is not a valid %s", {std::string(rest), What}));
    }
    FPos += bestLength;
    return best;
  }
  std::string_view Take(size_t Width) {
    Need(Width);
    const std::string_view part = FText.substr(FPos, Width);
    FPos += Width;
    return part;
  }
  // A literal is passed over by its length, without comparing characters. FPos may land beyond the
  // end of the text, so Need and Name test for that before reading.
  void Skip(size_t Width) { FPos += Width; }

private:
  // A fixed-width part is never read past the end of the text.
  void Need(size_t Width) const {
    // The position is tested first because, with FPos beyond the end, the unsigned subtraction
    // would wrap to a huge number and pass.
    if (FPos > FText.size() || FText.size() - FPos < Width)
      throw plat::os::EConvertError(plat::os::Format("'%s' is too short for the date format '%s'",
                                                     {std::string(FText), std::string(FMask)}));
  }
  int Integer(size_t Width) {
    const std::string_view part = FText.substr(FPos, Width);
    int32_t value;
    if (!plat::os::TryStrToInt(part, value))
      throw plat::os::EConvertError(plat::os::Format("'%s' is not a valid integer value", {std::string(part)}));
    FPos += Width;
    return value;
  }

  std::string_view FText;
  std::string_view FMask;
  size_t FPos = 0;
};

}  // namespace

TDateFormater::TDateFormater(std::string_view DateFormat) : FMask(DateFormat) {
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) FDateFormat.push_back({dfText, std::move(literal)});
    literal.clear();
  };
  for (size_t pos = 0; pos < DateFormat.size();) {
    const char c = DateFormat[pos];
    if (c == '\'' || c == '"') {
      flush();
      const size_t close = DateFormat.find(c, pos + 1);
      const size_t end = close == std::string_view::npos ? DateFormat.size() : close;
      // Quoted text skips the keyword search, so letters such as H or D can stand in it. Without a
      // closing quote it runs to the mask's end.
      FDateFormat.push_back({dfText, std::string(DateFormat.substr(pos + 1, end - pos - 1))});
      pos = close == std::string_view::npos ? end : close + 1;
      continue;
    }
    size_t length;
    const TDateFormatType type = KeywordAt(DateFormat.substr(pos), length);
    if (type == dfText) {
      literal += c;
      ++pos;
      continue;
    }
    flush();
    FDateFormat.push_back({type, std::string(DateFormat.substr(pos, length))});
    pos += length;
  }
  flush();
}

std::string TDateFormater::ToString(TDateTime dt) const {
  const plat::os::TFormatSettings& fs = plat::os::UserFormatSettings();
  int y = 0, m = 0, d = 0;
  bool decoded = false;
  // Decoding waits for the first date token, so a mask of time parts alone never raises for a date
  // that cannot be decoded.
  auto date = [&] {
    if (!decoded && !plat::os::TryDecodeDate(dt, y, m, d)) throw plat::os::EConvertError("Invalid date");
    decoded = true;
  };
  int h, n, s, ms;
  plat::os::DecodeTime(dt, h, n, s, ms);

  std::string out;
  for (const TDateFormatToken& t : FDateFormat) {
    if (t.TokenType <= dfD) date();
    switch (t.TokenType) {
      case dfYYYY: case dfYEAR: out += Number(y, 4); break;
      case dfYY: out += Number(y % 100, 2); break;
      case dfQ: out += std::to_string((m - 1) / 3 + 1); break;
      case dfMONTH: out += fs.LongMonthNames[m - 1]; break;
      case dfMON: out += fs.ShortMonthNames[m - 1]; break;
      case dfMM: out += Number(m, 2); break;
      case dfM: out += std::to_string(m); break;
      case dfRM: out += RomanMonths[m - 1]; break;
      // The name index counts Sunday as 0: ISO day 7 wraps to 0 and Monday stays 1.
      case dfDDD: out += fs.ShortDayNames[IsoDayOfWeek(dt) % 7]; break;
      case dfDD: out += Number(d, 2); break;
      case dfDAY: out += fs.LongDayNames[IsoDayOfWeek(dt) % 7]; break;
      case dfDY:
        out += std::to_string(static_cast<int>(plat::os::EncodeDate(y, m, d) - plat::os::EncodeDate(y, 1, 1)) + 1);
        break;
      case dfDW: out += std::to_string(IsoDayOfWeek(dt)); break;
      case dfD: out += std::to_string(d); break;
      // HH and H mean the 12-hour clock on output: 15:00 is written as 03, and only an AMPM token
      // tells it from three in the morning.
      case dfHH12: case dfHH: out += Number(Hour12(h), 2); break;
      case dfHH24: out += Number(h, 2); break;
      case dfH12: case dfH: out += std::to_string(Hour12(h)); break;
      case dfH24: out += std::to_string(h); break;
      case dfNN: out += Number(n, 2); break;
      case dfN: out += std::to_string(n); break;
      case dfSS: out += Number(s, 2); break;
      case dfS: out += std::to_string(s); break;
      case dfAMPM: out += h >= 12 ? "PM" : "AM"; break;
      case dfText: out += t.Text; break;
    }
  }
  return out;
}

TDateTime TDateFormater::ToDate(std::string_view str) const {
  const plat::os::TFormatSettings& fs = plat::os::UserFormatSettings();
  TDateReader r(str, FMask);
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool hasYear = false;
  // The AM/PM word is kept until the loop ends, because the mask may place it before the hour.
  enum { NoHalf, AM, PM } half = NoHalf;
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY: case dfYEAR: year = r.Fixed(4), hasYear = true; break;
      // Two-digit years split at 30: 29 becomes 2029 and 30 becomes 1930.
      case dfYY: year = r.Fixed(2), year += year < 30 ? 2000 : 1900, hasYear = true; break;
      // A quarter stands for its first month, so 3 gives 3 * 2 + 1 = 7. A month token later in the
      // mask overwrites it.
      case dfQ: month = 3 * (r.Fixed(1) - 1) + 1; break;
      case dfMONTH: month = r.Name(fs.LongMonthNames, "month name") + 1; break;
      case dfMON: month = r.Name(fs.ShortMonthNames, "month name") + 1; break;
      case dfMM: month = r.Fixed(2); break;
      case dfM: month = r.OneOrTwo(); break;
      case dfRM: month = r.Name(RomanMonths, "month in Roman numerals") + 1; break;
      // Day names, day of year and weekday number are read to move past them; their values do not
      // enter the result.
      case dfDDD: r.Name(fs.ShortDayNames, "day name"); break;
      case dfDD: day = r.Fixed(2); break;
      case dfDAY: r.Name(fs.LongDayNames, "day name"); break;
      case dfDY: r.Digits(3); break;
      case dfDW: r.Fixed(1); break;
      case dfD: day = r.OneOrTwo(); break;
      case dfHH24: hour = r.Fixed(2); break;
      case dfHH12: case dfHH: case dfH24: case dfH12: case dfH: hour = r.OneOrTwo(); break;
      case dfNN: minute = r.Fixed(2); break;
      case dfN: minute = r.OneOrTwo(); break;
      case dfSS: second = r.Fixed(2); break;
      case dfS: second = r.OneOrTwo(); break;
      case dfAMPM: {
        const std::string word = plat::os::AnsiUpperCase(r.Take(2));
        if (word == "PM") half = PM;
        else if (word == "AM") half = AM;
        else throw EVLMException(30129, "AM/PM word expected, but '%s' found", {word});
        break;
      }
      case dfText: r.Skip(t.Text.size()); break;
    }
  }
  // The 12-hour clock runs 12, 1, ..., 11: 12 AM is midnight, 12 PM noon.
  if (half == PM && hour != 12) hour += 12;
  if (half == AM && hour == 12) hour = 0;
  const TDateTime time = plat::os::EncodeTime(hour, minute, second, 0);
  if (!hasYear) return time;  // a time on day 0, 1899-12-30
  const TDateTime date = plat::os::EncodeDate(year, month, day);
  // Before day 0 the fraction still counts forward from midnight but is stored as a magnitude:
  // 06:00 on day -1 is -1 - 0.25 = -1.25, not -0.75.
  return date < 0 ? date - time : date + time;
}

// Adds a fixed allowance per token, so MM/DD/YYYY gives 2 + 1 + 2 + 1 + 4 = 10. The default of 2
// also serves parts written with one or two digits.
int32_t TDateFormater::GetStringMaxSize() const {
  int32_t size = 0;
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY: case dfYEAR: case dfRM: case dfDY: size += 4; break;
      case dfQ: size += 1; break;
      case dfMONTH: size += 9; break;
      case dfMON: case dfDDD: size += 3; break;
      case dfDAY: size += 12; break;
      case dfText: size += static_cast<int32_t>(t.Text.size()); break;
      default: size += 2; break;
    }
  }
  return size;
}

// Literals do not count: YYYY-MM gives aftDate and HH24:NN gives aftTime. A mask with both kinds,
// or with neither, gives aftDateTime.
TVLMAdvancedFieldType TDateFormater::GetDataType() const {
  bool date = false, time = false;
  for (const TDateFormatToken& t : FDateFormat) {
    if (t.TokenType <= dfD) date = true;
    else if (t.TokenType <= dfAMPM) time = true;
  }
  if (date && !time) return aftDate;
  if (time && !date) return aftTime;
  return aftDateTime;
}

std::string TDateFormater::DebugGetTotenList() const {
  std::string out;
  for (size_t i = 0; i < FDateFormat.size(); ++i) {
    const TDateFormatToken& t = FDateFormat[i];
    out += std::to_string(i + 1) + " <df";
    // The keyword table has no entry for dfText, so a literal gets its name here instead of
    // indexing past the end.
    out += t.TokenType == dfText ? std::string_view("Text") : DateFormatKeywords[t.TokenType];
    out += "> = '" + t.Text + "'\r\n";
  }
  return out;
}

}  // namespace vlm
