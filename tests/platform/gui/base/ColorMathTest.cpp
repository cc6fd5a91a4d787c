// Colour arithmetic of the painted controls.
#include <gtest/gtest.h>

#include "platform/gui/base/ColorMath.h"

using namespace plat::gui;

TEST(ColorMath, GradientStepsRoundHalvesToEven) {
  // 0 → 10 over four lines: 0, 2.5, 5, 7.5.
  const int expected[] = {0, 2, 5, 8};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(GradientColor(RGB(0, 0, 0), RGB(10, 10, 10), i, 4), RGB(expected[i], expected[i], expected[i])) << i;
  // Falling channels and system colours: the button face is 240 grey.
  EXPECT_EQ(GradientColor(clBtnFace, RGB(0, 0, 0), 1, 2), RGB(120, 120, 120));
  EXPECT_EQ(GradientColor(RGB(255, 0, 0), RGB(0, 0, 255), 0, 3), RGB(255, 0, 0));
}

// The weights are 0.299 for red, 0.587 for green and 0.114 for blue: 255 * 0.299 = 76.245. They
// add up to 1, so a grey comes back unchanged.
TEST(ColorMath, GreyOfAColour) {
  EXPECT_EQ(GrayColor(RGB(255, 0, 0)), RGB(76, 76, 76));  // 76.245
  EXPECT_EQ(GrayColor(RGB(0, 255, 0)), RGB(150, 150, 150));  // 149.685
  EXPECT_EQ(GrayColor(RGB(0, 0, 255)), RGB(29, 29, 29));  // 29.07
  EXPECT_EQ(GrayColor(clWindowText), RGB(0, 0, 0));
  EXPECT_EQ(GrayColor(RGB(128, 128, 128)), RGB(128, 128, 128));
}

// Pure red, green and blue lie a third of the scale apart, at hues 0, 80 and 160. Greys have no
// hue of their own and report 160 with saturation 0. For 240 grey the luminance is 240 * 240 / 255
// = 225.9, so 226, and 226 * 255 / 240 = 240.1 leads back to 240.
TEST(ColorMath, HueLuminanceSaturationOnTheScaleOf240) {
  struct Case {
    TColor Color;
    THLS Hls;
  } cases[] = {
      {RGB(255, 0, 0), {0, 120, 240}},
      {RGB(0, 255, 0), {80, 120, 240}},
      {RGB(0, 0, 255), {160, 120, 240}},
      {RGB(255, 255, 255), {160, 240, 0}},
      {RGB(0, 0, 0), {160, 0, 0}},
      {RGB(240, 240, 240), {160, 226, 0}},
  };
  for (const Case& c : cases) {
    const THLS h = ColorToHLS(c.Color);
    EXPECT_EQ(h.Hue, c.Hls.Hue) << std::hex << c.Color;
    EXPECT_EQ(h.Luminance, c.Hls.Luminance) << std::hex << c.Color;
    EXPECT_EQ(h.Saturation, c.Hls.Saturation) << std::hex << c.Color;
    EXPECT_EQ(HLSToColor(h), c.Color) << std::hex << c.Color;
  }
}

TEST(ColorMath, DarkeningLowersLuminanceOnly) {
  const TColor sky = 15780518;  // A6 CA F0
  const THLS before = ColorToHLS(sky);
  const THLS after = ColorToHLS(ColorAdjustLuma(sky, -10));
  // The shifted colour is rounded to whole bytes and then converted a second time, hence the small
  // tolerances.
  EXPECT_NEAR(after.Luminance, before.Luminance - 10, 1);
  EXPECT_NEAR(after.Hue, before.Hue, 2);
  EXPECT_NEAR(after.Saturation, before.Saturation, 3);
  // White has luminance 240; 230 * 255 / 240 = 244.4 gives 244.
  EXPECT_EQ(ColorAdjustLuma(RGB(255, 255, 255), -10), RGB(244, 244, 244));
  // Held within the scale.
  EXPECT_EQ(ColorAdjustLuma(RGB(5, 5, 5), -10), RGB(0, 0, 0));
  EXPECT_EQ(ColorAdjustLuma(clBtnFace, 0), RGB(240, 240, 240));
}
