// The program's start: the first command-line word, the zoom setting, the
// splash and the order in which the forms come and go.
#include "app/ui/StartUp.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/platform/gui/QtFixture.h"

namespace quvtest {
namespace {

// Checks the start-up helpers in three groups: plain functions that judge the first command-line
// word and the zoom text, the registry that owns the forms, and the splash window. Only the last
// group needs Qt, so it calls TestApp before its first widget. The splash test waits on the event
// loop, because the bar moves and the splash goes without any call from the test.
TEST(StartUp, OnlyAnExistingFileWithTheExactExtensionIsBooks) {
  TempDir dir;
  for (const char* name : {"b.QUV", "b.quv", "b.quv.bak", "Quv"}) std::ofstream(dir.File(name)) << "x";
  // A directory that exists and bears the extension must still be refused, so a test for mere
  // existence is not enough.
  std::filesystem::create_directories(dir.File("ordner.quv"));
  struct Case {
    std::string Param;
    bool Books, Def;
  };
  const Case cases[] = {
      {dir.File("b.quv"), true, false},  {dir.File("b.QUV"), false, false},  {dir.File("c.quv"), false, false},
      {dir.File("b.quv.bak"), false, false}, {dir.File("Quv"), false, false}, {dir.File("ordner.quv"), false, false},
      {"-def", false, true},             {"-DEF", false, false},              {"-def ", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Param);
    EXPECT_EQ(quv::IsBooksFileParam(c.Param), c.Books);
    EXPECT_EQ(quv::IsDefParam(c.Param), c.Def);
  }
  EXPECT_EQ(quv::FirstParam({"quv2"}), "");
  // The first element is the program's own name, so the parameter is the second one and later
  // words are ignored.
  EXPECT_EQ(quv::FirstParam({"quv2", "-def", "x"}), "-def");
}

TEST(StartUp, ZoomOutsideItsRangeOrNotANumberIs100) {
  struct Case {
    const char* Text;
    int Zoom;
  };
  // Both ends, 80 and 200, belong to the range, and 79 gives 100 rather than being raised to 80.
  // The whole text must be a number, so "120%" fails, while "0150" is read as decimal 150. The
  // last case does not fit a 32-bit int.
  for (const Case& c : {Case{"150", 150}, Case{"80", 80}, Case{"200", 200}, Case{"79", 100}, Case{"250", 100},
                        Case{"abc", 100}, Case{"", 100}, Case{"120%", 100}, Case{"-90", 100}, Case{"0150", 150},
                        Case{"99999999999", 100}}) {
    EXPECT_EQ(quv::ZoomFromText(c.Text), c.Zoom) << c.Text;
  }
}

TEST(StartUp, TheRegistryFreesTheFormsInReverseOrder) {
  // Declared outside the block below, since the forms' destructors still write to it while the
  // registry goes.
  std::vector<std::string> freed;
  struct TForm {
    TForm(std::vector<std::string>& Log, std::string Name) : FLog(Log), FName(std::move(Name)) {}
    ~TForm() { FLog.push_back(FName); }
    std::vector<std::string>& FLog;
    std::string FName;
  };
  {
    quv::TFormRegistry forms;
    for (const char* name : {"KaduMain", "dbm", "DBForm"}) forms.Create<TForm>(name, freed, name);
    EXPECT_EQ(forms.Names(), (std::vector<std::string>{"KaduMain", "dbm", "DBForm"}));
    EXPECT_TRUE(freed.empty());
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"DBForm", "dbm", "KaduMain"}));
}

TEST(StartUp, TheSplashGoesOnItsOwnOnceTheMainWindowShows) {
  TestApp();
  QWidget main;
  quv::SetMainForm(&main);
  quv::ShowSplash();
  quv::TStart* splash = quv::Splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_EQ(splash->windowTitle(), " Please wait...");
  EXPECT_EQ(splash->lTitel->text(), "QUV2");
  EXPECT_EQ(splash->Label1->text(), "loading...");
  EXPECT_EQ(splash->lInfo->text(), "");
  EXPECT_EQ(splash->size(), QSize(375, 122));
  EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
  // A second call while the splash is up must keep the same window.
  quv::ShowSplash();
  EXPECT_EQ(quv::Splash(), splash);

  // While the main window is hidden the splash stays and its bar moves.
  QTest::qWait(250);
  ASSERT_EQ(quv::Splash(), splash);
  EXPECT_GT(splash->pBar->value(), 0);
  main.show();
  // The wait runs the event loop until the splash pointer is cleared; the local splash is not used
  // after this.
  EXPECT_TRUE(QTest::qWaitFor([] { return quv::Splash() == nullptr; }, 5000));
  // main is a local, so the pointer to it is withdrawn before it is destroyed.
  quv::SetMainForm(nullptr);
}

}  // namespace
}  // namespace quvtest
