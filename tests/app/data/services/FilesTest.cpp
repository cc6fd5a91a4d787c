/*
 * Checks resource lookup, file kinds told by leading bytes, loading and saving text, copying and
 * moving files, creating folders, launching programs and the history list. The tests work on real
 * files in a fixture folder and then read the files back, because a return value alone would not
 * show a damaged source or a leftover temporary file. Answers to message boxes are queued before
 * the call that asks. The working directory and the launch hook belong to the whole process, so a
 * test that sets them reaches beyond its own body.
 */
#include "app/data/services/Files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "app/data/services/Resources.h"
#include "engine/storage/engines/VLMDiskDatabase.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "platform/os/Exception.h"
#include "platform/os/Shell.h"
#include "tests/app/data/services/FolderFixture.h"

namespace quvtest {
// A span views the entries without owning them, so the table behind it has to stay alive while
// names are looked up.
std::span<const quv::TResourceEntry> TestResources();
}

using namespace quv;
namespace fs = std::filesystem;
using Write = TFolderFixture;

namespace {

// The iterator's own handle on the folder is counted too. It adds the same to every count, so only
// the comparison of two counts means anything.
int OpenHandles() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace

TEST(Resources, FoundByFileLikeName) {
  TScopedResources scoped(quvtest::TestResources());
  // The bytes come back as stored, here Windows-1252 with CR LF. Case does not matter in the name,
  // and a dot matches an underscore; an unknown name or another resource type gives empty text,
  // not an error.
  EXPECT_EQ(LoadResText("probe.txt"), "M\xfcller\r\n[Kat]\r\n");
  EXPECT_EQ(LoadResText("PROBE_TXT"), LoadResText("probe.txt"));
  EXPECT_EQ(LoadResText("two.dots.sql"), "SELECT 1;");
  EXPECT_EQ(LoadResText("Two.Dots.SQL"), "SELECT 1;");
  EXPECT_EQ(LoadResText("missing.txt"), "");
  EXPECT_EQ(LoadResText("probe.txt", "BITMAP"), "");
}

TEST(Resources, TheProgramsCategoryList) {
  EXPECT_EQ(LoadResText("kat_quv.txt"),
            "alle Kategorien\r\nBilanz-Konten\r\nErfolgs-Konten\r\nInvestitions-Konten\r\nHilfskonten\r\n");
  EXPECT_EQ(LoadResText("KAT_QUV_TXT"), LoadResText("kat_quv.txt"));
}

TEST(Resources, ProgramTableNamesAreResourceNames) {
  for (const TResourceEntry& e : ProgramResources()) {
    const std::string name = e.Name;
    EXPECT_EQ(name.find('.'), std::string::npos) << name;
    // An unknown name gives empty text, so the equal size also shows that an entry with content is
    // found under its own name.
    EXPECT_EQ(LoadResText(name).size(), e.Size) << name;
  }
}

TEST(FileKind, Signatures) {
  // Texts with zero bytes are built with an explicit length, because a plain literal would end at
  // its first zero and the icon case would test an empty string. A signature cut short gives no
  // kind: ten bytes make an icon, eight do not.
  const std::pair<std::string, const char*> cases[] = {
      {"BM", "bmp"},
      {"B", ""},
      {"\xFF\xD8\xFF\xE0", "jpg"},
      {"\xFF\xD8", ""},
      {"\x89PNG\r\n", "png"},
      {"\xD7\xCD\xC6\x9A", "wmf"},
      {std::string("\x00\x00\x01\x00\x01\x00\x20\x20\x04\x00", 10), "ico"},
      {std::string("\x00\x00\x01\x00\x01\x00\x20\x20", 8), ""},
      {"GIF89a", "gif"},
      {"GIF87a", ""},
      {"%PDF-1.7", "pdf"},
      {"%PDF-2.0", "pdf"},
      {"MZP", "exe"},
      {"MZ\x90", ""},
      {"{\\rtf1\\ansi", "rtf"},
      {"VELMAR00DATABASE", "vlm"},
      {"VELMAR00DAT", ""},
      {std::string("\x81\x75\xE4\x39\x01\x00", 6), "tdbd"},
      {std::string("\x96\x19\xE0\xBD\x01\x00", 6), "cds"},
      {std::string("\x00\x01\x00\x00Standard Jet DB", 19), "mdb"},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00", 9), "doc"},
      {"", ""},
      {"plain text", ""},
  };
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(FileKindOf(bytes), kind) << bytes;
}

TEST(FileKind, OfFilesLeavesNoHandleOpen) {
  TFolderFixture f;
  const std::string books = f.Path("buch.quv");
  {
    // The inner block ends the database object before the handles are counted below.
    vlm::TVLMDiskDatabaseData db;
    db.DatabaseName = books;
    db.SetMaxSessionCount(4);
    db.CreateDatabase();
  }
  f.Write(f.Path("x.pdf"), "%PDF-1.7\n...");
  const int handles = OpenHandles();
  EXPECT_EQ(FileKind(books), "vlm");
  EXPECT_EQ(FileKind(f.Path("x.pdf")), "pdf");
  EXPECT_EQ(FileKind(f.Path("missing")), "");
  EXPECT_EQ(FileKind(f.Path("")), "") << "a folder";
  // A named pipe without a writer once held the call until one came.
  ASSERT_EQ(::mkfifo(f.Path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(FileKind(f.Path("pipe")), "");
  EXPECT_EQ(OpenHandles(), handles);
  EXPECT_TRUE(fs::remove(books));
}

TEST(TextFiles, LoadTextReadsWindows1252AndUtf8Alike) {
  TFolderFixture f;
  f.Write(f.Path("ansi.txt"), "M\xfcller");
  f.Write(f.Path("utf8.txt"), "Müller");
  f.Write(f.Path("bom.txt"), "\xEF\xBB\xBFMüller");
  f.Write(f.Path("broken.txt"), "M\xc3\x28ller");  // not UTF-8: read as Windows-1252
  // The result is UTF-8 whatever the file holds, and a byte order mark is dropped. In broken.txt
  // the byte C3 is not followed by a continuation byte, so the whole file is read as Windows-1252
  // and C3 28 becomes "Ã(".
  EXPECT_EQ(LoadText(f.Path("ansi.txt")), "Müller");
  EXPECT_EQ(LoadText(f.Path("utf8.txt")), "Müller");
  EXPECT_EQ(LoadText(f.Path("bom.txt")), "Müller");
  EXPECT_EQ(LoadText(f.Path("broken.txt")), "MÃ(ller");
  EXPECT_EQ(LoadText(f.Path("missing.txt")), "");
}

TEST(TextFiles, SaveTextReplacesOrAppends) {
  TFolderFixture f;
  const std::string name = f.Path("t.txt");
  // Appending to a file that does not exist yet creates it. Without the third argument the old
  // content is replaced.
  EXPECT_TRUE(SaveText("a", name, true));
  EXPECT_TRUE(SaveText("b", name, true));
  EXPECT_EQ(f.Read(name), "ab");
  EXPECT_TRUE(SaveText("c", name));
  EXPECT_EQ(f.Read(name), "c");
  EXPECT_THROW(SaveText("x", f.Path("no/such/folder/t.txt")), plat::os::Exception);
}

TEST(CopyFile, CopiesAndKeepsNoTemporaryFile) {
  TFolderFixture f;
  const std::string source = f.Path("buch.quv");
  std::string data(200000, '\0');
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a copy that
  // stopped at a zero or changed line ends would not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  f.Write(source, data);
  ::chmod(source.c_str(), 0640);
  fs::create_directories(f.Path("backup"));
  EXPECT_TRUE(CopyFileLZ(source, f.Path("backup/buch.quv")));
  EXPECT_EQ(f.Read(f.Path("backup/buch.quv")), data);
  struct stat st {};
  ::stat(f.Path("backup/buch.quv").c_str(), &st);
  // The mask leaves the permission bits and removes the file type; the copy must take over the
  // source's 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  f.Write(f.Path("backup/old.quv"), "old content");
  EXPECT_TRUE(CopyFileLZ(source, f.Path("backup/old.quv")));
  EXPECT_EQ(f.Read(f.Path("backup/old.quv")), data);
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.Path("backup"))) ++files;
  // The two are buch.quv and old.quv; a third would be a leftover temporary file.
  EXPECT_EQ(files, 2);
}

// A copy onto its own source by another spelling once emptied the source
// before reading it; now it is refused and the books survive.
TEST(CopyFile, NeverOntoItsOwnSource) {
  TFolderFixture f;
  fs::create_directories(f.Path("a"));
  const std::string source = f.Path("buch.quv");
  f.Write(source, "the books");
  // Names are case-sensitive on Linux, so these are two files with contents of their own, and both
  // must survive the refused copy.
  f.Write(f.Path("a.quv"), "lower");
  f.Write(f.Path("A.QUV"), "upper");
  ASSERT_EQ(::symlink(source.c_str(), f.Path("link.quv").c_str()), 0);
  // A hard link is a full name of the same file, with no path leading back to the source.
  // Comparing resolved paths would miss it; the file's identity has to be compared.
  ASSERT_EQ(::link(source.c_str(), f.Path("hard.quv").c_str()), 0);
  // The relative names in the cases and in the move below are resolved against the working
  // directory.
  fs::current_path(f.Path(""));
  const std::pair<std::string, std::string> cases[] = {
      {f.Path("a.quv"), f.Path("A.QUV")},  // equal ignoring case: refused, as ever
      {"buch.quv", "./buch.quv"},
      {source, f.Path("a/../buch.quv")},
      {source, f.Path("link.quv")},
      {f.Path("link.quv"), source},
      {source, f.Path("hard.quv")},
  };
  for (const auto& [from, to] : cases) EXPECT_FALSE(CopyFileLZ(from, to)) << from << " -> " << to;
  EXPECT_EQ(f.Read(source), "the books");
  EXPECT_EQ(f.Read(f.Path("a.quv")), "lower");
  EXPECT_EQ(f.Read(f.Path("A.QUV")), "upper");
  // A copy that renamed its result over the link would have left a plain file here.
  EXPECT_TRUE(fs::is_symlink(f.Path("link.quv")));
  EXPECT_FALSE(MoveFileSafe("buch.quv", "./buch.quv"));
  EXPECT_EQ(f.Read(source), "the books");
}

TEST(CopyFile, Errors) {
  TFolderFixture f;
  try {
    CopyFileLZ(f.Path("missing.quv"), f.Path("t.quv"));
    // FAIL leaves the test at once when nothing was thrown. The exception is caught by hand
    // because its message is compared too.
    FAIL();
  } catch (const plat::os::EInOutError& e) {
    EXPECT_EQ(e.Message(), "Fehler beim Öffnen der Quelldatei \"" + f.Path("missing.quv") + "\"");
  }
  f.Write(f.Path("s.quv"), "x");
  try {
    CopyFileLZ(f.Path("s.quv"), f.Path("no/folder/t.quv"));
    FAIL();
  } catch (const plat::os::EInOutError& e) {
    EXPECT_EQ(e.Message(), "Fehler beim Öffnen der Zeildatei \"" + f.Path("no/folder/t.quv") + "\"");
  }
  EXPECT_FALSE(fs::exists(f.Path("t.quv")));
}

// An unreadable source: the message names it, and neither a new target
// appears nor an old one changes. A socket cannot be opened even by root;
// a file without read permission stops every other user.
TEST(CopyFile, UnreadableSource) {
  TFolderFixture f;
  const std::string socketName = f.Path("s.sock");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less leaves room for the closing zero, which copy() does not write; it comes from the
  // zeroed addr.
  ASSERT_LT(socketName.size(), sizeof addr.sun_path);
  socketName.copy(addr.sun_path, socketName.size());
  // Binding creates the socket's entry in the folder, which then serves as the source.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  std::vector<std::string> sources{socketName};
  if (::geteuid() != 0) {
    f.Write(f.Path("s.quv"), "x");
    ::chmod(f.Path("s.quv").c_str(), 0);
    sources.push_back(f.Path("s.quv"));
  }
  f.Write(f.Path("old.quv"), "old books");
  for (const std::string& source : sources) {
    for (const char* target : {"t.quv", "old.quv"}) {
      try {
        CopyFileLZ(source, f.Path(target));
        // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining pairs and the socket be
        // closed.
        ADD_FAILURE() << source << " was copied";
      } catch (const plat::os::EInOutError& e) {
        EXPECT_EQ(e.Message(), "Fehler beim Öffnen der Quelldatei \"" + source + "\"");
      }
    }
  }
  ::close(sock);
  EXPECT_FALSE(fs::exists(f.Path("t.quv")));
  EXPECT_EQ(f.Read(f.Path("old.quv")), "old books");
}

// A copy that fails once the target is open used to leave the target
// emptied; now it is written under a temporary name and renamed only when
// whole, so the old target stays and no temporary file is left.
TEST(CopyFile, AFailedCopyLeavesTheOldTarget) {
  // A file that opens but fails on its first read: this process's memory
  // read from address 0, which is never mapped.
  const std::string source = "/proc/self/mem";
  if (!fs::exists(source)) GTEST_SKIP() << "no /proc";
  TFolderFixture f;
  fs::create_directories(f.Path("backup"));
  f.Write(f.Path("backup/buch.quv"), "yesterday's books");
  try {
    CopyFileLZ(source, f.Path("backup/buch.quv"));
    FAIL() << "the copy did not fail";
  } catch (const plat::os::EInOutError& e) {
    // The message is the one for copying, not for opening, which shows that the source was opened
    // and the failure came afterwards.
    EXPECT_EQ(e.Message(), "Fehler beim Kopieren der Datei \"" + source + "\"");
  }
  EXPECT_EQ(f.Read(f.Path("backup/buch.quv")), "yesterday's books");
  for (const auto& e : fs::directory_iterator(f.Path("backup")))
    EXPECT_EQ(e.path().filename(), "buch.quv") << "a temporary file was left";
}

TEST(MoveFile, RenamesOrCopies) {
  TFolderFixture f;
  f.Write(f.Path("a.quv"), "A");
  f.Write(f.Path("b.quv"), "B");
  EXPECT_TRUE(MoveFileSafe(f.Path("a.quv"), f.Path("c.quv")));
  EXPECT_FALSE(fs::exists(f.Path("a.quv")));
  EXPECT_EQ(f.Read(f.Path("c.quv")), "A");
  EXPECT_TRUE(MoveFileSafe(f.Path("c.quv"), f.Path("b.quv")));  // onto an existing file
  EXPECT_EQ(f.Read(f.Path("b.quv")), "A");
  EXPECT_FALSE(fs::exists(f.Path("c.quv")));
  // A missing source gives false here, whereas CopyFileLZ throws for one.
  EXPECT_FALSE(MoveFileSafe(f.Path("missing"), f.Path("d.quv")));
}

TEST(Folder, ChkFolder) {
  TFolderFixture f;
  plat::gui::TScriptedMessageUI ui;
  const std::string folder = f.Path("new/sub");
  // With 0 a missing folder is only reported by the result. The count of one message after the
  // next call shows that nothing was asked here.
  EXPECT_FALSE(ChkFolder(folder, 0));
  ui.No();
  EXPECT_FALSE(ChkFolder(folder, 2));
  EXPECT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Last().Text(), "Ordner neu erstellen (" + folder + ")?");
  EXPECT_FALSE(fs::exists(folder));
  ui.Yes();
  EXPECT_TRUE(ChkFolder(folder, 2));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(ChkFolder(folder, 0));
  f.Write(f.Path("file"), "x");
  ui.Ok();
  // A plain file stands where the parent folder would have to be, so creating the folder fails
  // even for root.
  EXPECT_FALSE(ChkFolder(f.Path("file/sub"), 1));
  EXPECT_EQ(ui.Last().Text(), "Der Ordner (" + f.Path("file/sub") + ") kann nicht erstellt werden!");
}

