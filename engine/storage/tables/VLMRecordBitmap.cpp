/*
 * Answers visibility, record number and stepping questions from one bits array, so that each
 * reduces to a bit test, a count of set bits or a search for the next one. Every public query
 * first turns its record address or index position into a bit number, runs a helper shared by both
 * numberings, and converts a found bit back. The queries do not look at Active, Outdated or
 * IndexBased: the caller must first decide whether the map may answer and pick the overload that
 * fits its numbering.
 */
#include "engine/storage/tables/VLMRecordBitmap.h"

#include <climits>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/tables/VLMIndexManager.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

TVLMRecordBitmap::TVLMRecordBitmap(TVLMTableData* aTableData) : TableData(aTableData) {
  if (!aTableData) throw EVLMException(10425, "Nil pointer occured");
}

void TVLMRecordBitmap::SetSize(int64_t Value) {
  // Checked before the cast below, which could not hold a larger value; a refused size leaves the
  // bitmap as it was.
  if (Value < 0 || Value > INT32_MAX)
    throw EVLMException(10394, "Invalid bit no = %d, number of bits = %d", {Value, int64_t{Bitmap.Size()}});
  Bitmap.SetSize(static_cast<int32_t>(Value));
}

bool TVLMRecordBitmap::Outdated() const { return TableState != TableData->GetRecordStoreTableState(); }

bool TVLMRecordBitmap::CurrentFor(int32_t SessionID) const {
  // Known is tested by itself because two default marks, both unknown, also compare equal.
  return Active && !IndexBased && BuiltOn.Known && BuiltOn == TableData->RecordsMark(SessionID);
}

// IndexBased and TableState keep their values, so a cleared index-based map still refuses
// addresses. With BuiltOn unknown, setting Active again is not enough for CurrentFor; a new mark
// must be stored too.
void TVLMRecordBitmap::Clear() {
  Active = false;
  BuiltOn = TVLMRecordsMark{};
  Bitmap.SetSize(0);
}

void TVLMRecordBitmap::PutBit(int64_t BitNo, bool Value) {
  if (BitNo < 0) throw EVLMException(10395, "Invalid bit no = %d, number of bits = %d", {BitNo, Size()});
  if (BitNo >= Size()) {
    // A bit past the end already reads as hidden, so there is nothing to grow for.
    if (!Value) return;
    SetSize(BitNo + 1);
  }
  Bitmap.SetBit(static_cast<int32_t>(BitNo), Value);
}

int64_t TVLMRecordBitmap::RecordIDToBitNo(const TVLMPageItemID& RecordID) const {
  return TableData->RecordIDToBitNo(RecordID);
}

TVLMPageItemID TVLMRecordBitmap::BitNoToRecordID(int64_t BitNo) const {
  TVLMPageItemID id{-1, 0};
  TableData->BitNoToRecordID(id, BitNo);
  return id;
}

int32_t TVLMRecordBitmap::MaxEntriesPerPage(int32_t IndexID) const {
  if (!TableData->IndexManager) throw EVLMException(10380, "Nil pointer occured");
  // OpenIndex may open the index and enter its postponed keys, so even a const visibility test can
  // do index work. The radix belongs to this index: a bit number must be decoded with the same
  // IndexID that produced it.
  return TableData->IndexManager->OpenIndex(IndexID)->GetMaxEntriesPerPage();
}

int64_t TVLMRecordBitmap::IndexPositionToBitNo(int32_t IndexID, TVLMKeyPath* IndexPos) const {
  if (!IndexPos) throw EVLMException(10380, "Nil pointer occured");
  return IndexPos->GetBitmapRecNoByIndexPosition(MaxEntriesPerPage(IndexID));
}

void TVLMRecordBitmap::BitNoToIndexPosition(int32_t IndexID, int64_t BitNo, TVLMKeyPath* IndexPos) const {
  if (!IndexPos) throw EVLMException(10380, "Nil pointer occured");
  IndexPos->FillItemsByBitmapRecNo(BitNo, MaxEntriesPerPage(IndexID));
}

void TVLMRecordBitmap::ShowRecord(const TVLMPageItemID& RecordID) {
  if (IndexBased) {
    Clear();
    return;
  }
  PutBit(RecordIDToBitNo(RecordID), true);
}

void TVLMRecordBitmap::HideRecord(const TVLMPageItemID& RecordID) {
  if (IndexBased) {
    Clear();
    return;
  }
  PutBit(RecordIDToBitNo(RecordID), false);
}

void TVLMRecordBitmap::ShowRecord(int32_t IndexID, TVLMKeyPath* IndexPos) {
  PutBit(IndexPositionToBitNo(IndexID, IndexPos), true);
}

void TVLMRecordBitmap::HideRecord(int32_t IndexID, TVLMKeyPath* IndexPos) {
  PutBit(IndexPositionToBitNo(IndexID, IndexPos), false);
}

