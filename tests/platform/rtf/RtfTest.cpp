// The RTF reader and writer: samples written by hand, each read, written and
// read again into the same document; damaged input.
#include "platform/rtf/Rtf.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <functional>
#include <random>
#include <string>

namespace {

// QGuiApplication keeps references to argc and argv, so both are static and outlive the call. The
// object is made on the first call and never deleted; later calls return the same one, which lets
// each test call this without caring about the order.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "rtf-tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

// Everything the codec keeps, one line per paragraph.
std::string Describe(const QTextDocument& doc) {
  std::string out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    // The mask drops the vertical flags, so the letter chosen below depends on the horizontal
    // alignment alone.
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    out += a & Qt::AlignHCenter ? "C" : a & Qt::AlignRight ? "R" : a & Qt::AlignJustify ? "J" : "L";
    // Times 15 turns pixels back into twips, the unit of the RTF text: an indent of 20 px is
    // printed as 300. Rounding keeps tiny floating-point differences from making two equal
    // documents look different.
    out += " fi" + std::to_string(qRound(f.textIndent() * 15)) + " li" + std::to_string(qRound(f.leftMargin() * 15)) +
           " ri" + std::to_string(qRound(f.rightMargin() * 15));
    if (b.textList()) out += " bullet";
    out += ":";
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      const QTextCharFormat c = frag.charFormat();
      const QStringList fam = c.property(QTextFormat::FontFamilies).toStringList();
      // A fragment without a font of its own shows the document's.
      out += " (" + (fam.isEmpty() ? doc.defaultFont().family() : fam.front()).toStdString() + " " +
             std::to_string(c.fontPointSize()) + (c.fontWeight() >= QFont::DemiBold ? " b" : "") +
             (c.fontItalic() ? " i" : "") + (c.fontUnderline() ? " u" : "");
      // The colour is printed only when a brush is set. Text in the automatic colour thus reads
      // differently from text that was given black.
      if (c.foreground().style() != Qt::NoBrush) out += " " + c.foreground().color().name().toStdString();
      out += ")" + frag.text().toStdString();
    }
    out += "\n";
  }
  return out;
}

// The fragment that holds the text, or an invalid one.
QTextCharFormat FormatOf(const QTextDocument& doc, const QString& text) {
  // The search runs in document order and the first fragment that contains the text wins, so
  // samples use words that occur once.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().text().contains(text)) return it.fragment().charFormat();
  // Without a match the test is marked as failed, but the caller gets an empty format and can go
  // on with its other checks.
  ADD_FAILURE() << "no fragment holds " << text.toStdString();
  return {};
}

// Opens the RTF group and leaves it open; users add the body and the closing brace. The colour
// table starts with an empty entry, so \cf0 is the automatic colour, \cf1 is red and \cf2 is dark
// blue. Code page 1252 decides what the \'xx bytes in the samples mean.
const char* const kHead = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
                          "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\r\n";

// One round trip as data. Check runs twice, on the document read from Body and on the one read
// from the writer's output, so it may test only what the writer keeps.
struct TSample {
  const char* Name;
  std::string Body;  // after kHead, without the closing brace
  std::function<void(const QTextDocument&)> Check;
  std::vector<std::string> Written;  // pieces the writer's output holds
};

