/*
 * Turns everything that limits a cursor's rows into one list of conditions and picks the one or
 * two that drive the scan through an index. BuildScanConditions fills the list,
 * OptimizeScanConditions narrows it and groups it by index, and ChooseScanConditions weighs what
 * is left against reading the table. The grouping has to come before the choice, because the two
 * ends of a range are recognised by standing side by side. The choice is handed on as positions in
 * the list, so the list must not be reordered afterwards; KeepNullKeysOutOfChosenRange keeps to
 * this by appending its extra condition.
 */
#include "engine/storage/tables/VLMScanPlanner.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/pages/VLMPage.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMIndexManager.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

// Two nested switches pick a row of three outcomes, and the sign of the key comparison picks one
// of the three. The middle one, a tie on the shared leading columns, is the delicate one: the keys
// may still differ in length, so several ties also look at the column counts.
TVLMMergeOutcome MergeOutcome(TVLMSearchCondition A, TVLMSearchCondition B, int32_t Compare, int32_t NkA,
                              int32_t NkB) {
  using O = TVLMMergeOutcome;
  if (A == scNone || B == scNone) return O::None;
  const int c = Compare < 0 ? -1 : (Compare > 0 ? 1 : 0);
  const int32_t minNk = std::min(NkA, NkB);
  const int32_t maxNk = std::max(NkA, NkB);
  // c < 0, c = 0, c > 0
  auto pick = [c](O lower, O equal, O greater) { return c < 0 ? lower : (c == 0 ? equal : greater); };
  const O X = O::Impossible;
  switch (A) {
    case scEqual:
      switch (B) {
        case scEqual: return pick(X, O::More, X);
        case scGreater: return pick(X, X, O::KeepFirst);
        case scLower: return pick(O::KeepFirst, X, X);
        // On a tie the equality wins only if its key is at least as long. (x, y) = (5, 3) implies
        // x >= 5 and is kept, but x = 5 against (x, y) >= (5, 3) implies nothing about y, so both
        // stay.
        case scGreaterEqual: return pick(X, NkA == maxNk ? O::KeepFirst : O::None, O::KeepFirst);
        case scLowerEqual: return pick(O::KeepFirst, NkA == maxNk ? O::KeepFirst : O::None, X);
        default: return O::None;
      }
    case scGreater:
      switch (B) {
        case scEqual: return pick(O::TakeSecond, X, X);
        // On a tie the shorter strict key is the tighter one: x > 5 shuts out every row with x =
        // 5, while (x, y) > (5, 3) still admits (5, 4).
        case scGreater: return pick(O::TakeSecond, O::Fewer, O::KeepFirst);
        case scLower: return pick(O::None, X, X);
        case scGreaterEqual: return pick(O::TakeSecond, O::KeepFirst, O::KeepFirst);
        // On a tie, x > 5 contradicts (x, y) <= (5, 3). With the longer key on the strict side,
        // (x, y) > (5, 3) and x <= 5 still share the row (5, 4), so they stay apart as two ends of
        // a range.
        case scLowerEqual: return pick(O::None, NkA == minNk ? X : O::None, X);
        default: return O::None;
      }
    case scLower:
      switch (B) {
        case scEqual: return pick(X, X, O::TakeSecond);
        case scGreater: return pick(X, X, O::None);
        case scLower: return pick(O::KeepFirst, O::Fewer, O::TakeSecond);
        case scGreaterEqual: return pick(X, NkA == minNk ? X : O::None, O::None);
        case scLowerEqual: return pick(O::KeepFirst, O::KeepFirst, O::TakeSecond);
        default: return O::None;
      }
    case scGreaterEqual:
      switch (B) {
        case scEqual: return pick(O::TakeSecond, NkB == maxNk ? O::TakeSecond : O::None, X);
        case scGreater: return pick(O::TakeSecond, O::TakeSecond, O::KeepFirst);
        case scLower: return pick(O::None, NkB == minNk ? X : O::None, X);
        // For inclusive bounds the longer key is the tighter one on a tie: (x, y) >= (5, 3) drops
        // the row (5, 2) that x >= 5 admits.
        case scGreaterEqual: return pick(O::TakeSecond, O::More, O::KeepFirst);
        // x >= 5 and x <= 5 leave x = 5. With different column counts the pair is still a range,
        // as in x >= 5 and (x, y) <= (5, 3), so it is not turned into an equality.
        case scLowerEqual: return pick(O::None, minNk == maxNk ? O::MoreAsEqual : O::None, X);
        default: return O::None;
      }
    case scLowerEqual:
      switch (B) {
        case scEqual: return pick(X, NkB == maxNk ? O::TakeSecond : O::None, O::TakeSecond);
        case scGreater: return pick(X, NkB == minNk ? X : O::None, O::None);
        case scLower: return pick(O::KeepFirst, O::None, O::TakeSecond);
        case scGreaterEqual: return pick(X, minNk == maxNk ? O::MoreAsEqual : O::None, O::None);
        case scLowerEqual: return pick(O::KeepFirst, O::More, O::TakeSecond);
        default: return O::None;
      }
    default:
      return O::None;
  }
}

