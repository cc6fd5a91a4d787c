#include "engine/storage/records/VLMDiskRecordManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <memory>
#include <vector>

#include "engine/foundation/VLMStream.h"
#include "engine/storage/btree/VLMBTreePageIndex.h"
#include "engine/storage/pages/VLMFreeSpaceManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"
#include "engine/storage/pages/VLMPage.h"
#include "tests/engine/storage/records/RecordPageTestUtil.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::ColumnSpec;

namespace {

constexpr int32_t S1 = 1;  // the session of the tests' cursor
constexpr int32_t S2 = 2;  // another session of the same process

// K (Int32) and a pad: 1 + 4 + 901 = 906 bytes on disk, four records a page.
const std::vector<ColumnSpec> kFourPerPage = {{"K", aftInteger, 0}, {"PAD", aftChar, 900}};
// K and a short text: the table of the most-updated file's example.
const std::vector<ColumnSpec> kTwoFields = {{"K", aftInteger, 0}, {"C", aftChar, 10}};

// One table of a database file: its field layout, most-updated file and
// record manager, as the disk table sets them up.
struct TTable {
  // Initialised for its fields unless WithInit is false.
  explicit TTable(quvtest::TRecordFile& aFile, const std::vector<ColumnSpec>& specs, int32_t aTableID = 77,
                  bool WithInit = true)
      : file(aFile), tableID(aTableID) {
    quvtest::FillColumns(fm.FieldDefs, specs);
    fm.RecalcFieldOffsets();
    fm.InitLastAutoIncValues();
    mostUpdated = std::make_unique<TVLMInternalDBTransactedAccessFile>(file.pm.get(), ptTableMostUpdated);
    mostUpdated->CreateFile(-2);
    Attach();
    rm->CreateRecordPageIndex();
    file.pm->ApplyChanges(-2);
    if (WithInit) Init();
  }

  // A new manager over the same file objects (what opening the table does).
  void Attach() {
    rm = std::make_unique<TVLMDiskRecordManager>(file.pm.get(), &fm, mostUpdated.get(), tableID);
  }
  void Init() {
    rm->Init(fm.FieldDefs.GetMemoryRecordBufferSize(), fm.FieldDefs.GetDiskRecordBufferSize(),
             fm.FieldDefs.GetCount());
  }
  // Saves metadata and most-updated file, reopens the database file and
  // loads the table again from what was stored.
  void Reopen() {
    TVLMMemoryStream metadata;
    rm->SaveMetadata(metadata);
    const int32_t mostUpdatedPage = mostUpdated->StartPageNo();
    rm.reset();
    mostUpdated.reset();
    file.Reopen();
    mostUpdated = std::make_unique<TVLMInternalDBTransactedAccessFile>(file.pm.get(), ptTableMostUpdated);
    mostUpdated->OpenFile(mostUpdatedPage);
    Attach();
    metadata.Seek(0, plat::os::soBeginning);
    rm->LoadMetadata(metadata);
    Init();
    rm->LoadMostUpdatedFile(S1, true);
  }

  std::vector<uint8_t> Rec(int32_t key) const {
    std::vector<uint8_t> r(static_cast<size_t>(fm.FieldDefs.GetMemoryRecordBufferSize()), 0);
    std::memcpy(r.data() + fm.FieldDefs.GetFieldDef(0)->MemoryOffset, &key, 4);
    r[0] = 0x02;  // the second column is NULL
    return r;
  }
  int32_t KeyOf(const std::vector<uint8_t>& r) const {
    int32_t key;
    std::memcpy(&key, r.data() + fm.FieldDefs.GetFieldDef(0)->MemoryOffset, 4);
    return key;
  }
  TVLMPageItemID Add(int32_t key, int32_t session = S1) {
    std::vector<uint8_t> r = Rec(key);
    TVLMPageItemID id{};
    EXPECT_TRUE(rm->AddRecord(session, r.data(), id)) << key;
    return id;
  }
  bool Delete(TVLMPageItemID id, int32_t session = S1) { return rm->DeleteRecord(session, id); }
  // Records with keys 0 .. Count - 1, in this order.
  std::vector<TVLMPageItemID> AddKeys(int32_t Count) {
    std::vector<TVLMPageItemID> ids;
    for (int32_t k = 0; k < Count; ++k) ids.push_back(Add(k));
    return ids;
  }
  // One navigation step; the key read, or -1 when the result is not grrOK.
  int32_t Step(TVLMNavigationInfo& info, TVLMGetRecordMode mode, int32_t session = S1) {
    std::vector<uint8_t> r(static_cast<size_t>(fm.FieldDefs.GetMemoryRecordBufferSize()), 0xEE);
    info.GetRecordMode = mode;
    info.RecordBuffer = r.data();
    rm->GetRecordBuffer(session, info);
    info.RecordBuffer = nullptr;
    return info.GetRecordResult == grrOK ? KeyOf(r) : -1;
  }
  int32_t StepFrom(const TVLMPageItemID& id, TVLMGetRecordMode mode, TVLMGetRecordResult& result,
                   int32_t session = S1) {
    TVLMNavigationInfo info;
    info.RecordID = id;
    const int32_t key = Step(info, mode, session);
    result = info.GetRecordResult;
    return key;
  }
  // All keys from the first record on (Forward) or from the last one back.
  std::vector<int32_t> Walk(bool Forward, int32_t session = S1) {
    TVLMNavigationInfo info;
    info.FirstPosition = Forward;
    info.LastPosition = !Forward;
    std::vector<int32_t> keys;
    for (int32_t key; (key = Step(info, Forward ? grmNext : grmPrior, session)) >= 0;) keys.push_back(key);
    EXPECT_EQ(info.GetRecordResult, Forward ? grrEOF : grrBOF);
    return keys;
  }
  // All keys through ForEachRecord, each record's address checked against
  // the key read back at it.
  std::vector<int32_t> Visit(int32_t session = S1) {
    std::vector<uint8_t> r(static_cast<size_t>(fm.FieldDefs.GetMemoryRecordBufferSize()), 0xEE);
    std::vector<int32_t> keys;
    rm->ForEachRecord(session, r.data(), [&](const TVLMPageItemID& id) {
      keys.push_back(KeyOf(r));
      TVLMGetRecordResult result;
      EXPECT_EQ(StepFrom(id, grmCurrent, result, session), keys.back());
    });
    return keys;
  }
  bool PageInUse(int32_t pageNo) { return file.pm->FreeSpaceManager()->GetPageUsageFromPFS(pageNo); }
  std::vector<uint8_t> MostUpdatedBytes() { return mostUpdated->ReadAll(S1, true); }

