#include "engine/storage/engines/VLMDiskTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/storage/btree/VLMBTreePageIndex.h"
#include "engine/storage/engines/VLMDiskDatabase.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/locks/VLMTableLocks.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"
#include "engine/storage/pages/VLMTablePagesCache.h"
#include "engine/storage/records/VLMDiskBlobManager.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMScanRunner.h"
#include "engine/storage/tables/VLMTableScan.h"
#include "platform/db/ChangeStamps.h"

namespace vlm {

namespace {

constexpr int32_t kEngineSession = -2;

bool InBatch(TVLMCursor* Cursor) { return Cursor && Cursor->BatchUpdate; }

std::unique_ptr<TVLMTableData> NewDiskTable(TVLMDiskDatabaseData* Database) {
  return std::make_unique<TVLMDiskTableData>(Database);
}

}  // namespace

void RegisterDiskTableData() { SetDiskTableDataFactory(&NewDiskTable); }

TVLMDiskTableData::TVLMDiskTableData(TVLMDiskDatabaseData* aDatabaseData)
    : TVLMTableData(aDatabaseData), FDiskDatabase(aDatabaseData) {
  PageManager = aDatabaseData->DiskPageManager();
}

TVLMDiskTableData::~TVLMDiskTableData() {
  SaveDeferredCountersOnTheWayOut();
  // The BLOB and record managers refer to the internal files and the field
  // manager: they go first.
  FBlobManager.reset();
  RecordManager.reset();
  IndexManager.reset();
  FTemporaryPageManager.reset();
  FreeInternalFileObjects();
}

TVLMDiskRecordManager* TVLMDiskTableData::DiskRecordManager() const {
  return static_cast<TVLMDiskRecordManager*>(RecordManager.get());
}

bool TVLMDiskTableData::IsMultiUser() const { return FDiskDatabase->MultiUser; }

// ------------------------------------------------------------ managers

std::unique_ptr<TVLMDiskRecordManager> TVLMDiskTableData::NewRecordManager() {
  return std::make_unique<TVLMDiskRecordManager>(FDiskDatabase->DiskPageManager(), FieldManager.get(),
                                                 FTableMostUpdatedFile.get(), FTableID);
}

void TVLMDiskTableData::CreateRecordManager() {
  RecordManager = NewRecordManager();
  const TVLMFieldDefs& defs = FieldManager->FieldDefs;
  DiskRecordManager()->Init(defs.GetMemoryRecordBufferSize(), defs.GetDiskRecordBufferSize(), defs.Count());
}

void TVLMDiskTableData::CreateFieldManager(TVLMFieldDefs& aFieldDefs) {
  FieldManager = std::make_unique<TVLMBaseFieldManager>(this);
  TVLMTableData::CreateFieldManager(aFieldDefs);
}

void TVLMDiskTableData::CreateIndexManager(TVLMIndexDefs& aIndexDefs) {
  IndexManager.reset();
  FTemporaryPageManager = std::make_unique<TVLMTemporaryPageManager>(DisableTempFiles);
  IndexManager = std::make_unique<TVLMBaseIndexManager>(this, FTemporaryPageManager.get());
  TVLMTableData::CreateIndexManager(aIndexDefs);
}

void TVLMDiskTableData::CreateConstraintManager(TVLMConstraintDefs& aConstraintDefs) {
  for (int32_t i = 0; i < aConstraintDefs.Count(); ++i) {
    const TVLMConstraintType type = aConstraintDefs.GetConstraintDef(i)->ConstraintType;
    if (type == ctFK || type > ctCheck) throw EVLMException(30040, "Not implemented yet");
  }
  ConstraintManager = std::make_unique<TVLMBaseConstraintManager>(this);
  TVLMTableData::CreateConstraintManager(aConstraintDefs);
}

void TVLMDiskTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
  // Inside a transaction nothing is written here: the keys held back wait
  // for the next use of their index, the table's last close or the commit.
  if (!InTransaction) EnterHeldKeys(SessionID);
  TVLMTableData::ApplyChanges(SessionID, InTransaction);
  if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionID);
}

void TVLMDiskTableData::EnterHeldKeys(int32_t SessionID) {
  TVLMDatabaseLock lock(DatabaseData);
  if (IndexManager) IndexManager->FlushDeferredInserts(SessionID);
  if (FCountersDeferred == SessionID) SaveDeferredCounters();
}

void TVLMDiskTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
  if (IndexManager) {
    TVLMDatabaseLock lock(DatabaseData);
    IndexManager->DropDeferredInserts(SessionID);
  }
  if (!InTransaction) DropDeferredCounters(SessionID);
  TVLMTableData::CancelChanges(SessionID, InTransaction);
  if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(SessionID);
}

void TVLMDiskTableData::CreateInternalFileObjects() {
  TVLMDiskPageManager* pm = FDiskDatabase->DiskPageManager();
  FTableLocksFile = std::make_unique<TVLMTableLocksFile>(pm);
  FTableMetadataFile = std::make_unique<TVLMInternalDBTransactedAccessFile>(pm, ptTableMetaData);
  FTableMostUpdatedFile = std::make_unique<TVLMInternalDBTransactedAccessFile>(pm, ptTableMostUpdated);
}

void TVLMDiskTableData::FreeInternalFileObjects() {
  FTableLocksFile.reset();
  FTableMetadataFile.reset();
  FTableMostUpdatedFile.reset();
}

void TVLMDiskTableData::FreeManagers() {
  SaveDeferredCountersOnTheWayOut();
  ForgetCountersSeen();
  FBlobManager.reset();
  RecordManager.reset();
  ConstraintManager.reset();
  IndexManager.reset();
  FTemporaryPageManager.reset();
  FieldManager.reset();
  NoteDefinitionsChange();
}

// ------------------------------------------------------ metadata I/O

void TVLMDiskTableData::SaveMetadata(int32_t SessionID) {
  TVLMMemoryStream stream;
  FieldManager->SaveMetadata(stream);
  IndexManager->SaveMetadata(stream);
  ConstraintManager->SaveMetadata(stream);
  DiskRecordManager()->SaveMetadata(stream);
  FBlobManager->SaveMetadata(stream);
  FTableMetadataFile->WriteFile(SessionID, stream.Buffer(), static_cast<int32_t>(stream.Size()), acaZLIB, 1);
}

void TVLMDiskTableData::LoadMetadata(int32_t SessionID) {
  NoteDefinitionsChange();
  TFinally loaded([this] { NoteDefinitionsChange(); });
  std::vector<uint8_t> bytes = FTableMetadataFile->ReadAll(SessionID, true);
  TVLMMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  FieldManager->LoadMetadata(stream);
  FieldManager->RecalcFieldOffsets();
  FieldManager->InitLastAutoIncValues();
  IndexManager->LoadMetadata(stream);
  ConstraintManager->LoadMetadata(stream);
  DiskRecordManager()->LoadMetadata(stream);
  FBlobManager->LoadMetadata(stream);
}

std::vector<uint8_t> TVLMDiskTableData::CountersImage() const {
  std::vector<uint8_t> buf;
  WriteCountersImage(buf);
  return buf;
}

void TVLMDiskTableData::WriteCountersImage(std::vector<uint8_t>& Buf) const {
  // Asked for on nearly every change and reload: a buffer of the right size
  // is filled where it is.
  const int32_t size = DiskRecordManager()->MostUpdatedFileSize();
  Buf.resize(static_cast<size_t>(size));
  int32_t offset = 0;
  FieldManager->SaveMostUpdated(Buf.data(), size, offset);
  DiskRecordManager()->SaveMostUpdated(Buf.data(), size, offset);
}

void TVLMDiskTableData::SaveMostUpdated(int32_t SessionID) {
  SaveDeferredCounters();
  std::vector<uint8_t> image = CountersImage();
  FTableMostUpdatedFile->WriteFile(SessionID, image.data(), static_cast<int32_t>(image.size()), acaNone, 0);
  ++FCountersWrites;
  FLastUsedTableState = RecordManager->TableState;
  NoteCountersSeen(SessionID, image);
}