TEST(Shell, ShellOpen) {
  TFolderFixture f;
  InitProgram(false);
  std::vector<std::string> launched;
  // The hook receives the command line instead of a program being started, and returning true
  // reports a successful launch.
  const auto previous = plat::os::SetLaunchHook([&](const std::vector<std::string>& argv) {
    launched = argv;
    return true;
  });
  EXPECT_EQ(ShellOpen(""), 0);
  EXPECT_TRUE(launched.empty());
  // Values above 32 mean success, as with the Windows ShellExecute. "@" launches the program quv2
  // itself, while a folder is handed to xdg-open.
  EXPECT_GT(ShellOpen("@"), 32);
  EXPECT_EQ(launched, (std::vector<std::string>{f.Prog + "quv2"}));
  EXPECT_GT(ShellOpen(f.Prog), 32);
  EXPECT_EQ(launched, (std::vector<std::string>{"xdg-open", f.Prog}));
  // The hook refers to the local variable launched, so it must be gone before the test returns.
  plat::os::SetLaunchHook(previous);
}

TEST(History, StrHistory) {
  TFolderFixture f;
  InitProgram(true);
  TStrArr list{"a", "b", "c", "d", "e"};
  // The last argument is the place for the text: 0 moves d from index 3 to the front, and 1 below
  // puts x at index 1. A limit of 0 cuts nothing, so the list can grow to six entries.
  StrHistory("d", list, "", 0, 0);
  EXPECT_EQ(list, (TStrArr{"d", "a", "b", "c", "e"}));
  StrHistory("c", list, "", 0, 2);  // listed below the top: stays
  EXPECT_EQ(list, (TStrArr{"d", "a", "b", "c", "e"}));
  StrHistory("x", list, "", 0, 1);
  EXPECT_EQ(list, (TStrArr{"d", "x", "a", "b", "c", "e"}));
  // With place -1 the new text y is not added. The limit of 4 cuts the six entries to the first
  // four, which are written one to a line; a bare file name lands in the data folder.
  StrHistory("y", list, "hist.txt", 4, -1);
  EXPECT_EQ(list, (TStrArr{"d", "x", "a", "b"}));
  EXPECT_EQ(f.Read(DataFolder() + "hist.txt"), "d\nx\na\nb\n");
  StrHistory("", list, "", 0, 0);
  EXPECT_EQ(list.size(), 4u);

  plat::gui::TScriptedMessageUI ui;
  // A history that cannot be saved shows a message and does not throw.
  StrHistory("z", list, f.Path("no/folder/h.txt"), 0, 0);
  EXPECT_EQ(ui.Last().Text(), "Datei kann nicht gesichert werden!");
}
