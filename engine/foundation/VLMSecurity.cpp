/*
 * Turns an encryption choice into its text name through a table indexed by ordinal, so names must
 * keep the enumerators' order.
 */
#include "engine/foundation/VLMSecurity.h"

namespace vlm {

std::string CryptoAlgorithmName(TVLMCryptoAlgorithm Algorithm) {
  static constexpr const char* Names[VLMCryptoAlgorithmCount] = {
      "Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple",
      "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};
  const unsigned i = Algorithm;
  return i < VLMCryptoAlgorithmCount ? Names[i] : std::string();
}

}  // namespace vlm
