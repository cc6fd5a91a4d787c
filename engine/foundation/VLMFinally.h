#pragma once
// A clean-up step that runs when its scope ends, whether the scope ends
// normally or by an exception.
#include <utility>

namespace vlm {

template <class F>
class TFinally {
public:
  explicit TFinally(F f) : FStep(std::move(f)) {}
  ~TFinally() { FStep(); }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

private:
  F FStep;
};

}  // namespace vlm
