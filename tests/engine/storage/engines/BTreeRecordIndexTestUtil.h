/*
 * Sets up a one-table database around a test cursor and lets a test compare what an index returns
 * with what a sorted list of rows predicts. Constructing the table fixture creates the table and
 * its indexes; Insert, Update and Delete then turn a model row into record buffers and pass them
 * to the table through the shared cursor. Insert writes the slot the table chose back into the
 * row, and the later calls and the comparison functions depend on that slot. A test walks an index
 * to get slots in index order and compares them with the slots of its own rows after sorting.
 */
#pragma once
// Shared by the record index tests: a MEMORY or TEMP table "T" (ID INTEGER,
// K INTEGER, S VARCHAR(240)) with B-tree indexes, records written straight
// into cursor buffers, and a model of index order to check against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "engine/storage/tables/VLMBTreeRecordIndex.h"
#include "engine/storage/tables/VLMCursor.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"
#include "tests/engine/storage/schema/SessionTestUtil.h"
#include "tests/engine/storage/tables/TestCursor.h"

namespace quvtest {

// The B-tree serves the index manager while the object lives.
struct ScopedBTreeIndexes {
  // The factory is set through free functions, not per table, so it must be registered before a
  // table creates its indexes.
  ScopedBTreeIndexes() { vlm::RegisterBTreeRecordIndex(); }
  ~ScopedBTreeIndexes() { vlm::SetIndexFactory(nullptr); }
};

// The size limit and the direction belong to the whole spec: Describe copies them to each column,
// so one index cannot mix ascending and descending columns.
struct IndexSpec {
  std::string Name;
  std::vector<std::string> Columns;
  bool Unique = false;
  bool Primary = false;
  int32_t MaxIndexedSize = 240;
  bool Descending = false;
};

// One record of the model.
struct Row {
  int32_t Id = 0;
  std::optional<int32_t> K;
  std::string S;
  int32_t Slot = -1;  // the record's address (PageNo; PageItemNo is 0)
};

// Used as field numbers, so the values must follow the order of the columns passed to FillColumns
// in the constructor.
enum TColumn : int32_t { colId = 0, colK = 1, colS = 2 };

template <typename TDatabase>
class RecordIndexTable {
public:
  ScopedBTreeIndexes Factory;  // first in, last out: the tables free their indexes through it
  TDatabase Db;
  TestSession Session;
  TTestCursor Cursor;
  vlm::TVLMTableData* Table = nullptr;

  // The order matters: the session is connected and the cursor named before the table data is made
  // from them, and the record buffers come last because their layout depends on the created
  // table's fields.
  explicit RecordIndexTable(const std::vector<IndexSpec>& Indexes) {
    Db.ConnectSession(&Session);
    Cursor.Session = &Session;
    Cursor.TableName = "T";
    Table = Db.CreateTableData(&Cursor);
    vlm::TVLMFieldDefs fields;
    FillColumns(fields, {{"ID", vlm::aftInteger, 0}, {"K", vlm::aftInteger, 0}, {"S", vlm::aftString, 240}});
    vlm::TVLMIndexDefs indexes;
    for (const IndexSpec& spec : Indexes) Describe(spec, *indexes.AddCreated());
    vlm::TVLMConstraintDefs constraints;
    Table->CreateTable(&Cursor, fields, indexes, constraints);
    // The cursor takes its definitions from the created table, not from the local list, so that
    // both use the same field offsets.
    Cursor.FieldDefs.Assign(Table->FieldManager->FieldDefs);
    Cursor.InitRecordLayout();
    Cursor.CurrentRecordBuffer = Cursor.AllocateRecordBuffer();
    Cursor.EditRecordBuffer = Cursor.AllocateRecordBuffer();
  }
  ~RecordIndexTable() {
    // Buffers go back while the cursor and its session are still alive; the members are destroyed
    // only after this body, in reverse order of declaration.
    Cursor.FreeRecordBuffer(Cursor.CurrentRecordBuffer);
    Cursor.FreeRecordBuffer(Cursor.EditRecordBuffer);
    Db.DisconnectSession(&Session);
  }

