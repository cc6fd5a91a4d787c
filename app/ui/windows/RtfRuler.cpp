/*
 * Paints the editor's ruler and its indent triangles, and turns mouse input on a triangle into
 * callbacks. TRtfRuler creates the markers and the line as children at fixed start positions and
 * keeps the line as wide as the ruler on resize, but it never moves a marker itself. A press or
 * release reaches OnDown or OnUp for the left button, while OnMove gets whatever moves Qt
 * delivers; an unset callback is skipped.
 */
#include "app/ui/windows/RtfRuler.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quv {

namespace {
constexpr int kMarkerWidth = 10;
constexpr int kMarkerHeight = 7;
constexpr int kRulerHeight = 26;
}  // namespace

TRulerMarker::TRulerMarker(QWidget* parent, bool pointsDown) : QWidget(parent), FPointsDown(pointsDown) {
  setFixedSize(kMarkerWidth, kMarkerHeight);
  setCursor(Qt::SizeHorCursor);
}

void TRulerMarker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const double w = width(), h = height();
  if (FPointsDown) {
    path.moveTo(0, 0);
    path.lineTo(w, 0);
    path.lineTo(w / 2, h);
  } else {
    path.moveTo(w / 2, 0);
    path.lineTo(w, h);
    path.lineTo(0, h);
  }
  // fillPath closes an open shape by itself, but drawPath does not: without this the outline would
  // lack its third side.
  path.closeSubpath();
  p.fillPath(path, palette().color(QPalette::Button));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawPath(path);
}

void TRulerMarker::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnDown) OnDown(*this, event->position().toPoint().x());
}

void TRulerMarker::mouseMoveEvent(QMouseEvent* event) {
  if (OnMove) OnMove(*this, event->position().toPoint().x());
}

void TRulerMarker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnUp) OnUp(*this);
}

TRtfRuler::TRtfRuler(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Ruler"));
  setFixedHeight(kRulerHeight);
  setFont(QFont(QStringLiteral("Arial"), 8));
  RulerLine = new QFrame(this);
  RulerLine->setObjectName(QStringLiteral("RulerLine"));
  RulerLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  RulerLine->setGeometry(LineOffset, kRulerHeight / 2 - 1, 100, 3);
  FirstInd = new TRulerMarker(this, true);
  FirstInd->setObjectName(QStringLiteral("FirstInd"));
  FirstInd->move(2, 2);
  LeftInd = new TRulerMarker(this, false);
  LeftInd->setObjectName(QStringLiteral("LeftInd"));
  LeftInd->move(2, kRulerHeight - kMarkerHeight - 2);
  RightInd = new TRulerMarker(this, false);
  RightInd->setObjectName(QStringLiteral("RightInd"));
  RightInd->move(100, kRulerHeight - kMarkerHeight - 2);
}

void TRtfRuler::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RulerLine->setGeometry(LineOffset, RulerLine->y(), width() - 2 * LineOffset, RulerLine->height());
}

void TRtfRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::Mid));
  // A bar at every tab stop, a short tick at every quarter of an inch.
  for (int x = LineOffset + TabWidth / 2, i = 1; x < width() - LineOffset; x += TabWidth / 2, i++) {
    const int h = i % 2 == 0 ? 5 : 2;
    p.drawLine(x, kRulerHeight / 2 - 3 - h, x, kRulerHeight / 2 - 3);
  }
}

}  // namespace quv
