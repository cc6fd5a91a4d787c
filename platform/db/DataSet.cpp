/*
 * Keeps a sliding window of record buffers over a store that derived classes reach through
 * GetRecord and the Internal calls, and runs browsing, editing, searching, filtering and computed
 * fields on it. Navigation moves FActiveRecord inside the window and fetches neighbours at its
 * edges; an edit changes the active buffer, goes to the store and ends in a resync that rebuilds
 * the window round the cursor. FCurrentRecord ties the two: it is the buffer index the store's
 * cursor stands on, or -1 when that is unknown. Data sources hear of changes through DataEvent,
 * unless controls are disabled.
 */
#include "platform/db/DataSet.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/db/ChangeStamps.h"
#include "platform/db/DataSource.h"
#include "platform/db/FilterExpression.h"
#include "platform/os/Locale.h"

namespace plat::db {

// A temporary state for the lifetime of the object: fields address Buffer
// (the calculation buffer in dsCalcFields and dsInternalCalc, the filter
// buffer in dsFilter); the state and buffer before are restored at the end.
class TDataSet::TTempState {
public:
  // The state changes through SetTempState, so no data source is told and FModified stays as it
  // is. Buffer matters for the calculation and filter states alone; with another state, as
  // StateFieldValue may pass, it is ignored.
  TTempState(TDataSet& DataSet, TDataSetState State, TRecordBuffer Buffer = nullptr)
      : FDataSet(DataSet), FSaved(DataSet.SetTempState(State)) {
    FSlot = State == dsFilter ? &DataSet.FFilterBuffer
            : (State == dsCalcFields || State == dsInternalCalc) ? &DataSet.FCalcBuffer
                                                                  : nullptr;
    if (FSlot) {
      // The old slot value is kept so that scopes can nest: an inner one of the same kind gets its
      // own buffer, and the outer one finds its buffer again afterwards.
      FSavedBuffer = *FSlot;
      *FSlot = Buffer;
    }
  }
  ~TTempState() {
    if (FSlot) *FSlot = FSavedBuffer;
    FDataSet.RestoreState(FSaved);
  }
  TTempState(const TTempState&) = delete;
  TTempState& operator=(const TTempState&) = delete;

private:
  TDataSet& FDataSet;
  TDataSetState FSaved;
  TRecordBuffer* FSlot;
  TRecordBuffer FSavedBuffer = nullptr;
};

// One reading operation; only the outermost begins and ends it.
class TDataSet::TReadOperation {
public:
  explicit TReadOperation(TDataSet& DataSet) : FDataSet(DataSet) {
    // The depth counts nested operations, so that a method which reads can call another that reads
    // without beginning the store's operation twice.
    if (FDataSet.FReadOperationDepth++ == 0) FDataSet.BeginReadOperation();
  }
  ~TReadOperation() { End(); }
  // Ends the operation before the scope does (before the links are told).
  void End() {
    // End may be called by hand and again by the destructor; FDone makes the second call do
    // nothing, so the depth drops once per object.
    if (FDone) return;
    FDone = true;
    if (--FDataSet.FReadOperationDepth == 0) FDataSet.EndReadOperation();
  }
  TReadOperation(const TReadOperation&) = delete;
  TReadOperation& operator=(const TReadOperation&) = delete;

private:
  TDataSet& FDataSet;
  bool FDone = false;
};

// Leaves the reading operation in progress while code outside the dataset
// runs, and takes it up again after.
class TDataSet::TReadPause {
public:
  // The depth goes to 0, not merely down by one, so that a read started by the outside code counts
  // as outermost and begins and ends an operation of its own.
  explicit TReadPause(TDataSet& DataSet) : FDataSet(DataSet), FDepth(std::exchange(DataSet.FReadOperationDepth, 0)) {
    if (FDepth > 0) FDataSet.EndReadOperation();
  }
  ~TReadPause() {
    // With a saved depth of 0 there was no operation to leave, and none is begun here.
    if (FDepth > 0) FDataSet.BeginReadOperation();
    FDataSet.FReadOperationDepth = FDepth;
  }
  TReadPause(const TReadPause&) = delete;
  TReadPause& operator=(const TReadPause&) = delete;

private:
  TDataSet& FDataSet;
  int32_t FDepth;
};

TDataSet::TDataSet() = default;

// The loop ends because detaching a source takes it out of FDataSources; it works from the back
// until the list is empty.
TDataSet::~TDataSet() {
  // The dataset's own destructor has closed it (CloseForDestroy); the data
  // sources let go of it before it is gone.
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
}

// Meant for the destructors of derived classes, while their overrides can still be called. Each
// step has its own try block, so a failure in one does not keep the next from running, and no
// exception leaves a destructor.
void TDataSet::CloseForDestroy() noexcept {
  if (FState == dsInactive) return;
  try {
    if (FState == dsEdit || FState == dsInsert) InternalCancel();
  } catch (...) {
  }
  try {
    // This tells the data sources. Should one of them throw, the state is set to dsInactive
    // directly and the cursor is still closed below.
    SetState(dsInactive);
  } catch (...) {
    FState = dsInactive;
  }
  try {
    CloseCursor();
  } catch (...) {
  }
}

// ---- state -----------------------------------------------------------------------

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (FState != dsInactive) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

bool TDataSet::CanModify() { return true; }

// Does nothing when the state is unchanged, so FModified survives such a call. A real change
// clears FModified, which is why callers that need it must read it first.
void TDataSet::SetState(TDataSetState Value) {
  if (Value == FState) return;
  FState = Value;
  FModified = false;
  DataEvent(deUpdateState);
}

// The silent counterpart of SetState: no event and no change to FModified. Each call must be
// paired with RestoreState, which TTempState does in its destructor.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState old = FState;
  FState = Value;
  return old;
}

void TDataSet::RestoreState(TDataSetState Value) { FState = Value; }

void TDataSet::SetActive(bool Value) {
  if (Loading()) {
    // While the component is being set up the wish is stored, and Loaded carries it out once the
    // fields and properties are all there.
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) {
    DoEvent(BeforeOpen);
    try {
      OpenCursor(false);
    } catch (...) {
      // The state is set directly, since the data sources were not yet told of an opening and need
      // not hear of a closing. The first exception is the one rethrown; one from the clean-up is
      // swallowed.
      FState = dsInactive;
      try {
        CloseCursor();
      } catch (...) {
      }
      // Fields made for this open go with it, also when the store never opened.
      if (FDefaultFields) DestroyFields();
      // With false this just resets FCalcFieldsSize to 0, so no room for computed fields is
      // counted after a failed open.
      BindFields(false);
      throw;
    }
    // The window is already filled here, so data sources that react to the new state find the
    // records in place.
    SetState(dsBrowse);
    DoEvent(AfterOpen);
    if (!IsEmpty()) DoEvent(AfterScroll);
  } else {
    DoEvent(BeforeClose);
    // Closing drops a pending edit: InternalCancel runs without the events and the resync of
    // Cancel, and nothing is posted.
    if (FState == dsEdit || FState == dsInsert) InternalCancel();
    // The data sources learn of the closing before the buffers are freed, so none of them is told
    // while it could still take the dataset for open.
    SetState(dsInactive);
    CloseCursor();
    DoEvent(AfterClose);
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) {
    // The flag is cleared first, so a failing open is not tried again by a later Loaded.
    FStreamedActive = false;
    SetActive(true);
  }
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Lookup fields hold a plain pointer to their dataset. BindFields asked for this notification,
  // and dropping the pointer here keeps CalculateLookup from following it into a destroyed object.
  for (const auto& f : FFields)
    if (f->LookupDataSet() == AComponent) f->SetLookupDataSet(nullptr);
}

