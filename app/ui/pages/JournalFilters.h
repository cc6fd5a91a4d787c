#pragma once
// The journal filter tree beside the posting grids: its nodes, addressed by
// their position in the whole tree (counted from 0 at the top over all
// levels), and the filter text each one sets. The texts are built here
// without any window, so each can be checked on its own; the window asks
// for the date, the day count or the account and hands the answer in.
//
// Invariants:
//   1. A node that asks (calendar, day count, account) and gets no answer
//      yields no filter, so the journal keeps the one it had.
//   2. Date filters have a lower bound only: "lezter Monat" shows the
//      previous and the current month.
#include <string>
#include <string_view>
#include <vector>

namespace quv {

// What a node of the tree does.
enum class TJouNodeKind {
  All,        // filtering off
  Group,      // a heading: nothing
  FromDate,   // from a date chosen in the calendar
  DaysBack,   // from today minus a number of days asked for
  ThisMonth,  // from the first day of this month
  LastMonth,  // from the first day of the previous month
  Fixed,      // a fixed text (today's changes, final, not final)
  Account,    // one account on either side, chosen in a pick window
};

struct TJouNode {
  const char* Caption;
  int Level;  // 0 top, 1 a child of the group above
  TJouNodeKind Kind;
};

// The nodes in tree order; index = position in the whole tree.
const std::vector<TJouNode>& JouNodes();
inline constexpr int kJouNodeCount = 20;

// The date field a date node filters: "Datum" (2 to 5), "DatErf" (7 to 10),
// "DatMut" (12 to 15); empty for the others.
std::string JouDateField(int Index);
// The first day of the filter of a date node that needs no answer
// ("dieser Monat", "lezter Monat") for the day Today; 0 for the others.
double JouNodeDate(int Index, double Today);
// "Tage zurück..": Today minus the leading digits of Answer (0 without any).
double JouDaysBack(double Today, std::string_view Answer);
// Field + " >= '" + the date as yyyy-mm-dd + "'"; empty for a date of 0.
std::string JouDateFilter(std::string_view Field, double Date);
// The text of a node that sets one without asking: 16 "Tagesjournal" (on
// Today), 17 and 18 the final and open postings; empty for the others.
std::string JouFixedFilter(int Index, double Today);
// SKto="Nr" or HKto="Nr".
std::string JouAccountFilter(std::string_view KtoNr);

// The simple-posting page's account condition.
std::string BuchAccountCondition(std::string_view KtoNr);
// The journal filter without the page's account condition Condition in
// front (and the " and " after it); Filter as it is when it does not start
// with Condition (or Condition is empty).
std::string StripAccountCondition(std::string_view Filter, std::string_view Condition);

}  // namespace quv
