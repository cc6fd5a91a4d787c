/*
 * Produces the rows of a two-child join one at a time, standing the two children on the rows that
 * make up the current result row. The constructor settles the join type and turns the join columns
 * into column numbers; ChildrenExecuted later corrects the links behind them if a child was
 * materialised. StreamFirst then picks the sides, chooses a key mode, reads the build side and
 * hands over to Advance, a state machine that StreamNext resumes. The children's positions,
 * FBuildMatched and the two null marks carry the state between calls, so nothing else may move the
 * children while the join streams.
 */
#include "engine/sql/operators/VLMAOJoin.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExpressions.h"

namespace vlm {

namespace {

constexpr const char* kInvalidJoinField =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";
constexpr const char* kDifferentLengths = "Error - different list lengths. L1 = %d, L2 = %d";

bool IsAnsiText(TVLMBaseFieldType t) { return IsStringBaseType(t) && !IsWideStringBaseType(t); }

// Whether sorting each column by its own values orders it the way the join
// compares it with the other column: numbers with numbers, text with text
// of the same width, and a type with itself.
bool OrdersAgree(TVLMBaseFieldType A, TVLMBaseFieldType B) {
  // A BLOB is refused even against its own type, so BLOB keys are compared pair by pair.
  if (IsBlobBaseType(A) || IsBlobBaseType(B)) return false;
  if (IsNumericBaseType(A) && IsNumericBaseType(B)) return true;
  if (IsAnsiText(A) && IsAnsiText(B)) return true;
  if (IsWideStringBaseType(A) && IsWideStringBaseType(B)) return true;
  // What is left agrees only with the identical type. ANSI against wide text ends here as false.
  return A == B;
}

}  // namespace

TVLMAOJoin::TVLMAOJoin(std::unique_ptr<TVLMAO> LeftChild, std::unique_ptr<TVLMAO> RightChild, TVLMJoinType JoinType,
                       bool IsNatural, const TVLMFields* FieldList1, const TVLMFields* FieldList2,
                       std::unique_ptr<TVLMExpression> JoinCondition)
    : TVLMAO(std::move(LeftChild), std::move(RightChild), "", ""), FJoinCondition(std::move(JoinCondition)) {
  FIsMaterialized = false;
  // A join without join columns and without condition is a cross join.
  if (JoinType == ajtInner && !IsNatural && !FJoinCondition && FieldList1 && FieldList2 &&
      FieldList1->ItemCount() == 0 && FieldList2->ItemCount() == 0)
    JoinType = ajtCross;
  // Set only after the rewrite to a cross join above, since the three flags below and the choice
  // of key mode follow from it.
  FJoinType = JoinType;
  FDekart = JoinType == ajtCross;
  FInnerJoin = JoinType == ajtInner;
  FOuterJoin = JoinType == ajtLeftOuter || JoinType == ajtRightOuter || JoinType == ajtFullOuter;
  if (!FDekart && !IsNatural && FieldList1 && FieldList2 && FieldList1->ItemCount() != FieldList2->ItemCount())
    throw EVLMException(10330, kDifferentLengths, {FieldList1->ItemCount(), FieldList2->ItemCount()});
  // The left child's links must come first: PairNaturalFields takes the number of left links as
  // the number of the first right column.
  AddChildFieldLinks(*FLeftAO);
  AddChildFieldLinks(*FRightAO);
  if (IsNatural) {
    PairNaturalFields();
  } else if (!FDekart && FieldList1 && FieldList2) {
    ResolveJoinFields(*FieldList1, *FieldList2);
  }
  FFieldsLink = !FFields1.empty();
  // Names are made unique only once the join columns are found, because both ways of finding them
  // go by column name.
  MakeFieldNamesUnique();
}

TVLMAOJoin::~TVLMAOJoin() = default;

// Pairs each right column with the first left column of the same name. With left (Id, Name) and
// right (Name, City), leftCount is 2 and column 2 meets column 1, so FFields1 gets 1 and FFields2
// gets 2. If no name is shared the lists stay empty and every pair of rows becomes a candidate.
void TVLMAOJoin::PairNaturalFields() {
  const auto leftCount = static_cast<int32_t>(std::count_if(
      FFieldLinks.begin(), FFieldLinks.end(), [&](const TVLMFieldLink& Link) { return Link.AO == FLeftAO.get(); }));
  for (int32_t r = leftCount; r < FieldCount(); ++r) {
    const std::string name = GetFieldName(r, false);
    for (int32_t l = 0; l < leftCount; ++l) {
      if (!SameSQLName(GetFieldName(l, false), name)) continue;
      FFields1.push_back(l);
      FFields2.push_back(r);
      // The returned counts are not used; the calls are made for their effect on the children.
      FLeftAO->CountFieldMatches(GetFieldName(l, false), "", true, nullptr, false, false);
      FRightAO->CountFieldMatches(name, "", true, nullptr, false, false);
      break;
    }
  }
}

void TVLMAOJoin::ResolveJoinFields(const TVLMFields& FieldList1, const TVLMFields& FieldList2) {
  auto resolve = [&](const TVLMFields& List, std::vector<int32_t>& Fields, int32_t Code) {
    for (int32_t i = 0; i < List.ItemCount(); ++i) {
      const TVLMSelectListItem& item = List.Items[static_cast<size_t>(i)];
      TVLMIntegerArray numbers(0, 4, 64);
      // The children show the column (a child that copies its rows copies
      // it); here it stays hidden unless selected.
      const int32_t found = CountFieldMatches(item.FieldName, item.TableName, true, &numbers, true, false);
      // Exactly one match is required. An unknown column and an ambiguous one both fail here, told
      // apart by the last argument: 0 for unknown, 1 for ambiguous.
      if (numbers.ItemCount != 1)
        throw EVLMException(Code, kInvalidJoinField, {item.TableName, item.FieldName, i, found > 0 ? 1 : 0});
      Fields.push_back(numbers.Items[0]);
    }
  };
  resolve(FieldList1, FFields1, 10331);
  resolve(FieldList2, FFields2, 10332);
  if (FFields1.size() != FFields2.size())
    throw EVLMException(10332, kDifferentLengths,
                        {static_cast<int32_t>(FFields1.size()), static_cast<int32_t>(FFields2.size())});
  for (size_t i = 0; i < FFields1.size(); ++i) {
    TVLMFieldLink& a = FFieldLinks[static_cast<size_t>(FFields1[i])];
    TVLMFieldLink& b = FFieldLinks[static_cast<size_t>(FFields2[i])];
    // Both columns from one child would leave nothing to look up in the other.
    if (a.AO == b.AO)
      throw EVLMException(
          10334, "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.",
          {a.FieldName, b.FieldName, FFields1[i], FFields2[i]});
    // Either list may name either child, so a pair given as right, left is turned round. From here
    // on FFields1 holds left columns and FFields2 right ones, which ChooseKeyMode relies on.
    if (a.AO == FRightAO.get()) std::swap(FFields1[i], FFields2[i]);
  }
}

// ------------------------------------------------------------ execution

void TVLMAOJoin::Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  if (FJoinCondition) FJoinCondition->AssignAO(this, ParentQueryAO, ParentCursor);
  // Noted before the base class runs the children, because afterwards a child that has just been
  // materialised looks the same as one that always was.
  FLeftStreamed = !FLeftAO->IsMaterialized();
  FRightStreamed = !FRightAO->IsMaterialized();
  TVLMAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

// Renumbers the links to a child that became materialised while it ran. If it copied its columns
// 0, 2 and 5, a link to column 5 becomes 2 and a link to column 3 becomes -1. A child that was
// materialised beforehand keeps its numbers.
void TVLMAOJoin::ChildrenExecuted() {
  for (auto [child, streamed] : {std::pair{FLeftAO.get(), FLeftStreamed}, std::pair{FRightAO.get(), FRightStreamed}}) {
    if (!streamed || !child->IsMaterialized()) continue;
    // The result table's columns are the former ones it copied, in order; a
    // column it did not copy is never read.
    const std::vector<int32_t>& copied = child->MaterializedFrom();
    for (TVLMFieldLink& link : FFieldLinks) {
      if (link.AO != child) continue;
      const auto at = std::find(copied.begin(), copied.end(), link.FieldNo);
      link.FieldNo = at == copied.end() ? -1 : static_cast<int32_t>(at - copied.begin());
    }
  }
}

// Only a cross join knows its row count in advance; 0 is returned for the other types even when
// they have rows.
int64_t TVLMAOJoin::StreamRecordCount() {
  if (!FDekart) return 0;
  return FLeftAO->GetRecordCount() * FRightAO->GetRecordCount();
}

bool TVLMAOJoin::StreamEof() { return FEof; }

bool TVLMAOJoin::PassesFilterPartsTo(const TVLMAO& Child) const {
  if (FJoinType == ajtLeftOuter) return &Child == FLeftAO.get();
  if (FJoinType == ajtRightOuter) return &Child == FRightAO.get();
  return FJoinType != ajtFullOuter;
}

// The keyed modes jump back to build rows by bookmark, which needs an open dataset behind the
// build side.
bool TVLMAOJoin::BuildHasBookmarks() const {
  return (FBuild->FIsAOTable || FBuild->IsMaterialized()) && FBuild->ResultDataset() &&
         FBuild->ResultDataset()->Active();
}

void TVLMAOJoin::ChooseKeyMode() {
  FProbeKeys.clear();
  FBuildKeys.clear();
  for (size_t i = 0; i < FFields1.size(); ++i) {
    const TVLMFieldLink& left = FFieldLinks[static_cast<size_t>(FFields1[i])];
    const TVLMFieldLink& right = FFieldLinks[static_cast<size_t>(FFields2[i])];
    // FFields1 and FFields2 number this operator's columns, while the children are read by their
    // own numbers, so each key goes through its link.
    FProbeKeys.push_back(FProbeIsLeft ? left.FieldNo : right.FieldNo);
    FBuildKeys.push_back(FProbeIsLeft ? right.FieldNo : left.FieldNo);
  }
  if (FProbeKeys.empty()) {
    FKeyMode = kmNone;
    return;
  }
  // Without bookmarks the sorted modes are ruled out whatever the types, and the pairs are
  // compared in a nested loop.
  bool agree = BuildHasBookmarks(), numbers = true;
  for (size_t i = 0; i < FFields1.size(); ++i) {
    const TVLMBaseFieldType a = SqlTypeBaseOfAdvanced(GetFieldType(FFields1[i]));
    const TVLMBaseFieldType b = SqlTypeBaseOfAdvanced(GetFieldType(FFields2[i]));
    agree = agree && OrdersAgree(a, b);
    numbers = numbers && IsNumericBaseType(a) && IsNumericBaseType(b);
  }
  if (!agree) {
    FKeyMode = kmEachPair;
  } else {
    // A single numeric key is kept as a plain number. Two numeric keys already need kmValues, as
    // FNumberKeys has room for one key per row.
    FKeyMode = numbers && FProbeKeys.size() == 1 ? kmNumber : kmValues;
  }
}

// Pair is the index of the column pair and serves only to name the two columns in the error.
TVLMCompareResult TVLMAOJoin::CompareValues(const TVLMVariant& A, const TVLMVariant& B, int32_t Pair) {
  try {
    return A.Compare(B, true, false, false);
  } catch (const std::exception& e) {
    throw EVLMException(10328, "Cannot compare values for fields: %s, %s. Error: %s",
                        {FFieldLinks[static_cast<size_t>(FFields1[static_cast<size_t>(Pair)])].FieldName,
                         FFieldLinks[static_cast<size_t>(FFields2[static_cast<size_t>(Pair)])].FieldName,
                         std::string(e.what())});
  }
}

// Reads every build row once and, in the keyed modes, prepares the sorted lookup. The other modes
// only count the rows, which is still needed to size FBuildMatched.
void TVLMAOJoin::ReadBuildSide() {
  FBuildCount = 0;
  FBookmarks.clear();
  FNumberKeys.clear();
  FValueKeys.clear();
  FOrder.clear();
  const bool keyed = FKeyMode == kmNumber || FKeyMode == kmValues;
  TVLMTable* dataset = keyed ? FBuild->ResultDataset() : nullptr;
  FBookmarkSize = dataset ? static_cast<size_t>(dataset->BookmarkSize()) : 0;
  const size_t keys = FBuildKeys.size();
  // The scan moves the build side, so no row number may be remembered as its current position.
  FBuildAt = UINT32_MAX;
  for (FBuild->First(); !FBuild->GetEof(); FBuild->Next()) {
    const uint32_t row = FBuildCount++;
    if (!keyed) continue;
    bool null = false;
    if (FKeyMode == kmNumber) {
      FBuild->GetFieldValue(FKeyValue, FBuildKeys[0], false, true);
      null = FKeyValue.IsNull();
      // A NULL key stores a placeholder to keep FNumberKeys indexed by row number until the sort.
      // It is never looked up, because the row is left out of FOrder.
      FNumberKeys.push_back(null ? 0.0L : FKeyValue.AsExtended());
    } else {
      for (size_t k = 0; k < keys; ++k) {
        FBuild->GetFieldValue(FKeyValue, FBuildKeys[k], false, true);
        null = null || FKeyValue.IsNull();
        // A copy of its own: the record buffer the value was read from
        // moves on with the next row.
        FValueKeys.emplace_back();
        FValueKeys.back().Assign(FKeyValue, true);
      }
    }
    const plat::db::TBookmark mark = dataset->GetBookmark();
    FBookmarks.insert(FBookmarks.end(), mark.begin(), mark.end());
    // Gives each bookmark the same width, so that row n starts at byte n * FBookmarkSize. With a
    // size of 8, row 3 takes bytes 24 to 31.
    FBookmarks.resize(static_cast<size_t>(FBuildCount) * FBookmarkSize);
    // A NULL key never matches: such a row can only come out unmatched.
    if (!null) FOrder.push_back(row);
  }
  // Covers rows with NULL keys too: their flag stays false, which brings them out as unmatched
  // when the build side is kept.
  FBuildMatched.assign(FBuildCount, false);
  if (FKeyMode == kmNumber) {
    // Stable, so rows of equal key keep the order they were read in. Keys 5, NULL, 2, 5 give
    // FOrder {2, 0, 3} and sorted numbers {2, 5, 5}; a probe for 5 then finds positions 1 and 2,
    // which are rows 0 and 3.
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](uint32_t a, uint32_t b) { return FNumberKeys[a] < FNumberKeys[b]; });
    // In sorted order, for the probe's binary search.
    std::vector<long double> sorted(FOrder.size());
    for (size_t i = 0; i < FOrder.size(); ++i) sorted[i] = FNumberKeys[FOrder[i]];
    FNumberKeys = std::move(sorted);
  } else if (FKeyMode == kmValues) {
    // Orders by the first key, then the second and so on. The keys of row a start at a * keys in
    // FValueKeys.
    std::stable_sort(FOrder.begin(), FOrder.end(), [&](uint32_t a, uint32_t b) {
      for (size_t k = 0; k < keys; ++k) {
        const TVLMCompareResult c =
            CompareValues(FValueKeys[a * keys + k], FValueKeys[b * keys + k], static_cast<int32_t>(k));
        if (c != cmprEqual) return c == cmprLower;
      }
      return false;
    });
  }
}

