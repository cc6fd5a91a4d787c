#pragma once
// Local sessions and cursors driven the way the engine dataset drives them:
// the cursor's record buffers belong to the test, each record read gets its
// address written into the bookmark area, an edit copies the record it
// began with into the edit buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/VLMDatabaseList.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMLocalSession.h"
#include "engine/components/VLMMain.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/storage/engines/VLMDiskDatabase.h"
#include "engine/storage/engines/VLMDiskTable.h"
#include "engine/storage/locks/VLMTableLocks.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quvtest {

// A session on a database file (any name but MEMORY and TEMP selects the
// file), or on MEMORY / TEMP when Name is one of them.
inline std::unique_ptr<vlm::TVLMLocalSession> NewSession(const std::string& Name, bool MultiUser = false,
                                                         const std::string& SessionName = "") {
  auto session = std::make_unique<vlm::TVLMLocalSession>();
  session->DatabaseName = Name == "MEMORY" || Name == "TEMP" ? Name : "Books";
  session->DatabaseFileName = Name;
  session->MultiUser = MultiUser;
  session->SessionName = SessionName;
  return session;
}

inline std::unique_ptr<vlm::TVLMLocalSession> Connected(const std::string& Name, bool MultiUser = false,
                                                        const std::string& SessionName = "") {
  auto session = NewSession(Name, MultiUser, SessionName);
  session->SetConnected(true);
  return session;
}

inline void CreateFile(const std::string& Path, int32_t Slots = 8) {
  auto session = NewSession(Path);
  session->MaxSessionCount = Slots;
  session->CreateDatabase();
}

struct TColumn {
  std::string Name;
  vlm::TVLMAdvancedFieldType Type;
  int32_t Size = 0;
};

inline void AddColumns(vlm::TVLMFieldDefs& Defs, const std::vector<TColumn>& Columns) {
  for (const TColumn& c : Columns) {
    vlm::TVLMFieldDef* def = Defs.AddCreated();
    def->Name = c.Name;
    def->SetFieldDefDataType(c.Type, c.Size);
  }
}

inline vlm::TVLMIndexDef* AddIndex(vlm::TVLMIndexDefs& Defs, const std::string& Name,
                                   const std::vector<std::string>& Fields, bool Unique = false) {
  vlm::TVLMIndexDef* def = Defs.AddCreated();
  def->Name = Name;
  def->AssignByNames(Fields, std::vector<std::string>(Fields.size()), std::vector<std::string>(Fields.size()));
  def->Unique = Unique;
  return def;
}

// Table B (ID integer, Raw BLOB, Packed BLOB compressed with zlib, Memo).
enum TBlobTableColumn : int32_t { colID, colRaw, colPacked, colMemo };
inline void CreateBlobTable(vlm::TVLMBaseSession* Session);

// A local cursor with record buffers of its own, as a dataset holds them.
class TDataCursor {
public:
  TDataCursor(vlm::TVLMBaseSession* Session, const std::string& Table) {
    Cursor.Session = Session;
    Cursor.TableName = Table;
    // Waits short enough for tests; the two-process tests set their own.
    Cursor.LockWaits.EditTable = {.TryCount = 3, .DelayMS = 2};
    Cursor.LockWaits.Record = {.TryCount = 3, .DelayMS = 2};
    Cursor.LockWaits.PostTable = {.TryCount = 3, .DelayMS = 2};
    Cursor.LockWaits.DeleteTable = {.TryCount = 3, .DelayMS = 2};
  }

  void Create(const std::vector<TColumn>& Columns, vlm::TVLMIndexDefs* Indexes = nullptr,
              vlm::TVLMConstraintDefs* Constraints = nullptr) {
    vlm::TVLMFieldDefs fields;
    AddColumns(fields, Columns);
    vlm::TVLMIndexDefs noIndexes;
    vlm::TVLMConstraintDefs noConstraints;
    Cursor.CreateTable(fields, Indexes ? *Indexes : noIndexes, Constraints ? *Constraints : noConstraints);
  }

  void Open() {
    vlm::TVLMFieldDefs f;
    vlm::TVLMIndexDefs i;
    vlm::TVLMConstraintDefs c;
    Cursor.OpenTableByFieldDefs(f, i, c);
    Cursor.InternalInitFieldDefs();
    Cursor.FreeRecordBuffer(Cursor.CurrentRecordBuffer);
    Cursor.FreeRecordBuffer(Cursor.EditRecordBuffer);
    Cursor.CurrentRecordBuffer = Cursor.AllocateRecordBuffer();
    Cursor.EditRecordBuffer = Cursor.AllocateRecordBuffer();
  }

  void Set(int32_t Field, int64_t Value) {
    vlm::TVLMVariant v;
    v.SetAsInt64(Value);
    Cursor.SetFieldValue(v, Field, false);
  }
  void SetText(int32_t Field, const std::string& Value) {
    vlm::TVLMVariant v;
    v.SetAsAnsiString(Value);
    Cursor.SetFieldValue(v, Field, false);
  }
  void SetNull(int32_t Field) {
    vlm::TVLMVariant v;
    v.SetNull();
    Cursor.SetFieldValue(v, Field, false);
  }
  int64_t Get(int32_t Field) {
    vlm::TVLMVariant v;
    Cursor.GetFieldValue(v, Field, false);
    return v.IsNull() ? -1 : v.AsInt64();
  }
  std::string Text(int32_t Field) {
    vlm::TVLMVariant v;
    Cursor.GetFieldValue(v, Field, false);
    return v.AsAnsiString();
  }
  bool IsNull(int32_t Field) {
    vlm::TVLMVariant v;
    Cursor.GetFieldValue(v, Field, false);
    return v.IsNull();
  }

