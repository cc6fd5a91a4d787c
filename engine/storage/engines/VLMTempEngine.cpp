/*
 * Keeps append-only tables whose contents last no longer than the table object, in memory up to a
 * limit and beyond it in temporary files. The table object ties three stores together: a record
 * manager that numbers records in insertion order, a page manager that serves the indexes, and a
 * BLOB stream to which values are appended. A record holds just the offset of its BLOB value, so
 * records and BLOB store have to be emptied together. PrepareStores fixes whether temporary files
 * are allowed, and stores created later follow that choice. An insert adds the record first, then
 * updates the bitmap and the indexes.
 */
#include "engine/storage/engines/VLMTempEngine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/storage/schema/VLMBLOBValue.h"
#include "engine/storage/tables/VLMCursor.h"

namespace vlm {

// Gives the number of units of Unit bytes that fit in a tenth of the free memory, capped at
// INT32_MAX. Unit must be above zero, as it is a divisor. With 1073741824 bytes free and a unit of
// 4096, 107374182 / 4096 gives 26214. A negative free size counts as zero, which makes the limit
// 0.
int32_t TempMemoryLimit(int32_t Unit) {
  const int64_t free = std::max<int64_t>(GlobalMemoryManager().GetFreeMemorySize(), 0);
  return static_cast<int32_t>(std::min<int64_t>((free / 10) / Unit, INT32_MAX));
}

namespace {

// Records the first memory block holds at first.
constexpr int32_t kFirstBlockRecords = 4;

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
  // The size has to be checked before TempMemoryLimit divides by it.
  if (aRecordBufferSize <= 0) throw EVLMException(10124, "Invalid record size = 0");
  RecordBufferSize = aRecordBufferSize;
  // The product is taken in 64 bits so that an oversized page is caught here and does not wrap in
  // the 32-bit FPageSize.
  const int64_t pageSize = int64_t{FRecordsPerPage} * RecordBufferSize;
  if (pageSize > INT32_MAX) throw EVLMException(10124, "Invalid record size = %d", {aRecordBufferSize});
  FPageSize = static_cast<int32_t>(pageSize);
  // The limit is taken once and must not change while records exist: it decides whether a record
  // number lies in a block or in the file, and at which file offset.
  FMaxCachedRecordCount = TempMemoryLimit(RecordBufferSize);
  FTempPage = GlobalMemoryManager().AllocMemAs<uint8_t>(FPageSize);
}

TVLMTemporaryRecordManager::~TVLMTemporaryRecordManager() {
  try {
    // Exceptions are swallowed around this cleanup, because one leaving a destructor would end the
    // program.
    Empty(-2);
    GlobalMemoryManager().FreeAndNillMem(FTempPage);
  } catch (...) {
  }
}

// Drops the records but keeps FTempPage and the cache limit, so the manager can take new records
// at once, numbered from 0 again. The file is created anew when it is next needed.
void TVLMTemporaryRecordManager::Empty(int32_t SessionID) {
  (void)SessionID;
  RecordCount = 0;
  TableState = 0;
  FCachedRecordCount = 0;
  FAllocatedRecordCount = 0;
  FTempPageRecordCount = 0;
  FreeBlocks();
  FTempPageFile.reset();
}

void TVLMTemporaryRecordManager::FreeBlocks() {
  for (uint8_t*& block : FBlocks) GlobalMemoryManager().FreeAndNillMem(block);
  FBlocks.clear();
}

// Appends a copy of the record and returns its number, the old RecordCount, in RecordID. Records
// fill the memory blocks until FMaxCachedRecordCount is reached, and later ones go through
// FTempPage to the file. RecordCount and TableState move last, so a failed call returns false with
// both unchanged.
bool TVLMTemporaryRecordManager::AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) {
  (void)SessionID;
  try {
    if (RecordBuffer == nullptr || RecordCount >= (int64_t{1} << 48)) return false;
    const int64_t recordNo = RecordCount;
    bool cached = true;
    if (FCachedRecordCount >= FAllocatedRecordCount) {
      // With temporary files disabled the memory limit does not apply, and the blocks go on
      // growing.
      if (FDisableTempFiles || FAllocatedRecordCount < FMaxCachedRecordCount) {
        // Every record is written whole before it is read: no block needs
        // clearing.
        if (FAllocatedRecordCount < FAllocRecordsBy) {
          // The first block doubles from a few records, so that a result
          // of one row does not take a block for a thousand.
          int64_t newCount = std::min<int64_t>(std::max(2 * FAllocatedRecordCount, kFirstBlockRecords), FAllocRecordsBy);
          // The cap makes the last block end exactly at the limit, so that record number
          // FMaxCachedRecordCount is the first one in the file.
          if (!FDisableTempFiles) newCount = std::min<int64_t>(newCount, FMaxCachedRecordCount);
          if (FBlocks.empty()) {
            // Room in the vector is reserved before the block is allocated: push_back then cannot
            // throw and lose the new block.
            FBlocks.reserve(1);
            FBlocks.push_back(GlobalMemoryManager().GetMemAs<uint8_t>(newCount * RecordBufferSize));
          } else {
            // Growing may move the first block, so no pointer into it may be kept across
            // AddRecord. With FAllocRecordsBy at 1000 and no lower limit, it holds 4, 8, 16 and so
            // on to 512, then 1000 records.
            GlobalMemoryManager().ReallocMem(FBlocks[0], newCount * RecordBufferSize, false);
          }
          FAllocatedRecordCount = static_cast<int32_t>(newCount);
        } else {
          // From here on a further block is added and the existing ones stay where they are. The
          // sum is taken in 64 bits so that the INT32_MAX test sees the true value.
          int64_t newCount = int64_t{FAllocatedRecordCount} + FAllocRecordsBy;
          if (!FDisableTempFiles) newCount = std::min<int64_t>(newCount, FMaxCachedRecordCount);
          if (newCount > INT32_MAX) return false;
          FBlocks.reserve(FBlocks.size() + 1);
          FBlocks.push_back(
              GlobalMemoryManager().GetMemAs<uint8_t>((newCount - FAllocatedRecordCount) * RecordBufferSize));
          FAllocatedRecordCount = static_cast<int32_t>(newCount);
        }
      } else {
        cached = false;
      }
    }
    if (cached) {
      std::memcpy(CachedRecord(recordNo), RecordBuffer, static_cast<size_t>(RecordBufferSize));
      ++FCachedRecordCount;
    } else {
      if (!FTempPageFile) FTempPageFile = NewTempFile();
      // A record still waiting in the page is written out first. This has to happen before
      // RecordCount grows, since the file position is worked out from it.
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

// Writes the waiting records to the file and empties the page. If seeking or writing fails, the
// page count stays as it was, so a later call writes the same records to the same place.
void TVLMTemporaryRecordManager::WriteTempPage() {
  if (FTempPageRecordCount == 0) return;
  if (FTempPageRecordCount > FRecordsPerPage)
    throw EVLMException(10126, "Invalid record count = %d. Limit is %d", {FTempPageRecordCount, FRecordsPerPage});
  // RecordCount already includes the waiting records, so they are taken off to find the first of
  // them. With a limit of 100, 103 records and 1 waiting, the position is that of file record 2,
  // which is record number 102.
  const int64_t position = (RecordCount - FMaxCachedRecordCount - FTempPageRecordCount) * RecordBufferSize;
  if (FTempPageFile->Seek(position, soBeginning) != position)
    throw EVLMException(10128, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {position, FTempPageFile->Position(), FTempPageFile->Size()});
  const int32_t count = FTempPageRecordCount * RecordBufferSize;
  if (FTempPageFile->Write(FTempPage, count) != count) throw EVLMException(10125, "Error writing to stream");
  FTempPageRecordCount = 0;
}

// Copies one record into Buffer, which must hold RecordBufferSize bytes. Numbers below the cache
// limit come from the blocks, the others from the file; a negative number lands in the first
// branch and is refused there.
void TVLMTemporaryRecordManager::ReadRecord(int64_t RecordNo, uint8_t* Buffer) {
  if (FDisableTempFiles || RecordNo < FMaxCachedRecordCount) {
    if (Buffer == nullptr || RecordNo < 0 || RecordNo >= FCachedRecordCount)
      throw EVLMException(10127, "Error retrieving record");
    std::memcpy(Buffer, CachedRecord(RecordNo), static_cast<size_t>(RecordBufferSize));
    return;
  }
  if (Buffer == nullptr || !FTempPageFile) throw EVLMException(10127, "Error retrieving record");
  // The wanted record may still be waiting in the page, and the file has to hold it before it is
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

// Reports failure without touching anything: a stored record does not change, and callers must
// handle false.
bool TVLMTemporaryRecordManager::UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer,
                                              const TVLMPageItemID& RecordID) {
  (void)SessionID;
  (void)RecordBuffer;
  (void)RecordID;
  return false;
}

// Refusing deletion keeps the record numbers free of gaps, which the position arithmetic in this
// class relies on.
bool TVLMTemporaryRecordManager::DeleteRecord(int32_t SessionID, TVLMPageItemID& RecordID) {
  (void)SessionID;
  (void)RecordID;
  return false;
}

// Moves from the record number in RecordID as the mode asks, reads the record there and stores the
// new number and the result. An empty table gives grrEOF and leaves RecordID alone.
void TVLMTemporaryRecordManager::GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  (void)SessionID;
  TVLMNavigationInfo& ni = NavigationInfo;
  if (RecordCount == 0) {
    ni.GetRecordResult = grrEOF;
    return;
  }
  int64_t n = TempRecordNo(ni.RecordID);
  TVLMGetRecordResult result = grrError;
  if (!StepFromEnd<int64_t>(ni, 0, RecordCount - 1, n, result)) {
    switch (ni.GetRecordMode) {
      case grmCurrent:
        result = n < RecordCount ? grrOK : grrError;
        break;
      case grmNext:
        // At the last record the number stays put: with 5 records, a step on from 4 gives grrEOF
        // and RecordID remains 4. Likewise a step back from 0 gives grrBOF below.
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
  if (result == grrOK) ReadRecord(n, ni.RecordBuffer);
  SetTempRecordNo(ni.RecordID, n);
  ni.GetRecordResult = result;
}

// Record numbers follow insertion order, so the older record compares as the smaller.
int32_t TVLMTemporaryRecordManager::CompareRecordID(const TVLMPageItemID& RecordID1, const TVLMPageItemID& RecordID2) {
  const int64_t a = TempRecordNo(RecordID1), b = TempRecordNo(RecordID2);
  if (a == b) return 0;
  return a > b ? 1 : -1;
}

// Gives a position counted from 1, or -1 for a number past the end. It is exact here, as records
// are not removed singly.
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

// FAllocatedPageCount is one above the highest page number seen and does not shrink on removal,
// while FPageCount counts the pages in use. A number below the mark just gets its bit set again.
void TVLMTemporaryPageManager::MarkAllocated(int32_t PageNo) {
  if (PageNo >= FAllocatedPageCount) {
    FAllocatedPageCount = PageNo + 1;
    FAllocatedPageMap.SetSize(FAllocatedPageCount);
  }
  FAllocatedPageMap.SetBit(PageNo, true);
  ++FPageCount;
}

// A page lies at its own number times the page size, even though the low numbers are held in
// memory. With a limit of 100 pages, the first file page is number 100 at offset 409600.
void TVLMTemporaryPageManager::SeekPage(int32_t PageNo, int32_t Native) {
  SeekStreamChecked(*FTempPageFile, Native, int64_t{PageNo} * kTempPageSize);
}

// Gives the page a number and a place. Below the limit the memory manager chooses the number; at
// the limit, the next number past the highest is taken and the page belongs to the file.
void TVLMTemporaryPageManager::InternalAddPage(TVLMPage* Page) {
  if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
    if (FAllocatedPageCount == INT32_MAX) throw EVLMException(30482, "Invalid pointer");
    if (!FTempPageFile) FTempPageFile = NewTempFile();
    const int32_t pageNo = FAllocatedPageCount;
    MarkAllocated(pageNo);
    const int64_t needed = int64_t{FAllocatedPageCount} * kTempPageSize;
    // Growing by half as much again saves a resize for each new page. Page 100 needs 413696 bytes
    // and sets the size to 620544, which lasts until page 151.
    if (FTempPageFile->Size() < needed) FTempPageFile->SetSize(needed * 3 / 2);
    Page->SetPageNo(pageNo);
    if (Page->PageBuffer() == nullptr) {
      Page->AllocPageBuffer();
      std::memset(Page->PageBuffer(), 0, kTempPageSize);
    }
    return;
  }
  FMemoryPageManager->InternalAddPage(Page);
  MarkAllocated(Page->PageNo());
}

// A number that is not allocated is ignored, so removing a page twice does not lower FPageCount
// twice. The space of a file page is not given back, and new file pages take higher numbers.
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
  // A page from the file needs a buffer of its own. Reading into a borrowed one would overwrite
  // memory that belongs to someone else.
  if (Page->PageBuffer() == nullptr || !Page->OwnBuffer()) {
    Page->FreeAndNilPageBuffer();
    Page->AllocPageBuffer();
  }
  SeekPage(pageNo, 30482);
  ReadStreamChecked(Page->PageBuffer(), kTempPageSize, *FTempPageFile, 30482);
  return true;
}

// Memory pages go to the memory manager, file pages to their fixed offset. The page must be
// allocated, otherwise the write is refused with an exception.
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

// ----------------------------------------------- TVLMTemporaryDatabaseData

TVLMTemporaryDatabaseData::TVLMTemporaryDatabaseData() { DatabaseName = "TEMP"; }

TVLMTableData* TVLMTemporaryDatabaseData::CreateTableData(TVLMCursor* Cursor) {
  return AddTableData(std::make_unique<TVLMTemporaryTableData>(this, 10, 1000), Cursor);
}

// -------------------------------------------------- TVLMTemporaryTableData

namespace {

constexpr int32_t kBLOBStoreAllocatedSize = 1048576;
constexpr int32_t kDescriptorSize = sizeof(TVLMPartialTemporaryBLOBDescriptor);

}  // namespace

TVLMTemporaryTableData::TVLMTemporaryTableData(TVLMDatabaseData* aDatabaseData, int32_t RecordsPerPage,
                                               int32_t AllocRecordsBy)
    : TVLMRAMTableData(aDatabaseData, 10132), FRecordsPerPage(RecordsPerPage), FAllocRecordsBy(AllocRecordsBy) {}

TVLMTemporaryTableData::~TVLMTemporaryTableData() {
  try {
    // Records and indexes are emptied while the index and page managers still exist, since
    // deleting indexes works on their pages.
    EmptyTable(nullptr);
    DeleteAllIndexes(nullptr);
    if (PageManager) PageManager->ApplyChanges(-2);
  } catch (...) {
    // Freeing goes on whatever the indexes say.
  }
  FBLOBFile.reset();
  // The index manager works on the page store and goes first.
  IndexManager.reset();
  // PageManager is a plain pointer to the object FOwnPageManager owns, so it is cleared before
  // that object goes.
  PageManager = nullptr;
  FOwnPageManager.reset();
}

TVLMTemporaryRecordManager* TVLMTemporaryTableData::Records() const {
  return static_cast<TVLMTemporaryRecordManager*>(RecordManager.get());
}

// Needs the field definitions for the record size: without a FieldManager the size is 0 and the
// record manager's constructor throws.
void TVLMTemporaryTableData::CreateRecordManager() {
  const int32_t size = FieldManager ? FieldManager->FieldDefs.GetMemoryRecordBufferSize() : 0;
  RecordManager = std::make_unique<TVLMTemporaryRecordManager>(size, FRecordsPerPage, FAllocRecordsBy, DisableTempFiles);
}

void TVLMTemporaryTableData::NewBLOBStore() {
  if (DisableTempFiles)
    FBLOBFile = std::make_unique<TVLMMemoryStream>(nullptr, kBLOBStoreAllocatedSize);
  else
    FBLOBFile = std::make_unique<TVLMTemporaryStream>(false);
}

// Replaces the page store and drops the indexes with it. The cursor's DisableTempFiles is taken
// over first, because the page, record and BLOB stores are all built from it.
void TVLMTemporaryTableData::PrepareStores(TVLMCursor* Cursor) {
  if (Cursor) DisableTempFiles = Cursor->DisableTempFiles;
  // The old indexes live on the old page store; they go before it does.
  IndexManager.reset();
  PageManager = nullptr;
  FOwnPageManager = std::make_unique<TVLMTemporaryPageManager>(DisableTempFiles);
  PageManager = FOwnPageManager.get();
}

// A table without BLOB fields gets no store, and FBLOBFile being null is what the BLOB methods
// test before they use it.
void TVLMTemporaryTableData::CreateBlobStore() {
  FBLOBFile.reset();
  if (FieldManager->BlobFieldsPresent()) NewBLOBStore();
}

void TVLMTemporaryTableData::EmptyTable(TVLMCursor* Cursor) {
  (void)Cursor;
  // The lock covers the whole change, since between the steps the old records hold offsets into a
  // BLOB store that is already gone.
  TVLMDatabaseLock lock(DatabaseData);
  // A fresh store, not none: BLOB values can still be written afterwards.
  if (FBLOBFile) NewBLOBStore();
  TVLMTableData::EmptyTable(nullptr);
  if (RecordManager) RecordManager->Empty(-2);
  if (PageManager) PageManager->ApplyChanges(-2);
}

int64_t TVLMTemporaryTableData::GetRecordBitmapSize(int32_t SessionID) {
  (void)SessionID;
  return RecordManager ? RecordManager->RecordCount : 0;
}

// Adds the cursor's current record and makes it the current position. If the record manager
// refuses it, the result is false and neither the cursor nor the indexes have changed.
bool TVLMTemporaryTableData::InsertRecord(TVLMCursor*& Cursor) {
  if (!RecordManager) throw EVLMException(10134, "Nil pointer occured");
  if (!Cursor || !Cursor->CurrentRecordBuffer) throw EVLMException(10135, "Nil pointer occured");
  const int32_t session = SessionOf(Cursor);
  TVLMPageItemID id{};
  // The state is taken before AddRecord raises it, so that the bitmap update is given the value
  // from before this insert.
  const int32_t stateBefore = RecordManager->TableState;
  try {
    if (!RecordManager->AddRecord(session, Cursor->CurrentRecordBuffer, id)) return false;
  } catch (...) {
    return false;
  }
  // The new ID must be in the cursor before the index manager runs, as that call receives nothing
  // but the cursor.
  Cursor->CurrentRecordID = id;
  NoteRecordChangeInBitmap(Cursor, id, false, stateBefore);
  if (IndexManager) IndexManager->InsertRecord(Cursor);
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  // Inside a transaction the page changes are left pending here.
  if (!InTransaction(Cursor) && PageManager) PageManager->ApplyChanges(session);
  return true;
}

bool TVLMTemporaryTableData::UpdateRecord(TVLMCursor* Cursor) {
  (void)Cursor;
  return false;
}

bool TVLMTemporaryTableData::DeleteRecord(TVLMCursor* Cursor) {
  (void)Cursor;
  return false;
}

// RecNo counts from 1 and record numbers from 0, so 5 becomes 4, and anything below 2 selects the
// first record. There is no upper check here: reading the current record at a number past the end
// gives grrError.
void TVLMTemporaryTableData::InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  if (!RecordManager) throw EVLMException(10136, "Nil pointer occured");
  SetTempRecordNo(Cursor->CurrentRecordID, RecNo < 2 ? 0 : RecNo - 1);
}

int64_t TVLMTemporaryTableData::InternalGetRecNo(TVLMCursor* Cursor) {
  if (!RecordManager) throw EVLMException(10137, "Nil pointer occured");
  return TempRecordNo(Cursor->CurrentRecordID) + 1;
}

int64_t TVLMTemporaryTableData::InternalGetRecordCount(TVLMCursor* Cursor) {
  (void)Cursor;
  if (!RecordManager) throw EVLMException(10133, "Nil pointer occured");
  return RecordManager->RecordCount;
}

// --------------------------------------------------------------- BLOBs

namespace {

// The field's place in the record holds a 64-bit offset into the BLOB store. It is copied with
// memcpy because MemoryOffset need not be aligned for an int64_t.
int64_t SlotOffset(const TVLMFieldDef* Def, const uint8_t* RecordBuffer) {
  int64_t offset = 0;
  std::memcpy(&offset, RecordBuffer + Def->MemoryOffset, sizeof offset);
  return offset;
}

// Stores the offset and clears the null flag together, since readers look at the flag before they
// trust the offset.
void PutSlot(const TVLMFieldDef* Def, uint8_t* RecordBuffer, int32_t FieldNo, int64_t Offset) {
  std::memcpy(RecordBuffer + Def->MemoryOffset, &Offset, sizeof Offset);
  SetRecordFieldNull(RecordBuffer, FieldNo, false);
}

}  // namespace

// Reads the descriptor at Offset and leaves the stream on the first byte of the value. The sizes
// are checked before a caller allocates by them: with 60 bytes left in the store, a CompressedSize
// of 100 throws.
TVLMPartialTemporaryBLOBDescriptor TVLMTemporaryTableData::ReadDescriptor(int64_t Offset, int32_t SeekNative,
                                                                          int32_t ReadNative) {
  SeekStreamChecked(*FBLOBFile, SeekNative, Offset);
  TVLMPartialTemporaryBLOBDescriptor d{};
  ReadStreamChecked(&d, kDescriptorSize, *FBLOBFile, ReadNative);
  // A value never reaches past the store's end.
  const int64_t size = d.CompressedSize, plain = d.UncompressedSize;
  if (d.NumBlocks < 0 || plain < 0 || size < 0 || size > FBLOBFile->Size() - FBLOBFile->Position())
    throw EVLMException(ReadNative,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {FBLOBFile->Position(), FBLOBFile->Size(), size, int64_t{0}});
  return d;
}

// Returns the stored, still compressed bytes in a new block that the caller must free, and fills
// Descriptor. The stream position is put back after a successful read.
uint8_t* TVLMTemporaryTableData::ReadBlob(int64_t Offset, int32_t SeekNative, int32_t ReadNative,
                                          TVLMPartialTemporaryBLOBDescriptor& Descriptor) {
  const int64_t keep = FBLOBFile->Position();
  Descriptor = ReadDescriptor(Offset, SeekNative, ReadNative);
  const int64_t size = Descriptor.CompressedSize;
  // An empty value still asks for one byte, so the caller gets a block to free in that case too.
  uint8_t* data = GlobalMemoryManager().GetMemAs<uint8_t>(std::max<int64_t>(size, 1));
  try {
    for (int64_t done = 0; done < size;) {
      // The stream takes a 32-bit count, so large values are read in parts: 2.5 GiB takes two
      // reads of 1 GiB and one of 0.5 GiB.
      const auto n = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 30));
      ReadStreamChecked(data + done, n, *FBLOBFile, ReadNative);
      done += n;
    }
  } catch (...) {
    GlobalMemoryManager().FreeAndNillMem(data);
    throw;
  }
  FBLOBFile->SetPosition(keep);
  return data;
}