bool MayMergeScanConditions(const TVLMScanSearchCondition& A, const TVLMScanSearchCondition& B) {
  // Several key ranges stay as they are: no single range holds their rows.
  if (A.HasKeyList() || B.HasKeyList()) return false;
  auto strict = [](TVLMSearchCondition c) { return c == scLower || c == scGreater; };
  // x = 5 and (x, y) > (5, 3) tie on their one shared column, which MergeOutcome answers with
  // Impossible, although the row (5, 4) satisfies both. Such a pair has to be turned away before
  // the merge table is asked.
  if (A.Condition == scEqual && strict(B.Condition) && A.KeyFieldCount < B.KeyFieldCount) return false;
  if (B.Condition == scEqual && strict(A.Condition) && B.KeyFieldCount < A.KeyFieldCount) return false;
  return true;
}

namespace {

bool OpenBelow(TVLMSearchCondition Condition) { return Condition == scLower || Condition == scLowerEqual; }
bool OpenAbove(TVLMSearchCondition Condition) { return Condition == scGreater || Condition == scGreaterEqual; }

// The physical number of the first column of an index, -1 when the table
// has no such column.
int32_t FirstIndexField(const TVLMTableData& Table, const TVLMIndexDef& Def) {
  const TVLMFieldDefs& fields = Table.FieldManager->FieldDefs;
  const TVLMFieldDef* column = fields.GetFieldDefByName(Def.GetIndexColumn(0)->FieldName);
  // The column is matched by address within the same definitions. A null column ends the loop
  // before its first pass and gives -1.
  for (int32_t i = 0; column && i < fields.Count(); ++i)
    if (fields.GetFieldDef(i) == column) return i;
  return -1;
}

}  // namespace

