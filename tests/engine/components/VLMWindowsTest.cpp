/*
 * Checks the wait window of long operations, the scripted headless windows and the fake clock.
 * Engine code reaches its windows through EngineWindows(), and a TVLMEngineWindowsScope puts a
 * headless set in their place while it lives. The fixture's wait window therefore gets a headless
 * view, and the tests drive it from both sides: through wait as the working code would, and
 * through view as the user would. Time passes when a test advances the clock, so delays are exact.
 */
#include "engine/components/VLMWindows.h"

#include <gtest/gtest.h>

#include "engine/components/VLMHeadlessWindows.h"

using namespace vlm;

namespace {

// A wait window on a scripted window system, armed with a message.
class WaitWindow : public ::testing::Test {
protected:
  // Declaration order matters: the scope must register these windows before wait is constructed,
  // because LastWaitView is dereferenced right after and has to be the view of wait. Destruction
  // runs backwards, so wait goes before the scope and the windows it uses.
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope scope{windows};
  TVLMWaitWindow wait;
  TVLMHeadlessWaitView& view = *windows.LastWaitView();
  TVLMFakeClock& clock = windows.Clock;

  void SetUp() override {
    wait.SetPosition(0);
    wait.Show("Compacting Database...");
    wait.ProcessMessages();
  }
};

}  // namespace

TEST_F(WaitWindow, ShowsOnlyAfterTheDelay) {
  EXPECT_EQ(view.Message, "Compacting Database...");
  // 499 is one step short of the delay of 500, so the window must still be hidden; the single step
  // below reaches it.
  clock.Advance(499);
  EXPECT_FALSE(view.Visible);
  EXPECT_FALSE(wait.Visible());
  clock.Advance(1);
  EXPECT_TRUE(view.Visible);
  EXPECT_TRUE(wait.Visible());
  EXPECT_EQ(view.ShowCount, 1);
}

TEST_F(WaitWindow, WorkEndingWithinTheDelayNeverShowsIt) {
  clock.Advance(300);
  EXPECT_TRUE(wait.Progress(40));
  // 300 + 199 = 499, so the work ends one step before the delay is up.
  clock.Advance(199);
  EXPECT_TRUE(wait.Progress(100));
  wait.Close();
  clock.Advance(10000);
  EXPECT_EQ(view.ShowCount, 0);
  EXPECT_TRUE(wait.Closed());
}

TEST_F(WaitWindow, ShowsAtTheDelayOnlyWhileAtMostHalfDone) {
  const struct {
    int32_t Percent;
    bool Shown;
  } cases[] = {{0, true}, {50, true}, {51, false}, {100, false}};
  for (const auto& c : cases) {
    TVLMWaitWindow w;
    // Each pass needs the view of its own w, so it is fetched after w is constructed; the
    // fixture's view still belongs to wait.
    TVLMHeadlessWaitView& v = *windows.LastWaitView();
    w.Show("Wait");
    w.Progress(c.Percent);
    clock.Advance(TVLMWaitWindow::ShowDelay);
    EXPECT_EQ(v.Visible, c.Shown) << c.Percent;
    // The delay passed: it does not show later either.
    w.Progress(0);
    // Going back to 0 percent would qualify for showing, but the cases 51 and 100 stay hidden
    // because the decision fell once, at the first delay.
    clock.Advance(TVLMWaitWindow::ShowDelay);
    EXPECT_EQ(v.Visible, c.Shown) << c.Percent;
  }
}

TEST_F(WaitWindow, AbortMakesTheNextProgressAnswerStop) {
  clock.Advance(500);
  EXPECT_TRUE(wait.Progress(10));
  view.ClickAbort();
  EXPECT_TRUE(wait.Terminated());
  // The refusing call still moves the bar: the answer is false, yet Position becomes 11.
  EXPECT_FALSE(wait.Progress(11));
  EXPECT_EQ(view.Position, 11);
}

TEST_F(WaitWindow, AbortClickedWhileMessagesAreHandled) {
  clock.Advance(500);
  // The click lands during the message handling inside Progress, so that same call must already
  // answer false.
  view.OnProcessMessages = [this] { view.ClickAbort(); };
  EXPECT_FALSE(wait.Progress(20));
}

TEST_F(WaitWindow, BackgroundModeMinimisesAndRestoringShowsItAgainAfterTheDelay) {
  clock.Advance(500);
  view.ClickBackgroundMode();
  EXPECT_FALSE(view.Visible);
  EXPECT_TRUE(view.ApplicationMinimized);
  EXPECT_TRUE(wait.Progress(30));

  view.RestoreApplicationByUser();
  EXPECT_FALSE(view.ApplicationMinimized);
  EXPECT_FALSE(view.Visible);
  // Restoring starts the full delay again, and 30 percent is still at most half, so the window
  // appears a second time.
  clock.Advance(500);
  EXPECT_TRUE(view.Visible);
  EXPECT_EQ(view.Message, "Compacting Database...");
  EXPECT_EQ(view.ShowCount, 2);
}

TEST_F(WaitWindow, RestoredWhenMoreThanHalfDoneItStaysHidden) {
  clock.Advance(500);
  view.ClickBackgroundMode();
  wait.Progress(70);
  view.RestoreApplicationByUser();
  clock.Advance(500);
  EXPECT_FALSE(view.Visible);
}

