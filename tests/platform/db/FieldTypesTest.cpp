/*
 * Pins the numeric value and the name of selected field types, along with the size of the
 * enumeration. Inserting or moving an enumerator shifts the ordinals after it and fails here.
 */
#include "platform/db/FieldTypes.h"

#include <gtest/gtest.h>

namespace plat::db {
namespace {

TEST(FieldTypesTest, OrdinalsFollowTheClassicOrder) {
  struct Case {
    TFieldType type;
    int ordinal;
    std::string_view name;
  };
  const Case cases[] = {
      {ftUnknown, 0, "Unknown"},        {ftString, 1, "String"},
      {ftFloat, 6, "Float"},            {ftBCD, 8, "BCD"},
      {ftAutoInc, 14, "AutoInc"},       {ftFmtMemo, 18, "FmtMemo"},
      {ftFixedChar, 23, "FixedChar"},   {ftWideString, 24, "WideString"},
      {ftLargeint, 25, "LargeInt"},     {ftOraClob, 31, "OraClob"},
      {ftVariant, 32, "Variant"},       {ftGuid, 35, "Guid"},
      {ftTimeStamp, 36, "TimeStamp"},   {ftWideMemo, 39, "WideMemo"},
      {ftOraInterval, 41, "OraInterval"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.type), c.ordinal) << c.name;
    EXPECT_EQ(FieldTypeName(c.type), c.name);
  }
  // The highest ordinal in the table is 41 for `ftOraInterval`; counting from 0 that makes 42
  // types.
  EXPECT_EQ(kFieldTypeCount, 42);
}

TEST(FieldTypesTest, NameOfAValueOutsideTheEnumerationIsUnknown) {
  // 200 lies well past the last ordinal, 41, so the name lookup has to cope with values it has no
  // entry for.
  EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(200)), "Unknown");
}

}  // namespace
}  // namespace plat::db
