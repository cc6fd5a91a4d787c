#include "engine/storage/pages/VLMPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/foundation/VLMMemory.h"
#include "platform/os/SysInfo.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

// A store of pages in a map, counting what the cache asks of it.
class TFakeStore : public TVLMPageManager {
public:
  explicit TFakeStore(uint16_t pageSize = 128) {
    FPageSize = pageSize;
    FPageHeaderSize = VLMPageHeaderSize;
    FPageDataSize = static_cast<uint16_t>(pageSize - VLMPageHeaderSize);
  }
  void InternalAddPage(TVLMPage* Page) override {
    Page->SetPageNo(nextPage++);
    Page->AllocPageBuffer();
  }
  void InternalRemovePage(int32_t PageNo) override {
    removed.push_back(PageNo);
    stored.erase(PageNo);
  }
  bool InternalReadPage(TVLMPage* Page) override {
    ++reads;
    auto it = stored.find(Page->PageNo());
    if (it == stored.end()) return false;
    if (!Page->PageBuffer()) Page->AllocPageBuffer();
    std::memcpy(Page->PageBuffer(), it->second.data(), FPageSize);
    Page->SetReloaded(true);
    return true;
  }
  void InternalWritePage(TVLMPage* Page) override {
    ++writes;
    stored[Page->PageNo()].assign(Page->PageBuffer(), Page->PageBuffer() + FPageSize);
  }
  // Puts a page of the given type with its first data byte into storage.
  void Store(int32_t pageNo, uint16_t type, uint8_t firstByte) {
    std::vector<uint8_t> image(FPageSize, 0);
    auto* h = reinterpret_cast<TVLMDiskPageHeader*>(image.data());
    h->PageType = type;
    image[VLMPageHeaderSize] = firstByte;
    stored[pageNo] = image;
  }
  uint8_t StoredByte(int32_t pageNo) { return stored.at(pageNo)[VLMPageHeaderSize]; }
  void SetCapacity(int32_t c) { FCacheCapacity = c; }
  // As a store opened anew with another page size.
  void Resize(uint16_t pageSize) {
    FPageSize = pageSize;
    FPageDataSize = static_cast<uint16_t>(pageSize - VLMPageHeaderSize);
  }

  std::map<int32_t, std::vector<uint8_t>> stored;
  std::vector<int32_t> removed;
  int32_t nextPage = 100;
  int reads = 0, writes = 0;
};

// The allocations Action makes, where the sanitizer tells them; -1 where not.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
std::atomic<bool> gCountingAllocations{false};
std::atomic<int64_t> gAllocations{0};
template <class F>
int64_t AllocationsDuring(F&& Action) {
  static const bool hooked =
      __sanitizer_install_malloc_and_free_hooks &&
      __sanitizer_install_malloc_and_free_hooks(
          [](const volatile void*, size_t) {
            if (gCountingAllocations) ++gAllocations;
          },
          [](const volatile void*) {}) != 0;
  gAllocations = 0;
  gCountingAllocations = true;
  Action();
  gCountingAllocations = false;
  return hooked ? gAllocations.load() : -1;
}

std::set<int32_t> SharedNumbers(const TVLMPageManager& pm) {
  std::set<int32_t> s;
  for (int32_t i = 0; i < pm.SharedPages().Count(); ++i) s.insert(pm.SharedPages().Items(i)->PageNo());
  return s;
}

}  // namespace

TEST(PageCache, CapacityComesFromFreeMemory) {
  struct Case {
    int64_t freeBytes;
    int32_t capacity;
  };
  for (const Case& c : {Case{int64_t{1} << 40, 1000}, Case{65536 * 10, 10}, Case{65535, 0}}) {
    plat::os::SetMemoryStatusProvider([&] { return plat::os::TMemoryStatus{0, c.freeBytes}; });
    TFakeStore pm;
    EXPECT_EQ(pm.CacheCapacity(), c.capacity);
  }
  plat::os::SetMemoryStatusProvider(nullptr);
}

