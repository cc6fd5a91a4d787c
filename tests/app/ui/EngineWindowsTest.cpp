// The engine's windows on Qt, under the offscreen platform. The wait
// window's timing runs on a fake clock.
#include "app/ui/EngineWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include "engine/components/VLMHeadlessWindows.h"
#include "platform/gui/PassDialog.h"
#include "platform/gui/WaitForm.h"
#include "tests/platform/gui/QtApp.h"

using namespace vlm;

namespace {

// Drives the engine's wait window, timer, password prompt and message boxes through their Qt
// widgets, with clicks and keys sent by the tests. The wait window tests join a Qt view to a timer
// from a fake clock, so a delay passes only when a test advances that clock. They find the form
// among the application's top-level widgets, where null means that no wait form is visible. The
// password dialog and the boxes are modal, so the handler that answers them is set up before the
// call that opens them.
plat::gui::TWaitForm* VisibleWaitForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<plat::gui::TWaitForm*>(w); form && form->isVisible()) return form;
  return nullptr;
}

class QtWaitWindow : public ::testing::Test {
protected:
  // Runs after qt and clock are constructed but before the test body, because Qt aborts when a
  // widget is created without an application.
  void SetUp() override { TestApp(); }

  quv::TQtEngineWindows qt;
  TVLMFakeClock clock;
};

}  // namespace

TEST_F(QtWaitWindow, ShowsAfterTheDelayWithMessageBarAndButtonsAndAborts) {
  TVLMWaitWindow wait(qt.CreateWaitView(), clock.CreateTimer());
  wait.SetPosition(0);
  wait.Show("Repairing Database...");
  // The clock has not moved yet, so handling messages must not bring the form up early.
  wait.ProcessMessages();
  EXPECT_EQ(VisibleWaitForm(), nullptr);
  clock.Advance(TVLMWaitWindow::ShowDelay);
  plat::gui::TWaitForm* form = VisibleWaitForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->lMessage->text(), "Repairing Database...");
  EXPECT_TRUE(wait.Progress(30));
  EXPECT_EQ(form->pb->value(), 30);
  EXPECT_EQ(form->btnBgMode->text(), "Background Mode");

  // The click takes effect at the next Progress call: it returned true at 30 and returns false at
  // 31, which tells the working code to stop.
  QTest::mouseClick(form->btnCancel, Qt::LeftButton);
  EXPECT_FALSE(wait.Progress(31));
  wait.Close();
  EXPECT_EQ(VisibleWaitForm(), nullptr);
}

TEST_F(QtWaitWindow, WorkDoneWithinTheDelayShowsNothing) {
  TVLMWaitWindow wait(qt.CreateWaitView(), clock.CreateTimer());
  wait.Show("Compacting Database...");
  // One short of the 500 that brings the form up in the background test below, so this work ends
  // just within the delay.
  clock.Advance(499);
  EXPECT_TRUE(wait.Progress(100));
  wait.Close();
  // Close has to cancel the pending show as well: the clock reaches 499 + 1000 = 1499 and still
  // nothing may appear.
  clock.Advance(1000);
  EXPECT_EQ(VisibleWaitForm(), nullptr);
}

TEST_F(QtWaitWindow, AHiddenBackgroundButtonLeavesOnlyAbort) {
  TVLMWaitWindow wait(qt.CreateWaitView(), clock.CreateTimer());
  wait.View().HideBackgroundButton();
  wait.Show("Export to Excel");
  // ShowNow skips the delay, so the form is visible although the clock stands still.
  wait.ShowNow();
  plat::gui::TWaitForm* form = VisibleWaitForm();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->btnBgMode->isVisible());
  EXPECT_TRUE(form->btnCancel->isVisible());
  wait.Close();
}

TEST_F(QtWaitWindow, BackgroundModeMinimisesAndTheUsersRestoreBringsItBack) {
  QWidget main;
  main.show();
  TVLMWaitWindow wait(qt.CreateWaitView(), clock.CreateTimer());
  wait.Show("Compacting Database...");
  clock.Advance(500);
  plat::gui::TWaitForm* form = VisibleWaitForm();
  ASSERT_NE(form, nullptr);
  // While the wait form is up, the program's other windows are disabled, so the user can't work in
  // them.
  EXPECT_FALSE(main.isEnabled());

  QTest::mouseClick(form->btnBgMode, Qt::LeftButton);
  EXPECT_EQ(VisibleWaitForm(), nullptr);
  EXPECT_TRUE(main.isMinimized());
  EXPECT_TRUE(main.isEnabled());

  // Restoring the window doesn't bring the form back at once. Another 500 has to pass, and then
  // the same form object returns with its message kept.
  main.showNormal();
  EXPECT_EQ(VisibleWaitForm(), nullptr);
  clock.Advance(500);
  ASSERT_EQ(VisibleWaitForm(), form);
  EXPECT_EQ(form->lMessage->text(), "Compacting Database...");
  wait.Close();
  EXPECT_TRUE(main.isEnabled());
}

TEST_F(QtWaitWindow, TheTimerFiresOnceFromTheEventLoopUnlessStopped) {
  std::unique_ptr<IVLMTimer> timer = qt.CreateTimer();
  int fired = 0;
  timer->Start(0, [&] { ++fired; });
  // A timer started with 0 fires from the event loop and not inside Start, so a Stop before the
  // loop runs must prevent it.
  timer->Stop();
  QCoreApplication::processEvents();
  EXPECT_EQ(fired, 0);
  timer->Start(0, [&] { ++fired; });
  // One round of the event loop need not deliver the timer, so up to 100 are allowed; the loop
  // ends at the first firing.
  for (int i = 0; i < 100 && fired == 0; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(fired, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(fired, 1);
}

TEST(QtEngineWindows, RegisteredTheyAskForThePasswordAndShowTheBoxes) {
  TestApp();
  // The windows registered before are kept and put back at the end, so later tests in the same
  // process find them again.
  IVLMEngineWindows* before = SetEngineWindows(nullptr);
  quv::RegisterEngineWindows();
  IVLMEngineWindows& windows = EngineWindows();
  EXPECT_NE(dynamic_cast<quv::TQtEngineWindows*>(&windows), nullptr);

  std::string password = "alt";
  WhenModal([](QWidget* w) {
    auto* dialog = dynamic_cast<plat::gui::TPassDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->Pass, "geheim");
    QTest::keyClick(dialog->Pass, Qt::Key_Return);
  });
  EXPECT_TRUE(windows.AskPassword("", password));
  // The string went in holding "alt" and comes back holding just "geheim", so the typed text
  // replaces the old value.
  EXPECT_EQ(password, "geheim");

  WhenModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Confirm");
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "Yes") b->click();
  });
  EXPECT_EQ(windows.MessageBox(TVLMMessageKind::Confirmation, "Repair?", vmbYes | vmbNo), vmbYes);
  WhenModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Warning");
    // With OK as the one button, Escape closes the box and counts as OK.
    QTest::keyClick(w, Qt::Key_Escape);
  });
  EXPECT_EQ(windows.MessageBox(TVLMMessageKind::Warning, "Log", vmbOK), vmbOK);
  SetEngineWindows(before);
}
