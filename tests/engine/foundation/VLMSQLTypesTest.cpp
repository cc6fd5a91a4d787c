/*
 * Tests the lookups between SQL names, field types, base types and advanced types, the sizes and
 * result types derived from them, and the conversion between day-based doubles and integer dates
 * and times. Many tests walk a local table of cases and add the input to the failure text, so a
 * bad case is named while the rest still run. The lookups share the table SQLFieldTypes, whose row
 * order decides the answer when several rows match. Raised runs a call that must fail and hands
 * back its exception, so that code and message can be compared.
 */
#include "engine/foundation/VLMSQLTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "engine/foundation/VLMExcept.h"
#include "tests/engine/foundation/Raised.h"

namespace vlm {
namespace {

using namespace plat::db;

using test::Raised;

// Pins rows by index because the lookups return the first match: moving a row can change an answer
// without a compile error. FLOAT in row 32 stands before the ftBCD row 33, and the lookup test
// below relies on aftDouble giving FLOAT and ftFloat.
TEST(VLMSQLTypesTest, TableHasItsRowsInOrder) {
  EXPECT_EQ(SQLFieldTypes[0].SqlName, "CHAR");
  EXPECT_EQ(SQLFieldTypes[32].SqlName, "FLOAT");
  EXPECT_EQ(SQLFieldTypes[33].FieldType, ftBCD);
  EXPECT_EQ(SQLFieldTypes[55].SqlName, "GRAPHIC");
  EXPECT_EQ(SQLFieldTypes[61].SqlName, "GUID");
  EXPECT_EQ(SQLFieldTypes[61].BaseFieldType, bftChar);
  // Every advanced type except aftUnknown has a row, so every lookup by
  // advanced type finds a name.
  for (int t = 1; t < kAdvancedFieldTypeCount; ++t) {
    EXPECT_NE(SqlTypeNameOfAdvanced(static_cast<TVLMAdvancedFieldType>(t)), "Unknown") << t;
  }
}

TEST(VLMSQLTypesTest, DataTypeSizes) {
  struct Case {
    TVLMBaseFieldType type;
    int32_t length;
    int32_t size;
  };
  // Character and byte types take one element more than the length: bftChar 10 gives 11, and wide
  // types count two bytes per element, so bftWideChar 3 gives (3 + 1) * 2 = 8. The other types
  // ignore the length, which the odd lengths show: bftSignedInt8 with 99 stays 1 and bftWideClob
  // with 5 stays 10.
  const Case cases[] = {
      {bftChar, 10, 11},        {bftVarchar, 0, 1},      {bftWideChar, 3, 8},
      {bftWideVarchar, 10, 22}, {bftBytes, 16, 17},      {bftVarBytes, 255, 256},
      {bftSignedInt8, 99, 1},   {bftUnsignedInt8, 0, 1}, {bftSignedInt16, 0, 2},
      {bftUnsignedInt16, 0, 2}, {bftLogical, 0, 2},      {bftSignedInt32, 0, 4},
      {bftUnsignedInt32, 0, 4}, {bftSingle, 0, 4},       {bftDate, 0, 4},
      {bftTime, 0, 4},          {bftSignedInt64, 0, 8},  {bftDouble, 0, 8},
      {bftDateTime, 0, 8},      {bftCurrency, 0, 8},     {bftExtended, 0, 10},
      {bftBlob, 0, 10},         {bftClob, 0, 10},        {bftWideClob, 5, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataTypeSize(c.type, c.length), c.size) << int(c.type);
  }
}

TEST(VLMSQLTypesTest, DataTypeSizeOfUnknownTypesRaises30050) {
  // The value 77 lies beyond the 26 ordinals of the enumeration and has to fail like bftUnknown,
  // because a returned size could end up as a buffer length.
  for (auto type : {bftUnknown, bftBFile, static_cast<TVLMBaseFieldType>(77)}) {
    const auto e = Raised([&] { DataTypeSize(type, 0); });
    EXPECT_EQ(e.NativeError(), 30050);
    EXPECT_EQ(e.Message(), "Unknown DataType: 'Unknown' - Native error: 30050");
  }
}

TEST(VLMSQLTypesTest, DataTypeSizeRefusesLengthsThatGiveNoValidSize) {
  // A length of -2 plus one element leaves the size at -1.
  EXPECT_EQ(Raised([] { DataTypeSize(bftVarchar, -2); }).NativeError(), 30050);
  // INT32_MAX / 2 is 1073741823, so (1073741823 + 1) * 2 is 2147483648, one past INT32_MAX. A
  // plain 32-bit product would overflow here.
  EXPECT_EQ(Raised([] { DataTypeSize(bftWideChar, INT32_MAX / 2); }).NativeError(), 30050);
  EXPECT_EQ(Raised([] { DataTypeSize(bftBytes, INT32_MAX); }).NativeError(), 30050);
  // The largest length a one-byte type accepts: one more element lands exactly on INT32_MAX.
  EXPECT_EQ(DataTypeSize(bftChar, INT32_MAX - 1), INT32_MAX);
  EXPECT_EQ(DataTypeSize(bftSignedInt32, -5), 4);  // the length of a fixed type plays no part
}

TEST(VLMSQLTypesTest, LookupsTakeTheFirstMatchingRow) {
  EXPECT_EQ(SqlTypeNameOfAdvanced(aftDouble), "FLOAT");
  EXPECT_EQ(SqlTypeFieldTypeOfAdvanced(aftDouble), ftFloat);
  EXPECT_EQ(SqlTypeNameOfAdvanced(aftBlob), "BLOB");
  EXPECT_EQ(SqlTypeFieldTypeOfAdvanced(aftBlob), ftBlob);
  EXPECT_EQ(SqlTypeFieldTypeOfAdvanced(aftCardinal), ftLargeint);
  EXPECT_EQ(SqlTypeFieldTypeOfAdvanced(aftAutoIncLargeint), ftLargeint);
  // The lookups by advanced type answer aftUnknown with a neutral value instead of raising, unlike
  // SqlTypeAdvancedOfFieldType, which raises 30289 for ftUnknown.
  EXPECT_EQ(SqlTypeFieldTypeOfAdvanced(aftUnknown), ftUnknown);
  EXPECT_EQ(SqlTypeNameOfAdvanced(aftUnknown), "Unknown");

  struct FieldCase {
    TFieldType field;
    TVLMAdvancedFieldType advanced;
  };
  // Several field types share one advanced type, so this direction cannot be reversed: ftBCD and
  // ftFloat both give aftDouble, while aftDouble leads back to ftFloat.
  const FieldCase fields[] = {
      {ftWideString, aftWideChar}, {ftBCD, aftDouble},        {ftOraClob, aftBlob},
      {ftFloat, aftDouble},        {ftSmallint, aftSmallint}, {ftWord, aftWord},
      {ftAutoInc, aftAutoInc},     {ftLargeint, aftLargeint}, {ftFixedChar, aftChar},
      {ftString, aftString},       {ftMemo, aftMemo},         {ftGuid, aftGuid},
      {ftTimeStamp, aftTimeStamp}, {ftWideMemo, aftWideMemo}, {ftTypedBinary, aftBlob},
  };
  for (const auto& c : fields) {
    EXPECT_EQ(SqlTypeAdvancedOfFieldType(c.field), c.advanced) << int(c.field);
  }

  struct BaseCase {
    TVLMBaseFieldType base;
    TVLMAdvancedFieldType advanced;
    const char* name;
  };
  // A base type carries less detail than an advanced type, so the first row with that base has to
  // be the general one: bftDateTime gives aftDateTime although aftTimeStamp has the same base, and
  // bftChar gives aftChar although aftGuid is based on it too.
  const BaseCase bases[] = {
      {bftClob, aftMemo, "MEMO"},           {bftVarchar, aftString, "STRING"},
      {bftDouble, aftDouble, "FLOAT"},      {bftSignedInt32, aftInteger, "INTEGER"},
      {bftChar, aftChar, "CHAR"},           {bftBlob, aftBlob, "BLOB"},
      {bftDateTime, aftDateTime, "DATETIME"}, {bftUnknown, aftUnknown, "Unknown"},
      {bftBFile, aftUnknown, "Unknown"},
  };
  for (const auto& c : bases) {
    EXPECT_EQ(SqlTypeAdvancedOfBase(c.base), c.advanced) << c.name;
    EXPECT_EQ(SqlTypeNameOfBase(c.base), c.name);
  }

  EXPECT_EQ(SqlTypeBaseOfAdvanced(aftGuid), bftChar);
  EXPECT_EQ(SqlTypeBaseOfAdvanced(aftTimeStamp), bftDateTime);
  EXPECT_EQ(SqlTypeBaseOfAdvanced(aftUnknown), bftUnknown);
  // The value 200 is past the last ordinal, 36, and gets the same answer as aftUnknown.
  EXPECT_EQ(SqlTypeBaseOfAdvanced(static_cast<TVLMAdvancedFieldType>(200)), bftUnknown);
}

TEST(VLMSQLTypesTest, FieldTypeWithoutRowRaises30289WithItsOrdinal) {
  // With no row there is no name to print, so the message carries the ordinal of ftVariant, 32.
  // Renumbering TFieldType would change this text.
  const auto e = Raised([] { SqlTypeAdvancedOfFieldType(ftVariant); });
  EXPECT_EQ(e.NativeError(), 30289);
  EXPECT_EQ(e.Message(), "Unknown DataType: '32' - Native error: 30289");
  EXPECT_EQ(Raised([] { SqlTypeAdvancedOfFieldType(ftUnknown); }).NativeError(), 30289);
  EXPECT_EQ(Raised([] { SqlTypeAdvancedOfFieldType(static_cast<TFieldType>(250)); })
                .NativeError(),
            30289);
}

// One character per ordinal of the enumeration: '1' where the predicate holds.
template <class T>
std::string Holds(bool (*predicate)(T)) {
  // A type other than TVLMBaseFieldType is walked with the advanced count, so a third enumeration
  // would need a branch of its own here.
  const int count = std::is_same_v<T, TVLMBaseFieldType> ? kBaseFieldTypeCount
                                                          : kAdvancedFieldTypeCount;
  std::string s;
  for (int t = 0; t < count; ++t) s += predicate(static_cast<T>(t)) ? '1' : '.';
  return s;
}

TEST(VLMSQLTypesTest, BasePredicates) {
  // Fixing T gives a plain function pointer, so passing a predicate over the other enumeration
  // does not compile.
  const auto holds = Holds<TVLMBaseFieldType>;
  //                                     0         1         2
  //                                     01234567890123456789012345
  EXPECT_EQ(holds(IsStringBaseType),     ".1111.....................");
  // Columns are ordinals, so an enumerator inserted in the middle shifts what follows in these
  // strings. The wide types 2 and 4 lie inside the string range 1 to 4, whereas the string,
  // numeric, date and blob groups do not overlap.
  EXPECT_EQ(holds(IsWideStringBaseType), "..1.1.....................");
  EXPECT_EQ(holds(IsBlobBaseType),       "..................111.....");
  EXPECT_EQ(holds(IsNumericBaseType),    ".....1111111111.......1...");
  EXPECT_EQ(holds(IsDateTimeBaseType),   "...............111........");
}

TEST(VLMSQLTypesTest, AdvancedPredicates) {
  // Some groups nest and some do not. The auto-increment ordinals 12 to 19 are numeric as well.
  // Ordinal 36 is a string type but not a sized one, so the two predicates are not
  // interchangeable. Castable leaves out the byte types 29 and 30, the first two blob types 31 and
  // 32, and ordinal 36.
  const auto holds = Holds<TVLMAdvancedFieldType>;
  //                                          0         1         2         3
  //                                          0123456789012345678901234567890123456
  EXPECT_EQ(holds(IsStringAdvancedType),     ".1111...............................1");
  EXPECT_EQ(holds(IsWideStringAdvancedType), "...11................................");
  EXPECT_EQ(holds(IsBytesAdvancedType),      ".............................11......");
  EXPECT_EQ(holds(IsBlobAdvancedType),       "...............................11111.");
  EXPECT_EQ(holds(IsAutoIncAdvancedType),    "............11111111.................");
  EXPECT_EQ(holds(IsNumericAdvancedType),    ".....111111111111111111.1............");
  EXPECT_EQ(holds(IsDateTimeAdvancedType),   ".........................1111........");
  EXPECT_EQ(holds(IsSizedAdvancedType),      ".1111........................11......");
  EXPECT_EQ(holds(IsCastableAdvancedType),   ".1111111111111111111111111111....111.");
}

TEST(VLMSQLTypesTest, OperationResultTypes) {
  struct Case {
    TVLMBaseFieldType left, right;
    bool forComparison;
    TVLMBaseFieldType result;
  };
  // Operand order matters: bftSignedInt8 with bftUnsignedInt16 gives bftUnsignedInt16, the reverse
  // gives bftSignedInt32. Text with a date yields the text type, but for a comparison the date
  // type, whichever side it stands on. Pairs without a common type yield bftUnknown rather than an
  // exception, and so does an ordinal out of range.
  const Case cases[] = {
      {bftSignedInt8, bftUnsignedInt16, false, bftUnsignedInt16},
      {bftUnsignedInt16, bftSignedInt8, false, bftSignedInt32},
      {bftVarchar, bftDate, false, bftVarchar},
      {bftVarchar, bftDate, true, bftDate},
      {bftDateTime, bftWideChar, true, bftDateTime},
      {bftTime, bftChar, false, bftChar},
      {bftTime, bftChar, true, bftTime},
      {bftClob, bftDate, false, bftUnknown},
      {bftClob, bftDate, true, bftUnknown},
      {bftDate, bftClob, true, bftUnknown},
      {bftWideClob, bftVarchar, false, bftWideVarchar},
      {bftVarchar, bftWideClob, false, bftWideVarchar},
      {bftUnsignedInt32, bftSignedInt32, false, bftSignedInt64},
      {bftCurrency, bftSingle, false, bftSingle},
      {bftSignedInt64, bftCurrency, true, bftCurrency},
      {bftDate, bftTime, false, bftDateTime},
      {bftLogical, bftLogical, true, bftLogical},
      {bftLogical, bftCurrency, false, bftUnknown},
      {bftBlob, bftBlob, true, bftUnknown},
      {bftBytes, bftBytes, false, bftUnknown},
      {bftUnknown, bftSignedInt32, false, bftUnknown},
      {bftSignedInt32, bftBFile, true, bftUnknown},
      {static_cast<TVLMBaseFieldType>(99), bftChar, false, bftUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetOperationResultType(c.left, c.right, c.forComparison), c.result)
        << int(c.left) << " " << int(c.right) << " " << c.forComparison;
  }
}

TEST(VLMSQLTypesTest, OperationResultAdvancedTypes) {
  struct Case {
    TVLMAdvancedFieldType left, right;
    bool forComparison;
    TVLMAdvancedFieldType result;
  };
  // The result is worked out on base types and then mapped back, with an operand's own type
  // preferred. That keeps aftTimeStamp with aftDate at aftTimeStamp; the first row for bftDateTime
  // would have given aftDateTime. Likewise aftGuid survives instead of becoming aftChar, unless a
  // comparison makes the date win.
  const Case cases[] = {
      {aftAutoInc, aftInteger, false, aftAutoInc},        // result is the left's base
      {aftShortint, aftAutoIncWord, false, aftAutoIncWord},  // the right's base
      {aftWord, aftShortint, false, aftInteger},          // neither: first row of the base
      {aftGuid, aftDate, false, aftGuid},
      {aftGuid, aftDate, true, aftDate},
      {aftTimeStamp, aftDate, false, aftTimeStamp},
      {aftMemo, aftString, false, aftString},
      {aftBlob, aftString, false, aftUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetOperationResultAdvancedType(c.left, c.right, c.forComparison), c.result)
        << int(c.left) << " " << int(c.right);
  }
}

TEST(VLMSQLTypesTest, DatesAndTimes) {
  // A VLM date is the whole day number plus 693594: 36526 + 693594 = 730120.
  EXPECT_EQ(DateToVLMDate(36526.0), 730120);  // 2000-01-01
  EXPECT_EQ(DateToVLMDate(36526.99), 730120);
  EXPECT_EQ(DateToVLMDate(0.0), 693594);
  EXPECT_EQ(DateToVLMDate(-693593.0), 1);  // 0001-01-01
  EXPECT_EQ(VLMDateToDate(693594), 0.0);
  EXPECT_EQ(VLMDateToDate(730120), 36526.0);
  // The subtraction has to happen in double, since INT32_MIN - 693594 does not fit 32 bits.
  EXPECT_EQ(VLMDateToDate(INT32_MIN), double(INT32_MIN) - 693594);

  struct TimeCase {
    double value;
    int32_t ms;
  };
  // Only the fraction of the day counts, multiplied by 86400000 ms: 36526.5 and 0.5 both give
  // 43200000. The sign of the fraction is kept.
  const TimeCase times[] = {
      {0.5, 43200000},
      {36526.5, 43200000},
      {0.999999999, 86400000},  // rounds up to the next midnight, not folded back
      {0.25, 21600000},
      {1.0 / 2048, 42188},       // 42187.5 ms rounds to the even neighbour
      {3.0 / 2048, 126562},      // and 126562.5 ms too
      {-0.25, -21600000},
  };
  for (const auto& c : times) EXPECT_EQ(TimeToVLMTime(c.value), c.ms) << c.value;

  EXPECT_DOUBLE_EQ(VLMTimeToTime(43200000), 0.5);
  // The way back does fold full days away, so a time rounded up to 86400000 returns as 0.0.
  EXPECT_DOUBLE_EQ(VLMTimeToTime(86400000), 0.0);
  EXPECT_NEAR(VLMTimeToTime(90000000), 1.0 / 24, 1e-12);  // a day and an hour

  const TVLMDateTime dt = DateTimeToVLMDateTime(36526.75);
  EXPECT_EQ(dt.Date, 730120);
  EXPECT_EQ(dt.Time, 64800000);
  EXPECT_DOUBLE_EQ(VLMDateTimeToDateTime(dt), 36526.75);
  EXPECT_DOUBLE_EQ(VLMDateTimeToDateTime(TVLMDateTime{693594, 0}), 0.0);
}

TEST(VLMSQLTypesTest, DateOutsideTheDayNumberRangeRaises) {
  const double bad[] = {1e12, -1e12, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    EXPECT_THROW(DateToVLMDate(v), plat::os::EConvertError) << v;
    EXPECT_THROW(DateTimeToVLMDateTime(v), plat::os::EConvertError) << v;
  }
  EXPECT_THROW(TimeToVLMTime(std::numeric_limits<double>::quiet_NaN()), plat::os::EConvertError);
  // Both sides of the upper limit: this day number lands exactly on INT32_MAX, and the next one
  // has to raise instead of wrapping to a negative date.
  EXPECT_EQ(DateToVLMDate(double(INT32_MAX) - 693594), INT32_MAX);
  EXPECT_THROW(DateToVLMDate(double(INT32_MAX) - 693593), plat::os::EConvertError);
}

}  // namespace
}  // namespace vlm
