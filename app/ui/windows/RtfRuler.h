#pragma once
// The ruler of the note editor: a panel with a bar at every tab stop, a
// sunken line, and three triangles that mark the paragraph's first-line,
// left and right indents. The triangles are drawn, not taken from a symbol
// font, so they look the same on every machine. The ruler only reports the
// mouse on a marker; the editor decides what a drag means.
#include <QFrame>
#include <QWidget>
#include <functional>

namespace quv {

// One draggable indent marker: a small triangle pointing down (the first
// line, at the top of the ruler) or up (the left and right indents).
class TRulerMarker : public QWidget {
public:
  TRulerMarker(QWidget* parent, bool pointsDown);

  // Mouse down, move and release on the marker; x in the marker's own
  // coordinates.
  std::function<void(TRulerMarker& marker, int x)> OnDown;
  std::function<void(TRulerMarker& marker, int x)> OnMove;
  std::function<void(TRulerMarker& marker)> OnUp;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool FPointsDown;
};

class TRtfRuler : public QWidget {
public:
  explicit TRtfRuler(QWidget* parent = nullptr);

  // Pixels between the ruler's edge and its line, where indent 0 lies.
  static constexpr int LineOffset = 6;
  // Pixels between two tab stops (half an inch).
  static constexpr int TabWidth = 48;

  TRulerMarker* FirstInd;
  TRulerMarker* LeftInd;
  TRulerMarker* RightInd;
  QFrame* RulerLine;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace quv
