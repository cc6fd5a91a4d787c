/*
 * Checks the temporary storage engine, which keeps records and pages in memory up to a limit drawn
 * from free memory and puts the rest in a spill file. The fixtures build on each other: one
 * redirects the temporary folder and fakes the free memory, and the others add helpers for
 * records, pages or a whole table. Free memory must be forced before a manager is created, because
 * the limit follows from it. Records are numbered from 0 in the order they are added and cannot be
 * updated or deleted. BLOB values go to a separate appended store, and the record keeps their
 * offset.
 */
#include "engine/storage/engines/VLMTempEngine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/tables/VLMCursor.h"
#include "platform/os/SysInfo.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"
#include "tests/engine/storage/schema/SessionTestUtil.h"
#include "tests/engine/storage/tables/TestCursor.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

// Temporary files go to a scratch folder of the test's own, and the free
// memory the engine sees is forced to FreeBytes.
class TempFiles : public ::testing::Test {
protected:
  quvtest::TempDir dir;
  std::string oldTmp;
  // Tells an unset TMPDIR from an empty one, so that TearDown can restore either.
  bool hadTmp = false;

  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) {
      hadTmp = true;
      oldTmp = t;
    }
    setenv("TMPDIR", dir.File("").c_str(), 1);
  }
  void TearDown() override {
    // The memory provider and TMPDIR belong to the whole process, so both are put back for the
    // tests that run afterwards.
    plat::os::SetMemoryStatusProvider(nullptr);
    if (hadTmp)
      setenv("TMPDIR", oldTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // The amount is captured by value, so the provider stays valid after this function returns. A
  // manager created later sees this much free memory.
  static void ForceFreeMemory(int64_t FreeBytes) {
    plat::os::SetMemoryStatusProvider([FreeBytes] { return plat::os::TMemoryStatus{FreeBytes * 2, FreeBytes}; });
  }
  // The "VLM" files of the scratch folder this process holds open; their
  // names are dropped at once, so that closing them deletes them.
  std::vector<std::string> OpenVLMFiles() const {
    // On Linux each entry of /proc/self/fd is a link to the open file. A file whose name was
    // dropped still appears there with its old path plus a suffix, which is why the match is on
    // the prefix.
    std::vector<std::string> names;
    const std::string prefix = dir.File("VLM");
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      // With the error code, a link that can no longer be read is skipped instead of throwing out
      // of the loop.
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      if (!ec && target.rfind(prefix, 0) == 0) names.push_back(target);
    }
    return names;
  }
  // Looks at names in the folder, so it does not see a spill file that is open but already
  // unlinked; OpenVLMFiles finds those.
  std::vector<std::string> VLMFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("")))
      if (e.path().filename().string().rfind("VLM", 0) == 0) names.push_back(e.path().string());
    return names;
  }
};

// Records of 16 bytes: the record number twice.
constexpr int32_t kRec = 16;
void FillRecord(uint8_t* buf, int64_t n) {
  std::memcpy(buf, &n, 8);
  // The second half is the bitwise complement of the number, not a plain repeat. Read checks the
  // pair, so a record read from a wrong offset or written in part does not pass as a good one.
  const int64_t m = ~n;
  std::memcpy(buf + 8, &m, 8);
}

int64_t NumberIn(const uint8_t* buf) {
  int64_t n;
  std::memcpy(&n, buf, 8);
  return n;
}

// Free memory so that exactly Records records of kRec bytes stay in memory.
constexpr int64_t FreeFor(int64_t Records) { return Records * kRec * 10; }

class TempRecords : public TempFiles {
protected:
  void Add(TVLMTemporaryRecordManager& rm, int64_t n) {
    uint8_t buf[kRec];
    FillRecord(buf, n);
    // The ID starts with values that AddRecord must replace. The number returned has to equal n,
    // so callers add records in order, starting from 0 in an empty store.
    TVLMPageItemID id{-1, 9};
    ASSERT_TRUE(rm.AddRecord(0, buf, id));
    EXPECT_EQ(TempRecordNo(id), n);
  }
  // Reads record n through the current-record step.
  static int64_t Read(TVLMTemporaryRecordManager& rm, int64_t n) {
    uint8_t buf[kRec] = {};
    TVLMNavigationInfo ni;
    ni.RecordBuffer = buf;
    // The mode is left at its default, which reads the record the ID names without moving.
    SetTempRecordNo(ni.RecordID, n);
    rm.GetRecordBuffer(0, ni);
    EXPECT_EQ(ni.GetRecordResult, grrOK);
    int64_t m;
    std::memcpy(&m, buf + 8, 8);
    EXPECT_EQ(m, ~NumberIn(buf));
    return NumberIn(buf);
  }
};

