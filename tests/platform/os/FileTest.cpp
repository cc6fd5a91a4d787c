/*
 * Tests TFile and the file functions around it against real files in a temporary folder. Opening
 * combines three choices: the access wanted, what is denied to others, and how an existing or
 * absent file is treated. Failures arrive as EOSError carrying an errno value or
 * ErrSharingViolation, and most tests here compare that code. The sharing rules are tried between
 * handles of one process and between two processes. Further tests cover deleting, renaming,
 * decoding of open modes and temporary names.
 */
#include "platform/os/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/platform/os/TempDir.h"

using namespace plat::os;

namespace {

void WriteText(const std::string& name, const std::string& text) {
  // The stream is a temporary, so the file is written out and closed by the end of the statement
  // and can be opened at once afterwards.
  std::ofstream(name, std::ios::binary) << text;
}

std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns 0 if the file could be opened, else the error code. The handle is closed again on
// return, but whatever the creation mode did to the file, such as emptying it, remains.
int OpenError(const std::string& name, TFileAccess access, TFileShare share, TFileCreation creation) {
  try {
    TFile f(name, access, share, creation);
    return 0;
  } catch (const EOSError& e) {
    return e.ErrorCode();
  }
}

}  // namespace

TEST(File, ReadWriteSeekSizeAndTruncate) {
  TTempDir dir;
  TFile f(dir / "a.bin", TFileAccess::ReadWrite, TFileShare::Exclusive, TFileCreation::CreateNew);
  EXPECT_EQ(f.Write("hello world", 11), 11);
  EXPECT_EQ(f.Position(), 11);
  EXPECT_EQ(f.Size(), 11);
  // 11 - 5 = 6, the start of "world".
  EXPECT_EQ(f.Seek(-5, soEnd), 6);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, 16), 5);  // short only at the end of the file
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(f.WriteAt("W", 1, 6), 1);
  EXPECT_EQ(f.Position(), 11);  // positioned I/O leaves the file pointer
  // ReadAt adds no terminator; the zeros make the five bytes read a valid string.
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(f.ReadAt(buf, 5, 6), 5);
  EXPECT_STREQ(buf, "World");
  f.SetSize(5);
  EXPECT_EQ(f.Size(), 5);
  // Truncating does not move the file pointer, which now stands beyond the end.
  EXPECT_EQ(f.Position(), 11);
  f.SetSize(8);  // extends with zeros
  EXPECT_EQ(f.ReadAt(buf, 8, 0), 8);
  EXPECT_EQ(std::string(buf, 8), std::string("hello\0\0\0", 8));
  f.Flush();
  EXPECT_THROW(f.Seek(-1, soBeginning), EOSError);
  EXPECT_THROW(f.SetSize(-1), EOSError);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_THROW(f.Read(buf, 1), EOSError);
}

TEST(File, CreationRules) {
  TTempDir dir;
  const std::string name = dir / "c.txt";
  // The steps below build on each other: the file is absent here, and neither mode that needs an
  // existing file may create it.
  EXPECT_EQ(OpenError(name, TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting), ENOENT);
  EXPECT_EQ(OpenError(name, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileCreation::TruncateExisting), ENOENT);
  EXPECT_EQ(OpenError(name, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileCreation::OpenAlways), 0);
  EXPECT_TRUE(FileExists(name));
  // The content shows which modes keep a file, as OpenAlways does, and which empty it, as
  // CreateAlways and TruncateExisting do.
  WriteText(name, "abc");
  EXPECT_EQ(OpenError(name, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileCreation::CreateNew), EEXIST);
  EXPECT_EQ(OpenError(name, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileCreation::OpenAlways), 0);
  EXPECT_EQ(ReadText(name), "abc");
  EXPECT_EQ(OpenError(name, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileCreation::CreateAlways), 0);
  EXPECT_EQ(ReadText(name), "");
  WriteText(name, "abc");
  EXPECT_EQ(OpenError(name, TFileAccess::Write, TFileShare::DenyNone, TFileCreation::TruncateExisting), 0);
  EXPECT_EQ(ReadText(name), "");
  {
    TFile w(name, TFileAccess::Write, TFileShare::DenyNone, TFileCreation::OpenExisting);
    char c;
    EXPECT_THROW(w.Read(&c, 1), EOSError);  // write-only handles do not read
    EXPECT_THROW(w.ReadAt(&c, 1, 0), EOSError);
    // The write handle is still open; both deny nothing, so the second one is admitted.
    TFile r(name, TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting);
    EXPECT_THROW(r.Write("x", 1), EOSError);
  }
  // POSIX open accepts a folder for reading, yet here it has to be refused with EISDIR.
  EXPECT_EQ(OpenError(dir.Path(), TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting), EISDIR);
}

