#pragma once
// Spreadsheet files in the binary worksheet format, as small as a
// spreadsheet program still opens them: a begin-of-file record, number and
// label cells, an end-of-file record, nothing else. A record is a 16-bit
// record number, the 16-bit length of its data, then the data; numbers are
// little-endian, rows and columns count from 0 and fit 16 bits.
//
//   begin of file  09 08 | 08 00 | 00 00 10 00 00 00 00 00       12 bytes
//   number cell    03 02 | 0E 00 | row col 00 00 IEEE double    18 bytes
//   label cell     04 02 | 8+n   | row col 00 00 n text          12+n bytes
//   end of file    0A 00 | 00 00                                  4 bytes
//
// Label texts are stored in Windows-1252 with every CR LF as a lone LF.
#include <cstdint>
#include <string_view>

#include "platform/os/Stream.h"

namespace quv {

// The last row and column a cell can stand in.
inline constexpr int XlsMaxRow = 65535;
inline constexpr int XlsMaxCol = 65535;
// The most bytes a label holds; longer texts are cut there.
inline constexpr size_t XlsMaxLabel = 65527;

// The bytes the records below take in the file: the begin and end marks
// together, a number cell, and a label cell of a text of that many bytes
// (as cut), so that a writer can size its output once.
inline constexpr size_t XlsMarkBytes = 12 + 4;
inline constexpr size_t XlsNumberBytes = 18;
inline constexpr size_t XlsLabelBytes(size_t TextBytes) { return 12 + (TextBytes < XlsMaxLabel ? TextBytes : XlsMaxLabel); }

// "bof" or "begin" writes the begin-of-file record, "eof" or "end" the
// end-of-file record (any case); other words write nothing.
void XlsMark(plat::os::TStream& stream, std::string_view word);
// A cell outside rows and columns 0 to 65535 raises an error and writes
// nothing, so that a long export never wraps round onto its first rows.
void XlsNumber(plat::os::TStream& stream, int col, int row, double value);
void XlsLabel(plat::os::TStream& stream, int col, int row, std::string_view text);

// Writes a text of lines (CR LF or LF) and tokens as a spreadsheet file, one
// row a line, one column a token; the separator is detected in the first
// line (GetSep) when none is given. A token that is blank produces no cell
// but takes its column; with `numbers` a token that reads whole as a number
// (decimal point ".", optional exponent, leading blanks) becomes a number
// cell, every other token a label with its text as cut. False for empty
// text. The file is replaced whole at the end: a text of more than 65,536
// lines raises an error before anything is written, and a failure leaves
// the old file as it was.
bool TextToXls(std::string_view text, std::string_view file, std::string_view sep = {}, bool numbers = false);

// The number a token stands for, when it reads whole as one.
bool XlsNumberToken(std::string_view token, double& value);

}  // namespace quv
