/*
 * Tests of the text helpers: lists of strings, sections in such lists, separators and tokens,
 * searching and padding, and the HTML, URL and hex encoders. The functions work on their arguments
 * alone, so the tests need no fixture and mostly pair an input with its expected result. Two
 * conventions run through them: list indexes count from 0 with -1 for not found, while text
 * positions count from 1 with 0 for not found.
 */
#include "app/data/services/Texts.h"

#include <gtest/gtest.h>

using namespace quv;

TEST(StrArr, SplitsLinesAndDropsOnlyAFinalEmptyPiece) {
  EXPECT_EQ(TextToStrArr("a\r\nb\r\n"), (TStrArr{"a", "b"}));
  // The empty line in the middle stays, otherwise the lines after it would move up.
  EXPECT_EQ(TextToStrArr("a\n\r\nb"), (TStrArr{"a", "", "b"}));
  EXPECT_EQ(TextToStrArr("a\rb"), (TStrArr{"a\rb"}));  // a lone CR is no line break here
  EXPECT_EQ(TextToStrArr(""), TStrArr{});
  EXPECT_EQ(SplitStr("1;;3;", ";"), (TStrArr{"1", "", "3"}));
  EXPECT_EQ(StrArrToText({"a", "b"}), "a\r\nb");
  EXPECT_EQ(StrArrJoin({"a", "", "b"}, "|"), "a||b");
}

TEST(StrArr, EntriesByIndex) {
  TStrArr a;
  // Putting at index 2 of an empty list fills 0 and 1 with empty entries.
  StrArrPut(a, "c", 2);
  EXPECT_EQ(a, (TStrArr{"", "", "c"}));
  StrArrPut(a, "d");
  StrArrAdd(a, "c");
  // StrArrAdd skips a text that is already in the list; the flag true adds it all the same, which
  // gives the second "c".
  StrArrAdd(a, "c", true);
  EXPECT_EQ(a, (TStrArr{"", "", "c", "d", "c"}));
  EXPECT_EQ(StrArrGet(a, 3), "d");
  EXPECT_EQ(StrArrGet(a, 9), "");
  EXPECT_EQ(StrArrGet(a, -1), "");
  EXPECT_EQ(StrArrIndexOf(a, "c"), 2);
  EXPECT_EQ(StrArrIndexOf(a, "c", false, 3), 4);
  EXPECT_EQ(StrArrIndexOf(a, "x"), -1);
  StrArrDelete(a, 9);
  // Index 9 doesn't exist and changes nothing. Without an index the last entry goes, here the
  // second "c", and StrArrPack then drops the two empty ones.
  StrArrDelete(a);
  StrArrPack(a);
  EXPECT_EQ(a, (TStrArr{"c", "d"}));
  // The flag accepts a part of an entry. "abc" would match at 0, but the search starts at 1.
  EXPECT_EQ(StrArrIndexOf({"abc", "xbcx"}, "bc", true, 1), 1);
  EXPECT_EQ(StrArrCount(a), 2);
  StrArrClear(a);
  EXPECT_EQ(StrArrCount(a), 0);
}

TEST(StrArr, NameValueEntries) {
  TStrArr a{"Zoom=100", "Pfad"};
  EXPECT_EQ(StrArrGetValue(a, "Zoom"), "100");
  // "Zoo" is just the beginning of "Zoom"; the whole name has to match.
  EXPECT_EQ(StrArrGetValue(a, "Zoo"), "");
  EXPECT_TRUE(StrArrHasName(a, "Pfad"));
  StrArrSetValue(a, "Zoom", "120");
  StrArrSetValue(a, "Neu", "");
  StrArrSetValue(a, "Pfad", "/tmp");
  // Known names keep their place, and the bare "Pfad" gains its "=" there. A new name with an
  // empty value is appended without one.
  EXPECT_EQ(a, (TStrArr{"Zoom=120", "Pfad=/tmp", "Neu"}));
  EXPECT_TRUE(StrArrHasName(a, "Neu"));  // a bare name still counts
  EXPECT_EQ(StrArrGetValue(a, "Neu"), "");
  TStrArr b{"k: v"};
  EXPECT_EQ(StrArrGetValue(b, "k", ": "), "v");
}

