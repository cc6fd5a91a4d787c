/*
 * Checks where the data and settings folders end up for a program installed in a temporary folder,
 * and the file helpers that go with them. Each test first builds a TFolderFixture, which redirects
 * the shell folders and clears the resolved state, then resolves through InitProgram,
 * ResolveFolders or UnitStart and reads the outcome from the folder functions. The resolved
 * folders, the current directory and the application title belong to the whole process, so a test
 * without the fixture would depend on whatever ran before it.
 */
#include "app/data/services/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/data/services/FormatSettings.h"
#include "app/data/services/Settings.h"
#include "platform/os/Path.h"
#include "tests/app/data/services/FolderFixture.h"

using namespace quv;
namespace fs = std::filesystem;

namespace {

// Ends in a slash because DataFolder() does, so the two can be compared as plain text.
std::string Cwd() { return plat::os::AddSlash(fs::current_path().string()); }

}  // namespace

TEST(Folders, DocumentsAndConfigurationFolders) {
  TFolderFixture f;
  InitProgram(true);
  EXPECT_EQ(ProgFolder(), f.Prog);
  EXPECT_EQ(DataFolder(), f.Docs + "/QUV2/");
  EXPECT_EQ(SettingsFolder(), f.Config + "/QUV2/");
  EXPECT_TRUE(fs::is_directory(DataFolder()));
  EXPECT_TRUE(fs::is_directory(SettingsFolder()));
  EXPECT_EQ(Cwd(), DataFolder());
  EXPECT_EQ(PortableMode(), 0);
  EXPECT_EQ(ProgramTitle(), "QUV2");
  EXPECT_EQ(ExpandFile("buch.quv"), DataFolder() + "buch.quv");
  // A bare extension takes the base name of the program file, and "**" selects the settings
  // folder: ".ini" becomes config/QUV2/quv2.ini.
  EXPECT_EQ(ExpandFile(".ini", "**"), SettingsFolder() + "quv2.ini");
}

TEST(Folders, TitleWithSlash) {
  TFolderFixture f;
  // Set after the fixture, whose constructor puts "QUV2" there. Used unchanged, the slash would
  // make two nested folders; it becomes a dash instead.
  plat::gui::Application().Title = "A/B";
  InitProgram(true);
  EXPECT_EQ(DataFolder(), f.Docs + "/A-B/");
  EXPECT_EQ(SettingsFolder(), f.Config + "/A-B/");
}

TEST(Folders, NoDocumentsFolder) {
  TFolderFixture f(/*withDocuments=*/false);
  InitProgram(true);
  EXPECT_EQ(DataFolder(), f.Prog + "data/");
  // The two folders fall back separately: lacking documents moves the data beside the program but
  // leaves the settings with the user.
  EXPECT_EQ(SettingsFolder(), f.Config + "/QUV2/");
  EXPECT_EQ(Cwd(), f.Prog + "data/");
}

TEST(Folders, NoUserFoldersAtAll) {
  TFolderFixture f(false, false);
  InitProgram(true);
  EXPECT_EQ(DataFolder(), f.Prog + "data/");
  // This fallback still adds the title as a subfolder, whereas portable mode puts the settings
  // directly into the program folder.
  EXPECT_EQ(SettingsFolder(), f.Prog + "QUV2/");
}

TEST(Folders, PortableIsReadOnceFromBesideTheProgram) {
  TFolderFixture f;
  // Has to be written before InitProgram, since the first resolution is the one that reads the
  // flag.
  f.Write(f.Prog + "quv2.ini", "[quv2]\nPortable=1\n");
  InitProgram(true);
  EXPECT_EQ(PortableMode(), 1);
  EXPECT_EQ(DataFolder(), f.Prog + "data/");
  EXPECT_EQ(SettingsFolder(), f.Prog);
  EXPECT_EQ(Cwd(), f.Prog + "data/");
  EXPECT_FALSE(fs::exists(f.Docs + "/QUV2"));

  f.Write(f.Prog + "quv2.ini", "[quv2]\nPortable=0\n");
  ResolveFolders(true);
  EXPECT_EQ(PortableMode(), 1) << "read only once";
  // Forgets the stored flag, so the next resolution reads the file again and finds the 0 written
  // above.
  ResetFolders();
  ResolveFolders(false);
  EXPECT_EQ(PortableMode(), 0);
  EXPECT_EQ(DataFolder(), f.Docs + "/QUV2/");
}

TEST(Folders, PortableAboveOneMovesTheFoldersToo) {
  TFolderFixture f;
  // Section and key are written in other case than in the test before, and are still found.
  f.Write(f.Prog + "quv2.ini", "[QUV2]\nportable=2\n");
  InitProgram(true);
  EXPECT_EQ(PortableMode(), 2);
  EXPECT_EQ(SettingsFolder(), f.Prog);
  // Keeps naming the user's own folder even while SettingsFolder() points beside the program.
  EXPECT_EQ(UserSettingsFolder(), f.Config + "/QUV2/");
}

TEST(Folders, WithoutStartupNothingIsCreated) {
  TFolderFixture f;
  const std::string before = Cwd();
  ResolveFolders(false);
  EXPECT_FALSE(fs::exists(DataFolder()));
  EXPECT_FALSE(fs::exists(SettingsFolder()));
  EXPECT_EQ(Cwd(), before);
}

