/*
 * Checks how stored BLOB values are laid out in database pages and how they are read, deleted and
 * refused when damaged. Small values share a page: a 2-byte count, then entries of a 22-byte
 * header plus data, packed without gaps. A large value takes pages of its own: a 32-byte head on
 * the first page, the data, then a list of its page numbers that starts behind the data or on a
 * fresh page. The tests compare raw page bytes, used-page counts and the database file itself with
 * what the value classes report. Changes belong to a session and stay pending until its commit or
 * rollback, so several tests commit before they count pages or open the file.
 */
#include "engine/storage/records/VLMBlobPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/storage/records/DiskBlobTestUtil.h"

using namespace vlm;
using quvtest::BlobFile;
using quvtest::CodeOf;
using quvtest::DataOf;
using quvtest::kBlobSession;
using quvtest::Pattern;

namespace {

// The defaults describe a value stored plain: no blocks, and an uncompressed size equal to the
// stored size. Any negative plain selects that, so 0 can still be passed as a real size.
void Fill(TVLMDiskBLOBCache& c, const std::vector<uint8_t>& data, int32_t numBlocks = 0, int64_t plain = -1) {
  c.SetData(data.data(), static_cast<int64_t>(data.size()));
  c.NumBlocks = numBlocks;
  c.UncompressedSize = plain < 0 ? static_cast<int64_t>(data.size()) : plain;
}

// A new shared page of the file, held for the test.
struct SharedPage {
  // The destructor needs the page manager to release the page, so the BlobFile must outlive this
  // object. Tests declare the file first, which makes it the last to be destroyed.
  BlobFile& f;
  TVLMPage* page;
  explicit SharedPage(BlobFile& file) : f(file), page(file.pm.AddPage(kBlobSession, ptTableBlob)) {}
  ~SharedPage() { f.pm.PutPage(page); }
  // Each call wraps the same page anew. Count and entries live in the page bytes, so a new view
  // sees what an earlier one changed.
  TVLMSmallBlobPage view() const { return TVLMSmallBlobPage(page); }

  TVLMPageItemID Add(const std::vector<uint8_t>& data) {
    TVLMDiskBLOBCache c;
    Fill(c, data);
    TVLMPageItemID id{};
    view().AddBlob(c, id);
    return id;
  }
  // Takes the item number alone and completes the address with this page's number. An unknown item
  // raises the error of ReadBlob.
  std::vector<uint8_t> Read(uint16_t item) {
    TVLMDiskBLOBCache c;
    view().ReadBlob(c, {page->PageNo(), item});
    return DataOf(c);
  }
};

}  // namespace

TEST(BlobPage, OneValueLaysOutCountHeaderAndData) {
  BlobFile f;
  SharedPage p(f);
  TVLMDiskBLOBCache c;
  Fill(c, Pattern(10), 0, 10);
  TVLMPageItemID id{};
  p.view().AddBlob(c, id);
  // The unary plus hands the macro a promoted copy of the field instead of a reference to it.
  EXPECT_EQ(+id.PageNo, p.page->PageNo());
  EXPECT_EQ(+id.PageItemNo, 0);
  EXPECT_TRUE(p.page->IsDirty());

  // The numbers are stored with the low byte first. Together this is the 2-byte count and one
  // 22-byte entry header, so the data begin at offset 24.
  const uint8_t expected[] = {1, 0,                     // BlobCount
                              0, 0,                     // item number
                              0, 0, 0, 0,               // NumBlocks
                              10, 0, 0, 0, 0, 0, 0, 0,  // DataSize
                              10, 0, 0, 0, 0, 0, 0, 0};  // UncompressedSize
  EXPECT_EQ(std::memcmp(p.page->PageData(), expected, sizeof expected), 0);
  EXPECT_EQ(std::memcmp(p.page->PageData() + 24, Pattern(10).data(), 10), 0);
  EXPECT_EQ(p.view().EndOffset(), 2 + 22 + 10);
  EXPECT_EQ(p.Read(0), Pattern(10));
}

