// Compacting a books-like file beside SQLite's VACUUM of the same data.
//
// Table Journal: ID (autoincrement), Datum (date), Ref (integer), Konto and
// Gegen (text of 10), Betrag (currency), Text (text of 40), with three
// indexes (Datum, Ref, Konto), 1,000,000 postings; a tenth of them is deleted
// before the compaction so that both files have free space to give back.
// Ours: TVLMDatabase::CompactDatabase, which builds a new file beside the old
// one, copies every table into it row by row through the cursors (columns
// copied as stored, each table in one batch of the storage layer; the keys
// of the three indexes are kept until the table is complete, then sorted
// and laid down from the bottom up) and moves the new file over the old
// one. SQLite: VACUUM, which builds the new content in a temporary database
// (its indexes from sorted keys) and copies it back. Both files use pages of
// 4,096 bytes and a cache of 1,000 pages; both run with a rollback journal
// that neither side syncs (NoDiskSyncs.cpp, synchronous=OFF). The rows,
// their sum and the file shrinking are checked after each run, outside the
// timing. The rate is the size of the file before the compaction divided by
// the time.
//
// Under callgrind (--collect-atstart=no) only the compaction or VACUUM
// itself is counted, not the making of the files or the checks.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/CallgrindCount.h"
#include "bench/EngineBench.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMLocalSession.h"
#include "engine/components/VLMMain.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int64_t kRows = 1000000;
constexpr int32_t kPageSize = 4096;
constexpr int32_t kCachePages = 1000;

// Field numbers of Journal.
constexpr int32_t kID = 0, kDatum = 1, kRef = 2, kKonto = 3, kGegen = 4, kBetrag = 5, kText = 6;

bool Deleted(int64_t i) { return i % 10 == 3; }
int64_t Amount(int64_t i) { return (i * 7919) % 1000000 * 100; }
int32_t Day(int64_t i) { return 45000 + static_cast<int32_t>(i % 365); }
void Account(int64_t i, int64_t Mod, char (&Out)[11]) {
  std::memset(Out, 0, sizeof Out);
  std::snprintf(Out, sizeof Out, "%lld", static_cast<long long>(1000 + i % Mod));
}
void Text(int64_t i, char (&Out)[41]) {
  std::memset(Out, 0, sizeof Out);
  std::snprintf(Out, sizeof Out, "Buchung %lld Rechnung %lld", static_cast<long long>(i),
                static_cast<long long>(i * 31 % 100000));
}

int64_t ExpectedSum() {
  int64_t sum = 0;
  for (int64_t i = 0; i < kRows; ++i)
    if (!Deleted(i)) sum += Amount(i);
  return sum;
}

// Each iteration compacts a fresh copy of Master at Path with Compact (timed),
// then checks outside the timing that the file shrank and that Check finds
// every row. The rate is the size before divided by the time.
template <class FCompact, class FCheck>
void MeasureCompaction(benchmark::State& State, const std::string& Master, const std::string& Path,
                       FCompact&& Compact, FCheck&& Check, const char* Label) {
  const auto before = std::filesystem::file_size(Master);
  double seconds = 0;
  for (auto _ : State) {
    State.PauseTiming();
    std::filesystem::copy_file(Master, Path, std::filesystem::copy_options::overwrite_existing);
    State.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    QUV_COUNT_ON();
    Compact();
    QUV_COUNT_OFF();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    State.PauseTiming();
    if (std::filesystem::file_size(Path) >= before) throw std::runtime_error("the file did not shrink");
    Check();
    State.ResumeTiming();
  }
  State.counters["MB/s"] = static_cast<double>(before) * static_cast<double>(State.iterations()) / 1e6 / seconds;
  State.counters["MB before"] = static_cast<double>(before) / 1e6;
  State.counters["MB after"] = static_cast<double>(std::filesystem::file_size(Path)) / 1e6;
  State.SetLabel(Label);
}

// ------------------------------------------------------------------ ours

void SetInt(TVLMLocalCursor& C, int32_t Field, int64_t Value) {
  TVLMVariant v;
  v.SetAsInt64(Value);
  C.SetFieldValue(v, Field, false);
}
void SetText(TVLMLocalCursor& C, int32_t Field, const char* Value) {
  TVLMVariant v;
  v.SetAsAnsiString(Value);
  C.SetFieldValue(v, Field, false);
}
int64_t GetInt(TVLMLocalCursor& C, int32_t Field) {
  TVLMVariant v;
  C.GetFieldValue(v, Field, false);
  return v.AsInt64();
}

