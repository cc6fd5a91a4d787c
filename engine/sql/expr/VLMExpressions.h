#pragma once
// TVLMExpression: the engine's expression object and the only door through
// which other layers reach expressions. It parses text (from a lexer's
// token stream, a filter text, a column default or a Locate request) into a
// tree of nodes (VLMExprNodes.h, VLMExprFunctions.h), owns the tree, binds
// it and evaluates it. The storage layer reaches it through its expression
// interfaces: defaults, dataset filters, Locate and record-match tests.
//
// The parser is a recursive descent over the lexer's tokens with
// backtracking, in a fixed order of alternatives. Two guarantees hold for
// any input:
//   - every production that several alternatives, or several levels of
//     nesting, ask for at the same place remembers what it parsed there
//     during one parse, and each run of parentheses is read once, so an
//     alternative that is tried again at the same place costs nothing:
//     parsing takes time proportional to the text (ParseSteps counts it);
//   - sub-expressions nest at most VLMMaxExpressionNesting levels deep (an
//     opening parenthesis, a function's argument list and CASE each open a
//     level); deeper text raises 30540 with the line and column where the
//     limit was passed, so that no input can exhaust the stack.
// An alternative commits once it has seen its introducing keyword: a part
// missing after it raises that construct's error (the native codes and
// texts are those of the messages below; every positional message ends
// "at line %d, column %d").
//
// Flags of an expression: FCaseInsensitive and FPartialKey reach every
// comparison and LIKE node the parser builds (filters and Locate set them;
// SQL text leaves them off, so its comparisons are case-sensitive);
// F3ValueLogic makes Locate and record-match comparisons two-valued.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/sql/expr/VLMExprNodes.h"
#include "engine/sql/lexer/VLMLexer.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/schema/VLMScanConditions.h"
#include "engine/storage/schema/VLMScanPlan.h"

namespace vlm {

class IVLMDataSet;
class TVLMCursor;
class TVLMFields;

// How deep sub-expressions may nest.
inline constexpr int32_t VLMMaxExpressionNesting = 256;

class TVLMExpression : public IVLMValueExpression, public IVLMScanExpression, public TVLMScanPlanKeeper {
public:
  TVLMExpression();
  // Adopts RootNode as its tree.
  explicit TVLMExpression(PVLMExprNode RootNode);
  ~TVLMExpression() override;
  TVLMExpression(const TVLMExpression&) = delete;
  TVLMExpression& operator=(const TVLMExpression&) = delete;

  TVLMLexer* LLex = nullptr;  // the token source while parsing, not owned
  TToken Token;               // the current token
  TVLMCursor* LCursor = nullptr;
  IVLMDataSet* LDataset = nullptr;
  // The tree. Code that adds, removes or moves nodes in it, or binds its
  // nodes, other than through this class's operations calls TreeChanged
  // afterwards.
  PVLMExprNode FRootExprNode;
  bool FCaseInsensitive = false;
  bool FPartialKey = false;
  bool F3ValueLogic = true;
  bool FInMemory = false;
  std::string FDatabaseName;
  std::string FSessionName;

  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  TVLMExprNode* Root() const { return FRootExprNode.get(); }

  // ------------------------------------------------------ entry points
  // A search condition at the lexer's current token. No token: 30118
  // "Unexpected end of SQL command found at line %d, column %d"; nothing
  // that parses: 30066 "Boolean expression expected, but '%s' found at line
  // %d, column %d". Nested ANDs are flattened into the root; with a cursor
  // the constants are adjusted to the columns. The lexer is left on the
  // first token after the condition.
  void ParseForBooleanExpression(IVLMDataSet* Dataset, TVLMLexer* Lexer);
  // One value expression (the root stays empty when nothing parses; the
  // caller decides). No token: 30136.
  void ParseForValueExpression(IVLMDataSet* Dataset, TVLMLexer* Lexer);
  // Where the current token is a number or a quoted text right before "," or
  // ")": the root that ParseForValueExpression makes of it (its errors
  // too), the lexer left on the "," or ")". It goes without the parser, and
  // so without what only the parser needs: the current token and the names
  // of the dataset's database and session are not taken. False, with
  // nothing changed, at any other token.
  bool ParseForListedLiteral(IVLMDataSet* Dataset, TVLMLexer* Lexer);
  // A parenthesised subquery returning any columns and rows, or nothing.
  // No token: 30497.
  void ParseForRowSubqueryExpression(IVLMDataSet* Dataset, TVLMLexer* Lexer);
  // A dataset filter over Cursor's columns. An empty text: 30119 "Blank SQL
  // command". Tokens after a complete condition are not examined.
  void ParseForFilter(TVLMCursor* Cursor, std::string_view Filter, bool CaseInsensitive, bool PartialKey) override;
  // Field = key for every field of the ";"-separated list, two-valued: one
  // comparison for a single key value, an AND of them for several. A field
  // count other than the key count: 30112 "Count of FieldNames (%d) does
  // not equal counts of KeyValues (%d)".
  void ParseForLocate(TVLMCursor* Cursor, std::string_view FieldNames, const std::vector<TVLMVariant*>& KeyValues,
                      bool CaseInsensitive, bool PartialKey) override;
  // field Operator value, two-valued and case-sensitive.
  void ParseForIsAnyRecordMatchCondition(TVLMCursor* Cursor, std::string_view FieldName, TVLMDataOperator Operator,
                                         const TVLMVariant& Value) override;
  // True only when the text is exactly one value expression (one command,
  // nothing after it); parse errors give false.
  bool ParseForDefaultValueExpression(std::string_view DefaultValue) override;

