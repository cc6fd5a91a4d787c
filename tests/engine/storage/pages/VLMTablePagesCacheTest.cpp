#include "engine/storage/pages/VLMTablePagesCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/storage/pages/VLMDiskPageManager.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::InChild;

namespace {

constexpr int32_t kTable = 17;

// --------------------------------------------------------- bookkeeping

TEST(TablePagesCache, LockCountsKeepTheLoadedStateUntilTheLastLockGoes) {
  TVLMDiskTablePagesCacheManager m;
  m.TableIsSLocked(0, kTable);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, kTable));
  m.SetIsMostUpdatedLoaded(0, kTable, 5);
  m.SetIsMostUpdatedLoaded(0, kTable, 6);  // the first state under the lock stays
  m.TableIsRWLocked(0, kTable);            // a further lock keeps what is known
  m.TableIsSUnlocked(0, kTable);
  int32_t w = 0;
  m.BeginWorkWithTable(0, kTable);
  ASSERT_TRUE(m.GetWorkTableState(0, w));
  EXPECT_EQ(w, 5);
  m.TableIsRWUnlocked(0, kTable);  // the last lock: knowledge dropped
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, kTable));
  EXPECT_FALSE(m.GetWorkTableState(0, w));
  EXPECT_EQ(w, -1);
  m.TableIsSUnlocked(0, kTable);  // more releases than locks stay at 0
  m.TableIsSLocked(0, kTable);
  m.SetIsMostUpdatedLoaded(0, kTable, 9);
  EXPECT_TRUE(m.GetWorkTableState(0, w));
  EXPECT_EQ(w, 9);
}

// Only a lock under which no other session can commit to the table keeps
// what was read under it: S, XIRW, RW and X. Under IS, SIRW or U, or with
// no lock at all, the counters are read from the file every time.
TEST(TablePagesCache, OnlyLocksThatKeepOthersFromCommittingKeepTheCounters) {
  struct Case {
    TVLMLockType type;
    bool keeps;
  };
  const Case cases[] = {{ltIS, false}, {ltS, true},  {ltSIRW, false}, {ltXIRW, true},
                        {ltRW, true},  {ltU, false}, {ltX, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TVLMDiskTablePagesCacheManager m;
    m.SetIsMostUpdatedLoaded(0, kTable, 3);
    EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, kTable));
    m.TableIsLocked(0, kTable, c.type);
    EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, kTable));  // what was read before the lock is stale
    m.SetIsMostUpdatedLoaded(0, kTable, 4);
    EXPECT_EQ(m.GetIsMostUpdatedLoaded(0, kTable), c.keeps);
    m.TableIsUnlocked(0, kTable, c.type);
    EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, kTable));
  }
}

// The end of a transaction releases its XIRW and RW locks at once, however
// often each change took them; a lock held across the end keeps what it
// guards.
TEST(TablePagesCache, EndOfTransactionDropsItsLocksWhateverTheirCounts) {
  TVLMDiskTablePagesCacheManager m;
  for (int i = 0; i < 3; ++i) m.TableIsLocked(0, kTable, ltXIRW);
  m.TableIsLocked(0, kTable, ltRW);
  m.TableIsLocked(0, kTable + 1, ltXIRW);
  m.SetIsMostUpdatedLoaded(0, kTable, 4);
  m.SetIsMostUpdatedLoaded(0, kTable + 1, 9);
  m.TableIsLocked(1, kTable, ltXIRW);
  m.TableIsLocked(1, kTable, ltS);
  m.SetIsMostUpdatedLoaded(1, kTable, 4);
  m.TransactionLocksReleased(0);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, kTable));
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, kTable + 1));
  EXPECT_TRUE(m.GetIsMostUpdatedLoaded(1, kTable));  // another session
  m.TransactionLocksReleased(1);
  EXPECT_TRUE(m.GetIsMostUpdatedLoaded(1, kTable));  // its S lock stays
  m.TableIsLocked(0, kTable, ltXIRW);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, kTable));  // the next transaction starts afresh
  m.TableIsSUnlocked(1, kTable);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(1, kTable));
}

