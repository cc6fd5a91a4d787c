#pragma once
// The per-user settings of the books program. Named text values live in a
// settings file (plat::os::TIniFile): by default the program's base name
// with ".ini" in SettingsFolder, section the program's base name. Values
// keyed by a path ("#t\Grid") live in a second file of the same kind, the
// key store "registry.ini" in UserSettingsFolder, with the key path below
// "Software\Quorvel\" as section; in portable mode 1 they go to the settings
// file instead, with the key as section. Values are written only when they
// change.
#include <string>
#include <string_view>

#include "platform/os/Variant.h"

namespace quv {

// The stored text, else the default. An empty section is the default
// section, an empty folder SettingsFolder, an empty file name ".ini"; file
// and folder are joined by ExpandFile, so "*", "**" and "#p" choose the data,
// settings and program folders and a full path stands as it is. A missing
// file is never created by reading.
std::string IniRead(std::string_view section, std::string_view name, std::string_view defaultText = {},
                    std::string_view folder = {}, std::string_view file = {});
// Stores the value's text (Null as empty text) when it differs from the
// stored one (exact comparison), creating the folder as needed; an equal
// value touches nothing. Always true; file-system failures raise.
bool IniWrite(std::string_view section, std::string_view name, const plat::os::Variant& value,
              std::string_view folder = {}, std::string_view file = {});

// The key store. "#t" in a key is the application title, "#v" the title
// followed by "\Var", "#n" the program's base name; a key that does not
// begin with "\" lies below "\Software\Quorvel\".
// The stored string, else the default (also on any failure).
std::string RegRead(std::string_view key, std::string_view valueName, std::string_view defaultText = {});
// True when the value is stored or was equal already; false on failure.
bool RegWrite(std::string_view key, std::string_view valueName, std::string_view value);
// The file of the key store.
std::string KeyStoreFile();

}  // namespace quv
