// The data tool's rules without its window: sort and filter texts, the
// fields a page offers, completed file names, the field choice, the column
// mapping and what a spreadsheet is told.
#include <gtest/gtest.h>

#include <fstream>

#include "app/reports/datatool/DataToolText.h"
#include "app/reports/datatool/SpreadsheetAutomation.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "platform/os/Locale.h"
#include "tests/app/reports/datatool/DataToolFakes.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quv {
namespace {

using plat::db::TClientDataSet;
using plat::os::Variant;

// Accounts with a field of every kind the pages tell apart.
struct Accounts : TClientDataSet {
  // CreateDataSet has to come last, since it builds the record layout from the definitions added
  // before it. Their order here is also the order in which FieldsByType is expected to list the
  // fields when no names are given.
  Accounts() {
    FieldDefs().Add("KtoNr", plat::db::ftString, 10);
    FieldDefs().Add("Name", plat::db::ftString, 60);
    FieldDefs().Add("Betrag", plat::db::ftFloat);
    FieldDefs().Add("Datum", plat::db::ftDate);
    FieldDefs().Add("Aktiv", plat::db::ftBoolean);
    FieldDefs().Add("Anz", plat::db::ftInteger);
    FieldDefs().Add("Notiz", plat::db::ftMemo);
    FieldDefs().Add("Data", plat::db::ftBlob);
    CreateDataSet();
  }
  void Add(const std::string& KtoNr, const std::string& Name, double Betrag) {
    Append();
    FieldByName("KtoNr").SetAsString(KtoNr);
    FieldByName("Name").SetAsString(Name);
    FieldByName("Betrag").SetAsFloat(Betrag);
    Post();
  }
};

// The flag picks the separator: A and B with the flag give "A;B", A and C without it give "A,C".
// An empty box leaves no separator behind, so {"A", "", "C"} has one comma and three empty boxes
// give an empty text.
TEST(DataToolText, SortJoinsTheFilledBoxes) {
  struct Case {
    std::array<std::string, 3> Boxes;
    bool Client;
    const char* Expected;
  };
  for (const Case& c : std::vector<Case>{{{"A", "", "C"}, false, "A,C"},
                                          {{"A", "", ""}, false, "A"},
                                          {{"", "", "C"}, false, "C"},
                                          {{"A", "B", ""}, true, "A;B"},
                                          {{"", "", ""}, false, ""}})
    EXPECT_EQ(SortText(c.Boxes, c.Client), c.Expected) << c.Expected;
}

// The two connectors belong to rows two and three, and one is written only when a complete row
// stands before it. With row three alone the text therefore starts at the field. Each condition
// ends in a blank and the connector brings its own, which makes the two blanks before "and".
TEST(DataToolText, FilterJoinsTheCompleteRowsWithTheirConnectors) {
  Accounts ds;
  struct Case {
    std::array<TFilterRow, 3> Rows;
    std::array<std::string, 2> Connectors;
    const char* Expected;
  };
  // The field's type decides the quoting, which is why FilterText needs the dataset: KtoNr and
  // Name are strings and get quotes, Anz and Betrag are numbers and get none. In the last case
  // "zwei" is no number for the integer field Anz, so the row gives no text at all.
  const std::vector<Case> cases{
      {{TFilterRow{}, TFilterRow{}, TFilterRow{"Name", "=", "Bank"}}, {"and", "or"}, "[Name] = 'Bank' "},
      {{TFilterRow{"KtoNr", ">=", "1000"}, TFilterRow{"Name", "<>", "Bank"}, TFilterRow{}},
       {"and", "or"},
       "[KtoNr] >= '1000'  and \r\n[Name] <> 'Bank' "},
      // An incomplete row gives nothing, and the third row's connector is
      // its own.
      {{TFilterRow{"Anz", ">", "2"}, TFilterRow{"Name", "=", ""}, TFilterRow{"Betrag", "<", "5"}},
       {"and", "or"},
       "[Anz] > 2  or \r\n[Betrag] < 5 "},
      {{TFilterRow{"Anz", ">", "zwei"}, TFilterRow{}, TFilterRow{}}, {"or", "or"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FilterText(&ds, c.Rows, c.Connectors), c.Expected);
}

TEST(DataToolText, FieldsByTypeKeepsTheListedLetters) {
  Accounts ds;
  // An empty name list stands for all fields in the order of their definition. Notiz and Data are
  // missing because the letters cover neither memo nor blob.
  EXPECT_EQ(FieldsByType(&ds, "", "s,n,b,d"), (TStrArr{"KtoNr", "Name", "Betrag", "Datum", "Aktiv", "Anz"}));
  // A star as the name list works like the empty one. The added m lets the memo in, while the blob
  // still stays out.
  EXPECT_EQ(FieldsByType(&ds, "*", "s,n,b,d,m"),
            (TStrArr{"KtoNr", "Name", "Betrag", "Datum", "Aktiv", "Anz", "Notiz"}));
  // A given list sets the order of the result: Data comes first although it is defined last. As
  // the type list, a star lets memo and blob pass.
  EXPECT_EQ(FieldsByType(&ds, "Data,Notiz,Name", "*"), (TStrArr{"Data", "Notiz", "Name"}));
  // Gone is no field of the dataset and is dropped without an error, Notiz fails the letter test,
  // and Name is left.
  EXPECT_EQ(FieldsByType(&ds, "Notiz,Name,Gone", "s"), (TStrArr{"Name"}));
}

// The filter text is made of pairs of caption and mask, and the index counts the pairs from zero,
// so index 1 picks *.csv.
TEST(DataToolText, ANameWithoutExtensionGetsTheChosenFiltersOne) {
  const char* filter = "Textdatei (txt)|*.txt|Datei (csv)|*.csv|Excel (xls)|*.xls";
  struct Case {
    const char* Name;
    const char* Filter;
    int Index;
    const char* Expected;
  };
  // A name with an extension stays as typed, so x.TXT is kept although xls is chosen. The dot in
  // ab.cd/x belongs to the folder, so x still gets .xls. Of several masks in one filter the first
  // one counts. The mask *.* has no extension to give, and index 7 lies beyond the three filters,
  // so both leave the name alone.
  for (const Case& c : std::vector<Case>{{"x", filter, 1, "x.csv"},
                                          {"x", filter, 0, "x.txt"},
                                          {"x.TXT", filter, 2, "x.TXT"},
                                          {"ab.cd/x", filter, 2, "ab.cd/x.xls"},
                                          {"x", "Textdatei (txt,csv)|*.txt;*.csv", 0, "x.txt"},
                                          {"x", "alle Dateien (*.*)|*.*", 0, "x"},
                                          {"x", filter, 7, "x"}})
    EXPECT_EQ(CompleteFileName(c.Name, c.Filter, c.Index), c.Expected) << c.Name << " " << c.Index;
}

TEST(DataToolText, AnExistingCompletedNameIsOnlyWrittenAfterYes) {
  quvtest::TempDir dir;
  plat::gui::TScriptedMessageUI ui;
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // first check.
  std::ofstream(dir.File("konten.csv")) << "alt";
  // Completion changed the name, but no such file exists yet, so there is nothing to ask.
  EXPECT_TRUE(MayWriteCompleted(dir.File("neu"), dir.File("neu.csv")));
  // This file does exist, yet the name was typed in full and completion changed nothing, so no
  // question comes here either.
  EXPECT_TRUE(MayWriteCompleted(dir.File("konten.csv"), dir.File("konten.csv")));
  EXPECT_EQ(ui.Shown().size(), 0u);
  // The answers are used up in order: the first question below gets No, the second Yes.
  ui.No().Yes();
  EXPECT_FALSE(MayWriteCompleted(dir.File("konten"), dir.File("konten.csv")));
  EXPECT_TRUE(MayWriteCompleted(dir.File("konten"), dir.File("konten.csv")));
  ASSERT_EQ(ui.Shown().size(), 2u);
  EXPECT_EQ(ui.Last().Lines().back(), "Datei überschreiben?");
}

TEST(DataToolText, CheckedNamesKeepTheirOrder) {
  EXPECT_EQ(CheckedNames({{"A", false}, {"B", false}}), "");
  // The result follows the list and not the alphabet, so C stays before B.
  EXPECT_EQ(CheckedNames({{"C", true}, {"A", false}, {"B", true}}), "C,B");
}

// The result keeps one place per header column, divided as in the header. A column without a
// partner leaves its place empty, so the position still tells which column is meant.
TEST(DataToolText, MappingPairsEqualNamesAndKeepsTheHeadersColumns) {
  TColumnMapping m("KtoNr;Name;Extra", {"Name", "KtoNr"});
  // Extra is the third column and has no field of its name, hence nothing after the second
  // semicolon.
  EXPECT_EQ(m.Result(), "KtoNr->KtoNr;Name->Name;");
  EXPECT_EQ(m.Sources(), (TStrArr{"Extra"}));
  EXPECT_TRUE(m.Targets().empty());
  // The pair is named by its text as shown in the list. Splitting it makes the column Name a free
  // source again and empties the second place in the result.
  ASSERT_TRUE(m.Disconnect("Name->Name"));
  EXPECT_EQ(m.Sources(), (TStrArr{"Extra", "Name"}));
  EXPECT_EQ(m.Result(), "KtoNr->KtoNr;;");
  // A source that is not in the header is refused. The field Name stays free, as the next Connect
  // shows by using it.
  EXPECT_FALSE(m.Connect("Gone", "Name"));
  ASSERT_TRUE(m.Connect("Extra", "Name"));
  EXPECT_EQ(m.Result(), "KtoNr->KtoNr;;Extra->Name");
  // Auto starts afresh: the pair Extra->Name made by hand is dropped, and equal names are paired
  // again.
  m.Auto();
  EXPECT_EQ(m.Result(), "KtoNr->KtoNr;Name->Name;");
}

TEST(DataToolText, MappingIgnoresCaseAndPairsFromTheEnd) {
  // Blanks around a column name are trimmed, but its spelling is kept on the left of the arrow,
  // with the field's own spelling on the right. The comma of the header also divides the result.
  EXPECT_EQ(TColumnMapping(" ktonr ,NAME", {"KtoNr", "Name"}).Result(), "ktonr->KtoNr,NAME->Name");
  // Two columns fit one field: the later one in the sorted list wins.
  TColumnMapping twice("Name\tname", {"Name"});
  // The tab divides the columns here, so the leading tab is the empty place of the first column,
  // which lost the field to the second.
  EXPECT_EQ(twice.Result(), "\tname->Name");
  EXPECT_EQ(twice.Sources(), (TStrArr{"Name"}));
}

// One posted record with a value in each field but Anz, which is hidden and stays null. The
// derived tests add the spreadsheet around it.
struct SheetTest : testing::Test {
  Accounts ds;
  SheetTest() {
    ds.FieldByName("Name").SetDisplayWidth(60);
    ds.FieldByName("KtoNr").SetDisplayWidth(10);
    for (const auto& [field, width] : {std::pair{"Betrag", 10}, {"Datum", 10}, {"Aktiv", 5}, {"Data", 8}})
      ds.FieldByName(field).SetDisplayWidth(width);
    ds.FieldByName("Anz").SetVisible(false);
    ds.Append();
    ds.FieldByName("KtoNr").SetAsString("1000");
    ds.FieldByName("Name").SetAsString("Kasse");
    ds.FieldByName("Betrag").SetAsFloat(1234.5);
    ds.FieldByName("Datum").SetAsDateTime(plat::os::EncodeDate(2023, 3, 31));
    ds.FieldByName("Aktiv").SetAsBoolean(true);
    ds.FieldByName("Notiz").SetAsString("n");
    // The blob has content, so an empty cell for it comes from its type and not from a missing
    // value.
    ds.FieldByName("Data").SetAsString("\x01\x02");
    ds.Post();
  }
};

// A column is two wider than the field's display width but at most 50: KtoNr has 10 and gets 12,
// Name has 60 and gets 50. The number and the date go to the right, text and boolean do not.
TEST_F(SheetTest, ColumnsTakeCaptionsWidthsAndAlignment) {
  const std::vector<TSheetColumn> columns =
      SheetColumns(&ds, {"KtoNr->Konto", "Name", "Gone", "Anz", "Betrag", "Datum", "Aktiv"});
  // Seven names give five columns, because Gone is unknown and Anz is hidden. A wrong count ends
  // the test here, since the loop below uses the column index for want as well.
  ASSERT_EQ(columns.size(), 5u);
  struct Want {
    const char* Caption;
    int Width;
    bool Right;
  };
  const Want want[] = {{"Konto", 12, false}, {"Name", 50, false}, {"Betrag", 12, true}, {"Datum", 12, true},
                       {"Aktiv", 7, false}};
  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i].Caption, want[i].Caption);
    EXPECT_EQ(columns[i].Width, want[i].Width) << want[i].Caption;
    EXPECT_EQ(columns[i].RightAligned, want[i].Right) << want[i].Caption;
  }
}

