// Grouping, joins, TOP and subqueries through the SQL layer beside SQLite on
// the same books-like data: postings (1,000,000 rows of PostingsBenchData.h
// with indexes on datum, soll and haben), accounts (Nr 1000 to 2999, the
// primary key, and Bezeichnung) and half_accounts (the even numbers only).
//   SumBySoll:      SUM(betrag) GROUP BY soll (400 groups).
//   JoinGroup:      accounts joined with postings on soll, GROUP BY account.
//   LeftJoinMonth:  the postings of March 2024 LEFT JOIN accounts on soll,
//                   every posting finding its account;
//   LeftJoinHalf:   the same against half_accounts: half the postings find
//                   none and get NULL.
//   Top10:          TOP 10 postings by betrag (no index fits it).
//   Exists:         the accounts with a credit posting on 2024-03-15, by a
//                   correlated EXISTS;
//   ExistsAsJoin:   the same accounts by the equivalent join with DISTINCT.
//   InSub200k:      COUNT(*) of the postings of 2023-01-01 to 2023-05-26
//                   (200,000) whose soll is IN (SELECT Nr FROM half_accounts);
//   InSub1M:        the same over all 1,000,000 postings;
//   InBigSub:       the accounts IN (SELECT haben FROM the 200,000 postings
//                   above): a large subquery result looked up 2,000 times.
//   DistinctText:   DISTINCT text of the postings of March 2024 (41,000
//                   different texts).
//   Union:          soll UNION haben of the postings of March 2024.
//   CountFilter:    COUNT(*) of the postings with betrag >= 9000 (no index
//                   fits it).
//   MaxIndexed:     a lone MAX(haben) of all postings (haben indexed).
//   MinMaxIndexed:  MAX(haben) and MIN(soll) of all postings, both columns
//                   indexed (SQLite reads every row for two aggregates).
// Each query runs twice on our side: _Ours hands it to the SQL processor
// directly, _Query sends it through the query component (TVLMQuery) as the
// books program does. Each run prepares (parses) its statement and reads
// every column of every row of the result, on both sides.
// Like for like: one single-user database that holds the file (SQLite
// locking_mode=EXCLUSIVE), page caches of 1,000 pages of 4,096 bytes on both
// sides; the queries only read, so no commit and no sync takes part. Before
// a query is timed its rows are compared with SQLite's, row by row (sorted
// where the query gives no order); a difference stops its benchmark with an
// error. A query our engine does not run yet (30546) is skipped as "not yet".
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchQuery.h"
#include "bench/EngineBench.h"
#include "bench/PostingsBenchData.h"
#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMQuery.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/sql/VLMSQLEngine.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "engine/sql/statements/VLMSQLSelect.h"

using namespace vlm;
using namespace quvbench;

