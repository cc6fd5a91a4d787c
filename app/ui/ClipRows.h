#pragma once
// Records on the clipboard: lines separated by CR LF, values by a tab, as
// spreadsheet programs exchange cells. The pair below is the only reader
// and writer, so that what the navigator copies it pastes back unchanged:
//   - a plain value is written as it is, its line breaks as "¦";
//   - a value that holds a tab or "¦", or begins with a double quote, is
//     written inside double quotes with inner quotes doubled, line breaks
//     kept, and read back whole;
//   - an unquoted "¦" is read as a line break (CR LF), so a memo's lines
//     come back.
#include <string>
#include <string_view>
#include <vector>

namespace quv {

using TClipRow = std::vector<std::string>;

// One line of values, without its line end.
std::string ClipLine(const TClipRow& Values);
// The rows of a clipboard text; empty lines are skipped. A quote that does
// not close before a tab or the line's end leaves the value as it stands.
std::vector<TClipRow> ClipRows(std::string_view Text);

}  // namespace quv
