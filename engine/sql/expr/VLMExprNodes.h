#pragma once
// Expression trees: every node computes its result into a value it owns,
// reports its result type and size, binds its column references to a cursor,
// a record buffer or a query operator, and answers the optimiser's
// questions. The expression object (VLMExpressions.h) builds the trees from
// text and is the only door through which other layers reach them.
//
// Evaluation protocol:
//   1. the parser builds the tree; column references parsed with a cursor
//      are bound at once;
//   2. AssignCursor / AssignAO / AssignCursorBuffer bind (or re-bind) the
//      column references; the expression then adjusts its constants;
//   3. per row, GetDataValue on the root returns the root's Value, valid
//      until the next evaluation and never freed by the caller. Children are
//      evaluated as the parent needs them, always in child order.
//
// NULL and comparison rules (kept as stored queries and the books rely on
// them, though they are not standard SQL):
//   - a comparison always gives a Boolean, never NULL. Three-valued ones
//     make every operator False on a NULL operand; two-valued ones order
//     NULL below every value and two NULLs equal (NULL <> 'x' is True);
//   - IN lists, BETWEEN, simple CASE, MIN and MAX compare strings without
//     regard to case, whatever the expression's case flag;
//   - LIKE matches a NULL value as the empty text (NULL LIKE '%' is True);
//   - AND: False wins over NULL, NULL over True; OR: True wins over NULL.
//
// Depth: OR chains and chains of "*" and "/" are left-deep and may be as
// long as the text; they are evaluated, walked and freed in loops, not by
// recursion. Every other kind of depth comes from nesting, which the parser
// bounds.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/storage/schema/VLMScanConditions.h"

namespace vlm {

class TVLMAO;
class TVLMCursor;
class TVLMExpression;
class TVLMIndexDef;
class TVLMIndexDefs;
class TVLMLexer;
class TVLMTable;
class TVLMExprNode;

using PVLMExprNode = std::unique_ptr<TVLMExprNode>;

// A quantified comparison's quantifier; qUNDEFINED for a plain comparison.
enum TVLMQuantifier : uint8_t { qUNDEFINED, qALL, qANY };

// One item of a select list, as the SELECT parser records it.
struct TVLMSelectListItem {
  std::string TableName;
  bool AllFields = false;  // * or table.*
  std::string FieldName;
  bool IsExpression = false;
  bool IsDuplicatedField = false;
  // The computed value, until the operator that computes it takes it over.
  std::unique_ptr<TVLMExpression> ValueExpr;
  std::string Pseudonym;  // the alias

  // The same item without its expression, for lists that only name columns.
  TVLMSelectListItem Reference() const;
};

// Display text of an operator in messages; "unknown" for the functions
// without one.
std::string DataOperatorText(TVLMDataOperator Operator);
// The comparison with its operands swapped, and its logical negation;
// doUNDEFINED for anything but a comparison.
TVLMDataOperator MirrorComparison(TVLMDataOperator Operator);
TVLMDataOperator NegateComparison(TVLMDataOperator Operator);

// A copy of Source's value in Dest (not a link), reusing Dest's block when
// it has the size.
void CopyValue(TVLMVariant& Dest, const TVLMVariant& Source);

// Text compared with a date or time is read as one at each comparison; a
// condition that compares every row with the same text (datum BETWEEN
// '2024-03-01' AND '2024-03-31') keeps what it read.
class TVLMTextAsDate {
public:
  // What Text is compared as against Value: when Value is a date or time
  // and Text ANSI text (neither NULL), Text read as Value's type (a text
  // that reads as none raises as the comparison would); else Text itself.
  // Asked at every row of every comparison: anything but text leaves at
  // once.
  const TVLMVariant& For(const TVLMVariant& Value, const TVLMVariant& Text) {
    const TVLMBaseFieldType textType = Text.DataType();
    if ((textType != bftChar && textType != bftVarchar) || Text.IsNull() || Value.IsNull()) return Text;
    return Read(Value, Text);
  }

private:
  const TVLMVariant& Read(const TVLMVariant& Value, const TVLMVariant& Text);
  TVLMVariant FText;  // the text last read, and what it read as
  TVLMVariant FRead;
};

// Native codes of the expression layer that are raised from more than one
// place.
inline constexpr int32_t VLMErrValueIsNull = 30016;  // "Value is Null"

// ===========================================================================

class TVLMExprNode {
public:
  explicit TVLMExprNode(bool CaseInsensitive = false, bool PartialKey = false);
  TVLMExprNode(TVLMDataOperator Op, bool CaseInsensitive, bool PartialKey);
  TVLMExprNode(TVLMDataOperator Op, PVLMExprNode Node, bool CaseInsensitive, bool PartialKey);
  TVLMExprNode(TVLMDataOperator Op, PVLMExprNode Node1, PVLMExprNode Node2, bool CaseInsensitive, bool PartialKey);
  TVLMExprNode(TVLMDataOperator Op, PVLMExprNode Node1, PVLMExprNode Node2, PVLMExprNode Node3,
               bool CaseInsensitive, bool PartialKey);
  // Frees the whole subtree, in a loop.
  virtual ~TVLMExprNode();
  TVLMExprNode(const TVLMExprNode&) = delete;
  TVLMExprNode& operator=(const TVLMExprNode&) = delete;

