// Maintenance by rebuild: compacting, repairing, changing the password or
// cipher and changing the settings of a database file all build a brand-new
// file with the wanted settings and copy every table into it, table by table
// and record by record.
//
// Invariants of the rebuild:
// 1. The database file is never written: it is only read, opened
//    exclusively, while the new file is built.
// 2. The new file takes the database file's place only once it is complete
//    and synced, with one rename (ReplaceDatabaseFile); until then the old
//    file is exactly as it was, whatever fails or whoever aborts.
// 3. A rebuild that did not complete (an abort, a new file that could not
//    be made, an error) leaves no new file behind.
// 4. A copy that lost something never costs the old file: the operation
//    answers false, and where the new file replaces the old one anyway (a
//    repair keeps what could still be read) the old file stays beside it as
//    a backup that the log names.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMLocalSession.h"
#include "engine/components/VLMRecordCopier.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "platform/os/Charset.h"
#include "platform/os/File.h"
#include "platform/os/SysInfo.h"

namespace vlm {

namespace {

IVLMDatabaseMaintenance* GMaintenance = nullptr;

// The text of any exception, for the log.
std::string MessageOf(const std::exception& E) {
  if (const auto* e = dynamic_cast<const EVLMException*>(&E)) return e->Message();
  return E.what();
}

void DeleteQuietly(const std::string& FileName) {
  std::error_code ignored;
  std::filesystem::remove(FileName, ignored);
}

}  // namespace

IVLMDatabaseMaintenance* SetDatabaseMaintenance(IVLMDatabaseMaintenance* Maintenance) {
  IVLMDatabaseMaintenance* previous = GMaintenance;
  GMaintenance = Maintenance;
  return previous;
}

IVLMDatabaseMaintenance* DatabaseMaintenance() { return GMaintenance; }

// What differs between the four operations: their events and wait window.
struct TVLMDatabase::TRebuildOperation {
  const char* Name;
  TVLMNotifyEvent TVLMDatabase::*Before;
  TVLMProgressEvent TVLMDatabase::*Progress;
  TVLMNotifyEvent TVLMDatabase::*After;
  const char* WaitText;
  // The repair shows its window at once, not after the usual delay.
  bool ShowAtOnce;
};

// The settings of the new file.
struct TVLMDatabase::TRebuildSettings {
  std::string Password;
  TVLMCryptoAlgorithm CryptoAlgorithm;
  int32_t PageSize;
  int32_t PageCountInExtent;
  int32_t MaxConnections;
};

// ------------------------------------------------------------ the events

void TVLMDatabase::DoBeforeRebuild(const TRebuildOperation& Operation) {
  if (const TVLMNotifyEvent& event = this->*Operation.Before) {
    event(*this);
    return;
  }
  if (FSilentMode) return;
  frmWait = std::make_unique<TVLMWaitWindow>();
  frmWait->SetPosition(0);
  frmWait->Show(Operation.WaitText);
  if (Operation.ShowAtOnce) {
    frmWait->ShowNow();
    frmWait->ProcessMessages();
  }
}

void TVLMDatabase::DoRebuildProgress(const TRebuildOperation& Operation, int32_t PercentDone, bool& Continue) {
  if (const TVLMProgressEvent& event = this->*Operation.Progress) {
    event(*this, PercentDone, Continue);
    return;
  }
  if (FSilentMode || !frmWait) return;
  if (Operation.ShowAtOnce && !frmWait->Visible()) frmWait->ShowNow();
  if (!frmWait->Progress(PercentDone)) Continue = false;
}

void TVLMDatabase::DoAfterRebuild(const TRebuildOperation& Operation) {
  if (const TVLMNotifyEvent& event = this->*Operation.After) {
    event(*this);
    return;
  }
  if (FSilentMode) return;
  if (frmWait) {
    frmWait->Close();
    frmWait.reset();
  }
}

// ------------------------------------------------------------ the rebuild

void TVLMDatabase::CopyTableForRebuild(const std::string& TableName, const std::string& NewDatabaseFileName,
                                       const std::string& NewPassword, std::string& Log, bool& Continue,
                                       bool IgnoreErrors, int32_t MinProgress, int32_t MaxProgress,
                                       const TRebuildOperation& Operation) {
  TVLMTable table;
  table.SetTableName(TableName);
  table.SetDatabaseName(FDatabaseName);
  table.SetSessionName(FSessionName);
  // A repair lets the storage layer mend the table first.
  if (IgnoreErrors) table.RepairTable();
  table.Open();
  table.Close();
  table.OnCopyProgress = [&](TVLMTable&, int32_t PercentDone, bool& Go) {
    DoRebuildProgress(Operation, PercentDone, Go);
  };
  // The rebuild's own window shows; the table shows none.
  table.BeforeCopy = [](plat::db::TDataSet&) {};
  table.AfterCopy = [](plat::db::TDataSet&) {};
  table.CopyTable(TableName, Log, Continue, NewDatabaseFileName, NewPassword, IgnoreErrors, false, true, MinProgress,
                  MaxProgress);
}

void TVLMDatabase::CheckFreeSpace(const std::string& FileName, int Factor) {
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(FDatabaseFileName, sizeError);
  const int64_t free = plat::os::DiskFreeSpace(FileName);
  if (!sizeError && free >= 0 && static_cast<uintmax_t>(free) < size * static_cast<uintmax_t>(Factor))
    RaiseServiceError(VLMErrNotEnoughFreeSpace);
}

void TVLMDatabase::OpenAndCloseOnce() {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  // Asks for a password or a repair as any open does.
  Open();
  Close();
}

bool TVLMDatabase::RebuildDatabaseFile(const std::string& NewDatabaseFileName, std::string& Log, bool IgnoreErrors,
                                       const TRebuildSettings& Settings, const TRebuildOperation& Operation,
                                       bool& Completed, std::string& Backup) {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  Completed = false;
  Backup.clear();
  // Creating the new file would overwrite the database itself.
  if (CanonicalDatabaseFileName(NewDatabaseFileName) == CanonicalDatabaseFileName(FDatabaseFileName))
    RaiseServiceError(VLMErrRebuildIntoItself, {NewDatabaseFileName});
  const bool exclusive = FExclusive;
  const bool silentMode = FSilentMode;
  Log.clear();
  bool result = false;
  bool created = false;
  std::unique_ptr<TVLMDatabase> newDatabase;
  // Invariant 3: whatever did not complete goes.
  auto dropNewFile = [&] {
    if (newDatabase) {
      try {
        newDatabase->Close();
      } catch (...) {
      }
      newDatabase.reset();
    }
    if (created) DeleteQuietly(NewDatabaseFileName);
  };
  auto restore = [&] {
    FExclusive = exclusive;
    FSilentMode = silentMode;
  };
  // A rebuild that did not complete puts the file as it was back.
  auto restoreOriginal = [&] {
    if (Backup.empty()) return;
    RestoreDatabaseFile(Backup);
    Backup.clear();
  };

  DoBeforeRebuild(Operation);
  try {
    // Free space before any file is made: the new file may grow as large
    // as the old one, and a repair keeps a copy of the old one too.
    CheckFreeSpace(NewDatabaseFileName, IgnoreErrors ? 2 : 1);
    if (IgnoreErrors) Backup = BackUpDatabaseFile();

    newDatabase = std::make_unique<TVLMDatabase>();
    newDatabase->SetSessionName(FSessionName);
    newDatabase->SetDatabaseName(MakeUniqueName("TempDatabase"));
    newDatabase->SetDatabaseFileName(NewDatabaseFileName);
    newDatabase->SetPassword(Settings.Password);
    newDatabase->SetCryptoAlgorithm(Settings.CryptoAlgorithm);
    newDatabase->SetPageSize(Settings.PageSize);
    newDatabase->SetPageCountInExtent(Settings.PageCountInExtent);
    newDatabase->SetMaxConnections(Settings.MaxConnections);
    bool madeNew = false;
    try {
      newDatabase->CreateDatabase();
      created = true;
      newDatabase->Open();
      madeNew = true;
    } catch (const std::exception& e) {
      const std::string line = "Create database error: '" + MessageOf(e) + "'";
      Log += line;
      if (!IgnoreErrors) RaiseServiceError(VLMErrRebuildCreateDatabase, {line});
    }

    if (madeNew) {
      // No questions and no repair while opening: the tables are read as
      // they are, the storage layer mending what it can on the way.
      FExclusive = true;
      FSilentMode = true;
      try {
        Open();
      } catch (...) {
        FSilentMode = silentMode;
        throw;
      }
      FSilentMode = silentMode;
      bool aborted = false;
      try {
        FHandle->SetSuppressDBHeaderErrors(true);
        std::vector<std::string> names;
        FHandle->GetTablesList(names);
        const int32_t n = static_cast<int32_t>(names.size());
        bool Continue = true;
        const TVLMWholeTableCopies wholeTables;
        for (int32_t i = 0; i < n && !aborted; ++i) {
          const std::string name = plat::os::AnsiToUtf8(names[static_cast<size_t>(i)]);
          try {
            CopyTableForRebuild(name, NewDatabaseFileName, Settings.Password, Log, Continue, IgnoreErrors,
                                i * 100 / n, (i + 1) * 100 / n, Operation);
            aborted = !Continue;
          } catch (const std::exception& e) {
            const std::string line =
                "Problem occured while copying table '" + name + "': '" + MessageOf(e) + "'";
            Log += line + "\r\n";
            if (!IgnoreErrors) RaiseServiceError(VLMErrRebuildCopyTable, {line});
          }
        }
      } catch (...) {
        try {
          FHandle->SetSuppressDBHeaderErrors(false);
        } catch (...) {
        }
        Close();
        throw;
      }
      FHandle->SetSuppressDBHeaderErrors(false);
      Close();
      if (!aborted) {
        bool ignored = true;
        DoRebuildProgress(Operation, 100, ignored);
        newDatabase->Close();
        newDatabase->TruncateDatabase();
        Completed = true;
        result = IgnoreErrors || Log.empty();
      }
    }
  } catch (...) {
    dropNewFile();
    restoreOriginal();
    restore();
    DoAfterRebuild(Operation);
    throw;
  }
  if (!Completed) {
    dropNewFile();
    restoreOriginal();
  } else {
    newDatabase.reset();
  }
  restore();
  DoAfterRebuild(Operation);
  return result;
}

// ----------------------------------------------------------- the operations

TVLMDatabase::TRebuildSettings TVLMDatabase::CurrentRebuildSettings() const {
  return {FPassword, FCryptoAlgorithm, FPageSize, FPageCountInExtent, FMaxConnections};
}

#define VLM_REBUILD_OPERATION(Var, Name, Event, Text, AtOnce)                                                \
  static const TRebuildOperation Var {                                                                      \
    Name, &TVLMDatabase::Before##Event, &TVLMDatabase::On##Event##Progress, &TVLMDatabase::After##Event, Text, \
        AtOnce                                                                                              \
  }

bool TVLMDatabase::CompactDatabase(const std::string& NewDatabaseFileName) {
  if (IVLMDatabaseMaintenance* standIn = DatabaseMaintenance())
    return standIn->CompactDatabase(*this, NewDatabaseFileName);
  VLM_REBUILD_OPERATION(compact, "CompactDatabase", Compact, "Compacting Database...", false);
  OpenAndCloseOnce();
  std::string log;
  std::string backup;
  bool completed = false;
  if (RebuildDatabaseFile(NewDatabaseFileName, log, false, CurrentRebuildSettings(), compact, completed, backup))
    return true;
  if (completed) DeleteQuietly(NewDatabaseFileName);
  RaiseServiceError(VLMErrOperationFailed, {"CompactDatabase", log});
}

bool TVLMDatabase::CompactDatabase() {
  if (IVLMDatabaseMaintenance* standIn = DatabaseMaintenance()) return standIn->CompactDatabase(*this);
  const std::string temp = FDatabaseFileName + ".tmp";
  CompactDatabase(temp);
  std::string log;
  try {
    ReplaceDatabaseFile(temp, {}, log);
  } catch (...) {
    DeleteQuietly(temp);
    throw;
  }
  return true;
}

bool TVLMDatabase::RepairDatabase(const std::string& NewDatabaseFileName, std::string& Log) {
  if (IVLMDatabaseMaintenance* standIn = DatabaseMaintenance())
    return standIn->RepairDatabase(*this, NewDatabaseFileName, Log);
  VLM_REBUILD_OPERATION(repair, "RepairDatabase", Repair, "Repairing Database...", true);
  OpenAndCloseOnce();
  bool completed = false;
  std::string backup;
  // With errors ignored the rebuild answers true whenever it completed;
  // what it could not copy is in the log. The new file is the caller's;
  // the database file goes back to what it was before the tables were
  // mended in it.
  const bool result =
      RebuildDatabaseFile(NewDatabaseFileName, Log, true, CurrentRebuildSettings(), repair, completed, backup);
  if (!backup.empty()) RestoreDatabaseFile(backup);
  return result && Log.empty();
}

std::string TVLMDatabase::RepairDatabase() {
  if (IVLMDatabaseMaintenance* standIn = DatabaseMaintenance()) return standIn->RepairDatabase(*this);
  VLM_REBUILD_OPERATION(repair, "RepairDatabase", Repair, "Repairing Database...", true);
  const std::string temp = FDatabaseFileName + ".tmp";
  std::string log;
  OpenAndCloseOnce();
  bool completed = false;
  std::string backup;
  RebuildDatabaseFile(temp, log, true, CurrentRebuildSettings(), repair, completed, backup);
  if (!completed) {
    if (log.empty()) log = "Unknown error";
    return log;
  }
  // What could be read replaces the damaged file, which stays beside it
  // when something was lost.
  ReplaceWithRebuiltFile(temp, backup, log);
  return log;
}

std::string TVLMDatabase::ChangePassword(const std::string& NewPassword) {
  return ChangePassword(NewPassword, FCryptoAlgorithm);
}

std::string TVLMDatabase::ChangePassword(const std::string& NewPassword, TVLMCryptoAlgorithm NewCryptoAlgorithm) {
  if (IVLMDatabaseMaintenance* standIn = DatabaseMaintenance())
    return standIn->ChangePassword(*this, NewPassword, NewCryptoAlgorithm);
  VLM_REBUILD_OPERATION(change, "ChangePassword", ChangePassword, "Changing Database Password...", false);
  TRebuildSettings settings = CurrentRebuildSettings();
  settings.Password = NewPassword;
  settings.CryptoAlgorithm = NewCryptoAlgorithm;
  std::string log;
  ReplaceByRebuild(log, false, settings, change);
  return log;
}

bool TVLMDatabase::ChangeDatabaseSettings(std::string& Log, bool IgnoreErrors, const std::string& NewPassword,
                                          TVLMCryptoAlgorithm NewCryptoAlgorithm, int32_t NewPageSize,
                                          int32_t NewPageCountInExtent, int32_t NewMaxConnections) {
  if (IVLMDatabaseMaintenance* standIn = DatabaseMaintenance())
    return standIn->ChangeDatabaseSettings(*this, Log, IgnoreErrors, NewPassword, NewCryptoAlgorithm, NewPageSize,
                                           NewPageCountInExtent, NewMaxConnections);
  VLM_REBUILD_OPERATION(change, "ChangeDatabaseSettings", ChangeDatabaseSettings, "Changing Database Settings...",
                        false);
  OpenAndCloseOnce();
  if (NewMaxConnections <= 0) RaiseServiceError(VLMErrMaxConnectionsNotPositive);
  return ReplaceByRebuild(Log, IgnoreErrors,
                          {NewPassword, NewCryptoAlgorithm, NewPageSize, NewPageCountInExtent, NewMaxConnections},
                          change);
}

void TVLMDatabase::ReplaceWithRebuiltFile(const std::string& TempFileName, const std::string& BackupFileName,
                                          std::string& Log) {
  try {
    ReplaceDatabaseFile(TempFileName, BackupFileName, Log);
  } catch (...) {
    DeleteQuietly(TempFileName);
    if (!BackupFileName.empty()) RestoreDatabaseFile(BackupFileName);
    throw;
  }
}

bool TVLMDatabase::ReplaceByRebuild(std::string& Log, bool IgnoreErrors, const TRebuildSettings& Settings,
                                    const TRebuildOperation& Operation) {
  const std::string temp = FDatabaseFileName + ".tmp";
  bool completed = false;
  std::string backup;
  const bool result = RebuildDatabaseFile(temp, Log, IgnoreErrors, Settings, Operation, completed, backup);
  if (!result) {
    if (completed) DeleteQuietly(temp);
    if (!backup.empty()) RestoreDatabaseFile(backup);
    return false;
  }
  ReplaceWithRebuiltFile(temp, backup, Log);
  FPassword = Settings.Password;
  FCryptoAlgorithm = Settings.CryptoAlgorithm;
  return Log.empty();
}

}  // namespace vlm

