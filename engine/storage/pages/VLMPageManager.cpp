#include "engine/storage/pages/VLMPageManager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/storage/pages/VLMPage.h"

namespace vlm {

TVLMPageManager::TVLMPageManager() : FSharedPages(std::make_unique<TVLMSortedPageList>(0)) {
  const int64_t capacity = GlobalMemoryManager().GetFreeMemorySize() / 65536;
  FCacheCapacity = static_cast<int32_t>(std::clamp<int64_t>(capacity, 0, 1000));
  FRandom.seed(std::random_device{}());
}

TVLMPageManager::~TVLMPageManager() {
  for (auto& s : FSessions) {
    for (int32_t i = 0; i < s->DirtyPages->Count(); ++i) delete s->DirtyPages->Items(i);
    s->DirtyPages->Clear();
  }
  for (int32_t i = 0; i < FSharedPages->Count(); ++i) delete FSharedPages->Items(i);
  FSharedPages->Clear();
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
  info->DirtyPages = std::make_unique<TVLMSortedPageList>(0);
  FSessions.push_back(std::move(info));
  return *FSessions.back();
}

void TVLMPageManager::DropSharedPage(TVLMPage* Page) {
  FSharedPages->Delete(Page->PageNo());
  if (Page->UseCount() > 0)
    Page->SetParentList(nullptr);
  else
    delete Page;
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
      auto fresh = std::make_unique<TVLMPage>(this);
      fresh->SetPageNo(PageNo);
      fresh->SetSessionID(SessionID);
      // The page is not in the cache until it has been read and checked, so
      // that a failed read never leaves a page that a later take would serve.
      if (!InternalReadPage(fresh.get()))
        throw EVLMException(20299, "Error reading database file page. Page No: %d, type %d",
                            {PageNo, static_cast<int>(PageType)});
      if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && PageType != ptAnyPage &&
          fresh->PageHeader()->PageType != PageType)
        throw EVLMException(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                            {static_cast<int>(PageType), static_cast<int>(fresh->PageHeader()->PageType)});
      page = fresh.release();
      FSharedPages->Insert(page);
      SetPageCurrentForSession(SessionID, page);
      page->SetParentList(FSharedPages.get());
    }
  }
  if (page->UseCount() > 0 && page->SessionID() != SessionID)
    throw EVLMException(20090, "Page is used by other session");
  page->SetSessionID(SessionID);
  if (page->UseCount() == 0) FTakenPages.push_back(page);
  page->SetUseCount(page->UseCount() + 1);
  return page;
}

TVLMPage* TVLMPageManager::AddPage(int32_t SessionID, uint16_t PageType) {
  TVLMSessionPageInfo& session = FindOrAddSession(SessionID);
  auto fresh = std::make_unique<TVLMPage>(this);
  InternalAddPage(fresh.get());
  if (fresh->PageNo() == -1) throw EVLMException(20064, "Invalid page number");
  TVLMPage* page = fresh.release();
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
  session.DirtyPages->Insert(page);
  session.AddedPageNumbers.push_back(page->PageNo());
  FTakenPages.push_back(page);
  return page;
}

