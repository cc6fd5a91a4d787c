#pragma once
// The one object per open table and database object that all cursors on the
// table share. It owns the table's four managers (columns, indexes,
// constraints, records), knows the cursors that have it open, and offers the
// operations the cursor layer needs: structure changes, navigation, search,
// record numbers and counts, and the BLOB hooks. Every engine (disk, MEMORY,
// TEMP) supplies the operations marked abstract. All operations run under the
// owning database object's lock; the table object has no lock of its own.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMCompressedBLOBStream.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/storage/btree/VLMBTreeKeys.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "engine/storage/tables/VLMConstraintManager.h"
#include "engine/storage/tables/VLMIndexManager.h"
#include "engine/storage/tables/VLMRecordBitmap.h"

namespace vlm {

class TVLMCursor;
class TVLMDatabaseData;
class TVLMPageManager;
class TVLMRecordBitmap;
struct TVLMScanContext;

class TVLMTableData : public IVLMIndexManagerTable, public IVLMConstraintManagerTable, public IVLMRecordKeyTable {
public:
  // Made by the database object (CreateTableData), whose list owns it.
  explicit TVLMTableData(TVLMDatabaseData* aDatabaseData);
  // Frees the managers.
  virtual ~TVLMTableData();
  TVLMTableData(const TVLMTableData&) = delete;
  TVLMTableData& operator=(const TVLMTableData&) = delete;

  void Lock();
  void Unlock();

