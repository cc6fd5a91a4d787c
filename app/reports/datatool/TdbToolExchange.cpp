// The tool window's import and export: a list to a file, a text file into
// a list, and a list to a spreadsheet (a spreadsheet file where there is no
// spreadsheet automation).
#include <QGuiApplication>

#include "app/data/books/TableExchange.h"
#include "app/data/services/Files.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Spreadsheet.h"
#include "app/reports/datatool/FileDialogs.h"
#include "app/reports/datatool/SpreadsheetAutomation.h"
#include "app/reports/datatool/TdbTool.h"
#include "engine/components/VLMWindows.h"
#include "app/reports/datatool/DataToolText.h"
#include "platform/os/BytesStream.h"
#include "platform/os/File.h"

namespace quv {

namespace {

// The sheet has a header row: a list longer than the rows left below it is
// refused before anything is written, with the spreadsheet writer's own
// message.
bool FitsSheet(TDataSet* DataSet) {
  try {
    plat::os::TBytesStream probe;
    XlsLabel(probe, 0, DataSet->RecordCount(), {});
    return true;
  } catch (const std::exception& e) {
    MsgError(e.what());
    return false;
  }
}

}  // namespace

std::string TdbTool::getSvFile(std::string_view DefaultExt, std::string_view Filter) {
  return SaveFileName({TFileRequest::TKind::Save, "Speichern", std::string(Filter), std::string(DefaultExt), {}});
}

int32_t TdbTool::DBExport(TDataSet* DataSet, std::string_view FieldList) {
  std::string fields = DBExpandFields(DataSet, FieldList, ",");
  if (!selField(fields)) return 0;
  const std::string file =
      getSvFile("txt", "Textdatei (txt)|*.txt|Datei (csv)|*.csv|Excel (xls)|*.xls|HTML (htm)|*.htm|XML (xml)|*.xml");
  if (file.empty()) return 0;
  const int32_t count = DBExportFile(DataSet, file, fields);
  MsgBox(std::to_string(count) + " exportiert -> " + file, "");
  return count;
}

void TdbTool::DBImport(TDataSet* DataSet, std::string_view FieldList) {
  const std::string file =
      OpenFileName({TFileRequest::TKind::Open, "", "Textdatei (txt,csv)|*.txt;*.csv", "txt", {}});
  if (file.empty() || !plat::os::FileExists(file)) return;
  TStrArr lData = TextToStrArr(LoadText(file));
  if (lData.empty()) return;
  lData[0] = DelStr(lData[0], "\"");
  if (!selFields(lData[0], DataSet, DBExpandFields(DataSet, FieldList, ","))) return;
  DBErrorList().clear();
  const int32_t count = DBImportStrings(lData, DataSet, Fields);
  lData.clear();
  MsgBox(std::to_string(count) + " importiert <- " + file, "");
  if (!DBErrorList().empty()) Dok(DBErrorList());
}

void TdbTool::ExportToExcel(TDataSet* DataSet, std::string_view FieldList) {
  if (!DataSet || !DataSet->Active()) return;
  const std::string list = DBExpandFields(DataSet, FieldList, ",");
  const TStrArr entries = SplitStr(list, ",");
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  DataSet->DisableControls();
  const plat::db::TBookmark place = DataSet->GetBookmark();
  auto wait = std::make_unique<vlm::TVLMWaitWindow>();
  // Whatever happened, the list is back where it was and usable again.
  struct TCleanup {
    TDataSet* DataSet;
    const plat::db::TBookmark& Place;
    std::unique_ptr<vlm::TVLMWaitWindow>& Wait;
    ~TCleanup() {
      Wait->Close();
      Wait.reset();
      try {
        DataSet->First();
      } catch (...) {
      }
      DataSet->EnableControls();
      try {
        if (!Place.empty() && DataSet->BookmarkValid(Place)) DataSet->GotoBookmark(Place);
      } catch (...) {
      }
      QGuiApplication::restoreOverrideCursor();
    }
  } cleanup{DataSet, place, wait};
  // Minimised, the application would hide the spreadsheet it is filling.
  wait->View().HideBackgroundButton();
  wait->SetPosition(0);
  wait->Show("Export to Excel");
  wait->ProcessMessages();
  wait->ShowNow();
  if (RunSpreadsheetAutomation(DataSet, entries, *wait)) return;
  const std::string file = getSvFile("xls", "Exceldatei (xls)|*.xls");
  if (file.empty() || !FitsSheet(DataSet)) return;
  DBToXls(DataSet, file, list);
  MsgBox(SavedText(file), "i");
}

}  // namespace quv
