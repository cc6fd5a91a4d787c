/*
 * Tests a memory manager that counts the bytes it hands out, can hold them under a limit, and
 * marks both ends of a block so that damage is noticed when the block is freed or resized. Errors
 * arrive as EVLMException, and CodeOf turns them into their native code, with 0 for success, so a
 * test can go on and look at the pointer and the count. Some tests use managers of their own;
 * others use the process-wide one and therefore measure against the count they found.
 */
#include "engine/foundation/VLMMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include "platform/os/SysInfo.h"

using vlm::EVLMException;
using vlm::TVLMMemoryManager;

namespace {
// Runs f and returns the native code it raised (0 when it raised nothing).
template <class F>
int32_t CodeOf(F&& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const EVLMException& e) {
    if (message) *message = e.Message();
    return e.NativeError();
  }
  return 0;
}
}  // namespace

TEST(MemoryManager, ZeroBytesRefused) {
  TVLMMemoryManager mm;
  // Zero and negative sizes have codes of their own, and neither may touch the count.
  EXPECT_EQ(CodeOf([&] { mm.GetMem(0); }), 30286);
  EXPECT_EQ(CodeOf([&] { mm.AllocMem(0); }), 30286);
  EXPECT_EQ(CodeOf([&] { mm.GetMem(-1); }), 30015);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, LimitAllowsEqualAndRefusesMore) {
  TVLMMemoryManager mm(1000);
  void* a = mm.GetMem(1000);
  std::string msg;
  // All 1000 bytes are taken, so even one more is refused. Freeing gives the whole limit back, as
  // the second request for 1000 shows.
  EXPECT_EQ(CodeOf([&] { mm.GetMem(1); }, &msg), 30004);
  EXPECT_NE(msg.find("Limit = 1000 bytes)"), std::string::npos) << msg;
  mm.FreeAndNillMem(a);
  EXPECT_EQ(a, nullptr);
  void* b = mm.GetMem(1000);
  EXPECT_EQ(mm.TotalMemAllocated(), 1000);
  mm.FreeMem(b);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, ReallocNeedsRoomForBothBlocks) {
  TVLMMemoryManager mm(1000);
  void* a = mm.GetMem(600);
  void* before = a;
  std::string msg;
  // Old and new block exist side by side while the content is copied, so this needs 600 + 600 =
  // 1200 bytes and fails, although the size does not change. The caller's pointer must still be
  // the old block.
  EXPECT_EQ(CodeOf([&] { mm.ReallocMem(a, 600, false); }, &msg), 30014);
  EXPECT_NE(msg.find("Memory limit exceeded (Limit = 1000 bytes)"), std::string::npos) << msg;
  EXPECT_EQ(a, before);
  mm.FreeAndNillMem(a);
}

TEST(MemoryManager, OverrunCaughtAtFreeAndBlockStillFreed) {
  TVLMMemoryManager mm;
  const int64_t earlier = mm.TotalMemAllocated();
  auto* p = static_cast<uint8_t*>(mm.GetMem(16));
  // The guard follows the 16 requested bytes directly, with no rounding up, so an overrun of a
  // single byte is seen.
  p[16] = 0;  // one byte past the user data: the tail guard
  void* v = p;
  // The error is raised after the work is done: the block is freed, the pointer cleared and the
  // count corrected, so the caller must not free again.
  EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(v); }), 30137);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), earlier);
}

TEST(MemoryManager, WrongHeadSignature) {
  TVLMMemoryManager mm;
  auto* p = static_cast<uint8_t*>(mm.GetMem(8));
  const uint8_t saved = p[-1];
  // The byte just before the user data belongs to the head signature. If that does not match, the
  // pointer may not be a block at all, so nothing is freed and pointer and count stay as they
  // were.
  p[-1] ^= 0xFF;
  void* v = p;
  std::string msg;
  EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(v); }), 30001);
  EXPECT_EQ(v, p);
  EXPECT_EQ(mm.TotalMemAllocated(), 8);
  EXPECT_EQ(CodeOf([&] { mm.GetMemoryBufferSize(p); }), 30005);
  // ReallocMem reports its own code, 30014, and keeps the inner error, 30002, in the text.
  EXPECT_EQ(CodeOf([&] { mm.ReallocMem(v, 4, false); }, &msg), 30014);
  EXPECT_NE(msg.find("Invalid pointer - Native error: 30002"), std::string::npos) << msg;
  // With the signature restored the same block can be freed normally, which shows that the refused
  // calls did not change it.
  p[-1] = saved;
  mm.FreeAndNillMem(v);
  EXPECT_EQ(mm.GetMemoryBufferSize(nullptr), 0);
}

