/*
 * Tests of the settings calls: IniRead and IniWrite on ini files, RegRead and RegWrite on keys
 * that are themselves stored as text in a file. The program is set up on test folders first, then
 * a test calls the functions and compares both the returned value and the raw text or state of the
 * file. Much of it is about kept reads: a change made by another writer has to show, except within
 * a TStampMoment, where the first look counts until an own write or the end of the moment. The
 * portable tests build their folders by hand, because the mode must stand in the ini file before
 * InitProgram runs.
 */
#include "app/data/services/Settings.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/db/ChangeStamps.h"
#include "platform/gui/base/Application.h"
#include "tests/app/data/services/FolderFixture.h"

using namespace quv;
namespace fs = std::filesystem;

namespace {

class Settings : public ::testing::Test {
protected:
  // Members are built before the constructor body runs, so the folder fixture is in place when
  // InitProgram starts.
  Settings() { InitProgram(true); }
  std::string IniFile() const { return SettingsFolder() + "quv2.ini"; }
  // Another writer's change, back-dated so that only the change time and
  // the contents tell it.
  void Outside(const std::string& name, const std::string& text) {
    f.Write(name, text);
    // The two entries are access and modification time. The change time can't be set by this call
    // and moves to the present, so it remains as a trace.
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), longAgo, 0), 0);
  }
  TFolderFixture f;
};

struct stat Stat(const std::string& name) {
  // The word struct is needed because the function stat hides the type of the same name. Zeroing
  // keeps uninitialized memory out of the result.
  struct stat st {};
  ::stat(name.c_str(), &st);
  return st;
}

}  // namespace

TEST_F(Settings, WritesOnlyOnChange) {
  EXPECT_TRUE(IniWrite("", "Zoom", 120));
  EXPECT_EQ(f.Read(IniFile()), "[quv2]\nZoom=120\n");
  // Back-dated, so that a rewrite within the clock's resolution still shows.
  const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, IniFile().c_str(), longAgo, 0), 0);
  const struct stat before = Stat(IniFile());
  // Text "120" equals the number 120 and "zoom" equals "Zoom", so neither write may touch the
  // file.
  EXPECT_TRUE(IniWrite("", "Zoom", "120"));
  EXPECT_TRUE(IniWrite("", "zoom", 120));
  const struct stat after = Stat(IniFile());
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(after.st_mtim.tv_nsec, 0);
  // A rewrite in place would move the modification time, and a replacement by renaming a new file
  // would change the inode, so both are compared.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(IniRead("", "zoom", "100"), "120");
  // After Null is written the read gives "" and not the default "100": an emptied key differs from
  // a missing one.
  EXPECT_TRUE(IniWrite("", "Zoom", plat::os::Variant::Null()));
  EXPECT_EQ(IniRead("", "Zoom", "100"), "");
}

TEST_F(Settings, EmptyValueForAMissingKeyCreatesNothing) {
  // Removed first, so that its absence at the end shows that neither write made it again.
  fs::remove_all(SettingsFolder());
  EXPECT_TRUE(IniWrite("", "FormColor", ""));
  EXPECT_TRUE(IniWrite("Sec", "x", "", "", "other.ini"));
  EXPECT_FALSE(fs::exists(SettingsFolder()));
}

TEST_F(Settings, ReadingAMissingFileCreatesNothing) {
  EXPECT_EQ(IniRead("", "DBFile", "dflt"), "dflt");
  EXPECT_EQ(IniRead("x", "y", "d", f.Path("nowhere"), "a.ini"), "d");
  EXPECT_FALSE(fs::exists(IniFile()));
  EXPECT_FALSE(fs::exists(f.Path("nowhere")));
}

TEST_F(Settings, FoldersAndFileNames) {
  // The fourth argument picks the folder: "*" is the data folder, "#p" the program folder, and
  // with "" the full path in the file name is used as it is.
  IniWrite("S", "k", "data", "*", "x.ini");
  IniWrite("S", "k", "prog", "#p", "x.ini");
  IniWrite("S", "k", "full", "", f.Path("elsewhere/y.ini"));
  EXPECT_EQ(f.Read(DataFolder() + "x.ini"), "[S]\nk=data\n");
  EXPECT_EQ(f.Read(ProgFolder() + "x.ini"), "[S]\nk=prog\n");
  EXPECT_EQ(f.Read(f.Path("elsewhere/y.ini")), "[S]\nk=full\n");
}