TEST_F(TempRecords, SpillFileStartsWithTheFirstRecordPastTheLimit) {
  // FreeFor(100) is 100 * 16 * 10 = 16000 bytes. The store uses a tenth of that, 1600 bytes, which
  // is room for 100 records.
  ForceFreeMemory(FreeFor(100));
  {
    TVLMTemporaryRecordManager rm(kRec, 10, 30, false);
    EXPECT_EQ(rm.MaxCachedRecordCount(), 100);
    for (int64_t n = 0; n < 100; ++n) Add(rm, n);
    EXPECT_EQ(rm.TempPageFile(), nullptr);
    EXPECT_EQ(rm.AllocatedRecordCount(), 100);  // the last step stops at the limit
    EXPECT_TRUE(VLMFiles().empty());
    // Records 100 to 102 are past the limit, so the cached count stays at 100 and the spill file
    // comes into being.
    for (int64_t n = 100; n < 103; ++n) Add(rm, n);
    EXPECT_EQ(rm.CachedRecordCount(), 100);
    ASSERT_NE(rm.TempPageFile(), nullptr);
    // The file was made in the temporary folder with the "VLM" prefix; the
    // system already dropped its name so that closing deletes it.
    const std::string spill = rm.TempPageFile()->FileName();
    EXPECT_EQ(std::filesystem::path(spill).parent_path(), std::filesystem::path(dir.File("")).parent_path());
    EXPECT_EQ(std::filesystem::path(spill).filename().string().substr(0, 3), "VLM");
    const int fd = rm.TempPageFile()->Handle();
    // Record 102 still waits in memory; reading it writes it out first.
    EXPECT_EQ(rm.TempPageRecordCount(), 1);
    EXPECT_EQ(Read(rm, 102), 102);
    EXPECT_EQ(rm.TempPageRecordCount(), 0);
    EXPECT_EQ(rm.TempPageFile()->Size(), 3 * kRec);
    {
      // Record 100 lies at offset 0 of the file, in memory-record form.
      uint8_t buf[kRec];
      // pread takes its own offset and leaves the file position alone, so this look into the file
      // cannot disturb the manager's later reads and writes.
      ASSERT_EQ(::pread(fd, buf, kRec, 0), kRec);
      EXPECT_EQ(NumberIn(buf), 100);
    }
    // Covers both sides of the border: 99 is the last record in memory, 100 the first in the file.
    for (int64_t n : {0, 57, 99, 100, 101, 102}) EXPECT_EQ(Read(rm, n), n);
    rm.Empty(0);
    EXPECT_EQ(rm.RecordCount, 0);
    EXPECT_TRUE(VLMFiles().empty());
    // Add expects number 0 here, so emptying must restart the numbering as well as drop the file.
    Add(rm, 0);
  }
  EXPECT_TRUE(VLMFiles().empty());
}

// A small result takes a small block: the first block doubles from four
// records up to AllocRecordsBy, keeping the records it held, and the blocks
// after it are taken whole.
TEST_F(TempRecords, TheFirstBlockGrowsWithTheRecords) {
  // A limit of 1000 records is far above the 61 added, so the block sizes seen below come from the
  // growth rule and not from the memory limit.
  ForceFreeMemory(FreeFor(1000));
  const struct {
    int64_t Records;
    int32_t Allocated;
  } cases[] = {{1, 4}, {4, 4}, {5, 8}, {9, 16}, {17, 30}, {30, 30}, {31, 60}, {61, 90}};
  TVLMTemporaryRecordManager rm(kRec, 10, 30, false);
  int64_t added = 0;
  // The first block goes 4, 8, 16 and then 30, since doubling to 32 would pass the step of 30.
  // Record 31 opens a second block, giving 60, and record 61 a third, giving 90.
  for (const auto& c : cases) {
    for (; added < c.Records; ++added) Add(rm, added);
    EXPECT_EQ(rm.AllocatedRecordCount(), c.Allocated) << c.Records;
    // Growing may move the first block, so the records added so far are read again after each
    // step.
    for (int64_t n = 0; n < added; ++n) ASSERT_EQ(Read(rm, n), n) << c.Records;
  }
  // Emptying gives the blocks back: the next record starts with a block of four again, not with
  // 30.
  rm.Empty(0);
  Add(rm, 0);
  EXPECT_EQ(rm.AllocatedRecordCount(), 4);
}

