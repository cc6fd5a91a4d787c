/*
 * Checks the free-standing value helpers: LIKE matching, case mapping, literal parsing, unique
 * names, bit access in plain buffers and copying between fields of different types. LIKE is tested
 * twice, first by a table run through the ANSI and the wide matcher, then with generated texts
 * against a slow reference matcher. Field copies go through one fixture that binds a source and a
 * destination field to records; a test sets the source, calls Copy and reads the destination.
 * Failures appear as a false result for malformed text and as an exception for values out of
 * range.
 */
#include "engine/foundation/VLMValueUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "platform/os/Charset.h"
#include "platform/os/Exception.h"
#include "platform/os/Locale.h"

using namespace vlm;
using namespace plat::db;

// A single "%" at the end may match nothing, but two may not: "abc" fits "abc%" and not "abc%%",
// because once the value is used up only one closing "%" is accepted. "%%" still fits "abc", as
// the first can match nothing while characters remain.
TEST(VLMLike, Table) {
  struct Case {
    const char* value;
    const char* pattern;
    bool escape;
    bool ci;
    bool match;
  };
  const Case cases[] = {
      {"abc", "a%", false, false, true},     {"abc", "%c", false, false, true},
      {"abc", "_b_", false, false, true},    {"abc", "ab", false, false, false},
      {"abc", "abc%", false, false, true},   {"abc", "abc%%", false, false, false},
      {"abc", "%%", false, false, true},     {"abc", "%b%", false, false, true},
      {"abc", "a%c", false, false, true},    {"ac", "a%c", false, false, true},
      {"ABC", "abc", false, false, false},   {"ABC", "abc", false, true, true},
      {"ÄPFEL", "äpfel", false, true, true}, {"äpfel", "apfel", false, true, false},
      {"50%", "50\\%", true, false, true},   {"500", "50\\%", true, false, false},
      {"a_b", "a\\_b", true, false, true},   {"axb", "a\\_b", true, false, false},
      {"a\\b", "a\\\\b", true, false, true}, {"a", "a\\", true, false, false},
      {"50%", "50\\%", false, false, false},  // without escape "\" is an ordinary character
      {"", "%", false, false, true},         {"", "_", false, false, false},
      {"", "", false, false, true},          {"a", "", false, false, false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "%a%a%a%a%a%a%a%a%a%a%b", false, false, false},
  };
  for (const auto& c : cases) {
    // The table is UTF-8, while the ANSI matcher takes one byte per character. Without the
    // conversion "_" and the case rows with umlauts would meet two-byte sequences.
    const std::string v = plat::os::Utf8ToAnsi(c.value), p = plat::os::Utf8ToAnsi(c.pattern);
    // The backslash is passed in every row. The flag before it decides whether it acts as the
    // escape character.
    EXPECT_EQ(MatchLikePatternAnsi(v.c_str(), p.c_str(), c.escape, '\\', c.ci), c.match)
        << "'" << c.value << "' LIKE '" << c.pattern << "'";
    EXPECT_EQ(MatchLikePatternWide(plat::os::Utf8ToWide(c.value), plat::os::Utf8ToWide(c.pattern), c.escape, u'\\',
                                   c.ci),
              c.match)
        << "wide '" << c.value << "' LIKE '" << c.pattern << "'";
  }
}

namespace {

// LIKE as defined character by character (recursive, case-sensitive), for
// checking the matcher against it.
bool ReferenceLike(const std::string& v, size_t iv, const std::string& p, size_t ip, bool esc) {
  for (;;) {
    // This test must come before the one for a used-up value, because a last "%" also matches an
    // empty rest.
    if (p.size() - ip == 1 && p[ip] == '%') return true;
    // With the value used up, anything left in the pattern is a mismatch, even a run of several
    // "%".
    if (iv == v.size()) return ip == p.size();
    if (ip == p.size()) return false;
    const char c = p[ip];
    if (c == '%') {
      // Starting at iv lets "%" match no characters. The loop stops before the end of the value,
      // so the rest of the pattern is not tried against an empty rest.
      for (size_t i = iv; i < v.size(); ++i)
        if (ReferenceLike(v, i, p, ip + 1, esc)) return true;
      return false;
    }
    if (c == '_') {
      ++iv, ++ip;
      continue;
    }
    // Steps onto the escaped character, which is then compared literally below. An escape at the
    // very end has nothing to protect and fails: "ab" does not fit "a\".
    if (esc && c == '\\' && ++ip == p.size()) return false;
    if (v[iv] != p[ip]) return false;
    ++iv, ++ip;
  }
}

}  // namespace

