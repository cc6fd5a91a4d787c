#pragma once
// The tool window over a small list of accounts, with scripted message
// boxes, file dialogs and modal showings.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/reports/datatool/TdbTool.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/app/reports/datatool/DataToolFakes.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/platform/gui/QtFixture.h"

namespace quvtest {

struct TAccounts : plat::db::TClientDataSet {
  TAccounts() {
    FieldDefs().Add("KtoNr", plat::db::ftString, 10);
    FieldDefs().Add("Name", plat::db::ftString, 40);
    FieldDefs().Add("Anz", plat::db::ftInteger);
    FieldDefs().Add("Notiz", plat::db::ftMemo);
    FieldDefs().Add("Data", plat::db::ftBlob);
    CreateDataSet();
  }
  void Add(const std::string& KtoNr, const std::string& Name, int Anz = 0) {
    Append();
    FieldByName("KtoNr").SetAsString(KtoNr);
    FieldByName("Name").SetAsString(Name);
    FieldByName("Anz").SetAsInteger(Anz);
    Post();
  }
  // One field of every record, in order.
  std::vector<std::string> Column(const char* Field) {
    std::vector<std::string> values;
    for (First(); !Eof(); Next()) values.push_back(FieldByName(Field).AsString());
    return values;
  }
};

inline std::string FileBytes(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct DataToolTest : TQtTest {
  TempDir Dir;
  vlm::TVLMHeadlessWindows Windows;
  vlm::TVLMEngineWindowsScope WindowsScope{Windows};
  plat::gui::TScriptedMessageUI Ui;
  TScriptedFileDialogs Files;
  plat::gui::TModalScript Script;
  quv::TdbTool Tool;
  TAccounts Ds;

  DataToolTest() {
    Ds.Add("1000", "Kasse", 1);
    Ds.Add("1200", "Bank", 2);
    Ds.Add("1800", "Privat Bank", 3);
    Ds.Add("4000", "Erlöse", 4);
  }

  // What the user does while the window is open.
  void Then(std::function<void()> Step) {
    Script.Then([Step = std::move(Step)](QDialog&) { Step(); });
  }
  void Click(QWidget* Page, const char* Caption) {
    QPushButton* b = Tool.PageButton(Page, Caption);
    ASSERT_NE(b, nullptr) << Caption;
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << Caption;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Types into an editable box; in a list box the user walks to the item
  // with the arrow keys.
  static void Type(QComboBox* Box, const char* Text) {
    Box->setFocus();
    if (Box->isEditable()) {
      Box->lineEdit()->selectAll();
      QTest::keyClicks(Box, QString::fromUtf8(Text));
    } else {
      QTest::keyClick(Box, Qt::Key_Home);
      for (int i = 0; i < Box->count() && Box->currentText() != QString::fromUtf8(Text); ++i)
        QTest::keyClick(Box, Qt::Key_Down);
    }
    EXPECT_EQ(Box->currentText().toStdString(), Text);
  }
};

}  // namespace quvtest
