/*
 * Converts between RTF bytes and the blocks, lists and formats of a QTextDocument. Read empties
 * the document, checks the signature and lets a TReader walk the bytes once, with its state copied
 * at an opening brace and restored at the closing one. Characters gather in a buffer until their
 * format changes or the paragraph ends. Write lets a TWriter produce the body first, because fonts
 * and colours get their table numbers as the body meets them, and then puts the tables in front.
 * Both sides share TChars, the twip factor and the default size, so a change to one of these
 * affects reading and writing alike.
 */
#include "platform/rtf/Rtf.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/os/Charset.h"

namespace plat::rtf {

namespace {

// Groups nested deeper than this end the read: no document the editor
// writes comes near it, and a bound keeps damaged input from eating memory.
constexpr size_t kMaxDepth = 512;
// A twip is 1/20 point; a point is 4/3 pixel at 96 dpi.
constexpr double kTwipsPerPixel = 15.0;
constexpr char16_t kLineSeparator = 0x2028;
constexpr int kDefaultHalfPoints = 24;

// Where the current group's characters go. Put collects them as document text or font names, uses
// only the semicolons of a colour table, and drops them for Bullet and Skip.
enum class TDest : uint8_t { Text, FontTable, ColorTable, Bullet, Skip };

// The defaults are what \plain restores. The comparison decides when the reader must start a new
// run of text and whether a cached format can be reused.
struct TChars {
  int Font = -1;  // -1: the default font (\deff)
  int HalfPoints = kDefaultHalfPoints;
  int Color = 0;  // 0: automatic
  bool Bold = false;
  bool Italic = false;
  bool Under = false;
  bool operator==(const TChars&) const = default;
};

enum TAlign : uint8_t { alLeft, alCenter, alRight, alJustify };

struct TPara {
  TAlign Align = alLeft;
  int First = 0, Left = 0, Right = 0;  // twips
  bool Bullet = false;
};

// Everything a group inherits and gives back when it closes. It is copied as a whole, so a field
// added here is scoped to its group without further code.
struct TState {
  TChars Chars;
  TPara Para;
  int Uc = 1;
  TDest Dest = TDest::Text;
  bool BulletSeen = false;  // a bullet group said \pnlvlblt
};

// Destinations whose content is no text of the document.
constexpr std::array<std::string_view, 20> kSkipped = {
    "fldinst", "footer", "footerf", "footerl", "footerr", "footnote", "header", "headerf", "headerl", "headerr",
    "info", "listoverridetable", "listtable", "objdata", "pict", "pntext", "pntxta", "pntxtb", "stylesheet",
    "themedata"};

// The binary search needs kSkipped in ascending order, and the array size must equal the number of
// words: surplus entries would be empty views at the end and break that order.
bool IsSkipped(std::string_view word) {
  return std::binary_search(kSkipped.begin(), kSkipped.end(), word);
}

class TReader {
public:
  TReader(std::string_view in, QTextDocument& doc) : In(in), Doc(doc), Cursor(&doc) {}

  // Expects input that IsRtf has accepted, since the first byte is passed over unchecked. The \rtf
  // word itself goes through Word like any other and changes nothing.
  bool Run() {
    Pos = 1;  // the opening brace of the document
    // The stack holds the state outside each open group, so with the document's own group on it a
    // size of 1 means that no inner group is open.
    Stack.push_back(Cur);
    while (Pos < In.size()) {
      const char c = In[Pos++];
      switch (c) {
        case '{':
          // The document's group counts too: with 512 groups open, the next opening brace ends the
          // read.
          if (Stack.size() >= kMaxDepth) return Finish(false);
          Stack.push_back(Cur);
          Ignorable = false;
          SkipChars = 0;  // a group ends the alternatives of a \u
          break;
        case '}':
          // The document's own group: its paragraph ends with the
          // properties in force inside it.
          if (Stack.size() == 1) return Finish(true);
          PopGroup();
          SkipChars = 0;
          break;
        case '\\':
          if (!Control()) return Finish(false);
          break;
        case '\r':
        case '\n':
          break;
        default:
          Put(plat::os::AnsiCharToWide(c));
      }
    }
    return Finish(false);
  }

private:
  void PopGroup() {
    // The inner state is kept because two results must outlive the group: a font name that no
    // semicolon ended, and a bullet, which belongs to the paragraph around the \pn group.
    const TState inner = Cur;
    Cur = Stack.back();
    Stack.pop_back();
    if (inner.Dest == TDest::FontTable) StoreFont();
    if (inner.Dest == TDest::Bullet && inner.BulletSeen) Cur.Para.Bullet = true;
    Ignorable = false;
  }

