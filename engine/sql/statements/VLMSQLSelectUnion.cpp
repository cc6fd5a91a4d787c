// Where a query places its set operations and TOP.
#include "engine/sql/operators/VLMAOSetOps.h"
#include "engine/sql/statements/VLMSQLSelect.h"

namespace vlm {

namespace {

// A select node would fall to the default too, but BuildQueryExprTree returns before it asks for
// the type of one.
TVLMUnionType UnionTypeOf(TVLMQueryExprType Type) {
  switch (Type) {
    case qetExcept: return autExcept;
    case qetIntersect: return autIntersect;
    default: return autUnion;
  }
}

}  // namespace

// Recurses down the expression tree: a select node ends a branch with its own operator tree, and
// any other node must have both a left and a right child. RequestLive reaches only a select at the
// root, because both recursive calls pass true.
std::unique_ptr<TVLMAO> BuildQueryExprTree(TVLMQueryExprNode& Node, IVLMQuery* Query, bool RequestLive,
                                           TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                           bool AllowNotAppliedConditions) {
  if (Node.NodeType == qetSelect)
    return Node.SelectCommand->BuildAOTree(Query, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  std::unique_ptr<TVLMAO> left =
      BuildQueryExprTree(*Node.Left, Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  std::unique_ptr<TVLMAO> right =
      BuildQueryExprTree(*Node.Right, Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  TVLMFields fields;
  for (const std::string& name : Node.CorrespondingFields) {
    TVLMSelectListItem item;
    item.FieldName = name;
    fields.Append(item);
  }
  // The union takes ownership of both inputs. fields is a local, so the pointer to it holds only
  // while the constructor runs.
  return std::make_unique<TVLMAOUnion>(std::move(left), std::move(right), UnionTypeOf(Node.NodeType), ParentQueryAO,
                                       ParentCursor, Node.Corresponding, !Node.All, &fields);
}

std::unique_ptr<TVLMAO> ApplyTopRowCount(std::unique_ptr<TVLMAO> Root, int64_t FirstRowNo, int64_t TopRowCount) {
  auto top = std::make_unique<TVLMAOSQLTopRowCount>(std::move(Root));
  top->SetTopRowCount(FirstRowNo, TopRowCount);
  return top;
}

}  // namespace vlm
