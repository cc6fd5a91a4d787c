#include "engine/components/VLMLocalSession.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "engine/components/VLMDatabaseList.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/storage/engines/VLMDiskDatabase.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "engine/storage/schema/VLMSchema.h"
#include "engine/storage/tables/VLMDatabaseData.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

TVLMDatabaseDataList& RequireDatabaseDataList() {
  TVLMDatabaseDataList* list = DatabaseDataList();
  if (!list) RaiseServiceError(VLMErrEngineNotStarted);
  return *list;
}

// Holds the list's lock for as long as it lives.
class TListLock {
public:
  explicit TListLock(TVLMDatabaseDataList& List) : FList(List) { FList.Lock(); }
  ~TListLock() { FList.Unlock(); }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

private:
  TVLMDatabaseDataList& FList;
};

}  // namespace

std::string CanonicalDatabaseFileName(const std::string& FileName) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(FileName), error);
  if (error) return FileName;
  const fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal().string() : canonical.string();
}

TVLMLocalSession::TVLMLocalSession() { MaxSessionCount = VLMDefaultMaxConnections; }

TVLMLocalSession::~TVLMLocalSession() {
  try {
    SetConnected(false);
  } catch (...) {
    // The session has left its database object; there is nobody to tell.
  }
}

// ------------------------------------------------------ the object to use

bool TVLMLocalSession::MatchesDatabaseData(TVLMDatabaseData* Database, bool AnySessionName) const {
  // The two process-wide databases are chosen by the exact names; a database
  // file that happens to be called "memory" is never one of them.
  if (DatabaseName == VLMMemoryDatabaseName) return dynamic_cast<TVLMMemoryDatabaseData*>(Database) != nullptr;
  if (DatabaseName == VLMTemporaryDatabaseName)
    return dynamic_cast<TVLMTemporaryDatabaseData*>(Database) != nullptr;
  if (!dynamic_cast<TVLMDiskDatabaseData*>(Database)) return false;
  // A database file is the same file when its canonical path is the same,
  // compared exactly: on Linux "Buch.quv" and "buch.quv" are two files and
  // must never share one database object, while "./buch.quv", a link to it
  // and its absolute path are one file and must.
  if (CanonicalDatabaseFileName(Database->DatabaseName) != CanonicalDatabaseFileName(DatabaseFileName)) return false;
  return AnySessionName || SameUpperName(Database->SessionName, plat::os::AnsiUpperCase(SessionName));
}

TVLMDatabaseData* TVLMLocalSession::FindDatabaseData(bool AnySessionName) const {
  TVLMDatabaseDataList& list = RequireDatabaseDataList();
  TListLock lock(list);
  for (int32_t i = 0; i < list.Count(); ++i) {
    TVLMDatabaseData* database = list.Get(i);
    if (MatchesDatabaseData(database, AnySessionName)) return database;
  }
  return nullptr;
}

std::unique_ptr<TVLMDatabaseData> TVLMLocalSession::CreateDatabaseData() {
  auto database = std::make_unique<TVLMDiskDatabaseData>();
  database->DatabaseName = DatabaseFileName;
  database->ReadOnly = ReadOnly;
  database->SetMaxSessionCount(MaxSessionCount);
  *database->Password() = FPassword;
  database->SetPageSize(FPageSize);
  database->SetPageCountInExtent(FPageCountInExtent);
  database->SessionName = SessionName;
  return database;
}

TVLMDatabaseData* TVLMLocalSession::FindOrCreateDatabaseData() {
  TVLMDatabaseDataList& list = RequireDatabaseDataList();
  TListLock lock(list);
  if (TVLMDatabaseData* found = FindDatabaseData()) return found;
  return list.Add(CreateDatabaseData());
}

TVLMDiskDatabaseData* TVLMLocalSession::DiskDatabaseData() const {
  return dynamic_cast<TVLMDiskDatabaseData*>(FDatabaseData);
}

void TVLMLocalSession::FreeIfUnused(TVLMDatabaseData* Database) {
  if (dynamic_cast<TVLMDiskDatabaseData*>(Database)) RequireDatabaseDataList().FreeIfUnused(Database);
}

// ------------------------------------------------------------ connection

void TVLMLocalSession::SetConnected(bool Value) {
  if (Value)
    Connect();
  else
    Disconnect();
}

