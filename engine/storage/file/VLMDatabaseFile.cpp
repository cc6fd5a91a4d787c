#include "engine/storage/file/VLMDatabaseFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/os/Locks.h"
#include "platform/os/Sleep.h"

namespace vlm {
namespace {

constexpr char kSignature[] = "VELMAR00DATABASE";
constexpr int kSignatureLength = 16;
constexpr int16_t kHeaderSize = 76;
constexpr int kScanWindow = 10000;
// The system's code for a file held open by another process in a way that
// excludes this open.
constexpr int kSharingViolation = 32;

std::string ErrorText(int code) {
  if (code == kSharingViolation) return "The process cannot access the file because it is being used by another process.";
  return std::strerror(code);
}

int16_t ReadInt16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

bool IsHeaderAt(const uint8_t* p) {
  return std::memcmp(p, kSignature, kSignatureLength) == 0 && ReadInt16(p + kSignatureLength) == kHeaderSize;
}

TVLMFileChangeObserver* gObserver = nullptr;

// The most bytes one system call reads or writes. The system caches a file
// in blocks as large as the reads and writes that brought them in, and
// every later write into such a block walks all of it: after a large commit
// or a bulk load wrote runs of megabytes, each small commit's page and
// header writes cost several times what they cost in blocks of this size.
// Larger runs gain nothing by fewer calls at this size.
constexpr int64_t kMostPerCall = 128 << 10;

// Kept images dropped whose place and buffer serve the next ones, and the
// largest buffer kept for that.
constexpr size_t kSpareImages = 32;
constexpr size_t kSpareImageBytes = 64 << 10;

// The most parts one call writes (the system takes up to IOV_MAX): enough
// for pages of 512 bytes to fill a call's bytes.
constexpr int kMostPartsPerCall = 256;

size_t PartAt(int64_t Count, int64_t Done) { return static_cast<size_t>(std::min(Count - Done, kMostPerCall)); }

}  // namespace

// Test binaries define this to skip the waits for the disk: what they check
// does not depend on them (power cuts are replayed from the observed
// changes), and thousands of commits would otherwise wait seconds.
extern "C" bool quv_skip_disk_syncs() __attribute__((weak));

namespace {

bool SkipSyncs() { return quv_skip_disk_syncs && quv_skip_disk_syncs(); }

}  // namespace

void SetFileChangeObserver(TVLMFileChangeObserver* Observer) { gObserver = Observer; }
bool DiskSyncsSkipped() { return SkipSyncs(); }
TVLMFileChangeObserver* FileChangeObserver() { return gObserver; }

void TVLMFileChangeObserver::WrittenParts(const std::string& FileName, int64_t Position,
                                          std::span<const TVLMWritePart> Parts, int64_t Count) {
  if (Parts.size() == 1) return Written(FileName, Position, Parts[0].Data, Count);
  std::vector<uint8_t> joined;
  joined.reserve(static_cast<size_t>(Count));
  for (const TVLMWritePart& part : Parts)
    joined.insert(joined.end(), static_cast<const uint8_t*>(part.Data),
                  static_cast<const uint8_t*>(part.Data) + part.Count);
  Written(FileName, Position, joined.data(), Count);
}

TVLMDatabaseFile::TVLMDatabaseFile() = default;

TVLMDatabaseFile::~TVLMDatabaseFile() {
  if (FIsOpened) CloseHandle();
}

void TVLMDatabaseFile::CheckOpened(const char* Operation) const {
  if (!FIsOpened) throw EVLMException(30376, "Cannot perform this operation (%s) on a closed file", {Operation});
}

// Opens FFileName with the kept modes. The share mode is kept with a whole-
// file lock on the handle: exclusive opens exclude every other open, shared
// opens exclude only an exclusive one.
bool TVLMDatabaseFile::OpenHandle(int& errorCode) {
  const int flags = (FAccessMode == amReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  int fd = ::open(FFileName.c_str(), flags);
  if (fd < 0) {
    errorCode = errno;
    return false;
  }
  const int how = (FShareMode == smExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (::flock(fd, how) != 0) {
    errorCode = errno == EWOULDBLOCK ? kSharingViolation : errno;
    ::close(fd);
    return false;
  }
  FHandle = fd;
  FKnownSize = -1;
  return true;
}

void TVLMDatabaseFile::CloseHandle() {
  FKnownSize = -1;
  FOwnLocks.clear();
  ForgetKeptImages();
  if (FHandle >= 0) {
    plat::os::ForgetFileLocks(FHandle);
    ::close(FHandle);
  }
  FHandle = -1;
  FIsOpened = false;
}

void TVLMDatabaseFile::CreateAndOpenFile(const std::string& FileName) {
  if (FIsOpened) throw EVLMException(30377, "Cannot perform this operation (%s) on a opened file", {"CreateFile"});
  if (FileName.empty()) throw EVLMException(30374, "Cannot create file with blank FileName");
  struct stat st;
  if (::stat(FileName.c_str(), &st) == 0) {
    // Make a read-only file writable so that it can be replaced.
    ::chmod(FileName.c_str(), st.st_mode | S_IWUSR);
    ::unlink(FileName.c_str());
  }
  if (gObserver) gObserver->Created(FileName);
  int fd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int err = errno;
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno == EWOULDBLOCK ? kSharingViolation : errno;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0)
    throw EVLMException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {FileName, err, ErrorText(err)});
  FFileName = FileName;
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  FHandle = fd;
  FKnownSize = -1;
  FIsOpened = true;
}

void TVLMDatabaseFile::OpenFile(const std::string& FileName, TVLMAccessMode AccessMode, TVLMShareMode ShareMode) {
  if (FIsOpened) throw EVLMException(30377, "Cannot perform this operation (%s) on a opened file", {"OpenFile"});
  if (AccessMode > amReadWrite) throw EVLMException(30366, "Unknown Access mode: '%d'", {static_cast<int>(AccessMode)});
  if (ShareMode > smShareDenyWrite) throw EVLMException(30367, "Unknown Share mode: '%d'", {static_cast<int>(ShareMode)});
  FFileName = FileName;
  FAccessMode = AccessMode;
  FShareMode = ShareMode;
  int err = 0;
  if (!OpenHandle(err))
    throw EVLMException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s", {FileName, err, ErrorText(err)});
  FIsOpened = true;
}

void TVLMDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  ForgetKeptImages();
  FKnownSize = -1;
  FKeepLimit = 0;
  plat::os::ForgetFileLocks(FHandle);
  const int rc = ::close(FHandle);
  const int err = errno;
  FHandle = -1;
  FIsOpened = false;
  if (rc != 0 && err != EINTR)
    throw EVLMException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s", {FFileName, err, ErrorText(err)});
}

