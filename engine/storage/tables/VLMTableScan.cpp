#include "engine/storage/tables/VLMTableScan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/schema/VLMScanPlan.h"
#include "engine/storage/schema/VLMSession.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMDatabaseData.h"
#include "engine/storage/tables/VLMIndexManager.h"
#include "engine/storage/tables/VLMScanPlanner.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

namespace {

// Chosen conditions are taken out of their expressions for the scan and
// put back afterwards, whatever happens.
class TExtractedConditions {
public:
  TExtractedConditions(TVLMScanSearchConditionArray& Conditions, int32_t Start, int32_t End)
      : FConditions(Conditions), FStart(Start), FEnd(End) {
    FConditions.ExtractChosenConditionsFromExpressions(FStart, FEnd);
  }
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

// The cursor's filters as a planning lists them, and each one's side that
// keeps plans (nullptr for a filter that keeps none); their number.
struct TFilters {
  IVLMScanExpression* Items[2] = {nullptr, nullptr};
  TVLMScanPlanKeeper* Keepers[2] = {nullptr, nullptr};
  size_t Count = 0;
  explicit TFilters(const TVLMCursor& Cursor) {
    for (IVLMValueExpression* e : {Cursor.FilterExpression.get(), Cursor.SQLFilterExpression})
      if (IVLMScanExpression* filter = e ? e->AsScanExpression() : nullptr) {
        Items[Count] = filter;
        Keepers[Count++] = filter->AsScanPlanKeeper();
      }
  }
  // The last filter keeps the plan.
  TVLMScanPlanKeeper* Keeper() const { return Count > 0 ? Keepers[Count - 1] : nullptr; }
};

// Notes whether the plan just made for Walk, a walk that starts afresh, may
// serve the cursor's next such walk (TVLMScanPlan): one equality made
// exactly from the cursor's filters drives it, on a key buffer of its own,
// and every other item is one of those filters.
void NotePlan(TVLMTableData& Table, const TVLMCursor& Cursor, const TFilters& Filters, TVLMScanWalk& Walk) {
  const TVLMScanContext& scan = Walk.Scan;
  const auto& items = Walk.Conditions.Items;
  bool may = !Cursor.RangeStartBuffer && !Cursor.RangeEndBuffer && scan.ScanConditionNo >= 0 &&
             (scan.ScanEndConditionNo < 0 || scan.ScanEndConditionNo == scan.ScanConditionNo);
  for (size_t i = 0; i < items.size() && may; ++i) {
    const TVLMScanSearchCondition& c = *items[i];
    if (c.Expression) continue;
    const auto keys = static_cast<size_t>(std::max(c.KeyFieldCount, 0));
    may = static_cast<int32_t>(i) == scan.ScanConditionNo && c.CreatedFromExpression && c.Condition == scEqual &&
          !c.HasKeyList() && !c.FExternalKeyRecordBuffer && c.KeyRecordBuffer && c.KeyRecordBufferSize > 0 &&
          keys > 0 && c.ParentExpressions.size() == keys &&
          c.ParentExpressionNodes.size() == keys;
  }
  Walk.PlanKeeper = may ? Filters.Keeper() : nullptr;
  Walk.PlanStamp = Table.DefinitionsStamp();
}

// The cursor's last filter keeps the plan of Walk, which has ended, where
// it may (the filters stay while a walk goes on: TVLMScanWalk::Continues).
void KeepEndedPlan(TVLMTableData& Table, const TVLMCursor& Cursor, TVLMScanWalk& Walk) {
  TVLMScanPlanKeeper* keeper = std::exchange(Walk.PlanKeeper, nullptr);
  if (!keeper) return;
  if (!keeper->KeptScanPlan) keeper->KeptScanPlan = std::make_unique<TVLMScanPlan>();
  TVLMScanPlan& plan = *keeper->KeptScanPlan;
  // The items of an older plan go with the walk.
  plan.Conditions.Items.swap(Walk.Conditions.Items);
  plan.ScanConditionNo = Walk.Scan.ScanConditionNo;
  plan.ScanEndConditionNo = Walk.Scan.ScanEndConditionNo;
  plan.Cursor = &Cursor;
  plan.Table = &Table;
  plan.DefinitionsStamp = Walk.PlanStamp;
  plan.SessionID = Walk.Scan.SessionID;
  plan.IndexID = Cursor.IndexID;
  plan.GoForward = Walk.Scan.GoForward;
}

// Gives Walk, which starts afresh, the plan the cursor's last filter kept,
// with the keys of its start condition written anew; false, with the plan
// gone where it no longer serves, when the walk is to be planned.
bool TakeKeptScanPlan(TVLMTableData& Table, const TVLMCursor& Cursor, const TFilters& Filters, TVLMScanWalk& Walk,
                      int32_t SessionID, bool GoForward) {
  TVLMScanPlanKeeper* keeper = Filters.Keeper();
  if (!keeper || !keeper->KeptScanPlan) return false;
  TVLMScanPlan& plan = *keeper->KeptScanPlan;
  const auto& items = plan.Conditions.Items;
  bool same = plan.ScanConditionNo >= 0 && static_cast<size_t>(plan.ScanConditionNo) < items.size() &&
              plan.Cursor == &Cursor && plan.Table == &Table && Table.IndexManager &&
              plan.DefinitionsStamp == Table.DefinitionsStamp() && plan.SessionID == SessionID &&
              plan.IndexID == Cursor.IndexID && plan.GoForward == GoForward && !Cursor.RangeStartBuffer &&
              !Cursor.RangeEndBuffer;
  // The filter items, in the order a planning lists them.
  size_t listed = 0;
  for (size_t i = 0; i < items.size() && same; ++i)
    if (items[i]->Expression) same = listed < Filters.Count && items[i]->Expression == Filters.Items[listed++];
  TVLMScanSearchCondition* start = same ? items[static_cast<size_t>(plan.ScanConditionNo)].get() : nullptr;
  TVLMIndexDef* index =
      start ? static_cast<TVLMIndexDef*>(Table.IndexManager->IndexDefs.GetDefByObjectId(start->IndexID)) : nullptr;
  same = same && listed == Filters.Count && index;
  if (same) {
    // The key is written as a fresh condition's is, on an empty buffer.
    std::memset(start->KeyRecordBuffer, 0, static_cast<size_t>(start->KeyRecordBufferSize));
    try {
      for (int32_t j = 0; j < start->KeyFieldCount && same; ++j) {
        const auto at = std::find(Filters.Items, Filters.Items + Filters.Count,
                                  start->ParentExpressions[static_cast<size_t>(j)]);
        TVLMScanPlanKeeper* parent =
            at != Filters.Items + Filters.Count ? Filters.Keepers[at - Filters.Items] : nullptr;
        same = parent && parent->RenewIndexScanKey(start->ParentExpressionNodes[static_cast<size_t>(j)], *index,
                                                   j, *start, SessionID);
      }
    } catch (...) {
      // A planning reports what it meets itself.
      same = false;
    }
  }
  if (!same) {
    keeper->KeptScanPlan.reset();
    return false;
  }
  Walk.Conditions.Items.swap(plan.Conditions.Items);
  Walk.Scan.ScanConditionNo = plan.ScanConditionNo;
  Walk.Scan.ScanEndConditionNo = plan.ScanEndConditionNo;
  Walk.PlanKeeper = keeper;
  Walk.PlanStamp = plan.DefinitionsStamp;
  return true;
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
    Cursor->CurrentRecordID = found;
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    // A kept walk may hold the record as its check read it.
    if (const uint8_t* image = Cursor->ScanWalk ? Cursor->ScanWalk->FoundRecordImage(found) : nullptr) {
      std::memcpy(Cursor->CurrentRecordBuffer, image, static_cast<size_t>(RecordManager->RecordBufferSize));
      return grrOK;
    }
    TVLMNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = found;
    info.RecordBuffer = Cursor->CurrentRecordBuffer;
    ReadRecord(session, info, nullptr, GetRecordStoreTableState());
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
  if (info.GetRecordResult == grrOK && restricted && !RecordMatchesView(Cursor)) return grrError;
  Cursor->CurrentRecordID = info.RecordID;
  Cursor->FirstPosition = info.FirstPosition;
  Cursor->LastPosition = info.LastPosition;
  return info.GetRecordResult;
}

bool TVLMTableData::ForEachRecordColumns(TVLMCursor* Cursor, const std::vector<int32_t>& Columns, uint8_t* Buffer,
                                         const std::function<void(const TVLMPageItemID& RecordID)>& Visit) {
  TVLMDatabaseLock lock(DatabaseData);
  auto* disk = dynamic_cast<TVLMDiskRecordManager*>(RecordManager.get());
  // In a database open for several users every step is a read of its own
  // under the table lock, seeing the commits of other processes as they
  // come; one walk of the whole store would not.
  if (!disk || !Buffer || DatabaseData->MultiUser || Cursor->IsViewRestricted() || Cursor->IsIndexApplied())
    return false;
  const TVLMFieldDefs& defs = FieldManager->FieldDefs;
  for (const int32_t no : Columns)
    if (no < 0 || no >= defs.Count() || IsBlobBaseType(defs.GetFieldDef(no)->BaseFieldType)) return false;
  disk->ForEachRecord(SessionOf(Cursor), Buffer, Visit, &Columns);
  return true;
}

bool TVLMTableData::FindRecordByConditions(TVLMCursor* Cursor, IVLMScanExpression* Expression, bool BuildBitmap,
                                           TVLMRecordBitmap* Bitmap, TVLMPageItemID& FoundRecordID, bool GoForward,
                                           bool Restart, TVLMScanSearchCondition* KeyCondition) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager || RecordManager->RecordCount == 0) return false;
  const int32_t session = SessionOf(Cursor);
  TVLMRebindFilters rebind(Cursor);

