// The tool window's export to files, import from text files and the
// spreadsheet export with its file fallback.
#include <QListWidget>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/data/services/FormatSettings.h"
#include "platform/db/DatabaseError.h"
#include "tests/app/reports/datatool/DataToolFixture.h"

namespace quvtest {
namespace {

// The file is opened for reading, so one that cannot be read counts as absent too.
bool Exists(const std::string& File) { return std::ifstream(File).good(); }

// The second argument of Files.Answer is an index into these filters, counted from zero, so 1
// stands for csv.
const char* kExportFilter = "Textdatei (txt)|*.txt|Datei (csv)|*.csv|Excel (xls)|*.xls|HTML (htm)|*.htm|XML (xml)|*.xml";

using Export = DataToolTest;

TEST_F(Export, ANameWithoutExtensionTakesTheChosenFilters) {
  // The click has to be queued before the call, because DBExport returns only after the field page
  // has been closed.
  Then([&] { Click(Tool.tsFields, "OK"); });
  Files.Answer(Dir.File("x"), 1);
  // The result is the number of records written, here the four of the fixture.
  EXPECT_EQ(Tool.DBExport(&Ds, "KtoNr,Name"), 4);
  ASSERT_EQ(Files.Asked.size(), 1u);
  EXPECT_EQ(Files.Asked[0].Filter, kExportFilter);
  EXPECT_EQ(Files.Asked[0].DefaultExt, "txt");
  // Twelve bytes are the ten of the header line and its line break. The semicolon shows that the
  // csv format followed from the chosen filter.
  EXPECT_EQ(FileBytes(Dir.File("x.csv")).substr(0, 12), "KtoNr;Name\r\n");
  EXPECT_EQ(Ui.Last().Text(), "4 exportiert -> " + Dir.File("x.csv"));
}

// The same export runs twice against an existing x.csv. After No it gives 0 and the old bytes
// remain, after Yes it replaces them and gives 4.
TEST_F(Export, AnExistingCompletedNameIsAskedFor) {
  std::ofstream(Dir.File("x.csv")) << "alt";
  Then([&] { Click(Tool.tsFields, "OK"); });
  Files.Answer(Dir.File("x"), 1);
  Ui.No();
  EXPECT_EQ(Tool.DBExport(&Ds, ""), 0);
  EXPECT_EQ(Ui.Last().Lines().back(), "Datei überschreiben?");
  // The question is the one message shown, so no count of exported records follows a No.
  EXPECT_EQ(Ui.Shown().size(), 1u);
  EXPECT_EQ(FileBytes(Dir.File("x.csv")), "alt");
  Then([&] { Click(Tool.tsFields, "OK"); });
  Files.Answer(Dir.File("x"), 1);
  Ui.Yes();
  EXPECT_EQ(Tool.DBExport(&Ds, ""), 4);
  EXPECT_NE(FileBytes(Dir.File("x.csv")), "alt");
}

TEST_F(Export, CancellingTheChoiceOrTheDialogWritesNothing) {
  Then([&] { Click(Tool.tsFields, "Abbrechen"); });
  EXPECT_EQ(Tool.DBExport(&Ds, ""), 0);
  // Leaving the field page by its cancel button ends the export before a file name is asked for.
  EXPECT_TRUE(Files.Asked.empty());
  Then([&] { Click(Tool.tsFields, "OK"); });
  Files.Cancel();
  EXPECT_EQ(Tool.DBExport(&Ds, ""), 0);
  EXPECT_TRUE(Ui.Shown().empty());
}

using Import = DataToolTest;

TEST_F(Import, QuotedColumnNamesAreOfferedBareAndRejectedLinesShown) {
  // Binary mode keeps the line breaks exactly as written. The quotes stand around the column names
  // only, and the mapping page below must show the names without them.
  std::ofstream(Dir.File("konten.csv"), std::ios::binary)
      << "\"KtoNr\";\"Name\"\r\n2000;Neu\r\n2100;Auch neu\r\n";
  // Throwing before the post makes the dataset refuse record 2100, while 2000 gets in.
  Ds.BeforePost = [](plat::db::TDataSet& ds) {
    if (ds.FieldByName("KtoNr").AsString() == "2100") throw plat::db::EDatabaseError("abgelehnt");
  };
  Files.Answer(Dir.File("konten.csv"));
  std::vector<std::string> offered, document;
  Then([&] {
    for (int i = 0; i < Tool.ListX->count(); ++i) offered.push_back(Tool.ListX->item(i)->text().toStdString());
    Click(Tool.tsMapping, "OK");
  });
  // The second step runs on the document page, which opens after the import because a line was
  // refused. DBImport returns only once that page is closed too.
  Then([&] {
    EXPECT_EQ(Tool.Pages->currentWidget(), Tool.tsDok);
    for (int i = 0; i < Tool.lDok->count(); ++i) document.push_back(Tool.lDok->item(i)->text().toStdString());
    Click(Tool.tsDok, "Abbrechen");
  });
  Tool.DBImport(&Ds, "");
  EXPECT_EQ(offered, (std::vector<std::string>{"KtoNr->KtoNr", "Name->Name"}));
  EXPECT_EQ(Ui.Last().Text(), "1 importiert <- " + Dir.File("konten.csv"));
  ASSERT_FALSE(document.empty());
  // The refused line is shown as it stood in the file, so it can be corrected and imported again.
  EXPECT_EQ(document.back(), "2100;Auch neu");
  Ds.BeforePost = nullptr;
  // Neu is the last record, so the refused one left nothing half filled behind.
  EXPECT_EQ(Ds.Column("Name").back(), "Neu");
  EXPECT_EQ(Script.Shown(), 2);
}

TEST_F(Import, AMissingFileOrACancelledMappingImportsNothing) {
  // No step is queued for this call, since a missing file must end the import before the mapping
  // page opens.
  Files.Answer(Dir.File("fehlt.csv"));
  Tool.DBImport(&Ds, "");
  std::ofstream(Dir.File("k.csv")) << "KtoNr;Name\n5;x\n";
  Files.Answer(Dir.File("k.csv"));
  Then([&] { Click(Tool.tsMapping, "Abbrechen"); });
  Tool.DBImport(&Ds, "");
  // These are the fixture's own four records; neither call added one.
  EXPECT_EQ(Ds.RecordCount(), 4);
  EXPECT_TRUE(Ui.Shown().empty());
}

struct Spreadsheet : DataToolTest {
  // Many records, the list standing on the seventh.
  void Grow(int Count) {
    for (int i = 0; i < Count; ++i) Ds.Add(std::to_string(5000 + i), "Konto " + std::to_string(i), i);
    Ds.First();
    // Four records of the fixture come before 5000, so the seventh is 5002. The tests look for
    // that number to see that the export put the list back where it stood.
    Ds.MoveBy(6);
  }
};

TEST_F(Spreadsheet, CancellingStopsTheExportThere) {
  TSpreadsheetScope sheet;
  Grow(400);
  // Gives the highest row written so far, or 0 for an empty sheet. The header is row 1, so 201
  // means 200 records.
  auto lastRow = [&] {
    int rows = 0;
    for (const auto& [cell, value] : sheet.Log.Cells) rows = std::max(rows, cell.first);
    return rows;
  };
  // The user aborts once record 200 is in the sheet; the wait window
  // exists by the time the application is created.
  const quv::TSpreadsheetCreator recording = quv::SetSpreadsheetCreator({});
  bool backgroundButton = true;
  // The lambda refers to local variables of this test, so the former creator has to be put back
  // before they go out of scope.
  quv::SetSpreadsheetCreator([&](std::string_view Name) {
    backgroundButton = Windows.LastWaitView()->BackgroundButton;
    Windows.LastWaitView()->OnProcessMessages = [&] {
      if (lastRow() >= 201) Windows.LastWaitView()->ClickAbort();
    };
    return recording(Name);
  });
  Tool.ExportToExcel(&Ds, "KtoNr");
  quv::SetSpreadsheetCreator(recording);
  // The header and records 1 to 200, with no way to minimise meanwhile.
  EXPECT_FALSE(backgroundButton);
  // Ending exactly here shows that the wait window's messages are handled between record 200 and
  // record 201, and that the abort takes effect at once.
  EXPECT_EQ(lastRow(), 201);
  EXPECT_TRUE(sheet.Log.Visible);
  EXPECT_EQ(Ds.FieldByName("KtoNr").AsString(), "5002");
  EXPECT_FALSE(Ds.ControlsDisabled());
}

TEST_F(Spreadsheet, AnErrorStillRestoresSeparatorPositionAndControls) {
  TSpreadsheetScope sheet;
  Grow(100);
  // Row 51 holds record 50, so the error comes in the middle of the 104 records.
  sheet.Log.FailAtRow = 51;
  const char separator = quv::FormatSettings().DecimalSeparator;
  EXPECT_THROW(Tool.ExportToExcel(&Ds, ""), std::runtime_error);
  // The separator really was a point during the run, which gives the next check its meaning: it
  // was changed and then set back in spite of the error.
  EXPECT_EQ(sheet.Log.Separator, '.');
  EXPECT_EQ(quv::FormatSettings().DecimalSeparator, separator);
  EXPECT_EQ(Ds.FieldByName("KtoNr").AsString(), "5002");
  EXPECT_FALSE(Ds.ControlsDisabled());
  EXPECT_TRUE(sheet.Log.Visible);
  EXPECT_FALSE(Windows.LastWaitView());
}

// The spreadsheet file as Python's reader sees it: rows, then the first
// column's texts.
std::string XlrdView(const std::string& File) {
  // The file name goes to the shell in single quotes, so it must not contain one itself. Errors
  // are sent into the same output, where the caller looks for a missing xlrd.
  const std::string cmd =
      "/usr/bin/python3 -c 'import sys, xlrd; s = xlrd.open_workbook(sys.argv[1], encoding_override=\"cp1252\").sheet_by_index(0); "
      "print(s.nrows, *[s.cell_value(r, 0) for r in range(min(s.nrows, 3))])' '" +
      File + "' 2>&1";
  std::string out;
  // If the command cannot be started, the result is an empty text.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// No TSpreadsheetScope is set up here, so the application cannot be created and the export asks
// for a file name instead.
TEST_F(Spreadsheet, WithoutAutomationTheListIsWrittenAsAFile) {
  Grow(3);
  Files.Answer(Dir.File("x"));
  Tool.ExportToExcel(&Ds, "KtoNr,Name");
  ASSERT_EQ(Files.Asked.size(), 1u);
  EXPECT_EQ(Files.Asked[0].Filter, "Exceldatei (xls)|*.xls");
  EXPECT_EQ(Ui.Last().Text(), "\"" + Dir.File("x.xls") + "\" gesichert");
  const std::string view = XlrdView(Dir.File("x.xls"));
  // The skip ends the test here, so without xlrd the position and the controls are not checked
  // either.
  if (view.find("No module named") != std::string::npos) GTEST_SKIP() << "xlrd is not installed";
  // Eight rows are the header and seven records, four of the fixture and three added. Then come
  // the first column's texts from the first three rows.
  EXPECT_EQ(view, "8 KtoNr 1000 1200\n");
  EXPECT_EQ(Ds.FieldByName("KtoNr").AsString(), "5002");
  EXPECT_FALSE(Ds.ControlsDisabled());
}

TEST_F(Spreadsheet, MoreRecordsThanASheetHoldsLeaveNoFile) {
  plat::db::TClientDataSet big;
  big.FieldDefs().Add("Nr", plat::db::ftInteger);
  big.CreateDataSet();
  // With the header these records need 65537 rows, one more than the 65536 of an xls sheet.
  for (int i = 0; i < 65536; ++i) big.AppendRecord({plat::os::Variant(i)});
  Files.Answer(Dir.File("gross.xls"));
  Tool.ExportToExcel(&big, "");
  EXPECT_FALSE(Exists(Dir.File("gross.xls")));
  // One error message and no word of a saved file: the export must not report success when nothing
  // is left on disk.
  ASSERT_EQ(Ui.Shown().size(), 1u);
  EXPECT_EQ(Ui.Last().Message.Type, plat::gui::TMsgDlgType::mtError);
  EXPECT_EQ(Ui.Last().Text().find("gesichert"), std::string::npos);
  EXPECT_NE(Ui.Last().Text().find("65536"), std::string::npos);
}

}  // namespace
}  // namespace quvtest
