/*
 * Tests what becomes of a prepared report: a PDF file, a print job or a drawing on an image. The
 * fixture prepares a journal of 60 rows, long enough for two pages, and each test sends it to one
 * output. PDF files are read back with the command line tools pdfinfo and pdftotext, which must be
 * installed; drawings are checked by counting dark pixels or looking at a colour.
 */
#include "platform/report/Output.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <cstdio>
#include <filesystem>

#include "platform/report/Report.h"
#include "tests/platform/report/ReportTestSupport.h"

namespace {

namespace fs = std::filesystem;
using plat::report::EReportError;
using plat::report::TDataSetSource;
using plat::report::TReport;
using plat::report::TSourceList;

// The value of "Key:" in pdfinfo's output.
std::string InfoValue(const std::string& Info, const std::string& Key) {
  const size_t at = Info.find(Key + ":");
  // A missing key gives an empty text, as does the empty output of a tool that could not be
  // started.
  if (at == std::string::npos) return {};
  size_t v = at + Key.size() + 1;
  while (v < Info.size() && Info[v] == ' ') ++v;
  return Info.substr(v, Info.find('\n', v) - v);
}

// Returns what the command writes to its standard output; its exit code is not passed on.
std::string Shell(const std::string& Command) {
  std::string out;
  if (FILE* p = popen(Command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A journal-like template of 60 rows: name at the left, amount right-aligned.
class ReportOutput : public ::testing::Test {
protected:
  void SetUp() override {
    quvtest::App();
    std::vector<std::pair<std::string, double>> rows;
    // Row 7 gets an amount with a thousands separator, much wider than the 3,00 of row 2, so that
    // the alignment test has two different widths to compare.
    for (int i = 1; i <= 60; ++i) rows.push_back({"Zeile " + std::to_string(i), i == 7 ? 1234.56 : i * 1.5});
    Data = quvtest::Rows(rows);
    Source = std::make_unique<TDataSetSource>("t.rows", Data.get());
    Sources.Add(*Source);
    // The process number keeps test programs running at the same time out of each other's folders.
    Dir = fs::temp_directory_path() / ("report_output_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // The result refers to the fixture's Report, so another call replaces what an earlier reference
  // shows.
  const plat::report::TPreparedReport& Prepare(const std::string& Orientation) {
    Report.LoadFromText(quvtest::Template(
        R"(<pageheader height="10"><text left="0" top="0" width="100" height="8" bold="1" size="14">Journal</text></pageheader>
<pagefooter height="6">
  <line left="0" top="0" width="185" height="0"/>
  <text left="135" top="1" width="50" height="5" align="right">Seite: [Page#]</text>
</pagefooter>
<data source="rows" height="6">
  <text left="0" top="0" width="60" height="5">[rows."Name"]</text>
  <text left="120" top="0" width="40" height="5" align="right" format="%2.2n">[rows."Betrag"]</text>
</data>)",
        "<source ref=\"t.rows\"/>",
        "<page paper=\"A4\" orientation=\"" + Orientation + "\" left=\"15\" right=\"10\" top=\"10\" bottom=\"10\"/>"));
    Report.SetSources(&Sources);
    Report.Prepare();
    return Report.Prepared();
  }

  std::unique_ptr<plat::db::TMemDataSet> Data;
  std::unique_ptr<TDataSetSource> Source;
  TSourceList Sources;
  TReport Report;
  fs::path Dir;
};

TEST_F(ReportOutput, PdfHasA4PagesPageNumbersAndRightAlignedAmounts) {
  const struct {
    const char* Orientation;
    const char* Size;
  } cases[] = {{"portrait", "595 x 842"}, {"landscape", "842 x 595"}};
  for (const auto& c : cases) {
    const std::string file = (Dir / (std::string(c.Orientation) + ".pdf")).string();
    plat::report::ExportPdf(Prepare(c.Orientation), file, "Journal");
    const std::string info = Shell("pdfinfo '" + file + "'");
    // A4 measures 210 x 297 mm, which is 595 x 842 points of 1/72 inch.
    EXPECT_EQ(InfoValue(info, "Page size"), std::string(c.Size) + " pts (A4)") << info;
    // The leading "0" turns an empty value into 0, so a missing page count fails the check instead
    // of making stoi throw.
    EXPECT_GE(std::stoi("0" + InfoValue(info, "Pages")), 2);
    EXPECT_EQ(InfoValue(info, "Pages"), std::to_string(Report.Prepared().Pages.size()));
    const std::string text = Shell("pdftotext -layout '" + file + "' -");
    EXPECT_NE(text.find("Seite: 1"), std::string::npos);
    EXPECT_NE(text.find("Seite: 2"), std::string::npos);
    // Right-aligned: the long amount and a short one end in the same column.
    auto endOf = [&](const std::string& line, const std::string& value) {
      // The callers end the name with a space, otherwise "Zeile 2" could also match "Zeile 20".
      const size_t at = text.find(line);
      EXPECT_NE(at, std::string::npos) << line;
      const size_t lineEnd = text.find('\n', at);
      // Searching backwards from the end of the line finds the amount in this row, not the same
      // digits further down.
      const size_t v = text.rfind(value, lineEnd);
      // The two parts add up to the distance from the line break before the row to the end of the
      // amount, which is its right-hand column.
      return at - text.rfind('\n', at) + (v - at) + value.size();
    };
    EXPECT_EQ(endOf("Zeile 7 ", "1.234,56"), endOf("Zeile 2 ", "3,00")) << text.substr(0, 800);
    // Written again, the file is replaced whole.
    plat::report::ExportPdf(Report.Prepared(), file, "Journal");
    EXPECT_EQ(InfoValue(Shell("pdfinfo '" + file + "'"), "Pages"), std::to_string(Report.Prepared().Pages.size()));
  }
}

TEST_F(ReportOutput, FailedWritesLeaveNoFileBehind) {
  Prepare("portrait");
  const fs::path missing = Dir / "no" / "such" / "folder.pdf";
  // The folders above the file do not exist, so the export has to raise and must not create them.
  EXPECT_THROW(plat::report::ExportPdf(Report.Prepared(), missing.string()), EReportError);
  EXPECT_FALSE(fs::exists(missing));
  // A report without pages is refused before anything is left on disk.
  EXPECT_THROW(plat::report::ExportPdf(plat::report::TPreparedReport{}, (Dir / "empty.pdf").string()), EReportError);
  EXPECT_FALSE(fs::exists(Dir / "empty.pdf"));
}

TEST_F(ReportOutput, PrintsTheChosenPagesAndCopiesWithoutADialog) {
  const auto& r = Prepare("portrait");
  ASSERT_GE(r.Pages.size(), 2u);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const std::string file = (Dir / "printed.pdf").string();
  printer.setOutputFileName(QString::fromStdString(file));
  plat::report::Print(r, printer, 2, 2, 2);
  const std::string info = Shell("pdfinfo '" + file + "'");
  // Two copies of page 2 alone make two pages, and the text of page 1 must not appear in either.
  EXPECT_EQ(InfoValue(info, "Pages"), "2") << info;
  const std::string text = Shell("pdftotext -layout '" + file + "' -");
  EXPECT_EQ(text.find("Seite: 1"), std::string::npos);
  EXPECT_NE(text.find("Seite: 2"), std::string::npos);
  EXPECT_THROW(plat::report::Print(r, printer, 1, 5, 3), EReportError);
}

TEST_F(ReportOutput, APageDrawsAtAnyScale) {
  const auto& r = Prepare("portrait");
  for (double scale : {1.0, 4.0}) {
    // The scale is in pixels per millimetre, so the image covers exactly one A4 page.
    QImage img(static_cast<int>(210 * scale), static_cast<int>(297 * scale), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    plat::report::DrawPage(p, r, 0, scale);
    p.end();
    // The footer line at 287 mm less its band: dark pixels across its width.
    const int y = static_cast<int>((297 - 10 - 6) * scale);
    int dark = 0;
    // Three pixel rows around the expected height allow for rounding. The line is 185 mm long, so
    // 150 mm worth of dark pixels proves it was drawn at this scale.
    for (int dy = -1; dy <= 1; ++dy)
      for (int x = 0; x < img.width(); ++x) dark += qGray(img.pixel(x, y + dy)) < 128 ? 1 : 0;
    EXPECT_GT(dark, static_cast<int>(150 * scale)) << scale;
  }
}

TEST_F(ReportOutput, PicturesAndRichTextThroughTheConverterHook) {
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  // The converter is set for the whole program, so it is cleared again below to keep it out of
  // other tests.
  plat::report::SetRichTextConverter([](const std::string& Content) { return "<p><b>" + Content + "</b></p>"; });
  Report.LoadFromText(quvtest::Template(
      "<title height=\"30\"><picture left=\"0\" top=\"0\" width=\"20\" height=\"20\">" + png.toBase64().toStdString() +
          "</picture><rich left=\"30\" top=\"0\" width=\"30\" height=\"5\" grow=\"1\">Kopf [rows.Name] mit "
          "einem langen Text, der umbricht und w\u00e4chst</rich></title>",
      "<source ref=\"t.rows\"/>"));
  Report.SetSources(&Sources);
  Report.Prepare();
  plat::report::SetRichTextConverter({});
  const auto& page = Report.Prepared().Pages.at(0);
  ASSERT_EQ(page.Items.size(), 2u);
  EXPECT_EQ(page.Items[0].Kind, plat::report::TItemKind::Picture);
  EXPECT_EQ(page.Items[1].Kind, plat::report::TItemKind::Rich);
  // These 18 characters show both steps: the field was replaced by the first row's name, and the
  // converter's tags surround the text. The hook is already cleared here, so the prepared item
  // holds the converted text itself.
  EXPECT_EQ(page.Text(page.Items[1]).substr(0, 18), "<p><b>Kopf Zeile 1");
  EXPECT_GT(page.Items[1].H, 5.0f);
  QImage img(210 * 2, 297 * 2, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  plat::report::DrawPage(p, Report.Prepared(), 0, 2.0);
  p.end();
  // With margins of 15 and 10 mm, this is the middle of the 20 mm picture at 2 pixels per
  // millimetre.
  EXPECT_EQ(img.pixelColor((15 + 10) * 2, (10 + 10) * 2), QColor(Qt::red));
  int dark = 0;
  // The area starts at 15 + 30 = 45 mm, where the rich text lies, and leaves out the picture,
  // which ends at 35 mm.
  for (int y = 10 * 2; y < 20 * 2; ++y)
    for (int x = 45 * 2; x < 75 * 2; ++x) dark += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
  EXPECT_GT(dark, 20);
}

}  // namespace