TEST(VLMLike, AgreesWithTheCharacterByCharacterDefinition) {
  // Five characters plus the terminator, so the random index is taken modulo 5.
  const char alphabet[] = "ab%_\\";
  uint32_t seed = 4711;
  // The seed is constant, so a failing pair comes back on each run. The multiplication wraps at 32
  // bits, and the shift drops the low bits, which repeat with short periods in such a generator.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  auto text = [&](size_t maxLen) {
    std::string t;
    for (size_t n = next() % (maxLen + 1); n > 0; --n) t += alphabet[next() % 5];
    return t;
  };
  for (int i = 0; i < 20000; ++i) {
    // At most six characters each, since the reference tries every split at each "%" and its cost
    // explodes with length.
    const std::string v = text(6), p = text(6);
    const bool esc = next() % 2;
    ASSERT_EQ(MatchLikePatternAnsi(v, p, esc, '\\', false), ReferenceLike(v, 0, p, 0, esc))
        << "'" << v << "' LIKE '" << p << "' escape " << esc;
  }
}

TEST(VLMLike, HostilePatternsStayCheap) {
  // Two hundred "%a" groups over 2000 equal letters leave an enormous number of ways to place the
  // groups. The closing "b" never matches, so a matcher that retried all of them would not finish.
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "%a";
  EXPECT_FALSE(MatchLikePatternAnsi(std::string(2000, 'a'), pattern + "b", false, '\\', false));
  EXPECT_TRUE(MatchLikePatternAnsi(std::string(2000, 'a'), pattern + "%", false, '\\', false));
  const std::string percents(100000, '%');  // no recursion to exhaust the stack
  EXPECT_TRUE(MatchLikePatternAnsi("abc", percents, false, '\\', false));
  // An empty value fits one "%" only, so the same pattern that accepts "abc" is refused here.
  EXPECT_FALSE(MatchLikePatternAnsi("", percents, false, '\\', false));
}

// The sharp s stays a single character in upper case instead of becoming two, so the text never
// needs a larger buffer.
TEST(VLMCaseMapping, WideTextKeepsItsLength) {
  EXPECT_EQ(WideTextToUpper(u"grüße"), u"GRÜßE");
  EXPECT_EQ(WideTextToLower(u"GRÜßE"), u"grüße");
  EXPECT_EQ(WideTextToUpper(u""), u"");
}

// One extra character after a date is accepted, two are not, and each number needs its full count
// of digits. The 1800 row subtracts 0.25 because before day 0 of TDateTime (30 December 1899) the
// time fraction counts away from zero.
TEST(VLMLiterals, Table) {
  using plat::os::EncodeDate;
  using plat::os::EncodeTime;
  struct Case {
    const char* text;
    int kind;  // 0 date, 1 time, 2 timestamp
    bool ok;
    TDateTime value;
  };
  const Case cases[] = {
      {"2024-03-01", 0, true, EncodeDate(2024, 3, 1)},  {"2024/03/01", 0, true, EncodeDate(2024, 3, 1)},
      {"2024.03.01", 0, true, EncodeDate(2024, 3, 1)},  {"2024-03-01x", 0, true, EncodeDate(2024, 3, 1)},
      {"2024-03-01xy", 0, false, 0},                    {"2024-3-01", 0, false, 0},
      {"20240301", 0, false, 0},                        {"2024-03", 0, false, 0},
      {"", 0, false, 0},                                {"0001-01-01", 0, true, -693593},
      {"07:05:09", 1, true, EncodeTime(7, 5, 9, 0)},    {"7:05:09", 1, false, 0},
      {"07:05", 1, false, 0},                           {"2024-03-01", 2, false, 0},
      {"2024-03-01 07:05:09", 2, true, EncodeDate(2024, 3, 1) + EncodeTime(7, 5, 9, 0)},
      {"1800-01-01 06:00:00", 2, true, EncodeDate(1800, 1, 1) - 0.25},
      // A group of far too many digits is refused, not added up past the
      // integer's range.
      {"99999999999999999999999-01-01", 0, false, 0},   {"07:05:99999999999999999999", 1, false, 0},
  };
  for (const auto& c : cases) {
    TDateTime v = -1;
    const bool ok = c.kind == 0 ? ParseDateLiteral(c.text, v)
                                : c.kind == 1 ? ParseTimeLiteral(c.text, v) : ParseTimestampLiteral(c.text, v);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      // The tolerance of 1e-9 day is under a tenth of a millisecond, enough for rounding in the
      // fraction.
      EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    }
  }
  TVLMDateTime dt;
  ASSERT_TRUE(ParseTimestampLiteral("2000-01-01 12:00:00", dt));
  // This overload fills whole days and milliseconds instead. Day 1 is 0001-01-01, which makes
  // 2000-01-01 day 730120, and noon is 12 * 3600 * 1000 = 43200000.
  EXPECT_EQ(dt.Date, 730120);
  EXPECT_EQ(dt.Time, 43200000);
  ASSERT_TRUE(ParseTimeLiteral("00:00:01", dt));
  // A time literal overwrites the date left from the previous parse with the marker for no date.
  EXPECT_EQ(dt.Date, VLMMissingDate);
  EXPECT_EQ(dt.Time, 1000);
  // Out of range: the platform's conversion error.
  EXPECT_THROW(ParseDateLiteral("2024-13-01", dt), plat::os::EConvertError);
  // 2023 has no 29 February. The text has the right shape, so the parser raises instead of
  // returning false.
  EXPECT_THROW(ParseDateLiteral("2023-02-29", dt), plat::os::EConvertError);
  EXPECT_THROW(ParseTimeLiteral("25:00:00", dt), plat::os::EConvertError);
}

