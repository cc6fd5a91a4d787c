#pragma once
// The record store of a table kept in a database file. Records live in
// fixed-size slots on record pages (see VLMRecordPage.h); the table's record
// page list (a B-tree keyed by page number, counting the records on every
// record page) finds a page with a free slot, walks the pages in page-number
// order and turns record numbers into (page, slot) and back.
//
// The manager also keeps the table's record count and table state (its
// change counter). Both travel between sessions and processes in the table's
// most-updated file, little-endian:
//   0        Int32 N, the number of autoincrement counters (one per field)
//   4        N x Int64 counters, 0 for fields that are not autoincrement
//   4 + 8N   Int32 table state
//   8 + 8N   Int32 the low 32 bits of the record count
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "platform/os/Stream.h"

namespace vlm {

class TVLMBTreeRecordPageIndex;
struct TVLMHeldListEntry;
class TVLMDiskPageManager;
class TVLMInternalDBTransactedAccessFile;
class TVLMKeyPath;
class TVLMPage;
class TVLMSmallRecordPage;

// Where a column (or a run of columns) lies in both forms of a record: its
// bytes at DiskOffset on the page, at MemoryOffset in memory, followed in
// memory by Padding zero bytes.
struct TColumnPlace {
  size_t MemoryOffset, DiskOffset, DiskSize, Padding;
};

// Places joined into runs that one copy moves: a place that starts where
// the run before it ends, in both forms, continues it when that run has no
// padding. The places keep their order.
std::vector<TColumnPlace> JoinColumnPlaces(const std::vector<TColumnPlace>& Places);

// The span [From, To) outside which the Size bytes of A and B agree; From
// equals To when they agree throughout.
void DifferingSpan(const uint8_t* A, const uint8_t* B, size_t Size, size_t& From, size_t& To);

class TVLMDiskRecordManager : public TVLMBaseRecordManager {
public:
  // TableID is the owning table's object id, written into the header of
  // every record page it allocates. Nothing is owned but the page list.
  TVLMDiskRecordManager(TVLMDiskPageManager* PageManager, TVLMBaseFieldManager* FieldManager,
                        TVLMInternalDBTransactedAccessFile* MostUpdatedFile, int32_t TableID);
  ~TVLMDiskRecordManager() override;

  // Once the fields are known: the record sizes and how many records fit a
  // page (20174 when not even one does). Counters start at 0.
  void Init(int32_t aRecordBufferSize, int32_t DiskRecordBufferSize, int32_t FieldCount);

  // The manager's part of the table metadata: the page list's root page.
  void LoadMetadata(plat::os::TStream& Stream);
  void SaveMetadata(plat::os::TStream& Stream) const;
  // A new table: an empty page list, created under the engine's session.
  void CreateRecordPageIndex();

  // Table state and record count at Buf + Offset (8 bytes; Offset advances).
  // A buffer too short raises 20164. Loading keeps only the low 32 bits.
  void LoadMostUpdated(const uint8_t* Buf, int32_t BufSize, int32_t& Offset);
  void SaveMostUpdated(uint8_t* Buf, int32_t BufSize, int32_t& Offset) const;
  // The whole most-updated file: the field manager's counters, then this
  // manager's part. Writing is uncompressed, in the session's pages.
  void SaveMostUpdatedFile(int32_t SessionID);
  void LoadMostUpdatedFile(int32_t SessionID, bool SynchronizeAllowed);
  int32_t MostUpdatedFileSize() const { return LFieldManager->MostUpdatedSize() + 8; }

