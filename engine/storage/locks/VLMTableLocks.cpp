#include "engine/storage/locks/VLMTableLocks.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/storage/file/VLMDatabaseFile.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"
#include "platform/os/Random.h"
#include "platform/os/Sleep.h"

namespace vlm {
namespace {

constexpr int32_t kRecordIDSize = 6;  // PageNo Int32, PageItemNo Word
// A byte of one's own slot that cannot be locked while the guard is held can
// only be held for an instant by another process's probe (a probe locks and
// unlocks a range to see whether it is free); it is tried a little longer
// before the failure counts.
constexpr int32_t kOwnByteTries = 20;

// Whether a slot of the run other than Skip stores the address Wanted: Count
// addresses of kRecordIDSize bytes from Data, the first of slot FirstSlot.
// Every lock of a multi-user change asks this of every slot, so eight slots
// (48 bytes, three 16-byte vectors) are compared at a time: a byte-equal mask
// of 48 bits, in which a slot matches where its six bits are all set.
bool RunNamesRecord(const uint8_t* Data, int32_t Count, int32_t FirstSlot, int32_t Skip,
                    const uint8_t (&Wanted)[kRecordIDSize]) {
  const auto names = [&](int32_t s) {
    return std::memcmp(Data + int64_t{kRecordIDSize} * s, Wanted, kRecordIDSize) == 0 && FirstSlot + s != Skip;
  };
  int32_t s = 0;
#if defined(__SSE2__)
  constexpr int32_t kBlockSlots = 8;
  constexpr int32_t kBlockBytes = kBlockSlots * kRecordIDSize;
  alignas(16) uint8_t pattern[kBlockBytes];
  for (int32_t i = 0; i < kBlockBytes; i += kRecordIDSize) std::memcpy(pattern + i, Wanted, kRecordIDSize);
  const __m128i p0 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
  const __m128i p1 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16));
  const __m128i p2 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 32));
  // Bit 6k: the first byte of slot k of a block.
  constexpr uint64_t kSlotStarts = 0x041041041041ULL;
  // Bit 6k + 5: the last byte of slot k; the 48 bits of a block.
  constexpr uint64_t kSlotEnds = kSlotStarts << 5;
  constexpr uint64_t kBlockBits = (uint64_t{1} << kBlockBytes) - 1;
  for (; s + kBlockSlots <= Count; s += kBlockSlots) {
    const uint8_t* at = Data + int64_t{kRecordIDSize} * s;
    const auto eq = [&](int32_t Offset, __m128i Pattern) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + Offset));
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, Pattern))));
    };
    const uint64_t m = eq(0, p0) | eq(16, p1) << 16 | eq(32, p2) << 32;
    // Most blocks hold no match: the bytes that differ, six bits a slot,
    // have no slot without one (a lane of six clear bits, found as a byte
    // of zero bits is found in a word).
    const uint64_t differ = ~m & kBlockBits;
    if (((differ - kSlotStarts) & ~differ & kSlotEnds) == 0) continue;
    // Bit i of whole: bits i .. i + 5 of m are all set.
    const uint64_t two = m & m >> 1;
    const uint64_t four = two & two >> 2;
    uint64_t whole = four & two >> 4 & kSlotStarts;
    while (whole) {
      const int32_t slot = s + std::countr_zero(whole) / kRecordIDSize;
      if (FirstSlot + slot != Skip) return true;
      whole &= whole - 1;
    }
  }
#endif
  for (; s < Count; ++s)
    if (names(s)) return true;
  return false;
}

[[noreturn]] void RaiseSlotOutOfRange() {
  throw EVLMException(20200,
                      "Cannot set table lock. Try to repair the database or increase number of allowed connections");
}

}  // namespace

// ====================================================== TVLMTableLocksFile

TVLMTableLocksFile::TVLMTableLocksFile(TVLMDiskPageManager* PageManager) : LPageManager(PageManager) {}

TVLMTableLocksFile::~TVLMTableLocksFile() { UnmapRecordIDs(); }

int32_t TVLMTableLocksFile::CreateFile(int32_t aMaxSessionCount) {
  if (aMaxSessionCount < 0 || aMaxSessionCount > std::numeric_limits<int32_t>::max() / VLMLockFileBytesPerSession)
    RaiseSlotOutOfRange();
  auto handle = std::make_unique<TVLMInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
  handle->CreateFile(VLMLockFileBytesPerSession * aMaxSessionCount);
  FHandle = std::move(handle);
  FMaxSessionCount = aMaxSessionCount;
  return FHandle->StartPageNo();
}

void TVLMTableLocksFile::OpenFile(int32_t aStartPageNo) {
  auto handle = std::make_unique<TVLMInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
  handle->OpenFile(aStartPageNo);
  // A damaged negative size gives no slots rather than negative byte numbers.
  FMaxSessionCount = std::max(handle->GetSize(), 0) / VLMLockFileBytesPerSession;
  FHandle = std::move(handle);
}

