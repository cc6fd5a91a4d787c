/*
 * Ties SQL type names, column types, memory layouts and dataset field types together through one
 * constant table, and works out from it how values are named, sized and combined. Index arrays
 * computed at compile time give the first table row for a key, and the type and name lookups read
 * the table through them. Mixed operands are resolved by a matrix over base types; the
 * advanced-type variant goes down to base types, asks the matrix and comes back up. The date
 * functions at the end shift between the two day counts and split off the time. No state changes
 * at run time, so the calls need no order.
 */
#include "engine/foundation/VLMSQLTypes.h"

#include <array>
#include <cmath>

#include "engine/foundation/VLMExcept.h"
#include "platform/os/Exception.h"
#include "platform/os/Format.h"

namespace vlm {

using plat::db::TFieldType;

// A constexpr object has internal linkage unless an extern declaration comes first; with it, other
// units can link to the table.
extern const TSQLFieldType SQLFieldTypes[kSQLFieldTypeCount];
// Row order decides which of several equal keys wins. INTEGER stands before the AUTOINC rows, so
// bftSignedInt32 leads back to aftInteger, and WORD stands before BYTE, so ftWord leads to
// aftWord. Later rows such as the second FLOAT exist for their field type: ftBCD is found there
// and becomes aftDouble. A new row for an existing type belongs after the present ones, or names
// and conversions change.
constexpr TSQLFieldType SQLFieldTypes[kSQLFieldTypeCount] = {
    {"CHAR", aftChar, bftChar, plat::db::ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, plat::db::ftFixedChar},
    {"STRING", aftString, bftVarchar, plat::db::ftString},
    {"VARCHAR", aftString, bftVarchar, plat::db::ftString},
    {"VARCHAR2", aftString, bftVarchar, plat::db::ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, plat::db::ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, plat::db::ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, plat::db::ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, plat::db::ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, plat::db::ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, plat::db::ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, plat::db::ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, plat::db::ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, plat::db::ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, plat::db::ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, plat::db::ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, plat::db::ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, plat::db::ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, plat::db::ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, plat::db::ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, plat::db::ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, plat::db::ftWord},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, plat::db::ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, plat::db::ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, plat::db::ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, plat::db::ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, plat::db::ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, plat::db::ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, plat::db::ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, plat::db::ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, plat::db::ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, plat::db::ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, plat::db::ftFloat},
    {"FLOAT", aftDouble, bftDouble, plat::db::ftBCD},
    {"SINGLE", aftSingle, bftSingle, plat::db::ftFloat},
    {"DOUBLE", aftDouble, bftDouble, plat::db::ftFloat},
    {"EXTENDED", aftExtended, bftExtended, plat::db::ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, plat::db::ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, plat::db::ftBoolean},
    {"BOOL", aftBoolean, bftLogical, plat::db::ftBoolean},
    {"BIT", aftBoolean, bftLogical, plat::db::ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, plat::db::ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, plat::db::ftCurrency},
    {"DATE", aftDate, bftDate, plat::db::ftDate},
    {"TIME", aftTime, bftTime, plat::db::ftTime},
    {"DATETIME", aftDateTime, bftDateTime, plat::db::ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, plat::db::ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, plat::db::ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, plat::db::ftVarBytes},
    {"BLOB", aftBlob, bftBlob, plat::db::ftBlob},
    {"BLOB", aftBlob, bftBlob, plat::db::ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, plat::db::ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, plat::db::ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, plat::db::ftOraBlob},
    {"BLOB", aftBlob, bftBlob, plat::db::ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, plat::db::ftGraphic},
    {"MEMO", aftMemo, bftClob, plat::db::ftMemo},
    {"CLOB", aftMemo, bftClob, plat::db::ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, plat::db::ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, plat::db::ftWideMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, plat::db::ftWideMemo},
    {"GUID", aftGuid, bftChar, plat::db::ftGuid},
};

