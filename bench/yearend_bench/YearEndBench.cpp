// The close of a year, beside SQLite doing the same work.
//   CloseOurs:   books of 50,000 postings and 2,000 accounts closed as the
//                dialog closes them (copy kept, postings made final): the
//                books opened exclusively, copied under a temporary name,
//                the copy's postings made final in one transaction, the
//                copy renamed into place, the books opened again and, in one
//                transaction, the client row, "delete from Journal" and the
//                roll of the accounts (two statements: the balance sheet
//                carried, the others set to 0), then opened for everyone.
//   CloseSqlite: the same books in SQLite: a plain copy of the file, the
//                copy's postings made final in one transaction, then the
//                client row, the delete and the roll of the accounts by the
//                same two statements in one transaction.
//   CloseCopyAndSqlite: the floor the close is held to: a plain copy of our
//                books file (made and synced as the close makes its copy),
//                plus SQLite running the same statements (postings made
//                final, client row, delete, roll) in one transaction.
// Like for like: both write a rollback journal on disk that neither syncs
// (SQLite synchronous=OFF; ours switched off by NoDiskSyncs.cpp). Our file
// copy still syncs the copy before it renames it, as it must. Every run is
// checked outside the timing; a wrong result stops it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "app/data/books/YearEnd.h"
#include "app/data/services/Files.h"
#include "bench/EngineBench.h"
#include "bench/BooksEngine.h"
#include "bench/SqliteBench.h"

namespace {

namespace fs = std::filesystem;
using plat::os::Variant;

constexpr int32_t kPostings = 50000;
constexpr int32_t kAccounts = 2000;

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

const std::string& Folder() {
  static const std::string folder = quvbench::TempFolder("yearendbench");
  return folder;
}

quvbench::TBooksEngine& Engine() { return quvbench::BooksEngine(); }

// The accounts beyond the sample's six: half balance sheet (carried), half
// income statement; number, sort key, category, balance and second budget.
struct TAccountRow {
  std::string KtoNr, Id, Kat;
  int64_t Betre, Betrbz;
};

TAccountRow AccountRow(int32_t A, std::mt19937& R) {
  char nr[16];
  const bool sheet = A % 2 == 0;
  if (sheet) std::snprintf(nr, sizeof nr, "1%03d.%02d", A / 200, A / 2 % 100);
  else std::snprintf(nr, sizeof nr, "%04d.3%03d", 100 + A / 2000, A / 2 % 1000);
  return {nr, std::string(sheet ? "1" : "2") + nr, sheet ? "1" : "3", static_cast<int64_t>(R() % 10000000),
          static_cast<int64_t>(R() % 1000000)};
}

// A posting row: Ref, day in 2024, accounts, amount in 1/10000.
struct TPostingRow {
  int32_t Ref;
  double Datum;
  const char *SKto, *HKto;
  int64_t Betrag;
};

TPostingRow PostingRow(int32_t I, std::mt19937& R) {
  const char* const accounts[] = {quv::kKtoBank, quv::kKtoCapital, quv::kKtoVat, quv::kKtoExpense, quv::kKtoRevenue};
  const uint32_t s = R() % 5, h = (s + 1 + R() % 4) % 5;
  return {I + 1, 45292.0 + I * 366 / kPostings, accounts[s], accounts[h], static_cast<int64_t>(1 + R() % 9999999) * 100};
}

// ------------------------------------------------------------------------ ours

// The sample books with the accounts and postings written past the rules, in
// one transaction each.
const std::string& OurBase() {
  static const std::string base = [] {
    Engine();
    const std::string file = Folder() + "/base.quv";
    {
      quv::Tdbm dbm;
      quv::MakeSampleBooks(dbm, file);
      dbm.VlmDatabase1->Close();
    }
    vlm::TVLMDatabase db;
    db.SetDatabaseName("Bulk");
    db.SetDatabaseFileName(file);
    db.Open();
    vlm::TVLMTable konto, journal;
    for (vlm::TVLMTable* t : {&konto, &journal}) t->SetDatabaseName("Bulk");
    konto.SetTableName("Konto");
    journal.SetTableName("Journal");
    konto.Open();
    journal.Open();
    std::mt19937 rng(2024);
    db.StartTransaction();
    for (int32_t a = 0; a < kAccounts - 6; ++a) {
      const TAccountRow r = AccountRow(a, rng);
      konto.Append();
      konto.FieldByName("Id").SetAsString(r.Id);
      konto.FieldByName("KtoNr").SetAsString(r.KtoNr);
      konto.FieldByName("Kat").SetAsString(r.Kat);
      konto.FieldByName("Art").SetAsString("1");
      konto.FieldByName("Betre").SetAsCurrency(static_cast<double>(r.Betre) / 10000.0);
      konto.FieldByName("Betrbz").SetAsCurrency(static_cast<double>(r.Betrbz) / 10000.0);
      konto.Post();
    }
    db.Commit(false);
    db.StartTransaction();
    for (int32_t i = 0; i < kPostings; ++i) {
      const TPostingRow p = PostingRow(i, rng);
      journal.Append();
      journal.FieldByName("Ref").SetAsInteger(p.Ref);
      journal.FieldByName("Datum").SetAsDateTime(p.Datum);
      journal.FieldByName("Status").SetAsString("0");
      journal.FieldByName("SKto").SetAsString(p.SKto);
      journal.FieldByName("HKto").SetAsString(p.HKto);
      journal.FieldByName("Beleg").SetAsString(std::to_string(p.Ref));
      journal.FieldByName("Betrag").SetAsCurrency(static_cast<double>(p.Betrag) / 10000.0);
      journal.FieldByName("Text").SetAsString("Buchung " + std::to_string(p.Ref));
      journal.Post();
    }
    db.Commit(false);
    journal.Close();
    konto.Close();
    db.Close();
    return file;
  }();
  return base;
}

void CloseOurs(benchmark::State& State) {
  const std::string base = OurBase();
  int run = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const std::string folder = Folder() + "/ours" + std::to_string(++run);
    fs::create_directory(folder);
    const std::string file = folder + "/buch.quv";
    fs::copy_file(base, file);
    auto dbm = std::make_unique<quv::Tdbm>();
    dbm->VlmDatabase1->SetDatabaseFileName(file);
    if (!dbm->DBOpen(false)) Fail("cannot open the books");
    quv::TYearEnd ye(*dbm);
    const quv::TNeuPlan plan = ye.Plan();
    Engine().Ui.Clear();
    Engine().Ui.Type("ja").Ok();
    State.ResumeTiming();
    const bool closed = ye.Run(plan, {plan.Datum, plan.Date, plan.Beleg, true, true});
    State.PauseTiming();
    if (!closed || dbm->getCount("Journal", "") != 0 ||
        dbm->getInt("select count(*) from Konto where Anz<>0 or Betrvj<>0") < kAccounts / 2)
      Fail("the close did not roll the books");
    dbm.reset();
    {
      quv::Tdbm copy;
      copy.VlmDatabase1->SetDatabaseFileName(folder + "/buch_2024.quv");
      if (!copy.DBOpen(false) || copy.getCount("Journal", "Status='1'") != kPostings) Fail("the copy is not whole");
    }
    fs::remove_all(folder);
    State.ResumeTiming();
  }
}