// Writes descriptor and value at the end of the store and returns the offset where the descriptor
// starts. The bytes come from From, read from its beginning, or else from FromData. Older values
// are not overwritten, so setting a field again adds a second value and the store grows until the
// table is emptied.
int64_t TVLMTemporaryTableData::AppendBlob(const TVLMPartialTemporaryBLOBDescriptor& d, plat::os::TStream* From,
                                           const uint8_t* FromData, int32_t SeekNative, int32_t WriteNative) {
  const int64_t offset = FBLOBFile->Size();
  SeekStreamChecked(*FBLOBFile, SeekNative, offset);
  try {
    WriteStreamChecked(&d, kDescriptorSize, *FBLOBFile, WriteNative);
    std::vector<uint8_t> chunk;
    const int64_t keep = From ? From->Position() : 0;
    if (From) From->SetPosition(0);
    const int64_t size = d.CompressedSize;
    for (int64_t done = 0; done < size;) {
      // Copying in parts of at most 1 MiB bounds the chunk buffer, whatever the size of the value.
      const auto n = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 20));
      const uint8_t* src = FromData ? FromData + done : nullptr;
      if (From) {
        chunk.resize(static_cast<size_t>(n));
        ReadStreamChecked(chunk.data(), n, *From, WriteNative);
        src = chunk.data();
      }
      WriteStreamChecked(src, n, *FBLOBFile, WriteNative);
      done += n;
    }
    if (From) From->SetPosition(keep);
  } catch (...) {
    // A value half written is cut off again, so the store ends on a whole one.
    try {
      FBLOBFile->SetSize(offset);
    } catch (...) {
    }
    throw;
  }
  return offset;
}