void TVLMTableLocksFile::CloseFile() {
  UnmapRecordIDs();
  FHandle.reset();
  FMaxSessionCount = 0;
}

void TVLMTableLocksFile::DeleteFile() {
  Handle(10483).DeleteFile(-1);
  CloseFile();
}

TVLMInternalDBDirectAccessFile& TVLMTableLocksFile::Handle(int32_t NilCode) const {
  if (!FHandle) throw EVLMException(NilCode, "Nil pointer occured");
  return *FHandle;
}

int32_t TVLMTableLocksFile::StartPageNo() const { return Handle(10483).StartPageNo(); }

bool TVLMTableLocksFile::LockOwnByte(int32_t ByteNo) {
  for (int32_t i = 0; i < kOwnByteTries; ++i) {
    if (FHandle->LockByte(ByteNo)) return true;
    plat::os::Sleep(1);
  }
  return false;
}

bool TVLMTableLocksFile::LockTable(int32_t SessionID, TVLMLockType LockType) {
  if (LockType == ltX) return false;
  Handle(10489);
  if (SessionID < 0 || SessionID >= FMaxSessionCount) RaiseSlotOutOfRange();
  return LockOwnByte(LockType * FMaxSessionCount + SessionID);
}

bool TVLMTableLocksFile::UnlockTable(int32_t SessionID, TVLMLockType LockType) {
  if (LockType == ltX) return false;
  Handle(10494);
  // A slot outside the file holds nothing.
  if (SessionID < 0 || SessionID >= FMaxSessionCount) return false;
  return FHandle->UnlockByte(LockType * FMaxSessionCount + SessionID);
}

bool TVLMTableLocksFile::IsRowLockedByOthers(int32_t SessionID, int32_t Row) {
  ++FByteProbes;
  const int32_t m = FMaxSessionCount;
  const int32_t before = std::clamp(SessionID, 0, m);
  const int32_t after = std::clamp(SessionID + 1, 0, m);
  return FHandle->IsRegionLocked(Row * m, before) || FHandle->IsRegionLocked(Row * m + after, m - after);
}

bool TVLMTableLocksFile::IsTableLockedByAnyOtherSession(int32_t SessionID, TVLMLockType LockType) {
  if (LockType == ltX) return false;
  Handle(10490);
  return IsRowLockedByOthers(SessionID, LockType);
}

bool TVLMTableLocksFile::IsTableLockAllowed(int32_t SessionID, TVLMLockType LockType, bool AllowXIRWAfterSIRW) {
  for (int h = ltIS; h <= ltX; ++h) {
    const auto held = static_cast<TVLMLockType>(h);
    if (IsLockCompatible(held, LockType)) continue;
    if (AllowXIRWAfterSIRW && LockType == ltXIRW && held == ltSIRW) continue;
    if (IsTableLockedByAnyOtherSession(SessionID, held)) return false;
  }
  return true;
}

bool TVLMTableLocksFile::LockRecord(int32_t SessionID, const TVLMPageItemID& RecordID) {
  Handle(10491);
  if (SessionID < 0 || SessionID >= FMaxSessionCount) RaiseSlotOutOfRange();
  if (!LockOwnByte(ltU * FMaxSessionCount + SessionID)) return false;
  WriteRecordID(SessionID, RecordID);
  return true;
}

bool TVLMTableLocksFile::ClaimRecord(int32_t SessionID, const TVLMPageItemID& RecordID, bool ByteHeld) {
  Handle(10491);
  if (SessionID < 0 || SessionID >= FMaxSessionCount) RaiseSlotOutOfRange();
  // The address first: while the byte is free it names no record, so that
  // whoever finds the byte held finds the right address.
  if (ByteHeld) {
    StoreRecordID(SessionID, RecordID);
    return true;
  }
  WriteRecordID(SessionID, RecordID);
  return LockOwnByte(ltU * FMaxSessionCount + SessionID);
}

bool TVLMTableLocksFile::UnlockRecord(int32_t SessionID, const TVLMPageItemID& RecordID) {
  (void)RecordID;
  Handle(10492);
  if (SessionID < 0 || SessionID >= FMaxSessionCount) return false;
  return FHandle->UnlockByte(ltU * FMaxSessionCount + SessionID);
}

bool TVLMTableLocksFile::IsRecordLockedByAnyOtherSession(int32_t SessionID, const TVLMPageItemID& RecordID) {
  Handle(10493);
  // A slot names its record from before it holds the record-lock byte for it
  // until it lets the byte go (a parked byte's slot names no record): when no
  // other slot names this record, no other session holds it, and the bytes,
  // a system call to ask, need not be asked. A slot that names it may be
  // one whose byte has gone since: there the bytes decide.
  if (NoOtherSlotNames(SessionID, RecordID)) return false;
  if (!IsRowLockedByOthers(SessionID, ltU)) return false;
  for (int32_t i = 0; i < FMaxSessionCount; ++i) {
    if (i == SessionID || !FHandle->IsByteLocked(ltU * FMaxSessionCount + i)) continue;
    const TVLMPageItemID held = ReadRecordID(i);
    if (held.PageNo == RecordID.PageNo && held.PageItemNo == RecordID.PageItemNo) return true;
  }
  return false;
}

