/*
 * Implements what the cursors on one table share: registration with the database object, the list
 * of open cursors, and the forwarding of locks and page changes. OpenTable and CloseTable maintain
 * the list that DeleteTable and RenameTable consult before they go ahead.
 */
#include "engine/storage/VLMTableData.h"

#include <algorithm>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/VLMDatabaseData.h"
#include "engine/storage/VLMPage.h"

namespace vlm {

TVLMTableData::TVLMTableData(TVLMDatabaseData* aDatabaseData) : DatabaseData(aDatabaseData) {
  // Copied once here; a page manager the database object gets later does not arrive by itself.
  PageManager = aDatabaseData->PageManager;
  aDatabaseData->AddTableData(this);
}

TVLMTableData::~TVLMTableData() { DatabaseData->RemoveTableData(this); }

void TVLMTableData::Lock() { DatabaseData->Lock(); }
void TVLMTableData::Unlock() { DatabaseData->Unlock(); }

void TVLMTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
  if (!InTransaction && PageManager) PageManager->ApplyChanges(SessionID);
}

void TVLMTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
  if (!InTransaction && PageManager) PageManager->CancelChanges(SessionID);
}

void TVLMTableData::DeleteTable(TVLMCursor*, bool DesignMode) {
  // The caller's own cursor counts as well while it is in the list.
  if (!DesignMode && !CursorList.empty())
    throw EVLMException(20017, "Cannot delete table '%s'. Table is open by another dataset", {TableName});
}

void TVLMTableData::RenameTable(const std::string& NewTableName, TVLMCursor*) {
  if (!CursorList.empty())
    throw EVLMException(10150, "Cannot rename table '%s'. Table is open by another dataset", {TableName});
  TableName = NewTableName;
}

void TVLMTableData::OpenTable(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  CursorList.push_back(Cursor);
}

void TVLMTableData::CloseTable(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  std::erase(CursorList, Cursor);
}

}  // namespace vlm
