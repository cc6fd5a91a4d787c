/*
 * Answers folder questions from the installed provider, or from the running process when there is
 * none.
 */
#include "platform/os/ShellFolders.h"

#include <unistd.h>

#include <climits>
#include <utility>

namespace plat::os {
namespace {

TShellFolderProvider& Provider() {
  static TShellFolderProvider provider;
  return provider;
}

}  // namespace

std::string RunningProgramFile() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TShellFolders GetShellFolders() {
  if (Provider()) return Provider()();
  return TShellFolders{RunningProgramFile(), {}, {}};
}

bool HasShellFolderProvider() noexcept { return static_cast<bool>(Provider()); }

TShellFolderProvider SetShellFolderProvider(TShellFolderProvider provider) {
  return std::exchange(Provider(), std::move(provider));
}

}  // namespace plat::os
