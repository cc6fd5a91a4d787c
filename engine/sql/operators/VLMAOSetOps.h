#pragma once
// Set operations (UNION, INTERSECT, EXCEPT, each with or without ALL, with
// columns paired by position, by name with CORRESPONDING or by a named list
// with CORRESPONDING BY) and TOP n[, m] as query operators, and where a query
// places them.
//
// TVLMAOUnion. Column pairs: by position (surplus columns of either side are
// dropped), by equal names (CORRESPONDING) or by the names listed
// (CORRESPONDING BY; a name missing on either side is skipped). No pair at
// all raises 10339. Each pair takes the common type of its two columns (an
// INTEGER with a FLOAT gives FLOAT, a number with a text gives text wide
// enough for the number), the left column's name and the larger size; a pair
// whose types cannot be compared (BLOB, bytes, GUID, or types without a
// common one) raises 10335.
//
// UNION ALL reads the left operand's rows, then the right's. Every other
// kind merges the two operands in one pass, each first copied into a
// temporary table in the pairs' common types and ordered there on all pairs,
// so that both sides are ordered by the same comparison whatever their
// column types (a null equals a null and sorts first):
//   UNION       every row once;
//   INTERSECT   rows in both, once; with ALL min(m, n) times;
//   EXCEPT      rows of the left operand not in the right, once; with ALL
//               m - n times
// for a row m times on the left and n times on the right.
//
// The operands are built with the tree but run only when the operator runs,
// after the statement has locked its tables. A set operation and TOP take
// no pushed WHERE parts, nor let them pass below: a filter there would
// change which rows are combined or counted; the operator above filters.
//
// TVLMAOSQLTopRowCount copies the first rows of its input: TOP n, m gives
// rows m to m + n - 1 (m is 1 when not given). Its input is told to deliver
// no more than m + n - 1 rows and never skips any itself, so rows are
// skipped exactly once, whatever operator (join, grouping, projection) is
// below. Over an input ordered through an index it stops after the rows it
// takes; over a table without such an index it reads the table once and
// keeps only the rows it takes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/VLMQueryTypes.h"
#include "engine/sql/operators/VLMRelationalAlgebra.h"

namespace vlm {

class IVLMQuery;
class TVLMQueryExprNode;

class TVLMAOUnion : public TVLMAO {
public:
  // FieldList: the CORRESPONDING BY names (nullptr or empty: none).
  // bDistinct: without ALL.
  TVLMAOUnion(std::unique_ptr<TVLMAO> LeftChild, std::unique_ptr<TVLMAO> RightChild, TVLMUnionType UnionType,
              TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool IsCorresponding, bool bDistinct,
              const TVLMFields* FieldList);

  void StreamFirst() override;
  void StreamNext() override;
  bool StreamEof() override { return FEof; }
  int64_t StreamRecordCount() override;
  void SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) override;
  bool PassesFilterPartsDown() const override { return false; }
  bool TakesFilterParts() const override { return false; }

  TVLMUnionType UnionType() const { return FUnionType; }

private:
  // Positions the columns on the current row of Side (0 left, 1 right).
  void ShowSide(int Side);
  // Moves to the next row to produce, from the operands' current rows.
  void Produce();
  void Advance(int Side);
  bool SideEof(int Side);
  // The left row against the right row, over all pairs.
  TVLMCompareResult CompareSides();
  // Whether the row of Side equals the last row produced; keeps it as the
  // last one when Keep.
  bool SameAsPrevious(int Side, bool Keep);
  void ReadPair(int Side, size_t Pair, TVLMVariant& Value);

  TVLMUnionType FUnionType;
  bool FDistinct;
  bool FOrdered;  // the operands are ordered copies
  bool FEof = true;
  // What the next StreamNext advances: 0 left, 1 right, 2 both.
  int FAdvance = 0;
  // Per side, the shown-column position of each pair in that operand, and
  // the operand's column number for it once the operand ran.
  std::vector<int32_t> FPositions[2];
  std::vector<int32_t> FFields[2];
  std::vector<std::string> FPairNames[2];
  std::vector<TVLMVariant> FPrevious;
  bool FHasPrevious = false;
  TVLMVariant FLeftValue, FRightValue;
};

class TVLMAOSQLTopRowCount : public TVLMAOTableExpr {
public:
  // Up to this many rows (m + n - 1) are picked from an unordered table in
  // memory; more are taken from the table through an ordering index.
  static constexpr int64_t kMaxPickedRows = 50000;

  explicit TVLMAOSQLTopRowCount(std::unique_ptr<TVLMAO> Child);

  void Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override;
  void SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) override;
  bool PassesFilterPartsDown() const override { return false; }
  bool TakesFilterParts() const override { return false; }

protected:
  void CopyRows() override;

private:
  // Reads the whole input once and keeps the first m + n - 1 rows of the
  // order in a heap, instead of ordering every row through an index.
  void CopyPickedRows();

  // The ORDER BY taken over from a table input that has no index for it.
  TVLMOrderLists FPickOrder;
};

// The shown columns of an operator: its selected columns in select-list
// order, or every visible column. Their order survives the operator's
// materialisation, their numbers do not.
std::vector<int32_t> ShownColumns(const TVLMAO& AO);

// The operator tree of a query expression: a SELECT block's own tree, or a
// set operation over the trees of its two operands (built live where they
// can be, as they are only read).
std::unique_ptr<TVLMAO> BuildQueryExprTree(TVLMQueryExprNode& Node, IVLMQuery* Query, bool RequestLive,
                                           TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                           bool AllowNotAppliedConditions);

// TOP n[, m] over Root: the new root.
std::unique_ptr<TVLMAO> ApplyTopRowCount(std::unique_ptr<TVLMAO> Root, int64_t FirstRowNo, int64_t TopRowCount);

}  // namespace vlm
