// Clipboard rows: plain rows as they always were, awkward values back whole.
#include <gtest/gtest.h>

#include "app/ui/ClipRows.h"

namespace quv {
namespace {

// Quotes go round a value only when it holds a tab or a broken bar or starts with a quote; inside
// them quotes are doubled and line breaks stay. Otherwise a break becomes one broken bar, CR LF
// counting as a single break.
TEST(ClipRows, PlainValuesAreWrittenAsTheyAreAndBreaksAsBrokenBar) {
  struct Case {
    const char* What;
    TClipRow Values;
    const char* Line;
  };
  const Case cases[] = {
      {"plain", {"Miete", "12,50"}, "Miete\t12,50"},
      {"memo CR LF", {"a\r\nb", "7"}, "a¦b\t7"},
      {"memo LF and CR", {"a\nb\rc"}, "a¦b¦c"},
      {"inner quote", {"sag \"ja\""}, "sag \"ja\""},
      {"empty values", {"", "x", ""}, "\tx\t"},
      {"tab", {"a\tb"}, "\"a\tb\""},
      {"broken bar", {"x¦y"}, "\"x¦y\""},
      {"leading quote", {"\"q\" z"}, "\"\"\"q\"\" z\""},
      {"tab and lines", {"a\tb\r\nc"}, "\"a\tb\r\nc\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ClipLine(c.Values), c.Line);
  }
}

TEST(ClipRows, EveryValueComesBackAfterCopyAndPaste) {
  // An unquoted break is read back as CR LF whatever it was, so these rows hold no lone LF or CR,
  // which would not compare equal.
  const std::vector<TClipRow> rows = {
      {"Text", "Nr"},         {"a\tb", "1"},       {"a\r\nb", "2"},   {"x¦y", "3"},
      {"\"q\" z", "4"},       {"a\tb\r\nc", "5"},  {"", "6"},          {"sag \"ja\"", ""},
  };
  std::string text;
  // ClipLine adds no line end itself. The row with a tab and a CR LF in one value checks that the
  // reader does not split inside quotes.
  for (const TClipRow& row : rows) text += ClipLine(row) + "\r\n";
  EXPECT_EQ(ClipRows(text), rows);
}

TEST(ClipRows, ReadingTakesLineEndsAndStrayQuotesAsTheyCome) {
  struct Case {
    const char* What;
    const char* Text;
    std::vector<TClipRow> Rows;
  };
  // A leading quote counts as quoting only if its partner stands right before a tab or the end of
  // the line; otherwise it is text.
  const Case cases[] = {
      {"LF lines, no final end", "a\tb\nc\td", {{"a", "b"}, {"c", "d"}}},
      {"empty lines skipped", "a\r\n\r\nb\r\n", {{"a"}, {"b"}}},
      {"unclosed quote", "\"ab\tc", {{"\"ab", "c"}}},
      {"quote not ending the value", "\"a\"b\tc", {{"\"a\"b", "c"}}},
      {"trailing tab", "a\t", {{"a", ""}}},
      {"broken bar unquoted", "1¦2\t3", {{"1\r\n2", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ClipRows(c.Text), c.Rows);
  }
}

}  // namespace
}  // namespace quv
