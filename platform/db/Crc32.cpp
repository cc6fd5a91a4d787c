#include "platform/db/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace plat::db {

namespace {

// The zip checksum (CRC-32 of zlib). Where the processor multiplies
// without carries, long runs fold 64 bytes at a time with it, or 256 where
// it multiplies four pairs in one instruction, and short ones 16 at a time;
// the last few bytes take a table of our own, and zlib does all of it on
// other processors.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUV_FOLD_CRC __attribute__((target("pclmul,sse4.1")))
#define QUV_WIDE_CRC __attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq")))
QUV_FOLD_CRC inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// x times both halves of k, added to next: 128 bits carried forward.
QUV_FOLD_CRC inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The constants are powers of x modulo the polynomial, bit-reflected:
// x^(D+32), x^(D-32) fold by D bits (D = 4096, 2048, 512, 128); then x^64, and
// the polynomial with its Barrett quotient.
#define QUV_FOLD_BY_2048 0x1322d1430, 0x11542778a
#define QUV_FOLD_BY_4096 0x1d741f35c, 0x1072db28
#define QUV_FOLD_BY_512 0x1c6e41596, 0x154442bd4
#define QUV_FOLD_BY_128 0x0ccaa009e, 0x1751997d0

// The 128 bits carried so far down to the checksum: to 64, to 32, then the
// Barrett reduction to the remainder.
QUV_FOLD_CRC uint32_t Reduce(__m128i x1) {
  const __m128i k3k4 = _mm_set_epi64x(QUV_FOLD_BY_128);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return ~static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(t, x1), 1));
}

// The block x1 carried so far and the Size bytes after it (a multiple of
// 16) down to the checksum.
QUV_FOLD_CRC uint32_t FinishFold(__m128i x1, const uint8_t* Data, size_t Size) {
  const __m128i k3k4 = _mm_set_epi64x(QUV_FOLD_BY_128);
  for (; Size >= 16; Data += 16, Size -= 16) x1 = fold(x1, k3k4, load(Data));
  return Reduce(x1);
}

// The four 128-bit blocks x1..x4 carried so far and the Size bytes after
// them (a multiple of 16) down to the checksum.
QUV_FOLD_CRC uint32_t FinishFold(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const uint8_t* Data, size_t Size) {
  const __m128i k3k4 = _mm_set_epi64x(QUV_FOLD_BY_128);
  return FinishFold(fold(fold(fold(x1, k3k4, x2), k3k4, x3), k3k4, x4), Data, Size);
}

// A short run (Size at least 16, a multiple of 16), such as a journal
// entry's head: folded 16 bytes at a time, without the tables of the
// byte-wise way.
QUV_FOLD_CRC uint32_t ShortFoldCrc32(uint32_t Crc, const uint8_t* Data, size_t Size) {
  return FinishFold(_mm_xor_si128(load(Data), _mm_cvtsi32_si128(static_cast<int>(~Crc))), Data + 16, Size - 16);
}

QUV_FOLD_CRC uint32_t FoldCrc32(uint32_t Crc, const uint8_t* Data, size_t Size) {
  // Size is at least 64 and a multiple of 16.
  const __m128i k1k2 = _mm_set_epi64x(QUV_FOLD_BY_512);
  __m128i x[4];
  for (int i = 0; i < 4; ++i) x[i] = load(Data + 16 * i);
  x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(static_cast<int>(~Crc)));
  for (Data += 64, Size -= 64; Size >= 64; Data += 64, Size -= 64)
    for (int i = 0; i < 4; ++i) x[i] = fold(x[i], k1k2, load(Data + 16 * i));
  return FinishFold(x[0], x[1], x[2], x[3], Data, Size);
}

QUV_WIDE_CRC inline __m512i load512(const uint8_t* p) { return _mm512_loadu_si512(p); }
QUV_WIDE_CRC inline __m512i fold512(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                   0x96);
}

