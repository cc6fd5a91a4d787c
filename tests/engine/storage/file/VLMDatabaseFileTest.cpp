#include "engine/storage/file/VLMDatabaseFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file/VLMJournal.h"
#include "platform/os/Sleep.h"
#include "tests/engine/storage/file/FileWrites.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::InChild;

namespace {

std::vector<uint8_t> HeaderBytes() {
  std::vector<uint8_t> h(92, 0);
  std::memcpy(h.data(), "VELMAR00DATABASE", 16);
  h[16] = 76;
  return h;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(DatabaseFile, FindSignature) {
  quvtest::TempDir dir;
  struct Case {
    const char* name;
    int64_t fileSize;
    int64_t headerAt;  // -1: no header
    bool sizeFieldWrong;
    bool found;
    int64_t offset;
  };
  const Case cases[] = {
      {"at start", 500, 0, false, true, 0},
      {"in first window", 3000, 1234, false, true, 1234},
      {"straddling a window border", 30000, 9990, false, true, 9990},
      {"right at a window's last bytes", 30000, 9984, false, true, 9984},
      {"in a later window", 60000, 45678, false, true, 45678},
      {"signature with wrong size", 5000, 100, true, false, 0},
      {"no header", 20000, -1, false, false, 0},
      {"shorter than a header", 91, -1, false, false, 0},
      {"empty", 0, -1, false, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.fileSize), 0xAB);
    if (c.headerAt >= 0) {
      auto h = HeaderBytes();
      if (c.sizeFieldWrong) h[16] = 77;
      std::memcpy(bytes.data() + c.headerAt, h.data(), std::min<size_t>(92, bytes.size() - c.headerAt));
    }
    const std::string path = dir.File("sig.vlm");
    WriteFile(path, bytes);
    TVLMDatabaseFile f;
    f.OpenFile(path, amReadOnly, smShareDenyNone);
    f.SetPosition(7);
    int64_t offset = -5;
    EXPECT_EQ(f.FindSignature(offset), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(offset, c.offset) << c.name;
    }
    EXPECT_EQ(f.Position(), 7) << c.name;
    f.CloseFile();
  }
}

TEST(DatabaseFile, ClosedFileOperationsNameThemselves) {
  TVLMDatabaseFile f;
  uint8_t b[4];
  int64_t off = 0;
  const std::vector<std::pair<const char*, std::function<void()>>> ops = {
      {"GetPosition", [&] { f.Position(); }},
      {"SetPosition", [&] { f.SetPosition(1); }},
      {"GetSize", [&] { f.Size(); }},
      {"SetSize", [&] { f.SetSize(1); }},
      {"CloseFile", [&] { f.CloseFile(); }},
      {"ReadBuffer", [&] { f.ReadBuffer(b, 1, 0, 123); }},
      {"WriteBuffer", [&] { f.WriteBuffer(b, 1, 0, 123); }},
      {"FlushFileBuffers", [&] { f.FlushFileBuffers(); }},
      {"LockByte", [&] { f.LockByte(0, 1); }},
      {"UnlockByte", [&] { f.UnlockByte(0, 1); }},
      {"IsByteLocked", [&] { f.IsByteLocked(0); }},
      {"IsRegionLocked", [&] { f.IsRegionLocked(0, 1); }},
      {"FindSignature", [&] { f.FindSignature(off); }},
  };
  for (auto& [name, op] : ops) {
    std::string msg;
    EXPECT_EQ(CodeOf(op, &msg), 30376) << name;
    EXPECT_EQ(msg, std::string("Cannot perform this operation (") + name + ") on a closed file - Native error: 30376");
  }
}

TEST(DatabaseFile, CreateOpenAndTheirErrors) {
  quvtest::TempDir dir;
  TVLMDatabaseFile f;
  EXPECT_EQ(CodeOf([&] { f.CreateAndOpenFile(""); }), 30374);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { f.OpenFile(dir.File("missing.vlm"), amReadWrite, smShareDenyNone); }, &msg), 30364);
  EXPECT_NE(msg.find("missing.vlm"), std::string::npos) << msg;
  EXPECT_EQ(CodeOf([&] { f.OpenFile(dir.File("x"), static_cast<TVLMAccessMode>(5), smExclusive); }), 30366);
  EXPECT_EQ(CodeOf([&] { f.OpenFile(dir.File("x"), amReadOnly, static_cast<TVLMShareMode>(9)); }), 30367);

  // Create replaces an existing read-only file.
  const std::string path = dir.File("db.vlm");
  WriteFile(path, {1, 2, 3});
  chmod(path.c_str(), 0444);
  f.CreateAndOpenFile(path);
  EXPECT_EQ(f.Size(), 0);
  EXPECT_EQ(f.AccessMode(), amReadWrite);
  EXPECT_EQ(f.ShareMode(), smExclusive);
  EXPECT_EQ(CodeOf([&] { f.OpenFile(path, amReadOnly, smShareDenyNone); }), 30377);
  EXPECT_EQ(CodeOf([&] { f.CreateAndOpenFile(path); }), 30377);

  // An exclusive open keeps every other open out, in this process or another.
  TVLMDatabaseFile g;
  EXPECT_EQ(CodeOf([&] { g.OpenFile(path, amReadWrite, smShareDenyNone); }), 30364);
  EXPECT_EQ(InChild([&] {
              TVLMDatabaseFile h;
              return CodeOf([&] { h.OpenFile(path, amReadOnly, smShareDenyNone); }) == 30364 ? 0 : 1;
            }),
            0);
  f.CloseFile();
  g.OpenFile(path, amReadWrite, smShareDenyNone);
  TVLMDatabaseFile h;
  h.OpenFile(path, amReadWrite, smShareDenyNone);  // shared opens live side by side
  EXPECT_EQ(CodeOf([&] { f.OpenFile(path, amReadWrite, smExclusive); }), 30364);
}

