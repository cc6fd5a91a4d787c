#pragma once
// Sending a list to a running spreadsheet application: the small automation
// interface the export needs, the cell rules it follows, and the run
// itself. There is no spreadsheet automation on Linux: the only
// implementation fails when it is created, and the caller then writes a
// spreadsheet file instead. Tests register a recording application.
//
// Rows and columns count from 1, as the spreadsheet's cells do.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/data/books/CommandWords.h"
#include "app/data/services/FormatSettings.h"

namespace vlm {
class TVLMWaitWindow;
}

namespace quv {

class ISpreadsheetApp {
public:
  virtual ~ISpreadsheetApp() = default;
  // Adds a workbook made from the template constant (-4167: one worksheet).
  virtual void AddWorkbook(int Template) = 0;
  // Names the first worksheet of the first workbook, which is used.
  virtual void NameSheet(const std::string& Name) = 0;
  virtual void SetCell(int Row, int Col, const std::string& Value) = 0;
  virtual void SetBold(int Row, int Col) = 0;
  virtual void SetColumnWidth(int Col, int Width) = 0;
  virtual void SetColumnFont(int Col, const std::string& Name, int Size) = 0;
  // -4152: right-aligned.
  virtual void SetAlignment(int Row, int Col, int Alignment) = 0;
  virtual void SetVisible(bool Visible) = 0;
};

inline constexpr int xlWBATWorksheet = -4167;
inline constexpr int xlRight = -4152;

// The application of that automation name; raises when none can be had.
std::unique_ptr<ISpreadsheetApp> CreateSpreadsheetApp(std::string_view Name);
// Replaces how applications are created (empty: this system's way, which
// always fails); the creator it replaces.
using TSpreadsheetCreator = std::function<std::unique_ptr<ISpreadsheetApp>(std::string_view Name)>;
TSpreadsheetCreator SetSpreadsheetCreator(TSpreadsheetCreator Creator);

// The program's decimal separator is "." while one of these lives, and
// what it was afterwards, also when an error ends the run.
class TDecimalPointScope {
public:
  TDecimalPointScope();

private:
  static TFormatSettings WithPoint();
  TScopedFormatSettings FPinned;
};

// One column of the sheet: the field and the header's caption.
struct TSheetColumn {
  TField* Field = nullptr;
  std::string Caption;
  int Width = 0;
  bool RightAligned = false;
};
// The columns of the entries ("field" or "field->caption") whose field
// exists and is visible; the others take no column.
std::vector<TSheetColumn> SheetColumns(TDataSet* DataSet, const TStrArr& Entries);
// The text a field of the current record gives its cell.
std::string SheetCellText(const TField& Field);

// Runs the export of every record from the first: false, having done
// nothing, when the application cannot be created. Wait's bar follows the
// records; every 100 records pending messages are handled and a click on
// its Abort button ends the export there. The application is made visible
// at the end, also when an error (which goes on to the caller) stopped it.
bool RunSpreadsheetAutomation(TDataSet* DataSet, const TStrArr& Entries, vlm::TVLMWaitWindow& Wait);

}  // namespace quv
