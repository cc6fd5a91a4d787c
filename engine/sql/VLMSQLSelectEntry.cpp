#include "engine/sql/VLMSQLSelectEntry.h"

#include "engine/sql/VLMSQLProcessor.h"

namespace vlm {

std::unique_ptr<TVLMSQLCommand> CreateSQLUnion(TVLMLexer*, IVLMQuery*) {
  RaiseStatementNotAvailable("SELECT");
}

}  // namespace vlm
