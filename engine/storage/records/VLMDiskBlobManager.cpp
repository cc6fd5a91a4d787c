/*
 * Moves BLOB values between record buffers, a cache and the BLOB pages. A column's slot in the
 * record buffer holds the address of the stored value and, behind it, a number that names an entry
 * in FBlobCacheList. Reading fills such an entry from the pages on demand; setting a value only
 * stages it there as Modified, and WriteBlob later frees the old value, stores the new one and
 * puts its address into the slot. FBlobPageIndex tracks the space used on shared pages and has to
 * be told of each entry added or removed. Entries must be cleared from their record buffers before
 * CheckBlobCacheReleased is called.
 */
#include "engine/storage/records/VLMDiskBlobManager.h"

#include <cstring>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStream.h"
#include "engine/storage/btree/VLMBTreePageIndex.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "engine/storage/schema/VLMSchema.h"

namespace vlm {

namespace {

constexpr int32_t kSystemSession = -2;
// The reference takes 4 bytes from here, so a slot needs at least 10. TVLMPageItemID must not grow
// beyond 6 bytes, or SetBlobAddress would overwrite the reference.
constexpr int32_t kCacheRefAt = 6;  // behind the address in a column's slot

// Page 0 is what a zero-filled slot names, and -1 is the mark WriteBlob leaves once the old value
// is deleted.
bool IsValidAddress(const TVLMPageItemID& Address) { return Address.PageNo != 0 && Address.PageNo != -1; }

constexpr TVLMPageItemID kDeletedAddress{-1, VLMLargeBlobItemNo};

[[noreturn]] void PointerIsNil() { throw EVLMException(20161, "Pointer is nil"); }

// A block of engine memory that is freed unless handed on.
struct TOwnedBlock {
  uint8_t* Data = nullptr;
  ~TOwnedBlock() { GlobalMemoryManager().FreeAndNillMem(Data); }
  // Clears Data so that the destructor does not free the block that the caller now owns.
  uint8_t* Release() {
    uint8_t* p = Data;
    Data = nullptr;
    return p;
  }
};

}  // namespace

TVLMDiskBlobManager::TVLMDiskBlobManager(TVLMPageManager* PageManager, TVLMBaseFieldManager* FieldManager,
                                         TVLMBaseRecordManager* RecordManager)
    : LPageManager(PageManager),
      LFieldManager(FieldManager),
      LRecordManager(RecordManager),
      FBlobPageIndex(std::make_unique<TVLMBTreeBlobPageIndex>(PageManager)) {}

TVLMDiskBlobManager::~TVLMDiskBlobManager() = default;

// A call of its own rather than part of the destructor, where throwing would end the program.
void TVLMDiskBlobManager::CheckBlobCacheReleased() const {
  if (!FBlobCacheList.empty()) throw EVLMException(20150, "Blob cache not released");
}

// ------------------------------------------------------------- metadata

void TVLMDiskBlobManager::LoadMetadata(plat::os::TStream& Stream) {
  // The metadata is this one Int32; SaveMetadata has to write the same 4 bytes.
  int32_t root = -1;
  ReadStreamChecked(&root, 4, Stream, 20164);
  FBlobPageIndex->OpenIndex(root);
}

void TVLMDiskBlobManager::SaveMetadata(plat::os::TStream& Stream) const {
  const int32_t root = FBlobPageIndex->RootPageNo();
  WriteStreamChecked(&root, 4, Stream, 20164);
}

void TVLMDiskBlobManager::CreateBlobPageIndex() { FBlobPageIndex->CreateIndex(kSystemSession); }

void TVLMDiskBlobManager::Empty(int32_t SessionID) {
  if (!LFieldManager->BlobFieldsPresent()) return;
  TOwnedBlock buffer;
  buffer.Data = GlobalMemoryManager().AllocMemAs<uint8_t>(LFieldManager->FieldDefs.GetMemoryRecordBufferSize());
  // A disk record manager can hand over just the rows that hold a value; any other is walked
  // record by record until a result other than grrOK. Both ways end in DeleteBlob for each value.
  if (auto* disk = dynamic_cast<TVLMDiskRecordManager*>(LRecordManager)) {
    // Only the null bits and the BLOB columns' addresses are read, straight
    // from each record page: that is all a delete of the values looks at.
    std::vector<int32_t> columns;
    const TVLMFieldDefs& defs = LFieldManager->FieldDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i)
      if (defs.GetFieldDef(i)->IsBlob()) columns.push_back(i);
    // Only a row and a column that hold a value are looked at; most rows
    // hold none.
    disk->ForEachRecordHolding(SessionID, buffer.Data, columns, [&](const TVLMPageItemID&) {
      for (const int32_t column : columns)
        if (!IsRecordFieldNull(buffer.Data, column)) DeleteBlob(SessionID, buffer.Data, column);
    });
  } else {
    TVLMNavigationInfo nav;
    nav.IndexID = -1;
    nav.RecordBuffer = buffer.Data;
    nav.FirstPosition = true;
    for (;;) {
      nav.GetRecordMode = grmNext;
      LRecordManager->GetRecordBuffer(SessionID, nav);
      if (nav.GetRecordResult != grrOK) break;
      DeleteBlobs(SessionID, buffer.Data);
    }
  }
  // The index goes last, because deleting values on shared pages still looks up and lowers their
  // counts in it. The records are not rewritten and still carry the old addresses.
  FBlobPageIndex->EmptyIndex(SessionID);
}

