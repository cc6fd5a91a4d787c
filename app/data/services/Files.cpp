/*
 * Recognises files by their first bytes, loads and saves whole texts, copies and moves files, and
 * maintains history lists. Reading answers a failure with an empty result, while CopyFileLZ turns
 * the failures it catches into EInOutError through RaiseIO and ErrorCodeOf. MoveFileSafe tries a
 * rename first, falls back on CopyFileLZ, and reduces its exceptions to false. StrHistory resolves
 * its file name with ExpandFile before SaveText writes it, so a short name needs the folders to be
 * resolved by then.
 */
#include "app/data/services/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/data/services/Folders.h"
#include "app/data/services/Messages.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Charset.h"
#include "platform/os/Exception.h"
#include "platform/os/File.h"
#include "platform/os/Format.h"
#include "platform/os/Locale.h"
#include "platform/os/Path.h"
#include "platform/os/Shell.h"

namespace quv {
namespace {

namespace fs = std::filesystem;
using plat::os::EInOutError;

struct TSignature {
  std::string_view Bytes;
  const char* Kind;
};

using namespace std::string_view_literals;
// The sv suffix keeps the zero bytes inside a signature: built from a plain C string, the view
// would end at the first zero, and an entry starting with one would be empty and match every file.
constexpr TSignature kSignatures[] = {
    {"BM"sv, "bmp"},
    {"\xFF\xD8\xFF"sv, "jpg"},
    {"\x89PNG"sv, "png"},
    {"\xD7\xCD\xC6\x9A"sv, "wmf"},
    {"\x00\x00\x01\x00\x01\x00\x20\x20\x04"sv, "ico"},
    {"GIF89a"sv, "gif"},
    {"%PDF-"sv, "pdf"},
    {"MZP"sv, "exe"},
    {"{\\rtf1\\"sv, "rtf"},
    {"VELMAR00DATA"sv, "vlm"},
    {"\x81\x75\xE4\x39\x01\x00"sv, "tdbd"},
    {"\x96\x19\xE0\xBD\x01\x00"sv, "cds"},
    {"\x00\x01\x00\x00Standard"sv, "mdb"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00"sv, "doc"},
};

// Valid UTF-8 that holds at least one multi-byte character.
bool IsMultiByteUtf8(std::string_view s) {
  // Stays false for pure ASCII, so LoadText sends such text through the Windows-1252 path, which
  // gives the same characters.
  bool multi = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // n counts the bytes after the lead byte, so i + n is the index of the last one; a sequence
    // cut off by the end of the text is rejected before it is read.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: for C3 A4 the lead byte leaves 3, and 3 << 6 with 0x24
      // added gives 0xE4, "ä".
      cp = (cp << 6) | (t & 0x3F);
    }
    // overlong forms, surrogates and values past U+10FFFF are not UTF-8
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    multi = true;
    i += n + 1;
  }
  return multi;
}

// Device and inode identify a file whatever its spelling, and stat follows links. A missing file
// on either side gives false, so a copy to a new target goes ahead.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Compared as wide characters, because a letter such as "ä" takes two bytes in UTF-8 and cannot be
// upper-cased byte by byte.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return plat::os::WideUpperCase(plat::os::Utf8ToWide(a)) == plat::os::WideUpperCase(plat::os::Utf8ToWide(b));
}

// Called from catch blocks: the new exception replaces the caught one, of which only the error
// code survives.
[[noreturn]] void RaiseIO(std::string_view format, std::string_view name, int code) {
  throw EInOutError(plat::os::Format(format, {name}), code);
}

// The pointer form of dynamic_cast gives null for an exception that is no EOSError; the code is
// then 0.
int ErrorCodeOf(const std::exception& e) {
  const auto* os = dynamic_cast<const plat::os::EOSError*>(&e);
  return os ? os->ErrorCode() : 0;
}

}  // namespace

std::string LoadResText(std::string_view name, std::string_view type) {
  if (type != RT_RCDATA) return {};
  return std::string(FindResource(ResourceTable(), name));
}

std::string FileKindOf(std::string_view bytes) {
  // The first match in table order wins. Input shorter than a signature does not match it, so
  // empty input gives an empty kind.
  for (const TSignature& s : kSignatures)
    if (bytes.starts_with(s.Bytes)) return s.Kind;
  return {};
}

std::string FileKind(std::string_view file) {
  try {
    const std::string name(file);
    // Only a plain file: opening a named pipe would wait for a writer forever.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    plat::os::TFile f(name, plat::os::TFileAccess::Read, plat::os::TFileShare::DenyNone,
                      plat::os::TFileCreation::OpenExisting);
    // Twelve bytes hold the longest signatures of the table; a longer new entry needs a larger
    // buffer here, or FileKind could not find it.
    char head[12];
    const int64_t n = f.Read(head, sizeof head);
    return FileKindOf(std::string_view(head, static_cast<size_t>(n)));
  } catch (const std::exception&) {
    return {};
  }
}

std::string LoadText(std::string_view file) {
  std::string bytes;
  try {
    plat::os::ReadFileBytes(std::string(file), bytes);
  } catch (const std::exception&) {
    return {};
  }
  // A byte-order mark is itself a three-byte character, so a marked file counts as UTF-8 even when
  // the rest is ASCII. The mark must therefore still be there for this test and is cut off only
  // afterwards.
  if (!IsMultiByteUtf8(bytes)) return plat::os::AnsiToUtf8(bytes);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return bytes;
}

