// TCipher_Rijndael: AES (FIPS 197) with table-driven rounds. The state is
// four big-endian column words.
#include <array>

#include "engine/foundation/VLMCipher.h"

namespace vlm {

namespace {

// Builds the AES tables at compile time, expands a key into two schedules and transforms 16-byte
// blocks in place with them. GMul feeds only the table constructor; the block methods then need
// just lookups and xors. Init must run before a block is processed: it sets FRounds and fills the
// words behind User(), encryption round keys first, decryption round keys after them. EncodeBlock
// and DecodeBlock only read that state. Keys above 24 bytes get an expansion of their own, so
// their output differs from AES-256.
constexpr uint8_t GMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    // Doubles a modulo x^8 + x^4 + x^3 + x + 1: when bit 7 is shifted out, 0x1B folds it back in.
    // GMul(0x80, 2) is therefore 0x1B.
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

struct TAESTables {
  uint8_t S[256]{}, InvS[256]{};
  uint32_t Te[4][256]{}, Td[4][256]{};
  constexpr TAESTables() {
    for (int x = 0; x < 256; ++x) {
      // x^254 = x^-1 in GF(2^8); 0 stays 0.
      uint8_t inv = 1, base = static_cast<uint8_t>(x);
      // Square and multiply: the bits set in 254 are 2 to 128, so inv collects x^2 * x^4 * ... *
      // x^128.
      for (int e = 254; e; e >>= 1) {
        if (e & 1) inv = GMul(inv, base);
        base = GMul(base, base);
      }
      if (x == 0) inv = 0;
      // The affine step of the S-box. For x = 1, inv is 1, the five rotations xor to 0x1F, and
      // 0x1F ^ 0x63 gives S[1] = 0x7C.
      const uint8_t s = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
      S[x] = s;
      InvS[s] = static_cast<uint8_t>(x);
    }
    // A second loop is needed because InvS is filled in the order of s, so it is complete only
    // after the first loop has ended.
    for (int x = 0; x < 256; ++x) {
      const uint8_t s = S[x], i = InvS[x];
      // SubBytes and MixColumns in one lookup: the column (2s, s, s, 3s). For x = 0, s is 0x63 and
      // e is 0xC66363A5.
      const uint32_t e = (uint32_t{GMul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | GMul(s, 3);
      const uint32_t d = (uint32_t{GMul(i, 14)} << 24) | (uint32_t{GMul(i, 9)} << 16) | (uint32_t{GMul(i, 13)} << 8) |
                         GMul(i, 11);
      for (int k = 0; k < 4; ++k) {
        // Table k is table 0 rotated right by k bytes, to serve row k of the state: Te[1][0] is
        // 0xA5C66363. k = 0 is kept apart because shifting 32 bits by 32 is undefined.
        Te[k][x] = k ? (e >> (8 * k)) | (e << (32 - 8 * k)) : e;
        Td[k][x] = k ? (d >> (8 * k)) | (d << (32 - 8 * k)) : d;
      }
    }
  }
};

constexpr TAESTables T;

inline uint32_t SubWord(uint32_t w) {
  return (uint32_t{T.S[w >> 24]} << 24) | (uint32_t{T.S[(w >> 16) & 0xFF]} << 16) |
         (uint32_t{T.S[(w >> 8) & 0xFF]} << 8) | T.S[w & 0xFF];
}

// Td already contains InvS, so going through S first cancels it and leaves the bare InvMixColumns
// product.
inline uint32_t InvMixColumn(uint32_t w) {
  return T.Td[0][T.S[w >> 24]] ^ T.Td[1][T.S[(w >> 16) & 0xFF]] ^ T.Td[2][T.S[(w >> 8) & 0xFF]] ^
         T.Td[3][T.S[w & 0xFF]];
}

constexpr int EncOffset = 0;  // 60 words of encryption round keys
// The longest schedule, 14 rounds, takes 4 * 15 = 60 words, so User() must provide at least 120.
constexpr int DecOffset = 60;  // 60 words of decryption round keys

inline uint8_t B0(uint32_t w) { return static_cast<uint8_t>(w >> 24); }
inline uint8_t B1(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
inline uint8_t B2(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t B3(uint32_t w) { return static_cast<uint8_t>(w); }

const TCipherClassInfo RijndaelInfo{
    "TCipher_Rijndael", TCipher_Rijndael::GetContext(),
    [](const std::string& p, std::shared_ptr<TProtection> a) -> std::shared_ptr<TCipher> {
      return std::make_shared<TCipher_Rijndael>(p, std::move(a));
    }};

}  // namespace

TCipher_Rijndael::TCipher_Rijndael(const std::string& Password, std::shared_ptr<TProtection> AProtection)
    : TCipher(GetContext(), std::move(AProtection)) {
  Setup(Password);
}

TCipherClass TCipher_Rijndael::Class() { return &RijndaelInfo; }
void TCipher_Rijndael::TestVector() { RaiseNotImplemented("TCipher_Rijndael.TestVector not implemented 20"); }

void TCipher_Rijndael::Init(const void* Key, int32_t Size, const void* IVector) {
  // The Size returned here bounds the copy below and must not exceed the 32 bytes of key. Shorter
  // keys are padded with zeros.
  Size = InitBegin(Size);
  uint8_t key[32] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  uint32_t* rk = User() + EncOffset;
  // Sizes between the AES lengths round up: a 20-byte key gives nk = 6, 12 rounds and 52 words.
  const int nk = Size <= 16 ? 4 : Size <= 24 ? 6 : 8;
  FRounds = nk + 6;
  const int words = 4 * (FRounds + 1);
  for (int i = 0; i < nk; ++i) rk[i] = LoadBE32(key + 4 * i);
  uint32_t rcon = 0x01000000;
  auto nextRcon = [&rcon] {
    const uint32_t r = rcon;
    // Doubling in GF(2^8) on the top byte: 0x80 is followed by 0x1B, then 0x36, the tenth and last
    // value that a 16-byte key uses.
    rcon = (rcon & 0x80000000u) ? 0x1B000000u : rcon << 1;
    return r;
  };
  if (nk < 8) {
    for (int i = nk; i < words; ++i) {
      uint32_t t = rk[i - 1];
      if (i % nk == 0) t = SubWord(ROL(t, 8)) ^ nextRcon();
      rk[i] = rk[i - nk] ^ t;
    }
  } else {
    // The stored files were written with this expansion for keys above 24
    // bytes, so it is kept: it differs from AES-256, which sets
    // q4 := p4 xor SubWord(q3) and chains only words 1-3 and 5-7.
    uint32_t q[8];
    for (int i = 8; i < words; i += 8) {
      const uint32_t* p = rk + i - 8;
      q[0] = p[0] ^ SubWord(ROL(p[7], 8)) ^ nextRcon();
      for (int j = 1; j < 8; ++j) q[j] = p[j] ^ q[j - 1];
      // After the next loop the net result is q4 = p4 ^ q3 ^ SubWord(q3), q5 = p5 ^ SubWord(q3),
      // q6 = p6 ^ q4 and q7 = p7 ^ q5. Word 12 is the first to depart from AES-256.
      q[4] ^= SubWord(q[3]);
      for (int j = 5; j < 8; ++j) q[j] ^= q[j - 1];
      // The last pass, i = 56, stores only four words, so the encryption schedule ends at word 59,
      // just below DecOffset.
      for (int j = 0; j < 8 && i + j < words; ++j) rk[i + j] = q[j];
    }
  }
  // Equivalent inverse cipher: round keys in reverse order, all but the
  // first and last passed through InvMixColumns.
  uint32_t* dk = User() + DecOffset;
  for (int r = 0; r <= FRounds; ++r)
    for (int c = 0; c < 4; ++c) {
      const uint32_t w = rk[4 * (FRounds - r) + c];
      dk[4 * r + c] = (r == 0 || r == FRounds) ? w : InvMixColumn(w);
    }
  FillSecure(key, sizeof key, 0);
  InitEnd(IVector);
}

void TCipher_Rijndael::EncodeBlock(uint8_t* Data) {
  const uint32_t* rk = User() + EncOffset;
  uint32_t s0 = LoadBE32(Data) ^ rk[0], s1 = LoadBE32(Data + 4) ^ rk[1];
  uint32_t s2 = LoadBE32(Data + 8) ^ rk[2], s3 = LoadBE32(Data + 12) ^ rk[3];
  for (int r = 1; r < FRounds; ++r) {
    rk += 4;
    // Column n of the result takes row k from column n + k, which is ShiftRows. All four t values
    // need the old state, so s0 to s3 are replaced only afterwards.
    const uint32_t t0 = T.Te[0][B0(s0)] ^ T.Te[1][B1(s1)] ^ T.Te[2][B2(s2)] ^ T.Te[3][B3(s3)] ^ rk[0];
    const uint32_t t1 = T.Te[0][B0(s1)] ^ T.Te[1][B1(s2)] ^ T.Te[2][B2(s3)] ^ T.Te[3][B3(s0)] ^ rk[1];
    const uint32_t t2 = T.Te[0][B0(s2)] ^ T.Te[1][B1(s3)] ^ T.Te[2][B2(s0)] ^ T.Te[3][B3(s1)] ^ rk[2];
    const uint32_t t3 = T.Te[0][B0(s3)] ^ T.Te[1][B1(s0)] ^ T.Te[2][B2(s1)] ^ T.Te[3][B3(s2)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last round has no MixColumns, hence the plain S-box instead of Te.
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return ((uint32_t{T.S[B0(a)]} << 24) | (uint32_t{T.S[B1(b)]} << 16) | (uint32_t{T.S[B2(c)]} << 8) |
            T.S[B3(d)]) ^
           k;
  };
  StoreBE32(Data, last(s0, s1, s2, s3, rk[0]));
  StoreBE32(Data + 4, last(s1, s2, s3, s0, rk[1]));
  StoreBE32(Data + 8, last(s2, s3, s0, s1, rk[2]));
  StoreBE32(Data + 12, last(s3, s0, s1, s2, rk[3]));
}

void TCipher_Rijndael::DecodeBlock(uint8_t* Data) {
  const uint32_t* rk = User() + DecOffset;
  uint32_t s0 = LoadBE32(Data) ^ rk[0], s1 = LoadBE32(Data + 4) ^ rk[1];
  uint32_t s2 = LoadBE32(Data + 8) ^ rk[2], s3 = LoadBE32(Data + 12) ^ rk[3];
  for (int r = 1; r < FRounds; ++r) {
    rk += 4;
    // Here row k comes from column n - k, undoing ShiftRows. Td applies InvMixColumns before the
    // key is added, which is why Init transforms the inner round keys as well.
    const uint32_t t0 = T.Td[0][B0(s0)] ^ T.Td[1][B1(s3)] ^ T.Td[2][B2(s2)] ^ T.Td[3][B3(s1)] ^ rk[0];
    const uint32_t t1 = T.Td[0][B0(s1)] ^ T.Td[1][B1(s0)] ^ T.Td[2][B2(s3)] ^ T.Td[3][B3(s2)] ^ rk[1];
    const uint32_t t2 = T.Td[0][B0(s2)] ^ T.Td[1][B1(s1)] ^ T.Td[2][B2(s0)] ^ T.Td[3][B3(s3)] ^ rk[2];
    const uint32_t t3 = T.Td[0][B0(s3)] ^ T.Td[1][B1(s2)] ^ T.Td[2][B2(s1)] ^ T.Td[3][B3(s0)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return ((uint32_t{T.InvS[B0(a)]} << 24) | (uint32_t{T.InvS[B1(b)]} << 16) | (uint32_t{T.InvS[B2(c)]} << 8) |
            T.InvS[B3(d)]) ^
           k;
  };
  StoreBE32(Data, last(s0, s3, s2, s1, rk[0]));
  StoreBE32(Data + 4, last(s1, s0, s3, s2, rk[1]));
  StoreBE32(Data + 8, last(s2, s1, s0, s3, rk[2]));
  StoreBE32(Data + 12, last(s3, s2, s1, s0, rk[3]));
}

}  // namespace vlm
