/*
 * Exercises the files the engine keeps inside a database file: page-chained files whose changes
 * belong to a session until commit, files that are read, written and byte-locked in place, and the
 * system directory, table list and session slots. Each test lays out a fresh database in a
 * temporary directory and reopens it by path, so it starts from committed state. Session -2
 * commits the system-level changes, while positive session numbers carry the transacted ones.
 * Error tests compare the numeric code and often the whole message, so changing either in the
 * engine breaks them.
 */
#include "engine/storage/pages/VLMInternalFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "engine/foundation/VLMCompression.h"
#include "engine/storage/locks/VLMSessionSlots.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMFreeSpaceManager.h"
#include "engine/storage/tables/VLMTableList.h"
#include "platform/os/Sleep.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::InChild;

namespace {

// A database file laid out as a new database: system directory on page 2,
// session-slot file and table list listed in it.
struct TNewDatabase {
  std::string path;
  int32_t slotsPage = -1, tablesPage = -1;
  // CreateDirectory runs before the other two files are created because the directory must receive
  // page 2, the first page handed out. The start pages of both files are then listed in it, and
  // ApplyChanges(-2) commits everything before pm goes out of scope. Tests reach this state only
  // by opening path again.
  TNewDatabase(const std::string& p, int32_t maxSessions, uint16_t pageSize = 4096) : path(p) {
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {}, pageSize, 8);
    TVLMSystemDirectory dir(&pm);
    dir.CreateDirectory();
    TVLMActiveSessionsFile slots(&pm);
    slotsPage = slots.CreateFile(maxSessions);
    TVLMTableListFile tables(&pm);
    tablesPage = tables.CreateFile();
    dir.CreateFile(dbftActiveSessionsList, slotsPage);
    dir.CreateFile(dbftTablesList, tablesPage);
    dir.SaveDirectory();
    pm.ApplyChanges(-2);
  }
};

struct TOpened {
  TVLMDiskPageManager pm;
  explicit TOpened(const std::string& path, bool multiUser = true, bool exclusive = false) {
    bool ro = false, repair = false, mu = multiUser;
    pm.OpenDatabase(path, {}, ro, repair, exclusive, mu);
  }
};

// Byte i is seed + 7i + i/13, cut to 8 bits. Without the i/13 term the sequence would repeat every
// 256 bytes; with it, seed 1 gives 1 at index 0 but 20 at index 256, so data read from a wrong
// offset is likely to fail the comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 13);
  return v;
}

// The pages of a transacted file's chain, as committed on disk.
std::vector<int32_t> Chain(TVLMDiskPageManager& pm, int32_t first, int32_t session = 9) {
  std::vector<int32_t> pages;
  // A next-page number of -1 ends the chain. The default session 9 makes no changes in these
  // tests, so callers must apply their own changes before they walk a chain here.
  for (int32_t n = first; n != -1;) {
    pages.push_back(n);
    TVLMPage* p = pm.GetPage(session, n, ptAnyPage, true);
    // The link is read while the page is still held; PutPage gives the page back.
    n = p->PageHeader()->NextPageNo;
    pm.PutPage(p);
  }
  return pages;
}

}  // namespace

TEST(TransactedFile, ChainLengthFollowsTheContent) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("chain.quv"), 4);
  TOpened o(db.path);
  TVLMInternalDBTransactedAccessFile f(&o.pm, ptTableMetaData);
  f.CreateFile(1);
  const int32_t D = o.pm.PageDataSize();
  struct Case {
    int32_t size;
    size_t pages;
  };
  // The content shares the chain with a 10-byte header, so a size needs (size + 10) / D pages,
  // rounded up. D - 10 just fills one page, D - 9 spills into a second, and 5 * D needs a sixth
  // for the header's share. The cases run on one file, so its chain must both grow and shrink,
  // from 6 pages to 1 and up to 4.
  for (const Case& c : {Case{0, 1}, Case{D - 10, 1}, Case{D - 9, 2}, Case{5 * D, 6}, Case{100, 1}, Case{3 * D, 4}}) {
    const auto bytes = Pattern(static_cast<size_t>(c.size), static_cast<uint8_t>(c.size));
    f.WriteFile(1, bytes.data(), c.size, acaNone, 0);
    // Chain reads as another session, so the new links must be committed before it is called.
    o.pm.ApplyChanges(1);
    EXPECT_EQ(Chain(o.pm, f.StartPageNo()).size(), c.pages) << c.size;
    EXPECT_EQ(f.GetSize(1), c.size);
    // For size 0 this vector is empty and its data() may be null, so the zero-length read and
    // write must not touch the buffer.
    std::vector<uint8_t> back(static_cast<size_t>(c.size));
    f.ReadFile(1, back.data(), c.size, true);
    EXPECT_EQ(back, bytes) << c.size;
  }
}

