/*
 * Connects the platform's generic dataset to the engine's cursor: opening takes a hold on a
 * database, gets a cursor and derives the field definitions, and closing undoes this in reverse.
 * Record fetches, edits and bookmarks then run through that cursor, which is pointed at the buffer
 * in question before it is called. Bits in FDBFlags say why the database is held, and the last bit
 * cleared lets it go. Definitions, key buffers and record buffers may be set aside at close and
 * taken back when the same cursor is opened again. Positions read from the cursor and runs of the
 * dataset's own edits are remembered against the table's change stamp.
 */
#include "engine/components/VLMDataSet.h"

#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMQuery.h"
#include "engine/components/VLMSessions.h"
#include "engine/foundation/VLMCast.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/storage/tables/VLMTableData.h"
#include "platform/db/ChangeStamps.h"

namespace vlm {

namespace {

// Exchanges the column definitions of two lists.
void SwapFieldDefs(TVLMFieldDefs& A, TVLMFieldDefs& B) {
  A.DefsList.swap(B.DefsList);
  // The count describes the list just swapped, so both must move together.
  std::swap(A.LoadedItemCount, B.LoadedItemCount);
}

// The bookmark flag sits in the byte right after these six, at BookmarkOffset + kRecordIDSize.
// With a BookmarkOffset of 200 the record ID takes bytes 200 to 205 and the flag byte 206.
constexpr int32_t kRecordIDSize = 6;  // PageNo int32, PageItemNo uint16
constexpr const char* kNilPointer = "Nil pointer occured";

[[noreturn]] void RaiseNil(int32_t Code) { throw EVLMException(Code, kNilPointer); }

TVLMGetRecordMode CursorMode(plat::db::TGetMode Mode) {
  switch (Mode) {
    case plat::db::gmNext: return grmNext;
    case plat::db::gmPrior: return grmPrior;
    default: return grmCurrent;
  }
}

// To[i] = Op(A[i], B[i]) for N bytes, eight at a time: a record's bytes
// for each post of a watched dataset.
template <class TOp>
void CombineBytes(uint8_t* To, const uint8_t* A, const uint8_t* B, size_t N, TOp Op) {
  size_t i = 0;
  // For N = 21 two words cover bytes 0 to 15 and the last loop does bytes 16 to 20. The copies
  // through memcpy let the buffers start at odd addresses. To may be the same buffer as A, since a
  // word is read before it is written.
  for (; i + 8 <= N; i += 8) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, A + i, 8);
    std::memcpy(&b, B + i, 8);
    const uint64_t r = Op(a, b);
    std::memcpy(To + i, &r, 8);
  }
  // Op gets the bytes widened to integers and its result is cut back to one byte. Op must
  // therefore be bitwise, like XOR or OR: with a carry between bytes the word loop and this loop
  // would give different results.
  for (; i < N; ++i) To[i] = static_cast<uint8_t>(Op(A[i], B[i]));
}

// Whether any of N bytes is not zero.
bool AnyByteSet(const uint8_t* Bytes, size_t N) {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= N; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, Bytes + i, 8);
    any |= word;
  }
  for (; i < N; ++i) any |= Bytes[i];
  return any != 0;
}

// The change stamps of engine tables, and the runs of edits each dataset
// posted one right after the other in its table (each moved the stamp by
// exactly one), kept in the dataset itself (TVLMDataSet::FChangeRun). Only
// the datasets a reader asked about keep runs: the others' posts pay for
// none.
class TEngineChangeStamps final : public plat::db::IChangeStamps {
public:
  bool ChangeStamp(plat::db::TDataSet& Ds, bool Fresh, uint64_t& Stamp) override {
    auto* ds = dynamic_cast<TVLMDataSet*>(&Ds);
    if (!ds) return false;
    // Asking for a stamp is what turns the noting of runs on. Edits posted before the first
    // request are in no run, so a later question that reaches back to them is answered with false.
    ds->WatchChangeRun();
    return ds->TableChangeStamp(Fresh, Stamp);
  }
  bool OnlyOwnEditsSince(const plat::db::TDataSet& Ds, uint64_t Since, uint64_t Now,
                         const std::vector<const plat::db::TField*>& Watched) override {
    if (Since == Now) return true;
    const auto* ds = dynamic_cast<const TVLMDataSet*>(&Ds);
    return ds && ds->OnlyOwnEditsSince(Since, Now, Watched);
  }
};

TEngineChangeStamps& EngineChangeStamps() {
  static TEngineChangeStamps stamps;
  return stamps;
}

}  // namespace

TVLMDataSet::TVLMDataSet() { plat::db::RegisterChangeStamps(&EngineChangeStamps()); }

TVLMDataSet::~TVLMDataSet() {
  // Closing may put key buffers and record buffers aside for a next open, so those are freed after
  // CloseForDestroy and not before it. Exceptions from the last steps are swallowed, because one
  // leaving a destructor would end the program.
  FreeEditCopy();
  CloseForDestroy();
  FreeAsideKeyBuffers();
  try {
    FreeSpareRecordBuffers();
  } catch (...) {
  }
  // Another reason (a prepared query) may still hold the database.
  FDBFlags = 0;
  try {
    ReleaseDatabase();
  } catch (...) {
  }
}

// ------------------------------------------------------------- properties

std::string TVLMDataSet::CurrentVersion() const { return VLMCurrentVersion; }

// A new name is refused while the dataset is active or still holds a database, which a prepared
// query does even when closed. During loading the name is stored without that test.
void TVLMDataSet::SetDatabaseName(const std::string& Value) {
  if (Loading()) {
    FDatabaseName = Value;
  } else if (Value != FDatabaseName) {
    if (Active() || FDatabase) plat::db::DatabaseError(VLMMsgOpenDatabase, this);
    FDatabaseName = Value;
    DataEvent(plat::db::dePropertyChange);
  }
  // Worked out again on each path that does not throw, so the flag follows the name even when the
  // same name is set twice.
  FInMemory = IsMemoryDatabaseName(FDatabaseName);
}

void TVLMDataSet::SetSessionName(const std::string& Value) {
  CheckInactive();
  FSessionName = Value;
  DataEvent(plat::db::dePropertyChange);
}

void TVLMDataSet::SetInMemory(bool Value) {
  CheckInactive();
  FInMemory = Value;
  if (Value) SetDatabaseName(std::string(VLMMemoryDatabaseName));
}