  std::vector<PVLMExprNode> Children;  // operands in order
  TVLMDataOperator Operator = doUNDEFINED;
  TVLMVariant Value;  // the node's result
  bool FCaseInsensitive = false;
  bool FPartialKey = false;

  // What a node is, for the checks of planning and binding that ask only
  // "a column?" or "a constant?" on every run: one byte compared instead of
  // a dynamic_cast. The column and constant classes are final, so the tag
  // answers exactly what the cast would.
  enum class TKind : uint8_t { Other, Const, Field };
  TKind Kind() const { return FKind; }

  TVLMExprNode* Child(size_t i) const { return Children[i].get(); }
  size_t ChildCount() const { return Children.size(); }
  void AddChild(PVLMExprNode Node) { Children.push_back(std::move(Node)); }

  // ------------------------------------------------ virtual operations
  virtual void AdjustConstantTypes();
  virtual TVLMVariant* GetDataValue() = 0;
  virtual void ResetSubqueryFieldValues() {}
  virtual TVLMVariant* GetSubqueryFieldValue(int32_t FieldNo) {
    (void)FieldNo;
    return nullptr;
  }
  virtual bool IsAggregated();
  virtual bool IsAggregatedCountAll() { return false; }
  virtual void Init();
  virtual void Accumulate();
  virtual void SetCountAll(int64_t RecordCount) { (void)RecordCount; }
  virtual void AssignAO(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor);
  virtual void AssignCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor);
  virtual void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields);
  // The common type of the children; 30283 when there is none.
  virtual TVLMAdvancedFieldType GetDataType();
  // 0 unless the node gives a string by "+", "||" or CAST: then the sum of
  // the children's sizes.
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision() { return 0; }
  virtual bool CanBeAssigned(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool ForHavingClause);
  // Index and join conditions: only the comparison and IS [NOT] NULL
  // nodes offer one.
  virtual bool CanUseIndex(int32_t IndexColumnNo, TVLMSearchCondition ConditionSearchOperator,
                           TVLMIndexDef* IndexDef, int32_t SessionID) {
    (void)IndexColumnNo, (void)ConditionSearchOperator, (void)IndexDef, (void)SessionID;
    return false;
  }
  virtual void AddAsIndexScanCondition(TVLMScanSearchConditionArray* ScanConditions, TVLMIndexDef* IndexDef,
                                       TVLMExpression* Expression) {
    (void)ScanConditions, (void)IndexDef, (void)Expression;
  }
  virtual void ExtendIndexScanCondition(TVLMScanSearchCondition* ScanCondition, TVLMIndexDef* IndexDef,
                                        TVLMExpression* Expression) {
    (void)ScanCondition, (void)IndexDef, (void)Expression;
  }
  // IVLMScanExpression::RenewIndexScanKey for this node; only an equality
  // of a column with a constant renews a key.
  virtual bool RenewIndexScanKey(TVLMIndexDef& IndexDef, int32_t KeyColumnNo, TVLMScanSearchCondition& Condition,
                                 int32_t SessionID) {
    (void)IndexDef, (void)KeyColumnNo, (void)Condition, (void)SessionID;
    return false;
  }
  // Adds a condition on every index of IndexDefs whose first column the
  // node can serve: AddAsIndexScanCondition wherever CanUseIndex(0) holds.
  virtual void AddIndexScanConditions(TVLMIndexDefs& IndexDefs, TVLMScanSearchConditionArray* ScanConditions,
                                      TVLMExpression* Expression, int32_t SessionID);
  virtual bool IsJoinCondition(TVLMAO* AO1, TVLMAO* AO2) {
    (void)AO1, (void)AO2;
    return false;
  }
  virtual void ReplacePseudonyms(const std::vector<TVLMSelectListItem>& SelectList);
  virtual bool CanBeUsedInGroupBy(const std::string& GroupByFields);

  // The walking operations a class answers itself instead of passing them
  // to its children (see WalkOperation).
  enum TWalk : uint32_t {
    wkAdjustConstantTypes = 1u << 0,
    wkIsAggregated = 1u << 1,
    wkInit = 1u << 2,
    wkAccumulate = 1u << 3,
    wkAssignAO = 1u << 4,
    wkAssignCursor = 1u << 5,
    wkAssignCursorBuffer = 1u << 6,
    wkCanBeAssigned = 1u << 7,
    wkReplacePseudonyms = 1u << 8,
    wkCanBeUsedInGroupBy = 1u << 9,
  };
  virtual uint32_t OwnWalks() const { return 0; }

