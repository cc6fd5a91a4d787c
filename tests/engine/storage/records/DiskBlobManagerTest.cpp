#include "engine/storage/records/VLMDiskBlobManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/foundation/VLMStream.h"
#include "engine/storage/btree/VLMBTreePageIndex.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "engine/storage/schema/VLMBLOBValue.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "tests/engine/storage/file/FileWrites.h"
#include "tests/engine/storage/records/DiskBlobTestUtil.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"

using namespace vlm;
using quvtest::BlobFile;
using quvtest::CodeOf;
using quvtest::DataOf;
using quvtest::kBlobSession;
using quvtest::Pattern;

namespace {

constexpr int32_t kData = 1;  // BLOB column
constexpr int32_t kMemo = 2;  // CLOB column

// Records kept as memory records in a vector; the address is the index.
class FakeRecords : public TVLMBaseRecordManager {
public:
  std::vector<std::vector<uint8_t>> Rows;

  void Empty(int32_t) override { Rows.clear(); }
  bool AddRecord(int32_t, uint8_t* RecordBuffer, TVLMPageItemID& RecordID) override {
    Rows.emplace_back(RecordBuffer, RecordBuffer + RecordBufferSize);
    RecordID = {static_cast<int32_t>(Rows.size() - 1), 0};
    return true;
  }
  bool UpdateRecord(int32_t, uint8_t*, const TVLMPageItemID&) override { return false; }
  bool DeleteRecord(int32_t, TVLMPageItemID&) override { return false; }
  void GetRecordBuffer(int32_t, TVLMNavigationInfo& Nav) override {
    const size_t next = Nav.FirstPosition ? 0 : static_cast<size_t>(Nav.RecordID.PageNo) + 1;
    if (Nav.GetRecordMode != grmNext || next >= Rows.size()) {
      Nav.GetRecordResult = grrEOF;
      return;
    }
    std::memcpy(Nav.RecordBuffer, Rows[next].data(), Rows[next].size());
    Nav.RecordID = {static_cast<int32_t>(next), 0};
    Nav.FirstPosition = Nav.LastPosition = false;
    Nav.GetRecordResult = grrOK;
  }
  int32_t CompareRecordID(const TVLMPageItemID&, const TVLMPageItemID&) override { return 0; }
  int64_t GetApproximateRecNo(int32_t, const TVLMPageItemID&) override { return 0; }
};

// What the table sees of a cursor's BLOB stream in the session layer: a
// stream that stages the value in the compressed BLOB stream a table opened,
// owning it and the stored form beneath it.
class StagingStream : public TVLMStream, public IVLMStagedBLOBStream {
public:
  StagingStream(std::unique_ptr<TVLMStream> Value, std::unique_ptr<plat::os::TStream> Stored)
      : FStored(std::move(Stored)), FValue(std::move(Value)) {}
  int32_t Read(void* Buffer, int32_t Count) override { return FValue->Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override {
    SetModified(true);
    return FValue->Write(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FValue->Seek(Offset, Origin); }
  void SetSize(int64_t NewSize) override {
    SetModified(true);
    FValue->SetSize(NewSize);
  }
  int64_t GetSize() override { return FValue->Size(); }
  TVLMStream* TemporaryStream() const override { return FValue.get(); }

private:
  std::unique_ptr<plat::os::TStream> FStored;  // freed after the value over it
  std::unique_ptr<TVLMStream> FValue;
};

// A table of (ID integer, DATA blob, MEMO clob) on a database file.
struct BlobTable {
  BlobFile f;
  TVLMBaseFieldManager fm{nullptr};
  FakeRecords records;
  std::unique_ptr<TVLMDiskBlobManager> bm;
  int32_t usedWithoutIndex = 0;

  explicit BlobTable(uint16_t pageSize = 4096) : f(pageSize) {
    quvtest::FillColumns(fm.FieldDefs, {{"ID", aftInteger, 0}, {"DATA", aftBlob, 0}, {"MEMO", aftMemo, 0}});
    fm.RecalcFieldOffsets();
    records.RecordBufferSize = fm.FieldDefs.GetMemoryRecordBufferSize();
    usedWithoutIndex = f.UsedPages();
    Open();
    bm->CreateBlobPageIndex();
    f.pm.ApplyChanges(-2);
  }
  ~BlobTable() { EXPECT_EQ(bm->BlobCacheCount(), 0u); }
  void Open() { bm = std::make_unique<TVLMDiskBlobManager>(&f.pm, &fm, &records); }
  // A new manager on the stored metadata, as after the table was reopened.
  void Reopen() {
    TVLMMemoryStream meta;
    bm->SaveMetadata(meta);
    bm.reset();
    Open();
    meta.SetPosition(0);
    bm->LoadMetadata(meta);
  }
  void Commit() { f.pm.ApplyChanges(kBlobSession); }

  std::vector<uint8_t> NewRecord() const { return std::vector<uint8_t>(static_cast<size_t>(records.RecordBufferSize)); }

  // A stored form of exactly Size bytes, set as a modified value.
  void SetStored(std::vector<uint8_t>& rec, int32_t field, const std::vector<uint8_t>& stored) {
    TVLMPartialTemporaryBLOBDescriptor d{0, static_cast<int64_t>(stored.size()), static_cast<int64_t>(stored.size())};
    auto* p = const_cast<uint8_t*>(stored.data());
    bm->SetDirectBlobInfoFromRecordBuffer(kBlobSession, rec.data(), field, d, p);
  }
  // Stores a value of that stored size in a new record and commits.
  std::vector<uint8_t> StoreRecord(int64_t size, uint8_t seed = 1, int32_t field = kData) {
    auto rec = NewRecord();
    SetStored(rec, field, Pattern(size, seed));
    bm->WriteBlobs(kBlobSession, rec.data());
    TVLMPageItemID id{};
    records.AddRecord(kBlobSession, rec.data(), id);
    Commit();
    return rec;
  }
  // The stored form read back from the pages (the cache is dropped after).
  std::vector<uint8_t> Stored(std::vector<uint8_t>& rec, int32_t field = kData) {
    bm->ClearBlobInRecordBuffer(rec.data(), field, false);
    TVLMMemoryStream out;
    TVLMBLOBDescriptor d;
    bm->CopyBlobFromRecordBufferToStream(kBlobSession, rec.data(), field, d, out);
    bm->ClearBlobInRecordBuffer(rec.data(), field, false);
    return std::vector<uint8_t>(out.Buffer(), out.Buffer() + out.Size());
  }
  TVLMPageItemID Address(const std::vector<uint8_t>& rec, int32_t field = kData) const {
    return bm->GetBlobAddress(rec.data(), field);
  }
};

// A plain value written through a cursor's BLOB stream with the column's
// compression, handed to the manager as the cursor would.
void WriteThroughStream(BlobTable& t, std::vector<uint8_t>& rec, int32_t field, const std::vector<uint8_t>& plain,
                        TVLMCompressionAlgorithm algorithm) {
  TVLMBLOBDescriptor d;
  d.BlockSize = 4096;
  d.CompressionAlgorithm = algorithm;
  d.CompressionMode = 1;
  auto stored = std::make_unique<TVLMMemoryStream>();
  auto blob = std::make_unique<TVLMCompressedBLOBStream>(stored.get(), d, true);
  StagingStream local(std::move(blob), std::move(stored));
  if (!plain.empty()) local.Write(plain.data(), static_cast<int32_t>(plain.size()));
  local.SetModified(true);
  t.bm->CopyBlobFromStreamToRecordBuffer(rec.data(), field, &local);
}

std::vector<uint8_t> ReadThroughStream(BlobTable& t, std::vector<uint8_t>& rec, int32_t field,
                                       TVLMCompressionAlgorithm algorithm) {
  TVLMMemoryStream stored;
  TVLMBLOBDescriptor d;
  d.BlockSize = 4096;
  d.CompressionAlgorithm = algorithm;
  d.CompressionMode = 1;
  t.bm->CopyBlobFromRecordBufferToStream(kBlobSession, rec.data(), field, d, stored);
  t.bm->ClearBlobInRecordBuffer(rec.data(), field, false);
  stored.SetPosition(0);
  TVLMCompressedBLOBStream blob(&stored, d, false);
  std::vector<uint8_t> plain(static_cast<size_t>(blob.Size()));
  if (!plain.empty()) {
    EXPECT_EQ(blob.Read(plain.data(), static_cast<int32_t>(plain.size())), blob.Size());
  }
  return plain;
}

}  // namespace

TEST(DiskBlobManager, SizeRuleAndDeleteGivesEveryPageBack) {
  // Page data size 4056: up to 4031 stored bytes share a page.
  struct Case {
    int64_t size;
    bool large;
  };
  const Case cases[] = {{1, false}, {10, false}, {4031, false}, {4032, true}, {2 * 4056 - 32, true}, {300000, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.size);
    BlobTable t;
    const int32_t before = t.f.UsedPages();
    auto rec = t.StoreRecord(k.size, 5);
    const TVLMPageItemID a = t.Address(rec);
    EXPECT_GT(+a.PageNo, 0);
    EXPECT_EQ(+a.PageItemNo == VLMLargeBlobItemNo, k.large);
    EXPECT_FALSE(IsRecordFieldNull(rec.data(), kData));
    EXPECT_EQ(t.bm->BlobCacheCount(), 0u);
    EXPECT_EQ(t.bm->BlobPageIndex()->GetBlobPageAllocatedSpace(kBlobSession, +a.PageNo),
              k.large ? -1 : static_cast<int32_t>(k.size) + 22);
    EXPECT_GT(t.f.UsedPages(), before);

    t.Reopen();
    EXPECT_EQ(t.Stored(rec), Pattern(k.size, 5));

    t.bm->DeleteBlob(kBlobSession, rec.data(), kData);
    t.Commit();
    EXPECT_EQ(t.f.UsedPages(), before);
    EXPECT_EQ(t.bm->BlobPageIndex()->GetBlobPageAllocatedSpace(kBlobSession, +a.PageNo), -1);
  }
}

TEST(DiskBlobManager, SmallValuesShareAPageUntilItIsFull) {
  BlobTable t;
  std::vector<std::vector<uint8_t>> recs;
  // 1000 + 22 bytes each: three fit on a page of 4056 data bytes, a fourth
  // would reach PageDataSize - 2.
  for (uint8_t i = 0; i < 6; ++i) recs.push_back(t.StoreRecord(1000, i));
  const int32_t first = t.Address(recs[0]).PageNo;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(+t.Address(recs[i]).PageNo, first);
  for (int i = 3; i < 6; ++i) EXPECT_NE(+t.Address(recs[i]).PageNo, first);
  EXPECT_EQ(t.bm->BlobPageIndex()->GetBlobPageAllocatedSpace(kBlobSession, first), 3 * 1022);
  for (uint8_t i = 0; i < 6; ++i) EXPECT_EQ(t.Stored(recs[i]), Pattern(1000, i));

  // The room of a deleted middle entry is used again; the entry behind it
  // moved down and keeps its item number.
  t.bm->DeleteBlob(kBlobSession, recs[1].data(), kData);
  t.Commit();
  EXPECT_EQ(t.bm->BlobPageIndex()->GetBlobPageAllocatedSpace(kBlobSession, first), 2 * 1022);
  EXPECT_EQ(t.Stored(recs[2]), Pattern(1000, 2));
  auto again = t.StoreRecord(1000, 42);
  EXPECT_EQ(+t.Address(again).PageNo, first);
  EXPECT_EQ(+t.Address(again).PageItemNo, 3);  // count 2, item 2 taken
  EXPECT_EQ(t.Stored(again), Pattern(1000, 42));
  EXPECT_EQ(t.Stored(recs[2]), Pattern(1000, 2));
}

// Small values sharing pages that the cache holds, read while no change
// was under way: deleting one from each of two pages reads nothing back at
// the commit, for each page kept its image before the delete touched it,
// and the journal holds what the file held.
TEST(DiskBlobManager, DeletesFromCachedSharedPagesReadNothingBackAtTheirCommit) {
  if (quvtest::ReadCalls() < 0) GTEST_SKIP() << "no per-process I/O counts";
  BlobTable t;
  std::vector<std::vector<uint8_t>> recs;
  // Three to a page.
  for (uint8_t i = 0; i < 6; ++i) recs.push_back(t.StoreRecord(1000, i));
  // The file opened anew: nothing of it is cached or kept.
  const std::string path = t.f.dir.File("blobs.quv");
  t.f.pm.CloseDatabase();
  bool readOnly = false, repair = false, multiUser = false;
  t.f.pm.OpenDatabase(path, {}, readOnly, repair, false, multiUser);
  t.Reopen();
  // A commit first (to a page of its own), so that its header is kept.
  auto extra = t.StoreRecord(1000, 9);
  for (const uint8_t i : {0, 5}) EXPECT_EQ(t.Stored(recs[i]), Pattern(1000, i));
  quvtest::TJournalImages images(path);
  {
    const quvtest::TObserving observing(&images);
    const int64_t before = quvtest::ReadCalls();
    t.bm->DeleteBlob(kBlobSession, recs[1].data(), kData);
    t.bm->DeleteBlob(kBlobSession, recs[4].data(), kData);
    t.Commit();
    const int64_t reads = quvtest::ReadCalls() - before - images.Reads;
    EXPECT_EQ(reads, quvtest::CountingReads());
  }
  EXPECT_GE(images.Images, 2);
  EXPECT_EQ(images.Differing, 0);
  for (const uint8_t i : {0, 2, 3, 5}) EXPECT_EQ(t.Stored(recs[i]), Pattern(1000, i));
  EXPECT_EQ(t.Stored(extra), Pattern(1000, 9));
}

TEST(DiskBlobManager, CompressedAndPlainValuesRoundTripThroughStreams) {
  struct Case {
    TVLMCompressionAlgorithm algorithm;
    size_t size;
  };
  const Case cases[] = {{acaNone, 10}, {acaZLIB, 10}, {acaZLIB, 50000}, {acaNone, 20000}, {acaBZIP, 9000}, {acaPPM, 7000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.size);
    BlobTable t;
    std::vector<uint8_t> plain(k.size);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>("ledger "[i % 7] + i / 4000);
    auto rec = t.NewRecord();
    WriteThroughStream(t, rec, kMemo, plain, k.algorithm);
    const TVLMDiskBLOBCache* c = t.bm->GetBlobCache(rec.data(), kMemo);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Modified);
    EXPECT_EQ(c->UncompressedSize, static_cast<int64_t>(k.size));
    if (k.algorithm != acaNone && k.size > 1000) {
      EXPECT_LT(c->DataSize(), static_cast<int64_t>(k.size));
    }
    t.bm->WriteBlobs(kBlobSession, rec.data());
    t.Commit();
    EXPECT_EQ(t.bm->BlobCacheCount(), 0u);
    t.Reopen();
    EXPECT_EQ(ReadThroughStream(t, rec, kMemo, k.algorithm), plain);
  }
}

TEST(DiskBlobManager, WritingAnEmptyValueDeletesTheOldOne) {
  BlobTable t;
  const int32_t before = t.f.UsedPages();
  auto rec = t.StoreRecord(20000);
  WriteThroughStream(t, rec, kData, {}, acaZLIB);
  EXPECT_TRUE(IsRecordFieldNull(rec.data(), kData));
  t.bm->WriteBlob(kBlobSession, rec.data(), kData);
  t.Commit();
  EXPECT_EQ(+t.Address(rec).PageNo, -1);
  EXPECT_EQ(+t.Address(rec).PageItemNo, 65535);
  EXPECT_TRUE(IsRecordFieldNull(rec.data(), kData));
  EXPECT_EQ(t.bm->BlobCacheCount(), 0u);
  EXPECT_EQ(t.f.UsedPages(), before);
  TVLMBLOBDescriptor d;
  d.NumBlocks = 5;
  TVLMMemoryStream out;
  t.bm->CopyBlobFromRecordBufferToStream(kBlobSession, rec.data(), kData, d, out);
  EXPECT_EQ(+d.NumBlocks, 0);
  EXPECT_EQ(out.Size(), 0);
}

TEST(DiskBlobManager, ReplacingAValueFreesTheOldPages) {
  BlobTable t;
  auto rec = t.StoreRecord(100000, 1);
  const int32_t withLarge = t.f.UsedPages();
  t.SetStored(rec, kData, Pattern(50, 2));
  t.bm->WriteBlob(kBlobSession, rec.data(), kData);
  t.Commit();
  EXPECT_NE(+t.Address(rec).PageItemNo, VLMLargeBlobItemNo);
  EXPECT_LT(t.f.UsedPages(), withLarge);
  EXPECT_EQ(t.Stored(rec), Pattern(50, 2));
}

TEST(DiskBlobManager, MissingSharedEntryIsAnErrorNotAnEmptyValue) {
  BlobTable t;
  auto rec = t.StoreRecord(30, 1);
  auto other = t.StoreRecord(30, 2);  // keeps the page alive
  auto copy = rec;
  t.bm->DeleteBlob(kBlobSession, copy.data(), kData);
  t.Commit();
  TVLMBLOBDescriptor d;
  TVLMMemoryStream out;
  EXPECT_EQ(CodeOf([&] { t.bm->CopyBlobFromRecordBufferToStream(kBlobSession, rec.data(), kData, d, out); }),
            20171);
  TVLMPartialTemporaryBLOBDescriptor pd{};
  uint8_t* p = nullptr;
  EXPECT_EQ(CodeOf([&] { t.bm->GetDirectBlobInfoFromRecordBuffer(kBlobSession, rec.data(), kData, pd, p); }),
            20171);
  // No half-read entry is left behind to answer the next read.
  EXPECT_EQ(t.bm->GetBlobCache(rec.data(), kData), nullptr);
  EXPECT_EQ(t.bm->BlobCacheCount(), 0u);
  EXPECT_EQ(CodeOf([&] { t.bm->DeleteBlob(kBlobSession, rec.data(), kData); }), 20171);
  EXPECT_EQ(t.Stored(other), Pattern(30, 2));
}

TEST(DiskBlobManager, CacheEntriesAndTheirReferences) {
  BlobTable t;
  auto rec = t.StoreRecord(100);
  t.bm->ReadBlob(kBlobSession, rec.data(), kData);
  TVLMDiskBLOBCache* c = t.bm->GetBlobCache(rec.data(), kData);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->Modified);
  EXPECT_EQ(DataOf(*c), Pattern(100));
  // A second read keeps the entry.
  t.bm->ReadBlob(kBlobSession, rec.data(), kData);
  EXPECT_EQ(t.bm->GetBlobCache(rec.data(), kData), c);