void TVLMTableLocksFile::WriteRecordID(int32_t SessionID, const TVLMPageItemID& RecordID) {
  uint8_t bytes[kRecordIDSize];
  std::memcpy(bytes, &RecordID.PageNo, 4);
  std::memcpy(bytes + 4, &RecordID.PageItemNo, 2);
  // The lock file's pages stay while its table is open: no header of theirs
  // is read again for the few bytes of an address.
  Handle(10491).WriteKnownPages(bytes, kRecordIDSize,
                            VLMLockByteRows * FMaxSessionCount + kRecordIDSize * SessionID);
}

void TVLMTableLocksFile::StoreRecordID(int32_t SessionID, const TVLMPageItemID& RecordID) {
  uint8_t* bytes = MappedRecordID(SessionID);
  if (!bytes) return WriteRecordID(SessionID, RecordID);
  std::memcpy(bytes, &RecordID.PageNo, 4);
  std::memcpy(bytes + 4, &RecordID.PageItemNo, 2);
  // The claim is seen before this session looks at the others' claims.
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

uint8_t* TVLMTableLocksFile::MappedRecordID(int32_t SessionID) {
  for (const TMappedRecordID& m : FMappedRecordIDs)
    if (m.SessionID == SessionID) return m.Bytes;
  TMappedRecordID map{SessionID, nullptr, 0, nullptr};
  const int64_t D = LPageManager->PageDataSize();
  const int64_t at = int64_t{VLMLockByteRows} * FMaxSessionCount + int64_t{kRecordIDSize} * SessionID +
                     VLMInternalFileHeaderSize;
  const auto& pages = Handle(10491).FilePages();
  const auto index = static_cast<size_t>(at / D);
  const TVLMDatabaseFile* file = LPageManager->DatabaseFile();
  const long osPage = sysconf(_SC_PAGESIZE);
  if (D > 0 && index < pages.size() && at % D + kRecordIDSize <= D && file && osPage > 0) {
    const int64_t offset = LPageManager->GetPageOffset(pages[index]) + VLMPageHeaderSize + at % D;
    const int64_t start = offset - offset % osPage;
    const auto length = static_cast<size_t>((offset + kRecordIDSize - start + osPage - 1) / osPage * osPage);
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, file->Handle(), start);
    if (base != MAP_FAILED) map = {SessionID, base, length, static_cast<uint8_t*>(base) + (offset - start)};
  }
  // A slot without a mapping is not asked again: its addresses are written.
  FMappedRecordIDs.push_back(map);
  return map.Bytes;
}

void TVLMTableLocksFile::UnmapRecordIDs() {
  for (const TMappedRecordID& m : FMappedRecordIDs)
    if (m.Base) munmap(m.Base, m.Length);
  FMappedRecordIDs.clear();
  for (const auto& [base, length] : FSlotMappings) munmap(base, length);
  FSlotMappings.clear();
  FSlotRuns.clear();
  FSlotRunsTried = false;
}

const std::vector<TVLMTableLocksFile::TSlotRun>& TVLMTableLocksFile::SlotRuns() {
  if (FSlotRunsTried) return FSlotRuns;
  FSlotRunsTried = true;
  const int64_t D = LPageManager->PageDataSize();
  const auto& pages = Handle(10493).FilePages();
  const TVLMDatabaseFile* file = LPageManager->DatabaseFile();
  const long osPage = sysconf(_SC_PAGESIZE);
  if (D <= 0 || !file || osPage <= 0) return FSlotRuns;
  // The data of the file's index-th page, mapped once.
  std::vector<const uint8_t*> data(pages.size(), nullptr);
  const auto pageData = [&](size_t index) -> const uint8_t* {
    if (index >= pages.size()) return nullptr;
    if (data[index]) return data[index];
    const int64_t offset = LPageManager->GetPageOffset(pages[index]) + VLMPageHeaderSize;
    const int64_t start = offset - offset % osPage;
    const auto length = static_cast<size_t>((offset + D - start + osPage - 1) / osPage * osPage);
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, file->Handle(), start);
    if (base == MAP_FAILED) return nullptr;
    FSlotMappings.emplace_back(base, length);
    data[index] = static_cast<const uint8_t*>(base) + (offset - start);
    return data[index];
  };
  std::vector<TSlotRun> runs;
  for (int32_t s = 0; s < FMaxSessionCount;) {
    const int64_t at = int64_t{VLMLockByteRows} * FMaxSessionCount + int64_t{kRecordIDSize} * s +
                       VLMInternalFileHeaderSize;
    const auto index = static_cast<size_t>(at / D);
    const int64_t left = D - at % D;
    const uint8_t* p = pageData(index);
    const uint8_t* rest = left < kRecordIDSize ? pageData(index + 1) : p;
    if (!p || !rest) {
      for (const auto& [base, length] : FSlotMappings) munmap(base, length);
      FSlotMappings.clear();
      return FSlotRuns;
    }
    if (left < kRecordIDSize) {
      runs.push_back({p + at % D, rest, s, static_cast<int32_t>(left)});
      ++s;
      continue;
    }
    const auto count = static_cast<int32_t>(std::min<int64_t>(left / kRecordIDSize, FMaxSessionCount - s));
    runs.push_back({p + at % D, nullptr, s, count});
    s += count;
  }
  FSlotRuns = std::move(runs);
  return FSlotRuns;
}

