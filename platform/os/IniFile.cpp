/*
 * Reads and changes single values of an INI text file, keeping nothing in memory between calls: a
 * lookup loads the whole file and scans its lines. Lines, keys and values are views into the
 * loaded text, which must therefore outlive them. A write checks that the value can be stored,
 * takes a lock, reads the file again under it, replaces or inserts one line and saves the whole
 * text. Names are compared without regard to case.
 */
#include "platform/os/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/os/AtomicFile.h"
#include "platform/os/Charset.h"
#include "platform/os/Exception.h"
#include "platform/os/File.h"
#include "platform/os/Locale.h"

namespace plat::os {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares byte by byte while both names are ASCII and turns to the slower wide-character
// comparison only when another byte shows up. Names of different length still need that comparison
// if one is not ASCII, since a letter's upper and lower case can differ in UTF-8 length; two ASCII
// names of different length cannot match.
bool SameName(std::string_view a, std::string_view b) {
  bool ascii = true;
  if (a.size() == b.size()) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
      if ((a[i] | b[i]) & 0x80) break;
      if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    if (i == a.size()) return true;
    ascii = false;
  } else {
    for (char c : a) ascii = ascii && !(c & 0x80);
    for (char c : b) ascii = ascii && !(c & 0x80);
  }
  return !ascii && WideUpperCase(Utf8ToWide(a)) == WideUpperCase(Utf8ToWide(b));
}

// Accepts LF and CRLF endings. A line break at the very end does not yield an extra empty line, so
// "a\n" is one line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// The section name of a header line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (!line.starts_with('[')) return std::nullopt;
  line.remove_prefix(1);
  // Without a "]" find returns npos, and the whole rest of the line becomes the name. Text after
  // the "]" is ignored.
  return Trim(line.substr(0, line.find(']')));
}

// The name and raw value of a "name=value" line.
bool KeyOf(std::string_view line, std::string_view& name, std::string_view& value) {
  const std::string_view t = Trim(line);
  if (t.starts_with(';')) return false;
  // The first "=" separates, so a value may contain more of them: "a=b=c" is the key "a" with the
  // value "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  name = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

// Counterpart of Unquote. Blanks at the ends would be lost to the trimming in KeyOf, and a value
// that has quotes of its own would lose them in Unquote, so both kinds get an extra pair: "x" with
// its quotes is stored as ""x"" and read back as "x".
std::string Quote(std::string_view value) {
  const bool blankEnds = !value.empty() && Trim(value).size() != value.size();
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  if (!blankEnds && !quoted) return std::string(value);
  // Appended piece by piece: "literal" + std::string&& makes GCC 12 warn
  // (-Wrestrict) about an overlap that cannot happen.
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  out += value;
  out += '"';
  return out;
}

struct TFound {
  size_t Header = std::string::npos;  // the section's header line
  size_t End = 0;                      // one past its last non-blank line
  size_t Key = std::string::npos;     // the key's line
  std::string_view Value;
};

// Finds the first section of that name and the first matching key in it. The scan goes on after
// the key, because End needs the section's last non-blank line.
TFound Find(const std::vector<std::string_view>& lines, std::string_view section, std::string_view ident) {
  TFound f;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (const auto name = SectionOf(lines[i])) {
      if (f.Header != std::string::npos) break;  // the first section of the name counts
      inSection = SameName(*name, section);
      if (inSection) f.Header = f.End = i;
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i]).empty()) f.End = i;
    std::string_view name, value;
    if (f.Key == std::string::npos && KeyOf(lines[i], name, value) && SameName(name, ident)) {
      f.Key = i;
      f.Value = Unquote(value);
    }
  }
  if (f.Header != std::string::npos) ++f.End;
  return f;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Refuses whatever would read back differently: a "=" in the name would split it early, a leading
