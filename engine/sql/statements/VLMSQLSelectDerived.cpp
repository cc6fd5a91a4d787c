// Derived tables: a query in FROM runs as a tree of its own, read by an
// operator of this block.
#include "engine/sql/statements/VLMSQLSelect.h"

namespace vlm {

namespace {

// Reads a derived query's rows and shows its selected columns under their
// names there. A derived tree that copies its rows numbers its columns anew
// when it runs: the reader's columns follow them after the derived tree ran
// and before any row is read (TVLMAOTableExpr).
// Conditions of the block stay with the reader: pushed into the derived
// tree they could reach one branch of a set operation, or rows before TOP
// or grouping, and change the result.
class TVLMAODerivedTable : public TVLMAOTableExpr {
public:
  using TVLMAOTableExpr::TVLMAOTableExpr;

  bool PassesFilterPartsDown() const override { return false; }

  // "*" gives the derived query's columns in the order it selects them.
  int32_t CountFieldMatches(const std::string& FieldName, const std::string& TableName, bool Unhide,
                            TVLMIntegerArray* FieldNumbers, bool UnhideChildrenOnly,
                            bool ScanOnlyVisibleFields) override {
    if (FieldName != "*")
      return TVLMAOTableExpr::CountFieldMatches(FieldName, TableName, Unhide, FieldNumbers, UnhideChildrenOnly,
                                                ScanOnlyVisibleFields);
    if (!TableName.empty() && !SameSQLName(TableName, FTableAlias)) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < FieldCount(); ++i) {
      TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
      if (link.AO == this && !TableName.empty()) continue;
      if (ScanOnlyVisibleFields && link.IsHidden) continue;
      if (Unhide && !UnhideChildrenOnly) link.IsHidden = false;
      if (FieldNumbers && !FieldNumbers->IsValueExists(i)) FieldNumbers->Append(i);
      ++count;
    }
    return count;
  }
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
