// The engine dataset's field data: what the framework's fields read and
// write, the native date and time form, and the engine-level values the SQL
// layer moves between datasets.
#include <cmath>
#include <cstring>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMSessions.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMSQLTypes.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

// Decides which fields go through a conversion at all: DataConvert copies the bytes of a type not
// listed here unchanged, and its default cases rely on ftDateTime being the only listed type
// without a case of its own.
bool IsDateTimeFieldType(plat::db::TFieldType Type) {
  return Type == plat::db::ftDate || Type == plat::db::ftTime || Type == plat::db::ftDateTime ||
         Type == plat::db::ftTimeStamp;
}

// Milliseconds since day 1 as the native date-time holds them.
double DateTimeMilliseconds(const TVLMDateTime& Value) {
  // The cast comes before the multiplication so that the product is formed as a double; 25 days of
  // 86,400,000 ms would already exceed an int32.
  return static_cast<double>(Value.Date) * VLMMSecsPerDay + Value.Time;
}

// Undoes DateTimeMilliseconds. Rounding down rather than towards zero keeps the time part from
// going negative: -1 ms becomes day -1 with 86,399,999 ms, not day 0 with -1 ms.
TVLMDateTime SplitMilliseconds(double Value) {
  if (!std::isfinite(Value)) throw plat::os::EConvertError("Invalid date and time");
  const double days = std::floor(Value / VLMMSecsPerDay);
  // Checked before the cast below, because converting a double outside the int32 range to int32_t
  // is undefined behaviour.
  if (!(days >= INT32_MIN && days <= INT32_MAX)) throw plat::os::EConvertError("Invalid date and time");
  return TVLMDateTime{static_cast<int32_t>(days), static_cast<int32_t>(std::llround(Value - days * VLMMSecsPerDay))};
}

// Splits the day number into a calendar date and the milliseconds of the day into clock parts: a
// Time of 45,296,789 gives 12:34:56 with Fractions 789. A day the calendar routine cannot decode
// raises EConvertError.
TVLMSQLTimeStamp ToTimeStamp(const TVLMDateTime& Value) {
  int year = 0, month = 0, day = 0;
  if (!plat::os::TryDecodeDate(VLMDateToDate(Value.Date), year, month, day))
    throw plat::os::EConvertError("Invalid date and time");
  TVLMSQLTimeStamp out{};
  out.Year = static_cast<int16_t>(year);
  out.Month = static_cast<uint16_t>(month);
  out.Day = static_cast<uint16_t>(day);
  // The hour is not reduced by a modulo as the minute and second are, so Time has to be below one
  // day for it to stay within 0 to 23.
  out.Hour = static_cast<uint16_t>(Value.Time / 3600000);
  out.Minute = static_cast<uint16_t>(Value.Time / 60000 % 60);
  out.Second = static_cast<uint16_t>(Value.Time / 1000 % 60);
  out.Fractions = static_cast<uint32_t>(Value.Time % 1000);
  return out;
}

TVLMDateTime FromTimeStamp(const TVLMSQLTimeStamp& Value) {
  plat::db::TDateTime date = 0;
  // The date parts are checked by the encoding itself, the clock parts here. Within these limits
  // the sum below is at most 86,399,999, so it fits the int32 Time and never spills into the next
  // day.
  if (!plat::os::TryEncodeDate(Value.Year, Value.Month, Value.Day, date) || Value.Hour > 23 || Value.Minute > 59 ||
      Value.Second > 59 || Value.Fractions > 999)
    throw plat::os::EConvertError("Invalid date and time");
  return TVLMDateTime{DateToVLMDate(date), static_cast<int32_t>(Value.Hour * 3600000 + Value.Minute * 60000 +
                                                                Value.Second * 1000 + Value.Fractions)};
}

}  // namespace

// ------------------------------------------------------ framework fields

bool TVLMDataSet::GetFieldData(const plat::db::TField& Field, void* Buffer) {
  return GetFieldData(Field, Buffer, false);
}

// Returns false for a NULL value or when there is no active record; a null Buffer only asks
// whether a value exists. Date and time fields in native form are read straight from the record
// when a cursor column backs them, and otherwise fetched as TDateTime and converted.
bool TVLMDataSet::GetFieldData(const plat::db::TField& Field, void* Buffer, bool NativeFormat) {
  if (!Active() || !GetActiveRecordBuffer()) return false;
  RequireHandle(10050);
  if (!NativeFormat || !IsDateTimeFieldType(Field.DataType())) return TDataSet::GetFieldData(Field, Buffer);
  if (!Field.IsComputed() && ColumnOfField(Field)) return GetNativeDateTimeData(Field, Buffer);
  plat::db::TDateTime value = 0;
  // The null Buffer is passed on as null, so the base class also only tests for a value and the
  // conversion below is skipped.
  if (!TDataSet::GetFieldData(Field, Buffer ? &value : nullptr)) return false;
  if (Buffer) DataConvert(Field, &value, Buffer, true);
  return true;
}

