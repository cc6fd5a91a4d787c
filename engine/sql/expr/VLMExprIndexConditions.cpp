// Index scan conditions offered by comparison, IS [NOT] NULL, BETWEEN and
// IN (subquery) nodes.
//
// The storage layer's scan planner asks every predicate of a WHERE, filter
// or Locate expression whether it can serve a column of an index
// (CanUseIndex), lets it open a condition on the index's first column
// (AddAsIndexScanCondition) and extend an equality condition over the next
// columns (ExtendIndexScanCondition).
//
// Invariant: index use never changes results. A condition's range always
// holds every row the predicate accepts; a predicate is handed to the
// condition (recorded in its parent lists, so the planner may take it out
// of the expression for the scan) only when the range holds exactly the
// rows it accepts: an equality with a non-NULL constant on a column that is
// not text, IS NULL, and IN (subquery) on an integer column. Every other predicate stays in the expression and
// is still evaluated on each row of the range; that is what keeps NULL keys
// (which sort first in an ascending index) out of `Qty < 5`, and keeps text
// keys compared by the same rules as the expression compares them. A key is
// the value the predicate compares the column with: a constant the column's
// type would round gives none, a date written as text gives the date.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMSQLTypes.h"
#include "engine/sql/expr/VLMExprNodes.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/storage/schema/VLMSchema.h"
#include "engine/storage/tables/VLMCursor.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

bool IsTextType(TVLMBaseFieldType t) {
  return t == bftChar || t == bftWideChar || t == bftVarchar || t == bftWideVarchar;
}
bool IsIntegerType(TVLMBaseFieldType t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; }
bool IsNumberType(TVLMBaseFieldType t) {
  return IsIntegerType(t) || t == bftSingle || t == bftDouble || t == bftExtended || t == bftCurrency;
}
bool IsDateType(TVLMBaseFieldType t) { return t == bftDate || t == bftTime || t == bftDateTime; }

// Asked for every index column at every planning: compared in place,
// character by character as AnsiUpperCase maps them, without making copies.
bool SameName(const std::string& A, const std::string& B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                    [](char a, char b) { return plat::os::CharUpperA(a) == plat::os::CharUpperA(b); });
}

TVLMExprNodeField* PlainField(TVLMExprNode* Node) {
  auto* field = AsFieldNode(Node);
  return field && !field->FGetFromParent ? field : nullptr;
}

// A column, or UPPER/LOWER of one.
bool CanUseNodeAsField(TVLMExprNode* Node) {
  if (PlainField(Node)) return true;
  return Node && (Node->Operator == doUPPER || Node->Operator == doLOWER) && Node->ChildCount() > 0 &&
         PlainField(Node->Child(0));
}
TVLMExprNodeField* GetFieldNode(TVLMExprNode* Node) {
  if (TVLMExprNodeField* field = PlainField(Node)) return field;
  return PlainField(Node->Child(0));
}
// A constant, or a column of the outer query (fixed for one run of the
// inner one).
bool CanUseNodeAsConst(TVLMExprNode* Node) {
  if (AsConstNode(Node)) return true;
  auto* field = AsFieldNode(Node);
  return field && field->FGetFromParent;
}

// The key a constant gives is the value the expression compares with: a
// value the column's type would round or convert is no key for it.
bool ConstantFitsField(const TVLMVariant& Value, TVLMBaseFieldType FieldType) {
  const TVLMBaseFieldType t = Value.DataType();
  if (IsTextType(FieldType)) return IsTextType(t);
  if (IsIntegerType(FieldType)) {
    if (IsIntegerType(t)) return true;
    if (!IsNumberType(t)) return false;
    const double d = Value.AsDouble();
    return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 2147483648.0;
  }
  // A column that holds less than a double (single, currency) or more
  // (extended) takes whole numbers and values of its own type only.
  if (FieldType == bftDouble) return IsIntegerType(t) || t == bftDouble || t == bftSingle;
  if (FieldType == bftSingle && IsIntegerType(t)) return std::fabs(Value.AsDouble()) <= 16777216.0;
  if (IsNumberType(FieldType)) return IsIntegerType(t) || t == FieldType;
  if (IsDateType(FieldType)) return t == FieldType;
  return t == FieldType;
}

