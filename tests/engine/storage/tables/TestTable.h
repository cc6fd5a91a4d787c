/*
 * Replaces the storage side of a table object and of the database that owns it, so the base
 * classes' own bookkeeping can be tested without stored records. The test database makes a test
 * table on request and hands it to the base class's list, which owns it from then on. Tests steer
 * and observe the doubles through plain public fields such as the record count and the creation
 * counter.
 */
#pragma once
// A table object for tests of the table object's own operations: the
// engine-specific operations are refused, except a record count that the
// test sets.
#include <memory>
#include <stdexcept>

#include "engine/storage/tables/VLMDatabaseData.h"
#include "engine/storage/tables/VLMTableData.h"

namespace quvtest {

class TTestTable : public vlm::TVLMTableData {
public:
  using vlm::TVLMTableData::TVLMTableData;
  // Noreturn again allows the bool and integer overrides to have no return statement.
  [[noreturn]] static void Refuse() { throw std::logic_error("not available in this test table"); }
  void CreateRecordManager() override { Refuse(); }
  void CreateTable(vlm::TVLMCursor*, vlm::TVLMFieldDefs&, vlm::TVLMIndexDefs&, vlm::TVLMConstraintDefs&) override {
    Refuse();
  }
  int64_t GetRecordBitmapSize(int32_t) override { Refuse(); }
  int64_t RecordIDToBitNo(const vlm::TVLMPageItemID&) override { Refuse(); }
  void BitNoToRecordID(vlm::TVLMPageItemID&, int64_t) override { Refuse(); }
  void WriteBLOBFieldToRecordBuffer(vlm::TVLMCursor*, int32_t, vlm::TVLMStream*) override { Refuse(); }
  void GetDirectBlobData(vlm::TVLMCursor*, int32_t, uint8_t*, vlm::TVLMBLOBDescriptor&, uint8_t*&) override {
    Refuse();
  }
  void SetDirectBlobData(vlm::TVLMCursor*, int32_t, uint8_t*, vlm::TVLMBLOBDescriptor&, uint8_t*&) override {
    Refuse();
  }
  void FreeDirectBlobData(vlm::TVLMCursor*, int32_t, uint8_t*, vlm::TVLMBLOBDescriptor&, uint8_t*&) override {
    Refuse();
  }
  bool InsertRecord(vlm::TVLMCursor*&) override { Refuse(); }
  bool DeleteRecord(vlm::TVLMCursor*) override { Refuse(); }
  bool UpdateRecord(vlm::TVLMCursor*) override { Refuse(); }
  // Notes the requested number instead of moving the cursor, so a test can see which position the
  // base class worked out.
  void InternalSetRecNo(vlm::TVLMCursor*, int64_t RecNo) override { lastSetRecNo = RecNo; }
  int64_t InternalGetRecNo(vlm::TVLMCursor*) override { Refuse(); }
  int64_t InternalGetRecordCount(vlm::TVLMCursor*) override { return recordCount; }

  int64_t recordCount = 0;
  // Stays at -1 until a position is set, which keeps "not called" apart from a request for 0.
  int64_t lastSetRecNo = -1;

protected:
  TBlobStreamCodes BlobStreamCodes() const override { Refuse(); }
  std::unique_ptr<vlm::TVLMStream> OpenStoredBlobStream(vlm::TVLMCursor*, bool, uint8_t*, int32_t,
                                                        vlm::TVLMBLOBDescriptor&) override {
    Refuse();
  }
};

// A database object whose table objects are test tables and whose object
// ids count up from 1.
class TTestDatabase : public vlm::TVLMDatabaseData {
public:
  vlm::TVLMTableData* CreateTableData(vlm::TVLMCursor* Cursor) override {
    ++created;
    // Ownership moves into the database's list, and the pointer returned is a borrowed one.
    // Counting here lets a test tell a table object that was found from one that was newly made.
    return AddTableData(std::make_unique<TTestTable>(this), Cursor);
  }
  int32_t GetNewObjectId() override { return ++lastId; }
  int created = 0;
  int32_t lastId = 0;
};

}  // namespace quvtest
