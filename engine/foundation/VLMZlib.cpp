#include "engine/foundation/VLMZlib.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/os/Format.h"

namespace vlm {
namespace {

constexpr int64_t kCompressStep = 256;

int CheckCompress(int Code) {
  if (Code < 0) throw ECompressionError(plat::os::Format("error %d", {Code}));
  return Code;
}

// Grows a std::malloc block, keeping its content; false when there is no
// memory left.
bool Grow(uint8_t*& Buffer, int64_t NewSize) {
  void* p = std::realloc(Buffer, static_cast<size_t>(NewSize));
  if (!p) return false;
  Buffer = static_cast<uint8_t*>(p);
  return true;
}

void Shrink(uint8_t*& Buffer, int64_t NewSize) {
  if (NewSize <= 0) return;
  if (void* p = std::realloc(Buffer, static_cast<size_t>(NewSize))) Buffer = static_cast<uint8_t*>(p);
}

}  // namespace

void ZlibCompressBuf(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize, int32_t Level) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InSize < 0) CheckCompress(Z_BUF_ERROR);
  int64_t size = ((int64_t{InSize} + InSize / 10 + 12) + 255) & ~int64_t{255};
  if (size > INT32_MAX) CheckCompress(Z_MEM_ERROR);
  // Not cleared: only the bytes deflate writes are kept.
  uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!out) CheckCompress(Z_MEM_ERROR);
  z_stream zs{};
  bool initialised = false;
  try {
    CheckCompress(deflateInit2(&zs, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY));
    initialised = true;
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    zs.avail_in = static_cast<uInt>(InSize);
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(size);
    while (CheckCompress(deflate(&zs, Z_FINISH)) != Z_STREAM_END) {
      // Not finished: 256 more bytes of room behind what is written.
      if (size + kCompressStep > INT32_MAX || !Grow(out, size + kCompressStep)) CheckCompress(Z_MEM_ERROR);
      size += kCompressStep;
      zs.next_out = out + zs.total_out;
      zs.avail_out = static_cast<uInt>(size - static_cast<int64_t>(zs.total_out));
    }
    initialised = false;
    CheckCompress(deflateEnd(&zs));
  } catch (...) {
    if (initialised) deflateEnd(&zs);
    std::free(out);
    throw;
  }
  // The block keeps its room: every caller writes it out and frees it at
  // once, and shrinking a large block in place costs more (fresh pages on
  // the next call) than the unused tail.
  OutBuf = out;
  OutSize = static_cast<int32_t>(zs.total_out);
}

void ZlibDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf, int32_t& OutSize,
                       int32_t MaxOutSize) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InSize < 0 || MaxOutSize <= 0) return;
  int64_t step = (int64_t{InSize} + 255) & ~int64_t{255};
  if (step == 0) step = 256;
  int64_t size = std::min<int64_t>(OutEstimate > 0 ? OutEstimate : step, MaxOutSize);
  uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!out) return;
  z_stream zs{};
  if (inflateInit(&zs) < 0) {
    std::free(out);
    return;
  }
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  zs.avail_in = static_cast<uInt>(InSize);
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(size);
  for (;;) {
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc < 0) break;
    if (rc == Z_STREAM_END) {
      if (inflateEnd(&zs) < 0) {
        std::free(out);
        return;
      }
      Shrink(out, static_cast<int64_t>(zs.total_out));
      OutBuf = out;
      OutSize = static_cast<int32_t>(zs.total_out);
      return;
    }
    // Output full (or input used up): more room, as long as the limit allows.
    int64_t grown = std::min<int64_t>(size + step, MaxOutSize);
    if (grown == size || !Grow(out, grown)) break;
    size = grown;
    zs.next_out = out + zs.total_out;
    zs.avail_out = static_cast<uInt>(size - static_cast<int64_t>(zs.total_out));
  }
  inflateEnd(&zs);
  std::free(out);
}

std::string ZlibErrorText() { return std::string(); }

}  // namespace vlm
