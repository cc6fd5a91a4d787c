#pragma once
// TCurrency: an amount of money as a whole number of ten-thousandths in 64
// bits. Balances are added in it, never in doubles, so that a thousand
// postings of 0.10 make exactly 100.00 and a reversal takes back exactly
// what was applied. Fields hold amounts as doubles rounded to four
// decimals; the conversion rounds to the nearest ten-thousandth.
#include <cmath>
#include <compare>
#include <cstdint>

namespace quv {

class TCurrency {
public:
  constexpr TCurrency() = default;
  static constexpr TCurrency FromUnits(int64_t Units) {
    TCurrency c;
    c.FUnits = Units;
    return c;
  }
  static TCurrency FromDouble(double Value) { return FromUnits(std::llround(Value * 10000.0)); }

  constexpr int64_t Units() const { return FUnits; }
  double AsDouble() const { return static_cast<double>(FUnits) / 10000.0; }
  constexpr bool IsZero() const { return FUnits == 0; }

  constexpr TCurrency operator-() const { return FromUnits(-FUnits); }
  constexpr TCurrency operator+(TCurrency Other) const { return FromUnits(FUnits + Other.FUnits); }
  constexpr TCurrency operator-(TCurrency Other) const { return FromUnits(FUnits - Other.FUnits); }
  constexpr TCurrency operator*(int64_t Factor) const { return FromUnits(FUnits * Factor); }
  constexpr TCurrency& operator+=(TCurrency Other) {
    FUnits += Other.FUnits;
    return *this;
  }
  constexpr TCurrency& operator-=(TCurrency Other) {
    FUnits -= Other.FUnits;
    return *this;
  }
  constexpr auto operator<=>(const TCurrency&) const = default;

private:
  int64_t FUnits = 0;
};

}  // namespace quv
