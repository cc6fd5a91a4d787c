/*
 * Tests the engine's variant, a value made of a type, a null state and a data block that it either
 * owns or is linked to. A test stores a value, then casts, combines, compares or streams it, and
 * reads it back through accessors that convert to the requested type. Conversions, streams and
 * arithmetic report failure by raising an engine error, and NativeOf turns that into its numeric
 * code so that a check fits on one line. Several tests also look at the variant after a failure,
 * because some operations must keep the old value while others must leave a null.
 */
#include "engine/foundation/VLMVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStream.h"
#include "platform/os/Locale.h"

using namespace vlm;

namespace {

// Runs f and returns the native code of the engine error it raises (0: none).
template <class F>
int32_t NativeOf(F f) {
  // Other exception types are not caught and fail the test, so a result of 0 means that f ran to
  // its end.
  try {
    f();
  } catch (const EVLMException& e) {
    return e.NativeError();
  }
  return 0;
}

std::vector<uint8_t> Saved(const TVLMVariant& v) {
  TVLMMemoryStream s;
  v.SaveToStream(s);
  return std::vector<uint8_t>(s.Buffer(), s.Buffer() + s.Size());
}

TDateTime Dt(int y, int m, int d, int h = 0, int n = 0) {
  // Adding the time is right for dates after 30 December 1899, day 0 of TDateTime. Before it the
  // fraction would have to be subtracted.
  return plat::os::EncodeDate(y, m, d) + plat::os::EncodeTime(h, n, 0, 0);
}

}  // namespace

TEST(VLMVariant, AccessorsAndNull) {
  TVLMVariant v;
  v.SetAsAnsiString("");
  EXPECT_TRUE(v.IsNull());  // an empty string leaves the value null
  EXPECT_EQ(v.AsAnsiString(), "");
  // A null reads as empty text but has no integer form, so this accessor raises.
  EXPECT_EQ(NativeOf([&] { v.AsInteger(); }), 30016);

  TVLMVariant d(bftDouble);
  // The variant already has a type, so the integer is converted to it instead of changing it.
  d.SetAsInteger(7);
  EXPECT_EQ(d.DataType(), bftDouble);
  EXPECT_EQ(d.AsDouble(), 7.0);
  EXPECT_EQ(d.AsAnsiString(), "7");

  TVLMVariant s;
  s.SetAsAnsiString("12.5");
  EXPECT_EQ(s.DataType(), bftVarchar);
  // Text sizes include the terminator: four characters and one zero byte.
  EXPECT_EQ(s.DataSize(), 5);
  EXPECT_EQ(s.AsDouble(), 12.5);                          // "." whatever the locale
  EXPECT_EQ(NativeOf([&] { s.AsCurrency(); }), 30051);   // the locale's "," for amounts
  s.SetAsAnsiString("12,5");
  EXPECT_EQ(s.AsCurrency(), 12.5);
  EXPECT_EQ(s.StrLen(), 4);

  TVLMVariant w;
  w.SetAsWideString(u"Grüße");
  // Five characters and a terminator at two bytes each give 12, while StrLen counts the characters
  // only.
  EXPECT_EQ(w.DataSize(), 12);
  EXPECT_EQ(w.StrLen(), 5);
  EXPECT_EQ(w.AsAnsiString(), "Gr\xFC\xDF" "e");

  TVLMVariant i;
  i.SetAsInteger(5);
  const uint8_t* block = i.pData();
  i.SetAsInteger(6);  // same fixed type: overwritten in place
  EXPECT_EQ(i.pData(), block);
  EXPECT_EQ(i.AsInt64(), 6);
  EXPECT_EQ(i.AsAnsiString(), "6");
  i.SetAsAnsiString("300");
  EXPECT_EQ(i.AsInteger(), 300);

  TVLMVariant e;
  e.SetAsExtended(1.5L);
  // The stored form takes 10 bytes, whatever size long double has in memory.
  EXPECT_EQ(e.DataSize(), 10);
  EXPECT_EQ(e.AsExtended(), 1.5L);

  TVLMVariant b;
  b.SetAsBoolean(true);
  EXPECT_EQ(b.DataSize(), 2);
  uint16_t bits;
  std::memcpy(&bits, b.pData(), 2);
  EXPECT_EQ(bits, 0xFFFF);  // all bits set
  EXPECT_EQ(b.AsAnsiString(), "True");
  // The integer reading is 1, although the stored bits would read as -1 in a signed integer.
  EXPECT_EQ(b.AsInteger(), 1);

  TVLMVariant t;
  t.SetAsTDateTime(Dt(2024, 3, 1, 7, 5));
  EXPECT_EQ(t.AsVLMDateTime().Date, DateToVLMDate(Dt(2024, 3, 1)));
  EXPECT_EQ(t.AsAnsiString(), "01.03.2024 07:05:00");
  EXPECT_NEAR(t.AsTDateTime(), Dt(2024, 3, 1, 7, 5), 1e-9);
}

