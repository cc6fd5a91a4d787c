#pragma once
// A short-lived view over one record page of a disk table. The page data
// hold a slot bitmap of ceil(M / 8) bytes (bit n is byte n / 8, mask
// 1 << (n % 8); a set bit means slot n holds a record), then M slots of S
// bytes each, the records in disk form. Deleting only clears the bit; the
// content of a free slot means nothing.
#include <cstdint>

#include "engine/foundation/VLMTypes.h"

namespace vlm {

class TVLMPage;

// How many records of DiskRecordBufferSize bytes fit in PageDataSize bytes
// together with their bitmap; 0 when not even one fits.
int32_t CalcMaxRecordsOnPage(int32_t PageDataSize, int32_t DiskRecordBufferSize);

class TVLMSmallRecordPage {
public:
  // Raises 20140 when the bitmap and M slots of S bytes do not fit the page.
  TVLMSmallRecordPage(TVLMPage* Page, int32_t RecordBufferSize, int32_t MaxRecordsOnPage);
  // A view over a copy of the data of page PageNo, for reading only: no
  // page stands behind it, so nothing may be stored through it.
  TVLMSmallRecordPage(const uint8_t* PageData, int32_t PageDataSize, int32_t PageNo, int32_t RecordBufferSize,
                      int32_t MaxRecordsOnPage);

  // Stores the record in the lowest free slot; 20141 when the page is full.
  void AddRecord(const uint8_t* RecordBuffer, TVLMPageItemID& RecordID);
  // The slot operations answer False for a free slot or a slot number the
  // page does not have, and then change nothing.
  bool UpdateRecord(const uint8_t* RecordBuffer, const TVLMPageItemID& RecordID);
  bool DeleteRecord(const TVLMPageItemID& RecordID);
  bool GetRecordBuffer(const TVLMPageItemID& RecordID, uint8_t* RecordBuffer) const;
  // The record's bytes where the page holds them; nullptr for a free slot.
  const uint8_t* RecordData(const TVLMPageItemID& RecordID) const;
  // Lowest / highest used slot; a page without records raises 20143 / 20144.
  void GetFirstRecordID(TVLMPageItemID& RecordID) const;
  void GetLastRecordID(TVLMPageItemID& RecordID) const;
  // The nearest used slot above / below RecordID.PageItemNo.
  bool GetNextRecordID(TVLMPageItemID& RecordID) const;
  bool GetPriorRecordID(TVLMPageItemID& RecordID) const;
  // The RecNoOnPage-th used slot (from 0) in slot order; 20146 when the page
  // has fewer records.
  void GetRecordID(int32_t RecNoOnPage, TVLMPageItemID& RecordID) const;
  // The number of used slots below RecordID.PageItemNo.
  void GetRecNoOnPage(const TVLMPageItemID& RecordID, int32_t& RecNoOnPage) const;

  int64_t RecordCount() const;
  bool IsSlotUsed(int32_t SlotNo) const;
  TVLMPage* Page() const { return LPage; }
  int32_t PageNo() const { return FPageNo; }

private:
  // Used slots in [From, To), counted byte by byte.
  int32_t CountUsed(int32_t From, int32_t To) const;
  // Lowest used slot at or above From, -1 when none.
  int32_t FindUsedUpward(int32_t From) const;
  // Highest used slot at or below From, -1 when none.
  int32_t FindUsedDownward(int32_t From) const;
  uint8_t* Bitmap() const;
  uint8_t* Slot(int32_t SlotNo) const;
  // Before the first byte of a change, and after it (TVLMPage).
  void BeforeChange();
  void MarkDirty();

  TVLMPage* LPage;       // nullptr over a copy
  uint8_t* FData;        // the page data
  int32_t FPageNo;
  int32_t FRecordBufferSize;
  int32_t FMaxRecordsOnPage;
  int32_t FRecordDataOffset;
};

}  // namespace vlm
