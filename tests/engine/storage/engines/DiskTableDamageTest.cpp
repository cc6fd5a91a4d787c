// Damaged files are refused, not followed: a file cut short, a page list
// that names a page of another kind, and index links that run in a circle
// raise the engine's errors instead of passing for an empty or endless
// table. Each fixture is a small file made here and then damaged on disk.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMDiskTable.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/pages/VLMInternalFiles.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::DiskTableCursor;
using quvtest::DiskTableDb;

namespace {

constexpr int64_t kFirstPageOffset = VLMDBHeaderSize + VLMCryptoHeaderSize + VLMLockedByteSize + 4;

// The bytes of a closed database file, page by page.
class FileImage {
public:
  explicit FileImage(const std::string& Path) : FPath(Path) {
    std::ifstream in(Path, std::ios::binary);
    FBytes.assign(std::istreambuf_iterator<char>(in), {});
    std::memcpy(&FHeader, FBytes.data(), sizeof FHeader);
  }
  void Save() const {
    std::ofstream out(FPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(FBytes.data()), static_cast<std::streamsize>(FBytes.size()));
  }
  const TVLMDBHeader& Header() const { return FHeader; }
  uint8_t* Page(int32_t PageNo) { return FBytes.data() + kFirstPageOffset + int64_t{PageNo} * FHeader.PageSize; }
  TVLMDiskPageHeader PageHeader(int32_t PageNo) {
    TVLMDiskPageHeader h;
    std::memcpy(&h, Page(PageNo), sizeof h);
    return h;
  }
  template <class T>
  T Get(int32_t PageNo, int32_t DataOffset) {
    T v;
    std::memcpy(&v, Page(PageNo) + VLMPageHeaderSize + DataOffset, sizeof v);
    return v;
  }
  template <class T>
  void Set(int32_t PageNo, int32_t DataOffset, T Value) {
    std::memcpy(Page(PageNo) + VLMPageHeaderSize + DataOffset, &Value, sizeof Value);
  }
  // Index pages: the child page numbers of a node, and the two links.
  std::vector<int32_t> Children(int32_t NodeNo) {
    const int32_t keySize = Get<uint16_t>(NodeNo, 12), count = Get<uint16_t>(NodeNo, 14);
    const int32_t entrySize = keySize + 4 + (Get<uint8_t>(NodeNo, 11) ? 6 : 0);
    const int32_t first = 18 + Get<uint16_t>(NodeNo, 16);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < count; ++i) out.push_back(Get<int32_t>(NodeNo, first + i * entrySize + keySize));
    return out;
  }
  void SetChild(int32_t NodeNo, int32_t EntryNo, int32_t ChildNo) {
    const int32_t keySize = Get<uint16_t>(NodeNo, 12);
    const int32_t entrySize = keySize + 4 + (Get<uint8_t>(NodeNo, 11) ? 6 : 0);
    Set<int32_t>(NodeNo, 18 + Get<uint16_t>(NodeNo, 16) + EntryNo * entrySize + keySize, ChildNo);
  }
  // The 6-byte record address of a leaf entry.
  uint8_t* Reference(int32_t LeafNo, int32_t EntryNo) {
    const int32_t keySize = Get<uint16_t>(LeafNo, 12);
    const int32_t entrySize = keySize + 6 + (Get<uint8_t>(LeafNo, 11) ? 6 : 0);
    return Page(LeafNo) + VLMPageHeaderSize + 18 + Get<uint16_t>(LeafNo, 16) + EntryNo * entrySize + keySize;
  }
  int32_t EntryCount(int32_t PageNo) { return Get<uint16_t>(PageNo, 14); }
  // Puts a copy of a leaf's entry, key and address, in place of another.
  void CopyEntry(int32_t LeafNo, int32_t From, int32_t To) {
    const int32_t keySize = Get<uint16_t>(LeafNo, 12);
    std::memcpy(Reference(LeafNo, To) - keySize, Reference(LeafNo, From) - keySize, keySize + 6);
  }
  void SetLeft(int32_t PageNo, int32_t Value) { Set<int32_t>(PageNo, 2, Value); }
  void SetRight(int32_t PageNo, int32_t Value) { Set<int32_t>(PageNo, 6, Value); }
  void Cut(int64_t Size) { FBytes.resize(static_cast<size_t>(Size)); }

private:
  std::string FPath;
  std::vector<uint8_t> FBytes;
  TVLMDBHeader FHeader{};
};

