#pragma once
// Settings files: UTF-8 text of section lines "[name]" followed by lines
// "name=value"; other lines (comments beginning with ";", blank lines) are
// kept as they are. Sections and names are found without regard to case.
// Blanks around a name or value do not count; a value that has blanks at
// either end, or is itself quoted, is written in double quotes, and one pair
// of enclosing double quotes is removed on reading.
//
// Nothing is cached: every read takes the file as it is on disk. A write
// changes the file only when the value differs, and then replaces it whole
// (TAtomicFile) while it holds an exclusive lock on the file, after reading it
// again under that lock; so two processes writing to one file at once keep
// each other's values, and a reader sees the file before or after a write.
#include <string>
#include <string_view>

namespace plat::os {

class TIniFile {
public:
  explicit TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}
  const std::string& FileName() const noexcept { return FFileName; }

  // The stored value, else Default. A missing or unreadable file reads as
  // empty and is never created.
  std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
  bool ValueExists(std::string_view Section, std::string_view Ident) const;
  // Stores the value unless it reads back equal already (a missing key reads
  // as empty); true when the file was written. The folder must exist. Raises
  // EOSError for a file-system failure, and Exception for what the file cannot
  // hold: a line break anywhere, "]" in a section, "=" in a name, or an empty
  // name.
  bool WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);

private:
  std::string FFileName;
};

}  // namespace plat::os
