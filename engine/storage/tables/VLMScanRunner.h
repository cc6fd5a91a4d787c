#pragma once
// Running a scan: one of four strategies over the conditions the planner
// chose (VLMScanPlanner.h). Sequential, through the record store or the
// cursor's index; or driven by an index condition, in the cursor's index
// order, in physical order or in the order of another index. Every record
// the driving condition yields is checked against the other conditions, the
// cursor's plain filters and its filter callback; the first that qualifies
// is the answer, or, when a bitmap is built, every one is shown in it.
//
// A walk in the cursor's own index order can be kept in the cursor between
// its steps (TVLMScanWalk).
//
// Also the small scope guards the scan and the table's navigation share.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/storage/schema/VLMScanConditions.h"
#include "engine/storage/tables/VLMIndexManager.h"

namespace vlm {

class IVLMValueExpression;
class TVLMCursor;
class TVLMRecordBitmap;
class TVLMScanPlanKeeper;
class TVLMScanRunner;
class TVLMScanWalk;
class TVLMTableData;

// The state of one scan, from the choice of conditions to its answer.
struct TVLMScanContext {
  TVLMCursor* Cursor = nullptr;
  int32_t SessionID = -2;
  TVLMScanSearchConditionArray* Conditions = nullptr;
  int32_t ScanConditionNo = -1;
  int32_t ScanEndConditionNo = -1;
  bool BuildBitmap = false;
  TVLMRecordBitmap* Bitmap = nullptr;
  bool GoForward = true;
  bool Restart = false;
  TVLMPageItemID FoundRecordID{-1, 0};
  // Set when the scan may become a kept walk: an index-order walk leaves
  // its search position there.
  TVLMScanWalk* Walk = nullptr;
};

// A filtered walk that the cursor keeps between its steps: the conditions
// the planner chose, the scan's runner and the driving index's search
// position. The next step in the same direction then goes on from that
// position: one index step and one record read for every entry it passes,
// with no new plan, no new descent of the tree and no new read of the
// cursor's record. Kept only for a walk in the cursor's own index order over
// the cursor's own conditions (its range, its filters and the index ranges
// taken from them; no Locate expression or key search, no DISTINCT), and
// only as long as nothing it rests on changed
// (Continues): the same table, cursor bitmap, record store state, index
// change stamp, order, filters and current record.
class TVLMScanWalk {
public:
  TVLMScanWalk();
  ~TVLMScanWalk();
  TVLMScanWalk(const TVLMScanWalk&) = delete;
  TVLMScanWalk& operator=(const TVLMScanWalk&) = delete;

  // Notes what the walk rests on after a step that found At.
  void Keep(TVLMTableData& Table, TVLMCursor& Cursor, const TVLMPageItemID& At);
  // Whether the walk can take the cursor's next step in that direction.
  bool Continues(TVLMTableData& Table, TVLMCursor& Cursor, bool GoForward) const;
  // Runs the next step; false at the end of the walk.
  bool Step();
  // The record the last step found, RecordID, as that step read it (the
  // record store's buffer size), when the step kept its image; nullptr
  // otherwise.
  const uint8_t* FoundRecordImage(const TVLMPageItemID& RecordID) const;

