#pragma once
// The SQL layer's expressions for the storage layer: column defaults,
// dataset filters, Locate and record-match tests are parsed and evaluated by
// TVLMExpression. The factory is registered with the storage layer when the
// SQL engine starts (VLMSQLEngine.h); the storage layer's own tests run
// without it.
#include <cstdint>
#include <vector>

#include "engine/storage/schema/VLMExpressionIntf.h"

namespace vlm {

class TVLMSQLExpressionFactory : public IVLMExpressionFactory {
public:
  bool IsDefaultValueExpression(const TVLMVariant& Value) override;
  std::unique_ptr<IVLMValueExpression> CreateExpression() override;
};

// The process's factory.
TVLMSQLExpressionFactory& SQLExpressionFactory();

// Registers the factory unless one is registered already; true when the SQL
// layer's factory is the registered one afterwards.
bool EnsureExpressionFactoryRegistered();
// Takes the SQL layer's factory out again; another one stays registered.
void UnregisterExpressionFactory();

// The columns of Cursor's record that Expression reads from the buffer it
// is bound to, so that a scan may fill in only those; false when it may
// read more (a subquery copies the whole record, a BLOB column's memory
// form holds more than its stored bytes, a column bound to another cursor
// reads that cursor's layout) or is not one of TVLMExpression. Registered
// with the scans together with the factory.
bool ExpressionColumnsRead(IVLMValueExpression& Expression, const TVLMCursor& Cursor, std::vector<int32_t>& FieldNos);

}  // namespace vlm
