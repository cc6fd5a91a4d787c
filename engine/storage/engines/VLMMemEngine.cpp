/*
 * Keeps table records and fixed-size pages in memory blocks instead of a file. The record store
 * lays records out in numbered slots of one growing buffer, with a parallel bit array that marks
 * deleted slots; a record's ID is its slot number in PageNo, with PageItemNo 0. Adding, updating
 * and deleting move TableState, while reading and record numbering work from the first and last
 * live slot and the delete bits. The page store hands pages direct pointers to its own 4096-byte
 * blocks, tracks used pages in a bit map, and can be written to a stream and read back in the same
 * field order.
 */
#include "engine/storage/engines/VLMMemEngine.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStream.h"

namespace vlm {

namespace {

// Allocates a zeroed block the first time, then reallocates clearing the tail.
void Grow(uint8_t*& Buffer, int64_t Size) {
  if (Buffer == nullptr)
    Buffer = GlobalMemoryManager().AllocMemAs<uint8_t>(Size);
  else
    GlobalMemoryManager().ReallocMem(Buffer, Size, true);
}

}  // namespace

// ------------------------------------------------- TVLMMemoryRecordManager

TVLMMemoryRecordManager::TVLMMemoryRecordManager(int32_t aRecordBufferSize, int32_t AllocRecordsBy)
    : FAllocRecordsBy(AllocRecordsBy > 0 ? AllocRecordsBy : 1) {
  if (aRecordBufferSize <= 0) throw EVLMException(10011, "Invalid record size = 0");
  RecordBufferSize = aRecordBufferSize;
  // For each value of a delete-flag byte, the table holds its number of clear bits, which is the
  // number of slots not marked deleted. A byte of 0x05 has two bits set and so stands for 6.
  for (int b = 0; b < 256; ++b) {
    int zeros = 0;
    for (int bit = 0; bit < 8; ++bit)
      if ((b & (1 << bit)) == 0) ++zeros;
    FBitsTable[b] = static_cast<uint8_t>(zeros);
  }
}

TVLMMemoryRecordManager::~TVLMMemoryRecordManager() {
  // Freeing can raise, and an exception that leaves a destructor ends the program, so it is
  // swallowed here.
  try {
    Empty(-2);
  } catch (...) {
  }
}

// Drops all records and both buffers, and sets TableState back to 0 rather than moving it on.
// FNoRecordsDeleted is left as it is: after an earlier delete, record numbers are still counted
// from the flags, with the same result.
void TVLMMemoryRecordManager::Empty(int32_t SessionID) {
  (void)SessionID;
  FAllocatedRecordCount = 0;
  RecordCount = 0;
  FFirstRecordID = 0;
  FLastRecordID = 0;
  TableState = 0;
  GlobalMemoryManager().FreeAndNillMem(FRecordBuffer);
  GlobalMemoryManager().FreeAndNillMem(FDeleteFlagBuffer);
}

bool TVLMMemoryRecordManager::IsDeleted(int32_t Slot) const {
  // A slot outside the buffer counts as deleted, so a scan that relies on this test alone does not
  // stop at the buffer's end; its caller must know that a live slot lies ahead.
  if (Slot < 0 || Slot >= FAllocatedRecordCount) return true;
  return (FDeleteFlagBuffer[Slot / 8] & (1u << (Slot % 8))) != 0;
}

void TVLMMemoryRecordManager::SetDeleted(int32_t Slot, bool Value) {
  // Slot 10 is bit 2 of byte 1. The range is not checked here: callers pass a slot they have just
  // allocated or found live.
  uint8_t& b = FDeleteFlagBuffer[Slot / 8];
  const auto mask = static_cast<uint8_t>(1u << (Slot % 8));
  b = Value ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

// The result points into the store's own buffer, so it holds only until an AddRecord that grows
// the buffer, or Empty, moves or frees it. A slot that is not live gives null.
const uint8_t* TVLMMemoryRecordManager::StoredRecord(int32_t Slot) const {
  return IsLiveSlot(Slot) ? SlotPtr(Slot) : nullptr;
}

bool TVLMMemoryRecordManager::AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) {
  (void)SessionID;
  try {
    if (RecordBuffer == nullptr) return false;
    // New records go right after the last live slot, and holes further down are not filled. With
    // slots 0 to 4 live, deleting 4 brings the last slot down to 3, and the next record gets ID 4
    // again. An emptied store starts over at slot 0.
    const int32_t slot = RecordCount > 0 ? FLastRecordID + 1 : 0;
    if (slot >= FAllocatedRecordCount) {
      // Tested by subtraction, because the sum itself could overflow int32.
      if (FAllocatedRecordCount > INT32_MAX - FAllocRecordsBy) return false;
      const int32_t newCount = FAllocatedRecordCount + FAllocRecordsBy;
      // Both buffers grow together; the delete flags of new slots are clear.
      Grow(FRecordBuffer, int64_t{newCount} * RecordBufferSize);
      // One bit per slot, rounded up to whole bytes: 100 slots take 13 bytes.
      Grow(FDeleteFlagBuffer, (int64_t{newCount} + 7) / 8);
      // Raised only after both buffers have grown. If the second growth fails, the old count
      // stands and no slot without a delete flag comes into use.
      FAllocatedRecordCount = newCount;
    }
    std::memcpy(SlotPtr(slot), RecordBuffer, static_cast<size_t>(RecordBufferSize));
    // The slot may have held a record that was deleted, in which case its flag is still set.
    SetDeleted(slot, false);
    if (RecordCount == 0) {
      FFirstRecordID = slot;
      FLastRecordID = slot;
    } else {
      FFirstRecordID = std::min(FFirstRecordID, slot);
      FLastRecordID = std::max(FLastRecordID, slot);
    }
    ++RecordCount;
    ++TableState;
    RecordID.PageNo = slot;
    RecordID.PageItemNo = 0;
    return true;
  } catch (...) {
    return false;
  }
}

bool TVLMMemoryRecordManager::UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TVLMPageItemID& RecordID) {
  (void)SessionID;
  if (RecordBuffer == nullptr || !IsLiveSlot(RecordID.PageNo)) return false;
  std::memcpy(SlotPtr(RecordID.PageNo), RecordBuffer, static_cast<size_t>(RecordBufferSize));
  ++TableState;
  return true;
}

