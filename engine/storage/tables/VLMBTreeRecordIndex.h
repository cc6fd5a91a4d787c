#pragma once
// The B-tree index of a table's records. Entries are (key, record address)
// pairs: the key is made of the index columns (long texts cut to their
// indexed length), the reference is the record's 6-byte address, so that
// entries are ordered by the index columns and, among equal keys, by
// address. On top of the tree it offers navigation in index order, positions
// that cursors keep, range scans by scan conditions, record numbers by
// counting, range estimates for the scan planner, unique checks and the
// DISTINCT filtering of a record bitmap.
//
// The index lives in the pages of the index manager's page manager for it:
// the temporary one for a temporary index, else the table's.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/btree/VLMBTreeKeys.h"
#include "engine/storage/tables/VLMIndexManager.h"

namespace vlm {

class TVLMTableData;

// Codes of refusals the index adds of its own.
inline constexpr int32_t VLMErrRecNoBelowOne = 20940;  // "Cannot set RecNo lower than 1"
inline constexpr int32_t VLMErrIndexNilArgument = 20941;  // "Pointer is nil"

// The state of repeated FindRecord calls.
class TVLMBTreeSearchInfo : public TVLMIndexSearchInfo {
public:
  bool GoForward = true;  // the direction, once started
  bool Started = false;   // a record was returned
  std::unique_ptr<TVLMKeyPath> EndPosition;  // the last position the scan may return
  TVLMKeyPath Position;                      // the current position

  TVLMBTreeSearchInfo* AsBTreeSearchInfo() override { return this; }
};

class TVLMBTreeRecordIndex : public TVLMIndex {
public:
  explicit TVLMBTreeRecordIndex(TVLMBaseIndexManager* aIndexManager);
  ~TVLMBTreeRecordIndex() override;

  // A new root page (for the cursor's session, -2 without a cursor); with a
  // cursor every record of the table is indexed, in physical order.
  void CreateIndex(TVLMCursor* Cursor, TVLMIndexDef* aIndexDef) override;
  // Frees every page, the root included.
  void DropIndex(int32_t SessionID) override;
  // Frees every page but the root, which becomes an empty leaf.
  void EmptyIndex(int32_t SessionID) override;
  void OpenIndex(const TVLMIndexDef* aIndexDef) override;
  void RebuildTemporaryIndex(TVLMCursor* Cursor) override;

