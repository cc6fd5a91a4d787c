// The page control asks before every change of page: a refusal keeps the
// page, whether the change came from the mouse, the keyboard or code.
#include "app/ui/controls/PageControl.h"

#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "tests/platform/gui/QtFixture.h"

namespace quvtest {
namespace {

// Drives a control with three pages by mouse, keys and code, and records what its two hooks see.
// OnChanging logs the page asked for and answers with Allow, and OnChange counts the changes that
// went through. The tests then compare log, count and current page. GoogleTest builds the fixture
// anew for each test, so the log starts empty.
struct PageControlTest : TQtTest {
  quv::TPageControl pc;
  std::vector<QWidget*> Pages;
  std::vector<QWidget*> Asked;
  int Changes = 0;
  bool Allow = true;
  QLineEdit* Edit;

  PageControlTest() {
    for (const char* c : {"&Eins", "&Zwei", "&Drei"}) {
      auto* p = new QWidget;
      pc.addTab(p, QString::fromUtf8(c));
      Pages.push_back(p);
    }
    // The key cases send their keys to this edit, so the shortcuts have to work while a child of
    // the page has the focus.
    Edit = new QLineEdit(Pages[0]);
    new QVBoxLayout(Pages[0]);
    Pages[0]->layout()->addWidget(Edit);
    pc.OnChanging = [this](QWidget* Next) {
      Asked.push_back(Next);
      return Allow;
    };
    pc.OnChange = [this] { ++Changes; };
    pc.resize(300, 200);
    pc.show();
    pc.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&pc));
  }
  void ClickTab(int I) { QTest::mouseClick(pc.tabBar(), Qt::LeftButton, {}, pc.tabBar()->tabRect(I).center()); }
};

TEST_F(PageControlTest, EveryWayOfChangingAsksFirstAndARefusalKeepsThePage) {
  struct Case {
    const char* Way;
    std::function<void(PageControlTest&)> Do;
    int Target;
  };
  // Each case starts on page 0: forward leads to 1, and Ctrl+PgUp wraps round to the last page, 2.
  const Case cases[] = {
      {"click", [](PageControlTest& t) { t.ClickTab(1); }, 1},
      {"Ctrl+Tab", [](PageControlTest& t) { QTest::keyClick(t.Edit, Qt::Key_Tab, Qt::ControlModifier); }, 1},
      {"Ctrl+PgDown", [](PageControlTest& t) { QTest::keyClick(t.Edit, Qt::Key_PageDown, Qt::ControlModifier); }, 1},
      {"Ctrl+PgUp", [](PageControlTest& t) { QTest::keyClick(t.Edit, Qt::Key_PageUp, Qt::ControlModifier); }, 2},
      {"code", [](PageControlTest& t) { t.pc.SetActivePage(t.Pages[2]); }, 2},
  };
  for (const Case& c : cases) {
    for (bool allow : {false, true}) {
      SCOPED_TRACE(std::string(c.Way) + (allow ? " allowed" : " refused"));
      // Going back to page 0 comes before the log is cleared, so nothing it triggers is counted.
      // After an allowed pass Allow is still true, so this step is not refused.
      pc.setCurrentIndex(0);
      Edit->setFocus();
      Asked.clear();
      Changes = 0;
      Allow = allow;
      c.Do(*this);
      ASSERT_EQ(Asked.size(), 1u);
      EXPECT_EQ(Asked[0], Pages[static_cast<size_t>(c.Target)]);
      EXPECT_EQ(pc.currentIndex(), allow ? c.Target : 0);
      EXPECT_EQ(Changes, allow ? 1 : 0);
    }
  }
}

TEST_F(PageControlTest, AClickOnTheActiveTabOrAHiddenNeighbourAsksNothing) {
  ClickTab(0);
  EXPECT_TRUE(Asked.empty());
  pc.setTabVisible(1, false);
  // With page 1 hidden, forward from 0 skips to 2, and backward wraps to 2 as well.
  EXPECT_EQ(pc.Neighbour(1), 2);
  EXPECT_EQ(pc.Neighbour(-1), 2);
  pc.setCurrentIndex(2);
  EXPECT_EQ(pc.Neighbour(1), 0);
}

}  // namespace
}  // namespace quvtest
