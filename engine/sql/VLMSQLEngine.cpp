#include "engine/sql/VLMSQLEngine.h"

#include "engine/components/VLMMain.h"
#include "engine/foundation/VLMNestedStart.h"
#include "engine/sql/expr/VLMExpressionFactory.h"
#include "engine/sql/statements/VLMLocalSQLProcessor.h"

namespace vlm {

namespace {

TVLMNestedStart GSQLStart;

}  // namespace

void StartSQLEngine() {
  GSQLStart.Start([] {
    // Before the engine: the first table it opens already prepares its
    // defaults with the SQL layer's expressions.
    EnsureExpressionFactoryRegistered();
    EnsureSQLProcessorFactoryRegistered();
    StartEngine();
  });
}

void StopSQLEngine() {
  GSQLStart.Stop([] {
    StopEngine();
    UnregisterSQLProcessorFactory();
    UnregisterExpressionFactory();
  });
}

bool SQLEngineStarted() { return GSQLStart.Started(); }

}  // namespace vlm
