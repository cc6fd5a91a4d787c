/*
 * Lets a session read and change the rows of one table through a table-data object, adding locks
 * and checks for changes made by others. Opening attaches the table object and copies its
 * definitions; closing gives back the locks and drops those copies. A row change starts with an
 * edit that locks, re-reads and compares the record, and ends with a post or a cancel that
 * releases the edit's locks. Expected conflicts are reported in ErrorCode, while misuse and engine
 * failures are raised. FDiskTable is null for tables that are not on disk, and those skip the
 * table and record locks.
 */
#include "engine/components/VLMLocalCursor.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <typeinfo>
#include <utility>

#include "engine/components/VLMLocalSession.h"
#include "engine/foundation/VLMCast.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/storage/tables/VLMDatabaseData.h"
#include "engine/storage/engines/VLMDiskDatabase.h"
#include "engine/storage/engines/VLMDiskTable.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "engine/storage/tables/VLMIndexManager.h"
#include "engine/storage/tables/VLMTableData.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "platform/os/Sleep.h"

namespace vlm {

namespace {

// Flag byte that PostBody stores behind the record address in the buffer of a row it has just
// inserted.
constexpr uint8_t kBookmarkInserted = 3;

// Runs Body, then Release, which also runs when Body raises; the exception
// of Body is the one that passes on.
template <class B, class R>
void RunThenRelease(B&& Body, R&& Release) {
  try {
    Body();
  } catch (...) {
    try {
      Release();
    } catch (...) {
    }
    throw;
  }
  // Stands outside the try, so an exception of Release after a successful Body reaches the caller
  // and Release is not run a second time.
  Release();
}

// A change of many rows at once (Change, answering -1 when it cannot be
// made so) in a multi-user session, under the table lock a change of each
// row takes, held as long as theirs: to the end of the transaction, else of
// the change. -1 when the lock is not free at once.
template <class C>
int64_t UnderRowChangeTableLock(TVLMDiskTableData& Table, int32_t SessionID, bool InTransaction, C&& Change) {
  const TVLMLockType tableLock = InTransaction ? ltXIRW : ltRW;
  if (!Table.LockTable(SessionID, tableLock, 1, 0, true)) return -1;
  int64_t rows = -1;
  // If Change raises, the ltRW lock still goes back before the exception passes on. The ltXIRW
  // lock of a transaction is left in place on both paths.
  RunThenRelease([&] { rows = Change(); },
                 [&] {
                   if (!InTransaction) Table.UnlockTable(SessionID, ltRW, false);
                 });
  return rows;
}

}  // namespace

// Holds the table-data lock from construction to destruction; post and
// delete let go of it for the sleeps between their single tries.
class TVLMLocalCursor::TTableDataGuard {
public:
  // The cursor must keep its table attached while a guard lives: LockTableData and UnlockTableData
  // raise when FTableData is null, and an exception leaving the destructor would end the process.
  explicit TTableDataGuard(TVLMLocalCursor& Cursor) : FCursor(Cursor) { FCursor.LockTableData(); }
  ~TTableDataGuard() {
    // FHeld is false when an exception left between Release and Take; unlocking again here would
    // release a lock this guard no longer has.
    if (FHeld) FCursor.UnlockTableData();
  }
  TTableDataGuard(const TTableDataGuard&) = delete;
  TTableDataGuard& operator=(const TTableDataGuard&) = delete;
  void Release() {
    FCursor.UnlockTableData();
    FHeld = false;
  }
  void Take() {
    FCursor.LockTableData();
    // Set after the lock call, so a Take that raises leaves nothing for the destructor to unlock.
    FHeld = true;
  }

private:
  TVLMLocalCursor& FCursor;
  bool FHeld = true;
};

TVLMLocalCursor::TVLMLocalCursor() { IndexPositionCache = std::make_shared<TVLMIndexPositionCache>(); }

TVLMLocalCursor::~TVLMLocalCursor() {
  try {
    CloseTable();
  } catch (...) {
    // A destructor reports nothing; the table object is gone from the cursor.
  }
}

// ---------------------------------------------------------------- helpers

TVLMDatabaseData* TVLMLocalCursor::SessionDatabase() {
  auto* local = CastVia<IVLMLocalSession, TVLMLocalSession>(Session);
  TVLMDatabaseData* database = local ? local->DatabaseData() : nullptr;
  // Reached both for a session of another class and for a local session without a database.
  // FDatabaseData is assigned only after this check, so a failed call leaves its earlier value.
  if (!database) RaiseServiceError(VLMErrCursorSessionNotConnected, {TableName});
  FDatabaseData = database;
  return database;
}

TVLMTableData& TVLMLocalCursor::OpenTableData(const char* What) {
  if (!FTableData) RaiseServiceError(VLMErrCursorNotOpen, {What});
  return *FTableData;
}

// The entry for the reading methods. It works like OpenTableData, but also turns a pending read
// operation into a real table lock at the first read, so an operation that reads nothing takes no
// lock.
TVLMTableData& TVLMLocalCursor::OpenTableForRead(const char* What) {
  TVLMTableData& table = OpenTableData(What);
  if (FReadOperation == TReadOperationLock::Pending) TakeReadOperationLock();
  return table;
}

// ------------------------------------------------ reading operations

void TVLMLocalCursor::BeginReadOperation() noexcept {
  // Read operations go from None to Pending here, to Held or Refused at the first read, and back
  // to None in EndReadOperation. A second Begin leaves a Held or Refused state alone; there is no
  // nesting count, so one End finishes the operation.
  if (FReadOperation == TReadOperationLock::None) FReadOperation = TReadOperationLock::Pending;
}

void TVLMLocalCursor::TakeReadOperationLock() noexcept {
  // Set before anything can fail: without a disk table, with the lock refused or after an
  // exception the state stays Refused, and later reads of the same operation do not try again.
  FReadOperation = TReadOperationLock::Refused;
  if (!FDiskTable) return;
  try {
    TTableDataGuard guard(*this);
    // One try: a lock that another session keeps from us now is left to
    // the reads, which wait for it as they always did.
    if (FDiskTable->LockTable(SessionID(), ltS, 1, 0, true)) FReadOperation = TReadOperationLock::Held;
  } catch (...) {
  }
}

void TVLMLocalCursor::TakeReadOperationLockNow() noexcept {
  // Takes the lock ahead of the first read. Without a disk table the state stays Pending rather
  // than becoming Refused, so that a table attached later can still get its lock from
  // OpenTableForRead.
  if (FReadOperation == TReadOperationLock::Pending && FDiskTable) TakeReadOperationLock();
}

void TVLMLocalCursor::EndReadOperation() noexcept {
  // The state goes back to None before the unlock, so a failing unlock cannot leave the cursor
  // believing it still holds the lock, and a second call finds nothing to do.
  const bool held = std::exchange(FReadOperation, TReadOperationLock::None) == TReadOperationLock::Held;
  if (!held || !FDiskTable) return;
  try {
    TTableDataGuard guard(*this);
    FDiskTable->UnlockTable(SessionID(), ltS, true);
  } catch (...) {
  }
}

int32_t TVLMLocalCursor::SessionID() const { return Session ? Session->SessionID : -2; }
bool TVLMLocalCursor::MultiUser() const { return Session && Session->MultiUser; }
bool TVLMLocalCursor::InTransaction() const { return Session && Session->InTransaction; }
bool TVLMLocalCursor::IsTemporaryTable() const { return FTemporaryTable; }

void TVLMLocalCursor::FreeIfUnused(TVLMTableData* aTableData) {
  // Only a disk table object is given up; the database finds it before it
  // touches it, so one that a delete freed already is left alone.
  if (dynamic_cast<TVLMDiskDatabaseData*>(FDatabaseData)) FDatabaseData->FreeTableDataIfUnused(aTableData);
}

TVLMTableData* TVLMLocalCursor::FindTableData(bool CreateForDisk) {
  TVLMTableData* table = FDatabaseData->FindTableData(this);
  // Only a disk database gets a new table object here. For other databases null comes back, which
  // OpenTableByFieldDefs reports as a table not found.
  if (!table && CreateForDisk && dynamic_cast<TVLMDiskDatabaseData*>(FDatabaseData))
    table = FDatabaseData->CreateTableData(this);
  return table;
}

void TVLMLocalCursor::RefreshDefinitionCopies() {
  // Runs after an index change, under the database lock the caller holds. FIndexDefsStamp is not
  // renewed, so once the table's stamp has moved CloseTable does not offer these copies to the
  // next open.
  IndexDefs.Assign(FTableData->GetTableIndexDefs());
  if (FTableData->ConstraintManager) ConstraintDefs.Assign(FTableData->ConstraintManager->ConstraintDefs);
  // The current index may be the one that went.
  SetIndexName(IndexName);
}

std::vector<std::string> TVLMLocalCursor::PhysicalFieldNames(const std::vector<std::string>& FieldNamesList) const {
  std::vector<std::string> names = FieldNamesList;
  for (std::string& name : names) {
    // A physical name wins over a visible column of the same name. Otherwise a visible name is
    // replaced by the column it refers to: a visible Total with FieldNoReference 2 becomes the
    // name of FieldDefs entry 2. A name found in neither list passes through unchanged for the
    // table to judge.
    if (FieldDefs.GetDefByName(name)) continue;
    const TVLMFieldDef* visible = VisibleFieldDefs.GetFieldDefByName(name);
    if (visible && visible->FieldNoReference >= 0 && visible->FieldNoReference < FieldDefs.Count())
      name = FieldDefs.GetFieldDef(visible->FieldNoReference)->Name;
  }
  return names;
}

TVLMPageItemID TVLMLocalCursor::BookmarkRecordID(const uint8_t* RecordBuffer) const {
  // Without a buffer the answer is the address -1, 0. The bytes are copied rather than read
  // through a cast pointer, since their place in the buffer need not be aligned for the type.
  TVLMPageItemID id{-1, 0};
  if (RecordBuffer) std::memcpy(&id, RecordBuffer + BookmarkOffset, sizeof(id));
  return id;
}

void TVLMLocalCursor::SetBookmark(uint8_t* RecordBuffer, const TVLMPageItemID& RecordID, uint8_t Flag) const {
  // The bookmark lies directly behind the record: the address at BookmarkOffset, then one flag
  // byte. BookmarkOffset therefore also serves as the length of the record's own bytes wherever
  // records are compared or copied.
  std::memcpy(RecordBuffer + BookmarkOffset, &RecordID, sizeof(RecordID));
  RecordBuffer[BookmarkOffset + sizeof(RecordID)] = Flag;
}

// Reads the record at CurrentRecordID from the store into CurrentRecordBuffer, after putting the
// buffer's former content into FSaved. Afterwards the two hold the stored and the caller's version
// side by side for SameAsStored. False means the record could not be read; the caller then has to
// call RestoreSaved itself, whereas on an exception the buffer is put back here.
bool TVLMLocalCursor::ReReadCurrent() {
  if (!CurrentRecordBuffer) throw EVLMException(VLMErrNoEditRecordBuffer.Code, VLMErrNoEditRecordBuffer.Text);
  const auto size = static_cast<size_t>(RecordBufferSize);
  // FSaved grows but does not shrink, so its size may exceed the current record buffer.
  // RestoreSaved goes by RecordBufferSize for that reason and not by the vector's size.
  if (FSaved.size() < size) FSaved.resize(size);
  std::memcpy(FSaved.data(), CurrentRecordBuffer, size);
  ++FStoredRecordReads;
  // The record is read by its address, not relative to an end.
  FirstPosition = false;
  LastPosition = false;
  try {
    return FTableData->GetRecordBuffer(this, grmCurrent) == grrOK;
  } catch (...) {
    RestoreSaved();
    throw;
  }
}

void TVLMLocalCursor::RestoreSaved() {
  // Needs a preceding ReReadCurrent with the same RecordBufferSize. The copy covers the whole
  // buffer, so the bookmark returns together with the field values.
  std::memcpy(CurrentRecordBuffer, FSaved.data(), static_cast<size_t>(RecordBufferSize));
}

void TVLMLocalCursor::ClearBytesWithoutValue(uint8_t* RecordBuffer) {
  ClearStringFieldsGarbage(RecordBuffer);
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    // A set bit means the column is null. Its data bytes may still hold an old value: two nulls,
    // one over a leftover 7 and one over 0, would differ byte by byte, and compare as equal once
    // both are zeroed.
    if (!GetBufferBit(i, RecordBuffer)) continue;
    const TVLMFieldDef* def = FieldDefs.GetFieldDef(i);
    std::memset(RecordBuffer + def->MemoryOffset, 0, static_cast<size_t>(def->MemoryDataSize));
  }
}

