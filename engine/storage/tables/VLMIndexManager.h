#pragma once
// The index manager of one table object and the abstract index object.
//
// The manager keeps the table's index definitions (stored ones and the
// temporary ones a session builds for its own sorting or searching), opens
// index objects on demand and caches them, creates and drops indexes and
// keeps every index in step with the record store's inserts, updates and
// deletes.
//
// Index objects are B-trees. The B-tree unit registers its factory with
// SetIndexFactory when the engine starts; until one is registered, creating
// or opening an index raises an engine error.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/schema/VLMSchema.h"
#include "platform/os/Stream.h"

namespace vlm {

class TVLMCursor;        // the cursor unit's cursor; passed through to the index objects
class TVLMPageManager;   // the page unit's page manager
class TVLMRecordBitmap;  // the scan unit's bitmap of visible records
class TVLMBaseIndexManager;
class TVLMKeyPath;  // a position in a B-tree, from the B-tree unit
class TVLMBTreeSearchInfo;  // the B-tree's search state, from the B-tree unit
class TVLMTableData;        // the table object, from the table unit

// Prefix of the names of temporary indexes; a GUID in braces follows.
inline constexpr const char* VLMTemporaryIndexPrefix = "TEMPORARY_INDEX_";

// A cursor's remembered place in an index, so that it can return there
// without a new search. It owns its key path; its constructor and destructor
// are defined with TVLMKeyPath in the B-tree unit, where the path is a
// complete type.
class TVLMIndexPositionCache {
public:
  TVLMIndexPositionCache();  // a new empty key path, IndexID and TableState -1
  ~TVLMIndexPositionCache();
  TVLMIndexPositionCache(const TVLMIndexPositionCache&) = delete;
  TVLMIndexPositionCache& operator=(const TVLMIndexPositionCache&) = delete;

  std::unique_ptr<TVLMKeyPath> Position;
  int32_t IndexID = -1;  // -1: nothing remembered
  TVLMPageItemID RecordID{};
  int32_t TableState = -1;  // set and compared by the table
};

// State of repeated FindRecord calls; the index implementation derives its
// own from it.
class TVLMIndexSearchInfo {
public:
  virtual ~TVLMIndexSearchInfo() = default;
  // The B-tree's own state, else nullptr: asked at every step of a search.
  virtual TVLMBTreeSearchInfo* AsBTreeSearchInfo() { return nullptr; }
};

// One index of a table. Only CreateIndex and OpenIndex have a body here; the
// B-tree implements the rest.
//
// The index's own definition (IndexDef) is the one place where it keeps its
// root page: after a build, an insert, an update, a delete or a rebuild the
// manager copies IndexDef->RootPageNo into the table's list entry.
class TVLMIndex {
public:
  explicit TVLMIndex(TVLMBaseIndexManager* aIndexManager) : IndexManager(aIndexManager) {}
  virtual ~TVLMIndex() = default;
  TVLMIndex(const TVLMIndex&) = delete;
  TVLMIndex& operator=(const TVLMIndex&) = delete;

  std::unique_ptr<TVLMIndexDef> IndexDef;  // an owned copy of the definition
  TVLMBaseIndexManager* IndexManager;

