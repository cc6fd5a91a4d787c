/*
 * Checks Format by comparing whole result strings. The first test calls it while building a table
 * of pairs, so the loop after it only compares. The float test relies on the user's separators and
 * then passes its own TFormatChars, and the last test expects EConvertError when a format and its
 * arguments do not fit.
 */
#include "platform/os/Format.h"

#include <gtest/gtest.h>

#include "platform/os/Exception.h"

using plat::os::EConvertError;
using plat::os::Format;

struct FormatCase {
  const char* fmt;
  std::string expected;
};

TEST(Format, IntegersStringsAndWidths) {
  const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(0xABC));
  // Argument indexes count from zero, so "%1:s %0:s" swaps a and b. A "*" takes its width from the
  // list: {4, 7} prints 7 in four columns. Surplus arguments are ignored.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Format("%d", {42}), "42"},
      {Format("%5d", {42}), "   42"},
      {Format("%5d", {30004}), "30004"},
      {Format("%.5d", {42}), "00042"},
      {Format("%.5d", {2011}), "02011"},
      {Format("%.5d", {-42}), "-00042"},
      {Format("%-5d|", {42}), "42   |"},
      {Format("%*d", {4, 7}), "   7"},
      {Format("%d", {int64_t{-9000000000}}), "-9000000000"},
      {Format("%u", {-1}), "4294967295"},
      {Format("%x", {255}), "FF"},
      {Format("%.4x", {255}), "00FF"},
      {Format("%x", {-1}), "FFFFFFFF"},
      {Format("%s and %s", {"a", std::string("b")}), "a and b"},
      {Format("%.2s", {"abcdef"}), "ab"},
      {Format("%6s", {"ab"}), "    ab"},
      {Format("%1:s %0:s", {"a", "b"}), "b a"},
      {Format("100%%", {}), "100%"},
      {Format("%d", {1, 2}), "1"},
      {Format("%p", {p}), "0000000000000ABC"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Format, FloatsUseTheLocaleSeparators) {
  EXPECT_EQ(Format("%f", {1.5}), "1,50");
  EXPECT_EQ(Format("%.3f", {-2.0}), "-2,000");
  EXPECT_EQ(Format("%n", {1234567.891}), "1.234.567,89");
  EXPECT_EQ(Format("%e", {1234.5}), "1,23450000000000E+003");
  EXPECT_EQ(Format("%g", {0.5}), "0,5");
  EXPECT_EQ(Format("%g", {1e20}), "1E+20");
  EXPECT_EQ(Format("%m", {1234.5}), "1.234,50 \xE2\x82\xAC");
  plat::os::TFormatChars dot;
  dot.DecimalSeparator = '.';
  dot.ThousandSeparator = ',';
  // 2.25 is exact in binary, so this is a true tie, and the even digit wins: 2.2, not 2.3.
  EXPECT_EQ(Format("%.1f", {2.25}, dot), "2.2");
}

TEST(Format, MismatchRaisesConvertError) {
  // Lambdas delay the calls, so each throw happens inside EXPECT_THROW.
  const std::vector<std::function<void()>> bad = {
      [] { Format("%d", {"x"}); },  [] { Format("%s", {7}); },   [] { Format("%d", {}); },
      [] { Format("%f", {1}); },    [] { Format("%q", {1}); },   [] { Format("abc %", {1}); },
      [] { Format("%*d", {"w", 1}); },
  };
  for (auto& f : bad) EXPECT_THROW(f(), EConvertError);
}