TEST(DatabaseFile, ReadWriteSizeAndReadsPastTheEnd) {
  quvtest::TempDir dir;
  TVLMDatabaseFile f;
  f.CreateAndOpenFile(dir.File("rw.vlm"));
  const char text[] = "0123456789";
  f.WriteBuffer(text, 10, 100, 1);
  EXPECT_EQ(f.Size(), 110);
  char buf[16];
  f.ReadBuffer(buf, 6, 104, 1);
  EXPECT_EQ(std::string(buf, 6), "456789");
  // A read that the file ends before is an error, not a buffer partly left
  // as it was: a cut file must not read as pages of old bytes or zeros.
  std::string endMsg;
  EXPECT_EQ(CodeOf([&] { f.ReadBuffer(buf, 16, 104, 4712); }, &endMsg), 4712);
  EXPECT_NE(endMsg.find("Position = 104, Count = 16"), std::string::npos) << endMsg;
  EXPECT_NE(endMsg.find("FileSize = 110"), std::string::npos) << endMsg;
  EXPECT_FALSE(f.ReadBuffer(buf, 4, 5000));
  EXPECT_FALSE(f.ReadBuffer(buf, 1, 110));
  EXPECT_TRUE(f.ReadBuffer(buf, 0, 110));
  f.SetSize(50);
  EXPECT_EQ(f.Size(), 50);
  f.SetSize(4096);
  EXPECT_EQ(f.Size(), 4096);
  f.FlushFileBuffers();
  std::string msg;
  EXPECT_EQ(CodeOf([&] { f.WriteBuffer(text, 1, -1, 4711); }, &msg), 4711);
  EXPECT_NE(msg.find("Cannot Set File Position to -1"), std::string::npos) << msg;
  EXPECT_EQ(CodeOf([&] { f.SetSize(-1); }), 30372);
}

