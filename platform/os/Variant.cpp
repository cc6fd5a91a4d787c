/*
 * Stores a tagged value and converts it on request. FType decides which member holds the value:
 * FInt for integers and booleans, FFloat for floats, currency and dates, FStr for ANSI text and
 * bytes, FWide for UTF-16 text. Text converts to numbers and dates by way of AsAnsiString and the
 * locale's parsers. A conversion that finds no answer ends in CastError, which throws.
 */
#include "platform/os/Variant.h"

#include <cmath>

#include "platform/os/Charset.h"
#include "platform/os/Locale.h"

namespace plat::os {

Variant Variant::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

// The double constructor stores the amount and then the tag is changed; rounding to four decimals
// is left to AsCurrency.
Variant Variant::FromCurrency(double amount) {
  Variant v(amount);
  v.FType = varCurrency;
  return v;
}

Variant Variant::FromDate(double dateTime) {
  Variant v(dateTime);
  v.FType = varDate;
  return v;
}

Variant Variant::FromBytes(std::string_view bytes) {
  Variant v;
  v.FType = varByteArray;
  v.FStr.assign(bytes);
  return v;
}

std::string Variant::TypeName(TVarType t) {
  switch (t) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varBoolean: return "Boolean";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    case varUString: return "UnicodeString";
    case varByteArray: return "Array Byte";
    default: return "Unknown";
  }
}

void Variant::CastError(TVarType to) const {
  throw EVariantTypeCastError("Could not convert variant of type (" + TypeName(FType) + ") into type (" +
                              TypeName(to) + ")");
}

// Booleans count as integers, held as 0 or 1, so AsInt64 of true gives 1.
bool Variant::IsIntegerType() const {
  switch (FType) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varBoolean:
      return true;
    default:
      return false;
  }
}

bool Variant::IsFloatType() const {
  return FType == varSingle || FType == varDouble || FType == varCurrency || FType == varDate;
}

namespace {

bool TextToNumber(std::string_view text, long double& v) {
  return TryStrToFloat(text, v, UserFormatSettings().DecimalSeparator, true);
}

// Rounds under the current rounding mode, by default 2.5 to 2 and 3.5 to 4. The upper bound is
// exclusive because 2^63 itself does not fit an int64_t; infinities and NaN are refused first.
bool RoundToInt64(long double f, int64_t& out) {
  if (!std::isfinite(f)) return false;
  const long double r = std::nearbyintl(f);  // halves to the even neighbour
  if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L) return false;
  out = static_cast<int64_t>(r);
  return true;
}

}  // namespace

// An empty variant gives 0, while null falls through to the cast error.
int64_t Variant::AsInt64() const {
  if (FType == varEmpty) return 0;
  if (IsIntegerType()) return FInt;
  int64_t out;
  if (IsFloatType()) {
    if (RoundToInt64(FFloat, out)) return out;
  } else if (IsString()) {
    const std::string s = AsAnsiString();
    long double f;
    // Whole numbers are tried first so that long ones keep every digit; text such as "2.5" then
    // goes through the float parser and is rounded.
    if (TryStrToInt64(s, out)) return out;
    if (TextToNumber(s, f) && RoundToInt64(f, out)) return out;
  }
  CastError(varInt64);
}

int32_t Variant::AsInteger() const {
  const int64_t v = AsInt64();
  if (v < INT32_MIN || v > INT32_MAX) CastError(varInteger);
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  if (FType == varEmpty) return 0;
  if (IsIntegerType()) return static_cast<double>(FInt);
  if (IsFloatType()) return FFloat;
  if (IsString()) {
    long double f;
    if (TextToNumber(AsAnsiString(), f)) return static_cast<double>(f);
  }
  CastError(varDouble);
}

double Variant::AsCurrency() const {
  if (IsString()) {
    double c;
    if (TryStrToCurr(AsAnsiString(), c)) return c;
    CastError(varCurrency);
  }
  // Rounds to four decimals by scaling: 1.23456 becomes 12345.6, then 12346, then 1.2346.
  const double v = AsDouble();
  const double scaled = std::nearbyint(v * 10000.0);
  // The negated comparison also catches NaN, for which every ordered comparison is false.
  if (!(std::fabs(scaled) <= 9.2233720368547758e18)) CastError(varCurrency);
  return scaled / 10000.0;
}

double Variant::AsDateTime() const {
  if (IsString()) {
    const std::string s = AsAnsiString();
    TDateTime d;
    // Text that is no date with a time is tried as a time alone.
    if (TryStrToDateTime(s, d) || TryStrToTime(s, d)) return d;
    CastError(varDate);
  }
  // AsDouble would accept a boolean as 0 or 1, so it has to be refused before that call.
  if (FType == varBoolean) CastError(varDate);
  return AsDouble();
}

bool Variant::AsBoolean() const {
  if (FType == varEmpty) return false;
  if (IsIntegerType()) return FInt != 0;
  if (IsFloatType()) return FFloat != 0;
  if (IsString()) {
    // Upper-casing makes the two words match in any case; other text must read as a number, and
    // nonzero means true.
    const std::string s = AnsiUpperCase(AsAnsiString());
    if (s == "TRUE") return true;
    if (s == "FALSE") return false;
    long double f;
    if (TextToNumber(s, f)) return f != 0;
  }
  CastError(varBoolean);
}

std::string Variant::AsAnsiString() const {
  switch (FType) {
    case varEmpty:
    case varNull:
      return {};
    case varString:
    case varByteArray:
      return FStr;
    case varUString:
    case varOleStr:
      return WideToAnsi(FWide);
    case varBoolean:
      return FInt ? "True" : "False";
    case varSingle:
      return FloatToStr(static_cast<float>(FFloat));
    case varDouble:
      return FloatToStr(FFloat);
    case varCurrency:
      return CurrToStr(FFloat);
    case varDate: {
      // A value with no whole days but a fraction is a time of day: 0.5 prints as noon without a
      // date. Exactly 0 goes on to the date branch.
      if (std::trunc(FFloat) == 0 && FFloat != 0) return TimeToStr(FFloat);
      int y, m, d;
      // The decoded parts are not used; the call checks that the date can be decoded before it is
      // formatted.
      if (!TryDecodeDate(FFloat, y, m, d)) CastError(varString);
      return DateTimeToStr(FFloat);
    }
    default:
      if (IsIntegerType()) return std::to_string(FInt);
      CastError(varString);
  }
}

std::u16string Variant::AsWideString() const {
  if (FType == varUString || FType == varOleStr) return FWide;
  return AnsiToWide(AsAnsiString());
}

// UTF-16 text is refused rather than converted, since it has no stored ANSI bytes.
std::string Variant::AsBytes() const {
  if (FType == varByteArray || FType == varString) return FStr;
  CastError(varByteArray);
}

// Tags must match before values are compared, so an Integer 1 differs from an Int64 1. Two empty
// or two null variants reach the last line, where both FStr are empty.
bool operator==(const Variant& a, const Variant& b) {
  if (a.FType != b.FType) return false;
  if (a.IsIntegerType()) return a.FInt == b.FInt;
  if (a.IsFloatType()) return a.FFloat == b.FFloat;
  if (a.FType == varUString || a.FType == varOleStr) return a.FWide == b.FWide;
  return a.FStr == b.FStr;
}

}  // namespace plat::os
