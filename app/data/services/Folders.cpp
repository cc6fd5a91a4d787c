/*
 * Works out the program's folders once and keeps them in one process-wide TFolderState that the
 * accessors and path functions read. UnitStart resolves them without creating anything;
 * InitProgram then fixes the title, resolves again and fills in version and help file. Until the
 * first resolution the folder texts are empty, so ExpandFile and ExpandPath depend on that order.
 * FileList collects files, CopyFiles maps them into a target through CopyFileLZ, and MakePortable
 * uses both to build a copy that ResolveFolders will treat as portable.
 */
#include "app/data/services/Folders.h"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/data/services/Files.h"
#include "app/data/services/FormatSettings.h"
#include "app/data/services/Numbers.h"
#include "app/data/services/Settings.h"
#include "platform/gui/base/Application.h"
#include "platform/gui/base/QtShellFolders.h"
#include "platform/os/File.h"
#include "platform/os/Path.h"

#ifndef QUV_VERSION
// Lets VersionString compile when the build defines no version.
#define QUV_VERSION ""
#endif

namespace quv {

// The extern declarations in the header give these constants external linkage, which a
// namespace-scope const would otherwise lack. InitProgram appends a bare file name to this
// address, so it must end with "/".
const std::string_view DocumentationURL = "https://quv2.example.org/doku/";
const std::string_view VersionPageURL = "https://quv2.example.org/version.html";

namespace {

namespace fs = std::filesystem;

struct TFolderState {
  std::string ProgramFile, Prog, Data, Settings, UserSettings;
  // Below 0 means not read yet. ResolveFolders reads the settings file only in that state, so the
  // later call from InitProgram keeps the first answer.
  int Portable = -1;
  std::string Title, Version;
};

// Created at the first call, so it is ready even for code that runs during static initialisation.
// The accessors hand out references into it: their text changes with the next ResolveFolders or
// ResetFolders.
TFolderState& State() {
  static TFolderState state;
  return state;
}

plat::os::TShellFolders Shell() {
  return plat::os::HasShellFolderProvider() ? plat::os::GetShellFolders() : plat::gui::QtShellFolders();
}

// The error_code form reports an unreadable path as false instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

plat::os::TPathFolders PathFolders() {
  const TFolderState& s = State();
  return {s.ProgramFile, s.Prog, s.Data, s.Settings};
}

// Compares without the dot and in lower case: "Plan.CSV" gives "csv". An empty list lets every
// file through.
bool MatchesExtension(const std::string& name, std::string_view extensions) {
  if (extensions.empty()) return true;
  std::string ext = LowerCase(plat::os::ExtractFileExt(name));
  if (!ext.empty()) ext.erase(0, 1);
  return InList(ext, extensions);
}

}  // namespace

const std::string& ProgFolder() noexcept { return State().Prog; }
const std::string& DataFolder() noexcept { return State().Data; }
const std::string& SettingsFolder() noexcept { return State().Settings; }
const std::string& UserSettingsFolder() noexcept { return State().UserSettings; }
int PortableMode() noexcept { return State().Portable; }
const std::string& ProgramFile() noexcept { return State().ProgramFile; }
std::string ProgramBaseName() { return plat::os::ExtractBaseName(State().ProgramFile); }
const std::string& ProgramTitle() noexcept { return State().Title; }
void SetProgramTitle(std::string title) { State().Title = std::move(title); }
const std::string& VersionText() noexcept { return State().Version; }

void ResetFolders() { State() = TFolderState(); }

void SetLocale() {
  TFormatSettings settings;
  // Assigns only the inherited locale part; fields added to the program's own TFormatSettings keep
  // their defaults.
  static_cast<plat::os::TFormatSettings&>(settings) = plat::os::UserFormatSettings();
  settings.CurrencyString.clear();
  SetFormatSettings(settings);
}

void ResolveFolders(bool startup) {
  TFolderState& s = State();
  const plat::os::TShellFolders shell = Shell();
  s.ProgramFile = shell.ProgramFile;
  s.Prog = plat::os::ExtractFilePath(shell.ProgramFile);

  std::string title = s.Title.empty() ? plat::gui::Application().Title : s.Title;
  // A "/" in the title would split the folder name into two levels: "A/B" becomes the single
  // folder "A-B/".
  std::replace(title.begin(), title.end(), '/', '-');
  title = plat::os::AddSlash(title);

  std::string documents = plat::os::AddSlash(shell.Documents);
  std::string appData = plat::os::AddSlash(shell.AppData);
  // Fallbacks run in this order because the second uses the result of the first: without a
  // documents folder the program folder takes its place, and a missing configuration folder then
  // ends up there too.
  if (!IsFolder(documents)) documents = s.Prog;
  if (!IsFolder(appData)) appData = documents;
  s.Data = documents + title;
  s.Settings = s.UserSettings = appData + title;
  if (documents == s.Prog) s.Data = s.Prog + "data/";

  // Needs s.Prog from above, since "#p" names the program folder.
  if (s.Portable < 0) s.Portable = TextToInt(IniRead("", "Portable", "0", "#p", ".ini"));
  if (s.Portable > 0) {
    // UserSettings is left alone, so the per-user store stays in the configuration folder in
    // portable mode.
    s.Data = s.Prog + "data/";
    s.Settings = s.Prog;
  }

  std::error_code ec;
  if (startup) {
    fs::create_directories(s.Settings, ec);
    fs::create_directories(s.Data, ec);
    if (!IsFolder(s.Data)) return;
  }
  if (IsFolder(s.Data)) fs::current_path(s.Data, ec);
}

void UnitStart() {
  SetLocale();
  ResolveFolders(false);
}

void InitProgram(bool startup) {
  SetLocale();
  plat::gui::TApplication& app = plat::gui::Application();
  // Set before ResolveFolders, which names the folders after it. A title given earlier through
  // SetProgramTitle wins over the application title.
  if (State().Title.empty()) State().Title = app.Title;
  ResolveFolders(startup);
  State().Version = VersionString();
  if (app.HelpFile.empty()) return;
  const std::string help = ExpandFile(app.HelpFile, "#p");
  // Only a bare manual name goes online: "manual.pdf" missing beside the program is appended to
  // DocumentationURL, while a name with a "/" is kept as a local path.
  if (!plat::os::FileExists(help) && app.HelpFile.find(".pdf") != std::string::npos &&
      app.HelpFile.find('/') == std::string::npos)
    app.HelpFile = std::string(DocumentationURL) + app.HelpFile;
  else
    app.HelpFile = help;
}

std::string ExpandFile(std::string_view name, std::string_view folder) {
  return plat::os::ExpandFile(name, folder, PathFolders());
}

std::string ExpandPath(std::string_view path, std::string_view base, bool folderOnly) {
  return plat::os::ExpandPath(path, base, folderOnly, PathFolders());
}

std::string ShortPath(std::string_view path, int max) { return plat::os::ShortPath(path, max); }

std::string VersionString(std::string_view file) {
  if (file.empty() || file == State().ProgramFile) return QUV_VERSION;
  return {};
}

TDateTime LinkDate() {
  // __DATE__ is "Mmm dd yyyy"; a copied program file keeps it, unlike its
  // modification time.
  static const TDateTime built = [] {
    const std::string_view date = __DATE__;
    static constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The position in the packed month names gives the number: "Mar" is found at 6, and 6 / 3 + 1
    // is 3.
    const int month = static_cast<int>(months.find(date.substr(0, 3))) / 3 + 1;
    // Days below 10 are padded with a blank, as in " 5"; atoi skips it.
    const int day = std::atoi(std::string(date.substr(4, 2)).c_str());
    const int year = std::atoi(std::string(date.substr(7, 4)).c_str());
    TDateTime value = 0;
    return plat::os::TryEncodeDate(year, month, day, value) ? value : 0.0;
  }();
  return built;
}

int FileList(TStrArr& list, std::string_view mask, int depth, std::string_view extensions) {
  const std::string folder = plat::os::ExtractFilePath(mask);
  const std::string pattern = plat::os::ExtractFileName(mask);
  std::vector<std::string> files, folders;
  std::error_code ec;
  // A folder that cannot be opened yields no entries and no exception. An empty folder part reads
  // the current directory, and the names are then listed without a prefix.
  for (const fs::directory_entry& e : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory(ec))
      folders.push_back(name);
    else if (e.is_regular_file(ec) && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0 &&
             MatchesExtension(name, extensions))
      files.push_back(name);
  }
  // Directory order is arbitrary; sorting makes the result repeatable, with a folder's own files
  // ahead of those from its sub-folders.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  int added = 0;
  for (const std::string& f : files) {
    list.push_back(folder + f);
    ++added;
  }
  // Each level passes depth - 1, so the search ends even when a linked folder leads back to its
  // parent.
  if (depth > 0)
    for (const std::string& sub : folders) added += FileList(list, folder + sub + "/" + pattern, depth - 1, extensions);
  return added;
}

