#pragma once
// The page manager whose storage is one database file: creates and opens the
// file, reads and writes pages, hands out page numbers through the free-space
// manager, takes the lock-area byte locks, hands out object ids and wraps a
// session's commit in the header protocol that lets a later open see an
// interrupted commit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/foundation/VLMSecurity.h"
#include "engine/storage/file/VLMDatabaseFile.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/file/VLMJournal.h"
#include "engine/storage/pages/VLMPage.h"

namespace vlm {

class TVLMDatabaseFreeSpaceManager;
class TVLMDiskPageManager;
class TVLMDiskTablePagesCacheManager;

// One of the lock area's byte locks (the header's or the object id's), held
// for a scope and released when it goes, also when an error unwinds it.
// Empty when the lock could not be taken.
class TVLMHeaderLock {
public:
  using TUnlock = bool (TVLMDiskPageManager::*)();
  TVLMHeaderLock() = default;
  TVLMHeaderLock(TVLMDiskPageManager* Manager, TUnlock Unlock) : FManager(Manager), FUnlock(Unlock) {}
  TVLMHeaderLock(TVLMHeaderLock&& Other) noexcept
      : FManager(std::exchange(Other.FManager, nullptr)), FUnlock(Other.FUnlock) {}
  TVLMHeaderLock& operator=(TVLMHeaderLock&&) = delete;
  TVLMHeaderLock(const TVLMHeaderLock&) = delete;
  TVLMHeaderLock& operator=(const TVLMHeaderLock&) = delete;
  ~TVLMHeaderLock();

  explicit operator bool() const { return FManager != nullptr; }

private:
  TVLMDiskPageManager* FManager = nullptr;
  TUnlock FUnlock = nullptr;
};

// A set of page numbers, one bit each: the pages of a transaction larger
// than memory cost an eighth of a byte apiece. The bits stay allocated
// across Clear, which zeroes only the words that took a number when they
// were few (a small commit's pages in a large file), so that a run of small
// commits does not zero and grow the bits up to the file's last page each
// time.
class TVLMPageNumberSet {
public:
  // False when PageNo was in the set already.
  bool Insert(int32_t PageNo);
  bool Contains(int32_t PageNo) const {
    const auto n = static_cast<size_t>(PageNo);
    return PageNo >= 0 && n / 64 < FBits.size() && (FBits[n / 64] >> (n % 64) & 1u) != 0;
  }
  bool Empty() const { return FCount == 0; }
  void Clear();
  // The numbers in ascending order.
  std::vector<int32_t> Numbers() const;

private:
  // Words that took their first number since the last Clear, while at most
  // kTouchedWords did; past that, Clear zeroes all of them.
  static constexpr size_t kTouchedWords = 64;
  std::vector<uint64_t> FBits;
  std::vector<uint32_t> FTouched;
  bool FTouchedAll = false;
  size_t FCount = 0;
};

class TVLMDiskPageManager : public TVLMPageManager {
public:
  TVLMDiskPageManager();
  ~TVLMDiskPageManager() override;

  void CreateAndOpenDatabase(const std::string& DatabaseFileName, const TVLMPassword& Password, uint16_t PageSize,
                             uint16_t ExtentPageCount);
  void OpenDatabase(const std::string& DatabaseFileName, const TVLMPassword& Password, bool& ReadOnly,
                    bool& RepairNeeded, bool Exclusive, bool& aMultiUser);
  void CloseDatabase();

