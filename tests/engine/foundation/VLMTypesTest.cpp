#include "engine/foundation/VLMTypes.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

TEST(VLMTypesTest, StoredOrdinalsStayFixed) {
  struct Case {
    int value;
    int ordinal;
  };
  const Case cases[] = {
      {ltX, 6},          {ltRW, 4},          {smShareDenyWrite, 2}, {ajtFullOuter, 4},
      {autExcept, 2},    {qetIntersect, 3},  {bmtSynchronize, 5},   {ctCheck, 4},
      {cmprBothNull, 5}, {scGreaterEqual, 5}, {dtefSecond, 5},      {grrError, 3},
      {dbftActiveSessionsList, 2}, {doLIKE, 15}, {doCOUNTALL, 39}, {doCAST, 46},
      {doROWNUM, 49},    {doSQRT, 65},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.ordinal);
  EXPECT_EQ(kDataOperatorCount, 66);
  EXPECT_EQ(sizeof(TVLMDataOperator), 1u);
  EXPECT_EQ(sizeof(TVLMLockType), 1u);
}

}  // namespace
}  // namespace vlm
