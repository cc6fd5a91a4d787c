// Chaining modes, key set-up from a password, the protection behaviour of
// the ciphers and their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/VLMCipher.h"

using namespace vlm;

namespace {

// The list is a function-local static, built on the first call, so the returned reference stays
// valid while the tests run.
const std::vector<TCipherClass>& AllCiphers() {
  static const std::vector<TCipherClass> all = {TCipher_Rijndael::Class(), TCipher_Blowfish::Class(),
                                                TCipher_1DES::Class(),     TCipher_3DES::Class(),
                                                TCipher_3TDES::Class(),    TCipher_Twofish::Class(),
                                                TCipher_Square::Class()};
  return all;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes everywhere. Each 32-bit
// number is cut to its low byte.
std::string RandomBytes(size_t Size, uint32_t Seed) {
  std::mt19937 gen(Seed);
  std::string r(Size, '\0');
  for (char& c : r) c = static_cast<char>(gen());
  return r;
}

// Encodes from the cipher's current feedback, so a second call without Done carries on the chain
// of the first. The source stays as it was and the result has the same length.
std::string Encode(TCipher& C, const std::string& Plain) {
  std::string out(Plain.size(), '\0');
  C.EncodeBuffer(Plain.data(), out.data(), static_cast<int32_t>(Plain.size()));
  return out;
}

std::string Decode(TCipher& C, const std::string& Data) {
  std::string out = Data;
  C.DecodeBuffer(out.data(), out.data(), static_cast<int32_t>(out.size()));  // in place
  return out;
}

}  // namespace

// One case for each pair of cipher and mode: 7 ciphers times 5 modes make 35.
class TCipherRoundTrip : public testing::TestWithParam<std::tuple<TCipherClass, TCipherMode>> {};

TEST_P(TCipherRoundTrip, EveryLength) {
  const auto [cls, mode] = GetParam();
  const int32_t b = cls->Context.BufSize;
  // The lengths lie around the block size b, for example 15, 16 and 17 for Rijndael. 4056 is 253
  // blocks of 16 bytes plus a tail of 8, but a whole number of blocks of 8 or 24 bytes.
  const size_t lengths[] = {0, 1, size_t(b - 1), size_t(b), size_t(b + 1), 4056, 1024 * 1024};
  for (size_t len : lengths) {
    const std::string plain = RandomBytes(len, static_cast<uint32_t>(len + b));
    // Two objects share nothing but the password, so decoding can't profit from state that
    // encoding left behind.
    std::shared_ptr<TCipher> enc = cls->Create("secret", nullptr), dec = cls->Create("secret", nullptr);
    enc->SetMode(mode);
    dec->SetMode(mode);
    const std::string cipher = Encode(*enc, plain);
    ASSERT_EQ(cipher.size(), plain.size());
    // Very short outputs may equal their input by chance, one byte once in 256 times, so only 8
    // bytes and more must differ.
    if (len >= 8) {
      EXPECT_NE(cipher, plain) << "len " << len;
    }
    ASSERT_EQ(Decode(*dec, cipher), plain) << "len " << len;
  }
}

// Builds names such as "Rijndael_CTS": substr(8) drops the prefix "TCipher_". Modes is indexed by
// the mode's value, so its order must follow the enumeration.
std::string RoundTripName(const testing::TestParamInfo<TCipherRoundTrip::ParamType>& Info) {
  static const char* const Modes[] = {"CTS", "CBC", "CFB", "OFB", "ECB"};
  return std::string(std::get<0>(Info.param)->ClassName).substr(8) + "_" + Modes[std::get<1>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllCiphers, TCipherRoundTrip,
                         testing::Combine(testing::ValuesIn(AllCiphers()),
                                          testing::Values(cmCTS, cmCBC, cmCFB, cmOFB, cmECB)),
                         RoundTripName);

// cmECB is left out because it has no chain to continue. The 160 bytes are 10 blocks, split after
// 64 bytes, which is 4 blocks; the split must fall on a block boundary, or the first call would
// end in a partial tail.
TEST(TCipherModes, ChainingContinuesAcrossCallsAndDoneRewinds) {
  const TCipherMode modes[] = {cmCTS, cmCBC, cmCFB, cmOFB};
  const std::string plain = RandomBytes(160, 7);
  for (TCipherMode mode : modes) {
    TCipher_Rijndael c("pw");
    c.SetMode(mode);
    const std::string whole = Encode(c, plain);
    // Without Done the next call would start from the feedback of the last block and give other
    // bytes.
    c.Done();
    EXPECT_EQ(Encode(c, plain), whole) << "Done rewinds, mode " << int(mode);
    c.Done();
    const std::string first = Encode(c, plain.substr(0, 64));
    const std::string second = Encode(c, plain.substr(64));
    EXPECT_EQ(first + second, whole) << "mode " << int(mode);
  }
}

// The last 8 bytes of a 4056-byte page under a 16-byte block cipher are the
// tail: XORed with E(F), the length stays.
TEST(TCipherModes, CTSTailIsXoredWithTheEncryptedFeedback) {
  const std::string plain = RandomBytes(4056, 11);
  TCipher_Rijndael c("pw");
  // Encodes the 253 whole blocks (253 * 16 = 4048) into a temporary that is thrown away. Only the
  // feedback matters, as it is what the tail of the page meets.
  c.EncodeBuffer(plain.data(), std::string(4048, '\0').data(), 4048);
  uint8_t k[16];
  std::memcpy(k, c.Feedback(), 16);
  // EncodeBlock works in place and turns the copied feedback into the key stream for the tail.
  c.EncodeBlock(k);
  // Goes back to the start of the chain, so that the whole page is encoded as one message.
  c.Done();
  const std::string cipher = Encode(c, plain);
  ASSERT_EQ(cipher.size(), 4056u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(uint8_t(cipher[4048 + i]), uint8_t(plain[4048 + i] ^ k[i])) << i;
}

// Rebuilds the chaining by hand from single-block calls on a second cipher with the same password.
// Both modes encrypt plain text XOR feedback; they differ in what becomes the next feedback.
TEST(TCipherModes, CTSAndCBCFullBlocksByDefinition) {
  const std::string plain = RandomBytes(32, 3);
  for (TCipherMode mode : {cmCTS, cmCBC}) {
    TCipher_Rijndael c("pw"), ref("pw");
    c.SetMode(mode);
    const std::string cipher = Encode(c, plain);
    uint8_t f[16], x[16];
    std::memcpy(f, ref.Feedback(), 16);
    for (int blk = 0; blk < 2; ++blk) {
      for (int i = 0; i < 16; ++i) x[i] = uint8_t(plain[16 * blk + i]) ^ f[i];
      ref.EncodeBlock(x);
      EXPECT_EQ(0, std::memcmp(x, cipher.data() + 16 * blk, 16));
      // CBC passes on the cipher block itself, CTS the cipher block XORed with the feedback before
      // it.
      for (int i = 0; i < 16; ++i) f[i] = mode == cmCTS ? uint8_t(x[i] ^ f[i]) : x[i];
    }
    // The cipher's own feedback must end at the same value, or a following call would continue
    // wrongly.
    EXPECT_EQ(0, std::memcmp(f, c.Feedback(), 16));
  }
}

TEST(TCipherModes, MACModesLeaveDestAndDecodeLikeEncode) {
  const std::string plain = RandomBytes(100, 5);
  for (TCipherMode mode : {cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
    TCipher_Blowfish e("pw"), d("pw");
    e.SetMode(mode);
    d.SetMode(mode);
    // The destination is filled with a marker, so a single byte written to it would show.
    std::string dest(100, 'z');
    e.EncodeBuffer(plain.data(), dest.data(), 100);
    EXPECT_EQ(dest, std::string(100, 'z'));
    // The decoder gets the same plain bytes, not encoded ones: in these modes both directions run
    // the same calculation and end with the same feedback.
    d.DecodeBuffer(plain.data(), dest.data(), 100);
    EXPECT_EQ(dest, std::string(100, 'z'));
    EXPECT_EQ(0, std::memcmp(e.Feedback(), d.Feedback(), 8)) << int(mode);
    // The feedback has moved away from the start vector, which shows that the data was really
    // processed.
    EXPECT_NE(0, std::memcmp(e.Feedback(), e.Vector(), 8));
  }
}

TEST(TCipherModes, InitKeyVector) {
  // With the cipher's own vector the feedback stays all 0xFF bytes.
  TCipher_Rijndael own;
  own.InitKey("password", own.Vector());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(own.Feedback()), 16), std::string(16, '\xFF'));
  EXPECT_TRUE(own.HasHashKey());
  // Without a vector it is E_K(FF..FF).
  TCipher_Rijndael none;
  none.InitKey("password", nullptr);
  uint8_t expected[16];
  std::memset(expected, 0xFF, 16);
  // The object own holds the same key, since it was set up from the same password, so it can
  // compute the block that none must have as its feedback.
  own.EncodeBlock(expected);
  EXPECT_EQ(0, std::memcmp(none.Feedback(), expected, 16));
}

// Checks the key set-up by giving the digest itself as a raw key to a second cipher and comparing
// their outputs. Both use their own vector, so only the key can make a difference.
TEST(TCipherModes, InitKeyHashesThePasswordIntoTheKey) {
  // AES-128 keyed with the RIPEMD-128 digest of the password.
  const std::string digest = THash::CalcString(THash_RipeMD128::Class(), "geheim", nullptr, 1);
  TCipher_Rijndael viaPassword, viaKey;
  // The hash class must be set before InitKey, which hashes the password with it.
  viaPassword.SetHashClass(THash_RipeMD128::Class());
  viaPassword.InitKey("geheim", viaPassword.Vector());
  viaKey.Init(digest.data(), 16, viaKey.Vector());
  const std::string plain = RandomBytes(64, 9);
  EXPECT_EQ(Encode(viaPassword, plain), Encode(viaKey, plain));
  // The digest left in the hash object is not the plain digest.
  EXPECT_NE(0, std::memcmp(viaPassword.Hash().DigestKey(), digest.data(), 16));

  // The default hash is RIPEMD-256: AES with its 32-byte digest.
  const std::string d256 = THash::CalcString(THash_RipeMD256::Class(), "geheim", nullptr, 1);
  TCipher_Rijndael def, raw;
  def.InitKey("geheim", def.Vector());
  raw.Init(d256.data(), 32, raw.Vector());
  EXPECT_EQ(Encode(def, plain), Encode(raw, plain));
  EXPECT_EQ(def.HashClass(), THash_RipeMD256::Class());
  // Passing null still leaves RIPEMD-256 as the hash class.
  def.SetHashClass(nullptr);
  EXPECT_EQ(def.HashClass(), THash_RipeMD256::Class());
}

// The page encryption's sequence: a cipher made with the password, its hash
// class set, keyed again with its own vector, one page in cmCTS.
TEST(TCipherModes, PageEncryptionSequence) {
  // Each call builds a new cipher, so a page starts from the same feedback whatever was coded
  // before it, and pages can be read in any order.
  auto page = [](const std::string& Password, std::string Data, bool Decrypt) {
    TCipher_Rijndael c(Password);
    c.SetHashClass(THash_RipeMD128::Class());
    c.InitKey(Password, c.Vector());
    if (Decrypt)
      c.DecodeBuffer(Data.data(), Data.data(), static_cast<int32_t>(Data.size()));
    else
      c.EncodeBuffer(Data.data(), Data.data(), static_cast<int32_t>(Data.size()));
    return Data;
  };
  const std::string plain = RandomBytes(4056, 21);
  const std::string cipher = page("pw", plain, false);
  EXPECT_EQ(page("pw", plain, false), cipher);  // same data, same password: same bytes
  EXPECT_EQ(page("pw", cipher, true), plain);
  // A wrong password raises no error here; it just yields other bytes.
  EXPECT_NE(page("wrong", cipher, true), plain);
}

TEST(TCipherModes, LongKeysAreCut) {
  const std::string key = RandomBytes(64, 1), plain = RandomBytes(48, 2);
  for (TCipherClass cls : AllCiphers()) {
    std::shared_ptr<TCipher> a = cls->Create("", nullptr), b = cls->Create("", nullptr);
    // 64 bytes are more than the key size of any of these ciphers, the longest being Blowfish's
    // 56, so the key is cut in each case.
    a->Init(key.data(), 64, nullptr);
    b->Init(key.data(), cls->Context.KeySize, nullptr);
    EXPECT_EQ(Encode(*a, plain), Encode(*b, plain)) << cls->ClassName;
  }
}

TEST(TCipherErrors, UseWithoutKeyRaisesCode3) {
  for (TCipherClass cls : AllCiphers()) {
    // Created with an empty password, the cipher has no key yet.
    std::shared_ptr<TCipher> c = cls->Create("", nullptr);
    const std::string text = std::string(cls->ClassName) + " is not initialized call Init() or InitKey() before.";
    char buf[32] = {};
    // Every entry point that would use the key has to refuse, for calculating as well as for
    // coding.
    const std::function<void()> calls[] = {
        [&] { c->EncodeBuffer(buf, buf, 32); },
        [&] { c->DecodeBuffer(buf, buf, 32); },
        [&] { c->CodeBuffer(buf, 32, paEncode); },
        [&] { c->CodeBuffer(buf, 32, paCalc); },
    };
    for (const auto& call : calls) {
      try {
        call();
        ADD_FAILURE() << cls->ClassName;
      } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode(), 3);
        EXPECT_EQ(e.Message(), text);
      }
    }
  }
}

