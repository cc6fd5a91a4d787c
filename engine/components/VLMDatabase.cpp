#include "engine/components/VLMDatabase.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/components/VLMLocalSession.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/storage/file/VLMDatabaseFile.h"
#include "engine/storage/file/VLMJournal.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/tables/VLMDatabaseData.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/Charset.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/File.h"
#include "platform/os/Path.h"

namespace vlm {

namespace {

using plat::db::DatabaseError;
using plat::db::DatabaseErrorFmt;

}  // namespace

// A statement's table component put aside between statements; defined
// before the constructor, which destroys the list when it throws.
struct TVLMDatabase::TKeptTable {
  std::unique_ptr<TVLMTable> Table;
  // The definitions its fields were made for (SetTableAside).
  std::string Image;
};

// ------------------------------------------------------------ construction

TVLMDatabase::TVLMDatabase(plat::db::TComponent* Owner) {
  TVLMSession* session = dynamic_cast<TVLMSession*>(Owner);
  if (!session) session = GetDefaultSession();
  if (!session) RaiseServiceError(VLMErrEngineNotInitialized);
  FSession = session;
  FSessionName = session->SessionName();
  FSession->FreeNotification(this);
  FSession->AddDatabase(this);
}

TVLMDatabase::~TVLMDatabase() {
  FDestroying = true;
  try {
    Close();
  } catch (...) {
    // Nobody to tell: the local session is gone either way.
  }
  FreeSessionHandle();
  LeaveSession();
}

void TVLMDatabase::LeaveSession() {
  if (!FSession) return;
  TVLMSession* session = FSession;
  FSession = nullptr;
  session->RemoveFreeNotification(this);
  // At engine stop the sessions go first; then there is nothing to leave.
  if (EngineSessionList()) session->RemoveDatabase(this);
}

void TVLMDatabase::SessionDestroying(TVLMSession* Session) {
  if (Session != FSession) return;
  if (!Session->IsDefault()) {
    try {
      Close();
    } catch (...) {
    }
    FSessionName.clear();
  }
  FSession->RemoveFreeNotification(this);
  FSession = nullptr;
}

void TVLMDatabase::Notification(plat::db::TComponent* AComponent, plat::db::TOperation Operation) {
  plat::db::TComponent::Notification(AComponent, Operation);
  // The session tells its components before it goes (SessionDestroying);
  // this only forgets a session that went without telling.
  if (Operation == plat::db::opRemove && AComponent == FSession) FSession = nullptr;
  if (Operation == plat::db::opRemove)
    std::erase_if(FDataSets, [&](const TDataSetEntry& e) { return e.DataSet == AComponent; });
}

void TVLMDatabase::Loaded() {
  plat::db::TComponent::Loaded();
  if (FStreamedConnected)
    Open();
  else
    BindSession(false);
}

// ------------------------------------------------------------------- checks

void TVLMDatabase::CheckDatabaseName() const {
  if (FDatabaseName.empty() && !FTemporary) DatabaseError(SVLMDatabaseNameMissing, this);
}

void TVLMDatabase::CheckActive() const {
  if (!FHandle) DatabaseError(SVLMDatabaseClosed, this);
}

void TVLMDatabase::CheckInactive() const {
  if (FHandle) DatabaseError(SVLMDatabaseOpen, this);
}

void TVLMDatabase::BindSession(bool Strict) {
  TVLMSessionList* list = EngineSessionList();
  if (!list) {
    if (Strict) RaiseServiceError(VLMErrEngineNotInitialized);
    return;
  }
  TVLMSession* session = Strict ? &list->GetSessionByName(FSessionName) : list->FindSession(FSessionName);
  if (!session) return;
  if (session != FSession) {
    LeaveSession();
    FSession = session;
    FSession->FreeNotification(this);
    FSession->AddDatabase(this);
    try {
      ValidateName(FDatabaseName);
    } catch (...) {
      FDatabaseName.clear();
      throw;
    }
  }
  if (Strict) FSession->SetActive(true);
}

void TVLMDatabase::ValidateName(const std::string& Name) {
  if (Name.empty() || !FSession) return;
  TVLMSessionLock lock(*FSession);
  for (int32_t i = 0; i < FSession->DatabaseCount(); ++i) {
    TVLMDatabase* other = FSession->Databases(i);
    if (other == this || !plat::db::SameName(other->FDatabaseName, Name)) continue;
    if (other->FHandleShared && FHandleShared) continue;
    if (!other->FTemporary || other->FRefCount != 0) DatabaseErrorFmt(SVLMDuplicateDatabaseName, Name, this);
    // A temporary component that nobody uses makes way.
    FSession->FreeDatabase(other);
    return;
  }
}

// ----------------------------------------------------------------- settings

void TVLMDatabase::SetConnected(bool Value) {
  if (Loading()) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == Connected()) return;
  if (Value)
    Open();
  else
    Close();
}

