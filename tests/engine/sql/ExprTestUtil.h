#pragma once
// Shared by the expression tests: a row of typed columns behind a cursor,
// parsing helpers and a short printer of trees.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/sql/expr/VLMExprFunctions.h"
#include "engine/sql/expr/VLMExprNodes.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/lexer/VLMLexer.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"
#include "tests/engine/storage/tables/TestCursor.h"

namespace quvtest {

using vlm::test::Raised;

// One record of the columns
//   Name VARCHAR(20), Qty INTEGER, Amount DOUBLE, Flag BOOLEAN, D DATE,
//   W WIDESTRING(10), Big LARGEINT, T TIME, DT DATETIME
// behind a cursor; every column starts NULL.
class ExprRow {
public:
  ExprRow() {
    vlm::TVLMFieldDefs defs;
    FillColumns(defs, {{"Name", vlm::aftString, 20},
                       {"Qty", vlm::aftInteger, 0},
                       {"Amount", vlm::aftDouble, 0},
                       {"Flag", vlm::aftBoolean, 0},
                       {"D", vlm::aftDate, 0},
                       {"W", vlm::aftWideString, 10},
                       {"Big", vlm::aftLargeint, 0},
                       {"T", vlm::aftTime, 0},
                       {"DT", vlm::aftDateTime, 0}});
    defs.RecalcFieldOffsets();
    Cursor.FieldDefs.Assign(defs);
    Cursor.VisibleFieldDefs.Assign(defs);
    Cursor.InitRecordLayout();
    Cursor.CurrentRecordBuffer = Cursor.AllocateRecordBuffer();
    Clear();
  }
  ~ExprRow() { Cursor.FreeRecordBuffer(Cursor.CurrentRecordBuffer); }
  ExprRow(const ExprRow&) = delete;
  ExprRow& operator=(const ExprRow&) = delete;

  void Clear() { Cursor.InternalInitRecord(Cursor.CurrentRecordBuffer, true); }
  int32_t No(const std::string& Column) const { return Cursor.FieldDefs.GetDefNumberByName(Column); }
  void SetNull(const std::string& Column) {
    vlm::TVLMVariant v;
    Cursor.SetFieldValue(v, No(Column), true);
  }
  void Set(const std::string& Column, const std::string& Text) { Write(Column, &vlm::TVLMVariant::SetAsAnsiString, Text); }
  void SetInt(const std::string& Column, int64_t Value) { Write(Column, &vlm::TVLMVariant::SetAsInt64, Value); }
  template <class Setter, class T>
  void Write(const std::string& Column, Setter Set, const T& Value) {
    vlm::TVLMVariant v;
    (v.*Set)(Value);
    Cursor.SetFieldValue(v, No(Column), true);
  }
  // "col=value" pairs separated by ";": a value "NULL" makes it NULL,
  // anything else is written as text and converted to the column's type.
  void Fill(const std::string& Spec) {
    Clear();
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= Spec.size() && !Spec.empty()) {
      size_t end = Spec.find(';', pos);
      if (end == std::string::npos) end = Spec.size();
      parts.push_back(Spec.substr(pos, end - pos));
      pos = end + 1;
    }
    for (const std::string& p : parts) {
      const size_t eq = p.find('=');
      if (eq == std::string::npos) continue;
      const std::string col = p.substr(0, eq), value = p.substr(eq + 1);
      if (value == "NULL") {
        SetNull(col);
      } else {
        Set(col, value);
      }
    }
  }

  TTestCursor Cursor;
};

// A boolean condition over the row's columns (as a dataset filter would be).
inline std::unique_ptr<vlm::TVLMExpression> Condition(ExprRow& Row, const std::string& Text,
                                                      bool CaseInsensitive = false, bool PartialKey = false) {
  auto e = std::make_unique<vlm::TVLMExpression>();
  e->ParseForFilter(&Row.Cursor, Text, CaseInsensitive, PartialKey);
  return e;
}

// A value expression over the row's columns; a lexer of its own stays with
// the expression's owner.
struct ValueExpr {
  std::unique_ptr<vlm::TVLMLexer> Lexer;
  std::unique_ptr<vlm::TVLMExpression> Expr;
  vlm::TVLMVariant* Get() { return Expr->GetValue(true); }
};