  // An outdated bitmap is only forgotten: a scan that fills one sizes it
  // then, and a lookup of a few records needs none the size of the table.
  if (Bitmap && (BuildBitmap || Bitmap->Outdated())) {
    Bitmap->Clear();
    Bitmap->TableState = RecordManager->TableState;
    Bitmap->BuiltOn = RecordsMark(session);
    Bitmap->IndexBased = Cursor->IsIndexApplied();
    if (!Bitmap->IndexBased && BuildBitmap) Bitmap->SetSize(GetRecordBitmapSize(session));
  }

  // The next visible record by the complete bitmap.
  auto answerFromBitmap = [&]() -> bool {
    if (!Bitmap->IndexBased) return Bitmap->FindRecord(Restart, GoForward, Cursor->CurrentRecordID, FoundRecordID);
    TVLMIndex* order = IndexManager->OpenIndex(Cursor->IndexID);
    TVLMIndexPositionHold current(order);
    if (!Restart) {
      TVLMScanBuffer record(std::max(Cursor->RecordBufferSize, RecordManager->RecordBufferSize));
      TVLMNavigationInfo info;
      info.RecordID = Cursor->CurrentRecordID;
      info.RecordBuffer = record.Data();
      ReadRecord(session, info, nullptr, RecordManager->TableState);
      if (info.GetRecordResult != grrOK ||
          !order->GetIndexPosition(session, Cursor->CurrentRecordID, record.Data(), current.Get()))
        return false;
    }
    TVLMIndexPositionHold found(order);
    if (!Bitmap->FindRecord(Restart, GoForward, current.Get(), found.Get(), Cursor->IndexID)) return false;
    order->GetRecordIDByIndexPosition(session, found.Get(), FoundRecordID);
    return true;
  };
  if (Bitmap && Bitmap->Active) return answerFromBitmap();

