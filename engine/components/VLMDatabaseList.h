#pragma once
// The process-wide list of database objects in use: the MEMORY and TEMP
// databases, present from engine start to engine stop, and one object per
// open database file that the sessions add and take out again.
//
// The list owns its entries and frees them (FreeIfUnused, Clear). An entry
// that is destroyed by another path (a plain delete) leaves the list by
// itself, under the list's lock. The lock is re-entrant, so that freeing an entry
// while holding it works; take it before the lock of any database object.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace vlm {

class TVLMDatabaseData;

class TVLMDatabaseDataList {
public:
  TVLMDatabaseDataList() = default;
  // Frees every entry left.
  ~TVLMDatabaseDataList();
  TVLMDatabaseDataList(const TVLMDatabaseDataList&) = delete;
  TVLMDatabaseDataList& operator=(const TVLMDatabaseDataList&) = delete;

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

  // Appends Database and owns it from then on; answers it.
  TVLMDatabaseData* Add(std::unique_ptr<TVLMDatabaseData> Database);
  // The same for an object made with new; an object already listed is not
  // added twice.
  void Add(TVLMDatabaseData* Database);
  // Takes Database out without freeing it: the caller owns it again.
  void Remove(TVLMDatabaseData* Database);
  // Frees Database when it is listed here and no session is connected to
  // it; answers whether it did. An object that is not listed (freed
  // already) is not touched.
  bool FreeIfUnused(TVLMDatabaseData* Database);
  int32_t Count();
  // The entry at Index, nullptr outside the list.
  TVLMDatabaseData* Get(int32_t Index);
  bool Contains(const TVLMDatabaseData* Database);
  // The first entry whose DatabaseName equals Name without regard to case
  // (locale-aware upper-casing of both), nullptr when there is none.
  TVLMDatabaseData* FindByName(std::string_view Name);
  // The same, when the entry's SessionName also equals SessionName without
  // regard to case: one object per database file and session name.
  TVLMDatabaseData* FindByName(std::string_view Name, std::string_view SessionName);
  // Frees every entry, first to last, under the lock.
  void Clear();

private:
  // Called by an entry that is being destroyed.
  void Forget(TVLMDatabaseData* Database);

  std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TVLMDatabaseData>> FList;
};

// Engine start: creates the list with the MEMORY database and then the TEMP
// database in it. Calls nest: only the first one does the work.
void StartDatabaseDataList();
// Engine stop, after the last nested start was undone: frees every entry
// left (MEMORY, TEMP and any database still open), then the list.
void StopDatabaseDataList();
// The list between start and stop; nullptr outside.
TVLMDatabaseDataList* DatabaseDataList();

}  // namespace vlm