namespace {

// The read and write system calls this process made so far.
std::pair<int64_t, int64_t> SystemCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0, reads = -1, writes = -1;
  while (io >> key >> value) {
    if (key == "syscr:") reads = value;
    if (key == "syscw:") writes = value;
  }
  return {reads, writes};
}

}  // namespace

// Reads and writes go to the system in parts of at most 128 KiB, so that the
// file is cached in blocks that later small writes stay cheap in; the bytes
// are the same whatever the parts.
TEST(DatabaseFile, LargeReadsAndWritesGoInPartsOfAtMost128KiB) {
  if (SystemCalls().first < 0) GTEST_SKIP() << "no per-process I/O counts";
  quvtest::TempDir dir;
  TVLMDatabaseFile f;
  f.CreateAndOpenFile(dir.File("parts.vlm"));
  struct Case {
    int64_t count;
    int64_t calls;  // at the least
  };
  for (const Case c : {Case{4096, 1}, Case{128 << 10, 1}, Case{(1 << 20) + 380, 9}}) {
    std::vector<uint8_t> out(static_cast<size_t>(c.count));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + c.count);
    const auto before = SystemCalls();
    f.WriteBuffer(out.data(), c.count, 380, 1);
    const auto written = SystemCalls();
    std::vector<uint8_t> in(out.size());
    f.ReadBuffer(in.data(), c.count, 380, 1);
    const auto read = SystemCalls();
    EXPECT_EQ(in, out) << c.count;
    EXPECT_GE(written.second - before.second, c.calls) << c.count;
    EXPECT_LE(written.second - before.second, c.calls + 1) << c.count;
    // (Reading the counts itself takes a few reads.)
    EXPECT_GE(read.first - written.first, c.calls) << c.count;
  }
}

// Two buffers written as one: the file holds the one behind the other, and
// the observers hear of one write, in parts of a call or not.
TEST(DatabaseFile, TwoBuffersGoInOneWrite) {
  quvtest::TempDir dir;
  TVLMDatabaseFile f;
  f.CreateAndOpenFile(dir.File("two.vlm"));
  struct Case {
    int64_t head, tail;
  };
  // Both within one part of a call; the head or the tail empty; the tail, or
  // the head alone, larger than a part.
  const Case cases[] = {{512, 4096}, {0, 300}, {300, 0}, {512, (128 << 10) + 300}, {(128 << 10) + 10, 5000}};
  for (const Case& c : cases) {
    std::vector<uint8_t> head(static_cast<size_t>(c.head)), tail(static_cast<size_t>(c.tail));
    for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(i * 3 + 1);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 5 + 2);
    std::vector<uint8_t> both = head;
    both.insert(both.end(), tail.begin(), tail.end());
    quvtest::TFileWrites log;
    SetFileChangeObserver(&log);
    f.WriteBuffers(head.data(), c.head, tail.data(), c.tail, 100, 1);
    SetFileChangeObserver(nullptr);
    std::vector<uint8_t> in(both.size());
    f.ReadBuffer(in.data(), static_cast<int64_t>(in.size()), 100, 1);
    EXPECT_EQ(in, both) << c.head << " " << c.tail;
    ASSERT_EQ(log.Writes.size(), 1u) << c.head << " " << c.tail;
    EXPECT_EQ(log.Writes[0].first, 100);
    EXPECT_EQ(log.Writes[0].second, both) << c.head << " " << c.tail;
  }
}

