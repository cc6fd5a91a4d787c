// The grid frame on a journal of 100,000 postings in an engine table,
// offscreen, beside references on the same rows:
//   Keystroke: one quick-filter keystroke on the field "text" as the user
//              types it (the filter set, the count, one model reset and the
//              first page painted); the texts alternate between
//              "uchung 12" and "uchung 13" (1,111 rows each). Reference:
//              SQLite's SELECT count(*) FROM postings WHERE text LIKE
//              '%uchung 12%' on the same rows.
//   PageDown:  one PageDown in the grid (the dataset moves a page, every
//              visible cell's data is read and the page painted). Reference:
//              a QTableView over a QStandardItemModel holding the same rows
//              in memory.
// Targets: each under one frame (16 ms), the keystroke within 2x of
// SQLite's count.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest/QTest>
#include <memory>
#include <string>

#include "app/ui/DBFrame.h"
#include "bench/EngineBench.h"
#include "bench/OffscreenApp.h"
#include "bench/PostingsBenchData.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/gui/DBGrid.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int64_t kRows = 100000;
const char* const kTyped[] = {"uchung 12", "uchung 13"};

QApplication& App() { return quvbench::OffscreenApp("grid_bench"); }

const std::string& Folder() {
  static const TTempFolder folder("gridbench");
  return folder.Path;
}

// The journal in an engine table, shown in a grid frame of 900 x 600.
class TOurs {
public:
  TOurs() {
    FDb.SetDatabaseName("Bench");
    FDb.SetDatabaseFileName(Folder() + "/bench.quv");
    FDb.CreateDatabase();
    FDb.Open();
    FTable.SetDatabaseName("Bench");
    FTable.SetTableName("postings");
    FTable.AdvFieldDefs().Add("ID", aftInteger);
    FTable.AdvFieldDefs().Add("datum", aftDate);
    FTable.AdvFieldDefs().Add("soll", aftInteger);
    FTable.AdvFieldDefs().Add("haben", aftInteger);
    FTable.AdvFieldDefs().Add("betrag", aftInteger);
    FTable.AdvFieldDefs().Add("text", aftString, 20);
    FTable.CreateTable();
    FTable.Open();
    LoadPostings(FDb, FTable, kRows);
    FTable.Refresh();
    FTable.First();
    FFrame = std::make_unique<quv::TDBFrame>();
    FFrame->setObjectName("fJournal");
    FFrame->resize(900, 600);
    FFrame->SetQFilter("text");
    FFrame->GridMut(false);
    FFrame->show();
    FFrame->exec(&FTable, "ID,datum,soll,haben,betrag,text");
    QApplication::processEvents();
  }
  ~TOurs() {
    FFrame.reset();
    FTable.Close();
    FDb.Close();
    RemoveFolder(Folder(), "bench.quv");
  }

  // The rows the grid shows after typing.
  int Type(const char* Text) {
    FFrame->QuickEdit().setText(QString::fromLatin1(Text));
    (void)FFrame->Grid().viewport()->grab();
    return FFrame->Grid().Model().rowCount();
  }
  void Unfiltered() {
    FFrame->QuickEdit().clear();
    FTable.First();
    FFrame->Grid().setFocus();
  }
  // The row the grid stands on after the page.
  int PageDown() {
    QTest::keyClick(&FFrame->Grid(), Qt::Key_PageDown);
    (void)FFrame->Grid().viewport()->grab();
    return FFrame->Grid().currentIndex().row();
  }

private:
  TVLMHeadlessWindows FWindows;
  TVLMEngineWindowsScope FWindowsScope{FWindows};
  TVLMDatabase FDb;
  TVLMTable FTable;
  std::unique_ptr<quv::TDBFrame> FFrame;
};

class TSqlite {
public:
  TSqlite() : FDb(Folder() + "/bench.sqlite", 4096, 2000, true) {
    FDb.Exec(
        "CREATE TABLE postings (ID INTEGER, datum INTEGER, soll INTEGER, haben INTEGER, betrag INTEGER, text "
        "VARCHAR(20))");
    LoadPostings(FDb, kRows);
  }
  ~TSqlite() { unlink((Folder() + "/bench.sqlite").c_str()); }

