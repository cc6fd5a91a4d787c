// The message layer on real Qt widgets (offscreen).
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/data/services/Messages.h"
#include "platform/gui/QtMessageUI.h"
#include "tests/platform/gui/QtApp.h"

using namespace quv;
using namespace plat::gui;

namespace {

class QtDialogs : public ::testing::Test {
protected:
  // The comma expression creates the application before the message layer is installed. FUi is
  // declared before FPrevious and is therefore already constructed when its address is handed
  // over.
  QtDialogs() : FPrevious((TestApp(), SetMessageUI(&FUi))) {}
  // The former layer is put back while FUi still exists, so the global pointer never refers to a
  // destroyed object.
  ~QtDialogs() override { SetMessageUI(FPrevious); }
  TQtMessageUI FUi;

private:
  TMessageUI* FPrevious;
};

}  // namespace

TEST_F(QtDialogs, TypedConfirmationDialog) {
  // The "\r" in the message separates lines; the label is expected to show it as "\n".
  const TDlgForm form = BuildDlgBox("Buchhaltung wirklich löschen?\r(ja eingeben)", "ed", "nein");
  auto dlg = FUi.BuildForm(form);
  const auto edits = dlg->findChildren<QLineEdit*>();
  // The counts are asserted, not just expected, because the lines below index into the lists.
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

  // The action has to be set up before ShowDlgBox, which returns only once the dialog has closed.
  WhenModal([](QWidget* w) {
    QTest::keyClicks(w->findChild<QLineEdit*>(), "JA");  // replaces the selected "nein"
    QTest::keyClick(w, Qt::Key_Return);
  });
  const std::string answer = ShowDlgBox("Buchhaltung wirklich löschen?\r(ja eingeben)", "ed", "nein");
  EXPECT_EQ(answer, "JA");
  // The answer counts as a yes in capitals too, although the prompt asks for "ja".
  EXPECT_TRUE(IsTypedYes(answer));
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  // Escape gives DlgCancelled and not the preset "nein", so a caller can tell the two apart.
  EXPECT_EQ(ShowDlgBox("Wirklich?", "ed", "nein"), DlgCancelled);
}

TEST_F(QtDialogs, QuestionMessage) {
  WhenModal([](QWidget* w) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == "Ja") b->click();
  });
  EXPECT_TRUE(Msg("Weiter?", "q"));
}
