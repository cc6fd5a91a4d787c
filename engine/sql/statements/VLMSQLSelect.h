#pragma once
// Queries: a query expression of SELECT blocks joined by UNION, EXCEPT
// (MINUS) and INTERSECT (TVLMSQLUnion over a tree of TVLMQueryExprNode), and
// each block (TVLMSQLSelect) with its select list, FROM references, WHERE,
// GROUP BY, HAVING and ORDER BY.
//
// Parsing. INTERSECT binds tighter than UNION and EXCEPT; all are
// left-associative. An ORDER BY that stands after the last block of a set
// operation orders the whole expression (it is taken from the block). INTO
// is allowed only in a single SELECT block (20272 otherwise). Clauses of a
// block come in the fixed order SELECT [ALL|DISTINCT] [TOP n[, m]] list
// [INTO ...] FROM ... [WHERE] [GROUP BY] [HAVING] [ORDER BY]. The lexer is
// left on the first token after the query; the processor raises 20260 for
// anything left in the command (VLMSQLSelectEntry.h is its door here).
//
// Execution (ExecSQL) builds a tree of query operators (VLMRelationalAlgebra.h)
// over table components, takes shared locks on the tables it reads, runs the
// tree and keeps the root's result dataset as the statement's result until
// the next run or the statement's end:
//   - a single table without computed columns can stay the result itself
//     (RequestLive): WHERE becomes its SQL filter, the select list its
//     projection, ORDER BY its index and DISTINCT its distinct view; edits
//     through the result change the table;
//   - otherwise the rows are copied into a temporary table (read-only
//     result), or into the INTO table.
//   - with GROUP BY, HAVING or an aggregate the grouping operator
//     (VLMAOGroupBy.h) produces one row per group; WHERE filters the rows
//     below it and HAVING stays at it;
//   - joins are built from the FROM list (VLMSQLSelectFrom.cpp,
//     VLMAOJoin.h) and copied;
//   - set operations and TOP run as operators of their own (VLMAOSetOps.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/operators/VLMQueryTypes.h"
#include "engine/sql/operators/VLMRelationalAlgebra.h"
#include "engine/sql/statements/VLMSQLCommand.h"

namespace vlm {

class TVLMSQLUnion;
class TVLMTableReference;


// A statement with a result set.
class TVLMSQLCursorCommand : public TVLMSQLCommand {
public:
  using TVLMSQLCommand::TVLMSQLCommand;
  ~TVLMSQLCursorCommand() override;
  TVLMSQLCursorCommand* AsCursorCommand() override { return this; }

  IVLMQuery* ResultDataset = nullptr;  // the query the tree is built for
  std::string IntoDatabase, IntoTable;
  bool IntoImmediate = false;
  std::vector<TVLMSortSpecification> OrderBySpecs;
  int32_t OrderBySpecsCount() const { return static_cast<int32_t>(OrderBySpecs.size()); }
  std::unique_ptr<TVLMAO> RootAO;

  void ExecSQL(TVLMExecContext& Context) override;
  TVLMCursor* GetResultCursor() override;
  TVLMTable* GetResultDataset() override;
  virtual bool AllConditionsApplied() = 0;
  virtual std::unique_ptr<TVLMAO> BuildAOTree(IVLMQuery* Query, bool RequestLive, TVLMAO* ParentQueryAO,
                                              TVLMCursor* ParentCursor, bool AllowNotAppliedConditions) = 0;

  // Opens Root's tables, takes their shared locks, runs Root and gives the
  // locks back (also when the run fails): 20225, 20226, 20227.
  void ExecuteLocked(TVLMAO& Root, bool IsRoot, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor);

  // A prepared query runs again with other parameter values. The plan of
  // the last run serves when that run copied the rows of one stored table
  // of the query's database, filtered by a condition of columns, constants
  // and parameters only (no ORDER BY, DISTINCT, TOP, INTO or computed
  // column), every parameter a number or date, not NULL, that the
  // condition holds as a constant; and now the parameters keep their
  // types, the settings are the same and the table, opened afresh as a
  // run opens it, has the same columns. The constants then take the values
  // the lexer holds (rebound by the processor), and the table is read and
  // its rows copied into a new result as before, under the same locks.
  // False, with nothing run, when the plan does not serve: the statement
  // is parsed anew, as it always is otherwise.
  bool Rerun(TVLMExecContext& Context);
  // After a Rerun that returned true: whether the result stayed open with
  // the cursor and definitions of the run before.
  bool ResultStayedOpen() const { return FResultStayedOpen; }
  // The one stored table of the query's database that a single SELECT
  // block reads; nullptr for anything else.
  virtual const TVLMTableReference* SingleTableReference() const { return nullptr; }
  // The index a run again reads its table in (ANSI name), empty for none.
  const std::string& RerunIndexName() const { return FRerunIndexName; }

private:
  // Whether Root, just built for a root run, is a plan Rerun can use; it
  // notes the constants that hold the parameters.
  bool PlanCanRerun(TVLMAO& Root);
  // The result of a root run: read-only unless live.
  static void SetResultReadOnly(TVLMExecContext& Context, TVLMAO& Root, bool Into);
  void RunLocked(TVLMAO& Root, const std::function<void()>& Run);

