/*
 * Converts records between their memory, disk and dataset forms and fills them with defaults and
 * generated numbers. A record starts with null bits, a set bit meaning NULL, and the column values
 * lie at the offsets kept in the field definitions. LastAutoIncValues runs parallel to those
 * definitions and is the state the autoincrement methods share, while a session remembers its own
 * last value per column. LoadMetadata resets the counters, so LoadMostUpdated has to come after it
 * to bring stored ones back. GetRecordFieldData and SetRecordFieldData mirror each other on top of
 * the integer and x87 helpers.
 */
#include "engine/storage/schema/VLMFieldManager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/foundation/VLMVariant.h"

namespace vlm {

// LoadInt and StoreInt copy the low bytes of a 64-bit integer with memcpy, which gives the right
// value only when the lowest byte comes first.
static_assert(std::endian::native == std::endian::little);

// ---------------------------------------------------------------------------
// x87 extended

namespace {
constexpr int kExtBias = 16383;
constexpr int kDoubleBias = 1023;
}  // namespace

double ExtendedToDouble(const void* Extended10) {
  const auto* p = static_cast<const uint8_t*>(Extended10);
  uint64_t m;
  std::memcpy(&m, p, 8);
  const uint16_t se = static_cast<uint16_t>(p[8] | (p[9] << 8));
  const uint64_t sign = static_cast<uint64_t>(se >> 15) << 63;
  int e = se & 0x7FFF;
  if (e == 0x7FFF) {
    // The shift drops the explicit integer bit, so infinity is recognised by its fraction alone.
    if ((m << 1) == 0) return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
    // NaN: keep the leading payload bits, always quiet.
    return std::bit_cast<double>(sign | 0x7FF8000000000000ull | ((m << 1) >> 12));
  }
  // Zero has to leave here, keeping its sign: it has no leading bit for the normalisation below to
  // find.
  if (m == 0) return std::bit_cast<double>(sign);
  if (e == 0) e = 1;  // denormals share the smallest exponent
  // Normalise so that bit 63 is the integer bit.
  const int lead = std::countl_zero(m);
  m <<= lead;
  e -= lead;
  // Value = m * 2^(e - bias - 63); the double exponent of its leading bit:
  const int dexp = e - kExtBias + kDoubleBias;
  if (dexp >= 0x7FF) return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
  // Bits of m dropped: 11 for a normal double, more for a subnormal one.
  const int drop = dexp >= 1 ? 11 : 11 + 1 - dexp;
  uint64_t q;
  if (drop >= 128) {
    q = 0;
  } else {
    // drop reaches 64 and more for tiny values, where shifting a 64-bit integer would be
    // undefined; 128 bits cover each drop up to 127. At drop 64 q starts as 0 and the remainder
    // alone decides whether the result is the smallest subnormal or zero.
    const unsigned __int128 r = m;
    const unsigned __int128 rem = r & ((static_cast<unsigned __int128>(1) << drop) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    q = static_cast<uint64_t>(r >> drop);
    // An exact half rounds up only when q is odd, which makes it even. A subnormal q that is
    // carried up to 2^52 is already the bit pattern of the smallest normal double.
    if (rem > half || (rem == half && (q & 1))) ++q;
  }
  // q holds the hidden bit for a normal result; adding it to the exponent
  // field minus one lets a rounding carry move into the exponent.
  uint64_t bits = dexp >= 1 ? (uint64_t(dexp - 1) << 52) + q : q;
  // Rounding up from the largest exponent ends in infinity: dexp 0x7FE with q carried to 2^53
  // gives 0x7FD + 2 = 0x7FF.
  if ((bits >> 52) >= 0x7FF) bits = 0x7FF0000000000000ull;
  return std::bit_cast<double>(sign | bits);
}

// Widening is exact, since 53 significant bits fit the 64-bit mantissa and each double exponent
// lies inside the extended range. ExtendedToDouble therefore gives back the same finite value.
void DoubleToExtended(double Value, void* Extended10) {
  const uint64_t bits = std::bit_cast<uint64_t>(Value);
  const uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
  const int dexp = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t frac = bits & 0xFFFFFFFFFFFFFull;
  uint64_t m;
  int e;
  if (dexp == 0x7FF) {
    e = 0x7FFF;
    // The top bit is the integer bit, set for infinity as well; a NaN also gets the quiet bit and
    // keeps its payload in the upper fraction bits.
    m = frac == 0 ? 0x8000000000000000ull : 0xC000000000000000ull | (frac << 11);
  } else if (dexp == 0) {
    if (frac == 0) {
      e = 0;
      m = 0;
    } else {
      // A subnormal double becomes a normal extended value, so its highest set bit moves up to bit
      // 63. For frac = 1, msb is 0, m is 2^63 and e is 16383 - 1074 = 15309.
      const int msb = 63 - std::countl_zero(frac);  // value = frac * 2^-1074
      m = frac << (63 - msb);
      e = msb - 1074 + kExtBias;
    }
  } else {
    m = 0x8000000000000000ull | (frac << 11);
    e = dexp - kDoubleBias + kExtBias;
  }
  auto* p = static_cast<uint8_t*>(Extended10);
  std::memcpy(p, &m, 8);
  const uint16_t se = static_cast<uint16_t>(sign | e);
  p[8] = static_cast<uint8_t>(se & 0xFF);
  p[9] = static_cast<uint8_t>(se >> 8);
}

// ---------------------------------------------------------------------------
// Integer columns

namespace {

// The values a storage type can hold. For types that are not integers IsInteger is false and the
// bounds are the whole int64_t range, so limits taken from them restrict nothing further.
struct IntRange {
  int64_t Min, Max;
  bool IsInteger, IsSigned;
};

IntRange RangeOf(TVLMBaseFieldType t) {
  switch (t) {
    case bftSignedInt8: return {INT8_MIN, INT8_MAX, true, true};
    case bftSignedInt16: return {INT16_MIN, INT16_MAX, true, true};
    case bftSignedInt32: return {INT32_MIN, INT32_MAX, true, true};
    case bftSignedInt64: return {INT64_MIN, INT64_MAX, true, true};
    case bftUnsignedInt8: return {0, UINT8_MAX, true, false};
    case bftUnsignedInt16: return {0, UINT16_MAX, true, false};
    case bftUnsignedInt32: return {0, UINT32_MAX, true, false};
    default: return {INT64_MIN, INT64_MAX, false, true};
  }
}

// Little-endian integer of Size (1..8) bytes, sign-extended when Signed.
int64_t LoadInt(const uint8_t* p, int32_t Size, bool Signed) {
  uint64_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(Size));
  // One byte 0xFF has bit 7 set, so the bits from 8 up are filled and the result is -1. Eight
  // bytes need no extension, and shifting by 64 would be undefined.
  if (Signed && Size < 8 && (v >> (8 * Size - 1)) & 1) v |= ~uint64_t{0} << (8 * Size);
  return static_cast<int64_t>(v);
}

// Keeps only the low Size bytes without a check, so the range has to be settled before the call.
void StoreInt(int64_t v, uint8_t* p, int32_t Size) { std::memcpy(p, &v, static_cast<size_t>(Size)); }

// Capped at 8 because the integer helpers work on one 64-bit value and would otherwise copy past
// it.
int32_t IntBytes(const TVLMFieldDef& def) { return std::min<int32_t>(def.MemoryDataSize, 8); }

bool IsNullBit(const uint8_t* Record, int32_t FieldNo) { return GetBufferBit(FieldNo, Record); }

}  // namespace

// ---------------------------------------------------------------------------
// TVLMBaseFieldManager

TVLMFieldDef& TVLMBaseFieldManager::AutoincField(int32_t FieldNo) const {
  // Two separate checks, because LoadMostUpdated sizes the counters by the stored count and they
  // can be fewer than the columns. Whether the column is autoincrement at all is not tested here.
  if (FieldNo < 0 || FieldNo >= FieldDefs.Count()) {
    throw EVLMException(30402, "Field #%d not found", {FieldNo});
  }
  if (FieldNo >= static_cast<int32_t>(LastAutoIncValues.size())) {
    throw EVLMException(30403, "Field #%d not found", {FieldNo});
  }
  return *FieldDefs.GetFieldDef(FieldNo);
}

void TVLMBaseFieldManager::RememberInSession(TVLMBaseSession* Session, const TVLMFieldDef& Def,
                                             int64_t Value) const {
  if (!Session) return;
  // Rows stored one after the other move the value on: kept where it is.
  if (auto* kept = dynamic_cast<TVLMSessionNamedObjectSequenceValue*>(Session->GetObjectByID(Def.ObjectID))) {
    // Changing the object in place spares an allocation for each row; a new one is made only when
    // the session has no sequence value under this ObjectID.
    kept->Value = Value;
    return;
  }
  Session->SetObject(std::make_unique<TVLMSessionNamedObjectSequenceValue>(Def.ObjectID, Value));
}

// Advances the shared counter by one step and returns it. An increment of 0 counts as 1, and a
// maximum of 0 means only the storage type limits the value.
int64_t TVLMBaseFieldManager::IncrementAutoinc(int32_t FieldNo) {
  const TVLMFieldDef& def = AutoincField(FieldNo);
  int64_t& counter = LastAutoIncValues[static_cast<size_t>(FieldNo)];
  const int64_t step = def.AutoincIncrement != 0 ? def.AutoincIncrement : 1;
  // Generated values stay inside what the column's storage type holds: a
  // counter that wrapped there would hand out values already used.
  const IntRange range = RangeOf(def.BaseFieldType);
  // The tighter bound wins: a signed 8-bit column with a maximum of 200 still stops at 127.
  const int64_t limit = def.AutoincMaxValue != 0 ? std::min(def.AutoincMaxValue, range.Max) : range.Max;
  int64_t next;
  // On overflow next holds a wrapped number that must not be compared or stored, so the counter
  // stays as it was and the sign of the step tells which end was passed.
  const bool overflow = __builtin_add_overflow(counter, step, &next);
  if (!overflow) counter = next;
  const bool high = overflow ? step > 0 : next > limit;
  const bool low = overflow ? step < 0 : next < range.Min;
  // Only passing the upper end cycles, and only to a minimum the storage type can hold; passing
  // the lower end raises.
  if (high && def.AutoincCycled && def.AutoincMinValue >= range.Min && def.AutoincMinValue <= range.Max) {
    counter = def.AutoincMinValue;
  } else if (high || low) {
    throw EVLMException(20160, "Autoinc max value exceeded for field '%s'", {def.Name});
  }
  return counter;
}

int64_t TVLMBaseFieldManager::GetNextAutoinc(TVLMBaseSession* Session, int32_t FieldNo) {
  const int64_t value = IncrementAutoinc(FieldNo);
  // Runs only after the increment succeeded, so a call that raises leaves the session's remembered
  // value alone.
  RememberInSession(Session, *FieldDefs.GetFieldDef(FieldNo), value);
  return value;
}

// The session's own value goes first, since other sessions may have moved the shared counter on.
// In a multi-user session without one the call raises; otherwise the shared counter answers, or 0
// for a column that is not autoincrement.
int64_t TVLMBaseFieldManager::GetLastAutoinc(TVLMBaseSession* Session, int32_t FieldNo) {
  const TVLMFieldDef& def = AutoincField(FieldNo);
  if (Session) {
    if (auto* o = dynamic_cast<TVLMSessionNamedObjectSequenceValue*>(Session->GetObjectByID(def.ObjectID))) {
      return o->Value;
    }
    if (Session->MultiUser) {
      throw EVLMException(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                          {def.Name});
    }
  }
  return def.IsAutoinc() ? LastAutoIncValues[static_cast<size_t>(FieldNo)] : 0;
}

void TVLMBaseFieldManager::UpdateLastAutoinc(TVLMBaseSession* Session, int32_t FieldNo, int64_t InsertedValue) {
  const TVLMFieldDef& def = AutoincField(FieldNo);
  int64_t& counter = LastAutoIncValues[static_cast<size_t>(FieldNo)];
  // The counter only moves up here. With it at 10, an inserted 7 changes neither counter nor
  // session, while 15 sets both, and the next generated value with step 1 is 16.
  if (InsertedValue > counter) {
    counter = InsertedValue;
    RememberInSession(Session, def, InsertedValue);
  }
}

// Goes over the autoincrement columns of a record about to be stored: a NULL one gets the next
// number and loses its null bit, a filled one pushes the counter up if it is ahead.
void TVLMBaseFieldManager::ApplyAutoincsToRecordBuffer(TVLMBaseSession* Session, uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const TVLMFieldDef& def = *FieldDefs.GetFieldDef(i);
    if (!def.IsAutoinc()) continue;
    uint8_t* value = RecordBuffer + def.MemoryOffset;
    if (IsNullBit(RecordBuffer, i)) {
      StoreInt(GetNextAutoinc(Session, i), value, IntBytes(def));
      SetBufferBit(false, i, RecordBuffer);
    } else {
      // A supplied value is read as its storage type holds it: -1 in a
      // signed column is -1, not a huge positive counter.
      UpdateLastAutoinc(Session, i, LoadInt(value, IntBytes(def), RangeOf(def.BaseFieldType).IsSigned));
    }
  }
}

