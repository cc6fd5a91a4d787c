// Expressions, ours beside SQLite on the same work.
//
// Filter: a MEMORY table T (ID INTEGER, QTY INTEGER, AMOUNT DOUBLE,
// NAME VARCHAR(20)) of 1,000,000 rows, and the condition
//     AMOUNT * 1.19 > 500 AND QTY < 90 AND NAME LIKE 'M%er%'
// (arithmetic, comparisons, an AND and a LIKE that is no prefix) counted
// over all rows. Our side parses it as a dataset filter of a cursor on the
// table and lets the table count the visible records, as the dataset layer
// does; the record bitmap is dropped before every count, as a changed filter
// drops it. SQLite runs SELECT count(*) with the same WHERE on the same rows
// in an in-memory database (LIKE case-sensitive, as ours is in SQL text).
//
// Parse: a SELECT of 200 lines (190 select items of every kind, a FROM and
// a WHERE of eight lines). Our side lexes the text and parses every item and
// the condition, stepping over aliases, commas and keywords as the SELECT
// parser will; SQLite prepares the statement.
//
// The table is built once per process; the first use checks that both
// engines count the rows a plain model selects, and aborts otherwise. The
// benchmarks are named "expr/..." so that ./bench.sh expr picks them out.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/lexer/VLMLexer.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/tables/VLMBTreeRecordIndex.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;

namespace {

constexpr int32_t kRows = 1000000;
constexpr const char* kFilter = "AMOUNT * 1.19 > 500 AND QTY < 90 AND NAME LIKE 'M%er%'";

enum TColumn : int32_t { colID = 0, colQty = 1, colAmount = 2, colName = 3 };

struct TRow {
  int32_t Qty;
  double Amount;
  std::string Name;
};

std::vector<TRow> MakeRows() {
  static const char* const kNames[] = {"Mueller", "Maier", "Schmidt", "Meyer", "Fischer", "Marker",
                                       "Weber",   "Mann",  "Becker",  "Moser", "Hofer",   "Metzger"};
  std::mt19937_64 rng(20261212);
  std::vector<TRow> rows(kRows);
  for (size_t i = 0; i < rows.size(); ++i) {
    TRow& r = rows[i];
    r.Qty = static_cast<int32_t>(rng() % 100);
    r.Amount = static_cast<double>(rng() % 100000) / 100.0;
    r.Name = std::string(kNames[rng() % 12]) + "-" + std::to_string(i % 1000);
  }
  return rows;
}

// The filter on the model: LIKE 'M%er%' is "starts with M, has er after".
bool Qualifies(const TRow& r) {
  const bool like = !r.Name.empty() && r.Name[0] == 'M' && r.Name.find("er", 1) != std::string::npos;
  return r.Amount * 1.19 > 500 && r.Qty < 90 && like;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "expr_bench: %s\n", what.c_str());
  std::abort();
}

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = MakeRows();
  return rows;
}

int64_t ModelCount() {
  int64_t n = 0;
  for (const TRow& r : Rows()) n += Qualifies(r) ? 1 : 0;
  return n;
}

// T as a MEMORY table with a cursor whose filter is the condition.
class TOurTable {
public:
  TOurTable() {
    if (!IndexFactory()) RegisterBTreeRecordIndex();
    FDb.ConnectSession(&FSession);
    FCursor.Session = &FSession;
    FCursor.TableName = "T";
    FCursor.DisableTempFiles = true;
    FTable = FDb.CreateTableData(&FCursor);
    FTable->DisableTempFiles = true;
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "ID", aftInteger);
    quvtest::AddColumn(fields, "QTY", aftInteger);
    quvtest::AddColumn(fields, "AMOUNT", aftDouble);
    quvtest::AddColumn(fields, "NAME", aftString, 20);
    TVLMIndexDefs indexes;
    TVLMConstraintDefs constraints;
    FCursor.FieldDefs.Assign(fields);
    FTable->CreateTable(&FCursor, fields, indexes, constraints);
    FCursor.FieldDefs.Assign(FTable->FieldManager->FieldDefs);
    FCursor.VisibleFieldDefs.Assign(FTable->FieldManager->FieldDefs);
    FCursor.IndexDefs.Assign(FTable->IndexManager->IndexDefs);
    FCursor.InitRecordLayout();
    FCursor.CurrentRecordBuffer = FCursor.AllocateRecordBuffer();
    FTable->OpenTable(&FCursor);
    const std::vector<TRow>& rows = Rows();
    for (int32_t i = 0; i < kRows; ++i) {
      const TRow& r = rows[static_cast<size_t>(i)];
      uint8_t* record = FCursor.CurrentRecordBuffer;
      FCursor.InternalInitRecord(record, true);
      const int32_t id = i + 1;
      SetRecordFieldData(colID, FCursor.FieldDefs, &id, record);
      SetRecordFieldData(colQty, FCursor.FieldDefs, &r.Qty, record);
      SetRecordFieldData(colAmount, FCursor.FieldDefs, &r.Amount, record);
      SetRecordFieldData(colName, FCursor.FieldDefs, r.Name.c_str(), record);
      TVLMCursor* c = &FCursor;
      if (!FTable->InsertRecord(c)) Fail("MEMORY table: insert refused");
    }
    auto filter = std::make_unique<TVLMExpression>();
    filter->ParseForFilter(&FCursor, kFilter, false, false);
    FCursor.FilterExpression = std::move(filter);
  }
  ~TOurTable() {
    FCursor.FilterExpression.reset();
    FTable->CloseTable(&FCursor);
    FCursor.FreeRecordBuffer(FCursor.CurrentRecordBuffer);
    FDb.DisconnectSession(&FSession);
  }
  TOurTable(const TOurTable&) = delete;
  TOurTable& operator=(const TOurTable&) = delete;

  int64_t Count() {
    FCursor.DisableRecordBitmap();
    return FTable->GetRecordCount(&FCursor);
  }