void TVLMDiskBlobManager::Delete(int32_t SessionID) {
  if (!LFieldManager->BlobFieldsPresent()) return;
  Empty(SessionID);
  FBlobPageIndex->DropIndex(SessionID);
}

// ------------------------------------------------------- record columns

const TVLMFieldDef& TVLMDiskBlobManager::BlobField(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  const TVLMFieldDefs& defs = LFieldManager->FieldDefs;
  // The common guard for access to a column's slot: a missing buffer, a number out of range, a
  // column of another type or a slot too short for address and reference gives 20161 before any
  // byte is touched.
  const TVLMFieldDef* def = FieldNo >= 0 && FieldNo < defs.GetCount() ? defs.GetFieldDef(FieldNo) : nullptr;
  if (!RecordBuffer || !def || !def->IsBlob() || def->MemoryDataSize < kCacheRefAt + 4) PointerIsNil();
  return *def;
}

TVLMPageItemID TVLMDiskBlobManager::GetBlobAddress(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  TVLMPageItemID address;
  std::memcpy(&address, RecordBuffer + BlobField(RecordBuffer, FieldNo).MemoryOffset, sizeof address);
  return address;
}

void TVLMDiskBlobManager::SetBlobAddress(uint8_t* RecordBuffer, int32_t FieldNo,
                                         const TVLMPageItemID& Address) const {
  std::memcpy(RecordBuffer + BlobField(RecordBuffer, FieldNo).MemoryOffset, &Address, sizeof Address);
}

// 0 means that the column has no cache entry. The reference is a number and not a pointer, so a
// copied record buffer names the same entry as the original.
uint32_t TVLMDiskBlobManager::CacheRef(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  uint32_t ref;
  std::memcpy(&ref, RecordBuffer + BlobField(RecordBuffer, FieldNo).MemoryOffset + kCacheRefAt, sizeof ref);
  return ref;
}

void TVLMDiskBlobManager::SetCacheRef(uint8_t* RecordBuffer, int32_t FieldNo, uint32_t Ref) const {
  std::memcpy(RecordBuffer + BlobField(RecordBuffer, FieldNo).MemoryOffset + kCacheRefAt, &Ref, sizeof Ref);
}

// ---------------------------------------------------------- cache entries

TVLMDiskBLOBCache* TVLMDiskBlobManager::GetBlobCache(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  const uint32_t ref = CacheRef(RecordBuffer, FieldNo);
  if (ref == 0) return nullptr;
  // A number whose entry was erased through another copy of the buffer is simply not found and
  // counts as no entry, where a pointer would dangle.
  const auto it = FBlobCacheList.find(ref);
  return it == FBlobCacheList.end() ? nullptr : it->second.get();
}

