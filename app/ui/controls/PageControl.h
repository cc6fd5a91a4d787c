#pragma once
// TPageControl: a tab widget whose change of page can be refused before it
// happens. A click on a tab, the wheel over the tabs, the arrow keys on the
// focused tab bar, Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDown and Ctrl+PgUp all
// ask OnChanging first; when it answers false the page stays, and nothing
// of the new page is shown or told. SetActivePage asks too; setCurrentIndex
// and setCurrentWidget do not (they are for the window's own set-up).
#include <QTabBar>
#include <QTabWidget>
#include <functional>

namespace quv {

class TPageControl : public QTabWidget {
public:
  explicit TPageControl(QWidget* Parent = nullptr);

  // Asked before every change the user makes, with the page to come; false
  // keeps the page.
  std::function<bool(QWidget* NewPage)> OnChanging;
  // Told after every change, with the page now shown.
  std::function<void()> OnChange;

  // Changes to Page when OnChanging allows it; whether the page is Page.
  bool SetActivePage(QWidget* Page);
  // The index of the next (Step 1) or previous (-1) visible, enabled tab,
  // wrapping around; the current index when there is none.
  int Neighbour(int Step) const;

protected:
  void keyPressEvent(QKeyEvent* Event) override;

private:
  class TBar;
  bool Allow(int Index);
  // Changes to the tab at Index when allowed, then tells OnChange.
  void Go(int Index);
};

}  // namespace quv
