#include "engine/storage/pages/VLMPageManager.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/storage/pages/VLMPage.h"
#include "platform/os/Random.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace vlm {

TVLMPageManager::TVLMPageManager() : FSharedPages(std::make_unique<TVLMSortedPageList>()) {
  const int64_t capacity = GlobalMemoryManager().GetFreeMemorySize() / 65536;
  FCacheCapacity = static_cast<int32_t>(std::clamp<int64_t>(capacity, 0, 1000));
  // A cache too small for a page walk would spill at nearly every take.
  FSpillLimit = std::max(FCacheCapacity, 64);
  FRandom.seed(plat::os::RandomSeed());
}

// The lists free their pages, which give their buffers back as spares;
// then the spares go.
TVLMPageManager::~TVLMPageManager() {
  FDetachedPages.clear();
  FSessions.clear();
  FSharedPages.reset();
  FreeSpareBuffers(0);
}

uint8_t* TVLMPageManager::TakeSpareBuffer(bool Cleared) {
  while (!FSpareBuffers.empty()) {
    const TSpareBuffer spare = FSpareBuffers.back();
    uint8_t* buffer = spare.Buffer;
    FSpareBuffers.pop_back();
    ASAN_UNPOISON_MEMORY_REGION(buffer, spare.Size);
    // A store opened anew may have another page size.
    if (spare.Size == FPageSize) {
      if (Cleared) std::memset(buffer, 0, FPageSize);
      return buffer;
    }
    GlobalMemoryManager().FreeAndNillMem(buffer);
  }
  return nullptr;
}

bool TVLMPageManager::KeepSpareBuffer(uint8_t* Buffer, int64_t Size) {
  // A session holds at most its changed pages up to the spill limit, and the
  // cache's pages: so many buffers it had in use anyway.
  const auto most = static_cast<size_t>(std::max(FSpillLimit, FCacheCapacity));
  if (!Buffer || FPageSize == 0 || FSpareBuffers.size() >= most || Size != FPageSize) return false;
  FSpareBuffers.push_back({Buffer, Size});
  // Not to be touched until it is handed out again.
  ASAN_POISON_MEMORY_REGION(Buffer, FPageSize);
  return true;
}

void TVLMPageManager::TrimSpareBuffers() {
  for (const auto& s : FSessions)
    if (s->DirtyPages->Count() > 0) return;
  FreeSpareBuffers(static_cast<size_t>(FCacheCapacity));
}

void TVLMPageManager::FreeSpareBuffers(size_t Keep) {
  while (FSpareBuffers.size() > Keep) {
    const TSpareBuffer spare = FSpareBuffers.back();
    uint8_t* buffer = spare.Buffer;
    FSpareBuffers.pop_back();
    ASAN_UNPOISON_MEMORY_REGION(buffer, spare.Size);
    try {
      GlobalMemoryManager().FreeAndNillMem(buffer);
    } catch (...) {
      // An overrun was damage done while the page was in use; the block is
      // gone either way.
    }
  }
}

void TVLMPageManager::CheckNoUncommittedPages() const {
  for (const auto& s : FSessions)
    if (s->DirtyPages->Count() > 0) throw EVLMException(20097, "Cannot free non-committed pages");
}

int32_t TVLMPageManager::NewPageState() {
  return static_cast<int32_t>(FRandom() % 1073741823u);
}

bool TVLMPageManager::IsPageCurrentForSession(int32_t, TVLMPage*) { return false; }
void TVLMPageManager::SetPageCurrentForSession(int32_t, TVLMPage*) {}

TVLMSessionPageInfo* TVLMPageManager::FindSession(int32_t SessionID) {
  for (auto& s : FSessions)
    if (s->SessionID == SessionID) return s.get();
  return nullptr;
}

TVLMSessionPageInfo& TVLMPageManager::FindOrAddSession(int32_t SessionID) {
  if (TVLMSessionPageInfo* s = FindSession(SessionID)) return *s;
  auto info = std::make_unique<TVLMSessionPageInfo>();
  info->SessionID = SessionID;
  info->DirtyPages = std::make_unique<TVLMSortedPageList>();
  FSessions.push_back(std::move(info));
  return *FSessions.back();
}

