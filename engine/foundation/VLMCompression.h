#pragma once
// Buffer compression for BLOB blocks and compressed internal files: one pair
// of buffer-to-buffer operations that dispatch by algorithm (zlib, bzip2 or
// our own PPM), the engine's CRC-32, and the algorithm names of the SQL layer.
#include <cstdint>
#include <string>
#include <string_view>

namespace vlm {

// One byte on disk; values above acaPPM may come from a damaged file and are
// refused by every operation.
enum TVLMCompressionAlgorithm : uint8_t { acaNone, acaZLIB, acaBZIP, acaPPM };

enum TVLMCompressionLevel : uint8_t { aclNone, aclFastest, aclNormal, aclMaximum };

#pragma pack(push, 1)
struct TVLMCompression {
  TVLMCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionMode = 0;  // 0..9: zlib level, bzip2 block size, PPM row
  TVLMCompressionLevel CompressionLevel = aclNone;
};
#pragma pack(pop)
static_assert(sizeof(TVLMCompression) == 3);

// Text names in algorithm order: "NONE", "ZLIB", "BZIP", "PPM".
inline constexpr std::string_view CompressionAlgorithmNames[4] = {"NONE", "ZLIB", "BZIP", "PPM"};

// Compresses InSize bytes. On true OutBuf is a std::malloc block of OutSize
// (> 0) bytes that the caller frees with std::free. False for acaNone, an
// unknown algorithm, an empty input or any failure of the compressor (which
// is not passed on). After false OutBuf may still hold a block to free.
bool CompressBuffer(TVLMCompressionAlgorithm Algorithm, uint8_t Mode, const void* InBuf, int32_t InSize,
                    void*& OutBuf, int32_t& OutSize);

// Decompresses InSize bytes. OutSize comes in as the expected plain size and
// goes out as the real one; the output may grow past the expected size (zlib,
// bzip2) but never past MaxOutSize bytes. OutBuf is a std::malloc block. Same
// false cases as CompressBuffer; true needs OutSize > 0.
bool DecompressBuffer(TVLMCompressionAlgorithm Algorithm, const void* InBuf, int32_t InSize, int32_t& OutSize,
                      void*& OutBuf, int32_t MaxOutSize = INT32_MAX);

// The reflected CRC-32 of polynomial 0xEDB88320 without the usual inversions
// before and after: a buffer of zero bytes from 0 gives 0, "abc" 0xCA6598D0.
uint32_t UpdateCrc32(uint32_t Crc, const void* Buffer, int32_t Length);

// Name compared without regard to case with the text names; no match gives
// acaNone.
TVLMCompressionAlgorithm CompressionAlgorithmByName(std::string_view Name);

// The text of the last zlib failure (the zlib wrapper leaves it empty).
std::string GetLastCompressionError();

}  // namespace vlm
