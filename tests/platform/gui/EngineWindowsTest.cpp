// The Qt forms of the database engine's own windows, under the offscreen
// platform.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QWindowStateChangeEvent>
#include <QtTest/QTest>

#include "platform/gui/EngineMessageBox.h"
#include "platform/gui/PassDialog.h"
#include "platform/gui/WaitForm.h"
#include "tests/platform/gui/QtApp.h"

using namespace plat::gui;

TEST(WaitForm, ShowsItsLabelBarAndTwoButtons) {
  TestApp();
  TWaitForm form;
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), "Please Wait...");
  EXPECT_EQ(form.size(), QSize(312, 118));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);

  // Both are set while the form is hidden and must still be there once it shows.
  form.SetMessage("Compacting Database...");
  form.SetPosition(40);
  form.ShowWindow();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.lMessage->text(), "Compacting Database...");
  EXPECT_TRUE(form.lMessage->wordWrap());
  EXPECT_EQ(form.lMessage->alignment(), Qt::AlignCenter);
  EXPECT_EQ(form.pb->minimum(), 0);
  EXPECT_EQ(form.pb->maximum(), 100);
  EXPECT_EQ(form.pb->value(), 40);
  EXPECT_EQ(form.btnCancel->text(), "Abort");
  EXPECT_TRUE(form.btnCancel->isDefault());
  EXPECT_EQ(form.btnBgMode->text(), "Background Mode");
  EXPECT_TRUE(form.btnCancel->isVisible());
  EXPECT_TRUE(form.btnBgMode->isVisible());
  form.HideWindow();
  EXPECT_FALSE(form.isVisible());
}

TEST(WaitForm, ButtonsAndEscapeReportTheirClicks) {
  TestApp();
  TWaitForm form;
  int aborts = 0, background = 0;
  form.OnAbort = [&] { ++aborts; };
  form.OnBackgroundMode = [&] { ++background; };
  form.ShowWindow();
  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  QTest::mouseClick(form.btnBgMode, Qt::LeftButton);
  // Escape counts as the Abort button: one click and one Escape make aborts 2, while background
  // stays at 1.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(aborts, 2);
  EXPECT_EQ(background, 1);
  // Escape and the close request never close it.
  form.close();
  EXPECT_TRUE(form.isVisible());
}

TEST(WaitForm, DisablesTheOtherWindowsWhileVisible) {
  TestApp();
  QWidget main;
  main.show();
  {
    TWaitForm form;
    // Showing the form disables main, a top-level window beside it; hiding enables it again.
    form.ShowWindow();
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(form.isEnabled());
    form.HideWindow();
    EXPECT_TRUE(main.isEnabled());
    // Shown once more so that the end of the block destroys a visible form, without a HideWindow
    // before it.
    form.ShowWindow();
  }
  // Freed while visible, it enables them too.
  EXPECT_TRUE(main.isEnabled());
}

TEST(ApplicationMinimizer, MinimisesAndReportsTheUsersRestore) {
  TestApp();
  QWidget main;
  main.show();
  TApplicationMinimizer minimizer;
  int restored = 0;
  minimizer.OnRestore = [&] { ++restored; };
  minimizer.Minimize();
  EXPECT_TRUE(minimizer.Minimized());
  EXPECT_TRUE(main.isMinimized());
  // The user brings the window back.
  main.showNormal();
  // The window was restored past the minimizer, which still notices: its state is cleared and
  // OnRestore fires once.
  EXPECT_FALSE(minimizer.Minimized());
  EXPECT_EQ(restored, 1);

  minimizer.Minimize();
  // The program's own Restore does not fire OnRestore, so the count stays at 1 from the first
  // round.
  minimizer.Restore();
  EXPECT_FALSE(main.isMinimized());
  EXPECT_EQ(restored, 1);
}

TEST(PassDialog, OkGivesTheTypedTextCancelLeavesThePassword) {
  TestApp();
  // A password already held must neither show in the dialog nor survive OK; it is replaced by what
  // is typed.
  std::string password = "alt";
  // Set up before Ask, which blocks until the dialog closes; the timer then runs this inside the
  // dialog's event loop.
  WhenModal([](QWidget* w) {
    auto* dialog = dynamic_cast<TPassDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Database authentication");
    EXPECT_EQ(dialog->lbName->text(), "Buch");
    EXPECT_EQ(dialog->Label1->text(), "Password:");
    EXPECT_EQ(dialog->Pass->text(), "");
    EXPECT_EQ(dialog->Pass->echoMode(), QLineEdit::Password);
    QTest::keyClicks(dialog->Pass, "gehe");
    // One letter outside ASCII as two UTF-8 bytes, inserted as text because keyClicks takes ASCII
    // only. The m ends the second hex escape, not being a hex digit. Ask hands back the same
    // bytes.
    dialog->Pass->insert(QString::fromUtf8("\xC3\xAFm"));
    QTest::mouseClick(dialog->cbOk, Qt::LeftButton);
  });
  EXPECT_TRUE(TPassDialog::Ask("Buch", password));
  EXPECT_EQ(password, "gehe\xC3\xAFm");

  WhenModal([](QWidget* w) {
    auto* dialog = dynamic_cast<TPassDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    // The edit starts empty every time.
    EXPECT_EQ(dialog->Pass->text(), "");
    QTest::keyClicks(dialog->Pass, "falsch");
    QTest::mouseClick(dialog->cbCancel, Qt::LeftButton);
  });
  // Typed text is dropped on Cancel: Ask answers false and password keeps the value of the first
  // round.
  EXPECT_FALSE(TPassDialog::Ask("", password));
  EXPECT_EQ(password, "gehe\xC3\xAFm");
}

TEST(EngineMessageBox, EnglishTitlesAndButtonsInOrder) {
  TestApp();
  const struct {
    TEngineBoxKind Kind;
    uint32_t Buttons;
    const char* Title;
    // Compared as a list, so a swapped order fails as well as a wrong caption; the first entry is
    // also the expected default button.
    std::vector<QString> Captions;
  } cases[] = {
      {TEngineBoxKind::Confirmation, ebYes | ebNo, "Confirm", {"Yes", "No"}},
      {TEngineBoxKind::Information, ebOK, "Information", {"OK"}},
      {TEngineBoxKind::Warning, ebOK, "Warning", {"OK"}},
  };
  for (const auto& c : cases) {
    auto box = BuildEngineMessageBox(c.Kind, "Text", c.Buttons);
    EXPECT_EQ(box->windowTitle(), c.Title);
    EXPECT_EQ(box->text(), "Text");
    std::vector<QString> captions;
    for (QAbstractButton* b : box->buttons()) captions.push_back(b->text());
    EXPECT_EQ(captions, c.Captions) << c.Title;
    EXPECT_EQ(box->defaultButton()->text(), c.Captions.front());
  }
}

TEST(EngineMessageBox, AnswersTheButtonPressedAndNoOnEscape) {
  TestApp();
  WhenModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    // buttons() returns a list of its own, so the loop may go on after a click has closed the box.
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "Yes") b->click();
  });
  EXPECT_EQ(EngineMessageBox(TEngineBoxKind::Confirmation, "Repair?", ebYes | ebNo), ebYes);
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(EngineMessageBox(TEngineBoxKind::Confirmation, "Repair?", ebYes | ebNo), ebNo);
  // With OK as the only button, Escape has no No to fall back on and answers ebOK.
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(EngineMessageBox(TEngineBoxKind::Information, "Old format", ebOK), ebOK);
}
