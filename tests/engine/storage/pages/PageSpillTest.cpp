#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/file/VLMJournal.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::InChild;

namespace {

constexpr int32_t kOwner = 1;
constexpr int32_t kOther = 2;
constexpr int32_t kPages = 40;
constexpr int32_t kLimit = 4;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct TOpened {
  TVLMDiskPageManager pm;
  bool readOnly = false, repair = false, multiUser;
  explicit TOpened(const std::string& path, bool multi = false) : multiUser(multi) {
    pm.OpenDatabase(path, {}, readOnly, repair, false, multiUser);
    pm.SetSpillLimit(kLimit);
  }
};

// A file of kPages record pages, page i holding the byte `i` in front.
std::vector<int32_t> CreateFile(const std::string& path) {
  std::vector<int32_t> pages;
  TVLMDiskPageManager pm;
  pm.CreateAndOpenDatabase(path, {}, 1024, 8);
  for (uint16_t type : {ptFileSystemDirectory, ptActiveSessionList, ptTableList}) pm.PutPage(pm.AddPage(-2, type));
  for (int32_t i = 0; i < kPages; ++i) {
    TVLMPage* p = pm.AddPage(-2, ptTableRecord);
    p->PageData()[0] = static_cast<uint8_t>(i);
    pages.push_back(p->PageNo());
    pm.PutPage(p);
  }
  pm.ApplyChanges(-2);
  pm.CloseDatabase();
  return pages;
}

uint8_t FirstByte(TVLMDiskPageManager& pm, int32_t session, int32_t page) {
  TVLMPageHandle h = pm.TakePage(session, page, ptTableRecord, false);
  return h->PageData()[0];
}

// Every page gets 100 + its index; with AddToo the session also takes
// kPages new pages holding 200. The owner's pages pass the spill limit many
// times over, so most of them are on the file before the commit.
std::vector<int32_t> ChangeAll(TVLMDiskPageManager& pm, const std::vector<int32_t>& pages, bool AddToo) {
  std::vector<int32_t> added;
  for (int32_t i = 0; i < kPages; ++i) {
    TVLMPageHandle h = pm.TakePage(kOwner, pages[i], ptTableRecord, false);
    h->PageData()[0] = static_cast<uint8_t>(100 + i);
    h->SetIsDirty(true);
    if (AddToo) {
      TVLMPageHandle n = pm.TakeNewPage(kOwner, ptTableRecord);
      n->PageData()[0] = 200;
      added.push_back(n->PageNo());
    }
  }
  return added;
}

}  // namespace

// A transaction larger than the spill limit: its pages go to the file
// before the commit, the session reads its own spilled pages back, and the
// commit or rollback is whole. A rollback leaves the file as it was, byte
// for byte, when the session took no new pages.
TEST(PageSpill, CommitAndRollbackAreWhole) {
  struct Case {
    const char* name;
    bool commit;
    bool addToo;
  };
  for (const Case& c : {Case{"commit", true, false}, Case{"commit with new pages", true, true},
                        Case{"rollback", false, false}, Case{"rollback with new pages", false, true}}) {
    SCOPED_TRACE(c.name);
    quvtest::TempDir dir;
    const std::string path = dir.File("spill.quv");
    const std::vector<int32_t> pages = CreateFile(path);
    const auto before = ReadAll(path);
    std::vector<int32_t> added;
    {
      TOpened o(path);
      added = ChangeAll(o.pm, pages, c.addToo);
      ASSERT_TRUE(o.pm.Spilled());
      EXPECT_EQ(access(TVLMRollbackJournal::JournalName(path).c_str(), F_OK), 0);
      EXPECT_NE(ReadAll(path), before) << "nothing reached the file before the commit";
      for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(FirstByte(o.pm, kOwner, pages[i]), 100 + i);
      for (int32_t n : added) EXPECT_EQ(FirstByte(o.pm, kOwner, n), 200);
      if (c.commit)
        o.pm.ApplyChanges(kOwner);
      else
        o.pm.CancelChanges(kOwner);
      EXPECT_FALSE(o.pm.Spilled());
      for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(FirstByte(o.pm, kOther, pages[i]), c.commit ? 100 + i : i);
    }
    EXPECT_NE(access(TVLMRollbackJournal::JournalName(path).c_str(), F_OK), 0);
    if (!c.commit && !c.addToo) {
      EXPECT_EQ(ReadAll(path), before);
    }
    TOpened again(path);
    for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(FirstByte(again.pm, kOther, pages[i]), c.commit ? 100 + i : i);
    for (int32_t n : added) {
      if (c.commit) {
        EXPECT_EQ(FirstByte(again.pm, kOther, n), 200);
      }
    }
  }
}

