#include "engine/storage/pages/VLMSortedPageList.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/pages/VLMPage.h"

namespace vlm {

TVLMSortedPageList::TVLMSortedPageList() = default;

TVLMSortedPageList::~TVLMSortedPageList() = default;

size_t TVLMSortedPageList::HomeOf(int32_t PageNo) const {
  // Multiplying by the golden ratio spreads the runs of neighbouring
  // numbers a list mostly holds over the whole table; the high bits are
  // the best mixed.
  const uint32_t mixed = static_cast<uint32_t>(PageNo) * 0x9E3779B9u;
  return static_cast<size_t>((static_cast<uint64_t>(mixed) * FSlots.size()) >> 32);
}

size_t TVLMSortedPageList::PlaceOf(int32_t PageNo) const {
  const size_t mask = FSlots.size() - 1;
  size_t at = HomeOf(PageNo);
  while (FSlots[at].Entry != kNone && FSlots[at].PageNo != PageNo) at = (at + 1) & mask;
  return at;
}

int64_t TVLMSortedPageList::SlotOf(int32_t PageNo) const {
  if (FSlots.empty()) return kNone;
  const size_t at = PlaceOf(PageNo);
  return FSlots[at].Entry != kNone ? static_cast<int64_t>(at) : kNone;
}

TVLMPage* TVLMSortedPageList::Find(int32_t PageNo) const {
  const int64_t at = SlotOf(PageNo);
  return at != kNone ? FSlots[static_cast<size_t>(at)].Page : nullptr;
}

void TVLMSortedPageList::Rehash(size_t Places) {
  std::vector<TSlot> old(Places);
  old.swap(FSlots);
  for (const TSlot& slot : old)
    if (slot.Entry != kNone) FSlots[PlaceOf(slot.PageNo)] = slot;
}

void TVLMSortedPageList::Reserve() {
  constexpr size_t kFewestPlaces = 16;
  // At most half the places in use keeps the probes short.
  if (static_cast<size_t>(FCount + 1) * 2 > FSlots.size())
    Rehash(std::max(kFewestPlaces, FSlots.size() * 2));
  if (FFreeEntry == kNone) {
    FEntries.emplace_back();
    const auto added = static_cast<int32_t>(FEntries.size() - 1);
    FEntries[static_cast<size_t>(added)].Next = FFreeEntry;
    FFreeEntry = added;
  }
}

void TVLMSortedPageList::Unlink(int32_t Entry) {
  TEntry& entry = FEntries[static_cast<size_t>(Entry)];
  (entry.Prev != kNone ? FEntries[static_cast<size_t>(entry.Prev)].Next : FFirst) = entry.Next;
  (entry.Next != kNone ? FEntries[static_cast<size_t>(entry.Next)].Prev : FLast) = entry.Prev;
  entry.Prev = entry.Next = kNone;
}

void TVLMSortedPageList::LinkLast(int32_t Entry) {
  TEntry& entry = FEntries[static_cast<size_t>(Entry)];
  entry.Prev = FLast;
  entry.Next = kNone;
  (FLast != kNone ? FEntries[static_cast<size_t>(FLast)].Next : FFirst) = Entry;
  FLast = Entry;
}

void TVLMSortedPageList::PutIn(size_t Slot, std::unique_ptr<TVLMPage> Page) {
  const int32_t entry = FFreeEntry;
  TEntry& e = FEntries[static_cast<size_t>(entry)];
  FFreeEntry = e.Next;
  FSlots[Slot] = TSlot{Page->PageNo(), entry, Page.get()};
  e.Page = std::move(Page);
  LinkLast(entry);
  ++FCount;
}

std::unique_ptr<TVLMPage> TVLMSortedPageList::TakeOut(size_t Slot) {
  const int32_t entry = FSlots[Slot].Entry;
  if (FLRUAt == entry) FLRUAt = kNone;
  Unlink(entry);
  TEntry& e = FEntries[static_cast<size_t>(entry)];
  std::unique_ptr<TVLMPage> page = std::move(e.Page);
  e.Next = FFreeEntry;
  FFreeEntry = entry;
  // The places after it that probed past it move back, so that no find
  // stops at the hole short of its number.
  const size_t mask = FSlots.size() - 1;
  size_t hole = Slot;
  for (size_t at = (Slot + 1) & mask; FSlots[at].Entry != kNone; at = (at + 1) & mask) {
    const size_t home = HomeOf(FSlots[at].PageNo);
    // Movable when its home does not lie in (hole, at], cyclically.
    if (((at - home) & mask) >= ((at - hole) & mask)) {
      FSlots[hole] = FSlots[at];
      hole = at;
    }
  }
  FSlots[hole] = TSlot{};
  --FCount;
  return page;
}

TVLMPage* TVLMSortedPageList::Insert(std::unique_ptr<TVLMPage> Page) {
  TVLMPage* page = Page.get();
  // Two pages of one number in one list would make every later find
  // ambiguous: refused before anything changes.
  Reserve();
  const size_t at = PlaceOf(page->PageNo());
  if (FSlots[at].Entry != kNone)
    throw EVLMException(20166, "TSortedPageList.Insert - element already exists, key = %d", {page->PageNo()});
  PutIn(at, std::move(Page));
  return page;
}

std::unique_ptr<TVLMPage> TVLMSortedPageList::Extract(int32_t PageNo) {
  if (FCount == 0) throw EVLMException(20165, "TSortedPageList.Delete - no elements in array!");
  const int64_t at = SlotOf(PageNo);
  if (at == kNone)
    throw EVLMException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {PageNo, Count()});
  return TakeOut(static_cast<size_t>(at));
}

