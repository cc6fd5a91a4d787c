// Moving whole tables: CopyTable copies this table into a new table (in this
// database, another database file or MEMORY), ImportTable gives this table
// the structure and records of any dataset, ExportTable fills another
// dataset with this table's records, RestructureTable gives this table the
// structure its caller edited in RestructureFieldDefs / RestructureIndexDefs
// while keeping its rows. All four create through CreateTable, move the
// records with CopyDataSetRecords, append their problems to a text log and
// report through the table's Before, progress and After events (or the wait
// window), and can be cancelled.
//
// What they promise beyond that:
// - CopyTable answers the copier's result: an abort or a copy that lost
//   rows answers false, and a copy that was aborted or raised drops the
//   partial table it made. A table is never copied onto itself (30447),
//   checked before anything is deleted.
// - RestructureTable deletes the old rows only after every row arrived in
//   the new structure; otherwise the table keeps its name, structure and
//   rows and no "OLD_..." table stays behind. Inside a transaction it is
//   refused (20180) before anything is renamed.
#include <functional>
#include <memory>
#include <string>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMLocalSession.h"
#include "engine/components/VLMRecordCopier.h"
#include "engine/components/VLMSessions.h"
#include "engine/components/VLMTable.h"
#include "engine/components/VLMTableOperation.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "platform/db/Component.h"
#include "platform/db/DatabaseError.h"

