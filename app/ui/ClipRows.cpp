#include "app/ui/ClipRows.h"

namespace quv {

namespace {

constexpr std::string_view kBreak = "¦";

bool NeedsQuotes(std::string_view Value) {
  return Value.find('\t') != std::string_view::npos || Value.find(kBreak) != std::string_view::npos ||
         (!Value.empty() && Value[0] == '"');
}

std::string ClipValue(std::string_view Value) {
  std::string out;
  if (NeedsQuotes(Value)) {
    out += '"';
    for (char c : Value) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
    return out;
  }
  for (size_t i = 0; i < Value.size(); ++i) {
    if (Value[i] == '\r') {
      if (i + 1 < Value.size() && Value[i + 1] == '\n') ++i;
      out += kBreak;
    } else if (Value[i] == '\n') {
      out += kBreak;
    } else {
      out += Value[i];
    }
  }
  return out;
}

bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }

// Reads a quoted value starting at Pos (on its opening quote); true with
// Pos after the closing quote when that quote ends the value.
bool ReadQuoted(std::string_view Text, size_t& Pos, std::string& Value) {
  size_t i = Pos + 1;
  std::string value;
  while (i < Text.size()) {
    if (Text[i] == '"') {
      if (i + 1 < Text.size() && Text[i + 1] == '"') {
        value += '"';
        i += 2;
        continue;
      }
      ++i;
      if (i < Text.size() && Text[i] != '\t' && !IsLineEnd(Text[i])) return false;
      Value = std::move(value);
      Pos = i;
      return true;
    }
    value += Text[i++];
  }
  return false;
}

// Reads a plain value up to the next tab or line end; "¦" becomes CR LF.
std::string ReadPlain(std::string_view Text, size_t& Pos) {
  std::string value;
  while (Pos < Text.size() && Text[Pos] != '\t' && !IsLineEnd(Text[Pos])) {
    if (Text.compare(Pos, kBreak.size(), kBreak) == 0) {
      value += "\r\n";
      Pos += kBreak.size();
    } else {
      value += Text[Pos++];
    }
  }
  return value;
}

}  // namespace

std::string ClipLine(const TClipRow& Values) {
  std::string line;
  for (size_t i = 0; i < Values.size(); ++i) {
    if (i > 0) line += '\t';
    line += ClipValue(Values[i]);
  }
  return line;
}

std::vector<TClipRow> ClipRows(std::string_view Text) {
  std::vector<TClipRow> rows;
  TClipRow row;
  size_t pos = 0;
  while (pos < Text.size()) {
    std::string value;
    if (Text[pos] != '"' || !ReadQuoted(Text, pos, value)) value = ReadPlain(Text, pos);
    row.push_back(std::move(value));
    if (pos < Text.size() && Text[pos] == '\t') {
      ++pos;
      if (pos == Text.size()) row.emplace_back();
      continue;
    }
    // The line ends here (CR LF, LF or CR) or the text does.
    if (pos < Text.size() && Text[pos] == '\r') ++pos;
    if (pos < Text.size() && Text[pos] == '\n') ++pos;
    if (!(row.size() == 1 && row[0].empty())) rows.push_back(std::move(row));
    row.clear();
  }
  if (!row.empty()) rows.push_back(std::move(row));  // the text ended on a tab
  return rows;
}

}  // namespace quv
