/*
 * Keeps temporary records and temporary pages in memory up to a limit taken from free memory, then
 * spills to a temp file unless temp files are disabled. The record store is append-only: records
 * are numbered from 0 in order of arrival, the low numbers stay in one cache block, and later ones
 * pass through a small page buffer to the file. The page store hands low page numbers to an inner
 * memory manager and keeps the others in its file, with a bitmap and counters recording which
 * numbers are live. Limits are fixed at construction, because the place of a record or page is
 * worked out from its number.
 */
#include "engine/storage/VLMTempEngine.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"

namespace vlm {

// Gives how many items of Unit bytes fit in a tenth of the free memory. With 40,960,000 bytes free
// and a Unit of 4096 this is 1000. A negative free size counts as zero, which yields a limit of 0,
// and large results stop at INT32_MAX. Unit must not be zero.
int32_t TempMemoryLimit(int32_t Unit) {
  const int64_t free = std::max<int64_t>(GlobalMemoryManager().GetFreeMemorySize(), 0);
  return static_cast<int32_t>(std::min<int64_t>((free / 10) / Unit, INT32_MAX));
}

namespace {

std::unique_ptr<TVLMFileStream> NewTempFile() {
  return std::make_unique<TVLMFileStream>(MakeTempFileName(), VLMCreateFileMode, true);
}

}  // namespace

// ---------------------------------------------- TVLMTemporaryRecordManager

TVLMTemporaryRecordManager::TVLMTemporaryRecordManager(int32_t aRecordBufferSize, int32_t RecordsPerPage,
                                                       int32_t AllocRecordsBy, bool DisableTempFiles)
    : FRecordsPerPage(RecordsPerPage > 0 ? RecordsPerPage : 1),
      FAllocRecordsBy(AllocRecordsBy > 0 ? AllocRecordsBy : 1),
      FDisableTempFiles(DisableTempFiles) {
  if (aRecordBufferSize <= 0) throw EVLMException(10124, "Invalid record size = 0");
  RecordBufferSize = aRecordBufferSize;
  // Multiplied in 64 bits so that a product too large for FPageSize is caught before it is
  // narrowed.
  const int64_t pageSize = int64_t{FRecordsPerPage} * RecordBufferSize;
  if (pageSize > INT32_MAX) throw EVLMException(10124, "Invalid record size = %d", {aRecordBufferSize});
  FPageSize = static_cast<int32_t>(pageSize);
  FMaxCachedRecordCount = TempMemoryLimit(RecordBufferSize);
  // Allocated last: the size checks above throw while this object holds no buffer, and a
  // constructor that throws never reaches the destructor.
  FTempPage = GlobalMemoryManager().AllocMemAs<uint8_t>(FPageSize);
}

TVLMTemporaryRecordManager::~TVLMTemporaryRecordManager() {
  // An exception leaving a destructor would end the process, so errors during the release stop
  // here.
  try {
    Empty(-2);
    GlobalMemoryManager().FreeAndNillMem(FTempPage);
  } catch (...) {
  }
}

// Returns the store to its freshly built state for every session, as SessionID is ignored.
// FTempPage is kept, so records can be added again afterwards; the cache and the file are created
// anew when needed.
void TVLMTemporaryRecordManager::Empty(int32_t SessionID) {
  (void)SessionID;
  RecordCount = 0;
  TableState = 0;
  FCachedRecordCount = 0;
  FAllocatedRecordCount = 0;
  FTempPageRecordCount = 0;
  GlobalMemoryManager().FreeAndNillMem(FCache);
  FTempPageFile.reset();
}

// Appends a copy of the record and returns its number through RecordID. Failures, exceptions
// included, come back as false, and RecordCount advances only once the record is stored, so a
// failed call uses up no number.
bool TVLMTemporaryRecordManager::AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) {
  (void)SessionID;
  try {
    if (RecordBuffer == nullptr || RecordCount >= (int64_t{1} << 48)) return false;
    const int64_t recordNo = RecordCount;
    bool cached = true;
    if (FCachedRecordCount >= FAllocatedRecordCount) {
      // Without temp files the cache grows past the limit, since there is nowhere else to put
      // records.
      if (FDisableTempFiles || FAllocatedRecordCount < FMaxCachedRecordCount) {
        int64_t newCount = int64_t{FAllocatedRecordCount} + FAllocRecordsBy;
        // The last growth step is cut to the limit: with a limit of 250 and steps of 100 the cache
        // grows to 100, 200, then 250. The cache is thus exactly full when spilling starts, which
        // the file offsets rely on.
        if (!FDisableTempFiles) newCount = std::min<int64_t>(newCount, FMaxCachedRecordCount);
        if (newCount > INT32_MAX) return false;
        const int64_t bytes = newCount * RecordBufferSize;
        if (FCache == nullptr)
          FCache = GlobalMemoryManager().AllocMemAs<uint8_t>(bytes);
        else
          GlobalMemoryManager().ReallocMem(FCache, bytes, true);
        FAllocatedRecordCount = static_cast<int32_t>(newCount);
      } else {
        cached = false;
      }
    }
    if (cached) {
      std::memcpy(FCache + recordNo * RecordBufferSize, RecordBuffer, static_cast<size_t>(RecordBufferSize));
      ++FCachedRecordCount;
    } else {
      if (!FTempPageFile) FTempPageFile = NewTempFile();
      // Must run before RecordCount is raised, because the offset of the pending records is
      // counted back from it.
      WriteTempPage();
      std::memcpy(FTempPage + int64_t{FTempPageRecordCount} * RecordBufferSize, RecordBuffer,
                  static_cast<size_t>(RecordBufferSize));
      ++FTempPageRecordCount;
    }
    SetTempRecordNo(RecordID, recordNo);
    ++RecordCount;
    ++TableState;
    return true;
  } catch (...) {
    return false;
  }
}