TEST(BlobPage, CompressedHeaderFieldsReadBack) {
  BlobFile f;
  SharedPage p(f);
  TVLMDiskBLOBCache c;
  Fill(c, Pattern(40), 3, 100000);
  TVLMPageItemID id{};
  p.view().AddBlob(c, id);
  TVLMDiskBLOBCache back;
  // Set beforehand so that the check below proves that reading resets the flag, not merely that it
  // started out false.
  back.Modified = true;
  p.view().ReadBlob(back, id);
  EXPECT_EQ(back.NumBlocks, 3);
  EXPECT_EQ(back.UncompressedSize, 100000);
  EXPECT_FALSE(back.Modified);
  EXPECT_EQ(DataOf(back), Pattern(40));
}

TEST(BlobPage, NewItemNumberStartsAtCountAndSkipsTakenOnes) {
  BlobFile f;
  SharedPage p(f);
  for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(+p.Add(Pattern(5, i)).PageItemNo, i);
  int32_t size = 0;
  // Leaves a hole at number 1. The search starts at the count and goes up, so the hole is not
  // filled while the count is 2 or more.
  p.view().DeleteBlob({p.page->PageNo(), 1}, size);
  // Items 0 and 2 left, count 2: the candidate 2 is taken, 3 is free.
  EXPECT_EQ(p.view().BlobCount(), 2);
  EXPECT_EQ(+p.Add(Pattern(5)).PageItemNo, 3);
  // Count 3 now, 3 is taken: 4.
  EXPECT_EQ(+p.Add(Pattern(5)).PageItemNo, 4);
}

TEST(BlobPage, DeletingMiddleEntryMovesLaterOnesDown) {
  BlobFile f;
  SharedPage p(f);
  p.Add(Pattern(7, 1));
  p.Add(Pattern(300, 2));
  p.Add(Pattern(9, 3));
  p.Add(Pattern(11, 4));
  // Entries take 29, 322, 31 and 33 bytes after the 2-byte count, so the end is 417 here and 95
  // after the 322 bytes are removed.
  const int32_t endBefore = p.view().EndOffset();
  int32_t size = 0;
  p.view().DeleteBlob({p.page->PageNo(), 1}, size);
  EXPECT_EQ(size, 300 + 22);
  EXPECT_EQ(p.view().EndOffset(), endBefore - size);
  EXPECT_EQ(p.view().BlobCount(), 3);
  // An entry keeps its item number when it moves, so addresses held by records stay valid. Only
  // its offset changes, here from 353 to 31.
  EXPECT_EQ(p.view().FindEntry(2), 2 + 7 + 22);  // moved into the gap
  EXPECT_EQ(p.Read(0), Pattern(7, 1));
  EXPECT_EQ(p.Read(2), Pattern(9, 3));
  EXPECT_EQ(p.Read(3), Pattern(11, 4));
  // Deleting the last entry moves nothing.
  p.view().DeleteBlob({p.page->PageNo(), 3}, size);
  EXPECT_EQ(size, 11 + 22);
  EXPECT_EQ(p.Read(2), Pattern(9, 3));
}

TEST(BlobPage, MissingItemIsAnError) {
  BlobFile f;
  SharedPage p(f);
  p.Add(Pattern(4));
  int32_t size = 0;
  TVLMDiskBLOBCache c;
  EXPECT_EQ(CodeOf([&] { p.view().DeleteBlob({p.page->PageNo(), 9}, size); }), 20171);
  EXPECT_EQ(CodeOf([&] { p.view().ReadBlob(c, {p.page->PageNo(), 9}); }), 20171);
  // A failed read must leave the cache without a data buffer, or the caller could take it for a
  // value.
  EXPECT_EQ(c.BlobData, nullptr);
  EXPECT_EQ(p.view().BlobCount(), 1);
}

