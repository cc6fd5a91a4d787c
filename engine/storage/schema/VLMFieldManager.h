#pragma once
// The record layout of a table and its keeper.
//
// Memory record (what cursors, indexes and expressions work on): the null
// bits (column i is bit i mod 8 of byte i div 8, a set bit means NULL), then
// every column's value at its MemoryOffset, MemoryDataSize bytes in the form
// of its storage type. A BLOB column holds 10 bytes that belong to the engine
// of the table (a disk table: the 6-byte BLOB address, then a 4-byte index
// into its per-column cache table).
//
// Disk record (what record pages store): the same null bits, then each
// column's first DiskDataSize bytes, in column order without gaps.
//
// TVLMBaseFieldManager keeps the layout, the column defaults and the
// autoincrement counters of one table; TVLMBaseRecordManager is the record
// store every engine implements; the column copy routines move one value
// between a memory record and the dataset layer's field buffers.
#include <cstdint>
#include <vector>

#include "engine/foundation/VLMTypes.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/storage/schema/VLMSchema.h"
#include "engine/storage/schema/VLMSession.h"
#include "platform/os/Stream.h"

namespace vlm {

class TVLMTableData;

// The 10-byte x87 extended format (64-bit mantissa with an explicit integer
// bit, 15-bit exponent, sign), converted in software whatever long double
// is on the machine. Decoding rounds to nearest even and keeps infinities
// and NaNs; encoding is exact.
double ExtendedToDouble(const void* Extended10);
void DoubleToExtended(double Value, void* Extended10);

class TVLMBaseFieldManager {
public:
  explicit TVLMBaseFieldManager(TVLMTableData* aTableData) : TableData(aTableData) {}
  virtual ~TVLMBaseFieldManager() = default;
  TVLMBaseFieldManager(const TVLMBaseFieldManager&) = delete;
  TVLMBaseFieldManager& operator=(const TVLMBaseFieldManager&) = delete;

  TVLMFieldDefs FieldDefs;
  TVLMTableData* TableData;  // the owning table object, not owned
  // Per column: the last value its counter gave or saw (0 for columns that
  // are not autoincrement).
  std::vector<int64_t> LastAutoIncValues;

  // Advances a column's counter and returns it. Raises 30402 / 30403 for an
  // unknown column and 20160 past the column's maximum or past what its
  // storage type holds (unless cycling back to the minimum).
  virtual int64_t IncrementAutoinc(int32_t FieldNo);
  // Writes every non-BLOB default into a freshly initialised record (an
  // expression default is evaluated anew), converted to the column's type.
  virtual void ApplyDefaultValuesToRecordBuffer(TVLMBaseSession* Session, uint8_t* RecordBuffer);
  // Before a record is stored: NULL autoincrement columns get the next
  // value; a value the caller supplied moves the counter when it is above it.
  virtual void ApplyAutoincsToRecordBuffer(TVLMBaseSession* Session, uint8_t* RecordBuffer);
  // The next value, remembered in the session (Session may be nullptr).
  virtual int64_t GetNextAutoinc(TVLMBaseSession* Session, int32_t FieldNo);
  // The last value as the session sees it; a multi-user session that has
  // none raises 30012.
  virtual int64_t GetLastAutoinc(TVLMBaseSession* Session, int32_t FieldNo);

  // Column list, then offsets and counters.
  void LoadMetadata(plat::os::TStream& Stream);
  void SaveMetadata(plat::os::TStream& Stream) const;
  void RecalcFieldOffsets() { FieldDefs.RecalcFieldOffsets(); }
  void InitLastAutoIncValues();

  // The counters' section of the table's most-updated data at Buf + Offset:
  // Int32 count C, then C Int64 counters; Offset advances by 4 + 8 * C.
  // BufSize bounds the buffer; a section that does not fit raises 30523.
  void LoadMostUpdated(const uint8_t* Buf, int32_t BufSize, int32_t& Offset);
  void SaveMostUpdated(uint8_t* Buf, int32_t BufSize, int32_t& Offset) const;
  int32_t MostUpdatedSize() const { return 4 + 8 * static_cast<int32_t>(LastAutoIncValues.size()); }

  // Zero-filled destination, then the null bits and each column's stored
  // bytes (a BLOB column's address only). Both answer the number of copies
  // the conversion took (columns next to each other on both sides go in one).
  int32_t DiskRecordBufferToMemRecordBuffer(const uint8_t* DiskRecordBuffer, uint8_t* MemRecordBuffer) const {
    return ConvertRecord(DiskRecordBuffer, MemRecordBuffer, false);
  }
  int32_t MemRecordBufferToDiskRecordBuffer(const uint8_t* MemRecordBuffer, uint8_t* DiskRecordBuffer) const {
    return ConvertRecord(MemRecordBuffer, DiskRecordBuffer, true);
  }
  // Equal null bits and, per column, equal stored bytes (a BLOB column's
  // address only, not its cache reference).
  bool CompareRecordBuffers(const uint8_t* RecordBuffer1, const uint8_t* RecordBuffer2) const;
  // Whether any column is a BLOB; a BLOB column whose block size is not
  // positive raises 10421.
  bool BlobFieldsPresent() const;
  // A value above the column's counter becomes the counter and the
  // session's last value.
  void UpdateLastAutoinc(TVLMBaseSession* Session, int32_t FieldNo, int64_t InsertedValue);

private:
  int32_t ConvertRecord(const uint8_t* Source, uint8_t* Dest, bool ToDisk) const;
  TVLMFieldDef& AutoincField(int32_t FieldNo) const;
  void RememberInSession(TVLMBaseSession* Session, const TVLMFieldDef& Def, int64_t Value) const;
};

// The record store of one table.
class TVLMBaseRecordManager {
public:
  TVLMBaseRecordManager() = default;
  virtual ~TVLMBaseRecordManager() = default;
  TVLMBaseRecordManager(const TVLMBaseRecordManager&) = delete;
  TVLMBaseRecordManager& operator=(const TVLMBaseRecordManager&) = delete;

