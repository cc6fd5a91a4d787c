#pragma once
// The engine's in-process cursor: one dataset's view of one table of the
// database its local session is connected to (a database file, MEMORY or
// TEMP). It creates, opens, renames, empties and deletes tables and indexes,
// lays out its record buffers, reads and positions records, and edits,
// posts, cancels and deletes them under the multi-user table and record
// locks of the file.
//
// Record buffer (RecordBufferSize bytes):
//   [null bits][field values ...][PageNo int32][PageItemNo uint16][flag]
//   0          FieldValuesOffset  BookmarkOffset                    +6
// The null area has one bit per column (a set bit means NULL); the flag is 0
// for a current record, 1 before the first, 2 after the last, 3 inserted.
// The dataset adds its calculated fields behind the flag. A key buffer is the
// same without the flag byte (KeyBufferSize = BookmarkOffset + 6).
//
// Record operations never raise for an expected outcome; they leave a code
// of TVLMCursorErrorCode in ErrorCode (and for cecEngineException the
// message in ErrorMessage). Editing is optimistic: a record is read without
// locks; edit, post and delete take their locks and then read the stored
// record again to see that nobody changed or deleted it meanwhile. Stored and
// held records are compared value by value through the field manager, so
// bytes that carry no value (after a string's end, under a NULL column, the
// bookmark area) never count as a change.
//
// Invariants:
//   1. The cursor releases only locks it took itself and still holds
//      (FHeld); a lock is forgotten as soon as it is released or handed to
//      the session's transaction, so a later cancel or post never releases
//      a lock of another cursor of the same session.
//   2. After an edit that did not succeed, and after a post or delete that
//      ended with any code but cecEngineException (or cecTableLocked for a
//      post), the cursor holds no record lock and no lock of its own on the
//      table beyond the one of opening it.
//   3. The table-data lock (the database object's critical section) is held
//      from entry to exit of edit, post, cancel, delete and IsRecordLocked,
//      except during the sleeps between single tries of post and delete.
//
// Filters, Locate and record-match tests are expressions of the SQL layer,
// reached through the storage layer's expression factory (the SQL layer
// registers it when the engine starts); the table object evaluates them as
// it walks the records or an index. A DISTINCT view is an index that leads
// with the distinct columns, walked with DistinctFieldCount set.
//
// BLOB streams: each opened BLOB column of the current record gets a
// TVLMLocalBLOBStream that the cursor owns in BLOBStreams until the column
// is closed (InternalCloseBLOB, ClearBLOBStreams, CloseTable). Closing a
// stream opened for writing puts its value into CurrentRecordBuffer, where
// the next post stores it. A stream opened in bomWrite holds the column's
// new value from the start: closed without a write it empties the column.
// A bomReadWrite stream that nobody changed leaves the stored value alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMLocalBLOBStream.h"
#include "engine/components/VLMServices.h"
#include "engine/storage/locks/VLMTableLocks.h"