  // One control word or symbol after its backslash; false when the input
  // ends inside it.
  bool Control() {
    if (Pos >= In.size()) return false;
    const char c = In[Pos];
    if (!IsLetter(c)) {
      Pos++;
      switch (c) {
        case '\\':
        case '{':
        case '}':
          Put(static_cast<char16_t>(c));
          break;
        case '\'': {
          // Both hex digits must be there before either is read; otherwise the input ends inside
          // the escape.
          if (Pos + 2 > In.size()) return false;
          const int hi = Hex(In[Pos]), lo = Hex(In[Pos + 1]);
          Pos += 2;
          // For \'e4 the digits are 14 and 4, giving byte 228. If either is no hex digit, both are
          // consumed and nothing is put.
          if (hi >= 0 && lo >= 0) Put(plat::os::AnsiCharToWide(static_cast<char>(hi * 16 + lo)));
          break;
        }
        // Stays set until the next control word, which takes it and resets it, or until a brace
        // clears it.
        case '*':
          Ignorable = true;
          break;
        case '~':
          Put(0x00A0);
          break;
        case '_':
          Put(0x2011);
          break;
        // A backslash before a line end counts as \par. With CR LF the CR makes the paragraph and
        // Run drops the LF, so only one paragraph results.
        case '\r':
        case '\n':
          Paragraph();
          break;
        default:  // \- (optional hyphen), \: and others show nothing
          break;
      }
      return true;
    }
    const size_t start = Pos;
    while (Pos < In.size() && IsLetter(In[Pos]) && Pos - start < 32) Pos++;
    const std::string_view word = In.substr(start, Pos - start);
    bool hasParam = false;
    bool negative = false;
    int64_t param = 0;
    if (Pos < In.size() && In[Pos] == '-') {
      negative = true;
      Pos++;
    }
    // Only the first ten digits are added up, so the value stays below 10^10 and cannot overflow
    // 64 bits. Further digits are still consumed, or they would show up as text.
    for (int digits = 0; Pos < In.size() && In[Pos] >= '0' && In[Pos] <= '9'; digits++, Pos++) {
      hasParam = true;
      if (digits < 10) param = param * 10 + (In[Pos] - '0');
    }
    // One space ends the control word and belongs to it; a second one is text.
    if (Pos < In.size() && In[Pos] == ' ') Pos++;
    param = std::clamp<int64_t>(negative ? -param : param, -1000000, 1000000);
    Word(word, hasParam, static_cast<int>(param));
    return true;
  }

