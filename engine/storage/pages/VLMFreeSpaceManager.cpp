#include "engine/storage/pages/VLMFreeSpaceManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMPage.h"

namespace vlm {

// A map page as the manager reads and writes it: an image of its own, never
// the page cache's, taken from the manager's map images while it may trust
// them (MapImagesValid) or read from the file. A change is written at once
// (Write); an image whose write failed is forgotten, so that the file's image
// is read again.
class TVLMDatabaseFreeSpaceManager::TMapPage {
public:
  TMapPage(TVLMDatabaseFreeSpaceManager& fsm, int32_t pageNo, uint16_t expectedType, int32_t typeErrorCode)
      : FFsm(fsm), FPageNo(pageNo) {
    ++fsm.FMapPageLooks;
    const bool keep = fsm.MapImagesValid();
    const auto cached = keep ? fsm.FMapImages.find(pageNo) : fsm.FMapImages.end();
    if (cached != fsm.FMapImages.end()) {
      FPage = cached->second.Page.get();
      FFullBytes = &cached->second.FullBytes;
    } else {
      auto page = std::make_unique<TVLMPage>(fsm.LPageManager);
      page->SetPageNo(pageNo);
      page->SetSessionID(-2);
      if (!fsm.LPageManager->InternalReadPage(page.get()))
        throw EVLMException(20299, "Error reading database file page. Page No: %d, type %d",
                            {pageNo, static_cast<int>(expectedType)});
      CheckPageType(page->PageHeader()->PageType, expectedType, typeErrorCode);
      FPage = page.get();
      if (keep)
        FFullBytes = &fsm.FMapImages.emplace(pageNo, TMapImage{std::move(page), 0}).first->second.FullBytes;
      else
        FOwn = std::move(page);
      return;
    }
    CheckPageType(FPage->PageHeader()->PageType, expectedType, typeErrorCode);
  }
  const uint8_t* Data() const { return FPage->PageData(); }
  int32_t DataSize() const { return FPage->PageDataSize(); }
  // The offset of the first byte that is not 0xFF, or DataSize (rounded
  // down to the eight-byte word it lies in). A kept image remembers how far
  // its bytes are all full, so that a search of a growing file does not
  // pass over the same full bytes again for every page it hands out.
  int32_t FirstNotFull() {
    const int32_t from = FFullBytes ? *FFullBytes : 0;
    const int32_t b = SkipFullBytes(Data(), DataSize(), from);
    FFsm.FMapBytesPassed += b - from;
    if (FFullBytes) *FFullBytes = b;
    return b;
  }
  // Changes byte Index to Value; a byte that is no longer full moves the
  // end of the full bytes back to its word.
  void SetByte(int32_t Index, uint8_t Value) {
    FPage->PageData()[Index] = Value;
    if (FFullBytes && Value != 0xFF && *FFullBytes > Index) *FFullBytes = Index & ~7;
  }
  void Write() {
    // A run of changes writes each kept image once at its end.
    if (FFsm.FDeferringWrites && !FOwn) {
      FFsm.FDeferredWrites.insert(FPageNo);
      return;
    }
    try {
      FFsm.LPageManager->InternalWritePage(FPage);
    } catch (...) {
      if (!FOwn) FFsm.FMapImages.erase(FPageNo);
      throw;
    }
  }

private:
  // The offset of the first map byte at or after From (a multiple of eight
  // whose bytes before are all 0xFF) that is not 0xFF (every page or extent
  // it stands for used), or Size; eight bytes at a time, since a growing
  // file has long runs of full bytes in front.
  static int32_t SkipFullBytes(const uint8_t* Data, int32_t Size, int32_t From) {
    int32_t b = From;
    for (uint64_t word; b + 8 <= Size; b += 8) {
      std::memcpy(&word, Data + b, 8);
      if (word != ~uint64_t{0}) break;
    }
    return b;
  }