protected:
  // Visits, in child order and without recursion, the nodes below this one
  // that answer the operation themselves; the others pass it on to their
  // children. Visit returns false to stop the walk; the result is false
  // when it stopped.
  template <class F>
  bool WalkOperation(TWalk Walk, F&& Visit);
  // The common type of the children, folded from the first.
  TVLMAdvancedFieldType FoldChildTypes();
  [[noreturn]] static void RaiseUnknownOperator(int32_t Code, TVLMDataOperator Operator);

  TKind FKind = TKind::Other;
};

// ===========================================================================
// A value fixed at parse time.
class TVLMExprNodeConst final : public TVLMExprNode {
public:
  explicit TVLMExprNodeConst(bool CaseInsensitive = true, bool PartialKey = false)
      : TVLMExprNode(CaseInsensitive, PartialKey) {
    FKind = TKind::Const;
  }
  TVLMVariant* GetDataValue() override { return &Value; }
  TVLMAdvancedFieldType GetDataType() override;
  // Bytes of ANSI text, twice the characters of wide text, else 0.
  int32_t GetDataSize() override;
  bool CanBeAssigned(TVLMAO*, TVLMAO*, TVLMCursor*, bool) override { return true; }
  uint32_t OwnWalks() const override { return wkCanBeAssigned; }

  // The parameter value (a lexer's) the constant was copied from, nullptr
  // for a literal: a statement run again with new values copies it anew.
  const TVLMVariant* Parameter = nullptr;
};

// ===========================================================================
// A column reference, bound to a cursor (and then to a record buffer) or to
// a query operator's column.
class TVLMExprNodeField final : public TVLMExprNode {
public:
  // Binds to Cursor at once when it is given.
  TVLMExprNodeField(TVLMCursor* Cursor, std::string FieldName, std::string TableName);

  TVLMCursor* LCursor = nullptr;
  TVLMAO* LAO = nullptr;
  uint8_t* LRecordBuffer = nullptr;
  std::string FTableName;
  std::string FFieldName;
  std::string FFieldNameInAO;
  int32_t FFieldNo = -1;
  int32_t FFieldOffsetInBuffer = 0;
  TVLMAdvancedFieldType FFieldType = aftUnknown;
  TVLMBaseFieldType FBaseFieldType = bftUnknown;
  int32_t FFieldSize = 0;
  int32_t FFieldPrecision = 0;
  bool FGetFromParent = false;  // a column of the outer query
  bool FScanOnlyVisibleFieldsInAO = false;

  const std::string& TableName() const { return FTableName; }
  const std::string& FieldName() const { return FFieldName; }
  int32_t FieldNo() const { return FFieldNo; }
  int32_t FieldSize() const { return FFieldSize; }
  TVLMBaseFieldType BaseFieldType() const { return FBaseFieldType; }

  // The physical column number of this column in Cursor.
  bool FindFieldInCursor(TVLMCursor* Cursor, int32_t& FieldNo) const;
  bool TryAssignAO(TVLMAO* AOToAssign);

  TVLMVariant* GetDataValue() override;
  void AssignAO(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override;
  void AssignCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override;
  void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) override;
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return FFieldSize; }
  bool CanBeAssigned(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool ForHavingClause) override;
  void ReplacePseudonyms(const std::vector<TVLMSelectListItem>& SelectList) override;
  bool CanBeUsedInGroupBy(const std::string& GroupByFields) override;
  uint32_t OwnWalks() const override {
    return wkAssignAO | wkAssignCursor | wkAssignCursorBuffer | wkCanBeAssigned | wkReplacePseudonyms |
           wkCanBeUsedInGroupBy;
  }

