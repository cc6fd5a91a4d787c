#include "engine/sql/operators/VLMAOSetOps.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/components/VLMServices.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

namespace {

// The input's table when its cursor can be walked in its place: a table
// operator in browse mode whose order columns are stored columns of that
// table (no BLOB); CursorColumns gets their numbers there.
TVLMTable* TableWalkedByCursor(TVLMAO& Input, const std::vector<int32_t>& KeyColumns,
                               std::vector<int32_t>& CursorColumns) {
  TVLMTable* table = Input.FIsAOTable ? Input.ResultDataset() : nullptr;
  if (!table || !table->Active() || table->State() != plat::db::dsBrowse || !table->Handle()) return nullptr;
  TVLMCursor& cursor = *table->Handle();
  for (const int32_t column : KeyColumns) {
    TVLMTable* source = nullptr;
    int32_t no = -1;
    if (!Input.GetFieldDatsetAndFieldNo(column, source, no) || source != table || no < 0 ||
        no >= cursor.FieldDefs.Count() || IsBlobBaseType(cursor.FieldDefs.GetFieldDef(no)->BaseFieldType))
      return nullptr;
    CursorColumns.push_back(no);
  }
  return table;
}

// Characters a number, date or time needs as text.
constexpr int32_t kValueTextWidth = 32;

bool IsTextType(TVLMAdvancedFieldType Type) {
  return (IsStringAdvancedType(Type) && Type != aftGuid) || (IsBlobAdvancedType(Type) && IsCastableAdvancedType(Type));
}

// The type both columns of a pair are compared and stored in; aftUnknown
// when they cannot be compared. A memo keeps texts of any length, so a memo
// paired with a text stays a memo.
TVLMAdvancedFieldType PairType(TVLMAdvancedFieldType Left, TVLMAdvancedFieldType Right) {
  if (!IsCastableAdvancedType(Left) || !IsCastableAdvancedType(Right)) return aftUnknown;
  const bool leftMemo = IsBlobAdvancedType(Left), rightMemo = IsBlobAdvancedType(Right);
  if (!leftMemo && !rightMemo) return GetOperationResultAdvancedType(Left, Right, false);
  if (!IsTextType(Left) || !IsTextType(Right)) return aftUnknown;
  if (Left == aftWideMemo || Right == aftWideMemo || IsWideStringAdvancedType(Left) || IsWideStringAdvancedType(Right))
    return aftWideMemo;
  return leftMemo ? Left : Right;
}

// The size a column of Type needs to hold the values of a column of
// SourceType and SourceSize.
int32_t SizeFor(TVLMAdvancedFieldType Type, TVLMAdvancedFieldType SourceType, int32_t SourceSize) {
  if (!IsSizedAdvancedType(Type)) return SourceSize;
  return IsStringAdvancedType(SourceType) ? SourceSize : std::max(SourceSize, kValueTextWidth);
}

const TVLMFieldLink& ShownLink(const TVLMAO& AO, const std::vector<int32_t>& Shown, int32_t Position) {
  return AO.FFieldLinks[static_cast<size_t>(Shown[static_cast<size_t>(Position)])];
}

std::string ShownName(const TVLMFieldLink& Link) { return Link.DisplayName.empty() ? Link.FieldName : Link.DisplayName; }

int32_t FindShown(const TVLMAO& AO, const std::vector<int32_t>& Shown, const std::string& Name) {
  for (size_t i = 0; i < Shown.size(); ++i)
    if (SameSQLName(ShownName(ShownLink(AO, Shown, static_cast<int32_t>(i))), Name)) return static_cast<int32_t>(i);
  return -1;
}

[[noreturn]] void RaiseCannotCompare(const std::string& Left, const std::string& Right, const std::string& Why) {
  throw EVLMException(10335, "Cannot compare values for fields: %s, %s. Error: %s", {Left, Right, Why});
}

}  // namespace

