// BLOB fields of an engine dataset: the streams it hands out for its fields,
// the checks on them, engine values of BLOB fields, a value that cannot be
// reached, and a record another process deleted.
#include "engine/components/VLMDataSetBlobStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using plat::db::bmRead;
using plat::db::bmReadWrite;
using plat::db::bmWrite;
using plat::db::TBlobStreamMode;
using quvtest::CodeOf;
using quvtest::colMemo;
using quvtest::colPacked;
using quvtest::colRaw;
using quvtest::EngineCodeOf;
using quvtest::TTableDataSet;

namespace {

std::string RandomBytes(size_t Count) {
  std::mt19937 random(300000);
  std::string out(Count, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// The whole content of a stream from its start.
std::string ReadAll(plat::os::TStream& Stream) {
  std::string out(static_cast<size_t>(Stream.Size()), '\0');
  Stream.SetPosition(0);
  if (!out.empty()) Stream.ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

// A multi-user database component or not, with the dataset on table B.
struct TBlobView {
  TBlobView(const std::string& Path, bool MultiUser) {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(Path);
    db.SetMultiUser(MultiUser);
    db.Open();
    ds.Open();
  }
  plat::db::TBlobField& Field(const char* Name) { return dynamic_cast<plat::db::TBlobField&>(ds.FieldByName(Name)); }
  // Stands on the row of that ID.
  bool Seek(int32_t ID) {
    for (ds.First(); !ds.Eof(); ds.Next())
      if (ds.FieldByName("ID").AsInteger() == ID) return true;
    return false;
  }
  // A new row with ID and the values of Raw and Packed, posted.
  void AppendRow(int32_t ID, const std::string& Raw, const std::string& Packed) {
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(ID);
    Field("Raw").SetAsBytes(Raw);
    Field("Packed").SetAsBytes(Packed);
    ds.Post();
  }
  TVLMVariant Value(int32_t FieldNo, bool DirectAccess = false) {
    TVLMVariant v;
    ds.GetFieldValue(v, FieldNo, DirectAccess);
    return v;
  }
  TVLMDatabase db;
  TTableDataSet ds{"Books", "B"};
};

// A database file with table B. Tests that fork make their sessions after
// SetUp, so that the two processes share no handle.
class DataSetBlobs : public ::testing::Test {
protected:
  void SetUp() override {
    quvtest::CreateFile(path);
    quvtest::CreateBlobTable(quvtest::Connected(path).get());
  }
  // A single-user view of the file.
  TBlobView& OpenView() {
    view = std::make_unique<TBlobView>(path, false);
    return *view;
  }
  void Reopen() {
    view->ds.Close();
    view->ds.Open();
  }

  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  std::string path = dir.File("blobs.quv");
  std::unique_ptr<TBlobView> view;
};

}  // namespace

// One stream for writing per field, read streams beside it, which read the
// stored value and refuse writes and a new size.
TEST_F(DataSetBlobs, OneWriteStreamPerFieldReadStreamsBeside) {
  TBlobView& v = OpenView();
  v.AppendRow(1, "stored", "kept");
  v.ds.Edit();
  std::unique_ptr<plat::os::TStream> writing = v.Field("Raw").CreateBlobStream(bmWrite);
  writing->WriteBuffer("new value", 9);
  for (TBlobStreamMode mode : {bmWrite, bmReadWrite}) {
    std::string message;
    EXPECT_EQ(CodeOf([&] { v.Field("Raw").CreateBlobStream(mode); }, &message), 10115);
    EXPECT_EQ(message, "BLOB field already opened. FieldNo = 1, FieldName = Raw - Native error: 10115");
  }
  std::unique_ptr<plat::os::TStream> reading = v.Field("Raw").CreateBlobStream(bmRead);
  EXPECT_EQ(ReadAll(*reading), "stored");
  std::string message;
  EXPECT_EQ(CodeOf([&] { reading->Write("x", 1); }, &message), 10115);
  EXPECT_EQ(message, "Cannot write to read only stream - Native error: 10115");
  EXPECT_EQ(CodeOf([&] { reading->SetSize(0); }), 10116);
  // Freeing the read stream closes the field, the write stream with it.
  reading.reset();
  EXPECT_TRUE(v.ds.Modified());
  writing.reset();
  v.ds.Post();
  Reopen();
  EXPECT_EQ(v.Field("Raw").AsBytes(), "new value");
  EXPECT_EQ(v.Field("Packed").AsBytes(), "kept");
}

// 300,000 bytes are three blocks of 102,400 in the plain and in the
// compressed column; the stored size of a value that packs well is small.
TEST_F(DataSetBlobs, ValuesPastOneBlockRoundTrip) {
  TBlobView& v = OpenView();
  const std::string value = RandomBytes(300000);
  const std::string reversed(value.rbegin(), value.rend());
  const std::string repeated(300000, 'a');
  v.AppendRow(1, value, reversed);
  v.AppendRow(2, repeated, repeated);
  Reopen();
  ASSERT_TRUE(v.Seek(1));
  EXPECT_TRUE(v.Field("Raw").AsBytes() == value);
  EXPECT_TRUE(v.Field("Packed").AsBytes() == reversed);
  ASSERT_TRUE(v.Seek(2));
  std::unique_ptr<plat::os::TStream> packed = v.Field("Packed").CreateBlobStream(bmRead);
  EXPECT_EQ(ReadAll(*packed), repeated);
  const int64_t compressed = dynamic_cast<TVLMBLOBStream&>(*packed).CompressedSize();
  EXPECT_GT(compressed, 0);
  EXPECT_LT(compressed, 30000);
  EXPECT_EQ(v.Field("Raw").AsBytes(), repeated);
}

// A stream for writing only empties the field even when nothing is written
// into it; a read-write stream nobody changed leaves the stored value and
// tells nobody; a new size counts as a change.
TEST_F(DataSetBlobs, UnwrittenWriteStreamEmptiesUnchangedStreamKeeps) {
  TBlobView& v = OpenView();
  v.AppendRow(1, "stored", "kept");
  v.ds.Edit();
  v.Field("Memo").SetAsString("memo");
  v.ds.Post();
  int rawChanges = 0, packedChanges = 0, memoChanges = 0;
  v.Field("Raw").OnChange = [&](plat::db::TField&) { ++rawChanges; };
  v.Field("Packed").OnChange = [&](plat::db::TField&) { ++packedChanges; };
  v.Field("Memo").OnChange = [&](plat::db::TField&) { ++memoChanges; };
  EXPECT_EQ(ReadAll(*v.Field("Raw").CreateBlobStream(bmRead)), "stored");
  v.ds.Edit();
  EXPECT_FALSE(v.ds.Modified());
  v.Field("Raw").CreateBlobStream(bmWrite).reset();
  EXPECT_EQ(rawChanges, 1);
  EXPECT_TRUE(v.ds.Modified());
  EXPECT_EQ(v.Field("Raw").AsBytes(), "");
  {
    std::unique_ptr<plat::os::TStream> s = v.Field("Packed").CreateBlobStream(bmReadWrite);
    char head[2];
    EXPECT_EQ(s->Read(head, 2), 2);
  }
  EXPECT_EQ(packedChanges, 0);
  v.Field("Memo").CreateBlobStream(bmReadWrite)->SetSize(0);
  EXPECT_EQ(memoChanges, 1);
  v.ds.Post();
  Reopen();
  EXPECT_EQ(v.Field("Raw").AsBytes(), "");
  EXPECT_EQ(v.Field("Packed").AsBytes(), "kept");
  EXPECT_EQ(v.Field("Memo").AsBytes(), "");
}

// What each way to a BLOB refuses, and with which code.
TEST_F(DataSetBlobs, RefusalsOfTheDatasetAndItsStreams) {
  TBlobView& v = OpenView();
  v.AppendRow(1, "stored", "kept");
  TTableDataSet closed("Books", "B");
  plat::db::TBlobField loose("Raw");
  loose.SetFieldNo(2);
  TVLMVariant value;
  const struct {
    const char* What;
    bool ReadOnly;
    std::function<void()> Call;
    int32_t Code;
  } cases[] = {
      {"write stream, read-only dataset", true, [&] { v.Field("Raw").CreateBlobStream(bmWrite); }, 10107},
      {"read-write stream, read-only dataset", true, [&] { v.Field("Raw").CreateBlobStream(bmReadWrite); }, 10107},
      {"wrapper for writing, read-only dataset", true, [&] { TVLMBLOBStream s(v.Field("Raw"), bmWrite); }, 10106},
      {"write stream in browse", false, [&] { v.Field("Raw").CreateBlobStream(bmWrite); }, 10111},
      {"cursor stream for writing in browse", false, [&] { v.ds.OpenBlobStream(v.Field("Raw"), bmReadWrite); }, 10111},
      {"cursor stream without cursor", false, [&] { closed.OpenBlobStream(loose, bmRead); }, 10108},
      {"closing without cursor", false, [&] { closed.CloseBlob(loose); }, 10108},
      {"engine read without cursor", false, [&] { closed.GetFieldValue(value, colRaw, false); }, 10315},
      {"engine write without cursor", false, [&] { closed.SetFieldValue(value, colRaw, false); }, 10316},
  };
  for (const auto& c : cases) {
    v.ds.SetReadOnly(c.ReadOnly);
    EXPECT_EQ(CodeOf(c.Call), c.Code) << c.What;
  }
  // Reading stays allowed; nothing was opened or changed.
  v.ds.SetReadOnly(true);
  EXPECT_EQ(v.Field("Raw").AsBytes(), "stored");
  EXPECT_TRUE(v.ds.Handle()->BLOBStreams.empty());
  EXPECT_EQ(v.ds.State(), plat::db::dsBrowse);
}

// Engine values of BLOB fields pass through the dataset's streams: bytes
// as they are, a text into a memo without its terminating zero, NULL as
// NULL; other fields through the cursor.
TEST_F(DataSetBlobs, EngineValuesOfBlobFields) {
  TBlobView& v = OpenView();
  const std::string bytes("\0\1\2binary\0", 10);
  v.ds.Append();
  TVLMVariant id, raw, memo, none;
  id.SetAsInteger(7);
  raw.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), bftBlob, true);
  memo.SetAsAnsiString("Geb\xFChr");
  none.SetNull(bftBlob);
  v.ds.SetFieldValue(id, quvtest::colID, false);
  v.ds.SetFieldValue(raw, colRaw, false);
  v.ds.SetFieldValue(memo, colMemo, true);
  v.ds.SetFieldValue(none, colPacked, false);
  v.ds.Post();
  Reopen();
  EXPECT_EQ(v.Value(quvtest::colID).AsInteger(), 7);
  for (bool direct : {false, true}) {
    TVLMVariant read = v.Value(colRaw, direct);
    EXPECT_EQ(read.DataType(), bftBlob);
    ASSERT_FALSE(read.IsNull());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.pData()), static_cast<size_t>(read.DataSize())), bytes);
  }
  TVLMVariant text = v.Value(colMemo);
  EXPECT_EQ(text.DataType(), bftClob);
  EXPECT_EQ(text.DataSize(), 6);
  EXPECT_EQ(v.Field("Memo").AsString(), "Gebühr");
  TVLMVariant packed = v.Value(colPacked);
  EXPECT_TRUE(packed.IsNull());
  EXPECT_EQ(packed.DataType(), bftBlob);
  EXPECT_TRUE(v.ds.Handle()->BLOBStreams.empty());
}

