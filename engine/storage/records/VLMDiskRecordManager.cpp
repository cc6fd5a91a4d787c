#include "engine/storage/records/VLMDiskRecordManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/btree/VLMBTreePageIndex.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMFreeSpaceManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"
#include "engine/storage/records/VLMRecordPage.h"

namespace vlm {

namespace {

constexpr int32_t EngineSessionID = -2;
// The record pages a walk in physical order reads in one go (256 KiB of
// 4 KiB pages).
constexpr int32_t kReadAheadPages = 64;

// Shared by every record manager of the process, so that a serial is never
// handed out twice, not even to a manager that takes a freed one's place.
std::atomic<uint64_t> LastChangeSerial{0};

}  // namespace

TVLMDiskRecordManager::TVLMDiskRecordManager(TVLMDiskPageManager* PageManager, TVLMBaseFieldManager* FieldManager,
                                             TVLMInternalDBTransactedAccessFile* MostUpdatedFile, int32_t TableID)
    : FRecordPageIndex(std::make_unique<TVLMBTreeRecordPageIndex>(PageManager)),
      LPageManager(PageManager),
      LFieldManager(FieldManager),
      LMostUpdatedFile(MostUpdatedFile),
      FTableID(TableID) {}

void TVLMDiskRecordManager::NoteChange() { FListSerial = FChangeSerial = ++LastChangeSerial; }

void TVLMDiskRecordManager::NoteRecordsChanged() { FChangeSerial = ++LastChangeSerial; }

TVLMDiskRecordManager::~TVLMDiskRecordManager() { GlobalMemoryManager().FreeAndNillMem(FTempDiskRecordBuffer); }

void TVLMDiskRecordManager::Init(int32_t aRecordBufferSize, int32_t DiskRecordBufferSize, int32_t FieldCount) {
  (void)FieldCount;  // the most-updated file takes its counter count from the field manager
  const int32_t maxRecords = CalcMaxRecordsOnPage(LPageManager->PageDataSize(), DiskRecordBufferSize);
  if (maxRecords <= 0) {
    throw EVLMException(20174,
                        "Cannot create table. Record is too large to fit in current database page. Please increase "
                        "page size of database file or decrease record size");
  }
  GlobalMemoryManager().FreeAndNillMem(FTempDiskRecordBuffer);
  FTempDiskRecordBuffer = GlobalMemoryManager().AllocMemAs<uint8_t>(DiskRecordBufferSize);
  RecordBufferSize = aRecordBufferSize;
  FDiskRecordBufferSize = DiskRecordBufferSize;
  FMaxRecordsOnPage = maxRecords;
  FRecordPageIndex->SetMaxRecordsOnPage(maxRecords);
  RecordCount = 0;
  TableState = 0;
  NoteChange();
}

void TVLMDiskRecordManager::CheckInitialized() const {
  if (!FTempDiskRecordBuffer) throw EVLMException(20135, "Nil pointer occured");
}

// --------------------------------------------------------------- metadata

void TVLMDiskRecordManager::LoadMetadata(plat::os::TStream& Stream) {
  int32_t rootPageNo = -1;
  ReadStreamChecked(&rootPageNo, 4, Stream, 30560);
  FRecordPageIndex->OpenIndex(rootPageNo);
  NoteChange();
}

void TVLMDiskRecordManager::SaveMetadata(plat::os::TStream& Stream) const {
  const int32_t rootPageNo = FRecordPageIndex->RootPageNo();
  WriteStreamChecked(&rootPageNo, 4, Stream, 30561);
}

void TVLMDiskRecordManager::CreateRecordPageIndex() { FRecordPageIndex->CreateIndex(EngineSessionID); }

void TVLMDiskRecordManager::LoadMostUpdated(const uint8_t* Buf, int32_t BufSize, int32_t& Offset) {
  if (Offset < 0 || int64_t{Offset} + 8 > BufSize) throw EVLMException(20164, "Invalid table header data");
  int32_t state;
  uint32_t count;
  std::memcpy(&state, Buf + Offset, 4);
  std::memcpy(&count, Buf + Offset + 4, 4);
  TableState = state;
  RecordCount = count;
  Offset += 8;
  NoteChange();
}

void TVLMDiskRecordManager::SaveMostUpdated(uint8_t* Buf, int32_t BufSize, int32_t& Offset) const {
  if (Offset < 0 || int64_t{Offset} + 8 > BufSize) throw EVLMException(20164, "Invalid table header data");
  const uint32_t count = static_cast<uint32_t>(RecordCount);  // only the low half is kept
  std::memcpy(Buf + Offset, &TableState, 4);
  std::memcpy(Buf + Offset + 4, &count, 4);
  Offset += 8;
}

void TVLMDiskRecordManager::SaveMostUpdatedFile(int32_t SessionID) {
  std::vector<uint8_t> buf(static_cast<size_t>(MostUpdatedFileSize()));
  const int32_t size = static_cast<int32_t>(buf.size());
  int32_t offset = 0;
  LFieldManager->SaveMostUpdated(buf.data(), size, offset);
  SaveMostUpdated(buf.data(), size, offset);
  LMostUpdatedFile->WriteFile(SessionID, buf.data(), offset, 0, 0);
}

void TVLMDiskRecordManager::LoadMostUpdatedFile(int32_t SessionID, bool SynchronizeAllowed) {
  const std::vector<uint8_t> buf = LMostUpdatedFile->ReadAll(SessionID, SynchronizeAllowed);
  const int32_t size = static_cast<int32_t>(buf.size());
  int32_t offset = 0;
  LFieldManager->LoadMostUpdated(buf.data(), size, offset);
  LoadMostUpdated(buf.data(), size, offset);
}

// ------------------------------------------------------------------ pages

TVLMPage* TVLMDiskRecordManager::TakePage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize) {
  return LPageManager->GetPage(SessionID, PageNo, PageType, Synchronize);
}

