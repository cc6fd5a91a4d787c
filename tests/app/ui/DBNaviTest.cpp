// The navigator bar: rights on its widgets, the record counter, command
// words by control name.
#include <gtest/gtest.h>

#include <QAction>
#include <string>

#include "app/ui/DBNavi.h"
#include "app/data/books/CommandWords.h"
#include "app/ui/NaviRights.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/platform/gui/QtFixture.h"

namespace quv {
namespace {

using plat::db::TClientDataSet;
using plat::os::Variant;

// Starts on record 1 of 340. The tests work out their record numbers from there.
struct DBNaviTest : TQtTest {
  TClientDataSet Ds;
  TDBNavi Navi;

  DBNaviTest() {
    Ds.FieldDefs().Add("Nr", plat::db::ftInteger);
    Ds.CreateDataSet();
    for (int i = 1; i <= 340; ++i) Ds.AppendRecord({Variant(i)});
    Ds.First();
    Navi.Source().SetDataSet(&Ds);
  }
};

TEST_F(DBNaviTest, RightsShowTheirControlsAndButtonsKeepTheirOrder) {
  Navi.SetAct("w+,Upd");
  TNaviVisibility expected = NaviDefaultVisibility();
  // The expected visibility is built from the defaults with the same rights word, so this checks
  // that the widgets follow the rights table, not the table itself.
  SetNaviRights("w+,Upd", expected);
  // The shown buttons follow each other in creation order, 2 pixels apart:
  // a hidden one leaves no gap.
  int nextLeft = 2;
  // NaviButtons gives the creation order. nextLeft moves on only for shown buttons, so a gap left
  // by a hidden one would fail the position check.
  for (const TNaviControl& c : NaviButtons()) {
    plat::gui::TZButton* b = Navi.Button(c.Name);
    ASSERT_NE(b, nullptr) << c.Name;
    EXPECT_EQ(!b->isHidden(), expected[c.Name]) << c.Name;
    if (b->isHidden()) continue;
    EXPECT_EQ(b->x(), nextLeft) << c.Name;
    nextLeft = b->x() + b->width() + 2;
  }
  for (const TNaviControl& c : NaviMenuItems()) EXPECT_EQ(Navi.MenuItem(c.Name)->isVisible(), expected[c.Name]) << c.Name;
}

TEST_F(DBNaviTest, TheCounterShowsRecordOfCount) {
  // From record 1, eleven steps lead to record 12. After closing, the counter falls back to a
  // plain 0.
  Ds.MoveBy(11);
  EXPECT_EQ(Navi.Button("btRec")->Caption(), " 12/340");
  Ds.Close();
  EXPECT_EQ(Navi.Button("btRec")->Caption(), "0");
}

// The counter of a navigator on a hidden page asks nothing until the page
// is shown, then shows the record and count as they are.
struct DBNaviHiddenTest : TQtTest {};

TEST_F(DBNaviHiddenTest, TheCounterOfAHiddenPageCatchesUpWhenShown) {
  // Counts how often the record count is asked for, which can be costly on a large table and is
  // what a hidden counter should save.
  struct TCounting : TClientDataSet {
    int32_t RecordCount() override {
      ++Calls;
      return TClientDataSet::RecordCount();
    }
    int Calls = 0;
  } ds;
  ds.FieldDefs().Add("Nr", plat::db::ftInteger);
  ds.CreateDataSet();
  for (int i = 1; i <= 40; ++i) ds.AppendRecord({Variant(i)});
  QWidget window;
  // Two nested levels, so the navigator can be hidden by either of them without being hidden
  // itself.
  auto* page = new QWidget(&window);
  auto* inner = new QWidget(page);
  auto* navi = new TDBNavi(inner);
  navi->Source().SetDataSet(&ds);
  window.show();
  plat::gui::TZButton* rec = navi->Button("btRec");
  EXPECT_EQ(rec->Caption(), " 40/40");

  page->hide();
  ds.Calls = 0;
  // The moves end on record 41 - 3 = 38 of 41, while the caption keeps the old 40/40 because
  // nobody can see it.
  ds.First();
  ds.AppendRecord({Variant(41)});
  ds.MoveBy(-3);
  EXPECT_EQ(ds.Calls, 0);
  EXPECT_EQ(rec->Caption(), " 40/40");
  // Another hidden level: shown when the last one is.
  inner->hide();
  page->show();
  EXPECT_EQ(ds.Calls, 0);
  // One more move while still hidden, from 38 to 39: the counter must show the position at the
  // time of showing, not the one when the page came back.
  ds.Next();
  inner->show();
  EXPECT_EQ(rec->Caption(), " 39/41");
  // The caption's text sets the counter's width, so the buttons to its right have to be laid out
  // again when it catches up.
  const int left = rec->x() + rec->width() + 2;
  // The buttons after the counter moved with its width.
  for (plat::gui::TZButton* b : navi->findChildren<plat::gui::TZButton*>()) {
    if (b->isHidden() || b->x() <= rec->x()) continue;
    EXPECT_GE(b->x(), left) << b->objectName().toStdString();
  }
}

// The prefix bt or mn is taken off and the rest is looked up as a command word. A word that is not
// known, or an empty one, leaves the record where it is.
TEST_F(DBNaviTest, ControlNamesCarryTheirCommandWords) {
  Navi.Act("btNext");
  EXPECT_EQ(Ds.RecNo(), 2);
  Navi.Act("btLast");
  EXPECT_EQ(Ds.RecNo(), 340);
  Navi.Act("BTFIRST");
  EXPECT_EQ(Ds.RecNo(), 340);  // only the lower-case prefixes are taken off
  Navi.Act("first");
  EXPECT_EQ(Ds.RecNo(), 1);
  Navi.Act("mnNothing");
  Navi.Act("");
  EXPECT_EQ(Ds.RecNo(), 1);
}

TEST_F(DBNaviTest, TheRecordDialogGoesToANumberOrABookmark) {
  plat::gui::TScriptedMessageUI ui;
  struct Case {
    const char* Typed;  // nullptr: Escape
    int RecNo;
  };
  // The cases run on one after the other, each starting where the last one ended. A number past
  // the end goes to record 340; "12abc" is read as 12; "s" marks that record, and after "1" has
  // moved away "p" returns to it. The other inputs leave the position alone.
  Ds.MoveBy(4);
  const Case cases[] = {{"999999", 340}, {"0", 340}, {"-3", 340}, {"", 340},   {nullptr, 340},
                        {"12abc", 12},   {"s", 12},  {"1", 1},    {"p", 12},   {"x", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed ? c.Typed : "Escape");
    if (c.Typed) ui.Type(c.Typed).Ok();
    else ui.Type("7").Escape();
    Navi.Act("btRec");
    EXPECT_EQ(Ds.RecNo(), c.RecNo);
  }
  EXPECT_EQ(ui.Last().Lines(), (std::vector<std::string>{"Go to Record No:"}));
}

TEST_F(DBNaviTest, DeleteAllAsksAndDeletesOnlyTheFilteredRows) {
  plat::gui::TScriptedMessageUI ui;
  Navi.Filter = "Nr < 100";
  Ds.SetFilterText("Nr > 90");
  Ds.SetFiltered(true);
  // Joins the navigator's filter to the user's: above 90 and below 100 leaves records 91 to 99, so
  // nine.
  DBAddFilter(&Ds, Navi.Filter);
  ASSERT_EQ(Ds.RecordCount(), 9);
  ui.No();
  Navi.Act("mnDelAll");
  EXPECT_EQ(ui.Last().Lines(), (std::vector<std::string>{"!!! Alle (gefilterte) Datensätze löschen? !!!"}));
  EXPECT_EQ(Ds.RecordCount(), 9);
  // Yes answers the question and Ok the message after it. With the filter off, 340 - 9 = 331
  // records must remain.
  ui.Yes().Ok();
  Navi.Act("mnDelAll");
  EXPECT_EQ(Ds.RecordCount(), 0);
  Ds.SetFiltered(false);
  EXPECT_EQ(Ds.RecordCount(), 331);
}

// The user's filter is replaced, not joined: 99 records match the base filter alone, while both
// together would leave 49.
TEST_F(DBNaviTest, FilterDelLeavesExactlyTheBaseFilterOn) {
  Navi.Filter = "Nr < 100";
  Ds.SetFilterText("Nr > 50");
  Ds.SetFiltered(true);
  Navi.Act("btFilterDel");
  EXPECT_EQ(Ds.Filter(), "Nr < 100");
  EXPECT_TRUE(Ds.Filtered());
  EXPECT_EQ(Ds.RecordCount(), 99);
}

TEST_F(DBNaviTest, AClosedDataSetIgnoresEveryWordButExit) {
  QWidget window;
  TDBNavi* navi = new TDBNavi(&window);
  navi->Source().SetDataSet(&Ds);
  Ds.Close();
  // None of these words may open the data set again or fail on it; Active is checked after the
  // whole run.
  for (const char* word : {"next", "insert", "post", "delete", "filterdel"}) navi->Act(word);
  EXPECT_FALSE(Ds.Active());
  window.show();
  navi->Act("btExit");
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace quv