bool TVLMTableLocksFile::NoOtherSlotNames(int32_t SessionID, const TVLMPageItemID& RecordID) {
  const std::vector<TSlotRun>& runs = SlotRuns();
  if (runs.empty()) return false;
  uint8_t wanted[kRecordIDSize];
  std::memcpy(wanted, &RecordID.PageNo, 4);
  std::memcpy(wanted + 4, &RecordID.PageItemNo, 2);
  // This session's claim is stored before the others' are read (see the file
  // comment: of two claimers at least one sees the other).
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (const TSlotRun& run : runs) {
    if (run.Rest) {
      uint8_t stored[kRecordIDSize];
      std::memcpy(stored, run.Data, static_cast<size_t>(run.Count));
      std::memcpy(stored + run.Count, run.Rest, static_cast<size_t>(kRecordIDSize - run.Count));
      if (run.FirstSlot != SessionID && std::memcmp(stored, wanted, kRecordIDSize) == 0) return false;
      continue;
    }
    if (RunNamesRecord(run.Data, run.Count, run.FirstSlot, SessionID, wanted)) return false;
  }
  return true;
}

TVLMPageItemID TVLMTableLocksFile::ReadRecordID(int32_t SessionID) {
  uint8_t bytes[kRecordIDSize] = {};
  Handle(10493).ReadKnownPages(bytes, kRecordIDSize, VLMLockByteRows * FMaxSessionCount + kRecordIDSize * SessionID);
  TVLMPageItemID id{};
  std::memcpy(&id.PageNo, bytes, 4);
  std::memcpy(&id.PageItemNo, bytes + 4, 2);
  return id;
}

bool TVLMTableLocksFile::LockFile() { return FHandle && FHandle->LockFile(); }

bool TVLMTableLocksFile::UnlockFile() { return FHandle && FHandle->UnlockFile(); }

// ======================================================= TVLMTableLockList

void TVLMTableLockList::CheckNoLocks() const {
  if (!FLockList.empty()) throw EVLMException(20201, "Some table locks still exist");
}

int32_t TVLMTableLockList::IndexOf(TVLMLockType LockType, int32_t LocksFilePageNo) const {
  for (size_t i = 0; i < FLockList.size(); ++i)
    if (FLockList[i].LockType == LockType && FLockList[i].LocksFilePageNo == LocksFilePageNo)
      return static_cast<int32_t>(i);
  return -1;
}

void TVLMTableLockList::AddLock(TVLMLockType LockType, int32_t LocksFilePageNo, bool HasPhysicalLock,
                                bool IsXIRWAfterSIRWAllowed) {
  const int32_t i = IndexOf(LockType, LocksFilePageNo);
  if (i >= 0) {
    ++FLockList[static_cast<size_t>(i)].Count;
    return;
  }
  FLockList.push_back({LockType, LocksFilePageNo, 1, HasPhysicalLock, IsXIRWAfterSIRWAllowed});
}

void TVLMTableLockList::RemoveLock(TVLMLockType LockType, int32_t LocksFilePageNo, bool& HasPhysicalLock,
                                   bool IgnoreCount) {
  const int32_t i = IndexOf(LockType, LocksFilePageNo);
  if (i < 0) throw EVLMException(20202, "Cannot remove table lock. Lock not found");
  TEntry& entry = FLockList[static_cast<size_t>(i)];
  --entry.Count;
  if (entry.Count <= 0 || IgnoreCount) {
    HasPhysicalLock = entry.HasPhysicalLock;
    FLockList.erase(FLockList.begin() + i);
  } else {
    HasPhysicalLock = false;
  }
}

bool TVLMTableLockList::HasPhysicalLock(TVLMLockType LockType, int32_t LocksFilePageNo) const {
  const int32_t i = IndexOf(LockType, LocksFilePageNo);
  return i >= 0 && FLockList[static_cast<size_t>(i)].HasPhysicalLock;
}

bool TVLMTableLockList::IsRecordByteParked(int32_t LocksFilePageNo) const {
  return std::find(FParkedRecordBytes.begin(), FParkedRecordBytes.end(), LocksFilePageNo) !=
         FParkedRecordBytes.end();
}

