#pragma once
// Sleeping the calling thread. Tests may replace the sleep so that retry
// loops with long pauses run at once while the pauses are still counted.
#include <cstdint>
#include <functional>

namespace plat::os {

void Sleep(uint32_t Milliseconds);
// nullptr restores the real sleep.
void SetSleepHook(std::function<void(uint32_t)> hook);

}  // namespace plat::os
