#pragma once
// The MEMORY database: tables kept entirely in RAM for the life of the
// process. Records live in one growing array with a delete-flag bitmap; a
// record's address is its slot number (PageItemNo always 0). Deleted slots
// are not reused until the table is emptied.
#include <cstdint>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/VLMFieldManager.h"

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

}  // namespace vlm
