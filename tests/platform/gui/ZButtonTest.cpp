// The painted button of the button bars, asserted on its pixels and clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPainter>
#include <QtTest/QTest>
#include <set>

#include "platform/gui/base/ColorMath.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/ZPanel.h"
#include "tests/platform/gui/PaintedControls.h"
#include "tests/platform/gui/QtFixture.h"

using namespace plat::gui;

namespace {

// A 12 × 12 picture: white background, a black 6 × 6 square in the middle.
QImage SquarePicture() {
  QImage img(12, 12, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.fillRect(3, 3, 6, 6, Qt::black);
  return img;
}

// A shown, active window holding the controls of a test.
struct TWindow : TQtAppFirst {
  TWindow() { window.resize(300, 100); }
  void Show() {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QApplication::processEvents();
  }
  QWidget window;
};

void Hover(TZButton& b) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), b.mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(&b, &enter);
}

void Leave(TZButton& b) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&b, &leave);
}

}  // namespace

TEST(ZButton, DefaultsOfANewButton) {
  TestApp();
  TZButton b;
  EXPECT_EQ(b.size(), QSize(75, 25));
  EXPECT_EQ(b.focusPolicy(), Qt::TabFocus);
  EXPECT_TRUE(b.ParentColor());
  EXPECT_TRUE(b.ParentFont());
  EXPECT_TRUE(b.ColorOnlyOne());
  EXPECT_TRUE(b.FontOnlyOne());
  EXPECT_TRUE(b.BrushOnlyOne());
  EXPECT_EQ(b.ColorOverDark(), 10);
  EXPECT_EQ(b.ColorDownDark(), 10);
  EXPECT_EQ(b.PenWidth(), 1);
  EXPECT_EQ(b.MonoColor(), clNone);
  EXPECT_EQ(b.DownOnClick(), 1);
  EXPECT_EQ(b.ImageIndex(), -1);
  EXPECT_FALSE(b.Default());
  EXPECT_FALSE(b.Active());
}

TEST(ZButton, DisabledDrawsGreyHatchAndAGreySilhouette) {
  TWindow w;
  SetWindowColor(w.window, 255, 255, 255);
  TZButton b(&w.window);
  b.resize(40, 20);
  b.SetColor(RGB(255, 0, 0));
  EXPECT_FALSE(b.ParentColor());
  b.SetPenWidth(0);
  b.SetOnDefaultShow(false);
  b.SetPicture(SquarePicture());
  b.setEnabled(false);
  const QImage img = Pixels(b);
  int hatch = 0, silhouette = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const TColor c = PixelAt(img, x, y);
      ASSERT_NE(c, RGB(255, 0, 0)) << x << "," << y;
      if (c == RGB(76, 76, 76)) {
        ++hatch;
        // Back-diagonal lines run from the lower left to the upper right.
        if (x + 1 < img.width() && y > 0 && !(x >= 4 && x <= 16)) {
          const TColor next = PixelAt(img, x + 1, y - 1);
          EXPECT_TRUE(next == RGB(76, 76, 76) || next == RGB(128, 128, 128)) << x << "," << y;
        }
      }
      if (c == RGB(128, 128, 128)) ++silhouette;
    }
  EXPECT_GT(hatch, 0);
  // The picture sits at y = (20 − 12) / 2 = 4, x = 4; its square is 6 × 6.
  EXPECT_EQ(silhouette, 36);
  EXPECT_EQ(PixelAt(img, 4 + 3, 4 + 3), RGB(128, 128, 128));
}

TEST(ZButton, MonoColorDrawsThePictureAsASilhouette) {
  TestApp();
  const QImage pic = SquarePicture();
  const QImage s = Silhouette(pic, RGB(0, 0, 255));
  EXPECT_EQ(qAlpha(s.pixel(0, 0)), 0);
  EXPECT_EQ(s.pixel(5, 5), qRgb(0, 0, 255));
  // Within the tolerance of the background: background.
  QImage near = pic;
  near.setPixel(1, 1, qRgb(226, 226, 226));
  near.setPixel(2, 2, qRgb(224, 255, 255));
  const QImage s2 = Silhouette(near, RGB(0, 0, 255));
  EXPECT_EQ(qAlpha(s2.pixel(1, 1)), 0);
  EXPECT_EQ(s2.pixel(2, 2), qRgb(0, 0, 255));
}