bool TVLMDiskRecordManager::PageChecksRelaxed() const {
  // While a damaged database is rebuilt, and in files of old engines whose
  // page headers cannot be trusted, every page counts.
  const TVLMDatabaseFreeSpaceManager* fsm = LPageManager->FreeSpaceManager();
  return (fsm && fsm->SuppressDBHeaderErrors()) || LPageManager->DBHeader()->Version < VLMMinimumCleanVersion;
}

bool TVLMDiskRecordManager::IsRecordPage(const TVLMPage* Page) const {
  return PageChecksRelaxed() || IsOwnRecordPage(Page);
}

bool TVLMDiskRecordManager::IsOwnRecordPage(const TVLMPage* Page) const {
  const TVLMDiskPageHeader* h = Page->PageHeader();
  return h->State <= VLMStateWrapLimit && h->PageType == ptTableRecord && h->ObjectID == FTableID;
}

void TVLMDiskRecordManager::CheckListedPage(const TVLMPage* Page) const {
  if (IsRecordPage(Page)) return;
  const TVLMDiskPageHeader* h = Page->PageHeader();
  if (h->PageType != ptTableRecord)
    throw EVLMException(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                        {static_cast<int>(ptTableRecord), static_cast<int>(h->PageType)});
  throw EVLMException(20153, "Invalid record page. Possible data corruption. PageNo: %d, table id %d, found %d",
                      {Page->PageNo(), FTableID, h->ObjectID});
}

bool TVLMDiskRecordManager::ReadRecord(const TVLMSmallRecordPage& Page, const TVLMPageItemID& RecordID,
                                       uint8_t* RecordBuffer) {
  if (!Page.GetRecordBuffer(RecordID, FTempDiskRecordBuffer)) return false;
  if (RecordBuffer) LFieldManager->DiskRecordBufferToMemRecordBuffer(FTempDiskRecordBuffer, RecordBuffer);
  return true;
}

bool TVLMDiskRecordManager::ListedPageBeside(int32_t SessionID, int32_t PageNo, bool Forward,
                                             int32_t& NeighbourPageNo) {
  TVLMBTreeRecordPageIndex& list = *FRecordPageIndex;
  // The list is ordered by page number: a step that does not go beyond
  // where it started means a damaged list, and a walk on would not end.
  const auto step = [&](int32_t From, int32_t& To) {
    if (!(Forward ? list.GetNextRecordPage(SessionID, From, To) : list.GetPriorRecordPage(SessionID, From, To)))
      return false;
    if (Forward ? To <= From : To >= From) RaiseDamagedIndexPage(To);
    return true;
  };
  try {
    return step(PageNo, NeighbourPageNo);
  } catch (const EVLMException& e) {
    if (e.NativeError() != (Forward ? 20104 : 20105)) throw;
  }
  // The page has left the list (its last record was deleted, or it was
  // freed meanwhile): walk the list from the end behind it to the first
  // listed page beyond its number.
  int32_t page;
  if (!(Forward ? list.GetFirstRecordPage(SessionID, page) : list.GetLastRecordPage(SessionID, page))) return false;
  while (Forward ? page <= PageNo : page >= PageNo) {
    int32_t beside;
    if (!step(page, beside)) return false;
    page = beside;
  }
  NeighbourPageNo = page;
  return true;
}

// --------------------------------------------------------------- records

bool TVLMDiskRecordManager::PageForNewRecord(int32_t SessionID, int32_t& PageNo, TVLMKeyPath& Position,
                                             TVLMHeldListEntry& Held) {
  // The list is as the last add left it only while no other change of this
  // table's records (its serial), no commit but the session's own, no
  // cancel or dropped cache (the session's view of the pages) and no other
  // session came between.
  if (FLastAdd.Position && FLastAdd.SessionID == SessionID && FLastAdd.ListSerial == FListSerial &&
      LPageManager->ViewStands(SessionID, FLastAdd.PageChanges) &&
      FRecordPageIndex->StillPageForNewRecord(SessionID, FLastAdd.PageNo, *FLastAdd.Position, &Held)) {
    // The held leaf counts the record: the position itself is not needed.
    PageNo = FLastAdd.PageNo;
    return true;
  }
  ++FPlaceSearches;
  return FRecordPageIndex->FindPageForNewRecord(SessionID, PageNo, &Position);
}