// Does not look at the null bits, so a column that has a default is overwritten whatever it held.
// Values supplied for the record have to be put in afterwards.
void TVLMBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TVLMBaseSession* /*Session*/, uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const TVLMFieldDef& def = *FieldDefs.GetFieldDef(i);
    // The cheap test first: most columns have no default.
    if (def.DefaultValue.IsNull() || def.IsBlob()) continue;
    const TVLMVariant* source = &def.DefaultValue;
    if (def.DefaultValueExpr) {
      // Passing true keeps a null result null; with false it would read as Boolean false and be
      // stored as a value.
      source = def.DefaultValueExpr->GetValue(true);
      if (!source || source->IsNull()) continue;  // the column stays NULL
    }
    // Converted to the column's own type: a default of another type must
    // not spill over into the next column.
    TVLMVariant value;
    // The cast works on a local value because the source serves later records too: it is either
    // the column definition's default or a result the expression owns.
    value.Assign(*source, true);
    value.Cast(def.BaseFieldType);
    value.CopyDataToAddress(RecordBuffer + def.MemoryOffset, def.MemoryDataSize);
    SetBufferBit(false, i, RecordBuffer);
  }
}

// The order matters: the offsets and the counter list are both worked out from the definitions
// just read.
void TVLMBaseFieldManager::LoadMetadata(plat::os::TStream& Stream) {
  FieldDefs.LoadFromStream(Stream);
  RecalcFieldOffsets();
  InitLastAutoIncValues();
}

