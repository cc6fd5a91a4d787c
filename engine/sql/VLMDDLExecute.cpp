// Execution of the table, index and transaction statements. The table and
// index statements run on the table component; until it is part of the
// engine they raise VLMErrStatementNotAvailable.
#include "engine/sql/VLMDDLStatements.h"
#include "engine/sql/VLMSQLProcessor.h"

namespace vlm {

void TVLMDDLCreateTable::ExecSQL(IVLMQuery*, bool, bool, bool&, TVLMAO*, TVLMCursor*) {
  RaiseStatementNotAvailable("CREATE TABLE");
}
void TVLMDDLDropTable::ExecSQL(IVLMQuery*, bool, bool, bool&, TVLMAO*, TVLMCursor*) {
  RaiseStatementNotAvailable("DROP TABLE");
}
void TVLMDDLTruncateTable::ExecSQL(IVLMQuery*, bool, bool, bool&, TVLMAO*, TVLMCursor*) {
  RaiseStatementNotAvailable("TRUNCATE");
}
void TVLMDDLAlterTable::ExecSQL(IVLMQuery*, bool, bool, bool&, TVLMAO*, TVLMCursor*) {
  RaiseStatementNotAvailable("ALTER TABLE");
}
void TVLMDDLCreateIndex::ExecSQL(IVLMQuery*, bool, bool, bool&, TVLMAO*, TVLMCursor*) {
  RaiseStatementNotAvailable("CREATE INDEX");
}
void TVLMDDLDropIndex::ExecSQL(IVLMQuery*, bool, bool, bool&, TVLMAO*, TVLMCursor*) {
  RaiseStatementNotAvailable("DROP INDEX");
}

void TVLMSQLStartTransaction::ExecSQL(IVLMQuery* Query, bool, bool, bool&, TVLMAO*, TVLMCursor*) {
  QueryDatabase(*Query).StartTransaction();
}

void TVLMSQLCommit::ExecSQL(IVLMQuery* Query, bool, bool, bool&, TVLMAO*, TVLMCursor*) {
  QueryDatabase(*Query).Commit(FFlush);
}

void TVLMSQLRollback::ExecSQL(IVLMQuery* Query, bool, bool, bool&, TVLMAO*, TVLMCursor*) {
  QueryDatabase(*Query).Rollback();
}

}  // namespace vlm
