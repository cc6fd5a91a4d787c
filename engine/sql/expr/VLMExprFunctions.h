#pragma once
// The built-in functions of the expression language, each recognised by its
// reserved word and parsed into a node of one of these classes: string
// functions and concatenation, date and time functions, the system values
// LASTAUTOINC and ROWNUM, MIMETOBIN, and the math functions (evaluated by
// the arithmetic node, TVLMExprNodeArithmetic, through the routines below).
// The arguments are the node's children in the order written.
//
// Math functions never give NaN or an infinity: an argument outside the
// function's domain raises 30541 and a result too large for its type raises
// 30542, each naming the function.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/expr/VLMExprNodes.h"

namespace vlm {

class TDateFormater;
class IVLMTable;
class TVLMExprNodeArithmetic;

inline constexpr int32_t VLMErrMathDomain = 30541;    // "Argument out of range in function '%s'"
inline constexpr int32_t VLMErrMathOverflow = 30542;  // "Result out of range in function '%s'"

// The name of a function operator in messages ("LOG", "ROUND", ...).
std::string FunctionName(TVLMDataOperator Operator);

// UPPER LOWER TRIM LTRIM RTRIM LENGTH POS SUBSTRING and concatenation.
class TVLMExprNodeStringFunction : public TVLMExprNode {
public:
  using TVLMExprNode::TVLMExprNode;

  TVLMVariant* GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  // For a concatenation, every piece of another type than the result is
  // first wrapped in a CAST to it; the CAST nodes stay in the tree.
  int32_t GetDataSize() override;
};

// SYSDATE (NOW, CURRENT_TIMESTAMP), CURRENT_DATE, CURRENT_TIME, TODATE,
// TOSTRING, EXTRACT.
class TVLMExprNodeDateFunction : public TVLMExprNode {
public:
  TVLMExprNodeDateFunction(TVLMDataOperator Op, bool CaseInsensitive, bool PartialKey);
  ~TVLMExprNodeDateFunction() override;

  std::unique_ptr<TDateFormater> DateFormater;  // TODATE and TOSTRING
  TVLMDateTimeExtractField ExtractDateTimeField = dtefYear;

  TVLMVariant* GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
};

// LASTAUTOINC and ROWNUM.
class TVLMExprNodeSystem : public TVLMExprNode {
public:
  // ROWNUM.
  explicit TVLMExprNodeSystem(TVLMDataOperator Op);
  // LASTAUTOINC: opens the table read-only for the life of the node (the
  // session and database names are those of the query) and takes the
  // column's type; 30337 when the table has no such column.
  TVLMExprNodeSystem(const std::string& SessionName, const std::string& DatabaseName, const std::string& TableName,
                     const std::string& ColumnName, bool InMemory);
  ~TVLMExprNodeSystem() override;

  std::string FTableName;
  std::string FColumnName;
  bool FInMemory = false;
  std::unique_ptr<IVLMTable> FTable;
  TVLMAdvancedFieldType FFieldType = aftUnknown;
  int32_t FRowNumValue = 0;

  TVLMVariant* GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return 0; }
  // ROWNUM counts anew whenever its expression is bound for a run (a
  // subquery runs again for every outer row).
  void AssignAO(TVLMAO*, TVLMAO*, TVLMCursor*) override { FRowNumValue = 0; }
  void AssignCursor(TVLMCursor*, TVLMAO*, TVLMCursor*) override { FRowNumValue = 0; }
  uint32_t OwnWalks() const override { return wkAssignAO | wkAssignCursor; }
};

// MIMETOBIN: the bytes of a Base64 text.
class TVLMExprNodeBlob : public TVLMExprNode {
public:
  using TVLMExprNode::TVLMExprNode;

  TVLMVariant* GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override { return aftString; }
  int32_t GetDataSize() override { return 0; }
};

// The math functions doABS to doSQRT of an arithmetic node.
void EvaluateMathFunction(TVLMExprNodeArithmetic& Node);
TVLMAdvancedFieldType MathFunctionDataType(TVLMExprNodeArithmetic& Node);

}  // namespace vlm