TVLMSession* TVLMDataSet::DBSession() const {
  // The session of the attached database wins over the session name. Without one the named session
  // is looked up, then the default session serves; null comes back when there is no session list.
  if (FDatabase && FDatabase->Session()) return FDatabase->Session();
  TVLMSessionList* list = EngineSessionList();
  if (!list) return nullptr;
  if (TVLMSession* named = list->FindSession(FSessionName)) return named;
  return list->DefaultSession();
}

// -------------------------------------------------- database attachment

void TVLMDataSet::Disconnect() { Close(); }

// Runs just before the database is opened for the first hold. It does nothing when either name is
// blank, when the named session is the default one, or when the named session already has the
// database for this owner.
void TVLMDataSet::MoveDatabaseToNamedSession() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TVLMSessionList* list = EngineSessionList();
  if (!list) return;
  TVLMSession* named = list->FindSession(FSessionName);
  TVLMSession* fallback = list->DefaultSession();
  if (!named || !fallback || named == fallback || named->FindDatabaseForOwner(FDatabaseName, Owner())) return;
  TVLMDatabase* database = fallback->FindDatabase(FDatabaseName);
  // A component that names another session but was made before that
  // session existed joins it now.
  if (database && !plat::db::SameName(database->SessionName(), fallback->SessionName()) &&
      plat::db::SameName(database->SessionName(), named->SessionName()))
    database->BindSession(false);
}

// Each bit is one reason to hold the database, and setting a bit twice counts once. The first bit
// opens and registers, and clearing the last one releases: a dataset that is open and in a
// provider transaction has two bits set, so closing it clears one and the transaction keeps its
// database.
void TVLMDataSet::SetDBFlag(int32_t Flag, bool Value) {
  const auto bit = static_cast<uint16_t>(1u << Flag);
  if (((FDBFlags & bit) != 0) == Value) return;
  if (Value) {
    if (FDBFlags == 0) {
      MoveDatabaseToNamedSession();
      TVLMDatabase& database = OpenDatabase();
      try {
        database.RegisterDataSet(this, IsQuery());
      } catch (...) {
        // Gives back the open that OpenDatabase has just made. FDatabase and the flags are not yet
        // set at this point, so a failed registration leaves the dataset as it was.
        CloseDatabase(&database);
        throw;
      }
      FDatabase = &database;
    }
    FDBFlags |= bit;
    return;
  }
  FDBFlags &= static_cast<uint16_t>(~bit);
  if (FDBFlags == 0) ReleaseDatabase();
}

void TVLMDataSet::ReleaseDatabase() {
  if (!FDatabase) return;
  TVLMDatabase* database = FDatabase;
  // Cleared before the calls below, so that a nested release finds nothing left to do and the
  // database is not closed twice for one hold.
  FDatabase = nullptr;
  TVLMSession* session = database->Session();
  if (!session) {
    database->UnregisterDataSet(this);
    return;
  }
  // Held until the function returns, so that unregistering and closing happen as one step for
  // other users of the session.
  TVLMSessionLock lock(*session);
  database->UnregisterDataSet(this);
  CloseDatabase(database);
}

// The counterpart of JoinDatabase: together they move a dataset from one database to another
// without opening or closing either. FDBFlags stays as it is, so the reasons for the hold carry
// over, and the reference count is adjusted by hand.
void TVLMDataSet::LeaveDatabase() {
  if (!FDatabase) return;
  TVLMDatabase* database = std::exchange(FDatabase, nullptr);
  TVLMSession* session = database->Session();
  std::optional<TVLMSessionLock> lock;
  if (session) lock.emplace(*session);
  database->UnregisterDataSet(this);
  // The keeper stays open without users, so nothing closes here.
  if (database->FRefCount > 0) --database->FRefCount;
}

void TVLMDataSet::JoinDatabase(TVLMDatabase& Database) {
  TVLMSession* session = Database.Session();
  std::optional<TVLMSessionLock> lock;
  if (session) lock.emplace(*session);
  Database.RegisterDataSet(this, IsQuery());
  ++Database.FRefCount;
  FDatabase = &Database;
}

TVLMDatabase& TVLMDataSet::OpenDatabase() {
  TVLMSessionList* list = EngineSessionList();
  if (!list) RaiseServiceError(VLMErrEngineNotInitialized);
  TVLMSession& session = list->GetSessionByName(FSessionName);
  return session.DoOpenDatabase(FDatabaseName, Owner());
}

void TVLMDataSet::CloseDatabase(TVLMDatabase* Database) {
  if (Database && Database->Session()) Database->Session()->CloseDatabase(Database);
}

// ----------------------------------------------------------------- cursor

TVLMCursor& TVLMDataSet::RequireHandle(int32_t Code) const {
  if (!FHandle) RaiseNil(Code);
  return *FHandle;
}

void TVLMDataSet::SetExternalHandle(TVLMCursor* Cursor) {
  // FReadLockCursor may point to the owned cursor, so the lock has to be ended before that cursor
  // is destroyed on the next line.
  ReleaseReadLock();
  FOwnedHandle.reset();
  FExternalHandle = Cursor;
  FHandle = Cursor;
}

// A cursor handed in through SetExternalHandle is just forgotten here, since its owner frees it.
// Only a cursor held in FOwnedHandle is destroyed.
void TVLMDataSet::DestroyHandle() {
  ReleaseReadLock();
  if (FHandle && FHandle != FExternalHandle) {
    FHandle->SettingProjection = false;
    FOwnedHandle.reset();
  }
  FHandle = nullptr;
  FExternalHandle = nullptr;
}

void TVLMDataSet::CheckCursorResult() {
  if (FHandle && FHandle->ErrorCode != 0) throw EVLMEngineError(FHandle->ErrorCode, FHandle->ErrorMessage);
}

void TVLMDataSet::FreeEditCopy() {
  // The copy shares BLOB cache references with the active record, so it is
  // freed as plain memory; the active record lets go of them.
  if (FEditRecordBuffer) GlobalMemoryManager().FreeAndNillMem(FEditRecordBuffer);
}

// ------------------------------------------------------ opening, closing

void TVLMDataSet::OpenCursor(bool InfoQuery) {
  if (FDatabaseName.empty()) plat::db::DatabaseError(SVLMDatabaseNameBlank, this);
  // The hold on the database comes before the cursor is made. A handle that is already set, such
  // as an external one, is used as it is and CreateHandle is not called.
  SetDBFlag(dbfOpened, true);
  if (!FHandle) {
    FOwnedHandle = CreateHandle();
    FHandle = FOwnedHandle.get();
  }
  if (!FHandle) throw EVLMException(20001, "Error creating table handle");
  TDataSet::OpenCursor(InfoQuery);
}