namespace vlm {

namespace {

// The engine's errors of the table operations.
constexpr TVLMServiceError VLMErrCopyFieldObjectMissing{
    20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created."};
constexpr TVLMServiceError VLMErrCopyTableExists{30448, "Table '%s.%s' already exists"};
constexpr TVLMServiceError VLMErrCopyMemoryTableExists{10515, "Table '%s.%s' already exists"};
constexpr TVLMServiceError VLMErrCopyCreateTable{30450, "Create table '%s.%s' error: '%s'"};
constexpr TVLMServiceError VLMErrImportNoCursor{10259, "Nil pointer occured"};
constexpr TVLMServiceError VLMErrExportNoCursor{10262, "Nil pointer occured"};
constexpr TVLMServiceError VLMErrRestructureInTransaction{
    20180, "Cannot perform '%s' operation on a database in a transaction"};

constexpr const char* SCannotImportIndex = "Cannot import index '%s'. Index type is not supported, index skipped";
constexpr const char* SImportCreateError = "Error importing table. Cannot create table due to error: %s\r\n";
constexpr const char* SImportCopyError = "Error importing table. Cannot copy data due to error: %s\r\n";
constexpr const char* SExportCreateError = "Error exporting table. Cannot create table due to error: %s\r\n";
constexpr const char* SExportOpenError = "Error exporting table. Cannot open destination table due to error: %s\r\n";
constexpr const char* SExportCopyError = "Error exporting table. Cannot copy data due to error: %s\r\n";
constexpr const char* SRestructureCreateError =
    "Error restructuring table. Cannot create table due to error: %s\r\n";
constexpr const char* SRestructureDeleteError = "Error restructuring table. Cannot delete table due to error: %s\r\n";

// Rows a copy commits at once.
constexpr int32_t VLMCopyRowsPerCommit = 20000;
// Whether the copies of this thread commit each table in one batch
// (TVLMWholeTableCopies).
thread_local int32_t GWholeTableCopies = 0;

// Names of the temporary objects.
constexpr const char* STempDbPrefix = "TempDb";
constexpr const char* SPrimaryIndexName = "idxPrimaryKey";

std::string Fmt(const char* Format, std::initializer_list<plat::os::TVarRec> Args) {
  return plat::os::Format(Format, Args);
}

std::string MessageOf(const std::exception& E) {
  if (const auto* e = dynamic_cast<const EVLMException*>(&E)) return e->Message();
  return E.what();
}

const TTableOperation KCopy{&TVLMTable::BeforeCopy, &TVLMTable::OnCopyProgress, &TVLMTable::AfterCopy,
                            "Copy Table..."};
const TTableOperation KImport{&TVLMTable::BeforeImport, &TVLMTable::OnImportProgress, &TVLMTable::AfterImport,
                              "Import Table..."};
const TTableOperation KExport{&TVLMTable::BeforeExport, &TVLMTable::OnExportProgress, &TVLMTable::AfterExport,
                              "Export Table..."};
const TTableOperation KRestructure{&TVLMTable::BeforeRestructure, &TVLMTable::OnRestructureProgress,
                                   &TVLMTable::AfterRestructure, "Restructure Table..."};

// The copier's progress handler for Operation of Table.
TVLMDataSetProgressEvent ProgressOf(TVLMTable& Table, const TTableOperation& Operation) {
  return [&Table, &Operation](plat::db::TDataSet&, int32_t PercentDone, bool& Continue) {
    InternalProgress(Table, Operation, PercentDone, Continue);
  };
}

// Runs Step, dropping what it raises.
template <class F>
void Quietly(F&& Step) noexcept {
  try {
    Step();
  } catch (...) {
  }
}

// The rows a long operation posts into Target go in by batches of one
// commit each, when Target's database is not in a transaction already: a
// commit of its own for every row would write and remove a journal for each.
// Only for copies that stop at the first refused row (Enabled): inside a
// transaction the storage layer does not undo a row it failed to store, so
// a copy that goes on past such a row commits each row on its own. Finish
// commits the last batch; going without it rolls the open batch back (the
// operation failed and drops what it made). In a file no other process
// shares, a batch is the storage layer's batch of Target's cursor, which
// commits the same pages at its end and lets the rows reach plain indexes
// in key order; in a shared file it is a transaction.
class TBatchedCommits {
public:
  TBatchedCommits(TVLMTable& Target, bool Enabled) {
    FDatabase = Target.Database();
    if (!Enabled || !FDatabase || FDatabase->InTransaction()) {
      FDatabase = nullptr;
      return;
    }
    FCursor = FDatabase->MultiUser() ? nullptr : Target.Handle();
    Begin();
    // The table was made for the copy and takes every row in this one
    // batch: its indexes are laid down from the bottom up at its end.
    if (FCursor && GWholeTableCopies > 0) FCursor->FillsEmptyTable = true;
  }
  ~TBatchedCommits() {
    if (FCursor) FCursor->FillsEmptyTable = false;
    if (!FDatabase) return;
    Quietly([&] {
      if (FCursor)
        FCursor->CancelBatchUpdate();
      else
        FDatabase->Rollback();
    });
  }
  TBatchedCommits(const TBatchedCommits&) = delete;
  TBatchedCommits& operator=(const TBatchedCommits&) = delete;

  // After each row the target took.
  std::function<void()> Posted() {
    return [this] {
      if (!FDatabase || ++FPending < VLMCopyRowsPerCommit || (FCursor && GWholeTableCopies > 0)) return;
      FPending = 0;
      End();
      Begin();
    };
  }

  void Finish() {
    if (!FDatabase) return;
    if (FCursor) {
      // A batch that could not end is cancelled by the destructor.
      FCursor->EndBatchUpdate();
      FCursor->FillsEmptyTable = false;
      FDatabase = nullptr;
      return;
    }
    TVLMDatabase* database = FDatabase;
    FDatabase = nullptr;
    database->Commit(false);
  }

private:
  void Begin() {
    if (FCursor)
      FCursor->BeginBatchUpdate();
    else
      FDatabase->StartTransaction();
  }
  void End() {
    if (FCursor)
      FCursor->EndBatchUpdate();
    else
      FDatabase->Commit(false);
  }

  TVLMDatabase* FDatabase = nullptr;
  TVLMCursor* FCursor = nullptr;
  int32_t FPending = 0;
};

// The database file a dataset's database component works on, or "MEMORY"
// for the in-memory database.
std::string DatabaseFileOf(TVLMDataSet& DataSet) {
  if (DataSet.InMemory()) return std::string(VLMMemoryDatabaseName);
  TVLMDatabase* database = DataSet.Database();
  return database ? database->DatabaseFileName() : std::string();
}

}  // namespace

TVLMWholeTableCopies::TVLMWholeTableCopies() { ++GWholeTableCopies; }
TVLMWholeTableCopies::~TVLMWholeTableCopies() { --GWholeTableCopies; }

// ------------------------------------------------------------------ copy

bool TVLMTable::CopyTable(const std::string& NewTableName, const std::string& DestDatabaseFileName,
                          const std::string& DestDatabasePassword) {
  std::string log;
  bool Continue = true;
  return CopyTable(NewTableName, log, Continue, DestDatabaseFileName, DestDatabasePassword, false, false, true, 0,
                   100);
}

bool TVLMTable::CopyTable(const std::string& NewTableName, std::string& Log, bool& Continue,
                          const std::string& DestDatabaseFileName, const std::string& DestDatabasePassword,
                          bool IgnoreErrors, bool OverwriteExistingTable, bool CopyIndexes, int32_t MinProgress,
                          int32_t MaxProgress) {
  const bool wasOpen = Active();
  plat::db::TBookmark bookmark;
  if (wasOpen) {
    bookmark = GetBookmark();
    Close();
  }
  Open();
  const bool toMemory = IsMemoryDatabaseName(DestDatabaseFileName);
  std::unique_ptr<TVLMDatabase> destDatabase;
  std::unique_ptr<TVLMTable> newTable;
  bool beforeCalled = false;
  bool created = false;
  bool result = false;
  // Every way out: the partial table of a copy that did not finish goes,
  // then the After event, this table back where it was, the components
  // made here freed.
  auto finish = [&](bool DropNewTable) {
    if (newTable) {
      Quietly([&] { newTable->Close(); });
      if (DropNewTable && created) Quietly([&] { newTable->DeleteTable(); });
      newTable.reset();
    }
    if (beforeCalled) InternalAfter(*this, KCopy);
    if (wasOpen) {
      Quietly([&] {
        if (BookmarkValid(bookmark)) GotoBookmark(bookmark);
      });
    } else {
      Quietly([&] { Close(); });
    }
    if (destDatabase) Quietly([&] { destDatabase->Close(); });
    destDatabase.reset();
  };

  try {
    // The destination database.
    std::string destName;
    std::string destFile;
    if (DestDatabaseFileName.empty()) {
      destName = DatabaseName();
      destFile = DatabaseFileOf(*this);
    } else if (toMemory) {
      destName = std::string(VLMMemoryDatabaseName);
      destFile = destName;
    } else {
      destDatabase = std::make_unique<TVLMDatabase>();
      if (!SessionName().empty()) destDatabase->SetSessionName(SessionName());
      destDatabase->SetDatabaseName(MakeUniqueName(STempDbPrefix));
      destDatabase->SetDatabaseFileName(DestDatabaseFileName);
      destDatabase->SetPassword(DestDatabasePassword);
      if (TVLMDatabase* own = Database()) destDatabase->SetSilentMode(own->SilentMode());
      try {
        destDatabase->Open();
      } catch (const std::exception& e) {
        destDatabase.reset();
        if (!IgnoreErrors) throw;
        // Nothing can be created there: the copy ends here.
        Log += Fmt("Cannot open database '%s': %s", {DestDatabaseFileName, MessageOf(e)}) + "\r\n";
        finish(false);
        return false;
      }
      destName = destDatabase->DatabaseName();
      destFile = DestDatabaseFileName;
    }

    // Never onto itself: with OverwriteExistingTable that would delete the
    // rows before they are read.
    const std::string ownFile = DatabaseFileOf(*this);
    const bool sameDatabase =
        DestDatabaseFileName.empty() || (toMemory && InMemory()) ||
        (!toMemory && !InMemory() && !ownFile.empty() &&
         CanonicalDatabaseFileName(DestDatabaseFileName) == CanonicalDatabaseFileName(ownFile));
    if (sameDatabase && plat::db::SameName(NewTableName, TableName())) {
      const std::string text = Fmt(VLMErrCopyIntoItself.Text, {destFile, TableName()});
      if (!IgnoreErrors) RaiseServiceError(VLMErrCopyIntoItself, {destFile, TableName()});
      Log += text + "\r\n";
      finish(false);
      return false;
    }

    for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
      const std::string& field = FieldDefs()[i].Name();
      if (!FindField(field)) RaiseServiceError(VLMErrCopyFieldObjectMissing, {TableName(), field});
    }

    InternalBefore(*this, KCopy);
    beforeCalled = true;

    newTable = std::make_unique<TVLMTable>();
    if (DestDatabaseFileName.empty()) {
      newTable->SetSessionName(SessionName());
      newTable->SetDatabaseName(DatabaseName());
      newTable->SetInMemory(InMemory());
      newTable->SetTemporary(Temporary());
    } else {
      newTable->SetSessionName(SessionName());
      newTable->SetDatabaseName(destName);
    }
    newTable->SetTableName(NewTableName);
    newTable->AdvFieldDefs().Assign(RestructureFieldDefs());
    if (CopyIndexes) newTable->AdvIndexDefs().Assign(RestructureIndexDefs(), true);

    if (newTable->Exists()) {
      if (OverwriteExistingTable) {
        newTable->DeleteTable();
      } else {
        const TVLMServiceError& error = toMemory ? VLMErrCopyMemoryTableExists : VLMErrCopyTableExists;
        if (!IgnoreErrors) RaiseServiceError(error, {destFile, NewTableName});
        Log += Fmt(error.Text, {destFile, NewTableName}) + "\r\n";
        finish(false);
        return false;
      }
    }

    try {
      newTable->CreateTable();
      created = true;
    } catch (const std::exception& e) {
      if (!IgnoreErrors) RaiseServiceError(VLMErrCopyCreateTable, {destFile, NewTableName, MessageOf(e)});
      Log += Fmt(VLMErrCopyCreateTable.Text, {destFile, NewTableName, MessageOf(e)}) + "\r\n";
      finish(false);
      return false;
    }

    newTable->Open();
    TBatchedCommits batches(*newTable, !IgnoreErrors);
    result = CopyDataSetRecords(this, *this, *newTable, MaxProgress, MinProgress, ProgressOf(*this, KCopy), false,
                                IgnoreErrors, Continue, Log, batches.Posted());
    batches.Finish();
  } catch (...) {
    finish(true);
    throw;
  }
  // An aborted copy is no copy.
  finish(!Continue);
  return result;
}

// ---------------------------------------------------------------- import

bool TVLMTable::ImportTable(plat::db::TDataSet& SourceTable) {
  std::string log;
  return ImportTable(SourceTable, log, nullptr);
}

bool TVLMTable::ImportTable(plat::db::TDataSet& SourceTable, std::string& Log, plat::db::TIndexDefs* aIndexDefs) {
  SetFiltered(false);
  const size_t logBefore = Log.size();
  CheckInactive();
  IndexDefs().Clear();
  AdvIndexDefs().Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();

  if (auto* engine = dynamic_cast<TVLMDataSet*>(&SourceTable)) {
    AdvFieldDefs().Assign(engine->AdvFieldDefs());
    AdvIndexDefs().Assign(engine->AdvIndexDefs(), true);
  } else {
    FieldDefs().Assign(SourceTable.FieldDefs());
    if (aIndexDefs) {
      for (int32_t i = 0; i < aIndexDefs->Count(); ++i) {
        const plat::db::TIndexDef& source = (*aIndexDefs)[i];
        if (source.Fields().empty()) {
          Log += Fmt(SCannotImportIndex, {source.Name()});
          continue;
        }
        plat::db::TIndexDef& index = IndexDefs().Add(source.Name(), source.Fields(), source.Options());
        index.SetDescFields(source.DescFields());
        index.SetCaseInsFields(source.CaseInsFields());
        index.SetExpression(source.Expression());
      }
    }
    for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
      if (IndexDefs()[i].Name().empty()) {
        IndexDefs()[i].SetName(SPrimaryIndexName);
        break;
      }
    }
  }