  // TVLMBaseRecordManager
  void Empty(int32_t SessionID) override;
  // Any failure is answered with False; nothing of the record stays behind.
  bool AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) override;
  bool UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TVLMPageItemID& RecordID) override;
  bool DeleteRecord(int32_t SessionID, TVLMPageItemID& RecordID) override;
  void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) override;
  int32_t CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) override;
  bool ReadsPagesOfAFile() const override { return true; }
  int64_t GetApproximateRecNo(int32_t SessionID, const TVLMPageItemID& RecordID) override;

  // Every record in physical order, each page taken once for all its
  // records: Visit gets the record's address with the record in
  // RecordBuffer (memory form). A listed page that is not a record page of
  // this table raises 20153. With Columns, only the null bits and those
  // columns (no BLOB among them) are filled in, straight from the page.
  void ForEachRecord(int32_t SessionID, uint8_t* RecordBuffer,
                     const std::function<void(const TVLMPageItemID& RecordID)>& Visit,
                     const std::vector<int32_t>* Columns = nullptr);
  // ForEachRecord with Columns, but only the records in which one of
  // Columns holds a value are filled in and visited: the others are passed
  // by on the null bits where they lie on the page.
  void ForEachRecordHolding(int32_t SessionID, uint8_t* RecordBuffer, const std::vector<int32_t>& Columns,
                            const std::function<void(const TVLMPageItemID& RecordID)>& Visit);
  // A forward walk in physical order may read a record page once and take
  // its records one by one from that copy (TVLMStepPage): CopyRecordPage
  // copies the data of the listed page PageNo (20153 when it is no record
  // page of this table); NextRecordInCopy reads the next record after
  // RecordID on the copy of RecordID's page into RecordBuffer (memory form)
  // and moves RecordID there, False when the copy holds none beyond it.
  void CopyRecordPage(int32_t SessionID, int32_t PageNo, std::vector<uint8_t>& Data);
  // The record after RecordID on RecordID's own page, where a forward step
  // in physical order finds it, RecordID moved there; False when that page
  // holds none beyond it (the step would go on to the next listed page) or
  // is no record page of this table.
  bool NextRecordOnPage(int32_t SessionID, TVLMPageItemID& RecordID);
  bool NextRecordInCopy(const std::vector<uint8_t>& Data, TVLMPageItemID& RecordID, uint8_t* RecordBuffer) const;
  // One walk of the record pages in ForEachRecord's order that changes rows
  // where they lie: every record is read into RecordBuffer (memory form) and
  // given to Change, which answers the record to store in its place (memory
  // form) or nullptr to leave it; each page is taken once and each row
  // stored counts as an update of it. Should Change or the walk raise, every
  // row already stored gets its old bytes back before the exception passes
  // on, so that the records are as before the call. Answers the number of
  // rows stored. A listed page that is not a record page of this table
  // raises 20153.
  int64_t ChangeRecordsInPlace(int32_t SessionID, uint8_t* RecordBuffer,
                               const std::function<const uint8_t*(const TVLMPageItemID&, const uint8_t*)>& Change);
  // Changes with every change of the store's records or counters, never to
  // a value any record manager of this process had before: a copy read at
  // one value shows the store as it still is while the value stands.
  uint64_t ChangeSerial() const { return FChangeSerial; }
  // How many reads of a record by its address the memory of the last one
  // answered (see RecallRecord).
  uint64_t RecalledRecords() const { return FRecalledRecords; }
  // How many adds looked for a page with room from the page list's root
  // (see PageForNewRecord).
  uint64_t PlaceSearches() const { return FPlaceSearches; }
  // Whether the record at RecordID, which session SessionID read as Image
  // (memory form) while the store's change serial stood at Serial, is
  // still stored so: the serial stands, or nothing but that session's own
  // deletes of records before RecordID (in address order) moved it since,
  // with no commit, cancel or dropped cache between (the page manager's
  // count at PageChanges). A delete frees a slot and touches no other, and
  // a freed slot is filled again only by an add, which the run of deletes
  // does not pass. When it is, the record is remembered as read (see
  // RecallRecord), so that its next read by address takes no page. Only
  // while MayRememberRecords and the page checks are not relaxed.
  bool KeepRecordAsRead(int32_t SessionID, const TVLMPageItemID& RecordID, const uint8_t* Image, uint64_t Serial,
                        uint64_t PageChanges);
  // Empties the table, then frees the page list's own pages too.
  void Delete(int32_t SessionID);
  // Record numbers from 1, in physical order (pages by number, then slots).
  void SetRecNo(int32_t SessionID, int64_t RecNo, TVLMPageItemID& RecordID);
  void GetRecNo(int32_t SessionID, const TVLMPageItemID& RecordID, int64_t& RecNo);
  // Repair: a new page list from every record page of this table found in
  // the file; the record count is recounted.
  void RebuildRecordPageIndex(int32_t SessionID);
  // 20292 when the page list's counts do not add up to the record count.
  void ValidateRecordPageIndex(int32_t SessionID);

  // Whether a taken page holds records of this table.
  bool IsRecordPage(const TVLMPage* Page) const;
  // Whether its header says so, whatever a repair or an old file relaxes.
  bool IsOwnRecordPage(const TVLMPage* Page) const;
  // A page the page list names must be a record page of this table; one
  // that is not raises 20153 (the list or the page is damaged).
  void CheckListedPage(const TVLMPage* Page) const;

  TVLMBTreeRecordPageIndex* RecordPageIndex() const { return FRecordPageIndex.get(); }
  TVLMDiskPageManager* PageManager() const { return LPageManager; }
  TVLMInternalDBTransactedAccessFile* MostUpdatedFile() const { return LMostUpdatedFile; }
  int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
  int32_t TableID() const { return FTableID; }