TEST(VLMVariant, ConversionTable) {
  struct Case {
    const char* text;
    TVLMBaseFieldType target;
    const char* expect;  // as text of the target, or nullptr for error 30051
  };
  // Text to double expects a point while double to text writes the locale's comma, so "1.5" comes
  // back as "1,5" and "1,5" itself is refused. Logical text is never refused: "yes" simply becomes
  // False. Casting a full timestamp to a date drops its time.
  const Case cases[] = {
      {"42", bftSignedInt8, "42"},          {"300", bftSignedInt8, nullptr},    // never cut to the width
      {"4294967295", bftUnsignedInt32, "4294967295"}, {"-1", bftUnsignedInt32, nullptr},
      {"x", bftSignedInt32, nullptr},       {"1.5", bftDouble, "1,5"},          {"1,5", bftDouble, nullptr},
      {"1e40", bftSingle, nullptr},         {"2024-03-01", bftDate, "01.03.2024"},
      {"01.03.2024", bftDate, "01.03.2024"}, {"2024-03-01 07:05:09", bftDate, "01.03.2024"},
      {"2024-13-01", bftDate, nullptr},     {"07:05:09", bftTime, "07:05:09"},  {"7:05", bftTime, "07:05:00"},
      {"2024-03-01 07:05:09", bftDateTime, "01.03.2024 07:05:09"},
      {"true", bftLogical, "True"},         {"1", bftLogical, "True"},          {"yes", bftLogical, "False"},
  };
  for (const auto& c : cases) {
    TVLMVariant v;
    v.SetAsAnsiString(c.text);
    const int32_t code = NativeOf([&] { v.Cast(c.target); });
    if (!c.expect) {
      EXPECT_EQ(code, 30051) << c.text << " -> " << SqlTypeNameOfBase(c.target);
      // Type and text are both checked after a failure, so a cast must finish its conversion
      // before it replaces the old value.
      EXPECT_EQ(v.DataType(), bftVarchar) << "a failed cast keeps the value";
      EXPECT_EQ(v.AsAnsiString(), c.text);
      continue;
    }
    EXPECT_EQ(code, 0) << c.text;
    EXPECT_EQ(v.DataType(), c.target);
    EXPECT_EQ(v.AsAnsiString(), c.expect) << c.text << " -> " << SqlTypeNameOfBase(c.target);
  }
}

// Values outside the target range raise: 300 is above both 127 and 255, -5 has no unsigned form,
// and 1e20 is beyond 32 bits. NaN has no integer value at all.
TEST(VLMVariant, NumericConversionsNeverWrapSilently) {
  TVLMVariant v;
  v.SetAsInteger(300);
  EXPECT_EQ(NativeOf([&] { v.AsShortint(); }), 30051);
  EXPECT_EQ(NativeOf([&] { v.Cast(bftUnsignedInt8); }), 30051);
  v.SetAsInteger(-5);
  EXPECT_EQ(NativeOf([&] { v.AsCardinal(); }), 30051);
  TVLMVariant d;
  d.SetAsDouble(1e20);
  EXPECT_EQ(NativeOf([&] { d.AsInteger(); }), 30051);
  d.SetAsDouble(NAN);
  EXPECT_EQ(NativeOf([&] { d.AsInt64(); }), 30051);
  d.SetAsDouble(-7.9);
  EXPECT_EQ(d.AsInteger(), -7);  // toward zero
  TVLMVariant big;
  // The largest single is about 3.4e38. The conversion raises here rather than giving infinity.
  big.SetAsDouble(1e300);
  EXPECT_EQ(NativeOf([&] { big.AsSingle(); }), 30051);
}