// Stores a changed BLOB stream for one field of the cursor's current record. An unmodified stream
// leaves the field as it is, and an empty one sets it to null without writing to the store.
void TVLMTemporaryTableData::WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo,
                                                          TVLMStream* BLOBStream) {
  if (!FBLOBFile) throw EVLMException(10144, "Nil pointer occured");
  if (!BLOBStream || !BLOBStream->Modified()) return;
  uint8_t* buffer = Cursor ? Cursor->CurrentRecordBuffer : nullptr;
  const TVLMFieldDef* def = BlobFieldDef(FieldManager.get(), FieldNo, buffer, 10144);
  if (BLOBStream->Size() == 0) {
    SetRecordFieldNull(buffer, FieldNo, true);
    return;
  }
  // The value itself, or the one a cursor's stream stages.
  TVLMCompressedBLOBStream* blob = StagedBLOBValue(BLOBStream);
  if (!blob) throw EVLMException(10144, "Nil pointer occured");
  plat::os::TStream* stored = blob->CompressedStream();
  TVLMPartialTemporaryBLOBDescriptor d{};
  d.NumBlocks = static_cast<int32_t>(blob->BLOBDescriptor().NumBlocks);
  d.UncompressedSize = blob->BLOBDescriptor().UncompressedSize;
  d.CompressedSize = stored->Size();
  // AppendBlob runs before PutSlot, so if it throws, the record keeps its old offset and null
  // flag.
  PutSlot(def, buffer, FieldNo, AppendBlob(d, stored, nullptr, 10422, 10145));
}