  // TVLMPageManager
  int32_t GetPageCount() override;
  // Multi-user: a shared page is current for a session while the table the
  // session works on cannot change and the page was last validated for the
  // session under the same lock of that table (its validation stamp).
  bool IsPageCurrentForSession(int32_t SessionID, TVLMPage* Page) override;
  void SetPageCurrentForSession(int32_t SessionID, TVLMPage* Page) override;
  void InternalAddPage(TVLMPage* Page) override;
  // Holds the header lock from the first to the last of a run of new pages
  // when it can be had at once, so that each page does not take it anew,
  // and takes the numbers of the PageCount pages the run will add in one
  // search of the free-space maps. The run's pages get them in order; one
  // the run did not use is given back when it ends. Should taking them
  // fail, each page takes its own number as before.
  bool BeginAddingPages(int32_t PageCount) override;
  void EndAddingPages(bool Held) override;
  // Only while no other process takes page numbers of the file (single-user
  // or exclusive). The header lock is not held between the parts, so what
  // another process meets when it tries the file is as without the run.
  bool BeginPageRun() override;
  void EndPageRun(bool Taken) override;
  void InternalRemovePage(int32_t PageNo) override;
  void InternalRemovePages(const std::vector<int32_t>& PageNos) override;
  bool InternalReadPage(TVLMPage* Page) override;
  size_t InternalReadPageRun(TVLMPage* const* Pages, size_t Count) override;
  bool MayReadAhead(int32_t PageNo) const override;
  void InternalWritePage(TVLMPage* Page) override;
  void InternalWritePages(TVLMPage* const* Pages, size_t Count) override;
  void RemovePage(int32_t SessionID, int32_t PageNo) override;
  // Noted only where the session's pages can spill (see SpillChanges).
  void NoteWrittenOnce(TVLMPage* Page) override;
  TVLMPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize) override;
  // The commit: the old images of everything it overwrites go to the
  // rollback journal first (one sync), then the pages are written in place
  // between the header's two states, the file is synced and the journal
  // removed (see the storage README). With DoFlushBuffers the journal's
  // removal is made durable too, so that no power cut undoes the commit.
  void ApplyChanges(int32_t SessionID, bool DoFlushBuffers = false) override;
  // A session that spilled pages has their old images written back first.
  void CancelChanges(int32_t SessionID) override;
  void SynchronizePage(TVLMPage* Page) override;
  // In a file open for this process alone and not enciphered, a cached
  // record, BLOB or index page that a small change is about to change
  // holds what the file holds: its image goes to the file object's kept
  // images, where the commit's journal takes it from (see KeepWrittenPages).
  void KeepCleanImage(TVLMPage* Page) override;

  // Whether a session's changed pages went to the file ahead of its
  // commit: while the file is not shared with another process, a session
  // whose changed pages pass the spill limit journals their old images
  // (synced), writes them in place and drops them from memory. A spilled
  // page taken again by its session is read from the file as a changed page
  // of that session; any other session that comes to one first has every
  // spilled page taken back into memory and the old images written back, so
  // it reads only what is committed. Commit and rollback finish the same
  // journal, and a crash or power cut leaves it for the next open.
  bool Spilled() const { return FSpillSession != kNoSpill; }

  // Whether a commit is between its journal's start and its end (or, on a
  // throwaway file, between its first write and its end).
  bool CommitRunning() const { return FCommitWithoutJournal || (FJournal && FJournal->Active()); }
  // A throwaway file: a copy that its owner holds exclusively and deletes
  // unless every change it meant to make on it was committed. Its commits
  // keep no rollback journal: a commit cut by a crash or failing part way
  // leaves the file damaged (and raises), which its owner then deletes. A
  // rollback before the commit still only drops the session's pages, unless
  // they passed the cache budget: then they went to the file ahead of the
  // commit, without old images, after the header was marked as for a commit
  // without a journal (WriteChangesState 1), and a rollback or a crash leaves
  // the file so marked, for its owner to delete. Meanwhile another session that reaches one of those
  // pages, or commits, is refused (20090). Taken only on a file opened
  // exclusively.
  void SetThrowawayFile(bool Value) { FThrowawayFile = Value; }
  bool ThrowawayFile() const { return FThrowawayFile && FExclusive; }
  // Commits that wrote something, each ending with the file synced.
  int64_t CommitCount() const { return FCommitCount; }
  // A process about to read a file that other processes write: a commit
  // that died in another process is rolled back first (taking the header
  // lock does it).
  void RecoverDeadCommit();
  // Multi-user: reads the file's commit counter (the header's State), then
  // looks for a journal and rolls a dead commit back as RecoverDeadCommit
  // does. Every completed commit raises the counter, and one that did not
  // complete leaves a journal until it is rolled back, so a counter read
  // with no journal after it never comes back: while it stands, no other
  // process completed a commit. The answer is the period (never 0) in which
  // the counter has stood as this process saw it; a cached page found
  // current in that period still is. 0 when a journal was there, or
  // single-user.
  uint64_t CheckFileState();
  // The period of the counter; a new one begins when the counter is found
  // moved by another process or cached pages are dropped.
  uint64_t FileEpoch() const { return FFileEpoch; }

  void ReadPageRegion(void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count);
  void WritePageRegion(const void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count);
  void WriteEmptyPage(int32_t PageNo);
  int32_t InternalReadPageState(int32_t PageNo);
  void InternalWritePageState(int32_t PageNo, int32_t PageState);

  bool LockDBHeader();
  bool UnlockDBHeader();
  bool HoldsDBHeaderLock() const { return FLockDBHeaderCount > 0; }
  bool LockTables();
  bool UnlockTables();
  bool LockLastObjectID();
  bool UnlockLastObjectID();
  // The header's lock and the object id's for a scope. Waiting takes it as
  // an open or a commit does (4500 tries, 20 ms apart), otherwise it is
  // tried once; the lock is empty when it stayed taken.
  TVLMHeaderLock TakeDBHeaderLock(bool Wait);
  TVLMHeaderLock TakeLastObjectIDLock();
  bool LockPageByte(int32_t PageNo, uint16_t Offset);
  bool UnlockPageByte(int32_t PageNo, uint16_t Offset);
  bool IsPageByteLocked(int32_t PageNo, uint16_t Offset);
  bool IsPageRegionLocked(int32_t PageNo, uint16_t Offset, uint16_t Count);