void TVLMDataSet::CloseCursor() {
  // Runs after the inherited close, even when that throws. The cursor goes first and the hold on
  // the database last, because clearing the flag may close the database under the cursor.
  TFinally release([this] {
    if (FHandle) DestroyHandle();
    SetDBFlag(dbfOpened, false);
  });
  TDataSet::CloseCursor();
}

// The order matters: definitions are read from the cursor first, fields are created and bound from
// them, and then the space for calculated fields is added to the record size. Without a handle the
// method ends after forgetting the kept positions.
void TVLMDataSet::InternalOpen() {
  ForgetPositions();
  if (!FHandle) return;
  SetBookmarkSize(VLMBookmarkSize);
  FieldDefs().SetUpdated(false);
  InternalInitFieldDefs();
  FieldDefs().SetUpdated(true);
  GetIndexInfo();
  FreeEditCopy();
  for (int32_t i = 0; i < FieldDefs().Count(); ++i)
    if (FieldDefs()[i].DataType() == plat::db::ftGuid) FieldDefs()[i].SetSize(VLMGuidFieldSize);
  if (DefaultFields()) CreateFields();
  BindFields(true);
  FHandle->Dataset = this;
  FHandle->RecordBufferSize += CalcFieldsSize();
  SetCalcFieldsOffset(FHandle->CalculatedFieldsOffset);
  if (Filtered()) {
    ActivateFilters();
  } else {
    DeactivateFilters();
  }
  // ResetCursorRange below looks into the range buffers to see whether a range is set, so they are
  // allocated and emptied first.
  AllocKeyBuffers();
  // A query's cursor keeps the range and the record view its statement
  // gave it.
  if (!IsQuery()) ResetCursorRange();
  CursorOpened();
}

void TVLMDataSet::InternalClose() {
  ForgetPositions();
  // Only definitions this open read from its cursor are set aside.
  const bool keepDefs = FKeepDefsAtClose && CalcFieldsSize() == 0 && FHandle && FDefsCursor == FHandle;
  FKeepDefsAtClose = false;
  FTakeDefsBack = false;
  FDefsCursor = nullptr;
  FreeEditCopy();
  if (keepDefs && FKeyBuffers[0]) {
    // Buffers still aside from an earlier close are freed first, or the assignment below would
    // lose their addresses. The size is noted with the new ones because AllocKeyBuffers takes them
    // back only for a cursor with the same KeyBufferSize.
    FreeAsideKeyBuffers();
    FAsideKeyBuffers = std::exchange(FKeyBuffers, {});
    FAsideKeyBufferSize = FHandle->KeyBufferSize;
  }
  FreeKeyBuffers();
  if (FHandle) {
    // The cursor pointed into the dataset's buffers, which are gone.
    FHandle->CurrentRecordBuffer = nullptr;
    FHandle->EditRecordBuffer = nullptr;
    FHandle->KeyBuffer = nullptr;
    // A cursor handed in may outlive the dataset: it must not call back.
    FHandle->FilterRecord = nullptr;
  }
  BindFields(false);
  // A query opened again and again on its result, or a table reopened,
  // takes its fields back at the next open.
  if (DefaultFields()) SetFieldsAside();
  FAsideFieldDefs.Clear();
  FAsideDefsCursor = keepDefs ? FHandle : nullptr;
  // Swapping hands the definitions over without copying them. They are good for this cursor alone,
  // which is why FAsideDefsCursor is set beside them and compared at the next open.
  if (keepDefs) SwapFieldDefs(FAsideFieldDefs, FVLMFieldDefs);
  FVLMFieldDefs.Clear();
  FVLMIndexDefs.Clear();
  FVLMConstraintDefs.Clear();
  FRestructureAsOpened = false;
  // The column definitions are about to be cleared, so the restructure definitions can take them
  // over instead of being copied from them. FRestructureAsOpened then says that they may go back
  // the other way if the same cursor is opened again.
  if (std::exchange(FRestructureCopyDue, false)) {
    FRestructureFieldDefs.TakeOver(FAdvFieldDefs);
    FRestructureAsOpened = keepDefs;
  }
  FAdvFieldDefs.Clear();
  FAdvIndexDefs.Clear();
  FIndexFieldMap.clear();
  FIndexFieldCount = 0;
  FKeySize = 0;
}

// Copies where InternalClose takes over, so that FAdvFieldDefs keeps its contents. The due mark is
// cleared first, and the restructure definitions no longer count as ones the next open may take
// back.
void TVLMDataSet::MakeRestructureCopy() {
  FRestructureCopyDue = false;
  FRestructureAsOpened = false;
  FRestructureFieldDefs.Assign(FAdvFieldDefs);
}

void TVLMDataSet::InternalInitFieldDefs() {
  // A copy due from an open that did not close is made before the column
  // definitions are made again.
  TakeRestructureCopy();
  if (!FHandle) {
    FieldDefs().Clear();
    return;
  }
  // The exchange stands first so that the request is used up even when the cursor turns out to be
  // another one. It holds for one open and cannot reach a later one.
  const bool takenBack = std::exchange(FTakeDefsBack, false) && FAsideDefsCursor == FHandle;
  if (takenBack) {
    // The cursor's own definitions stand as the last open left them.
    SwapFieldDefs(FVLMFieldDefs, FAsideFieldDefs);
  } else {
    // The framework definitions stay for EngineDefsToFieldDefs to compare
    // with the cursor's; a cursor that cannot give its own leaves none.
    try {
      FHandle->InternalInitFieldDefs();
      FVLMFieldDefs.Assign(FHandle->VisibleFieldDefs);
    } catch (...) {
      FieldDefs().Clear();
      throw;
    }
  }
  FAsideFieldDefs.Clear();
  FAsideDefsCursor = nullptr;
  FDefsCursor = FHandle;
  // The framework definitions the last open found holding the same
  // cursor's columns hold them still while nothing changed them since.
  if (takenBack && FieldDefs().Stamp() == FHeldDefsStamp) {
    FieldDefs().SetUpdated(FieldDefs().Count() > 0);
  } else {
    // Reset before the conversion, so that a throw or a false result leaves no earlier stamp
    // behind for a later open to match.
    FHeldDefsStamp = 0;
    if (EngineDefsToFieldDefs(FVLMFieldDefs, FHandle->ConstraintDefs, FieldDefs()))
      FHeldDefsStamp = FieldDefs().Stamp();
  }
  if (takenBack && std::exchange(FRestructureAsOpened, false)) {
    // The restructure definitions are the column definitions the last
    // open made of the same cursor's columns, untouched since.
    FAdvFieldDefs.TakeOver(FRestructureFieldDefs);
  } else {
    FRestructureAsOpened = false;
    // The cursor's own visible columns: a copy lacks their references to
    // the physical ones, through which each column finds its NOT NULL and
    // limits.
    EngineDefsToAdvFieldDefs(FHandle->VisibleFieldDefs, FHandle->FieldDefs, FHandle->ConstraintDefs,
                             FAdvFieldDefs);
  }
  // The restructure definitions are not filled at open. The mark defers that work to the close,
  // where a take-over does it, or to an earlier request for them.
  FRestructureCopyDue = true;
}