// CurrentRecordBuffer must hold the stored version here, so the call belongs between ReReadCurrent
// and RestoreSaved. RecordBuffer is the version seen earlier. The bookmark is left out of the
// comparison.
bool TVLMLocalCursor::SameAsStored(const uint8_t* RecordBuffer) {
  // The field manager compares stored bytes; copies of both records without
  // the bytes that hold no value make that a comparison of values.
  const auto size = static_cast<size_t>(BookmarkOffset);
  // Equal bytes hold equal values: the usual case, a record nobody changed,
  // needs no cleaned copies.
  if (std::memcmp(CurrentRecordBuffer, RecordBuffer, size) == 0) return true;
  // Cleaning works on copies because CurrentRecordBuffer can stay the cursor's record after an
  // edit, and RecordBuffer may be FSaved, which RestoreSaved copies back.
  FCompared[0].assign(CurrentRecordBuffer, CurrentRecordBuffer + size);
  FCompared[1].assign(RecordBuffer, RecordBuffer + size);
  for (std::vector<uint8_t>& copy : FCompared) ClearBytesWithoutValue(copy.data());
  return FTableData->FieldManager->CompareRecordBuffers(FCompared[0].data(), FCompared[1].data());
}

// ------------------------------------------------- tables and structure

void TVLMLocalCursor::CreateTable(TVLMFieldDefs& NewFieldDefs, TVLMIndexDefs& NewIndexDefs,
                                  TVLMConstraintDefs& NewConstraintDefs) {
  TVLMDatabaseData* database = SessionDatabase();
  TVLMDatabaseLock lock(database);
  CloseTable();
  // Declared after the database lock and so destroyed before it: the closing on every way out,
  // exceptions included, still happens under that lock.
  TFinally close([this] { CloseTable(); });
  // Creating replaces the table of that name.
  if (database->TableExists(TableName)) DeleteTable();
  FDatabaseData = database;
  // Asked before FindOrCreateTableData, since afterwards an object made here looks like one that
  // was there already. When the creation fails, a non-disk object is freed only if it was made
  // here.
  const bool existed = database->FindTableData(this) != nullptr;
  TVLMTableData* table = database->FindOrCreateTableData(this);
  if (!table) throw EVLMException(20151, "Pointer is nil");
  if (auto* disk = dynamic_cast<TVLMDiskTableData*>(table)) disk->ReleaseKept();
  // The index builds measure their keys against the cursor's columns.
  FieldDefs.Assign(NewFieldDefs);
  FieldDefs.RecalcFieldOffsets();
  try {
    table->CreateTable(this, NewFieldDefs, NewIndexDefs, NewConstraintDefs);
  } catch (...) {
    // A table object made for this table must not stay behind as a table
    // that was never created.
    if (dynamic_cast<TVLMDiskTableData*>(table))
      FreeIfUnused(table);
    else if (!existed)
      database->FreeTableDataIfUnused(table);
    throw;
  }
  // The disk table object closed its files; the next open reads them anew.
  FreeIfUnused(table);
}