  int64_t RecordCount = 0;
  int32_t TableState = 0;        // raised by every stored change
  int32_t RecordBufferSize = 0;  // the memory record size

  // Removes all records; TableState becomes 0.
  virtual void Empty(int32_t SessionID) = 0;
  // Stores a memory-form record and returns its address.
  virtual bool AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) = 0;
  // False when the record no longer exists.
  virtual bool UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TVLMPageItemID& RecordID) = 0;
  virtual bool DeleteRecord(int32_t SessionID, TVLMPageItemID& RecordID) = 0;
  // Reads the current, next or prior record in physical order into
  // NavigationInfo.RecordBuffer and sets its GetRecordResult.
  virtual void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) = 0;
  // -1, 0, 1 in physical order.
  virtual int32_t CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) = 0;
  // An estimate of the record's position, for scan costs only.
  virtual int64_t GetApproximateRecNo(int32_t SessionID, const TVLMPageItemID& RecordID) = 0;
  // Whether reading many records in address order saves reads: so where
  // records lie in pages that a cache holds only in part (a file), not where
  // every record is in memory.
  virtual bool ReadsPagesOfAFile() const { return false; }

protected:
  // A step of a store whose records are numbered from First to Last, when
  // the walk stands at one of its ends: from the first position only a step
  // forward lands (on First), from the last only a step back (on Last); any
  // other is past the end (grrBOF, grrEOF) or an error. False when the walk
  // stands at no end; Position and Result are set otherwise.
  template <class TPosition>
  static bool StepFromEnd(TVLMNavigationInfo& NavigationInfo, TPosition First, TPosition Last, TPosition& Position,
                          TVLMGetRecordResult& Result) {
    TVLMNavigationInfo& ni = NavigationInfo;
    if (ni.FirstPosition) {
      if (ni.GetRecordMode == grmNext) {
        Position = First;
        Result = grrOK;
        ni.FirstPosition = false;
      } else {
        Result = ni.GetRecordMode == grmPrior ? grrBOF : grrError;
      }
      return true;
    }
    if (ni.LastPosition) {
      if (ni.GetRecordMode == grmPrior) {
        Position = Last;
        Result = grrOK;
        ni.LastPosition = false;
      } else {
        Result = ni.GetRecordMode == grmNext ? grrEOF : grrError;
      }
      return true;
    }
    return false;
  }
};

// The null bit of column FieldNo of a memory record.
inline bool IsRecordFieldNull(const uint8_t* RecordBuffer, int32_t FieldNo) {
  return GetBufferBit(FieldNo, RecordBuffer);
}
inline void SetRecordFieldNull(uint8_t* RecordBuffer, int32_t FieldNo, bool Null) {
  SetBufferBit(Null, FieldNo, RecordBuffer);
}
// The definition of a BLOB column; any other column number, or a missing
// record buffer, raises Native ("Nil pointer occured").
const TVLMFieldDef* BlobFieldDef(const TVLMBaseFieldManager* Fields, int32_t FieldNo, const uint8_t* RecordBuffer,
                                 int32_t Native);

// Column copies between a memory record and the dataset layer's field
// buffers, on physical column FieldNo. The buffer has the native form of the
// column's dataset field type (platform/db/Fields.h): integers are widened to
// the field's integer size (sign-extended for signed storage), single and
// extended values become doubles, dates and times TDateTime doubles, BYTES
// columns exactly their declared size.
//
// Get: false for a NULL column; true without copying when Buffer is nullptr
// or the column is a BLOB. Raises 10000 (FieldNo), 10003 (no record) and
// 10002 (a value that cannot be converted).
bool GetRecordFieldData(int32_t FieldNo, const TVLMFieldDefs& FieldDefs, void* Buffer,
                        const uint8_t* RecordBuffer);
// Set: a nullptr Buffer, or an empty text, makes the column NULL (its bytes
// are left). Raises 10004 (FieldNo), 10003 (no record) and 30524 (an integer
// the column's storage type cannot hold).
void SetRecordFieldData(int32_t FieldNo, const TVLMFieldDefs& FieldDefs, const void* Buffer,
                        uint8_t* RecordBuffer);
// Byte comparison; a missing buffer raises 10122 / 10123.
bool BuffersEqual(const void* Buffer1, const void* Buffer2, int32_t Count);

}  // namespace vlm