void TVLMBaseFieldManager::SaveMetadata(plat::os::TStream& Stream) const { FieldDefs.SaveToStream(Stream); }

void TVLMBaseFieldManager::InitLastAutoIncValues() {
  // Columns without autoincrement get an entry too, so that a field number indexes the list
  // directly. The first generated value is the initial value plus one step.
  LastAutoIncValues.assign(static_cast<size_t>(FieldDefs.Count()), 0);
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const TVLMFieldDef& def = *FieldDefs.GetFieldDef(i);
    if (def.IsAutoinc()) LastAutoIncValues[static_cast<size_t>(i)] = def.AutoincInitialValue;
  }
}

namespace {
void CheckMostUpdatedRoom(int32_t BufSize, int32_t Offset, int64_t Needed) {
  // The sum is taken in 64 bits so that a large offset cannot wrap. A negative Needed arises from
  // a negative stored count: -1 gives 4 - 8 = -4 and is refused.
  if (Offset < 0 || Needed < 0 || int64_t{Offset} + Needed > BufSize) {
    throw EVLMException(30523, "Autoincrement counters do not fit the table data: offset %d, size %d",
                        {Offset, BufSize});
  }
}
}  // namespace

// Reads a 4-byte count and then 8 bytes per counter, and moves Offset past them: two counters take
// 20 bytes. The count itself must fit before it is read, and the counters must fit before the list
// is resized.
void TVLMBaseFieldManager::LoadMostUpdated(const uint8_t* Buf, int32_t BufSize, int32_t& Offset) {
  CheckMostUpdatedRoom(BufSize, Offset, 4);
  int32_t count;
  std::memcpy(&count, Buf + Offset, 4);
  CheckMostUpdatedRoom(BufSize, Offset, 4 + 8 * int64_t{count});
  LastAutoIncValues.resize(static_cast<size_t>(count));
  if (count > 0) std::memcpy(LastAutoIncValues.data(), Buf + Offset + 4, 8 * static_cast<size_t>(count));
  Offset += 4 + 8 * count;
}