// The common frame of DeleteTable, EmptyTable and RenameTable. The cursor is closed first, the
// table must exist (MissingCode otherwise), Check may veto by raising, and Operation then runs on
// a table object (NoObjectCode if there is none). The database lock spans all of it, so the
// existence test still holds when Operation starts.
void TVLMLocalCursor::RunOnStoredTable(int32_t MissingCode, int32_t NoObjectCode, const std::function<void()>& Check,
                                       const std::function<void(TVLMTableData&)>& Operation) {
  TVLMDatabaseData* database = SessionDatabase();
  TVLMDatabaseLock lock(database);
  CloseTable();
  TFinally close([this] { CloseTable(); });
  FDatabaseData = database;
  if (!database->TableExists(TableName)) throw EVLMException(MissingCode, "Table '%s' not found", {TableName});
  if (Check) Check();
  TVLMTableData* table = database->FindOrCreateTableData(this);
  if (!table) throw EVLMException(NoObjectCode, "Table not found, table name = %s", {TableName});
  // A disk table object is made for the operation and given up after it;
  // the others stay with their database, which frees them on delete. One
  // that a close kept starts from the file like a new one.
  auto* diskTable = dynamic_cast<TVLMDiskTableData*>(table);
  if (diskTable) diskTable->ReleaseKept();
  const bool disk = diskTable != nullptr;
  // The guards run in reverse order: first this one gives up the disk table object, then the
  // cursor is closed, and the database lock goes last.
  TFinally release([&] {
    if (disk) FreeIfUnused(table);
  });
  Operation(*table);
}

void TVLMLocalCursor::DeleteTable() {
  RunOnStoredTable(20132, 10027, nullptr, [this](TVLMTableData& Table) {
    // The session forgets the last autoincrement values of the columns.
    std::vector<int32_t> columnIDs;
    // The IDs are gathered before the deletion, because the column definitions belong to the table
    // object that the deletion may free.
    auto collect = [&] {
      const TVLMFieldDefs& columns = Table.GetTableFieldDefs();
      for (int32_t i = 0; i < columns.Count(); ++i) columnIDs.push_back(columns.GetDef(i)->ObjectID);
    };
    // With a FieldManager the columns are already loaded, and a table that is not on disk has no
    // file to read them from.
    if (Table.FieldManager || !dynamic_cast<TVLMDiskTableData*>(&Table)) {
      collect();
    } else {
      // A stored table nobody has open: its columns are read from the file.
      Table.OpenTable(this);
      // The guard ends with this block, so this cursor has the table closed again before the
      // database is asked to delete it, also when collecting raises.
      TFinally closeAgain([&] { Table.CloseTable(this); });
      collect();
    }
    for (int32_t id : columnIDs) Session->DeleteObject(id);
    // The database frees the table object once no cursor has it open.
    Table.DatabaseData->DeleteTable(&Table, this, IsDesignMode);
  });
}

void TVLMLocalCursor::EmptyTable() {
  RunOnStoredTable(20133, 10073, nullptr, [this](TVLMTableData& Table) { Table.EmptyTable(this); });
}

void TVLMLocalCursor::RenameTable(const std::string& NewTableName) {
  auto check = [&] {
    // Changing just the case, Orders to ORDERS, skips the existence test, which could otherwise
    // find the table itself. Orders to Orders skips it too and is then refused by the next test.
    const bool caseOnly = SameUpperName(NewTableName, plat::os::AnsiUpperCase(TableName));
    if (!caseOnly && FDatabaseData->TableExists(NewTableName))
      throw EVLMException(30451, "Table %s already exists", {NewTableName});
    if (NewTableName == TableName) throw EVLMException(30452, "Cannot rename table '%s' into itself", {TableName});
  };
  // A disk table object keeps the old name: it is given up, and the next
  // open makes one under the new name.
  RunOnStoredTable(20134, 10151, check,
                   [&](TVLMTableData& Table) { Table.RenameTable(NewTableName, this); });
  // Assigned after the operation has succeeded: RunOnStoredTable looks the table up by the old
  // TableName, and a failed rename leaves that name standing.
  TableName = NewTableName;
}

void TVLMLocalCursor::InternalInitFieldDefs() {
  const TVLMFieldDefs* columns = FTableData ? &FTableData->GetTableFieldDefs() : nullptr;
  if (columns) {
    FieldDefs.Assign(*columns);
  } else {
    FieldDefs.Clear();
  }
  FieldDefs.RecalcFieldOffsets();
  InitRecordLayout();
  // While a projection is being set, VisibleFieldDefs belong to that projection and stay.
  // Otherwise visible column i refers to physical column i, the mapping that PhysicalFieldNames
  // and CopyFieldValue rely on.
  if (!SettingProjection) {
    VisibleFieldDefs.Assign(FieldDefs);
    for (int32_t i = 0; i < VisibleFieldDefs.Count(); ++i) VisibleFieldDefs.GetFieldDef(i)->FieldNoReference = i;
  }
  if (FTableData && FTableData->ConstraintManager) {
    ConstraintDefs.Assign(FTableData->ConstraintManager->ConstraintDefs);
  } else {
    ConstraintDefs.Clear();
  }
}

// The caller holds the database lock. FTableData is set after the table object's OpenTable has
// succeeded, so a failure there leaves the cursor unattached and the caller decides what becomes
// of the object.
void TVLMLocalCursor::AttachTable(TVLMTableData* aTableData) {
  aTableData->IsRepairing = IsRepairing;
  aTableData->OpenTable(this);
  FTableData = aTableData;
  // Null for a table that is not on disk; the locking code of this class tests this pointer to
  // decide whether table and record locks apply.
  FDiskTable = CastVia<TVLMDiskTableData, TVLMDiskTableData>(aTableData);
  // A table of a disk database, the usual case, is told apart by its class
  // alone: the cast that fails searches the whole class hierarchy.
  const TVLMDatabaseData* database = aTableData->DatabaseData;
  FTemporaryTable = database && typeid(*database) != typeid(TVLMDiskDatabaseData) &&
                    dynamic_cast<const TVLMTemporaryDatabaseData*>(database) != nullptr;
  FirstPosition = true;
  LastPosition = false;
  TakeIndexDefs(*aTableData);
  SetIndexName(IndexName);
  BLOBStreams.clear();
  // Made over the table on first use.
  RecordBitmap.reset();
  IsOpen = true;
}