TEST(TransactedFile, CompressedContentAndPartialReads) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("zip.quv"), 4);
  TOpened o(db.path);
  for (uint8_t algorithm : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
    TVLMInternalDBTransactedAccessFile f(&o.pm, ptTableMetaData);
    f.CreateFile(1);
    std::vector<uint8_t> text(20000);
    // The phrase is exactly 20 characters long, so i % 20 never reaches its terminating zero. A
    // thousand repeats give every real compressor something to shrink.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("metadata of a table "[i % 20]);
    f.WriteFile(1, text.data(), static_cast<int32_t>(text.size()), algorithm, 5);
    o.pm.ApplyChanges(1);
    int32_t size, decompressed;
    uint8_t stored;
    bool changed;
    // GetFileSize returns the stored size and the decompressed size separately; they may differ
    // only when an algorithm is in use. GetSize, checked below, reports the decompressed one.
    f.GetFileSize(1, size, decompressed, stored, changed, true);
    EXPECT_EQ(stored, algorithm);
    EXPECT_EQ(decompressed, 20000);
    if (algorithm != acaNone) {
      EXPECT_LT(size, 20000);
    }
    EXPECT_EQ(f.GetSize(1), 20000);
    std::vector<uint8_t> part(100);
    // A read shorter than the content must return its beginning, even where the stored bytes are
    // compressed.
    f.ReadFile(1, part.data(), 100, true);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), text.begin())) << int(algorithm);
    std::string msg;
    // One byte more than the content is refused outright rather than cut short, and the limit is
    // the decompressed size, not the smaller stored one.
    EXPECT_EQ(CodeOf([&] { f.ReadFile(1, part.data(), 20001, true); }, &msg), 30387);
    EXPECT_EQ(msg, "Cannot read internal file. FileSize=20000. ReadSize=20001 - Native error: 30387");
    EXPECT_EQ(f.ReadAll(1, true), text);
  }
}

TEST(TransactedFile, ChangesStayWithTheSessionUntilCommit) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("iso.quv"), 4);
  TOpened o(db.path);
  TVLMInternalDBTransactedAccessFile f(&o.pm, ptTableMetaData);
  f.CreateFile(1);
  const auto first = Pattern(50, 1);
  f.WriteFile(1, first.data(), 50, acaNone, 0);
  o.pm.ApplyChanges(1);
  // 9000 bytes need three pages where the first content needed one, so the cancel below has to
  // undo a longer chain as well as changed bytes.
  const auto second = Pattern(9000, 2);
  f.WriteFile(1, second.data(), 9000, acaNone, 0);
  EXPECT_EQ(f.ReadAll(2, true), first) << "another session reads the committed content";
  EXPECT_EQ(f.ReadAll(1, true), second);
  o.pm.CancelChanges(1);
  EXPECT_EQ(f.ReadAll(1, true), first);
}

