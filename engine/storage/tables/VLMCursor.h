#pragma once
// The engine's cursor over one table for one dataset: the dataset's view of
// the table (visible columns, active index, range, filters, DISTINCT,
// position, record buffers) and the operations through which the dataset
// layer creates, opens, navigates and changes tables. The virtual operations
// are implemented by the session layer's local cursor; the non-virtual ones
// (column access, projection, ranges, buffers, saved positions) are complete
// here.
//
// A cursor record buffer is the table's memory record followed, at
// BookmarkOffset, by the record address (6 bytes) and a bookmark flag byte.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMSecurity.h"
#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/schema/VLMSchema.h"

namespace vlm {

class TVLMBaseSession;
class TVLMIndexPositionCache;
class TVLMRecordBitmap;
struct TVLMRecordsMark;
class TVLMScanWalk;

// The record page a plain forward walk of the cursor (physical order, no
// range, filter or DISTINCT) is on, copied when the walk came to it, so
// that the walk's next steps on that page read the copy instead of taking
// the page, the table lock and the counters again for every record. What
// the copy rests on is kept beside it; the table object decides whether it
// still shows the table as the cursor's session sees it
// (TVLMDiskTableData::GetRecordBuffer).
struct TVLMStepPage {
  std::vector<uint8_t> Data;  // the page's data area
  int32_t PageNo = -1;
  const void* Table = nullptr;  // the table object that made the copy
  int32_t SessionID = 0;
  uint64_t StoreSerial = 0;      // the record store's change serial
  int32_t TableState = 0;        // the record store's change counter
  uint64_t PagesChangeCount = 0;  // the page manager's commit and cancel count
  int32_t LockStamp = 0;          // the session's lock period on the table
};

class TVLMCursor {
public:
  TVLMCursor();
  virtual ~TVLMCursor();
  TVLMCursor(const TVLMCursor&) = delete;
  TVLMCursor& operator=(const TVLMCursor&) = delete;

  // ------------------------------------------------------------- state
  bool SettingProjection = false;
  std::string TableName;
  std::string IndexName;
  int32_t IndexID = -1;  // -1: physical order
  bool ReadOnly = false;
  bool Exclusive = false;
  bool InMemory = false;
  bool Temporary = false;
  TVLMBaseSession* Session = nullptr;  // not owned
  bool IsOpen = false;
  bool PhysicalOrder = false;
  uint8_t* CurrentRecordBuffer = nullptr;
  uint8_t* DistinctRecordBuffer = nullptr;
  uint8_t* EditRecordBuffer = nullptr;
  TVLMPassword Password;
  TVLMConstraintDefs ConstraintDefs;
  TVLMCompression BLOBCompression;
  TVLMFieldDefs FieldDefs;
  TVLMFieldDefs VisibleFieldDefs;
  TVLMIndexDefs IndexDefs;
  std::vector<std::unique_ptr<TVLMStream>> BLOBStreams;
  std::shared_ptr<TVLMRecordBitmap> RecordBitmap;
  // The filtered walk kept between steps; it goes with the bitmap.
  std::unique_ptr<TVLMScanWalk> ScanWalk;
  // The page of a plain forward walk (see TVLMStepPage); nullptr until one.
  std::unique_ptr<TVLMStepPage> StepPage;
  std::shared_ptr<TVLMIndexPositionCache> IndexPositionCache;
  bool TableLockedByCursor = false;
  bool BatchUpdate = false;
  // The rows this cursor stores in its batch fill a table that was empty
  // when the batch began: plain indexes keep every key of the batch (up to
  // a bound) and, when their tree is still empty at its end, lay it down
  // from the bottom up instead of merging batch after batch into it.
  bool FillsEmptyTable = false;
  bool DisableTempFiles = false;
  bool IsRepairing = false;
  int32_t ErrorCode = 0;
  std::string ErrorMessage;
  bool IsDesignMode = false;
  int32_t RecordBufferSize = 0;
  int32_t RecordSize = 0;
  int32_t KeyBufferSize = 0;
  int32_t KeyOffset = 0;
  int32_t KeyFieldCount = 0;
  int32_t FieldValuesOffset = 0;
  int32_t CalculatedFieldsOffset = 0;
  int32_t BookmarkOffset = 0;
  std::unique_ptr<IVLMValueExpression> FilterExpression;
  IVLMValueExpression* SQLFilterExpression = nullptr;  // not owned
  uint8_t* KeyBuffer = nullptr;
  const uint8_t* RangeStartBuffer = nullptr;  // owned by the caller
  const uint8_t* RangeEndBuffer = nullptr;    // owned by the caller
  bool RangeStartExclusive = false;
  bool RangeEndExclusive = false;
  int32_t RangeStartKeyFieldCount = 0;
  int32_t RangeEndKeyFieldCount = 0;
  int32_t DistinctFieldCount = 0;
  TVLMPageItemID CurrentRecordID{-1, 0};
  int32_t CurrentIndexID = -1;
  bool FirstPosition = true;
  bool LastPosition = false;
  // A delete leaves the cursor before the first record instead of moving it
  // to the record beside the one deleted: for a caller that places the
  // cursor itself before each step (a statement's rows, by address).
  bool NoPositionAfterDelete = false;
  std::function<bool(const uint8_t* RecordBuffer, void* Dataset)> FilterRecord;
  void* Dataset = nullptr;  // the owning dataset, passed to FilterRecord

