/*
 * Checks collation, case mapping, and the conversion of numbers and dates to and from text.
 * Literals are UTF-8; A and W turn them into the single-byte and UTF-16 forms, and most collation
 * checks run on both forms, which must agree. Sort keys are then held against the direct
 * comparison, so that memcmp on keys and a call on the texts give one order. The number and date
 * tests are mostly tables of text, expected success and value, and calls without explicit settings
 * expect German conventions such as "12,5" and "01.03.2024".
 */
#include "platform/os/Locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/Charset.h"
#include "platform/os/LocaleSortKeys.h"
#include "platform/os/Exception.h"

using namespace plat::os;

namespace {

// Test texts are written in UTF-8 and compared as the engine holds them.
std::string A(const char* utf8) { return Utf8ToAnsi(utf8); }
std::u16string W(const char* utf8) { return Utf8ToWide(utf8); }

// Both texts are converted to the single-byte form first, so a case can be written once in UTF-8
// and tried on both character sets.
int SignA(const char* x, const char* y, uint32_t flags) {
  return CompareAnsiText(A(x), A(y), flags);
}

}  // namespace

TEST(LocaleCollation, GermanWordsSortAsAGermanUserExpects) {
  // The order a German user expects (dictionary order): blanks and symbols,
  // then digits character by character, then letters; umlauts beside their
  // base letters, "ß" beside "ss", case only as the last tie-breaker.
  const std::vector<const char*> expected = {
      " x", "!x", "#1", "1", "10", "2", "a", "A", "ä", "Ä", "Apfel", "Äpfel", "Ärger", "Arzt",
      "bar", "Bar", "Bär", "Bären", "Barsch", "Masse", "Maße", "Maßstab", "Mueller", "Muller",
      "Müller", "Ofen", "öl", "Öl", "Strasse", "Straße", "STRASSE", "Zahl", "zählen", "Zähler",
  };
  std::vector<std::string> ansi;
  std::vector<std::u16string> wide;
  for (const char* w : expected) ansi.push_back(A(w)), wide.push_back(W(w));
  std::vector<std::string> sortedA = ansi;
  std::vector<std::u16string> sortedW = wide;
  // Starting from the reverse order means the sort has to do the work: stable_sort leaves equal
  // items as they were, so two texts wrongly taken as equal would come out swapped and fail below.
  std::reverse(sortedA.begin(), sortedA.end());
  std::reverse(sortedW.begin(), sortedW.end());
  std::stable_sort(sortedA.begin(), sortedA.end(),
                   [](const auto& x, const auto& y) { return CompareAnsiText(x, y, SORT_STRINGSORT) < 0; });
  std::stable_sort(sortedW.begin(), sortedW.end(),
                   [](const auto& x, const auto& y) { return CompareWideText(x, y, SORT_STRINGSORT) < 0; });
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(AnsiToUtf8(sortedA[i]), expected[i]) << "position " << i;
    EXPECT_EQ(WideToUtf8(sortedW[i]), expected[i]) << "position " << i;
  }
  // Every pair in order both ways, strictly (the order is total).
  for (size_t i = 0; i < ansi.size(); ++i)
    for (size_t j = 0; j < ansi.size(); ++j) {
      // The position in the list gives the wanted result, and it must be exactly -1, 0 or 1. Zero
      // is allowed only for a text against itself, so even "Masse" and "Maße" must differ.
      // Checking all pairs also finds contradictions that a sort might never touch.
      const int want = i < j ? -1 : (i > j ? 1 : 0);
      ASSERT_EQ(CompareAnsiText(ansi[i], ansi[j], SORT_STRINGSORT), want) << expected[i] << " / " << expected[j];
      ASSERT_EQ(CompareWideText(wide[i], wide[j], SORT_STRINGSORT), want) << expected[i] << " / " << expected[j];
    }
}

