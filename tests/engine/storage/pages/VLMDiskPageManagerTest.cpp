#include "engine/storage/pages/VLMDiskPageManager.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/pages/VLMFreeSpaceManager.h"
#include "platform/os/Sleep.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/file/FileWrites.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::InChild;

namespace {

constexpr int32_t kSession = 1;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

template <class T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// A new file as the disk database lays it out: the system directory on page 2
// and two more pages, committed at once.
void CreateSmallFile(const std::string& path, uint16_t pageSize = 4096, uint16_t extent = 8) {
  TVLMDiskPageManager pm;
  pm.CreateAndOpenDatabase(path, {}, pageSize, extent);
  for (uint16_t type : {ptFileSystemDirectory, ptActiveSessionList, ptTableList}) pm.PutPage(pm.AddPage(-2, type));
  pm.ApplyChanges(-2);
  pm.CloseDatabase();
}

struct TOpened {
  TVLMDiskPageManager pm;
  bool readOnly = false, repair = false, multiUser = true;
  explicit TOpened(const std::string& path, bool exclusive = false, bool multi = true) : multiUser(multi) {
    pm.OpenDatabase(path, {}, readOnly, repair, exclusive, multiUser);
  }
};

using quvtest::ReadCalls;
using quvtest::WriteCalls;

// Commits Value as the first data byte of page 4; the read calls of the
// commit (reading the counts itself takes a few reads, the same every time).
int64_t CommitReads(TVLMDiskPageManager& pm, uint8_t Value) {
  TVLMPage* p = pm.GetPage(kSession, 4, ptTableList, false);
  p->PageData()[0] = Value;
  p->SetIsDirty(true);
  pm.PutPage(p);
  const int64_t before = ReadCalls();
  pm.ApplyChanges(kSession);
  return ReadCalls() - before;
}

// Count new record pages of the session, the first Bytes data bytes of the
// i-th of them i % 200 + 1; their numbers.
std::vector<int32_t> AddFilledPages(TVLMDiskPageManager& pm, int Count, size_t Bytes) {
  std::vector<int32_t> pages;
  for (int i = 0; i < Count; ++i) {
    TVLMPage* p = pm.AddPage(kSession, ptTableRecord);
    std::memset(p->PageData(), i % 200 + 1, Bytes);
    pages.push_back(p->PageNo());
    pm.PutPage(p);
  }
  return pages;
}

}  // namespace

// Pages a commit gives back get the freed state in their state words and
// keep every other byte; a run of consecutive ones takes one write for all
// its words instead of one for each (a page given back alone, its own).
TEST(DiskPageManager, AGivenBackRunGetsItsStateWordsInOneWrite) {
  quvtest::TempDir dir;
  const std::string path = dir.File("freed.quv");
  CreateSmallFile(path);
  TOpened o(path, true, false);
  const std::vector<int32_t> pages = AddFilledPages(o.pm, 300, 64);
  o.pm.ApplyChanges(kSession);
  const std::vector<uint8_t> before = ReadAll(path);
  std::vector<bool> freed(pages.size());
  for (size_t i = 10; i < 210; ++i) freed[i] = true;
  freed[250] = true;
  for (size_t i = 0; i < pages.size(); ++i)
    if (freed[i]) o.pm.RemovePage(kSession, pages[i]);
  const int64_t writes = WriteCalls();
  ASSERT_GE(writes, 0);
  o.pm.ApplyChanges(kSession);
  EXPECT_LT(WriteCalls() - writes, 50);
  const std::vector<uint8_t> after = ReadAll(path);
  ASSERT_EQ(after.size(), before.size());
  constexpr size_t stateAt = offsetof(TVLMDiskPageHeader, State);
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto at = static_cast<long>(380 + static_cast<size_t>(pages[i]) * 4096);
    std::vector<uint8_t> expected(before.begin() + at, before.begin() + at + 4096);
    if (freed[i]) std::memcpy(expected.data() + stateAt, &VLMFreedPageState, sizeof VLMFreedPageState);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), after.begin() + at)) << i;
  }
}

// A commit writes a run of consecutive pages in one write made of the
// pages themselves, one part each, not of a copy that joins them first; the
// file holds every page as the cache had it.
TEST(DiskPageManager, ARunOfPagesGoesToTheFileStraightFromThePages) {
  quvtest::TempDir dir;
  const std::string path = dir.File("run.quv");
  CreateSmallFile(path);
  TOpened o(path, true, false);
  const std::vector<int32_t> pages = AddFilledPages(o.pm, 40, 100);
  quvtest::TFileWrites log(path);
  SetFileChangeObserver(&log);
  o.pm.ApplyChanges(kSession);
  SetFileChangeObserver(nullptr);
  const std::vector<uint8_t> file = ReadAll(path);
  const auto offsetOf = [](int32_t PageNo) { return static_cast<int64_t>(380) + int64_t{PageNo} * 4096; };
  std::vector<int32_t> inRuns;
  for (size_t w = 0; w < log.Writes.size(); ++w) {
    const auto& [at, bytes] = log.Writes[w];
    if (bytes.size() <= 4096) continue;
    EXPECT_EQ(log.PartSizes[w], std::vector<int64_t>(bytes.size() / 4096, 4096)) << at;
    ASSERT_LE(at + static_cast<int64_t>(bytes.size()), static_cast<int64_t>(file.size()));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + at)) << at;
    for (const int32_t page : pages)
      if (offsetOf(page) >= at && offsetOf(page) < at + static_cast<int64_t>(bytes.size())) inRuns.push_back(page);
  }
  EXPECT_EQ(inRuns, pages);
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_EQ(file[static_cast<size_t>(offsetOf(pages[i]) + VLMPageHeaderSize)], i + 1) << i;
}

TEST(DiskPageManager, NewFileLayout) {
  quvtest::TempDir dir;
  const std::string path = dir.File("new.quv");
  CreateSmallFile(path);
  const auto bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 380u + 6 * 4096);
  EXPECT_EQ(std::memcmp(bytes.data(), "VELMAR00DATABASE", 16), 0);
  EXPECT_EQ(At<int16_t>(bytes, 16), 76);
  EXPECT_EQ(At<uint64_t>(bytes, 18), 0x401FA3D70A3D70A4ull);
  EXPECT_EQ(At<uint16_t>(bytes, 26), 4096);
  EXPECT_EQ(At<uint16_t>(bytes, 28), 8);
  EXPECT_EQ(At<int32_t>(bytes, 30), 6);   // TotalPageCount
  EXPECT_EQ(At<int32_t>(bytes, 34), 4);   // LastUsedPageNo
  EXPECT_EQ(At<int32_t>(bytes, 38), 1);   // State: one commit
  EXPECT_EQ(bytes[42], 2);                // no commit in progress
  EXPECT_EQ(bytes[43], 0);                // not encrypted
  EXPECT_EQ(At<int16_t>(bytes, 76), 280);
  EXPECT_EQ(At<int16_t>(bytes, 356), 20);
  EXPECT_EQ(At<int32_t>(bytes, 376), 0);  // last object id
  const uint16_t types[] = {3, 2, 4, 5, 6};
  for (int page = 0; page < 5; ++page) {
    const size_t at = 380 + size_t(page) * 4096;
    EXPECT_EQ(At<uint16_t>(bytes, at + 8), types[page]) << "page " << page;
    EXPECT_EQ(std::memcmp(bytes.data() + at, "VLMP", 4), 0);
    EXPECT_EQ(At<int32_t>(bytes, at + 10), -1);
  }
  // PFS: pages 0 to 4 allocated; EAM: extent 0 has free pages.
  EXPECT_EQ(bytes[380 + 40], 0x1F);
  EXPECT_EQ(bytes[380 + 4096 + 40], 1);
}

TEST(DiskPageManager, AllocationGrowthAndRelease) {
  quvtest::TempDir dir;
  const std::string path = dir.File("alloc.quv");
  TVLMDiskPageManager pm;
  pm.CreateAndOpenDatabase(path, {}, 4096, 8);
  TVLMDatabaseFreeSpaceManager* fsm = pm.FreeSpaceManager();
  EXPECT_EQ(fsm->GetPage(-1), 2);
  EXPECT_EQ(+pm.DBHeader()->TotalPageCount, 6);
  EXPECT_EQ(+pm.DBHeader()->LastUsedPageNo, 2);
  EXPECT_EQ(fsm->GetPage(-1), 3);
  EXPECT_EQ(fsm->GetPage(-1), 4);
  EXPECT_EQ(fsm->GetPage(-1), 5);
  EXPECT_EQ(fsm->GetPage(-1), 6);  // the file grows by a step of 8
  EXPECT_EQ(+pm.DBHeader()->TotalPageCount, 14);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { fsm->FreePage(3); }), 0);
  EXPECT_EQ(CodeOf([&] { fsm->FreePage(3); }, &msg), 30427);
  EXPECT_EQ(msg, "Page: 3 already free - Native error: 30427");
  EXPECT_EQ(fsm->GetPage(-1), 3) << "a free page inside the file is used first";
  EXPECT_EQ(CodeOf([&] { fsm->CheckPageNoForSystemPages(1); }), 30434);
  EXPECT_EQ(CodeOf([&] { pm.GetPage(kSession, 0, ptPFS, false); }), 30434);
  EXPECT_EQ(CodeOf([&] { pm.RemovePage(kSession, 1); }), 30434);
  EXPECT_EQ(CodeOf([&] { fsm->FreePage(500); }, &msg), 30430);
  EXPECT_EQ(msg, "Page: 500 cannot be addressed. TotalPageCount=14 - Native error: 30430");

  // Freeing the highest pages cuts the free tail down to less than one step.
  for (int i = 0; i < 30; ++i) fsm->GetPage(-1);
  const int32_t last = pm.DBHeader()->LastUsedPageNo;
  const int32_t total = pm.DBHeader()->TotalPageCount;
  for (int32_t p = last; p > last - 20; --p) fsm->FreePage(p);
  EXPECT_EQ(+pm.DBHeader()->LastUsedPageNo, last - 20);
  EXPECT_LT(+pm.DBHeader()->TotalPageCount, total);
  EXPECT_LT(pm.DBHeader()->TotalPageCount - pm.DBHeader()->LastUsedPageNo - 1, fsm->DelPagesStep());
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_size, 380 + int64_t{pm.DBHeader()->TotalPageCount} * 4096);
}

