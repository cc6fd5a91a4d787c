/*
 * Runs a buffer through zlib, bzip2 or PPM in either direction and turns exceptions and empty
 * results into a plain false. CompressBuffer and DecompressBuffer check the input, hand the work
 * to the wrapper of the chosen algorithm and judge it by the size that comes back. Zlib failures
 * leave their text in one process-wide string behind a mutex, from which GetLastCompressionError
 * takes a copy.
 */
#include "engine/foundation/VLMCompression.h"

#include <zlib.h>

#include <cstdlib>
#include <mutex>

#include "engine/foundation/VLMBZip2.h"
#include "engine/foundation/VLMPPM.h"
#include "engine/foundation/VLMZlib.h"
#include "platform/db/Crc32.h"

namespace vlm {
namespace {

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

// The result can be passed back as Crc to go on with the next piece of the data; an empty piece
// returns Crc unchanged, so it does not disturb the chain.
uint32_t UpdateCrc32(uint32_t Crc, const void* Buffer, int32_t Length) {
  if (!Buffer || Length <= 0) return Crc;
  // The zip checksum is the same polynomial with the register inverted
  // before and after.
  return ~plat::db::Crc32(~Crc, Buffer, static_cast<size_t>(Length));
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
    // The text changes on a zlib failure alone, so an older one survives a later bzip2 or PPM
    // failure.
    if (Algorithm == acaZLIB) SetLastCompressionError(ZlibErrorText());
    return false;
  }
  return OutSize > 0;
}

bool DecompressBuffer(TVLMCompressionAlgorithm Algorithm, const void* InBuf, int32_t InSize, int32_t& OutSize,
                      void*& OutBuf, int32_t MaxOutSize) {
  // OutSize is both hint and result, so the hint is saved before a wrapper overwrites it.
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
        // PPM is told its output size up front: 5000 expected with a MaxOutSize of 4096 asks for
        // 4096 bytes.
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
