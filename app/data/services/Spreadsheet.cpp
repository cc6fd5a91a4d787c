/*
 * Builds worksheet records in memory and writes them to a stream, one at a time or for a whole
 * text. A record's length stands before its data, so the bytes are collected first and go out in
 * one write once the length is known. TextToXls puts all records of a sheet into a byte stream
 * (begin mark, cells line by line, end mark) and touches the file only when that stream is
 * complete. Code that writes its own cells must keep the same order of marks and cells.
 */
#include "app/data/services/Spreadsheet.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <charconv>
#include <cstring>

#include "app/data/services/Messages.h"
#include "app/data/services/Texts.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/BytesStream.h"
#include "platform/os/Charset.h"
#include "platform/os/Format.h"

namespace quv {
namespace {

static_assert(std::endian::native == std::endian::little, "records are written in the machine's byte order");

class TRecord {
public:
  // The second word holds the place of the length, which WriteTo fills in.
  explicit TRecord(uint16_t number) { Word(number), Word(0); }
  TRecord& Word(uint16_t w) {
    FBytes.append(reinterpret_cast<const char*>(&w), 2);
    return *this;
  }
  TRecord& Bytes(std::string_view b) {
    FBytes.append(b);
    return *this;
  }
  void WriteTo(plat::os::TStream& stream) {
    // The four bytes of number and length do not count: a number cell of 18 bytes stores 14.
    const uint16_t length = static_cast<uint16_t>(FBytes.size() - 4);
    std::memcpy(FBytes.data() + 2, &length, 2);
    stream.WriteBuffer(FBytes.data(), static_cast<int32_t>(FBytes.size()));
  }

private:
  std::string FBytes;
};

TRecord Cell(uint16_t number, int col, int row) {
  // Tested before the casts to 16 bits, which would turn row 65536 into row 0. The message counts
  // from 1 as the user sees it.
  if (row < 0 || row > XlsMaxRow || col < 0 || col > XlsMaxCol)
    RaiseMsg(plat::os::Format(
        "Eine Tabellendatei fasst nur die Zeilen 1 bis 65536 und die Spalten 1 bis 65536; "
        "Zeile %d, Spalte %d kann nicht geschrieben werden.",
        {row + 1, col + 1}));
  TRecord r(number);
  r.Word(static_cast<uint16_t>(row)).Word(static_cast<uint16_t>(col)).Word(0);
  return r;
}

bool IsBlank(std::string_view token) {
  return std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

bool IsWord(std::string_view word, std::string_view a, std::string_view b) {
  const std::string w = LowerCase(word);
  return w == a || w == b;
}

}  // namespace

void XlsMark(plat::os::TStream& stream, std::string_view word) {
  if (IsWord(word, "bof", "begin"))
    TRecord(0x0809).Word(0).Word(0x0010).Word(0).Word(0).WriteTo(stream);
  else if (IsWord(word, "eof", "end"))
    TRecord(0x000A).WriteTo(stream);
}

void XlsNumber(plat::os::TStream& stream, int col, int row, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  Cell(0x0203, col, row).Bytes(std::string_view(reinterpret_cast<const char*>(&bits), 8)).WriteTo(stream);
}

void XlsLabel(plat::os::TStream& stream, int col, int row, std::string_view text) {
  std::string ansi = plat::os::Utf8ToAnsi(ReplStr(text, "\r\n", "\n"));
  // Cut after the conversion, where each character is one byte. Row, column, a zero word and the
  // text length take 8 bytes, and 65527 + 8 = 65535 is the most the 16-bit record length can hold.
  if (ansi.size() > XlsMaxLabel) ansi.resize(XlsMaxLabel);
  Cell(0x0204, col, row).Word(static_cast<uint16_t>(ansi.size())).Bytes(ansi).WriteTo(stream);
}

bool XlsNumberToken(std::string_view token, double& value) {
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  const bool negative = token.starts_with('-');
  if (negative || token.starts_with('+')) token.remove_prefix(1);
  // from_chars would also take "inf", "nan" and a sign of its own
  if (token.empty() || !(std::isdigit(static_cast<unsigned char>(token.front())) || token.front() == '.')) return false;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value, std::chars_format::general);
  // The whole token must be used up: "12a" and "1,5" are refused, as is a number too large for a
  // double. The value counts only when the result is true, since "12a" has already stored 12.
  if (ec != std::errc() || ptr != end) return false;
  if (negative) value = -value;
  return true;
}

bool TextToXls(std::string_view text, std::string_view file, std::string_view sep, bool numbers) {
  if (text.empty()) return false;
  const TStrArr lines = TextToStrArr(text);
  // Settled once for all lines; CutToken with an empty separator would detect it anew for each
  // token.
  const std::string separator = sep.empty() && !lines.empty() ? GetSep(lines.front()) : std::string(sep);
  plat::os::TBytesStream out;
  XlsMark(out, "bof");
  for (size_t r = 0; r < lines.size(); ++r) {
    std::string rest = lines[r];
    for (int col = 0; !rest.empty(); ++col) {
      const std::string token = CutToken(rest, separator);
      // The column still advances: "a,,5" puts 5 into column 2.
      if (IsBlank(token)) continue;
      // Limited before the cast so that a huge line index cannot turn negative; Cell then refuses
      // the row.
      const int row = static_cast<int>(std::min<size_t>(r, INT32_MAX));
      double value;
      if (numbers && XlsNumberToken(token, value))
        XlsNumber(out, col, row, value);
      else
        XlsLabel(out, col, row, token);
    }
  }
  XlsMark(out, "eof");
  plat::os::SaveFileAtomic(std::string(file), out.Bytes());
  return true;
}

}  // namespace quv
