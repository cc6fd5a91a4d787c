/*
 * Tests the memory, file and temporary streams, the block-wise copies between them and the checked
 * read, write and seek routines. Helpers fill a stream with a predictable pattern and read it back
 * without moving its position, while TLimitedStream makes a transfer stop short at a chosen byte.
 * Failures are compared by code and often by full message, because the same short read or write
 * carries a different code depending on the operation that met it. Memory tests measure the global
 * manager's total before and after, and file tests work inside a temporary folder.
 */
#include "engine/foundation/VLMStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "tests/platform/os/TempDir.h"

using namespace vlm;

namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The factor 7 alone would repeat after 26 bytes and hide a block copied to an offset wrong by a
  // multiple of 26. The term i / 251 shifts the sequence now and then: byte 251 is 'q' instead of
  // 'p'. A byte depends on its index alone, so Pattern(500) is a prefix of Pattern(1000).
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

std::string Content(plat::os::TStream& s) {
  // The position is put back at the end, so a test can look at the content between two steps. The
  // read goes through the stream itself and would use up the ReadLimit of a TLimitedStream.
  const int64_t pos = s.Position();
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  if (!out.empty()) {
    EXPECT_EQ(s.Read(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
  }
  s.SetPosition(pos);
  return out;
}

// Writes from the current position on. The chunk has to be above zero, or the loop would not
// advance, and has to fit 32 bits. ASSERT_EQ returns from the function on a short write, which is
// why the helper returns void.
void WriteAll(TVLMStream& s, const std::string& data, size_t chunk = 4096) {
  for (size_t i = 0; i < data.size(); i += chunk) {
    const auto n = static_cast<int32_t>(std::min(chunk, data.size() - i));
    ASSERT_EQ(s.Write(data.data() + i, n), n);
  }
}

// A memory stream that moves at most ReadLimit / WriteLimit bytes in all.
class TLimitedStream : public TVLMMemoryStream {
public:
  // The limits are budgets that shrink with the bytes moved, so a copy in blocks of 10 with a
  // limit of 13 moves 10 and then 3. Tests fill the stream first and set the limit afterwards.
  int64_t ReadLimit = INT64_MAX;
  int64_t WriteLimit = INT64_MAX;
  int32_t Read(void* Buffer, int32_t Count) override {
    // The minimum is taken in 64 bits before the cast; narrowing INT64_MAX first would spoil the
    // comparison. The budget then drops by what the base class really moved, not by what was
    // asked.
    const auto n = TVLMMemoryStream::Read(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, ReadLimit)));
    ReadLimit -= n;
    return n;
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    const auto n = TVLMMemoryStream::Write(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, WriteLimit)));
    WriteLimit -= n;
    return n;
  }
};

template <class F>
EVLMException Raised(F&& f) {
  try {
    f();
  } catch (const EVLMException& e) {
    return e;
  }
  // Without an exception the test is marked as failed but goes on, and the caller gets an
  // exception with code 0 to compare against. Other exception types pass through to the test
  // framework.
  ADD_FAILURE() << "no EVLMException";
  return EVLMException(0, "");
}

}  // namespace

// --- memory stream -----------------------------------------------------------

TEST(VLMMemoryStream, WriteReadSeek) {
  TVLMMemoryStream s;
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_EQ(s.BlockSize(), 102400);
  EXPECT_FALSE(s.Modified());
  EXPECT_EQ(s.Write("abcdef", 6), 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.AllocatedBufferSize(), 6);  // the first block is exact
  struct SeekCase {
    int64_t offset;
    TSeekOrigin origin;
    int64_t expected;
  };
  // Each seek starts from the result of the one before: 2, then 2 + 1 = 3, 6 - 1 = 5, 6 + 10 = 16
  // and 16 - 20 = -4. Positions outside the content are accepted here; the transfers below decide
  // what to do with them.
  for (const auto& c : {SeekCase{2, soBeginning, 2}, SeekCase{1, soCurrent, 3}, SeekCase{-1, soEnd, 5},
                        SeekCase{10, soEnd, 16}, SeekCase{-20, soCurrent, -4}}) {
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected);
    EXPECT_EQ(s.Position(), c.expected);  // stored as it is
  }
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 4), 0);  // before the start: nothing
  EXPECT_EQ(s.Write("x", 1), 0);
  s.SetPosition(6);
  EXPECT_EQ(s.Read(buf, 4), 0);
  s.SetPosition(4);
  EXPECT_EQ(s.Read(buf, 0), 0);
  // Eight bytes are asked for at position 4 of 6, so two arrive and the position stops at the end.
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(s.Position(), 6);
}