TEST_F(TempRecords, DisabledTempFilesKeepEverythingInMemory) {
  // Room for 5 records is forced, but the last constructor argument turns temporary files off, so
  // all 50 must stay in memory despite the limit. Blocks of 4 round 50 up to 52.
  ForceFreeMemory(FreeFor(5));
  TVLMTemporaryRecordManager rm(kRec, 10, 4, true);
  for (int64_t n = 0; n < 50; ++n) Add(rm, n);
  EXPECT_EQ(rm.TempPageFile(), nullptr);
  EXPECT_EQ(rm.CachedRecordCount(), 50);
  EXPECT_EQ(rm.AllocatedRecordCount(), 52);
  EXPECT_TRUE(VLMFiles().empty());
  for (int64_t n : {0, 4, 5, 49}) EXPECT_EQ(Read(rm, n), n);
}

TEST_F(TempRecords, NoMemoryAtAllSpillsFromTheFirstRecord) {
  ForceFreeMemory(0);
  TVLMTemporaryRecordManager rm(kRec, 0, 0, false);
  for (int64_t n = 0; n < 4; ++n) Add(rm, n);
  EXPECT_EQ(rm.CachedRecordCount(), 0);
  // Reading backwards begins with the newest record, which may still be waiting to be written, and
  // ends at the start of the file.
  for (int64_t n = 3; n >= 0; --n) EXPECT_EQ(Read(rm, n), n);
}

TEST_F(TempRecords, UpdateAndDeleteChangeNothing) {
  ForceFreeMemory(FreeFor(2));
  TVLMTemporaryRecordManager rm(kRec, 10, 10, false);
  for (int64_t n = 0; n < 4; ++n) Add(rm, n);
  uint8_t other[kRec];
  FillRecord(other, 77);
  // With two records cached, record 1 lies in memory and record 3 in the file, so the refusal is
  // checked for both places.
  for (int64_t n : {1, 3}) {
    TVLMPageItemID id{};
    SetTempRecordNo(id, n);
    EXPECT_FALSE(rm.UpdateRecord(0, other, id));
    EXPECT_FALSE(rm.DeleteRecord(0, id));
  }
  EXPECT_EQ(rm.RecordCount, 4);
  for (int64_t n = 0; n < 4; ++n) EXPECT_EQ(Read(rm, n), n);
}