void TVLMPageManager::PutPage(TVLMPage* Page) {
  Page->SetUseCount(Page->UseCount() - 1);
  if (Page->UseCount() == 0) {
    Page->SetReloaded(false);
    const auto taken = std::find(FTakenPages.rbegin(), FTakenPages.rend(), Page);
    if (taken != FTakenPages.rend()) FTakenPages.erase(std::next(taken).base());
  }
  TVLMSortedPageList* shared = FSharedPages.get();
  if (Page->UseCount() == 0 && Page->ParentList() == nullptr) {
    // Detached from the cache while in use (replaced by a newer image).
    if (Page->IsDirty()) {
      TVLMSessionPageInfo& owner = FindOrAddSession(Page->SessionID());
      if (owner.DirtyPages->Find(Page->PageNo())) {
        delete Page;
      } else {
        owner.DirtyPages->Insert(Page);
        Page->SetParentList(owner.DirtyPages.get());
      }
    } else {
      delete Page;
    }
    return;
  }
  if (Page->UseCount() == 0 && Page->ParentList() == shared) {
    if (Page->IsDirty()) {
      shared->Delete(Page->PageNo());
      TVLMSessionPageInfo& owner = FindOrAddSession(Page->SessionID());
      owner.DirtyPages->Insert(Page);
      Page->SetParentList(owner.DirtyPages.get());
    } else {
      shared->UpdateLRU(Page);
    }
  }
  if (Page->ParentList() == shared && shared->Count() > FCacheCapacity) {
    std::vector<TVLMPage*> victims;
    int32_t remaining = shared->Count();
    for (TVLMPage* p = shared->FirstByLRU(); p && remaining > FCacheCapacity; p = shared->NextByLRU()) {
      if (p->UseCount() == 0) {
        victims.push_back(p);
        --remaining;
      }
    }
    for (TVLMPage* p : victims) {
      shared->Delete(p->PageNo());
      delete p;
    }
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
  TVLMSortedPageList& dirty = *session->DirtyPages;
  for (int32_t i = 0; i < dirty.Count(); ++i) {
    TVLMPage* p = dirty.Items(i);
    if (!p->IsDirty()) throw EVLMException(20085, "Invalid page");
    if (p->UseCount() > 0) throw EVLMException(20086, "Cannot write used page");
  }
}

void TVLMPageManager::ApplyChanges(int32_t SessionID) {
  // Every refusal comes before anything is written, so that a caller's
  // mistake never leaves a half-applied commit.
  CheckCanApply(SessionID);
  TVLMSessionPageInfo* session = FindSession(SessionID);
  if (!session) return;
  std::vector<int32_t> removed;
  removed.swap(session->RemovedPageNumbers);
  session->AddedPageNumbers.clear();
  for (int32_t pageNo : removed) {
    InternalRemovePage(pageNo);
    if (TVLMPage* p = session->DirtyPages->Find(pageNo)) {
      session->DirtyPages->Delete(pageNo);
      delete p;
    }
    if (TVLMPage* p = FSharedPages->Find(pageNo)) DropSharedPage(p);
  }
  TVLMSortedPageList& dirty = *session->DirtyPages;
  // Pages leave the dirty list one by one as they are written, so that an
  // error part-way leaves the unwritten ones in place and nothing twice.
  while (dirty.Count() > 0) {
    TVLMPage* p = dirty.Items(0);
    InternalWritePage(p);
    p->SetIsDirty(false);
    dirty.Delete(p->PageNo());
    // Another session may have read the committed image of this number
    // meanwhile; the image just written replaces it.
    if (TVLMPage* stale = FSharedPages->Find(p->PageNo())) DropSharedPage(stale);
    if (FSharedPages->Count() < FCacheCapacity) {
      p->SetParentList(FSharedPages.get());
      FSharedPages->Insert(p);
    } else {
      delete p;
    }
  }
  dirty.Clear();
}

void TVLMPageManager::CancelChanges(int32_t SessionID) {
  TVLMSessionPageInfo* session = FindSession(SessionID);
  if (!session) return;
  TVLMSortedPageList& dirty = *session->DirtyPages;
  for (int32_t i = 0; i < dirty.Count(); ++i) {
    TVLMPage* p = dirty.Items(i);
    if (!p->IsDirty()) throw EVLMException(20087, "Invalid index page");
    if (p->UseCount() > 0) throw EVLMException(20088, "Cannot remove used page");
  }
  for (int32_t i = 0; i < dirty.Count(); ++i) delete dirty.Items(i);
  dirty.Clear();
  std::vector<int32_t> added;
  added.swap(session->AddedPageNumbers);
  session->RemovedPageNumbers.clear();
  for (int32_t pageNo : added) InternalRemovePage(pageNo);
}

}  // namespace vlm