namespace {

bool BitVisible(const TVLMBitsArray& Bits, int64_t BitNo) {
  // The range tests come first, so the cast only sees numbers within the map.
  return BitNo >= 0 && BitNo < Bits.Size() && Bits.GetBit(static_cast<int32_t>(BitNo));
}

// 1 + the set bits before BitNo; -1 beyond the map.
int64_t RecNoOfBit(const TVLMBitsArray& Bits, int64_t BitNo) {
  if (BitNo < 0 || BitNo >= Bits.Size()) return -1;
  const auto bit = static_cast<int32_t>(BitNo);
  const int64_t rank = Bits.GetBitPositionByBitNo(bit);  // set bits up to BitNo, minus one
  // With bits 1 and 4 set, bit 4 has rank 1 and gets number 2. Bit 3 is clear with rank 0, so one
  // is added back and it also gets 2: a hidden record takes the number of the next visible one.
  const int64_t before = Bits.GetBit(bit) ? rank : rank + 1;
  return before + 1;
}

int64_t BitOfRecNo(const TVLMBitsArray& Bits, int64_t RecNo) {
  // An empty map refuses every number. With bits 1 and 4 set, RecNo 2 becomes position 1 and gives
  // bit 4.
  if (RecNo < 1 || RecNo > Bits.NonZeroBitCount())
    throw EVLMException(10428, "Invalid bit no = %d, number of bits = %d", {RecNo - 1, int64_t{Bits.NonZeroBitCount()}});
  return Bits.GetBitNoByBitPosition(static_cast<int32_t>(RecNo - 1));
}

// The next or prior set bit; a current bit beyond the map's range counts as
// standing past its end.
bool FindBit(const TVLMBitsArray& Bits, bool Restart, bool GoForward, int64_t CurBitNo, int64_t& Found) {
  // A plain cast could turn a number such as 3000000000 negative; the clamp keeps it at INT32_MAX.
  const auto cur = static_cast<int32_t>(std::clamp<int64_t>(CurBitNo, -1, INT32_MAX));
  int32_t found = -1;
  if (!Bits.Find(Restart, GoForward, cur, found)) return false;
  Found = found;
  return true;
}

}  // namespace

bool TVLMRecordBitmap::IsRecordVisible(const TVLMPageItemID& RecordID) const {
  return BitVisible(Bitmap, RecordIDToBitNo(RecordID));
}

bool TVLMRecordBitmap::IsRecordVisible(int32_t IndexID, TVLMKeyPath* IndexPos) const {
  return BitVisible(Bitmap, IndexPositionToBitNo(IndexID, IndexPos));
}

int64_t TVLMRecordBitmap::GetRecNoByRecordID(const TVLMPageItemID& RecordID) const {
  return RecNoOfBit(Bitmap, RecordIDToBitNo(RecordID));
}

int64_t TVLMRecordBitmap::GetRecNoByIndexPos(int32_t IndexID, TVLMKeyPath* IndexPos) const {
  return RecNoOfBit(Bitmap, IndexPositionToBitNo(IndexID, IndexPos));
}

TVLMPageItemID TVLMRecordBitmap::GetRecordIDByRecNo(int64_t RecNo) const {
  return BitNoToRecordID(BitOfRecNo(Bitmap, RecNo));
}

void TVLMRecordBitmap::GetIndexPosByRecNo(int32_t IndexID, int64_t RecNo, TVLMKeyPath* IndexPos) const {
  BitNoToIndexPosition(IndexID, BitOfRecNo(Bitmap, RecNo), IndexPos);
}

bool TVLMRecordBitmap::FindRecord(bool Restart, bool GoForward, const TVLMPageItemID& CurRecordID,
                                  TVLMPageItemID& FoundRecordID) const {
  int64_t found = 0;
  // With Restart the current address is never converted, so it need not be valid. When no bit is
  // found, FoundRecordID stays untouched.
  if (!FindBit(Bitmap, Restart, GoForward, Restart ? 0 : RecordIDToBitNo(CurRecordID), found)) return false;
  FoundRecordID = BitNoToRecordID(found);
  return true;
}

bool TVLMRecordBitmap::FindRecord(bool Restart, bool GoForward, TVLMKeyPath* CurIndexPos,
                                  TVLMKeyPath* FoundRecordIndexPos, int32_t IndexID) const {
  // The current position is reduced to a number before the result is written, so both arguments
  // may be the same key path. With Restart it may be null.
  const int64_t cur = Restart ? 0 : IndexPositionToBitNo(IndexID, CurIndexPos);
  int64_t found = 0;
  if (!FindBit(Bitmap, Restart, GoForward, cur, found)) return false;
  BitNoToIndexPosition(IndexID, found, FoundRecordIndexPos);
  return true;
}

}  // namespace vlm