namespace {

constexpr std::string_view kUnknownTypeName = "Unknown";

// First-match lookups, computed once from the table: a lookup of an advanced
// or base type gives the index of its first row, -1 when no row has it.
template <class Key, int N, class Project>
constexpr std::array<int8_t, N> FirstRows(Project project) {
  // An int8_t holds row numbers up to 127, enough for the table's 62 rows, and leaves -1 free to
  // mean that no row exists.
  std::array<int8_t, N> rows{};
  rows.fill(-1);
  // Walking from the last row to the first lets an earlier row overwrite a later one, so the
  // lowest index remains. For aftDouble, DOUBLE is stored first, then both FLOAT rows replace it,
  // and the upper FLOAT row stays.
  for (int i = kSQLFieldTypeCount - 1; i >= 0; --i) {
    rows[static_cast<int>(project(SQLFieldTypes[i]))] = static_cast<int8_t>(i);
  }
  return rows;
}

// Of the advanced types, aftUnknown alone has no row and keeps -1. The array is evaluated at
// compile time, so a table entry whose ordinal lies beyond the array breaks the build instead of
// writing out of bounds.
constexpr auto kFirstRowOfAdvanced = FirstRows<TVLMAdvancedFieldType, kAdvancedFieldTypeCount>(
    [](const TSQLFieldType& r) { return r.AdvancedFieldType; });
// bftUnknown and bftBFile appear in no row and keep -1, which is what makes DataTypeSize report
// them as "Unknown".
constexpr auto kFirstRowOfBase = FirstRows<TVLMBaseFieldType, kBaseFieldTypeCount>(
    [](const TSQLFieldType& r) { return r.BaseFieldType; });
constexpr auto kFirstRowOfFieldType = FirstRows<TFieldType, plat::db::kFieldTypeCount>(
    [](const TSQLFieldType& r) { return r.FieldType; });

// The enumeration is stored in an unsigned byte, so the upper bound is the one check needed. A
// stray ordinal such as 200 gives -1, the same answer as a type without a row.
int FirstRowOfAdvanced(TVLMAdvancedFieldType t) {
  return static_cast<int>(t) < kAdvancedFieldTypeCount ? kFirstRowOfAdvanced[t] : -1;
}
int FirstRowOfBase(TVLMBaseFieldType t) {
  return static_cast<int>(t) < kBaseFieldTypeCount ? kFirstRowOfBase[t] : -1;
}

// Result of an operation on two base types, rows Left, columns Right, over
// bftChar .. bftVarBytes; bftUnknown and bftBFile combine with nothing.
constexpr TVLMBaseFieldType C = bftChar, WC = bftWideChar, V = bftVarchar, WV = bftWideVarchar,
                            I8 = bftSignedInt8, I16 = bftSignedInt16, I32 = bftSignedInt32,
                            I64 = bftSignedInt64, U8 = bftUnsignedInt8, U16 = bftUnsignedInt16,
                            U32 = bftUnsignedInt32, Sg = bftSingle, Db = bftDouble,
                            Ex = bftExtended, Da = bftDate, Ti = bftTime, DT = bftDateTime,
                            Lg = bftLogical, Cu = bftCurrency, __ = bftUnknown;
// Matrix index 0 stands for bftChar, ordinal 1, so an index is the ordinal minus 1. The 24 rows
// and columns must follow the enumeration's order exactly.
constexpr int kFirstOperand = bftChar;
constexpr int kOperandCount = bftVarBytes - bftChar + 1;

// The left operand picks the row, and swapping operands can change the result: bftSignedInt8 with
// bftUnsignedInt16 gives bftUnsignedInt16, the reverse gives bftSignedInt32. Likewise bftSingle
// with bftCurrency gives bftCurrency, but bftCurrency with bftSingle gives bftSingle. An edit to
// one cell therefore doesn't cover its mirror cell.
constexpr TVLMBaseFieldType kOperationResult[kOperandCount][kOperandCount] = {
    //         C   WC    V   WV   I8  I16  I32  I64   U8  U16  U32   Sg   Db   Ex   Da   Ti   DT   Bl   Cl  WCl   Lg   Cu   By   VB
    /* C   */ {  C,  WC,   V,  WV,   C,   C,   C,   C,   C,   C,   C,   C,   C,   C,   C,   C,   C,  __,   C,  WC,   C,   C,  __,  __},
    /* WC  */ { WC,  WC,  WC,  WV,  WC,  WC,  WC,  WC,  WC,  WC,  WC,  WC,  WC,  WC,  WC,  WC,  WC,  __,  WC,  WC,  WC,  WC,  __,  __},
    /* V   */ {  V,  WC,   V,  WV,   V,   V,   V,   V,   V,   V,   V,   V,   V,   V,   V,   V,   V,  __,   V,  WV,   V,   V,  __,  __},
    /* WV  */ { WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  __,  WV,  WV,  WV,  WV,  __,  __},
    /* I8  */ {  C,  WC,   V,  WV,  I8, I16, I32, I64, I16, U16, U32,  Sg,  Db,  Ex,  Da,  Ti,  DT,  __,  __,  __,  I8,  Cu,  __,  __},
    /* I16 */ {  C,  WC,   V,  WV, I16, I16, I32, I64, I16, U16, U32,  Sg,  Db,  Ex,  Da,  Ti,  DT,  __,  __,  __, I16,  Cu,  __,  __},
    /* I32 */ {  C,  WC,   V,  WV, I32, I32, I32, I64, I32, I32, I64,  Sg,  Db,  Ex,  Da,  Ti,  DT,  __,  __,  __, I32,  Cu,  __,  __},
    /* I64 */ {  C,  WC,   V,  WV, I64, I64, I64, I64, I64, I64, I64,  Sg,  Db,  Ex,  Da,  Ti,  DT,  __,  __,  __, I64,  Cu,  __,  __},
    /* U8  */ {  C,  WC,   V,  WV, I16, I16, I32, I64,  U8, U16, U32,  Sg,  Db,  Ex,  Da,  Ti,  DT,  __,  __,  __,  U8,  Cu,  __,  __},
    /* U16 */ {  C,  WC,   V,  WV, I32, I32, I32, I64, U16, U16, U32,  Sg,  Db,  Ex,  Da,  Ti,  DT,  __,  __,  __, U16,  Cu,  __,  __},
    /* U32 */ {  C,  WC,   V,  WV, I64, I64, I64, I64, U32, U32, U32,  Sg,  Db,  Ex,  Da,  Ti,  DT,  __,  __,  __, U32,  Cu,  __,  __},
    /* Sg  */ {  C,  WC,   V,  WV,  Sg,  Sg,  Sg,  Sg,  Sg,  Sg,  Sg,  Sg,  Db,  Ex,  Da,  Ti,  DT,  __,  __,  __,  Sg,  Cu,  __,  __},
    /* Db  */ {  C,  WC,   V,  WV,  Db,  Db,  Db,  Db,  Db,  Db,  Db,  Db,  Db,  Ex,  Da,  Ti,  DT,  __,  __,  __,  Db,  Cu,  __,  __},
    /* Ex  */ {  C,  WC,   V,  WV,  Ex,  Ex,  Ex,  Ex,  Ex,  Ex,  Ex,  Ex,  Ex,  Ex,  Da,  Ti,  DT,  __,  __,  __,  Ex,  Cu,  __,  __},
    /* Da  */ {  C,  WC,   V,  WV,  Da,  Da,  Da,  Da,  Da,  Da,  Da,  Da,  Da,  Da,  Da,  DT,  DT,  __,  __,  __,  __,  __,  __,  __},
    /* Ti  */ {  C,  WC,   V,  WV,  Ti,  Ti,  Ti,  Ti,  Ti,  Ti,  Ti,  Ti,  Ti,  Ti,  DT,  Ti,  DT,  __,  __,  __,  __,  __,  __,  __},
    /* DT  */ {  C,  WC,   V,  WV,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  __,  __,  __,  __,  __,  __,  __},
    /* Bl  */ { __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __},
    /* Cl  */ {  C,  WC,   V,  WV,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,   C,  WC,  __,  __,  __,  __},
    /* WCl */ { WC,  WC,  WV,  WV,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  WC,  WC,  __,  __,  __,  __},
    /* Lg  */ {  C,  WC,   V,  WV,  I8, I16, I32, I64,  U8, U16, U32,  Sg,  Db,  Ex,  __,  __,  __,  __,  __,  __,  Lg,  __,  __,  __},
    /* Cu  */ {  C,  WC,   V,  WV,  Cu,  Cu,  Cu,  Cu,  Cu,  Cu,  Cu,  Sg,  Db,  Ex,  __,  __,  __,  __,  __,  __,  __,  Cu,  __,  __},
    /* By  */ { __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __},
    /* VB  */ { __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __,  __},
};

// Guards the matrix subtraction: bftUnknown would become index -1 and bftBFile index 24, both
// outside the array.
bool IsOperand(TVLMBaseFieldType t) { return t >= bftChar && t <= bftVarBytes; }

[[noreturn]] void RaiseInvalidDate(TDateTime Value) {
  throw plat::os::EConvertError(
      plat::os::Format("Invalid date-time value: %g", {static_cast<double>(Value)}));
}

}  // namespace

