/*
 * Tests of the writer of simple binary spreadsheet files: records put one after another into a
 * stream, and TextToXls, which splits a text into cells and writes a whole file. Small outputs are
 * compared byte by byte; larger ones go through ReadCells, a strict parser that rejects unknown
 * records, wrong lengths and bytes left over. Where Python's xlrd is installed, an independent
 * reader checks the file as well. The limits of 16-bit rows and label lengths get tests of their
 * own.
 */
#include "app/data/services/Spreadsheet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <variant>

#include "platform/os/BytesStream.h"
#include "platform/os/Exception.h"
#include "tests/platform/os/TempDir.h"

using namespace quv;

namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A cell as a spreadsheet program reads it back.
struct TCell {
  int Row, Col;
  std::variant<double, std::string> Value;  // labels in Windows-1252
  bool operator==(const TCell&) const = default;
};

// Low byte first: the bytes 09 08 give 0x0809. The casts to unsigned char keep bytes from 0x80 up
// from being sign-extended where char is signed.
uint16_t Word(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Our own reader of the records: the file must be exactly a begin-of-file
// record, cells, and an end-of-file record, each as long as it says.
std::vector<TCell> ReadCells(const std::string& b) {
  std::vector<TCell> cells;
  size_t at = 0;
  bool begun = false, ended = false;
  // A record starts with two words, its number and the length of its data, so fewer than four
  // remaining bytes can't be one. Such a rest is caught by the size check after the loop.
  while (at + 4 <= b.size()) {
    const uint16_t number = Word(b, at), length = Word(b, at + 2);
    const size_t data = at + 4;
    EXPECT_LE(data + length, b.size());
    EXPECT_FALSE(ended) << "a record after the end";
    if (number == 0x0809) {
      EXPECT_FALSE(begun);
      EXPECT_EQ(b.substr(data, length), std::string("\x00\x00\x10\x00\x00\x00\x00\x00", 8));
      begun = true;
    } else if (number == 0x000A) {
      EXPECT_EQ(length, 0);
      ended = true;
    } else if (number == 0x0203) {
      // 14 bytes: row and column with two each, two more that are not looked at, and the eight of
      // the double.
      EXPECT_EQ(length, 14);
      double v;
      // Copied byte by byte, since the offset in the string need not be aligned for a double.
      std::memcpy(&v, b.data() + data + 6, 8);
      cells.emplace_back(Word(b, data), Word(b, data + 2), v);
    } else if (number == 0x0204) {
      // The text length stands at offset 6 and the text starts at 8, so the record must be 8 + n
      // long.
      const uint16_t n = Word(b, data + 6);
      EXPECT_EQ(length, 8 + n);
      cells.emplace_back(Word(b, data), Word(b, data + 2), b.substr(data + 8, n));
    } else {
      ADD_FAILURE() << "record " << number;
    }
    at = data + length;
  }
  // The loop moves on by the stated lengths, so ending exactly at the size proves that they fit
  // together with nothing left over.
  EXPECT_EQ(at, b.size());
  EXPECT_TRUE(begun && ended);
  return cells;
}

// The cells as the spreadsheet reader of Python's xlrd sees them, one line
// "row col value" each; empty when the reader is not installed.
std::string XlrdCells(const std::string& file) {
  const char* python = "/usr/bin/python3";
  if (::access(python, X_OK) != 0) return {};
  const std::string script =
      "import sys\n"
      "try:\n"
      "    import xlrd\n"
      "except ImportError:\n"
      "    sys.exit(3)\n"
      "s = xlrd.open_workbook(sys.argv[1], encoding_override='cp1252').sheet_by_index(0)\n"
      "for r in range(s.nrows):\n"
      "    for c in range(s.ncols):\n"
      "        v = s.cell_value(r, c)\n"
      "        if v != '': print(r, c, repr(v))\n";
  // The script travels in an environment variable, so its quotes and line breaks need no escaping
  // for the shell. The file name stands in single quotes and must not contain one.
  const std::string cmd = std::string(python) + " -c \"$QUV_SCRIPT\" '" + file + "'";
  ::setenv("QUV_SCRIPT", script.c_str(), 1);
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = ::pclose(p);
    // The script exits with 3 when xlrd can't be imported. That counts as not installed and not as
    // a failure.
    if (WEXITSTATUS(rc) == 3) return {};
    EXPECT_EQ(rc, 0) << out;
  }
  return out;
}

}  // namespace