  quvtest::TRecordFile& file;
  int32_t tableID;
  TVLMBaseFieldManager fm{nullptr};
  std::unique_ptr<TVLMInternalDBTransactedAccessFile> mostUpdated;
  std::unique_ptr<TVLMDiskRecordManager> rm;
};

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> keys;
  for (int32_t k = from; k < to; ++k) keys.push_back(k);
  return keys;
}

}  // namespace

TEST(DiskRecordManager, RecordsPerPageFromTheDiskRecordSize) {
  quvtest::TRecordFile file;
  TTable t(file, kTwoFields);
  struct Case {
    int32_t diskSize, maxRecords;
  };
  for (const Case& c : {Case{100, 40}, Case{4054, 1}, Case{1, 3604}}) {
    t.rm->Init(c.diskSize, c.diskSize, 2);
    EXPECT_EQ(t.rm->MaxRecordsOnPage(), c.maxRecords) << c.diskSize;
    EXPECT_EQ(t.rm->RecordPageIndex()->MaxRecordsOnPage(), c.maxRecords) << c.diskSize;
  }
  std::string message;
  EXPECT_EQ(CodeOf([&] { t.rm->Init(4055, 4055, 2); }, &message), 20174);
  EXPECT_EQ(message,
            "Cannot create table. Record is too large to fit in current database page. Please increase page size of "
            "database file or decrease record size - Native error: 20174");
}

TEST(DiskRecordManager, NineRecordsOfOneHundredBytes) {
  quvtest::TRecordFile file;
  TTable t(file, {{"C", aftChar, 98}});
  ASSERT_EQ(t.rm->DiskRecordBufferSize(), 100);
  std::vector<TVLMPageItemID> ids;
  for (int k = 0; k < 9; ++k) {
    std::vector<uint8_t> r(100, 0);
    std::memset(r.data() + 1, 'a' + k, 98);
    TVLMPageItemID id{};
    ASSERT_TRUE(t.rm->AddRecord(S1, r.data(), id));
    ids.push_back(id);
  }
  file.pm->ApplyChanges(S1);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(int32_t{ids[k].PageNo}, int32_t{ids[0].PageNo});
    EXPECT_EQ(int32_t{ids[k].PageItemNo}, k);
  }
  TVLMPage* page = file.pm->GetPage(S1, ids[0].PageNo, ptTableRecord, true);
  const uint8_t* data = page->PageData();
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0x01);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(data[5 + 100 * k], 0) << k;  // null bits
    EXPECT_EQ(data[5 + 100 * k + 1], 'a' + k) << k;
    EXPECT_EQ(data[5 + 100 * k + 99], 0) << k;
  }
  EXPECT_EQ(+page->PageHeader()->ObjectID, 77);
  EXPECT_EQ(+page->PageHeader()->PageType, ptTableRecord);
  file.pm->PutPage(page);
  EXPECT_EQ(t.rm->RecordCount, 9);
  EXPECT_EQ(t.rm->TableState, 9);
}

// The record travels in disk form: a BLOB column keeps its address, not
// the memory record's cache reference.
TEST(DiskRecordManager, RecordsAreStoredInDiskForm) {
  quvtest::TRecordFile file;
  TTable t(file, {{"K", aftInteger, 0}, {"B", aftBlob, 0}});
  t.fm.FieldDefs.GetFieldDef(1)->BLOBBlockSize = 100;
  ASSERT_EQ(t.rm->DiskRecordBufferSize(), 1 + 4 + 6);
  std::vector<uint8_t> r = t.Rec(5);
  r[0] = 0;
  uint8_t* blob = r.data() + t.fm.FieldDefs.GetFieldDef(1)->MemoryOffset;
  for (int i = 0; i < 10; ++i) blob[i] = static_cast<uint8_t>(0x10 + i);
  TVLMPageItemID id{};
  ASSERT_TRUE(t.rm->AddRecord(S1, r.data(), id));

  std::vector<uint8_t> back(r.size(), 0xEE);
  TVLMNavigationInfo info;
  info.RecordID = id;
  info.RecordBuffer = back.data();
  t.rm->GetRecordBuffer(S1, info);
  ASSERT_EQ(info.GetRecordResult, grrOK);
  std::vector<uint8_t> expected = r;
  std::memset(expected.data() + t.fm.FieldDefs.GetFieldDef(1)->MemoryOffset + 6, 0, 4);
  EXPECT_EQ(back, expected);
  file.pm->CancelChanges(S1);
}

TEST(DiskRecordManager, WalksInPhysicalOrderBothWays) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  ASSERT_EQ(t.rm->MaxRecordsOnPage(), 4);
  const std::vector<TVLMPageItemID> ids = t.AddKeys(13);
  file.pm->ApplyChanges(S1);
  for (int32_t k = 1; k < 13; ++k) EXPECT_EQ(t.rm->CompareRecordID(ids[k - 1], ids[k]), -1) << k;
  EXPECT_EQ(t.rm->CompareRecordID(ids[3], ids[3]), 0);
  EXPECT_EQ(t.rm->CompareRecordID(ids[4], ids[3]), 1);
  EXPECT_EQ(int32_t{ids[4].PageItemNo}, 0);
  EXPECT_NE(int32_t{ids[4].PageNo}, int32_t{ids[3].PageNo});

  EXPECT_EQ(t.Walk(true), Range(0, 13));
  std::vector<int32_t> backwards = Range(0, 13);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(t.Walk(false), backwards);

  // Each record read as the current one; a free slot is an error.
  TVLMGetRecordResult result;
  for (int32_t k = 0; k < 13; ++k) EXPECT_EQ(t.StepFrom(ids[k], grmCurrent, result), k);
  EXPECT_EQ(t.StepFrom({int32_t{ids[12].PageNo}, 3}, grmCurrent, result), -1);
  EXPECT_EQ(result, grrError);
  // Without a buffer the step still moves.
  TVLMNavigationInfo info;
  info.RecordID = ids[3];
  info.GetRecordMode = grmNext;
  t.rm->GetRecordBuffer(S1, info);
  EXPECT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(t.rm->CompareRecordID(info.RecordID, ids[4]), 0);
  EXPECT_EQ(t.rm->GetApproximateRecNo(S1, ids[0]), 6);
  EXPECT_EQ(t.rm->GetApproximateRecNo(S1, ids[12]), 6);
}