  try {
    CreateTable();
  } catch (const std::exception& e) {
    Log += Fmt(SImportCreateError, {MessageOf(e)});
    return false;
  }

  Open();
  TVLMCursor* cursor = Handle();
  if (!cursor) RaiseServiceError(VLMErrImportNoCursor);
  cursor->LockTableData();
  bool beforeCalled = false;
  try {
    InternalBefore(*this, KImport);
    beforeCalled = true;
    std::string copyLog;
    bool Continue = true;
    CopyDataSetRecords(this, SourceTable, *this, 100, 0, ProgressOf(*this, KImport), false, true, Continue,
                       copyLog);
    if (!copyLog.empty()) Log += Fmt(SImportCopyError, {copyLog});
  } catch (...) {
    if (beforeCalled) Quietly([&] { InternalAfter(*this, KImport); });
    cursor->UnlockTableData();
    Quietly([&] { Close(); });
    throw;
  }
  InternalAfter(*this, KImport);
  cursor->UnlockTableData();
  Close();
  return Log.size() == logBefore;
}

// ---------------------------------------------------------------- export

bool TVLMTable::ExportTable(plat::db::TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer) {
  std::string log;
  return ExportTable(DestinationTable, CreateTablePointer, log);
}

bool TVLMTable::ExportTable(plat::db::TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer,
                            std::string& Log) {
  const size_t logBefore = Log.size();
  DestinationTable.Close();
  const bool wasOpen = Active();
  plat::db::TBookmark bookmark;
  if (wasOpen) bookmark = GetBookmark();
  Close();
  Open();
  auto restore = [&] {
    if (wasOpen) {
      Quietly([&] {
        if (BookmarkValid(bookmark)) GotoBookmark(bookmark);
      });
    } else {
      Quietly([&] { Close(); });
    }
  };
  TVLMCursor* cursor = Handle();
  if (!cursor) RaiseServiceError(VLMErrExportNoCursor);

  if (auto* engine = dynamic_cast<TVLMDataSet*>(&DestinationTable))
    engine->AdvFieldDefs().Assign(AdvFieldDefs());
  else
    DestinationTable.FieldDefs().Assign(FieldDefs());

  try {
    if (CreateTablePointer) CreateTablePointer();
  } catch (const std::exception& e) {
    Log += Fmt(SExportCreateError, {MessageOf(e)});
    restore();
    return false;
  }
  try {
    DestinationTable.Open();
    for (int32_t i = 0; i < DestinationTable.FieldDefs().Count(); ++i)
      DestinationTable.FieldDefs()[i].SetRequired(false);
    for (int32_t i = 0; i < DestinationTable.Fields().Count(); ++i)
      DestinationTable.Fields()[i].SetRequired(false);
  } catch (const std::exception& e) {
    Log += Fmt(SExportOpenError, {MessageOf(e)});
    restore();
    return false;
  }

  cursor->LockTableData();
  bool beforeCalled = false;
  try {
    InternalBefore(*this, KExport);
    beforeCalled = true;
    std::string copyLog;
    bool Continue = true;
    CopyDataSetRecords(this, *this, DestinationTable, 100, 0, ProgressOf(*this, KExport), false, true, Continue,
                       copyLog);
    if (!copyLog.empty()) Log += Fmt(SExportCopyError, {copyLog});
  } catch (...) {
    if (beforeCalled) Quietly([&] { InternalAfter(*this, KExport); });
    cursor->UnlockTableData();
    restore();
    throw;
  }
  InternalAfter(*this, KExport);
  cursor->UnlockTableData();
  restore();
  return Log.size() == logBefore;
}

