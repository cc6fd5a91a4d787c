// The local cursor's BLOB streams on a database file, MEMORY and TEMP: values
// past one block through a plain and a compressed column, the streams one
// column may have open, what closing a stream puts into the record, and a
// value that cannot be reached in multi-user mode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::Connected;
using quvtest::CreateBlobTable;
using quvtest::TDataCursor;

namespace {

using quvtest::colID;
using quvtest::colPacked;
using quvtest::colRaw;
using TBytes = std::vector<uint8_t>;

TBytes Bytes(const std::string& S) { return TBytes(S.begin(), S.end()); }

TBytes RandomBytes(size_t Count) {
  std::mt19937 random(300000);
  TBytes out(Count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// A cursor on table B with the stream operations the dataset uses.
class TBlobCursor : public TDataCursor {
public:
  TBlobCursor(TVLMBaseSession* Session) : TDataCursor(Session, "B") { Open(); }

  TVLMLocalBLOBStream* Stream(int32_t Field, TVLMBLOBOpenMode Mode, bool ToInsert = false, bool ToEdit = false) {
    TVLMStream* s = Cursor.InternalCreateBlobStream(ToInsert, ToEdit, Field, Mode, !ToInsert && !ToEdit);
    return dynamic_cast<TVLMLocalBLOBStream*>(s);
  }
  static void Write(TVLMStream* S, const TBytes& Value) {
    ASSERT_NE(S, nullptr);
    ASSERT_EQ(S->Write(Value.data(), static_cast<int32_t>(Value.size())), static_cast<int32_t>(Value.size()));
  }
  // The whole value of the current record's column through a read stream.
  TBytes Read(int32_t Field) {
    TVLMLocalBLOBStream* s = Stream(Field, bomRead);
    if (!s) throw std::runtime_error("no stream");
    TBytes out(static_cast<size_t>(s->Size()));
    size_t done = 0;
    while (done < out.size()) {
      const int32_t n = s->Read(out.data() + done, static_cast<int32_t>(out.size() - done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
    Cursor.InternalCloseBLOB(Field);
    return out;
  }
  // A new record ID with the two values; Raw is closed by the post.
  int32_t InsertValues(int32_t ID, const TBytes& Raw, const TBytes& Packed) {
    Cursor.InternalInsert();
    Cursor.InternalInitRecord(Cursor.CurrentRecordBuffer, true);
    Set(colID, ID);
    Write(Stream(colRaw, bomWrite, true), Raw);
    Write(Stream(colPacked, bomWrite, true), Packed);
    Cursor.InternalCloseBLOB(colPacked);
    Cursor.InternalPost(true);
    return Cursor.ErrorCode;
  }
};

// Records what a wrapper learns when its cursor stream goes.
class TNotedUserStream : public IVLMUserBLOBStream {
public:
  void CursorStreamClosing(TVLMStream* Stream) override {
    ++Calls;
    WasModified = Stream->Modified();
  }
  int Calls = 0;
  bool WasModified = false;
};

class LocalCursorBlobs : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    name = GetParam();
    if (name == "file") {
      name = dir.File("b.quv");
      quvtest::CreateFile(name);
    }
    session = Connected(name);
    CreateBlobTable(session.get());
    t = std::make_unique<TBlobCursor>(session.get());
  }
  void TearDown() override { t.reset(); }

  TVLMEngineScope engine;
  quvtest::TempDir dir;
  std::string name;
  std::unique_ptr<TVLMLocalSession> session;
  std::unique_ptr<TBlobCursor> t;
};

INSTANTIATE_TEST_SUITE_P(Kinds, LocalCursorBlobs, ::testing::Values("file", "MEMORY", "TEMP"),
                         [](const auto& Info) { return Info.param; });

}  // namespace

// 300,000 bytes are three blocks of 102,400 in the plain and in the
// compressed column; a new cursor reads them back byte for byte.
TEST_P(LocalCursorBlobs, ValuesPastOneBlockRoundTrip) {
  const TBytes value = RandomBytes(300000);
  TBytes reversed(value.rbegin(), value.rend());
  ASSERT_EQ(t->InsertValues(1, value, reversed), cecOK);
  EXPECT_TRUE(t->Cursor.BLOBStreams.empty());
  t.reset();
  TBlobCursor again(session.get());
  ASSERT_TRUE(again.Seek(colID, 1));
  EXPECT_FALSE(again.IsNull(colRaw));
  EXPECT_TRUE(again.Read(colRaw) == value);
  EXPECT_TRUE(again.Read(colPacked) == reversed);
  EXPECT_TRUE(again.Cursor.BLOBStreams.empty());
}

// One stream for writing per column, read streams beside it; a read
// stream refuses writes and a new size.
TEST_P(LocalCursorBlobs, OneWritingStreamPerColumn) {
  t->Cursor.InternalInsert();
  t->Cursor.InternalInitRecord(t->Cursor.CurrentRecordBuffer, true);
  t->Set(colID, 1);
  TVLMLocalBLOBStream* writing = t->Stream(colRaw, bomWrite, true);
  ASSERT_NE(writing, nullptr);
  TBlobCursor::Write(writing, Bytes("new value"));
  for (TVLMBLOBOpenMode mode : {bomWrite, bomReadWrite}) {
    std::string message;
    EXPECT_EQ(CodeOf([&] { t->Stream(colRaw, mode, true); }, &message), 10115);
    EXPECT_EQ(message, "BLOB field already opened. FieldNo = 1, FieldName = Raw - Native error: 10115");
  }
  TVLMLocalBLOBStream* reading = t->Stream(colRaw, bomRead, true);
  ASSERT_NE(reading, nullptr);
  std::string message;
  EXPECT_EQ(CodeOf([&] { reading->Write("x", 1); }, &message), 10115);
  EXPECT_EQ(message, "Cannot write to read only stream - Native error: 10115");
  EXPECT_EQ(CodeOf([&] { reading->SetSize(0); }), 10116);
  // Another column has streams of its own.
  EXPECT_NE(t->Stream(colPacked, bomReadWrite, true), nullptr);
  EXPECT_EQ(t->Cursor.BLOBStreams.size(), 3u);
  t->Cursor.InternalPost(true);
  ASSERT_EQ(t->Cursor.ErrorCode, cecOK);
  EXPECT_TRUE(t->Cursor.BLOBStreams.empty());
  ASSERT_TRUE(t->Seek(colID, 1));
  EXPECT_TRUE(t->Read(colRaw) == Bytes("new value"));
  EXPECT_TRUE(t->IsNull(colPacked));
}

// A stream for writing only is the new value even when nothing is written
// into it; a read-write stream nobody changed leaves the stored value.
TEST_P(LocalCursorBlobs, UnwrittenWriteStreamEmptiesUnchangedReadWriteStreamKeeps) {
  if (GetParam() == "TEMP") GTEST_SKIP() << "TEMP records are not edited";
  ASSERT_EQ(t->InsertValues(1, Bytes("stored"), Bytes("kept")), cecOK);
  ASSERT_TRUE(t->Seek(colID, 1));
  ASSERT_EQ(t->Edit(), cecOK);
  ASSERT_NE(t->Stream(colRaw, bomWrite, false, true), nullptr);
  t->Cursor.InternalCloseBLOB(colRaw);
  TVLMLocalBLOBStream* unchanged = t->Stream(colPacked, bomReadWrite, false, true);
  ASSERT_NE(unchanged, nullptr);
  char head[2];
  EXPECT_EQ(unchanged->Read(head, 2), 2);
  t->Cursor.InternalCloseBLOB(colPacked);
  ASSERT_EQ(t->Post(), cecOK);
  t.reset();
  TBlobCursor again(session.get());
  ASSERT_TRUE(again.Seek(colID, 1));
  EXPECT_TRUE(again.IsNull(colRaw));
  EXPECT_TRUE(again.Read(colRaw).empty());
  EXPECT_TRUE(again.Read(colPacked) == Bytes("kept"));
}

// Column numbers are visible numbers: two aliases of one column get names
// of their own and share the column's one stream for writing.
TEST_P(LocalCursorBlobs, ProjectedColumnsMapToTheirColumn) {
  ASSERT_EQ(t->InsertValues(1, Bytes("raw"), Bytes("packed")), cecOK);
  t->Cursor.ApplyProjection({"Raw", "Raw", "ID"}, {"X", "X", ""});
  ASSERT_EQ(t->Cursor.VisibleFieldDefs.Count(), 3);
  EXPECT_EQ(t->Cursor.VisibleFieldDefs.GetFieldDef(0)->Name, "X");
  EXPECT_EQ(t->Cursor.VisibleFieldDefs.GetFieldDef(1)->Name, "X_1");
  ASSERT_TRUE(t->Seek(2, 1));
  EXPECT_TRUE(t->Read(1) == Bytes("raw"));
  t->Cursor.InternalInsert();
  t->Cursor.InternalInitRecord(t->Cursor.CurrentRecordBuffer, true);
  TVLMLocalBLOBStream* s = t->Stream(0, bomWrite, true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->FieldNo(), colRaw);
  EXPECT_EQ(CodeOf([&] { t->Stream(1, bomWrite, true); }), 10115);
  std::string message;
  EXPECT_EQ(CodeOf([&] { t->Stream(3, bomRead, true); }, &message), 10110);
  EXPECT_EQ(message, "Invalid field number - FieldNo = 3, FieldCount = 3 - Native error: 10110");
  EXPECT_EQ(CodeOf([&] { t->Cursor.InternalCloseBLOB(-1); }, &message), 10118);
  EXPECT_EQ(message, "Invalid field number - FieldNo = -1, FieldCount = 3 - Native error: 10118");
  t->Cursor.InternalCancel(true);
  EXPECT_TRUE(t->Cursor.BLOBStreams.empty());
}

// The dataset's wrapper learns that its stream goes, while it can still
// read the stream's flags: when the post closes it and when the table
// closes.
TEST_P(LocalCursorBlobs, WrapperIsToldBeforeItsStreamGoes) {
  TNotedUserStream written, read;
  t->Cursor.InternalInsert();
  t->Cursor.InternalInitRecord(t->Cursor.CurrentRecordBuffer, true);
  t->Set(colID, 1);
  TVLMLocalBLOBStream* s = t->Stream(colRaw, bomWrite, true);
  s->SetUserBLOBStream(&written);
  TBlobCursor::Write(s, Bytes("v"));
  t->Cursor.InternalPost(true);
  ASSERT_EQ(t->Cursor.ErrorCode, cecOK);
  EXPECT_EQ(written.Calls, 1);
  EXPECT_TRUE(written.WasModified);
  ASSERT_TRUE(t->Seek(colID, 1));
  s = t->Stream(colRaw, bomRead);
  ASSERT_NE(s, nullptr);
  s->SetUserBLOBStream(&read);
  t->Cursor.CloseTable();
  EXPECT_EQ(read.Calls, 1);
  EXPECT_FALSE(read.WasModified);
  EXPECT_TRUE(t->Cursor.BLOBStreams.empty());
}

// A BLOB whose table cannot be read within the tries gives no stream and
// says so: cecTableLocked, for reading and for writing.
TEST(LocalCursorBlobLocks, LockedTableGivesNoStreamAndSaysSo) {
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  const std::string path = dir.File("l.quv");
  quvtest::CreateFile(path);
  auto s1 = Connected(path, true);
  auto s2 = Connected(path, true);
  CreateBlobTable(s1.get());
  TBlobCursor a(s1.get());
  TBlobCursor o(s2.get());
  a.Cursor.LockWaits.BlobTable = {.TryCount = 2, .DelayMS = 2};
  ASSERT_EQ(a.InsertValues(1, Bytes("stored"), Bytes("kept")), cecOK);
  ASSERT_TRUE(a.Seek(colID, 1));
  // What another session holds while it stores a change.
  ASSERT_TRUE(o.Cursor.LockTable(ltRW, 1, 0, true));
  EXPECT_EQ(a.Stream(colRaw, bomRead), nullptr);
  EXPECT_EQ(a.Cursor.ErrorCode, cecTableLocked);
  EXPECT_EQ(a.Stream(colRaw, bomWrite, true), nullptr);
  EXPECT_EQ(a.Cursor.ErrorCode, cecTableLocked);
  EXPECT_TRUE(a.Cursor.BLOBStreams.empty());
  EXPECT_EQ(a.Get(colID), 1);
  ASSERT_TRUE(o.Cursor.UnlockTable(ltRW, false));
  EXPECT_TRUE(a.Read(colRaw) == Bytes("stored"));
  EXPECT_EQ(a.Cursor.ErrorCode, cecOK);
}

// Two processes: B reads a record, A deletes it, and B's BLOB of it is no
// stream and no error; the record B shows stays as it was.
TEST(LocalCursorBlobProcesses, RecordDeletedByTheOtherGivesNoStreamNoError) {
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  const std::string path = dir.File("p.quv");
  quvtest::CreateFile(path);
  {
    auto session = Connected(path, true);
    CreateBlobTable(session.get());
    TBlobCursor t(session.get());
    if (t.InsertValues(1, Bytes("one"), Bytes("1")) != cecOK || t.InsertValues(2, Bytes("two"), Bytes("2")) != cecOK)
      FAIL() << "insert refused";
  }
  quvtest::Signal toChild, toParent;
  const int rc = quvtest::InChild(
      [&]() -> int {
        auto session = Connected(path, true);
        TBlobCursor b(session.get());
        if (!b.Seek(colID, 1)) return 1;
        toParent.Post();
        if (!toChild.Wait()) return 2;  // A has deleted record 1
        int32_t code = 0;
        TVLMStream* s = nullptr;
        try {
          s = b.Cursor.InternalCreateBlobStream(false, false, colRaw, bomRead, true);
          code = b.Cursor.ErrorCode;
        } catch (...) {
          return 3;
        }
        if (s != nullptr) return 4;
        if (code != cecUpdateRecordDeleted) return 5;
        if (b.Get(colID) != 1 || !b.Cursor.BLOBStreams.empty()) return 6;
        if (!b.Seek(colID, 2)) return 7;
        if (b.Read(colRaw) != Bytes("two")) return 8;
        return 0;
      },
      [&] {
        if (!toParent.Wait()) return false;  // B has read record 1
        auto session = Connected(path, true);
        TBlobCursor a(session.get());
        const bool deleted = a.Seek(colID, 1) && a.Delete() == cecOK;
        toChild.Post();
        return deleted;
      });
  EXPECT_EQ(rc, 0);
}
