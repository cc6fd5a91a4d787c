#pragma once
// The one object per open database that all sessions on it share within the
// process: its connected sessions, its open table objects, its page manager,
// and the re-entrant lock that serialises every table operation of the
// database. The disk, MEMORY and TEMP databases are its subclasses.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlm {

class TVLMBaseSession;
class TVLMCursor;
class TVLMPageManager;
class TVLMTableData;

class TVLMDatabaseData {
public:
  TVLMDatabaseData();
  // Frees every table object; leaves the session layer's list of databases
  // through OnDestroy.
  virtual ~TVLMDatabaseData();
  TVLMDatabaseData(const TVLMDatabaseData&) = delete;
  TVLMDatabaseData& operator=(const TVLMDatabaseData&) = delete;

  // Re-entrant: every table operation takes the lock, and most run inside
  // others that hold it already. The thread that holds it takes it again by
  // counting alone; only the first take waits on the mutex and only the last
  // release lets it go.
  void Lock() {
    const pthread_t self = pthread_self();
    if (FLockOwner.load(std::memory_order_relaxed) == self) {
      ++FLockDepth;
      return;
    }
    FLock.lock();
    FLockOwner.store(self, std::memory_order_relaxed);
    FLockDepth = 1;
  }
  void Unlock() {
    if (--FLockDepth > 0) return;
    FLockOwner.store(pthread_t{}, std::memory_order_relaxed);
    FLock.unlock();
  }
  // How many times the calling thread holds the lock now; 0 where it does
  // not hold it.
  int32_t LockDepth() const {
    return FLockOwner.load(std::memory_order_relaxed) == pthread_self() ? FLockDepth : 0;
  }

  virtual void ConnectSession(TVLMBaseSession* Session);
  virtual void DisconnectSession(TVLMBaseSession* Session);
  // Whether no session is connected any more, so that the object's owner
  // may free it.
  bool NoSessionsConnected();
  virtual void GetTablesList(std::vector<std::string>& List);
  virtual void CreateDatabase() {}
  // A new table object, owned by this database object's list.
  virtual TVLMTableData* CreateTableData(TVLMCursor* Cursor) = 0;
  virtual TVLMTableData* FindTableData(TVLMCursor* Cursor);
  virtual TVLMTableData* FindOrCreateTableData(TVLMCursor* Cursor);
  virtual int32_t GetNewObjectId() = 0;
  virtual void Commit(int32_t SessionID, bool DoFlushBuffers);
  virtual void Rollback(int32_t SessionID);
  virtual void FlushBuffers() {}
  // The format version of the database's file; the current one where there
  // is no file (MEMORY, TEMP, a file not opened).
  virtual double DatabaseVersion();

  bool TableExists(const std::string& TableName);
  // The open table object of that name (locale-aware, without regard to
  // case), or nullptr.
  TVLMTableData* FindTableDataByName(const std::string& TableName);

  // Deletes the table (TVLMTableData::DeleteTable) and then frees its table
  // object when no cursor has it open any more: the object must not be used
  // afterwards unless a cursor still has it open (design mode).
  void DeleteTable(TVLMTableData* TableData, TVLMCursor* Cursor, bool DesignMode);
  // Frees the table object when it is listed here and no cursor has it
  // open; answers whether it did. An object that is not listed (freed
  // already) is not touched.
  bool FreeTableDataIfUnused(TVLMTableData* TableData);

  std::vector<TVLMBaseSession*> SessionList;                 // not owned
  std::vector<std::unique_ptr<TVLMTableData>> TableDataList;  // owned
  std::string DatabaseName;
  TVLMPageManager* PageManager = nullptr;
  bool ReadOnly = false;
  bool MultiUser = false;
  std::string SessionName;
  // Called from the destructor, for the session layer's process-wide list.
  std::function<void(TVLMDatabaseData*)> OnDestroy;

protected:
  // Takes over a new table object (CreateTableData), named after the
  // cursor's table when there is a cursor, and answers it.
  TVLMTableData* AddTableData(std::unique_ptr<TVLMTableData> TableData, TVLMCursor* Cursor);
  // Frees every table object, the newest first.
  void FreeAllTableData();

private:
  // The mutex, taken once per holding; the thread holding the lock (a zero
  // handle, which no thread has, while nobody does) and how often it took
  // the lock.
  std::mutex FLock;
  std::atomic<pthread_t> FLockOwner{};
  int32_t FLockDepth = 0;
};

// Runs under the database's lock for as long as it lives.
class TVLMDatabaseLock {
public:
  explicit TVLMDatabaseLock(TVLMDatabaseData* Database) : FDatabase(Database) { FDatabase->Lock(); }
  ~TVLMDatabaseLock() { FDatabase->Unlock(); }
  TVLMDatabaseLock(const TVLMDatabaseLock&) = delete;
  TVLMDatabaseLock& operator=(const TVLMDatabaseLock&) = delete;

private:
  TVLMDatabaseData* FDatabase;
};

}  // namespace vlm