// Writes the layout LoadMostUpdated reads and advances Offset, so that the caller can go on behind
// it.
void TVLMBaseFieldManager::SaveMostUpdated(uint8_t* Buf, int32_t BufSize, int32_t& Offset) const {
  const int32_t count = static_cast<int32_t>(LastAutoIncValues.size());
  CheckMostUpdatedRoom(BufSize, Offset, MostUpdatedSize());
  std::memcpy(Buf + Offset, &count, 4);
  if (count > 0) std::memcpy(Buf + Offset + 4, LastAutoIncValues.data(), 8 * static_cast<size_t>(count));
  Offset += MostUpdatedSize();
}

// Returns the number of copies made. Source and Dest must not overlap, since memcpy moves the
// runs.
int32_t TVLMBaseFieldManager::ConvertRecord(const uint8_t* Source, uint8_t* Dest, bool ToDisk) const {
  // Columns that lie next to each other on both sides go across in one
  // copy: without BLOB columns the two forms are the same bytes, and the
  // whole record is a single copy. Only the bytes no column fills (behind a
  // BLOB column's address in the memory form) are zeroed, each before the
  // copies that come after it, so that every byte ends as a zeroed buffer
  // with the copies in column order would leave it.
  const int64_t nullBytes = FieldDefs.NullBitsSize();
  int64_t destSize = nullBytes, end = nullBytes;
  bool oneRun = true;
  for (const auto& d : FieldDefs.DefsList) {
    const auto& def = static_cast<const TVLMFieldDef&>(*d);
    destSize += ToDisk ? def.DiskDataSize : def.MemoryDataSize;
    // Holds only while each column starts exactly where the previous one's disk bytes end, on both
    // sides. A BLOB as last column still passes, and its extra memory bytes are zeroed behind the
    // copy.
    oneRun = oneRun && def.MemoryOffset == end && def.DiskOffset == end;
    end += def.DiskDataSize;
  }
  destSize = std::min<int64_t>(destSize, INT32_MAX);
  if (oneRun) {
    std::memcpy(Dest, Source, static_cast<size_t>(end));
    if (destSize > end) std::memset(Dest + end, 0, static_cast<size_t>(destSize - end));
    return 1;
  }
  int64_t filled = 0;  // Dest's bytes from its start that are written
  int32_t copies = 0;
  int64_t runFrom = 0, runTo = 0, runSize = nullBytes;  // the null bits first
  // Say 1 null byte, a 4-byte column at 1, a BLOB of 8 disk and 16 memory bytes at 5, and a 4-byte
  // column at disk 13, memory 21. Going to memory, the first run copies 13 bytes, then bytes 13 to
  // 20 are zeroed and the second run copies 4 bytes to 21, which makes two copies.
  auto copyRun = [&] {
    const int64_t gapEnd = std::min(runTo, destSize);
    if (gapEnd > filled) std::memset(Dest + filled, 0, static_cast<size_t>(gapEnd - filled));
    std::memcpy(Dest + runTo, Source + runFrom, static_cast<size_t>(runSize));
    filled = std::max(filled, runTo + runSize);
    ++copies;
  };
  for (const auto& d : FieldDefs.DefsList) {
    const auto& def = static_cast<const TVLMFieldDef&>(*d);
    const int32_t from = ToDisk ? def.MemoryOffset : def.DiskOffset;
    const int32_t to = ToDisk ? def.DiskOffset : def.MemoryOffset;
    // A run grows only if the column follows on both sides; a gap on either one would shift the
    // bytes behind it.
    if (from == runFrom + runSize && to == runTo + runSize) {
      runSize += def.DiskDataSize;
      continue;
    }
    copyRun();
    runFrom = from;
    runTo = to;
    runSize = def.DiskDataSize;
  }
  // The loop copies a run only when the next one begins, so the last is still pending here.
  copyRun();
  if (destSize > filled) std::memset(Dest + filled, 0, static_cast<size_t>(destSize - filled));
  return copies;
}

