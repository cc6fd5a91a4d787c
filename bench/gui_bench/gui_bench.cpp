// Painting a navigator's bar of 31 painted buttons (TZButton on a gradient
// panel) against the same bar of 31 QToolButtons of the same sizes, drawn
// by Qt's own style, as the reference: the whole bar 1,000 times, and the
// repaint of one button when the mouse enters it. Offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QToolButton>
#include <memory>
#include <vector>

#include "platform/gui/ImageList.h"
#include "platform/gui/base/QtColors.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/ZPanel.h"

using namespace plat::gui;

namespace {

constexpr int Buttons = 31;
constexpr int BarHeight = 26;

// Built on the first call and shared from then on. QApplication keeps references to argc and argv
// for as long as it lives, so both are static rather than locals of one call.
QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Has to come before the constructor, because Qt chooses its platform plugin there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The hue moves on by 37 degrees per picture, so i = 0 to 7 give 0 to 259 and eight different
// colours.
QImage Icon(int i) {
  QImage img(16, 16, QImage::Format_ARGB32);
  // A new QImage starts with uninitialised pixels; without this the corners around the disc would
  // hold garbage.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor::fromHsv((i * 37) % 360, 160, 160));
  p.setPen(Qt::NoPen);
  p.drawEllipse(2, 2, 12, 12);
  return img;
}

// A QWidget needs an existing QApplication, and base classes are constructed before members.
// Deriving from this struct therefore runs App() before the window member is built.
struct TAppFirst {
  TAppFirst() { App(); }
};

// The navigator's bar: picture buttons, separator lines after every fifth,
// and the record counter with its caption.
struct TPaintedBar : TAppFirst {
  TPaintedBar() {
    window.resize(1200, BarHeight + 4);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, ToQColor(15780518));
    window.setPalette(pal);
    window.setFont(ToQFont(TFont{"Tahoma", 8}));
    for (int i = 0; i < 8; ++i) images.Add(Icon(i));
    panel = new TZPanel(&window);
    panel->setGeometry(0, 0, 1200, BarHeight + 2);
    panel->SetBorder(false);
    panel->SetColor1(clBtnFace);
    panel->SetGradient(TZPanel::grBottomToTop);
    panel->SetImages(&images);
    TZButton* previous = nullptr;
    for (int i = 0; i < Buttons; ++i) {
      auto* b = new TZButton(panel);
      b->setGeometry(1, 1, BarHeight, BarHeight);
      b->SetPenWidth(0);
      // Separators fall on i = 5, 11, 17, 23 and 29 and shrink to a width of 2. Of the other 26
      // buttons, number 15 carries the caption and the rest a picture.
      if (i % 6 == 5) {
        b->SetGradient(TZButton::zgNone);
        b->SetPenWidth(1);
        b->resize(2, BarHeight);
      } else {
        b->SetGradient(TZButton::zgBottomToTop);
        b->SetAutoWidth(true);
        if (i == 15)
          b->SetCaption("1234");
        else
          b->SetImageIndex(i % 8);
      }
      // All buttons get the same corner (1, 1) above, and nothing else in this loop moves them
      // along the bar. Each is tied to the one created before it, so the creation order matters;
      // the first has no predecessor.
      if (previous) b->Clip(*previous, "r", 1);
      buttons.push_back(b);
      previous = b;
    }
    window.show();
    QApplication::processEvents();
  }
  QWidget window;
  TImageList images;
  TZPanel* panel;
  // Borrowed pointers: the buttons are children of the panel and the panel is a child of the
  // window, which deletes them.
  std::vector<TZButton*> buttons;
};

// The reference: QToolButtons at the painted buttons' places and sizes,
// with the same pictures and caption.
struct TToolBar : TAppFirst {
  // Reads sizes, captions and pictures from a finished bar, so the model must be fully built
  // first. It is not kept: after the constructor the two bars are independent.
  explicit TToolBar(const TPaintedBar& model) {
    window.resize(model.window.size());
    window.setFont(model.window.font());
    for (int i = 0; i < Buttons; ++i) {
      const TZButton* m = model.buttons[static_cast<size_t>(i)];
      auto* b = new QToolButton(&window);
      b->setGeometry(m->geometry());
      // An auto-raise button draws its raised frame only under the mouse, which gives the hover
      // benchmark a visible change to paint.
      b->setAutoRaise(true);
      if (!m->Caption().empty()) {
        b->setText(QString::fromStdString(m->Caption()));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
      } else if (m->ImageIndex() >= 0) {
        b->setIcon(QIcon(QPixmap::fromImage(model.images.Image(m->ImageIndex()))));
      }
      buttons.push_back(b);
    }
    window.show();
    QApplication::processEvents();
  }
  QWidget window;
  std::vector<QToolButton*> buttons;
};

void BM_PaintedBar(benchmark::State& state) {
  // Construction, showing and the first events stay outside the timed loop; one iteration is one
  // rendering of the whole window.
  TPaintedBar bar;
  QImage target(bar.window.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    bar.window.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PaintedBar)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_ToolButtonBar(benchmark::State& state) {
  TPaintedBar model;
  TToolBar bar(model);
  QImage target(bar.window.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    bar.window.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_ToolButtonBar)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The mouse enters one button and leaves it again: two repaints of it.
void BM_PaintedHover(benchmark::State& state) {
  TPaintedBar bar;
  // Number 3 is a plain picture button (3 % 6 is not 5, and it is not 15). The tool button
  // benchmark takes the same index.
  TZButton& b = *bar.buttons[3];
  QImage target(b.size(), QImage::Format_ARGB32_Premultiplied);
  // Both events live on the stack and are reused in each round: sendEvent delivers at once and
  // does not take ownership, so the button has handled the event before it is rendered.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
  QEvent leave(QEvent::Leave);
  for (auto _ : state) {
    QApplication::sendEvent(&b, &enter);
    b.render(&target);
    QApplication::sendEvent(&b, &leave);
    b.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PaintedHover)->Unit(benchmark::kMicrosecond);

void BM_ToolButtonHover(benchmark::State& state) {
  TPaintedBar model;
  TToolBar bar(model);
  QToolButton& b = *bar.buttons[3];
  QImage target(b.size(), QImage::Format_ARGB32_Premultiplied);
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
  QEvent leave(QEvent::Leave);
  for (auto _ : state) {
    // QToolButton takes its hovered look from underMouse(), which reads this attribute. Setting it
    // by hand keeps the two renderings different without a real pointer.
    b.setAttribute(Qt::WA_UnderMouse, true);
    QApplication::sendEvent(&b, &enter);
    b.render(&target);
    b.setAttribute(Qt::WA_UnderMouse, false);
    QApplication::sendEvent(&b, &leave);
    b.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_ToolButtonHover)->Unit(benchmark::kMicrosecond);

}  // namespace
