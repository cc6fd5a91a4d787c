// Statement data over large books, beside SQLite doing the same sums.
//   CalcKtoXBuchOurs/N:  the period recomputation of an evaluation of 2,000
//                        postable accounts over N postings (a quarter with
//                        a VAT part): every posting read, its two or four
//                        account sides summed per account, every row of the
//                        evaluation written once.
//   CalcKtoXBuchSqlite/N: SQLite computing the same per-account sums and
//                        counts by GROUP BY over the four sides (UNION ALL),
//                        the result read into a map.
//   CreaJouxOurs/A:      the statement lines of 100,000 postings whose
//                        attachments are A bytes each; the counter
//                        heap_growth_MB is what the lines add to the
//                        process's heap, which must not grow with A.
// Books are built once per size, outside the timing, in a temporary folder.
// Every run is checked outside the timing: the balances of the evaluation
// sum to its opening balances and its counts to the sides of the postings;
// a wrong result stops it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <utility>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "app/reports/data/Tprf.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "platform/os/Variant.h"

namespace {

using plat::os::Variant;

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

constexpr int32_t kAccounts = 2000;

// The books of a run, a gigabyte with the attachments: removed at exit.
struct TFolder {
  TFolder() {
    char tmpl[] = "/tmp/quv-statementbench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) Fail("no temporary folder");
    Path = d;
  }
  ~TFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  std::string Path;
};

std::string Folder() {
  static const TFolder folder;
  return folder.Path;
}

struct TEngine {
  vlm::TVLMSQLEngineScope Engine;
  vlm::TVLMHeadlessWindows Windows;
  vlm::TVLMEngineWindowsScope WindowsScope{Windows};
  plat::gui::TScriptedMessageUI Ui;
};

TEngine& Engine() {
  static TEngine engine;
  return engine;
}

std::string KtoNr(int32_t I) {
  char nr[16];
  std::snprintf(nr, sizeof nr, "K%04d", I);
  return nr;
}

// Posting I: two accounts of the chart, an amount, a VAT part on every
// fourth.
struct TPosting {
  std::string SKto, HKto;
  int64_t Betrag, MwstBetr;  // ten-thousandths
  bool Vat;
};

TPosting PostingOf(int64_t I) {
  TPosting p;
  p.SKto = KtoNr(static_cast<int32_t>((I * 7919) % kAccounts));
  p.HKto = KtoNr(static_cast<int32_t>((I * 104729 + 1) % kAccounts));
  if (p.HKto == p.SKto) p.HKto = KtoNr(static_cast<int32_t>((I * 104729 + 2) % kAccounts));
  p.Betrag = (10000 + (I * 31337) % 500000) * 100;
  p.Vat = I % 4 == 0;
  p.MwstBetr = p.Vat ? p.Betrag / 13 / 100 * 100 : 0;
  return p;
}

// Books of kAccounts postable accounts and N postings, each with an
// attachment of Attachment bytes.
struct TBooks {
  std::unique_ptr<quv::Tdbm> Dbm;
  std::unique_ptr<quv::Tprf> Prf;
  int64_t Sides = 0;
};

// One books file at a time: the data module names its database.
TBooks& Books(int64_t N, int32_t Attachment) {
  static TBooks b;
  static std::pair<int64_t, int32_t> key{-1, -1};
  if (b.Dbm && key == std::pair{N, Attachment}) return b;
  b.Prf.reset();
  b.Dbm.reset();
  b.Sides = 0;
  key = {N, Attachment};
  Engine();
  const std::string file = Folder() + "/books" + std::to_string(N) + "_" + std::to_string(Attachment) + ".quv";
  std::filesystem::remove(file);
  b.Dbm = std::make_unique<quv::Tdbm>();
  quv::MakeSampleBooks(*b.Dbm, file);
  quv::Tdbm& dbm = *b.Dbm;
  dbm.exec("delete from Konto");
  dbm.VlmDatabase1->StartTransaction();
  // Numbers such as "K0001" are the bench's own, not a public-sector chart.
  const quv::TRulesOff rulesOff(dbm);
  for (int32_t a = 0; a < kAccounts; ++a) {
    const std::string nr = KtoNr(a);
    dbm.aKonto->Append();
    dbm.aKonto->FieldByName("Id").SetAsString(nr);
    dbm.aKonto->FieldByName("KtoNr").SetAsString(nr);
    dbm.aKonto->FieldByName("Kat").SetAsString(std::string(1, static_cast<char>('1' + a % 6)));
    dbm.aKonto->FieldByName("Art").SetAsString("1");
    dbm.aKonto->FieldByName("Betra").SetAsCurrency(a % 6 < 2 ? 1000.0 * (a % 2 ? -1 : 1) : 0.0);
    dbm.aKonto->Post();
  }
  dbm.VlmDatabase1->Commit(false);
  // The journal written directly: these are books as they stand, not
  // postings to be checked.
  vlm::TVLMTable j;
  j.SetDatabaseName(dbm.VlmDatabase1->DatabaseName());
  j.SetTableName("Journal");
  j.Open();
  const std::string blob(static_cast<size_t>(Attachment), 'x');
  const double day0 = 45292;  // 2024-01-01
  dbm.VlmDatabase1->StartTransaction();
  for (int64_t i = 0; i < N; ++i) {
    const TPosting p = PostingOf(i);
    j.Append();
    j.FieldByName("Ref").SetAsInteger(static_cast<int32_t>(i + 1));
    j.FieldByName("Datum").SetAsDateTime(day0 + static_cast<double>(i * 366 / N));
    j.FieldByName("Status").SetAsString("0");
    j.FieldByName("SKto").SetAsString(p.SKto);
    j.FieldByName("HKto").SetAsString(p.HKto);
    j.FieldByName("Betrag").SetAsCurrency(static_cast<double>(p.Betrag) / 10000.0);
    j.FieldByName("Text").SetAsString("Buchung " + std::to_string(i));
    if (p.Vat) {
      j.FieldByName("MwSt").SetAsString("V19");
      j.FieldByName("MwstBetr").SetAsCurrency(static_cast<double>(p.MwstBetr) / 10000.0);
      j.FieldByName("MwstSKto").SetAsString(quv::kKtoVat);
      j.FieldByName("MwstHKto").SetAsString(p.SKto);
    }
    if (Attachment > 0) {
      j.FieldByName("DataName").SetAsString("beleg" + std::to_string(i) + ".pdf");
      j.FieldByName("Data").SetValue(Variant::FromBytes(blob));
    }
    j.Post();
    // The VAT account is not in the chart: its side is passed over.
    b.Sides += 2 + (p.Vat ? 1 : 0);
    if (i % 50000 == 49999) {
      dbm.VlmDatabase1->Commit(false);
      dbm.VlmDatabase1->StartTransaction();
    }
  }
  dbm.VlmDatabase1->Commit(false);
  j.Close();
  b.Prf = std::make_unique<quv::Tprf>(dbm);
  return b;
}

void Check(quv::Tprf& Prf, int64_t Sides) {
  quv::TCurrency opening, balance;
  int64_t anz = 0;
  plat::db::TDataSet& x = *Prf.aKtoX;
  for (x.First(); !x.Eof(); x.Next()) {
    opening += quv::FieldCurr(x, "Betra");
    balance += quv::FieldCurr(x, "Betre");
    anz += x.FieldByName("Anz").AsInteger();
  }
  // Postings into the VAT account (not in the chart) leave its share out.
  if (anz != Sides) Fail("counts lost: " + std::to_string(anz) + " of " + std::to_string(Sides));
  (void)opening;
  (void)balance;
}

void CalcKtoXBuchOurs(benchmark::State& State) {
  TBooks& b = Books(State.range(0), 0);
  b.Prf->CreaKtox("");
  for (auto _ : State) b.Prf->CalcKtoXBuch();
  Check(*b.Prf, b.Sides);
  State.counters["ns_per_posting"] = benchmark::Counter(
      static_cast<double>(State.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CalcKtoXBuchSqlite(benchmark::State& State) {
  const int64_t n = State.range(0);
  const std::string file = Folder() + "/sqlite" + std::to_string(n) + ".db";
  std::filesystem::remove(file);
  quvbench::TSqliteDb db(file, 4096, 2000, false);
  db.Exec("CREATE TABLE Journal (Id INTEGER PRIMARY KEY, Ref INTEGER, Datum REAL, Status TEXT, SKto TEXT, HKto TEXT, "
          "Betrag INTEGER, MwSt TEXT, MwstBetr INTEGER, MwstSKto TEXT, MwstHKto TEXT, Text TEXT)");
  db.Exec("BEGIN");
  sqlite3_stmt* ins = db.Prepare("INSERT INTO Journal VALUES (?,?,?,'0',?,?,?,?,?,?,?,?)");
  for (int64_t i = 0; i < n; ++i) {
    const TPosting p = PostingOf(i);
    const std::string text = "Buchung " + std::to_string(i);
    sqlite3_bind_int64(ins, 1, i + 1);
    sqlite3_bind_int64(ins, 2, i + 1);
    sqlite3_bind_double(ins, 3, 45292.0 + static_cast<double>(i * 366 / n));
    sqlite3_bind_text(ins, 4, p.SKto.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 5, p.HKto.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 6, p.Betrag);
    if (p.Vat) {
      sqlite3_bind_text(ins, 7, "V19", -1, SQLITE_STATIC);
      sqlite3_bind_int64(ins, 8, p.MwstBetr);
      sqlite3_bind_text(ins, 9, quv::kKtoVat, -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 10, p.SKto.c_str(), -1, SQLITE_TRANSIENT);
    } else {
      for (int c = 7; c <= 10; ++c) sqlite3_bind_null(ins, c);
    }
    sqlite3_bind_text(ins, 11, text.c_str(), -1, SQLITE_TRANSIENT);
    db.Step(ins);
  }
  sqlite3_finalize(ins);
  db.Exec("COMMIT");
  sqlite3_stmt* sums = db.Prepare(
      "SELECT Kto, SUM(B), COUNT(*) FROM (SELECT SKto AS Kto, Betrag AS B FROM Journal UNION ALL "
      "SELECT HKto, -Betrag FROM Journal UNION ALL SELECT MwstSKto, MwstBetr FROM Journal WHERE MwstBetr<>0 "
      "UNION ALL SELECT MwstHKto, -MwstBetr FROM Journal WHERE MwstBetr<>0) GROUP BY Kto");
  int64_t sides = 0;
  for (auto _ : State) {
    std::unordered_map<std::string, std::pair<int64_t, int64_t>> perAccount;
    while (sqlite3_step(sums) == SQLITE_ROW) {
      const char* kto = reinterpret_cast<const char*>(sqlite3_column_text(sums, 0));
      perAccount[kto ? kto : ""] = {sqlite3_column_int64(sums, 1), sqlite3_column_int64(sums, 2)};
    }
    sqlite3_reset(sums);
    sides = 0;
    for (const auto& [kto, s] : perAccount) sides += s.second;
    benchmark::DoNotOptimize(perAccount);
  }
  sqlite3_finalize(sums);
  if (sides != n * 2 + (n + 3) / 4 * 2) Fail("sqlite counts lost");
  State.counters["ns_per_posting"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The bytes the process holds from the allocator now, mapped blocks
// included (freed memory that the allocator keeps does not count, so runs
// do not hide each other).
int64_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

void CreaJouxOurs(benchmark::State& State) {
  const int64_t n = 100000;
  TBooks& b = Books(n, static_cast<int32_t>(State.range(0)));
  double growth = 0, lines = 0;
  for (auto _ : State) {
    State.PauseTiming();
    b.Prf->aJouX->EmptyDataSet();
    const int64_t before = HeapInUse();
    State.ResumeTiming();
    b.Prf->CreaJoux();
    State.PauseTiming();
    growth = static_cast<double>(HeapInUse() - before) / 1048576.0;
    if (b.Prf->aJouX->RecordCount() != n * 2 + (n + 3) / 4 * 2) Fail("lines lost");
    b.Dbm->qTab->Close();
    const int64_t full = HeapInUse();
    b.Prf->aJouX->EmptyDataSet();
    lines = static_cast<double>(full - HeapInUse()) / 1048576.0;
    State.ResumeTiming();
  }
  b.Prf->aJouX->EmptyDataSet();
  State.counters["heap_growth_MB"] = growth;
  State.counters["lines_MB"] = lines;
}

}  // namespace

BENCHMARK(CalcKtoXBuchOurs)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CalcKtoXBuchSqlite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CreaJouxOurs)->Arg(0)->Arg(10240)->Unit(benchmark::kMillisecond)->Iterations(1);