// ------------------------------------------------------- record buffers

plat::db::TRecordBuffer TVLMDataSet::AllocRecordBuffer() {
  TVLMCursor& cursor = RequireHandle(10052);
  // The spares share one size. When the cursor's record size has changed, they are dropped here
  // and not handed out too small or too large.
  if (FSpareRecordBufferSize != cursor.RecordBufferSize) FreeSpareRecordBuffers();
  if (FSpareRecordBuffers.empty()) return cursor.AllocateRecordBuffer();
  // In the order they were freed: each buffer of the window takes its own
  // place again.
  uint8_t* buffer = FSpareRecordBuffers.front();
  FSpareRecordBuffers.erase(FSpareRecordBuffers.begin());
  // As new as AllocateRecordBuffer's.
  std::memset(buffer, 0, static_cast<size_t>(FSpareRecordBufferSize));
  return buffer;
}

// Keeps up to eight buffers for AllocRecordBuffer instead of freeing them. A null buffer, a ninth
// one, one the memory manager does not know and one of another size than the spares go to the
// cursor's own free.
void TVLMDataSet::FreeRecordBuffer(plat::db::TRecordBuffer& Buffer) {
  TVLMCursor& cursor = RequireHandle(10053);
  // A dataset's window holds a few buffers; more are not kept.
  constexpr size_t kMostSpare = 8;
  if (!Buffer || FSpareRecordBuffers.size() >= kMostSpare) {
    cursor.FreeRecordBuffer(Buffer);
    return;
  }
  int64_t size = 0;
  try {
    size = GlobalMemoryManager().GetMemoryBufferSize(Buffer);
  } catch (const EVLMException&) {
    // Not a buffer of ours: freeing it reports that as it always did.
    cursor.FreeRecordBuffer(Buffer);
    return;
  }
  if (!FSpareRecordBuffers.empty() && size != FSpareRecordBufferSize) {
    cursor.FreeRecordBuffer(Buffer);
    return;
  }
  // What the record's content refers to has to be let go now: AllocRecordBuffer later fills the
  // buffer with zeros, and the references would be lost with the old bytes.
  cursor.ReleaseRecordContent(Buffer);
  // The caller's pointer becomes null, so the caller cannot go on using a buffer that now belongs
  // to the spare list.
  FSpareRecordBuffers.push_back(std::exchange(Buffer, nullptr));
  FSpareRecordBufferSize = size;
}