TEST(VLMVariant, NumbersAsDatesAndTimes) {
  TVLMVariant v;
  // An integer cast to a time is taken as milliseconds since midnight, so 3600000 is one hour.
  v.SetAsInteger(3600000);
  v.Cast(bftTime);
  EXPECT_EQ(v.AsVLMTime(), 3600000);
  EXPECT_EQ(v.AsAnsiString(), "01:00:00");
  v.Cast(bftDateTime);
  // A time carries no date, so the cast fills in the marker for a missing one, and the text then
  // shows the time alone.
  EXPECT_EQ(v.AsVLMDateTime().Date, VLMMissingDate);
  EXPECT_EQ(v.AsAnsiString(), "01:00:00");
  EXPECT_EQ(v.AsDouble(), 3600000.0 / 86400000.0);  // no days and the fraction of a day

  TVLMVariant d;
  // An integer cast to a date is taken as the engine's own day number, not as a TDateTime day
  // count.
  d.SetAsInteger(DateToVLMDate(plat::os::EncodeDate(2024, 3, 1)));
  d.Cast(bftDate);
  EXPECT_EQ(d.AsAnsiString(), "01.03.2024");
  d.Cast(bftDateTime);
  EXPECT_EQ(d.AsVLMDateTime().Time, 0);
  TVLMVariant missing;
  TVLMDateTime none{VLMMissingDate, 0};
  missing.SetAsVLMDateTime(none);
  EXPECT_EQ(missing.AsAnsiString(), "");
  EXPECT_FALSE(missing.AsBoolean());
  TVLMVariant f;
  f.SetAsDouble(2.75);
  f.Cast(bftDateTime);
  // The whole part becomes the day and the fraction the time: 0.75 * 86400000 = 64800000.
  EXPECT_EQ(f.AsVLMDateTime().Date, 2);
  EXPECT_EQ(f.AsVLMDateTime().Time, 64800000);
}

TEST(VLMVariant, ClobValues) {
  TVLMVariant c;
  // A CLOB is measured by its size alone. It has no terminator, and a zero byte inside it does not
  // end it.
  c.SetData("a\0b", 3, bftClob, true);
  EXPECT_EQ(c.AsAnsiString(), std::string("a\0b", 3));  // all DataSize characters
  TVLMVariant empty;
  // An empty CLOB must keep its type and its size of 0 through a save and a load.
  empty.SetData("", 0, bftClob, true);
  TVLMMemoryStream st;
  empty.SaveToStream(st);
  st.SetPosition(0);
  TVLMVariant back;
  back.LoadFromStream(st);
  EXPECT_EQ(back.DataType(), bftClob);
  EXPECT_EQ(back.DataSize(), 0);
  TVLMVariant text;
  text.SetAsAnsiString("a");
  EXPECT_EQ(NativeOf([&] { text.Compare(c, false, false, false); }), 30051);  // cast CLOBs to text first
}

TEST(VLMVariant, ConversionsWithoutARule) {
  struct Pair {
    TVLMBaseFieldType from, to;
  };
  // These pairs have no conversion at all and give 30052, unlike 30051, where the conversion
  // exists but this value does not fit it. The integer 1 is first brought to the source type, so
  // that step has to succeed for each pair.
  const Pair pairs[] = {{bftSignedInt32, bftClob}, {bftSignedInt32, bftBlob}, {bftCurrency, bftDate},
                        {bftLogical, bftDateTime}, {bftVarchar, bftBytes}, {bftLogical, bftCurrency}};
  for (const auto& p : pairs) {
    TVLMVariant v;
    v.SetAsInteger(1);
    v.Cast(p.from == bftVarchar ? bftVarchar : p.from);
    EXPECT_EQ(NativeOf([&] { v.Cast(p.to); }), 30052) << SqlTypeNameOfBase(p.from) << " -> " << SqlTypeNameOfBase(p.to);
  }
  try {
    TVLMVariant v;
    v.SetAsInteger(1);
    v.Cast(bftClob);
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.Message(), "Cannot cast from 'INTEGER' to 'MEMO' - Native error: 30052");
  }
}

// MimeToBin gives a BLOB: its bytes go into a BYTES or VARBYTES column as
// they stand; the column refuses more than it holds (not here).
TEST(VLMVariant, ABlobsBytesBecomeABytesValue) {
  const char bytes[] = {'\x00', '\xFF', 'a'};
  for (TVLMBaseFieldType target : {bftBytes, bftVarBytes}) {
    TVLMVariant v;
    v.SetData(bytes, 3, bftBlob, true);
    v.Cast(target);
    EXPECT_EQ(v.DataType(), target);
    // The size stays 3, so no terminator is added. A mismatch stops the test before three bytes
    // are read from the block.
    ASSERT_EQ(v.DataSize(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.pData()), 3), std::string(bytes, 3));
  }
}

