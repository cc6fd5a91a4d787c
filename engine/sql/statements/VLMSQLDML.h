#pragma once
// The data-changing statements: INSERT, UPDATE and DELETE.
//
// They change rows only through a table component on the target table
// (Insert, Edit, Post, Delete), so that defaults, autoincrement values,
// constraints, record locks and the multi-user checks of the dataset layer
// apply exactly as to an edit in the program. Each counts the rows it
// changed in RowsAffected; none has a result set.
//
// INSERT [INTO] [MEMORY] [db.]table [PASSWORD 'p'] [(columns)]
//        VALUES (v, ...) [, (v, ...) ...]  |  [(] SELECT ... [)]
//   Every VALUES row is checked before anything is written: against the
//   column list when there is one (20259 with that row's counts and the
//   place of its "("), and against the table's columns when there is none
//   (a row may give fewer values than the table has columns, never more).
//   A SELECT's column count is checked the same way before a row is copied.
//   The SELECT's rows are copied from a result the SELECT made for itself,
//   so INSERT INTO t SELECT * FROM t copies each row of t once.
//
// UPDATE [MEMORY] [db.]table [alias] [PASSWORD 'p'] SET c = v [, ...]
//        | SET (c, ...) = (subquery)  [WHERE ...]
//   The row form takes the first row of the subquery (NULLs when it has
//   none); its column count must equal the SET list's (20259).
//   A SET column may be written table.column with the table's own name (not
//   its alias). All values of a row are computed from the row as it was
//   before any of them is stored (SET a = b, b = a swaps).
//
// DELETE FROM table ... is read as SELECT * FROM table ...
//
// UPDATE and DELETE find their rows by an internal SELECT that must stay a
// live view of one stored table; a statement whose FROM, grouping or
// DISTINCT would make that a copy (DELETE FROM t, u ...) raises 20992
// before anything changes. The qualifying rows are listed before the first
// one is changed, so a change that makes a row qualify again never visits
// it twice, with or without an index on the condition.
//
// Atomicity. Outside a transaction each statement writes its rows to a
// table of a database file as one batch of the storage layer: a failure in
// any row cancels the batch, and none of the statement's rows stays (a
// MEMORY table keeps the rows written before the failure). Inside a transaction the rows written
// before the failure stay in the transaction, which undoes them on
// ROLLBACK. An UPDATE outside a transaction that meets a record or table
// locked by another session, or a record another session changed or
// deleted (dataset codes -4, -6, -12, -13), is tried again up to 15 times
// from the start, its count from 0; every other error is raised at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/VLMSQLCommand.h"

namespace vlm {

class TVLMExpression;
class TVLMSQLSelect;

// A statement whose rows cannot be changed in place (argument: INSERT,
// UPDATE or DELETE).
inline constexpr int32_t VLMErrNotOneStoredTableCode = 20992;
inline constexpr const char* SVLMNotOneStoredTable =
    "%s needs the rows of one stored table; a join, a derived table, grouping or DISTINCT is not allowed here";

// How often and how far apart an UPDATE outside a transaction is tried.
inline constexpr int32_t VLMUpdateAttempts = 15;
inline constexpr uint32_t VLMUpdateRetryDelayMS = 100;

// Whether a dataset error code is another session's lock or change: a
// record or table locked (-12, -13), the record changed or deleted since it
// was read (-4, -6).
bool IsRetriedOutcome(int32_t Code);

// Runs Attempt; while it fails with an EVLMEngineError of a retried outcome
// and fewer than Attempts runs were made, waits DelayMS and runs it again.
// Any other error, and the error of the last run, is raised. Attempt starts
// its work (and its count) from the beginning each time.
void RunStatementAttempts(int32_t Attempts, uint32_t DelayMS, const std::function<void()>& Attempt);

// The values of one VALUES row and where its "(" stands.
struct TVLMInsertRow {
  std::vector<std::unique_ptr<TVLMExpression>> Values;
  int32_t LineNum = 0;
  int32_t ColumnNum = 0;
};

class TVLMSQLInsert : public TVLMSQLCommand {
public:
  TVLMSQLInsert(TVLMLexer* Lexer, IVLMQuery* Query);
  ~TVLMSQLInsert() override;

  std::string TableName, DatabaseFileName, Password;
  std::vector<std::string> FieldNames;  // empty: no column list
  std::vector<TVLMInsertRow> FieldValues;
  std::unique_ptr<TVLMSQLSelect> InternalSelecter;

  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;

private:
  void ParseColumnList();
  void ParseValues();
  void ParseSelect();
  // 20260 for a token left in the command.
  void RaiseIfTokensLeft() const;
  // The place of the SELECT, for its column-count error.
  int32_t FSelectLine = 0, FSelectColumn = 0;
};

class TVLMSQLUpdate : public TVLMSQLCommand {
public:
  TVLMSQLUpdate(TVLMLexer* Lexer, IVLMQuery* Query);
  ~TVLMSQLUpdate() override;

  std::string DatabaseFileName, TableName, Password;
  std::vector<std::string> FieldNames;
  std::vector<std::unique_ptr<TVLMExpression>> FieldValues;
  bool IsFieldValuesSubquery = false;
  std::unique_ptr<TVLMExpression> FieldValuesSubqueryExpr;
  std::unique_ptr<TVLMSQLSelect> InternalSelecter;
  std::unique_ptr<TVLMLexer> FSelectLexer;
  std::string FTablePseudonym;

  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;

private:
  // A SET column at the current token, table.column allowed for the
  // table's own name; leaves the lexer on the token after it.
  std::string ParseSetColumn(int32_t EqualsCode);
  void BuildSelect(const TToken& At);
  // The place of the row subquery, for its column-count error.
  int32_t FSubqueryLine = 0, FSubqueryColumn = 0;
};

class TVLMSQLDelete : public TVLMSQLCommand {
public:
  TVLMSQLDelete(TVLMLexer* Lexer, IVLMQuery* Query);
  ~TVLMSQLDelete() override;

  std::unique_ptr<TVLMSQLSelect> InternalSelecter;
  std::unique_ptr<TVLMLexer> FSelectLexer;
  std::string TableName;
  bool FullDelete = false;

  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;
};

}  // namespace vlm
