// The table component's keys, ranges and master link: key values are typed
// into the dataset's own fields while it is in the key-entry state
// (dsSetKey) and kept in the dataset's six key buffers; the cursor searches
// and restricts by them.
//
// Key state. Behind the field area of every key buffer, at the cursor's
// KeyOffset, lie six bytes the cursor never reads:
//   +0 modified   a key value was given (a range buffer without one leaves
//                 that end of the range open)
//   +1 exclusive  the key itself is left out (GotoNearest: the first record
//                 after it; ranges: the end itself is outside)
//   +2 int32      field count: how many leading index fields the key has;
//                 0 means all of them
//
// Buffers: kiLookup for the key searches, kiRangeStart / kiRangeEnd for the
// range being edited, kiCurRangeStart / kiCurRangeEnd for the range the
// cursor holds (the cursor reads these two, never the ones being edited),
// kiSave for undoing a key edit.
#include <cstring>

#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "platform/db/DataSource.h"

namespace vlm {

namespace {

using plat::db::dsBrowse;
using plat::db::dsSetKey;

constexpr int32_t kModified = 0;
constexpr int32_t kExclusive = 1;
constexpr int32_t kFieldCount = 2;

// Resynchronising after a search or a range change reads several records;
// a shared table lock keeps other sessions' writers out meanwhile when it
// can be had, and the work goes on without it when it cannot.
constexpr int32_t kSharedLockTries = 900;
constexpr int32_t kSharedLockDelayMS = 100;

TVLMCursor& CursorOf(const TVLMDataSet& DataSet, int32_t Code) {
  if (!DataSet.Handle()) throw EVLMException(Code, "Nil pointer occured");
  return *DataSet.Handle();
}

uint8_t* KeyState(const TVLMCursor& Cursor, uint8_t* Buffer) { return Buffer + Cursor.KeyOffset; }

int32_t FieldCountOf(const TVLMCursor& Cursor, uint8_t* Buffer) {
  int32_t count = 0;
  std::memcpy(&count, KeyState(Cursor, Buffer) + kFieldCount, sizeof count);
  return count;
}

void SetFieldCountOf(const TVLMCursor& Cursor, uint8_t* Buffer, int32_t Count) {
  std::memcpy(KeyState(Cursor, Buffer) + kFieldCount, &Count, sizeof Count);
}

}  // namespace

// -------------------------------------------------------- key editing

void TVLMTable::BeginKeyEdit(TVLMKeyIndex Buffer, bool Clear) {
  TVLMCursor& cursor = CursorOf(*this, 10286);
  CheckBrowseMode();
  uint8_t* buffer = KeyBuffers(Buffer);
  FKeyBuffer = buffer;
  std::memcpy(KeyBuffers(kiSave), buffer, static_cast<size_t>(cursor.KeyBufferSize));
  if (Clear) InitKeyBuffer(buffer);
  SetState(dsSetKey);
  SetModified(KeyState(cursor, buffer)[kModified] != 0);
  DataEvent(plat::db::deDataSetChange);
}

void TVLMTable::EndKeyEdit(bool Keep) {
  TVLMCursor& cursor = CursorOf(*this, 10288);
  DataEvent(plat::db::deCheckBrowseMode);
  if (Keep)
    KeyState(cursor, FKeyBuffer)[kModified] = Modified() ? 1 : 0;
  else
    std::memcpy(FKeyBuffer, KeyBuffers(kiSave), static_cast<size_t>(cursor.KeyBufferSize));
  SetState(dsBrowse);
  DataEvent(plat::db::deDataSetChange);
}

void TVLMTable::SetKey() { BeginKeyEdit(kiLookup, true); }
void TVLMTable::EditKey() { BeginKeyEdit(kiLookup, false); }
void TVLMTable::SetRangeStart() { BeginKeyEdit(kiRangeStart, true); }
void TVLMTable::SetRangeEnd() { BeginKeyEdit(kiRangeEnd, true); }
void TVLMTable::EditRangeStart() { BeginKeyEdit(kiRangeStart, false); }
void TVLMTable::EditRangeEnd() { BeginKeyEdit(kiRangeEnd, false); }

void TVLMTable::Post() {
  TVLMDataSet::Post();
  if (State() == dsSetKey) EndKeyEdit(true);
}

void TVLMTable::Cancel() {
  TVLMDataSet::Cancel();
  if (State() == dsSetKey) EndKeyEdit(false);
}

bool TVLMTable::KeyExclusive() {
  TVLMCursor& cursor = CursorOf(*this, 10282);
  if (State() != dsSetKey) plat::db::DatabaseError(plat::db::SNotEditing, this);
  return KeyState(cursor, FKeyBuffer)[kExclusive] != 0;
}

void TVLMTable::SetKeyExclusive(bool Value) {
  TVLMCursor& cursor = CursorOf(*this, 10283);
  if (State() != dsSetKey) plat::db::DatabaseError(plat::db::SNotEditing, this);
  KeyState(cursor, FKeyBuffer)[kExclusive] = Value ? 1 : 0;
}

int32_t TVLMTable::KeyFieldCount() {
  TVLMCursor& cursor = CursorOf(*this, 10284);
  if (State() != dsSetKey) plat::db::DatabaseError(plat::db::SNotEditing, this);
  return FieldCountOf(cursor, FKeyBuffer);
}

void TVLMTable::SetKeyFieldCount(int32_t Value) {
  TVLMCursor& cursor = CursorOf(*this, 10285);
  if (State() != dsSetKey) plat::db::DatabaseError(plat::db::SNotEditing, this);
  SetFieldCountOf(cursor, FKeyBuffer, Value);
}

// Fills Buffer with Values for the leading fields of the current index, in
// the key-entry state for the while; the dataset's state, its modified flag
// and its key buffer in use are as before afterwards.
void TVLMTable::FillKeyBuffer(TVLMKeyIndex Buffer, const std::vector<plat::os::Variant>& Values) {
  TVLMCursor& cursor = CursorOf(*this, 10289);
  if (IndexFieldCount() == 0) plat::db::DatabaseError(plat::db::SNoKeyIndex, this);
  const plat::db::TDataSetState state = SetTempState(dsSetKey);
  const bool modified = Modified();
  uint8_t* keyBuffer = FKeyBuffer;
  TFinally restore([&] {
    FKeyBuffer = keyBuffer;
    SetModified(modified);
    RestoreState(state);
  });
  uint8_t* buffer = KeyBuffers(Buffer);
  InitKeyBuffer(buffer);
  FKeyBuffer = buffer;
  SetModified(false);
  for (size_t i = 0; i < Values.size(); ++i) GetIndexField(static_cast<int32_t>(i))->SetValue(Values[i]);
  SetFieldCountOf(cursor, buffer, static_cast<int32_t>(Values.size()));
  KeyState(cursor, buffer)[kModified] = Modified() ? 1 : 0;
}

// ------------------------------------------------------- key searches

namespace {

// Runs Body under the shared table lock when it can be had, else without.
template <class F>
void UnderSharedTableLock(TVLMCursor& Cursor, F&& Body) {
  const bool locked = Cursor.LockTable(ltS, kSharedLockTries, kSharedLockDelayMS, false);
  TFinally release([&] {
    if (!locked) return;
    try {
      Cursor.UnlockTable(ltS, true);
    } catch (...) {
    }
  });
  Body();
}

// The cursor searches by the lookup key: its leading KeyFieldCount fields,
// all of the index's when that is 0.
bool FindByLookupKey(TVLMTable& Table, TVLMCursor& Cursor, TVLMSearchCondition Condition) {
  uint8_t* key = Table.KeyBuffers(kiLookup);
  const int32_t count = FieldCountOf(Cursor, key);
  Cursor.KeyBuffer = key;
  Cursor.KeyFieldCount = count != 0 ? count : Table.IndexFieldCount();
  return Cursor.FindKey(Condition);
}

}  // namespace

bool TVLMTable::GotoKey() {
  TVLMCursor& cursor = CursorOf(*this, 10290);
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  CursorPosChanged();
  if (!FindByLookupKey(*this, cursor, scEqual)) return false;
  UnderSharedTableLock(cursor, [this] { Resync(plat::db::rmExact | plat::db::rmCenter); });
  DoEvent(AfterScroll);
  return true;
}

void TVLMTable::GotoNearest() {
  TVLMCursor& cursor = CursorOf(*this, 10291);
  CheckBrowseMode();
  CursorPosChanged();
  const bool exclusive = KeyState(cursor, KeyBuffers(kiLookup))[kExclusive] != 0;
  const bool found = FindByLookupKey(*this, cursor, exclusive ? scGreater : scGreaterEqual);
  UnderSharedTableLock(cursor, [&] {
    // Past the last key: the last record.
    if (!found) InternalLast();
    Resync(plat::db::rmCenter);
  });
}

bool TVLMTable::FindKey(const std::vector<plat::os::Variant>& KeyValues) {
  CursorOf(*this, 10289);
  CheckBrowseMode();
  FillKeyBuffer(kiLookup, KeyValues);
  return GotoKey();
}

void TVLMTable::FindNearest(const std::vector<plat::os::Variant>& KeyValues) {
  CursorOf(*this, 10289);
  CheckBrowseMode();
  FillKeyBuffer(kiLookup, KeyValues);
  GotoNearest();
}

// ------------------------------------------------------------- ranges

bool TVLMTable::SetCursorRange() {
  TVLMCursor& cursor = CursorOf(*this, 10296);
  uint8_t* start = KeyBuffers(kiRangeStart);
  uint8_t* end = KeyBuffers(kiRangeEnd);
  uint8_t* curStart = KeyBuffers(kiCurRangeStart);
  uint8_t* curEnd = KeyBuffers(kiCurRangeEnd);
  // Bytes after a string's end count for nothing, so that equal keys are
  // equal byte for byte.
  for (uint8_t* b : {start, curStart, end, curEnd}) cursor.ClearStringFieldsGarbage(b);
  const auto size = static_cast<size_t>(cursor.KeyBufferSize);
  if (std::memcmp(start, curStart, size) == 0 && std::memcmp(end, curEnd, size) == 0) return false;
  std::memcpy(curStart, start, size);
  std::memcpy(curEnd, end, size);
  // An end without a key value stays open: a key of nulls would end the
  // range before every record that has a value.
  auto given = [&](uint8_t* b) -> const uint8_t* { return KeyState(cursor, b)[kModified] ? b : nullptr; };
  auto count = [&](uint8_t* b) {
    const int32_t n = FieldCountOf(cursor, b);
    return n != 0 ? n : IndexFieldCount();
  };
  cursor.ApplyRange(given(curStart), given(curEnd), count(curStart), count(curEnd),
                    KeyState(cursor, curStart)[kExclusive] != 0, KeyState(cursor, curEnd)[kExclusive] != 0);
  return true;
}

void TVLMTable::ApplyRange() {
  TVLMCursor& cursor = CursorOf(*this, 10296);
  CheckBrowseMode();
  if (SetCursorRange()) UnderSharedTableLock(cursor, [this] { First(); });
}

void TVLMTable::SetRange(const std::vector<plat::os::Variant>& StartValues,
                         const std::vector<plat::os::Variant>& EndValues) {
  CursorOf(*this, 10289);
  CheckBrowseMode();
  FillKeyBuffer(kiRangeStart, StartValues);
  FillKeyBuffer(kiRangeEnd, EndValues);
  ApplyRange();
}

void TVLMTable::CancelRange() {
  TVLMCursor& cursor = CursorOf(*this, 10287);
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetCursorRange()) UnderSharedTableLock(cursor, [this] { Resync(0); });
}