// Parts written as one: the file holds them one behind the other, the
// observers hear of one write made of those parts, and a kept write keeps
// them as one image, whatever the parts' sizes and however many parts or
// bytes one call of the system takes.
TEST(DatabaseFile, PartsGoInOneWriteStraightFromWhereTheyLie) {
  quvtest::TempDir dir;
  TVLMDatabaseFile f;
  f.CreateAndOpenFile(dir.File("parts.vlm"));
  f.KeepWrittenImages(1 << 20);
  const std::vector<std::vector<int64_t>> cases = {
      std::vector<int64_t>(40, 4096),             // pages past one call's bytes
      std::vector<int64_t>(300, 100),             // more parts than one call takes
      {0, 300, 0, 0, 5000, 0},                    // empty parts among them
      {(128 << 10) + 10, 7, (128 << 10) - 17, 9}, // calls ending inside parts
      {1},
  };
  int round = 0;
  for (const std::vector<int64_t>& sizes : cases) {
    ++round;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<TVLMWritePart> parts;
    std::vector<uint8_t> joined;
    for (const int64_t size : sizes) {
      std::vector<uint8_t>& b = buffers.emplace_back(static_cast<size_t>(size));
      for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + buffers.size() + round);
      joined.insert(joined.end(), b.begin(), b.end());
    }
    for (const std::vector<uint8_t>& b : buffers) parts.push_back({b.data(), static_cast<int64_t>(b.size())});
    const auto count = static_cast<int64_t>(joined.size());
    quvtest::TFileWrites log;
    SetFileChangeObserver(&log);
    f.WriteAndKeepParts(parts, 100, 1);
    SetFileChangeObserver(nullptr);
    std::vector<uint8_t> in(joined.size()), kept(joined.size());
    f.ReadBuffer(in.data(), count, 100, 1);
    EXPECT_EQ(in, joined) << round;
    ASSERT_EQ(log.Writes.size(), 1u) << round;
    EXPECT_EQ(log.Writes[0].first, 100);
    EXPECT_EQ(log.Writes[0].second, joined) << round;
    EXPECT_EQ(log.PartSizes[0], sizes) << round;
    ASSERT_TRUE(f.ReadKeptBuffer(kept.data(), count, 100)) << round;
    EXPECT_EQ(kept, joined) << round;
  }
}

