/*
 * Resizes the neighbouring panel while the left button is held. The press stores the start
 * position and width, and each move computes the width from those two, so clamping at MinSize
 * leaves no drift.
 */
#include "app/ui/controls/Splitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace quv {

TSplitter::TSplitter(QWidget* Parent) : QWidget(Parent) {
  setFixedWidth(4);
  setCursor(Qt::SplitHCursor);
}

void TSplitter::SetPanelWidth(int Width) {
  if (Panel) Panel->setFixedWidth(std::max(MinSize, Width));
}

void TSplitter::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !Panel) return;
  FDragging = true;
  // Global coordinates are needed because the bar moves with the panel's edge: 150 wide and 30
  // pixels right gives 180.
  FStartX = Event->globalPosition().toPoint().x();
  FStartWidth = Panel->width();
}

void TSplitter::mouseMoveEvent(QMouseEvent* Event) {
  if (FDragging) SetPanelWidth(FStartWidth + Event->globalPosition().toPoint().x() - FStartX);
}

void TSplitter::mouseReleaseEvent(QMouseEvent*) { FDragging = false; }

void TSplitter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.setPen(palette().mid().color());
  p.drawLine(width() / 2, 0, width() / 2, height());
}

}  // namespace quv
