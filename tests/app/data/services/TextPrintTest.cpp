/*
 * Tests of PrintLines, which prints a text with an optional header, font, rule width and left
 * margin. A recording printer takes the place of the real one and keeps the pages as lists of
 * lines, while a scripted message UI receives the closing message. With both a header and a width
 * the text is broken into pages of 70 lines; otherwise the printer does the breaking.
 */
#include "app/data/services/TextPrint.h"

#include <gtest/gtest.h>

#include "platform/gui/base/Application.h"
#include "platform/gui/base/RecordingLinePrinter.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/app/data/services/PrintFixture.h"

using namespace quv;
using plat::gui::TRecordingLinePrinter;

TEST(PrintLines, PagesOfSeventyLinesWithHeaders) {
  TRecordingLinePrinter printer;
  // Declared after the printer and so destroyed before it: the previous printer is back in place
  // before this one goes away.
  TUsePrinter use(printer);
  plat::gui::TScriptedMessageUI ui;
  plat::gui::Application().Title = "QUV2";
  PrintLines(NumberedLines(150), "Seite #p", "C", 60, 0);

  EXPECT_EQ(printer.Title, "QUV2");
  EXPECT_EQ(printer.FontName, "Courier new");
  EXPECT_EQ(printer.FontPoints, 9);
  EXPECT_EQ(printer.Jobs, 1);
  EXPECT_FALSE(printer.Open);
  ASSERT_EQ(printer.Pages.size(), 3u);
  const size_t bodies[] = {70, 70, 10};
  int line = 0;
  for (size_t p = 0; p < 3; ++p) {
    const std::vector<std::string>& page = printer.Pages[p];
    // Four header lines come before the body: two empty ones, the header text and the rule. 150
    // lines make bodies of 70, 70 and 10.
    ASSERT_EQ(page.size(), 4 + bodies[p]) << p;
    EXPECT_EQ(page[0], "");
    EXPECT_EQ(page[1], "");
    EXPECT_EQ(page[2], "Seite " + std::to_string(p + 1));
    EXPECT_EQ(page[3], std::string(60, '-'));
    for (size_t i = 4; i < page.size(); ++i) EXPECT_EQ(page[i], "Zeile " + std::to_string(++line));
  }
  EXPECT_EQ(ui.Last().Text(), "Druck beendet");
  EXPECT_EQ(ui.Last().Message.Type, plat::gui::TMsgDlgType::mtInformation);
}

TEST(PrintLines, MarginFontsAndPlaceholders) {
  TRecordingLinePrinter printer;
  TUsePrinter use(printer);
  plat::gui::TScriptedMessageUI ui;
  PrintLines("a\nb", "#d #t #p", "Lucida", 3, 2);
  ASSERT_EQ(printer.Pages.size(), 1u);
  const std::vector<std::string>& page = printer.Pages[0];
  ASSERT_EQ(page.size(), 6u);
  // "dd.mm.yyyy hh:nn 1"
  EXPECT_EQ(page[2].size(), 2 + 10 + 1 + 5 + 2) << page[2];
  EXPECT_EQ(page[2].substr(0, 2), "  ");
  EXPECT_EQ(page[2][4], '.');
  EXPECT_EQ(page[2].substr(page[2].size() - 2), " 1");
  EXPECT_EQ(page[3], "  ---");
  EXPECT_EQ(page[4], "  a");
  EXPECT_EQ(page[5], "  b");
  EXPECT_EQ(printer.FontName, "Lucida");

  // A and T are short codes, as C is for Courier. Other names such as Lucida pass unchanged, and
  // so does the empty one.
  for (const auto& [code, name] : {std::pair{"A", "Arial"}, {"T", "Times Roman"}, {"", ""}}) {
    PrintLines("x", "", code, 0, 0);
    EXPECT_EQ(printer.FontName, name) << code;
  }
}

// Without a header, or with width 0, the text makes no pages of its own: the
// printer breaks them where they are full.
TEST(PrintLines, NoPagesOfItsOwnWithoutHeaderOrWidth) {
  TRecordingLinePrinter printer(100);
  TUsePrinter use(printer);
  plat::gui::TScriptedMessageUI ui;
  PrintLines(NumberedLines(150), "", "", 60, 0);
  ASSERT_EQ(printer.Pages.size(), 2u);
  EXPECT_EQ(printer.Pages[0].size(), 100u);
  EXPECT_EQ(printer.Pages[1].front(), "Zeile 101");

  PrintLines(NumberedLines(150), "Kopf", "", 0, 0);
  ASSERT_EQ(printer.Pages.size(), 2u);
  EXPECT_EQ(printer.Pages[0][2], "Kopf");
  EXPECT_EQ(printer.Pages[0][3], "");
  EXPECT_EQ(printer.Pages[1].front(), "Zeile 97");
}