void TVLMTableLockList::SetRecordByteParked(int32_t LocksFilePageNo, bool Parked) {
  std::erase(FParkedRecordBytes, LocksFilePageNo);
  if (Parked) FParkedRecordBytes.push_back(LocksFilePageNo);
}

bool TVLMTableLockList::LockExists(TVLMLockType LockType, int32_t LocksFilePageNo) const {
  return IndexOf(LockType, LocksFilePageNo) >= 0;
}

bool TVLMTableLockList::LockExists(TVLMLockType LockType, int32_t LocksFilePageNo,
                                   bool IsXIRWAfterSIRWAllowed) const {
  const int32_t i = IndexOf(LockType, LocksFilePageNo);
  return i >= 0 && FLockList[static_cast<size_t>(i)].IsXIRWAfterSIRWAllowed == IsXIRWAfterSIRWAllowed;
}

bool TVLMTableLockList::StrongerLockExists(TVLMLockType LockType, int32_t LocksFilePageNo) const {
  for (const TEntry& e : FLockList)
    if (e.LocksFilePageNo == LocksFilePageNo && e.LockType != LockType && LockCovers(e.LockType, LockType))
      return true;
  return false;
}

bool TVLMTableLockList::IsWeakerNonPhysicalLock(int32_t ItemNo, TVLMLockType LockType) const {
  const TEntry& e = FLockList[static_cast<size_t>(ItemNo)];
  return LockCovers(LockType, e.LockType) && !e.HasPhysicalLock;
}

bool TVLMTableLockList::WeakerNonPhysicalLockExists(TVLMLockType LockType, int32_t LocksFilePageNo) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FLockList[static_cast<size_t>(i)].LocksFilePageNo == LocksFilePageNo && IsWeakerNonPhysicalLock(i, LockType))
      return true;
  return false;
}

// ============================================ TVLMDatabaseTableLockManager

TVLMDatabaseTableLockManager::TVLMDatabaseTableLockManager(int32_t MaxSessionCount, TVLMDiskPageManager* PageManager)
    : FMaxSessionCount(std::max(MaxSessionCount, 0)),
      LPageManager(PageManager),
      FRandom(plat::os::RandomSeed()) {
  FSessionLockList.reserve(static_cast<size_t>(FMaxSessionCount));
  for (int32_t i = 0; i < FMaxSessionCount; ++i) FSessionLockList.push_back(std::make_unique<TVLMTableLockList>());
  FTransactionLocksFiles.resize(static_cast<size_t>(FMaxSessionCount));
}

TVLMDatabaseTableLockManager::~TVLMDatabaseTableLockManager() = default;

void TVLMDatabaseTableLockManager::CheckNoLocks() const {
  for (const auto& list : FSessionLockList) list->CheckNoLocks();
}

TVLMTableLockList* TVLMDatabaseTableLockManager::SessionList(int32_t SessionID) {
  if (SessionID < 0 || SessionID >= FMaxSessionCount) return nullptr;
  return FSessionLockList[static_cast<size_t>(SessionID)].get();
}

const TVLMTableLockList* TVLMDatabaseTableLockManager::SessionLocks(int32_t SessionID) const {
  if (SessionID < 0 || SessionID >= FMaxSessionCount) return nullptr;
  return FSessionLockList[static_cast<size_t>(SessionID)].get();
}

uint32_t TVLMDatabaseTableLockManager::RandomDelay(int32_t DelayMS) {
  const uint32_t half = static_cast<uint32_t>(std::max(DelayMS, 0)) / 2;
  return half + (half > 0 ? static_cast<uint32_t>(FRandom() % half) : 0);
}

// Sleeps with the critical section left when this call had entered it, so
// that other sessions of the process can release their locks meanwhile.
static void Pause(std::unique_lock<std::recursive_mutex>& Lock, uint32_t DelayMS) {
  const bool owned = Lock.owns_lock();
  if (owned) Lock.unlock();
  plat::os::Sleep(DelayMS);
  if (owned) Lock.lock();
}

bool TVLMDatabaseTableLockManager::LockTable(int32_t SessionID, TVLMLockType LockType,
                                             TVLMTableLocksFile& TableLocksFile, TVLMLockWait Wait,
                                             bool NoThreadLock, bool AllowXIRWAfterSIRW) {
  if (LPageManager->Exclusive()) return true;
  TCSectLock cs(FCSect, std::defer_lock);
  if (!NoThreadLock) cs.lock();
  TVLMTableLockList* list = SessionList(SessionID);
  if (!list) RaiseSlotOutOfRange();
  const int32_t table = TableLocksFile.StartPageNo();
  // Under its own ltX the session's record locks have no byte, and nothing
  // of the table is held that the ltX does not cover.
  if (LockType == ltX) DropParkedRecordByte(*list, TableLocksFile, SessionID);
  if (list->LockExists(LockType, table)) {
    // An SIRW lock is taken once per session and table.
    if (LockType == ltSIRW) return false;
    list->AddLock(LockType, table, false, true);
    return true;
  }
  if (list->StrongerLockExists(LockType, table)) {
    list->AddLock(LockType, table, false, true);
    return true;
  }
  for (int32_t attempt = 0; attempt < Wait.TryCount; ++attempt) {
    if (TableLocksFile.LockFile()) {
      bool granted = false;
      try {
        if (TableLocksFile.IsTableLockAllowed(SessionID, LockType, AllowXIRWAfterSIRW)) {
          if (LockType == ltX) {
            // The guard stays locked: holding it is the exclusive lock.
            list->AddLock(ltX, table, true, AllowXIRWAfterSIRW);
            return true;
          }
          if (!TableLocksFile.LockTable(SessionID, LockType)) throw EVLMException(20203, "Cannot set table lock");
          list->AddLock(LockType, table, true, AllowXIRWAfterSIRW);
          granted = true;
        }
      } catch (...) {
        TableLocksFile.UnlockFile();
        throw;
      }
      TableLocksFile.UnlockFile();
      if (granted) return true;
    }
    Pause(cs, RandomDelay(Wait.DelayMS));
  }
  return false;
}

