/*
 * Computes gradient steps, greys and luminance shifts, resolving system colours before splitting
 * them into channels. A luminance shift converts to integer HLS, moves the luminance and converts
 * back. Both conversions round, so even a shift of 0 can change a colour: grey 8 comes back as 9.
 */
#include "platform/gui/base/ColorMath.h"

#include <algorithm>
#include <cmath>

namespace plat::gui {
namespace {

constexpr int HLSMax = 240;
constexpr int RGBMax = 255;
// Hue of a grey: any value would do, this one keeps it apart from red.
constexpr int HueUndefined = HLSMax * 2 / 3;

int Channel(double value) { return std::clamp(static_cast<int>(std::nearbyint(value)), 0, 255); }

// The integer forms below round by adding half the divisor: the hue circle
// needs no tie-breaking finer than one step of 240.
int HueToRGB(int n1, int n2, int hue) {
  // HLSToColor passes a hue moved by up to a third of the circle, so for hues within 0..240 one
  // wrap is enough.
  if (hue < 0) hue += HLSMax;
  if (hue > HLSMax) hue -= HLSMax;
  if (hue < HLSMax / 6) return n1 + ((n2 - n1) * hue + HLSMax / 12) / (HLSMax / 6);
  if (hue < HLSMax / 2) return n2;
  if (hue < HLSMax * 2 / 3) return n1 + ((n2 - n1) * (HLSMax * 2 / 3 - hue) + HLSMax / 12) / (HLSMax / 6);
  return n1;
}

}  // namespace

// System colours are negative and carry their table index in the low byte: 15 gives the button
// face.
TColor ResolveColor(TColor color) noexcept { return color < 0 ? GetSysColor(color & 0xFF) : color; }

TColor GradientColor(TColor from, TColor to, int i, int n) noexcept {
  from = ResolveColor(from);
  to = ResolveColor(to);
  // n must not be 0. From 0 to 10 over 4 lines gives 0, 2, 5, 8, as 2.5 and 7.5 round to even.
  auto step = [&](int a, int b) { return Channel(static_cast<double>(i) * (b - a) / n + a); };
  return RGB(step(RedOf(from), RedOf(to)), step(GreenOf(from), GreenOf(to)), step(BlueOf(from), BlueOf(to)));
}

TColor GrayColor(TColor color) noexcept {
  color = ResolveColor(color);
  const int g = Channel(0.299 * RedOf(color) + 0.587 * GreenOf(color) + 0.114 * BlueOf(color));
  return RGB(g, g, g);
}

THLS ColorToHLS(TColor color) noexcept {
  color = ResolveColor(color);
  const int r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
  const int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
  THLS out;
  out.Luminance = ((cMax + cMin) * HLSMax + RGBMax) / (2 * RGBMax);
  // Greys leave here because delta, a divisor below, would be 0.
  if (cMax == cMin) {
    out.Saturation = 0;
    out.Hue = HueUndefined;
    return out;
  }
  const int delta = cMax - cMin;
  if (out.Luminance <= HLSMax / 2)
    out.Saturation = (delta * HLSMax + (cMax + cMin) / 2) / (cMax + cMin);
  else
    out.Saturation = (delta * HLSMax + (2 * RGBMax - cMax - cMin) / 2) / (2 * RGBMax - cMax - cMin);
  const int rDelta = ((cMax - r) * (HLSMax / 6) + delta / 2) / delta;
  const int gDelta = ((cMax - g) * (HLSMax / 6) + delta / 2) / delta;
  const int bDelta = ((cMax - b) * (HLSMax / 6) + delta / 2) / delta;
  if (r == cMax)
    out.Hue = bDelta - gDelta;
  else if (g == cMax)
    out.Hue = HLSMax / 3 + rDelta - bDelta;
  else
    out.Hue = HLSMax * 2 / 3 + gDelta - rDelta;
  // Reds leaning to blue come out negative: (255, 0, 128) gives 20 - 40 = -20, wrapped to 220.
  if (out.Hue < 0) out.Hue += HLSMax;
  if (out.Hue > HLSMax) out.Hue -= HLSMax;
  return out;
}

TColor HLSToColor(THLS hls) noexcept {
  const int l = std::clamp(hls.Luminance, 0, HLSMax);
  const int s = std::clamp(hls.Saturation, 0, HLSMax);
  if (s == 0) {
    const int v = (l * RGBMax + HLSMax / 2) / HLSMax;
    return RGB(v, v, v);
  }
  // magic2 is the highest channel level and magic1 the lowest, with l midway: pure red has l 120
  // and s 240, giving 240 and 0.
  const int magic2 = l <= HLSMax / 2 ? (l * (HLSMax + s) + HLSMax / 2) / HLSMax
                                     : l + s - (l * s + HLSMax / 2) / HLSMax;
  const int magic1 = 2 * l - magic2;
  auto channel = [&](int hue) {
    return std::clamp((HueToRGB(magic1, magic2, hue) * RGBMax + HLSMax / 2) / HLSMax, 0, 255);
  };
  return RGB(channel(hls.Hue + HLSMax / 3), channel(hls.Hue), channel(hls.Hue - HLSMax / 3));
}

TColor ColorAdjustLuma(TColor color, int steps) noexcept {
  THLS hls = ColorToHLS(color);
  // Darkening the button face (240 per channel) by 10 takes luminance 226 to 216, which converts
  // back to 230.
  hls.Luminance = std::clamp(hls.Luminance + steps, 0, HLSMax);
  return HLSToColor(hls);
}

}  // namespace plat::gui