TVLMPage* TVLMSortedPageList::MoveTo(TVLMSortedPageList& Target, int32_t PageNo) {
  const int64_t at = SlotOf(PageNo);
  // A number missing here, or present there, fails as the two steps do
  // (the page then goes with the refused insert); within one list the page
  // becomes the most recently used.
  if (at == kNone || &Target == this) return Target.Insert(Extract(PageNo));
  // Room first: once both lists have it, a page going from the cache to
  // its session's changes and back costs no allocation, and a failed
  // allocation leaves the page where it was.
  Target.Reserve();
  const size_t to = Target.PlaceOf(PageNo);
  if (Target.FSlots[to].Entry != kNone) return Target.Insert(Extract(PageNo));
  std::unique_ptr<TVLMPage> page = TakeOut(static_cast<size_t>(at));
  TVLMPage* moved = page.get();
  Target.PutIn(to, std::move(page));
  return moved;
}

std::unique_ptr<TVLMPage> TVLMSortedPageList::ExtractLeastRecentlyUsedFree() {
  for (int32_t at = FFirst; at != kNone; at = FEntries[static_cast<size_t>(at)].Next) {
    const TVLMPage* page = FEntries[static_cast<size_t>(at)].Page.get();
    if (page->UseCount() == 0 && !page->IsDirty()) return Extract(page->PageNo());
  }
  return nullptr;
}

void TVLMSortedPageList::Clear() {
  // Clearing wipes every place of the table, however few pages are left:
  // a table grown past what small commits need is given back instead.
  constexpr size_t kKeptPlaces = 64;
  // A session's changes are mostly gone to the cache already at the end
  // of its commit: an empty small list has nothing to wipe.
  if (FCount == 0 && FSlots.size() <= kKeptPlaces) {
    FLRUAt = kNone;
    return;
  }
  if (FSlots.size() > kKeptPlaces) {
    std::vector<TSlot>().swap(FSlots);
    std::vector<TEntry>().swap(FEntries);
  } else {
    std::fill(FSlots.begin(), FSlots.end(), TSlot{});
    FEntries.clear();
  }
  FFreeEntry = kNone;
  FCount = 0;
  FFirst = FLast = FLRUAt = kNone;
}

TVLMPage* TVLMSortedPageList::FirstByLRU() {
  FLRUAt = FFirst;
  return FLRUAt != kNone ? FEntries[static_cast<size_t>(FLRUAt)].Page.get() : nullptr;
}

TVLMPage* TVLMSortedPageList::NextByLRU() {
  if (FLRUAt == kNone) return nullptr;
  FLRUAt = FEntries[static_cast<size_t>(FLRUAt)].Next;
  return FLRUAt != kNone ? FEntries[static_cast<size_t>(FLRUAt)].Page.get() : nullptr;
}

void TVLMSortedPageList::UpdateLRU(TVLMPage* Page) {
  // The page used last stays where it is: a scan that reads one page
  // record after record changes no order.
  if (FLast != kNone && FEntries[static_cast<size_t>(FLast)].Page.get() == Page) return;
  const int64_t at = Page ? SlotOf(Page->PageNo()) : kNone;
  if (at == kNone) throw EVLMException(20167, "Page not found");
  const int32_t entry = FSlots[static_cast<size_t>(at)].Entry;
  Unlink(entry);
  LinkLast(entry);
}

std::vector<int32_t> TVLMSortedPageList::PageNumbers() const {
  std::vector<int32_t> numbers;
  numbers.reserve(static_cast<size_t>(FCount));
  ForEach([&](const TVLMPage* Page) { numbers.push_back(Page->PageNo()); });
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TVLMPage* TVLMSortedPageList::Items(int32_t Index) const {
  return Find(PageNumbers()[static_cast<size_t>(Index)]);
}

}  // namespace vlm
