/*
 * Carries a list's requests to the pages of one data tool window and turns what the pages leave
 * behind into plain results. One process-wide pointer names the implementation in use; it is null
 * until SetDataToolPages is called, so callers of DataToolPages must expect null. TDataToolWindow
 * sends its calls through Tool(), which makes the TdbTool on first use and keeps it for the
 * window's life. The column mapping and the sort order are read from the tool's own members right
 * after their page returns.
 */
#include "app/ui/DataToolPages.h"

#include "app/data/services/Texts.h"
#include "app/reports/datatool/TdbTool.h"
#include "platform/db/MemDataSet.h"

namespace quv {

namespace {
// Handing out a reference lets the getter, the setter and the window's destructor share one slot.
IDataToolPages*& Current() {
  static IDataToolPages* pages = nullptr;
  return pages;
}
}  // namespace

IDataToolPages* DataToolPages() { return Current(); }
void SetDataToolPages(IDataToolPages* Pages) { Current() = Pages; }

// Defined here because TdbTool is only declared in the header, and the unique_ptr needs the
// complete type to delete it.
TDataToolWindow::TDataToolWindow() = default;
TDataToolWindow::~TDataToolWindow() {
  // Nobody reaches a freed window.
  if (Current() == this) Current() = nullptr;
}

TdbTool& TDataToolWindow::Tool() {
  if (!FTool) FTool = std::make_unique<TdbTool>();
  return *FTool;
}

bool TDataToolWindow::SelField(plat::db::TDataSet&, std::string& Fields) { return Tool().selField(Fields); }

bool TDataToolWindow::SelFields(const std::vector<std::string>& Columns, plat::db::TDataSet& DataSet,
                                const std::string& Fields, std::vector<std::string>& Mapping) {
  if (!Tool().selFields(StrArrJoin(Columns, "\t"), &DataSet, Fields)) return false;
  // One "column->field" entry (or none) per column, tab-separated.
  TStrArr entries = SplitStr(Tool().Fields, "\t");
  // Keeps Mapping in step with Columns: for three columns and two entries an empty third is added,
  // and surplus entries are dropped.
  entries.resize(Columns.size());
  Mapping.clear();
  for (const std::string& entry : entries) {
    const size_t arrow = entry.find("->");
    // Steps over the two characters of the arrow: "A->NAME" gives "NAME", and an entry without an
    // arrow gives an empty name.
    Mapping.push_back(arrow == std::string::npos ? std::string() : entry.substr(arrow + 2));
  }
  return true;
}

bool TDataToolWindow::SearchFilter(plat::db::TDataSet& DataSet, const std::string& Fields, const std::string& Field) {
  return Tool().SearchFilter(&DataSet, Fields, Field);
}

bool TDataToolWindow::Search(plat::db::TDataSet& DataSet, const std::string& Field) {
  // Taken before the page opens, since a hit is told by comparing the cursor's place before and
  // after.
  const plat::db::TBookmark before = DataSet.GetBookmark();
  Tool().Search(&DataSet, {}, Field);
  return DataSet.GetBookmark() != before;
}

bool TDataToolWindow::FieldFilter(plat::db::TDataSet& DataSet, const std::string& Fields, const std::string& Field) {
  return Tool().FieldFilter(&DataSet, Fields, Field);
}

void TDataToolWindow::Memo(plat::db::TDataSet& DataSet, const std::string& Field, bool Editable) {
  Tool().Memo(&DataSet, Field, !Editable);
}

void TDataToolWindow::Image(plat::db::TDataSet& DataSet, const std::string& Field) { Tool().Image(&DataSet, Field); }

void TDataToolWindow::Blob(plat::db::TDataSet& DataSet, const std::string& Field) { Tool().Blob(&DataSet, Field); }

bool TDataToolWindow::ListCommand(const std::string& Word, plat::db::TDataSet& DataSet, const std::string& Fields) {
  TdbTool& tool = Tool();
  if (Word == "search") {
    const plat::db::TBookmark before = DataSet.GetBookmark();
    tool.Search(&DataSet, Fields, {});
    return DataSet.GetBookmark() != before;
  }
  if (Word == "filter") return tool.Filter(&DataSet, Fields, true);
  if (Word == "sort") {
    // A cancelled page returns here, before the dataset's order is touched.
    if (!tool.Sort(&DataSet, Fields, 3)) return false;
    // The page writes the order in the client dataset's own form; other
    // datasets keep theirs.
    if (auto* mem = dynamic_cast<plat::db::TMemDataSet*>(&DataSet)) mem->SetIndexFieldNames(tool.SortStr);
    return true;
  }
  if (Word == "set") return tool.setValue(&DataSet, Fields);
  if (Word == "chg") return tool.chgValue(&DataSet, Fields);
  if (Word == "export") return tool.DBExport(&DataSet, Fields) > 0;
  if (Word == "import") {
    tool.DBImport(&DataSet, Fields);
    return true;
  }
  if (Word == "excel") {
    tool.ExportToExcel(&DataSet, Fields);
    return true;
  }
  if (Word == "print") {
    tool.Dok(&DataSet, "l", Fields);
    return true;
  }
  return false;
}

void TDataToolWindow::Document(const std::vector<std::string>& Lines) { Tool().Dok(Lines); }

}  // namespace quv
