#pragma once
// The lists a disk table keeps of its own pages: a B-tree keyed by page
// number whose leaf value is a 16-bit count per page. The record page list
// counts records per record page; the BLOB page list counts bytes in use per
// BLOB page. They find a page with room for new data, walk the pages in
// page-number order and map record numbers to (page, slot) and back.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vlm {

class TVLMPageManager;
class TVLMPageKeyRef;
class TVLMKeyPath;
class TVLMBTreePage;

// A listed page's entry whose leaf stays taken between finding the entry
// and changing its value, so that the change takes the leaf no second time.
// Empty (no leaf) until a check fills it; the leaf goes back when it goes.
struct TVLMHeldListEntry {
  TVLMHeldListEntry();
  ~TVLMHeldListEntry();
  TVLMHeldListEntry(const TVLMHeldListEntry&) = delete;
  TVLMHeldListEntry& operator=(const TVLMHeldListEntry&) = delete;
  std::unique_ptr<TVLMBTreePage> Leaf;
  int32_t EntryNo = -1;
};

class TVLMBTreePageIndex {
public:
  explicit TVLMBTreePageIndex(TVLMPageManager* PageManager);
  virtual ~TVLMBTreePageIndex();
  TVLMBTreePageIndex(const TVLMBTreePageIndex&) = delete;
  TVLMBTreePageIndex& operator=(const TVLMBTreePageIndex&) = delete;

  // Allocates and initialises a root page; the list is then empty.
  void CreateIndex(int32_t SessionID);
  // Frees every page of the list, the root included.
  void DropIndex(int32_t SessionID);
  // Frees every page but the root and clears the root.
  void EmptyIndex(int32_t SessionID);
  // Uses the list rooted at RootPageNo (as stored with the table); reads nothing.
  void OpenIndex(int32_t RootPageNo);

  int32_t RootPageNo() const { return FRootPageNo; }
  TVLMPageManager* PageManager() const { return LPageManager; }
  TVLMPageKeyRef* KeyRef() const { return FKeyRef.get(); }

  // True when Amount more fits onto a page whose value is CurrentValue.
  virtual bool CanAddToPage(int32_t CurrentValue, int32_t Amount) = 0;

protected:
  // A listed page on the first or last leaf whose value can take Amount more.
  // With Position, also where its entry lies (the leaf level names it).
  bool FindPageWithSpace(int32_t SessionID, int32_t Amount, int32_t& PageNo, TVLMKeyPath* Position = nullptr);
  // Whether FindPageWithSpace would find PageNo at Position without the
  // search from the root: Position's leaf is the last leaf, its entry there
  // names PageNo and can take Amount, and no entry after it can. Only for a
  // Position that FindPageWithSpace or a later add gave on this same list.
  // With Held, a True answer keeps the leaf taken there for AddToHeld.
  bool StillPageWithSpace(int32_t SessionID, int32_t Amount, int32_t PageNo, const TVLMKeyPath& Position,
                          TVLMHeldListEntry* Held = nullptr);
  // Adds Amount to the value of the entry StillPageWithSpace found and
  // held, with nothing changed on the list since; the leaf stays held.
  void AddToHeld(TVLMHeldListEntry& Held, int32_t Amount);
  // Adds Amount to the page's value, listing the page when it is not yet.
  void AddToPage(int32_t SessionID, int32_t Amount, int32_t PageNo);
  // AddToPage for a page FindPageWithSpace found at Position: the leaf is
  // taken once, without a search from the root. When the entry there no
  // longer names PageNo (the list changed meanwhile), the page is searched.
  void AddToPageAt(int32_t SessionID, int32_t Amount, int32_t PageNo, const TVLMKeyPath& Position);
  // Sets the page's value to NewValue, or lowers it by Amount when NewValue
  // is negative; a value of 0 takes the page off the list. Known, when
  // given, is where an earlier change of this same list, with nothing
  // changed in between, found a page (this one or another): its leaf is
  // taken instead of a search from the root while it names the page. On
  // return it is where the page's entry lies, or empty when the page left
  // the list.
  void RemoveFromPage(int32_t SessionID, int32_t Amount, int32_t NewValue, int32_t PageNo,
                      TVLMKeyPath* Known = nullptr);

