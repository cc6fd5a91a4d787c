#include "engine/components/VLMDatabaseList.h"

#include <algorithm>
#include <memory>

#include "engine/foundation/VLMNestedStart.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "engine/storage/schema/VLMSchema.h"
#include "engine/storage/tables/VLMBTreeRecordIndex.h"
#include "engine/storage/tables/VLMDatabaseData.h"
#include "platform/os/Locale.h"

namespace vlm {

TVLMDatabaseDataList::~TVLMDatabaseDataList() { Clear(); }

void TVLMDatabaseDataList::Add(TVLMDatabaseData* Database) {
  if (!Database) return;
  std::lock_guard lock(FLock);
  if (std::find(FList.begin(), FList.end(), Database) != FList.end()) return;
  FList.push_back(Database);
  Database->OnDestroy = [this](TVLMDatabaseData* Destroyed) { Forget(Destroyed); };
}

void TVLMDatabaseDataList::Remove(TVLMDatabaseData* Database) {
  std::lock_guard lock(FLock);
  auto it = std::find(FList.begin(), FList.end(), Database);
  if (it == FList.end()) return;
  FList.erase(it);
  // It no longer reports to this list, which may be gone when it is freed.
  Database->OnDestroy = nullptr;
}

bool TVLMDatabaseDataList::FreeIfUnused(TVLMDatabaseData* Database) {
  std::lock_guard lock(FLock);
  if (std::find(FList.begin(), FList.end(), Database) == FList.end() || !Database->NoSessionsConnected())
    return false;
  Remove(Database);
  delete Database;
  return true;
}

void TVLMDatabaseDataList::Forget(TVLMDatabaseData* Database) {
  std::lock_guard lock(FLock);
  std::erase(FList, Database);
}

int32_t TVLMDatabaseDataList::Count() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FList.size());
}

TVLMDatabaseData* TVLMDatabaseDataList::Get(int32_t Index) {
  std::lock_guard lock(FLock);
  if (Index < 0 || static_cast<size_t>(Index) >= FList.size()) return nullptr;
  return FList[static_cast<size_t>(Index)];
}

bool TVLMDatabaseDataList::Contains(const TVLMDatabaseData* Database) {
  std::lock_guard lock(FLock);
  return std::find(FList.begin(), FList.end(), Database) != FList.end();
}

TVLMDatabaseData* TVLMDatabaseDataList::FindByName(std::string_view Name) {
  const std::string wanted = plat::os::AnsiUpperCase(Name);
  std::lock_guard lock(FLock);
  for (TVLMDatabaseData* database : FList)
    if (SameUpperName(database->DatabaseName, wanted)) return database;
  return nullptr;
}

TVLMDatabaseData* TVLMDatabaseDataList::FindByName(std::string_view Name, std::string_view SessionName) {
  const std::string wanted = plat::os::AnsiUpperCase(Name);
  const std::string wantedSession = plat::os::AnsiUpperCase(SessionName);
  std::lock_guard lock(FLock);
  for (TVLMDatabaseData* database : FList)
    if (SameUpperName(database->DatabaseName, wanted) && SameUpperName(database->SessionName, wantedSession))
      return database;
  return nullptr;
}

void TVLMDatabaseDataList::Clear() {
  std::lock_guard lock(FLock);
  while (!FList.empty()) {
    // Taken out first, so that an entry whose destruction does not report
    // back cannot keep the loop going.
    TVLMDatabaseData* database = FList.front();
    FList.erase(FList.begin());
    database->OnDestroy = nullptr;
    delete database;
  }
}

namespace {

TVLMNestedStart GListStart;
std::atomic<TVLMDatabaseDataList*> GDatabaseDataList{nullptr};

}  // namespace

void StartDatabaseDataList() {
  GListStart.Start([] {
    // Every table's indexes are B-trees, the MEMORY and TEMP tables' too.
    RegisterBTreeRecordIndex();
    auto list = std::make_unique<TVLMDatabaseDataList>();
    auto memory = std::make_unique<TVLMMemoryDatabaseData>();
    list->Add(memory.get());
    memory.release();
    auto temp = std::make_unique<TVLMTemporaryDatabaseData>();
    list->Add(temp.get());
    temp.release();
    GDatabaseDataList.store(list.release());
  });
}

void StopDatabaseDataList() {
  GListStart.Stop([] {
    std::unique_ptr<TVLMDatabaseDataList> list(GDatabaseDataList.exchange(nullptr));
    list->Clear();
  });
}

TVLMDatabaseDataList* DatabaseDataList() { return GDatabaseDataList.load(); }

}  // namespace vlm