TEST(ZButton, ReadOnlyKeepsItsNormalLookAndNeverClicks) {
  TWindow w;
  TZButton b(&w.window);
  b.SetCaption("Lesen");
  b.SetGradient(TZButton::zgBottomToTop);
  b.SetColor2(RGB(255, 255, 255));
  b.SetOnDefaultShow(false);  // the first painted button of a window gets the focus
  int clicks = 0;
  b.OnClick = [&] { ++clicks; };
  w.Show();
  Leave(b);  // the offscreen cursor may rest on the new window
  const QImage normal = Pixels(b);

  // Writable first: hovering and pressing change the face and a click fires.
  Hover(b);
  EXPECT_NE(Pixels(b), normal);
  QTest::mousePress(&b, Qt::LeftButton);
  EXPECT_NE(Pixels(b), normal);
  QTest::mouseRelease(&b, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  Leave(b);

  b.SetReadOnly(true);
  EXPECT_EQ(Pixels(b), normal);
  Hover(b);
  EXPECT_EQ(Pixels(b), normal);
  QTest::mousePress(&b, Qt::LeftButton);
  EXPECT_EQ(Pixels(b), normal);
  QTest::mouseRelease(&b, Qt::LeftButton);
  QTest::mouseClick(&b, Qt::LeftButton);
  b.Click();
  EXPECT_EQ(clicks, 1);
}

TEST(ZButton, DisabledNeverClicks) {
  TWindow w;
  TZButton b(&w.window);
  int clicks = 0;
  b.OnClick = [&] { ++clicks; };
  w.Show();
  b.setEnabled(false);
  QTest::mouseClick(&b, Qt::LeftButton);
  b.Click();
  EXPECT_EQ(clicks, 0);
}

TEST(ZButton, AutoWidthFollowsTheCaptionInTheFontDrawn) {
  TWindow w;
  TZButton b(&w.window);
  b.resize(10, 22);
  b.SetAutoWidth(true);
  // "&" marks the access key and takes no room; "&&" is one "&".
  struct Case {
    std::string Caption;
    QString Shown;
  } cases[] = {{"0", "0"},
               {"12345", "12345"},
               {"&Finanz-Konto", "Finanz-Konto"},
               {"A&&B", "A&B"},
               {"Soll && &Haben", "Soll & Haben"},
               {"Ende&", "Ende"},
               {"Übernehmen", "Übernehmen"}};
  for (const Case& c : cases) {
    b.SetCaption(c.Caption);
    EXPECT_EQ(b.ShownCaption(), c.Shown) << c.Caption;
    const QFontMetrics fm(b.Font());
    EXPECT_EQ(b.width(), fm.horizontalAdvance(c.Shown) + 22 - fm.height()) << c.Caption;
  }
  // A bigger parent font widens it, and painting keeps the width.
  QFont big = w.window.font();
  big.setPointSize(big.pointSize() + 6);
  w.window.setFont(big);
  const QFontMetrics fm(b.Font());
  EXPECT_EQ(b.Font().pointSize(), big.pointSize());
  const int expected = fm.horizontalAdvance("Übernehmen") + 22 - fm.height();
  EXPECT_EQ(b.width(), expected);
  (void)Pixels(b);
  (void)Pixels(b);
  EXPECT_EQ(b.width(), expected);

  // No caption: square, or the picture's width plus the height less its own.
  b.SetCaption("");
  EXPECT_EQ(b.width(), 22);
  b.SetPicture(SquarePicture());
  EXPECT_EQ(b.width(), 12 + 22 - 12);
  b.SetPicX(2);
  EXPECT_EQ(b.width(), 12 + 4);
}

// A counter's texts of one pattern are measured once in a font whose
// figures add up; every width is still the text's own advance.
TEST(ZButton, ACounterTakesTheWidthOfItsOwnTextMeasuredOncePerPattern) {
  TWindow w;
  TZButton b(&w.window);
  b.resize(10, 22);
  b.SetAutoWidth(true);
  QFont spaced = w.window.font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  QFont bold = w.window.font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 5);
  // Liberation Sans kerns "11": there " 1111/1111" is narrower than
  // " 8888/8888", and every text is measured.
  const QFont fonts[] = {w.window.font(), QFont("DejaVu Sans Mono"), QFont("DejaVu Serif", 13), QFont("Liberation Sans", 9),
                         spaced, bold};
  const std::string captions[] = {"0", " 1/1", " 7/8", " 10/11", " 99/100", " 1111/1111", " 8888/8888", " 0/0",
                                  " 1/ 1", "1/1 ", " 12/3&4", " -1/1", " -1/1011", "-11/-11", "Seite 1/2"};
  for (const QFont& font : fonts) {
    b.SetFont(font);
    for (const std::string& caption : captions) {
      b.SetCaption(caption);
      const QFontMetrics fm(font);
      EXPECT_EQ(b.width(), fm.horizontalAdvance(b.ShownCaption()) + 22 - fm.height())
          << caption << " in " << font.toString().toStdString();
    }
  }
  // In a monospaced font the figures add up: one pattern, one measure.
  b.SetFont(QFont("DejaVu Sans Mono", 17));
  b.SetCaption(" -1/41");
  const int measured = TZButton::TextsMeasured();
  for (const char* caption : {" -1/42", " -1/99", " -1/41"}) {
    b.SetCaption(caption);
    const QFontMetrics fm(b.Font());
    EXPECT_EQ(b.width(), fm.horizontalAdvance(QString::fromLatin1(caption)) + 22 - fm.height()) << caption;
  }
  EXPECT_EQ(TZButton::TextsMeasured(), measured);
  b.SetCaption(" -1/100000");
  EXPECT_EQ(TZButton::TextsMeasured(), measured + 1);
}

