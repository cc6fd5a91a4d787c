#include "engine/foundation/VLMCompression.h"

#include <array>
#include <cstdlib>
#include <mutex>

#include "engine/foundation/VLMBZip2.h"
#include "engine/foundation/VLMPPM.h"
#include "engine/foundation/VLMZlib.h"

namespace vlm {
namespace {

// Eight tables for slicing-by-8: table 0 is the byte-wise CRC table, table k
// advances table k-1 by one more zero byte.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrcTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (int k = 1; k < 8; k++)
    for (uint32_t i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr auto kCrcTables = MakeCrcTables();

std::mutex& LastErrorLock() {
  static std::mutex lock;
  return lock;
}
std::string& LastError() {
  static std::string text;
  return text;
}
void SetLastCompressionError(std::string Text) {
  std::lock_guard<std::mutex> guard(LastErrorLock());
  LastError() = std::move(Text);
}

}  // namespace

uint32_t UpdateCrc32(uint32_t Crc, const void* Buffer, int32_t Length) {
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  if (!p || Length <= 0) return Crc;
  size_t n = static_cast<size_t>(Length);
  while (n >= 8) {
    uint32_t lo = Crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    Crc = kCrcTables[7][lo & 0xFF] ^ kCrcTables[6][(lo >> 8) & 0xFF] ^ kCrcTables[5][(lo >> 16) & 0xFF] ^
          kCrcTables[4][lo >> 24] ^ kCrcTables[3][p[4]] ^ kCrcTables[2][p[5]] ^ kCrcTables[1][p[6]] ^
          kCrcTables[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--) Crc = kCrcTables[0][(*p++ ^ Crc) & 0xFF] ^ (Crc >> 8);
  return Crc;
}

bool CompressBuffer(TVLMCompressionAlgorithm Algorithm, uint8_t Mode, const void* InBuf, int32_t InSize,
                    void*& OutBuf, int32_t& OutSize) {
  OutSize = 0;
  if (Algorithm == acaNone || InSize <= 0 || !InBuf) return false;
  try {
    switch (Algorithm) {
      case acaZLIB:
        ZlibCompressBuf(InBuf, InSize, OutBuf, OutSize, Mode);
        break;
      case acaBZIP:
        BZCompressBuf(InBuf, InSize, OutBuf, OutSize, Mode);
        break;
      case acaPPM:
        PPMCompressBuffer(InBuf, InSize, OutBuf, Mode, OutSize);
        break;
      default:
        return false;
    }
  } catch (...) {
    if (Algorithm == acaZLIB) SetLastCompressionError(ZlibErrorText());
    return false;
  }
  return OutSize > 0;
}

bool DecompressBuffer(TVLMCompressionAlgorithm Algorithm, const void* InBuf, int32_t InSize, int32_t& OutSize,
                      void*& OutBuf, int32_t MaxOutSize) {
  int32_t expected = OutSize;
  if (Algorithm == acaNone || InSize <= 0 || !InBuf) {
    OutSize = 0;
    return false;
  }
  try {
    switch (Algorithm) {
      case acaZLIB:
        ZlibDecompressBuf(InBuf, InSize, expected, OutBuf, OutSize, MaxOutSize);
        if (OutSize <= 0) SetLastCompressionError(ZlibErrorText());
        break;
      case acaBZIP:
        BZDecompressBuf(InBuf, InSize, expected, OutBuf, OutSize, MaxOutSize);
        break;
      case acaPPM:
        if (expected > MaxOutSize) expected = MaxOutSize;
        OutSize = expected;
        PPMDecompressBuffer(InBuf, InSize, OutBuf, OutSize);
        break;
      default:
        OutSize = 0;
        return false;
    }
  } catch (...) {
    OutSize = 0;
    return false;
  }
  return OutSize > 0;
}

TVLMCompressionAlgorithm CompressionAlgorithmByName(std::string_view Name) {
  std::string upper(Name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int i = 0; i < 4; i++)
    if (upper == CompressionAlgorithmNames[i]) return static_cast<TVLMCompressionAlgorithm>(i);
  return acaNone;
}

std::string GetLastCompressionError() {
  std::lock_guard<std::mutex> guard(LastErrorLock());
  return LastError();
}

}  // namespace vlm