bool TVLMMemoryRecordManager::DeleteRecord(int32_t SessionID, TVLMPageItemID& RecordID) {
  (void)SessionID;
  // Cleared even when the delete is then refused.
  RecordID.PageItemNo = 0;
  const int32_t slot = RecordID.PageNo;
  if (!IsLiveSlot(slot)) return false;
  SetDeleted(slot, true);
  // Lowered before the scans below: a count still above zero proves that another live slot exists,
  // and that slot is what ends each loop. The bytes of the deleted record stay in its slot.
  --RecordCount;
  if (RecordCount > 0) {
    if (slot == FFirstRecordID)
      while (IsDeleted(FFirstRecordID)) ++FFirstRecordID;
    if (slot == FLastRecordID)
      while (IsDeleted(FLastRecordID)) --FLastRecordID;
  } else {
    FFirstRecordID = 0;
    FLastRecordID = 0;
  }
  // From now on slot and record number can differ, so the direct conversion in RecordIDToRecNo and
  // RecNoToRecordID no longer applies.
  FNoRecordsDeleted = false;
  ++TableState;
  return true;
}

// Counts the live slots up to and including Slot. With only slot 2 deleted, slot 10 gives 7 from
// the first byte plus 3 from bits 0 to 2 of the second, so record number 10. A deleted slot gets
// the number of the live record before it, or 0 if there is none.
int64_t TVLMMemoryRecordManager::RecordIDToRecNo(int32_t Slot) const {
  if (Slot < 0 || Slot >= FAllocatedRecordCount) return -1;
  if (FNoRecordsDeleted) return int64_t{Slot} + 1;
  int64_t live = 0;
  const int32_t wholeBytes = Slot / 8;
  for (int32_t i = 0; i < wholeBytes; ++i) live += FBitsTable[FDeleteFlagBuffer[i]];
  const uint8_t last = FDeleteFlagBuffer[wholeBytes];
  for (int32_t bit = 0; bit <= Slot % 8; ++bit)
    if ((last & (1u << bit)) == 0) ++live;
  return live;
}

