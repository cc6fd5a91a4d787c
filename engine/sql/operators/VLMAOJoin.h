#pragma once
// The join operator: two child operators combined as a cross join, an inner
// join or a left, right or full outer join, over pairs of join columns
// (equality) and an optional join condition tested on each candidate pair.
//
// Columns: all columns of the left child, then all of the right child, each
// with the child's name, type, size, hidden flag and BLOB settings; names
// that repeat are made unique (X, X_1, X_12). An outer join gives a row in
// which one side is null by marking that side as a null row, which
// GetFieldValue honours.
//
// How rows are found. The child with fewer rows is the build side: its rows
// are read once, each with its bookmark and a deep copy of its key values,
// and sorted by key. The other child, the probe side, is read once in its
// own order; each of its rows looks up the build rows of equal key by
// binary search and is paired with each of them whose join condition holds.
// A matched flag per build row and per probe row gives the unmatched rows
// of an outer join exactly once: a probe row right after its candidates, the
// build rows at the end. Keys are compared the way the ON condition
// compares them (the common type of the two columns), so a join of an
// INTEGER column with a FLOAT column finds every match; a pair of column
// types whose orders do not agree (text with numbers, dates with text)
// compares each pair of rows instead (a nested loop). A NULL key never
// matches. Without join columns (cross join, a join on a condition only)
// every pair is a candidate.
//
// The rows come in the probe side's order. The join is materialised by its
// Execute like every operator with children.
//
// Errors: 10328 when two key values cannot be compared; 10330, 10331,
// 10332 and 10334 for join columns that do not fit.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/VLMTypes.h"
#include "engine/sql/operators/VLMQueryTypes.h"
#include "engine/sql/operators/VLMRelationalAlgebra.h"
#include "platform/db/DataSet.h"

namespace vlm {

class TVLMExpression;

class TVLMAOJoin : public TVLMAO {
public:
  // FieldList1 and FieldList2 name the join columns pair by pair (table and
  // column; either list may name either child). A NATURAL or cross join
  // passes none. JoinCondition (owned) is tested on each candidate pair.
  TVLMAOJoin(std::unique_ptr<TVLMAO> LeftChild, std::unique_ptr<TVLMAO> RightChild, TVLMJoinType JoinType,
             bool IsNatural, const TVLMFields* FieldList1, const TVLMFields* FieldList2,
             std::unique_ptr<TVLMExpression> JoinCondition);
  ~TVLMAOJoin() override;

  bool FDekart = false;
  bool FOuterJoin = false;
  bool FInnerJoin = false;
  TVLMJoinType FJoinType = ajtInner;
  // Pairs of join columns, as this operator's column numbers: FFields1 from
  // the left child, FFields2 from the right child.
  std::vector<int32_t> FFields1, FFields2;
  std::unique_ptr<TVLMExpression> FJoinCondition;
  bool FEof = true;
  bool FFieldsLink = false;

  bool OuterJoin() const { return FOuterJoin; }

  void StreamFirst() override;
  void StreamNext() override;
  bool StreamEof() override;
  int64_t StreamRecordCount() override;
  void Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override;
  // A condition on the columns of a side whose rows an outer join keeps
  // (left of LEFT, right of RIGHT) filters that side's rows whether it is
  // tested before or after the join; below the other side it would drop
  // rows the join must keep, and a FULL join keeps both.
  bool PassesFilterPartsTo(const TVLMAO& Child) const override;

protected:
  // A child that copied its rows into its result table numbers its columns
  // anew: this join's columns follow them.
  void ChildrenExecuted() override;

private:
  enum TKeyMode : uint8_t {
    kmNone,      // every pair is a candidate
    kmNumber,    // one numeric key: sorted numbers
    kmValues,    // keys of agreeing types: sorted value copies
    kmEachPair,  // keys compared pair by pair
  };
  enum TPhase : uint8_t { phProbeRow, phCandidates, phNextProbe, phUnmatchedBuild };

  void ResolveJoinFields(const TVLMFields& FieldList1, const TVLMFields& FieldList2);
  void PairNaturalFields();
  void ChooseKeyMode();
  void ReadBuildSide();
  void FindCandidates();
  // Whether the probe side's current row is paired with the build row
  // the build side stands on.
  bool PairMatches();
  // Moves to the next result row; FEof at the end.
  void Advance();
  void MarkBuildNull(bool Null);
  void MarkProbeNull(bool Null);
  bool BuildHasBookmarks() const;
  void GotoBuildRow(uint32_t Row);
  // The probe row's keys (FProbeValues) against a build row's (kmValues).
  int CompareKeys(uint32_t BuildRow);
  TVLMCompareResult CompareValues(const TVLMVariant& A, const TVLMVariant& B, int32_t Pair);

  // Which children streamed their rows before they ran.
  bool FLeftStreamed = false, FRightStreamed = false;
  TVLMAO* FProbe = nullptr;
  TVLMAO* FBuild = nullptr;
  bool FProbeIsLeft = true;
  bool FKeepProbe = false, FKeepBuild = false;
  TKeyMode FKeyMode = kmNone;
  // Child column numbers of the key columns.
  std::vector<int32_t> FProbeKeys, FBuildKeys;
  // The build side: row count, bookmarks (flat), keys and the sorted order
  // of the rows whose keys are all non-null.
  uint32_t FBuildCount = 0;
  std::vector<uint8_t> FBookmarks;
  size_t FBookmarkSize = 0;
  std::vector<long double> FNumberKeys;  // in FOrder's order once sorted
  std::vector<TVLMVariant> FValueKeys;  // FBuildKeys.size() per row
  std::vector<uint32_t> FOrder;
  std::vector<bool> FBuildMatched;
  // The probe row's candidates: [FCandidate, FCandidateEnd) of FOrder, or
  // the build side read from its first row (kmNone, kmEachPair).
  size_t FCandidate = 0, FCandidateEnd = 0;
  uint32_t FBuildRow = 0;
  // The build row the build side stands on after GotoBuildRow.
  uint32_t FBuildAt = UINT32_MAX;
  bool FBuildStepPending = false;
  bool FProbeMatched = false;
  TPhase FPhase = phProbeRow;
  std::vector<TVLMVariant> FProbeValues;
  TVLMVariant FKeyValue, FOtherValue;
  plat::db::TBookmark FBookmark;
};

}  // namespace vlm
