#pragma once
// One-shot bzip2 compression of whole buffers (the library's own stream
// format, block size 100 000 x the compression mode).
#include <cstdint>

#include "platform/os/Exception.h"

namespace vlm {

class EBZip2Error : public plat::os::Exception {
public:
  using plat::os::Exception::Exception;
};

class EBZCompressionError : public EBZip2Error {
public:
  using EBZip2Error::EBZip2Error;
};

class EBZDecompressionError : public EBZip2Error {
public:
  using EBZip2Error::EBZip2Error;
};

// Compresses InSize bytes with a block size of BlockSize x 100 000 bytes
// (1..9). OutBuf becomes a std::malloc block of OutSize bytes for the
// caller. A library failure raises EBZCompressionError "error <code>"; OutBuf
// is then still allocated and the caller frees it.
void BZCompressBuf(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize, int32_t BlockSize);

// Decompresses InBuf. OutEstimate is the expected plain size (0: unknown);
// the output grows past it as needed, but never past MaxOutSize bytes. A
// failure raises EBZDecompressionError "error <code>" and leaves OutBuf nil.
void BZDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf, int32_t& OutSize,
                     int32_t MaxOutSize = INT32_MAX);

}  // namespace vlm