bool TVLMBaseFieldManager::CompareRecordBuffers(const uint8_t* RecordBuffer1, const uint8_t* RecordBuffer2) const {
  if (std::memcmp(RecordBuffer1, RecordBuffer2, static_cast<size_t>(FieldDefs.NullBitsSize())) != 0) return false;
  for (const auto& d : FieldDefs.DefsList) {
    const auto& def = static_cast<const TVLMFieldDef&>(*d);
    // Compares the disk size at the memory offset, which leaves out the address a BLOB column
    // carries behind its stored bytes.
    if (std::memcmp(RecordBuffer1 + def.MemoryOffset, RecordBuffer2 + def.MemoryOffset,
                    static_cast<size_t>(def.DiskDataSize)) != 0) {
      return false;
    }
  }
  return true;
}

bool TVLMBaseFieldManager::BlobFieldsPresent() const {
  bool present = false;
  for (const auto& d : FieldDefs.DefsList) {
    const auto& def = static_cast<const TVLMFieldDef&>(*d);
    if (!def.IsBlob()) continue;
    if (def.BLOBBlockSize <= 0) {
      throw EVLMException(10421, "BLOB block size should be > 0 for field %s", {def.Name});
    }
    // No early return, so that the block size of each BLOB column is checked and not just the
    // first one's.
    present = true;
  }
  return present;
}