  void Word(std::string_view w, bool hasParam, int p) {
    const bool ignorable = Ignorable;
    Ignorable = false;
    // A control word in place of a \u's alternative counts as one.
    if (SkipChars > 0) {
      SkipChars--;
      return;
    }
    // Inside a skipped group only \bin matters: its raw bytes may contain braces, which would
    // upset the group count if they were parsed.
    if (Cur.Dest == TDest::Skip) {
      if (w == "bin") SkipBinary(p);
      return;
    }
    // Destinations.
    if (w == "fonttbl") {
      Cur.Dest = TDest::FontTable;
      return;
    }
    if (w == "colortbl") {
      Cur.Dest = TDest::ColorTable;
      Colors.clear();
      return;
    }
    // Must be tested before the ignorable check below: the writer marks this group as \*\pn, and
    // it would otherwise be skipped and the bullet lost.
    if (w == "pn") {
      Cur.Dest = TDest::Bullet;
      return;
    }
    // Only the current group's state is changed, so the closing brace brings back the outer
    // destination by itself.
    if (ignorable || IsSkipped(w)) {
      Cur.Dest = TDest::Skip;
      return;
    }
    TChars& ch = Cur.Chars;
    TPara& pa = Cur.Para;
    // A switch word without a number turns the property on, and so does a number other than 0: \b
    // and \b1 are bold, \b0 ends it.
    const bool on = !hasParam || p != 0;
    switch (w.size() > 0 ? w[0] : 0) {
      case 'b':
        if (w == "b") ch.Bold = on;
        else if (w == "blue") SetRgb(Blue, p);
        else if (w == "bin") SkipBinary(p);
        else if (w == "bullet") Put(0x2022);
        break;
      // A cell ends in a tab and \row, further down, ends a paragraph, so a table comes out as
      // lines of tab-separated text.
      case 'c':
        if (w == "cf") ch.Color = p;
        else if (w == "cell") Put(u'\t');
        break;
      case 'd':
        if (w == "deff") Deff = p;
        break;
      case 'e':
        if (w == "emdash") Put(0x2014);
        else if (w == "endash") Put(0x2013);
        else if (w == "emspace" || w == "enspace") Put(u' ');
        break;
      case 'f':
        // The same word has two meanings: in the font table it numbers the entry being defined,
        // elsewhere it selects a font for the text.
        if (w == "f") {
          if (Cur.Dest == TDest::FontTable) FontId = p;
          else ch.Font = p;
        } else if (w == "fs") {
          // A missing, negative or too large size falls back to 24 half points, which is 12
          // points.
          ch.HalfPoints = p > 0 && p <= 3276 ? p : kDefaultHalfPoints;
        } else if (w == "fi") {
          pa.First = Twips(p);
        }
        break;
      case 'g':
        if (w == "green") SetRgb(Green, p);
        break;
      case 'i':
        if (w == "i") ch.Italic = on;
        break;
      case 'l':
        if (w == "line") Put(kLineSeparator);
        else if (w == "li") pa.Left = Twips(p);
        else if (w == "lquote") Put(0x2018);
        else if (w == "ldblquote") Put(0x201C);
        break;
      case 'p':
        if (w == "par") Paragraph();
        else if (w == "pard") pa = TPara{};
        else if (w == "plain") ch = TChars{};
        else if (w == "pnlvlblt" && Cur.Dest == TDest::Bullet) Cur.BulletSeen = true;
        else if (w == "page") Paragraph();
        break;
      case 'q':
        if (w == "ql") pa.Align = alLeft;
        else if (w == "qc") pa.Align = alCenter;
        else if (w == "qr") pa.Align = alRight;
        else if (w == "qj") pa.Align = alJustify;
        break;
      case 'r':
        if (w == "red") SetRgb(Red, p);
        else if (w == "ri") pa.Right = Twips(p);
        else if (w == "row") Paragraph();
        else if (w == "rquote") Put(0x2019);
        else if (w == "rdblquote") Put(0x201D);
        break;
      case 's':
        if (w == "sect") Paragraph();
        break;
      case 't':
        if (w == "tab") Put(u'\t');
        break;
      case 'u':
        if (w == "u") {
          const int unit = p < 0 ? p + 65536 : p;
          Put(unit >= 0 && unit <= 0xFFFF ? static_cast<char16_t>(unit) : u'?');
          // Set only after Put, which would otherwise count the character itself as an alternative
          // and drop it.
          SkipChars = Cur.Uc;
        } else if (w == "uc") {
          // Part of the group's state, so the count falls back to the outer value at the closing
          // brace.
          Cur.Uc = std::clamp(p, 0, 16);
        } else if (w == "ul") {
          ch.Under = on;
        } else if (w == "ulnone") {
          ch.Under = false;
        }
        break;
      default:
        break;
    }
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Indents beyond 22 inches are damage, not layout.
  static int Twips(int p) { return std::clamp(p, -31680, 31680); }

  // HaveRgb records that a component was named at all, which tells black, written with three
  // zeros, from an empty entry.
  void SetRgb(int& component, int p) {
    component = std::clamp(p, 0, 255);
    HaveRgb = true;
  }

  // The count comes from the input and is cut to the bytes left, so Pos never passes the end.
  void SkipBinary(int count) {
    if (count > 0) Pos += std::min<size_t>(static_cast<size_t>(count), In.size() - Pos);
  }

  // Every character, whether raw, escaped or named by a word such as \emdash, comes through here,
  // so skipping alternatives and choosing the destination happen in one place.
  void Put(char16_t c) {
    if (SkipChars > 0) {
      SkipChars--;
      return;
    }
    switch (Cur.Dest) {
      case TDest::Text:
        // Paragraphs end only at \par: a line feed given as a character
        // means nothing, a paragraph separator is a line break.
        if (c == u'\r' || c == u'\n') return;
        if (c == 0x2029) c = kLineSeparator;
        // Format words alone insert nothing. The buffer is flushed only when a character arrives
        // with other properties, so switching bold on and off again without text between leaves
        // the run whole.
        if (!(Cur.Chars == PendingChars)) {
          Flush();
          PendingChars = Cur.Chars;
        }
        Pending += QChar(c);
        break;
      case TDest::FontTable:
        if (c == u';') StoreFont();
        else FontName += QChar(c);
        break;
      case TDest::ColorTable:
        if (c == u';') {
          // An entry without components is the automatic colour.
          Colors.push_back(HaveRgb ? QColor(Red, Green, Blue) : QColor());
          Red = Green = Blue = 0;
          HaveRgb = false;
        }
        break;
      default:
        break;
    }
  }

  // Called at the semicolon and again when a font table group closes, for entries without one. The
  // second call finds an empty name and stores nothing, so it cannot overwrite the entry.
  void StoreFont() {
    const QString name = FontName.trimmed();
    if (!name.isEmpty()) Fonts[FontId] = name;
    FontName.clear();
  }

  // Returns a reference to the cached format, which the next call with other properties
  // overwrites. Use it at once and do not keep it.
  const QTextCharFormat& Format(const TChars& c) {
    if (HaveFormat && c == FormatChars) return CharFormat;
    QTextCharFormat f;
    // The number is looked up when text is inserted, not when \f or \deff is read, so \deff may
    // come before the font table. An unknown number leaves the family unset.
    const auto font = Fonts.find(c.Font < 0 ? Deff : c.Font);
    if (font != Fonts.end()) f.setFontFamilies(QStringList{font->second});
    f.setFontPointSize(c.HalfPoints / 2.0);
    f.setFontWeight(c.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.Italic);
    f.setFontUnderline(c.Under);
    // Entry 0 and numbers beyond the table set no foreground, so such text keeps the automatic
    // colour.
    if (c.Color > 0 && static_cast<size_t>(c.Color) < Colors.size() && Colors[c.Color].isValid())
      f.setForeground(Colors[c.Color]);
    CharFormat = f;
    FormatChars = c;
    HaveFormat = true;
    return CharFormat;
  }

  void Flush() {
    if (Pending.isEmpty()) return;
    Cursor.insertText(Pending, Format(PendingChars));
    Pending.clear();
  }

  // The paragraph's properties are those in force at its end.
  void EndParagraph() {
    // Comes first, so that the paragraph's last characters are in the block before its format and
    // list are set.
    Flush();
    const TPara& pa = Cur.Para;
    QTextBlockFormat bf;
    switch (pa.Align) {
      case alCenter: bf.setAlignment(Qt::AlignHCenter); break;
      case alRight: bf.setAlignment(Qt::AlignRight); break;
      case alJustify: bf.setAlignment(Qt::AlignJustify); break;
      case alLeft: break;
    }
    // Twips become pixels: 720 twips, half an inch, give 48.
    if (pa.First) bf.setTextIndent(pa.First / kTwipsPerPixel);
    if (pa.Left) bf.setLeftMargin(pa.Left / kTwipsPerPixel);
    if (pa.Right) bf.setRightMargin(pa.Right / kTwipsPerPixel);
    Cursor.setBlockFormat(bf);
    // A paragraph without a bullet ends the list, so a later bullet starts a new one; bullets in a
    // row share one list.
    if (!pa.Bullet) {
      List = nullptr;
    } else if (List) {
      List->add(Cursor.block());
    } else {
      QTextListFormat lf;
      lf.setStyle(QTextListFormat::ListDisc);
      List = Cursor.createList(lf);
    }
  }

  void Paragraph() {
    // Checked here as well as in Word, because a backslash before a line end calls this method
    // directly, even inside a skipped group.
    if (Cur.Dest != TDest::Text) return;
    EndParagraph();
    // The new block starts with an empty block format; its own is set when it ends. It takes the
    // current character format, so a paragraph without text has one too.
    Cursor.insertBlock(QTextBlockFormat(), Format(Cur.Chars));
  }

  // Ends the last paragraph without opening another. A document with n \par words between its
  // texts therefore has n + 1 blocks, matching the writer, which puts \par only between blocks.
  bool Finish(bool complete) {
    EndParagraph();
    return complete;
  }

  // A view only: the caller's bytes must outlive the reader.
  std::string_view In;
  size_t Pos = 0;
  QTextDocument& Doc;
  QTextCursor Cursor;
  std::vector<TState> Stack;
  TState Cur;
  bool Ignorable = false;  // after \*: an unknown destination follows
  int SkipChars = 0;       // alternatives of a \u still to skip

  QString Pending;  // text not inserted yet, all in PendingChars
  TChars PendingChars;
  TChars FormatChars;  // the characters CharFormat was made for
  QTextCharFormat CharFormat;
  bool HaveFormat = false;

  int Deff = 0;
  std::map<int, QString> Fonts;
  int FontId = 0;
  QString FontName;
  std::vector<QColor> Colors;
  int Red = 0, Green = 0, Blue = 0;
  bool HaveRgb = false;
  QTextList* List = nullptr;  // the list the previous paragraph was in
};

// ---- Writer -------------------------------------------------------------------

class TWriter {
public:
  explicit TWriter(const QTextDocument& doc) : Doc(doc) {
    const QFont def = doc.defaultFont();
    DefaultFamily = def.family();
    // A font set in pixels has no point size. At 96 dpi a pixel is 1.5 half points, so 16 pixels
    // give 24.
    DefaultHalfPoints = def.pointSizeF() > 0 ? qRound(def.pointSizeF() * 2)
                        : def.pixelSize() > 0 ? qRound(def.pixelSize() * 1.5)
                                              : kDefaultHalfPoints;
    // Registered first so that it gets number 0, the one the header names with \deff0.
    FontIndex(DefaultFamily);
  }

