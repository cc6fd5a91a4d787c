/*
 * Keeps one dataset's view of a table and moves column values in and out of its record buffers.
 * Callers mostly use visible column numbers; FieldNoReference maps these to the physical columns
 * of FieldDefs, whose offsets and null bits locate the data. InitRecordLayout must run once
 * FieldDefs is filled and before buffers are allocated, since it sets their sizes. Changing the
 * range or the SQL filter drops the record bitmap and the kept walk, which describe the former
 * view.
 */
#include "engine/storage/tables/VLMCursor.h"

#include <cstring>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "engine/storage/tables/VLMRecordBitmap.h"
#include "engine/storage/tables/VLMScanRunner.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

// Constructor and destructor are defined here because the header only forward-declares
// TVLMScanWalk, and its unique_ptr needs the complete type for destruction.
TVLMCursor::TVLMCursor() = default;

// Frees only the four buffers the cursor owns; range buffers, session and SQL filter belong to
// others. The derived part is already gone here, so its overrides for releasing record content can
// no longer be reached.
TVLMCursor::~TVLMCursor() {
  for (uint8_t** buffer : {&CurrentRecordBuffer, &DistinctRecordBuffer, &EditRecordBuffer, &KeyBuffer})
    if (*buffer) GlobalMemoryManager().FreeMem(*buffer);
}

// An unknown name raises nothing: IndexID becomes -1, which means physical order, while IndexName
// keeps the requested text.
void TVLMCursor::SetIndexName(const std::string& Value) {
  IndexName = Value;
  const TVLMMetaObjectDef* def = IndexDefs.GetDefByName(Value);
  IndexID = def ? def->ObjectID : -1;
}

// If the table has (Id, Name, City) and the projection is (City, Id), visible number 0 leads to
// physical column 2. The reference is range-checked too, as FieldDefs may have changed since the
// projection was made.
TVLMFieldDef* TVLMCursor::ColumnOf(int32_t FieldNo, bool DirectAccess, int32_t DirectCode, int32_t VisibleCode) {
  const TVLMFieldDefs& list = DirectAccess ? FieldDefs : VisibleFieldDefs;
  if (FieldNo < 0 || FieldNo >= list.Count())
    throw EVLMException(DirectAccess ? DirectCode : VisibleCode, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, list.Count()});
  if (DirectAccess) return FieldDefs.GetFieldDef(FieldNo);
  const int32_t physical = VisibleFieldDefs.GetFieldDef(FieldNo)->FieldNoReference;
  if (physical < 0 || physical >= FieldDefs.Count())
    throw EVLMException(DirectCode, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {physical, FieldDefs.Count()});
  return FieldDefs.GetFieldDef(physical);
}

// Without a current record the answer is a NULL of the column's type, not an error.
void TVLMCursor::GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool DirectAccess) {
  TVLMFieldDef* def = ColumnOf(FieldNo, DirectAccess, 20191, 10317);
  // Null bits are numbered by physical column, so a visible number must be translated before the
  // bit is read.
  const int32_t physical = DirectAccess ? FieldNo : VisibleFieldDefs.GetFieldDef(FieldNo)->FieldNoReference;
  if (!CurrentRecordBuffer || GetBufferBit(physical, CurrentRecordBuffer)) {
    Value.SetNull(def->BaseFieldType);
    return;
  }
  Value.SetData(CurrentRecordBuffer + def->MemoryOffset, def->MemoryDataSize, def->BaseFieldType, true);
}

void TVLMCursor::SetFieldValue(const TVLMVariant& Value, int32_t FieldNo, bool DirectAccess, uint8_t* RecordBuffer) {
  TVLMFieldDef* def = ColumnOf(FieldNo, DirectAccess, 20192, 20193);
  const int32_t physical = DirectAccess ? FieldNo : VisibleFieldDefs.GetFieldDef(FieldNo)->FieldNoReference;
  uint8_t* record = RecordBuffer ? RecordBuffer : CurrentRecordBuffer;
  if (!record) throw EVLMException(10399, "Nil pointer occured");
  if (Value.IsNull()) {
    // Only the bit changes; the old value bytes stay in the column. ClearStringFieldsGarbage
    // removes them for string columns.
    SetBufferBit(true, physical, record);
    return;
  }
  // A value of the column's own type in a block of its own is written as it
  // is; any other goes through a copy cast to that type (a linked value may
  // lie in the very column that is cleared first). The copy is made only
  // when needed: most values come in the column's type.
  auto store = [&](const TVLMVariant& Stored) {
    uint8_t* column = record + def->MemoryOffset;
    // Checked before the record changes: a value too long for the column is
    // refused (20056), never cut.
    if (Stored.DataSize() > def->MemoryDataSize) throw EVLMException(20056, "Buffer size exceeded");
    // Clearing the whole column first keeps the tail of a longer old value from surviving behind a
    // shorter new one.
    std::memset(column, 0, static_cast<size_t>(def->MemoryDataSize));
    Stored.CopyDataToAddress(column, def->MemoryDataSize);
    SetBufferBit(false, physical, record);
  };
  if (Value.DataType() == def->BaseFieldType && !Value.IsDataLinked()) return store(Value);
  TVLMVariant typed;
  typed.Assign(Value, true);
  // The cast comes before any write, so a conversion that throws leaves the record untouched. The
  // size check in store then applies to the converted data.
  typed.Cast(def->BaseFieldType);
  store(typed);
}