// The sign is that of the probe row against the build row: 1 means the probe's key is greater. The
// first unequal key decides, in the same order as the sort.
int TVLMAOJoin::CompareKeys(uint32_t BuildRow) {
  const size_t keys = FBuildKeys.size();
  for (size_t k = 0; k < keys; ++k) {
    const TVLMCompareResult c =
        CompareValues(FProbeValues[k], FValueKeys[BuildRow * keys + k], static_cast<int32_t>(k));
    if (c == cmprLower) return -1;
    if (c == cmprGreater) return 1;
  }
  return 0;
}

// Sets up the candidates for the probe's current row, either as a range of FOrder or by rewinding
// the build side for a full scan.
void TVLMAOJoin::FindCandidates() {
  FCandidate = FCandidateEnd = 0;
  FBuildStepPending = false;
  if (FKeyMode == kmNone || FKeyMode == kmEachPair) {
    FBuild->First();
    FBuildRow = 0;
    return;
  }
  const size_t keys = FProbeKeys.size();
  FProbeValues.resize(keys);
  for (size_t k = 0; k < keys; ++k) {
    FProbe->GetFieldValue(FProbeValues[k], FProbeKeys[k], false, true);
    // Leaves the range empty at 0, 0, so the probe row counts as unmatched.
    if (FProbeValues[k].IsNull()) return;
  }
  if (FKeyMode == kmNumber) {
    const auto range = std::equal_range(FNumberKeys.begin(), FNumberKeys.end(), FProbeValues[0].AsExtended());
    FCandidate = static_cast<size_t>(range.first - FNumberKeys.begin());
    FCandidateEnd = static_cast<size_t>(range.second - FNumberKeys.begin());
    return;
  }
  // FOrder is sorted, so seen from the probe it holds smaller keys, then equal ones, then greater
  // ones. The two searches find where the equal run starts and ends.
  const auto lower = std::partition_point(FOrder.begin(), FOrder.end(), [&](uint32_t Row) { return CompareKeys(Row) > 0; });
  const auto upper = std::partition_point(lower, FOrder.end(), [&](uint32_t Row) { return CompareKeys(Row) == 0; });
  FCandidate = static_cast<size_t>(lower - FOrder.begin());
  FCandidateEnd = static_cast<size_t>(upper - FOrder.begin());
}