// The apostrophe before strings and memos makes a spreadsheet keep 1000 as text instead of turning
// it into a number. Numbers take a point and dates go month first. A blob and the null Anz give an
// empty cell.
TEST_F(SheetTest, CellsFollowTheFieldType) {
  const struct {
    const char* Field;
    const char* Text;
  } cases[] = {{"KtoNr", "'1000"}, {"Notiz", "'n"}, {"Betrag", "1234.5"}, {"Datum", "03-31-2023"},
               {"Data", ""},       {"Anz", ""}};
  for (const auto& c : cases) EXPECT_EQ(SheetCellText(ds.FieldByName(c.Field)), c.Text) << c.Field;
  EXPECT_EQ(SheetCellText(ds.FieldByName("Aktiv")), ds.FieldByName("Aktiv").AsString());
}

// The scope refers to windows, so windows must stay declared before it: members are built in this
// order and destroyed in reverse.
struct AutomationTest : SheetTest {
  vlm::TVLMHeadlessWindows windows;
  vlm::TVLMEngineWindowsScope scope{windows};
  quvtest::TSpreadsheetScope sheet;
};

TEST_F(AutomationTest, TheLinuxApplicationCannotBeCreated) {
  const TSpreadsheetCreator none;
  // Setting a creator hands back the one in place before, which is kept to be put back at the end.
  const TSpreadsheetCreator recording = SetSpreadsheetCreator(none);
  vlm::TVLMWaitWindow wait;
  EXPECT_THROW(CreateSpreadsheetApp("Excel.Application"), std::exception);
  // Creating the application directly throws, whereas the automation turns the same failure into
  // false, which leaves the caller free to take another way.
  EXPECT_FALSE(RunSpreadsheetAutomation(&ds, {"KtoNr"}, wait));
  SetSpreadsheetCreator(recording);
}

