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
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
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

  int32_t Count() const { return static_cast<int32_t>(FPages.size()); }
  // Visits every page, in no particular order.
  template <class F>
  void ForEach(F&& Visit) const {
    for (const auto& entry : FPages) Visit(entry.second.Page.get());
  }
  // The numbers of the pages, lowest first.
  std::vector<int32_t> PageNumbers() const;
  // The Index-th page in number order; sorts the numbers, for tests.
  TVLMPage* Items(int32_t Index) const;
  // The places of the number table, for tests.
  size_t Places() const { return FPages.bucket_count(); }

private:
  using TUseOrder = std::list<TVLMPage*>;
  struct TEntry {
    std::unique_ptr<TVLMPage> Page;
    TUseOrder::iterator Use;  // its place in the use order
  };

  std::unordered_map<int32_t, TEntry> FPages;
  // Least recently used first.
  TUseOrder FUseOrder;
  TUseOrder::iterator FLRUAt;
};

}  // namespace vlm
