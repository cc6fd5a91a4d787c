#pragma once
// The query operators that execute a SELECT (a tree of TVLMAO). This header
// holds what expressions read of an operator: its result columns by name,
// their types and sizes, and the current row's values. Field nodes of an
// expression bind to an operator's columns; an aggregate can only be placed
// at a grouping operator.
#include <cstdint>
#include <string>

#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/foundation/VLMVariant.h"

namespace vlm {

class TVLMAO {
public:
  TVLMAO() = default;
  virtual ~TVLMAO() = default;
  TVLMAO(const TVLMAO&) = delete;
  TVLMAO& operator=(const TVLMAO&) = delete;

  // A grouping operator (GROUP BY, or aggregates without it).
  bool FIsAOGroupBy = false;

  // The columns named FieldName (of table TableName when it is not empty),
  // appended to FieldNumbers; true when there is at least one. Unhide also
  // finds hidden columns (of the children only with UnhideChildrenOnly);
  // ScanOnlyVisibleFields looks at the selected columns only.
  virtual bool FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                           TVLMIntegerArray& FieldNumbers, bool UnhideChildrenOnly, bool ScanOnlyVisibleFields) = 0;
  virtual std::string GetFieldNameByColumnNo(int32_t ColumnNo) = 0;
  virtual TVLMAdvancedFieldType GetFieldType(int32_t FieldNo) = 0;
  virtual int32_t GetFieldSize(int32_t FieldNo) = 0;
  virtual int32_t GetFieldPrecision(int32_t FieldNo) = 0;
  // Column FieldNo of the current row (bCopy: a copy, else a link into the
  // row); AccessToHidden also reads hidden columns.
  virtual void GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) = 0;
};

}  // namespace vlm