TEST(ZButton, ClipPlacesTheButtonBesideAnother) {
  TWindow w;
  QWidget c(&w.window);
  c.setGeometry(10, 20, 50, 30);
  TZButton b(&w.window);
  b.resize(40, 25);
  struct Case {
    const char* Attributes;
    int Spacing;
    bool Margins;
    QRect Expected;
  } cases[] = {
      {"r", 0, false, {60, 0, 40, 25}},
      {"r", 5, false, {65, 0, 40, 25}},
      {"r", 0, true, {63, 0, 40, 25}},  // plus the right margin of 3
      {"r", 5, true, {65, 0, 40, 25}},  // a spacing leaves the margins out
      {"ry", 0, false, {60, 20, 40, 25}},
      {"rs", 2, false, {62, 0, 50, 30}},
      {"bx", 4, false, {10, 54, 40, 25}},
      {"lm", 0, false, {-30, 22, 40, 25}},
      {"tc", 1, false, {15, -6, 40, 25}},
  };
  for (const Case& k : cases) {
    b.setGeometry(0, 0, 40, 25);
    b.SetAlignWithMargins(k.Margins);
    b.Clip(c, k.Attributes, k.Spacing);
    EXPECT_EQ(b.geometry(), k.Expected) << k.Attributes << " " << k.Spacing << " " << k.Margins;
  }
  QWidget other(&w.window);
  TZButton moved(&other);
  moved.Clip(c, "pr", 0);
  EXPECT_EQ(moved.parentWidget(), &w.window);
}

TEST(ZButton, EqualColoursDrawAPlainFill) {
  TWindow w;
  TZButton b(&w.window);
  b.resize(20, 12);
  b.SetColor(RGB(50, 100, 150));
  b.SetColor2(RGB(50, 100, 150));
  b.SetGradient(TZButton::zgBottomToTop);
  b.SetPenWidth(0);
  const QImage img = Pixels(b);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(PixelAt(img, x, y), RGB(50, 100, 150)) << x << "," << y;
}

TEST(ZButton, HoveredAndPressedFacesAreDarkenedOrAsSet) {
  TWindow w;
  TZButton b(&w.window);
  b.resize(20, 12);
  b.SetColor(RGB(166, 202, 240));
  b.SetPenWidth(0);
  w.Show();
  Leave(b);
  EXPECT_EQ(PixelAt(Pixels(b), 5, 5), RGB(166, 202, 240));
  Hover(b);
  EXPECT_EQ(PixelAt(Pixels(b), 5, 5), ColorAdjustLuma(RGB(166, 202, 240), -10));
  b.SetColorOverDark(30);
  EXPECT_EQ(PixelAt(Pixels(b), 5, 5), ColorAdjustLuma(RGB(166, 202, 240), -30));

  // Setting ColorOver switches the derivation off: the colour set shows.
  b.SetColorOver(RGB(0, 200, 0));
  EXPECT_FALSE(b.ColorOnlyOne());
  EXPECT_EQ(PixelAt(Pixels(b), 5, 5), RGB(0, 200, 0));
  Leave(b);
  EXPECT_EQ(PixelAt(Pixels(b), 5, 5), RGB(166, 202, 240));
}