void TVLMDatabase::SetDatabaseName(const std::string& Value) {
  if (Loading()) {
    FDatabaseName = Value;
    return;
  }
  if (Value == FDatabaseName) return;
  CheckInactive();
  ValidateName(Value);
  FDatabaseName = Value;
}

void TVLMDatabase::SetDatabaseFileName(const std::string& Value) {
  if (Loading()) {
    FDatabaseFileName = Value;
    return;
  }
  if (Value == FDatabaseFileName) return;
  Close();
  FDatabaseFileName = Value;
}

void TVLMDatabase::SetSessionName(const std::string& Value) {
  if (Loading()) {
    FSessionName = Value;
    return;
  }
  CheckInactive();
  if (Value == FSessionName) return;
  FSessionName = Value;
  if (!Destroying()) BindSession(false);
}

void TVLMDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  if (!Value && FRefCount == 0) Close();
}

void TVLMDatabase::SetHandle(TVLMBaseSession* Value) {
  if (FHandle) Close();
  if (!Value) return;
  CheckDatabaseName();
  BindSession(true);
  if (Value->SessionHandle != FSession->CurrentHandle()) DatabaseError(SVLMHandleOtherSession, this);
  FHandle = Value;
  FSession->DBNotify(dbOpen, this);
  FAcquiredHandle = true;
}

bool TVLMDatabase::Exists() const { return plat::os::FileExists(FDatabaseFileName); }

// ---------------------------------------------------------------- datasets

plat::db::TDataSet* TVLMDatabase::GetDataSet(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FDataSets.size()) return nullptr;
  return FDataSets[static_cast<size_t>(Index)].DataSet;
}

void TVLMDatabase::RegisterDataSet(plat::db::TDataSet* DataSet, bool IsQuery) {
  if (!DataSet) return;
  for (const TDataSetEntry& entry : FDataSets)
    if (entry.DataSet == DataSet) return;
  FDataSets.push_back({DataSet, IsQuery});
  // A dataset freed while open must not stay in the list.
  FreeNotification(DataSet);
}

void TVLMDatabase::UnregisterDataSet(plat::db::TDataSet* DataSet) {
  const auto erased = std::erase_if(FDataSets, [&](const TDataSetEntry& e) { return e.DataSet == DataSet; });
  if (erased) RemoveFreeNotification(DataSet);
}

// ----------------------------------------------------- statement tables

namespace {
// Tables kept at most; the one used longest ago goes first.
constexpr size_t kKeptStatementTables = 8;
}  // namespace

TVLMDatabase* TVLMDatabase::StatementTableKeeper(const std::string& SessionName, const std::string& DatabaseName) {
  TVLMSessionList* list = EngineSessionList();
  TVLMSession* session = list ? list->FindSession(SessionName) : nullptr;
  TVLMDatabase* database = session ? session->FindDatabaseForOwner(DatabaseName, nullptr) : nullptr;
  if (!database || !database->FHandle || !database->FKeepConnection || database->FTemporary || database->FClosing)
    return nullptr;
  return database;
}

void TVLMDatabase::KeepStatementTable(std::unique_ptr<TVLMTable> Table) {
  if (!Table) return;
  std::string image;
  if (FHandle && FKeepConnection && !FTemporary && !FClosing && Table->Database() == this && !Table->InMemory())
    image = Table->SetTableAside();
  if (image.empty()) {
    Table->Close();
    return;
  }
  Table->LeaveDatabase();
  std::erase_if(FKeptTables, [&](const TKeptTable& Kept) { return plat::db::SameName(Kept.Table->TableName(), Table->TableName()); });
  if (FKeptTables.size() >= kKeptStatementTables) FKeptTables.erase(FKeptTables.begin());
  FKeptTables.push_back({std::move(Table), std::move(image)});
}