TEST(LocaleCollation, EqualityByFlags) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t flags;
    int want;
  };
  const uint32_t S = SORT_STRINGSORT, CI = SORT_STRINGSORT | NORM_IGNORECASE;
  // Differences have ranks. Letters decide first: "ab" comes after "Aa" because b follows a,
  // although a lower-case a alone comes before A. Accents come next, and case breaks the remaining
  // ties. NORM_IGNORECASE drops the case step, which makes "Straße" equal to "STRASSE", but
  // "Müller" still follows "Muller" until NORM_IGNORENONSPACE drops the accent step as well.
  const Case cases[] = {
      {"Müller", "MÜLLER", S, -1},          {"Müller", "MÜLLER", CI, 0},
      {"Straße", "STRASSE", CI, 0},         {"Straße", "strasse", CI, 0},
      {"Straße", "Strasse", S, 1},          {"Müller", "Muller", CI, 1},
      {"Müller", "Muller", CI | NORM_IGNORENONSPACE, 0},
      {"abc", "ABC", CI, 0},                {"abc", "ABD", CI, -1},
      {"Œuvre", "oeuvre", CI, 1},           {"Œuvre", "OEUVRE", CI | NORM_IGNORENONSPACE, 0},
      {"a-b", "ab", S | NORM_IGNORESYMBOLS, 0},
      {"co-op", "coa", S, -1},              {"co-op", "coa", 0, 1},  // word sort ignores the hyphen
      {"", "", S, 0},                       {"", "a", S, -1},
      {"a", "", S, 1},                      {"9", "a", S, -1},
      {"z", "é", S, 1},                     {"ab", "Aa", S, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SignA(c.a, c.b, c.flags), c.want) << c.a << " / " << c.b << " flags " << c.flags;
    EXPECT_EQ(CompareWideText(W(c.a), W(c.b), c.flags), c.want) << c.a << " / " << c.b;
    // Swapping the operands must negate the result; a comparison that fails this cannot be used
    // for sorting.
    EXPECT_EQ(SignA(c.b, c.a, c.flags), -c.want) << c.b << " / " << c.a;
  }
}