  // ------------------------------------------------------- evaluation
  // The root's value (nullptr without a root); with TrueFalseNullLogic
  // false a NULL result becomes Boolean False.
  TVLMVariant* GetValue(bool TrueFalseNullLogic) override;
  // GetValue(false) as a Boolean; an empty expression raises 30110.
  bool GetResult();

  void ResetSubqueryFieldValues();
  TVLMVariant* GetSubqueryFieldValue(int32_t FieldNo);
  bool IsAggregated();
  bool IsAggregatedCountAll();
  void Init();
  void Accumulate();
  void SetCountAll(int64_t RecordCount);
  TVLMAdvancedFieldType GetDataType();
  int32_t GetDataSize();
  int32_t GetPrecision();
  bool CanBeUsedInGroupBy(const std::string& GroupByFields);
  void ReplacePseudonyms(const std::vector<TVLMSelectListItem>& SelectList);
  // The same, except for names that IsColumn knows as columns of the
  // query's tables: a real column wins over a select alias.
  void ReplacePseudonyms(const std::vector<TVLMSelectListItem>& SelectList,
                         const std::function<bool(const std::string& TableName, const std::string& FieldName)>& IsColumn);
  // 10404 "Ambiguous field reference to '%s'" for a column reference that
  // names more than one column of AO.
  void CheckAmbiguousFields(TVLMAO& AO);

  // ------------------------------------------------ join conditions
  // Moves the equalities between a column of AO1 and a column of AO2 (the
  // root, or operands of a root AND) into the two lists: the first operand
  // to FieldList1, the second to FieldList2. Returns their number.
  int32_t ExtractJoinConditions(TVLMAO* AO1, TVLMAO* AO2, TVLMFields& FieldList1, TVLMFields& FieldList2);
  // Hands each operand of a root AND (or the whole root) to the deepest
  // operator of the tree under AO that can evaluate it, as that operator's
  // filter; what none can take stays here. Children are offered first, left
  // before right, unless AllowRecurse is false or an operator keeps a
  // child out (TVLMAO::PassesFilterPartsTo).
  void ApplyFilterParts(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool AllowRecurse,
                        bool ForHavingClause);
  // The same for the tree under AO, a part of the query's tree Root: a
  // column that Root has is resolved there, never in the outer query.
  void ApplyFilterPartsWithin(TVLMAO& Root, TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor);