// The key a non-NULL constant gives for a column, false when it gives none.
// A text compared with a date or time column is read as that type, exactly
// as the comparison reads it, so '2024-03-01' narrows a scan of a date index;
// text that is no date gives no key (the comparison raises on it itself).
bool KeyValueForField(const TVLMVariant& Value, TVLMBaseFieldType FieldType, TVLMVariant& Key) {
  if (ConstantFitsField(Value, FieldType)) {
    Key.Assign(Value, true);
    return true;
  }
  if (!IsDateType(FieldType) || !IsTextType(Value.DataType()) ||
      GetOperationResultType(FieldType, Value.DataType(), true) != FieldType)
    return false;
  try {
    Key.Assign(Value, true);
    Key.Cast(FieldType);
  } catch (const std::exception&) {
    return false;
  }
  return !Key.IsNull();
}

// Whether a non-NULL constant gives a key for the column (KeyValueForField),
// asked without copying a value the column takes as it is.
bool GivesKey(const TVLMVariant& Value, TVLMBaseFieldType FieldType) {
  if (ConstantFitsField(Value, FieldType)) return true;
  TVLMVariant key;
  return KeyValueForField(Value, FieldType, key);
}

// Writes the key value of the next column of the condition and records the
// predicate when the range enforces it exactly. A value the column takes as
// it is (or NULL) is written without a copy; a text read as a date is
// written as that date.
void SetNextKeyValue(TVLMScanSearchCondition& Condition, TVLMExprNodeField* Field, const TVLMVariant& Value,
                     TVLMExpression* Expression, TVLMExprNode* Node, bool Exact) {
  const TVLMBaseFieldType type = Field->BaseFieldType();
  TVLMVariant date;
  const bool asDate = !Value.IsNull() && !ConstantFitsField(Value, type) && KeyValueForField(Value, type, date);
  Field->LCursor->SetFieldValue(asDate ? date : Value, Field->FieldNo(), true, Condition.KeyRecordBuffer);
  ++Condition.KeyFieldCount;
  if (!Exact) return;
  Condition.ParentExpressions.push_back(Expression);
  Condition.ParentExpressionNodes.push_back(Node);
}

// A condition handed to the scan conditions as it is (AddCondition of the
// pointer), so its key buffer is never copied.
std::unique_ptr<TVLMScanSearchCondition> NewCondition(TVLMCursor* Cursor, TVLMIndexDef* IndexDef,
                                                      TVLMSearchCondition Search, bool PartialCompare) {
  auto item = std::make_unique<TVLMScanSearchCondition>();
  TVLMScanSearchCondition& Condition = *item;
  Condition.Condition = Search;
  Condition.KeyRecordBuffer = Cursor->AllocateRecordBuffer();
  Condition.KeyRecordBufferSize = Cursor->RecordBufferSize;
  Condition.KeyFieldCount = 0;
  Condition.IndexID = IndexDef->ObjectID;
  Condition.Expression = nullptr;
  Condition.CreatedFromExpression = true;
  Condition.PartialCompare = PartialCompare;
  return item;
}

// A temporary index of another session is not ours to use.
bool IndexVisible(const TVLMIndexDef* IndexDef, int32_t SessionID) {
  return !(IndexDef->Temporary && IndexDef->SessionID != SessionID);
}

}  // namespace

// ===========================================================================
// Any node

void TVLMExprNode::AddIndexScanConditions(TVLMIndexDefs& IndexDefs, TVLMScanSearchConditionArray* ScanConditions,
                                          TVLMExpression* Expression, int32_t SessionID) {
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    TVLMIndexDef* def = IndexDefs.GetIndexDef(i);
    if (CanUseIndex(0, scNone, def, SessionID)) AddAsIndexScanCondition(ScanConditions, def, Expression);
  }
}

// ===========================================================================
// Comparisons