TEST_F(AutomationTest, HeaderAndCellsReachTheSheet) {
  const char before = FormatSettings().DecimalSeparator;
  vlm::TVLMWaitWindow wait;
  ASSERT_TRUE(RunSpreadsheetAutomation(&ds, {"KtoNr->Konto", "Betrag", "Data", "Anz"}, wait));
  // The columns are set up one after the other, and Betrag, the right-aligned one, gets an extra
  // align call. Data is 8 wide and so gets 10. The hidden Anz causes no call.
  EXPECT_EQ(sheet.Log.Calls,
            (std::vector<std::string>{"workbook -4167", "sheet Table", "bold 1 1", "width 1 12", "font 1 Arial 10",
                                      "bold 1 2", "width 2 12", "font 2 Arial 10", "align 1 2 -4152", "bold 1 3",
                                      "width 3 10", "font 3 Arial 10"}));
  // The keys are row and column, both counted from 1. Row 1 holds the captions and the record
  // follows in row 2, where the blob's cell is written but empty.
  EXPECT_EQ(sheet.Log.Cells, (std::map<std::pair<int, int>, std::string>{
                                 {{1, 1}, "Konto"}, {{1, 2}, "Betrag"}, {{1, 3}, "Data"},
                                 {{2, 1}, "'1000"}, {{2, 2}, "1234.5"}, {{2, 3}, ""}}));
  // The cells are written under a decimal point whatever the settings say, and the setting from
  // before the run is back afterwards.
  EXPECT_EQ(sheet.Log.Separator, '.');
  EXPECT_EQ(FormatSettings().DecimalSeparator, before);
  EXPECT_TRUE(sheet.Log.Visible);
}

}  // namespace
}  // namespace quv
