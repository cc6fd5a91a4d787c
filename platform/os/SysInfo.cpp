#include "platform/os/SysInfo.h"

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
}  // namespace

TMemoryStatus GlobalMemoryStatus() {
  {
    std::lock_guard<std::mutex> g(gProviderLock);
    if (gProvider) return gProvider();
  }
  return ReadProcMeminfo();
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