TEST(VLMUniqueName, PrefixAndBracedUpperCaseGuid) {
  const std::string a = MakeUniqueName("TEMPORARY_TABLE_"), b = MakeUniqueName("TEMPORARY_TABLE_");
  // 16 characters of prefix, 2 braces and 36 characters of GUID make 54.
  ASSERT_EQ(a.size(), 54u);
  EXPECT_EQ(a.substr(0, 16), "TEMPORARY_TABLE_");
  EXPECT_EQ(a[16], '{');
  EXPECT_EQ(a.back(), '}');
  for (size_t i = 17; i < 53; ++i) {
    // The GUID starts at 17 with groups of 8, 4, 4, 4 and 12, which puts the dashes at 25, 30, 35
    // and 40.
    if (i == 25 || i == 30 || i == 35 || i == 40) {
      EXPECT_EQ(a[i], '-');
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(a[i])) && !std::islower(static_cast<unsigned char>(a[i])))
          << a;
    }
  }
  EXPECT_NE(a, b);
}

TEST(VLMBits, GetAndSet) {
  uint8_t buf[3] = {0, 0, 0};
  SetBufferBit(true, 0, buf);
  SetBufferBit(true, 9, buf);
  SetBufferBit(true, 23, buf);
  // Bit n lies in byte n / 8 at bit n % 8 from the low end: 9 gives 0x02 in byte 1, and 23 gives
  // 0x80 in byte 2.
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[1], 0x02);
  EXPECT_EQ(buf[2], 0x80);
  EXPECT_TRUE(GetBufferBit(9, buf));
  EXPECT_FALSE(GetBufferBit(8, buf));
  SetBufferBit(false, 9, buf);
  EXPECT_EQ(buf[1], 0x00);
  EXPECT_TRUE(GetBufferBit(23, buf));
}

namespace {

// Two records of two fields each: a source and a destination.
struct CopyFixture {
  // Members are destroyed in reverse order, so the records go before the fields bound to them.
  std::unique_ptr<TField> Src, Dst;
  TFieldRecord SrcRec, DstRec;
  CopyFixture(TFieldType s, TFieldType d, int32_t sizeS = 20, int32_t sizeD = 20)
      : Src(CreateField(s, "S", sizeS)), Dst(CreateField(d, "D", sizeD)) {
    SrcRec.Bind(*Src);
    DstRec.Bind(*Dst);
  }
  void Copy() { CopyFieldValueAcrossTypes(*Src, *Dst); }
  // The cast is unchecked, so these two accessors may be used only when the fixture was built with
  // a blob type on that side.
  TBlobField& SrcBlob() { return static_cast<TBlobField&>(*Src); }
  TBlobField& DstBlob() { return static_cast<TBlobField&>(*Dst); }
};

}  // namespace

TEST(VLMCopyField, LargeIntegers) {
  CopyFixture f(ftLargeint, ftLargeint);
  // 2^40 does not fit 32 bits, so any detour through a 32-bit integer would show.
  f.Src->SetAsLargeInt(int64_t{1} << 40);
  f.Copy();
  EXPECT_EQ(f.Dst->AsLargeInt(), int64_t{1} << 40);

  CopyFixture g(ftInteger, ftLargeint);
  g.Src->SetAsInteger(-7);
  g.Copy();
  EXPECT_EQ(g.Dst->AsLargeInt(), -7);

  CopyFixture h(ftFloat, ftLargeint);  // widened without a cut to 32 bits
  h.Src->SetAsFloat(1e12);
  h.Copy();
  EXPECT_EQ(h.Dst->AsLargeInt(), 1000000000000);

  CopyFixture i(ftLargeint, ftString);
  i.Src->SetAsLargeInt(5000000000);
  i.Copy();
  EXPECT_EQ(i.Dst->AsString(), "5000000000");
}

