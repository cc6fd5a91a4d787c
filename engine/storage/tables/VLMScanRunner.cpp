#include "engine/storage/tables/VLMScanRunner.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <numeric>
#include <span>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMRecordBitmap.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

// An expression bound to Buffer; an empty one accepts, a NULL result
// rejects.
bool ExpressionAccepts(IVLMValueExpression* Expression, uint8_t* Buffer) {
  Expression->AssignCursorBuffer(Buffer);
  const TVLMVariant* value = Expression->GetValue(false);
  return !value || (!value->IsNull() && value->AsBoolean());
}

namespace {
std::atomic<TVLMColumnsReader> GColumnsReader{nullptr};
}  // namespace

void SetColumnsReader(TVLMColumnsReader Reader) { GColumnsReader.store(Reader); }

bool ColumnsRead(IVLMValueExpression& Expression, const TVLMCursor& Cursor, std::vector<int32_t>& FieldNos) {
  const TVLMColumnsReader reader = GColumnsReader.load();
  return reader && reader(Expression, Cursor, FieldNos);
}

// The cursor's own filters that cannot take part in index conditions: they
// are tested on every record like the record filter callback.
std::vector<IVLMValueExpression*> PlainFilters(TVLMCursor* Cursor) {
  std::vector<IVLMValueExpression*> plain;
  for (IVLMValueExpression* e : {Cursor->FilterExpression.get(), Cursor->SQLFilterExpression})
    if (e && !e->AsScanExpression()) plain.push_back(e);
  return plain;
}

TVLMRebindFilters::~TVLMRebindFilters() {
  for (IVLMValueExpression* e : {FCursor->FilterExpression.get(), FCursor->SQLFilterExpression})
    if (e) e->AssignCursorBuffer(FCursor->CurrentRecordBuffer);
}

namespace {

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

IVLMValueExpression* ValueExpressionOf(IVLMScanExpression* Expression) {
  auto* value = Expression ? Expression->AsValueExpression() : nullptr;
  if (!value) throw EVLMException(10272, "Nil pointer occured");
  return value;
}

[[noreturn]] void NoPosition(int32_t Native, int32_t IndexID, const TVLMPageItemID& RecordID) {
  throw EVLMException(Native, "Cannot find record position in index %d, RecordID = %d %d",
                      {IndexID, RecordID.PageNo, int32_t{RecordID.PageItemNo}});
}

bool SameRecordID(const TVLMPageItemID& A, const TVLMPageItemID& B) {
  return A.PageNo == B.PageNo && A.PageItemNo == B.PageItemNo;
}

}  // namespace

// ------------------------------------------------------------ the scan