  bool GetFirstPosition(int32_t SessionID, TVLMKeyPath& Position);
  bool GetLastPosition(int32_t SessionID, TVLMKeyPath& Position);
  bool FindPage(int32_t SessionID, int32_t PageNo, TVLMKeyPath& Position);
  bool GetNextPosition(int32_t SessionID, TVLMKeyPath& Position);
  bool GetPriorPosition(int32_t SessionID, TVLMKeyPath& Position);
  bool MovePosition(int32_t SessionID, TVLMKeyPath& Position, bool Forward);
  int32_t GetPageNoAtPosition(int32_t SessionID, const TVLMKeyPath& Position);
  int32_t GetValueAtPosition(int32_t SessionID, const TVLMKeyPath& Position);
  void SetValueAtPosition(int32_t SessionID, const TVLMKeyPath& Position, int32_t Value);
  // Visits (page number, value) in page-number order until Visit says stop.
  void ForEachEntry(int32_t SessionID, const std::function<bool(int32_t, int32_t)>& Visit);

  int32_t FRootPageNo = -1;
  std::unique_ptr<TVLMPageKeyRef> FKeyRef;
  TVLMPageManager* LPageManager;
};

class TVLMBTreeRecordPageIndex : public TVLMBTreePageIndex {
public:
  explicit TVLMBTreeRecordPageIndex(TVLMPageManager* PageManager);

  bool CanAddToPage(int32_t CurrentValue, int32_t Amount) override;

  // A listed record page with room for one more record; with Position,
  // where its entry lies, for AddRecordAt.
  bool FindPageForNewRecord(int32_t SessionID, int32_t& PageNo, TVLMKeyPath* Position = nullptr);
  // FindPageForNewRecord would answer PageNo at Position (StillPageWithSpace);
  // with Held, its leaf stays taken for AddRecordHeld.
  bool StillPageForNewRecord(int32_t SessionID, int32_t PageNo, const TVLMKeyPath& Position,
                             TVLMHeldListEntry* Held = nullptr);
  // Adds AddCount to the record count of the page StillPageForNewRecord held.
  void AddRecordHeld(TVLMHeldListEntry& Held, int32_t AddCount);
  // Adds AddCount to the page's record count (lists the page when new).
  void AddRecord(int32_t SessionID, int32_t PageNo, int32_t AddCount);
  // AddRecord for a page FindPageForNewRecord found at Position.
  void AddRecordAt(int32_t SessionID, int32_t PageNo, int32_t AddCount, const TVLMKeyPath& Position);
  // Sets the page's record count to NewItemCount (a negative value lowers it
  // by one); a count of 0 takes the page off the list. Known as for
  // RemoveFromPage.
  void DeleteRecord(int32_t SessionID, int32_t PageNo, int32_t NewItemCount, TVLMKeyPath* Known = nullptr);

  bool GetFirstRecordPage(int32_t SessionID, int32_t& PageNo);
  bool GetLastRecordPage(int32_t SessionID, int32_t& PageNo);
  // Raise 20104 / 20105 when CurrentPageNo is not listed.
  bool GetNextRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& NextPageNo);
  bool GetPriorRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& PriorPageNo);
  // Up to Max listed pages after CurrentPageNo in page-number order, read
  // along the leaves after one search (none at the end of the list). Raises
  // 20104 when CurrentPageNo is not listed.
  void GetNextRecordPages(int32_t SessionID, int32_t CurrentPageNo, size_t Max, std::vector<int32_t>& Pages);

  // RecNo counts from 0 over the pages in page-number order; RecNoOnPage
  // counts from 0 on its page.
  void GetRecordByRecNo(int32_t SessionID, int64_t RecNo, int32_t& PageNo, int32_t& RecNoOnPage);
  void GetRecNoByRecord(int32_t SessionID, int32_t PageNo, int32_t RecNoOnPage, int64_t& RecNo);

  // Raises 20292 when the counts of all pages do not sum to StoredRecordCount.
  void Validate(int32_t SessionID, int64_t StoredRecordCount);

  int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  void SetMaxRecordsOnPage(int32_t Value) { FMaxRecordsOnPage = Value; }

private:
  int32_t FMaxRecordsOnPage = 0;
};

class TVLMBTreeBlobPageIndex : public TVLMBTreePageIndex {
public:
  explicit TVLMBTreeBlobPageIndex(TVLMPageManager* PageManager);

  bool CanAddToPage(int32_t CurrentValue, int32_t Amount) override;

  // A listed BLOB page on which BlobSize more bytes fit.
  bool FindPageForNewBlob(int32_t SessionID, int32_t BlobSize, int32_t& PageNo);
  void AddBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo);
  // Lowers the page's bytes in use by BlobSize; 0 takes the page off the list.
  void DeleteBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo);
  // The page's bytes in use, -1 when the page is not listed.
  int32_t GetBlobPageAllocatedSpace(int32_t SessionID, int32_t PageNo);
};

}  // namespace vlm