QUV_WIDE_CRC uint32_t WideFoldCrc32(uint32_t Crc, const uint8_t* Data, size_t Size) {
  // Size is at least 256 and a multiple of 16. Eight registers of four
  // blocks each folded by 4096 bits while 512 bytes are left (enough
  // folds at once to keep the multiplier busy), then four by 2048, then
  // into one by 512.
  const __m512i by2048 = _mm512_set_epi64(QUV_FOLD_BY_2048, QUV_FOLD_BY_2048, QUV_FOLD_BY_2048, QUV_FOLD_BY_2048);
  const __m512i by512 = _mm512_set_epi64(QUV_FOLD_BY_512, QUV_FOLD_BY_512, QUV_FOLD_BY_512, QUV_FOLD_BY_512);
  __m512i z[8];
  for (int i = 0; i < 4; ++i) z[i] = load512(Data + 64 * i);
  z[0] = _mm512_xor_si512(z[0], _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<uint32_t>(~Crc)));
  Data += 256;
  Size -= 256;
  if (Size >= 512) {
    const __m512i by4096 = _mm512_set_epi64(QUV_FOLD_BY_4096, QUV_FOLD_BY_4096, QUV_FOLD_BY_4096, QUV_FOLD_BY_4096);
    for (int i = 4; i < 8; ++i) z[i] = load512(Data + 64 * (i - 4));
    for (Data += 256, Size -= 256; Size >= 512; Data += 512, Size -= 512)
      for (int i = 0; i < 8; ++i) z[i] = fold512(z[i], by4096, load512(Data + 64 * i));
    for (int i = 0; i < 4; ++i) z[i] = fold512(z[i], by2048, z[i + 4]);
  }
  for (; Size >= 256; Data += 256, Size -= 256)
    for (int i = 0; i < 4; ++i) z[i] = fold512(z[i], by2048, load512(Data + 64 * i));
  __m512i z1 = fold512(fold512(fold512(z[0], by512, z[1]), by512, z[2]), by512, z[3]);
  for (; Size >= 64; Data += 64, Size -= 64) z1 = fold512(z1, by512, load512(Data));
  alignas(64) __m128i blocks[4];
  _mm512_store_si512(blocks, z1);
  return FinishFold(blocks[0], blocks[1], blocks[2], blocks[3], Data, Size);
}

const bool kFoldCrc = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
const bool kWideCrc = kFoldCrc && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");

// The register after one byte, for the fewer than 16 bytes behind the
// folded ones: the journal checksums many short heads, and a call into
// zlib with its larger tables costs more than these few steps.
struct TByteTable {
  uint32_t Step[256];
  constexpr TByteTable() : Step() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      Step[i] = c;
    }
  }
};
constexpr TByteTable kByteTable;

uint32_t ByteWiseCrc32(uint32_t Crc, const uint8_t* Data, size_t Size) {
  uint32_t c = ~Crc;
  for (size_t i = 0; i < Size; ++i) c = kByteTable.Step[(c ^ Data[i]) & 0xff] ^ (c >> 8);
  return ~c;
}
#endif

}  // namespace

uint32_t Crc32(uint32_t Crc, const void* Data, size_t Size) {
  const auto* p = static_cast<const Bytef*>(Data);
#if defined(__x86_64__) && defined(__GNUC__)
  if (kFoldCrc) {
    const size_t folded = Size & ~size_t{15};
    if (folded >= 64)
      Crc = kWideCrc && folded >= 256 ? WideFoldCrc32(Crc, p, folded) : FoldCrc32(Crc, p, folded);
    else if (folded > 0)
      Crc = ShortFoldCrc32(Crc, p, folded);
    return ByteWiseCrc32(Crc, p + folded, Size - folded);
  }
#endif
  // zlib counts lengths in uInt: large buffers go in slices.
  uLong c = Crc;
  while (Size > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(Size, size_t{1} << 30));
    c = crc32(c, p, n);
    p += n;
    Size -= n;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace plat::db
