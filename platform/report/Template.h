#pragma once
// Report templates: an XML format of our own. A template begins with
// "<?xml" and is checked whole when it loads; an error names the line and
// the element. Lengths are millimetres, font sizes points.
//
//   <report name="Journal">
//     <page paper="A4" orientation="portrait" left="15" right="10" top="10" bottom="10"/>
//         paper A4, A5, Letter, or width="..." height="..." instead
//     <source ref="prf.dbJournal"/>         a data source the template reads,
//                                           used in expressions by the part
//                                           after the last "." (dbJournal)
//     <title> <pageheader> <columnheader> <pagefooter> <summary>
//         the bands of the report: title once at the start, page header and
//         column header at the top of every page, page footer at the bottom
//         of every page, summary once after the data
//     <data name="Rows" source="dbJournal" height="5" visible="...">
//         a data band: one band per row of the source, its objects directly
//         inside. Inside a data band:
//       <child height="5" visible="...">   printed after its band (children
//                                          nest); a false condition hides it
//       <group condition="..." repeat="1"> a group: its <header> prints when
//           the condition's value changes (and on the first row), again at
//           the top of every page when repeat is "1"; its <footer> prints
//           when the group ends. Groups nest in the order written.
//       <footer>        after the band's last row (for a detail band: after
//                       the rows of each master row, also when there are none)
//       <carryfooter>   at the bottom of a page when the band's rows go on
//       <carryheader>   at the top of the next page
//       <data ...>      a detail band, walked once per row of this band
//     </data>
//   Every band has height and may have visible (a condition decided when
//   the band is laid out) and name. Objects, with left, top, width, height
//   and visible:
//     <text font="Arial" size="10" bold="1" align="left|center|right"
//           valign="top|center|bottom" frame="left,top,right,bottom|all"
//           wrap="1" grow="1" format="%2.2n">Seite: [Page#]</text>
//         grow: the object grows to its text, the band with it, and the
//         objects below it in the band move down
//     <line pen="0.2" color="#000000"/>    from (left, top) by (width, height)
//     <rect color="#e0e0e0" stretch="1"/> a filled rectangle; stretch: to the
//                                         band's bottom
//     <picture>base64 of a PNG or JPEG</picture>
//     <rich grow="1">[dbFirma."KopfZeile"]</rich>  rich text through the
//         converter hook (SetRichTextConverter); plain text without one
// The expressions and formats are those of Expression.h; conditions go in
// attributes, so "<" is written "&lt;" there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "platform/report/Expression.h"

namespace plat::report {

enum class TObjectKind : uint8_t { Text, Line, Rect, Picture, Rich };

// Alignment and frame bits, kept in display items as they are here.
enum : uint16_t {
  alLeft = 0,
  alCenter = 1,
  alRight = 2,
  alHMask = 3,
  alTop = 0,
  alVCenter = 4,
  alBottom = 8,
  alVMask = 12,
  alWrap = 16,
};
enum : uint8_t { frLeft = 1, frTop = 2, frRight = 4, frBottom = 8 };

struct TObject {
  TObjectKind Kind = TObjectKind::Text;
  float Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Font = "Arial";
  float Size = 10;
  bool Bold = false, Grow = false, Stretch = false;
  uint16_t Flags = 0;  // alignment and wrap
  uint8_t Frame = 0;
  float Pen = 0.2f;
  uint32_t Color = 0xFF000000;  // ARGB
  std::string Format;
  TExpr Visible;
  TTextTemplate Content;
  int Picture = -1;  // index into the template's pictures
};

enum class TBandKind : uint8_t {
  Title,
  PageHeader,
  ColumnHeader,
  PageFooter,
  Summary,
  Data,
  Child,
  GroupHeader,
  GroupFooter,
  Footer,
  CarryHeader,
  CarryFooter
};

struct TBand;

struct TGroup {
  TExpr Condition;
  bool Repeat = false;
  std::unique_ptr<TBand> Header, Footer;
};

struct TBand {
  TBandKind Kind = TBandKind::Data;
  std::string Name;
  float Height = 0;
  TExpr Visible;
  std::vector<TObject> Objects;
  std::vector<std::unique_ptr<TBand>> Children;
  // A data band's parts.
  std::string Source;
  std::vector<TGroup> Groups;
  std::vector<std::unique_ptr<TBand>> Details;
  std::unique_ptr<TBand> Footer, CarryHeader, CarryFooter;
  // The SUM()s fed by this data band's rows, with the band whose start
  // resets them.
  struct TFeed {
    TAggregate* Agg;
    const TBand* ResetAt;
  };
  std::vector<TFeed> Feeds;
};

struct TTemplate {
  std::string Name;
  float PaperWidth = 210, PaperHeight = 297;
  float MarginLeft = 10, MarginRight = 10, MarginTop = 10, MarginBottom = 10;
  bool Landscape = false;
  std::vector<std::string> Sources;  // full names ("prf.dbKonto")
  std::unique_ptr<TBand> Title, PageHeader, ColumnHeader, PageFooter, Summary;
  std::vector<std::unique_ptr<TBand>> Data;
  std::vector<QImage> Pictures;

  // The page as printed: width and height swapped for landscape.
  float PageWidth() const { return Landscape ? PaperHeight : PaperWidth; }
  float PageHeight() const { return Landscape ? PaperWidth : PaperHeight; }
};

// Raises EReportError "Line N, <element>: what" for anything it cannot take.
std::unique_ptr<TTemplate> LoadTemplate(std::string_view Xml);

// Turns a rich-text object's content (RTF) into HTML for drawing; none set:
// the content is plain text.
using TRichTextConverter = std::function<std::string(const std::string& Content)>;
void SetRichTextConverter(TRichTextConverter Converter);
const TRichTextConverter& RichTextConverter();

}  // namespace plat::report