TEST(DiskPageManager, GrowthSkipsSystemPagesAcrossMapBorders) {
  // Small pages put the second PFS region within reach: P = 8 * 88 = 704.
  quvtest::TempDir dir;
  TVLMDiskPageManager pm;
  pm.CreateAndOpenDatabase(dir.File("grow.quv"), {}, 128, 8);
  TVLMDatabaseFreeSpaceManager* fsm = pm.FreeSpaceManager();
  const int32_t P = fsm->PFSPagesAddressed(), E = fsm->EAMPagesAddressed();
  ASSERT_EQ(P, 704);
  std::set<int32_t> handed;
  for (int i = 0; i < 3000; ++i) {
    const int32_t p = fsm->GetPage(-1);
    ASSERT_FALSE(fsm->IsSystemPage(p)) << p;
    ASSERT_TRUE(handed.insert(p).second) << "page handed out twice: " << p;
    ASSERT_FALSE(fsm->IsSystemPage(pm.DBHeader()->TotalPageCount - 1));
  }
  EXPECT_FALSE(handed.count(P));
  EXPECT_FALSE(handed.count(E));
  EXPECT_FALSE(handed.count(E + 1));
  EXPECT_EQ(CodeOf([&] { fsm->CheckPageNoForSystemPages(P); }), 30434);
}

