// Peak memory of one large transaction beside SQLite: N postings (ID, datum,
// soll, haben, betrag, text; indexes on datum, soll and haben) inserted in
// one transaction into an empty table, N = 1,000,000 and 5,000,000.
// Like for like: one single-user database holding its file (SQLite
// locking_mode=EXCLUSIVE), page caches of 1,000 pages of 4,096 bytes, a
// rollback journal that neither side syncs (SQLite synchronous=OFF; ours
// skips its syncs through NoDiskSyncs.cpp), one transaction on both sides.
// Each case runs in a process of its own, which resets its high-water mark
// of resident memory after the table is created; the figures are that mark
// after the commit (peak_MiB), its rise over the resident memory before the
// transaction (rise_MiB), and the transaction's time. The row count of the
// table is checked after the commit; a difference stops the benchmark.
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "bench/EngineBench.h"
#include "bench/PostingsBenchData.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMQuery.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/VLMSQLEngine.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int32_t kCachePages = 1000;
constexpr int32_t kPageSize = 4096;

const std::string& Folder() {
  static const TTempFolder folder("txmemory");
  return folder.Path;
}

const char* kCreate[] = {
    "CREATE TABLE postings (ID INTEGER, datum DATE, soll INTEGER, haben INTEGER, betrag INTEGER, text VARCHAR(20))",
    "CREATE INDEX postings_datum ON postings (datum)", "CREATE INDEX postings_soll ON postings (soll)",
    "CREATE INDEX postings_haben ON postings (haben)"};

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
int64_t StatusKiB(const std::string& Key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.compare(0, Key.size() + 1, Key + ":") == 0) return std::stoll(line.substr(Key.size() + 1));
  return -1;
}

void ResetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

struct TFigures {
  int64_t Rows = -1;
  int64_t PeakKiB = 0;
  int64_t BeforeKiB = 0;
  double Seconds = 0;
};

// Runs Transaction after Prepare in a child process and measures it there.
TFigures InChild(const std::function<void()>& Prepare, const std::function<int64_t()>& Transaction) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    TFigures f;
    try {
      Prepare();
      ResetPeak();
      f.BeforeKiB = StatusKiB("VmRSS");
      const auto start = std::chrono::steady_clock::now();
      f.Rows = Transaction();
      f.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      f.PeakKiB = StatusKiB("VmHWM");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    if (write(fd[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  TFigures f;
  if (read(fd[0], &f, sizeof f) != sizeof f) f = {};
  close(fd[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

TFigures Ours(int64_t Rows) {
  const std::string file = Folder() + "/tx.quv";
  TVLMHeadlessWindows* windows = nullptr;
  TVLMDatabase* db = nullptr;
  TVLMTable* table = nullptr;
  const TFigures f = InChild(
      [&] {
        static TVLMSQLEngineScope engine;
        windows = new TVLMHeadlessWindows;
        new TVLMEngineWindowsScope(*windows);
        db = new TVLMDatabase;
        db->SetDatabaseName("Tx");
        db->SetDatabaseFileName(file);
        db->SetPageSize(kPageSize);
        db->CreateDatabase();
        db->Open();
        TVLMQuery q;
        q.SetDatabaseName("Tx");
        for (const char* sql : kCreate) {
          q.SetSQLText(sql);
          q.ExecSQL();
        }
        table = new TVLMTable;
        table->SetDatabaseName("Tx");
        table->SetTableName("postings");
        table->Open();
      },
      [&] {
        LoadPostings(*db, *table, Rows);
        return static_cast<int64_t>(table->RecordCount());
      });
  unlink(file.c_str());
  unlink((file + "-journal").c_str());
  return f;
}

TFigures Sqlite(int64_t Rows) {
  const std::string file = Folder() + "/tx.sqlite";
  TSqliteDb* db = nullptr;
  const TFigures f = InChild(
      [&] {
        db = new TSqliteDb(file, kPageSize, kCachePages, true);
        for (const char* sql : kCreate) db->Exec(sql);
      },
      [&] {
        LoadPostings(*db, Rows);
        sqlite3_stmt* st = db->Prepare("SELECT COUNT(*) FROM postings");
        int64_t n = -1;
        if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
      });
  unlink(file.c_str());
  return f;
}

void Transaction(benchmark::State& State, TFigures (*Engine)(int64_t)) {
  const int64_t rows = State.range(0);
  TFigures f;
  for (auto _ : State) f = Engine(rows);
  if (f.Rows != rows) {
    State.SkipWithError("the table holds another number of rows");
    return;
  }
  State.counters["peak_MiB"] = static_cast<double>(f.PeakKiB) / 1024.0;
  State.counters["rise_MiB"] = static_cast<double>(f.PeakKiB - f.BeforeKiB) / 1024.0;
  State.counters["seconds"] = f.Seconds;
}

}  // namespace

BENCHMARK_CAPTURE(Transaction, Ours, &Ours)->Arg(1000000)->Arg(5000000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Transaction, Sqlite, &Sqlite)->Arg(1000000)->Arg(5000000)->Iterations(1)->Unit(benchmark::kSecond);
