#pragma once
// TVLMSQLProcessor: runs the SQL text of one query component.
//
// The text is a script: the lexer cuts it into commands at ";". The
// processor parses the first command, runs it at once, then parses and runs
// the next, so a later statement may use a table an earlier one created.
// Only the statement being run exists at any time.
//
// A script is not a transaction: an error ends it at once, and the
// statements before it stay done.
//
// A run again of the same text (a prepared query whose parameters changed)
// first offers the last statement its plan (TVLMSQLCursorCommand::Rerun):
// a one-statement SELECT that copies the rows of one table by a condition
// on its parameters takes the new values into the statement it parsed and
// runs as before; anything else is parsed and run anew.
//
// Dispatch on the first token of a command:
//   ALTER TABLE, CREATE TABLE, CREATE [UNIQUE] INDEX, DROP TABLE, DROP INDEX,
//   RENAME [TABLE], TRUNCATE, START, COMMIT, ROLLBACK: the table, index and
//   transaction statements (VLMDDLStatements.h);
//   SELECT and "(": a query expression (VLMSQLSelectEntry.h);
//   INSERT, UPDATE, DELETE: the data statements (VLMSQLDML.h).
// Errors of the dispatch (EVLMException):
//   30145 "Blank SQL command"           the script holds no command at all
//   30146 "Blank SQL command"           a command without tokens
//   30147/30149/30151 "Object type keyword expected, but '%s' found at line
//         %d, column %d"                after CREATE, DROP, ALTER
//   30148/30150/30152/30353 "Unexpected end of SQL command found at line %d,
//         column %d"                    CREATE, DROP, ALTER, RENAME alone
//   30153 "SQL token expected, but '%s' found at line %d, column %d"
//                                       another reserved word first
//   30154 (same text)                   any other token first
//   20260 "End of SQL command expected, but '%s' found at line %d, column
//         %d"                           tokens left after a query expression
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/components/VLMSQLProcessorIntf.h"
#include "engine/foundation/VLMSQLParams.h"
#include "engine/sql/lexer/VLMLexer.h"
#include "engine/sql/statements/VLMSQLCommand.h"

namespace vlm {

class TVLMCursor;
class TVLMDatabase;

// The database component the statements of Query work through; none:
// EVLMException 20991 "No database component for '%s'" (the query's
// database name).
IVLMDatabase& QueryDatabase(IVLMQuery& Query);

// A new database component without owner for a statement that reaches
// another database file: named Prefix and a new GUID (again with a new GUID
// while the session refuses the name), in Query's session, silent. With
// CopyQuerySettings it takes MultiUser and DisableTempFiles of the query's
// database component, else only DisableTempFiles.
std::unique_ptr<TVLMDatabase> CreateStatementDatabase(IVLMQuery& Query, const char* Prefix,
                                                      const std::string& DatabaseFileName,
                                                      const std::string& Password, bool CopyQuerySettings);

class TVLMSQLProcessor : public IVLMSQLProcessor {
public:
  // Query is the query component whose text runs (not owned; its database
  // name, session and InMemory choose where the statements work).
  explicit TVLMSQLProcessor(IVLMQuery* Query);
  ~TVLMSQLProcessor() override;
  TVLMSQLProcessor(const TVLMSQLProcessor&) = delete;
  TVLMSQLProcessor& operator=(const TVLMSQLProcessor&) = delete;

  IVLMQuery* VLMQuery;

  // Stores the script; nothing is parsed.
  void PrepareStatement(std::string_view SQLText) override;
  const std::string& SqlText() const { return FSqlText; }
  // Runs every statement of the script; the result cursor of the last one,
  // moved to its first record, or nullptr when it has no result set. The
  // cursor belongs to the processor and lives until the next run.
  TVLMCursor* OpenQuery() override;
  // OpenQuery without a result.
  void ExecuteQuery() override;

  // Set by the last statement run: whether its result is read-only.
  bool ReadOnly() const override { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool RequestLive() const override { return FRequestLive; }
  void SetRequestLive(bool Value) override { FRequestLive = Value; }
  bool InMemory() const override { return FInMemory; }
  void SetInMemory(bool Value) override { FInMemory = Value; }
  // The sum of the statements' counts of the last run.
  int64_t RowsAffected() const override { return FRowsAffected; }
  // The values of the ":name" and "?" markers, read when a run starts.
  TVLMSQLParams& SQLParams() override { return FSQLParams; }
  uint64_t ResultGeneration() const override { return FResultGeneration; }
  // The statement last parsed (nullptr before a run).
  TVLMSQLCommand* CurrentStatement() const { return FQuery.get(); }

private:
  // A prepared SELECT runs again on its last plan with the parameter values
  // of now (TVLMSQLCursorCommand::Rerun); false when it cannot, with
  // nothing run.
  bool RunAgain(bool& StayedOpen);
  // The last statement's result cursor at its first record, or nullptr.
  TVLMCursor* ResultCursor();
  // Parses the next command into FQuery; false when none is left.
  bool ParseNextStatement();
  std::unique_ptr<TVLMSQLCommand> CreateStatement(TToken& First);
  // A query expression must use up its command (20260).
  std::unique_ptr<TVLMSQLCommand> CheckQueryEnd(std::unique_ptr<TVLMSQLCommand> Query);

  bool FReadOnly = false;
  bool FRequestLive = false;
  bool FInMemory = false;
  int64_t FRowsAffected = 0;
  uint64_t FResultGeneration;
  std::unique_ptr<TVLMLexer> FLex;
  std::string FSqlText;
  TVLMSQLParams FSQLParams;
  std::unique_ptr<TVLMSQLCommand> FQuery;
};

}  // namespace vlm