// Writes the pending records to their slots in the file and empties the buffer; does nothing when
// none are pending.
void TVLMTemporaryRecordManager::WriteTempPage() {
  if (FTempPageRecordCount == 0) return;
  if (FTempPageRecordCount > FRecordsPerPage)
    throw EVLMException(10126, "Invalid record count = %d. Limit is %d", {FTempPageRecordCount, FRecordsPerPage});
  // The pending records are the newest ones, and file slot 0 belongs to the first record past the
  // cache limit. With a limit of 100, RecordCount 103 and one pending record, that is record 102,
  // and it goes to slot 2.
  const int64_t position = (RecordCount - FMaxCachedRecordCount - FTempPageRecordCount) * RecordBufferSize;
  if (FTempPageFile->Seek(position, soBeginning) != position)
    throw EVLMException(10128, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {position, FTempPageFile->Position(), FTempPageFile->Size()});
  const int32_t count = FTempPageRecordCount * RecordBufferSize;
  if (FTempPageFile->Write(FTempPage, count) != count) throw EVLMException(10125, "Error writing to stream");
  FTempPageRecordCount = 0;
}

// Copies one record into Buffer, choosing cache or file by its number alone. Throws when the
// record cannot be delivered whole.
void TVLMTemporaryRecordManager::ReadRecord(int64_t RecordNo, uint8_t* Buffer) {
  if (FDisableTempFiles || RecordNo < FMaxCachedRecordCount) {
    if (Buffer == nullptr || RecordNo < 0 || RecordNo >= FCachedRecordCount)
      throw EVLMException(10127, "Error retrieving record");
    std::memcpy(Buffer, FCache + RecordNo * RecordBufferSize, static_cast<size_t>(RecordBufferSize));
    return;
  }
  if (Buffer == nullptr || !FTempPageFile) throw EVLMException(10127, "Error retrieving record");
  // The wanted record may still sit in the page buffer, so that is written out before the file is
  // read.
  WriteTempPage();
  const int64_t position = (RecordNo - FMaxCachedRecordCount) * RecordBufferSize;
  if (FTempPageFile->Seek(position, soBeginning) != position)
    throw EVLMException(10129, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {position, FTempPageFile->Position(), FTempPageFile->Size()});
  const int32_t got = FTempPageFile->Read(Buffer, RecordBufferSize);
  if (got != RecordBufferSize)
    throw EVLMException(10130,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {position, FTempPageFile->Size(), RecordBufferSize, got});
}