TEST(LocaleCollation, SortKeysCompareAsTheTexts) {
  // Every pair of a mixed set, under each flag word, in both character
  // sets: memcmp of the sort keys gives the comparison's sign.
  const char* texts[] = {"",       "a",      "A",      "ä",     "Ä",       "á",      "ab",     "aB",
                         "Ab",     "abc",    "ss",     "ß",     "SS",      "sß",     "ßa",     "ssa",
                         "æ",      "ae",     "Æ",      "AE",    "co-op",   "coop",   "coa",    "co-opa",
                         "a b",    "a-b",    "9",      "10",    "€",       "#1",     "Œuvre",  "oeuvre",
                         "Müller", "Muller", "MÜLLER", "Maße",  "Masse",   "Maßstab", "zz",    "þ",
                         "H0001",  "h0001",  "H0001 ", "H001",  "ÿ",       "Ÿ",      "y",      "\x7f"};
  const uint32_t S = SORT_STRINGSORT;
  const uint32_t flagWords[] = {S, S | NORM_IGNORECASE, 0, NORM_IGNORENONSPACE, S | NORM_IGNORESYMBOLS,
                                NORM_IGNORECASE | NORM_IGNORENONSPACE};
  // The longest text in the list, "Maßstab", has seven characters, so all of them fit into a key
  // made for eight.
  constexpr size_t kMaxChars = 8;
  for (const uint32_t flags : flagWords) {
    const size_t ansiSize = AnsiSortKeySize(kMaxChars, flags), wideSize = WideSortKeySize(kMaxChars, flags);
    std::vector<std::vector<uint8_t>> ansiKeys, wideKeys;
    for (const char* t : texts) {
      // memcmp reads the full key size, so the key function has to fill the tail behind a short
      // text too. Bytes left at 0xEE would tend to put "" after "a" and show up as a wrong sign.
      ansiKeys.emplace_back(ansiSize, 0xEE);
      AnsiSortKey(A(t), kMaxChars, flags, ansiKeys.back().data());
      wideKeys.emplace_back(wideSize, 0xEE);
      WideSortKey(W(t), kMaxChars, flags, wideKeys.back().data());
    }
    // memcmp promises only the sign of its result, not its size, so it is reduced to -1, 0 or 1
    // before it is held against the comparison.
    const auto sign = [](int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); };
    for (size_t i = 0; i < std::size(texts); ++i)
      for (size_t j = 0; j < std::size(texts); ++j) {
        ASSERT_EQ(sign(std::memcmp(ansiKeys[i].data(), ansiKeys[j].data(), ansiSize)),
                  CompareAnsiText(A(texts[i]), A(texts[j]), flags))
            << texts[i] << " / " << texts[j] << " flags " << flags;
        ASSERT_EQ(sign(std::memcmp(wideKeys[i].data(), wideKeys[j].data(), wideSize)),
                  CompareWideText(W(texts[i]), W(texts[j]), flags))
            << texts[i] << " / " << texts[j] << " flags " << flags;
      }
  }
  // Every Windows-1252 character against every other, alone and before a
  // letter: the single-byte ranks keep the whole order.
  const uint32_t flags = SORT_STRINGSORT;
  const size_t size = AnsiSortKeySize(2, flags);
  for (int x = 1; x < 256; ++x)
    for (int y = 1; y < 256; ++y)
      for (const char* tail : {"", "a"}) {
        // Only the left text gets the tail, so the second round sets two characters against one,
        // which is just what a key for two characters holds. That makes 255 * 255 * 2 = 130,050
        // comparisons.
        const std::string a = std::string(1, static_cast<char>(x)) + tail, b = std::string(1, static_cast<char>(y));
        std::vector<uint8_t> ka(size), kb(size);
        AnsiSortKey(a, 2, flags, ka.data());
        AnsiSortKey(b, 2, flags, kb.data());
        const int c = std::memcmp(ka.data(), kb.data(), size);
        ASSERT_EQ(c < 0 ? -1 : (c > 0 ? 1 : 0), CompareAnsiText(a, b, flags)) << x << " / " << y << tail;
      }
}

TEST(LocaleCollation, WindowsCallForms) {
  // A count of -1 means that the text ends at its zero. The results for less, equal and greater
  // are 1, 2 and 3, which leaves 0 free to report a failed call.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, "abc", -1, "abd", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT | NORM_IGNORECASE, "ABC", -1, "abc", -1),
            CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, "b", 1, "a", 1), CSTR_GREATER_THAN);
  // A count larger than the text stops at its terminating zero.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, "abcdef", 3, "abc", 50), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, SORT_STRINGSORT, u"xy", -1, u"xz", 2), CSTR_LESS_THAN);
  // Invalid arguments.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0x80000, "a", -1, "a", -1), 0);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, nullptr, -1, "a", -1), 0);
  // Of the negative counts only -1 has a meaning here; -2 must be refused, not taken as "up to the
  // zero".
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"a", -2, u"a", -1), 0);
}

