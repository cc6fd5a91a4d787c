/*
 * Finds, counts and numbers the records that a cursor's filters, ranges and DISTINCT leave
 * visible. FindRecordByConditions is the centre: it answers from the bitmap when that is active
 * and current, and otherwise collects conditions, merges those on the same index, estimates which
 * index range is cheapest and lets TScanRunner walk the table. Scans that pass over the whole view
 * fill the bitmap, which later moves, counts and record numbers use until the table state changes.
 * A bitmap is numbered either by record address or by place in the cursor's index, and the two
 * kinds must not be mixed.
 */
#include "engine/storage/VLMTableScan.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/storage/VLMBTree.h"
#include "engine/storage/VLMCursor.h"
#include "engine/storage/VLMDatabaseData.h"
#include "engine/storage/VLMExpressionIntf.h"
#include "engine/storage/VLMIndexManager.h"
#include "engine/storage/VLMPage.h"
#include "engine/storage/VLMSession.h"
#include "engine/storage/VLMTableData.h"

namespace vlm {

// ===========================================================================
// TVLMRecordBitmap

TVLMRecordBitmap::TVLMRecordBitmap(TVLMTableData* aTableData) : TableData(aTableData) {
  if (!aTableData) throw EVLMException(10425, "Nil pointer occured");
}

void TVLMRecordBitmap::SetSize(int64_t Value) {
  // Bit numbers are 64 bits wide here, but the bit array counts in 32, so larger sizes are refused
  // before the cast.
  if (Value < 0 || Value > INT32_MAX)
    throw EVLMException(10394, "Invalid bit no = %d, number of bits = %d", {Value, int64_t{Bitmap.Size()}});
  Bitmap.SetSize(static_cast<int32_t>(Value));
}

bool TVLMRecordBitmap::Outdated() const { return TableState != TableData->GetRecordStoreTableState(); }

void TVLMRecordBitmap::Clear() {
  Active = false;
  Bitmap.SetSize(0);
}

void TVLMRecordBitmap::PutBit(int64_t BitNo, bool Value) {
  if (BitNo < 0) throw EVLMException(10395, "Invalid bit no = %d, number of bits = %d", {BitNo, Size()});
  if (BitNo >= Size()) {
    // A bit past the end already reads as hidden, so hiding needs no growth; showing bit 9 in a
    // map of 5 first grows it to 10.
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
  return TableData->IndexManager->OpenIndex(IndexID)->GetMaxEntriesPerPage();
}

int64_t TVLMRecordBitmap::IndexPositionToBitNo(int32_t IndexID, TVLMKeyPath* IndexPos) const {
  if (!IndexPos) throw EVLMException(10380, "Nil pointer occured");
  // The position is turned into a number with the index's largest entry count per page, so a bit
  // stands for a place in the index and not for a record; when keys move between places, the map
  // no longer fits.
  return IndexPos->GetBitmapRecNoByIndexPosition(MaxEntriesPerPage(IndexID));
}

void TVLMRecordBitmap::BitNoToIndexPosition(int32_t IndexID, int64_t BitNo, TVLMKeyPath* IndexPos) const {
  if (!IndexPos) throw EVLMException(10380, "Nil pointer occured");
  IndexPos->FillItemsByBitmapRecNo(BitNo, MaxEntriesPerPage(IndexID));
}

void TVLMRecordBitmap::ShowRecord(const TVLMPageItemID& RecordID) {
  // An address does not tell the bit in an index-based map, so the whole map is given up and
  // rebuilt on later use.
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

// Numbers outside the map, such as a negative one for an unknown record, count as hidden instead
// of raising an error.
bool BitVisible(const TVLMBitsArray& Bits, int64_t BitNo) {
  return BitNo >= 0 && BitNo < Bits.Size() && Bits.GetBit(static_cast<int32_t>(BitNo));
}

// 1 + the set bits before BitNo; -1 beyond the map.
int64_t RecNoOfBit(const TVLMBitsArray& Bits, int64_t BitNo) {
  if (BitNo < 0 || BitNo >= Bits.Size()) return -1;
  const auto bit = static_cast<int32_t>(BitNo);
  const int64_t rank = Bits.GetBitPositionByBitNo(bit);  // set bits up to BitNo, minus one
  // For a set bit the rank excludes the bit itself; for a clear one it must be raised by one. With
  // bits 0, 2 and 3 set, bit 3 has rank 2 and record number 3, while clear bit 1 has rank 0, so
  // one bit lies before it and the number is 2.
  const int64_t before = Bits.GetBit(bit) ? rank : rank + 1;
  return before + 1;
}

int64_t BitOfRecNo(const TVLMBitsArray& Bits, int64_t RecNo) {
  // Record numbers start at 1 and bit positions at 0: with bits 2, 5 and 9 set, record number 2 is
  // position 1, which is bit 5. Numbers 0 and 4 are refused.
  if (RecNo < 1 || RecNo > Bits.NonZeroBitCount())
    throw EVLMException(10428, "Invalid bit no = %d, number of bits = %d", {RecNo - 1, int64_t{Bits.NonZeroBitCount()}});
  return Bits.GetBitNoByBitPosition(static_cast<int32_t>(RecNo - 1));
}

// The next or prior set bit; a current bit beyond the map's range counts as
// standing past its end.
bool FindBit(const TVLMBitsArray& Bits, bool Restart, bool GoForward, int64_t CurBitNo, int64_t& Found) {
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
  // On a restart the current record is not looked at, so it may be invalid; 0 is only a filler.
  if (!FindBit(Bitmap, Restart, GoForward, Restart ? 0 : RecordIDToBitNo(CurRecordID), found)) return false;
  FoundRecordID = BitNoToRecordID(found);
  return true;
}

bool TVLMRecordBitmap::FindRecord(bool Restart, bool GoForward, TVLMKeyPath* CurIndexPos,
                                  TVLMKeyPath* FoundRecordIndexPos, int32_t IndexID) const {
  const int64_t cur = Restart ? 0 : IndexPositionToBitNo(IndexID, CurIndexPos);
  int64_t found = 0;
  if (!FindBit(Bitmap, Restart, GoForward, cur, found)) return false;
  BitNoToIndexPosition(IndexID, found, FoundRecordIndexPos);
  return true;
}

// ===========================================================================
// Merging conditions

TVLMMergeOutcome MergeOutcome(TVLMSearchCondition A, TVLMSearchCondition B, int32_t Compare, int32_t NkA,
                              int32_t NkB) {
  using O = TVLMMergeOutcome;
  // Compare is the order of key A against key B over the fields both have. The table answers which
  // single condition can replace the pair, so None means both stay, and Impossible that no record
  // meets both. With A as >= 3 and B as > 5, Compare is negative and the second is taken.
  if (A == scNone || B == scNone) return O::None;
  const int c = Compare < 0 ? -1 : (Compare > 0 ? 1 : 0);
  const int32_t minNk = std::min(NkA, NkB);
  const int32_t maxNk = std::max(NkA, NkB);
  // c < 0, c = 0, c > 0
  auto pick = [c](O lower, O equal, O greater) { return c < 0 ? lower : (c == 0 ? equal : greater); };
  const O X = O::Impossible;
  switch (A) {
    case scEqual:
      switch (B) {
        case scEqual: return pick(X, O::More, X);
        // = (1, 5) with > (1) is equal on the shared field, and a record with 1 there is not above
        // 1, so nothing fits. The opposite field counts are kept out by MayMergeScanConditions.
        case scGreater: return pick(X, X, O::KeepFirst);
        case scLower: return pick(O::KeepFirst, X, X);
        // An equality swallows the bound only when it names at least as many fields: = (1, 5)
        // implies >= (1), but = (1) does not imply >= (1, 5).
        case scGreaterEqual: return pick(X, NkA == maxNk ? O::KeepFirst : O::None, O::KeepFirst);
        case scLowerEqual: return pick(O::KeepFirst, NkA == maxNk ? O::KeepFirst : O::None, X);
        default: return O::None;
      }
    case scGreater:
      switch (B) {
        case scEqual: return pick(O::TakeSecond, X, X);
        // Of two strict bounds with the same leading fields the shorter is the tighter one: > (1)
        // admits no key that starts with 1, while > (1, 5) still admits (1, 7).
        case scGreater: return pick(O::TakeSecond, O::Fewer, O::KeepFirst);
        case scLower: return pick(O::None, X, X);
        case scGreaterEqual: return pick(O::TakeSecond, O::KeepFirst, O::KeepFirst);
        // > (1) and <= (1, 5) exclude each other, whereas > (1, 5) and <= (1) leave (1, 7) in, so
        // the field counts decide.
        case scLowerEqual: return pick(O::None, NkA == minNk ? X : O::None, X);
        default: return O::None;
      }
    case scLower:
      switch (B) {
        case scEqual: return pick(X, X, O::TakeSecond);
        case scGreater: return pick(X, X, O::None);
        case scLower: return pick(O::KeepFirst, O::Fewer, O::TakeSecond);
        case scGreaterEqual: return pick(X, NkA == minNk ? X : O::None, O::None);
        case scLowerEqual: return pick(O::KeepFirst, O::KeepFirst, O::TakeSecond);
        default: return O::None;
      }
    case scGreaterEqual:
      switch (B) {
        case scEqual: return pick(O::TakeSecond, NkB == maxNk ? O::TakeSecond : O::None, X);
        case scGreater: return pick(O::TakeSecond, O::TakeSecond, O::KeepFirst);
        case scLower: return pick(O::None, NkB == minNk ? X : O::None, X);
        case scGreaterEqual: return pick(O::TakeSecond, O::More, O::KeepFirst);
        // Equal keys of equal length meet in one value: >= 4 with <= 4 becomes = 4. With different
        // lengths a range is left over, so both stay.
        case scLowerEqual: return pick(O::None, minNk == maxNk ? O::MoreAsEqual : O::None, X);
        default: return O::None;
      }
    case scLowerEqual:
      switch (B) {
        case scEqual: return pick(X, NkB == maxNk ? O::TakeSecond : O::None, O::TakeSecond);
        case scGreater: return pick(X, NkB == minNk ? X : O::None, O::None);
        case scLower: return pick(O::KeepFirst, O::None, O::TakeSecond);
        case scGreaterEqual: return pick(X, minNk == maxNk ? O::MoreAsEqual : O::None, O::None);
        case scLowerEqual: return pick(O::KeepFirst, O::More, O::TakeSecond);
        default: return O::None;
      }
    default:
      return O::None;
  }
}

bool MayMergeScanConditions(const TVLMScanSearchCondition& A, const TVLMScanSearchCondition& B) {
  auto strict = [](TVLMSearchCondition c) { return c == scLower || c == scGreater; };
  // Keeps = (1) apart from > (1, 5). They agree on the shared field, which MergeOutcome reads as
  // impossible, although (1, 7) meets both.
  if (A.Condition == scEqual && strict(B.Condition) && A.KeyFieldCount < B.KeyFieldCount) return false;
  if (B.Condition == scEqual && strict(A.Condition) && B.KeyFieldCount < A.KeyFieldCount) return false;
  return true;
}

namespace {

// ---------------------------------------------------------------- helpers

// An engine-memory block that is freed when the scope ends.
class TScratch {
public:
  explicit TScratch(int32_t Size)
      : FData(static_cast<uint8_t*>(GlobalMemoryManager().AllocMem(std::max(Size, 1)))), FSize(std::max(Size, 1)) {}
  ~TScratch() { GlobalMemoryManager().FreeAndNillMem(FData); }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  uint8_t* Data() const { return FData; }
  int32_t Size() const { return FSize; }

private:
  uint8_t* FData;
  int32_t FSize;
};

// An index position that goes back to its index when the scope ends.
class TPosition {
public:
  explicit TPosition(TVLMIndex* Index) : FIndex(Index), FPos(Index->CreateIndexPosition()) {}
  ~TPosition() {
    if (FPos) FIndex->FreeIndexPosition(FPos);
  }
  TPosition(const TPosition&) = delete;
  TPosition& operator=(const TPosition&) = delete;
  TVLMKeyPath* Get() const { return FPos; }
  // Exchanges only the positions and not the indexes, so both objects must belong to the same
  // index, or each position would be freed by the wrong one.
  void Swap(TPosition& Other) { std::swap(FPos, Other.FPos); }

private:
  TVLMIndex* FIndex;
  TVLMKeyPath* FPos;
};

// A search state that goes back to its index when the scope ends.
class TSearch {
public:
  explicit TSearch(TVLMIndex* Index) : FIndex(Index), FInfo(Index->CreateSearchInfo()) {}
  ~TSearch() { FIndex->FreeSearchInfo(FInfo); }
  TSearch(const TSearch&) = delete;
  TSearch& operator=(const TSearch&) = delete;
  TVLMIndexSearchInfo* Get() const { return FInfo; }

private:
  TVLMIndex* FIndex;
  TVLMIndexSearchInfo* FInfo;
};

// c is the record's key compared with the condition's key, so a negative value means the record
// lies below. A condition without a test, such as scNone, holds for any record.
bool ConditionHolds(TVLMSearchCondition Condition, int32_t c) {
  switch (Condition) {
    case scEqual: return c == 0;
    case scLower: return c < 0;
    case scGreater: return c > 0;
    case scLowerEqual: return c <= 0;
    case scGreaterEqual: return c >= 0;
    default: return true;
  }
}

// An expression bound to Buffer; an empty one accepts, a NULL result
// rejects.
bool ExpressionAccepts(IVLMValueExpression* Expression, uint8_t* Buffer) {
  // The expression stays bound to Buffer after the call. Whoever passes a temporary buffer must
  // bind it back before the buffer goes out of use, which TRebindFilters does for the cursor's
  // filters.
  Expression->AssignCursorBuffer(Buffer);
  const TVLMVariant* value = Expression->GetValue(false);
  return !value || (!value->IsNull() && value->AsBoolean());
}

IVLMValueExpression* ValueExpressionOf(IVLMScanExpression* Expression) {
  auto* value = dynamic_cast<IVLMValueExpression*>(Expression);
  if (!value) throw EVLMException(10272, "Nil pointer occured");
  return value;
}

// The cursor's own filters that cannot take part in index conditions: they
// are tested on every record like the record filter callback.
std::vector<IVLMValueExpression*> PlainFilters(TVLMCursor* Cursor) {
  std::vector<IVLMValueExpression*> plain;
  // A filter that is also a scan expression joins the condition list in BuildScanConditions
  // instead, so a filter is handled in one of the two places and not in both.
  for (IVLMValueExpression* e : {Cursor->FilterExpression.get(), Cursor->SQLFilterExpression})
    if (e && !dynamic_cast<IVLMScanExpression*>(e)) plain.push_back(e);
  return plain;
}

// Puts the cursor's filters back on its current record when a scan that
// bound them to a buffer of its own ends.
class TRebindFilters {
public:
  explicit TRebindFilters(TVLMCursor* Cursor) : FCursor(Cursor) {}
  // Runs on an exception too, so the filters do not keep a pointer to a scratch buffer that is
  // already freed.
  ~TRebindFilters() {
    for (IVLMValueExpression* e : {FCursor->FilterExpression.get(), FCursor->SQLFilterExpression})
      if (e) e->AssignCursorBuffer(FCursor->CurrentRecordBuffer);
  }
  TRebindFilters(const TRebindFilters&) = delete;
  TRebindFilters& operator=(const TRebindFilters&) = delete;

private:
  TVLMCursor* FCursor;
};

[[noreturn]] void NoPosition(int32_t Native, int32_t IndexID, const TVLMPageItemID& RecordID) {
  throw EVLMException(Native, "Cannot find record position in index %d, RecordID = %d %d",
                      {IndexID, RecordID.PageNo, int32_t{RecordID.PageItemNo}});
}

bool SameRecordID(const TVLMPageItemID& A, const TVLMPageItemID& B) {
  return A.PageNo == B.PageNo && A.PageItemNo == B.PageItemNo;
}

// ------------------------------------------------------------ the scan

// Runs one of the four strategies over the chosen conditions.
class TScanRunner {
public:
  TScanRunner(TVLMTableData& Table, TVLMScanContext& Scan, std::vector<IVLMValueExpression*> Plain)
      : T(Table),
        S(Scan),
        C(Scan.Cursor),
        FPlain(std::move(Plain)),
        FScratch(std::max(Scan.Cursor->RecordBufferSize, Table.RecordManager->RecordBufferSize)) {
    // The conditions are sorted once, up front: the chosen start and end are enforced by the index
    // walk itself, while expressions and remaining index conditions are tested per record in
    // Qualifies.
    TVLMScanSearchConditionArray& list = *S.Conditions;
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (i == S.ScanConditionNo || i == S.ScanEndConditionNo) continue;
      TVLMScanSearchCondition* cond = list.Items[static_cast<size_t>(i)].get();
      if (cond->Expression) {
        FExpressions.push_back(ValueExpressionOf(cond->Expression));
      } else if (!cond->CreatedFromExpression && cond->Condition != scNone) {
        // A condition made from an expression is still checked by it.
        FIndexChecks.push_back({T.IndexManager->OpenIndex(cond->IndexID), cond});
      }
    }
    FHasCallback = static_cast<bool>(C->FilterRecord);
  }

  bool Run() {
    // No chosen condition means a walk over the table. Otherwise the cursor's order decides:
    // without an index the answer is the nearest address, with the same index the first hit, and
    // with another index the nearest position in the cursor's index.
    if (S.ScanConditionNo < 0) return Sequential();
    const int32_t count = S.Conditions->Count();
    if (S.ScanConditionNo >= count)
      throw EVLMException(10382, "Invalid condition number = %d, count = %d", {S.ScanConditionNo, count});
    if (S.ScanEndConditionNo >= count)
      throw EVLMException(10382, "Invalid condition number = %d, count = %d", {S.ScanEndConditionNo, count});
    TVLMScanSearchCondition* start = Start();
    if (!C->IsIndexApplied()) return IndexForPhysicalOrder();
    if (start->IndexID == C->IndexID) return IndexInOrder();
    return IndexForOtherOrder();
  }

private:
  struct TIndexCheck {
    TVLMIndex* Index;
    TVLMScanSearchCondition* Condition;
  };

  TVLMScanSearchCondition* Start() const { return S.Conditions->Items[static_cast<size_t>(S.ScanConditionNo)].get(); }
  TVLMScanSearchCondition* End() const {
    return S.ScanEndConditionNo >= 0 ? S.Conditions->Items[static_cast<size_t>(S.ScanEndConditionNo)].get()
                                     : nullptr;
  }
  // When nothing is left to test, the index entry alone decides and the record need not be read
  // for its fields.
  bool NeedsRecord() const {
    return FHasCallback || !FIndexChecks.empty() || !FExpressions.empty() || !FPlain.empty();
  }
  int32_t StoreState() const { return T.RecordManager->TableState; }

  // Reads a record by address into the scratch buffer.
  bool ReadByAddress(const TVLMPageItemID& RecordID, TVLMPageItemID* ReadID = nullptr) {
    TVLMNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = RecordID;
    info.RecordBuffer = FScratch.Data();
    T.ReadRecord(S.SessionID, info, nullptr, StoreState());
    if (ReadID) *ReadID = info.RecordID;
    return info.GetRecordResult == grrOK;
  }

  // Every condition but the chosen start and end, then the callback.
  bool Qualifies(uint8_t* Record, const TVLMPageItemID& RecordID) {
    for (const TIndexCheck& check : FIndexChecks) {
      // An index condition that was not chosen is tested by comparing the record with its key on
      // KeyFieldCount fields; a record of 7 against > 5 gives a positive result and passes.
      const int32_t c = check.Index->CompareRecordBuffersByIndex(Record, check.Condition->KeyRecordBuffer,
                                                                 check.Condition->KeyFieldCount);
      if (!ConditionHolds(check.Condition->Condition, c)) return false;
    }
    for (IVLMValueExpression* e : FExpressions)
      if (!ExpressionAccepts(e, Record)) return false;
    for (IVLMValueExpression* e : FPlain)
      if (!ExpressionAccepts(e, Record)) return false;
    if (FHasCallback) return CallbackAccepts(Record, RecordID);
    return true;
  }

  // The dataset's filter sees a cursor record buffer with the record's
  // address at the bookmark.
  bool CallbackAccepts(const uint8_t* Record, const TVLMPageItemID& RecordID) {
    // The buffer must reach past the six bookmark bytes even when the record size ends before
    // them.
    const int32_t size = std::max(C->RecordBufferSize, C->BookmarkOffset + 6);
    if (!FCallbackBuffer) FCallbackBuffer = std::make_unique<TScratch>(size);
    uint8_t* buffer = FCallbackBuffer->Data();
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::memcpy(buffer, Record, static_cast<size_t>(std::min(T.RecordManager->RecordBufferSize, size)));
    std::memcpy(buffer + C->BookmarkOffset, &RecordID, 6);
    bool accepted = false;
    try {
      accepted = C->FilterRecord(buffer, C->Dataset);
    } catch (...) {
      // The blob cache of the buffer is cleared on both ways out, here before the exception goes
      // on to the caller.
      T.ClearBlobsCacheInRecordBuffer(buffer);
      throw;
    }
    T.ClearBlobsCacheInRecordBuffer(buffer);
    return accepted;
  }

  // Shows a qualifying record in the bitmap, by its position in the
  // cursor's index for an index-based bitmap.
  void Show(uint8_t* Record, const TVLMPageItemID& RecordID) {
    if (!S.Bitmap->IndexBased) {
      S.Bitmap->ShowRecord(RecordID);
      return;
    }
    TVLMIndex* order = T.IndexManager->OpenIndex(C->IndexID);
    TPosition pos(order);
    // A record the scan has just delivered must be in the cursor's index as well; if not, the map
    // could not represent it and the scan stops with 10432.
    if (!order->GetIndexPosition(S.SessionID, RecordID, Record, pos.Get())) NoPosition(10432, C->IndexID, RecordID);
    S.Bitmap->ShowRecord(C->IndexID, pos.Get());
  }

  void ResetBitmap(bool IndexBased) {
    S.Bitmap->Clear();
    S.Bitmap->IndexBased = IndexBased;
    S.Bitmap->TableState = StoreState();
    // An index-based map gets no size here and grows through PutBit as positions are shown.
    if (!IndexBased) S.Bitmap->SetSize(T.GetRecordBitmapSize(S.SessionID));
  }

  // ------------------------------------------------------- strategies

  bool Sequential() {
    if (S.BuildBitmap && S.Bitmap && S.Conditions->Count() == 0 && !FHasCallback && FPlain.empty() &&
        !C->IsIndexApplied()) {
      // Every record is visible. Only when every bit stands for a live
      // record: a store with gaps in its numbering keeps them clear.
      const int64_t size = T.GetRecordBitmapSize(S.SessionID);
      if (size == T.RecordManager->RecordCount) {
        S.Bitmap->SetSize(size);
        S.Bitmap->SetAllBits();
        // False means only that there is no single found record; FindRecordByConditions marks the
        // filled map as active afterwards.
        return false;
      }
    }
    TVLMNavigationInfo info;
    info.IndexID = C->IndexID;
    info.RecordBuffer = FScratch.Data();
    if (S.Restart) {
      info.FirstPosition = S.GoForward;
      info.LastPosition = !S.GoForward;
    } else {
      info.RecordID = C->CurrentRecordID;
      // Navigation by index finds the current record by its key, also when
      // it was deleted meanwhile.
      if (C->CurrentRecordBuffer)
        std::memcpy(FScratch.Data(), C->CurrentRecordBuffer,
                    static_cast<size_t>(std::min(FScratch.Size(), T.RecordManager->RecordBufferSize)));
    }
    const TVLMGetRecordMode mode = S.GoForward ? grmNext : grmPrior;
    for (;;) {
      info.GetRecordMode = mode;
      T.ReadRecord(S.SessionID, info, nullptr, StoreState());
      if (info.GetRecordResult != grrOK) return false;
      if (!Qualifies(FScratch.Data(), info.RecordID)) continue;
      if (!S.BuildBitmap) {
        S.FoundRecordID = info.RecordID;
        return true;
      }
      if (S.Bitmap) Show(FScratch.Data(), info.RecordID);
    }
  }

  bool IndexInOrder() {
    TVLMIndex* index = T.IndexManager->OpenIndex(Start()->IndexID);
    TVLMPageItemID id = C->CurrentRecordID;
    // The current record's key must be in the scratch buffer before the search goes on from it; if
    // the record cannot be read there is no place to continue from.
    if (!S.Restart && !ReadByAddress(id)) return false;
    TSearch search(index);
    const bool showAll = S.BuildBitmap && S.Bitmap;
    bool first = true;
    while (index->FindRecord(S.SessionID, first && S.Restart, S.GoForward, Start(), End(), FScratch.Data(), id,
                             search.Get())) {
      first = false;
      const bool read = NeedsRecord() || (showAll && S.Bitmap->IndexBased);
      if (read && !ReadByAddress(id)) continue;
      if (NeedsRecord() && !Qualifies(FScratch.Data(), id)) continue;
      // Since the walk follows the cursor's own order, the first hit that qualifies is the answer.
      if (!showAll) {
        S.FoundRecordID = id;
        return true;
      }
      Show(FScratch.Data(), id);
    }
    return false;
  }

  bool IndexForPhysicalOrder() {
    TVLMScanSearchCondition* start = Start();
    TVLMIndex* index = T.IndexManager->OpenIndex(start->IndexID);
    int32_t columns = 0;
    T.IndexManager->IndexDefs.FindScanIndexDef(start->IndexID, columns);
    // Entries with one full key come in address order, so a forward search can stop at the first
    // hit. A partial comparison or further columns mix several keys, and then the whole range has
    // to be compared.
    const bool exactKey = start->Condition == scEqual && !start->PartialCompare && columns == 1;
    if (S.Restart && S.Bitmap) ResetBitmap(false);
    // A restart without an exact key walks the whole range anyway, so the map is filled along the
    // way at little extra cost.
    const bool showAll = S.Bitmap && (S.BuildBitmap || (S.Restart && !exactKey));

    const TVLMPageItemID current = C->CurrentRecordID;
    TVLMPageItemID id = current;
    // An equality on a one-column index lists equal keys in address order,
    // so a forward search may go on from the current record, when that
    // record holds the key; otherwise it starts at the range start.
    bool continueFromCurrent = false;
    if (!S.Restart && S.GoForward && start->Condition == scEqual && columns == 1 && ReadByAddress(current))
      continueFromCurrent =
          index->CompareRecordBuffersByIndex(FScratch.Data(), start->KeyRecordBuffer, start->KeyFieldCount) == 0;

    TVLMRecordManagerRef store{T.RecordManager.get()};
    TSearch search(index);
    bool found = false;
    TVLMPageItemID best{-1, 0};
    bool first = true;
    while (index->FindRecord(S.SessionID, first && !continueFromCurrent, true, start, End(), FScratch.Data(), id,
                             search.Get())) {
      first = false;
      if (NeedsRecord()) {
        if (!ReadByAddress(id)) continue;
        if (!Qualifies(FScratch.Data(), id)) continue;
      }
      if (showAll) S.Bitmap->ShowRecord(id);
      if (S.BuildBitmap) {
        // The answer is not needed; the bitmap gets every record.
      } else if (S.Restart) {
        // Keeps the hit nearest to the starting end: addresses 7, 3 and 12 give 3 for a forward
        // restart and 12 for a backward one.
        if (!found || (S.GoForward ? store.Compare(id, best) < 0 : store.Compare(id, best) > 0)) {
          best = id;
          found = true;
        }
        if (exactKey && S.GoForward) break;
      } else if (S.GoForward ? store.Compare(id, current) > 0 : store.Compare(id, current) < 0) {
        // Only hits beyond the current record get here. With the current address 5 and hits 7, 3
        // and 12, forward gives 7 and backward gives 3.
        if (!found || (S.GoForward ? store.Compare(id, best) < 0 : store.Compare(id, best) > 0)) {
          best = id;
          found = true;
        }
        if (exactKey && S.GoForward && continueFromCurrent) break;
      }
    }
    // Set only after the loop: if a filter throws midway, the half-filled map stays inactive and
    // is not used for answers. After an exact-key search it stays inactive too, as that loop may
    // have stopped early.
    if (S.Restart && S.Bitmap && !S.BuildBitmap && !exactKey) S.Bitmap->Active = true;
    if (found) S.FoundRecordID = best;
    return found;
  }

  bool IndexForOtherOrder() {
    TVLMScanSearchCondition* start = Start();
    TVLMIndex* index = T.IndexManager->OpenIndex(start->IndexID);
    TVLMIndex* order = T.IndexManager->OpenIndex(C->IndexID);
    TPosition current(order);
    if (!S.Restart) {
      const TVLMPageItemID id = C->CurrentRecordID;
      TVLMPageItemID readID{-1, 0};
      // The current record must be readable, come back under the same address and be found in the
      // cursor's index, and the position must lead back to it. Each failure has its own error
      // number, since a wrong start position would make the nearest-hit comparison below
      // meaningless.
      if (!ReadByAddress(id, &readID)) NoPosition(10387, C->IndexID, id);
      if (!SameRecordID(readID, id)) NoPosition(10415, C->IndexID, id);
      if (!order->GetIndexPosition(S.SessionID, id, FScratch.Data(), current.Get())) NoPosition(10386, C->IndexID, id);
      TVLMPageItemID atPosition{-1, 0};
      order->GetRecordIDByIndexPosition(S.SessionID, current.Get(), atPosition);
      if (!SameRecordID(atPosition, id)) NoPosition(10414, C->IndexID, id);
    }
    // A restart visits the full set of hits, so the map can be filled by position while the
    // nearest hit is sought.
    if (S.Restart && S.Bitmap) ResetBitmap(true);
    const bool showAll = S.Bitmap && (S.BuildBitmap || S.Restart);

    TSearch search(index);
    TPosition best(order);
    TPosition candidate(order);
    bool found = false;
    bool first = true;
    TVLMPageItemID id{-1, 0};
    TVLMPageItemID bestID{-1, 0};
    while (index->FindRecord(S.SessionID, first, true, start, End(), FScratch.Data(), id, search.Get())) {
      first = false;
      if (!ReadByAddress(id)) continue;
      if (NeedsRecord() && !Qualifies(FScratch.Data(), id)) continue;
      // Each hit is looked up a second time, in the cursor's index, because its rank in that order
      // cannot be told from the index being walked. This is the extra cost that
      // ChooseScanConditions adds for another order.
      if (!order->GetIndexPosition(S.SessionID, id, FScratch.Data(), candidate.Get()))
        NoPosition(10432, C->IndexID, id);
      if (showAll) S.Bitmap->ShowRecord(C->IndexID, candidate.Get());
      if (S.BuildBitmap) continue;
      if (!S.Restart) {
        const int32_t side = order->CompareRecordPositionsInIndex(candidate.Get(), current.Get());
        // Equal positions are dropped as well, so the search does not return the current record
        // again.
        if (S.GoForward ? side <= 0 : side >= 0) continue;
      }
      if (found) {
        // With the current record at position 10 and hits at 14, 4 and 12, a forward search keeps
        // 14, drops 4 and then replaces 14 by 12.
        const int32_t side = order->CompareRecordPositionsInIndex(candidate.Get(), best.Get());
        if (S.GoForward ? side >= 0 : side <= 0) continue;
      }
      // Swapping keeps the winner without copying it; the former best becomes the space that the
      // next lookup overwrites.
      best.Swap(candidate);
      bestID = id;
      found = true;
    }
    if (S.Restart && S.Bitmap && !S.BuildBitmap) S.Bitmap->Active = true;
    if (found) S.FoundRecordID = bestID;
    return found;
  }

  // Address order of the record store.
  struct TVLMRecordManagerRef {
    TVLMBaseRecordManager* Store;
    int32_t Compare(const TVLMPageItemID& A, const TVLMPageItemID& B) const { return Store->CompareRecordID(A, B); }
  };

  TVLMTableData& T;
  TVLMScanContext& S;
  TVLMCursor* C;
  std::vector<IVLMValueExpression*> FPlain;
  std::vector<IVLMValueExpression*> FExpressions;
  std::vector<TIndexCheck> FIndexChecks;
  bool FHasCallback = false;
  TScratch FScratch;
  std::unique_ptr<TScratch> FCallbackBuffer;
};

// Chosen conditions are taken out of their expressions for the scan and
// put back afterwards, whatever happens.
class TExtractedConditions {
public:
  TExtractedConditions(TVLMScanSearchConditionArray& Conditions, int32_t Start, int32_t End)
      : FConditions(Conditions), FStart(Start), FEnd(End) {
    FConditions.ExtractChosenConditionsFromExpressions(FStart, FEnd);
  }
  // Both calls get the same two numbers, so the list must not be renumbered while the object
  // lives.
  ~TExtractedConditions() { FConditions.ReturnExtractedConditionsToExpressions(FStart, FEnd); }
  TExtractedConditions(const TExtractedConditions&) = delete;
  TExtractedConditions& operator=(const TExtractedConditions&) = delete;

private:
  TVLMScanSearchConditionArray& FConditions;
  int32_t FStart;
  int32_t FEnd;
};

bool HasExpressionItems(const TVLMScanSearchConditionArray& Conditions) {
  return std::any_of(Conditions.Items.begin(), Conditions.Items.end(),
                     [](const auto& item) { return item->Expression != nullptr; });
}

}  // namespace

// ===========================================================================
// TVLMTableData: scans

TVLMRecordBitmap* TVLMTableData::CursorBitmap(TVLMCursor* Cursor) {
  if (!Cursor->RecordBitmap) Cursor->RecordBitmap = std::make_shared<TVLMRecordBitmap>(this);
  return Cursor->RecordBitmap.get();
}

void TVLMTableData::ReadRecord(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                               TVLMIndexPositionCache* IndexPositionCache, int32_t TableState) {
  if (!RecordManager) throw EVLMException(10015, "Nil pointer occured");
  if (!NavigationInfo.RecordBuffer) throw EVLMException(10016, "Nil pointer occured");
  // Only a move needs the index; a read of the current record goes by address even when the cursor
  // has an index.
  if (NavigationInfo.IndexID != -1 && NavigationInfo.GetRecordMode != grmCurrent) {
    if (!IndexManager) throw EVLMException(10380, "Nil pointer occured");
    IndexManager->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
    return;
  }
  RecordManager->GetRecordBuffer(SessionID, NavigationInfo);
}

bool TVLMTableData::RecordMatchesView(TVLMCursor* Cursor) {
  uint8_t* record = Cursor->CurrentRecordBuffer;
  if (Cursor->IsRangeApplied()) {
    TVLMIndex* index = IndexManager->OpenIndex(Cursor->IndexID);
    // The comparison covers only the range key's fields. With an exclusive start of 5 a record of
    // 5 compares 0 and is out; with an inclusive one it stays.
    if (Cursor->RangeStartBuffer) {
      const int32_t c =
          index->CompareRecordBuffersByIndex(record, Cursor->RangeStartBuffer, Cursor->RangeStartKeyFieldCount);
      if (Cursor->RangeStartExclusive ? c <= 0 : c < 0) return false;
    }
    if (Cursor->RangeEndBuffer) {
      const int32_t c =
          index->CompareRecordBuffersByIndex(record, Cursor->RangeEndBuffer, Cursor->RangeEndKeyFieldCount);
      if (Cursor->RangeEndExclusive ? c >= 0 : c > 0) return false;
    }
  }
  for (IVLMValueExpression* e : {Cursor->FilterExpression.get(), Cursor->SQLFilterExpression})
    if (e && !ExpressionAccepts(e, record)) return false;
  // DISTINCT is not tested here: it depends on the other records and not on this one alone.
  if (Cursor->FilterRecord && !Cursor->FilterRecord(record, Cursor->Dataset)) return false;
  return true;
}

void TVLMTableData::NoteRecordChangeInBitmap(TVLMCursor* Cursor, const TVLMPageItemID& RecordID, bool Deleted,
                                             int32_t StateBefore) {
  TVLMRecordBitmap* bitmap = Cursor->RecordBitmap.get();
  if (!bitmap || !bitmap->Active) return;
  bool visible = false;
  try {
    visible = !Deleted && RecordMatchesView(Cursor);
  } catch (...) {
    // The change itself stands; a filter that fails on it leaves the
    // bitmap to be rebuilt, where the failure shows again.
    bitmap->Clear();
    return;
  }
  // The new state is taken over only if the map was current before this change. Built for state 7
  // with StateBefore 7, it moves to the state after the change; built for 6 it keeps 6, stays
  // outdated and is rebuilt. DISTINCT leaves it outdated too, since one change can alter which
  // repeat stands for a value.
  if (visible)
    bitmap->ShowRecord(RecordID);
  else
    bitmap->HideRecord(RecordID);
  // An index-based bitmap clears itself above; a physical one now holds
  // exactly this change on top of the state it was built for.
  if (bitmap->Active && bitmap->TableState == StateBefore && !Cursor->IsDistinctApplied())
    bitmap->TableState = RecordManager->TableState;
}

TVLMGetRecordResult TVLMTableData::NavigateCursor(TVLMCursor* Cursor, TVLMGetRecordMode GetRecordMode,
                                                  bool BuildBitmap) {
  TVLMDatabaseLock lock(DatabaseData);
  const int32_t session = SessionOf(Cursor);
  const bool restricted = Cursor->IsViewRestricted();
  // Moves in a restricted view go through the condition search, so neighbours that the filters
  // hide are skipped; an unrestricted view and a plain reread go straight to the store or index.
  if (GetRecordMode != grmCurrent && restricted) {
    const bool forward = GetRecordMode == grmNext;
    // Past the end in the direction of the move there is nothing to find;
    // only the far end starts the search afresh.
    if (forward && Cursor->LastPosition) return grrEOF;
    if (!forward && Cursor->FirstPosition) return grrBOF;
    const bool restart = forward ? Cursor->FirstPosition : Cursor->LastPosition;
    TVLMPageItemID found{-1, 0};
    if (!FindRecordByConditions(Cursor, nullptr, BuildBitmap, CursorBitmap(Cursor), found, forward, restart,
                                nullptr))
      return forward ? grrEOF : grrBOF;
    TVLMNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = found;
    info.RecordBuffer = Cursor->CurrentRecordBuffer;
    ReadRecord(session, info, nullptr, GetRecordStoreTableState());
    Cursor->CurrentRecordID = found;
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    return info.GetRecordResult;
  }
  TVLMNavigationInfo info;
  info.GetRecordMode = GetRecordMode;
  info.IndexID = Cursor->IndexID;
  info.RecordID = Cursor->CurrentRecordID;
  info.RecordBuffer = Cursor->CurrentRecordBuffer;
  info.FirstPosition = Cursor->FirstPosition;
  info.LastPosition = Cursor->LastPosition;
  ReadRecord(session, info, Cursor->IndexPositionCache.get(), GetRecordStoreTableState());
  // Rereading a record that no longer fits the view reports an error and leaves the cursor's
  // address and flags as they were, though the record buffer has been overwritten.
  if (info.GetRecordResult == grrOK && restricted && !RecordMatchesView(Cursor)) return grrError;
  Cursor->CurrentRecordID = info.RecordID;
  Cursor->FirstPosition = info.FirstPosition;
  Cursor->LastPosition = info.LastPosition;
  return info.GetRecordResult;
}

void TVLMTableData::BuildScanConditions(TVLMCursor* Cursor, TVLMScanSearchConditionArray& Conditions,
                                        TVLMScanSearchCondition* KeyCondition, IVLMScanExpression* Expression,
                                        bool GoForward) {
  if (KeyCondition) {
    if (KeyCondition->IndexID == -1)
      throw EVLMException(20258,
                          "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
    Conditions.AddCondition(*KeyCondition);
  }
  if (Expression) Conditions.AddExpression(Expression);
  for (IVLMValueExpression* e : {Cursor->FilterExpression.get(), Cursor->SQLFilterExpression})
    if (auto* scan = dynamic_cast<IVLMScanExpression*>(e)) Conditions.AddExpression(scan);
  // Conditions on the cursor's own buffers, copied by AddCondition.
  auto addKey = [&](const uint8_t* Buffer, int32_t Size, int32_t FieldCount, TVLMSearchCondition Condition) {
    TVLMScanSearchCondition cond(true);
    cond.KeyRecordBuffer = const_cast<uint8_t*>(Buffer);
    cond.KeyRecordBufferSize = Size;
    cond.KeyFieldCount = FieldCount;
    cond.Condition = Condition;
    cond.IndexID = Cursor->IndexID;
    Conditions.AddCondition(cond);
  };
  // Range bounds become ordinary conditions on the cursor's index, so they can merge with a key or
  // filter condition and serve as start and end of the scan.
  if (Cursor->RangeStartBuffer)
    addKey(Cursor->RangeStartBuffer, Cursor->KeyBufferSize, Cursor->RangeStartKeyFieldCount,
           Cursor->RangeStartExclusive ? scGreater : scGreaterEqual);
  if (Cursor->RangeEndBuffer)
    addKey(Cursor->RangeEndBuffer, Cursor->KeyBufferSize, Cursor->RangeEndKeyFieldCount,
           Cursor->RangeEndExclusive ? scLower : scLowerEqual);
  // The last distinct value becomes a bound that jumps over its repeats: after value 5 a forward
  // move asks for > 5 and a backward one for < 5. At either end the bound is left out, so the
  // whole view is searched.
  if (Cursor->IsDistinctApplied() && Cursor->DistinctRecordBuffer && !Cursor->FirstPosition &&
      !Cursor->LastPosition)
    addKey(Cursor->DistinctRecordBuffer, Cursor->RecordBufferSize, Cursor->DistinctFieldCount,
           GoForward ? scGreater : scLower);
}

void TVLMTableData::MergeScanConditions(TVLMScanSearchCondition& Condition1, const TVLMScanSearchCondition& Condition2,
                                        bool& Impossible, bool& Merged) {
  Impossible = false;
  Merged = false;
  if (Condition1.Condition == scNone || Condition2.Condition == scNone) return;
  // Both keys must be laid out for the same index; OptimizeScanConditions ensures that by merging
  // only within one index.
  const int32_t fields = std::min(Condition1.KeyFieldCount, Condition2.KeyFieldCount);
  const int32_t c = IndexManager->OpenIndex(Condition1.IndexID)
                        ->CompareRecordBuffersByIndex(Condition1.KeyRecordBuffer, Condition2.KeyRecordBuffer, fields);
  const bool fewerIsSecond = Condition2.KeyFieldCount < Condition1.KeyFieldCount;
  const bool moreIsSecond = Condition2.KeyFieldCount > Condition1.KeyFieldCount;
  switch (MergeOutcome(Condition1.Condition, Condition2.Condition, c, Condition1.KeyFieldCount,
                       Condition2.KeyFieldCount)) {
    case TVLMMergeOutcome::KeepFirst:
      Merged = true;
      break;
    case TVLMMergeOutcome::TakeSecond:
      Condition1.Assign(Condition2);
      Merged = true;
      break;
    case TVLMMergeOutcome::Fewer:
      // Condition1 holds the result, so it is overwritten only when the second one has the wanted
      // field count; with equal counts the first stays.
      if (fewerIsSecond) Condition1.Assign(Condition2);
      Merged = true;
      break;
    case TVLMMergeOutcome::More:
      if (moreIsSecond) Condition1.Assign(Condition2);
      Merged = true;
      break;
    case TVLMMergeOutcome::MoreAsEqual: {
      // Neither half implies the other: the equality is checked by an
      // expression only when both halves were.
      const bool fromExpressions = Condition1.CreatedFromExpression && Condition2.CreatedFromExpression;
      if (moreIsSecond) Condition1.Assign(Condition2);
      Condition1.Condition = scEqual;
      // The runner skips marked conditions because an expression tests them; a mark on a half that
      // came from a key or range would leave that half untested.
      Condition1.CreatedFromExpression = fromExpressions;
      Merged = true;
      break;
    }
    case TVLMMergeOutcome::Impossible:
      Impossible = true;
      break;
    case TVLMMergeOutcome::None:
      break;
  }
}

void TVLMTableData::OptimizeScanConditions(TVLMScanSearchConditionArray& Conditions, bool& Impossible) {
  Impossible = false;
  std::vector<int32_t> indexes;
  // Collects the indexes in order of first appearance, so the result lists the conditions of one
  // index side by side. ChooseScanConditions depends on that when it looks for a start and end
  // pair in neighbouring entries.
  for (const auto& item : Conditions.Items)
    if (!item->Expression && std::find(indexes.begin(), indexes.end(), item->IndexID) == indexes.end())
      indexes.push_back(item->IndexID);

  TVLMScanSearchConditionArray merged;
  for (const int32_t indexID : indexes) {
    const int32_t firstOfIndex = merged.Count();
    for (const auto& item : Conditions.Items) {
      if (item->Expression || item->IndexID != indexID) continue;
      bool absorbed = false;
      // The new condition is tried against each earlier one of its index, even after one absorbed
      // it. With >= 1 and <= 9 listed, = 5 turns both into = 5, and the pass below removes the
      // repeat.
      for (int32_t i = firstOfIndex; i < merged.Count(); ++i) {
        TVLMScanSearchCondition& listed = *merged.Items[static_cast<size_t>(i)];
        if (!MayMergeScanConditions(listed, *item)) continue;
        bool impossible = false;
        bool wasMerged = false;
        MergeScanConditions(listed, *item, impossible, wasMerged);
        if (impossible) {
          // The caller's list is left as it was; it has no further use, as no record can qualify.
          Impossible = true;
          return;
        }
        absorbed = absorbed || wasMerged;
      }
      if (!absorbed) merged.AddCondition(*item);
    }
  }

  // Duplicates: the entry that moves into a deleted one's place is examined
  // next.
  auto equal = [this](const TVLMScanSearchCondition& a, const TVLMScanSearchCondition& b) {
    if (a.IndexID != b.IndexID || a.Condition != b.Condition || a.Condition == scNone ||
        a.KeyFieldCount != b.KeyFieldCount)
      return false;
    return IndexManager->OpenIndex(a.IndexID)->CompareRecordBuffersByIndex(a.KeyRecordBuffer, b.KeyRecordBuffer,
                                                                           a.KeyFieldCount) == 0;
  };
  int32_t i = 0;
  // An entry goes if another one equals it, so of two equal ones the first is deleted and the
  // second then finds no partner and stays.
  while (merged.Count() > 1 && i < merged.Count()) {
    bool duplicate = false;
    for (int32_t j = 0; j < merged.Count() && !duplicate; ++j)
      duplicate = j != i && equal(*merged.Items[static_cast<size_t>(i)], *merged.Items[static_cast<size_t>(j)]);
    if (duplicate) {
      merged.Delete(i);
    } else {
      ++i;
    }
  }

  for (const auto& item : Conditions.Items)
    if (item->Expression) merged.AddExpression(item->Expression);
  Conditions.Items = std::move(merged.Items);
}

void TVLMTableData::ChooseScanConditions(int32_t SessionID, TVLMScanSearchConditionArray& Conditions,
                                         int32_t& ScanEndConditionNo, int32_t& ScanConditionNo,
                                         bool HasFilterCallback, bool GoForward, const TVLMPageItemID& CurRecordID,
                                         int32_t OrderIndexID) {
  ScanConditionNo = -1;
  ScanEndConditionNo = -1;
  const int32_t count = Conditions.Count();
  auto item = [&](int32_t i) { return Conditions.Items[static_cast<size_t>(i)].get(); };
  auto isIndexCondition = [&](int32_t i) { return !item(i)->Expression && item(i)->Condition != scNone; };

  // Obvious choices.
  int32_t indexConditions = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!isIndexCondition(i)) continue;
    ++indexConditions;
    if (ScanConditionNo >= 0 || item(i)->Condition != scEqual) continue;
    const TVLMIndexDef* def = static_cast<const TVLMIndexDef*>(IndexManager->IndexDefs.GetDefByObjectId(item(i)->IndexID));
    if (!def || def->ColumnCount() != 1) continue;
    const TVLMFieldDef* column = FieldManager->FieldDefs.GetFieldDefByName(def->Columns[0]->FieldName);
    // Takes the first equality on a one-column index that is unique, primary or on an
    // autoincrement column, where few hits are expected, without a cost estimate or an end
    // condition.
    if (def->Unique || def->Primary || (column && column->IsAutoinc())) ScanConditionNo = i;
  }
  if (ScanConditionNo >= 0) return;
  if (indexConditions == 1) {
    for (int32_t i = 0; i < count; ++i)
      if (isIndexCondition(i) && item(i)->IndexID == OrderIndexID) {
        ScanConditionNo = i;
        return;
      }
  }
  if (indexConditions == 0) return;

  // The cost model.
  const int64_t recordCount = RecordManager->RecordCount;
  const double pageData = PageManager ? PageManager->PageDataSize() : 0;
  const double recordSize = FieldManager->FieldDefs.GetDiskRecordBufferSize();
  // The record count is the starting limit, so an index range whose estimate is not below it
  // leaves the choice at -1, a sequential walk.
  double best = static_cast<double>(recordCount);
  for (int32_t i = 0; i < count;) {
    if (!isIndexCondition(i)) {
      ++i;
      continue;
    }
    // Two neighbouring conditions on one index are costed and taken as a range with both ends; the
    // step at the loop's end then passes over both.
    const bool pair = i + 1 < count && isIndexCondition(i + 1) && item(i + 1)->IndexID == item(i)->IndexID;
    if (!IndexManager->IndexDefs.GetDefByObjectId(item(i)->IndexID)) throw EVLMException(20058, "Pointer is nil");
    TVLMIndex* index = IndexManager->OpenIndex(item(i)->IndexID);
    const double n = static_cast<double>(
        index->GetApproxRangeRecordCount(SessionID, recordCount, item(i), pair ? item(i + 1) : item(i)));
    const double entry = index->GetEntrySize();
    const bool otherOrder = OrderIndexID != -1 && OrderIndexID != item(i)->IndexID;
    bool readRecords = HasFilterCallback || otherOrder;
    // Looks for a condition outside the range that needs the record's fields. One made from an
    // expression does not count itself, because its expression is looked at instead.
    for (int32_t j = 0; j < count && !readRecords; ++j) {
      if (j == i || (pair && j == i + 1)) continue;
      const TVLMScanSearchCondition* other = item(j);
      if (other->Expression) {
        auto* value = dynamic_cast<IVLMValueExpression*>(other->Expression);
        readRecords = !value || !value->IsEmpty();
      } else {
        readRecords = !other->CreatedFromExpression;
      }
    }
    // Costs are in pages. With 4000 data bytes a page, 1000 hits, 20-byte entries and 200-byte
    // records, the entries take 5 pages and reading the records 50 more; another order than the
    // cursor's adds 5 for the second lookup, 60 in all. Without a page size the number of hits is
    // used in place of pages.
    double cost = pageData > 0 ? n * entry / pageData : n;
    if (readRecords) cost += pageData > 0 ? n * recordSize / pageData : n;
    if (otherOrder) cost += pageData > 0 ? n * entry / pageData : n;
    if (cost < best) {
      best = cost;
      ScanConditionNo = i;
      ScanEndConditionNo = pair ? i + 1 : -1;
    }
    i += pair ? 2 : 1;
  }

  if (ScanConditionNo >= 0 && pageData > 0) {
    // An unknown position gives -1, which is raised to 0, so the whole table counts as still
    // ahead.
    const int64_t approx = std::max<int64_t>(RecordManager->GetApproximateRecNo(SessionID, CurRecordID), 0);
    const double remaining = static_cast<double>(std::max<int64_t>(recordCount - approx, 0));
    // Without an index order the rest of the table is counted in pages: 2000 records of 200 bytes
    // at 4000 a page are 100. In an index order each remaining record counts as one.
    const double fullScan = OrderIndexID == -1 ? remaining * recordSize / pageData : remaining;
    if (fullScan < best) {
      ScanConditionNo = -1;
      ScanEndConditionNo = -1;
      return;
    }
  }

  if (ScanConditionNo >= 0 && ScanEndConditionNo >= 0) {
    if (!IndexManager->IndexDefs.GetDefByObjectId(item(ScanConditionNo)->IndexID))
      throw EVLMException(20273, "Pointer is nil");
    TVLMIndex* index = IndexManager->OpenIndex(item(ScanConditionNo)->IndexID);
    // Forward the scan starts at the lower end, backward at the higher.
    const bool firstIsLower = index->CompareConditions(item(ScanConditionNo), item(ScanEndConditionNo)) < 0;
    // Given <= 9 before >= 1 and a forward search, the first is not the lower end, so the two
    // change places and the scan starts at >= 1.
    if (firstIsLower != GoForward) std::swap(ScanConditionNo, ScanEndConditionNo);
  }
}

bool TVLMTableData::ScanTable(TVLMScanContext& Scan) {
  TScanRunner runner(*this, Scan, PlainFilters(Scan.Cursor));
  return runner.Run();
}

bool TVLMTableData::FindRecordByConditions(TVLMCursor* Cursor, IVLMScanExpression* Expression, bool BuildBitmap,
                                           TVLMRecordBitmap* Bitmap, TVLMPageItemID& FoundRecordID, bool GoForward,
                                           bool Restart, TVLMScanSearchCondition* KeyCondition) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager || RecordManager->RecordCount == 0) return false;
  const int32_t session = SessionOf(Cursor);
  // Declared after the lock, so the filters are bound back before the lock is released, whichever
  // way the function ends.
  TRebindFilters rebind(Cursor);

  // A map that is still current is kept and may already be active; otherwise it is cleared and
  // stamped with the present state, so that the scan below can fill it.
  if (Bitmap && (BuildBitmap || Bitmap->Outdated())) {
    Bitmap->Clear();
    Bitmap->TableState = RecordManager->TableState;
    Bitmap->IndexBased = Cursor->IsIndexApplied();
    if (!Bitmap->IndexBased) Bitmap->SetSize(GetRecordBitmapSize(session));
  }

  // The next visible record by the complete bitmap.
  auto answerFromBitmap = [&]() -> bool {
    if (!Bitmap->IndexBased) return Bitmap->FindRecord(Restart, GoForward, Cursor->CurrentRecordID, FoundRecordID);
    TVLMIndex* order = IndexManager->OpenIndex(Cursor->IndexID);
    TPosition current(order);
    // The map is searched by index position, so the current record has to be read and located in
    // the cursor's index first; if either fails there is no answer.
    if (!Restart) {
      TScratch record(std::max(Cursor->RecordBufferSize, RecordManager->RecordBufferSize));
      TVLMNavigationInfo info;
      info.RecordID = Cursor->CurrentRecordID;
      info.RecordBuffer = record.Data();
      ReadRecord(session, info, nullptr, RecordManager->TableState);
      if (info.GetRecordResult != grrOK ||
          !order->GetIndexPosition(session, Cursor->CurrentRecordID, record.Data(), current.Get()))
        return false;
    }
    TPosition found(order);
    if (!Bitmap->FindRecord(Restart, GoForward, current.Get(), found.Get(), Cursor->IndexID)) return false;
    order->GetRecordIDByIndexPosition(session, found.Get(), FoundRecordID);
    return true;
  };
  if (Bitmap && Bitmap->Active) return answerFromBitmap();

  TVLMScanSearchConditionArray conditions;
  BuildScanConditions(Cursor, conditions, KeyCondition, Expression, GoForward);
  if (HasExpressionItems(conditions)) {
    // Only the indexes this session may use: its own temporary ones and
    // the stored ones.
    TVLMIndexDefs visible;
    for (int32_t i = 0; i < IndexManager->IndexDefs.Count(); ++i) {
      const TVLMIndexDef* def = IndexManager->IndexDefs.GetIndexDef(i);
      if (def->Temporary && def->SessionID != session) continue;
      visible.AddCreated()->Assign(*def);
    }
    conditions.CreateIndexScanConditionsFromExpressions(&visible, session);
  }
  bool impossible = false;
  OptimizeScanConditions(conditions, impossible);
  if (impossible) {
    // Nothing can qualify: an empty bitmap is complete.
    if (BuildBitmap && Bitmap) Bitmap->Active = true;
    return false;
  }

  const std::vector<IVLMValueExpression*> plain = PlainFilters(Cursor);
  TVLMScanContext scan;
  scan.Cursor = Cursor;
  scan.SessionID = session;
  scan.Conditions = &conditions;
  scan.BuildBitmap = BuildBitmap;
  scan.Bitmap = Bitmap;
  scan.GoForward = GoForward;
  scan.Restart = Restart;
  // The number of the end condition comes before that of the start in this call; both are int32_t
  // references, so a swap would compile unnoticed. Plain filters count as a callback, because they
  // need the record too.
  ChooseScanConditions(session, conditions, scan.ScanEndConditionNo, scan.ScanConditionNo,
                       static_cast<bool>(Cursor->FilterRecord) || !plain.empty(), GoForward,
                       Cursor->CurrentRecordID, Cursor->IndexID);
  conditions.RemoveUnusedConditionsCreatedFromExpressions(scan.ScanConditionNo, scan.ScanEndConditionNo);
  bool found;
  {
    // The inner block ends the extraction right after the scan, also when the scan throws, so the
    // conditions are back in their expressions before anything else uses them.
    TExtractedConditions extracted(conditions, scan.ScanConditionNo, scan.ScanEndConditionNo);
    found = ScanTable(scan);
  }
  // Reached only when the scan ended without an exception, so an incomplete map is not marked.
  if (BuildBitmap && Bitmap) Bitmap->Active = true;
  if (Restart && Bitmap && Bitmap->Active && Cursor->IsDistinctApplied()) {
    // Repeats can be hidden only in a complete map, so this step waits until Active is set.
    IndexManager->OpenIndex(Cursor->IndexID)->ApplyDistinctToRecordBitmap(session, Bitmap, Cursor->DistinctFieldCount);
    // The scan's own answer may be a repeat of its value that DISTINCT just
    // hid; the bitmap knows the record that stands for it.
    if (!BuildBitmap) return answerFromBitmap();
  }
  if (found) FoundRecordID = scan.FoundRecordID;
  return found;
}

