#pragma once
// Date format masks such as "DD.MM.YYYY HH24:NN": TDateFormater (spelled so)
// cuts a mask into keywords and literal text once, then writes date-time
// values as text by it and reads texts back into date-time values. The SQL
// functions TOSTRING and TODATE create one formater per mask.
//
// Keywords (any letter case; the longest one wins, so MONTH before MON
// before MM before M):
//   YYYY, YEAR  year, 4 digits          YY    year, 2 digits (read: below 30
//   Q           quarter, 1 digit              is 20yy, else 19yy)
//   MONTH, MON  long / short month name MM, M month with / without a 0
//   RM          month in Roman numerals DD, D day with / without a 0
//   DAY, DDD    long / short day name   DY    day of the year
//   DW          day of the week, 1 Monday to 7 Sunday
//   HH24, H24   hour 0-23 with / without a 0
//   HH12, HH    hour 1-12 with a 0      H12, H  hour 1-12 without
//   NN, N       minute                  SS, S   second
//   AMPM        "AM" or "PM"
// Any other character is literal text; text in single or double quotes is
// literal as a whole ('Q' is the letter, not the quarter). Names come from
// the fixed German tables of the platform's locale.
//
// Reading (ToDate) walks the mask over the text: numbers take their fixed
// width, or one or two digits for the forms without a leading 0; names and
// Roman numerals are matched without regard to case; literal text skips as
// many characters as it has, without comparing them. A mask with a year but
// no month or day reads them as 1; a mask without a year gives a time on day
// 0 (1899-12-30). "AM" and "PM" apply to the hour wherever they stand
// ("12:30 AM" is 0:30, "12:30 PM" 12:30). Text left over is ignored.
//
// Errors: 30129 "AM/PM word expected, but '%s' found" (EVLMException) for
// another word where AMPM stands; plat::os::EConvertError for a text too
// short for the mask, a part that is no number or name, and an impossible
// date or time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMSQLTypes.h"

namespace vlm {

enum TDateFormatType : uint8_t {
  dfYYYY, dfYY, dfYEAR, dfQ, dfMONTH, dfMON, dfMM, dfM, dfRM, dfDDD, dfDD, dfDAY, dfDY, dfDW, dfD,  // date
  dfHH12, dfHH24, dfHH, dfH12, dfH24, dfH, dfNN, dfN, dfSS, dfS, dfAMPM,                          // time
  dfText,  // literal text
};

// The keywords by type, upper case (dfYYYY ... dfAMPM).
extern const std::string_view DateFormatKeywords[dfText];

struct TDateFormatToken {
  TDateFormatType TokenType;
  std::string Text;  // the keyword as written in the mask, or the literal text
};

class TDateFormater {
public:
  explicit TDateFormater(std::string_view DateFormat);

  const std::vector<TDateFormatToken>& Tokens() const { return FDateFormat; }

  // dt written by the mask. Raises plat::os::EConvertError when the mask
  // needs the date and dt lies outside years 1 to 9999.
  std::string ToString(TDateTime dt) const;
  // The date-time read from str by the mask.
  TDateTime ToDate(std::string_view str) const;
  // The longest text ToString can give.
  int32_t GetStringMaxSize() const;
  // aftDate for date keywords only, aftTime for time keywords only,
  // aftDateTime for both or neither.
  TVLMAdvancedFieldType GetDataType() const;
  // One line per token: "<number> <dfKEYWORD> = '<text>'".
  std::string DebugGetTotenList() const;

private:
  std::string FMask;
  std::vector<TDateFormatToken> FDateFormat;
};

}  // namespace vlm
