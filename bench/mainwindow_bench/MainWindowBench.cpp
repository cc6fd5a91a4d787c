// The journal page's OK flow beside the data module alone.
//   OkFlowWindow:  1,000 postings on the journal page of the main window:
//                  each timed from the click on OK (the post through the
//                  rules, "gebucht", the state display, the next insert with
//                  its taken-over values) to the next insert ready. The
//                  amount is typed outside the timing.
//   OkFlowModule:  the same 1,000 postings through the data module without
//                  a window: each an insert (taking the values over) and a
//                  post, timed the same way.
//   EnterJournalPage/N: entering the journal page with N more postable
//                  accounts (the pick lists of both account boxes filled).
// Target: OkFlowWindow within 1.3 times OkFlowModule. Beside the time per
// posting, cpu_per_posting_us gives the processor time alone, which a busy
// machine leaves comparable.
//
// Under callgrind (--collect-atstart=no) only the timed steps are counted,
// on both sides alike, so instructions per posting compare directly.
//
// Like for like: both sides start from the same sample books, post the
// same rows, commit each through a rollback journal on disk without syncs
// (NoDiskSyncs.cpp). Each run is checked outside the timing: 1,000 more rows
// and balances that sum to zero; a wrong result stops it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "app/ui/MainWindow.h"
#include "bench/BooksEngine.h"
#include "bench/CountInstructions.h"
#include "bench/EngineBench.h"
#include "bench/OffscreenApp.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/ZButton.h"

namespace {

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

QApplication& App() { return quvbench::OffscreenApp("mainwindow_bench"); }

const std::string& Folder() {
  static const std::string folder = quvbench::TempFolder("mainwindowbench");
  return folder;
}

constexpr int kPostings = 1000;

std::unique_ptr<quv::Tdbm> Books(const char* Name, int Accounts = 0) {
  quvbench::BooksEngine();
  const std::string file = Folder() + "/" + Name + ".quv";
  std::filesystem::remove(file);
  auto dbm = std::make_unique<quv::Tdbm>();
  quv::MakeSampleBooks(*dbm, file);
  if (Accounts > 0) {
    const quv::TRulesOff off(*dbm);
    for (int a = 0; a < Accounts; ++a) {
      char nr[16];
      std::snprintf(nr, sizeof nr, "%04d.3%03d", 100 + a / 1000, a % 1000);
      dbm->aKonto->AppendRecord({plat::os::Variant(nr), plat::os::Variant(nr), plat::os::Variant(0),
                                 plat::os::Variant("3"), plat::os::Variant("1")});
    }
    dbm->aKto1->Refresh();
  }
  // The row the first insert takes its values from.
  quv::PostEntry(*dbm, plat::os::EncodeDate(2024, 5, 15), quv::kKtoExpense, quv::kKtoBank, 1, "Miete");
  return dbm;
}

void Check(quv::Tdbm& Dbm, int Rows) {
  if (Dbm.getCount("Journal", "") != Rows) Fail("wrong number of postings");
  quv::TCurrency sum;
  for (Dbm.aKto1->First(); !Dbm.aKto1->Eof(); Dbm.aKto1->Next()) sum += quv::FieldCurr(*Dbm.aKto1, "Betre");
  if (!sum.IsZero()) Fail("balances do not sum to zero");
}

using Clock = std::chrono::steady_clock;

// The thread's processor time: on a loaded machine the wall time also holds
// the waits for a processor, which this does not.
struct TCpuClock {
  using duration = std::chrono::nanoseconds;
  static duration::rep Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<duration::rep>(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
};

void CountPerPosting(benchmark::State& State, int64_t CpuNs) {
  State.counters["per_posting_us"] =
      benchmark::Counter(kPostings * State.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.counters["cpu_per_posting_us"] =
      benchmark::Counter(static_cast<double>(CpuNs) / 1000.0 / (kPostings * State.iterations()));
}

double Amount(int I) { return 1 + I % 97 + (I % 7) / 100.0; }

void OkFlowWindow(benchmark::State& State) {
  App();
  int64_t cpu = 0;
  for (auto _ : State) {
    auto dbm = Books("window");
    const int rows = dbm->getCount("Journal", "");
    auto w = std::make_unique<quv::TKaduMain>();
    w->show();
    QApplication::processEvents();
    w->btNew->Click();
    Clock::duration spent{};
    for (int i = 0; i < kPostings; ++i) {
      dbm->aJournal->FieldByName("Betrag").SetAsCurrency(Amount(i));
      const auto t0 = Clock::now();
      const auto c0 = TCpuClock::Now();
      QUV_COUNT_ON();
      w->btBuchOk->Click();
      QUV_COUNT_OFF();
      cpu += TCpuClock::Now() - c0;
      spent += Clock::now() - t0;
      if (dbm->aJournal->State() != plat::db::dsInsert) Fail("no next insert");
    }
    w->btCancel->Click();
    State.SetIterationTime(std::chrono::duration<double>(spent).count());
    Check(*dbm, rows + kPostings);
    w.reset();
  }
  CountPerPosting(State, cpu);
}

void OkFlowModule(benchmark::State& State) {
  int64_t cpu = 0;
  for (auto _ : State) {
    auto dbm = Books("module");
    const int rows = dbm->getCount("Journal", "");
    plat::db::TDataSet& jou = *dbm->aJournal;
    quv::DBInsert(&jou);
    Clock::duration spent{};
    for (int i = 0; i < kPostings; ++i) {
      jou.FieldByName("Betrag").SetAsCurrency(Amount(i));
      const auto t0 = Clock::now();
      const auto c0 = TCpuClock::Now();
      QUV_COUNT_ON();
      if (!quv::DBAct(&jou, "post", quv::dbRaise)) Fail("post refused");
      quv::DBInsert(&jou);
      QUV_COUNT_OFF();
      cpu += TCpuClock::Now() - c0;
      spent += Clock::now() - t0;
    }
    jou.Cancel();
    State.SetIterationTime(std::chrono::duration<double>(spent).count());
    Check(*dbm, rows + kPostings);
  }
  CountPerPosting(State, cpu);
}

void EnterJournalPage(benchmark::State& State) {
  App();
  auto dbm = Books("chart", static_cast<int>(State.range(0)));
  quv::TKaduMain w;
  w.show();
  QApplication::processEvents();
  const int expected = dbm->getCount("Konto", "Art='1'");
  for (auto _ : State) {
    State.PauseTiming();
    if (!w.TabChange(w.TabKst)) Fail("page not left");
    State.ResumeTiming();
    if (!w.TabChange(w.TabJournal)) Fail("page not entered");
    State.PauseTiming();
    if (w.eSKto->count() < expected) Fail("pick list short");
    State.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(OkFlowWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OkFlowModule)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EnterJournalPage)->Arg(1000)->Unit(benchmark::kMillisecond);