TEST(DatabaseFile, ByteLocksAndProbes) {
  quvtest::TempDir dir;
  const std::string path = dir.File("locks.vlm");
  TVLMDatabaseFile a, b;
  a.CreateAndOpenFile(path);
  a.SetSize(1000);
  a.CloseFile();
  a.OpenFile(path, amReadWrite, smShareDenyNone);
  b.OpenFile(path, amReadWrite, smShareDenyNone);
  EXPECT_FALSE(a.IsByteLocked(360));
  EXPECT_TRUE(a.LockByte(360, 1));
  EXPECT_TRUE(a.IsByteLocked(360)) << "a byte this process holds reads as locked";
  EXPECT_TRUE(b.IsByteLocked(360));
  EXPECT_FALSE(b.LockByte(360, 1));
  EXPECT_TRUE(b.IsRegionLocked(355, 10));
  EXPECT_FALSE(b.IsRegionLocked(361, 10));
  EXPECT_EQ(InChild([&] {
              TVLMDatabaseFile c;
              c.OpenFile(path, amReadWrite, smShareDenyNone);
              return (!c.LockByte(360, 1) && c.IsByteLocked(360) && c.LockByte(361, 1)) ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(a.UnlockByte(360, 1));
  EXPECT_FALSE(a.UnlockByte(360, 1));
  EXPECT_TRUE(b.LockByte(360, 1));
}

// An exclusive handle keeps its byte locks to itself and answers as the
// system's locks answer a shared handle.
TEST(DatabaseFile, ExclusiveHandleLocksAnswerAsSharedOnes) {
  quvtest::TempDir dir;
  struct Step {
    char Op;  // L lock, U unlock, P probe
    int64_t Offset;
    int32_t Count;
  };
  const std::vector<Step> steps = {
      {'P', 360, 1}, {'L', 360, 1}, {'P', 360, 1}, {'L', 360, 1},  {'L', 355, 10}, {'P', 355, 10},
      {'P', 361, 10}, {'L', 361, 2}, {'P', 359, 1}, {'U', 360, 2},  {'U', 361, 1},  {'U', 360, 1},
      {'U', 360, 1}, {'P', 360, 1}, {'L', 355, 5}, {'P', 359, 3},  {'U', 361, 2},  {'U', 355, 5},
      {'P', 0, 1000},
  };
  auto answers = [&](TVLMShareMode Mode) {
    const std::string path = dir.File(Mode == smExclusive ? "own.vlm" : "shared.vlm");
    TVLMDatabaseFile f;
    f.CreateAndOpenFile(path);
    f.SetSize(1000);
    f.CloseFile();
    f.OpenFile(path, amReadWrite, Mode);
    std::string out;
    for (const Step& s : steps) {
      bool answer = false;
      if (s.Op == 'L') answer = f.LockByte(s.Offset, s.Count);
      if (s.Op == 'U') answer = f.UnlockByte(s.Offset, s.Count);
      if (s.Op == 'P') answer = f.IsRegionLocked(s.Offset, s.Count);
      out += answer ? '1' : '0';
    }
    // Closing drops the locks: the file opens for the next one.
    f.CloseFile();
    f.OpenFile(path, amReadWrite, Mode);
    out += f.LockByte(360, 1) ? '1' : '0';
    return out;
  };
  EXPECT_EQ(answers(smExclusive), answers(smShareDenyNone));
  EXPECT_EQ(answers(smExclusive), "01100101000100111101");
}

TEST(DatabaseFile, BrokenHandleIsReopenedWithBoundedPauses) {
  quvtest::TempDir dir;
  const std::string path = dir.File("net.vlm");
  TVLMDatabaseFile f;
  f.CreateAndOpenFile(path);
  f.WriteBuffer("abcdef", 6, 0, 1);
  f.CloseFile();
  f.OpenFile(path, amReadWrite, smShareDenyNone);

  std::vector<uint32_t> pauses;
  plat::os::SetSleepHook([&](uint32_t ms) { pauses.push_back(ms); });
  // The connection breaks: the handle goes bad under the object.
  ::close(f.Handle());
  char buf[3] = {};
  f.ReadBuffer(buf, 3, 2, 1);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_TRUE(pauses.empty());

  // The file is gone for good: three attempts, two pauses, then the error.
  ::close(f.Handle());
  unlink(path.c_str());
  std::string msg;
  EXPECT_EQ(CodeOf([&] { f.ReadBuffer(buf, 3, 0, 777); }, &msg), 777);
  EXPECT_NE(msg.find("Cannot Read from file: '" + path + "' Position = 0, Count = 3"), std::string::npos) << msg;
  EXPECT_EQ(pauses, (std::vector<uint32_t>{1000, 1000}));
  plat::os::SetSleepHook(nullptr);
}

TEST(DatabaseFile, TryRepeatedlyCountsTriesAndPauses) {
  std::vector<uint32_t> pauses;
  plat::os::SetSleepHook([&](uint32_t ms) { pauses.push_back(ms); });
  int calls = 0;
  EXPECT_FALSE(TryRepeatedly(4, 20, [&] { return ++calls < 0; }));
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(pauses.size(), 4u);
  calls = 0;
  pauses.clear();
  EXPECT_TRUE(TryRepeatedly(10, 20, [&] { return ++calls == 3; }));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(pauses.size(), 2u);
  plat::os::SetSleepHook(nullptr);
}

// A handle keeps the images of the writes it is asked to keep, the latest
// up to its limit, and answers a read from them only while they hold every
// byte asked for; any other write or a resize through the handle drops the
// images it touches, so an answer always equals the file.
TEST(DatabaseFile, KeptImagesAnswerReadsOnlyWhileTheyEqualTheFile) {
  quvtest::TempDir dir;
  TVLMDatabaseFile f;
  f.CreateAndOpenFile(dir.File("kept.vlm"));
  f.KeepWrittenImages(300);
  auto fill = [](char c) { return std::vector<uint8_t>(100, static_cast<uint8_t>(c)); };
  // The kept answer for Count bytes at Position, checked against the file;
  // empty when the images do not hold them.
  auto kept = [&](int64_t Position, int64_t Count) {
    std::vector<uint8_t> fromImages(static_cast<size_t>(Count)), fromFile(static_cast<size_t>(Count));
    if (!f.ReadKeptBuffer(fromImages.data(), Count, Position)) return std::string();
    f.ReadBuffer(fromFile.data(), Count, Position, 1);
    EXPECT_EQ(fromImages, fromFile) << Position << " " << Count;
    return std::string(fromImages.begin(), fromImages.end());
  };
  f.WriteAndKeepBuffer(fill('a').data(), 100, 0, 1);
  f.WriteAndKeepBuffer(fill('b').data(), 100, 100, 1);
  EXPECT_EQ(kept(50, 100), std::string(50, 'a') + std::string(50, 'b'));  // two images side by side
  EXPECT_EQ(kept(0, 201), "");                                            // past the last image
  f.WriteBuffer("x", 1, 150, 1);  // a write that is not kept drops what it overlaps
  EXPECT_EQ(kept(100, 10), "");
  EXPECT_EQ(kept(0, 100), std::string(100, 'a'));
  f.WriteAndKeepBuffer(fill('c').data(), 100, 300, 1);  // a gap before it
  EXPECT_EQ(kept(0, 400), "");
  EXPECT_EQ(kept(350, 50), std::string(50, 'c'));
  // Past the limit the oldest go first: 'a' was kept before 'c', 'd', 'e'.
  f.WriteAndKeepBuffer(fill('d').data(), 100, 400, 1);
  f.WriteAndKeepBuffer(fill('e').data(), 100, 500, 1);
  EXPECT_EQ(kept(0, 1), "");
  EXPECT_EQ(kept(300, 300), std::string(100, 'c') + std::string(100, 'd') + std::string(100, 'e'));
  // The same bytes written again many times keep one image.
  for (int i = 0; i < 100; ++i) f.WriteAndKeepBuffer(fill('e').data(), 100, 500, 1);
  EXPECT_EQ(kept(300, 300), std::string(100, 'c') + std::string(100, 'd') + std::string(100, 'e'));
  // A shorter file drops what lay beyond its new end.
  f.SetSize(450);
  EXPECT_EQ(kept(400, 50), "");
  EXPECT_EQ(kept(300, 100), std::string(100, 'c'));
  // A write larger than the limit is not kept; 0 keeps nothing.
  const std::vector<uint8_t> large(400, 'f');
  f.WriteAndKeepBuffer(large.data(), 400, 1000, 1);
  EXPECT_EQ(kept(1000, 1), "");
  f.KeepWrittenImages(0);
  EXPECT_EQ(kept(300, 100), "");
  f.WriteAndKeepBuffer(fill('g').data(), 100, 0, 1);
  EXPECT_EQ(kept(0, 100), "");
}

// An image kept of a read replaces every kept image it overlaps, so that a
// later write drops all that held the bytes it changes.
TEST(DatabaseFile, AReadKeptOverKeptImagesReplacesThem) {
  quvtest::TempDir dir;
  TVLMDatabaseFile f;
  f.CreateAndOpenFile(dir.File("overlap.vlm"));
  f.KeepWrittenImages(1000);
  const std::vector<uint8_t> a(200, 'a');
  f.WriteAndKeepBuffer(a.data(), 200, 0, 1);
  std::vector<uint8_t> in(100);
  ASSERT_TRUE(f.ReadAndKeepBuffer(in.data(), 100, 100));
  f.WriteBuffer("x", 1, 150, 1);
  std::vector<uint8_t> kept(200), file(200);
  f.ReadBuffer(file.data(), 200, 0, 1);
  if (f.ReadKeptBuffer(kept.data(), 200, 0)) EXPECT_EQ(kept, file);
  if (f.ReadKeptBuffer(kept.data(), 100, 100)) EXPECT_EQ(kept, std::vector<uint8_t>(file.begin() + 100, file.end()));
}

// The size follows every write and cut through the handle, whether the
// handle asks the system (a shared file, which other handles change too)
// or knows it (a file opened exclusively, which only it changes).
TEST(DatabaseFile, SizeFollowsTheHandlesWritesAndCuts) {
  struct TStep {
    int64_t Position, Count, Cut, Size;  // a write of Count at Position, or a cut to Cut (>= 0)
  };
  const TStep steps[] = {
      {0, 0, -1, 100},      // as created
      {200, 10, -1, 210},   // past the end: grows
      {0, 10, -1, 210},     // inside: stays
      {500, 0, -1, 210},    // nothing written: stays
      {0, 0, 50, 50},       // cut
      {0, 0, 300, 300},     // grown by a cut
      {295, 10, -1, 305},   // across the end
  };
  const std::vector<uint8_t> bytes(16, 7);
  for (const TVLMShareMode mode : {smExclusive, smShareDenyNone}) {
    SCOPED_TRACE(mode == smExclusive ? "exclusive" : "shared");
    quvtest::TempDir dir;
    const std::string path = dir.File("size.vlm");
    WriteFile(path, std::vector<uint8_t>(100, 1));
    TVLMDatabaseFile f;
    f.OpenFile(path, amReadWrite, mode);
    for (const TStep& s : steps) {
      if (s.Cut >= 0)
        f.SetSize(s.Cut);
      else
        f.WriteBuffer(bytes.data(), s.Count, s.Position, 1);
      EXPECT_EQ(f.Size(), s.Size) << s.Position << " " << s.Count << " " << s.Cut;
    }
    if (mode == smShareDenyNone) {
      // Another handle grows it: the shared handle sees that at once.
      TVLMDatabaseFile other;
      other.OpenFile(path, amReadWrite, smShareDenyNone);
      other.WriteBuffer(bytes.data(), 10, 1000, 1);
      EXPECT_EQ(f.Size(), 1010);
    }
    f.CloseFile();
    // Opened again, the size is the file's.
    f.OpenFile(path, amReadWrite, mode);
    EXPECT_EQ(f.Size(), mode == smExclusive ? 305 : 1010);
  }
}

namespace {

std::vector<uint8_t> Pattern(size_t Count, int Seed) {
  std::vector<uint8_t> bytes(Count);
  for (size_t i = 0; i < Count; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + Seed * 71 + 1);
  return bytes;
}

}  // namespace

// An old image that the file object kept of exactly the bytes a journal
// entry guards, whole or side by side with others, is taken over by the
// journal instead of copied: it is kept no longer (the write it guards
// would drop it anyway), and the journal's write takes it from where it
// lies, a part of its own among the entries' other bytes. Bytes kept only
// in part, or not at all, are copied or read as before. The journal holds
// the same bytes either way, so a rollback writes the old ones back, and
// takes the calls of the system that one buffer of them would.
TEST(DatabaseFile, AJournalTakesOverTheKeptImagesOfWhatItGuards) {
  quvtest::TempDir dir;
  const std::string path = dir.File("taken.vlm");
  const std::string journal = TVLMRollbackJournal::JournalName(path);
  TVLMDatabaseFile f;
  f.CreateAndOpenFile(path);
  f.KeepWrittenImages(1 << 20);
  const std::vector<uint8_t> a = Pattern(4096, 1), b = Pattern(4096, 2), c = Pattern(100, 3), d = Pattern(300, 4);
  f.WriteAndKeepBuffer(a.data(), 4096, 1000, 1);
  f.WriteAndKeepBuffer(b.data(), 4096, 5096, 1);
  f.WriteAndKeepBuffer(c.data(), 100, 20000, 1);
  f.WriteBuffer(d.data(), 300, 30000, 1);
  TVLMRollbackJournal j(f);
  j.Begin(4096);
  j.AddImage(1000, 8192);
  j.AddImage(20000, 50);
  j.AddImage(30000, 300);
  std::vector<uint8_t> probe(100);
  EXPECT_FALSE(f.ReadKeptBuffer(probe.data(), 1, 1000));
  EXPECT_FALSE(f.ReadKeptBuffer(probe.data(), 1, 9191));
  ASSERT_TRUE(f.ReadKeptBuffer(probe.data(), 100, 20000));
  EXPECT_EQ(probe, c);
  quvtest::TFileWrites log(journal);
  {
    const quvtest::TObserving observing(&log);
    j.Sync();
  }
  ASSERT_EQ(log.Writes.size(), 1u);
  EXPECT_EQ(log.PartSizes[0], (std::vector<int64_t>{512, 24, 4096, 4096, 24 + 50 + 24 + 300}));
  const std::vector<uint8_t>& w = log.Writes[0].second;
  struct TEntry {
    size_t At;
    int64_t Offset;
    int32_t Length;
    std::vector<uint8_t> Image;
  };
  std::vector<uint8_t> ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  const TEntry entries[] = {{512, 1000, 8192, ab},
                            {512 + 24 + 8192, 20000, 50, std::vector<uint8_t>(c.begin(), c.begin() + 50)},
                            {512 + 24 + 8192 + 24 + 50, 30000, 300, d}};
  for (const TEntry& e : entries) {
    int64_t offset = 0;
    int32_t length = 0;
    std::memcpy(&offset, w.data() + e.At, 8);
    std::memcpy(&length, w.data() + e.At + 8, 4);
    EXPECT_EQ(offset, e.Offset);
    EXPECT_EQ(length, e.Length);
    EXPECT_EQ(std::vector<uint8_t>(w.begin() + static_cast<std::ptrdiff_t>(e.At + 24),
                                   w.begin() + static_cast<std::ptrdiff_t>(e.At + 24 + e.Image.size())),
              e.Image)
        << e.Offset;
  }
  const std::vector<uint8_t> junk(8192, 0xEE);
  for (const TEntry& e : entries) f.WriteBuffer(junk.data(), e.Length, e.Offset, 1);
  j.RollbackActive();
  for (const TEntry& e : entries) {
    std::vector<uint8_t> back(e.Image.size());
    f.ReadBuffer(back.data(), e.Length, e.Offset, 1);
    EXPECT_EQ(back, e.Image) << e.Offset;
  }

  // Many small images, each an entry: the journal takes so few of them over
  // that its write takes the one call that one buffer of its bytes would.
  if (SystemCalls().first < 0) GTEST_SKIP() << "no per-process I/O counts";
  TVLMDatabaseFile g;
  g.CreateAndOpenFile(dir.File("many.vlm"));
  g.KeepWrittenImages(1 << 20);
  std::vector<std::vector<uint8_t>> images;
  for (int i = 0; i < 200; ++i) {
    images.push_back(Pattern(512, i));
    g.WriteAndKeepBuffer(images.back().data(), 512, 512 * i, 1);
  }
  TVLMRollbackJournal k(g);
  k.Begin(512);
  for (int i = 0; i < 200; ++i) k.AddImage(512 * i, 512);
  const int64_t before = SystemCalls().second;
  k.Sync();
  EXPECT_EQ(SystemCalls().second - before, 1);
  for (int i = 0; i < 200; ++i) g.WriteBuffer(junk.data(), 512, 512 * i, 1);
  k.RollbackActive();
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> back(512);
    g.ReadBuffer(back.data(), 512, 512 * i, 1);
    EXPECT_EQ(back, images[static_cast<size_t>(i)]) << i;
  }
}