  std::string Run() {
    std::string body;
    body.reserve(static_cast<size_t>(Doc.characterCount()) + 64);
    // The state a reader starts in: font 0 and 24 half points. Only differences from it are
    // written, and it carries over from block to block because \pard resets paragraph properties,
    // not characters.
    TChars at{0, kDefaultHalfPoints, 0, false, false, false};
    bool first = true;
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
      if (!first) body += "\\par\r\n";
      first = false;
      Paragraph(b, body);
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid()) continue;
        const TChars c = Chars(frag.charFormat());
        Diff(at, c, body);
        at = c;
        Text(frag.text(), body);
      }
    }
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (size_t i = 0; i < Families.size(); i++) {
      out += "{\\f" + std::to_string(i) + "\\fnil ";
      QString name = Families[i];
      // A semicolon ends an entry in the font table, so one inside a name would cut it short.
      name.remove(u';');
      // The space after \fnil is already written; a second one would become part of the name.
      NeedSpace = false;
      Text(name, out);
      out += ";}";
    }
    out += "}";
    if (!Colors.empty()) {
      out += "{\\colortbl ;";
      for (const QColor& c : Colors)
        out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
               std::to_string(c.blue()) + ";";
      out += "}";
    }
    out += "\r\n";
    out += body;
    out += "}";
    return out;
  }

private:
  int FontIndex(const QString& family) {
    for (size_t i = 0; i < Families.size(); i++)
      if (Families[i] == family) return static_cast<int>(i);
    Families.push_back(family);
    return static_cast<int>(Families.size() - 1);
  }

