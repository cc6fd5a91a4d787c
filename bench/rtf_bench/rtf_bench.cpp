// Reading and writing the note editor's rich text: a document of 2,000
// paragraphs of mixed formatting (fonts, sizes, bold, italic, underline,
// colours, alignments, indents, bullets, umlauts and characters outside
// Windows-1252), about 1 MB as RTF. The reference is Qt's own HTML reader
// (setHtml) and writer (toHtml) on the same document. Offscreen platform.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextDocument>
#include <string>

#include "platform/rtf/Rtf.h"

namespace {

// The formatting below is picked by remainders of the paragraph number and repeats every 420
// paragraphs (the least common multiple of 3 to 7), so the document runs through the whole pattern
// more than four times.
constexpr int Paragraphs = 2000;

QGuiApplication& App() {
  // QGuiApplication keeps references to argc and argv, so they are static to live as long as it
  // does.
  static int argc = 1;
  static char name[] = "rtf_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    // Must come before the constructor, which picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

// The sample as RTF, written here by hand.
const std::string& SampleRtf() {
  static const std::string rtf = [] {
    std::string s =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Times New Roman;}"
        "{\\f2\\fnil Courier New;}}{\\colortbl ;\\red200\\green0\\blue0;\\red0\\green90\\blue160;"
        "\\red0\\green128\\blue0;}\r\n";
    const char* const align[] = {"", "\\qc", "\\qr", "\\qj"};
    for (int i = 0; i < Paragraphs; i++) {
      // \par separates paragraphs, so the first has none. \pard clears the previous alignment and
      // indents; without it the empty entry of align would inherit \qj.
      s += i ? "\\par\r\n\\pard" : "\\pard";
      s += align[i % 4];
      // Bullets win over indents: paragraph 9 divides by 3 too, but gets the bullet, with \qc, \f0
      // and \fs24 (12 points, as \fs counts half points).
      if (i % 5 == 4) {
        s += "{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li720";
      } else if (i % 3 == 0) {
        s += "\\fi360\\li" + std::to_string(100 * (i % 7)) + "\\ri" + std::to_string(50 * (i % 4));
      }
      s += "\\f" + std::to_string(i % 3) + "\\fs" + std::to_string(18 + 2 * (i % 6)) + " ";
      s += "Absatz " + std::to_string(i) + ": Die Gemeinde bucht Ertr\\'e4ge und Aufwendungen, ";
      s += "\\b Haushaltsstelle " + std::to_string(1000 + i) + "\\b0 , ";
      // The first space after a control word only ends it; the second is text.
      s += "\\i Kostenstelle\\i0  und \\ul Kostentr\\'e4ger\\ulnone ; ";
      s += "\\cf" + std::to_string(1 + i % 3) + " Betrag 1.234,56 \\'80\\cf0 , ";
      s += "Stra\\'dfe, M\\'fcller, \\u937?hm-Wert \\u8730?2, ";
      s += "Jahresabschluss nach den Regeln der doppelten Buchf\\'fchrung f\\'fcr \\'f6ffentliche ";
      s += "Haushalte mit Ergebnis- und Finanzrechnung, Verm\\'f6gensrechnung und Anhang ";
      s += "\\{Teil " + std::to_string(i % 9) + "\\}\\tab Seite \\\\" + std::to_string(i / 40 + 1);
      s += "\\line zweite Zeile mit \\b\\i fett-kursiv\\b0\\i0  und Normaltext bis zum Ende des Absatzes.";
    }
    s += "}";
    return s;
  }();
  return rtf;
}

// The HTML is made from the document that was read, so both readers get the same content.
struct TSample {
  TSample() {
    App();
    plat::rtf::Read(SampleRtf(), doc);
    html = doc.toHtml();
  }
  QTextDocument doc;
  QString html;
};

TSample& Sample() {
  static TSample sample;
  return sample;
}

void BM_RtfRead(benchmark::State& state) {
  const std::string& rtf = SampleRtf();
  // Called for its side effect: the application exists before the loop makes documents.
  Sample();
  for (auto _ : state) {
    // A fresh document each time, so making and freeing it is timed, as in BM_HtmlRead.
    QTextDocument doc;
    plat::rtf::Read(rtf, doc);
    benchmark::DoNotOptimize(doc.characterCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
  state.counters["rtf_bytes"] = static_cast<double>(rtf.size());
}
BENCHMARK(BM_RtfRead)->Unit(benchmark::kMillisecond);

void BM_HtmlRead(benchmark::State& state) {
  const QString& html = Sample().html;
  for (auto _ : state) {
    QTextDocument doc;
    doc.setHtml(html);
    benchmark::DoNotOptimize(doc.characterCount());
  }
  // Counted in UTF-8 to compare with rtf_bytes; size() would give UTF-16 units.
  state.counters["html_bytes"] = static_cast<double>(html.toUtf8().size());
}
BENCHMARK(BM_HtmlRead)->Unit(benchmark::kMillisecond);

void BM_RtfWrite(benchmark::State& state) {
  // Both writers share this one document and only read it, so each pass writes the same content.
  const QTextDocument& doc = Sample().doc;
  for (auto _ : state) {
    std::string rtf = plat::rtf::Write(doc);
    benchmark::DoNotOptimize(rtf.data());
  }
}
BENCHMARK(BM_RtfWrite)->Unit(benchmark::kMillisecond);

void BM_HtmlWrite(benchmark::State& state) {
  const QTextDocument& doc = Sample().doc;
  for (auto _ : state) {
    QString html = doc.toHtml();
    benchmark::DoNotOptimize(html.data());
  }
}
BENCHMARK(BM_HtmlWrite)->Unit(benchmark::kMillisecond);

}  // namespace