  TVLMDatabaseFreeSpaceManager& FFsm;
  int32_t FPageNo;
  TVLMPage* FPage = nullptr;
  std::unique_ptr<TVLMPage> FOwn;  // the image when it is not kept
  int32_t* FFullBytes = nullptr;   // the kept image's full bytes in front
};


TVLMDatabaseFreeSpaceManager::TVLMDatabaseFreeSpaceManager(TVLMDiskPageManager* aPageManager)
    : LPageManager(aPageManager) {
  const TVLMDBHeader* h = aPageManager->DBHeader();
  FPageCountInExtent = h->PageCountInExtent;
  FLastUsedPageNo = h->LastUsedPageNo;
  FTotalPageCount = h->TotalPageCount;
  const int32_t dataSize = aPageManager->PageDataSize();
  FPFSPage_PagesAddressed = 8 * dataSize;
  FEAMPage_ExtentsAddressed = 4 * dataSize;
  FEAMPage_PagesAddressed = 4 * dataSize * FPageCountInExtent;
}

TVLMDatabaseFreeSpaceManager::~TVLMDatabaseFreeSpaceManager() = default;

int32_t TVLMDatabaseFreeSpaceManager::AddPagesStep() const {
  if (FTotalPageCount == 0) return 6;
  return std::max(FTotalPageCount / 10, FPageCountInExtent);
}

bool TVLMDatabaseFreeSpaceManager::IsSystemPage(int32_t n) const {
  const int32_t P = FPFSPage_PagesAddressed, E = FEAMPage_PagesAddressed;
  return n % P == 0 || n % E == 0 || ((n - 1) % P == 0 && (n - 1) % E == 0);
}

void TVLMDatabaseFreeSpaceManager::CheckPageNoForSystemPages(int32_t PageNo) const {
  if (IsSystemPage(PageNo)) throw EVLMException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {PageNo});
}

int32_t TVLMDatabaseFreeSpaceManager::EAMPageNo(int32_t Index) const {
  const int32_t page = Index * FEAMPage_PagesAddressed;
  return page % FPFSPage_PagesAddressed == 0 ? page + 1 : page;
}

int32_t TVLMDatabaseFreeSpaceManager::LastPFSIndex() const {
  return std::max(FTotalPageCount - 1, 0) / FPFSPage_PagesAddressed;
}
int32_t TVLMDatabaseFreeSpaceManager::LastEAMIndex() const {
  return std::max(FTotalPageCount - 1, 0) / FEAMPage_PagesAddressed;
}

void TVLMDatabaseFreeSpaceManager::LoadCountersFromDBHeader() {
  LPageManager->ReadDBHeader();
  FLastUsedPageNo = LPageManager->DBHeader()->LastUsedPageNo;
  FTotalPageCount = LPageManager->DBHeader()->TotalPageCount;
}

void TVLMDatabaseFreeSpaceManager::SaveCountersToDBHeader() {
  TVLMDBHeader* h = LPageManager->DBHeader();
  if (h->LastUsedPageNo != FLastUsedPageNo || h->TotalPageCount != FTotalPageCount) {
    h->LastUsedPageNo = FLastUsedPageNo;
    h->TotalPageCount = FTotalPageCount;
    LPageManager->WriteDBHeader();
  }
}