namespace {

// A file of small pages (P = 704) whose pages 2 .. 40 were taken and three
// of them freed again: free pages between used ones, a free tail, and
// growth across map borders within reach.
std::string FileWithHoles(const quvtest::TempDir& Dir, const std::string& Name) {
  const std::string path = Dir.File(Name);
  TVLMDiskPageManager pm;
  pm.CreateAndOpenDatabase(path, {}, 128, 8);
  std::vector<int32_t> taken;
  for (int i = 0; i < 39; ++i) taken.push_back(pm.FreeSpaceManager()->GetPage(-1));
  pm.FreeSpaceManager()->FreePages({taken[4], taken[5], taken[20]});
  pm.CloseDatabase();
  return path;
}

std::string CopyOf(const std::string& Path, const std::string& Name) {
  const std::string copy = std::filesystem::path(Path).parent_path() / Name;
  std::filesystem::copy_file(Path, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

// What a reopened file's maps say: the counters and the used pages.
std::vector<int32_t> UsedPagesOf(const std::string& Path, int32_t* Total = nullptr) {
  TOpened o(Path, false, false);
  std::vector<int32_t> used;
  const int32_t total = o.pm.GetPageCount();
  for (int32_t n = 0; n < total; ++n)
    if (o.pm.FreeSpaceManager()->GetPageUsageFromPFS(n)) used.push_back(n);
  used.push_back(-o.pm.DBHeader()->LastUsedPageNo);
  if (Total) *Total = total;
  return used;
}

// Fails the FailAt-th write (1 the first; 0 none) of the first map pages
// (PFS page 0, EAM page 1) once.
class TFailingWrites : public TVLMDiskPageManager {
public:
  int FailAt = 0;
  int Writes = 0;
  void InternalWritePage(TVLMPage* Page) override {
    if (Page->PageNo() <= 1 && ++Writes == FailAt) throw EVLMException(10469, "Cannot write");
    TVLMDiskPageManager::InternalWritePage(Page);
  }
};

}  // namespace

// Many pages taken in one search of the maps get the numbers that single
// takes hand out one after another: the free pages between used ones first,
// then the free tail, then pages of a growing file across two map borders;
// the maps on disk then say the same. A failure part way leaves the maps as
// they were.
TEST(DiskPageManager, PagesTakenAtOnceAreThoseTakenOneByOne) {
  quvtest::TempDir dir;
  const std::string base = FileWithHoles(dir, "base.quv");
  constexpr int32_t kCount = 1500;
  const std::string single = CopyOf(base, "single.quv");
  std::vector<int32_t> oneByOne;
  {
    TOpened o(single, false, false);
    for (int32_t i = 0; i < kCount; ++i) oneByOne.push_back(o.pm.FreeSpaceManager()->GetPage(-1));
  }
  const std::string run = CopyOf(base, "run.quv");
  int writes = 0;
  {
    TFailingWrites pm;
    bool readOnly = false, repair = false, multiUser = false;
    pm.OpenDatabase(run, {}, readOnly, repair, false, multiUser);
    EXPECT_EQ(pm.FreeSpaceManager()->GetPages(kCount), oneByOne);
    writes = pm.Writes;
  }
  ASSERT_GT(oneByOne.back(), 2 * 704);
  EXPECT_EQ(UsedPagesOf(run), UsedPagesOf(single));

  int32_t totalBefore = 0;
  const std::vector<int32_t> usedBefore = UsedPagesOf(base, &totalBefore);
  ASSERT_GT(writes, 3);
  for (const int failAt : {1, 2, writes / 2, writes}) {
    SCOPED_TRACE(failAt);
    const std::string failed = CopyOf(base, "failed.quv");
    {
      TFailingWrites pm;
      bool readOnly = false, repair = false, multiUser = false;
      pm.OpenDatabase(failed, {}, readOnly, repair, false, multiUser);
      pm.FailAt = failAt;
      EXPECT_EQ(CodeOf([&] { pm.FreeSpaceManager()->GetPages(kCount); }), 10469);
    }
    // The file may have grown, with map pages of its own; every other page
    // is used as before.
    int32_t total = 0;
    std::vector<int32_t> used = UsedPagesOf(failed, &total);
    TOpened o(failed, false, false);
    std::erase_if(used, [&](int32_t n) { return n >= totalBefore && o.pm.FreeSpaceManager()->IsSystemPage(n); });
    EXPECT_EQ(used, usedBefore);
  }
}

// A search for a free page goes on behind the full map bytes an earlier one
// passed over, while the kept map images stand: a growing file's takes pass
// over each full byte once instead of all of them every time. Pages given
// back in front of that point are found again, and the numbers are those a
// file whose maps are read afresh for every take (shared with other
// processes) hands out.
TEST(DiskPageManager, FreePageSearchesGoOnBehindTheFullBytesPassed) {
  quvtest::TempDir dir;
  const std::string path = dir.File("search.quv");
  CreateSmallFile(path);
  auto takeAndGiveBack = [](const std::string& Path, bool MultiUser, int64_t* Passed, int32_t* LastUsed) {
    TOpened o(Path, false, MultiUser);
    TVLMDatabaseFreeSpaceManager* fsm = o.pm.FreeSpaceManager();
    std::vector<int32_t> numbers;
    for (int i = 0; i < 4000; ++i) numbers.push_back(fsm->GetPage(-1));
    *Passed = fsm->MapBytesPassed();
    *LastUsed = o.pm.DBHeader()->LastUsedPageNo;
    fsm->FreePage(2001);
    fsm->FreePages({100, 101, 2000});
    for (int i = 0; i < 5; ++i) numbers.push_back(fsm->GetPage(-1));
    fsm->FreePages({7, 3000});
    for (const int32_t n : fsm->GetPages(4)) numbers.push_back(n);
    return numbers;
  };
  int64_t passed = 0, sharedPassed = 0;
  int32_t lastUsed = 0, sharedLastUsed = 0;
  const std::string shared = CopyOf(path, "shared.quv");
  const std::vector<int32_t> numbers = takeAndGiveBack(path, false, &passed, &lastUsed);
  EXPECT_EQ(numbers, takeAndGiveBack(shared, true, &sharedPassed, &sharedLastUsed));
  ASSERT_EQ(lastUsed, 4004);
  const std::vector<int32_t> tail(numbers.end() - 9, numbers.end());
  EXPECT_EQ(tail, (std::vector<int32_t>{100, 101, 2000, 2001, 4005, 7, 3000, 4006, 4007}));
  // The PFS bytes and the EAM bytes of the pages taken, each passed once.
  EXPECT_LE(passed, lastUsed / 8 + lastUsed / 32 + 16);
  EXPECT_GT(sharedPassed, 100 * passed);
}

// An extent's entry in the EAM follows from its pages' bits, read from the
// PFS page that holds them all at one look: after pages were taken one by
// one and given back (a whole extent, parts of others), every extent's
// entry in the file says what its pages say (3 all used, 1 otherwise), and
// each page taken looked at a few map pages, not at the PFS page once for
// every page of its extent.
TEST(DiskPageManager, ExtentEntriesFollowTheirPagesReadAtOneLook) {
  constexpr int kTaken = 1200;
  quvtest::TempDir dir;
  TVLMDiskPageManager pm;
  const std::string path = dir.File("extents.quv");
  pm.CreateAndOpenDatabase(path, {}, 128, 8);  // small pages: P = 704
  TVLMDatabaseFreeSpaceManager* fsm = pm.FreeSpaceManager();
  const int64_t looksBefore = fsm->MapPageLooks();
  for (int i = 0; i < kTaken; ++i) fsm->GetPage(-1);
  EXPECT_LE(fsm->MapPageLooks() - looksBefore, 6 * kTaken);
  std::vector<int32_t> given;
  for (int32_t n = 400; n < 408; ++n) given.push_back(n);  // extent 50 whole
  for (const int32_t n : {17, 18, 300, 701, 705, 900}) given.push_back(n);
  fsm->FreePages(given);
  fsm->FreePage(1000);
  for (int i = 0; i < 5; ++i) fsm->GetPage(-1);
  // The extents up to the last page used; those behind it were never
  // entered.
  const int32_t total = pm.DBHeader()->TotalPageCount, lastUsed = pm.DBHeader()->LastUsedPageNo;
  ASSERT_LT(total, fsm->EAMPagesAddressed()) << "one EAM page holds every extent";
  std::vector<uint8_t> expected;
  for (int32_t extent = 0; extent * 8 <= lastUsed; ++extent) {
    bool all = true;
    for (int32_t n = extent * 8; n < extent * 8 + 8; ++n)
      all = all && n < total && fsm->GetPageUsageFromPFS(n);
    expected.push_back(all ? 3 : 1);
  }
  EXPECT_EQ(expected[50], 1);
  EXPECT_EQ(expected[1], 3);
  pm.CloseDatabase();
  const std::vector<uint8_t> bytes = ReadAll(path);
  const size_t eamData = 380 + 1 * 128 + 40;
  std::vector<uint8_t> entries;
  for (size_t extent = 0; extent < expected.size(); ++extent)
    entries.push_back(static_cast<uint8_t>((bytes[eamData + extent / 4] >> (2 * (extent % 4))) & 3));
  EXPECT_EQ(entries, expected);
}

// A run of page additions takes the numbers of the pages it announces at
// once. Those it did not use go back when it ends, one beyond them takes its
// own, and a rollback gives every page back: in each case the file's maps
// end as when each page took its number alone.
TEST(DiskPageManager, RunOfNewPagesTakesItsNumbersAtOnce) {
  struct TCase {
    const char* name;
    int32_t announced, added;
    bool rollback;
  };
  const TCase cases[] = {
      {"as many as announced", 8, 8, false},
      {"fewer than announced", 8, 3, false},
      {"more than announced", 3, 8, false},
      {"rolled back", 8, 8, true},
  };
  quvtest::TempDir dir;
  const std::string base = FileWithHoles(dir, "base.quv");
  auto addPages = [](const std::string& Path, int32_t Announced, int32_t Added, bool Rollback) {
    TOpened o(Path, false, false);
    std::vector<int32_t> numbers;
    {
      const TVLMAddingPages run(&o.pm, Announced);
      for (int32_t i = 0; i < Added; ++i) {
        TVLMPage* page = o.pm.AddPage(kSession, ptTableBlob);
        numbers.push_back(page->PageNo());
        o.pm.PutPage(page);
      }
    }
    numbers.push_back(o.pm.FreeSpaceManager()->GetPage(-1));
    if (Rollback)
      o.pm.CancelChanges(kSession);
    else
      o.pm.ApplyChanges(kSession);
    return numbers;
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string alone = CopyOf(base, "alone.quv"), run = CopyOf(base, "run.quv");
    EXPECT_EQ(addPages(run, k.announced, k.added, k.rollback), addPages(alone, 0, k.added, k.rollback));
    EXPECT_EQ(UsedPagesOf(run), UsedPagesOf(alone));
  }
}

// A long run of new pages of unknown length takes their numbers in parts,
// each in one search of the maps, while no other process takes numbers of
// the file. The numbers, the maps, the last used page and the file's size
// end as when each page took its number alone: after the run, across a
// commit inside it, and at a rollback; a file shared with other processes
// has no such run.
TEST(DiskPageManager, ALongRunTakesItsNumbersInPartsAsOneByOne) {
  struct TCase {
    const char* name;
    int32_t added, commitAfter;
    bool rollback, multiUser;
  };
  const TCase cases[] = {
      {"a few", 3, -1, false, false},        {"many, the file growing", 700, -1, false, false},
      {"a commit inside", 90, 20, false, false}, {"rolled back", 90, -1, true, false},
      {"shared file", 30, -1, false, true},
  };
  // Counts the writes of map pages.
  class TCountingWrites : public TVLMDiskPageManager {
  public:
    int MapWrites = 0;
    void InternalWritePage(TVLMPage* Page) override {
      MapWrites += FreeSpaceManager()->IsSystemPage(Page->PageNo()) ? 1 : 0;
      TVLMDiskPageManager::InternalWritePage(Page);
    }
  };
  quvtest::TempDir dir;
  const std::string base = FileWithHoles(dir, "base.quv");
  auto addPages = [](const std::string& Path, const TCase& Case, bool Run, int* MapWrites) {
    TCountingWrites pm;
    bool readOnly = false, repair = false, multiUser = Case.multiUser;
    pm.OpenDatabase(Path, {}, readOnly, repair, false, multiUser);
    std::vector<int32_t> numbers;
    {
      std::optional<TVLMPageRun> run;
      if (Run) run.emplace(&pm);
      for (int32_t i = 0; i < Case.added; ++i) {
        if (i == Case.commitAfter) pm.ApplyChanges(kSession);
        TVLMPage* page = pm.AddPage(kSession, ptTableBlob);
        numbers.push_back(page->PageNo());
        pm.PutPage(page);
      }
      if (Case.rollback) pm.CancelChanges(kSession);
      *MapWrites = pm.MapWrites;
    }
    if (!Case.rollback) pm.ApplyChanges(kSession);
    numbers.push_back(pm.FreeSpaceManager()->GetPage(-1));
    return numbers;
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string alone = CopyOf(base, "alone.quv"), run = CopyOf(base, "run.quv");
    int runWrites = 0, aloneWrites = 0;
    EXPECT_EQ(addPages(run, k, true, &runWrites), addPages(alone, k, false, &aloneWrites));
    int32_t runTotal = 0, aloneTotal = 0;
    EXPECT_EQ(UsedPagesOf(run, &runTotal), UsedPagesOf(alone, &aloneTotal));
    EXPECT_EQ(runTotal, aloneTotal);
    EXPECT_EQ(std::filesystem::file_size(run), std::filesystem::file_size(alone));
    if (k.multiUser) {
      EXPECT_EQ(runWrites, aloneWrites);
    } else if (k.added > 500) {
      EXPECT_LT(runWrites * 4, aloneWrites);
    }
  }
}

// A page added to be filled whole takes a spare buffer as it is, with only
// the header cleared and set as for any new page.
TEST(DiskPageManager, APageToBeFilledWholeTakesItsBufferUncleared) {
  quvtest::TempDir dir;
  CreateSmallFile(dir.File("fill.quv"), 1024, 8);
  TOpened o(dir.File("fill.quv"), false, false);
  // One spare buffer, 0xAB in every byte.
  o.pm.PutPage([&] {
    TVLMPage* used = o.pm.AddPage(kSession, ptTableBlob);
    std::memset(used->PageBuffer(), 0xAB, used->PageSize());
    return used;
  }());
  o.pm.CancelChanges(kSession);

  TVLMPage* filled = o.pm.AddPage(kSession, ptTableBlob, true);
  TVLMPage* cleared = o.pm.AddPage(kSession, ptTableBlob);
  const std::vector<uint8_t> spare(static_cast<size_t>(filled->PageDataSize()), 0xAB);
  EXPECT_EQ(std::memcmp(filled->PageData(), spare.data(), spare.size()), 0);
  EXPECT_EQ(std::memcmp(filled->PageBuffer() + 8, cleared->PageBuffer() + 8, VLMPageHeaderSize - 8), 0)
      << "the header but for signature and state word";
  EXPECT_EQ(std::memcmp(filled->PageHeader()->Signature, "VLMP", 4), 0);
  EXPECT_EQ(+filled->PageHeader()->PageType, +ptTableBlob);
  o.pm.PutPage(filled);
  o.pm.PutPage(cleared);
  o.pm.CancelChanges(kSession);
}

// A page's buffer is kept for the next page when the page goes and comes
// back cleared; an enlarged one is not kept; once no session has changes
// left, no more are kept than the cache holds.
TEST(DiskPageManager, SpareBuffersComeBackCleared) {
  quvtest::TempDir dir;
  const std::string path = dir.File("spare.quv");
  CreateSmallFile(path, 1024, 8);
  TOpened o(path, false, false);
  TVLMPage* page = o.pm.AddPage(kSession, ptTableBlob);
  std::memset(page->PageData(), 0xAB, static_cast<size_t>(page->PageDataSize()));
  page->PageHeader()->NextPageNo = 77;
  o.pm.PutPage(page);
  const size_t spares = o.pm.SpareBufferCount();
  o.pm.CancelChanges(kSession);
  EXPECT_EQ(o.pm.SpareBufferCount(), spares + 1);

  page = o.pm.AddPage(kSession, ptTableBlob);
  EXPECT_EQ(o.pm.SpareBufferCount(), spares);
  EXPECT_EQ(std::memcmp(page->PageHeader()->Signature, "VLMP", 4), 0);
  EXPECT_EQ(+page->PageHeader()->NextPageNo, -1);
  EXPECT_EQ(+page->PageHeader()->PageType, +ptTableBlob);
  const std::vector<uint8_t> zeros(static_cast<size_t>(page->PageDataSize()), 0);
  EXPECT_EQ(std::memcmp(page->PageData(), zeros.data(), zeros.size()), 0);
  page->EnlargePageBuffer(2 * page->PageSize());
  o.pm.PutPage(page);
  o.pm.CancelChanges(kSession);
  EXPECT_EQ(o.pm.SpareBufferCount(), spares);

  for (int32_t i = 0; i < o.pm.CacheCapacity() + 10; ++i) o.pm.PutPage(o.pm.AddPage(kSession, ptTableBlob));
  o.pm.ApplyChanges(kSession);
  EXPECT_LE(o.pm.SpareBufferCount(), static_cast<size_t>(o.pm.CacheCapacity()));
}

TEST(DiskPageManager, ReopenedFileKeepsPagesAndCounters) {
  quvtest::TempDir dir;
  const std::string path = dir.File("reopen.quv");
  {
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {}, 1024, 8);
    TVLMPage* p = pm.AddPage(kSession, ptTableRecord);
    EXPECT_EQ(p->PageNo(), 2);
    std::memcpy(p->PageData(), "hello", 5);
    pm.PutPage(p);
    pm.ApplyChanges(kSession);
    EXPECT_EQ(pm.GetNextObjectID(), 1);
    EXPECT_EQ(pm.GetNextObjectID(), 2);
  }
  TOpened o(path);
  EXPECT_FALSE(o.repair);
  EXPECT_FALSE(o.readOnly);
  EXPECT_EQ(o.pm.PageSize(), 1024);
  EXPECT_EQ(o.pm.GetPageCount(), 6);
  TVLMPage* p = o.pm.GetPage(kSession, 2, ptTableRecord, true);
  EXPECT_EQ(std::memcmp(p->PageData(), "hello", 5), 0);
  o.pm.PutPage(p);
  EXPECT_EQ(o.pm.GetNextObjectID(), 3);
}

TEST(DiskPageManager, HeaderFoundBehindLeadingBytes) {
  quvtest::TempDir dir;
  const std::string path = dir.File("lead.quv");
  CreateSmallFile(path, 1024, 8);
  auto bytes = ReadAll(path);
  std::vector<uint8_t> shifted(777, 0x20);
  shifted.insert(shifted.end(), bytes.begin(), bytes.end());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(shifted.data()), static_cast<std::streamsize>(shifted.size()));
  TOpened o(path);
  EXPECT_EQ(o.pm.OffsetToDBHeader(), 777);
  EXPECT_EQ(o.pm.OffsetToLockedBytes(), 777 + 356);
  EXPECT_EQ(o.pm.OffsetToFirstPage(), 777 + 380);
  TVLMPage* p = o.pm.GetPage(kSession, 2, ptFileSystemDirectory, false);
  o.pm.PutPage(p);
}

