/*
 * Lays BLOB values out on pages in two forms and reads them back. TVLMSmallBlobPage works on a
 * page shared by several entries and finds its way with Walk, which steps from entry to entry by
 * their stored sizes. TVLMLargeBlob gives a value pages of its own: Write puts down the data, then
 * the page list, then the locator, while Read and Delete first let Inspect rebuild and check that
 * layout. Both forms pass values through TVLMDiskBLOBCache.
 */
#include "engine/storage/records/VLMBlobPage.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <limits>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/storage/file/VLMDatabaseFile.h"
#include "engine/storage/file/VLMFileFormat.h"

namespace vlm {

namespace {

// Goes through memcpy because fields are not aligned, such as the Int64 at offset 6, where reading
// through a cast pointer would be undefined.
template <class T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Header fields of an entry (and of a large BLOB's first page).
constexpr int kItemNoAt = 0;
constexpr int kNumBlocksAt = 2;
constexpr int kDataSizeAt = 6;
constexpr int kUncompressedSizeAt = 14;
// Locator fields of a large BLOB's first page.
constexpr int kListPageNoAt = 22;
constexpr int kListOffsetAt = 26;
// Ends at 28 + 4 = 32, which is VLMLargeBlobDataOffset, so a longer locator would run into the
// data.
constexpr int kDataPageCountAt = 28;

void WriteEntryHeader(uint8_t* p, uint16_t ItemNo, const TVLMDiskBLOBCache& C, int64_t DataSize) {
  Put<uint16_t>(p + kItemNoAt, ItemNo);
  Put<int32_t>(p + kNumBlocksAt, C.NumBlocks);
  Put<int64_t>(p + kDataSizeAt, DataSize);
  Put<int64_t>(p + kUncompressedSizeAt, C.UncompressedSize);
}

[[noreturn]] void BlobNotFound() { throw EVLMException(20171, "Cannot find blob field"); }

}  // namespace

// ------------------------------------------------------------ cache entry

TVLMDiskBLOBCache::~TVLMDiskBLOBCache() { FreeData(); }

// No length is kept beside the pointer, so a block put into BlobData must be allocated with
// exactly the stored length; spare room would count as data.
int64_t TVLMDiskBLOBCache::DataSize() const { return GlobalMemoryManager().GetMemoryBufferSize(BlobData); }

void TVLMDiskBLOBCache::SetData(const uint8_t* Data, int64_t Size) {
  FreeData();
  if (Size <= 0) return;
  BlobData = GlobalMemoryManager().GetMemAs<uint8_t>(Size);
  std::memcpy(BlobData, Data, static_cast<size_t>(Size));
}

void TVLMDiskBLOBCache::FreeData() { GlobalMemoryManager().FreeAndNillMem(BlobData); }

// -------------------------------------------------------- shared page view

uint16_t TVLMSmallBlobPage::BlobCount() const { return Get<uint16_t>(LPage->PageData()); }

void TVLMSmallBlobPage::SetBlobCount(uint16_t Value) { Put<uint16_t>(LPage->PageData(), Value); }

// With entries of 100 and 28 stored bytes, Visit gets offset 2 with size 122, then offset 124 with
// size 50, and the walk returns 174. An entry's bounds are checked before Visit sees it, so a
// visitor may rely on the whole entry lying within the page.
template <class F>
int32_t TVLMSmallBlobPage::Walk(F&& Visit) const {
  const uint8_t* data = LPage->PageData();
  const int32_t pds = LPage->PageDataSize();
  int32_t offset = 2;
  for (uint16_t i = 0, n = BlobCount(); i < n; ++i) {
    if (offset > pds - VLMBlobEntryHeaderSize) return -1;
    const auto dataSize = Get<int64_t>(data + offset + kDataSizeAt);
    // Compared with the room left rather than added to the offset, so a huge Int64 cannot overflow
    // a sum and the narrowing below loses nothing.
    if (dataSize < 0 || dataSize > pds - offset - VLMBlobEntryHeaderSize) return -1;
    const auto entrySize = static_cast<int32_t>(dataSize) + VLMBlobEntryHeaderSize;
    if (!Visit(offset, Get<uint16_t>(data + offset + kItemNoAt), entrySize)) return offset;
    offset += entrySize;
  }
  return offset;
}

int32_t TVLMSmallBlobPage::EndOffset() const {
  const int32_t end = Walk([](int32_t, uint16_t, int32_t) { return true; });
  return end < 0 ? LPage->PageDataSize() : end;
}

int32_t TVLMSmallBlobPage::FindEntry(uint16_t ItemNo) const {
  int32_t found = -1;
  Walk([&](int32_t offset, uint16_t itemNo, int32_t) {
    if (itemNo == ItemNo) found = offset;
    return found < 0;
  });
  return found;
}

uint16_t TVLMSmallBlobPage::NewItemNo() const {
  // The first number from the entry count upwards (65534 wrapping to 0) that
  // no entry carries. 255 is never handed out: older files read it as the
  // mark of a value with pages of its own.
  std::bitset<65536> used;
  Walk([&](int32_t, uint16_t itemNo, int32_t) {
    used.set(itemNo);
    return true;
  });
  // Deletes leave gaps, so the count is just a starting point: with 0, 1 and 2 on the page and 1
  // deleted, the count is 2, number 2 is taken and 3 is given out.
  uint32_t candidate = BlobCount();
  for (;;) {
    if (candidate == VLMLargeBlobItemNo) throw EVLMException(20172, "Invalid blob field ID");
    if (candidate != VLMAmbiguousBlobItemNo && !used.test(candidate)) return static_cast<uint16_t>(candidate);
    candidate = candidate == 65534 ? 0 : candidate + 1;
  }
}

void TVLMSmallBlobPage::AddBlob(const TVLMDiskBLOBCache& BlobCache, TVLMPageItemID& PageItemID) {
  const uint16_t itemNo = NewItemNo();
  const int32_t offset = EndOffset();
  const int64_t dataSize = BlobCache.DataSize();
  if (offset + VLMBlobEntryHeaderSize + dataSize > LPage->PageDataSize())
    throw EVLMException(20290, "Cannot add blob. Page is full");
  LPage->BeforeChange();
  // The data pointer is fetched after BeforeChange and just the offset is carried across that
  // call, so nothing relies on the buffer staying in place.
  uint8_t* p = LPage->PageData() + offset;
  WriteEntryHeader(p, itemNo, BlobCache, dataSize);
  if (dataSize > 0) std::memcpy(p + VLMBlobEntryHeaderSize, BlobCache.BlobData, static_cast<size_t>(dataSize));
  PageItemID.PageNo = LPage->PageNo();
  PageItemID.PageItemNo = itemNo;
  SetBlobCount(static_cast<uint16_t>(BlobCount() + 1));
  LPage->SetIsDirty(true);
}

void TVLMSmallBlobPage::DeleteBlob(const TVLMPageItemID& PageItemID, int32_t& BlobSize) {
  const int32_t offset = FindEntry(PageItemID.PageItemNo);
  if (offset < 0) BlobNotFound();
  LPage->BeforeChange();
  uint8_t* data = LPage->PageData();
  BlobSize = static_cast<int32_t>(Get<int64_t>(data + offset + kDataSizeAt)) + VLMBlobEntryHeaderSize;
  // The end must be found while the count still includes this entry, because Walk goes by the
  // count. With entries at 2 (122 bytes) and 124 (50 bytes), deleting the first moves 50 bytes
  // down to 2; the second keeps its item number and so its address.
  const int32_t end = EndOffset();
  if (offset + BlobSize < end) MoveBytes(data + offset + BlobSize, data + offset, end - offset - BlobSize);
  SetBlobCount(static_cast<uint16_t>(BlobCount() - 1));
  LPage->SetIsDirty(true);
}

void TVLMSmallBlobPage::ReadBlob(TVLMDiskBLOBCache& BlobCache, const TVLMPageItemID& PageItemID) {
  const int32_t offset = FindEntry(PageItemID.PageItemNo);
  if (offset < 0) BlobNotFound();
  const uint8_t* p = LPage->PageData() + offset;
  BlobCache.NumBlocks = Get<int32_t>(p + kNumBlocksAt);
  BlobCache.UncompressedSize = Get<int64_t>(p + kUncompressedSizeAt);
  BlobCache.Modified = false;
  BlobCache.SetData(p + VLMBlobEntryHeaderSize, Get<int64_t>(p + kDataSizeAt));
}

// ------------------------------------------------------------ large BLOBs

int32_t TVLMLargeBlob::PagesFor(int64_t DataSize, int32_t PageDataSize) {
  // Must count pages just as Write lays them out, since Write passes this number to
  // TVLMAddingPages. With 1000 data bytes a page, 2500 stored bytes end at 2532: 3 data pages, the
  // last filled to 532, with room behind it for the 3 list entries.
  const int64_t end = DataSize + VLMLargeBlobDataOffset;
  const int64_t dataPages = (end + PageDataSize - 1) / PageDataSize;
  int64_t pages = dataPages;
  int64_t offset = end - (dataPages - 1) * PageDataSize;
  if (offset == PageDataSize) {
    ++pages;
    offset = 0;
  }
  for (int64_t listed = 0;;) {
    // The first round may list nothing: 2966 stored bytes end at 2998, the 2 bytes left hold no
    // entry, and the list moves to a fourth page.
    listed += std::min<int64_t>((PageDataSize - offset) / 4, dataPages - listed);
    if (listed == dataPages) break;
    ++pages;
    offset = 0;
  }
  return static_cast<int32_t>(std::min<int64_t>(pages, std::numeric_limits<int32_t>::max()));
}

int32_t TVLMLargeBlob::Write(const TVLMDiskBLOBCache& BlobCache) {
  const int32_t pds = LPageManager->PageDataSize();
  const int64_t size = BlobCache.DataSize();
  const uint8_t* source = BlobCache.BlobData;
  const TVLMAddingPages run(LPageManager, PagesFor(size, pds));

  // Every page of the value is final once this lets go of it: each is
  // noted as written once as soon as it is held.
  TVLMPageHandle first(LPageManager, LPageManager->AddPage(FSessionID, ptTableBlob));
  LPageManager->NoteWrittenOnce(first.Get());
  WriteEntryHeader(first->PageData(), 0, BlobCache, size);
  std::vector<int32_t> pages{first->PageNo()};

  // The data, page by page straight from the cache block.
  TVLMPageHandle current(LPageManager, nullptr);
  TVLMPage* page = first.Get();
  int32_t offset = VLMLargeBlobDataOffset;
  for (int64_t done = 0;;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(size - done, pds - offset));
    std::memcpy(page->PageData() + offset, source + done, static_cast<size_t>(n));
    done += n;
    offset += n;
    if (done == size) break;
    // A page the rest of the data fills goes without clearing its buffer.
    current.Reset(LPageManager->AddPage(FSessionID, ptTableBlob, size - done >= pds));
    page = current.Get();
    LPageManager->NoteWrittenOnce(page);
    pages.push_back(page->PageNo());
    offset = 0;
  }

