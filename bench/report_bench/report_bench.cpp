// A journal report of 50,000 postings (about 1,000 A4 pages): prepared by
// the report component and written to PDF, beside the floor, a plain loop
// that formats the same texts and draws them with QPainter into QPdfWriter
// page by page at the same places. Both write the same number of pages,
// checked before timing. Counters: pages per second, the display list's
// bytes per prepared page, and the process's peak resident memory.
// Offscreen platform.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/db/MemDataSet.h"
#include "platform/os/Format.h"
#include "platform/report/Output.h"
#include "platform/report/Report.h"

namespace {

constexpr int Rows = 50000;
constexpr float RowHeight = 5;
constexpr float Left = 15, Top = 10, Bottom = 10, HeaderHeight = 12, FooterHeight = 6;
// The columns: left edge, width, right-aligned.
struct TColumn {
  const char* Field;
  float Left, Width;
  bool Right;
};
constexpr TColumn Columns[] = {{"Ref", 0, 12, true},      {"Datum", 13, 20, false}, {"Beleg", 34, 14, false},
                               {"SKto", 49, 18, false},   {"HKto", 68, 18, false},  {"Text", 87, 63, false},
                               {"Betrag", 151, 34, true}};

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "report_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

plat::db::TMemDataSet& Journal() {
  static std::unique_ptr<plat::db::TMemDataSet> ds = [] {
    auto d = std::make_unique<plat::db::TMemDataSet>();
    d->FieldDefs().Add("Ref", plat::db::ftInteger);
    d->FieldDefs().Add("Datum", plat::db::ftDate);
    d->FieldDefs().Add("Beleg", plat::db::ftString, 12);
    d->FieldDefs().Add("SKto", plat::db::ftString, 12);
    d->FieldDefs().Add("HKto", plat::db::ftString, 12);
    d->FieldDefs().Add("Text", plat::db::ftString, 60);
    d->FieldDefs().Add("Betrag", plat::db::ftCurrency);
    d->CreateDataSet();
    for (int i = 1; i <= Rows; ++i)
      d->AppendRecord({plat::os::Variant(i), plat::os::Variant::FromDate(45292 + i % 366),
                       plat::os::Variant("B" + std::to_string(i % 977)), plat::os::Variant(i % 2 ? "1000" : "1020"),
                       plat::os::Variant("E 0290." + std::to_string(3000 + i % 400)),
                       plat::os::Variant("Buchung " + std::to_string(i) + " Material und Dienstleistungen"),
                       plat::os::Variant::FromCurrency((i % 100000) * 12.34)});
    return d;
  }();
  return *ds;
}

std::string Num(float v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", static_cast<double>(v));
  return s;
}

std::string TemplateXml() {
  std::string row;
  for (const TColumn& c : Columns)
    row += "<text left=\"" + Num(c.Left) + "\" top=\"0\" width=\"" + Num(c.Width) + "\" height=\"" + Num(RowHeight) +
           "\" size=\"8\"" + (c.Right ? " align=\"right\"" : "") +
           (std::string(c.Field) == "Betrag" ? " format=\"%2.2n\"" : "") + ">[j.\"" + c.Field + "\"]</text>";
  return "<?xml version=\"1.0\"?>\n<report name=\"Journal\">\n"
         "<page paper=\"A4\" left=\"15\" right=\"10\" top=\"10\" bottom=\"10\"/><source ref=\"b.j\"/>\n"
         "<pageheader height=\"" + Num(HeaderHeight) + "\"><text left=\"0\" top=\"0\" width=\"120\" height=\"8\" size=\"14\" "
         "bold=\"1\">Journal</text></pageheader>\n"
         "<pagefooter height=\"" + Num(FooterHeight) + "\"><text left=\"135\" top=\"0\" width=\"50\" height=\"5\" size=\"8\" "
         "align=\"right\">Seite: [Page#]</text></pagefooter>\n"
         "<data source=\"j\" height=\"" + Num(RowHeight) + "\">" + row + "</data>\n</report>\n";
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Both sides write to the same file, in memory where the machine has a
// memory file system, so that neither waits for a disk.
const std::string PdfFile = std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
                            "/report_bench_" + std::to_string(::getpid()) + ".pdf";

// The floor: the same texts formatted and drawn at the same places.
int PlainPdf() {
  plat::db::TMemDataSet& ds = Journal();
  QPdfWriter w(QString::fromStdString(PdfFile));
  w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
  w.setResolution(600);
  const double k = w.resolution() / 25.4;
  QPainter p(&w);
  QFont body("Arial"), head("Arial");
  body.setPointSizeF(8 * 25.4 * k / w.logicalDpiY());
  head.setPointSizeF(14 * 25.4 * k / w.logicalDpiY());
  head.setBold(true);
  const float limit = 297 - Bottom - FooterHeight;
  int page = 0;
  float y = limit;
  auto footer = [&] {
    p.setFont(body);
    p.drawText(QRectF((Left + 135 + 0.5) * k, (297 - Bottom - FooterHeight) * k, 49 * k, 5 * k), Qt::AlignRight,
               QString::fromStdString("Seite: " + std::to_string(page)));
  };
  for (ds.First(); !ds.Eof(); ds.Next()) {
    if (y + RowHeight > limit) {
      if (page > 0) {
        footer();
        w.newPage();
      }
      ++page;
      p.setFont(head);
      p.drawText(QRectF((Left + 0.5) * k, Top * k, 119 * k, 8 * k), Qt::AlignLeft, "Journal");
      p.setFont(body);
      y = Top + HeaderHeight;
    }
    for (const TColumn& c : Columns) {
      const plat::db::TField& f = ds.FieldByName(c.Field);
      const std::string text = std::string(c.Field) == "Betrag" ? plat::os::Format("%2.2n", {f.AsCurrency()})
                                                                : f.AsString();
      p.drawText(QRectF((Left + c.Left + 0.5) * k, y * k, (c.Width - 1) * k, RowHeight * k),
                 c.Right ? Qt::AlignRight : Qt::AlignLeft, QString::fromStdString(text));
    }
    y += RowHeight;
  }
  footer();
  p.end();
  return page;
}

struct TOurs {
  plat::report::TReport Report;
  plat::report::TDataSetSource Source{"b.j", &Journal()};
  plat::report::TSourceList Sources;
  TOurs() {
    Sources.Add(Source);
    Report.LoadFromText(TemplateXml());
    Report.SetSources(&Sources);
  }
};

void Check(size_t Ours, int Floor) {
  if (Ours < 900 || static_cast<int>(Ours) != Floor)
    throw std::runtime_error("page counts differ: " + std::to_string(Ours) + " and " + std::to_string(Floor));
}

void BM_ReportPrepareAndPdf(benchmark::State& state) {
  App();
  TOurs ours;
  ours.Report.Prepare();
  Check(ours.Report.Prepared().Pages.size(), PlainPdf());
  const auto& first = ours.Report.Prepared().Pages.front();
  if (first.Text(first.Items[1]) != "1") throw std::runtime_error("first row missing");
  size_t pages = 0, bytes = 0;
  for (auto _ : state) {
    ours.Report.Prepare();
    plat::report::ExportPdf(ours.Report.Prepared(), PdfFile, "Journal");
    pages += ours.Report.Prepared().Pages.size();
    bytes = ours.Report.Prepared().PageBytes() / ours.Report.Prepared().Pages.size();
  }
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["list_bytes_per_page"] = static_cast<double>(bytes);
  state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024.0;
  std::remove(PdfFile.c_str());
}

void BM_ReportPrepare(benchmark::State& state) {
  App();
  TOurs ours;
  size_t pages = 0;
  for (auto _ : state) {
    ours.Report.Prepare();
    pages += ours.Report.Prepared().Pages.size();
  }
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}

void BM_PlainQPainterPdfFloor(benchmark::State& state) {
  App();
  // One untimed run, as the report's side has before its timing: fonts and
  // glyph caches are warm on both sides.
  TOurs ours;
  ours.Report.Prepare();
  Check(ours.Report.Prepared().Pages.size(), PlainPdf());
  size_t pages = 0;
  for (auto _ : state) pages += static_cast<size_t>(PlainPdf());
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024.0;
  std::remove(PdfFile.c_str());
}

}  // namespace

// The floor first, so that its peak memory is its own (with the journal and
// one prepared report of its check).
BENCHMARK(BM_PlainQPainterPdfFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportPrepare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportPrepareAndPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
