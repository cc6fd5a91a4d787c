// Filter texts of the in-memory dataset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/MemDataSet.h"
#include "platform/os/Locale.h"

using namespace plat::db;
using plat::os::Variant;

namespace {

// Nr, Text, Betrag (currency), Datum, Flag, Notiz (memo); row 5 has nulls.
struct Journal {
  // Kept open to the tests, which also set texts, edit and close the dataset directly.
  TMemDataSet ds;
  Journal() {
    ds.FieldDefs().Add("Nr", ftInteger);
    ds.FieldDefs().Add("Text", ftString, 30);
    ds.FieldDefs().Add("Betrag", ftCurrency);
    ds.FieldDefs().Add("Datum", ftDate);
    ds.FieldDefs().Add("Flag", ftBoolean);
    // Kat holds digits as text, so that "1" and "01" stay different values.
    ds.FieldDefs().Add("Kat", ftString, 5);
    ds.Open();
    const auto d = [](int m, int day) { return Variant::FromDate(plat::os::EncodeDate(2024, m, day)); };
    ds.AppendRecord({1, "Miete Januar", Variant::FromCurrency(100), d(1, 5), true, "1"});
    ds.AppendRecord({2, "Miete Februar", Variant::FromCurrency(250.5), d(2, 5), false, "01"});
    ds.AppendRecord({3, "O'Brien", Variant::FromCurrency(-20), d(3, 1), true, "2"});
    ds.AppendRecord({4, "miete März", Variant::FromCurrency(99.99), d(3, 15), false, "1"});
    // Only Nr is set here. A comparison with a null field is neither true nor false, so this row
    // also stays out of a negated filter: "not ([Betrag] > 0)" gives 3 alone.
    ds.AppendRecord({5, Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  }
  // Returns the Nr of each record that passes, in dataset order. The filter stays on afterwards,
  // and the later tests build on that.
  std::vector<int32_t> Ids(const std::string& Filter, TFilterOptions Options = 0) {
    // A text set while filtering is on acts at once, so filtering stays off until the options and
    // the text are both in place.
    ds.SetFiltered(false);
    ds.SetFilterOptions(Options);
    ds.SetFilterText(Filter);
    ds.SetFiltered(true);
    std::vector<int32_t> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("Nr").AsInteger());
    return ids;
  }
};

struct Case {
  const char* Filter;
  TFilterOptions Options;
  std::vector<int32_t> Ids;
};

}  // namespace

TEST(FilterExpression, SelectsTheRecordsTheTextDescribes) {
  // A star at the end of a "=" text matches any rest, so 'Miete*' finds 1 and 2; with
  // foNoPartialCompare it is a plain character and nothing matches. The "ä" in row 4 is no "a",
  // which is why "not like '%a%'" keeps that row. '99,5' is read with a decimal comma, so 99.99
  // passes.
  const Case cases[] = {
      {"[Text] like 'Miet%' ", 0, {1, 2}},
      {"[Text] like 'Miet%'", foCaseInsensitive, {1, 2, 4}},
      {"Text not like '%a%'", 0, {3, 4}},
      {"[Text] = 'O''Brien' ", 0, {3}},
      {"[Text] = 'Miete*'", 0, {1, 2}},
      {"[Text] = 'Miete*'", foNoPartialCompare, {}},
      {"[Text] <> 'Miete*'", 0, {3, 4}},
      {"[Text] = 'miete januar'", foCaseInsensitive, {1}},
      {"[Text] like 'M_ete %'", 0, {1, 2}},
      // After the ESCAPE character "%" and "_" stand for themselves.
      {"[Kat] like '0%' escape '\\'", 0, {2}},
      {"[Kat] like '%\\%%' escape '\\'", 0, {}},
      {"[Text] like '%\\_%' escape '\\'", 0, {}},
      {"[Text] like 'O''Br!ien' escape '!'", 0, {3}},
      {"[Text] like 'M\\_ete%' escape '\\'", 0, {}},
      {"[Text] like 'Miete!%' escape '!'", 0, {}},
      {"[Kat] = '1' and [Betrag] > 100", 0, {}},
      {"[Kat] = '1' and [Betrag] >= 100", 0, {1}},
      {"[Kat] = 1", 0, {1, 4}},  // a number against a text field compares as text: "01" is not "1"
      {"[Betrag] > '99,5'", 0, {1, 2, 4}},
      {"[Betrag] < 0 or [Nr] = 4", 0, {3, 4}},
      {"([Nr] = 1 or [Nr] = 2) and not ([Flag] = true)", 0, {2}},
      {"not ([Betrag] > 0)", 0, {3}},  // the null row is neither in nor out
      {"[Datum] >= '01.03.2024'", 0, {3, 4}},
      {"[Datum] < '2024-02-10'", 0, {1, 2}},
      {"[Flag] = -1", 0, {1, 3}},
      {"[Flag] = 0", 0, {2, 4}},
      {"Flag", 0, {1, 3}},
      {"not Flag", 0, {2, 4}},
      {"[Text] is null", 0, {5}},
      {"[Text] IS NOT NULL and Nr > 3", 0, {4}},
      {"[Betrag] = null", 0, {5}},
      {"[Betrag] <> NULL and Nr <= 1", 0, {1}},
      {"Nr >= 2 AND Nr <= 3 OR Nr = 5", 0, {2, 3, 5}},  // AND binds before OR
      {"Nr != 1 and Nr < 3", 0, {2}},
      {"Nr > -1.5e1 and Betrag < 99.995", 0, {3, 4}},
      {"Kat in ('2','01')", 0, {2, 3}},
      {"Kat in('1')", 0, {1, 4}},  // the statements write no blank before "("
      {"Kat not in ('1', '2') ", 0, {2}},  // the null row is neither in nor out
      {"Nr IN (1, 3, 5) and Betrag < 0", 0, {3}},
  };
  Journal j;
  // One Journal serves all cases, because Ids sets options and text anew each time.
  for (const Case& c : cases) EXPECT_EQ(j.Ids(c.Filter, c.Options), c.Ids) << c.Filter;
}

TEST(FilterExpression, AWrongTextRaisesAndTheOldFilterStays) {
  Journal j;
  EXPECT_EQ(j.Ids("Nr > 3"), (std::vector<int32_t>{4, 5}));
  for (const char* bad : {"Nr >", "Nr > 3 and", "(Nr > 3", "[Nr > 3", "Text = 'abc", "Nr ~ 3", "Nope = 1",
                          "Nr is 3", "Nr > 3 Nr", "1x = 2", "and", "Nr in 3", "Nr in (1,", "Nr in (1 2)",
                          "Nr not 3"}) {
    // Both the text and its effect must survive a refusal: the count of 2 shows that the old
    // condition still selects rows 4 and 5.
    EXPECT_THROW(j.ds.SetFilterText(bad), EDatabaseError) << bad;
    EXPECT_EQ(j.ds.Filter(), "Nr > 3");
    EXPECT_EQ(j.ds.RecordCount(), 2) << bad;
  }
  try {
    // The list above already proves that this text throws; here the message is what counts.
    j.ds.SetFilterText("Nr > 3 and");
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid filter expression"), std::string::npos) << e.what();
  }
  j.ds.SetFilterText("");
  EXPECT_EQ(j.ds.RecordCount(), 5);
}

TEST(FilterExpression, SurvivesClosingAndAppliesToNewAndEditedRecords) {
  Journal j;
  j.Ids("[Betrag] > 100");
  j.ds.Close();
  j.ds.Open();  // the fields are made anew; the compiled text finds them again
  EXPECT_TRUE(j.ds.Filtered());
  EXPECT_EQ(j.ds.RecordCount(), 0);  // the records went with the close
  j.ds.AppendRecord({7, "x", Variant::FromCurrency(500)});
  j.ds.AppendRecord({8, "y", Variant::FromCurrency(5)});
  EXPECT_EQ(j.ds.RecordCount(), 1);
  // First lands on record 7, the only visible one. Its amount drops from 500 to 1, so the post
  // takes it out of view.
  j.ds.First();
  j.ds.Edit();
  j.ds.FieldByName("Betrag").SetAsCurrency(1);
  j.ds.Post();
  EXPECT_EQ(j.ds.RecordCount(), 0);
  // A text set while closed is checked against the fields when it opens.
  j.ds.Close();
  j.ds.SetFilterText("Missing = 1");
  EXPECT_THROW(j.ds.Open(), EDatabaseError);
}

TEST(FilterExpression, DeepOrLongTextsAreRefusedNotOverflowed) {
  Journal j;
  // The brackets are balanced and the comparison inside is valid, so the nesting alone is the
  // reason to refuse.
  EXPECT_THROW(j.ds.SetFilterText(std::string(5000, '(') + "Nr = 1" + std::string(5000, ')')), EDatabaseError);
  std::string many = "Nr = 1";
  // Here nothing is nested: 3001 comparisons in a row are too long by themselves.
  for (int i = 0; i < 3000; ++i) many += " or Nr = 1";
  EXPECT_THROW(j.ds.SetFilterText(many), EDatabaseError);
  std::string nots;
  // A run of "not" nests without a single bracket, so a limit on brackets alone would miss it.
  for (int i = 0; i < 5000; ++i) nots += "not ";
  EXPECT_THROW(j.ds.SetFilterText(nots + "Flag"), EDatabaseError);
}
