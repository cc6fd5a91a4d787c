#pragma once
// TVLMDatabase: the component through which every user of the engine opens
// one database, a database file or, for the components a session makes for
// a dataset, the process-wide "MEMORY" and "TEMP" databases.
//
// It carries the connection settings, makes a local session when it opens
// (asking the user about a repair and a password on the way) and frees it
// when it closes, keeps the list of datasets that hold it open, and creates,
// deletes, renames and truncates database files, runs transactions, lists
// tables and starts the maintenance by rebuild.
//
// Ownership: the component owns its local session, unless it was handed in
// (SetHandle) or borrowed from another open component of the same name that
// shares its handle (HandleShared): only the component that made a local
// session disconnects and frees it, and closing it first closes the
// components that borrowed it. The open file itself belongs to the shared
// database object of the process (VLMDatabaseList.h).
//
// Errors: misuse raises the dataset framework's EDatabaseError with the
// component's name in front; the engine's failures are EVLMException.
// Settings and names are UTF-8; the password reaches the file as
// Windows-1252, file names pass as they are.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/VLMServices.h"
#include "engine/components/VLMSessions.h"
#include "engine/components/VLMWindows.h"
#include "engine/foundation/VLMSecurity.h"
#include "platform/db/Component.h"

namespace plat::db {
class TDataSet;
}

namespace vlm {

class IVLMLocalSession;
class TVLMDatabase;
class TVLMTable;

// The engine's errors of the component.
inline constexpr TVLMServiceError VLMErrRepairOnOpenFailed{
    20238,
    "Cannot convert database to the new format. Please keep a copy of the file and report the reason to the "
    "support of the Velmar database engine: %s"};
inline constexpr TVLMServiceError VLMErrIncorrectPassword{30445, "Cannot open database - incorrect password"};
// The maintenance by rebuild.
inline constexpr TVLMServiceError VLMErrNotEnoughFreeSpace{
    20303, "There is not enough free space on drive to perform required operation with the database file."};
inline constexpr TVLMServiceError VLMErrRebuildCreateDatabase{30449, "%s"};
inline constexpr TVLMServiceError VLMErrRebuildCopyTable{20199, "%s"};
inline constexpr TVLMServiceError VLMErrOperationFailed{30456, "Operation %s failed: %s"};
inline constexpr TVLMServiceError VLMErrMaxConnectionsNotPositive{20274,
                                                                 "MaxConnections value must be positive ( >= 0)"};
inline constexpr TVLMServiceError VLMErrRebuildIntoItself{20983,
                                                          "Cannot rebuild database file '%s' into the file itself"};
inline constexpr TVLMServiceError VLMErrDatabaseFileInUse{
    20981, "Cannot %s database file '%s': it is open in this or another program"};
inline constexpr TVLMServiceError VLMErrDatabaseFileOperation{20982, "Cannot %s database file '%s': %s"};

// The dataset framework's database errors of the component.
inline constexpr const char* SVLMDatabaseNameMissing = "Database name missing";
inline constexpr const char* SVLMDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* SVLMDatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* SVLMDuplicateDatabaseName = "Duplicate database name '%s'";
inline constexpr const char* SVLMDatabaseFileMissing = "Database file '%s' does not exist";
inline constexpr const char* SVLMDatabaseOpenError = "Database open error";
inline constexpr const char* SVLMCannotCreateDatabase = "Cannot create database";
inline constexpr const char* SVLMHandleOtherSession = "Database handle owned by a different session";

// The texts of the questions while opening.
inline constexpr const char* SVLMRepairQuestion =
    "Database file was not correctly closed last time. Do you want to repair it?";
inline constexpr const char* SVLMOldFormatNotice =
    "Database file you are opening is of old format. It will be converted to the current Velmar Database format "
    "now. It is recommended to make a backup of the database before continuing.";

// What CurrentVersion reads.
inline constexpr const char* VLMCurrentVersion = "7.91 ";

using TVLMPasswordEvent = std::function<void(TVLMDatabase& Sender, bool& Continue)>;
using TVLMOnNeedRepairEvent = std::function<void(TVLMDatabase& Sender, bool& DoRepair)>;
using TVLMProgressEvent = std::function<void(TVLMDatabase& Sender, int32_t PercentDone, bool& Continue)>;

// A stand-in for the maintenance by rebuild (tests): while one is installed
// the component's maintenance operations, and the repair while opening,
// call it instead of rebuilding the file.
class IVLMDatabaseMaintenance {
public:
  virtual bool CompactDatabase(TVLMDatabase& Database, const std::string& NewDatabaseFileName) = 0;
  virtual bool CompactDatabase(TVLMDatabase& Database) = 0;
  virtual bool RepairDatabase(TVLMDatabase& Database, const std::string& NewDatabaseFileName, std::string& Log) = 0;
  // The log of the repair (empty when nothing had to be said).
  virtual std::string RepairDatabase(TVLMDatabase& Database) = 0;
  virtual std::string ChangePassword(TVLMDatabase& Database, const std::string& NewPassword,
                                     TVLMCryptoAlgorithm NewCryptoAlgorithm) = 0;
  virtual bool ChangeDatabaseSettings(TVLMDatabase& Database, std::string& Log, bool IgnoreErrors,
                                      const std::string& NewPassword, TVLMCryptoAlgorithm NewCryptoAlgorithm,
                                      int32_t NewPageSize, int32_t NewPageCountInExtent,
                                      int32_t NewMaxConnections) = 0;

protected:
  ~IVLMDatabaseMaintenance() = default;
};

// Installs a stand-in (not owned; nullptr goes back to the rebuild) and
// returns the one installed before.
IVLMDatabaseMaintenance* SetDatabaseMaintenance(IVLMDatabaseMaintenance* Maintenance);
IVLMDatabaseMaintenance* DatabaseMaintenance();

// Tests: called before each step that puts a rebuilt file in the place of
// the database file ("sync", "backup", "rename"); raising there shows what a
// failing step leaves behind. nullptr removes it.
void SetRebuildFileStepHook(std::function<void(std::string_view Step)> Hook);

class TVLMDatabase : public plat::db::TComponent, public IVLMDatabase {
public:
  // Owner is the component that will own it (give it again to its Create),
  // nullptr for none. A TVLMSession as Owner is the component's session,
  // else the default session; the component takes that session's name and
  // enters its list. Outside engine start and stop: 20007.
  explicit TVLMDatabase(plat::db::TComponent* Owner = nullptr);
  // Closes (errors are dropped), and leaves its session.
  ~TVLMDatabase() override;
  std::string_view ClassName() const override { return "TVLMDatabase"; }

