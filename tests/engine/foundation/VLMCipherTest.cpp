// Known-answer tests of the hashes and block ciphers, from the published
// test vectors (each also checked against openssl where it has the
// algorithm), and the places where the stored format differs from them.
#include "engine/foundation/VLMCipher.h"
#include "engine/foundation/VLMStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vlm;

namespace {

// Writes two lower-case digits for each byte, high half first. The expected values in the tables
// have to be lower case too, as they are compared as text.
std::string Hex(const void* Data, size_t Size) {
  static const char Digits[] = "0123456789abcdef";
  std::string r;
  for (size_t i = 0; i < Size; ++i) {
    const uint8_t b = static_cast<const uint8_t*>(Data)[i];
    r += Digits[b >> 4];
    r += Digits[b & 15];
  }
  return r;
}

std::string Hex(const std::string& s) { return Hex(s.data(), s.size()); }

// The reverse of Hex. A single digit left over at the end is dropped, and std::stoi throws if a
// pair doesn't start with a hex digit.
std::string Bytes(const std::string& HexText) {
  std::string r;
  for (size_t i = 0; i + 1 < HexText.size(); i += 2) r += static_cast<char>(std::stoi(HexText.substr(i, 2), nullptr, 16));
  return r;
}

// Hashes a message in the order the hash needs: Init, Calc, then Done, which finishes the padding.
// Only after Done does DigestKey hold the result.
std::string Digest(THashClass Class, const std::string& Message) {
  std::shared_ptr<THash> h = Class->Create(nullptr);
  h->Init();
  h->Calc(Message.data(), static_cast<int32_t>(Message.size()));
  h->Done();
  return Hex(h->DigestKey(), static_cast<size_t>(h->DigestKeySize()));
}

// Long enough to force a second block: 62 bytes plus the 0x80 byte and 8 length bytes make 71,
// more than the 64 of one block.
const std::string Alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string Digits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 56 bytes, the shortest length whose padding no longer fits into the same block.
const std::string Pairs = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// One row of the table: the digest of Message under Class, as lower-case hex.
struct THashCase {
  THashClass Class;
  std::string Message;
  std::string Digest;
};

}  // namespace

