#pragma once
// Headless windows that remember the last wait window of a long operation
// when it goes: its message, how often it became visible and its last
// position.
#include <memory>
#include <optional>
#include <string>

#include "engine/components/VLMHeadlessWindows.h"

namespace quvtest {

class TRecordingWindows : public vlm::TVLMHeadlessWindows {
public:
  struct TSeen {
    std::string Message;
    int32_t ShowCount = -1;
    int32_t Position = -1;
  };
  std::optional<TSeen> LastWait;

  std::unique_ptr<vlm::IVLMWaitView> CreateWaitView() override { return std::make_unique<TView>(*this); }

private:
  class TView : public vlm::TVLMHeadlessWaitView {
  public:
    explicit TView(TRecordingWindows& Owner) : FOwner(Owner) {}
    ~TView() override { FOwner.LastWait = TSeen{Message, ShowCount, Position}; }

  private:
    TRecordingWindows& FOwner;
  };
};

}  // namespace quvtest