// Types of fixed size return straight from the switch and ignore Length, even a negative one.
// Character and byte types compute their size and go on to the range check below.
int32_t DataTypeSize(TVLMBaseFieldType DataType, int32_t Length) {
  // The sum is made in 64 bits so that a Length of INT32_MAX plus 1 is still a correct number when
  // it is checked.
  int64_t size = 0;
  bool sized = false;
  switch (DataType) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes:
      // One extra byte on top of the declared length, for the byte types as well: a length of 20
      // takes 21 bytes.
      size = int64_t{Length} + 1;
      sized = true;
      break;
    case bftWideChar:
    case bftWideVarchar:
      // The extra unit is a whole 2-byte code unit, so a length of 20 takes 42 bytes.
      size = 2 * (int64_t{Length} + 1);
      sized = true;
      break;
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency:
      return 8;
    case bftExtended:
    case bftBlob:
    case bftClob:
    case bftWideClob:
      return 10;
    default:
      throw EVLMException(30050, "Unknown DataType: '%s'", {SqlTypeNameOfBase(DataType)});
  }
  // A length read from damaged metadata must not turn into a negative or
  // wrapped buffer size.
  if (sized && (Length < 0 || size > INT32_MAX)) {
    // The longest wide length that passes is 1073741822, which needs 2147483646 bytes; one more
    // would need 2147483648 and raises. The sign is tested separately because a Length of -1
    // computes to a harmless-looking size of 0.
    throw EVLMException(30050, "Invalid length %d of DataType '%s'",
                        {Length, SqlTypeNameOfBase(DataType)});
  }
  return static_cast<int32_t>(size);
}