void TVLMDataSet::SetFieldData(const plat::db::TField& Field, const void* Buffer) {
  SetFieldData(Field, Buffer, false);
}

void TVLMDataSet::SetFieldData(const plat::db::TField& Field, const void* Buffer, bool NativeFormat) {
  using namespace plat::db;
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue && state != dsInternalCalc)
    throw EVLMException(10007, "Dataset not in edit or insert mode");
  // A key names the columns of the current index only.
  if (state == dsSetKey && (Field.FieldNo() <= 0 || (FIndexFieldCount > 0 && !GetIsIndexField(Field))))
    throw EVLMException(20019, "Field %s is not in the current index", {Field.DisplayName()});
  RequireHandle(10051);
  // A null Buffer carries nothing to convert and goes to the base class as it is.
  if (NativeFormat && Buffer && IsDateTimeFieldType(Field.DataType())) {
    TDateTime value = 0;
    // Converting first means that an invalid date raises its error before the field is touched.
    DataConvert(Field, Buffer, &value, false);
    TDataSet::SetFieldData(Field, &value);
    return;
  }
  TDataSet::SetFieldData(Field, Buffer);
}

// Translates between TDateTime and the native form, which depends on the field type: an int32 day
// for ftDate, int32 milliseconds for ftTime, a TVLMSQLTimeStamp for ftTimeStamp and a double of
// milliseconds for ftDateTime. The caller's buffers must be large enough for the form in question.
void TVLMDataSet::DataConvert(const plat::db::TField& Field, const void* Source, void* Dest, bool ToNative) {
  using namespace plat::db;
  if (!IsDateTimeFieldType(Field.DataType())) {
    std::memmove(Dest, Source, static_cast<size_t>(Field.DataSize()));
    return;
  }
  if (ToNative) {
    TDateTime value;
    // The untyped buffers are read and written by memcpy throughout, so they need no particular
    // alignment.
    std::memcpy(&value, Source, sizeof value);
    const TVLMDateTime engine = DateTimeToVLMDateTime(value);
    switch (Field.DataType()) {
      case ftDate: std::memcpy(Dest, &engine.Date, sizeof engine.Date); break;
      case ftTime: std::memcpy(Dest, &engine.Time, sizeof engine.Time); break;
      case ftTimeStamp: {
        const TVLMSQLTimeStamp stamp = ToTimeStamp(engine);
        std::memcpy(Dest, &stamp, sizeof stamp);
        break;
      }
      default: {
        const double milliseconds = DateTimeMilliseconds(engine);
        std::memcpy(Dest, &milliseconds, sizeof milliseconds);
      }
    }
    return;
  }
  TDateTime value = 0;
  switch (Field.DataType()) {
    case ftDate: {
      int32_t day;
      std::memcpy(&day, Source, sizeof day);
      value = VLMDateToDate(day);
      break;
    }
    case ftTime: {
      int32_t milliseconds;
      std::memcpy(&milliseconds, Source, sizeof milliseconds);
      value = VLMTimeToTime(milliseconds);
      break;
    }
    case ftTimeStamp: {
      TVLMSQLTimeStamp stamp;
      std::memcpy(&stamp, Source, sizeof stamp);
      value = VLMDateTimeToDateTime(FromTimeStamp(stamp));
      break;
    }
    default: {
      double milliseconds;
      std::memcpy(&milliseconds, Source, sizeof milliseconds);
      value = VLMDateTimeToDateTime(SplitMilliseconds(milliseconds));
    }
  }
  // Dest is written only here, so a conversion that throws leaves it unchanged.
  std::memcpy(Dest, &value, sizeof value);
}

// Goes from the field's one-based number to the visible definition and through its
// FieldNoReference to the physical column. With FieldNo 3, visible definition 2 is looked up; if
// that refers to 5, the result is FieldDefs entry 5. Computed fields and numbers outside the
// visible range give nullptr.
const TVLMFieldDef* TVLMDataSet::ColumnOfField(const plat::db::TField& Field) const {
  if (!FHandle || Field.IsComputed()) return nullptr;
  const int32_t visible = Field.FieldNo() - 1;
  if (visible < 0 || visible >= FHandle->VisibleFieldDefs.Count()) return nullptr;
  return FHandle->FieldDefs.GetFieldDef(FHandle->VisibleFieldDefs.GetFieldDef(visible)->FieldNoReference);
}