// ---- opening and closing -----------------------------------------------------------

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // The store is opened only for as long as it takes to read them.
  try {
    // The definitions may fail halfway with the store open, so the failure path closes it too, and
    // passes on the first exception rather than one from the closing.
    OpenCursor(true);
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
    }
    throw;
  }
  CloseCursor();
}

// With InfoQuery just the definitions are read: the state, buffers and flags stay untouched.
// Otherwise the store is opened, buffers are allocated and the window is filled from the first
// record; the caller then sets dsBrowse.
void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) {
    InternalInitFieldDefs();
    return;
  }
  FState = dsOpening;
  // Decided before InternalOpen, so that fields added during the open still count as made for it
  // and are dropped if the open fails.
  FDefaultFields = FFields.Count() == 0;
  InternalOpen();
  AllocateBuffers();
  ClearBuffers();
  GetNextRecords();
  FBOF = true;
  FEOF = FRecordCount == 0;
}

// Works after a partly failed open as well: FreeBuffers copes with missing buffers, and
// InternalClose is skipped when no cursor is open. A closed dataset stands at both ends.
void TDataSet::CloseCursor() {
  FreeBuffers();
  if (IsCursorOpen()) InternalClose();
  FBOF = FEOF = true;
}

void TDataSet::CreateFields() {
  // The stamp stays 0 until all fields exist. If making one throws, BindFields will not take the
  // half-made list for the fields of these definitions.
  FMadeDefsStamp = 0;
  FTakenBackAsBound = false;
  if (!TakeFieldsAsideBack()) {
    FAsideFields.clear();
    FMadeSizes.clear();
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
      const TFieldDef& def = FFieldDefs[i];
      // Hidden columns get no field, and so no entry in FMadeSizes either; TakeFieldsAsideBack has
      // to skip them in the same way to keep the indexes in step.
      if (def.Attributes() & faHiddenCol) continue;
      FFields.Add(def.CreateField());
      FMadeSizes.push_back(def.Size());
    }
  }
  FMadeDefsStamp = FFieldDefs.Stamp();
  FMadeFieldsStamp = FFields.Stamp();
}

// Reuses the fields of an earlier open when the visible definitions match them one by one. The
// first pass just compares and the second moves, so a mismatch returns false with every field
// still in FAsideFields for the caller to discard.
bool TDataSet::TakeFieldsAsideBack() {
  const bool asBound = std::exchange(FAsideBoundDefsStamp, 0) == FFieldDefs.Stamp();
  if (FAsideFields.empty() || FFields.Count() != 0) return false;
  size_t k = 0;
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef& def = FFieldDefs[i];
    if (def.Attributes() & faHiddenCol) continue;
    // More visible definitions than kept fields: with 3 fields aside, a fourth definition arrives
    // here with k at 3.
    if (k == FAsideFields.size()) return false;
    const TField& field = *FAsideFields[k];
    // The same type makes the same field class. Fields bound to these very
    // definitions were made for them.
    if (!asBound &&
        (field.DataType() != def.DataType() || FMadeSizes[k] != def.Size() || field.FieldName() != def.Name()))
      return false;
    ++k;
  }
  // The opposite case: fewer definitions than fields, so some kept field has no counterpart.
  if (k != FAsideFields.size()) return false;
  // The names were told apart when the fields were made, and the list is
  // empty, so no name needs looking for.
  k = 0;
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef& def = FFieldDefs[i];
    if (def.Attributes() & faHiddenCol) continue;
    // The field has to be renewed before the next line moves its pointer out of FAsideFields.
    def.RenewField(*FAsideFields[k]);
    FFields.AddKnownUnique(std::move(FAsideFields[k]));
    ++k;
  }
  FAsideFields.clear();
  FTakenBackAsBound = asBound;
  return true;
}

void TDataSet::DestroyFields() { FFields.Clear(); }

// Keeps the fields CreateFields made for the next open instead of destroying them. A count that
// differs from FMadeSizes means that others are among them, and then the whole list is cleared.
void TDataSet::SetFieldsAside() {
  FAsideBoundDefsStamp = 0;
  // Fields of the program's own or added while open have no made sizes.
  if (FMadeSizes.size() != static_cast<size_t>(FFields.Count())) {
    FFields.Clear();
    return;
  }
  // Read before RemoveAll, while the list still carries the stamp that BindFields recorded. 0 says
  // that the fields were not bound as they now stand, so they must be compared one by one on
  // return.
  const uint64_t boundAt = FFields.Stamp() == FBoundFieldsStamp ? FBoundDefsStamp : 0;
  FFields.RemoveAll(FAsideFields);
  FAsideBoundDefsStamp = boundAt;
  // The handlers go at the close, with whatever they hold, as they went
  // with the fields.
  for (const auto& f : FAsideFields) {
    f->OnValidate = nullptr;
    f->OnChange = nullptr;
    f->OnGetText = nullptr;
    f->OnSetText = nullptr;
  }
}

namespace {

// Types a data field may have for a definition of type Def: the same, or
// one whose native form is the same.
bool CompatibleFieldType(TFieldType Field, TFieldType Def) {
  if (Field == Def) return true;
  // Types of one number may stand in for each other: an ftAutoInc field on an ftInteger definition
  // gives 3 and 3 and is accepted.
  auto family = [](TFieldType t) {
    switch (t) {
      case ftString: case ftFixedChar: return 1;
      case ftWideString: case ftFixedWideChar: return 2;
      case ftInteger: case ftAutoInc: return 3;
      case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: return 4;
      case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return 5;
      case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
      case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
        return 6;
      default: return 0;
    }
  };
  // 0 means no family. ftSmallint and ftWord both give 0, and without the first test they would
  // pass as compatible.
  return family(Field) != 0 && family(Field) == family(Def);
}

// Finds a field's definition as TFieldDefs::IndexOf does, in one step for
// a field that still has the number of a definition of exactly its name
// when every definition's name starts with an ASCII character no other one
// starts with regardless of case: SameName then tells that name from every
// other definition's. Otherwise through IndexOf.
class TDefOfField {
public:
  explicit TDefOfField(const TFieldDefs& Defs) : FDefs(Defs) {
    // One bit for each ASCII character a name may start with. "Name" and "number" both set the bit
    // of 'n', so the second finds it taken and the one-step way is given up for the whole set.
    std::bitset<128> starts;
    for (int32_t i = 0; i < Defs.Count() && FOneStep; ++i) {
      const std::string& name = Defs[i].Name();
      FOneStep = !name.empty() && (static_cast<uint8_t>(name[0]) & 0x80) == 0;
      if (!FOneStep) break;
      const size_t letter = static_cast<size_t>(name[0] >= 'A' && name[0] <= 'Z' ? name[0] + ('a' - 'A') : name[0]);
      FOneStep = !starts.test(letter);
      starts.set(letter);
    }
  }
  int32_t IndexOf(const TField& Field) const {
    // FieldNo counts from 1. It may be left from other definitions or be 0, so the range and the
    // exact name are checked before it is trusted as an index.
    const int32_t i = Field.FieldNo() - 1;
    if (FOneStep && i >= 0 && i < FDefs.Count() && FDefs[i].Name() == Field.FieldName()) return i;
    return FDefs.IndexOf(Field.FieldName());
  }

private:
  const TFieldDefs& FDefs;
  bool FOneStep = true;
};

}  // namespace

