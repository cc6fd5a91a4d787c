#pragma once
// Files of the operating system, opened the way the engine expects of them:
// an access (read, write or both), a share mode that says what other handles
// may do with the same file while this one is open, and a creation rule.
//
// Share modes are enforced between all handles, in this process or another,
// through shared open-file-description locks on marker bytes at the very top
// of the file offset range (above VLMShareMarkerBase); nothing else may lock
// there. On a file system without such locks the share modes are not enforced.
// Two handles that open the same file at the very same moment may both be
// refused; neither is let in against the other's share mode.
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/Exception.h"
#include "platform/os/Stream.h"

namespace plat::os {

// A failed operating-system call: the system's error number and a message
// made of what was tried and the system's text for the error.
class EOSError : public Exception {
public:
  EOSError(int ErrorCode, std::string Message) : Exception(std::move(Message)), FErrorCode(ErrorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }

private:
  int FErrorCode;
};

// The error number of an open refused because of another handle's share mode.
inline constexpr int ErrSharingViolation = EBUSY;

// The system's text for an error number (from strerror).
std::string SysErrorMessage(int ErrorCode);
// Raises EOSError(ErrorCode, Context + ": " + the system's text).
[[noreturn]] void RaiseOSError(int ErrorCode, std::string_view Context);

enum class TFileAccess : uint8_t { Read, Write, ReadWrite };
// What other handles may do while this one is open.
enum class TFileShare : uint8_t { Exclusive, DenyWrite, DenyRead, DenyNone };
enum class TFileCreation : uint8_t {
  CreateNew,         // fails when the file exists
  CreateAlways,      // creates, or empties an existing file
  OpenExisting,      // fails when the file is missing
  OpenAlways,        // opens, or creates a missing file
  TruncateExisting,  // opens an existing file and empties it
};

// The classic open-mode word: access in the low bits, sharing in bits 4 to 6,
// or fmCreate for a new file opened read/write without sharing.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;  // no sharing, as exclusive
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// Splits an open-mode word (not fmCreate); false for a word with an unknown
// access or share value.
bool DecodeOpenMode(uint16_t Mode, TFileAccess& Access, TFileShare& Share);

// Offsets from here to the end of the offset range hold the share markers.
inline constexpr int64_t VLMShareMarkerBase = INT64_MAX - 255;

// One open file. Every failure raises EOSError.
class TFile {
public:
  TFile() = default;
  // Open below.
  TFile(const std::string& FileName, TFileAccess Access, TFileShare Share, TFileCreation Creation,
        bool DeleteOnClose = false);
  ~TFile();
  TFile(TFile&& Other) noexcept;
  TFile& operator=(TFile&& Other) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // Opens or creates the file (closing one that is open first). Created files
  // get the permissions 0666 less the umask, or 0600 with DeleteOnClose. A
  // file opened with DeleteOnClose loses its name at once and its data when
  // the handle closes, so nothing is left behind even when the process dies.
  // An existing file is emptied only once the share modes have let us in.
  void Open(const std::string& FileName, TFileAccess Access, TFileShare Share, TFileCreation Creation,
            bool DeleteOnClose = false);
  // Closes the handle; does nothing when none is open.
  void Close();

  bool IsOpen() const noexcept { return FHandle >= 0; }
  int Handle() const noexcept { return FHandle; }
  const std::string& FileName() const noexcept { return FFileName; }

  // Read or write Count bytes at the file pointer and advance it; a read
  // returns fewer bytes only at the end of the file.
  int64_t Read(void* Buffer, int64_t Count);
  int64_t Write(const void* Buffer, int64_t Count);
  // The same at Position, leaving the file pointer where it is.
  int64_t ReadAt(void* Buffer, int64_t Count, int64_t Position);
  int64_t WriteAt(const void* Buffer, int64_t Count, int64_t Position);
  // Moves the file pointer; returns its new place.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin);
  int64_t Position() { return Seek(0, soCurrent); }
  int64_t Size();
  // Cuts or extends (with zeros) the file to NewSize bytes; the file pointer
  // stays where it is.
  void SetSize(int64_t NewSize);
  // Forces written data onto the disk.
  void Flush();

private:
  void CheckOpen(const char* Operation) const;
  [[noreturn]] void Fail(int ErrorCode, const char* Operation) const;
  template <class Call>
  int64_t Transfer(int64_t Count, const char* Operation, Call call);

  int FHandle = -1;
  bool FCanRead = false;  // a write-only handle may be readable underneath
  std::string FFileName;
};

// True when FileName names an existing file that is not a folder.
bool FileExists(const std::string& FileName);
// Deletes a file; raises EOSError on failure (a missing file too).
void DeleteFile(const std::string& FileName);
// Renames or moves a file, also to another file system; fails when NewName
// exists already.
void RenameFile(const std::string& OldName, const std::string& NewName);

// Reads the whole file into Data; raises EOSError.
void ReadFileBytes(const std::string& FileName, std::string& Data);

// The folder for temporary files ($TMPDIR, else /tmp), ending with "/".
std::string GetTempPath();
// Creates a new, empty file in Folder whose name is Prefix, a hexadecimal
// number and ".tmp", and returns its full name. The file gets the
// permissions Mode less the umask.
std::string CreateTempFile(const std::string& Folder, std::string_view Prefix, unsigned Mode = 0600);

}  // namespace plat::os
