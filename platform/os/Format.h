#pragma once
// Format: printf-like formatting with the rules of the classic Pascal RTL
// that the engine's messages were written for:
//   "%" ["index:"] ["-"] [width] ["." precision] type
// with the types d u e f g n m p s x (case-insensitive) and "%%". Width and
// precision may be "*" (taken from the next integer argument). A type that
// does not fit its argument, or too few arguments, raises EConvertError;
// arguments left over are ignored.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace plat::os {

// One argument of Format; converts implicitly from the usual value types.
class TVarRec {
public:
  enum class Kind { Int, UInt, Float, Str, Ptr, Bool };

  TVarRec(int v) : FKind(Kind::Int), FInt(v) {}
  TVarRec(long v) : FKind(Kind::Int), FInt(v) {}
  TVarRec(long long v) : FKind(Kind::Int), FInt(v) {}
  TVarRec(unsigned v) : FKind(Kind::UInt), FUInt(v) {}
  TVarRec(unsigned long v) : FKind(Kind::UInt), FUInt(v) {}
  TVarRec(unsigned long long v) : FKind(Kind::UInt), FUInt(v) {}
  TVarRec(short v) : FKind(Kind::Int), FInt(v) {}
  TVarRec(unsigned short v) : FKind(Kind::UInt), FUInt(v) {}
  TVarRec(signed char v) : FKind(Kind::Int), FInt(v) {}
  TVarRec(unsigned char v) : FKind(Kind::UInt), FUInt(v) {}
  TVarRec(char v) : FKind(Kind::Str), FStr(1, v) {}
  TVarRec(bool v) : FKind(Kind::Bool), FInt(v ? 1 : 0) {}
  TVarRec(double v) : FKind(Kind::Float), FFloat(v) {}
  TVarRec(float v) : FKind(Kind::Float), FFloat(v) {}
  TVarRec(long double v) : FKind(Kind::Float), FFloat(v) {}
  TVarRec(const char* v) : FKind(Kind::Str), FStr(v ? v : "") {}
  TVarRec(std::string_view v) : FKind(Kind::Str), FStr(v) {}
  TVarRec(const std::string& v) : FKind(Kind::Str), FStr(v) {}
  TVarRec(const void* v) : FKind(Kind::Ptr), FPtr(v) {}

  Kind GetKind() const { return FKind; }
  long long AsInt() const { return FInt; }
  unsigned long long AsUInt() const { return FUInt; }
  long double AsFloat() const { return FFloat; }
  const std::string& AsStr() const { return FStr; }
  const void* AsPtr() const { return FPtr; }

private:
  Kind FKind;
  long long FInt = 0;
  unsigned long long FUInt = 0;
  long double FFloat = 0;
  std::string FStr;
  const void* FPtr = nullptr;
};

// Separators used by the floating-point types n, m, f, e, g.
struct TFormatChars {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  std::string CurrencyString = "\xE2\x82\xAC";  // the euro sign, UTF-8
  int CurrencyDecimals = 2;
};

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args);
std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args,
                   const TFormatChars& chars);

}  // namespace plat::os