TEST(DiskRecordManager, PositionFlagsAndEmptyTable) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  struct Case {
    bool first, last;
    TVLMGetRecordMode mode;
    TVLMGetRecordResult withRecords;
    int32_t key;
  };
  const Case cases[] = {
      {true, false, grmCurrent, grrError, -1}, {true, false, grmPrior, grrBOF, -1},
      {true, false, grmNext, grrOK, 0},        {false, true, grmCurrent, grrError, -1},
      {false, true, grmNext, grrEOF, -1},      {false, true, grmPrior, grrOK, 5},
  };
  for (bool filled : {false, true}) {
    if (filled) {
      for (int32_t k = 0; k < 6; ++k) t.Add(k);
    }
    for (const Case& c : cases) {
      TVLMNavigationInfo info;
      info.FirstPosition = c.first;
      info.LastPosition = c.last;
      const int32_t key = t.Step(info, c.mode);
      // An empty table answers EOF whatever is asked.
      EXPECT_EQ(info.GetRecordResult, filled ? c.withRecords : grrEOF) << c.first << c.last << int(c.mode);
      EXPECT_EQ(key, filled ? c.key : -1);
      EXPECT_EQ(info.FirstPosition, c.first && info.GetRecordResult != grrOK);
      EXPECT_EQ(info.LastPosition, c.last && info.GetRecordResult != grrOK);
    }
  }
  file.pm->CancelChanges(S1);
}

TEST(DiskRecordManager, UpdateAndDeleteKeepAddresses) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  const std::vector<TVLMPageItemID> ids = t.AddKeys(6);
  EXPECT_EQ(t.rm->TableState, 6);

  std::vector<uint8_t> r = t.Rec(102);
  ASSERT_TRUE(t.rm->UpdateRecord(S1, r.data(), ids[2]));
  EXPECT_EQ(t.rm->TableState, 7);
  TVLMGetRecordResult result;
  EXPECT_EQ(t.StepFrom(ids[2], grmCurrent, result), 102);

  TVLMPageItemID gone = ids[1];
  ASSERT_TRUE(t.rm->DeleteRecord(S1, gone));
  EXPECT_EQ(t.rm->RecordCount, 5);
  EXPECT_EQ(t.rm->TableState, 8);
  // A free slot: nothing changes.
  EXPECT_FALSE(t.rm->DeleteRecord(S1, gone));
  EXPECT_FALSE(t.rm->UpdateRecord(S1, r.data(), gone));
  TVLMPageItemID beyond{ids[0].PageNo, 4};
  EXPECT_FALSE(t.rm->DeleteRecord(S1, beyond));
  EXPECT_EQ(t.rm->RecordCount, 5);
  EXPECT_EQ(t.rm->TableState, 8);

  // A new record goes to the last page with room, into its lowest free slot.
  const TVLMPageItemID added = t.Add(50);
  EXPECT_EQ(int32_t{added.PageNo}, int32_t{ids[5].PageNo});
  EXPECT_EQ(int32_t{added.PageItemNo}, 2);
  TVLMPageItemID four = ids[4];
  ASSERT_TRUE(t.rm->DeleteRecord(S1, four));
  const TVLMPageItemID reused = t.Add(60);
  EXPECT_EQ(t.rm->CompareRecordID(reused, ids[4]), 0);
  EXPECT_EQ(t.Walk(true), (std::vector<int32_t>{0, 102, 3, 60, 5, 50}));
  file.pm->CancelChanges(S1);
}

TEST(DiskRecordManager, LastRecordOfAPageFreesThePageAtCommit) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  TVLMPageItemID only = t.Add(1);
  file.pm->ApplyChanges(S1);
  const int32_t pageNo = only.PageNo;
  ASSERT_TRUE(t.PageInUse(pageNo));

  ASSERT_TRUE(t.rm->DeleteRecord(S1, only));
  int32_t listed;
  EXPECT_FALSE(t.rm->RecordPageIndex()->GetFirstRecordPage(S1, listed));
  EXPECT_TRUE(t.PageInUse(pageNo));  // until the commit
  file.pm->ApplyChanges(S1);
  EXPECT_FALSE(t.PageInUse(pageNo));
  EXPECT_EQ(t.rm->RecordCount, 0);
  EXPECT_EQ(t.Walk(true), std::vector<int32_t>{});

  // The next record gets a page again.
  const TVLMPageItemID again = t.Add(2);
  EXPECT_EQ(t.Walk(true), std::vector<int32_t>{2});
  TVLMPage* page = file.pm->GetPage(S1, again.PageNo, ptTableRecord, true);
  EXPECT_EQ(+page->PageHeader()->ObjectID, 77);
  file.pm->PutPage(page);
  file.pm->ApplyChanges(S1);
}

// A cursor keeps the address of its record; another session deletes every
// record of that page and commits, which frees the page. The cursor's next
// and prior steps go on with the neighbouring record pages.
TEST(DiskRecordManager, NavigationFromARecordWhosePageWasFreed) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  TTable other(file, kFourPerPage, 88);
  const std::vector<TVLMPageItemID> ids = t.AddKeys(16);  // pages P0 .. P3, four records each
  file.pm->ApplyChanges(S1);
  const auto freePage = [&](int32_t first) {
    for (int32_t k = first; k < first + 4; ++k) ASSERT_TRUE(t.Delete(ids[static_cast<size_t>(k)], S2));
    file.pm->ApplyChanges(S2);
    ASSERT_FALSE(t.PageInUse(int32_t{ids[static_cast<size_t>(first)].PageNo}));
  };
  struct Case {
    int32_t from;
    TVLMGetRecordMode mode;
    TVLMGetRecordResult result;
    int32_t key;
  };
  const auto check = [&](std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      TVLMGetRecordResult result;
      EXPECT_EQ(t.StepFrom(ids[static_cast<size_t>(c.from)], c.mode, result), c.key) << c.from << " " << int(c.mode);
      EXPECT_EQ(result, c.result) << c.from << " " << int(c.mode);
    }
  };

  freePage(4);  // the page of the cursor's record 5
  check({{5, grmNext, grrOK, 8}, {5, grmPrior, grrOK, 3}, {5, grmCurrent, grrError, -1}});

  // The page number now serves another table: still not ours.
  TVLMPageItemID foreign{};
  for (int32_t k = 0; k < 8 && foreign.PageNo != ids[5].PageNo; ++k) foreign = other.Add(100 + k);
  file.pm->ApplyChanges(S1);
  ASSERT_EQ(int32_t{foreign.PageNo}, int32_t{ids[5].PageNo}) << "the freed page was not reused";
  check({{5, grmNext, grrOK, 8}, {5, grmPrior, grrOK, 3}, {5, grmCurrent, grrError, -1}});

  // At the ends: nothing before the first page, nothing after the last.
  freePage(0);
  freePage(12);
  check({{1, grmPrior, grrBOF, -1}, {1, grmNext, grrOK, 8}, {13, grmNext, grrEOF, -1}, {13, grmPrior, grrOK, 11}});
}

