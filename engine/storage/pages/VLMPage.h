#pragma once
// Pages and the page manager that every page-structured store (database
// file, MEMORY and TEMP databases) is reached through. Clean pages live in a
// cache shared by all sessions of a store; a page that a session changed or
// allocated stays private to that session until it commits (ApplyChanges) or
// rolls back (CancelChanges).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "engine/storage/file/VLMFileFormat.h"

namespace vlm {

class TVLMPageManager;
class TVLMSortedPageList;

struct TVLMPageTableStateInfo {
  int32_t TableState = 0;
  bool IsTableStateValueAssigned = false;
};

class TVLMPage {
public:
  explicit TVLMPage(TVLMPageManager* PageManager);
  ~TVLMPage();
  TVLMPage(const TVLMPage&) = delete;
  TVLMPage& operator=(const TVLMPage&) = delete;

  void InitHeader();
  void ClearPageBuffer();
  void AllocPageBuffer();
  void FreeAndNilPageBuffer();
  void EnlargePageBuffer(int32_t BufferSize);
  // Multi-user refresh: reads the page again when another process wrote it.
  void Synchronize();
  bool GetTableState(int32_t SessionID, int32_t& TableState) const;
  void SetTableState(int32_t SessionID, int32_t TableState);

  TVLMPageManager* PageManager() const { return LPageManager; }
  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t Value) { FPageNo = Value; }
  uint8_t* PageBuffer() const { return FPageBuffer; }
  void SetPageBuffer(uint8_t* Value) { FPageBuffer = Value; }
  bool OwnBuffer() const { return FOwnBuffer; }
  void SetOwnBuffer(bool Value) { FOwnBuffer = Value; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  int32_t UseCount() const { return FUseCount; }
  void SetUseCount(int32_t Value) { FUseCount = Value; }
  int32_t SessionID() const { return FSessionID; }
  void SetSessionID(int32_t Value) { FSessionID = Value; }
  bool Reloaded() const { return FReloaded; }
  void SetReloaded(bool Value) { FReloaded = Value; }
  bool EncryptionEnabled() const { return FEncryptionEnabled; }
  void SetEncryptionEnabled(bool Value) { FEncryptionEnabled = Value; }
  TVLMSortedPageList* ParentList() const { return FParentList; }
  void SetParentList(TVLMSortedPageList* Value) { FParentList = Value; }

  TVLMDiskPageHeader* PageHeader() const { return reinterpret_cast<TVLMDiskPageHeader*>(FPageBuffer); }
  uint16_t PageSize() const;
  uint16_t PageHeaderSize() const;
  uint8_t* PageData() const { return FPageBuffer + PageHeaderSize(); }
  int32_t PageDataSize() const { return PageSize() - PageHeaderSize(); }

private:
  TVLMPageManager* LPageManager;
  int32_t FPageNo = -1;
  uint8_t* FPageBuffer = nullptr;
  bool FOwnBuffer = true;
  bool FIsDirty = false;
  int32_t FUseCount = 0;
  TVLMSortedPageList* FParentList = nullptr;
  int32_t FSessionID = 0;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  std::vector<TVLMPageTableStateInfo> FTableStates;
};

// Base of the objects that work on one page (B-tree pages and the like).
class TVLMPageController {
public:
  virtual ~TVLMPageController() = default;

  TVLMPage* Page() const { return LPage; }
  void SetPage(TVLMPage* Value) { LPage = Value; }
  int32_t PageNo() const { return LPage->PageNo(); }
  void SetPageNo(int32_t Value) { LPage->SetPageNo(Value); }
  uint16_t PageSize() const { return LPage->PageSize(); }
  uint8_t* PageBuffer() const { return LPage->PageBuffer(); }
  void SetPageBuffer(uint8_t* Value) { LPage->SetPageBuffer(Value); }
  bool OwnBuffer() const { return LPage->OwnBuffer(); }
  void SetOwnBuffer(bool Value) { LPage->SetOwnBuffer(Value); }
  bool IsDirty() const { return LPage->IsDirty(); }
  void SetIsDirty(bool Value) { LPage->SetIsDirty(Value); }
  int32_t UseCount() const { return LPage->UseCount(); }
  void SetUseCount(int32_t Value) { LPage->SetUseCount(Value); }
  TVLMPageManager* PageManager() const { return LPage->PageManager(); }
  uint8_t* PageData() const { return LPage->PageData(); }
  int32_t PageDataSize() const { return LPage->PageDataSize(); }
  void EnlargePageBuffer(int32_t BufferSize) { LPage->EnlargePageBuffer(BufferSize); }

protected:
  TVLMPage* LPage = nullptr;
};

struct TVLMPageElement {
  TVLMPage* Page = nullptr;
  int64_t LRUCount = 0;
};

// Pages ordered by page number, each with a use stamp for LRU eviction.
// The list does not own its pages.
class TVLMSortedPageList {
public:
  explicit TVLMSortedPageList(int32_t Size = 0);