  // ------------------------------------------- operations in slot order
  virtual void CreateRecordManager() = 0;
  // New object ids for the definitions, then the field manager takes them.
  virtual void CreateFieldManager(TVLMFieldDefs& aFieldDefs);
  virtual void CreateIndexManager(TVLMIndexDefs& aIndexDefs);
  // Refuses foreign keys and unknown types (30058); links and names.
  virtual void CreateConstraintManager(TVLMConstraintDefs& aConstraintDefs);
  // A table without columns raises 10131.
  virtual void SetCursorRecordLayout(TVLMCursor* Cursor);
  // Outside a transaction the session's page changes are applied / dropped.
  virtual void ApplyChanges(int32_t SessionID, bool InTransaction);
  virtual void CancelChanges(int32_t SessionID, bool InTransaction);
  virtual void CreateTable(TVLMCursor* Cursor, TVLMFieldDefs& aFieldDefs, TVLMIndexDefs& aIndexDefs,
                           TVLMConstraintDefs& aConstraintDefs) = 0;
  virtual void EmptyTable(TVLMCursor* Cursor);
  // Refuses (10150) while cursors have the table open.
  virtual void RenameTable(const std::string& NewTableName, TVLMCursor* Cursor);
  virtual void OpenTable(TVLMCursor* Cursor);
  virtual void CloseTable(TVLMCursor* Cursor);
  virtual void RenameField(const std::string& FieldName, const std::string& NewFieldName);
  virtual void AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor);
  virtual void DeleteIndex(int32_t IndexID, TVLMCursor* Cursor);
  virtual int64_t GetRecordBitmapSize(int32_t SessionID) = 0;
  virtual int64_t RecordIDToBitNo(const TVLMPageItemID& RecordID) = 0;
  virtual void BitNoToRecordID(TVLMPageItemID& RecordID, int64_t BitNo) = 0;
  virtual void ClearBlobsCacheInRecordBuffer(uint8_t* Buffer) { (void)Buffer; }
  virtual TVLMGetRecordResult GetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode GetRecordMode);
  virtual bool Locate(TVLMCursor* Cursor, IVLMScanExpression* SearchExpression);
  virtual bool FindKey(TVLMCursor* Cursor, TVLMSearchCondition SearchCondition);
  virtual void WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo, TVLMStream* BLOBStream) = 0;
  virtual void ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) {
    (void)RecordBuffer;
    (void)FieldNo;
  }
  virtual void ClearBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer);
  // A stream on the BLOB column FieldNo of the cursor's record buffer, to
  // write a new value (bomWrite), or on the value the buffer holds. Every
  // engine refuses a column that is no BLOB column, or a missing cursor
  // buffer, and a block size of 0 or less, each with its own native code
  // (BlobStreamCodes).
  std::unique_ptr<TVLMStream> InternalCreateBlobStream(TVLMCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                                       TVLMBLOBOpenMode OpenMode);
  virtual void GetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                 TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) = 0;
  virtual void SetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                 TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) = 0;
  virtual void FreeDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                  TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) = 0;
  virtual bool InsertRecord(TVLMCursor*& Cursor) = 0;
  virtual bool DeleteRecord(TVLMCursor* Cursor) = 0;
  // Deletes every record of the table in one step (its record, BLOB and
  // index pages given back) and answers how many there were; -1 when the
  // table cannot tell that no other session could meet one of its records
  // (a lock or an edit of another session or process), so that the caller
  // deletes row by row and meets them there. Auto-increment values go on
  // from where they stood, as after deleting each row.
  virtual int64_t DeleteAllRecords(TVLMCursor* Cursor) {
    (void)Cursor;
    return -1;
  }
  virtual bool UpdateRecord(TVLMCursor* Cursor) = 0;
  // Gives every record that the view of View (a cursor on this table)
  // shows the values SetValues writes into it (memory form; columns in no
  // index and no BLOB), page by page in place, and answers how many; -1
  // when it changed nothing and the caller changes the rows one by one: the
  // table cannot tell that no other session meets a row, or a row would
  // not take its values as an update of it would (SetValues answers false,
  // a constraint refuses, the view's condition fails on a row), so that
  // the update of each row meets it and answers as ever.
  virtual int64_t ChangeViewInPlace(TVLMCursor* Cursor, TVLMCursor* View,
                                    const std::function<bool(uint8_t*)>& SetValues) {
    (void)Cursor;
    (void)View;
    (void)SetValues;
    return -1;
  }
  virtual void SetRecNo(TVLMCursor* Cursor, int64_t RecNo);
  virtual int64_t GetRecNo(TVLMCursor* Cursor);
  virtual void InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) = 0;
  virtual int64_t InternalGetRecNo(TVLMCursor* Cursor) = 0;
  virtual int64_t InternalGetRecordCount(TVLMCursor* Cursor) = 0;
  virtual int64_t LastAutoincValue(int32_t FieldNo, TVLMBaseSession* Session) {
    (void)FieldNo;
    (void)Session;
    return 0;
  }
  // Resynchronises the session's temporary indexes.
  virtual void Rollback(int32_t SessionID) { RebuildTemporaryIndexes(SessionID); }
  // A stamp of the table's records as the cursor's session sees them: it
  // moves with every record change stored in this process and, Fresh, with
  // every commit of another process (read as a read would see it, under
  // the table's lock); never to a value it had for other contents. Without
  // Fresh it is what this process holds in memory, read without lock or
  // file access. False when the table keeps no such stamp.
  virtual bool ChangeStamp(TVLMCursor* Cursor, bool Fresh, uint64_t& Stamp) {
    (void)Cursor;
    (void)Fresh;
    (void)Stamp;
    return false;
  }

  // --------------------------------------- scans of a restricted view
  // Defined with the record bitmap in VLMTableScan.cpp.

  // One navigation step of a cursor: under a restricted view the next or
  // prior visible record, else the store's or the index's next record.
  TVLMGetRecordResult NavigateCursor(TVLMCursor* Cursor, TVLMGetRecordMode GetRecordMode, bool BuildBitmap);
  // The next visible record in the direction (the first with Restart) that
  // also satisfies Expression and KeyCondition when given; with BuildBitmap
  // every such record is shown in Bitmap instead and the result is whether
  // the scan stopped early. Bitmap may be nullptr.
  bool FindRecordByConditions(TVLMCursor* Cursor, IVLMScanExpression* Expression, bool BuildBitmap,
                              TVLMRecordBitmap* Bitmap, TVLMPageItemID& FoundRecordID, bool GoForward, bool Restart,
                              TVLMScanSearchCondition* KeyCondition);
  // Appends copies of the key condition, the expressions, the range ends and
  // the DISTINCT step; a key condition without index raises 20258.
  void BuildScanConditions(TVLMCursor* Cursor, TVLMScanSearchConditionArray& Conditions,
                           TVLMScanSearchCondition* KeyCondition, IVLMScanExpression* Expression, bool GoForward);
  // Merges conditions on one index, drops duplicates; Impossible when a pair
  // can never hold (the list is then left as it was).
  void OptimizeScanConditions(TVLMScanSearchConditionArray& Conditions, bool& Impossible);
  // Merges Condition2 into Condition1 when their outcome allows.
  void MergeScanConditions(TVLMScanSearchCondition& Condition1, const TVLMScanSearchCondition& Condition2,
                           bool& Impossible, bool& Merged);
  // Picks the index condition (and the end of its range) that drives the
  // scan, or none (-1) for a sequential scan.
  void ChooseScanConditions(int32_t SessionID, TVLMScanSearchConditionArray& Conditions,
                            int32_t& ScanEndConditionNo, int32_t& ScanConditionNo, bool HasFilterCallback,
                            bool GoForward, const TVLMPageItemID& CurRecordID, int32_t OrderIndexID);
  // Runs the strategy the chosen conditions call for.
  bool ScanTable(TVLMScanContext& Scan);
  // A cursor's whole walk at once: every record it would step to, in the
  // same physical order, with only the null bits and Columns (stored
  // columns, no BLOB) filled into Buffer, each record page taken once for
  // all its records. Visit gets each record's address. False, having
  // visited nothing, where a walk would not read the store page by page
  // without locks: a restricted view or an index order, a table not kept
  // in a file, or a database open for several users (each step there takes
  // the table lock and may meet another process's commit).
  bool ForEachRecordColumns(TVLMCursor* Cursor, const std::vector<int32_t>& Columns, uint8_t* Buffer,
                            const std::function<void(const TVLMPageItemID& RecordID)>& Visit);
  // Reads by index order when the navigation names an index and the mode is
  // not current, else through the record store.
  void ReadRecord(int32_t SessionID, TVLMNavigationInfo& NavigationInfo, TVLMIndexPositionCache* IndexPositionCache,
                  int32_t TableState);
  // Keeps a cursor's bitmap complete: rebuilt when outdated or missing
  // under a restricted view.
  void UpdateRecordBitmap(TVLMCursor* Cursor);
  void RebuildRecordBitmap(TVLMCursor* Cursor);
  // The current record lies in the cursor's range and passes its filters.
  bool RecordMatchesView(TVLMCursor* Cursor);
  // After a stored insert, update (Deleted false: the record is the
  // cursor's current one) or delete through Cursor: shows or hides the
  // record in the cursor's active bitmap. When the bitmap was current
  // just before this change (StateBefore) it stays current, so the next
  // count needs no rebuild; DISTINCT bitmaps are left to be rebuilt. A
  // filter that raises on the record drops the bitmap; nothing is raised.
  void NoteRecordChangeInBitmap(TVLMCursor* Cursor, const TVLMPageItemID& RecordID, bool Deleted,
                                int32_t StateBefore);
  // The cursor's bitmap, made when it has none.
  TVLMRecordBitmap* CursorBitmap(TVLMCursor* Cursor);
  // Counts and record numbers of a restricted view.
  int64_t GetVisibleRecordCount(TVLMCursor* Cursor);
  TVLMPageItemID GetVisibleRecordIDByRecNo(TVLMCursor* Cursor, int64_t RecNo);
  int64_t GetVisibleRecNo(TVLMCursor* Cursor, const TVLMPageItemID& RecordID);

  // ------------------------------------------- non-virtual operations
  void EmptyIndex(int32_t IndexID, int32_t SessionID);
  void EmptyAllIndexes(int32_t SessionID);
  void DeleteAllIndexes(TVLMCursor* Cursor);
  std::string FindOrCreateIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList, bool& IsCreated);
  bool IndexExists(TVLMCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                   const std::vector<std::string>& AscDescList, const std::vector<std::string>& CaseSensitivityList);
  int64_t GetRecordCount(TVLMCursor* Cursor);
  void RebuildTemporaryIndexes(int32_t SessionID);

  // ----------------------------------- what the managers need of a table
  int32_t GetNewObjectId() override;
  TVLMPageManager* GetTablePageManager() override { return PageManager; }
  int32_t GetRecordStoreTableState() override { return RecordManager ? RecordManager->TableState : 0; }
  // A stamp of the definitions of the table's columns, indexes and
  // constraints as this object holds them. Every load of them and every
  // change this process makes to them moves it: a column renamed, an index
  // made or dropped (temporary ones too), the managers made anew (as after
  // another process's commit), and whatever moves the index manager's own
  // stamp. Drawn from the one counter of all table objects and index
  // managers (NewChangeStamp), it never comes back to a value that an
  // earlier state of this or another table object had: while it stays, so
  // do the definitions. Read under the database object's lock.
  int64_t DefinitionsStamp() const {
    return std::max(FDefinitionsStamp, IndexManager ? IndexManager->ChangeStamp() : int64_t{0});
  }
  // What session SessionID sees of the records now (TVLMRecordsMark);
  // unknown where the table cannot tell.
  virtual TVLMRecordsMark RecordsMark(int32_t SessionID) {
    (void)SessionID;
    return {};
  }
  // Whether the record at RecordID that session SessionID read as Image
  // (memory form) when its records stood at ReadAt is still stored so,
  // nothing but the session's own deletes of records before it having
  // changed them since; its next read by address then answers Image
  // without taking its page. False where the table cannot tell.
  virtual bool KeepRecordAsRead(int32_t SessionID, const TVLMPageItemID& RecordID, const uint8_t* Image,
                                const TVLMRecordsMark& ReadAt) {
    (void)SessionID;
    (void)RecordID;
    (void)Image;
    (void)ReadAt;
    return false;
  }
  void GetStoredRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) override;
  int32_t GetCursorSessionID(TVLMCursor* Cursor) override;
  const TVLMFieldDefs* GetCursorFieldDefs(TVLMCursor* Cursor) override;
  uint8_t* GetCursorCurrentRecordBuffer(TVLMCursor* Cursor) override;
  TVLMPageItemID GetCursorCurrentRecordID(TVLMCursor* Cursor) override;
  TVLMTableData* AsTableData() override { return this; }
  const std::string& GetTableName() override { return TableName; }
  const TVLMFieldDefs& GetTableFieldDefs() override;
  const TVLMIndexDefs& GetTableIndexDefs() override;
  bool IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID, const uint8_t* NewRecordBuffer,
                                const uint8_t* OldRecordBuffer, bool ToInsert,
                                const TVLMPageItemID& CurrentRecordID) override;
  TVLMConstraintDef* CreateConstraintFromIndexDef(const TVLMIndexDef& IndexDef,
                                                  TVLMConstraintDefs& ConstraintDefs) override;
  TVLMBaseFieldManager* GetFieldManager() override { return FieldManager.get(); }
  TVLMBaseRecordManager* GetRecordManager() override { return RecordManager.get(); }

  bool IsRepairing = false;
  TVLMPageManager* PageManager = nullptr;  // the database's, not owned
  TVLMDatabaseData* DatabaseData;          // the owner
  std::string TableName;
  TVLMCompression BLOBCompression;
  bool Active = false;
  std::unique_ptr<TVLMBaseFieldManager> FieldManager;
  std::unique_ptr<TVLMBaseConstraintManager> ConstraintManager;
  std::unique_ptr<TVLMBaseIndexManager> IndexManager;
  std::unique_ptr<TVLMBaseRecordManager> RecordManager;
  std::vector<TVLMCursor*> CursorList;  // not owned
  bool DisableTempFiles = false;

