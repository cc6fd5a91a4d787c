#pragma once
// The prepared report: pages as compact display lists in millimetres, the
// values of every object taken once, when its band was laid out. Drawing,
// printing and exporting read these lists and evaluate nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

namespace plat::report {

enum class TItemKind : uint8_t { Text, Line, Rect, Picture, Rich };

struct TItem {
  TItemKind Kind = TItemKind::Text;
  uint16_t Flags = 0;  // alignment and wrap of texts (Template.h)
  uint16_t Font = 0;   // index into TPreparedReport::Fonts
  float X = 0, Y = 0, W = 0, H = 0;  // a line runs from (X, Y) by (W, H)
  float Pen = 0;
  uint32_t Color = 0;  // ARGB
  // Texts: a range of the page's Chars (rich text as HTML); pictures: the
  // index into TPreparedReport::Pictures in Offset.
  uint32_t Offset = 0, Length = 0;
};

struct TFontSpec {
  std::string Family;
  float Size = 10;  // points
  bool Bold = false;
  friend bool operator==(const TFontSpec&, const TFontSpec&) = default;
};

struct TPage {
  std::vector<TItem> Items;
  std::string Chars;
  std::string_view Text(const TItem& Item) const { return std::string_view(Chars).substr(Item.Offset, Item.Length); }
};

struct TPreparedReport {
  std::string Name;
  float Width = 210, Height = 297;  // the page as printed, in mm
  bool Landscape = false;
  std::vector<TFontSpec> Fonts;
  std::vector<QImage> Pictures;
  std::vector<TPage> Pages;

  // The bytes the page lists hold (items and texts), for the memory check.
  size_t PageBytes() const {
    size_t n = 0;
    for (const TPage& p : Pages) n += p.Items.capacity() * sizeof(TItem) + p.Chars.capacity();
    return n;
  }
};

}  // namespace plat::report