void TVLMDiskTableData::DeferCountersSave(int32_t SessionID) {
  if (FCountersDeferred != SessionID) SaveDeferredCounters();
  WriteCountersImage(FDeferredImage);
  FCountersDeferred = SessionID;
  FLastUsedTableState = RecordManager->TableState;
  NoteCountersSeen(SessionID, FDeferredImage);
}

void TVLMDiskTableData::SaveDeferredCounters() {
  if (FCountersDeferred == kNoCountersSession) return;
  // Cleared first: a write that fails is not tried again on the way out.
  const int32_t session = FCountersDeferred;
  FCountersDeferred = kNoCountersSession;
  FTableMostUpdatedFile->WriteFile(session, FDeferredImage.data(), static_cast<int32_t>(FDeferredImage.size()),
                                   acaNone, 0);
  ++FCountersWrites;
}

void TVLMDiskTableData::SaveDeferredCountersOnTheWayOut() {
  // Counters a change left for later reach the session's view before the
  // objects that hold them go. The close and the release of a kept table
  // write them before, where a failure can be raised; here it cannot.
  try {
    if (RecordManager && FTableMostUpdatedFile) SaveDeferredCounters();
  } catch (...) {
  }
  FCountersDeferred = kNoCountersSession;
}

void TVLMDiskTableData::DropDeferredCounters(int32_t SessionID) {
  if (FCountersDeferred == SessionID) FCountersDeferred = kNoCountersSession;
}

void TVLMDiskTableData::NoteCountersSeen(int32_t SessionID, const std::vector<uint8_t>& Image) {
  // Without other processes writing, only this process's sessions move the
  // session's view of the file, and every such move counts in ChangeCount.
  int32_t stamp = 0;
  if (IsMultiUser() &&
      !FDiskDatabase->DiskPageManager()->TablePagesCacheManager()->GetMostUpdatedStamp(SessionID, FTableID, stamp)) {
    ForgetCountersSeen();
    return;
  }
  FCountersSeen.SessionID = SessionID;
  FCountersSeen.Stamp = stamp;
  FCountersSeen.ChangeCount = PageManager->ChangeCount();
  FCountersSeen.Moment = IsMultiUser() ? plat::db::TStampMoment::Current() : 0;
  FCountersSeen.Image.assign(Image.begin(), Image.end());
}

TVLMRecordsMark TVLMDiskTableData::RecordsMark(int32_t SessionID) {
  TVLMDiskRecordManager* store = DiskRecordManager();
  TVLMDiskPageManager* pages = FDiskDatabase->DiskPageManager();
  if (!store || !pages || (pages->MultiUser() && !pages->Exclusive())) return {};
  return {.Known = true,
          .SessionID = SessionID,
          .StoreSerial = store->ChangeSerial(),
          .PagesChangeCount = pages->ChangeCount()};
}

bool TVLMDiskTableData::KeepRecordAsRead(int32_t SessionID, const TVLMPageItemID& RecordID, const uint8_t* Image,
                                         const TVLMRecordsMark& ReadAt) {
  TVLMDatabaseLock lock(DatabaseData);
  TVLMDiskRecordManager* store = DiskRecordManager();
  if (!store || !ReadAt.Known || ReadAt.SessionID != SessionID) return false;
  return store->KeepRecordAsRead(SessionID, RecordID, Image, ReadAt.StoreSerial, ReadAt.PagesChangeCount);
}

bool TVLMDiskTableData::CountersStillCurrent(int32_t SessionID) {
  if (FCountersSeen.SessionID != SessionID) return false;
  int32_t stamp = 0;
  if (IsMultiUser() &&
      (!FDiskDatabase->DiskPageManager()->TablePagesCacheManager()->GetMostUpdatedStamp(SessionID, FTableID, stamp) ||
       stamp != FCountersSeen.Stamp))
    return false;
  if (!CountersSeenStand(SessionID)) return false;
  // Found current under the lock: the file held them at this moment too.
  if (IsMultiUser()) FCountersSeen.Moment = plat::db::TStampMoment::Current();
  return true;
}

bool TVLMDiskTableData::CountersSeenStand(int32_t SessionID) {
  if (FCountersSeen.SessionID != SessionID) return false;
  if (!PageManager->ViewStands(SessionID, FCountersSeen.ChangeCount)) return false;
  // Asked before nearly every read and change: the image goes into a buffer
  // kept for it.
  WriteCountersImage(FCountersScratch);
  return FCountersScratch == FCountersSeen.Image;
}

bool TVLMDiskTableData::CountersSeenInThisMoment(int32_t SessionID) {
  const uint64_t moment = plat::db::TStampMoment::Current();
  return moment != 0 && FCountersSeen.Moment == moment && CountersSeenStand(SessionID);
}

void TVLMDiskTableData::LoadMostUpdated(int32_t SessionID) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!FTableMostUpdatedFile || !RecordManager) throw EVLMException(20176, "Pointer is nil");
  // Under a lock that keeps other processes from committing to the table,
  // nothing they did since the counters were read can show in this table's
  // pages: a commit of theirs that died meanwhile touched other tables only,
  // and is rolled back by whoever takes the header lock next (this process
  // too, before it writes).
  if (CountersStillCurrent(SessionID)) return;
  ++FCountersReads;
  // What a change left for later goes to its session's view first: the
  // reload below reads that view, or another session's view follows it.
  SaveDeferredCounters();
  TVLMDiskPageManager* pages = FDiskDatabase->DiskPageManager();
  TVLMDiskTablePagesCacheManager* cache = pages->TablePagesCacheManager();
  // Another process may have died inside a commit since this one last read;
  // the same check says whether another process completed a commit since
  // (kept for the table only under a lock that keeps others from
  // committing to it).
  if (pages->MultiUser()) cache->SetCheckedFileEpoch(SessionID, FTableID, pages->CheckFileState());
  const bool loaded = cache->GetIsMostUpdatedLoaded(SessionID, FTableID);
  int32_t size = 0, decompressed = 0;
  uint8_t algorithm = acaNone;
  bool changed = false;
  std::vector<uint8_t> buf;
  {
    // The file's pages are validated as this table's.
    cache->BeginWorkWithTable(SessionID, FTableID);
    TFinally endWork([&] { cache->EndWorkWithTable(SessionID, FTableID); });
    FTableMostUpdatedFile->GetFileSize(SessionID, size, decompressed, algorithm, changed, !loaded);
    // The file is written uncompressed, one counter per column plus two
    // figures: anything far larger is damage, not data.
    const int32_t limit = (8 * FieldManager->FieldDefs.Count() + 8) * 4;
    if (decompressed < 0 || decompressed > limit) throw EVLMException(20164, "Invalid table header data");
    buf.resize(static_cast<size_t>(decompressed));
    if (decompressed > 0) FTableMostUpdatedFile->ReadFile(SessionID, buf.data(), decompressed, changed);
  }
  int32_t offset = 0;
  const int32_t stateBefore = RecordManager->TableState;
  FieldManager->LoadMostUpdated(buf.data(), decompressed, offset);
  DiskRecordManager()->LoadMostUpdated(buf.data(), decompressed, offset);
  if (RecordManager->TableState != stateBefore) FStampEpoch = NewStampEpoch();
  FLastUsedTableState = RecordManager->TableState;
  cache->SetIsMostUpdatedLoaded(SessionID, FTableID, FLastUsedTableState);
  NoteCountersSeen(SessionID, CountersImage());
}

// ---------------------------------------------------------- structure