  // A copy of the buffer names the same entry until it is freed; the
  // reference then reads as none.
  auto copy = rec;
  t.bm->ClearBlobInRecordBuffer(rec.data(), kData, false);
  EXPECT_EQ(t.bm->GetBlobCache(copy.data(), kData), nullptr);
  EXPECT_EQ(t.bm->BlobCacheCount(), 0u);

  // A modified entry survives a clear and is dropped by a forced one.
  t.SetStored(rec, kData, Pattern(20, 3));
  t.bm->ClearBlobInRecordBuffer(rec.data(), kData, false);
  ASSERT_NE(t.bm->GetBlobCache(rec.data(), kData), nullptr);
  EXPECT_EQ(CodeOf([&] { t.bm->CheckBlobCacheReleased(); }), 20150);
  t.bm->ClearBlobInRecordBuffer(rec.data(), kData, true);
  EXPECT_EQ(t.bm->GetBlobCache(rec.data(), kData), nullptr);
  EXPECT_EQ(CodeOf([&] { t.bm->CheckBlobCacheReleased(); }), 0);

  // Nothing happens for a missing buffer; other columns are refused.
  t.bm->ClearBlobInRecordBuffer(nullptr, kData, true);
  EXPECT_EQ(CodeOf([&] { t.bm->ReadBlob(kBlobSession, rec.data(), 0); }), 20161);
  EXPECT_EQ(CodeOf([&] { t.bm->ReadBlob(kBlobSession, rec.data(), 3); }), 20161);
}

