#pragma once
// Where the program file lies and where the user keeps documents and
// per-user configuration. The program asks only through here, so that tests
// and other desktops can give their own answer: a provider installed with
// SetShellFolderProvider answers every question; without one, the program
// file is the running executable and the two user folders are unknown.
#include <functional>
#include <string>

namespace plat::os {

struct TShellFolders {
  std::string ProgramFile;  // full path of the program file
  std::string Documents;    // the user's documents folder; empty when unknown
  std::string AppData;      // the user's configuration folder; empty when unknown
};

using TShellFolderProvider = std::function<TShellFolders()>;

TShellFolders GetShellFolders();
bool HasShellFolderProvider() noexcept;
// Installs a provider (nullptr removes it) and returns the one it replaces.
TShellFolderProvider SetShellFolderProvider(TShellFolderProvider provider);

// The full path of the running executable.
std::string RunningProgramFile();

}  // namespace plat::os