TVLMDiskBLOBCache& TVLMDiskBlobManager::CreateBlobCache(uint8_t* RecordBuffer, int32_t FieldNo) {
  // The old entry goes even when it holds an unwritten value, because the new one replaces it and
  // the slot has room for one reference.
  ClearBlobInRecordBuffer(RecordBuffer, FieldNo, true);
  do {
    // When the counter wraps round it skips 0, the mark for no entry, and numbers still in use, so
    // a new entry cannot take over another record's reference.
    ++FLastCacheRef;
  } while (FLastCacheRef == 0 || FBlobCacheList.count(FLastCacheRef) != 0);
  auto& entry = FBlobCacheList[FLastCacheRef];
  entry = std::make_unique<TVLMDiskBLOBCache>();
  SetCacheRef(RecordBuffer, FieldNo, FLastCacheRef);
  return *entry;
}

void TVLMDiskBlobManager::ClearBlobInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo, bool ForceClear) {
  if (!RecordBuffer) return;
  const uint32_t ref = CacheRef(RecordBuffer, FieldNo);
  if (ref == 0) return;
  const auto it = FBlobCacheList.find(ref);
  if (it != FBlobCacheList.end()) {
    // An unwritten value is the only copy of what was staged. Without ForceClear both the entry
    // and the reference stay, so that WriteBlob can still find it.
    if (it->second->Modified && !ForceClear) return;
    FBlobCacheList.erase(it);
  }
  SetCacheRef(RecordBuffer, FieldNo, 0);
}

void TVLMDiskBlobManager::ReadBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
  // An entry already there wins over the pages, also a staged one, so a reader sees the value set
  // last and not the one it is about to replace.
  if (GetBlobCache(RecordBuffer, FieldNo)) return;
  const TVLMPageItemID address = GetBlobAddress(RecordBuffer, FieldNo);
  if (!IsValidAddress(address)) return;
  TVLMDiskBLOBCache& entry = CreateBlobCache(RecordBuffer, FieldNo);
  try {
    ReadStoredBlob(SessionID, address, entry);
  } catch (...) {
    // An entry without its value would later read as an empty value.
    ClearBlobInRecordBuffer(RecordBuffer, FieldNo, true);
    throw;
  }
}

// The result is nullptr when there is neither an entry nor a valid address; for a column that is
// not null the callers turn that into an error.
TVLMDiskBLOBCache* TVLMDiskBlobManager::ReadBlobCache(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
  if (TVLMDiskBLOBCache* entry = GetBlobCache(RecordBuffer, FieldNo)) return entry;
  ReadBlob(SessionID, RecordBuffer, FieldNo);
  return GetBlobCache(RecordBuffer, FieldNo);
}

// ------------------------------------------------------- write and delete

void TVLMDiskBlobManager::WriteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
  TVLMDiskBLOBCache* entry = GetBlobCache(RecordBuffer, FieldNo);
  if (!entry || !entry->Modified) return;
  const TVLMPageItemID old = GetBlobAddress(RecordBuffer, FieldNo);
  // The slot gets the deleted mark before the new value is written. If writing fails, the slot
  // does not name freed pages, and since Modified is still set, another call stores the value
  // without deleting the old one twice.
  if (IsValidAddress(old)) {
    DeleteStoredBlob(SessionID, old);
    SetBlobAddress(RecordBuffer, FieldNo, kDeletedAddress);
  }
  if (entry->UncompressedSize > 0 && entry->BlobData) {
    SetBlobAddress(RecordBuffer, FieldNo, WriteStoredBlob(SessionID, *entry));
  } else {
    // Nothing stored: the column must not claim a value.
    SetRecordFieldNull(RecordBuffer, FieldNo, true);
  }
  // Without this the call below would keep the entry. Once the value is stored the cache copy
  // goes, and a later read fetches it from the pages.
  entry->Modified = false;
  ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
}

void TVLMDiskBlobManager::WriteBlobs(int32_t SessionID, uint8_t* RecordBuffer) {
  const TVLMFieldDefs& defs = LFieldManager->FieldDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (defs.GetFieldDef(i)->IsBlob()) WriteBlob(SessionID, RecordBuffer, i);
}

void TVLMDiskBlobManager::DeleteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
  // Called for its checks alone, before the null bit is looked at. A null column is left alone
  // whatever its slot holds. After a delete the slot keeps the old address, so a second call with
  // the same buffer would look for the value again.
  BlobField(RecordBuffer, FieldNo);
  if (IsRecordFieldNull(RecordBuffer, FieldNo)) return;
  const TVLMPageItemID address = GetBlobAddress(RecordBuffer, FieldNo);
  if (IsValidAddress(address)) DeleteStoredBlob(SessionID, address);
  if (TVLMDiskBLOBCache* entry = GetBlobCache(RecordBuffer, FieldNo)) entry->Modified = false;
}