bool TVLMDatabaseFile::TrySize(int64_t& size) {
  struct stat st;
  if (FHandle < 0 || ::fstat(FHandle, &st) != 0) return false;
  size = st.st_size;
  return true;
}

bool TVLMDatabaseFile::ReopenDatabaseFile() {
  int64_t size;
  if (TrySize(size)) return FHandle >= 0;
  // A handle that went bad may have lost writes: what is kept could differ
  // from the file.
  ForgetKeptImages();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (FHandle >= 0) {
      FOwnLocks.clear();
      plat::os::ForgetFileLocks(FHandle);
      ::close(FHandle);
      FHandle = -1;
    }
    int err = 0;
    if (OpenHandle(err)) break;
    if (attempt < 3) plat::os::Sleep(1000);
  }
  return FHandle >= 0;
}

bool TVLMDatabaseFile::SeekTo(int64_t Position) {
  return FHandle >= 0 && ::lseek(FHandle, Position, SEEK_SET) == Position;
}

bool TVLMDatabaseFile::ReadBuffer(void* Buffer, int64_t Count, int64_t Position) {
  CheckOpened("ReadBuffer");
  if (Count < 0 || Position < 0) {
    errno = EINVAL;
    return false;
  }
  if (FHandle < 0) {
    errno = EBADF;
    return false;
  }
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = ::pread(FHandle, p + done, PartAt(Count, done), Position + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // Past the end of the file: what was asked for is not there. A page or
      // header of a cut file must not pass for one of zeros.
      errno = ENODATA;
      return false;
    }
    done += n;
  }
  return true;
}

