#pragma once
// Which cached pages a session may use without asking the disk whether
// another process rewrote them, and whether a table's counters must be read
// from the disk again. Every commit that changes a table holds its RW lock,
// which no session gets while another holds S, XIRW, RW or X on the table.
// While a session holds one of these, no other session can commit a change
// to that table: once the session has read the table's counters and change
// counter (its table state) under such a lock, they stay current, and a
// cached page that was last validated for this session under the same table
// state is current too. The knowledge is kept per session and table and
// dropped as soon as the session's last such lock on the table goes, also
// when the end of a transaction releases its XIRW and RW locks at once.
// Nothing read without such a lock is kept.
//
// Pages remember a validation stamp rather than the bare table state: each
// time a session learns a table's state under a new lock the table gets a
// stamp never handed out before. A table state alone can come back (emptying
// a table counts it from 0 again), so a page validated under one lock is
// checked against the disk again once under the next, unless the file's
// commit counter says that no other process completed a commit since: the
// first reload of the counters under a new lock checks it
// (TVLMDiskPageManager::CheckFileState), and a page found current in the
// period that check names is current for the whole lock.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/VLMTypes.h"

namespace vlm {

// One table as one session sees it.
class TVLMDTPCTableInfo {
public:
  explicit TVLMDTPCTableInfo(int32_t aTableID) : TableID(aTableID) {}

  // A lock of the session on the table was granted or released; only the
  // types that keep other sessions from committing count.
  void TableIsLocked(TVLMLockType LockType);
  void TableIsUnlocked(TVLMLockType LockType);
  // The end of a transaction released every XIRW and RW lock of the session.
  void TransactionLocksReleased();
  // Whether the counters read under the session's current locks are kept.
  bool GetIsMostUpdatedLoaded() const { return IsMostUpdatedLoaded && IsTableLockedFromModification(); }
  // Keeps the first state read under the locks; without a lock that keeps
  // others from committing nothing is kept.
  void SetIsMostUpdatedLoaded(int32_t aTableState);
  bool IsTableLockedFromModification() const {
    return TableSLockCount + TableRWLockCount + TableXIRWLockCount + TableXLockCount > 0;
  }

  int32_t TableID;
  int32_t TableSLockCount = 0;
  int32_t TableRWLockCount = 0;
  int32_t TableXIRWLockCount = 0;
  int32_t TableXLockCount = 0;
  bool IsMostUpdatedLoaded = false;
  int32_t TableState = -1;
  // Unique per session, table and lock period; valid while loaded.
  int32_t ValidationStamp = 0;
  // The period of the file's commit counter found by the check under the
  // current locks (TVLMDiskPageManager::CheckFileState), 0 before it.
  uint64_t CheckedFileEpoch = 0;

private:
  // The count of a lock type that keeps others from committing, nullptr
  // for the other types.
  int32_t* CountOf(TVLMLockType LockType);
  void Reset();
};

// One session: the tables it touched and the tables whose operations are in
// progress (innermost last).
class TVLMDTPCSessionInfo {
public:
  // The entry of the table, created on first use.
  TVLMDTPCTableInfo& GetTableInfo(int32_t TableID);
  void BeginWorkWithTable(int32_t TableID);
  void EndWorkWithTable(int32_t TableID);
  // False without a table operation in progress (WorkTableState untouched);
  // otherwise WorkTableState is the innermost table's state, and the result
  // says whether that state is known and cannot change.
  bool GetWorkTableState(int32_t& WorkTableState);
  // The innermost work table's entry, nullptr when no operation is in
  // progress.
  TVLMDTPCTableInfo* WorkTable();
  void TransactionLocksReleased();

private:
  std::vector<std::unique_ptr<TVLMDTPCTableInfo>> FTableInfo;
  std::vector<int32_t> FWorkTableIDs;
};

class TVLMDiskTablePagesCacheManager {
public:
  void TableIsLocked(int32_t SessionID, int32_t TableID, TVLMLockType LockType);
  void TableIsUnlocked(int32_t SessionID, int32_t TableID, TVLMLockType LockType);
  // The end of a transaction released the session's XIRW and RW locks on
  // every table.
  void TransactionLocksReleased(int32_t SessionID);
  void TableIsSLocked(int32_t SessionID, int32_t TableID);
  void TableIsSUnlocked(int32_t SessionID, int32_t TableID);
  void TableIsRWLocked(int32_t SessionID, int32_t TableID);
  void TableIsRWUnlocked(int32_t SessionID, int32_t TableID);
  bool GetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID);
  // Whether the session holds a lock on the table that keeps every other
  // session from committing to it (S, XIRW, RW or X).
  bool IsTableLockedFromModification(int32_t SessionID, int32_t TableID);
  // Whether the counters read under the session's current locks are kept,
  // with the validation stamp they were read under.
  bool GetMostUpdatedStamp(int32_t SessionID, int32_t TableID, int32_t& Stamp);
  void SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID, int32_t TableState);
  void BeginWorkWithTable(int32_t SessionID, int32_t TableID);
  void EndWorkWithTable(int32_t SessionID, int32_t TableID);
  bool GetWorkTableState(int32_t SessionID, int32_t& WorkTableState);
  // As GetWorkTableState, with the work table's validation stamp: what the
  // page manager records on pages and compares.
  bool GetWorkTableStamp(int32_t SessionID, int32_t& Stamp);
  // The period of the file's commit counter that the session checked under
  // its current locks on the table; kept only under a lock that keeps
  // other sessions from committing to it, like the counters.
  void SetCheckedFileEpoch(int32_t SessionID, int32_t TableID, uint64_t Epoch);
  // The checked period of the table the session works on, 0 without one.
  uint64_t GetWorkTableFileEpoch(int32_t SessionID);

private:
  // Entry SessionID + 2, created on demand; 20186 below session -2.
  TVLMDTPCSessionInfo& Session(int32_t SessionID);

  std::vector<std::unique_ptr<TVLMDTPCSessionInfo>> FSessionInfo;
  uint32_t FLastStamp = 0;
};

}  // namespace vlm