// Several advanced types share a base type, so going down and back up loses detail:
// aftAutoIncInteger becomes bftSignedInt32, which SqlTypeAdvancedOfBase turns into aftInteger.
TVLMBaseFieldType SqlTypeBaseOfAdvanced(TVLMAdvancedFieldType AdvancedType) {
  const int row = FirstRowOfAdvanced(AdvancedType);
  return row < 0 ? bftUnknown : SQLFieldTypes[row].BaseFieldType;
}

TVLMAdvancedFieldType SqlTypeAdvancedOfBase(TVLMBaseFieldType BaseType) {
  const int row = FirstRowOfBase(BaseType);
  return row < 0 ? aftUnknown : SQLFieldTypes[row].AdvancedFieldType;
}

// Unlike the other lookups, which answer with an unknown type, this one raises when no row
// matches. The message carries the ordinal because there is no table name to show.
TVLMAdvancedFieldType SqlTypeAdvancedOfFieldType(TFieldType FieldType) {
  const int index = static_cast<int>(FieldType);
  const int row = index < plat::db::kFieldTypeCount ? kFirstRowOfFieldType[index] : -1;
  if (row < 0) {
    throw EVLMException(30289, "Unknown DataType: '%s'", {std::to_string(index)});
  }
  return SQLFieldTypes[row].AdvancedFieldType;
}