// ---------------------------------------------------------------------------
// Column copies

namespace {

// Bytes of the dataset layer's native form of an integer field type.
int32_t DatasetIntSize(plat::db::TFieldType ft) {
  switch (ft) {
    case plat::db::ftSmallint:
    case plat::db::ftWord: return 2;
    case plat::db::ftLargeint: return 8;
    default: return 4;  // ftInteger, ftAutoInc
  }
}

// Native is the error number for a bad field number, which lets reading and writing report
// different ones; a null record raises 10003 for both.
const TVLMFieldDef& CopyField(int32_t FieldNo, const TVLMFieldDefs& FieldDefs, int32_t Native,
                              const void* RecordBuffer) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.Count()) {
    throw EVLMException(Native, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, FieldDefs.Count()});
  }
  if (!RecordBuffer) throw EVLMException(10003, "Nil pointer occured");
  return *FieldDefs.GetFieldDef(FieldNo);
}

}  // namespace

// Returns false only for a NULL column. With a null Buffer it merely answers whether there is a
// value, and a BLOB column answers true without anything being copied.
bool GetRecordFieldData(int32_t FieldNo, const TVLMFieldDefs& FieldDefs, void* Buffer,
                        const uint8_t* RecordBuffer) {
  const TVLMFieldDef& def = CopyField(FieldNo, FieldDefs, 10000, RecordBuffer);
  if (IsNullBit(RecordBuffer, FieldNo)) return false;
  if (!Buffer || IsBlobAdvancedType(def.AdvancedFieldType)) return true;
  const uint8_t* value = RecordBuffer + def.MemoryOffset;
  auto* out = static_cast<uint8_t*>(Buffer);
  try {
    const IntRange range = RangeOf(def.BaseFieldType);
    if (range.IsInteger) {
      // The width written follows the dataset's field type, not the column's storage size, so
      // Buffer must have room for that type.
      StoreInt(LoadInt(value, IntBytes(def), range.IsSigned), out,
               DatasetIntSize(SqlTypeFieldTypeOfAdvanced(def.AdvancedFieldType)));
      return true;
    }
    // Floating-point and date or time columns all leave as one 8-byte double, written after the
    // switch; byte and text columns copy directly and return.
    double d;
    switch (def.BaseFieldType) {
      case bftSingle: {
        float f;
        std::memcpy(&f, value, 4);
        d = f;
        break;
      }
      case bftExtended: d = ExtendedToDouble(value); break;
      case bftDate: d = VLMDateToDate(static_cast<int32_t>(LoadInt(value, 4, true))); break;
      case bftTime: d = VLMTimeToTime(static_cast<int32_t>(LoadInt(value, 4, true))); break;
      case bftDateTime: {
        TVLMDateTime dt;
        std::memcpy(&dt, value, sizeof dt);
        d = VLMDateTimeToDateTime(dt);
        break;
      }
      case bftBytes:
        std::memcpy(out, value, static_cast<size_t>(std::min(def.FieldSize, def.MemoryDataSize)));
        return true;
      default:
        std::memcpy(out, value, static_cast<size_t>(def.MemoryDataSize));
        return true;
    }
    std::memcpy(out, &d, 8);
  } catch (const plat::os::Exception&) {
    throw EVLMException(10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                        {FieldNo, def.MemoryOffset, def.MemoryDataSize});
  }
  return true;
}

