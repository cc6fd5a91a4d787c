#include "engine/sql/expr/VLMDecimalRounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vlm;

namespace {

struct RoundCase {
  int32_t Digits;
  uint8_t Mode;
  double Value;
  double Expected;  // worked out by hand
};

}  // namespace

TEST(VLMDecimalRounding, TenModesAgainstHandWorkedValues) {
  const std::vector<RoundCase> cases = {
      // Exact halves, both signs, in every mode.
      {0, 1, 2.5, 2}, {0, 1, -2.5, -2}, {0, 1, 3.5, 4}, {0, 1, -3.5, -4},
      {0, 2, 2.5, 3}, {0, 2, -2.5, -2},
      {0, 3, 2.5, 2}, {0, 3, -2.5, -3},
      {0, 4, 2.5, 2}, {0, 4, -2.5, -2},
      {0, 5, 2.5, 3}, {0, 5, -2.5, -3},
      {0, 6, 2.5, 2}, {0, 6, -2.5, -3},
      {0, 7, 2.5, 3}, {0, 7, -2.5, -2},
      {0, 8, 2.5, 2}, {0, 8, -2.5, -2},
      {0, 9, 2.5, 3}, {0, 9, -2.5, -3},
      {0, 0, 2.5, 2.5}, {0, 0, -2.5, -2.5},
      // Just below a half: the nearest modes go down in magnitude.
      {0, 1, 2.4999, 2}, {0, 2, 2.4999, 2}, {0, 3, 2.4999, 2}, {0, 4, 2.4999, 2}, {0, 5, 2.4999, 2},
      {0, 6, 2.4999, 2}, {0, 7, 2.4999, 3}, {0, 8, 2.4999, 2}, {0, 9, 2.4999, 3},
      {0, 1, -2.4999, -2}, {0, 2, -2.4999, -2}, {0, 3, -2.4999, -2}, {0, 4, -2.4999, -2}, {0, 5, -2.4999, -2},
      {0, 6, -2.4999, -3}, {0, 7, -2.4999, -2}, {0, 8, -2.4999, -2}, {0, 9, -2.4999, -3},
      // Just above a half.
      {0, 1, 2.5001, 3}, {0, 4, 2.5001, 3}, {0, 3, -2.5001, -3}, {0, 2, -2.5001, -3},
      // The directed modes on values that are no half.
      {0, 6, 2.7, 2}, {0, 6, -2.3, -3}, {0, 7, 2.3, 3}, {0, 8, -2.7, -2}, {0, 9, 2.1, 3}, {0, 9, -2.1, -3},
      // Decimal halves stored a little below or above: 2.675 is
      // 2.67499999999999982..., 2.665 is 2.66500000000000003..., 1.005 is
      // 1.00499999999999989..., 0.135 is 0.13500000000000000888...
      {2, 1, 2.675, 2.68}, {2, 1, 2.665, 2.66}, {2, 1, 0.125, 0.12}, {2, 1, 0.135, 0.14},
      {2, 5, 1.005, 1.01}, {2, 4, 1.005, 1.0}, {2, 2, -1.005, -1.0}, {2, 3, -1.005, -1.01},
      {2, 5, -2.675, -2.68}, {2, 4, -2.675, -2.67},
      // Cents just below a half cent stay below.
      {2, 5, 2.6749, 2.67}, {2, 1, 0.0049, 0.0}, {2, 5, 0.005, 0.01},
      // Whole numbers stay themselves in every mode.
      {0, 7, 2.0, 2}, {0, 9, 2.0, 2}, {0, 6, -7.0, -7}, {0, 8, -7.0, -7}, {2, 7, 1.1, 1.1}, {2, 9, 0.07, 0.07},
      {0, 1, 0.0, 0.0}, {3, 9, 0.0, 0.0},
      // To tens, hundreds, thousands.
      {-2, 5, 1250, 1300}, {-2, 4, 1250, 1200}, {-1, 1, 25, 20}, {-1, 1, 35, 40}, {-1, 9, 0.001, 10},
      {-3, 6, -1, -1000}, {-3, 7, -1, 0}, {-2, 1, -1250, -1200},
      // Other mode numbers: nearest, halves to even, no tolerance.
      {0, 10, 2.5, 2}, {0, 200, 3.5, 4}, {2, 255, 2.675, 2.67},
  };
  for (const RoundCase& c : cases) {
    const long double got = RoundDecimalDefault(c.Digits, c.Mode, c.Value);
    EXPECT_EQ(static_cast<double>(got), c.Expected)
        << "ROUND(" << c.Value << ", " << c.Digits << ") in mode " << int(c.Mode);
  }
}

