/*
 * Turns template XML into a TTemplate in two passes. The first descends through the elements with
 * a streaming reader, builds bands and objects as it meets them, and queues the SUM()s found in
 * object texts and visible conditions. The second runs once the tree is complete and hands each
 * queued SUM() to the data band whose rows feed it, since a SUM() may name a band further down. An
 * EReportError at any point abandons the half-built template, so a caller gets a whole one or
 * none.
 */
#include "platform/report/Template.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace plat::report {
namespace {

TRichTextConverter& ConverterSlot() {
  static TRichTextConverter converter;
  return converter;
}

struct TPaper {
  std::string_view Name;
  float Width, Height;
};
constexpr TPaper Papers[] = {{"A4", 210, 297}, {"A5", 148, 210}, {"A3", 297, 420}, {"Letter", 215.9f, 279.4f}};

// Report() and the element methods it calls are entered with the reader on a start tag and return
// with it on the matching end tag; the loops over child elements rely on this. One loader serves
// one Run(), which gives its template away.
class TLoader {
public:
  explicit TLoader(std::string_view Xml)
      : FReader(QByteArray(Xml.data(), static_cast<qsizetype>(Xml.size()))) {}

  std::unique_ptr<TTemplate> Run() {
    FT = std::make_unique<TTemplate>();
    while (!FReader.atEnd() && !FReader.isStartElement()) FReader.readNext();
    CheckXml();
    if (!FReader.isStartElement()) Fail("the template has no element");
    if (FReader.name() != u"report") Fail("the root element must be <report>");
    Report();
    while (!FReader.atEnd()) FReader.readNext();
    // The rest of the input was read just to catch malformed text after the root element.
    CheckXml();
    Bind();
    return std::move(FT);
  }

private:
  using TAttrs = std::map<std::string, std::string>;

  std::string Element() const { return FReader.name().toString().toStdString(); }

  [[noreturn]] void Fail(const std::string& What) const {
    throw EReportError("Line " + std::to_string(FReader.lineNumber()) + ", <" + Element() + ">: " + What);
  }
  // readNextStartElement() returns false both at the parent's end tag and on broken XML, so each
  // loop over it is followed by this check.
  void CheckXml() const {
    if (FReader.hasError())
      throw EReportError("Line " + std::to_string(FReader.lineNumber()) + ": " +
                         FReader.errorString().toStdString());
  }

  // The element's attributes, each of them one of Allowed, all of Required.
  TAttrs Attributes(std::initializer_list<std::string_view> Allowed,
                    std::initializer_list<std::string_view> Required = {}) const {
    TAttrs out;
    for (const QXmlStreamAttribute& a : FReader.attributes()) {
      const std::string name = a.name().toString().toStdString();
      bool known = false;
      for (std::string_view k : Allowed) known = known || k == name;
      if (!known) Fail("unknown attribute \"" + name + "\"");
      out[name] = a.value().toString().toStdString();
    }
    for (std::string_view r : Required)
      if (!out.count(std::string(r))) Fail("attribute \"" + std::string(r) + "\" missing");
    return out;
  }

  // A missing attribute gives Default unchecked; a given one must be finite, and not negative
  // unless allowed. toFloat() reads in the C locale, so "2.5" passes and "2,5" fails.
  float Number(const TAttrs& A, const std::string& Name, float Default, bool AllowNegative = false) const {
    auto it = A.find(Name);
    if (it == A.end()) return Default;
    bool ok = false;
    const float v = QString::fromStdString(it->second).toFloat(&ok);
    if (!ok || !std::isfinite(v) || (!AllowNegative && v < 0))
      Fail("attribute \"" + Name + "\" is not a valid number: \"" + it->second + "\"");
    return v;
  }
  bool Flag(const TAttrs& A, const std::string& Name) const {
    auto it = A.find(Name);
    if (it == A.end()) return false;
    if (it->second == "1" || it->second == "true") return true;
    if (it->second == "0" || it->second == "false") return false;
    Fail("attribute \"" + Name + "\" must be 1 or 0: \"" + it->second + "\"");
  }
  // The result is opaque ARGB: "#ff8000" parses to 0xFF8000 and becomes 0xFFFF8000. The length
  // test keeps out short forms such as "#fff".
  uint32_t Color(const TAttrs& A, uint32_t Default) const {
    auto it = A.find("color");
    if (it == A.end()) return Default;
    const std::string& s = it->second;
    bool ok = s.size() == 7 && s[0] == '#';
    const uint32_t rgb = ok ? QString::fromStdString(s.substr(1)).toUInt(&ok, 16) : 0;
    if (!ok) Fail("attribute \"color\" must be #rrggbb: \"" + s + "\"");
    return 0xFF000000u | rgb;
  }
  TExpr Expr(const TAttrs& A, const std::string& Name) const {
    auto it = A.find(Name);
    if (it == A.end()) return {};
    try {
      return TExpr::Parse(it->second);
    } catch (const EReportError& e) {
      Fail(e.Message());
    }
  }