TEST(PageCache, EvictsLeastRecentlyReleasedButNeverAPageInUse) {
  TFakeStore pm;
  pm.SetCapacity(3);
  for (int i = 1; i <= 6; ++i) pm.Store(i, 10, static_cast<uint8_t>(i));
  TVLMPage* held = pm.GetPage(0, 1, 10, false);  // stays taken throughout
  for (int i = 2; i <= 5; ++i) pm.PutPage(pm.GetPage(0, i, 10, false));
  EXPECT_EQ(SharedNumbers(pm), (std::set<int32_t>{1, 4, 5}));
  pm.PutPage(pm.GetPage(0, 4, 10, false));  // 4 becomes most recent
  pm.PutPage(pm.GetPage(0, 6, 10, false));
  EXPECT_EQ(SharedNumbers(pm), (std::set<int32_t>{1, 4, 6}));
  pm.PutPage(held);
  const int reads = pm.reads;
  pm.PutPage(pm.GetPage(0, 4, 10, false));
  EXPECT_EQ(pm.reads, reads) << "a cached page is not read again";
}

// A full cache gives its least recently used page for the next read, and
// what comes back is the new page alone: its image, clean, taken once, with
// none of the table states of the page it was. A read that fails leaves
// neither page in the cache.
TEST(PageCache, AFullCacheRecyclesItsLeastRecentlyUsedPage) {
  TFakeStore pm;
  pm.SetCapacity(1);
  pm.Store(1, 10, 11);
  pm.Store(2, 10, 22);
  TVLMPage* first = pm.GetPage(0, 1, 10, false);
  first->SetTableState(0, 5);
  pm.PutPage(first);
  TVLMPage* second = pm.GetPage(0, 2, 10, false);
  EXPECT_EQ(second, first) << "the page object is used again";
  EXPECT_EQ(second->PageNo(), 2);
  EXPECT_EQ(second->PageData()[0], 22);
  EXPECT_FALSE(second->IsDirty());
  EXPECT_EQ(second->UseCount(), 1);
  int32_t state = 0;
  EXPECT_FALSE(second->GetTableState(0, state));
  pm.PutPage(second);
  EXPECT_EQ(SharedNumbers(pm), (std::set<int32_t>{2}));
  EXPECT_EQ(CodeOf([&] { pm.GetPage(0, 3, 10, false); }), 20299);
  EXPECT_EQ(SharedNumbers(pm), (std::set<int32_t>{}));
  const int reads = pm.reads;
  pm.PutPage(pm.GetPage(0, 1, 10, false));
  EXPECT_EQ(pm.reads, reads + 1);
  EXPECT_EQ(SharedNumbers(pm), (std::set<int32_t>{1}));
}

TEST(PageCache, SessionsSeeCommittedImagesAndTheirOwnChanges) {
  TFakeStore pm;
  pm.Store(7, 10, 1);
  TVLMPage* a = pm.GetPage(1, 7, 10, false);
  a->PageData()[0] = 2;
  a->SetIsDirty(true);
  pm.PutPage(a);
  TVLMPage* b = pm.GetPage(2, 7, 10, false);
  EXPECT_EQ(b->PageData()[0], 1) << "B reads the committed image";
  pm.PutPage(b);
  TVLMPage* a2 = pm.GetPage(1, 7, 10, false);
  EXPECT_EQ(a2->PageData()[0], 2) << "A reads its own change";
  pm.PutPage(a2);
  pm.ApplyChanges(1);
  EXPECT_EQ(pm.StoredByte(7), 2);
  // The committed image replaced B's stale copy in the shared list.
  TVLMPage* b2 = pm.GetPage(2, 7, 10, false);
  EXPECT_EQ(b2->PageData()[0], 2);
  pm.PutPage(b2);
  EXPECT_EQ(pm.SharedPages().Count(), 1);
}