void TVLMDataSet::FreeSpareRecordBuffers() {
  // Each is freed even when one before it reports an overrun.
  std::vector<uint8_t*> spare = std::exchange(FSpareRecordBuffers, {});
  std::exception_ptr failure;
  for (uint8_t*& buffer : spare) {
    try {
      GlobalMemoryManager().FreeAndNillMem(buffer);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

int32_t TVLMDataSet::GetRecordSize() { return RequireHandle(10055).RecordSize - VLMBookmarkSize; }

void TVLMDataSet::InternalInitRecord(plat::db::TRecordBuffer Buffer) {
  RequireHandle(10054).InternalInitRecord(Buffer, true);
}

void TVLMDataSet::InitRecord(plat::db::TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  // A new record has no place in the table yet, so its ID gets a value that stands for none. The
  // bfInserted flag is what GetCurrentRecord and RecNo go by when they refuse such a buffer.
  const TVLMPageItemID none{-1, 0xFFFF};
  std::memcpy(Buffer + FHandle->BookmarkOffset, &none, kRecordIDSize);
  Buffer[FHandle->BookmarkOffset + kRecordIDSize] = plat::db::bfInserted;
}

void TVLMDataSet::ClearCalcFields(plat::db::TRecordBuffer Buffer) {
  if (!Buffer) RaiseNil(10039);
  TVLMCursor& cursor = RequireHandle(10040);
  if (CalcFieldsSize() > 0)
    std::memset(Buffer + cursor.CalculatedFieldsOffset, 0, static_cast<size_t>(CalcFieldsSize()));
}

plat::db::TGetResult TVLMDataSet::GetRecord(plat::db::TRecordBuffer Buffer, plat::db::TGetMode GetMode,
                                            bool DoCheck) {
  TVLMCursor& cursor = RequireHandle(10041);
  // The exchange clears FLocated whatever the mode, so a located record serves the very next fetch
  // or none. Kept longer, it could be returned after the cursor has moved on.
  if (uint8_t* located = std::exchange(FLocated, nullptr); located && GetMode == plat::db::gmCurrent) {
    // The cursor stands on the record Locate has just read into located.
    if (Buffer != located) std::memcpy(Buffer, located, static_cast<size_t>(cursor.RecordBufferSize));
    cursor.CurrentRecordBuffer = Buffer;
    return plat::db::grOK;
  }
  cursor.CurrentRecordBuffer = Buffer;
  switch (cursor.GetRecordBuffer(CursorMode(GetMode))) {
    case grrOK:
      // The ID is stored with the record so that InternalSetToRecord can bring the cursor back to
      // it later. At either end of the data the buffer gets no new ID and no new flag.
      std::memcpy(Buffer + cursor.BookmarkOffset, &cursor.CurrentRecordID, kRecordIDSize);
      Buffer[cursor.BookmarkOffset + kRecordIDSize] = plat::db::bfCurrent;
      ClearCalcFields(Buffer);
      GetCalcFields(Buffer);
      return plat::db::grOK;
    case grrBOF:
      return plat::db::grBOF;
    case grrEOF:
      return plat::db::grEOF;
    default:
      if (DoCheck) throw EVLMException(10026, "Cannot retrieve record");
      return plat::db::grError;
  }
}

bool TVLMDataSet::GetCurrentRecord(plat::db::TRecordBuffer Buffer) {
  if (!FHandle || IsEmpty()) return false;
  plat::db::TRecordBuffer active = ActiveBuffer();
  if (!active || GetBookmarkFlag(active) != plat::db::bfCurrent) return false;
  // The cursor may stand on another record of the window than the active one, so it is moved there
  // before the current record is read.
  UpdateCursorPos();
  return GetRecord(Buffer, plat::db::gmCurrent, false) == plat::db::grOK;
}

// The dataset's state decides which buffer field access sees. For old values it is the copy
// InternalEdit made before the change, or the active record when no copy exists.
plat::db::TRecordBuffer TVLMDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    case plat::db::dsSetKey: return FKeyBuffer;
    case plat::db::dsFilter: return FFilterBuffer ? FFilterBuffer : FilterBuffer();
    case plat::db::dsOldValue: return FEditRecordBuffer ? FEditRecordBuffer : ActiveBuffer();
    default: return TDataSet::GetActiveRecordBuffer();
  }
}

int32_t TVLMDataSet::RecordCount() {
  if (!Active()) return 0;
  TVLMCursor& cursor = RequireHandle(10056);
  return static_cast<int32_t>(KeptPosition(FKeptCount, cursor, nullptr, [&] { return cursor.GetRecordCount(); }));
}

bool TVLMDataSet::PositionKey(TVLMCursor& Cursor, const uint8_t* Record, TPositionKept& Key) const {
  Key.Moment = plat::db::TStampMoment::Current();
  // No key can be made while a filter event is set, because its answers may change without a
  // change of the table's stamp. The same holds when the cursor gives no stamp. The caller then
  // reads afresh and keeps nothing.
  if (Key.Moment == 0 || OnFilterRecord() || !TableChangeStamp(false, Key.Stamp)) return false;
  Key.Cursor = &Cursor;
  Key.Bitmap = Cursor.RecordBitmap;
  Key.IndexID = Cursor.IndexID;
  Key.Restricted = Cursor.IsViewRestricted();
  if (Record) std::memcpy(Key.Record.data(), Record, Key.Record.size());
  return true;
}

template <class F>
int64_t TVLMDataSet::KeptPosition(TPositionKept& Kept, TVLMCursor& Cursor, const uint8_t* Record, F&& Read) {
  TPositionKept key;
  const bool keyed = PositionKey(Cursor, Record, key);
  if (keyed && Kept.Matches(key)) return Kept.Value;
  ++FPositionReads;
  // The old answer is dropped before the read, so a read that throws leaves no outdated value to
  // match later.
  Kept = TPositionKept{};
  const int64_t value = Read();
  // The read may have taken in another process's commit (a new stamp) or
  // built the restricted view's bitmap: the answer belongs to the view
  // after it. A restricted view without a bitmap is not told apart from
  // another restricted view: it is not kept.
  if (keyed && PositionKey(Cursor, Record, key) && (!key.Restricted || key.Bitmap)) {
    key.Value = value;
    Kept = std::move(key);
  }
  return value;
}

void TVLMDataSet::ForgetPositions() noexcept {
  FKeptCount = TPositionKept{};
  FKeptRecNo = TPositionKept{};
}

// Runs Body with the cursor free to move, then puts back its position and its record buffer, even
// when Body throws. FHandle must be set: it is dereferenced without a check, and the callers test
// it first.
template <class F>
auto TVLMDataSet::AtSavedPosition(F&& Body) {
  TVLMCursor& cursor = *FHandle;
  uint8_t* position = cursor.SavePosition();
  uint8_t* current = cursor.CurrentRecordBuffer;
  TFinally restore([&] {
    cursor.RestorePosition(position);
    cursor.CurrentRecordBuffer = current;
    cursor.FreePosition(position);
  });
  return Body(cursor);
}

int32_t TVLMDataSet::RecNo() {
  if (State() == plat::db::dsInsert) return -1;
  plat::db::TRecordBuffer buffer = State() == plat::db::dsCalcFields ? CalcBuffer() : GetActiveRecordBuffer();
  // A buffer that holds no stored record (a cancelled insert not yet
  // resynced) has no number.
  if (!buffer || GetBookmarkFlag(buffer) != plat::db::bfCurrent) return -1;
  TVLMCursor& handle = RequireHandle(10043);
  const uint8_t* record = buffer + handle.BookmarkOffset;
  return static_cast<int32_t>(KeptPosition(FKeptRecNo, handle, record, [&] {
    return AtSavedPosition([&](TVLMCursor& cursor) {
      // With both edge marks cleared the cursor stands on the record ID given below, not before
      // the first or after the last record. InternalGotoBookmark and BookmarkValid do the same.
      cursor.FirstPosition = false;
      cursor.LastPosition = false;
      std::memcpy(&cursor.CurrentRecordID, record, kRecordIDSize);
      return cursor.GetRecNo();
    });
  }));
}

// The cursor goes to the record and back; the window does not move.
bool TVLMDataSet::GetRecordAt(int32_t RecNo, plat::db::TRecordBuffer Buffer) {
  // Record numbers start at 1. With 10 records, 1 and 10 are accepted while 0 and 11 return false
  // before the cursor is touched.
  if (!FHandle || RecNo < 1 || RecNo > FHandle->GetRecordCount()) return false;
  return AtSavedPosition([&](TVLMCursor& cursor) {
    cursor.SetRecNo(RecNo);
    return GetRecord(Buffer, plat::db::gmCurrent, false) == plat::db::grOK;
  });
}

void TVLMDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  RequireHandle(10042).SetRecNo(Value);
  // Setting the number moves just the cursor. The resync reads the window again around that
  // record, and AfterScroll fires once the window matches.
  Resync(plat::db::rmCenter);
  DoEvent(AfterScroll);
}

bool TVLMDataSet::CanModify() { return TDataSet::CanModify() && !FReadOnly; }

// ------------------------------------------------- navigation, bookmarks

void TVLMDataSet::InternalFirst() { RequireHandle(10044).InternalFirst(); }

void TVLMDataSet::InternalLast() { RequireHandle(10045).InternalLast(); }

void TVLMDataSet::InternalSetToRecord(plat::db::TRecordBuffer Buffer) {
  if (!Buffer) RaiseNil(10046);
  RequireHandle(10047);
  InternalGotoBookmark(Buffer + FHandle->BookmarkOffset);
}

void TVLMDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
  if (!Bookmark) RaiseNil(10037);
  TVLMCursor& cursor = RequireHandle(10038);
  std::memcpy(&cursor.CurrentRecordID, Bookmark, kRecordIDSize);
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
}

plat::db::TBookmarkFlag TVLMDataSet::GetBookmarkFlag(plat::db::TRecordBuffer Buffer) {
  switch (Buffer[RequireHandle(10049).BookmarkOffset + kRecordIDSize]) {
    case 1: return plat::db::bfBOF;
    case 2: return plat::db::bfEOF;
    case 3: return plat::db::bfInserted;
    // Zero and unknown values count as a current record. A buffer filled with zeros therefore
    // reads as bfCurrent until InitRecord or SetBookmarkFlag marks it otherwise.
    default: return plat::db::bfCurrent;
  }
}

