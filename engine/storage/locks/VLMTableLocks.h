#pragma once
// Table and record locks between the sessions of all processes that share a
// database file. Every table has a lock file (a direct internal file) whose
// bytes are the lock targets: byte t * M + s is held while session slot s
// holds lock type t on the table (M sessions; row ltU is also the slot's
// record-lock byte), and bytes 6 * M + 6 * s .. + 5 keep the address of the
// record that slot s locked last. ltX has no byte: it is held by keeping the
// lock file's guard byte (the first byte of its first page), the byte that is
// also held briefly around every change of the file's table locks, so that
// the compatibility test and the byte lock are one step for every process.
//
// A record lock is claimed before it is tested: the slot stores the record's
// address and holds its record-lock byte, then looks at the other slots, and
// gives the claim back when one of them holds the same record. Of two
// sessions after one record at once, at least one sees the other's claim, so
// never both get it. The guard is still taken around the claim, so that it
// meets a table lock being decided (ltX refuses record locks); under the
// session's own XIRW lock, which no ltX can join, the claim needs no guard.
// Inside a transaction a slot whose record lock goes while its XIRW lock
// stays keeps its byte, "parked": its address then names no record, which
// is all that others look at, and the next record lock of the transaction
// only stores its address. The byte goes with the XIRW lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "engine/foundation/VLMTypes.h"

namespace vlm {

class TVLMDiskPageManager;
class TVLMInternalDBDirectAccessFile;

inline constexpr int32_t VLMLockTypeCount = 7;
// Lock types that have a byte of their own in the lock file (ltIS .. ltU).
inline constexpr int32_t VLMLockByteRows = 6;
// Bytes of the lock file per session slot: one per byte row and a record
// address of 6 bytes.
inline constexpr int32_t VLMLockFileBytesPerSession = 12;

// Whether a session may take lock type Requested while another session holds
// Held on the same table.
inline constexpr bool VLMLockCompatible[VLMLockTypeCount][VLMLockTypeCount] = {
    //            IS     S      SIRW   XIRW   RW     U      X
    /* IS   */ {true, true, true, true, true, true, false},
    /* S    */ {true, true, true, true, false, true, false},
    /* SIRW */ {true, true, true, false, true, true, false},
    /* XIRW */ {true, true, false, false, false, true, false},
    /* RW   */ {true, false, true, false, false, true, false},
    /* U    */ {true, true, true, true, true, true, false},
    /* X    */ {false, false, false, false, false, false, false},
};

constexpr bool IsLockCompatible(TVLMLockType Held, TVLMLockType Requested) {
  return VLMLockCompatible[Held][Requested];
}

// A covers B when every type compatible with A is compatible with B: a
// session holding A needs no byte of its own for B on the same table.
constexpr bool LockCovers(TVLMLockType A, TVLMLockType B) {
  for (int r = 0; r < VLMLockTypeCount; ++r)
    if (VLMLockCompatible[A][r] && !VLMLockCompatible[B][r]) return false;
  return true;
}

// How long a lock request waits: TryCount attempts, DelayMS apart (table
// locks pause between half and all of DelayMS). One struct for both numbers,
// so that callers cannot swap them.
struct TVLMLockWait {
  int32_t TryCount;
  int32_t DelayMS;
};

// The waits of the manager's own escalation and release steps.
inline constexpr TVLMLockWait VLMTransactionLockWait{.TryCount = 900, .DelayMS = 100};
inline constexpr TVLMLockWait VLMReleaseLockWait{.TryCount = 4500, .DelayMS = 20};

// One table's lock file.
class TVLMTableLocksFile {
public:
  explicit TVLMTableLocksFile(TVLMDiskPageManager* PageManager);
  ~TVLMTableLocksFile();
  TVLMTableLocksFile(const TVLMTableLocksFile&) = delete;
  TVLMTableLocksFile& operator=(const TVLMTableLocksFile&) = delete;

  // Creates a lock file for aMaxSessionCount sessions, keeps it open and
  // returns its first page.
  int32_t CreateFile(int32_t aMaxSessionCount);
  void OpenFile(int32_t aStartPageNo);
  void CloseFile();
  // Gives the open file's pages back.
  void DeleteFile();