TEST(VLMMemoryStream, WriteBehindTheEndGrowsToPositionPlusCount) {
  TVLMMemoryStream s;
  s.Write("ab", 2);
  // The new size is 10 + 3 = 13. The capacity of 2 no longer suffices, so it becomes twice the new
  // size, 26.
  s.SetPosition(10);
  EXPECT_EQ(s.Write("xyz", 3), 3);
  EXPECT_EQ(s.Size(), 13);
  EXPECT_EQ(s.AllocatedBufferSize(), 26);  // doubled on growth
  EXPECT_EQ(s.Position(), 13);
  EXPECT_EQ(Content(s).substr(10), "xyz");
  EXPECT_EQ(Content(s).substr(0, 2), "ab");
}

TEST(VLMMemoryStream, SetSizeKeepsCapacityUntilZero) {
  TVLMMemoryStream s;
  s.SetSize(100);
  EXPECT_EQ(s.AllocatedBufferSize(), 100);
  s.SetPosition(80);
  s.SetSize(50);
  EXPECT_EQ(s.Size(), 50);
  EXPECT_EQ(s.Position(), 50);  // pulled back to the size
  EXPECT_EQ(s.AllocatedBufferSize(), 100);
  // One byte over the capacity of 100 reallocates to 2 * 101 = 202, while shrinking to 50 had kept
  // the block. Setting the size to zero gives the memory back.
  s.SetSize(101);
  EXPECT_EQ(s.AllocatedBufferSize(), 202);
  s.SetSize(0);
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_EQ(s.AllocatedBufferSize(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(VLMMemoryStream, OwnsItsBuffer) {
  auto& mm = GlobalMemoryManager();
  // The manager is shared by the whole process, so its total is compared with this starting value
  // and not with zero.
  const int64_t before = mm.TotalMemAllocated();
  {
    auto* block = mm.GetMemAs<char>(16);
    std::memcpy(block, "0123456789abcdef", 16);
    // The stream takes its size from the block itself, since the manager knows that 16 bytes were
    // allocated. From here on the stream owns the block and the test must not free it.
    TVLMMemoryStream s(block);
    EXPECT_EQ(s.Size(), 16);
    EXPECT_EQ(s.AllocatedBufferSize(), 16);
    EXPECT_EQ(Content(s), "0123456789abcdef");
  }
  EXPECT_EQ(mm.TotalMemAllocated(), before);
  {
    // With a null block the second argument is capacity alone: 1000 bytes are allocated while the
    // size stays 0.
    TVLMMemoryStream s(nullptr, 1000);
    EXPECT_NE(s.Buffer(), nullptr);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.AllocatedBufferSize(), 1000);
    EXPECT_EQ(mm.TotalMemAllocated(), before + 1000);
  }
  EXPECT_EQ(mm.TotalMemAllocated(), before);
}

// The content goes to the caller as a block of exactly its size; the
// stream is empty afterwards and owns nothing more.
TEST(VLMMemoryStream, ReleasesItsContentCutToSize) {
  auto& mm = GlobalMemoryManager();
  const int64_t before = mm.TotalMemAllocated();
  {
    TVLMMemoryStream s;
    EXPECT_EQ(s.ReleaseBuffer(), nullptr);
    s.WriteBuffer("0123456789", 10);
    // The first write allocated exactly 10 bytes; now 13 are needed and the capacity doubles past
    // that. Only with this surplus does the test show that the released block is cut back.
    s.WriteBuffer("abc", 3);  // grows the capacity past the size
    ASSERT_GT(s.AllocatedBufferSize(), 13);
    uint8_t* content = s.ReleaseBuffer();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(mm.GetMemoryBufferSize(content), 13);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content), 13), "0123456789abc");
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Buffer(), nullptr);
    // After the release the block belongs to the caller. If it were not freed here, the total at
    // the end would stay 13 bytes too high.
    mm.FreeMem(content);
    s.WriteBuffer("x", 1);
    EXPECT_EQ(Content(s), "x");
  }
  EXPECT_EQ(mm.TotalMemAllocated(), before);
}