  static void Describe(const IndexSpec& Spec, vlm::TVLMIndexDef& Def) {
    Def.Name = Spec.Name;
    Def.Unique = Spec.Unique;
    Def.Primary = Spec.Primary;
    // The columns must exist before GetIndexColumn can hand them out to be filled in.
    Def.SetColumnCount(static_cast<int32_t>(Spec.Columns.size()));
    for (size_t i = 0; i < Spec.Columns.size(); ++i) {
      vlm::TVLMIndexColumn* column = Def.GetIndexColumn(static_cast<int32_t>(i));
      column->FieldName = Spec.Columns[i];
      column->MaxIndexedSize = Spec.MaxIndexedSize;
      column->Descending = Spec.Descending;
    }
  }

  const vlm::TVLMFieldDefs& Defs() const { return Table->FieldManager->FieldDefs; }
  int32_t RecordSize() const { return Defs().GetMemoryRecordBufferSize(); }

  // A record-shaped buffer holding the row's values (K may be NULL).
  void Fill(uint8_t* Buffer, const Row& R) {
    // K is written only when it has a value, so a NULL K relies on the state this call leaves
    // behind.
    Cursor.InternalInitRecord(Buffer, true);
    PutInt(Buffer, colId, R.Id);
    if (R.K) PutInt(Buffer, colK, *R.K);
    PutText(Buffer, colS, R.S);
  }
  void PutInt(uint8_t* Buffer, int32_t FieldNo, int32_t Value) const {
    std::memcpy(Buffer + Defs().GetFieldDef(FieldNo)->MemoryOffset, &Value, sizeof Value);
    vlm::SetRecordFieldNull(Buffer, FieldNo, false);
  }
  void PutText(uint8_t* Buffer, int32_t FieldNo, const std::string& Value) const {
    const vlm::TVLMFieldDef* def = Defs().GetFieldDef(FieldNo);
    // Clears the whole field first, so a short text leaves no bytes of an earlier, longer one in a
    // reused buffer. The copy takes its length from Value, which must therefore fit in
    // MemoryDataSize.
    std::memset(Buffer + def->MemoryOffset, 0, static_cast<size_t>(def->MemoryDataSize));
    std::memcpy(Buffer + def->MemoryOffset, Value.data(), Value.size());
    vlm::SetRecordFieldNull(Buffer, FieldNo, false);
  }
  std::vector<uint8_t> Buffer(const Row& R) {
    std::vector<uint8_t> b(static_cast<size_t>(Cursor.RecordBufferSize));
    Fill(b.data(), R);
    return b;
  }

  // Stores the row and notes its address.
  void Insert(Row& R) {
    Fill(Cursor.CurrentRecordBuffer, R);
    vlm::TVLMCursor* c = &Cursor;
    // A failed ASSERT returns from this helper only: the test goes on, and R.Slot keeps its former
    // value.
    ASSERT_TRUE(Table->InsertRecord(c));
    R.Slot = Cursor.CurrentRecordID.PageNo;
  }
  // Replaces the stored row Old by New (same address).
  void Update(const Row& Old, Row& New) {
    // The old values go into the edit buffer and the new ones into the current buffer; Old must
    // carry the values and slot of the stored row.
    Fill(Cursor.EditRecordBuffer, Old);
    Fill(Cursor.CurrentRecordBuffer, New);
    Cursor.CurrentRecordID = {Old.Slot, 0};
    ASSERT_TRUE(Table->UpdateRecord(&Cursor));
    New.Slot = Old.Slot;
  }
  void Delete(const Row& R) {
    Fill(Cursor.CurrentRecordBuffer, R);
    Cursor.CurrentRecordID = {R.Slot, 0};
    ASSERT_TRUE(Table->DeleteRecord(&Cursor));
  }

  int32_t IndexID(const std::string& Name) const {
    const int32_t i = Table->IndexManager->IndexDefs.GetDefNumberByName(Name);
    // EXPECT reports a missing name but does not stop, so callers must pass the name of an index
    // the table has.
    EXPECT_GE(i, 0) << Name;
    return Table->IndexManager->IndexDefs.GetIndexDef(i)->ObjectID;
  }
  vlm::TVLMBTreeRecordIndex* Index(const std::string& Name) {
    // Gives null if the opened index is not a B-tree one.
    return dynamic_cast<vlm::TVLMBTreeRecordIndex*>(Table->IndexManager->OpenIndex(IndexID(Name)));
  }