TEST(StrArr, SectionBlocks) {
  const TStrArr a{"[Eins] x", "plain", "[]", "[Zwei]", "z1", "z2"};
  EXPECT_EQ(StrArrSection(a, "*"), "Eins\r\nZwei");
  // "[]" ends the block Eins but isn't listed as a section, and the text behind "[Eins]" belongs
  // to neither name nor contents.
  EXPECT_EQ(StrArrSection(a, "Eins"), "plain");
  EXPECT_EQ(StrArrSection(a, "Zwei"), "z1\r\nz2");
  EXPECT_EQ(StrArrSection(a, "eins"), "");  // case-sensitive
  EXPECT_EQ(StrArrSection(a, ""), "");
}

TEST(IniSection, ListsSectionsIgnoringCase) {
  const TStrArr list{" [Kat] ", "1\tA", "  ", "2\tB", "[Next]", "n"};
  EXPECT_EQ(IniSection(list, "kat"), "1\tA\r\n2\tB\r\n");
  // The flag true keeps the blank line as it is, with its two spaces.
  EXPECT_EQ(IniSection(list, "KAT", true), "1\tA\r\n  \r\n2\tB\r\n");
  TStrArr target{"old"};
  EXPECT_TRUE(IniSectionList(list, target, "NEXT", false));
  // The last argument false appends to the target. Without it the target is emptied first, even
  // when the section isn't found.
  EXPECT_EQ(target, (TStrArr{"old", "n"}));
  EXPECT_FALSE(IniSectionList(list, target, "none"));
  EXPECT_TRUE(target.empty());
  IniSectionNames(list, target);
  EXPECT_EQ(target, (TStrArr{"Next"}));
}