void TVLMDatabaseFile::ReadBuffer(void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode) {
  CheckOpened("ReadBuffer");
  for (int round = 0; round < 2; ++round) {
    if (ReadBuffer(Buffer, Count, Position)) return;
    if (Count > 0 && Count <= INT32_MAX) IsRegionLocked(Position, static_cast<int32_t>(Count));
    if (ReadBuffer(Buffer, Count, Position)) return;
    if (round == 0 && !ReopenDatabaseFile()) break;
  }
  const int err = errno;
  int64_t filePos = FHandle >= 0 ? ::lseek(FHandle, 0, SEEK_CUR) : -1;
  int64_t fileSize = -1;
  TrySize(fileSize);
  throw EVLMException(ErrorCode,
                      "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                      "ErrorCode:%d. ErrorMessage: %s",
                      {FFileName, Position, Count, filePos, fileSize, err, ErrorText(err)});
}

void TVLMDatabaseFile::WriteBuffer(const void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode) {
  const TVLMWritePart part{Buffer, Count};
  WriteParts({&part, 1}, Position, ErrorCode);
}

void TVLMDatabaseFile::WriteBuffers(const void* Head, int64_t HeadCount, const void* Tail, int64_t TailCount,
                                    int64_t Position, int32_t ErrorCode) {
  const TVLMWritePart parts[] = {{Head, HeadCount}, {Tail, TailCount}};
  WriteParts(parts, Position, ErrorCode);
}

void TVLMDatabaseFile::WriteParts(std::span<const TVLMWritePart> Parts, int64_t Position, int32_t ErrorCode) {
  CheckOpened("WriteBuffer");
  // A part of negative size makes the whole write one of that size.
  int64_t Count = 0;
  for (const TVLMWritePart& part : Parts)
    Count = part.Count < 0 || Count < 0 ? std::min(Count, part.Count) : Count + part.Count;
  auto fail = [&](bool positioning) {
    const int err = errno;
    int64_t filePos = FHandle >= 0 ? ::lseek(FHandle, 0, SEEK_CUR) : -1;
    int64_t fileSize = -1;
    TrySize(fileSize);
    if (positioning)
      throw EVLMException(ErrorCode, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                          {Position, FFileName, filePos, fileSize});
    throw EVLMException(ErrorCode,
                        "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                        "ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, Position, Count, filePos, fileSize, err, ErrorText(err)});
  };
  if (Count < 0 || Position < 0) {
    errno = EINVAL;
    fail(Position < 0);
  }
  auto attempt = [&](bool& positionFailed) -> bool {
    positionFailed = false;
    if (FHandle < 0) {
      errno = EBADF;
      return false;
    }
    // The part the next call starts in, and the bytes of it written.
    size_t at = 0;
    int64_t atDone = 0;
    int64_t done = 0;
    while (done < Count) {
      // What is left of the parts, up to the most one call writes.
      iovec vec[kMostPartsPerCall];
      int n = 0;
      int64_t room = kMostPerCall;
      for (size_t i = at, skip = static_cast<size_t>(atDone); i < Parts.size() && room > 0 && n < kMostPartsPerCall;
           ++i, skip = 0) {
        const int64_t size = std::min(Parts[i].Count - static_cast<int64_t>(skip), room);
        if (size <= 0) continue;
        vec[n++] = {const_cast<uint8_t*>(static_cast<const uint8_t*>(Parts[i].Data) + skip), static_cast<size_t>(size)};
        room -= size;
      }
      const ssize_t written = n == 1 ? ::pwrite(FHandle, vec[0].iov_base, vec[0].iov_len, Position + done)
                                     : ::pwritev(FHandle, vec, n, Position + done);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (written == 0) {
        errno = ENOSPC;
        return false;
      }
      done += written;
      for (int64_t left = written; left > 0 || (at < Parts.size() && atDone == Parts[at].Count);) {
        const int64_t step = std::min(Parts[at].Count - atDone, left);
        atDone += step;
        left -= step;
        if (atDone == Parts[at].Count) {
          ++at;
          atDone = 0;
        }
      }
    }
    return true;
  };
  if (gObserver && Count >= 0 && Position >= 0) gObserver->WrittenParts(FFileName, Position, Parts, Count);
  // Dropped before the write: one that fails part way leaves the file
  // unknown there.
  DropKeptImages(Position, Count);
  // A write that fails part way leaves the size unknown too.
  const int64_t known = FKnownSize;
  FKnownSize = -1;
  bool positionFailed = false;
  if (attempt(positionFailed)) {
    if (known >= 0) FKnownSize = Count > 0 ? std::max(known, Position + Count) : known;
    return;
  }
  if (ReopenDatabaseFile() && attempt(positionFailed)) return;
  fail(positionFailed);
}

