#pragma once
// The table object of a table kept in a database file: one per open table
// and database object, shared by every cursor of every session that has the
// table open. It owns the table's three internal files (metadata,
// most-updated data, lock file), its record and BLOB stores, its field,
// index and constraint managers and the page manager of its cursors'
// temporary indexes.
//
// A record change writes, in this order, the BLOBs, the record, the index
// entries and the most-updated file into the session's private pages, then
// applies them unless a transaction or a batch update is open. A change that
// fails outside a transaction or batch leaves nothing behind: the session's
// pending pages are dropped before the error (or False) reaches the caller,
// so that the next commit cannot store half of it.
//
// In multi-user mode the table coordinates with other processes through the
// table and record locks of its lock file, and every read or change first
// reloads the most-updated file (record count, table state, autoincrement
// counters) so that it sees what others committed. While the session holds
// a lock under which no other process can commit to the table, the counters
// it read under that lock stay what the file holds for it; a reload then
// reads nothing as long as the counters in memory are still the ones the
// session last read or wrote (see CountersStillCurrent). A file no other
// process writes keeps them the same way, without the lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/locks/VLMTableLocks.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

class TVLMDiskBlobManager;
class TVLMDiskDatabaseData;
class TVLMDiskRecordManager;
class TVLMInternalDBTransactedAccessFile;
class TVLMTableLocksFile;
class TVLMTemporaryPageManager;

// Lock waits of the table's own operations.
inline constexpr int32_t VLMOpenTableTryCount = 50;
inline constexpr int32_t VLMOpenTableDelayMS = 100;
inline constexpr int32_t VLMReadTableTryCount = 2250;
inline constexpr int32_t VLMReadTableDelayMS = 40;

class TVLMDiskTableData : public TVLMTableData {
public:
  explicit TVLMDiskTableData(TVLMDiskDatabaseData* aDatabaseData);
  ~TVLMDiskTableData() override;