protected:
  friend class TVLMDatabaseData;
  // Called before and after anything that loads or changes the definitions
  // (DefinitionsStamp).
  void NoteDefinitionsChange() { FDefinitionsStamp = NewChangeStamp(); }
  // Raises Native ("Error creating table - no fields were specified") for
  // a table without columns.
  static void CheckFieldsGiven(const TVLMFieldDefs& aFieldDefs, int32_t Native);
  // The four managers of a new table: columns, indexes, constraints, records.
  void CreateManagers(TVLMFieldDefs& aFieldDefs, TVLMIndexDefs& aIndexDefs, TVLMConstraintDefs& aConstraintDefs);

  // What an engine raises on a BLOB stream: a column that is no BLOB column
  // (or no record buffer), and a block size of 0 or less.
  struct TBlobStreamCodes {
    int32_t Column;
    int32_t BlockSize;
  };
  virtual TBlobStreamCodes BlobStreamCodes() const = 0;
  // A stream on the stored value that a (not NULL) BLOB column of Buffer
  // names, in the stream's descriptor D (the column's block size and
  // compression already set).
  virtual std::unique_ptr<TVLMStream> OpenStoredBlobStream(TVLMCursor* Cursor, bool ToInsert, uint8_t* Buffer,
                                                           int32_t FieldNo, TVLMBLOBDescriptor& D) = 0;
  // An empty stream for a new value, and a stream on a copy of Size bytes of
  // a stored form.
  std::unique_ptr<TVLMStream> NewBlobStream(const TVLMBLOBDescriptor& D) const;
  std::unique_ptr<TVLMStream> StoredBlobStream(const TVLMBLOBDescriptor& D, const uint8_t* StoredForm,
                                               int64_t Size) const;

  // The session id of a cursor's session, -2 (the engine's) without one.
  static int32_t SessionOf(TVLMCursor* Cursor);
  // Removes the table's storage; reached through TVLMDatabaseData::DeleteTable,
  // which then frees the table object. Refuses (20017) while cursors have
  // the table open, unless in design mode; the engines remove the storage
  // after this test.
  virtual void DeleteTable(TVLMCursor* Cursor, bool DesignMode);

private:
  int64_t FDefinitionsStamp = NewChangeStamp();
};

// The dataset layer's conversion of a primary or unique index into its
// constraint ("C_PK" / "C_Unique" + "$" + each column name), appended to
// ConstraintDefs; nullptr for any other index.
TVLMConstraintDef* ConstraintFromIndexDef(const TVLMIndexDef& IndexDef, TVLMConstraintDefs& ConstraintDefs);

}  // namespace vlm