std::vector<int32_t> ShownColumns(const TVLMAO& AO) {
  if (AO.FResultFieldsOrder.ItemCount > 0)
    return {AO.FResultFieldsOrder.Items.begin(), AO.FResultFieldsOrder.Items.begin() + AO.FResultFieldsOrder.ItemCount};
  std::vector<int32_t> shown;
  for (int32_t i = 0; i < AO.FieldCount(); ++i)
    if (!AO.FFieldLinks[static_cast<size_t>(i)].IsHidden) shown.push_back(i);
  return shown;
}

// ------------------------------------------------------- TVLMAOUnion

TVLMAOUnion::TVLMAOUnion(std::unique_ptr<TVLMAO> LeftChild, std::unique_ptr<TVLMAO> RightChild,
                         TVLMUnionType UnionType, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                         bool IsCorresponding, bool bDistinct, const TVLMFields* FieldList)
    : TVLMAO(std::move(LeftChild), std::move(RightChild), "", ""),
      FUnionType(UnionType),
      FDistinct(bDistinct),
      FOrdered(bDistinct || UnionType != autUnion) {
  FParentQueryAO = ParentQueryAO;
  FParentCursor = ParentCursor;
  FIsMaterialized = false;
  TVLMAO* sides[2] = {FLeftAO.get(), FRightAO.get()};
  const std::vector<int32_t> shown[2] = {ShownColumns(*sides[0]), ShownColumns(*sides[1])};
  auto pair = [&](int32_t Left, int32_t Right) {
    FPositions[0].push_back(Left);
    FPositions[1].push_back(Right);
  };
  if (FieldList && FieldList->ItemCount() > 0) {
    for (const TVLMSelectListItem& item : FieldList->Items) {
      const int32_t left = FindShown(*sides[0], shown[0], item.FieldName);
      const int32_t right = FindShown(*sides[1], shown[1], item.FieldName);
      if (left >= 0 && right >= 0) pair(left, right);
    }
  } else {
    for (int32_t i = 0; i < static_cast<int32_t>(shown[0].size()); ++i) {
      const int32_t right = IsCorresponding ? FindShown(*sides[1], shown[1], ShownName(ShownLink(*sides[0], shown[0], i)))
                                            : (i < static_cast<int32_t>(shown[1].size()) ? i : -1);
      if (right >= 0) pair(i, right);
    }
  }
  if (FPositions[0].empty()) throw EVLMException(10339, "Empty field list, item count = %d", {0});

  // The columns: one per pair, in the pair's common type.
  for (size_t p = 0; p < FPositions[0].size(); ++p) {
    const TVLMFieldLink& left = ShownLink(*sides[0], shown[0], FPositions[0][p]);
    const TVLMFieldLink& right = ShownLink(*sides[1], shown[1], FPositions[1][p]);
    FPairNames[0].push_back(ShownName(left));
    FPairNames[1].push_back(ShownName(right));
    const TVLMAdvancedFieldType type = PairType(left.FieldType, right.FieldType);
    if (type == aftUnknown)
      RaiseCannotCompare(ShownName(left), ShownName(right),
                         "Values of types " + SqlTypeNameOfAdvanced(left.FieldType) + " and " +
                             SqlTypeNameOfAdvanced(right.FieldType) + " cannot be compared");
    if (FOrdered && IsBlobAdvancedType(type))
      RaiseCannotCompare(ShownName(left), ShownName(right),
                         "Memo values cannot be ordered; CAST them to a string of a given length");
    TVLMFieldLink link;
    link.FieldName = ShownName(left);
    link.DisplayName = link.FieldName;
    link.FieldType = type;
    link.FieldSize =
        std::max(SizeFor(type, left.FieldType, left.FieldSize), SizeFor(type, right.FieldType, right.FieldSize));
    link.FieldPrecision = std::max(left.FieldPrecision, right.FieldPrecision);
    link.BLOBCompressionAlgorithm = left.BLOBCompressionAlgorithm;
    link.BLOBCompressionMode = left.BLOBCompressionMode;
    link.BLOBBlockSize = left.BLOBBlockSize;
    link.IsHidden = false;
    FFieldLinks.push_back(std::move(link));
    FResultFieldsOrder.Append(static_cast<int32_t>(p));
  }
  FHasSetResultFields = true;

  if (FOrdered) {
    // Each operand becomes a copy of its paired columns in the common types,
    // ordered on all of them.
    for (int side = 0; side < 2; ++side) {
      std::unique_ptr<TVLMAO>& operand = side == 0 ? FLeftAO : FRightAO;
      auto copy = std::make_unique<TVLMAOTableExpr>(std::move(operand));
      TVLMAO& source = *copy->FLeftAO;
      copy->FFieldLinks.clear();
      std::string order;
      for (size_t p = 0; p < FPositions[side].size(); ++p) {
        const TVLMFieldLink& from = ShownLink(source, shown[side], FPositions[side][p]);
        TVLMFieldLink link;
        link.FieldName = MakeUniqueName("Expr");
        link.DisplayName = link.FieldName;
        link.FieldType = FFieldLinks[p].FieldType;
        link.FieldSize = FFieldLinks[p].FieldSize;
        link.FieldPrecision = FFieldLinks[p].FieldPrecision;
        link.BLOBCompressionAlgorithm = from.BLOBCompressionAlgorithm;
        link.BLOBCompressionMode = from.BLOBCompressionMode;
        link.BLOBBlockSize = from.BLOBBlockSize;
        link.AO = &source;
        link.FieldNo = shown[side][static_cast<size_t>(FPositions[side][p])];
        link.IsHidden = false;
        order += (order.empty() ? "" : ";") + link.FieldName;
        copy->FFieldLinks.push_back(std::move(link));
        FPositions[side][p] = static_cast<int32_t>(p);
      }
      copy->SetIndex(order, "", "");
      operand = std::move(copy);
    }
  }
  FFields[0].assign(FPositions[0].size(), 0);
  FFields[1].assign(FPositions[1].size(), 0);
  for (size_t p = 0; p < FFieldLinks.size(); ++p) {
    FFieldLinks[p].AO = FLeftAO.get();
    FFieldLinks[p].FieldNo = ShownColumns(*FLeftAO)[static_cast<size_t>(FPositions[0][p])];
  }
}