// Another session holds the table while a value is to be read or written:
// the value is never read as empty and the write is never dropped; both
// raise "Table is locked" (-13), and the record being typed stays as it is.
TEST_F(DataSetBlobs, UnreachableValueIsAnErrorNotEmpty) {
  auto other = quvtest::Connected(path, true);
  TBlobView v(path, true);
  v.AppendRow(1, "stored", "kept");
  quvtest::TDataCursor o(other.get(), "B");
  o.Open();
  // What another session holds while it stores a change.
  ASSERT_TRUE(o.Cursor.LockTable(ltRW, 1, 0, true));
  EXPECT_EQ(EngineCodeOf([&] { v.Field("Raw").AsBytes(); }), cecTableLocked);
  EXPECT_EQ(EngineCodeOf([&] { v.Value(colRaw); }), cecTableLocked);
  {
    // The cursor gets its buffer and place back also when it gave no stream.
    TVLMCursor& cursor = *v.ds.Handle();
    const TVLMPageItemID elsewhere{-5, 7};
    cursor.CurrentRecordBuffer = nullptr;
    cursor.CurrentRecordID = elsewhere;
    EXPECT_EQ(v.ds.OpenBlobStream(v.Field("Raw"), bmRead), nullptr);
    EXPECT_EQ(cursor.ErrorCode, cecTableLocked);
    EXPECT_EQ(cursor.CurrentRecordBuffer, nullptr);
    EXPECT_EQ(cursor.CurrentRecordID.PageNo, -5);
    EXPECT_EQ(cursor.CurrentRecordID.PageItemNo, 7);
  }
  v.ds.Append();
  v.ds.FieldByName("ID").SetAsInteger(2);
  EXPECT_EQ(EngineCodeOf([&] { v.Field("Raw").SetAsBytes("typed"); }), cecTableLocked);
  TVLMVariant typed;
  typed.SetAsAnsiString("typed");
  EXPECT_EQ(EngineCodeOf([&] { v.ds.SetFieldValue(typed, colMemo, false); }), cecTableLocked);
  EXPECT_EQ(v.ds.State(), plat::db::dsInsert);
  EXPECT_TRUE(v.ds.Handle()->BLOBStreams.empty());
  ASSERT_TRUE(o.Cursor.UnlockTable(ltRW, false));
  v.Field("Raw").SetAsBytes("typed");
  v.ds.Post();
  ASSERT_TRUE(v.Seek(1));
  EXPECT_EQ(v.Field("Raw").AsBytes(), "stored");
  ASSERT_TRUE(v.Seek(2));
  EXPECT_EQ(v.Field("Raw").AsBytes(), "typed");
}

