// Execution of queries: building the operator tree of a SELECT, locking the
// tables it reads, running it and handing over its result.
#include <algorithm>
#include <cstdlib>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMCast.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/operators/VLMAOSetOps.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "engine/sql/statements/VLMSQLSelect.h"
#include "engine/storage/tables/VLMDatabaseData.h"
#include "engine/storage/tables/VLMTableData.h"
#include "platform/os/Charset.h"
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
  FRerunnable = false;
  FParameterConsts.clear();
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
  const bool keep = !into && Context.IsRoot && !Context.ParentQueryAO && query && PlanCanRerun(root);
  root.FKeepsChild = keep;
  ExecuteLocked(root, Context.IsRoot, Context.ParentQueryAO, Context.ParentCursor);
  if (keep) {
    // The condition is bound to the table's columns now.
    NoteRerunIndex(static_cast<TVLMAOTable&>(*root.FLeftAO));
    // The rows are copied: the table is closed as it would be if the plan
    // were not kept, and opened again by the next run (on the index found).
    root.FLeftAO->CloseTables();
    FRerunnable = true;
    FRerunRequestLive = Context.RequestLive;
    FRerunInMemory = query->InMemory();
  }
  if (Context.IsRoot) SetResultReadOnly(Context, root, into);
}

void TVLMSQLCursorCommand::SetResultReadOnly(TVLMExecContext& Context, TVLMAO& Root, bool Into) {
  Context.ReadOnly = !(Context.RequestLive && (Root.FIsAOTable || Into));
  TVLMTable& result = *Root.ResultDataset();
  result.SetReadOnly(Context.ReadOnly);
  if (result.Handle()) result.Handle()->ReadOnly = Context.ReadOnly;
}

namespace {

// A parameter value a kept plan can take anew: its type alone, not its
// value, shaped the parse (a text may become a LIKE prefix, a NULL an IS
// NULL).
bool RerunnableValue(const TVLMVariant& Value) {
  return !Value.IsNull() && (Value.IsNumericDataType() || Value.IsDateTimeDataType());
}

// Whether every node under Node is a column, a constant, a comparison, a
// logical operator or arithmetic, with the constants that hold parameters
// added to Consts.
bool PlainCondition(TVLMExprNode* Node, std::vector<TVLMExprNodeConst*>& Consts) {
  if (auto* constant = AsConstNode(Node)) {
    if (constant->Parameter) Consts.push_back(constant);
    return true;
  }
  if (!AsFieldNode(Node) && !dynamic_cast<TVLMExprNodeComparison*>(Node) &&
      !dynamic_cast<TVLMExprNodeBoolean*>(Node) && !dynamic_cast<TVLMExprNodeArithmetic*>(Node))
    return false;
  for (const PVLMExprNode& child : Node->Children)
    if (!PlainCondition(child.get(), Consts)) return false;
  return true;
}

// The stored column that a top-level conjunct "column = constant" of Node
// holds equal to a number or date, on Table's cursor; empty for none.
std::string EqualityColumn(TVLMExprNode* Node, TVLMAOTable& Table) {
  if (Node->Operator == doAND && dynamic_cast<TVLMExprNodeBoolean*>(Node)) {
    for (const PVLMExprNode& child : Node->Children)
      if (std::string column = EqualityColumn(child.get(), Table); !column.empty()) return column;
    return {};
  }
  auto* comparison = dynamic_cast<TVLMExprNodeComparison*>(Node);
  if (!comparison || Node->Operator != doEQ || comparison->FQuantifier != qUNDEFINED || Node->ChildCount() != 2)
    return {};
  auto* field = AsFieldNode(Node->Child(0));
  TVLMExprNode* other = Node->Child(1);
  if (!field) {
    field = AsFieldNode(Node->Child(1));
    other = Node->Child(0);
  }
  if (!field || !AsConstNode(other) || field->FGetFromParent) return {};
  const TVLMBaseFieldType type = field->BaseFieldType();
  if (!IsNumericBaseType(type) && !IsDateTimeBaseType(type)) return {};
  const TVLMCursor* cursor = Table.ResultDataset()->Handle();
  const int32_t no = field->FieldNo();
  if (field->LCursor && field->LCursor == cursor) {
    if (no < 0 || no >= cursor->FieldDefs.GetCount()) return {};
    return cursor->FieldDefs.GetFieldDef(no)->Name;
  }
  if (field->LAO == &Table && no >= 0 && no < Table.FieldCount())
    return Table.FFieldLinks[static_cast<size_t>(no)].FieldName;
  return {};
}

}  // namespace