// Runs one of the four strategies over the chosen conditions.
class TVLMScanRunner {
public:
  TVLMScanRunner(TVLMTableData& Table, TVLMScanContext& Scan, std::vector<IVLMValueExpression*> Plain)
      : T(Table),
        S(Scan),
        C(Scan.Cursor),
        FPlain(std::move(Plain)),
        FScratch(std::max(Scan.Cursor->RecordBufferSize, Table.RecordManager->RecordBufferSize)) {
    TVLMScanSearchConditionArray& list = *S.Conditions;
    // Key ranges run in one go, while their predicates are out of the
    // expressions: one left empty has nothing to test. So does a scan that
    // cannot keep its walk (none, or not in the cursor's index order), whose
    // range holds exactly the rows of the predicates taken out
    // (KeepNullKeysOutOfChosenRange). (A kept walk's later steps test the
    // predicates given back.)
    const bool oneGo = !S.Walk || !C->IsIndexApplied() ||
                       (S.ScanConditionNo >= 0 && S.ScanConditionNo < list.Count() &&
                        list.Items[static_cast<size_t>(S.ScanConditionNo)]->HasKeyList());
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (i == S.ScanConditionNo || i == S.ScanEndConditionNo) continue;
      TVLMScanSearchCondition* cond = list.Items[static_cast<size_t>(i)].get();
      if (cond->Expression) {
        IVLMValueExpression* value = ValueExpressionOf(cond->Expression);
        if (oneGo && value->IsEmpty()) continue;
        FExpressions.push_back(value);
      } else if (!cond->CreatedFromExpression && cond->Condition != scNone) {
        // A condition made from an expression is still checked by it.
        FIndexChecks.push_back({T.IndexManager->OpenIndex(cond->IndexID), cond});
      }
    }
    FHasCallback = static_cast<bool>(C->FilterRecord);
    const TVLMFieldDefs& fields = T.FieldManager->FieldDefs;
    for (int32_t i = 0; i < fields.Count(); ++i) FKeepsImages = FKeepsImages && !fields.GetFieldDef(i)->IsBlob();
  }

  bool Run() {
    FFoundImage = nullptr;
    if (S.ScanConditionNo < 0) return Sequential();
    const int32_t count = S.Conditions->Count();
    if (S.ScanConditionNo >= count)
      throw EVLMException(10382, "Invalid condition number = %d, count = %d", {S.ScanConditionNo, count});
    if (S.ScanEndConditionNo >= count)
      throw EVLMException(10382, "Invalid condition number = %d, count = %d", {S.ScanEndConditionNo, count});
    TVLMScanSearchCondition* start = Start();
    if (start->HasKeyList()) return KeyRanges();
    if (!C->IsIndexApplied()) return IndexForPhysicalOrder();
    if (start->IndexID == C->IndexID) return IndexInOrder();
    return IndexForOtherOrder();
  }

  // The found record as its check read it (RecordManager's buffer size),
  // when the step kept it; nullptr otherwise. Valid until the next step.
  const uint8_t* FoundImage() const { return FFoundImage; }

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

  // The columns the checks read, when nothing else reads the record (no
  // filter callback, no index key compared, no position in an index looked
  // up) and each lies where the cursor's layout expects it: then a whole
  // scan fills in only those. False when the whole record is needed.
  bool ColumnsChecked(std::vector<int32_t>& Columns) const {
    if (FHasCallback || !FIndexChecks.empty() || (S.Bitmap && S.Bitmap->IndexBased)) return false;
    for (const std::vector<IVLMValueExpression*>* list : {&FExpressions, &FPlain})
      for (IVLMValueExpression* e : *list)
        if (!ColumnsRead(*e, *C, Columns)) return false;
    std::sort(Columns.begin(), Columns.end());
    Columns.erase(std::unique(Columns.begin(), Columns.end()), Columns.end());
    const TVLMFieldDefs& stored = T.FieldManager->FieldDefs;
    for (const int32_t no : Columns) {
      if (no >= stored.Count() || no >= C->FieldDefs.Count()) return false;
      const TVLMFieldDef* mine = stored.GetFieldDef(no);
      const TVLMFieldDef* seen = C->FieldDefs.GetFieldDef(no);
      if (mine->IsBlob() || mine->MemoryOffset != seen->MemoryOffset ||
          mine->MemoryDataSize != seen->MemoryDataSize || mine->DiskDataSize > mine->MemoryDataSize)
        return false;
    }
    return true;
  }

  // The dataset's filter sees a cursor record buffer with the record's
  // address at the bookmark.
  bool CallbackAccepts(const uint8_t* Record, const TVLMPageItemID& RecordID) {
    const int32_t size = std::max(C->RecordBufferSize, C->BookmarkOffset + 6);
    if (!FCallbackBuffer) FCallbackBuffer = std::make_unique<TVLMScanBuffer>(size);
    uint8_t* buffer = FCallbackBuffer->Data();
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::memcpy(buffer, Record, static_cast<size_t>(std::min(T.RecordManager->RecordBufferSize, size)));
    std::memcpy(buffer + C->BookmarkOffset, &RecordID, 6);
    bool accepted = false;
    try {
      accepted = C->FilterRecord(buffer, C->Dataset);
    } catch (...) {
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
    TVLMIndexPositionHold pos(order);
    if (!order->GetIndexPosition(S.SessionID, RecordID, Record, pos.Get())) NoPosition(10432, C->IndexID, RecordID);
    S.Bitmap->ShowRecord(C->IndexID, pos.Get());
  }

  void ResetBitmap(bool IndexBased, bool Sized = true) {
    S.Bitmap->Clear();
    S.Bitmap->IndexBased = IndexBased;
    S.Bitmap->TableState = StoreState();
    S.Bitmap->BuiltOn = T.RecordsMark(S.SessionID);
    if (!IndexBased && Sized) S.Bitmap->SetSize(T.GetRecordBitmapSize(S.SessionID));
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
        return false;
      }
    }
    if (S.BuildBitmap && S.Restart && S.GoForward && !C->IsIndexApplied()) {
      if (auto* disk = dynamic_cast<TVLMDiskRecordManager*>(T.RecordManager.get())) {
        // The whole table in physical order: each page is taken once for
        // all its records, not once for every record.
        std::vector<int32_t> columns;
        const bool fewColumns = ColumnsChecked(columns);
        disk->ForEachRecord(
            S.SessionID, FScratch.Data(),
            [&](const TVLMPageItemID& RecordID) {
              if (Qualifies(FScratch.Data(), RecordID) && S.Bitmap) Show(FScratch.Data(), RecordID);
            },
            fewColumns ? &columns : nullptr);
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
    // A kept walk goes on from the position its last step left.
    std::unique_ptr<TVLMIndexSearchInfo> own;
    std::unique_ptr<TVLMIndexSearchInfo>& search = S.Walk ? S.Walk->Search : own;
    const bool resume = search != nullptr;
    if (!resume) {
      if (!S.Restart && !ReadByAddress(id)) return false;
      search.reset(index->CreateSearchInfo());
      FAheadLastID = id;
    }
    const bool showAll = S.BuildBitmap && S.Bitmap;
    // Reading in address order pays where records are read from pages of a
    // file; in memory the sorting would only cost.
    if (T.RecordManager->ReadsPagesOfAFile()) {
      if (S.Walk && NeedsRecord() && !showAll) return IndexInOrderReadingAhead(index, search.get(), !resume);
      if (showAll && (NeedsRecord() || S.Bitmap->IndexBased))
        return IndexInOrderShowingAll(index, search.get(), !resume);
    }
    bool first = !resume;
    while (index->FindRecord(S.SessionID, first && S.Restart, S.GoForward, Start(), End(), FScratch.Data(), id,
                             search.get())) {
      first = false;
      const bool read = NeedsRecord() || (showAll && S.Bitmap->IndexBased);
      if (read && !ReadByAddress(id)) continue;
      if (NeedsRecord() && !Qualifies(FScratch.Data(), id)) continue;
      if (!showAll) {
        S.FoundRecordID = id;
        return true;
      }
      Show(FScratch.Data(), id);
    }
    return false;
  }

  // A kept walk that checks records reads ahead: it takes the driving
  // index's next entries first and reads their records in address order, so
  // that a page that holds several of them is read once for all, not once
  // for each (a range of random addresses larger than the page cache reads
  // far fewer pages). The batch grows fourfold from 64 entries as the walk
  // goes on, so that a first step stays short. What the walk answers, and in
  // which order, stays that of a walk one entry at a time: every entry keeps
  // its outcome and they are handed out in index order. An entry whose check
  // failed while reading ahead is checked again when the walk reaches it, so
  // that an error comes at the same step as it would have.
  bool IndexInOrderReadingAhead(TVLMIndex* Index, TVLMIndexSearchInfo* Search, bool First) {
    if (First) {
      FAhead.clear();
      FAheadAt = 0;
      FAheadEnd = false;
      FAheadBatch = kFirstAheadBatch;
    }
    bool firstFind = First;
    for (;;) {
      while (FAheadAt < FAhead.size()) {
        const size_t at = FAheadAt++;
        TAheadEntry& entry = FAhead[at];
        bool checkedNow = false;
        if (entry.Outcome == TAheadEntry::Unchecked) {
          entry.Outcome = Check(entry.ID) ? TAheadEntry::Qualifies : TAheadEntry::Fails;
          checkedNow = true;
        }
        if (entry.Outcome == TAheadEntry::Qualifies) {
          S.FoundRecordID = entry.ID;
          FFoundImage = checkedNow ? FScratch.Data() : ImageAt(at);
          return true;
        }
      }
      if (FAheadEnd) return false;
      FAheadEnd = !TakeAhead(Index, Search, firstFind, FAheadBatch);
      FAheadBatch = std::min(FAheadBatch * 4, kMaxAheadBatch);
      FImages.clear();
      if (KeepsImages()) FImages.resize(FAhead.size() * ImageSize());
      try {
        for (const uint32_t i : AheadInAddressOrder()) {
          FAhead[i].Outcome = Check(FAhead[i].ID) ? TAheadEntry::Qualifies : TAheadEntry::Fails;
          if (FAhead[i].Outcome == TAheadEntry::Qualifies && KeepsImages())
            std::memcpy(ImageAt(i), FScratch.Data(), ImageSize());
        }
      } catch (...) {
        // The entries not yet checked are checked when the walk reaches them.
      }
    }
  }

  // A record that qualified while reading ahead keeps the image it was read
  // as, so that the cursor takes it from there instead of reading its page
  // again, which the batch's other pages have pushed out of the cache by
  // then. Not where a record holds BLOB references with a cache of their
  // own.
  bool KeepsImages() const { return FKeepsImages; }
  size_t ImageSize() const { return static_cast<size_t>(T.RecordManager->RecordBufferSize); }
  uint8_t* ImageAt(size_t At) {
    return FImages.empty() ? nullptr : FImages.data() + At * ImageSize();
  }

  // Every qualifying record goes into the bitmap, in whatever order: the
  // records are read in address order, a batch of index entries at a time,
  // as when reading ahead.
  bool IndexInOrderShowingAll(TVLMIndex* Index, TVLMIndexSearchInfo* Search, bool First) {
    bool firstFind = First;
    for (bool more = true; more;) {
      more = TakeAhead(Index, Search, firstFind, kMaxAheadBatch);
      for (const uint32_t i : AheadInAddressOrder()) {
        const TVLMPageItemID& id = FAhead[i].ID;
        if (!ReadByAddress(id)) continue;
        if (NeedsRecord() && !Qualifies(FScratch.Data(), id)) continue;
        Show(FScratch.Data(), id);
      }
    }
    return false;
  }

  // The driving index's next entries, up to Want, in FAhead from its start;
  // false when the index has no more. The first find starts at the range's
  // start when the scan restarts, or FromRangeStart asks for it.
  bool TakeAhead(TVLMIndex* Index, TVLMIndexSearchInfo* Search, bool& FirstFind, size_t Want,
                 bool FromRangeStart = false) {
    FAhead.clear();
    FAheadAt = 0;
    while (FAhead.size() < Want) {
      if (!Index->FindRecord(S.SessionID, FirstFind && (S.Restart || FromRangeStart), S.GoForward || FromRangeStart,
                             Start(), End(), FScratch.Data(), FAheadLastID, Search))
        return false;
      FirstFind = false;
      FAhead.push_back({FAheadLastID, TAheadEntry::Unchecked});
    }
    return true;
  }

  // The places in FAhead, in the record store's address order; valid until
  // the next call. A single entry, a point lookup's, is in order as it
  // stands, with nothing to sort or to allocate.
  std::span<const uint32_t> AheadInAddressOrder() {
    static constexpr uint32_t kFirstPlace[1] = {0};
    if (FAhead.size() <= 1) return {kFirstPlace, FAhead.size()};
    FOrder.resize(FAhead.size());
    std::iota(FOrder.begin(), FOrder.end(), 0u);
    TVLMBaseRecordManager* store = T.RecordManager.get();
    std::stable_sort(FOrder.begin(), FOrder.end(), [&](uint32_t a, uint32_t b) {
      return store->CompareRecordID(FAhead[a].ID, FAhead[b].ID) < 0;
    });
    return FOrder;
  }

  // Whether the record at RecordID exists and qualifies.
  bool Check(const TVLMPageItemID& RecordID) {
    return ReadByAddress(RecordID) && Qualifies(FScratch.Data(), RecordID);
  }

  bool IndexForPhysicalOrder() {
    TVLMScanSearchCondition* start = Start();
    TVLMIndex* index = T.IndexManager->OpenIndex(start->IndexID);
    int32_t columns = 0;
    T.IndexManager->IndexDefs.FindScanIndexDef(start->IndexID, columns);
    const bool exactKey = start->Condition == scEqual && !start->PartialCompare && columns == 1;
    const bool showAll = S.Bitmap && (S.BuildBitmap || (S.Restart && !exactKey));
    // A restart forgets the last scan's bitmap; one the size of the table
    // is made only when this scan fills it, not for the few records of an
    // exact key.
    if (S.Restart && S.Bitmap) ResetBitmap(false, showAll);
    if (showAll && NeedsRecord() && T.RecordManager->ReadsPagesOfAFile()) return IndexForPhysicalOrderShowingAll(index);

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
    bool found = false;
    TVLMPageItemID best{-1, 0};
    // Takes the range's record id; false where the answer is found and the
    // range need not go on.
    auto take = [&](const TVLMPageItemID& Id) {
      if (NeedsRecord()) {
        if (!ReadByAddress(Id)) return true;
        if (!Qualifies(FScratch.Data(), Id)) return true;
      }
      if (showAll) S.Bitmap->ShowRecord(Id);
      if (S.BuildBitmap) {
        // The answer is not needed; the bitmap gets every record.
      } else if (S.Restart) {
        if (!found || (S.GoForward ? store.Compare(Id, best) < 0 : store.Compare(Id, best) > 0)) {
          best = Id;
          found = true;
        }
        if (exactKey && S.GoForward) return false;
      } else if (S.GoForward ? store.Compare(Id, current) > 0 : store.Compare(Id, current) < 0) {
        if (!found || (S.GoForward ? store.Compare(Id, best) < 0 : store.Compare(Id, best) > 0)) {
          best = Id;
          found = true;
        }
        if (exactKey && S.GoForward && continueFromCurrent) return false;
      }
      return true;
    };
    if (!continueFromCurrent && !(exactKey && S.GoForward && S.Restart && !S.BuildBitmap)) {
      // The whole range from its start is taken: the index hands it over a
      // run at a time (a B-tree leaf's entries at once) instead of a search
      // step and a page read for every entry.
      index->VisitRange(S.SessionID, *start, End(), FScratch.Data(), [&](const TVLMPageItemID* Ids, size_t Count) {
        for (size_t i = 0; i < Count; ++i) take(Ids[i]);
      });
    } else {
      TVLMIndexSearchHold search(index);
      for (bool first = true; index->FindRecord(S.SessionID, first && !continueFromCurrent, true, start, End(),
                                                FScratch.Data(), id, search.Get());
           first = false)
        if (!take(id)) break;
    }
    if (S.Restart && S.Bitmap && !S.BuildBitmap && !exactKey) S.Bitmap->Active = true;
    if (found) S.FoundRecordID = best;
    return found;
  }

  // Every qualifying record of the range goes into the bitmap, the
  // answer being the first (or last) of them in address order or, when the
  // scan goes on from the current record, the next one past it: the range's
  // entries are taken a batch at a time and their records read in address
  // order, so that a page that holds several of them is read once for all.
  bool IndexForPhysicalOrderShowingAll(TVLMIndex* Index) {
    TVLMRecordManagerRef store{T.RecordManager.get()};
    const TVLMPageItemID current = C->CurrentRecordID;
    TVLMIndexSearchHold search(Index);
    FAheadLastID = current;
    bool found = false;
    TVLMPageItemID best{-1, 0};
    bool firstFind = true;
    for (bool more = true; more;) {
      more = TakeAhead(Index, search.Get(), firstFind, kMaxAheadBatch, true);
      for (const uint32_t i : AheadInAddressOrder()) {
        const TVLMPageItemID id = FAhead[i].ID;
        if (!Check(id)) continue;
        S.Bitmap->ShowRecord(id);
        if (S.BuildBitmap) continue;
        if (!S.Restart && (S.GoForward ? store.Compare(id, current) <= 0 : store.Compare(id, current) >= 0)) continue;
        if (!found || (S.GoForward ? store.Compare(id, best) < 0 : store.Compare(id, best) > 0)) {
          best = id;
          found = true;
        }
      }
    }
    if (S.Restart && !S.BuildBitmap) S.Bitmap->Active = true;
    if (found) S.FoundRecordID = best;
    return found;
  }

  // A condition with several keys: every qualifying record of its ranges
  // goes into the bitmap, which then answers for the cursor in its own
  // order. The planner offers it only to a scan that starts afresh with a
  // bitmap to fill. The keys are walked in the index's order, each once;
  // the records, where they are read, in address order, a batch at a time.
  bool KeyRanges() {
    TVLMScanSearchCondition* start = Start();
    if (!S.Bitmap) throw EVLMException(10272, "Nil pointer occured");
    TVLMIndex* index = T.IndexManager->OpenIndex(start->IndexID);
    ResetBitmap(C->IsIndexApplied());
    std::vector<const uint8_t*> keys;
    for (const std::vector<uint8_t>& key : start->KeyList) keys.push_back(key.data());
    const int32_t fields = start->KeyFieldCount;
    std::sort(keys.begin(), keys.end(), [&](const uint8_t* a, const uint8_t* b) {
      return index->CompareRecordBuffersByIndex(a, b, fields) < 0;
    });
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [&](const uint8_t* a, const uint8_t* b) {
                             return index->CompareRecordBuffersByIndex(a, b, fields) == 0;
                           }),
               keys.end());
    TVLMScanSearchCondition one(true);
    one.Condition = scEqual;
    one.KeyRecordBufferSize = start->KeyRecordBufferSize;
    one.KeyFieldCount = fields;
    one.IndexID = start->IndexID;
    const bool read = NeedsRecord() || S.Bitmap->IndexBased;
    auto check = [&] {
      for (const uint32_t i : AheadInAddressOrder()) {
        const TVLMPageItemID& at = FAhead[i].ID;
        if (!ReadByAddress(at)) continue;
        if (NeedsRecord() && !Qualifies(FScratch.Data(), at)) continue;
        Show(FScratch.Data(), at);
      }
      FAhead.clear();
    };
    FAhead.clear();
    for (const uint8_t* key : keys) {
      one.KeyRecordBuffer = const_cast<uint8_t*>(key);
      index->VisitRange(S.SessionID, one, nullptr, FScratch.Data(), [&](const TVLMPageItemID* Ids, size_t Count) {
        for (size_t i = 0; i < Count; ++i) {
          if (!read) {
            S.Bitmap->ShowRecord(Ids[i]);
            continue;
          }
          FAhead.push_back({Ids[i], TAheadEntry::Unchecked});
          if (FAhead.size() >= kMaxAheadBatch) check();
        }
      });
    }
    if (read) check();
    return false;
  }

  bool IndexForOtherOrder() {
    TVLMScanSearchCondition* start = Start();
    TVLMIndex* index = T.IndexManager->OpenIndex(start->IndexID);
    TVLMIndex* order = T.IndexManager->OpenIndex(C->IndexID);
    TVLMIndexPositionHold current(order);
    if (!S.Restart) {
      const TVLMPageItemID id = C->CurrentRecordID;
      TVLMPageItemID readID{-1, 0};
      if (!ReadByAddress(id, &readID)) NoPosition(10387, C->IndexID, id);
      if (!SameRecordID(readID, id)) NoPosition(10415, C->IndexID, id);
      if (!order->GetIndexPosition(S.SessionID, id, FScratch.Data(), current.Get())) NoPosition(10386, C->IndexID, id);
      TVLMPageItemID atPosition{-1, 0};
      order->GetRecordIDByIndexPosition(S.SessionID, current.Get(), atPosition);
      if (!SameRecordID(atPosition, id)) NoPosition(10414, C->IndexID, id);
    }
    if (S.Restart && S.Bitmap) ResetBitmap(true);
    const bool showAll = S.Bitmap && (S.BuildBitmap || S.Restart);

    TVLMIndexSearchHold search(index);
    TVLMIndexPositionHold best(order);
    TVLMIndexPositionHold candidate(order);
    bool found = false;
    bool first = true;
    TVLMPageItemID id{-1, 0};
    TVLMPageItemID bestID{-1, 0};
    while (index->FindRecord(S.SessionID, first, true, start, End(), FScratch.Data(), id, search.Get())) {
      first = false;
      if (!ReadByAddress(id)) continue;
      if (NeedsRecord() && !Qualifies(FScratch.Data(), id)) continue;
      if (!order->GetIndexPosition(S.SessionID, id, FScratch.Data(), candidate.Get()))
        NoPosition(10432, C->IndexID, id);
      if (showAll) S.Bitmap->ShowRecord(C->IndexID, candidate.Get());
      if (S.BuildBitmap) continue;
      if (!S.Restart) {
        const int32_t side = order->CompareRecordPositionsInIndex(candidate.Get(), current.Get());
        if (S.GoForward ? side <= 0 : side >= 0) continue;
      }
      if (found) {
        const int32_t side = order->CompareRecordPositionsInIndex(candidate.Get(), best.Get());
        if (S.GoForward ? side >= 0 : side <= 0) continue;
      }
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
  TVLMScanBuffer FScratch;
  std::unique_ptr<TVLMScanBuffer> FCallbackBuffer;

  // Reading ahead (IndexInOrderReadingAhead).
  struct TAheadEntry {
    enum TOutcome : uint8_t { Unchecked, Qualifies, Fails };
    TVLMPageItemID ID;
    TOutcome Outcome;
  };
  static constexpr size_t kFirstAheadBatch = 64;
  static constexpr size_t kMaxAheadBatch = 65536;
  std::vector<TAheadEntry> FAhead;
  std::vector<uint8_t> FImages;  // FAhead's qualifying records as read
  std::vector<uint32_t> FOrder;  // AheadInAddressOrder's answer
  size_t FAheadAt = 0;
  bool FAheadEnd = false;
  size_t FAheadBatch = kFirstAheadBatch;
  TVLMPageItemID FAheadLastID{-1, 0};
  const uint8_t* FFoundImage = nullptr;
  bool FKeepsImages = true;
};

bool TVLMTableData::ScanTable(TVLMScanContext& Scan) {
  if (Scan.Walk) {
    // The runner stays with the walk for its later steps.
    Scan.Walk->Runner = std::make_unique<TVLMScanRunner>(*this, Scan, PlainFilters(Scan.Cursor));
    return Scan.Walk->Runner->Run();
  }
  TVLMScanRunner runner(*this, Scan, PlainFilters(Scan.Cursor));
  return runner.Run();
}

// ------------------------------------------------------------ kept walks

TVLMScanWalk::TVLMScanWalk() { Scan.Conditions = &Conditions; }

// The search position is the index's own kind of state; it goes through its
// virtual destructor, since the index object that made it may be closed by
// now.
TVLMScanWalk::~TVLMScanWalk() = default;

void TVLMScanWalk::Keep(TVLMTableData& Table, TVLMCursor& Cursor, const TVLMPageItemID& At) {
  FTable = &Table;
  FBitmap = Cursor.RecordBitmap;
  FTableState = Table.RecordManager->TableState;
  FIndexStamp = Table.IndexManager->ChangeStamp();
  FIndexID = Cursor.IndexID;
  FAt = At;
  FFilter = Cursor.FilterExpression.get();
  FSQLFilter = Cursor.SQLFilterExpression;
  FHasCallback = static_cast<bool>(Cursor.FilterRecord);
  Scan.Restart = false;
  Scan.Bitmap = nullptr;
}

bool TVLMScanWalk::Continues(TVLMTableData& Table, TVLMCursor& Cursor, bool GoForward) const {
  return FTable == &Table && Search && Runner && Scan.GoForward == GoForward && !Cursor.FirstPosition &&
         !Cursor.LastPosition && SameRecordID(Cursor.CurrentRecordID, FAt) && Cursor.IndexID == FIndexID &&
         Cursor.RecordBitmap && !FBitmap.owner_before(Cursor.RecordBitmap) &&
         !Cursor.RecordBitmap.owner_before(FBitmap) && !Cursor.IsDistinctApplied() && Table.RecordManager &&
         Table.RecordManager->TableState == FTableState && Table.IndexManager &&
         Table.IndexManager->ChangeStamp() == FIndexStamp && Cursor.FilterExpression.get() == FFilter &&
         Cursor.SQLFilterExpression == FSQLFilter && static_cast<bool>(Cursor.FilterRecord) == FHasCallback;
}

bool TVLMScanWalk::Step() { return Runner->Run(); }

const uint8_t* TVLMScanWalk::FoundRecordImage(const TVLMPageItemID& RecordID) const {
  if (!Runner || !SameRecordID(RecordID, Scan.FoundRecordID)) return nullptr;
  return Runner->FoundImage();
}

}  // namespace vlm
