#pragma once
// The platform's variant: a value of one of a fixed set of types, tagged
// with the classic variant type codes (varInteger = 3, varString = 0x100, ...)
// that callers and error texts rely on. Dataset fields exchange values
// through it. ANSI strings are Windows-1252 bytes, like all engine text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Exception.h"

namespace plat::os {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;   // ANSI string
inline constexpr TVarType varUString = 0x0102;  // UTF-16 string
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByteArray = varArray | varByte;

// A variant could not be converted to the type asked for.
class EVariantTypeCastError : public Exception {
public:
  using Exception::Exception;
};

class Variant {
public:
  Variant() = default;  // varEmpty
  static Variant Null();

  Variant(int8_t v) : FType(varShortInt), FInt(v) {}
  Variant(uint8_t v) : FType(varByte), FInt(v) {}
  Variant(int16_t v) : FType(varSmallint), FInt(v) {}
  Variant(uint16_t v) : FType(varWord), FInt(v) {}
  Variant(int32_t v) : FType(varInteger), FInt(v) {}
  Variant(uint32_t v) : FType(varLongWord), FInt(v) {}
  Variant(int64_t v) : FType(varInt64), FInt(v) {}
  Variant(float v) : FType(varSingle), FFloat(v) {}
  Variant(double v) : FType(varDouble), FFloat(v) {}
  Variant(bool v) : FType(varBoolean), FInt(v ? 1 : 0) {}
  Variant(std::string v) : FType(varString), FStr(std::move(v)) {}
  Variant(const char* v) : FType(varString), FStr(v ? v : "") {}
  Variant(std::u16string v) : FType(varUString), FWide(std::move(v)) {}
  Variant(const char16_t* v) : FType(varUString), FWide(v ? v : u"") {}

  static Variant FromCurrency(double amount);
  static Variant FromDate(double dateTime);
  static Variant FromBytes(std::string_view bytes);

  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  // Empty or null.
  bool IsClear() const { return FType == varEmpty || FType == varNull; }
  bool IsString() const { return FType == varString || FType == varUString || FType == varOleStr; }

  // Conversions; raise EVariantTypeCastError when the value cannot be
  // converted (a null or empty variant converts to nothing but strings,
  // where it gives the empty string).
  int64_t AsInt64() const;
  int32_t AsInteger() const;
  double AsDouble() const;
  double AsCurrency() const;
  double AsDateTime() const;
  bool AsBoolean() const;
  std::string AsAnsiString() const;
  std::u16string AsWideString() const;
  // The raw bytes of a byte array or a string.
  std::string AsBytes() const;

  // Same type and same value (empty equals empty, null equals null).
  friend bool operator==(const Variant& a, const Variant& b);

  // The type's name as used in conversion messages ("Integer", "String").
  static std::string TypeName(TVarType t);

private:
  [[noreturn]] void CastError(TVarType to) const;
  bool IsIntegerType() const;
  bool IsFloatType() const;

  TVarType FType = varEmpty;
  int64_t FInt = 0;
  double FFloat = 0;
  std::string FStr;      // varString, byte arrays
  std::u16string FWide;  // varUString, varOleStr
};

}  // namespace plat::os