TEST(File, ErrorsCarryTheSystemText) {
  TTempDir dir;
  try {
    TFile f(dir / "missing", TFileAccess::Read, TFileShare::DenyWrite, TFileCreation::OpenExisting);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
    // The / of TTempDir binds more tightly than +, so the path is complete before the text is
    // joined.
    EXPECT_EQ(e.Message(), "Cannot open file '" + dir / "missing" + "': " + std::strerror(ENOENT));
  }
}

// Two opens of one file, the second tried while the first is held, and whether the second is
// allowed.
struct ShareCase {
  TFileAccess firstAccess;
  TFileShare firstShare;
  TFileAccess secondAccess;
  TFileShare secondShare;
  bool allowed;
};

TEST(File, ShareModesBetweenHandles) {
  using A = TFileAccess;
  using S = TFileShare;
  // The check works both ways: the first handle must permit the second's access, and the second
  // must permit the access the first already has. So a reader that denies writing is refused while
  // a writer is open, even though that writer denies nothing.
  const ShareCase cases[] = {
      {A::Read, S::DenyWrite, A::Read, S::DenyWrite, true},
      {A::Read, S::DenyWrite, A::Read, S::DenyNone, true},
      {A::Read, S::DenyWrite, A::ReadWrite, S::DenyNone, false},
      {A::Read, S::DenyWrite, A::Write, S::DenyNone, false},
      {A::ReadWrite, S::DenyNone, A::ReadWrite, S::DenyNone, true},
      {A::ReadWrite, S::DenyNone, A::Read, S::DenyWrite, false},
      {A::ReadWrite, S::DenyNone, A::Read, S::Exclusive, false},
      {A::ReadWrite, S::Exclusive, A::Read, S::DenyNone, false},
      {A::Read, S::Exclusive, A::Read, S::DenyNone, false},
      {A::Write, S::DenyRead, A::Read, S::DenyNone, false},
      {A::Write, S::DenyRead, A::Write, S::DenyNone, true},
      {A::Read, S::DenyNone, A::Write, S::DenyRead, false},
  };
  TTempDir dir;
  const std::string name = dir / "s.bin";
  WriteText(name, "x");
  int i = 0;
  for (const auto& c : cases) {
    TFile first(name, c.firstAccess, c.firstShare, TFileCreation::OpenExisting);
    const int err = OpenError(name, c.secondAccess, c.secondShare, TFileCreation::OpenExisting);
    EXPECT_EQ(err, c.allowed ? 0 : ErrSharingViolation) << "case " << i;
    first.Close();
    // The same open succeeds once the first handle is closed, so the refusal came from that handle
    // alone and closing it lifts the restriction.
    EXPECT_EQ(OpenError(name, c.secondAccess, c.secondShare, TFileCreation::OpenExisting), 0) << "case " << i;
    ++i;
  }
}

TEST(File, CreateAlwaysDoesNotEmptyAFileHeldExclusively) {
  TTempDir dir;
  const std::string name = dir / "held.bin";
  WriteText(name, "keep");
  TFile holder(name, TFileAccess::ReadWrite, TFileShare::Exclusive, TFileCreation::OpenExisting);
  // The sharing check has to come before the truncation; emptying the file while opening it would
  // destroy the holder's data even though the open fails.
  EXPECT_EQ(OpenError(name, TFileAccess::ReadWrite, TFileShare::Exclusive, TFileCreation::CreateAlways),
            ErrSharingViolation);
  // Read through a plain stream, which the sharing rules of TFile do not stop.
  EXPECT_EQ(ReadText(name), "keep");
}

TEST(File, ExclusiveOpenKeepsOtherProcessesOut) {
  TTempDir dir;
  const std::string name = dir / "p.bin";
  WriteText(name, "x");
  // The pipes keep the two processes in step: over toParent the child reports that it holds the
  // file, over toChild the parent lets it finish.
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char c = 0;
    int code = 0;
    try {
      TFile f(name, TFileAccess::ReadWrite, TFileShare::Exclusive, TFileCreation::OpenExisting);
      c = 1;
      if (write(toParent[1], &c, 1) != 1) code = 2;
      // Waits here with the file still open until the parent has made its attempt.
      if (read(toChild[0], &c, 1) != 1) code = 3;
    } catch (...) {
      code = 1;
    }
    // _exit skips destructors and exit handlers, so the child neither removes the parent's
    // temporary folder nor continues the test run. Code 1 stands for an exception, 2 for a failed
    // write and 3 for a failed read.
    _exit(code);
  }
  char c = 0;
  // Blocks until the child has the file open; without this the attempt below could come too early
  // and succeed.
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  EXPECT_EQ(OpenError(name, TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting),
            ErrSharingViolation);
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  int status = 0;
  // After the child has ended its hold must be gone, which the open below confirms.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(OpenError(name, TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting), 0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST(File, DeleteOnCloseLeavesNothingBehind) {
  TTempDir dir;
  const std::string name = dir / "t.tmp";
  {
    // The last argument asks for deletion on close; until then the file can be written and read as
    // usual.
    TFile f(name, TFileAccess::ReadWrite, TFileShare::Exclusive, TFileCreation::CreateAlways, true);
    EXPECT_EQ(f.Write("data", 4), 4);
    char buf[4];
    EXPECT_EQ(f.ReadAt(buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "data");
  }
  EXPECT_FALSE(FileExists(name));
}