// Reads are kept while the file stays as it was; a change from outside is
// seen at once, also one that keeps the size and puts the old times back.
TEST_F(Settings, ReadsSeeAnOutsideChangeOfTheFile) {
  Outside(IniFile(), "[quv2]\nZoom=120\n");
  EXPECT_EQ(IniRead("", "Zoom", "100"), "120");
  EXPECT_EQ(IniRead("", "Zoom", "100"), "120");
  // "130" is as long as "120" and the old times are put back, so a check of size and modification
  // time would still answer 120.
  Outside(IniFile(), "[quv2]\nZoom=130\n");
  EXPECT_EQ(IniRead("", "Zoom", "100"), "130");
  Outside(IniFile(), "[quv2]\nZoom=130\nLang=de\n");
  EXPECT_EQ(IniRead("", "Lang"), "de");
  fs::remove(IniFile());
  EXPECT_EQ(IniRead("", "Zoom", "100"), "100");
  f.Write(IniFile(), "[quv2]\nZoom=90\n");
  EXPECT_EQ(IniRead("", "Zoom", "100"), "90");

  EXPECT_TRUE(RegWrite("#t\\Grid", "FJou", "3;Datum;80"));
  EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "3;Datum;80");
  // "#t\\Grid" stands in the file as the section Software\Quorvel\QUV2\Grid, so the outside writer
  // has to spell it out.
  Outside(KeyStoreFile(), "[Software\\Quorvel\\QUV2\\Grid]\nFJou=4;Datum;80\n");
  EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "4;Datum;80");
  // Our own write is read back, and a write compares with the file as it is.
  EXPECT_TRUE(RegWrite("#t\\Grid", "FJou", "5;Datum;80"));
  EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "5;Datum;80");
  Outside(KeyStoreFile(), "[Software\\Quorvel\\QUV2\\Grid]\nFJou=6;Datum;80\n");
  // 5 was the last value written from here, but the file now holds 6. Comparing with the
  // remembered 5 would skip the write and leave 6 standing.
  EXPECT_TRUE(RegWrite("#t\\Grid", "FJou", "5;Datum;80"));
  EXPECT_EQ(f.Read(KeyStoreFile()), "[Software\\Quorvel\\QUV2\\Grid]\nFJou=5;Datum;80\n");
}

// In one reader's moment the files are looked at once: an outside change
// made during it shows at the first read after it, an own write at once.
TEST_F(Settings, AMomentLooksAtTheFilesOnce) {
  Outside(KeyStoreFile(), "[Software\\Quorvel\\QUV2\\Grid]\nFJou=1\n");
  Outside(IniFile(), "[quv2]\nZoom=110\n");
  {
    const plat::db::TStampMoment moment;
    EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "1");
    EXPECT_EQ(IniRead("", "Zoom"), "110");
    Outside(KeyStoreFile(), "[Software\\Quorvel\\QUV2\\Grid]\nFJou=2\n");
    Outside(IniFile(), "[quv2]\nZoom=120\n");
    EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "1");
    EXPECT_EQ(IniRead("", "Zoom"), "110");
    {
      // A nested moment must not start a fresh look: the read still gives 1 although the file
      // already says 2.
      const plat::db::TStampMoment inner;
      EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "1");
    }
    // An own write: every file is looked at again.
    EXPECT_TRUE(RegWrite("#t\\Grid", "FKto", "3"));
    // The own write of FKto kept the outside value 2 of FJou, so it was merged into the file as it
    // stood and not into the older contents read before.
    EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "2");
    EXPECT_EQ(RegRead("#t\\Grid", "FKto"), "3");
    EXPECT_EQ(IniRead("", "Zoom"), "120");
    // The look after the own write holds for the rest of the moment, so 130 stays unseen until the
    // block ends.
    Outside(IniFile(), "[quv2]\nZoom=130\n");
    EXPECT_EQ(IniRead("", "Zoom"), "120");
  }
  EXPECT_EQ(IniRead("", "Zoom"), "130");
  {
    const plat::db::TStampMoment next;
    // The change comes after the moment has begun but before its first read, and it shows: the
    // look is taken at the read, not at construction.
    Outside(KeyStoreFile(), "[Software\\Quorvel\\QUV2\\Grid]\nFJou=4\n");
    EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "4");
  }
}

