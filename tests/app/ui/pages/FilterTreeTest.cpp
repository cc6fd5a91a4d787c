// The journal filter tree and the page switching, on the main window.
#include <gtest/gtest.h>

#include <QTabBar>
#include <QPushButton>
#include <QTreeWidget>

#include "app/data/books/CommandWords.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "platform/gui/ZPanel.h"
#include "tests/app/ui/MainWindowFixture.h"

namespace quvtest {
namespace {

// Works the journal's filter tree and the page switches on the main window, and reads the outcome
// from the journal dataset's filter text. ClickNode turns a node's position into a real mouse
// click. Nodes that ask for something get their answer queued beforehand, through ui for message
// and input boxes and through a TModalScript for dialogs. The fixture pins the clock to 15 May
// 2023, so the expected dates can be written out; the last test uses the plain main window fixture
// instead.
class FilterTreeTest : public MainWindowTest {
protected:
  FilterTreeTest() {
    // Half a day is added so that the time of day is not zero; the filters below must still name
    // whole days.
    clock.Time = Day(2023, 5, 15) + 0.5;
    // A node under a collapsed parent has no visible rectangle, and a click on it would go astray.
    W().tJou->expandAll();
  }
  // A click on the node at Index of the whole tree.
  void ClickNode(int Index) {
    QTreeWidgetItem* item = W().NodeAt(Index);
    ASSERT_NE(item, nullptr);
    // The click position is in viewport coordinates, so the node must be scrolled into view first.
    W().tJou->scrollToItem(item);
    QTest::mouseClick(W().tJou->viewport(), Qt::LeftButton, {}, W().tJou->visualItemRect(item).center());
  }
  std::string Filter() { return Jou().Filtered() ? Jou().Filter() : std::string("(off)"); }
};

TEST_F(FilterTreeTest, EachNodeSetsItsFilter) {
  struct Case {
    int Index;
    std::function<void(plat::gui::TModalScript&)> Answer;
    const char* Filter;
  };
  auto none = [](plat::gui::TModalScript&) {};
  // The inner lambda copies N, because it runs after the outer call has returned.
  auto days = [this](const char* N) { return [this, N](plat::gui::TModalScript&) { ui.Type(N).Ok(); }; };
  auto account = [this](plat::gui::TModalScript& s) {
    s.Then([this](QDialog& form) {
      EXPECT_EQ(form.windowTitle().toStdString(), "Konto wählen");
      ASSERT_TRUE(dbm->aKonto->Locate("KtoNr", plat::os::Variant("1020"), 0));
      QTest::mouseClick(static_cast<quv::TDBForm&>(form).btOk, Qt::LeftButton);
    });
  };
  // The cases share one window, so each starts with the filter of the one before; node 0 comes
  // last, when there is a filter to switch off.
  const Case cases[] = {
      {3, days("7"), "Datum >= '2023-05-08'"},
      {8, days("7 Tage"), "DatErf >= '2023-05-08'"},
      {16, none, "DatMut > '2023-05-15'"},
      {5, none, "Datum >= '2023-04-01'"},
      {14, none, "DatMut >= '2023-05-01'"},
      {17, none, "Status = '1'"},
      {18, none, "Status <> '1'"},
      {19, account, "SKto=\"1020\" or HKto=\"1020\""},
      {0, none, "(off)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Index);
    plat::gui::TModalScript script;
    // The answer must be queued before the click, which does not return while a modal dialog is
    // open.
    c.Answer(script);
    ClickNode(c.Index);
    EXPECT_EQ(Filter(), c.Filter);
    // Nothing left over means that each scripted dialog really appeared.
    EXPECT_EQ(script.Pending(), 0u);
  }
}

TEST_F(FilterTreeTest, HeadingsAndCancelledAnswersLeaveTheFilter) {
  ClickNode(17);
  ASSERT_EQ(Filter(), "Status = '1'");
  plat::gui::TModalScript script;  // the calendar and the pick window are cancelled
  ui.Cancel();                     // the day count too
  for (int i : {1, 6, 11, 2, 3, 19}) {
    SCOPED_TRACE(i);
    ClickNode(i);
    EXPECT_EQ(Filter(), "Status = '1'");
  }
  // Nodes 2 and 19 open a dialog each, node 3 asks through ui, and the headings 1, 6 and 11 ask
  // nothing.
  EXPECT_EQ(script.Shown(), 2);
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Shown()[0].Title(), "Tage zurück");
  EXPECT_EQ(ui.Shown()[0].Text(), "Anzahl Tage?");
}

TEST_F(FilterTreeTest, TheSimplePageKeepsItsAccountConditionInFront) {
  ASSERT_TRUE(W().TabChange(W().TabBuch));
  ChooseFinance("1020");
  ClickNode(17);
  // The brackets matter: "and" binds tighter than "or", so without them every row with SKto 1020
  // would pass whatever its status.
  EXPECT_EQ(Filter(), "(SKto='1020' or HKto='1020') and (Status = '1')");
  ASSERT_TRUE(W().TabChange(W().TabJournal));
  EXPECT_EQ(Filter(), "(Status = '1')");
  // Both pages share one tool panel, which moves to the page being shown.
  EXPECT_EQ(W().BuchTool->parentWidget(), W().TabJournal);
  EXPECT_TRUE(W().btPendent->isVisible());
  // Back on the simple page the condition comes first again; "Filter
  // aufheben" keeps only it.
  ASSERT_TRUE(W().TabChange(W().TabBuch));
  EXPECT_EQ(Filter(), "(SKto='1020' or HKto='1020') and (Status = '1')");
  QTest::mouseClick(W().Image9, Qt::LeftButton);
  EXPECT_EQ(Filter(), "(SKto='1020' or HKto='1020')");
}

TEST_F(FilterTreeTest, TheTreePanelCollapsesToOnePixelNotToNothing) {
  QTest::mouseClick(W().Image1, Qt::LeftButton);
  EXPECT_EQ(W().pfJou->width(), 1);
}

TEST_F(MainWindowTest, APageIsLeftOnlyWhenItsTablePosts) {
  ASSERT_TRUE(W().TabChange(W().TabKonto));
  ASSERT_TRUE(dbm->aKonto->Locate("KtoNr", plat::os::Variant("4000"), 0));
  dbm->aKonto->Edit();
  // This value makes the post fail, so every attempt to leave the page below has an edit it cannot
  // get rid of.
  dbm->aKonto->FieldByName("KtoNr").SetAsString("4x");
  struct Case {
    const char* Way;
    std::function<void()> Do;
  };
  const Case cases[] = {
      {"click", [this] { ClickTab(W().TabJournal); }},
      {"Ctrl+Tab", [this] { QTest::keyClick(W().fKonto, Qt::Key_Tab, Qt::ControlModifier); }},
      {"menu", [this] { W().mnJournal->trigger(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Way);
    ui.Clear();
    c.Do();
    EXPECT_EQ(W().PageControl1->currentWidget(), W().TabKonto);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].Text(), "Kto Nr. falsch!");
    // The row stays in edit with its bad value, which is also what gives the next case something
    // to refuse.
    EXPECT_EQ(dbm->aKonto->State(), plat::db::dsEdit);
  }
  // Without this the pending "4x" would block the change of page that follows.
  dbm->aKonto->Cancel();
  // A journal row with a valid change is posted on the way out.
  ASSERT_TRUE(W().TabChange(W().TabJournal));
  GoToRef(MietRef);
  Click(W().btEdit);
  Type(W().eText, "Miete Mai");
  ClickTab(W().TabKonto);
  EXPECT_EQ(W().PageControl1->currentWidget(), W().TabKonto);
  EXPECT_EQ(Jou().State(), plat::db::dsBrowse);
  // Browse state alone could also mean that the change was dropped; the count shows that it was
  // stored.
  EXPECT_EQ(dbm->getCount("Journal", "Text='Miete Mai'"), 1);
}

}  // namespace
}  // namespace quvtest
