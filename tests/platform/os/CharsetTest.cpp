/*
 * Checks the conversions between Windows-1252 bytes, UTF-8 and UTF-16. Every byte value has to
 * survive the way out and back, while characters outside the code page turn into question marks
 * and malformed Unicode input into U+FFFD.
 */
#include "platform/os/Charset.h"

#include <gtest/gtest.h>

using namespace plat::os;

TEST(Charset, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  std::string exact;
  EXPECT_TRUE(WideToAnsiExact(AnsiToWide(all), exact));
}

TEST(Charset, Mappings) {
  EXPECT_EQ(AnsiCharToWide('\x80'), u'\u20AC');
  EXPECT_EQ(AnsiCharToWide('\x9F'), u'\u0178');
  // The literal is split because the following "e" would otherwise be read as another hex digit of
  // \xDF.
  EXPECT_EQ(AnsiToUtf8("Gr\xFC\xDF" "e \x80"), "Grüße €");
  EXPECT_EQ(Utf8ToAnsi("Grüße €"), "Gr\xFC\xDF" "e \x80");
  EXPECT_EQ(Utf8ToWide("Grüße €"), u"Grüße €");
  EXPECT_EQ(WideToUtf8(u"Grüße €"), "Grüße €");
}

TEST(Charset, WhatWindows1252CannotHoldBecomesAQuestionMark) {
  EXPECT_EQ(WideToAnsi(u"a\u0100b"), "a?b");
  EXPECT_EQ(WideToAnsi(u"a\U0001F600b"), "a?b");  // one mark for a surrogate pair
  EXPECT_EQ(Utf8ToAnsi("x\xE4\xB8\xADy"), "x?y");
  std::string out;
  // The result only reports the loss; the output is still filled with the replaced text.
  EXPECT_FALSE(WideToAnsiExact(u"\u4E2D", out));
  EXPECT_EQ(out, "?");
}

TEST(Charset, MalformedInput) {
  EXPECT_EQ(Utf8ToWide("a\xC3"), u"a\uFFFD");         // cut sequence
  EXPECT_EQ(Utf8ToWide("\xC0\xAFx"), u"\uFFFDx");  // overlong form
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80x"), u"\uFFFDx");  // encoded surrogate
  // A lone surrogate has no UTF-8 form; EF BF BD is U+FFFD.
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
}