void TVLMExprNodeComparison::GetFieldAndConstNodes(TVLMExprNode*& FieldNode, TVLMExprNode*& ConstNode) {
  FieldNode = ConstNode = nullptr;
  if (ChildCount() != 2) return;
  if (CanUseNodeAsConst(Child(1))) {
    ConstNode = Child(1);
  } else if (CanUseNodeAsConst(Child(0))) {
    ConstNode = Child(0);
  }
  if (CanUseNodeAsField(Child(1))) {
    FieldNode = Child(1);
  } else if (CanUseNodeAsField(Child(0))) {
    FieldNode = Child(0);
  }
  if (!FieldNode || !ConstNode || FieldNode == ConstNode) {
    FieldNode = ConstNode = nullptr;
    return;
  }
  if (FieldNode->Operator == doUPPER || FieldNode->Operator == doLOWER) {
    // UPPER(Name) = 'Abc' matches nothing; a case-insensitive index would
    // find 'ABC'.
    const TVLMVariant* v = ConstNode->GetDataValue();
    bool unchanged = false;
    if (v && !v->IsNull() && IsTextType(v->DataType())) {
      const std::string text = v->AsAnsiString();
      const std::string mapped =
          FieldNode->Operator == doUPPER ? plat::os::AnsiUpperCase(text) : plat::os::AnsiLowerCase(text);
      unchanged = mapped == text;
    }
    if (!unchanged) {
      FieldNode = ConstNode = nullptr;
      return;
    }
    FCaseInsensitive = true;
  }
}

namespace {

// What CanUseIndex asks of one index column: it is Field's, the session may
// use the index it opens, and it compares text as the comparison does.
bool IndexColumnServes(TVLMExprNodeField& Field, bool CaseInsensitive, int32_t IndexColumnNo, TVLMIndexDef& IndexDef,
                       int32_t SessionID) {
  const TVLMIndexColumn* column = IndexDef.GetIndexColumn(IndexColumnNo);
  if (!SameName(Field.FieldName(), column->FieldName)) return false;
  if (IndexColumnNo == 0 && !IndexVisible(&IndexDef, SessionID)) return false;
  return !IsTextType(Field.BaseFieldType()) || column->CaseInsensitive == CaseInsensitive;
}

}  // namespace

TVLMExprNodeField* TVLMExprNodeComparison::IndexableField(TVLMExprNode*& FieldSide, TVLMExprNode*& ConstNode) {
  GetFieldAndConstNodes(FieldSide, ConstNode);
  if (!FieldSide || !ConstNode) return nullptr;
  TVLMExprNodeField* field = GetFieldNode(FieldSide);
  if (!field->LCursor || field->FieldNo() < 0 || IsBlobBaseType(field->BaseFieldType()) || FPartialKey) return nullptr;
  if (Operator != doEQ && Operator != doGT && Operator != doLT && Operator != doGE && Operator != doLE) return nullptr;
  return field;
}

bool TVLMExprNodeComparison::ValueGivesKey(TVLMExprNodeField& Field, TVLMExprNode& ConstNode) {
  const TVLMVariant* value = ConstNode.GetDataValue();
  if (!value) return false;
  const TVLMBaseFieldType type = Field.BaseFieldType();
  if (value->IsNull()) {
    // Under three-valued logic a comparison with NULL accepts no row; the
    // two-valued one of a Locate finds the NULL keys by equality only.
    if (F3ValueLogic || Operator != doEQ) return false;
  } else if (!GivesKey(*value, type)) {
    return false;
  }
  return !IsTextType(type) || ConstNode.GetDataSize() < Field.FieldSize();
}

bool TVLMExprNodeComparison::CanUseIndex(int32_t IndexColumnNo, TVLMSearchCondition ConditionSearchOperator,
                                         TVLMIndexDef* IndexDef, int32_t SessionID) {
  if (FQuantifier != qUNDEFINED || !IndexDef || IndexColumnNo >= IndexDef->ColumnCount()) return false;
  TVLMExprNode* fieldSide;
  TVLMExprNode* constNode;
  TVLMExprNodeField* field = IndexableField(fieldSide, constNode);
  if (!field || !IndexColumnServes(*field, FCaseInsensitive, IndexColumnNo, *IndexDef, SessionID) ||
      !ValueGivesKey(*field, *constNode))
    return false;
  return IndexColumnNo == 0 || (ConditionSearchOperator == scEqual && Operator == doEQ);
}