void TVLMDatabaseFile::KeepWrittenImages(int64_t Limit) {
  FKeepLimit = std::max<int64_t>(Limit, 0);
  if (FKeepLimit == 0) ForgetKeptImages();
}

void TVLMDatabaseFile::WriteAndKeepBuffer(const void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode) {
  const TVLMWritePart part{Buffer, Count};
  WriteAndKeepParts({&part, 1}, Position, ErrorCode);
}

void TVLMDatabaseFile::WriteAndKeepParts(std::span<const TVLMWritePart> Parts, int64_t Position, int32_t ErrorCode) {
  WriteParts(Parts, Position, ErrorCode);
  int64_t count = 0;
  for (const TVLMWritePart& part : Parts) count += part.Count;
  // The write dropped whatever was kept of those bytes.
  KeepImage(Parts, count, Position, true);
}

bool TVLMDatabaseFile::ReadAndKeepBuffer(void* Buffer, int64_t Count, int64_t Position) {
  if (!ReadBuffer(Buffer, Count, Position)) return false;
  const TVLMWritePart part{Buffer, Count};
  KeepImage({&part, 1}, Count, Position, false);
  return true;
}

void TVLMDatabaseFile::KeepImage(std::span<const TVLMWritePart> Parts, int64_t Count, int64_t Position,
                                 bool Dropped) {
  if (Count <= 0 || Count > FKeepLimit) return;
  if (!Dropped) DropKeptImages(Position, Count);
  // The oldest images go first, until this one fits.
  while (FKeptBytes + Count > FKeepLimit && !FKeptOrder.empty()) {
    const auto [at, serial] = FKeptOrder.front();
    FKeptOrder.pop_front();
    const auto it = FKept.find(at);
    if (it != FKept.end() && it->second.Serial == serial) DropKeptImage(it);
  }
  // Images dropped by later writes leave their place in the order behind.
  if (FKeptOrder.size() > 2 * FKept.size() + 16)
    std::erase_if(FKeptOrder, [this](const std::pair<int64_t, uint64_t>& Entry) {
      const auto it = FKept.find(Entry.first);
      return it == FKept.end() || it->second.Serial != Entry.second;
    });
  // An image dropped before lends its place and buffer, so that keeping
  // one allocates nothing once a few commits went by.
  std::map<int64_t, TKeptImage>::node_type node;
  if (FSpareImages.empty()) {
    node = FKept.extract(FKept.emplace(Position, TKeptImage{}).first);
  } else {
    node = std::move(FSpareImages.back());
    FSpareImages.pop_back();
  }
  node.key() = Position;
  TKeptImage& image = node.mapped();
  image.Bytes.clear();
  for (const TVLMWritePart& part : Parts) {
    const auto* p = static_cast<const uint8_t*>(part.Data);
    image.Bytes.insert(image.Bytes.end(), p, p + part.Count);
  }
  image.Serial = ++FKeptSerial;
  FKeptOrder.emplace_back(Position, image.Serial);
  FKeptBytes += Count;
  FKept.insert(std::move(node));
}