std::unique_ptr<TVLMTable> TVLMDatabase::TakeStatementTable(const std::string& TableName) {
  const auto found = std::find_if(FKeptTables.begin(), FKeptTables.end(),
                                  [&](const TKeptTable& Kept) { return plat::db::SameName(Kept.Table->TableName(), TableName); });
  if (found == FKeptTables.end()) return nullptr;
  TKeptTable kept = std::move(*found);
  FKeptTables.erase(found);
  kept.Table->JoinDatabase(*this);
  try {
    if (!kept.Table->TakeTableBack(std::move(kept.Image))) return nullptr;
  } catch (...) {
    // The new component the statement opens instead raises what the
    // table's state calls for.
    return nullptr;
  }
  // The record window still holds the row the last statement inserted,
  // which another session may have deleted meanwhile. Harmless: an insert
  // goes to the stored table whichever row is current, and the re-read after
  // it, or after a refused row, passes over a row that is gone.
  return std::move(kept.Table);
}

void TVLMDatabase::DropStatementTables() {
  // A set-aside component closes without touching the stored table.
  std::vector<TKeptTable> kept = std::move(FKeptTables);
  FKeptTables.clear();
}

void TVLMDatabase::CloseDataSets() {
  // A dataset's close takes it out of the list; one that does not is taken
  // out here, so that the loops end.
  auto closeOne = [this](plat::db::TDataSet* dataset) {
    dataset->Close();
    UnregisterDataSet(dataset);
  };
  // Queries first: closing one may close datasets of its own. After each
  // close the list is read again from the start.
  for (;;) {
    auto query = std::find_if(FDataSets.begin(), FDataSets.end(), [](const TDataSetEntry& e) { return e.IsQuery; });
    if (query == FDataSets.end()) break;
    closeOne(query->DataSet);
  }
  while (!FDataSets.empty()) closeOne(FDataSets.back().DataSet);
}

// -------------------------------------------------------------- open, close

IVLMLocalSession* TVLMDatabase::LocalSession() const { return dynamic_cast<IVLMLocalSession*>(FHandle); }

void TVLMDatabase::CreateSessionHandle() {
  auto session = std::make_unique<TVLMLocalSession>();
  session->DatabaseName = plat::os::Utf8ToAnsi(FDatabaseName);
  session->DatabaseFileName = FDatabaseFileName;
  session->Password() = TVLMPassword{plat::os::Utf8ToAnsi(FPassword), FCryptoAlgorithm};
  session->SetPageSize(FPageSize);
  session->SetPageCountInExtent(FPageCountInExtent);
  session->MaxSessionCount = FMaxConnections;
  session->ReadOnly = FReadOnly;
  session->Exclusive = FExclusive;
  session->ThrowawayFile = FExclusive && FThrowawayFile;
  session->MultiUser = FMultiUser;
  // Single-user components of the process share one database object per
  // file; multi-user ones one per file and session.
  if (FMultiUser && FSession) session->SessionName = plat::os::Utf8ToAnsi(FSession->SessionName());
  if (FSession) session->SessionHandle = FSession->CurrentHandle();
  FAcquiredHandle = false;
  FBorrowedHandle = false;
  FOwnedHandle = std::move(session);
  FHandle = FOwnedHandle.get();
}

void TVLMDatabase::FreeSessionHandle() noexcept {
  if (FOwnedHandle) {
    try {
      FOwnedHandle->SetConnected(false);
    } catch (...) {
      // The session has left its database object either way.
    }
    if (FHandle == FOwnedHandle.get()) FHandle = nullptr;
    FOwnedHandle.reset();
  }
}