void TVLMExprNodeComparison::AddIndexScanConditions(TVLMIndexDefs& IndexDefs,
                                                    TVLMScanSearchConditionArray* ScanConditions,
                                                    TVLMExpression* Expression, int32_t SessionID) {
  if (FQuantifier != qUNDEFINED) return;
  // The operands are weighed where CanUseIndex would first weigh them (at
  // the first index with a column: over UPPER or LOWER that makes the
  // comparison case-insensitive), and the constant's key where an index
  // column is first the column's; what they answer holds for every index.
  bool weighed = false;
  TVLMExprNode* fieldSide = nullptr;
  TVLMExprNode* constNode = nullptr;
  TVLMExprNodeField* field = nullptr;
  std::optional<bool> keyed;
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    TVLMIndexDef* def = IndexDefs.GetIndexDef(i);
    if (!def || def->ColumnCount() == 0) continue;
    if (!weighed) {
      field = IndexableField(fieldSide, constNode);
      weighed = true;
    }
    if (!field) return;
    if (!IndexColumnServes(*field, FCaseInsensitive, 0, *def, SessionID)) continue;
    if (!keyed) keyed = ValueGivesKey(*field, *constNode);
    if (!*keyed) return;
    AddCondition(ScanConditions, def, Expression, *field, fieldSide, *constNode);
  }
}

bool TVLMExprNodeComparison::RenewIndexScanKey(TVLMIndexDef& IndexDef, int32_t KeyColumnNo,
                                               TVLMScanSearchCondition& Condition, int32_t SessionID) {
  // What a fresh planning asks (AddIndexScanConditions for the first column,
  // CanUseIndex for the next ones), of an equality whose key is the
  // constant's value itself, which the condition enforces exactly.
  if (Operator != doEQ || FQuantifier != qUNDEFINED || KeyColumnNo < 0 || KeyColumnNo >= IndexDef.ColumnCount())
    return false;
  TVLMExprNode* fieldSide = nullptr;
  TVLMExprNode* constNode = nullptr;
  TVLMExprNodeField* field = IndexableField(fieldSide, constNode);
  if (!field || field != fieldSide || !AsConstNode(constNode) ||
      !IndexColumnServes(*field, FCaseInsensitive, KeyColumnNo, IndexDef, SessionID) ||
      !ValueGivesKey(*field, *constNode))
    return false;
  const TVLMVariant& value = *constNode->GetDataValue();
  const TVLMBaseFieldType type = field->BaseFieldType();
  if (value.IsNull() || IsTextType(type) || !ConstantFitsField(value, type) ||
      Condition.KeyRecordBufferSize < field->LCursor->RecordBufferSize)
    return false;
  field->LCursor->SetFieldValue(value, field->FieldNo(), true, Condition.KeyRecordBuffer);
  return true;
}

void TVLMExprNodeComparison::AddAsIndexScanCondition(TVLMScanSearchConditionArray* ScanConditions,
                                                     TVLMIndexDef* IndexDef, TVLMExpression* Expression) {
  TVLMExprNode* fieldSide;
  TVLMExprNode* constNode;
  GetFieldAndConstNodes(fieldSide, constNode);
  if (!fieldSide || !constNode) throw EVLMException(20055, "Pointer is nil");
  TVLMExprNodeField* field = GetFieldNode(fieldSide);
  if (!field->LCursor) throw EVLMException(20054, "Pointer is nil");
  if (IndexDef->ColumnCount() == 0) throw EVLMException(20057, "Invalid index for search");
  AddCondition(ScanConditions, IndexDef, Expression, *field, fieldSide, *constNode);
}

