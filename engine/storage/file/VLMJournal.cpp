#include "engine/storage/file/VLMJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMExcept.h"

namespace vlm {
namespace {

constexpr char kMagic[8] = {'V', 'L', 'M', 'J', 'R', 'N', 'L', '1'};
// The header fills one sector, so that a power cut never tears it.
constexpr int32_t kHeaderSize = 512;
constexpr int32_t kEntryHeaderSize = 24;
constexpr uint32_t kImage = 0;
constexpr uint32_t kZeroFill = 1;
// A run of pages is one image of at most this many bytes; anything larger
// is damage.
constexpr int32_t kMaxImage = TVLMRollbackJournal::MaxEntryLength;
// Entries kept in memory before they are written to the journal file.
constexpr size_t kPendingLimit = 4 << 20;
// A kept journal that a commit made larger than this is removed at its end
// instead, so that one large commit does not leave its size on the disk.
constexpr int64_t kKeepLimit = 8 << 20;

struct TJournalHeader {
  char Magic[8];
  uint32_t HeaderSize;
  int32_t PageSize;
  int64_t OldFileSize;
  uint32_t Count;
  uint32_t Salt;
  uint32_t CRC;  // of the bytes above, and of FirstEntry when it is not 0
  uint32_t FirstEntry;  // where the entries start; 0: right behind the header
};
static_assert(sizeof(TJournalHeader) == 40, "journal header layout");

uint32_t HeaderCRC(const TJournalHeader& h) {
  const uint32_t crc = UpdateCrc32(0, &h, offsetof(TJournalHeader, CRC));
  return h.FirstEntry == 0 ? crc : UpdateCrc32(crc, &h.FirstEntry, sizeof h.FirstEntry);
}

struct TEntryHeader {
  int64_t Offset;
  int32_t Length;
  uint32_t Kind;
  uint32_t CRC;  // of the salt, the fields above and the image
  uint32_t Reserved;
};
static_assert(sizeof(TEntryHeader) == kEntryHeaderSize, "journal entry layout");

// The checksum of the salt and the fields, which the image's goes on from.
uint32_t EntryHeadCRC(uint32_t Salt, const TEntryHeader& e) {
  // The salt and the fields in one piece: each call of the checksum costs
  // more than these few bytes.
  uint8_t head[20];
  std::memcpy(head, &Salt, 4);
  std::memcpy(head + 4, &e, 16);
  return UpdateCrc32(0, head, sizeof head);
}

uint32_t EntryCRC(uint32_t Salt, const TEntryHeader& e, const uint8_t* Data) {
  uint32_t crc = EntryHeadCRC(Salt, e);
  if (e.Kind == kImage && e.Length > 0) crc = UpdateCrc32(crc, Data, e.Length);
  return crc;
}

uint32_t NewSalt() {
  static std::mt19937 rng(std::random_device{}());
  return static_cast<uint32_t>(rng());
}

}  // namespace

TVLMRollbackJournal::TVLMRollbackJournal(TVLMDatabaseFile& Database) : FDatabase(Database) {
  // Taking images over then allocates nothing that could fail half way.
  FTaken.reserve(kMostTaken);
  FTakenAt.reserve(kMostTaken);
}

TVLMRollbackJournal::~TVLMRollbackJournal() = default;

std::string TVLMRollbackJournal::JournalName(const std::string& DatabaseFileName) {
  return DatabaseFileName + "-journal";
}

bool TVLMRollbackJournal::Exists() const {
  struct stat st;
  return ::stat(JournalName(FDatabase.FileName()).c_str(), &st) == 0;
}

void TVLMRollbackJournal::Begin(int32_t PageSize, bool KeepFile) {
  // A kept journal that another process removed (it found a header that
  // does not check) is no longer beside the database: a new one is made.
  // A kept journal is taken again as a file open for this process alone;
  // between commits it is open for anyone (a process that opens the
  // database looks into it).
  if (FFile) {
    if (!KeepFile)
      ReleaseKeptFile();
    else if (!KeepsFile() || (!DatabaseHeldAlone() && ::flock(FFile->Handle(), LOCK_EX | LOCK_NB) != 0))
      ForgetKeptFile();
  }
  FKeepFile = KeepFile;
  FPageSize = PageSize;
  FOldFileSize = FDatabase.Size();
  FSalt = NewSalt();
  FCount = 0;
  // The last commit's entries stay as they are while its zeroed header is
  // not durable: this one's go behind them when they start at the front,
  // else to the front (and should they grow into the last commit's, the
  // zeroing is made durable first).
  FFirstEntry = kHeaderSize;
  if (FStaleTo > FStaleFrom && FStaleFrom == kHeaderSize)
    FFirstEntry = (FStaleTo + kHeaderSize - 1) / kHeaderSize * kHeaderSize;
  FWriteEnd = FFirstEntry;
  ClearPending();
  FUnsynced = false;
  FFolderUnsynced = false;
  FActive = true;
}

uint8_t* TVLMRollbackJournal::Append(int64_t Offset, int32_t Length, uint32_t Kind, size_t ImageBytes) {
  const size_t at = FPendingBytes.size();
  FPendingBytes.resize(at + kEntryHeaderSize + ImageBytes);
  TEntryHeader e{Offset, Length, Kind, 0, 0};
  std::memcpy(PendingData() + at, &e, kEntryHeaderSize);
  ++FPendingCount;
  return PendingData() + at;
}

void TVLMRollbackJournal::Seal(uint8_t* Entry, size_t FirstTaken) {
  TEntryHeader e;
  std::memcpy(&e, Entry, kEntryHeaderSize);
  if (FirstTaken == kNoneTaken) {
    e.CRC = EntryCRC(FSalt, e, Entry + kEntryHeaderSize);
  } else {
    // The same checksum, over the image's parts in order.
    e.CRC = EntryHeadCRC(FSalt, e);
    for (size_t i = FirstTaken; i < FTaken.size(); ++i) {
      const std::vector<uint8_t>& bytes = TVLMDatabaseFile::BytesOf(FTaken[i]);
      e.CRC = UpdateCrc32(e.CRC, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
  }
  std::memcpy(Entry, &e, kEntryHeaderSize);
  if (PendingSize() >= static_cast<int64_t>(kPendingLimit)) WritePending();
}

void TVLMRollbackJournal::ClearPending() {
  for (TVLMDatabaseFile::TKeptImageNode& node : FTaken) FDatabase.GiveBackKeptImage(std::move(node));
  FTaken.clear();
  FTakenAt.clear();
  FPendingTaken = 0;
  FPendingBytes.clear();
  FPendingCount = 0;
}

bool TVLMRollbackJournal::WritePending(bool WithHeader) {
  if (!FFile) {
    FFile = std::make_unique<TVLMDatabaseFile>();
    FFile->CreateAndOpenFile(JournalName(FDatabase.FileName()));
    FFolderUnsynced = true;
  }
  if (PendingSize() == 0) return false;
  const int64_t length = PendingSize();
  if (FStaleTo > FStaleFrom && FWriteEnd < FStaleTo && FWriteEnd + length > FStaleFrom) {
    FFile->FlushFileData();
    FStaleFrom = FStaleTo = 0;
  }
  // Entries right behind the header go with it in one write: nothing is
  // synced between the two anyway.
  const bool withHeader = WithHeader && FWriteEnd == kHeaderSize;
  uint8_t block[kHeaderSize];
  FWriteParts.clear();
  if (withHeader) {
    FillHeader(block, FCount + FPendingCount);
    FWriteParts.push_back({block, kHeaderSize});
  }
  // The pending bytes with the taken images in their places.
  size_t from = 0;
  for (size_t i = 0; i < FTaken.size(); ++i) {
    if (FTakenAt[i] > from) FWriteParts.push_back({PendingData() + from, static_cast<int64_t>(FTakenAt[i] - from)});
    from = FTakenAt[i];
    const std::vector<uint8_t>& bytes = TVLMDatabaseFile::BytesOf(FTaken[i]);
    FWriteParts.push_back({bytes.data(), static_cast<int64_t>(bytes.size())});
  }
  if (FPendingBytes.size() > from)
    FWriteParts.push_back({PendingData() + from, static_cast<int64_t>(FPendingBytes.size() - from)});
  FFile->WriteParts(FWriteParts, withHeader ? 0 : FWriteEnd, 10469);
  FWriteEnd += length;
  FCount += FPendingCount;
  ClearPending();
  FUnsynced = true;
  return withHeader;
}

void TVLMRollbackJournal::AddImage(int64_t Offset, int32_t Length) {
  if (Offset >= FOldFileSize) return;
  if (Offset + Length > FOldFileSize) Length = static_cast<int32_t>(FOldFileSize - Offset);
  // The images the file object kept of exactly these bytes are taken over:
  // the write this entry guards would drop them anyway.
  const size_t firstTaken = FTaken.size();
  if (FDatabase.TakeKeptImages(Offset, Length, kMostTaken - firstTaken, FTaken)) {
    uint8_t* entry = nullptr;
    try {
      entry = Append(Offset, Length, kImage, 0);
    } catch (...) {
      for (; FTaken.size() > firstTaken; FTaken.pop_back()) FDatabase.GiveBackKeptImage(std::move(FTaken.back()));
      throw;
    }
    FTakenAt.resize(FTaken.size(), FPendingBytes.size());
    FPendingTaken += Length;
    return Seal(entry, firstTaken);
  }
  // Otherwise read straight into the entry, from the images the file object
  // kept of its last writes where they hold the bytes; a failed read takes
  // the entry back.
  uint8_t* entry = Append(Offset, Length, kImage, static_cast<size_t>(Length));
  try {
    if (!FDatabase.ReadKeptBuffer(entry + kEntryHeaderSize, Length, Offset))
      FDatabase.ReadBuffer(entry + kEntryHeaderSize, Length, Offset, 10464);
  } catch (...) {
    FPendingBytes.resize(FPendingBytes.size() - kEntryHeaderSize - static_cast<size_t>(Length));
    --FPendingCount;
    throw;
  }
  Seal(entry);
}

void TVLMRollbackJournal::AddImageOf(int64_t Offset, const void* Data, int32_t Length) {
  if (Offset >= FOldFileSize) return;
  if (Offset + Length > FOldFileSize) Length = static_cast<int32_t>(FOldFileSize - Offset);
  uint8_t* entry = Append(Offset, Length, kImage, static_cast<size_t>(Length));
  std::memcpy(entry + kEntryHeaderSize, Data, static_cast<size_t>(Length));
  Seal(entry);
}

void TVLMRollbackJournal::AddZeroFill(int64_t Offset, int32_t Length) {
  if (Offset >= FOldFileSize) return;
  if (Offset + Length > FOldFileSize) Length = static_cast<int32_t>(FOldFileSize - Offset);
  Seal(Append(Offset, Length, kZeroFill, 0));
}

void TVLMRollbackJournal::KeepFileSize(int64_t Size) {
  if (!FActive || Size <= FOldFileSize) return;
  FOldFileSize = Size;
  if (!FFile) return;
  FUnsynced = true;
  Sync();
}

void TVLMRollbackJournal::FillHeader(uint8_t* Block, uint32_t Count) const {
  std::memset(Block, 0, kHeaderSize);
  TJournalHeader h{};
  std::memcpy(h.Magic, kMagic, 8);
  h.HeaderSize = kHeaderSize;
  h.PageSize = FPageSize;
  h.OldFileSize = FOldFileSize;
  h.Count = Count;
  h.Salt = FSalt;
  h.FirstEntry = FFirstEntry == kHeaderSize ? 0 : static_cast<uint32_t>(FFirstEntry);
  h.CRC = HeaderCRC(h);
  std::memcpy(Block, &h, sizeof h);
}

void TVLMRollbackJournal::Sync() {
  if (!FActive) return;
  if (FFile && PendingSize() == 0 && !FUnsynced) return;
  if (!WritePending(true)) {
    uint8_t block[kHeaderSize];
    FillHeader(block, FCount);
    FFile->WriteBuffer(block, kHeaderSize, 0, 10469);
  }
  FFile->FlushFileData();
  FUnsynced = false;
  // The header that could undo the last commit is overwritten for good.
  FStaleFrom = FStaleTo = 0;
  // A synced file is not yet a file that survives a power cut: its name is
  // in the folder, which is synced on its own. Before it is, a cut could
  // leave pages of this commit in the database with no journal to undo
  // them, or bring back the journal of an earlier commit. The same sync
  // makes the removal of that earlier journal durable.
  if (FFolderUnsynced) {
    FFolderUnsynced = false;
    SyncFolder();
  }
}

void TVLMRollbackJournal::SyncFolder() {
  const std::string name = JournalName(FDatabase.FileName());
  if (TVLMFileChangeObserver* o = FileChangeObserver()) o->FolderSynced(name);
  const size_t slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  if (DiskSyncsSkipped()) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0)
    throw EVLMException(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {folder, err, std::string(std::strerror(err))});
}

void TVLMRollbackJournal::RemoveFile(bool Durable) {
  const std::string name = JournalName(FDatabase.FileName());
  if (TVLMFileChangeObserver* o = FileChangeObserver()) o->Removed(name);
  if (::unlink(name.c_str()) != 0 && errno != ENOENT)
    throw EVLMException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                        {name, errno, std::string(std::strerror(errno))});
  if (Durable) SyncFolder();
}

void TVLMRollbackJournal::End(bool Durable) {
  if (!FActive) return;
  FActive = false;
  ClearPending();
  if (!FFile) return;
  if (!FKeepFile || FWriteEnd > kKeepLimit) return CloseAndRemove(Durable);
  // A zeroed header is no journal's: nobody writes its entries back.
  const uint8_t zero[kHeaderSize] = {};
  FFile->WriteBuffer(zero, kHeaderSize, 0, 10469);
  if (Durable) {
    FFile->FlushFileData();
  } else {
    FStaleFrom = FFirstEntry;
    FStaleTo = FWriteEnd;
  }
  if (!DatabaseHeldAlone()) ::flock(FFile->Handle(), LOCK_UN);
}

void TVLMRollbackJournal::CloseAndRemove(bool Durable) {
  FStaleFrom = FStaleTo = 0;
  std::unique_ptr<TVLMDatabaseFile> file = std::move(FFile);
  file->CloseFile();
  RemoveFile(Durable);
}

bool TVLMRollbackJournal::KeepsFile() const {
  if (!FFile || FActive) return false;
  if (DatabaseHeldAlone()) return true;
  struct stat st;
  return ::fstat(FFile->Handle(), &st) == 0 && st.st_nlink > 0;
}

bool TVLMRollbackJournal::DatabaseHeldAlone() const {
  return FDatabase.IsOpened() && FDatabase.ShareMode() == smExclusive;
}

void TVLMRollbackJournal::ReleaseKeptFile() {
  if (!FFile || FActive) return;
  if (KeepsFile())
    CloseAndRemove(false);
  else
    ForgetKeptFile();
}

void TVLMRollbackJournal::ForgetKeptFile() {
  // Removed by another process: its name may be another journal's by now.
  FStaleFrom = FStaleTo = 0;
  std::unique_ptr<TVLMDatabaseFile> file = std::move(FFile);
  file->CloseFile();
}

void TVLMRollbackJournal::RollbackActive() {
  if (!FActive) return;
  FActive = false;
  // Images not yet synced guard nothing: the writes they stood for never
  // started.
  ClearPending();
  if (!FFile) return;
  Restore(*FFile);
  CloseAndRemove(true);
}

bool TVLMRollbackJournal::RecoverDeadCommit() {
  if (!Exists()) return false;
  TVLMDatabaseFile journal;
  journal.OpenFile(JournalName(FDatabase.FileName()), amReadWrite, smExclusive);
  const bool restored = Restore(journal);
  journal.CloseFile();
  RemoveFile(true);
  return restored;
}

bool TVLMRollbackJournal::Restore(TVLMDatabaseFile& Journal) {
  const int64_t size = Journal.Size();
  if (size < kHeaderSize) return false;
  TJournalHeader h{};
  Journal.ReadBuffer(&h, sizeof h, 0, 10464);
  if (std::memcmp(h.Magic, kMagic, 8) != 0 || h.HeaderSize != kHeaderSize || h.CRC != HeaderCRC(h) ||
      h.OldFileSize < 0 || (h.FirstEntry != 0 && h.FirstEntry < kHeaderSize))
    return false;
  // The valid entries are found first and written back newest first, one
  // at a time, so that a journal larger than memory costs one image.
  std::vector<int64_t> valid;
  std::vector<uint8_t> data;
  int64_t pos = h.FirstEntry == 0 ? kHeaderSize : int64_t{h.FirstEntry};
  // Entries are appended and synced before the writes they guard, so the
  // valid ones form a prefix: the first that does not check ends it.
  for (uint32_t i = 0; i < h.Count && pos + kEntryHeaderSize <= size; ++i) {
    TEntryHeader e{};
    Journal.ReadBuffer(&e, kEntryHeaderSize, pos, 10464);
    if (e.Length <= 0 || e.Length > kMaxImage || e.Offset < 0 || (e.Kind != kImage && e.Kind != kZeroFill)) break;
    const int64_t at = pos;
    pos += kEntryHeaderSize;
    data.clear();
    if (e.Kind == kImage) {
      if (pos + e.Length > size) break;
      data.resize(static_cast<size_t>(e.Length));
      Journal.ReadBuffer(data.data(), e.Length, pos, 10464);
      pos += e.Length;
    }
    if (EntryCRC(h.Salt, e, data.data()) != e.CRC) break;
    valid.push_back(at);
  }
  if (valid.empty()) return false;
  for (auto it = valid.rbegin(); it != valid.rend(); ++it) {
    TEntryHeader e{};
    Journal.ReadBuffer(&e, kEntryHeaderSize, *it, 10464);
    data.assign(static_cast<size_t>(e.Length), 0);
    if (e.Kind == kImage) Journal.ReadBuffer(data.data(), e.Length, *it + kEntryHeaderSize, 10464);
    FDatabase.WriteBuffer(data.data(), e.Length, e.Offset, 10469);
  }
  FDatabase.SetSize(h.OldFileSize);
  FDatabase.FlushFileData();
  return true;
}

}  // namespace vlm