TEST(VLMVariant, StreamForm) {
  TVLMVariant n(bftSignedInt32);
  // A null is saved as its type byte and the flag 255, with no size or data behind them.
  EXPECT_EQ(Saved(n), (std::vector<uint8_t>{7, 255}));
  TVLMVariant one;
  one.SetAsInteger(1);
  // A value has the flag 0, then a 4-byte size and the data, both little-endian.
  EXPECT_EQ(Saved(one), (std::vector<uint8_t>{7, 0, 4, 0, 0, 0, 1, 0, 0, 0}));

  // Round trips.
  TVLMVariant s;
  s.SetAsAnsiString("abc");
  for (TVLMVariant* v : {&n, &one, &s}) {
    TVLMMemoryStream st;
    v->SaveToStream(st);
    st.SetPosition(0);
    TVLMVariant back;
    back.LoadFromStream(st);
    EXPECT_EQ(back.DataType(), v->DataType());
    EXPECT_EQ(back.IsNull(), v->IsNull());
    // With the second argument false two nulls compare as equal, so the null variant can go
    // through the same check.
    EXPECT_EQ(back.Compare(*v, false, false, false), cmprEqual);
  }
}

namespace {

// A stream that takes nothing.
class TFullStream : public plat::os::TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t, plat::os::TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}
};

}  // namespace

TEST(VLMVariant, StreamWriteFailures) {
  TFullStream full;
  TVLMVariant v;
  v.SetAsInteger(1);
  EXPECT_EQ(NativeOf([&] { v.SaveToStream(full); }), 10179);
}

// The codes follow the reading order: 10183 for the type, 10184 for the null flag, 10185 for the
// size and data, 10186 for the text terminator. A 4-byte integer with a stated size of 2 fails as
// a size error even though both bytes are there.
TEST(VLMVariant, DamagedStreamsFailCleanly) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  const Case cases[] = {
      {{}, 10183},                                 // nothing
      {{7}, 10184},                                // no null flag
      {{7, 0, 4, 0}, 10185},                       // short size
      {{7, 0, 4, 0, 0, 0, 1, 0}, 10185},           // size beyond the data
      {{7, 0, 0xFF, 0xFF, 0xFF, 0x7F}, 10185},     // huge size
      {{7, 0, 2, 0, 0, 0, 1, 0}, 10185},           // wrong size for the type
      {{3, 0, 2, 0, 0, 0, 'a', 'b'}, 10186},       // text without its terminator
      {{99, 255}, 10183},                          // no such type
  };
  for (const auto& c : cases) {
    TVLMMemoryStream st;
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!c.bytes.empty()) st.WriteBuffer(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    st.SetPosition(0);
    TVLMVariant v;
    v.SetAsInteger(5);
    EXPECT_EQ(NativeOf([&] { v.LoadFromStream(st); }), c.code);
    // The earlier value 5 is gone. A failed load leaves a null, not the old value.
    EXPECT_TRUE(v.IsNull());
  }
}

