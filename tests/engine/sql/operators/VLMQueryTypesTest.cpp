/*
 * Pins the numeric values of four query enumerators and the one-byte size of TVLMJoinType, so
 * renumbering or widening them fails here.
 */
#include "engine/sql/operators/VLMQueryTypes.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

TEST(VLMQueryTypesTest, OrdinalsStayFixed) {
  struct Case {
    int value;
    int ordinal;
  };
  const Case cases[] = {{ajtFullOuter, 4}, {autExcept, 2}, {attSubQuery, 2}, {qetIntersect, 3}};
  for (const auto& c : cases) EXPECT_EQ(c.value, c.ordinal);
  EXPECT_EQ(sizeof(TVLMJoinType), 1u);
}

}  // namespace
}  // namespace vlm
