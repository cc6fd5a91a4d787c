/*
 * Carries out the part of a table's work that does not depend on how an engine stores records. New
 * definitions get object ids and go into the managers, and each later change to them moves the
 * definitions stamp, even when it fails partway. Searches and index creation save the cursor's
 * position first and put it back unless a search succeeds. Record numbers and counts come from the
 * restricted view, the index or the engine's store, whichever governs the cursor. Some methods
 * that take the database lock call others that take it again, as SetRecNo does with
 * GetRecordCount, so its holder must be able to nest it.
 */
#include "engine/storage/tables/VLMTableData.h"

#include <algorithm>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/pages/VLMPage.h"
#include "engine/storage/schema/VLMBLOBValue.h"
#include "engine/storage/schema/VLMSession.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMDatabaseData.h"

namespace vlm {
namespace {

// Keeps a cursor's position and puts it back when the scope ends, whatever
// happens in between.
class TSavedPosition {
public:
  // A null cursor saves nothing, and the destructor then does nothing, so callers need not test
  // the cursor first.
  explicit TSavedPosition(TVLMCursor* Cursor) : FCursor(Cursor), FPos(Cursor ? Cursor->SavePosition() : nullptr) {}
  ~TSavedPosition() {
    if (!FPos) return;
    // Keep() only skips the restore. The saved position is freed either way, and only after the
    // restore has read it.
    if (FRestore) FCursor->RestorePosition(FPos);
    FCursor->FreePosition(FPos);
  }
  TSavedPosition(const TSavedPosition&) = delete;
  TSavedPosition& operator=(const TSavedPosition&) = delete;
  void Keep() { FRestore = false; }

private:
  TVLMCursor* FCursor;
  uint8_t* FPos;
  bool FRestore = true;
};

}  // namespace

TVLMTableData::TVLMTableData(TVLMDatabaseData* aDatabaseData) : DatabaseData(aDatabaseData) {
  PageManager = aDatabaseData->PageManager;
}

TVLMTableData::~TVLMTableData() {
  // The explicit order matters: left to the language, members would go in reverse order of
  // declaration, the record manager first. Here it goes last, after the managers of indexes,
  // constraints and columns.
  IndexManager.reset();
  ConstraintManager.reset();
  FieldManager.reset();
  RecordManager.reset();
}

void TVLMTableData::Lock() { DatabaseData->Lock(); }
void TVLMTableData::Unlock() { DatabaseData->Unlock(); }

// Also covers a null cursor, so methods whose cursor is optional can pass it straight in.
int32_t TVLMTableData::SessionOf(TVLMCursor* Cursor) {
  return Cursor && Cursor->Session ? Cursor->Session->SessionID : -2;
}

// ------------------------------------------------------------ managers

void TVLMTableData::CheckFieldsGiven(const TVLMFieldDefs& aFieldDefs, int32_t Native) {
  if (aFieldDefs.Count() == 0) throw EVLMException(Native, "Error creating table - no fields were specified");
}

// Object ids are drawn in this order: all columns, then all indexes, then all constraints. The
// record manager is the engine's own and is made once the definitions are in place.
void TVLMTableData::CreateManagers(TVLMFieldDefs& aFieldDefs, TVLMIndexDefs& aIndexDefs,
                                   TVLMConstraintDefs& aConstraintDefs) {
  CreateFieldManager(aFieldDefs);
  CreateIndexManager(aIndexDefs);
  CreateConstraintManager(aConstraintDefs);
  CreateRecordManager();
}

void TVLMTableData::CreateFieldManager(TVLMFieldDefs& aFieldDefs) {
  if (!FieldManager) FieldManager = std::make_unique<TVLMBaseFieldManager>(this);
  // The ids are written into the caller's definitions before Assign, so the caller's list and the
  // manager's carry the same ones. Offsets and auto-increment values are worked out afterwards,
  // from the assigned list.
  for (int32_t i = 0; i < aFieldDefs.Count(); ++i) aFieldDefs.GetDef(i)->ObjectID = GetNewObjectId();
  FieldManager->FieldDefs.Assign(aFieldDefs);
  FieldManager->RecalcFieldOffsets();
  FieldManager->InitLastAutoIncValues();
  NoteDefinitionsChange();
}

void TVLMTableData::CreateIndexManager(TVLMIndexDefs& aIndexDefs) {
  if (!IndexManager) IndexManager = std::make_unique<TVLMBaseIndexManager>(this, PageManager);
  for (int32_t i = 0; i < aIndexDefs.Count(); ++i) aIndexDefs.GetDef(i)->ObjectID = GetNewObjectId();
  IndexManager->CreateIndexDefs(aIndexDefs);
  NoteDefinitionsChange();
}

void TVLMTableData::CreateConstraintManager(TVLMConstraintDefs& aConstraintDefs) {
  // Every constraint is checked before the first id is drawn or the manager is made, so a refused
  // list leaves the table's constraints as they were.
  for (int32_t i = 0; i < aConstraintDefs.Count(); ++i) {
    const TVLMConstraintType type = aConstraintDefs.GetConstraintDef(i)->ConstraintType;
    if (type == ctFK || type > ctCheck) throw EVLMException(30058, "Not implemented yet");
  }
  if (!ConstraintManager) ConstraintManager = std::make_unique<TVLMBaseConstraintManager>(this);
  for (int32_t i = 0; i < aConstraintDefs.Count(); ++i) {
    TVLMConstraintDef* def = aConstraintDefs.GetConstraintDef(i);
    def->ObjectID = GetNewObjectId();
    // Constraints do not get their table's name from the caller. It is filled in here for the two
    // kinds that hold one, before Assign takes the definitions over.
    if (auto* single = dynamic_cast<TVLMConstraintDefNotNull*>(def)) single->TableName = TableName;
    if (auto* keyed = dynamic_cast<TVLMConstraintDefUnique*>(def)) keyed->TableName = TableName;
  }
  ConstraintManager->ConstraintDefs.Assign(aConstraintDefs);
  ConstraintManager->LinkObjectIds();
  ConstraintManager->FillConstraintAutoNames();
  NoteDefinitionsChange();
}

// Record values start at the first column's offset, so whatever the buffer holds before that
// column stays outside them. The count test must come first because column 0 is read next. It also
// catches a table without a field manager, for which GetTableFieldDefs answers an empty list.
void TVLMTableData::SetCursorRecordLayout(TVLMCursor* Cursor) {
  const TVLMFieldDefs& defs = GetTableFieldDefs();
  if (defs.Count() == 0) throw EVLMException(10131, "Error creating table - no fields were specified");
  Cursor->FieldValuesOffset = defs.GetFieldDef(0)->MemoryOffset;
  Cursor->RecordSize = defs.GetMemoryRecordBufferSize();
}

// ------------------------------------------------------------- changes

void TVLMTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
  // Inside a transaction nothing happens here: the session's page changes stay pending for the
  // transaction's own end. A table without a page manager has nothing to apply.
  if (!InTransaction && PageManager) PageManager->ApplyChanges(SessionID);
}

void TVLMTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
  if (!InTransaction && PageManager) PageManager->CancelChanges(SessionID);
}

// ----------------------------------------------------------- structure

void TVLMTableData::DeleteTable(TVLMCursor*, bool DesignMode) {
  if (!DesignMode && !CursorList.empty())
    throw EVLMException(20017, "Cannot delete table '%s'. Table is open by another dataset", {TableName});
}

// Resets the auto-increment values and empties the indexes. The records themselves are not touched
// at this level.
void TVLMTableData::EmptyTable(TVLMCursor* Cursor) {
  if (FieldManager) FieldManager->InitLastAutoIncValues();
  EmptyAllIndexes(SessionOf(Cursor));
}

// Any open cursor blocks the rename, the one passed in included, since the list is not searched
// for it.
void TVLMTableData::RenameTable(const std::string& NewTableName, TVLMCursor*) {
  if (!CursorList.empty())
    throw EVLMException(10150, "Cannot rename table '%s'. Table is open by another dataset", {TableName});
  TableName = NewTableName;
}

void TVLMTableData::OpenTable(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  // The list decides whether the table may be renamed or deleted, and whose temporary indexes are
  // rebuilt after a rollback. It holds bare pointers, so a cursor must be closed here before it is
  // destroyed.
  CursorList.push_back(Cursor);
}

