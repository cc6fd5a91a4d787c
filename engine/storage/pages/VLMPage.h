#pragma once
// One page of a page-structured store as its page manager hands it out: the
// page image (header, then data), its number, whether it is dirty, how many
// takes hold it, and the table states it was last validated under. Also the
// base of the objects that work on one page.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/pages/VLMPageManager.h"

namespace vlm {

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
  // Makes the page what a new page of its manager is after AllocPageBuffer:
  // no number, clean, not taken, no table states, its own buffer cleared
  // with a fresh header (a buffer of the store's is let go instead). The
  // page cache hands out its least recently used page so when it is full.
  // ForRead: the page is about to be read whole from its store (or fail and
  // go), so its buffer is neither cleared nor given a header first.
  void Recycle(bool ForRead = false);
  // ForRead as for Recycle: a spare buffer is taken as it is.
  void AllocPageBuffer(bool ForRead = false);
  // For a new page whose data the caller writes whole before anything else
  // sees the page: the buffer is taken without clearing its data, the
  // header is cleared and set as AllocPageBuffer sets it.
  void AllocPageBufferToFill();
  void FreeAndNilPageBuffer();
  void EnlargePageBuffer(int32_t BufferSize);
  // Multi-user refresh: reads the page again when another process wrote it.
  void Synchronize();
  bool GetTableState(int32_t SessionID, int32_t& TableState) const;
  void SetTableState(int32_t SessionID, int32_t TableState);
  // Multi-user: the period of the file's commit counter in which the image
  // was last found current (TVLMDiskPageManager::CheckFileState); 0 for
  // none.
  uint64_t FileEpoch() const { return FFileEpoch; }
  void SetFileEpoch(uint64_t Value) { FFileEpoch = Value; }

  TVLMPageManager* PageManager() const { return LPageManager; }
  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t Value) { FPageNo = Value; }
  uint8_t* PageBuffer() const { return FPageBuffer; }
  void SetPageBuffer(uint8_t* Value) {
    FPageBuffer = Value;
    FBufferSize = 0;
  }
  bool OwnBuffer() const { return FOwnBuffer; }
  void SetOwnBuffer(bool Value) { FOwnBuffer = Value; }
  bool IsDirty() const { return FIsDirty; }
  // Dirty or not, the change begun (BeforeChange) is over; a page written
  // (made clean) holds its store's image again.
  void SetIsDirty(bool Value) {
    FIsDirty = Value;
    FChangeBegun = false;
    if (!Value) FImageDiffers = false;
  }
  // The caller is about to change the page's bytes, which it does only
  // after this call: a clean page still holds its store's image, which the
  // store may keep for the commit's journal (TVLMPageManager::KeepCleanImage),
  // once per change.
  void BeforeChange() {
    if (FIsDirty || FChangeBegun) return;
    FChangeBegun = true;
    if (!FImageDiffers) LPageManager->KeepCleanImage(this);
  }
  // The last take of the page went without the change begun making it
  // dirty (it stopped half way, or changed nothing): its bytes may no
  // longer be its store's, so none are kept of it until it is written.
  void ReleasedClean() {
    if (!FChangeBegun) return;
    FChangeBegun = false;
    FImageDiffers = true;
  }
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
  // The size of the buffer the page allocated itself; 0 for one it was
  // handed. Known here, the buffer's own block need not be read to learn it
  // when the page goes: that block has mostly left the processor's cache.
  int64_t FBufferSize = 0;
  bool FIsDirty = false;
  bool FChangeBegun = false;
  bool FImageDiffers = false;
  int32_t FUseCount = 0;
  TVLMSortedPageList* FParentList = nullptr;
  int32_t FSessionID = 0;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  uint64_t FFileEpoch = 0;
  std::vector<TVLMPageTableStateInfo> FTableStates;
};

// Base of the objects that work on one page (B-tree pages and the like). It
// holds its page through a handle, so the page is released when the object
// goes; a controller without a page serves as a prototype.
class TVLMPageController {
public:
  virtual ~TVLMPageController() = default;

  TVLMPage* Page() const { return FHandle.Get(); }
  // Holds this take from now on; the page held before is released.
  void SetPage(TVLMPageHandle Value) { FHandle = std::move(Value); }
  int32_t PageNo() const { return Page()->PageNo(); }
  void SetPageNo(int32_t Value) { Page()->SetPageNo(Value); }
  uint16_t PageSize() const { return Page()->PageSize(); }
  uint8_t* PageBuffer() const { return Page()->PageBuffer(); }
  void SetPageBuffer(uint8_t* Value) { Page()->SetPageBuffer(Value); }
  bool OwnBuffer() const { return Page()->OwnBuffer(); }
  void SetOwnBuffer(bool Value) { Page()->SetOwnBuffer(Value); }
  bool IsDirty() const { return Page()->IsDirty(); }
  void SetIsDirty(bool Value) { Page()->SetIsDirty(Value); }
  void BeforeChange() { Page()->BeforeChange(); }
  int32_t UseCount() const { return Page()->UseCount(); }
  void SetUseCount(int32_t Value) { Page()->SetUseCount(Value); }
  TVLMPageManager* PageManager() const { return Page()->PageManager(); }
  uint8_t* PageData() const { return Page()->PageData(); }
  int32_t PageDataSize() const { return Page()->PageDataSize(); }
  void EnlargePageBuffer(int32_t BufferSize) { Page()->EnlargePageBuffer(BufferSize); }

private:
  TVLMPageHandle FHandle;
};

// Asked for at every entry a page view touches: kept inline.
inline uint16_t TVLMPage::PageSize() const { return LPageManager->PageSize(); }
inline uint16_t TVLMPage::PageHeaderSize() const { return LPageManager->PageHeaderSize(); }

}  // namespace vlm