TEST(VLMVariant, Arithmetic) {
  TVLMVariant a, b;
  a.SetAsAnsiString("abc");
  b.Clear(bftSignedInt32);
  // In a sum with text a null counts as empty text, on either side. With numbers a null operand
  // makes the whole result null.
  a.Add(b);
  EXPECT_EQ(a.AsAnsiString(), "abc");

  TVLMVariant five;
  five.SetAsInteger(5);
  five.Add(b);
  EXPECT_TRUE(five.IsNull());

  TVLMVariant nullText(bftVarchar), x;
  x.SetAsAnsiString("x");
  nullText.Add(x);
  EXPECT_EQ(nullText.AsAnsiString(), "x");

  TVLMVariant dt, half;
  dt.SetAsTDateTime(Dt(2024, 1, 1, 23));
  // A number added to a date and time counts days, so half a day after 23:00 is 11:00 on the next
  // day.
  half.SetAsDouble(0.5);
  dt.Add(half);
  EXPECT_EQ(dt.DataType(), bftDateTime);
  EXPECT_NEAR(dt.AsTDateTime(), Dt(2024, 1, 2, 11), 1e-9);

  TVLMVariant i8, j8;
  i8.SetAsShortint(100);
  j8.SetAsShortint(100);
  i8.Add(j8);
  EXPECT_EQ(i8.DataType(), bftSignedInt8);
  // 100 + 100 = 200 does not fit 8 signed bits, and 200 - 256 = -56. The type is not widened.
  EXPECT_EQ(i8.AsShortint(), -56);  // integer arithmetic wraps at the type's width

  // Currency amounts keep four decimal places exactly.
  TVLMVariant c1(bftCurrency), c2(bftCurrency);
  c1.SetAsCurrency(0.3);
  c2.SetAsCurrency(0.1);
  c1.Sub(c2);
  // In plain doubles 0.3 - 0.1 comes out slightly below 0.2, so exact equality holds only because
  // the amounts are calculated in ten-thousandths.
  EXPECT_EQ(c1.AsCurrency(), 0.2);
  c1.Add(c2);
  c1.Add(c2);
  EXPECT_EQ(c1.AsCurrency(), 0.4);
  c2.SetAsCurrency(1.23456);
  // Storing an amount keeps its further digits. They are cut to four places by the arithmetic:
  // 1.23456 * 0.4 = 0.493824 becomes 0.4938.
  EXPECT_EQ(c2.AsCurrency(), 1.23456);
  c2.Mul(c1);
  EXPECT_EQ(c2.AsCurrency(), 0.4938);

  TVLMVariant seven, zero, two;
  seven.SetAsInteger(7);
  zero.SetAsInteger(0);
  two.SetAsInteger(2);
  try {
    seven.Division(zero);
    ADD_FAILURE();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError(), 30128);
    EXPECT_EQ(e.Message(), "Division error: Division by zero - Native error: 30128");
  }
  EXPECT_EQ(seven.AsInteger(), 7);  // unchanged
  seven.Division(two);
  // Division of integers drops the remainder: 7 / 2 gives 3.
  EXPECT_EQ(seven.AsInteger(), 3);

  TVLMVariant f, fz;
  f.SetAsDouble(1);
  fz.SetAsDouble(0);
  // A floating-point zero divisor raises as well, where plain arithmetic would give infinity.
  EXPECT_EQ(NativeOf([&] { f.Division(fz); }), 30128);
  TVLMVariant m;
  m.SetAsInteger(INT32_MIN);
  TVLMVariant minus1;
  minus1.SetAsInteger(-1);
  // The quotient 2147483648 is one above the largest 32-bit integer. It is reported under the same
  // code as a zero divisor.
  EXPECT_EQ(NativeOf([&] { m.Division(minus1); }), 30128);

  TVLMVariant s1, s2;
  s1.SetAsAnsiString("a");
  s2.SetAsAnsiString("b");
  // Text supports addition only, as concatenation. Each of the other operations is refused with a
  // code of its own.
  EXPECT_EQ(NativeOf([&] { s1.Sub(s2); }), 30125);
  EXPECT_EQ(NativeOf([&] { s1.Mul(s2); }), 30126);
  EXPECT_EQ(NativeOf([&] { s1.Division(s2); }), 30127);
  s1.Add(s2);
  EXPECT_EQ(s1.AsAnsiString(), "ab");

  TVLMVariant blob;
  blob.SetData("xy", 2, bftBlob, true);
  EXPECT_EQ(NativeOf([&] { blob.Add(two); }), 30052);

  TVLMVariant l1, l2;
  l1.SetAsBoolean(false);
  l2.SetAsBoolean(true);
  l1.Mul(l2);
  EXPECT_TRUE(l1.AsBoolean());  // logical values combine by OR
}

TEST(VLMVariant, InvertValue) {
  TVLMVariant v;
  v.SetAsByte(5);
  v.InvertValue();
  // Negation wraps at the type's width: 256 - 5 = 251.
  EXPECT_EQ(v.AsByte(), 251);
  EXPECT_EQ(NativeOf([&] { v.SetAsShortint(-128); }), 30051);  // the value keeps its type
  // Clearing drops the type along with the value. Otherwise the next number would again be
  // converted to an unsigned byte and refused.
  v.Clear();
  v.SetAsShortint(-128);
  v.InvertValue();
  // +128 does not fit 8 signed bits and wraps back to -128. Only the 32-bit case below raises an
  // overflow.
  EXPECT_EQ(v.AsShortint(), -128);
  v.Clear();
  v.SetAsInteger(INT32_MIN);
  // This is the platform's overflow exception and not an engine error, so NativeOf would not catch
  // it.
  EXPECT_THROW(v.InvertValue(), plat::os::EIntOverflow);
  v.Clear();
  v.SetAsBoolean(true);
  v.InvertValue();
  EXPECT_FALSE(v.AsBoolean());
  TVLMVariant s;
  s.SetAsAnsiString("a");
  EXPECT_EQ(NativeOf([&] { s.InvertValue(); }), 30123);

  // A linked block is never changed.
  int32_t raw = 9;
  TVLMVariant linked;
  linked.SetData(&raw, 4, bftSignedInt32, false);
  // The negated value has to go into a block of the variant's own, since the present one belongs
  // to raw.
  linked.InvertValue();
  EXPECT_EQ(linked.AsInteger(), -9);
  EXPECT_EQ(raw, 9);
}