void TVLMExprNodeComparison::AddCondition(TVLMScanSearchConditionArray* ScanConditions, TVLMIndexDef* IndexDef,
                                          TVLMExpression* Expression, TVLMExprNodeField& Field,
                                          TVLMExprNode* FieldSide, TVLMExprNode& ConstNode) {
  // The operator as seen from the column.
  const TVLMDataOperator op = FieldSide == Child(1) ? MirrorComparison(Operator) : Operator;
  const bool descending = IndexDef->GetIndexColumn(0)->Descending;
  TVLMSearchCondition search = scEqual;
  switch (op) {
    case doGT: search = descending ? scLower : scGreater; break;
    case doLT: search = descending ? scGreater : scLower; break;
    case doGE: search = descending ? scLowerEqual : scGreaterEqual; break;
    case doLE: search = descending ? scGreaterEqual : scLowerEqual; break;
    default: break;
  }
  auto item = NewCondition(Field.LCursor, IndexDef, search, FPartialKey);
  TVLMScanSearchCondition& condition = *item;
  const TVLMVariant& value = *ConstNode.GetDataValue();
  // The range holds exactly the rows the comparison accepts where the key
  // is the value itself (a text's collation may differ from the index's);
  // an inequality's range may hold NULL keys too, which the scan's planner
  // shuts out before it relies on the range (KeepNullKeysOutOfChosenRange).
  // Two-valued logic weighs NULL by other rules.
  SetNextKeyValue(condition, &Field, value, Expression, this,
                  (search == scEqual || F3ValueLogic) && !value.IsNull() && !IsTextType(Field.BaseFieldType()));
  ScanConditions->AddCondition(std::move(item));
}

void TVLMExprNodeComparison::ExtendIndexScanCondition(TVLMScanSearchCondition* ScanCondition, TVLMIndexDef* IndexDef,
                                                      TVLMExpression* Expression) {
  (void)IndexDef;
  TVLMExprNode* fieldSide;
  TVLMExprNode* constNode;
  GetFieldAndConstNodes(fieldSide, constNode);
  if (!fieldSide || !constNode) return;
  TVLMExprNodeField* field = GetFieldNode(fieldSide);
  if (!field->LCursor) return;
  const TVLMVariant& value = *constNode->GetDataValue();
  SetNextKeyValue(*ScanCondition, field, value, Expression, this,
                  Operator == doEQ && !value.IsNull() && !IsTextType(field->BaseFieldType()));
}

// ===========================================================================
// BETWEEN: a range on the first column of an index

namespace {

// The column and the two bounds' keys of `Column BETWEEN Low AND High`, when
// the range of an index column can hold the rows it accepts. BETWEEN compares
// text without regard to case, so a text column needs a case-insensitive
// index column; NULL bounds accept no row and give no range.
bool BetweenRange(TVLMExprNode* Node, const TVLMIndexColumn* Column, TVLMExprNodeField*& Field, TVLMVariant& Low,
                  TVLMVariant& High) {
  if (Node->Operator != doBETWEEN || Node->ChildCount() != 3) return false;
  Field = PlainField(Node->Child(0));
  if (!Field || !Field->LCursor || Field->FieldNo() < 0 || !SameName(Field->FieldName(), Column->FieldName))
    return false;
  const TVLMBaseFieldType type = Field->BaseFieldType();
  if (IsBlobBaseType(type)) return false;
  if (IsTextType(type) && !Column->CaseInsensitive) return false;
  TVLMVariant* keys[2] = {&Low, &High};
  for (int i = 0; i < 2; ++i) {
    TVLMExprNode* bound = Node->Child(static_cast<size_t>(i) + 1);
    if (!CanUseNodeAsConst(bound)) return false;
    const TVLMVariant* value = bound->GetDataValue();
    if (!value || value->IsNull() || !KeyValueForField(*value, type, *keys[i])) return false;
    if (IsTextType(type) && bound->GetDataSize() >= Field->FieldSize()) return false;
  }
  return true;
}

}  // namespace

// ===========================================================================
// IN (subquery): one key range per value