private:
  void ReadBlobText();
};

// Node as a column or a constant, nullptr when it is none (or nullptr).
inline TVLMExprNodeField* AsFieldNode(TVLMExprNode* Node) {
  return Node && Node->Kind() == TVLMExprNode::TKind::Field ? static_cast<TVLMExprNodeField*>(Node) : nullptr;
}
inline TVLMExprNodeConst* AsConstNode(TVLMExprNode* Node) {
  return Node && Node->Kind() == TVLMExprNode::TKind::Const ? static_cast<TVLMExprNodeConst*>(Node) : nullptr;
}

// ===========================================================================
// = <> < > <= >=, plain or quantified (ALL, ANY) over a subquery.
class TVLMExprNodeComparison : public TVLMExprNode {
public:
  TVLMExprNodeComparison(TVLMDataOperator Op, PVLMExprNode Left, PVLMExprNode Right, bool ThreeValueLogic,
                         bool CaseInsensitive, bool PartialKey, TVLMQuantifier Quantifier = qUNDEFINED);

  bool F3ValueLogic;
  TVLMQuantifier FQuantifier;

  TVLMVariant* GetDataValue() override;
  // A wide string constant compared with an ANSI string column becomes an
  // ANSI string; the children are not visited.
  void AdjustConstantTypes() override;
  uint32_t OwnWalks() const override { return wkAdjustConstantTypes; }

  // Index conditions: a column (or UPPER/LOWER of one) compared with a
  // constant or an outer-query column.
  bool CanUseIndex(int32_t IndexColumnNo, TVLMSearchCondition ConditionSearchOperator, TVLMIndexDef* IndexDef,
                   int32_t SessionID) override;
  void AddAsIndexScanCondition(TVLMScanSearchConditionArray* ScanConditions, TVLMIndexDef* IndexDef,
                               TVLMExpression* Expression) override;
  void ExtendIndexScanCondition(TVLMScanSearchCondition* ScanCondition, TVLMIndexDef* IndexDef,
                                TVLMExpression* Expression) override;
  // The same conditions as the general loop, with the operands, the column
  // and the constant's key weighed once for all the indexes.
  void AddIndexScanConditions(TVLMIndexDefs& IndexDefs, TVLMScanSearchConditionArray* ScanConditions,
                              TVLMExpression* Expression, int32_t SessionID) override;
  bool RenewIndexScanKey(TVLMIndexDef& IndexDef, int32_t KeyColumnNo, TVLMScanSearchCondition& Condition,
                         int32_t SessionID) override;
  // An equality of two plain columns, one of AO1 and one of AO2. A column
  // found more than once in the two raises 10404 (first operand) or 10405
  // (second).
  bool IsJoinCondition(TVLMAO* AO1, TVLMAO* AO2) override;
  // The column operand and the constant operand; both nil when UPPER or
  // LOWER meets a constant it would change. Over UPPER or LOWER the
  // comparison becomes case-insensitive.
  void GetFieldAndConstNodes(TVLMExprNode*& FieldNode, TVLMExprNode*& ConstNode);

private:
  // What CanUseIndex asks of the comparison alone, index aside: its
  // operands (GetFieldAndConstNodes), column and operator.
  TVLMExprNodeField* IndexableField(TVLMExprNode*& FieldSide, TVLMExprNode*& ConstNode);
  // What CanUseIndex asks of the constant's value (its key, its length).
  bool ValueGivesKey(TVLMExprNodeField& Field, TVLMExprNode& ConstNode);
  // Appends the condition on IndexDef, the operands as IndexableField gave them.
  void AddCondition(TVLMScanSearchConditionArray* ScanConditions, TVLMIndexDef* IndexDef, TVLMExpression* Expression,
                    TVLMExprNodeField& Field, TVLMExprNode* FieldSide, TVLMExprNode& ConstNode);

  TVLMTextAsDate FTextAsDate;
};

// The result of a condition.
enum TVLMTruth : int8_t { tvNull, tvFalse, tvTrue };

// ===========================================================================
// NOT AND OR, and the predicates IN, EXISTS, BETWEEN, LIKE, IS [NOT] NULL.
class TVLMExprNodeBoolean : public TVLMExprNode {
public:
  using TVLMExprNode::TVLMExprNode;

