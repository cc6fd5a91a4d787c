#pragma once
// TVLMVariant: the engine's typed value that may be null. Every constant,
// parameter, field value, key and intermediate result passes through it.
// It owns (or borrows) one data block in exactly the storage form of its base
// type, so a value goes into a record buffer or an index key untranslated.
//
// Beside the class: ConvertValue (one raw value from one base type into
// another), CompareRawValues / CompareKeyValues (two raw values, with the
// locale's collation for text) and CopyValueToNewBuffer.
//
// Stream form: type (1 byte), null flag (1 byte: 0 or 255), and for a value
// with data its size (int32, little-endian) and the data block.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMTypes.h"
#include "platform/os/Locale.h"
#include "platform/os/Stream.h"
#include "platform/os/Variant.h"

namespace vlm {

class TVLMVariant {
public:
  explicit TVLMVariant(TVLMBaseFieldType DataType = bftUnknown) : FDataType(DataType) {}
  ~TVLMVariant() { Clear(); }
  TVLMVariant(const TVLMVariant&) = delete;
  TVLMVariant& operator=(const TVLMVariant&) = delete;
  // Moving hands over the block (owned or linked); the source is left a
  // null value of bftUnknown.
  TVLMVariant(TVLMVariant&& Other) noexcept { Steal(Other); }
  TVLMVariant& operator=(TVLMVariant&& Other) {
    if (this != &Other) {
      Clear();
      Steal(Other);
    }
    return *this;
  }

  TVLMBaseFieldType DataType() const { return FDataType; }
  // On a null value only the type changes; a value with data is cast, and
  // when the cast fails it becomes null of the new type.
  void SetDataType(TVLMBaseFieldType Value);
  int32_t DataSize() const { return FDataSize; }
  uint8_t* pData() const { return FPData; }
  bool IsDataLinked() const { return FIsDataLinked; }
  // A value without data is null whatever its flag says.
  bool IsNull() const { return FIsNull || !FPData; }

  // Frees an owned block: no data, size 0, not linked, null, of DataType.
  void Clear(TVLMBaseFieldType DataType = bftUnknown);
  // Sets the null flag only; type, size and block stay.
  void SetNull(TVLMBaseFieldType DataType = bftUnknown);
  // Takes Source's type, size and null flag, and a copy of its block
  // (CopyDataFlag) or a link to it.
  void Assign(const TVLMVariant& Source, bool CopyDataFlag);
  // Takes Size bytes at Buffer as a value of DataType (not null): copied,
  // reusing an owned block of the same size, or linked.
  void SetData(const void* Buffer, int32_t Size, TVLMBaseFieldType DataType, bool CopyDataFlag);
  // False for a null value and the empty string; raises 20056 when MaxSize
  // (unless -1) is below DataSize; otherwise copies DataSize bytes.
  bool CopyDataToAddress(void* Buffer, int32_t MaxSize) const;
  void LoadFromStream(plat::os::TStream& Stream);
  void SaveToStream(plat::os::TStream& Stream) const;
  // Converts the value in place; on failure it is left as it was.
  void Cast(TVLMBaseFieldType NewDataType);

  bool IsNumericDataType() const { return IsNumericBaseType(FDataType); }
  bool IsStringDataType() const { return IsStringBaseType(FDataType); }
  bool IsWideStringDataType() const { return IsWideStringBaseType(FDataType); }
  bool IsBlobDataType() const { return IsBlobBaseType(FDataType); }
  bool IsDateTimeDataType() const { return IsDateTimeBaseType(FDataType); }
  // Characters of a string value; -1 for a null or non-string value.
  int32_t StrLen() const;

  // Arithmetic in place (unary minus; Self op Value). On failure Self keeps
  // its type and data.
  void InvertValue();
  void Add(const TVLMVariant& Value);
  void Sub(const TVLMVariant& Value);
  void Mul(const TVLMVariant& Value);
  void Division(const TVLMVariant& Value);

  TVLMCompareResult Compare(const TVLMVariant& Value, bool TrueFalseNullLogic, bool CaseInsensitive,
                            bool PartialKey) const;

  // A wide string whose text Windows-1252 can hold becomes a bftVarchar.
  void TryToReduceWideStringToAnsiString();