int64_t TVLMAOUnion::StreamRecordCount() { return FLeftAO->GetRecordCount() + FRightAO->GetRecordCount(); }

// TOP over a set operation is taken by the TOP operator above.
void TVLMAOUnion::SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) {
  (void)FirstRowNo;
  (void)TopRowCount;
}

bool TVLMAOUnion::SideEof(int Side) { return (Side == 0 ? FLeftAO : FRightAO)->GetEof(); }

void TVLMAOUnion::Advance(int Side) { (Side == 0 ? FLeftAO : FRightAO)->Next(); }

void TVLMAOUnion::ReadPair(int Side, size_t Pair, TVLMVariant& Value) {
  (Side == 0 ? FLeftAO : FRightAO)->GetFieldValue(Value, FFields[Side][Pair], false, true);
}

void TVLMAOUnion::ShowSide(int Side) {
  TVLMAO* operand = Side == 0 ? FLeftAO.get() : FRightAO.get();
  for (size_t p = 0; p < FFields[Side].size(); ++p) {
    FFieldLinks[p].AO = operand;
    FFieldLinks[p].FieldNo = FFields[Side][p];
  }
}

TVLMCompareResult TVLMAOUnion::CompareSides() {
  for (size_t p = 0; p < FFields[0].size(); ++p) {
    ReadPair(0, p, FLeftValue);
    ReadPair(1, p, FRightValue);
    TVLMCompareResult result;
    try {
      result = FLeftValue.Compare(FRightValue, false, false, false);
    } catch (const std::exception& e) {
      RaiseCannotCompare(FPairNames[0][p], FPairNames[1][p], e.what());
    }
    if (result != cmprEqual) return result;
  }
  return cmprEqual;
}

bool TVLMAOUnion::SameAsPrevious(int Side, bool Keep) {
  bool same = FHasPrevious;
  if (FPrevious.size() != FFields[Side].size()) FPrevious.resize(FFields[Side].size());
  for (size_t p = 0; p < FFields[Side].size(); ++p) {
    ReadPair(Side, p, FLeftValue);
    if (same && FLeftValue.Compare(FPrevious[p], false, false, false) != cmprEqual) same = false;
    if (!same && Keep) FPrevious[p].Assign(FLeftValue, true);
  }
  if (!same && Keep) FHasPrevious = true;
  return same;
}