bool TVLMDatabaseFile::ReadKeptBuffer(void* Buffer, int64_t Count, int64_t Position) const {
  return Buffer && CopyKept(Buffer, Count, Position);
}

void TVLMDatabaseFile::KeepImageOf(const void* Buffer, int64_t Count, int64_t Position) {
  if (Count <= 0 || Count > FKeepLimit || Position < 0 || CopyKept(nullptr, Count, Position)) return;
  const TVLMWritePart part{Buffer, Count};
  KeepImage({&part, 1}, Count, Position, false);
}

bool TVLMDatabaseFile::CopyKept(void* Buffer, int64_t Count, int64_t Position) const {
  if (FKept.empty() || Count <= 0 || Position < 0) return false;
  auto* out = static_cast<uint8_t*>(Buffer);
  auto it = FKept.upper_bound(Position);
  if (it == FKept.begin()) return false;
  --it;
  // Images side by side answer one read together.
  for (int64_t done = 0; done < Count; ++it) {
    const int64_t at = Position + done;
    if (it == FKept.end() || it->first > at) return false;
    const int64_t end = it->first + static_cast<int64_t>(it->second.Bytes.size());
    if (end <= at) return false;
    const int64_t part = std::min(end - at, Count - done);
    if (out) std::memcpy(out + done, it->second.Bytes.data() + (at - it->first), static_cast<size_t>(part));
    done += part;
  }
  return true;
}

void TVLMDatabaseFile::DropKeptImages(int64_t Position, int64_t Count) {
  if (FKept.empty()) return;
  const int64_t end = Count > INT64_MAX - Position ? INT64_MAX : Position + Count;
  auto it = FKept.upper_bound(Position);
  if (it != FKept.begin()) {
    const auto before = std::prev(it);
    if (before->first + static_cast<int64_t>(before->second.Bytes.size()) > Position) it = before;
  }
  while (it != FKept.end() && it->first < end) it = DropKeptImage(it);
  if (FKept.empty()) FKeptOrder.clear();
}

std::map<int64_t, TVLMDatabaseFile::TKeptImage>::iterator TVLMDatabaseFile::DropKeptImage(
    std::map<int64_t, TKeptImage>::iterator It) {
  FKeptBytes -= static_cast<int64_t>(It->second.Bytes.size());
  const auto next = std::next(It);
  GiveBackKeptImage(FKept.extract(It));
  return next;
}

bool TVLMDatabaseFile::TakeKeptImages(int64_t Position, int64_t Count, size_t Most,
                                      std::vector<TKeptImageNode>& Into) {
  if (FKept.empty() || Count <= 0) return false;
  const auto first = FKept.find(Position);
  if (first == FKept.end()) return false;
  // Looked at first, taken after: a range the images do not hold exactly
  // takes none of them.
  const int64_t end = Position + Count;
  size_t images = 0;
  auto it = first;
  for (int64_t at = Position; at < end; ++it) {
    if (it == FKept.end() || it->first != at || ++images > Most) return false;
    at += static_cast<int64_t>(it->second.Bytes.size());
    if (at > end) return false;
  }
  for (auto take = first; take != it;) {
    FKeptBytes -= static_cast<int64_t>(take->second.Bytes.size());
    Into.push_back(FKept.extract(take++));
  }
  if (FKept.empty()) FKeptOrder.clear();
  return true;
}

void TVLMDatabaseFile::GiveBackKeptImage(TKeptImageNode Node) {
  if (FKeepLimit > 0 && FSpareImages.size() < kSpareImages && Node.mapped().Bytes.capacity() <= kSpareImageBytes)
    FSpareImages.push_back(std::move(Node));
}

