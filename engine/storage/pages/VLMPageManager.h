#pragma once
// The page manager that every page-structured store (database file, MEMORY
// and TEMP databases) is reached through. Clean pages live in a cache shared
// by all sessions of a store; a page that a session changed or allocated
// stays private to that session until it commits (ApplyChanges) or rolls
// back (CancelChanges). The stores supply the storage itself through the
// Internal operations.
//
// Ownership: every page object belongs to exactly one list: the shared
// cache, one session's private pages, or, for a shared page that a newer
// image replaced while it was still in use, the detached pages until its
// last release. A take (GetPage, AddPage) is released exactly once, best
// through a TVLMPageHandle.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "engine/storage/pages/VLMSortedPageList.h"

namespace vlm {

class TVLMPage;
class TVLMPageHandle;

struct TVLMSessionPageInfo {
  int32_t SessionID = 0;
  std::unique_ptr<TVLMSortedPageList> DirtyPages;
  std::vector<int32_t> AddedPageNumbers;
  std::vector<int32_t> RemovedPageNumbers;
  // Pages taken new that nothing changes again once their taker lets go of
  // them (NoteWrittenOnce), noted since the store last looked at them, and
  // how many page numbers the session had given back by then: only those
  // given back since can be among them.
  std::vector<int32_t> WrittenOncePages;
  size_t WrittenOnceRemovedFrom = 0;
};

class TVLMPageManager {
public:
  TVLMPageManager();
  // Frees every page. Owners call CheckNoUncommittedPages first: destroying a
  // manager with uncommitted pages loses them.
  virtual ~TVLMPageManager();
  TVLMPageManager(const TVLMPageManager&) = delete;
  TVLMPageManager& operator=(const TVLMPageManager&) = delete;

  // Raises 20097 when any session still has uncommitted pages.
  void CheckNoUncommittedPages() const;

  virtual int32_t GetPageCount() { return FPageCount; }
  virtual bool IsPageCurrentForSession(int32_t SessionID, TVLMPage* Page);
  virtual void SetPageCurrentForSession(int32_t SessionID, TVLMPage* Page);
  virtual void InternalAddPage(TVLMPage* Page) = 0;
  virtual void InternalRemovePage(int32_t PageNo) = 0;
  // InternalRemovePage of each; a store may give them back in one step.
  virtual void InternalRemovePages(const std::vector<int32_t>& PageNos) {
    for (const int32_t pageNo : PageNos) InternalRemovePage(pageNo);
  }
  virtual bool InternalReadPage(TVLMPage* Page) = 0;
  virtual void InternalWritePage(TVLMPage* Page) = 0;
  // InternalWritePage of each of Count pages of consecutive numbers, lowest
  // first; a store may write them in one go.
  virtual void InternalWritePages(TVLMPage* const* Pages, size_t Count) {
    for (size_t i = 0; i < Count; ++i) InternalWritePage(Pages[i]);
  }
  virtual void RemovePage(int32_t SessionID, int32_t PageNo);
  virtual TVLMPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize);
  // Commits the session's pages. DoFlushBuffers asks a store on a file to
  // make the commit survive a power cut as well; the others ignore it.
  virtual void ApplyChanges(int32_t SessionID, bool DoFlushBuffers = false);
  // A session is about to change Page, a clean page of the shared cache
  // (TVLMPage::BeforeChange): a store whose commits journal old images may
  // keep this one, which its file still holds, so that the commit does not
  // read it back. The others keep nothing.
  virtual void KeepCleanImage(TVLMPage* Page) { (void)Page; }
  // Brings a shared page up to date with what other processes wrote; the
  // stores that are not shared between processes have nothing to do.
  virtual void SynchronizePage(TVLMPage* Page) { (void)Page; }

