// The engine dataset's BLOB fields: the streams it hands out, the cursor
// streams they wrap, and engine values of BLOB fields through them.
#include <cstring>
#include <limits>
#include <string>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMDataSetBlobStream.h"
#include "engine/components/VLMEngineError.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"

namespace vlm {

namespace {

constexpr int32_t kRecordIDSize = 6;  // PageNo int32, PageItemNo uint16

[[noreturn]] void RaiseNil(int32_t Code) { throw EVLMException(Code, VLMMsgNilPointer); }

TVLMBLOBOpenMode EngineOpenMode(plat::db::TBlobStreamMode Mode) {
  switch (Mode) {
    case plat::db::bmWrite: return bomWrite;
    case plat::db::bmReadWrite: return bomReadWrite;
    default: return bomRead;
  }
}

// The field object of a cursor field number (visible numbering, physical
// with DirectAccess); nullptr when the dataset has none for it.
plat::db::TField* FieldObjectOf(const plat::db::TDataSet& DataSet, const TVLMCursor& Cursor, int32_t FieldNo,
                                bool DirectAccess) {
  if (!DirectAccess) return DataSet.Fields().FieldByNumber(FieldNo + 1);
  for (int32_t i = 0; i < Cursor.VisibleFieldDefs.Count(); ++i)
    if (Cursor.VisibleFieldDefs.GetFieldDef(i)->FieldNoReference == FieldNo)
      return DataSet.Fields().FieldByNumber(i + 1);
  return nullptr;
}

// The base type of a cursor field number, bftUnknown when it is out of
// range (the cursor's own access then raises its error).
TVLMBaseFieldType BaseTypeOf(const TVLMCursor& Cursor, int32_t FieldNo, bool DirectAccess) {
  const TVLMFieldDefs& defs = DirectAccess ? Cursor.FieldDefs : Cursor.VisibleFieldDefs;
  if (FieldNo < 0 || FieldNo >= defs.Count()) return bftUnknown;
  return defs.GetFieldDef(FieldNo)->BaseFieldType;
}

}  // namespace

std::unique_ptr<plat::os::TStream> TVLMDataSet::CreateBlobStream(const plat::db::TField& Field,
                                                                  plat::db::TBlobStreamMode Mode) {
  if (Mode != plat::db::bmRead && FReadOnly) RaiseServiceError(VLMErrDatasetReadOnly);
  auto stream = std::make_unique<TVLMBLOBStream>(Field, Mode);
  if (!stream->BLOBStream() && !FIsRefreshing) {
    // The record was deleted by another session since it was read: show
    // the records as they are now.
    FIsRefreshing = true;
    TFinally done([this] { FIsRefreshing = false; });
    Refresh();
  }
  return stream;
}

TVLMStream* TVLMDataSet::OpenBlobStream(const plat::db::TField& Field, plat::db::TBlobStreamMode Mode) {
  if (!FHandle) RaiseNil(10108);
  const plat::db::TDataSetState state = State();
  const bool editing = state == plat::db::dsEdit || state == plat::db::dsInsert;
  if (Mode != plat::db::bmRead && !editing) throw EVLMException(10111, plat::db::SNotEditing);
  TVLMCursor& cursor = *FHandle;
  const TVLMBLOBOpenMode mode = EngineOpenMode(Mode);
  const int32_t fieldNo = Field.FieldNo() - 1;
  uint8_t* buffer = GetActiveRecordBuffer();
  uint8_t* current = cursor.CurrentRecordBuffer;
  uint8_t* position = cursor.SavePosition();
  TFinally restore([&] {
    cursor.RestorePosition(position);
    cursor.FreePosition(position);
    cursor.CurrentRecordBuffer = current;
  });
  cursor.CurrentRecordBuffer = buffer;
  if (!buffer) return cursor.InternalCreateBlobStream(true, false, fieldNo, mode, false);
  std::memcpy(&cursor.CurrentRecordID, buffer + cursor.BookmarkOffset, kRecordIDSize);
  return cursor.InternalCreateBlobStream(state == plat::db::dsInsert, state == plat::db::dsEdit, fieldNo, mode,
                                         state == plat::db::dsBrowse);
}

void TVLMDataSet::CloseBlob(const plat::db::TField& Field) {
  if (!FHandle) RaiseNil(10108);
  TVLMCursor& cursor = *FHandle;
  uint8_t* current = cursor.CurrentRecordBuffer;
  TFinally restore([&] { cursor.CurrentRecordBuffer = current; });
  cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
  cursor.InternalCloseBLOB(Field.FieldNo() - 1);
}

void TVLMDataSet::GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool DirectAccess) {
  if (!FHandle) RaiseServiceError(VLMErrGetFieldValueNoCursor);
  TVLMCursor& cursor = *FHandle;
  cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
  const TVLMBaseFieldType type = BaseTypeOf(cursor, FieldNo, DirectAccess);
  plat::db::TField* field = IsBlobBaseType(type) ? FieldObjectOf(*this, cursor, FieldNo, DirectAccess) : nullptr;
  if (!field) return cursor.GetFieldValue(Value, FieldNo, DirectAccess);
  Value.Clear(type);
  TVLMBLOBStream stream(*field, plat::db::bmRead);
  // A value that cannot be reached is an error here, never a NULL.
  if (!stream.BLOBStream()) throw EVLMEngineError(stream.CursorErrorCode());
  const int64_t size = stream.Size();
  if (size <= 0) return;
  if (size > std::numeric_limits<int32_t>::max()) throw EVLMException(20056, "Buffer size exceeded");
  std::string data(static_cast<size_t>(size), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(data.data(), static_cast<int32_t>(size));
  Value.SetData(data.data(), static_cast<int32_t>(size), type, true);
}

void TVLMDataSet::SetFieldValue(const TVLMVariant& Value, int32_t FieldNo, bool DirectAccess) {
  if (!FHandle) RaiseNil(10316);
  TVLMCursor& cursor = *FHandle;
  uint8_t* buffer = GetActiveRecordBuffer();
  cursor.CurrentRecordBuffer = buffer;
  const TVLMBaseFieldType type = BaseTypeOf(cursor, FieldNo, DirectAccess);
  plat::db::TField* field = IsBlobBaseType(type) ? FieldObjectOf(*this, cursor, FieldNo, DirectAccess) : nullptr;
  if (!field || Value.IsNull()) return cursor.SetFieldValue(Value, FieldNo, DirectAccess, buffer);
  // Freeing the stream puts the value into the record.
  TVLMBLOBStream stream(*field, plat::db::bmWrite);
  if (Value.IsStringDataType() || Value.IsWideStringDataType()) {
    // A text goes in without its terminating zero, as the column's text.
    if (type == bftWideClob) {
      const std::u16string text = Value.AsWideString();
      stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size() * sizeof(char16_t)));
    } else {
      const std::string text = Value.AsAnsiString();
      stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    }
    return;
  }
  stream.WriteBuffer(Value.pData(), Value.DataSize());
}

}  // namespace vlm
