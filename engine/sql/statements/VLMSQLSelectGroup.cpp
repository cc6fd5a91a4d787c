// Grouping in a SELECT block: when it groups, where the grouping operator
// stands in the operator tree, and where HAVING goes.
#include <algorithm>

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/operators/VLMAOGroupBy.h"
#include "engine/sql/statements/VLMSQLSelect.h"

namespace vlm {

bool TVLMSQLSelect::GroupingNeeded() const {
  if (GroupByFields.ItemCount() > 0) return true;
  // HAVING without GROUP BY makes the whole input one group.
  if (HavingCondition && !HavingCondition->IsEmpty()) return true;
  return !AllFields && std::any_of(SelectList.begin(), SelectList.end(), [](const TVLMSelectListItem& Item) {
           return Item.IsExpression && Item.ValueExpr && Item.ValueExpr->IsAggregated();
         });
}

std::unique_ptr<TVLMAO> TVLMSQLSelect::ComputeGroupedExpressions(std::unique_ptr<TVLMAO> Root) {
  // A GROUP BY that names a computed select item by its alias groups by
  // the computed column, so it is computed below the grouping.
  const bool named = std::any_of(SelectList.begin(), SelectList.end(), [&](const TVLMSelectListItem& Item) {
    if (!Item.IsExpression || !Item.ValueExpr || Item.ValueExpr->IsAggregated() || Item.Pseudonym.empty()) return false;
    return std::any_of(GroupByFields.Items.begin(), GroupByFields.Items.end(), [&](const TVLMSelectListItem& Group) {
      return SameSQLName(Group.FieldName, Item.Pseudonym);
    });
  });
  if (!named) return Root;
  auto computed = std::make_unique<TVLMAOTableExpr>(std::move(Root));
  computed->SetResultFields(SelectList, false);
  return computed;
}

std::unique_ptr<TVLMAO> TVLMSQLSelect::AddGrouping(std::unique_ptr<TVLMAO> Root) {
  return std::make_unique<TVLMAOGroupBy>(std::move(Root), &GroupByFields, SelectList);
}

void TVLMSQLSelect::ApplyHaving(TVLMAO& Root, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                bool AllowNotAppliedConditions) {
  if (!HavingCondition || HavingCondition->IsEmpty()) return;
  // HAVING stays at the grouping operator: it tests groups, and a part moved
  // below the grouping would drop rows before they are counted.
  TVLMExprNode* root = HavingCondition->Root();
  auto take = [&](PVLMExprNode Part) { Root.SetFilter(std::make_unique<TVLMExpression>(std::move(Part))); };
  if (root->Operator == doAND && dynamic_cast<TVLMExprNodeBoolean*>(root)) {
    std::vector<PVLMExprNode>& parts = root->Children;
    for (size_t i = 0; i < parts.size();) {
      if (parts[i] && parts[i]->CanBeAssigned(&Root, ParentQueryAO, ParentCursor, true)) {
        PVLMExprNode part = std::move(parts[i]);
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
        take(std::move(part));
      } else {
        ++i;
      }
    }
    if (parts.empty()) HavingCondition->FRootExprNode.reset();
  } else if (root->CanBeAssigned(&Root, ParentQueryAO, ParentCursor, true)) {
    take(std::move(HavingCondition->FRootExprNode));
  }
  HavingCondition->TreeChanged();
  if (!HavingCondition->IsEmpty() && !AllowNotAppliedConditions)
    throw EVLMException(20244, "'Having' condition is not applicable");
}

}  // namespace vlm