private:
  TVLMPage* TakePage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize = true);
  // Copies the slot through the disk-form buffer into RecordBuffer (when
  // given); False for a free slot.
  bool ReadRecord(const TVLMSmallRecordPage& Page, const TVLMPageItemID& RecordID, uint8_t* RecordBuffer);
  // Each listed record page in physical order, taken and checked (20153),
  // with each of its records' ids in slot order: Row for every record, then
  // PageDone (when given) while the page is still held.
  void WalkRecordPages(int32_t SessionID,
                       const std::function<void(TVLMSmallRecordPage& Page, const TVLMPageItemID& RecordID)>& Row,
                       const std::function<void(TVLMSmallRecordPage& Page)>& PageDone = nullptr);
  // The listed record page after (Forward) or before PageNo, whether or not
  // PageNo itself is still listed.
  bool ListedPageBeside(int32_t SessionID, int32_t PageNo, bool Forward, int32_t& NeighbourPageNo);
  // The navigation routines; each returns the result and, on grrOK, has
  // set RecordID and filled RecordBuffer.
  TVLMGetRecordResult ReadEdgeRecord(int32_t SessionID, TVLMNavigationInfo& Info, bool First);
  TVLMGetRecordResult ReadStepRecord(int32_t SessionID, TVLMNavigationInfo& Info, bool Forward);
  TVLMGetRecordResult ReadCurrentRecord(int32_t SessionID, TVLMNavigationInfo& Info);
  // The record last read by its address, in memory form, while the session
  // that read it still sees it so: the same session, no change of this
  // store's records since (its change serial) and no commit, cancel or
  // dropped cache (the page manager's count). Reading a row by its address
  // again and again (a delete checks it, then its index keys come from
  // it) then copies these bytes instead of taking and decoding the page.
  // Used only while MayRememberRecords: no other process can change the
  // file beneath the cache. Recall fills RecordBuffer (when given) and
  // answers whether the memory held that record.
  bool RecallRecord(int32_t SessionID, const TVLMPageItemID& RecordID, uint8_t* RecordBuffer);
  void RememberRecord(int32_t SessionID, const TVLMPageItemID& RecordID, const uint8_t* RecordBuffer);
  bool MayRememberRecords() const;
  // Repair, or a file of an old engine: every page passes for a record page.
  bool PageChecksRelaxed() const;
  // Extends the run of the session's own deletes by the delete of RecordID
  // that moved the serial from Before, or starts a new run with it.
  void NoteOwnDelete(int32_t SessionID, uint64_t Before, const TVLMPageItemID& RecordID);
  // Reads the lowest (First) or highest used slot of a page; NotReadCode
  // when the slot cannot be read.
  void ReadEdgeSlot(const TVLMSmallRecordPage& Page, bool First, int32_t NotReadCode, TVLMNavigationInfo& Info);
  void CheckInitialized() const;
  // Gives the store a change serial never seen before; the page list may
  // have changed with it.
  void NoteChange();
  // NoteChange for records changed where they lie: the page list stays.
  void NoteRecordsChanged();
  // The next listed page after PageNo in a walk of the list (WalkRecordPages),
  // taken from Ahead, the pages read from the list after one search, while
  // the list has not changed since; False at the end of the list.
  struct TListedAhead {
    std::vector<int32_t> Pages;
    size_t At = 0;
    uint64_t ListSerial = 0;
  };
  bool NextListedPage(int32_t SessionID, TListedAhead& Ahead, int32_t& PageNo);

  // Where the last record added went, while nothing else changed the page
  // list or the session's view of the pages: the next record of a run of
  // adds checks that leaf instead of searching the list from its root.
  struct TLastAdd {
    int32_t SessionID = -1;
    int32_t PageNo = -1;
    uint64_t ListSerial = 0;
    uint64_t PageChanges = 0;
    std::unique_ptr<TVLMKeyPath> Position;
  };
  // The page for the next record and where the list names it, as
  // FindPageForNewRecord answers; False when no listed page has room. When
  // the last add's leaf still answers, Held keeps that leaf taken, so that
  // counting the record does not take it again.
  bool PageForNewRecord(int32_t SessionID, int32_t& PageNo, TVLMKeyPath& Position, TVLMHeldListEntry& Held);

  std::unique_ptr<TVLMBTreeRecordPageIndex> FRecordPageIndex;
  TLastAdd FLastAdd;
  // The same for the last delete: the next delete (a walk that deletes row
  // after row) looks for its page on the page list's leaf the last one
  // found, under the same conditions.
  TLastAdd FLastDelete;
  struct TRecordMemory {
    bool Valid = false;
    int32_t SessionID = -1;
    TVLMPageItemID RecordID{-1, 0};
    uint64_t ChangeSerial = 0;
    uint64_t PageChanges = 0;
    std::vector<uint8_t> Record;
  };
  TRecordMemory FLastRead;
  // The latest run of deletes of one session with nothing else between
  // them: the serial before its first and after its last, the page
  // manager's count it ran under and the highest address it deleted.
  struct TOwnDeletes {
    int32_t SessionID = -1;
    uint64_t From = 0;
    uint64_t To = 0;
    uint64_t PageChanges = 0;
    TVLMPageItemID Highest{-1, 0};
  };
  TOwnDeletes FOwnDeletes;
  uint64_t FRecalledRecords = 0;
  uint64_t FPlaceSearches = 0;
  // While rows are changed where they lie, a page holds changed rows before
  // the serial moves: nothing is remembered or recalled.
  bool FChangingInPlace = false;
  TVLMDiskPageManager* LPageManager;
  TVLMBaseFieldManager* LFieldManager;
  TVLMInternalDBTransactedAccessFile* LMostUpdatedFile;
  int32_t FMaxRecordsOnPage = 0;
  int32_t FDiskRecordBufferSize = 0;
  uint8_t* FTempDiskRecordBuffer = nullptr;  // from the engine memory manager
  int32_t FTableID;
  uint64_t FChangeSerial = 0;
  uint64_t FListSerial = 0;  // FChangeSerial at the last change that may have changed the page list
};

}  // namespace vlm