// A grid reads its layout under the same key again and again; the key's
// section follows the title and the key as they are at each read.
TEST_F(Settings, AKeyIsExpandedWithTheTitleOfTheMoment) {
  ASSERT_TRUE(RegWrite("#t\\Grid", "FJou", "1"));
  ASSERT_TRUE(RegWrite("#t\\Form", "FJou", "2"));
  ASSERT_TRUE(RegWrite("#v", "FJou", "3"));
  struct Case {
    const char* Title;
    const char* Key;
    const char* Value;
  };
  // Title and key alternate so that an expansion kept from the row before would give a wrong
  // value. "QUV" is a mere beginning of "QUV2" and must not match its section.
  const Case cases[] = {
      {"QUV2", "#t\\Grid", "1"}, {"QUV2", "#t\\Grid", "1"}, {"Kasse", "#t\\Grid", "none"},
      {"QUV2", "#t\\Grid", "1"}, {"QUV2", "#t\\Form", "2"}, {"QUV2", "#v", "3"},
      {"Kasse", "#v", "none"},   {"QUV2", "#v", "3"},       {"QUV", "#t\\Grid", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Title) + " " + c.Key);
    plat::gui::Application().Title = c.Title;
    EXPECT_EQ(RegRead(c.Key, "FJou", "none"), c.Value);
  }
  // Writes expand the key with the current title too: 4 goes to Kasse's section, and QUV2 still
  // reads its own 1.
  plat::gui::Application().Title = "Kasse";
  ASSERT_TRUE(RegWrite("#t\\Grid", "FJou", "4"));
  EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "4");
  plat::gui::Application().Title = "QUV2";
  EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "1");
  EXPECT_NE(f.Read(KeyStoreFile()).find("[Software\\Quorvel\\Kasse\\Grid]\nFJou=4\n"), std::string::npos);
}

TEST_F(Settings, KeyStore) {
  EXPECT_EQ(RegRead("#t\\Grid", "FJou", "dflt"), "dflt");
  EXPECT_TRUE(RegWrite("#t\\Grid", "FJou", "3;Datum;80"));
  // A leading backslash marks a full key, which gets no Software\Quorvel in front.
  EXPECT_TRUE(RegWrite("\\Own\\Key", "v", "1"));
  // "#n" becomes quv2 and "#v" becomes QUV2\Var, as the file text below shows.
  EXPECT_TRUE(RegWrite("#n\\#v", "v", "2"));
  EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "3;Datum;80");
  EXPECT_EQ(KeyStoreFile(), UserSettingsFolder() + "registry.ini");
  EXPECT_EQ(f.Read(KeyStoreFile()),
            "[Software\\Quorvel\\QUV2\\Grid]\nFJou=3;Datum;80\n\n[Own\\Key]\nv=1\n\n"
            "[Software\\Quorvel\\quv2\\QUV2\\Var]\nv=2\n");
  EXPECT_FALSE(fs::exists(IniFile()));
  // An entry takes one line in the file, so a value with a line break is refused.
  EXPECT_FALSE(RegWrite("#t\\Grid", "bad", "a\nb"));
}

TEST(SettingsPortable, ModeOneKeepsTheKeysInTheSettingsFile) {
  TFolderFixture f;
  // Has to be written before InitProgram, so this test can't use the Settings fixture, whose
  // constructor already makes that call.
  f.Write(f.Prog + "quv2.ini", "[quv2]\nPortable=1\n");
  InitProgram(true);
  EXPECT_TRUE(RegWrite("#t\\Grid", "FJou", "3;Datum;80"));
  EXPECT_EQ(RegRead("#t\\Grid", "FJou"), "3;Datum;80");
  // In this mode the section is QUV2\Grid without Software\Quorvel, added behind the existing
  // settings.
  EXPECT_EQ(f.Read(f.Prog + "quv2.ini"), "[quv2]\nPortable=1\n\n[QUV2\\Grid]\nFJou=3;Datum;80\n");
  EXPECT_FALSE(fs::exists(KeyStoreFile()));
}

TEST(SettingsPortable, ModeTwoStillUsesTheKeyStore) {
  TFolderFixture f;
  f.Write(f.Prog + "quv2.ini", "[quv2]\nPortable=2\n");
  InitProgram(true);
  EXPECT_TRUE(RegWrite("#t\\Grid", "FJou", "x"));
  EXPECT_EQ(f.Read(f.Config + "/QUV2/registry.ini"), "[Software\\Quorvel\\QUV2\\Grid]\nFJou=x\n");
  EXPECT_EQ(f.Read(f.Prog + "quv2.ini"), "[quv2]\nPortable=2\n");
}
