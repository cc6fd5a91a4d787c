/*
 * Runs the engine's start and stop steps and holds the state they share: the nesting counter, the
 * component factory and the wide-string cell list. The counter lets the steps run only for the
 * outermost start and stop. In between, other code reaches the cell list through WideStringCells,
 * and lower layers create cursors, databases and tables through the registered factory.
 */
#include "engine/components/VLMMain.h"

#include <atomic>
#include <memory>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMDatabaseList.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMServices.h"
#include "engine/components/VLMSessions.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMNestedStart.h"
#include "engine/storage/engines/VLMDiskTable.h"

namespace vlm {

namespace {

// What the lower layers may create of this layer.
class TVLMEngineComponentFactory final : public IVLMComponentFactory {
public:
  std::unique_ptr<IVLMLocalCursor> CreateLocalCursor() override { return std::make_unique<TVLMLocalCursor>(); }
  std::unique_ptr<IVLMDatabase> CreateDatabase() override { return std::make_unique<TVLMDatabase>(); }
  std::unique_ptr<IVLMTable> CreateTable() override { return std::make_unique<TVLMTable>(); }
};

TVLMNestedStart GEngineStart;
TVLMEngineComponentFactory GFactory;
std::atomic<TVLMWideStringCellList*> GWideStringCells{nullptr};

}  // namespace

void StartEngine() {
  GEngineStart.Start([] {
    StartDatabaseDataList();
    RegisterDiskTableData();
    SetComponentFactory(&GFactory);
    StartSessionList();
    GWideStringCells.store(new TVLMWideStringCellList);
  });
}

void StopEngine() {
  GEngineStart.Stop([] {
    SetComponentFactory(nullptr);
    // The sessions first: they close their database components, whose
    // database objects the list frees next.
    StopSessionList();
    StopDatabaseDataList();
    // The exchange empties the global before the list dies, so WideStringCells already answers
    // nullptr while the destructor frees the cells. It comes last because the sessions and
    // databases closed above may still use cells.
    std::unique_ptr<TVLMWideStringCellList> cells(GWideStringCells.exchange(nullptr));
  });
}

bool EngineStarted() { return GEngineStart.Started(); }

TVLMWideStringCellList* WideStringCells() { return GWideStringCells.load(); }

void TVLMWideStringCellList::Add(void* Cell) {
  if (!Cell) return;
  std::lock_guard lock(FLock);
  FCells.push_back(Cell);
}

int32_t TVLMWideStringCellList::Count() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FCells.size());
}

void TVLMWideStringCellList::FreeAll() {
  std::lock_guard lock(FLock);
  // Each block leaves the list right after it is freed, so the destructor's call after an explicit
  // FreeAll frees nothing twice.
  while (!FCells.empty()) {
    GlobalMemoryManager().FreeMem(FCells.back());
    FCells.pop_back();
  }
}

}  // namespace vlm
