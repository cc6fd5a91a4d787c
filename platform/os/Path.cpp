/*
 * Turns short names and folder texts into full paths by working on the text alone; the disk is
 * never consulted. ExpandFile and ExpandPath clean the given name, let ResolveFolder settle the
 * folder it is relative to, and hand both to Join. The small helpers for slashes, extensions and
 * parent folders serve these steps and other callers alike. Nothing is kept between calls: the
 * folders come in through TPathFolders, whose entries must end with "/" because names are appended
 * to them directly.
 */
#include "platform/os/Path.h"

namespace plat::os {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string CollapseSlashes(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Continues behind the inserted text, so a folder that itself contains the placeholder is not
  // expanded again and the loop ends. The searched text must not be empty.
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
}

void ReplacePlaceholders(std::string& text, const TPathFolders& f) {
  if (!Contains(text, "*")) return;
  ReplaceAll(text, "*doc*", f.Data);
  ReplaceAll(text, "*dat*", f.Settings);
  ReplaceAll(text, "*path*", f.Prog);
}

// Rules 3 to 6.
std::string ResolveFolder(std::string_view given, const TPathFolders& f) {
  std::string folder;
  if (given.empty() || given == "*")
    folder = f.Data;
  else if (given == "**")
    folder = f.Settings;
  else if (given == "#p")
    folder = f.Prog;
  else
    folder = given;
  ReplacePlaceholders(folder, f);
  // Runs after the placeholders are filled in, so "*doc*buch.quv" is judged as a full path and
  // reduced to the data folder.
  if (NamesAFile(folder)) folder = ExtractFilePath(folder);
  return AddSlash(folder);
}

// Rules 8 to 10.
std::string Join(std::string folder, std::string_view name) {
  if (IsAbsolutePath(name)) return std::string(name);
  // Mixed prefixes are worked off one by one: "../.././x" on "/a/b/" gives "/x". Once a relative
  // folder is used up, further "../" stay in the name, so "../../x" on "a/" gives "../x".
  for (;;) {
    if (name.starts_with("./")) {
      name.remove_prefix(2);
    } else if (name.starts_with("../") && !folder.empty()) {
      name.remove_prefix(3);
      folder = ParentFolder(folder);
    } else {
      break;
    }
  }
  return folder + std::string(name);
}

}  // namespace

bool IsAbsolutePath(std::string_view path) noexcept { return !path.empty() && path.front() == '/'; }

std::string AddSlash(std::string_view folder) {
  std::string out(folder);
  // Empty stays empty; a slash here would turn "no folder" into the root.
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string ExtractFilePath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::string old = ExtractFileExt(path);
  return std::string(path.substr(0, path.size() - old.size())) + std::string(ext);
}

std::string ExtractBaseName(std::string_view path) {
  const std::string name = ExtractFileName(path);
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

std::string ParentFolder(std::string_view folder) {
  // The closing slash must go first, or the search would find it and return the same folder. The
  // root is spared so that it stays "/".
  if (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  const size_t slash = folder.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(folder.substr(0, slash + 1));
}

bool NamesAFile(std::string_view folder) noexcept {
  if (Contains(folder, "..")) return false;
  const size_t slash = folder.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  const size_t dot = last.rfind('.');
  // A leading dot alone marks a hidden folder such as ".config", not an extension.
  return dot != std::string_view::npos && dot > 0;
}

std::string ExpandFile(std::string_view given, std::string_view folderText, const TPathFolders& f) {
  std::string name = CollapseSlashes(given);
  if (name.empty()) return f.ProgramFile;
  const std::string folder = ResolveFolder(folderText, f);
  ReplacePlaceholders(name, f);
  name = CollapseSlashes(name);
  if (name.starts_with('.') && !Contains(name, "..") && !Contains(name, "/"))
    name = ExtractBaseName(f.ProgramFile) + name;
  return Join(folder, name);
}

std::string ExpandPath(std::string_view given, std::string_view base, bool folderOnly, const TPathFolders& f) {
  std::string path = CollapseSlashes(given);
  // A path without a slash is cut to nothing here, and the result is then the base folder itself.
  if (folderOnly) path = ExtractFilePath(path);
  return AddSlash(Join(ResolveFolder(base, f), path));
}

std::string ShortPath(std::string_view path, int max) {
  constexpr std::string_view kMarker = "/.../";
  if (max <= static_cast<int>(kMarker.size()) || path.size() <= static_cast<size_t>(max)) return std::string(path);
  // With max 20, "/home/user/data/buch.quv" keeps its last 15 characters, "r/data/buch.quv";
  // cutting to the first slash gives "/.../data/buch.quv". Without a slash in the tail, the name
  // is shown from the middle.
  std::string_view tail = path.substr(path.size() - (max - kMarker.size()));
  const size_t slash = tail.find('/');
  if (slash != std::string_view::npos) tail.remove_prefix(slash + 1);
  return std::string(kMarker) + std::string(tail);
}

}  // namespace plat::os
