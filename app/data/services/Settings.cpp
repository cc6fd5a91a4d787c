#include "app/data/services/Settings.h"

#include <filesystem>

#include "app/data/services/Folders.h"
#include "app/data/services/Numbers.h"
#include "app/data/services/Texts.h"
#include "platform/gui/base/Application.h"
#include "platform/os/IniFile.h"
#include "platform/os/Path.h"

namespace quv {
namespace {

std::string SettingsFile(std::string_view folder, std::string_view file) {
  return ExpandFile(file.empty() ? std::string_view(".ini") : file, folder.empty() ? std::string_view("**") : folder);
}

std::string Section(std::string_view section) {
  return section.empty() ? ProgramBaseName() : std::string(section);
}

std::string ExpandKey(std::string_view key) {
  const std::string& title = plat::gui::Application().Title;
  std::string out = ReplStr(key, "#v", title + "\\Var");
  out = ReplStr(out, "#t", title);
  return ReplStr(out, "#n", ProgramBaseName());
}

// The section of a key in the key store.
std::string KeyPath(const std::string& key) {
  return key.starts_with('\\') ? key.substr(1) : "Software\\Quorvel\\" + key;
}

}  // namespace

std::string IniRead(std::string_view section, std::string_view name, std::string_view defaultText,
                    std::string_view folder, std::string_view file) {
  return plat::os::TIniFile(SettingsFile(folder, file)).ReadString(Section(section), name, defaultText);
}

bool IniWrite(std::string_view section, std::string_view name, const plat::os::Variant& value,
              std::string_view folder, std::string_view file) {
  plat::os::TIniFile ini(SettingsFile(folder, file));
  const std::string text = VarToText(value);
  const std::string sectionName = Section(section);
  if (ini.ReadString(sectionName, name, "") == text) return true;
  std::filesystem::create_directories(plat::os::ExtractFilePath(ini.FileName()));
  ini.WriteString(sectionName, name, text);
  return true;
}

std::string KeyStoreFile() { return UserSettingsFolder() + "registry.ini"; }

std::string RegRead(std::string_view key, std::string_view valueName, std::string_view defaultText) {
  const std::string expanded = ExpandKey(key);
  if (PortableMode() == 1) return IniRead(expanded, valueName, defaultText);
  std::string value;
  try {
    value = plat::os::TIniFile(KeyStoreFile()).ReadString(KeyPath(expanded), valueName, "");
  } catch (const std::exception&) {
    value.clear();
  }
  return value.empty() ? std::string(defaultText) : value;
}

bool RegWrite(std::string_view key, std::string_view valueName, std::string_view value) {
  const std::string expanded = ExpandKey(key);
  try {
    if (PortableMode() == 1) return IniWrite(expanded, valueName, std::string(value));
    if (RegRead(key, valueName) == value) return true;
    plat::os::TIniFile store(KeyStoreFile());
    std::filesystem::create_directories(UserSettingsFolder());
    store.WriteString(KeyPath(expanded), valueName, value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace quv
