/*
 * Turns choices made in the data tool into texts: field lists, sort orders, filter conditions,
 * file names and column pairings. The free functions keep no state and work from their arguments.
 * TColumnMapping does keep state: its constructor fills the sorted source and target lists and
 * then runs Auto. After that, Connect moves two names out of those lists into one pair and
 * Disconnect moves them back, so a name is either offered or paired. Result puts the pairs back
 * into the header's order.
 */
#include "app/reports/datatool/DataToolText.h"

#include <algorithm>
#include <filesystem>

#include "app/data/services/Messages.h"

namespace quv {

namespace {

void SortedInsert(TStrArr& List, std::string Item) {
  // Sorts by character code, so capitals come before small letters; an equal name goes behind
  // those already there.
  List.insert(std::upper_bound(List.begin(), List.end(), Item), std::move(Item));
}

bool Remove(TStrArr& List, std::string_view Item) {
  const auto it = std::find(List.begin(), List.end(), Item);
  if (it == List.end()) return false;
  List.erase(it);
  return true;
}

}  // namespace

TStrArr FieldsByType(TDataSet* DataSet, std::string_view FieldList, std::string_view Letters) {
  TStrArr names;
  if (!DataSet) return names;
  for (std::string& name : SplitStr(DBExpandFields(DataSet, FieldList, ","), ",")) {
    if (name.empty()) continue;
    if (Letters != "*" && !InList(DBFieldType(DataSet, name), Letters)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

std::string SortText(const std::array<std::string, 3>& Boxes, bool ClientDataSet) {
  std::string text;
  for (const std::string& box : Boxes) {
    if (box.empty()) continue;
    if (!text.empty()) text += ClientDataSet ? ";" : ",";
    text += box;
  }
  return text;
}

std::string FilterText(TDataSet* DataSet, const std::array<TFilterRow, 3>& Rows,
                       const std::array<std::string, 2>& Connectors) {
  std::string text;
  for (size_t i = 0; i < Rows.size(); ++i) {
    const std::string condition = DBFilterExpr(DataSet, Rows[i].Field, Rows[i].Compare, Rows[i].Value);
    if (condition.empty()) continue;
    // Text exists only from the second row on, so i - 1 cannot fall below 0. If row 1 is
    // incomplete, row 2 opens the text and Connectors[0] is dropped.
    if (!text.empty()) text += " " + Connectors[i - 1] + " \r\n";
    text += condition;
  }
  return text;
}

std::string FilterExtension(std::string_view Filter, int FilterIndex) {
  const TStrArr parts = SplitStr(Filter, "|");
  // Descriptions and masks alternate. Index 1 of "Text|*.txt|Tabelle|*.csv" leads to part 1 * 2 +
  // 1 = 3 and gives ".csv". A mask such as "*.*" gives nothing, because a wildcard follows the
  // dot.
  const size_t masks = static_cast<size_t>(std::max(FilterIndex, 0)) * 2 + 1;
  if (masks >= parts.size()) return {};
  const std::string first = GetToken(parts[masks], ";", 1);
  const size_t dot = first.find('.');
  if (dot == std::string::npos || first.find_first_of("*?", dot) != std::string::npos) return {};
  return first.substr(dot);
}

std::string CompleteFileName(std::string_view Name, std::string_view Filter, int FilterIndex) {
  std::string name(Name);
  // A name like "Liste.2" already counts as having an extension and stays as typed.
  if (name.empty() || !std::filesystem::path(name).extension().empty()) return name;
  return name + FilterExtension(Filter, FilterIndex);
}

bool MayWriteCompleted(std::string_view Typed, std::string_view Completed) {
  if (Typed == Completed) return true;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(std::string(Completed)), ec)) return true;
  // Shown as it stands: a "/n" in a path is no line break.
  return MsgBox("\"" + std::string(Completed) + "\"\r\n" + GetText("q_overwrite_file", "Datei überschreiben?"), "q");
}

std::string SavedText(std::string_view File) {
  return "\"" + std::string(File) + "\" " + GetText("i_save", "gesichert");
}

std::string CheckedNames(const std::vector<std::pair<std::string, bool>>& Items) {
  std::string text;
  for (const auto& [name, checked] : Items)
    if (checked && !name.empty()) text += (text.empty() ? "" : ",") + name;
  return text;
}

TColumnMapping::TColumnMapping(std::string_view Header, const TStrArr& Targets) : FSep(GetSep(Header)) {
  for (const std::string& column : SplitStr(Header, FSep)) {
    // Blank columns stay in FColumns so that Result keeps their places, but they are not offered
    // for pairing.
    FColumns.push_back(TrimSpace(column));
    if (!FColumns.back().empty()) SortedInsert(FSources, FColumns.back());
  }
  for (const std::string& target : Targets)
    if (!target.empty()) SortedInsert(FTargets, target);
  Auto();
}

bool TColumnMapping::Connect(std::string_view Source, std::string_view Target) {
  // Both names are checked before either list changes, so a refused call alters nothing. The views
  // are read again after the removal and must not point into the lists' own entries; Auto passes
  // copies for this reason.
  if (std::find(FSources.begin(), FSources.end(), Source) == FSources.end() ||
      std::find(FTargets.begin(), FTargets.end(), Target) == FTargets.end())
    return false;
  Remove(FSources, Source);
  Remove(FTargets, Target);
  SortedInsert(FPairs, std::string(Source) + "->" + std::string(Target));
  return true;
}

bool TColumnMapping::Disconnect(std::string_view Pair) {
  const size_t arrow = Pair.find("->");
  if (arrow == std::string_view::npos || !Remove(FPairs, Pair)) return false;
  SortedInsert(FSources, std::string(Pair.substr(0, arrow)));
  SortedInsert(FTargets, std::string(Pair.substr(arrow + 2)));
  return true;
}

void TColumnMapping::Auto() {
  while (!FPairs.empty()) {
    const std::string pair = FPairs.front();
    Disconnect(pair);
  }
  // Connect takes at most one source away per step, so counting down keeps i inside the shrinking
  // list.
  for (size_t i = FSources.size(); i-- > 0;) {
    const std::string source = FSources[i];
    const auto target = std::find_if(FTargets.begin(), FTargets.end(), [&](const std::string& t) {
      return LowerCase(t) == LowerCase(source);
    });
    if (target != FTargets.end()) Connect(source, std::string(*target));
  }
}

std::string TColumnMapping::Result() const {
  TStrArr entries;
  for (const std::string& column : FColumns) {
    std::string entry;
    // Comparing with the "->" keeps column "Kto" from taking the pair of "KtoNr". With Nr and Ort
    // paired, the header "Nr;Name;Ort" gives "Nr->Id;;Ort->City".
    for (const std::string& pair : FPairs)
      if (!column.empty() && pair.compare(0, column.size() + 2, column + "->") == 0) entry = pair;
    entries.push_back(entry);
  }
  return StrArrJoin(entries, FSep);
}

}  // namespace quv