// "[" or ";" would make the line a header or a comment, a "]" would end the section name, and a
// line break would start another line.
void CheckStorable(std::string_view section, std::string_view ident, std::string_view value) {
  const std::string_view name = Trim(ident);
  if (name.empty() || HasLineBreak(ident) || name.find('=') != std::string_view::npos || name.starts_with('[') ||
      name.starts_with(';') || HasLineBreak(section) || section.find(']') != std::string_view::npos ||
      HasLineBreak(value))
    throw Exception("A settings file cannot hold the value '" + std::string(ident) + "' of section '" +
                    std::string(section) + "'");
}

std::string Updated(std::string_view text, std::string_view section, std::string_view ident, std::string_view value) {
  std::vector<std::string_view> lines = Lines(text);
  const TFound f = Find(lines, section, ident);
  // The lines vector holds only views, so entry and header must live until the text is joined
  // below.
  const std::string entry = std::string(Trim(ident)) + "=" + Quote(value);
  std::string header = "[";
  header += Trim(section);
  header += ']';
  if (f.Key != std::string::npos) {
    lines[f.Key] = entry;
  } else if (f.Header != std::string::npos) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(f.End), entry);
  } else {
    // A new section is set off by a blank line, unless the file is empty or already ends with one.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back({});
    lines.push_back(header);
    lines.push_back(entry);
  }
  // Joining ends every line with LF, so a file with CRLF endings is converted as a whole.
  std::string out;
  for (std::string_view line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

bool ReadIfThere(const std::string& name, std::string& text) {
  try {
    ReadFileBytes(name, text);
    return true;
  } catch (const EOSError&) {
    // Any EOSError counts as "no file", not only a missing one; readers then fall back to the
    // default.
    return false;
  }
}

// An exclusive lock on the file the name stands for at the moment the lock is
// granted: after a writer renamed a new file over it, a waiter finds its lock
// on the old one and tries again.
class TFileLock {
public:
  explicit TFileLock(const std::string& name) {
    for (;;) {
      // O_CREAT makes sure there is a file to lock, so the first write to a new settings file is
      // serialised as well.
      FFd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
      if (FFd < 0) RaiseOSError(errno, "Cannot open '" + name + "'");
      int rc;
      while ((rc = ::flock(FFd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (rc != 0) {
        // Saved first because close may change errno.
        const int err = errno;
        ::close(FFd);
        RaiseOSError(err, "Cannot lock '" + name + "'");
      }
      struct stat held {}, named {};
      // Device and inode together identify a file. If the name now leads to another file or to
      // none, this lock no longer keeps out other writers, so it is dropped and the loop starts
      // over.
      if (::fstat(FFd, &held) == 0 && ::stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino)
        return;
      ::close(FFd);
    }
  }
  ~TFileLock() { ::close(FFd); }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

private:
  int FFd = -1;
};

}  // namespace

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const {
  std::string text;
  if (!ReadIfThere(FFileName, text)) return std::string(Default);
  const TFound f = Find(Lines(text), Section, Ident);
  // A key that is present with an empty value returns the empty text, not Default.
  return std::string(f.Key == std::string::npos ? Default : f.Value);
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Ident) const {
  std::string text;
  return ReadIfThere(FFileName, text) && Find(Lines(text), Section, Ident).Key != std::string::npos;
}

bool TIniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) {
  CheckStorable(Section, Ident, Value);
  // An unchanged value returns here without taking the lock or creating the file. A missing key
  // reads as empty, so writing an empty value to it changes nothing.
  if (ReadString(Section, Ident, "") == Value) return false;
  TFileLock lock(FFileName);
  std::string text;
  ReadFileBytes(FFileName, text);
  // Looked up again under the lock, because another process may have changed the file since the
  // first check; building on the earlier text would undo its change.
  const TFound f = Find(Lines(text), Section, Ident);
  if ((f.Key == std::string::npos ? std::string_view() : f.Value) == Value) return false;
  SaveFileAtomic(FFileName, Updated(text, Section, Ident, Value));
  return true;
}

}  // namespace plat::os
