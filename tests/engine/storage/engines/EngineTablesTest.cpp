// What every engine (MEMORY, TEMP, disk) does alike with records and BLOB
// values, run on each: the table object's operations as the cursor layer
// calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/TableScanTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::ScanTable;
using quvtest::TableKind;

namespace {

constexpr int32_t kBlob = 2;  // the column B

class EngineTables : public ::testing::TestWithParam<TableKind> {
protected:
  ScanTable t{GetParam(), nullptr, true};

  // Reads the stored record at Address into the cursor's buffer.
  void ReadAt(const TVLMPageItemID& Address) {
    t.Cursor.CurrentRecordID = Address;
    ASSERT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmCurrent), grrOK);
  }
  // Changes X of the record at Address as the cursor layer's edit does.
  bool Update(const TVLMPageItemID& Address, int32_t X) {
    ReadAt(Address);
    t.Cursor.EditRecordBuffer = t.Cursor.AllocateRecordBuffer();
    std::memcpy(t.Cursor.EditRecordBuffer, t.Cursor.CurrentRecordBuffer,
                static_cast<size_t>(t.Cursor.RecordBufferSize));
    SetRecordFieldData(0, t.Defs(), &X, t.Cursor.CurrentRecordBuffer);
    const bool changed = t.Table->UpdateRecord(&t.Cursor);
    t.Cursor.FreeRecordBuffer(t.Cursor.EditRecordBuffer);
    return changed;
  }
  bool Delete(const TVLMPageItemID& Address) {
    ReadAt(Address);
    return t.Table->DeleteRecord(&t.Cursor);
  }
  // Inserts a record X = Id with the BLOB value (NULL when empty).
  void InsertWithBlob(int32_t Id, const std::string& Value) {
    t.Cursor.InternalInitRecord(t.Cursor.CurrentRecordBuffer, true);
    SetRecordFieldData(0, t.Defs(), &Id, t.Cursor.CurrentRecordBuffer);
    std::unique_ptr<TVLMStream> s = t.Table->InternalCreateBlobStream(&t.Cursor, true, kBlob, bomWrite);
    if (!Value.empty()) s->WriteBuffer(Value.data(), static_cast<int32_t>(Value.size()));
    t.Table->WriteBLOBFieldToRecordBuffer(&t.Cursor, kBlob, s.get());
    TVLMCursor* c = &t.Cursor;
    ASSERT_TRUE(t.Table->InsertRecord(c));
    t.Table->ClearBlobsCacheInRecordBuffer(t.Cursor.CurrentRecordBuffer);
  }
  // The BLOB value of the cursor's record, and whether it is NULL.
  std::string ReadBlob() {
    std::unique_ptr<TVLMStream> s = t.Table->InternalCreateBlobStream(&t.Cursor, false, kBlob, bomRead);
    std::string value(static_cast<size_t>(s->Size()), '\0');
    if (!value.empty()) s->ReadBuffer(value.data(), static_cast<int32_t>(value.size()));
    t.Table->ClearBlobsCacheInRecordBuffer(t.Cursor.CurrentRecordBuffer);
    return value;
  }
  bool BlobIsNull() const { return IsRecordFieldNull(t.Cursor.CurrentRecordBuffer, kBlob); }
};

// Updates and deletes change what a walk sees; a TEMP table is only ever
// appended to, so it refuses both and keeps its records.
TEST_P(EngineTables, InsertUpdateAndDeleteShowInEveryWalk) {
  const bool appendOnly = GetParam() == TableKind::Temp;
  const TVLMPageItemID first = t.Insert(1);
  const TVLMPageItemID second = t.Insert(2);
  t.Insert(3);
  EXPECT_EQ(Update(second, 20), !appendOnly);
  EXPECT_EQ(Delete(first), !appendOnly);
  const std::vector<int32_t> expected = appendOnly ? std::vector<int32_t>{1, 2, 3} : std::vector<int32_t>{20, 3};
  EXPECT_EQ(t.Walk(grmNext), expected);
  std::vector<int32_t> backward(expected.rbegin(), expected.rend());
  EXPECT_EQ(t.Walk(grmPrior), backward);
  EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), static_cast<int64_t>(expected.size()));
}

TEST_P(EngineTables, BlobValuesComeBackAsWritten) {
  const std::vector<std::string> values{"abc", std::string(70000, 'q'), "", std::string(1, '\0')};
  for (size_t i = 0; i < values.size(); ++i) InsertWithBlob(static_cast<int32_t>(i), values[i]);
  t.Cursor.InternalFirst();
  for (const std::string& value : values) {
    ASSERT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmNext), grrOK);
    // An empty value is stored as NULL.
    EXPECT_EQ(BlobIsNull(), value.empty());
    EXPECT_EQ(ReadBlob(), value);
  }
}

// A stream on a column that is no BLOB column, and a block size of 0 or
// less, are refused by every engine, each with its own code.
TEST_P(EngineTables, BlobStreamRefusals) {
  struct Codes {
    int32_t Column, BlockSize;
  };
  const Codes codes = GetParam() == TableKind::Memory ? Codes{10112, 10420}
                      : GetParam() == TableKind::Temp ? Codes{10140, 10420}
                                                      : Codes{20176, 20149};
  InsertWithBlob(1, "value");
  const TVLMPageItemID stored = t.Cursor.CurrentRecordID;
  for (TVLMBLOBOpenMode mode : {bomRead, bomWrite}) {
    EXPECT_EQ(CodeOf([&] { t.Table->InternalCreateBlobStream(&t.Cursor, false, 0, mode); }), codes.Column);
    EXPECT_EQ(CodeOf([&] { t.Table->InternalCreateBlobStream(&t.Cursor, false, 3, mode); }), codes.Column);
  }
  TVLMFieldDef* def = t.Table->FieldManager->FieldDefs.GetFieldDef(kBlob);
  for (int32_t blockSize : {0, -1}) {
    def->BLOBBlockSize = blockSize;
    for (TVLMBLOBOpenMode mode : {bomRead, bomWrite})
      EXPECT_EQ(CodeOf([&] { t.Table->InternalCreateBlobStream(&t.Cursor, false, kBlob, mode); }), codes.BlockSize)
          << blockSize;
  }
  def->BLOBBlockSize = VLMDefaultBLOBBlockSize;
  ReadAt(stored);
  EXPECT_EQ(ReadBlob(), "value");
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineTables,
                         ::testing::Values(TableKind::Memory, TableKind::Temp, TableKind::Disk),
                         [](const ::testing::TestParamInfo<TableKind>& info) { return quvtest::KindName(info.param); });

}  // namespace