  // --------------------------------------------------------- connection
  bool Connected() const { return FHandle != nullptr; }
  // While loading only remembered; otherwise opens or closes.
  void SetConnected(bool Value);
  // Opens when closed. A component with HandleShared takes the session
  // handle of an open component of its name that shares its handle too.
  // Otherwise the file must exist (unless Temporary); a file that was not
  // closed correctly asks for a repair (a file of the old format tells it
  // will be converted), and a wrong password asks for another one, unless
  // SilentMode. A failed open leaves the component closed.
  void Open() override;
  // Closes when open: its datasets first, then the components that borrowed
  // its handle, then its local session (unless handed in or borrowed).
  void Close();
  // The session handle while open.
  TVLMBaseSession* Handle() const { return FHandle; }
  // Closes, then (for a handle) takes Handle, which must belong to this
  // component's session (SVLMHandleOtherSession); the component does not
  // free it.
  void SetHandle(TVLMBaseSession* Value);
  bool InTransaction() override { return FHandle && FHandle->InTransaction; }

  // ----------------------------------------------------------- settings
  // Reads "7.91 " whatever was written.
  std::string CurrentVersion() const { return VLMCurrentVersion; }
  void SetCurrentVersion(std::string Value) { FCurrentVersion = std::move(Value); }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  // A change closes the database first.
  void SetDatabaseFileName(const std::string& Value) override;
  std::string DatabaseName() override { return FDatabaseName; }
  // Closed only; unique within the session (SVLMDuplicateDatabaseName).
  void SetDatabaseName(const std::string& Value) override;
  const std::string& SessionName() const { return FSessionName; }
  // Closed only; binds to that session when it exists.
  void SetSessionName(const std::string& Value) override;
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  // With Exclusive: the file is a throwaway copy that the caller deletes
  // unless every change it meant to make was committed. Its commits keep no
  // rollback journal, so a crash or a failed commit may leave it damaged.
  // Taken at the next open.
  bool ThrowawayFile() const { return FThrowawayFile; }
  void SetThrowawayFile(bool Value) { FThrowawayFile = Value; }
  std::string Password() override { return FPassword; }
  void SetPassword(const std::string& Value) override { FPassword = Value; }
  // Set back from the session after opening.
  bool ReadOnly() override { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool Value) { FHandleShared = Value; }
  bool KeepConnection() const { return FKeepConnection; }
  // False while no dataset uses it closes the database.
  void SetKeepConnection(bool Value);
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t Value) { FMaxConnections = Value; }
  bool MultiUser() override { return FMultiUser; }
  void SetMultiUser(bool Value) override { FMultiUser = Value; }
  bool SilentMode() override { return FSilentMode; }
  void SetSilentMode(bool Value) override { FSilentMode = Value; }
  bool DisableTempFiles() override { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) override { FDisableTempFiles = Value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t Value) { FPageSize = Value; }
  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t Value) { FPageCountInExtent = Value; }
  TVLMCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TVLMCryptoAlgorithm Value) { FCryptoAlgorithm = Value; }
  // Suppresses the repair questions (set while a repair runs).
  bool NoRequestAutoRepair() const { return FNoRequestAutoRepair; }
  void SetNoRequestAutoRepair(bool Value) { FNoRequestAutoRepair = Value; }
  // The file DatabaseFileName exists.
  bool Exists() const;
  TVLMSession* Session() const { return FSession; }
  // Dataset opens counted by the session.
  int32_t RefCount() const { return FRefCount; }

  // ----------------------------------------------------------- datasets
  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
  plat::db::TDataSet* GetDataSet(int32_t Index) const;
  // A dataset enters the list when it opens on this database and leaves it
  // when it closes; IsQuery marks a query component.
  void RegisterDataSet(plat::db::TDataSet* DataSet, bool IsQuery = false);
  void UnregisterDataSet(plat::db::TDataSet* DataSet);
  // Closes the queries first, then the other datasets, the last first.
  void CloseDataSets();

  // ---------------------------------------------------- statement tables
  // An INSERT of rows it lists opens a table component on its table, and
  // opening one costs more than the row. So the component is kept here
  // between statements, set aside (TVLMTable::SetTableAside): it holds
  // nothing of the stored table, no lock, and is no dataset of this
  // component nor a user of its connection meanwhile. It is kept only by an
  // open component that stays open without users (KeepConnection, not
  // made by the session), and goes when this component closes. Taking it
  // back opens the stored table again and checks that its definitions are
  // still the ones the fields were made for (the storage layer reads them
  // anew after this process's DDL and another process's commit); where
  // they are not, or the open fails, nothing is given and the statement
  // opens a new component, which meets whatever the table now is.
  //
  // The database component a new statement table on DatabaseName in
  // session SessionName would open, when it keeps statement tables.
  static TVLMDatabase* StatementTableKeeper(const std::string& SessionName, const std::string& DatabaseName);
  // Table, open on a table of this database and browsing, after its
  // statement: kept, or closed where it cannot be set aside.
  void KeepStatementTable(std::unique_ptr<TVLMTable> Table);
  // The kept component on TableName (UTF-8) taken back and open, ready for
  // an insert; nullptr when there is none or it could not be
  // taken back.
  std::unique_ptr<TVLMTable> TakeStatementTable(const std::string& TableName);

  // --------------------------------------------------------- operations
  // Writes a new file with the component's settings; the component stays
  // closed.
  void CreateDatabase();
  // Deletes the file (closed only). A file that does not exist is no
  // error; a file that cannot be deleted, or is open in this or another
  // program, raises.
  void DeleteDatabase();
  // Gives the file the new name, which DatabaseFileName takes (closed
  // only; refused for a file open in this or another program).
  void RenameDatabase(const std::string& NewDatabaseFileName);
  // Opens exclusively, cuts the free pages at the end of the file, closes.
  void TruncateDatabase();
  // Writes ExeDbFileName: the whole stub file followed by the whole
  // database file. Nothing more is done to make it run.
  void MakeExecutableDatabase(const std::string& ExeStubFileName, const std::string& ExeDbFileName);
  // Open only: the sessions of all processes connected to the file.
  int32_t GetDBFileConnectionsCount();
  void FlushBuffers();
  // The table names, opening and closing again when closed. A file that
  // does not exist gives no names; one that cannot be read raises.
  void GetTablesList(std::vector<std::string>& List);
  // Opens when closed (and stays open); the table of that name exists.
  bool TableExists(const std::string& TableName);
  // Open only; a second start raises VLMMsgAlreadyInTransaction.
  void StartTransaction() override;
  void Commit(bool DoFlushBuffers) override;
  void Rollback() override;
  // Refuses a name that another component of the session has, unless both
  // share their handle; a temporary component of that name that nobody uses
  // is freed instead.
  void ValidateName(const std::string& Name);

  // -------------------------------------------------------- maintenance
  // Each builds a new database file, copies every table into it and, where
  // it works on DatabaseFileName itself, puts the new file in its place:
  // the new file is written beside the old one as DatabaseFileName + ".tmp",
  // synced and moved over the old one with one rename, so that the old file
  // stays as it was until the new one is complete (an abort, an error or a
  // failing file step leaves it untouched and no ".tmp" behind). When a copy
  // lost something (a table or records that could not be read) the old file
  // is kept beside the new one as a backup, named in the log, and the
  // operation answers false. All need a closed component; free space on the
  // drive of the new file must at least match the database file (20303).
  //
  // Compacts into NewDatabaseFileName (not the database file itself): false
  // from the rebuild raises 30456 with the log; either way the new file is
  // deleted on failure.
  bool CompactDatabase(const std::string& NewDatabaseFileName);
  // Compacts the database file in place.
  bool CompactDatabase();
  // Repairs into NewDatabaseFileName, ignoring errors: true when everything
  // was copied; false with the log when not (the new file then keeps what
  // could be copied, unless the copy stopped half way).
  bool RepairDatabase(const std::string& NewDatabaseFileName, std::string& Log);
  // Repairs the database file in place; the log, empty when all was copied
  // ("Unknown error" when the rebuild stopped without saying why).
  std::string RepairDatabase();
  std::string ChangePassword(const std::string& NewPassword);
  // The log, empty on success; Password and CryptoAlgorithm take the new
  // values when the file was replaced.
  std::string ChangePassword(const std::string& NewPassword, TVLMCryptoAlgorithm NewCryptoAlgorithm);
  bool ChangeDatabaseSettings(std::string& Log, bool IgnoreErrors, const std::string& NewPassword,
                              TVLMCryptoAlgorithm NewCryptoAlgorithm, int32_t NewPageSize,
                              int32_t NewPageCountInExtent, int32_t NewMaxConnections);
  // The wait window of a running maintenance operation.
  std::unique_ptr<TVLMWaitWindow> frmWait;

  // ------------------------------------------------------------- events
  TVLMPasswordEvent OnPassword;
  TVLMOnNeedRepairEvent OnNeedRepair;
  TVLMNotifyEvent BeforeRepair, AfterRepair, BeforeCompact, AfterCompact, BeforeChangePassword,
      AfterChangePassword, BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
  TVLMProgressEvent OnRepairProgress, OnCompactProgress, OnChangePasswordProgress,
      OnChangeDatabaseSettingsProgress;

