#pragma once
// Decides which page number a new page of a database file gets, takes freed
// pages back, grows the file when no free page is left and cuts free pages
// off its end. It keeps two maps inside the file: PFS pages with one bit per
// page and EAM pages with a 2-bit fill code per extent. Every operation runs
// under the header lock and is written at once, outside any transaction.
//
// The manager keeps its own images of the map pages it read, written through
// to the file with every change, so that taking a page does not read the
// same map pages from the file a dozen times. They are trusted only while
// nobody else can write the maps: in multi-user mode while this process
// holds the header lock (the page manager drops them when it lets go), in
// single-user mode (where the page cache trusts its images too) until the
// file's end is cut or the page manager drops what it cached because a
// journal wrote old images back (DropMapImages).
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vlm {

class TVLMDiskPageManager;
class TVLMPage;

class TVLMDatabaseFreeSpaceManager {
public:
  explicit TVLMDatabaseFreeSpaceManager(TVLMDiskPageManager* aPageManager);
  ~TVLMDatabaseFreeSpaceManager();

  int32_t GetPage(int32_t DesiredStartPageNo);
  // Count pages at once: the numbers Count calls of GetPage would hand out,
  // in that order, with the counters read and stored once and each changed
  // map page written once at the end. A failure part way gives back what it
  // took, so the maps are as before.
  std::vector<int32_t> GetPages(int32_t Count);
  // As GetPages, but the file grows only for the first page: the others are
  // those it already holds, fewer than Count when no more are free.
  std::vector<int32_t> TakePages(int32_t Count) { return HandOutPages(Count, false); }
  void FreePage(int32_t PageNo);
  // FreePage of each, with the counters read and stored and the free tail
  // cut once for all of them.
  void FreePages(const std::vector<int32_t>& PageNos);
  bool GetPageUsageFromPFS(int32_t PageNo);
  void CheckPageNoForSystemPages(int32_t PageNo) const;
  bool IsSystemPage(int32_t PageNo) const;

  int32_t AddPagesStep() const;
  int32_t DelPagesStep() const { return AddPagesStep(); }
  bool SuppressDBHeaderErrors() const { return FSuppressDBHeaderErrors; }
  void SetSuppressDBHeaderErrors(bool Value) { FSuppressDBHeaderErrors = Value; }

  int32_t PFSPagesAddressed() const { return FPFSPage_PagesAddressed; }
  int32_t EAMPagesAddressed() const { return FEAMPage_PagesAddressed; }
  int32_t EAMPageNo(int32_t Index) const;
  // Cuts the free pages off the file's end that a commit gave back there
  // (they are kept while it runs); nothing when there are none.
  void CutPendingFreeTail();
  void ForgetPendingFreeTail() { FFreeTailPending = false; }
  // Forgets the images of the map pages: the next use reads the file.
  void DropMapImages();
  // How many full map bytes the searches for a free page passed over so
  // far (a measure of their work).
  int64_t MapBytesPassed() const { return FMapBytesPassed; }
  // How many times a map page was taken (from the kept images or the file).
  int64_t MapPageLooks() const { return FMapPageLooks; }

private:
  class TMapPage;

  std::vector<int32_t> HandOutPages(int32_t Count, bool Grow);
  template <class F>
  void WithCounters(int32_t LockErrorCode, F&& Body);
  // Whether the map images may be used and kept now.
  bool MapImagesValid() const;
  void LoadCountersFromDBHeader();
  void SaveCountersToDBHeader();
  int32_t FindFreePage();
  bool SearchEAMPage(int32_t EAMIndex, int32_t& Found);
  int32_t AppendPage();
  int32_t FindLastUsedPage();
  void MarkPage(int32_t PageNo, bool Allocated);
  void SetPageUsageInPFS(int32_t PageNo, bool Allocated);
  void UpdateExtentInEAM(int32_t PageNo);
  void TruncateFreeTail();
  // Writes the kept map images that changed while writes were deferred.
  void WriteDeferredMapPages();
  // Ends a run of deferred writes that failed: the changed images were never
  // written, so the file's are read again.
  void DropDeferredMapPages();
  // Undoes the marks of Pages taken by a failed GetPages and puts the last
  // used page back.
  void GiveBackTaken(const std::vector<int32_t>& Pages, int32_t LastUsedPageNo);
  void CreateMapPage(int32_t PageNo, uint16_t PageType);
  int32_t LastPFSIndex() const;
  int32_t LastEAMIndex() const;

  // A kept map image and how many of its bytes in front are known to be
  // full (0xFF), a multiple of eight.
  struct TMapImage {
    std::unique_ptr<TVLMPage> Page;
    int32_t FullBytes = 0;
  };

  TVLMDiskPageManager* LPageManager;
  std::unordered_map<int32_t, TMapImage> FMapImages;
  int32_t FPageCountInExtent;
  int32_t FPFSPage_PagesAddressed;
  int32_t FEAMPage_ExtentsAddressed;
  int32_t FEAMPage_PagesAddressed;
  int32_t FLastUsedPageNo;
  int32_t FTotalPageCount;
  bool FSuppressDBHeaderErrors = false;
  // While set, a change of a kept map image is noted in FDeferredWrites
  // instead of written.
  bool FDeferringWrites = false;
  // A commit left free pages at the file's end to be cut after it.
  bool FFreeTailPending = false;
  std::unordered_set<int32_t> FDeferredWrites;
  int64_t FMapBytesPassed = 0;
  int64_t FMapPageLooks = 0;
};

}  // namespace vlm
