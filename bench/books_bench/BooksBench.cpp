// The books' table exchange on journal-like rows, beside SQLite and beside
// plain file input and output.
//   ImportLines:   50,000 lines "Nr;Datum;Text;Betrag;SKto;HKto;Kst" go into
//                  an engine table through DBImportLines, which posts each
//                  row on its own (one commit a row); SQLite splits the same
//                  lines and runs a prepared INSERT for each in autocommit
//                  mode (one commit a row), in locking mode NORMAL as our
//                  database is open shared: each commit on either side takes
//                  its locks, writes a journal file and removes it.
//   CopyKeyed/N:   DBCopyTable of N rows from a client dataset into an engine
//                  table holding the same N keys, by the key "KtoNr" (a
//                  unique index): every row is found, edited and posted. The
//                  time per row must not grow with N.
//   ClientSave / ClientLoad: a client dataset of the 50,000 journal rows
//                  saved to and loaded from its file, beside PlainWrite /
//                  PlainRead of the same bytes (written whole under a
//                  temporary name, synced and renamed, the folder synced, as
//                  the save does; read whole
//                  into a buffer of the file's size). A load takes new
//                  memory for the records while the old ones stand and then
//                  lets go of those; so does the plain read with its
//                  buffers. Both take two untimed turns first: the memory a
//                  process first takes from the system costs page faults
//                  whose price depends on the machine (tens of microseconds
//                  each on a virtual one), and spread over iteration counts
//                  that differ between the two and from one repetition to
//                  the next, it would hide the work that is compared.
//   ClientScan / ClientEdit: the loaded client dataset walked from the first
//                  record to the last reading its texts and amounts, and
//                  every record edited (a new text and amount) and posted;
//                  the in-memory rows' layout shows in both.
//
// Like for like: pages of 4,096 bytes and a page cache of 1,000 pages on
// both engines; commits go through a rollback journal on disk that neither
// syncs (SQLite journal_mode=DELETE, synchronous=OFF; ours switched off by
// NoDiskSyncs.cpp), so that the figures show the work and not the disk.
// Every run is checked outside the timing; a wrong result stops it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data/books/TableExchange.h"
#include "bench/EngineBench.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/db/ClientDataSet.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/File.h"
#include "platform/os/Locale.h"

using namespace quvbench;

namespace {

constexpr int32_t kImportRows = 50000;
constexpr int32_t kPageSize = 4096;
constexpr int32_t kCachePages = 1000;

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

std::string ImportText() {
  std::string text = "Nr;Datum;Text;Betrag;SKto;HKto;Kst\r\n";
  char line[200];
  for (int32_t i = 0; i < kImportRows; ++i) {
    std::snprintf(line, sizeof line, "%d;%02d.%02d.2024;Buchung %d Miete und Nebenkosten;%d,%02d;%d;%d;%d\r\n", i,
                  i % 28 + 1, i % 12 + 1, i, i % 5000, i % 100, 1000 + i % 300, 8000 + i % 50, i % 20);
    text += line;
  }
  return text;
}

// An engine with its windows answered headless and a database of its own.
class TEngine {
public:
  TEngine() { CreateAndOpenDatabase(FDb, "Bench", FFolder + "/bench.quv", kPageSize); }
  ~TEngine() {
    FTables.clear();
    FDb.Close();
    RemoveFolder(FFolder, "bench.quv");
  }

