#include "engine/storage/engines/VLMDiskDatabase.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/engines/VLMDiskTable.h"
#include "engine/storage/file/VLMDatabaseFile.h"
#include "engine/storage/locks/VLMSessionSlots.h"
#include "engine/storage/locks/VLMTableLocks.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMFreeSpaceManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"
#include "engine/storage/pages/VLMTablePagesCache.h"
#include "engine/storage/schema/VLMSession.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMTableData.h"
#include "engine/storage/tables/VLMTableList.h"

namespace vlm {

namespace {

std::atomic<TVLMDiskTableDataFactory> GDiskTableDataFactory{nullptr};

constexpr int32_t kTablesLockTries = 200;
constexpr uint32_t kTablesLockDelayMS = 20;

// Every table lock file holds 12 bytes per slot in a 32-bit size, and a
// file without slots would let two processes both believe they hold it
// alone.
constexpr int32_t kMaxSessionCountLimit = std::numeric_limits<int32_t>::max() / VLMLockFileBytesPerSession;

// A page size or extent size the file header cannot hold is refused like
// any other geometry the page manager refuses.
uint16_t HeaderWord(int32_t Value) {
  if (Value < 0 || Value > std::numeric_limits<uint16_t>::max()) throw EVLMException(20237, "Invalid database format");
  return static_cast<uint16_t>(Value);
}

}  // namespace

void SetDiskTableDataFactory(TVLMDiskTableDataFactory Factory) { GDiskTableDataFactory.store(Factory); }
TVLMDiskTableDataFactory DiskTableDataFactory() { return GDiskTableDataFactory.load(); }

TVLMDiskDatabaseData::TVLMDiskDatabaseData() = default;

TVLMDiskDatabaseData::~TVLMDiskDatabaseData() {
  try {
    CloseDatabaseFile();
  } catch (...) {
    // Locks left by a session vanish with the handle; nothing to report to.
  }
}

bool TVLMDiskDatabaseData::IsConnected(const TVLMBaseSession* Session) const {
  return std::find(SessionList.begin(), SessionList.end(), Session) != SessionList.end();
}

// ------------------------------------------------------------ open, close

void TVLMDiskDatabaseData::OpenDatabaseFile(TVLMBaseSession* Session, bool Exclusive, bool& RepairNeeded) {
  FDiskPageManager = std::make_unique<TVLMDiskPageManager>();
  PageManager = FDiskPageManager.get();
  MultiUser = Session->MultiUser;
  try {
    FDiskPageManager->OpenDatabase(DatabaseName, FPassword, ReadOnly, RepairNeeded, Exclusive, MultiUser);
    FDiskPageManager->SetThrowawayFile(Session->ThrowawayFile);
    // The page manager's password carries the file's cipher.
    FPassword = *FDiskPageManager->Password();
    FPageSize = FDiskPageManager->PageSize();
    FPageCountInExtent = FDiskPageManager->DBHeader()->PageCountInExtent;
    FSystemDir = std::make_unique<TVLMSystemDirectory>(FDiskPageManager.get());
    FSystemDir->LoadDirectory();
    FActiveSessionsFile = std::make_unique<TVLMActiveSessionsFile>(FDiskPageManager.get());
    FActiveSessionsFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftActiveSessionsList));
    FMaxSessionCount = FActiveSessionsFile->MaxSessionCount();
    FTableListFile = std::make_unique<TVLMTableListFile>(FDiskPageManager.get());
    FTableListFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftTablesList));
    FTableListFile->Load();
    FTableLockManager = std::make_unique<TVLMDatabaseTableLockManager>(FMaxSessionCount, FDiskPageManager.get());
  } catch (...) {
    CloseDatabaseFile();
    throw;
  }
}

void TVLMDiskDatabaseData::CloseDatabaseFile() {
  // Table objects work on the page manager; they go first.
  FreeAllTableData();
  std::exception_ptr leftLocks;
  if (FTableLockManager) {
    try {
      FTableLockManager->CheckNoLocks();
    } catch (const EVLMException&) {
      leftLocks = std::current_exception();
    }
  }
  FSystemDir.reset();
  FTableListFile.reset();
  FActiveSessionsFile.reset();
  FTableLockManager.reset();
  if (FDiskPageManager) {
    FDiskPageManager->CloseDatabase();
    FDiskPageManager.reset();
  }
  PageManager = nullptr;
  FSingleUserConnected = false;
  if (leftLocks) std::rethrow_exception(leftLocks);
}