  void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                       TVLMIndexPositionCache* IndexPositionCache, int32_t TableState) override;
  // The entry after (grmNext) or before the place where the record of
  // NavigationInfo (gone from the store) stood: its key and address decide.
  void GetClosestRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                              TVLMIndexPositionCache* IndexPositionCache, int32_t TableState) override;
  TVLMKeyPath* CreateIndexPosition() override;
  void FreeIndexPosition(TVLMKeyPath*& IndexPosition) override;
  bool GetIndexPosition(int32_t SessionID, const TVLMPageItemID& RecordID, const uint8_t* RecordBuffer,
                        TVLMKeyPath* IndexPosition) override;
  int32_t CompareRecordPositionsInIndex(TVLMKeyPath* RecordPosition1, TVLMKeyPath* RecordPosition2) override;
  // -1 when the record is not in the index.
  int64_t GetRecNoByRecordID(int32_t SessionID, const TVLMPageItemID& RecordID,
                             const uint8_t* RecordBuffer) override;
  // RecNo counts from 1: below it raises VLMErrRecNoBelowOne, beyond the
  // entries 20075, on an empty index 20074.
  TVLMPageItemID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) override;
  void ApplyDistinctToRecordBitmap(int32_t SessionID, TVLMRecordBitmap* Bitmap,
                                   int32_t DistinctFieldCount) override;
  // Walks the entries in index order and hides every visible one whose
  // first DistinctFieldCount columns equal those of the last visible entry
  // kept; the first of each value stays.
  void HideRepeatedKeys(int32_t SessionID, int32_t DistinctFieldCount,
                        const std::function<bool(TVLMKeyPath&)>& IsVisible,
                        const std::function<void(TVLMKeyPath&)>& Hide);
  TVLMIndexSearchInfo* CreateSearchInfo() override;
  void FreeSearchInfo(TVLMIndexSearchInfo* SearchInfo) override;
  // A start condition that no entry meets ends the scan at once (False).
  bool FindRecord(int32_t SessionID, bool Restart, bool GoForward, TVLMScanSearchCondition* StartScanCondition,
                  TVLMScanSearchCondition* EndScanCondition, uint8_t* RecordBuffer, TVLMPageItemID& RecordID,
                  TVLMIndexSearchInfo* SearchInfo) override;
  void VisitRange(int32_t SessionID, TVLMScanSearchCondition& StartScanCondition,
                  TVLMScanSearchCondition* EndScanCondition, uint8_t* RecordBuffer,
                  const TVLMRecordRunVisitor& Visit) override;
  int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                      int32_t IndexFieldCount) override;
  // Looks at Condition1 only: lower bounds before upper bounds.
  int32_t CompareConditions(TVLMScanSearchCondition* Condition1, TVLMScanSearchCondition* Condition2) override;
  // From the fractions of the tree before the two ends; 0 .. TableRecordCount.
  // A missing second condition counts as the first one.
  int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                    TVLMScanSearchCondition* RangeCondition1,
                                    TVLMScanSearchCondition* RangeCondition2) override;
  bool CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) override;
  bool CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer, const uint8_t* NewRecordBuffer) override;
  void InsertRecord(TVLMCursor* Cursor) override;
  // Keeps the keys of a plain index (not unique, not temporary, no cut
  // texts) until a batch is full, the index is used or the session's
  // changes are written.
  bool DeferInsertRecord(TVLMCursor* Cursor) override;
  // The same for the key of a record that goes.
  bool DeferDeleteRecord(TVLMCursor* Cursor) override;
  bool FlushDeferredInserts(int32_t SessionID) override;
  void DropDeferredInserts(int32_t SessionID) override;
  int32_t DeferredInsertsSession() const override {
    return FDeferred.References.empty() && !FDeferred.Failure ? -1 : FDeferred.SessionID;
  }
  void DeleteRecord(TVLMCursor* Cursor) override;
  void UpdateRecord(TVLMCursor* Cursor, bool BeforeNewRecordIsStored) override;
  int32_t GetMaxEntriesPerPage() override;
  void GetRecordIDByIndexPosition(int32_t SessionID, TVLMKeyPath* IndexPos, TVLMPageItemID& RecordID) override;

  TVLMRecordKeyRef* KeyRef() const { return FKeyRef.get(); }
  // The other end of an equality's run of equal keys, found in the leaf of
  // the entry at Found (Forward: the run's first entry, else its last) when
  // it lies there with a greater (Forward) or smaller key beside it in that
  // leaf: the run cannot go on into another leaf then. False when the leaf
  // cannot tell; the whole tree must be searched. With FoundRecord, the
  // record of the entry at Found is read from the same leaf while it is at
  // hand (FoundRead tells whether it was: only for an entry the leaf holds),
  // so that the caller need not take the leaf again for it. Leaf, when it
  // is the page Found ends in, is that leaf already taken by the caller.
  bool FindRunEndInLeaf(int32_t SessionID, bool Forward, const TVLMScanSearchCondition& Condition,
                        bool PartialCompare, const TVLMKeyPath& Found, TVLMKeyPath& Position,
                        TVLMPageItemID* FoundRecord = nullptr, bool* FoundRead = nullptr,
                        TVLMBTreePage* Leaf = nullptr);