// The list is built anew on each call; the round-trip test and the truncation test both run over
// it.
std::vector<TSample> Samples() {
  return {
      {"bold", "\\f0\\fs20 plain \\b fett\\b0  again",
       [](const QTextDocument& d) {
         // The first blank after a control word ends the word and is not text. Of the two blanks
         // after \b0 one therefore remains, which gives "fett again".
         EXPECT_EQ(d.toPlainText(), "plain fett again");
         EXPECT_TRUE(FormatOf(d, "fett").fontWeight() >= QFont::Bold);
         EXPECT_FALSE(FormatOf(d, "again").fontWeight() >= QFont::Bold);
         // \fs counts half points, so \fs20 is 10 points.
         EXPECT_EQ(FormatOf(d, "plain").fontPointSize(), 10);
       },
       {"\\b ", "\\b0 "}},
      {"italic and underline", "\\i schraeg\\i0 \\ul unter\\ulnone  aus \\ul wieder\\ul0  ende",
       [](const QTextDocument& d) {
         EXPECT_TRUE(FormatOf(d, "schraeg").fontItalic());
         EXPECT_TRUE(FormatOf(d, "unter").fontUnderline());
         EXPECT_FALSE(FormatOf(d, "aus").fontUnderline());
         EXPECT_TRUE(FormatOf(d, "wieder").fontUnderline());
         EXPECT_FALSE(FormatOf(d, "ende").fontUnderline());
         EXPECT_FALSE(FormatOf(d, "ende").fontItalic());
       },
       {"\\i ", "\\ul ", "\\ulnone "}},
      {"plain ends every style", "\\b\\i\\ul\\cf1\\fs40 alles\\plain  nichts",
       [](const QTextDocument& d) {
         const QTextCharFormat f = FormatOf(d, "nichts");
         EXPECT_FALSE(f.fontWeight() >= QFont::Bold || f.fontItalic() || f.fontUnderline());
         // After \plain the size is back at the RTF default of 24 half points, which is 12, and
         // not the 20 points that \fs40 had set.
         EXPECT_EQ(f.fontPointSize(), 12);
         EXPECT_EQ(f.foreground().style(), Qt::NoBrush);
       },
       {}},
      {"alignment", "\\pard\\ql links\\par\\pard\\qc mitte\\par\\pard\\qr rechts\\par\\pard\\qj block",
       [](const QTextDocument& d) {
         ASSERT_EQ(d.blockCount(), 4);
         EXPECT_EQ(d.findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
         EXPECT_EQ(d.findBlockByNumber(1).blockFormat().alignment(), Qt::AlignHCenter);
         EXPECT_EQ(d.findBlockByNumber(2).blockFormat().alignment(), Qt::AlignRight);
         EXPECT_EQ(d.findBlockByNumber(3).blockFormat().alignment(), Qt::AlignJustify);
       },
       {"\\qc", "\\qr", "\\qj"}},
      {"bullets",
       "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li720 eins\\par"
       "{\\pntext\\f1\\'b7\\tab}zwei\\par\\pard danach",
       [](const QTextDocument& d) {
         ASSERT_EQ(d.blockCount(), 3);
         // The bullet and tab inside \pntext are a fallback for readers without list support, so
         // they must not turn up as text.
         EXPECT_EQ(d.toPlainText(), "eins\nzwei\ndanach");
         ASSERT_NE(d.findBlockByNumber(0).textList(), nullptr);
         // The same list object is expected, not just two lists that look alike: the second
         // paragraph has no \pard, so it carries on the list of the first. The \pard before
         // "danach" ends it.
         EXPECT_EQ(d.findBlockByNumber(0).textList(), d.findBlockByNumber(1).textList());
         EXPECT_EQ(d.findBlockByNumber(0).textList()->format().style(), QTextListFormat::ListDisc);
         EXPECT_EQ(d.findBlockByNumber(2).textList(), nullptr);
       },
       {"\\pnlvlblt"}},
      {"indents", "\\pard\\fi300\\li600\\ri900 eingerueckt\\par\\pard\\fi-300\\li720 haengend",
       [](const QTextDocument& d) {
         const QTextBlockFormat f = d.findBlockByNumber(0).blockFormat();
         EXPECT_DOUBLE_EQ(f.textIndent(), 20.0);  // 300 twips = 15 pt = 20 px
         EXPECT_DOUBLE_EQ(f.leftMargin(), 40.0);
         EXPECT_DOUBLE_EQ(f.rightMargin(), 60.0);
         // A negative first-line indent makes a hanging paragraph: -300 twips are -20 px, measured
         // from the left margin.
         EXPECT_DOUBLE_EQ(d.findBlockByNumber(1).blockFormat().textIndent(), -20.0);
       },
       {"\\fi300", "\\li600", "\\ri900", "\\fi-300"}},
      {"two fonts and sizes", "\\f0\\fs20 Arial zehn \\f1\\fs36 Times achtzehn",
       [](const QTextDocument& d) {
         EXPECT_EQ(FormatOf(d, "zehn").property(QTextFormat::FontFamilies).toStringList(), QStringList{"Arial"});
         EXPECT_EQ(FormatOf(d, "achtzehn").property(QTextFormat::FontFamilies).toStringList(),
                   QStringList{"Times New Roman"});
         EXPECT_EQ(FormatOf(d, "achtzehn").fontPointSize(), 18);
       },
       {"Times New Roman;", "\\fs36"}},
      {"colours", "schwarz \\cf1 rot\\cf2  blau\\cf0  auto",
       [](const QTextDocument& d) {
         EXPECT_EQ(FormatOf(d, "rot").foreground().color(), QColor(255, 0, 0));
         EXPECT_EQ(FormatOf(d, "blau").foreground().color(), QColor(0, 0, 128));
         // \cf0 must leave no brush at all; an explicit black would be a different format.
         EXPECT_EQ(FormatOf(d, "auto").foreground().style(), Qt::NoBrush);
       },
       {"\\red255\\green0\\blue0;", "\\cf0"}},
      {"characters outside ASCII", "M\\'e4rz \\'80 5 \\uc1\\u937?hm \\u-3856?",
       [](const QTextDocument& d) {
         EXPECT_EQ(d.toPlainText(), QString::fromUtf8("März € 5 Ωhm ") + QChar(0xF0F0));
       },
       {"M\\'e4rz", "\\'80", "\\u937?", "\\u-3856?"}},
      {"braces and backslashes", "a \\{b\\} c\\\\d",
       [](const QTextDocument& d) { EXPECT_EQ(d.toPlainText(), "a {b} c\\d"); }, {"\\{b\\}", "c\\\\d"}},
      {"tabs and line breaks", "a\\tab b\\line c",
       [](const QTextDocument& d) {
         EXPECT_EQ(d.blockCount(), 1);
         // \line breaks the line inside the paragraph, which Qt stores as U+2028; a new block
         // would be the result of \par.
         EXPECT_EQ(d.begin().text(), QString("a\tb") + QChar(0x2028) + "c");
       },
       {"\\tab", "\\line"}},
      {"unknown destinations skipped",
       "{\\*\\generator Fremd 1.0;}{\\stylesheet{\\s0 Normal;}}{\\pict\\wmetafile8 0123abcd}"
       "vor {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt Link}} nach \\unbekannt7 ende",
       [](const QTextDocument& d) { EXPECT_EQ(d.toPlainText(), "vor Link nach ende"); }, {}},
      {"\\uc2 skips two alternatives, \\'xx or a control word counting as one",
       "{\\uc2\\u8364\\'80\\'80x}y{\\u8364\\tab z}",
       [](const QTextDocument& d) { EXPECT_EQ(d.toPlainText(), QString::fromUtf8("€xy€z")); }, {"\\'80"}},
  };
}

TEST(Rtf, SamplesSurviveWritingAndReadingAgain) {
  App();
  for (const TSample& s : Samples()) {
    SCOPED_TRACE(s.Name);
    QTextDocument first;
    EXPECT_TRUE(plat::rtf::Read(kHead + s.Body + "}", first));
    s.Check(first);
    const std::string written = plat::rtf::Write(first);
    for (const std::string& piece : s.Written) EXPECT_NE(written.find(piece), std::string::npos) << piece << "\n" << written;
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass
    // the comparison.
    for (const char c : written) ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << written;
    QTextDocument again;
    EXPECT_TRUE(plat::rtf::Read(written, again)) << written;
    // The description compares whole documents, so a loss that the sample's own Check does not
    // look at still shows up here.
    EXPECT_EQ(Describe(again), Describe(first)) << written;
    s.Check(again);
    // Writing the reread document must give the same text again, so repeated saving does not make
    // a note drift.
    EXPECT_EQ(plat::rtf::Write(again), written);
  }
}

TEST(Rtf, TextThatIsNoRtfLeavesTheDocumentEmpty) {
  App();
  QTextDocument doc;
  doc.setPlainText("old");
  // The old text must go even though the read fails; otherwise a caller would go on showing the
  // previous document.
  EXPECT_FALSE(plat::rtf::Read("plain text", doc));
  EXPECT_TRUE(doc.isEmpty());
  // One letter short of the RTF signature, which must not be enough.
  EXPECT_FALSE(plat::rtf::IsRtf("{\\rt"));
  EXPECT_TRUE(plat::rtf::IsRtf("{\\rtf1\\ansi"));
}

TEST(Rtf, PlainTextBecomesOneParagraphPerLineInTheFont) {
  App();
  // Covers both line endings, of which \r\n must count as one break, and braces, which the writer
  // has to escape or they would be read as a group.
  const std::string rtf = plat::rtf::FromPlainText(QString::fromUtf8("erste\r\nzweite {x}\nmärz"), QFont("Arial", 10));
  QTextDocument doc;
  ASSERT_TRUE(plat::rtf::Read(rtf, doc)) << rtf;
  EXPECT_EQ(doc.blockCount(), 3);
  EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("erste\nzweite {x}\nmärz"));
  EXPECT_EQ(FormatOf(doc, "zweite").property(QTextFormat::FontFamilies).toStringList(), QStringList{"Arial"});
  EXPECT_EQ(FormatOf(doc, "zweite").fontPointSize(), 10);
}