// The peak resident memory of this process in KB since the last reset
// (VmHWM), -1 when the system does not say.
int64_t PeakResidentKB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

// Lets the peak start again from what is resident now.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

class DiskTableDamage : public ::testing::Test {
protected:
  static constexpr int kRows = 3016;

  // Table T (ID autoincrement, A integer) with index IX_A on A, kRows rows
  // committed at once; the index root page number is kept.
  static void SetUpTestSuite() {
    FDir = new quvtest::TempDir;
    FPristine = FDir->File("pristine.vlm");
    DiskTableDb d(FPristine, false, true);
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "ID", aftAutoInc);
    quvtest::AddColumn(fields, "A", aftInteger);
    TVLMIndexDefs indexes;
    quvtest::AddIndexDef(indexes, "IX_A", {"A"});
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Create(fields, indexes);
    c.Open();
    d.session->StartTransaction();
    for (int i = 0; i < kRows; ++i) ASSERT_TRUE(c.Insert({{1, (i * 7919) % kRows}}));
    d.session->Commit(false);
    FIndexRoot = c.IndexDefs.GetIndexDefByName("IX_A")->RootPageNo;
  }
  static void TearDownTestSuite() { delete FDir; }

  void SetUp() override {
    path = dir.File("t.vlm");
    std::filesystem::copy_file(FPristine, path);
  }

  // Walks T in physical order and then by IX_A, forward or back, giving up
  // after ten times the rows: the error raised (0: none) and the rows seen.
  int32_t Walk(bool Forward, int64_t& Rows, int64_t* Count = nullptr) {
    Rows = 0;
    DiskTableDb d(path);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    return CodeOf([&] {
      c.Open();
      if (Count) *Count = c.Count();
      for (const char* index : {"", "IX_A"}) {
        c.SetIndexName(index);
        if (Forward) c.InternalFirst(); else c.InternalLast();
        while (Rows < 10 * kRows && c.Step(Forward ? grmNext : grmPrior) == grrOK) ++Rows;
      }
    });
  }

  // Opens T in a process of its own: the error raised (0: none) and how far
  // the peak resident memory rose over the open, in KB.
  int32_t OpenInOwnProcess(int64_t& PeakRiseKB) {
    int fd[2];
    if (pipe(fd) != 0) return -1;
    int64_t result[2] = {-1, -1};
    const int rc = quvtest::InChild([&]() -> int {
      close(fd[0]);
      ResetPeakResident();
      const int64_t before = PeakResidentKB();
      DiskTableDb d(path);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      const int64_t sent[2] = {CodeOf([&] { c.Open(); }), PeakResidentKB() - before};
      return write(fd[1], sent, sizeof sent) == sizeof sent ? 0 : 1;
    });
    close(fd[1]);
    if (rc != 0 || read(fd[0], result, sizeof result) != sizeof result) result[0] = -1;
    close(fd[0]);
    PeakRiseKB = result[1];
    return static_cast<int32_t>(result[0]);
  }

  inline static quvtest::TempDir* FDir = nullptr;
  inline static std::string FPristine;
  inline static int32_t FIndexRoot = -1;
  quvtest::TempDir dir;
  std::string path;
};

TEST_F(DiskTableDamage, UndamagedFileWalksEveryRowBothWays) {
  for (const bool forward : {true, false}) {
    int64_t rows = 0, count = 0;
    EXPECT_EQ(Walk(forward, rows, &count), 0);
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(rows, 2 * kRows);
  }
}

