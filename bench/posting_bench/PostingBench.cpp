// A year of postings through the posting rules, beside SQLite doing the same
// reads and writes.
//   PostOurs/N:     N postings (a quarter with input tax, a quarter with
//                   output tax or a flat rate, the rest between plain
//                   accounts) into the sample books through the journal's
//                   rules: each post reads the client, the accounts, the VAT
//                   code and the highest Ref, updates two or four balances,
//                   writes the row and the voucher counter, in one
//                   transaction.
//   PostSqlite/N:   the same postings in SQLite: the same reads by the same
//                   keys, the same updates and insert, one transaction each.
//   PostOursChart/N: as PostOurs/5000 with N more postable accounts in the
//                   chart: the account lookups go through index "KtoNr",
//                   so the time per posting must not grow with N.
//   PostOursGrids/N: as PostOurs/N with the journal and the accounts each
//                   shown in a grid of 20 rows, as the program shows them:
//                   every search, refresh and post reads a window of rows.
//   RecomputeOurs / RecomputeSqlite: every balance recomputed from the
//                   50,000 postings in one transaction (the journal read in
//                   date order, folded, each account written once).
// The time per posting at 50,000 must stay near that at 5,000.
//
// Like for like: commits go through a rollback journal on disk that neither
// side syncs (SQLite journal_mode=DELETE, synchronous=OFF; ours switched off
// by NoDiskSyncs.cpp). Every run is checked outside the timing (the balances
// must sum to zero); a wrong result stops it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "bench/BooksEngine.h"
#include "bench/SqliteBench.h"
#include "platform/db/DataSource.h"

namespace {

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

std::string Folder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/quv-postingbench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) Fail("no temporary folder");
    return std::string(d);
  }();
  return folder;
}

quvbench::TBooksEngine& Engine() { return quvbench::BooksEngine(); }

// The sum of all balances: zero when debit and credit moved alike.
double LedgerSum(quv::Tdbm& Dbm) {
  quv::TCurrency sum;
  for (Dbm.aKto1->First(); !Dbm.aKto1->Eof(); Dbm.aKto1->Next()) sum += quv::FieldCurr(*Dbm.aKto1, "Betre");
  return sum.AsDouble();
}