  // FilledWhole: the caller writes every byte of the page's data right
  // after, before anything else takes the page, so a store may leave its
  // buffer's data uncleared.
  TVLMPage* AddPage(int32_t SessionID, uint16_t PageType, bool FilledWhole = false);
  // Page, taken new by AddPage and still held, is final once its taker lets
  // go of it: nothing changes it again before the commit or rollback (the
  // pages of a large BLOB value). A store that spills may write such pages
  // out early, while the memory they were written in is still warm.
  virtual void NoteWrittenOnce(TVLMPage* Page) { (void)Page; }
  // Many pages are about to be added in a row, PageCount of them when the
  // caller knows (0 otherwise): a store may hold what each addition would
  // otherwise take and give back, and take their numbers at once, until
  // EndAddingPages with the answer of BeginAddingPages. TVLMAddingPages does
  // both.
  virtual bool BeginAddingPages(int32_t PageCount) {
    (void)PageCount;
    return false;
  }
  virtual void EndAddingPages(bool Held) { (void)Held; }
  // A long run of additions of unknown length begins (a statement that
  // copies many rows): a store that no other process takes page numbers of
  // may take them for the run in parts, each part in one search of its
  // free-space maps, as the additions one by one would have had them. The
  // numbers a part leaves unused go back when the run ends and before a
  // commit or rollback, so that these find the maps as without the run.
  // Answers whether the store does; EndPageRun takes the answer (TVLMPageRun
  // does both).
  virtual bool BeginPageRun() { return false; }
  virtual void EndPageRun(bool Taken) { (void)Taken; }
  void PutPage(TVLMPage* Page);
  // A walk in number order is about to take pages of PageType among the
  // Count from PageNo: those nowhere in memory yet are read into the shared
  // cache now, each run of consecutive numbers in one read of the store, so
  // that their takes find them. Only pages of PageType are kept; any other,
  // and any the store cannot read so, is left to its own take, which reads
  // and checks it as always. At most half the cache is read ahead.
  void ReadAhead(int32_t SessionID, int32_t PageNo, int32_t Count, uint16_t PageType);
  // GetPage and AddPage with the take held by a handle.
  TVLMPageHandle TakePage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize);
  TVLMPageHandle TakeNewPage(int32_t SessionID, uint16_t PageType);
  // Drops the session's pages and gives back the page numbers it took.
  virtual void CancelChanges(int32_t SessionID);

  uint16_t PageSize() const { return FPageSize; }
  uint16_t PageHeaderSize() const { return FPageHeaderSize; }
  uint16_t PageDataSize() const { return FPageDataSize; }
  int32_t PageCount() { return GetPageCount(); }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }
  bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool Value) { FIgnoreCRCErrors = Value; }
  int32_t CacheCapacity() const { return FCacheCapacity; }
  // How many changed pages a session keeps in memory before a store that
  // can spill them writes them out ahead of the commit (the cache budget
  // unless the store sets its own).
  int32_t SpillLimit() const { return FSpillLimit; }
  void SetSpillLimit(int32_t Value) { FSpillLimit = Value; }
  const TVLMSortedPageList& SharedPages() const { return *FSharedPages; }
  std::recursive_mutex& CSect() { return FCSect; }

  // The first State of a newly allocated page: pseudo-random below 1073741823.
  int32_t NewPageState();
  // A cleared buffer of PageSize bytes that a page which went gave back,
  // nullptr when none is kept. A large transaction takes and gives back a
  // buffer for every page it writes; keeping them spares the memory manager.
  // Cleared: false for a buffer about to be read into whole.
  uint8_t* TakeSpareBuffer(bool Cleared = true);
  // Keeps the buffer of a page that goes (an engine memory block) for the
  // next page; false when it is not kept and the caller frees it. At most as
  // many are kept as the pages a session may hold changed, and once no
  // session has changes left, as many as the cache holds. Size: the
  // buffer's, as its page knows it (0: not known, not kept).
  bool KeepSpareBuffer(uint8_t* Buffer, int64_t Size);
  size_t SpareBufferCount() const { return FSpareBuffers.size(); }

  // Goes up whenever a session's pages are written (a commit) or given up
  // (a cancel), and whenever cached pages are dropped: what a session read
  // from its own view of the store stays what that view holds only while
  // the count stands still.
  uint64_t ChangeCount() const { return FChangeCount; }
  // Whether what the session read from its own view of the store when the
  // count stood at Mark is still what that view holds: the count stands, or
  // moved since by nothing but the session's own commits (NoteOwnCommit),
  // each of which wrote its view as it stood.
  bool ViewStands(int32_t SessionID, uint64_t Mark) const {
    return Mark == FChangeCount ||
           (FOwnCommits.Known && FOwnCommits.SessionID == SessionID && FOwnCommits.To == FChangeCount &&
            Mark >= FOwnCommits.From);
  }