  TVLMScanSearchConditionArray Conditions;
  TVLMScanContext Scan;
  // The filter that keeps the walk's plan when the walk ends (TVLMScanPlan),
  // nullptr where the plan may not be kept; the table's definitions stamp
  // the plan was made at.
  TVLMScanPlanKeeper* PlanKeeper = nullptr;
  int64_t PlanStamp = 0;
  // The driving index's position, left by the walk in index order.
  std::unique_ptr<TVLMIndexSearchInfo> Search;
  std::unique_ptr<TVLMScanRunner> Runner;

private:
  TVLMTableData* FTable = nullptr;
  std::weak_ptr<TVLMRecordBitmap> FBitmap;
  int32_t FTableState = 0;
  int64_t FIndexStamp = 0;
  int32_t FIndexID = -1;
  TVLMPageItemID FAt{-1, 0};
  const void* FFilter = nullptr;
  const void* FSQLFilter = nullptr;
  bool FHasCallback = false;
};

// An engine-memory block that is freed when the scope ends.
class TVLMScanBuffer {
public:
  explicit TVLMScanBuffer(int32_t Size)
      : FData(static_cast<uint8_t*>(GlobalMemoryManager().AllocMem(std::max(Size, 1)))), FSize(std::max(Size, 1)) {}
  ~TVLMScanBuffer() { GlobalMemoryManager().FreeAndNillMem(FData); }
  TVLMScanBuffer(const TVLMScanBuffer&) = delete;
  TVLMScanBuffer& operator=(const TVLMScanBuffer&) = delete;
  uint8_t* Data() const { return FData; }
  int32_t Size() const { return FSize; }

private:
  uint8_t* FData;
  int32_t FSize;
};

// An index position that goes back to its index when the scope ends.
class TVLMIndexPositionHold {
public:
  explicit TVLMIndexPositionHold(TVLMIndex* Index) : FIndex(Index), FPos(Index->CreateIndexPosition()) {}
  ~TVLMIndexPositionHold() {
    if (FPos) FIndex->FreeIndexPosition(FPos);
  }
  TVLMIndexPositionHold(const TVLMIndexPositionHold&) = delete;
  TVLMIndexPositionHold& operator=(const TVLMIndexPositionHold&) = delete;
  TVLMKeyPath* Get() const { return FPos; }
  void Swap(TVLMIndexPositionHold& Other) { std::swap(FPos, Other.FPos); }

private:
  TVLMIndex* FIndex;
  TVLMKeyPath* FPos;
};

// A search state that goes back to its index when the scope ends.
class TVLMIndexSearchHold {
public:
  explicit TVLMIndexSearchHold(TVLMIndex* Index) : FIndex(Index), FInfo(Index->CreateSearchInfo()) {}
  ~TVLMIndexSearchHold() { FIndex->FreeSearchInfo(FInfo); }
  TVLMIndexSearchHold(const TVLMIndexSearchHold&) = delete;
  TVLMIndexSearchHold& operator=(const TVLMIndexSearchHold&) = delete;
  TVLMIndexSearchInfo* Get() const { return FInfo; }

private:
  TVLMIndex* FIndex;
  TVLMIndexSearchInfo* FInfo;
};

// An expression bound to Buffer; an empty one accepts, a NULL result
// rejects.
bool ExpressionAccepts(IVLMValueExpression* Expression, uint8_t* Buffer);

// How a scan learns which columns of the cursor's record an expression
// reads from the buffer it is bound to, so that it may fill in only those:
// the SQL layer, whose expressions they are, sets the reader when it
// registers its expression factory. Without one, or when the reader answers
// false, the whole record is filled in.
using TVLMColumnsReader = bool (*)(IVLMValueExpression& Expression, const TVLMCursor& Cursor,
                                   std::vector<int32_t>& FieldNos);
void SetColumnsReader(TVLMColumnsReader Reader);
bool ColumnsRead(IVLMValueExpression& Expression, const TVLMCursor& Cursor, std::vector<int32_t>& FieldNos);

// The cursor's own filters that cannot take part in index conditions: they
// are tested on every record like the record filter callback.
std::vector<IVLMValueExpression*> PlainFilters(TVLMCursor* Cursor);

// Puts the cursor's filters back on its current record when a scan that
// bound them to a buffer of its own ends.
class TVLMRebindFilters {
public:
  explicit TVLMRebindFilters(TVLMCursor* Cursor) : FCursor(Cursor) {}
  ~TVLMRebindFilters();
  TVLMRebindFilters(const TVLMRebindFilters&) = delete;
  TVLMRebindFilters& operator=(const TVLMRebindFilters&) = delete;

private:
  TVLMCursor* FCursor;
};

}  // namespace vlm
