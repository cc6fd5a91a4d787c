/*
 * Lays a template out over its data sources into pages of positioned items, in one forward pass.
 * Prepare() builds a TEngine, whose Run() opens the first page, walks the data bands row by row
 * with their details nested, and closes with the summary and the last page footer. Lay() evaluates
 * a band into items relative to its own top; Place() then puts them at FY, breaking the page first
 * when they do not fit. The stack FFrames of open data bands ties this together: row numbers, the
 * room kept for carry footers and the headers repeated on a new page all come from it.
 */
#include "platform/report/Report.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "platform/os/Locale.h"

namespace plat::report {

namespace {

// Text is measured at this many pixels per millimetre.
constexpr float MeasureScale = 20.0f;
// The gap between a text and the sides of its object.
constexpr float TextGap = 0.5f;

// A band laid out: its items relative to the band's top.
struct TLaid {
  float Height = 0;
  std::vector<TItem> Items;
  std::string Chars;
};

}  // namespace

// Serves one Run(). It is also the context its expressions are evaluated in, so their results
// depend on the current source rows, FFrames and the page count at that moment.
class TReport::TEngine : public TEvalContext {
public:
  TEngine(TTemplate& T, const TSourceList* Sources, TPreparedReport& Out, double Now)
      : FT(T), FOut(Out), FNow(Now) {
    // Sources are resolved before any page exists, so a missing one fails early. Expressions use
    // the part after the last dot: "Main.dbVar" is found as "dbVar". Of two references with the
    // same last part, the later one wins.
    for (const std::string& ref : T.Sources) {
      TReportSource* s = Sources ? Sources->Find(ref) : nullptr;
      if (!s) throw EReportError("Data source \"" + ref + "\" is not registered");
      const size_t dot = ref.rfind('.');
      FSources[dot == std::string::npos ? ref : ref.substr(dot + 1)] = s;
    }
  }

  void Run() {
    FOut = {};
    FOut.Name = FT.Name;
    FOut.Width = FT.PageWidth();
    FOut.Height = FT.PageHeight();
    FOut.Landscape = FT.Landscape;
    FOut.Pictures = FT.Pictures;
    // The sums live in the template and keep their values from an earlier preparation, so they are
    // cleared here and filed under the band that restarts them.
    std::function<void(TBand&)> index = [&](TBand& b) {
      for (const TBand::TFeed& f : b.Feeds) {
        f.Agg->Reset();
        FResets[f.ResetAt].push_back(f.Agg);
      }
      for (auto& d : b.Details) index(*d);
    };
    for (auto& d : FT.Data) index(*d);
    StartPage();
    for (auto& d : FT.Data) RunData(*d);
    if (FT.Summary) PlaceWithChildren(*FT.Summary);
    FinishPage();
  }

  Variant FieldValue(const std::string& Source, const std::string& Field) override {
    auto it = FSources.find(Source);
    if (it == FSources.end()) throw EReportError("Unknown data source \"" + Source + "\"");
    return it->second->Value(Field);
  }

  Variant SystemValue(TSystemVar Var) override {
    switch (Var) {
      // The innermost open data band counts; outside of any, as in the summary, the number is 0.
      case TSystemVar::Line: return Variant(FFrames.empty() ? 0 : FFrames.back().Line);
      case TSystemVar::Page: return Variant(static_cast<int32_t>(FOut.Pages.size()));
      case TSystemVar::Date: return Variant::FromDate(std::floor(FNow));
      case TSystemVar::Time: return Variant(plat::os::TimeToStr(FNow));
    }
    return {};
  }

private:
  // A data band being run, outer bands first in FFrames. GroupValues and Repeat have one slot for
  // each group; Repeat holds the laid header of an open group for the pages that follow.
  struct TFrame {
    const TBand* Band;
    TReportSource* Source;
    int32_t Line = 0;
    std::vector<Variant> GroupValues;
    std::vector<std::optional<TLaid>> Repeat;
  };

  TReportSource& SourceOf(const TBand& B) {
    auto it = FSources.find(B.Source);
    if (it == FSources.end())
      throw EReportError("Data band \"" + (B.Name.empty() ? B.Source : B.Name) + "\": data source \"" + B.Source +
                         "\" is not among the template's sources");
    return *it->second;
  }

  void Reset(const TBand* At) {
    auto it = FResets.find(At);
    if (it != FResets.end())
      for (TAggregate* a : it->second) a->Reset();
  }

