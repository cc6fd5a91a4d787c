// The data tool window behind the lists' interface: the navigator's paste
// pairs the clipboard's columns on the mapping page, its copy offers the
// fields on the choice page, and its list commands open their pages.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>
#include <QTabWidget>
#include <string>
#include <vector>

#include "app/reports/datatool/TdbTool.h"
#include "app/ui/DBNavi.h"
#include "app/ui/DataToolPages.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/Modal.h"
#include "platform/os/Exception.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/app/reports/datatool/DataToolFakes.h"
#include "tests/platform/gui/QtFixture.h"

namespace quv {
namespace {

using plat::os::Variant;

// Uses the real data tool window, so its dialogs do open. Script holds the steps that work them
// and Ui the answers to messages; both must be queued before the command, which blocks until they
// are done.
struct DataToolWindowTest : TQtTest {
  plat::db::TClientDataSet Ds;
  TDBNavi Navi;
  TDataToolWindow Window;
  plat::gui::TScriptedMessageUI Ui;
  plat::gui::TModalScript Script;

  DataToolWindowTest() {
    Ds.FieldDefs().Add("Nr", plat::db::ftInteger);
    Ds.FieldDefs().Add("Name", plat::db::ftString, 20);
    Ds.CreateDataSet();
    Navi.Source().SetDataSet(&Ds);
    SetDataToolPages(&Window);
  }
  // Runs before the members are destroyed, so the registration never points to a window that is
  // gone.
  ~DataToolWindowTest() override { SetDataToolPages(nullptr); }
  // Only queues a click on the page's OK button; it happens when the next dialog opens, so call
  // this before the command.
  void Ok(QWidget* Page) {
    Script.Then([this, Page](QDialog&) { QTest::mouseClick(Window.Tool().PageButton(Page, "OK"), Qt::LeftButton); });
  }
  static std::vector<std::string> Items(const QComboBox* Box) {
    std::vector<std::string> items;
    for (int i = 0; i < Box->count(); ++i) items.push_back(Box->itemText(i).toStdString());
    return items;
  }
  // A text missing from the box gives index -1, which clears the selection, so the mistake shows
  // up in the test's result.
  static void Choose(QComboBox* Box, const char* Text) { Box->setCurrentIndex(Box->findText(Text)); }
  // Follows the data set's current filter and order, which is what the filter and sort tests
  // check. It leaves the data set at its end.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (Ds.First(); !Ds.Eof(); Ds.Next()) names.push_back(Ds.FieldByName("Name").AsString());
    return names;
  }
};

// Each list command opens its page over the fields the navigator offers
// there: search and filter the export fields, the value changes the import
// fields, sort every field; export and the spreadsheet let the user choose
// the fields first.
TEST_F(DataToolWindowTest, ListCommandsOpenTheirPagesOverTheirFields) {
  using TBox = QComboBox* (*)(TdbTool&);
  // Page and Box are reached through the window's tool, so the table can be built without an
  // object. Box is null for pages where no field box is read, and Offered is empty then.
  struct TCase {
    const char* Control;
    QWidget* TdbTool::* Page;
    TBox Box;
    std::vector<std::string> Offered;
  };
  const TCase cases[] = {
      {"btSearch", &TdbTool::tsSearch, [](TdbTool& t) { return t.eSuchFeld; }, {"*", "Name"}},
      {"btFilter", &TdbTool::tsFilter, [](TdbTool& t) { return t.edFeld[0]; }, {"Name"}},
      {"btSort", &TdbTool::tsSort, [](TdbTool& t) { return t.eSort[0]; }, {"Nr", "Name"}},
      {"mnSet", &TdbTool::tsSetValue, [](TdbTool& t) { return t.eFieldSetV; }, {"Nr"}},
      {"mnChg", &TdbTool::tsChgValue, [](TdbTool& t) { return t.eFieldChgV; }, {"Nr"}},
      {"mnExport", &TdbTool::tsFields, nullptr, {}},
      {"mnExcel", &TdbTool::tsFields, nullptr, {}},
      {"mnPrint", &TdbTool::tsDok, nullptr, {}},
  };
  Navi.ExportFelder = "Name";
  Navi.ImportFelder = "Nr";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Control);
    QWidget* shown = nullptr;
    std::vector<std::string> offered;
    // Page and box are read while the dialog is open; rejecting it then keeps the command from
    // changing the data.
    Script.Then([&](QDialog& dialog) {
      shown = Window.Tool().Pages->currentWidget();
      if (c.Box) offered = Items(c.Box(Window.Tool()));
      dialog.reject();
    });
    Navi.Act(c.Control);
    EXPECT_EQ(shown, Window.Tool().*c.Page);
    EXPECT_EQ(offered, c.Offered);
    // A step still waiting would mean that no dialog opened, and the next case would use it up by
    // mistake.
    EXPECT_EQ(Script.Pending(), 0u);
  }
}

