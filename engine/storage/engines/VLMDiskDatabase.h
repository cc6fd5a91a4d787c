#pragma once
// The database object of a database file: one per open file and process,
// shared by every session of the process that uses the file. It creates new
// files, opens the file when its first session connects and closes it after
// the last one left, hands out session slots and object ids, keeps the table
// list, and wraps a session's commit and rollback in the table-lock steps
// that other processes on the same file rely on.
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMSecurity.h"
#include "engine/storage/tables/VLMDatabaseData.h"

namespace vlm {

class TVLMActiveSessionsFile;
class TVLMDatabaseTableLockManager;
class TVLMDiskDatabaseData;
class TVLMDiskPageManager;
class TVLMSystemDirectory;
class TVLMTableListFile;

// Makes the table object of a table kept in a database file. The disk table
// unit registers its factory when the engine starts; until one is
// registered, CreateTableData refuses. The database object takes the new
// table object into its list.
using TVLMDiskTableDataFactory = std::unique_ptr<TVLMTableData> (*)(TVLMDiskDatabaseData* Database);

// Registers the disk table unit's factory (nullptr removes it).
void SetDiskTableDataFactory(TVLMDiskTableDataFactory Factory);
TVLMDiskTableDataFactory DiskTableDataFactory();

class TVLMDiskDatabaseData : public TVLMDatabaseData {
public:
  TVLMDiskDatabaseData();
  // Frees the table objects while the page manager they use still exists,
  // then closes the file.
  ~TVLMDiskDatabaseData() override;

  // The first connect opens the file. A multi-user session gets its slot
  // as SessionID (0 without a slot on a file opened exclusively); a
  // single-user session gets 0, and when another process uses the file this
  // process only reads it.
  void ConnectSession(TVLMBaseSession* Session) override;
  // Releases the session's slot; a multi-user session, or the last session,
  // inside a transaction is rolled back first. After the last session the
  // file is closed.
  void DisconnectSession(TVLMBaseSession* Session) override;
  // The names in the stored table list (re-read from the file); empty while
  // the file is closed.
  void GetTablesList(std::vector<std::string>& List) override;
  // Creates a new file from DatabaseName, Password, PageSize,
  // PageCountInExtent and MaxSessionCount and closes it again. Refused while
  // the file is open.
  void CreateDatabase() override;
  TVLMTableData* CreateTableData(TVLMCursor* Cursor) override;
  int32_t GetNewObjectId() override;
  // Multi-user: the tables the session changed are locked against every
  // other session first (20233 when that fails, nothing written), and the
  // session's transaction locks are released after the pages are written.
  void Commit(int32_t SessionID, bool DoFlushBuffers) override;
  void Rollback(int32_t SessionID) override;
  void FlushBuffers() override;
  double DatabaseVersion() override;

  // The tables byte of the file (200 tries, 20 ms apart).
  void LockTables();
  void UnlockTables();
  // Edits of the table list, each stored into session -2's pages at once;
  // the caller commits session -2.
  void AddTableToTableList(int32_t TableID, const std::string& TableName, int32_t LocksFilePageNo,
                           int32_t MostUpdatedFilePageNo, int32_t MetadataFilePageNo);
  void GetTableFromTableList(const std::string& TableName, int32_t& TableID, int32_t& LocksFilePageNo,
                             int32_t& MostUpdatedFilePageNo, int32_t& MetadataFilePageNo);
  void RemoveTableFromTableList(const std::string& TableName);
  void RenameTableInTableList(const std::string& TableName, const std::string& NewTableName);

  // Cuts the free pages at the end of the file.
  void TruncateDatabase();
  // Session slots held by all processes (a single-user process holds all).
  int32_t GetDBFileConnectionsCount();

  TVLMPassword* Password() { return &FPassword; }
  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(int32_t Value) { FMaxSessionCount = Value; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t Value) { FPageSize = Value; }
  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t Value) { FPageCountInExtent = Value; }
  bool Encrypted();
  // The free-space manager's switch; false and ignored while closed.
  bool SuppressDBHeaderErrors();
  void SetSuppressDBHeaderErrors(bool Value);
  // This process holds every session slot.
  bool SingleUserConnected() const { return FSingleUserConnected; }
  // No other process can change the file: this one holds every session
  // slot of a file it writes (any other connects only to read).
  bool WritesAlone() const { return !MultiUser && FSingleUserConnected && !ReadOnly; }
  // Index keys held back for the session's transaction could not be
  // entered when their table closed: its commit raises Failure, and only a
  // rollback goes on.
  void NoteHeldKeysLost(int32_t SessionID, std::exception_ptr Failure);

  // What the disk table works with; nullptr while the file is closed.
  TVLMDiskPageManager* DiskPageManager() const { return FDiskPageManager.get(); }
  TVLMDatabaseTableLockManager* TableLockManager() const { return FTableLockManager.get(); }
  TVLMSystemDirectory* SystemDir() const { return FSystemDir.get(); }
  TVLMActiveSessionsFile* ActiveSessionsFile() const { return FActiveSessionsFile.get(); }
  TVLMTableListFile* TableListFile() const { return FTableListFile.get(); }

private:
  void OpenDatabaseFile(TVLMBaseSession* Session, bool Exclusive, bool& RepairNeeded);
  // Frees the table objects, the system files and the page manager. Raises
  // 20201 afterwards when a session still held table locks.
  void CloseDatabaseFile();
  // The table list of the open file; NilCode ("Pointer is nil") when closed.
  TVLMTableListFile& TableList(int32_t NilCode);
  bool IsConnected(const TVLMBaseSession* Session) const;
  // The end of a transaction: its XIRW and RW locks go, and the table-pages
  // cache forgets what they guarded.
  void ClearTransactionLocks(int32_t SessionID);

  std::unique_ptr<TVLMSystemDirectory> FSystemDir;
  std::unique_ptr<TVLMActiveSessionsFile> FActiveSessionsFile;
  std::unique_ptr<TVLMTableListFile> FTableListFile;
  // Multi-user: the period of the file's commit counter in which the table
  // list was last read for opening a table (0: not known).
  uint64_t FTableListEpoch = 0;
  TVLMPassword FPassword;
  int32_t FMaxSessionCount = 500;
  int32_t FPageSize = 4096;
  int32_t FPageCountInExtent = 8;
  std::unique_ptr<TVLMDatabaseTableLockManager> FTableLockManager;
  bool FSingleUserConnected = false;
  std::map<int32_t, std::exception_ptr> FHeldKeysLost;
  // Owns what the inherited PageManager points to while the file is open.
  std::unique_ptr<TVLMDiskPageManager> FDiskPageManager;
};

}  // namespace vlm