void TVLMTableData::CloseTable(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  std::erase(CursorList, Cursor);
}

void TVLMTableData::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  NoteDefinitionsChange();
  // Runs on every way out, exceptions included, so a stamp read during the change can't pass for
  // the stamp of the finished state.
  TFinally changed([this] { NoteDefinitionsChange(); });
  TVLMFieldDefs& defs = FieldManager->FieldDefs;
  TVLMMetaObjectDef* def = defs.GetDefByName(FieldName);
  // Both tests come before the first write, so a refused rename changes no name.
  if (!def) throw EVLMException(30343, "Field '%s' not found", {FieldName});
  if (defs.GetDefByName(NewFieldName))
    throw EVLMException(30344, "Cannot rename field '%s'. Field '%s' already exists", {FieldName, NewFieldName});
  def->Name = NewFieldName.substr(0, 255);
  if (IndexManager) IndexManager->RenameField(FieldName, NewFieldName);
}

void TVLMTableData::AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) {
  NoteDefinitionsChange();
  TFinally changed([this] { NoteDefinitionsChange(); });
  // Declared after the stamp guard and so destroyed before it: the cursor is back in its place
  // when the stamp moves for the last time.
  TSavedPosition position(Cursor);
  IndexManager->CreateIndex(Cursor, IndexDef);
  // A temporary index, or any index made through a temporary cursor, gets no constraint. A null
  // cursor counts as not temporary.
  if (!IndexDef.Temporary && !(Cursor && Cursor->Temporary) && ConstraintManager)
    ConstraintManager->AddConstraintFromIndex(IndexDef);
}

void TVLMTableData::DeleteIndex(int32_t IndexID, TVLMCursor* Cursor) {
  NoteDefinitionsChange();
  TFinally changed([this] { NoteDefinitionsChange(); });
  if (Cursor) {
    // The definition is looked up while the index still exists, because its Temporary flag decides
    // whether a constraint has to go too. Hence the constraint is removed before the index is
    // dropped.
    const TVLMMetaObjectDef* found = IndexManager->IndexDefs.GetDefByObjectId(IndexID);
    const auto* def = static_cast<const TVLMIndexDef*>(found);
    if (def && !def->Temporary && !Cursor->Temporary && ConstraintManager)
      ConstraintManager->DeleteConstraintForIndexID(IndexID);
  }
  IndexManager->DropIndex(SessionOf(Cursor), IndexID);
}

void TVLMTableData::EmptyIndex(int32_t IndexID, int32_t SessionID) {
  TVLMDatabaseLock lock(DatabaseData);
  IndexManager->EmptyIndex(SessionID, IndexID);
}

void TVLMTableData::EmptyAllIndexes(int32_t SessionID) {
  if (IndexManager) IndexManager->EmptyAllIndexes(SessionID);
}

void TVLMTableData::DeleteAllIndexes(TVLMCursor* Cursor) {
  // Takes the first definition each time, since the list shrinks with every pass. The loop ends
  // only because DeleteIndex removes the definition it is given.
  while (IndexManager && IndexManager->IndexDefs.Count() > 0)
    DeleteIndex(IndexManager->IndexDefs.GetDef(0)->ObjectID, Cursor);
}