// A page the session changed leaves the cache, and reads fill its place
// before the commit: the written image still goes into the full cache, in
// place of the least recently used page, so that it is not read again.
TEST(PageCache, ACommitKeepsItsPagesInAFullCache) {
  TFakeStore pm;
  pm.SetCapacity(2);
  for (int i = 1; i <= 3; ++i) pm.Store(i, 10, static_cast<uint8_t>(i));
  TVLMPage* a = pm.GetPage(1, 1, 10, false);
  a->PageData()[0] = 9;
  a->SetIsDirty(true);
  pm.PutPage(a);
  pm.PutPage(pm.GetPage(1, 2, 10, false));
  pm.PutPage(pm.GetPage(1, 3, 10, false));
  EXPECT_EQ(SharedNumbers(pm), (std::set<int32_t>{2, 3}));
  pm.ApplyChanges(1);
  EXPECT_EQ(pm.StoredByte(1), 9);
  EXPECT_EQ(SharedNumbers(pm), (std::set<int32_t>{1, 3}));
  const int reads = pm.reads;
  TVLMPage* again = pm.GetPage(2, 1, 10, false);
  EXPECT_EQ(pm.reads, reads) << "the written page comes from the cache";
  EXPECT_EQ(again->PageData()[0], 9);
  EXPECT_FALSE(again->IsDirty());
  pm.PutPage(again);
  // A page another session holds is never what makes room.
  TVLMPage* held = pm.GetPage(2, 3, 10, false);
  TVLMPage* c = pm.GetPage(1, 1, 10, false);
  c->PageData()[0] = 8;
  c->SetIsDirty(true);
  pm.PutPage(c);
  pm.PutPage(pm.GetPage(1, 2, 10, false));
  pm.ApplyChanges(1);
  EXPECT_EQ(SharedNumbers(pm), (std::set<int32_t>{1, 3}));
  EXPECT_EQ(held->PageData()[0], 3);
  pm.PutPage(held);
}

TEST(PageCache, CommitWhileAnotherSessionHoldsAStaleCopy) {
  TFakeStore pm;
  pm.Store(7, 10, 1);
  TVLMPage* a = pm.GetPage(1, 7, 10, false);
  a->PageData()[0] = 2;
  a->SetIsDirty(true);
  pm.PutPage(a);
  TVLMPage* b = pm.GetPage(2, 7, 10, false);  // B still holds the old image
  pm.ApplyChanges(1);
  EXPECT_EQ(b->PageData()[0], 1);
  pm.PutPage(b);  // the detached old image is freed here
  TVLMPage* c = pm.GetPage(3, 7, 10, false);
  EXPECT_EQ(c->PageData()[0], 2);
  pm.PutPage(c);
}

TEST(PageCache, FailedReadOrWrongTypeLeavesNothingCached) {
  TFakeStore pm;
  pm.Store(5, 10, 1);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { pm.GetPage(0, 5, 12, false); }, &msg), 20153);
  EXPECT_EQ(msg, "Invalid page type. Possible data corruption. Expecting type 12, but found 10 - Native error: 20153");
  EXPECT_EQ(pm.SharedPages().Count(), 0);
  EXPECT_EQ(CodeOf([&] { pm.GetPage(0, 6, 10, false); }, &msg), 20299);
  EXPECT_EQ(msg, "Error reading database file page. Page No: 6, type 10 - Native error: 20299");
  EXPECT_EQ(pm.SharedPages().Count(), 0);
  pm.Store(6, 10, 9);
  TVLMPage* p = pm.GetPage(0, 6, 10, false);  // read again, now it is there
  EXPECT_EQ(p->PageData()[0], 9);
  pm.PutPage(p);
  pm.PutPage(pm.GetPage(0, 5, ptAnyPage, false));
  pm.SetIgnoreCRCErrors(true);
  pm.PutPage(pm.GetPage(0, 5, 12, false));
}