namespace {

// The definitions stamp of the stored table open under Cursor
// (TVLMTableData::DefinitionsStamp), 0 where there is none.
int64_t StoredDefinitionsStamp(TVLMCursor& Cursor) {
  auto* local = CastVia<IVLMLocalCursor, TVLMLocalCursor>(&Cursor);
  TVLMTableData* stored = local ? local->TableData() : nullptr;
  if (!stored) return 0;
  TVLMDatabaseLock lock(stored->DatabaseData);
  return stored->DefinitionsStamp();
}

}  // namespace

bool TVLMSQLCursorCommand::EqualityIndexServes(const TVLMCursor& Cursor, const std::string& Name,
                                               const std::string& Column) {
  const TVLMIndexDef* index = static_cast<const TVLMIndexDef*>(Cursor.IndexDefs.GetDefByName(Name));
  if (!index || index->Temporary || index->ColumnCount() != 1) return false;
  const TVLMIndexColumn& only = *index->GetIndexColumn(0);
  return !only.Descending && SameSQLName(only.FieldName, Column) && Cursor.FieldDefs.GetDefByName(Column);
}

bool TVLMSQLCursorCommand::PlanCanRerun(TVLMAO& Root) {
  const TVLMTableReference* reference = SingleTableReference();
  auto* copy = dynamic_cast<TVLMAOTableExpr*>(&Root);
  if (!reference || !copy || !copy->FLeftAO || !copy->FLeftAO->FIsAOTable || !LLex || LLex->NumCommands() != 1)
    return false;
  auto& table = static_cast<TVLMAOTable&>(*copy->FLeftAO);
  if (table.FDatabase || copy->FFilterExpr || copy->FOrderBy || table.FOrderBy || copy->FDistinctApplied ||
      table.FDistinctApplied || copy->FTopRowCount >= 0 || table.FTopRowCount >= 0)
    return false;
  for (const TVLMFieldLink& link : copy->FFieldLinks)
    if (link.IsExpression || link.Expr) return false;
  std::vector<TVLMExprNodeConst*> consts;
  if (table.FFilterExpr && table.FFilterExpr->Root() && !PlainCondition(table.FFilterExpr->Root(), consts))
    return false;
  // Each marker's value is held by exactly one constant; a value read
  // anywhere else (a name, TOP, ESCAPE) leaves one without.
  const auto& values = LLex->ParamValues();
  if (values.size() != consts.size()) return false;
  for (const auto& value : values) {
    if (!RerunnableValue(*value)) return false;
    if (std::count_if(consts.begin(), consts.end(),
                      [&](const TVLMExprNodeConst* c) { return c->Parameter == value.get(); }) != 1)
      return false;
  }
  FParameterConsts = std::move(consts);
  return true;
}

void TVLMSQLCursorCommand::NoteRerunIndex(TVLMAOTable& Table) {
  FRerunIndexName.clear();
  FRerunIndexColumn.clear();
  FRerunIndexStamp = 0;
  const TVLMCursor* cursor = Table.ResultDataset()->Handle();
  if (!cursor || !Table.FFilterExpr || !Table.FFilterExpr->Root()) return;
  const std::string column = EqualityColumn(Table.FFilterExpr->Root(), Table);
  if (column.empty()) return;
  for (int32_t i = 0; i < cursor->IndexDefs.GetCount(); ++i) {
    const std::string& name = cursor->IndexDefs.GetDef(i)->Name;
    if (!EqualityIndexServes(*cursor, name, column)) continue;
    FRerunIndexName = name;
    FRerunIndexColumn = column;
    return;
  }
}

