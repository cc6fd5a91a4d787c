/*
 * Maps a node's position in the tree to the filter text it sets. The list in JouNodes is built on
 * first use and fixes the positions; the numbers in kDateGroups, JouDateField and JouFixedFilter
 * are written against it, so a node added or moved means changing them and kJouNodeCount together.
 * Dates stay day numbers until the text is built.
 */
#include "app/ui/pages/JournalFilters.h"

#include <algorithm>

#include "app/data/books/CommandWords.h"
#include "app/data/services/Dates.h"
#include "app/data/services/Numbers.h"

namespace quv {

namespace {

using K = TJouNodeKind;

// The four date nodes under each of the three date headings.
constexpr int kDateGroups[] = {1, 6, 11};

// The headings themselves are left out: heading 6 covers 7 to 10.
bool IsDateNode(int Index) {
  for (int g : kDateGroups)
    if (Index > g && Index <= g + 4) return true;
  return false;
}

}  // namespace

const std::vector<TJouNode>& JouNodes() {
  static const std::vector<TJouNode> nodes = [] {
    std::vector<TJouNode> n{{"alle Buchungen", 0, K::All}};
    for (const char* group : {"Buchdatum", "Erfasst", "Geändert"}) {
      n.push_back({group, 0, K::Group});
      n.push_back({"ab Datum..", 1, K::FromDate});
      n.push_back({"Tage zurück..", 1, K::DaysBack});
      n.push_back({"dieser Monat", 1, K::ThisMonth});
      n.push_back({"lezter Monat", 1, K::LastMonth});
    }
    n.push_back({"Tagesjournal", 0, K::Fixed});
    n.push_back({"Definitiv verbucht", 0, K::Fixed});
    n.push_back({"nicht def. verbucht", 0, K::Fixed});
    n.push_back({"Konto...", 0, K::Account});
    return n;
  }();
  return nodes;
}

std::string JouDateField(int Index) {
  if (!IsDateNode(Index)) return {};
  // The check above has removed the headings 6 and 11, so each bound only separates one group from
  // the next.
  return Index < 6 ? "Datum" : Index < 11 ? "DatErf" : "DatMut";
}

double JouNodeDate(int Index, double Today) {
  if (!IsDateNode(Index)) return 0;
  const K kind = JouNodes()[static_cast<size_t>(Index)].Kind;
  if (kind == K::ThisMonth) return DateBound("m", Today);
  // Going to the first of the month before stepping back avoids a day the earlier month lacks: 31
  // March becomes 1 March, then 1 February.
  if (kind == K::LastMonth) return DateAdd(-1, "m", DateBound("m", Today));
  return 0;
}

// One day is 1 in these numbers, so 45000 and "7" give 44993.
double JouDaysBack(double Today, std::string_view Answer) { return Today - TextToInt(Answer); }

std::string JouDateFilter(std::string_view Field, double Date) {
  if (Date == 0 || Field.empty()) return {};
  return std::string(Field) + " >= '" + SQLDate(false, {}, Date) + "'";
}

std::string JouFixedFilter(int Index, double Today) {
  switch (Index) {
    case 16: return "DatMut > '" + SQLDate(false, {}, Today) + "'";
    case 17: return "Status = '1'";
    case 18: return "Status <> '1'";
    default: return {};
  }
}

std::string JouAccountFilter(std::string_view KtoNr) {
  const std::string nr(KtoNr);
  return "SKto=\"" + nr + "\" or HKto=\"" + nr + "\"";
}

std::string BuchAccountCondition(std::string_view KtoNr) {
  const std::string nr(KtoNr);
  // The parentheses hold the "or" together when another condition follows with "and", which binds
  // more tightly.
  return "(SKto='" + nr + "' or HKto='" + nr + "')";
}

std::string StripAccountCondition(std::string_view Filter, std::string_view Condition) {
  if (Condition.empty() || Filter.substr(0, Condition.size()) != Condition) return std::string(Filter);
  // When the filter is the condition alone, the rest is empty and the skip of 5 below shrinks to
  // 0, as substr throws on a start beyond the end.
  std::string_view rest = Filter.substr(Condition.size());
  // The " and " that DBAddFilter put between the condition and the rest.
  rest = rest.substr(std::min<size_t>(5, rest.size()));
  return std::string(rest);
}

}  // namespace quv
