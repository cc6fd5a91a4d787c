#pragma once
// The BLOB store of one disk table: stores, reads and deletes the stored
// forms of BLOB values (shared pages and values with pages of their own, see
// VLMBlobPage.h), and keeps, per BLOB column of a record buffer, a cache
// entry that holds the value in its stored form while a cursor works on it.
//
// A BLOB column's 10 bytes in a memory record: the 6-byte address (PageNo,
// PageItemNo; PageNo 0 or -1: no value; 65535: pages of its own), then a
// UInt32 reference to the column's cache entry (0: none). References are
// never reused while the manager lives, and one that names no live entry
// reads as none, so a copied or stale record buffer cannot reach an entry
// that was freed.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/foundation/VLMCompressedBLOBStream.h"
#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/storage/pages/VLMPage.h"
#include "engine/storage/records/VLMBlobPage.h"
#include "engine/storage/schema/VLMBLOBValue.h"
#include "platform/os/Stream.h"

namespace vlm {

class TVLMBaseFieldManager;
class TVLMBaseRecordManager;
class TVLMBTreeBlobPageIndex;
class TVLMFieldDef;

class TVLMDiskBlobManager {
public:
  // None of the three is owned. The record manager is only walked by Empty.
  TVLMDiskBlobManager(TVLMPageManager* PageManager, TVLMBaseFieldManager* FieldManager,
                      TVLMBaseRecordManager* RecordManager);
  // Frees whatever cache entries are left; owners call CheckBlobCacheReleased
  // first.
  ~TVLMDiskBlobManager();
  TVLMDiskBlobManager(const TVLMDiskBlobManager&) = delete;
  TVLMDiskBlobManager& operator=(const TVLMDiskBlobManager&) = delete;

  // 20150 while cache entries are alive.
  void CheckBlobCacheReleased() const;

  // The manager's part of the table metadata: the Int32 root page of the
  // BLOB page index.
  void LoadMetadata(plat::os::TStream& Stream);
  void SaveMetadata(plat::os::TStream& Stream) const;
  // An empty BLOB page index, under session -2.
  void CreateBlobPageIndex();
  // Deletes the stored values of every record and empties the page index.
  void Empty(int32_t SessionID);
  // Empty, then drops the page index.
  void Delete(int32_t SessionID);

  // Brings the stored value of a column into a new cache entry, when the
  // column has none and its address names a value.
  void ReadBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
  // Stores a modified cache entry: the old stored value is deleted, the new
  // one (when not empty) written and its address put into the record; the
  // entry is then released.
  void WriteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
  void WriteBlobs(int32_t SessionID, uint8_t* RecordBuffer);
  // Deletes the stored value of a non-null column (the record is being
  // deleted; its address is left as it is).
  void DeleteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
  void DeleteBlobs(int32_t SessionID, uint8_t* RecordBuffer);

  // The stored form of a column into Stream; the descriptor gets its block
  // count and plain size (both 0 for a null column). 20162 when a non-null
  // value cannot be brought into the cache.
  void CopyBlobFromRecordBufferToStream(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                        TVLMBLOBDescriptor& BLOBDescriptor, plat::os::TStream& Stream);
  // A cursor's modified BLOB stream (a local BLOB stream over a compressed
  // BLOB stream, or the compressed BLOB stream itself) becomes the column's
  // new, modified cache entry; the null bit follows its size. A stored form
  // the stream keeps in memory is taken over, not copied: the stream is
  // spent afterwards and is to be freed. When the value cannot be put into
  // the record the stream keeps it and the error passes on.
  void CopyBlobFromStreamToRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo, TVLMStream* Stream);
  // Drops the column's cache entry unless it is modified; ForceClear drops a
  // modified one too.
  void ClearBlobInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo, bool ForceClear);

  // The stored form without decompression: pBlobData is the cache entry's
  // own block (the cache keeps it). 20291 when a non-null value cannot be
  // brought into the cache.
  void GetDirectBlobInfoFromRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                         TVLMPartialTemporaryBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData);
  // A new modified cache entry from a stored form (copied).
  void SetDirectBlobInfoFromRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                         TVLMPartialTemporaryBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData);

  // The column's live cache entry, nullptr when there is none.
  TVLMDiskBLOBCache* GetBlobCache(const uint8_t* RecordBuffer, int32_t FieldNo) const;
  size_t BlobCacheCount() const { return FBlobCacheList.size(); }
  TVLMBTreeBlobPageIndex* BlobPageIndex() const { return FBlobPageIndex.get(); }

  // The address stored in a column.
  TVLMPageItemID GetBlobAddress(const uint8_t* RecordBuffer, int32_t FieldNo) const;

private:
  enum class TBlobForm { Shared, Large, Unknown };

  const TVLMFieldDef& BlobField(const uint8_t* RecordBuffer, int32_t FieldNo) const;
  void SetBlobAddress(uint8_t* RecordBuffer, int32_t FieldNo, const TVLMPageItemID& Address) const;
  uint32_t CacheRef(const uint8_t* RecordBuffer, int32_t FieldNo) const;
  void SetCacheRef(uint8_t* RecordBuffer, int32_t FieldNo, uint32_t Ref) const;
  TVLMDiskBLOBCache& CreateBlobCache(uint8_t* RecordBuffer, int32_t FieldNo);
  // The whole of a stream's stored form as a block of the engine memory
  // manager (nullptr when empty): taken over from a temporary stream in
  // memory, else copied.
  static uint8_t* TakeStoredForm(plat::os::TStream& Stored);
  // The column's cache entry, read first when missing (nullptr for a value
  // that is not stored).
  TVLMDiskBLOBCache* ReadBlobCache(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);

  // Which form a stored address has. Item 255 is judged by the page itself:
  // for a delete (ForDelete) both forms fitting leaves it Unknown, so that no
  // page number read from data bytes is ever freed.
  TBlobForm ResolveForm(int32_t SessionID, const TVLMPageItemID& Address, bool ForDelete);
  void ReadStoredBlob(int32_t SessionID, const TVLMPageItemID& Address, TVLMDiskBLOBCache& BlobCache);
  TVLMPageItemID WriteStoredBlob(int32_t SessionID, const TVLMDiskBLOBCache& BlobCache);
  void DeleteStoredBlob(int32_t SessionID, const TVLMPageItemID& Address);
  void ReadSharedBlob(int32_t SessionID, const TVLMPageItemID& Address, TVLMDiskBLOBCache& BlobCache);
  void DeleteSharedBlob(int32_t SessionID, const TVLMPageItemID& Address);

  TVLMPageManager* LPageManager;
  TVLMBaseFieldManager* LFieldManager;
  TVLMBaseRecordManager* LRecordManager;
  std::unordered_map<uint32_t, std::unique_ptr<TVLMDiskBLOBCache>> FBlobCacheList;
  uint32_t FLastCacheRef = 0;
  std::unique_ptr<TVLMBTreeBlobPageIndex> FBlobPageIndex;
};

}  // namespace vlm
