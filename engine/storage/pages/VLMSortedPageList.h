#pragma once
// A set of pages found by page number, each placed in a use order, so that
// a page manager finds a page by number and its least recently used page
// quickly. The shared cache and every session's private pages are one each.
// Finding, adding, removing and using a page cost a few steps whatever the
// number of pages (a hash on the number, not a search tree), so that a
// cache that is full and turns over a page at every read stays cheap; the
// order by number is made only when asked for (a commit, tests). The list
// owns its pages: a page leaves it freed (Delete, Clear) or handed on
// (Extract).
// The number table and the use order are two flat arrays, not a node per
// page: a full cache of a thousand pages keeps them in some 50 KiB that
// stay in the processor's cache, where nodes spread over the heap cost a
// memory access at every step of a lookup or of the use order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vlm {

class TVLMPage;

class TVLMSortedPageList {
public:
  TVLMSortedPageList();
  ~TVLMSortedPageList();
  TVLMSortedPageList(const TVLMSortedPageList&) = delete;
  TVLMSortedPageList& operator=(const TVLMSortedPageList&) = delete;

  TVLMPage* Find(int32_t PageNo) const;
  // Takes the page over as the most recently used; its number must not be
  // in the list yet.
  TVLMPage* Insert(std::unique_ptr<TVLMPage> Page);
  // Takes the page of that number out of the list and hands it over;
  // 20165 / 20166 when the list has none.
  std::unique_ptr<TVLMPage> Extract(int32_t PageNo);
  // Frees the page of that number (errors as Extract).
  void Delete(int32_t PageNo) { Extract(PageNo); }
  // Extract of the page of that number and Insert into Target, without
  // making the list's places anew: a page going from the cache to its
  // session's changes and back at every change and commit costs no
  // allocation. Errors as those two.
  TVLMPage* MoveTo(TVLMSortedPageList& Target, int32_t PageNo);
  // Takes out the least recently used page that is neither taken nor dirty;
  // nullptr when there is none.
  std::unique_ptr<TVLMPage> ExtractLeastRecentlyUsedFree();
  // Frees every page. A list that once held many pages (a large
  // transaction's) gives back its number table too, so that clearing it
  // again, at every later commit, costs what a small list costs.
  void Clear();
  // The pages from the least recently used on; the list must not change
  // between these calls.
  TVLMPage* FirstByLRU();
  TVLMPage* NextByLRU();
  // The page becomes the most recently used (20167 when it is not listed).
  void UpdateLRU(TVLMPage* Page);

  int32_t Count() const { return FCount; }
  // Visits every page, in no particular order.
  template <class F>
  void ForEach(F&& Visit) const {
    for (const TEntry& entry : FEntries)
      if (entry.Page) Visit(entry.Page.get());
  }
  // The numbers of the pages, lowest first.
  std::vector<int32_t> PageNumbers() const;
  // The Index-th page in number order; sorts the numbers, for tests.
  TVLMPage* Items(int32_t Index) const;
  // The places of the number table, for tests.
  size_t Places() const { return FSlots.size(); }

private:
  static constexpr int32_t kNone = -1;
  // A page and its neighbours in the use order (entry indexes; kNone at
  // either end). A free entry has no page and is chained through Next.
  struct TEntry {
    std::unique_ptr<TVLMPage> Page;
    int32_t Prev = kNone;
    int32_t Next = kNone;
  };
  // A place of the number table: open addressing with linear probing,
  // Entry kNone when the place is empty. The page is here too, so that a
  // find reads nothing but its places.
  struct TSlot {
    int32_t PageNo = 0;
    int32_t Entry = kNone;
    TVLMPage* Page = nullptr;
  };

  size_t HomeOf(int32_t PageNo) const;
  // The place holding PageNo, or the empty one where it would go; the
  // table must have places.
  size_t PlaceOf(int32_t PageNo) const;
  // The place holding PageNo, or kNone.
  int64_t SlotOf(int32_t PageNo) const;
  // Room for one more page in both arrays; may allocate and throw, but
  // changes nothing the list holds.
  void Reserve();
  void Rehash(size_t Places);
  // Takes the page of the place out; allocates nothing and cannot fail.
  std::unique_ptr<TVLMPage> TakeOut(size_t Slot);
  // Puts the page in the empty place PlaceOf found for it after Reserve,
  // as the most recently used.
  void PutIn(size_t Slot, std::unique_ptr<TVLMPage> Page);
  void Unlink(int32_t Entry);
  void LinkLast(int32_t Entry);

  std::vector<TSlot> FSlots;  // a power of two places, at most half in use
  std::vector<TEntry> FEntries;
  int32_t FFreeEntry = kNone;
  int32_t FCount = 0;
  // Least recently used first.
  int32_t FFirst = kNone;
  int32_t FLast = kNone;
  int32_t FLRUAt = kNone;
};

}  // namespace vlm