TEST(ZButton, TheBarGradientRunsFromButtonFaceToTheWindowColour) {
  TWindow w;
  SetWindowColor(w.window, 0, 0, 0);
  TZPanel panel(&w.window);
  panel.resize(100, 10);
  TZButton b(&panel);
  b.setGeometry(0, 0, 30, 10);
  b.SetGradient(TZButton::zgBottomToTop);
  b.SetPenWidth(0);
  const QImage img = Pixels(b);
  EXPECT_EQ(PixelAt(img, 15, 0), RGB(240, 240, 240));
  EXPECT_EQ(PixelAt(img, 15, 9), RGB(24, 24, 24));  // 9 × (0 − 240) / 10 + 240
  EXPECT_EQ(b.Color(), RGB(0, 0, 0));
}

TEST(ZButton, MirroredGradientsOnATenPixelButton) {
  TWindow w;
  TZButton b(&w.window);
  b.resize(10, 10);
  b.SetPenWidth(0);
  // Start colour at the edges, end colour in the middle: the last line in
  // the start colour, then lines i and 10 − i of five steps, then lines 5
  // and 6 in the end colour.
  const int lines[] = {0, 20, 40, 60, 80, 100, 100, 60, 40, 20};
  struct Case {
    TZButton::TZGradient Gradient;
    int A, B;  // first and second colour (grey)
    bool Vertical;
  } cases[] = {
      {TZButton::zgInToOutV, 100, 0, true},
      {TZButton::zgInToOutH, 100, 0, false},
      {TZButton::zgOutToInV, 0, 100, true},
      {TZButton::zgOutToInH, 0, 100, false},
  };
  for (const Case& c : cases) {
    b.SetColor(RGB(c.A, c.A, c.A));
    b.SetColor2(RGB(c.B, c.B, c.B));
    b.SetGradient(c.Gradient);
    const QImage img = Pixels(b);
    for (int i = 0; i < 10; ++i) {
      const TColor expected = RGB(lines[i], lines[i], lines[i]);
      EXPECT_EQ(PixelAt(img, c.Vertical ? i : 3, c.Vertical ? 3 : i), expected) << c.Gradient << " line " << i;
    }
  }
}