bool TVLMDatabaseTableLockManager::RunUnderGuard(TVLMTableLocksFile& File, bool GuardHeld, TCSectLock& Lock,
                                                 const std::function<void()>& Step) {
  if (GuardHeld) {
    Step();
    return true;
  }
  for (int32_t attempt = 0; attempt < VLMReleaseLockWait.TryCount; ++attempt) {
    if (File.LockFile()) {
      try {
        Step();
      } catch (...) {
        File.UnlockFile();
        throw;
      }
      File.UnlockFile();
      return true;
    }
    Pause(Lock, VLMReleaseLockWait.DelayMS);
  }
  return false;
}

bool TVLMDatabaseTableLockManager::GiveBytesToWeakerLocks(TVLMTableLockList& List, TVLMLockType LockType,
                                                          TVLMTableLocksFile& File, int32_t SessionID) {
  const int32_t table = File.StartPageNo();
  bool result = true;
  for (int32_t i = 0; i < List.Count(); ++i) {
    if (List.Items(i).LocksFilePageNo != table || !List.IsWeakerNonPhysicalLock(i, LockType)) continue;
    if (!File.LockTable(SessionID, List.Items(i).LockType)) result = false;
    List.SetPhysicalLock(i);
  }
  return result;
}

bool TVLMDatabaseTableLockManager::UnlockTable(int32_t SessionID, TVLMLockType LockType,
                                               TVLMTableLocksFile& TableLocksFile, bool IgnoreIfNoLock,
                                               bool IgnoreCount) {
  if (LPageManager->Exclusive()) return true;
  TCSectLock cs(FCSect);
  TVLMTableLockList* list = SessionList(SessionID);
  const int32_t table = TableLocksFile.StartPageNo();
  if (!list || !list->LockExists(LockType, table)) {
    if (IgnoreIfNoLock) return true;
    throw EVLMException(20202, "Cannot remove table lock. Lock not found");
  }
  bool physical = false;
  list->RemoveLock(LockType, table, physical, IgnoreCount);
  if (!physical) return true;
  // The parked record-lock byte lives under the XIRW lock only.
  if (LockType == ltXIRW) {
    try {
      DropParkedRecordByte(*list, TableLocksFile, SessionID);
    } catch (...) {
      list->AddLock(LockType, table, true, true);
      throw;
    }
  }
  // The holder of ltX on the table holds the guard already: its releases
  // there must not wait for it. A byte that only goes needs no guard either:
  // the guard makes another session's test and lock one step, and a release
  // falling inside that step answers the test as a release just before or
  // just after it would. Covered locks that take their bytes now do need it.
  const bool skipGuard = LockType == ltX || list->LockExists(ltX, table) ||
                         !list->WeakerNonPhysicalLockExists(LockType, table);
  bool weakerLocked = false, released = false;
  bool result;
  try {
    result = RunUnderGuard(TableLocksFile, skipGuard, cs, [&] {
      weakerLocked = GiveBytesToWeakerLocks(*list, LockType, TableLocksFile, SessionID);
      if (weakerLocked && LockType != ltX) released = TableLocksFile.UnlockTable(SessionID, LockType);
    });
  } catch (...) {
    if (!released) list->AddLock(LockType, table, true, true);
    throw;
  }
  result = result && weakerLocked;
  if (result && LockType != ltX && !released) {
    // The byte is still held: the list keeps saying so.
    list->AddLock(LockType, table, true, true);
    throw EVLMException(20204, "Cannot unlock table");
  }
  if (result && LockType == ltX) {
    // Releasing the guard releases the exclusive lock.
    result = false;
    for (int32_t attempt = 0; attempt < VLMReleaseLockWait.TryCount && !result; ++attempt) {
      result = TableLocksFile.UnlockFile();
      if (!result) Pause(cs, VLMReleaseLockWait.DelayMS);
    }
  }
  if (!result) list->AddLock(LockType, table, physical, true);
  return result;
}