TEST(TablePagesCache, WorkTableStateFollowsTheInnermostTable) {
  TVLMDiskTablePagesCacheManager m;
  int32_t w = 42;
  EXPECT_FALSE(m.GetWorkTableState(3, w));  // nothing in progress
  EXPECT_EQ(w, 42);                         // and the value is untouched
  m.TableIsSLocked(3, 1);
  m.SetIsMostUpdatedLoaded(3, 1, 10);
  m.TableIsSLocked(3, 2);
  m.SetIsMostUpdatedLoaded(3, 2, 20);
  m.BeginWorkWithTable(3, 1);
  m.BeginWorkWithTable(3, 2);
  ASSERT_TRUE(m.GetWorkTableState(3, w));
  EXPECT_EQ(w, 20);
  m.EndWorkWithTable(3, 2);
  ASSERT_TRUE(m.GetWorkTableState(3, w));
  EXPECT_EQ(w, 10);
  // Locked but the state not yet read: not usable.
  m.TableIsSLocked(3, 4);
  m.BeginWorkWithTable(3, 4);
  EXPECT_FALSE(m.GetWorkTableState(3, w));
  // Sessions are apart, session -2 included.
  EXPECT_FALSE(m.GetWorkTableState(-2, w));
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, 1));
  EXPECT_EQ(CodeOf([&] { m.BeginWorkWithTable(-3, 1); }), 20186);
}

// ------------------------------------------------ the page manager side

// Counts the state checks and the full reads of pages.
class TCountingPageManager : public TVLMDiskPageManager {
public:
  int Reads = 0;
  int Checks = 0;
  bool InternalReadPage(TVLMPage* Page) override {
    ++Reads;
    return TVLMDiskPageManager::InternalReadPage(Page);
  }
  void SynchronizePage(TVLMPage* Page) override {
    ++Checks;
    TVLMDiskPageManager::SynchronizePage(Page);
  }
};

struct TFixture {
  quvtest::TempDir dir;
  std::string path = dir.File("cache.quv");
  int32_t page = -1;
  TFixture() {
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {}, 4096, 8);
    for (uint16_t type : {ptFileSystemDirectory, ptActiveSessionList, ptTableList}) pm.PutPage(pm.AddPage(-2, type));
    TVLMPage* p = pm.AddPage(1, ptTableRecord);
    page = p->PageNo();
    p->PageData()[0] = 'a';
    pm.PutPage(p);
    pm.ApplyChanges(1);
    pm.CloseDatabase();
  }
  void Open(TVLMDiskPageManager& pm, bool multiUser) const {
    bool ro = false, repair = false, mu = multiUser;
    pm.OpenDatabase(path, {}, ro, repair, false, mu);
  }
  // Another process writes Value into the page and commits.
  void ChangeInOtherProcess(char Value) const {
    ASSERT_EQ(InChild([&] {
                TVLMDiskPageManager other;
                Open(other, true);
                TVLMPage* p = other.GetPage(5, page, ptTableRecord, true);
                p->PageData()[0] = static_cast<uint8_t>(Value);
                p->SetIsDirty(true);
                other.PutPage(p);
                other.ApplyChanges(5);
                return 0;
              }),
              0);
  }
};

char ReadFirstByte(TVLMDiskPageManager& pm, int32_t session, int32_t page) {
  TVLMPage* p = pm.GetPage(session, page, ptTableRecord, true);
  const char c = static_cast<char>(p->PageData()[0]);
  pm.PutPage(p);
  return c;
}

// What a disk table does around a read: S lock, table state, work bracket.
struct TTableRead {
  TVLMDiskTablePagesCacheManager& m;
  int32_t session;
  TTableRead(TVLMDiskTablePagesCacheManager& cache, int32_t s, int32_t tableState) : m(cache), session(s) {
    m.TableIsSLocked(session, kTable);
    m.SetIsMostUpdatedLoaded(session, kTable, tableState);
    m.BeginWorkWithTable(session, kTable);
  }
  ~TTableRead() {
    m.EndWorkWithTable(session, kTable);
    m.TableIsSUnlocked(session, kTable);
  }
};