  int64_t Count(const char* Text) {
    const std::string sql = std::string("SELECT count(*) FROM postings WHERE text LIKE '%") + Text + "%'";
    sqlite3_stmt* st = FDb.Prepare(sql.c_str());
    int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
  }

private:
  TSqliteDb FDb;
};

// The same rows as texts in a standard item model, in a view of 900 x 600.
class TStandard {
public:
  TStandard() : FModel(static_cast<int>(kRows), 6) {
    for (int64_t id = 0; id < kRows; ++id) {
      const TPosting p = PostingOf(id);
      const int r = static_cast<int>(id);
      FModel.setItem(r, 0, new QStandardItem(QString::number(p.ID)));
      FModel.setItem(r, 1, new QStandardItem(QString::number(p.Datum)));
      FModel.setItem(r, 2, new QStandardItem(QString::number(p.Soll)));
      FModel.setItem(r, 3, new QStandardItem(QString::number(p.Haben)));
      FModel.setItem(r, 4, new QStandardItem(QString::number(p.Betrag)));
      FModel.setItem(r, 5, new QStandardItem(QString::fromStdString(p.Text)));
    }
    FView.setModel(&FModel);
    FView.setSelectionBehavior(QAbstractItemView::SelectRows);
    FView.resize(900, 600);
    FView.show();
    FView.setCurrentIndex(FModel.index(0, 0));
    QApplication::processEvents();
  }
  void Top() {
    FView.setCurrentIndex(FModel.index(0, 0));
    FView.setFocus();
  }
  int PageDown() {
    QTest::keyClick(&FView, Qt::Key_PageDown);
    (void)FView.viewport()->grab();
    return FView.currentIndex().row();
  }

private:
  QStandardItemModel FModel;
  QTableView FView;
};

TOurs& Ours() {
  App();
  static TVLMSQLEngineScope engine;
  static TOurs ours;
  return ours;
}
TSqlite& Sqlite() {
  static TSqlite sqlite;
  return sqlite;
}
TStandard& Standard() {
  App();
  static TStandard standard;
  return standard;
}

void KeystrokeOurs(benchmark::State& State) {
  TOurs& ours = Ours();
  size_t i = 0;
  int rows = 0;
  for (auto _ : State) rows = ours.Type(kTyped[i++ % 2]);
  if (rows != 1111) State.SkipWithError(("rows shown: " + std::to_string(rows)).c_str());
  ours.Unfiltered();
}

void KeystrokeSqlite(benchmark::State& State) {
  TSqlite& sqlite = Sqlite();
  size_t i = 0;
  int64_t rows = 0;
  for (auto _ : State) rows = sqlite.Count(kTyped[i++ % 2]);
  if (rows != 1111) State.SkipWithError(("rows counted: " + std::to_string(rows)).c_str());
}

template <class T>
void PageDownBench(benchmark::State& State, T& (*Get)()) {
  T& grid = Get();
  if constexpr (std::is_same_v<T, TOurs>)
    grid.Unfiltered();
  else
    grid.Top();
  int last = 0;
  for (auto _ : State) {
    const int row = grid.PageDown();
    if (row <= last && row < kRows - 1) {
      State.SkipWithError("the page did not move");
      break;
    }
    last = row;
    if (row >= kRows - 1) {
      State.PauseTiming();
      if constexpr (std::is_same_v<T, TOurs>)
        grid.Unfiltered();
      else
        grid.Top();
      last = 0;
      State.ResumeTiming();
    }
  }
}

BENCHMARK(KeystrokeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(KeystrokeSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageDownBench, Ours, &Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageDownBench, Standard, &Standard)->Unit(benchmark::kMillisecond);

const int kSettings = [] {
  benchmark::AddCustomContext("rows", std::to_string(kRows) + " postings, grids of 900 x 600, offscreen");
  benchmark::AddCustomContext("sqlite", "synchronous=OFF, journal_mode=DELETE, locking_mode=EXCLUSIVE");
  return 0;
}();

}  // namespace
