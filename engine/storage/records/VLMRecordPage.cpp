#include "engine/storage/records/VLMRecordPage.h"

#include <bit>
#include <cstring>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/pages/VLMPage.h"

namespace vlm {

int32_t CalcMaxRecordsOnPage(int32_t PageDataSize, int32_t DiskRecordBufferSize) {
  if (PageDataSize <= 1 || DiskRecordBufferSize <= 0) return 0;
  // Each record costs its bytes plus one bitmap bit; one byte is kept back
  // for the partial bitmap byte, so ceil(M / 8) + M * S never exceeds the page.
  return static_cast<int32_t>((PageDataSize - 1) / (DiskRecordBufferSize + 0.125));
}

namespace {

// The view's shape must fit the data it is laid over (20140 when not).
void CheckShape(int32_t DataSize, int32_t RecordBufferSize, int32_t MaxRecordsOnPage) {
  const int64_t needed = int64_t{(MaxRecordsOnPage + 7) / 8} + int64_t{MaxRecordsOnPage} * RecordBufferSize;
  if (MaxRecordsOnPage <= 0 || RecordBufferSize <= 0 || MaxRecordsOnPage > 65536 || needed > DataSize)
    throw EVLMException(20140, "Invalid number of records on page");
}

// The set bits of a word by shifts and adds: the portable instruction set
// the engine is built for has no population count, and std::popcount
// would call a library routine for every word.
int32_t BitsSet(uint64_t Word) {
  Word -= (Word >> 1) & 0x5555555555555555ull;
  Word = (Word & 0x3333333333333333ull) + ((Word >> 2) & 0x3333333333333333ull);
  Word = (Word + (Word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int32_t>((Word * 0x0101010101010101ull) >> 56);
}

}  // namespace

TVLMSmallRecordPage::TVLMSmallRecordPage(TVLMPage* Page, int32_t RecordBufferSize, int32_t MaxRecordsOnPage)
    : LPage(Page),
      FData(Page->PageData()),
      FPageNo(Page->PageNo()),
      FRecordBufferSize(RecordBufferSize),
      FMaxRecordsOnPage(MaxRecordsOnPage),
      FRecordDataOffset((MaxRecordsOnPage + 7) / 8) {
  CheckShape(Page->PageDataSize(), RecordBufferSize, MaxRecordsOnPage);
}

TVLMSmallRecordPage::TVLMSmallRecordPage(const uint8_t* PageData, int32_t PageDataSize, int32_t PageNo,
                                         int32_t RecordBufferSize, int32_t MaxRecordsOnPage)
    : LPage(nullptr),
      // Only the reading operations are used over a copy; they never write.
      FData(const_cast<uint8_t*>(PageData)),
      FPageNo(PageNo),
      FRecordBufferSize(RecordBufferSize),
      FMaxRecordsOnPage(MaxRecordsOnPage),
      FRecordDataOffset((MaxRecordsOnPage + 7) / 8) {
  CheckShape(PageDataSize, RecordBufferSize, MaxRecordsOnPage);
}

uint8_t* TVLMSmallRecordPage::Bitmap() const { return FData; }

uint8_t* TVLMSmallRecordPage::Slot(int32_t SlotNo) const {
  return FData + FRecordDataOffset + static_cast<size_t>(SlotNo) * FRecordBufferSize;
}

void TVLMSmallRecordPage::BeforeChange() {
  if (LPage) LPage->BeforeChange();
}

void TVLMSmallRecordPage::MarkDirty() {
  if (LPage) LPage->SetIsDirty(true);
}

bool TVLMSmallRecordPage::IsSlotUsed(int32_t SlotNo) const {
  if (SlotNo < 0 || SlotNo >= FMaxRecordsOnPage) return false;
  return (Bitmap()[SlotNo >> 3] & (1u << (SlotNo & 7))) != 0;
}

int32_t TVLMSmallRecordPage::CountUsed(int32_t From, int32_t To) const {
  if (From < 0) From = 0;
  if (To > FMaxRecordsOnPage) To = FMaxRecordsOnPage;
  if (From >= To) return 0;
  const uint8_t* bits = Bitmap();
  int32_t count = 0;
  int32_t n = From;
  // The leading partial byte, whole words, then the rest.
  while (n < To && (n & 7) != 0) {
    count += (bits[n >> 3] >> (n & 7)) & 1;
    ++n;
  }
  // Eight bytes at a time: a page of small records has hundreds of slots,
  // and a delete counts them all for the page list.
  while (n + 64 <= To) {
    uint64_t word;
    std::memcpy(&word, bits + (n >> 3), sizeof word);
    count += BitsSet(word);
    n += 64;
  }
  // The rest, fewer than 64 slots from a whole byte on, as one word of the
  // bytes that hold them with the bits beyond To masked off.
  if (n < To) {
    uint64_t word = 0;
    std::memcpy(&word, bits + (n >> 3), static_cast<size_t>((To - n + 7) >> 3));
    count += BitsSet(word & ((uint64_t{1} << (To - n)) - 1));
  }
  return count;
}

int32_t TVLMSmallRecordPage::FindUsedUpward(int32_t From) const {
  if (From < 0) From = 0;
  const uint8_t* bits = Bitmap();
  for (int32_t n = From; n < FMaxRecordsOnPage;) {
    const unsigned byte = bits[n >> 3] >> (n & 7);
    if (byte != 0) {
      const int32_t found = n + std::countr_zero(byte);
      return found < FMaxRecordsOnPage ? found : -1;
    }
    n = (n | 7) + 1;
  }
  return -1;
}

int32_t TVLMSmallRecordPage::FindUsedDownward(int32_t From) const {
  if (From >= FMaxRecordsOnPage) From = FMaxRecordsOnPage - 1;
  const uint8_t* bits = Bitmap();
  for (int32_t n = From; n >= 0;) {
    // Bits 0 .. n % 8 of this byte.
    const unsigned byte = bits[n >> 3] & ((2u << (n & 7)) - 1);
    if (byte != 0) return (n & ~7) + 31 - std::countl_zero(static_cast<uint32_t>(byte));
    n = (n & ~7) - 1;
  }
  return -1;
}

int64_t TVLMSmallRecordPage::RecordCount() const { return CountUsed(0, FMaxRecordsOnPage); }

void TVLMSmallRecordPage::AddRecord(const uint8_t* RecordBuffer, TVLMPageItemID& RecordID) {
  uint8_t* bits = Bitmap();
  for (int32_t n = 0; n < FMaxRecordsOnPage; n = (n | 7) + 1) {
    const unsigned freeBits = static_cast<uint8_t>(~bits[n >> 3]);
    if (freeBits == 0) continue;
    const int32_t slot = (n & ~7) + std::countr_zero(freeBits);
    if (slot >= FMaxRecordsOnPage) break;
    BeforeChange();
    std::memcpy(Slot(slot), RecordBuffer, static_cast<size_t>(FRecordBufferSize));
    bits[slot >> 3] |= static_cast<uint8_t>(1u << (slot & 7));
    MarkDirty();
    RecordID.PageNo = FPageNo;
    RecordID.PageItemNo = static_cast<uint16_t>(slot);
    return;
  }
  throw EVLMException(20141, "Cannot add record to page. Page is full");
}

bool TVLMSmallRecordPage::UpdateRecord(const uint8_t* RecordBuffer, const TVLMPageItemID& RecordID) {
  if (!IsSlotUsed(RecordID.PageItemNo)) return false;
  BeforeChange();
  std::memcpy(Slot(RecordID.PageItemNo), RecordBuffer, static_cast<size_t>(FRecordBufferSize));
  MarkDirty();
  return true;
}

bool TVLMSmallRecordPage::DeleteRecord(const TVLMPageItemID& RecordID) {
  if (!IsSlotUsed(RecordID.PageItemNo)) return false;
  BeforeChange();
  Bitmap()[RecordID.PageItemNo >> 3] &= static_cast<uint8_t>(~(1u << (RecordID.PageItemNo & 7)));
  MarkDirty();
  return true;
}

bool TVLMSmallRecordPage::GetRecordBuffer(const TVLMPageItemID& RecordID, uint8_t* RecordBuffer) const {
  if (!IsSlotUsed(RecordID.PageItemNo)) return false;
  std::memcpy(RecordBuffer, Slot(RecordID.PageItemNo), static_cast<size_t>(FRecordBufferSize));
  return true;
}

const uint8_t* TVLMSmallRecordPage::RecordData(const TVLMPageItemID& RecordID) const {
  return IsSlotUsed(RecordID.PageItemNo) ? Slot(RecordID.PageItemNo) : nullptr;
}

void TVLMSmallRecordPage::GetFirstRecordID(TVLMPageItemID& RecordID) const {
  const int32_t slot = FindUsedUpward(0);
  if (slot < 0) {
    throw EVLMException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                        {FPageNo, static_cast<int32_t>(RecordCount())});
  }
  RecordID.PageNo = FPageNo;
  RecordID.PageItemNo = static_cast<uint16_t>(slot);
}

void TVLMSmallRecordPage::GetLastRecordID(TVLMPageItemID& RecordID) const {
  const int32_t slot = FindUsedDownward(FMaxRecordsOnPage - 1);
  if (slot < 0) throw EVLMException(20144, "Record not found");
  RecordID.PageNo = FPageNo;
  RecordID.PageItemNo = static_cast<uint16_t>(slot);
}

bool TVLMSmallRecordPage::GetNextRecordID(TVLMPageItemID& RecordID) const {
  const int32_t slot = FindUsedUpward(int32_t{RecordID.PageItemNo} + 1);
  if (slot < 0) return false;
  RecordID.PageNo = FPageNo;
  RecordID.PageItemNo = static_cast<uint16_t>(slot);
  return true;
}

bool TVLMSmallRecordPage::GetPriorRecordID(TVLMPageItemID& RecordID) const {
  const int32_t slot = FindUsedDownward(int32_t{RecordID.PageItemNo} - 1);
  if (slot < 0) return false;
  RecordID.PageNo = FPageNo;
  RecordID.PageItemNo = static_cast<uint16_t>(slot);
  return true;
}

void TVLMSmallRecordPage::GetRecordID(int32_t RecNoOnPage, TVLMPageItemID& RecordID) const {
  if (RecNoOnPage >= 0) {
    const uint8_t* bits = Bitmap();
    int32_t left = RecNoOnPage;
    for (int32_t n = 0; n < FMaxRecordsOnPage; n += 8) {
      // Bits past the last slot are not records.
      unsigned byte = bits[n >> 3];
      if (FMaxRecordsOnPage - n < 8) byte &= (1u << (FMaxRecordsOnPage - n)) - 1;
      const int32_t here = BitsSet(byte);
      if (left >= here) {
        left -= here;
        continue;
      }
      for (; left > 0; --left) byte &= byte - 1;  // drop the lowest set bits
      RecordID.PageNo = FPageNo;
      RecordID.PageItemNo = static_cast<uint16_t>(n + std::countr_zero(byte));
      return;
    }
  }
  throw EVLMException(20146, "Record not found");
}

void TVLMSmallRecordPage::GetRecNoOnPage(const TVLMPageItemID& RecordID, int32_t& RecNoOnPage) const {
  RecNoOnPage = CountUsed(0, RecordID.PageItemNo);
}

}  // namespace vlm
