/*
 * Encrypts or decrypts a buffer in place with a cipher and hash picked by number. Both public
 * functions go through Transform, which builds a fresh cipher object per call, gives it the hash
 * class, keys it from the password and then runs one direction.
 */
#include "engine/storage/VLMPageCrypt.h"

#include <memory>

#include "engine/foundation/VLMCipher.h"

namespace vlm {
namespace {

struct TAlgorithmRow {
  std::shared_ptr<TCipher> (*Make)(const std::string& Password);
  THashClass (*Hash)();
};

template <class C>
std::shared_ptr<TCipher> Make(const std::string& Password) {
  return std::make_shared<C>(Password);
}

// The algorithm number is the row index, so the order of the rows must not change; data encrypted
// under one number would otherwise meet another cipher when it is decrypted.
const TAlgorithmRow kAlgorithms[] = {
    {Make<TCipher_Rijndael>, THash_RipeMD128::Class}, {Make<TCipher_Rijndael>, THash_RipeMD256::Class},
    {Make<TCipher_1DES>, THash_RipeMD128::Class},     {Make<TCipher_3TDES>, THash_RipeMD128::Class},
    {Make<TCipher_Blowfish>, THash_RipeMD256::Class}, {Make<TCipher_Twofish>, THash_RipeMD128::Class},
    {Make<TCipher_Twofish>, THash_RipeMD256::Class},  {Make<TCipher_Square>, THash_RipeMD128::Class},
};

bool Transform(uint8_t CryptoAlgorithm, void* Buffer, int32_t DataSize, const std::string& Password, bool Encode) {
  if (CryptoAlgorithm >= std::size(kAlgorithms)) return true;
  try {
    const TAlgorithmRow& row = kAlgorithms[CryptoAlgorithm];
    std::shared_ptr<TCipher> cipher = row.Make(Password);
    cipher->SetHashClass(row.Hash());
    // Keying from the password with the cipher's own vector: the set-up
    // fills the vector with 0xFF first, so every buffer starts from the same
    // all-0xFF vector.
    cipher->InitKey(Password, cipher->Vector());
    cipher->SetMode(cmCTS);
    if (Encode)
      cipher->EncodeBuffer(Buffer, Buffer, DataSize);
    else
      cipher->DecodeBuffer(Buffer, Buffer, DataSize);
    return true;
  } catch (...) {
    // On false the buffer may be partly transformed, because source and destination are the same
    // memory.
    return false;
  }
}

}  // namespace

bool EncryptBuffer(uint8_t CryptoAlgorithm, void* Buffer, int32_t DataSize, const std::string& Password) {
  return Transform(CryptoAlgorithm, Buffer, DataSize, Password, true);
}

bool DecryptBuffer(uint8_t CryptoAlgorithm, void* Buffer, int32_t DataSize, const std::string& Password) {
  return Transform(CryptoAlgorithm, Buffer, DataSize, Password, false);
}

}  // namespace vlm