TEST(DiskPageManager, RepairNeededAndBadFiles) {
  quvtest::TempDir dir;
  const std::string path = dir.File("state.quv");
  struct Case {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    bool repair;
    int32_t error;
  };
  double oldVersion = 2.5;
  std::vector<uint8_t> versionBytes(8);
  std::memcpy(versionBytes.data(), &oldVersion, 8);
  const Case cases[] = {
      {"clean", 0, {}, false, 0},
      {"commit cut short", 42, {1}, true, 0},
      {"old version", 18, versionBytes, true, 0},
      {"wrong signature", 0, {'X'}, false, 10470},
      {"crypto header size", 76, {0x19, 0x01}, false, 20237},
      {"zero page size", 26, {0, 0}, false, 20237},
      {"zero extent", 28, {0, 0}, false, 20237},
      {"marked encrypted, no password", 43, {0xFF}, false, 30445},
  };
  for (const Case& c : cases) {
    CreateSmallFile(path, 1024, 8);
    {
      std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(c.offset));
      f.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    TVLMDiskPageManager pm;
    bool ro = false, repair = false, multi = false;
    std::string msg;
    EXPECT_EQ(CodeOf([&] { pm.OpenDatabase(path, {}, ro, repair, false, multi); }, &msg), c.error)
        << c.name << ": " << msg;
    if (!c.error) {
      EXPECT_EQ(repair, c.repair) << c.name;
    }
  }
  // A file too short for a header.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
  TVLMDiskPageManager pm;
  bool ro = false, repair = false, multi = false;
  std::string msg;
  EXPECT_EQ(CodeOf([&] { pm.OpenDatabase(path, {}, ro, repair, false, multi); }, &msg), 10470);
  EXPECT_NE(msg.find("expected: 'VELMAR00DATABASE'"), std::string::npos) << msg;
}

TEST(DiskPageManager, OpenModes) {
  quvtest::TempDir dir;
  const std::string path = dir.File("modes.quv");
  CreateSmallFile(path, 1024, 8);
  {
    TOpened o(path, /*exclusive=*/true);
    EXPECT_TRUE(o.pm.Exclusive());
    EXPECT_FALSE(o.pm.MultiUser());
    EXPECT_EQ(o.pm.DatabaseFile()->ShareMode(), smExclusive);
    EXPECT_EQ(InChild([&] {
                TVLMDiskPageManager other;
                bool ro = false, repair = false, multi = true;
                return CodeOf([&] { other.OpenDatabase(path, {}, ro, repair, false, multi); }) == 30364 ? 0 : 1;
              }),
              0);
  }
  chmod(path.c_str(), 0444);
  {
    TOpened o(path, false, true);
    EXPECT_TRUE(o.readOnly);
    EXPECT_FALSE(o.multiUser);
    EXPECT_EQ(o.pm.DatabaseFile()->AccessMode(), amReadOnly);
    const int32_t id = o.pm.GetNextObjectID();
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 10000);
  }
  chmod(path.c_str(), 0644);
  TOpened o(path);
  EXPECT_EQ(o.pm.GetNextObjectID(), 1) << "a read-only connection stores no id";
}

TEST(DiskPageManager, CommitProtocolAndPageStates) {
  quvtest::TempDir dir;
  const std::string path = dir.File("commit.quv");
  CreateSmallFile(path, 1024, 8);
  TOpened o(path);
  TVLMDiskPageManager& pm = o.pm;
  const auto before = ReadAll(path);
  pm.PutPage(pm.GetPage(kSession, 2, ptFileSystemDirectory, true));
  pm.ApplyChanges(kSession);  // nothing changed
  EXPECT_EQ(ReadAll(path), before);

  TVLMPage* p = pm.GetPage(kSession, 3, ptActiveSessionList, true);
  const int32_t state = p->PageHeader()->State;
  p->SetIsDirty(true);
  pm.PutPage(p);
  pm.ApplyChanges(kSession);
  auto after = ReadAll(path);
  EXPECT_EQ(At<int32_t>(after, 38), At<int32_t>(before, 38) + 1);
  EXPECT_EQ(after[42], 2);
  EXPECT_EQ(At<int32_t>(after, 380 + 3 * 1024 + 4), state + 1);

  // The state wraps before it could reach the reserved values.
  TVLMPage* w = pm.GetPage(kSession, 3, ptActiveSessionList, true);
  w->PageHeader()->State = 2147483643;
  w->SetIsDirty(true);
  pm.PutPage(w);
  pm.ApplyChanges(kSession);
  EXPECT_EQ(At<int32_t>(ReadAll(path), 380 + 3 * 1024 + 4), 2147483644);
  w = pm.GetPage(kSession, 3, ptActiveSessionList, true);
  w->SetIsDirty(true);
  pm.PutPage(w);
  pm.ApplyChanges(kSession);
  EXPECT_EQ(At<int32_t>(ReadAll(path), 380 + 3 * 1024 + 4), 0);

  // A freed page carries the freed state.
  TVLMPage* n = pm.AddPage(kSession, ptTableRecord);
  const int32_t added = n->PageNo();
  pm.PutPage(n);
  pm.ApplyChanges(kSession);
  pm.RemovePage(kSession, added);
  pm.ApplyChanges(kSession);
  EXPECT_EQ(At<int32_t>(ReadAll(path), 380 + size_t(added) * 1024 + 4), 2147483647);
  EXPECT_EQ(pm.InternalReadPageState(added), 2147483647);
}