TEST(VLMVariant, Compare) {
  TVLMVariant abc, ABC, abcdef, one, null(bftSignedInt32), date, text, blob;
  abc.SetAsAnsiString("abc");
  ABC.SetAsAnsiString("ABC");
  abcdef.SetAsAnsiString("abcdef");
  one.SetAsInteger(1);
  // The second flag ignores case. The third accepts a match on the right-hand text alone, so
  // "abcdef" equals "abc". The first chooses how nulls are reported: true names the side that is
  // null, false orders a null below every value.
  EXPECT_EQ(abc.Compare(ABC, false, true, false), cmprEqual);
  // Lower case sorts before upper case in the locale's order, the reverse of the byte values.
  EXPECT_EQ(abc.Compare(ABC, false, false, false), cmprLower);
  EXPECT_EQ(abcdef.Compare(abc, false, false, true), cmprEqual);
  EXPECT_EQ(abcdef.Compare(abc, false, false, false), cmprGreater);
  EXPECT_EQ(null.Compare(one, false, false, false), cmprLower);
  EXPECT_EQ(null.Compare(one, true, false, false), cmprLeftNull);
  EXPECT_EQ(one.Compare(null, false, false, false), cmprGreater);
  EXPECT_EQ(null.Compare(null, false, false, false), cmprEqual);
  EXPECT_EQ(null.Compare(null, true, false, false), cmprBothNull);

  date.SetAsTDate(plat::os::EncodeDate(2024, 3, 1));
  text.SetAsAnsiString("2024-03-01");
  // The text is compared as a date, not character by character: its form differs from the locale's
  // "01.03.2024".
  EXPECT_EQ(text.Compare(date, false, false, false), cmprEqual);
  text.SetAsAnsiString("2024-02-29");
  EXPECT_EQ(text.Compare(date, false, false, false), cmprLower);

  blob.SetData("ab", 2, bftBlob, true);
  EXPECT_EQ(NativeOf([&] { blob.Compare(abc, false, false, false); }), 30044);
  EXPECT_EQ(NativeOf([&] { blob.Compare(blob, false, false, false); }), 30047);

  TVLMVariant fixed;
  fixed.SetAsAnsiString("abc");
  fixed.Cast(bftChar);
  EXPECT_EQ(fixed.Compare(abc, false, false, false), cmprEqual);

  // Integers of different widths and signedness compare by value.
  TVLMVariant minus5, word3;
  minus5.SetAsShortint(-5);
  word3.SetAsWord(3);
  // Read as unsigned 16 bits, -5 would be 65531 and sort above 3.
  EXPECT_EQ(minus5.Compare(word3, false, false, false), cmprLower);

  // Other numbers by their exact values.
  TVLMVariant two, twoHalf, big, bigD;
  two.SetAsInteger(2);
  twoHalf.SetAsDouble(2.5);
  EXPECT_EQ(two.Compare(twoHalf, false, false, false), cmprLower);
  big.SetAsInt64((int64_t{1} << 53) + 1);
  bigD.SetAsDouble(9007199254740992.0);
  // 2^53 + 1 has no exact double. Converting the integer first would round it to 2^53 and make the
  // two equal.
  EXPECT_EQ(big.Compare(bigD, false, false, false), cmprGreater);

  // Floats: an unordered NaN is equal.
  TVLMVariant nan, x;
  nan.SetAsDouble(NAN);
  x.SetAsDouble(1);
  // NaN therefore compares as equal to every number, so this result cannot be relied on to order
  // values that may include it.
  EXPECT_EQ(nan.Compare(x, false, false, false), cmprEqual);
}

TEST(VLMVariant, CompareKeyValues) {
  const int32_t a = 1, b = 2;
  EXPECT_EQ(CompareKeyValues(&a, &b, bftSignedInt32, bftSignedInt32, false, false, -1, false), -1);
  EXPECT_EQ(CompareKeyValues(&b, &a, bftSignedInt32, bftSignedInt32, false, false, -1, false), 1);
  // The two flags after the types say whether the left and the right key are null. A null sorts
  // below a value, and two nulls are equal.
  EXPECT_EQ(CompareKeyValues(nullptr, &a, bftSignedInt32, bftSignedInt32, true, false, -1, false), -1);
  EXPECT_EQ(CompareKeyValues(&a, nullptr, bftSignedInt32, bftSignedInt32, false, true, -1, false), 1);
  EXPECT_EQ(CompareKeyValues(nullptr, nullptr, bftSignedInt32, bftSignedInt32, true, true, -1, false), 0);
  // The u with umlaut sorts directly beside the plain u, so "Müller" falls between "Muller" and
  // "Mzz". By byte value 0xFC it would come after both.
  EXPECT_EQ(CompareKeyValues("M\xFCller", "Muller", bftVarchar, bftVarchar, false, false, -1, false), 1);
  EXPECT_EQ(CompareKeyValues("M\xFCller", "Mzz", bftVarchar, bftVarchar, false, false, -1, false), -1);
  // A null pointer whose flag does not declare a null is an error, not a null key.
  EXPECT_EQ(NativeOf([] { CompareKeyValues(nullptr, "x", bftVarchar, bftVarchar, false, false, -1, false); }), 30140);
  // Unaligned wide keys, as they lie in record buffers.
  alignas(2) uint8_t buf[16] = {0, 'b', 0, 0, 0, 0, 'a', 0, 0, 0};
  // The left key "b" starts at an odd address and the right key "a" at an even one, so the
  // characters cannot simply be read through an aligned 16-bit pointer.
  EXPECT_EQ(CompareKeyValues(buf + 1, buf + 6, bftWideVarchar, bftWideVarchar, false, false, -1, false), 1);
}

