// The program's start on a books file of 100,000 postings given as its
// first word, each run a process of its own started and waited for:
//   Program:   the main block (offscreen): splash, every form, the main
//              window shown with the books open (their journal page bound
//              and ShowActive's statements run), then closed by a timer
//              that watches for it; the process ends.
//   Reference: a process that starts the engine, opens the same books in
//              the data module and runs the statements ShowActive runs (the
//              pending count, the automatic final posting), without a
//              window.
// Both children print the journal's row count the moment the books are
// shown (the statements run), and that line ends the timed span; the count
// is checked before the run counts. The whole life of the child, its
// shutting down included, is given beside it as "exit_ms". Target: Program
// within 1.2x of Reference, plus the splash's timer tick (100 ms) that
// closes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "app/data/services/Folders.h"
#include "app/ui/BooksCommands.h"
#include "app/ui/MainBlock.h"
#include "bench/EngineBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/os/Locale.h"
#include "platform/os/ShellFolders.h"

namespace {

constexpr int32_t kPostings = 100000;
constexpr const char* kChild = "QUV_STARTUP_BENCH_CHILD";
constexpr const char* kBooks = "QUV_STARTUP_BENCH_BOOKS";
constexpr const char* kHome = "QUV_STARTUP_BENCH_HOME";

void UseFolders(const std::string& Home) {
  plat::os::SetShellFolderProvider(
      [Home] { return plat::os::TShellFolders{Home + "/prog/quv2", Home + "/docs", Home + "/config"}; });
}

int32_t JournalRows() {
  quv::Tdbm* d = quv::dbm();
  return d && d->aJournal->Active() ? d->getCount("Journal", "") : -1;
}

int RunProgramChild(const std::string& Books) {
  static int argc = 1;
  static char name[] = "quv2";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  int32_t rows = -1;
  auto* closer = new QTimer(&app);
  QObject::connect(closer, &QTimer::timeout, [&rows] {
    QWidget* main = quv::MainForm();
    if (!main || !main->isVisible() || quv::Splash() || !quv::dbm() || !quv::dbm()->aMan->Active()) return;
    rows = JournalRows();
    std::printf("rows=%d\n", rows);
    std::fflush(stdout);
    main->close();
  });
  closer->start(1);
  const int code = quv::RunMainBlock({"quv2", Books});
  return rows == kPostings ? code : 1;
}

int RunReferenceChild(const std::string& Books) {
  vlm::TVLMSQLEngineScope engine;
  vlm::TVLMHeadlessWindows windows;
  vlm::TVLMEngineWindowsScope scope(windows);
  quv::InitProgram(true);
  quv::Tdbm d;
  d.VlmDatabase1->SetDatabaseFileName(Books);
  if (!d.DBOpen(true)) return 1;
  d.aKonto->SetFiltered(false);
  (void)quv::PendingCount(quv::DBLookup(d.aIni.get(), "buchx.db"));
  quv::AutoFinalPosting(d, d.Hooks().TheClock().Today());
  std::printf("rows=%d\n", JournalRows());
  std::fflush(stdout);
  d.VlmDatabase1->Close();
  return 0;
}

// A child run of this binary (main below decides).
int RunChildMode(const char* Child) {
  UseFolders(std::getenv(kHome));
  const std::string books = std::getenv(kBooks);
  return std::string(Child) == "program" ? RunProgramChild(books) : RunReferenceChild(books);
}

// The books: the sample chart, 100,000 postings written in one transaction,
// the balances recomputed; final posting after 30 days.
struct TBooks {
  std::string Home, File;
  TBooks() {
    Home = quvbench::TempFolder("startupbench");
    for (const char* sub : {"prog", "docs", "config"}) std::filesystem::create_directories(Home + "/" + sub);
    File = Home + "/docs/buch.quv";
    UseFolders(Home);
    vlm::TVLMSQLEngineScope engine;
    vlm::TVLMHeadlessWindows windows;
    vlm::TVLMEngineWindowsScope scope(windows);
    quv::Tdbm d;
    quv::MakeSampleBooks(d, File);
    vlm::TVLMTable& j = *d.aJournal;
    j.BeforeInsert = nullptr;
    j.BeforePost = nullptr;
    j.AfterPost = nullptr;
    j.OnNewRecord = nullptr;
    const double now = plat::os::Now();
    d.VlmDatabase1->StartTransaction();
    for (int32_t i = 1; i <= kPostings; ++i) {
      j.Append();
      j.FieldByName("Ref").SetAsInteger(i);
      j.FieldByName("Datum").SetAsDateTime(plat::os::EncodeDate(2024, 1, 1) + i % 366);
      j.FieldByName("Status").SetAsString("0");
      j.FieldByName("DatErf").SetAsDateTime(now);
      j.FieldByName("DatMut").SetAsDateTime(now);
      j.FieldByName("SKto").SetAsString(i % 2 ? quv::kKtoExpense : quv::kKtoBank);
      j.FieldByName("HKto").SetAsString(i % 2 ? quv::kKtoBank : quv::kKtoRevenue);
      j.FieldByName("Beleg").SetAsString(std::to_string(i));
      j.FieldByName("Betrag").SetAsCurrency(static_cast<double>(1 + i % 50000) / 100.0);
      j.FieldByName("Text").SetAsString("Buchung " + std::to_string(i));
      j.Post();
    }
    d.VlmDatabase1->Commit(true);
    d.BuchAll();
    quv::DBLookupSet(d.aIni.get(), "DefBuchTage", "30");
    d.VlmDatabase1->Close();
  }
  ~TBooks() {
    std::error_code error;
    std::filesystem::remove_all(Home, error);
  }
};

const TBooks& Books() {
  static const TBooks books;
  return books;
}

struct TTimes {
  double Shown = 0, Exit = 0;  // seconds from the start
};

// Starts this binary as a child of that kind and answers its wall times.
TTimes RunChild(const char* Kind) {
  const TBooks& b = Books();
  const std::string cmd = std::string(kChild) + "=" + Kind + " " + kHome + "='" + b.Home + "' " + kBooks + "='" +
                          b.File + "' QT_QPA_PLATFORM=offscreen /proc/" + std::to_string(getpid()) + "/exe";
  const auto start = std::chrono::steady_clock::now();
  FILE* out = popen(cmd.c_str(), "r");
  if (!out) throw std::runtime_error("cannot start " + cmd);
  auto since = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  char line[256] = {};
  std::string text;
  TTimes times;
  while (std::fgets(line, sizeof line, out)) {
    text += line;
    if (times.Shown == 0 && text.find("rows=") != std::string::npos) times.Shown = since();
  }
  const int rc = pclose(out);
  times.Exit = since();
  if (rc != 0 || text.find("rows=" + std::to_string(kPostings) + "\n") == std::string::npos)
    throw std::runtime_error(std::string(Kind) + " failed (" + std::to_string(rc) + "): " + text);
  return times;
}

void Start(benchmark::State& State, const char* Kind) {
  RunChild(Kind);  // checked once, and the file in the page cache of the system
  double exit = 0;
  for (auto _ : State) {
    const TTimes t = RunChild(Kind);
    State.SetIterationTime(t.Shown);
    exit += t.Exit;
  }
  State.counters["exit_ms"] = 1000 * exit / static_cast<double>(State.iterations());
}

void BM_Program(benchmark::State& State) { Start(State, "program"); }
void BM_Reference(benchmark::State& State) { Start(State, "reference"); }

BENCHMARK(BM_Reference)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Program)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Its own main: a child run never reaches the benchmark library.
int main(int argc, char** argv) {
  if (const char* child = std::getenv(kChild)) return RunChildMode(child);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
