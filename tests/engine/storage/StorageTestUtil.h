#pragma once
// Small helpers shared by the storage tests: a scratch folder per test, and
// running a body in a child process.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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

// Runs body in a forked child; returns its exit code (exceptions give 99).
inline int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace quvtest
