#include "platform/db/Strings.h"

#include "platform/os/Exception.h"
#include "platform/os/Format.h"

namespace plat::db {

const std::string& TStringList::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw plat::os::EListError(plat::os::Format("List index out of bounds (%d)", {Index}));
  return FLines[static_cast<size_t>(Index)];
}

void TStringList::Add(std::string_view Line) {
  FLines.emplace_back(Line);
  Changed();
}

void TStringList::Clear() {
  if (FLines.empty()) return;
  FLines.clear();
  Changed();
}

std::string TStringList::Text() const {
  std::string text;
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += FLines[i];
  }
  return text;
}

void TStringList::SetText(std::string_view Value) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Value.size()) {
    size_t end = Value.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Value.size();
    lines.emplace_back(Value.substr(start, end - start));
    if (end < Value.size() && Value[end] == '\r' && end + 1 < Value.size() && Value[end + 1] == '\n') ++end;
    start = end + 1;
  }
  FLines = std::move(lines);
  Changed();
}

void TStringList::Assign(const TStringList& Source) {
  if (&Source == this) return;
  FLines = Source.FLines;
  Changed();
}

void TStringList::EndUpdate() {
  if (FUpdateCount == 0 || --FUpdateCount > 0 || !FChangedInUpdate) return;
  FChangedInUpdate = false;
  if (OnChange) OnChange();
}

void TStringList::Changed() {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  if (OnChange) OnChange();
}

}  // namespace plat::db
