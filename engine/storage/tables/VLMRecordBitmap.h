#pragma once
// The record bitmap of a cursor's restricted view: one bit per record that
// the view may show, so that counts, record numbers and steps under filters,
// ranges and DISTINCT need no scan once it is complete.
//
// Bit numbers: for a physical bitmap the engine's RecordIDToBitNo of the
// record address; for an index-based one the number that the index position
// gives with radix GetMaxEntriesPerPage + 1, so that bit order is index
// order. A record number counts the set bits: 1 + the set bits before the
// record's bit.
#include <cstdint>

#include "engine/foundation/VLMTypes.h"

namespace vlm {

class TVLMKeyPath;
class TVLMTableData;

// The records of a table as one session sees them, as the table object
// tells (TVLMTableData::RecordsMark): two known marks that are equal mean
// that nothing changed what the session sees of the records between them.
struct TVLMRecordsMark {
  bool Known = false;
  int32_t SessionID = -1;
  uint64_t StoreSerial = 0;
  uint64_t PagesChangeCount = 0;
  bool operator==(const TVLMRecordsMark&) const = default;
};

class TVLMRecordBitmap {
public:
  // A missing table object raises 10425.
  explicit TVLMRecordBitmap(TVLMTableData* aTableData);
  TVLMRecordBitmap(const TVLMRecordBitmap&) = delete;
  TVLMRecordBitmap& operator=(const TVLMRecordBitmap&) = delete;

  TVLMBitsArray Bitmap;
  TVLMTableData* TableData;
  // The bitmap is complete and may answer.
  bool Active = false;
  // Bit numbers are index positions of the cursor's index, not addresses.
  bool IndexBased = false;
  // The record store's TableState the bitmap was built for.
  int32_t TableState = -1;
  // The records as the building session saw them when the bitmap was last
  // emptied to be built; unknown once emptied otherwise.
  TVLMRecordsMark BuiltOn;

  int64_t Size() const { return Bitmap.Size(); }
  // Bit numbers the bits array cannot hold raise 10394.
  void SetSize(int64_t Value);
  // The record store changed since the bitmap was built.
  bool Outdated() const;
  // A complete bitmap numbered by addresses that stands for the records as
  // session SessionID sees them now: nothing changed them since it was
  // built, so a new build would set the same bits.
  bool CurrentFor(int32_t SessionID) const;
  int64_t RecordCount() const { return GetRecordCount(); }
  int64_t GetRecordCount() const { return Bitmap.NonZeroBitCount(); }

  // Not active and no bits.
  void Clear();
  void SetAllBits() { Bitmap.SetAllBits(); }

  // Physical bitmaps: the record's bit, growing the bitmap when needed. An
  // index-based bitmap cannot place an address and is cleared instead, to
  // be rebuilt on its next use.
  void ShowRecord(const TVLMPageItemID& RecordID);
  void HideRecord(const TVLMPageItemID& RecordID);
  // Index-based bitmaps: the bit of an index position of index IndexID.
  void ShowRecord(int32_t IndexID, TVLMKeyPath* IndexPos);
  void HideRecord(int32_t IndexID, TVLMKeyPath* IndexPos);
  // False beyond Size.
  bool IsRecordVisible(const TVLMPageItemID& RecordID) const;
  bool IsRecordVisible(int32_t IndexID, TVLMKeyPath* IndexPos) const;
  // 1 + the set bits before the record's bit; -1 beyond Size.
  int64_t GetRecNoByRecordID(const TVLMPageItemID& RecordID) const;
  int64_t GetRecNoByIndexPos(int32_t IndexID, TVLMKeyPath* IndexPos) const;
  // The RecNo-th set bit (from 1) as an address or as an index position; a
  // RecNo outside 1 to GetRecordCount raises 10428.
  TVLMPageItemID GetRecordIDByRecNo(int64_t RecNo) const;
  void GetIndexPosByRecNo(int32_t IndexID, int64_t RecNo, TVLMKeyPath* IndexPos) const;
  // The next set bit after (GoForward) or before the current one, or the
  // first (last) with Restart.
  bool FindRecord(bool Restart, bool GoForward, const TVLMPageItemID& CurRecordID,
                  TVLMPageItemID& FoundRecordID) const;
  bool FindRecord(bool Restart, bool GoForward, TVLMKeyPath* CurIndexPos, TVLMKeyPath* FoundRecordIndexPos,
                  int32_t IndexID) const;

  // Bit numbers of addresses and index positions.
  int64_t RecordIDToBitNo(const TVLMPageItemID& RecordID) const;
  TVLMPageItemID BitNoToRecordID(int64_t BitNo) const;
  int64_t IndexPositionToBitNo(int32_t IndexID, TVLMKeyPath* IndexPos) const;
  void BitNoToIndexPosition(int32_t IndexID, int64_t BitNo, TVLMKeyPath* IndexPos) const;

private:
  // Sets a bit, growing the bitmap to BitNo + 1 when needed; a clear beyond
  // Size changes nothing.
  void PutBit(int64_t BitNo, bool Value);
  int32_t MaxEntriesPerPage(int32_t IndexID) const;
};

}  // namespace vlm