  bool FRerunnable = false;
  bool FRerunRequestLive = false;
  bool FRerunInMemory = false;
  bool FResultStayedOpen = false;
  std::vector<TVLMExprNodeConst*> FParameterConsts;
  // The index a run again reads the table in, empty for none: a stored,
  // ascending index of one column that the condition holds equal to a
  // value (a conjunct "column = value"). Its equal keys list their rows in
  // address order, the order of a read without an index, so the rows come
  // in the same order; the search for them walks on from the row found
  // instead of searching the table again for the next one.
  std::string FRerunIndexName;
  std::string FRerunIndexColumn;
  // The stored table's definitions stamp at which the index last served a
  // run again (0: not known to serve).
  int64_t FRerunIndexStamp = 0;
  // Notes the index a run again reads Table by, after a run that bound the
  // condition to Table's columns.
  void NoteRerunIndex(TVLMAOTable& Table);
  // Whether the table's open cursor has index Name of the one column Column,
  // stored and ascending.
  static bool EqualityIndexServes(const TVLMCursor& Cursor, const std::string& Name, const std::string& Column);

public:
  // ORDER BY at the current token (ORDER).
  void ParseOrderBy();
  // Orders Root by OrderBySpecs.
  void ApplyOrderBy(TVLMAO& Root);
};

// One FROM item: a table, a join of two references, or a derived table.
class TVLMTableReference {
public:
  TVLMTableReference();
  ~TVLMTableReference();
  TVLMTableReference(const TVLMTableReference&) = delete;
  TVLMTableReference& operator=(const TVLMTableReference&) = delete;

  TVLMTableType TableType = attTable;
  std::string DatabaseName;  // another database file
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
  bool InMemory = false;
  bool NaturalJoin = false;
  TVLMJoinType JoinType = ajtInner;
  std::unique_ptr<TVLMTableReference> LeftTable, RightTable;
  std::vector<std::string> UsingFields;
  std::unique_ptr<TVLMExpression> SearchCondition;  // ON
  std::unique_ptr<TVLMSQLUnion> SubQuery;
  std::unique_ptr<TVLMDatabase> ExternalDBToFree;

  // This reference's content becomes the left operand of a join with
  // RightNode.
  void MakeJoin(std::unique_ptr<TVLMTableReference> RightNode, TVLMJoinType JType, bool IsNatural,
                std::vector<std::string> Fields, std::unique_ptr<TVLMExpression> OnCondition);
  void MakeSubQuery(TVLMLexer* Lexer, IVLMQuery* Query);
};

class TVLMSQLSelect : public TVLMSQLCursorCommand {
public:
  using TVLMSQLCursorCommand::TVLMSQLCursorCommand;
  ~TVLMSQLSelect() override;

  bool Distinct = false;
  int32_t TopRowCount = -1;
  int32_t FirstRowNo = -1;
  bool AllFields = false;
  std::vector<TVLMSelectListItem> SelectList;  // expressions owned here
  int32_t SelectListCount() const { return static_cast<int32_t>(SelectList.size()); }
  std::vector<std::unique_ptr<TVLMTableReference>> FromTables;
  int32_t FromTablesCount() const { return static_cast<int32_t>(FromTables.size()); }
  std::unique_ptr<TVLMExpression> SearchCondition;  // WHERE
  TVLMFields GroupByFields;
  std::unique_ptr<TVLMExpression> HavingCondition;
  bool FSubqueryHasNotAppliedConditions = false;

  void Parse() override;
  bool AllConditionsApplied() override;
  std::unique_ptr<TVLMAO> BuildAOTree(IVLMQuery* Query, bool RequestLive, TVLMAO* ParentQueryAO,
                                      TVLMCursor* ParentCursor, bool AllowNotAppliedConditions) override;
  const TVLMTableReference* SingleTableReference() const override;
  // The operator of a derived table (a query in FROM), named by the
  // reference's alias; conditions of the query that found no operator are
  // remembered (AllConditionsApplied). Conditions of this block never go
  // into it: it is read through an operator of its own
  // (VLMSQLSelectDerived.cpp).
  std::unique_ptr<TVLMAO> BuildDerivedTable(TVLMTableReference& Reference, IVLMQuery* Query,
                                            TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                            bool AllowNotAppliedConditions);