// Not the inverse of SqlTypeAdvancedOfFieldType: aftByte gives ftWord, and ftWord gives aftWord.
TFieldType SqlTypeFieldTypeOfAdvanced(TVLMAdvancedFieldType AdvancedType) {
  const int row = FirstRowOfAdvanced(AdvancedType);
  return row < 0 ? plat::db::ftUnknown : SQLFieldTypes[row].FieldType;
}

// The name is that of the first row, not necessarily the one a user wrote: a column declared
// DOUBLE is reported as FLOAT, and one declared VARCHAR as STRING.
std::string SqlTypeNameOfAdvanced(TVLMAdvancedFieldType AdvancedType) {
  const int row = FirstRowOfAdvanced(AdvancedType);
  return std::string(row < 0 ? kUnknownTypeName : SQLFieldTypes[row].SqlName);
}

std::string SqlTypeNameOfBase(TVLMBaseFieldType BaseType) {
  const int row = FirstRowOfBase(BaseType);
  return std::string(row < 0 ? kUnknownTypeName : SQLFieldTypes[row].SqlName);
}

bool IsStringBaseType(TVLMBaseFieldType t) {
  return t == bftChar || t == bftWideChar || t == bftVarchar || t == bftWideVarchar;
}

bool IsWideStringBaseType(TVLMBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }

bool IsBlobBaseType(TVLMBaseFieldType t) {
  return t == bftBlob || t == bftClob || t == bftWideClob;
}

// The range test relies on the integer and floating types lying side by side at ordinals 5 to 14.
// bftCurrency lies outside at 22 and is named on its own; bftLogical does not count as a number.
bool IsNumericBaseType(TVLMBaseFieldType t) {
  return (t >= bftSignedInt8 && t <= bftExtended) || t == bftCurrency;
}

bool IsDateTimeBaseType(TVLMBaseFieldType t) {
  return t == bftDate || t == bftTime || t == bftDateTime;
}

// aftGuid counts as a string here, matching its base type bftChar, though it takes no declared
// length in IsSizedAdvancedType.
bool IsStringAdvancedType(TVLMAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftGuid;
}

bool IsWideStringAdvancedType(TVLMAdvancedFieldType t) {
  return t == aftWideChar || t == aftWideString;
}

bool IsBytesAdvancedType(TVLMAdvancedFieldType t) { return t == aftBytes || t == aftVarBytes; }

bool IsBlobAdvancedType(TVLMAdvancedFieldType t) {
  return t == aftBlob || t == aftGraphic || t == aftMemo || t == aftFormattedMemo ||
         t == aftWideMemo;
}

// Depends on the auto-increment types being contiguous, ordinals 12 to 19.
bool IsAutoIncAdvancedType(TVLMAdvancedFieldType t) {
  return t >= aftAutoInc && t <= aftAutoIncCardinal;
}

// Deciding by base type makes the auto-increment types numeric too. A type without a row maps to
// bftUnknown and gives false.
bool IsNumericAdvancedType(TVLMAdvancedFieldType t) {
  return IsNumericBaseType(SqlTypeBaseOfAdvanced(t));
}

// Through the base type this also covers aftTimeStamp, which shares bftDateTime with aftDateTime.
bool IsDateTimeAdvancedType(TVLMAdvancedFieldType t) {
  return IsDateTimeBaseType(SqlTypeBaseOfAdvanced(t));
}

bool IsSizedAdvancedType(TVLMAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString ||
         t == aftBytes || t == aftVarBytes;
}

// The bound comes first because an ordinal past the enumeration would differ from each excluded
// type and so pass. Text memos are accepted; binary types and aftGuid are not.
bool IsCastableAdvancedType(TVLMAdvancedFieldType t) {
  return static_cast<int>(t) < kAdvancedFieldTypeCount && t != aftUnknown && t != aftBytes &&
         t != aftVarBytes && t != aftBlob && t != aftGraphic && t != aftGuid;
}

