#include "app/data/services/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "app/data/services/FormatSettings.h"
#include "platform/os/Locale.h"

using namespace quv;

namespace {

// Every test runs under the German settings, whatever another test left.
class Numbers : public ::testing::Test {
protected:
  TScopedFormatSettings FPin{TFormatSettings{}};
};

}  // namespace

TEST_F(Numbers, Parsing) {
  struct IntCase {
    const char* text;
    int32_t want;
  };
  const IntCase ints[] = {
      {"12ab", 12}, {"ab", 0},     {"$1F", 31},          {"0x10", 16},         {"x1f", 31},
      {" -42", -42}, {"+7", 7},    {"-$10", -16},        {"", 0},              {"$", 0},
      {"2147483647", 2147483647},  {"2147483648", 0},    {"-2147483648", INT32_MIN},
      {"$FFFFFFFF", -1},           {"$100000000", 0},
  };
  for (const IntCase& c : ints) EXPECT_EQ(TextToInt(c.text), c.want) << c.text;

  struct FloatCase {
    const char* text;
    double want;
  };
  const FloatCase floats[] = {
      {"1'234.56", 1234.56},  {"1’234.56", 1234.56},  {"1234,56", 1234.56}, {"1.234,56", 1234.56},
      {"1,234.56", 1234.56},  {"1.234.567,89", 1234567.89},               {"1 234,5", 1234.5},
      {"12.50 EUR", 12.5},    {"abc", 0},              {"", 0},            {"-0,5", -0.5},
      {".5", 0.5},            {"1.5e3", 1500},         {"2e", 2},          {"1e999", 0},
      {"1,234,56", 1.234},  // a lone kind of separator, several times: the first is the point
  };
  for (const FloatCase& c : floats) EXPECT_DOUBLE_EQ(TextToFloat(c.text), c.want) << c.text;

  // The locale's separator is a decimal point too; a blank ends the number.
  EXPECT_DOUBLE_EQ(TextToFloatLoc("1.234,56"), 1234.56);
  EXPECT_DOUBLE_EQ(TextToFloatLoc("12,5"), 12.5);
  EXPECT_DOUBLE_EQ(TextToFloatLoc("1 234,5"), 1);

  struct BoolCase {
    const char* text;
    bool want;
  };
  const BoolCase bools[] = {
      {"JA", true},    {"Wahr", true}, {"x", true},  {"5", true},     {"oui", true}, {"On", true},
      {"nein", false}, {"0", false},   {"", false},  {"falsch", false}, {"00", false}, {"-1", true},
  };
  for (const BoolCase& c : bools) EXPECT_EQ(TextToBool(c.text), c.want) << c.text;
}

// The German way of writing an amount, thousands dot and decimal comma, used
// to read as 1.23456.
TEST_F(Numbers, AGermanAmountWithThousandsDotKeepsItsValue) {
  EXPECT_DOUBLE_EQ(TextToFloat("1.234,56"), 1234.56);
  EXPECT_EQ(NormAmountText("12.345.678,9"), "12345678.90");
}

TEST_F(Numbers, Rounding) {
  EXPECT_EQ(RoundTo(1, 2.5), 2);
  EXPECT_EQ(RoundTo(1, 3.5), 4);
  EXPECT_EQ(RoundTo(1, -2.5), -2);
  EXPECT_DOUBLE_EQ(RoundTo(0.05, 1.024), 1.0);
  EXPECT_DOUBLE_EQ(RoundTo(1000, 2500), 2000);
  // Amounts to the cent (step 0). The half-cent values are where double and
  // extended precision part: in extended, 0.015 gives 0.01 and 2.675 2.67.
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {0.005, "0.00"}, {0.015, "0.02"}, {0.025, "0.02"}, {2.675, "2.68"},
      {-0.015, "-0.02"}, {1234.565, "1234.56"}, {-0.004, "0.00"}, {0.125, "0.12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AmountToText(RoundTo(0, c.value)), c.want) << c.value;
    EXPECT_EQ(RoundTo(0, c.value), RoundTo(0.01, c.value));
  }
}