// Reads a record as a dataset does: its address goes into the bookmark.
bool Read(TVLMLocalCursor& C, TVLMGetRecordMode Mode) {
  if (C.GetRecordBuffer(Mode) != grrOK) return false;
  std::memcpy(C.CurrentRecordBuffer + C.BookmarkOffset, &C.CurrentRecordID, 6);
  C.CurrentRecordBuffer[C.BookmarkOffset + 6] = 0;
  return true;
}

void OpenJournal(TVLMLocalCursor& C, TVLMBaseSession* Session) {
  TVLMFieldDefs f;
  TVLMIndexDefs i;
  TVLMConstraintDefs c;
  C.Session = Session;
  C.TableName = "Journal";
  C.OpenTableByFieldDefs(f, i, c);
  C.InternalInitFieldDefs();
  C.CurrentRecordBuffer = C.AllocateRecordBuffer();
  C.EditRecordBuffer = C.AllocateRecordBuffer();
}

void CloseJournal(TVLMLocalCursor& C) {
  C.FreeRecordBuffer(C.CurrentRecordBuffer);
  C.FreeRecordBuffer(C.EditRecordBuffer);
  C.CloseTable();
}

// Writes the books file: every posting, then the deletions, each in one
// transaction.
void MakeOurs(const std::string& Path) {
  NewLocalSession(Path)->CreateDatabase();
  auto session = NewLocalSession(Path);
  session->SetConnected(true);
  {
    TVLMFieldDefs fields;
    AddField(fields, "ID", aftAutoInc, 0);
    AddField(fields, "Datum", aftDate, 0);
    AddField(fields, "Ref", aftInteger, 0);
    AddField(fields, "Konto", aftString, 10);
    AddField(fields, "Gegen", aftString, 10);
    AddField(fields, "Betrag", aftCurrency, 0);
    AddField(fields, "Text", aftString, 40);
    TVLMIndexDefs indexes;
    const char* names[][2] = {{"IX_Datum", "Datum"}, {"IX_Ref", "Ref"}, {"IX_Konto", "Konto"}};
    for (auto& n : names) {
      TVLMIndexDef* index = indexes.AddCreated();
      index->Name = n[0];
      index->AssignByNames({n[1]}, {""}, {""});
    }
    TVLMConstraintDefs constraints;
    TVLMLocalCursor creator;
    creator.Session = session.get();
    creator.TableName = "Journal";
    creator.CreateTable(fields, indexes, constraints);
  }
  TVLMLocalCursor c;
  OpenJournal(c, session.get());
  session->StartTransaction();
  char konto[11], gegen[11];
  char text[41];
  for (int64_t i = 0; i < kRows; ++i) {
    c.InternalInsert();
    c.InternalInitRecord(c.CurrentRecordBuffer, true);
    SetInt(c, kDatum, Day(i));
    SetInt(c, kRef, i);
    Account(i, 500, konto);
    Account(i * 13, 700, gegen);
    SetText(c, kKonto, konto);
    SetText(c, kGegen, gegen);
    TVLMVariant betrag;
    betrag.SetAsInt64(Amount(i));
    c.SetFieldValue(betrag, kBetrag, false);
    Text(i, text);
    SetText(c, kText, text);
    c.InternalPost(true);
    if (c.ErrorCode != 0) throw std::runtime_error("insert");
  }
  session->Commit(true);
  session->StartTransaction();
  c.InternalFirst();
  // After a delete the cursor stands on the next record, as a dataset reads
  // it then.
  int64_t i = 0;
  for (bool more = Read(c, grmNext); more;) {
    if (Deleted(i++)) {
      c.InternalDelete();
      if (c.ErrorCode != 0) throw std::runtime_error("delete");
      more = !c.FirstPosition && Read(c, grmCurrent);
    } else {
      more = Read(c, grmNext);
    }
  }
  session->Commit(true);
  CloseJournal(c);
  session->SetConnected(false);
}

