#include "engine/components/VLMWindows.h"

#include <algorithm>
#include <atomic>

#include "engine/components/VLMHeadlessWindows.h"

namespace vlm {

namespace {

std::atomic<IVLMEngineWindows*> GEngineWindows{nullptr};

IVLMEngineWindows& HeadlessDefault() {
  static TVLMHeadlessWindows windows(false);
  return windows;
}

}  // namespace

IVLMEngineWindows* SetEngineWindows(IVLMEngineWindows* Windows) { return GEngineWindows.exchange(Windows); }

IVLMEngineWindows& EngineWindows() {
  IVLMEngineWindows* windows = GEngineWindows.load();
  return windows ? *windows : HeadlessDefault();
}

// ------------------------------------------------------------ wait window

TVLMWaitWindow::TVLMWaitWindow() : TVLMWaitWindow(EngineWindows().CreateWaitView(), EngineWindows().CreateTimer()) {}

TVLMWaitWindow::TVLMWaitWindow(std::unique_ptr<IVLMWaitView> View, std::unique_ptr<IVLMTimer> Timer)
    : FView(std::move(View)), FTimer(std::move(Timer)) {
  FView->SetEvents({[this] { AbortClick(); }, [this] { BackgroundModeClick(); }, [this] { ApplicationRestored(); }});
  FView->SetMessage("Wait...");
  FView->SetPosition(0);
}

TVLMWaitWindow::~TVLMWaitWindow() {
  FTimer->Stop();
  // The view may outlive nothing of this window: it reports no more.
  FView->SetEvents({});
  if (FIsShown) FView->HideWindow();
}

void TVLMWaitWindow::Show(const std::string& Text) {
  FMessage = Text;
  FView->SetMessage(Text);
  FTerminated = false;
  FIsClosed = false;
  // A window already on the screen stays as it is.
  if (!FIsShown) FTimer->Start(ShowDelay, [this] { ShowFormOnTimer(); });
}

void TVLMWaitWindow::ShowNow() {
  if (!FIsShown) FormShow();
}

void TVLMWaitWindow::SetPosition(int32_t Percent) {
  FPosition = std::clamp(Percent, 0, 100);
  FView->SetPosition(FPosition);
}

bool TVLMWaitWindow::Progress(int32_t Percent) {
  SetPosition(Percent);
  ProcessMessages();
  return !FTerminated;
}

void TVLMWaitWindow::ProcessMessages() { FView->ProcessMessages(); }

void TVLMWaitWindow::Close() {
  FInBackground = false;
  FormHide();
  FView->RestoreApplication();
  FIsClosed = true;
}

void TVLMWaitWindow::ShowFormOnTimer() {
  FTimer->Stop();
  // Work that is more than half done ends soon enough without a window.
  if (!FIsClosed && FPosition <= 50) FormShow();
  ProcessMessages();
}

void TVLMWaitWindow::FormShow() {
  FTimer->Stop();
  FView->ShowWindow();
  FIsShown = true;
}

void TVLMWaitWindow::FormHide() {
  FTimer->Stop();
  if (!FIsShown) return;
  FView->HideWindow();
  FIsShown = false;
}

void TVLMWaitWindow::AbortClick() { FTerminated = true; }

void TVLMWaitWindow::BackgroundModeClick() {
  FInBackground = true;
  FormHide();
  FView->MinimizeApplication();
  ProcessMessages();
}

void TVLMWaitWindow::ApplicationRestored() {
  if (!FInBackground) return;
  FInBackground = false;
  // Shown again after the delay, unless the work is more than half done.
  Show(FMessage);
  ProcessMessages();
}

}  // namespace vlm
