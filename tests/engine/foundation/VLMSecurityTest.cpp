/*
 * Pins the algorithm ordinals and names, and the password record that pairs a password with an
 * algorithm.
 */
#include "engine/foundation/VLMSecurity.h"

#include <gtest/gtest.h>

using namespace vlm;

TEST(TVLMCryptoAlgorithm, ValuesAndNames) {
  const std::pair<TVLMCryptoAlgorithm, const char*> cases[] = {
      {craRijndael_128, "Rijndael_128"}, {craRijndael_256, "Rijndael_256"}, {craDES_Single, "DES_Single"},
      {craDES_Triple, "DES_Triple"},     {craBlowfish, "Blowfish"},         {craTwofish_128, "Twofish_128"},
      {craTwofish_256, "Twofish_256"},   {craSquare, "Square"},
  };
  // Counting along with the table ties each ordinal to its position, 0 to 7, so reordering the
  // enumeration fails here.
  int expected = 0;
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(static_cast<int>(value), expected++);
    EXPECT_EQ(CryptoAlgorithmName(value), name);
  }
  EXPECT_EQ(sizeof(TVLMCryptoAlgorithm), 1u);  // one byte in the database header
  // Ordinal 8 is one past craSquare.
  EXPECT_EQ(CryptoAlgorithmName(static_cast<TVLMCryptoAlgorithm>(8)), "");
}

TEST(TVLMPassword, HoldsPasswordAndAlgorithm) {
  TVLMPassword p{"geheim", craSquare};
  EXPECT_EQ(p.Password, "geheim");
  EXPECT_EQ(p.CryptoAlgorithm, craSquare);
  EXPECT_TRUE(TVLMPassword{}.Password.empty());
}