TEST(TransactedFile, ErrorsAndDamagedHeaders) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("err.quv"), 4);
  TOpened o(db.path);
  TVLMInternalDBTransactedAccessFile f(&o.pm, ptTableMetaData);
  uint8_t b[4] = {};
  int32_t i1, i2;
  uint8_t a;
  bool c;
  // The names are the ones the engine puts in its message, which are not always the method names:
  // SetFileSize reports itself as SetSize and GetFileSize as GetSize.
  const std::vector<std::pair<const char*, std::function<void()>>> closed = {
      {"SetSize", [&] { f.SetFileSize(1, 1, 1, 0); }},
      {"GetSize", [&] { f.GetFileSize(1, i1, i2, a, c, true); }},
      {"ReadFile", [&] { f.ReadFile(1, b, 1, true); }},
      {"WriteFile", [&] { f.WriteFile(1, b, 1, 0, 0); }},
      {"LockFile", [&] { f.LockFile(); }},
      {"UnlockFile", [&] { f.UnlockFile(); }},
  };
  for (auto& [name, op] : closed) {
    std::string msg;
    EXPECT_EQ(CodeOf(op, &msg), 30389) << name;
    EXPECT_EQ(msg, std::string("Cannot perform this operation (") + name + ") on closed internal file - Native error: 30389");
  }
  // InitFileHeader on a closed file has an error code of its own, so it stays out of the list
  // above.
  EXPECT_EQ(CodeOf([&] { f.InitFileHeader(1); }), 20301);
  f.CreateFile(1);
  // A handle that already has a file refuses to create another.
  EXPECT_EQ(CodeOf([&] { f.CreateFile(1); }), 30383);
  const auto data = Pattern(300);
  f.WriteFile(1, data.data(), 300, acaNone, 0);
  o.pm.ApplyChanges(1);

  // A recorded size far beyond the file: refused, nothing allocated for it.
  TVLMPage* p = o.pm.GetPage(1, f.StartPageNo(), ptTableMetaData, true);
  const int32_t huge = 0x7FFFFFF0;
  // In the header at the start of the first page, bytes 1 to 4 hold the stored size, 5 to 8 the
  // decompressed size and byte 9 the algorithm. Here only the decompressed size is damaged.
  std::memcpy(p->PageData() + 5, &huge, 4);
  p->SetIsDirty(true);
  o.pm.PutPage(p);
  EXPECT_EQ(CodeOf([&] { f.ReadAll(1, true); }), 30388);
  std::vector<uint8_t> big(1000);
  std::memcpy(p->PageData() + 1, &huge, 4);  // a compressed size the chain cannot hold
  p->PageData()[9] = acaZLIB;
  EXPECT_EQ(CodeOf([&] { f.ReadFile(1, big.data(), 1000, true); }), 30388);
  // The damaged header is reset; a write makes the reset permanent.
  f.InitFileHeader(1);
  f.WriteFile(1, data.data(), 10, acaNone, 0);
  EXPECT_EQ(f.GetSize(1), 10);
  o.pm.ApplyChanges(1);
}

TEST(TransactedFile, DeleteReleasesTheChainAtCommit) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("del.quv"), 4);
  TOpened o(db.path);
  TVLMInternalDBTransactedAccessFile f(&o.pm, ptTableMetaData);
  f.CreateFile(1);
  const auto data = Pattern(20000);
  f.WriteFile(1, data.data(), 20000, acaNone, 0);
  o.pm.ApplyChanges(1);
  // The page numbers are collected before the delete, because DeleteFile sets StartPageNo to -1
  // and the chain could not be found afterwards.
  const auto pages = Chain(o.pm, f.StartPageNo());
  // 20000 bytes and the 10-byte header make 20010; four pages of 4056 data bytes hold 16224, so a
  // fifth is needed.
  ASSERT_EQ(pages.size(), 5u);
  f.DeleteFile(1, -1);
  EXPECT_EQ(f.StartPageNo(), -1);
  o.pm.ApplyChanges(1);
  // The pages count as free only after the commit above; the delete alone belongs to the session.
  for (int32_t n : pages) EXPECT_FALSE(o.pm.FreeSpaceManager()->GetPageUsageFromPFS(n)) << n;
}