TEST(Spreadsheet, OneNumberCellIsThirtyFourBytes) {
  plat::os::TBytesStream s;
  XlsMark(s, "bof");
  // The column comes before the row in the call, but the file stores the row first: column 1, row
  // 0 gives 00 00 01 00.
  XlsNumber(s, 1, 0, 1.5);
  XlsMark(s, "EOF");
  EXPECT_EQ(s.Bytes(), std::string("\x09\x08\x08\x00\x00\x00\x10\x00\x00\x00\x00\x00"
                                   "\x03\x02\x0E\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\xF8\x3F"
                                   "\x0A\x00\x00\x00",
                                   34));
  EXPECT_EQ(s.Bytes().size(), XlsMarkBytes + XlsNumberBytes);
  plat::os::TBytesStream other;
  XlsMark(other, "Begin");
  XlsMark(other, "nothing");
  XlsMark(other, "end");
  // Bytes 12 to 29 are the number record. Without them the two marks remain, so "Begin" equals
  // "bof", "end" equals "EOF", and the unknown word wrote nothing.
  EXPECT_EQ(other.Bytes(), s.Bytes().substr(0, 12) + s.Bytes().substr(30));
}

TEST(Spreadsheet, LabelIsWindows1252WithLineFeeds) {
  plat::os::TBytesStream s;
  XlsLabel(s, 2, 3, "\xC3\x84\r\nB");  // "Ä" CR LF "B"
  // Five bytes of UTF-8 shrink to three: Ä becomes C4 and CR LF becomes 0A. The length 0B is 8 +
  // 3, and with the 4-byte head that makes 15.
  EXPECT_EQ(s.Bytes(), std::string("\x04\x02\x0B\x00\x03\x00\x02\x00\x00\x00\x03\x00\xC4\x0A\x42", 15));
  EXPECT_EQ(s.Bytes().size(), XlsLabelBytes(3));
}

TEST(Spreadsheet, TextToXlsCells) {
  TTempDir dir;
  const std::string file = dir / "t.xls";
  // With an empty separator the semicolon is found from the text. The empty piece before B writes
  // no cell but still counts as column 0, so B lands in column 1.
  ASSERT_TRUE(TextToXls("A;1.5\r\n;B", file, "", true));
  const std::vector<TCell> expected{{0, 0, std::string("A")}, {0, 1, 1.5}, {1, 1, std::string("B")}};
  EXPECT_EQ(ReadCells(ReadFile(file)), expected);

  // a decimal comma is text; without the numbers flag every token is
  ASSERT_TRUE(TextToXls("x\t1,5\t 2e3\t \t-.5\n", file, "", true));
  // The piece holding just a blank writes no cell either, so column 3 is missing and -.5 stands in
  // column 4.
  EXPECT_EQ(ReadCells(ReadFile(file)),
            (std::vector<TCell>{{0, 0, std::string("x")}, {0, 1, std::string("1,5")}, {0, 2, 2000.0}, {0, 4, -0.5}}));
  ASSERT_TRUE(TextToXls("1.5|2", file, "|", false));
  EXPECT_EQ(ReadCells(ReadFile(file)), (std::vector<TCell>{{0, 0, std::string("1.5")}, {0, 1, std::string("2")}}));

  // An empty text returns false and must not leave an empty file behind.
  EXPECT_FALSE(TextToXls("", dir / "empty.xls"));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.xls"));
}

