/*
 * Keeps the registry of database objects and settles who frees them. Add puts a callback into each
 * entry's OnDestroy, so that an object deleted elsewhere unlinks itself through Forget; the paths
 * that take an entry out themselves clear that callback. Lookups answer bare pointers and drop the
 * lock on return, so a caller needs Lock around both the search and the use to keep FreeIfUnused
 * or Clear from freeing the object in between. The start and stop functions publish and withdraw
 * the one shared list through an atomic pointer.
 */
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

namespace {

// The entry that holds Database, or the end of List.
auto FindEntry(std::vector<std::unique_ptr<TVLMDatabaseData>>& List, const TVLMDatabaseData* Database) {
  return std::find_if(List.begin(), List.end(), [&](const auto& Entry) { return Entry.get() == Database; });
}

}  // namespace

TVLMDatabaseDataList::~TVLMDatabaseDataList() { Clear(); }

TVLMDatabaseData* TVLMDatabaseDataList::Add(std::unique_ptr<TVLMDatabaseData> Database) {
  TVLMDatabaseData* database = Database.release();
  Add(database);
  return database;
}

void TVLMDatabaseDataList::Add(TVLMDatabaseData* Database) {
  if (!Database) return;
  std::lock_guard lock(FLock);
  // A second unique_ptr to the same object would free it twice.
  if (FindEntry(FList, Database) != FList.end()) return;
  FList.emplace_back(Database);
  Database->OnDestroy = [this](TVLMDatabaseData* Destroyed) { Forget(Destroyed); };
}

void TVLMDatabaseDataList::Remove(TVLMDatabaseData* Database) {
  std::lock_guard lock(FLock);
  auto it = FindEntry(FList, Database);
  if (it == FList.end()) return;
  // Erasing destroys the unique_ptr, which would delete the object now going back to the caller,
  // so it lets go first.
  it->release();
  FList.erase(it);
  // It no longer reports to this list, which may be gone when it is freed.
  Database->OnDestroy = nullptr;
}

bool TVLMDatabaseDataList::FreeIfUnused(TVLMDatabaseData* Database) {
  std::lock_guard lock(FLock);
  auto it = FindEntry(FList, Database);
  // Membership is tested first, by address alone: Database may point to freed memory, and only a
  // match makes it valid to call.
  if (it == FList.end() || !Database->NoSessionsConnected()) return false;
  // Declared after the lock and so destroyed before it is released: the object's destructor still
  // runs under the lock. With OnDestroy cleared it does not call Forget.
  std::unique_ptr<TVLMDatabaseData> freed = std::move(*it);
  FList.erase(it);
  freed->OnDestroy = nullptr;
  return true;
}

void TVLMDatabaseDataList::Forget(TVLMDatabaseData* Database) {
  std::lock_guard lock(FLock);
  // Being destroyed by its own delete: the entry lets go without freeing.
  auto it = FindEntry(FList, Database);
  if (it == FList.end()) return;
  it->release();
  FList.erase(it);
}

// Entries move down when one leaves, so a loop over Count and Get needs Lock around the whole loop
// to skip none.
int32_t TVLMDatabaseDataList::Count() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FList.size());
}

TVLMDatabaseData* TVLMDatabaseDataList::Get(int32_t Index) {
  std::lock_guard lock(FLock);
  if (Index < 0 || static_cast<size_t>(Index) >= FList.size()) return nullptr;
  return FList[static_cast<size_t>(Index)].get();
}

bool TVLMDatabaseDataList::Contains(const TVLMDatabaseData* Database) {
  std::lock_guard lock(FLock);
  return FindEntry(FList, Database) != FList.end();
}

TVLMDatabaseData* TVLMDatabaseDataList::FindByName(std::string_view Name) {
  // Upper-cased once, before the lock is taken, instead of for each entry.
  const std::string wanted = plat::os::AnsiUpperCase(Name);
  std::lock_guard lock(FLock);
  for (const auto& database : FList)
    if (SameUpperName(database->DatabaseName, wanted)) return database.get();
  return nullptr;
}

TVLMDatabaseData* TVLMDatabaseDataList::FindByName(std::string_view Name, std::string_view SessionName) {
  const std::string wanted = plat::os::AnsiUpperCase(Name);
  const std::string wantedSession = plat::os::AnsiUpperCase(SessionName);
  std::lock_guard lock(FLock);
  for (const auto& database : FList)
    if (SameUpperName(database->DatabaseName, wanted) && SameUpperName(database->SessionName, wantedSession))
      return database.get();
  return nullptr;
}

void TVLMDatabaseDataList::Clear() {
  std::lock_guard lock(FLock);
  while (!FList.empty()) {
    // Taken out first, so that an entry whose destruction does not report
    // back cannot keep the loop going.
    std::unique_ptr<TVLMDatabaseData> database = std::move(FList.front());
    FList.erase(FList.begin());
    database->OnDestroy = nullptr;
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
    // Filled while still private and stored last, so DatabaseDataList never answers a list that
    // lacks MEMORY or TEMP.
    auto list = std::make_unique<TVLMDatabaseDataList>();
    list->Add(std::make_unique<TVLMMemoryDatabaseData>());
    list->Add(std::make_unique<TVLMTemporaryDatabaseData>());
    GDatabaseDataList.store(list.release());
  });
}

void StopDatabaseDataList() {
  GListStart.Stop([] {
    // The pointer is withdrawn before the entries are freed: code that runs during their
    // destruction gets nullptr from DatabaseDataList.
    std::unique_ptr<TVLMDatabaseDataList> list(GDatabaseDataList.exchange(nullptr));
    list->Clear();
  });
}

TVLMDatabaseDataList* DatabaseDataList() { return GDatabaseDataList.load(); }

}  // namespace vlm
