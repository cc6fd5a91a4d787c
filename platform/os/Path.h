#pragma once
// File names as the program writes them: POSIX paths with "/" between the
// parts. A folder text ends with "/" wherever the program keeps one.
//
// ExpandFile turns the short names the program passes around ("buch.quv",
// ".ini", "../x.quv", "*doc*buch.quv") into full paths, in this order:
//   1. runs of "/" in the name are one "/";
//   2. an empty name is the program file itself;
//   3. the folder "" or "*" is the data folder, "**" the settings folder,
//      "#p" the program folder; any other text is a folder path;
//   4. "*doc*", "*dat*" and "*path*" in the name and in the folder become the
//      data, settings and program folders;
//   5. a folder whose last part has an extension (a "." after its first
//      character) and that holds no ".." names a file: its folder is taken;
//   6. a folder gets a trailing "/";
//   7. a name that begins with "." and holds neither ".." nor "/" is an
//      extension: ".ini" is the program's base name followed by ".ini";
//   8. an absolute name (it begins with "/") stands as it is;
//   9. each leading "../" of the name takes the folder one level up (the
//      root stays the root), each leading "./" is dropped;
//  10. otherwise the folder is put in front of the name.
#include <string>
#include <string_view>

namespace plat::os {

// The folders the expansion rules refer to; each folder ends with "/".
struct TPathFolders {
  std::string ProgramFile;  // full path of the program file
  std::string Prog;         // its folder
  std::string Data;
  std::string Settings;
};

std::string ExpandFile(std::string_view name, std::string_view folder, const TPathFolders& folders);
// The same rules for a folder: rule 1 for the path (with `folderOnly` the
// path is first cut to its folder part), rules 3 to 6 for the base, rules 8
// to 10 for joining; the result ends with "/". No extension rule.
std::string ExpandPath(std::string_view path, std::string_view base, bool folderOnly,
                       const TPathFolders& folders);

// A long path shortened for display to at most `max` characters: "/.../"
// followed by the end of the path from the first "/" after the cut. Paths of
// at most `max` characters, and any path when `max` is 5 or less, stay.
std::string ShortPath(std::string_view path, int max);

bool IsAbsolutePath(std::string_view path) noexcept;
// A non-empty text that does not end with "/" gets one.
std::string AddSlash(std::string_view folder);
// The part up to and including the last "/"; empty when there is none.
std::string ExtractFilePath(std::string_view path);
// The part after the last "/".
std::string ExtractFileName(std::string_view path);
// The extension of the last part, with its ".": from the last "." after the
// last "/" ("x.tar.gz" ".gz", ".ini" ".ini"); empty when there is none.
std::string ExtractFileExt(std::string_view path);
// The path with its extension replaced (or added) by `ext` (with its ".").
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The last part without its extension ("/usr/bin/quv2" gives "quv2").
std::string ExtractBaseName(std::string_view path);
// The folder one level above (rule 9); "/" stays "/", a relative folder of
// one part becomes "".
std::string ParentFolder(std::string_view folder);
// Rule 5: whether a folder text in fact names a file.
bool NamesAFile(std::string_view folder) noexcept;

}  // namespace plat::os