TEST(PageCache, TakesAndCommitRefusals) {
  TFakeStore pm;
  pm.Store(1, 10, 0);
  EXPECT_EQ(CodeOf([&] { pm.GetPage(-1, 1, 10, false); }), 20186);
  TVLMPage* a = pm.GetPage(1, 1, 10, false);
  EXPECT_EQ(CodeOf([&] { pm.GetPage(2, 1, 10, false); }), 20090);
  TVLMPage* again = pm.GetPage(1, 1, 10, false);  // the same session may take it twice
  EXPECT_EQ(again, a);
  pm.PutPage(again);
  EXPECT_EQ(CodeOf([&] { pm.ApplyChanges(1); }), 20152);
  pm.PutPage(a);
  pm.PutPage(pm.GetPage(2, 1, 10, false));

  TVLMPage* added = pm.AddPage(1, 10);
  const int writes = pm.writes;
  EXPECT_EQ(CodeOf([&] { pm.ApplyChanges(1); }), 20086);
  EXPECT_EQ(pm.writes, writes) << "a refused commit writes nothing";
  EXPECT_EQ(CodeOf([&] { pm.CancelChanges(1); }), 20088);
  pm.PutPage(added);
  EXPECT_EQ(CodeOf([&] { pm.CheckNoUncommittedPages(); }), 20097);
  pm.ApplyChanges(1);
  pm.CheckNoUncommittedPages();
}

TEST(PageCache, RollbackGivesAddedNumbersBackAndKeepsRemovedPages) {
  TFakeStore pm;
  pm.Store(1, 10, 1);
  TVLMPage* n = pm.AddPage(1, 10);
  const int32_t added = n->PageNo();
  EXPECT_TRUE(n->IsDirty());
  EXPECT_EQ(+n->PageHeader()->PageType, 10);
  EXPECT_LT(+n->PageHeader()->State, 1073741823);
  pm.PutPage(n);
  pm.RemovePage(1, 1);
  pm.CancelChanges(1);
  EXPECT_EQ(pm.removed, std::vector<int32_t>{added});
  EXPECT_EQ(pm.stored.count(1), 1u) << "a removal rolled back keeps the page";
}

TEST(PageCache, PageWrittenAndRemovedInOneTransactionIsOnlyReleased) {
  TFakeStore pm;
  pm.Store(3, 10, 1);
  TVLMPage* p = pm.GetPage(1, 3, 10, false);
  p->SetIsDirty(true);
  pm.PutPage(p);
  pm.RemovePage(1, 3);
  const int writes = pm.writes;
  pm.ApplyChanges(1);
  EXPECT_EQ(pm.writes, writes);
  EXPECT_EQ(pm.removed, std::vector<int32_t>{3});
  EXPECT_EQ(pm.SharedPages().Count(), 0);
}

TEST(PageCache, ReallocatedNumberDropsItsStaleSharedImage) {
  TFakeStore pm;
  pm.Store(100, 10, 42);  // a cached image of a number that is free again
  pm.PutPage(pm.GetPage(2, 100, 10, false));
  TVLMPage* fresh = pm.AddPage(1, 10);
  ASSERT_EQ(fresh->PageNo(), 100);
  EXPECT_EQ(pm.SharedPages().Count(), 0);
  fresh->PageData()[0] = 7;
  pm.PutPage(fresh);
  pm.ApplyChanges(1);
  TVLMPage* p = pm.GetPage(2, 100, 10, false);
  EXPECT_EQ(p->PageData()[0], 7);
  pm.PutPage(p);
}

TEST(PageCache, TableStatesPerSession) {
  TFakeStore pm;
  TVLMPage page(&pm);
  int32_t state = -1;
  EXPECT_FALSE(page.GetTableState(3, state));
  page.SetTableState(3, 77);
  EXPECT_TRUE(page.GetTableState(3, state));
  EXPECT_EQ(state, 77);
  EXPECT_FALSE(page.GetTableState(1, state)) << "entries below stay unassigned";
  page.SetTableState(-2, 5);
  EXPECT_TRUE(page.GetTableState(-2, state));
  EXPECT_EQ(state, 5);
}