TEST(MemoryManager, ReallocKeepsContentAndClearsTail) {
  TVLMMemoryManager mm;
  auto* p = static_cast<uint8_t*>(mm.GetMem(10));
  std::memset(p, 0x5A, 10);
  // The last argument asks for the added bytes, 10 to 19 here, to be cleared.
  mm.ReallocMem(p, 20, true);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 20);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0x5A);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(p[i], 0);
  mm.ReallocMem(p, 10, false);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0x5A);
  mm.FreeAndNillMem(p);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, LargeBlocksResizeInPlaceWithTheSameResults) {
  TVLMMemoryManager mm;
  // From small to large, large to larger, and back to small.
  const int64_t sizes[] = {100, 10000, 300000, 5000, 20};
  auto* p = static_cast<uint8_t*>(mm.GetMem(sizes[0]));
  std::memset(p, 0x5A, static_cast<size_t>(sizes[0]));
  int64_t kept = sizes[0];
  for (size_t i = 1; i < std::size(sizes); ++i) {
    mm.ReallocMem(p, sizes[i], true);
    EXPECT_EQ(mm.GetMemoryBufferSize(p), sizes[i]);
    EXPECT_EQ(mm.TotalMemAllocated(), sizes[i]);
    // What survives a resize is the smaller of the two sizes. From 100 to 10000, bytes 0 to 99
    // keep 0x5A and the rest must be 0; from 300000 to 5000 all 5000 are kept and the second loop
    // has nothing to check.
    kept = std::min(kept, sizes[i]);
    for (int64_t j = 0; j < kept; ++j) ASSERT_EQ(p[j], 0x5A) << sizes[i] << " " << j;
    for (int64_t j = kept; j < sizes[i]; ++j) ASSERT_EQ(p[j], 0) << sizes[i] << " " << j;
    // Fills the whole block again, so that the next step can tell kept bytes from cleared ones.
    std::memset(p, 0x5A, static_cast<size_t>(sizes[i]));
    kept = sizes[i];
  }
  // An overrun of the old block is reported, and the caller keeps the new one.
  mm.ReallocMem(p, 8000, false);
  p[8000] = 0;
  std::string message;
  EXPECT_EQ(CodeOf([&] { mm.ReallocMem(p, 9000, false); }, &message), 30014);
  EXPECT_NE(message.find("Memory overrun detected"), std::string::npos) << message;
  // Unlike a refusal over the limit, this error comes after the move: p already points to the new
  // block of 9000 bytes, and the caller has to free that one.
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 9000);
  EXPECT_EQ(mm.TotalMemAllocated(), 9000);
  mm.FreeAndNillMem(p);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, AllocMemZeroes) {
  TVLMMemoryManager mm;
  auto* p = mm.AllocMemAs<uint8_t>(4096);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 4096);
  mm.FreeAndNillMem(p);
}

TEST(MemoryManager, FreeMemorySizeFromSystemCappedByLimit) {
  // Replaces the system's figures for the whole process, so it has to be reset with nullptr before
  // the test ends. The second number, 5000, is the free memory.
  plat::os::SetMemoryStatusProvider([] { return plat::os::TMemoryStatus{8000, 5000}; });
  TVLMMemoryManager unlimited, limited(1000), high(1 << 20);
  EXPECT_EQ(unlimited.GetFreeMemorySize(), 5000);
  // The smaller of free memory and limit counts: 1000 here, but 5000 for the limit of 1048576
  // below.
  EXPECT_EQ(limited.GetFreeMemorySize(), 1000);
  EXPECT_EQ(high.GetFreeMemorySize(), 5000);
  plat::os::SetMemoryStatusProvider(nullptr);
  EXPECT_GT(unlimited.GetFreeMemorySize(), 0);
}