// Protect undoes the key set-up: the object must report neither a key nor a hash key, its feedback
// returns to 0xFF bytes, and coding raises an error until it is keyed again.
TEST(TCipherErrors, ProtectForgetsTheKey) {
  TCipher_Square c("pw");
  EXPECT_TRUE(c.Initialized());
  c.Protect();
  EXPECT_FALSE(c.Initialized());
  EXPECT_FALSE(c.HasHashKey());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Feedback()), 16), std::string(16, '\xFF'));
  char buf[16] = {};
  EXPECT_THROW(c.EncodeBuffer(buf, buf, 16), ECipherException);
}

TEST(TCipherErrors, WipeIsNotImplemented) {
  TCipher_Rijndael c("pw");
  char buf[16] = {};
  try {
    c.CodeBuffer(buf, 16, paWipe);
    ADD_FAILURE();
  } catch (const plat::os::Exception& e) {
    EXPECT_EQ(e.Message(), "Not implemented 12");
  }
}

// Both ciphers are set up from a key of zero bytes. They must reach the same state, since the
// second decodes what the first encoded; 24 bytes are three whole Blowfish blocks.
TEST(TCipherErrors, EmptyBlowfishKeyStaysInsideItsBuffers) {
  TCipher_Blowfish c;
  c.Init("", 0, nullptr);
  const std::string plain = RandomBytes(24, 4);
  TCipher_Blowfish d;
  d.Init("", 0, nullptr);
  EXPECT_EQ(Decode(d, Encode(c, plain)), plain);
}

