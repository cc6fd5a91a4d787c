#include "engine/storage/pages/VLMTablePagesCache.h"

#include <algorithm>

#include "engine/foundation/VLMExcept.h"

namespace vlm {

// ------------------------------------------------------- TVLMDTPCTableInfo

void TVLMDTPCTableInfo::Reset() {
  IsMostUpdatedLoaded = false;
  TableState = -1;
}

void TVLMDTPCTableInfo::TableIsSLocked() {
  // The first lock starts afresh: what was known before it may be stale.
  if (!IsTableLockedFromModification()) Reset();
  ++TableSLockCount;
}

void TVLMDTPCTableInfo::TableIsRWLocked() {
  if (!IsTableLockedFromModification()) Reset();
  ++TableRWLockCount;
}

void TVLMDTPCTableInfo::TableIsSUnlocked() {
  if (TableSLockCount > 0) --TableSLockCount;
  if (!IsTableLockedFromModification()) Reset();
}

void TVLMDTPCTableInfo::TableIsRWUnlocked() {
  if (TableRWLockCount > 0) --TableRWLockCount;
  if (!IsTableLockedFromModification()) Reset();
}

void TVLMDTPCTableInfo::SetIsMostUpdatedLoaded(int32_t aTableState) {
  if (IsMostUpdatedLoaded) return;
  IsMostUpdatedLoaded = true;
  TableState = aTableState;
}

// ----------------------------------------------------- TVLMDTPCSessionInfo

TVLMDTPCTableInfo& TVLMDTPCSessionInfo::GetTableInfo(int32_t TableID) {
  for (auto& info : FTableInfo)
    if (info->TableID == TableID) return *info;
  FTableInfo.push_back(std::make_unique<TVLMDTPCTableInfo>(TableID));
  return *FTableInfo.back();
}

void TVLMDTPCSessionInfo::BeginWorkWithTable(int32_t TableID) { FWorkTableIDs.push_back(TableID); }

void TVLMDTPCSessionInfo::EndWorkWithTable(int32_t TableID) {
  auto it = std::find(FWorkTableIDs.begin(), FWorkTableIDs.end(), TableID);
  if (it != FWorkTableIDs.end()) FWorkTableIDs.erase(it);
}

TVLMDTPCTableInfo* TVLMDTPCSessionInfo::WorkTable() {
  return FWorkTableIDs.empty() ? nullptr : &GetTableInfo(FWorkTableIDs.back());
}

bool TVLMDTPCSessionInfo::GetWorkTableState(int32_t& WorkTableState) {
  const TVLMDTPCTableInfo* info = WorkTable();
  if (!info) return false;
  WorkTableState = info->TableState;
  return info->IsTableLockedFromModification() && info->IsMostUpdatedLoaded;
}

// ------------------------------------------ TVLMDiskTablePagesCacheManager

TVLMDTPCSessionInfo& TVLMDiskTablePagesCacheManager::Session(int32_t SessionID) {
  if (SessionID < -2) throw EVLMException(20186, "Invalid Session ID");
  const size_t index = static_cast<size_t>(SessionID + 2);
  if (index >= FSessionInfo.size()) FSessionInfo.resize(index + 1);
  auto& entry = FSessionInfo[index];
  if (!entry) entry = std::make_unique<TVLMDTPCSessionInfo>();
  return *entry;
}

void TVLMDiskTablePagesCacheManager::TableIsSLocked(int32_t SessionID, int32_t TableID) {
  Session(SessionID).GetTableInfo(TableID).TableIsSLocked();
}

void TVLMDiskTablePagesCacheManager::TableIsSUnlocked(int32_t SessionID, int32_t TableID) {
  Session(SessionID).GetTableInfo(TableID).TableIsSUnlocked();
}

void TVLMDiskTablePagesCacheManager::TableIsRWLocked(int32_t SessionID, int32_t TableID) {
  Session(SessionID).GetTableInfo(TableID).TableIsRWLocked();
}

void TVLMDiskTablePagesCacheManager::TableIsRWUnlocked(int32_t SessionID, int32_t TableID) {
  Session(SessionID).GetTableInfo(TableID).TableIsRWUnlocked();
}

bool TVLMDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID) {
  return Session(SessionID).GetTableInfo(TableID).GetIsMostUpdatedLoaded();
}

void TVLMDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID, int32_t TableState) {
  TVLMDTPCTableInfo& info = Session(SessionID).GetTableInfo(TableID);
  if (info.IsMostUpdatedLoaded) return;
  info.SetIsMostUpdatedLoaded(TableState);
  info.ValidationStamp = static_cast<int32_t>(++FLastStamp);
}

void TVLMDiskTablePagesCacheManager::BeginWorkWithTable(int32_t SessionID, int32_t TableID) {
  Session(SessionID).BeginWorkWithTable(TableID);
}

void TVLMDiskTablePagesCacheManager::EndWorkWithTable(int32_t SessionID, int32_t TableID) {
  Session(SessionID).EndWorkWithTable(TableID);
}

bool TVLMDiskTablePagesCacheManager::GetWorkTableState(int32_t SessionID, int32_t& WorkTableState) {
  return Session(SessionID).GetWorkTableState(WorkTableState);
}

bool TVLMDiskTablePagesCacheManager::GetWorkTableStamp(int32_t SessionID, int32_t& Stamp) {
  const TVLMDTPCTableInfo* info = Session(SessionID).WorkTable();
  if (!info || !info->IsTableLockedFromModification() || !info->IsMostUpdatedLoaded) return false;
  Stamp = info->ValidationStamp;
  return true;
}

}  // namespace vlm