TEST(BlobPage, ItemNumber255IsNeverHandedOut) {
  // Large enough pages for 256 empty entries.
  BlobFile f(8192);
  SharedPage p(f);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(+p.Add({}).PageItemNo, i);
  // With 255 entries the first candidate is 255, which is passed over. The next call starts at
  // count 256, finds that number taken and gives 257. These 257 entries need 2 + 257 * 22 = 5656
  // bytes, more than a 4096-byte page holds.
  EXPECT_EQ(+p.Add({}).PageItemNo, 256);
  EXPECT_EQ(p.view().FindEntry(255), -1);
  EXPECT_EQ(+p.Add({}).PageItemNo, 257);
}

TEST(BlobPage, NoItemNumberLeftIsAnError) {
  BlobFile f;
  SharedPage p(f);
  // The search begins at the count, so the highest 16-bit count exhausts the numbers without
  // filling a page with entries.
  p.view().SetBlobCount(65535);
  EXPECT_EQ(CodeOf([&] { p.view().NewItemNo(); }), 20172);
}

TEST(BlobPage, EntriesOutsideThePageAreNotFollowed) {
  BlobFile f;
  SharedPage p(f);
  p.Add(Pattern(10));
  p.Add(Pattern(10));
  // The second entry claims more data than the page holds.
  const int64_t huge = 1 << 20;
  // The first entry ends at 2 + 32 = 34, where the second begins. Its DataSize lies 6 bytes
  // further, behind the item number and NumBlocks, at offset 40.
  std::memcpy(p.page->PageData() + 2 + 32 + 6, &huge, 8);
  EXPECT_EQ(p.Read(0), Pattern(10));
  TVLMDiskBLOBCache c;
  EXPECT_EQ(CodeOf([&] { p.view().ReadBlob(c, {p.page->PageNo(), 1}); }), 20171);
  // The end is capped at the page data size, so the page counts as full and nothing is placed by
  // the false length.
  EXPECT_EQ(p.view().EndOffset(), p.page->PageDataSize());
  // A count beyond the entries that fit.
  p.view().SetBlobCount(5000);
  // The walk stops at the damaged second entry whatever the count says, so item 7 is reported
  // missing instead of being sought beyond the page.
  EXPECT_EQ(CodeOf([&] { p.view().ReadBlob(c, {p.page->PageNo(), 7}); }), 20171);
}

// ------------------------------------------------------------ large BLOBs

namespace {

struct LargeCase {
  const char* name;
  uint16_t pageSize;
  int64_t dataSize;  // from the page data size D: see the comments
  // Includes the last data page when the list starts there, so that page is counted both as a data
  // page and as a list page.
  size_t listPages;
  bool listOnDataPage;
};

}  // namespace