// --------------------------------------------------------- master link

void TVLMTable::SetMasterSource(plat::db::TDataSource* Value) {
  if (Value && IsLinkedTo(Value)) plat::db::DatabaseError(plat::db::SCircularDataLink, this);
  FMasterLink->SetDataSource(Value);
}

void TVLMTable::SetMasterFields(const std::string& Value) { FMasterLink->SetFieldNames(Value); }

// The link tells a closed table too; it follows its master from the moment
// it opens (ApplyMasterLinkRange).
//
// The master tells every change of its record and of each linked field,
// mostly with the values the range already has (a posting sets its accounts
// several times over). Filling the key again then only wrote into the key
// fields, which told the detail's data sources of a "change" while the key
// was being edited: they read the key buffer, not the record the detail
// stands on, and a balance shown from it read as zero until the next move.
void TVLMTable::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  std::vector<plat::os::Variant> values = LinkValues();
  if (LinkRangeStands(values)) return;
  FLinkKey.clear();
  SetLinkRanges(FMasterLink->Fields());
  ApplyRange();
  RememberLinkRange(std::move(values));
}

std::vector<plat::os::Variant> TVLMTable::LinkValues() const {
  std::vector<plat::os::Variant> values;
  values.reserve(FMasterLink->Fields().size());
  for (const plat::db::TField* field : FMasterLink->Fields()) values.push_back(field->Value());
  return values;
}

