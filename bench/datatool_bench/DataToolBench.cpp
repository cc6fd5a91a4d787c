// The data tool's exports beside the data layer's writers they call, on the
// same in-memory list of accounts, offscreen:
//   Csv: 100,000 records through the tool's DBExport (field choice page,
//        save dialog answered at once, name completion, the count message)
//        against DBExportFile writing the same fields to a ".csv" file.
//   Xls: 65,000 records through ExportToExcel, whose automation fails on
//        this system, so the spreadsheet file is written (wait window,
//        controls off, position kept) against DBToXls on the same fields.
// Both sides write the same bytes, checked before timing. Target: the
// tool's overhead under 5 %.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDialog>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/data/books/TableExchange.h"
#include "app/reports/datatool/FileDialogs.h"
#include "app/reports/datatool/TdbTool.h"
#include "bench/EngineBench.h"
#include "bench/OffscreenApp.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/ScriptedMessageUI.h"

namespace {

constexpr const char* kFields = "KtoNr,Name,Betrag,Datum";

const std::string& Folder() {
  static const quvbench::TTempFolder folder("datatoolbench");
  return folder.Path;
}

// Every save dialog answers with the file name (without extension) and
// the filter of that index.
struct TAnswer : quv::IFileDialogs {
  std::string Name;
  int Index = 0;
  bool Execute(const quv::TFileRequest&, quv::TFileAnswer& Answer) override {
    Answer = {Name, Index};
    return true;
  }
};

// The application comes before the window.
struct TAppFirst {
  TAppFirst() { quvbench::OffscreenApp("datatool_bench"); }
};

struct TTool : TAppFirst {
  TTool() {
    // Yes to replacing the file of the last round, OK to the count.
    Ui.OnShow([](const plat::gui::TShown& Shown, plat::gui::TScriptedMessageUI& Ui_) {
      if (Shown.Message.Buttons & plat::gui::mbYes)
        Ui_.Yes();
      else
        Ui_.Ok();
    });
    quv::SetFileDialogs(&Answer);
    plat::gui::SetModalHandler([](QDialog& Form) { Form.accept(); });
  }
  ~TTool() {
    plat::gui::SetModalHandler({});
    quv::SetFileDialogs(nullptr);
  }
  TAnswer Answer;
  plat::gui::TScriptedMessageUI Ui;
  quv::TdbTool Tool;
};

std::unique_ptr<plat::db::TClientDataSet> Accounts(int Rows) {
  auto ds = std::make_unique<plat::db::TClientDataSet>();
  ds->FieldDefs().Add("KtoNr", plat::db::ftString, 10);
  ds->FieldDefs().Add("Name", plat::db::ftString, 40);
  ds->FieldDefs().Add("Betrag", plat::db::ftFloat);
  ds->FieldDefs().Add("Datum", plat::db::ftDate);
  ds->CreateDataSet();
  for (int i = 0; i < Rows; ++i)
    ds->AppendRecord({plat::os::Variant(std::to_string(100000 + i)), plat::os::Variant("Konto " + std::to_string(i)),
                      plat::os::Variant(i * 1.25), plat::os::Variant(45000.0 + i % 365)});
  ds->First();
  return ds;
}

std::string Bytes(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tool's file must be the writer's, byte for byte.
bool SameFiles(benchmark::State& State, const std::string& Tool, const std::string& Direct) {
  if (Bytes(Tool).empty() || Bytes(Tool) != Bytes(Direct)) {
    State.SkipWithError("the tool's file differs from the writer's");
    return false;
  }
  return true;
}

void BM_Csv_Tool(benchmark::State& State) {
  TTool t;
  auto ds = Accounts(100000);
  t.Answer.Name = Folder() + "/tool";
  t.Answer.Index = 1;
  if (t.Tool.DBExport(ds.get(), kFields) != 100000) return State.SkipWithError("export count");
  quv::DBExportFile(ds.get(), Folder() + "/direct.csv", kFields);
  if (!SameFiles(State, Folder() + "/tool.csv", Folder() + "/direct.csv")) return;
  for (auto _ : State) benchmark::DoNotOptimize(t.Tool.DBExport(ds.get(), kFields));
  State.SetItemsProcessed(State.iterations() * 100000);
}

void BM_Csv_DBExportFile(benchmark::State& State) {
  auto ds = Accounts(100000);
  for (auto _ : State) benchmark::DoNotOptimize(quv::DBExportFile(ds.get(), Folder() + "/direct.csv", kFields));
  State.SetItemsProcessed(State.iterations() * 100000);
}

void BM_Xls_Tool(benchmark::State& State) {
  TTool t;
  auto ds = Accounts(65000);
  t.Answer.Name = Folder() + "/tool";
  t.Tool.ExportToExcel(ds.get(), kFields);
  quv::DBToXls(ds.get(), Folder() + "/direct.xls", kFields);
  if (!SameFiles(State, Folder() + "/tool.xls", Folder() + "/direct.xls")) return;
  for (auto _ : State) t.Tool.ExportToExcel(ds.get(), kFields);
  State.SetItemsProcessed(State.iterations() * 65000);
}

void BM_Xls_DBToXls(benchmark::State& State) {
  auto ds = Accounts(65000);
  for (auto _ : State) benchmark::DoNotOptimize(quv::DBToXls(ds.get(), Folder() + "/direct.xls", kFields));
  State.SetItemsProcessed(State.iterations() * 65000);
}

BENCHMARK(BM_Csv_Tool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Csv_DBExportFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xls_Tool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xls_DBToXls)->Unit(benchmark::kMillisecond);

// The files go with the folder.
[[maybe_unused]] const bool GCleanup = [] {
  Folder();  // made first, so that it is removed after its files
  std::atexit([] {
    for (const char* f : {"/tool.csv", "/direct.csv", "/tool.xls", "/direct.xls"}) unlink((Folder() + f).c_str());
  });
  return true;
}();

}  // namespace