  bool LockTable(int32_t SessionID, TVLMLockType LockType);
  bool UnlockTable(int32_t SessionID, TVLMLockType LockType);
  bool IsTableLockedByAnyOtherSession(int32_t SessionID, TVLMLockType LockType);
  bool IsTableLockAllowed(int32_t SessionID, TVLMLockType LockType, bool AllowXIRWAfterSIRW);
  // Takes the slot's record-lock byte and stores the record's address.
  bool LockRecord(int32_t SessionID, const TVLMPageItemID& RecordID);
  bool UnlockRecord(int32_t SessionID, const TVLMPageItemID& RecordID);
  // Stores the record's address and, unless ByteHeld (a parked byte), takes
  // the slot's record-lock byte after it; false when the byte was refused.
  bool ClaimRecord(int32_t SessionID, const TVLMPageItemID& RecordID, bool ByteHeld);
  bool IsRecordLockedByAnyOtherSession(int32_t SessionID, const TVLMPageItemID& RecordID);
  // Stores the address of the record the slot locks; only the slot's own
  // session writes it.
  void WriteRecordID(int32_t SessionID, const TVLMPageItemID& RecordID);
  TVLMPageItemID ReadRecordID(int32_t SessionID);
  // Stores the address as WriteRecordID does; for the claims and releases
  // of a parked byte, which come once per record a transaction changes,
  // through a shared mapping of the slot's page when there is one, which
  // costs no system call and reaches the file's page cache at once.
  void StoreRecordID(int32_t SessionID, const TVLMPageItemID& RecordID);
  // What a parked record-lock byte's slot stores: no record has this
  // address, not even the one of an empty bookmark.
  static constexpr TVLMPageItemID NoRecordID{-1, 0xFFFF};
  // The guard byte.
  bool LockFile();
  bool UnlockFile();

  int32_t StartPageNo() const;
  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  bool IsOpened() const { return FHandle != nullptr; }
  // How often the other slots' bytes of a row were asked for (a system call
  // each), for tests.
  int64_t ByteProbes() const { return FByteProbes; }

private:
  TVLMInternalDBDirectAccessFile& Handle(int32_t NilCode) const;
  // Whether any slot but SessionID holds its byte of row Row.
  bool IsRowLockedByOthers(int32_t SessionID, int32_t Row);
  // Locks a byte of the caller's own slot while the guard is held.
  bool LockOwnByte(int32_t ByteNo);
  // The slot's six address bytes in a mapping of the database file, nullptr
  // where there is none (an address across two pages, a refused mapping).
  uint8_t* MappedRecordID(int32_t SessionID);
  void UnmapRecordIDs();
  // False when a slot but SessionID's names the record, or the slots cannot
  // be read without a system call.
  bool NoOtherSlotNames(int32_t SessionID, const TVLMPageItemID& RecordID);
  // The slots' address bytes, read through mappings of the lock file's pages
  // made once per open file: runs of whole addresses on one page, and single
  // addresses across two pages; empty where the mappings cannot be made.
  struct TSlotRun {
    const uint8_t* Data;
    const uint8_t* Rest;  // an address across two pages: its bytes on the next
    int32_t FirstSlot;
    int32_t Count;        // slots in the run; bytes of Data for an address across two pages
  };
  const std::vector<TSlotRun>& SlotRuns();

  struct TMappedRecordID {
    int32_t SessionID;
    void* Base;
    size_t Length;
    uint8_t* Bytes;
  };

  TVLMDiskPageManager* LPageManager;
  std::unique_ptr<TVLMInternalDBDirectAccessFile> FHandle;
  int32_t FMaxSessionCount = 0;
  std::vector<TMappedRecordID> FMappedRecordIDs;
  std::vector<TSlotRun> FSlotRuns;
  std::vector<std::pair<void*, size_t>> FSlotMappings;
  bool FSlotRunsTried = false;
  int64_t FByteProbes = 0;
};

// The table locks one session holds, and which of them have their byte.
class TVLMTableLockList {
public:
  struct TEntry {
    TVLMLockType LockType;
    int32_t LocksFilePageNo;
    int32_t Count;
    bool HasPhysicalLock;
    bool IsXIRWAfterSIRWAllowed;
  };

  // Raises 20201 when entries are left. Owners call it before destruction;
  // the destructor itself never raises.
  void CheckNoLocks() const;

  void AddLock(TVLMLockType LockType, int32_t LocksFilePageNo, bool HasPhysicalLock, bool IsXIRWAfterSIRWAllowed);
  void RemoveLock(TVLMLockType LockType, int32_t LocksFilePageNo, bool& HasPhysicalLock, bool IgnoreCount);
  bool LockExists(TVLMLockType LockType, int32_t LocksFilePageNo) const;
  bool LockExists(TVLMLockType LockType, int32_t LocksFilePageNo, bool IsXIRWAfterSIRWAllowed) const;
  bool StrongerLockExists(TVLMLockType LockType, int32_t LocksFilePageNo) const;
  void SetPhysicalLock(int32_t ItemNo) { FLockList[static_cast<size_t>(ItemNo)].HasPhysicalLock = true; }
  bool IsWeakerNonPhysicalLock(int32_t ItemNo, TVLMLockType LockType) const;
  // Whether some entry of the table is such a covered lock without a byte.
  bool WeakerNonPhysicalLockExists(TVLMLockType LockType, int32_t LocksFilePageNo) const;

  int32_t Count() const { return static_cast<int32_t>(FLockList.size()); }
  const TEntry& Items(int32_t ItemNo) const { return FLockList[static_cast<size_t>(ItemNo)]; }
  // Index of the entry, -1 when there is none.
  int32_t IndexOf(TVLMLockType LockType, int32_t LocksFilePageNo) const;
  // Whether the session holds LockType on the table with its own byte.
  bool HasPhysicalLock(TVLMLockType LockType, int32_t LocksFilePageNo) const;