void TVLMDataSet::SetBookmarkFlag(plat::db::TRecordBuffer Buffer, plat::db::TBookmarkFlag Value) {
  Buffer[RequireHandle(10050).BookmarkOffset + kRecordIDSize] = static_cast<uint8_t>(Value);
}

void TVLMDataSet::GetBookmarkData(plat::db::TRecordBuffer Buffer, uint8_t* Data) {
  if (!Buffer) RaiseNil(10034);
  if (!Data) RaiseNil(10035);
  std::memcpy(Data, Buffer + RequireHandle(10036).BookmarkOffset, kRecordIDSize);
}

void TVLMDataSet::SetBookmarkData(plat::db::TRecordBuffer Buffer, const uint8_t* Data) {
  if (!Data) return;
  if (!Buffer) RaiseNil(10058);
  std::memcpy(Buffer + RequireHandle(10061).BookmarkOffset, Data, kRecordIDSize);
}

int32_t TVLMDataSet::CompareBookmarks(const plat::db::TBookmark& Bookmark1, const plat::db::TBookmark& Bookmark2) {
  // Two empty bookmarks are equal, and an empty one sorts after a filled one. These cases are
  // settled before the cursor is needed, so they work on a closed dataset too.
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  if (Bookmark2.empty()) return -1;
  if (Bookmark1.empty()) return 1;
  TVLMCursor& cursor = RequireHandle(10063);
  if (Bookmark1.size() < kRecordIDSize || Bookmark2.size() < kRecordIDSize)
    plat::db::DatabaseError(plat::db::SBookmarkInvalid, this);
  TVLMPageItemID a, b;
  std::memcpy(&a, Bookmark1.data(), kRecordIDSize);
  std::memcpy(&b, Bookmark2.data(), kRecordIDSize);
  return cursor.CompareRecordsOrder(a, b);
}

bool TVLMDataSet::BookmarkValid(const plat::db::TBookmark& Bookmark) {
  if (!FHandle || Bookmark.size() < kRecordIDSize) return false;
  CursorPosChanged();
  return AtSavedPosition([&](TVLMCursor& cursor) {
    // The record is read into a buffer of its own, since reading into the window's would overwrite
    // the record shown there. That buffer is freed first, then AtSavedPosition restores the
    // cursor's former buffer and position.
    uint8_t* buffer = cursor.AllocateRecordBuffer();
    TFinally release([&] { cursor.FreeRecordBuffer(buffer); });
    std::memcpy(&cursor.CurrentRecordID, Bookmark.data(), kRecordIDSize);
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
    cursor.CurrentRecordBuffer = buffer;
    return cursor.GetRecordBuffer(grmCurrent) == grrOK;
  });
}

// ----------------------------------------------------------- key buffers

void TVLMDataSet::InitKeyBuffer(uint8_t* Buffer) { RequireHandle(10280).InternalInitKeyBuffer(Buffer); }

void TVLMDataSet::AllocKeyBuffers() {
  TVLMCursor& cursor = RequireHandle(10281);
  // Buffers of the same size serve as new ones once emptied.
  if (FAsideKeyBuffers[0] && FAsideKeyBufferSize == cursor.KeyBufferSize && !FKeyBuffers[0])
    FKeyBuffers = std::exchange(FAsideKeyBuffers, {});
  FreeAsideKeyBuffers();
  // When an allocation or the emptying fails, the buffers made so far are freed and the error goes
  // on, so the set is either complete or gone.
  try {
    // An emptied key buffer does not depend on what it held: the first is
    // emptied, the others take its bytes.
    for (uint8_t*& buffer : FKeyBuffers) {
      if (!buffer) buffer = cursor.AllocateKeyRecordBuffer();
      if (&buffer == &FKeyBuffers[0]) {
        InitKeyBuffer(buffer);
      } else {
        std::memcpy(buffer, FKeyBuffers[0], static_cast<size_t>(cursor.KeyBufferSize));
      }
    }
  } catch (...) {
    FreeKeyBuffers();
    throw;
  }
}

void TVLMDataSet::FreeAsideKeyBuffers() {
  for (uint8_t*& buffer : FAsideKeyBuffers)
    if (buffer) GlobalMemoryManager().FreeAndNillMem(buffer);
}

void TVLMDataSet::FreeKeyBuffers() {
  for (uint8_t*& buffer : FKeyBuffers)
    if (buffer) GlobalMemoryManager().FreeAndNillMem(buffer);
  // Cleared even when the buffers themselves were set aside and the loop found none.
  // GetActiveRecordBuffer returns this pointer while a key is being set, so it must not outlast
  // them.
  FKeyBuffer = nullptr;
}

// --------------------------------------------------------------- indexes

void TVLMDataSet::GetIndexInfo() {
  FIndexFieldMap.clear();
  FIndexFieldCount = 0;
  FKeySize = 0;
  if (!FHandle || FHandle->IndexName.empty()) return;
  const TVLMIndexDef* index = FHandle->GetIndexDefs().GetIndexDefByName(FHandle->IndexName);
  if (!index) throw EVLMException(10325, "Cannot find index %s", {FHandle->IndexName});
  FIndexFieldCount = index->ColumnCount();
  for (const auto& column : index->Columns) {
    const int32_t position = FHandle->FieldDefs.GetDefNumberByName(column->FieldName);
    // Stored counting from 1 to match TField::FieldNo. Position 2 is stored as 3, and a column
    // that is not found, at -1, becomes 0, which GetIsIndexField cannot match because it refuses
    // numbers below 1. Such a column adds nothing to FKeySize.
    FIndexFieldMap.push_back(static_cast<uint16_t>(position + 1));
    if (position >= 0) FKeySize += FHandle->FieldDefs.GetFieldDef(position)->MemoryDataSize;
  }
}

void TVLMDataSet::SwitchToIndex(const std::string& IndexName) {
  // The window's records stand in the old order until the next read.
  ForgetKeptWindow();
  // The range is dropped while the old index is still in force, and the cursor is put on the
  // active record before the switch. GetIndexInfo comes last because it reads the name of the new
  // index from the cursor.
  ResetCursorRange();
  UpdateCursorPos();
  RequireHandle(10282).SetIndexName(IndexName);
  GetIndexInfo();
}

