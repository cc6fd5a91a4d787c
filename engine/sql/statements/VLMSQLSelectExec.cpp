// Execution of queries: building the operator tree of a SELECT, locking the
// tables it reads, running it and handing over its result.
#include <algorithm>
#include <cstdlib>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/operators/VLMAOSetOps.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "engine/sql/statements/VLMSQLSelect.h"
#include "platform/os/Sleep.h"

namespace vlm {

namespace {

bool IsIntegerText(const std::string& Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// ------------------------------------------------------------ results

TVLMSQLCursorCommand::~TVLMSQLCursorCommand() { RootAO.reset(); }

TVLMCursor* TVLMSQLCursorCommand::GetResultCursor() {
  TVLMTable* dataset = GetResultDataset();
  return dataset ? dataset->Handle() : nullptr;
}

TVLMTable* TVLMSQLCursorCommand::GetResultDataset() { return RootAO ? RootAO->ResultDataset() : nullptr; }

void TVLMSQLCursorCommand::ApplyOrderBy(TVLMAO& Root) {
  if (OrderBySpecs.empty()) return;
  // Each item is bound once to a column of Root: a position to the selected
  // column there, a name to the selected column it names (aliases first)
  // and else to the first column of that name, unqualified or not.
  std::vector<int32_t> columns;
  std::vector<bool> descending;
  for (const TVLMSortSpecification& spec : OrderBySpecs) {
    const std::string& column = spec.ColumnName;
    int32_t no = -1;
    if (spec.TableName.empty() && IsIntegerText(column)) {
      no = Root.SelectedColumnNo(std::atoi(column.c_str()) - 1);
    } else if (spec.TableName.empty()) {
      for (const bool aliasedOnly : {true, false}) {
        for (int32_t i = 0; i < Root.FResultFieldsOrder.ItemCount && no < 0; ++i) {
          const int32_t selected = Root.FResultFieldsOrder.Items[static_cast<size_t>(i)];
          const TVLMFieldLink& link = Root.FFieldLinks[static_cast<size_t>(selected)];
          if ((link.Aliased || !aliasedOnly) && SameSQLName(link.DisplayName, column)) no = selected;
        }
      }
    }
    if (no < 0) {
      TVLMIntegerArray matches(0, 10, 100);
      if (!Root.FieldExists(column, spec.TableName, !Root.FIsAOGroupBy, matches, false, false))
        throw EVLMException(30195, "Column '%s' from ORDER BY clause not found", {column});
      no = matches.Items[0];
    }
    columns.push_back(no);
    descending.push_back(spec.Descending);
  }
  Root.SetOrderColumns(columns, descending);
}

void TVLMSQLCursorCommand::ExecSQL(TVLMExecContext& Context) {
  IVLMQuery* query = Context.Query;
  RowsAffected = 0;
  RootAO.reset();
  RootAO = BuildAOTree(query, Context.RequestLive, Context.ParentQueryAO, Context.ParentCursor, false);
  TVLMAO& root = *RootAO;
  const bool into = !IntoTable.empty();
  if (into) {
    const bool inMemory = IntoMemory || (query && query->InMemory());
    std::string database = IntoDatabase;
    if (database.empty() && !IntoMemory && query) database = query->DatabaseName();
    root.SetResultTable(inMemory, IntoImmediate, IntoTable, database);
  }
  ExecuteLocked(root, Context.IsRoot, Context.ParentQueryAO, Context.ParentCursor);
  if (Context.IsRoot) {
    Context.ReadOnly = !(Context.RequestLive && (root.FIsAOTable || into));
    TVLMTable& result = *root.ResultDataset();
    result.SetReadOnly(Context.ReadOnly);
    if (result.Handle()) result.Handle()->ReadOnly = Context.ReadOnly;
  }
}

void TVLMSQLCursorCommand::ExecuteLocked(TVLMAO& Root, bool IsRoot, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  TVLMAO& root = Root;
  if (!root.OpenTables()) throw EVLMException(20225, "Table is locked");
  bool locked = false;
  for (int32_t attempt = 0; attempt < 900; ++attempt) {
    if (root.LockTables()) {
      locked = true;
      break;
    }
    if (!root.UnlockTables()) throw EVLMException(20226, "Cannot unlock table");
    plat::os::Sleep(100);
  }
  if (!locked) throw EVLMException(20225, "Table is locked");
  try {
    root.Execute(IsRoot, ParentQueryAO, ParentCursor);
  } catch (...) {
    root.UnlockTables();
    throw;
  }
  if (!root.UnlockTables()) throw EVLMException(20227, "Cannot unlock table");
}

// ------------------------------------------------------------ SELECT

bool TVLMSQLSelect::AllConditionsApplied() {
  return !FSubqueryHasNotAppliedConditions && (!SearchCondition || SearchCondition->IsEmpty()) &&
         (!HavingCondition || HavingCondition->IsEmpty());
}

std::unique_ptr<TVLMAO> TVLMSQLSelect::BuildAOTree(IVLMQuery* Query, bool RequestLive, TVLMAO* ParentQueryAO,
                                                  TVLMCursor* ParentCursor, bool AllowNotAppliedConditions) {
  ResultDataset = Query;
  const bool grouping = GroupingNeeded();

  std::unique_ptr<TVLMAO> root = BuildFromTree(Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  // Computed columns (a repeated column too) of a single table are computed
  // above it; a join computes them itself.
  const bool computed = std::any_of(SelectList.begin(), SelectList.end(), [](const TVLMSelectListItem& Item) {
    return Item.IsExpression && Item.ValueExpr;
  });
  if (grouping) {
    root = ComputeGroupedExpressions(std::move(root));
  } else if (computed && root->FIsAOTable) {
    root = std::make_unique<TVLMAOTableExpr>(std::move(root));
  }
  // Each part of WHERE goes to the deepest operator that can evaluate it.
  auto applyWhere = [&] {
    if (SearchCondition) SearchCondition->ApplyFilterParts(root.get(), ParentQueryAO, ParentCursor, true, false);
  };
  applyWhere();
  if (grouping) root = AddGrouping(std::move(root));
  // Rows are copied unless the table itself can be the result; an INTO
  // table always receives a copy.
  const bool finalCopy = (!RequestLive || !IntoTable.empty()) && root->FIsAOTable && TopRowCount < 0;
  root->SetResultFields(SelectList, Distinct && !finalCopy);
  if (grouping) ApplyHaving(*root, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  ApplyOrderBy(*root);
  applyWhere();
  if (SearchCondition && !SearchCondition->IsEmpty() && !AllowNotAppliedConditions)
    throw EVLMException(30144, "Search condition is not applicable");
  if (TopRowCount >= 0) root = ApplyTopRowCount(std::move(root), FirstRowNo, TopRowCount);
  if (finalCopy) {
    root = std::make_unique<TVLMAOTableExpr>(std::move(root));
    root->SetResultFields(SelectList, Distinct);
  }
  return root;
}

// --------------------------------------------------- query expressions

bool TVLMSQLUnion::AllConditionsApplied() { return FRootNode->AllConditionsApplied(); }

std::unique_ptr<TVLMAO> TVLMSQLUnion::BuildAOTree(IVLMQuery* Query, bool RequestLive, TVLMAO* ParentQueryAO,
                                                 TVLMCursor* ParentCursor, bool AllowNotAppliedConditions) {
  ResultDataset = Query;
  std::unique_ptr<TVLMAO> root =
      BuildQueryExprTree(*FRootNode, Query, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  ApplyOrderBy(*root);
  return root;
}

}  // namespace vlm