// Every cut of a sample reads what comes before the cut and reports it.
TEST(Rtf, TruncatedInputEndsTheReadWithWhatCameBefore) {
  App();
  for (const TSample& s : Samples()) {
    const std::string whole = kHead + s.Body + "}";
    // n stays below the full length, so each piece lacks at least the closing brace, and Read must
    // answer false for all of them, the empty input at n = 0 included.
    for (size_t n = 0; n < whole.size(); n++) {
      QTextDocument doc;
      EXPECT_FALSE(plat::rtf::Read(whole.substr(0, n), doc)) << s.Name << " cut at " << n;
    }
  }
  QTextDocument doc;
  EXPECT_FALSE(plat::rtf::Read("{\\rtf1 Anfang\\par Mitte \\b fe", doc));
  // The blank after "Mitte" is text, while the one after \b only ends the control word, hence a
  // single blank before "fe".
  EXPECT_EQ(doc.toPlainText(), "Anfang\nMitte fe");
}

TEST(Rtf, DamagedInputNeverCrashes) {
  App();
  // The fixed seed makes each run use the same inputs, so a failure can be repeated. The raw
  // numbers are reduced with %, because the standard fixes the output of mt19937 but not that of
  // the distributions.
  std::mt19937 random(7);
  // The backslash stands in here three times, so control words come up more often than by even
  // chance. The last two bytes lie outside ASCII.
  const std::string alphabet = "{}\\\\\\'*abcdefilnpqrtu0123456789- ;\r\n\x80\xff";
  for (int round = 0; round < 3000; round++) {
    std::string input = "{\\rtf1";
    const int n = static_cast<int>(random() % 200);
    for (int i = 0; i < n; i++) input += alphabet[random() % alphabet.size()];
    QTextDocument doc;
    // The result is left unchecked, since random input may be good or bad. What counts is that
    // whatever was read survives writing and reading.
    plat::rtf::Read(input, doc);
    QTextDocument again;
    plat::rtf::Read(plat::rtf::Write(doc), again);
    EXPECT_EQ(Describe(again), Describe(doc)) << input;
  }
  QTextDocument doc;
  // A hundred thousand open groups must neither exhaust the stack nor lose the text before them.
  EXPECT_FALSE(plat::rtf::Read("{\\rtf1 a" + std::string(100000, '{') + "b", doc));
  EXPECT_EQ(doc.toPlainText(), "a");
  // \bin announces 999999 bytes where only a few follow, so the count must not be followed past
  // the end of the input.
  EXPECT_FALSE(plat::rtf::Read("{\\rtf1 a{\\pict\\bin999999 xyz", doc));
  // The numbers go beyond what an int, or a character code, can hold. The groups are closed, so
  // the read still has to report success.
  EXPECT_TRUE(plat::rtf::Read("{\\rtf1 a\\fs99999999999999 b\\u99999999 c\\li-99999999999 d}", doc));
  // The second brace is one too many: reading ends with the outer group, and what follows is
  // ignored without being reported as damage.
  EXPECT_TRUE(plat::rtf::Read("{\\rtf1 a}} zuviel", doc));
  EXPECT_EQ(doc.toPlainText(), "a");
}

}  // namespace