bool TVLMDatabaseTableLockManager::LockRecord(int32_t SessionID, TVLMTableLocksFile& TableLocksFile,
                                              const TVLMPageItemID& RecordID, TVLMLockWait Wait) {
  using TClock = std::chrono::steady_clock;
  const auto limit = std::chrono::milliseconds(int64_t{Wait.DelayMS} * Wait.TryCount);
  const auto start = TClock::now();
  TCSectLock cs(FCSect);
  TVLMTableLockList* list = SessionList(SessionID);
  if (!list) RaiseSlotOutOfRange();
  const int32_t table = TableLocksFile.StartPageNo();
  // One record lock per session and table.
  if (list->LockExists(ltU, table)) return false;
  if (list->LockExists(ltX, table) || list->LockExists(ltXIRW, table, false)) {
    // No other session can lock records of the table now. The address is
    // stored all the same, so that it is right when the covering lock is
    // released and the record lock gets its byte.
    TableLocksFile.WriteRecordID(SessionID, RecordID);
    list->AddLock(ltU, table, false, true);
    return true;
  }
  // Under the session's own XIRW lock no other session holds or gets ltX on
  // the table: the claim needs no guard (see the file comment).
  const bool unguarded = list->HasPhysicalLock(ltXIRW, table);
  for (int32_t attempt = 0; attempt < Wait.TryCount; ++attempt) {
    if (unguarded) {
      if (TryLockRecord(*list, TableLocksFile, SessionID, RecordID)) return true;
    } else if (TableLocksFile.LockFile()) {
      bool taken = false;
      try {
        taken = TryLockRecord(*list, TableLocksFile, SessionID, RecordID);
      } catch (...) {
        TableLocksFile.UnlockFile();
        throw;
      }
      TableLocksFile.UnlockFile();
      if (taken) return true;
    }
    Pause(cs, static_cast<uint32_t>(std::max(Wait.DelayMS, 0)));
    if (TClock::now() - start >= limit) break;
  }
  return false;
}

bool TVLMDatabaseTableLockManager::TryLockRecord(TVLMTableLockList& List, TVLMTableLocksFile& File,
                                                 int32_t SessionID, const TVLMPageItemID& RecordID) {
  const int32_t table = File.StartPageNo();
  const bool parked = List.IsRecordByteParked(table);
  if (!File.ClaimRecord(SessionID, RecordID, parked)) throw EVLMException(20205, "Cannot lock record");
  List.SetRecordByteParked(table, false);
  const auto giveBack = [&] {
    if (parked) {
      File.StoreRecordID(SessionID, TVLMTableLocksFile::NoRecordID);
      List.SetRecordByteParked(table, true);
    } else if (!File.UnlockRecord(SessionID, RecordID)) {
      throw EVLMException(20206, "Cannot unlock record");
    }
  };
  bool refused = true;
  try {
    refused = File.IsRecordLockedByAnyOtherSession(SessionID, RecordID);
  } catch (...) {
    try {
      giveBack();
    } catch (...) {
    }
    throw;
  }
  if (refused) {
    giveBack();
    return false;
  }
  List.AddLock(ltU, table, true, true);
  return true;
}

void TVLMDatabaseTableLockManager::DropParkedRecordByte(TVLMTableLockList& List, TVLMTableLocksFile& File,
                                                        int32_t SessionID) {
  const int32_t table = File.StartPageNo();
  if (!List.IsRecordByteParked(table)) return;
  List.SetRecordByteParked(table, false);
  if (!File.UnlockRecord(SessionID, TVLMTableLocksFile::NoRecordID)) throw EVLMException(20206, "Cannot unlock record");
}

bool TVLMDatabaseTableLockManager::UnlockRecord(int32_t SessionID, TVLMTableLocksFile& TableLocksFile,
                                                const TVLMPageItemID& RecordID) {
  TCSectLock cs(FCSect);
  TVLMTableLockList* list = SessionList(SessionID);
  const int32_t table = TableLocksFile.StartPageNo();
  if (!list || !list->LockExists(ltU, table)) return false;
  bool physical = false;
  list->RemoveLock(ltU, table, physical, false);
  if (!physical) return true;
  if (list->HasPhysicalLock(ltXIRW, table) && !list->LockExists(ltX, table) &&
      !list->WeakerNonPhysicalLockExists(ltU, table)) {
    // Parked: the next record lock of the transaction needs no byte then.
    try {
      TableLocksFile.StoreRecordID(SessionID, TVLMTableLocksFile::NoRecordID);
    } catch (...) {
      list->AddLock(ltU, table, true, true);
      throw;
    }
    list->SetRecordByteParked(table, true);
    return true;
  }
  bool released = false;
  bool done;
  try {
    // As for a table lock, only covered locks taking their bytes need the
    // guard. The stored address may stay: a slot whose byte is free names
    // no record.
    const bool skipGuard = list->LockExists(ltX, table) || !list->WeakerNonPhysicalLockExists(ltU, table);
    done = RunUnderGuard(TableLocksFile, skipGuard, cs, [&] {
      // An IS lock taken while the record lock covered it gets its byte
      // before the record byte goes.
      GiveBytesToWeakerLocks(*list, ltU, TableLocksFile, SessionID);
      released = TableLocksFile.UnlockRecord(SessionID, RecordID);
    });
  } catch (...) {
    list->AddLock(ltU, table, true, true);
    throw;
  }
  if (!done || !released) list->AddLock(ltU, table, true, true);
  if (done && !released) throw EVLMException(20206, "Cannot unlock record");
  return done;
}