bool TVLMDiskRecordManager::AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) {
  int32_t newPageNo = -1;
  try {
    CheckInitialized();
    int32_t pageNo;
    TVLMPage* page;
    // Where the page's count lies in the list, so that counting the record
    // takes that leaf again instead of searching the list from its root
    // (or keeps it taken, when the last add's leaf answered).
    TVLMKeyPath listed;
    TVLMHeldListEntry held;
    if (PageForNewRecord(SessionID, pageNo, listed, held)) {
      page = TakePage(SessionID, pageNo, ptTableRecord);
    } else {
      page = LPageManager->AddPage(SessionID, ptTableRecord);
      page->PageHeader()->ObjectID = FTableID;
      newPageNo = page->PageNo();
    }
    TVLMPageHandle take(LPageManager, page);
    // A cached page is handed out without a type check: a damaged list must
    // not make another page receive the record.
    if (!IsRecordPage(page)) return false;
    LFieldManager->MemRecordBufferToDiskRecordBuffer(RecordBuffer, FTempDiskRecordBuffer);
    TVLMSmallRecordPage view(page, FDiskRecordBufferSize, FMaxRecordsOnPage);
    TVLMPageItemID id{};
    view.AddRecord(FTempDiskRecordBuffer, id);
    try {
      if (held.Leaf)
        FRecordPageIndex->AddRecordHeld(held, 1);
      else if (newPageNo < 0)
        FRecordPageIndex->AddRecordAt(SessionID, id.PageNo, 1, listed);
      else
        FRecordPageIndex->AddRecord(SessionID, id.PageNo, 1);
    } catch (...) {
      // The page list does not count the record: take it off the page again.
      view.DeleteRecord(id);
      throw;
    }
    ++RecordCount;
    ++TableState;
    NoteChange();
    if (newPageNo < 0) {
      // A record counted on the held leaf went where the last add's position
      // already names.
      if (!held.Leaf) {
        if (!FLastAdd.Position) FLastAdd.Position = std::make_unique<TVLMKeyPath>();
        FLastAdd.Position->Assign(listed);
        FLastAdd.SessionID = SessionID;
        FLastAdd.PageNo = id.PageNo;
      }
      FLastAdd.ListSerial = FListSerial;
      FLastAdd.PageChanges = LPageManager->ChangeCount();
    }
    RecordID = id;
    return true;
  } catch (...) {
    // A page allocated for this record alone is given back.
    if (newPageNo >= 0) {
      try {
        LPageManager->RemovePage(SessionID, newPageNo);
      } catch (...) {
      }
    }
    return false;
  }
}