std::string TVLMTableData::FindOrCreateIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                             const std::vector<std::string>& AscDescList,
                                             const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) {
  TVLMDatabaseLock lock(DatabaseData);
  TSavedPosition position(Cursor);
  const int32_t session = SessionOf(Cursor);
  // Without a cursor or a session this is false, so the page changes are applied or cancelled at
  // once.
  const bool inTransaction = Cursor && Cursor->Session && Cursor->Session->InTransaction;
  try {
    const int32_t id =
        IndexManager->FindOrCreateIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
    // Only an index made here changes the definitions.
    if (IsCreated) NoteDefinitionsChange();
    const TVLMMetaObjectDef* def = IndexManager->IndexDefs.GetDefByObjectId(id);
    if (!def) throw EVLMException(10324, "Cannot find index by ID = %d", {id});
    // The name is copied out before the changes are applied, so the answer no longer depends on
    // the definition.
    std::string name = def->Name;
    ApplyChanges(session, inTransaction);
    return name;
  } catch (...) {
    // The failure may have come after definitions had changed, so the stamp moves whether or not
    // an index was made. The cursor's position is restored after this handler, still under the
    // lock, as both guards were declared before the try.
    NoteDefinitionsChange();
    CancelChanges(session, inTransaction);
    throw;
  }
}

bool TVLMTableData::IndexExists(TVLMCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList) {
  TVLMDatabaseLock lock(DatabaseData);
  return IndexManager->IsIndexExists(&FieldNamesList, &AscDescList, &CaseSensitivityList, SessionOf(Cursor),
                                     &Cursor->FieldDefs);
}

void TVLMTableData::RebuildTemporaryIndexes(int32_t SessionID) {
  if (!IndexManager) return;
  // A rollback may have dropped index pages a kept scan stood on.
  IndexManager->NoteIndexChange();
  for (TVLMCursor* cursor : CursorList) {
    // Cursors of other sessions are skipped. Passing -2 selects the cursors that have no session.
    if (SessionOf(cursor) != SessionID) continue;
    bool changed = false;
    IndexManager->SynchronizeTemporaryIndexes(cursor, changed);
  }
}

// ------------------------------------------------------------- records

void TVLMTableData::ClearBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer) {
  // Spares a table without BLOB columns the walk over its columns. For the others the virtual
  // per-column hook does the work, and its base version does nothing.
  if (!FieldManager || !FieldManager->BlobFieldsPresent()) return;
  const TVLMFieldDefs& defs = FieldManager->FieldDefs;
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (defs.GetFieldDef(i)->IsBlob()) ClearBLOBFieldInRecordBuffer(RecordBuffer, i);
}

// Checks the column and its block size, then fills the descriptor from the column's definition, so
// the stream gets the column's block size and compression whether the value is new or stored. The
// native codes raised are the engine's.
std::unique_ptr<TVLMStream> TVLMTableData::InternalCreateBlobStream(TVLMCursor* Cursor, bool ToInsert,
                                                                 int32_t FieldNo, TVLMBLOBOpenMode OpenMode) {
  TVLMDatabaseLock lock(DatabaseData);
  const TBlobStreamCodes codes = BlobStreamCodes();
  uint8_t* buffer = Cursor ? Cursor->CurrentRecordBuffer : nullptr;
  static const uint8_t kNone = 0;
  const TVLMFieldDef* def = BlobFieldDef(FieldManager.get(), FieldNo, buffer ? buffer : &kNone, codes.Column);
  if (def->BLOBBlockSize <= 0) throw EVLMException(codes.BlockSize, "Stream block size = 0 is not allowed");
  TVLMBLOBDescriptor d;
  d.BlockSize = def->BLOBBlockSize;
  d.CompressionAlgorithm = def->BLOBCompressionAlgorithm;
  d.CompressionMode = def->BLOBCompressionMode;
  // A write ignores the old value, and a missing buffer or a NULL column has none, so all three
  // get an empty stream. The buffer test must stand before the NULL test, which reads the buffer.
  if (OpenMode == bomWrite || !buffer || IsRecordFieldNull(buffer, FieldNo)) return NewBlobStream(d);
  return OpenStoredBlobStream(Cursor, ToInsert, buffer, FieldNo, d);
}

std::unique_ptr<TVLMStream> TVLMTableData::NewBlobStream(const TVLMBLOBDescriptor& D) const {
  // The null pointer with size 0 marks a value that is new. StoredBlobStream must never pass the
  // same pair.
  return std::make_unique<TVLMMemoryBLOBStream>(DisableTempFiles, D, nullptr, 0);
}

