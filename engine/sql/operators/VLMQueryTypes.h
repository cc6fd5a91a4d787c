#pragma once
// The kinds a query is built of: joins, set operations, FROM items and query
// expressions. One byte each; never reorder them.
#include <cstdint>

namespace vlm {

enum TVLMJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

enum TVLMUnionType : uint8_t { autUnion, autIntersect, autExcept };

// Kinds of FROM items.
enum TVLMTableType : uint8_t { attTable, attJoinedTable, attSubQuery };

enum TVLMQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };

}  // namespace vlm