TEST(PageCache, EnlargePageBuffer) {
  TFakeStore pm;
  TVLMPage page(&pm);
  EXPECT_EQ(CodeOf([&] { page.EnlargePageBuffer(200); }), 20038);
  page.AllocPageBuffer();
  EXPECT_EQ(std::memcmp(page.PageHeader()->Signature, "VLMP", 4), 0);
  EXPECT_EQ(+page.PageHeader()->NextPageNo, -1);
  EXPECT_EQ(+page.PageHeader()->ObjectID, -1);
  page.PageData()[0] = 0x5A;
  EXPECT_EQ(CodeOf([&] { page.EnlargePageBuffer(100); }), 20039);
  page.EnlargePageBuffer(500);
  EXPECT_EQ(page.PageData()[0], 0x5A);
  page.PageBuffer()[499] = 1;
}

// The buffer of a page that goes is kept for the next page only when it
// holds a page of the store's size: one enlarged, or handed to the page from
// outside, is freed, and one kept before the page size changed is not handed
// out for a page of the new size.
TEST(PageCache, OnlyBuffersOfThePageSizeAreKeptForTheNextPage) {
  TFakeStore pm;
  uint8_t* first = nullptr;
  {
    TVLMPage page(&pm);
    page.AllocPageBuffer();
    first = page.PageBuffer();
  }
  ASSERT_EQ(pm.SpareBufferCount(), 1u);
  {
    TVLMPage page(&pm);
    page.AllocPageBuffer();
    EXPECT_EQ(page.PageBuffer(), first);
    EXPECT_EQ(pm.SpareBufferCount(), 0u);
    page.EnlargePageBuffer(500);
  }
  EXPECT_EQ(pm.SpareBufferCount(), 0u);
  {
    // A buffer handed to the page has no size the page knows.
    TVLMPage page(&pm);
    page.SetPageBuffer(static_cast<uint8_t*>(GlobalMemoryManager().GetMem(128)));
  }
  EXPECT_EQ(pm.SpareBufferCount(), 0u);
  {
    TVLMPage page(&pm);
    page.AllocPageBuffer();
  }
  EXPECT_EQ(pm.SpareBufferCount(), 1u);
  pm.Resize(256);
  {
    TVLMPage page(&pm);
    page.AllocPageBuffer();
    EXPECT_EQ(pm.SpareBufferCount(), 0u);
    // The whole new size is the page's to write.
    std::memset(page.PageBuffer(), 0x77, 256);
  }
  EXPECT_EQ(pm.SpareBufferCount(), 1u);
  pm.Resize(128);
}

TEST(SortedPageList, OrderDeleteAndLRU) {
  TFakeStore pm;
  TVLMSortedPageList list;
  auto insert = [&](int32_t PageNo) {
    auto page = std::make_unique<TVLMPage>(&pm);
    page->SetPageNo(PageNo);
    list.Insert(std::move(page));
  };
  EXPECT_EQ(CodeOf([&] { list.Delete(1); }), 20165);
  for (int n : {50, 10, 30, 20, 40}) insert(n);
  std::vector<int32_t> order;
  for (int32_t i = 0; i < list.Count(); ++i) order.push_back(list.Items(i)->PageNo());
  EXPECT_EQ(order, (std::vector<int32_t>{10, 20, 30, 40, 50}));
  std::string msg;
  EXPECT_EQ(CodeOf([&] { list.Delete(35); }, &msg), 20166);
  EXPECT_EQ(msg, "TSortedPageList.Delete - element not found, key = 35, itemCount = 5 - Native error: 20166");
  list.UpdateLRU(list.Find(50));
  list.UpdateLRU(list.Find(10));
  order.clear();
  for (TVLMPage* p = list.FirstByLRU(); p; p = list.NextByLRU()) order.push_back(p->PageNo());
  EXPECT_EQ(order, (std::vector<int32_t>{30, 20, 40, 50, 10}));
  list.Delete(30);
  EXPECT_EQ(list.Find(30), nullptr);
  TVLMPage stray(&pm);
  stray.SetPageNo(99);
  EXPECT_EQ(CodeOf([&] { list.UpdateLRU(&stray); }), 20167);
  // Many inserts and deletes keep the order.
  for (int i = 0; i < 3000; ++i) insert(1000 + (i * 7919) % 3000);
  for (int i = 0; i < 2500; ++i) list.Delete(1000 + i);
  EXPECT_EQ(list.Count(), 4 + 500);
  for (int32_t i = 1; i < list.Count(); ++i) ASSERT_LT(list.Items(i - 1)->PageNo(), list.Items(i)->PageNo());
}

