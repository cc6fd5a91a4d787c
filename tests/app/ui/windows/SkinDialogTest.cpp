// The colour-scheme dialog, driven by mouse and keys; the setting
// "FormColor" lives in a temporary settings folder.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QtTest/QTest>

#include "app/data/services/Folders.h"
#include "app/data/services/Settings.h"
#include "app/ui/windows/SkinDialog.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/QtColors.h"
#include "platform/gui/ZButton.h"
#include "tests/app/data/services/FolderFixture.h"
#include "tests/platform/gui/QtFixture.h"

using namespace quv;
using plat::gui::TModalScript;

namespace {

struct TSkinTest : TQtTest {
  // The members are built before this body runs, so the temporary settings folder is in place when
  // InitProgram is called. The two windows are shown so that they count as open when a colour is
  // applied.
  TSkinTest() {
    InitProgram(true);
    main.show();
    other.show();
  }
  static QColor WindowColor(const QWidget& w) { return w.palette().color(QPalette::Window); }
  static void Pick(TSkin& skin, int row) {
    QListWidgetItem* item = skin.ListBox1->item(row);
    // A row outside the visible part has its rectangle outside the viewport, and the click would
    // miss it. The click goes to the viewport because that is the widget receiving the list's
    // mouse events. The row must exist, since item() returns null otherwise.
    skin.ListBox1->scrollToItem(item);
    QTest::mouseClick(skin.ListBox1->viewport(), Qt::LeftButton, {}, skin.ListBox1->visualItemRect(item).center());
  }
  TFolderFixture folders;
  QWidget main, other;  // two open windows of the program
};

}  // namespace

TEST_F(TSkinTest, WithoutASettingEveryFormTakesSkyBlue) {
  TSkin skin;
  skin.Ini(DefaultFormColor);
  EXPECT_EQ(WindowColor(main), QColor(0xA6, 0xCA, 0xF0));
  EXPECT_EQ(WindowColor(other), QColor(0xA6, 0xCA, 0xF0));
  // The number holds blue in the high byte and red in the low one: 15780518 is F0CAA6 in hex, the
  // same colour as A6, CA, F0 above.
  EXPECT_EQ(skin.Color(), 15780518);
  EXPECT_EQ(IniRead("", "FormColor"), "");  // reading stores nothing
}

TEST_F(TSkinTest, AStoredSystemColourStillLoads) {
  IniWrite("", "FormColor", "-16777201");
  TSkin skin;
  skin.Ini(DefaultFormColor);
  // The system colour is kept as its own negative value, while the windows receive the actual grey
  // it stands for.
  EXPECT_EQ(skin.Color(), plat::gui::clBtnFace);
  EXPECT_EQ(WindowColor(main), QColor(240, 240, 240));
}

TEST_F(TSkinTest, WhiteSavedTurnsEveryOpenFormWhiteAtOnce) {
  TSkin skin;
  skin.Ini(DefaultFormColor);
  TModalScript script;
  script.Then([](QDialog& shown) {
    auto& s = static_cast<TSkin&>(shown);
    Pick(s, 19);  // "Weiss"
    EXPECT_EQ(s.Color(), 16777215);
    QTest::mouseClick(s.btSave, Qt::LeftButton);
  });
  EXPECT_EQ(skin.exec(), QDialog::Accepted);
  EXPECT_EQ(IniRead("", "FormColor"), "16777215");
  EXPECT_EQ(WindowColor(main), QColor(255, 255, 255));
  EXPECT_EQ(WindowColor(other), QColor(255, 255, 255));
}

TEST_F(TSkinTest, OrangeKeepsItsExactColourWhileTheBlueSliderRestsAtItsLowest) {
  TSkin skin;
  skin.Ini(DefaultFormColor);
  TModalScript script;
  script.Then([](QDialog& shown) {
    auto& s = static_cast<TSkin&>(shown);
    Pick(s, 8);  // "Orange", FF A4 48
    EXPECT_EQ(s.tr->value(), 255);
    EXPECT_EQ(s.tg->value(), 0xA4);
    // Orange has blue 48 hex, which is 72, but this slider goes no lower than 120. Color() must
    // still return 4760831, or 48A4FF in hex; recomputing it from the sliders would give 78A4FF
    // and change the preset.
    EXPECT_EQ(s.tb->value(), 120);
    EXPECT_EQ(s.Color(), 4760831);
    QTest::mouseClick(s.btSave, Qt::LeftButton);
  });
  skin.exec();
  EXPECT_EQ(IniRead("", "FormColor"), "4760831");
}

TEST_F(TSkinTest, SlidersShowTheirColourAsHexCaption) {
  TSkin skin;
  // The sliders start at 200 each.
  for (const QSlider* s : {skin.tr, skin.tg, skin.tb}) EXPECT_EQ(s->value(), 200);
  EXPECT_EQ(skin.pColWahl->text(), "#C8C8C8");
  TModalScript script;
  script.Then([](QDialog& shown) {
    auto& s = static_cast<TSkin&>(shown);
    s.tr->setFocus();
    QTest::keyClick(s.tr, Qt::Key_End);
    EXPECT_EQ(s.tr->value(), 255);
    QTest::keyClick(s.tb, Qt::Key_Home);
    // Red is at its maximum FF and blue at its minimum 120, which is 78 in hex. Green is read from
    // its slider and padded to two digits: at 200 the caption is "#FFC878".
    EXPECT_EQ(s.pColWahl->text(), QString("#FF%1%2").arg(s.tg->value(), 2, 16, QChar('0')).arg("78").toUpper());
    EXPECT_EQ(s.Color(), plat::gui::RGB(255, s.tg->value(), 120));
    QTest::mouseClick(s.btCancel, Qt::LeftButton);
  });
  skin.Ini(plat::gui::RGB(200, 200, 200));
  EXPECT_EQ(skin.exec(), QDialog::Rejected);
}

TEST_F(TSkinTest, CancelLeavesTheFormsAsTheyWere) {
  TSkin skin;
  skin.Ini(DefaultFormColor);
  TModalScript script;
  script.Then([](QDialog& shown) {
    auto& s = static_cast<TSkin&>(shown);
    Pick(s, 9);  // "Rot"
    EXPECT_EQ(WindowColor(s), plat::gui::ToQColor(5916927));  // the dialog previews it
    QTest::mouseClick(static_cast<TSkin&>(shown).btCancel, Qt::LeftButton);
  });
  EXPECT_EQ(skin.exec(), QDialog::Rejected);
  // The preview was confined to the dialog's own choice: after Cancel the main window still has
  // the colour set by Ini, and the setting remains unwritten.
  EXPECT_EQ(WindowColor(main), QColor(0xA6, 0xCA, 0xF0));
  EXPECT_EQ(IniRead("", "FormColor"), "");
}

TEST_F(TSkinTest, PresetsAreDrawnInTheirColours) {
  TSkin skin;
  skin.Ini(DefaultFormColor);
  // The list has to be shown before its row rectangles are read and its viewport is painted.
  skin.show();
  const QImage img = skin.ListBox1->viewport()->grab().toImage();
  for (int row : {0, 1, 8}) {
    const QRect r = skin.ListBox1->visualItemRect(skin.ListBox1->item(row));
    EXPECT_EQ(r.height(), 18);
    // The row number indexes both the list and SkinPresets, so the two must stay in the same
    // order. Widget coordinates are used directly as image coordinates, which fits a device pixel
    // ratio of 1.
    EXPECT_EQ(QColor(img.pixel(r.left() + 5, r.center().y())), plat::gui::ToQColor(SkinPresets[row].Color)) << row;
  }
  skin.hide();
}