inline ValueExpr Value(ExprRow* Row, const std::string& Text, const vlm::TVLMSQLParams* Params = nullptr) {
  ValueExpr v;
  v.Lexer = std::make_unique<vlm::TVLMLexer>(Text, Params, false);
  v.Lexer->GetNextCommand();
  v.Expr = std::make_unique<vlm::TVLMExpression>();
  if (Row) v.Expr->LCursor = &Row->Cursor;
  v.Expr->ParseForValueExpression(nullptr, v.Lexer.get());
  return v;
}

// The value of a constant expression as text ("NULL" for NULL).
inline std::string Eval(const std::string& Text, ExprRow* Row = nullptr) {
  ValueExpr v = Value(Row, Text);
  if (!v.Expr->Root()) return "<no value>";
  const vlm::TVLMVariant* r = v.Get();
  return r->IsNull() ? "NULL" : r->AsAnsiString();
}

// The condition's three-valued result: "TRUE", "FALSE" or "NULL".
inline std::string Truth(vlm::TVLMExpression& E) {
  const vlm::TVLMVariant* r = E.GetValue(true);
  if (!r || r->IsNull()) return "NULL";
  return r->AsBoolean() ? "TRUE" : "FALSE";
}

// A tree as text: OR(EQ(a,1),...); constants by their text, columns by
// name, comparisons marked 2 when two-valued and ~ when partial.
inline std::string Shape(const vlm::TVLMExprNode* N) {
  using namespace vlm;
  if (!N) return "nil";
  if (auto* c = dynamic_cast<const TVLMExprNodeConst*>(N)) {
    if (c->Value.IsNull()) return "NULL";
    if (c->Value.IsStringDataType()) return "'" + c->Value.AsAnsiString() + "'";
    return c->Value.AsAnsiString();
  }
  if (auto* f = dynamic_cast<const TVLMExprNodeField*>(N))
    return f->TableName().empty() ? f->FieldName() : f->TableName() + "." + f->FieldName();
  if (dynamic_cast<const TVLMExprNodeSubquery*>(N)) return "SUBQUERY";
  std::string name;
  switch (N->Operator) {
    case doEQ: name = "EQ"; break;
    case doNE: name = "NE"; break;
    case doLT: name = "LT"; break;
    case doGT: name = "GT"; break;
    case doLE: name = "LE"; break;
    case doGE: name = "GE"; break;
    case doADD: name = "ADD"; break;
    case doSUB: name = "SUB"; break;
    case doMUL: name = "MUL"; break;
    case doDIV: name = "DIV"; break;
    case doCONCAT: name = "CONCAT"; break;
    case doIN: name = "IN"; break;
    case doNOTIN: name = "NOTIN"; break;
    case doBETWEEN: name = "BETWEEN"; break;
    case doNOTBETWEEN: name = "NOTBETWEEN"; break;
    case doNOTLIKE: name = "NOTLIKE"; break;
    case doISNULL: name = "ISNULL"; break;
    case doISNOTNULL: name = "ISNOTNULL"; break;
    case doEXISTS: name = "EXISTS"; break;
    case doCAST: name = "CAST"; break;
    case doCOUNTALL: name = "COUNTALL"; break;
    default: name = FunctionName(N->Operator); break;
  }
  if (N->Operator == doUNDEFINED) name = "CASE";
  if (auto* c = dynamic_cast<const TVLMExprNodeComparison*>(N)) {
    if (!c->F3ValueLogic) name += "2";
    if (c->FPartialKey) name += "~";
    if (c->FQuantifier == qALL) name += "ALL";
    if (c->FQuantifier == qANY) name += "ANY";
  }
  if (N->ChildCount() == 0 && dynamic_cast<const TVLMExprNodeDateFunction*>(N)) return name;
  std::string s = name + "(";
  for (size_t i = 0; i < N->ChildCount(); ++i) s += (i ? "," : "") + Shape(N->Child(i));
  return s + ")";
}

inline std::string ConditionShape(const std::string& Text, bool PartialKey = false) {
  vlm::TVLMExpression e;
  e.ParseForFilter(nullptr, Text, false, PartialKey);
  return Shape(e.Root());
}

inline std::string ValueShape(const std::string& Text) {
  ValueExpr v = Value(nullptr, Text);
  return Shape(v.Expr->Root());
}

}  // namespace quvtest
