// The grid frame's stored column layouts, its editing mode and its grid
// events (title click, double click, pop-up menu).
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <string>

#include "app/data/services/Folders.h"
#include "app/data/services/Settings.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/app/data/services/FolderFixture.h"
#include "tests/app/ui/DataToolStandIn.h"
#include "tests/platform/gui/QtFixture.h"

namespace quv {
namespace {

using plat::db::TClientDataSet;
using plat::os::Variant;

// The settings key the layouts are stored under; the value name below it comes from PosName, so
// from the frame's object name and version.
constexpr const char* kKey = "#t\\Grid";

// Ds is declared before Frame, so the frame is destroyed first and never outlives its data set.
// Pages registers itself on construction, which lets the tests read the page calls the frame
// makes.
struct DBFrameLayoutTest : TQtTest {
  TFolderFixture Folders;
  TClientDataSet Ds;
  TDBFrame Frame;
  plat::gui::TScriptedMessageUI Ui;
  quvtest::TDataToolStandIn Pages;

  // The width of 400 is the base for the widths expected below. Memo exists in the data set but is
  // left out of the shown columns, so a test can tell "keep the columns" from "show all".
  DBFrameLayoutTest() {
    InitProgram(true);
    Ds.FieldDefs().Add("Datum", plat::db::ftString, 10);
    Ds.FieldDefs().Add("Text", plat::db::ftString, 40);
    Ds.FieldDefs().Add("Betrag", plat::db::ftFloat);
    Ds.FieldDefs().Add("Memo", plat::db::ftMemo);
    Ds.CreateDataSet();
    Ds.AppendRecord({Variant("01.01.2024"), Variant("Miete"), Variant(12.5), Variant("a")});
    Frame.setObjectName("fJournal");
    Frame.resize(400, 300);
    Frame.show();
    Frame.exec(&Ds, "Datum,Text,Betrag");
  }
  // Gives -1 for a field that is not among the shown columns, so the header is not asked for a
  // section that does not exist.
  int Width(const char* Field) {
    const int c = static_cast<int>(Frame.Grid().Model().ColumnNames().indexOf(Field));
    return c < 0 ? -1 : Frame.Grid().horizontalHeader()->sectionSize(c);
  }
};

// A stored layout need not name every column: Betrag and Datum come first as listed, and Text,
// which is missing from it, follows with the width it had.
TEST_F(DBFrameLayoutTest, AStoredLayoutOrdersAndSizesTheListedColumns) {
  // The cases below depend on this: 50% of 400 is 200, and 900 is cut to 400 - 20 = 380.
  ASSERT_EQ(Frame.Grid().width(), 400);
  const int textWidth = Width("Text");
  RegWrite(kKey, "fJournal", "Betrag:80,Datum:70");
  Frame.LoadPos();
  EXPECT_EQ(Frame.getPos(), "Betrag:80,Datum:70,Text:" + std::to_string(textWidth));

  struct Case {
    const char* Stored;
    const char* Field;
    int Width;
  };
  const Case cases[] = {
      {"Text:50%", "Text", 200},        // a share of the grid's width
      {"Text:900", "Text", 380},        // cut to the grid less 20
      {"Text:x,Datum:33", "Datum", 33}, // an unreadable width keeps the default
      {"Fehlt:50,Datum:44", "Datum", 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    // Lists the three columns afresh, so that the order left by the case before does not carry
    // over.
    Frame.initFld("Datum,Text,Betrag");
    RegWrite(kKey, "fJournal", c.Stored);
    Frame.LoadPos();
    EXPECT_EQ(Width(c.Field), c.Width);
    // A stored name without a field in the data set is dropped and does not come back when the
    // layout is read out.
    EXPECT_EQ(Frame.getPos().find("Fehlt"), std::string::npos);
  }
}

// SavePos compares the columns with the layout the frame last knew, not with the stored value, so
// a value changed elsewhere survives as long as the user moves nothing.
TEST_F(DBFrameLayoutTest, SavingWritesOnlyAChangedLayout) {
  Frame.SavePos();
  const std::string saved = RegRead(kKey, "fJournal");
  EXPECT_EQ(saved, Frame.getPos());
  RegWrite(kKey, "fJournal", "Text:10");  // changed behind the frame's back
  Frame.SavePos();
  EXPECT_EQ(RegRead(kKey, "fJournal"), "Text:10");  // unchanged columns: not written again
  // Section 0 is Datum. Its new width makes the layout differ, so the next save writes the whole
  // list over the planted "Text:10".
  Frame.Grid().horizontalHeader()->resizeSection(0, 91);
  Frame.SavePos();
  // rfind with start 0 is a "starts with" check; the widths of the other columns are left open.
  EXPECT_EQ(RegRead(kKey, "fJournal").rfind("Datum:91,", 0), 0u);
}

// The version is joined to the object name with an underscore, and nothing is stored under the
// bare name, so versions keep separate layouts.
TEST_F(DBFrameLayoutTest, TheValueNameCarriesTheVersion) {
  Frame.setObjectName("fBuch");
  Frame.Version = "x";
  EXPECT_EQ(Frame.PosName(), "fBuch_x");
  Frame.SavePos();
  EXPECT_EQ(RegRead(kKey, "fBuch_x"), Frame.getPos());
  EXPECT_EQ(RegRead(kKey, "fBuch"), "");
}

// The name is asked on every return to browse; a renamed frame or a new
// version reads and writes under the new name at once.
TEST_F(DBFrameLayoutTest, TheValueNameFollowsARenameAndTheVersion) {
  // Asked is the version handed to PosName. When not empty it wins over the frame's own: fBuch
  // with x and asked y gives fBuch_y. An empty name with version x still gives _x.
  struct Case {
    const char* Name;
    const char* Version;
    const char* Asked;
    const char* Expected;
  };
  const Case cases[] = {
      {"fJournal", "", "", "fJournal"}, {"fJournal", "x", "", "fJournal_x"}, {"fBuch", "x", "", "fBuch_x"},
      {"fBuch", "x", "y", "fBuch_y"},   {"fBuch", "", "", "fBuch"},          {"", "", "", ""},
      {"", "x", "", "_x"},              {"fJournal", "", "", "fJournal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "/" + c.Version + "/" + c.Asked);
    Frame.setObjectName(c.Name);
    Frame.Version = c.Version;
    EXPECT_EQ(Frame.PosName(c.Asked), c.Expected);
    // Asked a second time because the answer must not depend on whether the name was asked before.
    EXPECT_EQ(Frame.PosName(c.Asked), c.Expected);
  }
  // The last case left the frame named fJournal with no version, so the first LoadPos reads that
  // value and the one after the rename reads fBuch.
  RegWrite(kKey, "fJournal", "Betrag:80,Datum:70");
  RegWrite(kKey, "fBuch", "Datum:60,Betrag:50");
  Frame.LoadPos();
  EXPECT_EQ(Frame.getPos().rfind("Betrag:80,Datum:70,", 0), 0u);
  Frame.setObjectName("fBuch");
  Frame.LoadPos();
  EXPECT_EQ(Frame.getPos().rfind("Datum:60,Betrag:50,", 0), 0u);
}

// "#" leaves the columns alone. "*" stands for the fields not yet listed, in data set order, so
// "Betrag,*" puts Betrag first and does not show it twice.
TEST_F(DBFrameLayoutTest, HashKeepsTheColumnsAndStarShowsAll) {
  Frame.initFld("#");
  EXPECT_EQ(Frame.Grid().Model().ColumnNames(), (QStringList{"Datum", "Text", "Betrag"}));
  Frame.initFld("*");
  EXPECT_EQ(Frame.Grid().Model().ColumnNames(), (QStringList{"Datum", "Text", "Betrag", "Memo"}));
  Frame.initFld("Betrag,*");
  EXPECT_EQ(Frame.Grid().Model().ColumnNames(), (QStringList{"Betrag", "Datum", "Text", "Memo"}));
}

TEST_F(DBFrameLayoutTest, LayoutsLoadWhenTheDataSetOpensAndSaveWhenItCloses) {
  Frame.AutoPos(true);
  // Closed before the value is written: with AutoPos on, closing saves the shown columns and could
  // replace it.
  Ds.Close();
  RegWrite(kKey, "fJournal", "Text:120,Betrag:60");
  Ds.Open();
  EXPECT_EQ(Frame.Grid().Model().ColumnNames(), (QStringList{"Text", "Betrag", "Datum"}));
  EXPECT_EQ(Width("Text"), 120);
  // Section 0 is Text now, since the layout loaded on opening put it first.
  Frame.Grid().horizontalHeader()->resizeSection(0, 130);
  Ds.Close();
  EXPECT_EQ(RegRead(kKey, "fJournal").rfind("Text:130,Betrag:60,Datum:", 0), 0u);
}

// The insert button and the grid's own menu go together with row selection, and the switch has to
// work in both directions on the same frame.
TEST_F(DBFrameLayoutTest, ReadOnlySelectsRowsAndWritableEdits) {
  Frame.SetReadOnly(true);
  EXPECT_TRUE(Frame.Grid().RowSelect());
  EXPECT_TRUE(Frame.Navi().Button("btInsert")->isHidden());
  EXPECT_EQ(Frame.Grid().contextMenuPolicy(), Qt::NoContextMenu);
  Frame.SetReadOnly(false);
  EXPECT_FALSE(Frame.Grid().RowSelect());
  EXPECT_FALSE(Frame.Navi().Button("btInsert")->isHidden());
  EXPECT_EQ(Frame.Grid().contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(DBFrameLayoutTest, TitleClickOpensSearchFilterOrSearch) {
  Frame.Navi().ExportFelder = "Datum,Text";
  Frame.Navi().Filter = "Datum<>''";
  // Section 1 is Text. The page gets the export fields plus the clicked field, and its answer of
  // true counts as confirmed.
  emit Frame.Grid().horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(Pages.Calls, std::vector<std::string>{"SearchFilter:Datum,Text:Text"});
  EXPECT_EQ(Ds.Filter(), "Datum<>''");  // confirmed: the base filter again
  // Takes the filter right away, so a title click falls back to the plain search on the clicked
  // field.
  Frame.Navi().SetAct("r,-fil");
  Pages.Calls.clear();
  emit Frame.Grid().horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(Pages.Calls, std::vector<std::string>{"Search:Datum"});
}

TEST_F(DBFrameLayoutTest, PopupWordsFilterByTheFieldUnderTheCursor) {
  Frame.GridMut(true);
  Frame.initFld("*");
  Ds.AppendRecord({Variant("02.01.2024"), Variant("Bank"), Variant(3.0)});
  // Appending moved the data set to the Bank row; this goes back to row 0, column Text, whose
  // value Miete the filter words use.
  Frame.Grid().setCurrentIndex(Frame.Grid().Model().index(0, 1));
  // Emitting the signal runs the menu's preparation, which sets cField and the items' visibility,
  // without opening a menu that would block the test.
  emit Frame.PopupMenu().aboutToShow();
  ASSERT_NE(Frame.cField, nullptr);
  EXPECT_EQ(Frame.cField->FieldName(), "Text");
  EXPECT_TRUE(Frame.MenuItem("mnCopy")->isVisible());
  EXPECT_FALSE(Frame.MenuItem("mnBlob")->isVisible());
  Frame.Act("mnFilVal");
  EXPECT_EQ(Ds.RecordCount(), 1);
  Frame.Act("mnFilterDel");
  EXPECT_EQ(Ds.RecordCount(), 2);
  // The counterpart of mnFilVal: it drops the rows with the current value, so Bank is left instead
  // of Miete.
  Frame.Act("mnFilNoVal");
  EXPECT_EQ(Ds.RecordCount(), 1);
  EXPECT_EQ(Ds.FieldByName("Text").AsString(), "Bank");
}

TEST_F(DBFrameLayoutTest, DoubleClickOnAMemoOpensItsPage) {
  Frame.initFld("Text,Memo");
  Frame.Grid().setCurrentIndex(Frame.Grid().Model().index(0, 1));
  Frame.Grid().OnDblClick();
  Frame.Grid().setCurrentIndex(Frame.Grid().Model().index(0, 0));
  Frame.Grid().OnDblClick();
  // One entry for two double clicks: the one on Text opened no page. The final 1 means the memo
  // was opened editable.
  EXPECT_EQ(Pages.Calls, std::vector<std::string>{"Memo:Memo:1"});
}

}  // namespace
}  // namespace quv