TEST(VLMCopyField, NullStaysNull) {
  for (TFieldType s : {ftString, ftLargeint, ftWideMemo, ftBlob, ftWideString, ftInteger}) {
    CopyFixture f(s, s == ftBlob ? ftMemo : ftString);
    // The old text makes the check meaningful: a copy that merely skipped a null source would
    // leave it in place.
    f.Dst->SetAsString("old");
    f.Copy();
    EXPECT_TRUE(f.Dst->IsNull()) << FieldTypeName(s);
  }
}

TEST(VLMCopyField, VarBytesByValue) {
  CopyFixture f(ftVarBytes, ftVarBytes, 10, 10);
  // The length is given explicitly because the value contains a zero byte, where a plain C string
  // would end.
  static_cast<TBytesField&>(*f.Src).SetAsBytes(std::string("\x01\x00\x02", 3));
  f.Copy();
  EXPECT_EQ(static_cast<TBytesField&>(*f.Dst).AsBytes(), std::string("\x01\x00\x02", 3));
}

TEST(VLMCopyField, BlobsSkipTheirEightByteHeader) {
  const std::string payload = "payload";
  // Builds four leading bytes, the payload length 7 and the payload, 15 bytes in all. The header
  // is dropped when the stored length plus 8 equals the size of the blob.
  std::string withHeader("\x01\x00\x00\x01", 4);
  const uint32_t len = static_cast<uint32_t>(payload.size());
  withHeader.append(reinterpret_cast<const char*>(&len), 4);
  withHeader += payload;

  CopyFixture f(ftBlob, ftBlob);
  f.SrcBlob().SetAsBytes(withHeader);
  f.Copy();
  EXPECT_EQ(f.DstBlob().AsBytes(), payload);

  // A length that does not fit the size: copied whole.
  std::string wrong = withHeader + "x";
  f.SrcBlob().SetAsBytes(wrong);
  f.Copy();
  EXPECT_EQ(f.DstBlob().AsBytes(), wrong);

  CopyFixture big(ftBlob, ftGraphic);  // larger than one copy block
  const std::string large(200000, 'z');
  big.SrcBlob().SetAsBytes(large);
  big.Copy();
  EXPECT_EQ(big.DstBlob().AsBytes(), large);
}

TEST(VLMCopyField, WideTextAndBlobs) {
  CopyFixture a(ftWideMemo, ftWideString);
  a.Src->SetAsWideString(u"Grüße €");
  a.Copy();
  EXPECT_EQ(a.Dst->AsWideString(), u"Grüße €");

  CopyFixture b(ftWideString, ftBlob);
  b.Src->SetAsWideString(u"Aé");
  b.Copy();
  // Wide text enters a blob as little-endian 16-bit units without a terminator: two characters,
  // four bytes.
  EXPECT_EQ(b.DstBlob().AsBytes(), std::string("A\0\xE9\0", 4));

  CopyFixture c(ftBlob, ftWideString);
  c.SrcBlob().SetAsBytes(std::string("A\0\xE9\0", 4));
  c.Copy();
  EXPECT_EQ(c.Dst->AsWideString(), u"Aé");

  CopyFixture d(ftMemo, ftWideMemo);
  // The literal is split so that the "e" is not read as another hexadecimal digit of the escape.
  d.Src->SetAsString("Gr\xFC\xDF" "e");
  d.Copy();
  EXPECT_EQ(d.Dst->AsWideString(), u"Grüße");
}

TEST(VLMCopyField, FrameworkAssignment) {
  CopyFixture a(ftString, ftInteger);
  a.Src->SetAsString("12");
  a.Copy();
  EXPECT_EQ(a.Dst->AsInteger(), 12);
  a.Src->SetAsString("x");
  EXPECT_THROW(a.Copy(), EDatabaseError);

  CopyFixture b(ftInteger, ftSmallint);
  // A 16-bit field ends at 32767. The copy raises instead of storing the low bits.
  b.Src->SetAsInteger(70000);
  EXPECT_THROW(b.Copy(), EDatabaseError);  // outside the destination's range

  CopyFixture c(ftDate, ftString);
  c.Src->SetAsDateTime(plat::os::EncodeDate(2024, 3, 1));
  c.Copy();
  EXPECT_EQ(c.Dst->AsString(), "01.03.2024");
}