TEST(LargeBlob, WritesReadsAndFreesEveryPage) {
  // D = page data size. The data start at offset 32 of the first page.
  const LargeCase cases[] = {
      {"smallest large value, ends mid-page", 4096, 4056 - 24, 1, true},
      {"ends exactly at a page end", 4096, 2 * 4056 - 32, 1, false},
      {"one number fits behind the data", 4096, 2 * 4056 - 36, 2, true},
      {"no number fits behind the data", 4096, 2 * 4056 - 34, 2, true},
      {"list over four pages", 128, 60 * 88 - 32 - 10, 4, true},
      {"long list ends exactly at a page end", 128, 44 * 88 - 32, 2, false},
  };
  // In the fifth case 60 data pages leave 10 bytes, room for two numbers. The other 58 go 22 to a
  // page of 88 bytes, which takes three more pages and makes four list pages. In the last case 44
  // numbers fill two pages exactly.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    BlobFile f(k.pageSize);
    const int32_t pds = f.pm.PageDataSize();
    f.pm.ApplyChanges(kBlobSession);
    const int32_t usedBefore = f.UsedPages();

    TVLMDiskBLOBCache c;
    Fill(c, Pattern(k.dataSize, 9), 2, 3 * k.dataSize);
    TVLMLargeBlob large(&f.pm, kBlobSession);
    const int32_t first = large.Write(c);
    f.pm.ApplyChanges(kBlobSession);

    const TVLMLargeBlobLayout layout = large.Inspect(first);
    // Rounds up, with the 32-byte head counted as if it were data: 4032 + 32 = 4064 bytes need two
    // pages of 4056.
    const auto dataPages = static_cast<size_t>((k.dataSize + 32 + pds - 1) / pds);
    EXPECT_EQ(layout.DataSize, k.dataSize);
    EXPECT_EQ(layout.DataPages.size(), dataPages);
    EXPECT_EQ(layout.DataPages.front(), first);
    EXPECT_EQ(layout.ListPages.size(), k.listPages);
    // True even when fewer than 4 bytes remain behind the data: the locator still names the last
    // data page, and the first number stands on the next list page.
    EXPECT_EQ(layout.Locator.ListPageNo == layout.DataPages.back(), k.listOnDataPage);
    // Takes off the page shared by data and list, which both counts include. For the third case
    // that is 2 + 2 - 1 = 3 pages.
    const int32_t pages = static_cast<int32_t>(dataPages + k.listPages) - (k.listOnDataPage ? 1 : 0);
    EXPECT_EQ(f.UsedPages(), usedBefore + pages);
    EXPECT_EQ(TVLMLargeBlob::PagesFor(k.dataSize, pds), pages);

    TVLMDiskBLOBCache back;
    large.Read(first, back);
    EXPECT_EQ(back.NumBlocks, 2);
    EXPECT_EQ(back.UncompressedSize, 3 * k.dataSize);
    EXPECT_EQ(DataOf(back), Pattern(k.dataSize, 9));

    large.Delete(first);
    f.pm.ApplyChanges(kBlobSession);
    EXPECT_EQ(f.UsedPages(), usedBefore);
  }
}

// The data pages a value fills whole take spare buffers without clearing
// them: the file then holds the same bytes as when every buffer was new,
// whatever the spares held before.
TEST(LargeBlob, PagesOverUsedBuffersEqualThoseOverNewOnes) {
  const struct {
    const char* name;
    uint16_t pageSize;
    int64_t dataSize;
  } cases[] = {
      {"ends mid-page", 1024, 7 * 984 + 100},
      {"ends exactly at a page end", 1024, 6 * 984 - 32},
      {"list over several pages", 128, 60 * 88 - 32 - 10},
  };
  // The file's bytes of the value's pages, written over spare buffers that
  // hold Spare in every byte (none when Spare is 0).
  auto pagesOnDisk = [](uint16_t PageSize, int64_t DataSize, uint8_t Spare) {
    BlobFile f(PageSize);
    if (Spare != 0) {
      // 80 buffers are more than the largest case needs, which is 60 data pages and 3 further list
      // pages.
      for (int i = 0; i < 80; ++i) {
        TVLMPage* page = f.pm.AddPage(kBlobSession, ptTableBlob);
        std::memset(page->PageBuffer(), Spare, page->PageSize());
        f.pm.PutPage(page);
      }
      // The rollback gives the page numbers back, so the value lands on the same pages as in the
      // run without spares. The comparison includes the numbers and would fail otherwise.
      f.pm.CancelChanges(kBlobSession);
    }
    TVLMDiskBLOBCache c;
    Fill(c, Pattern(DataSize, 3), 0, DataSize);
    TVLMLargeBlob large(&f.pm, kBlobSession);
    const int32_t first = large.Write(c);
    f.pm.ApplyChanges(kBlobSession);
    const TVLMLargeBlobLayout layout = large.Inspect(first);
    std::vector<int32_t> pageNos = layout.DataPages;
    // A last data page that also starts the list appears twice here. That does no harm, since both
    // runs build the sequence in the same way.
    pageNos.insert(pageNos.end(), layout.ListPages.begin(), layout.ListPages.end());
    // Reads the file directly, so the comparison covers the bytes that were written and not the
    // buffers in memory.
    std::ifstream file(f.dir.File("blobs.quv"), std::ios::binary);
    std::vector<std::vector<uint8_t>> images;
    for (const int32_t n : pageNos) {
      std::vector<uint8_t> image(PageSize);
      file.seekg(f.pm.GetPageOffset(n));
      file.read(reinterpret_cast<char*>(image.data()), PageSize);
      EXPECT_TRUE(file.good());
      // The state word tells commits apart, not contents.
      std::memset(image.data() + 4, 0, 4);
      images.push_back(std::move(image));
    }
    return std::make_pair(pageNos, images);
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto fresh = pagesOnDisk(k.pageSize, k.dataSize, 0);
    // Makes sure there are enough page images to compare, as two empty results would be equal too.
    ASSERT_GT(fresh.first.size(), 3u);
    EXPECT_EQ(pagesOnDisk(k.pageSize, k.dataSize, 0xEE), fresh);
  }
}