TEST(LocaleCaseMapping, KeepsTheLength) {
  // The upper-case form "SS" would add a character, so "ß" stays as it is in both character sets.
  // Callers can therefore rely on the result having as many characters as the input.
  EXPECT_EQ(AnsiUpperCase(A("grüße")), A("GRÜßE"));
  EXPECT_EQ(AnsiLowerCase(A("GRÜßE ÄÖÜ")), A("grüße äöü"));
  EXPECT_EQ(WideUpperCase(W("grüße")), W("GRÜßE"));
  EXPECT_EQ(WideUpperCase(W("ÿ šœž")), W("Ÿ ŠŒŽ"));
  EXPECT_EQ(AnsiUpperCase(A("ÿ šœž")), A("Ÿ ŠŒŽ"));  // 0xFF -> 0x9F inside Windows-1252
  // The wide functions also map Cyrillic, accented Greek and Polish letters, which Windows-1252
  // cannot hold, so there is no single-byte twin for this check.
  EXPECT_EQ(WideUpperCase(W("привет ελλάδα łódź")), W("ПРИВЕТ ΕΛΛΆΔΑ ŁÓDŹ"));
  EXPECT_EQ(WideLowerCase(W("ПРИВЕТ ΕΛΛΆΔΑ ŁÓDŹ")), W("привет ελλάδα łódź"));
  EXPECT_EQ(WideUpperCase(u""), u"");
  EXPECT_EQ(CharUpperA('1'), '1');
  EXPECT_EQ(CharUpperW(0x4E2D), 0x4E2D);  // no case
}

TEST(LocaleNumbers, IntegerTexts) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Blanks around the number are accepted, blanks inside it are not. Both "$" and "0x" introduce
  // hexadecimal, so "$FF" gives 255 and "0x10" gives 16. 2147483648 is one above INT32_MAX and
  // must fail rather than wrap to a negative number.
  const Case cases[] = {
      {"0", true, 0},          {" 42 ", true, 42},      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX}, {"2147483648", false, 0}, {"+7", true, 7},
      {"$FF", true, 255},      {"0x10", true, 16},      {"12a", false, 0},
      {"", false, 0},          {"-", false, 0},         {"1 2", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    // The value counts only after success; what v holds after a refused text is left open.
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
  int64_t v64;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", v64));
  EXPECT_EQ(v64, INT64_MIN);
  // One above INT64_MAX, the 64-bit counterpart of the overflow case in the table.
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", v64));
}

TEST(LocaleNumbers, FloatTexts) {
  struct Case {
    const char* text;
    char sep;
    bool ok;
    long double value;
  };
  // The digits before or after the separator may be missing (".5", "5."), but an exponent sign
  // needs digits, so "1e" fails. "inf" is refused although the C library's parsers accept it, and
  // 1e99999 is beyond even a long double's range.
  const Case cases[] = {
      {"12.5", '.', true, 12.5L}, {"12,5", '.', false, 0},   {"12,5", ',', true, 12.5L},
      {" -1e3 ", '.', true, -1000}, {"1.5E-2", '.', true, 0.015L}, {".5", '.', true, 0.5L},
      {"5.", '.', true, 5},       {"1e", '.', false, 0},     {"1.2.3", '.', false, 0},
      {"inf", '.', false, 0},     {"", '.', false, 0},       {"1e99999", '.', false, 0},
  };
  for (const auto& c : cases) {
    long double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v, c.sep), c.ok) << c.text;
    // 0.015 has no exact binary form, so the values are compared with a small tolerance.
    if (c.ok) { EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.value), 1e-12) << c.text; }
  }
  long double v;
  EXPECT_TRUE(TryStrToFloat("12.5", v, ',', true));  // "." accepted beside the locale's separator
}