protected:
  void Loaded() override;
  void Notification(plat::db::TComponent* AComponent, plat::db::TOperation Operation) override;

private:
  friend class TVLMSession;
  friend class TVLMDataSet;  // moves a component into the session it names
  void CheckDatabaseName() const;
  void CheckActive() const;
  void CheckInactive() const;
  // Looks the session named SessionName up and binds to it when it differs.
  // Strict: none raises 20002, and the session is made active.
  void BindSession(bool Strict);
  void LeaveSession();
  // The session is going away: forget it (and close, unless it is the
  // default session).
  void SessionDestroying(TVLMSession* Session);
  // The local session of the settings, owned, as the handle.
  void CreateSessionHandle();
  void FreeSessionHandle() noexcept;
  IVLMLocalSession* LocalSession() const;
  // Connects the new local session and, when the file needs it, repairs.
  void ConnectSessionHandle();
  bool AskForRepair(double Version);
  bool AskForPassword();
  // ------------------------------------ maintenance (VLMDatabaseRebuild.cpp)
  struct TRebuildOperation;
  struct TRebuildSettings;
  // Builds NewDatabaseFileName from every table of the database file; true
  // when the copy ran to its end and (unless IgnoreErrors) logged nothing.
  // Completed tells whether every table was handled (no abort, the new
  // database could be made); a rebuild that did not complete leaves no new
  // file. With IgnoreErrors the tables are mended in the file itself first:
  // then Backup is the copy of the file from before, which the caller keeps
  // or removes when the rebuild completed (otherwise it is back in place).
  bool RebuildDatabaseFile(const std::string& NewDatabaseFileName, std::string& Log, bool IgnoreErrors,
                           const TRebuildSettings& Settings, const TRebuildOperation& Operation, bool& Completed,
                           std::string& Backup);
  // The checks of every maintenance operation, then Open and Close once.
  void OpenAndCloseOnce();
  // Puts the complete rebuilt file TempFileName in the place of the
  // database file. BackupFileName (empty for none), a copy of the file from
  // before the rebuild, goes when the log is empty; else it stays and the
  // log names it.
  void ReplaceDatabaseFile(const std::string& TempFileName, const std::string& BackupFileName, std::string& Log);
  // ReplaceDatabaseFile; when it fails, TempFileName goes and the backup
  // is put back in place.
  void ReplaceWithRebuiltFile(const std::string& TempFileName, const std::string& BackupFileName, std::string& Log);
  // A synced copy of the database file beside it ("<file>.bak", "...bak2",
  // ...): a repair mends damaged tables in the file itself before it copies
  // them, so the file as it was lives on in the copy.
  std::string BackUpDatabaseFile();
  // Puts the copy back in the place of the database file.
  void RestoreDatabaseFile(const std::string& BackupFileName) noexcept;
  // The current password, cipher, page size, extent size and session slots.
  TRebuildSettings CurrentRebuildSettings() const;
  // Rebuilds into DatabaseFileName + ".tmp" and puts the complete file in
  // its place; Password and CryptoAlgorithm take the new file's. False
  // when the rebuild failed (the file stays as it was) or lost something
  // (the file was replaced, the old one kept as a backup).
  bool ReplaceByRebuild(std::string& Log, bool IgnoreErrors, const TRebuildSettings& Settings,
                        const TRebuildOperation& Operation);
  // Room on the drive of FileName for Factor times the database file
  // (20303).
  void CheckFreeSpace(const std::string& FileName, int Factor);
  // Copies one table into the new file of a rebuild (TVLMTable::CopyTable),
  // its progress within MinProgress..MaxProgress.
  void CopyTableForRebuild(const std::string& TableName, const std::string& NewDatabaseFileName,
                           const std::string& NewPassword, std::string& Log, bool& Continue, bool IgnoreErrors,
                           int32_t MinProgress, int32_t MaxProgress, const TRebuildOperation& Operation);
  void DoBeforeRebuild(const TRebuildOperation& Operation);
  void DoRebuildProgress(const TRebuildOperation& Operation, int32_t PercentDone, bool& Continue);
  void DoAfterRebuild(const TRebuildOperation& Operation);

  std::string FCurrentVersion;
  struct TDataSetEntry {
    plat::db::TDataSet* DataSet;
    bool IsQuery;
  };
  std::vector<TDataSetEntry> FDataSets;
  struct TKeptTable;
  std::vector<TKeptTable> FKeptTables;
  void DropStatementTables();
  bool FKeepConnection = true;
  bool FTemporary = false;
  bool FStreamedConnected = false;
  bool FAcquiredHandle = false;
  // FHandle is another component's, taken through HandleShared.
  bool FBorrowedHandle = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FThrowawayFile = false;
  int32_t FRefCount = 0;
  TVLMBaseSession* FHandle = nullptr;
  std::unique_ptr<TVLMBaseSession> FOwnedHandle;
  TVLMSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::string FPassword;
  TVLMCryptoAlgorithm FCryptoAlgorithm = craRijndael_128;
  int32_t FPageSize = VLMDefaultDatabasePageSize;
  int32_t FPageCountInExtent = VLMDefaultPageCountInExtent;
  bool FNoRequestAutoRepair = false;
  bool FSilentMode = false;
  bool FMultiUser = false;
  int32_t FMaxConnections = VLMDefaultMaxConnections;
  bool FDisableTempFiles = false;
  // Close or the destructor runs: the datasets letting go must neither close
  // nor free it again.
  bool FClosing = false;
  bool FDestroying = false;
};

// The password window for Database: true when it ended with OK, and then
// the text typed is the component's Password; Cancel leaves it alone.
bool AskDatabasePassword(TVLMDatabase& Database, const std::string& Name);

}  // namespace vlm