void TVLMLocalCursor::TakeIndexDefs(TVLMTableData& Table) {
  // The kept state is cleared as it is read, so it serves one open at most. Otherwise a later open
  // could take definitions from the spare list that have been used for something else meanwhile.
  const size_t kept = std::exchange(FKeptIndexDefCount, 0);
  const int64_t stamp = Table.DefinitionsStamp();
  if (std::exchange(FKeptIndexDefsTable, nullptr) == &Table && FKeptIndexDefsStamp == stamp && IndexDefs.Count() == 0 &&
      kept <= FSpareIndexDefs.size()) {
    // Nothing changed the table's definitions since they were copied (the
    // stamp never comes back, not even for another table object at the
    // same address).
    const auto first = FSpareIndexDefs.end() - static_cast<std::ptrdiff_t>(kept);
    IndexDefs.DefsList.insert(IndexDefs.DefsList.end(), std::make_move_iterator(first),
                              std::make_move_iterator(FSpareIndexDefs.end()));
    FSpareIndexDefs.erase(first, FSpareIndexDefs.end());
  } else {
    IndexDefs.Assign(Table.GetTableIndexDefs(), FSpareIndexDefs);
  }
  // CloseTable compares this stamp with the table's own to learn whether IndexDefs are still a
  // true copy.
  FIndexDefsStamp = stamp;
}

void TVLMLocalCursor::OpenTableByFieldDefs(TVLMFieldDefs&, TVLMIndexDefs&, TVLMConstraintDefs&) {
  // A call with a table already attached changes nothing. Unlike OpenTable, this way of opening
  // does not run InternalInitFieldDefs.
  if (FTableData) return;
  TVLMDatabaseData* database = SessionDatabase();
  TVLMDatabaseLock lock(database);
  TVLMTableData* table = FindTableData(true);
  if (!table) throw EVLMException(10028, "Table not found, table name = %s", {TableName});
  try {
    AttachTable(table);
  } catch (...) {
    // The object may have been made just above for this open; after a failure it would otherwise
    // stay in the database without a user.
    FreeIfUnused(table);
    throw;
  }
}

void TVLMLocalCursor::OpenTable(TVLMTableData* aTableData) {
  if (!aTableData) throw EVLMException(20151, "Pointer is nil");
  TVLMDatabaseLock lock(aTableData->DatabaseData);
  FDatabaseData = aTableData->DatabaseData;
  AttachTable(aTableData);
  // Has to follow AttachTable, because the field and constraint definitions are copied from
  // FTableData.
  InternalInitFieldDefs();
}

void TVLMLocalCursor::CloseTable() {
  // Whether IndexDefs are still a copy of the table's definitions as they
  // stand, and at which stamp.
  TVLMTableData* indexDefsOf = nullptr;
  int64_t indexDefsStamp = 0;
  if (TVLMTableData* table = FTableData) {
    TVLMDatabaseLock lock(table->DatabaseData);
    indexDefsStamp = table->DefinitionsStamp();
    // Equal stamps mean the definitions did not change while the cursor was open. GetIndexDefs
    // sets the cursor's stamp to 0 because its caller may alter the copy, which keeps that copy
    // from being reused here.
    if (std::exchange(FIndexDefsStamp, 0) == indexDefsStamp) indexDefsOf = table;
    // Both releases need FDiskTable and SessionID, so they come before the table is forgotten.
    // Neither raises, so a failing unlock does not stop the closing.
    EndReadOperation();
    ReleaseHeldLocks();
    // Runs when the block ends, after table->CloseTable, even if that raises. KeptOpen is
    // therefore asked about the closed table, and the cursor has dropped its pointers before the
    // object may be freed. The database lock is still held at that point.
    TFinally forget([&] {
      // A disk table object that kept what it loaded stays for the next
      // open of its session.
      const bool kept = FDiskTable && FDiskTable->KeptOpen();
      FTableData = nullptr;
      FDiskTable = nullptr;
      FTemporaryTable = false;
      if (!kept) FreeIfUnused(table);
    });
    table->CloseTable(this);
  }
  RecordBitmap.reset();
  FilterExpression.reset();
  FieldDefs.Clear();
  if (!SettingProjection) VisibleFieldDefs.Clear();
  FKeptIndexDefsTable = indexDefsOf;
  FKeptIndexDefsStamp = indexDefsStamp;
  // The count is taken before ClearInto empties IndexDefs; TakeIndexDefs uses it to find these
  // definitions again at the end of the spare list.
  FKeptIndexDefCount = static_cast<size_t>(IndexDefs.Count());
  IndexDefs.ClearInto(FSpareIndexDefs);
  DropBLOBStreams();
  ConstraintDefs.Clear();
  IsOpen = false;
}

void TVLMLocalCursor::LockTableData() {
  if (!FTableData) throw EVLMException(10260, "Nil pointer occured");
  FTableData->Lock();
}

void TVLMLocalCursor::UnlockTableData() {
  if (!FTableData) throw EVLMException(10261, "Nil pointer occured");
  FTableData->Unlock();
}

bool TVLMLocalCursor::LockTable(TVLMLockType LockType, int32_t TryCount, int32_t Delay, bool AllowXIRWAfterSIRW) {
  if (!FTableData) throw EVLMException(20221, "Pointer is nil");
  // A table that is not on disk has no table lock, so callers are told the lock was granted.
  // UnlockTable answers in the same way.
  if (!FDiskTable) return true;
  return FDiskTable->LockTable(SessionID(), LockType, TryCount, Delay, AllowXIRWAfterSIRW);
}

bool TVLMLocalCursor::UnlockTable(TVLMLockType LockType, bool IgnoreIfNoLock) {
  if (!FTableData) throw EVLMException(20222, "Pointer is nil");
  if (!FDiskTable) return true;
  return FDiskTable->UnlockTable(SessionID(), LockType, IgnoreIfNoLock);
}

void TVLMLocalCursor::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  TVLMTableData& table = OpenTableData("RenameField");
  table.RenameField(FieldName, NewFieldName);
  // The cursor's copies follow the table.
  const int32_t physical = FieldDefs.GetDefNumberByName(FieldName);
  if (physical < 0) return;
  for (int32_t i = 0; i < VisibleFieldDefs.Count(); ++i) {
    TVLMFieldDef* visible = VisibleFieldDefs.GetFieldDef(i);
    // A visible column with a name of its own keeps it; just those still named like the physical
    // column follow. The loop has to run before the physical definition is renamed below, since it
    // compares with the old name.
    if (visible->FieldNoReference == physical && visible->Name == FieldDefs.GetDef(physical)->Name)
      visible->Name = NewFieldName.substr(0, VLMMaxNameLength);
  }
  FieldDefs.GetDef(physical)->Name = NewFieldName.substr(0, VLMMaxNameLength);
}

TVLMIndexDefs& TVLMLocalCursor::GetIndexDefs() {
  // The caller gets the copy to do with as it likes.
  FIndexDefsStamp = 0;
  if (FTableData) {
    TVLMDatabaseLock lock(FTableData->DatabaseData);
    IndexDefs.Assign(FTableData->GetTableIndexDefs());
  }
  return IndexDefs;
}

void TVLMLocalCursor::AddIndex(TVLMIndexDef& IndexDef) {
  TVLMTableData& table = OpenTableData("AddIndex");
  TVLMDatabaseLock lock(table.DatabaseData);
  if (IndexDefs.GetDefByName(IndexDef.Name))
    throw EVLMException(20022, "Cannot create index '%s'. Index already exists", {IndexDef.Name});
  table.AddIndex(IndexDef, this);
  RefreshDefinitionCopies();
}

void TVLMLocalCursor::DeleteIndex(const std::string& Name) {
  TVLMTableData& table = OpenTableData("DeleteIndex");
  TVLMDatabaseLock lock(table.DatabaseData);
  // The name is resolved in the cursor's copy, and the table is told the ObjectID. def points into
  // IndexDefs, which RefreshDefinitionCopies replaces, so it must not be used after that call.
  const TVLMMetaObjectDef* def = IndexDefs.GetDefByName(Name);
  if (!def) throw EVLMException(20021, "Cannot delete index '%s'. Index not found", {Name});
  table.DeleteIndex(def->ObjectID, this);
  RefreshDefinitionCopies();
}