TEST_F(TempRecords, NavigationEdges) {
  ForceFreeMemory(FreeFor(2));
  TVLMTemporaryRecordManager rm(kRec, 10, 10, false);
  uint8_t buf[kRec];
  TVLMNavigationInfo ni;
  ni.RecordBuffer = buf;
  ni.GetRecordMode = grmNext;
  // An empty store answers Next with the end of data, even with neither position flag set.
  rm.GetRecordBuffer(0, ni);
  EXPECT_EQ(ni.GetRecordResult, grrEOF);
  for (int64_t n = 0; n < 4; ++n) Add(rm, n);

  // Forwards from the first position and back from the last cross the spill.
  for (TVLMGetRecordMode mode : {grmNext, grmPrior}) {
    TVLMNavigationInfo w;
    w.RecordBuffer = buf;
    w.GetRecordMode = mode;
    (mode == grmNext ? w.FirstPosition : w.LastPosition) = true;
    std::vector<int64_t> seen;
    // The position flag is set once before the loop, so GetRecordBuffer has to clear it and keep
    // RecordID on the record returned, or the walk would not end. With two records cached, the
    // step between 1 and 2 crosses from memory to the file.
    for (rm.GetRecordBuffer(0, w); w.GetRecordResult == grrOK; rm.GetRecordBuffer(0, w)) {
      EXPECT_EQ(TempRecordNo(w.RecordID), NumberIn(buf));
      seen.push_back(NumberIn(buf));
    }
    EXPECT_EQ(w.GetRecordResult, mode == grmNext ? grrEOF : grrBOF);
    EXPECT_EQ(seen, mode == grmNext ? (std::vector<int64_t>{0, 1, 2, 3}) : (std::vector<int64_t>{3, 2, 1, 0}));
  }
  // One row gives the position flags, the mode, the start record and the expected result and
  // record. In the rows that fail, the record number stays where it was. Prior from 9 succeeds
  // although only records 0 to 3 exist: it lands on the last one, 3.
  struct Case {
    bool first, last;
    TVLMGetRecordMode mode;
    int64_t from;
    TVLMGetRecordResult result;
    int64_t at;
  };
  const Case cases[] = {
      {true, false, grmPrior, 2, grrBOF, 2},   {true, false, grmCurrent, 2, grrError, 2},
      {false, true, grmNext, 2, grrEOF, 2},    {false, true, grmCurrent, 2, grrError, 2},
      {false, false, grmCurrent, 4, grrError, 4}, {false, false, grmNext, 3, grrEOF, 3},
      {false, false, grmPrior, 9, grrOK, 3},   {false, false, grmPrior, 0, grrBOF, 0},
  };
  for (const Case& c : cases) {
    TVLMNavigationInfo n;
    n.RecordBuffer = buf;
    n.FirstPosition = c.first;
    n.LastPosition = c.last;
    n.GetRecordMode = c.mode;
    SetTempRecordNo(n.RecordID, c.from);
    rm.GetRecordBuffer(0, n);
    EXPECT_EQ(n.GetRecordResult, c.result) << c.from;
    EXPECT_EQ(TempRecordNo(n.RecordID), c.at) << c.from;
  }
  TVLMPageItemID a{}, b{};
  // This number does not fit in 32 bits, so it shows that a record ID carries the full 64-bit
  // number and that comparison uses all of it.
  SetTempRecordNo(a, int64_t{1} << 40);
  SetTempRecordNo(b, 5);
  EXPECT_EQ(TempRecordNo(a), int64_t{1} << 40);
  EXPECT_EQ(rm.CompareRecordID(a, b), 1);
  EXPECT_EQ(rm.CompareRecordID(b, a), -1);
  EXPECT_EQ(rm.CompareRecordID(b, b), 0);
  EXPECT_EQ(rm.GetApproximateRecNo(0, a), -1);
  // Record 3 is the last of four; record numbers count from 1, so the answer is 4. The huge number
  // above lies past the end and gives -1.
  SetTempRecordNo(b, 3);
  EXPECT_EQ(rm.GetApproximateRecNo(0, b), 4);
}

TEST(TempRecordManager, ZeroRecordSizeIsRefused) {
  EXPECT_EQ(CodeOf([] { TVLMTemporaryRecordManager rm(0, 10, 10, true); }), 10124);
}

class TempPages : public TempFiles {};

TEST_F(TempPages, FilePagesPastTheMemoryLimitAreNotReused) {
  // A tenth of this is two pages of 4096 bytes, so pages 0 and 1 stay in memory and pages 2 and 3
  // go to the file.
  ForceFreeMemory(int64_t{2} * 4096 * 10);
  {
    TVLMTemporaryPageManager pm(false);
    EXPECT_EQ(pm.MaxMemoryPageCount(), 2);
    EXPECT_EQ(pm.PageSize(), 4096);
    EXPECT_EQ(pm.PageHeaderSize(), 0);
    std::vector<int32_t> nos;
    for (int i = 0; i < 4; ++i) {
      TVLMPage* p = pm.AddPage(0, ptAnyPage);
      nos.push_back(p->PageNo());
      std::memset(p->PageData(), 'a' + i, 4096);
      pm.PutPage(p);
    }
    pm.ApplyChanges(0);
    EXPECT_EQ(nos, (std::vector<int32_t>{0, 1, 2, 3}));
    ASSERT_NE(pm.TempPageFile(), nullptr);
    // Page 2 calls for three pages, 12288 bytes, and half as much again makes 18432. That leaves
    // room for page 3, which ends at 16384, so the file does not grow a second time.
    EXPECT_EQ(pm.TempPageFile()->Size(), 3 * 4096 * 3 / 2);  // grown when page 2 came
    EXPECT_EQ(pm.PageCount(), 4);
    // One page from memory and one from the file; the last byte is checked to show that the whole
    // page came back.
    for (int32_t no : {0, 3}) {
      TVLMPage* q = pm.GetPage(1, no, ptAnyPage, false);
      EXPECT_EQ(q->PageData()[4095], 'a' + no);
      pm.PutPage(q);
    }
    // A removed memory number is handed out again, a removed file number not.
    pm.RemovePage(0, 3);
    pm.RemovePage(0, 1);
    pm.ApplyChanges(0);
    EXPECT_EQ(pm.PageCount(), 2);
    // Page 3 lived in the file. Its number stays dead after the removal: reading it raises an
    // error, and the next new page gets 4.
    EXPECT_EQ(CodeOf([&] { pm.GetPage(2, 3, ptAnyPage, false); }), 10396);
    TVLMPage* p = pm.AddPage(0, ptAnyPage);
    EXPECT_EQ(p->PageNo(), 4);
    pm.PutPage(p);
    pm.ApplyChanges(0);
    TVLMPage stray(&pm);
    // A page object that carries the removed number 3 cannot be written either, and this has its
    // own error code.
    stray.SetPageNo(3);
    EXPECT_EQ(CodeOf([&] { pm.InternalWritePage(&stray); }), 10397);
  }
  EXPECT_TRUE(VLMFiles().empty());
}