void TVLMDiskBlobManager::DeleteBlobs(int32_t SessionID, uint8_t* RecordBuffer) {
  const TVLMFieldDefs& defs = LFieldManager->FieldDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (defs.GetFieldDef(i)->IsBlob()) DeleteBlob(SessionID, RecordBuffer, i);
}

// ---------------------------------------------------------------- streams

void TVLMDiskBlobManager::CopyBlobFromRecordBufferToStream(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                                           TVLMBLOBDescriptor& BLOBDescriptor,
                                                           plat::os::TStream& Stream) {
  BlobField(RecordBuffer, FieldNo);
  if (IsRecordFieldNull(RecordBuffer, FieldNo)) {
    BLOBDescriptor.NumBlocks = 0;
    BLOBDescriptor.UncompressedSize = 0;
    return;
  }
  const TVLMDiskBLOBCache* entry = ReadBlobCache(SessionID, RecordBuffer, FieldNo);
  if (!entry) throw EVLMException(20162, "Cannot read BLOB field value");
  const int64_t size = entry->DataSize();
  if (size > 0) WriteStreamChecked(entry->BlobData, static_cast<int32_t>(size), Stream, 20162);
  // The descriptor is filled in after the bytes went out, so it stays as it was when the stream
  // fails.
  BLOBDescriptor.NumBlocks = entry->NumBlocks;
  BLOBDescriptor.UncompressedSize = entry->UncompressedSize;
}

void TVLMDiskBlobManager::CopyBlobFromStreamToRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo,
                                                           TVLMStream* Stream) {
  BlobField(RecordBuffer, FieldNo);
  if (!Stream || !Stream->Modified()) return;
  TVLMCompressedBLOBStream* blob = StagedBLOBValue(Stream);
  if (!blob || !blob->CompressedStream()) PointerIsNil();
  plat::os::TStream& stored = *blob->CompressedStream();
  // Asked before TakeStoredForm, which may take the buffer away from the stream.
  const bool empty = Stream->Size() == 0;
  // Comes after the checks on the stream because it drops the column's former entry; an unusable
  // stream must not cost a staged value.
  TVLMDiskBLOBCache& entry = CreateBlobCache(RecordBuffer, FieldNo);
  try {
    entry.BlobData = TakeStoredForm(stored);
  } catch (...) {
    // The stream keeps the value, to be put into the record again.
    ClearBlobInRecordBuffer(RecordBuffer, FieldNo, true);
    throw;
  }
  entry.NumBlocks = static_cast<int32_t>(blob->BLOBDescriptor().NumBlocks);
  entry.UncompressedSize = blob->BLOBDescriptor().UncompressedSize;
  entry.Modified = true;
  SetRecordFieldNull(RecordBuffer, FieldNo, empty);
}

uint8_t* TVLMDiskBlobManager::TakeStoredForm(plat::os::TStream& Stored) {
  // A stored form kept in memory is taken over rather than copied: the
  // stream it belongs to is freed once its value is in the record.
  auto* temporary = dynamic_cast<TVLMTemporaryStream*>(&Stored);
  // The entry will take its stored length from the size of the block released here.
  if (temporary && temporary->InMemory() && temporary->MemoryStream())
    return temporary->MemoryStream()->ReleaseBuffer();
  TOwnedBlock data;
  const int64_t size = Stored.Size();
  if (size > 0) {
    data.Data = GlobalMemoryManager().GetMemAs<uint8_t>(size);
    // The position is put back after the read, so the owner of the stream finds it where it was.
    // If the read fails, TOwnedBlock frees the block.
    const int64_t position = Stored.Position();
    SeekStreamChecked(Stored, 20162, 0);
    ReadStreamChecked(data.Data, static_cast<int32_t>(size), Stored, 20162);
    Stored.SetPosition(position);
  }
  return data.Release();
}

void TVLMDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer,
                                                            int32_t FieldNo,
                                                            TVLMPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                                            uint8_t*& pBlobData) {
  BlobField(RecordBuffer, FieldNo);
  BLOBDescriptor = TVLMPartialTemporaryBLOBDescriptor{};
  pBlobData = nullptr;
  if (IsRecordFieldNull(RecordBuffer, FieldNo)) return;
  TVLMDiskBLOBCache* entry = ReadBlobCache(SessionID, RecordBuffer, FieldNo);
  if (!entry) throw EVLMException(20291, "Cannot read BLOB field value");
  BLOBDescriptor.NumBlocks = entry->NumBlocks;
  BLOBDescriptor.UncompressedSize = entry->UncompressedSize;
  BLOBDescriptor.CompressedSize = entry->DataSize();
  // The entry still owns this block. The pointer ends with the entry, for instance when WriteBlob
  // stores the value or a new one is set, so the caller must not free or keep it.
  pBlobData = entry->BlobData;
}

void TVLMDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer,
                                                            int32_t FieldNo,
                                                            TVLMPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                                            uint8_t*& pBlobData) {
  (void)SessionID;
  BlobField(RecordBuffer, FieldNo);
  const int64_t size = BLOBDescriptor.CompressedSize;
  if (size > 0 && !pBlobData) PointerIsNil();
  // The copy is made before CreateBlobCache, since pBlobData may be the pointer
  // GetDirectBlobInfoFromRecordBuffer gave out for this very column, and creating the new entry
  // frees that block.
  TOwnedBlock data;
  if (size > 0) {
    data.Data = GlobalMemoryManager().GetMemAs<uint8_t>(size);
    std::memcpy(data.Data, pBlobData, static_cast<size_t>(size));
  }
  TVLMDiskBLOBCache& entry = CreateBlobCache(RecordBuffer, FieldNo);
  entry.NumBlocks = BLOBDescriptor.NumBlocks;
  entry.UncompressedSize = BLOBDescriptor.UncompressedSize;
  entry.Modified = true;
  entry.BlobData = data.Release();
  SetRecordFieldNull(RecordBuffer, FieldNo, size <= 0);
}

// ---------------------------------------------------------- stored forms

TVLMDiskBlobManager::TBlobForm TVLMDiskBlobManager::ResolveForm(int32_t SessionID, const TVLMPageItemID& Address,
                                                               bool ForDelete) {
  // The item number alone settles most addresses: 65535 means pages of its own, and a number such
  // as 3 means a shared page. 255 needs a look at the pages.
  if (Address.PageItemNo == VLMLargeBlobItemNo) return TBlobForm::Large;
  if (Address.PageItemNo != VLMAmbiguousBlobItemNo) return TBlobForm::Shared;
  // Older files used 255 for both forms. The page list of a value with
  // pages of its own must hold together exactly; a shared page must carry
  // an entry 255.
  bool large = false;
  bool shared = false;
  // Each probe may fail without ending the call; an exception counts as not this form. If both
  // fail, 20171 is thrown.
  try {
    TVLMLargeBlob(LPageManager, SessionID).Inspect(Address.PageNo);
    large = true;
  } catch (const plat::os::Exception&) {
  }
  try {
    TVLMPageHandle page(LPageManager, LPageManager->GetPage(SessionID, Address.PageNo, ptTableBlob, true));
    shared = TVLMSmallBlobPage(page.Get()).FindEntry(VLMAmbiguousBlobItemNo) >= 0;
  } catch (const plat::os::Exception&) {
  }
  // When both forms fit, a read may take the large one, as a wrong choice changes nothing on the
  // pages. A delete gets Unknown instead.
  if (large && shared) return ForDelete ? TBlobForm::Unknown : TBlobForm::Large;
  if (large) return TBlobForm::Large;
  if (shared) return TBlobForm::Shared;
  throw EVLMException(20171, "Cannot find blob field");
}

void TVLMDiskBlobManager::ReadSharedBlob(int32_t SessionID, const TVLMPageItemID& Address,
                                         TVLMDiskBLOBCache& BlobCache) {
  TVLMPageHandle page(LPageManager, LPageManager->GetPage(SessionID, Address.PageNo, ptTableBlob, true));
  TVLMSmallBlobPage(page.Get()).ReadBlob(BlobCache, Address);
}