  // A step of the cursor's own walk, with nothing but its range and plain
  // filters, can be kept for the next one (TVLMScanWalk).
  const bool walkable = !BuildBitmap && !Expression && !KeyCondition && Bitmap &&
                        Bitmap == Cursor->RecordBitmap.get() && !Cursor->IsDistinctApplied();
  std::unique_ptr<TVLMScanWalk> walk = std::move(Cursor->ScanWalk);
  if (walkable && !Restart && walk && walk->Continues(*this, *Cursor, GoForward)) {
    if (!walk->Step()) {
      KeepEndedPlan(*this, *Cursor, *walk);
      return false;
    }
    FoundRecordID = walk->Scan.FoundRecordID;
    walk->Keep(*this, *Cursor, FoundRecordID);
    Cursor->ScanWalk = std::move(walk);
    return true;
  }
  walk.reset();

  // A walkable scan is planned straight into a new walk, which is kept when
  // the scan walked the cursor's index order and found a record. A walk
  // that starts afresh may take the plan of the cursor's last walk instead.
  if (walkable) walk = std::make_unique<TVLMScanWalk>();
  TVLMScanSearchConditionArray planned;
  TVLMScanContext unkept;
  TVLMScanSearchConditionArray& conditions = walk ? walk->Conditions : planned;
  TVLMScanContext& scan = walk ? walk->Scan : unkept;
  const bool keep = walk != nullptr;
  const std::vector<IVLMValueExpression*> plain = PlainFilters(Cursor);
  // A walk that starts afresh asks its filters for their kept plan once.
  std::optional<TFilters> filters;
  if (keep && Restart && !Cursor->RangeStartBuffer && !Cursor->RangeEndBuffer) filters.emplace(*Cursor);
  if (!(filters && TakeKeptScanPlan(*this, *Cursor, *filters, *walk, session, GoForward))) {
    BuildScanConditions(Cursor, conditions, KeyCondition, Expression, GoForward);
    if (HasExpressionItems(conditions)) {
      // A kept walk may rest on conditions taken out of the cursor's own
      // filters: their keys stay true while the filters stay (Continues), and
      // a predicate taken out for a step is back in its expression, and
      // checked there, for the next ones.
      // Only the indexes this session may use: its own temporary ones and
      // the stored ones. The table's own list serves while it holds no other
      // session's index, as it mostly does; a copy without them otherwise.
      TVLMIndexDefs& all = IndexManager->IndexDefs;
      const auto foreign = [&](int32_t i) {
        const TVLMIndexDef* def = all.GetIndexDef(i);
        return def->Temporary && def->SessionID != session;
      };
      bool anyForeign = false;
      for (int32_t i = 0; i < all.Count() && !anyForeign; ++i) anyForeign = foreign(i);
      TVLMIndexDefs visible;
      if (anyForeign)
        for (int32_t i = 0; i < all.Count(); ++i)
          if (!foreign(i)) visible.AddCreated()->Assign(*all.GetIndexDef(i));
      conditions.CreateIndexScanConditionsFromExpressions(anyForeign ? &visible : &all, session);
    }
    // A condition of several key ranges answers through a bitmap it fills
    // completely: only a scan that starts afresh on the cursor's own view with
    // a bitmap may take one. Elsewhere its predicate is tested on each record.
    if (!(Bitmap && Restart && !Expression && !KeyCondition))
      for (int32_t i = conditions.Count() - 1; i >= 0; --i)
        if (conditions.Items[static_cast<size_t>(i)]->HasKeyList()) conditions.Delete(i);
    bool impossible = false;
    OptimizeScanConditions(conditions, impossible);
    if (impossible) {
      // Nothing can qualify: an empty bitmap is complete.
      if (BuildBitmap && Bitmap) Bitmap->Active = true;
      return false;
    }
    ChooseScanConditions(session, conditions, scan.ScanEndConditionNo, scan.ScanConditionNo,
                         static_cast<bool>(Cursor->FilterRecord) || !plain.empty(), GoForward,
                         Cursor->CurrentRecordID, Cursor->IndexID);
    conditions.RemoveUnusedConditionsCreatedFromExpressions(scan.ScanConditionNo, scan.ScanEndConditionNo);
    KeepNullKeysOutOfChosenRange(*this, conditions, scan.ScanConditionNo, scan.ScanEndConditionNo, GoForward);
    if (filters) NotePlan(*this, *Cursor, *filters, *walk);
  }

