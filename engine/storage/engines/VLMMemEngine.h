#pragma once
// The MEMORY database: tables kept entirely in RAM for the life of the
// process. Records live in one growing array with a delete-flag bitmap; a
// record's address is its slot number (PageItemNo always 0). Deleted slots
// are not reused until the table is emptied.
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/pages/VLMPage.h"
#include "engine/storage/schema/VLMBLOBValue.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "engine/storage/tables/VLMDatabaseData.h"
#include "engine/storage/tables/VLMTableData.h"
#include "platform/os/Stream.h"

namespace vlm {

class TVLMMemoryRecordManager : public TVLMBaseRecordManager {
public:
  // A zero record size raises 10011.
  TVLMMemoryRecordManager(int32_t aRecordBufferSize, int32_t AllocRecordsBy);
  ~TVLMMemoryRecordManager() override;

  void Empty(int32_t SessionID) override;
  bool AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) override;
  // False for a slot outside the live range or whose delete bit is set.
  bool UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TVLMPageItemID& RecordID) override;
  bool DeleteRecord(int32_t SessionID, TVLMPageItemID& RecordID) override;
  void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) override;
  int32_t CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) override;
  int64_t GetApproximateRecNo(int32_t SessionID, const TVLMPageItemID& RecordID) override;

  // 1-based record number of a slot in slot order over live slots; -1 for a
  // slot outside the array.
  int64_t RecordIDToRecNo(int32_t Slot) const;
  // The slot of a 1-based record number; -1 when there is none.
  int32_t RecNoToRecordID(int64_t RecNo) const;

  // The stored memory-form record of a live slot, nullptr otherwise.
  const uint8_t* StoredRecord(int32_t Slot) const;
  bool IsDeleted(int32_t Slot) const;

  int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  int32_t FirstRecordID() const { return FFirstRecordID; }
  int32_t LastRecordID() const { return FLastRecordID; }

private:
  uint8_t* SlotPtr(int32_t Slot) const { return FRecordBuffer + int64_t{Slot} * RecordBufferSize; }
  void SetDeleted(int32_t Slot, bool Value);
  bool IsLiveSlot(int32_t Slot) const {
    return RecordCount > 0 && Slot >= FFirstRecordID && Slot <= FLastRecordID && !IsDeleted(Slot);
  }

  uint8_t* FRecordBuffer = nullptr;
  uint8_t* FDeleteFlagBuffer = nullptr;
  int32_t FAllocatedRecordCount = 0;
  int32_t FAllocRecordsBy;
  int32_t FFirstRecordID = 0;
  int32_t FLastRecordID = 0;
  uint8_t FBitsTable[256];
  bool FNoRecordsDeleted = true;
};

// Pages of 4096 bytes in RAM without a header, for the indexes of MEMORY
// tables. Removed page numbers keep their block and are handed out again
// lowest first. Pages read from the store work on the stored block itself.
class TVLMMemoryPageManager : public TVLMPageManager {
public:
  TVLMMemoryPageManager();
  ~TVLMMemoryPageManager() override;

  void InternalAddPage(TVLMPage* Page) override;
  void InternalRemovePage(int32_t PageNo) override;
  bool InternalReadPage(TVLMPage* Page) override;
  void InternalWritePage(TVLMPage* Page) override;

  // Stream form (little-endian): allocated page count, last allocated page
  // number, growth step (Int32 each), page size, page header size (UInt16
  // each), page count (Int32), the allocation map, then one image per
  // allocated page number. Loading checks the figures against each other
  // and the stream's size before it allocates, and leaves the store as it
  // was when anything is refused.
  void SaveToStream(plat::os::TStream& Stream);
  void LoadFromStream(plat::os::TStream& Stream);

  int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
  int32_t LastAllocatedPageNo = -1;

private:
  void FreeBlocks();

  TVLMBitsArray FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  int32_t FAllocateBy = 50;
  std::vector<uint8_t*> FDataPtrs;  // one engine-memory block per page number
};

// Whether a cursor's session has a transaction open.
bool InTransaction(TVLMCursor* Cursor);

// What the MEMORY and TEMP databases share: object ids counted in the process.
class TVLMRAMDatabaseData : public TVLMDatabaseData {
public:
  int32_t GetNewObjectId() override;

private:
  int32_t FLastObjectID = 0;
};

// What the MEMORY and TEMP tables share: they are made in one step (the
// stores, the managers, the indexes, applied at once), take the name of the
// cursor that opens them, and apply an index change at once. Their storage
// lives in the table object, so deleting the table is freeing the object.
class TVLMRAMTableData : public TVLMTableData {
public:
  // NoFieldsNative: raised by CreateTable without columns.
  TVLMRAMTableData(TVLMDatabaseData* aDatabaseData, int32_t NoFieldsNative)
      : TVLMTableData(aDatabaseData), FNoFieldsNative(NoFieldsNative) {}
  void CreateTable(TVLMCursor* Cursor, TVLMFieldDefs& aFieldDefs, TVLMIndexDefs& aIndexDefs,
                   TVLMConstraintDefs& aConstraintDefs) override;
  void OpenTable(TVLMCursor* Cursor) override;
  // The block that GetDirectBlobData handed out, in engine memory.
  void FreeDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                          TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;
  void AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) override;
  void DeleteIndex(int32_t IndexID, TVLMCursor* Cursor) override;