int32_t TVLMMemoryRecordManager::RecNoToRecordID(int64_t RecNo) const {
  // Turned into a zero-based count of live slots to pass. With only slot 2 deleted, record 10
  // gives n = 9: the first byte accounts for 7, then bits 0 and 1 of the second bring the count to
  // 9, and bit 2 is the answer, slot 10.
  const int64_t n = RecNo - 1;
  if (n < 0 || n >= RecordCount) return -1;
  if (FNoRecordsDeleted) return static_cast<int32_t>(n);
  // Whole bytes are summed through the zero-bit table until the byte that
  // holds the wanted live slot, which is then walked bit by bit.
  const int32_t byteCount = (FAllocatedRecordCount + 7) / 8;
  int64_t live = 0;
  for (int32_t i = 0; i < byteCount; ++i) {
    const uint8_t b = FDeleteFlagBuffer[i];
    if (live + FBitsTable[b] <= n) {
      live += FBitsTable[b];
      continue;
    }
    for (int32_t bit = 0; bit < 8; ++bit) {
      if ((b & (1u << bit)) != 0) continue;
      if (live == n) {
        const int32_t slot = i * 8 + bit;
        return slot < FAllocatedRecordCount ? slot : -1;
      }
      ++live;
    }
  }
  return -1;
}

int64_t TVLMMemoryRecordManager::GetApproximateRecNo(int32_t SessionID, const TVLMPageItemID& RecordID) {
  (void)SessionID;
  if (RecordCount == 0 || RecordID.PageNo < FFirstRecordID || RecordID.PageNo > FLastRecordID) return -1;
  // With a single record the first and last slot are the same, so the range test above has already
  // identified it.
  if (RecordCount == 1) return 1;
  // The quotient is taken by the record count, not by the slot span.
  const double q = static_cast<double>(RecordID.PageNo - FFirstRecordID) / static_cast<double>(RecordCount) *
                   static_cast<double>(FLastRecordID - FFirstRecordID);
  return static_cast<int64_t>(std::nearbyint(q)) + 1;
}

int32_t TVLMMemoryRecordManager::CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) {
  // PageItemNo plays no part, since this store sets it to 0 in the IDs it gives out.
  if (RecordID1.PageNo == RecordID2.PageNo) return 0;
  return RecordID1.PageNo > RecordID2.PageNo ? 1 : -1;
}

void TVLMMemoryRecordManager::GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  (void)SessionID;
  TVLMNavigationInfo& ni = NavigationInfo;
  // An empty store answers grrEOF in every mode, grmPrior and grmCurrent included.
  if (RecordCount == 0) {
    ni.GetRecordResult = grrEOF;
    return;
  }
  int32_t slot = ni.RecordID.PageNo;
  TVLMGetRecordResult result = grrError;
  if (!StepFromEnd(ni, FFirstRecordID, FLastRecordID, slot, result)) {
    switch (ni.GetRecordMode) {
      case grmCurrent:
        result = IsLiveSlot(slot) ? grrOK : grrError;
        break;
      case grmNext:
        result = grrEOF;
        // The starting slot need not be live, so a cursor whose record was deleted can still step
        // on. The bound also keeps slot + 1 from overflowing; the test on slot for grmPrior does
        // the same for slot - 1.
        if (slot < FAllocatedRecordCount - 1) {
          for (int32_t s = std::max(slot + 1, FFirstRecordID); s <= FLastRecordID; ++s)
            if (!IsDeleted(s)) {
              slot = s;
              result = grrOK;
              break;
            }
        }
        break;
      case grmPrior:
        result = grrBOF;
        if (slot >= 1) {
          for (int32_t s = std::min(slot - 1, FLastRecordID); s >= FFirstRecordID; --s)
            if (!IsDeleted(s)) {
              slot = s;
              result = grrOK;
              break;
            }
        }
        break;
    }
  }
  if (result == grrOK) {
    // Checked before the position is written, so a missing buffer leaves RecordID unchanged, as an
    // unsuccessful read does.
    if (ni.RecordBuffer == nullptr) throw EVLMException(10019, "Error retrieving record");
    ni.RecordID.PageNo = slot;
    ni.RecordID.PageItemNo = 0;
    std::memcpy(ni.RecordBuffer, SlotPtr(slot), static_cast<size_t>(RecordBufferSize));
  }
  ni.GetRecordResult = result;
}

// --------------------------------------------------- TVLMMemoryPageManager

namespace {
constexpr uint16_t kMemoryPageSize = 4096;
}

TVLMMemoryPageManager::TVLMMemoryPageManager() {
  FPageSize = kMemoryPageSize;
  // Without a header, the whole block is page data.
  FPageHeaderSize = 0;
  FPageDataSize = kMemoryPageSize;
}

