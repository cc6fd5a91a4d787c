#pragma once
// Shared by the tests of the page cipher and of encrypted database files:
// plain data, and every algorithm with the cipher and key hash it stands for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/VLMCipher.h"
#include "engine/foundation/VLMSecurity.h"

namespace quvtest {

inline std::vector<uint8_t> Plain(size_t n, uint8_t seed = 7) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed);
  return v;
}

struct TRow {
  vlm::TVLMCryptoAlgorithm Algorithm;
  vlm::TCipherClass Cipher;
  vlm::THashClass Hash;
};

inline const TRow kRows[] = {
    {vlm::craRijndael_128, vlm::TCipher_Rijndael::Class(), vlm::THash_RipeMD128::Class()},
    {vlm::craRijndael_256, vlm::TCipher_Rijndael::Class(), vlm::THash_RipeMD256::Class()},
    {vlm::craDES_Single, vlm::TCipher_1DES::Class(), vlm::THash_RipeMD128::Class()},
    {vlm::craDES_Triple, vlm::TCipher_3TDES::Class(), vlm::THash_RipeMD128::Class()},
    {vlm::craBlowfish, vlm::TCipher_Blowfish::Class(), vlm::THash_RipeMD256::Class()},
    {vlm::craTwofish_128, vlm::TCipher_Twofish::Class(), vlm::THash_RipeMD128::Class()},
    {vlm::craTwofish_256, vlm::TCipher_Twofish::Class(), vlm::THash_RipeMD256::Class()},
    {vlm::craSquare, vlm::TCipher_Square::Class(), vlm::THash_RipeMD128::Class()},
};

}  // namespace quvtest
