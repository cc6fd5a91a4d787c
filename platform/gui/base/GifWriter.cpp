/*
 * Turns a QImage into the bytes of a GIF, built up in one string. A first pass over the pixels
 * counts the opaque colours; the counts become a palette, either the colours themselves or the
 * averages of median-cut boxes. A second pass replaces each pixel by its palette index, using the
 * same KeyOf, so each colour it looks up was counted before. Header, palette and descriptor go out
 * first, then Lzw packs the indices through TCodeWriter.
 */
#include "platform/gui/base/GifWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/os/Exception.h"

namespace plat::gui {
namespace {

constexpr uint32_t kTransparent = 0xFFFFFFFFu;  // no opaque colour has this key

// An opaque colour as 0xRRGGBB, or kTransparent.
uint32_t KeyOf(QRgb p) { return qAlpha(p) < 128 ? kTransparent : (p & 0xFFFFFFu); }

// c is 0 for red, 1 for green, 2 for blue: key 0x102030 with c = 1 is shifted by 8 and gives 0x20.
int Channel(uint32_t key, int c) { return static_cast<int>((key >> (16 - 8 * c)) & 0xFF); }

// Measure must run again after Colors changes, because the split choice and Average rely on the
// fields it sets.
struct TBox {
  std::vector<std::pair<uint32_t, uint32_t>> Colors;  // colour, pixel count
  int Longest = 0;  // the channel with the widest range
  int Range = 0;
  uint64_t Pixels = 0;