bool SaveText(std::string_view bytes, std::string_view file, bool append) {
  const std::string name(file);
  if (append && plat::os::FileExists(name)) {
    // Appending writes into the existing file in place, without the temporary copy. An append to a
    // missing file takes the other branch, which creates it.
    plat::os::TFile f(name, plat::os::TFileAccess::Write, plat::os::TFileShare::DenyWrite,
                      plat::os::TFileCreation::OpenExisting);
    f.Seek(0, plat::os::soEnd);
    f.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    f.Flush();
  } else {
    plat::os::SaveFileAtomic(name, bytes);
  }
  return true;
}

std::string AddSlash(std::string_view folder) { return plat::os::AddSlash(folder); }

bool CopyFileLZ(std::string_view sourceName, std::string_view targetName) {
  if (EqualIgnoringCase(sourceName, targetName)) return false;
  const std::string source(sourceName), target(targetName);
  plat::os::TFile in;
  try {
    in.Open(source, plat::os::TFileAccess::Read, plat::os::TFileShare::DenyWrite,
            plat::os::TFileCreation::OpenExisting);
  } catch (const std::exception& e) {
    RaiseIO("Fehler beim Öffnen der Quelldatei \"%s\"", source, ErrorCodeOf(e));
  }
  // Copying a file onto itself would empty it before it is read.
  if (SameFile(source, target)) return false;
  std::unique_ptr<plat::os::TAtomicFile> out;
  try {
    out = std::make_unique<plat::os::TAtomicFile>(target);
  } catch (const std::exception& e) {
    RaiseIO("Fehler beim Öffnen der Zeildatei \"%s\"", target, ErrorCodeOf(e));
  }
  try {
    char buf[1 << 16];
    for (int64_t n; (n = in.Read(buf, sizeof buf)) > 0;) out->File().Write(buf, n);
    // Permissions are copied only while the target is still missing, so this has to come before
    // Commit puts the file there. The mask drops the file type: 0100644 becomes 0644.
    struct stat st {};
    if (!plat::os::FileExists(out->Target()) && ::fstat(in.Handle(), &st) == 0)
      ::fchmod(out->File().Handle(), st.st_mode & 07777);
    out->Commit();
  } catch (const std::exception& e) {
    RaiseIO("Fehler beim Kopieren der Datei \"%s\"", source, ErrorCodeOf(e));
  }
  return true;
}

bool MoveFileSafe(std::string_view sourceName, std::string_view targetName) {
  try {
    const std::string source(sourceName);
    // Made absolute first, so that the rename and the copy work on the same full target name.
    const std::string target = fs::absolute(std::string(targetName)).string();
    try {
      plat::os::RenameFile(source, target);
      return true;
    } catch (const std::exception&) {
      // another device, or the target exists: copy and delete below
    }
    // False means that source and target count as the same file. Going on to the deletion would
    // then destroy the only copy.
    if (!CopyFileLZ(source, target)) return false;
    plat::os::DeleteFile(source);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ChkFolder(std::string_view folderName, int mode) {
  const std::string folder(folderName);
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  if (mode == 0) return false;
  // The boxes name the folder as it stands: a "/n" in a path is no line break.
  using namespace plat::gui;
  if (mode == 2 && MessageDlg("Ordner neu erstellen (" + folder + ")?", TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
    return false;
  // The return value is not used, since it is also false when the folder exists already; the
  // second is_directory test decides.
  fs::create_directories(folder, ec);
  if (fs::is_directory(folder, ec)) return true;
  MessageDlg("Der Ordner (" + folder + ") kann nicht erstellt werden!", TMsgDlgType::mtError, mbOK);
  return false;
}

int ShellOpen(std::string_view target, std::string_view parameters) {
  if (target.empty()) return 0;
  try {
    const std::string name = target == "@" ? ProgramFile() : std::string(target);
    // Callers test for a value above 32, so 33 stands for success.
    return plat::os::ShellOpenTarget(name, parameters) ? 33 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void StrHistory(std::string_view entry, TStrArr& list, std::string_view file, int max, int position) {
  if (entry.empty()) return;
  const int index = StrArrIndexOf(list, entry);
  // An entry already on top has index 0 and passes through both branches unchanged, but the list
  // is still cut and saved.
  if (index > 0 && position != 0) return;
  // With A, B, C and the entry C at position 0, C is erased at index 2 and inserted in front: C,
  // A, B.
  if (index > 0) {
    list.erase(list.begin() + index);
    list.insert(list.begin(), std::string(entry));
  } else if (index < 0) {
    // A negative position or one at or past the end appends, which also covers the empty list; the
    // insert below thus gets a valid iterator.
    if (position < 0 || static_cast<size_t>(position) >= list.size())
      list.emplace_back(entry);
    else
      list.insert(list.begin() + position, std::string(entry));
  }
  if (max > 0 && list.size() > static_cast<size_t>(max)) list.resize(static_cast<size_t>(max));
  if (file.empty()) return;
  try {
    std::string text;
    for (const std::string& line : list) text += line + "\n";
    SaveText(text, ExpandFile(file));
  } catch (const std::exception&) {
    MsgError(GetText("e_save_file", "Datei kann nicht gesichert werden!"));
  }
}

}  // namespace quv