// --------------------------------------------------------------- sessions

void TVLMDiskDatabaseData::ConnectSession(TVLMBaseSession* Session) {
  TVLMDatabaseLock lock(this);
  if (IsConnected(Session)) return;
  if (!FDiskPageManager) {
    bool repair = false;
    OpenDatabaseFile(Session, Session->Exclusive, repair);
    Session->RepairNeeded = repair;
    Session->MultiUser = MultiUser;
  } else if (!Session->ThrowawayFile) {
    // A session that does not take the file for a throwaway has its commits
    // journaled, and so has every later one.
    FDiskPageManager->SetThrowawayFile(false);
  }
  try {
    if (Session->MultiUser != MultiUser)
      throw EVLMException(20235, "Cannot open database in multi-user and signle-user mode at the same time");
    if (MultiUser) {
      Session->SessionID = FActiveSessionsFile->MultiUserConnect();
    } else {
      Session->SessionID = 0;
      if (!FSingleUserConnected) {
        FSingleUserConnected = FActiveSessionsFile->SingleUserConnect();
        // Another process uses the file: this one only reads it.
        if (!FSingleUserConnected) ReadOnly = true;
      }
    }
    SessionList.push_back(Session);
  } catch (...) {
    // A first session that could not connect leaves the file closed.
    if (SessionList.empty()) CloseDatabaseFile();
    throw;
  }
}