  // The slots in the order of a walk through the index from one end.
  std::vector<int32_t> Walk(vlm::TVLMIndex* Index, bool Forward, vlm::TVLMIndexPositionCache* Cache = nullptr) {
    std::vector<int32_t> slots;
    std::vector<uint8_t> buffer(static_cast<size_t>(RecordSize()));
    // The same navigation object serves the whole walk, so each call continues from the position
    // the previous one left. Setting the flag of the starting end makes the first call begin
    // there.
    vlm::TVLMNavigationInfo nav;
    nav.RecordBuffer = buffer.data();
    nav.GetRecordMode = Forward ? vlm::grmNext : vlm::grmPrior;
    (Forward ? nav.FirstPosition : nav.LastPosition) = true;
    for (;;) {
      Index->GetRecordBuffer(Session.SessionID, nav, Cache, Table->GetRecordStoreTableState());
      if (nav.GetRecordResult != vlm::grrOK) {
        EXPECT_EQ(nav.GetRecordResult, Forward ? vlm::grrEOF : vlm::grrBOF);
        // Running off the end must also set the flag of the opposite end: a forward walk finishes
        // with LastPosition, a backward one with FirstPosition.
        EXPECT_TRUE(Forward ? nav.LastPosition : nav.FirstPosition);
        break;
      }
      int32_t id;
      std::memcpy(&id, buffer.data() + Defs().GetFieldDef(colId)->MemoryOffset, sizeof id);
      // Checks that the record delivered by the index is the one the table stores at that address.
      // IdAt uses its own buffer and navigation object, so the walk's position is not disturbed.
      EXPECT_EQ(id, IdAt(nav.RecordID.PageNo)) << "record read at slot " << nav.RecordID.PageNo;
      slots.push_back(nav.RecordID.PageNo);
    }
    return slots;
  }
  // The ID stored at a slot, -1 when the slot holds no record.
  int32_t IdAt(int32_t Slot) {
    std::vector<uint8_t> buffer(static_cast<size_t>(RecordSize()));
    vlm::TVLMNavigationInfo nav;
    nav.RecordBuffer = buffer.data();
    nav.RecordID = {Slot, 0};
    Table->GetStoredRecordBuffer(Session.SessionID, nav);
    if (nav.GetRecordResult != vlm::grrOK) return -1;
    int32_t id;
    std::memcpy(&id, buffer.data() + Defs().GetFieldDef(colId)->MemoryOffset, sizeof id);
    return id;
  }
};

using MemIndexTable = RecordIndexTable<vlm::TVLMMemoryDatabaseData>;
using TempIndexTable = RecordIndexTable<vlm::TVLMTemporaryDatabaseData>;

// Index order on K (NULL first), then address.
inline bool ByK(const Row& A, const Row& B) {
  // With K NULL against 5 the first test puts NULL in front; with 5 against NULL both tests fail,
  // so the result is false; 3 against 5 compares values. Two NULLs count as equal and fall through
  // to the slot.
  if (A.K != B.K) return !A.K || (B.K && *A.K < *B.K);
  return A.Slot < B.Slot;
}
// Compares character by character and ascending, so it is case-sensitive and does not model a
// descending index.
inline bool ByS(const Row& A, const Row& B) { return A.S != B.S ? A.S < B.S : A.Slot < B.Slot; }

// Rows is taken by value, so the caller's order is kept. Slots must already be filled in by
// Insert; as they differ between stored rows, ByK and ByS leave no ties. For K values 5, NULL, 5
// at slots 0, 1, 2, ByK gives 1, 0, 2.
template <typename TLess>
std::vector<int32_t> SlotsInOrder(std::vector<Row> Rows, TLess Less) {
  std::sort(Rows.begin(), Rows.end(), Less);
  std::vector<int32_t> slots;
  for (const Row& r : Rows) slots.push_back(r.Slot);
  return slots;
}

}  // namespace quvtest
