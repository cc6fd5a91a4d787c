// The form utilities on real Qt widgets (offscreen).
#include "app/ui/FormUtils.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>

#include "app/data/services/Folders.h"
#include "app/ui/windows/BooksFileDialog.h"
#include "tests/app/data/services/FolderFixture.h"
#include "tests/platform/gui/QtApp.h"

using namespace quv;

// Exercises the helpers that forms share: finding a control by its object name, colouring windows,
// moving the focus, typing text and keeping a combo box's history. Each test builds small widgets
// of its own. The focus tests show and activate their form first, so that setFocus takes effect
// before a key is sent. A colour given to SetFormColor outlasts the call, since a file dialog
// built later takes it as well.
TEST(FormUtils, FindCompSearchesDepthFirst) {
  TestApp();
  QWidget form;
  form.setObjectName("FMain");
  auto* panel = new QWidget(&form);
  panel->setObjectName("pnl");
  auto* deep = new QLineEdit(panel);
  deep->setObjectName("eText");
  auto* later = new QLineEdit(&form);
  later->setObjectName("eText");
  EXPECT_EQ(FindComp(&form, "FMain"), &form);
  // The name occurs twice. The panel was added to the form before the second edit, and its
  // children are searched before the form's next child, so the deeper edit is found.
  EXPECT_EQ(FindComp(&form, "eText"), deep);
  EXPECT_EQ(FindComp(&form, "etext"), nullptr);
  EXPECT_EQ(FindComp(&form, "none"), nullptr);
  form.show();
  // Without a form to start from, the search still finds the panel inside the shown window.
  EXPECT_EQ(FindComp(nullptr, "pnl"), panel);
}

TEST(FormUtils, SetFormColorColoursWindowsAndToolBars) {
  TestApp();
  QWidget form;
  auto* bar = new QToolBar(&form);
  auto* own = new QToolBar(&form);
  QPalette p = own->palette();
  p.setColor(QPalette::Window, Qt::yellow);
  // A tool bar with a colour set on itself must keep it when the form is coloured.
  own->setPalette(p);
  // The colour has red in its lowest byte: in 0x00FFCC red is CC, green FF and blue 00.
  SetFormColor(0x00FFCC, &form);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0xCC, 0xFF, 0x00));
  EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(0xCC, 0xFF, 0x00));
  EXPECT_EQ(own->palette().color(QPalette::Window), QColor(Qt::yellow));
}

// Built on its first use, after the windows were coloured, a file dialog
// looks as it would have had it been there all along.
TEST(FormUtils, AFileDialogBuiltOnDemandTakesTheWindowsColour) {
  TestApp();
  QWidget form;
  int built = 0;
  TFileDialogOnDemand dialog([&] {
    ++built;
    return new QFileDialog(&form);
  });
  // Colouring must not build the dialog, so the counter stays at 0 until get is called; a second
  // access then reuses the same dialog.
  SetFormColor(0x00FFCC);
  EXPECT_EQ(built, 0);
  QFileDialog* d = dialog.get();
  EXPECT_EQ(&*dialog, d);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(d->parent(), &form);
  EXPECT_EQ(d->palette().color(QPalette::Window), QColor(0xCC, 0xFF, 0x00));
  EXPECT_TRUE(d->autoFillBackground());
}

TEST(FormUtils, EnterMovesTheFocusUnlessTheControlTakesIt) {
  TestApp();
  QWidget form;
  auto* a = new QLineEdit(&form);
  auto* b = new QLineEdit(&form);
  auto* memo = new QPlainTextEdit(&form);
  auto* button = new QPushButton("OK", &form);
  form.show();
  QApplication::setActiveWindow(&form);
  a->setFocus();
  char key = '\r';
  // The key is passed by reference. Setting it to 0 tells the caller that Enter has been used up
  // by the move to the next control.
  EnterAsTab(&form, key);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(form.focusWidget(), b);
  // A memo needs Enter for a new line and a button for its click, so both keep the key and the
  // focus.
  for (QWidget* w : {static_cast<QWidget*>(memo), static_cast<QWidget*>(button)}) {
    w->setFocus();
    key = '\r';
    EnterAsTab(&form, key);
    EXPECT_EQ(key, '\r');
    EXPECT_EQ(form.focusWidget(), w);
  }
  key = 'a';
  a->setFocus();
  EnterAsTab(&form, key);
  EXPECT_EQ(form.focusWidget(), a);
}

TEST(FormUtils, TypeTextAndSendTab) {
  TestApp();
  QWidget form;
  auto* a = new QLineEdit(&form);
  auto* b = new QLineEdit(&form);
  form.show();
  QApplication::setActiveWindow(&form);
  a->setFocus();
  // Umlauts take two bytes in UTF-8 and the emoji two QChars, so the text must not be typed byte
  // by byte.
  TypeText(a, "Grüße 😀");
  EXPECT_EQ(a->text(), QString::fromUtf8("Grüße 😀"));
  SendTab(a);
  // Null is accepted and moves nothing: the focus ends one control further, on b.
  SendTab(nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(form.focusWidget(), b);
}

TEST(History, ComboHistoryKeepsTheText) {
  TestApp();
  TFolderFixture f;
  InitProgram(true);
  QComboBox combo;
  combo.setEditable(true);
  combo.addItems({"one", "two", "three"});
  combo.setEditText("three");
  // The text is already in the list, so its item moves to the top and the count stays 3. The edit
  // text must survive that move.
  ComboHistory(&combo, "", 0, 0);
  EXPECT_EQ(combo.itemText(0), "three");
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.currentText(), "three");
}