TEST(LocaleNumbers, FloatAndCurrencyTexts) {
  EXPECT_EQ(FloatToStr(7.0), "7");
  EXPECT_EQ(FloatToStr(12.5), "12,5");
  EXPECT_EQ(FloatToStr(-0.5), "-0,5");
  // Widened to double, 0.1f is 0.10000000149..., so the text has to be made with a float's
  // precision to come out as "0,1".
  EXPECT_EQ(FloatToStr(0.1f), "0,1");
  EXPECT_EQ(FloatToStr(0.1), "0,1");
  // The exponent has no plus sign here, unlike Format's "%g", which gives "1E+20" for the same
  // number.
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(1.5e-7), "1,5E-7");
  EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
  EXPECT_EQ(FloatToStr(0.0), "0");
  EXPECT_EQ(FloatToStr(1234.5L), "1234,5");

  double c;
  EXPECT_TRUE(TryStrToCurr("12,5", c));
  EXPECT_DOUBLE_EQ(c, 12.5);
  EXPECT_FALSE(TryStrToCurr("12.5", c));  // the locale's separator only
  // Currency values keep four decimals, so 1.23456 is rounded to 1.2346 on reading, and CurrToStr
  // below rounds the same way on writing.
  EXPECT_TRUE(TryStrToCurr("1,23456", c));
  EXPECT_DOUBLE_EQ(c, 1.2346);
  // A() is needed because the euro sign is one byte in Windows-1252 but three in UTF-8.
  EXPECT_TRUE(TryStrToCurr(A("12,50 €"), c));
  EXPECT_DOUBLE_EQ(c, 12.5);
  EXPECT_FALSE(TryStrToCurr("1e30", c));
  EXPECT_EQ(CurrToStr(12.5), "12,5");
  // Rounded to four decimals this is -3.0000, and the trailing zeros and the separator are
  // dropped.
  EXPECT_EQ(CurrToStr(-3.00004), "-3");
  EXPECT_EQ(CurrToStr(1.23456), "1,2346");
}

TEST(LocaleDates, EncodeDecodeRoundTrip) {
  // Day 0 is 30 December 1899; dates are whole days counted from there, and earlier ones are
  // negative.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  // The loop runs from 1 January of year 1 up to the end of year 9999. Steps of 97 days give about
  // 37,650 dates that drift through months and leap years without trying all 3.6 million.
  for (int64_t day = -693593; day <= 2958465; day += 97) {
    int y, m, d;
    ASSERT_TRUE(TryDecodeDate(static_cast<double>(day), y, m, d));
    ASSERT_EQ(EncodeDate(y, m, d), static_cast<double>(day));
  }
  int y, m, d;
  // One day outside either end of the range must fail.
  EXPECT_FALSE(TryDecodeDate(-693594, y, m, d));
  EXPECT_FALSE(TryDecodeDate(2958466, y, m, d));
  // NAN compares false with both limits, so a check for "too small or too large" would let it
  // through.
  EXPECT_FALSE(TryDecodeDate(NAN, y, m, d));
  int h, n, s, ms;
  // The size of the fraction is the time of day even when the value is negative: 0.25 * 24 = 6
  // hours, not 18.
  DecodeTime(-1.25, h, n, s, ms);  // a day before 1899-12-30, 06:00
  EXPECT_EQ(h, 6);
}

// One day's text is kept for the next record; each differing day, month
// or year, and other settings, give their own text.
TEST(LocaleDates, TheSameDayAgainAndItsNeighbours) {
  TFormatSettings iso;
  iso.ShortDateFormat = "yyyy-mm-dd";
  iso.DateSeparator = '-';
  struct Case {
    TDateTime value;
    const TFormatSettings* fs;  // nullptr: the user's
    const char* text;
  };
  // The order of the rows matters, since each one meets the text kept from the row before. The
  // same day comes again as it is, with a time added and with other settings; then day, month and
  // year change one at a time. The last row returns to the first date after others have been in
  // between.
  const Case cases[] = {
      {EncodeDate(2024, 5, 15), nullptr, "15.05.2024"},
      {EncodeDate(2024, 5, 15), nullptr, "15.05.2024"},
      {EncodeDate(2024, 5, 15) + 0.75, nullptr, "15.05.2024"},
      {EncodeDate(2024, 5, 15), &iso, "2024-05-15"},
      {EncodeDate(2024, 5, 16), nullptr, "16.05.2024"},
      {EncodeDate(2024, 6, 16), nullptr, "16.06.2024"},
      {EncodeDate(2025, 6, 16), nullptr, "16.06.2025"},
      {EncodeDate(2025, 6, 16), &iso, "2025-06-16"},
      {-1.25, nullptr, "29.12.1899"},
      {EncodeDate(2024, 5, 15), nullptr, "15.05.2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.fs ? DateToStr(c.value, *c.fs) : DateToStr(c.value), c.text);
  }
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 5, 15) + 0.5), "15.05.2024 12:00:00");
  EXPECT_THROW(DateToStr(1e9), EConvertError);
  // Asked again after a failed conversion, the earlier date must still give its own text.
  EXPECT_EQ(DateToStr(EncodeDate(2024, 5, 15)), "15.05.2024");
}