TEST(DiskBlobManager, DirectDataCopiesTheStoredForm) {
  BlobTable t;
  auto rec = t.NewRecord();
  WriteThroughStream(t, rec, kData, std::vector<uint8_t>(30000, 'x'), acaZLIB);
  t.bm->WriteBlob(kBlobSession, rec.data(), kData);
  t.Commit();

  TVLMPartialTemporaryBLOBDescriptor d{};
  uint8_t* p = nullptr;
  t.bm->GetDirectBlobInfoFromRecordBuffer(kBlobSession, rec.data(), kData, d, p);
  const TVLMDiskBLOBCache* c = t.bm->GetBlobCache(rec.data(), kData);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(p, c->BlobData);
  EXPECT_EQ(+d.UncompressedSize, 30000);
  EXPECT_EQ(+d.CompressedSize, c->DataSize());
  EXPECT_GT(+d.NumBlocks, 0);

  auto target = t.NewRecord();
  t.bm->SetDirectBlobInfoFromRecordBuffer(kBlobSession, target.data(), kMemo, d, p);
  t.bm->ClearBlobInRecordBuffer(rec.data(), kData, false);
  EXPECT_FALSE(IsRecordFieldNull(target.data(), kMemo));
  t.bm->WriteBlobs(kBlobSession, target.data());
  t.Commit();
  EXPECT_EQ(ReadThroughStream(t, target, kMemo, acaZLIB), std::vector<uint8_t>(30000, 'x'));

  // A null column hands out nothing; an empty stored form makes it null.
  auto none = t.NewRecord();
  SetRecordFieldNull(none.data(), kData, true);
  t.bm->GetDirectBlobInfoFromRecordBuffer(kBlobSession, none.data(), kData, d, p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(+d.CompressedSize, 0);
  TVLMPartialTemporaryBLOBDescriptor empty{0, 0, 0};
  t.bm->SetDirectBlobInfoFromRecordBuffer(kBlobSession, target.data(), kMemo, empty, p);
  EXPECT_TRUE(IsRecordFieldNull(target.data(), kMemo));
  t.bm->ClearBlobInRecordBuffer(target.data(), kMemo, true);
}

TEST(DiskBlobManager, EmptyAndDeleteFreeEveryPage) {
  BlobTable t;
  const int32_t withIndex = t.f.UsedPages();
  for (int64_t size : {10, 2000, 4031, 4032, 70000}) {
    auto rec = t.StoreRecord(size, static_cast<uint8_t>(size), kData);
    t.SetStored(rec, kMemo, Pattern(size / 2 + 1));
    t.bm->WriteBlobs(kBlobSession, rec.data());
    t.records.Rows.back() = rec;
    t.Commit();
  }
  EXPECT_GT(t.f.UsedPages(), withIndex + 20);
  t.bm->Empty(kBlobSession);
  t.Commit();
  EXPECT_EQ(t.f.UsedPages(), withIndex);
  int32_t pageNo = -1;
  EXPECT_FALSE(t.bm->BlobPageIndex()->FindPageForNewBlob(kBlobSession, 10, pageNo));

  t.records.Rows.clear();
  t.StoreRecord(100);
  t.bm->Delete(kBlobSession);
  t.Commit();
  EXPECT_EQ(t.f.UsedPages(), t.usedWithoutIndex);
}

TEST(DiskBlobManager, FullPageInTheIndexIsRefused) {
  BlobTable t;
  auto rec = t.StoreRecord(100);
  // The page's only entry claims nearly all of the page; the index still
  // counts 122 bytes.
  TVLMPage* page = t.f.pm.GetPage(kBlobSession, t.Address(rec).PageNo, ptTableBlob, true);
  const int64_t claimed = page->PageDataSize() - 2 - 22 - 8;
  std::memcpy(page->PageData() + 2 + 6, &claimed, 8);
  page->SetIsDirty(true);
  t.f.pm.PutPage(page);
  auto next = t.NewRecord();
  t.SetStored(next, kData, Pattern(100));
  std::string message;
  EXPECT_EQ(CodeOf([&] { t.bm->WriteBlob(kBlobSession, next.data(), kData); }, &message), 20290);
  EXPECT_NE(message.find("Page is full: BlobCount=1, BlobOffset=4048, BlobSize=122, PageDataSize=4056, "
                         "SizeInBlobPageIndex=122"),
            std::string::npos)
      << message;
  t.bm->ClearBlobInRecordBuffer(next.data(), kData, true);
}

// ------------------------------------------------- item 255 of older files

namespace {

template <class T>
void PokeAt(BlobFile& f, int32_t pageNo, int at, T value) {
  TVLMPage* page = f.pm.GetPage(kBlobSession, pageNo, ptTableBlob, true);
  std::memcpy(page->PageData() + at, &value, sizeof value);
  page->SetIsDirty(true);
  f.pm.PutPage(page);
}

void SetAddress(BlobTable& t, std::vector<uint8_t>& rec, TVLMPageItemID a) {
  std::memcpy(rec.data() + t.fm.FieldDefs.GetFieldDef(kData)->MemoryOffset, &a, sizeof a);
}

}  // namespace

TEST(DiskBlobManager, Item255ReadsAndDeletesEitherForm) {
  for (const int64_t size : {40, 9000}) {
    SCOPED_TRACE(size);
    BlobTable t;
    const int32_t before = t.f.UsedPages();
    auto rec = t.StoreRecord(size, 7);
    TVLMPageItemID a = t.Address(rec);
    if (a.PageItemNo != VLMLargeBlobItemNo) PokeAt<uint16_t>(t.f, a.PageNo, 2, 255);
    a.PageItemNo = 255;
    SetAddress(t, rec, a);
    t.Commit();
    EXPECT_EQ(t.Stored(rec), Pattern(size, 7));
    t.bm->DeleteBlob(kBlobSession, rec.data(), kData);
    t.Commit();
    EXPECT_EQ(t.f.UsedPages(), before);
  }
}

TEST(DiskBlobManager, Item255EntryNeverFreesPagesNamedInItsData) {
  // A shared entry 255 whose bytes, read as the first page of a value with
  // pages of its own, pass a size plausibility test and point at the page
  // list of another value: deleting the entry must not free those pages.
  BlobTable t;
  auto victim = t.StoreRecord(600000, 3);
  const TVLMLargeBlobLayout v = TVLMLargeBlob(&t.f.pm, kBlobSession).Inspect(t.Address(victim).PageNo);

  auto rec = t.StoreRecord(8, 0);
  const int32_t p = t.Address(rec).PageNo;
  // The entry at page data offset 2: item, NumBlocks, DataSize (8: read
  // across, 8 << 16 bytes over 130 pages), UncompressedSize (its top 16
  // bits: the list page), data (list offset, page count).
  PokeAt<uint16_t>(t.f, p, 2, 255);
  PokeAt<int64_t>(t.f, p, 16, int64_t{v.Locator.ListPageNo} << 48);
  PokeAt<uint16_t>(t.f, p, 24, 0);
  PokeAt<uint16_t>(t.f, p, 26, v.Locator.ListOffset);
  PokeAt<int32_t>(t.f, p, 28, 130);
  SetAddress(t, rec, {p, 255});
  t.Commit();
  ASSERT_LT((130 - 2) * 4056, 8 << 16);
  ASSERT_LT(8 << 16, 130 * 4056);

  const int32_t before = t.f.UsedPages();
  t.bm->DeleteBlob(kBlobSession, rec.data(), kData);
  t.Commit();
  EXPECT_EQ(t.f.UsedPages(), before - 1);  // only the emptied shared page
  EXPECT_EQ(t.Stored(victim), Pattern(600000, 3));
}

TEST(DiskBlobManager, EmptyWalksTheRecordsOfADiskTable) {
  BlobFile f;
  TVLMBaseFieldManager fm{nullptr};
  quvtest::FillColumns(fm.FieldDefs, {{"ID", aftInteger, 0}, {"DATA", aftBlob, 0}, {"MEMO", aftMemo, 0}});
  fm.RecalcFieldOffsets();
  TVLMDiskRecordManager records(&f.pm, &fm, nullptr, 77);
  records.Init(fm.FieldDefs.GetMemoryRecordBufferSize(), fm.FieldDefs.GetDiskRecordBufferSize(),
               fm.FieldDefs.GetCount());
  records.CreateRecordPageIndex();
  TVLMDiskBlobManager bm(&f.pm, &fm, &records);
  bm.CreateBlobPageIndex();
  f.pm.ApplyChanges(-2);
  const int32_t base = f.UsedPages();

  std::vector<TVLMPageItemID> ids;
  for (int32_t i = 0; i < 40; ++i) {
    std::vector<uint8_t> rec(static_cast<size_t>(records.RecordBufferSize));
    const auto stored = Pattern(1 + i * 397, static_cast<uint8_t>(i));
    TVLMPartialTemporaryBLOBDescriptor d{0, static_cast<int64_t>(stored.size()), static_cast<int64_t>(stored.size())};
    auto* p = const_cast<uint8_t*>(stored.data());
    bm.SetDirectBlobInfoFromRecordBuffer(kBlobSession, rec.data(), i % 2 ? kData : kMemo, d, p);
    SetRecordFieldNull(rec.data(), i % 2 ? kMemo : kData, true);
    bm.WriteBlobs(kBlobSession, rec.data());
    TVLMPageItemID id{};
    ASSERT_TRUE(records.AddRecord(kBlobSession, rec.data(), id));
    ids.push_back(id);
  }
  f.pm.ApplyChanges(kBlobSession);
  EXPECT_GT(f.UsedPages(), base + 40);

  // A record read back from its page carries the address only.
  std::vector<uint8_t> rec(static_cast<size_t>(records.RecordBufferSize));
  TVLMNavigationInfo nav;
  nav.GetRecordMode = grmCurrent;
  nav.RecordID = ids[25];
  nav.RecordBuffer = rec.data();
  records.GetRecordBuffer(kBlobSession, nav);
  ASSERT_EQ(nav.GetRecordResult, grrOK);
  TVLMMemoryStream out;
  TVLMBLOBDescriptor d;
  bm.CopyBlobFromRecordBufferToStream(kBlobSession, rec.data(), kData, d, out);
  EXPECT_EQ(std::vector<uint8_t>(out.Buffer(), out.Buffer() + out.Size()), Pattern(1 + 25 * 397, 25));
  bm.ClearBlobInRecordBuffer(rec.data(), kData, false);

  bm.Empty(kBlobSession);
  records.Empty(kBlobSession);
  f.pm.ApplyChanges(kBlobSession);
  EXPECT_EQ(f.UsedPages(), base);
}

TEST(DiskBlobManager, UnmodifiedValuesAreNotWritten) {
  BlobTable t;
  auto rec = t.StoreRecord(500, 4);
  const TVLMPageItemID stored = t.Address(rec);
  // A value read for a cursor is cached but not written again.
  t.bm->ReadBlob(kBlobSession, rec.data(), kData);
  t.bm->WriteBlobs(kBlobSession, rec.data());
  EXPECT_EQ(std::memcmp(&stored, rec.data() + t.fm.FieldDefs.GetFieldDef(kData)->MemoryOffset, 6), 0);
  EXPECT_NE(t.bm->GetBlobCache(rec.data(), kData), nullptr);
  t.bm->ClearBlobInRecordBuffer(rec.data(), kData, false);
  // A cursor stream that was not written to leaves the column alone.
  TVLMBLOBDescriptor d;
  auto under = std::make_unique<TVLMMemoryStream>();
  auto blob = std::make_unique<TVLMCompressedBLOBStream>(under.get(), d, true);
  StagingStream local(std::move(blob), std::move(under));
  t.bm->CopyBlobFromStreamToRecordBuffer(rec.data(), kData, &local);
  EXPECT_EQ(t.bm->GetBlobCache(rec.data(), kData), nullptr);
  EXPECT_FALSE(IsRecordFieldNull(rec.data(), kData));
  EXPECT_EQ(t.Stored(rec), Pattern(500, 4));
}
