/*
 * Draws a panel in layers: a flat or gradient face, then an optional centred caption, then an
 * optional border on top. Setters store a value and request a repaint when it changes, while an
 * inherited colour is looked up during painting. The gradient is kept as an image between paints.
 */
#include "platform/gui/ZPanel.h"

#include <QEvent>
#include <QPainter>

#include "platform/gui/base/ColorMath.h"
#include "platform/gui/base/QtColors.h"

namespace plat::gui {

// A parent panel answers with Color(), which asks its own parent in turn while ParentColor is on,
// so nested panels climb to one with its own colour or to a plain widget's palette.
TColor ParentColorOf(const QWidget* parent) {
  if (!parent) return clBtnFace;
  if (auto* panel = dynamic_cast<const TZPanel*>(parent)) return panel->Color();
  const QColor c = parent->palette().color(QPalette::Window);
  return RGB(c.red(), c.green(), c.blue());
}

void PaintGradientLines(QImage& image, bool vertical, TColor from, TColor to) {
  // The last line stops one step short of `to`: over 4 lines from 0 to 100 a channel takes 0, 25,
  // 50 and 75.
  const int n = vertical ? image.width() : image.height();
  for (int i = 0; i < n; ++i) {
    const TColor c = GradientColor(from, to, i, n);
    const QRgb rgb = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    if (vertical) {
      for (int y = 0; y < image.height(); ++y) image.setPixel(i, y, rgb);
    } else {
      // Filling the row as QRgb needs 32 bits per pixel, which paintEvent's RGB32 face has.
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(i));
      std::fill(line, line + image.width(), rgb);
    }
  }
}

TZPanel::TZPanel(QWidget* parent) : QWidget(parent) {
  resize(75, 25);
}

TColor TZPanel::Color() const { return FParentColor ? ParentColorOf(parentWidget()) : FColor; }

void TZPanel::SetColor(TColor color) {
  if (StoreClearing(FParentColor, FColor, color)) Changed();
}

void TZPanel::SetParentColor(bool on) {
  if (StoreProperty(FParentColor, on)) Changed();
}

void TZPanel::SetColor1(TColor color) {
  if (StoreProperty(FColor1, color)) Changed();
}

void TZPanel::SetColor2(TColor color) {
  if (StoreProperty(FColor2, color)) Changed();
}

void TZPanel::SetGradient(TZGradient gradient) {
  if (StoreProperty(FGradient, gradient)) Changed();
}

void TZPanel::SetBorder(bool on) {
  if (StoreProperty(FBorder, on)) Changed();
}

void TZPanel::SetBorderColor(TColor color) {
  if (StoreProperty(FBorderColor, color)) Changed();
}

void TZPanel::SetImages(TImageList* images) {
  if (FImages == images) return;
  FImages = images;
  // The child buttons draw the pictures.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->update();
}

void TZPanel::SetCaption(std::string caption) {
  if (FCaption == caption) return;
  FCaption = std::move(caption);
  Changed();
}

void TZPanel::SetShowCaption(bool on) {
  if (StoreProperty(FShowCaption, on)) Changed();
}

void TZPanel::Changed() { update(); }

void TZPanel::changeEvent(QEvent* event) {
  // A new window colour reaches the panel as a palette change.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) update();
  QWidget::changeEvent(event);
}

void TZPanel::paintEvent(QPaintEvent*) {
  // Replaces whatever SetColor1 stored; the inherited colour remains after ParentColor is turned
  // off.
  if (FParentColor) FColor1 = Color();
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  QPainter p(this);
  if (FGradient == grNone) {
    p.fillRect(rect(), ToQColor(FColor1));
  } else {
    // Reversed directions swap the end colours, so PaintGradientLines needs to know only columns
    // or rows.
    const bool reverse = FGradient == grRightToLeft || FGradient == grBottomToTop;
    const TColor from = reverse ? FColor2 : FColor1, to = reverse ? FColor1 : FColor2;
    // FFace starts null with size 0 by 0, so the first paint of a gradient builds it.
    if (FFace.size() != size() || FFaceFrom != from || FFaceTo != to || FFaceGradient != FGradient) {
      FFace = QImage(size(), QImage::Format_RGB32);
      PaintGradientLines(FFace, FGradient == grLeftToRight || FGradient == grRightToLeft, from, to);
      FFaceFrom = from;
      FFaceTo = to;
      FFaceGradient = FGradient;
    }
    p.drawImage(0, 0, FFace);
  }
  if (FShowCaption && !FCaption.empty()) {
    const QString text = QString::fromStdString(FCaption);
    const QFontMetrics fm(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect((w - fm.horizontalAdvance(text)) / 2, (h - fm.height()) / 2, fm.horizontalAdvance(text),
                     fm.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  }
  if (FBorder) {
    p.setPen(ToQColor(FBorderColor));
    p.setBrush(Qt::NoBrush);
    // The outline reaches one pixel past the given width: 74 puts the right edge on the last
    // column of a 75-pixel panel.
    p.drawRect(0, 0, w - 1, h - 1);
  }
}

}  // namespace plat::gui