void TVLMLocalCursor::DeleteAllIndexes() {
  TVLMTableData& table = OpenTableData("DeleteAllIndexes");
  TVLMDatabaseLock lock(table.DatabaseData);
  table.DeleteAllIndexes(this);
  RefreshDefinitionCopies();
}

std::string TVLMLocalCursor::FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                               const std::vector<std::string>& AscDescList,
                                               const std::vector<std::string>& CaseSensitivityList,
                                               bool& IsCreated) {
  TVLMTableData& table = OpenTableData("FindOrCreateIndex");
  TVLMDatabaseLock lock(table.DatabaseData);
  std::string name =
      table.FindOrCreateIndex(this, PhysicalFieldNames(FieldNamesList), AscDescList, CaseSensitivityList, IsCreated);
  // Refreshed whether or not an index was created. The cursor's current index is left as it is,
  // unlike in RefreshDefinitionCopies.
  IndexDefs.Assign(table.GetTableIndexDefs());
  return name;
}

bool TVLMLocalCursor::IndexExists(const std::vector<std::string>& FieldNamesList,
                                  const std::vector<std::string>& AscDescList,
                                  const std::vector<std::string>& CaseSensitivityList) {
  TVLMTableData& table = OpenTableData("IndexExists");
  return table.IndexExists(this, PhysicalFieldNames(FieldNamesList), AscDescList, CaseSensitivityList);
}

void TVLMLocalCursor::CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                                     TVLMCursor* DestCursor) {
  // With DirectAccess SrcFieldNo counts physical columns, otherwise visible ones: visible column 0
  // with FieldNoReference 3 then reads physical column 3. DestFieldNo counts visible columns in
  // both cases.
  const TVLMFieldDefs& sources = DirectAccess ? FieldDefs : VisibleFieldDefs;
  if (SrcFieldNo < 0 || SrcFieldNo >= sources.Count())
    throw EVLMException(10501, "Invalid field number - FieldNo = %d, FieldCount = %d", {SrcFieldNo, sources.Count()});
  // A null DestCursor counts as having no columns, so whatever DestFieldNo is given, the range
  // test below raises before the pointer is used.
  const int32_t destCount = DestCursor ? DestCursor->VisibleFieldDefs.Count() : 0;
  if (DestFieldNo < 0 || DestFieldNo >= destCount)
    throw EVLMException(10502, "Invalid field number - FieldNo = %d, FieldCount = %d", {DestFieldNo, destCount});
  const int32_t srcPhysical = DirectAccess ? SrcFieldNo : VisibleFieldDefs.GetFieldDef(SrcFieldNo)->FieldNoReference;
  const int32_t destPhysical = DestCursor->VisibleFieldDefs.GetFieldDef(DestFieldNo)->FieldNoReference;
  const TVLMFieldDef* src = FieldDefs.GetFieldDef(srcPhysical);
  const TVLMFieldDef* dest = DestCursor->FieldDefs.GetFieldDef(destPhysical);
  uint8_t* srcRecord = CurrentRecordBuffer;
  uint8_t* destRecord = DestCursor->CurrentRecordBuffer;
  if (!srcRecord || !destRecord) throw EVLMException(20939, "Nil pointer occured");
  // For a null source the null bit alone is set; the destination's old data bytes stay, and such
  // bytes are why records are cleaned before they are compared.
  if (GetBufferBit(srcPhysical, srcRecord)) {
    SetBufferBit(true, destPhysical, destRecord);
    return;
  }
  // Bytes can be copied as they stand only when type and size agree. Two columns of one type with
  // sizes 20 and 30 go through the variant at the end, as do differing types.
  if (src->BaseFieldType == dest->BaseFieldType && !src->IsBlob() && src->MemoryDataSize == dest->MemoryDataSize) {
    SetBufferBit(false, destPhysical, destRecord);
    std::memcpy(destRecord + dest->MemoryOffset, srcRecord + src->MemoryOffset,
                static_cast<size_t>(src->MemoryDataSize));
    return;
  }
  if (src->IsBlob()) {
    TVLMTableData& srcTable = OpenTableData("CopyFieldValue");
    auto* destLocal = dynamic_cast<IVLMLocalCursor*>(DestCursor);
    TVLMTableData* destTable = destLocal ? destLocal->TableData() : nullptr;
    if (!destTable) throw EVLMException(20939, "Nil pointer occured");
    TVLMBLOBDescriptor descriptor{};
    uint8_t* data = nullptr;
    srcTable.GetDirectBlobData(this, srcPhysical, srcRecord, descriptor, data);
    // Gives back what GetDirectBlobData handed out, after the destination has taken the value or
    // when storing it raises.
    TFinally release([&] { srcTable.FreeDirectBlobData(this, srcPhysical, srcRecord, descriptor, data); });
    destTable->SetDirectBlobData(DestCursor, destPhysical, destRecord, descriptor, data);
    return;
  }
  TVLMVariant value;
  GetFieldValue(value, SrcFieldNo, DirectAccess);
  DestCursor->SetFieldValue(value, DestFieldNo, false);
}

void TVLMLocalCursor::InternalInitRecord(uint8_t* RecordBuffer, bool InsertMode) {
  const int32_t nullBytes = FieldDefs.NullBitsSize();
  // Set bits mark the columns as null, and the data behind them is zeroed up to BookmarkOffset.
  // The bookmark bytes are not touched. Column defaults are applied afterwards, and only for
  // inserts into tables that are not temporary.
  std::memset(RecordBuffer, 0xFF, static_cast<size_t>(nullBytes));
  if (BookmarkOffset > nullBytes)
    std::memset(RecordBuffer + nullBytes, 0, static_cast<size_t>(BookmarkOffset - nullBytes));
  if (InsertMode && !Temporary && !IsTemporaryTable() && FTableData && FTableData->FieldManager)
    FTableData->FieldManager->ApplyDefaultValuesToRecordBuffer(Session, RecordBuffer);
}

void TVLMLocalCursor::ReleaseRecordContent(uint8_t* Buffer) {
  if (FTableData) FTableData->ClearBlobsCacheInRecordBuffer(Buffer);
}

void TVLMLocalCursor::FreeRecordBuffer(uint8_t*& Buffer) {
  if (!Buffer) return;
  // Must come before the memory is freed, because the cached BLOBs are reached through the buffer.
  // A null Buffer returns early above.
  ReleaseRecordContent(Buffer);
  GlobalMemoryManager().FreeAndNillMem(Buffer);
}

// ------------------------------------------------------------- records

int64_t TVLMLocalCursor::GetRecordCount() { return OpenTableForRead("GetRecordCount").GetRecordCount(this); }

TVLMGetRecordResult TVLMLocalCursor::GetRecordBuffer(TVLMGetRecordMode GetRecordMode) {
  TVLMTableData& table = OpenTableForRead("GetRecordBuffer");
  if (!CurrentRecordBuffer) throw EVLMException(20939, "Nil pointer occured");
  // Taken after OpenTableForRead, which uses a short-lived guard of its own when it has to fetch
  // the pending table lock.
  TTableDataGuard guard(*this);
  return table.GetRecordBuffer(this, GetRecordMode);
}

void TVLMLocalCursor::SetRecNo(int64_t Value) { OpenTableForRead("SetRecNo").SetRecNo(this, Value); }

