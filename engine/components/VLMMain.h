#pragma once
// Start-up and shut-down of the engine: the process-wide state that every
// session, database component and dataset relies on. Nothing of the engine
// may be used before StartEngine or after the matching StopEngine.
//
// Start-up, in this order: the list of database objects with the MEMORY
// database first and the TEMP database second; the disk table and B-tree
// index implementations the storage layer builds on; the session layer's
// factory for the lower layers; the session list with the default session
// "Default" (VLMSessions.h); the list of wide-string cells.
// Shut-down frees the session list with its sessions (their database
// components close), then every database object still listed (an open file
// is closed then), then the wide-string cells.
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/foundation/VLMNestedStart.h"

namespace vlm {

// Calls nest: only the first start and the last stop do the work.
void StartEngine();
void StopEngine();
bool EngineStarted();

// Starts the engine for as long as it lives.
using TVLMEngineScope = TVLMStartScope<StartEngine, StopEngine>;

// Blocks of engine memory that datasets hand out for wide string field
// values; they are freed only when the engine stops.
class TVLMWideStringCellList {
public:
  TVLMWideStringCellList() = default;
  ~TVLMWideStringCellList() { FreeAll(); }
  TVLMWideStringCellList(const TVLMWideStringCellList&) = delete;
  TVLMWideStringCellList& operator=(const TVLMWideStringCellList&) = delete;

  // Takes over a block of the engine's memory manager.
  void Add(void* Cell);
  int32_t Count();
  void FreeAll();

private:
  std::mutex FLock;
  std::vector<void*> FCells;
};

// The list between start and stop; nullptr outside.
TVLMWideStringCellList* WideStringCells();

}  // namespace vlm
