#pragma once
// The engine's two type systems and the SQL type table that ties them to the
// SQL type names and to the dataset framework's field types.
//
// The base field type says how a value is laid out in memory and in a record;
// the advanced field type is the column type users declare. Both are stored
// as one byte in table metadata, so their ordinals never change.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/FieldTypes.h"

namespace vlm {

// Days since 1899-12-30 with the time of day as the fraction.
using TDateTime = double;

enum TVLMBaseFieldType : uint8_t {
  bftUnknown,        // 0
  bftChar,           // 1  ANSI characters + zero byte
  bftWideChar,       // 2  UTF-16 code units + zero code unit
  bftVarchar,        // 3
  bftWideVarchar,    // 4
  bftSignedInt8,     // 5
  bftSignedInt16,    // 6
  bftSignedInt32,    // 7
  bftSignedInt64,    // 8
  bftUnsignedInt8,   // 9
  bftUnsignedInt16,  // 10
  bftUnsignedInt32,  // 11
  bftSingle,         // 12
  bftDouble,         // 13
  bftExtended,       // 14 the first 10 bytes of an x87 extended
  bftDate,           // 15 engine day number, int32
  bftTime,           // 16 milliseconds since midnight, int32
  bftDateTime,       // 17 TVLMDateTime
  bftBlob,           // 18
  bftClob,           // 19 ANSI text of known length, no terminator
  bftWideClob,       // 20
  bftLogical,        // 21 16-bit boolean, true written as all bits set
  bftCurrency,       // 22 double holding the amount
  bftBytes,          // 23
  bftVarBytes,       // 24
  bftBFile,          // 25 not supported
};
inline constexpr int kBaseFieldTypeCount = static_cast<int>(bftBFile) + 1;

enum TVLMAdvancedFieldType : uint8_t {
  aftUnknown,          // 0
  aftChar,             // 1
  aftString,           // 2
  aftWideChar,         // 3
  aftWideString,       // 4
  aftShortint,         // 5
  aftSmallint,         // 6
  aftInteger,          // 7
  aftLargeint,         // 8
  aftByte,             // 9
  aftWord,             // 10
  aftCardinal,         // 11
  aftAutoInc,          // 12
  aftAutoIncShortint,  // 13
  aftAutoIncSmallint,  // 14
  aftAutoIncInteger,   // 15
  aftAutoIncLargeint,  // 16
  aftAutoIncByte,      // 17
  aftAutoIncWord,      // 18
  aftAutoIncCardinal,  // 19
  aftSingle,           // 20
  aftDouble,           // 21
  aftExtended,         // 22
  aftBoolean,          // 23
  aftCurrency,         // 24
  aftDate,             // 25
  aftTime,             // 26
  aftDateTime,         // 27
  aftTimeStamp,        // 28
  aftBytes,            // 29
  aftVarBytes,         // 30
  aftBlob,             // 31
  aftGraphic,          // 32
  aftMemo,             // 33
  aftFormattedMemo,    // 34
  aftWideMemo,         // 35
  aftGuid,             // 36
};
inline constexpr int kAdvancedFieldTypeCount = static_cast<int>(aftGuid) + 1;

// One row of the SQL type table.
struct TSQLFieldType {
  std::string_view SqlName;
  TVLMAdvancedFieldType AdvancedFieldType;
  TVLMBaseFieldType BaseFieldType;
  plat::db::TFieldType FieldType;
};

// The SQL type table. Several rows may share a name or a type; every lookup
// takes the first row that matches, so the order is significant.
inline constexpr int kSQLFieldTypeCount = 62;
extern const TSQLFieldType SQLFieldTypes[kSQLFieldTypeCount];

// Engine date-time: day number (0001-01-01 is day 1) and milliseconds.
struct TVLMDateTime {
  int32_t Date;
  int32_t Time;
};
static_assert(sizeof(TVLMDateTime) == 8);

// Day number of 1899-12-30, the zero of TDateTime.
inline constexpr int32_t VLMDateDelta = 693594;
inline constexpr int32_t VLMMSecsPerDay = 86400000;
// In the date part of a date-time: no date.
inline constexpr int32_t VLMMissingDate = INT32_MIN;

// Bytes a value of the type occupies for the declared length.
// Raises 30050 for bftUnknown, bftBFile and any value outside the enumeration.
int32_t DataTypeSize(TVLMBaseFieldType DataType, int32_t Length);

TVLMBaseFieldType SqlTypeBaseOfAdvanced(TVLMAdvancedFieldType AdvancedType);
TVLMAdvancedFieldType SqlTypeAdvancedOfBase(TVLMBaseFieldType BaseType);
// Raises 30289 when no row names the field type.
TVLMAdvancedFieldType SqlTypeAdvancedOfFieldType(plat::db::TFieldType FieldType);
plat::db::TFieldType SqlTypeFieldTypeOfAdvanced(TVLMAdvancedFieldType AdvancedType);
// "Unknown" when no row has the type.
std::string SqlTypeNameOfAdvanced(TVLMAdvancedFieldType AdvancedType);
std::string SqlTypeNameOfBase(TVLMBaseFieldType BaseType);

bool IsStringBaseType(TVLMBaseFieldType t);
bool IsWideStringBaseType(TVLMBaseFieldType t);
bool IsBlobBaseType(TVLMBaseFieldType t);
bool IsNumericBaseType(TVLMBaseFieldType t);
bool IsDateTimeBaseType(TVLMBaseFieldType t);
bool IsStringAdvancedType(TVLMAdvancedFieldType t);
bool IsWideStringAdvancedType(TVLMAdvancedFieldType t);
bool IsBytesAdvancedType(TVLMAdvancedFieldType t);
bool IsBlobAdvancedType(TVLMAdvancedFieldType t);
bool IsAutoIncAdvancedType(TVLMAdvancedFieldType t);
bool IsNumericAdvancedType(TVLMAdvancedFieldType t);
bool IsDateTimeAdvancedType(TVLMAdvancedFieldType t);
// Types declared with a length.
bool IsSizedAdvancedType(TVLMAdvancedFieldType t);
// Types allowed as CAST targets and in set operations.
bool IsCastableAdvancedType(TVLMAdvancedFieldType t);

// The base type both operands of an operation (or of a comparison) are
// converted to; bftUnknown when they cannot be combined. Not symmetric.
TVLMBaseFieldType GetOperationResultType(TVLMBaseFieldType Left, TVLMBaseFieldType Right,
                                         bool ForComparison);
TVLMAdvancedFieldType GetOperationResultAdvancedType(TVLMAdvancedFieldType Left,
                                                     TVLMAdvancedFieldType Right,
                                                     bool ForComparison);

// Conversions between TDateTime and the engine's date and time. A TDateTime
// whose day part does not fit the engine's 32-bit day number (or that is not
// a number) raises plat::os::EConvertError.
int32_t DateToVLMDate(TDateTime Value);
TDateTime VLMDateToDate(int32_t Value);
int32_t TimeToVLMTime(TDateTime Value);
TDateTime VLMTimeToTime(int32_t Value);
TVLMDateTime DateTimeToVLMDateTime(TDateTime Value);
TDateTime VLMDateTimeToDateTime(const TVLMDateTime& Value);

}  // namespace vlm