  void Report() {
    FT->Name = Attributes({"name"})["name"];
    while (FReader.readNextStartElement()) {
      const auto n = FReader.name();
      if (n == u"page") {
        Page();
      } else if (n == u"source") {
        const std::string ref = Attributes({"ref"}, {"ref"})["ref"];
        if (ref.empty()) Fail("attribute \"ref\" is empty");
        FT->Sources.push_back(ref);
        FReader.skipCurrentElement();
      } else if (n == u"title") {
        Single(FT->Title, TBandKind::Title);
      } else if (n == u"pageheader") {
        Single(FT->PageHeader, TBandKind::PageHeader);
      } else if (n == u"columnheader") {
        Single(FT->ColumnHeader, TBandKind::ColumnHeader);
      } else if (n == u"pagefooter") {
        Single(FT->PageFooter, TBandKind::PageFooter);
      } else if (n == u"summary") {
        Single(FT->Summary, TBandKind::Summary);
      } else if (n == u"data") {
        FT->Data.push_back(Band(TBandKind::Data, nullptr));
      } else {
        Fail("unknown element in <report>");
      }
    }
    CheckXml();
  }

  void Page() {
    const TAttrs a = Attributes({"paper", "orientation", "width", "height", "left", "right", "top", "bottom"});
    // Paper comes first so that an explicit width or height overrides it: A4 with width 100 gives
    // 100 by 297.
    if (auto it = a.find("paper"); it != a.end()) {
      bool found = false;
      for (const TPaper& p : Papers)
        if (p.Name == it->second) FT->PaperWidth = p.Width, FT->PaperHeight = p.Height, found = true;
      if (!found) Fail("unknown paper \"" + it->second + "\"");
    }
    FT->PaperWidth = Number(a, "width", FT->PaperWidth);
    FT->PaperHeight = Number(a, "height", FT->PaperHeight);
    if (auto it = a.find("orientation"); it != a.end()) {
      if (it->second != "portrait" && it->second != "landscape") Fail("orientation must be portrait or landscape");
      FT->Landscape = it->second == "landscape";
    }
    FT->MarginLeft = Number(a, "left", FT->MarginLeft);
    FT->MarginRight = Number(a, "right", FT->MarginRight);
    FT->MarginTop = Number(a, "top", FT->MarginTop);
    FT->MarginBottom = Number(a, "bottom", FT->MarginBottom);
    // Checked against the page as turned, so orientation and margins must be set by now. A4
    // landscape is 297 wide: side margins of 150 and 100 fit there but not on the 210 of portrait.
    if (FT->PaperWidth <= 0 || FT->PaperHeight <= 0 ||
        FT->MarginLeft + FT->MarginRight >= FT->PageWidth() || FT->MarginTop + FT->MarginBottom >= FT->PageHeight())
      Fail("the margins leave no room on the page");
    FReader.skipCurrentElement();
  }

  void Single(std::unique_ptr<TBand>& Slot, TBandKind Kind) {
    if (Slot) Fail("the band is given twice");
    // The band belongs to no data band, so a SUM() in it that names none falls to the first data
    // band of the template.
    Slot = Band(Kind, nullptr);
  }

