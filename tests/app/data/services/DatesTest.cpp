/*
 * Checks reading dates and times from text, shifting a date by a count of units, moving it to the
 * first or last day of its period, and telling leap years. Most tests walk a table of inputs and
 * wanted values and print the input when a row fails. A result of 0 stands for no date, so
 * unreadable text and results out of range give 0 instead of an exception. How a text is read
 * depends on the format settings, which the fixture sets to their defaults.
 */
#include "app/data/services/Dates.h"

#include <gtest/gtest.h>

#include "app/data/services/FormatSettings.h"

using namespace quv;
using plat::os::EncodeDate;
using plat::os::EncodeTime;

namespace {

class Dates : public ::testing::Test {
protected:
  // gtest builds a new fixture object for each test, so the defaults are in place before the body
  // runs, whatever ran earlier.
  TScopedFormatSettings FPin{TFormatSettings{}};
};

}  // namespace

TEST_F(Dates, TextToDate) {
  struct Case {
    const char* text;
    TDateTime want;
  };
  // A time behind the date is dropped. A day that does not exist gives 0 and does not roll over
  // into March.
  const Case cases[] = {
      {"31.12.2023", EncodeDate(2023, 12, 31)},   // the locale's form
      {"1.3.24", EncodeDate(2024, 3, 1)},
      {"12/31/2023", EncodeDate(2023, 12, 31)},   // month first
      {"2023-12-31", EncodeDate(2023, 12, 31)},   // year first
      {"2023-12-31 10:00", EncodeDate(2023, 12, 31)},
      {"31.12.2023 8:15", EncodeDate(2023, 12, 31)},
      {"31.02.2023", 0},                         // no such day
      {"12/31", 0},
      {"abc", 0},
      {"", 0},
      {"1/2/abc", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToDate(c.text), c.want) << c.text;
}

// A two-digit year in the fall-back forms used to give a date in the first
// century ("12/31/23" as the year 23).
TEST_F(Dates, TwoDigitYearsOfTheFallBackFormsAreOfThisEra) {
  EXPECT_EQ(TextToDate("12/31/23"), EncodeDate(2023, 12, 31));
  EXPECT_EQ(TextToDate("12/31/99"), EncodeDate(1999, 12, 31));
  EXPECT_EQ(TextToDate("49-1-2"), EncodeDate(2049, 1, 2));
  // The value counts, not the number of digits: 050 is 50 and becomes 1950, while 49 above becomes
  // 2049, so the century turns between the two.
  EXPECT_EQ(TextToDate("1.2.050"), EncodeDate(1950, 2, 1));
  EXPECT_EQ(TextToDate("12/31/00"), EncodeDate(2000, 12, 31));
  EXPECT_EQ(TextToDate("12/31/123"), EncodeDate(123, 12, 31));  // three digits stand as written
}

TEST_F(Dates, TimesAndDateTimes) {
  EXPECT_DOUBLE_EQ(TextToTime("10:30"), EncodeTime(10, 30, 0, 0));
  EXPECT_DOUBLE_EQ(TextToTime("31.12.2023 10:30:15"), EncodeTime(10, 30, 15, 0));
  EXPECT_EQ(TextToTime("spät"), 0);
  // A date is a whole number of days and a time a fraction of one, so the wanted value is their
  // sum.
  EXPECT_DOUBLE_EQ(TextToDateTime(" 31.12.2023 10:30 "), EncodeDate(2023, 12, 31) + EncodeTime(10, 30, 0, 0));
  EXPECT_DOUBLE_EQ(TextToDateTime("2023-12-31 10:30"), EncodeDate(2023, 12, 31) + EncodeTime(10, 30, 0, 0));
  EXPECT_DOUBLE_EQ(TextToDateTime("2023-12-31"), EncodeDate(2023, 12, 31));
  // A readable time does not rescue an unreadable date: the result is 0, not 10:30 alone.
  EXPECT_EQ(TextToDateTime("x 10:30"), 0);
}

TEST_F(Dates, DateAdd) {
  const TDateTime noon = EncodeTime(12, 0, 0, 0);
  struct Case {
    int n;
    const char* code;
    TDateTime date, want;
  };
  // A day the target month lacks becomes that month's last day: 30 November plus one quarter is 28
  // February. An unknown code returns the date unchanged, a zero date stays 0, and a result past
  // the year 9999 is 0.
  const Case cases[] = {
      {1, "M", EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 29)},
      {1, "m", EncodeDate(2023, 1, 31), EncodeDate(2023, 2, 28)},
      {-1, "M", EncodeDate(2024, 1, 1), EncodeDate(2023, 12, 1)},
      {-14, "m", EncodeDate(2024, 1, 1), EncodeDate(2022, 11, 1)},
      {1, "Q", EncodeDate(2024, 11, 30), EncodeDate(2025, 2, 28)},
      {-1, "s", EncodeDate(2024, 3, 31), EncodeDate(2023, 9, 30)},
      {1, "J", EncodeDate(2024, 2, 29), EncodeDate(2025, 2, 28)},
      {2, "y", EncodeDate(2024, 5, 1), EncodeDate(2026, 5, 1)},
      {10, "T", EncodeDate(2024, 2, 25), EncodeDate(2024, 3, 6)},
      {-1, "d", EncodeDate(2024, 1, 1), EncodeDate(2023, 12, 31)},
      {2, "W", EncodeDate(2024, 5, 15), EncodeDate(2024, 5, 29)},
      {1, "M", EncodeDate(2024, 1, 31) + noon, EncodeDate(2024, 2, 29) + noon},  // the time stays
      {5, "?", EncodeDate(2024, 1, 31), EncodeDate(2024, 1, 31)},
      {1, "M", 0, 0},
      {1, "J", EncodeDate(9999, 6, 1), 0},
      {1, "D", EncodeDate(9999, 12, 31), 0},
      {2000000000, "J", EncodeDate(2024, 1, 1), 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DateAdd(c.n, c.code, c.date), c.want) << c.n << c.code;
}

TEST_F(Dates, DateBound) {
  const TDateTime wed = EncodeDate(2024, 5, 15), evening = EncodeTime(18, 0, 0, 0);
  struct Case {
    const char* code;
    TDateTime date, want;
  };
  // A small letter asks for the first day of the period, a capital for the last. Weeks run from
  // Monday to Sunday, so Wednesday 15 May gives the 13th and the 19th. The week keeps the time of
  // day, whereas the month's start drops it.
  const Case cases[] = {
      {"Q", wed, EncodeDate(2024, 6, 30)},          {"q", wed, EncodeDate(2024, 4, 1)},
      {"w", wed, EncodeDate(2024, 5, 13)},          {"W", wed, EncodeDate(2024, 5, 19)},
      {"w", EncodeDate(2024, 5, 13), EncodeDate(2024, 5, 13)},
      {"W", EncodeDate(2024, 5, 19), EncodeDate(2024, 5, 19)},
      {"w", wed + evening, EncodeDate(2024, 5, 13) + evening},
      {"m", wed + evening, EncodeDate(2024, 5, 1)}, {"M", EncodeDate(2024, 2, 3), EncodeDate(2024, 2, 29)},
      {"s", wed, EncodeDate(2024, 1, 1)},           {"S", wed, EncodeDate(2024, 6, 30)},
      {"S", EncodeDate(2024, 7, 1), EncodeDate(2024, 12, 31)},
      {"j", wed, EncodeDate(2024, 1, 1)},           {"Y", wed, EncodeDate(2024, 12, 31)},
      {"Q", 0, 0},                                   {"?", wed, wed},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DateBound(c.code, c.date), c.want) << c.code << " " << c.date;
}

TEST(LeapYears, TwoDigitYearsAreOfThisEra) {
  // 0 is leap only because it is read as 2000; 1900 is not a leap year.
  for (int y : {0, 48, 2000, 2024, 96}) EXPECT_TRUE(IsLeapYear(y)) << y;
  for (int y : {49, 1900, 2023, 2100, 50}) EXPECT_FALSE(IsLeapYear(y)) << y;
}
