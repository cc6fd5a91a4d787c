#pragma once
// The SQL layer's expressions for the storage layer: column defaults,
// dataset filters, Locate and record-match tests are parsed and evaluated by
// TVLMExpression. The factory is registered with the storage layer when the
// SQL engine starts (VLMSQLEngine.h); the storage layer's own tests run
// without it.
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

}  // namespace vlm