// ===========================================================================
// Counts and record numbers of a restricted view

void TVLMTableData::RebuildRecordBitmap(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  TVLMRecordBitmap* bitmap = CursorBitmap(Cursor);
  const int32_t session = SessionOf(Cursor);
  bitmap->Clear();
  bitmap->SetSize(GetRecordBitmapSize(session));
  if (!RecordManager || RecordManager->RecordCount == 0) return;

  // The cursor is borrowed for the walk: its flags are changed below, so position and record
  // buffer are saved first and put back on both ways out.
  uint8_t* position = Cursor->SavePosition();
  const size_t bufferSize = Cursor->CurrentRecordBuffer ? static_cast<size_t>(Cursor->RecordBufferSize) : 0;
  std::vector<uint8_t> buffer(Cursor->CurrentRecordBuffer, Cursor->CurrentRecordBuffer + bufferSize);
  auto restore = [&] {
    Cursor->RestorePosition(position);
    Cursor->FreePosition(position);
    if (bufferSize > 0) std::memcpy(Cursor->CurrentRecordBuffer, buffer.data(), bufferSize);
  };
  try {
    // Standing before the first record also keeps BuildScanConditions from adding the DISTINCT
    // bound, which would limit the walk to values beyond the last one delivered.
    Cursor->FirstPosition = true;
    Cursor->LastPosition = false;
    TVLMPageItemID found{-1, 0};
    FindRecordByConditions(Cursor, nullptr, true, bitmap, found, true, true, nullptr);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TVLMTableData::UpdateRecordBitmap(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  TVLMRecordBitmap* bitmap = CursorBitmap(Cursor);
  const bool restricted = Cursor->IsViewRestricted();
  // A bitmap numbered in another order than the cursor's now is of no use.
  const bool otherOrder = bitmap->IndexBased != Cursor->IsIndexApplied();
  // No build happens for an unrestricted cursor without an active map; an active one is rebuilt
  // when the table changed or the cursor switched between address and index order.
  if ((bitmap->Active && (bitmap->Outdated() || otherOrder)) || (!bitmap->Active && restricted))
    RebuildRecordBitmap(Cursor);
}

int64_t TVLMTableData::GetVisibleRecordCount(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  // Brings the map up to date first; that call takes the same lock again, so the lock must allow
  // one thread to enter it repeatedly.
  UpdateRecordBitmap(Cursor);
  return CursorBitmap(Cursor)->GetRecordCount();
}

TVLMPageItemID TVLMTableData::GetVisibleRecordIDByRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMDatabaseLock lock(DatabaseData);
  UpdateRecordBitmap(Cursor);
  TVLMRecordBitmap* bitmap = CursorBitmap(Cursor);
  if (!Cursor->IsIndexApplied()) return bitmap->GetRecordIDByRecNo(RecNo);
  TVLMIndex* order = IndexManager->OpenIndex(Cursor->IndexID);
  TPosition pos(order);
  // The way goes from record number to bit, from bit to index position and from there to the
  // address, since the map itself stores no addresses.
  bitmap->GetIndexPosByRecNo(Cursor->IndexID, RecNo, pos.Get());
  TVLMPageItemID id{-1, 0};
  order->GetRecordIDByIndexPosition(SessionOf(Cursor), pos.Get(), id);
  return id;
}

int64_t TVLMTableData::GetVisibleRecNo(TVLMCursor* Cursor, const TVLMPageItemID& RecordID) {
  TVLMDatabaseLock lock(DatabaseData);
  UpdateRecordBitmap(Cursor);
  TVLMRecordBitmap* bitmap = CursorBitmap(Cursor);
  if (!Cursor->IsIndexApplied()) return bitmap->GetRecNoByRecordID(RecordID);
  const int32_t session = SessionOf(Cursor);
  TScratch record(std::max(Cursor->RecordBufferSize, RecordManager->RecordBufferSize));
  TVLMNavigationInfo info;
  info.RecordID = RecordID;
  info.RecordBuffer = record.Data();
  ReadRecord(session, info, nullptr, RecordManager->TableState);
  // -1 tells that the record cannot be read or is not in the cursor's index, so it has no number.
  // A record inside the map that is hidden gets the number it would have if shown, from
  // RecNoOfBit.
  if (info.GetRecordResult != grrOK) return -1;
  TVLMIndex* order = IndexManager->OpenIndex(Cursor->IndexID);
  TPosition pos(order);
  if (!order->GetIndexPosition(session, RecordID, record.Data(), pos.Get())) return -1;
  return bitmap->GetRecNoByIndexPos(Cursor->IndexID, pos.Get());
}

}  // namespace vlm
