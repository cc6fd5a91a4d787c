#pragma once
// The one object per open database that all sessions on it share within the
// process: its connected sessions, its open table objects, its page manager,
// and the re-entrant lock that serialises every table operation of the
// database. The disk, MEMORY and TEMP databases are its subclasses.
#include <cstdint>
#include <functional>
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

  void Lock() { CSect.lock(); }
  void Unlock() { CSect.unlock(); }

  virtual void ConnectSession(TVLMBaseSession* Session);
  virtual void DisconnectSession(TVLMBaseSession* Session);
  // Frees this object when no session is connected; answers whether it did.
  virtual bool FreeIfNoSessionsConnected();
  virtual void GetTablesList(std::vector<std::string>& List);
  virtual void CreateDatabase() {}
  virtual TVLMTableData* CreateTableData(TVLMCursor* Cursor) = 0;
  virtual TVLMTableData* FindTableData(TVLMCursor* Cursor);
  virtual TVLMTableData* FindOrCreateTableData(TVLMCursor* Cursor);
  virtual int32_t GetNewObjectId() = 0;
  virtual void Commit(int32_t SessionID, bool DoFlushBuffers);
  virtual void Rollback(int32_t SessionID);
  virtual void FlushBuffers() {}

  bool TableExists(const std::string& TableName);
  // The open table object of that name (locale-aware, without regard to
  // case), or nullptr.
  TVLMTableData* FindTableDataByName(const std::string& TableName);

  // Table objects register and leave here.
  void AddTableData(TVLMTableData* TableData);
  void RemoveTableData(TVLMTableData* TableData);

  std::recursive_mutex CSect;
  std::vector<TVLMBaseSession*> SessionList;  // not owned
  std::vector<TVLMTableData*> TableDataList;  // owned
  std::string DatabaseName;
  TVLMPageManager* PageManager = nullptr;
  bool ReadOnly = false;
  bool MultiUser = false;
  std::string SessionName;
  // Called from the destructor, for the session layer's process-wide list.
  std::function<void(TVLMDatabaseData*)> OnDestroy;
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
