#include "engine/storage/pages/VLMSortedPageList.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/pages/VLMPage.h"

namespace vlm {

TVLMSortedPageList::TVLMSortedPageList() : FLRUAt(FUseOrder.end()) {}

TVLMSortedPageList::~TVLMSortedPageList() = default;

TVLMPage* TVLMSortedPageList::Find(int32_t PageNo) const {
  const auto it = FPages.find(PageNo);
  return it != FPages.end() ? it->second.Page.get() : nullptr;
}

TVLMPage* TVLMSortedPageList::Insert(std::unique_ptr<TVLMPage> Page) {
  TVLMPage* page = Page.get();
  // Two pages of one number in one list would make every later find
  // ambiguous: refused before anything changes.
  const auto [it, added] = FPages.try_emplace(page->PageNo());
  if (!added)
    throw EVLMException(20166, "TSortedPageList.Insert - element already exists, key = %d", {page->PageNo()});
  try {
    it->second.Use = FUseOrder.insert(FUseOrder.end(), page);
  } catch (...) {
    FPages.erase(it);
    throw;
  }
  it->second.Page = std::move(Page);
  return page;
}

std::unique_ptr<TVLMPage> TVLMSortedPageList::Extract(int32_t PageNo) {
  if (FPages.empty()) throw EVLMException(20165, "TSortedPageList.Delete - no elements in array!");
  const auto it = FPages.find(PageNo);
  if (it == FPages.end())
    throw EVLMException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {PageNo, Count()});
  std::unique_ptr<TVLMPage> page = std::move(it->second.Page);
  if (FLRUAt == it->second.Use) FLRUAt = FUseOrder.end();
  FUseOrder.erase(it->second.Use);
  FPages.erase(it);
  return page;
}

TVLMPage* TVLMSortedPageList::MoveTo(TVLMSortedPageList& Target, int32_t PageNo) {
  const auto it = FPages.find(PageNo);
  // A number missing here fails as the two steps do.
  if (it == FPages.end() || &Target == this) return Target.Insert(Extract(PageNo));
  // The entry goes over as it is, and the use order's node with it. An
  // insert that fails (the table's places grow) has no effect, and one
  // refused (the number is there) hands the entry back: it comes back
  // here, where it just was, and a number present there fails as the two
  // steps do.
  const TUseOrder::iterator use = it->second.Use;
  TVLMPage* page = it->second.Page.get();
  auto entry = FPages.extract(it);
  decltype(FPages)::insert_return_type placed;
  try {
    placed = Target.FPages.insert(std::move(entry));
  } catch (...) {
    FPages.insert(std::move(entry));
    throw;
  }
  if (!placed.inserted) {
    FPages.insert(std::move(placed.node));
    return Target.Insert(Extract(PageNo));
  }
  if (FLRUAt == use) FLRUAt = FUseOrder.end();
  Target.FUseOrder.splice(Target.FUseOrder.end(), FUseOrder, use);
  return page;
}

std::unique_ptr<TVLMPage> TVLMSortedPageList::ExtractLeastRecentlyUsedFree() {
  for (TVLMPage* page : FUseOrder)
    if (page->UseCount() == 0 && !page->IsDirty()) return Extract(page->PageNo());
  return nullptr;
}

void TVLMSortedPageList::Clear() {
  // Clearing wipes every place of the table, however few pages are left:
  // a table grown past what small commits need is given back instead.
  constexpr size_t kKeptPlaces = 64;
  if (FPages.bucket_count() > kKeptPlaces)
    std::unordered_map<int32_t, TEntry>().swap(FPages);
  else
    FPages.clear();
  FUseOrder.clear();
  FLRUAt = FUseOrder.end();
}

TVLMPage* TVLMSortedPageList::FirstByLRU() {
  FLRUAt = FUseOrder.begin();
  return FLRUAt != FUseOrder.end() ? *FLRUAt : nullptr;
}

TVLMPage* TVLMSortedPageList::NextByLRU() {
  if (FLRUAt == FUseOrder.end()) return nullptr;
  ++FLRUAt;
  return FLRUAt != FUseOrder.end() ? *FLRUAt : nullptr;
}

void TVLMSortedPageList::UpdateLRU(TVLMPage* Page) {
  // The page used last stays where it is: a scan that reads one page
  // record after record changes no order.
  if (!FUseOrder.empty() && FUseOrder.back() == Page) return;
  const auto it = Page ? FPages.find(Page->PageNo()) : FPages.end();
  if (it == FPages.end()) throw EVLMException(20167, "Page not found");
  FUseOrder.splice(FUseOrder.end(), FUseOrder, it->second.Use);
}

std::vector<int32_t> TVLMSortedPageList::PageNumbers() const {
  std::vector<int32_t> numbers;
  numbers.reserve(FPages.size());
  for (const auto& entry : FPages) numbers.push_back(entry.first);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TVLMPage* TVLMSortedPageList::Items(int32_t Index) const {
  return Find(PageNumbers()[static_cast<size_t>(Index)]);
}

}  // namespace vlm
