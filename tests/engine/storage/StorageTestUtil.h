#pragma once
// Small helpers shared by the storage tests: a scratch folder per test, and
// running a body in a child process.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/foundation/VLMExcept.h"

namespace quvtest {

class TempDir {
public:
  TempDir() {
    char tmpl[] = "/tmp/quv-test-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    FPath = dir ? dir : "/tmp";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

// Runs f and returns the native code it raised (0 when it raised nothing).
template <class F>
int32_t CodeOf(F&& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const vlm::EVLMException& e) {
    if (message) *message = e.Message();
    return e.NativeError();
  }
  return 0;
}

// Runs Child in a forked process and Parent in this one, then waits for the
// child and returns its exit code (an exception gives 99, no exit 100).
// When Parent answers false the child is killed instead of awaited.
inline int InChild(const std::function<int()>& Child, const std::function<bool()>& Parent) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = Child();
    } catch (...) {
    }
    _exit(rc);
  }
  if (!Parent()) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Runs body in a forked child; returns its exit code (exceptions give 99).
inline int InChild(const std::function<int()>& body) {
  return InChild(body, [] { return true; });
}

// One direction of a handshake between two processes.
class Signal {
public:
  Signal() {
    if (pipe(FFd) != 0) throw std::runtime_error("pipe");
  }
  ~Signal() {
    close(FFd[0]);
    close(FFd[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void Post(char c = 1) {
    if (write(FFd[1], &c, 1) != 1) throw std::runtime_error("signal not sent");
  }
  // The character posted; 0 when the other side is gone.
  char Wait() {
    char c = 0;
    return read(FFd[0], &c, 1) == 1 ? c : 0;
  }
  // Whether a post is waiting to be taken, or arrives within TimeoutMS.
  bool Posted(int TimeoutMS) {
    pollfd p{FFd[0], POLLIN, 0};
    return poll(&p, 1, TimeoutMS) > 0;
  }

private:
  int FFd[2];
};

}  // namespace quvtest
