#pragma once
// What the system tells about its memory and its disks.
#include <cstdint>
#include <functional>
#include <string>

namespace plat::os {

struct TMemoryStatus {
  int64_t TotalPhys = 0;  // bytes of physical memory
  int64_t AvailPhys = 0;  // bytes of physical memory free for use now
};

// Reads /proc/meminfo (MemTotal, MemAvailable), at most every half second (a
// younger reading is answered again). When a provider is set (tests), it
// answers instead of the system.
TMemoryStatus GlobalMemoryStatus();
void SetMemoryStatusProvider(std::function<TMemoryStatus()> provider);

// The bytes an unprivileged user may still write on the file system that
// holds Path (a file or folder that need not exist yet: its folder is asked);
// -1 when the system cannot tell. When a provider is set (tests), it answers
// instead of the system.
int64_t DiskFreeSpace(const std::string& Path);
void SetDiskFreeSpaceProvider(std::function<int64_t(const std::string& Path)> provider);

}  // namespace plat::os