TEST(VLMVariant, CastClobAndReduceWide) {
  TVLMVariant c;
  c.SetData("ab", 2, bftClob, true);
  c.Cast(bftVarchar);
  // The cast adds the terminator that a CLOB lacks, so two characters become three bytes.
  EXPECT_EQ(c.DataSize(), 3);
  EXPECT_EQ(c.AsAnsiString(), "ab");

  TVLMVariant w;
  w.SetAsWideString(u"Grüße");
  w.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(w.DataType(), bftVarchar);
  EXPECT_EQ(w.AsAnsiString(), "Gr\xFC\xDF" "e");
  TVLMVariant w2;
  // This character is not in the ANSI character set, so narrowing would lose it and the value
  // stays wide.
  w2.SetAsWideString(u"\u4E2D");
  w2.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(w2.DataType(), bftWideVarchar);
}

TEST(VLMVariant, DataBlocks) {
  TVLMVariant src;
  src.SetAsAnsiString("hello");
  TVLMVariant linked, copied;
  // With false no bytes are copied. The linked variant points into src and is valid only while src
  // keeps that block.
  linked.Assign(src, false);
  copied.Assign(src, true);
  EXPECT_TRUE(linked.IsDataLinked());
  EXPECT_EQ(linked.pData(), src.pData());
  EXPECT_FALSE(copied.IsDataLinked());
  EXPECT_NE(copied.pData(), src.pData());
  EXPECT_EQ(copied.AsAnsiString(), "hello");

  // A copy the size of the value's own block is made in that block; any
  // other copy, or a value linked to another's block, gets a block of its
  // own. Each time the value is what a fresh copy holds.
  struct AssignCase {
    const char* What;
    std::function<void(TVLMVariant&)> Before, Source;
    bool SameBlock;
  };
  int32_t linkedRaw = 7;
  const std::vector<AssignCase> assigns = {
      {"same type and size", [](TVLMVariant& v) { v.SetAsInteger(1); }, [](TVLMVariant& v) { v.SetAsInteger(2); },
       true},
      {"other type of that size", [](TVLMVariant& v) { v.SetAsInteger(1); },
       [](TVLMVariant& v) { v.SetAsSingle(2.5f); }, true},
      {"text of that length", [](TVLMVariant& v) { v.SetAsAnsiString("abc"); },
       [](TVLMVariant& v) { v.SetAsAnsiString("xyz"); }, true},
      // Past the allocator's cache of small blocks, so that a new block
      // lies elsewhere.
      {"long text of that length", [](TVLMVariant& v) { v.SetAsAnsiString(std::string(6000, 'a')); },
       [](TVLMVariant& v) { v.SetAsAnsiString(std::string(6000, 'b')); }, true},
      {"kept block of a NULL", [](TVLMVariant& v) { v.SetAsInteger(1), v.SetNull(); },
       [](TVLMVariant& v) { v.SetAsInteger(3); }, true},
      {"longer text", [](TVLMVariant& v) { v.SetAsAnsiString(std::string(6000, 'a')); },
       [](TVLMVariant& v) { v.SetAsAnsiString(std::string(6001, 'b')); }, false},
      {"NULL source", [](TVLMVariant& v) { v.SetAsInteger(1); }, [](TVLMVariant& v) { v.SetNull(bftSignedInt32); },
       false},
      {"cleared value", [](TVLMVariant& v) { v.SetAsInteger(1), v.Clear(); },
       [](TVLMVariant& v) { v.SetAsInteger(4); }, false},
      {"linked block", [&](TVLMVariant& v) { v.SetData(&linkedRaw, 4, bftSignedInt32, false); },
       [](TVLMVariant& v) { v.SetAsInteger(5); }, false},
  };
  for (const AssignCase& c : assigns) {
    SCOPED_TRACE(c.What);
    TVLMVariant target, source, fresh;
    // Fresh receives the same source without any earlier state, so it serves as the expected
    // result for type, size and bytes.
    c.Before(target);
    c.Source(source);
    // Taken after the preparation and before the assignment, since it is the block to compare with
    // afterwards.
    const uint8_t* block = target.pData();
    target.Assign(source, true);
    fresh.Assign(source, true);
    EXPECT_EQ(target.pData() == block, c.SameBlock);
    // A copy must not share the source's block. Null sources are left out, because both pointers
    // may be null then.
    EXPECT_NE(target.pData() == source.pData() && !source.IsNull(), true);
    EXPECT_FALSE(target.IsDataLinked());
    EXPECT_EQ(target.IsNull(), fresh.IsNull());
    EXPECT_EQ(target.DataType(), fresh.DataType());
    EXPECT_EQ(target.DataSize(), fresh.DataSize());
    if (!fresh.IsNull())
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.pData()), static_cast<size_t>(target.DataSize())),
                std::string(reinterpret_cast<const char*>(fresh.pData()), static_cast<size_t>(fresh.DataSize())));
  }
  // Assigning over a linked value must not write through the link into memory the variant does not
  // own.
  EXPECT_EQ(linkedRaw, 7);

  // Linking a value to its own block keeps the block its own.
  TVLMVariant self;
  self.SetAsAnsiString("me");
  // Freeing the old block before taking the new pointer would leave the value pointing at freed
  // memory.
  self.SetData(self.pData(), self.DataSize(), bftVarchar, false);
  EXPECT_FALSE(self.IsDataLinked());
  EXPECT_EQ(self.AsAnsiString(), "me");

  TVLMVariant from;
  from.SetAsAnsiString("moved");
  const uint8_t* moved = from.pData();
  std::vector<TVLMVariant> values;
  values.push_back(std::move(from));
  values.emplace_back();  // moves the first through a reallocation
  // A vector falls back to copying during reallocation if the move constructor may throw, which
  // would give a different address here.
  EXPECT_EQ(values.front().pData(), moved);
  EXPECT_EQ(values.front().AsAnsiString(), "moved");
  EXPECT_TRUE(from.IsNull());

  char out[6];
  EXPECT_TRUE(src.CopyDataToAddress(out, 6));
  EXPECT_STREQ(out, "hello");
  // "hello" needs six bytes with its terminator. A smaller destination raises instead of receiving
  // a shortened text.
  EXPECT_EQ(NativeOf([&] { src.CopyDataToAddress(out, 5); }), 20056);
  TVLMVariant empty;
  empty.SetData("", 1, bftVarchar, true);
  EXPECT_FALSE(empty.CopyDataToAddress(out, -1));

  // SetDataType: a failed cast leaves a null value of the new type.
  TVLMVariant t;
  t.SetAsAnsiString("x");
  // Unlike Cast, which keeps the old value when it fails, this call always ends with the requested
  // type.
  t.SetDataType(bftSignedInt32);
  EXPECT_TRUE(t.IsNull());
  EXPECT_EQ(t.DataType(), bftSignedInt32);

  uint8_t* block;
  int32_t size;
  CopyValueToNewBuffer(bftVarchar, "abc", block, size);
  EXPECT_EQ(size, 4);
  EXPECT_STREQ(reinterpret_cast<char*>(block), "abc");
  // The new block belongs to the caller and goes back to the engine's memory manager, not to
  // delete or free.
  GlobalMemoryManager().FreeMem(block);
  EXPECT_EQ(NativeOf([&] { CopyValueToNewBuffer(bftSignedInt32, nullptr, block, size); }), 30054);
}