void TVLMLocalSession::Connect() {
  TVLMDatabaseDataList& list = RequireDatabaseDataList();
  TListLock lock(list);
  if (FDatabaseData) return;
  TVLMDatabaseData* database = FindOrCreateDatabaseData();
  FDatabaseData = database;
  try {
    database->ConnectSession(this);
    ReadOnly = database->ReadOnly;
    if (TVLMDiskDatabaseData* disk = DiskDatabaseData()) {
      const TVLMPassword& filePassword = *disk->Password();
      if (disk->Encrypted() && !filePassword.Password.empty() && FPassword.Password != filePassword.Password)
        RaiseServiceError(VLMErrDatabasePasswordInvalid);
      // The file's cipher becomes visible to the component.
      FPassword = filePassword;
      FPageSize = disk->PageSize();
      FPageCountInExtent = disk->PageCountInExtent();
      MaxSessionCount = disk->MaxSessionCount();
    }
  } catch (...) {
    // Nothing of a failed connect stays: not the session in the object's
    // list, not an object that has no session.
    try {
      database->DisconnectSession(this);
    } catch (...) {
    }
    FDatabaseData = nullptr;
    try {
      FreeIfUnused(database);
    } catch (...) {
    }
    throw;
  }
}

void TVLMLocalSession::Disconnect() {
  TVLMDatabaseDataList& list = RequireDatabaseDataList();
  TListLock lock(list);
  TVLMDatabaseData* database = FDatabaseData;
  if (!database) return;
  // The database object may roll an open transaction back through this
  // session, so the session stays attached until it has left.
  std::exception_ptr firstError;
  try {
    database->DisconnectSession(this);
  } catch (...) {
    firstError = std::current_exception();
  }
  FDatabaseData = nullptr;
  try {
    FreeIfUnused(database);
  } catch (...) {
    if (!firstError) firstError = std::current_exception();
  }
  if (firstError) std::rethrow_exception(firstError);
}

bool TVLMLocalSession::GetSuppressDBHeaderErrors() {
  TVLMDiskDatabaseData* disk = DiskDatabaseData();
  return disk && disk->SuppressDBHeaderErrors();
}

void TVLMLocalSession::SetSuppressDBHeaderErrors(bool Value) {
  if (TVLMDiskDatabaseData* disk = DiskDatabaseData()) disk->SetSuppressDBHeaderErrors(Value);
}

void TVLMLocalSession::CreateDatabase() {
  TVLMDatabaseDataList& list = RequireDatabaseDataList();
  TListLock lock(list);
  // Creating replaces the file: refused while any session of the process,
  // under whatever session name, has it open.
  if (FindDatabaseData(true)) RaiseServiceError(VLMErrDatabaseAlreadyOpen);
  std::unique_ptr<TVLMDatabaseData> database = CreateDatabaseData();
  database->CreateDatabase();
}

void TVLMLocalSession::GetTablesList(std::vector<std::string>& List) {
  List.clear();
  if (FDatabaseData) {
    FDatabaseData->GetTablesList(List);
    return;
  }
  TVLMDatabaseDataList& list = RequireDatabaseDataList();
  TListLock lock(list);
  if (TVLMDatabaseData* database = FindDatabaseData()) database->GetTablesList(List);
}

bool TVLMLocalSession::TableExists(const std::string& TableName) {
  if (FDatabaseData) return FDatabaseData->TableExists(TableName);
  TVLMDatabaseDataList& list = RequireDatabaseDataList();
  TListLock lock(list);
  TVLMDatabaseData* database = FindDatabaseData();
  return database && database->TableExists(TableName);
}

// ---------------------------------------------------------- transactions

void TVLMLocalSession::Commit(bool DoFlushBuffers) {
  if (!InTransaction) RaiseServiceError(VLMErrNotInTransaction);
  if (!FDatabaseData) RaiseServiceError(VLMErrSessionNotConnected);
  FDatabaseData->Commit(SessionID, DoFlushBuffers);
  InTransaction = false;
}

void TVLMLocalSession::Rollback() {
  if (!InTransaction) RaiseServiceError(VLMErrNotInTransaction);
  if (!FDatabaseData) RaiseServiceError(VLMErrSessionNotConnected);
  FDatabaseData->Rollback(SessionID);
  InTransaction = false;
}

void TVLMLocalSession::FlushBuffers() {
  if (FDatabaseData) FDatabaseData->FlushBuffers();
}

void TVLMLocalSession::TruncateDatabase() {
  if (TVLMDiskDatabaseData* disk = DiskDatabaseData()) disk->TruncateDatabase();
}

int32_t TVLMLocalSession::GetDBFileConnectionsCount() {
  TVLMDiskDatabaseData* disk = DiskDatabaseData();
  return disk ? disk->GetDBFileConnectionsCount() : 0;
}

}  // namespace vlm
