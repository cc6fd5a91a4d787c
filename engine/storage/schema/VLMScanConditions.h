#pragma once
// Scan search conditions: what an index scan can apply, built from a
// cursor's own conditions (key, range ends, DISTINCT step) and from the
// index conditions its WHERE and filter expressions offer. The SQL layer's
// expressions take part through IVLMScanExpression; the schema's index
// definitions through IVLMScanIndexDefs.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/VLMTypes.h"

namespace vlm {

class IVLMValueExpression;
class TVLMExprNode;  // a node of an expression tree, from the SQL layer
class TVLMIndexDef;  // an index definition, from the schema definitions
class TVLMScanPlanKeeper;
class TVLMScanSearchCondition;
class TVLMScanSearchConditionArray;

// What the scan conditions need of a table's index definitions; the schema's
// index definition list implements it.
class IVLMScanIndexDefs {
public:
  // The definition of the index with that object id and its number of
  // columns; nullptr when the list has none.
  virtual TVLMIndexDef* FindScanIndexDef(int32_t IndexID, int32_t& ColumnCount) = 0;

protected:
  ~IVLMScanIndexDefs() = default;
};

// What the scan conditions need of a WHERE expression; the SQL layer's
// expression implements it. The expression offers the index conditions it
// can enforce, extends a condition over further index columns, takes the
// chosen conditions' predicates out for the duration of a scan and takes
// them back.
class IVLMScanExpression {
public:
  // Appends (AddCondition) a condition for every predicate that can use an
  // index of IndexDefs.
  virtual void CreateIndexScanConditions(IVLMScanIndexDefs* IndexDefs,
                                         TVLMScanSearchConditionArray* ScanConditions,
                                         int32_t SessionID) = 0;
  // Extends the condition by one more column of the index; true when it did.
  virtual bool ExtendMultiFieldIndexCondition(TVLMScanSearchCondition* ScanCondition,
                                              TVLMIndexDef* IndexDef) = 0;
  // Removes the predicates of the two chosen conditions, recording each one
  // and itself in the condition's parent lists.
  virtual void RemoveExtractedNodes(TVLMScanSearchConditionArray* ScanConditions,
                                    int32_t ScanConditionNo, int32_t ScanEndConditionNo) = 0;
  // Puts a removed predicate back.
  virtual void AddNode(TVLMExprNode* Node) = 0;
  // Whether nothing of the expression would be left to test on a record
  // once the given predicates were taken out.
  virtual bool EmptyWithout(const std::vector<TVLMExprNode*>& Nodes) {
    (void)Nodes;
    return false;
  }
  // This object's value side (IVLMValueExpression), else nullptr; the
  // counterpart of IVLMValueExpression::AsScanExpression.
  virtual IVLMValueExpression* AsValueExpression();
  // This object's side that keeps plans (TVLMScanPlanKeeper, VLMScanPlan.h),
  // else nullptr; asked at every filtered walk that starts afresh.
  virtual TVLMScanPlanKeeper* AsScanPlanKeeper();

protected:
  ~IVLMScanExpression() = default;
};

// One condition an index scan can apply: an index condition (no Expression;
// Condition applied to the first KeyFieldCount columns of index IndexID with
// the key values in KeyRecordBuffer) or an expression still to be turned into
// index conditions.
class TVLMScanSearchCondition {
public:
  // With ExternalKeyRecordBuffer the key buffer belongs to the caller and is
  // never freed here.
  explicit TVLMScanSearchCondition(bool ExternalKeyRecordBuffer = false);
  ~TVLMScanSearchCondition();
  TVLMScanSearchCondition(const TVLMScanSearchCondition&) = delete;
  TVLMScanSearchCondition& operator=(const TVLMScanSearchCondition&) = delete;

  // Frees the key buffer unless it is external; the pointer is cleared.
  void ClearKeyRecordBuffer();
  // Copies Source; the key buffer becomes a private copy owned from then on.
  void Assign(const TVLMScanSearchCondition& Source);

  IVLMScanExpression* Expression = nullptr;  // not owned
  TVLMSearchCondition Condition = scNone;
  uint8_t* KeyRecordBuffer = nullptr;  // an engine-memory record buffer
  int32_t KeyRecordBufferSize = 0;
  int32_t KeyFieldCount = 0;
  int32_t IndexID = -1;
  bool CreatedFromExpression = false;
  // For every key column: the expression and the node it came from.
  std::vector<IVLMScanExpression*> ParentExpressions;
  std::vector<TVLMExprNode*> ParentExpressionNodes;
  bool FExternalKeyRecordBuffer;
  // String keys compare only as far as the key's own length.
  bool PartialCompare = false;
  // An equality that holds for any of several keys (each a record buffer of
  // KeyRecordBufferSize bytes with the first KeyFieldCount columns set):
  // one key range per key. KeyRecordBuffer then holds the first of them.
  // Such a condition is never merged with another nor extended over further
  // columns; the scan walks its ranges in key order.
  std::vector<std::vector<uint8_t>> KeyList;
  bool HasKeyList() const { return !KeyList.empty(); }
};

// The conditions of one scan, built from a cursor's conditions and its WHERE
// expressions. Around an index scan the table calls, in this order:
// CreateIndexScanConditionsFromExpressions, (its own choice of a start and an
// end condition), RemoveUnusedConditionsCreatedFromExpressions,
// ExtractChosenConditionsFromExpressions, the scan,
// ReturnExtractedConditionsToExpressions.
class TVLMScanSearchConditionArray {
public:
  std::vector<std::unique_ptr<TVLMScanSearchCondition>> Items;
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }

  // Appends an item that only carries the expression.
  void AddExpression(IVLMScanExpression* Expression);
  // Appends a copy of the condition, which must have an expression or an
  // index (10388).
  void AddCondition(const TVLMScanSearchCondition& ScanSearchCondition);
  // Appends the condition itself, with no copy of its key buffer: the
  // planners build one per predicate on every run.
  void AddCondition(std::unique_ptr<TVLMScanSearchCondition> ScanSearchCondition);
  void Delete(int32_t ItemNo);

  void CreateIndexScanConditionsFromExpressions(IVLMScanIndexDefs* IndexDefs, int32_t SessionID);
  void RemoveUnusedConditionsCreatedFromExpressions(int32_t& ScanConditionNo,
                                                    int32_t& ScanEndConditionNo);
  void ExtractChosenConditionsFromExpressions(int32_t ScanConditionNo, int32_t ScanEndConditionNo);
  void ReturnExtractedConditionsToExpressions(int32_t ScanConditionNo, int32_t ScanEndConditionNo);
};

}  // namespace vlm