TEST_F(TempPages, DisabledTempFilesKeepAllPagesInMemory) {
  // Memory for a single page is forced, yet with temporary files off all five pages stay in memory
  // and no file is made.
  ForceFreeMemory(4096 * 10);
  TVLMTemporaryPageManager pm(true);
  for (int i = 0; i < 5; ++i) {
    TVLMPage* p = pm.AddPage(0, ptAnyPage);
    EXPECT_EQ(p->PageNo(), i);
    p->PageData()[0] = static_cast<uint8_t>(i + 1);
    pm.PutPage(p);
  }
  pm.ApplyChanges(0);
  EXPECT_EQ(pm.TempPageFile(), nullptr);
  EXPECT_TRUE(VLMFiles().empty());
  TVLMPage* q = pm.GetPage(1, 4, ptAnyPage, false);
  EXPECT_EQ(q->PageData()[0], 5);
  pm.PutPage(q);
}

TEST(TempDatabase, NameObjectIdsAndTables) {
  TVLMTemporaryDatabaseData db;
  EXPECT_EQ(db.DatabaseName, "TEMP");
  EXPECT_EQ(db.GetNewObjectId(), 1);
  EXPECT_EQ(db.GetNewObjectId(), 2);
  quvtest::TTestCursor cursor;
  cursor.TableName = "WORK";
  TVLMTableData* table = db.CreateTableData(&cursor);
  EXPECT_EQ(table->TableName, "WORK");
  EXPECT_EQ(db.TableDataList.size(), 1u);
  TVLMFieldDefs none;
  TVLMIndexDefs indexes;
  TVLMConstraintDefs constraints;
  EXPECT_EQ(CodeOf([&] { table->CreateTable(&cursor, none, indexes, constraints); }), 10132);
  // The refused CreateTable leaves a table that is listed but has no records to work on. Counting,
  // positioning and inserting each raise their own code instead of acting on an empty table.
  EXPECT_EQ(CodeOf([&] { table->InternalGetRecordCount(&cursor); }), 10133);
  EXPECT_EQ(CodeOf([&] { table->InternalSetRecNo(&cursor, 1); }), 10136);
  EXPECT_EQ(CodeOf([&] { table->InternalGetRecNo(&cursor); }), 10137);
  TVLMCursor* c = &cursor;
  EXPECT_EQ(CodeOf([&] { table->InsertRecord(c); }), 10134);
}

// A TEMP table "T" (ID INTEGER, B BLOB) with one cursor on it; its record
// store keeps MaxCached records in memory.
class TempTable : public TempFiles {
protected:
  TVLMTemporaryDatabaseData db;
  quvtest::TestSession session;
  quvtest::TTestCursor cursor;
  TVLMTemporaryTableData* table = nullptr;