int64_t TVLMLocalCursor::GetRecNo() { return OpenTableForRead("GetRecNo").GetRecNo(this); }

int32_t TVLMLocalCursor::CompareRecordsOrder(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) {
  // With a current index the order is that of the index; ties, and cursors without an index, fall
  // back to the record address. Address 4, 9 comes before 5, 0 because the page number decides
  // first.
  if (IndexID != -1 && FTableData) {
    OpenTableForRead("CompareRecordsOrder");
    TTableDataGuard guard(*this);
    // The two reads below overwrite CurrentRecordID, the position flags and the current buffer;
    // all of this is put back when the method ends, including by an exception.
    uint8_t* position = SavePosition();
    uint8_t* current = CurrentRecordBuffer;
    uint8_t* a = AllocateRecordBuffer();
    uint8_t* b = AllocateRecordBuffer();
    TFinally restore([&] {
      RestorePosition(position);
      CurrentRecordBuffer = current;
      FreePosition(position);
      GlobalMemoryManager().FreeAndNillMem(a);
      GlobalMemoryManager().FreeAndNillMem(b);
    });
    auto read = [&](const TVLMPageItemID& RecordID, uint8_t* Buffer) {
      CurrentRecordID = RecordID;
      FirstPosition = false;
      LastPosition = false;
      CurrentRecordBuffer = Buffer;
      return FTableData->GetRecordBuffer(this, grmCurrent) == grrOK;
    };
    // A first record that cannot be read sorts before the second, and an unreadable second one
    // sorts after it. If both are unreadable, this test comes first and the answer is -1.
    if (!read(RecordID1, a)) return -1;
    if (!read(RecordID2, b)) return 1;
    TVLMIndex* index = FTableData->IndexManager->OpenIndex(IndexID);
    const int32_t order = index->CompareRecordBuffersByIndex(a, b, index->IndexDef->ColumnCount());
    if (order != 0) return order < 0 ? -1 : 1;
  }
  if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
  if (RecordID1.PageItemNo != RecordID2.PageItemNo) return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
  return 0;
}

void TVLMLocalCursor::InternalFirst() {
  // Only the flags change and no record is read. ReReadCurrent clears both of them when it wants a
  // record by its address.
  FirstPosition = true;
  LastPosition = false;
}

void TVLMLocalCursor::InternalLast() {
  FirstPosition = false;
  LastPosition = true;
}

// ----------------------------------------------------- locks of records

void TVLMLocalCursor::ReleaseRecordLock() {
  if (!FHeld.Record) return;
  // Forgotten first: a release that fails is not tried again by a later
  // cancel, which could then take another cursor's lock away.
  FHeld.Record = false;
  // Without the record lock another session may change the row, so the shortcut in
  // StoredAsEditChecked must not be used from here on.
  FEditCheck.Valid = false;
  if (FDiskTable) FDiskTable->UnlockRecord(SessionID(), FHeld.RecordID);
}

void TVLMLocalCursor::ReleaseEditTableLock() {
  if (!FHeld.EditTable) return;
  FHeld.EditTable = false;
  if (!FDiskTable) return;
  // The lock type noted by the edit decides, not the present transaction state, because a
  // transaction may have ended between the edit and this release.
  if (FHeld.EditTableType == ltXIRW) {
    // Taken inside a transaction, it stays until the commit or rollback.
    // When that came meanwhile it released the lock and, for the record
    // lock still held, left an ltSIRW in its place, which goes now.
    if (!InTransaction()) FDiskTable->UnlockTable(SessionID(), ltSIRW, true);
    return;
  }
  FDiskTable->UnlockTable(SessionID(), ltSIRW, true);
}

// The two releases have separate try blocks, so a record lock that cannot be released does not
// leave the table lock behind.
void TVLMLocalCursor::ReleaseHeldLocks() noexcept {
  try {
    ReleaseRecordLock();
  } catch (...) {
  }
  try {
    ReleaseEditTableLock();
  } catch (...) {
  }
}

// The guard must be held on entry and is held again on return, whichever the result. With a
// TryCount of 3 there are up to 3 tries and 2 sleeps; a count of 0 or less fails without a try.
// Table data may change during the sleeps, so callers must not rely on what they read before.
bool TVLMLocalCursor::LockTableInSingleTries(TTableDataGuard& Guard, TVLMLockType LockType, TVLMLockWait Wait) {
  for (int32_t attempt = 0; attempt < Wait.TryCount; ++attempt) {
    if (FDiskTable->LockTable(SessionID(), LockType, 1, 0, true)) return true;
    if (attempt + 1 == Wait.TryCount) break;
    // Other cursors of the process may finish their work meanwhile.
    Guard.Release();
    plat::os::Sleep(static_cast<uint32_t>(std::max(Wait.DelayMS, 0)));
    Guard.Take();
  }
  return false;
}

// ------------------------------------------------------ record changes

void TVLMLocalCursor::InternalEdit() {
  // On success the buffer holds the freshly read record, and in multi-user mode on a disk table
  // both locks stay until InternalPost or InternalCancel. On failure ErrorCode tells why and the
  // locks taken here are returned.
  OpenTableData("Edit");
  TTableDataGuard guard(*this);
  ErrorCode = cecOK;
  FEditCheck.Valid = false;
  if (IsTemporaryTable()) {
    ErrorCode = cecEditTemporaryTable;
    return;
  }
  // Without other users, or without a disk table, there is nothing to lock or compare, and the
  // edit succeeds at once.
  if (!MultiUser() || !FDiskTable) return;
  const int32_t session = SessionID();
  const TVLMLockType tableLock = InTransaction() ? ltXIRW : ltSIRW;
  if (!FDiskTable->LockTable(session, tableLock, LockWaits.EditTable.TryCount, LockWaits.EditTable.DelayMS, true)) {
    ErrorCode = cecTableLocked;
    return;
  }
  // Until FHeld.EditTable is set further down, this lambda is what returns the table lock;
  // ReleaseHeldLocks does not know about it yet.
  auto releaseTableLock = [&] { FDiskTable->UnlockTable(session, tableLock, false); };
  bool recordLocked;
  try {
    recordLocked = FDiskTable->LockRecord(session, CurrentRecordID, LockWaits.Record.TryCount, LockWaits.Record.DelayMS);
  } catch (...) {
    releaseTableLock();
    throw;
  }
  if (!recordLocked) {
    releaseTableLock();
    ErrorCode = cecRecordLocked;
    return;
  }
  FHeld.Record = true;
  FHeld.RecordID = CurrentRecordID;
  auto giveBack = [&] {
    ReleaseRecordLock();
    releaseTableLock();
  };
  try {
    // FSaved holds the row as the user saw it and CurrentRecordBuffer the row as stored. When the
    // record is gone or differs, the user's version is put back; when it matches, the stored
    // version stays.
    if (!ReReadCurrent()) {
      ErrorCode = cecUpdateRecordDeleted;
      RestoreSaved();
    } else if (!SameAsStored(FSaved.data())) {
      ErrorCode = cecUpdateRecordChanged;
      RestoreSaved();
    }
  } catch (...) {
    // A failure while giving the locks back is swallowed, so that the original exception is the
    // one rethrown.
    try {
      giveBack();
    } catch (...) {
    }
    throw;
  }
  if (ErrorCode != cecOK) {
    giveBack();
    return;
  }
  // From here ReleaseEditTableLock is responsible for the table lock. The type is kept because a
  // transaction may begin or end before the post.
  FHeld.EditTable = true;
  FHeld.EditTableType = tableLock;
  NoteEditChecked();
}

