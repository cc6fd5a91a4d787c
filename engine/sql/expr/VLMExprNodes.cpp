/*
 * Evaluates SQL expression trees row by row. A tree is first bound, by AssignAO to an operator or
 * by AssignCursor to a cursor, after which its fields read the current record buffer or ask the
 * operator. GetDataValue then pulls values upwards: a node evaluates the children it needs, puts
 * the result in its own Value and returns its address, so a result lasts until that node is
 * evaluated again. Long chains of OR, "*" and "/" are worked off in loops instead of by recursion.
 * Children owns the nodes below; other node pointers are borrowed from it.
 */
#include "engine/sql/expr/VLMExprNodes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/components/VLMServices.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/expr/VLMExprFunctions.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/operators/VLMRelationalAlgebra.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMTableData.h"
#include "platform/os/Charset.h"
#include "platform/os/Locale.h"

namespace vlm {

// Copies the names and flags listed here and leaves the rest of the new item at its defaults, so
// it names the column without carrying more of the original along.
TVLMSelectListItem TVLMSelectListItem::Reference() const {
  TVLMSelectListItem item;
  item.TableName = TableName;
  item.AllFields = AllFields;
  item.FieldName = FieldName;
  item.IsExpression = IsExpression;
  item.IsDuplicatedField = IsDuplicatedField;
  item.Pseudonym = Pseudonym;
  return item;
}

// ---------------------------------------------------------------------------
// Operator tables

std::string DataOperatorText(TVLMDataOperator Operator) {
  // Operators without an entry, such as doIN or doBETWEEN, come out as "unknown", also in the
  // message of RaiseUnknownOperator.
  switch (Operator) {
    case doEQ: return "=";
    case doNE: return "<>";
    case doGT: return ">";
    case doLT: return "<";
    case doGE: return ">=";
    case doLE: return "<=";
    case doNOT: return "NOT";
    case doAND: return "AND";
    case doOR: return "OR";
    case doLIKE: return "LIKE";
    case doNOTLIKE: return "NOT LIKE";
    case doISNULL: return "IS NULL";
    case doISNOTNULL: return "IS NOT NULL";
    case doADD: return "+";
    case doSUB: return "-";
    case doMUL: return "*";
    case doDIV: return "/";
    case doCONCAT: return "||";
    case doUPPER: return "UPPER";
    case doLOWER: return "LOWER";
    case doTRIM: return "TRIM";
    case doLTRIM: return "LTRIM";
    case doRTRIM: return "RTRIM";
    case doSUM: return "SUM";
    case doAVG: return "AVG";
    case doMIN: return "MIN";
    case doMAX: return "MAX";
    case doCOUNT: return "COUNT";
    case doCOUNTALL: return "COUNT(*)";
    default: return "unknown";
  }
}

// The operator that gives the same answer with the operands swapped: 5 > a becomes a < 5. Equality
// and inequality are their own mirrors, and an operator that is no comparison gives doUNDEFINED.
TVLMDataOperator MirrorComparison(TVLMDataOperator Operator) {
  switch (Operator) {
    case doEQ: return doEQ;
    case doNE: return doNE;
    case doGT: return doLT;
    case doLT: return doGT;
    case doGE: return doLE;
    case doLE: return doGE;
    default: return doUNDEFINED;
  }
}

// The opposite condition with the operands left in place, not to be mixed up with the mirror: a >
// 5 negates to a <= 5 but mirrors to 5 < a.
TVLMDataOperator NegateComparison(TVLMDataOperator Operator) {
  switch (Operator) {
    case doEQ: return doNE;
    case doNE: return doEQ;
    case doGT: return doLE;
    case doLT: return doGE;
    case doGE: return doLT;
    case doLE: return doGT;
    default: return doUNDEFINED;
  }
}

namespace {

// "*" and "/" share one chain because they are worked off together from left to right.
bool IsChainOperator(TVLMDataOperator Op) { return Op == doOR || Op == doMUL || Op == doDIV; }

// Whether Child continues the left-deep chain of Parent: OR under OR, "*"
// or "/" under "*" or "/", of the same class.
bool ContinuesChain(const TVLMExprNode* Parent, const TVLMExprNode* Child) {
  if (!Child || !IsChainOperator(Parent->Operator) || !IsChainOperator(Child->Operator)) return false;
  // Past the first test both operators are chain operators, so this one keeps OR apart from the
  // products. The class must match too, since the callers use the whole chain as nodes of their
  // own kind.
  if ((Parent->Operator == doOR) != (Child->Operator == doOR)) return false;
  return typeid(*Parent) == typeid(*Child);
}

// The nodes of the chain that starts at Top, from the top down to the
// deepest one (whose first child is no longer part of it).
void CollectChain(TVLMExprNode* Top, std::vector<TVLMExprNode*>& Chain) {
  // The top node is stored first, so callers walk the list from the back to evaluate operands in
  // written order.
  Chain.clear();
  for (TVLMExprNode* n = Top;;) {
    Chain.push_back(n);
    TVLMExprNode* first = n->ChildCount() > 0 ? n->Child(0) : nullptr;
    if (!ContinuesChain(n, first)) break;
    n = first;
  }
}

// A condition's value read as a Boolean (a NULL raises 30016), and
// written: conditions pass Booleans at every row, so a logical value of
// two bytes is read and written in place.
bool ReadLogical(const TVLMVariant& V) {
  if (V.DataType() == bftLogical && V.pData() && !V.IsNull() && V.DataSize() == 2) {
    int16_t w;
    std::memcpy(&w, V.pData(), 2);
    return w != 0;
  }
  return V.AsBoolean();
}

void WriteLogical(TVLMVariant& V, bool B) {
  // A linked value is left out: its bytes lie in a record buffer, and writing in place would
  // change the record.
  if (V.DataType() == bftLogical && V.pData() && !V.IsDataLinked() && V.DataSize() == 2) {
    // True is written as -1, while ReadLogical takes any nonzero word as True.
    const int16_t w = B ? int16_t{-1} : int16_t{0};
    std::memcpy(V.pData(), &w, 2);
    // The block stays; a NULL value becomes one.
    if (V.IsNull()) V.SetData(V.pData(), 2, bftLogical, true);
    return;
  }
  V.SetAsBoolean(B);
}

// NULL of the logical type keeps its block for the next result.
void WriteTruth(TVLMVariant& V, TVLMTruth T) {
  if (T != tvNull) {
    WriteLogical(V, T == tvTrue);
  } else if (V.DataType() == bftLogical) {
    V.SetNull();
  } else {
    V.Clear(bftLogical);
  }
}

// Unequal byte lengths settle the answer before the text comparison, so only names of the same
// length can match.
bool SameNameIgnoringCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && plat::os::CompareAnsiText(A, B, plat::os::NORM_IGNORECASE) == 0;
}

}  // namespace