// Within one session, before the commit: the page of the deleted records
// has left the page list but can still be read.
TEST(DiskRecordManager, NavigationFromAPageEmptiedInTheSameSession) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  const std::vector<TVLMPageItemID> ids = t.AddKeys(12);
  for (int32_t k = 4; k < 8; ++k) ASSERT_TRUE(t.Delete(ids[k], S1));
  TVLMGetRecordResult result;
  EXPECT_EQ(t.StepFrom(ids[7], grmNext, result), 8);
  EXPECT_EQ(t.StepFrom(ids[4], grmPrior, result), 3);
  EXPECT_EQ(t.Walk(true), (std::vector<int32_t>{0, 1, 2, 3, 8, 9, 10, 11}));
  file.pm->CancelChanges(S1);
}

TEST(DiskRecordManager, RecordNumbersFollowPhysicalOrder) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  const std::vector<TVLMPageItemID> ids = t.AddKeys(14);
  for (int32_t k : {1, 5, 6, 13}) ASSERT_TRUE(t.Delete(ids[k], S1));
  const std::vector<int32_t> expected = {0, 2, 3, 4, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(t.rm->RecordCount, static_cast<int64_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    TVLMPageItemID id{};
    t.rm->SetRecNo(S1, static_cast<int64_t>(i) + 1, id);
    EXPECT_EQ(t.rm->CompareRecordID(id, ids[static_cast<size_t>(expected[i])]), 0) << i;
    int64_t recNo = 0;
    t.rm->GetRecNo(S1, id, recNo);
    EXPECT_EQ(recNo, static_cast<int64_t>(i) + 1);
  }
  TVLMPageItemID id{};
  EXPECT_EQ(CodeOf([&] { t.rm->SetRecNo(S1, 11, id); }), 20113);
  file.pm->CancelChanges(S1);
}

TEST(DiskRecordManager, EmptyAndDelete) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  const std::vector<TVLMPageItemID> ids = t.AddKeys(9);
  file.pm->ApplyChanges(S1);
  const int32_t root = t.rm->RecordPageIndex()->RootPageNo();

  t.rm->Empty(S1);
  file.pm->ApplyChanges(S1);
  EXPECT_EQ(t.rm->RecordCount, 0);
  EXPECT_EQ(t.rm->TableState, 0);
  for (int32_t k : {0, 4, 8}) EXPECT_FALSE(t.PageInUse(int32_t{ids[static_cast<size_t>(k)].PageNo})) << k;
  EXPECT_EQ(t.rm->RecordPageIndex()->RootPageNo(), root);
  EXPECT_EQ(t.Walk(true), std::vector<int32_t>{});
  t.Add(30);
  EXPECT_EQ(t.Walk(true), std::vector<int32_t>{30});

  t.rm->Delete(S1);
  file.pm->ApplyChanges(S1);
  EXPECT_EQ(t.rm->RecordPageIndex()->RootPageNo(), -1);
  EXPECT_FALSE(t.PageInUse(root));
}

// A page list that offers a page which is not one of the table's record
// pages (here the list's own root) makes the insert fail without a trace.
TEST(DiskRecordManager, FailedInsertLeavesNothingBehind) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  const int32_t root = t.rm->RecordPageIndex()->RootPageNo();
  t.rm->RecordPageIndex()->AddRecord(S1, root, 1);
  TVLMPage* page = file.pm->GetPage(S1, root, ptAnyPage, true);
  const std::vector<uint8_t> before(page->PageBuffer(), page->PageBuffer() + page->PageSize());
  file.pm->PutPage(page);

  std::vector<uint8_t> r = t.Rec(1);
  TVLMPageItemID id{-1, 0};
  EXPECT_FALSE(t.rm->AddRecord(S1, r.data(), id));
  EXPECT_EQ(int32_t{id.PageNo}, -1);
  EXPECT_EQ(t.rm->RecordCount, 0);
  EXPECT_EQ(t.rm->TableState, 0);
  page = file.pm->GetPage(S1, root, ptAnyPage, true);
  EXPECT_EQ(std::vector<uint8_t>(page->PageBuffer(), page->PageBuffer() + page->PageSize()), before);
  file.pm->PutPage(page);

  // Before Init there is nothing to convert through.
  TTable fresh(file, kFourPerPage, 90, false);
  EXPECT_FALSE(fresh.rm->AddRecord(S1, r.data(), id));
  file.pm->CancelChanges(S1);
}

// Normally a page counts for the table only when it is a live record page
// with the table's id; while a database is rebuilt, and in files of old
// engines, every page taken counts.
TEST(DiskRecordManager, RecordPageCheck) {
  quvtest::TRecordFile file;
  TTable mine(file, kFourPerPage, 77);
  TTable other(file, kFourPerPage, 88);
  mine.Add(1);
  const TVLMPageItemID foreign = other.Add(2);
  file.pm->ApplyChanges(S1);

  struct Case {
    bool suppress;
    double version;
    TVLMGetRecordResult expected;
  };
  const double current = file.pm->DBHeader()->Version;
  for (const Case& c : {Case{false, current, grrError}, Case{true, current, grrOK}, Case{false, 2.5, grrOK},
                        Case{false, 2.99, grrError}}) {
    file.pm->FreeSpaceManager()->SetSuppressDBHeaderErrors(c.suppress);
    file.pm->DBHeader()->Version = c.version;
    TVLMGetRecordResult result;
    const int32_t key = mine.StepFrom(foreign, grmCurrent, result);
    EXPECT_EQ(result, c.expected) << c.suppress << " " << c.version;
    EXPECT_EQ(key, c.expected == grrOK ? 2 : -1);
  }
  file.pm->FreeSpaceManager()->SetSuppressDBHeaderErrors(false);
  file.pm->DBHeader()->Version = current;
  // Another table's record is never changed through this table.
  std::vector<uint8_t> r = mine.Rec(9);
  TVLMPageItemID id = foreign;
  EXPECT_FALSE(mine.rm->UpdateRecord(S1, r.data(), id));
  EXPECT_FALSE(mine.rm->DeleteRecord(S1, id));
  EXPECT_EQ(other.Walk(true), std::vector<int32_t>{2});
}