std::unique_ptr<TVLMStream> TVLMTemporaryTableData::OpenStoredBlobStream(TVLMCursor* Cursor, bool ToInsert,
                                                                        uint8_t* Buffer, int32_t FieldNo,
                                                                        TVLMBLOBDescriptor& D) {
  (void)Cursor;
  if (!FBLOBFile) throw EVLMException(10140, "Nil pointer occured");
  // Records are only appended: a stream for an insert starts empty.
  if (ToInsert) return NewBlobStream(D);
  TVLMPartialTemporaryBLOBDescriptor stored{};
  const TVLMFieldDef* def = FieldManager->FieldDefs.GetFieldDef(FieldNo);
  uint8_t* data = ReadBlob(SlotOffset(def, Buffer), 10141, 10142, stored);
  D.NumBlocks = stored.NumBlocks;
  D.UncompressedSize = stored.UncompressedSize;
  try {
    std::unique_ptr<TVLMStream> stream = StoredBlobStream(D, data, stored.CompressedSize);
    // The block is freed as soon as the stream exists, so StoredBlobStream must not keep a pointer
    // into it.
    GlobalMemoryManager().FreeAndNillMem(data);
    return stream;
  } catch (...) {
    GlobalMemoryManager().FreeAndNillMem(data);
    throw;
  }
}