TEST(Tokens, SeparatorDetection) {
  struct Case {
    const char* line;
    const char* candidates;
    const char* sep;
  };
  // Without candidates a tab wins over ";" and ";" over ",", and a tab is the answer when none
  // occurs. With candidates the first one is the fallback. "¦" takes two bytes in UTF-8 and must
  // come back whole.
  const Case cases[] = {
      {"a;b\tc", "", "\t"},     {"a,b;c", "", ";"},      {"a,b", "", ","},       {"a<br>b|c", "", "|"},
      {"a¦b", "", "¦"},         {"abc", "", "\t"},       {"a;b", ",;", ";"},     {"abc", ";,", ";"},
      {"a¦b", "|¦", "¦"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetSep(c.line, c.candidates), c.sep) << c.line << " / " << c.candidates;
}

TEST(Tokens, CutAndGet) {
  std::string line = ";;x;y";
  EXPECT_EQ(CutToken(line, ";"), "");
  EXPECT_EQ(CutToken(line, ";"), "");
  EXPECT_EQ(line, "x;y");
  std::string tabbed = "a\tb";
  EXPECT_EQ(CutToken(tabbed, ""), "a");  // separator found by GetSep
  EXPECT_EQ(CutToken(tabbed, ""), "b");
  EXPECT_EQ(tabbed, "");
  EXPECT_EQ(GetToken("a,b,c", ",", 2), "b");
  // Tokens count from 1, so 0 and 4 both lie outside and give "".
  EXPECT_EQ(GetToken("a,b,c", ",", 4), "");
  EXPECT_EQ(GetToken("a,b,c", ",", 0), "");
}

TEST(Tokens, InList) {
  EXPECT_TRUE(InList("B", "2,4,6,B,D"));
  EXPECT_TRUE(InList("2", "2,4,6,B,D"));
  EXPECT_FALSE(InList("b", "2,4,6,B,D"));
  EXPECT_TRUE(InList("b", "2,4,6,B,D", true));
  // "4,6," occurs in the list as plain text but is no entry, so a simple substring search would be
  // wrong.
  EXPECT_FALSE(InList("4,6,", "2,4,6,B,D"));
  EXPECT_FALSE(InList("1", "12,21"));
  EXPECT_TRUE(InList("ä", "Ä|x", true, "|"));
}

TEST(Texts, ReplaceDeleteTrimPad) {
  EXPECT_EQ(ReplStr("Müller MÜLLER", "müller", "X", true), "X X");
  // Inserted text isn't searched again, otherwise this replacement would never end.
  EXPECT_EQ(ReplStr("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplStr("abc", "", "x"), "abc");
  // Step by step: "aabbb" becomes "abb", which contains "ab" again, and then "b".
  EXPECT_EQ(DelStr("aabbb", "ab"), "b");  // removed until none is left
  EXPECT_EQ(TrimStr("--a-b--", "-"), "a-b");
  // Counts characters and not bytes: ü takes two bytes and must not be cut in half. PadRight also
  // shortens, while PadText below leaves a longer text as it is.
  EXPECT_EQ(PadRight("Grüße", 3), "Grü");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadText("ä", 3, '.'), "ä..");
  EXPECT_EQ(PadText("abcd", 2), "abcd");
  EXPECT_TRUE(IsDigits("0123"));
  EXPECT_TRUE(IsDigits(""));
  EXPECT_FALSE(IsDigits("12a"));
}

TEST(Texts, PositionsIgnoringCase) {
  EXPECT_EQ(PosNoCase("B", "abcb"), 2);
  EXPECT_EQ(LastPosNoCase("B", "abcb"), 4);
  EXPECT_EQ(PosNoCaseFrom("b", "abcb", 2), 4);
  EXPECT_EQ(PosNoCase("ÖL", "Heizöl"), 5);  // byte position
  EXPECT_EQ(PosNoCase("", "abc"), 0);
  EXPECT_EQ(PosNoCase("a", ""), 0);
  EXPECT_EQ(LastPosNoCase("x", "abc"), 0);
}

TEST(Encoders, HtmlEntities) {
  struct Case {
    const char* text;
    int mode;
    const char* want;
  };
  // Mode 0 encodes the letters, and 2 also blanks, quotes, angle brackets and line breaks, but
  // leaves "&" bare. The negative modes decode: -1 the letters, -2 the other entities too.
  const Case cases[] = {
      {"Ä <b>", 2, "&Auml;&nbsp;&lt;b&gt;"},
      {"Ä <b>", 0, "&Auml; <b>"},
      {"a\r\nb \"q\" & ß", 2, "a<br>b&nbsp;&quot;q&quot;&nbsp;&&nbsp;&szlig;"},
      {"a\r\nb", 1, "a\r\nb"},
      {"&Auml;&nbsp;&lt;", -1, "Ä&nbsp;&lt;"},
      {"&Auml;&nbsp;&lt;&gt;&quot;&amp;", -2, "Ä <>\"&amp;"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlEntities(c.text, c.mode), c.want) << c.text << " " << c.mode;
}

TEST(Encoders, URLEncode) {
  EXPECT_EQ(URLEncode("a &/b"), "a%20%26/b");
  EXPECT_EQ(URLEncode("a &/b", true), "a+%26/b");
  EXPECT_EQ(URLEncode("*-._:@{}~Zz09"), "*-._:@{}%7EZz09");
  // ü is the single byte FC and € is 80, where UTF-8 would give two and three bytes.
  EXPECT_EQ(URLEncode("Grüße €"), "Gr%FC%DFe%20%80");  // Windows-1252 bytes
}

TEST(Encoders, Hex) {
  // The length 4 is given because the bytes contain a zero, at which a plain C string would end.
  const std::string bytes("\x01\xAB\x00\xFF", 4);
  EXPECT_EQ(BinToHexStr(bytes, 4), "01AB00FF");
  EXPECT_EQ(BinToHexStr(bytes), "01AB");
  EXPECT_EQ(BinToHexStr(bytes, 99), "01AB00FF");
  std::string out;
  EXPECT_EQ(HexToBin("0x01ab00FF", out), 4u);
  EXPECT_EQ(out, bytes);
  // Decoding stops at the first pair that isn't hex and returns the number of bytes so far. A
  // single digit left at the end, as in "123", is dropped.
  EXPECT_EQ(HexToBin("12zz34", out), 1u);
  EXPECT_EQ(out, "\x12");
  EXPECT_EQ(HexToBin("123", out), 1u);
}