TEST(File, DeleteRenameAndExists) {
  TTempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  WriteText(a, "A");
  EXPECT_TRUE(FileExists(a));
  EXPECT_FALSE(FileExists(dir.Path()));  // a folder is no file
  RenameFile(a, b);
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(ReadText(b), "A");
  // With both names taken, POSIX rename would silently replace the target; RenameFile must refuse
  // and leave its content alone.
  WriteText(a, "new");
  try {
    RenameFile(a, b);  // never replaces
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), EEXIST);
  }
  EXPECT_EQ(ReadText(b), "A");
  DeleteFile(b);
  EXPECT_FALSE(FileExists(b));
  EXPECT_THROW(DeleteFile(b), EOSError);
}

TEST(File, RenameMovesToAnotherFileSystem) {
  // A plain rename cannot cross file systems, so the content has to be copied and the source
  // removed.
  TTempDir dir;
  const std::string shm = "/dev/shm";
  struct stat a {}, b {};
  // Equal device numbers mean the same file system, where the move would prove nothing.
  if (stat(shm.c_str(), &a) != 0 || stat(dir.Path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system to move to";
  // The process id keeps test runs at the same time from using the same target.
  const std::string from = dir / "moved", to = shm + "/quv-move-" + std::to_string(getpid());
  WriteText(from, std::string(200000, 'm'));
  RenameFile(from, to);
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(ReadText(to), std::string(200000, 'm'));
  WriteText(from, "again");
  EXPECT_THROW(RenameFile(from, to), EOSError);  // the target exists
  EXPECT_TRUE(FileExists(from));
  // The target lies outside the temporary folder and has to be removed by hand.
  DeleteFile(to);
}

TEST(File, OpenModeWords) {
  struct Case {
    uint16_t mode;
    bool valid;
    TFileAccess access;
    TFileShare share;
  };
  // The lowest hex digit is the access (0 read, 1 write, 2 both), the next one the sharing (0 or 1
  // exclusive, 2 deny write, 3 deny read, 4 deny none). So 0x0042 reads and writes and denies
  // nothing, while access 3 and sharing 5 are rejected.
  const Case cases[] = {
      {0x0000, true, TFileAccess::Read, TFileShare::Exclusive},
      {0x0020, true, TFileAccess::Read, TFileShare::DenyWrite},
      {0x0012, true, TFileAccess::ReadWrite, TFileShare::Exclusive},
      {0x0031, true, TFileAccess::Write, TFileShare::DenyRead},
      {0x0042, true, TFileAccess::ReadWrite, TFileShare::DenyNone},
      {0x0003, false, {}, {}},
      {0x0050, false, {}, {}},
      {fmCreate, false, {}, {}},
  };
  for (const auto& c : cases) {
    TFileAccess a{};
    TFileShare s{};
    EXPECT_EQ(DecodeOpenMode(c.mode, a, s), c.valid) << c.mode;
    if (c.valid) {
      EXPECT_EQ(a, c.access) << c.mode;
      EXPECT_EQ(s, c.share) << c.mode;
    }
  }
}

TEST(File, TempFileNames) {
  TTempDir dir;
  const std::string a = CreateTempFile(dir.Path(), "VLM");
  // The first call has already created its file, so the same folder and prefix must lead to
  // another name.
  const std::string b = CreateTempFile(dir.Path(), "VLM");
  EXPECT_NE(a, b);
  for (const auto& n : {a, b}) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(n.rfind(dir.Path() + "VLM", 0), 0u) << n;
    EXPECT_EQ(n.substr(n.size() - 4), ".tmp");
    // Cuts out what lies between the prefix and the extension: 7 is 3 characters of "VLM" plus 4
    // of ".tmp".
    const std::string hex = n.substr(dir.Path().size() + 3, n.size() - dir.Path().size() - 7);
    EXPECT_FALSE(hex.empty());
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << n;
    EXPECT_TRUE(FileExists(n));
    EXPECT_EQ(std::filesystem::file_size(n), 0u);
  }
  EXPECT_THROW(CreateTempFile(dir / "missing", "VLM"), EOSError);
}

TEST(File, TempPathFollowsTMPDIR) {
  const char* old = std::getenv("TMPDIR");
  // The environment belongs to the whole process, so the value is copied before setenv changes it
  // and put back at the end for later tests.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(GetTempPath(), "/var/tmp/");
  // An empty value counts as not set, so the path falls back to /tmp/. In both cases the result
  // ends in a slash.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(GetTempPath(), "/tmp/");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}