TVLMLocalCursor::TEditCheck TVLMLocalCursor::StoreMark() const {
  TEditCheck mark;
  // The mark returned here is not valid, and StoredAsEditChecked treats that as a reason to read
  // the record again.
  if (!FDiskTable || !FDiskTable->DiskRecordManager() || !FDiskTable->PageManager) return mark;
  mark.Valid = true;
  mark.RecordID = CurrentRecordID;
  mark.StoreSerial = FDiskTable->DiskRecordManager()->ChangeSerial();
  mark.TableState = FDiskTable->GetRecordStoreTableState();
  mark.PagesChangeCount = FDiskTable->PageManager->ChangeCount();
  return mark;
}

void TVLMLocalCursor::NoteEditChecked() {
  // The old byte vector is taken out before the mark is overwritten and then filled again, which
  // reuses its memory from edit to edit.
  std::vector<uint8_t> record = std::move(FEditCheck.Record);
  FEditCheck = StoreMark();
  record.assign(CurrentRecordBuffer, CurrentRecordBuffer + BookmarkOffset);
  FEditCheck.Record = std::move(record);
}

bool TVLMLocalCursor::StoredAsEditChecked(const uint8_t* Edited) const {
  const auto same = [](const TVLMPageItemID& A, const TVLMPageItemID& B) {
    return A.PageNo == B.PageNo && A.PageItemNo == B.PageItemNo;
  };
  // Decides whether a post may skip the re-read. The record lock must still be held for this
  // record, the store's marks must equal those noted at the edit, and Edited must hold the same
  // bytes. Answering false costs one more read; answering true wrongly would overwrite another
  // user's change.
  if (!FEditCheck.Valid || !FHeld.Record || !same(FHeld.RecordID, CurrentRecordID)) return false;
  const TEditCheck now = StoreMark();
  return now.Valid && same(now.RecordID, FEditCheck.RecordID) && now.StoreSerial == FEditCheck.StoreSerial &&
         now.TableState == FEditCheck.TableState && now.PagesChangeCount == FEditCheck.PagesChangeCount &&
         FEditCheck.Record.size() == static_cast<size_t>(BookmarkOffset) &&
         std::memcmp(Edited, FEditCheck.Record.data(), FEditCheck.Record.size()) == 0;
}

void TVLMLocalCursor::PostBody(bool ToInsert) {
  if (!ToInsert && !EditRecordBuffer) RaiseServiceError(VLMErrNoEditRecordBuffer);
  if (!CurrentRecordBuffer) RaiseServiceError(VLMErrNoEditRecordBuffer);
  const int32_t session = SessionID();
  try {
    if (ToInsert) {
      // Counters another process moved meanwhile come first.
      if (FDiskTable) FDiskTable->LoadMostUpdated(session);
      // The numbers are assigned before the constraint check, so that constraints see the values
      // that will be stored.
      FTableData->FieldManager->ApplyAutoincsToRecordBuffer(Session, CurrentRecordBuffer);
    }
    if (!IsTemporaryTable() && FTableData->ConstraintManager)
      FTableData->ConstraintManager->CheckConstraints(session, CurrentRecordBuffer, EditRecordBuffer, ToInsert,
                                                      CurrentRecordID, true, true);
  } catch (const std::exception& e) {
    // Failures of the autoincrement step and of the constraints become an error code and a message
    // instead of an exception. InternalPost recognises this code and keeps the edit's locks for
    // another try.
    ErrorCode = cecEngineException;
    ErrorMessage = e.what();
    return;
  }
  // Comes after the checks, so a rejected record keeps its BLOB streams for the corrected post.
  ClearBLOBStreams(true);
  if (ToInsert) {
    TVLMCursor* self = this;
    if (!FTableData->InsertRecord(self)) {
      ErrorCode = cecInsertFailed;
      return;
    }
    ErrorCode = cecOK;
    // InternalDelete and IsRecordLocked go by the address in the buffer, so the new row's address
    // has to be written there.
    SetBookmark(CurrentRecordBuffer, CurrentRecordID, kBookmarkInserted);
    return;
  }
  // The address comes from the buffer's bookmark, since the cursor's position may have moved since
  // the edit.
  CurrentRecordID = BookmarkRecordID(CurrentRecordBuffer);
  // Counters of another process's commit since are loaded first: they move
  // the store's marks, and the record is then read again.
  if (FEditCheck.Valid && FDiskTable) FDiskTable->LoadMostUpdated(session);
  if (StoredAsEditChecked(EditRecordBuffer)) {
    // The record is the one the edit compared (the re-read would read it
    // by its address, not relative to an end).
    FirstPosition = false;
    LastPosition = false;
  } else {
    if (!ReReadCurrent()) {
      ErrorCode = cecUpdateRecordDeleted;
      RestoreSaved();
      return;
    }
    // Compares the stored row with the row before the edit, then puts the new values back for
    // UpdateRecord. With 5 before the edit and 8 entered, a stored 5 lets 8 be written; a stored 6
    // gives cecUpdateRecordChanged, and the buffer still holds 8.
    const bool unchanged = SameAsStored(EditRecordBuffer);
    RestoreSaved();
    if (!unchanged) {
      ErrorCode = cecUpdateRecordChanged;
      return;
    }
  }
  ErrorCode = FTableData->UpdateRecord(this) ? cecOK : cecUpdateFailed;
}

void TVLMLocalCursor::InternalPost(bool ToInsert) {
  OpenTableData("Post");
  TTableDataGuard guard(*this);
  ErrorCode = cecOK;
  ErrorMessage.clear();
  if (!MultiUser()) {
    PostBody(ToInsert);
    return;
  }
  const bool transaction = InTransaction();
  const TVLMLockType tableLock = transaction ? ltXIRW : ltRW;
  if (FDiskTable && !LockTableInSingleTries(guard, tableLock, LockWaits.PostTable)) {
    // The edit's locks stay: the caller may post again or cancel.
    ErrorCode = cecTableLocked;
    return;
  }
  // Runs after PostBody and so sees the final ErrorCode. When PostBody raises instead of setting a
  // code, the edit's locks are released as well. Inside a transaction the ltXIRW lock taken for
  // this post is not released here.
  auto release = [&] {
    if (!FDiskTable) return;
    // After a failed check the record stays locked for a corrected post.
    if (!ToInsert && ErrorCode != cecEngineException) {
      ReleaseRecordLock();
      ReleaseEditTableLock();
    }
    if (!transaction) FDiskTable->UnlockTable(SessionID(), ltRW, false);
  };
  RunThenRelease([&] { PostBody(ToInsert); }, release);
}

void TVLMLocalCursor::InternalCancel(bool ToInsert) {
  OpenTableData("Cancel");
  TTableDataGuard guard(*this);
  ErrorCode = cecOK;
  ClearBLOBStreams(true);
  if (CurrentRecordBuffer) {
    // For an edit, only the modified BLOB fields are cleared, since the others belong to the
    // stored row. A cancelled insert has no stored row, so its BLOB fields are cleared as a whole.
    if (FDiskTable) FDiskTable->ClearModifiedBLOBFieldsInRecordBuffer(CurrentRecordBuffer);
    if (ToInsert) FTableData->ClearBLOBFieldsInRecordBuffer(CurrentRecordBuffer);
  }
  // Only what this cursor still holds: a post that ended with
  // cecUpdateRecordChanged or cecUpdateRecordDeleted gave its locks back.
  if (MultiUser() && !ToInsert && FDiskTable) {
    ReleaseRecordLock();
    ReleaseEditTableLock();
  }
}