int CopyFiles(std::string_view source, std::string_view target, std::string_view patterns, int depth,
              bool noOverwrite) {
  const std::string from = plat::os::AddSlash(source);
  const std::string to = plat::os::AddSlash(target);
  std::error_code ec;
  fs::create_directories(to, ec);
  if (!IsFolder(to)) return -1;
  // The list is complete before the first copy, so files created in a target below the source are
  // not picked up in turn.
  TStrArr files;
  for (const std::string& pattern : SplitStr(patterns, ","))
    if (!pattern.empty()) FileList(files, ExpandFile(pattern, from), depth);
  int copied = 0;
  for (const std::string& file : files) {
    // PosNoCase counts from 1, so 1 means the file lies below the source: with "/a/" and "/z/",
    // "/a/b/c.txt" goes to "/z/b/c.txt". A file from elsewhere lands directly in the target under
    // its bare name.
    const std::string dest = PosNoCase(from, file) == 1 ? to + file.substr(from.size()) : to + plat::os::ExtractFileName(file);
    fs::create_directories(plat::os::ExtractFilePath(dest), ec);
    if (noOverwrite && plat::os::FileExists(dest)) continue;
    try {
      if (CopyFileLZ(file, dest)) ++copied;
    } catch (const std::exception&) {
      // a file that cannot be copied is left out
    }
  }
  return copied;
}

bool MakePortable(std::string_view patterns, std::string_view target) {
  const std::string to = ExpandPath(plat::os::AddSlash(target));
  std::error_code ec;
  fs::create_directories(to, ec);
  for (const std::string& item : SplitStr(patterns, ",")) {
    if (item == "*") {
      try {
        CopyFileLZ(ProgramFile(), to + plat::os::ExtractFileName(ProgramFile()));
      } catch (const std::exception&) {
        // the settings file is written all the same
      }
    } else if (!item.empty()) {
      // Runs with depth 0, so sub-folders of the program folder are not searched.
      CopyFiles(ProgFolder(), to, item);
    }
  }
  // Written last, so that a settings file copied by one of the patterns cannot replace the one
  // that holds this value.
  return IniWrite("", "Portable", 1, to, ".ini");
}

void ShowVersionPage() { ShellOpen(VersionPageURL); }

}  // namespace quv