TEST(Spreadsheet, NumberTokens) {
  const std::pair<const char*, double> numbers[] = {
      {"1.5", 1.5}, {"  42", 42}, {"-3", -3}, {"+7", 7}, {"1e3", 1000}, {"2.5E-1", 0.25}, {".5", 0.5}, {"5.", 5}};
  for (const auto& [text, value] : numbers) {
    double v = 0;
    EXPECT_TRUE(XlsNumberToken(text, v)) << text;
    EXPECT_EQ(v, value) << text;
  }
  // Blanks are allowed before a number but not after it. The C function strtod would take inf, nan
  // and 0x1F, so its verdict alone isn't enough.
  for (const char* text : {"1,5", "1.5 ", "12 EUR", "", " ", "inf", "nan", "0x1F", "--1", "+-1", "1e", "e3", "."}) {
    double v;
    EXPECT_FALSE(XlsNumberToken(text, v)) << text;
  }
}

// Rows are 16-bit numbers in the file. Row 65,536 used to be written as row
// 0 and overwrite the first row in every spreadsheet program; now the writer
// refuses it, and a text with too many lines leaves the old file alone.
TEST(Spreadsheet, NeverWrapsItsRowNumbers) {
  plat::os::TBytesStream s;
  XlsNumber(s, 0, XlsMaxRow, 1);
  const std::string before = s.Bytes();
  EXPECT_THROW(XlsNumber(s, 0, XlsMaxRow + 1, 2), plat::os::Exception);
  EXPECT_THROW(XlsLabel(s, XlsMaxCol + 1, 0, "x"), plat::os::Exception);
  EXPECT_THROW(XlsLabel(s, -1, 0, "x"), plat::os::Exception);
  // A refused cell must not leave half a record in the stream, so the limits have to be checked
  // before the first byte goes out.
  EXPECT_EQ(s.Bytes(), before);

  TTempDir dir;
  const std::string file = dir / "big.xls";
  std::ofstream(file) << "old";
  std::string text = "first\n";
  // "first" and XlsMaxRow more lines make 65,536 rows, numbered 0 to 65,535: the largest text that
  // fits.
  for (int i = 1; i <= XlsMaxRow; ++i) text += "1\n";
  EXPECT_TRUE(TextToXls(text, file, ";", true));
  const std::vector<TCell> full = ReadCells(ReadFile(file));
  ASSERT_EQ(full.size(), 65536u);
  EXPECT_EQ(full.back(), (TCell{XlsMaxRow, 0, 1.0}));

  std::ofstream(file, std::ios::trunc) << "old";
  try {
    TextToXls(text + "last\n", file, ";", true);
    FAIL() << "no error";
  } catch (const plat::os::Exception& e) {
    // The message names the number of lines in the text, one more than fit.
    EXPECT_NE(e.Message().find("65537"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(ReadFile(file), "old");
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().filename(), "big.xls") << "a temporary file was left";
}

TEST(Spreadsheet, LongLabelIsCutToWhatTheRecordHolds) {
  plat::os::TBytesStream s;
  XlsMark(s, "bof");
  XlsLabel(s, 0, 0, std::string(70000, 'x'));
  XlsMark(s, "eof");
  // The length has 16 bits and can't express 70,000. XlsLabelBytes has to apply the same cut as
  // XlsLabel, or sizes computed beforehand would be wrong.
  EXPECT_EQ(s.Bytes().size(), XlsMarkBytes + XlsLabelBytes(70000));
  const std::vector<TCell> cells = ReadCells(s.Bytes());
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].Value, (std::variant<double, std::string>(std::string(XlsMaxLabel, 'x'))));
}

TEST(Spreadsheet, ASpreadsheetReaderOpensTheFile) {
  TTempDir dir;
  const std::string file = dir / "r.xls";
  ASSERT_TRUE(TextToXls("Konto;Betrag\r\n4711;-12.5\r\n\xC3\x84nderung;1e3", file, "", true));
  const std::string seen = XlrdCells(file);
  if (seen.empty()) GTEST_SKIP() << "xlrd for /usr/bin/python3 is not installed";
  // The reader returns numbers as floats, hence 4711.0, while a quoted value was stored as a
  // label.
  EXPECT_EQ(seen,
            "0 0 'Konto'\n0 1 'Betrag'\n1 0 4711.0\n1 1 -12.5\n2 0 '\xC3\x84nderung'\n2 1 1000.0\n");
}