bool TVLMDiskRecordManager::UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TVLMPageItemID& RecordID) {
  CheckInitialized();
  TVLMPageHandle take(LPageManager, TakePage(SessionID, RecordID.PageNo, ptTableRecord));
  // A page that no longer belongs to this table is never written.
  if (!IsRecordPage(take.Get())) return false;
  TVLMSmallRecordPage view(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  if (!view.IsSlotUsed(RecordID.PageItemNo)) return false;
  LFieldManager->MemRecordBufferToDiskRecordBuffer(RecordBuffer, FTempDiskRecordBuffer);
  view.UpdateRecord(FTempDiskRecordBuffer, RecordID);
  ++TableState;
  NoteRecordsChanged();
  return true;
}

bool TVLMDiskRecordManager::DeleteRecord(int32_t SessionID, TVLMPageItemID& RecordID) {
  CheckInitialized();
  const int32_t pageNo = RecordID.PageNo;
  TVLMPageHandle take(LPageManager, TakePage(SessionID, pageNo, ptTableRecord));
  if (!IsRecordPage(take.Get())) return false;
  TVLMSmallRecordPage view(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  if (!view.IsSlotUsed(RecordID.PageItemNo)) return false;
  const int32_t left = static_cast<int32_t>(view.RecordCount()) - 1;
  // The page list first: when it refuses, the page is left as it was.
  TLastAdd& last = FLastDelete;
  if (!last.Position) last.Position = std::make_unique<TVLMKeyPath>();
  const bool kept = last.SessionID == SessionID && last.PageNo >= 0 && last.ListSerial == FListSerial &&
                    last.PageChanges == LPageManager->ChangeCount();
  if (!kept) last.Position->Clear();
  last.PageNo = -1;
  FRecordPageIndex->DeleteRecord(SessionID, pageNo, left, last.Position.get());
  view.DeleteRecord(RecordID);
  --RecordCount;
  ++TableState;
  const uint64_t before = FChangeSerial;
  NoteChange();
  NoteOwnDelete(SessionID, before, RecordID);
  if (last.Position->Count > 0) {
    last.SessionID = SessionID;
    last.PageNo = pageNo;
    last.ListSerial = FListSerial;
    last.PageChanges = LPageManager->ChangeCount();
  }
  take.Reset();
  // An empty page is freed at the session's next commit.
  if (left == 0) LPageManager->RemovePage(SessionID, pageNo);
  return true;
}

bool TVLMDiskRecordManager::NextRecordOnPage(int32_t SessionID, TVLMPageItemID& RecordID) {
  CheckInitialized();
  TVLMPageHandle take(LPageManager, TakePage(SessionID, RecordID.PageNo, ptAnyPage));
  if (!IsRecordPage(take.Get())) return false;
  return TVLMSmallRecordPage(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage).GetNextRecordID(RecordID);
}

// ------------------------------------------------------------ navigation

void TVLMDiskRecordManager::ReadEdgeSlot(const TVLMSmallRecordPage& Page, bool First, int32_t NotReadCode,
                                         TVLMNavigationInfo& Info) {
  TVLMPageItemID id{};
  if (First) {
    Page.GetFirstRecordID(id);
  } else {
    Page.GetLastRecordID(id);
  }
  if (!ReadRecord(Page, id, Info.RecordBuffer)) throw EVLMException(NotReadCode, "Record not found");
  Info.RecordID = id;
}

TVLMGetRecordResult TVLMDiskRecordManager::ReadEdgeRecord(int32_t SessionID, TVLMNavigationInfo& Info, bool First) {
  int32_t pageNo;
  const bool found = First ? FRecordPageIndex->GetFirstRecordPage(SessionID, pageNo)
                           : FRecordPageIndex->GetLastRecordPage(SessionID, pageNo);
  if (!found) return grrError;
  TVLMPageHandle take(LPageManager, TakePage(SessionID, pageNo, ptAnyPage));
  // A listed page that is not a record page of this table: the list is
  // damaged, and the table must not read as ending here.
  CheckListedPage(take.Get());
  ReadEdgeSlot(TVLMSmallRecordPage(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage), First,
               First ? 20146 : 20148, Info);
  return grrOK;
}

TVLMGetRecordResult TVLMDiskRecordManager::ReadStepRecord(int32_t SessionID, TVLMNavigationInfo& Info,
                                                          bool Forward) {
  const int32_t pageNo = Info.RecordID.PageNo;
  {
    TVLMPageHandle take(LPageManager, TakePage(SessionID, pageNo, ptAnyPage));
    if (IsRecordPage(take.Get())) {
      TVLMSmallRecordPage view(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
      TVLMPageItemID id = Info.RecordID;
      if (Forward ? view.GetNextRecordID(id) : view.GetPriorRecordID(id)) {
        if (!ReadRecord(view, id, Info.RecordBuffer)) throw EVLMException(Forward ? 20145 : 20147, "Record not found");
        Info.RecordID = id;
        return grrOK;
      }
    }
  }
  // No record beyond this one on its page, or the page was freed meanwhile:
  // the neighbouring record page by number goes on.
  int32_t besidePageNo;
  if (!ListedPageBeside(SessionID, pageNo, Forward, besidePageNo)) return Forward ? grrEOF : grrBOF;
  TVLMPageHandle take(LPageManager, TakePage(SessionID, besidePageNo, ptAnyPage));
  const int32_t notRead = Forward ? 20146 : 20148;
  CheckListedPage(take.Get());
  ReadEdgeSlot(TVLMSmallRecordPage(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage), Forward, notRead, Info);
  return grrOK;
}

bool TVLMDiskRecordManager::MayRememberRecords() const {
  // Another process's commit reaches this cache only when a later check
  // of the file finds it; until then a remembered row could be one it
  // changed.
  return !FChangingInPlace && (!LPageManager->MultiUser() || LPageManager->Exclusive());
}

bool TVLMDiskRecordManager::RecallRecord(int32_t SessionID, const TVLMPageItemID& RecordID, uint8_t* RecordBuffer) {
  const TRecordMemory& m = FLastRead;
  if (!m.Valid || m.SessionID != SessionID || m.RecordID.PageNo != RecordID.PageNo ||
      m.RecordID.PageItemNo != RecordID.PageItemNo || m.ChangeSerial != FChangeSerial ||
      m.PageChanges != LPageManager->ChangeCount())
    return false;
  if (RecordBuffer) std::memcpy(RecordBuffer, m.Record.data(), m.Record.size());
  ++FRecalledRecords;
  return true;
}

void TVLMDiskRecordManager::RememberRecord(int32_t SessionID, const TVLMPageItemID& RecordID,
                                           const uint8_t* RecordBuffer) {
  TRecordMemory& m = FLastRead;
  m.Valid = false;
  if (!RecordBuffer) return;
  // The memory form's size, as the decode fills it.
  const auto size = static_cast<size_t>(RecordBufferSize);
  if (m.Record.size() != size) m.Record.resize(size);
  std::memcpy(m.Record.data(), RecordBuffer, size);
  m.SessionID = SessionID;
  m.RecordID = RecordID;
  m.ChangeSerial = FChangeSerial;
  m.PageChanges = LPageManager->ChangeCount();
  m.Valid = true;
}

void TVLMDiskRecordManager::NoteOwnDelete(int32_t SessionID, uint64_t Before, const TVLMPageItemID& RecordID) {
  TOwnDeletes& run = FOwnDeletes;
  const uint64_t pages = LPageManager->ChangeCount();
  if (run.SessionID == SessionID && run.To == Before && run.PageChanges == pages) {
    if (CompareRecordID(RecordID, run.Highest) > 0) run.Highest = RecordID;
  } else {
    run.SessionID = SessionID;
    run.From = Before;
    run.PageChanges = pages;
    run.Highest = RecordID;
  }
  run.To = FChangeSerial;
}

bool TVLMDiskRecordManager::KeepRecordAsRead(int32_t SessionID, const TVLMPageItemID& RecordID,
                                             const uint8_t* Image, uint64_t Serial, uint64_t PageChanges) {
  // A store that counts no records answers no read (GetRecordBuffer).
  if (!Image || RecordCount == 0 || !MayRememberRecords() || PageChecksRelaxed() ||
      PageChanges != LPageManager->ChangeCount())
    return false;
  if (Serial != FChangeSerial) {
    // Serials only grow: a run that began at or before the read and still
    // ends now holds every change since the read.
    const TOwnDeletes& run = FOwnDeletes;
    if (run.SessionID != SessionID || run.PageChanges != PageChanges || run.From > Serial ||
        run.To != FChangeSerial || CompareRecordID(RecordID, run.Highest) <= 0)
      return false;
  }
  RememberRecord(SessionID, RecordID, Image);
  return true;
}

TVLMGetRecordResult TVLMDiskRecordManager::ReadCurrentRecord(int32_t SessionID, TVLMNavigationInfo& Info) {
  const bool memory = MayRememberRecords();
  if (memory && RecallRecord(SessionID, Info.RecordID, Info.RecordBuffer)) return grrOK;
  TVLMPageHandle take(LPageManager, TakePage(SessionID, Info.RecordID.PageNo, ptAnyPage));
  if (!IsRecordPage(take.Get())) return grrError;
  TVLMSmallRecordPage view(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  if (!ReadRecord(view, Info.RecordID, Info.RecordBuffer)) return grrError;
  // A page taken only because repair or an old file relaxes the check is
  // read each time: the check may answer otherwise next time.
  if (memory && IsOwnRecordPage(take.Get())) RememberRecord(SessionID, Info.RecordID, Info.RecordBuffer);
  return grrOK;
}

void TVLMDiskRecordManager::GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  CheckInitialized();
  TVLMNavigationInfo& info = NavigationInfo;
  const TVLMGetRecordMode mode = info.GetRecordMode;
  TVLMGetRecordResult result;
  if (RecordCount == 0) {
    result = grrEOF;
  } else if (info.FirstPosition) {
    result = mode == grmCurrent ? grrError : mode == grmPrior ? grrBOF : ReadEdgeRecord(SessionID, info, true);
  } else if (info.LastPosition) {
    result = mode == grmCurrent ? grrError : mode == grmNext ? grrEOF : ReadEdgeRecord(SessionID, info, false);
  } else if (mode != grmCurrent) {
    result = ReadStepRecord(SessionID, info, mode == grmNext);
  } else {
    result = ReadCurrentRecord(SessionID, info);
  }
  info.GetRecordResult = result;
  if (result == grrOK) {
    info.FirstPosition = false;
    info.LastPosition = false;
  }
}

int32_t TVLMDiskRecordManager::CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) {
  if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
  if (RecordID1.PageItemNo != RecordID2.PageItemNo) return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
  return 0;
}

int64_t TVLMDiskRecordManager::GetApproximateRecNo(int32_t SessionID, const TVLMPageItemID& RecordID) {
  (void)SessionID;
  (void)RecordID;
  return RecordCount / 2;
}

namespace {

std::vector<TColumnPlace> ColumnPlaces(const TVLMFieldDefs& Defs, const std::vector<int32_t>& FieldNos) {
  std::vector<TColumnPlace> places;
  for (const int32_t no : FieldNos) {
    const TVLMFieldDef& def = *Defs.GetFieldDef(no);
    places.push_back({static_cast<size_t>(def.MemoryOffset), static_cast<size_t>(def.DiskOffset),
                      static_cast<size_t>(def.DiskDataSize),
                      static_cast<size_t>(std::max(def.MemoryDataSize - def.DiskDataSize, 0))});
  }
  return places;
}

// The null bits and the listed columns only (none of them a BLOB), as the
// whole conversion fills them: the stored bytes, then zeros to the column's
// memory size. The record's other columns keep what they held.
void DiskColumnsToMemRecord(size_t NullBitsSize, const uint8_t* Disk, uint8_t* Mem,
                            const std::vector<TColumnPlace>& Places) {
  std::memcpy(Mem, Disk, NullBitsSize);
  for (const TColumnPlace& at : Places) {
    std::memcpy(Mem + at.MemoryOffset, Disk + at.DiskOffset, at.DiskSize);
    if (at.Padding) std::memset(Mem + at.MemoryOffset + at.DiskSize, 0, at.Padding);
  }
}


}  // namespace

namespace {

// Whether 64 bytes at A and B agree, compared 16 at a time.
bool Same64(const uint8_t* A, const uint8_t* B) {
#if defined(__SSE2__)
  auto equal = [&](size_t At) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(A + At)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + At)));
  };
  const __m128i all = _mm_and_si128(_mm_and_si128(equal(0), equal(16)), _mm_and_si128(equal(32), equal(48)));
  return _mm_movemask_epi8(all) == 0xFFFF;
