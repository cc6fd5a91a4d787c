#include "app/reports/datatool/SpreadsheetAutomation.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "app/data/services/Texts.h"
#include "engine/components/VLMWindows.h"
#include "platform/db/Fields.h"
#include "platform/os/Locale.h"

namespace quv {

namespace {

TSpreadsheetCreator& Creator() {
  static TSpreadsheetCreator creator;
  return creator;
}

bool IsFloat(const TField& Field) {
  return Field.DataType() == plat::db::ftFloat || Field.DataType() == plat::db::ftCurrency;
}

bool IsDate(const TField& Field) {
  return Field.DataType() == plat::db::ftDate || Field.DataType() == plat::db::ftDateTime;
}

bool IsText(const TField& Field) {
  switch (Field.DataType()) {
    case plat::db::ftString:
    case plat::db::ftFixedChar:
    case plat::db::ftWideString:
    case plat::db::ftMemo:
    case plat::db::ftFmtMemo:
    case plat::db::ftWideMemo:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<ISpreadsheetApp> CreateSpreadsheetApp(std::string_view Name) {
  if (Creator()) return Creator()(Name);
  throw std::runtime_error("Das Automatisierungsobjekt \"" + std::string(Name) + "\" gibt es auf diesem System nicht.");
}

TSpreadsheetCreator SetSpreadsheetCreator(TSpreadsheetCreator Creator_) {
  TSpreadsheetCreator previous = std::move(Creator());
  Creator() = std::move(Creator_);
  return previous;
}

TFormatSettings TDecimalPointScope::WithPoint() {
  TFormatSettings settings = FormatSettings();
  settings.DecimalSeparator = '.';
  return settings;
}

TDecimalPointScope::TDecimalPointScope() : FPinned(WithPoint()) {}

std::vector<TSheetColumn> SheetColumns(TDataSet* DataSet, const TStrArr& Entries) {
  std::vector<TSheetColumn> columns;
  for (const std::string& entry : Entries) {
    const size_t arrow = entry.find("->");
    TField* field = DataSet->FindField(arrow == std::string::npos ? entry : entry.substr(0, arrow));
    if (!field || !field->Visible()) continue;
    TSheetColumn c;
    c.Field = field;
    c.Caption = arrow == std::string::npos ? field->DisplayName() : entry.substr(arrow + 2);
    c.Width = field->DisplayWidth() > 50 ? 50 : field->DisplayWidth() + 2;
    c.RightAligned = IsFloat(*field) || IsDate(*field);
    columns.push_back(std::move(c));
  }
  return columns;
}

std::string SheetCellText(const TField& Field) {
  if (IsDate(Field)) {
    int y = 0, m = 0, d = 0;
    if (Field.IsNull() || !plat::os::TryDecodeDate(Field.AsDateTime(), y, m, d)) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", m, d, y);
    return text;
  }
  if (Field.IsBlob() && !IsText(Field)) return {};
  if (IsText(Field)) return "'" + Field.AsString();
  if (IsFloat(Field)) return ReplStr(Field.AsString(), ",", ".");
  return Field.AsString();
}

bool RunSpreadsheetAutomation(TDataSet* DataSet, const TStrArr& Entries, vlm::TVLMWaitWindow& Wait) {
  std::unique_ptr<ISpreadsheetApp> app;
  try {
    app = CreateSpreadsheetApp("Excel.Application");
  } catch (const std::exception&) {
    return false;
  }
  if (!app) return false;
  const TDecimalPointScope point;
  struct TShow {
    ISpreadsheetApp& App;
    ~TShow() {
      try {
        App.SetVisible(true);
      } catch (...) {
        // The error that ended the export is the one to report.
      }
    }
  } show{*app};
  app->AddWorkbook(xlWBATWorksheet);
  app->NameSheet("Table");
  const std::vector<TSheetColumn> columns = SheetColumns(DataSet, Entries);
  for (size_t i = 0; i < columns.size(); ++i) {
    const int col = static_cast<int>(i) + 1;
    app->SetCell(1, col, columns[i].Caption);
    app->SetBold(1, col);
    app->SetColumnWidth(col, columns[i].Width);
    app->SetColumnFont(col, "Arial", 10);
    if (columns[i].RightAligned) app->SetAlignment(1, col, xlRight);
  }
  const int32_t total = std::max(DataSet->RecordCount(), 1);
  int32_t done = 0;
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
    const int row = done + 2;
    for (size_t i = 0; i < columns.size(); ++i)
      app->SetCell(row, static_cast<int>(i) + 1, SheetCellText(*columns[i].Field));
    ++done;
    Wait.SetPosition(static_cast<int32_t>(int64_t{done} * 100 / total));
    if (done % 100 == 0) {
      Wait.ProcessMessages();
      if (Wait.Terminated()) break;
    }
  }
  return true;
}

}  // namespace quv
