/*
 * Gives a page its memory and takes it away again: a buffer comes from the manager's spares first
 * and from the global memory manager otherwise, and goes back the same way. The ownership flag
 * decides whether a buffer is given back or merely forgotten, and the recorded size whether the
 * manager will keep it. Table states per session are held beside the image and go when the page is
 * recycled.
 */
#include "engine/storage/pages/VLMPage.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"

namespace vlm {

TVLMPage::TVLMPage(TVLMPageManager* PageManager) : LPageManager(PageManager) {}

TVLMPage::~TVLMPage() {
  if (FOwnBuffer && FPageBuffer) {
    try {
      // True means the manager now owns the buffer, so it is freed here only on false.
      if (!LPageManager->KeepSpareBuffer(FPageBuffer, FBufferSize)) {
        void* p = FPageBuffer;
        GlobalMemoryManager().FreeAndNillMem(p);
      }
    } catch (...) {
      // A destructor cannot report; the overrun was already damage done.
    }
  }
  FPageBuffer = nullptr;
}

void TVLMPage::InitHeader() {
  if (!FPageBuffer || PageHeaderSize() < VLMPageHeaderSize) return;
  TVLMDiskPageHeader* h = PageHeader();
  std::memcpy(h->Signature, "VLMP", 4);
  h->State = 0;
  h->PageType = ptUnknown;
  h->NextPageNo = -1;
  h->CRC32 = 0;
  h->CRCType = 0;
  h->HashType = 0;
  h->Cipherype = 0;
  h->MACType = 0;
  h->ObjectID = -1;
  h->RecordID.PageNo = -1;
  h->RecordID.PageItemNo = 0;
}

void TVLMPage::ClearPageBuffer() {
  if (FPageBuffer) std::memset(FPageBuffer, 0, PageSize());
}

void TVLMPage::Recycle(bool ForRead) {
  FPageNo = -1;
  FIsDirty = false;
  FChangeBegun = false;
  FImageDiffers = false;
  FUseCount = 0;
  FParentList = nullptr;
  FSessionID = 0;
  FReloaded = false;
  FEncryptionEnabled = true;
  FFileEpoch = 0;
  FTableStates.clear();
  if (FOwnBuffer && FPageBuffer) {
    // The old bytes stay in place, header included, until the read overwrites them.
    if (ForRead) return;
    ClearPageBuffer();
    InitHeader();
  } else {
    FPageBuffer = nullptr;
    FBufferSize = 0;
    FOwnBuffer = true;
  }
}

void TVLMPage::AllocPageBuffer(bool ForRead) {
  // A buffer the page holds already (a page the cache recycled) goes first.
  FreeAndNilPageBuffer();
  // Spares are handed out last in, first out, so a buffer just given back above can return at
  // once.
  FPageBuffer = LPageManager->TakeSpareBuffer(!ForRead);
  if (!FPageBuffer) FPageBuffer = static_cast<uint8_t*>(GlobalMemoryManager().AllocMem(PageSize()));
  FBufferSize = PageSize();
  FOwnBuffer = true;
  if (!ForRead) InitHeader();
}

void TVLMPage::AllocPageBufferToFill() {
  FreeAndNilPageBuffer();
  FPageBuffer = LPageManager->TakeSpareBuffer(false);
  if (!FPageBuffer) FPageBuffer = static_cast<uint8_t*>(GlobalMemoryManager().GetMem(PageSize()));
  FBufferSize = PageSize();
  FOwnBuffer = true;
  std::memset(FPageBuffer, 0, PageHeaderSize());
  InitHeader();
}

void TVLMPage::FreeAndNilPageBuffer() {
  if (FPageBuffer && FOwnBuffer && !LPageManager->KeepSpareBuffer(FPageBuffer, FBufferSize)) {
    void* p = FPageBuffer;
    // Cleared before the free, so that an exception from it leaves no pointer to a freed block.
    FPageBuffer = nullptr;
    GlobalMemoryManager().FreeAndNillMem(p);
  }
  FPageBuffer = nullptr;
  FBufferSize = 0;
}

void TVLMPage::EnlargePageBuffer(int32_t BufferSize) {
  if (!FPageBuffer) throw EVLMException(20038, "Invalid page buffer. Buffer is Nil");
  if (BufferSize < PageSize()) throw EVLMException(20039, "Invalid page modification");
  if (FOwnBuffer) {
    // Once larger than PageSize, the buffer no longer qualifies as a spare and is freed when the
    // page lets go of it.
    GlobalMemoryManager().ReallocMem(FPageBuffer, BufferSize, false);
    FBufferSize = BufferSize;
  } else {
    auto* fresh = static_cast<uint8_t*>(GlobalMemoryManager().GetMem(BufferSize));
    // The handed-in buffer is left to its owner; only the copy belongs to the page.
    std::memcpy(fresh, FPageBuffer, PageSize());
    FPageBuffer = fresh;
    FBufferSize = BufferSize;
    FOwnBuffer = true;
  }
}

void TVLMPage::Synchronize() { LPageManager->SynchronizePage(this); }

bool TVLMPage::GetTableState(int32_t SessionID, int32_t& TableState) const {
  // Session -2 maps to index 0 and session 3 to 5; the 64-bit sum cannot overflow for the highest
  // session numbers.
  const int64_t index = int64_t{SessionID} + 2;
  if (index < 0 || index >= static_cast<int64_t>(FTableStates.size())) return false;
  const TVLMPageTableStateInfo& info = FTableStates[static_cast<size_t>(index)];
  TableState = info.TableState;
  return info.IsTableStateValueAssigned;
}

void TVLMPage::SetTableState(int32_t SessionID, int32_t TableState) {
  const int64_t index = int64_t{SessionID} + 2;
  if (index < 0) return;
  // Entries skipped over stay unassigned: session 3 on an empty list makes six entries, and
  // GetTableState answers false for the first five.
  if (index >= static_cast<int64_t>(FTableStates.size())) FTableStates.resize(static_cast<size_t>(index) + 1);
  FTableStates[static_cast<size_t>(index)] = {TableState, true};
}

}  // namespace vlm
