/*
 * Checks how a parameter string splits, and that a program is run with its arguments while a
 * folder or web address goes to xdg-open.
 */
#include "platform/os/Shell.h"

#include <gtest/gtest.h>

#include "tests/platform/os/TempDir.h"

using namespace plat::os;
using Args = std::vector<std::string>;

TEST(Shell, SplitParameters) {
  EXPECT_EQ(SplitParameters(""), Args{});
  EXPECT_EQ(SplitParameters("  -def  x "), (Args{"-def", "x"}));
  EXPECT_EQ(SplitParameters("\"/a b/buch.quv\" \"\""), (Args{"/a b/buch.quv", ""}));
}

TEST(Shell, ProgramsRunAndDocumentsOpen) {
  Args launched;
  const TLaunchHook previous = SetLaunchHook([&](const Args& argv) {
    launched = argv;
    return true;
  });
  TTempDir dir;
  EXPECT_TRUE(ShellOpenTarget("/bin/sh", "-c \"exit 0\""));
  EXPECT_EQ(launched, (Args{"/bin/sh", "-c", "exit 0"}));
  EXPECT_TRUE(ShellOpenTarget(dir.Path(), "ignored"));
  EXPECT_EQ(launched, (Args{"xdg-open", dir.Path()}));
  EXPECT_TRUE(ShellOpenTarget("https://example.org/", ""));
  EXPECT_EQ(launched, (Args{"xdg-open", "https://example.org/"}));
  // The hook captures the local argv copy by reference, so it must be replaced before the test
  // returns.
  SetLaunchHook(previous);
  EXPECT_FALSE(LaunchProgram({"/nonexistent/program"}));
}