TEST(DiskRecordManager, MostUpdatedFileLayout) {
  quvtest::TRecordFile file;
  TTable t(file, kTwoFields);
  for (int32_t k = 1; k <= 3; ++k) t.Add(k);
  t.rm->SaveMostUpdatedFile(S1);
  file.pm->ApplyChanges(S1);
  const std::vector<uint8_t> bytes = t.MostUpdatedBytes();
  const std::string expected = quvtest::Hex(
      "02000000 0000000000000000 0000000000000000"  // two counters, no autoincrement
      "03000000"                                    // table state
      "03000000");                                  // record count
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(t.rm->MostUpdatedFileSize(), 28);

  // Only the low 32 bits of the record count are kept.
  std::vector<uint8_t> buf(8);
  int32_t offset = 0;
  t.rm->RecordCount = 0x100000005ll;
  t.rm->TableState = -3;
  t.rm->SaveMostUpdated(buf.data(), 8, offset);
  EXPECT_EQ(offset, 8);
  offset = 0;
  t.rm->LoadMostUpdated(buf.data(), 8, offset);
  EXPECT_EQ(t.rm->RecordCount, 5);
  EXPECT_EQ(t.rm->TableState, -3);
  // A most-updated part that does not fit is refused.
  for (int32_t start : {1, -1, 8}) {
    offset = start;
    EXPECT_EQ(CodeOf([&] { t.rm->LoadMostUpdated(buf.data(), 8, offset); }), 20164) << start;
    EXPECT_EQ(CodeOf([&] { t.rm->SaveMostUpdated(buf.data(), 8, offset); }), 20164) << start;
    EXPECT_EQ(offset, start);
  }
}

TEST(DiskRecordManager, DamagedRecordCountIsFoundAndRebuilt) {
  quvtest::TRecordFile file;
  TTable t(file, kTwoFields);
  for (int32_t k = 1; k <= 3; ++k) t.Add(k);
  t.rm->SaveMostUpdatedFile(S1);
  file.pm->ApplyChanges(S1);

  // The stored record count is damaged.
  std::vector<uint8_t> bytes = t.MostUpdatedBytes();
  bytes[24] = 7;
  t.mostUpdated->WriteFile(S1, bytes.data(), static_cast<int32_t>(bytes.size()), 0, 0);
  file.pm->ApplyChanges(S1);

  t.Reopen();
  EXPECT_EQ(t.rm->RecordCount, 7);
  std::string message;
  EXPECT_EQ(CodeOf([&] { t.rm->ValidateRecordPageIndex(S1); }, &message), 20292);
  EXPECT_NE(message.find("Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=3, "
                         "MostUpdated.RecordCount=7"),
            std::string::npos)
      << message;

  t.rm->RebuildRecordPageIndex(S1);
  EXPECT_EQ(t.rm->RecordCount, 3);
  EXPECT_EQ(CodeOf([&] { t.rm->ValidateRecordPageIndex(S1); }), 0);
  EXPECT_EQ(t.Walk(true), (std::vector<int32_t>{1, 2, 3}));
  file.pm->ApplyChanges(S1);
}

// The rebuild lists the table's live record pages only: not another
// table's, not a freed one, not the system or list pages.
TEST(DiskRecordManager, RebuildFindsTheTablesRecordPages) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage, 77);
  TTable other(file, kFourPerPage, 88);
  std::vector<TVLMPageItemID> ids;
  for (int32_t k = 0; k < 16; ++k) {
    ids.push_back(t.Add(k));
    if (k % 3 == 0) other.Add(100 + k);
  }
  for (int32_t k : {4, 5, 6, 7, 9}) ASSERT_TRUE(t.Delete(ids[static_cast<size_t>(k)], S1));
  file.pm->ApplyChanges(S1);
  const std::vector<int32_t> expected = {0, 1, 2, 3, 8, 10, 11, 12, 13, 14, 15};
  ASSERT_EQ(t.Walk(true), expected);

  t.rm->RecordCount = 1234;
  t.rm->RebuildRecordPageIndex(S1);
  file.pm->ApplyChanges(S1);
  EXPECT_EQ(t.rm->RecordCount, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(t.Walk(true), expected);
  EXPECT_EQ(CodeOf([&] { t.rm->ValidateRecordPageIndex(S1); }), 0);
  EXPECT_EQ(other.Walk(true), (std::vector<int32_t>{100, 103, 106, 109, 112, 115}));
}

TEST(DiskRecordManager, MetadataKeepsThePageListAcrossReopen) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  for (int32_t k = 0; k < 10; ++k) t.Add(k);
  t.rm->SaveMostUpdatedFile(S1);
  file.pm->ApplyChanges(S1);

  t.Reopen();
  EXPECT_EQ(t.rm->RecordCount, 10);
  EXPECT_EQ(t.rm->TableState, 10);
  EXPECT_EQ(t.Walk(true), Range(0, 10));
  EXPECT_EQ(CodeOf([&] { t.rm->ValidateRecordPageIndex(S1); }), 0);

  TVLMMemoryStream shortStream;
  shortStream.Write("\x01\x02", 2);
  shortStream.Seek(0, plat::os::soBeginning);
  EXPECT_EQ(CodeOf([&] { t.rm->LoadMetadata(shortStream); }), 30560);
}

// A walk in physical order reads the record pages ahead of it a run at a
// time: at its first record the pages behind it are in the cache already.
// A page of another kind among them is left to its own take, which checks
// its kind as always.
TEST(DiskRecordManager, AWalkReadsTheRecordPagesAheadOfIt) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  std::set<int32_t> recordPages;
  for (const TVLMPageItemID& id : t.AddKeys(20)) recordPages.insert(int32_t{id.PageNo});
  TVLMPage* blob = file.pm->AddPage(S1, ptTableBlob);
  const int32_t blobPage = blob->PageNo();
  file.pm->PutPage(blob);
  for (int32_t k = 20; k < 40; ++k) recordPages.insert(int32_t{t.Add(k).PageNo});
  ASSERT_LT(*recordPages.begin(), blobPage);
  ASSERT_GT(*recordPages.rbegin(), blobPage);
  t.rm->SaveMostUpdatedFile(S1);
  file.pm->ApplyChanges(S1);
  t.Reopen();

  std::vector<uint8_t> r(static_cast<size_t>(t.fm.FieldDefs.GetMemoryRecordBufferSize()));
  size_t cachedAtFirst = 0;
  bool first = true;
  t.rm->ForEachRecord(S1, r.data(), [&](const TVLMPageItemID&) {
    if (!std::exchange(first, false)) return;
    for (const int32_t n : recordPages) cachedAtFirst += file.pm->SharedPages().Find(n) != nullptr;
  });
  EXPECT_EQ(cachedAtFirst, recordPages.size());
  EXPECT_EQ(file.pm->SharedPages().Find(blobPage), nullptr);
  EXPECT_EQ(CodeOf([&] { file.pm->PutPage(file.pm->GetPage(S1, blobPage, ptTableRecord, true)); }), 20153);
  EXPECT_EQ(t.Visit(), Range(0, 40));
}

