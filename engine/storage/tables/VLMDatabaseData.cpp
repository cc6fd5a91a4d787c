#include "engine/storage/tables/VLMDatabaseData.h"

#include <algorithm>

#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/pages/VLMPage.h"
#include "engine/storage/schema/VLMSchema.h"
#include "engine/storage/schema/VLMSession.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

TVLMDatabaseData::TVLMDatabaseData() = default;

TVLMDatabaseData::~TVLMDatabaseData() {
  FreeAllTableData();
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

bool TVLMDatabaseData::NoSessionsConnected() {
  TVLMDatabaseLock lock(this);
  return SessionList.empty();
}

void TVLMDatabaseData::GetTablesList(std::vector<std::string>& List) {
  TVLMDatabaseLock lock(this);
  for (const auto& table : TableDataList) List.push_back(table->TableName);
}

TVLMTableData* TVLMDatabaseData::FindTableDataByName(const std::string& TableName) {
  TVLMDatabaseLock lock(this);
  const std::string upper = plat::os::AnsiUpperCase(TableName);
  for (const auto& table : TableDataList)
    if (SameUpperName(table->TableName, upper)) return table.get();
  return nullptr;
}

TVLMTableData* TVLMDatabaseData::FindTableData(TVLMCursor* Cursor) { return FindTableDataByName(Cursor->TableName); }

TVLMTableData* TVLMDatabaseData::FindOrCreateTableData(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(this);
  if (TVLMTableData* table = FindTableData(Cursor)) return table;
  return CreateTableData(Cursor);
}

void TVLMDatabaseData::Commit(int32_t SessionID, bool DoFlushBuffers) {
  TVLMDatabaseLock lock(this);
  if (PageManager) PageManager->ApplyChanges(SessionID, DoFlushBuffers);
}

double TVLMDatabaseData::DatabaseVersion() { return VLMDBVersion; }

void TVLMDatabaseData::Rollback(int32_t SessionID) {
  TVLMDatabaseLock lock(this);
  if (PageManager) PageManager->CancelChanges(SessionID);
  for (const auto& table : TableDataList) table->Rollback(SessionID);
}

bool TVLMDatabaseData::TableExists(const std::string& TableName) {
  TVLMDatabaseLock lock(this);
  std::vector<std::string> list;
  GetTablesList(list);
  const std::string wanted = plat::os::AnsiUpperCase(TableName);
  return std::any_of(list.begin(), list.end(), [&](const std::string& name) { return SameUpperName(name, wanted); });
}

TVLMTableData* TVLMDatabaseData::AddTableData(std::unique_ptr<TVLMTableData> TableData, TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(this);
  if (Cursor) TableData->TableName = Cursor->TableName;
  TableDataList.push_back(std::move(TableData));
  return TableDataList.back().get();
}

void TVLMDatabaseData::FreeAllTableData() {
  TVLMDatabaseLock lock(this);
  // Out of the list before it is freed, so that the list never holds an
  // object that is being destroyed.
  while (!TableDataList.empty()) {
    std::unique_ptr<TVLMTableData> last = std::move(TableDataList.back());
    TableDataList.pop_back();
  }
}

bool TVLMDatabaseData::FreeTableDataIfUnused(TVLMTableData* TableData) {
  TVLMDatabaseLock lock(this);
  // Looked up before it is touched: an object freed already is not listed.
  const auto it = std::find_if(TableDataList.begin(), TableDataList.end(),
                               [TableData](const auto& table) { return table.get() == TableData; });
  if (it == TableDataList.end() || !TableData->CursorList.empty()) return false;
  std::unique_ptr<TVLMTableData> freed = std::move(*it);
  TableDataList.erase(it);
  return true;
}

void TVLMDatabaseData::DeleteTable(TVLMTableData* TableData, TVLMCursor* Cursor, bool DesignMode) {
  TVLMDatabaseLock lock(this);
  TableData->DeleteTable(Cursor, DesignMode);
  FreeTableDataIfUnused(TableData);
}

}  // namespace vlm
