#pragma once
// A fresh folder below the system's temporary folder for one test, removed
// with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

class TTempDir {
public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quvtestXXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    FPath = pattern + "/";
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + name; }

private:
  std::string FPath;
};