  void SetSize(int32_t NewSize);
  TVLMPage* Find(int32_t PageNo) const;
  void Insert(TVLMPage* Page);
  void Delete(int32_t PageNo);
  void Clear() {
    ItemCount = 0;
    ByStamp.clear();
    FNewest = nullptr;
  }
  TVLMPage* FirstByLRU();
  TVLMPage* NextByLRU();
  void UpdateLRU(TVLMPage* Page);

  int32_t Count() const { return ItemCount; }
  TVLMPage* Items(int32_t Index) const { return ValueItems[static_cast<size_t>(Index)].Page; }

private:
  // Index of an equal key, or where the key would be inserted.
  int32_t Position(int32_t PageNo, bool& Found) const;

  std::vector<int32_t> KeyItems;
  int32_t ItemCount = 0;
  int32_t AllocBy = 1000;
  int32_t deAllocBy = 1000;
  int32_t MaxAllocBy = 10000;
  int32_t AllocItemCount = 0;
  int64_t LRUCount = 0;
  int64_t LRULastFound = 0;
  std::vector<TVLMPageElement> ValueItems;
  // The same pages ordered by use stamp, so that eviction finds the least
  // recently used page without scanning the whole cache.
  std::map<int64_t, TVLMPage*> ByStamp;
  // The page stamped last: using it again changes no order, which spares
  // the bookkeeping while a scan reads one page record after record.
  TVLMPage* FNewest = nullptr;
};

struct TVLMSessionPageInfo {
  int32_t SessionID = 0;
  std::unique_ptr<TVLMSortedPageList> DirtyPages;
  std::vector<int32_t> AddedPageNumbers;
  std::vector<int32_t> RemovedPageNumbers;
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
  virtual bool InternalReadPage(TVLMPage* Page) = 0;
  virtual void InternalWritePage(TVLMPage* Page) = 0;
  virtual void RemovePage(int32_t SessionID, int32_t PageNo);
  virtual TVLMPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize);
  virtual void ApplyChanges(int32_t SessionID);
  // Brings a shared page up to date with what other processes wrote; the
  // stores that are not shared between processes have nothing to do.
  virtual void SynchronizePage(TVLMPage* Page) { (void)Page; }

  TVLMPage* AddPage(int32_t SessionID, uint16_t PageType);
  void PutPage(TVLMPage* Page);
  void CancelChanges(int32_t SessionID);

  uint16_t PageSize() const { return FPageSize; }
  uint16_t PageHeaderSize() const { return FPageHeaderSize; }
  uint16_t PageDataSize() const { return FPageDataSize; }
  int32_t PageCount() { return GetPageCount(); }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }
  bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool Value) { FIgnoreCRCErrors = Value; }
  int32_t CacheCapacity() const { return FCacheCapacity; }
  const TVLMSortedPageList& SharedPages() const { return *FSharedPages; }
  std::recursive_mutex& CSect() { return FCSect; }

  // The first State of a newly allocated page: pseudo-random below 1073741823.
  int32_t NewPageState();

protected:
  // Raises what ApplyChanges would refuse (20152, 20085, 20086).
  void CheckCanApply(int32_t SessionID);
  TVLMSessionPageInfo* FindSession(int32_t SessionID);
  TVLMSessionPageInfo& FindOrAddSession(int32_t SessionID);
  // Frees a shared page that another page of its number replaces; a page
  // still in use is only detached and freed at its last PutPage.
  void DropSharedPage(TVLMPage* Page);

  std::recursive_mutex FCSect;
  int32_t FCacheCapacity = 0;
  std::unique_ptr<TVLMSortedPageList> FSharedPages;
  std::vector<std::unique_ptr<TVLMSessionPageInfo>> FSessions;
  // Every page taken and not yet released, so that a commit checks the few
  // pages in use instead of the whole cache. Pages are mostly released in
  // the reverse order of their taking, so the newest come last.
  std::vector<TVLMPage*> FTakenPages;
  uint16_t FPageSize = 0;
  uint16_t FPageHeaderSize = 0;
  uint16_t FPageDataSize = 0;
  int32_t FPageCount = 0;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;
  std::minstd_rand FRandom;
};

// Asked for at every entry a page view touches: kept inline.
inline uint16_t TVLMPage::PageSize() const { return LPageManager->PageSize(); }
inline uint16_t TVLMPage::PageHeaderSize() const { return LPageManager->PageHeaderSize(); }

}  // namespace vlm