  void RunData(const TBand& B) {
    TReportSource& src = SourceOf(B);
    FFrames.push_back({&B, &src, 0, std::vector<Variant>(B.Groups.size()),
                       std::vector<std::optional<TLaid>>(B.Groups.size())});
    Reset(&B);
    const size_t groups = B.Groups.size();
    bool first = true;
    // A detail band comes here once for each row of its master and starts its source over each
    // time.
    src.First();
    while (!src.Eof()) {
      // Taken anew for each row: running a detail band pushes a frame, which may move the vector
      // and leave older references dangling.
      TFrame& frame = FFrames.back();
      ++frame.Line;
      // The outermost group whose value changed, or groups for none. A change restarts the groups
      // inside it too: with city and street, going from (A, X) to (A, Y) gives 1 and restarts the
      // street; going on to (B, Y) gives 0 and restarts both.
      size_t changed = groups;
      Variant value;
      for (size_t i = 0; i < groups && changed == groups; ++i) {
        value = B.Groups[i].Condition.Eval(*this);
        if (first || !(value == frame.GroupValues[i])) changed = i;
      }
      if (changed < groups) {
        // Before the loop below resets the sums, so the footers still find the totals of the group
        // that ends.
        if (!first) GroupFooters(B, changed);
        for (size_t j = changed; j < groups; ++j) {
          const TGroup& g = B.Groups[j];
          FFrames.back().GroupValues[j] = j == changed ? value : g.Condition.Eval(*this);
          if (g.Footer) Reset(g.Footer.get());
          if (!g.Header) continue;
          std::optional<TLaid> laid = Lay(*g.Header);
          if (!laid) continue;
          Place(*laid);
          // Stored after Place(): were it stored before, a page break there would put the header
          // once through StartPage() and once more by Place().
          if (g.Repeat) FFrames.back().Repeat[j] = std::move(laid);
          PlaceChildren(*g.Header);
        }
      }
      for (const TBand::TFeed& f : B.Feeds) {
        const Variant v = EvalAggregateArg(*f.Agg, *this);
        // In ten-thousandths, so that sums add up as integers: 12.5 becomes 125000, an empty value
        // 0. The row joins Units after it is placed; carry footers and headers laid by a page
        // break in between still find it in Pending.
        f.Agg->Pending = v.IsClear() ? 0 : std::llround(v.AsDouble() * 10000.0);
        f.Agg->HasPending = true;
      }
      std::optional<TLaid> row = Lay(B);
      if (row) Place(*row);
      // Runs for a hidden row as well, so that it counts in the sums. The row's children and
      // details come later and find it included.
      for (const TBand::TFeed& f : B.Feeds) {
        f.Agg->Units += f.Agg->Pending;
        f.Agg->Pending = 0;
        f.Agg->HasPending = false;
      }
      if (row) PlaceChildren(B);
      for (const auto& d : B.Details) RunData(*d);
      src.Next();
      first = false;
    }
    // Without rows there are no group footers, but the band's own footer still prints.
    if (!first) GroupFooters(B, 0);
    if (B.Footer) PlaceWithChildren(*B.Footer);
    FFrames.pop_back();
  }

  // The footers of the groups from From inwards, innermost first.
  void GroupFooters(const TBand& B, size_t From) {
    for (size_t j = B.Groups.size(); j-- > From;) {
      if (B.Groups[j].Footer) PlaceWithChildren(*B.Groups[j].Footer);
      // After the footer is placed, so that a footer moved to a new page still gets its group
      // header above it.
      FFrames.back().Repeat[j].reset();
    }
  }

  void PlaceWithChildren(const TBand& B) {
    if (std::optional<TLaid> laid = Lay(B)) {
      Place(*laid);
      PlaceChildren(B);
    }
  }
  void PlaceChildren(const TBand& B) {
    for (const auto& c : B.Children) PlaceWithChildren(*c);
  }

  // ------------------------------------------------------------ layout
  uint16_t FontIndex(const TObject& O) {
    const TFontSpec spec{O.Font, O.Size, O.Bold};
    for (size_t i = 0; i < FOut.Fonts.size(); ++i)
      if (FOut.Fonts[i] == spec) return static_cast<uint16_t>(i);
    if (FOut.Fonts.size() >= 0xFFFF) throw EReportError("Too many fonts in one report");
    FOut.Fonts.push_back(spec);
    QFont f(QString::fromStdString(O.Font));
    f.setBold(O.Bold);
    // A size in pixels makes the measurement independent of the screen's dpi: 10 points are 3.53
    // mm, or 71 pixels at 20 per mm.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(O.Size * 25.4f / 72.0f * MeasureScale))));
    // FMetrics grows in step with FOut.Fonts, so one index serves both.
    FMetrics.emplace_back(f);
    return static_cast<uint16_t>(FOut.Fonts.size() - 1);
  }

