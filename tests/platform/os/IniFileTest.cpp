/*
 * Checks TIniFile and TAtomicFile on real files, each test in a temporary directory of its own.
 * Most tests put raw text on disk with Write, change it through TIniFile and compare the bytes
 * that Read returns, so layout and comments count as well as values. Others look at what surrounds
 * a write: inode, permissions, links, leftover files, and two processes writing at once.
 */
#include "platform/os/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/AtomicFile.h"
#include "tests/platform/os/TempDir.h"

using namespace plat::os;

namespace {

// The temporary stream closes at the end of the statement, so the text has been written out before
// the caller goes on.
void Write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

std::string Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(IniFile, LooksUpWithoutRegardToCase) {
  TTempDir dir;
  Write(dir / "q.ini",
        "; comment\r\n[quv2]\r\nZoom = 120 \r\nDBFile=/home/u/buch.quv\r\n\r\n[Grüße]\r\nÄrger=\" x \"\r\n"
        "[QUV2]\r\nZoom=999\r\n");
  const TIniFile ini(dir / "q.ini");
  EXPECT_EQ(ini.ReadString("QUV2", "zoom", "100"), "120");  // the first section of the name counts
  EXPECT_EQ(ini.ReadString("quv2", "DBFILE", ""), "/home/u/buch.quv");
  EXPECT_EQ(ini.ReadString("GRÜSSE", "x", "d"), "d");
  // One pair of quotes around a value is taken off and the blanks inside it stay, whereas the
  // unquoted "120 " above loses its blank.
  EXPECT_EQ(ini.ReadString("grüße", "ärger", ""), " x ");
  EXPECT_EQ(ini.ReadString("quv2", "Missing", "dflt"), "dflt");
  EXPECT_FALSE(ini.ValueExists("none", "Zoom"));
}

TEST(IniFile, WritesKeepTheRestOfTheFile) {
  TTempDir dir;
  const std::string name = dir / "q.ini";
  Write(name, "; keep me\n[a]\nx=1\n\n[b]\ny=2\n");
  TIniFile ini(name);
  EXPECT_TRUE(ini.WriteString("A", "X", "10"));
  EXPECT_TRUE(ini.WriteString("a", "z", " padded "));
  EXPECT_TRUE(ini.WriteString("c", "q", "\"quoted\""));
  // A changed key takes the caller's spelling (x becomes X), a new key goes before the blank line
  // that ends its section, and a new section goes last after a blank line. A value with outer
  // blanks or quotes gets an extra pair of quotes, because reading takes one pair off.
  EXPECT_EQ(Read(name), "; keep me\n[a]\nX=10\nz=\" padded \"\n\n[b]\ny=2\n\n[c]\nq=\"\"quoted\"\"\n");
  EXPECT_EQ(ini.ReadString("a", "z", ""), " padded ");
  EXPECT_EQ(ini.ReadString("c", "q", ""), "\"quoted\"");
}

TEST(IniFile, EqualValueWritesNothing) {
  TTempDir dir;
  const std::string name = dir / "q.ini";
  TIniFile ini(name);
  EXPECT_FALSE(ini.WriteString("s", "k", ""));  // missing key reads as empty
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_TRUE(ini.WriteString("s", "k", "v"));
  struct stat before {};
  ASSERT_EQ(::stat(name.c_str(), &before), 0);
  EXPECT_FALSE(ini.WriteString("S", "K", "v"));
  struct stat after {};
  ASSERT_EQ(::stat(name.c_str(), &after), 0);
  // Replacing the file by a new one would normally change the inode, so the same inode and time
  // show that it was left alone.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(IniFile, RefusesWhatItCannotHold) {
  TTempDir dir;
  TIniFile ini(dir / "q.ini");
  // Each refused text would break the line format: a newline splits the line, "=" ends the key
  // early, "]" ends the section name, and an empty key names nothing.
  EXPECT_THROW(ini.WriteString("s", "k", "a\nb"), Exception);
  EXPECT_THROW(ini.WriteString("s", "a=b", "v"), Exception);
  EXPECT_THROW(ini.WriteString("s]", "k", "v"), Exception);
  EXPECT_THROW(ini.WriteString("s", "", "v"), Exception);
  EXPECT_FALSE(std::filesystem::exists(dir / "q.ini"));
}

TEST(IniFile, KeepsPermissionsAndLeavesNoTemporaryFiles) {
  TTempDir dir;
  const std::string name = dir / "q.ini";
  Write(name, "[s]\nk=1\n");
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  TIniFile(name).WriteString("s", "k", "2");
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  // The mode set before the write must survive it, even if the content arrives in a new file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(IniFile, WritesThroughALink) {
  TTempDir dir;
  Write(dir / "real.ini", "[s]\nk=1\n");
  ASSERT_EQ(::symlink((dir / "real.ini").c_str(), (dir / "link.ini").c_str()), 0);
  TIniFile(dir / "link.ini").WriteString("s", "k", "2");
  // The link must stay a link while its target gets the new value; a rename onto the link's own
  // name would replace the link.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(Read(dir / "real.ini"), "[s]\nk=2\n");
}

// Two processes write 1,000 keys each into one file at the same time; every
// write reads the file anew under the lock, so none is lost.
TEST(IniFile, TwoProcessesLoseNoValue) {
  TTempDir dir;
  const std::string name = dir / "q.ini";
  constexpr int kKeys = 1000;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    if (children[p] == 0) {
      int rc = 0;
      // An exception must not leave the child's branch, or the child would carry on as a second
      // test run; it becomes exit code 1, which the parent checks.
      try {
        TIniFile ini(name);
        for (int i = 0; i < kKeys; ++i)
          ini.WriteString(p == 0 ? "first" : "second", "k" + std::to_string(i), std::to_string(i));
      } catch (...) {
        rc = 1;
      }
      // _exit skips destructors and exit handlers, so the child does not run the cleanup of dir,
      // which the parent still uses.
      _exit(rc);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Opened only after both children have ended, so it reads the final file.
  const TIniFile ini(name);
  int lost = 0;
  for (int i = 0; i < kKeys; ++i)
    for (const char* section : {"first", "second"})
      if (ini.ReadString(section, "k" + std::to_string(i), "") != std::to_string(i)) ++lost;
  EXPECT_EQ(lost, 0);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFile) {
  TTempDir dir;
  const std::string name = dir / "f.txt";
  Write(name, "old");
  {
    TAtomicFile file(name);
    file.File().Write("new", 3);
    // no Commit: as when the writer fails half-way
  }
  EXPECT_EQ(Read(name), "old");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  // Only f.txt is left, so the abandoned write has removed its temporary file too.
  EXPECT_EQ(files, 1);
  SaveFileAtomic(name, "new");
  EXPECT_EQ(Read(name), "new");
}