void TVLMLocalCursor::DeleteBody(bool Stored) {
  if (IsTemporaryTable()) {
    ErrorCode = cecDeleteTemporaryTable;
    return;
  }
  // Stored means the caller has already established that the buffer matches the store, as
  // InternalDeleteAsRead does, and the re-read is skipped.
  if (!Stored) {
    if (!ReReadCurrent()) {
      ErrorCode = cecDeleteRecordDeleted;
      RestoreSaved();
      return;
    }
    // Value by value, as edit and post compare: bytes without a value in
    // them are no change.
    const bool unchanged = SameAsStored(FSaved.data());
    // The caller's version of the row returns to the buffer before the result is looked at, so
    // DeleteRecord and a conflict report both find it there.
    RestoreSaved();
    if (!unchanged) {
      ErrorCode = cecDeleteRecordChanged;
      return;
    }
  }
  ErrorCode = FTableData->DeleteRecord(this) ? cecOK : cecDeleteFailed;
}

TVLMRecordsMark TVLMLocalCursor::RecordsMark() {
  TVLMTableData& table = OpenTableData("RecordsMark");
  TTableDataGuard guard(*this);
  // InternalDeleteAsRead takes such a mark as ReadAt, to judge whether a row is still the one that
  // was read.
  return table.RecordsMark(SessionID());
}

// False means nothing was deleted and the regular InternalDelete is needed. True means the
// deletion was attempted, and ErrorCode tells how it ended.
bool TVLMLocalCursor::InternalDeleteAsRead(const TVLMRecordsMark& ReadAt) {
  TVLMTableData& table = OpenTableData("Delete");
  TTableDataGuard guard(*this);
  // A view that filters would check the record against it when reading it.
  if (!CurrentRecordBuffer || (MultiUser() && FDiskTable) || IsTemporaryTable() || IsViewRestricted() ||
      !table.RecordManager || table.RecordManager->RecordBufferSize != BookmarkOffset)
    return false;
  const TVLMPageItemID recordID = BookmarkRecordID(CurrentRecordBuffer);
  // Asked before ErrorCode, ErrorMessage and CurrentRecordID are touched, so a refusal leaves this
  // cursor's state as it was.
  if (!table.KeepRecordAsRead(SessionID(), recordID, CurrentRecordBuffer, ReadAt)) return false;
  ErrorCode = cecOK;
  ErrorMessage.clear();
  CurrentRecordID = recordID;
  DeleteBody(true);
  return true;
}

void TVLMLocalCursor::InternalDelete() {
  OpenTableData("Delete");
  TTableDataGuard guard(*this);
  ErrorCode = cecOK;
  ErrorMessage.clear();
  if (!CurrentRecordBuffer) RaiseServiceError(VLMErrNoEditRecordBuffer);
  // The record to delete is the one the buffer holds; its lock is taken on
  // that address.
  CurrentRecordID = BookmarkRecordID(CurrentRecordBuffer);
  if (!MultiUser() || !FDiskTable) {
    DeleteBody();
    return;
  }
  const bool transaction = InTransaction();
  const TVLMLockType tableLock = transaction ? ltXIRW : ltRW;
  const int32_t session = SessionID();
  if (!LockTableInSingleTries(guard, tableLock, LockWaits.DeleteTable)) {
    ErrorCode = cecTableLocked;
    return;
  }
  bool recordLocked;
  try {
    recordLocked = FDiskTable->LockRecord(session, CurrentRecordID, LockWaits.Record.TryCount, LockWaits.Record.DelayMS);
  } catch (...) {
    FDiskTable->UnlockTable(session, tableLock, false);
    throw;
  }
  if (!recordLocked) {
    // Nothing has been changed yet, so even the transaction's ltXIRW request is given back here,
    // unlike after a deletion that was carried out.
    FDiskTable->UnlockTable(session, tableLock, false);
    ErrorCode = cecRecordLocked;
    return;
  }
  // Noted in FHeld so that ReleaseRecordLock can release it, and so that a close would find it
  // too.
  FHeld.Record = true;
  FHeld.RecordID = CurrentRecordID;
  auto release = [&] {
    ReleaseRecordLock();
    if (!transaction) FDiskTable->UnlockTable(session, ltRW, false);
  };
  RunThenRelease([&] { DeleteBody(); }, release);
}

int64_t TVLMLocalCursor::DeleteAllRecords() {
  OpenTableData("Delete");
  TTableDataGuard guard(*this);
  // A result of -1 means the rows were not deleted in one step and have to be deleted singly; 0 or
  // more comes from the table object.
  if (!FDiskTable || IsTemporaryTable()) return -1;
  if (!MultiUser()) return FDiskTable->DeleteAllRecords(this);
  return UnderRowChangeTableLock(*FDiskTable, SessionID(), InTransaction(),
                                 [&] { return FDiskTable->DeleteAllRecords(this); });
}

int64_t TVLMLocalCursor::ChangeViewInPlace(TVLMCursor& View, const std::function<bool(uint8_t*)>& SetValues) {
  OpenTableData("Post");
  TTableDataGuard guard(*this);
  // Here too -1 tells the caller that no change in place was made and the rows have to be posted
  // one by one.
  if (!FDiskTable || IsTemporaryTable()) return -1;
  if (!MultiUser()) return FDiskTable->ChangeViewInPlace(this, &View, SetValues);
  return UnderRowChangeTableLock(*FDiskTable, SessionID(), InTransaction(),
                                 [&] { return FDiskTable->ChangeViewInPlace(this, &View, SetValues); });
}

bool TVLMLocalCursor::IsRecordLocked() {
  OpenTableData("IsRecordLocked");
  TTableDataGuard guard(*this);
  // Moves CurrentRecordID to the buffer's record as a side effect; without a buffer it becomes -1,
  // 0.
  CurrentRecordID = BookmarkRecordID(CurrentRecordBuffer);
  return FDiskTable && FDiskTable->IsRecordLocked(SessionID(), CurrentRecordID);
}

int64_t TVLMLocalCursor::LastAutoincValue(int32_t FieldNo) {
  return OpenTableData("LastAutoincValue").LastAutoincValue(FieldNo, Session);
}

void TVLMLocalCursor::BeginBatchUpdate() {
  // Inside a transaction no batch is started, and the other two batch methods do nothing there
  // either.
  if (!InTransaction()) BatchUpdate = true;
}

void TVLMLocalCursor::EndBatchUpdate() {
  if (InTransaction() || !BatchUpdate) return;
  if (FDiskTable) FDiskTable->ApplyChanges(SessionID(), false);
  // Cleared after ApplyChanges, so when that raises the batch is still open and CancelBatchUpdate
  // can drop it.
  BatchUpdate = false;
}

void TVLMLocalCursor::CancelBatchUpdate() {
  if (InTransaction() || !BatchUpdate) return;
  if (FDiskTable) {
    FDiskTable->CancelChanges(SessionID(), false);
    // The record count and counters in memory moved with the dropped
    // changes: back to what the file holds.
    FDiskTable->LoadMostUpdated(SessionID());
  }
  BatchUpdate = false;
}

bool TVLMLocalCursor::CheckConstraints(bool ToInsert) {
  TVLMTableData& table = OpenTableData("CheckConstraints");
  if (!table.ConstraintManager) return true;
  // Unlike in PostBody, an exception from the constraints passes to the caller and is not turned
  // into ErrorCode.
  return table.ConstraintManager->CheckConstraints(SessionID(), CurrentRecordBuffer, EditRecordBuffer, ToInsert,
                                                   CurrentRecordID, false, true);
}

}  // namespace vlm