TEST(DiskPageManager, RegionsEmptyPagesTruncationAndTypeNames) {
  quvtest::TempDir dir;
  const std::string path = dir.File("region.quv");
  CreateSmallFile(path, 1024, 8);
  TOpened o(path);
  TVLMDiskPageManager& pm = o.pm;
  pm.WritePageRegion("xyz", 4, 1000, 3);
  char buf[3];
  pm.ReadPageRegion(buf, 4, 1000, 3);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  std::string msg;
  EXPECT_EQ(CodeOf([&] { pm.ReadPageRegion(buf, 4, 1022, 3); }, &msg), 10476);
  EXPECT_EQ(msg, "Error - invalid page offset = 1025, page size = 1024 - Native error: 10476");
  EXPECT_EQ(CodeOf([&] { pm.WritePageRegion(buf, 4, 1022, 3); }), 10477);
  EXPECT_EQ(CodeOf([&] { pm.GetPageOffset(-1); }), 10471);

  pm.WriteEmptyPage(5);
  const auto bytes = ReadAll(path);
  EXPECT_EQ(std::memcmp(bytes.data() + 380 + 5 * 1024, "VLM1", 4), 0);
  EXPECT_EQ(At<uint16_t>(bytes, 380 + 5 * 1024 + 8), 1);

  EXPECT_EQ(GetPageTypeName(12), "TableIndex Page");
  EXPECT_EQ(CodeOf([&] { GetPageTypeName(13); }, &msg), 30382);
  EXPECT_EQ(msg, "Unknown Page Type: (13) - Native error: 30382");
  EXPECT_EQ(CodeOf([&] { CheckPageType(3, 2, 30423); }, &msg), 30423);
  EXPECT_EQ(msg, "Wrong page type. Found 'PFS Page', but expecting: 'EAM Page' - Native error: 30423");

  // Nothing behind the last used page: nothing to cut. A free tail is cut.
  EXPECT_EQ(pm.GetPageCount(), 6);
  pm.TruncateDatabase();
  EXPECT_EQ(pm.GetPageCount(), 5);
  pm.TruncateDatabase();
  EXPECT_EQ(pm.GetPageCount(), 5);
}

TEST(DiskPageManager, SecondProcessWaitsForTheCommitAndSeesItsHeader) {
  quvtest::TempDir dir;
  const std::string path = dir.File("two.quv");
  CreateSmallFile(path, 1024, 8);
  TOpened o(path);
  ASSERT_TRUE(o.pm.LockDBHeader());  // a commit in progress, as another process sees it
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      (void)!write(go[1], "x", 1);
      const auto start = std::chrono::steady_clock::now();
      TOpened c(path);  // the open waits for the header byte too
      TVLMPage* p = c.pm.AddPage(kSession, ptTableRecord);  // waits for the header byte
      const auto waited = std::chrono::steady_clock::now() - start;
      p->PageData()[0] = 0x77;
      c.pm.PutPage(p);
      c.pm.ApplyChanges(kSession);
      // It allocated after the parent's page: it read the parent's header.
      rc = (p->PageNo() == 6 && waited >= std::chrono::milliseconds(150)) ? 0 : 2;
    } catch (...) {
      rc = 3;
    }
    _exit(rc);
  }
  char started = 0;
  ASSERT_EQ(read(go[0], &started, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The parent's "commit": take page 5, write the header, release.
  TVLMDatabaseFreeSpaceManager* fsm = o.pm.FreeSpaceManager();
  EXPECT_EQ(fsm->GetPage(-1), 5);
  o.pm.UnlockDBHeader();
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(o.pm.GetPageCount(), 14);
  close(go[0]);
  close(go[1]);
}

TEST(DiskPageManager, MultiUserCacheSeesAnotherProcessesCommit) {
  quvtest::TempDir dir;
  const std::string path = dir.File("mu.quv");
  CreateSmallFile(path, 1024, 8);
  TOpened o(path);
  TVLMPage* p = o.pm.GetPage(kSession, 4, ptTableList, true);
  EXPECT_EQ(p->PageData()[0], 0);
  o.pm.PutPage(p);
  EXPECT_EQ(InChild([&] {
              TOpened c(path);
              TVLMPage* q = c.pm.GetPage(kSession, 4, ptTableList, true);
              q->PageData()[0] = 42;
              q->SetIsDirty(true);
              c.pm.PutPage(q);
              c.pm.ApplyChanges(kSession);
              return 0;
            }),
            0);
  p = o.pm.GetPage(kSession, 4, ptTableList, true);
  EXPECT_EQ(p->PageData()[0], 42);
  o.pm.PutPage(p);
}

// The free-space manager keeps images of the map pages; in multi-user mode
// they last only while the header lock is held. Two processes take pages in
// turn, each in runs that hold the lock (as a large BLOB is written) and
// page by page, across two free pages in the middle of the file: no number
// is handed out twice.
TEST(DiskPageManager, MapImagesNeverHandOutAPageTheOtherProcessTook) {
  quvtest::TempDir dir;
  const std::string path = dir.File("maps.quv");
  CreateSmallFile(path, 1024, 8);
  const std::string taken = dir.File("child.txt");
  auto takePages = [](TVLMDiskPageManager& pm, int32_t Count, std::vector<int32_t>& Into) {
    const TVLMAddingPages run(&pm);
    for (int32_t i = 0; i < Count; ++i) Into.push_back(pm.FreeSpaceManager()->GetPage(-1));
  };
  TOpened o(path);
  std::vector<int32_t> mine;
  takePages(o.pm, 20, mine);
  o.pm.FreeSpaceManager()->FreePage(mine[5]);
  o.pm.FreeSpaceManager()->FreePage(mine[6]);
  EXPECT_EQ(InChild([&] {
              TOpened c(path);
              std::vector<int32_t> theirs;
              takePages(c.pm, 30, theirs);
              theirs.push_back(c.pm.FreeSpaceManager()->GetPage(-1));
              std::ofstream out(taken);
              for (int32_t n : theirs) out << n << "\n";
              return 0;
            }),
            0);
  const size_t before = mine.size();
  takePages(o.pm, 10, mine);
  mine.push_back(o.pm.FreeSpaceManager()->GetPage(-1));
  // Every number once, but the two that were freed and taken again.
  std::map<int32_t, int> uses;
  for (int32_t n : mine) ++uses[n];
  std::ifstream in(taken);
  int32_t theirs = 0;
  for (int32_t n; in >> n; ++theirs) ++uses[n];
  EXPECT_EQ(theirs, 31);
  EXPECT_EQ(mine.size(), before + 11);
  for (const auto& [n, count] : uses) EXPECT_EQ(count, n == mine[5] || n == mine[6] ? 2 : 1) << "page " << n;
}

// A page manager that stops for good in the middle of its second commit,
// after telling the parent so through a pipe.
class TStoppingPageManager : public TVLMDiskPageManager {
public:
  explicit TStoppingPageManager(int notify) : FNotify(notify) {}
  void InternalWritePages(TVLMPage* const* Pages, size_t Count) override {
    TVLMDiskPageManager::InternalWritePages(Pages, Count);
    FWritten += DBHeader()->WriteChangesState == 1 ? static_cast<int>(Count) : 0;
    if (FWritten > 400 && FWritten < 800) {
      (void)!write(FNotify, "x", 1);
      for (;;) pause();
    }
  }

private:
  int FNotify;
  int FWritten = 0;
};

// The second commit dies after its first run of page writes, before the
// last of its 400 pages: the next open writes the journal's images back,
// and the file is as the first commit left it, with nothing to repair.
TEST(DiskPageManager, KilledInTheMiddleOfACommitIsRolledBack) {
  quvtest::TempDir dir;
  const std::string path = dir.File("kill.quv");
  CreateSmallFile(path, 1024, 8);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    try {
      TStoppingPageManager pm(ready[1]);
      bool ro = false, repair = false, mu = true;
      pm.OpenDatabase(path, {}, ro, repair, false, mu);
      std::vector<int32_t> pages;
      for (int i = 0; i < 400; ++i) {
        TVLMPage* p = pm.AddPage(kSession, ptTableRecord);
        pages.push_back(p->PageNo());
        pm.PutPage(p);
      }
      pm.ApplyChanges(kSession);  // 400 pages written
      for (int32_t n : pages) {
        TVLMPage* p = pm.GetPage(kSession, n, ptTableRecord, false);
        std::memset(p->PageData(), 7, 16);
        p->SetIsDirty(true);
        pm.PutPage(p);
      }
      pm.ApplyChanges(kSession);  // stops after 50 of these pages
    } catch (...) {
    }
    _exit(1);
  }
  char c = 0;
  const bool stopped = read(ready[0], &c, 1) == 1;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(stopped) << "the writer never reached the middle of its commit";
  const std::string journal = TVLMRollbackJournal::JournalName(path);
  EXPECT_EQ(access(journal.c_str(), F_OK), 0) << "the dead commit left no journal";
  TOpened o(path);
  EXPECT_FALSE(o.repair);
  EXPECT_NE(access(journal.c_str(), F_OK), 0);
  const auto bytes = ReadAll(path);
  int changed = 0;
  for (size_t at = 380 + 40; at < bytes.size(); at += 1024) changed += bytes[at] == 7 ? 1 : 0;
  EXPECT_EQ(changed, 0);
}