  void Measure() {
    // Starting at -1 lets a box whose ranges are all 0 still choose channel 0. The strict
    // comparison below keeps the first of equally wide channels.
    Range = -1;
    Pixels = 0;
    for (const auto& c : Colors) Pixels += c.second;
    for (int ch = 0; ch < 3; ++ch) {
      int lo = 255, hi = 0;
      for (const auto& c : Colors) lo = std::min(lo, Channel(c.first, ch)), hi = std::max(hi, Channel(c.first, ch));
      if (hi - lo > Range) Range = hi - lo, Longest = ch;
    }
  }
  uint32_t Average() const {
    uint64_t sum[3] = {0, 0, 0};
    for (const auto& c : Colors)
      for (int ch = 0; ch < 3; ++ch) sum[ch] += static_cast<uint64_t>(Channel(c.first, ch)) * c.second;
    uint32_t key = 0;
    // Adding half the divisor rounds to nearest: red 10 once and 13 three times sum to 49, and (49
    // + 2) / 4 gives 12. Pixels is above 0 because a box holds at least one counted colour.
    for (int ch = 0; ch < 3; ++ch) key = key << 8 | static_cast<uint32_t>((sum[ch] + Pixels / 2) / Pixels);
    return key;
  }
};

// Median cut: the box with the widest channel range (weighted by its pixels)
// is split at the pixel median of that channel until there are `count`.
std::vector<uint32_t> MedianCut(std::vector<std::pair<uint32_t, uint32_t>> colors, size_t count) {
  std::vector<TBox> boxes(1);
  boxes[0].Colors = std::move(colors);
  boxes[0].Measure();
  while (boxes.size() < count) {
    auto it = std::max_element(boxes.begin(), boxes.end(), [](const TBox& a, const TBox& b) {
      return (a.Colors.size() > 1 ? static_cast<uint64_t>(a.Range + 1) * a.Pixels : 0) <
             (b.Colors.size() > 1 ? static_cast<uint64_t>(b.Range + 1) * b.Pixels : 0);
    });
    // A box of two or more colours weighs more than 0, so a single-colour winner means nothing is
    // left to split.
    if (it->Colors.size() < 2) break;
    const int ch = it->Longest;
    std::sort(it->Colors.begin(), it->Colors.end(),
              [ch](const auto& a, const auto& b) { return Channel(a.first, ch) < Channel(b.first, ch); });
    uint64_t seen = 0;
    size_t cut = 1;
    // The cut stays between 1 and size - 1, so both halves get a colour. Counts 1, 1, 1, 1 are cut
    // at 2; counts 5, 1, 1, 1 at 1, since the first colour already holds half the pixels.
    for (; cut < it->Colors.size() - 1; ++cut) {
      seen += it->Colors[cut - 1].second;
      if (seen * 2 >= it->Pixels) break;
    }
    TBox upper;
    upper.Colors.assign(it->Colors.begin() + static_cast<std::ptrdiff_t>(cut), it->Colors.end());
    it->Colors.resize(cut);
    // Done before push_back, which may move the boxes and invalidate the iterator.
    it->Measure();
    upper.Measure();
    boxes.push_back(std::move(upper));
  }
  std::vector<uint32_t> palette;
  for (const TBox& b : boxes) palette.push_back(b.Average());
  return palette;
}

uint8_t Nearest(const std::vector<uint32_t>& palette, size_t count, uint32_t key) {
  size_t best = 0;
  int bestDistance = INT32_MAX;
  for (size_t i = 0; i < count; ++i) {
    int d = 0;
    for (int ch = 0; ch < 3; ++ch) {
      const int diff = Channel(palette[i], ch) - Channel(key, ch);
      d += diff * diff;
    }
    // Equal distances keep the lower index.
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return static_cast<uint8_t>(best);
}

// Variable-length codes, least significant bit first, in sub-blocks of at
// most 255 bytes.
class TCodeWriter {
public:
  explicit TCodeWriter(std::string& out) : FOut(out) {}
  void Put(uint32_t code, int bits) {
    // Fewer than 8 bits wait here between calls, so a 12-bit code fits. Codes 4, 1 and 5 of 3 bits
    // each make 332: byte 0x4C goes out and a single 1 bit stays.
    FBits |= code << FCount;
    FCount += bits;
    while (FCount >= 8) {
      Byte(static_cast<uint8_t>(FBits & 0xFF));
      FBits >>= 8;
      FCount -= 8;
    }
  }
  void Finish() {
    if (FCount > 0) Byte(static_cast<uint8_t>(FBits & 0xFF));
    // An empty block would write a length of 0, which is the end mark that follows.
    if (!FBlock.empty()) Flush();
    FOut += '\0';
  }

private:
  void Byte(uint8_t b) {
    FBlock += static_cast<char>(b);
    if (FBlock.size() == 255) Flush();
  }
  void Flush() {
    FOut += static_cast<char>(FBlock.size());
    FOut += FBlock;
    FBlock.clear();
  }
  std::string& FOut;
  std::string FBlock;
  uint32_t FBits = 0;
  int FCount = 0;
};

// Needs at least one index. Indices 1, 1, 1 with minCodeSize 2 give the codes 4 (clear), 1, 6 and
// 5 (end), where 6 stands for the pair 1, 1.
void Lzw(const std::vector<uint8_t>& indices, int minCodeSize, std::string& out) {
  const uint32_t clear = 1u << minCodeSize, end = clear + 1;
  constexpr uint32_t kMaxCodes = 4096;
  TCodeWriter writer(out);
  std::unordered_map<uint32_t, uint32_t> table;  // prefix code << 8 | index -> code
  table.reserve(kMaxCodes);
  uint32_t next = clear + 2;
  int codeSize = minCodeSize + 1;
  writer.Put(clear, codeSize);
  uint32_t prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const uint32_t key = prefix << 8 | indices[i];
    if (const auto found = table.find(key); found != table.end()) {
      prefix = found->second;
      continue;
    }
    writer.Put(prefix, codeSize);
    if (next < kMaxCodes) {
      table.emplace(key, next++);
      // The reader makes its entries one code later, so it widens its codes
      // once the entry after 2^codeSize exists here.
      if (next > (1u << codeSize) && codeSize < 12) ++codeSize;
    } else {
      // The table is full. The clear code still goes out at the old width, because the reader
      // resets its width after reading it.
      writer.Put(clear, codeSize);
      table.clear();
      next = clear + 2;
      codeSize = minCodeSize + 1;
    }
    prefix = indices[i];
  }
  writer.Put(prefix, codeSize);
  writer.Put(end, codeSize);
  writer.Finish();
}

void Word(std::string& out, int w) {
  out += static_cast<char>(w & 0xFF);
  out += static_cast<char>((w >> 8) & 0xFF);
}

}  // namespace

std::string EncodeGif(const QImage& source) {
  // Both sides are stored as 16-bit words, and Lzw reads the first index unconditionally.
  if (source.isNull() || source.width() > 65535 || source.height() > 65535)
    throw plat::os::Exception("A GIF image holds from 1 to 65535 pixels in each direction");
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int w = image.width(), h = image.height();

  std::unordered_map<uint32_t, uint32_t> counts;
  bool transparent = false;
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const uint32_t key = KeyOf(line[x]);
      if (key == kTransparent)
        transparent = true;
      else
        ++counts[key];
    }
  }
  const size_t room = transparent ? 255 : 256;
  std::vector<uint32_t> palette;
  std::unordered_map<uint32_t, uint8_t> indexOf;
  if (counts.size() <= room) {
    for (const auto& c : counts) palette.push_back(c.first);
    // The map's order is unspecified; sorting makes the palette depend on the colours alone.
    std::sort(palette.begin(), palette.end());
    for (size_t i = 0; i < palette.size(); ++i) indexOf[palette[i]] = static_cast<uint8_t>(i);
  } else {
    palette = MedianCut({counts.begin(), counts.end()}, room);
    for (const auto& c : counts) indexOf[c.first] = Nearest(palette, palette.size(), c.first);
  }
  // Taken before the transparent entry is appended, so this is that entry's index, at most 255.
  const size_t opaque = palette.size();
  if (transparent) palette.push_back(0);
  int bits = 1;
  while ((1u << bits) < palette.size()) ++bits;
  // The header can state only powers of two, so the rest is filled with black: 5 colours give bits
  // = 3 and 8 entries.
  palette.resize(size_t{1} << bits, 0);

  std::vector<uint8_t> indices(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const uint32_t key = KeyOf(line[x]);
      indices[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          key == kTransparent ? static_cast<uint8_t>(opaque) : indexOf[key];
    }
  }

  std::string out = "GIF89a";
  Word(out, w);
  Word(out, h);
  out += static_cast<char>(0x80 | 0x70 | (bits - 1));  // global table, 8-bit colour resolution
  out += '\0';                                          // background colour
  out += '\0';                                          // no aspect ratio
  for (uint32_t c : palette)
    for (int ch = 0; ch < 3; ++ch) out += static_cast<char>(Channel(c, ch));
  if (transparent) {
    // graphic control: the transparent colour's index
    out += std::string("\x21\xF9\x04\x01\x00\x00", 6);
    out += static_cast<char>(opaque);
    out += '\0';
  }
  out += ',';  // image descriptor: at 0,0, the whole screen, no local table
  Word(out, 0);
  Word(out, 0);
  Word(out, w);
  Word(out, h);
  out += '\0';
  // GIF's LZW starts at a code size of 2, so a two-colour image has bits = 1 for its table but 2
  // here.
  const int minCodeSize = std::max(bits, 2);
  out += static_cast<char>(minCodeSize);
  Lzw(indices, minCodeSize, out);
  out += ';';  // trailer
  return out;
}

}  // namespace plat::gui