TVLMMemoryPageManager::~TVLMMemoryPageManager() { FreeBlocks(); }

// Each block is freed in its own try, so one failure does not keep the others from being released,
// and the destructor can call this without an exception escaping.
void TVLMMemoryPageManager::FreeBlocks() {
  for (uint8_t*& block : FDataPtrs)
    if (block) {
      try {
        GlobalMemoryManager().FreeAndNillMem(block);
      } catch (...) {
        block = nullptr;  // an overrun was reported by the manager already
      }
    }
  FDataPtrs.clear();
}

void TVLMMemoryPageManager::InternalAddPage(TVLMPage* Page) {
  int32_t pageNo = -1;
  // A clear bit at or below LastAllocatedPageNo is a removed page and is taken again. A clear bit
  // above it is merely spare map space, so the next page in sequence is used instead, and the map
  // grows by FAllocateBy when that page lies beyond it.
  if (!FAllocatedPageMap.FindBit(false, pageNo) || pageNo > LastAllocatedPageNo) {
    pageNo = LastAllocatedPageNo + 1;
    if (pageNo >= FAllocatedPageCount) {
      FAllocatedPageMap.SetSize(FAllocatedPageCount + FAllocateBy);
      FAllocatedPageCount += FAllocateBy;
    }
  }
  if (pageNo < FPageCount - 1 && FAllocatedPageMap.GetBit(pageNo))
    throw EVLMException(20037, "Page allocation not released");
  if (static_cast<size_t>(pageNo) >= FDataPtrs.size())
    FDataPtrs.resize(std::max(static_cast<size_t>(pageNo) + 1, FDataPtrs.size() + static_cast<size_t>(FAllocateBy)),
                     nullptr);
  // A removed page keeps its block, so a page number taken again finds the old block with its old
  // bytes still in it.
  if (FDataPtrs[static_cast<size_t>(pageNo)] == nullptr)
    FDataPtrs[static_cast<size_t>(pageNo)] = GlobalMemoryManager().AllocMemAs<uint8_t>(kMemoryPageSize);
  // Marked as used only once the block exists, so a failed allocation leaves the page free.
  FAllocatedPageMap.SetBit(pageNo, true);
  ++FPageCount;
  LastAllocatedPageNo = std::max(LastAllocatedPageNo, pageNo);
  Page->FreeAndNilPageBuffer();
  Page->SetPageNo(pageNo);
  Page->SetPageBuffer(FDataPtrs[static_cast<size_t>(pageNo)]);
  // The page now works directly on the store's block and must not free it.
  Page->SetOwnBuffer(false);
}

void TVLMMemoryPageManager::InternalRemovePage(int32_t PageNo) {
  // Removing a page that is not in use does nothing, so a repeated call cannot lower FPageCount
  // twice.
  if (PageNo < 0 || PageNo >= FAllocatedPageCount || !FAllocatedPageMap.GetBit(PageNo)) return;
  --FPageCount;
  FAllocatedPageMap.SetBit(PageNo, false);
}

bool TVLMMemoryPageManager::InternalReadPage(TVLMPage* Page) {
  const int32_t pageNo = Page->PageNo();
  if (pageNo < 0 || pageNo >= FAllocatedPageCount || !FAllocatedPageMap.GetBit(pageNo))
    throw EVLMException(10392, "Page allocation not released");
  // No bytes are copied: the page gives up its own buffer and shares the store's block, so changes
  // made through it are in the store at once.
  Page->FreeAndNilPageBuffer();
  Page->SetPageBuffer(FDataPtrs[static_cast<size_t>(pageNo)]);
  Page->SetOwnBuffer(false);
  return true;
}

void TVLMMemoryPageManager::InternalWritePage(TVLMPage* Page) {
  const int32_t pageNo = Page->PageNo();
  if (pageNo < 0 || pageNo >= FAllocatedPageCount || !FAllocatedPageMap.GetBit(pageNo))
    throw EVLMException(10393, "Page allocation not released");
  uint8_t* block = FDataPtrs[static_cast<size_t>(pageNo)];
  // Only a page with a buffer of its own needs copying; one that shares the block has already
  // changed it.
  if (Page->OwnBuffer() && Page->PageBuffer() && Page->PageBuffer() != block)
    std::memcpy(block, Page->PageBuffer(), kMemoryPageSize);
}