  // The wait is fixed (4500 tries, 20 ms apart); the arguments are kept for
  // callers that pass their own.
  int32_t GetNextObjectID(int32_t TryCount = 0, int32_t DelayMS = 0);
  void InitObjectID(int32_t TryCount = 0, int32_t DelayMS = 0);

  void ExtendFile(int32_t PageCount);
  void TruncateFile(int32_t PageCount);
  void TruncateDatabase();

  void ReadDBHeader();
  void WriteDBHeader();
  void ReadCryptoHeader();
  void WriteCryptoHeader();
  void ReadLockedBytes();
  void WriteLockedBytes();
  int64_t GetPageOffset(int32_t PageNo) const;

  TVLMDatabaseFreeSpaceManager* FreeSpaceManager() const { return FDatabaseFreeSpaceManager.get(); }
  TVLMDatabaseFile* DatabaseFile() const { return FDatabaseFile.get(); }
  TVLMDBHeader* DBHeader() { return &FDBHeader; }
  const TVLMCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
  TVLMPassword* Password() { return &FPassword; }
  const TVLMLockedBytes& LockedBytes() const { return FLockedBytes; }
  bool Exclusive() const { return FExclusive; }
  TVLMDiskTablePagesCacheManager* TablePagesCacheManager() const { return FTablePagesCacheManager.get(); }
  bool Encrypted() const { return FDBHeader.Encrypted != 0; }
  bool IsOpened() const { return FDatabaseFile->IsOpened(); }
  int64_t OffsetToLockedBytes() const { return FOffsetToLockedBytes; }
  int64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }
  int64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
  int64_t OffsetToLastObjectID() const { return FOffsetToLastObjectID; }