void CheckOurs(const std::string& Path) {
  auto session = NewLocalSession(Path);
  session->SetConnected(true);
  TVLMLocalCursor c;
  OpenJournal(c, session.get());
  int64_t count = 0, sum = 0;
  c.InternalFirst();
  while (Read(c, grmNext)) {
    ++count;
    TVLMVariant v;
    c.GetFieldValue(v, kBetrag, false);
    sum += v.AsInt64();
  }
  CloseJournal(c);
  session->SetConnected(false);
  if (count != kRows - kRows / 10 || sum != ExpectedSum()) throw std::runtime_error("ours: rows differ");
}

void BM_CompactOurs(benchmark::State& State) {
  StartEngine();
  const std::string folder = TempFolder("rebuild");
  const std::string path = folder + "/books.quv";
  const std::string master = folder + "/master.quv";
  MakeOurs(master);
  MeasureCompaction(
      State, master, path,
      [&] {
        TVLMDatabase db;
        db.SetDatabaseName("Books");
        db.SetDatabaseFileName(path);
        db.SetSilentMode(true);
        if (!db.CompactDatabase()) throw std::runtime_error("compact");
      },
      [&] { CheckOurs(path); }, "ours: CompactDatabase, 4096-byte pages, 1000-page cache, no syncs");
  std::filesystem::remove(master);
  RemoveFolder(folder, "books.quv");
  StopEngine();
}

// ---------------------------------------------------------------- SQLite

void MakeSqlite(const std::string& Path) {
  TSqliteDb db(Path, kPageSize, kCachePages, true);
  db.Exec(
      "CREATE TABLE Journal (ID INTEGER PRIMARY KEY AUTOINCREMENT, Datum INTEGER, Ref INTEGER, Konto TEXT, "
      "Gegen TEXT, Betrag INTEGER, Text TEXT)");
  db.Exec("CREATE INDEX IX_Datum ON Journal(Datum)");
  db.Exec("CREATE INDEX IX_Ref ON Journal(Ref)");
  db.Exec("CREATE INDEX IX_Konto ON Journal(Konto)");
  db.Exec("BEGIN");
  sqlite3_stmt* st = db.Prepare("INSERT INTO Journal (Datum, Ref, Konto, Gegen, Betrag, Text) VALUES (?,?,?,?,?,?)");
  char konto[11], gegen[11];
  char text[41];
  for (int64_t i = 0; i < kRows; ++i) {
    Account(i, 500, konto);
    Account(i * 13, 700, gegen);
    Text(i, text);
    sqlite3_bind_int(st, 1, Day(i));
    sqlite3_bind_int64(st, 2, i);
    sqlite3_bind_text(st, 3, konto, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, gegen, -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 5, Amount(i));
    sqlite3_bind_text(st, 6, text, -1, SQLITE_STATIC);
    db.Step(st);
  }
  sqlite3_finalize(st);
  db.Exec("COMMIT");
  db.Exec("DELETE FROM Journal WHERE (ID - 1) % 10 = 3");
}

void CheckSqlite(const std::string& Path) {
  TSqliteDb db(Path, kPageSize, kCachePages, false);
  sqlite3_stmt* st = db.Prepare("SELECT count(*), sum(Betrag) FROM Journal");
  if (sqlite3_step(st) != SQLITE_ROW) throw std::runtime_error("sqlite check");
  const int64_t count = sqlite3_column_int64(st, 0), sum = sqlite3_column_int64(st, 1);
  sqlite3_finalize(st);
  if (count != kRows - kRows / 10 || sum != ExpectedSum()) throw std::runtime_error("sqlite: rows differ");
}

void BM_VacuumSqlite(benchmark::State& State) {
  const std::string folder = TempFolder("vacuum");
  const std::string path = folder + "/books.db";
  const std::string master = folder + "/master.db";
  MakeSqlite(master);
  MeasureCompaction(
      State, master, path, [&] { TSqliteDb(path, kPageSize, kCachePages, true).Exec("VACUUM"); },
      [&] { CheckSqlite(path); },
      "SQLite: VACUUM, page_size=4096, cache_size=1000, journal_mode=DELETE, synchronous=OFF");
  std::filesystem::remove(master);
  RemoveFolder(folder, "books.db");
}

}  // namespace

BENCHMARK(BM_CompactOurs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VacuumSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);
