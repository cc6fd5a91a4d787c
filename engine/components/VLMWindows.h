#pragma once
// The engine's own windows: the wait window of long operations, the database
// password window and the database component's message boxes.
//
// The engine draws nothing itself and knows no window system. It reaches one
// through IVLMEngineWindows, which the program registers when it starts (the
// Qt Widgets one); until then, and in tests, a headless window system stands
// in (VLMHeadlessWindows.h). The wait window's behaviour (when it shows,
// Abort, background mode) is TVLMWaitWindow below, the same on every window
// system; a window system only draws it (IVLMWaitView) and runs its timer
// (IVLMTimer).
//
// Texts crossing these interfaces are UTF-8. Everything runs on the GUI
// thread: a long operation calls its wait window between its steps, and the
// window lets the application handle pending messages then, so that it is
// drawn and its buttons can be clicked.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vlm {

// ----------------------------------------------------------------- timer

// A one-shot timer on the GUI thread.
class IVLMTimer {
public:
  virtual ~IVLMTimer() = default;
  // OnTimer runs once, Milliseconds after Start, unless Stop or another
  // Start comes first.
  virtual void Start(int32_t Milliseconds, std::function<void()> OnTimer) = 0;
  virtual void Stop() = 0;
};

// ------------------------------------------------------ wait window face

// What the user does in a wait window, as its view reports it.
struct TVLMWaitViewEvents {
  std::function<void()> OnAbort;           // "Abort" was clicked
  std::function<void()> OnBackgroundMode;  // "Background Mode" was clicked
  std::function<void()> OnRestore;         // the minimised application was restored
};

// The wait window as a window system draws it: caption "Please Wait...",
// the message label, a progress bar from 0 to 100, the buttons "Abort"
// (cancel and default button) and "Background Mode".
class IVLMWaitView {
public:
  virtual ~IVLMWaitView() = default;
  virtual void SetEvents(TVLMWaitViewEvents Events) = 0;
  virtual void SetMessage(const std::string& Text) = 0;
  virtual void SetPosition(int32_t Percent) = 0;
  // Shows the window, not modal, with Abort focused; remembers the window
  // that was active and disables every other window of the application.
  virtual void ShowWindow() = 0;
  // Hides it, enables the other windows again and activates the remembered
  // one.
  virtual void HideWindow() = 0;
  // Removes the "Background Mode" button, for work during which the
  // application must not be minimised.
  virtual void HideBackgroundButton() = 0;
  virtual void MinimizeApplication() = 0;
  // Restores a minimised application; nothing when it is not minimised.
  virtual void RestoreApplication() = 0;
  // Lets the application handle its pending messages.
  virtual void ProcessMessages() = 0;
};

// --------------------------------------------------------- window system

// The three message boxes of the database component.
enum class TVLMMessageKind : uint8_t { Confirmation, Information, Warning };

// Buttons of a message box (a set is their bitwise or) and its answer.
enum TVLMMsgButton : uint32_t { vmbYes = 1, vmbNo = 2, vmbOK = 4 };
using TVLMMsgButtons = uint32_t;

class IVLMEngineWindows {
public:
  virtual ~IVLMEngineWindows() = default;

  virtual std::unique_ptr<IVLMWaitView> CreateWaitView() = 0;
  virtual std::unique_ptr<IVLMTimer> CreateTimer() = 0;
  // The password window "Database authentication" with Name above an empty
  // password edit; true when it ended with OK, and then Password is the
  // text typed. Cancel answers false and leaves Password alone.
  virtual bool AskPassword(const std::string& Name, std::string& Password) = 0;
  // A modal message box; the answer is the button pressed. Closing the box
  // otherwise answers No when it offers No, else OK.
  virtual TVLMMsgButton MessageBox(TVLMMessageKind Kind, const std::string& Text, TVLMMsgButtons Buttons) = 0;
};

// Registers the program's window system (not owned; nullptr goes back to
// the headless default, which shows nothing and answers as SilentMode
// would) and returns the one registered before (nullptr for the default).
// GUI thread only.
IVLMEngineWindows* SetEngineWindows(IVLMEngineWindows* Windows);
// The registered window system, or the headless default.
IVLMEngineWindows& EngineWindows();

// ------------------------------------------------------------ wait window

// The wait window of a long operation. It becomes visible only when the
// operation is still at most half done after 500 ms, lets the user abort,
// and can minimise the whole application while the work goes on.
//
// How an operation drives it:
//   TVLMWaitWindow w;  w.SetPosition(0);  w.Show("Compacting Database...");
//   w.ProcessMessages();
//   for each step:  if (!w.Progress(percent)) stop;   // Abort was clicked
//   w.Close();
//
// States: armed (Show: the timer runs, nothing visible) -> visible (after
// 500 ms, when not closed and at most half done) -> hidden in background
// mode (application minimised) -> armed again when the user restores the
// application -> closed.
class TVLMWaitWindow {
public:
  // The delay before the window shows.
  static constexpr int32_t ShowDelay = 500;

  // A window of the registered window system.
  TVLMWaitWindow();
  TVLMWaitWindow(std::unique_ptr<IVLMWaitView> View, std::unique_ptr<IVLMTimer> Timer);
  // Hides the window when it is still visible.
  ~TVLMWaitWindow();
  TVLMWaitWindow(const TVLMWaitWindow&) = delete;
  TVLMWaitWindow& operator=(const TVLMWaitWindow&) = delete;

  // Sets the message, clears Terminated and arms the timer; the window
  // itself is not shown yet.
  void Show(const std::string& Text);
  // Makes the window visible at once (the repair shows its window without
  // the delay).
  void ShowNow();
  // The progress bar, clamped to 0..100.
  void SetPosition(int32_t Percent);
  int32_t Position() const { return FPosition; }
  // A progress report: the bar takes Percent, the application handles its
  // messages, and the answer is whether to go on (false once Abort was
  // clicked).
  bool Progress(int32_t Percent);
  void ProcessMessages();
  // Hides the window, restores the application from minimised and ends the
  // window; the timer no longer shows it.
  void Close();

  const std::string& Message() const { return FMessage; }
  bool Terminated() const { return FTerminated; }
  bool Visible() const { return FIsShown; }
  bool Closed() const { return FIsClosed; }
  IVLMWaitView& View() { return *FView; }

private:
  void ShowFormOnTimer();
  void FormShow();
  void FormHide();
  void AbortClick();
  void BackgroundModeClick();
  void ApplicationRestored();

  std::unique_ptr<IVLMWaitView> FView;
  std::unique_ptr<IVLMTimer> FTimer;
  std::string FMessage;
  int32_t FPosition = 0;
  bool FIsShown = false;
  bool FIsClosed = false;
  bool FTerminated = false;
  // The window waits for the application to be restored (background mode).
  bool FInBackground = false;
};

}  // namespace vlm