  // Returns the position plus one, because the table opens with an empty entry for the automatic
  // colour: the first colour is \cf1. Colours that differ only in alpha share an entry.
  int ColorIndex(const QColor& color) {
    const QRgb rgb = color.rgb();
    for (size_t i = 0; i < Colors.size(); i++)
      if (Colors[i].rgb() == rgb) return static_cast<int>(i + 1);
    Colors.push_back(color);
    return static_cast<int>(Colors.size());
  }

  // May add to Families and Colors, which is why Run has to write the body before the tables.
  // Neighbouring fragments with the same format are answered from the last result.
  TChars Chars(const QTextCharFormat& f) {
    if (HaveLast && f == LastFormat) return LastChars;
    TChars c;
    QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    c.Font = FontIndex(families.isEmpty() || families.front().isEmpty() ? DefaultFamily : families.front());
    if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
      c.HalfPoints = qRound(f.fontPointSize() * 2);
    else if (f.hasProperty(QTextFormat::FontPixelSize) && f.intProperty(QTextFormat::FontPixelSize) > 0)
      c.HalfPoints = qRound(f.intProperty(QTextFormat::FontPixelSize) * 1.5);
    else
      c.HalfPoints = DefaultHalfPoints;
    c.Bold = f.fontWeight() >= QFont::DemiBold;
    c.Italic = f.fontItalic();
    c.Under = f.fontUnderline();
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
      c.Color = ColorIndex(f.foreground().color());
    LastFormat = f;
    LastChars = c;
    HaveLast = true;
    return c;
  }

  // Leaves the separating space to Text, since it is needed only if a plain character follows.
  void Word(std::string& out, const char* word) {
    out += word;
    NeedSpace = true;
  }
  void Word(std::string& out, const char* word, int value) {
    out += word;
    out += std::to_string(value);
    NeedSpace = true;
  }