// Another session of the process never reads a spilled page: the first
// that comes to one has the spilled pages taken back into memory and the
// file written back, and the owner keeps every change until its commit.
TEST(PageSpill, AnotherSessionReadsOnlyWhatIsCommitted) {
  quvtest::TempDir dir;
  const std::string path = dir.File("other.quv");
  const std::vector<int32_t> pages = CreateFile(path);
  const auto before = ReadAll(path);
  TOpened o(path);
  ChangeAll(o.pm, pages, false);
  ASSERT_TRUE(o.pm.Spilled());
  for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(FirstByte(o.pm, kOther, pages[i]), i);
  EXPECT_FALSE(o.pm.Spilled());
  EXPECT_EQ(ReadAll(path), before);
  // The owner keeps its pages in memory for the rest of the transaction.
  ChangeAll(o.pm, pages, false);
  EXPECT_FALSE(o.pm.Spilled());
  for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(FirstByte(o.pm, kOwner, pages[i]), 100 + i);
  o.pm.ApplyChanges(kOwner);
  for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(FirstByte(o.pm, kOther, pages[i]), 100 + i);
  // The next transaction spills again.
  ChangeAll(o.pm, pages, false);
  EXPECT_TRUE(o.pm.Spilled());
  o.pm.ApplyChanges(kOwner);
}

// Reading ahead never brings a spilled page into the shared cache: neither
// for another session, which must read only what is committed, nor for the
// owner, whose spilled images are changes of its own that a rollback drops.
TEST(PageSpill, ReadAheadLeavesSpilledPagesOut) {
  for (const int32_t reader : {kOther, kOwner}) {
    SCOPED_TRACE(reader);
    quvtest::TempDir dir;
    const std::string path = dir.File("ahead.quv");
    const std::vector<int32_t> pages = CreateFile(path);
    TOpened o(path);
    ChangeAll(o.pm, pages, false);
    ASSERT_TRUE(o.pm.Spilled());
    o.pm.ReadAhead(reader, pages[0], kPages, ptTableRecord);
    if (reader == kOwner) {
      for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(FirstByte(o.pm, kOwner, pages[i]), 100 + i);
      o.pm.CancelChanges(kOwner);
    }
    for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(FirstByte(o.pm, kOther, pages[i]), i);
  }
}

// A process that dies with spilled pages leaves their journal: the next
// open writes the old images back and the file is as before, byte for byte.
TEST(PageSpill, DeathWhileSpilledLeavesTheFileAsBefore) {
  quvtest::TempDir dir;
  const std::string path = dir.File("death.quv");
  const std::vector<int32_t> pages = CreateFile(path);
  const auto before = ReadAll(path);
  const int rc = InChild([&] {
    TOpened o(path);
    ChangeAll(o.pm, pages, false);
    return o.pm.Spilled() ? 0 : 1;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_NE(ReadAll(path), before);
  EXPECT_EQ(access(TVLMRollbackJournal::JournalName(path).c_str(), F_OK), 0);
  {
    TOpened o(path);
    EXPECT_FALSE(o.repair);
  }
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_NE(access(TVLMRollbackJournal::JournalName(path).c_str(), F_OK), 0);
}

// Pages the session gave back are only marked free by its commit: a spill
// drops them from memory without writing them or their old images, and the
// commit marks them free.
TEST(PageSpill, PagesGivenBackAreNeverSpilled) {
  quvtest::TempDir dir;
  const std::string path = dir.File("freed.quv");
  const std::vector<int32_t> pages = CreateFile(path);
  const auto before = ReadAll(path);
  TOpened o(path);
  auto image = [&](const std::vector<uint8_t>& file, int32_t page) {
    const auto at = file.begin() + o.pm.GetPageOffset(page);
    return std::vector<uint8_t>(at, at + 1024);
  };
  for (int32_t i = 0; i < kPages; ++i) {
    {
      TVLMPageHandle h = o.pm.TakePage(kOwner, pages[i], ptTableRecord, false);
      h->PageData()[0] = static_cast<uint8_t>(100 + i);
      h->SetIsDirty(true);
    }
    if (i % 2 == 1) o.pm.RemovePage(kOwner, pages[i]);
  }
  ASSERT_TRUE(o.pm.Spilled());
  const auto spilled = ReadAll(path);
  for (int32_t i = 1; i < kPages; i += 2) EXPECT_EQ(image(spilled, pages[i]), image(before, pages[i])) << i;
  o.pm.ApplyChanges(kOwner);
  const auto committed = ReadAll(path);
  for (int32_t i = 0; i < kPages; ++i) {
    int32_t state = 0;
    std::memcpy(&state, committed.data() + o.pm.GetPageOffset(pages[i]) + 4, sizeof state);
    if (i % 2 == 1)
      EXPECT_EQ(state, VLMFreedPageState) << i;
    else
      EXPECT_EQ(FirstByte(o.pm, kOther, pages[i]), 100 + i);
  }
}

// A file shared with other processes never holds uncommitted pages: a
// session of a multi-user connection keeps its pages in memory, and
// another process reads only what is committed.
TEST(PageSpill, SharedFileNeverSpills) {
  quvtest::TempDir dir;
  const std::string path = dir.File("shared.quv");
  const std::vector<int32_t> pages = CreateFile(path);
  TOpened o(path, true);
  ChangeAll(o.pm, pages, true);
  EXPECT_FALSE(o.pm.Spilled());
  const int seen = InChild([&] {
    TOpened reader(path, true);
    for (int32_t i = 0; i < kPages; ++i)
      if (FirstByte(reader.pm, kOther, pages[i]) != i) return 1;
    return 0;
  });
  EXPECT_EQ(seen, 0);
  o.pm.ApplyChanges(kOwner);
  for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(FirstByte(o.pm, kOther, pages[i]), 100 + i);
}
