/*
 * Keeps, per session and table, counts of the locks that stop others from committing changes,
 * together with what the session learned under them: a table state, a validation stamp and a
 * checked file epoch. The manager turns a session number into a session record, which looks up the
 * table's record; both are made on first use, even by a query. A lock must be reported before a
 * state or epoch is set, or nothing is kept, and what was learned is dropped once no such lock
 * remains. Sessions also list the tables they work with, and the work-table queries answer for the
 * latest one begun.
 */
#include "engine/storage/pages/VLMTablePagesCache.h"

#include <algorithm>

#include "engine/foundation/VLMExcept.h"

namespace vlm {

// ------------------------------------------------------- TVLMDTPCTableInfo

void TVLMDTPCTableInfo::Reset() {
  // ValidationStamp is not cleared here, so a stamp means something only while IsMostUpdatedLoaded
  // is set.
  IsMostUpdatedLoaded = false;
  TableState = -1;
  CheckedFileEpoch = 0;
}

// Locking and unlocking both choose their counter here, so a lock type is counted on both sides or
// on neither.
int32_t* TVLMDTPCTableInfo::CountOf(TVLMLockType LockType) {
  switch (LockType) {
    case ltS:
      return &TableSLockCount;
    case ltXIRW:
      return &TableXIRWLockCount;
    case ltRW:
      return &TableRWLockCount;
    case ltX:
      return &TableXLockCount;
    default:
      return nullptr;  // IS, SIRW and U let others commit
  }
}

void TVLMDTPCTableInfo::TableIsLocked(TVLMLockType LockType) {
  int32_t* count = CountOf(LockType);
  if (!count) return;
  // The first such lock starts afresh: what was known before it may be
  // stale.
  if (!IsTableLockedFromModification()) Reset();
  ++*count;
}

void TVLMDTPCTableInfo::TableIsUnlocked(TVLMLockType LockType) {
  int32_t* count = CountOf(LockType);
  if (!count) return;
  // An unlock with nothing counted leaves zero, as a negative count would swallow the next lock.
  if (*count > 0) --*count;
  if (!IsTableLockedFromModification()) Reset();
}

void TVLMDTPCTableInfo::TransactionLocksReleased() {
  // The S and X counts stay, so locks of those types are still given back one by one through
  // TableIsUnlocked.
  TableXIRWLockCount = 0;
  TableRWLockCount = 0;
  if (!IsTableLockedFromModification()) Reset();
}

void TVLMDTPCTableInfo::SetIsMostUpdatedLoaded(int32_t aTableState) {
  // The first state recorded holds until Reset: after 7, a call with 9 changes nothing.
  if (IsMostUpdatedLoaded || !IsTableLockedFromModification()) return;
  IsMostUpdatedLoaded = true;
  TableState = aTableState;
}

// ----------------------------------------------------- TVLMDTPCSessionInfo

TVLMDTPCTableInfo& TVLMDTPCSessionInfo::GetTableInfo(int32_t TableID) {
  for (auto& info : FTableInfo)
    if (info->TableID == TableID) return *info;
  // The records are held by pointer, so references handed out earlier stay valid when the vector
  // grows.
  FTableInfo.push_back(std::make_unique<TVLMDTPCTableInfo>(TableID));
  return *FTableInfo.back();
}

void TVLMDTPCSessionInfo::BeginWorkWithTable(int32_t TableID) { FWorkTableIDs.push_back(TableID); }

void TVLMDTPCSessionInfo::EndWorkWithTable(int32_t TableID) {
  // Tables may end in any order: with 5 and 7 begun, ending 5 leaves 7 as the work table. A number
  // that was never begun is ignored.
  auto it = std::find(FWorkTableIDs.begin(), FWorkTableIDs.end(), TableID);
  if (it != FWorkTableIDs.end()) FWorkTableIDs.erase(it);
}

void TVLMDTPCSessionInfo::TransactionLocksReleased() {
  for (auto& info : FTableInfo) info->TransactionLocksReleased();
}

TVLMDTPCTableInfo* TVLMDTPCSessionInfo::WorkTable() {
  return FWorkTableIDs.empty() ? nullptr : &GetTableInfo(FWorkTableIDs.back());
}

bool TVLMDTPCSessionInfo::GetWorkTableState(int32_t& WorkTableState) {
  const TVLMDTPCTableInfo* info = WorkTable();
  if (!info) return false;
  // The state is written even when the result is false, and is then -1 after a Reset; without a
  // work table the argument is left untouched. Callers must go by the result.
  WorkTableState = info->TableState;
  return info->IsTableLockedFromModification() && info->IsMostUpdatedLoaded;
}

// ------------------------------------------ TVLMDiskTablePagesCacheManager

TVLMDTPCSessionInfo& TVLMDiskTablePagesCacheManager::Session(int32_t SessionID) {
  if (SessionID < -2) throw EVLMException(20186, "Invalid Session ID");
  // Numbers start at -2, so -2 takes index 0 and session 1 takes index 3. Growing the vector
  // leaves the skipped entries empty until their session is first asked for.
  const size_t index = static_cast<size_t>(SessionID + 2);
  if (index >= FSessionInfo.size()) FSessionInfo.resize(index + 1);
  auto& entry = FSessionInfo[index];
  if (!entry) entry = std::make_unique<TVLMDTPCSessionInfo>();
  return *entry;
}

void TVLMDiskTablePagesCacheManager::TableIsLocked(int32_t SessionID, int32_t TableID, TVLMLockType LockType) {
  Session(SessionID).GetTableInfo(TableID).TableIsLocked(LockType);
}

void TVLMDiskTablePagesCacheManager::TableIsUnlocked(int32_t SessionID, int32_t TableID, TVLMLockType LockType) {
  Session(SessionID).GetTableInfo(TableID).TableIsUnlocked(LockType);
}

void TVLMDiskTablePagesCacheManager::TransactionLocksReleased(int32_t SessionID) {
  Session(SessionID).TransactionLocksReleased();
}

void TVLMDiskTablePagesCacheManager::TableIsSLocked(int32_t SessionID, int32_t TableID) {
  TableIsLocked(SessionID, TableID, ltS);
}

void TVLMDiskTablePagesCacheManager::TableIsSUnlocked(int32_t SessionID, int32_t TableID) {
  TableIsUnlocked(SessionID, TableID, ltS);
}

void TVLMDiskTablePagesCacheManager::TableIsRWLocked(int32_t SessionID, int32_t TableID) {
  TableIsLocked(SessionID, TableID, ltRW);
}

void TVLMDiskTablePagesCacheManager::TableIsRWUnlocked(int32_t SessionID, int32_t TableID) {
  TableIsUnlocked(SessionID, TableID, ltRW);
}

bool TVLMDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID) {
  return Session(SessionID).GetTableInfo(TableID).GetIsMostUpdatedLoaded();
}