// Ties each data field to its definition and lays the computed fields out one after another behind
// the record data. Throws at the first field that does not fit, leaving those before it already
// numbered.
void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  if (!Binding) return;
  // The fields CreateFields made, of the definitions it made them for.
  const bool made = FFields.Stamp() == FMadeFieldsStamp && FFieldDefs.Stamp() == FMadeDefsStamp;
  if (made && std::exchange(FTakenBackAsBound, false)) {
    // Bound so before, renewed with the FieldNo that binding left them.
    FBoundDefsStamp = FMadeDefsStamp;
    FBoundFieldsStamp = FMadeFieldsStamp;
    return;
  }
  FTakenBackAsBound = false;
  // 0 until every field has passed, so that a failure cannot leave the fields marked as bound to
  // these definitions.
  FBoundDefsStamp = 0;
  bool numbersKept = made;
  const TDefOfField defs(FFieldDefs);
  for (const auto& f : FFields) {
    if (f->FieldKind() == fkData) {
      const int32_t i = defs.IndexOf(*f);
      if (i < 0) DatabaseErrorFmt(SFieldNotFound, f->FieldName(), this);
      const TFieldDef& def = FFieldDefs[i];
      // Sizes are compared just for fields with a DataSize above 0; for the others the type alone
      // decides.
      if (!CompatibleFieldType(f->DataType(), def.DataType()) || (f->DataSize() > 0 && f->Size() != def.Size()))
        DatabaseError(std::string("Type mismatch for field '") + f->FieldName() + "', expecting: " +
                          std::string(FieldTypeName(def.DataType())) + "(" + std::to_string(def.Size()) +
                          ") actual: " + std::string(FieldTypeName(f->DataType())) + "(" +
                          std::to_string(f->Size()) + ")",
                      this);
      // Stays true as long as each field already had the number it is given now. The binding is
      // recorded for reuse on that condition, because renewed fields skip this loop.
      numbersKept = numbersKept && f->FieldNo() == def.FieldNo();
      f->SetFieldNo(def.FieldNo());
    } else {
      // Computed fields have no definition, so a list that contains one is checked in full at each
      // open.
      numbersKept = false;
      if (f->IsBlob()) DatabaseErrorFmt("Field '%s' cannot be computed: BLOB fields can only be stored", f->FieldName(), this);
      if (f->FieldKind() == fkLookup) {
        if (!f->LookupDataSet() || f->LookupDataSet() == this || f->KeyFields().empty() ||
            f->LookupKeyFields().empty() || f->LookupResultField().empty())
          DatabaseErrorFmt(SLookupInfoError, f->FieldName(), this);
        // Lets Notification clear the field's pointer when the lookup dataset is destroyed.
        FreeNotification(f->LookupDataSet());
      }
      f->SetFieldNo(0);
      // One byte says whether there is a value, then the value follows. A first computed field
      // with a DataSize of 4 gets offset 0 and takes 5 bytes, so the next starts at 5.
      f->SetOffset(FCalcFieldsSize);
      FCalcFieldsSize += 1 + f->DataSize();
    }
  }
  if (numbersKept) {
    FBoundDefsStamp = FMadeDefsStamp;
    FBoundFieldsStamp = FMadeFieldsStamp;
  }
}

// ---- the window ------------------------------------------------------------------

void TDataSet::AllocateBuffers() {
  FreeBuffers();
  // One buffer more than the window holds. The one at index FRecordCount is free and takes the
  // next record read, so a failed read leaves the visible records intact.
  FBuffers.reserve(static_cast<size_t>(FBufferCount) + 1);
  for (int32_t i = 0; i <= FBufferCount; ++i) FBuffers.push_back(AllocRecordBuffer());
  // FTempBuffer serves searches; FReadBuffer serves ReadRecordAt and the check in
  // ResyncAfterAppendedPost. Neither belongs to the window.
  FTempBuffer = AllocRecordBuffer();
  FReadBuffer = AllocRecordBuffer();
}

// Can be called repeatedly and on a half-allocated set: the list is emptied and the pointers
// nulled after freeing.
void TDataSet::FreeBuffers() {
  for (TRecordBuffer& b : FBuffers)
    if (b) FreeRecordBuffer(b);
  FBuffers.clear();
  if (FTempBuffer) FreeRecordBuffer(FTempBuffer);
  FTempBuffer = nullptr;
  if (FReadBuffer) FreeRecordBuffer(FReadBuffer);
  FReadBuffer = nullptr;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FWindowKept = false;
}

// Forgets the records but keeps the buffers for refilling. It does not move the store's cursor;
// callers position it afterwards.
void TDataSet::ClearBuffers() {
  FWindowKept = false;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = FEOF = false;
}

// Moves the store's cursor to the record in buffer Index, unless it is known to stand there. Index
// must be that of an existing buffer.
void TDataSet::SetCurrentRecord(int32_t Index) {
  if (FCurrentRecord == Index) return;
  TRecordBuffer b = FBuffers[static_cast<size_t>(Index)];
  // The flag says how to find the place: a stored record by its bookmark, the two ends by going
  // there. A record begun by Append carries bfEOF and so sends the cursor to the end.
  switch (GetBookmarkFlag(b)) {
    case bfCurrent: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    case bfInserted: break;  // not stored yet: the cursor stays at the insertion point
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  // In an empty window there is no record to stand on, and the cursor stays where it is.
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

void TDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  // At least one byte, so that data() gives a usable address when the bookmark size is 0.
  std::vector<uint8_t> bm(static_cast<size_t>(std::max(FBookmarkSize, 1)));
  GetBookmarkData(Buffer, bm.data());
  InternalGotoBookmark(bm.data());
}

bool TDataSet::SameBookmark(TRecordBuffer A, TRecordBuffer B) {
  std::vector<uint8_t> a(static_cast<size_t>(std::max(FBookmarkSize, 1))), b(a.size());
  GetBookmarkData(A, a.data());
  GetBookmarkData(B, b.data());
  return a == b;
}

// Puts the cursor on the window's last or first record and reads its neighbour into the free
// buffer. The window's order and count are left to GetNextRecord and GetPriorRecord.
bool TDataSet::FetchAdjacent(TGetMode Mode) {
  FWindowKept = false;
  if (FRecordCount > 0) SetCurrentRecord(Mode == gmNext ? FRecordCount - 1 : 0);
  TGetResult r;
  try {
    r = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], Mode, true);
  } catch (...) {
    // After a failure or at an end the cursor may no longer stand on the record FCurrentRecord
    // names, so the known position is given up.
    CursorPosChanged();
    throw;
  }
  if (r != grOK) CursorPosChanged();
  return r == grOK;
}

bool TDataSet::GetNextRecord() {
  if (!FetchAdjacent(gmNext)) return false;
  if (FRecordCount == FBufferCount) {
    // The window is full: its first record leaves it and its buffer
    // becomes the free one.
    std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.end());
    // The active record keeps its identity by moving down one index. With 3 buffers holding A B C
    // and D just read, the order becomes B C D A, and an active C goes from 2 to 1. An active A
    // has left the window, and index 0 now means B.
    if (FActiveRecord > 0) --FActiveRecord;
  } else {
    ++FRecordCount;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (!FetchAdjacent(gmPrior)) return false;
  // The new record goes first; in a full window the last one leaves.
  std::rotate(FBuffers.begin(), FBuffers.begin() + FRecordCount, FBuffers.begin() + FRecordCount + 1);
  // With A B C in a window of 3 and N just read into the free buffer, the rotation gives N A B C.
  // The count stays 3, which makes C's buffer the free one.
  if (FRecordCount < FBufferCount) ++FRecordCount;
  // Follows the active record one place down. When it was the last of a full window it has just
  // left, and the index stays on the new last one.
  if (FActiveRecord < FRecordCount - 1) ++FActiveRecord;
  FCurrentRecord = 0;
  return true;
}