void TVLMAOJoin::GotoBuildRow(uint32_t Row) {
  // Saves the jump when successive probe rows meet the same build row. It holds only while
  // FBuildAt is reset whenever the build side is moved by other means.
  if (Row == FBuildAt) return;
  FBuildAt = Row;
  FBookmark.assign(FBookmarks.begin() + static_cast<std::ptrdiff_t>(Row * FBookmarkSize),
                   FBookmarks.begin() + static_cast<std::ptrdiff_t>((Row + 1) * FBookmarkSize));
  FBuild->ResultDataset()->GotoBookmark(FBookmark);
}

bool TVLMAOJoin::PairMatches() {
  // In the keyed modes FindCandidates has already matched the keys, and only the join condition is
  // left to test.
  if (FKeyMode == kmEachPair) {
    for (size_t k = 0; k < FProbeKeys.size(); ++k) {
      FProbe->GetFieldValue(FKeyValue, FProbeKeys[k], false, true);
      // NULL is ruled out on both sides before the comparison, since two NULL keys must not count
      // as equal.
      if (FKeyValue.IsNull()) return false;
      FBuild->GetFieldValue(FOtherValue, FBuildKeys[k], false, true);
      if (FOtherValue.IsNull() || CompareValues(FKeyValue, FOtherValue, static_cast<int32_t>(k)) != cmprEqual)
        return false;
    }
  }
  return !FJoinCondition || FJoinCondition->GetResult();
}

