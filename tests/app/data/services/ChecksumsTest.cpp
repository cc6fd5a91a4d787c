#include "app/data/services/Checksums.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/os/Exception.h"

using namespace quv;

TEST(Chk99, KnownValues) {
  EXPECT_EQ(Chk99("abc"), 3082417);
  EXPECT_EQ(Chk99(""), 99999999);
  EXPECT_EQ(Chk99("M\xFCller"), 32963398);  // Windows-1252 bytes of "Müller"
}

// The stored checksums were computed with sums that wrap at 32 bits; a text
// long enough to wrap must still give the value stored for it.
TEST(Chk99, SumsWrapAt32Bits) {
  EXPECT_EQ(Chk99(std::string(4000, '\xFF')), 97786744);
  EXPECT_EQ(Chk99(std::string(5000, '\xFF')), 21858096);
}

TEST(PwStrength, Scores) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {
      {"", 0},       {"abc", 3},     {"aaaa", 2},  {"abcdefghijklmnopqrstuvwxyz", 26},
      {"aB3", 9},    {"a!", 4},      {"äöü", 4},   {"ab!?#$", 15},  // four others count as three
  };
  for (const Case& c : cases) EXPECT_EQ(PwStrength(c.text), c.want) << c.text;
  EXPECT_EQ(PwStrength("aB3!aB3!aB3!aB3!aB3!aB3!aB3!aB3!aB3!aB3!aB3!aB3!aB3!aB3!xyzXYZ789%&/()=?"), 100);
}

TEST(HashStr, Digests) {
  EXPECT_EQ(HashStr("abc", hashMD5), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(HashStr("abc", hashSHA1), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(HashStr("abc", hashSHA256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HashStr("abc", 7), HashStr("abc", hashSHA256));
  EXPECT_EQ(HashStr("abc", hashSHA512),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  // UTF-8 and Windows-1252 bytes differ for umlauts and agree for ASCII.
  EXPECT_NE(HashStr("Müller", hashMD5), HashStr("Müller", -hashMD5));
  EXPECT_EQ(HashStr("Müller", -hashMD5), HashStr("Müller", hashMD5, true));
  EXPECT_EQ(HashStr("Mueller", hashMD5), HashStr("Mueller", -hashMD5));
}

TEST(CodeStr, KeyPositions) {
  // The first character takes the key's second character ('b': mask 6), the
  // second the key's first ('a': mask 5).
  EXPECT_EQ(CodeStr(u"AA", u"ab"), u"GD");
  EXPECT_EQ(CodeStr("AA", "ab"), "GD");
  EXPECT_THROW(CodeStr(u"x", u""), plat::os::EConvertError);
}

TEST(CodeStr, IsItsOwnInverseAndKeepsControlCharacters) {
  std::mt19937 rng(20240515);
  std::uniform_int_distribution<int> kind(0, 4), unit(0x20, 0xD7FF), low(0xDC00, 0xDFFF), high(0xD800, 0xDBFF);
  const char16_t controls[] = {u'\t', u'\r', u'\n', 0x01};
  for (int round = 0; round < 50; ++round) {
    std::u16string text, key;
    for (int i = 0; i < 200; ++i) {
      switch (kind(rng)) {
        case 0: text += controls[static_cast<size_t>(i) % 4]; break;
        case 1: text += static_cast<char16_t>(high(rng)), text += static_cast<char16_t>(low(rng)); break;
        default: text += static_cast<char16_t>(unit(rng)); break;
      }
    }
    for (int i = 0; i <= round % 13; ++i) key += static_cast<char16_t>(unit(rng));
    const std::u16string coded = CodeStr(text, key);
    ASSERT_EQ(coded.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] < 32) ASSERT_EQ(coded[i], text[i]);
      else ASSERT_NE(coded[i], text[i]);
      ASSERT_EQ(coded[i] >= 0xD800 && coded[i] < 0xDC00, text[i] >= 0xD800 && text[i] < 0xDC00);
    }
    ASSERT_EQ(CodeStr(coded, key), text);
  }
}