// N postings into the sample books with Accounts more postable accounts;
// with Grids, the journal and the accounts are shown in grids of 20 rows.
void PostInto(benchmark::State& State, int32_t n, int32_t Accounts, bool Grids = false) {
  Engine();
  for (auto _ : State) {
    State.PauseTiming();
    const std::string file = Folder() + "/ours" + std::to_string(n) + "_" + std::to_string(Accounts) + ".quv";
    std::filesystem::remove(file);
    auto dbm = std::make_unique<quv::Tdbm>();
    quv::MakeSampleBooks(*dbm, file);
    for (int32_t a = 0; a < Accounts; ++a) {
      // Numbers of category 3 that the account rules take.
      char nr[16];
      std::snprintf(nr, sizeof nr, "%04d.3%03d", 100 + a / 1000, a % 1000);
      dbm->aKonto->AppendRecord({plat::os::Variant(nr), plat::os::Variant(nr), plat::os::Variant(0),
                                 plat::os::Variant("3"), plat::os::Variant("1")});
    }
    dbm->aKto1->Refresh();
    plat::db::TDataSource journalSource(dbm->aJournal.get()), accountSource(dbm->aKto1.get());
    plat::db::TDataLink journalGrid, accountGrid;
    if (Grids) {
      for (auto [grid, source] : {std::pair{&journalGrid, &journalSource}, std::pair{&accountGrid, &accountSource}}) {
        grid->SetBufferCount(20);
        grid->SetDataSource(source);
      }
    }
    State.ResumeTiming();
    quv::PostRandomEntries(*dbm, n, 7);
    State.PauseTiming();
    if (dbm->getCount("Journal", "") != n || LedgerSum(*dbm) != 0) Fail("postings lost");
    State.ResumeTiming();
  }
  State.counters["us_per_posting"] =
      benchmark::Counter(static_cast<double>(n) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void PostOurs(benchmark::State& State) { PostInto(State, static_cast<int32_t>(State.range(0)), 0); }

void PostOursChart(benchmark::State& State) { PostInto(State, 5000, static_cast<int32_t>(State.range(0))); }

void PostOursGrids(benchmark::State& State) { PostInto(State, static_cast<int32_t>(State.range(0)), 0, true); }

// ------------------------------------------------------------------- SQLite

const char* const kSchema =
    "CREATE TABLE Mandant (Datum REAL, Date REAL, Beleg INTEGER, Rund INTEGER);"
    "INSERT INTO Mandant VALUES (45292, 45657, 1, 0);"
    "CREATE TABLE Konto (Id TEXT PRIMARY KEY, KtoNr TEXT, Kat TEXT, Art TEXT, MwSt TEXT, Betra INTEGER, "
    "Betre INTEGER, Betrvj INTEGER, Anz INTEGER);"
    "CREATE INDEX KtoNr ON Konto (KtoNr);"
    "CREATE TABLE Mwst (Code TEXT PRIMARY KEY, Kat TEXT, Typ TEXT, Satz REAL, Kto TEXT);"
    "CREATE TABLE Journal (Id INTEGER PRIMARY KEY, Ref INTEGER NOT NULL, Datum REAL NOT NULL, Status TEXT, "
    "DatErf REAL, DatMut REAL, SKto TEXT, HKto TEXT, Beleg TEXT, Betrag INTEGER NOT NULL, MwSt TEXT, "
    "MwstBetr INTEGER, MwstSKto TEXT, MwstHKto TEXT, Text TEXT);"
    "CREATE INDEX Journal_Datum ON Journal (Datum, Ref);"
    "CREATE INDEX JouRef ON Journal (Ref);";

struct TSqliteBooks {
  explicit TSqliteBooks(const std::string& Path) : Db(Path, 4096, 1000, false) {
    Db.Exec(kSchema);
    const char* accounts[][3] = {{quv::kKtoBank, "1", "5000"}, {quv::kKtoCapital, "2", "-5000"},
                                 {quv::kKtoVat, "2", "0"},     {quv::kKtoExpense, "3", "0"},
                                 {quv::kKtoRevenue, "4", "0"}, {"*", "9", "0"}};
    for (auto& a : accounts)
      Db.Exec(std::string("INSERT INTO Konto VALUES ('") + a[0] + "','" + a[0] + "','" + a[1] + "','1',NULL," +
              a[2] + "0000," + a[2] + "0000," + a[2] + "0000,0)");
    Db.Exec("INSERT INTO Mwst VALUES ('V19','V','B',19,'2200'),('V9N','V','N',19,'2200'),('U19','U','a',19,'2200'),"
            "('S61','S','a',6.1,'2200')");
  }
  quvbench::TSqliteDb Db;
};

// Steps a statement that gives one row and leaves it there.
void Row(sqlite3_stmt* St) {
  if (sqlite3_step(St) != SQLITE_ROW) Fail("no row");
}

void PostSqliteRun(TSqliteBooks& B, int32_t N) {
  quvbench::TSqliteDb& db = B.Db;
  sqlite3_stmt* man = db.Prepare("SELECT Datum, Date, Beleg, Rund FROM Mandant");
  sqlite3_stmt* kto = db.Prepare("SELECT MwSt FROM Konto WHERE Art='1' AND KtoNr=?");
  sqlite3_stmt* mwst = db.Prepare("SELECT Kat, Typ, Satz, Kto FROM Mwst WHERE Code=?");
  sqlite3_stmt* maxRef = db.Prepare("SELECT max(Ref) FROM Journal");
  sqlite3_stmt* add = db.Prepare("UPDATE Konto SET Betre=Betre+?, Anz=Anz+1 WHERE Art='1' AND KtoNr=?");
  sqlite3_stmt* ins = db.Prepare(
      "INSERT INTO Journal (Ref, Datum, Status, DatErf, DatMut, SKto, HKto, Beleg, Betrag, MwSt, MwstBetr, MwstSKto, "
      "MwstHKto, Text) VALUES (?,?,'0',?,?,?,?,?,?,?,?,?,?,?)");
  sqlite3_stmt* counter = db.Prepare("UPDATE Mandant SET Beleg=?");
  // The postings PostRandomEntries makes, drawn alike.
  std::mt19937 rng(7);
  auto pick = [&](uint32_t n) { return rng() % n; };
  const char* const accounts[] = {quv::kKtoBank, quv::kKtoCapital, quv::kKtoExpense, quv::kKtoRevenue,
                                  quv::kKtoVat};
  const char* const texts[] = {"Miete", "Material", "Verkauf", "Zins", "Gebühr"};
  auto addTo = [&](const std::string& K, int64_t Units) {
    sqlite3_bind_int64(add, 1, Units);
    sqlite3_bind_text(add, 2, K.c_str(), -1, SQLITE_TRANSIENT);
    db.Step(add);
  };
  for (int32_t i = 0; i < N; ++i) {
    const double day = 45292 + static_cast<double>(static_cast<int64_t>(i) * 366 / N);
    const uint32_t kind = pick(4);
    std::string s, h, code;
    if (kind == 0) {
      s = quv::kKtoExpense, h = quv::kKtoBank, code = pick(2) ? "V19" : "V9N";
    } else if (kind == 1) {
      s = quv::kKtoBank, h = quv::kKtoRevenue, code = pick(3) ? "U19" : "S61";
    } else {
      s = accounts[pick(5)];
      do h = accounts[pick(5)];
      while (h == s);
    }
    const quv::TCurrency betrag = quv::TCurrency::FromDouble(static_cast<double>(1 + pick(500000)) / 100.0);
    const char* text = texts[pick(5)];

    db.Exec("BEGIN");
    Row(man);
    const int64_t beleg = sqlite3_column_int64(man, 2);
    const int32_t rund = sqlite3_column_int(man, 3);
    sqlite3_reset(man);
    for (const std::string& k : {s, h}) {
      sqlite3_bind_text(kto, 1, k.c_str(), -1, SQLITE_TRANSIENT);
      Row(kto);
      sqlite3_reset(kto);
    }
    quv::TCurrency vat;
    std::string vs, vh;
    if (!code.empty()) {
      sqlite3_bind_text(mwst, 1, code.c_str(), -1, SQLITE_TRANSIENT);
      Row(mwst);
      std::string kat = reinterpret_cast<const char*>(sqlite3_column_text(mwst, 0));
      std::string typ = reinterpret_cast<const char*>(sqlite3_column_text(mwst, 1));
      const double satz = sqlite3_column_double(mwst, 2);
      const std::string vk = reinterpret_cast<const char*>(sqlite3_column_text(mwst, 3));
      sqlite3_reset(mwst);
      if (typ != "B" && typ != "N") typ = (kat == "I" || kat == "S") ? "N" : "B";
      vat = quv::MwstBetrag(kat, typ, satz, betrag, rund);
      sqlite3_bind_text(kto, 1, vk.c_str(), -1, SQLITE_TRANSIENT);
      Row(kto);
      sqlite3_reset(kto);
      if (kat == "V") vs = vk, vh = typ == "B" ? s : h;
      else vs = (kat == "S" || typ == "B") ? h : s, vh = vk;
    }
    Row(maxRef);
    const int64_t ref = sqlite3_column_int64(maxRef, 0) + 1;
    sqlite3_reset(maxRef);
    addTo(s, betrag.Units());
    addTo(h, -betrag.Units());
    if (!vat.IsZero()) {
      addTo(vs, vat.Units());
      addTo(vh, -vat.Units());
    }
    const std::string belegText = std::to_string(beleg);
    sqlite3_bind_int64(ins, 1, ref);
    sqlite3_bind_double(ins, 2, day);
    sqlite3_bind_double(ins, 3, 45458.5);
    sqlite3_bind_double(ins, 4, 45458.5);
    sqlite3_bind_text(ins, 5, s.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 6, h.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 7, belegText.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 8, betrag.Units());
    sqlite3_bind_text(ins, 9, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 10, vat.Units());
    sqlite3_bind_text(ins, 11, vs.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 12, vh.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 13, text, -1, SQLITE_TRANSIENT);
    db.Step(ins);
    sqlite3_bind_int64(counter, 1, beleg + 1);
    db.Step(counter);
    db.Exec("COMMIT");
  }
  for (sqlite3_stmt* st : {man, kto, mwst, maxRef, add, ins, counter}) sqlite3_finalize(st);
}

int64_t SqliteLedgerSum(quvbench::TSqliteDb& Db) {
  sqlite3_stmt* st = Db.Prepare("SELECT sum(Betre) FROM Konto");
  Row(st);
  const int64_t sum = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return sum;
}

void PostSqlite(benchmark::State& State) {
  const int32_t n = static_cast<int32_t>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    const std::string file = Folder() + "/sqlite" + std::to_string(n) + ".db";
    std::filesystem::remove(file);
    auto books = std::make_unique<TSqliteBooks>(file);
    State.ResumeTiming();
    PostSqliteRun(*books, n);
    State.PauseTiming();
    if (SqliteLedgerSum(books->Db) != 0) Fail("sqlite postings lost");
    State.ResumeTiming();
  }
  State.counters["us_per_posting"] =
      benchmark::Counter(static_cast<double>(n) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

// --------------------------------------------------------------- recompute

constexpr int32_t kYear = 50000;

void RecomputeOurs(benchmark::State& State) {
  Engine();
  const std::string file = Folder() + "/recompute.quv";
  std::filesystem::remove(file);
  auto dbm = std::make_unique<quv::Tdbm>();
  quv::MakeSampleBooks(*dbm, file);
  quv::PostRandomEntries(*dbm, kYear, 11);
  for (auto _ : State) {
    dbm->BuchAll();
    State.PauseTiming();
    if (LedgerSum(*dbm) != 0) Fail("recompute lost balances");
    State.ResumeTiming();
  }
}

void RecomputeSqlite(benchmark::State& State) {
  const std::string file = Folder() + "/recompute.db";
  std::filesystem::remove(file);
  TSqliteBooks books(file);
  PostSqliteRun(books, kYear);
  quvbench::TSqliteDb& db = books.Db;
  for (auto _ : State) {
    db.Exec("BEGIN");
    std::map<std::string, std::pair<int64_t, int64_t>> sums;
    sqlite3_stmt* k = db.Prepare("SELECT KtoNr, Kat, Betrvj FROM Konto WHERE Art='1'");
    while (sqlite3_step(k) == SQLITE_ROW) {
      const std::string kat = reinterpret_cast<const char*>(sqlite3_column_text(k, 1));
      sums[reinterpret_cast<const char*>(sqlite3_column_text(k, 0))] = {
          (kat == "1" || kat == "2") ? sqlite3_column_int64(k, 2) : 0, 0};
    }
    sqlite3_finalize(k);
    auto add = [&](const unsigned char* K, int64_t V) {
      if (!K || V == 0) return;
      auto it = sums.find(reinterpret_cast<const char*>(K));
      if (it == sums.end()) return;
      it->second.first += V;
      ++it->second.second;
    };
    sqlite3_stmt* j = db.Prepare(
        "SELECT SKto, HKto, Betrag, MwstBetr, MwstSKto, MwstHKto, MwSt FROM Journal ORDER BY Datum, Ref");
    sqlite3_stmt* m = db.Prepare("SELECT Kat, Typ, Satz, Kto FROM Mwst WHERE Code=?");
    while (sqlite3_step(j) == SQLITE_ROW) {
      const int64_t b = sqlite3_column_int64(j, 2), v = sqlite3_column_int64(j, 3);
      if (sqlite3_column_type(j, 6) != SQLITE_NULL && sqlite3_column_bytes(j, 6) > 0) {
        // The VAT code is read again, as the recompute checks every VAT part.
        sqlite3_bind_text(m, 1, reinterpret_cast<const char*>(sqlite3_column_text(j, 6)), -1, SQLITE_TRANSIENT);
        Row(m);
        sqlite3_reset(m);
      }
      add(sqlite3_column_text(j, 0), b);
      add(sqlite3_column_text(j, 1), -b);
      add(sqlite3_column_text(j, 4), v);
      add(sqlite3_column_text(j, 5), -v);
    }
    sqlite3_finalize(j);
    sqlite3_finalize(m);
    sqlite3_stmt* w = db.Prepare("UPDATE Konto SET Betre=?, Anz=? WHERE KtoNr=?");
    for (const auto& [kto, s] : sums) {
      sqlite3_bind_int64(w, 1, s.first);
      sqlite3_bind_int64(w, 2, s.second);
      sqlite3_bind_text(w, 3, kto.c_str(), -1, SQLITE_TRANSIENT);
      db.Step(w);
    }
    sqlite3_finalize(w);
    db.Exec("COMMIT");
    State.PauseTiming();
    if (SqliteLedgerSum(db) != 0) Fail("sqlite recompute lost balances");
    State.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(PostOurs)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PostOursChart)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PostOursGrids)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PostSqlite)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RecomputeOurs)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(RecomputeSqlite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