// Stops when the window is full or the data ends, so in a short dataset FRecordCount stays below
// FBufferCount.
void TDataSet::GetNextRecords() {
  while (FRecordCount < FBufferCount && GetNextRecord()) {
  }
}

void TDataSet::GetPriorRecords() {
  while (FRecordCount < FBufferCount && GetPriorRecord()) {
  }
}

// An index outside the window is ignored. Neither the store's cursor nor the data sources are
// involved; UpdateCursorPos catches up later.
void TDataSet::SetActiveRecord(int32_t Index) {
  if (Index >= 0 && Index < FRecordCount) FActiveRecord = Index;
}

void TDataSet::SetBufferCount(int32_t Value) {
  Value = std::max(Value, 1);
  if (Value == FBufferCount) return;
  FWindowKept = false;
  // Without buffers, as when closed, just the number is noted for the next AllocateBuffers.
  if (FBuffers.empty()) {
    FBufferCount = Value;
    return;
  }
  if (Value > FBufferCount) {
    for (int32_t i = FBufferCount; i < Value; ++i) FBuffers.push_back(AllocRecordBuffer());
    FBufferCount = Value;
    if (FState == dsBrowse && FRecordCount > 0) {
      // Fill the new room after the window, then before it. Records taken
      // in before the window push every record further in: the links are
      // told, as for a scroll, so each keeps showing the rows it showed.
      GetNextRecords();
      const int32_t active = FActiveRecord;
      GetPriorRecords();
      if (FActiveRecord != active) DataEvent(deDataSetScroll, FActiveRecord - active);
    }
    return;
  }
  // Shrinking: keep the active record inside the smaller window.
  const int32_t drop = std::max(0, FActiveRecord - (Value - 1));
  // From 5 records with the fifth active (index 4) to a window of 3, drop is 4 - 2 = 2 and keep is
  // min(5 - 2, 3) = 3: the last three records stay, and the active index becomes 2.
  const int32_t keep = std::min(FRecordCount - drop, Value);
  std::rotate(FBuffers.begin(), FBuffers.begin() + drop, FBuffers.end());
  // The rotation has put the dropped buffers at the back. One buffer beyond the new size is kept
  // as the free one.
  for (size_t i = static_cast<size_t>(Value) + 1; i < FBuffers.size(); ++i) FreeRecordBuffer(FBuffers[i]);
  FBuffers.resize(static_cast<size_t>(Value) + 1);
  if (FCurrentRecord >= drop && FCurrentRecord < drop + keep)
    FCurrentRecord -= drop;
  else
    FCurrentRecord = -1;
  FActiveRecord -= drop;
  FRecordCount = std::max(keep, 0);
  FBufferCount = Value;
}

// The window has to serve the most demanding link, and it is 1 when there is none.
void TDataSet::UpdateBufferCount() {
  int32_t count = 1;
  for (TDataSource* ds : FDataSources)
    for (TDataLink* link : ds->FDataLinks) count = std::max(count, link->BufferCount());
  SetBufferCount(count);
}

// ---- events and data sources -------------------------------------------------------

void TDataSet::DisableControls() {
  // Calls nest. The state at the first one is kept so that EnableControls can tell whether the
  // data sources missed a change of state.
  if (FDisableCount++ == 0) FDisableState = FState;
}

void TDataSet::EnableControls() {
  // A call without a matching DisableControls is ignored, and inner calls of a nest just count
  // down.
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  if (FState != FDisableState) NotifyDataSources(deUpdateState, 0);
  // One event stands for everything that was held back. It is left out when the dataset was closed
  // at either end of the pause, where the change of state above says it.
  if (FState != dsInactive && FDisableState != dsInactive) NotifyDataSources(deDataSetChange, 0);
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deFieldChange) {
    TField* f = reinterpret_cast<TField*>(Info);
    // FModified is what makes CheckBrowseMode post a pending edit rather than cancel it.
    if (FState == dsEdit || FState == dsInsert || FState == dsSetKey) FModified = true;
    if (f && FState != dsSetKey) {
      // Computed fields are worked out before Change runs, so that a handler of the field sees
      // values that fit the new one.
      if (!f->IsComputed() && FCalcFieldsSize > 0 && FAutoCalcFields && (FState == dsEdit || FState == dsInsert))
        GetCalcFields(ActiveBuffer());
      f->Change();
    }
  } else if (Event == dePropertyChange) {
    // The definitions may no longer fit the changed property, so they are marked as not up to
    // date.
    FFieldDefs.SetUpdated(false);
  }
  if (FDisableCount == 0) NotifyDataSources(Event, Info);
}

void TDataSet::NotifyDataSources(TDataEvent Event, intptr_t Info) {
  if (FDataSources.empty()) return;
  const TReadPause pause(*this);
  // By index: a data source may be detached while it is told.
  for (size_t i = 0; i < FDataSources.size(); ++i) FDataSources[i]->DataEvent(Event, Info);
}

bool TDataSet::IsLinkedTo(const TDataSource* DataSource) const {
  // Up the chain of masters from DataSource; the bound guards against a
  // cycle made while one end was not yet linked.
  for (int guard = 0; DataSource && guard < 1000; ++guard) {
    const TDataSet* ds = DataSource->DataSet();
    if (!ds) return false;
    if (ds == this) return true;
    DataSource = ds->GetDataSource();
  }
  return false;
}

// Runs Op, letting ErrorEvent decide after a failure. The action starts as daFail, so a handler
// that leaves it alone gets the exception rethrown; daAbort ends in Abort, and any other action
// runs Op again from its start. Without a handler, and for EAbort, the exception passes straight
// through.
template <class Operation>
void TDataSet::CheckOperation(Operation&& Op, const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      Op();
      return;
    } catch (plat::os::Exception& E) {
      if (!ErrorEvent || dynamic_cast<EAbort*>(&E)) throw;
      TDataAction action = daFail;
      ErrorEvent(*this, E, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

// ---- navigation ------------------------------------------------------------------

void TDataSet::First() { MoveToEnd(true); }
void TDataSet::Last() { MoveToEnd(false); }

void TDataSet::MoveToEnd(bool ToFirst) {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  ClearBuffers();
  // Runs after success and failure alike, so the links are shown whatever was read. If no record
  // was read, both end flags are set.
  auto settle = [&] {
    FBOF = ToFirst || FRecordCount == 0;
    FEOF = !ToFirst || FRecordCount == 0;
    if (!ToFirst) FActiveRecord = std::max(FRecordCount - 1, 0);
    DataEvent(deDataSetChange);
  };
  try {
    // Ends with the try block, so the store's reading operation is over before settle tells the
    // links.
    const TReadOperation read(*this);
    if (ToFirst) {
      InternalFirst();
      GetNextRecords();
    } else {
      InternalLast();
      GetPriorRecords();
    }
  } catch (...) {
    settle();
    throw;
  }
  settle();
  DoEvent(AfterScroll);
}

// Returns how far it really went, with its sign. In a full window of 3 on its last record, with
// one more record behind it, MoveBy(2) takes that record in, finds no other, sets FEOF and returns
// 1, and the links hear of a shift of -1.
int32_t TDataSet::MoveBy(int32_t Distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  // When already at the end asked for, nothing happens and no scroll events are raised.
  if (!((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF))) return 0;
  FBOF = FEOF = false;
  DoEvent(BeforeScroll);
  int32_t shift = 0;  // how far the records moved inside the window
  try {
    const TReadOperation read(*this);
    for (; Distance > 0; --Distance, ++moved) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
        continue;
      }
      const int32_t before = FRecordCount;
      if (!GetNextRecord()) {
        FEOF = true;
        break;
      }
      // An unchanged count means the window was full and its records moved up by one. While it
      // still grows, no record changes its row.
      if (FRecordCount == before) --shift;
      FActiveRecord = FRecordCount - 1;
    }
    for (; Distance < 0; ++Distance, --moved) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
        continue;
      }
      if (!GetPriorRecord()) {
        FBOF = true;
        break;
      }
      // A record taken in at the front pushes the others down by one, in a full window or not.
      ++shift;
      FActiveRecord = 0;
    }
  } catch (...) {
    // The move may have stopped halfway, so the links are told to show everything anew instead of
    // shifting rows.
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetScroll, shift);
  DoEvent(AfterScroll);
  return moved;
}

