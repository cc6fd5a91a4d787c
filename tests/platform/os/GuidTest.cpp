/*
 * Checks GUID text in two ways: a hundred new GUIDs must fit a pattern and all differ, and one
 * with fixed fields must print them in a known order.
 */
#include "platform/os/Guid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string_view>

using namespace plat::os;

TEST(Guid, BracedUpperCaseTextOfAVersion4Guid) {
  // "{" 8-4-4-4-12 upper-case hex digits "}", version digit 4, variant 8 to B.
  const std::string shape = "{XXXXXXXX-XXXX-4XXX-vXXX-XXXXXXXXXXXX}";
  const auto fits = [&](const std::string& text) {
    // Equal lengths keep text[i] in range below.
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
      const char c = text[i];
      // X takes a digit or upper-case hex letter; characters other than X and v, the 4 included,
      // must match themselves.
      const bool ok = shape[i] == 'X'   ? std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c)
                      : shape[i] == 'v' ? std::string_view("89AB").find(c) != std::string_view::npos
                                        : c == shape[i];
      if (!ok) return false;
    }
    return true;
  };
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string text = GUIDToString(CreateGUID());
    EXPECT_EQ(text.size(), 38u);
    EXPECT_TRUE(fits(text)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Guid, FieldsInTextOrder) {
  // The array's first two bytes form the fourth group, the other six the last.
  const TGUID g{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0x01, 0x02, 0x03, 0x04, 0x05, 0xA6}};
  EXPECT_EQ(GUIDToString(g), "{0123ABCD-4567-89EF-FEDC-0102030405A6}");
}