  // A new record with integer values by column number, posted.
  int32_t Insert(const std::vector<std::pair<int32_t, int64_t>>& Values) {
    Cursor.InternalInsert();
    Cursor.InternalInitRecord(Cursor.CurrentRecordBuffer, true);
    for (const auto& [field, value] : Values) Set(field, value);
    Cursor.InternalPost(true);
    return Cursor.ErrorCode;
  }

  // The next record in the cursor's order, its address in the bookmark.
  bool Next() {
    if (Cursor.GetRecordBuffer(vlm::grmNext) != vlm::grrOK) return false;
    Mark();
    return true;
  }
  void First() { Cursor.InternalFirst(); }
  // Stands on the first record whose column holds Value.
  bool Seek(int32_t Field, int64_t Value) {
    First();
    while (Next())
      if (Get(Field) == Value) return true;
    return false;
  }
  std::vector<int64_t> Column(int32_t Field) {
    std::vector<int64_t> out;
    First();
    while (Next()) out.push_back(Get(Field));
    return out;
  }
  int64_t Count() { return Cursor.GetRecordCount(); }
  void Mark() {
    std::memcpy(Cursor.CurrentRecordBuffer + Cursor.BookmarkOffset, &Cursor.CurrentRecordID, 6);
    Cursor.CurrentRecordBuffer[Cursor.BookmarkOffset + 6] = 0;
  }

  int32_t Edit() {
    Cursor.InternalEdit();
    std::memcpy(Cursor.EditRecordBuffer, Cursor.CurrentRecordBuffer, static_cast<size_t>(Cursor.RecordBufferSize));
    return Cursor.ErrorCode;
  }
  int32_t Post() {
    Cursor.InternalPost(false);
    return Cursor.ErrorCode;
  }
  // Edits the first record whose column holds From to hold To there and
  // posts it: the code of the edit or the post that failed, else cecOK;
  // cecUpdateRecordDeleted when no record holds From.
  int32_t Change(int32_t Field, int64_t From, int64_t To) {
    if (!Seek(Field, From)) return vlm::cecUpdateRecordDeleted;
    if (const int32_t code = Edit(); code != vlm::cecOK) return code;
    Set(Field, To);
    return Post();
  }
  int32_t Delete() {
    Cursor.InternalDelete();
    return Cursor.ErrorCode;
  }
  int32_t Cancel(bool ToInsert = false) {
    Cursor.InternalCancel(ToInsert);
    return Cursor.ErrorCode;
  }

  vlm::TVLMDiskTableData* Disk() { return dynamic_cast<vlm::TVLMDiskTableData*>(Cursor.TableData()); }
  // The table locks of the cursor's session beyond the one of opening it,
  // and whether it holds a record lock; nothing outside multi-user mode.
  std::vector<vlm::TVLMLockType> LocksHeld() {
    std::vector<vlm::TVLMLockType> out;
    vlm::TVLMDiskTableData* disk = Disk();
    if (!disk || !disk->DiskDatabase()->TableLockManager()) return out;
    const vlm::TVLMTableLockList* list =
        disk->DiskDatabase()->TableLockManager()->SessionLocks(Cursor.Session->SessionID);
    if (!list) return out;
    for (int32_t i = 0; i < list->Count(); ++i)
      if (list->Items(i).LockType != vlm::ltIS) out.push_back(list->Items(i).LockType);
    return out;
  }

  vlm::TVLMLocalCursor Cursor;
};

// Table Name (ID autoincrement, A integer with the unique index IX_A and
// its constraint "C_Unique$A", N text of 20), holding rows with the values
// of A.
inline void CreateKeyedTable(vlm::TVLMBaseSession* Session, const std::string& Name,
                             const std::vector<int64_t>& Values) {
  vlm::TVLMIndexDefs indexes;
  AddIndex(indexes, "IX_A", {"A"}, true);
  vlm::TVLMConstraintDefs constraints;
  constraints.AddUnique("C_Unique$A", "IX_A", -1, {"A"});
  TDataCursor t(Session, Name);
  t.Create({{"ID", vlm::aftAutoInc}, {"A", vlm::aftInteger}, {"N", vlm::aftString, 20}}, &indexes, &constraints);
  t.Open();
  for (int64_t v : Values)
    if (t.Insert({{1, v}}) != vlm::cecOK) throw std::runtime_error("insert refused");
}

inline void CreateBlobTable(vlm::TVLMBaseSession* Session) {
  vlm::TVLMFieldDefs fields;
  AddColumns(fields, {{"ID", vlm::aftInteger}, {"Raw", vlm::aftBlob}, {"Packed", vlm::aftBlob}, {"Memo", vlm::aftMemo}});
  fields.GetFieldDef(colPacked)->BLOBCompressionAlgorithm = vlm::acaZLIB;
  fields.GetFieldDef(colPacked)->BLOBCompressionMode = 6;
  vlm::TVLMIndexDefs indexes;
  vlm::TVLMConstraintDefs constraints;
  TDataCursor creator(Session, "B");
  creator.Cursor.CreateTable(fields, indexes, constraints);
}

}  // namespace quvtest