  // ------------------------------------------- operations in slot order
  void CreateRecordManager() override;
  void CreateFieldManager(TVLMFieldDefs& aFieldDefs) override;
  void CreateIndexManager(TVLMIndexDefs& aIndexDefs) override;
  // Foreign keys and unknown kinds raise 30040.
  void CreateConstraintManager(TVLMConstraintDefs& aConstraintDefs) override;
  // The temporary page manager follows the database's in every case.
  void ApplyChanges(int32_t SessionID, bool InTransaction) override;
  void CancelChanges(int32_t SessionID, bool InTransaction) override;
  // Creates and commits the table's files and catalog entry.
  void CreateTable(TVLMCursor* Cursor, TVLMFieldDefs& aFieldDefs, TVLMIndexDefs& aIndexDefs,
                   TVLMConstraintDefs& aConstraintDefs) override;
  void EmptyTable(TVLMCursor* Cursor) override;
  // Renames the catalog entry; the object keeps the old name and is
  // discarded by the cursor layer.
  void RenameTable(const std::string& NewTableName, TVLMCursor* Cursor) override;
  // 20242 / 20208 / 20209 for a refused exclusive or shared open.
  // The last cursor's close keeps what the open loaded (the internal files,
  // the managers and their definitions, the index keys a transaction's
  // inserts hold back) for the next open by the same session, while no DDL
  // of this process and no commit of another one can have changed it. Every lock an open takes and a close gives back is
  // still taken and given back: a kept table holds no lock.
  void OpenTable(TVLMCursor* Cursor) override;
  void CloseTable(TVLMCursor* Cursor) override;
  // Whether the object is closed but keeps what its last open loaded.
  bool KeptOpen() const { return FKept; }
  // Forgets what a closed object kept, so that the next open loads the
  // table from the file again; nothing while a cursor has it open.
  void ReleaseKept();
  void RenameField(const std::string& FieldName, const std::string& NewFieldName) override;
  void AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) override;
  void DeleteIndex(int32_t IndexID, TVLMCursor* Cursor) override;
  int64_t GetRecordBitmapSize(int32_t SessionID) override;
  int64_t RecordIDToBitNo(const TVLMPageItemID& RecordID) override;
  void BitNoToRecordID(TVLMPageItemID& RecordID, int64_t BitNo) override;
  void ClearBlobsCacheInRecordBuffer(uint8_t* Buffer) override;
  // Multi-user: a read that cannot get its S lock answers grrError.
  TVLMGetRecordResult GetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode GetRecordMode) override;
  bool Locate(TVLMCursor* Cursor, IVLMScanExpression* SearchExpression) override;
  bool FindKey(TVLMCursor* Cursor, TVLMSearchCondition SearchCondition) override;
  void WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo, TVLMStream* BLOBStream) override;
  void ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) override;
  void GetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                         TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;
  void SetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                         TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;
  void FreeDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                          TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;
  bool InsertRecord(TVLMCursor*& Cursor) override;
  bool DeleteRecord(TVLMCursor* Cursor) override;
  // Only while the file is not shared with another process and no other
  // session holds a lock on the table.
  int64_t DeleteAllRecords(TVLMCursor* Cursor) override;
  // Whether the session holds the table's exclusive lock (ltX).
  bool HoldsTableExclusively(int32_t SessionID) const;
  // Whether a change of every row at once meets no other session's rows:
  // DeleteAllRecords' condition above.
  bool NoSessionMeetsTheRows(int32_t SessionID) const;
  bool UpdateRecord(TVLMCursor* Cursor) override;
  // Only on a file this process holds exclusively, where no other session
  // holds a lock on the table (NoSessionMeetsTheRows).
  int64_t ChangeViewInPlace(TVLMCursor* Cursor, TVLMCursor* View,
                            const std::function<bool(uint8_t*)>& SetValues) override;
  void SetRecNo(TVLMCursor* Cursor, int64_t RecNo) override;
  int64_t GetRecNo(TVLMCursor* Cursor) override;
  void InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TVLMCursor* Cursor) override;
  int64_t InternalGetRecordCount(TVLMCursor* Cursor) override;
  int64_t LastAutoincValue(int32_t FieldNo, TVLMBaseSession* Session) override;
  void Rollback(int32_t SessionID) override;
  // The record store's change counter beside an epoch that takes a value
  // no table object of this process had before whenever the counter is
  // reloaded as another (a commit of another process, or a rollback).
  // Fresh inside a reader's stamp moment (plat::db::TStampMoment), the
  // counters the session held under its lock within that moment count as
  // that look while they stand: another process's commit since comes right
  // after the moment, and shows at the first fresh stamp after it.
  bool ChangeStamp(TVLMCursor* Cursor, bool Fresh, uint64_t& Stamp) override;

  // ------------------------------------------------ own operations
  // Record count, table state and autoincrement counters as the file holds
  // them for the session (20176 without an open most-updated file). A dead
  // commit of another process is rolled back first, unless the counters in
  // memory are the session's own under a lock it still holds.
  void LoadMostUpdated(int32_t SessionID);
  // Drops every BLOB cache entry of the buffer, modified ones too (an edit
  // or insert was cancelled).
  void ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer);
  // Table and record locks of the lock file; all succeed at once in
  // single-user mode.
  bool LockTable(int32_t SessionID, TVLMLockType LockType, int32_t TryCount, int32_t Delay,
                 bool AllowXIRWAfterSIRW);
  bool UnlockTable(int32_t SessionID, TVLMLockType LockType, bool IgnoreIfNoLock);
  // The S lock of a read, unless the session holds a lock on the table that
  // already keeps others from committing to it (Covered: nothing taken).
  bool TakeReadLock(int32_t SessionID, bool& Covered);
  void DropReadLock(int32_t SessionID, bool Covered);
  bool LockRecord(int32_t SessionID, const TVLMPageItemID& RecordID, int32_t TryCount, int32_t Delay);
  bool UnlockRecord(int32_t SessionID, const TVLMPageItemID& RecordID);
  // Whether another session holds the record's lock; never in single-user
  // mode, where no other session exists.
  bool IsRecordLocked(int32_t SessionID, const TVLMPageItemID& RecordID);

  // How long a read waits for its S lock in multi-user mode.
  TVLMLockWait ReadLockWait{.TryCount = VLMReadTableTryCount, .DelayMS = VLMReadTableDelayMS};

  int32_t TableID() const { return FTableID; }
  bool Exclusive() const { return FExclusive; }
  int32_t LastUsedTableState() const { return FLastUsedTableState; }
  TVLMDiskRecordManager* DiskRecordManager() const;
  // Known while no other process can change the file beneath the cache:
  // then every change of the records moves the store's change serial, and
  // every commit, cancel or dropped cache the page manager's count.
  TVLMRecordsMark RecordsMark(int32_t SessionID) override;
  // See TVLMDiskRecordManager::KeepRecordAsRead.
  bool KeepRecordAsRead(int32_t SessionID, const TVLMPageItemID& RecordID, const uint8_t* Image,
                        const TVLMRecordsMark& ReadAt) override;
  TVLMDiskBlobManager* BlobManager() const { return FBlobManager.get(); }
  TVLMTableLocksFile* TableLocksFile() const { return FTableLocksFile.get(); }
  TVLMDiskDatabaseData* DiskDatabase() const { return FDiskDatabase; }
  // Enters the index keys that the session's inserts held back to enter
  // them in key order, and writes the counters its changes left for later;
  // due before its changes are written.
  void EnterHeldKeys(int32_t SessionID);
  // How often the counters were written to a session's view of the file.
  int64_t CountersWrites() const { return FCountersWrites; }
  // How often a reload read the counters from a session's view of the file.
  int64_t CountersReads() const { return FCountersReads; }

