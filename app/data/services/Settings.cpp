#include "app/data/services/Settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

#include "app/data/services/Folders.h"
#include "app/data/services/Numbers.h"
#include "app/data/services/Texts.h"
#include "platform/db/ChangeStamps.h"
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
  std::string base = ProgramBaseName();
  // A grid reads its layout under the same key on every return to browse:
  // the last expansion is kept while the key, the title and the program's
  // name stay.
  struct TLast {
    std::string Key, Title, Base, Out;
    bool Set = false;
  };
  thread_local TLast last;
  if (last.Set && last.Key == key && last.Title == title && last.Base == base) return last.Out;
  std::string out = ReplStr(key, "#v", title + "\\Var");
  out = ReplStr(out, "#t", title);
  out = ReplStr(out, "#n", base);
  last = TLast{std::string(key), title, std::move(base), out, true};
  return out;
}

// The section of a key in the key store.
std::string KeyPath(const std::string& key) {
  return key.starts_with('\\') ? key.substr(1) : "Software\\Quorvel\\" + key;
}

// Reads of a settings file, kept while the file stays as it was: a grid
// loads its layout on every return to browse, and parsing the whole file
// each time costs more than the rest of that step. The file counts as
// unchanged while its device, inode, size, modification and change times
// stay; a file changed within a second of being cached is read again each
// time, since a write in the same clock tick can keep the times.
// Within one reader's moment (plat::db::TStampMoment: a flow and the display
// it ends in, where every grid frame loads its layout again) the file is
// looked at once: a change another process makes meanwhile comes right
// after the moment, as a change to the books does.
class TReadCache {
public:
  std::string Read(const std::string& file, const std::string& section, std::string_view name,
                   std::string_view defaultText) {
    std::string key = section;
    key += '\0';
    key += name;
    const uint64_t moment = plat::db::TStampMoment::Current();
    const std::lock_guard lock(FMutex);
    TEntry& entry = FFiles[file];
    if (moment == 0 || entry.Moment != moment) {
      const TStamp now = Stamp(file);
      if (!(entry.Stamp == now) || !now.Settled()) {
        entry.Stamp = now;
        entry.Values.clear();
      }
      entry.Moment = moment;
    }
    auto it = entry.Values.find(key);
    if (it == entry.Values.end()) {
      // No stored value holds a line break: it marks a missing one.
      it = entry.Values.emplace(std::move(key), plat::os::TIniFile(file).ReadString(section, name, kMissing)).first;
    }
    return it->second == kMissing ? std::string(defaultText) : it->second;
  }
  // Our own write: the next read takes the file as it is, and every file
  // is looked at again (another name may lead to the same one).
  void Forget(const std::string& file) {
    const std::lock_guard lock(FMutex);
    FFiles.erase(file);
    for (auto& [name, entry] : FFiles) entry.Moment = 0;
  }

private:
  static constexpr std::string_view kMissing = "\n";
  struct TStamp {
    bool Exists = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    timespec Modified{}, Changed{};
    timespec Taken{};
    bool operator==(const TStamp& o) const {
      return Exists == o.Exists && Dev == o.Dev && Ino == o.Ino && Size == o.Size && Same(Modified, o.Modified) &&
             Same(Changed, o.Changed);
    }
    // Old enough that a later write must move the times.
    bool Settled() const { return !Exists || (Taken.tv_sec - std::max(Modified.tv_sec, Changed.tv_sec) > 1); }
  };
  struct TEntry {
    TStamp Stamp;
    // The reader's moment the file was last looked at in (0: none).
    uint64_t Moment = 0;
    std::unordered_map<std::string, std::string> Values;
  };
  static bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
  static TStamp Stamp(const std::string& file) {
    TStamp s;
    ::clock_gettime(CLOCK_REALTIME, &s.Taken);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return s;
    s.Exists = true;
    s.Dev = st.st_dev;
    s.Ino = st.st_ino;
    s.Size = st.st_size;
    s.Modified = st.st_mtim;
    s.Changed = st.st_ctim;
    return s;
  }

  std::mutex FMutex;
  std::map<std::string, TEntry, std::less<>> FFiles;
};

TReadCache& ReadCache() {
  static TReadCache cache;
  return cache;
}

}  // namespace

std::string IniRead(std::string_view section, std::string_view name, std::string_view defaultText,
                    std::string_view folder, std::string_view file) {
  return ReadCache().Read(SettingsFile(folder, file), Section(section), name, defaultText);
}

bool IniWrite(std::string_view section, std::string_view name, const plat::os::Variant& value,
              std::string_view folder, std::string_view file) {
  plat::os::TIniFile ini(SettingsFile(folder, file));
  const std::string text = VarToText(value);
  const std::string sectionName = Section(section);
  if (ReadCache().Read(ini.FileName(), sectionName, name, "") == text) return true;
  std::filesystem::create_directories(plat::os::ExtractFilePath(ini.FileName()));
  ini.WriteString(sectionName, name, text);
  ReadCache().Forget(ini.FileName());
  return true;
}

std::string KeyStoreFile() { return UserSettingsFolder() + "registry.ini"; }

std::string RegRead(std::string_view key, std::string_view valueName, std::string_view defaultText) {
  const std::string expanded = ExpandKey(key);
  if (PortableMode() == 1) return IniRead(expanded, valueName, defaultText);
  std::string value;
  try {
    value = ReadCache().Read(KeyStoreFile(), KeyPath(expanded), valueName, "");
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
    ReadCache().Forget(store.FileName());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace quv
