#include "platform/os/SysInfo.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/statvfs.h>

namespace plat::os {
namespace {
std::mutex gProviderLock;
std::function<TMemoryStatus()> gProvider;
std::function<int64_t(const std::string&)> gDiskProvider;

TMemoryStatus ReadProcMeminfo() {
  TMemoryStatus st;
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return st;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    long long kb = 0;
    if (std::sscanf(line, "MemTotal: %lld kB", &kb) == 1) st.TotalPhys = kb * 1024;
    else if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) st.AvailPhys = kb * 1024;
  }
  std::fclose(f);
  return st;
}

// Engine objects made for every statement ask for the free memory to size
// their caches; reading /proc for each of them cost more than the statement's
// own work. The figure only guides cache sizes, so a reading this young is
// answered again.
constexpr std::chrono::milliseconds kMeminfoMaxAge{500};
std::mutex gMeminfoLock;
TMemoryStatus gMeminfo;
std::chrono::steady_clock::time_point gMeminfoReadAt;
bool gMeminfoRead = false;

TMemoryStatus RecentProcMeminfo() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> g(gMeminfoLock);
  if (!gMeminfoRead || now - gMeminfoReadAt >= kMeminfoMaxAge) {
    gMeminfo = ReadProcMeminfo();
    gMeminfoReadAt = now;
    gMeminfoRead = true;
  }
  return gMeminfo;
}
}  // namespace

TMemoryStatus GlobalMemoryStatus() {
  {
    std::lock_guard<std::mutex> g(gProviderLock);
    if (gProvider) return gProvider();
  }
  return RecentProcMeminfo();
}

void SetMemoryStatusProvider(std::function<TMemoryStatus()> provider) {
  std::lock_guard<std::mutex> g(gProviderLock);
  gProvider = std::move(provider);
}

int64_t DiskFreeSpace(const std::string& Path) {
  {
    std::lock_guard<std::mutex> g(gProviderLock);
    if (gDiskProvider) return gDiskProvider(Path);
  }
  // The file itself may not exist yet: ask for the folder that holds it.
  std::string folder = Path;
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) {
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    if (::statvfs(folder.c_str(), &st) != 0) return -1;
  }
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

void SetDiskFreeSpaceProvider(std::function<int64_t(const std::string& Path)> provider) {
  std::lock_guard<std::mutex> g(gProviderLock);
  gDiskProvider = std::move(provider);
}

}  // namespace plat::os
