#pragma once
// Disk tables driven the way the session layer's cursor drives them: a
// session connected to a disk database object, and a cursor that opens a
// table through the database object, posts records with the multi-user
// lock steps, walks the table and closes it again.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMDiskDatabase.h"
#include "engine/storage/engines/VLMDiskTable.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "engine/storage/tables/VLMBTreeRecordIndex.h"
#include "tests/engine/storage/schema/SessionTestUtil.h"
#include "tests/engine/storage/tables/TestCursor.h"

namespace quvtest {

// A session whose commit and rollback go to its database object.
class DiskTableSession : public TestSession {
public:
  DiskTableSession(vlm::TVLMDiskDatabaseData* Db, bool Multi) : FDb(Db) { MultiUser = Multi; }
  void StartTransaction() override { InTransaction = true; }
  void Commit(bool Flush) override {
    FDb->Commit(SessionID, Flush);
    InTransaction = false;
  }
  void Rollback() override {
    FDb->Rollback(SessionID);
    InTransaction = false;
  }

private:
  vlm::TVLMDiskDatabaseData* FDb;
};

// A database object on a file, with its session connected (Exclusive and
// Throwaway: the file held alone, and taken for a throwaway copy).
struct DiskTableDb {
  explicit DiskTableDb(const std::string& path, bool multiUser = false, bool create = false, int32_t slots = 8,
                       bool exclusive = false, bool throwaway = false) {
    vlm::RegisterDiskTableData();
    // A test that put an index kind of its own in place keeps it.
    if (!vlm::IndexFactory()) vlm::RegisterBTreeRecordIndex();
    db = std::make_unique<vlm::TVLMDiskDatabaseData>();
    db->DatabaseName = path;
    db->SetMaxSessionCount(slots);
    if (create) db->CreateDatabase();
    session = std::make_unique<DiskTableSession>(db.get(), multiUser);
    session->Exclusive = exclusive;
    session->ThrowawayFile = throwaway;
    db->ConnectSession(session.get());
  }
  ~DiskTableDb() {
    try {
      db->DisconnectSession(session.get());
    } catch (...) {
    }
  }
  std::unique_ptr<vlm::TVLMDiskDatabaseData> db;
  std::unique_ptr<DiskTableSession> session;
};

// Column kinds the tests use.
inline void AddColumn(vlm::TVLMFieldDefs& defs, const std::string& name, vlm::TVLMAdvancedFieldType type,
                      int32_t size = 0) {
  vlm::TVLMFieldDef* def = defs.AddCreated();
  def->Name = name;
  def->SetFieldDefDataType(type, size);
}

inline void AddIndexDef(vlm::TVLMIndexDefs& defs, const std::string& name, const std::vector<std::string>& fields,
                        bool unique = false) {
  vlm::TVLMIndexDef* def = defs.AddCreated();
  def->Name = name;
  def->AssignByNames(fields, std::vector<std::string>(fields.size()), std::vector<std::string>(fields.size()));
  def->Unique = unique;
}

class DiskTableCursor : public TTestCursor {
public:
  DiskTableCursor(vlm::TVLMDiskDatabaseData* db, vlm::TVLMBaseSession* session, const std::string& table,
                  bool exclusive = false)
      : FDb(db) {
    Session = session;
    TableName = table;
    Exclusive = exclusive;
  }
  ~DiskTableCursor() override {
    try {
      if (Table) Close();
    } catch (...) {
    }
    FreeRecordBuffer(CurrentRecordBuffer);
    FreeRecordBuffer(KeyBuffer);
    FreeRecordBuffer(EditRecordBuffer);
  }

  // Creates the table and discards the table object, as the cursor layer
  // does before it opens the new table.
  void Create(vlm::TVLMFieldDefs& fields, vlm::TVLMIndexDefs& indexes) {
    vlm::TVLMConstraintDefs constraints;
    Create(fields, indexes, constraints);
  }
  void Create(vlm::TVLMFieldDefs& fields, vlm::TVLMIndexDefs& indexes, vlm::TVLMConstraintDefs& constraints) {
    vlm::TVLMTableData* table = FDb->CreateTableData(this);
    try {
      table->CreateTable(this, fields, indexes, constraints);
    } catch (...) {
      FDb->FreeTableDataIfUnused(table);
      throw;
    }
    FDb->FreeTableDataIfUnused(table);
  }

  void Open() {
    auto* table = static_cast<vlm::TVLMDiskTableData*>(FDb->FindOrCreateTableData(this));
    try {
      table->OpenTable(this);
    } catch (...) {
      FDb->FreeTableDataIfUnused(table);
      throw;
    }
    Table = table;
    FieldDefs.Assign(Table->FieldManager->FieldDefs);
    IndexDefs.Assign(Table->IndexManager->IndexDefs);
    SetIndexName(IndexName);
    InitRecordLayout();
    FreeRecordBuffer(CurrentRecordBuffer);
    CurrentRecordBuffer = AllocateRecordBuffer();
    IsOpen = true;
    InternalFirst();
  }
  void Close() {
    vlm::TVLMDiskTableData* table = Table;
    Table = nullptr;
    IsOpen = false;
    table->CloseTable(this);
    FDb->FreeTableDataIfUnused(table);
  }