namespace {

// The page object for a number about to be read into the cache. A cache
// that is full, with Pending more pages on their way, gives up its least
// recently used page nobody holds, page object and buffer, so that a walk
// that turns the cache over at every read allocates nothing.
std::unique_ptr<TVLMPage> PageToRead(TVLMSortedPageList& Cache, int32_t Capacity, size_t Pending,
                                     TVLMPageManager* Manager, int32_t SessionID, int32_t PageNo) {
  std::unique_ptr<TVLMPage> page;
  if (Cache.Count() + static_cast<int64_t>(Pending) >= Capacity) page = Cache.ExtractLeastRecentlyUsedFree();
  // A page read fills its whole buffer or fails and goes: clearing it first
  // is work thrown away on every read of a turning cache.
  if (page)
    page->Recycle(true);
  else
    page = std::make_unique<TVLMPage>(Manager);
  page->SetPageNo(PageNo);
  page->SetSessionID(SessionID);
  return page;
}

// A page read and checked goes into the cache, current for the session.
TVLMPage* CacheReadPage(TVLMSortedPageList& Cache, TVLMPageManager& Manager, int32_t SessionID,
                        std::unique_ptr<TVLMPage> Page) {
  TVLMPage* cached = Cache.Insert(std::move(Page));
  Manager.SetPageCurrentForSession(SessionID, cached);
  cached->SetParentList(&Cache);
  return cached;
}

}  // namespace

void TVLMPageManager::DropSharedPage(TVLMPage* Page) {
  std::unique_ptr<TVLMPage> dropped = FSharedPages->Extract(Page->PageNo());
  if (Page->UseCount() > 0) {
    Page->SetParentList(nullptr);
    FDetachedPages.push_back(std::move(dropped));
  }
}

TVLMPage* TVLMPageManager::GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize) {
  if (SessionID == -1) throw EVLMException(20186, "Invalid Session ID");
  TVLMSessionPageInfo& session = FindOrAddSession(SessionID);
  TVLMPage* page = session.DirtyPages->Find(PageNo);
  if (!page) {
    page = FSharedPages->Find(PageNo);
    if (page) {
      if (Synchronize && !IsPageCurrentForSession(SessionID, page)) {
        page->Synchronize();
        SetPageCurrentForSession(SessionID, page);
      }
      page->SetParentList(FSharedPages.get());
    } else {
      std::unique_ptr<TVLMPage> fresh = PageToRead(*FSharedPages, FCacheCapacity, 0, this, SessionID, PageNo);
      // The page is not in the cache until it has been read and checked, so
      // that a failed read never leaves a page that a later take would serve.
      LoadPage(fresh.get(), PageType);
      page = CacheReadPage(*FSharedPages, *this, SessionID, std::move(fresh));
    }
  }
  if (page->UseCount() > 0 && page->SessionID() != SessionID)
    throw EVLMException(20090, "Page is used by other session");
  page->SetSessionID(SessionID);
  if (page->UseCount() == 0) FTakenPages.push_back(page);
  page->SetUseCount(page->UseCount() + 1);
  return page;
}

void TVLMPageManager::ReadAhead(int32_t SessionID, int32_t PageNo, int32_t Count, uint16_t PageType) {
  Count = std::min(Count, FCacheCapacity / 2);
  if (Count < 2 || SessionID == -1) return;
  const TVLMSessionPageInfo* session = FindSession(SessionID);
  const auto missing = [&](int32_t n) {
    return MayReadAhead(n) && !FSharedPages->Find(n) && !(session && session->DirtyPages->Find(n));
  };
  std::vector<std::unique_ptr<TVLMPage>> fresh;
  std::vector<TVLMPage*> run;
  for (int32_t at = PageNo, end = PageNo + Count; at < end;) {
    if (!missing(at)) {
      ++at;
      continue;
    }
    fresh.clear();
    run.clear();
    for (; at < end && missing(at); ++at) {
      fresh.push_back(PageToRead(*FSharedPages, FCacheCapacity, fresh.size(), this, SessionID, at));
      run.push_back(fresh.back().get());
    }
    const size_t read = run.size() < 2 ? 0 : InternalReadPageRun(run.data(), run.size());
    for (size_t i = 0; i < read; ++i)
      if (FPageHeaderSize == 0 || fresh[i]->PageHeader()->PageType == PageType)
        CacheReadPage(*FSharedPages, *this, SessionID, std::move(fresh[i]));
  }
}