TEST(VLMMemoryStream, RefusesWhatThirtyTwoBitsCannotHold) {
  TVLMMemoryStream s;
  // The write would end at 2147483646 + 2 = 2147483648, one past INT32_MAX. Write reports this by
  // moving nothing, SetSize by raising, and both leave the size at 0.
  s.SetPosition(INT32_MAX - 1);
  EXPECT_EQ(s.Write("ab", 2), 0);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(Raised([&] { s.SetSize(int64_t{INT32_MAX} + 1); }).NativeError(), 30015);
  EXPECT_EQ(s.Size(), 0);
}

// --- block-wise copies ---------------------------------------------------------

TEST(VLMStream, SaveToStreamCopiesAtTheTargetPositionAndKeepsBoth) {
  TVLMMemoryStream source, target;
  const std::string data = Pattern(25);
  WriteAll(source, data);
  // The source position is set away from the start to show that the copy still takes the whole
  // content and puts the position back afterwards.
  source.SetPosition(7);
  source.SetBlockSize(10);
  target.Write("HEAD", 4);
  target.SetPosition(2);
  std::vector<double> progress;
  source.OnProgress = [&](TVLMStream* sender, double p) {
    EXPECT_EQ(sender, &source);
    progress.push_back(p);
  };
  source.SaveToStream(target);
  EXPECT_EQ(Content(target), "HE" + data);
  EXPECT_EQ(target.Position(), 2);
  EXPECT_EQ(source.Position(), 7);
  // Blocks of 10, 10 and 5 out of 25 bytes give 40, 80 and 100 percent, framed by a 0 at the start
  // and a closing 100. The last value therefore appears twice.
  EXPECT_EQ(progress, (std::vector<double>{0.0, 40.0, 80.0, 100.0, 100.0}));
}

TEST(VLMStream, SaveToStreamOfAnEmptyStream) {
  TVLMMemoryStream source, target;
  std::vector<double> progress;
  source.OnProgress = [&](TVLMStream*, double p) { progress.push_back(p); };
  source.SaveToStream(target);
  EXPECT_EQ(target.Size(), 0);
  // With no blocks to copy, the opening and closing reports remain, and no percentage is divided
  // by a size of zero.
  EXPECT_EQ(progress, (std::vector<double>{0.0, 100.0}));
}