void TVLMDiskTableData::CreateTable(TVLMCursor* Cursor, TVLMFieldDefs& aFieldDefs, TVLMIndexDefs& aIndexDefs,
                                    TVLMConstraintDefs& aConstraintDefs) {
  TVLMDatabaseLock lock(DatabaseData);
  CheckFieldsGiven(aFieldDefs, 20128);
  TableName = Cursor->TableName;
  DisableTempFiles = Cursor->DisableTempFiles;
  FTableID = DatabaseData->GetNewObjectId();
  FDiskDatabase->LockTables();
  TFinally unlockTables([&] { FDiskDatabase->UnlockTables(); });
  try {
    try {
      CreateInternalFileObjects();
      const int32_t locksPageNo = FTableLocksFile->CreateFile(FDiskDatabase->MaxSessionCount());
      FTableMetadataFile->CreateFile(kEngineSession);
      FTableMostUpdatedFile->CreateFile(kEngineSession);
      CreateManagers(aFieldDefs, aIndexDefs, aConstraintDefs);
      FBlobManager = std::make_unique<TVLMDiskBlobManager>(PageManager, FieldManager.get(), RecordManager.get());
      SaveMostUpdated(kEngineSession);
      DiskRecordManager()->CreateRecordPageIndex();
      if (FieldManager->BlobFieldsPresent()) FBlobManager->CreateBlobPageIndex();
      IndexManager->CreateIndexesByIndexDefs(nullptr);
      SaveMetadata(kEngineSession);
      FDiskDatabase->AddTableToTableList(FTableID, TableName, locksPageNo, FTableMostUpdatedFile->StartPageNo(),
                                         FTableMetadataFile->StartPageNo());
    } catch (...) {
      FreeManagers();
      FreeInternalFileObjects();
      throw;
    }
    // The object is closed and opened again by the cursor layer: nothing may
    // keep pointing at the file objects freed here.
    FreeManagers();
    FreeInternalFileObjects();
    PageManager->ApplyChanges(kEngineSession);
  } catch (...) {
    PageManager->CancelChanges(kEngineSession);
    throw;
  }
}

void TVLMDiskTableData::OpenTable(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  // The table list is locked while it is read. A table object kept from
  // its last close reads nothing of it; where no other process can change
  // the file, nothing else can change the list meanwhile either (this
  // process changes it under the database lock held here).
  const bool reads =
      !(CursorList.empty() && FKept && FDiskDatabase->WritesAlone() && KeptStillCurrent(Cursor));
  const bool lockList = !FIsChangingTableList && reads;
  if (lockList) FDiskDatabase->LockTables();
  TFinally unlockTables([&] {
    if (lockList) FDiskDatabase->UnlockTables();
  });
  if (!CursorList.empty() && Cursor->Exclusive && !FExclusive)
    throw EVLMException(20242, "Cannot access table '%s' in exclusive mode. Table is open by other cursors",
                        {TableName});
  const int32_t session = SessionOf(Cursor);
  const bool first = CursorList.empty();
  bool reused = false;
  if (first && FKept) {
    // What the last close kept: the counters are reloaded as on every open.
    reused = KeptStillCurrent(Cursor);
    FKept = false;
    if (reused) {
      try {
        LoadMostUpdated(session);
        FExclusive = Cursor->Exclusive;
      } catch (...) {
        EnterAllHeldKeys();
        FreeManagers();
        FreeInternalFileObjects();
        throw;
      }
    } else {
      EnterAllHeldKeys();
      SaveDeferredCounters();
      FreeManagers();
      FreeInternalFileObjects();
    }
  }
  if (first && !reused) {
    try {
      DisableTempFiles = Cursor->DisableTempFiles;
      int32_t locksPageNo = -1, mostUpdatedPageNo = -1, metadataPageNo = -1;
      FDiskDatabase->GetTableFromTableList(TableName, FTableID, locksPageNo, mostUpdatedPageNo, metadataPageNo);
      CreateInternalFileObjects();
      FTableLocksFile->OpenFile(locksPageNo);
      FTableMetadataFile->OpenFile(metadataPageNo);
      FTableMostUpdatedFile->OpenFile(mostUpdatedPageNo);
      FieldManager = std::make_unique<TVLMBaseFieldManager>(this);
      FTemporaryPageManager = std::make_unique<TVLMTemporaryPageManager>(DisableTempFiles);
      IndexManager = std::make_unique<TVLMBaseIndexManager>(this, FTemporaryPageManager.get());
      ConstraintManager = std::make_unique<TVLMBaseConstraintManager>(this);
      RecordManager = NewRecordManager();
      FBlobManager = std::make_unique<TVLMDiskBlobManager>(PageManager, FieldManager.get(), RecordManager.get());
      LoadMetadata(session);
      const TVLMFieldDefs& defs = FieldManager->FieldDefs;
      DiskRecordManager()->Init(defs.GetMemoryRecordBufferSize(), defs.GetDiskRecordBufferSize(), defs.Count());
      IsRepairing = Cursor->IsRepairing;
      if (IsRepairing)
        RepairTable(Cursor);
      else
        LoadMostUpdated(session);
      FExclusive = Cursor->Exclusive;
    } catch (...) {
      FreeManagers();
      FreeInternalFileObjects();
      IsRepairing = false;
      throw;
    }
  }
  CursorList.push_back(Cursor);
  bool locked;
  try {
    locked = LockTable(session, Cursor->Exclusive ? ltX : ltIS, VLMOpenTableTryCount, VLMOpenTableDelayMS, true);
  } catch (...) {
    locked = false;
  }
  if (!locked) {
    std::erase(CursorList, Cursor);
    if (CursorList.empty()) {
      EnterAllHeldKeys();
      FreeManagers();
      FreeInternalFileObjects();
    }
    if (Cursor->Exclusive)
      throw EVLMException(20208, "Cannot access table '%s' in exclusive mode. Table is open by another user",
                          {TableName});
    throw EVLMException(20209, "Cannot open table '%s'. Table is locked", {TableName});
  }
  Cursor->TableLockedByCursor = true;
}

void TVLMDiskTableData::RepairTable(TVLMCursor* Cursor) {
  NoteDefinitionsChange();
  TFinally repaired([this] { NoteDefinitionsChange(); });
  const int32_t session = SessionOf(Cursor);
  bool consistent = true;
  try {
    LoadMostUpdated(session);
    DiskRecordManager()->ValidateRecordPageIndex(session);
  } catch (const plat::os::Exception&) {
    consistent = false;
  }
  if (DiskRecordManager()->DiskRecordBufferSize() >= PageManager->PageDataSize()) {
    if (consistent) return;
    throw EVLMException(10512, "Cannot repair page index for large table. Table name: \"%s\"", {TableName});
  }
  // A repair open follows a cut commit, whose pages reached the file only in
  // part: the page list's counts and the stored total can agree while a
  // record page missed its write, and counters or index entries can lag
  // behind records that did reach the file. Everything is therefore derived
  // again from the record pages, not only when the counts disagree.
  DiskRecordManager()->RebuildRecordPageIndex(session);
  RebuildFromRecords(Cursor);
  SaveMetadata(session);
  FTableMostUpdatedFile->InitFileHeader(session);
  SaveMostUpdated(session);
  ApplyChanges(session, false);
}

void TVLMDiskTableData::RebuildFromRecords(TVLMCursor* Cursor) {
  const int32_t session = SessionOf(Cursor);
  const bool withIndexes = IndexManager && IndexManager->IndexDefs.Count() > 0;
  if (withIndexes) EmptyAllIndexes(session);
  std::vector<uint8_t> record(static_cast<size_t>(RecordManager->RecordBufferSize));
  uint8_t* savedBuffer = Cursor->CurrentRecordBuffer;
  const TVLMPageItemID savedID = Cursor->CurrentRecordID;
  TFinally restore([&] {
    Cursor->CurrentRecordBuffer = savedBuffer;
    Cursor->CurrentRecordID = savedID;
  });
  TVLMNavigationInfo info;
  info.RecordBuffer = record.data();
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  for (;;) {
    RecordManager->GetRecordBuffer(session, info);
    if (info.GetRecordResult != grrOK) break;
    info.FirstPosition = false;
    // A stored value above a counter moves the counter.
    FieldManager->ApplyAutoincsToRecordBuffer(nullptr, record.data());
    if (withIndexes) {
      Cursor->CurrentRecordBuffer = record.data();
      Cursor->CurrentRecordID = info.RecordID;
      IndexManager->InsertRecord(Cursor);
    }
  }
}