TVLMPage* TVLMPageManager::AddPage(int32_t SessionID, uint16_t PageType, bool FilledWhole) {
  TVLMSessionPageInfo& session = FindOrAddSession(SessionID);
  SpillChanges(session);
  auto fresh = std::make_unique<TVLMPage>(this);
  FAddingFilledPage = FilledWhole;
  try {
    InternalAddPage(fresh.get());
  } catch (...) {
    FAddingFilledPage = false;
    throw;
  }
  FAddingFilledPage = false;
  if (fresh->PageNo() == -1) throw EVLMException(20064, "Invalid page number");
  TVLMPage* page = fresh.get();
  page->SetUseCount(page->UseCount() + 1);
  page->SetIsDirty(true);
  page->SetReloaded(false);
  if (FPageHeaderSize > 0) {
    page->PageHeader()->PageType = PageType;
    page->PageHeader()->State = NewPageState();
  }
  page->SetParentList(session.DirtyPages.get());
  page->SetSessionID(SessionID);
  // A cached image of a number that was freed and is now handed out again is
  // stale: drop it.
  if (TVLMPage* stale = FSharedPages->Find(page->PageNo())) DropSharedPage(stale);
  session.DirtyPages->Insert(std::move(fresh));
  session.AddedPageNumbers.push_back(page->PageNo());
  FTakenPages.push_back(page);
  return page;
}

void TVLMPageManager::PutPage(TVLMPage* Page) {
  Page->SetUseCount(Page->UseCount() - 1);
  if (Page->UseCount() == 0) {
    Page->SetReloaded(false);
    if (!Page->IsDirty()) Page->ReleasedClean();
    const auto taken = std::find(FTakenPages.rbegin(), FTakenPages.rend(), Page);
    if (taken != FTakenPages.rend()) FTakenPages.erase(std::next(taken).base());
  }
  TVLMSortedPageList* shared = FSharedPages.get();
  if (Page->UseCount() == 0 && Page->ParentList() == nullptr) {
    // Detached from the cache while in use (replaced by a newer image): a
    // dirty one goes to its session unless that has the number already;
    // any other is freed here.
    const auto it = std::find_if(FDetachedPages.begin(), FDetachedPages.end(),
                                 [Page](const std::unique_ptr<TVLMPage>& p) { return p.get() == Page; });
    if (it == FDetachedPages.end()) return;
    std::unique_ptr<TVLMPage> detached = std::move(*it);
    FDetachedPages.erase(it);
    if (Page->IsDirty()) {
      TVLMSessionPageInfo& owner = FindOrAddSession(Page->SessionID());
      if (!owner.DirtyPages->Find(Page->PageNo())) {
        Page->SetParentList(owner.DirtyPages.get());
        owner.DirtyPages->Insert(std::move(detached));
      }
    }
    return;
  }
  if (Page->UseCount() == 0 && Page->ParentList() == shared) {
    if (Page->IsDirty()) {
      TVLMSessionPageInfo& owner = FindOrAddSession(Page->SessionID());
      Page->SetParentList(owner.DirtyPages.get());
      shared->MoveTo(*owner.DirtyPages, Page->PageNo());
    } else {
      shared->UpdateLRU(Page);
    }
  }
  // Over capacity: the least recently used pages that nobody holds go. A
  // full cache turns over one page per read, which is mostly the first in
  // the use order. Page itself may go, so it is not looked at again.
  if (Page->ParentList() != shared) return;
  while (shared->Count() > FCacheCapacity) {
    TVLMPage* victim = shared->FirstByLRU();
    while (victim && victim->UseCount() > 0) victim = shared->NextByLRU();
    if (!victim) break;
    shared->Delete(victim->PageNo());
  }
}

void TVLMPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
  FindOrAddSession(SessionID).RemovedPageNumbers.push_back(PageNo);
}

void TVLMPageManager::CheckCanApply(int32_t SessionID) {
  for (TVLMPage* p : FTakenPages)
    if (p->ParentList() == FSharedPages.get() && p->SessionID() == SessionID)
      throw EVLMException(20152, "Some session pages not released");
  TVLMSessionPageInfo* session = FindSession(SessionID);
  if (!session) return;
  session->DirtyPages->ForEach([](TVLMPage* p) {
    if (!p->IsDirty()) throw EVLMException(20085, "Invalid page");
    if (p->UseCount() > 0) throw EVLMException(20086, "Cannot write used page");
  });
}