// Needs an active record and a field for which ColumnOfField finds a column, as neither is checked
// again here; GetFieldData tests both before calling.
bool TVLMDataSet::GetNativeDateTimeData(const plat::db::TField& Field, void* Buffer) {
  const uint8_t* record = GetActiveRecordBuffer();
  const TVLMFieldDef* column = ColumnOfField(Field);
  const int32_t physical = FHandle->VisibleFieldDefs.GetFieldDef(Field.FieldNo() - 1)->FieldNoReference;
  // The NULL test takes the physical number, not the visible one.
  if (IsRecordFieldNull(record, physical)) return false;
  if (!Buffer) return true;
  const uint8_t* value = record + column->MemoryOffset;
  switch (column->BaseFieldType) {
    case bftDate:
    case bftTime:
      // The record already holds these as the int32 that the native form uses, so no conversion is
      // needed.
      std::memcpy(Buffer, value, sizeof(int32_t));
      return true;
    case bftDateTime: {
      TVLMDateTime engine;
      std::memcpy(&engine, value, sizeof engine);
      if (Field.DataType() == plat::db::ftTimeStamp) {
        const TVLMSQLTimeStamp stamp = ToTimeStamp(engine);
        std::memcpy(Buffer, &stamp, sizeof stamp);
      } else {
        const double milliseconds = DateTimeMilliseconds(engine);
        std::memcpy(Buffer, &milliseconds, sizeof milliseconds);
      }
      return true;
    }
    default: {
      // A column of another storage type read as a date: through TDateTime.
      plat::db::TDateTime converted = 0;
      // The cursor is given the visible, zero-based number here, unlike the NULL test above.
      FHandle->GetFieldData(Field.FieldNo() - 1, &converted, record);
      DataConvert(Field, &converted, Buffer, true);
      return true;
    }
  }
}

bool TVLMDataSet::GetRecordFieldData(plat::db::TRecordBuffer RecordBuffer, const plat::db::TField& Field,
                                     void* Buffer) {
  // Reads from the record buffer passed in, which need not be the active record; the cursor counts
  // fields from 0, the framework from 1.
  return RequireHandle(10050).GetFieldData(Field.FieldNo() - 1, Buffer, RecordBuffer);
}

void TVLMDataSet::SetRecordFieldData(plat::db::TRecordBuffer RecordBuffer, const plat::db::TField& Field,
                                     const void* Buffer) {
  RequireHandle(10051).SetFieldData(Field.FieldNo() - 1, Buffer, RecordBuffer);
}

std::unique_ptr<plat::os::TStream> TVLMDataSet::CreateBlobStream(plat::db::TField* Field,
                                                                 plat::db::TBlobStreamMode Mode) {
  if (!Field) throw EVLMException(10108, "Nil pointer occured");
  return CreateBlobStream(*Field, Mode);
}

// ------------------------------------------------- engine-level values

void TVLMDataSet::CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo,
                                 IVLMDataSet* DestDataset) {
  // An engine dataset goes to the overload that also points the destination cursor at its active
  // record. A null DestDataset fails the cast and is reported below as 10503.
  if (auto* dest = dynamic_cast<TVLMDataSet*>(DestDataset))
    return CopyFieldValue(SrcFieldNo, UseDirectFieldAccess, DestFieldNo, dest);
  TVLMCursor& cursor = RequireHandle(10500);
  if (!DestDataset) throw EVLMException(10503, "Nil pointer occured");
  TVLMCursor* destCursor = DestDataset->Handle();
  if (!destCursor) throw EVLMException(10504, "Nil pointer occured");
  // Points the source cursor at this dataset's active record before the copy, so that the value
  // comes from the record the user is on.
  cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
  cursor.CopyFieldValue(SrcFieldNo, UseDirectFieldAccess, DestFieldNo, destCursor);
}

void TVLMDataSet::CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo,
                                 TVLMDataSet* DestDataset) {
  TVLMCursor& cursor = RequireHandle(10500);
  if (!DestDataset) throw EVLMException(10503, "Nil pointer occured");
  TVLMCursor* destCursor = DestDataset->Handle();
  if (!destCursor) throw EVLMException(10504, "Nil pointer occured");
  cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
  // The destination cursor likewise gets its own dataset's active record. The codes above tell the
  // failures apart: 10500 for this dataset's handle, 10503 for no destination, 10504 for a
  // destination without a cursor.
  destCursor->CurrentRecordBuffer = DestDataset->GetActiveRecordBuffer();
  cursor.CopyFieldValue(SrcFieldNo, UseDirectFieldAccess, DestFieldNo, destCursor);
}

bool TVLMDataSet::IsDistinctApplied() { return RequireHandle(10326).IsDistinctApplied(); }

void TVLMDataSet::GetDatabaseNameList(std::vector<std::string>& List) {
  // Cleared first, so that without a session the caller gets an empty list and not its earlier
  // contents.
  List.clear();
  if (TVLMSession* session = DBSession()) session->GetDatabaseNames(List);
}

}  // namespace vlm