protected:
  // Nothing is deleted when the table is open elsewhere (20208 / 20242).
  void DeleteTable(TVLMCursor* Cursor, bool DesignMode) override;
  TBlobStreamCodes BlobStreamCodes() const override { return {20176, 20149}; }
  std::unique_ptr<TVLMStream> OpenStoredBlobStream(TVLMCursor* Cursor, bool ToInsert, uint8_t* Buffer,
                                                   int32_t FieldNo, TVLMBLOBDescriptor& D) override;
  // A new, not yet initialised record store for this table.
  virtual std::unique_ptr<TVLMDiskRecordManager> NewRecordManager();

private:
  bool IsMultiUser() const;
  void SaveMetadata(int32_t SessionID);
  void LoadMetadata(int32_t SessionID);
  void SaveMostUpdated(int32_t SessionID);
  // The counters in memory in their stored form.
  std::vector<uint8_t> CountersImage() const;
  void WriteCountersImage(std::vector<uint8_t>& Buf) const;
  // The counters in memory are what the session's view of the file holds:
  // in multi-user mode kept as long as the session's lock keeps other
  // processes from committing to the table (the cache's validation stamp),
  // otherwise forgotten.
  void NoteCountersSeen(int32_t SessionID, const std::vector<uint8_t>& Image);
  void ForgetCountersSeen() { FCountersSeen.SessionID = kNoCountersSession; }
  // Whether the counters in memory can stand for the session's reload: the
  // session noted them (in multi-user mode under the validation stamp it
  // still holds), its view of the store stands (ViewStands: no session's
  // pages were written or given up since but by its own commits), and
  // nothing changed them in memory without storing them.
  bool CountersStillCurrent(int32_t SessionID);
  // The same without the lock: what the session noted stands, whether or
  // not its lock is still held.
  bool CountersSeenStand(int32_t SessionID);
  // Whether the session noted the counters under its lock within the
  // reader's present stamp moment and they still stand (see ChangeStamp).
  bool CountersSeenInThisMoment(int32_t SessionID);
  // A change inside a transaction or batch stores the counters in memory
  // only: nothing reads the session's view of them before one of
  // SaveDeferredCounters (a reload, another session's change, the table's
  // close, the batch's end or the commit) writes them there, and a rollback
  // drops them with the rest of the session's changes.
  void DeferCountersSave(int32_t SessionID);
  void SaveDeferredCounters();
  void DropDeferredCounters(int32_t SessionID);
  void SaveDeferredCountersOnTheWayOut();
  // Repair on open after a cut commit: the record page list, the record
  // count, the autoincrement counters and the index entries are derived
  // again from the record pages.
  void RepairTable(TVLMCursor* Cursor);
  void RebuildFromRecords(TVLMCursor* Cursor);
  void CreateInternalFileObjects();
  void FreeInternalFileObjects();
  void FreeManagers();
  // Whether what the object kept at its last close still stands for the
  // cursor's open: the same session and settings, and in multi-user mode no
  // commit of another process since (the file's commit counter has stood
  // in the period it was in at the close).
  bool KeptStillCurrent(TVLMCursor* Cursor);
  // Enters the index keys every session's inserts held back, before the
  // index objects go.
  void EnterAllHeldKeys();
  // Brings the cursor's temporary indexes up to date; the temporary pages
  // are applied when anything changed.
  void SynchronizeTemporaryIndexes(TVLMCursor* Cursor, bool ApplyTemporary);
  // Runs Read between the S lock of a multi-user read and its release
  // (with the most-updated reload and the work-table bracket); the lock
  // refused: false without running Read.
  template <class F>
  bool RunLockedRead(TVLMCursor* Cursor, bool SyncTemporaryIndexes, F&& Read);
  // A plain forward step of the cursor taken from its copy of the record
  // page it is on, when that copy still shows the table as the session
  // sees it; false (nothing changed) when it cannot be.
  bool StepOnCopiedPage(TVLMCursor* Cursor);
  // Copies the page of the cursor's current record for the next steps,
  // under the lock of the read that came to it; LockStamp is the session's
  // lock period on the table, held since before that read.
  void CopyStepPage(TVLMCursor* Cursor, int32_t LockStamp);
  // A failed record change outside a transaction or batch drops the
  // session's pending pages.
  void DropFailedChange(TVLMCursor* Cursor);
  // Runs a record change; when it fails (False or an exception) the
  // session's pending pages are dropped as above and Buffer (when given)
  // gets its content from before the change back.
  template <class F>
  bool RunRecordChange(TVLMCursor* Cursor, uint8_t* Buffer, F&& Change);
  // After a stored change: the most-updated file, then the pages applied
  // unless a transaction or batch update is open.
  void StoreChange(TVLMCursor* Cursor);
  // The record that takes the current one's place: the next, else the
  // prior one in the cursor's order.
  bool FindNeighbour(TVLMCursor* Cursor, TVLMPageItemID& Neighbour);

  TVLMDiskDatabaseData* FDiskDatabase;
  int32_t FTableID = -1;
  std::unique_ptr<TVLMTableLocksFile> FTableLocksFile;
  std::unique_ptr<TVLMInternalDBTransactedAccessFile> FTableMetadataFile;
  std::unique_ptr<TVLMInternalDBTransactedAccessFile> FTableMostUpdatedFile;
  std::unique_ptr<TVLMDiskBlobManager> FBlobManager;
  std::unique_ptr<TVLMTemporaryPageManager> FTemporaryPageManager;
  bool FExclusive = false;
  bool FIsChangingTableList = false;
  int32_t FLastUsedTableState = -1;
  // The epoch of ChangeStamp.
  uint32_t FStampEpoch = NewStampEpoch();
  static uint32_t NewStampEpoch();
  // Closed with what the last open loaded kept (see OpenTable): by which
  // session, and the period of the file's commit counter then.
  bool FKept = false;
  int32_t FKeptSession = 0;
  uint64_t FKeptEpoch = 0;
  // The session whose cursor stored the last record before the table was
  // kept, until the next record is stored.
  int32_t FKeptInserter = kNoCountersSession;
  // The cursor that stored the last record, while it stays open.
  TVLMCursor* FLastInsertCursor = nullptr;
  static constexpr int32_t kNoCountersSession = -1000;
  struct TCountersSeen {
    int32_t SessionID = kNoCountersSession;
    int32_t Stamp = 0;
    uint64_t ChangeCount = 0;
    // The reader's stamp moment they were last found current in under the
    // session's lock (0: none).
    uint64_t Moment = 0;
    std::vector<uint8_t> Image;
  } FCountersSeen;
  std::vector<uint8_t> FCountersScratch;
  // The session whose view still lacks the counters its changes stored,
  // and their image as of its last change.
  int32_t FCountersDeferred = kNoCountersSession;
  std::vector<uint8_t> FDeferredImage;
  int64_t FCountersWrites = 0;
  int64_t FCountersReads = 0;
};

// Registers the disk table with the disk database object.
void RegisterDiskTableData();

}  // namespace vlm