  // The page list, right behind the data.
  if (offset == pds) {
    current.Reset(LPageManager->AddPage(FSessionID, ptTableBlob));
    page = current.Get();
    LPageManager->NoteWrittenOnce(page);
    offset = 0;
  }
  // Counts the data pages alone, not a page added for the list. With fewer than 4 bytes left, the
  // first round below copies no entry and goes on to a new page.
  TVLMLargeBlobLocator locator{page->PageNo(), static_cast<uint16_t>(offset), static_cast<int32_t>(pages.size())};
  for (size_t written = 0;;) {
    const size_t n = std::min<size_t>(static_cast<size_t>((pds - offset) / 4), pages.size() - written);
    std::memcpy(page->PageData() + offset, pages.data() + written, n * 4);
    written += n;
    page->SetIsDirty(true);
    if (written == pages.size()) break;
    TVLMPage* next = LPageManager->AddPage(FSessionID, ptTableBlob);
    // The link is set while this page is still held, since the Reset below may let go of it.
    page->PageHeader()->NextPageNo = next->PageNo();
    current.Reset(next);
    page = next;
    LPageManager->NoteWrittenOnce(page);
    offset = 0;
  }

  uint8_t* head = first->PageData();
  Put<int32_t>(head + kListPageNoAt, locator.ListPageNo);
  Put<uint16_t>(head + kListOffsetAt, locator.ListOffset);
  Put<int32_t>(head + kDataPageCountAt, locator.DataPageCount);
  first->SetIsDirty(true);
  return first->PageNo();
}

int32_t TVLMLargeBlob::PageCount() {
  // Another process may hold the header byte for a moment while it commits.
  int32_t count = 0;
  // Error 20236 alone is tried again; other errors leave at once. When the tries run out, the
  // caller gets 20236.
  const bool read = TryRepeatedly(4500, 20, [&] {
    try {
      count = LPageManager->GetPageCount();
      return true;
    } catch (const EVLMException& e) {
      if (e.NativeError() != 20236) throw;
      return false;
    }
  });
  if (!read) throw EVLMException(20236, "Database is locked");
  return count;
}

TVLMLargeBlobLayout TVLMLargeBlob::Inspect(int32_t PageNo) {
  TVLMLargeBlobLayout layout;
  {
    TVLMPageHandle first(LPageManager, LPageManager->GetPage(FSessionID, PageNo, ptTableBlob, true));
    const uint8_t* head = first->PageData();
    layout.NumBlocks = Get<int32_t>(head + kNumBlocksAt);
    layout.DataSize = Get<int64_t>(head + kDataSizeAt);
    layout.UncompressedSize = Get<int64_t>(head + kUncompressedSizeAt);
    layout.Locator.ListPageNo = Get<int32_t>(head + kListPageNoAt);
    layout.Locator.ListOffset = Get<uint16_t>(head + kListOffsetAt);
    layout.Locator.DataPageCount = Get<int32_t>(head + kDataPageCountAt);
  }
  // A value is written on exactly as many pages as its data need, and its
  // list starts right behind the data or on a page of its own.
  const int64_t pds = LPageManager->PageDataSize();
  const int32_t pageCount = PageCount();
  const int64_t count = layout.Locator.DataPageCount;
  // With 1000 data bytes a page, 2500 stored bytes give 2532, which agrees with a count of 3
  // alone: above 2000 and not above 3000. The count must stay below pageCount because page 0 is
  // refused and the numbers must be distinct.
  const int64_t end = layout.DataSize + VLMLargeBlobDataOffset;  // data bytes counted from the first page's data
  if (layout.DataSize <= 0 || count < 1 || count >= pageCount || end > count * pds || end <= (count - 1) * pds)
    BlobNotFound();
  const int64_t listOffset = end - (count - 1) * pds;
  const bool listOnNewPage = listOffset == pds;
  if (layout.Locator.ListOffset != (listOnNewPage ? 0 : listOffset)) BlobNotFound();

  auto inFile = [&](int32_t n) { return n > 0 && n < pageCount; };
  int32_t listPageNo = layout.Locator.ListPageNo;
  int64_t offset = layout.Locator.ListOffset;
  layout.DataPages.reserve(static_cast<size_t>(count));
  while (static_cast<int64_t>(layout.DataPages.size()) < count) {
    // The first list page may hold no entry and each further one holds at least one, so a list of
    // count numbers needs at most count + 1 pages; a longer chain is refused.
    if (!inFile(listPageNo) || layout.ListPages.size() > static_cast<size_t>(count)) BlobNotFound();
    TVLMPageHandle page(LPageManager, LPageManager->GetPage(FSessionID, listPageNo, ptTableBlob, true));
    layout.ListPages.push_back(listPageNo);
    const int64_t n = std::min<int64_t>((pds - offset) / 4, count - static_cast<int64_t>(layout.DataPages.size()));
    for (int64_t i = 0; i < n; ++i) layout.DataPages.push_back(Get<int32_t>(page->PageData() + offset + 4 * i));
    listPageNo = page->PageHeader()->NextPageNo;
    offset = 0;
  }

  // The sorted copy gives the range check by its two ends and duplicates as neighbours; DataPages
  // itself must stay in data order for Read.
  std::vector<int32_t> sorted = layout.DataPages;
  std::sort(sorted.begin(), sorted.end());
  if (layout.DataPages.front() != PageNo || !inFile(sorted.front()) || !inFile(sorted.back()) ||
      std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    BlobNotFound();
  const int32_t firstListPage = layout.Locator.ListPageNo;
  // A list that starts on a page of its own must not share it with data; otherwise its first page
  // has to be the last data page.
  const bool listIsDataPage = std::binary_search(sorted.begin(), sorted.end(), firstListPage);
  if (listOnNewPage ? listIsDataPage : firstListPage != layout.DataPages.back()) BlobNotFound();
  for (size_t i = 1; i < layout.ListPages.size(); ++i)
    if (std::binary_search(sorted.begin(), sorted.end(), layout.ListPages[i])) BlobNotFound();
  return layout;
}

void TVLMLargeBlob::Read(int32_t PageNo, TVLMDiskBLOBCache& BlobCache) {
  const TVLMLargeBlobLayout layout = Inspect(PageNo);
  const int32_t pds = LPageManager->PageDataSize();
  BlobCache.FreeData();
  BlobCache.NumBlocks = layout.NumBlocks;
  BlobCache.UncompressedSize = layout.UncompressedSize;
  BlobCache.Modified = false;
  // The entry gets the block after the last page is read. A failure frees it and leaves BlobData
  // empty with the sizes already set, so the caller has to drop the entry, as
  // TVLMDiskBlobManager::ReadBlob does.
  auto* data = GlobalMemoryManager().GetMemAs<uint8_t>(layout.DataSize);
  try {
    int64_t done = 0;
    for (size_t i = 0; i < layout.DataPages.size(); ++i) {
      TVLMPageHandle page(LPageManager, LPageManager->GetPage(FSessionID, layout.DataPages[i], ptTableBlob, true));
      const int32_t offset = i == 0 ? VLMLargeBlobDataOffset : 0;
      const auto n = static_cast<int32_t>(std::min<int64_t>(layout.DataSize - done, pds - offset));
      std::memcpy(data + done, page->PageData() + offset, static_cast<size_t>(n));
      done += n;
    }
  } catch (...) {
    GlobalMemoryManager().FreeMem(data);
    throw;
  }
  BlobCache.BlobData = data;
}

void TVLMLargeBlob::Delete(int32_t PageNo) {
  const TVLMLargeBlobLayout layout = Inspect(PageNo);
  std::vector<int32_t> pages = layout.DataPages;
  pages.insert(pages.end(), layout.ListPages.begin(), layout.ListPages.end());
  // The last data page often holds the start of the list too and then stands in both lists;
  // RemovePage must get it once.
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  for (int32_t n : pages) LPageManager->RemovePage(FSessionID, n);
}

}  // namespace vlm