// A journal left beside the file by a commit that died: its valid images
// go back (the first that does not check ends them), the file is cut to its
// old size and the journal removed; a header that does not check means the
// commit never started writing, so nothing is written back. A read-only
// connection cannot write them back: it reports the file as needing repair
// and leaves the journal.
TEST(DiskPageManager, JournalLeftBehindIsWrittenBack) {
  struct Case {
    const char* name;
    int damageAt;  // byte of the journal to flip, -1 none
    bool readOnly;
    bool page2Back, page3Back, cut;
  };
  // The header is the first 512 bytes; the first entry (page 2) follows.
  const int secondImage = 512 + 24 + 4096 + 24 + 100;
  const Case cases[] = {
      {"intact", -1, false, true, true, true},
      {"header damaged", 20, false, false, false, false},
      {"second image damaged", secondImage, false, true, false, true},
      {"read-only connection", -1, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quvtest::TempDir dir;
    const std::string path = dir.File("j.quv");
    CreateSmallFile(path);
    const int64_t oldSize = static_cast<int64_t>(ReadAll(path).size());
    {
      TOpened o(path);
      TVLMRollbackJournal j(*o.pm.DatabaseFile());
      j.Begin(4096);
      for (int32_t n : {2, 3}) j.AddImage(o.pm.GetPageOffset(n), 4096);
      j.Sync();
      const std::vector<uint8_t> junk(4096, 0x55);
      for (int32_t n : {2, 3}) o.pm.DatabaseFile()->WriteBuffer(junk.data(), 4096, o.pm.GetPageOffset(n), 1);
      o.pm.DatabaseFile()->SetSize(oldSize + 2 * 4096);
    }  // dies without ending its journal
    const std::string journal = TVLMRollbackJournal::JournalName(path);
    if (c.damageAt >= 0) {
      std::fstream f(journal, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(c.damageAt);
      f.put('\x7f');
    }
    if (c.readOnly) chmod(path.c_str(), 0444);
    TOpened o(path);
    EXPECT_EQ(o.repair, c.readOnly);
    EXPECT_EQ(access(journal.c_str(), F_OK) == 0, c.readOnly);
    const auto bytes = ReadAll(path);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()) == oldSize, c.cut);
    EXPECT_EQ(bytes[380 + 2 * 4096 + 100] != 0x55, c.page2Back);
    EXPECT_EQ(bytes[380 + 3 * 4096 + 100] != 0x55, c.page3Back);
    if (c.readOnly) chmod(path.c_str(), 0644);
  }
}

// A process that shares the file with no other keeps its journal file
// between commits, its header zeroed, so that no open takes it for a dead
// commit's; a file open for several users keeps none. A kept journal that
// another process removed is made anew by the next commit (the commit must
// never write its images into a file nobody would find), and closing the
// file removes it.
TEST(DiskPageManager, SingleUserKeepsItsJournalBetweenCommits) {
  quvtest::TempDir dir;
  const std::string path = dir.File("kept.quv");
  const std::string journal = TVLMRollbackJournal::JournalName(path);
  CreateSmallFile(path);
  auto commit = [](TVLMDiskPageManager& pm, uint8_t value) {
    TVLMPage* p = pm.GetPage(kSession, 4, ptTableList, false);
    p->PageData()[0] = value;
    p->SetIsDirty(true);
    pm.PutPage(p);
    pm.ApplyChanges(kSession);
  };
  auto stored = [&] { return ReadAll(path)[380 + 4 * 4096 + 40]; };
  auto journalExists = [&] { return access(journal.c_str(), F_OK) == 0; };
  {
    TOpened multi(path);
    commit(multi.pm, 1);
    EXPECT_FALSE(journalExists());
  }
  TOpened o(path, false, false);
  for (const uint8_t v : {2, 3}) {
    commit(o.pm, v);
    EXPECT_EQ(stored(), v);
    const auto kept = ReadAll(journal);
    ASSERT_GE(kept.size(), 512u);
    EXPECT_TRUE(std::all_of(kept.begin(), kept.begin() + 512, [](uint8_t b) { return b == 0; }));
  }
  // Another process finds it: nothing is written back, and it goes.
  EXPECT_EQ(InChild([&] {
              TOpened other(path);
              return other.repair || stored() != 3 || journalExists() ? 1 : 0;
            }),
            0);
  commit(o.pm, 4);
  EXPECT_TRUE(journalExists());
  o.pm.CloseDatabase();
  EXPECT_FALSE(journalExists());
  EXPECT_EQ(stored(), 4);
}

// What a session read from its view of the store stays what the view holds
// through its own commits in a file no other process writes: each writes the
// view as it stands. Another session's commit, a cancel, and any commit in a
// file other processes share may change it.
TEST(DiskPageManager, ASessionsViewStandsThroughItsOwnCommitsAlone) {
  struct Case {
    const char* what;
    bool exclusive, multi, ownCommitsKeep;
  };
  const Case cases[] = {
      {"one process", false, false, true},
      {"several users, opened exclusively", true, true, true},
      {"several users", false, true, false},
  };
  constexpr int32_t kOther = 2;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    quvtest::TempDir dir;
    const std::string path = dir.File("view.quv");
    CreateSmallFile(path);
    TOpened o(path, k.exclusive, k.multi);
    TVLMDiskPageManager& pm = o.pm;
    // The session changes page 4 and commits (or cancels) it; the count
    // before.
    const auto end = [&](int32_t Session, uint8_t Value, bool Commit) {
      const uint64_t before = pm.ChangeCount();
      TVLMPage* p = pm.GetPage(Session, 4, ptTableList, false);
      p->PageData()[0] = Value;
      p->SetIsDirty(true);
      pm.PutPage(p);
      if (Commit)
        pm.ApplyChanges(Session);
      else
        pm.CancelChanges(Session);
      return before;
    };
    const uint64_t mark = end(kSession, 1, true);
    EXPECT_EQ(pm.ViewStands(kSession, mark), k.ownCommitsKeep);
    EXPECT_FALSE(pm.ViewStands(kOther, mark));
    const uint64_t betweenOwn = end(kSession, 2, true);
    EXPECT_EQ(pm.ViewStands(kSession, mark), k.ownCommitsKeep);
    const uint64_t beforeOther = end(kOther, 3, true);
    EXPECT_FALSE(pm.ViewStands(kSession, mark));
    EXPECT_FALSE(pm.ViewStands(kSession, betweenOwn));
    // A run of own commits starts again after it.
    end(kSession, 4, true);
    EXPECT_EQ(pm.ViewStands(kSession, pm.ChangeCount() - 1), k.ownCommitsKeep);
    EXPECT_FALSE(pm.ViewStands(kSession, beforeOther));
    // A cancel, even of the session's own changes, ends it.
    const uint64_t beforeCancel = end(kSession, 5, false);
    EXPECT_FALSE(pm.ViewStands(kSession, beforeCancel));
    // A commit with nothing to write moves nothing.
    const uint64_t idle = pm.ChangeCount();
    pm.ApplyChanges(kSession);
    EXPECT_TRUE(pm.ViewStands(kSession, idle));
  }
}

// A commit of a few pages in a file that no other process writes leaves
// their images with the file object: the next commit journals those pages
// from them, without reading them back, and takes the header it reads under
// the lock from there too. A write between the commits drops the image it
// touches, so a journal always holds what the file held; a file open for
// several users keeps none.
TEST(DiskPageManager, ACommitJournalsThePagesTheLastOneWroteWithoutReadingThem) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no per-process I/O counts";
  const auto commit = CommitReads;
  const int64_t page4 = 380 + 4 * 4096;
  for (const bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "several users" : "one process");
    quvtest::TempDir dir;
    const std::string path = dir.File("reads.quv");
    CreateSmallFile(path);
    {
      TOpened o(path, false, multiUser);
      commit(o.pm, 1);
      const int64_t again = commit(o.pm, 2);
      // The reads that taking the counts itself costs: all a commit reads
      // in a file no other process writes.
      const int64_t before = ReadCalls();
      const int64_t none = ReadCalls() - before;
      if (multiUser)
        EXPECT_GT(again, none);
      else
        EXPECT_EQ(again, none);
      // A write between the commits: the page is read for the journal.
      const uint8_t three = 3;
      o.pm.DatabaseFile()->WriteBuffer(&three, 1, page4 + 40, 1);
      const int64_t afterWrite = commit(o.pm, 4);
      if (multiUser)
        EXPECT_EQ(again, afterWrite);
      else
        EXPECT_EQ(again + 1, afterWrite);
      // One over the header (the same bytes): the header is read again.
      TVLMDBHeader header;
      o.pm.DatabaseFile()->ReadBuffer(&header, sizeof header, o.pm.OffsetToDBHeader(), 1);
      o.pm.DatabaseFile()->WriteBuffer(&header, sizeof header, o.pm.OffsetToDBHeader(), 1);
      EXPECT_EQ(commit(o.pm, 5), multiUser ? again : none + 1);
      const int32_t total = header.TotalPageCount;
      EXPECT_EQ(o.pm.GetPageCount(), total);
      // What a dead commit's journal writes back is the file as it was.
      o.pm.DatabaseFile()->WriteBuffer(&three, 1, page4 + 40, 1);
      TVLMRollbackJournal j(*o.pm.DatabaseFile());
      j.Begin(4096);
      j.AddImage(page4, 4096);
      j.Sync();
      const std::vector<uint8_t> junk(4096, 0x55);
      o.pm.DatabaseFile()->WriteBuffer(junk.data(), 4096, page4, 1);
    }  // dies without ending its journal
    TOpened o(path);
    EXPECT_EQ(ReadAll(path)[page4 + 40], 3);
  }
}