  TVLMVariant TempVal{bftLogical};
  std::string EscapeStr;  // LIKE ... ESCAPE

  TVLMVariant* GetDataValue() override;

  // Index conditions of IS NULL and IS NOT NULL over a column, the range
  // of a column BETWEEN two constants, and one key range per value of an
  // uncorrelated column IN (subquery).
  bool CanUseIndex(int32_t IndexColumnNo, TVLMSearchCondition ConditionSearchOperator, TVLMIndexDef* IndexDef,
                   int32_t SessionID) override;
  void AddAsIndexScanCondition(TVLMScanSearchConditionArray* ScanConditions, TVLMIndexDef* IndexDef,
                               TVLMExpression* Expression) override;
  void ExtendIndexScanCondition(TVLMScanSearchCondition* ScanCondition, TVLMIndexDef* IndexDef,
                                TVLMExpression* Expression) override;

private:
  TVLMTextAsDate FLowAsDate, FHighAsDate;  // BETWEEN's bounds
  bool CompareEqual(TVLMVariant* A, TVLMVariant* B);
  TVLMTruth EvaluateLike();
  TVLMTruth EvaluateOrChain();
};

// ===========================================================================
// + - * / (n-ary "+", one-child "-" negation) and the math functions.
class TVLMExprNodeArithmetic : public TVLMExprNode {
public:
  using TVLMExprNode::TVLMExprNode;

  TVLMVariant* GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;

private:
  void EvaluateProductChain();
  // Value := Value * Operand (doMUL) or Value / Operand.
  void Apply(const TVLMVariant& Operand, TVLMDataOperator Op);
};

// ===========================================================================
// CAST(operand AS type [(size)]).
class TVLMExprNodeCast : public TVLMExprNode {
public:
  // SizeNode (optional) becomes the second child.
  TVLMExprNodeCast(PVLMExprNode Operand, TVLMAdvancedFieldType CastType, PVLMExprNode SizeNode);

  TVLMAdvancedFieldType FCastType;
  TVLMExprNode* LCastSizeNode = nullptr;  // also a child

  TVLMVariant* GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override { return FCastType; }
  int32_t GetDataSize() override;
};

// ===========================================================================
// Simple and searched CASE, and COALESCE.
class TVLMExprNodeCase : public TVLMExprNode {
public:
  static std::unique_ptr<TVLMExprNodeCase> CreateSimpleCase(PVLMExprNode InputExpression);
  static std::unique_ptr<TVLMExprNodeCase> CreateSearchedCase();
  static std::unique_ptr<TVLMExprNodeCase> CreateCoalesce(std::vector<PVLMExprNode> Nodes);

  std::vector<TVLMExprNode*> FWhenExpressions;    // children, not owned here
  std::vector<TVLMExprNode*> FResultExpressions;  // children, not owned here
  TVLMExprNode* FElseResultExpression = nullptr;  // a child
  TVLMExprNode* FInputExpression = nullptr;       // a child
  std::vector<TVLMExprNode*> FCoalesceNodes;      // children
  bool FIsCoalesceExpression = false;

  void AddWhenExpression(PVLMExprNode Node);
  void AddResultExpression(PVLMExprNode Node);
  void SetElseResultExpression(PVLMExprNode Node);

  TVLMVariant* GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  // Casts every branch of another type to the common type first; the
  // inserted CAST nodes stay in the tree.
  int32_t GetDataSize() override;

private:
  TVLMExprNodeCase() : TVLMExprNode(false, false) {}
  // Replaces the child Node (in its list too) by a CAST of it to Type.
  TVLMExprNode* CastBranch(TVLMExprNode* Node, TVLMAdvancedFieldType Type);
};

// ===========================================================================
// The running state of one aggregate over one group. A grouping operator
// that keeps many groups at once lends the node one state per group
// (UseState); otherwise the node works on a state of its own.
//
// Sums are exact where the values are: integers add as 64-bit integers,
// currency as whole ten-thousandths, so that amounts add up to the cent
// (0.1 + 0.2 is 0.3); a floating-point value among them makes the sum a
// floating-point one from then on.
struct TVLMAggregateState {
  enum TSumKind : uint8_t { skNone, skInteger, skCurrency, skFloat };
  int64_t count = 0;     // values counted (COUNT, COUNT(*), AVG)
  TVLMVariant Value;     // MIN, MAX: a copy of its own of the value kept
  TSumKind SumKind = skNone;  // SUM, AVG: the running sum
  int64_t IntSum = 0;         // skInteger: the sum; skCurrency: in 1/10000
  long double FloatSum = 0;   // skFloat
  // DISTINCT: the values met so far, copies of their own.
  struct TLess {
    bool operator()(const TVLMVariant& A, const TVLMVariant& B) const {
      return A.Compare(B, false, false, false) == cmprLower;
    }
  };
  std::unique_ptr<std::set<TVLMVariant, TLess>> Seen;