TEST(VLMDecimalRounding, ValuesBeyondTheScaleComeBackUnchanged) {
  const double big = 123456789012345678.0;  // * 100 passes 2^63
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    EXPECT_EQ(RoundDecimalDefault(2, mode, big), big) << int(mode);
    EXPECT_EQ(RoundDecimalDefault(0, mode, -1e300), -1e300) << int(mode);
    EXPECT_EQ(RoundDecimalDefault(400, mode, 0.1), 0.1) << int(mode);
    EXPECT_EQ(RoundDecimalDefault(-1, mode, 1e30), 1e30) << int(mode);
  }
  // Below 2^63 the scaled value still rounds.
  EXPECT_EQ(static_cast<double>(RoundDecimalDefault(0, 9, 4611686018427387904.0)), 4611686018427387904.0);
}

TEST(VLMDecimalRounding, LargeValuesKeepTheirDigits) {
  // Where the relative tolerance would reach a sizeable part of the unit,
  // rounding must not move a value that is already round.
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    EXPECT_EQ(static_cast<double>(RoundDecimalDefault(0, mode, 1e15)), 1e15) << int(mode);
    EXPECT_EQ(static_cast<double>(RoundDecimalDefault(0, mode, -1e16)), -1e16) << int(mode);
    EXPECT_EQ(static_cast<double>(RoundDecimalDefault(4, mode, 123456789012.345)), 123456789012.345) << int(mode);
  }
  // 12345678901234.565 is stored as 12345678901234.564453125.
  EXPECT_EQ(static_cast<double>(RoundDecimalDefault(2, 1, 12345678901234.565)), 12345678901234.56);
  EXPECT_EQ(static_cast<double>(RoundDecimalDefault(2, 9, 12345678901234.565)), 12345678901234.57);
  EXPECT_EQ(static_cast<double>(RoundDecimalDefault(2, 8, -12345678901234.565)), -12345678901234.56);
}

TEST(VLMDecimalRounding, AbsurdDigitCountsAreClamped) {
  const int32_t extremes[] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                              MaxRoundDigits + 1, -MaxRoundDigits - 1, -5000};
  for (int32_t digits : extremes)
    for (uint8_t mode = 1; mode <= 9; ++mode) {
      const long double r = RoundDecimalDefault(digits, mode, 1234.5678);
      EXPECT_TRUE(std::isfinite(r)) << digits << " " << int(mode);
      if (digits > 0) {
        EXPECT_EQ(static_cast<double>(r), 1234.5678) << digits << " " << int(mode);
      }
    }
  // Far past every value: the nearest multiple is 0.
  EXPECT_EQ(RoundDecimalDefault(std::numeric_limits<int32_t>::min(), 1, 1234.5678), 0);
  // The largest extended values stay finite at the coarsest place.
  const long double top = std::numeric_limits<long double>::max();
  EXPECT_TRUE(std::isfinite(RoundDecimal(-MaxRoundDigits, rmRndUp, top, RoundDecimalEpsilon)));
}

TEST(VLMDecimalRounding, NaNsInfinitiesAndModeZeroPassThrough) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  EXPECT_EQ(RoundDecimal(2, rmHalfEven, inf, RoundDecimalEpsilon), inf);
  EXPECT_EQ(RoundDecimal(2, rmRndUp, -inf, RoundDecimalEpsilon), -inf);
  EXPECT_TRUE(std::isnan(RoundDecimal(2, rmHalfUp, nan, RoundDecimalEpsilon)));
  EXPECT_EQ(RoundDecimal(2, rmNone, 2.675L, RoundDecimalEpsilon), 2.675L);
  // A tolerance that is no number leaves the value alone rather than
  // producing a NaN.
  EXPECT_EQ(RoundDecimal(2, rmHalfUp, 2.675L, std::numeric_limits<double>::quiet_NaN()), 2.675L);

  EXPECT_TRUE(IsNanOrInfinite(inf));
  EXPECT_TRUE(IsNanOrInfinite(-inf));
  EXPECT_TRUE(IsNanOrInfinite(nan));
  EXPECT_TRUE(IsNanOrInfinite(std::numeric_limits<long double>::signaling_NaN()));
  for (long double v : {0.0L, -0.0L, 1.0L, std::numeric_limits<long double>::max(),
                        std::numeric_limits<long double>::denorm_min(), -std::numeric_limits<long double>::max()})
    EXPECT_FALSE(IsNanOrInfinite(v)) << static_cast<double>(v);
  EXPECT_EQ(RoundDecimalEpsilon, 5.481726184209375e-16);
}

TEST(VLMDecimalRounding, ModeWords) {
  const TReservedWord words[] = {rwHALFEVEN, rwHALFPOS, rwHALFNEG, rwHALFDOWN, rwHALFUP,
                                 rwRNDNEG,   rwRNDPOS,  rwRNDDOWN, rwRNDUP};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(RoundingModeOfWord(words[i]), i + 1);
  EXPECT_EQ(RoundingModeOfWord(rwROUND), rmNone);
  EXPECT_EQ(RoundingModeOfWord(rwNone), rmNone);
}
