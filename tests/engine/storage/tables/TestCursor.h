/*
 * Gives the abstract cursor a body with no storage engine behind it, so that the code inherited
 * from the base class can run by itself. The overrides that do something touch the cursor's own
 * state alone: filling a new record and moving to the first or last position; starting an insert
 * is accepted without effect. The remaining overrides end in one shared helper that throws. Field
 * definitions and record layout must be in place before a new record is filled, because the fill
 * relies on both.
 */
#pragma once
// A cursor for tests of the engine's own cursor operations and of the
// objects that hold cursors: every operation of the session layer's cursor
// is refused, so a test that reaches one fails loudly.
#include <cstring>
#include <stdexcept>

#include "engine/storage/tables/VLMCursor.h"

namespace quvtest {

class TTestCursor : public vlm::TVLMCursor {
public:
  // Being noreturn, this lets overrides with a result type consist of the call alone, without a
  // dummy return value. The exception is a standard one and not an EVLMException, so a handler for
  // engine errors does not take it for an expected error code.
  [[noreturn]] static void Refuse() { throw std::logic_error("not available in this test cursor"); }
  void CreateTable(vlm::TVLMFieldDefs&, vlm::TVLMIndexDefs&, vlm::TVLMConstraintDefs&) override { Refuse(); }
  void DeleteTable() override { Refuse(); }
  void EmptyTable() override { Refuse(); }
  void RenameTable(const std::string&) override { Refuse(); }
  void InternalInitFieldDefs() override { Refuse(); }
  void OpenTableByFieldDefs(vlm::TVLMFieldDefs&, vlm::TVLMIndexDefs&, vlm::TVLMConstraintDefs&) override { Refuse(); }
  void CloseTable() override { Refuse(); }
  void LockTableData() override { Refuse(); }
  void UnlockTableData() override { Refuse(); }
  bool LockTable(vlm::TVLMLockType, int32_t, int32_t, bool) override { Refuse(); }
  bool UnlockTable(vlm::TVLMLockType, bool) override { Refuse(); }
  void AddIndex(vlm::TVLMIndexDef&) override { Refuse(); }
  void DeleteIndex(const std::string&) override { Refuse(); }
  void DeleteAllIndexes() override { Refuse(); }
  std::string FindOrCreateIndex(const std::vector<std::string>&, const std::vector<std::string>&,
                                const std::vector<std::string>&, bool&) override {
    Refuse();
  }
  bool IndexExists(const std::vector<std::string>&, const std::vector<std::string>&,
                   const std::vector<std::string>&) override {
    Refuse();
  }
  void CopyFieldValue(int32_t, bool, int32_t, vlm::TVLMCursor*) override { Refuse(); }
  // A new record: every column NULL, every value zero.
  void InternalInitRecord(uint8_t* RecordBuffer, bool) override {
    // RecordSize must already hold the laid-out size and the buffer must be at least that long.
    // The clearing comes first because the loop below only adds bits.
    std::memset(RecordBuffer, 0, static_cast<size_t>(RecordSize));
    // Column i has its null flag in bit i % 8 of byte i / 8, at the start of the record. Three
    // columns turn byte 0 into 0x07; a ninth column would use bit 0 of byte 1.
    for (int32_t i = 0; i < FieldDefs.Count(); ++i) RecordBuffer[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  int64_t GetRecordCount() override { Refuse(); }
  vlm::TVLMGetRecordResult GetRecordBuffer(vlm::TVLMGetRecordMode) override { Refuse(); }
  void SetRecNo(int64_t) override { Refuse(); }
  int64_t GetRecNo() override { Refuse(); }
  int32_t CompareRecordsOrder(const vlm::TVLMPageItemID&, const vlm::TVLMPageItemID&) override { Refuse(); }
  void InternalFirst() override {
    // Both flags are written, so the two positions exclude each other whatever was set before.
    // CurrentRecordID stays as it was.
    FirstPosition = true;
    LastPosition = false;
  }
  void InternalLast() override {
    FirstPosition = false;
    LastPosition = true;
  }
  // Accepted rather than refused, so inherited code that starts an insert can pass through here.
  void InternalInsert() override {}
  void InternalEdit() override { Refuse(); }
  void InternalCancel(bool) override { Refuse(); }
  void InternalPost(bool) override { Refuse(); }
  void InternalDelete() override { Refuse(); }
  bool IsRecordLocked() override { Refuse(); }
  void ApplyDistinct(const std::vector<std::string>&, const std::vector<std::string>&,
                     const std::vector<std::string>&) override {
    Refuse();
  }
  void ActivateFilters(const std::string&, bool, bool) override { Refuse(); }
  void DeactivateFilters() override { Refuse(); }
  bool Locate(const std::vector<std::string>&, const std::vector<vlm::TVLMVariant*>&, bool, bool) override {
    Refuse();
  }
  bool FindKey(vlm::TVLMSearchCondition) override { Refuse(); }
  bool IsAnyRecordMatchCondition(const std::string&, vlm::TVLMDataOperator, const vlm::TVLMVariant&) override {
    Refuse();
  }
  vlm::TVLMStream* InternalCreateBlobStream(bool, bool, int32_t, vlm::TVLMBLOBOpenMode, bool) override { Refuse(); }
  void InternalCloseBLOB(int32_t) override { Refuse(); }
  void ClearBLOBStreams(bool) override { Refuse(); }
  int64_t LastAutoincValue(int32_t) override { Refuse(); }
  void BeginBatchUpdate() override { Refuse(); }
  void EndBatchUpdate() override { Refuse(); }
  void CancelBatchUpdate() override { Refuse(); }
  bool CheckConstraints(bool) override { Refuse(); }
};

}  // namespace quvtest