void TVLMPageManager::ApplyChanges(int32_t SessionID, bool) {
  // Every refusal comes before anything is written, so that a caller's
  // mistake never leaves a half-applied commit.
  CheckCanApply(SessionID);
  TVLMSessionPageInfo* session = FindSession(SessionID);
  if (!session) return;
  ++FChangeCount;
  std::vector<int32_t> removed;
  removed.swap(session->RemovedPageNumbers);
  session->AddedPageNumbers.clear();
  session->WrittenOncePages.clear();
  session->WrittenOnceRemovedFrom = 0;
  InternalRemovePages(removed);
  for (int32_t pageNo : removed) {
    if (session->DirtyPages->Find(pageNo)) session->DirtyPages->Delete(pageNo);
    if (TVLMPage* p = FSharedPages->Find(pageNo)) DropSharedPage(p);
  }
  TVLMSortedPageList& dirty = *session->DirtyPages;
  WritePageRuns(dirty, dirty.PageNumbers(), [&](TVLMPage* p) {
    p->SetIsDirty(false);
    // Another session may have read the committed image of this number
    // meanwhile; the image just written replaces it.
    if (TVLMPage* stale = FSharedPages->Find(p->PageNo())) DropSharedPage(stale);
    // A page the session changed left the cache for its dirty list, and
    // reads filled its place meanwhile: the page just written, the one used
    // last, takes the place of the least recently used one nobody holds, so
    // that the next statement finds it without a read.
    if (FSharedPages->Count() >= FCacheCapacity) FSharedPages->ExtractLeastRecentlyUsedFree();
    if (FSharedPages->Count() < FCacheCapacity) {
      p->SetParentList(FSharedPages.get());
      dirty.MoveTo(*FSharedPages, p->PageNo());
    } else {
      dirty.Delete(p->PageNo());
    }
  });
  dirty.Clear();
  TrimSpareBuffers();
}

void TVLMPageManager::NoteOwnCommit(int32_t SessionID, uint64_t Before) {
  if (FChangeCount != Before + 1) return;
  if (FOwnCommits.Known && FOwnCommits.SessionID == SessionID && FOwnCommits.To == Before) {
    FOwnCommits.To = FChangeCount;
    return;
  }
  FOwnCommits.Known = true;
  FOwnCommits.SessionID = SessionID;
  FOwnCommits.From = Before;
  FOwnCommits.To = FChangeCount;
}

// Pages are written in number order, so the file is written front to back,
// a run of consecutive numbers at a time. Each leaves through Written as its
// run is written, so that an error part-way leaves the unwritten ones in
// place and nothing twice.
void TVLMPageManager::WritePageRuns(TVLMSortedPageList& Dirty, const std::vector<int32_t>& SortedPageNos,
                                    const std::function<void(TVLMPage*)>& Written) {
  // On the stack: a commit of a few pages allocates nothing for its runs.
  constexpr size_t kMostInRun = 256;
  TVLMPage* run[kMostInRun];
  size_t at = 0;
  while (at < SortedPageNos.size()) {
    size_t count = 0;
    for (; at < SortedPageNos.size() && count < kMostInRun; ++at) {
      TVLMPage* p = Dirty.Find(SortedPageNos[at]);
      if (!p) continue;
      if (count > 0 && p->PageNo() != run[count - 1]->PageNo() + 1) break;
      run[count++] = p;
    }
    if (count == 0) continue;
    InternalWritePages(run, count);
    for (size_t i = 0; i < count; ++i) Written(run[i]);
  }
}

// The page of a number that is not in memory, read and checked.
void TVLMPageManager::LoadPage(TVLMPage* Page, uint16_t PageType) {
  if (!InternalReadPage(Page))
    throw EVLMException(20299, "Error reading database file page. Page No: %d, type %d",
                        {Page->PageNo(), static_cast<int>(PageType)});
  if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && PageType != ptAnyPage && Page->PageHeader()->PageType != PageType)
    throw EVLMException(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                        {static_cast<int>(PageType), static_cast<int>(Page->PageHeader()->PageType)});
}

void TVLMPageManager::CancelChanges(int32_t SessionID) {
  TVLMSessionPageInfo* session = FindSession(SessionID);
  if (!session) return;
  ++FChangeCount;
  TVLMSortedPageList& dirty = *session->DirtyPages;
  dirty.ForEach([](TVLMPage* p) {
    if (!p->IsDirty()) throw EVLMException(20087, "Invalid index page");
    if (p->UseCount() > 0) throw EVLMException(20088, "Cannot remove used page");
  });
  dirty.Clear();
  std::vector<int32_t> added;
  added.swap(session->AddedPageNumbers);
  session->RemovedPageNumbers.clear();
  session->WrittenOncePages.clear();
  session->WrittenOnceRemovedFrom = 0;
  for (int32_t pageNo : added) InternalRemovePage(pageNo);
  TrimSpareBuffers();
}

}  // namespace vlm