#else
  return std::memcmp(A, B, 64) == 0;
#endif
}

}  // namespace

std::vector<TColumnPlace> JoinColumnPlaces(const std::vector<TColumnPlace>& Places) {
  std::vector<TColumnPlace> runs;
  for (const TColumnPlace& at : Places) {
    if (!runs.empty()) {
      TColumnPlace& run = runs.back();
      if (run.Padding == 0 && at.DiskOffset == run.DiskOffset + run.DiskSize &&
          at.MemoryOffset == run.MemoryOffset + run.DiskSize) {
        run.DiskSize += at.DiskSize;
        run.Padding = at.Padding;
        continue;
      }
    }
    runs.push_back(at);
  }
  return runs;
}

void DifferingSpan(const uint8_t* A, const uint8_t* B, size_t Size, size_t& From, size_t& To) {
  // Narrowed from both ends by 64, then 8 bytes, then single ones: a record
  // changed in one column mostly agrees over long stretches.
  From = 0;
  To = Size;
  while (To - From >= 64 && Same64(A + From, B + From)) From += 64;
  while (To - From >= 8 && std::memcmp(A + From, B + From, 8) == 0) From += 8;
  while (From < To && A[From] == B[From]) ++From;
  if (From == To) return;
  // Mostly the bytes that differ lie together: past the words that differ
  // from From on, all the rest is compared at once, and the end is looked
  // for from there.
  size_t end = From + 1;
  while (Size - end >= 8 && std::memcmp(A + end, B + end, 8) != 0) end += 8;
  if (std::memcmp(A + end, B + end, Size - end) == 0) To = end;
  while (To - From >= 64 && Same64(A + To - 64, B + To - 64)) To -= 64;
  while (To - From >= 8 && std::memcmp(A + To - 8, B + To - 8, 8) == 0) To -= 8;
  while (To > From && A[To - 1] == B[To - 1]) --To;
}