namespace vlm {

class TVLMDiskTableData;

// A table-level operation on a cursor whose session is not connected.
inline constexpr TVLMServiceError VLMErrCursorSessionNotConnected{20935,
                                                                  "Cannot open table '%s'. Session is not connected"};
// A record or structure operation on a cursor that has no open table
// (argument: the operation).
inline constexpr TVLMServiceError VLMErrCursorNotOpen{20937, "Cannot perform '%s' on a closed cursor"};
// Posting an update without the copy of the record taken when editing began.
inline constexpr TVLMServiceError VLMErrNoEditRecordBuffer{20938, "Nil pointer occured"};

// A filter, Locate or record-match test while no SQL layer has registered
// its expressions.
inline constexpr TVLMServiceError VLMErrCursorNoExpressions{20960,
                                                            "Cannot evaluate '%s': no SQL expressions are registered"};
// An expression of the registered factory that a table scan cannot run.
inline constexpr TVLMServiceError VLMErrCursorNotScanExpression{20961, "Cannot search by '%s'"};
// Opening a BLOB stream on a column number outside the visible columns.
inline constexpr TVLMServiceError VLMErrBLOBStreamFieldNo{10110, "Invalid field number - FieldNo = %d, FieldCount = %d"};
// A second stream for writing on a column (arguments: physical number, name).
inline constexpr TVLMServiceError VLMErrBLOBFieldAlreadyOpened{10115,
                                                               "BLOB field already opened. FieldNo = %d, FieldName = %s"};
// Closing the BLOB streams of a column number outside the visible columns.
inline constexpr TVLMServiceError VLMErrBLOBCloseFieldNo{10118, "Invalid field number - FieldNo = %d, FieldCount = %d"};

// How long the record operations wait for the locks of a multi-user disk
// table. The defaults are the engine's; tests shorten them.
struct TVLMCursorLockWaits {
  // Edit: ltSIRW (ltXIRW in a transaction), through the lock manager, which
  // sleeps between half and all of the delay after each refused try.
  TVLMLockWait EditTable{.TryCount = 900, .DelayMS = 100};
  // Edit and delete: the record lock; given up after TryCount * DelayMS ms.
  TVLMLockWait Record{.TryCount = 15, .DelayMS = 100};
  // Post: ltRW (ltXIRW in a transaction), single tries with the table-data
  // lock released for the sleep between them.
  TVLMLockWait PostTable{.TryCount = 2250, .DelayMS = 40};
  // Delete: as post.
  TVLMLockWait DeleteTable{.TryCount = 900, .DelayMS = 100};
  // Opening a BLOB stream: ltS through the lock manager.
  TVLMLockWait BlobTable{.TryCount = 2250, .DelayMS = 40};
};

class TVLMLocalCursor : public IVLMLocalCursor {
public:
  // Closed, without table or definitions, IndexID -1, a new index position
  // cache. The caller sets Session and TableName before opening.
  TVLMLocalCursor();
  // Releases the record and table locks it still holds and closes.
  ~TVLMLocalCursor() override;

  // ------------------------------------------------ own operations
  void OpenTable(TVLMTableData* aTableData) override;
  TVLMTableData* TableData() override { return FTableData; }
  // The session's database object as of the last table-level operation.
  TVLMDatabaseData* DatabaseData() const { return FDatabaseData; }
  // Whether the cursor holds the record lock of its current edit.
  bool HoldsRecordLock() const { return FHeld.Record; }
  // Whether the cursor holds an edit's table lock (ltSIRW / ltXIRW) that it
  // will release itself.
  bool HoldsEditTableLock() const { return FHeld.EditTable; }
  // How often an edit, post or delete read its stored record again to
  // compare it with the dataset's copy.
  uint64_t StoredRecordReads() const { return FStoredRecordReads; }

  // A dataset operation's reads share one shared table lock (ltS): it is
  // tried once at the operation's first read and, when had, held until
  // EndReadOperation, so the reads nest in it, see one view of the table
  // and check its counters once. Refused, each read takes its own lock and
  // waits for it as it always does. An operation that reads nothing takes
  // no lock at all.
  void BeginReadOperation() noexcept;
  void EndReadOperation() noexcept;
  // Tries the pending operation's lock now, before its first read.
  void TakeReadOperationLockNow() noexcept;
  // Whether the operation's shared lock is held.
  bool HoldsReadOperationLock() const { return FReadOperation == TReadOperationLock::Held; }

  TVLMCursorLockWaits LockWaits;

