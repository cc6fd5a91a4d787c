// Dialog controls and window positions bound to the settings file, on real
// Qt widgets (offscreen).
#include "app/ui/FormSettings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTextDocument>

#include "app/data/services/Settings.h"
#include "tests/app/data/services/FolderFixture.h"
#include "tests/platform/gui/QtApp.h"

using namespace quv;

namespace {

// Checks how the state of widgets travels to the settings file and back. BindSetting takes the key
// from the control's object name; mode 0 loads the control, mode 1 stores it, and mode 2 stores
// too but passes over edits the user has not changed. FormPos does the same for a window's place
// and size, under keys that begin with the window's object name. The tests seed and inspect the
// values with IniWrite and IniRead, or read the file itself.
class Settings : public ::testing::Test {
protected:
  Settings() {
    TestApp();
    InitProgram(true);
  }
  std::string IniFile() const { return SettingsFolder() + "quv2.ini"; }
  // Members are constructed before the constructor's body runs, so the folder fixture exists by
  // the time InitProgram is called.
  TFolderFixture f;
};

}  // namespace

TEST(SettingKey, FromTheControlName) {
  // A lower-case prefix "ed", "e" or "l" is dropped. "Edit" keeps its capital E, and a name that
  // is nothing but the prefix gives an empty key.
  const std::pair<const char*, const char*> cases[] = {
      {"edZebra", "Zebra"}, {"eCopy", "Copy"}, {"lPath", "Path"}, {"Zoom", "Zoom"}, {"Edit", "Edit"}, {"e", ""}};
  for (const auto& [name, key] : cases) EXPECT_EQ(SettingKeyOf(name), key) << name;
}

// Each kind of control finds its key by its object name.
TEST_F(Settings, ControlsBindByObjectName) {
  QCheckBox zebra;
  zebra.setObjectName("edZebra");
  QLineEdit copy("/srv/kopie");
  copy.setObjectName("eCopy");
  QLabel path("/srv/html");
  path.setObjectName("lPath");
  for (QWidget* control : std::initializer_list<QWidget*>{&zebra, &copy, &path}) BindSetting(control, 1);
  // The keys follow the order of binding, and an unchecked box is written as 0 rather than left
  // out.
  EXPECT_EQ(f.Read(IniFile()), "[quv2]\nZebra=0\nCopy=/srv/kopie\nPath=/srv/html\n");
  // The controls are moved away from their stored values, so the checks below pass only if mode 0
  // really loads them.
  copy.clear();
  path.clear();
  zebra.setChecked(true);
  for (QWidget* control : std::initializer_list<QWidget*>{&zebra, &copy, &path}) BindSetting(control, 0);
  EXPECT_FALSE(zebra.isChecked());
  EXPECT_EQ(copy.text(), "/srv/kopie");
  EXPECT_EQ(path.text(), "/srv/html");
}

TEST_F(Settings, CheckBoxStoresOneAndZero) {
  QCheckBox box;
  box.setObjectName("edZebra");
  // Nothing is stored under Zebra yet, so the default "1" decides and checks the box.
  BindSetting(&box, 0, "1");
  EXPECT_TRUE(box.isChecked());
  box.setChecked(false);
  // The default doesn't override the control when storing: the unchecked box gives 0 although the
  // default is 1.
  BindSetting(&box, 1, "1");
  EXPECT_EQ(IniRead("", "Zebra"), "0");
  box.setChecked(true);
  BindSetting(&box, 2, "1");  // not an edit: stored in mode 2 as well
  EXPECT_EQ(IniRead("", "Zebra"), "1");
}

TEST_F(Settings, MemoKeepsItsLinesJoinedBySemicolons) {
  IniWrite("", "Lines", "a;b;c");
  QPlainTextEdit memo;
  memo.setObjectName("eLines");
  BindSetting(&memo, 0);
  // Each semicolon becomes a line break, so "a;b;c" loads as three blocks.
  EXPECT_EQ(memo.document()->blockCount(), 3);
  EXPECT_EQ(memo.toPlainText(), "a\nb\nc");
  EXPECT_FALSE(memo.document()->isModified());
  // Overwritten so that the "a;b;c" read afterwards can come only from the memo.
  IniWrite("", "Lines", "x");
  BindSetting(&memo, 1);
  EXPECT_EQ(IniRead("", "Lines"), "a;b;c");
}