// Stored records cannot be changed: this and DeleteRecord refuse every call.
bool TVLMTemporaryRecordManager::UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer,
                                              const TVLMPageItemID& RecordID) {
  (void)SessionID;
  (void)RecordBuffer;
  (void)RecordID;
  return false;
}

bool TVLMTemporaryRecordManager::DeleteRecord(int32_t SessionID, TVLMPageItemID& RecordID) {
  (void)SessionID;
  (void)RecordID;
  return false;
}

// Moves from the position in NavigationInfo according to its mode and reads the record arrived at.
// FirstPosition stands for a place before the first record and LastPosition for one after the
// last; a successful step clears the flag. An empty store answers grrEOF in any mode.
void TVLMTemporaryRecordManager::GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  (void)SessionID;
  TVLMNavigationInfo& ni = NavigationInfo;
  if (RecordCount == 0) {
    ni.GetRecordResult = grrEOF;
    return;
  }
  int64_t n = TempRecordNo(ni.RecordID);
  TVLMGetRecordResult result = grrError;
  if (ni.FirstPosition) {
    if (ni.GetRecordMode == grmNext) {
      n = 0;
      result = grrOK;
      ni.FirstPosition = false;
    } else {
      result = ni.GetRecordMode == grmPrior ? grrBOF : grrError;
    }
  } else if (ni.LastPosition) {
    if (ni.GetRecordMode == grmPrior) {
      n = RecordCount - 1;
      result = grrOK;
      ni.LastPosition = false;
    } else {
      result = ni.GetRecordMode == grmNext ? grrEOF : grrError;
    }
  } else {
    switch (ni.GetRecordMode) {
      case grmCurrent:
        result = n < RecordCount ? grrOK : grrError;
        break;
      case grmNext:
        // With 5 records, number 3 moves on to 4, while number 4 is the last and gives grrEOF.
        result = n >= RecordCount - 1 ? grrEOF : grrOK;
        if (result == grrOK) ++n;
        break;
      case grmPrior:
        result = n <= 0 ? grrBOF : grrOK;
        // An address past the end steps back onto the last record.
        if (result == grrOK) n = std::min(n - 1, RecordCount - 1);
        break;
    }
  }
  // Read before RecordID is updated, so a read that throws leaves the old RecordID in place.
  if (result == grrOK) ReadRecord(n, ni.RecordBuffer);
  SetTempRecordNo(ni.RecordID, n);
  ni.GetRecordResult = result;
}

int32_t TVLMTemporaryRecordManager::CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) {
  const int64_t a = TempRecordNo(RecordID1), b = TempRecordNo(RecordID2);
  if (a == b) return 0;
  return a > b ? 1 : -1;
}

// Answers a position counted from 1, so record 0 gives 1; a number past the end gives -1.
int64_t TVLMTemporaryRecordManager::GetApproximateRecNo(int32_t SessionID, const TVLMPageItemID& RecordID) {
  (void)SessionID;
  const int64_t n = TempRecordNo(RecordID);
  return n < RecordCount ? n + 1 : -1;
}

// ------------------------------------------------ TVLMTemporaryPageManager

namespace {
constexpr int32_t kTempPageSize = 4096;
}

TVLMTemporaryPageManager::TVLMTemporaryPageManager(bool DisableTempFiles)
    : FMaxMemoryPageCount(TempMemoryLimit(kTempPageSize)),
      FMemoryPageManager(std::make_unique<TVLMMemoryPageManager>()),
      FDisableTempFiles(DisableTempFiles) {
  FPageSize = kTempPageSize;
  FPageHeaderSize = 0;
  FPageDataSize = kTempPageSize;
}

TVLMTemporaryPageManager::~TVLMTemporaryPageManager() {
  // Pages the base still holds do not own the memory manager's blocks, so
  // those may go first.
  FTempPageFile.reset();
  FMemoryPageManager.reset();
}

