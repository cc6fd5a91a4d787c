#pragma once
// Replacing a file all at once. The new content is written to a temporary
// file in the same folder, synced, and renamed over the old file, so that a
// reader, a crash or a full disk sees the whole old file or the whole new
// one, never a part, and a failed write leaves the old file as it was.
#include <string>
#include <string_view>

#include "platform/os/File.h"

namespace plat::os {

class TAtomicFile {
public:
  // Creates the temporary file beside FileName. A FileName that is a symbolic
  // link is replaced through it: the file the link names gets the content and
  // the link stays. Raises EOSError.
  explicit TAtomicFile(const std::string& FileName);
  // Removes the temporary file unless Commit ran.
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // The temporary file, open for writing.
  TFile& File() noexcept { return FFile; }
  // The file that Commit replaces.
  const std::string& Target() const noexcept { return FTarget; }
  // Syncs the data, gives it the permissions of the file it replaces (a new
  // file keeps 0666 less the umask), renames it over the target and syncs
  // the folder. Raises EOSError; the target is then untouched.
  void Commit();

private:
  std::string FTarget;
  std::string FTempName;
  TFile FFile;
  bool FDone = false;
};

// Writes Data as the whole content of FileName through a TAtomicFile.
void SaveFileAtomic(const std::string& FileName, std::string_view Data);

// Syncs a folder's entries (after a file in it was created or renamed).
void SyncFolder(const std::string& Folder);

}  // namespace plat::os
