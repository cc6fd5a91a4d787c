// Amounts, per-year file names, debit/credit texts, group totals, the
// posting controls, and the posting arithmetic.
#include "app/data/books/AmountsYears.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/app/data/books/BooksTestUtil.h"

using namespace quv;
using plat::os::Variant;

namespace {

// 0.1 has no exact binary form, so a thousand additions of doubles would drift. Here each is 1000
// units and the sum exactly 1,000,000, which is 100. Half a unit below zero must give -1, not 0.
TEST(Currency, AddsExactlyInTenThousandths) {
  TCurrency sum;
  for (int i = 0; i < 1000; ++i) sum += TCurrency::FromDouble(0.1);
  EXPECT_EQ(sum, TCurrency::FromDouble(100));
  EXPECT_EQ((TCurrency::FromDouble(12.3456) * -1).Units(), -123456);
  EXPECT_EQ(TCurrency::FromDouble(-0.00005).Units(), -1);
}

TEST(AmountsYears, YearFiles) {
  // The year counts only as four digits right before the extension: "23" and "2023a" give 0. So
  // does 1999, although it has four digits, while 2100 is accepted.
  const std::pair<const char*, int32_t> years[] = {{"buch_2023.quv", 2023}, {"/a/b/buch_2100.quv", 2100},
                                                   {"buch_1999.quv", 0},    {"buch_23.quv", 0},
                                                   {"buch.quv", 0},         {"kasse_2023a.quv", 0}};
  for (const auto& [file, year] : years) EXPECT_EQ(getDBYear(file), year) << file;
  // The three cases in turn: a year is added, an existing one replaced with the folder kept, and
  // an empty year removes it.
  EXPECT_EQ(getDBYearFile("buch.quv", "2024"), "buch_2024.quv");
  EXPECT_EQ(getDBYearFile("/d/buch_2023.quv", "2024"), "/d/buch_2024.quv");
  EXPECT_EQ(getDBYearFile("buch_2023.quv", ""), "buch.quv");
}

TEST(AmountsYears, DebitCreditTexts) {
  // The sign turns into a letter, H for negative and S for positive, and the number uses a decimal
  // comma. Zero and null share a fixed text with a point and no letter.
  EXPECT_EQ(BetrSH(Variant(-12.5)), "H 12,50");
  EXPECT_EQ(BetrSH(Variant(1234.5)), "S 1.234,50");
  EXPECT_EQ(BetrSH(Variant(0.0)), "0.00");
  EXPECT_EQ(BetrSH(Variant::Null()), "0.00");
}

TEST(AmountsYears, TheAmountDictionary) {
  TBetr b;
  EXPECT_FALSE(b.isSet("1000"));
  EXPECT_EQ(b.r("1000"), TCurrency());
  b.a("1000", TCurrency::FromDouble(2.5));
  // The integer 1000 and the text "1000" must reach the same entry: the 3.5 expected below is 2.5
  // + 1.
  b.a(Variant(1000), TCurrency::FromDouble(1));
  b.w("K", TCurrency::FromDouble(-1));
  EXPECT_TRUE(b.isSet("1000"));
  EXPECT_EQ(b.r("1000"), TCurrency::FromDouble(3.5));
  std::string text;
  b.exp(text);
  EXPECT_EQ(text, "1000=3,5\r\nK=-1\r\n");
}

TEST(AmountsYears, VatAmountsAndRounding) {
  struct TCase {
    const char* Kat;
    const char* Typ;
    double Satz, Amount;
    int32_t Rund;
    double Expected;
  };
  // Where the tax is contained in the amount, 119 at 19 % gives 119 * 19 / 119 = 19; where it is
  // added, 100 gives 19. Ties go to the even cent: 0.025 becomes 0.02, 0.035 becomes 0.04. With
  // Rund 5, 15.97 becomes 15.95.
  const TCase cases[] = {
      {"V", "B", 19, 119, 0, 19},    {"V", "N", 19, 100, 0, 19},   {"U", "", 19, 238, 0, 38},
      {"S", "", 6.1, 1000, 0, 61},   {"I", "", 19, 100, 0, 19},    {"S", "B", 6.1, 1061, 0, 61},
      {"V", "B", 19, 100, 5, 15.95}, {"V", "B", 19, 100, 0, 15.97}, {"V", "B", 0, 100, 0, 0},
      {"V", "B", 19, 0, 0, 0},       {"V", "N", 10, 0.25, 0, 0.02}, {"V", "N", 10, 0.35, 0, 0.04},
      {"V", "N", 19, 100, 100, 19},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MwstBetrag(c.Kat, c.Typ, c.Satz, TCurrency::FromDouble(c.Amount), c.Rund),
              TCurrency::FromDouble(c.Expected))
        << c.Kat << c.Typ << " " << c.Amount;
  EXPECT_DOUBLE_EQ(RundBetr(0.025, 0), 0.02);
  EXPECT_DOUBLE_EQ(RundBetr(15.97, 5), 15.95);
}

// Keeps the last state set for each control name, so repeated calls overwrite and the map's size
// counts distinct names. Reading an unknown name with operator[] adds it, which the final count
// would show.
class TRecordingControls : public IBuchControls {
public:
  void SetEnabled(std::string_view Control, bool Enabled) override { State[std::string(Control)] = Enabled; }
  void SetEditState(std::string_view Caption, bool AutoSize) override {
    this->Caption = Caption;
    Sized = AutoSize;
  }
  std::map<std::string, bool> State;
  std::string Caption;
  bool Sized = false;
};

TEST(AmountsYears, PostingControlsFollowTheJournalsState) {
  auto j = quvtest::MakeClient(quvtest::JournalColumns());
  TRecordingControls c;
  ShowBuchState(*j, c);
  EXPECT_EQ(c.Caption, "");
  EXPECT_FALSE(c.Sized);
  EXPECT_TRUE(c.State["btNew"]);
  EXPECT_FALSE(c.State["btBuchOk"]);
  j->Append();
  ShowBuchState(*j, c);
  EXPECT_EQ(c.Caption, "(buchen)");
  EXPECT_TRUE(c.Sized);
  EXPECT_FALSE(c.State["btDel"]);
  EXPECT_TRUE(c.State["eBetrAus"]);
  // Posting ends the insert, so the following Edit changes an existing record and the caption must
  // differ from that of a new one.
  j->FieldByName("Nr").SetAsInteger(1);
  j->Post();
  j->Edit();
  ShowBuchState(*j, c);
  EXPECT_EQ(c.Caption, "(ändern)");
  EXPECT_EQ(c.State.size(), 27u);
}

TEST(AmountsYears, GroupHeadingsGetTheTotalsBelowThem) {
  auto k = quvtest::MakeClient({{"Id", plat::db::ftString, 14}, {"Kat", plat::db::ftString, 1},
                                {"Art", plat::db::ftString, 1}, {"Betre", plat::db::ftCurrency}});
  auto add = [&](const char* Id, const char* Kat, const char* Art, double B) {
    k->AppendRecord({Variant(Id), Variant(Kat), Variant(Art), Variant(B)});
  };
  add("1", "1", "A", 0);
  // The 99 is there to be overwritten: a heading's old value must not enter the totals.
  add("10", "1", "B", 99);
  add("1000", "1", "1", 5);
  add("1010", "1", "1", 7);
  add("1020", "9", "1", 100);  // category 9 is left out
  add("2", "2", "A", 0);
  add("2000", "2", "1", -3);
  SumLevels(*k, "Betre");
  std::vector<double> got;
  for (k->First(); !k->Eof(); k->Next()) got.push_back(k->FieldByName("Betre").AsCurrency());
  // Headings "1" and "10" both get 5 + 7 = 12 and "2" gets -3. Account 1020 keeps its own 100 but
  // adds nothing above it.
  EXPECT_EQ(got, (std::vector<double>{12, 12, 5, 7, 100, -3, -3}));
}

}  // namespace
