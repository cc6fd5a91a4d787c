#include "engine/sql/expr/VLMDecimalRounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vlm {

static_assert(std::numeric_limits<long double>::digits == 64, "the extended type is the 80-bit x87 value");

namespace {

constexpr long double Two63 = 9223372036854775808.0L;
constexpr long double MaxRoundTolerance = 0.125L;  // of the unit rounded to

// Nearest integer, a half to the even neighbour, for |x| < 2^63; the same
// as the processor's default rounding into a 64-bit integer, but whatever
// rounding mode the thread has set.
long double RoundHalfEven(long double x) {
  const long double f = std::floor(x);
  const long double d = x - f;  // exact: x and f are close
  if (d > 0.5L) return f + 1;
  if (d < 0.5L) return f;
  return std::fmod(f, 2.0L) == 0 ? f : f + 1;
}

}  // namespace

long double RoundDecimal(int32_t Digits, uint8_t Mode, long double Value, double Epsilon) {
  if (IsNanOrInfinite(Value) || Mode == rmNone) return Value;
  const int32_t digits = std::clamp(Digits, -MaxRoundDigits, MaxRoundDigits);
  // Repeated multiplication, as the rounding has always scaled.
  long double p = 1;
  for (int32_t i = digits < 0 ? -digits : digits; i > 0; --i) p *= 10;
  const long double tolerance = std::fabs(Value * Epsilon);
  const long double g = digits >= 0 ? Value * p : Value / p;
  // The tolerance grows with the value. Past a quarter of a unit the ranges
  // around a whole number and around a half overlap, and the modes would move
  // a large value by the tolerance itself (1e15 rounded half-even gave
  // 1000000000000001). An eighth keeps them apart; a value that large carries
  // no fraction worth the tolerance at this place anyway.
  const long double f = std::min(digits >= 0 ? tolerance * p : tolerance / p, MaxRoundTolerance);
  // Beyond 2^63 (or when the tolerance is no number) the scaled value has no
  // fraction left to round and no 64-bit integer to round into.
  if (!(std::fabs(g) + f + 1 < Two63)) return Value;

  const long double a = std::fabs(g);
  long double n;
  switch (Mode) {
    case rmHalfEven:
      n = RoundHalfEven(g - f);
      if (std::fmod(n, 2.0L) != 0) n = RoundHalfEven(g + f);
      break;
    case rmHalfPos: n = RoundHalfEven(g + f); break;
    case rmHalfNeg: n = RoundHalfEven(g - f); break;
    case rmHalfDown: n = RoundHalfEven(a - f); break;
    case rmHalfUp: n = RoundHalfEven(a + f); break;
    case rmRndNeg: n = RoundHalfEven(g + f - 0.5L); break;
    case rmRndPos: n = RoundHalfEven(g - f + 0.5L); break;
    case rmRndDown: n = RoundHalfEven(a + f - 0.5L); break;
    case rmRndUp: n = RoundHalfEven(a - f + 0.5L); break;
    default: n = RoundHalfEven(g); break;
  }
  long double result = digits >= 0 ? n / p : n * p;
  // The modes that worked on the magnitude give the sign back.
  if ((Mode == rmHalfDown || Mode == rmHalfUp || Mode == rmRndDown || Mode == rmRndUp) && Value < 0) result = -result;
  // Only a multiple of the largest power of ten can step past the range.
  return std::isfinite(result) ? result : Value;
}

long double RoundDecimalDefault(int32_t Digits, uint8_t Mode, double Value) {
  return RoundDecimal(Digits, Mode, Value, RoundDecimalEpsilon);
}

bool IsNanOrInfinite(long double Value) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &Value, sizeof Value);
  uint64_t mantissa;
  uint16_t signAndExponent;
  std::memcpy(&mantissa, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);
  return (signAndExponent & 0x7FFF) == 0x7FFF && mantissa != 0;
}

TRoundingMode RoundingModeOfWord(TReservedWord Word) {
  switch (Word) {
    case rwHALFEVEN: return rmHalfEven;
    case rwHALFPOS: return rmHalfPos;
    case rwHALFNEG: return rmHalfNeg;
    case rwHALFDOWN: return rmHalfDown;
    case rwHALFUP: return rmHalfUp;
    case rwRNDNEG: return rmRndNeg;
    case rwRNDPOS: return rmRndPos;
    case rwRNDDOWN: return rmRndDown;
    case rwRNDUP: return rmRndUp;
    default: return rmNone;
  }
}

}  // namespace vlm
