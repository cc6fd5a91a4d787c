#pragma once
// A set of pages ordered by page number, each with a use stamp, so that a
// page manager finds a page by number and its least recently used page
// quickly. The shared cache and every session's private pages are one each.
// The list owns its pages: a page leaves it freed (Delete, Clear) or handed
// on (Extract).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vlm {

class TVLMPage;

struct TVLMPageElement {
  std::unique_ptr<TVLMPage> Page;
  int64_t LRUCount = 0;
};

class TVLMSortedPageList {
public:
  explicit TVLMSortedPageList(int32_t Size = 0);
  ~TVLMSortedPageList();
  TVLMSortedPageList(const TVLMSortedPageList&) = delete;
  TVLMSortedPageList& operator=(const TVLMSortedPageList&) = delete;

  TVLMPage* Find(int32_t PageNo) const;
  // Takes the page over; its number must not be in the list yet.
  TVLMPage* Insert(std::unique_ptr<TVLMPage> Page);
  // Takes the page of that number out of the list and hands it over;
  // 20165 / 20166 when the list has none.
  std::unique_ptr<TVLMPage> Extract(int32_t PageNo);
  // Frees the page of that number (errors as Extract).
  void Delete(int32_t PageNo) { Extract(PageNo); }
  // Frees every page.
  void Clear();
  TVLMPage* FirstByLRU();
  TVLMPage* NextByLRU();
  void UpdateLRU(TVLMPage* Page);

  int32_t Count() const { return ItemCount; }
  TVLMPage* Items(int32_t Index) const { return ValueItems[static_cast<size_t>(Index)].Page.get(); }

private:
  void SetSize(int32_t NewSize);
  // Index of an equal key, or where the key would be inserted.
  int32_t Position(int32_t PageNo, bool& Found) const;

  std::vector<int32_t> KeyItems;
  int32_t ItemCount = 0;
  int32_t AllocBy = 1000;
  int32_t deAllocBy = 1000;
  int32_t MaxAllocBy = 10000;
  int32_t AllocItemCount = 0;
  int64_t LRUCount = 0;
  int64_t LRULastFound = 0;
  std::vector<TVLMPageElement> ValueItems;
  // The same pages ordered by use stamp, so that eviction finds the least
  // recently used page without scanning the whole cache.
  std::map<int64_t, TVLMPage*> ByStamp;
  // The page stamped last: using it again changes no order, which spares
  // the bookkeeping while a scan reads one page record after record.
  TVLMPage* FNewest = nullptr;
};

}  // namespace vlm
