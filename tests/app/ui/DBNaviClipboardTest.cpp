// The navigator's clipboard rows: copy and paste through the data tool's
// field pages, with awkward values coming back whole.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <string>
#include <vector>

#include "app/ui/ClipRows.h"
#include "app/ui/DBNavi.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/app/ui/DataToolStandIn.h"
#include "tests/platform/gui/QtFixture.h"

namespace quv {
namespace {

using plat::db::TClientDataSet;
using plat::os::Variant;

// The navigator reaches the field pages through the registered Pages, so no dialog opens and the
// tests set the choice and mapping in advance.
struct DBNaviClipboardTest : TQtTest {
  TClientDataSet Ds;
  TDBNavi Navi;
  quvtest::TDataToolStandIn Pages;
  plat::gui::TScriptedMessageUI Ui;

  DBNaviClipboardTest() {
    Ds.FieldDefs().Add("Nr", plat::db::ftInteger);
    Ds.FieldDefs().Add("Name", plat::db::ftString, 40);
    Ds.FieldDefs().Add("Text", plat::db::ftMemo);
    Ds.CreateDataSet();
    Navi.Source().SetDataSet(&Ds);
    // Deliberately not the order of the data set: copied columns have to follow this list, and
    // Name must stay out.
    Navi.ExportFelder = "Text,Nr";
  }
  static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
  // Nr, Name and Text of every row.
  std::vector<std::vector<std::string>> Rows() {
    std::vector<std::vector<std::string>> rows;
    // Walks the data set itself and leaves it at the end, so a test that needs the current record
    // must check it before calling this.
    for (Ds.First(); !Ds.Eof(); Ds.Next())
      rows.push_back({Ds.FieldByName("Nr").AsString(), Ds.FieldByName("Name").AsString(),
                      Ds.FieldByName("Text").AsString()});
    return rows;
  }
};

// The record appended last is the current one, so only the row with 7 is copied. The memo's line
// break becomes a broken bar, no line end follows the last row, and the data set stays on record
// 2.
TEST_F(DBNaviClipboardTest, CopyWritesHeaderAndTheCurrentRecord) {
  Ds.AppendRecord({Variant(3), Variant("n"), Variant("x")});
  Ds.AppendRecord({Variant(7), Variant("n"), Variant("a\r\nb")});
  Ui.Ok();
  Navi.Act("mnCopy");
  EXPECT_EQ(Pages.OfferedFields, "Text,Nr");
  EXPECT_EQ(Clipboard(), "Text\tNr\r\na¦b\t7");
  EXPECT_EQ(Ui.Last().Text(), "Copy: 1");
  EXPECT_EQ(Ds.RecNo(), 2);
}

TEST_F(DBNaviClipboardTest, CancelledFieldChoiceCopiesNothing) {
  Ds.AppendRecord({Variant(7), Variant("n"), Variant("a")});
  // Planted so that a cancelled copy can be told from one that cleared the clipboard.
  QGuiApplication::clipboard()->setText("vorher");
  Pages.Answer = false;
  Navi.Act("mnCopyAll");
  EXPECT_EQ(Clipboard(), "vorher");
}

TEST_F(DBNaviClipboardTest, PasteAddsOneRecordPerLineThroughTheMapping) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(
      ClipLine({"Spalte", "Nummer", "Rest", "Memo"}) + "\r\n" + ClipLine({"a\tb", "8", "weg", "m"}) + "\r\n" +
      ClipLine({" 12,5 ", "9", "weg", "c\r\nd"})));
  // One entry per clipboard column, in the same order; the empty one drops "Rest". So "a\tb" goes
  // to Name, 8 to Nr and "m" to Text, and the first line serves as column names, not as a record.
  Pages.Mapping = {"Name", "Nr", "", "Text"};
  Ui.Ok();
  Navi.Act("mnPaste");
  EXPECT_EQ(Pages.OfferedColumns, (std::vector<std::string>{"Spalte", "Nummer", "Rest", "Memo"}));
  EXPECT_EQ(Ui.Last().Text(), "Import: 2");
  // Every value is stored as the line import stores it: texts trimmed.
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"8", "a\tb", "m"}, {"9", "12,5", "c\r\nd"}}));
}

TEST_F(DBNaviClipboardTest, EveryValueComesBackAfterCopyAllAndPaste) {
  // The third memo has an empty line inside. It is copied as z1¦z2¦¦z3, so the reader finds no
  // empty line that it would skip.
  const std::vector<std::vector<std::string>> rows = {{"1", "a\tb", "a\r\nb"},
                                                     {"2", "x¦y", "eins"},
                                                     {"3", "\"q\" z", "z1\r\nz2\r\n\r\nz3"},
                                                     {"4", "Miete", ""}};
  for (const auto& r : rows) Ds.AppendRecord({Variant(r[0]), Variant(r[1]), Variant(r[2])});
  Navi.ExportFelder = "Nr,Name,Text";
  Ui.Ok();
  Navi.Act("mnCopyAll");
  EXPECT_EQ(Ui.Last().Text(), "Copy: 4");
  // Emptied so that the comparison at the end sees pasted records only.
  Ds.EmptyDataSet();
  Pages.Mapping = {"Nr", "Name", "Text"};
  Ui.Ok();
  Navi.Act("mnPaste");
  EXPECT_EQ(Ui.Last().Text(), "Import: 4");
  EXPECT_EQ(Rows(), rows);
}

}  // namespace
}  // namespace quv