// The pages of a value are taken at once: over free pages between used
// ones, then past the file's end. A rollback gives every one back, and a
// second value then takes the same numbers.
TEST(LargeBlob, PagesTakenAtOnceOverFreePagesAndGivenBackByRollback) {
  BlobFile f(1024);
  std::vector<int32_t> filler;
  for (int i = 0; i < 12; ++i) {
    TVLMPage* page = f.pm.AddPage(kBlobSession, ptTableBlob);
    filler.push_back(page->PageNo());
    f.pm.PutPage(page);
  }
  f.pm.ApplyChanges(kBlobSession);
  // These gaps lie between used pages. Committing the removal before the write makes the numbers
  // free for the next value.
  for (int i : {2, 3, 7}) f.pm.RemovePage(kBlobSession, filler[static_cast<size_t>(i)]);
  f.pm.ApplyChanges(kBlobSession);
  const int32_t usedBefore = f.UsedPages();

  const int32_t pds = f.pm.PageDataSize();
  // 9 * 984 bytes plus the 32-byte head spill 32 bytes onto a tenth page, where the list of ten
  // numbers also fits. The value takes 10 pages, the first three from the gaps in ascending order.
  const int64_t size = 9 * pds;
  TVLMDiskBLOBCache c;
  Fill(c, Pattern(size, 5), 0, size);
  TVLMLargeBlob large(&f.pm, kBlobSession);
  const int32_t first = large.Write(c);
  const TVLMLargeBlobLayout layout = large.Inspect(first);
  EXPECT_EQ(std::vector<int32_t>(layout.DataPages.begin(), layout.DataPages.begin() + 3),
            (std::vector<int32_t>{filler[2], filler[3], filler[7]}));
  EXPECT_EQ(f.UsedPages(), usedBefore + TVLMLargeBlob::PagesFor(size, pds));
  f.pm.CancelChanges(kBlobSession);
  EXPECT_EQ(f.UsedPages(), usedBefore);

  // Writing leaves the cache entry intact, so the same one can be stored again after the rollback.
  const int32_t again = large.Write(c);
  EXPECT_EQ(large.Inspect(again).DataPages, layout.DataPages);
  f.pm.ApplyChanges(kBlobSession);
  TVLMDiskBLOBCache back;
  large.Read(again, back);
  EXPECT_EQ(DataOf(back), Pattern(size, 5));
}