  // FROM: the operator tree of the FROM list (VLMSQLSelectFrom.cpp). The
  // items are joined left-deep; equalities of WHERE between two items
  // become join columns, ON conditions go to their joins, select aliases in
  // WHERE and ON stand for the columns they name.
  std::unique_ptr<TVLMAO> BuildFromTree(IVLMQuery* Query, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor,
                                        bool AllowNotAppliedConditions);

private:
  struct TFromLeaf {
    const TVLMTableReference* Reference;
    std::unique_ptr<TVLMAO> AO;
  };
  // The operators of the tables and derived tables under Reference.
  void BuildFromLeaves(TVLMTableReference& Reference, std::vector<TFromLeaf>& Leaves, IVLMQuery* Query,
                       TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool AllowNotAppliedConditions);
  // Reference as an operator over the leaves built for it. An inner join
  // under an inner join leaves the ON parts it cannot place in its
  // reference for the join above (LeftoversGoUp).
  std::unique_ptr<TVLMAO> AssembleReference(TVLMTableReference& Reference, std::vector<TFromLeaf>& Leaves,
                                            TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool LeftoversGoUp);
  bool QueryInMemory() const;
  void ParseSelectItem();
  void ParseInto();
  void ParseFromList();
  std::unique_ptr<TVLMTableReference> ParseTableReference();
  void ParseJoins(TVLMTableReference& Reference);
  // WHERE and ON resolve select aliases when the tree is built, where the
  // tables' own columns are known; HAVING here.
  std::unique_ptr<TVLMExpression> ParseCondition(bool ReplaceAliases = false);

  // Grouping (VLMSQLSelectGroup.cpp): whether the block groups (GROUP BY,
  // an aggregate in the select list, or HAVING); the operator that computes
  // select expressions a GROUP BY names by their alias; the grouping
  // operator over Root; HAVING placed at the grouping operator.
  bool GroupingNeeded() const;
  std::unique_ptr<TVLMAO> ComputeGroupedExpressions(std::unique_ptr<TVLMAO> Root);
  std::unique_ptr<TVLMAO> AddGrouping(std::unique_ptr<TVLMAO> Root);
  void ApplyHaving(TVLMAO& Root, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool AllowNotAppliedConditions);
};

// A node of a query expression: a SELECT block, or a set operation over two
// nodes.
class TVLMQueryExprNode {
public:
  TVLMQueryExprType NodeType = qetSelect;
  std::unique_ptr<TVLMQueryExprNode> Left, Right;
  bool All = false;
  bool Corresponding = false;
  std::vector<std::string> CorrespondingFields;
  std::unique_ptr<TVLMSQLSelect> SelectCommand;

  // The node's content moves into a new Left; the node becomes an operation
  // of NewType over it and RightNode.
  void AddNode(TVLMQueryExprType NewType, std::unique_ptr<TVLMQueryExprNode> RightNode, bool bAll,
               bool bCorresponding, std::vector<std::string> ColumnList);
  bool AllConditionsApplied();
  bool HasInto() const;
};

class TVLMSQLUnion : public TVLMSQLCursorCommand {
public:
  using TVLMSQLCursorCommand::TVLMSQLCursorCommand;
  ~TVLMSQLUnion() override;

  std::unique_ptr<TVLMQueryExprNode> FRootNode;

  void Parse() override;
  bool AllConditionsApplied() override;
  std::unique_ptr<TVLMAO> BuildAOTree(IVLMQuery* Query, bool RequestLive, TVLMAO* ParentQueryAO,
                                      TVLMCursor* ParentCursor, bool AllowNotAppliedConditions) override;
  const TVLMTableReference* SingleTableReference() const override;

private:
  std::unique_ptr<TVLMQueryExprNode> ParseQueryExpression();
  std::unique_ptr<TVLMQueryExprNode> ParseTerm();
  std::unique_ptr<TVLMQueryExprNode> ParsePrimary();
  // The operator at the current token, its quantifier and correspondence,
  // and the right operand read by Operand; Node becomes the operation.
  void ParseSetOperation(TVLMQueryExprNode& Node, TVLMQueryExprType Type,
                         std::unique_ptr<TVLMQueryExprNode> (TVLMSQLUnion::*Operand)());
  void ParseCorrespondence(bool& Corresponding, std::vector<std::string>& Fields);
};

}  // namespace vlm