bool TVLMCursor::GetFieldData(int32_t FieldNo, void* Buffer, const uint8_t* RecordBuffer) {
  if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.Count())
    throw EVLMException(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, VisibleFieldDefs.Count()});
  // RecordBuffer is passed on as given; unlike SetFieldValue, there is no fallback to the current
  // record.
  return GetRecordFieldData(VisibleFieldDefs.GetFieldDef(FieldNo)->FieldNoReference, FieldDefs, Buffer, RecordBuffer);
}

void TVLMCursor::SetFieldData(int32_t FieldNo, const void* Buffer, uint8_t* RecordBuffer) {
  if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.Count())
    throw EVLMException(10006, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, VisibleFieldDefs.Count()});
  SetRecordFieldData(VisibleFieldDefs.GetFieldDef(FieldNo)->FieldNoReference, FieldDefs, Buffer, RecordBuffer);
}

// The cursor keeps only the pointer, so the expression must stay alive until it is replaced or
// removed.
void TVLMCursor::SetSQLFilter(IVLMValueExpression* FilterExpr, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  SQLFilterExpression = FilterExpr;
  if (FilterExpr) FilterExpr->BindToCursor(this, ParentQueryAO, ParentCursor);
  DisableRecordBitmap();
}

void TVLMCursor::ClearStringFieldsGarbage(uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const TVLMFieldDef* def = FieldDefs.GetFieldDef(i);
    // Relies on the string types lying side by side in the enumeration, from bftChar to
    // bftWideVarchar.
    if (def->BaseFieldType < bftChar || def->BaseFieldType > bftWideVarchar) continue;
    uint8_t* column = RecordBuffer + def->MemoryOffset;
    const size_t size = static_cast<size_t>(def->MemoryDataSize);
    if (GetBufferBit(i, RecordBuffer)) {
      std::memset(column, 0, size);
      continue;
    }
    // Wide text ends at a two-byte zero unit, not at a single zero byte: "A" is stored as 41 00.
    // In an 8-byte column it gives end = 2, and bytes 2 to 7 are cleared.
    const bool wide = def->BaseFieldType == bftWideChar || def->BaseFieldType == bftWideVarchar;
    size_t end = 0;
    if (wide) {
      while (end + 1 < size && (column[end] | column[end + 1]) != 0) end += 2;
    } else {
      while (end < size && column[end] != 0) ++end;
    }
    // A value that fills the column has no terminator, leaving end equal to size and nothing to
    // clear.
    if (end < size) std::memset(column + end, 0, size - end);
  }
}

uint8_t* TVLMCursor::AllocateRecordBuffer() {
  return static_cast<uint8_t*>(GlobalMemoryManager().AllocMem(RecordBufferSize));
}

// Shorter than a record buffer by the bookmark flag byte. InternalInitKeyBuffer has to prepare it
// before use.
uint8_t* TVLMCursor::AllocateKeyRecordBuffer() {
  return static_cast<uint8_t*>(GlobalMemoryManager().GetMem(KeyBufferSize));
}

// The zero fill must come first, or it would wipe out what InternalInitRecord sets.
void TVLMCursor::InternalInitKeyBuffer(uint8_t* Buffer) {
  std::memset(Buffer, 0, static_cast<size_t>(KeyBufferSize));
  InternalInitRecord(Buffer, false);
}

// Bytes 0 and 1 hold the flags and bytes 2 to 7 the record address; RestorePosition depends on
// this same layout. The caller owns the block and returns it through FreePosition.
uint8_t* TVLMCursor::SavePosition() {
  auto* pos = static_cast<uint8_t*>(GlobalMemoryManager().GetMem(8));
  pos[0] = FirstPosition ? 1 : 0;
  pos[1] = LastPosition ? 1 : 0;
  std::memcpy(pos + 2, &CurrentRecordID, 6);
  return pos;
}

// Restores the position only. CurrentRecordBuffer keeps its content until a record is read again.
void TVLMCursor::RestorePosition(const uint8_t* Pos) {
  FirstPosition = Pos[0] != 0;
  LastPosition = Pos[1] != 0;
  std::memcpy(&CurrentRecordID, Pos + 2, 6);
}

void TVLMCursor::FreePosition(uint8_t*& Pos) { GlobalMemoryManager().FreeAndNillMem(Pos); }

void TVLMCursor::DisableRecordBitmap() {
  // The bitmap of a restricted view is rebuilt on its next use, and a walk
  // kept under the old view starts afresh.
  RecordBitmap.reset();
  ScanWalk.reset();
}

TVLMRecordsMark TVLMCursor::RecordsMark() { return {}; }

bool TVLMCursor::InternalDeleteAsRead(const TVLMRecordsMark& ReadAt) {
  (void)ReadAt;
  return false;
}