protected:
  // The table's own stores, made afresh before the managers (CreateTable).
  virtual void PrepareStores(TVLMCursor* Cursor) { (void)Cursor; }
  // The BLOB store, made after the managers (CreateTable).
  virtual void CreateBlobStore() {}

private:
  int32_t FNoFieldsNative;
};

// The process-wide MEMORY database: no file, no page manager of its own;
// every session works on it as session 0.
class TVLMMemoryDatabaseData : public TVLMRAMDatabaseData {
public:
  TVLMMemoryDatabaseData();

  void ConnectSession(TVLMBaseSession* Session) override;
  TVLMTableData* CreateTableData(TVLMCursor* Cursor) override;

};

// A table of the MEMORY database. A BLOB column's slot in a memory record
// holds the number of a BLOB block of this table (0: none). Numbers are never
// reused, so a buffer that still names a block that was freed meanwhile finds
// nothing instead of freed memory. A block written into a cursor's buffer
// stays pending until the record is posted; the block it replaces is freed
// only once the update or delete has succeeded, so that a cancelled edit or a
// failed post leaves the stored record whole. Pending blocks of cancelled
// edits are freed with the table.
class TVLMMemoryTableData : public TVLMRAMTableData {
public:
  TVLMMemoryTableData(TVLMDatabaseData* aDatabaseData, int32_t AllocRecordsBy);
  ~TVLMMemoryTableData() override;

  void CreateRecordManager() override;
  // Foreign keys and unknown kinds raise 30040.
  void CreateConstraintManager(TVLMConstraintDefs& aConstraintDefs) override;
  void EmptyTable(TVLMCursor* Cursor) override;
  int64_t GetRecordBitmapSize(int32_t SessionID) override;
  int64_t RecordIDToBitNo(const TVLMPageItemID& RecordID) override { return RecordID.PageNo; }
  void BitNoToRecordID(TVLMPageItemID& RecordID, int64_t BitNo) override {
    RecordID.PageNo = static_cast<int32_t>(BitNo);
    RecordID.PageItemNo = 0;
  }
  void WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo, TVLMStream* BLOBStream) override;
  void ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) override;
  void GetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                         TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;
  void SetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                         TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;
  bool InsertRecord(TVLMCursor*& Cursor) override;
  bool DeleteRecord(TVLMCursor* Cursor) override;
  bool UpdateRecord(TVLMCursor* Cursor) override;
  void InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TVLMCursor* Cursor) override;
  int64_t InternalGetRecordCount(TVLMCursor* Cursor) override;
  int64_t LastAutoincValue(int32_t FieldNo, TVLMBaseSession* Session) override;

  // Blocks alive (stored or pending), for tests and statistics.
  size_t BlobBlockCount() const { return FBlobs.size(); }

protected:
  TBlobStreamCodes BlobStreamCodes() const override { return {10112, 10420}; }
  std::unique_ptr<TVLMStream> OpenStoredBlobStream(TVLMCursor* Cursor, bool ToInsert, uint8_t* Buffer,
                                                   int32_t FieldNo, TVLMBLOBDescriptor& D) override;

private:
  struct TBlobBlock {
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    int64_t Size = 0;         // bytes of the stored form
    uint8_t* Data = nullptr;  // engine memory
    bool Pending = true;      // not yet part of a stored record
  };
  TVLMMemoryRecordManager* Records() const;
  // The definition of a BLOB column; any other column number, or a missing
  // record buffer, raises Native ("Nil pointer occured").
  const TVLMFieldDef* BlobField(int32_t FieldNo, const uint8_t* RecordBuffer, int32_t Native) const;
  static bool IsFieldNull(const uint8_t* RecordBuffer, int32_t FieldNo);
  static void SetFieldNull(uint8_t* RecordBuffer, int32_t FieldNo, bool Null);
  uint64_t BlobRef(const uint8_t* RecordBuffer, int32_t FieldNo) const;
  void SetBlobRef(uint8_t* RecordBuffer, int32_t FieldNo, uint64_t Ref) const;
  // The block a buffer names; a block that was freed meanwhile is looked up
  // again in the stored record of the cursor's current address.
  TBlobBlock* FindBlob(TVLMCursor* Cursor, const uint8_t* RecordBuffer, int32_t FieldNo);
  // Stores a copy of Size bytes as a new pending block and puts it into the
  // buffer's column, dropping a pending block the column named before.
  void PutBlob(uint8_t* RecordBuffer, int32_t FieldNo, int32_t NumBlocks, int64_t UncompressedSize,
               plat::os::TStream* From, const uint8_t* FromData, int64_t Size);
  // Makes the column NULL; a pending block it named is freed at once.
  void DropBufferBlob(uint8_t* RecordBuffer, int32_t FieldNo);
  void FreeBlob(uint64_t Ref);
  // After a stored change: the new record's blocks are no longer pending and
  // the old record's blocks it no longer names are freed.
  void SettleBlobs(const uint8_t* OldRecord, const uint8_t* NewRecord);
  bool HasBlobs() const { return FieldManager && FieldManager->BlobFieldsPresent(); }

  int32_t FAllocRecordsBy;
  std::unique_ptr<TVLMMemoryPageManager> FOwnPageManager;
  std::map<uint64_t, TBlobBlock> FBlobs;
  uint64_t FLastBlobRef = 0;
};

}  // namespace vlm
