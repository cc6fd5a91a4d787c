#include "engine/storage/pages/VLMSortedPageList.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/pages/VLMPage.h"

namespace vlm {

TVLMSortedPageList::TVLMSortedPageList(int32_t Size) { SetSize(Size); }

TVLMSortedPageList::~TVLMSortedPageList() = default;

void TVLMSortedPageList::SetSize(int32_t NewSize) {
  // A list that empties keeps its storage: session lists fill and empty
  // with every change, and giving the arrays back each time made every
  // next page pay for a fresh, ever larger allocation. Only a list that
  // had grown past the largest step gives its storage back. Slots beyond
  // the count hold no page.
  if (NewSize <= 0 && AllocItemCount <= MaxAllocBy) {
    ItemCount = 0;
    ByStamp.clear();
    FNewest = nullptr;
    return;
  }
  if (NewSize <= 0) {
    KeyItems.clear();
    KeyItems.shrink_to_fit();
    ValueItems.clear();
    ValueItems.shrink_to_fit();
    AllocItemCount = 0;
    ItemCount = 0;
    ByStamp.clear();
    FNewest = nullptr;
    return;
  }
  if (NewSize > AllocItemCount) {
    AllocBy = std::min(AllocBy * 2, MaxAllocBy);
    AllocItemCount = AllocItemCount + AllocBy > NewSize ? AllocItemCount + AllocBy : NewSize;
    KeyItems.resize(static_cast<size_t>(AllocItemCount));
    ValueItems.resize(static_cast<size_t>(AllocItemCount));
  } else if (NewSize < ItemCount && AllocItemCount - NewSize > deAllocBy) {
    deAllocBy = std::min(deAllocBy * 2, MaxAllocBy);
    AllocItemCount = NewSize;
    KeyItems.resize(static_cast<size_t>(NewSize));
    ValueItems.resize(static_cast<size_t>(NewSize));
  }
  ItemCount = NewSize;
}

int32_t TVLMSortedPageList::Position(int32_t PageNo, bool& Found) const {
  const auto begin = KeyItems.begin();
  const auto end = begin + ItemCount;
  const auto it = std::lower_bound(begin, end, PageNo);
  Found = it != end && *it == PageNo;
  return static_cast<int32_t>(it - begin);
}

TVLMPage* TVLMSortedPageList::Find(int32_t PageNo) const {
  bool found;
  const int32_t i = Position(PageNo, found);
  return found ? ValueItems[static_cast<size_t>(i)].Page.get() : nullptr;
}

TVLMPage* TVLMSortedPageList::Insert(std::unique_ptr<TVLMPage> Page) {
  TVLMPage* page = Page.get();
  ++LRUCount;
  bool found;
  const int32_t pos = Position(page->PageNo(), found);
  const int32_t oldCount = ItemCount;
  SetSize(oldCount + 1);
  for (int32_t i = oldCount; i > pos; --i) {
    KeyItems[static_cast<size_t>(i)] = KeyItems[static_cast<size_t>(i - 1)];
    ValueItems[static_cast<size_t>(i)] = std::move(ValueItems[static_cast<size_t>(i - 1)]);
  }
  KeyItems[static_cast<size_t>(pos)] = page->PageNo();
  ValueItems[static_cast<size_t>(pos)] = {std::move(Page), LRUCount};
  ByStamp.emplace(LRUCount, page);
  FNewest = page;
  return page;
}

std::unique_ptr<TVLMPage> TVLMSortedPageList::Extract(int32_t PageNo) {
  if (ItemCount == 0) throw EVLMException(20165, "TSortedPageList.Delete - no elements in array!");
  bool found;
  const int32_t pos = Position(PageNo, found);
  if (!found)
    throw EVLMException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {PageNo, ItemCount});
  TVLMPageElement& e = ValueItems[static_cast<size_t>(pos)];
  ByStamp.erase(e.LRUCount);
  if (e.Page.get() == FNewest) FNewest = nullptr;
  std::unique_ptr<TVLMPage> page = std::move(e.Page);
  for (int32_t i = pos; i < ItemCount - 1; ++i) {
    KeyItems[static_cast<size_t>(i)] = KeyItems[static_cast<size_t>(i + 1)];
    ValueItems[static_cast<size_t>(i)] = std::move(ValueItems[static_cast<size_t>(i + 1)]);
  }
  SetSize(ItemCount - 1);
  return page;
}

void TVLMSortedPageList::Clear() {
  for (int32_t i = 0; i < ItemCount; ++i) ValueItems[static_cast<size_t>(i)].Page.reset();
  ItemCount = 0;
  ByStamp.clear();
  FNewest = nullptr;
}

void TVLMSortedPageList::UpdateLRU(TVLMPage* Page) {
  if (Page != nullptr && Page == FNewest) return;
  bool found;
  const int32_t pos = Position(Page->PageNo(), found);
  if (!found) throw EVLMException(20167, "Page not found");
  TVLMPageElement& e = ValueItems[static_cast<size_t>(pos)];
  // The node moves to the end under its new, highest stamp: no allocation.
  auto node = ByStamp.extract(e.LRUCount);
  e.LRUCount = ++LRUCount;
  if (node.empty()) {
    ByStamp.emplace_hint(ByStamp.end(), e.LRUCount, Page);
  } else {
    node.key() = e.LRUCount;
    ByStamp.insert(ByStamp.end(), std::move(node));
  }
  FNewest = Page;
}

TVLMPage* TVLMSortedPageList::FirstByLRU() {
  if (ByStamp.empty()) return nullptr;
  LRULastFound = ByStamp.begin()->first;
  return ByStamp.begin()->second;
}

TVLMPage* TVLMSortedPageList::NextByLRU() {
  const auto it = ByStamp.upper_bound(LRULastFound);
  if (it == ByStamp.end()) return nullptr;
  LRULastFound = it->first;
  return it->second;
}

}  // namespace vlm
