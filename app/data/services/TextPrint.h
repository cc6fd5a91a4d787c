#pragma once
// Printing plain text lines with a page header on the printer in use
// (plat::gui::LinePrinter).
#include <string_view>

namespace quv {

// The lines a page holds below its header when the text makes its own pages.
inline constexpr int PrintLinesPerPage = 70;

// Prints the lines of the text (CR LF or LF) as one job named after the
// application, then shows "Druck beendet".
//   font    "A" Arial, "C" Courier new, "T" Times Roman, another text a font
//           name (9 pt, fixed pitch); empty keeps the printer's font;
//   header  printed at the top of each page after two empty lines, with
//           "#d" today's date, "#t" the time and "#p" the page number, and
//           followed by `width` dashes;
//   width   above 0: a new page every 70 lines (a form feed before each
//           header but the first); with width 0 or no header the printer
//           breaks the pages where they are full;
//   margin  blanks in front of every printed line.
void PrintLines(std::string_view text, std::string_view header, std::string_view font, int width, int margin);

}  // namespace quv