void TVLMDiskTableData::CloseTable(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  const auto it = std::find(CursorList.begin(), CursorList.end(), Cursor);
  if (it == CursorList.end()) return;
  // A repair open or a change of the table list loads anew next time.
  const bool keep = CursorList.size() == 1 && FieldManager && RecordManager && IndexManager && ConstraintManager &&
                    FBlobManager && FTableLocksFile && FTableMetadataFile && FTableMostUpdatedFile &&
                    !IsRepairing && !FIsChangingTableList;
  // Kept index objects keep the keys they hold back for a transaction.
  if (CursorList.size() == 1 && !keep) {
    EnterAllHeldKeys();
    SaveDeferredCounters();
  }
  TFinally leave([&] {
    if (FLastInsertCursor == Cursor) {
      FLastInsertCursor = nullptr;
      if (keep) FKeptInserter = SessionOf(Cursor);
    }
    std::erase(CursorList, Cursor);
    if (CursorList.empty()) {
      FKept = keep;
      if (FKept) {
        FKeptSession = SessionOf(Cursor);
        FKeptEpoch = IsMultiUser() ? FDiskDatabase->DiskPageManager()->FileEpoch() : 0;
      } else {
        FreeManagers();
        FreeInternalFileObjects();
      }
      FExclusive = false;
    }
  });
  if (FTableLocksFile && Cursor->TableLockedByCursor) {
    UnlockTable(SessionOf(Cursor), Cursor->Exclusive ? ltX : ltIS, false);
    Cursor->TableLockedByCursor = false;
  }
}

bool TVLMDiskTableData::KeptStillCurrent(TVLMCursor* Cursor) {
  if (!FKept || Cursor->IsRepairing || SessionOf(Cursor) != FKeptSession ||
      Cursor->DisableTempFiles != DisableTempFiles)
    return false;
  if (!IsMultiUser()) return true;
  // Another process changes a table's definition, or drops and creates it,
  // only in a commit; one that completed since the close moved the counter.
  const uint64_t epoch = FDiskDatabase->DiskPageManager()->CheckFileState();
  return epoch != 0 && epoch == FKeptEpoch;
}

void TVLMDiskTableData::ReleaseKept() {
  TVLMDatabaseLock lock(DatabaseData);
  if (!FKept || !CursorList.empty()) return;
  FKept = false;
  TFinally release([&] {
    FreeManagers();
    FreeInternalFileObjects();
  });
  EnterAllHeldKeys();
  SaveDeferredCounters();
}

void TVLMDiskTableData::EnterAllHeldKeys() {
  // The index objects are about to go: the keys they hold back for a
  // transaction are entered first. Keys that cannot be entered make that
  // transaction's commit fail.
  if (!IndexManager) return;
  for (auto& [session, failure] : IndexManager->FlushAllDeferredInserts())
    FDiskDatabase->NoteHeldKeysLost(session, failure);
}

void TVLMDiskTableData::DeleteTable(TVLMCursor* Cursor, bool DesignMode) {
  TVLMDatabaseLock lock(DatabaseData);
  TVLMTableData::DeleteTable(Cursor, DesignMode);
  FDiskDatabase->LockTables();
  FIsChangingTableList = true;
  const bool wasExclusive = Cursor->Exclusive;
  Cursor->Exclusive = true;
  TFinally restore([&] {
    FIsChangingTableList = false;
    Cursor->Exclusive = wasExclusive;
    FDiskDatabase->UnlockTables();
  });
  OpenTable(Cursor);  // refused while anybody else has the table open
  const int32_t session = SessionOf(Cursor);
  // The counters' pages are given back below.
  DropDeferredCounters(session);
  std::exception_ptr failure;
  try {
    DeleteAllIndexes(Cursor);
    if (FBlobManager->BlobPageIndex() && FBlobManager->BlobPageIndex()->RootPageNo() >= 0)
      FBlobManager->Delete(kEngineSession);
    DiskRecordManager()->Delete(kEngineSession);
    UnlockTable(session, ltX, false);
    Cursor->TableLockedByCursor = false;
    FTableLocksFile->DeleteFile();
    FTableMetadataFile->DeleteFile(kEngineSession, FTableMetadataFile->StartPageNo());
    FTableMostUpdatedFile->DeleteFile(kEngineSession, FTableMostUpdatedFile->StartPageNo());
  } catch (...) {
    failure = std::current_exception();
  }
  // The entry leaves the catalog even when the pages could not all be
  // given back: a table that is half gone must not be found again.
  CloseTable(Cursor);
  FDiskDatabase->RemoveTableFromTableList(TableName);
  PageManager->ApplyChanges(kEngineSession);
  if (failure) std::rethrow_exception(failure);
}

void TVLMDiskTableData::EmptyTable(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  const bool wasExclusive = Cursor->Exclusive;
  Cursor->Exclusive = true;
  TFinally restore([&] { Cursor->Exclusive = wasExclusive; });
  OpenTable(Cursor);
  TFinally close([&] { CloseTable(Cursor); });
  const int32_t session = SessionOf(Cursor);
  const bool inTransaction = InTransaction(Cursor);
  try {
    TVLMTableData::EmptyTable(Cursor);
    if (FBlobManager->BlobPageIndex() && FBlobManager->BlobPageIndex()->RootPageNo() >= 0)
      FBlobManager->Empty(session);
    RecordManager->Empty(session);
    SaveMostUpdated(session);
    ApplyChanges(session, inTransaction);
  } catch (...) {
    if (!inTransaction) {
      CancelChanges(session, false);
      LoadMostUpdated(session);
    }
    throw;
  }
}

void TVLMDiskTableData::RenameTable(const std::string& NewTableName, TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  FDiskDatabase->LockTables();
  const bool wasExclusive = Cursor->Exclusive;
  Cursor->Exclusive = true;
  TFinally restore([&] {
    Cursor->Exclusive = wasExclusive;
    FDiskDatabase->UnlockTables();
  });
  FIsChangingTableList = true;
  try {
    OpenTable(Cursor);
    CloseTable(Cursor);
  } catch (...) {
    FIsChangingTableList = false;
    throw;
  }
  FIsChangingTableList = false;
  try {
    FDiskDatabase->RenameTableInTableList(TableName, NewTableName);
    PageManager->ApplyChanges(kEngineSession);
  } catch (...) {
    PageManager->CancelChanges(kEngineSession);
    throw;
  }
}

void TVLMDiskTableData::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  TVLMDatabaseLock lock(DatabaseData);
  try {
    TVLMTableData::RenameField(FieldName, NewFieldName);
    SaveMetadata(kEngineSession);
    PageManager->ApplyChanges(kEngineSession);
  } catch (...) {
    PageManager->CancelChanges(kEngineSession);
    throw;
  }
}

void TVLMDiskTableData::AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  const int32_t session = SessionOf(Cursor);
  TVLMTableData::AddIndex(IndexDef, Cursor);
  SaveMetadata(session);
  ApplyChanges(session, InTransaction(Cursor));
}

void TVLMDiskTableData::DeleteIndex(int32_t IndexID, TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  const auto* def = IndexManager ? dynamic_cast<const TVLMIndexDef*>(IndexManager->IndexDefs.GetDefByObjectId(IndexID)) : nullptr;
  const bool temporary = def && def->Temporary;
  TVLMTableData::DeleteIndex(IndexID, Cursor);
  if (!Cursor) return;
  const int32_t session = SessionOf(Cursor);
  if (!temporary) SaveMetadata(session);
  ApplyChanges(session, InTransaction(Cursor));
}

// -------------------------------------------------------- bitmaps

int64_t TVLMDiskTableData::GetRecordBitmapSize(int32_t SessionID) {
  TVLMDatabaseLock lock(DatabaseData);
  int32_t lastPageNo = -1;
  if (!DiskRecordManager()->RecordPageIndex()->GetLastRecordPage(SessionID, lastPageNo)) return 1;
  return (int64_t{lastPageNo} + 1) * DiskRecordManager()->MaxRecordsOnPage();
}