TEST(DirectFile, GeometryAndRegions) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("direct.quv"), 4);
  TOpened o(db.path);
  TVLMInternalDBDirectAccessFile small(&o.pm, ptTableLocks);
  small.CreateFile(500);
  TVLMInternalDBDirectAccessFile two(&o.pm, ptTableLocks);
  two.CreateFile(6000);
  o.pm.ApplyChanges(-2);

  TVLMInternalDBDirectAccessFile f(&o.pm, ptTableLocks);
  f.OpenFile(small.StartPageNo());
  EXPECT_EQ(f.FilePages().size(), 1u);
  // FileSize is the room in the pages, GetSize the length given at creation. The room is 4096
  // bytes less 50, that is a 40-byte page header and a 10-byte file header.
  EXPECT_EQ(f.FileSize(), 4046) << "a one-page file uses the whole page";
  EXPECT_EQ(f.GetSize(), 500);

  TVLMInternalDBDirectAccessFile g(&o.pm, ptTableLocks);
  g.OpenFile(two.StartPageNo());
  ASSERT_EQ(g.FilePages().size(), 2u);
  const int32_t p1 = g.FilePages()[0], p2 = g.FilePages()[1];
  // Byte 4045 is the last of the first page, 4046 the first of the second.
  ASSERT_TRUE(g.LockByte(4045));
  // Locks are taken at the physical place of the byte. On the first page file byte 0 lies at
  // offset 50, so 4045 lands on 4095; later pages have no file header, so 4046 lands on offset 40
  // of the second page.
  EXPECT_TRUE(o.pm.IsPageByteLocked(p1, 4095));
  ASSERT_TRUE(g.UnlockByte(4045));
  ASSERT_TRUE(g.LockByte(4046));
  EXPECT_TRUE(o.pm.IsPageByteLocked(p2, 40));
  ASSERT_TRUE(g.UnlockByte(4046));

  // Region probes span both pages, the last byte included; they see locks
  // held by another process.
  struct Case {
    int32_t lockedByte;
    bool locked;
  };
  // The region probed below starts at 4040 and is 11 bytes long, so it covers 4040 to 4050: six
  // bytes on the first page and five on the second. Its first and last bytes and the last byte of
  // the first page must be seen, while the neighbours 4039 and 4051 must not.
  for (const Case& c : {Case{4050, true}, Case{4040, true}, Case{4045, true}, Case{4051, false}, Case{4039, false}}) {
    // The ready pipe tells the parent that the lock is held, and the done pipe keeps the child
    // alive, and so its lock in place, until the probes are finished.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
      TOpened child(db.path);
      TVLMInternalDBDirectAccessFile h(&child.pm, ptTableLocks);
      h.OpenFile(two.StartPageNo());
      char ok = h.LockByte(c.lockedByte) ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      (void)!read(done[0], &ok, 1);
      // _exit ends the child without running destructors or the rest of the test program inherited
      // from the parent.
      _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_EQ(g.IsRegionLocked(4040, 11), c.locked) << c.lockedByte;
    EXPECT_EQ(g.IsByteLocked(c.lockedByte), true);
    (void)!write(done[1], &ok, 1);
    // Waiting for the child to end makes sure its lock is gone before the next case probes the
    // same region.
    waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  }
  // A region of length zero contains no byte, so it counts as unlocked.
  EXPECT_FALSE(g.IsRegionLocked(4040, 0));
}