  // A band and everything inside it; Data is the data band it belongs to.
  std::unique_ptr<TBand> Band(TBandKind Kind, TBand* Data) {
    auto b = std::make_unique<TBand>();
    b->Kind = Kind;
    const TAttrs a = Kind == TBandKind::Data ? Attributes({"name", "height", "visible", "source"}, {"height", "source"})
                                             : Attributes({"name", "height", "visible"}, {"height"});
    b->Height = Number(a, "height", 0);
    b->Visible = Expr(a, "visible");
    if (auto it = a.find("name"); it != a.end()) b->Name = it->second;
    // SUM()s in a data band's objects and children are fed by its own rows; other bands pass on
    // the data band they were given, so nested children keep it.
    TBand* feeder = Data;
    if (Kind == TBandKind::Data) {
      b->Source = a.at("source");
      if (b->Source.empty()) Fail("attribute \"source\" is empty");
      // Names must be unique among data bands because a SUM() looks its band up by name; the names
      // of other bands are not registered.
      if (!b->Name.empty() && !FNames.insert(b->Name).second) Fail("a data band \"" + b->Name + "\" exists already");
      feeder = b.get();
    }
    for (TAggregate* agg : b->Visible.Aggregates()) FPending.push_back({agg, Data, FResetAt, Line(), Element()});
    while (FReader.readNextStartElement()) {
      const auto n = FReader.name();
      if (n == u"text" || n == u"line" || n == u"rect" || n == u"picture" || n == u"rich") {
        b->Objects.push_back(Object(feeder));
      } else if (n == u"child") {
        b->Children.push_back(Band(TBandKind::Child, feeder));
      } else if (Kind == TBandKind::Data && n == u"group") {
        Group(*b);
      } else if (Kind == TBandKind::Data && n == u"data") {
        b->Details.push_back(Band(TBandKind::Data, b.get()));
      } else if (Kind == TBandKind::Data && n == u"footer") {
        Part(b->Footer, TBandKind::Footer, b.get());
      } else if (Kind == TBandKind::Data && n == u"carryheader") {
        Part(b->CarryHeader, TBandKind::CarryHeader, b.get());
      } else if (Kind == TBandKind::Data && n == u"carryfooter") {
        Part(b->CarryFooter, TBandKind::CarryFooter, b.get());
      } else {
        Fail("unknown element in a band");
      }
    }
    CheckXml();
    return b;
  }

  void Part(std::unique_ptr<TBand>& Slot, TBandKind Kind, TBand* Data) {
    if (Slot) Fail("the band is given twice");
    // SUM()s inside this band, nested children included, reset when Data starts, even if a detail
    // band feeds them. With detail rows adding up to 10 and 20 under two master rows, such a total
    // in the master's footer is 30.
    FResetAt = Data;
    Slot = Band(Kind, Data);
    FResetAt = nullptr;
  }

  void Group(TBand& Data) {
    TGroup g;
    const TAttrs a = Attributes({"condition", "repeat"}, {"condition"});
    g.Condition = Expr(a, "condition");
    if (g.Condition.Empty()) Fail("attribute \"condition\" is empty");
    g.Repeat = Flag(a, "repeat");
    while (FReader.readNextStartElement()) {
      const auto n = FReader.name();
      if (n == u"header") {
        if (g.Header) Fail("the band is given twice");
        g.Header = Band(TBandKind::GroupHeader, &Data);
      } else if (n == u"footer") {
        if (g.Footer) Fail("the band is given twice");
        // SUM()s of the footer start over with every group: they reset
        // when the group begins.
        const size_t from = FPending.size();
        g.Footer = Band(TBandKind::GroupFooter, &Data);
        // Band() queued these without a reset band. If 3 entries waited before the footer and it
        // added 2, entries 3 and 4 are changed, those of its children included. The pointer stays
        // valid when the group is moved into the list because the band itself is on the heap.
        for (size_t i = from; i < FPending.size(); ++i) FPending[i].ResetAt = g.Footer.get();
      } else {
        Fail("unknown element in <group>");
      }
    }
    CheckXml();
    Data.Groups.push_back(std::move(g));
  }