  // Builds the index over the records read through Cursor and sets the root
  // page in IndexDef and in the given definition. The body here only keeps a
  // copy of the given definition (nothing when given its own copy).
  virtual void CreateIndex(TVLMCursor* Cursor, TVLMIndexDef* aIndexDef);
  // Frees the index's pages.
  virtual void DropIndex(int32_t SessionID) = 0;
  // Removes all entries.
  virtual void EmptyIndex(int32_t SessionID) = 0;
  // Attaches to an existing index. The body here keeps a copy of the
  // definition.
  virtual void OpenIndex(const TVLMIndexDef* aIndexDef);
  // Rebuilds a temporary index from the current records.
  virtual void RebuildTemporaryIndex(TVLMCursor* Cursor) = 0;
  // The current, next or prior record in index order (NavigationInfo's
  // GetRecordMode); the answer in its GetRecordResult.
  virtual void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                               TVLMIndexPositionCache* IndexPositionCache, int32_t TableState) = 0;
  // The same, starting from the position nearest to a record that no longer
  // exists.
  virtual void GetClosestRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                                      TVLMIndexPositionCache* IndexPositionCache, int32_t TableState) = 0;
  // A new, empty index position, owned by the caller and freed through
  // FreeIndexPosition.
  virtual TVLMKeyPath* CreateIndexPosition() = 0;
  // Frees the position and clears the reference.
  virtual void FreeIndexPosition(TVLMKeyPath*& IndexPosition) = 0;
  // The position of a record, given by address and content.
  virtual bool GetIndexPosition(int32_t SessionID, const TVLMPageItemID& RecordID, const uint8_t* RecordBuffer,
                                TVLMKeyPath* IndexPosition) = 0;
  // -1, 0, 1 in index order.
  virtual int32_t CompareRecordPositionsInIndex(TVLMKeyPath* RecordPosition1, TVLMKeyPath* RecordPosition2) = 0;
  // The 1-based number of a record in index order.
  virtual int64_t GetRecNoByRecordID(int32_t SessionID, const TVLMPageItemID& RecordID,
                                     const uint8_t* RecordBuffer) = 0;
  // The address of the record at a 1-based number.
  virtual TVLMPageItemID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) = 0;
  // Walking in key order, clears the bit of every visible record whose first
  // DistinctFieldCount key columns equal those of the previous visible one.
  virtual void ApplyDistinctToRecordBitmap(int32_t SessionID, TVLMRecordBitmap* Bitmap,
                                           int32_t DistinctFieldCount) = 0;
  // State for repeated FindRecord calls, freed through FreeSearchInfo.
  virtual TVLMIndexSearchInfo* CreateSearchInfo() = 0;
  virtual void FreeSearchInfo(TVLMIndexSearchInfo* SearchInfo) = 0;
  // The next (or, with Restart, the first) record whose key satisfies
  // StartScanCondition and, when given, EndScanCondition, forward or backward
  // in key order.
  virtual bool FindRecord(int32_t SessionID, bool Restart, bool GoForward, TVLMScanSearchCondition* StartScanCondition,
                          TVLMScanSearchCondition* EndScanCondition, uint8_t* RecordBuffer,
                          TVLMPageItemID& RecordID, TVLMIndexSearchInfo* SearchInfo) = 0;
  // The records a restarted forward FindRecord over the same conditions
  // gives one by one, in the same order, handed to Visit a run at a time
  // (runs of any length, none empty). The B-tree hands over a leaf's entries
  // at once.
  using TVLMRecordRunVisitor = std::function<void(const TVLMPageItemID* Records, size_t Count)>;
  virtual void VisitRange(int32_t SessionID, TVLMScanSearchCondition& StartScanCondition,
                          TVLMScanSearchCondition* EndScanCondition, uint8_t* RecordBuffer,
                          const TVLMRecordRunVisitor& Visit);
  // Compares two records on their first IndexFieldCount key columns:
  // negative, 0, positive.
  virtual int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                              int32_t IndexFieldCount) = 0;
  // Compares the key values of two scan conditions in key order.
  virtual int32_t CompareConditions(TVLMScanSearchCondition* Condition1, TVLMScanSearchCondition* Condition2) = 0;
  // Estimated number of records within the range.
  virtual int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                            TVLMScanSearchCondition* RangeCondition1,
                                            TVLMScanSearchCondition* RangeCondition2) = 0;
  // False when a unique index already holds the record's key.
  virtual bool CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) = 0;
  // The same for replacing OldRecordBuffer by NewRecordBuffer.
  virtual bool CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                               const uint8_t* NewRecordBuffer) = 0;
  // Adds the key of the cursor's current record.
  virtual void InsertRecord(TVLMCursor* Cursor) = 0;
  // Takes the key of the cursor's current record to be entered later with
  // others, in key order; false when this index enters it now instead. Until
  // then the index lacks the key: every use of the index enters them first
  // (the manager's OpenIndex), and so does the commit of their session.
  virtual bool DeferInsertRecord(TVLMCursor* Cursor) {
    (void)Cursor;
    return false;
  }
  // Takes the key of the cursor's current record, which is about to go, to
  // be removed later with others, in key order; false when this index
  // removes it now instead. The same rules hold as for keys entered later.
  virtual bool DeferDeleteRecord(TVLMCursor* Cursor) {
    (void)Cursor;
    return false;
  }
  // Enters (or removes) the keys taken for SessionID (-1: whoever took
  // them); true when there were any. A failed entry fails every later call until the
  // session's changes are dropped.
  virtual bool FlushDeferredInserts(int32_t SessionID) {
    (void)SessionID;
    return false;
  }
  // Forgets the keys taken for SessionID: its changes are dropped.
  virtual void DropDeferredInserts(int32_t SessionID) { (void)SessionID; }
  // The session whose keys it keeps (also when their entry failed); -1
  // when it keeps none.
  virtual int32_t DeferredInsertsSession() const { return -1; }
  // Removes it.
  virtual void DeleteRecord(TVLMCursor* Cursor) = 0;
  // Called twice per update: before the record store replaces the record
  // (true) and after it (false).
  virtual void UpdateRecord(TVLMCursor* Cursor, bool BeforeNewRecordIsStored) = 0;
  // Entries per index page: the radix of bitmap numbers of index positions.
  virtual int32_t GetMaxEntriesPerPage() = 0;
  // Bytes of one leaf entry (short key and record reference), for the scan
  // cost estimates. The body here derives it from GetMaxEntriesPerPage and
  // the page size, whose node entries hold a 4-byte child number where a
  // leaf holds the 6-byte record address; an index that knows its key size
  // answers exactly.
  virtual int32_t GetEntrySize();
  // The address of the record at a position.
  virtual void GetRecordIDByIndexPosition(int32_t SessionID, TVLMKeyPath* IndexPos, TVLMPageItemID& RecordID) = 0;