  // Tables where the session keeps its record-lock byte without a record
  // lock (see the file comment); not entries, so that nothing counts them
  // as a record lock.
  bool IsRecordByteParked(int32_t LocksFilePageNo) const;
  void SetRecordByteParked(int32_t LocksFilePageNo, bool Parked);

private:
  std::vector<TEntry> FLockList;
  std::vector<int32_t> FParkedRecordBytes;
};

// The lock requests of all sessions of one open database.
class TVLMDatabaseTableLockManager {
public:
  TVLMDatabaseTableLockManager(int32_t MaxSessionCount, TVLMDiskPageManager* PageManager);
  ~TVLMDatabaseTableLockManager();
  TVLMDatabaseTableLockManager(const TVLMDatabaseTableLockManager&) = delete;
  TVLMDatabaseTableLockManager& operator=(const TVLMDatabaseTableLockManager&) = delete;

  // Raises 20201 when a session still holds locks; owners call it before
  // destruction.
  void CheckNoLocks() const;

  bool LockTable(int32_t SessionID, TVLMLockType LockType, TVLMTableLocksFile& TableLocksFile, TVLMLockWait Wait,
                 bool NoThreadLock, bool AllowXIRWAfterSIRW);
  bool UnlockTable(int32_t SessionID, TVLMLockType LockType, TVLMTableLocksFile& TableLocksFile, bool IgnoreIfNoLock,
                   bool IgnoreCount);
  bool LockRecord(int32_t SessionID, TVLMTableLocksFile& TableLocksFile, const TVLMPageItemID& RecordID,
                  TVLMLockWait Wait);
  bool UnlockRecord(int32_t SessionID, TVLMTableLocksFile& TableLocksFile, const TVLMPageItemID& RecordID);
  bool IsRecordLocked(int32_t SessionID, TVLMTableLocksFile& TableLocksFile, const TVLMPageItemID& RecordID);
  bool AddRWLocksBeforeCommit(int32_t SessionID);
  bool ClearTransactionLocks(int32_t SessionID);
  // Closes the lock files AddRWLocksBeforeCommit opened for the session's
  // ClearTransactionLocks; for a commit that failed in between, after which
  // the transaction may go on and delete a table.
  void ForgetTransactionLocksFiles(int32_t SessionID);

  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  // The locks the session holds (nullptr for a slot outside the database).
  const TVLMTableLockList* SessionLocks(int32_t SessionID) const;

private:
  TVLMTableLockList* SessionList(int32_t SessionID);
  using TCSectLock = std::unique_lock<std::recursive_mutex>;

  // Under the guard: gives the session's covered entries on the table that
  // LockType covered their own bytes; false when one byte was refused.
  bool GiveBytesToWeakerLocks(TVLMTableLockList& List, TVLMLockType LockType, TVLMTableLocksFile& File,
                              int32_t SessionID);
  bool AddSIRWLocksForLockedRecords(int32_t SessionID);
  // One claim of a record lock (see the file comment), with the guard held
  // or under the session's XIRW lock; false when another slot holds the
  // record.
  bool TryLockRecord(TVLMTableLockList& List, TVLMTableLocksFile& File, int32_t SessionID,
                     const TVLMPageItemID& RecordID);
  // Lets go of the session's parked record-lock byte on the table, if any.
  void DropParkedRecordByte(TVLMTableLockList& List, TVLMTableLocksFile& File, int32_t SessionID);
  // The lock file of a table the session holds a lock on, opened once for the
  // steps of a transaction's end: from the escalation before a commit that
  // succeeds to the release of the transaction's locks, the session keeps a
  // lock on every such table and changes no table's structure, so nothing
  // can delete it meanwhile.
  TVLMTableLocksFile& TransactionLocksFile(int32_t SessionID, int32_t StartPageNo);
  // Runs Step with the guard held: taken with up to 4500 tries 20 ms apart
  // (the critical section left during the pauses) unless GuardHeld says the
  // session holds it already, or that Step needs none. False when the guard
  // was not obtained.
  bool RunUnderGuard(TVLMTableLocksFile& File, bool GuardHeld, TCSectLock& Lock, const std::function<void()>& Step);
  uint32_t RandomDelay(int32_t DelayMS);

  std::vector<std::unique_ptr<TVLMTableLockList>> FSessionLockList;
  // Per session slot: the lock files TransactionLocksFile opened.
  std::vector<std::map<int32_t, std::unique_ptr<TVLMTableLocksFile>>> FTransactionLocksFiles;
  int32_t FMaxSessionCount;
  std::recursive_mutex FCSect;
  TVLMDiskPageManager* LPageManager;
  std::minstd_rand FRandom;
};

}  // namespace vlm