bool TVLMDataSet::ResetCursorRange() {
  TVLMCursor& cursor = RequireHandle(10287);
  uint8_t* start = FKeyBuffers[kiCurRangeStart];
  uint8_t* end = FKeyBuffers[kiCurRangeEnd];
  // A nonzero byte at KeyOffset marks a key buffer as holding a range limit. One marked buffer is
  // enough for both to be emptied. The result tells the caller whether a range was set, while the
  // cursor's range is reset in either case.
  const bool set = (start && start[cursor.KeyOffset] != 0) || (end && end[cursor.KeyOffset] != 0);
  ForgetKeptWindow();
  if (set) {
    InitKeyBuffer(start);
    InitKeyBuffer(end);
  }
  cursor.ResetRange();
  return set;
}

bool TVLMDataSet::IsCursorIndexApplied() const { return RequireHandle(10381).IndexID != -1; }

bool TVLMDataSet::GetIsIndexField(const plat::db::TField& Field) const {
  const int32_t number = Field.FieldNo();
  if (number <= 0) return false;
  for (uint16_t mapped : FIndexFieldMap)
    if (mapped == number) return true;
  return false;
}

// ----------------------------------------------------- record operations

void TVLMDataSet::InternalInsert() {
  if (!FReadOnly) RequireHandle(10064).InternalInsert();
}

void TVLMDataSet::InternalEdit() {
  if (FReadOnly) return;
  TVLMCursor& cursor = RequireHandle(10065);
  plat::db::TRecordBuffer active = ActiveBuffer();
  if (!active) RaiseNil(10067);
  // The copy has three uses: it supplies old values to field access, it is lent to the cursor
  // during the post, and it is what a watched post is compared with. It must be taken before the
  // cursor begins the edit.
  FreeEditCopy();
  FEditRecordBuffer = cursor.AllocateRecordBuffer();
  std::memcpy(FEditRecordBuffer, active, static_cast<size_t>(cursor.RecordBufferSize));
  cursor.CurrentRecordBuffer = active;
  try {
    cursor.InternalEdit();
    CheckCursorResult();
  } catch (...) {
    // A refused edit, whether thrown or reported through ErrorCode, leaves no copy behind that
    // could pass for old values.
    FreeEditCopy();
    throw;
  }
}

void TVLMDataSet::InternalPost() {
  if (!Active()) throw EVLMException(10029, "Dataset is not opened");
  if (State() != plat::db::dsEdit && State() != plat::db::dsInsert)
    throw EVLMException(10030, "Dataset is not in insert or edit mode");
  if (FReadOnly) throw EVLMException(10032, "Dataset is in read only mode");
  TVLMCursor& cursor = RequireHandle(10048);
  const bool inserting = State() == plat::db::dsInsert;
  cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
  if (!inserting) cursor.EditRecordBuffer = FEditRecordBuffer;
  // The cursor borrows the edit copy for this one post. The pointer is taken back on each way out,
  // because the copy may be freed before the method ends.
  TFinally forget([&] {
    if (!inserting) cursor.EditRecordBuffer = nullptr;
  });
  const bool watched = FChangeRun.Watched;
  uint64_t before = 0, after = 0;
  const bool stamped = watched && !inserting && TableChangeStamp(false, before);
  // The bytes the edit changes: the memory record as the edit found it
  // against the one posted, byte by byte, null bits included. Which fields
  // they belong to is worked out only when a reader asks.
  std::vector<uint8_t>& diff = FChangeRun.Post;
  diff.clear();
  if (stamped && FEditRecordBuffer) {
    const uint8_t* now = GetActiveRecordBuffer();
    diff.resize(static_cast<size_t>(cursor.RecordBufferSize));
    // XOR leaves zero where a byte is unchanged: 0x41 against 0x43 gives 0x02, and 0x41 against
    // 0x41 gives 0. This has to come before the cursor's post, after which the edit copy is freed.
    CombineBytes(diff.data(), FEditRecordBuffer, now, diff.size(), [](uint64_t A, uint64_t B) { return A ^ B; });
  }
  cursor.InternalPost(inserting);
  // On an error the copy stays, so the old values are still there while the record remains in edit
  // mode. It is freed before the check below because that check throws.
  if (!inserting && cursor.ErrorCode == 0) FreeEditCopy();
  CheckCursorResult();
  if (!watched) return;
  // An insert has no edit copy to compare with, so it counts as no edit and ends the run in
  // NoteChangeRun.
  const bool edit = stamped && !diff.empty() && TableChangeStamp(false, after);
  NoteChangeRun(edit, before, after);
}

bool TVLMDataSet::TableChangeStamp(bool Fresh, uint64_t& Stamp) const {
  TVLMCursor* handle = Handle();
  // A cursor without a local table behind it has no stamp to give. The result is then false, which
  // turns off both the kept positions and the change runs for this dataset.
  auto* local = dynamic_cast<IVLMLocalCursor*>(handle);
  TVLMTableData* table = local ? local->TableData() : nullptr;
  return table && table->ChangeStamp(handle, Fresh, Stamp);
}

bool TVLMDataSet::OnlyOwnEditsSince(uint64_t Since, uint64_t Now,
                                    const std::vector<const plat::db::TField*>& Watched) const {
  if (Since == Now) return true;
  const TChangeRun& run = FChangeRun;
  // Stamps compare only within one epoch (the high half).
  if (!run.Watched || !run.Valid || Now != run.To || (Since >> 32) != (run.From >> 32) || Since < run.From ||
      Since > run.To)
    return false;
  // The bytes were noted in the layout the dataset has now.
  if (!FHandle || run.Changed.size() != static_cast<size_t>(FHandle->RecordBufferSize)) return false;
  for (const plat::db::TField* f : Watched) {
    const int32_t no = f ? f->FieldNo() : 0;
    if (no <= 0) return false;
    const TVLMFieldDef* column = ColumnOfField(*f);
    if (!column) continue;
    // A BLOB's bytes in the record do not tell whether its value changed.
    if (IsBlobAdvancedType(column->AdvancedFieldType)) return false;
    const int32_t bit = FHandle->VisibleFieldDefs.GetFieldDef(no - 1)->FieldNoReference;
    const auto from = static_cast<size_t>(column->MemoryOffset);
    const auto to = from + static_cast<size_t>(column->MemoryDataSize);
    // Both places are checked to lie within the noted bytes before they are read. Null bit 19, for
    // example, is in byte 19 >> 3 = 2.
    if (bit < 0 || static_cast<size_t>(bit >> 3) >= run.Changed.size() || to > run.Changed.size()) return false;
    // The null bit is tested beside the value's bytes, since a field can become null without its
    // value bytes changing.
    if (GetBufferBit(bit, run.Changed.data()) || AnyByteSet(run.Changed.data() + from, to - from)) return false;
  }
  return true;
}