TEST(LargeBlob, FirstPageHeaderAndLocator) {
  BlobFile f;
  TVLMDiskBLOBCache c;
  Fill(c, Pattern(4032), 0, 4032);
  const int32_t first = TVLMLargeBlob(&f.pm, kBlobSession).Write(c);
  TVLMPage* page = f.pm.GetPage(kBlobSession, first, ptTableBlob, true);
  const uint8_t* d = page->PageData();
  // The fields are copied out with memcpy because several, such as the 4-byte number at 22, are
  // not aligned for their type.
  int32_t numBlocks, listPageNo, count;
  int64_t dataSize, plain;
  uint16_t listOffset;
  std::memcpy(&numBlocks, d + 2, 4);
  std::memcpy(&dataSize, d + 6, 8);
  std::memcpy(&plain, d + 14, 8);
  std::memcpy(&listPageNo, d + 22, 4);
  std::memcpy(&listOffset, d + 26, 2);
  std::memcpy(&count, d + 28, 4);
  EXPECT_EQ(numBlocks, 0);
  EXPECT_EQ(dataSize, 4032);
  EXPECT_EQ(plain, 4032);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(listOffset, 4032 + 32 - 4056);  // right behind the data on page 2
  // The first page holds 4056 - 32 = 4024 bytes of the value. The remaining 8 go to the start of
  // the second, which puts the list at offset 8.
  EXPECT_EQ(std::memcmp(d + 32, Pattern(4032).data(), 4056 - 32), 0);
  f.pm.PutPage(page);

  TVLMPage* second = f.pm.GetPage(kBlobSession, listPageNo, ptTableBlob, true);
  int32_t listed[2];
  std::memcpy(listed, second->PageData() + listOffset, 8);
  EXPECT_EQ(listed[0], first);
  // The list names every data page in order, including the first page and the page the list itself
  // stands on.
  EXPECT_EQ(listed[1], listPageNo);
  f.pm.PutPage(second);
}

TEST(LargeBlob, InconsistentFirstPageIsRefused) {
  struct Damage {
    const char* name;
    int at;
    int32_t value;
  };
  // An undamaged value of 4032 bytes has page count 2, list offset 8 and its list on the second
  // page. Each row changes one field so that it contradicts the others: 100 bytes, for instance,
  // would need one page, not two.
  const Damage damages[] = {
      {"page count too high", 28, 3},
      {"page count zero", 28, 0},
      {"list offset off by one", 26, 9},
      {"list on the first page", 22, -1},
      {"data size below the pages", 6, 100},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    BlobFile f;
    TVLMDiskBLOBCache c;
    Fill(c, Pattern(4032));
    TVLMLargeBlob large(&f.pm, kBlobSession);
    const int32_t first = large.Write(c);
    TVLMPage* page = f.pm.GetPage(kBlobSession, first, ptTableBlob, true);
    // Each field is overwritten in its own width. Four bytes at offset 26 would also destroy the
    // page count at 28, and the row would no longer test a single field.
    if (d.at == 26) {
      const auto v = static_cast<uint16_t>(d.value);
      std::memcpy(page->PageData() + d.at, &v, 2);
    } else if (d.at == 6) {
      const int64_t v = d.value;
      std::memcpy(page->PageData() + d.at, &v, 8);
    } else {
      // The number of the first page is known only after the write, so -1 in the table stands for
      // it.
      const int32_t v = d.value == -1 ? first : d.value;
      std::memcpy(page->PageData() + d.at, &v, 4);
    }
    f.pm.PutPage(page);
    TVLMDiskBLOBCache back;
    EXPECT_EQ(CodeOf([&] { large.Read(first, back); }), 20171);
    // Deleting has to make the same checks as reading, because a false list would free pages that
    // belong to something else.
    EXPECT_EQ(CodeOf([&] { large.Delete(first); }), 20171);
  }
}