void TVLMDatabase::ConnectSessionHandle() {
  FHandle->SetConnected(true);
  if (!FHandle->RepairNeeded || FSilentMode) return;
  double version = VLMDBVersion;
  if (IVLMLocalSession* local = LocalSession(); local && local->DatabaseData())
    version = local->DatabaseData()->DatabaseVersion();
  if (!AskForRepair(version)) return;
  FreeSessionHandle();
  {
    const bool noRequest = FNoRequestAutoRepair;
    FNoRequestAutoRepair = true;
    TFinally restore([&] { FNoRequestAutoRepair = noRequest; });
    try {
      const std::string log = RepairDatabase();
      if (!log.empty())
        EngineWindows().MessageBox(TVLMMessageKind::Warning, log, vmbOK);
    } catch (const std::exception& e) {
      RaiseServiceError(VLMErrRepairOnOpenFailed, {e.what()});
    }
  }
  CreateSessionHandle();
  FHandle->SetConnected(true);
}

bool TVLMDatabase::AskForRepair(double Version) {
  if (FNoRequestAutoRepair) return false;
  if (Version < VLMMinimumCleanVersion) {
    EngineWindows().MessageBox(TVLMMessageKind::Information, SVLMOldFormatNotice, vmbOK);
    return true;
  }
  if (OnNeedRepair) {
    bool doRepair = false;
    OnNeedRepair(*this, doRepair);
    return doRepair;
  }
  return EngineWindows().MessageBox(TVLMMessageKind::Confirmation, SVLMRepairQuestion, vmbYes | vmbNo) == vmbYes;
}

bool TVLMDatabase::AskForPassword() {
  if (OnPassword) {
    bool resume = false;
    OnPassword(*this, resume);
    return resume;
  }
  if (FSilentMode) return false;
  return AskDatabasePassword(*this, "");
}

void TVLMDatabase::Open() {
  if (FHandle) return;
  CheckDatabaseName();
  BindSession(true);
  if (FHandleShared) {
    if (TVLMBaseSession* shared = FSession->FindSharedHandle(FDatabaseName)) {
      // Borrowed: the component that made it disconnects and frees it.
      FHandle = shared;
      FBorrowedHandle = true;
      return;
    }
  }
  TVLMSessionLock lock(*FSession);
  if (!FTemporary && !plat::os::FileExists(FDatabaseFileName))
    DatabaseErrorFmt(SVLMDatabaseFileMissing, FDatabaseFileName, this);
  for (;;) {
    try {
      CreateSessionHandle();
      ConnectSessionHandle();
      break;
    } catch (const EVLMException& e) {
      FreeSessionHandle();
      if (e.NativeError() != VLMErrIncorrectPassword.Code || !AskForPassword()) throw;
    } catch (...) {
      FreeSessionHandle();
      throw;
    }
  }
  FReadOnly = FHandle->ReadOnly;
  if (IVLMLocalSession* local = LocalSession()) {
    FCryptoAlgorithm = local->Password().CryptoAlgorithm;
    FPageSize = local->PageSize();
    FPageCountInExtent = local->PageCountInExtent();
  }
  FMaxConnections = FHandle->MaxSessionCount;
  FSession->DBNotify(dbOpen, this);
}

void TVLMDatabase::Close() {
  if (!FHandle || FClosing) return;
  FClosing = true;
  TFinally closing([this] { FClosing = false; });
  if (FSession) FSession->DBNotify(dbClose, this);
  DropStatementTables();
  CloseDataSets();
  // Components that borrowed this handle close before it goes.
  if (FSession && FOwnedHandle && FHandle == FOwnedHandle.get()) {
    for (int32_t i = FSession->DatabaseCount(); i-- > 0;) {
      TVLMDatabase* other = FSession->Databases(i);
      if (other && other != this && other->FBorrowedHandle && other->FHandle == FHandle) other->Close();
    }
  }
  if (FAcquiredHandle || FBorrowedHandle) {
    FAcquiredHandle = false;
    FBorrowedHandle = false;
    FHandle = nullptr;
  } else {
    FreeSessionHandle();
  }
  FHandle = nullptr;
  FRefCount = 0;
}

// --------------------------------------------------------------- operations

void TVLMDatabase::CreateDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  TVLMSessionLock lock(*FSession);
  CreateSessionHandle();
  try {
    FHandle->CreateDatabase();
  } catch (...) {
    FreeSessionHandle();
    throw;
  }
  FreeSessionHandle();
}