TEST_F(WaitWindow, CloseHidesAndRestoresTheApplication) {
  clock.Advance(500);
  view.ClickBackgroundMode();
  wait.Close();
  EXPECT_FALSE(view.Visible);
  EXPECT_FALSE(view.ApplicationMinimized);
  // The restore that Close does is not the user's: nothing shows later.
  clock.Advance(1000);
  EXPECT_FALSE(view.Visible);
}

TEST_F(WaitWindow, ShowNowNeedsNoDelayAndTheBarIsClamped) {
  wait.ShowNow();
  EXPECT_TRUE(view.Visible);
  wait.SetPosition(150);
  EXPECT_EQ(view.Position, 100);
  wait.SetPosition(-3);
  EXPECT_EQ(view.Position, 0);
}

TEST(HeadlessWindows, ScriptedAnswersThenSilentOnes) {
  TVLMHeadlessWindows windows;
  // The first box takes Yes. The second draws OK, which a Yes/No box lacks, and gets No; by the
  // third the list is used up, and No comes again.
  windows.MessageAnswers = {vmbYes, vmbOK};
  EXPECT_EQ(windows.MessageBox(TVLMMessageKind::Confirmation, "Q?", vmbYes | vmbNo), vmbYes);
  // An answer the box does not offer closes it.
  EXPECT_EQ(windows.MessageBox(TVLMMessageKind::Confirmation, "Q?", vmbYes | vmbNo), vmbNo);
  EXPECT_EQ(windows.MessageBox(TVLMMessageKind::Confirmation, "Q?", vmbYes | vmbNo), vmbNo);
  EXPECT_EQ(windows.MessageBox(TVLMMessageKind::Warning, "W", vmbOK), vmbOK);
  ASSERT_EQ(windows.Messages.size(), 4u);
  EXPECT_EQ(windows.Messages[3].Kind, TVLMMessageKind::Warning);
  EXPECT_EQ(windows.Messages[3].Text, "W");

  windows.PasswordAnswers = {std::string("geheim"), std::nullopt};
  std::string password = "alt";
  EXPECT_TRUE(windows.AskPassword("", password));
  EXPECT_EQ(password, "geheim");
  // The nullopt answer declines and the third prompt finds no answer left; both leave the password
  // as it was, and both are still recorded.
  EXPECT_FALSE(windows.AskPassword("", password));
  EXPECT_FALSE(windows.AskPassword("", password));
  EXPECT_EQ(password, "geheim");
  EXPECT_EQ(windows.PasswordPrompts.size(), 3u);
}

TEST(HeadlessWindows, TheDefaultAnswersAsSilentModeAndNeverShowsTheWaitWindow) {
  IVLMEngineWindows& windows = EngineWindows();
  EXPECT_EQ(windows.MessageBox(TVLMMessageKind::Confirmation, "Repair?", vmbYes | vmbNo), vmbNo);
  EXPECT_EQ(windows.MessageBox(TVLMMessageKind::Information, "Old format", vmbOK), vmbOK);
  std::string password = "p";
  EXPECT_FALSE(windows.AskPassword("", password));
  EXPECT_EQ(password, "p");
  TVLMWaitWindow wait;
  wait.Show("Wait");
  EXPECT_TRUE(wait.Progress(10));
  EXPECT_FALSE(wait.Visible());
}

TEST(HeadlessWindows, ScopeRegistersAndRestores) {
  IVLMEngineWindows* before = &EngineWindows();
  {
    TVLMHeadlessWindows a;
    TVLMEngineWindowsScope scopeA(a);
    EXPECT_EQ(&EngineWindows(), &a);
    {
      TVLMHeadlessWindows b;
      TVLMEngineWindowsScope scopeB(b);
      EXPECT_EQ(&EngineWindows(), &b);
    }
    EXPECT_EQ(&EngineWindows(), &a);
  }
  EXPECT_EQ(&EngineWindows(), before);
}

TEST(FakeClock, FiresTimersInDueOrderAtTheirOwnTime) {
  TVLMFakeClock clock;
  auto a = clock.CreateTimer();
  auto b = clock.CreateTimer();
  std::vector<std::pair<char, int64_t>> fired;
  // a is started first but b is due earlier, so the handlers run by due time, 100, 200, 300, and
  // not in the order of the Start calls.
  a->Start(300, [&] { fired.push_back({'a', clock.Now()}); });
  b->Start(100, [&] {
    fired.push_back({'b', clock.Now()});
    // Restarted from its own handler: fires again within this advance.
    b->Start(100, [&] { fired.push_back({'B', clock.Now()}); });
  });
  clock.Advance(1000);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], std::make_pair('b', int64_t{100}));
  EXPECT_EQ(fired[1], std::make_pair('B', int64_t{200}));
  EXPECT_EQ(fired[2], std::make_pair('a', int64_t{300}));
  EXPECT_EQ(clock.Now(), 1000);

  a->Start(50, [&] { fired.push_back({'x', clock.Now()}); });
  a->Stop();
  b.reset();
  clock.Advance(100);
  EXPECT_EQ(fired.size(), 3u);
}