protected:
  // The session's commit just moved the count from Before by one, and
  // nothing of the session's view went with it: no page of another process
  // or session, no page spilled or read back.
  void NoteOwnCommit(int32_t SessionID, uint64_t Before);
  // Set while InternalAddPage runs for AddPage with FilledWhole.
  bool FAddingFilledPage = false;
  // Raises what ApplyChanges would refuse (20152, 20085, 20086).
  void CheckCanApply(int32_t SessionID);
  TVLMSessionPageInfo* FindSession(int32_t SessionID);
  TVLMSessionPageInfo& FindOrAddSession(int32_t SessionID);
  // Writes the pages of SortedPageNos found in Dirty, a run of consecutive
  // numbers at a time, handing each to Written once its run is written.
  void WritePageRuns(TVLMSortedPageList& Dirty, const std::vector<int32_t>& SortedPageNos,
                     const std::function<void(TVLMPage*)>& Written);
  // Reads pages of consecutive numbers, the first Count of Pages, into their
  // buffers as InternalReadPage reads one, in one go; answers how many
  // were read (those before the file's end), 0 when the store reads no runs.
  virtual size_t InternalReadPageRun(TVLMPage* const* Pages, size_t Count) {
    (void)Pages;
    (void)Count;
    return 0;
  }
  // Whether the store's image of the page may be read ahead for a session:
  // not when a session keeps its own image of it outside memory.
  virtual bool MayReadAhead(int32_t PageNo) const {
    (void)PageNo;
    return false;
  }
  // Reads a page that is not in memory (20299) and checks its type (20153).
  void LoadPage(TVLMPage* Page, uint16_t PageType);
  // A store may write a session's changed pages out ahead of its commit
  // once they pass the spill limit; called before the session takes a page.
  virtual void SpillChanges(TVLMSessionPageInfo& Session) { (void)Session; }
  // Frees a shared page that another page of its number replaces; a page
  // still in use is only detached and freed (or, when dirty, kept for its
  // session) at its last PutPage.
  void DropSharedPage(TVLMPage* Page);
  // After a commit or rollback: the spare buffers beyond what the cache
  // holds go back to the memory manager.
  void TrimSpareBuffers();
  void FreeSpareBuffers(size_t Keep);

  // Declared before the page lists, so that it outlives the pages that give
  // their buffers back as the lists go.
  struct TSpareBuffer {
    uint8_t* Buffer;
    int64_t Size;
  };
  std::vector<TSpareBuffer> FSpareBuffers;
  std::recursive_mutex FCSect;
  int32_t FCacheCapacity = 0;
  int32_t FSpillLimit = 0;
  std::unique_ptr<TVLMSortedPageList> FSharedPages;
  std::vector<std::unique_ptr<TVLMSessionPageInfo>> FSessions;
  // Shared pages replaced while in use (see DropSharedPage).
  std::vector<std::unique_ptr<TVLMPage>> FDetachedPages;
  // Every page taken and not yet released, so that a commit checks the few
  // pages in use instead of the whole cache. Pages are mostly released in
  // the reverse order of their taking, so the newest come last.
  std::vector<TVLMPage*> FTakenPages;
  uint16_t FPageSize = 0;
  uint16_t FPageHeaderSize = 0;
  uint16_t FPageDataSize = 0;
  int32_t FPageCount = 0;
  uint64_t FChangeCount = 0;
  // The latest run of one session's commits that alone moved the count:
  // from From to To.
  struct {
    bool Known = false;
    int32_t SessionID = 0;
    uint64_t From = 0, To = 0;
  } FOwnCommits;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;
  std::minstd_rand FRandom;
};

