#pragma once
// A program installed in a fresh temporary folder: "prog/quv2" is the
// program file, "docs/" the user's documents and "config/" the user's
// configuration folder, as the shell-folder provider reports them. The
// folders, the current directory and the application title are put back
// afterwards.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/data/services/Folders.h"
#include "platform/gui/base/Application.h"
#include "platform/os/ShellFolders.h"
#include "tests/platform/os/TempDir.h"

class TFolderFixture {
public:
  explicit TFolderFixture(bool withDocuments = true, bool withConfig = true)
      : Prog(FDir / "prog/"), Docs(FDir / "docs"), Config(FDir / "config"),
        FCwd(std::filesystem::current_path()), FTitle(plat::gui::Application().Title),
        FHelp(plat::gui::Application().HelpFile) {
    std::filesystem::create_directories(Prog);
    if (withDocuments) std::filesystem::create_directories(Docs);
    if (withConfig) std::filesystem::create_directories(Config);
    Write(Prog + "quv2", "#!/bin/sh\n");
    std::filesystem::permissions(Prog + "quv2", std::filesystem::perms::owner_all);
    FPrevious = plat::os::SetShellFolderProvider([this] {
      return plat::os::TShellFolders{Prog + "quv2", Docs, Config};
    });
    plat::gui::Application().Title = "QUV2";
    quv::ResetFolders();
  }
  ~TFolderFixture() {
    quv::ResetFolders();
    plat::os::SetShellFolderProvider(FPrevious);
    plat::gui::Application().Title = FTitle;
    plat::gui::Application().HelpFile = FHelp;
    std::filesystem::current_path(FCwd);
  }
  TFolderFixture(const TFolderFixture&) = delete;
  TFolderFixture& operator=(const TFolderFixture&) = delete;

  static void Write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Path(const std::string& name) const { return FDir / name; }

private:
  TTempDir FDir;

public:
  const std::string Prog, Docs, Config;

private:
  std::filesystem::path FCwd;
  std::string FTitle, FHelp;
  plat::os::TShellFolderProvider FPrevious;
};
