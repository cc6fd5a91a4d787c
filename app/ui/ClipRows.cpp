#include "app/ui/ClipRows.h"

#include "app/data/books/TableExchange.h"

namespace quv {

namespace {

constexpr std::string_view kBreak = "¦";

bool NeedsQuotes(std::string_view Value) {
  return Value.find('\t') != std::string_view::npos || Value.find(kBreak) != std::string_view::npos ||
         (!Value.empty() && Value[0] == '"');
}

std::string ClipValue(std::string_view Value) { return NeedsQuotes(Value) ? QuoteValue(Value) : OneLine(Value); }

bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }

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
    if (Text[pos] != '"' || !ReadQuotedValue(Text, pos, "\t", value)) value = ReadPlain(Text, pos);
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