// Holds a database file the way an open database does, but alone: every
// handle that opens a database file takes a shared lock on the whole file
// (an exclusive one for an exclusive open), so the exclusive lock taken here
// is refused while any handle of this or another process has the file open,
// and keeps it from being opened while held.
class TVLMFileNotInUse {
public:
  TVLMFileNotInUse(std::string_view Operation, const std::string& FileName) {
    FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (FHandle < 0)
      RaiseServiceError(VLMErrDatabaseFileOperation, {Operation, FileName, plat::os::SysErrorMessage(errno)});
    if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(FHandle);
      if (err == EWOULDBLOCK) RaiseServiceError(VLMErrDatabaseFileInUse, {Operation, FileName});
      RaiseServiceError(VLMErrDatabaseFileOperation, {Operation, FileName, plat::os::SysErrorMessage(err)});
    }
  }
  ~TVLMFileNotInUse() { ::close(FHandle); }
  TVLMFileNotInUse(const TVLMFileNotInUse&) = delete;
  TVLMFileNotInUse& operator=(const TVLMFileNotInUse&) = delete;

private:
  int FHandle = -1;
};

void TVLMDatabase::DeleteDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  // A file that is not there needs no deleting.
  if (!plat::os::FileExists(FDatabaseFileName)) return;
  // As on the system the file format was made for, a file that a database
  // holds open cannot be deleted: on Linux it could, and the open database
  // would go on writing into a file without a name.
  TVLMFileNotInUse notInUse("delete", FDatabaseFileName);
  try {
    plat::os::DeleteFile(FDatabaseFileName);
  } catch (const plat::os::EOSError& e) {
    RaiseServiceError(VLMErrDatabaseFileOperation, {"delete", FDatabaseFileName, e.Message()});
  }
}

void TVLMDatabase::RenameDatabase(const std::string& NewDatabaseFileName) {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  // Nor renamed: it would be opened a second time under the new name.
  TVLMFileNotInUse notInUse("rename", FDatabaseFileName);
  try {
    plat::os::RenameFile(FDatabaseFileName, NewDatabaseFileName);
  } catch (const plat::os::EOSError& e) {
    RaiseServiceError(VLMErrDatabaseFileOperation, {"rename", FDatabaseFileName, e.Message()});
  }
  FDatabaseFileName = NewDatabaseFileName;
}

namespace {

std::function<void(std::string_view)> GRebuildFileStepHook;

// Runs the test hook before a file step, then the step; a system error of
// the step raises VLMErrDatabaseFileOperation with what was being done.
template <class F>
void FileStep(std::string_view Step, const std::string& FileName, F&& Body) {
  if (GRebuildFileStepHook) GRebuildFileStepHook(Step);
  if (!Body()) RaiseServiceError(VLMErrDatabaseFileOperation, {Step, FileName, plat::os::SysErrorMessage(errno)});
}

bool SyncFile(const std::string& FileName) {
  const int fd = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = DiskSyncsSkipped() || ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  errno = err;
  return synced;
}

}  // namespace

void SetRebuildFileStepHook(std::function<void(std::string_view Step)> Hook) {
  GRebuildFileStepHook = std::move(Hook);
}

std::string TVLMDatabase::BackUpDatabaseFile() {
  std::string backup = FDatabaseFileName + ".bak";
  for (int i = 2; plat::os::FileExists(backup) || std::filesystem::is_symlink(backup); ++i)
    backup = FDatabaseFileName + ".bak" + std::to_string(i);
  FileStep("backup", FDatabaseFileName, [&] {
    std::error_code error;
    if (!std::filesystem::copy_file(FDatabaseFileName, backup, error)) {
      errno = error.value();
      std::filesystem::remove(backup, error);
      return false;
    }
    return SyncFile(backup);
  });
  return backup;
}

void TVLMDatabase::RestoreDatabaseFile(const std::string& BackupFileName) noexcept {
  if (::rename(BackupFileName.c_str(), FDatabaseFileName.c_str()) == 0 && !DiskSyncsSkipped())
    plat::os::SyncFolder(plat::os::ExtractFilePath(FDatabaseFileName));
}

