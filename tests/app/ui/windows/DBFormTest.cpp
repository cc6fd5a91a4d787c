// The browse-and-pick window: picks that stand on the searched record,
// picks that find nothing, the exit button of a browse, and a pending edit
// that keeps the window open.
#include "app/ui/windows/DBForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <string>
#include <tuple>

#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/Modal.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/platform/gui/QtFixture.h"

namespace quv {
namespace {

using plat::db::TClientDataSet;
using plat::os::Variant;

// Konto is declared before Form, so it is built first and destroyed last, and the window never
// outlives the table it shows.
struct DBFormTest : TQtTest {
  TClientDataSet Konto;
  TDBForm Form;
  plat::gui::TScriptedMessageUI Ui;
  plat::gui::TModalScript Script;

  DBFormTest() {
    Konto.FieldDefs().Add("KtoNr", plat::db::ftString, 12);
    Konto.FieldDefs().Add("Synonym", plat::db::ftString, 20);
    Konto.FieldDefs().Add("Art", plat::db::ftString, 1);
    Konto.CreateDataSet();
    // The rows are in key order: one has Art 0 and three have Art 1, so a filter on Art='1' leaves
    // 1000, 2000 and 4100.
    for (const auto& [nr, syn, art] : {std::tuple{"0290", "Gruppe", "0"}, std::tuple{"1000", "Bank", "1"},
                                       std::tuple{"2000", "Kapital", "1"}, std::tuple{"4100", "Erlöse", "1"}})
      Konto.AppendRecord({Variant(nr), Variant(syn), Variant(art)});
    Konto.First();
  }
  std::string Kto() { return Konto.FieldByName("KtoNr").AsString(); }
  // The next showing: look, then press OK.
  void PressOk(std::function<void(QDialog&)> Look = nullptr) {
    // The step is queued before the pick starts, because wahl returns only once the window has
    // been answered. Look runs before the click, while the window is still open.
    Script.Then([this, Look](QDialog& F) {
      if (Look) Look(F);
      QTest::mouseClick(Form.btOk, Qt::LeftButton);
    });
  }
};

TEST_F(DBFormTest, APickStandsOnTheKeyOfTheFirstField) {
  bool wahlShown = false, exitShown = true;
  std::string current;
  // The state is copied into locals during the showing, since pWahl is hidden again by the time
  // wahl returns.
  PressOk([&](QDialog&) {
    wahlShown = Form.pWahl->isVisible();
    exitShown = !Form.DBFrame->Navi().Button("btExit")->isHidden();
    current = Kto();
  });
  // The key may stand in double quotes. Without an equals sign it is looked up in the first field
  // of the list, so "1000" is compared with KtoNr and not with Synonym.
  EXPECT_TRUE(Form.wahl("Konto wählen", &Konto, "\"1000\"", true, "KtoNr,Synonym"));
  EXPECT_EQ(current, "1000");
  EXPECT_EQ(Kto(), "1000");
  EXPECT_TRUE(wahlShown);
  EXPECT_FALSE(exitShown);
  EXPECT_EQ(Form.lTitle->text(), "Konto wählen");
  EXPECT_TRUE(Form.pWahl->isHidden());
  EXPECT_TRUE(Form.DBFrame->Grid().RowSelect());
}

TEST_F(DBFormTest, AKeyWithAnEqualsSignSearchesItsField) {
  PressOk();
  // The part before the equals sign names the field, here the second of the list. The lower-case
  // kapital finds Kapital, so case does not count.
  EXPECT_TRUE(Form.wahl("Konto wählen", &Konto, "Synonym=kapital", true, "KtoNr,Synonym"));
  EXPECT_EQ(Kto(), "2000");
  // A key that matches nothing leaves the record that was current.
  PressOk();
  // There is no row 9999, yet the result is true: OK takes whatever record is current, here still
  // 2000 from the pick before.
  EXPECT_TRUE(Form.wahl("Konto wählen", &Konto, "9999", true, "KtoNr,Synonym"));
  EXPECT_EQ(Kto(), "2000");
}

TEST_F(DBFormTest, OkOnAnEmptyOrFullyFilteredDataSetPicksNothing) {
  Form.Filter = "Art='9'";
  PressOk();
  EXPECT_FALSE(Form.wahl("Konto wählen", &Konto, "", true, "KtoNr"));
  // The filter of the first pick is still on the table. It is taken off so that the next pick
  // meets a table without rows, not one whose rows are hidden.
  Konto.SetFiltered(false);
  Konto.EmptyDataSet();
  PressOk();
  EXPECT_FALSE(Form.wahl("Konto wählen", &Konto, "", true, "KtoNr"));
  // Cancel picks nothing either.
  Script.Then([this](QDialog&) { QTest::mouseClick(Form.btCancel, Qt::LeftButton); });
  EXPECT_FALSE(Form.wahl("Konto wählen", &Konto, "", true, "KtoNr"));
}

TEST_F(DBFormTest, AfterAFilteredPickTheTableStaysFiltered) {
  Form.Filter = "Art='1'";
  int offered = 0;
  // RecordCount counts only the rows that pass the filter, so three of the four are offered.
  PressOk([&](QDialog&) { offered = Konto.RecordCount(); });
  EXPECT_TRUE(Form.wahl("Konto wählen", &Konto, "2000", true, "KtoNr,Synonym,Art"));
  EXPECT_EQ(offered, 3);
  EXPECT_TRUE(Konto.Filtered());
  EXPECT_EQ(Konto.RecordCount(), 3);
  // The window's own filter and search text are used up by one pick, while the data set keeps its
  // filter. A caller has to set Form.Filter again for each filtered pick.
  EXPECT_TRUE(Form.Filter.empty());
  EXPECT_TRUE(Form.SearchStr.empty());
  EXPECT_TRUE(Form.DBFrame->Navi().Filter.empty());
}

TEST_F(DBFormTest, ABrowseShowsTheExitButton) {
  // No step is queued here: exec returns with the window still open, and the test goes on beside
  // it.
  Form.exec("Vorgabetexte", &Konto, false, "KtoNr,Synonym");
  ASSERT_TRUE(Form.isVisible());
  EXPECT_TRUE(Form.pWahl->isHidden());
  EXPECT_FALSE(Form.DBFrame->Navi().Button("btExit")->isHidden());
  EXPECT_FALSE(Form.DBFrame->Grid().RowSelect());
  Form.DBFrame->Navi().Act("btExit");
  EXPECT_FALSE(Form.isVisible());
}

TEST_F(DBFormTest, AnInvalidPendingEditShowsTheErrorAndKeepsTheWindowOpen) {
  // An exception thrown in BeforePost stops the post, so the row stays in edit with its pending
  // values.
  Konto.BeforePost = [](plat::db::TDataSet& D) {
    if (D.FieldByName("Synonym").AsString().empty()) throw plat::db::EDatabaseError("Synonym fehlt");
  };
  bool open = false;
  // Both clicks belong to one step because the first OK does not end the showing. The edit is
  // still pending after the error, so the second value goes in without another call of Edit.
  Script.Then([&](QDialog&) {
    Konto.Edit();
    Konto.FieldByName("Synonym").SetAsString("");
    QTest::mouseClick(Form.btOk, Qt::LeftButton);
    // This has to be read between the two clicks, since the second OK closes the window.
    open = Form.isVisible();
    Konto.FieldByName("Synonym").SetAsString("Bank2");
    QTest::mouseClick(Form.btOk, Qt::LeftButton);
  });
  EXPECT_TRUE(Form.wahl("Konto wählen", &Konto, "1000", false, "KtoNr,Synonym"));
  EXPECT_TRUE(open);
  EXPECT_EQ(Ui.Last().Text(), "Synonym fehlt");
  EXPECT_EQ(Konto.FieldByName("Synonym").AsString(), "Bank2");
}

TEST_F(DBFormTest, APickWhileABrowseIsOpenKeepsTheBrowsesEdit) {
  // The constructor left the table on 0290, so that row gets the edit. The pick then moves to
  // 1000, and the changed text must be posted on the way, not dropped.
  Form.exec("Vorgabetexte", &Konto, false, "KtoNr,Synonym");
  Konto.Edit();
  Konto.FieldByName("Synonym").SetAsString("Geändert");
  PressOk();
  EXPECT_TRUE(Form.wahl("Konto wählen", &Konto, "1000", true, "KtoNr,Synonym"));
  // With the filter off, no row can be hidden from the search for the changed text.
  Konto.SetFiltered(false);
  EXPECT_TRUE(Konto.Locate("Synonym", Variant("Geändert"), 0));
}

// The account pick of the posting pages asks for six columns; the long name
// column must not push the balance out of the window.
TEST_F(DBFormTest, APickShowsEveryAskedForColumnBesideALongNameColumn) {
  TClientDataSet accounts;
  for (const auto& [name, type, size] :
       {std::tuple{"KtoNr", plat::db::ftString, 12}, std::tuple{"Synonym", plat::db::ftString, 12},
        std::tuple{"Kat", plat::db::ftString, 1}, std::tuple{"Art", plat::db::ftString, 1},
        std::tuple{"Bezeichnung", plat::db::ftString, 255}, std::tuple{"Betre", plat::db::ftCurrency, 0}})
    accounts.FieldDefs().Add(name, type, size);
  accounts.CreateDataSet();
  // Eighty wide letters in a field of 255 would take most of the window if the column were as wide
  // as its text.
  accounts.AppendRecord({Variant("1000"), Variant("Bank"), Variant("1"), Variant("1"),
                         Variant(std::string(80, 'W')), Variant(1234.5)});
  Form.exec("Konten", &accounts, true, "KtoNr,Synonym,Kat,Art,Bezeichnung,Betre");
  // The window was shown without an event loop of its own, so pending layout events are handled
  // before the widths are measured.
  QApplication::processEvents();
  plat::gui::TDBGrid& grid = Form.DBFrame->Grid();
  ASSERT_EQ(grid.Model().columnCount(), 6);
  for (int c = 0; c < 6; ++c) {
    SCOPED_TRACE(c);
    // A column squeezed to nothing would pass the next check, so its width is tested as well.
    EXPECT_GT(grid.columnWidth(c), 0);
    // Left edge plus width is the right edge: a column at 500 that is 90 wide ends at 590 and
    // needs a viewport of at least 590.
    EXPECT_LE(grid.columnViewportPosition(c) + grid.columnWidth(c), grid.viewport()->width());
  }
  // accounts is a local and goes before Form does, so the window is closed while its table still
  // exists.
  Form.close();
}

}  // namespace
}  // namespace quv
