// The pending-postings window and the chart insertion of the multi-page
// dialog, each beside the table exchange doing the same rows without a
// window:
//   BookAllWindow/N:  "Alle buchen" on N pending rows (every row books): each
//                     row is copied into the journal through the posting
//                     rules and deleted from the pending file.
//   BookAllCopy/N:    DBCopyTable of the same N pending rows into the
//                     journal with the same field list (the rows stay).
//   BookAllMove/N:    the same rows copied one by one with DBCopyTable and
//                     each deleted after its copy, as "Alle buchen" must
//                     (a row leaves the pending file only once booked).
//   InsertSectionDialog: OK on the dialog's chart page with every entry of
//                     the largest template section checked (the kind tree
//                     of the income statement, as group accounts) into
//                     books without accounts.
//   InsertSectionImport: DBImportStrings of the same lines.
// Target: the window within 1.2x of the exchange on the same rows.
//
// Every run is checked outside the timing (journal and account counts); a
// wrong result stops it. Commits go through a rollback journal that is not
// synced (NoDiskSyncs.cpp), on both sides alike.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/data/books/ChartOfAccounts.h"
#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "app/data/books/TableExchange.h"
#include "app/ui/windows/KaduBuch.h"
#include "app/ui/windows/VarForm.h"
#include "bench/BooksEngine.h"
#include "bench/EngineBench.h"
#include "bench/OffscreenApp.h"
#include "platform/gui/Modal.h"

namespace {

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

QApplication& App() { return quvbench::OffscreenApp("pending_bench"); }

const std::string& Folder() {
  static const std::string folder = quvbench::TempFolder("pendingbench");
  return folder;
}

// Sample books and a pending file of N rows that all book.
struct TPendingBooks {
  explicit TPendingBooks(int32_t N) {
    const std::string books = Folder() + "/books.quv", pending = Folder() + "/pending.quvp";
    for (const std::string& f : {books, pending}) {
      std::filesystem::remove(f);
      std::filesystem::remove(f + "-journal");
    }
    dbm = std::make_unique<quv::Tdbm>();
    quv::MakeSampleBooks(*dbm, books);
    buch = std::make_unique<quv::TKaduBuch>();
    buch->aJournal = dbm->aJournal.get();
    buch->Ini(pending);
    if (!buch->OpenDb({}, true)) Fail("no pending file");
    auto& q = *buch->qBuch;
    const double start = dbm->aMan->FieldByName("Datum").AsDateTime();
    for (int32_t i = 0; i < N; ++i) {
      q.Append();
      q.FieldByName("Datum").SetAsDateTime(start + i % 300);
      q.FieldByName("SKto").SetAsString(i % 2 ? quv::kKtoExpense : quv::kKtoBank);
      q.FieldByName("HKto").SetAsString(i % 2 ? quv::kKtoBank : quv::kKtoRevenue);
      q.FieldByName("Betrag").SetAsFloat(10.0 + i % 97);
      q.FieldByName("Beleg").SetAsString("B" + std::to_string(i));
      q.FieldByName("Text").SetAsString("Pendent " + std::to_string(i));
      q.Post();
    }
    dbm->btJouImport = true;
  }
  std::unique_ptr<quv::Tdbm> dbm;
  std::unique_ptr<quv::TKaduBuch> buch;
};

void Check(TPendingBooks& b, int32_t N, bool Emptied) {
  if (b.dbm->getCount("Journal", "") != N) Fail("journal rows missing");
  if (Emptied != (b.buch->getCt() == 0)) Fail("pending rows left or lost");
}

// Times Book on fresh books of N pending rows; Emptied: the pending rows
// are gone afterwards.
void BookAll(benchmark::State& State, bool Emptied, const std::function<void(TPendingBooks&)>& Book) {
  App();
  quvbench::BooksEngine();
  const auto n = static_cast<int32_t>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    TPendingBooks b(n);
    State.ResumeTiming();
    Book(b);
    State.PauseTiming();
    Check(b, n, Emptied);
    State.ResumeTiming();
  }
}

void BookAllWindow(benchmark::State& State) {
  BookAll(State, true, [](TPendingBooks& b) { b.buch->btBookAllClick(); });
}

void BookAllCopy(benchmark::State& State) {
  BookAll(State, false, [](TPendingBooks& b) {
    quv::DBCopyTable(b.buch->qBuch.get(), b.dbm->aJournal.get(), quv::kPendingFields);
  });
}

void BookAllMove(benchmark::State& State) {
  BookAll(State, true, [](TPendingBooks& b) {
    auto* q = b.buch->qBuch.get();
    q->First();
    while (!q->IsEmpty())
      if (quv::DBCopyTable(q, b.dbm->aJournal.get(), quv::kPendingFields, {}, 1) == 1) q->Delete();
      else Fail("a row did not book");
  });
}

// New books without accounts and the lines of the largest template section
// as group accounts.
struct TNewBooks {
  TNewBooks() {
    const std::string books = Folder() + "/chart.quv";
    std::filesystem::remove(books);
    std::filesystem::remove(books + "-journal");
    dbm = std::make_unique<quv::Tdbm>();
    dbm->VlmDatabase1->SetDatabaseFileName(books);
    if (!dbm->DBOpen(false) || !dbm->aKonto->IsEmpty()) Fail("no new books");
  }
  std::unique_ptr<quv::Tdbm> dbm;
};

const char* const kSection = "Sachgruppen Erfolg";

quv::TStrArr SectionLines() {
  quv::TStrArr lines;
  if (!quv::ExpandChartSection(quv::LoadResLines("kto_quv.txt"), kSection, lines)) Fail("no section");
  return lines;
}

void InsertSectionDialog(benchmark::State& State) {
  App();
  quvbench::BooksEngine();
  const size_t rows = SectionLines().size() - 1;
  for (auto _ : State) {
    State.PauseTiming();
    TNewBooks b;
    quv::TVarForm form(*b.dbm);
    plat::gui::TModalScript script;
    script.Then([&](QDialog& d) {
      auto& f = static_cast<quv::TVarForm&>(d);
      f.KtoPlan->setCurrentItem(f.KtoPlan->findItems(kSection, Qt::MatchExactly).front());
      f.btKtoPlanClick();
      State.ResumeTiming();
      f.btOk->click();
      State.PauseTiming();
    });
    form.exec("vkto");
    if (static_cast<size_t>(b.dbm->getCount("Konto", "")) != rows) Fail("accounts missing");
    State.ResumeTiming();
  }
  State.counters["rows"] = static_cast<double>(rows);
}

void InsertSectionImport(benchmark::State& State) {
  App();
  quvbench::BooksEngine();
  const quv::TStrArr lines = SectionLines();
  for (auto _ : State) {
    State.PauseTiming();
    TNewBooks b;
    State.ResumeTiming();
    quv::DBImportStrings(lines, b.dbm->aKonto.get());
    State.PauseTiming();
    if (static_cast<size_t>(b.dbm->getCount("Konto", "")) != lines.size() - 1) Fail("accounts missing");
    State.ResumeTiming();
  }
  State.counters["rows"] = static_cast<double>(lines.size() - 1);
}

}  // namespace

BENCHMARK(BookAllWindow)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BookAllCopy)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BookAllMove)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(InsertSectionDialog)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(InsertSectionImport)->Unit(benchmark::kMillisecond)->Iterations(5);