private:
  // Frees the old copy of the definition and keeps a new one.
  void KeepDefinition(const TVLMIndexDef* aIndexDef);
};

// Makes a new index object of the B-tree kind on a manager.
using TVLMIndexFactory = std::unique_ptr<TVLMIndex> (*)(TVLMBaseIndexManager* IndexManager);

// Registers the B-tree unit's factory (nullptr removes it).
void SetIndexFactory(TVLMIndexFactory Factory);
TVLMIndexFactory IndexFactory();

// What the index manager needs of its table object; the table object
// implements it.
class IVLMIndexManagerTable {
public:
  // A new database-wide object id (the database object's counter).
  virtual int32_t GetNewObjectId() = 0;
  // The table's page manager, which holds the stored indexes.
  virtual TVLMPageManager* GetTablePageManager() = 0;
  // The record store's change counter.
  virtual int32_t GetRecordStoreTableState() = 0;
  // Reads a record from the record store (by address for grmCurrent) into
  // NavigationInfo's buffer and sets its GetRecordResult.
  virtual void GetStoredRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) = 0;
  // The cursor's session id, column definitions, current record and its
  // address.
  virtual int32_t GetCursorSessionID(TVLMCursor* Cursor) = 0;
  virtual const TVLMFieldDefs* GetCursorFieldDefs(TVLMCursor* Cursor) = 0;
  virtual uint8_t* GetCursorCurrentRecordBuffer(TVLMCursor* Cursor) = 0;
  virtual TVLMPageItemID GetCursorCurrentRecordID(TVLMCursor* Cursor) = 0;
  // The table object itself where it is the engine's table (TVLMTableData),
  // else nullptr; the B-tree asks at every search.
  virtual TVLMTableData* AsTableData() { return nullptr; }