// A set of page numbers cleared holds none of them, whether few words took
// them (cleared one by one) or many (cleared as a whole), and takes them
// again as new.
TEST(DiskPageManager, PageNumberSetClearedHoldsNothing) {
  std::vector<int32_t> many;
  for (int32_t n = 3; n < 200 * 64; n += 61) many.push_back(n);
  const std::vector<std::vector<int32_t>> sets = {{5}, {5, 6, 70000}, {0, 63, 64, 100000}, many};
  for (const std::vector<int32_t>& numbers : sets) {
    SCOPED_TRACE(numbers.size());
    TVLMPageNumberSet set;
    for (int round = 0; round < 2; ++round) {
      for (const int32_t n : numbers) EXPECT_TRUE(set.Insert(n));
      for (const int32_t n : numbers) EXPECT_FALSE(set.Insert(n));
      EXPECT_EQ(set.Numbers(), numbers);
      set.Clear();
      EXPECT_TRUE(set.Empty());
      EXPECT_TRUE(set.Numbers().empty());
      for (const int32_t n : numbers) EXPECT_FALSE(set.Contains(n)) << n;
    }
    // A few after many: only they are in it.
    for (const int32_t n : many) set.Insert(n);
    set.Clear();
    EXPECT_TRUE(set.Insert(7));
    EXPECT_EQ(set.Numbers(), std::vector<int32_t>{7});
  }
}

// A page a small change reads from the file while it has changed others is
// mostly read to be changed too: its image stays with the file object, and
// the commit journals it without reading it again. Pages read before the
// change began are read again, as are all in a file open for several users.
TEST(DiskPageManager, ASmallChangeJournalsThePagesItReadWithoutReadingThemAgain) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no per-process I/O counts";
  auto change = [](TVLMDiskPageManager& pm, int32_t PageNo) {
    TVLMPage* p = pm.GetPage(kSession, PageNo, ptAnyPage, false);
    p->PageData()[0] = 9;
    p->SetIsDirty(true);
    pm.PutPage(p);
  };
  // The reads of the commit after changing pages 4 and 2 (not side by side,
  // else one read takes both), either read before the first change or each
  // just before it is changed.
  auto commitReads = [&](bool MultiUser, bool ReadFirst) {
    quvtest::TempDir dir;
    const std::string path = dir.File("reads.quv");
    CreateSmallFile(path);
    TOpened o(path, false, MultiUser);
    if (ReadFirst)
      for (const int32_t n : {4, 2}) o.pm.PutPage(o.pm.GetPage(kSession, n, ptAnyPage, false));
    change(o.pm, 4);
    change(o.pm, 2);
    const int64_t before = ReadCalls();
    o.pm.ApplyChanges(kSession);
    const int64_t reads = ReadCalls() - before;
    EXPECT_EQ(ReadAll(path)[380 + 2 * 4096 + 40], 9);
    return reads;
  };
  EXPECT_EQ(commitReads(false, false) + 1, commitReads(false, true));
  EXPECT_EQ(commitReads(true, false), commitReads(true, true));
}

// A cached page that a change marks before it touches it (BeforeChange)
// leaves its image with the file object in a file no other process
// writes: the commit journals it without reading it. Unmarked, or in a
// file open for several users, the commit reads it.
TEST(DiskPageManager, APageMarkedBeforeItsChangeIsJournaledWithoutReadingIt) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no per-process I/O counts";
  quvtest::TempDir dir;
  const std::string path = dir.File("marks.quv");
  CreateSmallFile(path);
  std::vector<int32_t> pages;
  {
    TOpened o(path, false, false);
    for (int i = 0; i < 3; ++i) {
      TVLMPage* p = o.pm.AddPage(kSession, ptTableIndex);
      pages.push_back(p->PageNo());
      o.pm.PutPage(p);
    }
    o.pm.ApplyChanges(kSession);
  }
  // Two pages apart, read into the cache before any change, then changed.
  auto commitReads = [&](bool MultiUser, bool Mark, uint8_t Value) {
    quvtest::TJournalImages images(path);
    TOpened o(path, false, MultiUser);
    for (const int32_t n : {pages[0], pages[2]}) o.pm.PutPage(o.pm.GetPage(kSession, n, ptTableIndex, false));
    for (const int32_t n : {pages[0], pages[2]}) {
      TVLMPage* p = o.pm.GetPage(kSession, n, ptTableIndex, false);
      if (Mark) p->BeforeChange();
      p->PageData()[0] = p->PageData()[4000] = Value;
      p->SetIsDirty(true);
      o.pm.PutPage(p);
    }
    const quvtest::TObserving observing(&images);
    const int64_t before = ReadCalls();
    o.pm.ApplyChanges(kSession);
    const int64_t reads = ReadCalls() - before - images.Reads;
    EXPECT_EQ(images.Images, 3) << "the header and the two pages";
    EXPECT_EQ(images.Differing, 0);
    EXPECT_EQ(ReadAll(path)[o.pm.GetPageOffset(pages[2]) + VLMPageHeaderSize + 4000], Value);
    return reads;
  };
  EXPECT_EQ(commitReads(false, true, 1) + 2, commitReads(false, false, 2));
  EXPECT_EQ(commitReads(true, true, 3), commitReads(true, false, 4));
}

// A change that began (BeforeChange) and left the page clean may have
// stopped half way, its bytes no longer the file's: the page keeps no
// image until it is written, and its next change is journaled from the
// file, even when the image kept first is gone by then.
TEST(DiskPageManager, AChangeLeftHalfWayKeepsNoImageOfThePage) {
  quvtest::TempDir dir;
  const std::string path = dir.File("halfway.quv");
  CreateSmallFile(path);
  int32_t pageNo = -1;
  {
    TOpened o(path, false, false);
    TVLMPage* p = o.pm.AddPage(kSession, ptTableRecord);
    pageNo = p->PageNo();
    o.pm.PutPage(p);
    o.pm.ApplyChanges(kSession);
  }
  quvtest::TJournalImages images(path);
  TOpened o(path, false, false);
  const int64_t offset = o.pm.GetPageOffset(pageNo);
  TVLMPage* p = o.pm.GetPage(kSession, pageNo, ptTableRecord, false);
  p->BeforeChange();
  p->PageData()[10] = 7;
  o.pm.PutPage(p);
  // The file's own bytes written over themselves: the kept image goes.
  std::vector<uint8_t> held(4096);
  o.pm.DatabaseFile()->ReadBuffer(held.data(), 4096, offset, 1);
  o.pm.DatabaseFile()->WriteBuffer(held.data(), 4096, offset, 1);
  p = o.pm.GetPage(kSession, pageNo, ptTableRecord, false);
  p->BeforeChange();
  p->PageData()[20] = 8;
  p->SetIsDirty(true);
  o.pm.PutPage(p);
  {
    const quvtest::TObserving observing(&images);
    o.pm.ApplyChanges(kSession);
  }
  EXPECT_EQ(images.Images, 2) << "the header and the page";
  EXPECT_EQ(images.Differing, 0);
}