namespace {

constexpr int64_t kPostings = 1000000;
constexpr int32_t kAccounts = 2000;
constexpr int32_t kCachePages = 1000;
constexpr int32_t kPageSize = 4096;
// March 2024 as days since 1899-12-30.
constexpr int32_t kMonthFrom = kPostingsFirstDay + 425, kMonthTo = kPostingsFirstDay + 455;

// The tables, the same text for both engines but the primary key, which
// SQLite keeps as its row number.
const char* kPostingsTable =
    "CREATE TABLE postings (ID INTEGER, datum DATE, soll INTEGER, haben INTEGER, betrag INTEGER, text "
    "VARCHAR(20))";
const char* kPostingsIndexes[] = {"CREATE INDEX BY_DATUM ON postings (datum)", "CREATE INDEX BY_SOLL ON postings (soll)",
                                  "CREATE INDEX BY_HABEN ON postings (haben)"};
// The accounts Nr 1000, 1000 + Step, ... below 3000.
std::vector<std::string> AccountRows(const std::string& Table, int32_t Step) {
  std::vector<std::string> rows;
  for (int32_t nr = 1000; nr < 1000 + kAccounts; nr += Step)
    rows.push_back("INSERT INTO " + Table + " VALUES (" + std::to_string(nr) + ", 'Konto " + std::to_string(nr) + "')");
  return rows;
}

struct TQuery {
  const char* Name;
  std::string Ours;
  std::string Sqlite;
  bool Ordered;  // the query gives its rows in an order
};

std::string DayNumber(int32_t Day) { return std::to_string(Day); }

// March 2024 and 2024-03-15, as our dates and as SQLite's day numbers.
const std::vector<TQuery>& Queries() {
  static const std::vector<TQuery> queries = [] {
    const std::string monthOurs = "p.datum BETWEEN '2024-03-01' AND '2024-03-31'";
    const std::string monthSqlite = "p.datum BETWEEN " + DayNumber(kMonthFrom) + " AND " + DayNumber(kMonthTo);
    const std::string dayOurs = "p.datum = '2024-03-15'";
    const std::string daySqlite = "p.datum = " + DayNumber(kMonthFrom + 14);
    const std::string sum = "SELECT soll, SUM(betrag) AS total FROM postings GROUP BY soll";
    const std::string joinGroup =
        "SELECT a.Nr, a.Bezeichnung, SUM(p.betrag) AS total FROM accounts a, postings p WHERE a.Nr = p.soll "
        "GROUP BY a.Nr, a.Bezeichnung";
    auto leftJoin = [](const std::string& Accounts, const std::string& Month) {
      return "SELECT p.ID, p.betrag, a.Bezeichnung FROM postings p LEFT JOIN " + Accounts +
             " a ON p.soll = a.Nr WHERE " + Month;
    };
    auto exists = [](const std::string& Day) {
      return "SELECT a.Nr, a.Bezeichnung FROM accounts a WHERE EXISTS (SELECT * FROM postings p WHERE p.haben = "
             "a.Nr AND " + Day + ")";
    };
    auto existsJoin = [](const std::string& Day) {
      return "SELECT DISTINCT a.Nr, a.Bezeichnung FROM accounts a, postings p WHERE p.haben = a.Nr AND " + Day;
    };
    // 2023-01-01 to 2023-05-26: 146 of the 730 days, 200,000 postings.
    const std::string firstOurs = "p.datum BETWEEN '2023-01-01' AND '2023-05-26'";
    const std::string firstSqlite =
        "p.datum BETWEEN " + DayNumber(kPostingsFirstDay) + " AND " + DayNumber(kPostingsFirstDay + 145);
    auto inSub = [](const std::string& Range) {
      return "SELECT COUNT(*) FROM postings p WHERE " + Range + " AND p.soll IN (SELECT Nr FROM half_accounts)";
    };
    const std::string inSub1M = "SELECT COUNT(*) FROM postings p WHERE p.soll IN (SELECT Nr FROM half_accounts)";
    auto inBigSub = [](const std::string& Range) {
      return "SELECT a.Nr FROM accounts a WHERE a.Nr IN (SELECT p.haben FROM postings p WHERE " + Range + ")";
    };
    auto distinctText = [](const std::string& Month) {
      return "SELECT DISTINCT p.text FROM postings p WHERE " + Month;
    };
    auto unionOf = [](const std::string& Month) {
      return "SELECT p.soll FROM postings p WHERE " + Month + " UNION SELECT p.haben FROM postings p WHERE " + Month;
    };
    const std::string countFilter = "SELECT COUNT(*) FROM postings WHERE betrag >= 9000";
    return std::vector<TQuery>{
        TQuery{"SumBySoll", sum, sum, false},
        TQuery{"JoinGroup", joinGroup, joinGroup, false},
        TQuery{"LeftJoinMonth", leftJoin("accounts", monthOurs), leftJoin("accounts", monthSqlite), false},
        TQuery{"LeftJoinHalf", leftJoin("half_accounts", monthOurs), leftJoin("half_accounts", monthSqlite), false},
        TQuery{"Top10", "SELECT TOP 10 ID, betrag FROM postings ORDER BY betrag DESC, ID",
             "SELECT ID, betrag FROM postings ORDER BY betrag DESC, ID LIMIT 10", true},
        TQuery{"Exists", exists(dayOurs), exists(daySqlite), false},
        TQuery{"ExistsAsJoin", existsJoin(dayOurs), existsJoin(daySqlite), false},
        TQuery{"InSub200k", inSub(firstOurs), inSub(firstSqlite), false},
        TQuery{"InSub1M", inSub1M, inSub1M, false},
        TQuery{"InBigSub", inBigSub(firstOurs), inBigSub(firstSqlite), false},
        TQuery{"DistinctText", distinctText(monthOurs), distinctText(monthSqlite), false},
        TQuery{"Union", unionOf(monthOurs), unionOf(monthSqlite), false},
        TQuery{"CountFilter", countFilter, countFilter, false},
        TQuery{"MaxIndexed", "SELECT MAX(haben) AS h FROM postings", "SELECT MAX(haben) AS h FROM postings", false},
        TQuery{"MinMaxIndexed", "SELECT MAX(haben) AS h, MIN(soll) AS s FROM postings",
               "SELECT MAX(haben) AS h, MIN(soll) AS s FROM postings", false},
    };
  }();
  return queries;
}

const TQuery& QueryNamed(const std::string& Name) {
  for (const TQuery& q : Queries())
    if (Name == q.Name) return q;
  throw std::runtime_error("no query " + Name);
}

// A value as both sides print it: numbers with two decimals, NULL as "-".
std::string Canonical(const std::string& Text, bool IsNull) {
  if (IsNull) return "-";
  char* end = nullptr;
  const double d = std::strtod(Text.c_str(), &end);
  if (!Text.empty() && end && *end == '\0') {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", d);
    return buffer;
  }
  return Text;
}

using TRows = std::vector<std::string>;

const std::string& Folder() {
  static const TTempFolder folder("selectbench");
  return folder.Path;
}

// ------------------------------------------------------------------ ours

class TOurs {
public:
  TOurs() {
    FDb.SetDatabaseName("Bench");
    FDb.SetDatabaseFileName(Folder() + "/bench.quv");
    FDb.SetPageSize(kPageSize);
    FDb.CreateDatabase();
    FDb.Open();
    Exec("CREATE TABLE accounts (Nr INTEGER, Bezeichnung VARCHAR(40), PRIMARY KEY (Nr))");
    Exec("CREATE TABLE half_accounts (Nr INTEGER, Bezeichnung VARCHAR(40), PRIMARY KEY (Nr))");
    Exec("START TRANSACTION");
    for (const auto& [table, step] : {std::pair<const char*, int32_t>{"accounts", 1}, {"half_accounts", 2}})
      for (const std::string& row : AccountRows(table, step)) Exec(row);
    Exec("COMMIT");
    Exec(kPostingsTable);
    for (const char* index : kPostingsIndexes) Exec(index);
    TVLMTable t;
    t.SetDatabaseName("Bench");
    t.SetTableName("postings");
    t.Open();
    LoadPostings(FDb, t, kPostings);
  }
  ~TOurs() {
    FDb.Close();
    RemoveFolder(Folder(), "bench.quv");
  }