bool TVLMDiskTablePagesCacheManager::IsTableLockedFromModification(int32_t SessionID, int32_t TableID) {
  return Session(SessionID).GetTableInfo(TableID).IsTableLockedFromModification();
}

bool TVLMDiskTablePagesCacheManager::GetMostUpdatedStamp(int32_t SessionID, int32_t TableID, int32_t& Stamp) {
  const TVLMDTPCTableInfo& info = Session(SessionID).GetTableInfo(TableID);
  if (!info.GetIsMostUpdatedLoaded()) return false;
  Stamp = info.ValidationStamp;
  return true;
}

void TVLMDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID, int32_t TableState) {
  TVLMDTPCTableInfo& info = Session(SessionID).GetTableInfo(TableID);
  if (info.GetIsMostUpdatedLoaded()) return;
  info.SetIsMostUpdatedLoaded(TableState);
  // Without a lock the call above records nothing, and then no stamp is used up. A repeated call
  // returned earlier, so a stamp stays the same for as long as the loaded state does.
  if (!info.GetIsMostUpdatedLoaded()) return;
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

void TVLMDiskTablePagesCacheManager::SetCheckedFileEpoch(int32_t SessionID, int32_t TableID, uint64_t Epoch) {
  TVLMDTPCTableInfo& info = Session(SessionID).GetTableInfo(TableID);
  // Without a lock the file may change right after the check, so 0 is stored, the same value
  // GetWorkTableFileEpoch gives for no known epoch.
  info.CheckedFileEpoch = info.IsTableLockedFromModification() ? Epoch : 0;
}

uint64_t TVLMDiskTablePagesCacheManager::GetWorkTableFileEpoch(int32_t SessionID) {
  const TVLMDTPCTableInfo* info = Session(SessionID).WorkTable();
  if (!info || !info->IsTableLockedFromModification()) return 0;
  return info->CheckedFileEpoch;
}

bool TVLMDiskTablePagesCacheManager::GetWorkTableStamp(int32_t SessionID, int32_t& Stamp) {
  const TVLMDTPCTableInfo* info = Session(SessionID).WorkTable();
  // Unlike the epoch query, this one also needs the loaded flag, since the stamp is given out
  // together with it.
  if (!info || !info->IsTableLockedFromModification() || !info->IsMostUpdatedLoaded) return false;
  Stamp = info->ValidationStamp;
  return true;
}

}  // namespace vlm
