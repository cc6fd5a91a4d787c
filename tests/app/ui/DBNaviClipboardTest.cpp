// The navigator's clipboard rows: copy and paste through the data tool's
// field pages, with awkward values coming back whole.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <string>
#include <vector>

#include "app/ui/ClipRows.h"
#include "app/ui/DBNavi.h"
#include "app/ui/DataToolPages.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/platform/gui/QtFixture.h"

namespace quv {
namespace {

using plat::db::TClientDataSet;
using plat::os::Variant;

// Answers the field pages as the test tells it and records what they got.
struct TPagesStandIn : IDataToolPages {
  bool Answer = true;
  std::vector<std::string> Mapping;
  std::string OfferedFields;
  std::vector<std::string> OfferedColumns;
  bool SelField(plat::db::TDataSet&, std::string& Fields) override {
    OfferedFields = Fields;
    return Answer;
  }
  bool SelFields(const std::vector<std::string>& Columns, plat::db::TDataSet&, const std::string& Fields,
                 std::vector<std::string>& Map) override {
    OfferedColumns = Columns;
    OfferedFields = Fields;
    Map = Mapping;
    return Answer;
  }
};

struct DBNaviClipboardTest : TQtTest {
  TClientDataSet Ds;
  TDBNavi Navi;
  TPagesStandIn Pages;
  plat::gui::TScriptedMessageUI Ui;

  DBNaviClipboardTest() {
    Ds.FieldDefs().Add("Nr", plat::db::ftInteger);
    Ds.FieldDefs().Add("Text", plat::db::ftMemo);
    Ds.CreateDataSet();
    Navi.Source().SetDataSet(&Ds);
    Navi.ExportFelder = "Text,Nr";
    SetDataToolPages(&Pages);
  }
  ~DBNaviClipboardTest() override { SetDataToolPages(nullptr); }
  static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
  std::vector<std::pair<int, std::string>> Rows() {
    std::vector<std::pair<int, std::string>> rows;
    for (Ds.First(); !Ds.Eof(); Ds.Next())
      rows.emplace_back(Ds.FieldByName("Nr").AsInteger(), Ds.FieldByName("Text").AsString());
    return rows;
  }
};

TEST_F(DBNaviClipboardTest, CopyWritesHeaderAndTheCurrentRecord) {
  Ds.AppendRecord({Variant(3), Variant("x")});
  Ds.AppendRecord({Variant(7), Variant("a\r\nb")});
  Ui.Ok();
  Navi.Act("mnCopy");
  EXPECT_EQ(Pages.OfferedFields, "Text,Nr");
  EXPECT_EQ(Clipboard(), "Text\tNr\r\na¦b\t7");
  EXPECT_EQ(Ui.Last().Text(), "Copy: 1");
  EXPECT_EQ(Ds.RecNo(), 2);
}

TEST_F(DBNaviClipboardTest, CancelledFieldChoiceCopiesNothing) {
  Ds.AppendRecord({Variant(7), Variant("a")});
  QGuiApplication::clipboard()->setText("vorher");
  Pages.Answer = false;
  Navi.Act("mnCopyAll");
  EXPECT_EQ(Clipboard(), "vorher");
}

TEST_F(DBNaviClipboardTest, PasteAddsOneRecordPerLineThroughTheMapping) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(
      ClipLine({"Spalte", "Nummer", "Rest"}) + "\r\n" + ClipLine({"a\tb", "8", "weg"}) + "\r\n" +
      ClipLine({"c\r\nd", "9", "weg"})));
  Pages.Mapping = {"Text", "Nr", ""};
  Ui.Ok();
  Navi.Act("mnPaste");
  EXPECT_EQ(Pages.OfferedColumns, (std::vector<std::string>{"Spalte", "Nummer", "Rest"}));
  EXPECT_EQ(Ui.Last().Text(), "Import: 2");
  EXPECT_EQ(Rows(), (std::vector<std::pair<int, std::string>>{{8, "a\tb"}, {9, "c\r\nd"}}));
}

TEST_F(DBNaviClipboardTest, EveryValueComesBackAfterCopyAllAndPaste) {
  const std::vector<std::pair<int, std::string>> rows = {
      {1, "a\tb"}, {2, "a\r\nb"}, {3, "x¦y"}, {4, "\"q\" z"}, {5, "Miete"}};
  for (const auto& [nr, text] : rows) Ds.AppendRecord({Variant(nr), Variant(text)});
  Ui.Ok();
  Navi.Act("mnCopyAll");
  EXPECT_EQ(Ui.Last().Text(), "Copy: 5");
  Ds.EmptyDataSet();
  Pages.Mapping = {"Text", "Nr"};
  Ui.Ok();
  Navi.Act("mnPaste");
  EXPECT_EQ(Ui.Last().Text(), "Import: 5");
  EXPECT_EQ(Rows(), rows);
}

}  // namespace
}  // namespace quv