  // Stands in for SetUp because the tests need different limits and columns. It has to run in each
  // test, as TearDown disconnects the session connected here. The cursor's DisableTempFiles is set
  // before the table is made, so that the stores are built with it.
  void Create(bool DisableTempFiles, int64_t MaxCached, bool WithBlob = true) {
    db.ConnectSession(&session);
    cursor.Session = &session;
    cursor.TableName = "T";
    cursor.DisableTempFiles = DisableTempFiles;
    table = static_cast<TVLMTemporaryTableData*>(db.CreateTableData(&cursor));
    TVLMFieldDefs fields;
    if (WithBlob)
      quvtest::FillColumns(fields, {{"ID", aftInteger, 0}, {"B", aftBlob, 0}});
    else
      quvtest::FillColumns(fields, {{"ID", aftInteger, 0}});
    TVLMIndexDefs indexes;
    TVLMConstraintDefs constraints;
    table->CreateTable(&cursor, fields, indexes, constraints);
    // Again, now that the record size is known, under the forced free memory.
    ForceFreeMemory(MaxCached * table->RecordManager->RecordBufferSize * 10);
    table->CreateRecordManager();
    ASSERT_EQ(table->Records()->MaxCachedRecordCount(), MaxCached);
    cursor.FieldDefs.Assign(table->FieldManager->FieldDefs);
    cursor.InitRecordLayout();
    cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
  }
  void TearDown() override {
    db.DisconnectSession(&session);
    TempFiles::TearDown();
  }
  const TVLMFieldDefs& Defs() { return table->FieldManager->FieldDefs; }
  void Insert(int32_t id) {
    cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
    SetRecordFieldData(0, Defs(), &id, cursor.CurrentRecordBuffer);
    TVLMCursor* c = &cursor;
    ASSERT_TRUE(table->InsertRecord(c));
    EXPECT_FALSE(cursor.FirstPosition);
  }
  // The ID of record n as stored.
  int32_t IdAt(int64_t n) {
    // Uses a buffer of its own, so looking at a stored record leaves the cursor's position and
    // pending values untouched.
    std::vector<uint8_t> buf(static_cast<size_t>(cursor.RecordBufferSize));
    TVLMNavigationInfo info;
    SetTempRecordNo(info.RecordID, n);
    info.RecordBuffer = buf.data();
    table->GetStoredRecordBuffer(0, info);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    // Stays -1 if the column is null, which no inserted ID matches.
    int32_t id = -1;
    GetRecordFieldData(0, Defs(), &id, buf.data());
    return id;
  }
  void WriteBlob(const std::string& value) {
    std::unique_ptr<TVLMStream> s = table->InternalCreateBlobStream(&cursor, false, 1, bomWrite);
    if (!value.empty()) s->Write(value.data(), static_cast<int32_t>(value.size()));
    // With an empty value nothing is written to the stream, so it is marked as changed by hand;
    // the empty value then goes through the same path as any other.
    s->SetModified(true);
    table->WriteBLOBFieldToRecordBuffer(&cursor, 1, s.get());
  }
  bool BlobIsNull(const uint8_t* buffer) { return !GetRecordFieldData(1, Defs(), nullptr, buffer); }
  std::string ReadBlob() {
    std::unique_ptr<TVLMStream> s = table->InternalCreateBlobStream(&cursor, false, 1, bomRead);
    std::string value(static_cast<size_t>(s->Size()), '\0');
    if (!value.empty()) {
      EXPECT_EQ(s->Read(value.data(), static_cast<int32_t>(value.size())), s->Size());
    }
    return value;
  }
};

TEST_F(TempTable, SpilledRecordsReadBackAndTheFileGoesWithTheTable) {
  // The table has no BLOB column, so no BLOB store opens a file of its own and the spill file is
  // the one open file expected below.
  Create(false, 100, false);
  for (int32_t i = 0; i < 103; ++i) Insert(1000 + i);
  EXPECT_EQ(TempRecordNo(cursor.CurrentRecordID), 102);
  EXPECT_EQ(IdAt(102), 1102);  // right after it was written
  ASSERT_NE(table->Records()->TempPageFile(), nullptr);
  // Linux adds " (deleted)" to the link of an open file whose name is gone. The match shows both
  // that the file is held open and that closing it is enough to remove it.
  EXPECT_EQ(OpenVLMFiles(), std::vector<std::string>{table->Records()->TempPageFile()->FileName() + " (deleted)"});
  for (int64_t n : {0, 99, 100, 101}) EXPECT_EQ(IdAt(n), 1000 + n);
  EXPECT_EQ(table->GetRecordCount(&cursor), 103);
  EXPECT_EQ(table->GetRecordBitmapSize(0), 103);

  // Records cannot be changed: both refuse and the data stays.
  for (int64_t n : {5, 101}) {
    // Record 5 is in memory and record 101 in the spill file. The changed ID is put in the
    // cursor's buffer first, so a refused update that still wrote something would show in IdAt.
    SetTempRecordNo(cursor.CurrentRecordID, n);
    int32_t other = 7;
    SetRecordFieldData(0, Defs(), &other, cursor.CurrentRecordBuffer);
    EXPECT_FALSE(table->UpdateRecord(&cursor));
    EXPECT_FALSE(table->DeleteRecord(&cursor));
    EXPECT_EQ(IdAt(n), 1000 + n);
  }
  EXPECT_EQ(table->GetRecordCount(&cursor), 103);

  // Record numbers: 0 and 1 both mean the first record.
  for (auto [recNo, at] : {std::pair<int64_t, int64_t>{0, 0}, {1, 0}, {2, 1}, {103, 102}}) {
    // Number 0 is taken as 1, so reading the number back gives 1 in both cases; number 103 leads
    // to the last record, 102.
    table->InternalSetRecNo(&cursor, recNo);
    EXPECT_EQ(TempRecordNo(cursor.CurrentRecordID), at);
    EXPECT_EQ(table->InternalGetRecNo(&cursor), at + 1);
  }
  TVLMPageItemID id{};
  table->BitNoToRecordID(id, 101);
  EXPECT_EQ(table->RecordIDToBitNo(id), 101);

  // Deleting the table must close its spill file, which makes the descriptor disappear as well.
  db.DeleteTable(table, &cursor, false);
  EXPECT_TRUE(OpenVLMFiles().empty());
  EXPECT_TRUE(VLMFiles().empty());
}

