/*
 * Stores fixed-size records in one growing array, with a parallel bitmap that holds a delete bit
 * per slot; a record's address is its slot number. Adding, updating and deleting keep the record
 * count and the first and last live slot in step and raise TableState, which lets callers notice
 * that something they derived from the table is stale. Reading by direction walks between those
 * two bounds and skips deleted slots. Record numbers are the rank of a slot among the live ones,
 * computed from the bitmap through a table of zero-bit counts.
 */
#include "engine/storage/VLMMemEngine.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"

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
  // Entry b is the number of clear bits in b, that is of live slots in a flag byte: 0x05 has two
  // bits set, so its entry is 6.
  for (int b = 0; b < 256; ++b) {
    int zeros = 0;
    for (int bit = 0; bit < 8; ++bit)
      if ((b & (1 << bit)) == 0) ++zeros;
    FBitsTable[b] = static_cast<uint8_t>(zeros);
  }
}

TVLMMemoryRecordManager::~TVLMMemoryRecordManager() {
  try {
    Empty(-2);
  } catch (...) {
  }
}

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
  if (Slot < 0 || Slot >= FAllocatedRecordCount) return true;
  return (FDeleteFlagBuffer[Slot / 8] & (1u << (Slot % 8))) != 0;
}

void TVLMMemoryRecordManager::SetDeleted(int32_t Slot, bool Value) {
  uint8_t& b = FDeleteFlagBuffer[Slot / 8];
  const auto mask = static_cast<uint8_t>(1u << (Slot % 8));
  b = Value ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

const uint8_t* TVLMMemoryRecordManager::StoredRecord(int32_t Slot) const {
  // Slots past the last live one can have a clear delete bit without holding a record, which is
  // why the test is IsLiveSlot and not just the bit.
  return IsLiveSlot(Slot) ? SlotPtr(Slot) : nullptr;
}

bool TVLMMemoryRecordManager::AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) {
  (void)SessionID;
  try {
    if (RecordBuffer == nullptr) return false;
    // A new record goes right behind the last live slot, so deleted slots at the end are used
    // again: with slots 0 to 4, deleting 4 and 3 moves the last to 2 and the next record lands in
    // 3. A table without records starts again at 0.
    const int32_t slot = RecordCount > 0 ? FLastRecordID + 1 : 0;
    if (slot >= FAllocatedRecordCount) {
      if (FAllocatedRecordCount > INT32_MAX - FAllocRecordsBy) return false;
      const int32_t newCount = FAllocatedRecordCount + FAllocRecordsBy;
      // Both buffers grow together; the delete flags of new slots are clear.
      Grow(FRecordBuffer, int64_t{newCount} * RecordBufferSize);
      Grow(FDeleteFlagBuffer, (int64_t{newCount} + 7) / 8);
      // Raised only after both buffers have grown; if the second allocation throws, the old count
      // still describes memory that both have.
      FAllocatedRecordCount = newCount;
    }
    std::memcpy(SlotPtr(slot), RecordBuffer, static_cast<size_t>(RecordBufferSize));
    // A reused slot still carries the delete bit of its former record.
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
  RecordID.PageItemNo = 0;
  const int32_t slot = RecordID.PageNo;
  if (!IsLiveSlot(slot)) return false;
  SetDeleted(slot, true);
  --RecordCount;
  // The loops end because at least one live slot is left; with none, IsDeleted would go on
  // answering true for slots outside the array.
  if (RecordCount > 0) {
    if (slot == FFirstRecordID)
      while (IsDeleted(FFirstRecordID)) ++FFirstRecordID;
    if (slot == FLastRecordID)
      while (IsDeleted(FLastRecordID)) --FLastRecordID;
  } else {
    FFirstRecordID = 0;
    FLastRecordID = 0;
  }
  FNoRecordsDeleted = false;
  ++TableState;
  return true;
}

int64_t TVLMMemoryRecordManager::RecordIDToRecNo(int32_t Slot) const {
  if (Slot < 0 || Slot >= FAllocatedRecordCount) return -1;
  if (FNoRecordsDeleted) return int64_t{Slot} + 1;
  int64_t live = 0;
  const int32_t wholeBytes = Slot / 8;
  for (int32_t i = 0; i < wholeBytes; ++i) live += FBitsTable[FDeleteFlagBuffer[i]];
  const uint8_t last = FDeleteFlagBuffer[wholeBytes];
  // Bits up to and including the slot's own are counted. With slots 1 and 8 of 0 to 9 deleted,
  // slot 9 gets 7 from the first byte and 1 from bit 1 of the second, giving record number 8.
  for (int32_t bit = 0; bit <= Slot % 8; ++bit)
    if ((last & (1u << bit)) == 0) ++live;
  return live;
}

int32_t TVLMMemoryRecordManager::RecNoToRecordID(int64_t RecNo) const {
  const int64_t n = RecNo - 1;
  if (n < 0 || n >= RecordCount) return -1;
  if (FNoRecordsDeleted) return static_cast<int32_t>(n);
  // Whole bytes are summed through the zero-bit table until the byte that
  // holds the wanted live slot, which is then walked bit by bit.
  const int32_t byteCount = (FAllocatedRecordCount + 7) / 8;
  int64_t live = 0;
  for (int32_t i = 0; i < byteCount; ++i) {
    const uint8_t b = FDeleteFlagBuffer[i];
    // With slots 1 and 8 deleted, record number 8 means n = 7: the first byte's 7 live slots are
    // passed over, and bit 1 of the second byte, slot 9, is the match.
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
  if (RecordCount == 1) return 1;
  // The quotient is taken by the record count, not by the slot span.
  const double q = static_cast<double>(RecordID.PageNo - FFirstRecordID) / static_cast<double>(RecordCount) *
                   static_cast<double>(FLastRecordID - FFirstRecordID);
  return static_cast<int64_t>(std::nearbyint(q)) + 1;
}

int32_t TVLMMemoryRecordManager::CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) {
  if (RecordID1.PageNo == RecordID2.PageNo) return 0;
  return RecordID1.PageNo > RecordID2.PageNo ? 1 : -1;
}

void TVLMMemoryRecordManager::GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  (void)SessionID;
  TVLMNavigationInfo& ni = NavigationInfo;
  if (RecordCount == 0) {
    ni.GetRecordResult = grrEOF;
    return;
  }
  int32_t slot = ni.RecordID.PageNo;
  TVLMGetRecordResult result = grrError;
  // FirstPosition stands before the first record and LastPosition behind the last, so only a move
  // inwards yields a record; it also clears the flag.
  if (ni.FirstPosition) {
    if (ni.GetRecordMode == grmNext) {
      slot = FFirstRecordID;
      result = grrOK;
      ni.FirstPosition = false;
    } else {
      result = ni.GetRecordMode == grmPrior ? grrBOF : grrError;
    }
  } else if (ni.LastPosition) {
    if (ni.GetRecordMode == grmPrior) {
      slot = FLastRecordID;
      result = grrOK;
      ni.LastPosition = false;
    } else {
      result = ni.GetRecordMode == grmNext ? grrEOF : grrError;
    }
  } else {
    switch (ni.GetRecordMode) {
      case grmCurrent:
        result = IsLiveSlot(slot) ? grrOK : grrError;
        break;
      case grmNext:
        result = grrEOF;
        if (slot < FAllocatedRecordCount - 1) {
          // The start slot need not be live: a cursor on a deleted record moves on to the nearest
          // live neighbour, and a slot below the first jumps straight to it.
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
    if (ni.RecordBuffer == nullptr) throw EVLMException(10019, "Error retrieving record");
    // The address is written only for a record that was found, so after grrBOF, grrEOF or grrError
    // the caller's RecordID is unchanged.
    ni.RecordID.PageNo = slot;
    ni.RecordID.PageItemNo = 0;
    std::memcpy(ni.RecordBuffer, SlotPtr(slot), static_cast<size_t>(RecordBufferSize));
  }
  ni.GetRecordResult = result;
}

}  // namespace vlm
