#pragma once
// The engine's choices of page encryption (one byte in the database header)
// and the password record the storage and session layers pass around.
#include <cstdint>
#include <string>

namespace vlm {

enum TVLMCryptoAlgorithm : uint8_t {
  craRijndael_128 = 0,
  craRijndael_256 = 1,
  craDES_Single = 2,
  craDES_Triple = 3,
  craBlowfish = 4,
  craTwofish_128 = 5,
  craTwofish_256 = 6,
  craSquare = 7,
};

inline constexpr int VLMCryptoAlgorithmCount = 8;

// The text name of an algorithm ("Rijndael_128" ...); empty for a value
// outside the enumeration.
std::string CryptoAlgorithmName(TVLMCryptoAlgorithm Algorithm);

struct TVLMPassword {
  std::string Password;  // ANSI bytes; empty: no encryption
  TVLMCryptoAlgorithm CryptoAlgorithm = craRijndael_128;
};

}  // namespace vlm