bool TVLMDatabaseTableLockManager::IsRecordLocked(int32_t SessionID, TVLMTableLocksFile& TableLocksFile,
                                                  const TVLMPageItemID& RecordID) {
  TCSectLock cs(FCSect);
  return TableLocksFile.IsRecordLockedByAnyOtherSession(SessionID, RecordID);
}

TVLMTableLocksFile& TVLMDatabaseTableLockManager::TransactionLocksFile(int32_t SessionID, int32_t StartPageNo) {
  auto& opened = FTransactionLocksFiles[static_cast<size_t>(SessionID)];
  std::unique_ptr<TVLMTableLocksFile>& file = opened[StartPageNo];
  if (!file) {
    auto fresh = std::make_unique<TVLMTableLocksFile>(LPageManager);
    try {
      fresh->OpenFile(StartPageNo);
    } catch (...) {
      opened.erase(StartPageNo);
      throw;
    }
    file = std::move(fresh);
  }
  return *file;
}

bool TVLMDatabaseTableLockManager::AddRWLocksBeforeCommit(int32_t SessionID) {
  TCSectLock cs(FCSect);
  TVLMTableLockList* list = SessionList(SessionID);
  if (!list || list->Count() == 0) return true;
  ForgetTransactionLocksFiles(SessionID);
  std::vector<TVLMTableLockList::TEntry> entries;
  for (int32_t i = 0; i < list->Count(); ++i) entries.push_back(list->Items(i));
  bool ok = true;
  for (const auto& e : entries) {
    if (e.LockType != ltXIRW || list->StrongerLockExists(ltRW, e.LocksFilePageNo)) continue;
    if (!LockTable(SessionID, ltRW, TransactionLocksFile(SessionID, e.LocksFilePageNo), VLMTransactionLockWait, true,
                   true)) {
      ok = false;
      break;
    }
  }
  if (ok) return true;
  TFinally forget([&] { ForgetTransactionLocksFiles(SessionID); });
  std::vector<int32_t> tables;
  for (int32_t i = 0; i < list->Count(); ++i)
    if (list->Items(i).LockType == ltRW) tables.push_back(list->Items(i).LocksFilePageNo);
  for (int32_t table : tables) {
    UnlockTable(SessionID, ltRW, TransactionLocksFile(SessionID, table), false, false);
    if (list->LockExists(ltRW, table)) throw EVLMException(20234, "Some table locks still exist");
  }
  return false;
}

bool TVLMDatabaseTableLockManager::AddSIRWLocksForLockedRecords(int32_t SessionID) {
  TVLMTableLockList* list = SessionList(SessionID);
  if (!list || list->Count() == 0) return true;
  std::vector<int32_t> tables;
  for (int32_t i = 0; i < list->Count(); ++i)
    if (list->Items(i).LockType == ltU) tables.push_back(list->Items(i).LocksFilePageNo);
  for (int32_t table : tables) {
    if (!list->LockExists(ltSIRW, table) &&
        !LockTable(SessionID, ltSIRW, TransactionLocksFile(SessionID, table), VLMTransactionLockWait, true, true))
      return false;
  }
  return true;
}

void TVLMDatabaseTableLockManager::ForgetTransactionLocksFiles(int32_t SessionID) {
  TCSectLock cs(FCSect);
  if (SessionID >= 0 && SessionID < FMaxSessionCount) FTransactionLocksFiles[static_cast<size_t>(SessionID)].clear();
}

bool TVLMDatabaseTableLockManager::ClearTransactionLocks(int32_t SessionID) {
  TCSectLock cs(FCSect);
  TVLMTableLockList* list = SessionList(SessionID);
  if (!list) return true;
  TFinally forget([&] { ForgetTransactionLocksFiles(SessionID); });
  const bool result = AddSIRWLocksForLockedRecords(SessionID);
  if (result) {
    std::vector<std::pair<TVLMLockType, int32_t>> held;
    for (int32_t i = 0; i < list->Count(); ++i)
      if (list->Items(i).LockType == ltXIRW || list->Items(i).LockType == ltRW)
        held.emplace_back(list->Items(i).LockType, list->Items(i).LocksFilePageNo);
    for (const auto& [type, table] : held) {
      UnlockTable(SessionID, type, TransactionLocksFile(SessionID, table), false, true);
    }
  }
  return result;
}

}  // namespace vlm
