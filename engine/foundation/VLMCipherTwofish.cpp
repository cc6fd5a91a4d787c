// TCipher_Twofish: Twofish with 16 rounds and whitening, the key-dependent
// S-boxes folded with the MDS matrix into four tables of 256 words.
#include "engine/foundation/VLMCipher.h"

namespace vlm {

namespace {

// The 4-bit permutations t0..t3 from which q0 and q1 are built.
constexpr uint8_t QT[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// Rotates a 4-bit value right by one, so bit 0 wraps to bit 3: 1 becomes 8. The mask drops what
// the left shift pushes above the nibble; x must already be below 16.
constexpr uint8_t Ror4(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 15); }

// Multiplies two bytes as polynomials over GF(2), reducing at each doubling. Poly must include bit
// 8, so that the XOR clears the overflow and x stays a byte: with 0x169, doubling 0x80 gives 0x100
// ^ 0x169 = 0x69.
constexpr uint8_t GFMul(uint8_t a, uint8_t b, unsigned Poly) {
  unsigned r = 0, x = a;
  while (b) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= Poly;
    b >>= 1;
  }
  return static_cast<uint8_t>(r);
}

constexpr uint8_t MDS[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t RS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                              {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                              {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                              {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};
constexpr unsigned MDSPoly = 0x169;
constexpr unsigned RSPoly = 0x14D;

// Built entirely at compile time: first the two byte permutations from the nibble tables, then the
// MDS products, so that HByte and H need only lookups.
struct TTwofishTables {
  uint8_t Q[2][256]{};
  uint32_t M[4][256]{};  // column j of MDS times the byte
  constexpr TTwofishTables() {
    for (int t = 0; t < 2; ++t)
      for (int x = 0; x < 256; ++x) {
        uint8_t a = static_cast<uint8_t>(x >> 4), b = static_cast<uint8_t>(x & 15);
        for (int stage = 0; stage < 2; ++stage) {
          const uint8_t a1 = a ^ b;
          // 8 * a masked to four bits keeps just the lowest bit of a, moved to bit 3: an odd a
          // contributes 8, an even one 0.
          const uint8_t b1 = static_cast<uint8_t>(a ^ Ror4(b) ^ ((8 * a) & 15));
          a = QT[t][2 * stage][a1];
          b = QT[t][2 * stage + 1][b1];
        }
        // The halves swap places here: b becomes the high nibble. For t = 0 and x = 0 the first
        // stage gives a = 8, b = 0xE, the second a = 9, b = 0xA, so Q[0][0] is 0xA9.
        Q[t][x] = static_cast<uint8_t>((b << 4) | a);
      }
    for (int j = 0; j < 4; ++j)
      for (int x = 0; x < 256; ++x) {
        uint32_t w = 0;
        // Row i lands in byte i of the word, so M[0][1] is 0xEFEF5B01, column 0 read from the
        // bottom up.
        for (int i = 0; i < 4; ++i) w |= uint32_t{GFMul(static_cast<uint8_t>(x), MDS[i][j], MDSPoly)} << (8 * i);
        M[j][x] = w;
      }
  }
};

constexpr TTwofishTables T;

// The q-box chain of byte position j of h for k key words L[0..k-1] (least
// significant byte of each word first).
inline uint8_t HByte(int j, uint8_t y, const uint32_t* L, int k) {
  static constexpr uint8_t Q4[4] = {1, 0, 0, 1};  // before L[3]
  static constexpr uint8_t Q3[4] = {1, 1, 0, 0};  // before L[2]
  static constexpr uint8_t Q2[4] = {0, 1, 0, 1};  // before L[1]
  static constexpr uint8_t Q1[4] = {0, 0, 1, 1};  // before L[0]
  static constexpr uint8_t Q0[4] = {1, 0, 1, 0};  // last
  auto kb = [&](int w) { return static_cast<uint8_t>(L[w] >> (8 * j)); };
  // Longer keys only add steps at the front of the chain, so with k = 2 the words L[2] and L[3]
  // are never read and may stay unset.
  if (k == 4) y = T.Q[Q4[j]][y] ^ kb(3);
  if (k >= 3) y = T.Q[Q3[j]][y] ^ kb(2);
  y = T.Q[Q2[j]][y] ^ kb(1);
  y = T.Q[Q1[j]][y] ^ kb(0);
  return T.Q[Q0[j]][y];
}

// Sends each byte of X through its own chain and XORs the matching MDS columns, which equals
// multiplying the four-byte result by the matrix.
inline uint32_t H(uint32_t X, const uint32_t* L, int k) {
  uint32_t r = 0;
  for (int j = 0; j < 4; ++j) r ^= T.M[j][HByte(j, static_cast<uint8_t>(X >> (8 * j)), L, k)];
  return r;
}

// Words 0-3 whiten the input, 4-7 the output, and 8-39 serve the 16 rounds, two each. The
// key-dependent S-boxes follow directly after them in User().
constexpr int SubkeyWords = 40;

// Gives the same result as H(x, s, k) with the S words from Schedule, but with the whole key chain
// already folded into the four tables.
inline uint32_t G(const uint32_t* SBox, uint32_t x) {
  return SBox[x & 0xFF] ^ SBox[256 + ((x >> 8) & 0xFF)] ^ SBox[512 + ((x >> 16) & 0xFF)] ^ SBox[768 + (x >> 24)];
}

const TCipherClassInfo TwofishInfo{
    "TCipher_Twofish", TCipher_Twofish::GetContext(),
    [](const std::string& p, std::shared_ptr<TProtection> a) -> std::shared_ptr<TCipher> {
      return std::make_shared<TCipher_Twofish>(p, std::move(a));
    }};

}  // namespace

TCipher_Twofish::TCipher_Twofish(const std::string& Password, std::shared_ptr<TProtection> AProtection)
    : TCipher(GetContext(), std::move(AProtection)) {
  Setup(Password);
}

TCipherClass TCipher_Twofish::Class() { return &TwofishInfo; }
void TCipher_Twofish::TestVector() { RaiseNotImplemented("TCipher_Twofish.TestVector not implemented 26"); }

void TCipher_Twofish::Init(const void* Key, int32_t Size, const void* IVector) {
  Size = InitBegin(Size);
  Schedule(static_cast<const uint8_t*>(Key), Size, false);
  InitEnd(IVector);
}

// Differs from Init only in the flag that selects how the odd subkeys are formed. Data must be
// decrypted after the same kind of setup that encrypted it.
void TCipher_Twofish::InitStandard(const void* Key, int32_t Size, const void* IVector) {
  Size = InitBegin(Size);
  Schedule(static_cast<const uint8_t*>(Key), Size, true);
  InitEnd(IVector);
}

// Fills the 40 subkeys and the 1024 S-box words that EncodeBlock and DecodeBlock read. Size must
// not exceed 32, the room in the local key buffer; 17 bytes, for example, give len = 24 and k = 3.
void TCipher_Twofish::Schedule(const uint8_t* Key, int32_t Size, bool Standard) {
  // The key length is rounded up to 16, 24 or 32 bytes, zero-padded.
  const int len = Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
  const int k = len / 8;
  uint8_t key[32] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  uint32_t me[4], mo[4], s[4];
  for (int i = 0; i < k; ++i) {
    me[i] = LoadLE32(key + 8 * i);
    mo[i] = LoadLE32(key + 8 * i + 4);
    // S words by the Reed-Solomon code, in reverse order.
    uint32_t w = 0;
    for (int r = 0; r < 4; ++r) {
      uint8_t v = 0;
      for (int c = 0; c < 8; ++c) v ^= GFMul(key[8 * i + c], RS[r][c], RSPoly);
      w |= uint32_t{v} << (8 * r);
    }
    // The reversal means that the first eight key bytes end up in the highest S word, which HByte
    // applies first.
    s[k - 1 - i] = w;
  }
  uint32_t* u = User();
  for (int i = 0; i < SubkeyWords / 2; ++i) {
    // The multiplication puts 2 * i in all four bytes. i stops at 19, so the largest byte is 39
    // and nothing carries into its neighbour.
    const uint32_t a = H(0x02020202u * static_cast<uint32_t>(i), me, k);
    const uint32_t b = ROL(H(0x02020202u * static_cast<uint32_t>(i) + 0x01010101u, mo, k), 8);
    u[2 * i] = a + b;
    // The stored files were written with B shr 1 in the odd subkeys, where
    // the published Twofish has A + 2B.
    u[2 * i + 1] = ROL(a + (Standard ? b << 1 : b >> 1), 9);
  }
  uint32_t* sbox = u + SubkeyWords;
  // Runs every byte value through the S-word chain once, so the cost per block no longer depends
  // on the key length.
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 256; ++x) sbox[256 * j + x] = T.M[j][HByte(j, static_cast<uint8_t>(x), s, k)];
  FillSecure(key, sizeof key, 0);
  FillSecure(me, sizeof me, 0);
  FillSecure(mo, sizeof mo, 0);
  FillSecure(s, sizeof s, 0);
}

void TCipher_Twofish::EncodeBlock(uint8_t* Data) {
  const uint32_t* k = User();
  const uint32_t* sbox = k + SubkeyWords;
  uint32_t r0 = LoadLE32(Data) ^ k[0], r1 = LoadLE32(Data + 4) ^ k[1];
  uint32_t r2 = LoadLE32(Data + 8) ^ k[2], r3 = LoadLE32(Data + 12) ^ k[3];
  // Each pass does two rounds with the halves in swapped roles, which avoids moving them. The
  // subkey index runs from 8 up to 2 * 14 + 11 = 39.
  for (int round = 0; round < 16; round += 2) {
    uint32_t t0 = G(sbox, r0), t1 = G(sbox, ROL(r1, 8));
    // r2 is rotated after the XOR but r3 before it; DecodeBlock has to mirror this difference
    // exactly.
    r2 = ROR(r2 ^ (t0 + t1 + k[2 * round + 8]), 1);
    r3 = ROL(r3, 1) ^ (t0 + 2 * t1 + k[2 * round + 9]);
    t0 = G(sbox, r2);
    t1 = G(sbox, ROL(r3, 8));
    r0 = ROR(r0 ^ (t0 + t1 + k[2 * round + 10]), 1);
    r1 = ROL(r1, 1) ^ (t0 + 2 * t1 + k[2 * round + 11]);
  }
  // r2 and r3 go out first, because the last round is not followed by a swap of the halves.
  StoreLE32(Data, r2 ^ k[4]);
  StoreLE32(Data + 4, r3 ^ k[5]);
  StoreLE32(Data + 8, r0 ^ k[6]);
  StoreLE32(Data + 12, r1 ^ k[7]);
}

void TCipher_Twofish::DecodeBlock(uint8_t* Data) {
  const uint32_t* k = User();
  const uint32_t* sbox = k + SubkeyWords;
  uint32_t r2 = LoadLE32(Data) ^ k[4], r3 = LoadLE32(Data + 4) ^ k[5];
  uint32_t r0 = LoadLE32(Data + 8) ^ k[6], r1 = LoadLE32(Data + 12) ^ k[7];
  // Undoes the rounds from the last to the first, starting with k[38] and k[39]. r2 and r3 still
  // hold the values that fed G while encrypting, so t0 and t1 come out the same and can be XORed
  // away.
  for (int round = 14; round >= 0; round -= 2) {
    uint32_t t0 = G(sbox, r2), t1 = G(sbox, ROL(r3, 8));
    r0 = ROL(r0, 1) ^ (t0 + t1 + k[2 * round + 10]);
    r1 = ROR(r1 ^ (t0 + 2 * t1 + k[2 * round + 11]), 1);
    t0 = G(sbox, r0);
    t1 = G(sbox, ROL(r1, 8));
    r2 = ROL(r2, 1) ^ (t0 + t1 + k[2 * round + 8]);
    r3 = ROR(r3 ^ (t0 + 2 * t1 + k[2 * round + 9]), 1);
  }
  StoreLE32(Data, r0 ^ k[0]);
  StoreLE32(Data + 4, r1 ^ k[1]);
  StoreLE32(Data + 8, r2 ^ k[2]);
  StoreLE32(Data + 12, r3 ^ k[3]);
}

}  // namespace vlm