// A walk takes the numbers of the pages ahead of it from the page list a
// batch at a time; visits that change the list (here: the records of the
// next page deleted, a new page added behind the last) make it meet the
// table as it is by then, as a step from page to page through the list
// would.
TEST(DiskRecordManager, AWalkMeetsTheChangesItsVisitsMake) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  const std::vector<TVLMPageItemID> ids = t.AddKeys(12);  // three full pages
  std::vector<uint8_t> r(static_cast<size_t>(t.fm.FieldDefs.GetMemoryRecordBufferSize()));
  std::vector<int32_t> keys;
  t.rm->ForEachRecord(S1, r.data(), [&](const TVLMPageItemID&) {
    keys.push_back(t.KeyOf(r));
    if (keys.back() != 5) return;
    for (int32_t k = 8; k < 12; ++k) ASSERT_TRUE(t.Delete(ids[static_cast<size_t>(k)]));
    for (int32_t k = 100; k < 104; ++k) ASSERT_GT(int32_t{t.Add(k).PageNo}, int32_t{ids[11].PageNo});
  });
  EXPECT_EQ(keys, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 102, 103}));
  file.pm->CancelChanges(S1);
}

// A run of adds goes on at the page list's leaf where the last add left
// it, but only in the session that made it and while the list stands: here
// one session's adds grow the list by leaves that another session's view
// does not hold, and that session still adds onto the page it sees with
// room; a cancel takes the grown list back.
TEST(DiskRecordManager, ARunOfAddsGoesOnWhereTheLastEndedOnlyInItsOwnView) {
  quvtest::TRecordFile file(1024);
  TTable t(file, {{"K", aftInteger, 0}, {"PAD", aftChar, 234}});
  ASSERT_EQ(t.rm->MaxRecordsOnPage(), 4);
  const TVLMPageItemID first = t.AddKeys(2)[0];
  t.rm->SaveMostUpdatedFile(S1);
  file.pm->ApplyChanges(S1);
  TVLMPageItemID last{};
  for (int32_t k = 2; k < 1000; ++k) last = t.Add(k, S1);
  EXPECT_NE(last.PageNo, first.PageNo);
  EXPECT_EQ(t.Add(5000, S2).PageNo, first.PageNo);
  file.pm->CancelChanges(S2);
  file.pm->CancelChanges(S1);
  t.rm->LoadMostUpdatedFile(S1, true);
  EXPECT_EQ(t.Add(6000, S1).PageNo, first.PageNo);
  EXPECT_EQ(t.Walk(true), (std::vector<int32_t>{0, 1, 6000}));
  EXPECT_EQ(CodeOf([&] { t.rm->ValidateRecordPageIndex(S1); }), 0);
  file.pm->CancelChanges(S1);
}

// The session's own commits leave the page list as its last add left it:
// the next add goes on at that leaf without a search from the list's root.
// Another session's commit or a cancel makes it search again. Each record
// lands where a search puts it: on the page with room the run fills.
TEST(DiskRecordManager, ARunOfAddsGoesOnThroughItsSessionsOwnCommits) {
  quvtest::TRecordFile file(1024);
  TTable t(file, {{"K", aftInteger, 0}, {"PAD", aftChar, 234}});
  ASSERT_EQ(t.rm->MaxRecordsOnPage(), 4);
  const auto commit = [&](int32_t Session) {
    t.rm->SaveMostUpdatedFile(Session);
    file.pm->ApplyChanges(Session);
  };
  const auto addAndCommit = [&](int32_t Key, int32_t Session) {
    const TVLMPageItemID id = t.Add(Key, Session);
    commit(Session);
    return id;
  };
  // A new page takes the first record; the add after it searches and
  // leaves its place for the next ones.
  const int32_t first = addAndCommit(0, S1).PageNo;
  EXPECT_EQ(addAndCommit(1, S1).PageNo, first);
  uint64_t searches = t.rm->PlaceSearches();
  for (int32_t k = 2; k < 4; ++k) EXPECT_EQ(addAndCommit(k, S1).PageNo, first) << k;
  EXPECT_EQ(t.rm->PlaceSearches(), searches);
  // A full page: a search finds none with room, and a new page takes the
  // record; the adds after it go on as after the first page.
  const int32_t second = addAndCommit(4, S1).PageNo;
  EXPECT_NE(second, first);
  EXPECT_EQ(addAndCommit(5, S1).PageNo, second);
  searches = t.rm->PlaceSearches();
  EXPECT_EQ(addAndCommit(6, S1).PageNo, second);
  EXPECT_EQ(t.rm->PlaceSearches(), searches);
  // Another session fills the page and commits.
  EXPECT_EQ(addAndCommit(100, S2).PageNo, second);
  searches = t.rm->PlaceSearches();
  const int32_t third = t.Add(7, S1).PageNo;
  EXPECT_EQ(t.rm->PlaceSearches(), searches + 1);
  EXPECT_NE(third, second);
  file.pm->CancelChanges(S1);
  t.rm->LoadMostUpdatedFile(S1, true);
  searches = t.rm->PlaceSearches();
  EXPECT_NE(addAndCommit(8, S1).PageNo, second);
  EXPECT_EQ(t.rm->PlaceSearches(), searches + 1);
  EXPECT_EQ(t.Walk(true), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 100, 8}));
  EXPECT_EQ(CodeOf([&] { t.rm->ValidateRecordPageIndex(S1); }), 0);
}

// A run of deletes looks for each page on the page list's leaf where the
// last delete left it, but only in the session that made it and while the
// list stands: here one session's adds grow the list by leaves that the
// other session's view does not hold; after the first session deletes from
// a page on such a leaf, the other session's deletes and a delete after a
// cancel still count down the pages of their own view.
TEST(DiskRecordManager, ARunOfDeletesGoesOnAtTheLastLeafOnlyInItsOwnView) {
  quvtest::TRecordFile file(1024);
  TTable t(file, {{"K", aftInteger, 0}, {"PAD", aftChar, 234}});
  ASSERT_EQ(t.rm->MaxRecordsOnPage(), 4);
  const std::vector<TVLMPageItemID> kept = t.AddKeys(8);
  t.rm->SaveMostUpdatedFile(S1);
  file.pm->ApplyChanges(S1);
  TVLMPageItemID last{};
  for (int32_t k = 8; k < 1000; ++k) last = t.Add(k, S1);
  ASSERT_TRUE(t.Delete(last, S1));
  ASSERT_TRUE(t.Delete(kept[0], S2));
  ASSERT_TRUE(t.Delete(kept[5], S2));
  ASSERT_TRUE(t.Delete(kept[4], S2));
  EXPECT_EQ(t.Walk(true, S2), (std::vector<int32_t>{1, 2, 3, 6, 7}));
  file.pm->CancelChanges(S2);
  file.pm->CancelChanges(S1);
  t.rm->LoadMostUpdatedFile(S1, true);
  ASSERT_TRUE(t.Delete(kept[1], S1));
  file.pm->CancelChanges(S1);
  t.rm->LoadMostUpdatedFile(S1, true);
  ASSERT_TRUE(t.Delete(kept[2], S1));
  ASSERT_TRUE(t.Delete(kept[3], S1));
  EXPECT_EQ(t.Walk(true), (std::vector<int32_t>{0, 1, 4, 5, 6, 7}));
  EXPECT_EQ(CodeOf([&] { t.rm->ValidateRecordPageIndex(S1); }), 0);
  file.pm->CancelChanges(S1);
}

