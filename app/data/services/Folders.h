#pragma once
// Where the books program keeps its files, set up once at start-up:
//   ProgFolder      the folder of the program file;
//   DataFolder      the books files: the user's documents folder followed by
//                   the program title ("QUV2/"); the current directory after
//                   start-up;
//   SettingsFolder  the settings file: the user's configuration folder
//                   followed by the program title.
// A settings file beside the program (its base name with ".ini") whose value
// "Portable" is above 0 makes the installation portable: the books files
// then live in "data/" beside the program and the settings file beside it.
// That value is read once, at the first resolution. Every folder text ends
// with "/". The user's folders come from plat::os::GetShellFolders (the
// desktop's folders unless a provider is installed); no environment
// variable is read.
#include <string>
#include <string_view>

#include "app/data/services/Dates.h"
#include "app/data/services/Texts.h"

namespace quv {

const std::string& ProgFolder() noexcept;
const std::string& DataFolder() noexcept;
const std::string& SettingsFolder() noexcept;
// The user's own settings folder, which portable mode does not move: the
// place of the per-user key store (RegRead, RegWrite).
const std::string& UserSettingsFolder() noexcept;
// -1 before the first resolution, then the value "Portable" beside the program.
int PortableMode() noexcept;
// The full path of the program file and its name without extension ("quv2").
const std::string& ProgramFile() noexcept;
std::string ProgramBaseName();
// The text that names the program's folders; empty until InitProgram.
const std::string& ProgramTitle() noexcept;
void SetProgramTitle(std::string title);
// The program's version, four numbers joined by "."; empty until InitProgram.
const std::string& VersionText() noexcept;

// Format settings of the user's locale, with no currency symbol, so that
// currency formatting yields plain numbers.
void SetLocale();
// Computes the folders; with `startup` creates the settings and data
// folders (failures ignored). The data folder, when it exists, becomes the
// current directory.
void ResolveFolders(bool startup);
// What the program does first, before its title is set: the locale's
// format settings, then ResolveFolders without creating anything, so that
// the folder names follow the application title and the current directory
// changes only when that data folder exists already. "Portable" is read
// here, once for the run.
void UnitStart();
// Locale, program title (the application title), folders, version text and
// help file (plat::gui::Application().HelpFile, expanded against the program
// folder; a manual "*.pdf" that is not there becomes the online manual).
void InitProgram(bool startup);
// Forgets every value above, so that the next resolution starts afresh and
// reads "Portable" again (tests).
void ResetFolders();

// Short names to full paths; see plat::os::ExpandFile for the rules. The
// folder "" or "*" is DataFolder, "**" SettingsFolder, "#p" ProgFolder.
std::string ExpandFile(std::string_view name, std::string_view folder = {});
std::string ExpandPath(std::string_view path, std::string_view base = {}, bool folderOnly = false);
// A path shortened for display to `max` characters (plat::os::ShortPath).
std::string ShortPath(std::string_view path, int max);

// The version of a file: the program's own for "" or the program file,
// empty for any other file (Linux executables carry no version).
std::string VersionString(std::string_view file = {});
// The day the program was built (compiled in).
TDateTime LinkDate();

// Adds to the list the full path of every plain file that matches the mask
// path (folder and pattern, "*" and "?" matching without regard to case);
// when `extensions` (a comma list without dots) is given, only files whose
// lower-cased extension is in it. With depth above 0 the sub-folders are
// searched too, to that depth. Returns the number added.
int FileList(TStrArr& list, std::string_view mask, int depth = 0, std::string_view extensions = {});
// Copies the files that the comma-separated patterns find in the source
// folder (to the depth given) into the same place below the target folder,
// creating folders as needed; with `noOverwrite` existing files stay. The
// number of files copied; -1 when the target cannot be created.
int CopyFiles(std::string_view source, std::string_view target, std::string_view patterns, int depth = 0,
              bool noOverwrite = false);
// A portable copy: "*" in the comma list copies the program file, any other
// item is a pattern of files copied from the program folder; then the value
// "Portable" = 1 is written into the settings file in the target.
bool MakePortable(std::string_view patterns, std::string_view target);
// Opens the update-information page in the browser.
void ShowVersionPage();

// The addresses of the online manual and the update information.
extern const std::string_view DocumentationURL;
extern const std::string_view VersionPageURL;

}  // namespace quv