  scan.Cursor = Cursor;
  scan.SessionID = session;
  scan.Conditions = &conditions;
  scan.BuildBitmap = BuildBitmap;
  scan.Bitmap = Bitmap;
  scan.GoForward = GoForward;
  scan.Restart = Restart;
  scan.Walk = keep ? walk.get() : nullptr;
  const bool keyRanges =
      scan.ScanConditionNo >= 0 && conditions.Items[static_cast<size_t>(scan.ScanConditionNo)]->HasKeyList();
  bool found;
  {
    TExtractedConditions extracted(conditions, scan.ScanConditionNo, scan.ScanEndConditionNo);
    found = ScanTable(scan);
  }
  if ((BuildBitmap || keyRanges) && Bitmap) Bitmap->Active = true;
  if (Restart && Bitmap && Bitmap->Active && Cursor->IsDistinctApplied()) {
    IndexManager->OpenIndex(Cursor->IndexID)->ApplyDistinctToRecordBitmap(session, Bitmap, Cursor->DistinctFieldCount);
    // The scan's own answer may be a repeat of its value that DISTINCT just
    // hid; the bitmap knows the record that stands for it.
    if (!BuildBitmap) return answerFromBitmap();
  }
  if (keyRanges && !BuildBitmap) return answerFromBitmap();
  if (found) FoundRecordID = scan.FoundRecordID;
  if (keep && found && walk->Search) {
    walk->Keep(*this, *Cursor, FoundRecordID);
    Cursor->ScanWalk = std::move(walk);
  } else if (keep && walk->Search) {
    KeepEndedPlan(*this, *Cursor, *walk);
  }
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