// A file that lost its tail (a power cut while it grew, a short copy) was
// read as if the missing pages were zeros: the table opened empty while its
// count still said every row was there.
TEST_F(DiskTableDamage, CutTailRaisesReadError) {
  const FileImage pristine(FPristine);
  const int32_t used = pristine.Header().LastUsedPageNo + 1;
  const int64_t pageSize = pristine.Header().PageSize;
  for (const int32_t keep : {used - 1, used - used / 4, used / 2}) {
    std::filesystem::copy_file(FPristine, path, std::filesystem::copy_options::overwrite_existing);
    FileImage f(path);
    f.Cut(kFirstPageOffset + keep * pageSize + pageSize / 3);  // a torn page at the end too
    f.Save();
    int64_t rows = 0;
    EXPECT_EQ(Walk(true, rows), 20299) << "pages kept: " << keep << " of " << used << ", rows read: " << rows;
  }
}

// A page list that names a page which is not a record page of the table
// ended the scan there, as if the table ended.
TEST_F(DiskTableDamage, WrongPageTypeInPageListRaises) {
  const FileImage pristine(FPristine);
  FileImage probe(FPristine);
  std::vector<int32_t> recordPages;
  for (int32_t p = 0; p <= pristine.Header().LastUsedPageNo; ++p)
    if (probe.PageHeader(p).PageType == ptTableRecord) recordPages.push_back(p);
  ASSERT_GE(recordPages.size(), 3u);
  struct Case {
    const char* name;
    int32_t pageNo;
    uint16_t type;
  };
  const Case cases[] = {
      {"first record page is an index page", recordPages.front(), ptTableIndex},
      {"a middle record page is a BLOB page", recordPages[recordPages.size() / 2], ptTableBlob},
      {"last record page is an empty page", recordPages.back(), ptEmpty},
  };
  for (const Case& c : cases) {
    std::filesystem::copy_file(FPristine, path, std::filesystem::copy_options::overwrite_existing);
    FileImage f(path);
    std::memcpy(f.Page(c.pageNo) + offsetof(TVLMDiskPageHeader, PageType), &c.type, sizeof c.type);
    f.Save();
    for (const bool forward : {true, false}) {
      int64_t rows = 0;
      EXPECT_EQ(Walk(forward, rows), 20153) << c.name << (forward ? ", forward" : ", back") << ", rows: " << rows;
    }
  }
}

// Index links that lead back along a level or up the tree made an index
// walk run for ever, and so did an entry that names another row: the next
// step went on from that row's own place in the index, and came round to
// the damaged entry again (or, for a row filed further on, skipped every
// row between). Every one of them now stops with 20026 before the walk has
// seen more rows than the table holds.
TEST_F(DiskTableDamage, CircularIndexLinksRaise20026) {
  FileImage probe(FPristine);
  ASSERT_EQ(probe.Get<uint8_t>(FIndexRoot, 1), 0) << "the index needs a node above its leaves";
  const std::vector<int32_t> leaves = probe.Children(FIndexRoot);
  ASSERT_GE(leaves.size(), 4u);
  const int32_t first = leaves.front(), second = leaves[1], last = leaves.back();
  struct Case {
    const char* name;
    bool forward;
    std::function<void(FileImage&)> damage;
  };
  const Case cases[] = {
      {"a leaf links on to the first leaf", true, [&](FileImage& f) { f.SetRight(second, first); }},
      {"a leaf links on to itself", true, [&](FileImage& f) { f.SetRight(second, second); }},
      {"a leaf links on past its neighbour", true, [&](FileImage& f) { f.SetRight(first, leaves[2]); }},
      {"a leaf links back to the last leaf", false, [&](FileImage& f) { f.SetLeft(leaves[leaves.size() - 2], last); }},
      {"the root names itself as first child", true, [&](FileImage& f) { f.SetChild(FIndexRoot, 0, FIndexRoot); }},
      {"the root names itself as a later child", true, [&](FileImage& f) { f.SetChild(FIndexRoot, 1, FIndexRoot); }},
      {"the root names the first leaf twice", true, [&](FileImage& f) { f.SetChild(FIndexRoot, 1, first); }},
      {"an entry names a row filed further back", true,
       [&](FileImage& f) { std::memcpy(f.Reference(last, 0), f.Reference(first, 0), 6); }},
      {"an entry names a row filed further on, walked back", false,
       [&](FileImage& f) { std::memcpy(f.Reference(first, 1), f.Reference(last, f.EntryCount(last) - 1), 6); }},
      {"an entry names a row filed further on", true,
       [&](FileImage& f) { std::memcpy(f.Reference(second, 0), f.Reference(last, f.EntryCount(last) - 1), 6); }},
  };
  for (const Case& c : cases) {
    std::filesystem::copy_file(FPristine, path, std::filesystem::copy_options::overwrite_existing);
    FileImage f(path);
    c.damage(f);
    f.Save();
    int64_t rows = 0;
    EXPECT_EQ(Walk(c.forward, rows), 20026) << c.name << ", rows: " << rows;
    EXPECT_LT(rows, 2 * kRows) << c.name;
  }
}

