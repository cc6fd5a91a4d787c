/*
 * Pauses the calling thread, or calls the installed hook in its place.
 */
#include "platform/os/Sleep.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace plat::os {
namespace {
std::mutex gHookLock;
std::function<void(uint32_t)> gHook;
}  // namespace

void Sleep(uint32_t Milliseconds) {
  // The hook is copied under the lock and called after its release, so a hook may itself call
  // SetSleepHook without deadlock.
  std::function<void(uint32_t)> hook;
  {
    std::lock_guard<std::mutex> g(gHookLock);
    hook = gHook;
  }
  if (hook) {
    hook(Milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

void SetSleepHook(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> g(gHookLock);
  gHook = std::move(hook);
}

}  // namespace plat::os