// A NULL keeps its data type in the copy. The last argument asks for a copy of the bytes instead
// of a link, so Dest stays as it is when the source's record buffer moves on or Dest is changed in
// place.
void CopyValue(TVLMVariant& Dest, const TVLMVariant& Source) {
  if (Source.IsNull()) {
    Dest.Clear(Source.DataType());
  } else {
    Dest.SetData(Source.pData(), Source.DataSize(), Source.DataType(), true);
  }
}

// Casts Text to the date or time type of Value and remembers the last reading, so a constant
// compared with a column on every row is cast once. Type, text type, length and bytes must all
// agree for a reuse. The result refers to FRead and lasts only until the next differing text; for
// other value types Text itself comes back.
const TVLMVariant& TVLMTextAsDate::Read(const TVLMVariant& Value, const TVLMVariant& Text) {
  const TVLMBaseFieldType type = Value.DataType();
  const TVLMBaseFieldType textType = Text.DataType();
  if (!IsDateTimeBaseType(type)) return Text;
  const bool same = !FRead.IsNull() && FRead.DataType() == type && FText.DataType() == textType &&
                    FText.DataSize() == Text.DataSize() &&
                    std::memcmp(FText.pData(), Text.pData(), static_cast<size_t>(Text.DataSize())) == 0;
  if (!same) {
    // Cleared before FText is replaced: if the cast raises, FRead is NULL and the next call tries
    // again, instead of pairing the new text with the old reading.
    FRead.Clear();
    CopyValue(FText, Text);
    TVLMVariant read;
    CopyValue(read, Text);
    read.Cast(type);
    CopyValue(FRead, read);
  }
  return FRead;
}

// ===========================================================================
// Base node

TVLMExprNode::TVLMExprNode(bool CaseInsensitive, bool PartialKey)
    : FCaseInsensitive(CaseInsensitive), FPartialKey(PartialKey) {}

TVLMExprNode::TVLMExprNode(TVLMDataOperator Op, bool CaseInsensitive, bool PartialKey)
    : Operator(Op), FCaseInsensitive(CaseInsensitive), FPartialKey(PartialKey) {}

TVLMExprNode::TVLMExprNode(TVLMDataOperator Op, PVLMExprNode Node, bool CaseInsensitive, bool PartialKey)
    : TVLMExprNode(Op, CaseInsensitive, PartialKey) {
  AddChild(std::move(Node));
}

TVLMExprNode::TVLMExprNode(TVLMDataOperator Op, PVLMExprNode Node1, PVLMExprNode Node2, bool CaseInsensitive,
                           bool PartialKey)
    : TVLMExprNode(Op, CaseInsensitive, PartialKey) {
  AddChild(std::move(Node1));
  AddChild(std::move(Node2));
}

TVLMExprNode::TVLMExprNode(TVLMDataOperator Op, PVLMExprNode Node1, PVLMExprNode Node2, PVLMExprNode Node3,
                           bool CaseInsensitive, bool PartialKey)
    : TVLMExprNode(Op, CaseInsensitive, PartialKey) {
  AddChild(std::move(Node1));
  AddChild(std::move(Node2));
  AddChild(std::move(Node3));
}

TVLMExprNode::~TVLMExprNode() {
  // Every node below is taken out of its parent before it goes, so no
  // destructor ever recurses.
  if (Children.empty()) return;
  std::vector<PVLMExprNode> pending;
  for (PVLMExprNode& c : Children)
    if (c) pending.push_back(std::move(c));
  Children.clear();
  while (!pending.empty()) {
    // n is destroyed at the end of each round with its Children already empty, so its own
    // destructor returns at once. The depth of the call stack stays the same for a chain of 3
    // nodes or of 100000.
    PVLMExprNode n = std::move(pending.back());
    pending.pop_back();
    for (PVLMExprNode& c : n->Children)
      if (c) pending.push_back(std::move(c));
    n->Children.clear();
  }
}

// The code tells which kind of node raised it: 30116 for Boolean nodes, 30117 for comparisons,
// 30121 for arithmetic.
void TVLMExprNode::RaiseUnknownOperator(int32_t Code, TVLMDataOperator Operator) {
  throw EVLMException(Code, "Unknown operator: '%s'", {DataOperatorText(Operator)});
}

// This and the other tree-wide operations down to CanBeUsedInGroupBy share one pattern: the
// callback calls the same virtual method on the node it is given, so an override such as
// TVLMExprNodeField::AssignCursor takes effect there. Operations with nothing to decide return
// true.
void TVLMExprNode::AdjustConstantTypes() {
  WalkOperation(wkAdjustConstantTypes, [](TVLMExprNode* n) {
    n->AdjustConstantTypes();
    return true;
  });
}

bool TVLMExprNode::IsAggregated() {
  // Negated twice: the callback gives false at an aggregated node, and a walk that ends in false
  // makes the result true.
  return !WalkOperation(wkIsAggregated, [](TVLMExprNode* n) { return !n->IsAggregated(); });
}

void TVLMExprNode::Init() {
  WalkOperation(wkInit, [](TVLMExprNode* n) {
    n->Init();
    return true;
  });
}

void TVLMExprNode::Accumulate() {
  WalkOperation(wkAccumulate, [](TVLMExprNode* n) {
    n->Accumulate();
    return true;
  });
}

void TVLMExprNode::AssignAO(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  WalkOperation(wkAssignAO, [&](TVLMExprNode* n) {
    n->AssignAO(AO, ParentQueryAO, ParentCursor);
    return true;
  });
}

void TVLMExprNode::AssignCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  WalkOperation(wkAssignCursor, [&](TVLMExprNode* n) {
    n->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
    return true;
  });
}

void TVLMExprNode::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
  WalkOperation(wkAssignCursorBuffer, [&](TVLMExprNode* n) {
    n->AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
    return true;
  });
}

bool TVLMExprNode::CanBeAssigned(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool ForHavingClause) {
  return WalkOperation(wkCanBeAssigned, [&](TVLMExprNode* n) {
    return n->CanBeAssigned(AO, ParentQueryAO, ParentCursor, ForHavingClause);
  });
}

void TVLMExprNode::ReplacePseudonyms(const std::vector<TVLMSelectListItem>& SelectList) {
  WalkOperation(wkReplacePseudonyms, [&](TVLMExprNode* n) {
    n->ReplacePseudonyms(SelectList);
    return true;
  });
}

bool TVLMExprNode::CanBeUsedInGroupBy(const std::string& GroupByFields) {
  return WalkOperation(wkCanBeUsedInGroupBy, [&](TVLMExprNode* n) { return n->CanBeUsedInGroupBy(GroupByFields); });
}

