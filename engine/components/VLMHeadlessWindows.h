#pragma once
// The engine's windows without a screen. With no script it shows nothing and
// answers as SilentMode would: a question No, a notice OK, the password
// window Cancel; it is what the engine uses until the program registers its
// window system. Tests script it: the answers of the message boxes and the
// password window, a clock that moves only when the test moves it, and the
// user's clicks in the wait window.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/VLMWindows.h"

namespace vlm {

class TVLMFakeTimer;

// A clock that stands still until Advance; the timers made by it fire then.
class TVLMFakeClock {
public:
  TVLMFakeClock() = default;
  ~TVLMFakeClock();
  TVLMFakeClock(const TVLMFakeClock&) = delete;
  TVLMFakeClock& operator=(const TVLMFakeClock&) = delete;

  // Milliseconds since the clock was made.
  int64_t Now() const { return FNow; }
  // Moves the clock forward, firing every timer that falls due on the way
  // in the order of its due time (each at its own time).
  void Advance(int32_t Milliseconds);
  std::unique_ptr<IVLMTimer> CreateTimer();

private:
  friend class TVLMFakeTimer;
  int64_t FNow = 0;
  std::vector<TVLMFakeTimer*> FTimers;
};

class TVLMHeadlessWindows;

// A wait window's face that only remembers what it shows.
class TVLMHeadlessWaitView : public IVLMWaitView {
public:
  explicit TVLMHeadlessWaitView(TVLMHeadlessWindows* Owner = nullptr) : FOwner(Owner) {}
  ~TVLMHeadlessWaitView() override;

  void SetEvents(TVLMWaitViewEvents Events) override { FEvents = std::move(Events); }
  void SetMessage(const std::string& Text) override { Message = Text; }
  void SetPosition(int32_t Percent) override { Position = Percent; }
  void ShowWindow() override;
  void HideWindow() override { Visible = false; }
  void HideBackgroundButton() override { BackgroundButton = false; }
  void MinimizeApplication() override { ApplicationMinimized = true; }
  void RestoreApplication() override;
  void ProcessMessages() override;

  // What the user does.
  void ClickAbort();
  void ClickBackgroundMode();
  // The user restores the minimised application.
  void RestoreApplicationByUser();

  std::string Message;
  int32_t Position = 0;
  bool Visible = false;
  bool BackgroundButton = true;
  bool ApplicationMinimized = false;
  // How often the window became visible.
  int32_t ShowCount = 0;
  // Runs whenever the application handles its messages, as the user acting
  // while the work goes on.
  std::function<void()> OnProcessMessages;

private:
  TVLMHeadlessWindows* FOwner;
  TVLMWaitViewEvents FEvents;
};

class TVLMHeadlessWindows : public IVLMEngineWindows {
public:
  // Record false keeps no list of what was asked (the process-wide default).
  explicit TVLMHeadlessWindows(bool Record = true) : FRecord(Record) {}

  std::unique_ptr<IVLMWaitView> CreateWaitView() override;
  std::unique_ptr<IVLMTimer> CreateTimer() override { return Clock.CreateTimer(); }
  bool AskPassword(const std::string& Name, std::string& Password) override;
  TVLMMsgButton MessageBox(TVLMMessageKind Kind, const std::string& Text, TVLMMsgButtons Buttons) override;

  // The view of the last wait window made while it exists, else nullptr.
  TVLMHeadlessWaitView* LastWaitView() const { return FLastWaitView; }

  TVLMFakeClock Clock;
  // Scripted answers, taken first to last. A message answer the box does
  // not offer counts as closing the box.
  std::deque<TVLMMsgButton> MessageAnswers;
  // A text is typed and OK pressed; nullopt presses Cancel.
  std::deque<std::optional<std::string>> PasswordAnswers;

  struct TShownMessage {
    TVLMMessageKind Kind;
    std::string Text;
    TVLMMsgButtons Buttons;
  };
  // What was asked, in order.
  std::vector<TShownMessage> Messages;
  std::vector<std::string> PasswordPrompts;

private:
  friend class TVLMHeadlessWaitView;
  bool FRecord;
  TVLMHeadlessWaitView* FLastWaitView = nullptr;
};

// Registers Windows for as long as it lives, then the one before it again.
class TVLMEngineWindowsScope {
public:
  explicit TVLMEngineWindowsScope(IVLMEngineWindows& Windows);
  ~TVLMEngineWindowsScope();
  TVLMEngineWindowsScope(const TVLMEngineWindowsScope&) = delete;
  TVLMEngineWindowsScope& operator=(const TVLMEngineWindowsScope&) = delete;

private:
  IVLMEngineWindows* FPrevious;
};

}  // namespace vlm
