/*
 * Turns the stored SQL text into statement objects, runs them in order and hands out the cursor of
 * the last one. OpenQuery first tries to run the kept statement again with new parameter values;
 * failing that, it scans the text anew and parses and executes one command after another, adding
 * up their row counts. The statement reads the lexer's tokens, so it is dropped before the lexer.
 * Two free functions give statements the query's own database component or a separate one.
 */
#include "engine/sql/statements/VLMSQLProcessor.h"

#include <atomic>
#include <utility>

#include "engine/components/VLMDatabase.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/lexer/VLMSQLMessages.h"
#include "engine/sql/statements/VLMDDLStatements.h"
#include "engine/sql/statements/VLMSQLDML.h"
#include "engine/sql/statements/VLMSQLSelect.h"
#include "engine/sql/statements/VLMSQLSelectEntry.h"
#include "engine/storage/tables/VLMCursor.h"
#include "platform/os/Charset.h"

namespace vlm {

namespace {
constexpr const char* kObjectTypeExpected = "Object type keyword expected, but '%s' found at line %d, column %d";

// Numbers for results, unique among all processors of the process.
uint64_t NewResultGeneration() {
  // The static is set up once for the process, and the atomic increment gives concurrent
  // processors different numbers. The first one handed out is 1, so 0 never names a result.
  static std::atomic<uint64_t> last{0};
  return ++last;
}
}  // namespace

// Turns a missing component into error 20991, so callers get a reference and need no null check.
IVLMDatabase& QueryDatabase(IVLMQuery& Query) {
  IVLMDatabase* database = Query.Database();
  if (!database) throw EVLMException(20991, "No database component for '%s'", {Query.DatabaseName()});
  return *database;
}

// The caller owns the component, which is set up but not opened here. The temporary-file setting
// is copied whenever the query has a database, the multi-user setting only with CopyQuerySettings;
// without a database both keep their defaults.
std::unique_ptr<TVLMDatabase> CreateStatementDatabase(IVLMQuery& Query, const char* Prefix,
                                                      const std::string& DatabaseFileName,
                                                      const std::string& Password, bool CopyQuerySettings) {
  auto database = std::make_unique<TVLMDatabase>();
  if (IVLMDatabase* own = Query.Database()) {
    if (CopyQuerySettings) database->SetMultiUser(own->MultiUser());
    database->SetDisableTempFiles(own->DisableTempFiles());
  }
  database->SetDatabaseFileName(DatabaseFileName);
  // The session comes before the database name, because the name has to be unique among the
  // components of that session.
  database->SetSessionName(Query.SessionName());
  for (;;) {
    try {
      database->SetDatabaseName(MakeUniqueName(Prefix));
      break;
    } catch (const plat::os::Exception&) {
      // Another component of the session has that name: a new GUID.
    }
  }
  database->SetPassword(plat::os::AnsiToUtf8(Password));
  database->SetSilentMode(true);
  return database;
}

TVLMSQLProcessor::TVLMSQLProcessor(IVLMQuery* Query) : VLMQuery(Query), FResultGeneration(NewResultGeneration()) {}

TVLMSQLProcessor::~TVLMSQLProcessor() {
  // The statement reads the lexer's tokens until it is gone.
  FQuery.reset();
  FLex.reset();
}

// Only stores the text. Syntax errors appear when OpenQuery runs, and a kept statement is compared
// with this text there.
void TVLMSQLProcessor::PrepareStatement(std::string_view SQLText) { FSqlText = SQLText; }

TVLMCursor* TVLMSQLProcessor::OpenQuery() {
  // Counts add up over the commands of one run: an INSERT of 3 rows followed by an UPDATE of 5
  // gives 8. If a later command fails, the sum so far remains.
  FRowsAffected = 0;
  // A run that fails or gives another result leaves a new number.
  const uint64_t last = std::exchange(FResultGeneration, NewResultGeneration());
  if (bool stayedOpen = false; RunAgain(stayedOpen)) {
    // Only a result that stayed open gets its old number back; any other outcome keeps the new one
    // taken above.
    if (stayedOpen) FResultGeneration = last;
    return ResultCursor();
  }
  FQuery.reset();
  FLex.reset();
  FLex = std::make_unique<TVLMLexer>(FSqlText, &FSQLParams, false);
  // Each pass replaces FQuery, so after the loop it holds the last command, whose cursor is the
  // result.
  while (ParseNextStatement()) {
    TVLMExecContext context{.Query = VLMQuery, .IsRoot = true, .RequestLive = FRequestLive, .ReadOnly = FReadOnly};
    FQuery->ExecSQL(context);
    // ReadOnly goes in and comes back out, so a value changed by one command is what the next
    // command starts with.
    FReadOnly = context.ReadOnly;
    FRowsAffected += FQuery->RowsAffected;
  }
  return ResultCursor();
}

TVLMCursor* TVLMSQLProcessor::ResultCursor() {
  if (!FQuery) return nullptr;
  TVLMCursor* cursor = FQuery->GetResultCursor();
  // A result kept open from the run before may stand on any row, so the cursor is put on the first
  // one each time.
  if (cursor) cursor->InternalFirst();
  return cursor;
}

bool TVLMSQLProcessor::RunAgain(bool& StayedOpen) {
  TVLMSQLCursorCommand* statement = FQuery ? FQuery->AsCursorCommand() : nullptr;
  // The kept tokens fit only the text they were scanned from. A changed text, a failed earlier run
  // or a statement that is not a cursor command sends OpenQuery the full way.
  if (!statement || !FLex || FLex->SQL() != FSqlText) return false;
  try {
    // Puts the new parameter values into the tokens already scanned, which the kept statement
    // reads, so the text need not be scanned again.
    FLex->RebindParams(&FSQLParams);
  } catch (...) {
    // As a scan of the text that misses a value.
    FQuery.reset();
    FLex.reset();
    throw;
  }
  TVLMExecContext context{.Query = VLMQuery, .IsRoot = true, .RequestLive = FRequestLive, .ReadOnly = FReadOnly};
  // On false nothing has been added to FRowsAffected or taken into FReadOnly, so the full run
  // starts from the same state.
  if (!statement->Rerun(context)) return false;
  StayedOpen = statement->ResultStayedOpen();
  FReadOnly = context.ReadOnly;
  FRowsAffected += FQuery->RowsAffected;
  return true;
}

// The cursor is ignored, but the statement and its result stay in FQuery until the next run.
void TVLMSQLProcessor::ExecuteQuery() { OpenQuery(); }

bool TVLMSQLProcessor::ParseNextStatement() {
  if (FLex->NumCommands() == 0) throw EVLMException(30145, SVLMSQLBlankCommand);
  // At the end of the text this returns before FQuery is touched, which keeps the last statement
  // and its result alive.
  if (!FLex->GetNextCommand()) return false;
  // Dropped before the next one is built, so if CreateStatement throws, no earlier statement is
  // left to be taken for the current one.
  FQuery.reset();
  TToken first;
  if (!FLex->GetCurrentToken(first)) throw EVLMException(30146, SVLMSQLBlankCommand);
  FQuery = CreateStatement(first);
  return true;
}

std::unique_ptr<TVLMSQLCommand> TVLMSQLProcessor::CreateStatement(TToken& First) {
  TVLMLexer* lex = FLex.get();
  // The object word after CREATE, DROP and ALTER; the lexer stays on it.
  auto objectWord = [&](int32_t EndCode, int32_t OtherCode) -> TReservedWord {
    TToken next;
    if (!lex->GetNextToken(next)) throw EVLMException(EndCode, SVLMSQLUnexpectedEnd, {First.LineNum, First.ColumnNum});
    if (next.TokenType != tktReservedWord) {
      throw EVLMException(OtherCode, kObjectTypeExpected, {next.Text, next.LineNum, next.ColumnNum});
    }
    return next.ReservedWord;
  };
  // Returns the exception instead of throwing it, so the throw stands at the call and visibly ends
  // the branch. The token is read again because objectWord hands back only its reserved word.
  auto objectExpected = [&](int32_t Code) {
    TToken current;
    lex->GetCurrentToken(current);
    return EVLMException(Code, kObjectTypeExpected, {current.Text, current.LineNum, current.ColumnNum});
  };

  if (First.TokenType == tktLeftParenthesis) return CheckQueryEnd(CreateSQLUnion(lex, VLMQuery));
  if (First.TokenType != tktReservedWord) {
    throw EVLMException(30154, SVLMSQLCommandTokenExpected, {First.Text, First.LineNum, First.ColumnNum});
  }
  switch (First.ReservedWord) {
    case rwALTER:
      if (objectWord(30152, 30151) != rwTABLE) throw objectExpected(30151);
      return MakeStatement<TVLMDDLAlterTable>(lex, VLMQuery);
    case rwCOMMIT: return MakeStatement<TVLMSQLCommit>(lex, VLMQuery);
    case rwCREATE:
      switch (objectWord(30148, 30147)) {
        case rwTABLE: return MakeStatement<TVLMDDLCreateTable>(lex, VLMQuery);
        // The lexer stays on UNIQUE or INDEX, so the statement itself can tell CREATE UNIQUE INDEX
        // from CREATE INDEX.
        case rwUNIQUE:
        case rwINDEX: return MakeStatement<TVLMDDLCreateIndex>(lex, VLMQuery);
        default: throw objectExpected(30147);
      }
    case rwDROP:
      switch (objectWord(30150, 30149)) {
        case rwTABLE: return MakeStatement<TVLMDDLDropTable>(lex, VLMQuery);
        case rwINDEX: return MakeStatement<TVLMDDLDropIndex>(lex, VLMQuery);
        default: throw objectExpected(30149);
      }
    case rwRENAME: {
      TToken next;
      if (!lex->GetNextToken(next)) throw EVLMException(30353, SVLMSQLUnexpectedEnd, {First.LineNum, First.ColumnNum});
      // TABLE is optional after RENAME. Stepping over it makes parsing start on the table name in
      // both RENAME TABLE a and RENAME a.
      if (TokenIsReservedWord(next, rwTABLE)) lex->GetNextToken(next);
      return MakeStatement<TVLMDDLRenameTable>(lex, VLMQuery);
    }
    case rwSTART: return MakeStatement<TVLMSQLStartTransaction>(lex, VLMQuery);
    case rwTRUNCATE: return MakeStatement<TVLMDDLTruncateTable>(lex, VLMQuery);
    case rwROLLBACK: return MakeStatement<TVLMSQLRollback>(lex, VLMQuery);
    case rwSELECT: return CheckQueryEnd(CreateSQLUnion(lex, VLMQuery));
    case rwINSERT: return MakeStatement<TVLMSQLInsert>(lex, VLMQuery);
    case rwUPDATE: return MakeStatement<TVLMSQLUpdate>(lex, VLMQuery);
    case rwDELETE: return MakeStatement<TVLMSQLDelete>(lex, VLMQuery);
    default:
      throw EVLMException(30153, SVLMSQLCommandTokenExpected, {First.Text, First.LineNum, First.ColumnNum});
  }
}

// Needed for queries only: INSERT checks for leftover tokens in its own Parse, UPDATE and DELETE
// through their internal SELECT. On an error the statement passed in is destroyed with the
// parameter.
std::unique_ptr<TVLMSQLCommand> TVLMSQLProcessor::CheckQueryEnd(std::unique_ptr<TVLMSQLCommand> Query) {
  TToken left;
  if (FLex->GetCurrentToken(left)) {
    throw EVLMException(20260, SVLMSQLEndExpected, {left.Text, left.LineNum, left.ColumnNum});
  }
  return Query;
}

}  // namespace vlm
