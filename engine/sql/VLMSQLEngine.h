#pragma once
// Start-up and shut-down of the whole engine with its SQL layer, the one
// start a program that runs SQL calls (a test or benchmark binary, and the
// books program's main).
//
// Start-up, in this order: the SQL layer's expression factory is registered
// with the storage layer (column defaults, dataset filters, Locate) and its
// processor factory with the session layer (query components); then the
// engine below it starts (StartEngine, VLMMain.h). Shut-down stops the
// engine and then takes the two factories out again.
//
// A program that links the SQL layer but never starts it has none of it: a
// query component raises VLMErrNoSQLProcessor, and the storage layer has no
// expressions for column defaults and filters.
#include "engine/foundation/VLMNestedStart.h"

namespace vlm {

// Calls nest: only the first start and the last stop do the work.
void StartSQLEngine();
void StopSQLEngine();
bool SQLEngineStarted();

// Starts the engine with its SQL layer for as long as it lives.
using TVLMSQLEngineScope = TVLMStartScope<StartSQLEngine, StopSQLEngine>;

}  // namespace vlm