int64_t TVLMDiskTableData::RecordIDToBitNo(const TVLMPageItemID& RecordID) {
  return int64_t{RecordID.PageNo} * DiskRecordManager()->MaxRecordsOnPage() + RecordID.PageItemNo;
}

void TVLMDiskTableData::BitNoToRecordID(TVLMPageItemID& RecordID, int64_t BitNo) {
  const int32_t perPage = DiskRecordManager()->MaxRecordsOnPage();
  RecordID.PageNo = static_cast<int32_t>(BitNo / perPage);
  RecordID.PageItemNo = static_cast<uint16_t>(BitNo % perPage);
}


// ------------------------------------------------------------- reads

template <class F>
bool TVLMDiskTableData::RunLockedRead(TVLMCursor* Cursor, bool SyncTemporaryIndexes, F&& Read) {
  const int32_t session = SessionOf(Cursor);
  bool covered = false;
  if (!TakeReadLock(session, covered)) return false;
  TFinally unlock([&] { DropReadLock(session, covered); });
  LoadMostUpdated(session);
  TVLMDiskTablePagesCacheManager* cache = FDiskDatabase->DiskPageManager()->TablePagesCacheManager();
  cache->BeginWorkWithTable(session, FTableID);
  TFinally endWork([&] { cache->EndWorkWithTable(session, FTableID); });
  if (SyncTemporaryIndexes) SynchronizeTemporaryIndexes(Cursor, true);
  Read();
  return true;
}

void TVLMDiskTableData::SynchronizeTemporaryIndexes(TVLMCursor* Cursor, bool ApplyTemporary) {
  if (!IndexManager || !Cursor) return;
  bool changed = false;
  IndexManager->SynchronizeTemporaryIndexes(Cursor, changed);
  if (changed && ApplyTemporary && FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionOf(Cursor));
}

// A plain forward walk reads each record page once. The copy of the page
// stands for the page, and the step needs neither the table lock nor the
// counters reload, as long as
// 1. the session has held a lock that keeps every other session and process
//    from committing to the table since before the read that made the copy
//    (the same lock period, by the cache's validation stamp), or the
//    database is not shared at all: what it read then is still what the
//    file holds, and the counters it loaded are still current, so the lock
//    and reload of the step would change nothing;
// 2. nothing in this process changed the table's records or counters since
//    (the record store's change serial and change counter), and no
//    session's pages were written or given up (the page manager's count):
//    the session's own uncommitted changes show in the next read as before.
// Without such a lock every step takes the lock and reads the table anew,
// so a reader outside a transaction still meets each commit of another
// process at its next step.
bool TVLMDiskTableData::StepOnCopiedPage(TVLMCursor* Cursor) {
  const TVLMStepPage* copy = Cursor->StepPage.get();
  if (!copy || copy->Table != this || Cursor->FirstPosition || Cursor->LastPosition ||
      Cursor->CurrentRecordID.PageNo != copy->PageNo || !RecordManager)
    return false;
  const int32_t session = SessionOf(Cursor);
  if (copy->SessionID != session || copy->StoreSerial != DiskRecordManager()->ChangeSerial() ||
      copy->TableState != RecordManager->TableState || copy->PagesChangeCount != PageManager->ChangeCount())
    return false;
  if (IsMultiUser()) {
    int32_t stamp = 0;
    if (!FDiskDatabase->DiskPageManager()->TablePagesCacheManager()->GetMostUpdatedStamp(session, FTableID, stamp) ||
        stamp != copy->LockStamp)
      return false;
  }
  TVLMPageItemID id = Cursor->CurrentRecordID;
  if (!DiskRecordManager()->NextRecordInCopy(copy->Data, id, Cursor->CurrentRecordBuffer)) return false;
  Cursor->CurrentRecordID = id;
  return true;
}

void TVLMDiskTableData::CopyStepPage(TVLMCursor* Cursor, int32_t LockStamp) {
  if (!Cursor->StepPage) Cursor->StepPage = std::make_unique<TVLMStepPage>();
  TVLMStepPage& copy = *Cursor->StepPage;
  copy.Table = nullptr;
  const int32_t session = SessionOf(Cursor);
  DiskRecordManager()->CopyRecordPage(session, Cursor->CurrentRecordID.PageNo, copy.Data);
  copy.PageNo = Cursor->CurrentRecordID.PageNo;
  copy.SessionID = session;
  copy.StoreSerial = DiskRecordManager()->ChangeSerial();
  copy.TableState = RecordManager->TableState;
  copy.PagesChangeCount = PageManager->ChangeCount();
  copy.LockStamp = LockStamp;
  copy.Table = this;
}

TVLMGetRecordResult TVLMDiskTableData::GetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode GetRecordMode) {
  TVLMDatabaseLock lock(DatabaseData);
  const bool plainStep = GetRecordMode == grmNext && !Cursor->IsIndexApplied() && !Cursor->IsViewRestricted();
  if (plainStep && StepOnCopiedPage(Cursor)) return grrOK;
  // The page the walk comes from: a copy is made only when a step reaches
  // another page, so that a walk that changes records as it goes copies
  // each page once at most.
  const int32_t fromPageNo = Cursor->FirstPosition || Cursor->LastPosition ? -1 : Cursor->CurrentRecordID.PageNo;
  const auto keepPage = [&](TVLMGetRecordResult Result, int32_t LockStamp) {
    if (!plainStep || Result != grrOK || Cursor->CurrentRecordID.PageNo == fromPageNo) return;
    try {
      CopyStepPage(Cursor, LockStamp);
    } catch (const EVLMException&) {
      // The copy only saves work: without it the next step reads the page.
      Cursor->StepPage.reset();
    }
  };
  if (!IsMultiUser()) {
    const TVLMGetRecordResult result = TVLMTableData::GetRecordBuffer(Cursor, GetRecordMode);
    keepPage(result, 0);
    return result;
  }
  // A copy is kept only under a lock the session held before this read
  // took its own (see StepOnCopiedPage).
  TVLMDiskTablePagesCacheManager* cache = FDiskDatabase->DiskPageManager()->TablePagesCacheManager();
  const int32_t session = SessionOf(Cursor);
  int32_t stamp = 0;
  const bool lockHeld = plainStep && cache->GetMostUpdatedStamp(session, FTableID, stamp);
  TVLMGetRecordResult result = grrError;
  // A read that cannot see the table must not pass for the end of it.
  if (!RunLockedRead(Cursor, true, [&] {
        result = TVLMTableData::GetRecordBuffer(Cursor, GetRecordMode);
        int32_t now = 0;
        if (lockHeld && cache->GetMostUpdatedStamp(session, FTableID, now) && now == stamp) keepPage(result, stamp);
      }))
    throw EVLMException(20212, "Table is locked");
  return result;
}

bool TVLMDiskTableData::Locate(TVLMCursor* Cursor, IVLMScanExpression* SearchExpression) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!IsMultiUser()) return TVLMTableData::Locate(Cursor, SearchExpression);
  bool found = false;
  if (!RunLockedRead(Cursor, true, [&] { found = TVLMTableData::Locate(Cursor, SearchExpression); }))
    throw EVLMException(20214, "Table is locked");
  return found;
}

bool TVLMDiskTableData::FindKey(TVLMCursor* Cursor, TVLMSearchCondition SearchCondition) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!IsMultiUser()) return TVLMTableData::FindKey(Cursor, SearchCondition);
  bool found = false;
  if (!RunLockedRead(Cursor, true, [&] { found = TVLMTableData::FindKey(Cursor, SearchCondition); }))
    throw EVLMException(20215, "Table is locked");
  return found;
}

void TVLMDiskTableData::SetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!IsMultiUser()) return TVLMTableData::SetRecNo(Cursor, RecNo);
  if (!RunLockedRead(Cursor, true, [&] { TVLMTableData::SetRecNo(Cursor, RecNo); }))
    throw EVLMException(20216, "Table is locked");
}