TEST_F(TempTable, DisabledTempFilesNeverMakeAFile) {
  // A limit of two records with 30 inserted would call for a spill file if they were allowed. The
  // BLOB store is also checked, as it must be a memory stream in this mode.
  Create(true, 2);
  for (int32_t i = 0; i < 30; ++i) {
    cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
    WriteBlob(std::string(100, static_cast<char>('a' + i % 26)));
    int32_t v = i;
    SetRecordFieldData(0, Defs(), &v, cursor.CurrentRecordBuffer);
    TVLMCursor* c = &cursor;
    ASSERT_TRUE(table->InsertRecord(c));
  }
  EXPECT_NE(dynamic_cast<TVLMMemoryStream*>(table->BLOBFile()), nullptr);
  EXPECT_EQ(table->Records()->TempPageFile(), nullptr);
  for (int64_t n : {0, 2, 29}) EXPECT_EQ(IdAt(n), n);
  EXPECT_TRUE(OpenVLMFiles().empty());
  EXPECT_TRUE(VLMFiles().empty());
}

TEST_F(TempTable, BlobsAreAppendedAndReadBackByOffset) {
  Create(false, 10);
  EXPECT_NE(dynamic_cast<TVLMTemporaryStream*>(table->BLOBFile()), nullptr);
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  WriteBlob("");
  EXPECT_TRUE(BlobIsNull(cursor.CurrentRecordBuffer));
  EXPECT_EQ(table->BLOBFile()->Size(), 0);  // nothing appended
  WriteBlob("first value");
  EXPECT_FALSE(BlobIsNull(cursor.CurrentRecordBuffer));
  // The stored form takes 20 bytes besides the 11 bytes of the text.
  EXPECT_EQ(table->BLOBFile()->Size(), 20 + 11);
  // The store is append-only, so the first value stays where it is and the buffer now names the
  // offset of the second.
  WriteBlob("second");
  EXPECT_EQ(ReadBlob(), "second");
  TVLMCursor* c = &cursor;
  ASSERT_TRUE(table->InsertRecord(c));

  // Direct access hands out the stored form and appends it again.
  TVLMBLOBDescriptor d;
  uint8_t* data = nullptr;
  table->GetDirectBlobData(&cursor, 1, cursor.CurrentRecordBuffer, d, data);
  ASSERT_NE(data, nullptr);
  // This is the length of "second", the plain value, whatever size its stored form has.
  EXPECT_EQ(int64_t{d.UncompressedSize}, 6);
  std::vector<uint8_t> target(cursor.CurrentRecordBuffer, cursor.CurrentRecordBuffer + cursor.RecordBufferSize);
  table->SetDirectBlobData(&cursor, 1, target.data(), d, data);
  table->FreeDirectBlobData(&cursor, 1, target.data(), d, data);
  EXPECT_EQ(data, nullptr);
  std::memcpy(cursor.CurrentRecordBuffer, target.data(), target.size());
  EXPECT_EQ(ReadBlob(), "second");
  TVLMBLOBDescriptor empty;
  // An empty descriptor sets the column to null; asking for its data afterwards gives a null
  // pointer instead of an error.
  table->SetDirectBlobData(&cursor, 1, cursor.CurrentRecordBuffer, empty, data);
  EXPECT_TRUE(BlobIsNull(cursor.CurrentRecordBuffer));
  table->GetDirectBlobData(&cursor, 1, cursor.CurrentRecordBuffer, d, data);
  EXPECT_EQ(data, nullptr);

  // A damaged offset is refused instead of read past the store.
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  WriteBlob("x");
  // An offset 4 bytes before the end leaves too little room for the 20 bytes stored with a value,
  // so the read has to stop at the bounds check.
  const int64_t bad = table->BLOBFile()->Size() - 4;
  // The offset is kept in the first 8 bytes of the column in the record buffer; overwriting them
  // redirects the next read.
  std::memcpy(cursor.CurrentRecordBuffer + Defs().GetFieldDef(1)->MemoryOffset, &bad, 8);
  EXPECT_EQ(CodeOf([&] { ReadBlob(); }), 10142);
}