TVLMBaseFieldType GetOperationResultType(TVLMBaseFieldType Left, TVLMBaseFieldType Right,
                                         bool ForComparison) {
  if (!IsOperand(Left) || !IsOperand(Right)) return bftUnknown;
  // A comparison reads the text as a date instead of writing the date as text.
  if (ForComparison) {
    // bftVarchar compared with bftDate yields bftDate, whichever side the date is on. Outside a
    // comparison the matrix gives bftVarchar for the same pair. Two strings or two dates fall
    // through to the matrix.
    if (IsStringBaseType(Left) && IsDateTimeBaseType(Right)) return Right;
    if (IsDateTimeBaseType(Left) && IsStringBaseType(Right)) return Left;
  }
  return kOperationResult[Left - kFirstOperand][Right - kFirstOperand];
}

// Prefers an operand's own advanced type to the table's first row, so that the declared type
// survives: aftAutoInc with aftSmallint stays aftAutoInc. When the matrix yields a third type, the
// first row decides: aftByte with aftShortint gives bftSignedInt16 and so aftSmallint. If both
// operands share the result's base type, the left one wins.
TVLMAdvancedFieldType GetOperationResultAdvancedType(TVLMAdvancedFieldType Left,
                                                     TVLMAdvancedFieldType Right,
                                                     bool ForComparison) {
  const TVLMBaseFieldType leftBase = SqlTypeBaseOfAdvanced(Left);
  const TVLMBaseFieldType rightBase = SqlTypeBaseOfAdvanced(Right);
  const TVLMBaseFieldType result = GetOperationResultType(leftBase, rightBase, ForComparison);
  if (result == leftBase) return Left;
  if (result == rightBase) return Right;
  // Also reached by known types that can't be combined: aftBlob with aftInteger gives bftUnknown,
  // which becomes aftUnknown.
  return SqlTypeAdvancedOfBase(result);
}

int32_t DateToVLMDate(TDateTime Value) {
  // Truncation goes towards zero, so the time of day is dropped on both sides of day 0: 1.75 gives
  // 693595 and -1.25 gives 693593.
  const double days = std::trunc(Value) + VLMDateDelta;
  // Written as a negated range test because comparisons with NaN are false; the plain opposite
  // form would let NaN through to the cast.
  if (!(days >= INT32_MIN && days <= INT32_MAX)) RaiseInvalidDate(Value);
  return static_cast<int32_t>(days);
}

// Subtracting in 64 bits keeps day numbers near INT32_MIN, VLMMissingDate among them, from
// overflowing.
TDateTime VLMDateToDate(int32_t Value) { return static_cast<TDateTime>(int64_t{Value} - VLMDateDelta); }

int32_t TimeToVLMTime(TDateTime Value) {
  // An infinite value minus its own truncation is NaN, which has no defined conversion to an
  // integer.
  if (!std::isfinite(Value)) RaiseInvalidDate(Value);
  // In extended precision, as the stored values were always computed;
  // nearbyint rounds halves to the even neighbour.
  const long double fraction = static_cast<long double>(Value) - std::trunc(static_cast<long double>(Value));
  // 2.75 leaves 0.75 and gives 64800000. The fraction keeps the value's sign, so -1.25 gives
  // -21600000; VLMDateTimeToDateTime adds that to day -1 and gets -1.25 back.
  return static_cast<int32_t>(std::nearbyint(fraction * VLMMSecsPerDay));
}

TDateTime VLMTimeToTime(int32_t Value) {
  const double days = static_cast<double>(Value) / VLMMSecsPerDay;
  // Whole days are dropped so that the result can be added to a date without moving it: 64800000
  // gives 0.75, and 86400000 gives 0.
  return days - std::trunc(days);
}

TVLMDateTime DateTimeToVLMDateTime(TDateTime Value) {
  // The date conversion runs first, as braced initializers are evaluated left to right. 2.25
  // becomes day 693596 and 21600000 milliseconds.
  return TVLMDateTime{DateToVLMDate(Value), TimeToVLMTime(Value)};
}

TDateTime VLMDateTimeToDateTime(const TVLMDateTime& Value) {
  return VLMDateToDate(Value.Date) + VLMTimeToTime(Value.Time);
}

}  // namespace vlm
