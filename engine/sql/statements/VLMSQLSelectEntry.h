#pragma once
// The processor's door to the SELECT statement: a query expression (one
// SELECT, or several joined by UNION, EXCEPT and INTERSECT), parsed at once
// from the lexer's current token (SELECT or "("). The processor checks that
// nothing follows it in the command, runs it with ExecSQL and hands out its
// GetResultCursor.
//
// VLMSQLSelectEntry.cpp makes it; until the SELECT statements are built
// there it raises VLMErrStatementNotAvailable with "SELECT".
#include <memory>

#include "engine/sql/statements/VLMSQLCommand.h"

namespace vlm {

std::unique_ptr<TVLMSQLCommand> CreateSQLUnion(TVLMLexer* Lexer, IVLMQuery* Query);

}  // namespace vlm