  // Bind, then adjust the constants to the bound columns.
  void AssignAO(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor);
  void AssignCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor);
  // The storage cursor's binding of an SQL filter.
  void BindToCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override {
    AssignCursor(Cursor, ParentQueryAO, ParentCursor);
  }
  void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields);
  void AssignCursorBuffer(uint8_t* Buffer) override { AssignCursorBuffer(Buffer, false); }

  // Forgets what the expression knows of the tree's shape.
  void TreeChanged();

  // The token moves of the last parse: each step to the next token and each
  // return to an earlier one (backtracking, or a remembered result taken
  // again). It grows in proportion to the text, never faster.
  int64_t ParseSteps() const { return FParseSteps; }

  // No root, or a root operator (AND, OR, ...) left without operands.
  bool IsEmpty() override;
  IVLMScanExpression* AsScanExpression() override { return this; }
  IVLMValueExpression* AsValueExpression() override { return this; }
  TVLMScanPlanKeeper* AsScanPlanKeeper() override { return this; }
  bool IsField() const;
  bool IsFieldsExpression() const;
  // The root column's table and name; 30198 "Node is not a field".
  void GetFieldInfo(std::string& TableName, std::string& FieldName) const;

  // Dissolves ANDs directly below a root AND into it.
  void MoveAndNodesToRoot();
  // Node becomes the root, or the root's last operand.
  void AddNode(TVLMExprNode* Node) override;
  bool EmptyWithout(const std::vector<TVLMExprNode*>& Nodes) override;
  // AND of this expression and Expr (whose tree moves here).
  void AddAndMoveNodesFromExpression(TVLMExpression& Expr);

  // ------------------------------------------- index scan conditions
  void CreateIndexScanConditions(IVLMScanIndexDefs* IndexDefs, TVLMScanSearchConditionArray* ScanConditions,
                                 int32_t SessionID) override;
  void TryCreateIndexScanConditionsFromNode(TVLMExprNode* Node, IVLMScanIndexDefs* IndexDefs,
                                            TVLMScanSearchConditionArray* ScanConditions, int32_t SessionID);
  bool ExtendMultiFieldIndexCondition(TVLMScanSearchCondition* ScanCondition, TVLMIndexDef* IndexDef) override;
  bool ExtendMultiFieldIndexConditionFromNode(TVLMExprNode* Node, TVLMScanSearchCondition* ScanCondition,
                                              TVLMIndexDef* IndexDef);
  void RemoveExtractedNodes(TVLMScanSearchConditionArray* ScanConditions, int32_t ScanConditionNo,
                            int32_t ScanEndConditionNo) override;
  bool RenewIndexScanKey(TVLMExprNode* Node, TVLMIndexDef& IndexDef, int32_t KeyColumnNo,
                         TVLMScanSearchCondition& Condition, int32_t SessionID) override;

private:
  friend class TVLMExpressionParser;
  friend bool DefaultValueIsExpression(const TVLMVariant& Value, bool RaiseParseErrors);
  void SetRoot(PVLMExprNode Root);
  // ParseForDefaultValueExpression without swallowing the errors.
  bool ParseDefaultValueText(std::string_view DefaultValue);
  // Calls Visit with each predicate an index condition can come from
  // (comparisons, IS [NOT] NULL, BETWEEN, IN (subquery)) at the root or
  // directly below a root AND, in the tree's order, until Visit answers
  // true; whether one did. Planning asks at every scan, so nothing is
  // listed first.
  template <class TVisit>
  bool FindIndexCandidate(TVisit&& Visit) const;

  std::unique_ptr<TVLMLexer> FOwnLexer;  // the lexer of a filter or default text
  // The nodes that take a record buffer (columns, subqueries), in the tree
  // as it was when they were listed.
  std::vector<TVLMExprNode*> FBufferNodes;
  // The work list of that listing, kept for its room.
  std::vector<TVLMExprNode*> FPendingNodes;
  bool FBufferNodesValid = false;
  // The buffer they were last given through this expression.
  uint8_t* FLastBuffer = nullptr;
  bool FLastBufferForParent = false;
  int64_t FParseSteps = 0;
};

// Cuts Text at each ";" into trimmed, upper-cased entries ("a;;b" gives A,
// an empty entry and B; "a;" gives A).
void SplitFieldList(std::vector<std::string>& List, std::string_view Text);

// Whether a column default is an expression to evaluate for each record:
// a non-empty string that parses as one value expression without column
// references at its root or among the root's operands, and whose value,
// as text, differs from its own text ('abc' with its quotes, CURRENT_DATE
// and 1+1 are expressions; 5 and abc are literals). Only parse errors are
// swallowed.
bool IsDefaultValueExpression(const TVLMVariant& Value);

// The opposite question, for the dataset layer: whether a column default is
// a constant to be cast to the column's type (5, abc, 'x' y) rather than an
// expression ('abc' with its quotes, 1+1). Unlike IsDefaultValueExpression,
// a text that the lexer or the parser refuses raises their error.
bool IsConstantDefaultValue(const TVLMVariant& Value);

// Both of the above: IsDefaultValueExpression, raising parse errors on
// request.
bool DefaultValueIsExpression(const TVLMVariant& Value, bool RaiseParseErrors);

// The CAST target of a type name (rows 1 to 62 of the SQL type table, in
// order); aftUnknown when none matches.
TVLMAdvancedFieldType SqlTypeAdvancedOfName(std::string_view Text);

}  // namespace vlm
