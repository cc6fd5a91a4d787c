// The filter texts of the journal filter tree, without a window.
#include "app/ui/pages/JournalFilters.h"

#include <gtest/gtest.h>

#include "platform/os/Locale.h"

namespace quvtest {
namespace {

// Tests the functions behind the filter tree as plain text and date arithmetic. A node's position
// selects a date field and a first day, and JouDateFilter joins the two into a condition; the
// other functions build the fixed and account texts or take the account condition off again. Today
// is passed in as an argument, so the results do not depend on the clock.
double Day(int Y, int M, int D) { return plat::os::EncodeDate(Y, M, D); }

TEST(JournalFilters, TheTreeAddressesItsNodesByPositionOverAllLevels) {
  const auto& n = quv::JouNodes();
  // The size is asserted first because the loop below indexes the list directly.
  ASSERT_EQ(static_cast<int>(n.size()), quv::kJouNodeCount);
  struct Case {
    int Index;
    const char* Caption;
    int Level;
  };
  // Headings count as positions too: heading 1 is followed by its entries, 3 and 5 among them, and
  // the next heading is 6.
  for (const Case& c : {Case{0, "alle Buchungen", 0}, Case{1, "Buchdatum", 0}, Case{3, "Tage zurück..", 1},
                        Case{5, "lezter Monat", 1}, Case{6, "Erfasst", 0}, Case{7, "ab Datum..", 1},
                        Case{11, "Geändert", 0}, Case{15, "lezter Monat", 1}, Case{16, "Tagesjournal", 0},
                        Case{17, "Definitiv verbucht", 0}, Case{18, "nicht def. verbucht", 0},
                        Case{19, "Konto...", 0}}) {
    SCOPED_TRACE(c.Index);
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(n[static_cast<size_t>(c.Index)].Caption, c.Caption);
    EXPECT_EQ(n[static_cast<size_t>(c.Index)].Level, c.Level);
  }
}

TEST(JournalFilters, DateNodesFilterTheirFieldFromTheirFirstDay) {
  const double today = Day(2023, 5, 15);
  struct Case {
    int Index;
    const char* Filter;  // "" for none
  };
  // The conditions have no upper end, so the previous month's node, 5, starts at 1 April and lets
  // the current month through as well.
  for (const Case& c : {Case{4, "Datum >= '2023-05-01'"}, Case{5, "Datum >= '2023-04-01'"},
                        Case{9, "DatErf >= '2023-05-01'"}, Case{10, "DatErf >= '2023-04-01'"},
                        Case{14, "DatMut >= '2023-05-01'"}, Case{15, "DatMut >= '2023-04-01'"},
                        // Nodes that ask give no date of their own; headings none at all.
                        Case{2, ""}, Case{3, ""}, Case{1, ""}, Case{6, ""}, Case{11, ""}, Case{16, ""}}) {
    SCOPED_TRACE(c.Index);
    EXPECT_EQ(quv::JouDateFilter(quv::JouDateField(c.Index), quv::JouNodeDate(c.Index, today)), c.Filter);
  }
  // Across the turn of the year the previous month is December.
  EXPECT_EQ(quv::JouDateFilter("Datum", quv::JouNodeDate(5, Day(2024, 1, 31))), "Datum >= '2023-12-01'");
}

TEST(JournalFilters, TheDayCountReadsItsLeadingDigitsOnly) {
  const double today = Day(2023, 5, 15);
  struct Case {
    const char* Answer;
    const char* Filter;
  };
  // "7 Tage" counts as 7, and 15 days before 15 May is 30 April, across the month's end. An answer
  // without leading digits counts as 0 days, so the filter starts today.
  for (const Case& c : {Case{"7", "Datum >= '2023-05-08'"}, Case{"7 Tage", "Datum >= '2023-05-08'"},
                        Case{"15", "Datum >= '2023-04-30'"}, Case{"", "Datum >= '2023-05-15'"},
                        Case{"sieben", "Datum >= '2023-05-15'"}}) {
    SCOPED_TRACE(c.Answer);
    EXPECT_EQ(quv::JouDateFilter(quv::JouDateField(3), quv::JouDaysBack(today, c.Answer)), c.Filter);
  }
  // A date of 0 stands for no date and yields no condition.
  EXPECT_EQ(quv::JouDateFilter("DatMut", 0), "");
}

TEST(JournalFilters, FixedAndAccountTexts) {
  const double today = Day(2023, 5, 15);
  EXPECT_EQ(quv::JouFixedFilter(16, today), "DatMut > '2023-05-15'");
  EXPECT_EQ(quv::JouFixedFilter(17, today), "Status = '1'");
  EXPECT_EQ(quv::JouFixedFilter(18, today), "Status <> '1'");
  // Node 19 needs an account number, so it has no fixed text; JouAccountFilter builds its
  // condition.
  EXPECT_EQ(quv::JouFixedFilter(19, today), "");
  EXPECT_EQ(quv::JouAccountFilter("1020"), "SKto=\"1020\" or HKto=\"1020\"");
  // Unlike the tree's account text, this one carries its own brackets, so another condition can be
  // added with "and".
  EXPECT_EQ(quv::BuchAccountCondition("1020"), "(SKto='1020' or HKto='1020')");
}

TEST(JournalFilters, LeavingTheSimplePostingPageDropsItsAccountCondition) {
  const std::string cond = quv::BuchAccountCondition("1020");
  struct Case {
    std::string Filter, Rest;
  };
  // Taking the condition off also removes the " and " behind it but keeps the brackets of the
  // rest. A filter that does not contain the condition comes back unchanged.
  for (const Case& c : {Case{cond + " and (Status = '1')", "(Status = '1')"}, Case{cond, ""},
                        Case{"(Status = '1')", "(Status = '1')"}, Case{"(Ref=0)", "(Ref=0)"}}) {
    SCOPED_TRACE(c.Filter);
    EXPECT_EQ(quv::StripAccountCondition(c.Filter, cond), c.Rest);
  }
  EXPECT_EQ(quv::StripAccountCondition("Status = '1'", ""), "Status = '1'");
}

}  // namespace
}  // namespace quvtest
