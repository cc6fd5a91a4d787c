#include "engine/sql/expr/VLMExpressionFactory.h"

#include "engine/sql/expr/VLMExpressions.h"

namespace vlm {

bool TVLMSQLExpressionFactory::IsDefaultValueExpression(const TVLMVariant& Value) {
  return vlm::IsDefaultValueExpression(Value);
}

std::unique_ptr<IVLMValueExpression> TVLMSQLExpressionFactory::CreateExpression() {
  return std::make_unique<TVLMExpression>();
}

TVLMSQLExpressionFactory& SQLExpressionFactory() {
  static TVLMSQLExpressionFactory factory;
  return factory;
}

bool EnsureExpressionFactoryRegistered() {
  IVLMExpressionFactory* expected = nullptr;
  detail::GExpressionFactory.compare_exchange_strong(expected, &SQLExpressionFactory());
  return ExpressionFactory() == &SQLExpressionFactory();
}

void UnregisterExpressionFactory() {
  IVLMExpressionFactory* expected = &SQLExpressionFactory();
  detail::GExpressionFactory.compare_exchange_strong(expected, nullptr);
}

}  // namespace vlm
