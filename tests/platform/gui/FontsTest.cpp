// The one mapping of the forms' fonts to fonts installed on Linux.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include "platform/gui/base/QtColors.h"
#include "tests/platform/gui/QtApp.h"

using namespace plat::gui;

TEST(Fonts, WindowsFontsMapToInstalledOnes) {
  TestApp();
  struct Case {
    std::string Name;
    QString Family;
  } cases[] = {
      {"Tahoma", "DejaVu Sans"},
      {"Arial", "Liberation Sans"},
      {"DejaVu Sans Mono", "DejaVu Sans Mono"},
  };
  for (const Case& c : cases) {
    const QFont f = ToQFont(TFont{c.Name, 8, true});
    EXPECT_EQ(f.family(), c.Family) << c.Name;
    // The font drawn is the one asked for: the packages are installed.
    EXPECT_EQ(QFontInfo(f).family(), c.Family) << c.Name;
    EXPECT_EQ(f.pointSize(), 8);
    EXPECT_TRUE(f.bold());
  }
  // Sizes follow the font: a larger one measures wider.
  EXPECT_GT(QFontMetrics(ToQFont(TFont{"Tahoma", 12})).horizontalAdvance("Buchen"),
            QFontMetrics(ToQFont(TFont{"Tahoma", 8})).horizontalAdvance("Buchen"));
}
