// Hashes of VLMCipher: MD4 (RFC 1320), RIPEMD-128 and RIPEMD-256
// (ISO/IEC 10118-3), written from their published definitions.
#include <algorithm>
#include <bit>

#include "engine/foundation/VLMCipher.h"
#include "engine/foundation/VLMStream.h"

namespace vlm {

// The digest is read straight from the state words, which are its bytes in
// little-endian order.
static_assert(std::endian::native == std::endian::little, "the hash state doubles as the digest bytes");

// ---------------------------------------------------------------------------
// THash

namespace {

// Each descriptor ties a class name and a digest size in bytes to a factory. The static Calc
// functions create their hash through it, so a new hash class needs its own descriptor and a
// Class() that returns it. The plain THash has size 0, which the loops in TransformBuffer have to
// allow for.
const THashClassInfo HashInfo{"THash", 0, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<THash> {
                                return std::make_shared<THash>(std::move(p));
                              }};
const THashClassInfo MD4Info{"THash_MD4", 16, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<THash> {
                               return std::make_shared<THash_MD4>(std::move(p));
                             }};
const THashClassInfo RipeMD128Info{"THash_RipeMD128", 16,
                                   [](std::shared_ptr<TProtection> p) -> std::shared_ptr<THash> {
                                     return std::make_shared<THash_RipeMD128>(std::move(p));
                                   }};
const THashClassInfo RipeMD256Info{"THash_RipeMD256", 32,
                                   [](std::shared_ptr<TProtection> p) -> std::shared_ptr<THash> {
                                     return std::make_shared<THash_RipeMD256>(std::move(p));
                                   }};

}  // namespace

THashClass THash::Class() { return &HashInfo; }
THashClass THash_MD4::Class() { return &MD4Info; }
THashClass THash_RipeMD128::Class() { return &RipeMD128Info; }
THashClass THash_RipeMD256::Class() { return &RipeMD256Info; }

// The hash state is reset before the base class starts the action, so no data from an earlier
// action enters the new digest.
void THash::BeginAction(TPAction Action) {
  Init();
  if (Action == paWipe) RaiseNotImplemented("Not implemented 12");
  TProtection::BeginAction(Action);
}

void THash::EndAction(TPAction Action) {
  TProtection::EndAction(Action);
  // After paCalc the digest is finished and stays readable through DigestKey. Every other action
  // ends with a reset, which discards the running state.
  if (Action == paCalc)
    Done();
  else
    Init();
}

void THash::TransformBuffer(void* Buffer, int32_t Size, TPAction Action) {
  // The base class transforms first, except when decoding, where it comes last. Decoding thus
  // undoes the steps in the opposite order to encoding.
  if (Action != paDecode) TProtection::TransformBuffer(Buffer, Size, Action);
  if (HasAction(Action) && Buffer != nullptr) {
    auto* data = static_cast<uint8_t*>(Buffer);
    const int32_t d = DigestKeySize();
    switch (Action) {
      case paCalc:
        Calc(Buffer, Size);
        break;
      case paScramble:
      case paWipe:
        // Every piece is replaced by the digest of everything so far.
        for (int32_t pos = 0; d > 0 && pos < Size; pos += d) {
          const int32_t n = std::min(d, Size - pos);
          Calc(data + pos, n);
          // Done does not restart the hash: the next piece continues from the padded state, with
          // the byte count still running.
          Done();
          std::memcpy(data + pos, DigestKey(), static_cast<size_t>(n));
        }
        break;
      case paEncode:
      case paDecode:
        // A key stream from the running digest hashed again and again.
        for (int32_t pos = 0; d > 0 && pos < Size; pos += d) {
          const int32_t n = std::min(d, Size - pos);
          // A full digest is hashed even for a short last piece, and its unused bytes are dropped.
          // Each call therefore starts on a new digest: unless the pieces are multiples of d,
          // decoding must split the data as encoding did.
          Calc(DigestKey(), d);
          Done();
          // Xor is its own inverse, so encoding and decoding share this branch.
          XorBuffers(data + pos, DigestKey(), n, data + pos);
        }
        break;
    }
  }
  if (Action == paDecode) TProtection::TransformBuffer(Buffer, Size, Action);
}

void THash::TestVector() { RaiseNotImplemented("Not implemented 14"); }
void THash::Calc(const void*, int32_t) {}
const uint8_t* THash::DigestKey() { RaiseNotImplemented("Not implemented 14"); }
void THash::SelfTest() { RaiseNotImplemented("Not implemented 14"); }

// Formats whatever the state holds at the moment, so for a proper digest Done must have run first.
std::string THash::DigestStr(int32_t Format) { return EncodeToFormat(DigestKey(), DigestKeySize(), Format); }

std::string THash::CalcBuffer(THashClass Class, const void* Buffer, int32_t BufferSize,
                              std::shared_ptr<TProtection> Protection, int32_t Format) {
  // The order Init, Calc, Done, DigestStr is required: Init sets the start values, and Done adds
  // the padding without which the state is no digest.
  std::shared_ptr<THash> h = Class->Create(std::move(Protection));
  h->Init();
  h->Calc(Buffer, BufferSize);
  h->Done();
  return h->DigestStr(Format);
}

std::string THash::CalcString(THashClass Class, const std::string& Data, std::shared_ptr<TProtection> Protection,
                              int32_t Format) {
  // Hashes the characters of the string alone, without a terminating zero.
  return CalcBuffer(Class, Data.data(), static_cast<int32_t>(Data.size()), std::move(Protection), Format);
}

std::string THash::CalcStream(THashClass Class, plat::os::TStream& Stream, int32_t StreamSize,
                              std::shared_ptr<TProtection> Protection, int32_t Format) {
  std::shared_ptr<THash> h = Class->Create(std::move(Protection));
  int64_t remaining = StreamSize;
  // A negative size means the whole stream from its beginning. Otherwise hashing starts at the
  // current position and covers at most StreamSize bytes.
  if (StreamSize < 0) {
    Stream.SetPosition(0);
    remaining = Stream.Size();
  }
  h->Init();
  uint8_t buffer[4096];
  while (remaining > 0) {
    // The minimum is taken in 64 bits, so a large remainder is not cut before it is compared.
    // 10000 bytes are read as 4096, 4096 and 1808 if each read is filled.
    const int32_t n = Stream.Read(buffer, static_cast<int32_t>(std::min<int64_t>(sizeof buffer, remaining)));
    // A stream that ends early is not an error here: the digest then covers the bytes read so far.
    if (n < 1) break;
    h->Calc(buffer, n);
    remaining -= n;
  }
  h->Done();
  return h->DigestStr(Format);
}

std::string THash::CalcFile(THashClass Class, const std::string& FileName, std::shared_ptr<TProtection> Protection,
                            int32_t Format) {
  TVLMFileStream f(FileName, plat::os::fmOpenRead | plat::os::fmShareDenyNone);
  // The size -1 selects the whole file. The sharing mode lets others keep the file open while it
  // is read.
  return CalcStream(Class, f, -1, std::move(Protection), Format);
}

// ---------------------------------------------------------------------------
// THash_MD4: state, buffering and padding for the whole family

THash_MD4::~THash_MD4() {
  // The state and the buffer can reveal hashed data, so both are overwritten before the memory is
  // released.
  FillSecure(FDigest, sizeof FDigest, 0);
  FillSecure(FBuffer, sizeof FBuffer, 0);
}

void THash_MD4::TestVector() { RaiseNotImplemented("THash_MD4.TestVector not implemented 28"); }
void THash_RipeMD128::TestVector() { RaiseNotImplemented("THash_RipeMD128.TestVector not implemented 30"); }
void THash_RipeMD256::TestVector() { RaiseNotImplemented("THash_RipeMD256.TestVector not implemented 31"); }

void THash_MD4::Init() {
  std::memset(FBuffer, 0, sizeof FBuffer);
  FCount = 0;
  static constexpr uint32_t Start[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                         0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};
  // The copy length is that of FDigest, so Start must be at least as long. MD4 and RIPEMD-128 work
  // on the first four words only.
  std::memcpy(FDigest, Start, sizeof FDigest);
}

void THash_RipeMD256::Init() {
  THash_MD4::Init();
  static constexpr uint32_t Start[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                        0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
  // RIPEMD-256 expects 0x76543210 in word 4, where the base class has put 0xC3D2E1F0. The base
  // call must come first, or it would overwrite these values; it also clears the buffer and the
  // count.
  std::memcpy(FDigest, Start, sizeof Start);
}

// FCount is the total number of bytes, and its low six bits tell how many of them wait in FBuffer.
// With 60 waiting and 100 new bytes, 4 complete the buffer, 64 are hashed straight from Data and
// 32 are kept.
void THash_MD4::Calc(const void* Data, int32_t DataSize) {
  if (DataSize <= 0 || Data == nullptr) return;
  const auto* p = static_cast<const uint8_t*>(Data);
  size_t index = static_cast<size_t>(FCount & 63);
  size_t rest = static_cast<size_t>(DataSize);
  FCount += rest;
  if (index > 0) {
    const size_t n = std::min(rest, 64 - index);
    std::memcpy(FBuffer + index, p, n);
    p += n;
    rest -= n;
    // The block is still incomplete. Going on would copy to the start of FBuffer and overwrite the
    // waiting bytes.
    if (index + n < 64) return;
    Transform(FBuffer);
  }
  for (; rest >= 64; rest -= 64, p += 64) Transform(p);
  if (rest > 0) std::memcpy(FBuffer, p, rest);
}

// Appends the padding and the bit length, leaving the digest in FDigest. FCount and FDigest are
// not reset, so a second call without Init changes the digest.
void THash_MD4::Done() {
  size_t index = static_cast<size_t>(FCount & 63);
  FBuffer[index++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes waiting, index is 56 and one block is enough;
  // with 56 it is 57, so this block is filled up and the length goes into another.
  if (index > 56) {
    std::memset(FBuffer + index, 0, 64 - index);
    Transform(FBuffer);
    index = 0;
  }
  std::memset(FBuffer + index, 0, 56 - index);
  const uint64_t bits = FCount << 3;
  StoreLE32(FBuffer + 56, static_cast<uint32_t>(bits));
  StoreLE32(FBuffer + 60, static_cast<uint32_t>(bits >> 32));
  Transform(FBuffer);
  // TransformBuffer continues after Done at offset FCount & 63, so the bytes before that offset
  // enter the next block as zeros. Leaving old data there would change its output.
  std::memset(FBuffer, 0, sizeof FBuffer);
}

// Points into the live state, not at a copy: the next Init, Calc or Done changes the bytes behind
// it.
const uint8_t* THash_MD4::DigestKey() { return reinterpret_cast<const uint8_t*>(FDigest); }

namespace {

inline void LoadBlock(const uint8_t* Block, uint32_t X[16]) {
  for (int i = 0; i < 16; ++i) X[i] = LoadLE32(Block + 4 * i);
}

}  // namespace

// Four steps return each register to its own name, so the loops take four steps per pass. Inside
// the lambdas, x is a parameter that hides the message array.
void THash_MD4::Transform(const uint8_t* Block) {
  uint32_t x[16];
  LoadBlock(Block, x);
  uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  auto F = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
  auto G = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto H = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
  // Round 1
  for (int i = 0; i < 16; i += 4) {
    a = ROL(a + F(b, c, d) + x[i], 3);
    d = ROL(d + F(a, b, c) + x[i + 1], 7);
    c = ROL(c + F(d, a, b) + x[i + 2], 11);
    b = ROL(b + F(c, d, a) + x[i + 3], 19);
  }
  // Round 2
  for (int i = 0; i < 4; ++i) {
    // Round 2 reads the words by columns: 0, 4, 8, 12, then 1, 5, 9, 13 and so on.
    a = ROL(a + G(b, c, d) + x[i] + 0x5A827999, 3);
    d = ROL(d + G(a, b, c) + x[i + 4] + 0x5A827999, 5);
    c = ROL(c + G(d, a, b) + x[i + 8] + 0x5A827999, 9);
    b = ROL(b + G(c, d, a) + x[i + 12] + 0x5A827999, 13);
  }
  // Round 3
  static constexpr int Order3[4] = {0, 2, 1, 3};
  // Gives the word order 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15.
  for (int k : Order3) {
    a = ROL(a + H(b, c, d) + x[k] + 0x6ED9EBA1, 3);
    d = ROL(d + H(a, b, c) + x[k + 8] + 0x6ED9EBA1, 9);
    c = ROL(c + H(d, a, b) + x[k + 4] + 0x6ED9EBA1, 11);
    b = ROL(b + H(c, d, a) + x[k + 12] + 0x6ED9EBA1, 15);
  }
  // The old state is added back, modulo 2^32, so the block function cannot simply be run
  // backwards.
  FDigest[0] += a;
  FDigest[1] += b;
  FDigest[2] += c;
  FDigest[3] += d;
}

// ---------------------------------------------------------------------------
// RIPEMD-128 and RIPEMD-256: two parallel lines of four rounds

namespace {

// Message word order and rotation amounts per step, left and right line.
constexpr uint8_t RL[64] = {0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,
                            7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
                            3, 10, 14, 4,  9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,
                            1, 9,  11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2};
// Indexed by 16 * round + step, like the other three tables. The first step takes word 0 rotated
// by 11 on the left, and word 5 rotated by 8 on the right.
constexpr uint8_t RR[64] = {5,  14, 7, 0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3, 12,
                            6,  11, 3, 7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1, 2,
                            15, 5,  1, 3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4, 13,
                            8,  6,  4, 1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
constexpr uint8_t SL[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                            7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                            11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                            11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t SR[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                            9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                            9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                            15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr uint32_t KL[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
// The zero constant stands last here but first in KL, as the right line uses the boolean functions
// in reverse.
constexpr uint32_t KR[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// The boolean function of round r (0..3); the right line runs them backwards.
inline uint32_t RipeF(int r, uint32_t x, uint32_t y, uint32_t z) {
  switch (r) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    default: return (x & z) | (y & ~z);
  }
}

// One step: A := ROL(A + f(B, C, D) + X + K, s), then the registers turn.
struct TLine {
  uint32_t a, b, c, d;
  inline void Step(int r, uint32_t x, uint32_t k, uint32_t s) {
    // t must be computed before the registers turn, because it needs all four old values.
    const uint32_t t = ROL(a + RipeF(r, b, c, d) + x + k, s);
    a = d;
    d = c;
    c = b;
    b = t;
  }
};

// The four rounds of both lines; after round r, Exchange(r, left, right)
// runs (RIPEMD-256 swaps one register between the lines there).
template <class TExchange>
inline void RipeLines(const uint32_t X[16], TLine& L, TLine& R, TExchange Exchange) {
  for (int r = 0; r < 4; ++r) {
    for (int j = 16 * r; j < 16 * r + 16; ++j) {
      L.Step(r, X[RL[j]], KL[r], SL[j]);
      // With 3 - r the right line starts on the function that the left line ends on.
      R.Step(3 - r, X[RR[j]], KR[r], SR[j]);
    }
    // The 16 steps of a round are a multiple of four, so each register is back under its own name
    // when Exchange swaps by name.
    Exchange(r, L, R);
  }
}

}  // namespace

void THash_RipeMD128::Transform(const uint8_t* Block) {
  uint32_t x[16];
  LoadBlock(Block, x);
  TLine l{FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
  // Both lines start from the same state and differ only through their tables, constants and
  // function order.
  TLine r = l;
  RipeLines(x, l, r, [](int, TLine&, TLine&) {});
  // The lines are combined crosswise, each sum going one word further on. t holds the new word 0
  // back, because the old one is still needed for FDigest[3].
  const uint32_t t = FDigest[1] + l.c + r.d;
  FDigest[1] = FDigest[2] + l.d + r.a;
  FDigest[2] = FDigest[3] + l.a + r.b;
  FDigest[3] = FDigest[0] + l.b + r.c;
  FDigest[0] = t;
}

void THash_RipeMD256::Transform(const uint8_t* Block) {
  uint32_t x[16];
  LoadBlock(Block, x);
  TLine l{FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
  TLine r{FDigest[4], FDigest[5], FDigest[6], FDigest[7]};
  // Without these swaps the two halves of the digest would be computed independently of each
  // other. One register changes sides after each round: a, b, c, then d.
  RipeLines(x, l, r, [](int round, TLine& L, TLine& R) {
    switch (round) {
      case 0: std::swap(L.a, R.a); break;
      case 1: std::swap(L.b, R.b); break;
      case 2: std::swap(L.c, R.c); break;
      default: std::swap(L.d, R.d); break;
    }
  });
  // Each line is added to its own half of the state, with no crossing as in RIPEMD-128, which
  // keeps all 256 bits.
  FDigest[0] += l.a;
  FDigest[1] += l.b;
  FDigest[2] += l.c;
  FDigest[3] += l.d;
  FDigest[4] += r.a;
  FDigest[5] += r.b;
  FDigest[6] += r.c;
  FDigest[7] += r.d;
}

}  // namespace vlm
