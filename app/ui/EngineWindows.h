#pragma once
// The database engine's own windows on the screen: the program registers
// these Qt Widgets faces of the wait window, the database password window
// and the database component's message boxes when it starts, in place of
// the engine's headless stand-ins.
#include <memory>
#include <string>

#include "engine/components/VLMWindows.h"

namespace quv {

class TQtEngineWindows : public vlm::IVLMEngineWindows {
public:
  std::unique_ptr<vlm::IVLMWaitView> CreateWaitView() override;
  // A QTimer, single shot.
  std::unique_ptr<vlm::IVLMTimer> CreateTimer() override;
  bool AskPassword(const std::string& Name, std::string& Password) override;
  vlm::TVLMMsgButton MessageBox(vlm::TVLMMessageKind Kind, const std::string& Text,
                                vlm::TVLMMsgButtons Buttons) override;
};

// Registers the Qt windows with the engine for the rest of the run. A
// QApplication must exist.
void RegisterEngineWindows();

}  // namespace quv
