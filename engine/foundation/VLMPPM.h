#pragma once
// The engine's own compressor: prediction by partial matching (PPMd family,
// variant G) with a carry-less range coder. One buffer in, one buffer out.
//
// Stored format: a 4-byte little-endian header (bits 0-3 maximum order - 1,
// bits 4-11 model memory in MB - 1, bits 12-15 the variant, 6) followed by
// the coder's bytes. The plain length is not stored: an end symbol closes the
// data. Files written by one build must decode in every later one, so every
// model step here is part of the format.
//
// The model lives in one process-wide state, so every call runs under one
// global lock.
#include <cstdint>

namespace vlm {

// Compresses InSize bytes at Mode (clamped into 1..9; 0 counts as 1).
// OutBuf becomes a block of OutSize bytes taken with std::malloc that the
// caller frees with std::free. Raises plat::os::Exception "PPM Compression
// error" when the output would not fit into InSize + InSize / 20 + 50 bytes.
void PPMCompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t Mode, int32_t& OutSize);

// Decompresses InBuf. OutSize comes in as the expected plain size and goes
// out as the number of bytes decoded; OutBuf is a std::malloc block for the
// caller. Raises plat::os::Exception with "PPM DecpmpressBuf: OutSize must be
// set" for an expected size of 0 or less, and "PPM Decompression error" for a
// bad header, a result of 0 bytes or more bytes than expected.
void PPMDecompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize);

}  // namespace vlm
