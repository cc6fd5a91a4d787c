#pragma once
// The plan of a filtered walk that ended, kept for the next walk of the same
// cursor that starts afresh (TVLMTableData::FindRecordByConditions), and the
// filter expressions' part in it: the expression the plan rests on keeps it
// (TVLMScanPlanKeeper), and writes the keys of its start condition anew from
// its predicates as they stand when it is taken again.
#include <cstdint>
#include <memory>

#include "engine/storage/schema/VLMScanConditions.h"

namespace vlm {

class TVLMCursor;
class TVLMExprNode;
class TVLMIndexDef;
class TVLMTableData;

// A walk's conditions with the start and end chosen among them, and what
// the plan rested on. Kept only where one equality that the cursor's
// filters enforce exactly drives the walk and the other items are those
// filters; taken again only for the same cursor, table, definitions stamp,
// session, order and filters, and only where each key column gets its key
// anew from its predicate as it stands, so that what the plan skips
// (listing the predicates and indexes, the choice among them) would have
// given a condition that holds the same rows.
struct TVLMScanPlan {
  TVLMScanSearchConditionArray Conditions;
  int32_t ScanConditionNo = -1;
  int32_t ScanEndConditionNo = -1;
  const TVLMCursor* Cursor = nullptr;
  TVLMTableData* Table = nullptr;
  int64_t DefinitionsStamp = 0;
  int32_t SessionID = -2;
  int32_t IndexID = -1;
  bool GoForward = true;
};

// A filter expression that keeps the plan of its cursor's last walk.
class TVLMScanPlanKeeper {
public:
  TVLMScanPlanKeeper() = default;
  TVLMScanPlanKeeper(const TVLMScanPlanKeeper&) = delete;
  TVLMScanPlanKeeper& operator=(const TVLMScanPlanKeeper&) = delete;

  // Writes anew the key of column KeyColumnNo of Condition, an equality on
  // IndexDef that the predicate Node of this expression gave an earlier
  // scan exactly (Node stands in the condition's parent lists), from what
  // Node compares with now. False, the key left unfinished, where Node is
  // no longer one of the expression's predicates or would now give another
  // key, a condition not enforced exactly, or none.
  virtual bool RenewIndexScanKey(TVLMExprNode* Node, TVLMIndexDef& IndexDef, int32_t KeyColumnNo,
                                 TVLMScanSearchCondition& Condition, int32_t SessionID) = 0;

  std::unique_ptr<TVLMScanPlan> KeptScanPlan;

protected:
  ~TVLMScanPlanKeeper() = default;
};

}  // namespace vlm