// A commit without a flush zeroes the header of the journal it keeps, but a
// power cut may lose that: the header then comes back and undoes the
// commit, which must come back whole. Here the cut lands before the next
// commit syncs its journal, losing the zeroing and the next header and
// keeping only the back part of the next commit's images: had they gone
// where the last commit's lie, its first page would come back without its
// second. Both pages must be as before it, or both as after it.
TEST(DiskPageManager, KeptJournalUndoesALostCommitWhole) {
  quvtest::TempDir dir;
  const std::string path = dir.File("lost.quv"), cut = dir.File("cut.quv");
  const std::string journal = TVLMRollbackJournal::JournalName(path);
  CreateSmallFile(path);
  auto commit = [](TVLMDiskPageManager& pm, uint8_t value) {
    for (const int32_t n : {2, 4}) {
      TVLMPage* p = pm.GetPage(kSession, n, ptAnyPage, false);
      // At both ends of the page, so that every part of its image differs.
      p->PageData()[0] = p->PageData()[4000] = value;
      p->SetIsDirty(true);
      pm.PutPage(p);
    }
    pm.ApplyChanges(kSession);
  };
  quvtest::TFileWrites log(journal);
  std::vector<uint8_t> afterFirst;
  size_t firstWrites = 0;
  {
    TOpened o(path, false, false);
    SetFileChangeObserver(&log);
    commit(o.pm, 1);
    firstWrites = log.Writes.size();
    afterFirst = ReadAll(path);
    commit(o.pm, 2);
    SetFileChangeObserver(nullptr);
  }
  // The first commit's images and header, not the zeroing after them (its
  // last write); of the second commit's, the images' back part alone.
  ASSERT_GE(firstWrites, 2u);
  ASSERT_GE(log.Writes.size(), firstWrites + 2);
  std::vector<uint8_t> bytes;
  auto apply = [&](int64_t Pos, const uint8_t* Data, int64_t Count) {
    if (static_cast<int64_t>(bytes.size()) < Pos + Count) bytes.resize(static_cast<size_t>(Pos + Count));
    std::memcpy(bytes.data() + Pos, Data, static_cast<size_t>(Count));
  };
  for (size_t i = 0; i + 1 < firstWrites; ++i)
    apply(log.Writes[i].first, log.Writes[i].second.data(), static_cast<int64_t>(log.Writes[i].second.size()));
  const auto& [at, images] = log.Writes[firstWrites];
  const int64_t from = std::max<int64_t>(at, 5120);
  ASSERT_LT(from, at + static_cast<int64_t>(images.size()));
  apply(from, images.data() + (from - at), at + static_cast<int64_t>(images.size()) - from);
  {
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(afterFirst.data()),
                                                static_cast<std::streamsize>(afterFirst.size()));
    std::ofstream(TVLMRollbackJournal::JournalName(cut), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  { TOpened opened(cut, false, false); }
  const auto found = ReadAll(cut);
  const uint8_t page2 = found[380 + 2 * 4096 + 40], page4 = found[380 + 4 * 4096 + 40];
  EXPECT_EQ(page2, page4) << "half of the commit was undone";
  EXPECT_EQ(page2, 0) << "the header that came back undoes the whole commit";
}

// A commit whose journal entries start right behind the header writes the
// header and them in one go (nothing is synced between the two); one whose
// entries go behind those of the last commit (their zeroed header may yet
// come back) writes them and then the header. Every commit ends by zeroing
// the header.
TEST(DiskPageManager, JournalHeaderGoesWithTheEntriesBehindIt) {
  quvtest::TempDir dir;
  const std::string path = dir.File("one.quv");
  const std::string journal = TVLMRollbackJournal::JournalName(path);
  CreateSmallFile(path);
  quvtest::TFileWrites log(journal);
  TOpened o(path, false, false);
  SetFileChangeObserver(&log);
  std::vector<size_t> ends;
  for (uint8_t value = 1; value <= 3; ++value) {
    TVLMPage* p = o.pm.GetPage(kSession, 2, ptAnyPage, false);
    p->PageData()[40] = value;
    p->SetIsDirty(true);
    o.pm.PutPage(p);
    o.pm.ApplyChanges(kSession);
    ends.push_back(log.Writes.size());
  }
  SetFileChangeObserver(nullptr);
  const std::vector<uint8_t> zeroed(512, 0);
  ASSERT_EQ(ends, (std::vector<size_t>{2, 5, 7}));
  for (const size_t first : {size_t{0}, size_t{5}}) {
    const auto& [at, bytes] = log.Writes[first];
    EXPECT_EQ(at, 0) << first;
    ASSERT_GT(bytes.size(), 512u) << first;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "VLMJRNL1") << first;
  }
  EXPECT_GT(log.Writes[2].first, 512);
  EXPECT_EQ(log.Writes[3].first, 0);
  EXPECT_EQ(log.Writes[3].second.size(), 512u);
  for (const size_t end : ends) EXPECT_EQ(log.Writes[end - 1], std::make_pair(int64_t{0}, zeroed)) << end;
}

// The journal's bytes as a reader finds them: the header's fields and its
// checksum over bytes 0..31; each entry's checksum, computed here with zlib
// on its own, over the salt, the entry's first 16 bytes and, for an image,
// the image; an image that equals the file, a range to zero that carries
// none.
TEST(DiskPageManager, JournalEntriesCarryTheirChecksums) {
  quvtest::TempDir dir;
  const std::string path = dir.File("sums.quv");
  CreateSmallFile(path);
  const auto file = ReadAll(path);
  {
    TOpened o(path);
    TVLMRollbackJournal j(*o.pm.DatabaseFile());
    j.Begin(4096);
    j.AddImage(o.pm.GetPageOffset(2), 4096);
    j.AddZeroFill(o.pm.GetPageOffset(3), 4096);
    j.Sync();
  }  // dies without ending its journal
  const auto bytes = ReadAll(TVLMRollbackJournal::JournalName(path));
  const auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // The journal's checksum: zlib's CRC-32 without the register inverted
  // before and after.
  const auto crc = [](uint32_t Crc, const uint8_t* Data, size_t Size) {
    return ~static_cast<uint32_t>(crc32(~Crc, Data, static_cast<uInt>(Size)));
  };
  ASSERT_GE(bytes.size(), 512u + 24 + 4096 + 24);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "VLMJRNL1");
  EXPECT_EQ(u32(8), 512u);
  EXPECT_EQ(u32(12), 4096u);
  EXPECT_EQ(u32(24), 2u);
  EXPECT_EQ(u32(32), crc(0, bytes.data(), 32));
  EXPECT_EQ(u32(36), 0u);
  const uint32_t salt = u32(28);
  const auto entryCrc = [&](size_t at, size_t image) {
    uint32_t c = crc(0, reinterpret_cast<const uint8_t*>(&salt), 4);
    c = crc(c, bytes.data() + at, 16);
    return image == 0 ? c : crc(c, bytes.data() + at + 24, image);
  };
  const size_t first = 512, second = 512 + 24 + 4096;
  int64_t offset;
  std::memcpy(&offset, bytes.data() + first, 8);
  EXPECT_EQ(offset, 380 + 2 * 4096);
  EXPECT_EQ(u32(first + 8), 4096u);
  EXPECT_EQ(u32(first + 12), 0u);
  EXPECT_EQ(u32(first + 16), entryCrc(first, 4096));
  EXPECT_TRUE(std::equal(bytes.begin() + first + 24, bytes.begin() + first + 24 + 4096, file.begin() + offset));
  std::memcpy(&offset, bytes.data() + second, 8);
  EXPECT_EQ(offset, 380 + 3 * 4096);
  EXPECT_EQ(u32(second + 12), 1u);
  EXPECT_EQ(u32(second + 16), entryCrc(second, 0));
}

// A file whose WriteChangesState says a commit was cut, with no journal
// beside it (a writer that kept none): reported as needing repair.
TEST(DiskPageManager, CutCommitWithoutJournalNeedsRepair) {
  quvtest::TempDir dir;
  const std::string path = dir.File("cut.quv");
  CreateSmallFile(path);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offsetof(TVLMDBHeader, WriteChangesState));
    f.put('\x01');
  }
  TOpened o(path);
  EXPECT_TRUE(o.repair);
}



TEST(DiskPageManager, UnreadableOrFreedStateNeverStampsTheCachedImage) {
  quvtest::TempDir dir;
  const std::string path = dir.File("sync.quv");
  CreateSmallFile(path, 1024, 8);
  TOpened o(path);
  o.pm.PutPage(o.pm.GetPage(kSession, 4, ptTableList, true));
  // Another writer changed the page and left the state that reads as
  // "unknown": the cache must read the page again, not keep its image.
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    const int32_t unknown = 2147483647;
    f.seekp(380 + 4 * 1024 + 4);
    f.write(reinterpret_cast<const char*>(&unknown), 4);
    f.seekp(380 + 4 * 1024 + 40);
    f.put(9);
  }
  TVLMPage* p = o.pm.GetPage(kSession, 4, ptTableList, true);
  EXPECT_EQ(p->PageData()[0], 9);
  o.pm.PutPage(p);
}

// Pages given back together leave the maps as the same pages given back one
// by one: whole extents, parts of extents and lone pages, out of order. The
// files match byte for byte but for the pages' state words, and pages are
// taken after it where they were.
TEST(DiskPageManager, PagesGivenBackTogetherLeaveTheMapsAsOneByOne) {
  quvtest::TempDir dir;
  auto maps = [&](const std::string& Name, bool Together) {
    const std::string path = dir.File(Name);
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {}, 128, 8);
    TVLMDatabaseFreeSpaceManager* fsm = pm.FreeSpaceManager();
    std::vector<int32_t> taken;
    for (int i = 0; i < 100; ++i) taken.push_back(fsm->GetPage(-1));
    std::vector<int32_t> freed;
    for (int i = 40; i < 56; ++i) freed.push_back(taken[static_cast<size_t>(i)]);
    for (const int i : {90, 3, 61, 62, 17, 70}) freed.push_back(taken[static_cast<size_t>(i)]);
    std::reverse(freed.begin() + 4, freed.begin() + 12);
    if (Together) {
      fsm->FreePages(freed);
    } else {
      for (const int32_t page : freed) fsm->FreePage(page);
    }
    pm.CloseDatabase();
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // Each page's state word counts its writes, which one by one are more.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 128) bytes.replace(at, 4, 4, '-');
    TOpened o(path, false, false);
    for (int i = 0; i < 8; ++i) bytes += std::to_string(o.pm.FreeSpaceManager()->GetPage(-1)) + " ";
    return bytes;
  };
  const std::string together = maps("together.quv", true), oneByOne = maps("one.quv", false);
  EXPECT_TRUE(together == oneByOne);
}