void TVLMDataSet::NoteChangeRun(bool Edit, uint64_t Before, uint64_t After) {
  TChangeRun& run = FChangeRun;
  if (!run.Watched) return;
  // A step of exactly one shows that no other change came between. Going from 20 to 22 means
  // another edit took part, so the run ends. A step that carries into the high half, as from
  // 0x1FFFFFFFF to 0x200000000, is a new epoch and ends it too.
  if (!Edit || After != Before + 1 || (After >> 32) != (Before >> 32)) {
    run.Valid = false;
    return;
  }
  // The run goes on only if this edit starts at the stamp where the last one stopped and the
  // record size is the same. Otherwise a new run starts at Before with no byte marked.
  if (!run.Valid || run.To != Before || run.Changed.size() != run.Post.size()) {
    run.Valid = true;
    run.From = Before;
    run.Changed.assign(run.Post.size(), 0);
  }
  run.To = After;
  // OR gathers the changes of the run. A byte changed by one edit and changed back by the next
  // stays marked.
  CombineBytes(run.Changed.data(), run.Changed.data(), run.Post.data(), run.Post.size(),
               [](uint64_t A, uint64_t B) { return A | B; });
}

void TVLMDataSet::InternalCancel() {
  TVLMCursor& cursor = RequireHandle(10066);
  FreeEditCopy();
  cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
  cursor.InternalCancel(State() == plat::db::dsInsert);
  CheckCursorResult();
}

void TVLMDataSet::InternalDelete() {
  if (!Active()) throw EVLMException(10068, "Dataset is not opened");
  if (FReadOnly) throw EVLMException(10069, "Dataset is in read only mode");
  TVLMCursor& cursor = RequireHandle(10070);
  plat::db::TRecordBuffer active = ActiveBuffer();
  if (!active) RaiseNil(10071);
  cursor.CurrentRecordBuffer = active;
  cursor.InternalDelete();
  CheckCursorResult();
}

void TVLMDataSet::InternalAddRecord(plat::db::TRecordBuffer Buffer, bool) {
  if (!Active()) throw EVLMException(10075, "Dataset is not opened");
  if (State() != plat::db::dsInsert) throw EVLMException(10076, "Dataset is not in insert or edit mode");
  if (FReadOnly) throw EVLMException(10077, "Dataset is in read only mode");
  TVLMCursor& cursor = RequireHandle(10078);
  cursor.CurrentRecordBuffer = Buffer;
  // Posts as an insert whatever the second parameter says; it has no name because it is not used.
  cursor.InternalPost(true);
  CheckCursorResult();
}

void TVLMDataSet::BeginReadOperation() noexcept {
  // The lock does not count nested calls: a second begin does nothing, and one release ends it.
  // The cursor is remembered so that the release reaches the one that began, even if FHandle has
  // changed by then.
  if (FReadLockCursor) return;
  // The cursor takes the lock at the operation's first read.
  if (auto* cursor = CastVia<TVLMLocalCursor, TVLMLocalCursor>(FHandle)) {
    cursor->BeginReadOperation();
    FReadLockCursor = cursor;
  }
}

void TVLMDataSet::EndReadOperation() noexcept {
  // Within a statement read the single operations leave the lock in place, and EndStatementRead
  // lets go of it at the end.
  if (!FStatementRead) ReleaseReadLock();
}

bool TVLMDataSet::BeginStatementRead(bool TakeNow) noexcept {
  // True goes to the caller that began the statement read and so has to end it. A nested caller
  // gets false and must leave the ending to the outer one.
  if (FStatementRead) return false;
  FStatementRead = true;
  BeginReadOperation();
  if (TakeNow && FReadLockCursor) FReadLockCursor->TakeReadOperationLockNow();
  return true;
}

void TVLMDataSet::EndStatementRead() noexcept {
  if (!std::exchange(FStatementRead, false)) return;
  ReleaseReadLock();
}

void TVLMDataSet::ReleaseReadLock() noexcept {
  if (TVLMLocalCursor* cursor = std::exchange(FReadLockCursor, nullptr)) cursor->EndReadOperation();
}

void TVLMDataSet::InternalRefresh() {
  ForgetPositions();
  if (Active() && OnFilterRecord() && FHandle) FHandle->DisableRecordBitmap();
}

// ------------------------------------------------------- provider support

int32_t TVLMDataSet::PSExecuteStatement(const std::string& ASQL, const plat::db::TParams& AParams) {
  // The statement runs in a query of its own on the same session and database names, so this
  // dataset's cursor and window are not used for it.
  TVLMQuery query;
  query.SetSessionName(FSessionName);
  query.SetDatabaseName(FDatabaseName);
  if (FInMemory) query.SetInMemory(true);
  query.SetSQLText(ASQL);
  query.SetParams(AParams);
  query.ExecSQL();
  return query.RowsAffected();
}

bool TVLMDataSet::PSInTransaction() { return FHandle && FHandle->Session && FHandle->Session->InTransaction; }

void TVLMDataSet::PSReset() {
  if (!Active()) return;
  Close();
  Open();
}

void TVLMDataSet::PSStartTransaction() {
  // A start refused inside a running transaction keeps that one's hold.
  const bool held = (FDBFlags & (1u << dbfProviderTransaction)) != 0;
  // Setting the flag opens the database if nothing held it before, so FDatabase can be used below
  // even on a closed dataset.
  SetDBFlag(dbfProviderTransaction, true);
  try {
    FDatabase->StartTransaction();
  } catch (...) {
    if (!held) SetDBFlag(dbfProviderTransaction, false);
    throw;
  }
}

void TVLMDataSet::PSEndTransaction(bool Commit) {
  // The hold is given up after the commit or rollback, even when that throws. If the dataset is
  // not open and has no other reason, this releases the database.
  TFinally release([this] { SetDBFlag(dbfProviderTransaction, false); });
  if (!FDatabase) return;
  if (Commit)
    FDatabase->Commit(true);
  else
    FDatabase->Rollback();
}

bool TVLMDataSet::PSUpdateRecord(plat::db::TUpdateKind UpdateKind, plat::db::TDataSet& Delta) {
  if (!OnUpdateRecord) return false;
  // Starts as a failure, so a handler that does not set the action to uaApplied leaves the record
  // reported as not handled.
  plat::db::TUpdateAction action = plat::db::uaFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == plat::db::uaApplied;
}

}  // namespace vlm