TEST_F(DataToolWindowTest, ImportAsksForATextFileOverTheExportFieldsWhenNoImportFields) {
  // Catches the question for a file. No answer is prepared, so the import ends there and no page
  // of the tool opens.
  quvtest::TScriptedFileDialogs files;
  Navi.Act("mnImport");
  ASSERT_EQ(files.Asked.size(), 1u);
  EXPECT_EQ(files.Asked[0].Filter, "Textdatei (txt,csv)|*.txt;*.csv");
  EXPECT_EQ(Script.Shown(), 0);
}

// The owner's Nr>1 keeps records 2 and 3, the user's Name = a keeps 1 and 2; only record 2 passes
// both. Had one filter replaced the other, two names would come back.
TEST_F(DataToolWindowTest, TheOwnersFilterStaysUnderTheFilterTheUserSets) {
  for (const auto& [nr, name] : {std::pair{1, "a"}, {2, "a"}, {3, "b"}}) Ds.AppendRecord({Variant(nr), Variant(name)});
  Navi.Filter = "Nr>1";
  Script.Then([this](QDialog&) {
    TdbTool& tool = Window.Tool();
    Choose(tool.edFeld[0], "Name");
    Choose(tool.edVer[0], "=");
    tool.edWert[0]->setEditText("a");
    // Page buttons are found by their caption including the ampersand, so a changed caption breaks
    // this step.
    QTest::mouseClick(tool.PageButton(tool.tsFilter, "&Filter setzen"), Qt::LeftButton);
  });
  Navi.Act("btFilter");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a"}));
  // Names has left the data set at its end, so go back to the one row before reading its number.
  Ds.First();
  EXPECT_EQ(Ds.FieldByName("Nr").AsInteger(), 2);
}

TEST_F(DataToolWindowTest, TheSortChosenOrdersTheList) {
  for (const auto& [nr, name] : {std::pair{1, "c"}, {2, "a"}, {3, "b"}}) Ds.AppendRecord({Variant(nr), Variant(name)});
  Script.Then([this](QDialog&) {
    Choose(Window.Tool().eSort[0], "Name");
    QTest::mouseClick(Window.Tool().PageButton(Window.Tool().tsSort, "&Sortieren"), Qt::LeftButton);
  });
  Navi.Act("btSort");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DataToolWindowTest, RefusedPastedLinesAreShownOnTheDocumentPage) {
  // Refuses negative numbers at the moment of posting. The import has to catch this, keep the line
  // and go on, so the good line still counts.
  Ds.BeforePost = [](plat::db::TDataSet& d) {
    if (d.FieldByName("Nr").AsInteger() < 0) throw plat::os::Exception("Nr negativ");
  };
  QGuiApplication::clipboard()->setText("Nr\tName\r\n5\tx\r\n-1\ty");
  // The queue follows the order of the dialogs: first the mapping page, then the document page
  // with the refused lines.
  Ok(Window.Tool().tsMapping);
  Ui.Ok();
  std::vector<std::string> shown;
  Script.Then([&](QDialog& dialog) {
    QListWidget* lines = Window.Tool().lDok;
    for (int i = 0; i < lines->count(); ++i) shown.push_back(lines->item(i)->text().toStdString());
    dialog.reject();
  });
  Navi.Act("mnPaste");
  EXPECT_EQ(Ui.Last().Text(), "Import: 1");
  // The post's own message, then the line it refused.
  EXPECT_EQ(shown, (std::vector<std::string>{"Nr negativ", "-1\ty"}));
}

TEST_F(DataToolWindowTest, PastePairsTheColumnsOnTheMappingPage) {
  // "nr" pairs with the field Nr although the case differs, while "Nummer" finds no partner. So
  // the first record gets 7 from the third column, not 5 from the second.
  QGuiApplication::clipboard()->setText("Name\tNummer\tnr\r\nx\t5\t7\r\ny\t6\t8");
  Ok(Window.Tool().tsMapping);
  Ui.Ok();
  Navi.Act("mnPaste");
  EXPECT_EQ(Script.Shown(), 1);
  EXPECT_EQ(Ui.Last().Text(), "Import: 2");
  Ds.First();
  EXPECT_EQ(Ds.FieldByName("Name").AsString(), "x");
  EXPECT_EQ(Ds.FieldByName("Nr").AsInteger(), 7);
}

TEST_F(DataToolWindowTest, CopyTakesTheCheckedFieldsInTheirOrder) {
  Ds.AppendRecord({Variant(3), Variant("a")});
  Script.Then([this](QDialog&) {
    QListWidget* list = Window.Tool().ListField;
    // Row 1 is Name. Moving it up puts it before Nr, and both header and values must follow that
    // order instead of the data set's.
    list->setCurrentRow(1);
    QTest::mouseClick(Window.Tool().tsFields->findChild<QPushButton*>("btUp"), Qt::LeftButton);
    QTest::mouseClick(Window.Tool().PageButton(Window.Tool().tsFields, "OK"), Qt::LeftButton);
  });
  Ui.Ok();
  Navi.Act("mnCopy");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Name\tNr\r\na\t3");
}

}  // namespace
}  // namespace quv