  // Table Name made anew with the columns (and a unique index on Key).
  vlm::TVLMTable& Table(const std::string& Name,
                        const std::vector<std::tuple<const char*, vlm::TVLMAdvancedFieldType, int32_t>>& Columns,
                        const std::string& Key = {}) {
    FTables.clear();
    {
      vlm::TVLMTable t;
      t.SetDatabaseName("Bench");
      t.SetTableName(Name);
      if (t.Exists()) t.DeleteTable();
      for (const auto& [name, type, size] : Columns) t.AdvFieldDefs().Add(name, type, size);
      if (!Key.empty()) t.AdvIndexDefs().Add(Key, Key, vlm::ixUnique);
      t.CreateTable();
    }
    auto t = std::make_unique<vlm::TVLMTable>();
    t->SetDatabaseName("Bench");
    t->SetTableName(Name);
    t->Open();
    FTables.push_back(std::move(t));
    return *FTables.back();
  }

private:
  // Table filters and searches are parsed by the SQL layer.
  vlm::TVLMSQLEngineScope FEngine;
  vlm::TVLMHeadlessWindows FWindows;
  vlm::TVLMEngineWindowsScope FWindowsScope{FWindows};
  std::string FFolder = TempFolder("booksbench");
  vlm::TVLMDatabase FDb;
  std::vector<std::unique_ptr<vlm::TVLMTable>> FTables;
};

TEngine& Engine() {
  static TEngine engine;
  return engine;
}

const std::vector<std::tuple<const char*, vlm::TVLMAdvancedFieldType, int32_t>> kJournal = {
    {"Id", vlm::aftAutoInc, 0},  {"Nr", vlm::aftInteger, 0},   {"Datum", vlm::aftDate, 0},
    {"Text", vlm::aftString, 255}, {"Betrag", vlm::aftCurrency, 0}, {"SKto", vlm::aftString, 12},
    {"HKto", vlm::aftString, 12}, {"Kst", vlm::aftString, 12},
};

// ------------------------------------------------------------ line import

void ImportLinesOurs(benchmark::State& State) {
  const std::string text = ImportText();
  for (auto _ : State) {
    State.PauseTiming();
    vlm::TVLMTable& t = Engine().Table("Journal", kJournal);
    State.ResumeTiming();
    const int32_t rows = quv::DBImportLines(text, &t);
    State.PauseTiming();
    if (rows != kImportRows || t.RecordCount() != kImportRows) Fail("import lost rows");
    State.ResumeTiming();
  }
  State.counters["rows"] = kImportRows;
}

int64_t SqliteRowCount(TSqliteDb& Db, const std::string& Table) {
  sqlite3_stmt* count = Db.Prepare(("SELECT count(*) FROM " + Table).c_str());
  const int64_t rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
  sqlite3_finalize(count);
  return rows;
}

void ImportLinesSqlite(benchmark::State& State) {
  const std::string text = ImportText();
  const std::string folder = TempFolder("booksbench");
  for (auto _ : State) {
    State.PauseTiming();
    std::remove((folder + "/bench.sqlite").c_str());
    // Locking mode NORMAL: the books open their database shared, so each of
    // our commits takes and lets go of its locks and removes its journal;
    // in EXCLUSIVE mode SQLite keeps its locks and its journal file between
    // commits and skips that work.
    auto db = std::make_unique<TSqliteDb>(folder + "/bench.sqlite", kPageSize, kCachePages, false);
    db->Exec("CREATE TABLE Journal (Id INTEGER PRIMARY KEY, Nr INTEGER, Datum DATE, Text VARCHAR(255), "
             "Betrag NUMERIC, SKto VARCHAR(12), HKto VARCHAR(12), Kst VARCHAR(12))");
    sqlite3_stmt* insert = db->Prepare("INSERT INTO Journal (Nr, Datum, Text, Betrag, SKto, HKto, Kst) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?)");
    State.ResumeTiming();
    size_t at = text.find("\r\n") + 2;
    int32_t rows = 0;
    while (at < text.size()) {
      const size_t end = text.find("\r\n", at);
      const std::string_view line(text.data() + at, end - at);
      size_t from = 0;
      for (int c = 1; c <= 7; ++c) {
        const size_t sep = line.find(';', from);
        const std::string_view v = line.substr(from, sep == std::string_view::npos ? std::string_view::npos : sep - from);
        if (c == 1) {
          sqlite3_bind_int64(insert, c, std::stoll(std::string(v)));
        } else if (c == 4) {
          std::string amount(v);
          amount[amount.find(',')] = '.';
          sqlite3_bind_double(insert, c, std::stod(amount));
        } else {
          sqlite3_bind_text(insert, c, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        }
        from = sep + 1;
      }
      db->Step(insert);
      ++rows;
      at = end + 2;
    }
    State.PauseTiming();
    sqlite3_finalize(insert);
    if (rows != kImportRows || SqliteRowCount(*db, "Journal") != kImportRows) Fail("sqlite import lost rows");
    db.reset();
    State.ResumeTiming();
  }
  RemoveFolder(folder, "bench.sqlite");
  State.counters["rows"] = kImportRows;
}

// ------------------------------------------------------------ keyed copy

void CopyKeyed(benchmark::State& State) {
  const auto n = static_cast<int32_t>(State.range(0));
  const std::vector<std::tuple<const char*, vlm::TVLMAdvancedFieldType, int32_t>> konto = {
      {"KtoNr", vlm::aftString, 12}, {"Bezeichnung", vlm::aftString, 60}, {"Anz", vlm::aftInteger, 0}};
  plat::db::TClientDataSet source;
  source.FieldDefs().Add("KtoNr", plat::db::ftString, 12);
  source.FieldDefs().Add("Bezeichnung", plat::db::ftString, 60);
  source.FieldDefs().Add("Anz", plat::db::ftInteger);
  source.CreateDataSet();
  for (int32_t i = 0; i < n; ++i)
    source.AppendRecord({plat::os::Variant(std::to_string(100000 + i * 7 % n)), plat::os::Variant("neu"),
                         plat::os::Variant(i)});
  for (auto _ : State) {
    State.PauseTiming();
    vlm::TVLMTable& target = Engine().Table("Konto", konto, "KtoNr");
    for (int32_t i = 0; i < n; ++i)
      target.AppendRecord({plat::os::Variant(std::to_string(100000 + i)), plat::os::Variant("alt"), plat::os::Variant(0)});
    State.ResumeTiming();
    const int32_t posted = quv::DBCopyTable(&source, &target, "", "KtoNr");
    State.PauseTiming();
    if (posted != n || target.RecordCount() != n || quv::DBLookup(&target, std::to_string(100000 + n / 2)) != "neu")
      Fail("keyed copy went wrong");
    State.ResumeTiming();
  }
  State.counters["per_row"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ------------------------------------------------------------ client dataset file

plat::db::TClientDataSet& JournalClient() {
  static plat::db::TClientDataSet ds;
  if (!ds.Active()) {
    vlm::TVLMTable& t = Engine().Table("Journal", kJournal);
    quv::DBImportLines(ImportText(), &t);
    quv::DBCopyFieldDefs(&t, &ds);
    ds.CreateDataSet();
    if (quv::DBCopyTable(&t, &ds) != kImportRows) Fail("journal copy");
  }
  return ds;
}

// The client dataset's files, removed with their folder at the end.
const std::string& Folder() {
  static const struct TFiles {
    std::string Path = TempFolder("booksbench");
    ~TFiles() {
      for (const char* name : {"/j.cds", "/plain.bin"}) std::remove((Path + name).c_str());
      std::remove(Path.c_str());
    }
  } files;
  return files.Path;
}

void ClientSave(benchmark::State& State) {
  plat::db::TClientDataSet& ds = JournalClient();
  const std::string file = Folder() + "/j.cds";
  for (auto _ : State) ds.SaveToFile(file);
  std::string bytes;
  plat::os::ReadFileBytes(file, bytes);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}

void ClientLoad(benchmark::State& State) {
  const std::string file = Folder() + "/j.cds";
  JournalClient().SaveToFile(file);
  plat::db::TClientDataSet ds;
  const auto load = [&] {
    ds.LoadFromFile(file);
    if (ds.RecordCount() != kImportRows) Fail("load lost rows");
  };
  load();
  load();
  for (auto _ : State) load();
  std::string bytes;
  plat::os::ReadFileBytes(file, bytes);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}

void ClientScan(benchmark::State& State) {
  plat::db::TClientDataSet& ds = JournalClient();
  plat::db::TField& text = ds.FieldByName("Text");
  plat::db::TField& amount = ds.FieldByName("Betrag");
  plat::db::TField& account = ds.FieldByName("SKto");
  for (auto _ : State) {
    size_t chars = 0;
    double sum = 0;
    int32_t rows = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      chars += text.AsString().size() + account.AsString().size();
      sum += amount.AsFloat();
      ++rows;
    }
    State.PauseTiming();
    if (rows != kImportRows || chars == 0 || sum <= 0) Fail("scan lost rows");
    State.ResumeTiming();
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * kImportRows);
}

void ClientEdit(benchmark::State& State) {
  const std::string file = Folder() + "/j.cds";
  JournalClient().SaveToFile(file);
  plat::db::TClientDataSet ds;
  ds.LoadFromFile(file);
  plat::db::TField& text = ds.FieldByName("Text");
  plat::db::TField& amount = ds.FieldByName("Betrag");
  int32_t round = 0;
  for (auto _ : State) {
    ++round;
    const std::string suffix = " Runde " + std::to_string(round);
    int32_t rows = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      ds.Edit();
      text.SetAsString("Buchung " + std::to_string(rows) + suffix);
      amount.SetAsFloat(rows * 0.5 + round);
      ds.Post();
      ++rows;
    }
    State.PauseTiming();
    ds.Last();
    if (rows != kImportRows || text.AsString() != "Buchung " + std::to_string(rows - 1) + suffix) Fail("edit went wrong");
    State.ResumeTiming();
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * kImportRows);
}

void PlainWrite(benchmark::State& State) {
  const std::string file = Folder() + "/j.cds";
  JournalClient().SaveToFile(file);
  std::string bytes;
  plat::os::ReadFileBytes(file, bytes);
  const std::string plain = Folder() + "/plain.bin";
  for (auto _ : State) plat::os::SaveFileAtomic(plain, bytes);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}

void PlainRead(benchmark::State& State) {
  const std::string file = Folder() + "/j.cds";
  JournalClient().SaveToFile(file);
  std::string bytes;
  plat::os::ReadFileBytes(file, bytes);
  const size_t size = bytes.size();
  const auto read = [&] {
    std::string next;
    next.reserve(size);
    plat::os::ReadFileBytes(file, next);
    if (next.size() != size) Fail("read lost bytes");
    bytes.swap(next);  // the previous read's bytes go now
    benchmark::DoNotOptimize(bytes.data());
  };
  read();
  read();
  for (auto _ : State) read();
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(ImportLinesOurs)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ImportLinesSqlite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(CopyKeyed)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ClientSave)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientScan)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientEdit)->Unit(benchmark::kMillisecond);


