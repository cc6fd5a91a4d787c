#pragma once
// The rollback journal of a database file: before a commit overwrites bytes
// that exist in the file it keeps their old images in a file beside the
// database ("<database>-journal"), syncs it, and only then writes in place.
// A journal that is still there when the next process takes the header lock
// belongs to a commit that died; its images are written back and the file
// is exactly as before that commit. The layout is in the storage README.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/file/VLMDatabaseFile.h"

namespace vlm {

class TVLMRollbackJournal {
public:
  explicit TVLMRollbackJournal(TVLMDatabaseFile& Database);
  ~TVLMRollbackJournal();
  TVLMRollbackJournal(const TVLMRollbackJournal&) = delete;
  TVLMRollbackJournal& operator=(const TVLMRollbackJournal&) = delete;

  static std::string JournalName(const std::string& DatabaseFileName);
  // Whether a journal file lies beside the database (valid or not).
  bool Exists() const;

  // Starts the journal of one commit: the file's size now is the size a
  // rollback cuts the file back to. Nothing is written until Sync. With
  // KeepFile the journal file stays when the commit ends, its header zeroed
  // so that nobody takes it for a dead commit's, and the next commit of this
  // process writes into it again instead of creating and removing a file
  // each time; only a process that no other one shares the file with may
  // keep it (another would find a journal standing between commits).
  void Begin(int32_t PageSize, bool KeepFile = false);
  bool Active() const { return FActive; }
  int64_t OldFileSize() const { return FOldFileSize; }
  // The database grew while the journal stands (pages handed out between
  // the writes it guards): a rollback cuts it back to Size at the least.
  // Synced at once when the journal exists, so that no rollback cuts off
  // pages that the free-space maps hand out.
  void KeepFileSize(int64_t Size);
  // Keeps the bytes now at Offset (those below the old file size); a
  // rollback writes them back.
  void AddImage(int64_t Offset, int32_t Length);
  // The same for bytes the caller read from Offset under the same lock, so
  // that many small images of one region cost one read.
  void AddImageOf(int64_t Offset, const void* Data, int32_t Length);
  // The largest image or range one entry holds.
  static constexpr int32_t MaxEntryLength = 1 << 20;
  // Bytes that hold nothing committed (pages the file grew by since the last
  // commit): a rollback zeroes them instead of keeping an image.
  void AddZeroFill(int64_t Offset, int32_t Length);
  // Writes what was added since the last Sync and makes it durable; only
  // then may the database be written where those images came from. The
  // first Sync of a commit creates the journal and also syncs the folder,
  // so that the journal itself survives a power cut.
  void Sync();
  bool HasUnsynced() const { return PendingSize() > 0 || FUnsynced; }
  // The commit is in the file and the file is synced: the journal goes.
  // Durable also syncs the folder, so that the removal survives a power
  // cut and the commit cannot be rolled back after it.
  void End(bool Durable);
  // Writes the images of the running commit back (a commit that failed part
  // way) and removes the journal.
  void RollbackActive();

  // Removes a journal that does not belong to this file (one left beside
  // an earlier file of the same name, which a new file replaces).
  void Discard() { RemoveFile(false); }

  // Whether the journal beside the database is the one this object keeps
  // between commits (its header zeroed): it is no dead commit's. False once
  // another process removed it.
  bool KeepsFile() const;
  // Removes the journal kept between commits (the database is closed).
  void ReleaseKeptFile();

  // The open and every writer that takes the header lock: a journal left by
  // a commit that died is written back (its valid images, newest last
  // written first), the file cut to its old size and synced, and the
  // journal removed. A journal whose header does not check was never
  // complete, so the file was not touched: it is removed. True when images
  // were written back.
  bool RecoverDeadCommit();

private:
  // The database file is open exclusively here: no other process opens it,
  // so none looks into its journal (that takes the database's header lock),
  // and a journal this object keeps stays beside it, open for this object
  // alone, between commits too.
  bool DatabaseHeldAlone() const;
  // Adds an entry for Offset and Length to the pending ones and answers
  // where it starts: its image follows its header, ImageBytes of it here.
  // Seal checks it in, with its image taken from the file's kept images
  // from FirstTaken on when it is not here.
  uint8_t* Append(int64_t Offset, int32_t Length, uint32_t Kind, size_t ImageBytes);
  static constexpr size_t kNoneTaken = static_cast<size_t>(-1);
  void Seal(uint8_t* Entry, size_t FirstTaken = kNoneTaken);
  // The bytes of the entries added and not yet written.
  int64_t PendingSize() const { return static_cast<int64_t>(FPendingBytes.size()) + FPendingTaken; }
  // Forgets the entries not yet written; the kept images they took lend
  // their buffers to later ones.
  void ClearPending();
  // Writes the entries added so far behind those in the file, creating it
  // first; the header counts them, and they guard a write, only from the
  // next Sync. A large commit so keeps a bounded part of its images in
  // memory. WithHeader (the Sync): entries that start right behind the
  // header are written with it, and true answers that it was.
  bool WritePending(bool WithHeader = false);
  // The header block (one sector) that counts Count entries.
  void FillHeader(uint8_t* Block, uint32_t Count) const;
  // Durable also syncs the folder, so that the removal survives a power cut.
  void RemoveFile(bool Durable);
  void SyncFolder();
  bool Restore(TVLMDatabaseFile& Journal);
  // Closes the journal file and removes it.
  void CloseAndRemove(bool Durable);
  // Closes a kept journal file that is no longer beside the database.
  void ForgetKeptFile();

  TVLMDatabaseFile& FDatabase;
  std::unique_ptr<TVLMDatabaseFile> FFile;
  bool FActive = false;
  int32_t FPageSize = 0;
  int64_t FOldFileSize = 0;
  uint32_t FSalt = 0;
  uint32_t FCount = 0;
  // Where this commit's entries start, and where the next one goes.
  int64_t FFirstEntry = 0;
  int64_t FWriteEnd = 0;
  bool FKeepFile = false;
  // The entries of the last commit in a kept journal, while the zeroing of
  // its header may still be lost to a power cut: the header could then come
  // back and undo that commit, so its entries must come back whole. A new
  // commit writes its own elsewhere, or makes the zeroing durable first.
  int64_t FStaleFrom = 0;
  int64_t FStaleTo = 0;
  // Bytes that grow without being zeroed first: every one is written (an
  // entry's header, or an image read or copied) before it is used.
  struct TUninitialized {
    uint8_t Value;
    TUninitialized() {}
  };
  static_assert(sizeof(TUninitialized) == 1);
  std::vector<TUninitialized> FPendingBytes;
  uint8_t* PendingData() { return reinterpret_cast<uint8_t*>(FPendingBytes.data()); }
  uint32_t FPendingCount = 0;
  // Old images the file object kept, taken over by pending entries: each
  // follows the pending bytes up to its place in FTakenAt (the images of
  // one entry side by side). Written from where they lie, they cost no
  // copy; so few that a write of the pending entries takes no more calls of
  // the system than one buffer of them would.
  static constexpr size_t kMostTaken = 64;
  std::vector<TVLMDatabaseFile::TKeptImageNode> FTaken;
  std::vector<size_t> FTakenAt;
  int64_t FPendingTaken = 0;
  std::vector<TVLMWritePart> FWriteParts;
  // Entries written since the last Sync; a file created whose folder is
  // not synced yet.
  bool FUnsynced = false;
  bool FFolderUnsynced = false;
};

}  // namespace vlm
