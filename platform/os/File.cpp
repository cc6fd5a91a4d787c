/*
 * Wraps a POSIX descriptor as a file object with Windows-style sharing, and builds the rename,
 * whole-file read and temporary file helpers on the same calls. Open gets the descriptor, enters
 * the share mode, and only then empties or unlinks the file; it stores the handle last, so a
 * failed open leaves the object closed. Sharing rests on locks on marker bytes, so it binds only
 * handles that use the same markers, and it ends when the descriptor closes. Reads and writes run
 * through Transfer, and system errors leave as EOSError through RaiseOSError.
 */
#include "platform/os/File.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace plat::os {
namespace {

// One marker byte per right that a handle uses or denies to others.
enum TShareMarker { smkRead = 0, smkWrite = 1, smkDenyRead = 2, smkDenyWrite = 3 };

// Describes a lock on the one byte that belongs to the marker. The empty initialiser also sets
// l_pid to 0, which the F_OFD commands require.
struct flock MarkerLock(short type, TShareMarker marker) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(VLMShareMarkerBase + marker);
  fl.l_len = 1;
  return fl;
}

// Takes a shared lock on the marker. Returns 0, or the error number.
int HoldMarker(int fd, TShareMarker marker) {
  struct flock fl = MarkerLock(F_RDLCK, marker);
  // An F_OFD lock belongs to the open file, not to the process, so two handles in one process also
  // see each other, and closing one does not drop the other's locks.
  return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

// Whether a handle other than fd holds the marker.
bool MarkerHeldElsewhere(int fd, TShareMarker marker) {
  // Asks about a write lock, since that conflicts with the read lock of any other handle; a read
  // lock would not. The call takes nothing, and this handle's own markers do not count.
  struct flock fl = MarkerLock(F_WRLCK, marker);
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool Unsupported(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == EBADF; }

// Publishes this handle's rights and checks them against the other handles.
// The markers are taken before the others are looked at, so of two handles
// opening at the same moment neither can miss the other.
// Returns 0, ErrSharingViolation, or another error number.
int EnterShareMode(int fd, bool canLock, TFileAccess access, TFileShare share) {
  const bool reads = access != TFileAccess::Write;
  const bool writes = access != TFileAccess::Read;
  const bool deniesRead = share == TFileShare::Exclusive || share == TFileShare::DenyRead;
  const bool deniesWrite = share == TFileShare::Exclusive || share == TFileShare::DenyWrite;
  if (!canLock) return 0;
  const std::pair<bool, TShareMarker> held[] = {
      {reads, smkRead}, {writes, smkWrite}, {deniesRead, smkDenyRead}, {deniesWrite, smkDenyWrite}};
  for (const auto& [use, marker] : held) {
    if (!use) continue;
    const int err = HoldMarker(fd, marker);
    if (err == 0) continue;
    if (Unsupported(err)) return 0;  // the file system keeps no such locks
    // Markers taken so far are not released here; they go when Open closes the descriptor.
    return ErrSharingViolation;
  }
  // Each right is looked up against its opposite. A Read handle with DenyWrite holds smkRead and
  // smkDenyWrite and looks for smkDenyRead and smkWrite, so a second handle like it gets in while
  // one that writes is refused.
  const std::pair<bool, TShareMarker> conflicts[] = {
      {reads, smkDenyRead}, {writes, smkDenyWrite}, {deniesRead, smkRead}, {deniesWrite, smkWrite}};
  for (const auto& [use, marker] : conflicts)
    if (use && MarkerHeldElsewhere(fd, marker)) return ErrSharingViolation;
  return 0;
}

// The truncating modes get no O_TRUNC, because that would empty the file before the share check
// could refuse the open. Open empties it afterwards.
int OpenFlags(TFileCreation creation) {
  switch (creation) {
    case TFileCreation::CreateNew: return O_CREAT | O_EXCL;
    case TFileCreation::CreateAlways:
    case TFileCreation::OpenAlways: return O_CREAT;
    case TFileCreation::OpenExisting:
    case TFileCreation::TruncateExisting: return 0;
  }
  return 0;
}

int RetryOpen(const char* name, int flags, mode_t perms) {
  int fd;
  // O_CLOEXEC keeps the descriptor out of programs started later; an inherited copy would hold the
  // share markers after this process had closed its own.
  do fd = ::open(name, flags | O_CLOEXEC, perms);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string SysErrorMessage(int ErrorCode) {
  if (ErrorCode == ErrSharingViolation)
    return "The file is in use by another handle that does not share it";
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be in buf.
  return std::string(strerror_r(ErrorCode, buf, sizeof buf));
}

void RaiseOSError(int ErrorCode, std::string_view Context) {
  std::string msg(Context);
  msg += ": ";
  msg += SysErrorMessage(ErrorCode);
  throw EOSError(ErrorCode, std::move(msg));
}

bool DecodeOpenMode(uint16_t Mode, TFileAccess& Access, TFileShare& Share) {
  // The low four bits give the access and the rest the sharing. Access may be set already when the
  // sharing turns out unknown, so the results count only on true.
  switch (Mode & 0x000F) {
    case fmOpenRead: Access = TFileAccess::Read; break;
    case fmOpenWrite: Access = TFileAccess::Write; break;
    case fmOpenReadWrite: Access = TFileAccess::ReadWrite; break;
    default: return false;
  }
  switch (Mode & 0xFFF0) {
    case fmShareCompat:
    case fmShareExclusive: Share = TFileShare::Exclusive; break;
    case fmShareDenyWrite: Share = TFileShare::DenyWrite; break;
    case fmShareDenyRead: Share = TFileShare::DenyRead; break;
    case fmShareDenyNone: Share = TFileShare::DenyNone; break;
    default: return false;
  }
  return true;
}

TFile::TFile(const std::string& FileName, TFileAccess Access, TFileShare Share, TFileCreation Creation,
             bool DeleteOnClose) {
  Open(FileName, Access, Share, Creation, DeleteOnClose);
}

TFile::~TFile() {
  // Does not go through Close, which can throw. An error on closing is lost here, so code that has
  // to know calls Close itself first.
  if (FHandle >= 0) ::close(FHandle);
}

// The source is left with -1, so each descriptor keeps a single owner and is closed once.
TFile::TFile(TFile&& Other) noexcept
    : FHandle(std::exchange(Other.FHandle, -1)), FCanRead(Other.FCanRead), FFileName(std::move(Other.FFileName)) {}

TFile& TFile::operator=(TFile&& Other) noexcept {
  if (this != &Other) {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = std::exchange(Other.FHandle, -1);
    FCanRead = Other.FCanRead;
    FFileName = std::move(Other.FFileName);
  }
  return *this;
}

void TFile::Open(const std::string& FileName, TFileAccess Access, TFileShare Share, TFileCreation Creation,
                 bool DeleteOnClose) {
  // The old file is closed first, so if the new one cannot be opened the object holds no file at
  // all.
  Close();
  const std::string context = "Cannot open file '" + FileName + "'";
  const int flags = OpenFlags(Creation);
  // Matters only when the call creates the file, and is still reduced by the umask.
  const mode_t perms = DeleteOnClose ? 0600 : 0666;
  // The share markers are read locks, which need a readable handle; a
  // write-only handle is opened read/write where the file allows it.
  bool canLock = true;
  int fd;
  if (Access == TFileAccess::Read) {
    fd = RetryOpen(FileName.c_str(), flags | O_RDONLY, perms);
  } else {
    fd = RetryOpen(FileName.c_str(), flags | O_RDWR, perms);
    if (fd < 0 && errno == EACCES && Access == TFileAccess::Write) {
      fd = RetryOpen(FileName.c_str(), flags | O_WRONLY, perms);
      canLock = false;
    }
  }
  if (fd < 0) RaiseOSError(errno, context);

  struct stat st {};
  int err = 0;
  // A folder opens for reading without an error, so it has to be turned away by its type.
  if (fstat(fd, &st) != 0) err = errno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  if (err == 0) err = EnterShareMode(fd, canLock, Access, Share);
  const bool empty = Creation == TFileCreation::CreateAlways || Creation == TFileCreation::TruncateExisting;
  if (err == 0 && empty && st.st_size != 0 && ::ftruncate(fd, 0) != 0) err = errno;
  // On POSIX the content lives on until the last descriptor closes, so the name can go at once and
  // the file vanishes even if the program crashes.
  if (err == 0 && DeleteOnClose && ::unlink(FileName.c_str()) != 0) err = errno;
  // FHandle does not own the descriptor yet, so nothing else would close it.
  if (err != 0) {
    ::close(fd);
    RaiseOSError(err, context);
  }
  FHandle = fd;
  FCanRead = Access != TFileAccess::Write;
  FFileName = FileName;
}

void TFile::Close() {
  if (FHandle < 0) return;
  // The handle is cleared before close, so when Fail throws, the destructor does not close a
  // number that may already belong to another file.
  const int fd = std::exchange(FHandle, -1);
  // The descriptor is gone after close() even when it reports an error.
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, "close");
}

void TFile::CheckOpen(const char* Operation) const {
  if (FHandle < 0) RaiseOSError(EBADF, std::string("Cannot ") + Operation + " a closed file");
}

void TFile::Fail(int ErrorCode, const char* Operation) const {
  RaiseOSError(ErrorCode, std::string("Cannot ") + Operation + " file '" + FFileName + "'");
}

// Moves Count bytes with a read or write call that may stop short; stops
// early only when the call reports the end of the file (0 bytes).
template <class Call>
int64_t TFile::Transfer(int64_t Count, const char* Operation, Call call) {
  // Checked before the loop, so a closed file raises even when Count is 0.
  CheckOpen(Operation);
  int64_t done = 0;
  while (done < Count) {
    // The call gets the bytes already moved and the bytes still wanted: if 60 of 100 were moved,
    // the next call gets 60 and 40.
    const ssize_t n = call(done, static_cast<size_t>(Count - done));
    if (n < 0) {
      // Interrupted by a signal before anything moved, so the same call is made again.
      if (errno == EINTR) continue;
      Fail(errno, Operation);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFile::Read(void* Buffer, int64_t Count) {
  // Open may have used a read/write descriptor for a write-only file, so the system would allow
  // this read; FCanRead refuses it. A closed file passes on to Transfer, which raises its own
  // message.
  if (!FCanRead && FHandle >= 0) Fail(EBADF, "read");
  auto* p = static_cast<uint8_t*>(Buffer);
  return Transfer(Count, "read", [&](int64_t done, size_t n) { return ::read(FHandle, p + done, n); });
}

int64_t TFile::Write(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  return Transfer(Count, "write", [&](int64_t done, size_t n) { return ::write(FHandle, p + done, n); });
}

// pread takes its own offset and leaves the file position alone, so this can be mixed with Read
// and Seek; WriteAt does the same with pwrite.
int64_t TFile::ReadAt(void* Buffer, int64_t Count, int64_t Position) {
  if (!FCanRead && FHandle >= 0) Fail(EBADF, "read");
  auto* p = static_cast<uint8_t*>(Buffer);
  return Transfer(Count, "read",
                  [&](int64_t done, size_t n) { return ::pread(FHandle, p + done, n, Position + done); });
}

int64_t TFile::WriteAt(const void* Buffer, int64_t Count, int64_t Position) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  return Transfer(Count, "write",
                  [&](int64_t done, size_t n) { return ::pwrite(FHandle, p + done, n, Position + done); });
}

int64_t TFile::Seek(int64_t Offset, TSeekOrigin Origin) {
  CheckOpen("seek in");
  int whence;
  switch (Origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    // Fail always throws, so whence is set wherever the code goes on.
    default: Fail(EINVAL, "seek in");
  }
  const off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (r < 0) Fail(errno, "seek in");
  return r;
}

int64_t TFile::Size() {
  CheckOpen("get the size of");
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) Fail(errno, "get the size of");
  return st.st_size;
}

// Growing adds zero bytes, and the file position stays where it was in both directions.
void TFile::SetSize(int64_t NewSize) {
  CheckOpen("set the size of");
  if (NewSize < 0) Fail(EINVAL, "set the size of");
  int r;
  do r = ::ftruncate(FHandle, static_cast<off_t>(NewSize));
  while (r != 0 && errno == EINTR);
  if (r != 0) Fail(errno, "set the size of");
}

void TFile::Flush() {
  CheckOpen("flush");
  if (::fsync(FHandle) != 0) Fail(errno, "flush");
}

bool FileExists(const std::string& FileName) {
  struct stat st {};
  // stat follows links, so a link to nothing counts as missing, as does a file whose folder may
  // not be searched.
  return ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void DeleteFile(const std::string& FileName) {
  if (::unlink(FileName.c_str()) != 0) RaiseOSError(errno, "Cannot delete file '" + FileName + "'");
}

void RenameFile(const std::string& OldName, const std::string& NewName) {
  const std::string context = "Cannot rename file '" + OldName + "' to '" + NewName + "'";
  // The flag makes the system refuse an existing NewName in the same step as the rename.
  if (::renameat2(AT_FDCWD, OldName.c_str(), AT_FDCWD, NewName.c_str(), RENAME_NOREPLACE) == 0) return;
  const int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename: check, then rename.
    if (FileExists(NewName)) RaiseOSError(EEXIST, context);
    if (::rename(OldName.c_str(), NewName.c_str()) != 0) RaiseOSError(errno, context);
    return;
  }
  if (err != EXDEV) RaiseOSError(err, context);
  // Another file system: copy, then delete the original.
  try {
    // DenyWrite refuses the copy while another handle has the source open for writing, and holds
    // off new writers until it is done.
    TFile src(OldName, TFileAccess::Read, TFileShare::DenyWrite, TFileCreation::OpenExisting);
    // CreateNew keeps the rule that an existing NewName is never replaced.
    TFile dst(NewName, TFileAccess::Write, TFileShare::Exclusive, TFileCreation::CreateNew);
    try {
      char buf[65536];
      for (int64_t n; (n = src.Read(buf, sizeof buf)) > 0;) dst.Write(buf, n);
      // The copy must be on disk before the original is deleted. Close is called by hand so that
      // its error is raised and the partial copy removed.
      dst.Flush();
      dst.Close();
    } catch (...) {
      ::unlink(NewName.c_str());
      throw;
    }
  } catch (const EOSError& e) {
    // Raised again so that the message names both files of the rename and not just the one that
    // failed.
    RaiseOSError(e.ErrorCode(), context);
  }
  // Reached only with a complete copy; if this fails, both files remain.
  DeleteFile(OldName);
}

void ReadFileBytes(const std::string& FileName, std::string& Data) {
  TFile file(FileName, TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting);
  // Cleared after the open, so a file that cannot be opened leaves Data as it was; a read that
  // fails later leaves the part read so far.
  Data.clear();
  char buf[65536];
  for (int64_t n; (n = file.Read(buf, sizeof buf)) > 0;) Data.append(buf, static_cast<size_t>(n));
}

std::string GetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so path has at least one character when its last one is
  // looked at.
  std::string path = dir && *dir ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

std::string CreateTempFile(const std::string& Folder, std::string_view Prefix, unsigned Mode) {
  std::string base = Folder;
  if (!base.empty() && base.back() != '/') base += '/';
  base += Prefix;
  for (int attempt = 0;; ++attempt) {
    uint32_t number = 0;
    // Without random bytes the attempt number is mixed in, so that each retry tries another name.
    if (getrandom(&number, sizeof number, 0) != sizeof number) number ^= static_cast<uint32_t>(attempt * 2654435761u);
    char hex[16];
    // Up to six digits without leading zeros: with the prefix ".a.txt." the number 0x2A gives
    // ".a.txt.2A.tmp".
    std::snprintf(hex, sizeof hex, "%X", number & 0xFFFFFFu);
    std::string name = base + hex + ".tmp";
    // O_EXCL is what claims the name: of two callers that draw the same number, one gets EEXIST
    // and draws again.
    const int fd = RetryOpen(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(Mode));
    if (fd >= 0) {
      ::close(fd);
      // Only the name is handed back; the empty file stays to hold it, and the caller opens and
      // later removes it.
      return name;
    }
    // Only a name already taken is worth another try; after 1001 tries that is raised too.
    if (errno != EEXIST || attempt >= 1000) RaiseOSError(errno, "Cannot create a temporary file in '" + Folder + "'");
  }
}

}  // namespace plat::os
