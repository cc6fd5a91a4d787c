#pragma once
// Arithmetic on Windows colour values (0x00BBGGRR) shared by the painted
// controls: the steps of a gradient, the grey of a disabled control and the
// luminance adjustment of a hovered or pressed face. Rounding is to the
// nearest whole number with a half going to the even neighbour, so a face
// painted here has the same pixels on every machine.
#include "platform/gui/base/Colors.h"

namespace plat::gui {

// The colour of line i of n lines running from `from` to `to` (line 0 is
// `from`; line n would be `to`): each channel round(i × (to − from) / n + from).
// System colours are resolved first.
TColor GradientColor(TColor from, TColor to, int i, int n) noexcept;

// The grey of a colour, round(0.299·red + 0.587·green + 0.114·blue) in all
// three channels.
TColor GrayColor(TColor color) noexcept;

// A colour as hue, luminance and saturation on the 0..240 scale, and back.
struct THLS {
  int Hue = 0, Luminance = 0, Saturation = 0;
};
THLS ColorToHLS(TColor color) noexcept;
TColor HLSToColor(THLS hls) noexcept;
// The colour with its luminance moved by `steps` on the 0..240 scale
// (negative darkens), held within the scale.
TColor ColorAdjustLuma(TColor color, int steps) noexcept;

// A system colour as the RGB value it stands for; other colours unchanged.
TColor ResolveColor(TColor color) noexcept;

}  // namespace plat::gui
