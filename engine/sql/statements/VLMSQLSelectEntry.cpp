/*
 * Makes even a lone SELECT a TVLMSQLUnion, handed out as its base TVLMSQLCommand.
 */
#include "engine/sql/statements/VLMSQLSelectEntry.h"

#include "engine/sql/statements/VLMSQLSelect.h"

namespace vlm {

std::unique_ptr<TVLMSQLCommand> CreateSQLUnion(TVLMLexer* Lexer, IVLMQuery* Query) {
  return MakeStatement<TVLMSQLUnion>(Lexer, Query);
}

}  // namespace vlm