// Combines the operand types from left to right. For a * b / c the chain is "/" then "*": the fold
// starts with the type of a, takes in b at "*" and then c at "/".
TVLMAdvancedFieldType TVLMExprNode::FoldChildTypes() {
  auto unknown = [] { return EVLMException(30283, "Cannot determine expression type"); };
  if (Children.empty()) throw unknown();
  // A left-deep chain folds from its deepest node up, in a loop.
  std::vector<TVLMExprNode*> chain;
  if (ContinuesChain(this, Child(0))) {
    CollectChain(this, chain);
  } else {
    chain.assign(1, this);
  }
  TVLMExprNode* deepest = chain.back();
  if (deepest->Children.empty() || !deepest->Child(0)) throw unknown();
  TVLMAdvancedFieldType type = deepest->Child(0)->GetDataType();
  for (size_t k = chain.size(); k-- > 0;) {
    TVLMExprNode* n = chain[k];
    // Operand 0 of a chain node is the node below it, whose type is already in the running result,
    // so the fold starts at 1.
    for (size_t i = 1; i < n->ChildCount(); ++i) {
      if (!n->Child(i)) continue;
      type = GetOperationResultAdvancedType(type, n->Child(i)->GetDataType(), false);
    }
    if (type == aftUnknown) throw unknown();
  }
  if (type == aftUnknown) throw unknown();
  return type;
}

TVLMAdvancedFieldType TVLMExprNode::GetDataType() { return FoldChildTypes(); }

// The room a joined text needs is the sum of its parts: sizes 2 and 10 give 12. doADD also adds
// numbers, so the result type is checked and anything but a string answers 0.
int32_t TVLMExprNode::GetDataSize() {
  if (Operator != doADD && Operator != doCONCAT && Operator != doCAST) return 0;
  if (!IsStringBaseType(SqlTypeBaseOfAdvanced(GetDataType()))) return 0;
  int32_t size = 0;
  for (const PVLMExprNode& c : Children)
    if (c) size += c->GetDataSize();
  return size;
}

// ===========================================================================
// Constant

TVLMAdvancedFieldType TVLMExprNodeConst::GetDataType() { return SqlTypeAdvancedOfBase(Value.DataType()); }

int32_t TVLMExprNodeConst::GetDataSize() {
  if (Value.IsNull() || !Value.IsStringDataType()) return 0;
  const int32_t chars = Value.StrLen();
  // The size is in bytes, two for each wide character: a wide text of 3 characters needs 6.
  return Value.IsWideStringDataType() ? 2 * chars : chars;
}

// ===========================================================================
// Field

TVLMExprNodeField::TVLMExprNodeField(TVLMCursor* Cursor, std::string FieldName, std::string TableName)
    : FTableName(std::move(TableName)), FFieldName(std::move(FieldName)) {
  FKind = TKind::Field;
  // Given a cursor, the field is bound at once, so the constructor can raise 30115 when the name
  // is not there.
  if (Cursor) AssignCursor(Cursor, nullptr, nullptr);
}

// Tries the name as written first, in the cursor's own definitions and then in the visible ones,
// and after that the name the operator used. FFieldNameInAO is filled by TryAssignAO, so the
// second pair of lookups needs an earlier binding to an operator. On failure FieldNo may have been
// overwritten with a negative number.
bool TVLMExprNodeField::FindFieldInCursor(TVLMCursor* Cursor, int32_t& FieldNo) const {
  if (!Cursor) return false;
  auto inVisible = [&](const std::string& Name) {
    const int32_t v = Cursor->VisibleFieldDefs.GetDefNumberByName(Name);
    if (v < 0) return false;
    // A visible definition has its own numbering; the reference turns it into an index into
    // FieldDefs, which is what callers use.
    FieldNo = Cursor->VisibleFieldDefs.GetFieldDef(v)->FieldNoReference;
    return true;
  };
  if ((FieldNo = Cursor->FieldDefs.GetDefNumberByName(FFieldName)) >= 0) return true;
  if (inVisible(FFieldName)) return true;
  if (FFieldNameInAO.empty()) return false;
  if ((FieldNo = Cursor->FieldDefs.GetDefNumberByName(FFieldNameInAO)) >= 0) return true;
  return inVisible(FFieldNameInAO);
}

void TVLMExprNodeField::AssignCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  if (!Cursor) throw EVLMException(30202, "Value is Null");
  // Old bindings are dropped only where the caller brings a replacement. A call with both outer
  // arguments null therefore leaves a field of the outer query bound as it was.
  if (ParentQueryAO) LAO = nullptr;
  if (ParentCursor) LCursor = nullptr;
  int32_t no = -1;
  // A field marked by CanBeAssigned as belonging to the outer query is looked up only there, never
  // in Cursor, which may have a column of the same name. When the outer query offers it nowhere,
  // the call returns without raising and leaves the rest of the binding alone.
  if (FGetFromParent) {
    if (FindFieldInCursor(ParentCursor, no)) {
      LCursor = ParentCursor;
    } else if (TryAssignAO(ParentQueryAO)) {
      LAO = ParentQueryAO;
      return;
    } else {
      return;
    }
  } else {
    LAO = nullptr;
    LCursor = nullptr;
    // The query's own cursor hides the outer one when both have the name.
    if (FindFieldInCursor(Cursor, no)) {
      LCursor = Cursor;
    } else if (FindFieldInCursor(ParentCursor, no)) {
      LCursor = ParentCursor;
    }
  }
  if (!LAO && !LCursor) throw EVLMException(30115, "Field '%s' not found", {FFieldName});
  if (!LCursor) return;
  const TVLMFieldDef* def = LCursor->FieldDefs.GetFieldDef(no);
  FFieldNo = no;
  FFieldOffsetInBuffer = def->MemoryOffset;
  FFieldType = def->AdvancedFieldType;
  FBaseFieldType = SqlTypeBaseOfAdvanced(def->AdvancedFieldType);
  FFieldSize = def->MemoryDataSize;
  // Passing the field's own flag makes the test in AssignCursorBuffer succeed for either kind of
  // field.
  AssignCursorBuffer(LCursor->CurrentRecordBuffer, FGetFromParent);
}

// One tree can mix fields of the inner and the outer query. The flag says whose record Buffer is,
// and only fields of that side take it, so moving one cursor does not disturb the others.
void TVLMExprNodeField::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
  if (ApplyToParentQueryFields == FGetFromParent) LRecordBuffer = Buffer;
}

