// Conditions taken apart for the operator tree: equalities between two
// tables become a join's column pairs, the other conjuncts settle at the
// deepest operator that can evaluate them, and column references resolve
// select-list aliases and ambiguity against the query's tables.
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExprNodes.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/operators/VLMRelationalAlgebra.h"

namespace vlm {

namespace {

// Zero means AO lacks the column, one that it is resolved, more that the name is ambiguous; the
// callers below rest on these three cases. The array is only there to satisfy the call and is
// dropped.
int32_t CountColumns(TVLMAO& AO, const TVLMExprNodeField& Field) {
  TVLMIntegerArray numbers(0, 4, 64);
  return AO.CountFieldMatches(Field.FieldName(), Field.TableName(), false, &numbers, false, false);
}

bool IsAnd(const TVLMExprNode* Node) {
  return Node && Node->Operator == doAND && dynamic_cast<const TVLMExprNodeBoolean*>(Node);
}

// Every column reference of the tree under Node (Node included), in order.
// A subquery keeps its own references out of the tree.
template <class F>
void ForEachField(TVLMExprNode* Node, F&& Visit) {
  // An explicit stack keeps deep trees off the call stack. Children are pushed last to first, so
  // that a node with a, b and c is visited in the order a, b, c.
  std::vector<TVLMExprNode*> stack{Node};
  while (!stack.empty()) {
    TVLMExprNode* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    if (auto* field = AsFieldNode(n)) Visit(*field);
    for (size_t i = n->ChildCount(); i-- > 0;) stack.push_back(n->Child(i));
  }
}

// Whether the conjunct may settle at AO: every column it names that the
// query's own tables (Root) have is a column of AO. Without this a column
// of a sibling table could be taken for one of an outer query.
bool OwnColumnsWithin(TVLMExprNode* Node, TVLMAO& AO, TVLMAO& Root) {
  bool within = true;
  ForEachField(Node, [&](TVLMExprNodeField& Field) {
    // A column that Root lacks passes, since it may belong to an outer query. With Root joining t1
    // and t2 and AO reading t1, t1.a = t2.b fails here: Root has b, but AO counts 0 of it.
    if (within && CountColumns(Root, Field) > 0 && CountColumns(AO, Field) != 1) within = false;
  });
  return within;
}

// Offers the conjuncts to the children before AO itself, which is what makes them settle as deep
// as they can. Accepted ones move out of Expr into a filter on the operator; what no operator
// takes stays in Expr for the caller.
void ApplyParts(TVLMExpression& Expr, TVLMAO* AO, TVLMAO& Root, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                bool AllowRecurse, bool ForHavingClause) {
  if (!AO) return;
  if (AllowRecurse) {
    for (TVLMAO* child : {AO->FLeftAO.get(), AO->FRightAO.get()})
      if (child && AO->PassesFilterPartsTo(*child))
        ApplyParts(Expr, child, Root, ParentQueryAO, ParentCursor, true, ForHavingClause);
  }
  // Tested after the recursion, because the children may have taken the whole expression.
  if (!Expr.FRootExprNode || !AO->TakesFilterParts()) return;
  // CanBeAssigned also sets marks in the field nodes, so the operator that accepts a node must be
  // the last one asked about it.
  auto accepts = [&](TVLMExprNode* Node) {
    return (AO == &Root || OwnColumnsWithin(Node, *AO, Root)) &&
           Node->CanBeAssigned(AO, ParentQueryAO, ParentCursor, ForHavingClause);
  };
  Expr.TreeChanged();
  PVLMExprNode taken;
  if (IsAnd(Expr.Root())) {
    std::vector<PVLMExprNode>& children = Expr.FRootExprNode->Children;
    std::vector<PVLMExprNode> accepted;
    for (size_t i = 0; i < children.size();) {
      if (children[i] && accepts(children[i].get())) {
        accepted.push_back(std::move(children[i]));
        // Erasing moves the next conjunct to i, so i advances only past one that stays.
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (accepted.size() == 1) {
      taken = std::move(accepted[0]);
    } else if (!accepted.empty()) {
      auto conjunction = std::make_unique<TVLMExprNodeBoolean>(doAND, true, false);
      for (PVLMExprNode& node : accepted) conjunction->AddChild(std::move(node));
      taken = std::move(conjunction);
    }
    // An AND that gave away its last operand is removed, so that Expr is left without a root
    // instead of with an empty node.
    if (children.empty()) Expr.FRootExprNode.reset();
  } else if (accepts(Expr.Root())) {
    taken = std::move(Expr.FRootExprNode);
  }
  if (!taken) return;
  auto filter = std::make_unique<TVLMExpression>(std::move(taken));
  filter->FCaseInsensitive = Expr.FCaseInsensitive;
  filter->F3ValueLogic = Expr.F3ValueLogic;
  filter->FInMemory = Expr.FInMemory;
  filter->FDatabaseName = Expr.FDatabaseName;
  filter->FSessionName = Expr.FSessionName;
  AO->SetFilter(std::move(filter));
}

}  // namespace

// Accepts only field = field with the two sides in different operators. Both in AO1 gives first1 =
// second1 = 1, and the equality stays an ordinary filter; one in each gives 1 and 0.
bool TVLMExprNodeComparison::IsJoinCondition(TVLMAO* AO1, TVLMAO* AO2) {
  if (Operator != doEQ || FQuantifier != qUNDEFINED || ChildCount() != 2 || !AO1 || !AO2) return false;
  auto* first = AsFieldNode(Child(0));
  auto* second = AsFieldNode(Child(1));
  if (!first || !second || first->FGetFromParent || second->FGetFromParent) return false;
  const int32_t first1 = CountColumns(*AO1, *first), first2 = CountColumns(*AO2, *first);
  if (first1 + first2 > 1) throw EVLMException(10404, "Ambiguous field reference to '%s'", {first->FieldName()});
  const int32_t second1 = CountColumns(*AO1, *second), second2 = CountColumns(*AO2, *second);
  if (second1 + second2 > 1) throw EVLMException(10405, "Ambiguous field reference to '%s'", {second->FieldName()});
  return first1 + first2 == 1 && second1 + second2 == 1 && first1 != second1;
}

int32_t TVLMExpression::ExtractJoinConditions(TVLMAO* AO1, TVLMAO* AO2, TVLMFields& FieldList1,
                                              TVLMFields& FieldList2) {
  if (!FRootExprNode) return 0;
  TreeChanged();
  // Runs only after IsJoinCondition said yes, which proves two field children and so allows the
  // static_cast. The lists fill by operand position: for t2.b = t1.a, FieldList1 gets t2.b
  // whichever operator owns it.
  auto take = [&](TVLMExprNode* Node) {
    for (size_t i = 0; i < 2; ++i) {
      auto* field = static_cast<TVLMExprNodeField*>(Node->Child(i));
      TVLMSelectListItem item;
      item.TableName = field->TableName();
      item.FieldName = field->FieldName();
      (i == 0 ? FieldList1 : FieldList2).Append(item);
    }
  };
  int32_t count = 0;
  if (IsAnd(Root())) {
    std::vector<PVLMExprNode>& children = FRootExprNode->Children;
    for (size_t i = 0; i < children.size();) {
      if (children[i] && children[i]->IsJoinCondition(AO1, AO2)) {
        take(children[i].get());
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        ++count;
      } else {
        ++i;
      }
    }
    if (children.empty()) FRootExprNode.reset();
  } else if (FRootExprNode->IsJoinCondition(AO1, AO2)) {
    take(Root());
    FRootExprNode.reset();
    count = 1;
  }
  return count;
}

void TVLMExpression::ApplyFilterParts(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool AllowRecurse,
                                      bool ForHavingClause) {
  if (!AO || IsEmpty()) return;
  ApplyParts(*this, AO, *AO, ParentQueryAO, ParentCursor, AllowRecurse, ForHavingClause);
}

void TVLMExpression::ApplyFilterPartsWithin(TVLMAO& Root, TVLMAO* AO, TVLMAO* ParentQueryAO,
                                            TVLMCursor* ParentCursor) {
  if (!AO || IsEmpty()) return;
  ApplyParts(*this, AO, Root, ParentQueryAO, ParentCursor, true, false);
}

void TVLMExpression::ReplacePseudonyms(
    const std::vector<TVLMSelectListItem>& SelectList,
    const std::function<bool(const std::string& TableName, const std::string& FieldName)>& IsColumn) {
  if (!FRootExprNode) return;
  ForEachField(Root(), [&](TVLMExprNodeField& Field) {
    // A real column wins over an alias of the same name, so only names that IsColumn rejects are
    // looked up in the select list.
    if (!IsColumn(Field.TableName(), Field.FieldName())) Field.ReplacePseudonyms(SelectList);
  });
  TreeChanged();
}

// Zero matches raise nothing here: the column may come from an outer query.
void TVLMExpression::CheckAmbiguousFields(TVLMAO& AO) {
  if (!FRootExprNode) return;
  ForEachField(Root(), [&](TVLMExprNodeField& Field) {
    if (CountColumns(AO, Field) > 1)
      throw EVLMException(10404, "Ambiguous field reference to '%s'", {Field.FieldName()});
  });
}

}  // namespace vlm