// Hands out the stored bytes without decompressing them. A null field gives an empty descriptor
// and a null pointer; otherwise the caller owns the block in pBlobData.
void TVLMTemporaryTableData::GetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                               TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  (void)Cursor;
  BLOBDescriptor = TVLMBLOBDescriptor{};
  pBlobData = nullptr;
  const TVLMFieldDef* def = BlobFieldDef(FieldManager.get(), FieldNo, RecordBuffer, 10509);
  // The flag is tested before the offset is read, because setting a field to null leaves its old
  // offset in place.
  if (IsRecordFieldNull(RecordBuffer, FieldNo)) return;
  if (!FBLOBFile) throw EVLMException(10509, "Nil pointer occured");
  TVLMPartialTemporaryBLOBDescriptor stored{};
  uint8_t* data = ReadBlob(SlotOffset(def, RecordBuffer), 10509, 10510, stored);
  BLOBDescriptor.NumBlocks = stored.NumBlocks;
  BLOBDescriptor.UncompressedSize = stored.UncompressedSize;
  // StartPosition carries the compressed size here, not a position. SetDirectBlobData reads it the
  // same way, so a value can be passed from one call to the other.
  BLOBDescriptor.StartPosition = stored.CompressedSize;
  pBlobData = data;
}

// Counterpart of GetDirectBlobData: appends bytes that are already compressed and points the field
// at them. An UncompressedSize of 0 makes the field null. The block in pBlobData is only read and
// remains the caller's to free.
void TVLMTemporaryTableData::SetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                               TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  (void)Cursor;
  if (!FBLOBFile) throw EVLMException(10506, "Nil pointer occured");
  const TVLMFieldDef* def = BlobFieldDef(FieldManager.get(), FieldNo, RecordBuffer, 10506);
  if (BLOBDescriptor.UncompressedSize == 0) {
    SetRecordFieldNull(RecordBuffer, FieldNo, true);
    return;
  }
  const int64_t size = BLOBDescriptor.StartPosition;
  if (size < 0 || (size > 0 && !pBlobData)) throw EVLMException(10506, "Nil pointer occured");
  TVLMPartialTemporaryBLOBDescriptor d{};
  d.NumBlocks = static_cast<int32_t>(BLOBDescriptor.NumBlocks);
  d.UncompressedSize = BLOBDescriptor.UncompressedSize;
  d.CompressedSize = size;
  PutSlot(def, RecordBuffer, FieldNo, AppendBlob(d, nullptr, pBlobData, 10507, 10508));
}

}  // namespace vlm
