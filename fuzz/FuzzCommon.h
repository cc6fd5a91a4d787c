#pragma once
// Shared by the decompressor targets. Input layout:
//   [0] compression mode, [1..3] expected plain size - 1 (20 bits),
//   [4..] the compressed bytes.
// Every input is also compressed and decompressed again, which must give it
// back: the encoder sees arbitrary data too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/VLMCompression.h"

namespace fuzz {

inline void DecodeAndRoundTrip(vlm::TVLMCompressionAlgorithm Algorithm, const uint8_t* Data, size_t Size,
                               const uint8_t* Prefix = nullptr, size_t PrefixSize = 0) {
  if (Size < 4) return;
  const uint8_t mode = Data[0] % 10;
  const int32_t expected = (Data[1] | Data[2] << 8 | (Data[3] & 0x0F) << 16) + 1;
  const uint8_t* payload = Data + 4;
  const int32_t n = static_cast<int32_t>(Size - 4);

  // Decode as it is, and (for formats with a header) behind a valid header.
  for (int pass = 0; pass < (Prefix ? 2 : 1); pass++) {
    uint8_t* in = static_cast<uint8_t*>(std::malloc(PrefixSize + n + 1));
    size_t inSize = 0;
    if (pass == 1) {
      std::memcpy(in, Prefix, PrefixSize);
      inSize = PrefixSize;
    }
    std::memcpy(in + inSize, payload, n);
    inSize += n;
    void* out = nullptr;
    int32_t outSize = expected;
    if (vlm::DecompressBuffer(Algorithm, in, static_cast<int32_t>(inSize), outSize, out, expected)) {
      if (outSize <= 0 || outSize > expected) __builtin_trap();
    }
    std::free(out);
    std::free(in);
  }

  void* packed = nullptr;
  int32_t packedSize = 0;
  if (vlm::CompressBuffer(Algorithm, mode, payload, n, packed, packedSize)) {
    void* plain = nullptr;
    int32_t plainSize = n;
    if (!vlm::DecompressBuffer(Algorithm, packed, packedSize, plainSize, plain)) __builtin_trap();
    if (plainSize != n || std::memcmp(plain, payload, n) != 0) __builtin_trap();
    std::free(plain);
  }
  std::free(packed);
}

}  // namespace fuzz