// Two entries for one row, key and address alike. A step goes on from the
// row's place, found again by its key; when that found the first of the two,
// the step came back to the same row, or to the rows between, for ever. Which
// of the two a search finds is the search's own affair: the walk either stops
// with 20026 or ends, short of the row whose entry was overwritten.
TEST_F(DiskTableDamage, TwoEntriesForOneRowEndTheWalk) {
  FileImage probe(FPristine);
  const int32_t leaf = probe.Children(FIndexRoot)[1];
  ASSERT_GE(probe.EntryCount(leaf), 6);
  struct Case {
    const char* name;
    bool forward;
    int32_t from, to;
  };
  const Case cases[] = {
      {"neighbours, walked on", true, 3, 4},         {"neighbours, walked on (the later one)", true, 4, 3},
      {"neighbours, walked back", false, 4, 3},      {"neighbours, walked back (the earlier one)", false, 3, 4},
      {"further on in the leaf", true, 0, 5},        {"further back in the leaf", false, 5, 0},
      {"further on, walked back", false, 0, 5},      {"further back, walked on", true, 5, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::copy_file(FPristine, path, std::filesystem::copy_options::overwrite_existing);
    FileImage f(path);
    f.CopyEntry(leaf, c.from, c.to);
    f.Save();
    int64_t rows = 0;
    const int32_t code = Walk(c.forward, rows);
    EXPECT_TRUE(code == 0 || code == 20026) << c.name << ": " << code;
    EXPECT_LT(rows, 2 * kRows) << c.name;
  }
}

// A metadata file whose header claims the largest plain size an open
// accepts (1,024 times what the file's pages hold) made the open allocate and
// zero that much before it found the content shorter, seconds and up to 2 GB
// for a file of a few MB. The open is refused with the same error, and its
// peak memory stays within a few MB of what the sound file's open costs.
TEST_F(DiskTableDamage, HugeRecordedSizeIsRefusedBeforeItCostsMemory) {
  int64_t soundKB = -1;
  ASSERT_EQ(OpenInOwnProcess(soundKB), 0);
  FileImage f(path);
  int32_t metadata = -1;
  for (int32_t p = 0; p <= f.Header().LastUsedPageNo && metadata < 0; ++p)
    if (f.PageHeader(p).PageType == ptTableMetaData) metadata = p;
  ASSERT_GE(metadata, 0);
  ASSERT_EQ(f.Get<uint8_t>(metadata, 0), VLMInternalFileHeaderSize);
  ASSERT_EQ(f.Get<uint8_t>(metadata, 9), acaZLIB);
  const int64_t capacity = int64_t{f.Header().TotalPageCount} * (f.Header().PageSize - VLMPageHeaderSize);
  const int64_t claim = std::min<int64_t>(capacity * 1024, std::numeric_limits<int32_t>::max());
  f.Set<int32_t>(metadata, 5, static_cast<int32_t>(claim));
  f.Save();
  int64_t damagedKB = -1;
  EXPECT_EQ(OpenInOwnProcess(damagedKB), 20189);
  ASSERT_GE(soundKB, 0) << "the system does not report peak memory";
  EXPECT_LT(damagedKB, soundKB + 16 * 1024) << "a claim of " << claim / 1024 << " KB";
  std::printf("[ damage   ] a recorded size of %lld KB: the open's peak memory rose by %lld KB (the sound file's "
              "open: %lld KB)\n",
              static_cast<long long>(claim / 1024), static_cast<long long>(damagedKB),
              static_cast<long long>(soundKB));
}

}  // namespace
