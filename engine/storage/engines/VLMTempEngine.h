#pragma once
// The TEMP database: work tables (query results and the like) that are filled
// by appending and then only read. Records stay in memory up to one tenth of
// the memory that was free when the store was made; later records spill to a
// "VLM" temporary file that the system deletes when it is closed. Index pages
// follow the same rule in their own page manager.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/pages/VLMPage.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "engine/storage/tables/VLMDatabaseData.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

// One tenth of the free memory the engine memory manager reports now, divided
// by Unit and capped to what an Int32 holds.
int32_t TempMemoryLimit(int32_t Unit);

// The 48-bit record number held in a record address, and back.
inline int64_t TempRecordNo(const TVLMPageItemID& RecordID) {
  return int64_t{static_cast<uint32_t>(RecordID.PageNo)} | (int64_t{RecordID.PageItemNo} << 32);
}
inline void SetTempRecordNo(TVLMPageItemID& RecordID, int64_t RecordNo) {
  RecordID.PageNo = static_cast<int32_t>(static_cast<uint32_t>(RecordNo & 0xFFFFFFFF));
  RecordID.PageItemNo = static_cast<uint16_t>((RecordNo >> 32) & 0xFFFF);
}

// Records are numbered 0, 1, 2 ... in insertion order. Numbers below the
// cache limit live in memory blocks of AllocRecordsBy records each (the last
// one cut at the limit), taken as the records come. The first block starts
// with room for a few records and doubles until it holds AllocRecordsBy, so
// that a small result takes little memory; every later block is taken whole
// and never moved, so appending costs one copy of the record however many
// came before. Number n at or above the limit lies in the spill file at
// (n - limit) * RecordBufferSize, without any header. The spilled record is
// held back in a small page and written just before the next spill or read,
// so at most one record waits.
class TVLMTemporaryRecordManager : public TVLMBaseRecordManager {
public:
  // A record size of 0 or less raises 10124.
  TVLMTemporaryRecordManager(int32_t aRecordBufferSize, int32_t RecordsPerPage, int32_t AllocRecordsBy,
                             bool DisableTempFiles);
  ~TVLMTemporaryRecordManager() override;

  // Drops every record; the spill file is closed and so deleted.
  void Empty(int32_t SessionID) override;
  bool AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) override;
  // Records of a temporary table are never changed: always False.
  bool UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TVLMPageItemID& RecordID) override;
  bool DeleteRecord(int32_t SessionID, TVLMPageItemID& RecordID) override;
  void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) override;
  int32_t CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) override;
  int64_t GetApproximateRecNo(int32_t SessionID, const TVLMPageItemID& RecordID) override;

  int32_t MaxCachedRecordCount() const { return FMaxCachedRecordCount; }
  int32_t CachedRecordCount() const { return FCachedRecordCount; }
  int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  int32_t TempPageRecordCount() const { return FTempPageRecordCount; }
  // The spill file, nullptr until the first record spilled.
  TVLMFileStream* TempPageFile() const { return FTempPageFile.get(); }

private:
  void WriteTempPage();
  void ReadRecord(int64_t RecordNo, uint8_t* Buffer);
  // Where cached record RecordNo lives.
  uint8_t* CachedRecord(int64_t RecordNo) const {
    return FBlocks[static_cast<size_t>(RecordNo / FAllocRecordsBy)] + (RecordNo % FAllocRecordsBy) * RecordBufferSize;
  }
  void FreeBlocks();

  int32_t FRecordsPerPage;
  int32_t FPageSize;
  int32_t FCachedRecordCount = 0;
  // Only the records below FCachedRecordCount were written; the rest of a
  // block is never read.
  std::vector<uint8_t*> FBlocks;
  int32_t FAllocatedRecordCount = 0;
  uint8_t* FTempPage = nullptr;
  int32_t FTempPageRecordCount = 0;
  std::unique_ptr<TVLMFileStream> FTempPageFile;
  int32_t FMaxCachedRecordCount;
  int32_t FAllocRecordsBy;
  bool FDisableTempFiles;
};

// Pages of 4096 bytes without a header. Numbers below the memory limit (all
// numbers when temporary files are disabled) live in a memory page manager,
// which reuses freed numbers; higher numbers live in a temporary file at
// number * 4096 and are never reused.
class TVLMTemporaryPageManager : public TVLMPageManager {
public:
  explicit TVLMTemporaryPageManager(bool DisableTempFiles);
  ~TVLMTemporaryPageManager() override;