// A Size of 0 or -1 gives the address of a static byte and length 0, so the pointer is not null
// and stays valid after the call.
std::unique_ptr<TVLMStream> TVLMTableData::StoredBlobStream(const TVLMBLOBDescriptor& D, const uint8_t* StoredForm,
                                                            int64_t Size) const {
  // A stored form of no bytes is still a value, not a new one.
  static const uint8_t kEmpty = 0;
  return std::make_unique<TVLMMemoryBLOBStream>(DisableTempFiles, D, Size > 0 ? StoredForm : &kEmpty,
                                                std::max<int64_t>(Size, 0));
}

TVLMGetRecordResult TVLMTableData::GetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode GetRecordMode) {
  // An empty table answers end of file for every mode, grmCurrent included, without any
  // navigation.
  if (RecordManager && RecordManager->RecordCount == 0) return grrEOF;
  // Frees the DISTINCT buffer on every way out, whether by the error return, after navigation or
  // by an exception. The null test covers calls that never allocate it.
  struct TDistinctBuffer {
    TVLMCursor* Cursor;
    ~TDistinctBuffer() {
      if (Cursor->DistinctRecordBuffer) Cursor->FreeRecordBuffer(Cursor->DistinctRecordBuffer);
    }
  } distinct{Cursor};
  // A DISTINCT step needs the values of the record it leaves, so that record is read into its own
  // buffer first. Before the first or after the last record there is none to leave, and grmCurrent
  // does not step.
  if (Cursor->IsDistinctApplied() && GetRecordMode != grmCurrent && !Cursor->FirstPosition &&
      !Cursor->LastPosition) {
    Cursor->DistinctRecordBuffer = Cursor->AllocateRecordBuffer();
    TVLMNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = Cursor->CurrentRecordID;
    info.RecordBuffer = Cursor->DistinctRecordBuffer;
    GetStoredRecordBuffer(SessionOf(Cursor), info);
    if (info.GetRecordResult == grrError) return grrError;
  }
  return NavigateCursor(Cursor, GetRecordMode, false);
}

// Searches forward from the start of the cursor's view, not from its current record. If nothing
// matches or the search raises, the saved position comes back. On success the cursor moves to the
// match and its record is read.
bool TVLMTableData::Locate(TVLMCursor* Cursor, IVLMScanExpression* SearchExpression) {
  if (!SearchExpression) throw EVLMException(10272, "Nil pointer occured");
  TVLMDatabaseLock lock(DatabaseData);
  TSavedPosition position(Cursor);
  TVLMPageItemID found{-1, 0};
  if (!FindRecordByConditions(Cursor, SearchExpression, false, nullptr, found, true, true, nullptr)) return false;
  position.Keep();
  // Both flags must go, or the cursor would still count as standing before the first or after the
  // last record, and GetRecNo would answer -1.
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  Cursor->CurrentRecordID = found;
  GetRecordBuffer(Cursor, grmCurrent);
  return true;
}

// Works like Locate, but with the key in the cursor's key buffer and the cursor's index in place
// of an expression. It only sets the record id: the record itself is not read, so the caller has
// to fetch it.
bool TVLMTableData::FindKey(TVLMCursor* Cursor, TVLMSearchCondition SearchCondition) {
  TVLMDatabaseLock lock(DatabaseData);
  TSavedPosition position(Cursor);
  TVLMScanSearchCondition condition(true);
  condition.Condition = SearchCondition;
  condition.KeyFieldCount = Cursor->KeyFieldCount;
  condition.KeyRecordBuffer = Cursor->KeyBuffer;
  condition.KeyRecordBufferSize = Cursor->KeyBufferSize;
  condition.IndexID = Cursor->IndexID;
  TVLMPageItemID found{-1, 0};
  if (!FindRecordByConditions(Cursor, nullptr, false, nullptr, found, true, true, &condition)) return false;
  position.Keep();
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  Cursor->CurrentRecordID = found;
  return true;
}