TEST(VLMStream, LoadFromStreamWithPosition) {
  TVLMMemoryStream source, target;
  WriteAll(source, Pattern(300));
  source.SetPosition(5);
  target.Write("old content", 11);
  target.SetPosition(3);
  target.SetBlockSize(64);
  std::vector<double> progress;
  target.OnProgress = [&](TVLMStream*, double p) { progress.push_back(p); };
  // The target's block size of 64 splits the 150 bytes into 64, 64 and 22, so the source stands at
  // 164, 228 and 250 of 300. In percent that is 164 / 3, 228 / 3 and 250 / 3. The old content is
  // replaced, yet both streams get their positions back.
  target.LoadFromStreamWithPosition(source, 100, 150);
  EXPECT_EQ(Content(target), Pattern(300).substr(100, 150));
  EXPECT_EQ(target.Position(), 3);
  EXPECT_EQ(source.Position(), 5);
  // The source's position over its size, after each block.
  const std::vector<double> expected{0.0, 164.0 / 3, 228.0 / 3, 250.0 / 3, 100.0};
  ASSERT_EQ(progress.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(progress[i], expected[i], 1e-9) << i;
  target.LoadFromStream(source);
  EXPECT_EQ(Content(target), Pattern(300));
}

TEST(VLMStream, CopyErrors) {
  // 25 bytes in blocks of 10; one side gives up after 13 bytes.
  struct Case {
    bool save;  // source.SaveToStream(target), else target.LoadFromStream(source)
    int64_t sourceReads, targetWrites;
    std::string message;
  };
  // The first block of 10 succeeds and the second moves the remaining 3, so the message gives
  // position 10, where the failing block began. For a failed write the stream size is the
  // target's: 13, with the partial block included.
  const std::string read = "Cannot read from stream. Position = 10, Stream size = 25, Block size = 10, Bytes Read = 3";
  const std::string write =
      "Cannot write to stream. Position = 10, Stream size = 13, Block size = 10, Bytes Write = 3";
  const Case cases[] = {
      {true, 13, INT64_MAX, read + " - Native error: 10146"},
      {true, INT64_MAX, 13, write + " - Native error: 10147"},
      {false, 13, INT64_MAX, read + " - Native error: 10148"},
      {false, INT64_MAX, 13, write + " - Native error: 10149"},
  };
  for (const auto& c : cases) {
    TLimitedStream source, target;
    WriteAll(source, Pattern(25));
    source.SetBlockSize(10);
    target.SetBlockSize(10);
    // Set after WriteAll, since filling the streams through Write would otherwise eat into the
    // limits.
    source.ReadLimit = c.sourceReads;
    target.WriteLimit = c.targetWrites;
    const auto e = Raised([&] { c.save ? source.SaveToStream(target) : target.LoadFromStream(source); });
    EXPECT_EQ(e.Message(), c.message);
  }
  // Block size 0 or below.
  for (int32_t size : {0, -1}) {
    // Both streams are empty, so the block size is checked even when there is nothing to copy. The
    // text names 0 for -1 as well.
    TVLMMemoryStream a, b;
    a.SetBlockSize(size);
    const auto save = Raised([&] { a.SaveToStream(b); });
    EXPECT_EQ(save.NativeError(), 10418);
    EXPECT_EQ(save.Message(), "Stream block size = 0 is not allowed - Native error: 10418");
    EXPECT_EQ(Raised([&] { a.LoadFromStream(b); }).NativeError(), 10419);
  }
}

TEST(VLMStream, ShortLoadFailsBeforeWritingAnything) {
  TVLMMemoryStream source;
  TLimitedStream target;
  WriteAll(source, Pattern(12));
  target.Write("xyz", 3);
  target.WriteLimit = 0;  // any write would show in the failure code
  // From position 10 of 12 bytes, 2 of the 5 wanted bytes arrive. A write attempt would have
  // raised 10149 because of the limit, so 10148 shows that the read was checked first. The old
  // content "xyz" is already gone by then.
  const auto e = Raised([&] { target.LoadFromStreamWithPosition(source, 10, 5); });
  EXPECT_EQ(e.NativeError(), 10148);
  EXPECT_EQ(e.Message(),
            "Cannot read from stream. Position = 10, Stream size = 12, Block size = 5, Bytes Read = 2 - Native "
            "error: 10148");
  EXPECT_EQ(target.Size(), 0);
}

TEST(VLMStream, DamagedSizesCopyOnlyWhatIsThere) {
  // Block sizes and lengths as a damaged file could hand them over: the copy
  // fails or succeeds on the bytes that exist, without a giant buffer.
  struct Case {
    int64_t from, length;
    std::string message;
  };
  const std::string read = "Cannot read from stream. Position = %d, Stream size = 12, Block size = 2147483647, Bytes Read = %d";
  const Case cases[] = {
      {0, INT64_MAX, plat::os::Format(read, {0, 12}) + " - Native error: 10148"},
      {5, INT64_MAX - 4, plat::os::Format(read, {5, 7}) + " - Native error: 10148"},
      {-10, INT64_MAX, plat::os::Format(read, {-10, 0}) + " - Native error: 10148"},
      {INT64_MIN, INT64_MAX, plat::os::Format(read, {INT64_MIN, 0}) + " - Native error: 10148"},
      {0, 12, ""},
  };
  for (const auto& c : cases) {
    TVLMMemoryStream source, target;
    WriteAll(source, Pattern(12));
    target.SetBlockSize(INT32_MAX);
    // An empty message marks the case that has to succeed: 12 bytes exist and 12 are asked for,
    // however large the block size is.
    if (c.message.empty()) {
      target.LoadFromStreamWithPosition(source, c.from, c.length);
      EXPECT_EQ(Content(target), Pattern(12));
    } else {
      EXPECT_EQ(Raised([&] { target.LoadFromStreamWithPosition(source, c.from, c.length); }).Message(), c.message);
    }
    // The way back runs with the same block size of INT32_MAX and must not raise, even when the
    // target was left without content.
    target.SaveToStream(source);
  }
}

TEST(VLMStream, LoadFromASourceThatCannotReachTheStart) {
  TTempDir dir;
  TVLMFileStream source(dir / "src", VLMCreateFileMode);
  source.Write("abc", 3);
  TVLMMemoryStream target;
  // A file stream refuses a negative position, where a memory stream stores it. The load has to
  // notice that the start was not reached, instead of copying from wherever the file stands.
  const auto e = Raised([&] { target.LoadFromStreamWithPosition(source, -2, 4); });
  EXPECT_EQ(e.NativeError(), 10148);
  EXPECT_EQ(target.Size(), 0);
}

// --- checked routines ----------------------------------------------------------

TEST(VLMStream, CheckedRoutines) {
  TLimitedStream s;
  WriteAll(s, "0123456789");
  s.SetPosition(8);
  char buf[8];
  ReadStreamChecked(buf, 2, s, 1);
  EXPECT_EQ(std::string(buf, 2), "89");
  s.SetPosition(7);
  // The caller's code is passed through into the exception, so one routine serves many places. The
  // position in the message is the one before the read: 7, with 3 of 5 bytes delivered.
  auto e = Raised([&] { ReadStreamChecked(buf, 5, s, 10183); });
  EXPECT_EQ(e.NativeError(), 10183);
  EXPECT_EQ(e.Message(),
            "Cannot read from stream. Position = 7, Stream size = 10, Block size = 5, Bytes Read = 3 - Native error: "
            "10183");
  s.WriteLimit = 2;
  s.SetPosition(9);
  // Two of the four bytes go through at position 9, which extends the stream from 10 to 11 before
  // the failure is raised. The reported size is taken after that partial write.
  e = Raised([&] { WriteStreamChecked("abcd", 4, s, 10179); });
  EXPECT_EQ(e.NativeError(), 10179);
  EXPECT_EQ(e.Message(),
            "Cannot write to stream. Position = 9, Stream size = 11, Block size = 4, Bytes Write = 2 - Native error: "
            "10179");
  // The write budget is used up by now, so this shows that moving zero of zero bytes counts as
  // success.
  WriteStreamChecked("", 0, s, 1);

  SeekStreamChecked(s, 1, 4);
  EXPECT_EQ(s.Position(), 4);
  TTempDir dir;
  TVLMFileStream f(dir / "f", VLMCreateFileMode);
  f.Write("abc", 3);
  // The code comes before the position in this routine. The file keeps its position 3 after the
  // refused seek, as the message shows.
  e = Raised([&] { SeekStreamChecked(f, 10141, -1); });
  EXPECT_EQ(e.NativeError(), 10141);
  EXPECT_EQ(e.Message(), "Cannot set stream position to -1. Position = 3, Size = 3 - Native error: 10141");
}

// --- file stream -----------------------------------------------------------------

TEST(VLMFileStream, OpenErrors) {
  TTempDir dir;
  const std::string missing = dir / "missing.dat";
  auto e = Raised([&] { TVLMFileStream f(missing, 0x0020); });
  EXPECT_EQ(e.NativeError(), 10105);
  EXPECT_EQ(e.Message(), "Cannot open file. FileName = " + missing + ", Mode = 32 - Native error: 10105");
  e = Raised([&] { TVLMFileStream f(dir / "no/such/folder", VLMCreateFileMode); });
  EXPECT_EQ(e.NativeError(), 10104);
  // The operator / binds tighter than +, so the path is joined first and then placed between the
  // texts.
  EXPECT_EQ(e.Message(), "Cannot create file. FileName = " + dir / "no/such/folder" + " - Native error: 10104");

  const std::string name = dir / "held";
  TVLMFileStream writer(name, VLMCreateFileMode);  // no sharing
  // The holder shares nothing, so a second open is refused in these modes even within the same
  // process. The message prints the mode in decimal.
  for (uint16_t mode : {0x0020, 0x0040, 0x0042, 0x0003, 0x0070}) {
    e = Raised([&] { TVLMFileStream f(name, mode); });
    EXPECT_EQ(e.NativeError(), 10105) << mode;
    EXPECT_EQ(e.Message(), "Cannot open file. FileName = " + name + ", Mode = " + std::to_string(mode) +
                               " - Native error: 10105");
  }
}

TEST(VLMFileStream, ReadersShareButKeepWritersOut) {
  TTempDir dir;
  const std::string name = dir / "shared";
  TVLMMemoryStream m;
  m.Write("shared data", 11);
  m.SaveToFile(name);
  TVLMFileStream a(name, 0x0020), b(name, 0x0020);
  EXPECT_EQ(Content(a), "shared data");
  EXPECT_EQ(Content(b), "shared data");
  // The two readers stay open to the end of the scope, so both attempts to write meet them.
  // Opening fails with 10105 and creating with 10104.
  EXPECT_EQ(Raised([&] { TVLMFileStream w(name, 0x0042); }).NativeError(), 10105);
  EXPECT_EQ(Raised([&] { TVLMFileStream w(name, VLMCreateFileMode); }).NativeError(), 10104);
}

TEST(VLMFileStream, ReadWriteAndSetSize) {
  TTempDir dir;
  const std::string name = dir / "data.bin";
  {
    TVLMFileStream f(name, VLMCreateFileMode);
    EXPECT_EQ(f.FileName(), name);
    EXPECT_EQ(f.Mode(), 0xFF00);
    EXPECT_FALSE(f.IsTemporary());
    EXPECT_GE(f.Handle(), 0);
    WriteAll(f, Pattern(1000), 300);
    EXPECT_EQ(f.Size(), 1000);
    // Shrinking to 500 would leave the position 900 behind the end, so it is pulled back to 500.
    // Growing to 2000 has no such need and leaves it at 100.
    f.SetPosition(900);
    f.SetSize(500);  // the position follows the end
    EXPECT_EQ(f.Size(), 500);
    EXPECT_EQ(f.Position(), 500);
    f.SetPosition(100);
    f.SetSize(2000);  // and stays where it is when the file grows
    EXPECT_EQ(f.Position(), 100);
    EXPECT_EQ(f.Seek(-5, soBeginning), -1);
    EXPECT_EQ(f.Position(), 100);
    // A size the system rejects surfaces as the platform's EOSError and not as an EVLMException.
    EXPECT_THROW(f.SetSize(-1), plat::os::EOSError);
  }
  // The block above had to end first: the creating stream shares nothing, so opening the name
  // again while it lived would fail.
  TVLMFileStream f(name, 0x0002 | 0x0010);
  EXPECT_EQ(f.Size(), 2000);
  EXPECT_EQ(Content(f).substr(0, 500), Pattern(500));
  // The bytes from 500 on were cut off and then added again by SetSize, so the old pattern must
  // not reappear there; they read as zeros.
  EXPECT_EQ(Content(f).substr(500), std::string(1500, '\0'));
  char buf[4];
  f.SetPosition(2000);
  EXPECT_EQ(f.Read(buf, 4), 0);
}

TEST(VLMFileStream, WritesToAReadOnlyHandleTransferNothing) {
  TTempDir dir;
  const std::string name = dir / "r";
  TVLMMemoryStream m;
  m.Write("abc", 3);
  m.SaveToFile(name);
  TVLMFileStream f(name, 0x0040);  // read, deny none
  // A failed write shows as a count of 0, not as an exception; callers who need one use
  // WriteStreamChecked.
  EXPECT_EQ(f.Write("x", 1), 0);
  EXPECT_EQ(Content(f), "abc");
}

TEST(VLMFileStream, TemporaryFileIsGoneAfterTheStream) {
  TTempDir dir;
  const std::string name = dir / "t.tmp";
  {
    // The third argument marks the file as temporary, which ties its life to the stream: it is
    // deleted when the block ends.
    TVLMFileStream f(name, VLMCreateFileMode, true);
    EXPECT_TRUE(f.IsTemporary());
    WriteAll(f, Pattern(100));
    EXPECT_EQ(Content(f), Pattern(100));
  }
  EXPECT_FALSE(plat::os::FileExists(name));
}

TEST(VLMStream, SaveToFileAndLoadFromFile) {
  TTempDir dir;
  const std::string name = dir / "roundtrip";
  TVLMMemoryStream a, b;
  // More than two default blocks of 102400, so the copy to the file and back needs three rounds,
  // the last with 45200 bytes.
  WriteAll(a, Pattern(250000));
  a.SaveToFile(name);
  b.Write("junk", 4);
  b.LoadFromFile(name);
  EXPECT_EQ(Content(b), Pattern(250000));
  EXPECT_EQ(Raised([&] { b.LoadFromFile(dir / "none"); }).NativeError(), 10105);
}

// --- temporary stream --------------------------------------------------------------

TEST(VLMTemporaryStream, MovesToAFileOnTheByteAfterTheLimit) {
  const std::string data = Pattern(1048576 + 1);
  TVLMTemporaryStream s;
  EXPECT_EQ(s.MemoryLimit(), 1048576);
  EXPECT_EQ(s.BlockSize(), 102400);
  // Sixteen chunks of 65536 fill the limit exactly, which still counts as in memory. The next
  // single byte triggers the move.
  WriteAll(s, data.substr(0, 1048576), 65536);
  EXPECT_TRUE(s.InMemory());
  EXPECT_NE(s.MemoryStream(), nullptr);
  EXPECT_EQ(s.FileStream(), nullptr);
  EXPECT_EQ(s.FileName(), "");
  EXPECT_EQ(s.Write(data.data() + 1048576, 1), 1);
  EXPECT_FALSE(s.InMemory());
  EXPECT_EQ(s.MemoryStream(), nullptr);
  ASSERT_NE(s.FileStream(), nullptr);
  EXPECT_TRUE(s.FileStream()->IsTemporary());
  // Calling rfind with position 0 can match at the start alone, so this tests for the prefix
  // without searching the rest of the name.
  EXPECT_EQ(s.FileName().rfind(plat::os::GetTempPath() + "VLM", 0), 0u) << s.FileName();
  EXPECT_EQ(s.FileName().substr(s.FileName().size() - 4), ".tmp");
  EXPECT_EQ(s.Position(), 1048577);
  EXPECT_EQ(s.Size(), 1048577);
  EXPECT_EQ(Content(s), data);
}

TEST(VLMTemporaryStream, MoveKeepsPositionAndContent) {
  std::string data = Pattern(1048576);
  std::string fileName;
  {
    TVLMTemporaryStream s;
    WriteAll(s, data, 100000);
    s.SetPosition(10);
    // Overwriting two bytes would not enlarge the stream, but the rule adds the count to the size:
    // 1048576 + 2 exceeds the limit, so the move happens anyway. The write then has to land at
    // position 10 of the file.
    EXPECT_EQ(s.Write("XY", 2), 2);  // size + count passes the limit
    EXPECT_FALSE(s.InMemory());
    EXPECT_EQ(s.Position(), 12);
    data.replace(10, 2, "XY");
    EXPECT_EQ(Content(s), data);
    // The name is copied while the stream lives, so that the deletion can be checked after its
    // destructor has run.
    fileName = s.FileName();
    s.SetSize(20);
    EXPECT_FALSE(s.InMemory());  // never back to memory
    EXPECT_EQ(s.Size(), 20);
  }
  EXPECT_FALSE(plat::os::FileExists(fileName));
}

TEST(VLMTemporaryStream, StaysInMemoryWhenTold) {
  TVLMTemporaryStream s(true);
  EXPECT_TRUE(s.DisableTempFiles());
  WriteAll(s, Pattern(3 * 1048576), 1 << 20);
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(s.Size(), 3 * 1048576);

  TVLMTemporaryStream t;
  t.SetSize(2 * 1048576);  // SetSize alone never moves it
  EXPECT_TRUE(t.InMemory());
  t.SetMemoryLimit(100);
  t.SetSize(0);
  // Size plus count is 0 + 1 and would stay under the limit of 100. The end of the write, 200 + 1
  // = 201, is what moves the stream to a file.
  t.SetPosition(200);  // a write far behind the end counts as growth
  EXPECT_EQ(t.Write("z", 1), 1);
  EXPECT_FALSE(t.InMemory());
  EXPECT_EQ(t.Size(), 201);
}

TEST(VLMTemporaryStream, UnusableTempFolderRaisesCreateError) {
  const char* old = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards the
  // pointer serves just to tell whether the variable existed.
  const std::string saved = old ? old : "";
  TTempDir dir;
  setenv("TMPDIR", (dir / "gone").c_str(), 1);
  TVLMTemporaryStream s;
  s.SetMemoryLimit(4);
  s.Write("abcd", 4);
  const auto e = Raised([&] { s.Write("e", 1); });
  // The environment belongs to the whole process, so it is restored before the checks, and later
  // tests find a usable folder again.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_EQ(e.NativeError(), 10104);
  EXPECT_EQ(e.Message(), "Cannot create file. FileName = " + dir / "gone/VLM" + " - Native error: 10104");
  // The failed move leaves the stream in memory with its four bytes, and the refused byte is not
  // added.
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(Content(s), "abcd");
}

TEST(VLMStream, LockIsReentrant) {
  TVLMMemoryStream s;
  s.Lock();
  // The same thread takes the lock a second time; a lock that is not recursive could hang here.
  // Two calls of Unlock match the two of Lock.
  s.Lock();
  s.Unlock();
  s.Unlock();
}