  // ------------------------------------------- tables and structure
  // Replaces an existing table of that name.
  void CreateTable(TVLMFieldDefs& NewFieldDefs, TVLMIndexDefs& NewIndexDefs,
                   TVLMConstraintDefs& NewConstraintDefs) override;
  void DeleteTable() override;
  void EmptyTable() override;
  // A change of letter case only is allowed.
  void RenameTable(const std::string& NewTableName) override;
  void InternalInitFieldDefs() override;
  // Opens on the stored table TableName; an open cursor is left as it is.
  void OpenTableByFieldDefs(TVLMFieldDefs& NewFieldDefs, TVLMIndexDefs& NewIndexDefs,
                            TVLMConstraintDefs& NewConstraintDefs) override;
  void CloseTable() override;
  void LockTableData() override;
  void UnlockTableData() override;
  bool LockTable(TVLMLockType LockType, int32_t TryCount, int32_t Delay, bool AllowXIRWAfterSIRW) override;
  bool UnlockTable(TVLMLockType LockType, bool IgnoreIfNoLock) override;
  void RenameField(const std::string& FieldName, const std::string& NewFieldName) override;
  TVLMIndexDefs& GetIndexDefs() override;
  void AddIndex(TVLMIndexDef& IndexDef) override;
  void DeleteIndex(const std::string& Name) override;
  void DeleteAllIndexes() override;
  std::string FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) override;
  bool IndexExists(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                   const std::vector<std::string>& CaseSensitivityList) override;
  void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo, TVLMCursor* DestCursor) override;
  void InternalInitRecord(uint8_t* RecordBuffer, bool InsertMode) override;
  void FreeRecordBuffer(uint8_t*& Buffer) override;
  void ReleaseRecordContent(uint8_t* Buffer) override;

  // ----------------------------------------------------------- records
  int64_t GetRecordCount() override;
  TVLMGetRecordResult GetRecordBuffer(TVLMGetRecordMode GetRecordMode) override;
  void SetRecNo(int64_t Value) override;
  int64_t GetRecNo() override;
  int32_t CompareRecordsOrder(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInsert() override {}
  void InternalEdit() override;
  void InternalCancel(bool ToInsert) override;
  void InternalPost(bool ToInsert) override;
  void InternalDelete() override;
  TVLMRecordsMark RecordsMark() override;
  // Single-user only: where sessions lock records, the delete takes its
  // locks and reads the record under them as ever.
  bool InternalDeleteAsRead(const TVLMRecordsMark& ReadAt) override;
  int64_t DeleteAllRecords() override;
  int64_t ChangeViewInPlace(TVLMCursor& View, const std::function<bool(uint8_t*)>& SetValues) override;
  bool IsRecordLocked() override;
  int64_t LastAutoincValue(int32_t FieldNo) override;
  void BeginBatchUpdate() override;
  void EndBatchUpdate() override;
  void CancelBatchUpdate() override;
  bool CheckConstraints(bool ToInsert) override;

  // ------------------------- filters, search, DISTINCT, BLOB streams
  void ApplyDistinct(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                     const std::vector<std::string>& CaseSensitivityList) override;
  void ActivateFilters(const std::string& FilterText, bool CaseInsensitive, bool PartialKey) override;
  void DeactivateFilters() override;
  bool Locate(const std::vector<std::string>& KeyFields, const std::vector<TVLMVariant*>& KeyValues,
              bool CaseInsensitive, bool PartialKey) override;
  bool FindKey(TVLMSearchCondition SearchCondition) override;
  bool IsAnyRecordMatchCondition(const std::string& FieldName, TVLMDataOperator Operator,
                                 const TVLMVariant& Value) override;
  // A stream (owned by the cursor) on column FieldNo (a visible number) of
  // CurrentRecordBuffer, ErrorCode cecOK. On a multi-user disk table it is
  // nullptr when the shared table lock was not had within LockWaits.BlobTable
  // (ErrorCode cecTableLocked: the caller must not take the value for empty
  // nor drop what it would write) or when the browsed record, read again
  // first, is gone (cecUpdateRecordDeleted; the buffer keeps what it held).
  TVLMStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo, TVLMBLOBOpenMode OpenMode,
                                       bool CanDoGetRecordBuffer) override;
  void InternalCloseBLOB(int32_t FieldNo) override;
  // Closes every stream of the columns that have a stream for writing (all
  // streams unless WriteOnly), as InternalCloseBLOB does.
  void ClearBLOBStreams(bool WriteOnly) override;