void TVLMMemoryPageManager::SaveToStream(plat::os::TStream& Stream) {
  const uint16_t pageSize = FPageSize, headerSize = FPageHeaderSize;
  WriteStreamChecked(&FAllocatedPageCount, 4, Stream, 10362);
  WriteStreamChecked(&LastAllocatedPageNo, 4, Stream, 10362);
  WriteStreamChecked(&FAllocateBy, 4, Stream, 10363);
  WriteStreamChecked(&pageSize, 2, Stream, 10364);
  WriteStreamChecked(&headerSize, 2, Stream, 10365);
  WriteStreamChecked(&FPageCount, 4, Stream, 10366);
  FAllocatedPageMap.SaveToStream(Stream);
  std::vector<uint8_t> zero;
  // Writes an image for each allocated page number, free ones included, with zeros where no block
  // was ever made. The reader can therefore work out the size from the page count alone: 10 pages
  // take 40960 bytes.
  for (int32_t i = 0; i < FAllocatedPageCount; ++i) {
    const uint8_t* block = static_cast<size_t>(i) < FDataPtrs.size() ? FDataPtrs[static_cast<size_t>(i)] : nullptr;
    if (!block) {
      zero.assign(kMemoryPageSize, 0);
      block = zero.data();
    }
    WriteStreamChecked(block, kMemoryPageSize, Stream, 10368);
  }
}

void TVLMMemoryPageManager::LoadFromStream(plat::os::TStream& Stream) {
  // Everything is read into locals and checked before the store is touched, so a damaged or short
  // stream raises with the present pages intact.
  int32_t allocated = 0, last = 0, step = 0, pageCount = 0;
  uint16_t pageSize = 0, headerSize = 0;
  ReadStreamChecked(&allocated, 4, Stream, 10369);
  ReadStreamChecked(&last, 4, Stream, 10369);
  ReadStreamChecked(&step, 4, Stream, 10370);
  ReadStreamChecked(&pageSize, 2, Stream, 10371);
  ReadStreamChecked(&headerSize, 2, Stream, 10372);
  ReadStreamChecked(&pageCount, 4, Stream, 10373);
  if (pageSize != kMemoryPageSize || headerSize != 0)
    throw EVLMException(10371, "Invalid page size = %d, page header size = %d", {int(pageSize), int(headerSize)});
  // A last page of -1 is valid and means that no page was ever added.
  if (allocated < 0 || step <= 0 || last < -1 || last >= allocated)
    throw EVLMException(10369, "Invalid page store: %d pages allocated, last page %d, step %d",
                        {allocated, last, step});
  TVLMBitsArray map;
  map.LoadFromStream(Stream);
  if (map.Size() != allocated || map.NonZeroBitCount() != pageCount)
    throw EVLMException(10373, "Invalid page store: %d pages in use, %d in the map", {pageCount, map.NonZeroBitCount()});
  // The images must all be there before anything is allocated for them.
  const int64_t need = int64_t{allocated} * kMemoryPageSize;
  if (Stream.Size() - Stream.Position() < need)
    throw EVLMException(10375, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {Stream.Position(), Stream.Size(), need, int64_t{0}});
  std::vector<uint8_t*> blocks(static_cast<size_t>(allocated), nullptr);
  try {
    for (auto& block : blocks) {
      block = GlobalMemoryManager().AllocMemAs<uint8_t>(kMemoryPageSize);
      ReadStreamChecked(block, kMemoryPageSize, Stream, 10375);
    }
  } catch (...) {
    // The vector holds plain pointers, so the blocks made so far must be freed by hand before the
    // error goes on.
    for (auto& block : blocks)
      if (block) GlobalMemoryManager().FreeAndNillMem(block);
    throw;
  }
  // Pages that still share the old blocks are left with dangling buffers from here on, so none may
  // be in use during a load.
  FreeBlocks();
  FDataPtrs.swap(blocks);
  // Reduced to nothing first to drop the old bits, because the loop below sets bits but does not
  // clear any.
  FAllocatedPageMap.SetSize(0);
  FAllocatedPageMap.SetSize(allocated);
  for (int32_t i = 0; i < allocated; ++i)
    if (map.GetBit(i)) FAllocatedPageMap.SetBit(i, true);
  FAllocatedPageCount = allocated;
  LastAllocatedPageNo = last;
  FAllocateBy = step;
  FPageCount = pageCount;
}

}  // namespace vlm