TEST(TablePagesCache, SingleUserTrustsEveryCachedPage) {
  TFixture f;
  TCountingPageManager pm;
  f.Open(pm, false);
  EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'a');
  EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'a');
  EXPECT_EQ(pm.Reads, 1);
  EXPECT_EQ(pm.Checks, 0);
}

TEST(TablePagesCache, ChangedPageIsReadAgainUnchangedPageIsNot) {
  TFixture f;
  TCountingPageManager pm;
  f.Open(pm, true);
  auto& m = *pm.TablePagesCacheManager();
  {
    TTableRead read(m, 1, 100);
    EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'a');  // first read, from disk
    EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'a');  // current under the lock: no check
  }
  EXPECT_EQ(pm.Reads, 1);
  EXPECT_EQ(pm.Checks, 0);

  // The lock is gone and taken again with nothing changed: the first access
  // checks the state on disk but does not read the page.
  {
    TTableRead read(m, 1, 100);
    EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'a');
    EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'a');
  }
  EXPECT_EQ(pm.Reads, 1);
  EXPECT_EQ(pm.Checks, 1);

  // Another process commits a change to the cached page (and with it a new
  // table state): the next read sees it.
  f.ChangeInOtherProcess('b');
  {
    TTableRead read(m, 1, 101);
    EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'b');
    EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'b');
  }
  EXPECT_EQ(pm.Reads, 2);
  EXPECT_EQ(pm.Checks, 2);

  // A table state can come back (an emptied table counts from 0 again): a
  // change under the same state number is seen all the same.
  f.ChangeInOtherProcess('c');
  {
    TTableRead read(m, 1, 101);
    EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'c');
  }
  EXPECT_EQ(pm.Reads, 3);
  EXPECT_EQ(pm.Checks, 3);
}

TEST(TablePagesCache, WithoutTableWorkEveryAccessIsChecked) {
  TFixture f;
  TCountingPageManager pm;
  f.Open(pm, true);
  auto& m = *pm.TablePagesCacheManager();
  m.TableIsSLocked(1, kTable);
  m.SetIsMostUpdatedLoaded(1, kTable, 7);  // locked and loaded, but no work bracket
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'a');
  EXPECT_EQ(pm.Reads, 1);
  EXPECT_EQ(pm.Checks, 2);
  f.ChangeInOtherProcess('c');
  EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'c');
  EXPECT_EQ(pm.Reads, 2);
}

TEST(TablePagesCache, SessionsKeepTheirOwnStateOnAPage) {
  TFixture f;
  TCountingPageManager pm;
  f.Open(pm, true);
  auto& m = *pm.TablePagesCacheManager();
  TTableRead a(m, 1, 50);
  TTableRead b(m, 2, 51);
  EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'a');  // read, recorded for session 1
  EXPECT_EQ(ReadFirstByte(pm, 2, f.page), 'a');  // session 2 has no state on it yet: checked
  EXPECT_EQ(pm.Checks, 1);
  EXPECT_EQ(ReadFirstByte(pm, 1, f.page), 'a');
  EXPECT_EQ(ReadFirstByte(pm, 2, f.page), 'a');
  EXPECT_EQ(pm.Checks, 1);
  int32_t s1 = 0, s2 = 0, w1 = 0, w2 = 0;
  TVLMPage* p = pm.GetPage(1, f.page, ptTableRecord, true);
  EXPECT_TRUE(p->GetTableState(1, s1));
  EXPECT_TRUE(p->GetTableState(2, s2));
  int32_t none = 0;
  EXPECT_FALSE(p->GetTableState(3, none));
  pm.PutPage(p);
  ASSERT_TRUE(m.GetWorkTableStamp(1, w1));
  ASSERT_TRUE(m.GetWorkTableStamp(2, w2));
  EXPECT_EQ(s1, w1);
  EXPECT_EQ(s2, w2);
  EXPECT_NE(w1, w2);
  EXPECT_EQ(pm.Reads, 1);
}

}  // namespace
