#pragma once
// The common base of the engine's ciphers and hashes, TProtection: an object
// that transforms data buffer by buffer for an action and can be chained to
// a second protection that then sees every buffer after it. Beside it the
// binary-to-text formats (TStringFormat and its registry) and the small bit
// routines the ciphers and hashes share.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Exception.h"
#include "platform/os/Stream.h"

namespace vlm {

// ---------------------------------------------------------------------------
// Exceptions

// A protection chain that would close a loop.
class EProtection : public plat::os::Exception {
public:
  using Exception::Exception;
};

// A text format that does not exist or input that does not fit it.
class EStringFormat : public plat::os::Exception {
public:
  using Exception::Exception;
};

// ---------------------------------------------------------------------------
// Bit routines

inline uint32_t ROL(uint32_t Value, uint32_t Shift) noexcept { return std::rotl(Value, static_cast<int>(Shift & 31)); }
inline uint32_t ROR(uint32_t Value, uint32_t Shift) noexcept { return std::rotr(Value, static_cast<int>(Shift & 31)); }
inline uint32_t SwapInteger(uint32_t Value) noexcept {
  return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}
// Dest[i] := Source1[i] xor Source2[i] for Size bytes; Dest may be either source.
void XorBuffers(const void* Source1, const void* Source2, int32_t Size, void* Dest) noexcept;
// The difference of the first unequal byte pair (Buffer1 - Buffer2), 0 when equal.
int32_t CompareBytes(const void* Buffer1, const void* Buffer2, int32_t Size) noexcept;
// Overwrites Size bytes with Value in a way the compiler may not drop as a
// dead store (key material is wiped even when it is never read again).
void FillSecure(void* Buffer, size_t Size, uint8_t Value) noexcept;

// Little- and big-endian 32-bit loads and stores from unaligned bytes.
inline uint32_t LoadLE32(const uint8_t* P) noexcept {
  uint32_t v;
  std::memcpy(&v, P, 4);
  if constexpr (std::endian::native == std::endian::big) v = SwapInteger(v);
  return v;
}
inline void StoreLE32(uint8_t* P, uint32_t V) noexcept {
  if constexpr (std::endian::native == std::endian::big) V = SwapInteger(V);
  std::memcpy(P, &V, 4);
}
inline uint32_t LoadBE32(const uint8_t* P) noexcept {
  uint32_t v;
  std::memcpy(&v, P, 4);
  if constexpr (std::endian::native == std::endian::little) v = SwapInteger(v);
  return v;
}
inline void StoreBE32(uint8_t* P, uint32_t V) noexcept {
  if constexpr (std::endian::native == std::endian::little) V = SwapInteger(V);
  std::memcpy(P, &V, 4);
}

// ---------------------------------------------------------------------------
// TProtection

enum TPAction : uint8_t { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };
using TPActions = uint8_t;  // a set of TPAction: bit (1 << action)
inline constexpr TPActions PActionSet(TPAction Action) noexcept { return static_cast<TPActions>(1u << Action); }
inline constexpr TPActions AllPActions = 0x1F;

class TProtection {
public:
  explicit TProtection(std::shared_ptr<TProtection> AProtection = nullptr);
  virtual ~TProtection();
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;

  const std::shared_ptr<TProtection>& Protection() const noexcept { return FProtection; }
  // Raises EProtection when Value's chain leads back to this object.
  void SetProtection(std::shared_ptr<TProtection> Value);
  TPActions Actions() const noexcept { return FActions; }
  void SetActions(TPActions Value) noexcept { FActions = Value; }

  virtual void BeginAction(TPAction Action);
  virtual void EndAction(TPAction Action);
  virtual void TransformBuffer(void* Buffer, int32_t Size, TPAction Action);
  // DataSize < 0: the whole of Source from position 0. Dest nil: in place.
  virtual void CodeStream(plat::os::TStream* Source, plat::os::TStream* Dest, int32_t DataSize, TPAction Action);
  virtual void CodeFile(const std::string& Source, const std::string& Dest, TPAction Action);
  virtual std::string CodeString(const std::string& Source, TPAction Action, int32_t Format);
  virtual int32_t CodeBuffer(void* Buffer, int32_t BufferSize, TPAction Action);