// The first resolution runs before the program title is set: it follows the
// application title, creates nothing, and moves into the data folder only
// when that exists; "Portable" read then stays for the run.
TEST(Folders, UnitStart) {
  TFolderFixture f;
  plat::gui::Application().Title = "Vorab";
  const std::string before = Cwd();
  UnitStart();
  EXPECT_EQ(DataFolder(), f.Docs + "/Vorab/");
  EXPECT_FALSE(fs::exists(DataFolder()));
  EXPECT_FALSE(fs::exists(SettingsFolder()));
  EXPECT_EQ(Cwd(), before);
  EXPECT_EQ(FormatSettings().CurrencyString, "");

  // The folder now exists, so the second UnitStart may enter it. The Portable=1 written with it
  // comes too late to count.
  fs::create_directories(f.Docs + "/Vorab");
  f.Write(f.Prog + "quv2.ini", "[quv2]\nPortable=1\n");
  UnitStart();
  EXPECT_EQ(PortableMode(), 0) << "read once, at the first resolution";
  EXPECT_EQ(Cwd(), f.Docs + "/Vorab/");

  plat::gui::Application().Title = "QUV2";
  InitProgram(true);
  EXPECT_EQ(DataFolder(), f.Docs + "/QUV2/");
  EXPECT_EQ(Cwd(), DataFolder());
}

TEST(Folders, VersionAndHelpFile) {
  TFolderFixture f;
  plat::gui::Application().HelpFile = "quv_book.pdf";
  InitProgram(true);
  EXPECT_EQ(VersionText(), "1.0.0.0");
  EXPECT_EQ(VersionString("/bin/sh"), "");
  EXPECT_EQ(plat::gui::Application().HelpFile, std::string(DocumentationURL) + "quv_book.pdf");
  EXPECT_GT(LinkDate(), 40000.0);  // after 2009

  // With the manual beside the program the local file wins over the online address. HelpFile must
  // be set to the bare name again, because the first InitProgram replaced it with the full
  // address.
  f.Write(f.Prog + "quv_book.pdf", "%PDF-1.4");
  plat::gui::Application().HelpFile = "quv_book.pdf";
  InitProgram(true);
  EXPECT_EQ(plat::gui::Application().HelpFile, f.Prog + "quv_book.pdf");
}

TEST(Folders, FileListAndCopyFiles) {
  TFolderFixture f;
  const std::string src = f.Path("src/");
  fs::create_directories(src + "sub/deeper");
  // Each file holds its own relative name, so that a copy can be recognised by its content.
  for (const char* name : {"a.TXT", "b.txt", "c.pdf", "sub/d.txt", "sub/deeper/e.txt"}) f.Write(src + name, name);
  TStrArr list;
  // The mask ignores case, so a.TXT counts, and without a depth the subfolders are left out.
  EXPECT_EQ(FileList(list, src + "*.txt"), 2);
  EXPECT_EQ(list, (TStrArr{src + "a.TXT", src + "b.txt"}));
  list.clear();
  // Depth 1 reaches sub/ but not sub/deeper/: three files at the top and d.txt make 4.
  EXPECT_EQ(FileList(list, src + "*", 1, "pdf,txt"), 4);
  EXPECT_EQ(list.back(), src + "sub/d.txt");
  list.clear();
  EXPECT_EQ(FileList(list, src + "*", 2, "pdf"), 1);

  const std::string dst = f.Path("dst");
  EXPECT_EQ(CopyFiles(src, dst, "*.txt,*.pdf", 1), 4);
  EXPECT_EQ(f.Read(dst + "/sub/d.txt"), "sub/d.txt");
  f.Write(dst + "/b.txt", "mine");
  // An existing file that is kept does not count as copied, hence 0.
  EXPECT_EQ(CopyFiles(src, dst, "b.txt", 0, /*noOverwrite=*/true), 0);
  EXPECT_EQ(f.Read(dst + "/b.txt"), "mine");
  EXPECT_EQ(CopyFiles(src, dst, "b.txt"), 1);
  EXPECT_EQ(f.Read(dst + "/b.txt"), "b.txt");
}

TEST(Folders, MakePortable) {
  TFolderFixture f;
  InitProgram(true);
  f.Write(f.Prog + "quv_book.pdf", "%PDF-1.4 manual");
  // Neither folder of this path exists yet; MakePortable has to create both.
  const std::string target = f.Path("stick/QUV2");
  EXPECT_TRUE(MakePortable("*,*_book.pdf", target));
  EXPECT_EQ(f.Read(target + "/quv2"), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(::stat((target + "/quv2").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR) << "the copied program stays executable";
  EXPECT_EQ(f.Read(target + "/quv_book.pdf"), "%PDF-1.4 manual");
  EXPECT_EQ(IniRead("", "Portable", "", target, ".ini"), "1");
  // Compares the whole file, since this is the entry that makes the copy keep its folders beside
  // itself when it starts.
  EXPECT_EQ(f.Read(target + "/quv2.ini"), "[quv2]\nPortable=1\n");
}
