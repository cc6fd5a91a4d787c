#pragma once
// Starting other programs: a program with its arguments, or the desktop's
// "open" action (xdg-open) on a document, folder or web address. Programs
// start detached; the call returns once they were started. Tests install a
// launch hook that records the argument lists instead of starting anything.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::os {

// Starts Argv[0] (searched on the PATH when it holds no "/") with the other
// entries as its arguments; false when it could not be started.
bool LaunchProgram(const std::vector<std::string>& Argv);

// The desktop's "open": an executable file is started with the parameters
// (split at blanks outside double quotes); anything else is handed to
// xdg-open, which ignores parameters.
bool ShellOpenTarget(const std::string& Target, std::string_view Parameters);

// Splits a parameter text at blanks; double quotes group and are removed.
std::vector<std::string> SplitParameters(std::string_view Parameters);

using TLaunchHook = std::function<bool(const std::vector<std::string>& Argv)>;
// Installs a hook that LaunchProgram calls instead of starting a program
// (nullptr removes it); returns the one it replaces.
TLaunchHook SetLaunchHook(TLaunchHook Hook);

}  // namespace plat::os