int64_t TVLMDiskTableData::GetRecNo(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!IsMultiUser()) return TVLMTableData::GetRecNo(Cursor);
  int64_t recNo = -1;
  if (!RunLockedRead(Cursor, true, [&] { recNo = TVLMTableData::GetRecNo(Cursor); }))
    throw EVLMException(20217, "Table is locked");
  return recNo;
}

void TVLMDiskTableData::InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMDatabaseLock lock(DatabaseData);
  const int32_t session = SessionOf(Cursor);
  auto set = [&] { DiskRecordManager()->SetRecNo(session, RecNo, Cursor->CurrentRecordID); };
  if (!IsMultiUser()) return set();
  if (!RunLockedRead(Cursor, false, set)) throw EVLMException(20219, "Table is locked");
}

int64_t TVLMDiskTableData::InternalGetRecNo(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  const int32_t session = SessionOf(Cursor);
  int64_t recNo = -1;
  auto get = [&] { DiskRecordManager()->GetRecNo(session, Cursor->CurrentRecordID, recNo); };
  if (!IsMultiUser()) {
    get();
    return recNo;
  }
  if (!RunLockedRead(Cursor, false, get)) throw EVLMException(20220, "Table is locked");
  return recNo;
}

int64_t TVLMDiskTableData::InternalGetRecordCount(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) throw EVLMException(20176, "Pointer is nil");
  if (!IsMultiUser()) return RecordManager->RecordCount;
  const int32_t session = SessionOf(Cursor);
  bool covered = false;
  if (!TakeReadLock(session, covered)) throw EVLMException(20218, "Table is locked");
  TFinally unlock([&] { DropReadLock(session, covered); });
  LoadMostUpdated(session);
  return RecordManager->RecordCount;
}

uint32_t TVLMDiskTableData::NewStampEpoch() {
  static std::atomic<uint32_t> last{0};
  return ++last;
}

bool TVLMDiskTableData::ChangeStamp(TVLMCursor* Cursor, bool Fresh, uint64_t& Stamp) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) return false;
  // Within a reader's moment, counters the session held under its lock
  // there are what the file held then: a flow that committed to the table
  // and asks again before it shows its end takes no second look.
  if (Fresh && IsMultiUser() && !CountersSeenInThisMoment(SessionOf(Cursor))) {
    const int32_t session = SessionOf(Cursor);
    bool covered = false;
    if (!TakeReadLock(session, covered)) throw EVLMException(20218, "Table is locked");
    TFinally unlock([&] { DropReadLock(session, covered); });
    LoadMostUpdated(session);
  }
  Stamp = (uint64_t{FStampEpoch} << 32) | static_cast<uint32_t>(RecordManager->TableState);
  return true;
}

int64_t TVLMDiskTableData::LastAutoincValue(int32_t FieldNo, TVLMBaseSession* Session) {
  TVLMDatabaseLock lock(DatabaseData);
  return FieldManager->GetLastAutoinc(Session, FieldNo);
}

void TVLMDiskTableData::Rollback(int32_t SessionID) {
  TVLMDatabaseLock lock(DatabaseData);
  // The session's pages are given up already: its counters go with them.
  DropDeferredCounters(SessionID);
  if (IndexManager) IndexManager->DropDeferredInserts(SessionID);
  // What a closed table kept may show the transaction's changes (a new
  // index, counters): the next open reads the file again.
  if (FKept && CursorList.empty()) {
    ReleaseKept();
    return;
  }
  if (!RecordManager) return;
  ForgetCountersSeen();
  LoadMostUpdated(SessionID);
  if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(SessionID);
  TVLMTableData::Rollback(SessionID);
  if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionID);
  ForgetCountersSeen();
}

// ------------------------------------------------------------- BLOBs

void TVLMDiskTableData::ClearBlobsCacheInRecordBuffer(uint8_t* Buffer) {
  TVLMDatabaseLock lock(DatabaseData);
  ClearBLOBFieldsInRecordBuffer(Buffer);
}

void TVLMDiskTableData::WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo, TVLMStream* BLOBStream) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!FBlobManager || !Cursor || !Cursor->CurrentRecordBuffer) throw EVLMException(20176, "Pointer is nil");
  FBlobManager->CopyBlobFromStreamToRecordBuffer(Cursor->CurrentRecordBuffer, FieldNo, BLOBStream);
}

void TVLMDiskTableData::ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) {
  TVLMDatabaseLock lock(DatabaseData);
  if (FBlobManager) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
}

void TVLMDiskTableData::ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!FBlobManager || !FieldManager || !FieldManager->BlobFieldsPresent()) return;
  const TVLMFieldDefs& defs = FieldManager->FieldDefs;
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (defs.GetFieldDef(i)->IsBlob()) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, i, true);
}

std::unique_ptr<TVLMStream> TVLMDiskTableData::OpenStoredBlobStream(TVLMCursor* Cursor, bool ToInsert,
                                                                   uint8_t* Buffer, int32_t FieldNo,
                                                                   TVLMBLOBDescriptor& D) {
  (void)ToInsert;
  try {
    TVLMMemoryStream stored;
    FBlobManager->CopyBlobFromRecordBufferToStream(SessionOf(Cursor), Buffer, FieldNo, D, stored);
    if (D.UncompressedSize < 0) throw EVLMException(20248, "Invalid blob field size");
    return StoredBlobStream(D, static_cast<const uint8_t*>(stored.Buffer()), stored.Size());
  } catch (...) {
    FBlobManager->ClearBlobInRecordBuffer(Buffer, FieldNo, true);
    throw;
  }
}

void TVLMDiskTableData::GetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                          TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!FBlobManager) throw EVLMException(20176, "Pointer is nil");
  TVLMPartialTemporaryBLOBDescriptor d{};
  pBlobData = nullptr;
  FBlobManager->GetDirectBlobInfoFromRecordBuffer(SessionOf(Cursor), RecordBuffer, FieldNo, d, pBlobData);
  BLOBDescriptor = TVLMBLOBDescriptor{};
  BLOBDescriptor.NumBlocks = d.NumBlocks;
  BLOBDescriptor.UncompressedSize = d.UncompressedSize;
  // The stored form's size travels where the TEMP engine keeps it too.
  BLOBDescriptor.StartPosition = d.CompressedSize;
}

void TVLMDiskTableData::SetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                          TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!FBlobManager) throw EVLMException(20176, "Pointer is nil");
  TVLMPartialTemporaryBLOBDescriptor d{};
  d.NumBlocks = static_cast<int32_t>(BLOBDescriptor.NumBlocks);
  d.UncompressedSize = BLOBDescriptor.UncompressedSize;
  d.CompressedSize = BLOBDescriptor.StartPosition;
  FBlobManager->SetDirectBlobInfoFromRecordBuffer(SessionOf(Cursor), RecordBuffer, FieldNo, d, pBlobData);
}

void TVLMDiskTableData::FreeDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                           TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  (void)Cursor;
  (void)BLOBDescriptor;
  TVLMDatabaseLock lock(DatabaseData);
  if (FBlobManager) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
  pBlobData = nullptr;
}

// ----------------------------------------------------- record changes

void TVLMDiskTableData::DropFailedChange(TVLMCursor* Cursor) {
  // Whatever the change did to the counters in memory, they are read again.
  ForgetCountersSeen();
  if (InTransaction(Cursor) || InBatch(Cursor)) return;
  const int32_t session = SessionOf(Cursor);
  CancelChanges(session, false);
  // The counters in memory may have moved with the change: back to what
  // the file holds.
  try {
    LoadMostUpdated(session);
  } catch (const plat::os::Exception&) {
  }
}