  // No class identity is computed in this system: always raises.
  [[noreturn]] static void Identity();

protected:
  bool HasAction(TPAction Action) const noexcept { return (FActions & PActionSet(Action)) != 0; }

private:
  std::shared_ptr<TProtection> FProtection;
  TPActions FActions = AllPActions;
};

// Raises the general exception "Not implemented N" (or the given text) for
// the slots that have no body in this system.
[[noreturn]] void RaiseNotImplemented(const char* Text);

// ---------------------------------------------------------------------------
// Text formats. A format "class" is its one constant instance; all
// conversions are const and keep no state. A Len below 0 means: up to the
// first zero byte.

class TStringFormat;
using TStringFormatClass = const TStringFormat*;

class TStringFormat {
public:
  virtual ~TStringFormat() = default;
  // Decodes text in this format into bytes.
  virtual std::string ToStr(const char* Value, int32_t Len) const;
  // Encodes bytes into this format.
  virtual std::string StrTo(const char* Value, int32_t Len) const;
  virtual std::string Name() const;
  virtual int32_t Format() const { return 1; }
  virtual bool IsValid(const char* Value, int32_t Len, bool ToStr) const;
  virtual const char* ClassName() const { return "TStringFormat"; }

  static TStringFormatClass Class();

protected:
  TStringFormat() = default;
};

class TStringFormat_HEX : public TStringFormat {
public:
  std::string ToStr(const char* Value, int32_t Len) const override;
  std::string StrTo(const char* Value, int32_t Len) const override;
  std::string Name() const override;
  int32_t Format() const override { return 16; }
  bool IsValid(const char* Value, int32_t Len, bool ToStr) const override;
  const char* ClassName() const override { return "TStringFormat_HEX"; }
  // The format's alphabet.
  virtual const char* CharTable() const;

  static TStringFormatClass Class();

protected:
  TStringFormat_HEX() = default;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
public:
  std::string Name() const override;
  int32_t Format() const override { return 1016; }
  const char* ClassName() const override { return "TStringFormat_HEXL"; }
  const char* CharTable() const override;

  static TStringFormatClass Class();

protected:
  TStringFormat_HEXL() = default;
};

// Base64 with the alphabet A-Z a-z 0-9 + / and "=" as the pad character.
class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
  std::string ToStr(const char* Value, int32_t Len) const override;
  std::string StrTo(const char* Value, int32_t Len) const override;
  std::string Name() const override;
  int32_t Format() const override { return 4196; }
  bool IsValid(const char* Value, int32_t Len, bool ToStr) const override;
  const char* ClassName() const override { return "TStringFormat_MIME64"; }
  const char* CharTable() const override;

  static TStringFormatClass Class();

protected:
  TStringFormat_MIME64() = default;
};

class TStringFormat_UU : public TStringFormat {
public:
  std::string ToStr(const char* Value, int32_t Len) const override;
  std::string StrTo(const char* Value, int32_t Len) const override;
  std::string Name() const override;
  int32_t Format() const override { return 21845; }
  bool IsValid(const char* Value, int32_t Len, bool ToStr) const override;
  const char* ClassName() const override { return "TStringFormat_UU"; }
  virtual const char* CharTable() const;

  static TStringFormatClass Class();

protected:
  TStringFormat_UU() = default;
};

class TStringFormat_XX : public TStringFormat_UU {
public:
  std::string Name() const override;
  int32_t Format() const override { return 22616; }
  const char* ClassName() const override { return "TStringFormat_XX"; }
  const char* CharTable() const override;

  static TStringFormatClass Class();

protected:
  TStringFormat_XX() = default;
};

// The default format number (-1 stands for it): Base64.
inline constexpr int32_t DefaultStringFormat = 4196;

// Registry. A class with the number of a registered one replaces it in place;
// others are appended; classes numbered -1 are skipped.
void RegisterStringFormats(const std::vector<TStringFormatClass>& Classes);
// The registered classes, in order.
std::vector<TStringFormatClass> RegisteredStringFormats();
// The registered class with that number (-1: the default), or nullptr.
TStringFormatClass StringFormatById(int32_t Format);
std::string EncodeToFormat(const void* Value, int32_t Len, int32_t Format);
std::string DecodeFromFormat(const void* Value, int32_t Len, int32_t Format);

}  // namespace vlm
