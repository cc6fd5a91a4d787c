#include "platform/os/SysInfo.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat::os {
namespace {
std::mutex gProviderLock;
std::function<TMemoryStatus()> gProvider;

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

}  // namespace plat::os