TEST_F(Settings, ModeTwoStoresOnlyEditsTheUserChanged) {
  QLineEdit edit;
  edit.setObjectName("edPath");
  IniWrite("", "Path", "/old");
  BindSetting(&edit, 0);
  EXPECT_EQ(edit.text(), "/old");
  // QLineEdit's setText clears the modified flag, so mode 2 takes this for no edit and "/old"
  // stays stored.
  edit.setText("/programmatic");
  BindSetting(&edit, 2);
  EXPECT_EQ(IniRead("", "Path"), "/old");
  edit.selectAll();
  // Typed keys set the modified flag, and the selection makes them replace the old text. Storing
  // clears the flag again, so the same edit isn't pending twice.
  QTest::keyClicks(&edit, "/typed");
  BindSetting(&edit, 2);
  EXPECT_EQ(IniRead("", "Path"), "/typed");
  EXPECT_FALSE(edit.isModified());
  edit.clear();
  // An empty edit stores the default in place of an empty text.
  BindSetting(&edit, 1, "/default");
  EXPECT_EQ(IniRead("", "Path"), "/default");

  QSpinBox spin;
  spin.setObjectName("eDays");
  // A value set by code is no user edit: mode 2 leaves Days unwritten, while mode 1 writes the 7.
  spin.setValue(7);
  BindSetting(&spin, 2);
  EXPECT_EQ(IniRead("", "Days", "none"), "none");
  BindSetting(&spin, 1);
  EXPECT_EQ(IniRead("", "Days"), "7");
}

TEST_F(Settings, OtherControls) {
  QSpinBox spin;
  spin.setObjectName("eZoom");
  // The range has to come before the binding: a QSpinBox goes from 0 to 99 unless told otherwise
  // and would cut 120 down to 99.
  spin.setRange(80, 200);
  BindSetting(&spin, 0, "120");
  EXPECT_EQ(spin.value(), 120);

  QLabel label;
  label.setObjectName("lFolder");
  BindSetting(&label, 0, "/srv/html");
  EXPECT_EQ(label.text(), "/srv/html");

  QComboBox combo;
  combo.setObjectName("eKat");
  combo.addItems({"A", "B", "C"});
  IniWrite("", "Kat", "B");
  // A combo box is bound by its text, not its index: "B" selects index 1, and index 2 is stored as
  // "C".
  BindSetting(&combo, 0);
  EXPECT_EQ(combo.currentIndex(), 1);
  combo.setCurrentIndex(2);
  BindSetting(&combo, 1);
  EXPECT_EQ(IniRead("", "Kat"), "C");

  QGroupBox group;
  group.setObjectName("eArt");
  auto* r0 = new QRadioButton("Soll", &group);
  auto* r1 = new QRadioButton("Haben", &group);
  // A group of radio buttons is bound by the position of the checked one, so 1 checks "Haben" and
  // "Soll" is stored as 0.
  BindSetting(&group, 0, "1");
  EXPECT_FALSE(r0->isChecked());
  EXPECT_TRUE(r1->isChecked());
  r0->setChecked(true);
  BindSetting(&group, 1);
  EXPECT_EQ(IniRead("", "Art"), "0");
  // -1 means that no button is checked, a state that Qt's exclusive radio buttons don't reach by a
  // plain setChecked(false).
  IniWrite("", "Art", "-1");
  BindSetting(&group, 0);
  EXPECT_FALSE(r0->isChecked() || r1->isChecked());
}

TEST_F(Settings, FormPosition) {
  QWidget form;
  form.setObjectName("KaduMain");
  form.move(50, 60);
  form.resize(300, 200);
  FormPos(&form, false, true);  // nothing stored: stays where it was
  EXPECT_EQ(form.pos(), QPoint(50, 60));
  EXPECT_EQ(form.size(), QSize(300, 200));

  IniWrite("", "KaduMain.top", "5000");
  IniWrite("", "KaduMain.left", "-9");
  IniWrite("", "KaduMain.Height", "10");
  IniWrite("", "KaduMain.Width", "12x");
  // Each of the four values is judged by itself. Top 5000, height 10 and width "12x" are passed
  // over, so 60, 200 and 300 stay, while left -9 is taken.
  FormPos(&form, false, true);
  EXPECT_EQ(form.pos(), QPoint(-9, 60));
  EXPECT_EQ(form.size(), QSize(300, 200));

  form.move(70, 80);
  form.resize(320, 240);
  FormPos(&form, true, true);
  EXPECT_EQ(IniRead("", "KaduMain.top"), "80");
  EXPECT_EQ(IniRead("", "KaduMain.Width"), "320");
  // A second window with the same object name shares the keys, so it takes over the stored place
  // and size.
  QWidget again;
  again.setObjectName("KaduMain");
  FormPos(&again, false, true);
  EXPECT_EQ(again.pos(), QPoint(70, 80));
  EXPECT_EQ(again.size(), QSize(320, 240));

  QWidget child(&form);
  child.setObjectName("KaduMain");
  child.move(1, 2);
  // The keys hold 70 and 80 by now, yet the child widget must stay at 1, 2.
  FormPos(&child, false, false);
  EXPECT_EQ(child.pos(), QPoint(1, 2));
}