// Two processes: B shows a row, A deletes it. B's engine read of its BLOB
// raises "record deleted" (-6); B's BLOB stream of it is no stream and no
// error, and B refreshes once, after which the row is gone from its view.
TEST_F(DataSetBlobs, RecordDeletedByTheOtherProcessGivesNoStreamAndOneRefresh) {
  {
    TBlobView setup(path, true);
    setup.AppendRow(1, "one", "1");
    setup.AppendRow(2, "two", "2");
  }
  quvtest::Signal toChild, toParent;
  const int rc = quvtest::InChild(
      [&]() -> int {
        TBlobView b(path, true);
        if (!b.Seek(1) || b.Field("Raw").AsBytes() != "one") return 1;
        int refreshes = 0;
        b.ds.AfterRefresh = [&](plat::db::TDataSet&) { ++refreshes; };
        toParent.Post();
        if (!toChild.Wait()) return 2;  // A has deleted row 1
        if (EngineCodeOf([&] { b.Value(colRaw); }) != cecUpdateRecordDeleted) return 3;
        if (refreshes != 0 || b.ds.FieldByName("ID").AsInteger() != 1) return 4;
        std::unique_ptr<plat::os::TStream> s;
        try {
          s = b.Field("Raw").CreateBlobStream(bmRead);
        } catch (...) {
          return 5;
        }
        if (dynamic_cast<TVLMBLOBStream&>(*s).BLOBStream() != nullptr || s->Size() != 0) return 6;
        if (refreshes != 1) return 7;
        if (b.ds.RecordCount() != 1 || b.ds.FieldByName("ID").AsInteger() != 2) return 8;
        if (b.Field("Raw").AsBytes() != "two" || refreshes != 1) return 9;
        s.reset();
        return b.ds.Handle()->BLOBStreams.empty() ? 0 : 10;
      },
      [&] {
        if (!toParent.Wait()) return false;  // B shows row 1
        TBlobView a(path, true);
        const bool deleted = a.Seek(1) && (a.ds.Delete(), true);
        toChild.Post();
        return deleted;
      });
  EXPECT_EQ(rc, 0);
}