// A record read at one serial is still stored as read while nothing but
// the reading session's own deletes of records before it moved the serial
// since, in the same view of the pages: then it is taken as read, and its
// next read by address comes from memory. Records 0 .. 7 lie four to a
// page; record 5 is read. Each case does something (or nothing) before
// the read and something after it.
TEST(DiskRecordManager, ARecordStaysAsReadThroughItsSessionsOwnDeletesOfRecordsBeforeIt) {
  struct TStep {
    enum { None, Delete, DeleteOther, Add, Update, Cancel } Kind;
    int32_t Key;
  };
  const struct {
    const char* Name;
    std::vector<TStep> Before, After;
    bool Kept;
  } cases[] = {
      {"nothing", {}, {}, true},
      {"own deletes of records before it", {}, {{TStep::Delete, 0}, {TStep::Delete, 4}}, true},
      {"a run of own deletes that began before the read", {{TStep::Delete, 1}}, {{TStep::Delete, 2}}, true},
      {"an add before the read, own deletes after it", {{TStep::Add, 8}}, {{TStep::Delete, 3}}, true},
      {"its own delete", {}, {{TStep::Delete, 5}}, false},
      {"an own delete of a record after it", {}, {{TStep::Delete, 6}}, false},
      {"an own delete before it, then one after it", {}, {{TStep::Delete, 0}, {TStep::Delete, 7}}, false},
      {"an add", {}, {{TStep::Add, 8}}, false},
      {"an own delete, then an add", {}, {{TStep::Delete, 0}, {TStep::Add, 8}}, false},
      {"an update of another record", {}, {{TStep::Update, 1}}, false},
      {"another session's delete of a record before it", {}, {{TStep::DeleteOther, 0}}, false},
      {"an own delete, then another session's", {}, {{TStep::Delete, 0}, {TStep::DeleteOther, 1}}, false},
      {"an own delete given up again", {}, {{TStep::Delete, 0}, {TStep::Cancel, 0}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    quvtest::TRecordFile file;
    TTable t(file, kFourPerPage);
    const std::vector<TVLMPageItemID> ids = t.AddKeys(8);
    t.rm->SaveMostUpdatedFile(S1);
    file.pm->ApplyChanges(S1);
    auto run = [&](const std::vector<TStep>& Steps) {
      for (const TStep& step : Steps) {
        switch (step.Kind) {
          case TStep::Delete:
          case TStep::DeleteOther:
            ASSERT_TRUE(t.Delete(ids[static_cast<size_t>(step.Key)], step.Kind == TStep::Delete ? S1 : S2));
            break;
          case TStep::Add:
            t.Add(step.Key);
            break;
          case TStep::Update: {
            std::vector<uint8_t> r = t.Rec(100 + step.Key);
            ASSERT_TRUE(t.rm->UpdateRecord(S1, r.data(), ids[static_cast<size_t>(step.Key)]));
            break;
          }
          case TStep::Cancel:
            file.pm->CancelChanges(S1);
            t.rm->LoadMostUpdatedFile(S1, true);
            break;
          case TStep::None:
            break;
        }
      }
    };
    run(c.Before);
    const TVLMPageItemID five = ids[5];
    std::vector<uint8_t> image(static_cast<size_t>(t.fm.FieldDefs.GetMemoryRecordBufferSize()), 0xEE);
    TVLMNavigationInfo read;
    read.GetRecordMode = grmCurrent;
    read.RecordID = five;
    read.RecordBuffer = image.data();
    t.rm->GetRecordBuffer(S1, read);
    ASSERT_EQ(read.GetRecordResult, grrOK);
    ASSERT_EQ(t.KeyOf(image), 5);
    const uint64_t serial = t.rm->ChangeSerial(), pages = file.pm->ChangeCount();
    run(c.After);
    // Another record is read last: only a kept record can be recalled.
    TVLMGetRecordResult result;
    t.StepFrom(ids[7], grmCurrent, result);
    EXPECT_EQ(t.rm->KeepRecordAsRead(S1, five, image.data(), serial, pages), c.Kept);
    const uint64_t recalled = t.rm->RecalledRecords();
    const bool gone = std::any_of(c.After.begin(), c.After.end(),
                                  [](const TStep& Step) { return Step.Kind == TStep::Delete && Step.Key == 5; });
    EXPECT_EQ(t.StepFrom(five, grmCurrent, result), gone ? -1 : 5);
    EXPECT_EQ(t.rm->RecalledRecords() - recalled, c.Kept ? 1u : 0u);
    // Nor is an image read in another view of the pages taken.
    EXPECT_FALSE(t.rm->KeepRecordAsRead(S1, five, image.data(), t.rm->ChangeSerial(), file.pm->ChangeCount() + 1));
    file.pm->CancelChanges(S2);
    file.pm->CancelChanges(S1);
  }
}

// Random inserts, updates and deletes in two sessions against a plain map
// of address to key: the walks both ways, record numbers and the page
// list's counts agree with the map throughout, and after a reopen. Small
// pages give a page list of several leaves.
TEST(DiskRecordManager, RandomChangesAgreeWithAModel) {
  quvtest::TRecordFile file(1024);
  TTable t(file, {{"K", aftInteger, 0}, {"PAD", aftChar, 234}});
  ASSERT_EQ(t.rm->MaxRecordsOnPage(), 4);
  std::map<std::pair<int32_t, int32_t>, int32_t> model;  // (page, slot) -> key
  const auto address = [](const TVLMPageItemID& id) { return std::make_pair(int32_t{id.PageNo}, int32_t{id.PageItemNo}); };
  const auto check = [&](const char* when) {
    std::vector<int32_t> keys;
    for (const auto& entry : model) keys.push_back(entry.second);
    ASSERT_EQ(t.Walk(true), keys) << when;
    ASSERT_EQ(t.Visit(), keys) << when;
    std::reverse(keys.begin(), keys.end());
    ASSERT_EQ(t.Walk(false), keys) << when;
    ASSERT_EQ(t.rm->RecordCount, static_cast<int64_t>(model.size())) << when;
    ASSERT_EQ(CodeOf([&] { t.rm->ValidateRecordPageIndex(S1); }), 0) << when;
    int64_t recNo = 0;
    for (const auto& entry : model) {
      ++recNo;
      if (recNo % 37 != 1) continue;
      TVLMPageItemID id{};
      t.rm->SetRecNo(S1, recNo, id);
      ASSERT_EQ(address(id), entry.first) << when << " " << recNo;
      int64_t back = 0;
      t.rm->GetRecNo(S1, id, back);
      ASSERT_EQ(back, recNo) << when;
    }
  };
  EXPECT_TRUE(t.Visit().empty());
  std::mt19937 random(11);
  int32_t nextKey = 0;
  for (int32_t round = 0; round < 12; ++round) {
    const int32_t session = round % 2 == 0 ? S1 : S2;
    // Early rounds grow the table, later ones mostly shrink it.
    const uint32_t insertShare = round < 6 ? 70 : 30;
    for (int32_t op = 0; op < 400; ++op) {
      const uint32_t dice = random() % 100;
      if (dice < insertShare || model.empty()) {
        const TVLMPageItemID id = t.Add(nextKey, session);
        ASSERT_EQ(model.count(address(id)), 0u);
        model[address(id)] = nextKey++;
        continue;
      }
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      const TVLMPageItemID id{it->first.first, static_cast<uint16_t>(it->first.second)};
      if (dice < insertShare + 15) {
        std::vector<uint8_t> r = t.Rec(nextKey);
        ASSERT_TRUE(t.rm->UpdateRecord(session, r.data(), id));
        it->second = nextKey++;
      } else {
        ASSERT_TRUE(t.Delete(id, session));
        model.erase(it);
      }
    }
    t.rm->SaveMostUpdatedFile(session);
    file.pm->ApplyChanges(session);
    check("round");
  }
  t.Reopen();
  check("reopened");
  t.rm->RebuildRecordPageIndex(S1);
  check("rebuilt");
}

// A whole-record walk copies runs of columns that lie alike in both forms:
// a column joins the run before it when it follows on in both forms and
// that run ends without padding.
TEST(DiskRecordManager, ColumnPlacesJoinIntoRunsThatOneCopyMoves) {
  auto runs = [](const std::vector<TColumnPlace>& Places) {
    std::string text;
    for (const TColumnPlace& p : JoinColumnPlaces(Places))
      text += std::to_string(p.MemoryOffset) + "/" + std::to_string(p.DiskOffset) + "+" + std::to_string(p.DiskSize) +
              (p.Padding ? "p" + std::to_string(p.Padding) : "") + " ";
    return text;
  };
  struct Case {
    std::vector<TColumnPlace> Places;
    std::string Runs;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      // Null bits and three columns side by side: one run.
      {{{0, 0, 2, 0}, {2, 2, 4, 0}, {6, 6, 8, 0}, {14, 14, 3, 0}}, "0/0+17 "},
      // A padded column ends its run; the padding stays with the run.
      {{{0, 0, 2, 0}, {2, 2, 4, 1}, {7, 6, 8, 0}, {15, 14, 3, 2}}, "0/0+6p1 7/6+11p2 "},
      // A gap on either side ends the run.
      {{{0, 0, 2, 0}, {4, 2, 4, 0}, {8, 8, 8, 0}}, "0/0+2 4/2+4 8/8+8 "},
      // Columns out of order never join backwards.
      {{{6, 6, 2, 0}, {0, 0, 6, 0}}, "6/6+2 0/0+6 "},
  };
  for (const Case& c : cases) EXPECT_EQ(runs(c.Places), c.Runs);
}

// The span where two records differ, narrowed from both ends in steps of
// every size: the changed bytes are found wherever they lie.
TEST(DiskRecordManager, DifferingSpanFindsTheFirstAndLastChangedByte) {
  struct Case {
    size_t Size;
    std::vector<size_t> Changed;
    size_t From, To;
  };
  const std::vector<Case> cases = {
      {0, {}, 0, 0},
      {694, {}, 694, 694},
      {694, {20}, 20, 21},
      {694, {0}, 0, 1},
      {694, {693}, 693, 694},
      {694, {0, 693}, 0, 694},
      {7, {3, 5}, 3, 6},
      {1000, {255, 256}, 255, 257},
      {1000, {63, 320, 511}, 63, 512},
      // Bytes that differ apart from one another, and runs of them.
      {1000, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 999}, 20, 1000},
      {1000, {20, 30, 40}, 20, 41},
      {100, {95, 96, 97, 98, 99}, 95, 100},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> a(c.Size), b(c.Size);
    for (size_t i = 0; i < c.Size; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 7);
    for (const size_t at : c.Changed) b[at] ^= 0x40;
    size_t from = 99, to = 99;
    DifferingSpan(a.data(), b.data(), c.Size, from, to);
    EXPECT_EQ(from, c.From) << c.Size;
    EXPECT_EQ(to, c.To) << c.Size;
  }
}

// A walk for the values of some columns (the BLOB columns of an emptied
// table) visits only the records that hold one, over every page, with
// those columns filled in; a record whose columns are all NULL is passed
// by on its null bits.
TEST(DiskRecordManager, AWalkForValuesVisitsOnlyTheRecordsHoldingOne) {
  quvtest::TRecordFile file;
  TTable t(file, kFourPerPage);
  const TVLMFieldDef& pad = *t.fm.FieldDefs.GetFieldDef(1);
  std::map<int32_t, std::pair<int32_t, int32_t>> holding;
  for (int32_t k = 0; k < 10; ++k) {
    std::vector<uint8_t> r = t.Rec(k);
    if (k % 3 == 0) {
      r[0] = 0;
      r[static_cast<size_t>(pad.MemoryOffset)] = static_cast<uint8_t>('a' + k);
    }
    TVLMPageItemID id{};
    ASSERT_TRUE(t.rm->AddRecord(S1, r.data(), id));
    if (k % 3 == 0) holding[k] = {id.PageNo, id.PageItemNo};
  }
  std::vector<uint8_t> r(static_cast<size_t>(t.fm.FieldDefs.GetMemoryRecordBufferSize()), 0xEE);
  std::map<int32_t, std::pair<int32_t, int32_t>> visited;
  t.rm->ForEachRecordHolding(S1, r.data(), {1}, [&](const TVLMPageItemID& id) {
    EXPECT_FALSE(IsRecordFieldNull(r.data(), 1));
    const int32_t k = r[static_cast<size_t>(pad.MemoryOffset)] - 'a';
    visited[k] = {id.PageNo, id.PageItemNo};
  });
  EXPECT_EQ(visited, holding);
  EXPECT_GT(holding.rbegin()->second.first, holding.begin()->second.first);
}