template <class F>
bool TVLMDiskTableData::RunRecordChange(TVLMCursor* Cursor, uint8_t* Buffer, F&& Change) {
  // In multi-user mode the change is the session's work with the table: under
  // the lock the change holds (RW or XIRW), a page validated since the
  // counters were read under that lock is taken without asking the disk
  // again, as a read under its S lock does.
  TVLMDiskTablePagesCacheManager* cache =
      IsMultiUser() ? FDiskDatabase->DiskPageManager()->TablePagesCacheManager() : nullptr;
  const int32_t session = SessionOf(Cursor);
  if (cache) cache->BeginWorkWithTable(session, FTableID);
  TFinally endWork([&] {
    if (cache) cache->EndWorkWithTable(session, FTableID);
  });
  // Storing the BLOBs rewrites their addresses in the buffer; a failed
  // change gives the buffer back as it was. The copy of a record of usual
  // size stays on the stack: a row of a bulk insert allocates nothing here.
  constexpr size_t kOnStack = 512;
  uint8_t onStack[kOnStack];
  std::vector<uint8_t> large;
  const size_t size = Buffer ? static_cast<size_t>(RecordManager->RecordBufferSize) : 0;
  uint8_t* before = onStack;
  if (size > kOnStack) {
    large.resize(size);
    before = large.data();
  }
  if (size > 0) std::memcpy(before, Buffer, size);
  auto undo = [&] {
    DropFailedChange(Cursor);
    if (size > 0) std::memcpy(Buffer, before, size);
  };
  bool ok = false;
  try {
    ok = Change();
  } catch (...) {
    undo();
    throw;
  }
  if (!ok) undo();
  return ok;
}

void TVLMDiskTableData::StoreChange(TVLMCursor* Cursor) {
  const int32_t session = SessionOf(Cursor);
  const bool inTransaction = InTransaction(Cursor);
  if (inTransaction || InBatch(Cursor))
    DeferCountersSave(session);
  else
    SaveMostUpdated(session);
  if (!InBatch(Cursor)) ApplyChanges(session, inTransaction);
}

bool TVLMDiskTableData::InsertRecord(TVLMCursor*& Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) throw EVLMException(20135, "Nil pointer occured");
  if (!Cursor || !Cursor->CurrentRecordBuffer) throw EVLMException(20136, "Nil pointer occured");
  TVLMCursor* cursor = Cursor;
  uint8_t* buffer = cursor->CurrentRecordBuffer;
  return RunRecordChange(cursor, buffer, [&] {
    const int32_t session = SessionOf(cursor);
    if (IsMultiUser()) SynchronizeTemporaryIndexes(cursor, false);
    FBlobManager->WriteBlobs(session, buffer);
    const int32_t stateBefore = RecordManager->TableState;
    if (!RecordManager->AddRecord(session, buffer, cursor->CurrentRecordID)) return false;
    NoteRecordChangeInBitmap(cursor, cursor->CurrentRecordID, false, stateBefore);
    // The rows of a statement or transaction that stores many before it
    // commits reach the indexes in key order, a batch at a time. Not when
    // the file is shared: there every use of the table's pages is checked
    // against the disk.
    // In a transaction, from the second row a cursor stores on: one row
    // alone gains nothing by waiting.
    // A table kept open between statements counts the statements of a
    // session that stored the last row as one cursor.
    const bool manyRows =
        InBatch(cursor) || (InTransaction(cursor) && (FLastInsertCursor == cursor || FKeptInserter == session));
    FLastInsertCursor = cursor;
    FKeptInserter = kNoCountersSession;
    IndexManager->InsertRecord(cursor, manyRows && !FDiskDatabase->DiskPageManager()->MultiUser());
    cursor->FirstPosition = false;
    cursor->LastPosition = false;
    StoreChange(cursor);
    return true;
  });
}

bool TVLMDiskTableData::UpdateRecord(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) throw EVLMException(20138, "Nil pointer occured");
  if (!Cursor || !Cursor->CurrentRecordBuffer) throw EVLMException(20139, "Nil pointer occured");
  uint8_t* buffer = Cursor->CurrentRecordBuffer;
  return RunRecordChange(Cursor, buffer, [&] {
    const int32_t session = SessionOf(Cursor);
    if (IsMultiUser()) {
      LoadMostUpdated(session);
      SynchronizeTemporaryIndexes(Cursor, false);
    }
    IndexManager->UpdateRecord(Cursor, true);
    FBlobManager->WriteBlobs(session, buffer);
    const int32_t stateBefore = RecordManager->TableState;
    const bool ok = RecordManager->UpdateRecord(session, buffer, Cursor->CurrentRecordID);
    IndexManager->UpdateRecord(Cursor, false);
    if (!ok) return false;
    NoteRecordChangeInBitmap(Cursor, Cursor->CurrentRecordID, false, stateBefore);
    StoreChange(Cursor);
    return true;
  });
}

int64_t TVLMDiskTableData::ChangeViewInPlace(TVLMCursor* Cursor, TVLMCursor* View,
                                             const std::function<bool(uint8_t*)>& SetValues) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager || !Cursor || !View) throw EVLMException(20139, "Nil pointer occured");
  auto* disk = dynamic_cast<TVLMDiskRecordManager*>(RecordManager.get());
  const TVLMDiskPageManager* pages = FDiskDatabase->DiskPageManager();
  // No other process opens the file, and no other session of this one
  // (nor a record lock of this one) meets a row between its read and its
  // change.
  const int32_t session = SessionOf(Cursor);
  if (!disk || !pages->Exclusive() || !NoSessionMeetsTheRows(session)) return -1;
  if ((Cursor->RecordBitmap && Cursor->RecordBitmap->Active) || View->FilterRecord || View->IsDistinctApplied())
    return -1;
  const size_t size = static_cast<size_t>(std::max(RecordManager->RecordBufferSize, Cursor->RecordBufferSize));
  std::vector<uint8_t> record(size), changed(size);
  // One walk: each row is checked with its new values and changed where it
  // lies. A refusal gives every row changed before it back, so that it
  // changes nothing.
  struct TRefused {};
  int64_t rows = -1;
  RunRecordChange(Cursor, nullptr, [&] {
    try {
      uint8_t* const shown = View->CurrentRecordBuffer;
      const TVLMRebindFilters rebind(View);
      const TFinally restore([&] { View->CurrentRecordBuffer = shown; });
      View->CurrentRecordBuffer = record.data();
      rows = disk->ChangeRecordsInPlace(session, record.data(),
                                        [&](const TVLMPageItemID& Row, const uint8_t*) -> const uint8_t* {
                                          if (!RecordMatchesView(View)) return nullptr;
                                          std::memcpy(changed.data(), record.data(), size);
                                          if (!SetValues(changed.data())) throw TRefused{};
                                          if (ConstraintManager &&
                                              !ConstraintManager->CheckConstraints(session, changed.data(),
                                                                                   record.data(), false, Row, false,
                                                                                   false))
                                            throw TRefused{};
                                          return changed.data();
                                        });
    } catch (...) {
      rows = -1;
      return true;
    }
    if (rows > 0) StoreChange(Cursor);
    return true;
  });
  return rows;
}

bool TVLMDiskTableData::DeleteRecord(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager || !Cursor) throw EVLMException(20137, "Nil pointer occured");
  return RunRecordChange(Cursor, nullptr, [&] {
    const int32_t session = SessionOf(Cursor);
    if (IsMultiUser()) {
      LoadMostUpdated(session);
      SynchronizeTemporaryIndexes(Cursor, false);
    }
    const TVLMPageItemID recordID = Cursor->CurrentRecordID;
    TVLMPageItemID neighbour{-1, 0};
    const bool hasNeighbour = !Cursor->NoPositionAfterDelete && FindNeighbour(Cursor, neighbour);
    // A table without BLOB columns has no values to give back: the walk
    // of its columns is spared for every row.
    uint8_t* current = Cursor->CurrentRecordBuffer;
    if (current && (!FieldManager || FieldManager->BlobFieldsPresent())) {
      ClearBLOBFieldsInRecordBuffer(current);
      FBlobManager->DeleteBlobs(session, current);
    }
    // In key order later, as the rows of a batch are stored.
    IndexManager->DeleteRecord(Cursor, InBatch(Cursor) && !FDiskDatabase->DiskPageManager()->MultiUser());
    const int32_t stateBefore = RecordManager->TableState;
    TVLMPageItemID deleted = recordID;
    if (!RecordManager->DeleteRecord(session, deleted)) return false;
    StoreChange(Cursor);
    NoteRecordChangeInBitmap(Cursor, recordID, true, stateBefore);
    Cursor->FirstPosition = !hasNeighbour;
    Cursor->LastPosition = false;
    if (hasNeighbour) Cursor->CurrentRecordID = neighbour;
    return true;
  });
}

