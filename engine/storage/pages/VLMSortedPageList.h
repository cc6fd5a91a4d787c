#pragma once
// A set of pages ordered by page number, each with a use stamp, so that a
// page manager finds a page by number and its least recently used page
// quickly. The shared cache and every session's private pages are one each.
// The list does not own its pages.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vlm {

class TVLMPage;

struct TVLMPageElement {
  TVLMPage* Page = nullptr;
  int64_t LRUCount = 0;
};

class TVLMSortedPageList {
public:
  explicit TVLMSortedPageList(int32_t Size = 0);

  void SetSize(int32_t NewSize);
  TVLMPage* Find(int32_t PageNo) const;
  void Insert(TVLMPage* Page);
  void Delete(int32_t PageNo);
  void Clear() {
    ItemCount = 0;
    ByStamp.clear();
    FNewest = nullptr;
  }
  TVLMPage* FirstByLRU();
  TVLMPage* NextByLRU();
  void UpdateLRU(TVLMPage* Page);

  int32_t Count() const { return ItemCount; }
  TVLMPage* Items(int32_t Index) const { return ValueItems[static_cast<size_t>(Index)].Page; }

private:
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