namespace {

// The null bits and every column of a record as runs of bytes that lie
// alike in both forms, for walks that convert whole records.
std::vector<TColumnPlace> WholeRecordRuns(const TVLMFieldDefs& Defs) {
  std::vector<int32_t> columns(static_cast<size_t>(Defs.Count()));
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<int32_t>(i);
  std::vector<TColumnPlace> places = ColumnPlaces(Defs, columns);
  places.insert(places.begin(), TColumnPlace{0, 0, static_cast<size_t>(Defs.NullBitsSize()), 0});
  return JoinColumnPlaces(places);
}

void DiskRunsToMemRecord(const uint8_t* Disk, uint8_t* Mem, const std::vector<TColumnPlace>& Runs) {
  for (const TColumnPlace& at : Runs) {
    std::memcpy(Mem + at.MemoryOffset, Disk + at.DiskOffset, at.DiskSize);
    if (at.Padding) std::memset(Mem + at.MemoryOffset + at.DiskSize, 0, at.Padding);
  }
}

// The whole memory record back to its disk form, run by run: what the
// whole conversion writes, without clearing the disk record first (nothing
// but the columns is written into it, so what lies between them keeps the
// zeros it was given once).
void MemRecordToDiskRuns(const uint8_t* Mem, uint8_t* Disk, const std::vector<TColumnPlace>& Runs) {
  for (const TColumnPlace& at : Runs) std::memcpy(Disk + at.DiskOffset, Mem + at.MemoryOffset, at.DiskSize);
}

}  // namespace

