#pragma once
// What the storage layer and the cursors above it need of the SQL layer's
// expressions: deciding whether a column default is an expression, parsing
// it and evaluating it for every new record; the conditions of dataset
// filters, Locate and record-match tests over a cursor's columns, which the
// table scans evaluate record by record.
//
// The SQL layer's expression object implements IVLMValueExpression and its
// unit registers one IVLMExpressionFactory with SetExpressionFactory when the
// engine starts. Until one is registered, a column whose default needs the
// decision cannot be prepared and raises an engine error instead of guessing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMTypes.h"

namespace vlm {

class IVLMScanExpression;
class TVLMAO;  // a query operator of the SQL processor
class TVLMCursor;
class TVLMVariant;

// One expression object, owned by whoever created it.
class IVLMValueExpression {
public:
  virtual ~IVLMValueExpression() = default;

  // Parses the text of a column default; true only when the text is exactly
  // one value expression. Parse errors are swallowed and give false.
  virtual bool ParseForDefaultValueExpression(std::string_view DefaultValue) = 0;
  // A dataset filter: the condition Filter over Cursor's columns, texts
  // compared without regard to case and constants ending in "*" as prefixes
  // on request. Parse errors raise.
  virtual void ParseForFilter(TVLMCursor* Cursor, std::string_view Filter, bool CaseInsensitive,
                              bool PartialKey) = 0;
  // Locate's condition: every field of the ";"-separated FieldNames equal
  // to its key, in order (as many keys as fields), NULL equal to NULL.
  virtual void ParseForLocate(TVLMCursor* Cursor, std::string_view FieldNames,
                              const std::vector<TVLMVariant*>& KeyValues, bool CaseInsensitive,
                              bool PartialKey) = 0;
  // A record-match test: FieldName Operator Value.
  virtual void ParseForIsAnyRecordMatchCondition(TVLMCursor* Cursor, std::string_view FieldName,
                                                 TVLMDataOperator Operator, const TVLMVariant& Value) = 0;
  // Evaluates the expression; the value belongs to the expression and stays
  // valid until the next evaluation. nullptr for an empty expression. With
  // TrueFalseNullLogic false a null result reads as Boolean false.
  virtual TVLMVariant* GetValue(bool TrueFalseNullLogic) = 0;
  // Binds the column references to another record buffer of the cursor the
  // expression was bound to, so that a scan can test records it reads into a
  // buffer of its own. An expression without column references ignores it.
  virtual void AssignCursorBuffer(uint8_t* Buffer) { (void)Buffer; }
  // Binds the column references to Cursor's current record and, for a
  // filter inside a subquery, the outer references to the outer query's
  // operator and cursor (both may be nullptr). An expression without column
  // references ignores it.
  virtual void BindToCursor(TVLMCursor* Cursor, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
    (void)Cursor;
    (void)ParentQueryAO;
    (void)ParentCursor;
  }
  // True when nothing is left to evaluate (every predicate was taken out
  // for an index scan); such an expression accepts every record.
  virtual bool IsEmpty() { return false; }
  // This object's scan side when it offers index conditions too, else
  // nullptr. The planner asks at every scan: an expression that knows it is
  // both answers without a cross cast (the default casts).
  virtual IVLMScanExpression* AsScanExpression();
};

class IVLMExpressionFactory {
public:
  // Whether a column default is an expression to evaluate for every record
  // rather than a literal (a non-empty string that parses as a value
  // expression without column references and whose value differs from its
  // own text). Errors of the evaluation pass on to the caller.
  virtual bool IsDefaultValueExpression(const TVLMVariant& Value) = 0;
  // A new, empty expression.
  virtual std::unique_ptr<IVLMValueExpression> CreateExpression() = 0;

protected:
  ~IVLMExpressionFactory() = default;
};

namespace detail {
inline std::atomic<IVLMExpressionFactory*> GExpressionFactory{nullptr};
}

// Registers the SQL layer's factory (not owned; nullptr removes it).
inline void SetExpressionFactory(IVLMExpressionFactory* Factory) { detail::GExpressionFactory.store(Factory); }
inline IVLMExpressionFactory* ExpressionFactory() { return detail::GExpressionFactory.load(); }

}  // namespace vlm