// ---------------------------------------------------------------------- SQLite

const char* const kSchema =
    "CREATE TABLE Mandant (Datum REAL, Date REAL, Beleg INTEGER);"
    "INSERT INTO Mandant VALUES (45292, 45657, 1);"
    "CREATE TABLE Konto (Id TEXT PRIMARY KEY, KtoNr TEXT, Kat TEXT, Art TEXT, Betra INTEGER, Betre INTEGER, "
    "Betrvj INTEGER, Betrb INTEGER, Betrbz INTEGER, Anz INTEGER);"
    "CREATE INDEX KtoNr ON Konto (KtoNr);"
    "CREATE TABLE Journal (Id INTEGER PRIMARY KEY, Ref INTEGER NOT NULL, Datum REAL NOT NULL, Status TEXT, "
    "SKto TEXT, HKto TEXT, Beleg TEXT, Betrag INTEGER NOT NULL, Text TEXT);"
    "CREATE INDEX Journal_Datum ON Journal (Datum, Ref);"
    "CREATE INDEX JouRef ON Journal (Ref);";

const std::string& SqliteBase() {
  static const std::string base = [] {
    const std::string file = Folder() + "/base.db";
    quvbench::TSqliteDb db(file, 4096, 1000, false);
    db.Exec(kSchema);
    db.Exec("BEGIN");
    db.Exec("INSERT INTO Konto VALUES ('11000','1000','1','1',50000000,50000000,50000000,0,0,0),"
            "('12000','2000','2','1',-50000000,-50000000,-50000000,0,0,0),('12200','2200','2','1',0,0,0,0,0,0),"
            "('2E 0290.3100','E 0290.3100','3','1',0,0,0,0,0,0),('2R 0290.4100','R 0290.4100','4','1',0,0,0,0,0,0),"
            "('9*','*','9','1',0,0,0,0,0,0)");
    std::mt19937 rng(2024);
    sqlite3_stmt* k = db.Prepare("INSERT INTO Konto VALUES (?,?,?,'1',0,?,0,0,?,0)");
    for (int32_t a = 0; a < kAccounts - 6; ++a) {
      const TAccountRow r = AccountRow(a, rng);
      sqlite3_bind_text(k, 1, r.Id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(k, 2, r.KtoNr.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(k, 3, r.Kat.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(k, 4, r.Betre);
      sqlite3_bind_int64(k, 5, r.Betrbz);
      db.Step(k);
    }
    sqlite3_finalize(k);
    sqlite3_stmt* j = db.Prepare("INSERT INTO Journal (Ref, Datum, Status, SKto, HKto, Beleg, Betrag, Text) "
                                 "VALUES (?,?,'0',?,?,?,?,?)");
    for (int32_t i = 0; i < kPostings; ++i) {
      const TPostingRow p = PostingRow(i, rng);
      const std::string beleg = std::to_string(p.Ref), text = "Buchung " + beleg;
      sqlite3_bind_int(j, 1, p.Ref);
      sqlite3_bind_double(j, 2, p.Datum);
      sqlite3_bind_text(j, 3, p.SKto, -1, SQLITE_STATIC);
      sqlite3_bind_text(j, 4, p.HKto, -1, SQLITE_STATIC);
      sqlite3_bind_text(j, 5, beleg.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(j, 6, p.Betrag);
      sqlite3_bind_text(j, 7, text.c_str(), -1, SQLITE_TRANSIENT);
      db.Step(j);
    }
    sqlite3_finalize(j);
    db.Exec("COMMIT");
    return file;
  }();
  return base;
}

int64_t SqliteCount(quvbench::TSqliteDb& Db, const char* Sql) {
  sqlite3_stmt* st = Db.Prepare(Sql);
  if (sqlite3_step(st) != SQLITE_ROW) Fail("no count");
  const int64_t n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

const char* const kMarkFinal = "UPDATE Journal SET Status='1' WHERE Status<>'1'";

// The client row, the delete and the roll of the accounts.
void RollSqlite(quvbench::TSqliteDb& Db) {
  Db.Exec("UPDATE Mandant SET Datum=45658, Date=46022, Beleg=1");
  Db.Exec("DELETE FROM Journal");
  Db.Exec("UPDATE Konto SET Betrb=Betrbz, Betrvj=Betre, Betra=Betre, Anz=0 WHERE Art='1' AND (Kat='1' OR Kat='2')");
  Db.Exec("UPDATE Konto SET Betrb=Betrbz, Betrvj=Betre, Betra=0, Betre=0, Anz=0 "
          "WHERE NOT (Art='1' AND (Kat='1' OR Kat='2'))");
}

void CloseSqliteRun(const std::string& File, const std::string& Copy) {
  fs::copy_file(File, Copy);
  {
    quvbench::TSqliteDb copy(Copy, 4096, 1000, true);
    copy.Exec("BEGIN");
    copy.Exec(kMarkFinal);
    copy.Exec("COMMIT");
  }
  quvbench::TSqliteDb db(File, 4096, 1000, true);
  db.Exec("BEGIN");
  RollSqlite(db);
  db.Exec("COMMIT");
}

// Whether the books closed by SQLite lost no row: File's journal empty, and
// Copy (when given) holding every posting made final.
void CheckSqliteClose(const std::string& File, const std::string& Copy) {
  quvbench::TSqliteDb db(File, 4096, 1000, false);
  if (SqliteCount(db, "SELECT count(*) FROM Journal") != 0) Fail("sqlite close lost rows");
  if (Copy.empty()) return;
  quvbench::TSqliteDb kept(Copy, 4096, 1000, false);
  if (SqliteCount(kept, "SELECT count(*) FROM Journal WHERE Status='1'") != kPostings) Fail("sqlite close lost rows");
}

void CloseSqlite(benchmark::State& State) {
  const std::string base = SqliteBase();
  int run = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const std::string folder = Folder() + "/sqlite" + std::to_string(++run);
    fs::create_directory(folder);
    const std::string file = folder + "/buch.db", copy = folder + "/buch_2024.db";
    fs::copy_file(base, file);
    State.ResumeTiming();
    CloseSqliteRun(file, copy);
    State.PauseTiming();
    CheckSqliteClose(file, copy);
    fs::remove_all(folder);
    State.ResumeTiming();
  }
}

void CloseCopyAndSqlite(benchmark::State& State) {
  const std::string ours = OurBase(), base = SqliteBase();
  int run = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const std::string folder = Folder() + "/reference" + std::to_string(++run);
    fs::create_directory(folder);
    const std::string file = folder + "/buch.db", copy = folder + "/buch_2024.quv";
    fs::copy_file(base, file);
    State.ResumeTiming();
    if (!quv::CopyFileLZ(ours, copy)) Fail("no copy");
    {
      quvbench::TSqliteDb db(file, 4096, 1000, true);
      db.Exec("BEGIN");
      db.Exec(kMarkFinal);
      if (db.Changes() != kPostings) Fail("sqlite did not mark every posting");
      RollSqlite(db);
      db.Exec("COMMIT");
    }
    State.PauseTiming();
    if (fs::file_size(copy) != fs::file_size(ours)) Fail("the copy is not whole");
    CheckSqliteClose(file, "");
    fs::remove_all(folder);
    State.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(CloseOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CloseSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CloseCopyAndSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
