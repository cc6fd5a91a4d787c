// The FROM list of a SELECT as a tree of operators: tables, derived tables
// and joins, with the join columns taken from ON, USING, NATURAL and the
// equalities of WHERE.
#include <string>

#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/sql/operators/VLMAOJoin.h"
#include "engine/sql/statements/VLMSQLSelect.h"

namespace vlm {

namespace {

bool IsOuterJoin(TVLMJoinType Type) {
  return Type == ajtLeftOuter || Type == ajtRightOuter || Type == ajtFullOuter;
}

// The name a USING column is qualified with on one side: the alias or the
// table of a single table; a join or derived table leaves it open.
std::string QualifierOf(const TVLMTableReference& Reference) {
  if (Reference.TableType != attTable) return Reference.Pseudonym;
  return Reference.Pseudonym.empty() ? Reference.TableName : Reference.Pseudonym;
}

template <class F>
void ForEachJoinedReference(TVLMTableReference& Reference, F&& Visit) {
  if (Reference.TableType != attJoinedTable) return;
  Visit(Reference);
  ForEachJoinedReference(*Reference.LeftTable, Visit);
  ForEachJoinedReference(*Reference.RightTable, Visit);
}

}  // namespace

void TVLMSQLSelect::BuildFromLeaves(TVLMTableReference& Reference, std::vector<TFromLeaf>& Leaves, IVLMQuery* Query,
                                    TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                    bool AllowNotAppliedConditions) {
  switch (Reference.TableType) {
    case attJoinedTable:
      BuildFromLeaves(*Reference.LeftTable, Leaves, Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
      BuildFromLeaves(*Reference.RightTable, Leaves, Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
      return;
    case attSubQuery:
      Leaves.push_back(
          {&Reference, BuildDerivedTable(Reference, Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions)});
      return;
    case attTable: {
      std::unique_ptr<TVLMTable> table;
      OpenStatementTable(Query, Reference.DatabaseName, Reference.InMemory, Reference.Password, Reference.TableName,
                         Reference.ExternalDBToFree, table);
      Leaves.push_back({&Reference, std::make_unique<TVLMAOTable>(Reference.TableName, std::move(table),
                                                                  Reference.ExternalDBToFree.get(),
                                                                  Reference.Pseudonym)});
      return;
    }
  }
}

std::unique_ptr<TVLMAO> TVLMSQLSelect::AssembleReference(TVLMTableReference& Reference, std::vector<TFromLeaf>& Leaves,
                                                         TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                                         bool LeftoversGoUp) {
  if (Reference.TableType != attJoinedTable) {
    for (TFromLeaf& leaf : Leaves)
      if (leaf.Reference == &Reference) return std::move(leaf.AO);
    throw EVLMException(30546, "%s cannot be executed in a query", {std::string("A FROM item")});
  }
  const bool outer = IsOuterJoin(Reference.JoinType);
  const bool cross = Reference.JoinType == ajtCross;
  std::unique_ptr<TVLMAO> left = AssembleReference(*Reference.LeftTable, Leaves, ParentQueryAO, ParentCursor, !outer);
  std::unique_ptr<TVLMAO> right = AssembleReference(*Reference.RightTable, Leaves, ParentQueryAO, ParentCursor, !outer);
  std::unique_ptr<TVLMExpression> on = std::move(Reference.SearchCondition);
  // What an inner join below could not place (it names this join's other
  // side) is part of this join's condition.
  for (TVLMTableReference* operand : {Reference.LeftTable.get(), Reference.RightTable.get()}) {
    if (!operand->SearchCondition) continue;
    if (!on) on = std::make_unique<TVLMExpression>();
    on->AddAndMoveNodesFromExpression(*operand->SearchCondition);
    operand->SearchCondition.reset();
  }
  TVLMFields fields1, fields2;
  const bool lists = !Reference.NaturalJoin && !cross;
  if (lists && !Reference.UsingFields.empty()) {
    for (const std::string& name : Reference.UsingFields) {
      TVLMSelectListItem item;
      item.FieldName = name;
      item.TableName = QualifierOf(*Reference.LeftTable);
      fields1.Append(item);
      item.TableName = QualifierOf(*Reference.RightTable);
      fields2.Append(item);
    }
  } else if (lists) {
    if (on) on->ExtractJoinConditions(left.get(), right.get(), fields1, fields2);
    if (!outer && SearchCondition) SearchCondition->ExtractJoinConditions(left.get(), right.get(), fields1, fields2);
  }
  if (on && on->IsEmpty()) on.reset();
  std::unique_ptr<TVLMExpression> condition;
  if (outer) condition = std::move(on);
  auto join = std::make_unique<TVLMAOJoin>(std::move(left), std::move(right), Reference.JoinType,
                                           Reference.NaturalJoin, lists ? &fields1 : nullptr,
                                           lists ? &fields2 : nullptr, std::move(condition));
  if (TVLMExpression* joinCondition = join->FJoinCondition.get()) {
    joinCondition->CheckAmbiguousFields(*join);
    // A part that names only the side whose rows are not kept decides
    // nothing but which of its rows can match: it filters that side.
    TVLMAO* other = Reference.JoinType == ajtLeftOuter    ? join->FRightAO.get()
                    : Reference.JoinType == ajtRightOuter ? join->FLeftAO.get()
                                                          : nullptr;
    joinCondition->ApplyFilterPartsWithin(*join, other, ParentQueryAO, ParentCursor);
    if (joinCondition->IsEmpty()) join->FJoinCondition.reset();
  }
  if (on) {
    on->CheckAmbiguousFields(*join);
    on->ApplyFilterParts(join.get(), ParentQueryAO, ParentCursor, true, false);
    if (!on->IsEmpty()) {
      if (!LeftoversGoUp) throw EVLMException(20270, "ON condition for JOIN is not applicable");
      Reference.SearchCondition = std::move(on);
    }
  }
  return join;
}

std::unique_ptr<TVLMAO> TVLMSQLSelect::BuildFromTree(IVLMQuery* Query, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                                     bool AllowNotAppliedConditions) {
  std::vector<TFromLeaf> leaves;
  for (const std::unique_ptr<TVLMTableReference>& reference : FromTables)
    BuildFromLeaves(*reference, leaves, Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  // A name in WHERE or ON that is no column of the query's tables but the
  // alias of a selected column stands for that column.
  if (!AllFields) {
    auto isColumn = [&](const std::string& TableName, const std::string& FieldName) {
      for (const TFromLeaf& leaf : leaves) {
        TVLMIntegerArray numbers(0, 4, 64);
        if (leaf.AO->CountFieldMatches(FieldName, TableName, false, &numbers, false, false) > 0) return true;
      }
      return false;
    };
    if (SearchCondition) SearchCondition->ReplacePseudonyms(SelectList, isColumn);
    for (const std::unique_ptr<TVLMTableReference>& reference : FromTables) {
      ForEachJoinedReference(*reference, [&](TVLMTableReference& Joined) {
        if (Joined.SearchCondition) Joined.SearchCondition->ReplacePseudonyms(SelectList, isColumn);
      });
    }
  }
  std::unique_ptr<TVLMAO> root = AssembleReference(*FromTables[0], leaves, ParentQueryAO, ParentCursor, false);
  // Further items join left-deep, on the equalities WHERE has between them.
  for (size_t i = 1; i < FromTables.size(); ++i) {
    std::unique_ptr<TVLMAO> right = AssembleReference(*FromTables[i], leaves, ParentQueryAO, ParentCursor, false);
    TVLMFields fields1, fields2;
    if (SearchCondition) SearchCondition->ExtractJoinConditions(root.get(), right.get(), fields1, fields2);
    root = std::make_unique<TVLMAOJoin>(std::move(root), std::move(right), ajtInner, false, &fields1, &fields2,
                                        nullptr);
  }
  if (SearchCondition) SearchCondition->CheckAmbiguousFields(*root);
  return root;
}

}  // namespace vlm