// Binds by column number to an operator and returns false with the field unchanged if the column
// is not there. The search uses the visibility that CanBeAssigned recorded, so both look at the
// same set of columns.
bool TVLMExprNodeField::TryAssignAO(TVLMAO* AOToAssign) {
  if (!AOToAssign) return false;
  TVLMIntegerArray numbers(0, 4, 64);
  if (!AOToAssign->FieldExists(FFieldName, FTableName, !FScanOnlyVisibleFieldsInAO, numbers, true,
                               FScanOnlyVisibleFieldsInAO) ||
      numbers.ItemCount == 0)
    return false;
  // The first match is taken; insisting on a single one is the task of CanBeAssigned.
  FFieldNo = numbers.Items[0];
  FFieldNameInAO = AOToAssign->GetFieldNameByColumnNo(FFieldNo);
  // There is no record buffer here: values are fetched by column number, so the offset has no use.
  FFieldOffsetInBuffer = 0;
  FFieldType = AOToAssign->GetFieldType(FFieldNo);
  FBaseFieldType = SqlTypeBaseOfAdvanced(FFieldType);
  FFieldSize = AOToAssign->GetFieldSize(FFieldNo);
  FFieldPrecision = AOToAssign->GetFieldPrecision(FFieldNo);
  return true;
}

void TVLMExprNodeField::AssignAO(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  LCursor = nullptr;
  // Without a record buffer GetDataValue asks the operator, which is what a field bound to one
  // needs.
  LRecordBuffer = nullptr;
  // The own operator comes first, then the outer query's, and the outer cursor only for a field
  // marked as coming from the parent.
  if (TryAssignAO(AO)) {
    LAO = AO;
  } else if (TryAssignAO(ParentQueryAO)) {
    LAO = ParentQueryAO;
  } else if (FGetFromParent && ParentCursor) {
    AssignCursor(ParentCursor, ParentQueryAO, ParentCursor);
  }
  if (!LAO && !LCursor) throw EVLMException(30197, "Field '%s' not found", {FTableName + "." + FFieldName});
}

// Reads from the record buffer if there is one and otherwise from the bound operator. The result
// may be a link into the record, so a caller that keeps it or changes it in place must copy it
// first, as the arithmetic nodes do.
TVLMVariant* TVLMExprNodeField::GetDataValue() {
  if (!LRecordBuffer) {
    Value.Clear();
    if (!LAO || FFieldNo == -1) throw EVLMException(30196, "Dataset and AO not assigned");
    LAO->GetFieldValue(Value, FFieldNo, true, true);
    return &Value;
  }
  // The null bit is tested before the data, whose bytes mean nothing for a NULL field.
  if (GetBufferBit(FFieldNo, LRecordBuffer)) {
    Value.Clear();
  } else if (FBaseFieldType == bftClob || FBaseFieldType == bftWideClob) {
    Value.Clear();
    ReadBlobText();
  } else {
    // A link into the record: the value follows the buffer until the next
    // evaluation (a link made for an earlier record of the same buffer
    // already shows this one).
    uint8_t* data = LRecordBuffer + FFieldOffsetInBuffer;
    if (!(Value.IsDataLinked() && Value.pData() == data && !Value.IsNull() && Value.DataType() == FBaseFieldType &&
          Value.DataSize() == FFieldSize))
      Value.SetData(data, FFieldSize, FBaseFieldType, false);
  }
  return &Value;
}

