// The data tool window behind the lists' interface: the navigator's paste
// pairs the clipboard's columns on the mapping page, and its copy offers
// the fields on the choice page.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>
#include <string>

#include "app/reports/datatool/TdbTool.h"
#include "app/ui/DBNavi.h"
#include "app/ui/DataToolPages.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/platform/gui/QtFixture.h"

namespace quv {
namespace {

using plat::os::Variant;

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
  ~DataToolWindowTest() override { SetDataToolPages(nullptr); }
  void Ok(QWidget* Page) {
    Script.Then([this, Page](QDialog&) { QTest::mouseClick(Window.Tool().PageButton(Page, "OK"), Qt::LeftButton); });
  }
};

TEST_F(DataToolWindowTest, PastePairsTheColumnsOnTheMappingPage) {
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