// ----------------------------------------------------------- restructure

bool TVLMTable::RestructureTable() {
  std::string log;
  return RestructureTable(log);
}

bool TVLMTable::RestructureTable(std::string& Log) {
  CheckInactive();
  CheckTableName();
  // Refused before anything is renamed: inside a transaction the rename
  // and the new table could not be undone together.
  {
    SetDBFlag(dbfTableStructure, true);
    bool inTransaction = false;
    Quietly([&] { inTransaction = Database() && Database()->InTransaction(); });
    SetDBFlag(dbfTableStructure, false);
    if (inTransaction) RaiseServiceError(VLMErrRestructureInTransaction, {"RestructureTable"});
  }
  bool Continue = true;
  const std::string oldName = TableName();
  const std::string tempName = MakeUniqueName("OLD_" + oldName + "_");
  // The definitions to apply: RenameTable re-reads the table's own.
  TVLMAdvFieldDefs newFields;
  newFields.Assign(RestructureFieldDefs());
  TVLMAdvIndexDefs newIndexes(this);
  newIndexes.Assign(RestructureIndexDefs());

  RenameTable(tempName);
  auto newTable = std::make_unique<TVLMTable>();
  bool result = false;
  try {
    newTable->SetSessionName(SessionName());
    newTable->SetDatabaseName(DatabaseName());
    newTable->SetInMemory(InMemory());
    newTable->SetTemporary(Temporary());
    newTable->SetTableName(oldName);
    newTable->AdvFieldDefs().Assign(newFields);
    newTable->AdvIndexDefs().Assign(newIndexes);
    try {
      newTable->CreateTable();
    } catch (const std::exception& e) {
      Log += Fmt(SRestructureCreateError, {MessageOf(e)});
      RenameTable(oldName);
      return false;
    }

    newTable->Open();
    // Opening re-reads the definitions; the copier matches the old columns
    // to the new positions through the edited ones.
    Open();
    RestructureFieldDefs().Assign(newFields);
    bool beforeCalled = false;
    const bool filtered = Filtered();
    try {
      InternalBefore(*this, KRestructure);
      beforeCalled = true;
      SetFiltered(false);
      TBatchedCommits batches(*newTable, true);
      result = CopyDataSetRecords(this, *this, *newTable, 99, 0, ProgressOf(*this, KRestructure), true, false,
                                  Continue, Log, batches.Posted());
      batches.Finish();
    } catch (...) {
      Quietly([&] { SetFiltered(filtered); });
      if (beforeCalled) Quietly([&] { InternalAfter(*this, KRestructure); });
      Quietly([&] { newTable->Close(); });
      Quietly([&] { Close(); });
      throw;
    }
    SetFiltered(filtered);
    InternalAfter(*this, KRestructure);
    newTable->Close();
    Close();

    if (result) {
      try {
        DeleteTable();
      } catch (const std::exception& e) {
        Log += Fmt(SRestructureDeleteError, {MessageOf(e)});
        result = false;
      }
      SetTableName(oldName);
    } else {
      // Rows were lost or the user stopped: the old table stays.
      newTable->DeleteTable();
      RenameTable(oldName);
    }
  } catch (...) {
    // Back to the old name, over a half-made new table.
    if (TableName() != oldName) {
      Quietly([&] { Close(); });
      Quietly([&] { newTable->Close(); });
      Quietly([&] {
        if (newTable->Exists()) newTable->DeleteTable();
      });
      Quietly([&] { RenameTable(oldName); });
    }
    throw;
  }
  return result;
}

}  // namespace vlm