  void InternalAddPage(TVLMPage* Page) override;
  void InternalRemovePage(int32_t PageNo) override;
  bool InternalReadPage(TVLMPage* Page) override;
  void InternalWritePage(TVLMPage* Page) override;

  int32_t MaxMemoryPageCount() const { return FMaxMemoryPageCount; }
  int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
  TVLMFileStream* TempPageFile() const { return FTempPageFile.get(); }

private:
  bool IsMemoryPage(int32_t PageNo) const { return FDisableTempFiles || PageNo < FMaxMemoryPageCount; }
  bool IsAllocated(int32_t PageNo) const {
    return PageNo >= 0 && PageNo < FAllocatedPageCount && FAllocatedPageMap.GetBit(PageNo);
  }
  void MarkAllocated(int32_t PageNo);
  void SeekPage(int32_t PageNo, int32_t Native);

  TVLMBitsArray FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  std::unique_ptr<TVLMFileStream> FTempPageFile;
  int32_t FMaxMemoryPageCount;
  std::unique_ptr<TVLMMemoryPageManager> FMemoryPageManager;
  bool FDisableTempFiles;
};

// The process-wide TEMP database of work tables.
class TVLMTemporaryDatabaseData : public TVLMRAMDatabaseData {
public:
  TVLMTemporaryDatabaseData();

  TVLMTableData* CreateTableData(TVLMCursor* Cursor) override;

};

// A table of the TEMP database: records are appended and then only read.
// BLOB values are appended to one store per table, each behind its
// descriptor; a BLOB column's slot holds the descriptor's offset.
class TVLMTemporaryTableData : public TVLMRAMTableData {
public:
  TVLMTemporaryTableData(TVLMDatabaseData* aDatabaseData, int32_t RecordsPerPage, int32_t AllocRecordsBy);
  ~TVLMTemporaryTableData() override;

  void CreateRecordManager() override;
  // Drops every record and starts the BLOB store afresh.
  void EmptyTable(TVLMCursor* Cursor) override;
  int64_t GetRecordBitmapSize(int32_t SessionID) override;
  int64_t RecordIDToBitNo(const TVLMPageItemID& RecordID) override { return TempRecordNo(RecordID); }
  void BitNoToRecordID(TVLMPageItemID& RecordID, int64_t BitNo) override { SetTempRecordNo(RecordID, BitNo); }
  void WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo, TVLMStream* BLOBStream) override;
  // The stored form's length travels in the descriptor's StartPosition.
  void GetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                         TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;
  void SetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                         TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;
  bool InsertRecord(TVLMCursor*& Cursor) override;
  // Records of a temporary table are never changed: False, nothing done.
  bool DeleteRecord(TVLMCursor* Cursor) override;
  bool UpdateRecord(TVLMCursor* Cursor) override;
  void InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TVLMCursor* Cursor) override;
  int64_t InternalGetRecordCount(TVLMCursor* Cursor) override;

  TVLMStream* BLOBFile() const { return FBLOBFile.get(); }
  TVLMTemporaryRecordManager* Records() const;

protected:
  // A page store of its own, in memory or spilling to a temporary file.
  void PrepareStores(TVLMCursor* Cursor) override;
  void CreateBlobStore() override;
  TBlobStreamCodes BlobStreamCodes() const override { return {10140, 10420}; }
  std::unique_ptr<TVLMStream> OpenStoredBlobStream(TVLMCursor* Cursor, bool ToInsert, uint8_t* Buffer,
                                                   int32_t FieldNo, TVLMBLOBDescriptor& D) override;

private:
  void NewBLOBStore();
  // The descriptor at Offset, checked against the store's size; the store
  // is left behind it.
  TVLMPartialTemporaryBLOBDescriptor ReadDescriptor(int64_t Offset, int32_t SeekNative, int32_t ReadNative);
  // The descriptor and stored form of the value at Offset, in a new engine
  // memory block the caller frees; the store's position is kept.
  uint8_t* ReadBlob(int64_t Offset, int32_t SeekNative, int32_t ReadNative,
                    TVLMPartialTemporaryBLOBDescriptor& Descriptor);
  // Appends a descriptor and Size bytes from From (read from its start) or
  // FromData; returns the descriptor's offset.
  int64_t AppendBlob(const TVLMPartialTemporaryBLOBDescriptor& d, plat::os::TStream* From, const uint8_t* FromData,
                     int32_t SeekNative, int32_t WriteNative);

  std::unique_ptr<TVLMStream> FBLOBFile;
  int32_t FRecordsPerPage;
  int32_t FAllocRecordsBy;
  std::unique_ptr<TVLMTemporaryPageManager> FOwnPageManager;
};

}  // namespace vlm
