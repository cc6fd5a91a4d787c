// The grid frame's quick filter, typed as a user types.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <string>

#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/platform/gui/QtFixture.h"

namespace quv {
namespace {

using plat::db::TClientDataSet;
using plat::os::Variant;

// Seven rows have Art 1 and one has Art 2. That last row, Miete Lager, would match a typed "Miete"
// too, so a count of 3 would show that the base filter was lost.
struct DBFrameTest : TQtTest {
  TClientDataSet Ds;
  TDBFrame Frame;
  plat::gui::TScriptedMessageUI Ui;

  DBFrameTest() {
    Ds.FieldDefs().Add("Art", plat::db::ftString, 1);
    Ds.FieldDefs().Add("Text", plat::db::ftString, 40);
    Ds.CreateDataSet();
    for (const char* text :
         {"Miete Januar", "Miete Februar", "O'Neil Beratung", "Bank", "x' or 'a'='b", "Rabatt 50%", "Rabatt 500"})
      Ds.AppendRecord({Variant("1"), Variant(std::string(text))});
    Ds.AppendRecord({Variant("2"), Variant("Miete Lager")});
    Frame.Navi().Source().SetDataSet(&Ds);
    Frame.Navi().Filter = "Art='1'";
    Frame.SetQFilter("Text");
    Frame.resize(500, 300);
    Frame.show();
  }
  // Sends one key event per character, so the filter is rebuilt for each partial text as well, not
  // just for the finished one.
  void Type(const char* Text) { QTest::keyClicks(&Frame.QuickEdit(), QString::fromUtf8(Text)); }
};

TEST_F(DBFrameTest, TypingFiltersAfterEveryKeystrokeBehindTheBaseFilter) {
  Type("Miete");
  EXPECT_EQ(Ds.Filter(), "Art='1' and (Text like '%Miete%')");
  EXPECT_EQ(Ds.RecordCount(), 2);
  EXPECT_EQ(Frame.Grid().Model().rowCount(), 2);

  // Emptying the edit removes only the typed part; filtering stays on with the base filter, which
  // leaves the seven rows of Art 1.
  Frame.QuickEdit().clear();
  EXPECT_EQ(Ds.Filter(), "Art='1'");
  EXPECT_TRUE(Ds.Filtered());
  EXPECT_EQ(Ds.RecordCount(), 7);
}

TEST_F(DBFrameTest, QuotesTypedFindTheirRowsWithoutAnError) {
  Type("O'Neil");
  EXPECT_EQ(Ds.RecordCount(), 1);
  Frame.QuickEdit().clear();
  // If the typed quotes ended the literal, the condition would hold for other rows. Taken as text
  // it finds none, because the similar row ends in b.
  Type("x' or 'a'='a");
  EXPECT_EQ(Ds.RecordCount(), 0);
  // The texts typed on the way hold unpaired quotes, so this also shows that no keystroke led to
  // an error message.
  EXPECT_TRUE(Ui.Shown().empty());
}

// As a wildcard the percent sign would also find "Rabatt 500", and the underscore would match
// every row with some text.
TEST_F(DBFrameTest, PercentAndUnderscoreTypedAreMatchedAsThemselves) {
  Type("50%");
  EXPECT_EQ(Ds.RecordCount(), 1);
  EXPECT_EQ(Ds.FieldByName("Text").AsString(), "Rabatt 50%");
  Frame.QuickEdit().clear();
  Type("_");
  EXPECT_EQ(Ds.RecordCount(), 0);
}

TEST_F(DBFrameTest, TheClearButtonEmptiesTheEditThenTheFilter) {
  Type("Bank");
  auto* clear = Frame.findChild<QToolButton*>(QStringLiteral("btQFilDel"));
  ASSERT_NE(clear, nullptr);
  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_TRUE(Frame.QuickEdit().text().isEmpty());
  EXPECT_EQ(Ds.Filter(), "Art='1'");
}

TEST_F(DBFrameTest, AnEmptyFieldListHidesTheBar) {
  EXPECT_TRUE(Frame.QuickEdit().isVisible());
  Frame.SetQFilter("");
  EXPECT_FALSE(Frame.QuickEdit().isVisible());
}

}  // namespace
}  // namespace quv