  void Reset();
  // Adds a numeric value to the running sum.
  void AddToSum(const TVLMVariant& V);
  // The running sum as a value (NULL when nothing was added).
  void GetSum(TVLMVariant& Result) const;
};

// SUM AVG MIN MAX COUNT COUNT(*), driven by a grouping operator through Init,
// Accumulate and GetDataValue. With DISTINCT (written "SUM DISTINCT (x)")
// each distinct non-NULL value counts once.
class TVLMExprNodeAggregated : public TVLMExprNode {
public:
  // COUNT(*): no argument.
  explicit TVLMExprNodeAggregated(TVLMDataOperator Op);
  TVLMExprNodeAggregated(TVLMDataOperator Op, bool Distinct, PVLMExprNode Node);

  bool distinct = false;

  // Init, Accumulate, SetCountAll and GetDataValue work on State from now
  // on (nullptr: the node's own state again).
  void UseState(TVLMAggregateState* State) { FState = State ? State : &FOwnState; }
  TVLMAggregateState& State() { return *FState; }

  TVLMVariant* GetDataValue() override;
  bool IsAggregated() override { return true; }
  bool IsAggregatedCountAll() override { return Operator == doCOUNTALL; }
  void Init() override;
  void Accumulate() override;
  void SetCountAll(int64_t RecordCount) override;
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool CanBeAssigned(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool ForHavingClause) override;
  bool CanBeUsedInGroupBy(const std::string&) override { return true; }
  uint32_t OwnWalks() const override {
    return wkIsAggregated | wkInit | wkAccumulate | wkCanBeAssigned | wkCanBeUsedInGroupBy;
  }

private:
  TVLMAggregateState FOwnState;
  TVLMAggregateState* FState = &FOwnState;
};

// ===========================================================================
// A nested SELECT in parentheses: a scalar value, a row, EXISTS, IN and the
// quantified comparisons. The node keeps where the SELECT stands in the
// statement's tokens and runs it through the SQL processor when its value is
// needed (VLMExprSubquery.cpp):
//   - an uncorrelated subquery runs once; its result is kept until the node
//     goes, and every later question reads it;
//   - a correlated one (it names a column of the outer query) runs again
//     for every outer row. Its statement is parsed and its operator tree
//     built once; a tree whose result is its table runs again in place,
//     any other is built anew for the row.
// Whether the subquery can be placed at an outer operator is decided once
// for each operator offered.
class TVLMSQLUnion;
class IVLMDataSet;

class TVLMExprNodeSubquery : public TVLMExprNode {
public:
  TVLMExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow, TVLMLexer* Lexer, int32_t CommandNo,
                       int32_t TokenNo);
  ~TVLMExprNodeSubquery() override;

  bool FMustHaveOneField;
  bool FMustHaveOneRow;
  TVLMLexer* LLexer;
  int32_t FCommandNo;
  int32_t FTokenNo;
  IVLMDataSet* LDataset = nullptr;  // the query the outer statement runs for
  TVLMAO* LAO = nullptr;
  TVLMCursor* LCursor = nullptr;
  uint8_t* LCursorRecordBuffer = nullptr;
  bool FCorrelated = false;
  std::vector<TVLMVariant> FFieldValues;

  TVLMVariant* GetDataValue() override;
  void ResetSubqueryFieldValues() override;
  TVLMVariant* GetSubqueryFieldValue(int32_t FieldNo) override;
  bool Exists();
  bool IsValueIn(TVLMVariant* ValueToCheck);
  bool QuantifiedCompare(TVLMDataOperator CompareOperator, TVLMQuantifier Quantifier, TVLMVariant* ValueToCheck);
  // The operator the subquery reads its outer row from; the outer columns
  // it names are found there at once (CanBeAssigned), so that they are kept
  // where the outer query copies rows.
  void AssignAO(TVLMAO* AO, TVLMAO*, TVLMCursor*) override;
  void AssignCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override;
  void AssignCursorBuffer(uint8_t* Buffer, bool) override { LCursorRecordBuffer = Buffer; }
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool CanBeAssigned(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool ForHavingClause) override;
  uint32_t OwnWalks() const override { return wkAssignAO | wkAssignCursor | wkAssignCursorBuffer | wkCanBeAssigned; }

  // How many times subqueries ran (a new tree executed, or a kept one
  // executed again) in this process; a kept result read again is no run.
  static int64_t ExecutionCount();

  // How an IN lookup keeps the values of a type (numbers, amounts, ANSI
  // texts); None: the cursor is asked.
  enum class TInKey : uint8_t { None, Number, Amount, Text };
  // The values an uncorrelated subquery's IN finds, as its lookup keeps
  // them (sorted, NULLs left out), so that an index of the outer column
  // can be searched for each: false when the subquery is correlated, cannot
  // run now (it raises again when evaluated) or holds values of no one kind.
  bool InValues(TInKey& Key, const std::vector<long double>*& Numbers, const std::vector<std::string>*& Texts);