private:
  class TRoot;
  class TKey;

  // The key description from the definition and the table's columns.
  void SetUpKey();
  TVLMTableData* Table() const;
  TVLMPageManager* Pages() const;
  // Raises Native ("Invalid page number") while the index has no root.
  void CheckRoot(int32_t Native) const;
  int32_t CursorSession(TVLMCursor* Cursor) const;
  // Every record of the table, read in physical order, entered in key order
  // a batch at a time.
  void IndexAllRecords(int32_t SessionID);
  // Short keys a batch may hold: a bounded amount of memory.
  size_t BatchSize() const;
  // Entries a tree laid down from the bottom up takes in one batch.
  size_t BuildBatchSize() const;
  // Whether the tree holds no entry.
  bool TreeEmpty(int32_t SessionID) const;
  size_t KeyBytes() const;
  // Enters (or with Remove removes: 20027 for an entry the tree lacks) Keys
  // (KeyBytes each) with their References, sorted by key and address
  // first, so that consecutive changes descend to the same few pages
  // instead of any page of the tree. With Build (the tree is empty and these
  // are all its entries) the tree is laid down from the bottom up.
  void ChangeInKeyOrder(int32_t SessionID, const std::vector<uint8_t>& Keys,
                        const std::vector<TVLMPageItemID>& References, bool Remove, bool Build = false);
  bool DeferRecord(TVLMCursor* Cursor, bool Remove);
  // Sorts a batch of one whole 32-bit integer, date or time column as
  // numbers (Order: the batch's indexes in key and address order); false,
  // with nothing done, for other keys.
  bool SortByIntegerKey(const std::vector<uint8_t>& Keys, const std::vector<TVLMPageItemID>& References,
                        std::vector<uint32_t>& Order) const;
  void InsertEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TVLMPageItemID& RecordID);
  void DeleteEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TVLMPageItemID& RecordID, int32_t Native);
  bool FirstPosition(int32_t SessionID, TVLMKeyPath& Position, int32_t Native);
  bool LastPosition(int32_t SessionID, TVLMKeyPath& Position, int32_t Native);
  // The first (First) or last entry meeting a scan condition, compared on
  // CompareFieldCount columns (prefixes of texts with PartialCompare);
  // FoundLeaf as in TVLMBTreePage::FindByCondition.
  bool FindByScanCondition(int32_t SessionID, bool First, const TVLMScanSearchCondition& Condition,
                           int32_t CompareFieldCount, bool PartialCompare, TVLMKeyPath& Position,
                           std::unique_ptr<TVLMBTreePage>* FoundLeaf = nullptr);
  // One entry on (Forward) or back; false at the end of the index.
  bool MovePosition(int32_t SessionID, TVLMKeyPath& Position, bool Forward);
  // The record address of the leaf entry a position ends on.
  TVLMPageItemID ReferenceAt(int32_t SessionID, const TVLMKeyPath& Position);
  // Reads the record at a found position into the navigation's buffer and
  // remembers the position in the cache.
  void AnswerAt(int32_t SessionID, TVLMNavigationInfo& NavigationInfo, const TVLMKeyPath& Position,
                TVLMIndexPositionCache* IndexPositionCache, int32_t TableState);
  static void AnswerAtEnd(TVLMNavigationInfo& NavigationInfo);
  // Whether a remembered position still ends on the record.
  bool IsPositionOf(int32_t SessionID, const TVLMKeyPath& Position, const TVLMPageItemID& RecordID);

  std::unique_ptr<TVLMRecordKeyRef> FKeyRef;
  // Keys of stored (or, with Remove, removed) records, all of one session,
  // not entered (removed) yet.
  struct TDeferred {
    int32_t SessionID = -1;
    bool Remove = false;
    // All keys of a cursor filling an empty table: the batch goes on up to
    // BuildBatchSize and, when that was not reached, is laid down from the
    // bottom up.
    bool Build = false;
    std::vector<uint8_t> Keys;
    std::vector<TVLMPageItemID> References;
    std::exception_ptr Failure;  // a batch that failed part way
  } FDeferred;
  // An entry's key and its record's key, compared on every answer.
  std::vector<uint8_t> FEntryKey, FRecordKey;
};

// Makes the index manager create B-tree record indexes (engine start).
void RegisterBTreeRecordIndex();

}  // namespace vlm
