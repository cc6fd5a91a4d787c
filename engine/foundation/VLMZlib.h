#pragma once
// One-shot zlib compression of whole buffers, as the engine stores them:
// a plain zlib stream (deflate, 32 KB window) without any framing of ours.
#include <cstdint>
#include <string>

#include "platform/os/Exception.h"

namespace vlm {

class EZlibError : public plat::os::Exception {
public:
  using plat::os::Exception::Exception;
};

class ECompressionError : public EZlibError {
public:
  using EZlibError::EZlibError;
};

// Compresses InSize bytes at Level (0 stored ... 9 best). OutBuf becomes a
// std::malloc block of OutSize bytes for the caller. A zlib failure raises
// ECompressionError "error <code>" and leaves OutBuf nil.
void ZlibCompressBuf(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize, int32_t Level);

// Inflates InBuf. OutEstimate is the expected plain size (0: unknown); the
// output grows past it as needed, but never past MaxOutSize bytes. On
// failure OutBuf is nil and OutSize 0; nothing is raised.
void ZlibDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf, int32_t& OutSize,
                       int32_t MaxOutSize = INT32_MAX);

// The wrapper's error text. The wrapper never fills it, so it stays empty.
std::string ZlibErrorText();

}  // namespace vlm