  // Runs Sql through the processor and reads every column of every row;
  // with Rows, the rows as text.
  int64_t Run(const std::string& Sql, TRows* Rows) {
    TVLMSQLProcessor processor(&FQuery);
    processor.PrepareStatement(Sql);
    processor.OpenQuery();
    return Read(*processor.CurrentStatement()->GetResultDataset(), Rows);
  }
  // The same through the query component, as the books program sends its
  // SQL: the component creates and frees its processor on each open.
  int64_t RunByQuery(const std::string& Sql, TRows* Rows) {
    TVLMQuery query;
    query.SetDatabaseName("Bench");
    query.SetSQLText(Sql);
    query.Open();
    return Read(query, Rows);
  }

private:
  static int64_t Read(plat::db::TDataSet& Result, TRows* Rows) {
    std::vector<plat::db::TField*> fields;
    for (const auto& field : Result.Fields())
      if (field->Visible()) fields.push_back(field.get());
    int64_t count = 0;
    for (Result.First(); !Result.Eof(); Result.Next()) {
      ++count;
      std::string row;
      for (plat::db::TField* f : fields) {
        if (Rows) {
          row += Canonical(f->IsNull() ? "" : f->AsString(), f->IsNull()) + "|";
        } else if (f->DataType() == plat::db::ftString) {
          benchmark::DoNotOptimize(f->AsString());
        } else {
          benchmark::DoNotOptimize(f->AsFloat());
        }
      }
      if (Rows) Rows->push_back(row);
    }
    return count;
  }

  void Exec(const std::string& Sql) {
    TVLMSQLProcessor processor(&FQuery);
    processor.PrepareStatement(Sql);
    processor.ExecuteQuery();
  }

  TVLMHeadlessWindows FWindows;
  TVLMEngineWindowsScope FWindowsScope{FWindows};
  TVLMDatabase FDb;
  TBenchQuery FQuery{FDb};
};

// ---------------------------------------------------------------- SQLite

class TSqlite {
public:
  TSqlite() : FDb(Folder() + "/bench.sqlite", kPageSize, kCachePages, true) {
    FDb.Exec("CREATE TABLE accounts (Nr INTEGER PRIMARY KEY, Bezeichnung VARCHAR(40))");
    FDb.Exec("CREATE TABLE half_accounts (Nr INTEGER PRIMARY KEY, Bezeichnung VARCHAR(40))");
    FDb.Exec("BEGIN");
    for (const auto& [table, step] : {std::pair<const char*, int32_t>{"accounts", 1}, {"half_accounts", 2}})
      for (const std::string& row : AccountRows(table, step)) FDb.Exec(row);
    FDb.Exec("COMMIT");
    FDb.Exec(kPostingsTable);
    for (const char* index : kPostingsIndexes) FDb.Exec(index);
    LoadPostings(FDb, kPostings);
  }
  ~TSqlite() { unlink((Folder() + "/bench.sqlite").c_str()); }