void TVLMDatabaseFile::ForgetKeptImages() {
  FKept.clear();
  FSpareImages.clear();
  FKeptOrder.clear();
  FKeptBytes = 0;
}

void TVLMDatabaseFile::FlushFileBuffers() { Flush(::fsync); }

void TVLMDatabaseFile::FlushFileData() { Flush(::fdatasync); }

void TVLMDatabaseFile::Flush(int (*Sync)(int)) {
  CheckOpened("FlushFileBuffers");
  if (gObserver) gObserver->Synced(FFileName);
  if (SkipSyncs() || Sync(FHandle) == 0) return;
  if (ReopenDatabaseFile() && Sync(FHandle) == 0) return;
  const int err = errno;
  throw EVLMException(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                      {FFileName, err, ErrorText(err)});
}

bool TVLMDatabaseFile::OwnRangeLocked(int64_t Offset, int64_t Count) const {
  auto next = FOwnLocks.lower_bound(Offset + Count);
  if (next == FOwnLocks.begin()) return false;
  --next;
  return next->first + next->second > Offset;
}

bool TVLMDatabaseFile::TryLock(int64_t Offset, int32_t Count, bool Lock) {
  if (OwnLocks() && FHandle >= 0 && Count > 0) {
    if (Lock) {
      if (OwnRangeLocked(Offset, Count)) {
        errno = EAGAIN;
        return false;
      }
      FOwnLocks.emplace(Offset, Count);
      return true;
    }
    const auto held = FOwnLocks.find(Offset);
    if (held == FOwnLocks.end() || held->second != Count) {
      errno = ENOLCK;
      return false;
    }
    FOwnLocks.erase(held);
    return true;
  }
  const bool ok = Lock ? plat::os::LockFileRange(FHandle, Offset, Count)
                       : plat::os::UnlockFileRange(FHandle, Offset, Count);
  if (ok) return true;
  // A lock refused because of a broken handle or network reports success, so
  // that the caller goes on to the file access, which then reports the error.
  if (!FWasCriticalError) FWasCriticalError = IsCriticalFileError();
  return FWasCriticalError;
}

bool TVLMDatabaseFile::LockByte(int64_t Offset, int32_t Count) {
  CheckOpened("LockByte");
  if (TryLock(Offset, Count, true)) return true;
  if (!ReopenDatabaseFile()) return false;
  FWasCriticalError = false;
  return TryLock(Offset, Count, true);
}

bool TVLMDatabaseFile::UnlockByte(int64_t Offset, int32_t Count) {
  CheckOpened("UnlockByte");
  if (TryLock(Offset, Count, false)) return true;
  if (!ReopenDatabaseFile()) return false;
  FWasCriticalError = false;
  return TryLock(Offset, Count, false);
}

bool TVLMDatabaseFile::IsByteLocked(int64_t Offset) {
  CheckOpened("IsByteLocked");
  return IsRegionLocked(Offset, 1);
}

bool TVLMDatabaseFile::IsRegionLocked(int64_t Offset, int32_t Count) {
  CheckOpened("IsRegionLocked");
  if (OwnLocks() && FHandle >= 0 && Count > 0) return OwnRangeLocked(Offset, Count);
  // Asks without taking the range, so that a probe never makes another
  // session's lock attempt fail.
  return plat::os::IsFileRangeLocked(FHandle, Offset, Count);
}

