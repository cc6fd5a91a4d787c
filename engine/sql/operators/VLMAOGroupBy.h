#pragma once
// TVLMAOGroupBy: GROUP BY and aggregates. One row per group of equal GROUP
// BY values, or exactly one row for the whole input when there are no GROUP
// BY columns (also for an empty input), with the select list's aggregates
// computed over the group's rows.
//
// Columns: column i is a hidden copy of the child's column i; the select
// list adds its expressions, aggregate or not, as columns of their own
// (SetResultFields). A selected plain column must be a GROUP BY column
// (10342); a selected expression may use GROUP BY columns, aggregates and
// constants only (20269). Columns are matched with their table qualifier,
// so "GROUP BY k.Nr" does not make j.Nr a grouping column.
//
// Execution reads the child once: each row's GROUP BY values are hashed
// (values that compare equal hash alike whatever their types, so an integer
// 2 and a float 2.0 meet in one group) and the row is added to its group's
// aggregate states; NULL keys form one group.
// Each group keeps copies of its own of its GROUP BY values, so nothing
// points into a record buffer that moves on. The groups are then produced
// in ascending order of their GROUP BY values (NULL first), with the GROUP
// BY columns reading the group's values and each aggregate its state; the
// filter (HAVING) is tested on each produced row when the rows are copied
// into the result table. Without GROUP BY a query whose aggregates are all
// COUNT(*), or MIN and MAX of indexed number or date columns of an
// unfiltered table, takes the child's record count and the ends of the
// indexes without reading its rows.
//
// Errors: 20245 for a GROUP BY item that names no column, 10341, 10342 and
// 20269 for the select list.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sql/operators/VLMRelationalAlgebra.h"

namespace vlm {

class TVLMExprNodeAggregated;
struct TVLMAggregateState;

class TVLMAOGroupBy : public TVLMAO {
public:
  // Child: the rows to group (owned). FieldList: the GROUP BY columns
  // (nullptr or empty: the whole input is one group). FieldRefs: the select
  // list, whose aliases may stand for a GROUP BY column.
  TVLMAOGroupBy(std::unique_ptr<TVLMAO> Child, const TVLMFields* FieldList,
                const std::vector<TVLMSelectListItem>& FieldRefs);
  ~TVLMAOGroupBy() override;

  bool FAllFields = false;         // no GROUP BY columns: one group
  std::vector<int32_t> FFields;    // this operator's GROUP BY column numbers
  std::string GroupByFields;       // their names joined by ";"

  // A group of the whole input whose aggregates need no row (see
  // AggregatesWithoutRows), with no column of the child shown, no HAVING
  // and no ORDER BY, tells its table not to move to its first row: nothing
  // reads that row.
  void Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override;
  void StreamFirst() override;
  void StreamNext() override;
  bool StreamEof() override;
  int64_t StreamRecordCount() override;
  void SetResultFields(std::vector<TVLMSelectListItem>& FieldRefs, bool bDistinct) override;
  // A condition offered from above tests groups: below the grouping it
  // would drop rows before they are counted.
  bool PassesFilterPartsDown() const override { return false; }

  // Whether column FieldNo is a GROUP BY column.
  bool IsGroupColumn(int32_t FieldNo) const;

private:
  struct TGroup;
  // Reads the child and fills the groups (first StreamFirst).
  void BuildGroups();
  void CollectAggregates();
  // Without GROUP BY, the aggregates that need no row of the child: every
  // COUNT(*) takes the child's record count, and a MIN or MAX of a column
  // of a table reads it at one end of an index (TVLMAOTable::ReadExtreme).
  // False, with nothing taken, unless all of them are such.
  bool AggregatesWithoutRows(TGroup& All);
  // Whether every aggregate is COUNT(*) or an index's end (Columns: the
  // table column of each MIN and MAX, -1 for a count).
  bool ExtremeColumns(std::vector<int32_t>& Columns);
  // Whether the answer reads no row of the child (see Execute).
  bool ReadsNoChildRow();
  // The child table's column an aggregate's argument is, or -1.
  int32_t TableColumnOf(TVLMExprNode* Node) const;
  // Relinks the columns to the child's result table once the child was
  // materialised by its execution.
  void RelinkChildColumns();
  // Makes the group at FPosition the current row.
  void ShowGroup();
  // Whether the expression under Node uses only GROUP BY columns outside
  // its aggregates.
  bool UsesOnlyGroupColumns(TVLMExprNode* Node) const;

  std::vector<TVLMExprNodeAggregated*> FAggregates;
  std::vector<TGroup> FGroups;
  std::vector<uint32_t> FOrder;  // groups in the order they are produced
  std::unordered_map<uint64_t, uint32_t> FFirstWithHash;
  // The nodes through which the GROUP BY columns read the current group's
  // values while the groups are produced.
  std::vector<TVLMExprNode*> FHeldKeys;
  bool FRelinkChild = false;
  bool FGrouped = false;
  bool FReadsNoChildRow = false;
  size_t FPosition = 0;
};

}  // namespace vlm