protected:
  ~IVLMIndexManagerTable() = default;
};

// A value of the one counter that index managers and table objects draw
// their change stamps from: larger than every value handed out before, in
// this process, to any of them.
int64_t NewChangeStamp();

// The index matching rule: the object id of the first definition of
// IndexDefs that can serve a search or sort on FieldNames with the given
// directions ("ASC", "DESC", anything else: either) and case rules ("CASE",
// "NO_CASE", anything else: either) for session SessionID, or -1. An index
// with more columns matches on its leading ones; another session's temporary
// index never matches. FieldDefs (may be nullptr) tells which columns are
// strings: "CASE" binds only string columns. Missing lists raise 10389 to
// 10391, lists of different lengths 10276 / 10277.
// Refuses (20036), before any page is touched, an index whose node entry
// (short key and child page number) does not fit three times into a page of
// PageDataSize bytes: its tree could not split. FieldDefs (may be nullptr)
// gives the column sizes.
void CheckIndexKeySize(const TVLMIndexDef& IndexDef, const TVLMFieldDefs* FieldDefs, const TVLMPageManager* Pages);

int32_t FindIndex(const TVLMIndexDefs& IndexDefs, const std::vector<std::string>* FieldNames,
                  const std::vector<std::string>* AscDescList, const std::vector<std::string>* CaseSensitivityList,
                  int32_t SessionID, const TVLMFieldDefs* FieldDefs);
bool IsIndexExists(const TVLMIndexDefs& IndexDefs, const std::vector<std::string>* FieldNames,
                   const std::vector<std::string>* AscDescList, const std::vector<std::string>* CaseSensitivityList,
                   int32_t SessionID, const TVLMFieldDefs* FieldDefs);

class TVLMBaseIndexManager {
public:
  // The table's page manager is taken from aTableData now; temporary indexes
  // live in TempPageManager.
  TVLMBaseIndexManager(IVLMIndexManagerTable* aTableData, TVLMPageManager* TempPageManager);
  // Closes every open index.
  virtual ~TVLMBaseIndexManager();
  TVLMBaseIndexManager(const TVLMBaseIndexManager&) = delete;
  TVLMBaseIndexManager& operator=(const TVLMBaseIndexManager&) = delete;

  IVLMIndexManagerTable* TableData;
  TVLMIndexDefs IndexDefs;
  std::vector<std::unique_ptr<TVLMIndex>> OpenIndexList;
  TVLMPageManager* PageManager;
  TVLMPageManager* TemporaryPageManager;
  bool SynchronizingTemporaryIndexes = false;

  // Changes whenever an index is made, dropped, emptied, closed or rebuilt,
  // and no two managers ever share a value: with the record store's table
  // state, what a scan position kept between steps rests on.
  int64_t ChangeStamp() const { return FChangeStamp; }
  void NoteIndexChange();

  virtual void LoadMetadata(plat::os::TStream& Stream);
  // Temporary definitions are not written.
  virtual void SaveMetadata(plat::os::TStream& Stream) const;
  virtual void CreateIndexDefs(const TVLMIndexDefs& aIndexDefs);

  // The temporary page manager for a temporary index, else the table's.
  TVLMPageManager* GetPageManager(const TVLMIndex& Index) const;

  // The matching rule on IndexDefs.
  bool IsIndexExists(const std::vector<std::string>* FieldNames, const std::vector<std::string>* AscDescList,
                     const std::vector<std::string>* CaseSensitivityList, int32_t SessionID,
                     const TVLMFieldDefs* FieldDefs) const;
  int32_t FindIndex(const std::vector<std::string>* FieldNames, const std::vector<std::string>* AscDescList,
                    const std::vector<std::string>* CaseSensitivityList, int32_t SessionID,
                    const TVLMFieldDefs* FieldDefs) const;

