#pragma once
// Decimal rounding of floating-point values in ten modes, on the 80-bit
// extended type (long double).
//
// A binary value rarely holds a decimal half exactly: 2.675 is stored as
// 2.67499999999999982... So a value within a small relative tolerance of a
// half counts as the half, and a value within it of a whole number counts as
// that number: 2.675 rounds to 2.68 half-even, and 2.0 stays 2 when rounded
// towards plus infinity.
//
// Modes (the words are the third argument of SQL ROUND):
//   0           no rounding: the value is returned unchanged
//   1 HALFEVEN  nearest; a half to the even neighbour (ROUND's default)
//   2 HALFPOS   nearest; a half towards plus infinity
//   3 HALFNEG   nearest; a half towards minus infinity
//   4 HALFDOWN  nearest; a half towards zero
//   5 HALFUP    nearest; a half away from zero
//   6 RNDNEG    always towards minus infinity (floor)
//   7 RNDPOS    always towards plus infinity (ceiling)
//   8 RNDDOWN   always towards zero (truncation)
//   9 RNDUP     always away from zero
//   any other   nearest, a half to the even neighbour, without tolerance
//
// The tolerance is |Value * Epsilon| but at most an eighth of the unit rounded
// to: beyond that it would swallow the value's own digits.
//
// Limits: Digits is clamped to -MaxRoundDigits .. MaxRoundDigits (the powers
// of ten the extended type holds), and a value whose scaled magnitude reaches
// 2^63 has no digit left to round at that place and is returned unchanged, as
// are NaNs and infinities. The result is therefore always finite for a finite
// value.
#include <bit>
#include <cstdint>

#include "engine/foundation/VLMConst.h"

namespace vlm {

enum TRoundingMode : uint8_t {
  rmNone = 0,
  rmHalfEven = 1,
  rmHalfPos = 2,
  rmHalfNeg = 3,
  rmHalfDown = 4,
  rmHalfUp = 5,
  rmRndNeg = 6,
  rmRndPos = 7,
  rmRndDown = 8,
  rmRndUp = 9,
};

// The relative tolerance of RoundDecimalDefault, about 2.47 times the
// double's machine epsilon.
inline constexpr double RoundDecimalEpsilon = std::bit_cast<double>(uint64_t{0x3CC3C0000001E5ED});

inline constexpr int32_t MaxRoundDigits = 4932;

// Value rounded to Digits decimal digits (negative: to tens, hundreds, ...)
// in Mode, treating values within |Value * Epsilon| of a half or a whole
// number as that half or number.
long double RoundDecimal(int32_t Digits, uint8_t Mode, long double Value, double Epsilon);
// RoundDecimal with RoundDecimalEpsilon: the entry point of SQL ROUND.
long double RoundDecimalDefault(int32_t Digits, uint8_t Mode, double Value);

// True for every NaN and both infinities: all 15 exponent bits of the 80-bit
// value set and a mantissa that is not zero.
bool IsNanOrInfinite(long double Value);

// The mode of a ROUND mode word (HALFEVEN 1 ... RNDUP 9); rmNone for any
// other reserved word.
TRoundingMode RoundingModeOfWord(TReservedWord Word);

}  // namespace vlm