int32_t TDataSet::RecNo() { return -1; }

void TDataSet::SetRecNo(int32_t Value) {
  const int32_t current = RecNo();
  // Works where RecNo is supported: the base's -1 fails the first test, and the call does nothing.
  if (current > 0 && Value > 0 && Value != current) MoveBy(Value - current);
}

int32_t TDataSet::RecordCount() { return -1; }

void TDataSet::Resync(TResyncMode Mode) {
  ResyncAfter([] { return true; }, Mode);
}

// Lets Position place the store's cursor, then rebuilds the window round the record it stands on.
// False from Position means there is nowhere to go: the window stays as it was and the links are
// not told.
bool TDataSet::ResyncAfter(const std::function<bool()>& Position, TResyncMode Mode) {
  FWindowKept = false;
  bool replaced = false;  // whether the window was touched, so the links must hear of it
  try {
    const TReadOperation read(*this);
    if (!Position()) return false;
    CheckActive();
    // The record is read into the free buffer first, so a failure up to that point leaves the
    // visible window complete.
    TRecordBuffer spare = FBuffers[static_cast<size_t>(FRecordCount)];
    bool empty = false;  // no record is left to show
    // With rmExact the record itself must still be there. Otherwise the next one, then the one
    // before, may take its place, which is how the window settles after a deletion.
    if (Mode & rmExact) {
      CursorPosChanged();
      if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
    } else {
      empty = GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
              GetRecord(spare, gmPrior, false) != grOK;
    }
    if (empty) {
      ClearBuffers();
      FBOF = FEOF = true;
      replaced = true;
    } else {
      // The number of records wanted before the active one: with rmCenter in a window of 5 it is
      // (5 - 1) / 2 = 2, otherwise the row it had, so that it does not jump on the screen.
      const int32_t before =
          (Mode & rmCenter) ? (FBufferCount - 1) / 2 : std::min(FActiveRecord, FBufferCount - 1);
      // The record just read becomes the whole window. All the other buffers count as free and are
      // refilled from here.
      std::swap(FBuffers[0], FBuffers[static_cast<size_t>(FRecordCount)]);
      FRecordCount = 1;
      FActiveRecord = 0;
      FCurrentRecord = 0;
      FBOF = FEOF = false;
      replaced = true;
      // Each prior record taken in raises FActiveRecord by one, so the loop ends with the wanted
      // number before it, or earlier at the start of the data.
      while (FActiveRecord < before && GetPriorRecord()) {
      }
      GetNextRecords();
    }
  } catch (...) {
    if (replaced) DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
  return true;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoEvent(BeforeRefresh);
  ResyncAfter(
      [this] {
            UpdateCursorPos();
        // The cursor was put on the active record first, so that the resync afterwards starts from
        // the record the user was on.
        InternalRefresh();
        return true;
      },
      0);
  DoEvent(AfterRefresh);
}

// ---- editing ---------------------------------------------------------------------

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Lets the links hand over what is still being typed, which may set FModified; testing it
      // before this call could throw an entry away.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  // Requires one of the three states in which fields are written for the user.
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord);
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  // Marks the record as not stored, so GetBookmark returns nothing for it. Append replaces the
  // flag by bfEOF afterwards.
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // A zero flag byte means null, so clearing the area makes every computed field null.
  if (FCalcFieldsSize > 0) std::memset(Buffer + FCalcFieldsOffset, 0, static_cast<size_t>(FCalcFieldsSize));
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoEvent(BeforeInsert);
  DoEvent(BeforeScroll);
}

// The second half of Insert and Append, called once the new record is in the window and the store
// has accepted InternalInsert. If a default value or OnNewRecord fails, the insert is undone and
// the records are shown again.
void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
    GetCalcFields(ActiveBuffer());
  } catch (...) {
    // Has to come before the cancel and the resync, since it reads the new record's flag from the
    // active buffer and puts the cursor where the resync is to start.
    PositionForCancelledInsert();
    InternalCancel();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Default values have set FModified. Clearing it lets CheckBrowseMode cancel a new record in
  // which nothing was entered.
  FModified = false;
  DataEvent(deDataSetChange);
  DoEvent(AfterInsert);
  DoEvent(AfterScroll);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  FWindowKept = false;
  // The store inserts before the record its cursor stands on, so that must be the active one.
  if (FRecordCount > 0) UpdateCursorPos();
  // The free buffer becomes the active one; the records from the active one
  // on move down (in a full window the last leaves it).
  std::rotate(FBuffers.begin() + FActiveRecord, FBuffers.begin() + FRecordCount,
              FBuffers.begin() + FRecordCount + 1);
  // With A B C, the second active and F free, the order is now A F B C. In a full window of 3 the
  // count stays, and C's buffer is the free one.
  if (FRecordCount < FBufferCount) ++FRecordCount;
  // The cursor still stands on the record that was active, now one place further down. If that has
  // left the window or there was none, the position is unknown.
  FCurrentRecord = FActiveRecord + 1 < FRecordCount ? FActiveRecord + 1 : -1;
  FBOF = FEOF = false;
  try {
    InitRecord(ActiveBuffer());
    InternalInsert();
  } catch (...) {
    // Nothing was taken: show the records as they were.
    PositionForCancelledInsert();
    Resync(0);
    throw;
  }
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // The short way, open when the window still holds the last records unchanged. Otherwise the
  // window is read again from the end.
  if (AppendToKeptWindow()) {
    EndInsertAppend();
    return;
  }
  ClearBuffers();
  TRecordBuffer b = FBuffers[0];
  FRecordCount = 1;
  try {
    const TReadOperation read(*this);
    InitRecord(b);
    // Replaces the flag InitRecord set. InsertIsAppend and PositionForCancelledInsert recognise an
    // appended record by it.
    SetBookmarkFlag(b, bfEOF);
    InternalLast();
    // The cursor is at the end, which is the new record's place. Saying so lets the first
    // GetPriorRecord read the last stored record without positioning again.
    FCurrentRecord = 0;
    InternalInsert();
    // The records before the new one fill the window.
    GetPriorRecords();
    // Read within this operation, they are as the stamp now says.
    if (CanKeepWindow()) FWindowKept = ChangeStamps()->ChangeStamp(*this, false, FKeptStamp);
  } catch (...) {
    InternalLast();
    CursorPosChanged();
    Resync(0);
    throw;
  }
  // The prior records went in before the new one, so it is the last of the window.
  FActiveRecord = FRecordCount - 1;
  FBOF = FEOF = false;
  EndInsertAppend();
}

