#pragma once
// The one object per open table and database object that all cursors on the
// table share: it knows the cursors that have the table open and offers the
// operations the cursor layer needs. Every operation runs under the owning
// database object's lock; the table object has no lock of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/VLMCompression.h"

namespace vlm {

class TVLMCursor;
class TVLMDatabaseData;
class TVLMPageManager;

class TVLMTableData {
public:
  // Registers with the database object, which owns it from then on.
  explicit TVLMTableData(TVLMDatabaseData* aDatabaseData);
  // Leaves the database object's table list.
  virtual ~TVLMTableData();
  TVLMTableData(const TVLMTableData&) = delete;
  TVLMTableData& operator=(const TVLMTableData&) = delete;

  void Lock();
  void Unlock();

  // Outside a transaction the session's page changes are applied / dropped.
  virtual void ApplyChanges(int32_t SessionID, bool InTransaction);
  virtual void CancelChanges(int32_t SessionID, bool InTransaction);
  // Refuses (20017) while other cursors have the table open, unless in
  // design mode; the engines remove the storage after this test.
  virtual void DeleteTable(TVLMCursor* Cursor, bool DesignMode);
  // Refuses (10150) while cursors have the table open.
  virtual void RenameTable(const std::string& NewTableName, TVLMCursor* Cursor);
  virtual void OpenTable(TVLMCursor* Cursor);
  virtual void CloseTable(TVLMCursor* Cursor);
  virtual void ClearBlobsCacheInRecordBuffer(uint8_t* Buffer) { (void)Buffer; }
  virtual int64_t LastAutoincValue(int32_t FieldNo, void* Session) {
    (void)FieldNo;
    (void)Session;
    return 0;
  }
  // Resynchronises the session's temporary indexes (none without indexes).
  virtual void Rollback(int32_t SessionID) { (void)SessionID; }

  bool IsRepairing = false;
  TVLMPageManager* PageManager = nullptr;  // not owned
  TVLMDatabaseData* DatabaseData;          // the owner
  std::string TableName;
  TVLMCompression BLOBCompression;
  bool Active = false;
  std::vector<TVLMCursor*> CursorList;  // not owned
  bool DisableTempFiles = false;
};

}  // namespace vlm