TEST(LargeBlob, ReadWaitsWhileAnotherHandleCommits) {
  quvtest::TempDir dir;
  const std::string path = dir.File("shared.quv");
  int32_t first = -1;
  {
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {}, 4096, 8);
    TVLMDiskBLOBCache c;
    Fill(c, Pattern(9000));
    first = TVLMLargeBlob(&pm, kBlobSession).Write(c);
    pm.ApplyChanges(kBlobSession);
    pm.CloseDatabase();
  }
  auto open = [&](TVLMDiskPageManager& pm) {
    bool readOnly = false, repair = false, multiUser = true;
    pm.OpenDatabase(path, {}, readOnly, repair, false, multiUser);
  };
  TVLMDiskPageManager reader, writer;
  open(reader);
  open(writer);
  // Asserted before the thread starts: a fatal failure returns from the test, and a std::thread
  // that is still joinable ends the process when destroyed.
  ASSERT_TRUE(writer.LockDBHeader());  // a commit in progress
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    writer.UnlockDBHeader();
  });
  TVLMDiskBLOBCache back;
  // The error is caught as a code so that the join below is reached in any case. Code 0 means the
  // read outlasted the lock instead of failing on it.
  const int32_t code = CodeOf([&] { TVLMLargeBlob(&reader, kBlobSession).Read(first, back); });
  release.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(DataOf(back), Pattern(9000));
}

