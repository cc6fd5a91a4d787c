// The message layer and the form utilities on real Qt widgets (offscreen).
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include "app/data/FormUtils.h"
#include "app/data/Messages.h"
#include "platform/gui/QtMessageUI.h"
#include "tests/platform/gui/QtApp.h"

using namespace quv;
using namespace plat::gui;

namespace {

// Installs the Qt message layer for one test. The comma operator makes TestApp() run before
// SetMessageUI, and the destructor body puts the previous layer back while FUi still exists.
class QtDialogs : public ::testing::Test {
protected:
  QtDialogs() : FPrevious((TestApp(), SetMessageUI(&FUi))) {}
  ~QtDialogs() override { SetMessageUI(FPrevious); }
  TQtMessageUI FUi;

private:
  TMessageUI* FPrevious;
};

}  // namespace

TEST_F(QtDialogs, TypedConfirmationDialog) {
  const TDlgForm form = BuildDlgBox("Buchhaltung wirklich löschen?\r(ja eingeben)", "ed", "nein");
  // Built but not run, so texts and positions can be checked without a modal loop.
  auto dlg = FUi.BuildForm(form);
  const auto edits = dlg->findChildren<QLineEdit*>();
  ASSERT_EQ(edits.size(), 1);
  EXPECT_EQ(edits[0]->text(), "nein");
  const auto buttons = dlg->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0]->text(), "OK");
  EXPECT_EQ(buttons[1]->text(), "Abbrechen");
  EXPECT_LT(buttons[0]->x(), buttons[1]->x());
  // Everything lies inside the dialog, below the message.
  auto* msg = dlg->findChild<QLabel*>("lbMsg");
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->text(), "Buchhaltung wirklich löschen?\n(ja eingeben)");
  EXPECT_GT(edits[0]->y(), msg->parentWidget()->height());
  EXPECT_GT(buttons[0]->y(), edits[0]->geometry().bottom());
  EXPECT_LE(buttons[0]->geometry().bottom(), dlg->height());

  // Has to be set up before ShowDlgBox, which returns only once the dialog is closed; the handler
  // types the answer and closes it.
  WhenModal([](QWidget* w) {
    QTest::keyClicks(w->findChild<QLineEdit*>(), "JA");  // replaces the selected "nein"
    QTest::keyClick(w, Qt::Key_Return);
  });
  const std::string answer = ShowDlgBox("Buchhaltung wirklich löschen?\r(ja eingeben)", "ed", "nein");
  EXPECT_EQ(answer, "JA");
  EXPECT_TRUE(IsTypedYes(answer));
  // Escape must give DlgCancelled and not the preset "nein", so that callers can tell a cancelled
  // dialog from an answer.
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(ShowDlgBox("Wirklich?", "ed", "nein"), DlgCancelled);
}

TEST_F(QtDialogs, QuestionMessage) {
  WhenModal([](QWidget* w) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == "Ja") b->click();
  });
  EXPECT_TRUE(Msg("Weiter?", "q"));
}

// Two edits share the name: the one inside the panel must win over the form's direct child,
// because the panel is searched to its depth first. The name is case-sensitive, so "etext" finds
// nothing.
TEST_F(QtDialogs, FindCompSearchesDepthFirst) {
  QWidget form;
  form.setObjectName("FMain");
  auto* panel = new QWidget(&form);
  panel->setObjectName("pnl");
  auto* deep = new QLineEdit(panel);
  deep->setObjectName("eText");
  auto* later = new QLineEdit(&form);
  later->setObjectName("eText");
  EXPECT_EQ(FindComp(&form, "FMain"), &form);
  EXPECT_EQ(FindComp(&form, "eText"), deep);
  EXPECT_EQ(FindComp(&form, "etext"), nullptr);
  EXPECT_EQ(FindComp(&form, "none"), nullptr);
  // Shown first, because the next search gets no root and has to reach the panel by itself.
  form.show();
  EXPECT_EQ(FindComp(nullptr, "pnl"), panel);
}

TEST_F(QtDialogs, SetFormColorColoursWindowsAndToolBars) {
  QWidget form;
  auto* bar = new QToolBar(&form);
  auto* own = new QToolBar(&form);
  QPalette p = own->palette();
  p.setColor(QPalette::Window, Qt::yellow);
  own->setPalette(p);
  // The lowest byte is red: 0x00FFCC means red 0xCC, green 0xFF, blue 0. The toolbar with its own
  // window colour must keep it.
  SetFormColor(0x00FFCC, &form);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0xCC, 0xFF, 0x00));
  EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(0xCC, 0xFF, 0x00));
  EXPECT_EQ(own->palette().color(QPalette::Window), QColor(Qt::yellow));
}

TEST_F(QtDialogs, EnterMovesTheFocusUnlessTheControlTakesIt) {
  QWidget form;
  auto* a = new QLineEdit(&form);
  auto* b = new QLineEdit(&form);
  auto* memo = new QPlainTextEdit(&form);
  auto* button = new QPushButton("OK", &form);
  form.show();
  QApplication::setActiveWindow(&form);
  a->setFocus();
  char key = '\r';
  EnterAsTab(&form, key);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(form.focusWidget(), b);
  // A memo and a button use Enter themselves, so the key must come back unchanged and the focus
  // stay; for the line edit above it was set to 0.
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

TEST_F(QtDialogs, TypeTextAndSendTab) {
  QWidget form;
  auto* a = new QLineEdit(&form);
  auto* b = new QLineEdit(&form);
  form.show();
  QApplication::setActiveWindow(&form);
  a->setFocus();
  // The emoji takes two UTF-16 units, so this also checks that a surrogate pair arrives whole.
  TypeText(a, "Grüße 😀");
  EXPECT_EQ(a->text(), QString::fromUtf8("Grüße 😀"));
  SendTab(a);
  // Must do nothing: with only two edits, a second tab would take the focus from b back to a.
  SendTab(nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(form.focusWidget(), b);
}