// Conditions under which an unchanged stamp proves the window unchanged. Computed fields and a
// filter handler may depend on things outside the store, which its stamp does not show.
bool TDataSet::CanKeepWindow() const {
  return FBufferCount > 1 && FCalcFieldsSize == 0 && !FOnFilterRecord && ChangeStamps();
}

bool TDataSet::AppendToKeptWindow() {
  // The exchange uses the permission up: each way out of here but the successful one leaves the
  // window to be read in full next time.
  if (!std::exchange(FWindowKept, false) || FRecordCount != FBufferCount || !CanKeepWindow()) return false;
  uint64_t now = 0;
  if (!ChangeStamps()->ChangeStamp(*this, true, now) || now != FKeptStamp) return false;
  // The first record leaves the window; the free buffer after the others
  // takes the new record, as the read from the end would have left them.
  std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.end());
  const int32_t last = FRecordCount - 1;
  TRecordBuffer b = FBuffers[static_cast<size_t>(last)];
  try {
    const TReadOperation read(*this);
    InitRecord(b);
    SetBookmarkFlag(b, bfEOF);
    InternalLast();
    FCurrentRecord = last;
    InternalInsert();
  } catch (...) {
    InternalLast();
    CursorPosChanged();
    Resync(0);
    throw;
  }
  FActiveRecord = last;
  FBOF = FEOF = false;
  FWindowKept = true;
  return true;
}

// After the post of an appended record, rereads that record alone and keeps the others. False
// means that this could not be shown to be enough, and Post does the whole resync.
bool TDataSet::ResyncAfterAppendedPost() {
  if (!std::exchange(FWindowKept, false) || FActiveRecord < 1 || FActiveRecord != FRecordCount - 1 ||
      !CanKeepWindow())
    return false;
  const auto active = static_cast<size_t>(FActiveRecord);
  TRecordBuffer posted = FBuffers[static_cast<size_t>(FRecordCount)];
  // The stamp's upper 32 bits are the epoch. A kept 0x2FFFFFFFF followed by 0x300000000 differs by
  // one, yet the epoch went from 2 to 3, so it is refused.
  uint64_t now = 0;
  bool left = false;  // the cursor left the posted record for the one before
  bool kept = false;
  try {
    const TReadOperation read(*this);
    CursorPosChanged();
    // Only this post moved the stamp (by one, in the same epoch), and the
    // record before the posted one is the window's last but one.
    if (GetRecord(posted, gmCurrent, false) == grOK && ChangeStamps()->ChangeStamp(*this, false, now) &&
        now == FKeptStamp + 1 && (now >> 32) == (FKeptStamp >> 32)) {
      left = true;
      kept = GetRecord(FReadBuffer, gmPrior, false) == grOK && SameBookmark(FReadBuffer, FBuffers[active - 1]);
      // The whole resync takes the record the cursor stands on: the posted
      // one, which may sort anywhere before the window's last.
      if (!kept) InternalSetToRecord(posted);
    }
  } catch (...) {
    // The whole resync reads again and fails as it fails.
    CursorPosChanged();
    if (left) {
      try {
        InternalSetToRecord(posted);
      } catch (...) {
        CursorPosChanged();
      }
    }
    return false;
  }
  if (!kept) return false;
  // The reread copy takes the place of the edited buffer, which becomes the free one.
  std::swap(FBuffers[active], FBuffers[static_cast<size_t>(FRecordCount)]);
  // Checking the neighbour moved the cursor to the record before the posted one.
  FCurrentRecord = FActiveRecord - 1;
  FBOF = FEOF = false;
  // The next append compares against the stamp after this post, so a run of appends can go on with
  // the same window.
  FKeptStamp = now;
  FWindowKept = true;
  DataEvent(deDataSetChange);
  return true;
}

// True when the active record is the last of a kept window and the stamp shows no change since, so
// that it still ends the data.
bool TDataSet::ActiveIsLastKept() {
  if (!FWindowKept || FState != dsBrowse || FRecordCount == 0 || FActiveRecord != FRecordCount - 1 ||
      !CanKeepWindow())
    return false;
  uint64_t now = 0;
  return ChangeStamps()->ChangeStamp(*this, false, now) && now == FKeptStamp;
}

bool TDataSet::InsertIsAppend() {
  TRecordBuffer b = ActiveBuffer();
  return FState == dsInsert && b && GetBookmarkFlag(b) == bfEOF;
}

void TDataSet::PositionForCancelledInsert() {
  TRecordBuffer b = ActiveBuffer();
  if (!b) return;
  // An appended record has no neighbour to return to, so the cursor goes to the end; an inserted
  // one goes back to the record it was put before.
  if (GetBookmarkFlag(b) == bfEOF) {
    InternalLast();
    CursorPosChanged();
  } else if (FActiveRecord + 1 < FRecordCount) {
    SetCurrentRecord(FActiveRecord + 1);
  }
  // Otherwise the cursor still stands where the insert found it.
}

void TDataSet::DoOnNewRecord() {
  for (const auto& f : FFields) {
    const std::string& d = f->DefaultExpression();
    // Computed fields are left out, since writing to them outside a calculation raises an error.
    if (d.empty() || f->IsComputed()) continue;
    // One pair of matching quotes is taken off: 'abc' gives abc. A lone quote is too short for a
    // pair and is used as it stands.
    if (d.size() >= 2 && (d.front() == '\'' || d.front() == '"') && d.back() == d.front())
      f->SetAsString(std::string_view(d).substr(1, d.size() - 2));
    else
      f->SetAsString(d);
  }
  DoEvent(OnNewRecord);
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  CheckActive();
  // An empty dataset has no record to edit, so a new one is begun.
  if (FRecordCount == 0) return Insert();
  CheckCanModify();
  DoEvent(BeforeEdit);
  // The positioning is part of the operation, so a retry asked for by OnEditError also finds the
  // record again.
  CheckOperation(
      [this] {
        UpdateCursorPos();
        InternalEdit();
      },
      OnEditError);
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoEvent(AfterEdit);
}

void TDataSet::CheckRequiredFields() {
  // Fields the user cannot fill, read-only and autoincrement ones, are not demanded. The first
  // missing one gets the focus before the exception is raised.
  for (const auto& f : FFields)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->DataType() != ftAutoInc && f->IsNull()) {
      f->FocusControl();
      DatabaseErrorFmt(SFieldRequired, f->DisplayName(), this);
    }
}