// Runs Body under the header lock with the counters loaded from the disk
// header, and writes changed counters back also when Body fails.
template <class F>
void TVLMDatabaseFreeSpaceManager::WithCounters(int32_t LockErrorCode, F&& Body) {
  const TVLMHeaderLock header = LPageManager->TakeDBHeaderLock(true);
  if (!header) throw EVLMException(LockErrorCode, "Database is locked");
  try {
    LoadCountersFromDBHeader();
    Body();
    SaveCountersToDBHeader();
  } catch (...) {
    try {
      SaveCountersToDBHeader();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
}

bool TVLMDatabaseFreeSpaceManager::MapImagesValid() const {
  return !LPageManager->MultiUser() || LPageManager->HoldsDBHeaderLock();
}

int32_t TVLMDatabaseFreeSpaceManager::GetPage(int32_t) {
  int32_t result = -1;
  WithCounters(20231, [&] {
    result = FindFreePage();
    if (result == -1) result = AppendPage();
    if (FLastUsedPageNo < result) FLastUsedPageNo = result;
  });
  return result;
}

void TVLMDatabaseFreeSpaceManager::FreePage(int32_t PageNo) {
  WithCounters(20232, [&] {
    MarkPage(PageNo, false);
    FLastUsedPageNo = FindLastUsedPage();
    TruncateFreeTail();
  });
}

void TVLMDatabaseFreeSpaceManager::FreePages(const std::vector<int32_t>& PageNos) {
  if (PageNos.empty()) return;
  WithCounters(20232, [&] {
    // Many pages share a few map pages: each changed map page is written
    // once, after all the marks. An extent's entry follows from the marks
    // of its pages alone, so it is set once, after the last of them.
    FDeferringWrites = true;
    try {
      std::vector<int32_t> extents;
      for (const int32_t pageNo : PageNos) {
        SetPageUsageInPFS(pageNo, false);
        const int32_t extent = pageNo / FPageCountInExtent;
        if (extents.empty() || extents.back() != extent) extents.push_back(extent);
      }
      std::sort(extents.begin(), extents.end());
      extents.erase(std::unique(extents.begin(), extents.end()), extents.end());
      for (const int32_t extent : extents) UpdateExtentInEAM(extent * FPageCountInExtent);
    } catch (...) {
      DropDeferredMapPages();
      throw;
    }
    FDeferringWrites = false;
    WriteDeferredMapPages();
    FLastUsedPageNo = FindLastUsedPage();
    TruncateFreeTail();
  });
}

std::vector<int32_t> TVLMDatabaseFreeSpaceManager::GetPages(int32_t Count) { return HandOutPages(Count, true); }

std::vector<int32_t> TVLMDatabaseFreeSpaceManager::HandOutPages(int32_t Count, bool Grow) {
  std::vector<int32_t> pages;
  if (Count <= 0) return pages;
  pages.reserve(static_cast<size_t>(Count));
  WithCounters(20231, [&] {
    const int32_t lastUsed = FLastUsedPageNo;
    FDeferringWrites = true;
    try {
      for (int32_t i = 0; i < Count; ++i) {
        int32_t page = FindFreePage();
        if (page == -1 && !Grow && i > 0) break;
        if (page == -1) {
          // A growth may create map pages and mark them in the maps: those
          // marks go to the file at once, as a single page's would, so that
          // no cut leaves a map page that the maps call free.
          page = AppendPage();
          WriteDeferredMapPages();
        }
        if (FLastUsedPageNo < page) FLastUsedPageNo = page;
        pages.push_back(page);
      }
      FDeferringWrites = false;
      WriteDeferredMapPages();
    } catch (...) {
      GiveBackTaken(pages, lastUsed);
      throw;
    }
  });
  return pages;
}

void TVLMDatabaseFreeSpaceManager::GiveBackTaken(const std::vector<int32_t>& Pages, int32_t LastUsedPageNo) {
  // The marks of the pages taken are undone in the images, which then hold
  // what the file held before, and are written. An image whose write failed
  // was read from the file again, where the marks since its last write are
  // missing.
  FDeferringWrites = true;
  try {
    for (auto page = Pages.rbegin(); page != Pages.rend(); ++page)
      if (GetPageUsageFromPFS(*page)) MarkPage(*page, false);
    FDeferringWrites = false;
    WriteDeferredMapPages();
  } catch (...) {
    DropDeferredMapPages();
  }
  FLastUsedPageNo = LastUsedPageNo;
}

void TVLMDatabaseFreeSpaceManager::DropDeferredMapPages() {
  FDeferringWrites = false;
  for (const int32_t pageNo : FDeferredWrites) FMapImages.erase(pageNo);
  FDeferredWrites.clear();
}

void TVLMDatabaseFreeSpaceManager::WriteDeferredMapPages() {
  std::vector<int32_t> pageNos(FDeferredWrites.begin(), FDeferredWrites.end());
  FDeferredWrites.clear();
  std::sort(pageNos.begin(), pageNos.end());
  for (size_t i = 0; i < pageNos.size(); ++i) {
    const auto image = FMapImages.find(pageNos[i]);
    if (image == FMapImages.end()) continue;
    try {
      LPageManager->InternalWritePage(image->second.Page.get());
    } catch (...) {
      for (size_t j = i; j < pageNos.size(); ++j) FMapImages.erase(pageNos[j]);
      throw;
    }
  }
}

int32_t TVLMDatabaseFreeSpaceManager::FindFreePage() {
  if (FLastUsedPageNo == -1) return -1;
  const int32_t last = LastEAMIndex();
  int32_t found = -1;
  bool hit = SearchEAMPage(last, found);
  for (int32_t k = 0; !hit && k < last; ++k) hit = SearchEAMPage(k, found);
  if (!hit) return -1;
  MarkPage(found, true);
  return found;
}

bool TVLMDatabaseFreeSpaceManager::SearchEAMPage(int32_t EAMIndex, int32_t& Found) {
  const int32_t P = FPFSPage_PagesAddressed;
  int32_t extent = -1;
  {
    TMapPage eam(*this, EAMPageNo(EAMIndex), ptEAM, 30423);
    const uint8_t* data = eam.Data();
    for (int32_t b = eam.FirstNotFull(); b < eam.DataSize() && extent < 0; ++b) {
      if (data[b] == 0xFF) continue;
      for (int j = 0; j < 4; ++j)
        if ((data[b] & (1u << (2 * j + 1))) == 0) {
          extent = EAMIndex * FEAMPage_ExtentsAddressed + 4 * b + j;
          break;
        }
    }
  }
  if (extent < 0) return false;
  const int64_t firstPage = int64_t{extent} * FPageCountInExtent;
  int64_t first = firstPage / P;
  int64_t last = (firstPage + FPageCountInExtent - 1) / P;
  if (first * P >= FTotalPageCount) return false;
  while (last * P >= FTotalPageCount) --last;
  if (last < first) return false;
  int64_t candidate = -1;
  for (int64_t k = first; k <= last; ++k) {
    TMapPage pfs(*this, static_cast<int32_t>(k * P), ptPFS, 30423);
    const uint8_t* data = pfs.Data();
    for (int32_t b = pfs.FirstNotFull(); b < pfs.DataSize(); ++b) {
      if (data[b] == 0xFF) continue;
      int j = 0;
      while (data[b] & (1u << j)) ++j;
      candidate = k * P + 8 * int64_t{b} + j;
      break;
    }
  }
  if (candidate < 0 || candidate >= FTotalPageCount) return false;
  Found = static_cast<int32_t>(candidate);
  return true;
}

void TVLMDatabaseFreeSpaceManager::CreateMapPage(int32_t PageNo, uint16_t PageType) {
  FMapImages.erase(PageNo);
  TVLMPage page(LPageManager);
  page.SetPageNo(PageNo);
  page.SetSessionID(-2);
  page.AllocPageBuffer();
  page.PageHeader()->PageType = PageType;
  page.PageData()[0] = 1;
  LPageManager->InternalWritePage(&page);
}

int32_t TVLMDatabaseFreeSpaceManager::AppendPage() {
  const bool empty = FLastUsedPageNo == -1;
  const int32_t oldPFS = empty ? -1 : LastPFSIndex();
  const int32_t oldEAM = empty ? -1 : LastEAMIndex();
  int32_t newLast = FLastUsedPageNo + 1;
  while (IsSystemPage(newLast)) ++newLast;
  int32_t step = AddPagesStep();
  if (FTotalPageCount + step <= newLast) step = newLast - FTotalPageCount + 1;
  while (IsSystemPage(FTotalPageCount + step - 1)) ++step;
  LPageManager->ExtendFile(step);
  FTotalPageCount = LPageManager->DBHeader()->TotalPageCount;
  const int32_t newPFS = LastPFSIndex();
  if (newPFS != oldPFS || empty)
    for (int32_t k = oldPFS + 1; k <= newPFS; ++k) CreateMapPage(k * FPFSPage_PagesAddressed, ptPFS);
  const int32_t newEAM = LastEAMIndex();
  if (newEAM != oldEAM || empty)
    for (int32_t k = oldEAM + 1; k <= newEAM; ++k) CreateMapPage(EAMPageNo(k), ptEAM);
  FLastUsedPageNo = newLast;
  for (int32_t k = oldEAM + 1; k <= newEAM; ++k) SetPageUsageInPFS(EAMPageNo(k), true);
  for (int32_t k = oldPFS + 1; k <= newPFS; ++k) UpdateExtentInEAM(k * FPFSPage_PagesAddressed);
  MarkPage(FLastUsedPageNo, true);
  return FLastUsedPageNo;
}

void TVLMDatabaseFreeSpaceManager::MarkPage(int32_t PageNo, bool Allocated) {
  SetPageUsageInPFS(PageNo, Allocated);
  UpdateExtentInEAM(PageNo);
}

void TVLMDatabaseFreeSpaceManager::SetPageUsageInPFS(int32_t PageNo, bool Allocated) {
  if (PageNo < 0 || PageNo >= FTotalPageCount)
    throw EVLMException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", {PageNo, FTotalPageCount});
  const int32_t P = FPFSPage_PagesAddressed;
  TMapPage pfs(*this, (PageNo / P) * P, ptPFS, 30424);
  const int32_t bit = PageNo % P;
  const uint8_t byte = pfs.Data()[bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  const bool isSet = (byte & mask) != 0;
  if (Allocated && isSet) throw EVLMException(30425, "Page: %d already used", {PageNo});
  if (!Allocated && !isSet) throw EVLMException(30427, "Page: %d already free", {PageNo});
  pfs.SetByte(bit / 8, static_cast<uint8_t>(Allocated ? byte | mask : byte & ~mask));
  pfs.Write();
}

void TVLMDatabaseFreeSpaceManager::UpdateExtentInEAM(int32_t PageNo) {
  if (PageNo < 0 || PageNo >= FTotalPageCount)
    throw EVLMException(30431, "Page: %d cannot be addressed. TotalPageCount=%d", {PageNo, FTotalPageCount});
  const int32_t X = FPageCountInExtent;
  const int32_t extent = PageNo / X;
  const int64_t first = int64_t{extent} * X, end = first + X;
  const int32_t P = FPFSPage_PagesAddressed;
  int32_t used = 0, freeCount = 0;
  if (first / P == (end - 1) / P && first < FTotalPageCount && (first / P) * P <= FLastUsedPageNo) {
    // The extent's bits lie in one PFS page: it is taken once for all of
    // them instead of once for each page.
    TMapPage pfs(*this, static_cast<int32_t>((first / P) * P), ptPFS, 30430);
    const uint8_t* data = pfs.Data();
    for (int64_t p = first; p < end && !(used && freeCount); ++p) {
      const int64_t bit = p % P;
      if (p < FTotalPageCount && (data[bit / 8] & (1u << (bit % 8))) != 0)
        ++used;
      else
        ++freeCount;
    }
  } else {
    for (int64_t p = first; p < end && !(used && freeCount); ++p) {
      if (p < FTotalPageCount && GetPageUsageFromPFS(static_cast<int32_t>(p)))
        ++used;
      else
        ++freeCount;
    }
  }
  const uint8_t code = (used && !freeCount) ? 3 : (used || freeCount) ? 1 : 0;
  TMapPage eam(*this, EAMPageNo(PageNo / FEAMPage_PagesAddressed), ptEAM, 30428);
  const int32_t e = extent % FEAMPage_ExtentsAddressed;
  const uint8_t byte = eam.Data()[e / 4];
  const int shift = 2 * (e % 4);
  const uint8_t updated = static_cast<uint8_t>((byte & ~(3u << shift)) | (code << shift));
  if (updated != byte) {
    eam.SetByte(e / 4, updated);
    eam.Write();
  }
}

bool TVLMDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t PageNo) {
  const int32_t P = FPFSPage_PagesAddressed;
  const int32_t pfsPage = (PageNo / P) * P;
  if (FLastUsedPageNo < pfsPage) return false;
  TMapPage pfs(*this, pfsPage, ptPFS, 30430);
  const int32_t bit = PageNo % P;
  return (pfs.Data()[bit / 8] & (1u << (bit % 8))) != 0;
}

int32_t TVLMDatabaseFreeSpaceManager::FindLastUsedPage() {
  if (FLastUsedPageNo == -1) return -1;
  const int32_t P = FPFSPage_PagesAddressed;
  for (int32_t k = LastPFSIndex(); k >= 0; --k) {
    TMapPage pfs(*this, k * P, ptPFS, 30432);
    const uint8_t* data = pfs.Data();
    for (int32_t b = pfs.DataSize() - 1; b >= 0; --b) {
      if (data[b] == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        if (!(data[b] & (1u << bit))) continue;
        const int32_t page = k * P + 8 * b + bit;
        if (!IsSystemPage(page)) return page;
      }
    }
  }
  return -1;
}

void TVLMDatabaseFreeSpaceManager::TruncateFreeTail() {
  const int32_t freeTail = FTotalPageCount - FLastUsedPageNo - 1;
  const int32_t step = DelPagesStep();
  if (freeTail < step) return;
  // Inside a commit the pages it gives back keep only their state words in
  // the journal: cut off, a rollback could not bring them back. They go
  // once the commit is complete.
  if (LPageManager->CommitRunning()) {
    FFreeTailPending = true;
    return;
  }
  LPageManager->TruncateFile((freeTail / step) * step);
  FTotalPageCount = LPageManager->DBHeader()->TotalPageCount;
  DropMapImages();
}

void TVLMDatabaseFreeSpaceManager::CutPendingFreeTail() {
  if (!std::exchange(FFreeTailPending, false)) return;
  WithCounters(20232, [&] {
    FLastUsedPageNo = FindLastUsedPage();
    TruncateFreeTail();
  });
}

void TVLMDatabaseFreeSpaceManager::DropMapImages() { FMapImages.clear(); }

}  // namespace vlm