// A page moved to another list (from the cache to its session's changes,
// and back at the commit) is there what an Extract and Insert would make
// it, the most recently used, and gone here, where a walk in use order
// that stood at it stops; the same errors refuse a number missing here or
// present there. Its entry goes along as it is: once the lists have room,
// moves allocate nothing.
TEST(SortedPageList, AMovedPageTakesItsEntryAlong) {
  TFakeStore pm;
  TVLMSortedPageList a, b;
  auto insert = [&](TVLMSortedPageList& List, int32_t PageNo) {
    auto page = std::make_unique<TVLMPage>(&pm);
    page->SetPageNo(PageNo);
    return List.Insert(std::move(page));
  };
  auto useOrder = [](TVLMSortedPageList& List) {
    std::vector<int32_t> order;
    for (TVLMPage* p = List.FirstByLRU(); p; p = List.NextByLRU()) order.push_back(p->PageNo());
    return order;
  };
  EXPECT_EQ(CodeOf([&] { a.MoveTo(b, 1); }), 20165);
  for (int32_t n : {1, 2, 3, 4}) insert(a, n);
  for (int32_t n : {10, 11}) insert(b, n);
  TVLMPage* three = a.Find(3);
  ASSERT_EQ(a.FirstByLRU()->PageNo(), 1);
  ASSERT_EQ(a.NextByLRU()->PageNo(), 2);
  ASSERT_EQ(a.NextByLRU(), three);
  EXPECT_EQ(a.MoveTo(b, 3), three);
  EXPECT_EQ(a.NextByLRU(), nullptr);
  EXPECT_EQ(a.Find(3), nullptr);
  EXPECT_EQ(b.Find(3), three);
  EXPECT_EQ(useOrder(a), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(useOrder(b), (std::vector<int32_t>{10, 11, 3}));
  EXPECT_EQ(b.PageNumbers(), (std::vector<int32_t>{3, 10, 11}));
  // Within one list it becomes the most recently used.
  EXPECT_EQ(a.MoveTo(a, 1)->PageNo(), 1);
  EXPECT_EQ(useOrder(a), (std::vector<int32_t>{2, 4, 1}));
  EXPECT_EQ(CodeOf([&] { a.MoveTo(b, 99); }), 20166);
  insert(a, 10);
  EXPECT_EQ(CodeOf([&] { a.MoveTo(b, 10); }), 20166);
  EXPECT_EQ(useOrder(b), (std::vector<int32_t>{10, 11, 3}));
  // Back and forth, as a page goes at every change and commit.
  for (int i = 0; i < 3; ++i) {
    a.MoveTo(b, 2);
    b.MoveTo(a, 2);
  }
  const int64_t allocations = AllocationsDuring([&] {
    for (int i = 0; i < 50; ++i) {
      a.MoveTo(b, 2);
      b.MoveTo(a, 2);
      b.MoveTo(a, 11);
      a.MoveTo(b, 11);
    }
  });
  if (allocations >= 0) EXPECT_EQ(allocations, 0);
  EXPECT_EQ(useOrder(a), (std::vector<int32_t>{4, 1, 2}));
  EXPECT_EQ(useOrder(b), (std::vector<int32_t>{10, 3, 11}));
}

// A list that held a large transaction's pages starts small again once
// cleared, so that clearing it at each later commit stays cheap.
TEST(SortedPageList, ClearingALargeListGivesBackItsNumberTable) {
  TFakeStore pm;
  for (const int pages : {3, 20000}) {
    TVLMSortedPageList list;
    for (int i = 0; i < pages; ++i) {
      auto page = std::make_unique<TVLMPage>(&pm);
      page->SetPageNo(i);
      list.Insert(std::move(page));
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_LE(list.Places(), 64u) << pages;
    auto page = std::make_unique<TVLMPage>(&pm);
    page->SetPageNo(7);
    list.Insert(std::move(page));
    EXPECT_EQ(list.Find(7)->PageNo(), 7) << pages;
  }
}

// A list that turns over as a full cache does, pages taken out from
// anywhere, moved to another list and back, used again, next to a plain
// model: every page it holds is found, none it gave up, and the use order
// is the model's at every step. Numbers close together and far apart share
// the places of the number table, so that taking one out must not cut off
// the ones that probed past it.
TEST(SortedPageList, ATurningListFindsEveryPageItHoldsInItsUseOrder) {
  TFakeStore pm;
  TVLMSortedPageList list, other;
  std::vector<int32_t> model;  // least recently used first
  auto insert = [&](int32_t PageNo) {
    auto page = std::make_unique<TVLMPage>(&pm);
    page->SetPageNo(PageNo);
    list.Insert(std::move(page));
    model.push_back(PageNo);
  };
  auto use = [&](size_t At) {
    const int32_t n = model[At];
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(At));
    model.push_back(n);
    return n;
  };
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  std::set<int32_t> gone;
  int32_t fresh = 0;
  for (int step = 0; step < 6000; ++step) {
    const uint32_t r = next();
    if (model.size() < 300 || r % 4 == 0) {
      // Runs of neighbours and scattered numbers alike.
      const int32_t n = r % 3 == 0 ? 100000 + static_cast<int32_t>(next() % 50000) * 64 : fresh++;
      if (list.Find(n)) continue;
      insert(n);
      gone.erase(n);
    } else if (r % 4 == 1) {
      const size_t at = next() % model.size();
      const int32_t n = model[at];
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(list.Extract(n)->PageNo(), n);
      gone.insert(n);
    } else if (r % 4 == 2) {
      const int32_t n = use(next() % model.size());
      list.UpdateLRU(list.Find(n));
    } else {
      const int32_t n = use(next() % model.size());
      TVLMPage* page = list.MoveTo(other, n);
      ASSERT_EQ(list.Find(n), nullptr);
      ASSERT_EQ(other.MoveTo(list, n), page);
    }
    if (step % 500 != 499) continue;
    ASSERT_EQ(list.Count(), static_cast<int32_t>(model.size()));
    for (int32_t n : model) ASSERT_NE(list.Find(n), nullptr) << n;
    for (int32_t n : gone) ASSERT_EQ(list.Find(n), nullptr) << n;
    std::vector<int32_t> order;
    for (TVLMPage* p = list.FirstByLRU(); p; p = list.NextByLRU()) order.push_back(p->PageNo());
    ASSERT_EQ(order, model);
    EXPECT_EQ(other.Count(), 0);
  }
  // Pages going out as fast as they come leave the table its size.
  const size_t places = list.Places();
  for (int i = 0; i < 2000; ++i) {
    insert(1000000 + i);
    list.Delete(model.front());
    model.erase(model.begin());
  }
  EXPECT_EQ(list.Places(), places);
  for (int32_t n : model) ASSERT_NE(list.Find(n), nullptr) << n;
}