// First looks at both chosen ends and gives up on those whose range cannot stand in for its
// predicate, then deals with the end that is open below. Start and End are changed only when a
// lower end is added.
void KeepNullKeysOutOfChosenRange(TVLMTableData& Table, TVLMScanSearchConditionArray& Conditions, int32_t& Start,
                                  int32_t& End, bool GoForward) {
  auto item = [&](int32_t i) -> TVLMScanSearchCondition& { return *Conditions.Items[static_cast<size_t>(i)]; };
  // With both lists empty the condition names no predicate that its range could replace, so the
  // expression keeps it and tests it on the records.
  auto keepPredicates = [](TVLMScanSearchCondition& Condition) {
    Condition.ParentExpressions.clear();
    Condition.ParentExpressionNodes.clear();
  };
  // An inequality taken from an expression, with the key of a value (never
  // NULL), on the first column of the index.
  auto takenInequality = [](const TVLMScanSearchCondition& Condition) {
    return !Condition.Expression && !Condition.HasKeyList() && !Condition.ParentExpressionNodes.empty() &&
           (OpenBelow(Condition.Condition) || OpenAbove(Condition.Condition));
  };
  int32_t openBelow = -1;
  const TVLMIndexDef* def = nullptr;
  for (const int32_t no : {Start, End}) {
    if (no < 0 || !takenInequality(item(no))) continue;
    TVLMScanSearchCondition& condition = item(no);
    // Both ends of a chosen pair lie on the same index, so it does not matter which pass sets def
    // last.
    def = static_cast<const TVLMIndexDef*>(Table.IndexManager->IndexDefs.GetDefByObjectId(condition.IndexID));
    // A backward scan of the indexes in memory may pass the far end of its
    // range: there the predicates are tested on each record.
    if (!GoForward || !def || def->ColumnCount() == 0 || def->GetIndexColumn(0)->Descending ||
        condition.KeyFieldCount != 1) {
      keepPredicates(condition);
      continue;
    }
    // An end open above needs nothing more here: in an ascending column NULL lies below its key
    // and is already outside the range.
    if (OpenBelow(condition.Condition)) openBelow = no;
  }
  if (openBelow < 0) return;
  TVLMScanSearchCondition& upper = item(openBelow);
  const int32_t other = openBelow == Start ? End : Start;
  if (other >= 0) {
    // A lower end of a value shuts the NULL keys out; any other leaves the
    // predicate to be tested.
    const TVLMScanSearchCondition& lower = item(other);
    // For x >= 3 AND x < 9, both taken from expressions, the key 3 keeps NULL out. A lower end
    // from elsewhere, such as the cursor's range start, gives no such assurance, so the predicate
    // of the upper end stays.
    if (!takenInequality(lower) || !OpenAbove(lower.Condition)) keepPredicates(upper);
    return;
  }
  // Reached only with a single chosen end, so def is the definition of upper's index, which the
  // loop found to exist and to have an ascending first column.
  const int32_t field = FirstIndexField(Table, *def);
  if (field < 0) {
    keepPredicates(upper);
    return;
  }
  // Only the first column's key is compared: NULL.
  std::vector<uint8_t> key(static_cast<size_t>(upper.KeyRecordBufferSize), 0);
  SetRecordFieldNull(key.data(), field, true);
  TVLMScanSearchCondition aboveNull(true);
  aboveNull.KeyRecordBuffer = key.data();
  aboveNull.KeyRecordBufferSize = upper.KeyRecordBufferSize;
  aboveNull.KeyFieldCount = 1;
  aboveNull.Condition = scGreater;
  aboveNull.IndexID = upper.IndexID;
  // The key buffer is local and dies on return; the list has to hold its own copy, which
  // AddCondition makes.
  Conditions.AddCondition(aboveNull);
  const int32_t added = Conditions.Count() - 1;
  // A backward scan was turned away in the loop, so the lower end is the start here. For x < 9 at
  // position 1 of three conditions, the new x > NULL lands at 3, giving Start 3 and End 1.
  Start = added;
  End = openBelow;
}

namespace {

// The estimated number of records in the ranges of a condition with several
// keys: the sum over the keys, taken from an even sample of them when there
// are many, so that planning stays cheap beside the scan.
double KeyListRecordCount(int32_t SessionID, TVLMIndex* Index, const TVLMScanSearchCondition& Condition,
                          int64_t RecordCount) {
  constexpr size_t kSample = 64;
  const size_t keys = Condition.KeyList.size();
  // Up to 127 keys the step is 1 and all are estimated. With 200 keys the step is 3, which samples
  // 67 of them, and the sum is scaled by 200 / 67.
  const size_t step = std::max<size_t>(1, keys / kSample);
  TVLMScanSearchCondition one(true);
  one.Condition = scEqual;
  one.KeyRecordBufferSize = Condition.KeyRecordBufferSize;
  one.KeyFieldCount = Condition.KeyFieldCount;
  one.IndexID = Condition.IndexID;
  double sum = 0;
  size_t sampled = 0;
  for (size_t k = 0; k < keys; k += step, ++sampled) {
    one.KeyRecordBuffer = const_cast<uint8_t*>(Condition.KeyList[k].data());
    // The same equality serves as both ends, so the estimate covers the range of this one key.
    sum += static_cast<double>(Index->GetApproxRangeRecordCount(SessionID, RecordCount, &one, &one));
  }
  // An empty list yields 0 instead of a division by zero.
  return sampled == 0 ? 0 : sum * static_cast<double>(keys) / static_cast<double>(sampled);
}

}  // namespace

// ===========================================================================
// TVLMTableData: planning

