/*
 * Plays the user and the screen from memory: answers come from queues, and time passes only
 * through Advance. Timers and their clock point at each other and detach on destruction, so either
 * may go first. A wait view clears its owner's pointer when it goes, so it has to be freed before
 * the window system that made it.
 */
#include "engine/components/VLMHeadlessWindows.h"

#include <algorithm>

namespace vlm {

// ------------------------------------------------------------ fake clock

class TVLMFakeTimer : public IVLMTimer {
public:
  explicit TVLMFakeTimer(TVLMFakeClock* Clock) : FClock(Clock) { FClock->FTimers.push_back(this); }
  ~TVLMFakeTimer() override {
    if (FClock) std::erase(FClock->FTimers, this);
  }

  // The due time is absolute: Start(500) at time 200 gives 700, and a new Start replaces it. A
  // negative delay counts as 0, due at the next Advance, even Advance(0). Once the clock is gone
  // the timer stays stopped.
  void Start(int32_t Milliseconds, std::function<void()> OnTimer) override {
    FDue = FClock ? FClock->Now() + std::max(Milliseconds, 0) : -1;
    FOnTimer = std::move(OnTimer);
  }
  void Stop() override { FDue = -1; }

  TVLMFakeClock* FClock;
  int64_t FDue = -1;  // -1: not running
  std::function<void()> FOnTimer;
};

TVLMFakeClock::~TVLMFakeClock() {
  for (TVLMFakeTimer* timer : FTimers) timer->FClock = nullptr;
}

std::unique_ptr<IVLMTimer> TVLMFakeClock::CreateTimer() { return std::make_unique<TVLMFakeTimer>(this); }

// With timers due at 30 and 50, Advance(40) from 0 fires the first with Now() at 30 and ends at
// 40, the second still waiting. A 10 ms timer that restarts itself in its handler fires three
// times in Advance(30).
void TVLMFakeClock::Advance(int32_t Milliseconds) {
  const int64_t until = FNow + std::max(Milliseconds, 0);
  for (;;) {
    // A timer's handler may start, stop or free timers: look again each time.
    TVLMFakeTimer* next = nullptr;
    for (TVLMFakeTimer* timer : FTimers)
      if (timer->FDue >= 0 && timer->FDue <= until && (!next || timer->FDue < next->FDue)) next = timer;
    if (!next) break;
    FNow = next->FDue;
    // Stopped before the handler runs, so that a Start made inside it stays in force.
    next->FDue = -1;
    // A copy, because the handler may free its timer or replace FOnTimer while it runs.
    std::function<void()> handler = next->FOnTimer;
    if (handler) handler();
  }
  FNow = until;
}

// ------------------------------------------------------------- wait view

TVLMHeadlessWaitView::~TVLMHeadlessWaitView() {
  // A newer view may have taken the place since; that one stays.
  if (FOwner && FOwner->FLastWaitView == this) FOwner->FLastWaitView = nullptr;
}

void TVLMHeadlessWaitView::ShowWindow() {
  if (!Visible) ++ShowCount;
  Visible = true;
}

void TVLMHeadlessWaitView::RestoreApplication() {
  if (!ApplicationMinimized) return;
  // Cleared before the event, so a restore called from within OnRestore returns at once.
  ApplicationMinimized = false;
  if (FEvents.OnRestore) FEvents.OnRestore();
}

void TVLMHeadlessWaitView::ProcessMessages() {
  if (OnProcessMessages) OnProcessMessages();
}

void TVLMHeadlessWaitView::ClickAbort() {
  if (Visible && FEvents.OnAbort) FEvents.OnAbort();
}

void TVLMHeadlessWaitView::ClickBackgroundMode() {
  if (Visible && BackgroundButton && FEvents.OnBackgroundMode) FEvents.OnBackgroundMode();
}

void TVLMHeadlessWaitView::RestoreApplicationByUser() { RestoreApplication(); }

// --------------------------------------------------------- window system

std::unique_ptr<IVLMWaitView> TVLMHeadlessWindows::CreateWaitView() {
  auto view = std::make_unique<TVLMHeadlessWaitView>(this);
  FLastWaitView = view.get();
  return view;
}

bool TVLMHeadlessWindows::AskPassword(const std::string& Name, std::string& Password) {
  if (FRecord) PasswordPrompts.push_back(Name);
  if (PasswordAnswers.empty()) return false;
  // A scripted Cancel uses up its entry too, and leaves Password unchanged.
  std::optional<std::string> answer = std::move(PasswordAnswers.front());
  PasswordAnswers.pop_front();
  if (!answer) return false;
  Password = std::move(*answer);
  return true;
}

TVLMMsgButton TVLMHeadlessWindows::MessageBox(TVLMMessageKind Kind, const std::string& Text, TVLMMsgButtons Buttons) {
  if (FRecord) Messages.push_back({Kind, Text, Buttons});
  // No wins where the box offers it; otherwise closing answers OK, even if OK is not among
  // Buttons.
  const TVLMMsgButton closed = (Buttons & vmbNo) ? vmbNo : vmbOK;
  if (MessageAnswers.empty()) return closed;
  const TVLMMsgButton answer = MessageAnswers.front();
  MessageAnswers.pop_front();
  return (Buttons & answer) ? answer : closed;
}

// ------------------------------------------------------------------ scope

TVLMEngineWindowsScope::TVLMEngineWindowsScope(IVLMEngineWindows& Windows) : FPrevious(SetEngineWindows(&Windows)) {}

// Nested scopes must end in reverse order, or an outer one's windows are registered again after it
// has ended.
TVLMEngineWindowsScope::~TVLMEngineWindowsScope() { SetEngineWindows(FPrevious); }

}  // namespace vlm