void TVLMAOUnion::StreamFirst() {
  // The operands ran (and may have been copied and renumbered): their
  // shown columns are looked up again.
  for (int side = 0; side < 2; ++side) {
    const std::vector<int32_t> shown = ShownColumns(side == 0 ? *FLeftAO : *FRightAO);
    for (size_t p = 0; p < FPositions[side].size(); ++p)
      FFields[side][p] = shown[static_cast<size_t>(FPositions[side][p])];
  }
  FLeftAO->First();
  FRightAO->First();
  FHasPrevious = false;
  FEof = false;
  Produce();
}

void TVLMAOUnion::StreamNext() {
  if (FEof) return;
  if (FAdvance != 1) Advance(0);
  if (FAdvance != 0) Advance(1);
  Produce();
}

void TVLMAOUnion::Produce() {
  constexpr int kBoth = 2;
  for (;;) {
    const bool leftEof = SideEof(0), rightEof = SideEof(1);
    int side = 0, advance = 0;
    if (!FOrdered) {
      // UNION ALL: the left operand's rows, then the right's.
      if (leftEof && rightEof) break;
      side = advance = leftEof ? 1 : 0;
    } else if (FUnionType == autIntersect) {
      if (leftEof || rightEof) break;
      const TVLMCompareResult order = CompareSides();
      if (order != cmprEqual) {
        Advance(order == cmprLower ? 0 : 1);
        continue;
      }
      // Each left row meets one right row: min(m, n) rows with ALL.
      advance = kBoth;
    } else if (FUnionType == autExcept) {
      if (leftEof) break;
      if (!rightEof) {
        const TVLMCompareResult order = CompareSides();
        if (order == cmprGreater) {
          Advance(1);
          continue;
        }
        if (order == cmprEqual) {
          // Without ALL every left row equal to a right row goes; with ALL
          // each right row takes one left row away: m - n rows.
          Advance(0);
          if (!FDistinct) Advance(1);
          continue;
        }
      }
    } else {
      // UNION: the lower row first, the left one of two equal rows.
      if (leftEof && rightEof) break;
      side = advance = rightEof ? 0 : leftEof ? 1 : (CompareSides() == cmprGreater ? 1 : 0);
    }
    if (FDistinct && SameAsPrevious(side, true)) {
      if (advance != 1) Advance(0);
      if (advance != 0) Advance(1);
      continue;
    }
    ShowSide(side);
    FAdvance = advance;
    return;
  }
  FEof = true;
}

// ------------------------------------------------ TVLMAOSQLTopRowCount

TVLMAOSQLTopRowCount::TVLMAOSQLTopRowCount(std::unique_ptr<TVLMAO> Child) : TVLMAOTableExpr(std::move(Child)) {}

// Its input keeps its own order and is copied as far as TOP reaches; the
// input is never sorted after the rows were taken.
void TVLMAOSQLTopRowCount::Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  FPickOrder = {};
  const int64_t last = FTopRowCount + FFirstRowNo - 1;
  if (FTopRowCount >= 0 && last <= kMaxPickedRows && FLeftAO && FLeftAO->FIsAOTable)
    FLeftAO->TransferIndexToParentIfNeeded(FPickOrder);
  TVLMAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

void TVLMAOSQLTopRowCount::CopyRows() {
  if (FPickOrder.Empty()) {
    TVLMAO::CopyRows();
  } else {
    CopyPickedRows();
  }
}

