/*
 * Carries one replacement from start to end: the constructor creates and opens the temporary file,
 * the caller fills it through File, and Commit moves it into place and sets FDone. The destructor
 * reads FDone to learn whether the temporary name still has to be removed.
 */
#include "platform/os/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/os/Path.h"

namespace plat::os {
namespace {

std::string FollowLink(const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(name, ec)) return name;
  const std::filesystem::path real = std::filesystem::canonical(name, ec);
  return ec ? name : real.string();
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& FileName) : FTarget(FollowLink(FileName)) {
  std::string folder = ExtractFilePath(FTarget);
  if (folder.empty()) folder = "./";
  // Built in place: a temporary joined with "+" makes the Release build warn
  // of an overlapping copy.
  std::string prefix = ".";
  prefix += ExtractFileName(FTarget);
  prefix += '.';
  // A rename cannot cross file systems, so the temporary file has to lie in the target's own
  // folder.
  FTempName = CreateTempFile(folder, prefix, 0666);
  // The destructor does not run for an object whose constructor throws, so the temporary file must
  // be removed here.
  try {
    FFile.Open(FTempName, TFileAccess::Write, TFileShare::Exclusive, TFileCreation::OpenExisting);
  } catch (...) {
    ::unlink(FTempName.c_str());
    throw;
  }
}

TAtomicFile::~TAtomicFile() {
  if (FDone) return;
  FFile.Close();
  ::unlink(FTempName.c_str());
}

void TAtomicFile::Commit() {
  struct stat old {};
  if (::stat(FTarget.c_str(), &old) == 0 && ::fchmod(FFile.Handle(), old.st_mode & 07777) != 0)
    RaiseOSError(errno, "Cannot set the permissions of '" + FTempName + "'");
  // Must come before the rename, or a crash could leave the target's name on data that never
  // reached the disk.
  FFile.Flush();
  FFile.Close();
  if (::rename(FTempName.c_str(), FTarget.c_str()) != 0)
    RaiseOSError(errno, "Cannot replace '" + FTarget + "'");
  // The temporary name is gone now, so the destructor has nothing to remove.
  FDone = true;
  SyncFolder(ExtractFilePath(FTarget));
}

void SaveFileAtomic(const std::string& FileName, std::string_view Data) {
  TAtomicFile file(FileName);
  file.File().Write(Data.data(), static_cast<int64_t>(Data.size()));
  file.Commit();
}

void SyncFolder(const std::string& Folder) {
  const int fd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: a folder that cannot be opened stays unsynced without an error.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace plat::os