void TVLMAOJoin::MarkBuildNull(bool Null) { (FProbeIsLeft ? FRightAONull : FLeftAONull) = Null; }
void TVLMAOJoin::MarkProbeNull(bool Null) { (FProbeIsLeft ? FLeftAONull : FRightAONull) = Null; }

// Starts the join afresh and stops on the first result row, or at the end if there is none. With
// equal record counts the left child is the probe.
void TVLMAOJoin::StreamFirst() {
  FEof = false;
  FLeftAONull = FRightAONull = false;
  // The smaller child is read into memory; the other streams.
  FProbeIsLeft = FLeftAO->GetRecordCount() >= FRightAO->GetRecordCount();
  FProbe = FProbeIsLeft ? FLeftAO.get() : FRightAO.get();
  FBuild = FProbeIsLeft ? FRightAO.get() : FLeftAO.get();
  const bool keepLeft = FJoinType == ajtLeftOuter || FJoinType == ajtFullOuter;
  const bool keepRight = FJoinType == ajtRightOuter || FJoinType == ajtFullOuter;
  // Translates left and right into probe and build, so that Advance need not know which child is
  // which.
  FKeepProbe = FProbeIsLeft ? keepLeft : keepRight;
  FKeepBuild = FProbeIsLeft ? keepRight : keepLeft;
  ChooseKeyMode();
  ReadBuildSide();
  FProbe->First();
  FPhase = phProbeRow;
  Advance();
}