void TVLMCursor::RenewRecordBitmap() {
  ScanWalk.reset();
  // The bitmap survives only if it has a table and still matches what the session sees; with
  // DISTINCT it is always dropped. The null tests must precede CurrentFor.
  if (RecordBitmap && !IsDistinctApplied() && RecordBitmap->TableData &&
      RecordBitmap->CurrentFor(RecordBitmap->TableData->GetCursorSessionID(this)))
    return;
  RecordBitmap.reset();
}

void TVLMCursor::ApplyProjection(const std::vector<std::string>& FieldNamesList,
                                 const std::vector<std::string>& AliasList) {
  if (FieldNamesList.size() != AliasList.size())
    throw EVLMException(10321, "Error - different list lengths. L1 = %d, L2 = %d",
                        {static_cast<int32_t>(FieldNamesList.size()), static_cast<int32_t>(AliasList.size())});
  if (FieldNamesList.empty()) throw EVLMException(10322, "No fields were specified while setting projection");
  // The length checks come before this, so those errors leave the old projection in place. An
  // unknown field raises later, when the list already holds just the entries built so far.
  VisibleFieldDefs.Clear();
  for (size_t i = 0; i < FieldNamesList.size(); ++i) {
    const int32_t physical = FieldDefs.GetDefNumberByName(FieldNamesList[i]);
    if (physical < 0) throw EVLMException(10323, "Cannot find field %s", {FieldNamesList[i]});
    TVLMFieldDef* entry = VisibleFieldDefs.AddCreated();
    entry->Assign(*FieldDefs.GetFieldDef(physical));
    // Set after Assign, so that the entry refers to its place in FieldDefs whatever was copied.
    entry->FieldNoReference = physical;
    if (AliasList[i].empty()) continue;
    // The entry is already in the list. Unless its name is cleared, a field Id with the alias Id
    // would find itself and become Id_1.
    entry->Name.clear();
    std::string candidate = AliasList[i];
    // Using the alias Total twice gives Total and Total_1. The bound is enough, since there are
    // more candidates than other entries that could occupy them.
    for (size_t n = 1; n <= FieldNamesList.size() && VisibleFieldDefs.GetDefNumberByName(candidate) >= 0; ++n)
      candidate = AliasList[i] + "_" + std::to_string(n);
    entry->Name = candidate;
  }
}

// The key buffers are not copied, so they must stay valid until the range is reset or replaced.
// One null buffer still counts as a range, through the other.
void TVLMCursor::ApplyRange(const uint8_t* StartBuffer, const uint8_t* EndBuffer, int32_t StartKeyFieldCount,
                            int32_t EndKeyFieldCount, bool StartExclusive, bool EndExclusive) {
  RangeStartBuffer = StartBuffer;
  RangeEndBuffer = EndBuffer;
  RangeStartKeyFieldCount = StartKeyFieldCount;
  RangeEndKeyFieldCount = EndKeyFieldCount;
  RangeStartExclusive = StartExclusive;
  RangeEndExclusive = EndExclusive;
  DisableRecordBitmap();
}

// Clearing the pointers is enough, because IsRangeApplied looks at nothing else; field counts and
// exclusive flags keep their old values.
void TVLMCursor::ResetRange() {
  RangeStartBuffer = nullptr;
  RangeEndBuffer = nullptr;
  DisableRecordBitmap();
}

void TVLMCursor::InitRecordLayout() {
  const int32_t n = FieldDefs.Count();
  FieldValuesOffset = n > 0 ? FieldDefs.GetFieldDef(0)->MemoryOffset : 0;
  // The record ends with the last column, so FieldDefs must be in memory order. A last column at
  // offset 20 with 4 bytes puts the address at 24 to 29 and the flag at 30, making KeyBufferSize
  // 30 and RecordSize 31.
  BookmarkOffset = n > 0 ? FieldDefs.GetFieldDef(n - 1)->MemoryOffset + FieldDefs.GetFieldDef(n - 1)->MemoryDataSize
                         : FieldDefs.NullBitsSize();
  KeyOffset = BookmarkOffset;
  KeyBufferSize = BookmarkOffset + 6;
  RecordSize = BookmarkOffset + 7;
  RecordBufferSize = RecordSize;
  CalculatedFieldsOffset = RecordSize;
}

// Changes FieldDefs only; projected columns keep their names, as they refer to it by number.
// Renaming a field to its present name raises 30346, since the lookup finds the field itself.
void TVLMCursor::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  TVLMMetaObjectDef* def = FieldDefs.GetDefByName(FieldName);
  if (!def) throw EVLMException(30345, "Field '%s' not found", {FieldName});
  if (FieldDefs.GetDefByName(NewFieldName))
    throw EVLMException(30346, "Cannot rename field '%s'. Field '%s' already exists", {FieldName, NewFieldName});
  def->Name = NewFieldName.substr(0, 255);
}

void TVLMCursor::FreeRecordBuffer(uint8_t*& Buffer) { GlobalMemoryManager().FreeAndNillMem(Buffer); }

}  // namespace vlm