void TDataSet::Post() {
  UpdateRecord();
  // In dsSetKey the base just collects the links' entries; nothing is stored and the state stays.
  if (FState == dsSetKey) return;
  DoEvent(BeforePost);
  // Comes after BeforePost, whose handler may still fill in required fields.
  CheckRequiredFields();
  const bool editing = FState == dsEdit;
  // Has to be read before the post: it depends on dsInsert and on the new record's flag.
  const bool appended = !editing && InsertIsAppend();
  CheckOperation(
      [this, editing] {
        if (editing) UpdateCursorPos();
        InternalPost();
      },
      OnPostError);
  // If the post fails for good, this is not reached and the record stays in its editing state with
  // its contents.
  SetState(dsBrowse);
  if (!appended || !ResyncAfterAppendedPost()) Resync(0);
  DoEvent(AfterPost);
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoEvent(BeforeCancel);
  // The cursor is placed while the state and the active buffer still tell where the record
  // belongs; the resync below starts from there.
  if (FState == dsEdit)
    UpdateCursorPos();
  else
    PositionForCancelledInsert();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  DoEvent(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A new record is not in the store yet, so deleting it means cancelling it. A pending edit is
  // dropped first, and its record is then deleted.
  if (FState == dsInsert) return Cancel();
  if (FState == dsEdit) Cancel();
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  DoEvent(BeforeDelete);
  DoEvent(BeforeScroll);
  CheckOperation(
      [this] {
        UpdateCursorPos();
        InternalDelete();
      },
      OnDeleteError);
  // The record the cursor stood on is gone, so the resync must not rely on the old position.
  CursorPosChanged();
  SetState(dsBrowse);
  Resync(0);
  DoEvent(AfterDelete);
  DoEvent(AfterScroll);
}

void TDataSet::ClearFields() {
  if (FState != dsEdit && FState != dsInsert) DatabaseError(SNotEditing, this);
  InternalInitRecord(ActiveBuffer());
  GetCalcFields(ActiveBuffer());
  // Set by hand, since initialising the buffer raises no field event that would do it.
  FModified = true;
  DataEvent(deRecordChange);
}

void TDataSet::SetFields(const std::vector<Variant>& Values) {
  if (FState != dsEdit && FState != dsInsert) Edit();
  // Values beyond the last field are ignored, and fields beyond the last value keep what they
  // have.
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(Values.size()), FFields.Count());
  for (int32_t i = 0; i < n; ++i) {
    TField& f = FFields[i];
    // An empty Variant skips its field, so a caller can leave gaps in the list.
    if (Values[static_cast<size_t>(i)].IsEmpty() || f.IsComputed()) continue;
    f.SetValue(Values[static_cast<size_t>(i)]);
  }
}

void TDataSet::AppendRecord(const std::vector<Variant>& Values) {
  Append();
  try {
    SetFields(Values);
    Post();
  } catch (...) {
    // After a failure before storing, the new record is removed. If the post went through and a
    // later step failed, the state is dsBrowse and the record stays.
    if (FState == dsInsert) Cancel();
    throw;
  }
}

void TDataSet::InsertRecord(const std::vector<Variant>& Values) {
  Insert();
  try {
    SetFields(Values);
    Post();
  } catch (...) {
    if (FState == dsInsert) Cancel();
    throw;
  }
}

// ---- bookmarks -------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
  TRecordBuffer b = ActiveBuffer();
  // Gives an empty bookmark when there is no stored record to return to, as for a new one;
  // GotoBookmark ignores it.
  if (!Active() || !b || FBookmarkSize <= 0 || GetBookmarkFlag(b) != bfCurrent) return {};
  TBookmark bm(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(b, bm.data());
  return bm;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  if (static_cast<int32_t>(Bookmark.size()) != FBookmarkSize) DatabaseError(SBookmarkInvalid, this);
  DoEvent(BeforeScroll);
  // rmExact makes a bookmark whose record is gone an error instead of a move to a neighbour.
  ResyncAfter(
      [&] {
            InternalGotoBookmark(Bookmark.data());
        return true;
      },
      rmExact | rmCenter);
  DoEvent(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int32_t TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  // An empty bookmark ranks after one with contents. The base cannot order two with contents and
  // gives 0 for them.
  if (Bookmark1.empty()) return 1;
  if (Bookmark2.empty()) return -1;
  return 0;
}

// ---- search ----------------------------------------------------------------------

bool TDataSet::FieldMatches(const TField& Field, const Variant& Key, TLocateOptions Options) {
  // A null key finds null fields, and no other key does.
  if (Key.IsClear()) return Field.IsNull();
  if (Field.IsNull()) return false;
  try {
    switch (Field.DataType()) {
      case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftGuid:
      case ftMemo: case ftFmtMemo: case ftWideMemo: case ftOraClob: {
        std::u16string value = Field.AsWideString();
        std::u16string key = VarToWide(Key);
        if (Options & loPartialKey) {
          if (key.size() > value.size()) return false;
          // The value is cut to the key's length before the comparison: "Miller" against the key
          // "Mil" is compared as "Mil".
          value.resize(key.size());
        }
        if (Options & loCaseInsensitive) return plat::os::WideUpperCase(value) == plat::os::WideUpperCase(key);
        return value == key;
      }
      case ftBoolean:
        return Field.AsBoolean() == Key.AsBoolean();
      case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: {
        const double k = Key.AsDouble();
        // A key with a fraction matches no whole number: 2.5 rounds to 2, which differs, so it is
        // not cut down to match 2.
        return std::nearbyint(k) == k && Field.AsLargeInt() == Key.AsInt64();
      }
      case ftCurrency:
        // Both sides are compared as whole ten-thousandths, so 1.1 is 11000 on each whatever the
        // binary fraction says.
        return std::llround(Field.AsFloat() * 10000) == std::llround(Key.AsCurrency() * 10000);
      case ftFloat: case ftBCD: case ftFMTBcd:
        return Field.AsFloat() == Key.AsDouble();
      case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return Field.AsDateTime() == Key.AsDateTime();
      default:
        return Field.Value().AsBytes() == Key.AsBytes();
    }
  } catch (const plat::os::Exception&) {
    return false;  // a key that does not convert to the field's type matches nothing
  }
}

bool TDataSet::RecordMatches(TRecordBuffer Buffer, const std::vector<TField*>& Fields,
                             const std::vector<Variant>& Values, TLocateOptions Options) {
  // In this state the fields read from Buffer, so a record outside the window can be tested with
  // the ordinary field accessors.
  TTempState scope(*this, dsFilter, Buffer);
  for (size_t i = 0; i < Values.size() && i < Fields.size(); ++i)
    if (!FieldMatches(*Fields[i], Values[i], Options)) return false;
  return true;
}

bool TDataSet::LocateRecord(std::string_view KeyFields, const std::vector<Variant>& KeyValues,
                            TLocateOptions Options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(FFields, KeyFields);
  if (fields.empty() || fields.size() != KeyValues.size())
    DatabaseError("Locate needs one key value for each key field", this);
  // The search moves the cursor away from the window's record. On success it stays on the match,
  // whose data is in FTempBuffer; Locate builds on the first and Lookup on the second.
  CursorPosChanged();
  InternalFirst();
  while (GetRecord(FTempBuffer, gmNext, true) == grOK)
    if (RecordMatches(FTempBuffer, fields, KeyValues, Options)) return true;
  return false;
}

bool TDataSet::GetRecordAt(int32_t, TRecordBuffer) { return false; }

bool TDataSet::ReadRecordAt(int32_t RecNo, const std::function<void()>& Read) {
  // Record numbers start at 1. False covers a closed dataset and a store that cannot read by
  // number, as in the base.
  if (!Active() || RecNo < 1 || !FReadBuffer || !GetRecordAt(RecNo, FReadBuffer)) return false;
  // The fields read the calculated-field slot's buffer: a state that no
  // data source hears of and that every dataset already serves.
  TTempState scope(*this, dsCalcFields, FReadBuffer);
  Read();
  return true;
}

bool TDataSet::Locate(std::string_view KeyFields, const std::vector<Variant>& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  // When nothing is found the window and the active record stay, and AfterScroll is not raised
  // although BeforeScroll was.
  if (!ResyncAfter([&] { return LocateRecord(KeyFields, KeyValues, Options); }, rmExact | rmCenter)) return false;
  DoEvent(AfterScroll);
  return true;
}

Variant TDataSet::Lookup(std::string_view KeyFields, const std::vector<Variant>& KeyValues,
                         std::string_view ResultField) {
  // Looked up before the search, so a wrong field name fails before any record is read.
  TField& result = FieldByName(ResultField);
  if (!LocateRecord(KeyFields, KeyValues, 0)) return Variant::Null();
  // The result is read from the found record in FTempBuffer; the window is not rebuilt, so the
  // active record stays.
  TTempState scope(*this, dsCalcFields, FTempBuffer);
  return result.Value();
}

bool TDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  if (Restart) {
    CursorPosChanged();
    if (GoForward)
      InternalFirst();
    else
      InternalLast();
  } else {
    UpdateCursorPos();
  }
  bool found = false;
  // Looks for a record that passes the filter even while filtering is switched off. With FFiltered
  // on, the record read is accepted without a second test.
  while (!found && GetRecord(FTempBuffer, GoForward ? gmNext : gmPrior, true) == grOK)
    found = FFiltered || DoFilterRecord(FTempBuffer);
  CursorPosChanged();
  if (!found) return false;
  Resync(rmExact | rmCenter);
  DoEvent(AfterScroll);
  return true;
}