TEST(TCipherProtection, CodeStringAndChains) {
  const std::string text = "Bilanz 2026: 1.234.567,89 EUR";
  auto c = std::make_shared<TCipher_Twofish>("pw");
  const std::string encoded = c->CodeString(text, paEncode, -1);
  // The 29 characters need (29 + 2) / 3 * 4 = 40 Base64 characters.
  EXPECT_EQ(encoded.size(), (text.size() + 2) / 3 * 4);  // Base64 of the same length
  EXPECT_EQ(c->CodeString(encoded, paDecode, -1), text);

  // A cipher chained to a second one: encoding runs the chained one first,
  // decoding runs it last, so the pair decodes back.
  auto inner = std::make_shared<TCipher_Blowfish>("inner");
  auto outer = std::make_shared<TCipher_Rijndael>("outer", inner);
  std::string data = RandomBytes(1000, 8);
  const std::string original = data;
  outer->CodeBuffer(data.data(), 1000, paEncode);
  // The chain is repeated by hand with two unchained ciphers, Blowfish first and Rijndael on its
  // result.
  TCipher_Blowfish innerOnly("inner");
  std::string check = original;
  innerOnly.CodeBuffer(check.data(), 1000, paEncode);
  TCipher_Rijndael outerOnly("outer");
  outerOnly.CodeBuffer(check.data(), 1000, paEncode);
  EXPECT_EQ(data, check);
  // Nothing is rewound between the two calls, so CodeBuffer itself has to start each run from the
  // beginning of the chain.
  outer->CodeBuffer(data.data(), 1000, paDecode);
  EXPECT_EQ(data, original);

  // Actions not in the set pass the data through untouched.
  TCipher_Rijndael lazy("pw");
  // Only decoding is enabled, so the encoding below must leave the data alone.
  lazy.SetActions(PActionSet(paDecode));
  std::string same = original;
  lazy.CodeBuffer(same.data(), 1000, paEncode);
  EXPECT_EQ(same, original);
}

TEST(TCipherRegistry, RijndaelIsRegisteredAndLinesAreReplaced) {
  auto lines = RegisteredCiphers();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].first, "Rijndael=");
  EXPECT_EQ(lines[0].second, TCipher_Rijndael::Class());
  // The class is registered twice with different descriptions; the second must replace the first
  // instead of adding a line. The list is shared by the process, so the entry outlives this test.
  RegisterCipher(TCipher_Blowfish::Class(), "", "64-bit block");
  RegisterCipher(TCipher_Blowfish::Class(), "", "Schneier");
  lines = RegisteredCiphers();
  int found = 0;
  // Lines are counted by class, because other ciphers are in the list as well.
  for (const auto& l : lines)
    if (l.second == TCipher_Blowfish::Class()) {
      ++found;
      EXPECT_EQ(l.first, "Blowfish=Schneier");
    }
  EXPECT_EQ(found, 1);
}
