/*
 * Compresses and expands whole buffers through libbzip2's one-call functions and returns the
 * result in a malloc block. Compression allocates the worst case once; expansion guesses a size
 * and starts over with a larger block while the output does not fit. Failure codes travel as text
 * in exceptions.
 */
#include "engine/foundation/VLMBZip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdlib>

#include "platform/os/Format.h"

namespace vlm {

void BZCompressBuf(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize, int32_t BlockSize) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InSize < 0) throw EBZCompressionError(plat::os::Format("error %d", {BZ_PARAM_ERROR}));
  // An output 1% larger than the input plus 600 bytes holds even incompressible data, so one call
  // suffices: 100 000 bytes get 101 600.
  int64_t size = static_cast<int64_t>(InSize * 1.01) + 600;
  if (size > INT32_MAX) throw EBZCompressionError(plat::os::Format("error %d", {BZ_MEM_ERROR}));
  OutBuf = std::malloc(static_cast<size_t>(size));
  if (!OutBuf) throw EBZCompressionError(plat::os::Format("error %d", {BZ_MEM_ERROR}));
  unsigned int length = static_cast<unsigned int>(size);
  int rc = BZ2_bzBuffToBuffCompress(static_cast<char*>(OutBuf), &length,
                                    static_cast<char*>(const_cast<void*>(InBuf)), static_cast<unsigned int>(InSize),
                                    BlockSize, 0, 0);
  if (rc < 0) throw EBZCompressionError(plat::os::Format("error %d", {rc}));
  OutSize = static_cast<int32_t>(length);
}

void BZDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf, int32_t& OutSize,
                     int32_t MaxOutSize) {
  OutBuf = nullptr;
  OutSize = 0;
  auto fail = [](int Code) -> void { throw EBZDecompressionError(plat::os::Format("error %d", {Code})); };
  if (InSize < 0 || MaxOutSize <= 0) fail(BZ_PARAM_ERROR);
  // InSize x 10, rounded up to whole 64 KB.
  int64_t step = (int64_t{InSize} * 10 + 0xFFFF) & ~int64_t{0xFFFF};
  // Empty input gives a step of 0, which would neither allocate nor grow the output; 1 000 input
  // bytes give 65 536 and 10 000 give 131 072.
  if (step == 0) step = 0x10000;
  int64_t size = std::min<int64_t>(OutEstimate > 0 ? OutEstimate : step, MaxOutSize);
  uint8_t* out = nullptr;
  for (;;) {
    void* p = std::realloc(out, static_cast<size_t>(size));
    if (!p) {
      std::free(out);
      fail(BZ_MEM_ERROR);
    }
    out = static_cast<uint8_t*>(p);
    unsigned int length = static_cast<unsigned int>(size);
    int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &length,
                                        static_cast<char*>(const_cast<void*>(InBuf)),
                                        static_cast<unsigned int>(InSize), 0, 0);
    // Each retry decompresses from the beginning, so length is set anew per round. At MaxOutSize a
    // full buffer counts as a failure.
    if (rc == BZ_OUTBUFF_FULL && size < MaxOutSize) {
      size = std::min<int64_t>(size + step, MaxOutSize);
      continue;
    }
    if (rc < 0) {
      std::free(out);
      fail(rc);
    }
    OutBuf = out;
    OutSize = static_cast<int32_t>(length);
    return;
  }
}

}  // namespace vlm