void SetRecordFieldData(int32_t FieldNo, const TVLMFieldDefs& FieldDefs, const void* Buffer,
                        uint8_t* RecordBuffer) {
  const TVLMFieldDef& def = CopyField(FieldNo, FieldDefs, 10004, RecordBuffer);
  const auto* in = static_cast<const uint8_t*>(Buffer);
  const TVLMAdvancedFieldType at = def.AdvancedFieldType;
  // An empty text is stored as NULL. Wide text needs both bytes zero, because U+0100 is 00 01 in
  // memory and starts with a zero byte without being empty.
  const bool emptyText = in && (((at == aftChar || at == aftString || at == aftGuid) && in[0] == 0) ||
                                ((at == aftWideChar || at == aftWideString) && in[0] == 0 && in[1] == 0));
  if (!in || emptyText) {
    SetBufferBit(true, FieldNo, RecordBuffer);
    return;
  }
  uint8_t* value = RecordBuffer + def.MemoryOffset;
  const IntRange range = RangeOf(def.BaseFieldType);
  if (range.IsInteger) {
    const plat::db::TFieldType ft = SqlTypeFieldTypeOfAdvanced(at);
    // ftWord is the one type read as unsigned: FF FF is 65535 there, but -1 as ftSmallint.
    const int64_t v = LoadInt(in, DatasetIntSize(ft), ft != plat::db::ftWord);
    // The dataset's integer may be wider than the column: refuse what the
    // column cannot hold rather than keep its low bytes.
    if (v < range.Min || v > range.Max) {
      throw EVLMException(30524, "Value %s is out of range for field '%s'", {std::to_string(v), def.Name});
    }
    StoreInt(v, value, IntBytes(def));
  } else {
    double d = 0;
    // Only these types arrive as an 8-byte double; for others the input may be shorter, so it is
    // not read as one.
    if (def.BaseFieldType == bftSingle || def.BaseFieldType == bftExtended || IsDateTimeBaseType(def.BaseFieldType)) {
      std::memcpy(&d, in, 8);
    }
    switch (def.BaseFieldType) {
      case bftSingle: {
        const float f = static_cast<float>(d);
        std::memcpy(value, &f, 4);
        break;
      }
      case bftExtended: DoubleToExtended(d, value); break;
      case bftDate: StoreInt(DateToVLMDate(d), value, 4); break;
      case bftTime: StoreInt(TimeToVLMTime(d), value, 4); break;
      case bftDateTime: {
        const TVLMDateTime dt = DateTimeToVLMDateTime(d);
        std::memcpy(value, &dt, sizeof dt);
        break;
      }
      case bftBytes:
        std::memcpy(value, in, static_cast<size_t>(std::min(def.FieldSize, def.MemoryDataSize)));
        break;
      default: std::memcpy(value, in, static_cast<size_t>(def.MemoryDataSize)); break;
    }
  }
  // Cleared last, so that a conversion or range error raised above leaves the column's null state
  // as it was.
  SetBufferBit(false, FieldNo, RecordBuffer);
}

bool BuffersEqual(const void* Buffer1, const void* Buffer2, int32_t Count) {
  // The pointers are checked before Count, so a null buffer raises even when there is nothing to
  // compare; a Count of zero or less counts as equal.
  if (!Buffer1) throw EVLMException(10122, "Nil pointer occured");
  if (!Buffer2) throw EVLMException(10123, "Nil pointer occured");
  return Count <= 0 || std::memcmp(Buffer1, Buffer2, static_cast<size_t>(Count)) == 0;
}

// Gives the definition of a BLOB column or raises the caller's error number. A missing manager, a
// field number out of range, a column that is no BLOB and a null record all end in that one error,
// so callers need not test the result.
const TVLMFieldDef* BlobFieldDef(const TVLMBaseFieldManager* Fields, int32_t FieldNo, const uint8_t* RecordBuffer,
                                 int32_t Native) {
  const TVLMFieldDef* def = Fields && FieldNo >= 0 && FieldNo < Fields->FieldDefs.Count()
                                ? Fields->FieldDefs.GetFieldDef(FieldNo)
                                : nullptr;
  if (!def || !def->IsBlob() || !RecordBuffer) throw EVLMException(Native, "Nil pointer occured");
  return def;
}

}  // namespace vlm
