// TCipher_1DES, TCipher_3DES and TCipher_3TDES: DES (FIPS 46-3) and two
// triple-DES forms. A schedule is 16 rounds of eight 6-bit subkeys, one
// byte each (128 bytes).
#include "engine/foundation/VLMCipher.h"

namespace vlm {

namespace {

// Bit positions count from 1 at the most significant bit, as in FIPS 46-3.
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
  // S-box j followed by P, for each 6-bit input; rotated left by one bit,
  // as the rounds keep both halves rotated so (see DESBlock).
  uint32_t SP[8][64]{};
  constexpr TDESTables() {
    for (int j = 0; j < 8; ++j)
      for (int x = 0; x < 64; ++x) {
        const int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
        const uint32_t s = uint32_t{SBox[j][row * 16 + col]} << (28 - 4 * j);
        uint32_t p = 0;
        for (int i = 0; i < 32; ++i)
          if (s & (0x80000000u >> (P[i] - 1))) p |= 0x80000000u >> i;
        SP[j][x] = (p << 1) | (p >> 31);
      }
  }
};

constexpr TDESTables T;

// Exchanges the bits of A >> N and B selected by M (a step of the
// initial and final permutations).
inline void SwapMove(uint32_t& A, uint32_t& B, int N, uint32_t M) {
  const uint32_t t = ((A >> N) ^ B) & M;
  B ^= t;
  A ^= t << N;
}

// IP (FIPS 46-3) on the block as two big-endian words, by five swap steps
// (LR: the step exchanges L >> N with R, else R >> N with L); the final
// permutation, its inverse, is the same steps backwards.
struct TSwapStep {
  bool LR;
  int N;
  uint32_t M;
};
constexpr TSwapStep IPSteps[5] = {
    {true, 4, 0x0F0F0F0F}, {true, 16, 0x0000FFFF}, {false, 2, 0x33333333}, {false, 8, 0x00FF00FF}, {true, 1, 0x55555555}};

inline void SwapStep(uint32_t& L, uint32_t& R, const TSwapStep& S) {
  if (S.LR)
    SwapMove(L, R, S.N, S.M);
  else
    SwapMove(R, L, S.N, S.M);
}

inline void InitialPermutation(uint32_t& L, uint32_t& R) {
  for (int i = 0; i < 5; ++i) SwapStep(L, R, IPSteps[i]);
}

inline void FinalPermutation(uint32_t& L, uint32_t& R) {
  for (int i = 4; i >= 0; --i) SwapStep(L, R, IPSteps[i]);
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
    uint8_t k[8];
    for (int j = 0; j < 8; ++j) {
      uint8_t v = 0;
      for (int b = 0; b < 6; ++b) v = static_cast<uint8_t>((v << 1) | ((cd >> (56 - PC2[6 * j + b])) & 1));
      k[j] = v;
    }
    // Two words per round, the 6-bit subkeys placed where DESBlock finds
    // their groups: odd groups in the first, even groups in the second.
    const int slot = Decrypt ? 15 - round : round;
    StoreLE32(Schedule + 8 * slot, uint32_t{k[7]} | (uint32_t{k[5]} << 8) | (uint32_t{k[3]} << 16) | (uint32_t{k[1]} << 24));
    StoreLE32(Schedule + 8 * slot + 4,
              uint32_t{k[6]} | (uint32_t{k[4]} << 8) | (uint32_t{k[2]} << 16) | (uint32_t{k[0]} << 24));
  }
}

void DESBlock(uint8_t* Data, const uint8_t* Schedule) {
  uint32_t l = LoadBE32(Data), r = LoadBE32(Data + 4);
  InitialPermutation(l, r);
  // The halves are kept rotated left by one bit: then the expansion E's
  // groups (group j = bits 4j .. 4j + 5 of R, bit 0 being bit 32) are the
  // 6-bit fields at bits 0, 8, 16, 24 of R (groups 7, 5, 3, 1) and of R
  // rotated right by 4 (groups 6, 4, 2, 0).
  l = ROL(l, 1);
  r = ROL(r, 1);
  for (int round = 0; round < 16; ++round) {
    const uint32_t a = r ^ LoadLE32(Schedule + 8 * round);
    const uint32_t b = ROR(r, 4) ^ LoadLE32(Schedule + 8 * round + 4);
    const uint32_t f = T.SP[7][a & 63] ^ T.SP[5][(a >> 8) & 63] ^ T.SP[3][(a >> 16) & 63] ^ T.SP[1][(a >> 24) & 63] ^
                       T.SP[6][b & 63] ^ T.SP[4][(b >> 8) & 63] ^ T.SP[2][(b >> 16) & 63] ^ T.SP[0][(b >> 24) & 63];
    const uint32_t t = l ^ f;
    l = r;
    r = t;
  }
  // The output is (R16, L16) through the final permutation.
  uint32_t hi = ROR(r, 1), lo = ROR(l, 1);
  FinalPermutation(hi, lo);
  StoreBE32(Data, hi);
  StoreBE32(Data + 4, lo);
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