private:
  void InitDBHeader();
  void CheckOpened(int32_t Code) const;
  bool IsDatabaseFileReadOnly(const std::string& FileName, bool& aMultiUser);
  void CheckGeometry(uint16_t PageSize, uint16_t ExtentPageCount) const;
  // Free-space map pages: never enciphered.
  bool IsSystemPageNo(int32_t PageNo) const;
  // Journals what a write inside a commit is about to overwrite, unless it
  // is journaled already; outside a batch the journal is synced at once.
  void GuardHeaderWrite();
  void GuardPageWrite(int32_t PageNo);
  // The same for the state word alone, which is all that giving a page back
  // overwrites: its image is those bytes, not the page.
  void GuardPageStateWrite(int32_t PageNo);
  void JournalCommit(TVLMSessionPageInfo& Session);
  // Journals the old images of the pages of SortedPageNos that are not
  // journaled yet, a run at a time; pages the session added are only noted.
  void JournalPages(const std::vector<int32_t>& SortedPageNos);
  // Writes the session's changed pages that nobody holds to the file ahead
  // of its commit when it is sound (see Spilled): all of them at the spill
  // limit, and those written once (NoteWrittenOnce) as soon as the cache
  // budget's worth of them gathered.
  void SpillChanges(TVLMSessionPageInfo& Session) override;
  // Before another session reads or commits: the spilled pages come back
  // into memory and the file holds only what is committed.
  void TakeBackSpill();
  // Reads a spilled page into its session's changed pages.
  TVLMPage* ReadSpilledPage(TVLMSessionPageInfo& Session, int32_t PageNo, uint16_t PageType);
  void EndSpill();
  // The cache budget and an allowance of 48 MiB of changed pages.
  void SetDefaultSpillLimit();
  void JournalStateWords(const std::vector<int32_t>& PageNos);
  // Visits the runs of consecutive numbers in SortedPageNos, each at most
  // as long as one journal entry holds.
  void ForEachPageRun(const std::vector<int32_t>& SortedPageNos,
                      const std::function<void(const int32_t*, size_t)>& Visit) const;
  void RecoverDeadCommitLocked();
  // A process that shares the file with no other keeps its journal file
  // between commits (see TVLMRollbackJournal::Begin): another process would
  // take a journal standing outside a commit for a dead one.
  bool KeepJournalFile() const { return !FMultiUser; }
  void DropSharedCache();
  void NewFileEpoch(bool StateKnown, int32_t State);
  // The period the session's work table was checked in, when it is still
  // the current one; 0 otherwise.
  uint64_t CheckedFileEpoch(int32_t SessionID);

  std::unique_ptr<TVLMDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
  std::unique_ptr<TVLMDatabaseFile> FDatabaseFile;
  TVLMDBHeader FDBHeader{};
  TVLMCryptoHeader FCryptoHeader{};
  TVLMPassword FPassword;
  TVLMLockedBytes FLockedBytes{};
  int32_t FLockDBHeaderCount = 0;
  bool FExclusive = false;
  std::unique_ptr<TVLMDiskTablePagesCacheManager> FTablePagesCacheManager;
  int64_t FOffsetToDBHeader = 0;
  int64_t FOffsetToCryptoHeader = 0;
  int64_t FOffsetToLockedBytes = 0;
  int64_t FOffsetToLastObjectID = 0;
  int64_t FOffsetToFirstPage = 0;
  std::unique_ptr<TVLMRollbackJournal> FJournal;
  // Writes that need their old images journaled first: those of a commit,
  // or of a spill. Outside them the journal of a spilled transaction guards
  // nothing (page numbers are handed out and given back as always).
  bool FGuarding = false;
  // Inside a commit or a spilled transaction: the pages whose old images
  // are in the journal.
  TVLMPageNumberSet FJournaledPages;
  // Inside a commit: the pages of which only the state word is journaled.
  std::unordered_set<int32_t> FJournaledStates;
  bool FHeaderJournaled = false;
  bool FBatchingJournal = false;
  bool FThrowawayFile = false;
  bool FCommitWithoutJournal = false;
  int64_t FCommitCount = 0;
  // The periods of the commit counter (CheckFileState): the current one,
  // and the counter it stands at when known.
  uint64_t FFileEpoch = 1;
  int32_t FEpochState = 0;
  bool FEpochStateKnown = false;
  bool FRecovering = false;
  // A read-only connection found a journal it cannot write back.
  bool FDeadCommitSeen = false;
  // A small commit keeps the images of the pages it writes in the file
  // object, where the next commit finds the old images it journals of
  // pages changed again (a table's last record page, its counters, the
  // leaves its keys go to) without reading them from the file.
  bool FKeepPageWrites = false;
  // The same for the pages a small change reads from the file: most of
  // them are read to be changed (the leaves its keys go to).
  bool FKeepPageReads = false;
  // Cached pages about to be changed may be kept (KeepCleanImage): only
  // where no other process writes the file, whose cached pages are then
  // its bytes, and the file is not enciphered, whose cached pages are not.
  bool FKeepCleanImages = false;
  // Parts one behind the other, from the first byte of page PageNo.
  // Keep: the image may be kept (FKeepPageWrites).
  void WritePageBytes(std::span<const TVLMWritePart> Parts, int32_t PageNo, bool Keep);
  // A page whose image is kept when a change is about to touch it
  // (KeepCleanImage) rather than when it is written: the next commit needs
  // the images of the pages changed again, not of all those written.
  bool KeptWhenChanged(const TVLMPage& Page) const;
  // Tells the file object how much of the written pages it keeps.
  void KeepWrittenPages();
  // A run of pages as it comes from the file (InternalReadPageRun).
  std::vector<uint8_t> FReadRun;
  // The runs of page additions open now (BeginAddingPages), and the page
  // numbers the outermost took for its pages, handed out from FReservedNext.
  int32_t FAddingRuns = 0;
  std::vector<int32_t> FReservedPages;
  size_t FReservedNext = 0;
  // The long runs open now (BeginPageRun), the numbers taken for them and
  // not yet handed out (from FRunNext), and the size of the next part.
  int32_t FPageRuns = 0;
  std::vector<int32_t> FRunPages;
  size_t FRunNext = 0;
  int32_t FRunPart = 0;
  // Takes the next part of a long run's numbers.
  bool TakeRunPart();
  // Gives back the numbers of a long run's part not handed out; EndRunPart
  // leaves them marked used should that fail.
  void GiveBackRunPages();
  void EndRunPart();
  // The pages the committing or spilling session added (free before it
  // took them), and how many of its added numbers are in the set.
  TVLMPageNumberSet FAddedPages;
  size_t FAddedNoted = 0;
  // The session whose pages are spilled, and those pages.
  static constexpr int32_t kNoSpill = std::numeric_limits<int32_t>::min();
  int32_t FSpillSession = kNoSpill;
  TVLMPageNumberSet FSpilledPages;
  // Another session came to the spilled pages: the session keeps its
  // pages in memory until its transaction ends.
  int32_t FSpillRefused = kNoSpill;
};

// The name shown in messages for a page type; 30382 above 12.
std::string GetPageTypeName(uint16_t PageType);
// Raises NativeErrorCode when Found differs from Expected.
void CheckPageType(uint16_t Found, uint16_t Expected, int32_t NativeErrorCode);

}  // namespace vlm
