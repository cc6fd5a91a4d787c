// The Qt faces of the data layer's printer and messages: what the program
// installs at start-up, and text printed through the Qt printer (offscreen).
#include "app/ui/QtBackends.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/data/services/TextPrint.h"
#include "platform/gui/QtLinePrinter.h"
#include "platform/gui/QtMessageUI.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "platform/os/Exception.h"
#include "tests/app/data/services/PrintFixture.h"
#include "tests/platform/gui/QtApp.h"
#include "tests/platform/os/TempDir.h"

using namespace quv;

TEST(QtBackends, RegisterInstallsTheQtMessagesAndPrinter) {
  // The Qt application has to exist before any Qt printer or message object is used.
  TestApp();
  RegisterQtBackends();
  // The setter returns what was installed before, so passing null both reads the registered object
  // and leaves none installed for the tests that follow. The same holds for the printer.
  plat::gui::TMessageUI* messages = plat::gui::SetMessageUI(nullptr);
  plat::gui::TLinePrinter* printer = plat::gui::SetLinePrinter(nullptr);
  EXPECT_NE(dynamic_cast<plat::gui::TQtMessageUI*>(messages), nullptr);
  EXPECT_NE(dynamic_cast<plat::gui::TQtLinePrinter*>(printer), nullptr);
}

TEST(PrintLines, IntoAPdfFile) {
  TestApp();
  TTempDir dir;
  const std::string pdf = dir / "druck.pdf";
  plat::gui::TQtLinePrinter printer(pdf);
  TUsePrinter use(printer);
  plat::gui::TScriptedMessageUI ui;
  // "#p" in the title stands for the page number, so the 150 lines must come out under "Seite 1"
  // to "Seite 3".
  PrintLines(NumberedLines(150), "Seite #p", "C", 60, 4);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  // The skip comes after the check that the file exists, so that much is tested even where the
  // tool is not installed.
  if (::access("/usr/bin/pdftotext", X_OK) != 0) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  std::string text;
  // The final "-" makes pdftotext write to its standard output, which the pipe reads until fread
  // returns 0.
  if (FILE* p = ::popen(("/usr/bin/pdftotext '" + pdf + "' -").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
  }
  EXPECT_NE(text.find("Seite 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Seite 2"), std::string::npos);
  EXPECT_NE(text.find("Seite 3"), std::string::npos);
  EXPECT_NE(text.find("Zeile 150"), std::string::npos);
  // pdftotext ends each page with a form feed, the last one too, so three form feeds mean three
  // pages.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3) << "three pages";
}

TEST(PrintLines, APrinterThatCannotOpenReportsIt) {
  TestApp();
  // The folder does not exist, so the printer cannot create its file and PrintLines has to throw.
  plat::gui::TQtLinePrinter printer("/no/such/folder/x.pdf");
  TUsePrinter use(printer);
  plat::gui::TScriptedMessageUI ui;
  EXPECT_THROW(PrintLines("a", "", "", 0, 0), plat::os::Exception);
  EXPECT_TRUE(ui.Shown().empty()) << "no \"Druck beendet\" for a job that failed";
}
