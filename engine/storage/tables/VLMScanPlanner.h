#pragma once
// Planning a scan: the cursor's conditions become scan search conditions
// (TVLMTableData::BuildScanConditions), the expressions offer index
// conditions, conditions on the same index merge into tighter ranges
// (finding contradictions on the way, OptimizeScanConditions), and a cost
// model picks the index condition that drives the scan, or none
// (ChooseScanConditions). The table's planning operations are defined in
// VLMScanPlanner.cpp; this header holds the merge table they share with
// the tests.
#include <cstdint>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/schema/VLMScanConditions.h"

namespace vlm {

class TVLMTableData;

// How two conditions on one index merge (the rows are the first condition,
// the columns the second): keep the first, take the second, take the one
// with fewer or more key columns (the first on a tie), keep both apart, or
// the pair can never hold. MoreAsEqual is More with the result turned into
// an equality.
enum class TVLMMergeOutcome : uint8_t { KeepFirst, TakeSecond, Fewer, More, MoreAsEqual, None, Impossible };

// The outcome for conditions A and B with key column counts NkA and NkB
// whose keys compare as Compare (negative, 0, positive: A's key against
// B's on the smaller number of columns). scNone on either side merges with
// nothing.
TVLMMergeOutcome MergeOutcome(TVLMSearchCondition A, TVLMSearchCondition B, int32_t Compare, int32_t NkA,
                              int32_t NkB);

// Whether two conditions on one index may be merged at all: not an
// equality with fewer key columns against a strict inequality.
bool MayMergeScanConditions(const TVLMScanSearchCondition& A, const TVLMScanSearchCondition& B);

// Makes the chosen range (conditions Start and End of Conditions, End -1
// for none) hold exactly the rows its predicates taken from expressions
// accept, or leaves those predicates in their expressions, so that a scan
// that no longer tests them on each record finds the same rows. An
// inequality accepts no NULL, but the range of one open below holds the
// NULL keys of an ascending first column, NULL lying below every value: a
// range alone gets a lower end just above NULL (a condition added to
// Conditions, which becomes Start); a range whose lower end is no
// inequality of an expression, a descending column, or a backward scan
// (GoForward false) keeps its predicates to be tested.
void KeepNullKeysOutOfChosenRange(TVLMTableData& Table, TVLMScanSearchConditionArray& Conditions, int32_t& Start,
                                  int32_t& End, bool GoForward);

}  // namespace vlm