int64_t TVLMTableData::GetRecordCount(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (Cursor->IsViewRestricted()) return GetVisibleRecordCount(Cursor);
  return InternalGetRecordCount(Cursor);
}

void TVLMTableData::SetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMDatabaseLock lock(DatabaseData);
  const int64_t count = GetRecordCount(Cursor);
  if (count == 0) return;
  // Numbers start at 1, and one past the end means the last record: with 10 records, 15 becomes
  // 10. An empty table or view has already returned, leaving the cursor untouched.
  if (RecNo >= count) RecNo = count;
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  // The restricted view is tested before the index, because its numbers count visible records
  // only. GetRecNo chooses in the same order, so that a number read there leads back to the same
  // record here.
  if (Cursor->IsViewRestricted()) {
    Cursor->CurrentRecordID = GetVisibleRecordIDByRecNo(Cursor, RecNo);
  } else if (Cursor->IsIndexApplied()) {
    Cursor->CurrentRecordID = IndexManager->OpenIndex(Cursor->IndexID)->GetRecordIDByRecNo(SessionOf(Cursor), RecNo);
  } else {
    InternalSetRecNo(Cursor, RecNo);
  }
}

// Answers the cursor's place counted from 1, or -1 when it stands on no record, nothing is visible
// or the record can't be read.
int64_t TVLMTableData::GetRecNo(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (Cursor->FirstPosition || Cursor->LastPosition) return -1;
  const int64_t count = GetRecordCount(Cursor);
  if (count == 0) return -1;
  if (Cursor->IsViewRestricted()) return GetVisibleRecNo(Cursor, Cursor->CurrentRecordID);
  if (!Cursor->IsIndexApplied()) return InternalGetRecNo(Cursor);
  // The index search needs the record's stored values to find its key. They are read into a
  // scratch buffer, so the cursor's own buffer, which may hold unsaved edits, stays as it is.
  uint8_t* scratch = Cursor->AllocateRecordBuffer();
  struct TFree {
    TVLMCursor* c;
    uint8_t*& b;
    ~TFree() { c->FreeRecordBuffer(b); }
  } freeScratch{Cursor, scratch};
  TVLMNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = Cursor->CurrentRecordID;
  info.RecordBuffer = scratch;
  GetStoredRecordBuffer(SessionOf(Cursor), info);
  if (info.GetRecordResult != grrOK) return -1;
  TVLMIndex* index = IndexManager->OpenIndex(Cursor->IndexID);
  // The index holds one entry per record, so a record on its last leaf is
  // numbered from the end: the count less the entries after it on that
  // leaf. The count was read above under the lock that still holds (the
  // table's shared lock when other processes share the file), so a record
  // committed meanwhile is in both or in neither. On the first leaf the
  // entry's place is the number; elsewhere the leaves to the left are
  // counted.
  TVLMKeyPath path;
  // An empty path has no leaf, and the item at Count - 1 read below would lie before the array.
  if (!index->GetIndexPosition(SessionOf(Cursor), Cursor->CurrentRecordID, scratch, &path) || path.Count <= 0)
    return -1;
  // A leaf is the first if each level above it was left by entry 0, and the last if each was left
  // by its final entry. In a tree of a single leaf the loop does not run and both hold.
  bool firstLeaf = true, lastLeaf = true;
  for (int32_t level = 0; level + 1 < path.Count; ++level) {
    firstLeaf = firstLeaf && path.Items[level].EntryNo == 0;
    lastLeaf = lastLeaf && path.Items[level].EntryNo == path.Items[level].EntryCount - 1;
  }
  const TVLMKeyPathItem& leaf = path.Items[path.Count - 1];
  // With 100 records and entry 1 of 5 on the last leaf, 3 entries follow, so the number is 100 -
  // (5 - 1 - 1) = 97. On the first leaf, entry 1 is number 2. In a single leaf of 5, both formulas
  // give 2, so the order of the two tests does not matter.
  if (lastLeaf) return count - (int64_t{leaf.EntryCount} - 1 - leaf.EntryNo);
  if (firstLeaf) return int64_t{leaf.EntryNo} + 1;
  return index->GetRecNoByRecordID(SessionOf(Cursor), Cursor->CurrentRecordID, scratch);
}