bool TVLMDatabaseFile::FindSignature(int64_t& Offset) {
  CheckOpened("FindSignature");
  const int64_t saved = Position();
  const int64_t fileSize = Size();
  bool found = false;
  // Two bytes more than a window, so that the header size field of a
  // signature ending at the window's last byte is there to check.
  auto* buffer = static_cast<uint8_t*>(GlobalMemoryManager().AllocMem(kScanWindow + 2));
  try {
    if (fileSize >= kSignatureLength + kHeaderSize &&
        ReadBuffer(buffer, kSignatureLength + kHeaderSize, 0) && IsHeaderAt(buffer)) {
      Offset = 0;
      found = true;
    }
    for (int64_t pos = 0; !found && pos < fileSize; pos += kScanWindow - kSignatureLength) {
      const int64_t avail = std::min<int64_t>(kScanWindow + 2, fileSize - pos);
      std::memset(buffer, 0, kScanWindow + 2);
      if (!ReadBuffer(buffer, avail, pos)) break;
      const int64_t windowLen = std::min<int64_t>(kScanWindow, fileSize - pos);
      for (int64_t e = 0; e + kSignatureLength <= windowLen; ++e) {
        if (e + kSignatureLength + 2 > avail) break;  // no room for the size field
        if (IsHeaderAt(buffer + e)) {
          Offset = pos + e;
          found = true;
          break;
        }
      }
      if (pos + kScanWindow >= fileSize) break;
    }
  } catch (...) {
    GlobalMemoryManager().FreeMem(buffer);
    throw;
  }
  GlobalMemoryManager().FreeMem(buffer);
  SetPosition(saved);
  return found;
}

int64_t TVLMDatabaseFile::Position() {
  CheckOpened("GetPosition");
  int64_t pos = FHandle >= 0 ? ::lseek(FHandle, 0, SEEK_CUR) : -1;
  if (pos < 0 && ReopenDatabaseFile()) pos = ::lseek(FHandle, 0, SEEK_CUR);
  if (pos < 0) {
    const int err = errno;
    throw EVLMException(30373, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, err, ErrorText(err)});
  }
  return pos;
}

void TVLMDatabaseFile::SetPosition(int64_t Value) {
  CheckOpened("SetPosition");
  if (SeekTo(Value) || (ReopenDatabaseFile() && SeekTo(Value))) return;
  int64_t fileSize = -1;
  TrySize(fileSize);
  throw EVLMException(30372, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                      {Value, FFileName, int64_t{-1}, fileSize});
}

int64_t TVLMDatabaseFile::Size() {
  CheckOpened("GetSize");
  if (FKnownSize >= 0) return FKnownSize;
  int64_t size = 0;
  if (TrySize(size) || (ReopenDatabaseFile() && TrySize(size))) {
    // Only this handle changes the size of a file opened exclusively.
    if (OwnLocks()) FKnownSize = size;
    return size;
  }
  const int err = errno;
  throw EVLMException(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                      {FFileName, err, ErrorText(err)});
}

void TVLMDatabaseFile::SetSize(int64_t Value) {
  CheckOpened("SetSize");
  if (Value < 0 || !(SeekTo(Value) || (ReopenDatabaseFile() && SeekTo(Value)))) {
    int64_t fileSize = -1;
    TrySize(fileSize);
    throw EVLMException(30372, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                        {Value, FFileName, int64_t{-1}, fileSize});
  }
  if (gObserver) gObserver->Resized(FFileName, Value);
  if (!FKept.empty()) DropKeptImages(Value, INT64_MAX - Value);
  const int64_t known = FKnownSize;
  FKnownSize = -1;
  if (::ftruncate(FHandle, Value) == 0) {
    if (known >= 0) FKnownSize = Value;
    return;
  }
  if (ReopenDatabaseFile() && ::ftruncate(FHandle, Value) == 0) return;
  const int err = errno;
  throw EVLMException(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                      {FFileName, Value, err, ErrorText(err)});
}

bool TryRepeatedly(int32_t TryCount, uint32_t DelayMS, const std::function<bool()>& Action) {
  for (int32_t i = 0; i < TryCount; ++i) {
    if (Action()) return true;
    plat::os::Sleep(DelayMS);
  }
  return false;
}

bool IsCriticalFileError() {
  switch (errno) {
    case EACCES:
    case EPERM:
    case EBADF:
    case EIO:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
    case EREMOTEIO:
      return true;
    default:
      return false;
  }
}

}  // namespace vlm
