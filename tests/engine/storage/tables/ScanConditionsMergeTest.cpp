/*
 * Checks the two decisions behind joining a pair of scan conditions on one index. MergeOutcome is
 * run through a table of operator pairs, signs of the key comparison and key column counts.
 * MayMergeScanConditions is then checked for the pairs that have to stay separate whatever that
 * table says.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/tables/VLMTableScan.h"

using namespace vlm;

namespace {

using O = TVLMMergeOutcome;

// The letter n has no case of its own and reaches None through the default.
O Decode(char c) {
  switch (c) {
    case 'A': return O::KeepFirst;
    case 'B': return O::TakeSecond;
    case 'f': return O::Fewer;
    case 'm': return O::More;
    case 'e': return O::MoreAsEqual;
    case 'X': return O::Impossible;
    default: return O::None;
  }
}

// Every cell of the merge table. For each of c < 0, c = 0 and c > 0 three
// outcomes, for key column counts (NkA, NkB) = (1, 1), (1, 2) and (2, 1):
// A keep A, B take B, f fewer, m more, e more turned into an equality,
// n none, X impossible.
TEST(ScanConditionsMerge, TheWholeTableWithPrefixes) {
  // Each string belongs to one sign of A's key against B's, and its three characters to the column
  // count pairs. In the row scEqual, scGreaterEqual the middle string is AnA: col1 = 1 with col1
  // >= 1 keeps the equality, while col1 = 1 with (col1, col2) >= (1, 5) gives none, as neither
  // implies the other.
  struct Cell {
    TVLMSearchCondition a, b;
    const char* lower;
    const char* equal;
    const char* greater;
  } cells[] = {
      {scEqual, scEqual, "XXX", "mmm", "XXX"},
      {scEqual, scGreater, "XXX", "XXX", "AAA"},
      {scEqual, scLower, "AAA", "XXX", "XXX"},
      {scEqual, scGreaterEqual, "XXX", "AnA", "AAA"},
      {scEqual, scLowerEqual, "AAA", "AnA", "XXX"},

      {scGreater, scEqual, "BBB", "XXX", "XXX"},
      {scGreater, scGreater, "BBB", "fff", "AAA"},
      {scGreater, scLower, "nnn", "XXX", "XXX"},
      {scGreater, scGreaterEqual, "BBB", "AAA", "AAA"},
      {scGreater, scLowerEqual, "nnn", "XXn", "XXX"},

      {scLower, scEqual, "XXX", "XXX", "BBB"},
      {scLower, scGreater, "XXX", "XXX", "nnn"},
      {scLower, scLower, "AAA", "fff", "BBB"},
      {scLower, scGreaterEqual, "XXX", "XXn", "nnn"},
      {scLower, scLowerEqual, "AAA", "AAA", "BBB"},

      {scGreaterEqual, scEqual, "BBB", "BBn", "XXX"},
      {scGreaterEqual, scGreater, "BBB", "BBB", "AAA"},
      {scGreaterEqual, scLower, "nnn", "XnX", "XXX"},
      {scGreaterEqual, scGreaterEqual, "BBB", "mmm", "AAA"},
      {scGreaterEqual, scLowerEqual, "nnn", "enn", "XXX"},

      {scLowerEqual, scEqual, "XXX", "BBn", "BBB"},
      {scLowerEqual, scGreater, "XXX", "XnX", "nnn"},
      {scLowerEqual, scLower, "AAA", "nnn", "BBB"},
      {scLowerEqual, scGreaterEqual, "XXX", "enn", "nnn"},
      {scLowerEqual, scLowerEqual, "AAA", "mmm", "BBB"},
  };
  // The order of these pairs must match the order of the characters in the cell strings.
  const int32_t nk[3][2] = {{1, 1}, {1, 2}, {2, 1}};
  for (const Cell& cell : cells) {
    const char* byCompare[3] = {cell.lower, cell.equal, cell.greater};
    for (int ci = 0; ci < 3; ++ci) {
      for (int k = 0; k < 3; ++k) {
        const int32_t compare = ci - 1;
        // The comparison goes in as -7, 0 or 7, so the outcome has to follow its sign and not the
        // exact values -1 and 1.
        EXPECT_EQ(MergeOutcome(cell.a, cell.b, compare * 7, nk[k][0], nk[k][1]), Decode(byCompare[ci][k]))
            << "A=" << int(cell.a) << " B=" << int(cell.b) << " c=" << compare << " NkA=" << nk[k][0]
            << " NkB=" << nk[k][1];
      }
    }
  }
  // scNone merges with nothing, on either side.
  for (TVLMSearchCondition other : {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual}) {
    for (int32_t compare : {-1, 0, 1}) {
      EXPECT_EQ(MergeOutcome(scNone, other, compare, 1, 1), O::None);
      EXPECT_EQ(MergeOutcome(other, scNone, compare, 1, 1), O::None);
    }
  }
}

// An equality on fewer key columns than a strict inequality is never merged
// with it: col1 = 1 and (col1, col2) > (1, 5) both stay.
TEST(ScanConditionsMerge, EqualityOnAShorterPrefixStaysApart) {
  // Only the operator and the column count are set, so the answer has to come from these two and
  // not from key values.
  auto cond = [](TVLMSearchCondition c, int32_t nk) {
    auto s = std::make_unique<TVLMScanSearchCondition>(true);
    s->Condition = c;
    s->KeyFieldCount = nk;
    return s;
  };
  // The table gives X for scEqual with scGreater on equal keys even for counts (1, 2), yet the row
  // (1, 6) meets both col1 = 1 and (col1, col2) > (1, 5). That is why such a pair must be held
  // back beforehand. With the counts swapped the equality fixes every column the inequality looks
  // at, so merging is allowed.
  struct Case {
    TVLMSearchCondition a;
    int32_t nkA;
    TVLMSearchCondition b;
    int32_t nkB;
    bool may;
  } cases[] = {
      {scEqual, 1, scGreater, 2, false},      {scGreater, 2, scEqual, 1, false},
      {scEqual, 1, scLower, 2, false},        {scLower, 2, scEqual, 1, false},
      {scEqual, 2, scGreater, 1, true},       {scEqual, 1, scGreaterEqual, 2, true},
      {scEqual, 1, scGreater, 1, true},       {scGreater, 1, scLower, 2, true},
  };
  for (const Case& c : cases) {
    auto a = cond(c.a, c.nkA);
    auto b = cond(c.b, c.nkB);
    EXPECT_EQ(MayMergeScanConditions(*a, *b), c.may) << int(c.a) << "/" << c.nkA << " " << int(c.b) << "/" << c.nkB;
  }
}

}  // namespace