private:
  TVLMMemoryDatabaseData FDb;
  quvtest::TestSession FSession;
  quvtest::TTestCursor FCursor;
  TVLMTableData* FTable = nullptr;  // owned by FDb
};

class TSqlite {
public:
  TSqlite() {
    if (sqlite3_open(":memory:", &FDb) != SQLITE_OK) Fail("sqlite: cannot open");
    Exec("PRAGMA case_sensitive_like = ON");
  }
  ~TSqlite() {
    sqlite3_finalize(FCount);
    sqlite3_close(FDb);
  }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  void Exec(const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &error) != SQLITE_OK) Fail(std::string("sqlite: ") + error);
  }
  sqlite3_stmt* Prepare(const std::string& Sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), static_cast<int>(Sql.size()), &s, nullptr) != SQLITE_OK)
      Fail(std::string("sqlite prepare: ") + sqlite3_errmsg(FDb));
    return s;
  }
  void CreateTable() { Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, qty INTEGER, amount DOUBLE, name VARCHAR(20))"); }
  void Fill() {
    CreateTable();
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    const std::vector<TRow>& rows = Rows();
    for (int32_t i = 0; i < kRows; ++i) {
      const TRow& r = rows[static_cast<size_t>(i)];
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_int(insert, 2, r.Qty);
      sqlite3_bind_double(insert, 3, r.Amount);
      sqlite3_bind_text(insert, 4, r.Name.c_str(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail(std::string("sqlite insert: ") + sqlite3_errmsg(FDb));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    FCount = Prepare(std::string("SELECT count(*) FROM t WHERE ") + kFilter);
  }
  int64_t Count() {
    if (sqlite3_step(FCount) != SQLITE_ROW) Fail("sqlite: count gave no row");
    const int64_t n = sqlite3_column_int64(FCount, 0);
    sqlite3_reset(FCount);
    return n;
  }
  sqlite3* Db() { return FDb; }

private:
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FCount = nullptr;
};

TOurTable& Ours() {
  static TOurTable* table = [] {
    auto* t = new TOurTable();
    if (t->Count() != ModelCount()) Fail("ours: the filter counts " + std::to_string(t->Count()) + " rows");
    return t;
  }();
  return *table;
}

TSqlite& Sqlite() {
  static TSqlite* db = [] {
    auto* d = new TSqlite();
    d->Fill();
    if (d->Count() != ModelCount()) Fail("sqlite: the filter counts " + std::to_string(d->Count()) + " rows");
    return d;
  }();
  return *db;
}

void BM_Filter_Ours(benchmark::State& state) {
  TOurTable& t = Ours();
  for (auto _ : state) benchmark::DoNotOptimize(t.Count());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Filter_Ours)->Name("expr/Filter/Ours")->Unit(benchmark::kMillisecond);

void BM_Filter_SQLite(benchmark::State& state) {
  TSqlite& db = Sqlite();
  for (auto _ : state) benchmark::DoNotOptimize(db.Count());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Filter_SQLite)->Name("expr/Filter/SQLite")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Parse

// A SELECT of exactly 200 lines: 190 items, FROM, a WHERE of eight lines.
std::string SelectText() {
  static const char* const kItems[] = {
      "QTY * 2 + AMOUNT AS c%d",
      "CASE WHEN QTY > %d THEN 'big' WHEN QTY > 5 THEN 'mid' ELSE 'small' END AS c%d",
      "UPPER(NAME) || '-' || ID AS c%d",
      "COALESCE(AMOUNT, 0) * 1.19 - %d AS c%d",
      "ROUND(AMOUNT, 2) AS c%d",
      "SUBSTRING(NAME, 2, 3) AS c%d",
      "ABS(QTY - %d) / (ID + 1) AS c%d",
      "LENGTH(TRIM(NAME)) AS c%d",
      "CAST(QTY AS VARCHAR(10)) AS c%d",
      "(AMOUNT + QTY) * (ID - %d) AS c%d",
  };
  std::string text = "SELECT\n";
  char line[200];
  for (int i = 0; i < 190; ++i) {
    const char* item = kItems[i % 10];
    // Items with two placeholders take a number and the column number.
    int n = 0;
    for (const char* p = item; (p = std::strstr(p, "%d")); p += 2) ++n;
    if (n == 2) {
      std::snprintf(line, sizeof line, item, i % 17, i);
    } else {
      std::snprintf(line, sizeof line, item, i);
    }
    text += "  " + std::string(line) + (i < 189 ? ",\n" : "\n");
  }
  text += "FROM t\n";
  text += "WHERE QTY BETWEEN 1 AND 90\n";
  text += "  AND NAME LIKE 'M%er%'\n";
  text += "  AND (AMOUNT > 10 OR ID IN (1, 2, 3, 5, 8, 13))\n";
  text += "  AND NOT (QTY = 7 AND NAME = 'x')\n";
  text += "  AND AMOUNT * 1.19 - QTY / 2 >= 0\n";
  text += "  AND UPPER(NAME) <> 'MAIER'\n";
  text += "  AND CASE WHEN QTY > 50 THEN AMOUNT ELSE QTY END > 3\n";
  text += "  AND ID IS NOT NULL";
  return text;
}

// What the SELECT parser will do with the text: items up to FROM, then the
// WHERE condition. Returns the number of trees parsed.
int ParseSelect(const std::string& Text) {
  TVLMLexer lexer(Text, nullptr, false);
  lexer.GetNextCommand();
  TToken token;
  lexer.GetNextToken(token);  // past SELECT
  int trees = 0;
  for (;;) {
    TVLMExpression item;
    item.ParseForValueExpression(nullptr, &lexer);
    if (!item.Root()) Fail("parse: an item did not parse");
    ++trees;
    lexer.GetCurrentToken(token);
    if (TokenIsReservedWord(token, rwAS)) {
      lexer.GetNextToken(token);
      lexer.GetNextToken(token);
    }
    if (token.TokenType != tktComma) break;
    lexer.GetNextToken(token);
  }
  if (!TokenIsReservedWord(token, rwFROM)) Fail("parse: FROM expected");
  lexer.GetNextToken(token);  // the table
  lexer.GetNextToken(token);  // WHERE
  lexer.GetNextToken(token);
  TVLMExpression where;
  where.ParseForBooleanExpression(nullptr, &lexer);
  if (lexer.GetCurrentToken(token)) Fail("parse: the condition did not end the text");
  return trees + 1;
}

void BM_ParseSelect200_Ours(benchmark::State& state) {
  const std::string text = SelectText();
  if (ParseSelect(text) != 191) Fail("parse: wrong number of trees");
  for (auto _ : state) benchmark::DoNotOptimize(ParseSelect(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseSelect200_Ours)->Name("expr/ParseSelect200/Ours")->Unit(benchmark::kMicrosecond);

// The lexer's share of the above.
void BM_LexSelect200_Ours(benchmark::State& state) {
  const std::string text = SelectText();
  for (auto _ : state) {
    TVLMLexer lexer(text, nullptr, false);
    benchmark::DoNotOptimize(lexer.NumCommands());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LexSelect200_Ours)->Name("expr/LexSelect200/Ours")->Unit(benchmark::kMicrosecond);

void BM_ParseSelect200_SQLite(benchmark::State& state) {
  const std::string text = SelectText();
  TSqlite db;
  db.CreateTable();
  sqlite3_finalize(db.Prepare(text));
  for (auto _ : state) {
    sqlite3_stmt* s = db.Prepare(text);
    benchmark::DoNotOptimize(s);
    sqlite3_finalize(s);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseSelect200_SQLite)->Name("expr/ParseSelect200/SQLite")->Unit(benchmark::kMicrosecond);

}  // namespace