void TVLMTableData::BuildScanConditions(TVLMCursor* Cursor, TVLMScanSearchConditionArray& Conditions,
                                        TVLMScanSearchCondition* KeyCondition, IVLMScanExpression* Expression,
                                        bool GoForward) {
  if (KeyCondition) {
    if (KeyCondition->IndexID == -1)
      throw EVLMException(20258,
                          "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
    Conditions.AddCondition(*KeyCondition);
  }
  if (Expression) Conditions.AddExpression(Expression);
  // A filter with no scan form is passed over here; PlainFilters collects those for the scan
  // runner, which tests them on the records.
  for (IVLMValueExpression* e : {Cursor->FilterExpression.get(), Cursor->SQLFilterExpression})
    if (IVLMScanExpression* scan = e ? e->AsScanExpression() : nullptr) Conditions.AddExpression(scan);
  // Conditions on the cursor's own buffers, copied by AddCondition.
  auto addKey = [&](const uint8_t* Buffer, int32_t Size, int32_t FieldCount, TVLMSearchCondition Condition) {
    TVLMScanSearchCondition cond(true);
    cond.KeyRecordBuffer = const_cast<uint8_t*>(Buffer);
    cond.KeyRecordBufferSize = Size;
    cond.KeyFieldCount = FieldCount;
    cond.Condition = Condition;
    cond.IndexID = Cursor->IndexID;
    Conditions.AddCondition(cond);
  };
  if (Cursor->RangeStartBuffer)
    addKey(Cursor->RangeStartBuffer, Cursor->KeyBufferSize, Cursor->RangeStartKeyFieldCount,
           Cursor->RangeStartExclusive ? scGreater : scGreaterEqual);
  if (Cursor->RangeEndBuffer)
    addKey(Cursor->RangeEndBuffer, Cursor->KeyBufferSize, Cursor->RangeEndKeyFieldCount,
           Cursor->RangeEndExclusive ? scLower : scLowerEqual);
  // Goes on past the last distinct value: after 5, a forward scan asks for keys > 5 on the
  // distinct columns and so skips the remaining rows with 5. At the first or last position there
  // is no previous value to pass.
  if (Cursor->IsDistinctApplied() && Cursor->DistinctRecordBuffer && !Cursor->FirstPosition &&
      !Cursor->LastPosition)
    addKey(Cursor->DistinctRecordBuffer, Cursor->RecordBufferSize, Cursor->DistinctFieldCount,
           GoForward ? scGreater : scLower);
}

// Folds Condition2 into Condition1, which alone may change. Both must lie on the same index, since
// Condition1's index compares the two keys. If both flags come back false, the conditions have to
// be kept side by side.
void TVLMTableData::MergeScanConditions(TVLMScanSearchCondition& Condition1, const TVLMScanSearchCondition& Condition2,
                                        bool& Impossible, bool& Merged) {
  Impossible = false;
  Merged = false;
  if (Condition1.Condition == scNone || Condition2.Condition == scNone) return;
  const int32_t fields = std::min(Condition1.KeyFieldCount, Condition2.KeyFieldCount);
  const int32_t c = IndexManager->OpenIndex(Condition1.IndexID)
                        ->CompareRecordBuffersByIndex(Condition1.KeyRecordBuffer, Condition2.KeyRecordBuffer, fields);
  // Both tests are strict, so with equal column counts Condition1 keeps its own key.
  const bool fewerIsSecond = Condition2.KeyFieldCount < Condition1.KeyFieldCount;
  const bool moreIsSecond = Condition2.KeyFieldCount > Condition1.KeyFieldCount;
  switch (MergeOutcome(Condition1.Condition, Condition2.Condition, c, Condition1.KeyFieldCount,
                       Condition2.KeyFieldCount)) {
    case TVLMMergeOutcome::KeepFirst:
      Merged = true;
      break;
    case TVLMMergeOutcome::TakeSecond:
      Condition1.Assign(Condition2);
      Merged = true;
      break;
    case TVLMMergeOutcome::Fewer:
      if (fewerIsSecond) Condition1.Assign(Condition2);
      Merged = true;
      break;
    case TVLMMergeOutcome::More:
      if (moreIsSecond) Condition1.Assign(Condition2);
      Merged = true;
      break;
    case TVLMMergeOutcome::MoreAsEqual: {
      // Neither half implies the other: the equality is checked by an
      // expression only when both halves were.
      const bool fromExpressions = Condition1.CreatedFromExpression && Condition2.CreatedFromExpression;
      if (moreIsSecond) Condition1.Assign(Condition2);
      Condition1.Condition = scEqual;
      // The scan runner does not check a condition carrying this flag itself, but relies on its
      // expression. Setting it when one half came from the cursor's range would leave that half
      // untested.
      Condition1.CreatedFromExpression = fromExpressions;
      Merged = true;
      break;
    }
    case TVLMMergeOutcome::Impossible:
      Impossible = true;
      break;
    case TVLMMergeOutcome::None:
      break;
  }
}

namespace {

// An item that carries its expression and nothing else, as the merge below
// makes every expression item anew.
bool BareExpressionItem(const TVLMScanSearchCondition& Item) {
  return Item.Condition == scNone && !Item.KeyRecordBuffer && Item.KeyRecordBufferSize == 0 &&
         Item.KeyFieldCount == 0 && Item.IndexID == -1 && !Item.CreatedFromExpression &&
         Item.ParentExpressions.empty() && Item.ParentExpressionNodes.empty() && !Item.FExternalKeyRecordBuffer &&
         !Item.PartialCompare && Item.KeyList.empty();
}

// An index condition whose copy would equal it: its key is its own.
bool OwnsItsKey(const TVLMScanSearchCondition& Item) {
  // A borrowed key sends the list through the full merge, where AddCondition makes the copy.
  return !Item.FExternalKeyRecordBuffer && (!Item.KeyRecordBuffer || Item.KeyRecordBufferSize > 0);
}

// At most one index condition, the lookup by one key that planning meets at
// every run: nothing merges and nothing repeats, so the merge would only
// copy the items into its order, index conditions first. The items take
// that order in place.
bool OrderedWithoutMerging(TVLMScanSearchConditionArray& Conditions) {
  const TVLMScanSearchCondition* index = nullptr;
  for (const auto& item : Conditions.Items) {
    if (item->Expression) {
      if (!BareExpressionItem(*item)) return false;
    } else if (index || !OwnsItsKey(*item)) {
      return false;
    } else {
      index = item.get();
    }
  }
  // Runs only after every item has passed, so a false answer leaves the list as it was.
  std::stable_partition(Conditions.Items.begin(), Conditions.Items.end(),
                        [](const auto& Item) { return !Item->Expression; });
  return true;
}

}  // namespace

// Rebuilds the list index by index, folding each condition into those already listed for its
// index, then drops repeats and appends the expressions. When Impossible is set the list is left
// unmerged, so the caller must look at that flag first.
void TVLMTableData::OptimizeScanConditions(TVLMScanSearchConditionArray& Conditions, bool& Impossible) {
  Impossible = false;
  if (OrderedWithoutMerging(Conditions)) return;
  // The distinct indexes in order of first appearance. Walking them one after another puts
  // conditions on the same index next to each other, which ChooseScanConditions needs to pair
  // them.
  std::vector<int32_t> indexes;
  for (const auto& item : Conditions.Items)
    if (!item->Expression && std::find(indexes.begin(), indexes.end(), item->IndexID) == indexes.end())
      indexes.push_back(item->IndexID);

  TVLMScanSearchConditionArray merged;
  for (const int32_t indexID : indexes) {
    // Entries before this position belong to other indexes, and their keys cannot be compared with
    // this one's.
    const int32_t firstOfIndex = merged.Count();
    for (const auto& item : Conditions.Items) {
      if (item->Expression || item->IndexID != indexID) continue;
      bool absorbed = false;
      // Goes on after a merge, because one condition can tighten several entries. With x >= 3 and
      // x <= 9 listed, x = 5 replaces both, and the duplicate pass below removes one of the two.
      for (int32_t i = firstOfIndex; i < merged.Count(); ++i) {
        TVLMScanSearchCondition& listed = *merged.Items[static_cast<size_t>(i)];
        if (!MayMergeScanConditions(listed, *item)) continue;
        bool impossible = false;
        bool wasMerged = false;
        MergeScanConditions(listed, *item, impossible, wasMerged);
        if (impossible) {
          Impossible = true;
          return;
        }
        absorbed = absorbed || wasMerged;
      }
      if (!absorbed) merged.AddCondition(*item);
    }
  }

  // Duplicates: the entry that moves into a deleted one's place is examined
  // next.
  auto equal = [this](const TVLMScanSearchCondition& a, const TVLMScanSearchCondition& b) {
    if (a.IndexID != b.IndexID || a.Condition != b.Condition || a.Condition == scNone ||
        a.KeyFieldCount != b.KeyFieldCount || a.HasKeyList() || b.HasKeyList())
      return false;
    return IndexManager->OpenIndex(a.IndexID)->CompareRecordBuffersByIndex(a.KeyRecordBuffer, b.KeyRecordBuffer,
                                                                           a.KeyFieldCount) == 0;
  };
  int32_t i = 0;
  while (merged.Count() > 1 && i < merged.Count()) {
    bool duplicate = false;
    for (int32_t j = 0; j < merged.Count() && !duplicate; ++j)
      duplicate = j != i && equal(*merged.Items[static_cast<size_t>(i)], *merged.Items[static_cast<size_t>(j)]);
    if (duplicate) {
      merged.Delete(i);
    } else {
      ++i;
    }
  }

  // Expressions follow the index conditions, the same order that OrderedWithoutMerging produces.
  for (const auto& item : Conditions.Items)
    if (item->Expression) merged.AddExpression(item->Expression);
  Conditions.Items = std::move(merged.Items);
}

// Tries the cases that need no estimate first, then compares costs. Both numbers at -1 mean that
// no index condition drives the scan; an end of -1 alone means that the single start condition
// bounds the range.
void TVLMTableData::ChooseScanConditions(int32_t SessionID, TVLMScanSearchConditionArray& Conditions,
                                         int32_t& ScanEndConditionNo, int32_t& ScanConditionNo,
                                         bool HasFilterCallback, bool GoForward, const TVLMPageItemID& CurRecordID,
                                         int32_t OrderIndexID) {
  ScanConditionNo = -1;
  ScanEndConditionNo = -1;
  const int32_t count = Conditions.Count();
  auto item = [&](int32_t i) { return Conditions.Items[static_cast<size_t>(i)].get(); };
  auto isIndexCondition = [&](int32_t i) { return !item(i)->Expression && item(i)->Condition != scNone; };

  // Obvious choices.
  int32_t indexConditions = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!isIndexCondition(i)) continue;
    ++indexConditions;
    if (ScanConditionNo >= 0 || item(i)->Condition != scEqual) continue;
    const TVLMIndexDef* def = static_cast<const TVLMIndexDef*>(IndexManager->IndexDefs.GetDefByObjectId(item(i)->IndexID));
    // Only a one-column index qualifies: an equality on the first column of a wider unique index
    // can still match many rows.
    if (!def || def->ColumnCount() != 1) continue;
    const TVLMFieldDef* column = FieldManager->FieldDefs.GetFieldDefByName(def->Columns[0]->FieldName);
    if (def->Unique || def->Primary || (column && column->IsAutoinc())) ScanConditionNo = i;
  }
  if (ScanConditionNo >= 0) return;
  // A lone condition on the index that also gives the cursor's order is taken without an estimate.
  if (indexConditions == 1) {
    for (int32_t i = 0; i < count; ++i)
      if (isIndexCondition(i) && item(i)->IndexID == OrderIndexID) {
        ScanConditionNo = i;
        return;
      }
  }
  if (indexConditions == 0) return;

  // The cost model.
  const int64_t recordCount = RecordManager->RecordCount;
  // Without a page size, costs are counted in entries and records instead of pages, which also
  // avoids dividing by zero.
  const double pageData = PageManager ? PageManager->PageDataSize() : 0;
  const double recordSize = FieldManager->FieldDefs.GetDiskRecordBufferSize();
  // An index condition has to cost less than the number of records to be chosen at all.
  double best = static_cast<double>(recordCount);
  for (int32_t i = 0; i < count;) {
    if (!isIndexCondition(i)) {
      ++i;
      continue;
    }
    // Two neighbours on one index are estimated together as the ends of one range. A key list
    // stands for several ranges and cannot be one end of a pair.
    const bool pair = i + 1 < count && isIndexCondition(i + 1) && item(i + 1)->IndexID == item(i)->IndexID &&
                      !item(i)->HasKeyList() && !item(i + 1)->HasKeyList();
    if (!IndexManager->IndexDefs.GetDefByObjectId(item(i)->IndexID)) throw EVLMException(20058, "Pointer is nil");
    TVLMIndex* index = IndexManager->OpenIndex(item(i)->IndexID);
    const double n = item(i)->HasKeyList()
                         ? KeyListRecordCount(SessionID, index, *item(i), recordCount)
                         : static_cast<double>(index->GetApproxRangeRecordCount(SessionID, recordCount, item(i),
                                                                                pair ? item(i + 1) : item(i)));
    const double entry = index->GetEntrySize();
    const bool otherOrder = OrderIndexID != -1 && OrderIndexID != item(i)->IndexID;
    bool readRecords = HasFilterCallback || otherOrder;
    // Looks for one reason to read the records besides the index entries and stops at the first it
    // finds.
    for (int32_t j = 0; j < count && !readRecords; ++j) {
      if (j == i || (pair && j == i + 1)) continue;
      const TVLMScanSearchCondition* other = item(j);
      if (other->Expression) {
        IVLMValueExpression* value = other->Expression->AsValueExpression();
        readRecords = !value || !value->IsEmpty();
        // Key ranges that enforce their predicate exactly take it out of
        // the expression for the scan: what is left decides.
        if (readRecords && item(i)->HasKeyList()) {
          std::vector<TVLMExprNode*> taken;
          // The two lists run in parallel: the node at k belongs to the expression at k. The nodes
          // of this one expression are gathered.
          for (size_t k = 0; k < item(i)->ParentExpressions.size(); ++k)
            if (item(i)->ParentExpressions[k] == other->Expression && k < item(i)->ParentExpressionNodes.size())
              taken.push_back(item(i)->ParentExpressionNodes[k]);
          readRecords = !other->Expression->EmptyWithout(taken);
        }
      } else {
        // A condition made from an expression is checked by that expression, which has its own
        // item in the list and is judged there.
        readRecords = !other->CreatedFromExpression;
      }
    }
    // For 1000 entries of 16 bytes and 4000 bytes to a page this gives 4 pages. Reading records of
    // 200 bytes adds 50, and positions in another ordering index add their entries' pages on top.
    double cost = pageData > 0 ? n * entry / pageData : n;
    if (readRecords) cost += pageData > 0 ? n * recordSize / pageData : n;
    if (otherOrder) cost += pageData > 0 ? n * entry / pageData : n;
    // The comparison is strict, so on equal cost the earlier condition stays.
    if (cost < best) {
      best = cost;
      ScanConditionNo = i;
      ScanEndConditionNo = pair ? i + 1 : -1;
    }
    i += pair ? 2 : 1;
  }

  if (ScanConditionNo >= 0 && pageData > 0) {
    // A negative record number counts as 0, which takes the whole table as still to be read.
    const int64_t approx = std::max<int64_t>(RecordManager->GetApproximateRecNo(SessionID, CurRecordID), 0);
    const double remaining = static_cast<double>(std::max<int64_t>(recordCount - approx, 0));
    // With 10000 records and the current one near 9900, 100 remain: 5 pages of 200-byte records at
    // 4000 bytes a page. In index order the same 100 count as one page each.
    const double fullScan = OrderIndexID == -1 ? remaining * recordSize / pageData : remaining;
    if (fullScan < best) {
      ScanConditionNo = -1;
      ScanEndConditionNo = -1;
      return;
    }
  }

  if (ScanConditionNo >= 0 && ScanEndConditionNo >= 0) {
    if (!IndexManager->IndexDefs.GetDefByObjectId(item(ScanConditionNo)->IndexID))
      throw EVLMException(20273, "Pointer is nil");
    TVLMIndex* index = IndexManager->OpenIndex(item(ScanConditionNo)->IndexID);
    // Forward the scan starts at the lower end, backward at the higher.
    const bool firstIsLower = index->CompareConditions(item(ScanConditionNo), item(ScanEndConditionNo)) < 0;
    // For x >= 3 and x <= 9 listed in that order, a forward scan keeps them, while a backward one
    // swaps them and starts at 9.
    if (firstIsLower != GoForward) std::swap(ScanConditionNo, ScanEndConditionNo);
  }
}

}  // namespace vlm