TEST_F(TempTable, CompressedBlobsOfSeveralRecordsKeepTheirOwnValues) {
  // With one record cached, record 0 stays in memory while 1 and 2 are spilled.
  Create(false, 1);
  TVLMFieldDef* def = table->FieldManager->FieldDefs.GetFieldDef(1);
  def->BLOBCompressionAlgorithm = acaZLIB;
  def->BLOBCompressionMode = 6;
  def->BLOBBlockSize = 1000;
  for (int32_t i = 0; i < 3; ++i) {
    cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
    SetRecordFieldData(0, Defs(), &i, cursor.CurrentRecordBuffer);
    // Length and letter both depend on i: 5000 times 'x', 5001 times 'y', 5002 times 'z'. A
    // mixed-up offset would therefore return a visibly different value.
    WriteBlob(std::string(5000 + i, static_cast<char>('x' + i)));
    TVLMCursor* c = &cursor;
    ASSERT_TRUE(table->InsertRecord(c));
  }
  EXPECT_LT(table->BLOBFile()->Size(), 3 * 5000);  // stored compressed
  // Records 1 and 2 come back from the spill file with their BLOB offsets.
  for (int64_t n : {2, 0, 1}) {
    TVLMNavigationInfo info;
    SetTempRecordNo(info.RecordID, n);
    info.RecordBuffer = cursor.CurrentRecordBuffer;
    // Reads into the cursor's own buffer, because ReadBlob follows the offset found there. The
    // records are visited as 2, 0, 1, so the values are not simply read in the order they were
    // appended.
    table->GetStoredRecordBuffer(0, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(ReadBlob(), std::string(5000 + n, static_cast<char>('x' + n)));
  }
}

TEST_F(TempTable, EmptiedTableTakesNewBlobsAndNumbersFromZero) {
  Create(false, 10);
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  WriteBlob("before");
  TVLMCursor* c = &cursor;
  ASSERT_TRUE(table->InsertRecord(c));
  table->EmptyTable(&cursor);
  EXPECT_EQ(table->GetRecordCount(&cursor), 0);
  // Emptying leaves a usable BLOB store of size 0 behind, so the next WriteBlob needs no new table
  // setup.
  ASSERT_NE(table->BLOBFile(), nullptr);
  EXPECT_EQ(table->BLOBFile()->Size(), 0);
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
  WriteBlob("after");
  ASSERT_TRUE(table->InsertRecord(c));
  EXPECT_EQ(TempRecordNo(cursor.CurrentRecordID), 0);
  EXPECT_EQ(ReadBlob(), "after");
}

TEST_F(TempTable, TablesWithoutBlobsHaveNoStore) {
  Create(false, 10, false);
  EXPECT_EQ(table->BLOBFile(), nullptr);
  TVLMBLOBDescriptor d;
  uint8_t* data = nullptr;
  // Column 0 is an INTEGER in a table without a BLOB store; writing, opening a stream and storing
  // directly are refused, each with its own code.
  EXPECT_EQ(CodeOf([&] { table->WriteBLOBFieldToRecordBuffer(&cursor, 0, nullptr); }), 10144);
  EXPECT_EQ(CodeOf([&] { table->InternalCreateBlobStream(&cursor, false, 0, bomRead); }), 10140);
  EXPECT_EQ(CodeOf([&] { table->SetDirectBlobData(&cursor, 0, cursor.CurrentRecordBuffer, d, data); }), 10506);
}

}  // namespace
