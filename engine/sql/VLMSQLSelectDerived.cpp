// Derived tables: a query in FROM runs as a tree of its own, read by an
// operator of this block.
#include <algorithm>

#include "engine/sql/VLMSQLSelect.h"

namespace vlm {

namespace {

// Reads a derived query's rows and shows its selected columns under their
// names there. A derived tree that copies its rows numbers its columns anew
// when it runs (the selected ones first, in select-list order): the
// reader's columns follow them after the derived tree ran and before any
// row is read.
class TVLMAODerivedTable : public TVLMAOTableExpr {
public:
  using TVLMAOTableExpr::TVLMAOTableExpr;

  void Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override {
    const TVLMIntegerArray& order = FLeftAO->FResultFieldsOrder;
    FSelected.assign(order.Items.begin(), order.Items.begin() + order.ItemCount);
    TVLMAOTableExpr::Execute(IsRootAO, ParentQueryAO, ParentCursor);
  }

protected:
  void ChildrenExecuted() override {
    TVLMAO& derived = *FLeftAO;
    if (derived.FIsAOTable || !derived.FHasSetResultFields) return;
    for (TVLMFieldLink& link : FFieldLinks) {
      if (link.AO != &derived) continue;
      const auto at = std::find(FSelected.begin(), FSelected.end(), link.FieldNo);
      if (at != FSelected.end()) link.FieldNo = static_cast<int32_t>(at - FSelected.begin());
    }
  }

private:
  // The derived tree's selected columns as they were numbered before it ran.
  std::vector<int32_t> FSelected;
};

}  // namespace

std::unique_ptr<TVLMAO> TVLMSQLSelect::BuildDerivedTable(TVLMTableReference& Reference, IVLMQuery* Query,
                                                         TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                                         bool AllowNotAppliedConditions) {
  TVLMSQLUnion& derived = *Reference.SubQuery;
  // Live where it can be: its table is then read in place, not copied
  // first.
  std::unique_ptr<TVLMAO> tree =
      derived.BuildAOTree(Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  if (!derived.AllConditionsApplied()) FSubqueryHasNotAppliedConditions = true;
  tree->SetTableAlias(Reference.Pseudonym);
  // The reader takes this block's conditions: a condition pushed into the
  // derived tree could reach one branch of a set operation, or rows before
  // TOP or grouping, and change the result.
  auto reader = std::make_unique<TVLMAODerivedTable>(std::move(tree));
  reader->SetTableAlias(Reference.Pseudonym);
  return reader;
}

}  // namespace vlm