  // Gives IndexDef a new object id, lists a copy and builds the index; the
  // list entry then holds the root page (IndexDef too). A failed build leaves
  // no definition behind. Result: the object id.
  int32_t CreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef);
  // A session's own index on the columns, named by the prefix and a new GUID.
  int32_t CreateTemporaryIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                               const std::vector<std::string>& AscDescList,
                               const std::vector<std::string>& CaseSensitivityList);
  // A matching index for the cursor's session, or a new temporary one
  // (IsCreated true).
  int32_t FindOrCreateIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                            const std::vector<std::string>& AscDescList,
                            const std::vector<std::string>& CaseSensitivityList, bool& IsCreated);
  // Builds every listed definition in list order (a new table). A failed
  // build drops that definition and every later one, none of which is built,
  // and the exception passes on.
  void CreateIndexesByIndexDefs(TVLMCursor* Cursor);

  TVLMIndex* FindOpenIndex(int32_t IndexID) const;
  // The open index, opened and cached when needed, with the keys it was
  // given to enter later entered; 20018 for an unknown id.
  TVLMIndex* OpenIndex(int32_t IndexID);
  void CloseIndex(int32_t IndexID);
  // Frees the index's pages and deletes its definition.
  void DropIndex(int32_t SessionID, int32_t IndexID);
  void EmptyIndex(int32_t SessionID, int32_t IndexID);
  void EmptyAllIndexes(int32_t SessionID);

  // A record in the order of index NavigationInfo.IndexID.
  void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                       TVLMIndexPositionCache* IndexPositionCache, int32_t TableState);

  // Index upkeep, over every definition in list order. The table object
  // calls: insert: store, InsertRecord; update: UpdateRecord(true), store,
  // UpdateRecord(false); delete: DeleteRecord, remove.
  // With InKeyOrderLater an index may keep the key to enter it with the
  // next ones in key order (FlushDeferredInserts): for a session that stores
  // many rows before it commits.
  void InsertRecord(TVLMCursor* Cursor, bool InKeyOrderLater = false);
  void UpdateRecord(TVLMCursor* Cursor, bool BeforeNewRecordIsStored);
  // With InKeyOrderLater an index may keep the key to remove it with the
  // next ones in key order, in the same way.
  void DeleteRecord(TVLMCursor* Cursor, bool InKeyOrderLater = false);
  // Enters (removes) the keys the indexes keep for SessionID; due before its
  // changes are written.
  void FlushDeferredInserts(int32_t SessionID);
  // Forgets them when the session's changes are dropped.
  void DropDeferredInserts(int32_t SessionID);
  // Enters the keys every session's indexes keep, before the index objects
  // go; answers, per session whose keys could not all be entered, why.
  std::vector<std::pair<int32_t, std::exception_ptr>> FlushAllDeferredInserts();

  // Rebuilds every temporary index whose content lags behind the record
  // store.
  void SynchronizeTemporaryIndexes(TVLMCursor* Cursor, bool& IsChanged);

  // Index columns on FieldName (without regard to case) take NewFieldName.
  void RenameField(const std::string& FieldName, const std::string& NewFieldName);

private:
  int64_t FChangeStamp = 0;
  std::unique_ptr<TVLMIndex> NewIndexObject();
  // OpenIndex without entering the keys kept for later.
  TVLMIndex* OpenIndexAsIs(int32_t IndexID);
  // Runs Change on every index in list order; a stored change counts in each
  // definition's TableState. The list entry follows the index's root. A
  // change that may be kept for later (AsIs) leaves the keys kept for later
  // where they are.
  void KeepIndexesInStep(const std::function<void(TVLMIndex&)>& Change, bool CountsChange, bool AsIs = false);
  void DeleteDefByObjectId(int32_t IndexID);
};

}  // namespace vlm
