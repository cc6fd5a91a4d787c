/*
 * Starts child processes through posix_spawnp. ShellOpenTarget builds an argument list, cutting up
 * the parameters with SplitParameters when the target is an executable, and hands it to
 * LaunchProgram, where an installed hook takes the place of the spawn. The hook is the one piece
 * of state the functions share.
 */
#include "platform/os/Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>

extern char** environ;

namespace plat::os {
namespace {

TLaunchHook& Hook() {
  static TLaunchHook hook;
  return hook;
}

bool IsExecutableFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(name.c_str(), X_OK) == 0;
}

}  // namespace

bool LaunchProgram(const std::vector<std::string>& Argv) {
  if (Argv.empty() || Argv[0].empty()) return false;
  if (Hook()) return Hook()(Argv);
  // The pointers borrow the strings of Argv, which outlive the spawn call; the closing null
  // pointer marks the end of the list.
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // The child is reaped in the background so that it never lingers as a zombie.
  std::thread([pid] {
    int status;
    // A signal can interrupt the wait, so EINTR asks again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::vector<std::string> SplitParameters(std::string_view Parameters) {
  std::vector<std::string> out;
  std::string current;
  // "any" tells that an argument has begun, so "" yields an empty argument while repeated blanks
  // yield none.
  bool quoted = false, any = false;
  for (char c : Parameters) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) out.push_back(std::exchange(current, {}));
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out.push_back(current);
  return out;
}

bool ShellOpenTarget(const std::string& Target, std::string_view Parameters) {
  if (IsExecutableFile(Target)) {
    std::vector<std::string> argv{Target};
    for (std::string& p : SplitParameters(Parameters)) argv.push_back(std::move(p));
    return LaunchProgram(argv);
  }
  return LaunchProgram({"xdg-open", Target});
}

TLaunchHook SetLaunchHook(TLaunchHook NewHook) { return std::exchange(Hook(), std::move(NewHook)); }

}  // namespace plat::os