  TObject Object(TBand* Data) {
    TObject o;
    const auto n = FReader.name();
    o.Kind = n == u"text"   ? TObjectKind::Text
             : n == u"line" ? TObjectKind::Line
             : n == u"rect" ? TObjectKind::Rect
             : n == u"picture" ? TObjectKind::Picture
                               : TObjectKind::Rich;
    const bool text = o.Kind == TObjectKind::Text || o.Kind == TObjectKind::Rich;
    // Each kind accepts its own attributes, but the reads below are common to all: an attribute
    // the kind refuses is absent from the map and takes its default.
    TAttrs a;
    if (o.Kind == TObjectKind::Text)
      a = Attributes({"left", "top", "width", "height", "visible", "font", "size", "bold", "align", "valign", "frame",
                      "wrap", "grow", "format", "color"},
                     {"left", "top", "width", "height"});
    else if (o.Kind == TObjectKind::Rich)
      a = Attributes({"left", "top", "width", "height", "visible", "grow"}, {"left", "top", "width", "height"});
    else if (o.Kind == TObjectKind::Line)
      a = Attributes({"left", "top", "width", "height", "visible", "pen", "color"}, {"left", "top", "width", "height"});
    else if (o.Kind == TObjectKind::Rect)
      a = Attributes({"left", "top", "width", "height", "visible", "color", "stretch"}, {"left", "top", "width", "height"});
    else
      a = Attributes({"left", "top", "width", "height", "visible"}, {"left", "top", "width", "height"});
    o.Left = Number(a, "left", 0);
    o.Top = Number(a, "top", 0);
    // A line may run left or up from its start, so its extent alone can be negative.
    o.Width = Number(a, "width", 0, o.Kind == TObjectKind::Line);
    o.Height = Number(a, "height", 0, o.Kind == TObjectKind::Line);
    o.Visible = Expr(a, "visible");
    o.Color = Color(a, o.Kind == TObjectKind::Rect ? 0xFFE0E0E0u : 0xFF000000u);
    o.Pen = Number(a, "pen", 0.2f);
    o.Stretch = Flag(a, "stretch");
    o.Grow = Flag(a, "grow");
    o.Bold = Flag(a, "bold");
    if (auto it = a.find("font"); it != a.end()) o.Font = it->second;
    o.Size = Number(a, "size", 10);
    if (o.Size <= 0) Fail("attribute \"size\" must be above 0");
    if (auto it = a.find("format"); it != a.end()) o.Format = it->second;
    // Flags packs alignment and wrap: right, bottom and wrap give 2 + 8 + 16 = 26. Left and top
    // are 0 and need no bit.
    if (auto it = a.find("align"); it != a.end()) {
      if (it->second == "center") o.Flags |= alCenter;
      else if (it->second == "right") o.Flags |= alRight;
      else if (it->second != "left") Fail("align must be left, center or right");
    }
    if (auto it = a.find("valign"); it != a.end()) {
      if (it->second == "center") o.Flags |= alVCenter;
      else if (it->second == "bottom") o.Flags |= alBottom;
      else if (it->second != "top") Fail("valign must be top, center or bottom");
    }
    // Rich objects accept no wrap attribute and wrap regardless.
    if (Flag(a, "wrap") || o.Kind == TObjectKind::Rich) o.Flags |= alWrap;
    if (auto it = a.find("frame"); it != a.end()) {
      // Sides add up: "left, top" gives 1 + 2 = 3. Empty parts are skipped and blanks trimmed, so
      // "left,, top" reads the same.
      const QStringList parts = QString::fromStdString(it->second).split(',', Qt::SkipEmptyParts);
      for (const QString& p : parts) {
        const QString s = p.trimmed();
        if (s == "all") o.Frame |= frLeft | frTop | frRight | frBottom;
        else if (s == "left") o.Frame |= frLeft;
        else if (s == "top") o.Frame |= frTop;
        else if (s == "right") o.Frame |= frRight;
        else if (s == "bottom") o.Frame |= frBottom;
        else Fail("unknown frame side \"" + s.toStdString() + "\"");
      }
    }
    // Moves to the end tag, so the attributes must be read before this. A child element is an
    // error, and a line's or rectangle's text is read and dropped.
    const std::string body = FReader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).toStdString();
    CheckXml();
    if (text) {
      try {
        o.Content = TTextTemplate::Parse(body);
      } catch (const EReportError& e) {
        Fail(e.Message());
      }
      // Aggregates are queued by address before the object is moved into its band, so they must
      // keep that address when their expression is moved.
      for (TAggregate* agg : o.Content.Aggregates()) FPending.push_back({agg, Data, FResetAt, Line(), Element()});
    } else if (o.Kind == TObjectKind::Picture) {
      QImage img;
      // fromBase64() skips characters outside its alphabet, so the text may be broken over lines.
      // Decoding here makes a bad picture fail the load rather than a later drawing.
      const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(body));
      if (bytes.isEmpty() || !img.loadFromData(bytes)) Fail("the picture is not a PNG or JPEG in base64");
      FT->Pictures.push_back(std::move(img));
      o.Picture = static_cast<int>(FT->Pictures.size()) - 1;
    }
    for (TAggregate* agg : o.Visible.Aggregates()) FPending.push_back({agg, Data, FResetAt, Line(), Element()});
    return o;
  }

  int64_t Line() const { return FReader.lineNumber(); }

  // Every SUM() to the data band whose rows feed it.
  void Bind() {
    std::map<std::string, TBand*> byName;
    std::vector<TBand*> all;
    std::function<void(TBand&)> walk = [&](TBand& b) {
      all.push_back(&b);
      if (!b.Name.empty()) byName[b.Name] = &b;
      for (auto& d : b.Details) walk(*d);
    };
    for (auto& d : FT->Data) walk(*d);
    for (const TPendingAgg& p : FPending) {
      // The feeder is, in this order, the band the SUM() names, the data band queued with it, or
      // the first data band.
      TBand* feeder = p.Data;
      if (!p.Agg->Band.empty()) {
        auto it = byName.find(p.Agg->Band);
        if (it == byName.end())
          throw EReportError("Line " + std::to_string(p.Line) + ", <" + p.Element + ">: no data band \"" +
                             p.Agg->Band + "\" for SUM");
        feeder = it->second;
      } else if (!feeder) {
        if (all.empty())
          throw EReportError("Line " + std::to_string(p.Line) + ", <" + p.Element + ">: SUM without a data band");
        feeder = all.front();
      }
      // With no reset band queued, the total restarts with its feeder. A SUM() in a group footer
      // that names a detail band is fed by the detail's rows but restarts with the group.
      feeder->Feeds.push_back({p.Agg, p.ResetAt ? p.ResetAt : feeder});
    }
  }

  // Line and Element are copied while reading because by Bind() the reader is at the end of the
  // input.
  struct TPendingAgg {
    TAggregate* Agg;
    TBand* Data;
    TBand* ResetAt;
    int64_t Line;
    std::string Element;
  };

  QXmlStreamReader FReader;
  std::unique_ptr<TTemplate> FT;
  std::set<std::string> FNames;
  std::vector<TPendingAgg> FPending;
  TBand* FResetAt = nullptr;
};

}  // namespace

std::unique_ptr<TTemplate> LoadTemplate(std::string_view Xml) {
  // Tests the raw bytes, so a byte order mark or a blank before the declaration is refused.
  if (Xml.substr(0, 5) != "<?xml") throw EReportError("Line 1: a template begins with \"<?xml\"");
  return TLoader(Xml).Run();
}

// Replaces the converter for the whole process; references obtained from RichTextConverter() see
// the new one, as they point at the same slot.
void SetRichTextConverter(TRichTextConverter Converter) { ConverterSlot() = std::move(Converter); }
const TRichTextConverter& RichTextConverter() { return ConverterSlot(); }

}  // namespace plat::report