// ------------------------------------------- what the managers need

int32_t TVLMTableData::GetNewObjectId() { return DatabaseData->GetNewObjectId(); }

// A table without a record manager reports grrError in the navigation info and raises nothing, so
// callers must look at the result before using the buffer.
void TVLMTableData::GetStoredRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  if (!RecordManager) {
    NavigationInfo.GetRecordResult = grrError;
    return;
  }
  RecordManager->GetRecordBuffer(SessionID, NavigationInfo);
}

int32_t TVLMTableData::GetCursorSessionID(TVLMCursor* Cursor) { return SessionOf(Cursor); }
const TVLMFieldDefs* TVLMTableData::GetCursorFieldDefs(TVLMCursor* Cursor) { return &Cursor->FieldDefs; }
uint8_t* TVLMTableData::GetCursorCurrentRecordBuffer(TVLMCursor* Cursor) { return Cursor->CurrentRecordBuffer; }
TVLMPageItemID TVLMTableData::GetCursorCurrentRecordID(TVLMCursor* Cursor) { return Cursor->CurrentRecordID; }

// The result is a reference, so a table without a field manager needs an empty list that outlives
// the call. The static one serves all such tables.
const TVLMFieldDefs& TVLMTableData::GetTableFieldDefs() {
  static const TVLMFieldDefs kNone;
  return FieldManager ? FieldManager->FieldDefs : kNone;
}

const TVLMIndexDefs& TVLMTableData::GetTableIndexDefs() {
  static const TVLMIndexDefs kNone;
  return IndexManager ? IndexManager->IndexDefs : kNone;
}

bool TVLMTableData::IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID, const uint8_t* NewRecordBuffer,
                                             const uint8_t* OldRecordBuffer, bool ToInsert,
                                             const TVLMPageItemID&) {
  // Without records there can be no duplicate, so the index isn't even opened.
  if (!RecordManager || RecordManager->RecordCount == 0) return false;
  TVLMIndex* index = IndexManager->OpenIndex(IndexID);
  // The index answers whether the record may go in, so the answer is turned round: true means the
  // constraint is violated. The old record is looked at only for an update.
  return ToInsert ? !index->CanInsertRecord(SessionID, NewRecordBuffer)
                  : !index->CanUpdateRecord(SessionID, OldRecordBuffer, NewRecordBuffer);
}

TVLMConstraintDef* TVLMTableData::CreateConstraintFromIndexDef(const TVLMIndexDef& IndexDef,
                                                               TVLMConstraintDefs& ConstraintDefs) {
  return ConstraintFromIndexDef(IndexDef, ConstraintDefs);
}

// Primary is tested first, so an index that is both primary and unique becomes a primary key. A
// plain index returns before anything is added to ConstraintDefs.
TVLMConstraintDef* ConstraintFromIndexDef(const TVLMIndexDef& IndexDef, TVLMConstraintDefs& ConstraintDefs) {
  TVLMConstraintDefUnique* def;
  std::string name;
  if (IndexDef.Primary) {
    def = ConstraintDefs.AddPK();
    name = "C_PK";
  } else if (IndexDef.Unique) {
    def = ConstraintDefs.AddUnique();
    name = "C_Unique";
  } else {
    return nullptr;
  }
  def->IndexName = IndexDef.Name;
  def->IndexObjectID = IndexDef.ObjectID;
  // Columns keep the index's order in both the list and the name: a unique index on City and
  // Street gives C_Unique$City$Street. The name is cut to 255 characters, the column list is not.
  for (const auto& column : IndexDef.Columns) {
    def->Columns.push_back({column->FieldName, -1});
    name += "$" + column->FieldName;
  }
  def->Name = name.substr(0, 255);
  return def;
}

}  // namespace vlm
