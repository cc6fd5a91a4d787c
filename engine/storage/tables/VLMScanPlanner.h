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

}  // namespace vlm