  int64_t Run(const std::string& Sql, TRows* Rows) {
    sqlite3_stmt* st = FDb.Prepare(Sql.c_str());
    const int columns = sqlite3_column_count(st);
    int64_t count = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++count;
      std::string row;
      for (int i = 0; i < columns; ++i) {
        const int type = sqlite3_column_type(st, i);
        if (Rows) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
          row += Canonical(text ? text : "", type == SQLITE_NULL) + "|";
        } else if (type == SQLITE_TEXT) {
          benchmark::DoNotOptimize(sqlite3_column_text(st, i));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_double(st, i));
        }
      }
      if (Rows) Rows->push_back(row);
    }
    sqlite3_finalize(st);
    return count;
  }

private:
  TSqliteDb FDb;
};

TOurs& Ours() {
  static TVLMSQLEngineScope engine;
  static TOurs ours;
  return ours;
}
TSqlite& Sqlite() {
  static TSqlite sqlite;
  return sqlite;
}

// SQLite's rows of each query, sorted unless the query orders them.
const TRows& Expected(const TQuery& Query) {
  static std::map<std::string, TRows> answers;
  auto it = answers.find(Query.Name);
  if (it != answers.end()) return it->second;
  TRows rows;
  Sqlite().Run(Query.Sqlite, &rows);
  if (!Query.Ordered) std::sort(rows.begin(), rows.end());
  return answers[Query.Name] = std::move(rows);
}

// Why Rows differ from Expected, or empty.
std::string Difference(const TRows& Rows, const TRows& Expected) {
  if (Rows == Expected) return "";
  if (Rows.size() != Expected.size())
    return "the query answered " + std::to_string(Rows.size()) + " rows, SQLite " + std::to_string(Expected.size());
  for (size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i] != Expected[i]) return "row " + std::to_string(i) + ": " + Rows[i] + " where SQLite has " + Expected[i];
  return "";
}

void RunOurs(benchmark::State& State, const char* Name, bool ByQuery) {
  const TQuery& query = QueryNamed(Name);
  const TRows& expected = Expected(query);
  TOurs& ours = Ours();
  auto run = [&](TRows* Rows) {
    return ByQuery ? ours.RunByQuery(query.Ours, Rows) : ours.Run(query.Ours, Rows);
  };
  TRows rows;
  try {
    run(&rows);
  } catch (const EVLMException& e) {
    if (e.NativeError() != 30546) throw;
    State.SkipWithError("not yet");
    return;
  }
  if (!query.Ordered) std::sort(rows.begin(), rows.end());
  const std::string difference = Difference(rows, expected);
  if (!difference.empty()) {
    State.SkipWithError(difference.c_str());
    return;
  }
  for (auto _ : State) run(nullptr);
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(expected.size()));
}

void RunSqlite(benchmark::State& State, const char* Name) {
  const TQuery& query = QueryNamed(Name);
  const TRows& expected = Expected(query);
  for (auto _ : State) Sqlite().Run(query.Sqlite, nullptr);
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(expected.size()));
}

const int kSettings = [] {
  benchmark::AddCustomContext("rows", "1,000,000 postings (indexes on datum, soll, haben), 2,000 accounts and 1,000 "
                                      "half_accounts (primary key Nr)");
  benchmark::AddCustomContext("page cache", std::to_string(kCachePages) + " pages of " + std::to_string(kPageSize) +
                                                " bytes, both engines");
  benchmark::AddCustomContext("sqlite", "locking_mode=EXCLUSIVE; read-only queries, no commits; statements "
                                        "prepared per run as ours are parsed per run");
  benchmark::AddCustomContext("check", "rows compared with SQLite's before timing");
  return 0;
}();

}  // namespace

#define QUV_SELECT_BENCH(name)                                                             \
  BENCHMARK_CAPTURE(RunOurs, name##_Ours, #name, false)->Unit(benchmark::kMillisecond);   \
  BENCHMARK_CAPTURE(RunOurs, name##_Query, #name, true)->Unit(benchmark::kMillisecond);    \
  BENCHMARK_CAPTURE(RunSqlite, name##_Sqlite, #name)->Unit(benchmark::kMillisecond)

QUV_SELECT_BENCH(SumBySoll);
QUV_SELECT_BENCH(JoinGroup);
QUV_SELECT_BENCH(LeftJoinMonth);
QUV_SELECT_BENCH(LeftJoinHalf);
QUV_SELECT_BENCH(Top10);
QUV_SELECT_BENCH(Exists);
QUV_SELECT_BENCH(ExistsAsJoin);
QUV_SELECT_BENCH(InSub200k);
QUV_SELECT_BENCH(InSub1M);
QUV_SELECT_BENCH(InBigSub);
QUV_SELECT_BENCH(DistinctText);
QUV_SELECT_BENCH(Union);
QUV_SELECT_BENCH(CountFilter);
QUV_SELECT_BENCH(MaxIndexed);
QUV_SELECT_BENCH(MinMaxIndexed);