void TVLMDatabase::ReplaceDatabaseFile(const std::string& TempFileName, const std::string& BackupFileName,
                                       std::string& Log) {
  {
    // Nobody may hold the old file while it goes: a handle would go on
    // writing into a file without a name.
    TVLMFileNotInUse notInUse("replace", FDatabaseFileName);
    // A journal beside the old file would be written back into the new one.
    if (plat::os::FileExists(TVLMRollbackJournal::JournalName(FDatabaseFileName)))
      RaiseServiceError(VLMErrDatabaseFileInUse, {"replace", FDatabaseFileName});
    // The new file is on the disk before its name is.
    FileStep("sync", TempFileName, [&] { return SyncFile(TempFileName); });
    FileStep("rename", TempFileName, [&] { return ::rename(TempFileName.c_str(), FDatabaseFileName.c_str()) == 0; });
  }
  if (!DiskSyncsSkipped()) plat::os::SyncFolder(plat::os::ExtractFilePath(FDatabaseFileName));
  if (BackupFileName.empty()) return;
  if (Log.empty()) {
    std::error_code ignored;
    std::filesystem::remove(BackupFileName, ignored);
  } else {
    Log += "The original database file was kept as '" + BackupFileName + "'.\r\n";
  }
}

void TVLMDatabase::TruncateDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  const bool exclusive = FExclusive;
  FExclusive = true;
  TFinally restore([&] { FExclusive = exclusive; });
  try {
    Open();
    if (IVLMLocalSession* local = LocalSession()) local->TruncateDatabase();
    Close();
  } catch (...) {
    try {
      Close();
    } catch (...) {
    }
    throw;
  }
}

void TVLMDatabase::MakeExecutableDatabase(const std::string& ExeStubFileName, const std::string& ExeDbFileName) {
  using namespace plat::os;
  // Both sources are opened before the target is made, so that a missing
  // source leaves no empty target behind; the target cannot be either source
  // (their share modes refuse a writer).
  TFile source(FDatabaseFileName, TFileAccess::Read, TFileShare::DenyWrite, TFileCreation::OpenExisting);
  TFile stub(ExeStubFileName, TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting);
  TFile target(ExeDbFileName, TFileAccess::Write, TFileShare::Exclusive, TFileCreation::CreateAlways);
  try {
    std::vector<char> buffer(1 << 16);
    for (TFile* from : {&stub, &source})
      for (int64_t n; (n = from->Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0;)
        target.Write(buffer.data(), n);
    target.Flush();
  } catch (...) {
    target.Close();
    try {
      DeleteFile(ExeDbFileName);
    } catch (...) {
    }
    throw;
  }
}

int32_t TVLMDatabase::GetDBFileConnectionsCount() {
  CheckDatabaseName();
  BindSession(true);
  CheckActive();
  IVLMLocalSession* local = LocalSession();
  return local ? local->GetDBFileConnectionsCount() : 0;
}

void TVLMDatabase::FlushBuffers() {
  CheckDatabaseName();
  BindSession(true);
  CheckActive();
  FHandle->FlushBuffers();
}

void TVLMDatabase::GetTablesList(std::vector<std::string>& List) {
  List.clear();
  const bool wasClosed = !FHandle;
  if (wasClosed) {
    // A file that does not exist has no tables.
    if (!FTemporary && !plat::os::FileExists(FDatabaseFileName)) return;
    Open();
  }
  try {
    FHandle->GetTablesList(List);
  } catch (...) {
    if (wasClosed) Close();
    throw;
  }
  if (wasClosed) Close();
}

bool TVLMDatabase::TableExists(const std::string& TableName) {
  if (!FHandle) Open();
  return FHandle && FHandle->TableExists(plat::os::Utf8ToAnsi(TableName));
}

void TVLMDatabase::StartTransaction() {
  CheckActive();
  if (FHandle->InTransaction) DatabaseError(VLMMsgAlreadyInTransaction);
  FHandle->StartTransaction();
}

void TVLMDatabase::Commit(bool DoFlushBuffers) {
  CheckActive();
  FHandle->Commit(DoFlushBuffers);
}

void TVLMDatabase::Rollback() {
  CheckActive();
  FHandle->Rollback();
}

// ----------------------------------------------------------- password window

bool AskDatabasePassword(TVLMDatabase& Database, const std::string& Name) {
  std::string typed;
  if (!EngineWindows().AskPassword(Name, typed)) return false;
  Database.SetPassword(typed);
  return true;
}

}  // namespace vlm