void TVLMExprNodeField::ReadBlobText() {
  auto* local = dynamic_cast<IVLMLocalCursor*>(LCursor);
  TVLMTableData* table = local ? local->TableData() : nullptr;
  if (!table) throw EVLMException(30546, "Cannot read the text of field '%s' without its table", {FFieldName});
  uint8_t* current = LCursor->CurrentRecordBuffer;
  // The stream is opened for the cursor's current record, while the field may be reading another
  // buffer. LRecordBuffer is put in its place for the call and the old pointer is restored on both
  // the normal and the failing way out.
  LCursor->CurrentRecordBuffer = LRecordBuffer;
  std::unique_ptr<TVLMStream> stream;
  try {
    stream = table->InternalCreateBlobStream(LCursor, false, FFieldNo, bomRead);
  } catch (...) {
    LCursor->CurrentRecordBuffer = current;
    throw;
  }
  LCursor->CurrentRecordBuffer = current;
  std::string bytes(static_cast<size_t>(stream->Size()), '\0');
  stream->SetPosition(0);
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (FBaseFieldType == bftClob) {
    Value.SetAsAnsiString(bytes);
  } else {
    // Two bytes make one wide character, and an odd last byte is dropped: 5 bytes give 2
    // characters.
    Value.SetAsWideString(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
  }
  table->ClearBlobsCacheInRecordBuffer(LRecordBuffer);
}

TVLMAdvancedFieldType TVLMExprNodeField::GetDataType() {
  // While only an operator is bound, its present answer is used instead of the type stored at
  // binding time.
  const TVLMAdvancedFieldType type = !LCursor && LAO && FFieldNo >= 0 ? LAO->GetFieldType(FFieldNo) : FFieldType;
  if (type == aftUnknown) throw EVLMException(30284, "Cannot determine expression type");
  return type;
}

// Answers whether the field can be resolved and records how. Exactly one match counts: with none
// or several in AO the outer query's operator is tried, then the outer cursor. The mark
// FGetFromParent is reset on each call and later steers AssignCursor and AssignCursorBuffer.
bool TVLMExprNodeField::CanBeAssigned(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                      bool ForHavingClause) {
  FGetFromParent = false;
  auto foundOnce = [&](TVLMAO* Op) {
    TVLMIntegerArray numbers(0, 4, 64);
    return Op->FieldExists(FFieldName, FTableName, false, numbers, ForHavingClause, false) && numbers.ItemCount == 1;
  };
  bool found = AO && foundOnce(AO);
  if (!found && ParentQueryAO && foundOnce(ParentQueryAO)) {
    found = FGetFromParent = true;
    // The outer row must still hold the column where the outer query copies
    // rows below the operator (a join under a join): it is shown there.
    if (!ForHavingClause) {
      TVLMIntegerArray numbers(0, 4, 64);
      ParentQueryAO->FieldExists(FFieldName, FTableName, true, numbers, false, false);
    }
  }
  int32_t no;
  if (!found && ParentCursor && FindFieldInCursor(ParentCursor, no)) found = FGetFromParent = true;
  // Kept for TryAssignAO: a HAVING condition sees only the visible columns, and the later binding
  // must search the same way.
  if (found) FScanOnlyVisibleFieldsInAO = ForHavingClause;
  return found;
}

void TVLMExprNodeField::ReplacePseudonyms(const std::vector<TVLMSelectListItem>& SelectList) {
  for (const TVLMSelectListItem& item : SelectList) {
    // An expression in the select list has no single column that could take the alias's place, so
    // it is passed over.
    if (item.IsExpression || !SameNameIgnoringCase(FFieldName, item.Pseudonym)) continue;
    // A reference with a table name must match the item's table as well. Given SELECT t.a AS x,
    // both x and t.x become t.a, but u.x stays.
    if (!FTableName.empty() && !SameNameIgnoringCase(FTableName, item.TableName)) continue;
    // Once, by the name as written: the first matching item wins.
    FFieldName = item.FieldName;
    FTableName = item.TableName;
    return;
  }
}

bool TVLMExprNodeField::CanBeUsedInGroupBy(const std::string& GroupByFields) {
  std::vector<std::string> fields;
  SplitFieldList(fields, GroupByFields);
  // The search below is exact, so the name is raised to upper case and the entries of the split
  // list must be in upper case too. The table name plays no part.
  const std::string name = plat::os::AnsiUpperCase(FFieldName);
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

// ===========================================================================
// Comparison

TVLMExprNodeComparison::TVLMExprNodeComparison(TVLMDataOperator Op, PVLMExprNode Left, PVLMExprNode Right,
                                               bool ThreeValueLogic, bool CaseInsensitive, bool PartialKey,
                                               TVLMQuantifier Quantifier)
    : TVLMExprNode(Op, std::move(Left), std::move(Right), CaseInsensitive, PartialKey),
      F3ValueLogic(ThreeValueLogic),
      FQuantifier(Quantifier) {}

TVLMVariant* TVLMExprNodeComparison::GetDataValue() {
  // ANY or ALL style comparisons are answered by the subquery, which gets the left value and
  // compares it with its own rows; the right child must therefore be a subquery node.
  if (FQuantifier != qUNDEFINED) {
    TVLMVariant* left = Child(0)->GetDataValue();
    auto* subquery = dynamic_cast<TVLMExprNodeSubquery*>(Child(1));
    if (!subquery) RaiseUnknownOperator(30117, Operator);
    WriteLogical(Value, subquery->QuantifiedCompare(Operator, FQuantifier, left));
    return &Value;
  }
  const TVLMVariant* left = Child(0)->GetDataValue();
  const TVLMVariant* right = Child(1)->GetDataValue();
  if (!FPartialKey) {
    // A date or time against text: the text read as one (either side).
    right = &FTextAsDate.For(*left, *right);
    left = &FTextAsDate.For(*right, *left);
  }
  const TVLMCompareResult c = left->Compare(*right, F3ValueLogic, FCaseInsensitive, FPartialKey);
  bool result;
  switch (Operator) {
    case doEQ: result = c == cmprEqual; break;
    // With three-valued logic, a comparison that finds neither lower, equal nor greater makes
    // every operator here False, "<>" included. Without it, whatever is not equal counts as
    // different.
    case doNE: result = F3ValueLogic ? c == cmprLower || c == cmprGreater : c != cmprEqual; break;
    case doGT: result = c == cmprGreater; break;
    case doLT: result = c == cmprLower; break;
    case doGE: result = c == cmprEqual || c == cmprGreater; break;
    case doLE: result = c == cmprEqual || c == cmprLower; break;
    default: RaiseUnknownOperator(30117, Operator);
  }
  // Gives Value its logical type the first time; on later rows the type is already right and
  // WriteLogical can reuse the block.
  if (Value.DataType() != bftLogical) Value.Clear(bftLogical);
  WriteLogical(Value, result);
  return &Value;
}

// When a field of an ANSI type meets a wide constant, the constant is converted once here, so both
// sides have the same kind of text at evaluation. The field must already be bound, since
// GetDataType raises for an unknown type.
void TVLMExprNodeComparison::AdjustConstantTypes() {
  TVLMExprNodeField* field = nullptr;
  TVLMExprNodeConst* constant = nullptr;
  for (const PVLMExprNode& c : Children) {
    if (auto* f = AsFieldNode(c.get())) field = f;
    if (auto* k = AsConstNode(c.get())) constant = k;
  }
  if (!field || !constant) return;
  const TVLMAdvancedFieldType fieldType = field->GetDataType();
  const bool ansiField = IsStringAdvancedType(fieldType) && !IsWideStringAdvancedType(fieldType);
  if (ansiField && IsWideStringAdvancedType(constant->GetDataType())) constant->Value.Cast(bftVarchar);
}

// ===========================================================================
// Logical operators and predicates

bool TVLMExprNodeBoolean::CompareEqual(TVLMVariant* A, TVLMVariant* B) {
  // The flags are fixed, not taken from the node: the members of an IN list are compared without
  // regard to case, so 'ABC' IN ('abc') is True.
  return A->Compare(*B, true, true, false) == cmprEqual;
}

TVLMTruth TVLMExprNodeBoolean::EvaluateOrChain() {
  // OR(OR(OR(a, b), c), d) is a OR b OR c OR d: the operands in order,
  // without descending into the nested nodes one call at a time.
  bool isNull = false;
  // True when an operand is True; a NULL one is remembered.
  auto anyTrue = [&](TVLMExprNode* Node, size_t From) {
    for (size_t i = From; i < Node->ChildCount(); ++i) {
      const TVLMVariant* v = Node->Child(i)->GetDataValue();
      if (v->IsNull()) {
        isNull = true;
      } else if (ReadLogical(*v)) {
        return true;
      }
    }
    return false;
  };
  bool result;
  if (ChildCount() == 0 || !ContinuesChain(this, Child(0))) {
    result = anyTrue(this, 0);
  } else {
    std::vector<TVLMExprNode*> chain;
    CollectChain(this, chain);
    result = false;
    // Only the deepest node starts at operand 0; in the others operand 0 is the chain node just
    // handled. The walk ends at the first True, so later operands are not evaluated.
    for (size_t k = chain.size(); k-- > 0 && !result;) result = anyTrue(chain[k], k + 1 == chain.size() ? 0 : 1);
  }
  // True outweighs NULL, and NULL outweighs False: NULL OR True is True, NULL OR False is NULL.
  return result ? tvTrue : isNull ? tvNull : tvFalse;
}

namespace {

// Whether a LIKE pattern is "%text%" with no other wildcard and text not
// empty: the test is then whether the value holds the text, which a plain
// search answers. Text shows into the pattern, or, when the text has
// escapes, into a buffer kept for the thread: a filter tests the same
// pattern on every record without allocating.
bool LikeContainedText(std::string_view Pattern, bool UseEscape, char Escape, std::string_view& Text) {
  const size_t n = Pattern.size();
  // Fewer than three characters leave no text between the two "%".
  if (n < 3 || Pattern.front() != '%' || Pattern.back() != '%') return false;
  thread_local std::string unescaped;
  bool escapes = false;
  for (size_t i = 1; i + 1 < n; ++i) {
    const char c = Pattern[i];
    // The matcher reads "%" and "_" as wildcards before it looks for the
    // escape character.
    if (c == '%' || c == '_') return false;
    // With "!" as the escape, "%a!%b%" becomes the text a%b: "a" is copied when the escape is met,
    // then "%" is taken literally and "b" is appended. In "%ab!%" the escape claims the last "%",
    // so the pattern goes to the full matcher.
    if (UseEscape && c == Escape) {
      // An escape that takes the closing "%" leaves no wildcard at the end.
      if (i + 2 >= n) return false;
      if (!escapes) unescaped.assign(Pattern.substr(1, i - 1));
      escapes = true;
      unescaped.push_back(Pattern[++i]);
    } else if (escapes) {
      unescaped.push_back(c);
    }
  }
  // After an escape, Text shows into the thread's buffer, which the next call overwrites, so it
  // must be used before then.
  Text = escapes ? std::string_view(unescaped) : Pattern.substr(1, n - 2);
  return true;
}

}  // namespace

// Picks the matcher by the common type of both sides: wide text first, then two ANSI texts in
// place, then whatever is left after conversion to ANSI. NOT LIKE is made by the caller, which
// negates the result.
TVLMTruth TVLMExprNodeBoolean::EvaluateLike() {
  TVLMVariant* value = Child(0)->GetDataValue();
  TVLMVariant* pattern = Child(1)->GetDataValue();
  if (pattern->IsNull()) return tvNull;
  // A NULL value is matched as the empty text of the pattern's type.
  const TVLMBaseFieldType common =
      value->IsNull() ? pattern->DataType() : GetOperationResultType(value->DataType(), pattern->DataType(), false);
  if (!IsStringBaseType(common)) throw EVLMException(30120, "Non-string argument in function '%s'", {"LIKE"});
  const bool escaped = !EscapeStr.empty();
  bool matched;
  if (common == bftWideChar || common == bftWideVarchar) {
    const std::u16string escape = plat::os::AnsiToWide(EscapeStr);
    // Just the first character of EscapeStr serves as the escape, here and in the ANSI branches.
    matched = MatchLikePatternWide(value->AsWideString(), pattern->AsWideString(), escaped,
                                   escape.empty() ? u'\0' : escape[0], FCaseInsensitive);
  } else if (!value->IsNull() && (value->DataType() == bftVarchar || value->DataType() == bftChar) &&
             (pattern->DataType() == bftVarchar || pattern->DataType() == bftChar)) {
    // Both texts already zero-terminated ANSI: matched in place.
    const char* text = reinterpret_cast<const char*>(value->pData());
    const char* like = reinterpret_cast<const char*>(pattern->pData());
    std::string_view contained;
    // The plain search compares bytes exactly, so it can stand in for the matcher only when case
    // matters.
    if (!FCaseInsensitive && LikeContainedText(like ? like : "", escaped, escaped ? EscapeStr[0] : '\0', contained)) {
      matched = std::string_view(text ? text : "").find(contained) != std::string_view::npos;
    } else {
      matched = MatchLikePatternAnsi(text, like, escaped, escaped ? EscapeStr[0] : '\0', FCaseInsensitive);
    }
  } else {
    matched = MatchLikePatternAnsi(std::string_view(value->AsAnsiString()), std::string_view(pattern->AsAnsiString()),
                                   escaped, escaped ? EscapeStr[0] : '\0', FCaseInsensitive);
  }
  return matched ? tvTrue : tvFalse;
}

TVLMVariant* TVLMExprNodeBoolean::GetDataValue() {
  auto truth = [](bool b) { return b ? tvTrue : tvFalse; };
  auto negated = [](TVLMTruth t) { return t == tvNull ? tvNull : t == tvTrue ? tvFalse : tvTrue; };
  TVLMTruth r = tvNull;
  // AND first: a filter of several conditions asks it at every record.
  if (Operator == doAND) {
    // Starts at True and only ever moves down. A NULL is noted but the search goes on, because a
    // later False still decides: NULL AND False is False, NULL AND True is NULL. A False ends the
    // loop without evaluating the rest.
    r = tvTrue;
    for (const PVLMExprNode& c : Children) {
      const TVLMVariant* v = c->GetDataValue();
      if (v->IsNull()) {
        r = tvNull;
      } else if (!ReadLogical(*v)) {
        r = tvFalse;
        break;
      }
    }
    WriteTruth(Value, r);
    return &Value;
  }
  switch (Operator) {
    case doNOT: {
      // r is still NULL from its declaration, so NOT of a NULL stays NULL.
      const TVLMVariant* v = Child(0)->GetDataValue();
      if (!v->IsNull()) r = truth(!ReadLogical(*v));
      break;
    }
    case doOR: r = EvaluateOrChain(); break;
    case doIN:
    case doNOTIN: {
      TVLMVariant* v = Child(0)->GetDataValue();
      // A subquery is asked even when the value is NULL, and its answer is a plain yes or no. With
      // a list, a NULL value leaves r at NULL, and NOT IN keeps that because negated passes NULL
      // through.
      if (ChildCount() > 1 && dynamic_cast<TVLMExprNodeSubquery*>(Child(1))) {
        r = truth(static_cast<TVLMExprNodeSubquery*>(Child(1))->IsValueIn(v));
      } else if (!v->IsNull()) {
        bool found = false;
        for (size_t i = 1; i < ChildCount() && !found; ++i) found = CompareEqual(v, Child(i)->GetDataValue());
        r = truth(found);
      }
      if (Operator == doNOTIN) r = negated(r);
      break;
    }
    case doEXISTS: {
      auto* subquery = dynamic_cast<TVLMExprNodeSubquery*>(Child(0));
      if (!subquery) RaiseUnknownOperator(30116, Operator);
      r = truth(subquery->Exists());
      break;
    }
    case doBETWEEN:
    case doNOTBETWEEN: {
      TVLMVariant* v = Child(0)->GetDataValue();
      const TVLMVariant* low = Child(1)->GetDataValue();
      const TVLMVariant* high = Child(2)->GetDataValue();
      // One NULL among the three makes the result NULL, for NOT BETWEEN too.
      if (!v->IsNull() && !low->IsNull() && !high->IsNull()) {
        // Each bound has its own reader. A single one remembers just one text, so it would cast
        // both bounds again on every row, and reading the high bound would overwrite the value low
        // still refers to.
        low = &FLowAsDate.For(*v, *low);
        high = &FHighAsDate.For(*v, *high);
        const TVLMCompareResult a = v->Compare(*low, true, true, false);
        const TVLMCompareResult b = v->Compare(*high, true, true, false);
        // Both ends belong to the range: 5 BETWEEN 1 AND 5 is True.
        r = truth((a == cmprEqual || a == cmprGreater) && (b == cmprEqual || b == cmprLower));
      }
      if (Operator == doNOTBETWEEN) r = negated(r);
      break;
    }
    case doLIKE:
    case doNOTLIKE:
      r = EvaluateLike();
      if (Operator == doNOTLIKE) r = negated(r);
      break;
    case doISNULL: r = truth(Child(0)->GetDataValue()->IsNull()); break;
    case doISNOTNULL: r = truth(!Child(0)->GetDataValue()->IsNull()); break;
    default: RaiseUnknownOperator(30116, Operator);
  }
  WriteTruth(Value, r);
  return &Value;
}

// ===========================================================================
// Arithmetic

void TVLMExprNodeArithmetic::EvaluateProductChain() {
  // Works from left to right, applying each node's own operator. 12 / 3 * 2 has the chain "*" then
  // "/": Value starts at 12, becomes 4 at "/" and 8 at "*". The other direction would give 2.
  if (!ContinuesChain(this, Child(0))) {
    CopyValue(Value, *Child(0)->GetDataValue());
    for (size_t i = 1; i < ChildCount(); ++i) Apply(*Child(i)->GetDataValue(), Operator);
    return;
  }
  std::vector<TVLMExprNode*> chain;
  CollectChain(this, chain);
  TVLMExprNode* deepest = chain.back();
  // The first operand is copied because Mul and Division change Value in place, and the operand
  // may be a link into the record.
  CopyValue(Value, *deepest->Child(0)->GetDataValue());
  for (size_t k = chain.size(); k-- > 0;) {
    TVLMExprNode* n = chain[k];
    for (size_t i = 1; i < n->ChildCount(); ++i) Apply(*n->Child(i)->GetDataValue(), n->Operator);
  }
}

void TVLMExprNodeArithmetic::Apply(const TVLMVariant& Operand, TVLMDataOperator Op) {
  if (Op == doMUL) {
    Value.Mul(Operand);
  } else {
    Value.Division(Operand);
  }
}

TVLMVariant* TVLMExprNodeArithmetic::GetDataValue() {
  switch (Operator) {
    case doADD:
      CopyValue(Value, *Child(0)->GetDataValue());
      for (size_t i = 1; i < ChildCount(); ++i) Value.Add(*Child(i)->GetDataValue());
      break;
    // Here doSUB is the unary minus: it copies its first operand and turns the sign around.
    case doSUB:
      CopyValue(Value, *Child(0)->GetDataValue());
      Value.InvertValue();
      break;
    case doMUL:
    case doDIV: EvaluateProductChain(); break;
    default:
      // The mathematical functions are recognized by their place in the enumeration, so they must
      // stay together between doABS and doSQRT. GetDataType uses the same range and has to change
      // along with this one.
      if (Operator >= doABS && Operator <= doSQRT) {
        EvaluateMathFunction(*this);
        break;
      }
      RaiseUnknownOperator(30121, Operator);
  }
  return &Value;
}

TVLMAdvancedFieldType TVLMExprNodeArithmetic::GetDataType() {
  if (Operator >= doABS && Operator <= doSQRT) return MathFunctionDataType(*this);
  return FoldChildTypes();
}

// ===========================================================================
// CAST

TVLMExprNodeCast::TVLMExprNodeCast(PVLMExprNode Operand, TVLMAdvancedFieldType CastType, PVLMExprNode SizeNode)
    : TVLMExprNode(doCAST, std::move(Operand), false, false), FCastType(CastType) {
  // The raw pointer is taken before the move, which empties SizeNode. The node becomes the second
  // child and is owned there, so walks over the tree reach it too.
  if (SizeNode) {
    LCastSizeNode = SizeNode.get();
    AddChild(std::move(SizeNode));
  }
}

namespace {

bool IsStringCastTarget(TVLMAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftGuid;
}

constexpr int32_t kDefaultCastSize = 4096;

}  // namespace

// Casts a copy of the operand and then limits the length of string results; other types and NULL
// are finished after the cast. Without a size in the statement, kDefaultCastSize is the limit.
TVLMVariant* TVLMExprNodeCast::GetDataValue() {
  CopyValue(Value, *Child(0)->GetDataValue());
  Value.Cast(SqlTypeBaseOfAdvanced(FCastType));
  if (!IsStringCastTarget(FCastType) || Value.IsNull()) return &Value;
  int32_t size = kDefaultCastSize;
  // A negative size counts as 0 and gives an empty text.
  if (LCastSizeNode) size = std::max(0, LCastSizeNode->GetDataValue()->AsInteger());
  // A longer text keeps its first size characters, in its own kind.
  auto cut = [&](auto Text) {
    // With size 3, 'abcdef' goes on to be cut to 'abc', while 'ab' returns here untouched and is
    // not padded.
    if (static_cast<int64_t>(Text.size()) <= size) return;
    Text.resize(static_cast<size_t>(size));
    Value.Clear(Value.DataType());
    if constexpr (std::is_same_v<decltype(Text), std::u16string>) {
      Value.SetAsWideString(Text);
    } else {
      Value.SetAsAnsiString(Text);
    }
  };
  if (FCastType == aftWideChar || FCastType == aftWideString) {
    cut(Value.AsWideString());
  } else {
    cut(Value.AsAnsiString());
  }
  return &Value;
}

// An explicit size is answered first, whatever the cast type. Otherwise a string target gets the
// room its operand's type needs as text, and other targets answer 0.
int32_t TVLMExprNodeCast::GetDataSize() {
  if (LCastSizeNode) return LCastSizeNode->GetDataValue()->AsInteger();
  if (!IsStringCastTarget(FCastType)) return 0;
  const TVLMAdvancedFieldType operand = Child(0)->GetDataType();
  // The integer widths hold the longest text including its sign: -128 takes 4 characters and
  // -2147483648 takes 11.
  switch (operand) {
    case aftChar: case aftString: case aftWideChar: case aftWideString: case aftBytes: case aftVarBytes:
    case aftBlob: case aftGraphic:
      return Child(0)->GetDataSize();
    case aftShortint: case aftAutoIncShortint: return 4;
    case aftSmallint: case aftAutoIncSmallint: return 6;
    case aftInteger: case aftAutoInc: case aftAutoIncInteger: return 11;
    case aftLargeint: case aftAutoIncLargeint: return 20;
    case aftByte: case aftAutoIncByte: return 3;
    case aftWord: case aftAutoIncWord: return 5;
    case aftCardinal: case aftAutoIncCardinal: return 10;
    case aftSingle: case aftDouble: case aftExtended: case aftDate: case aftTime: case aftDateTime:
    case aftTimeStamp:
      return 26;
    case aftBoolean: return 5;
    case aftCurrency: return 21;
    case aftMemo: case aftFormattedMemo: case aftWideMemo: return kDefaultCastSize;
    case aftGuid: return 38;
    default: throw EVLMException(30466, "Unsupported data type '%s'", {SqlTypeNameOfAdvanced(operand)});
  }
}

// ===========================================================================
// CASE and COALESCE

std::unique_ptr<TVLMExprNodeCase> TVLMExprNodeCase::CreateSimpleCase(PVLMExprNode InputExpression) {
  std::unique_ptr<TVLMExprNodeCase> node(new TVLMExprNodeCase());
  // Children owns the node, and FInputExpression only points at it. Moving the owner does not move
  // the node, so the pointer stays valid; the lists filled below work the same way.
  node->FInputExpression = InputExpression.get();
  node->AddChild(std::move(InputExpression));
  return node;
}

std::unique_ptr<TVLMExprNodeCase> TVLMExprNodeCase::CreateSearchedCase() {
  return std::unique_ptr<TVLMExprNodeCase>(new TVLMExprNodeCase());
}

std::unique_ptr<TVLMExprNodeCase> TVLMExprNodeCase::CreateCoalesce(std::vector<PVLMExprNode> Nodes) {
  std::unique_ptr<TVLMExprNodeCase> node(new TVLMExprNodeCase());
  node->FIsCoalesceExpression = true;
  for (PVLMExprNode& n : Nodes) {
    node->FCoalesceNodes.push_back(n.get());
    node->AddChild(std::move(n));
  }
  return node;
}

// Conditions and results are paired by index, so each condition needs its result added in the same
// order before the node is evaluated.
void TVLMExprNodeCase::AddWhenExpression(PVLMExprNode Node) {
  FWhenExpressions.push_back(Node.get());
  AddChild(std::move(Node));
}

void TVLMExprNodeCase::AddResultExpression(PVLMExprNode Node) {
  FResultExpressions.push_back(Node.get());
  AddChild(std::move(Node));
}

void TVLMExprNodeCase::SetElseResultExpression(PVLMExprNode Node) {
  FElseResultExpression = Node.get();
  AddChild(std::move(Node));
}

// For COALESCE, copies operands until one is not NULL; if all are, Value keeps the typed NULL of
// the last. Otherwise the first matching condition decides.
TVLMVariant* TVLMExprNodeCase::GetDataValue() {
  Value.Clear();
  if (FIsCoalesceExpression) {
    for (TVLMExprNode* n : FCoalesceNodes) {
      const TVLMVariant* v = n->GetDataValue();
      CopyValue(Value, *v);
      if (!v->IsNull()) break;
    }
    return &Value;
  }
  // The input of a simple CASE is evaluated once and compared with each condition. A searched CASE
  // has none, and its conditions are read as Booleans.
  const TVLMVariant* input = FInputExpression ? FInputExpression->GetDataValue() : nullptr;
  for (size_t i = 0; i < FWhenExpressions.size(); ++i) {
    const TVLMVariant* when = FWhenExpressions[i]->GetDataValue();
    // A NULL condition of a searched CASE raises "Value is Null" (30016).
    const bool match = input ? input->Compare(*when, false, true, false) == cmprEqual : ReadLogical(*when);
    if (match) {
      // Only the chosen result is evaluated, which is why CASE WHEN b = 0 THEN 0 ELSE a / b END
      // does not divide by zero.
      CopyValue(Value, *FResultExpressions[i]->GetDataValue());
      return &Value;
    }
  }
  // Without an ELSE, Value is still cleared from the start of the method, so the result is NULL.
  if (FElseResultExpression) CopyValue(Value, *FElseResultExpression->GetDataValue());
  return &Value;
}

TVLMAdvancedFieldType TVLMExprNodeCase::GetDataType() {
  auto fold = [](const std::vector<TVLMExprNode*>& Nodes, TVLMExprNode* Last) {
    TVLMAdvancedFieldType type = aftUnknown;
    bool first = true;
    auto add = [&](TVLMExprNode* n) {
      const TVLMAdvancedFieldType t = n->GetDataType();
      // The first type is taken as it is, since aftUnknown is no neutral starting value to combine
      // with. Input and conditions do not count towards the result type.
      type = first ? t : GetOperationResultAdvancedType(type, t, false);
      first = false;
    };
    for (TVLMExprNode* n : Nodes) add(n);
    if (Last) add(Last);
    if (type == aftUnknown) throw EVLMException(30283, "Cannot determine expression type");
    return type;
  };
  return FIsCoalesceExpression ? fold(FCoalesceNodes, nullptr) : fold(FResultExpressions, FElseResultExpression);
}

// Puts a CAST around one branch where it stands: the cast takes ownership of Node, and the slot in
// Children takes the cast. A node that is not a child comes back unchanged.
TVLMExprNode* TVLMExprNodeCase::CastBranch(TVLMExprNode* Node, TVLMAdvancedFieldType Type) {
  for (PVLMExprNode& c : Children) {
    if (c.get() != Node) continue;
    auto cast = std::make_unique<TVLMExprNodeCast>(std::move(c), Type, nullptr);
    TVLMExprNode* replacement = cast.get();
    c = std::move(cast);
    // The borrowed pointers must follow, or evaluation would go on calling the branch below the
    // cast and return its old type.
    for (auto* list : {&FResultExpressions, &FCoalesceNodes})
      std::replace(list->begin(), list->end(), Node, replacement);
    if (FElseResultExpression == Node) FElseResultExpression = replacement;
    return replacement;
  }
  return Node;
}

// Besides answering the largest branch size, this changes the tree: branches of another type than
// the common one are wrapped in a CAST to it. If that type is a string, an integer branch then
// answers 11, so next to a text of 4 characters the result is 11.
int32_t TVLMExprNodeCase::GetDataSize() {
  const TVLMAdvancedFieldType type = GetDataType();
  // A copy, because ELSE is appended to it and CastBranch rewrites the member lists during the
  // loop.
  std::vector<TVLMExprNode*> branches = FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
  if (!FIsCoalesceExpression && FElseResultExpression) branches.push_back(FElseResultExpression);
  int32_t size = 0;
  for (TVLMExprNode* n : branches) {
    // A branch that is already a CAST is left alone, so repeated calls do not pile up further
    // casts.
    if (n->GetDataType() != type && !dynamic_cast<TVLMExprNodeCast*>(n)) n = CastBranch(n, type);
    size = std::max(size, n->GetDataSize());
  }
  return size;
}

}  // namespace vlm