// MD4: RFC 1320 appendix A.5. RIPEMD-128 and RIPEMD-256: the authors'
// published examples.
TEST(THash, PublishedVectors) {
  // The rows range from the empty message to a million bytes. The latter are exactly 15625 blocks
  // of 64, so the padding takes a block of its own.
  const THashCase cases[] = {
      {THash_MD4::Class(), "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {THash_MD4::Class(), "a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {THash_MD4::Class(), "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {THash_MD4::Class(), "message digest", "d9130a8164549fe818874806e1c7014b"},
      {THash_MD4::Class(), "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {THash_MD4::Class(), Alnum, "043f8582f241db351ce627e153e7f0e4"},
      {THash_MD4::Class(), Digits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
      {THash_RipeMD128::Class(), "", "cdf26213a150dc3ecb610f18f6b38b46"},
      {THash_RipeMD128::Class(), "a", "86be7afa339d0fc7cfc785e72f578d33"},
      {THash_RipeMD128::Class(), "abc", "c14a12199c66e4ba84636b0f69144c77"},
      {THash_RipeMD128::Class(), "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
      {THash_RipeMD128::Class(), "abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
      {THash_RipeMD128::Class(), Pairs, "a1aa0689d0fafa2ddc22e88b49133a06"},
      {THash_RipeMD128::Class(), Alnum, "d1e959eb179c911faea4624c60c5c702"},
      {THash_RipeMD128::Class(), Digits80, "3f45ef194732c2dbb2c4a2c769795fa3"},
      {THash_RipeMD128::Class(), std::string(1000000, 'a'), "4a7f5723f954eba1216c9d8f6320431f"},
      {THash_RipeMD256::Class(), "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {THash_RipeMD256::Class(), "a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
      {THash_RipeMD256::Class(), "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {THash_RipeMD256::Class(), "message digest",
       "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
      {THash_RipeMD256::Class(), "abcdefghijklmnopqrstuvwxyz",
       "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
      {THash_RipeMD256::Class(), Pairs, "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
      {THash_RipeMD256::Class(), Alnum, "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
      {THash_RipeMD256::Class(), Digits80, "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
      {THash_RipeMD256::Class(), std::string(1000000, 'a'),
       "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
  };
  // The message is cut to 20 characters in the failure text, so that the million-byte row doesn't
  // flood the output.
  for (const THashCase& c : cases)
    EXPECT_EQ(Digest(c.Class, c.Message), c.Digest) << c.Class->ClassName << " of \"" << c.Message.substr(0, 20) << "\"";
}

TEST(THash, SplitCallsGiveTheSameDigest) {
  const std::string message = Digits80 + Alnum + Pairs;  // 198 bytes, several blocks
  for (THashClass cls : {THash_MD4::Class(), THash_RipeMD128::Class(), THash_RipeMD256::Class()}) {
    const std::string whole = Digest(cls, message);
    // Tries all 199 ways to cut the 198 bytes in two, including an empty first and an empty second
    // part. The hash has to keep an unfinished block between calls and join it with what follows.
    for (size_t split = 0; split <= message.size(); ++split) {
      std::shared_ptr<THash> h = cls->Create(nullptr);
      h->Init();
      h->Calc(message.data(), static_cast<int32_t>(split));
      h->Calc(message.data() + split, static_cast<int32_t>(message.size() - split));
      h->Done();
      // Stops at the first split that differs, as the others would most likely fail the same way.
      ASSERT_EQ(Hex(h->DigestKey(), static_cast<size_t>(h->DigestKeySize())), whole) << cls->ClassName << " " << split;
    }
  }
}

// 55 bytes leave room for the 0x80 byte and the length in the last block;
// 56 bytes need one more block. Both agree with the reference (openssl).
TEST(THash, PaddingBoundaries) {
  EXPECT_EQ(Digest(THash_MD4::Class(), std::string(55, 'x')), "92f32bb82c95ad10e8f87ae58ab06807");
  EXPECT_EQ(Digest(THash_MD4::Class(), std::string(56, 'x')), "374d5f08103b7092c83b4626ebceffab");
  // The message fills its block completely, so the second block is nothing but padding and length.
  EXPECT_EQ(Digest(THash_MD4::Class(), std::string(64, 'x')), "b1abf956a5ae6f3221e5fe85e300fbb0");
}

// Checks the digest sizes and the exact texts of the errors that calls without an implementation
// raise. The base class has no digest, so its size is 0 and asking for the digest raises.
TEST(THash, SizesAndUnimplementedSlots) {
  THash base;
  EXPECT_EQ(base.DigestKeySize(), 0);
  EXPECT_EQ(THash_MD4().DigestKeySize(), 16);
  EXPECT_EQ(THash_RipeMD128().DigestKeySize(), 16);
  EXPECT_EQ(THash_RipeMD256().DigestKeySize(), 32);
  EXPECT_EQ(THash_RipeMD256::Class()->DigestKeySize, 32);

  // A call that must raise, and the full message expected from it, with its number.
  struct Case {
    std::function<void()> Call;
    std::string Text;
  };
  THash_MD4 md4;
  THash_RipeMD128 r128;
  THash_RipeMD256 r256;
  // The calls capture the hash objects by reference, so those must be declared before the table
  // and outlive it.
  const Case cases[] = {
      {[&] { base.TestVector(); }, "Not implemented 14"},
      {[&] { base.DigestKey(); }, "Not implemented 14"},
      {[] { THash::SelfTest(); }, "Not implemented 14"},
      {[&] { md4.TestVector(); }, "THash_MD4.TestVector not implemented 28"},
      {[&] { r128.TestVector(); }, "THash_RipeMD128.TestVector not implemented 30"},
      {[&] { r256.TestVector(); }, "THash_RipeMD256.TestVector not implemented 31"},
      {[&] { char b[4] = {}; md4.CodeBuffer(b, 4, paWipe); }, "Not implemented 12"},
  };
  // Another exception type isn't caught here and fails the test, as does a call that returns.
  for (const Case& c : cases) {
    try {
      c.Call();
      ADD_FAILURE() << "no exception for " << c.Text;
    } catch (const plat::os::Exception& e) {
      EXPECT_EQ(e.Message(), c.Text);
    }
  }
}

TEST(THash, OneShotCallsAndDigestStr) {
  // RIPEMD-128 of "abc" in Base64 (the default format) and as raw bytes.
  const std::string raw = Bytes("c14a12199c66e4ba84636b0f69144c77");
  // The default format must be the same as asking EncodeToFormat for format -1, while format 1
  // gives the raw digest.
  EXPECT_EQ(THash::CalcString(THash_RipeMD128::Class(), "abc"), EncodeToFormat(raw.data(), 16, -1));
  EXPECT_EQ(THash::CalcString(THash_RipeMD128::Class(), "abc", nullptr, 1), raw);
  EXPECT_EQ(THash::CalcBuffer(THash_MD4::Class(), "abc", 3, nullptr, 1), Bytes("a448017aaf21d8525fc10ae87aa6729d"));
  TVLMMemoryStream m;
  m.WriteBuffer(Digits80.data(), static_cast<int32_t>(Digits80.size()));  // position 80
  // The stream stands at its end, yet the digest is that of all 80 bytes: a size of -1 means the
  // whole stream, wherever it stands.
  EXPECT_EQ(Hex(THash::CalcStream(THash_MD4::Class(), m, -1, nullptr, 1)), "e33b4ddc9c38f2199c3e7b164fcc0536");
  // With an explicit size, reading starts at the current position, so the stream is rewound first;
  // 3 bytes from there are "123".
  m.SetPosition(0);
  EXPECT_EQ(THash::CalcStream(THash_MD4::Class(), m, 3, nullptr, 1), THash::CalcString(THash_MD4::Class(), "123", nullptr, 1));

  THash_RipeMD256 h;
  h.Init();
  h.Calc("abc", 3);
  h.Done();
  EXPECT_EQ(Hex(h.DigestStr(1)), "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65");
}

// A single CodeBuffer call with paCalc does the whole run, so neither Init nor Done is called
// here. The digest is the one the table of published vectors has for the same text.
TEST(THash, CalcThroughTheProtectionInterface) {
  std::string data = Alnum;
  THash_RipeMD128 h;
  h.CodeBuffer(data.data(), static_cast<int32_t>(data.size()), paCalc);
  EXPECT_EQ(data, Alnum);  // calculating leaves the buffer as it was
  EXPECT_EQ(Hex(h.DigestKey(), 16), "d1e959eb179c911faea4624c60c5c702");
}

// Used as a cipher, the hash changes the data in place. The same object decodes it without being
// reset, so each call must begin the key stream anew. The check for changed data keeps a call that
// does nothing from passing.
TEST(THash, HashKeyStreamEncodesAndDecodesAlike) {
  std::string data = Digits80;
  THash_RipeMD256 h;
  h.CodeBuffer(data.data(), static_cast<int32_t>(data.size()), paEncode);
  EXPECT_NE(data, Digits80);
  h.CodeBuffer(data.data(), static_cast<int32_t>(data.size()), paDecode);
  EXPECT_EQ(data, Digits80);
}

// ---------------------------------------------------------------------------
// Ciphers through Init with a raw key and cmECB on whole blocks.

namespace {

// One row of the cipher table, with key, plain text and cipher text in hex. Make is a function
// rather than an object, so that a test can get several fresh ciphers from one row.
struct TCipherCase {
  const char* Name;
  std::shared_ptr<TCipher> (*Make)();
  std::string Key, Plain, Cipher;
};

// Has the same signature for every cipher class, which lets the tables store
// Make<TCipher_Rijndael> and the like as plain function pointers.
template <class C>
std::shared_ptr<TCipher> Make() {
  return std::make_shared<C>();
}

// Takes key and text as hex and returns hex. cmECB leaves the feedback out, so the result is that
// of the bare block cipher; the text should be whole blocks. The key is set on every call, so one
// object can serve several calls.
std::string EncodeECB(TCipher& c, const std::string& Key, const std::string& Plain) {
  const std::string key = Bytes(Key);
  c.Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
  c.SetMode(cmECB);
  std::string data = Bytes(Plain);
  c.EncodeBuffer(data.data(), data.data(), static_cast<int32_t>(data.size()));
  return Hex(data);
}

// The counterpart of EncodeECB. It sets the key itself and doesn't depend on an earlier encoding
// with the same object.
std::string DecodeECB(TCipher& c, const std::string& Key, const std::string& Cipher) {
  const std::string key = Bytes(Key);
  c.Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
  c.SetMode(cmECB);
  std::string data = Bytes(Cipher);
  c.DecodeBuffer(data.data(), data.data(), static_cast<int32_t>(data.size()));
  return Hex(data);
}

}  // namespace

TEST(TCipher, PublishedVectors) {
  // The length of the key selects the variant: 16 bytes run as AES-128 and 24 bytes as AES-192. In
  // the second 3DES row three equal keys let the first two stages cancel, so it expects the same
  // cipher text as the first DES row.
  const TCipherCase cases[] = {
      // FIPS 197, appendices B, C.1 and C.2.
      {"AES-128", Make<TCipher_Rijndael>, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"AES-128", Make<TCipher_Rijndael>, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"AES-192", Make<TCipher_Rijndael>, "000102030405060708090a0b0c0d0e0f1011121314151617",
       "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      // DES: FIPS 81 / NIST SP 800-17 examples.
      {"DES", Make<TCipher_1DES>, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {"DES", Make<TCipher_1DES>, "0123456789abcdef", "4e0cc1c04a23d746", "3fa40e8a984d4815"},
      {"DES", Make<TCipher_1DES>, "0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
      {"DES", Make<TCipher_1DES>, "0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
      // Triple DES: NIST SP 800-67 example, and three equal keys = DES.
      {"3DES", Make<TCipher_3DES>, "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663",
       "a826fd8ce53b855f"},
      {"3DES", Make<TCipher_3DES>, "133457799bbcdff1133457799bbcdff1133457799bbcdff1", "0123456789abcdef",
       "85e813540f0ab405"},
      // Blowfish: Schneier's published vectors.
      {"Blowfish", Make<TCipher_Blowfish>, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"Blowfish", Make<TCipher_Blowfish>, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"Blowfish", Make<TCipher_Blowfish>, "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"Blowfish", Make<TCipher_Blowfish>, "1111111111111111", "1111111111111111", "2466dd878b963c9d"},
      {"Blowfish", Make<TCipher_Blowfish>, "0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"Blowfish", Make<TCipher_Blowfish>, "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      // Square: the designers' reference vector.
      {"Square", Make<TCipher_Square>, "000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f",
       "7c3491d94994e70f0ec2e7a5ccb5a14f"},
  };
  for (const TCipherCase& c : cases) {
    // The decoder is an object of its own, so its key set-up is tested without help from the
    // encoder.
    std::shared_ptr<TCipher> e = c.Make(), d = c.Make();
    EXPECT_EQ(EncodeECB(*e, c.Key, c.Plain), c.Cipher) << c.Name << " key " << c.Key;
    EXPECT_EQ(DecodeECB(*d, c.Key, c.Cipher), c.Plain) << c.Name << " key " << c.Key;
  }
}

// The published Twofish key schedule reproduces the designers' vectors;
// the stored form (odd subkeys with B shr 1) does not.
TEST(TCipher_Twofish, PublishedVectorsOnlyWithThePublishedSchedule) {
  // Published result, and the stored form's result computed by a separate
  // implementation of it.
  struct Case {
    // Cipher is the result under the published key schedule, Stored the one under the schedule
    // that Init uses.
    std::string Key, Cipher, Stored;
  };
  // The rows cover the key lengths of 16, 24 and 32 bytes.
  const Case cases[] = {
      {"00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a", "9ccca731b3d900d85d912173155ba26d"},
      {"0123456789abcdeffedcba98765432100011223344556677", "cfd1d2e5a9be9cdf501f13b892bd2248",
       "57c6ffa7777f7c6d16ba4425932d3121"},
      {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "37527be0052334b89f0cfccae87cfa20",
       "db827baeb3815cd13d95f2ee56975abb"},
  };
  for (const Case& c : cases) {
    const std::string key = Bytes(c.Key);
    const std::string plain(16, '\0');
    TCipher_Twofish standard;
    // InitStandard selects the published schedule. The block functions are called directly, so no
    // mode or feedback takes part.
    standard.InitStandard(key.data(), static_cast<int32_t>(key.size()), nullptr);
    std::string data = plain;
    standard.EncodeBlock(reinterpret_cast<uint8_t*>(data.data()));
    EXPECT_EQ(Hex(data), c.Cipher);
    standard.DecodeBlock(reinterpret_cast<uint8_t*>(data.data()));
    EXPECT_EQ(data, plain);

    TCipher_Twofish stored;
    // The ordinary Init must not follow the published schedule. Both checks are needed: this one
    // shows that the two forms differ, the next fixes the exact bytes, so that data written
    // earlier can still be decoded.
    EXPECT_NE(EncodeECB(stored, c.Key, Hex(plain)), c.Cipher);
    EXPECT_EQ(EncodeECB(stored, c.Key, Hex(plain)), c.Stored);
    // The stored form has to be reversible as well, with the key set anew for each direction.
    EXPECT_EQ(DecodeECB(stored, c.Key, EncodeECB(stored, c.Key, Hex(plain))), Hex(plain));
  }
}

// Keys above 24 bytes use the stored files' own expansion, not AES-256.
TEST(TCipher_Rijndael, KeysAbove24BytesAreNotAES256) {
  // A key of 32 bytes. The table of published vectors stops at 24, up to which the expansion is
  // the standard one.
  const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const std::string plain = "00112233445566778899aabbccddeeff";
  TCipher_Rijndael c;
  const std::string cipher = EncodeECB(c, key, plain);
  EXPECT_NE(cipher, "8ea2b7ca516745bfeafc49904b496089");  // FIPS 197 C.3
  // Computed by a separate implementation of that expansion.
  EXPECT_EQ(cipher, "7db8ca4ebc1555cd9b4e8c321b572299");
  EXPECT_EQ(DecodeECB(c, key, cipher), plain);
}

// 3DES with a 16-byte key whose halves are equal: K1 and K2 cancel, K3 is
// zero, so it is DES under the all-zero key.
TEST(TCipher_3DES, SixteenByteKeyPadsK3WithZeros) {
  TCipher_3DES triple;
  TCipher_1DES single;
  // The third stage is all that remains: what the first encrypts under the first half of the key,
  // the second decrypts again under the equal second half.
  EXPECT_EQ(EncodeECB(triple, "0123456789abcdef0123456789abcdef", "4e0cc1c04a23d746"),
            EncodeECB(single, "0000000000000000", "4e0cc1c04a23d746"));
}

TEST(TCipher_3TDES, RoundTripAndByteExchange) {
  const std::string key = "0123456789abcdef23456789abcdef01456789abcdef0123";
  // 24 bytes, exactly one block of this cipher, which handles three DES blocks at once.
  const std::string plain = "000102030405060708090a0b0c0d0e0f1011121314151617";
  TCipher_3TDES t;
  const std::string cipher = EncodeECB(t, key, plain);
  EXPECT_EQ(DecodeECB(t, key, cipher), plain);

  // The same stages built from DES, once with the exchange of bytes 4-7
  // and 8-11 and once exchanging bytes 12-15 with 16-19 instead.
  auto build = [&](int First, int Second) {
    // Each of the three stages has its own DES key, taken from bytes 0-7, 8-15 and 16-23.
    const std::string k = Bytes(key);
    TCipher_1DES d1, d2, d3;
    d1.Init(k.data(), 8, nullptr);
    d2.Init(k.data() + 8, 8, nullptr);
    d3.Init(k.data() + 16, 8, nullptr);
    std::string data = Bytes(plain);
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    // Swaps four bytes at First with four at Second. With 4 and 8 that is the second half of the
    // first DES block and the first half of the second, which mixes neighbouring blocks between
    // the stages.
    auto exchange = [&] {
      uint8_t tmp[4];
      std::memcpy(tmp, p + First, 4);
      std::memcpy(p + First, p + Second, 4);
      std::memcpy(p + Second, tmp, 4);
    };
    // The stages encrypt, decrypt and encrypt, each over all three DES blocks, with the exchange
    // after the first and again after the second. The order matters, since a swap in another place
    // gives other bytes.
    for (int b = 0; b < 3; ++b) d1.EncodeBlock(p + 8 * b);
    exchange();
    for (int b = 0; b < 3; ++b) d2.DecodeBlock(p + 8 * b);
    exchange();
    for (int b = 0; b < 3; ++b) d3.EncodeBlock(p + 8 * b);
    return Hex(data);
  };
  // With 4 and 8 the third DES block, bytes 16-23, takes no part in the exchange and is plain
  // triple DES.
  EXPECT_EQ(cipher, build(4, 8));
  // The other pair must give a different result, which proves that the test can tell the two
  // exchanges apart.
  EXPECT_NE(cipher, build(12, 16));
}

// Fixes the sizes each cipher class reports, its default mode and the text of its missing
// self-test. The ciphers are made without a key, as none of these calls needs one.
TEST(TCipher, ClassSizesAndTestVectorTexts) {
  struct Case {
    std::shared_ptr<TCipher> Cipher;
    // Sizes in bytes: the block, the longest key and the cipher's working data. 3DES has 768 for
    // the latter, three times the 256 of single DES.
    int32_t BufSize, KeySize, UserSize;
    std::string Text;
  };
  // The texts have to match exactly; the one for TCipher_1DES ends without a number.
  const Case cases[] = {
      {Make<TCipher_Rijndael>(), 16, 32, 480, "TCipher_Rijndael.TestVector not implemented 20"},
      {Make<TCipher_Blowfish>(), 8, 56, 4168, "TCipher_Blowfish.TestVector not implemented 21"},
      {Make<TCipher_1DES>(), 8, 8, 256, "TCipher_1DES.TestVector not implemented"},
      {Make<TCipher_3DES>(), 8, 24, 768, "TCipher_3DES.TestVector not implemented 24"},
      {Make<TCipher_3TDES>(), 24, 24, 768, "TCipher_3TDES.TestVector not implemented 25"},
      {Make<TCipher_Twofish>(), 16, 32, 4256, "TCipher_Twofish.TestVector not implemented 26"},
      {Make<TCipher_Square>(), 16, 16, 288, "TCipher_Square.TestVector not implemented 27"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Cipher->BufSize(), c.BufSize) << c.Text;
    EXPECT_EQ(c.Cipher->KeySize(), c.KeySize) << c.Text;
    EXPECT_EQ(c.Cipher->UserSize(), c.UserSize) << c.Text;
    // The class record must agree with the object, because callers read the block size from it
    // before they create a cipher.
    EXPECT_EQ(c.Cipher->ClassType()->Context.BufSize, c.BufSize);
    // A new cipher starts in cmCTS, so code that wants another mode has to set it, as EncodeECB
    // does.
    EXPECT_EQ(c.Cipher->Mode(), cmCTS);
    try {
      c.Cipher->TestVector();
      ADD_FAILURE() << c.Text;
    } catch (const plat::os::Exception& e) {
      EXPECT_EQ(e.Message(), c.Text);
    }
  }
  // The base class has no self-test either, and calling it raises instead of reporting success.
  EXPECT_THROW(TCipher::SelfTest(), plat::os::Exception);
}