void TVLMAOSQLTopRowCount::CopyPickedRows() {
  TVLMAO& input = *FLeftAO;
  const size_t keys = FPickOrder.Fields.size();
  std::vector<int32_t> keyColumns;
  for (size_t k = 0; k < keys; ++k) {
    int32_t no = FPickOrder.ColumnAt(k);
    if (no < 0 && !input.FindFieldInFieldLinks(FPickOrder.Fields[k], no))
      throw EVLMException(30195, "Column '%s' from ORDER BY clause not found", {FPickOrder.Fields[k]});
    keyColumns.push_back(no);
  }
  struct TPicked {
    std::vector<TVLMVariant> Key, Values;
    int64_t Seq = 0;
    TVLMPageItemID At{-1, 0};
  };
  std::vector<char> descending(keys), noCase(keys);
  for (size_t k = 0; k < keys; ++k) {
    descending[k] = FPickOrder.AscDesc[k] == "DESC";
    noCase[k] = FPickOrder.CaseIns[k] == "NO_CASE";
  }
  // How key K of one row stands to that of another (NULL first, before
  // the direction): negative when the first comes before, 0 when equal.
  auto placed = [&](size_t K, TVLMCompareResult R) {
    if (R == cmprEqual || R == cmprBothNull) return 0;
    return descending[K] == (R == cmprGreater || R == cmprRightNull) ? -1 : 1;
  };
  // Negative when keys A come before keys B in the order, 0 when equal.
  auto order = [&](const std::vector<TVLMVariant>& A, const std::vector<TVLMVariant>& B) {
    for (size_t k = 0; k < keys; ++k)
      if (const int c = placed(k, A[k].Compare(B[k], true, noCase[k], false))) return c;
    return 0;
  };
  // Whether A comes before B; equal keys keep the input's order.
  auto before = [&](const TPicked& A, const TPicked& B) {
    const int c = order(A.Key, B.Key);
    return c != 0 ? c < 0 : A.Seq < B.Seq;
  };
  const size_t last = static_cast<size_t>(FTopRowCount + FFirstRowNo - 1);
  // A heap whose top is the last row kept so far.
  std::vector<TPicked> heap;
  heap.reserve(last + 1);
  TPicked candidate;
  candidate.Key.resize(keys);
  // Takes the candidate in when it comes before the last row kept; it is
  // then heap.back(), not yet in heap order.
  auto offer = [&] {
    if (heap.size() == last) {
      if (!before(candidate, heap.front())) return false;
      std::pop_heap(heap.begin(), heap.end(), before);
      std::swap(heap.back().Key, candidate.Key);
      heap.back().Seq = candidate.Seq;
      heap.back().At = candidate.At;
    } else {
      heap.push_back({std::move(candidate.Key), {}, candidate.Seq, candidate.At});
      candidate.Key.resize(keys);
    }
    return true;
  };
  auto readValues = [&](TPicked& Row) {
    Row.Values.resize(FCopyColumns.size());
    for (size_t dest = 0; dest < FCopyColumns.size(); ++dest)
      GetFieldValue(Row.Values[dest], FCopyColumns[dest], true, true);
  };
  std::vector<int32_t> cursorColumns;
  TVLMTable* table = TableWalkedByCursor(input, keyColumns, cursorColumns);
  if (table) {
    // The table's cursor walks its records as its dataset's steps would,
    // without a dataset step per row; the rows kept are read through the
    // dataset at the end.
    TVLMCursor& cursor = *table->Handle();
    uint8_t* position = cursor.SavePosition();
    uint8_t* current = cursor.CurrentRecordBuffer;
    uint8_t* record = cursor.AllocateRecordBuffer();
    auto restore = [&] {
      cursor.RestorePosition(position);
      cursor.CurrentRecordBuffer = current;
      cursor.FreePosition(position);
      cursor.FreeRecordBuffer(record);
    };
    // Once the heap is full most records come after its last row: their
    // keys are compared where they lie in the record, and only a record that
    // comes before it has its keys copied out.
    struct TKeyInRecord {
      int32_t FieldNo, Offset;
      TVLMBaseFieldType Type;
    };
    std::vector<TKeyInRecord> inRecord;
    for (size_t k = 0; k < keys; ++k) {
      const TVLMFieldDef& def = *cursor.FieldDefs.GetFieldDef(cursorColumns[k]);
      inRecord.push_back({cursorColumns[k], def.MemoryOffset, def.BaseFieldType});
    }
    auto comesBeforeLast = [&] {
      const std::vector<TVLMVariant>& lastKey = heap.front().Key;
      for (size_t k = 0; k < keys; ++k) {
        const TKeyInRecord& at = inRecord[k];
        const TVLMVariant& kept = lastKey[k];
        const TVLMCompareResult r =
            CompareRawValues(record + at.Offset, kept.pData(), at.Type, kept.DataType(),
                             IsRecordFieldNull(record, at.FieldNo), kept.IsNull(), -1, noCase[k] != 0);
        if (const int c = placed(k, r)) return c < 0;
      }
      // Equal keys: the row kept came first.
      return false;
    };
    int64_t seq = 0;
    // The record in `record`, at RecordID, is the walk's next one.
    auto consider = [&](const TVLMPageItemID& RecordID) {
      const int64_t at = seq++;
      if (heap.size() == last && !comesBeforeLast()) return;
      for (size_t k = 0; k < keys; ++k) cursor.GetFieldValue(candidate.Key[k], cursorColumns[k], true);
      candidate.Seq = at;
      candidate.At = RecordID;
      if (offer()) std::push_heap(heap.begin(), heap.end(), before);
    };
    try {
      cursor.CurrentRecordBuffer = record;
      cursor.InternalFirst();
      // Where the table allows, its pages are walked once each with only the
      // order columns read; otherwise the cursor steps record by record.
      auto* local = dynamic_cast<IVLMLocalCursor*>(&cursor);
      TVLMTableData* data = local ? local->TableData() : nullptr;
      bool walked = false;
      if (data && last > 0) {
        cursor.LockTableData();
        TFinally unlock([&] { cursor.UnlockTableData(); });
        walked = data->ForEachRecordColumns(&cursor, cursorColumns, record, consider);
      }
      while (!walked && last > 0) {
        const TVLMGetRecordResult got = cursor.GetRecordBuffer(grmNext);
        if (got == grrEOF || got == grrBOF) break;
        if (got != grrOK) throw EVLMException(10026, "Cannot retrieve record");
        consider(cursor.CurrentRecordID);
      }
    } catch (...) {
      restore();
      throw;
    }
    restore();
    std::sort_heap(heap.begin(), heap.end(), before);
    // A bookmark is the record's address (PageNo, PageItemNo) and a flag.
    constexpr size_t kAddressSize = 6;
    plat::db::TBookmark bookmark(VLMBookmarkSize, 0);
    for (size_t row = static_cast<size_t>(FFirstRowNo - 1); row < heap.size(); ++row) {
      std::memcpy(bookmark.data(), &heap[row].At, kAddressSize);
      bookmark[kAddressSize] = plat::db::bfCurrent;
      table->GotoBookmark(bookmark);
      readValues(heap[row]);
    }
  } else {
    int64_t seq = 0;
    for (input.First(); last > 0 && !input.GetEof(); input.Next(), ++seq) {
      for (size_t k = 0; k < keys; ++k) input.GetFieldValue(candidate.Key[k], keyColumns[k], true, true);
      candidate.Seq = seq;
      if (!offer()) continue;
      readValues(heap.back());
      std::push_heap(heap.begin(), heap.end(), before);
    }
    std::sort_heap(heap.begin(), heap.end(), before);
  }
  TVLMTable& result = *FResultDataset;
  for (size_t row = static_cast<size_t>(FFirstRowNo - 1); row < heap.size(); ++row) {
    result.Append();
    try {
      for (size_t dest = 0; dest < FCopyColumns.size(); ++dest)
        result.SetFieldValue(heap[row].Values[dest], static_cast<int32_t>(dest), true);
      result.Post();
    } catch (...) {
      result.Cancel();
      throw;
    }
  }
  FTopRowCount = -1;
}

void TVLMAOSQLTopRowCount::SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) {
  FTopRowCount = TopRowCount;
  FFirstRowNo = FirstRowNo < 1 ? 1 : FirstRowNo;
  // The input delivers every row up to the last one taken; the rows before
  // the first one are skipped here only.
  if (FLeftAO && TopRowCount >= 0) FLeftAO->SetTopRowCount(1, TopRowCount + FFirstRowNo - 1);
}

}  // namespace vlm