TEST(ZButton, PicturesComeFromTheOwnListElseThePanels) {
  TWindow w;
  TZPanel panel(&w.window);
  panel.resize(100, 20);
  TImageList panelList(4, 4), ownList(4, 4);
  QImage red(4, 4, QImage::Format_RGB32), blue(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  blue.fill(Qt::blue);
  panelList.Add(red);
  ownList.Add(blue);
  panel.SetImages(&panelList);
  TZButton b(&panel);
  b.setGeometry(0, 0, 20, 20);
  b.SetPenWidth(0);
  b.SetImageIndex(0);
  EXPECT_EQ(PixelAt(Pixels(b), 10, 10), RGB(255, 0, 0));  // at (8, 8)
  b.SetImageList(&ownList);
  EXPECT_EQ(PixelAt(Pixels(b), 10, 10), RGB(0, 0, 255));
  b.SetImageIndex(1);  // beyond the list: no picture
  EXPECT_NE(PixelAt(Pixels(b), 10, 10), RGB(0, 0, 255));
  b.SetImageIndex(0);
  b.SetPicture(red);
  EXPECT_EQ(b.ImageIndex(), -1);
  EXPECT_EQ(PixelAt(Pixels(b), 10, 10), RGB(255, 0, 0));
}

TEST(ZButton, EnterInAnEditClicksTheDefaultButtonAndTabMovesTheFrame) {
  TWindow w;
  auto* edit = new QLineEdit(&w.window);
  edit->setGeometry(0, 0, 80, 20);
  auto* ok = new TZButton(&w.window);
  ok->setGeometry(0, 30, 60, 25);
  ok->SetCaption("OK");
  ok->SetDefault(true);
  auto* other = new TZButton(&w.window);
  other->setGeometry(70, 30, 60, 25);
  other->SetCaption("Andere");
  int okClicks = 0, otherClicks = 0;
  ok->OnClick = [&] { ++okClicks; };
  other->OnClick = [&] { ++otherClicks; };
  QWidget::setTabOrder(edit, other);
  QWidget::setTabOrder(other, ok);
  w.Show();
  edit->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(edit->hasFocus());

  EXPECT_TRUE(ok->Active());
  EXPECT_FALSE(other->Active());
  EXPECT_EQ(PixelAt(Pixels(*ok), 0, 10), RGB(0, 0, 0));  // the default frame
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(okClicks, 1);
  // With Shift it is no dialog key.
  QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(okClicks, 1);

  // Tab onto the other painted button: the frame moves with the focus, and
  // Enter no longer reaches the default button.
  QTest::keyClick(edit, Qt::Key_Tab);
  ASSERT_TRUE(other->hasFocus());
  EXPECT_TRUE(other->Active());
  EXPECT_FALSE(ok->Active());
  other->SetPenWidth(0);
  ok->SetPenWidth(0);
  EXPECT_EQ(PixelAt(Pixels(*other), 0, 10), RGB(0, 0, 0));
  EXPECT_NE(PixelAt(Pixels(*ok), 0, 10), RGB(0, 0, 0));
  QTest::keyClick(other, Qt::Key_Return);
  EXPECT_EQ(okClicks, 1);
  EXPECT_EQ(otherClicks, 0);
  // Space clicks no painted button.
  QTest::keyClick(other, Qt::Key_Space);
  EXPECT_EQ(otherClicks, 0);

  // Back to the edit: the default button is active again.
  QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(edit->hasFocus());
  EXPECT_TRUE(ok->Active());
  EXPECT_FALSE(other->Active());  // the button the focus left hears of it
  QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(okClicks, 2);
}

TEST(ZButton, TheMarkedLetterIsUnderlined) {
  TWindow w;
  // The marked letter is underlined: ink below the "F", which has no
  // descender, only with the mark.
  for (const char* caption : {"Finanz-Konto", "&Finanz-Konto"}) {
    TZButton c(&w.window);
    c.setGeometry(0, 30, 120, 22);
    c.SetPenWidth(0);
    c.SetCaption(caption);
    const QImage img = Pixels(c);
    const QFontMetrics fm(c.Font());
    const int left = (120 - fm.horizontalAdvance("Finanz-Konto")) / 2, top = (22 - fm.height()) / 2;
    int ink = 0;
    for (int y = top + fm.ascent() + 1; y < top + fm.height(); ++y)
      for (int x = left; x < left + fm.horizontalAdvance("F"); ++x)
        if (img.pixel(x, y) != img.pixel(1, 1)) ++ink;
    EXPECT_EQ(ink > 0, caption[0] == '&') << caption;
  }
}

TEST(ZButton, AltWithTheMarkedLetterClicksAVisibleEnabledButton) {
  TWindow w;
  auto* edit = new QLineEdit(&w.window);
  auto* b = new TZButton(&w.window);
  b->setGeometry(0, 30, 100, 22);
  b->SetCaption("&Finanz-Konto");
  int clicks = 0;
  b->OnClick = [&] { ++clicks; };
  w.Show();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(edit->hasFocus());

  b->setEnabled(false);
  QTest::keyClick(edit, Qt::Key_F, Qt::AltModifier);
  b->setEnabled(true);
  b->hide();
  QTest::keyClick(edit, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(clicks, 1);

  // A new caption moves the key; "&&" marks none.
  b->show();
  b->SetCaption("&Konto");
  QTest::keyClick(edit, Qt::Key_F, Qt::AltModifier);
  QTest::keyClick(edit, Qt::Key_K, Qt::AltModifier);
  EXPECT_EQ(clicks, 2);
  b->SetCaption("K&&F");
  QTest::keyClick(edit, Qt::Key_K, Qt::AltModifier);
  QTest::keyClick(edit, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(clicks, 2);
  // A caption without a mark lets the key go too.
  b->SetCaption("&Konto");
  b->SetCaption("Konto");
  QTest::keyClick(edit, Qt::Key_K, Qt::AltModifier);
  EXPECT_EQ(clicks, 2);
  b->SetCaption("&Konto");
  QTest::keyClick(edit, Qt::Key_K, Qt::AltModifier);
  EXPECT_EQ(clicks, 3);
}
