// TCipher_Square: Square, 8 rounds over a 4 x 4 byte state whose rows are
// the block's four 4-byte groups (little-endian words here). A round is
// theta (each row times a fixed matrix), gamma (S-box), pi (transposition)
// and the round key; the tables fold gamma, pi and theta together.
#include "engine/foundation/VLMCipher.h"

namespace vlm {

namespace {

constexpr unsigned SquarePoly = 0x1F5;

constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  unsigned r = 0, x = a;
  while (b) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= SquarePoly;
    b >>= 1;
  }
  return static_cast<uint8_t>(r);
}

constexpr uint8_t Inverse(uint8_t a) {
  // a^254 = a^-1 in GF(2^8); 0 stays 0.
  uint8_t r = 1, base = a;
  for (int e = 254; e; e >>= 1) {
    if (e & 1) r = Mul(r, base);
    base = Mul(base, base);
  }
  return a ? r : 0;
}

// theta's matrix: out[j] = sum over k of row[k] * G[k][j].
constexpr uint8_t G[4][4] = {{2, 1, 1, 3}, {3, 2, 1, 1}, {1, 3, 2, 1}, {1, 1, 3, 2}};
// The affine map of the S-box: the images of the eight unit vectors, and
// the constant added.
constexpr uint8_t AffineColumns[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
constexpr uint8_t AffineConstant = 0xB1;

struct TSquareTables {
  uint8_t Se[256]{}, Sd[256]{};
  uint8_t IG[4][4]{};
  uint32_t Te[4][256]{}, Td[4][256]{};
  constexpr TSquareTables() {
    for (int x = 0; x < 256; ++x) {
      const uint8_t inv = Inverse(static_cast<uint8_t>(x));
      uint8_t s = AffineConstant;
      for (int k = 0; k < 8; ++k)
        if (inv & (1 << k)) s ^= AffineColumns[k];
      Se[x] = s;
      Sd[s] = static_cast<uint8_t>(x);
    }
    // Inverse of G by Gauss-Jordan elimination.
    uint8_t a[4][8]{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        a[i][j] = G[i][j];
        a[i][4 + j] = i == j;
      }
    for (int c = 0; c < 4; ++c) {
      int p = c;
      while (a[p][c] == 0) ++p;
      for (int j = 0; j < 8; ++j) {
        const uint8_t t = a[c][j];
        a[c][j] = a[p][j];
        a[p][j] = t;
      }
      const uint8_t f = Inverse(a[c][c]);
      for (int j = 0; j < 8; ++j) a[c][j] = Mul(a[c][j], f);
      for (int i = 0; i < 4; ++i)
        if (i != c && a[i][c]) {
          const uint8_t m = a[i][c];
          for (int j = 0; j < 8; ++j) a[i][j] ^= Mul(m, a[c][j]);
        }
    }
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) IG[i][j] = a[i][4 + j];
    for (int k = 0; k < 4; ++k)
      for (int x = 0; x < 256; ++x) {
        uint32_t e = 0, d = 0;
        for (int j = 0; j < 4; ++j) {
          e |= uint32_t{Mul(Se[x], G[k][j])} << (8 * j);
          d |= uint32_t{Mul(Sd[x], IG[k][j])} << (8 * j);
        }
        Te[k][x] = e;
        Td[k][x] = d;
      }
  }
};

constexpr TSquareTables T;

// theta on one round key (four row words).
void Theta(uint32_t* Key) {
  for (int i = 0; i < 4; ++i) {
    uint32_t out = 0;
    for (int j = 0; j < 4; ++j) {
      uint8_t v = 0;
      for (int k = 0; k < 4; ++k) v ^= Mul(static_cast<uint8_t>(Key[i] >> (8 * k)), G[k][j]);
      out |= uint32_t{v} << (8 * j);
    }
    Key[i] = out;
  }
}

constexpr int Rounds = 8;
constexpr int DecOffset = 4 * (Rounds + 1);

inline uint8_t Byte(uint32_t w, int i) { return static_cast<uint8_t>(w >> (8 * i)); }

void Crypt(uint8_t* Data, const uint32_t* RoundKeys, const uint32_t (&Tab)[4][256], const uint8_t (&S)[256]) {
  uint32_t x[4], t[4];
  for (int i = 0; i < 4; ++i) x[i] = LoadLE32(Data + 4 * i) ^ RoundKeys[i];
  for (int r = 1; r < Rounds; ++r) {
    const uint32_t* k = RoundKeys + 4 * r;
    for (int i = 0; i < 4; ++i)
      t[i] = Tab[0][Byte(x[0], i)] ^ Tab[1][Byte(x[1], i)] ^ Tab[2][Byte(x[2], i)] ^ Tab[3][Byte(x[3], i)] ^ k[i];
    for (int i = 0; i < 4; ++i) x[i] = t[i];
  }
  const uint32_t* k = RoundKeys + 4 * Rounds;
  for (int i = 0; i < 4; ++i) {
    const uint32_t w = uint32_t{S[Byte(x[0], i)]} | (uint32_t{S[Byte(x[1], i)]} << 8) |
                       (uint32_t{S[Byte(x[2], i)]} << 16) | (uint32_t{S[Byte(x[3], i)]} << 24);
    StoreLE32(Data + 4 * i, w ^ k[i]);
  }
}

const TCipherClassInfo SquareInfo{
    "TCipher_Square", TCipher_Square::GetContext(),
    [](const std::string& p, std::shared_ptr<TProtection> a) -> std::shared_ptr<TCipher> {
      return std::make_shared<TCipher_Square>(p, std::move(a));
    }};

}  // namespace

TCipher_Square::TCipher_Square(const std::string& Password, std::shared_ptr<TProtection> AProtection)
    : TCipher(GetContext(), std::move(AProtection)) {
  Setup(Password);
}

TCipherClass TCipher_Square::Class() { return &SquareInfo; }
void TCipher_Square::TestVector() { RaiseNotImplemented("TCipher_Square.TestVector not implemented 27"); }

void TCipher_Square::Init(const void* Key, int32_t Size, const void* IVector) {
  Size = InitBegin(Size);
  uint8_t key[16] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  uint32_t* e = User();
  uint32_t* d = User() + DecOffset;
  for (int i = 0; i < 4; ++i) e[i] = LoadLE32(key + 4 * i);
  // Decryption takes the plain round keys in reverse order; encryption
  // round keys 0-7 pass through theta, and the decryption direction ends
  // with the transformed round key 0.
  for (int t = 1; t <= Rounds; ++t) {
    const uint32_t* p = e + 4 * (t - 1);
    uint32_t* n = e + 4 * t;
    n[0] = p[0] ^ ROR(p[3], 8) ^ (1u << (t - 1));
    for (int j = 1; j < 4; ++j) n[j] = p[j] ^ n[j - 1];
    for (int j = 0; j < 4; ++j) d[4 * (Rounds - t) + j] = n[j];
    Theta(e + 4 * (t - 1));
  }
  for (int i = 0; i < 4; ++i) d[4 * Rounds + i] = e[i];
  FillSecure(key, sizeof key, 0);
  InitEnd(IVector);
}

void TCipher_Square::EncodeBlock(uint8_t* Data) { Crypt(Data, User(), T.Te, T.Se); }
void TCipher_Square::DecodeBlock(uint8_t* Data) { Crypt(Data, User() + DecOffset, T.Td, T.Sd); }

}  // namespace vlm