// ---- filters ---------------------------------------------------------------------

void TDataSet::SetFilterText(std::string Value) {
  // A pending edit is settled while the old filter still applies. The records in the window are
  // not read again here.
  if (Active()) CheckBrowseMode();
  FWindowKept = false;
  FFilterText = std::move(Value);
}

void TDataSet::SetFiltered(bool Value) {
  if (Active()) CheckBrowseMode();
  FWindowKept = false;
  FFiltered = Value;
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active()) CheckBrowseMode();
  FWindowKept = false;
  FFilterOptions = Value;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (Active()) CheckBrowseMode();
  FWindowKept = false;
  FOnFilterRecord = std::move(Value);
}

// A record has to pass both the expression and the handler. The handler is not asked about one the
// expression has refused, and without either everything passes.
bool TDataSet::DoFilterRecord(TRecordBuffer Buffer) {
  const TFilterExpression* expression = ActiveFilterExpression();
  if (!FOnFilterRecord && !expression) return true;
  TTempState scope(*this, dsFilter, Buffer);
  if (expression && !expression->Evaluate(FFilterOptions)) return false;
  if (!FOnFilterRecord) return true;
  bool accept = true;
  FOnFilterRecord(*this, accept);
  return accept;
}

// ---- field data ------------------------------------------------------------------

TRecordBuffer TDataSet::GetActiveRecordBuffer() {
  switch (FState) {
    case dsBrowse: case dsEdit: case dsInsert: case dsNewValue: case dsOldValue:
      return ActiveBuffer();
    case dsCalcFields: case dsInternalCalc:
      return FCalcBuffer;
    case dsFilter:
      return FFilterBuffer;
    default:
      return nullptr;
  }
}

bool TDataSet::GetCalcFieldData(TRecordBuffer RecordBuffer, const TField& Field, void* Buffer) const {
  // A computed value sits behind its flag byte. A null Buffer asks just whether there is a value.
  const uint8_t* p = RecordBuffer + FCalcFieldsOffset + Field.Offset();
  if (!p[0]) return false;
  if (Buffer) std::memcpy(Buffer, p + 1, static_cast<size_t>(Field.DataSize()));
  return true;
}

void TDataSet::SetCalcFieldData(TRecordBuffer RecordBuffer, const TField& Field, const void* Buffer) {
  uint8_t* p = RecordBuffer + FCalcFieldsOffset + Field.Offset();
  p[0] = Buffer ? 1 : 0;
  if (Buffer)
    std::memcpy(p + 1, Buffer, static_cast<size_t>(Field.DataSize()));
  else
    std::memset(p + 1, 0, static_cast<size_t>(Field.DataSize()));
}

bool TDataSet::GetFieldData(const TField& Field, void* Buffer) {
  TRecordBuffer rec = GetActiveRecordBuffer();
  if (!rec) return false;
  if (Field.IsComputed()) return GetCalcFieldData(rec, Field, Buffer);
  return GetRecordFieldData(rec, Field, Buffer);
}

void TDataSet::SetFieldData(const TField& Field, const void* Buffer) {
  const TDataSetState s = FState;
  if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsInternalCalc && s != dsFilter &&
      s != dsNewValue)
    DatabaseError(SNotEditing, this);
  if (Field.IsComputed()) {
    // Computed fields can be written while they are being calculated, and not by an edit.
    if (s != dsCalcFields && s != dsInternalCalc) DatabaseErrorFmt(SCalcFieldWrite, Field.FieldName(), this);
  } else if (Field.ReadOnly() && (s == dsEdit || s == dsInsert)) {
    DatabaseErrorFmt(SFieldReadOnly, Field.DisplayName(), this);
  }
  TRecordBuffer rec = GetActiveRecordBuffer();
  if (!rec) DatabaseError(SNotEditing, this);
  TField& field = const_cast<TField&>(Field);
  // Runs before the value is stored, so an exception from validation leaves the record unchanged.
  if (s == dsEdit || s == dsInsert) field.Validate(Buffer);
  if (Field.IsComputed())
    SetCalcFieldData(rec, Field, Buffer);
  else
    SetRecordFieldData(rec, Field, Buffer);
  // Writes made while calculating, filtering or through dsNewValue raise no change event, so they
  // neither mark the record as modified nor start another calculation.
  if (s != dsCalcFields && s != dsInternalCalc && s != dsFilter && s != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
}

std::unique_ptr<plat::os::TStream> TDataSet::CreateBlobStream(const TField& Field, TBlobStreamMode) {
  DatabaseErrorFmt(SNoBlobSupport, Field.FieldName(), this);
}

Variant TDataSet::StateFieldValue(TDataSetState State, const TField& Field) {
  // TTempState has no buffer slot for states such as dsOldValue: the fields keep reading the
  // active record, and the state in force tells the store which value is wanted.
  TTempState scope(*this, State);
  return Field.Value();
}

// ---- calculated fields -------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize == 0 || !Buffer) return;
  // Handlers and lookups are outside code that may take long or open reads of their own, so this
  // dataset's reading operation is left meanwhile.
  const TReadPause pause(*this);
  TTempState scope(*this, dsCalcFields, Buffer);
  // A field that no lookup or handler sets this time is then null, not left with an earlier
  // record's value.
  ClearCalcFields(Buffer);
  CalculateFields(Buffer);
}

void TDataSet::CalculateFields(TRecordBuffer) {
  // Lookups come first, so that OnCalcFields can use their results.
  for (const auto& f : FFields)
    if (f->FieldKind() == fkLookup) CalculateLookup(*f);
  DoEvent(OnCalcFields);
}

void TDataSet::CalculateLookup(TField& Field) {
  TDataSet* source = Field.LookupDataSet();
  if (!source || !source->Active()) return;
  std::vector<Variant> keys;
  for (TField* k : GetFieldList(FFields, Field.KeyFields())) {
    // One null key is enough to leave the lookup field null, without a search.
    if (k->IsNull()) return;
    keys.push_back(k->Value());
  }
  // The base Lookup goes through CheckBrowseMode of the source, so a pending edit there is posted
  // or cancelled first.
  const Variant v = source->Lookup(Field.LookupKeyFields(), keys, Field.LookupResultField());
  if (!v.IsClear()) Field.SetValue(v);
}

}  // namespace plat::db
