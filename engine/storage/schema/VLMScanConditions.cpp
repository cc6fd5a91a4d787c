/*
 * Builds and prunes the list of candidate conditions for a table scan, where an item carries
 * either an expression or a condition on an index. Expressions in the list append index conditions
 * to it, and conditions on multi-column indexes are then extended with further key columns. A
 * chosen scan condition and scan end condition are identified by item number, so removing items
 * also has to move those numbers. Nodes behind the chosen conditions can be taken out of the
 * expressions and later put back through the parent lists that a condition carries.
 */
#include "engine/storage/schema/VLMScanConditions.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/schema/VLMScanPlan.h"

namespace vlm {

// The cast goes sideways between two interfaces of one object, so it gives nullptr when the
// object's class does not implement the other one.
IVLMScanExpression* IVLMValueExpression::AsScanExpression() { return dynamic_cast<IVLMScanExpression*>(this); }

IVLMValueExpression* IVLMScanExpression::AsValueExpression() { return dynamic_cast<IVLMValueExpression*>(this); }

TVLMScanPlanKeeper* IVLMScanExpression::AsScanPlanKeeper() { return dynamic_cast<TVLMScanPlanKeeper*>(this); }

namespace {

// Chosen scan condition numbers protect an item only inside 0 .. 255, so a
// number such as -1 (no choice) protects nothing.
bool IsChosen(int32_t ItemNo, int32_t ScanConditionNo, int32_t ScanEndConditionNo) {
  auto chosen = [ItemNo](int32_t No) { return No >= 0 && No <= 255 && No == ItemNo; };
  return chosen(ScanConditionNo) || chosen(ScanEndConditionNo);
}

}  // namespace

TVLMScanSearchCondition::TVLMScanSearchCondition(bool ExternalKeyRecordBuffer)
    : FExternalKeyRecordBuffer(ExternalKeyRecordBuffer) {}

TVLMScanSearchCondition::~TVLMScanSearchCondition() {
  if (!FExternalKeyRecordBuffer) FreeMemQuietly(KeyRecordBuffer);
}

// An external buffer is only forgotten, while an owned one is freed first. KeyRecordBufferSize
// keeps its old value, so test the pointer and not the size.
void TVLMScanSearchCondition::ClearKeyRecordBuffer() {
  if (!FExternalKeyRecordBuffer && KeyRecordBuffer != nullptr) {
    GlobalMemoryManager().FreeAndNillMem(KeyRecordBuffer);
  }
  KeyRecordBuffer = nullptr;
}

void TVLMScanSearchCondition::Assign(const TVLMScanSearchCondition& Source) {
  // Without this check, self-assignment would free the very buffer that is copied below.
  if (&Source == this) return;
  Condition = Source.Condition;
  ClearKeyRecordBuffer();
  // Must follow ClearKeyRecordBuffer, which reads the flag: cleared earlier, it would make that
  // call free a buffer owned by someone else. From here on this object owns its copy, even if the
  // source's buffer was external.
  FExternalKeyRecordBuffer = false;
  if (Source.KeyRecordBuffer != nullptr && Source.KeyRecordBufferSize > 0) {
    KeyRecordBuffer = GlobalMemoryManager().GetMemAs<uint8_t>(Source.KeyRecordBufferSize);
    std::memcpy(KeyRecordBuffer, Source.KeyRecordBuffer,
                static_cast<size_t>(Source.KeyRecordBufferSize));
  }
  KeyRecordBufferSize = Source.KeyRecordBufferSize;
  KeyFieldCount = Source.KeyFieldCount;
  IndexID = Source.IndexID;
  Expression = Source.Expression;
  CreatedFromExpression = Source.CreatedFromExpression;
  PartialCompare = Source.PartialCompare;
  // Only the pointers are copied, so both conditions refer to the same expressions and nodes.
  ParentExpressions = Source.ParentExpressions;
  ParentExpressionNodes = Source.ParentExpressionNodes;
  KeyList = Source.KeyList;
}

// ---------------------------------------------------------------------------
// TVLMScanSearchConditionArray

void TVLMScanSearchConditionArray::AddExpression(IVLMScanExpression* Expression) {
  auto item = std::make_unique<TVLMScanSearchCondition>(false);
  item->Expression = Expression;
  Items.push_back(std::move(item));
}

void TVLMScanSearchConditionArray::AddCondition(const TVLMScanSearchCondition& ScanSearchCondition) {
  auto item = std::make_unique<TVLMScanSearchCondition>(false);
  item->Assign(ScanSearchCondition);
  AddCondition(std::move(item));
}

void TVLMScanSearchConditionArray::AddCondition(std::unique_ptr<TVLMScanSearchCondition> ScanSearchCondition) {
  // An item needs an expression or an index number of at least 0. On a throw the unique_ptr
  // parameter still frees the rejected item.
  if (ScanSearchCondition->Expression == nullptr && ScanSearchCondition->IndexID < 0) {
    throw EVLMException(10388, "Invalid scan condition - indexID = %d, count = %d",
                        {ScanSearchCondition->IndexID, Count()});
  }
  Items.push_back(std::move(ScanSearchCondition));
}

void TVLMScanSearchConditionArray::Delete(int32_t ItemNo) {
  if (ItemNo < 0 || ItemNo >= Count()) throw EVLMException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {ItemNo, Count()});
  if (Items[ItemNo] == nullptr) throw EVLMException(10414, "Nil pointer occured");
  // Destroys the item and moves later ones down by one, so item numbers held by callers go stale.
  Items.erase(Items.begin() + ItemNo);
}

void TVLMScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(
    IVLMScanIndexDefs* IndexDefs, int32_t SessionID) {
  // The expressions append index conditions, which carry no expression, so
  // the walk by number sees each expression item once.
  for (int32_t i = 0; i < Count(); ++i) {
    if (IVLMScanExpression* expression = Items[i]->Expression) {
      expression->CreateIndexScanConditions(IndexDefs, this, SessionID);
    }
  }

  std::vector<IVLMScanExpression*> expressions;
  for (const auto& item : Items) {
    if (item->Expression != nullptr) expressions.push_back(item->Expression);
  }
  if (expressions.empty() || IndexDefs == nullptr) return;

  // Extend every condition on a multi-column index through the chain of
  // equality predicates on its leading columns.
  for (int32_t i = 0; i < Count(); ++i) {
    TVLMScanSearchCondition* condition = Items[i].get();
    if (condition->Expression != nullptr || condition->HasKeyList()) continue;
    int32_t columnCount = 0;
    TVLMIndexDef* indexDef = IndexDefs->FindScanIndexDef(condition->IndexID, columnCount);
    if (indexDef == nullptr || columnCount < 2) continue;
    bool extended = true;
    // Each success restarts the search at the first expression, since one that did not fit before
    // may match the next key column now. The loop ends when the key covers columnCount columns or
    // a full pass extends nothing, so an expression answering true must have made progress.
    while (extended && condition->KeyFieldCount < columnCount) {
      extended = false;
      for (IVLMScanExpression* expression : expressions) {
        if (expression->ExtendMultiFieldIndexCondition(condition, indexDef)) {
          extended = true;
          break;
        }
      }
    }
  }
}

void TVLMScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(
    int32_t& ScanConditionNo, int32_t& ScanEndConditionNo) {
  int32_t i = 0;
  while (i < Count() - 1) {  // the last item is never removed
    if (Items[i]->CreatedFromExpression && !IsChosen(i, ScanConditionNo, ScanEndConditionNo)) {
      Delete(i);
      // Keeps the chosen numbers on the same items after the shift. With four removable items and
      // numbers 2 and -1, two deletions at 0 turn 2 into 1 and then 0; that item is now protected,
      // the last one stays, and -1 never changes.
      if (ScanConditionNo > i) --ScanConditionNo;
      if (ScanEndConditionNo > i) --ScanEndConditionNo;
      i = 0;
    } else {
      ++i;
    }
  }
}

void TVLMScanSearchConditionArray::ExtractChosenConditionsFromExpressions(
    int32_t ScanConditionNo, int32_t ScanEndConditionNo) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (IVLMScanExpression* expression = Items[i]->Expression) {
      expression->RemoveExtractedNodes(this, ScanConditionNo, ScanEndConditionNo);
    }
  }
}

// Pass numbers that match the current item positions, as updated by any removal in between. An
// item that is both start and end condition is visited once, so its nodes go back once; the parent
// lists are not cleared, so a second call would add them again.
void TVLMScanSearchConditionArray::ReturnExtractedConditionsToExpressions(
    int32_t ScanConditionNo, int32_t ScanEndConditionNo) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (!IsChosen(i, ScanConditionNo, ScanEndConditionNo)) continue;
    const TVLMScanSearchCondition& condition = *Items[i];
    const size_t pairs =
        std::min(condition.ParentExpressions.size(), condition.ParentExpressionNodes.size());
    for (size_t j = 0; j < pairs; ++j) {
      condition.ParentExpressions[j]->AddNode(condition.ParentExpressionNodes[j]);
    }
  }
}

}  // namespace vlm