// An amount rounded to the cent is the double nearest to its cents, so that
// it reads back as written ("3444.68", not "3444.6800000000003") wherever it
// is shown or stored. Every cent up to 5000.00, either sign, and steps that
// are whole fractions of a unit or whole units.
TEST_F(Numbers, ARoundedAmountIsTheDoubleNearestToItsDecimals) {
  for (int64_t cents = -500000; cents <= 500000; ++cents) {
    const double want = static_cast<double>(cents) / 100;
    ASSERT_EQ(RoundTo(0.01, want), want) << cents;
    ASSERT_EQ(RoundTo(0.01, want + 0.001), want) << cents;
  }
  EXPECT_EQ(plat::os::FloatToStr(RoundTo(0.01, 3444.68)), plat::os::FloatToStr(3444.68));
  struct Case {
    double step, value, want;
  };
  for (const Case& c : {Case{0.05, 3444.68, 3444.7}, Case{0.0001, 0.12345678, 0.1235}, Case{0.5, 2.3, 2.5},
                        Case{10, 1234, 1230}, Case{0.25, 1.1, 1.0}}) {
    EXPECT_EQ(RoundTo(c.step, c.value), c.want) << c.step << " " << c.value;
  }
}

TEST_F(Numbers, AmountTexts) {
  EXPECT_EQ(AmountToText(-1234.5), "-1234.50");
  EXPECT_EQ(AmountToText(0), "0.00");
  EXPECT_EQ(AmountToText(-0.0), "0.00");
  EXPECT_EQ(AmountToText(1e12), "1000000000000.00");
  EXPECT_EQ(NormAmountText("1'234,5"), "1234.50");
  EXPECT_EQ(FmtBetr(true, false, 1234567.891), "1.234.567,89");
  EXPECT_EQ(FmtBetr(true, true, -1234.5), "-1234,50");
  EXPECT_EQ(FmtBetr(true, false, -123.4), "-123,40");
  EXPECT_EQ(FmtBetr(true, false, 0), "0,00");
  EXPECT_EQ(FmtBetr(false, false, 0), "");
  EXPECT_EQ(FmtBetr(false, false, -0.001), "");
  EXPECT_EQ(FmtBetr(false, false, 999.999), "1.000,00");
}

TEST_F(Numbers, FormatsFollowThePinnedSettings) {
  TFormatSettings swiss;
  swiss.DecimalSeparator = '.';
  swiss.ThousandSeparator = '\'';
  TScopedFormatSettings pin(swiss);
  EXPECT_EQ(FmtBetr(true, false, 1234567.5), "1'234'567.50");
  EXPECT_DOUBLE_EQ(TextToFloatLoc("1234.5"), 1234.5);
}

TEST_F(Numbers, Conversions) {
  EXPECT_EQ(VarToText(plat::os::Variant::Null()), "");
  EXPECT_EQ(VarToText(plat::os::Variant(int32_t{42})), "42");
  EXPECT_EQ(VarToText(plat::os::Variant(u"Grüße")), "Grüße");
  EXPECT_EQ(VarToText(plat::os::Variant(2.5)), "2,5");
  EXPECT_EQ(IntToText(-7), "-7");
  EXPECT_EQ(BoolToText(true), "1");
  EXPECT_EQ(BoolToText(false), "0");
  EXPECT_EQ(BoolToText(false, "ja,nein"), "nein");
}

TEST_F(Numbers, Colours) {
  EXPECT_EQ(ColorFromText("#FF8000"), 0x0080FF);  // red in the low byte
  EXPECT_EQ(ColorFromText("#0000FF"), 0xFF0000);
  EXPECT_EQ(ColorFromText("$FF"), 255);
  EXPECT_EQ(ColorFromText("255"), 255);
  EXPECT_EQ(ColorFromText("#FFF"), 0);
  EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
  EXPECT_EQ(ColorToRGB(plat::gui::clBtnFace), 0xF0F0F0);
  EXPECT_EQ(ColorToRGB(plat::gui::clWindowText), 0);
  EXPECT_EQ(ColorToRGB(0x3000000), 0);
  EXPECT_EQ(ColorToRGB(0x2FFFFFF), 0xFFFFFF);
}