TEST(VLMVariant, PlatformVariants) {
  TVLMVariant v;
  v.SetAsVariant(plat::os::Variant(int16_t{5}));
  EXPECT_EQ(v.DataType(), bftSignedInt16);
  // The 16-bit width survives both directions instead of widening to a common integer type.
  EXPECT_EQ(v.AsVariant().VarType(), plat::os::varSmallint);
  v.SetAsVariant(plat::os::Variant::Null());
  EXPECT_TRUE(v.IsNull());
  EXPECT_TRUE(v.AsVariant().IsNull());
  TVLMVariant s;
  s.SetAsVariant(plat::os::Variant(u"Grüße"));
  EXPECT_EQ(s.DataType(), bftWideVarchar);
  TVLMVariant c;
  c.SetAsCurrency(1.25);
  // Amounts leave the engine as a plain double, so the currency type is lost on the way out.
  EXPECT_EQ(c.AsVariant().VarType(), plat::os::varDouble);
  // Byte arrays are refused on the way in with 30113, and CLOBs on the way out with 30114.
  EXPECT_EQ(NativeOf([] { TVLMVariant x; x.SetAsVariant(plat::os::Variant::FromBytes("a")); }), 30113);
  TVLMVariant clob;
  clob.SetData("a", 1, bftClob, true);
  EXPECT_EQ(NativeOf([&] { clob.AsVariant(); }), 30114);
}