private:
  // Whether the correlation is known yet; it is decided at the first run.
  bool FCorrelationKnown = false;
  // The statement: kept with its result while uncorrelated, kept with its
  // tree for the next row while correlated and the tree can run again.
  std::unique_ptr<TVLMSQLUnion> FSubquery;
  bool FReusable = false;
  // The last IN question of an uncorrelated subquery and its answer.
  TVLMVariant FPriorValueToCheck;
  bool FPriorResult = false;
  bool FPriorResultInitalized = false;
  // IN over a kept result: the first column's values, sorted, read once, so
  // that each outer row costs one binary search instead of a walk through
  // the result. Numbers and amounts are kept as numbers, ANSI texts as
  // their bytes (the comparison is exact); other types ask the cursor.
  bool FInLookupBuilt = false;
  // Decides the correlation once, at the first question.
  bool Correlated();
  TInKey FInKey = TInKey::None;
  std::vector<long double> FInNumbers;
  std::vector<std::string> FInTexts;
  void BuildInLookup(TVLMTable& Result);
  // A copy of the outer record the kept correlated result was made for
  // (its address included); the subquery's references to the outer cursor
  // read it. Asked again for the same record, the subquery does not run
  // again.
  std::vector<uint8_t> FOuterRecord;
  bool FOuterRecordValid = false;
  // The operators already asked about, with their answers.
  std::vector<std::pair<TVLMAO*, bool>> FAssignable;

  // The statement parsed anew at the subquery's tokens; the lexer is put
  // back afterwards.
  std::unique_ptr<TVLMSQLUnion> ParseStatement();
  // Whether a tree built with AO as the outer operator applies every
  // condition (errors while building answer false).
  bool BuildsWithAllConditions(TVLMAO* AO);
  // Read(tree, column) over the first column of the subquery's tree built
  // without an outer query.
  template <class F>
  auto WithFirstColumn(F&& Read);
  // Makes sure a result for the current outer row exists and returns it.
  TVLMTable& Result();
  void RunStatement();
  [[noreturn]] void RaiseNotRunnable() const;
};

// ===========================================================================

template <class F>
bool TVLMExprNode::WalkOperation(TWalk Walk, F&& Visit) {
  // A short list on the stack covers every tree but the deepest.
  TVLMExprNode* inlineStack[32];
  std::vector<TVLMExprNode*> spill;
  size_t top = 0;
  auto push = [&](TVLMExprNode* n) {
    if (top < 32) {
      inlineStack[top++] = n;
    } else {
      spill.push_back(n);
    }
  };
  auto pop = [&]() -> TVLMExprNode* {
    if (!spill.empty()) {
      TVLMExprNode* n = spill.back();
      spill.pop_back();
      return n;
    }
    return inlineStack[--top];
  };
  auto pushChildren = [&](TVLMExprNode* n) {
    for (size_t i = n->Children.size(); i-- > 0;)
      if (n->Children[i]) push(n->Children[i].get());
  };
  pushChildren(this);
  while (top > 0 || !spill.empty()) {
    TVLMExprNode* n = pop();
    if (n->OwnWalks() & Walk) {
      if (!Visit(n)) return false;
    } else {
      pushChildren(n);
    }
  }
  return true;
}

}  // namespace vlm
