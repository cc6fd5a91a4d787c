// TCipher_1DES, TCipher_3DES and TCipher_3TDES: DES (FIPS 46-3) and two
// triple-DES forms. A schedule is 16 rounds of eight 6-bit subkeys, one
// byte each (128 bytes).
#include "engine/foundation/VLMCipher.h"

namespace vlm {

namespace {

// Bit positions count from 1 at the most significant bit, as in FIPS 46-3.
constexpr uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                            62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                            57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                            61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                             35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                             46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                             26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                             51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t SBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5, 10, 3, 13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1, 5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0, 5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9, 3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1, 2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2,  8, 5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9,  10, 6, 9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1,  13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6, 1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

struct TDESTables {
  uint32_t SP[8][64]{};     // S-box j followed by P, for each 6-bit input
  uint64_t IPT[8][256]{};   // initial permutation, one table per input byte
  uint64_t FPT[8][256]{};   // final permutation (inverse of IP)
  constexpr TDESTables() {
    for (int j = 0; j < 8; ++j)
      for (int x = 0; x < 64; ++x) {
        const int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
        const uint32_t s = uint32_t{SBox[j][row * 16 + col]} << (28 - 4 * j);
        uint32_t p = 0;
        for (int i = 0; i < 32; ++i)
          if (s & (0x80000000u >> (P[i] - 1))) p |= 0x80000000u >> i;
        SP[j][x] = p;
      }
    uint8_t fp[64]{};
    for (int i = 0; i < 64; ++i) fp[IP[i] - 1] = static_cast<uint8_t>(i + 1);
    for (int byte = 0; byte < 8; ++byte)
      for (int v = 0; v < 256; ++v) {
        const uint64_t in = uint64_t(v) << (56 - 8 * byte);
        uint64_t ip = 0, f = 0;
        for (int i = 0; i < 64; ++i) {
          if (in & (uint64_t{1} << (64 - IP[i]))) ip |= uint64_t{1} << (63 - i);
          if (in & (uint64_t{1} << (64 - fp[i]))) f |= uint64_t{1} << (63 - i);
        }
        IPT[byte][v] = ip;
        FPT[byte][v] = f;
      }
  }
};

constexpr TDESTables T;

inline uint64_t Permute(const uint64_t (&Table)[8][256], uint64_t x) {
  uint64_t r = 0;
  for (int b = 0; b < 8; ++b) r |= Table[b][(x >> (56 - 8 * b)) & 0xFF];
  return r;
}

constexpr int ScheduleBytes = 128;

const TCipherClassInfo DES1Info{
    "TCipher_1DES", TCipher_1DES::GetContext(),
    [](const std::string& p, std::shared_ptr<TProtection> a) -> std::shared_ptr<TCipher> {
      return std::make_shared<TCipher_1DES>(p, std::move(a));
    }};
const TCipherClassInfo DES3Info{
    "TCipher_3DES", TCipher_3DES::GetContext(),
    [](const std::string& p, std::shared_ptr<TProtection> a) -> std::shared_ptr<TCipher> {
      return std::make_shared<TCipher_3DES>(p, std::move(a));
    }};
const TCipherClassInfo DES3TInfo{
    "TCipher_3TDES", TCipher_3TDES::GetContext(),
    [](const std::string& p, std::shared_ptr<TProtection> a) -> std::shared_ptr<TCipher> {
      return std::make_shared<TCipher_3TDES>(p, std::move(a));
    }};

// One DES schedule for Key8 at Schedule; Decrypt: the rounds in reverse.
void MakeSchedule(const uint8_t* Key8, bool Decrypt, uint8_t* Schedule) {
  uint64_t key = 0;
  for (int i = 0; i < 8; ++i) key = (key << 8) | Key8[i];
  uint32_t c = 0, d = 0;  // 28 bits each
  for (int i = 0; i < 28; ++i) {
    c = (c << 1) | static_cast<uint32_t>((key >> (64 - PC1[i])) & 1);
    d = (d << 1) | static_cast<uint32_t>((key >> (64 - PC1[i + 28])) & 1);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < Shifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const uint64_t cd = (uint64_t{c} << 28) | d;
    uint8_t* k = Schedule + 8 * (Decrypt ? 15 - round : round);
    for (int j = 0; j < 8; ++j) {
      uint8_t v = 0;
      for (int b = 0; b < 6; ++b) v = static_cast<uint8_t>((v << 1) | ((cd >> (56 - PC2[6 * j + b])) & 1));
      k[j] = v;
    }
  }
}

void DESBlock(uint8_t* Data, const uint8_t* Schedule) {
  uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x = (x << 8) | Data[i];
  x = Permute(T.IPT, x);
  uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
  for (int round = 0; round < 16; ++round) {
    const uint8_t* k = Schedule + 8 * round;
    uint32_t f = 0;
    // The expansion E: group j is bits 4j .. 4j + 5 of R (bit 0 = bit 32).
    for (int j = 0; j < 8; ++j) f ^= T.SP[j][(ROL(r, 4 * j + 31) >> 26) ^ k[j]];
    const uint32_t t = l ^ f;
    l = r;
    r = t;
  }
  x = Permute(T.FPT, (uint64_t{r} << 32) | l);
  for (int i = 7; i >= 0; --i, x >>= 8) Data[i] = static_cast<uint8_t>(x);
}

}  // namespace

// TCipher_1DES: schedules [encrypt, decrypt].

TCipher_1DES::TCipher_1DES(const std::string& Password, std::shared_ptr<TProtection> AProtection)
    : TCipher(GetContext(), std::move(AProtection)) {
  Setup(Password);
}

TCipherClass TCipher_1DES::Class() { return &DES1Info; }
void TCipher_1DES::TestVector() { RaiseNotImplemented("TCipher_1DES.TestVector not implemented"); }

void TCipher_1DES::Init(const void* Key, int32_t Size, const void* IVector) {
  Size = InitBegin(Size);
  uint8_t key[8] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  auto* u = reinterpret_cast<uint8_t*>(User());
  MakeSchedule(key, false, u);
  MakeSchedule(key, true, u + ScheduleBytes);
  FillSecure(key, sizeof key, 0);
  InitEnd(IVector);
}

void TCipher_1DES::EncodeBlock(uint8_t* Data) { DESBlock(Data, reinterpret_cast<uint8_t*>(User())); }
void TCipher_1DES::DecodeBlock(uint8_t* Data) { DESBlock(Data, reinterpret_cast<uint8_t*>(User()) + ScheduleBytes); }

// TCipher_3DES: schedules [E K1, D K2, E K3, D K3, E K2, D K1].

TCipher_3DES::TCipher_3DES(const std::string& Password, std::shared_ptr<TProtection> AProtection)
    : TCipher_1DES(GetContext(), std::move(AProtection)) {
  Setup(Password);
}

TCipherClass TCipher_3DES::Class() { return &DES3Info; }
void TCipher_3DES::TestVector() { RaiseNotImplemented("TCipher_3DES.TestVector not implemented 24"); }

void TCipher_3DES::Init(const void* Key, int32_t Size, const void* IVector) {
  Size = InitBegin(Size);
  // A shorter key is zero-padded: a 16-byte key has K3 = 0, not K3 = K1.
  uint8_t key[24] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  auto* u = reinterpret_cast<uint8_t*>(User());
  MakeSchedule(key, false, u);
  MakeSchedule(key + 8, true, u + ScheduleBytes);
  MakeSchedule(key + 16, false, u + 2 * ScheduleBytes);
  MakeSchedule(key + 16, true, u + 3 * ScheduleBytes);
  MakeSchedule(key + 8, false, u + 4 * ScheduleBytes);
  MakeSchedule(key, true, u + 5 * ScheduleBytes);
  FillSecure(key, sizeof key, 0);
  InitEnd(IVector);
}

void TCipher_3DES::EncodeBlock(uint8_t* Data) {
  const auto* u = reinterpret_cast<const uint8_t*>(User());
  for (int s = 0; s < 3; ++s) DESBlock(Data, u + s * ScheduleBytes);
}

void TCipher_3DES::DecodeBlock(uint8_t* Data) {
  const auto* u = reinterpret_cast<const uint8_t*>(User());
  for (int s = 3; s < 6; ++s) DESBlock(Data, u + s * ScheduleBytes);
}

// TCipher_3TDES: three DES blocks per 24-byte block; between the stages
// bytes 4-7 and 8-11 change places (only these two groups).

TCipher_3TDES::TCipher_3TDES(const std::string& Password, std::shared_ptr<TProtection> AProtection)
    : TCipher_3DES(GetContext(), std::move(AProtection)) {
  Setup(Password);
}

TCipherClass TCipher_3TDES::Class() { return &DES3TInfo; }
void TCipher_3TDES::TestVector() { RaiseNotImplemented("TCipher_3TDES.TestVector not implemented 25"); }

namespace {

void TripleBlock(uint8_t* Data, const uint8_t* FirstSchedule) {
  for (int stage = 0; stage < 3; ++stage) {
    if (stage > 0) {
      uint8_t t[4];
      std::memcpy(t, Data + 4, 4);
      std::memcpy(Data + 4, Data + 8, 4);
      std::memcpy(Data + 8, t, 4);
    }
    const uint8_t* schedule = FirstSchedule + stage * ScheduleBytes;
    for (int block = 0; block < 3; ++block) DESBlock(Data + 8 * block, schedule);
  }
}

}  // namespace

void TCipher_3TDES::EncodeBlock(uint8_t* Data) { TripleBlock(Data, reinterpret_cast<const uint8_t*>(User())); }
void TCipher_3TDES::DecodeBlock(uint8_t* Data) {
  TripleBlock(Data, reinterpret_cast<const uint8_t*>(User()) + 3 * ScheduleBytes);
}

}  // namespace vlm