// FAllocatedPageCount is one past the highest number handed out and never shrinks here, while
// FPageCount counts live pages. Call it once per allocation, as the live count rises each time.
// The map has to grow before the bit is set.
void TVLMTemporaryPageManager::MarkAllocated(int32_t PageNo) {
  if (PageNo >= FAllocatedPageCount) {
    FAllocatedPageCount = PageNo + 1;
    FAllocatedPageMap.SetSize(FAllocatedPageCount);
  }
  FAllocatedPageMap.SetBit(PageNo, true);
  ++FPageCount;
}

// Offsets use the full page number, not one relative to the memory limit: page 1000 lies at byte
// 4,096,000 even when the pages before it live in memory.
void TVLMTemporaryPageManager::SeekPage(int32_t PageNo, int32_t Native) {
  SeekStreamChecked(*FTempPageFile, Native, int64_t{PageNo} * kTempPageSize);
}

// Chooses by the highest number handed out, not by live pages, so removing pages does not bring
// later ones back to memory once the limit is reached.
void TVLMTemporaryPageManager::InternalAddPage(TVLMPage* Page) {
  if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
    if (FAllocatedPageCount == INT32_MAX) throw EVLMException(30482, "Invalid pointer");
    if (!FTempPageFile) FTempPageFile = NewTempFile();
    const int32_t pageNo = FAllocatedPageCount;
    MarkAllocated(pageNo);
    const int64_t needed = int64_t{FAllocatedPageCount} * kTempPageSize;
    // Grows by half more than needed, so that most additions need no resize. For page 1000,
    // 4,100,096 bytes are needed and 6,150,144 are set, enough up to page 1500. A page not yet
    // written can then be read in full.
    if (FTempPageFile->Size() < needed) FTempPageFile->SetSize(needed * 3 / 2);
    Page->SetPageNo(pageNo);
    if (Page->PageBuffer() == nullptr) {
      Page->AllocPageBuffer();
      std::memset(Page->PageBuffer(), 0, kTempPageSize);
    }
    return;
  }
  FMemoryPageManager->InternalAddPage(Page);
  // The page number is taken from the page only after the memory manager has added it.
  MarkAllocated(Page->PageNo());
}

// Ignores numbers that are not allocated, whereas reading or writing them throws. For a page in
// the file only the bookkeeping changes: its space stays and its number is not handed out again.
void TVLMTemporaryPageManager::InternalRemovePage(int32_t PageNo) {
  if (!IsAllocated(PageNo)) return;
  --FPageCount;
  FAllocatedPageMap.SetBit(PageNo, false);
  if (IsMemoryPage(PageNo)) FMemoryPageManager->InternalRemovePage(PageNo);
}

bool TVLMTemporaryPageManager::InternalReadPage(TVLMPage* Page) {
  const int32_t pageNo = Page->PageNo();
  if (!IsAllocated(pageNo)) throw EVLMException(10396, "Page allocation not released");
  if (IsMemoryPage(pageNo)) return FMemoryPageManager->InternalReadPage(Page);
  if (!FTempPageFile) throw EVLMException(30482, "Invalid pointer");
  // A buffer the page does not own is replaced first, so that the read cannot overwrite memory
  // belonging to another holder.
  if (Page->PageBuffer() == nullptr || !Page->OwnBuffer()) {
    Page->FreeAndNilPageBuffer();
    Page->AllocPageBuffer();
  }
  SeekPage(pageNo, 30482);
  ReadStreamChecked(Page->PageBuffer(), kTempPageSize, *FTempPageFile, 30482);
  return true;
}

void TVLMTemporaryPageManager::InternalWritePage(TVLMPage* Page) {
  const int32_t pageNo = Page->PageNo();
  if (!IsAllocated(pageNo)) throw EVLMException(10397, "Page allocation not released");
  if (IsMemoryPage(pageNo)) {
    FMemoryPageManager->InternalWritePage(Page);
    return;
  }
  if (!FTempPageFile) FTempPageFile = NewTempFile();
  SeekPage(pageNo, 10397);
  WriteStreamChecked(Page->PageBuffer(), kTempPageSize, *FTempPageFile, 10397);
}

}  // namespace vlm
