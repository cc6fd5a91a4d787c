#pragma once
// Stand-ins for the data tool's tests: file dialogs answered from a script,
// and a spreadsheet application that records what it is told.
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/reports/datatool/FileDialogs.h"
#include "app/reports/datatool/SpreadsheetAutomation.h"

namespace quvtest {

// Each dialog takes the next answer (a name and the filter chosen);
// nullopt, or no answer left, cancels. Installed while it lives.
struct TScriptedFileDialogs : quv::IFileDialogs {
  std::deque<std::optional<quv::TFileAnswer>> Answers;
  std::vector<quv::TFileRequest> Asked;
  quv::IFileDialogs* Previous;

  TScriptedFileDialogs() : Previous(quv::SetFileDialogs(this)) {}
  ~TScriptedFileDialogs() override { quv::SetFileDialogs(Previous); }
  TScriptedFileDialogs& Answer(std::string Name, int FilterIndex = 0) {
    Answers.push_back(quv::TFileAnswer{std::move(Name), FilterIndex});
    return *this;
  }
  TScriptedFileDialogs& Cancel() {
    Answers.push_back(std::nullopt);
    return *this;
  }
  bool Execute(const quv::TFileRequest& Request, quv::TFileAnswer& Answer) override {
    Asked.push_back(Request);
    if (Answers.empty()) return false;
    const std::optional<quv::TFileAnswer> next = Answers.front();
    Answers.pop_front();
    if (!next) return false;
    Answer = *next;
    return true;
  }
};

// What the export told the application, and a cell whose writing fails.
struct TSheetLog {
  std::vector<std::string> Calls;  // "workbook -4167", "sheet Table", "bold 1 1", ...
  std::map<std::pair<int, int>, std::string> Cells;
  bool Visible = false;
  char Separator = 0;  // the program's decimal separator while the workbook was made
  int FailAtRow = 0;   // a SetCell in this row raises
};

class TRecordingSpreadsheet final : public quv::ISpreadsheetApp {
public:
  explicit TRecordingSpreadsheet(TSheetLog& Log) : FLog(Log) {}
  void AddWorkbook(int Template) override {
    FLog.Separator = quv::FormatSettings().DecimalSeparator;
    Call("workbook " + std::to_string(Template));
  }
  void NameSheet(const std::string& Name) override { Call("sheet " + Name); }
  void SetCell(int Row, int Col, const std::string& Value) override {
    if (Row == FLog.FailAtRow) throw std::runtime_error("Zelle kaputt");
    FLog.Cells[{Row, Col}] = Value;
  }
  void SetBold(int Row, int Col) override { Call("bold " + Pos(Row, Col)); }
  void SetColumnWidth(int Col, int Width) override {
    Call("width " + std::to_string(Col) + " " + std::to_string(Width));
  }
  void SetColumnFont(int Col, const std::string& Name, int Size) override {
    Call("font " + std::to_string(Col) + " " + Name + " " + std::to_string(Size));
  }
  void SetAlignment(int Row, int Col, int Alignment) override {
    Call("align " + Pos(Row, Col) + " " + std::to_string(Alignment));
  }
  void SetVisible(bool Visible) override { FLog.Visible = Visible; }

private:
  static std::string Pos(int Row, int Col) { return std::to_string(Row) + " " + std::to_string(Col); }
  void Call(std::string Text) { FLog.Calls.push_back(std::move(Text)); }
  TSheetLog& FLog;
};

// Registers the recording application while it lives.
struct TSpreadsheetScope {
  TSheetLog Log;
  quv::TSpreadsheetCreator Previous;
  TSpreadsheetScope()
      : Previous(quv::SetSpreadsheetCreator(
            [this](std::string_view) { return std::make_unique<TRecordingSpreadsheet>(Log); })) {}
  ~TSpreadsheetScope() { quv::SetSpreadsheetCreator(Previous); }
};

}  // namespace quvtest