void TVLMTable::RememberLinkRange(std::vector<plat::os::Variant> Values) {
  const TVLMCursor& cursor = CursorOf(*this, 10296);
  const uint8_t* key = KeyBuffers(kiCurRangeStart);
  FLinkKey.assign(key, key + cursor.KeyBufferSize);
  FLinkValues = std::move(Values);
}

bool TVLMTable::LinkRangeStands(const std::vector<plat::os::Variant>& Values) const {
  const TVLMCursor* cursor = Handle();
  if (!cursor || FLinkKey.empty() || Values != FLinkValues ||
      FLinkKey.size() != static_cast<size_t>(cursor->KeyBufferSize))
    return false;
  // The cursor holds the range its two current buffers show (SetCursorRange
  // keeps them in step), and the two being edited are what a new fill
  // would leave.
  for (TVLMKeyIndex k : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd})
    if (std::memcmp(KeyBuffers(k), FLinkKey.data(), FLinkKey.size()) != 0) return false;
  return true;
}

void TVLMTable::MasterDisabled() {
  if (Active()) CancelRange();
}

void TVLMTable::SetLinkRanges(const std::vector<plat::db::TField*>& MasterFields) {
  TVLMCursor& cursor = CursorOf(*this, 10299);
  std::vector<plat::os::Variant> values;
  values.reserve(MasterFields.size());
  for (const plat::db::TField* field : MasterFields) values.push_back(field->Value());
  FillKeyBuffer(kiRangeStart, values);
  uint8_t* start = KeyBuffers(kiRangeStart);
  KeyState(cursor, start)[kModified] = 1;
  std::memcpy(KeyBuffers(kiRangeEnd), start, static_cast<size_t>(cursor.KeyBufferSize));
}

}  // namespace vlm
