#pragma once
// What the system tells about its memory.
#include <cstdint>
#include <functional>

namespace plat::os {

struct TMemoryStatus {
  int64_t TotalPhys = 0;  // bytes of physical memory
  int64_t AvailPhys = 0;  // bytes of physical memory free for use now
};

// Reads /proc/meminfo (MemTotal, MemAvailable). When a provider is set (tests),
// it answers instead of the system.
TMemoryStatus GlobalMemoryStatus();
void SetMemoryStatusProvider(std::function<TMemoryStatus()> provider);

}  // namespace plat::os
