#pragma once
// Colours as the books program stores and passes them: Windows colour values
// (0x00BBGGRR, red in the low byte). A negative value (top byte 0xFF) names a
// system colour by its index in the low byte. The system colours are the
// fixed defaults of a freshly installed German Windows desktop, so that a
// colour resolves the same on every machine.
#include <cstdint>

namespace plat::gui {

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;

// System colours: the flag 0xFF000000 and the index.
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clGradientActiveCaption = clSystemColor | 27;

// No colour at all (a picture drawn in its own colours, a property unset).
inline constexpr TColor clNone = 0x1FFFFFFF;

// The value of system colour `index` (0..30); black for an unknown index.
TColor GetSysColor(int index) noexcept;

inline constexpr int RedOf(TColor c) noexcept { return c & 0xFF; }
inline constexpr int GreenOf(TColor c) noexcept { return (c >> 8) & 0xFF; }
inline constexpr int BlueOf(TColor c) noexcept { return (c >> 16) & 0xFF; }
inline constexpr TColor RGB(int r, int g, int b) noexcept {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

}  // namespace plat::gui
