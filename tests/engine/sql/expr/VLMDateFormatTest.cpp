#include "engine/sql/expr/VLMDateFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/Charset.h"
#include "platform/os/Exception.h"
#include "platform/os/Locale.h"
#include "tests/engine/foundation/Raised.h"

using namespace vlm;
using plat::os::EConvertError;
using plat::os::EncodeDate;
using plat::os::EncodeTime;

namespace {

// A date-time as the platform keeps it: the time of day is the fraction
// away from day 0, also before 1899-12-30.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  const TDateTime date = EncodeDate(y, mo, d), time = EncodeTime(h, mi, s, 0);
  return date < 0 ? date - time : date + time;
}

std::string Ansi(const char* utf8) { return plat::os::Utf8ToAnsi(utf8); }

std::string Tokens(const TDateFormater& f) {
  std::string out;
  for (const TDateFormatToken& t : f.Tokens())
    out += (t.TokenType == dfText ? std::string("\"") + t.Text + "\""
                                  : std::string(DateFormatKeywords[t.TokenType]) + "(" + t.Text + ")") + " ";
  return out;
}

}  // namespace

TEST(TDateFormater, MasksCutIntoKeywordsAndText) {
  struct {
    const char* Mask;
    const char* Tokens;
  } const cases[] = {
      {"DD.MM.YYYY", "DD(DD) \".\" MM(MM) \".\" YYYY(YYYY) "},
      {"dd.mm.yyyy", "DD(dd) \".\" MM(mm) \".\" YYYY(yyyy) "},
      {"MONTHMONMMM", "MONTH(MONTH) MON(MON) MM(MM) M(M) "},
      {"HH24:NN Uhr", "HH24(HH24) \":\" NN(NN) \" U\" H(h) \"r\" "},
      {"'Q'Q", "\"Q\" Q(Q) "},
      {"yyyy\"x\"mm", "YYYY(yyyy) \"x\" MM(mm) "},
      {"'it\"s' ''DD", "\"it\"s\" \" \" \"\" DD(DD) "},
      {"DD 'abc", "DD(DD) \" \" \"abc\" "},
      {"AMPMAMP", "AMPM(AMPM) \"A\" M(M) \"P\" "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(TDateFormater(c.Mask)), c.Tokens) << c.Mask;
  EXPECT_EQ(TDateFormater("DD.'x'").DebugGetTotenList(), "1 <dfDD> = 'DD'\r\n2 <dfText> = '.'\r\n3 <dfText> = 'x'\r\n");
}

TEST(TDateFormater, TypeAndLongestText) {
  struct {
    const char* Mask;
    TVLMAdvancedFieldType Type;
    int32_t MaxSize;
  } const cases[] = {
      {"DD.MM.YYYY", aftDate, 10},
      {"HH24:NN:SS", aftTime, 8},
      {"DD.MM.YYYY HH24:NN", aftDateTime, 16},
      {"'Stand'", aftDateTime, 5},
      {"MONTH DAY RM DY Q", aftDate, 34},
      {"DDD MON YEAR D M DW", aftDate, 3 + 1 + 3 + 1 + 4 + 1 + 2 + 1 + 2 + 1 + 2},
      {"H12 H24 H HH12 HH N S AMPM", aftTime, 8 * 2 + 7},
  };
  for (const auto& c : cases) {
    const TDateFormater f(c.Mask);
    EXPECT_EQ(f.GetDataType(), c.Type) << c.Mask;
    EXPECT_EQ(f.GetStringMaxSize(), c.MaxSize) << c.Mask;
  }
}

TEST(TDateFormater, Writing) {
  struct {
    const char* Mask;
    TDateTime Value;
    std::string Text;
  } const cases[] = {
      {"DD.MM.YYYY", At(2024, 3, 5), "05.03.2024"},
      {"D.M.YY", At(2024, 3, 5), "5.3.24"},
      {"YEAR/YY", At(987, 1, 2), "0987/87"},
      {"YYYY-Q", At(2024, 8, 1), "2024-3"},
      {"Q", At(2024, 12, 31), "4"},
      {"RM", At(2024, 8, 1), "VIII"},
      {"DAY, DD. MONTH YYYY", At(2024, 3, 5), Ansi("Dienstag, 05. März 2024")},
      {"DDD DD MON YY", At(2024, 3, 5), "Di 05 Mrz 24"},
      {"DW DY", At(2024, 3, 5), "2 65"},
      {"DW DY DAY", At(2024, 12, 31), "2 366 Dienstag"},
      {"DW DAY", At(1899, 12, 30), "6 Samstag"},
      {"DW DDD", At(1800, 1, 5, 6), "7 So"},
      {"HH24:NN:SS", At(2024, 3, 5, 7, 5, 9), "07:05:09"},
      {"H24.N.S", At(2024, 3, 5, 7, 5, 9), "7.5.9"},
      // The 12-hour clock runs 12, 1, ..., 11.
      {"HH12:NN AMPM", At(2024, 3, 5, 13, 30), "01:30 PM"},
      {"HH12:NN AMPM", At(2024, 3, 5, 12, 15), "12:15 PM"},
      {"HH:NN AMPM", At(2024, 3, 5, 0, 30), "12:30 AM"},
      {"H12:NN AMPM", At(2024, 3, 5, 11, 59), "11:59 AM"},
      {"H:NN AMPM", At(2024, 3, 5, 23, 0), "11:00 PM"},
      {"HH24:NN", EncodeTime(18, 45, 0, 0), "18:45"},
      {"'Q'Q \"am\" DD", At(2024, 8, 1), "Q3 am 01"},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateFormater(c.Mask).ToString(c.Value), c.Text) << c.Mask;
  // The date parts need a date the calendar holds; the time parts do not.
  EXPECT_THROW(TDateFormater("DD").ToString(1e10), EConvertError);
  EXPECT_EQ(TDateFormater("HH24:NN").ToString(1e10 + 0.5), "12:00");
}

TEST(TDateFormater, Reading) {
  struct {
    const char* Mask;
    std::string Text;
    TDateTime Value;
  } const cases[] = {
      {"DD.MM.YYYY", "05.03.2024", At(2024, 3, 5)},
      {"dd.mm.yyyy", "05.03.2024", At(2024, 3, 5)},
      {"HH24:NN:SS", "13:05:09", EncodeTime(13, 5, 9, 0)},
      {"D.M.YY", "5.3.24", At(2024, 3, 5)},
      {"D.M.YY", "5.3.85", At(1985, 3, 5)},
      {"D.M.YY", "15.11.85", At(1985, 11, 15)},
      // The pivot of two-digit years: below 30 is 20yy.
      {"DD.MM.YY", "01.01.29", At(2029, 1, 1)},
      {"DD.MM.YY", "01.01.30", At(1930, 1, 1)},
      {"DD.MM.YY", "31.12.00", At(2000, 12, 31)},
      {"DD.MM.YY", "31.12.99", At(1999, 12, 31)},
      {"DD/Q/YYYY", "01/3/2024", At(2024, 7, 1)},
      // A year without a day or month: they are 1.
      {"YYYY-Q", "2024-3", At(2024, 7, 1)},
      {"YYYY", "2024", At(2024, 1, 1)},
      {"MM/YYYY", "03/2024", At(2024, 3, 1)},
      {"DD YYYY", "17 2024", At(2024, 1, 17)},
      // Without a year the value is a time on day 0.
      {"HH24:NN", "07:45", EncodeTime(7, 45, 0, 0)},
      {"DD.MM HH24", "05.03 10", EncodeTime(10, 0, 0, 0)},
      // The 12-hour clock: 12 AM is midnight, 12 PM noon; the old form
      // "00:15 PM" still reads as noon.
      {"HH12:NN AMPM", "01:30 PM", EncodeTime(13, 30, 0, 0)},
      {"HH12:NN AMPM", "12:30 PM", EncodeTime(12, 30, 0, 0)},
      {"HH12:NN AMPM", "12:30 AM", EncodeTime(0, 30, 0, 0)},
      {"HH12:NN AMPM", "11:30 am", EncodeTime(11, 30, 0, 0)},
      {"HH12:NN AMPM", "00:15 PM", EncodeTime(12, 15, 0, 0)},
      {"AMPM H:N", "pm 1:5", EncodeTime(13, 5, 0, 0)},
      {"H:NN", "9:30", EncodeTime(9, 30, 0, 0)},
      // Names and Roman numerals, in any case.
      {"DAY, DD. MONTH YYYY", Ansi("Dienstag, 05. März 2024"), At(2024, 3, 5)},
      {"DAY, DD. MONTH YYYY", Ansi("dienstag, 05. MÄRZ 2024"), At(2024, 3, 5)},
      {"DDD DD MON YY", "Di 05 Mrz 24", At(2024, 3, 5)},
      {"DD.RM.YYYY", "01.viii.2024", At(2024, 8, 1)},
      {"DD.RM.YYYY", "01.IX.2024", At(2024, 9, 1)},
      {"DW DY DD.MM.YYYY", "2 65 05.03.2024", At(2024, 3, 5)},
      // Literal text is skipped unread; text after the mask is ignored.
      {"DD?MM?YYYY", "05.03.2024", At(2024, 3, 5)},
      {"DD.MM.YYYY", "05.03.2024 trailing", At(2024, 3, 5)},
      {"YYYY-MM-DD HH24:NN:SS", "1800-06-15 10:00:00", At(1800, 6, 15, 10)},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateFormater(c.Mask).ToDate(c.Text), c.Value) << c.Mask << " " << c.Text;
}

TEST(TDateFormater, ReadingErrors) {
  const EVLMException e = vlm::test::Raised([] { TDateFormater("HH12:NN AMPM").ToDate("01:30 XY"); });
  EXPECT_EQ(e.NativeError(), 30129);
  EXPECT_EQ(e.Message(), "AM/PM word expected, but 'XY' found - Native error: 30129");

  struct {
    const char* Mask;
    const char* Text;
  } const bad[] = {
      // Too short for a fixed-width part.
      {"DD.MM.YYYY", "05.03.24"},
      {"DD.MM.YYYY", "05.0"},
      {"DD.MM.YYYY", ""},
      {"D.M.YYYY", "5.3."},
      {"HH24:NN AMPM", "10:30 P"},
      {"Q", ""},
      // No number or name where one belongs.
      {"DD.MM.YYYY", "xx.03.2024"},
      {"HH24:NN", "9:30"},
      {"DD. MONTH YYYY", "05. Foo 2024"},
      {"DD.RM.YYYY", "05.Z.2024"},
      {"DAY DD.MM.YYYY", "Tuesday 05.03.2024"},
      // A literal of the mask longer than what is left of the text.
      {"'long literal' MONTH", "05"},
      // Dates and times the calendar does not have.
      {"DD.MM.YYYY", "31.02.2024"},
      {"DD.MM.YYYY", "00.03.2024"},
      {"YYYY", "0000"},
      {"YYYY-Q", "2024-5"},
      {"HH24:NN", "25:00"},
      {"HH12 AMPM", "13 PM"},
  };
  for (const auto& c : bad) EXPECT_THROW(TDateFormater(c.Mask).ToDate(c.Text), EConvertError) << c.Mask << " " << c.Text;
}

// Everything a mask writes reads back as the same value, as far as the mask
// holds it; two-digit years between 1930 and 2029.
TEST(TDateFormater, RoundTrip) {
  const std::vector<TDateTime> values = {
      At(1930, 1, 1),         At(1985, 8, 17, 13, 30, 45), At(2000, 2, 29, 0, 30, 7),
      At(2024, 3, 5, 12, 15), At(2029, 12, 31, 23, 59, 59), At(2024, 10, 9, 9, 9, 9),
  };
  const char* full[] = {
      "YYYY-MM-DD HH24:NN:SS",
      "D.M.YY H24:N:S",
      "DAY, D. MONTH YEAR, H12:NN:SS AMPM",
      "DDD DD.MON.YYYY HH:NN:SS AMPM",
      "DW DY DD.RM.YY HH24NNSS",
      "YYMMDDHH24NNSS",
      "AMPM H.N.S D/M/YYYY",
  };
  for (const char* mask : full) {
    const TDateFormater f(mask);
    for (TDateTime v : values) {
      const std::string text = f.ToString(v);
      EXPECT_EQ(f.ToDate(text), v) << mask << " " << text;
    }
  }
  // Before 1899-12-30 and at the end of the calendar, with four-digit years.
  const TDateFormater f("DD.MM.YYYY HH24:NN:SS");
  for (TDateTime v : {At(1800, 6, 15, 10, 20, 30), At(1, 1, 1, 1, 1, 1), At(9999, 12, 31, 23, 59, 59)})
    EXPECT_EQ(f.ToDate(f.ToString(v)), v) << f.ToString(v);
  // Two-digit years outside 1930 to 2029 come back a century apart.
  const TDateFormater yy("DD.MM.YY");
  EXPECT_EQ(yy.ToDate(yy.ToString(At(1929, 5, 1))), At(2029, 5, 1));
  EXPECT_EQ(yy.ToDate(yy.ToString(At(2030, 5, 1))), At(1930, 5, 1));
}
