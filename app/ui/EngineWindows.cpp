/*
 * Gives the database engine its wait window, timers, password prompt and message boxes in Qt.
 * RegisterEngineWindows hands the engine one shared object; each request for a wait view or timer
 * makes a new one that the caller owns. Button presses travel from the form through small lambdas
 * to the handlers last given to SetEvents. Message boxes are translated from the engine's kinds
 * and button flags to the platform's, and the answer is translated back.
 */
#include "app/ui/EngineWindows.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include "platform/gui/EngineMessageBox.h"
#include "platform/gui/PassDialog.h"
#include "platform/gui/WaitForm.h"

namespace quv {

namespace {

class TQtWaitView : public vlm::IVLMWaitView {
public:
  // The lambdas look into FEvents only when they run, so SetEvents may come later or be repeated;
  // a handler left empty is skipped.
  TQtWaitView() {
    FForm.OnAbort = [this] {
      if (FEvents.OnAbort) FEvents.OnAbort();
    };
    FForm.OnBackgroundMode = [this] {
      if (FEvents.OnBackgroundMode) FEvents.OnBackgroundMode();
    };
    FMinimizer.OnRestore = [this] {
      if (FEvents.OnRestore) FEvents.OnRestore();
    };
  }

  void SetEvents(vlm::TVLMWaitViewEvents Events) override { FEvents = std::move(Events); }
  void SetMessage(const std::string& Text) override { FForm.SetMessage(Text); }
  void SetPosition(int32_t Percent) override { FForm.SetPosition(Percent); }
  void ShowWindow() override { FForm.ShowWindow(); }
  void HideWindow() override { FForm.HideWindow(); }
  void HideBackgroundButton() override { FForm.btnBgMode->hide(); }
  void MinimizeApplication() override { FMinimizer.Minimize(); }
  void RestoreApplication() override { FMinimizer.Restore(); }
  // Lets waiting clicks and repaints through while the engine works, so a handler such as OnAbort
  // can run before this call returns.
  void ProcessMessages() override { QCoreApplication::processEvents(); }

  plat::gui::TWaitForm& Form() { return FForm; }

private:
  // Declared first and so destroyed last: the form and the minimizer, whose callbacks read it, go
  // before it.
  vlm::TVLMWaitViewEvents FEvents;
  plat::gui::TWaitForm FForm;
  plat::gui::TApplicationMinimizer FMinimizer;
};

class TQtTimer : public vlm::IVLMTimer {
public:
  TQtTimer() {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      // The handler may start this timer again.
      std::function<void()> handler = FOnTimer;
      // Calling the copy keeps the running function alive when Start replaces FOnTimer beneath it.
      if (handler) handler();
    });
  }

  void Start(int32_t Milliseconds, std::function<void()> OnTimer) override {
    FOnTimer = std::move(OnTimer);
    // Starting a running QTimer begins its wait anew: Start(500) followed 100 ms later by
    // Start(200) fires once, about 300 ms after the first call, with the second handler.
    FTimer.start(Milliseconds);
  }
  void Stop() override { FTimer.stop(); }

private:
  QTimer FTimer;
  std::function<void()> FOnTimer;
};

}  // namespace

std::unique_ptr<vlm::IVLMWaitView> TQtEngineWindows::CreateWaitView() { return std::make_unique<TQtWaitView>(); }

std::unique_ptr<vlm::IVLMTimer> TQtEngineWindows::CreateTimer() { return std::make_unique<TQtTimer>(); }

bool TQtEngineWindows::AskPassword(const std::string& Name, std::string& Password) {
  return plat::gui::TPassDialog::Ask(Name, Password);
}

vlm::TVLMMsgButton TQtEngineWindows::MessageBox(vlm::TVLMMessageKind Kind, const std::string& Text,
                                                vlm::TVLMMsgButtons Buttons) {
  plat::gui::TEngineBoxKind kind = plat::gui::TEngineBoxKind::Information;
  switch (Kind) {
    case vlm::TVLMMessageKind::Confirmation: kind = plat::gui::TEngineBoxKind::Confirmation; break;
    case vlm::TVLMMessageKind::Information: kind = plat::gui::TEngineBoxKind::Information; break;
    case vlm::TVLMMessageKind::Warning: kind = plat::gui::TEngineBoxKind::Warning; break;
  }
  // Mapped flag by flag, so the two sets of constants need not share values.
  uint32_t buttons = 0;
  if (Buttons & vlm::vmbYes) buttons |= plat::gui::ebYes;
  if (Buttons & vlm::vmbNo) buttons |= plat::gui::ebNo;
  if (Buttons & vlm::vmbOK) buttons |= plat::gui::ebOK;
  switch (plat::gui::EngineMessageBox(kind, Text, buttons)) {
    case plat::gui::ebYes: return vlm::vmbYes;
    case plat::gui::ebNo: return vlm::vmbNo;
    case plat::gui::ebOK: return vlm::vmbOK;
  }
  return vlm::vmbOK;
}

void RegisterEngineWindows() {
  // Static because the engine is given a bare pointer; repeated calls register the same object.
  static TQtEngineWindows windows;
  vlm::SetEngineWindows(&windows);
}

}  // namespace quv