void TVLMDiskRecordManager::WalkRecordPages(
    int32_t SessionID, const std::function<void(TVLMSmallRecordPage& Page, const TVLMPageItemID& RecordID)>& Row,
    const std::function<void(TVLMSmallRecordPage& Page)>& PageDone) {
  int32_t pageNo;
  if (!FRecordPageIndex->GetFirstRecordPage(SessionID, pageNo)) return;
  // A table's record pages mostly lie in runs: those ahead are read a run
  // at a time rather than with a read of the file for each. Their numbers
  // come from the list's leaves a batch at a time, not from a search of the
  // list for each page.
  int32_t readAheadTo = -1;
  TListedAhead ahead;
  ahead.ListSerial = FListSerial;
  for (;;) {
    {
      if (pageNo >= readAheadTo) {
        LPageManager->ReadAhead(SessionID, pageNo, kReadAheadPages, ptTableRecord);
        readAheadTo = pageNo + kReadAheadPages;
      }
      TVLMPageHandle take(LPageManager, TakePage(SessionID, pageNo, ptAnyPage));
      CheckListedPage(take.Get());
      TVLMSmallRecordPage view(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
      TVLMPageItemID id{};
      bool more = view.RecordCount() > 0;
      if (more) view.GetFirstRecordID(id);
      while (more) {
        Row(view, id);
        more = view.GetNextRecordID(id);
      }
      if (PageDone) PageDone(view);
    }
    if (!NextListedPage(SessionID, ahead, pageNo)) return;
  }
}

bool TVLMDiskRecordManager::NextListedPage(int32_t SessionID, TListedAhead& Ahead, int32_t& PageNo) {
  // The page list is ordered by page number, and 64 record pages are read
  // ahead: a batch of as many pages costs one search and a leaf or two.
  constexpr size_t kListBatch = kReadAheadPages;
  if (Ahead.ListSerial != FListSerial) {
    // The list changed meanwhile (PageNo may have left it): one step as
    // ever, the next batch read after where it lands.
    Ahead.Pages.clear();
    Ahead.At = 0;
    Ahead.ListSerial = FListSerial;
    return ListedPageBeside(SessionID, PageNo, true, PageNo);
  }
  if (Ahead.At == Ahead.Pages.size()) {
    // PageNo was listed when the list last changed: it is listed still.
    FRecordPageIndex->GetNextRecordPages(SessionID, PageNo, kListBatch, Ahead.Pages);
    Ahead.At = 0;
    if (Ahead.Pages.empty()) return false;
  }
  const int32_t next = Ahead.Pages[Ahead.At++];
  // A step that does not go beyond where it started means a damaged list,
  // and a walk on would not end.
  if (next <= PageNo) RaiseDamagedIndexPage(next);
  PageNo = next;
  return true;
}

void TVLMDiskRecordManager::ForEachRecord(int32_t SessionID, uint8_t* RecordBuffer,
                                          const std::function<void(const TVLMPageItemID& RecordID)>& Visit,
                                          const std::vector<int32_t>* Columns) {
  CheckInitialized();
  if (RecordCount == 0) return;
  const TVLMFieldDefs& defs = LFieldManager->FieldDefs;
  const size_t nullBits = static_cast<size_t>(defs.NullBitsSize());
  const std::vector<TColumnPlace> places = Columns ? ColumnPlaces(defs, *Columns) : std::vector<TColumnPlace>{};
  WalkRecordPages(SessionID, [&](TVLMSmallRecordPage& Page, const TVLMPageItemID& RecordID) {
    if (Columns) {
      const uint8_t* stored = Page.RecordData(RecordID);
      if (!stored) throw EVLMException(20145, "Record not found");
      DiskColumnsToMemRecord(nullBits, stored, RecordBuffer, places);
    } else if (!ReadRecord(Page, RecordID, RecordBuffer)) {
      throw EVLMException(20145, "Record not found");
    }
    Visit(RecordID);
  });
}

void TVLMDiskRecordManager::ForEachRecordHolding(int32_t SessionID, uint8_t* RecordBuffer,
                                                 const std::vector<int32_t>& Columns,
                                                 const std::function<void(const TVLMPageItemID& RecordID)>& Visit) {
  CheckInitialized();
  if (RecordCount == 0) return;
  const TVLMFieldDefs& defs = LFieldManager->FieldDefs;
  const size_t nullBits = static_cast<size_t>(defs.NullBitsSize());
  const std::vector<TColumnPlace> places = ColumnPlaces(defs, Columns);
  WalkRecordPages(SessionID, [&](TVLMSmallRecordPage& Page, const TVLMPageItemID& RecordID) {
    const uint8_t* stored = Page.RecordData(RecordID);
    if (!stored) throw EVLMException(20145, "Record not found");
    // The null bits lead the record in both forms, bit for bit.
    if (std::all_of(Columns.begin(), Columns.end(), [&](int32_t Column) { return GetBufferBit(Column, stored); }))
      return;
    DiskColumnsToMemRecord(nullBits, stored, RecordBuffer, places);
    Visit(RecordID);
  });
}

int64_t TVLMDiskRecordManager::ChangeRecordsInPlace(
    int32_t SessionID, uint8_t* RecordBuffer,
    const std::function<const uint8_t*(const TVLMPageItemID&, const uint8_t*)>& Change) {
  CheckInitialized();
  if (RecordCount == 0) return 0;
  const auto size = static_cast<size_t>(FDiskRecordBufferSize);
  // The old bytes of each row stored, only the span that differs from its
  // new image, so that the undo of a large walk costs little memory.
  struct TKept {
    TVLMPageItemID Row;
    uint32_t From, Length;
    size_t At;
  };
  std::vector<TKept> kept;
  std::vector<uint8_t> oldBytes;
  FLastRead.Valid = false;
  FChangingInPlace = true;
  const TFinally walked([&] { FChangingInPlace = false; });
  // Every column's place, looked up once: each record goes from its page to
  // memory form and back without the whole conversion's search of the
  // layout. The buffers start cleared, as the whole conversion clears them.
  const TVLMFieldDefs& defs = LFieldManager->FieldDefs;
  const std::vector<TColumnPlace> runs = WholeRecordRuns(defs);
  std::memset(RecordBuffer, 0, static_cast<size_t>(defs.GetMemoryRecordBufferSize()));
  std::memset(FTempDiskRecordBuffer, 0, size);
  const int32_t stateBefore = TableState;
  int64_t rows = 0;
  auto giveBack = [&] {
    std::vector<uint8_t> image(size);
    size_t at = kept.size();
    while (at > 0) {
      const int32_t pageNo = kept[at - 1].Row.PageNo;
      TVLMPageHandle take(LPageManager, TakePage(SessionID, pageNo, ptAnyPage));
      TVLMSmallRecordPage view(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
      for (; at > 0 && kept[at - 1].Row.PageNo == pageNo; --at) {
        const TKept& k = kept[at - 1];
        std::memcpy(image.data(), view.RecordData(k.Row), size);
        std::memcpy(image.data() + k.From, oldBytes.data() + k.At, k.Length);
        view.UpdateRecord(image.data(), k.Row);
      }
    }
    TableState = stateBefore;
    NoteRecordsChanged();
  };
  bool changed = false;
  try {
    WalkRecordPages(
        SessionID,
        [&](TVLMSmallRecordPage& Page, const TVLMPageItemID& RecordID) {
          const uint8_t* stored = Page.RecordData(RecordID);
          if (!stored) throw EVLMException(20145, "Record not found");
          DiskRunsToMemRecord(stored, RecordBuffer, runs);
          const uint8_t* record = Change(RecordID, RecordBuffer);
          if (!record) return;
          MemRecordToDiskRuns(record, FTempDiskRecordBuffer, runs);
          size_t from, to;
          DifferingSpan(stored, FTempDiskRecordBuffer, size, from, to);
          if (from < to) {
            kept.push_back({RecordID, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from), oldBytes.size()});
            oldBytes.insert(oldBytes.end(), stored + from, stored + to);
            Page.UpdateRecord(FTempDiskRecordBuffer, RecordID);
            changed = true;
          }
          ++TableState;
          ++rows;
        },
        [&](TVLMSmallRecordPage&) {
          if (std::exchange(changed, false)) NoteRecordsChanged();
        });
  } catch (...) {
    giveBack();
    throw;
  }
  return rows;
}

void TVLMDiskRecordManager::CopyRecordPage(int32_t SessionID, int32_t PageNo, std::vector<uint8_t>& Data) {
  CheckInitialized();
  TVLMPageHandle take(LPageManager, TakePage(SessionID, PageNo, ptAnyPage));
  CheckListedPage(take.Get());
  const TVLMPage& page = *take.Get();
  Data.assign(page.PageData(), page.PageData() + page.PageDataSize());
}

bool TVLMDiskRecordManager::NextRecordInCopy(const std::vector<uint8_t>& Data, TVLMPageItemID& RecordID,
                                             uint8_t* RecordBuffer) const {
  const TVLMSmallRecordPage view(Data.data(), static_cast<int32_t>(Data.size()), RecordID.PageNo,
                                 FDiskRecordBufferSize, FMaxRecordsOnPage);
  TVLMPageItemID id = RecordID;
  if (!view.GetNextRecordID(id)) return false;
  LFieldManager->DiskRecordBufferToMemRecordBuffer(view.RecordData(id), RecordBuffer);
  RecordID = id;
  return true;
}

// ------------------------------------------------------- record numbers

void TVLMDiskRecordManager::SetRecNo(int32_t SessionID, int64_t RecNo, TVLMPageItemID& RecordID) {
  CheckInitialized();
  int32_t pageNo = -1, recNoOnPage = 0;
  FRecordPageIndex->GetRecordByRecNo(SessionID, RecNo - 1, pageNo, recNoOnPage);
  TVLMPageHandle take(LPageManager, TakePage(SessionID, pageNo, ptTableRecord));
  TVLMSmallRecordPage view(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  view.GetRecordID(recNoOnPage, RecordID);
}

void TVLMDiskRecordManager::GetRecNo(int32_t SessionID, const TVLMPageItemID& RecordID, int64_t& RecNo) {
  CheckInitialized();
  int32_t recNoOnPage = 0;
  {
    TVLMPageHandle take(LPageManager, TakePage(SessionID, RecordID.PageNo, ptTableRecord));
    TVLMSmallRecordPage view(take.Get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
    view.GetRecNoOnPage(RecordID, recNoOnPage);
  }
  FRecordPageIndex->GetRecNoByRecord(SessionID, RecordID.PageNo, recNoOnPage, RecNo);
  RecNo += 1;
}

// ------------------------------------------------------- whole table

void TVLMDiskRecordManager::Empty(int32_t SessionID) {
  int32_t pageNo;
  bool more = FRecordPageIndex->GetFirstRecordPage(SessionID, pageNo);
  TListedAhead ahead;
  ahead.ListSerial = FListSerial;
  while (more) {
    LPageManager->RemovePage(SessionID, pageNo);
    more = NextListedPage(SessionID, ahead, pageNo);
  }
  TableState = 0;
  FRecordPageIndex->EmptyIndex(SessionID);
  RecordCount = 0;
  NoteChange();
}

void TVLMDiskRecordManager::Delete(int32_t SessionID) {
  Empty(SessionID);
  FRecordPageIndex->DropIndex(SessionID);
}

void TVLMDiskRecordManager::RebuildRecordPageIndex(int32_t SessionID) {
  CheckInitialized();
  NoteChange();
  FRecordPageIndex->CreateIndex(SessionID);
  RecordCount = 0;
  TVLMDatabaseFreeSpaceManager* fsm = LPageManager->FreeSpaceManager();
  const int32_t pageCount = LPageManager->GetPageCount();
  for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    TVLMPage* page;
    try {
      page = TakePage(SessionID, pageNo, ptTableRecord);
    } catch (const EVLMException&) {
      continue;  // unreadable, or not a record page
    }
    TVLMPageHandle take(LPageManager, page);
    try {
      if (page->PageHeader()->ObjectID != FTableID || !IsRecordPage(page)) continue;
      if (fsm && !fsm->GetPageUsageFromPFS(pageNo)) continue;
      TVLMSmallRecordPage view(page, FDiskRecordBufferSize, FMaxRecordsOnPage);
      const int32_t count = static_cast<int32_t>(view.RecordCount());
      // A page left without records holds nothing to list; listing it would
      // offer navigation a page without a first record.
      if (count == 0) continue;
      FRecordPageIndex->AddRecord(SessionID, pageNo, count);
      RecordCount += count;
    } catch (const EVLMException&) {
      // A page that cannot be examined is left out.
    }
  }
}

void TVLMDiskRecordManager::ValidateRecordPageIndex(int32_t SessionID) {
  FRecordPageIndex->Validate(SessionID, RecordCount);
}

}  // namespace vlm