  uint8_t* position = Cursor->SavePosition();
  const size_t bufferSize = Cursor->CurrentRecordBuffer ? static_cast<size_t>(Cursor->RecordBufferSize) : 0;
  std::vector<uint8_t> buffer(Cursor->CurrentRecordBuffer, Cursor->CurrentRecordBuffer + bufferSize);
  auto restore = [&] {
    Cursor->RestorePosition(position);
    Cursor->FreePosition(position);
    if (bufferSize > 0) std::memcpy(Cursor->CurrentRecordBuffer, buffer.data(), bufferSize);
  };
  try {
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
  if ((bitmap->Active && (bitmap->Outdated() || otherOrder)) || (!bitmap->Active && restricted))
    RebuildRecordBitmap(Cursor);
}

int64_t TVLMTableData::GetVisibleRecordCount(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  UpdateRecordBitmap(Cursor);
  return CursorBitmap(Cursor)->GetRecordCount();
}

TVLMPageItemID TVLMTableData::GetVisibleRecordIDByRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMDatabaseLock lock(DatabaseData);
  UpdateRecordBitmap(Cursor);
  TVLMRecordBitmap* bitmap = CursorBitmap(Cursor);
  if (!Cursor->IsIndexApplied()) return bitmap->GetRecordIDByRecNo(RecNo);
  TVLMIndex* order = IndexManager->OpenIndex(Cursor->IndexID);
  TVLMIndexPositionHold pos(order);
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
  TVLMScanBuffer record(std::max(Cursor->RecordBufferSize, RecordManager->RecordBufferSize));
  TVLMNavigationInfo info;
  info.RecordID = RecordID;
  info.RecordBuffer = record.Data();
  ReadRecord(session, info, nullptr, RecordManager->TableState);
  if (info.GetRecordResult != grrOK) return -1;
  TVLMIndex* order = IndexManager->OpenIndex(Cursor->IndexID);
  TVLMIndexPositionHold pos(order);
  if (!order->GetIndexPosition(session, RecordID, record.Data(), pos.Get())) return -1;
  return bitmap->GetRecNoByIndexPos(Cursor->IndexID, pos.Get());
}

}  // namespace vlm