  int32_t SessionID() const { return Session->SessionID; }
  bool MultiUser() const { return Session->MultiUser; }

  void SetInt(int32_t fieldNo, int64_t value, uint8_t* buf = nullptr) {
    buf = buf ? buf : CurrentRecordBuffer;
    const vlm::TVLMFieldDef* def = FieldDefs.GetFieldDef(fieldNo);
    std::memcpy(buf + def->MemoryOffset, &value, static_cast<size_t>(def->MemoryDataSize));
    buf[fieldNo / 8] &= static_cast<uint8_t>(~(1u << (fieldNo % 8)));
  }
  int64_t GetInt(int32_t fieldNo, const uint8_t* buf = nullptr) const {
    buf = buf ? buf : CurrentRecordBuffer;
    const vlm::TVLMFieldDef* def = FieldDefs.GetFieldDef(fieldNo);
    int64_t value = 0;
    std::memcpy(&value, buf + def->MemoryOffset, static_cast<size_t>(def->MemoryDataSize));
    const int shift = 64 - 8 * def->MemoryDataSize;
    return shift > 0 ? (value << shift) >> shift : value;
  }
  bool IsNull(int32_t fieldNo) const { return (CurrentRecordBuffer[fieldNo / 8] >> (fieldNo % 8)) & 1; }

  // The cursor layer's insert: the RW lock in multi-user mode, the reload
  // of the counters, autoincrement values, then the table's insert.
  bool Insert(const std::vector<std::pair<int32_t, int64_t>>& values) {
    InternalInitRecord(CurrentRecordBuffer, true);
    for (const auto& [field, value] : values) SetInt(field, value);
    return Post();
  }
  bool Post() {
    return Change([&] {
      Table->LoadMostUpdated(SessionID());
      Table->FieldManager->ApplyAutoincsToRecordBuffer(Session, CurrentRecordBuffer);
      vlm::TVLMCursor* self = this;
      return Table->InsertRecord(self);
    });
  }
  // The cursor layer's edit: the stored record is kept beside the one being
  // changed.
  void Edit() {
    if (!EditRecordBuffer) EditRecordBuffer = AllocateRecordBuffer();
    std::memcpy(EditRecordBuffer, CurrentRecordBuffer, static_cast<size_t>(RecordBufferSize));
  }
  // The cursor layer's update and delete of the current record.
  bool Update() { return Change([&] { return Table->UpdateRecord(this); }); }
  bool Delete() { return Change([&] { return Table->DeleteRecord(this); }); }

  vlm::TVLMGetRecordResult Step(vlm::TVLMGetRecordMode mode) { return Table->GetRecordBuffer(this, mode); }
  // Every record's value of one column in the cursor's order.
  std::vector<int64_t> Column(int32_t fieldNo) {
    std::vector<int64_t> out;
    InternalFirst();
    while (Step(vlm::grmNext) == vlm::grrOK) out.push_back(GetInt(fieldNo));
    return out;
  }
  // Moves to the record whose column holds value (from the start).
  bool Seek(int32_t fieldNo, int64_t value) {
    InternalFirst();
    while (Step(vlm::grmNext) == vlm::grrOK)
      if (GetInt(fieldNo) == value) return true;
    return false;
  }
  int64_t Count() { return Table->GetRecordCount(this); }
  // The first record whose key column equals value in the cursor's index,
  // read into the current record buffer.
  bool FindEqual(int32_t fieldNo, int64_t value) {
    // Room for a whole record: the test cursor initialises keys as records.
    if (!KeyBuffer) KeyBuffer = AllocateRecordBuffer();
    InternalInitKeyBuffer(KeyBuffer);
    SetInt(fieldNo, value, KeyBuffer);
    KeyFieldCount = 1;
    if (!Table->FindKey(this, vlm::scEqual)) return false;
    return Step(vlm::grmCurrent) == vlm::grrOK;
  }
  // A column's values in the order of an index (the cursor's own order is
  // kept).
  std::vector<int64_t> ColumnByIndex(const std::string& index, int32_t fieldNo) {
    const std::string saved = IndexName;
    SetIndexName(index);
    std::vector<int64_t> out = Column(fieldNo);
    SetIndexName(saved);
    return out;
  }

  vlm::TVLMDiskTableData* Table = nullptr;

private:
  bool LockRetries(vlm::TVLMLockType lt) { return Table->LockTable(SessionID(), lt, 2250, 40, true); }
  template <class F>
  bool Change(F&& change) {
    const bool multi = MultiUser();
    const bool inTx = Session->InTransaction;
    const vlm::TVLMLockType lt = inTx ? vlm::ltXIRW : vlm::ltRW;
    if (multi && !LockRetries(lt)) return false;
    bool ok = false;
    try {
      ok = change();
    } catch (...) {
      if (multi && !inTx) Table->UnlockTable(SessionID(), lt, false);
      throw;
    }
    if (multi && !inTx) Table->UnlockTable(SessionID(), lt, false);
    return ok;
  }

  vlm::TVLMDiskDatabaseData* FDb;
};

}  // namespace quvtest
