/*
 * Makes a TVLMSQLUnion from lexer and query, returned as a plain TVLMSQLCommand.
 */
#include "engine/sql/VLMSQLSelectEntry.h"

#include "engine/sql/VLMSQLSelect.h"

namespace vlm {

std::unique_ptr<TVLMSQLCommand> CreateSQLUnion(TVLMLexer* Lexer, IVLMQuery* Query) {
  return MakeStatement<TVLMSQLUnion>(Lexer, Query);
}

}  // namespace vlm