void TVLMDiskBlobManager::ReadStoredBlob(int32_t SessionID, const TVLMPageItemID& Address,
                                         TVLMDiskBLOBCache& BlobCache) {
  if (ResolveForm(SessionID, Address, false) == TBlobForm::Large)
    TVLMLargeBlob(LPageManager, SessionID).Read(Address.PageNo, BlobCache);
  else
    ReadSharedBlob(SessionID, Address, BlobCache);
}

TVLMPageItemID TVLMDiskBlobManager::WriteStoredBlob(int32_t SessionID, const TVLMDiskBLOBCache& BlobCache) {
  const int32_t pds = LPageManager->PageDataSize();
  const int64_t dataSize = BlobCache.DataSize();
  // With 1000 data bytes a page, 975 stored bytes still share a page (975 + 24 = 999) and 976 get
  // pages of their own. An entry that passes therefore fits on an empty shared page.
  if (!IsSmallBlob(dataSize, pds))
    return TVLMPageItemID{TVLMLargeBlob(LPageManager, SessionID).Write(BlobCache), VLMLargeBlobItemNo};

  const auto entrySize = static_cast<int32_t>(dataSize) + VLMBlobEntryHeaderSize;
  int32_t pageNo = -1;
  TVLMPageHandle page(LPageManager, nullptr);
  // The size includes the 22-byte header, as in every AddBlob and DeleteBlob call on the index, so
  // that its counts match the page.
  if (FBlobPageIndex->FindPageForNewBlob(SessionID, entrySize, pageNo)) {
    page.Reset(LPageManager->GetPage(SessionID, pageNo, ptTableBlob, true));
  } else {
    page.Reset(LPageManager->AddPage(SessionID, ptTableBlob));
    pageNo = page->PageNo();
    // Makes EndOffset start at 2, where the first entry goes.
    TVLMSmallBlobPage(page.Get()).SetBlobCount(0);
  }
  TVLMSmallBlobPage view(page.Get());
  const int32_t offset = view.EndOffset();
  // The page itself decides, not the index that proposed it. The test stands before any change, so
  // a mismatch leaves page and index as they were.
  if (offset + entrySize > pds)
    throw EVLMException(20290,
                        "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
                        "SizeInBlobPageIndex=%d",
                        {view.BlobCount(), offset, entrySize, pds,
                         FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, pageNo)});
  TVLMPageItemID address{};
  view.AddBlob(BlobCache, address);
  FBlobPageIndex->AddBlob(SessionID, entrySize, pageNo);
  return address;
}

void TVLMDiskBlobManager::DeleteSharedBlob(int32_t SessionID, const TVLMPageItemID& Address) {
  int32_t entrySize = 0;
  bool emptied = false;
  {
    TVLMPageHandle page(LPageManager, LPageManager->GetPage(SessionID, Address.PageNo, ptTableBlob, true));
    TVLMSmallBlobPage view(page.Get());
    view.DeleteBlob(Address, entrySize);
    // The result is kept because the handle goes at the end of this block, before the page may be
    // removed.
    emptied = view.BlobCount() == 0;
  }
  if (emptied) {
    // An empty page leaves the list whatever the list counted for it, so
    // that a freed page is never offered for a new entry.
    LPageManager->RemovePage(SessionID, Address.PageNo);
    // If the index counted 130 bytes where the last entry took 122, subtracting 122 would leave 8
    // counted for the freed page, so the whole listed amount is taken off.
    const int32_t listed = FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, Address.PageNo);
    if (listed > 0) FBlobPageIndex->DeleteBlob(SessionID, listed, Address.PageNo);
  } else {
    FBlobPageIndex->DeleteBlob(SessionID, entrySize, Address.PageNo);
  }
}

void TVLMDiskBlobManager::DeleteStoredBlob(int32_t SessionID, const TVLMPageItemID& Address) {
  // The form must be settled before anything is freed: the large form gives up whole pages, the
  // shared one a single entry.
  switch (ResolveForm(SessionID, Address, true)) {
    case TBlobForm::Large:
      TVLMLargeBlob(LPageManager, SessionID).Delete(Address.PageNo);
      break;
    case TBlobForm::Shared:
      DeleteSharedBlob(SessionID, Address);
      break;
    case TBlobForm::Unknown:
      // Either form would fit: leave the pages alone rather than free pages
      // named by what may be data bytes.
      break;
  }
}

}  // namespace vlm