// One take of a page, released (PutPage) when the handle goes: at the end of
// its scope, when an error unwinds it, or earlier through Reset. Move-only,
// so that exactly one handle releases each take.
class TVLMPageHandle {
public:
  TVLMPageHandle() = default;
  // Holds a take of Page (nullptr: nothing) from Manager.
  TVLMPageHandle(TVLMPageManager* Manager, TVLMPage* Page) noexcept : FManager(Manager), FPage(Page) {}
  TVLMPageHandle(TVLMPageHandle&& Other) noexcept
      : FManager(Other.FManager), FPage(std::exchange(Other.FPage, nullptr)) {}
  TVLMPageHandle& operator=(TVLMPageHandle&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FManager = Other.FManager;
      FPage = std::exchange(Other.FPage, nullptr);
    }
    return *this;
  }
  ~TVLMPageHandle() { Reset(); }
  TVLMPageHandle(const TVLMPageHandle&) = delete;
  TVLMPageHandle& operator=(const TVLMPageHandle&) = delete;

  TVLMPage* Get() const { return FPage; }
  TVLMPage* operator->() const { return FPage; }
  explicit operator bool() const { return FPage != nullptr; }
  TVLMPageManager* Manager() const { return FManager; }

  // Releases the page held now; the handle then holds Page (a take from the
  // same manager), or nothing.
  void Reset(TVLMPage* Page = nullptr) noexcept {
    if (TVLMPage* held = std::exchange(FPage, Page)) FManager->PutPage(held);
  }

private:
  TVLMPageManager* FManager = nullptr;
  TVLMPage* FPage = nullptr;
};

inline TVLMPageHandle TVLMPageManager::TakePage(int32_t SessionID, int32_t PageNo, uint16_t PageType,
                                                bool Synchronize) {
  return TVLMPageHandle(this, GetPage(SessionID, PageNo, PageType, Synchronize));
}

inline TVLMPageHandle TVLMPageManager::TakeNewPage(int32_t SessionID, uint16_t PageType) {
  return TVLMPageHandle(this, AddPage(SessionID, PageType));
}

// A run of page additions for the life of the object (BeginAddingPages).
class TVLMAddingPages {
public:
  explicit TVLMAddingPages(TVLMPageManager* PageManager, int32_t PageCount = 0)
      : LPageManager(PageManager), FHeld(PageManager->BeginAddingPages(PageCount)) {}
  ~TVLMAddingPages() { LPageManager->EndAddingPages(FHeld); }
  TVLMAddingPages(const TVLMAddingPages&) = delete;
  TVLMAddingPages& operator=(const TVLMAddingPages&) = delete;

private:
  TVLMPageManager* LPageManager;
  bool FHeld;
};

// A long run of page additions for the life of the object (BeginPageRun).
class TVLMPageRun {
public:
  explicit TVLMPageRun(TVLMPageManager* PageManager)
      : LPageManager(PageManager), FTaken(PageManager && PageManager->BeginPageRun()) {}
  ~TVLMPageRun() {
    if (FTaken) LPageManager->EndPageRun(true);
  }
  TVLMPageRun(const TVLMPageRun&) = delete;
  TVLMPageRun& operator=(const TVLMPageRun&) = delete;

private:
  TVLMPageManager* LPageManager;
  bool FTaken;
};

}  // namespace vlm