TEST(LocaleDates, Texts) {
  const TDateTime date = EncodeDate(2024, 3, 1), time = EncodeTime(7, 5, 9, 0);
  EXPECT_EQ(DateToStr(date), "01.03.2024");
  EXPECT_EQ(TimeToStr(time), "07:05:09");
  EXPECT_EQ(DateTimeToStr(date + time), "01.03.2024 07:05:09");
  // A value without a time part prints the date alone, with no "00:00:00" after it.
  EXPECT_EQ(DateTimeToStr(date), "01.03.2024");
  EXPECT_THROW(DateToStr(1e9), EConvertError);

  struct Case {
    const char* text;
    int kind;  // 0 date, 1 time, 2 date-time
    bool ok;
    TDateTime value;
  };
  // Two-digit years fall into a window: 24 becomes 2024 and 99 becomes 1999. A time needs at least
  // hours and minutes, so "7" fails, and ",5" after the seconds means half a second, 500 ms. A
  // date alone is a valid date-time, but trailing text makes any of them fail.
  const Case cases[] = {
      {"01.03.2024", 0, true, date},  {"1.3.2024", 0, true, date},   {" 01.03.24 ", 0, true, date},
      {"01.03.99", 0, true, EncodeDate(1999, 3, 1)}, {"31.02.2024", 0, false, 0},
      {"2024-03-01", 0, false, 0},    {"01.03.", 0, false, 0},       {"01.03.2024x", 0, false, 0},
      {"07:05:09", 1, true, time},    {"7:05:09", 1, true, time},     {"7:05", 1, true, EncodeTime(7, 5, 0, 0)},
      {"7:05:09,5", 1, true, EncodeTime(7, 5, 9, 500)},               {"25:00", 1, false, 0},
      {"7", 1, false, 0},             {"01.03.2024 07:05:09", 2, true, date + time},
      {"01.03.2024", 2, true, date},  {"01.03.2024 x", 2, false, 0},
  };
  for (const auto& c : cases) {
    TDateTime v = -1;
    const bool ok = c.kind == 0 ? TryStrToDate(c.text, v) : c.kind == 1 ? TryStrToTime(c.text, v)
                                                                        : TryStrToDateTime(c.text, v);
    EXPECT_EQ(ok, c.ok) << c.text;
    // The tolerance of 1e-9 days is about 0.09 ms, well below the one-millisecond step of
    // EncodeTime.
    if (c.ok) { EXPECT_NEAR(v, c.value, 1e-9) << c.text; }
  }
}

TEST(LocaleDates, GermanNames) {
  const TFormatSettings& fs = UserFormatSettings();
  // The month arrays start at zero, so index 2 is March. The names are held in the single-byte
  // form, which is why this one is converted before comparing while plain ASCII names are not.
  EXPECT_EQ(AnsiToUtf8(fs.LongMonthNames[2]), "März");
  EXPECT_EQ(fs.LongMonthNames[8], "September");
  EXPECT_EQ(fs.ShortMonthNames[2], "Mrz");
  EXPECT_EQ(fs.ShortMonthNames[9], "Okt");
  // The week starts with Sunday at index 0, so Saturday is index 6.
  EXPECT_EQ(fs.LongDayNames[0], "Sonntag");
  EXPECT_EQ(fs.LongDayNames[4], "Donnerstag");
  EXPECT_EQ(fs.ShortDayNames[6], "Sa");
}