namespace {

// Whether the file at Path holds the value's data where its pages lie.
bool ValueOnFile(const std::string& Path, TVLMDiskPageManager& pm, const std::vector<int32_t>& DataPages,
                 const std::vector<uint8_t>& Data) {
  std::ifstream file(Path, std::ios::binary);
  const int32_t pds = pm.PageDataSize();
  size_t done = 0;
  for (size_t i = 0; i < DataPages.size(); ++i) {
    // Only the first page carries the 32-byte head. On the others the data begin directly behind
    // the page header.
    const int32_t offset = i == 0 ? VLMLargeBlobDataOffset : 0;
    const size_t n = std::min(Data.size() - done, static_cast<size_t>(pds - offset));
    std::vector<uint8_t> stored(n);
    file.seekg(pm.GetPageOffset(DataPages[i]) + pm.PageHeaderSize() + offset);
    file.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(n));
    // A short read counts as not stored, so a page beyond the end of the file gives false, even
    // when zeros are expected.
    if (!file.good() || std::memcmp(stored.data(), Data.data() + done, n) != 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

// The pages of large values go to the file ahead of the commit as soon as a
// cache's worth of them gathered, long before the spill limit: only they,
// never a value given back meanwhile nor a page that may change again, and
// the commit or rollback stays whole.
TEST(LargeBlob, ValuesGoToTheFileOnceACachesWorthOfTheirPagesGathered) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    BlobFile f(1024);
    const std::string path = f.dir.File("blobs.quv");
    // Set far above what the test writes, so that the gathered value pages cause the spill and not
    // this limit.
    f.pm.SetSpillLimit(1 << 20);
    const int32_t budget = std::max(f.pm.CacheCapacity(), 64);
    const int32_t pds = f.pm.PageDataSize();
    // With the head this ends 8 bytes before the end of the eighth page. Two of the eight numbers
    // fit there and six go to a list page, so each value takes 9 pages.
    const int64_t size = 8 * pds - 40;
    const int32_t pagesEach = TVLMLargeBlob::PagesFor(size, pds);
    const int32_t usedBefore = f.UsedPages();
    TVLMLargeBlob large(&f.pm, kBlobSession);

    struct TValue {
      int32_t first;
      std::vector<int32_t> dataPages;
      std::vector<uint8_t> data;
    };
    uint8_t seed = 0;
    auto write = [&] {
      TVLMDiskBLOBCache c;
      Fill(c, Pattern(size, ++seed), 0, size);
      TValue v{large.Write(c), {}, DataOf(c)};
      v.dataPages = large.Inspect(v.first).DataPages;
      return v;
    };
    auto giveBack = [&](const TValue& v) {
      const TVLMLargeBlobLayout layout = large.Inspect(v.first);
      std::vector<int32_t> pages = layout.DataPages;
      // The list starts on the last data page, which is in the vector already. Without this test
      // that page would be removed twice.
      for (int32_t n : layout.ListPages)
        if (std::find(pages.begin(), pages.end(), n) == pages.end()) pages.push_back(n);
      for (int32_t n : pages) f.pm.RemovePage(kBlobSession, n);
    };

    // A page that may change again stays in memory.
    int32_t recordPage = -1;
    {
      // The handle lives only in this block, so the page is not held while values are written. It
      // stays out of the file because it may change, not because it is in use.
      TVLMPageHandle record = f.pm.TakeNewPage(kBlobSession, ptTableRecord);
      std::memset(record->PageData(), 0xAB, static_cast<size_t>(pds));
      recordPage = record->PageNo();
    }
    const TValue early = write();
    const TValue goneFirst = write();
    giveBack(goneFirst);
    std::vector<TValue> kept{early};
    int32_t written = 3 * pagesEach;
    // The upper bound ends the loop if nothing is spilled, and the assertion below then reports
    // it.
    while (!f.pm.Spilled() && written <= budget + 2 * pagesEach) {
      kept.push_back(write());
      written += pagesEach;
    }
    ASSERT_TRUE(f.pm.Spilled()) << written << " pages of values stayed in memory";
    EXPECT_TRUE(ValueOnFile(path, f.pm, early.dataPages, early.data));
    // Given back after the first spill, before the next.
    const TValue goneLater = write();
    giveBack(goneLater);
    const TValue after = write();
    kept.push_back(after);
    // Writes more than another budget of pages, so a second spill has to follow the removal. With
    // the lowest budget of 64 this makes 10 values, or 90 pages.
    for (int32_t more = 0; more <= budget + 2 * pagesEach; more += pagesEach) kept.push_back(write());
    EXPECT_TRUE(ValueOnFile(path, f.pm, after.dataPages, after.data));
    for (const TValue* gone : {&goneFirst, &goneLater}) {
      std::vector<uint8_t> zeros(gone->data.size(), 0);
      // Zeros show that nothing was written at these places, neither the removed value nor a later
      // one under the same numbers.
      EXPECT_TRUE(ValueOnFile(path, f.pm, gone->dataPages, zeros)) << "a value given back reached the file";
    }
    {
      std::ifstream file(path, std::ios::binary);
      std::vector<char> stored(static_cast<size_t>(pds));
      file.seekg(f.pm.GetPageOffset(recordPage) + f.pm.PageHeaderSize());
      file.read(stored.data(), pds);
      EXPECT_EQ(std::count(stored.begin(), stored.end(), static_cast<char>(0xAB)), 0);
    }

    if (commit) {
      f.pm.ApplyChanges(kBlobSession);
      EXPECT_FALSE(f.pm.Spilled());
      // The one extra page is the record page. Values given back must not count, although their
      // pages were taken in the same transaction.
      EXPECT_EQ(f.UsedPages(), usedBefore + 1 + static_cast<int32_t>(kept.size()) * pagesEach);
      for (const TValue& v : kept) {
        TVLMDiskBLOBCache back;
        // Reading as another session shows that the values are committed and not merely visible to
        // the session that wrote them.
        TVLMLargeBlob(&f.pm, kBlobSession + 1).Read(v.first, back);
        EXPECT_EQ(DataOf(back), v.data);
      }
      TVLMPageHandle record = f.pm.TakePage(kBlobSession + 1, recordPage, ptTableRecord, false);
      EXPECT_EQ(record->PageData()[0], 0xAB);
    } else {
      // Pages already in the file must be given up along with those in memory, so the used count
      // returns to its start.
      f.pm.CancelChanges(kBlobSession);
      EXPECT_FALSE(f.pm.Spilled());
      EXPECT_EQ(f.UsedPages(), usedBefore);
    }
  }
}
