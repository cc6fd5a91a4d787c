#pragma once
// The one way the engine's process-wide parts start and stop: calls nest, so
// that every user may start what it needs and stop it again without knowing
// of the others.
//
// 1. Only the first Start runs its step; every later Start counts.
// 2. Only the Stop that undoes the last Start runs its step; a Stop without
//    a Start left to undo does nothing.
// 3. Starts and stops of one object are serialised: a second thread's Start
//    returns only when the first thread's step has run.
#include <cstdint>
#include <mutex>

namespace vlm {

class TVLMNestedStart {
public:
  TVLMNestedStart() = default;
  TVLMNestedStart(const TVLMNestedStart&) = delete;
  TVLMNestedStart& operator=(const TVLMNestedStart&) = delete;

  template <class F>
  void Start(F&& Step) {
    std::lock_guard lock(FLock);
    if (FCount++ > 0) return;
    Step();
  }

  template <class F>
  void Stop(F&& Step) {
    std::lock_guard lock(FLock);
    if (FCount == 0 || --FCount > 0) return;
    Step();
  }

  bool Started() {
    std::lock_guard lock(FLock);
    return FCount > 0;
  }

private:
  std::mutex FLock;
  int32_t FCount = 0;
};

// Calls Start when made and Stop when it goes: a start for as long as the
// object lives.
template <void (*Start)(), void (*Stop)()>
class TVLMStartScope {
public:
  TVLMStartScope() { Start(); }
  ~TVLMStartScope() { Stop(); }
  TVLMStartScope(const TVLMStartScope&) = delete;
  TVLMStartScope& operator=(const TVLMStartScope&) = delete;
};

}  // namespace vlm