namespace {

// More values than this drive no index: their keys would cost more memory
// than the scan they save.
constexpr size_t kMostInKeys = 100000;

// The values an integer column type holds.
bool IntegerRange(TVLMBaseFieldType Type, long double& Low, long double& High) {
  switch (Type) {
    case bftSignedInt8: Low = -128; High = 127; return true;
    case bftSignedInt16: Low = -32768; High = 32767; return true;
    case bftSignedInt32: Low = -2147483648.0L; High = 2147483647; return true;
    case bftSignedInt64: Low = -9223372036854775807.0L - 1; High = 9223372036854775807.0L; return true;
    case bftUnsignedInt8: Low = 0; High = 255; return true;
    case bftUnsignedInt16: Low = 0; High = 65535; return true;
    case bftUnsignedInt32: Low = 0; High = 4294967295.0L; return true;
    default: return false;
  }
}

// The keys of `Column IN (subquery)` on an index whose first column is that
// column, from the values the subquery's IN lookup finds (Keys may be nil
// to ask only whether there are any). An integer column takes each whole
// value in its range; any other value equals no value it holds and gives no
// key, so the ranges hold exactly the rows IN accepts (Exact). An ANSI text
// column takes each text as its key; the ranges hold every row whose text
// equals one (in whatever order the index compares text), and IN still
// tests each of them. A text the column could not hold whole gives no
// ranges at all; '' is stored as NULL and found by no value.
bool InSubqueryKeys(TVLMExprNode* Node, const TVLMIndexColumn* Column, TVLMExprNodeField*& Field,
                    std::vector<TVLMVariant>* Keys, bool& Exact) {
  if (Node->Operator != doIN || Node->ChildCount() != 2) return false;
  auto* subquery = dynamic_cast<TVLMExprNodeSubquery*>(Node->Child(1));
  Field = PlainField(Node->Child(0));
  if (!subquery || !Field || !Field->LCursor || Field->FieldNo() < 0 ||
      !SameName(Field->FieldName(), Column->FieldName))
    return false;
  const TVLMBaseFieldType type = Field->BaseFieldType();
  long double low = 0, high = 0;
  const bool integer = IntegerRange(type, low, high);
  const bool text = type == bftChar || type == bftVarchar;
  if (!integer && !text) return false;
  TVLMExprNodeSubquery::TInKey kind = TVLMExprNodeSubquery::TInKey::None;
  const std::vector<long double>* numbers = nullptr;
  const std::vector<std::string>* texts = nullptr;
  if (!subquery->InValues(kind, numbers, texts)) return false;
  size_t count = 0;
  if (integer) {
    if (kind != TVLMExprNodeSubquery::TInKey::Number) return false;
    for (const long double n : *numbers) {
      if (n != std::trunc(n) || n < low || n > high) continue;
      ++count;
      if (Keys) Keys->emplace_back().SetAsInt64(static_cast<int64_t>(n));
    }
  } else {
    if (kind != TVLMExprNodeSubquery::TInKey::Text) return false;
    for (const std::string& t : *texts) {
      if (t.size() >= static_cast<size_t>(Field->FieldSize())) return false;
      if (t.empty()) continue;
      ++count;
      if (Keys) Keys->emplace_back().SetAsAnsiString(t);
    }
  }
  Exact = integer;
  return count > 0 && count <= kMostInKeys;
}

}  // namespace

// ===========================================================================
// IS NULL and IS NOT NULL, BETWEEN, IN (subquery)

bool TVLMExprNodeBoolean::CanUseIndex(int32_t IndexColumnNo, TVLMSearchCondition ConditionSearchOperator,
                                      TVLMIndexDef* IndexDef, int32_t SessionID) {
  if (Operator == doBETWEEN) {
    // Only a range of its own: it never extends an equality over a further
    // column.
    if (IndexColumnNo != 0 || !IndexDef || IndexDef->ColumnCount() == 0 || !IndexVisible(IndexDef, SessionID))
      return false;
    TVLMExprNodeField* field = nullptr;
    TVLMVariant low, high;
    return BetweenRange(this, IndexDef->GetIndexColumn(0), field, low, high);
  }
  if (Operator == doIN) {
    // A key range per value, never extending another condition.
    if (IndexColumnNo != 0 || !IndexDef || IndexDef->ColumnCount() == 0 || !IndexVisible(IndexDef, SessionID))
      return false;
    TVLMExprNodeField* field = nullptr;
    bool exact = false;
    return InSubqueryKeys(this, IndexDef->GetIndexColumn(0), field, nullptr, exact);
  }
  if (Operator != doISNULL && Operator != doISNOTNULL) return false;
  if (!IndexDef || IndexColumnNo >= IndexDef->ColumnCount() || ChildCount() != 1) return false;
  TVLMExprNodeField* field = PlainField(Child(0));
  if (!field || !field->LCursor || field->FieldNo() < 0) return false;
  if (!SameName(field->FieldName(), IndexDef->GetIndexColumn(IndexColumnNo)->FieldName)) return false;
  if (IsBlobBaseType(field->BaseFieldType())) return false;
  if (IndexColumnNo == 0) return IndexVisible(IndexDef, SessionID);
  return Operator == doISNULL && ConditionSearchOperator == scEqual;
}

