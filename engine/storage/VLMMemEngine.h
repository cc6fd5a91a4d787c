#pragma once
// The MEMORY database: tables kept entirely in RAM for the life of the
// process. Records live in one growing array with a delete-flag bitmap; a
// record's address is its slot number (PageItemNo always 0). Deleted slots
// are not reused until the table is emptied.
#include <cstdint>
#include <vector>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/VLMFieldManager.h"
#include "engine/storage/VLMPage.h"
#include "platform/os/Stream.h"

namespace vlm {

class TVLMMemoryRecordManager : public TVLMBaseRecordManager {
public:
  // A zero record size raises 10011.
  TVLMMemoryRecordManager(int32_t aRecordBufferSize, int32_t AllocRecordsBy);
  ~TVLMMemoryRecordManager() override;

  void Empty(int32_t SessionID) override;
  bool AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) override;
  // False for a slot outside the live range or whose delete bit is set.
  bool UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TVLMPageItemID& RecordID) override;
  bool DeleteRecord(int32_t SessionID, TVLMPageItemID& RecordID) override;
  void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) override;
  int32_t CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) override;
  int64_t GetApproximateRecNo(int32_t SessionID, const TVLMPageItemID& RecordID) override;

  // 1-based record number of a slot in slot order over live slots; -1 for a
  // slot outside the array.
  int64_t RecordIDToRecNo(int32_t Slot) const;
  // The slot of a 1-based record number; -1 when there is none.
  int32_t RecNoToRecordID(int64_t RecNo) const;

  // The stored memory-form record of a live slot, nullptr otherwise.
  const uint8_t* StoredRecord(int32_t Slot) const;
  bool IsDeleted(int32_t Slot) const;

  int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  int32_t FirstRecordID() const { return FFirstRecordID; }
  int32_t LastRecordID() const { return FLastRecordID; }

private:
  uint8_t* SlotPtr(int32_t Slot) const { return FRecordBuffer + int64_t{Slot} * RecordBufferSize; }
  void SetDeleted(int32_t Slot, bool Value);
  bool IsLiveSlot(int32_t Slot) const {
    return RecordCount > 0 && Slot >= FFirstRecordID && Slot <= FLastRecordID && !IsDeleted(Slot);
  }

  uint8_t* FRecordBuffer = nullptr;
  uint8_t* FDeleteFlagBuffer = nullptr;
  int32_t FAllocatedRecordCount = 0;
  int32_t FAllocRecordsBy;
  int32_t FFirstRecordID = 0;
  int32_t FLastRecordID = 0;
  uint8_t FBitsTable[256];
  bool FNoRecordsDeleted = true;
};

// Pages of 4096 bytes in RAM without a header, for the indexes of MEMORY
// tables. Removed page numbers keep their block and are handed out again
// lowest first. Pages read from the store work on the stored block itself.
class TVLMMemoryPageManager : public TVLMPageManager {
public:
  TVLMMemoryPageManager();
  ~TVLMMemoryPageManager() override;

  void InternalAddPage(TVLMPage* Page) override;
  void InternalRemovePage(int32_t PageNo) override;
  bool InternalReadPage(TVLMPage* Page) override;
  void InternalWritePage(TVLMPage* Page) override;

  // Stream form (little-endian): allocated page count, last allocated page
  // number, growth step (Int32 each), page size, page header size (UInt16
  // each), page count (Int32), the allocation map, then one image per
  // allocated page number. Loading checks the figures against each other
  // and the stream's size before it allocates, and leaves the store as it
  // was when anything is refused.
  void SaveToStream(plat::os::TStream& Stream);
  void LoadFromStream(plat::os::TStream& Stream);

  int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
  int32_t LastAllocatedPageNo = -1;

private:
  void FreeBlocks();

  TVLMBitsArray FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  int32_t FAllocateBy = 50;
  std::vector<uint8_t*> FDataPtrs;  // one engine-memory block per page number
};

}  // namespace vlm