TEST(DirectFile, ReadWriteInPlaceAndErrors) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("rw.quv"), 4);
  TOpened o(db.path);
  TVLMInternalDBDirectAccessFile f(&o.pm, ptTableLocks);
  f.CreateFile(6000);
  o.pm.ApplyChanges(-2);
  f.OpenFile(f.StartPageNo());
  const auto data = Pattern(100);
  // Bytes 4000 to 4045 are the last 46 of the first page; the other 54 go to the second.
  f.WriteBuffer(data.data(), 100, 4000);  // across the page border
  std::vector<uint8_t> back(100);
  f.ReadBuffer(back.data(), 100, 4000);
  EXPECT_EQ(back, data);
  std::string msg;
  // 5950 + 100 passes the recorded 6000 bytes, although the two pages have room for more. The
  // limit is the file's size, not its pages.
  EXPECT_EQ(CodeOf([&] { f.WriteBuffer(data.data(), 100, 5950); }, &msg), 20158);
  EXPECT_EQ(msg, "Cannot write after end of file. FileSize=6000. Position=5950, Count=100 - Native error: 20158");
  // A start position beyond the end is reported with a code of its own, before the count matters.
  EXPECT_EQ(CodeOf([&] { f.ReadBuffer(back.data(), 1, 9000); }, &msg), 20159);
  EXPECT_EQ(msg, "Seek position bigger than file size. FileSize=6000. Position=9000 - Native error: 20159");
  EXPECT_EQ(CodeOf([&] { f.CreateFile(10); }), 20157);

  TVLMInternalDBDirectAccessFile wrong(&o.pm, ptActiveSessionList);
  // Opening checks the type of the page against the type given to the handle, so a start page of
  // another kind of file is refused.
  EXPECT_EQ(CodeOf([&] { wrong.OpenFile(f.StartPageNo()); }, &msg), 20155);
  EXPECT_EQ(msg, "Invalid PageType found: 7 but expecting: 5 - Native error: 20155");

  TVLMInternalDBDirectAccessFile closed(&o.pm, ptTableLocks);
  for (auto op : std::vector<std::function<void()>>{
           [&] { closed.GetSize(); }, [&] { closed.ReadBuffer(back.data(), 1, 0); },
           [&] { closed.WriteBuffer(back.data(), 1, 0); }, [&] { closed.LockFile(); },
           [&] { closed.UnlockFile(); }, [&] { closed.LockByte(0); }, [&] { closed.UnlockByte(0); },
           [&] { closed.IsByteLocked(0); }, [&] { closed.IsRegionLocked(0, 1); }})
    EXPECT_EQ(CodeOf(op), 20156);
}

TEST(SystemDirectory, ListsTheSystemFiles) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("sys.quv"), 4);
  TOpened o(db.path);
  TVLMSystemDirectory d(&o.pm);
  d.LoadDirectory();
  ASSERT_EQ(d.FileList().size(), 2u);
  EXPECT_EQ(d.FileList()[0].FileID, dbftActiveSessionsList);
  EXPECT_EQ(d.GetFileFirstPageNo(dbftActiveSessionsList), db.slotsPage);
  EXPECT_EQ(d.GetFileFirstPageNo(dbftTablesList), db.tablesPage);
  // A file that is not listed yields -1 instead of an error.
  EXPECT_EQ(d.GetFileFirstPageNo(dbftUnknown), -1);

  // A file whose first page handed out is not page 2.
  TVLMDiskPageManager pm;
  pm.CreateAndOpenDatabase(dir.File("sys2.quv"), {}, 4096, 8);
  // This page takes number 2, so CreateDirectory is handed page 3 and must refuse.
  pm.PutPage(pm.AddPage(-2, ptTableRecord));
  TVLMSystemDirectory d2(&pm);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { d2.CreateDirectory(); }, &msg), 30392);
  EXPECT_EQ(msg, "Error creating SystemDirectory. SystemDirectoryPageNo=3. Real PageNo=2. - Native error: 30392");
  pm.CancelChanges(-2);
}