void TVLMExprNodeBoolean::AddAsIndexScanCondition(TVLMScanSearchConditionArray* ScanConditions,
                                                  TVLMIndexDef* IndexDef, TVLMExpression* Expression) {
  if (Operator == doBETWEEN) {
    if (IndexDef->ColumnCount() == 0) throw EVLMException(20255, "Invalid index for search");
    TVLMExprNodeField* field = nullptr;
    TVLMVariant low, high;
    if (!BetweenRange(this, IndexDef->GetIndexColumn(0), field, low, high))
      throw EVLMException(20254, "Pointer is nil");
    // Two conditions, from the low bound and to the high one; the predicate
    // stays in the expression and is still evaluated on each row.
    const bool descending = IndexDef->GetIndexColumn(0)->Descending;
    const std::pair<TVLMSearchCondition, const TVLMVariant*> bounds[2] = {
        {descending ? scLowerEqual : scGreaterEqual, &low}, {descending ? scGreaterEqual : scLowerEqual, &high}};
    for (const auto& [search, key] : bounds) {
      auto item = NewCondition(field->LCursor, IndexDef, search, false);
      TVLMScanSearchCondition& condition = *item;
      SetNextKeyValue(condition, field, *key, Expression, this, false);
      ScanConditions->AddCondition(std::move(item));
    }
    return;
  }
  if (Operator == doIN) {
    if (IndexDef->ColumnCount() == 0) throw EVLMException(20255, "Invalid index for search");
    TVLMExprNodeField* field = nullptr;
    std::vector<TVLMVariant> keys;
    bool exact = false;
    if (!InSubqueryKeys(this, IndexDef->GetIndexColumn(0), field, &keys, exact))
      throw EVLMException(20254, "Pointer is nil");
    auto item = NewCondition(field->LCursor, IndexDef, scEqual, false);
    TVLMScanSearchCondition& condition = *item;
    uint8_t* buffer = condition.KeyRecordBuffer;
    const auto size = static_cast<size_t>(condition.KeyRecordBufferSize);
    condition.KeyList.reserve(keys.size());
    for (const TVLMVariant& key : keys) {
      field->LCursor->SetFieldValue(key, field->FieldNo(), true, buffer);
      condition.KeyList.emplace_back(buffer, buffer + size);
    }
    std::memcpy(buffer, condition.KeyList.front().data(), size);
    condition.KeyFieldCount = 1;
    if (exact) {
      condition.ParentExpressions.push_back(Expression);
      condition.ParentExpressionNodes.push_back(this);
    }
    ScanConditions->AddCondition(std::move(item));
    return;
  }
  TVLMExprNodeField* field = ChildCount() == 1 ? PlainField(Child(0)) : nullptr;
  if (!field || !field->LCursor) throw EVLMException(20254, "Pointer is nil");
  if (IndexDef->ColumnCount() == 0) throw EVLMException(20255, "Invalid index for search");
  const bool descending = IndexDef->GetIndexColumn(0)->Descending;
  // NULL keys sort first, so every key past them is not NULL.
  const TVLMSearchCondition search = Operator == doISNULL ? scEqual : descending ? scLower : scGreater;
  auto item = NewCondition(field->LCursor, IndexDef, search, false);
  TVLMScanSearchCondition& condition = *item;
  TVLMVariant null;
  null.SetNull(field->BaseFieldType());
  SetNextKeyValue(condition, field, null, Expression, this, Operator == doISNULL);
  ScanConditions->AddCondition(std::move(item));
}

void TVLMExprNodeBoolean::ExtendIndexScanCondition(TVLMScanSearchCondition* ScanCondition, TVLMIndexDef* IndexDef,
                                                   TVLMExpression* Expression) {
  (void)IndexDef;
  TVLMExprNodeField* field = ChildCount() == 1 ? PlainField(Child(0)) : nullptr;
  if (!field || !field->LCursor) return;
  TVLMVariant null;
  null.SetNull(field->BaseFieldType());
  SetNextKeyValue(*ScanCondition, field, null, Expression, this, Operator == doISNULL);
}

}  // namespace vlm
