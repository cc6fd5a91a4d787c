/*
 * Checks byte-range locks between handles of one process and between processes. The fixture gives
 * each test a fresh 100-byte file; handles are opened on it, and Close drops a handle's lock
 * records before its number is released. Checks across processes fork a child that opens the file
 * itself and reports through its exit code, since a failed expectation in the child would not
 * reach the parent.
 */
#include "platform/os/Locks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

using plat::os::LockFileRange;
using plat::os::UnlockFileRange;

namespace {

class LocksTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkstemp writes the chosen name into this array, so it must be writable and is copied to path
    // only afterwards.
    char tmpl[] = "/tmp/quv-locks-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    path = tmpl;
    ASSERT_EQ(ftruncate(fd, 100), 0);
    close(fd);
  }
  void TearDown() override { unlink(path.c_str()); }
  int Open(int flags = O_RDWR) { return open(path.c_str(), flags); }
  void Close(int fd) {
    // This must come before close: afterwards the number may already belong to another file, and
    // the call would hit the wrong records.
    plat::os::ForgetFileLocks(fd);
    close(fd);
  }
  std::string path;
};

// Runs body in a child process; returns its exit code.
template <class F>
int InChild(F body) {
  pid_t pid = fork();
  // _exit ends the child here, without running the remaining tests or the parent's exit handlers a
  // second time.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // 100 marks a child that did not exit normally; the bodies here return 0 to 2, so the two cannot
  // be confused.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace

TEST_F(LocksTest, SameProcessHandlesExcludeEachOther) {
  int a = Open(), b = Open();
  EXPECT_TRUE(LockFileRange(a, 10, 1));
  EXPECT_FALSE(LockFileRange(a, 10, 1)) << "locks do not nest";
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(LockFileRange(b, 10, 1));
  // Arguments are start and length: 8 and 5 cover bytes 8 to 12, and so the held byte 10.
  EXPECT_FALSE(LockFileRange(b, 8, 5)) << "an overlapping range conflicts";
  EXPECT_TRUE(LockFileRange(b, 11, 1)) << "the next byte is free";
  EXPECT_FALSE(UnlockFileRange(b, 10, 1)) << "only the holder unlocks";
  EXPECT_TRUE(UnlockFileRange(a, 10, 1));
  EXPECT_FALSE(UnlockFileRange(a, 10, 1));
  EXPECT_TRUE(LockFileRange(b, 10, 1));
  Close(a);
  EXPECT_FALSE(LockFileRange(Open(), 11, 1)) << "closing another handle keeps b's locks";
  Close(b);
}

TEST_F(LocksTest, OtherProcessIsExcludedAndDeadHolderReleases) {
  int a = Open();
  ASSERT_TRUE(LockFileRange(a, 5, 1));
  EXPECT_EQ(InChild([&] {
              // The child opens its own handle instead of using the inherited one, which shares
              // its open file with the parent. Exit code 1 means the held byte was granted, 2 that
              // the free neighbour was refused.
              int fd = open(path.c_str(), O_RDWR);
              return LockFileRange(fd, 5, 1) ? 1 : (LockFileRange(fd, 6, 1) ? 0 : 2);
            }),
            0);
  ASSERT_TRUE(UnlockFileRange(a, 5, 1));

  // A child that takes a lock and is killed loses it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR);
    char ok = LockFileRange(fd, 7, 1) ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  // The read blocks until the child has tried its lock, so the next check cannot run too early.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_FALSE(LockFileRange(a, 7, 1));
  kill(pid, SIGKILL);
  // Waiting makes sure that the child is really gone, and its lock with it, before the byte is
  // tried again.
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(LockFileRange(a, 7, 1));
  close(ready[0]);
  close(ready[1]);
  Close(a);
}

TEST_F(LocksTest, ReadOnlyHandleStillExcludesWriters) {
  int ro = Open(O_RDONLY);
  // An ordinary fcntl write lock needs a handle opened for writing, yet this read-only one must
  // still keep writers out.
  ASSERT_TRUE(LockFileRange(ro, 3, 1));
  EXPECT_EQ(InChild([&] {
              int fd = open(path.c_str(), O_RDWR);
              return LockFileRange(fd, 3, 1) ? 1 : 0;
            }),
            0);
  EXPECT_TRUE(UnlockFileRange(ro, 3, 1));
  Close(ro);
}

TEST_F(LocksTest, BadArguments) {
  int a = Open();
  EXPECT_FALSE(LockFileRange(a, -1, 1));
  EXPECT_FALSE(LockFileRange(a, 0, 0));
  EXPECT_FALSE(LockFileRange(-1, 0, 1));
  Close(a);
}

TEST_F(LocksTest, ProbeTakesNothing) {
  int a = Open(), b = Open();
  EXPECT_FALSE(plat::os::IsFileRangeLocked(a, 0, 10));
  EXPECT_TRUE(LockFileRange(a, 4, 1));
  EXPECT_TRUE(plat::os::IsFileRangeLocked(a, 0, 10)) << "a handle sees its own lock";
  EXPECT_TRUE(plat::os::IsFileRangeLocked(b, 4, 1));
  // Bytes 5 to 9 start just behind the locked byte 4.
  EXPECT_FALSE(plat::os::IsFileRangeLocked(b, 5, 5));
  EXPECT_EQ(InChild([&] {
              int fd = open(path.c_str(), O_RDWR);
              const bool seen = plat::os::IsFileRangeLocked(fd, 0, 10);
              // Taking byte 5 after the probes shows that they left no lock behind.
              const bool free = !plat::os::IsFileRangeLocked(fd, 5, 5) && LockFileRange(fd, 5, 1);
              return seen && free ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(UnlockFileRange(a, 4, 1));
  EXPECT_FALSE(plat::os::IsFileRangeLocked(b, 0, 10));
  Close(a);
  Close(b);
}

// A closed handle's number, given to another file, locks that file: what
// the table knew of the old handle went with ForgetFileLocks.
TEST_F(LocksTest, ReusedHandleNumberNamesItsNewFile) {
  char tmpl[] = "/tmp/quv-locks-other-XXXXXX";
  const int made = mkstemp(tmpl);
  ASSERT_GE(made, 0);
  close(made);
  const std::string other = tmpl;
  int a = Open(), b = Open();
  ASSERT_TRUE(LockFileRange(a, 1, 1));
  ASSERT_TRUE(LockFileRange(b, 2, 1));
  ASSERT_TRUE(UnlockFileRange(b, 2, 1));
  const int number = b;
  Close(b);
  const int c = open(other.c_str(), O_RDWR);
  // The test depends on this reuse: with another number, old records of b could not get in the way
  // of c.
  ASSERT_EQ(c, number) << "the system gives the lowest free number";
  EXPECT_TRUE(LockFileRange(c, 1, 1)) << "another file: a's lock is not in the way";
  const int d = Open();
  EXPECT_FALSE(LockFileRange(d, 1, 1)) << "a's file still has it";
  EXPECT_TRUE(UnlockFileRange(c, 1, 1));
  Close(d);
  Close(c);
  Close(a);
  unlink(other.c_str());
}