bool TVLMDiskTableData::NoSessionMeetsTheRows(int32_t SessionID) const {
  // In a file other processes share, only a session that holds the table
  // exclusively knows that no other one reads, edits or locks a row of it
  // until it lets go.
  if (FDiskDatabase->DiskPageManager()->MultiUser() && !HoldsTableExclusively(SessionID)) return false;
  if (!IsMultiUser()) return true;
  if (!FTableLocksFile) return false;
  // Another session of this process that reads, edits or locks the table
  // meets the rows one by one; so does a record lock of this session.
  for (int t = ltIS; t <= ltU; ++t)
    if (FTableLocksFile->IsTableLockedByAnyOtherSession(SessionID, static_cast<TVLMLockType>(t))) return false;
  return !FTableLocksFile->IsTableLockedByAnyOtherSession(-1, ltU);
}

bool TVLMDiskTableData::HoldsTableExclusively(int32_t SessionID) const {
  if (!FTableLocksFile) return false;
  const TVLMTableLockList* locks = FDiskDatabase->TableLockManager()->SessionLocks(SessionID);
  return locks && locks->LockExists(ltX, FTableLocksFile->StartPageNo());
}

int64_t TVLMDiskTableData::DeleteAllRecords(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager || !Cursor) throw EVLMException(20137, "Nil pointer occured");
  const int32_t session = SessionOf(Cursor);
  if (!NoSessionMeetsTheRows(session)) return -1;
  int64_t deleted = 0;
  RunRecordChange(Cursor, nullptr, [&] {
    deleted = RecordManager->RecordCount;
    const int32_t stateBefore = RecordManager->TableState;
    if (FBlobManager->BlobPageIndex() && FBlobManager->BlobPageIndex()->RootPageNo() >= 0)
      FBlobManager->Empty(session);
    IndexManager->EmptyAllIndexes(session);
    RecordManager->Empty(session);
    // The counters move on as the deletes of every row would move them, so
    // that cursors and cached walks of the table see that it changed.
    RecordManager->TableState = stateBefore + 1;
    for (int32_t i = 0; i < IndexManager->IndexDefs.Count(); ++i) ++IndexManager->IndexDefs.GetIndexDef(i)->TableState;
    StoreChange(Cursor);
    return true;
  });
  return deleted;
}

bool TVLMDiskTableData::FindNeighbour(TVLMCursor* Cursor, TVLMPageItemID& Neighbour) {
  // In physical order a forward step finds the next record on the record's
  // own page first: that page is at hand, and the step with its record read
  // is needed only when the page holds none beyond it.
  if (!Cursor->IsIndexApplied() && !Cursor->IsViewRestricted() && !Cursor->FirstPosition && !Cursor->LastPosition) {
    TVLMPageItemID next = Cursor->CurrentRecordID;
    if (DiskRecordManager()->NextRecordOnPage(SessionOf(Cursor), next)) {
      Neighbour = next;
      return true;
    }
  }
  // Navigated on a scratch copy of the cursor's record and position, both
  // given back afterwards.
  const TVLMPageItemID recordID = Cursor->CurrentRecordID;
  uint8_t* current = Cursor->CurrentRecordBuffer;
  uint8_t* scratch = Cursor->AllocateRecordBuffer();
  if (current) std::memcpy(scratch, current, static_cast<size_t>(Cursor->RecordBufferSize));
  Cursor->CurrentRecordBuffer = scratch;
  uint8_t* pos = Cursor->SavePosition();
  TFinally restore([&] {
    Cursor->RestorePosition(pos);
    Cursor->CurrentRecordBuffer = current;
    Cursor->CurrentRecordID = recordID;
    Cursor->FreePosition(pos);
    Cursor->FreeRecordBuffer(scratch);
  });
  if (GetRecordBuffer(Cursor, grmNext) == grrOK) {
    Neighbour = Cursor->CurrentRecordID;
    return true;
  }
  Cursor->RestorePosition(pos);
  if (GetRecordBuffer(Cursor, grmPrior) == grrOK) {
    Neighbour = Cursor->CurrentRecordID;
    return true;
  }
  return false;
}

// -------------------------------------------------------------- locks

bool TVLMDiskTableData::LockTable(int32_t SessionID, TVLMLockType LockType, int32_t TryCount, int32_t Delay,
                                  bool AllowXIRWAfterSIRW) {
  if (!IsMultiUser()) return true;
  if (!FTableLocksFile) throw EVLMException(20176, "Pointer is nil");
  const bool locked = FDiskDatabase->TableLockManager()->LockTable(
      SessionID, LockType, *FTableLocksFile, TVLMLockWait{.TryCount = TryCount, .DelayMS = Delay}, false,
      AllowXIRWAfterSIRW);
  // Every lock under which another session cannot commit to the table (the
  // one a change takes included) lets the session keep what it reads next;
  // the first such lock makes it read the counters from the file again.
  if (locked) FDiskDatabase->DiskPageManager()->TablePagesCacheManager()->TableIsLocked(SessionID, FTableID, LockType);
  return locked;
}

bool TVLMDiskTableData::TakeReadLock(int32_t SessionID, bool& Covered) {
  // Under a lock of its own that keeps others from committing to the table
  // (a change's XIRW or RW, an operation's S), the session's read needs no
  // S lock of its own: what it reads cannot change before that lock goes,
  // and that cannot happen in the middle of the read.
  Covered = IsMultiUser() && FDiskDatabase->DiskPageManager()->TablePagesCacheManager()->IsTableLockedFromModification(
                                 SessionID, FTableID);
  return Covered || LockTable(SessionID, ltS, ReadLockWait.TryCount, ReadLockWait.DelayMS, true);
}

void TVLMDiskTableData::DropReadLock(int32_t SessionID, bool Covered) {
  if (!Covered) UnlockTable(SessionID, ltS, false);
}

bool TVLMDiskTableData::UnlockTable(int32_t SessionID, TVLMLockType LockType, bool IgnoreIfNoLock) {
  if (!IsMultiUser()) return true;
  if (!FTableLocksFile) throw EVLMException(20176, "Pointer is nil");
  const bool unlocked =
      FDiskDatabase->TableLockManager()->UnlockTable(SessionID, LockType, *FTableLocksFile, IgnoreIfNoLock, false);
  if (unlocked)
    FDiskDatabase->DiskPageManager()->TablePagesCacheManager()->TableIsUnlocked(SessionID, FTableID, LockType);
  return unlocked;
}

bool TVLMDiskTableData::LockRecord(int32_t SessionID, const TVLMPageItemID& RecordID, int32_t TryCount,
                                   int32_t Delay) {
  if (!IsMultiUser()) return true;
  if (!FTableLocksFile) throw EVLMException(20176, "Pointer is nil");
  return FDiskDatabase->TableLockManager()->LockRecord(SessionID, *FTableLocksFile, RecordID,
                                                       TVLMLockWait{.TryCount = TryCount, .DelayMS = Delay});
}

bool TVLMDiskTableData::UnlockRecord(int32_t SessionID, const TVLMPageItemID& RecordID) {
  if (!IsMultiUser()) return true;
  if (!FTableLocksFile) throw EVLMException(20176, "Pointer is nil");
  return FDiskDatabase->TableLockManager()->UnlockRecord(SessionID, *FTableLocksFile, RecordID);
}

bool TVLMDiskTableData::IsRecordLocked(int32_t SessionID, const TVLMPageItemID& RecordID) {
  // Single-user: no other session exists that could hold the lock.
  if (!IsMultiUser()) return false;
  if (!FTableLocksFile) throw EVLMException(20176, "Pointer is nil");
  return FDiskDatabase->TableLockManager()->IsRecordLocked(SessionID, *FTableLocksFile, RecordID);
}

}  // namespace vlm