TEST(TableList, NamesStorageAndErrors) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("tl.quv"), 4);
  TOpened o(db.path);
  TVLMTableListFile tl(&o.pm);
  tl.OpenFile(db.tablesPage);
  // An open list cannot be opened again, not even on the same page.
  EXPECT_EQ(CodeOf([&] { tl.OpenFile(db.tablesPage); }), 30393);
  tl.Load();
  tl.AddTable(1, "Buchungen", 10, 11, 12);
  tl.AddTable(2, "Konten", 20, 21, 22);
  tl.AddTable(3, "\xC4nderungen", 30, 31, 32);  // "Änderungen" in Windows-1252
  tl.Save();
  o.pm.ApplyChanges(-2);
  // A second, plain handle on the same pages shows the stored form, which the list class does not
  // reveal.
  TVLMInternalDBTransactedAccessFile raw(&o.pm, ptTableList);
  raw.OpenFile(db.tablesPage);
  int32_t size, decompressed;
  uint8_t algorithm;
  bool changed;
  raw.GetFileSize(-2, size, decompressed, algorithm, changed, true);
  // Three entries of 272 bytes each, stored uncompressed.
  EXPECT_EQ(size, 816);
  EXPECT_EQ(decompressed, 816);
  EXPECT_EQ(algorithm, 0);

  struct Case {
    const char* name;
    bool found;
  };
  // Letters A to Z match in either case, but bytes above them are compared as they are: \xC4 finds
  // the stored name and its lower-case form \xE4 does not. Partial and empty names are not found.
  const Case cases[] = {{"BUCHUNGEN", true}, {"buchungen", true}, {"Konten", true}, {"Konto", false},
                        {"\xC4NDERUNGEN", true}, {"\xE4nderungen", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(tl.TableExists(c.name), c.found) << c.name;

  std::string msg;
  EXPECT_EQ(CodeOf([&] { tl.AddTable(9, "KONTEN", 1, 2, 3); }, &msg), 30395);
  EXPECT_EQ(msg, "Cannot create table. Table 'KONTEN' already exists - Native error: 30395");
  EXPECT_EQ(tl.Items().size(), 3u);
  int32_t id, meta, most, locks;
  tl.OpenTable("konten", id, meta, most, locks);
  // The four results come back in the order they were given to AddTable: table number, then the
  // three page numbers.
  EXPECT_EQ(std::vector<int32_t>({id, meta, most, locks}), std::vector<int32_t>({2, 20, 21, 22}));
  EXPECT_EQ(CodeOf([&] { tl.OpenTable("x", id, meta, most, locks); }, &msg), 30396);
  EXPECT_EQ(msg, "Table 'x' does not exist. - Native error: 30396");
  EXPECT_EQ(CodeOf([&] { tl.RenameTable("x", "y"); }), 30397);
  EXPECT_EQ(CodeOf([&] { tl.RemoveTable("x"); }), 30405);

  tl.RemoveTable("buchungen");
  tl.Save();
  o.pm.ApplyChanges(-2);
  std::vector<std::string> names;
  tl.GetTablesList(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Konten", "\xC4nderungen"}));
  // Two entries of 272 bytes remain, so removing a table shortens the file.
  EXPECT_EQ(raw.GetSize(-2), 544);

  // A name longer than 255 characters is kept as its first 255.
  const std::string longName(300, 'L');
  tl.AddTable(4, longName, 40, 41, 42);
  // The search compares all 300 characters with the 255 that were kept, so the original long name
  // no longer finds its table.
  EXPECT_FALSE(tl.TableExists(longName));
  EXPECT_TRUE(tl.TableExists(longName.substr(0, 255)));
  tl.RenameTable("Konten", "Sachkonten");
  EXPECT_TRUE(tl.TableExists("SACHKONTEN"));
}

TEST(SessionSlots, MultiUserSlotsAcrossHandlesAndProcesses) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("slots.quv"), 3);
  std::vector<std::unique_ptr<TOpened>> opened;
  std::vector<std::unique_ptr<TVLMActiveSessionsFile>> files;
  // Each connection gets a page manager of its own, and the vectors keep it alive, since a slot
  // lasts only as long as its handle. MultiUserConnect returns the lowest free slot.
  auto connectNew = [&]() {
    opened.push_back(std::make_unique<TOpened>(db.path));
    files.push_back(std::make_unique<TVLMActiveSessionsFile>(&opened.back()->pm));
    files.back()->OpenFile(db.slotsPage);
    return files.back()->MultiUserConnect();
  };
  EXPECT_EQ(connectNew(), 0);
  EXPECT_EQ(connectNew(), 1);
  EXPECT_EQ(files[0]->MaxSessionCount(), 3);
  // The child takes slot 2, the last of three, so its second attempt must fail even though it
  // comes from the same process.
  EXPECT_EQ(InChild([&] {
              TOpened c(db.path);
              TVLMActiveSessionsFile f(&c.pm);
              f.OpenFile(db.slotsPage);
              const int32_t slot = f.MultiUserConnect();
              const int32_t count = f.GetDBFileConnectionsCount();
              return slot == 2 && count == 3 && CodeOf([&] { f.MultiUserConnect(); }) == 20094 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(files[0]->GetDBFileConnectionsCount(), 2) << "the child's slot went with it";
  files[1]->MultiUserDisconnect(1);
  EXPECT_EQ(connectNew(), 1) << "a freed slot is taken again";
  EXPECT_EQ(connectNew(), 2);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { connectNew(); }, &msg), 20094);
  EXPECT_EQ(msg,
            "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user mode "
            "- Native error: 20094");
  EXPECT_FALSE(files[0]->SingleUserConnect()) << "multi-user sessions are connected";
}

TEST(SessionSlots, SingleUserTakesEverySlot) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("single.quv"), 3);
  TOpened a(db.path, /*multiUser=*/false);
  TVLMActiveSessionsFile fa(&a.pm);
  fa.OpenFile(db.slotsPage);
  EXPECT_EQ(fa.MultiUserConnect(), 0) << "single-user mode takes no slot byte";
  EXPECT_TRUE(fa.SingleUserConnect());
  // Single-user mode occupies all three slots, which is why the count is 3 with one connection and
  // why others are refused.
  EXPECT_EQ(fa.GetDBFileConnectionsCount(), 3);
  TOpened b(db.path, /*multiUser=*/true);
  TVLMActiveSessionsFile fb(&b.pm);
  fb.OpenFile(db.slotsPage);
  EXPECT_EQ(CodeOf([&] { fb.MultiUserConnect(); }), 20094);
  EXPECT_FALSE(fb.SingleUserConnect());
  fa.SingleUserDisconnect();
  EXPECT_EQ(fb.MultiUserConnect(), 0);
  fb.MultiUserDisconnect(0);
  EXPECT_EQ(fb.GetDBFileConnectionsCount(), 0);

  TVLMActiveSessionsFile guarded(&b.pm);
  guarded.OpenFile(db.slotsPage);
  ASSERT_TRUE(fa.Handle()->LockFile());  // another connection holds the guard
  std::vector<uint32_t> pauses;
  // The hook captures pauses by reference, so it must be removed before that vector goes out of
  // scope.
  plat::os::SetSleepHook([&](uint32_t ms) { pauses.push_back(ms); });
  EXPECT_EQ(CodeOf([&] { guarded.MultiUserConnect(); }), 20093);
  // The wait for the guard is bounded: after 4500 pauses the connect gives up with 20093, unlike
  // the 20094 for occupied slots.
  EXPECT_EQ(pauses.size(), 4500u);
  plat::os::SetSleepHook(nullptr);
  fa.Handle()->UnlockFile();
  EXPECT_EQ(guarded.GetDBFileConnectionsCount(), 0) << "nothing was taken without the guard";
}

TEST(SessionSlots, ExclusiveOpenConnectsWithoutASlot) {
  quvtest::TempDir dir;
  TNewDatabase db(dir.File("excl.quv"), 3);
  TOpened a(db.path, /*multiUser=*/true, /*exclusive=*/true);
  TVLMActiveSessionsFile f(&a.pm);
  f.OpenFile(db.slotsPage);
  // The result 0 is not a slot taken here, as the count of 0 that follows shows.
  EXPECT_EQ(f.MultiUserConnect(), 0);
  EXPECT_EQ(f.GetDBFileConnectionsCount(), 0);
  EXPECT_TRUE(f.SingleUserConnect());
  EXPECT_EQ(f.GetDBFileConnectionsCount(), 3);
}
