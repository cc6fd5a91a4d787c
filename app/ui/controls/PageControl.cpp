/*
 * Sends the user's page changes through one gate: the tab bar and the key handler work out a
 * target index and call Go, which asks Allow and only then switches and reports. The bar takes
 * over the press, wheel and arrow events because QTabBar would otherwise switch pages before the
 * owner could refuse.
 */
#include "app/ui/controls/PageControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace quv {

// The tab bar hands every change the user asks for to its page control
// instead of making it itself.
class TPageControl::TBar : public QTabBar {
public:
  explicit TBar(TPageControl& Owner) : QTabBar(&Owner), FOwner(Owner) {}

protected:
  void mousePressEvent(QMouseEvent* Event) override {
    const int i = tabAt(Event->position().toPoint());
    if (Event->button() == Qt::LeftButton && i >= 0 && i != currentIndex()) {
      FOwner.Go(i);
      Event->accept();
      return;
    }
    QTabBar::mousePressEvent(Event);
  }
  void wheelEvent(QWheelEvent* Event) override {
    // Sideways movement counts only when there is no vertical movement.
    const int delta = Event->angleDelta().y() != 0 ? Event->angleDelta().y() : Event->angleDelta().x();
    if (delta != 0) FOwner.Go(FOwner.Neighbour(delta < 0 ? 1 : -1));
    Event->accept();
  }
  void keyPressEvent(QKeyEvent* Event) override {
    const int key = Event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
      FOwner.Go(FOwner.Neighbour(key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1));
      Event->accept();
      return;
    }
    QTabBar::keyPressEvent(Event);
  }

private:
  TPageControl& FOwner;
};

// QTabWidget needs its bar replaced before the first page is added.
TPageControl::TPageControl(QWidget* Parent) : QTabWidget(Parent) { setTabBar(new TBar(*this)); }

bool TPageControl::Allow(int Index) {
  // Neighbour answers the current index when no other tab qualifies; this test makes that a silent
  // no-op.
  if (Index < 0 || Index == currentIndex()) return false;
  return !OnChanging || OnChanging(widget(Index));
}

void TPageControl::Go(int Index) {
  if (!Allow(Index)) return;
  setCurrentIndex(Index);
  if (OnChange) OnChange();
}

bool TPageControl::SetActivePage(QWidget* Page) {
  const int i = indexOf(Page);
  if (i < 0) return false;
  Go(i);
  // Comparing the index makes a page that was already shown count as success, although OnChanging
  // is not asked then.
  return currentIndex() == i;
}

int TPageControl::Neighbour(int Step) const {
  const int n = count();
  for (int k = 1; k < n; ++k) {
    // The second modulo keeps the index from going negative: 5 tabs, current 0 and Step -1 give
    // (-1 + 5) % 5 = 4.
    const int i = ((currentIndex() + Step * k) % n + n) % n;
    if (isTabVisible(i) && isTabEnabled(i)) return i;
  }
  return currentIndex();
}

void TPageControl::keyPressEvent(QKeyEvent* Event) {
  const bool ctrl = Event->modifiers() & Qt::ControlModifier;
  const int key = Event->key();
  int step = 0;
  if (ctrl && (key == Qt::Key_Tab || key == Qt::Key_PageDown)) step = 1;
  else if (ctrl && (key == Qt::Key_Backtab || key == Qt::Key_PageUp)) step = -1;
  if (step == 0) {
    QTabWidget::keyPressEvent(Event);
    return;
  }
  Go(Neighbour(step));
  Event->accept();
}

}  // namespace quv