  // Typed access. A write converts into the value's type (a value of
  // bftUnknown takes the accessor's type; an empty string leaves the value
  // null); a read converts from it (a null value raises 30016, or reads as
  // the empty string for the string accessors).
  int8_t AsShortint() const;
  void SetAsShortint(int8_t Value);
  int16_t AsSmallint() const;
  void SetAsSmallint(int16_t Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  int64_t AsInt64() const;
  void SetAsInt64(int64_t Value);
  uint8_t AsByte() const;
  void SetAsByte(uint8_t Value);
  uint16_t AsWord() const;
  void SetAsWord(uint16_t Value);
  uint32_t AsCardinal() const;
  void SetAsCardinal(uint32_t Value);
  uint32_t AsLongWord() const { return AsCardinal(); }
  void SetAsLongWord(uint32_t Value) { SetAsCardinal(Value); }
  float AsSingle() const;
  void SetAsSingle(float Value);
  double AsDouble() const;
  void SetAsDouble(double Value);
  long double AsExtended() const;
  void SetAsExtended(long double Value);
  std::string AsAnsiString() const;
  void SetAsAnsiString(std::string_view Value);
  std::u16string AsWideString() const;
  void SetAsWideString(std::u16string_view Value);
  int32_t AsVLMDate() const;
  void SetAsVLMDate(int32_t Value);
  int32_t AsVLMTime() const;
  void SetAsVLMTime(int32_t Value);
  TVLMDateTime AsVLMDateTime() const;
  void SetAsVLMDateTime(const TVLMDateTime& Value);
  TDateTime AsTDate() const;
  void SetAsTDate(TDateTime Value);
  TDateTime AsTTime() const;
  void SetAsTTime(TDateTime Value);
  TDateTime AsTDateTime() const;
  void SetAsTDateTime(TDateTime Value);
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  bool AsLogical() const { return AsBoolean(); }
  void SetAsLogical(bool Value) { SetAsBoolean(Value); }
  double AsCurrency() const;
  void SetAsCurrency(double Value);
  plat::os::Variant AsVariant() const;
  void SetAsVariant(const plat::os::Variant& Value);

private:
  void Steal(TVLMVariant& Other) noexcept {
    FDataType = Other.FDataType, FDataSize = Other.FDataSize, FPData = Other.FPData;
    FIsDataLinked = Other.FIsDataLinked, FIsNull = Other.FIsNull;
    Other.FDataType = bftUnknown, Other.FDataSize = 0, Other.FPData = nullptr;
    Other.FIsDataLinked = false, Other.FIsNull = true;
  }
  void FreeOwned();
  void TakeBlock(uint8_t* Block, int32_t Size, TVLMBaseFieldType DataType);
  void Store(TVLMBaseFieldType T, const void* V, int32_t Size, bool HasContent);
  void Fetch(TVLMBaseFieldType T, void* Out, int32_t Size) const;
  void Arithmetic(const TVLMVariant& Value, int Op);

  TVLMBaseFieldType FDataType = bftUnknown;
  int32_t FDataSize = 0;
  uint8_t* FPData = nullptr;
  bool FIsDataLinked = false;
  bool FIsNull = true;
};

// A new engine block holding the value at Source (SourceType, SourceSize
// bytes; -1: unknown, for zero-terminated and fixed-size values) converted to
// TargetType; ResultSize receives its size. Raises 30051 when the conversion
// fails and 30052 when there is none between the two types.
uint8_t* ConvertValue(const void* Source, int32_t SourceSize, TVLMBaseFieldType SourceType, int32_t& ResultSize,
                      TVLMBaseFieldType TargetType);

// Compares two raw values of possibly different types (converted to their
// common comparison type). PartialLength (unless -1) limits the characters of
// text compared on both sides.
TVLMCompareResult CompareRawValues(const void* Buffer1, const void* Buffer2, TVLMBaseFieldType Type1,
                                   TVLMBaseFieldType Type2, bool Null1, bool Null2, int32_t PartialLength,
                                   bool CaseInsensitive, uint32_t Locale = plat::os::LOCALE_USER_DEFAULT);

// -1, 0, +1 for index keys: null keys sort first.
int CompareKeyValues(const void* Buffer1, const void* Buffer2, TVLMBaseFieldType Type1, TVLMBaseFieldType Type2,
                     bool Null1, bool Null2, int32_t PartialLength, bool CaseInsensitive,
                     uint32_t Locale = plat::os::LOCALE_USER_DEFAULT);

// A new block of DataTypeSize(Type, length) holding the value at Value: for
// string types a zero-terminated text (char or char16_t), copied with its
// terminator; for fixed-size types the type's size. Raises 30054 when the
// value cannot be copied.
void CopyValueToNewBuffer(TVLMBaseFieldType Type, const void* Value, uint8_t*& Block, int32_t& Size);

}  // namespace vlm