TEST(MemoryManager, CountsStayRightAcrossThreads) {
  TVLMMemoryManager mm;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Threads take and free at the same time; an unprotected count would lose updates and not
      // return to 0.
      for (int i = 1; i <= 1000; ++i) {
        void* p = mm.GetMem(i);
        mm.FreeAndNillMem(p);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, GlobalCountsFollowBlocksAcrossThreadsThatEnd) {
  auto& mm = vlm::GlobalMemoryManager();
  // Other code in the process may hold blocks of the global manager, so only the difference from
  // here on is checked.
  const int64_t earlier = mm.TotalMemAllocated();
  std::vector<void*> blocks;
  std::thread maker([&] {
    for (int i = 1; i <= 300; ++i) blocks.push_back(mm.GetMem(i * 17));
    for (int i = 0; i < 100; ++i) mm.FreeMem(blocks[i]);  // some freed where taken
  });
  // Joining before the vector is read means that it needs no lock. It also ends the thread that
  // took the blocks, and its share of the count must outlive it.
  maker.join();
  int64_t live = 0;
  // The first 100 blocks are already freed; the other 200 hold 17 * (101 + ... + 300) = 681700
  // bytes.
  for (int i = 101; i <= 300; ++i) live += i * 17;
  EXPECT_EQ(mm.TotalMemAllocated(), earlier + live);
  std::thread freer([&] {
    for (size_t i = 100; i < blocks.size(); ++i) mm.FreeMem(blocks[i]);
  });
  freer.join();
  EXPECT_EQ(mm.TotalMemAllocated(), earlier);
}

TEST(MemoryManager, ReusedBlocksHoldTheirWholeSize) {
  auto& mm = vlm::GlobalMemoryManager();
  for (int64_t size : {1, 3, 16, 19, 100, 1000, 1024, 4090, 4096, 4097, 70000}) {
    void* a = mm.GetMem(size);
    mm.FreeMem(a);
    // Asks for the same size, a little less and a little more than the block just freed, e.g.
    // 1000, 875 and 1002, so that a kept block may be offered for a size it was not made for.
    for (int64_t other : {size, size - size / 8, size + 2}) {
      if (other < 1) continue;
      void* b = mm.GetMem(other);
      // Writes to the last byte. A reused block that was too short would have its guard
      // overwritten, and FreeMem would raise.
      std::memset(b, 0xEE, static_cast<size_t>(other));
      EXPECT_EQ(mm.GetMemoryBufferSize(b), other);
      EXPECT_EQ(CodeOf([&] { mm.FreeMem(b); }), 0) << size << " " << other;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(MemoryManager, FreedBlocksStayPoisonedWhileKeptForReuse) {
  auto& mm = vlm::GlobalMemoryManager();
  auto* p = static_cast<uint8_t*>(mm.GetMem(40));
  mm.FreeMem(p);
  // Only asks the sanitizer about the address and does not read the freed memory, so the check
  // itself is not reported. Byte 39 is the last of the 40.
  EXPECT_TRUE(__asan_address_is_poisoned(p));
  EXPECT_TRUE(__asan_address_is_poisoned(p + 39));
}
#endif

TEST(MoveBytes, OverlapBothWays) {
  struct Case {
    int destOffset, srcOffset, count;
    const char* expected;
  };
  // Covers overlaps in both directions, blocks that lie apart, an equal source and destination,
  // and a count of 0. In the first case a plain forward copy would spread the first letter and
  // give "aaaaa" instead of "aabcd".
  const Case cases[] = {
      {1, 0, 4, "aabcd"}, {0, 1, 4, "bcdee"}, {3, 0, 2, "abcab"}, {0, 3, 2, "decde"},
      {2, 0, 3, "ababc"}, {0, 0, 5, "abcde"}, {0, 1, 0, "abcde"},
  };
  for (const Case& c : cases) {
    char buf[6] = "abcde";
    // The source comes first and the destination second, the reverse of memmove.
    vlm::MoveBytes(buf + c.srcOffset, buf + c.destOffset, c.count);
    EXPECT_STREQ(buf, c.expected) << c.destOffset << " " << c.srcOffset;
  }
}