  void Diff(const TChars& from, const TChars& to, std::string& out) {
    if (to.Font != from.Font) Word(out, "\\f", to.Font);
    if (to.HalfPoints != from.HalfPoints) Word(out, "\\fs", to.HalfPoints);
    if (to.Bold != from.Bold) Word(out, to.Bold ? "\\b" : "\\b0");
    if (to.Italic != from.Italic) Word(out, to.Italic ? "\\i" : "\\i0");
    if (to.Under != from.Under) Word(out, to.Under ? "\\ul" : "\\ulnone");
    if (to.Color != from.Color) Word(out, "\\cf", to.Color);
  }

  void Paragraph(const QTextBlock& b, std::string& out) {
    const QTextBlockFormat f = b.blockFormat();
    Word(out, "\\pard");
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter) Word(out, "\\qc");
    else if (a & Qt::AlignRight) Word(out, "\\qr");
    else if (a & Qt::AlignJustify) Word(out, "\\qj");
    // \pard clears the bullet in the reader, so each list paragraph carries the group again. The
    // \pntext part shows the bullet in programs that do not know \pn.
    if (b.textList()) {
      out += "{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'b7}}";
      NeedSpace = false;
    }
    // A value that rounds to zero needs no word, as \pard has just reset it. 48 pixels are written
    // as 720, which the reader turns back into 48.
    if (const int v = qRound(f.textIndent() * kTwipsPerPixel)) Word(out, "\\fi", v);
    if (const int v = qRound(f.leftMargin() * kTwipsPerPixel)) Word(out, "\\li", v);
    if (const int v = qRound(f.rightMargin() * kTwipsPerPixel)) Word(out, "\\ri", v);
  }

  void Text(const QString& text, std::string& out) {
    static const char* const hex = "0123456789abcdef";
    for (const QChar qc : text) {
      const char16_t c = qc.unicode();
      if (c >= 0x20 && c < 0x80) {
        // The reader eats one space after a control word, so after \tab the letter a is written as
        // " a" and a real space as two.
        if (NeedSpace) out += ' ';
        NeedSpace = false;
        if (c == u'\\' || c == u'{' || c == u'}') out += '\\';
        out += static_cast<char>(c);
        continue;
      }
      if (c == u'\t') {
        Word(out, "\\tab");
        continue;
      }
      if (c == kLineSeparator || c == u'\n' || c == u'\r') {
        Word(out, "\\line");
        continue;
      }
      if (c == QChar::ObjectReplacementCharacter) continue;
      char ansi;
      if (plat::os::WideCharToAnsi(c, ansi)) {
        // Unsigned, because shifting a negative char would give a negative index into the digits.
        // Byte 0xE9 is written as \'e9.
        const auto b = static_cast<uint8_t>(ansi);
        out += "\\'";
        out += hex[b >> 4];
        out += hex[b & 15];
        NeedSpace = false;
      } else {
        out += "\\u";
        out += std::to_string(static_cast<int16_t>(c));
        out += '?';
        NeedSpace = false;
      }
    }
  }

  const QTextDocument& Doc;
  QString DefaultFamily;
  int DefaultHalfPoints = kDefaultHalfPoints;
  std::vector<QString> Families;
  std::vector<QColor> Colors;
  bool NeedSpace = false;  // a control word was written last
  QTextCharFormat LastFormat;
  TChars LastChars;
  bool HaveLast = false;
};

}  // namespace

bool IsRtf(std::string_view bytes) noexcept {
  // substr from position 0 does not throw on short or empty input; it yields a shorter view that
  // fails the comparison.
  return bytes.substr(0, 5) == "{\\rtf";
}

bool Read(std::string_view rtf, QTextDocument& document) {
  const bool undo = document.isUndoRedoEnabled();
  // Switching undo off also empties the undo stack, so the user cannot step back from the new text
  // into the previous one.
  document.setUndoRedoEnabled(false);
  document.clear();
  bool complete = false;
  if (IsRtf(rtf)) {
    TReader reader(rtf, document);
    complete = reader.Run();
  }
  document.setUndoRedoEnabled(undo);
  return complete;
}

std::string Write(const QTextDocument& document) {
  return TWriter(document).Run();
}

std::string FromPlainText(const QString& text, const QFont& font) {
  QString lines = text;
  // CR LF is replaced before a lone CR; in the other order each CR LF would become two line feeds
  // and add an empty paragraph.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(u'\r', u'\n');
  QTextDocument doc;
  doc.setDefaultFont(font);
  doc.setPlainText(lines);
  return Write(doc);
}

}  // namespace plat::rtf
