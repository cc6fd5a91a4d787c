// File-dialog filters turned into Qt's name filters.
#include <gtest/gtest.h>

#include "platform/gui/FileFilter.h"

namespace {

using plat::gui::QtNameFilters;

// Descriptions and patterns alternate between the bars. The pattern goes in brackets behind its
// description, with semicolons turned to blanks; a description with a missing or empty pattern
// gets *, and an empty filter gives an empty list.
TEST(FileFilter, PairsBecomeQtNameFilters) {
  struct Case {
    const char* Filter;
    QStringList Qt;
  };
  const Case cases[] = {
      {"Textdatei (txt)|*.txt|Datei (csv)|*.csv", {"Textdatei (txt) (*.txt)", "Datei (csv) (*.csv)"}},
      {"Tab. Backup (cds,tab)|*.cds;*.tab", {"Tab. Backup (cds,tab) (*.cds *.tab)"}},
      {"Alles", {"Alles (*)"}},
      {"Alles|", {"Alles (*)"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter);
    EXPECT_EQ(QtNameFilters(c.Filter), c.Qt);
  }
}

}  // namespace