private:
  // The locks this cursor took for a record operation and still holds.
  struct THeldLocks {
    bool EditTable = false;  // the edit's ltSIRW / ltXIRW, released by post or cancel
    TVLMLockType EditTableType = ltSIRW;
    bool Record = false;  // the record lock of the edit or delete
    TVLMPageItemID RecordID{-1, 0};
  };
  class TTableDataGuard;
  enum class TReadOperationLock : uint8_t { None, Pending, Held, Refused };

  // The table's store as the edit found the record the same as the
  // dataset's copy, under the record lock it took (see NoteEditChecked).
  struct TEditCheck {
    bool Valid = false;
    TVLMPageItemID RecordID{-1, 0};
    uint64_t StoreSerial = 0;
    int32_t TableState = 0;
    uint64_t PagesChangeCount = 0;
    std::vector<uint8_t> Record;  // the record as the edit read it
  };
  TEditCheck StoreMark() const;
  void NoteEditChecked();
  // Whether the post of the record the edit checked finds the store as it
  // was then, its record lock held all along: no session of this process
  // wrote a record of the table (the store's change serial), nothing was
  // committed, cancelled or dropped (the page manager's count), and no
  // other session could have written this record (the lock). The record is
  // then what the edit read, and when Edited holds those very bytes the
  // post need not read and compare it again.
  bool StoredAsEditChecked(const uint8_t* Edited) const;

  // The session's database object, remembered in FDatabaseData; a session
  // that is not connected raises VLMErrCursorSessionNotConnected.
  TVLMDatabaseData* SessionDatabase();
  // The open table object; raises VLMErrCursorNotOpen (What: the operation).
  TVLMTableData& OpenTableData(const char* What);
  // Registers with the table object and stands before the first record.
  void AttachTable(TVLMTableData* aTableData);
  // A disk table object left without cursors is freed; others stay with
  // their database.
  void FreeIfUnused(TVLMTableData* aTableData);
  // The table object of TableName, or nullptr (the disk database makes one
  // for a stored table).
  TVLMTableData* FindTableData(bool CreateForDisk);
  void RefreshDefinitionCopies();
  // Runs a structure operation on the stored table TableName under the
  // database object's lock, the cursor closed before and after (also on a
  // failure). A table that does not exist raises MissingCode, "Table '%s' not
  // found"; Check (may be empty) runs next; a table object that cannot be had
  // raises NoObjectCode.
  void RunOnStoredTable(int32_t MissingCode, int32_t NoObjectCode, const std::function<void()>& Check,
                        const std::function<void(TVLMTableData&)>& Operation);
  int32_t SessionID() const;
  bool MultiUser() const;
  bool InTransaction() const;
  bool IsTemporaryTable() const;
  // Visible names that are aliases of a projection become the physical
  // names of their columns.
  std::vector<std::string> PhysicalFieldNames(const std::vector<std::string>& FieldNamesList) const;

  // The record address in a buffer's bookmark area, and writing it.
  TVLMPageItemID BookmarkRecordID(const uint8_t* RecordBuffer) const;
  void SetBookmark(uint8_t* RecordBuffer, const TVLMPageItemID& RecordID, uint8_t Flag) const;
  // Reads the stored record at CurrentRecordID into CurrentRecordBuffer,
  // keeping the buffer's content in FSaved; false when it cannot be read.
  bool ReReadCurrent();
  void RestoreSaved();
  // Whether CurrentRecordBuffer and RecordBuffer hold the same values: the
  // field manager's comparison of both without the bytes that carry no
  // value (after a string's end, under a NULL column).
  bool SameAsStored(const uint8_t* RecordBuffer);
  void ClearBytesWithoutValue(uint8_t* RecordBuffer);
  // Takes a table lock with single tries, the table-data lock released for
  // each sleep between them.
  bool LockTableInSingleTries(TTableDataGuard& Guard, TVLMLockType LockType, TVLMLockWait Wait);
  // Releases what FHeld says; a lock handed to the transaction is forgotten.
  void ReleaseRecordLock();
  void ReleaseEditTableLock();
  void ReleaseHeldLocks() noexcept;
  // The open table for a read: a pending operation takes its lock first.
  TVLMTableData& OpenTableForRead(const char* What);
  void TakeReadOperationLock() noexcept;
  void PostBody(bool ToInsert);
  // With Stored the table knows the record is stored as the buffer holds
  // it: the check's re-read and compare are spared.
  void DeleteBody(bool Stored = false);

  // Filters and searches (VLMLocalCursorSearch.cpp).
  // A new expression of the SQL layer; VLMErrCursorNoExpressions (What:
  // the operation) while none is registered.
  std::unique_ptr<IVLMValueExpression> NewExpression(const char* What) const;
  // The table object's Locate with Expression; the cursor stands on the
  // record found.
  bool LocateByExpression(TVLMTableData& Table, IVLMValueExpression& Expression, const char* What);
  // BLOB streams.
  TVLMLocalBLOBStream* CreateBlobStreamBody(bool ToInsert, int32_t FieldNo, TVLMBLOBOpenMode OpenMode);
  // The physical column of a visible column number; Error when out of range.
  int32_t PhysicalBlobFieldNo(int32_t FieldNo, const TVLMServiceError& Error) const;
  // Closes every stream of the physical column: a stream for writing puts
  // its value into CurrentRecordBuffer; an unchanged stream of a disk table
  // lets go of the value it read, so that it is read again when needed.
  void CloseColumnStreams(TVLMTableData& Table, int32_t Physical);
  // Frees the stream at Index, telling its wrapper first.
  void FreeBLOBStream(size_t Index) noexcept;
  // Frees all streams without writing anything (the table is closing).
  void DropBLOBStreams() noexcept;

  TVLMTableData* FTableData = nullptr;
  TVLMDiskTableData* FDiskTable = nullptr;  // FTableData when it is a disk table
  bool FTemporaryTable = false;             // FTableData belongs to the TEMP database
  TVLMDatabaseData* FDatabaseData = nullptr;
  THeldLocks FHeld;
  TEditCheck FEditCheck;
  uint64_t FStoredRecordReads = 0;
  TReadOperationLock FReadOperation = TReadOperationLock::None;
  std::vector<uint8_t> FSaved;        // a record buffer set aside during a re-read
  std::vector<uint8_t> FCompared[2];  // the two records of a comparison
  // The index definitions the last close let go, for the next open of a
  // table to copy the table's into (a prepared query reopens it every run).
  std::vector<std::unique_ptr<TVLMMetaObjectDef>> FSpareIndexDefs;
  // The table's definitions stamp (TVLMTableData::DefinitionsStamp) at which
  // the open table's index definitions were copied into IndexDefs; 0 when
  // the copy may since have been changed from outside.
  int64_t FIndexDefsStamp = 0;
  // Where the last close left a copy that was still the table's: the last
  // FKeptIndexDefCount definitions of FSpareIndexDefs, in order, are the
  // index definitions of FKeptIndexDefsTable at stamp FKeptIndexDefsStamp.
  // An open of the same table whose stamp still stands takes them back
  // instead of copying the table's again. No table: nothing kept.
  TVLMTableData* FKeptIndexDefsTable = nullptr;
  int64_t FKeptIndexDefsStamp = 0;
  size_t FKeptIndexDefCount = 0;
  // IndexDefs filled for Table, just opened: the kept copy when it is still
  // the table's, otherwise copied.
  void TakeIndexDefs(TVLMTableData& Table);
};

}  // namespace vlm
