/*
 * Links the SQL expression classes with the storage layer through one process-wide factory and a
 * columns reader that scans can call. Registration swaps the factory into a shared slot when that
 * is empty and then sets the reader; unregistration undoes both when the slot still holds this
 * factory. The columns reader walks an expression tree and gathers the numbers of the columns it
 * reads.
 */
#include "engine/sql/expr/VLMExpressionFactory.h"

#include "engine/sql/expr/VLMExpressions.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMScanRunner.h"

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
  // The swap takes effect from nullptr alone, so a factory already there stays. Its result is not
  // needed, as the next line asks who holds the slot, which makes a second call return true too.
  detail::GExpressionFactory.compare_exchange_strong(expected, &SQLExpressionFactory());
  const bool ours = ExpressionFactory() == &SQLExpressionFactory();
  if (ours) SetColumnsReader(&ExpressionColumnsRead);
  return ours;
}

void UnregisterExpressionFactory() {
  IVLMExpressionFactory* expected = &SQLExpressionFactory();
  if (detail::GExpressionFactory.compare_exchange_strong(expected, nullptr)) SetColumnsReader(nullptr);
}

bool ExpressionColumnsRead(IVLMValueExpression& Expression, const TVLMCursor& Cursor, std::vector<int32_t>& FieldNos) {
  auto* expression = dynamic_cast<TVLMExpression*>(&Expression);
  if (!expression) return false;
  std::vector<const TVLMExprNode*> pending;
  if (expression->Root()) pending.push_back(expression->Root());
  while (!pending.empty()) {
    const TVLMExprNode* node = pending.back();
    pending.pop_back();
    // The nodes that take a record buffer are the ones that read it.
    if (!(node->OwnWalks() & TVLMExprNode::wkAssignCursorBuffer)) {
      for (const PVLMExprNode& child : node->Children)
        if (child) pending.push_back(child.get());
      continue;
    }
    const auto* field = dynamic_cast<const TVLMExprNodeField*>(node);
    if (!field) return false;
    if (field->FGetFromParent) continue;  // reads the outer query's record
    if (field->LCursor != &Cursor || field->FieldNo() < 0 || field->FieldNo() >= Cursor.FieldDefs.Count()) return false;
    if (Cursor.FieldDefs.GetFieldDef(field->FieldNo())->IsBlob()) return false;
    // A column used twice is pushed twice, and after a false return FieldNos may already hold some
    // columns.
    FieldNos.push_back(field->FieldNo());
  }
  return true;
}

}  // namespace vlm
