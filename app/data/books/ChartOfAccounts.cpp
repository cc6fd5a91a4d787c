/*
 * Turns the built-in chart text into account rows. LoadResLines reads it, ChartSections lists what
 * can be chosen, ExpandChartSection resolves one section, and InsertChartLines imports the checked
 * lines. Line positions tie the last two together, so the expanded list must not be reordered in
 * between.
 */
#include "app/data/books/ChartOfAccounts.h"

#include <algorithm>
#include <cstdlib>

#include "app/data/books/TableExchange.h"
#include "app/data/services/Files.h"
#include "platform/os/Charset.h"

namespace quv {

TStrArr LoadResLines(std::string_view name) { return TextToStrArr(plat::os::AnsiToUtf8(LoadResText(name))); }

TStrArr ChartSections(const TStrArr& chart) {
  TStrArr names, offered;
  IniSectionNames(chart, names);
  for (std::string& n : names)
    if (!n.starts_with('@')) offered.push_back(std::move(n));
  return offered;
}

bool ExpandChartSection(const TStrArr& chart, std::string_view name, TStrArr& Lines) {
  if (TrimSpace(name).empty()) return false;
  TStrArr lines;
  IniSectionList(chart, lines, name, true, true);
  if (!lines.empty() && lines.front().starts_with('@')) {
    std::string link = lines.front();
    // Each CutToken takes the first column off link, so the calls must stay in this order; what
    // remains at the end is the minimum length.
    const std::string target = CutToken(link, "\t");
    IniSectionList(chart, lines, target, true, true);
    if (lines.empty()) return false;
    const std::string one = CutToken(link, "\t");
    const std::string two = CutToken(link, "\t");
    const size_t minimum = static_cast<size_t>(std::max(0L, std::strtol(TrimSpace(link).c_str(), nullptr, 10)));
    for (std::string& line : lines) line = ReplStr(ReplStr(line, "{1}", one), "{2}", two);
    // Runs backwards so that erasing a line does not shift those still to be tested.
    if (minimum > 0)
      for (size_t i = lines.size(); i-- > 0;)
        if (GetToken(lines[i], "\t", 1).size() < minimum) lines.erase(lines.begin() + static_cast<ptrdiff_t>(i));
  }
  if (lines.empty()) return false;
  // Lines is assigned only here, after the last check, which leaves it untouched on failure.
  Lines = std::move(lines);
  return true;
}

std::string ChartEntry(std::string_view line) {
  return PadText(GetToken(line, "\t", 1), 13) + GetToken(line, "\t", 4);
}

bool ChartNeedsFunction(std::string_view section) { return section.starts_with('+'); }

std::string ChartFunctionPrefix(std::string_view function, std::string& Error) {
  const std::string f = TrimSpace(function);
  Error.clear();
  if (f.size() < 3 || f.size() > 4) Error = "Funktion muss 3 od 4 stellig sein!";
  else if (!IsDigits(f)) Error = "Funktion ist nicht numerisch!";
  return Error.empty() ? f + "." : std::string();
}

int32_t InsertChartLines(const TStrArr& Lines, const std::vector<bool>& Checked, std::string_view Prefix,
                         plat::db::TDataSet* Accounts) {
  if (Lines.empty()) return 0;
  TStrArr insert{Lines.front()};
  for (size_t i = 1; i < Lines.size() && i < Checked.size(); ++i)
    if (Checked[i]) insert.push_back(std::string(Prefix) + Lines[i]);
  if (insert.size() < 2) return 0;
  return DBImportStrings(insert, Accounts);
}

}  // namespace quv