void TVLMAOJoin::StreamNext() {
  if (!FEof) Advance();
}

// Runs the phases until a result row stands or the input ends. A full join of left keys 1, 2 with
// right keys 2, 3 probes with the left: 1 finds nothing and comes out with a null right side, 2
// meets 2, and at the end 3 comes out with a null left side.
void TVLMAOJoin::Advance() {
  // Clears the marks of the previous row; a side left null would also be read as null by the join
  // condition.
  FLeftAONull = FRightAONull = false;
  for (;;) {
    switch (FPhase) {
      case phProbeRow:
        if (FProbe->GetEof()) {
          FPhase = phUnmatchedBuild;
          // The build side is read again only if its rows are kept and at least one of them never
          // matched.
          const bool anyLeft = FKeepBuild && std::find(FBuildMatched.begin(), FBuildMatched.end(), false) !=
                                                  FBuildMatched.end();
          if (!anyLeft) {
            FEof = true;
            return;
          }
          FBuild->First();
          // The rewind has left the remembered row, and a step still pending from the last
          // candidates would skip the first build row.
          FBuildAt = UINT32_MAX;
          FBuildRow = 0;
          FBuildStepPending = false;
          continue;
        }
        FProbeMatched = false;
        FindCandidates();
        FPhase = phCandidates;
        continue;
      case phCandidates: {
        uint32_t row = 0;
        if (FKeyMode == kmNumber || FKeyMode == kmValues) {
          if (FCandidate >= FCandidateEnd) {
            FPhase = phNextProbe;
          } else {
            // Steps past the candidate before it is tested, so the next call resumes with the one
            // after it.
            row = FOrder[FCandidate++];
            GotoBuildRow(row);
          }
        } else {
          // The step is put off until now because the caller reads the returned row from the build
          // side's current position.
          if (FBuildStepPending) {
            FBuild->Next();
            ++FBuildRow;
            FBuildStepPending = false;
          }
          if (FBuild->GetEof()) {
            FPhase = phNextProbe;
          } else {
            row = FBuildRow;
            FBuildStepPending = true;
          }
        }
        if (FPhase == phNextProbe) {
          // FPhase stays at phNextProbe, so the next call moves the probe on and this row comes
          // out once.
          if (!FProbeMatched && FKeepProbe) {
            MarkBuildNull(true);
            return;
          }
          continue;
        }
        if (PairMatches()) {
          FProbeMatched = true;
          // In the scanning modes row is a count of steps from the first row, so every scan of the
          // build side must give the same order as ReadBuildSide saw.
          FBuildMatched[row] = true;
          return;
        }
        continue;
      }
      case phNextProbe:
        FProbe->Next();
        FPhase = phProbeRow;
        continue;
      case phUnmatchedBuild:
        if (FBuildStepPending) {
          FBuild->Next();
          ++FBuildRow;
          FBuildStepPending = false;
        }
        // FBuildRow moves in step with the build side, as it is the index of the current row's
        // flag.
        while (!FBuild->GetEof() && FBuildMatched[FBuildRow]) {
          FBuild->Next();
          ++FBuildRow;
        }
        if (FBuild->GetEof()) {
          FEof = true;
          return;
        }
        // The step waits for the next call, so the build side still stands on this row while it is
        // read.
        FBuildStepPending = true;
        MarkProbeNull(true);
        return;
    }
  }
}

}  // namespace vlm
