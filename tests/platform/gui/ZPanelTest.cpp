// The gradient panel of the button bars.
#include <gtest/gtest.h>

#include "platform/gui/ZPanel.h"
#include "tests/platform/gui/PaintedControls.h"
#include "tests/platform/gui/QtApp.h"

using namespace plat::gui;

TEST(ZPanel, DefaultsOfANewPanel) {
  TestApp();
  TZPanel panel;
  EXPECT_EQ(panel.size(), QSize(75, 25));
  // 12632256 is 0xC0C0C0, a grey of 192 in each channel; the border's 8421504 below is 0x808080, a
  // grey of 128.
  EXPECT_EQ(panel.Color1(), 12632256);
  EXPECT_EQ(panel.Color2(), clBtnFace);
  EXPECT_EQ(panel.Gradient(), TZPanel::grLeftToRight);
  EXPECT_TRUE(panel.Border());
  EXPECT_EQ(panel.BorderColor(), 8421504);
  EXPECT_TRUE(panel.ParentColor());
  EXPECT_FALSE(panel.ShowCaption());
  EXPECT_EQ(panel.Images(), nullptr);
}

TEST(ZPanel, GradientColumnsRoundHalvesToEven) {
  TestApp();
  QWidget window;
  SetWindowColor(window, 0, 0, 0);
  TZPanel panel(&window);
  panel.resize(4, 2);
  // On a panel of 4 by 2 pixels every pixel lies on the edge, so a border would cover the columns
  // that are compared.
  panel.SetBorder(false);
  panel.SetColor2(RGB(10, 10, 10));
  panel.SetGradient(TZPanel::grLeftToRight);
  const QImage img = Pixels(panel);
  // Column x gets 10 * x / 4 in each channel, that is 0, 2.5, 5 and 7.5. Rounding halves up would
  // give 3 in the second column instead of 2.
  const int columns[] = {0, 2, 5, 8};  // 2.5 → 2, 7.5 → 8
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(PixelAt(img, x, y), RGB(columns[x], columns[x], columns[x])) << x << "," << y;
  EXPECT_EQ(panel.Color1(), RGB(0, 0, 0));  // taken from the parent
}

TEST(ZPanel, DirectionsOfTheFace) {
  TestApp();
  QWidget window;
  // Nothing here sets Color1: a new panel has ParentColor on, so the window's grey of 100 becomes
  // the first colour.
  SetWindowColor(window, 100, 100, 100);
  TZPanel panel(&window);
  panel.resize(10, 10);
  panel.SetBorder(false);
  panel.SetColor2(RGB(200, 200, 200));
  // Ten lines between 100 and 200 are 10 apart. The last line stops one step short of the end
  // colour: 100 + 100 * 9 / 10 = 190, or 200 - 100 * 9 / 10 = 110 when Color2 comes first.
  struct Case {
    TZPanel::TZGradient Gradient;
    QPoint First, Last;  // first and last line's pixel
    int FirstGrey, LastGrey;
  } cases[] = {
      {TZPanel::grLeftToRight, {0, 5}, {9, 5}, 100, 190},
      {TZPanel::grRightToLeft, {0, 5}, {9, 5}, 200, 110},
      {TZPanel::grTopToBottom, {5, 0}, {5, 9}, 100, 190},
      // The bars' gradient: Color2 at the top, the window colour at the bottom.
      {TZPanel::grBottomToTop, {5, 0}, {5, 9}, 200, 110},
      {TZPanel::grNone, {0, 0}, {9, 9}, 100, 100},
  };
  for (const Case& c : cases) {
    panel.SetGradient(c.Gradient);
    const QImage img = Pixels(panel);
    EXPECT_EQ(PixelAt(img, c.First.x(), c.First.y()), RGB(c.FirstGrey, c.FirstGrey, c.FirstGrey)) << c.Gradient;
    EXPECT_EQ(PixelAt(img, c.Last.x(), c.Last.y()), RGB(c.LastGrey, c.LastGrey, c.LastGrey)) << c.Gradient;
  }
}

TEST(ZPanel, ParentColourEqualToColor2PaintsFlat) {
  TestApp();
  QWidget window;
  SetWindowColor(window, 240, 240, 240);  // the button face
  TZPanel panel(&window);
  panel.resize(20, 8);
  panel.SetBorder(false);
  // Color2 keeps its default, the button face, so both ends of the gradient are 240 grey and no
  // rounding may bring in another shade.
  panel.SetGradient(TZPanel::grBottomToTop);
  const QImage img = Pixels(panel);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(PixelAt(img, x, y), RGB(240, 240, 240)) << x << "," << y;
}

TEST(ZPanel, ANewWindowColourRepaintsTheBar) {
  TestApp();
  QWidget window;
  SetWindowColor(window, 240, 240, 240);
  TZPanel panel(&window);
  panel.resize(20, 8);
  panel.SetBorder(false);
  panel.SetGradient(TZPanel::grBottomToTop);
  window.show();
  (void)Pixels(panel);
  // The panel has already been painted with the old colour, so the next picture shows whether
  // Color1 follows the parent again.
  SetWindowColor(window, 0, 0, 255);
  const QImage img = Pixels(panel);
  // The top line is pure Color2 and does not depend on the window's colour.
  EXPECT_EQ(PixelAt(img, 3, 0), RGB(240, 240, 240));
  // Line 7 of 8 from 240 grey toward blue: 30, 30, 253.125.
  EXPECT_EQ(PixelAt(img, 3, 7), RGB(30, 30, 253));
}