bool TVLMSQLCursorCommand::Rerun(TVLMExecContext& Context) {
  if (!FRerunnable) return false;
  // Set again only by a run that completes.
  FRerunnable = false;
  IVLMQuery* query = Context.Query;
  const TVLMTableReference* reference = SingleTableReference();
  if (!RootAO || !reference || !query || !Context.IsRoot || Context.ParentQueryAO ||
      Context.RequestLive != FRerunRequestLive || query->InMemory() != FRerunInMemory)
    return false;
  for (const TVLMExprNodeConst* c : FParameterConsts)
    if (!RerunnableValue(*c->Parameter) || c->Parameter->DataType() != c->Value.DataType()) return false;
  TVLMAO& root = *RootAO;
  auto& table = static_cast<TVLMAOTable&>(*root.FLeftAO);
  try {
    // The component set aside by the last run serves while the table's
    // definitions are the same; otherwise a new one is opened and compared.
    if (!table.TakeBack()) {
      std::unique_ptr<TVLMDatabase> none;
      std::unique_ptr<TVLMTable> fresh;
      OpenStatementTable(query, "", reference->InMemory, reference->Password, reference->TableName, none, fresh);
      if (!FRerunIndexName.empty()) fresh->SetIndexName(plat::os::AnsiToUtf8(FRerunIndexName));
      if (!table.Reopen(std::move(fresh))) return false;
    }
    // The index may have been dropped and made anew on other columns. What
    // that asks follows from the stored table's definitions alone: while
    // their stamp stays where the index last served, it serves.
    if (!FRerunIndexName.empty()) {
      TVLMCursor& cursor = *table.ResultDataset()->Handle();
      const int64_t stamp = StoredDefinitionsStamp(cursor);
      if (stamp == 0 || stamp != FRerunIndexStamp) {
        if (!EqualityIndexServes(cursor, FRerunIndexName, FRerunIndexColumn)) {
          FRerunIndexStamp = 0;
          table.CloseTables();
          return false;
        }
        FRerunIndexStamp = stamp;
      }
    }
  } catch (...) {
    // A table that no longer opens is reported by the run that parses anew.
    return false;
  }
  for (TVLMExprNodeConst* c : FParameterConsts) c->Value.Assign(*c->Parameter, true);
  RowsAffected = 0;
  FResultStayedOpen = false;
  try {
    RunLocked(root, [&] { FResultStayedOpen = root.Rematerialize(nullptr, nullptr); });
  } catch (...) {
    try {
      table.CloseTables();
    } catch (...) {
    }
    throw;
  }
  table.SetAside();
  FRerunnable = true;
  SetResultReadOnly(Context, root, false);
  return true;
}

void TVLMSQLCursorCommand::ExecuteLocked(TVLMAO& Root, bool IsRoot, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  RunLocked(Root, [&] { Root.Execute(IsRoot, ParentQueryAO, ParentCursor); });
}

void TVLMSQLCursorCommand::RunLocked(TVLMAO& Root, const std::function<void()>& Run) {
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
    Run();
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

const TVLMTableReference* TVLMSQLSelect::SingleTableReference() const {
  if (FromTables.size() != 1) return nullptr;
  const TVLMTableReference& reference = *FromTables[0];
  if (reference.TableType != attTable || !reference.DatabaseName.empty()) return nullptr;
  return &reference;
}

// --------------------------------------------------- query expressions

const TVLMTableReference* TVLMSQLUnion::SingleTableReference() const {
  if (FRootNode->NodeType != qetSelect || !FRootNode->SelectCommand) return nullptr;
  return FRootNode->SelectCommand->SingleTableReference();
}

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