  float TextHeight(uint16_t Font, const TObject& O, const std::string& Text) {
    const QFontMetricsF& fm = FMetrics[Font];
    // The width the text has when drawn, without the gaps on both sides; the height of 1e7 below
    // leaves room for any number of lines.
    const float width = std::max(0.0f, O.Width - 2 * TextGap) * MeasureScale;
    const int flags = (O.Flags & alWrap) ? Qt::TextWordWrap : 0;
    const QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e7), flags, QString::fromUtf8(Text));
    return static_cast<float>(r.height()) / MeasureScale;
  }

  static float RichHeight(const std::string& Html, float Width) {
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(Html));
    // Documents lay out at 96 pixels per inch.
    doc.setTextWidth(Width * 96.0 / 25.4);
    return static_cast<float>(doc.size().height() * 25.4 / 96.0);
  }

  std::optional<TLaid> Lay(const TBand& B) {
    if (!B.Visible.Test(*this)) return std::nullopt;
    TLaid laid;
    laid.Height = B.Height;
    // Growing objects: the bottom they had and how far they grew.
    std::vector<std::pair<float, float>> growth;
    // How far an object moves down: the largest growth among the objects ending above its top, not
    // their sum, as grown objects may stand side by side. Only objects listed earlier in the band
    // count.
    auto shift = [&](float Top) {
      float d = 0;
      for (const auto& [bottom, grown] : growth)
        if (Top >= bottom - 0.001f) d = std::max(d, grown);
      return d;
    };
    std::vector<size_t> stretched;
    for (const TObject& o : B.Objects) {
      if (!o.Visible.Test(*this)) continue;
      TItem it;
      it.X = o.Left;
      it.Y = o.Top + shift(o.Top);
      it.W = o.Width;
      it.H = o.Height;
      it.Color = o.Color;
      it.Pen = o.Pen;
      it.Flags = o.Flags;
      switch (o.Kind) {
        case TObjectKind::Text:
        case TObjectKind::Rich: {
          std::string text = o.Content.Eval(*this, o.Format);
          it.Font = o.Kind == TObjectKind::Text ? FontIndex(o) : 0;
          if (o.Kind == TObjectKind::Rich) {
            it.Kind = TItemKind::Rich;
            const TRichTextConverter& conv = RichTextConverter();
            text = conv ? conv(text) : QString::fromStdString(text).toHtmlEscaped().replace('\n', "<br>").toStdString();
          }
          if (o.Grow) {
            const float h = o.Kind == TObjectKind::Text ? TextHeight(it.Font, o, text) : RichHeight(text, o.Width);
            if (h > o.Height) {
              // Bottoms stay in template positions, while the growth includes the object's own
              // shift. A text at 2, 5 high, that needs 9 gives (7, 4). One at 7, 5 high, that
              // needs 8 starts at 11 and gives (12, 7), so an object at 12 lands at 19.
              growth.push_back({o.Top + o.Height, h - o.Height + shift(o.Top)});
              it.H = h;
            }
          }
          it.Offset = static_cast<uint32_t>(laid.Chars.size());
          it.Length = static_cast<uint32_t>(text.size());
          laid.Chars += text;
          break;
        }
        case TObjectKind::Line: it.Kind = TItemKind::Line; break;
        case TObjectKind::Rect:
          it.Kind = TItemKind::Rect;
          if (o.Stretch) stretched.push_back(laid.Items.size());
          break;
        case TObjectKind::Picture:
          it.Kind = TItemKind::Picture;
          it.Offset = static_cast<uint32_t>(o.Picture);
          break;
      }
      laid.Height = std::max(laid.Height, it.Y + it.H);
      laid.Items.push_back(it);
      if (o.Kind == TObjectKind::Text && o.Frame) Frame(laid, it, o.Frame);
    }
    // The band grows by as much as its objects grew.
    for (const auto& g : growth) laid.Height = std::max(laid.Height, B.Height + g.second);
    // Done last, when the band's final height is known, so that backgrounds reach down to its
    // bottom.
    for (size_t i : stretched) laid.Items[i].H = laid.Height - laid.Items[i].Y;
    return laid;
  }

  static void Frame(TLaid& Laid, const TItem& T, uint8_t Sides) {
    auto line = [&](float x, float y, float w, float h) {
      TItem l;
      l.Kind = TItemKind::Line;
      l.X = x, l.Y = y, l.W = w, l.H = h;
      l.Pen = 0.2f;
      l.Color = 0xFF000000u;
      Laid.Items.push_back(l);
    };
    if (Sides & frTop) line(T.X, T.Y, T.W, 0);
    if (Sides & frBottom) line(T.X, T.Y + T.H, T.W, 0);
    if (Sides & frLeft) line(T.X, T.Y, 0, T.H);
    if (Sides & frRight) line(T.X + T.W, T.Y, 0, T.H);
  }

  // ------------------------------------------------------------ pages
  float Limit() const {
    // How far down data may reach. A page of 297 mm with a bottom margin of 10, a page footer of 8
    // and one open carry footer of 6 gives 273.
    float limit = FT.PageHeight() - FT.MarginBottom - (FT.PageFooter ? FT.PageFooter->Height : 0);
    for (const TFrame& f : FFrames)
      if (f.Band->CarryFooter) limit -= f.Band->CarryFooter->Height;
    return limit;
  }

  void Put(const TLaid& L, float Y) {
    TPage& page = FOut.Pages.back();
    const uint32_t base = static_cast<uint32_t>(page.Chars.size());
    page.Chars += L.Chars;
    for (TItem it : L.Items) {
      it.X += FT.MarginLeft;
      it.Y += Y;
      // Texts point into the band's own Chars, which now start at base: offset 5 becomes 105 on a
      // page already holding 100 bytes. A picture's Offset is an index and stays.
      if (it.Kind == TItemKind::Text || it.Kind == TItemKind::Rich) it.Offset += base;
      page.Items.push_back(it);
    }
  }

  void Place(const TLaid& L) {
    // With a limit of 273, a band 6 high at 268 goes to the next page. At the top of the data area
    // it is placed regardless, since a band taller than the page would fit no better on the next
    // one. The 0.001 absorbs float rounding.
    if (FY + L.Height > Limit() + 0.001f && FY > FTopOfData + 0.001f) Break();
    Put(L, FY);
    FY += L.Height;
  }

  void Break() {
    // Carry footers follow directly below the last band, in the room Limit() kept for them. They
    // go through Put(), as Place() could call Break() again.
    for (const TFrame& f : FFrames)
      if (f.Band->CarryFooter)
        if (std::optional<TLaid> laid = Lay(*f.Band->CarryFooter)) {
          Put(*laid, FY);
          FY += laid->Height;
        }
    FinishPage();
    StartPage();
  }

  void StartPage() {
    // The page is added first, so that its own headers already print its number.
    FOut.Pages.emplace_back();
    FY = FT.MarginTop;
    std::function<void(const TBand*)> put = [&](const TBand* B) {
      if (!B) return;
      if (std::optional<TLaid> laid = Lay(*B)) {
        Put(*laid, FY);
        FY += laid->Height;
        for (const auto& c : B->Children) put(c.get());
      }
    };
    put(FT.PageHeader.get());
    if (FOut.Pages.size() == 1) put(FT.Title.get());
    put(FT.ColumnHeader.get());
    // Outer bands come first, each with its repeated group headers and then its carry header. On
    // the first page no band is open yet.
    for (const TFrame& f : FFrames) {
      for (const std::optional<TLaid>& r : f.Repeat)
        if (r) {
          Put(*r, FY);
          FY += r->Height;
        }
      put(f.Band->CarryHeader.get());
    }
    // Place() compares FY with this to tell whether the page holds any data yet.
    FTopOfData = FY;
  }

  void FinishPage() {
    if (!FT.PageFooter) return;
    // Placed by its laid height, so a footer that grew extends upwards and keeps to the bottom
    // margin.
    if (std::optional<TLaid> laid = Lay(*FT.PageFooter))
      Put(*laid, FT.PageHeight() - FT.MarginBottom - laid->Height);
  }

  TTemplate& FT;
  TPreparedReport& FOut;
  double FNow;
  std::unordered_map<std::string, TReportSource*> FSources;
  std::unordered_map<const TBand*, std::vector<TAggregate*>> FResets;
  std::vector<TFrame> FFrames;
  std::vector<QFontMetricsF> FMetrics;
  float FY = 0, FTopOfData = 0;
};

TReport::TReport() = default;
TReport::~TReport() = default;

void TReport::LoadFromText(std::string_view Xml) { FTemplate = LoadTemplate(Xml); }

void TReport::LoadFromFile(const std::string& FileName) {
  // Binary, so that the XML reaches the loader byte for byte, without line ends being translated.
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw EReportError("Cannot open the template \"" + FileName + "\"");
  std::ostringstream s;
  s << in.rdbuf();
  LoadFromText(s.str());
}

const TTemplate& TReport::Template() const {
  if (!FTemplate) throw EReportError("No template loaded");
  return *FTemplate;
}

void TReport::Prepare() {
  if (!FTemplate) throw EReportError("No template loaded");
  try {
    // The clock is read once, so date and time agree on all pages.
    TEngine(*FTemplate, FSources, FPrepared, Clock ? Clock() : plat::os::Now()).Run();
  } catch (...) {
    // Leaves no half-made report behind; the pages of an earlier preparation are dropped too, even
    // when the engine fails on a missing source before its first page.
    FPrepared = {};
    throw;
  }
}

}  // namespace plat::report
