// The report items after the renaming, in submenus as the evaluation menu
// holds them; other items keep their captions.
#include "app/ui/MainMenus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <string>
#include <vector>

#include "tests/platform/gui/QtFixture.h"

namespace quvtest {
namespace {

// Runs RenameModelItems over a menu with one submenu and compares the captions with a table of
// texts before and after. The items are spread over both levels, so the renaming has to go down
// into submenus.
TEST(MainMenus, TheReportItemsCarryTheModelsName) {
  TestApp();
  struct Case {
    const char *Before, *After;
  };
  // Captions are matched as a whole: plain "Bilanz" stays, while "Bilanz (Veränderung)" is
  // renamed. The new text drops the "&", and a trailing "3x" stays behind the added name.
  const Case cases[] = {
      {"Bilanz (Veränderung)", "Bilanz (QUV2)"},
      {"&Zusammenzug Bilanz", "Zusammenzug Bilanz (QUV2)"},
      {"Erfolgsrechnung (lang)", "Erfolgsrechnung (QUV2)"},
      {"Budget Erfolgsrechnung (lang)", "Budget Erfolgsrechnung (QUV2)"},
      {"Zusammenzug Erfolgsrechnung", "Zusammenzug Erfolgsrechnung (QUV2)"},
      {"Zusammenzug Erfolgsrechnung 3x", "Zusammenzug Erfolgsrechnung (QUV2) 3x"},
      {"Investitions-Rechnung", "Investitions-Rechnung (QUV2)"},
      {"Budget Investition", "Budget Investition (QUV2)"},
      {"Erfolgsrechnung Sachgruppe", "Erfolgsrechnung Sachgruppe (QUV2)"},
      {"Budget Erfogsrechnung Sachgruppe", "Budget Erfogsrechnung Sachgruppe (QUV2)"},
      {"Investitions-Rechnung Sachgruppe", "Investitions-Rechnung Sachgruppe (QUV2)"},
      {"Budget Inv. Rech. Sachgruppe", "Budget Inv. Rech. Sachgruppe (QUV2)"},
      {"Journal", "Journal"},
      {"Bilanz", "Bilanz"},
      {"Budget Erfolgsrechnung Sachgruppe", "Budget Erfolgsrechnung Sachgruppe"},
  };
  QMenu menu(QStringLiteral("&Auswertung"));
  QMenu* sub = menu.addMenu(QStringLiteral("Bilanz"));
  std::vector<QAction*> items;
  for (const Case& c : cases) {
    // Items with an even index go to the menu and those with an odd one to the submenu: 0 to the
    // menu, 1 to the submenu.
    QMenu& to = items.size() % 2 ? *sub : menu;
    items.push_back(to.addAction(QString::fromUtf8(c.Before)));
  }
  quv::RenameModelItems(menu);
  // The items were added in the table's order, so one index serves both.
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->text().toStdString(), cases[i].After) << i;
  // The submenu's title is also the text of an action in the menu, so the renaming meets it and
  // must leave it alone.
  EXPECT_EQ(sub->title().toStdString(), "Bilanz");
}

}  // namespace
}  // namespace quvtest
