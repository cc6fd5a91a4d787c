#include "engine/storage/tables/VLMDatabaseData.h"

#include <algorithm>

#include "engine/storage/pages/VLMPage.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMSchema.h"
#include "engine/storage/tables/VLMSession.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

TVLMDatabaseData::TVLMDatabaseData() = default;

TVLMDatabaseData::~TVLMDatabaseData() {
  // Each table object leaves the list as it is freed.
  while (!TableDataList.empty()) delete TableDataList.back();
  if (OnDestroy) OnDestroy(this);
}

void TVLMDatabaseData::ConnectSession(TVLMBaseSession* Session) {
  TVLMDatabaseLock lock(this);
  SessionList.push_back(Session);
  Session->SessionID = 0;
}

void TVLMDatabaseData::DisconnectSession(TVLMBaseSession* Session) {
  TVLMDatabaseLock lock(this);
  std::erase(SessionList, Session);
}

bool TVLMDatabaseData::FreeIfNoSessionsConnected() {
  if (!SessionList.empty()) return false;
  delete this;
  return true;
}

void TVLMDatabaseData::GetTablesList(std::vector<std::string>& List) {
  TVLMDatabaseLock lock(this);
  for (const TVLMTableData* table : TableDataList) List.push_back(table->TableName);
}

TVLMTableData* TVLMDatabaseData::FindTableDataByName(const std::string& TableName) {
  TVLMDatabaseLock lock(this);
  for (TVLMTableData* table : TableDataList)
    if (SameUpperName(table->TableName, plat::os::AnsiUpperCase(TableName))) return table;
  return nullptr;
}

TVLMTableData* TVLMDatabaseData::FindTableData(TVLMCursor* Cursor) { return FindTableDataByName(Cursor->TableName); }

TVLMTableData* TVLMDatabaseData::FindOrCreateTableData(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(this);
  if (TVLMTableData* table = FindTableData(Cursor)) return table;
  return CreateTableData(Cursor);
}

void TVLMDatabaseData::Commit(int32_t SessionID, bool) {
  TVLMDatabaseLock lock(this);
  if (PageManager) PageManager->ApplyChanges(SessionID);
}

void TVLMDatabaseData::Rollback(int32_t SessionID) {
  TVLMDatabaseLock lock(this);
  if (PageManager) PageManager->CancelChanges(SessionID);
  for (TVLMTableData* table : TableDataList) table->Rollback(SessionID);
}

bool TVLMDatabaseData::TableExists(const std::string& TableName) {
  TVLMDatabaseLock lock(this);
  std::vector<std::string> list;
  GetTablesList(list);
  const std::string wanted = plat::os::AnsiUpperCase(TableName);
  return std::any_of(list.begin(), list.end(), [&](const std::string& name) { return SameUpperName(name, wanted); });
}

void TVLMDatabaseData::AddTableData(TVLMTableData* TableData) {
  TVLMDatabaseLock lock(this);
  TableDataList.push_back(TableData);
}

void TVLMDatabaseData::RemoveTableData(TVLMTableData* TableData) {
  TVLMDatabaseLock lock(this);
  std::erase(TableDataList, TableData);
}

}  // namespace vlm