void TVLMDiskDatabaseData::DisconnectSession(TVLMBaseSession* Session) {
  TVLMDatabaseLock lock(this);
  // A session that is not connected holds no slot here: releasing its old
  // slot number could release another session's.
  if (!IsConnected(Session)) return;
  const bool last = SessionList.size() == 1;
  // Every step runs, so that the session always leaves; the first error is
  // raised at the end.
  std::exception_ptr firstError;
  auto step = [&firstError](auto&& Body) {
    try {
      Body();
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  };
  // A multi-user session's pages and transaction locks belong to its slot,
  // which the next session to connect may get: they are rolled back before
  // the slot is given up. Single-user sessions share id 0, so only the last
  // one rolls back.
  if (Session->InTransaction && (MultiUser || last)) step([&] { Session->Rollback(); });
  if (MultiUser) {
    step([&] { FActiveSessionsFile->MultiUserDisconnect(Session->SessionID); });
  } else if (FSingleUserConnected && last) {
    step([&] { FActiveSessionsFile->SingleUserDisconnect(); });
    FSingleUserConnected = false;
  }
  std::erase(SessionList, Session);
  if (SessionList.empty()) step([&] { CloseDatabaseFile(); });
  if (firstError) std::rethrow_exception(firstError);
}

int32_t TVLMDiskDatabaseData::GetDBFileConnectionsCount() {
  TVLMDatabaseLock lock(this);
  return FActiveSessionsFile ? FActiveSessionsFile->GetDBFileConnectionsCount() : 0;
}

// --------------------------------------------------------------- creation

void TVLMDiskDatabaseData::CreateDatabase() {
  TVLMDatabaseLock lock(this);
  // Creating replaces the file that the open object's sessions work on.
  if (FDiskPageManager) throw EVLMException(20092, "Cannot create database. Database is already open");
  const uint16_t pageSize = HeaderWord(FPageSize);
  const uint16_t extentPageCount = HeaderWord(FPageCountInExtent);
  if (FMaxSessionCount < 1 || FMaxSessionCount > kMaxSessionCountLimit)
    throw EVLMException(20953, "Cannot create database. Invalid maximum session count: %d", {FMaxSessionCount});
  TVLMDiskPageManager pageManager;
  try {
    pageManager.CreateAndOpenDatabase(DatabaseName, FPassword, pageSize, extentPageCount);
    TVLMSystemDirectory systemDir(&pageManager);
    TVLMActiveSessionsFile sessionsFile(&pageManager);
    TVLMTableListFile tableList(&pageManager);
    systemDir.CreateDirectory();
    systemDir.CreateFile(dbftActiveSessionsList, sessionsFile.CreateFile(FMaxSessionCount));
    systemDir.CreateFile(dbftTablesList, tableList.CreateFile());
    systemDir.SaveDirectory();
    pageManager.ApplyChanges(-2);
  } catch (...) {
    pageManager.CloseDatabase();
    throw;
  }
  pageManager.CloseDatabase();
}

TVLMTableData* TVLMDiskDatabaseData::CreateTableData(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(this);
  if (!FDiskPageManager) throw EVLMException(20955, "Error - database file is not opened.");
  const TVLMDiskTableDataFactory factory = DiskTableDataFactory();
  if (!factory) throw EVLMException(20951, "Cannot create table object: no disk table implementation is available");
  std::unique_ptr<TVLMTableData> table = factory(this);
  if (!table) throw EVLMException(20952, "Cannot create table object: the disk table factory gave none");
  return AddTableData(std::move(table), Cursor);
}

int32_t TVLMDiskDatabaseData::GetNewObjectId() {
  TVLMDatabaseLock lock(this);
  if (!FDiskPageManager) throw EVLMException(20956, "Error - database file is not opened.");
  return FDiskPageManager->GetNextObjectID();
}

// ------------------------------------------------------------ transactions

void TVLMDiskDatabaseData::Commit(int32_t SessionID, bool DoFlushBuffers) {
  TVLMDatabaseLock lock(this);
  if (!FDiskPageManager) return;
  if (MultiUser && !FTableLockManager->AddRWLocksBeforeCommit(SessionID))
    throw EVLMException(20233, "Cannot commit changes. Locks of modified tables failed");
  // Every commit syncs its journal and then the file; a flushed one also
  // makes the journal's removal durable, so no power cut undoes it.
  const int64_t commits = FDiskPageManager->CommitCount();
  try {
    // The index keys the transaction's inserts held back go in first.
    if (const auto lost = FHeldKeysLost.find(SessionID); lost != FHeldKeysLost.end())
      std::rethrow_exception(lost->second);
    for (const auto& table : TableDataList)
      if (auto* disk = dynamic_cast<TVLMDiskTableData*>(table.get())) disk->EnterHeldKeys(SessionID);
    TVLMDatabaseData::Commit(SessionID, DoFlushBuffers);
    // A commit that wrote has synced the file already.
    if (DoFlushBuffers && FDiskPageManager->CommitCount() == commits)
      FDiskPageManager->DatabaseFile()->FlushFileBuffers();
  } catch (...) {
    if (MultiUser) FTableLockManager->ForgetTransactionLocksFiles(SessionID);
    throw;
  }
  if (MultiUser) ClearTransactionLocks(SessionID);
}

void TVLMDiskDatabaseData::NoteHeldKeysLost(int32_t SessionID, std::exception_ptr Failure) {
  TVLMDatabaseLock lock(this);
  FHeldKeysLost.emplace(SessionID, Failure);
}

void TVLMDiskDatabaseData::Rollback(int32_t SessionID) {
  TVLMDatabaseLock lock(this);
  FHeldKeysLost.erase(SessionID);
  if (MultiUser && FTableLockManager) ClearTransactionLocks(SessionID);
  TVLMDatabaseData::Rollback(SessionID);
}

void TVLMDiskDatabaseData::ClearTransactionLocks(int32_t SessionID) {
  // The XIRW and RW locks go at once, whatever their counts: the table-pages
  // cache must not go on trusting what the session read under them. Should
  // the release fail part way, forgetting too much only costs reads.
  TVLMDiskTablePagesCacheManager* cache = FDiskPageManager->TablePagesCacheManager();
  bool released = false;
  try {
    released = FTableLockManager->ClearTransactionLocks(SessionID);
  } catch (...) {
    cache->TransactionLocksReleased(SessionID);
    throw;
  }
  if (released) cache->TransactionLocksReleased(SessionID);
}

void TVLMDiskDatabaseData::FlushBuffers() {
  TVLMDatabaseLock lock(this);
  if (FDiskPageManager) FDiskPageManager->DatabaseFile()->FlushFileBuffers();
}

double TVLMDiskDatabaseData::DatabaseVersion() {
  TVLMDatabaseLock lock(this);
  return FDiskPageManager ? FDiskPageManager->DBHeader()->Version : TVLMDatabaseData::DatabaseVersion();
}

void TVLMDiskDatabaseData::TruncateDatabase() {
  TVLMDatabaseLock lock(this);
  if (!FDiskPageManager) return;
  TVLMDiskPageManager& pm = *FDiskPageManager;
  // Another process may have taken pages since this one last read the
  // header: the cut is decided on the header as it is now.
  const TVLMHeaderLock header = pm.TakeDBHeaderLock(true);
  if (!header) throw EVLMException(20957, "Database is locked");
  pm.ReadDBHeader();
  pm.TruncateDatabase();
}

// -------------------------------------------------------------- table list

void TVLMDiskDatabaseData::LockTables() {
  TVLMDiskPageManager* pm = FDiskPageManager.get();
  if (!pm || !TryRepeatedly(kTablesLockTries, kTablesLockDelayMS, [pm] { return pm->LockTables(); }))
    throw EVLMException(20210, "Database tables are locked");
}

void TVLMDiskDatabaseData::UnlockTables() {
  TVLMDiskPageManager* pm = FDiskPageManager.get();
  if (!pm || !pm->UnlockTables()) throw EVLMException(20211, "Cannot unlock database tables");
}

TVLMTableListFile& TVLMDiskDatabaseData::TableList(int32_t NilCode) {
  if (!FTableListFile) throw EVLMException(NilCode, "Pointer is nil");
  return *FTableListFile;
}

void TVLMDiskDatabaseData::GetTablesList(std::vector<std::string>& List) {
  TVLMDatabaseLock lock(this);
  if (FTableListFile) {
    FTableListFile->GetTablesList(List);
  } else {
    List.clear();
  }
}

void TVLMDiskDatabaseData::AddTableToTableList(int32_t TableID, const std::string& TableName,
                                               int32_t LocksFilePageNo, int32_t MostUpdatedFilePageNo,
                                               int32_t MetadataFilePageNo) {
  TVLMDatabaseLock lock(this);
  TVLMTableListFile& list = TableList(20954);
  list.AddTable(TableID, TableName, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
  list.Save();
}

void TVLMDiskDatabaseData::GetTableFromTableList(const std::string& TableName, int32_t& TableID,
                                                 int32_t& LocksFilePageNo, int32_t& MostUpdatedFilePageNo,
                                                 int32_t& MetadataFilePageNo) {
  TVLMDatabaseLock lock(this);
  TVLMTableListFile& list = TableList(20129);
  if (MultiUser && FDiskPageManager) {
    // Another process may have created, dropped or renamed tables since the
    // list was read: it did so in a commit, which moved the file's commit
    // counter, and the list is read again.
    const uint64_t epoch = FDiskPageManager->CheckFileState();
    if (epoch == 0 || epoch != FTableListEpoch) {
      list.Load();
      FTableListEpoch = epoch;
    }
  }
  list.OpenTable(TableName, TableID, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
}

void TVLMDiskDatabaseData::RemoveTableFromTableList(const std::string& TableName) {
  TVLMDatabaseLock lock(this);
  TVLMTableListFile& list = TableList(20130);
  list.RemoveTable(TableName);
  list.Save();
}

void TVLMDiskDatabaseData::RenameTableInTableList(const std::string& TableName, const std::string& NewTableName) {
  TVLMDatabaseLock lock(this);
  TVLMTableListFile& list = TableList(20131);
  list.RenameTable(TableName, NewTableName);
  list.Save();
}

// -------------------------------------------------------------- properties

bool TVLMDiskDatabaseData::Encrypted() {
  TVLMDatabaseLock lock(this);
  return FDiskPageManager && FDiskPageManager->Encrypted();
}

bool TVLMDiskDatabaseData::SuppressDBHeaderErrors() {
  TVLMDatabaseLock lock(this);
  return FDiskPageManager && FDiskPageManager->FreeSpaceManager() &&
         FDiskPageManager->FreeSpaceManager()->SuppressDBHeaderErrors();
}

void TVLMDiskDatabaseData::SetSuppressDBHeaderErrors(bool Value) {
  TVLMDatabaseLock lock(this);
  if (FDiskPageManager && FDiskPageManager->FreeSpaceManager())
    FDiskPageManager->FreeSpaceManager()->SetSuppressDBHeaderErrors(Value);
}

}  // namespace vlm
