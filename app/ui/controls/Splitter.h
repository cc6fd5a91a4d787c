#pragma once
// TSplitter: a thin bar beside a panel; dragging it sets the panel's width,
// never below MinSize pixels. It and its panel stand side by side in the
// same horizontal layout, the panel on its left, so both can be moved to
// another parent together.
#include <QWidget>

namespace quv {

class TSplitter : public QWidget {
public:
  explicit TSplitter(QWidget* Parent = nullptr);

  // The panel whose width the bar sets; not owned.
  QWidget* Panel = nullptr;
  int MinSize = 1;

  // The panel's width, at least MinSize.
  void SetPanelWidth(int Width);

protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  int FStartX = 0;
  int FStartWidth = 0;
  bool FDragging = false;
};

}  // namespace quv