  // -------------------------------------------- non-virtual operations
  void SetIndexName(const std::string& Value);
  // Column values of the current record (or of RecordBuffer). With
  // DirectAccess FieldNo is a physical column number, else a visible one.
  void GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool DirectAccess);
  void SetFieldValue(const TVLMVariant& Value, int32_t FieldNo, bool DirectAccess, uint8_t* RecordBuffer = nullptr);
  // Column FieldNo (a visible number) of RecordBuffer in the form of the
  // dataset layer's field buffers (GetRecordFieldData / SetRecordFieldData);
  // a number outside the visible columns raises 10005 / 10006. Get answers
  // false for a NULL column.
  bool GetFieldData(int32_t FieldNo, void* Buffer, const uint8_t* RecordBuffer);
  void SetFieldData(int32_t FieldNo, const void* Buffer, uint8_t* RecordBuffer);
  // Attaches FilterExpr (not owned; nullptr removes it) as the SQL WHERE
  // filter, bound to this cursor and to an outer query's operator and
  // cursor; the record bitmap is rebuilt on its next use.
  void SetSQLFilter(IVLMValueExpression* FilterExpr, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor);
  // Zero-fills what follows the terminator of every string column, and all
  // of a NULL string column, so that equal records are equal byte for byte.
  void ClearStringFieldsGarbage(uint8_t* RecordBuffer);
  uint8_t* AllocateRecordBuffer();
  uint8_t* AllocateKeyRecordBuffer();
  void InternalInitKeyBuffer(uint8_t* Buffer);
  // An 8-byte block: FirstPosition, LastPosition and CurrentRecordID.
  uint8_t* SavePosition();
  void RestorePosition(const uint8_t* Pos);
  void FreePosition(uint8_t*& Pos);
  void DisableRecordBitmap();
  // DisableRecordBitmap for a walk that must meet the records as they are
  // now; a complete bitmap of the view that stands for them still
  // (TVLMRecordBitmap::CurrentFor) is kept, being what a rebuild would give.
  void RenewRecordBitmap();
  void ApplyProjection(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AliasList);
  bool IsIndexApplied() const { return IndexID != -1; }
  bool IsDistinctApplied() const { return DistinctFieldCount > 0; }
  bool IsFilterApplied() const {
    return FilterExpression != nullptr || static_cast<bool>(FilterRecord) || SQLFilterExpression != nullptr;
  }
  bool IsRangeApplied() const { return RangeStartBuffer != nullptr || RangeEndBuffer != nullptr; }
  bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }
  void ApplyRange(const uint8_t* StartBuffer, const uint8_t* EndBuffer, int32_t StartKeyFieldCount,
                  int32_t EndKeyFieldCount, bool StartExclusive, bool EndExclusive);
  void ResetRange();
  // Sets the record layout offsets from FieldDefs (the memory record, then
  // the address and the bookmark flag).
  void InitRecordLayout();

  // ---------------------------------------------- virtual operations
  virtual void CreateTable(TVLMFieldDefs& NewFieldDefs, TVLMIndexDefs& NewIndexDefs,
                           TVLMConstraintDefs& NewConstraintDefs) = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const std::string& NewTableName) = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void OpenTableByFieldDefs(TVLMFieldDefs& NewFieldDefs, TVLMIndexDefs& NewIndexDefs,
                                    TVLMConstraintDefs& NewConstraintDefs) = 0;
  virtual void CloseTable() = 0;
  virtual void LockTableData() = 0;
  virtual void UnlockTableData() = 0;
  virtual bool LockTable(TVLMLockType LockType, int32_t TryCount, int32_t Delay, bool AllowXIRWAfterSIRW) = 0;
  virtual bool UnlockTable(TVLMLockType LockType, bool IgnoreIfNoLock) = 0;
  // Renames a column of the cursor's own column copies.
  virtual void RenameField(const std::string& FieldName, const std::string& NewFieldName);
  virtual TVLMIndexDefs& GetIndexDefs() { return IndexDefs; }
  virtual void AddIndex(TVLMIndexDef& IndexDef) = 0;
  virtual void DeleteIndex(const std::string& Name) = 0;
  virtual void DeleteAllIndexes() = 0;
  virtual std::string FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                        const std::vector<std::string>& AscDescList,
                                        const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) = 0;
  virtual bool IndexExists(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                           const std::vector<std::string>& CaseSensitivityList) = 0;
  virtual void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo, TVLMCursor* DestCursor) = 0;
  virtual void InternalInitRecord(uint8_t* RecordBuffer, bool InsertMode) = 0;
  virtual void FreeRecordBuffer(uint8_t*& Buffer);
  // Lets go of what a record buffer holds beyond its bytes (cached BLOB
  // values), as freeing it does, and leaves the memory to the caller.
  virtual void ReleaseRecordContent(uint8_t* /*Buffer*/) {}
  virtual int64_t GetRecordCount() = 0;
  int64_t RecordCount() { return GetRecordCount(); }
  virtual TVLMGetRecordResult GetRecordBuffer(TVLMGetRecordMode GetRecordMode) = 0;
  virtual void SetRecNo(int64_t Value) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual int32_t CompareRecordsOrder(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInsert() = 0;
  virtual void InternalEdit() = 0;
  virtual void InternalCancel(bool ToInsert) = 0;
  virtual void InternalPost(bool ToInsert) = 0;
  virtual void InternalDelete() = 0;
  // What the cursor's session sees of the table's records now
  // (TVLMTableData::RecordsMark); unknown where the table cannot tell.
  virtual TVLMRecordsMark RecordsMark();
  // InternalDelete of the record that CurrentRecordBuffer holds as the
  // cursor's session read it when the records stood at ReadAt, while the
  // table knows it is still stored so (TVLMTableData::KeepRecordAsRead):
  // the delete's check then needs no second read. False, with nothing
  // done, where the record must be read again first.
  virtual bool InternalDeleteAsRead(const TVLMRecordsMark& ReadAt);
  // Every record of the table deleted in one step, with the locks a delete
  // of each would take; the count, or -1 when the table must be emptied row
  // by row (see TVLMTableData::DeleteAllRecords).
  virtual int64_t DeleteAllRecords() { return -1; }
  // The rows the view of View shows given new values page by page in
  // place; -1 when they must be changed one by one (see
  // TVLMTableData::ChangeViewInPlace).
  virtual int64_t ChangeViewInPlace(TVLMCursor& View, const std::function<bool(uint8_t*)>& SetValues) {
    (void)View;
    (void)SetValues;
    return -1;
  }
  virtual bool IsRecordLocked() = 0;
  virtual void ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                             const std::vector<std::string>& AscDescList,
                             const std::vector<std::string>& CaseSensitivityList) = 0;
  virtual void ActivateFilters(const std::string& FilterText, bool CaseInsensitive, bool PartialKey) = 0;
  virtual void DeactivateFilters() = 0;
  virtual bool Locate(const std::vector<std::string>& KeyFields, const std::vector<TVLMVariant*>& KeyValues,
                      bool CaseInsensitive, bool PartialKey) = 0;
  virtual bool FindKey(TVLMSearchCondition SearchCondition) = 0;
  virtual bool IsAnyRecordMatchCondition(const std::string& FieldName, TVLMDataOperator Operator,
                                         const TVLMVariant& Value) = 0;
  virtual TVLMStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo,
                                               TVLMBLOBOpenMode OpenMode, bool CanDoGetRecordBuffer) = 0;
  virtual void InternalCloseBLOB(int32_t FieldNo) = 0;
  virtual void ClearBLOBStreams(bool WriteOnly) = 0;
  virtual int64_t LastAutoincValue(int32_t FieldNo) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void CancelBatchUpdate() = 0;
  virtual bool CheckConstraints(bool ToInsert) = 0;

protected:
  // The column of FieldDefs behind a column number (visible or physical),
  // raising the given code with the numbering error text when out of range.
  TVLMFieldDef* ColumnOf(int32_t FieldNo, bool DirectAccess, int32_t DirectCode, int32_t VisibleCode);
};

}  // namespace vlm
