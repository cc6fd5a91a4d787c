// Our SQL against SQLite: generated tables and SELECTs (SqlDiffGen.h) run
// through the query component and through SQLite, whose text spells out our
// dialect's rules; the rows must be the same. Every query runs on a file
// database without indexes and, by turns, on one with an index on about half
// the columns and on the MEMORY database (with and without indexes, world by
// world), live and copied by turns: index use and the table kind must never
// change a row. A query whose rows differ is shrunk (conditions, columns,
// order, then the tables' rows) and reported with its data.
//
// Short mode, as CI runs it: a fixed set of seeds and a few thousand
// queries. Long mode: QUV_SQLDIFF_QUERIES=20000 (and QUV_SQLDIFF_SEED=n for
// other data) runs as many as asked and prints count, seed and time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMQuery.h"
#include "engine/foundation/VLMExcept.h"
#include "platform/os/Charset.h"
#include "platform/os/Locale.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/sql/differential/SqlDiffGen.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

using namespace quvtest::sqldiff;
using TRow = std::vector<std::string>;
using TRows = std::vector<TRow>;

// Both readers write a NULL cell as this text, so NULLs match across the engines and an empty cell
// still differs from NULL.
const char* const kNull = "NULL";

// One spelling for a number whichever engine and type it comes from, so that cells can be compared
// as text: 2.5 prints as "2.500000" and becomes "2.5", 100 prints as "100.000000" and becomes
// "100". Differences beyond the sixth decimal vanish here.
std::string CanonicalNumber(double Value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", Value);
  std::string s = buffer;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point has stopped the loop above, so the zeros of "100." survive; now the point itself can
  // go.
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.0000001 rounds to "-0.000000", which would otherwise differ from
  // the other engine's "0".
  if (s == "-0") s = "0";
  return s;
}

// For the failure report. A result without rows gets a line of its own, so that it can't be taken
// for missing output.
std::string RowsText(const TRows& Rows) {
  std::string s;
  for (const TRow& row : Rows) {
    std::string line;
    for (const std::string& cell : row) line += (line.empty() ? "" : " | ") + cell;
    s += "    " + line + "\n";
  }
  return s.empty() ? "    (no rows)\n" : s;
}

// ----------------------------------------------------------------- SQLite

// The text orders of our dialect, from our own comparison (rule 4), and its
// case mapping.
int CompareQuv(void* Flags, int N1, const void* A, int N2, const void* B) {
  // SQLite hands over pointers with byte lengths and no promise of a closing zero, so both lengths
  // must be used. The text goes to ANSI first because our comparison works on ANSI.
  const std::string a = plat::os::Utf8ToAnsi({static_cast<const char*>(A), static_cast<size_t>(N1)});
  const std::string b = plat::os::Utf8ToAnsi({static_cast<const char*>(B), static_cast<size_t>(N2)});
  // Flags is the pointer given when the collation was registered: it holds 0 for QUV and
  // NORM_IGNORECASE for QUVCI, so one function serves both.
  return plat::os::CompareAnsiText(a, b, plat::os::SORT_STRINGSORT | *static_cast<uint32_t*>(Flags));
}

// The shared body of QUV_UPPER and QUV_LOWER: UTF-8 in, our own ANSI case mapping, UTF-8 out.
// SQLite's built-in functions map ASCII letters alone and would disagree with ours on umlauts.
void CaseFunction(sqlite3_context* Context, int, sqlite3_value** Args, bool Upper) {
  // NULL has to be answered first, since sqlite3_value_text gives a null pointer for it.
  if (sqlite3_value_type(Args[0]) == SQLITE_NULL) {
    sqlite3_result_null(Context);
    return;
  }
  const std::string text = plat::os::Utf8ToAnsi(reinterpret_cast<const char*>(sqlite3_value_text(Args[0])));
  const std::string mapped = plat::os::AnsiToUtf8(Upper ? plat::os::AnsiUpperCase(text) : plat::os::AnsiLowerCase(text));
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once; mapped is gone when the function
  // returns.
  sqlite3_result_text(Context, mapped.c_str(), static_cast<int>(mapped.size()), SQLITE_TRANSIENT);
}

// The reference engine: an in-memory SQLite database taught our collations and case mapping.
// Failing statements throw, so that Run can tell a bad SQLite text from differing rows.
class TLite {
public:
  TLite() {
    sqlite3_open(":memory:", &FDb);
    // Static because SQLite keeps these addresses and CompareQuv reads through them at each
    // comparison; locals of the constructor would be dead by then.
    static uint32_t exact = 0, noCase = plat::os::NORM_IGNORECASE;
    sqlite3_create_collation(FDb, "QUV", SQLITE_UTF8, &exact, CompareQuv);
    sqlite3_create_collation(FDb, "QUVCI", SQLITE_UTF8, &noCase, CompareQuv);
    sqlite3_create_function(FDb, "QUV_UPPER", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            [](sqlite3_context* C, int N, sqlite3_value** A) { CaseFunction(C, N, A, true); }, nullptr,
                            nullptr);
    sqlite3_create_function(FDb, "QUV_LOWER", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            [](sqlite3_context* C, int N, sqlite3_value** A) { CaseFunction(C, N, A, false); }, nullptr,
                            nullptr);
    // SQLite's LIKE ignores the case of ASCII letters by default, which would break rule 3.
    Exec("PRAGMA case_sensitive_like = ON");
  }
  ~TLite() { sqlite3_close(FDb); }
  // The object owns the connection; a copy would close it a second time.
  TLite(const TLite&) = delete;
  TLite& operator=(const TLite&) = delete;

  void Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message belongs to SQLite and must be copied before it is freed.
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("SQLite: " + message + " in " + Sql);
    }
  }

  // Runs one statement and turns each cell into the same text that OursCell makes of ours, so that
  // rows compare as plain strings.
  TRows Rows(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb));
    TRows rows;
    int rc;
    // rc outlives the loop: SQLITE_DONE means the rows are complete, anything else that the
    // statement broke off midway.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      TRow row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL: row.push_back(kNull); break;
          // Integers and floats take the same path, so a column that SQLite holds as 2 matches one
          // that we hold as 2.0: both become "2".
          case SQLITE_INTEGER:
          case SQLITE_FLOAT: row.push_back(CanonicalNumber(sqlite3_column_double(st, i))); break;
          default: row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        }
      }
      rows.push_back(std::move(row));
    }
    // Read before sqlite3_finalize, which may change the connection's message. The statement is
    // finalized before the throw, so a failure doesn't leak it.
    const std::string message = sqlite3_errmsg(FDb);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error("SQLite: " + message);
    return rows;
  }

private:
  sqlite3* FDb = nullptr;
};

// ------------------------------------------------------------------- ours

enum class TVariant { Plain, Indexed, Memory };

// MemoryIndexed matters for the MEMORY database alone, whose indexes come and go with the world;
// the two file databases keep their setup throughout.
const char* VariantName(TVariant V, bool MemoryIndexed) {
  switch (V) {
    case TVariant::Plain: return "file without indexes";
    case TVariant::Indexed: return "file with indexes";
    case TVariant::Memory: return MemoryIndexed ? "MEMORY with indexes" : "MEMORY without indexes";
  }
  return "";
}

// The counterpart of TLite::Rows for one field. The form follows what InsertStatements stores in
// SQLite: a Bool there is the number 1 or 0, a date the text "2024-01-31".
std::string OursCell(plat::db::TField& Field) {
  if (Field.IsNull()) return kNull;
  switch (Field.DataType()) {
    case plat::db::ftString:
    case plat::db::ftWideString:
    case plat::db::ftFixedChar:
    case plat::db::ftFixedWideChar:
    case plat::db::ftMemo: return Field.AsString();
    case plat::db::ftBoolean: return Field.AsBoolean() ? "1" : "0";
    case plat::db::ftDate:
    case plat::db::ftDateTime: {
      int y = 0, m = 0, d = 0;
      // The time of day is dropped, so a date-time field compares by its day.
      plat::os::TryDecodeDate(Field.AsDateTime(), y, m, d);
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
      return buffer;
    }
    default: return CanonicalNumber(Field.AsFloat());
  }
}

// Our side of the comparison: the engine, two databases in a temporary directory, and the MEMORY
// database, which needs no setup. Queries find their database by name.
class TOurs {
public:
  TOurs() {
    for (auto [db, name] : {std::pair{&FPlain, "DiffPlain"}, std::pair{&FIndexed, "DiffIndexed"}}) {
      db->SetDatabaseName(name);
      db->SetDatabaseFileName(FDir.File(std::string(name) + ".quv"));
      db->CreateDatabase();
      db->Open();
    }
  }

  // The names must stay those given in the constructor.
  static const char* DatabaseOf(TVariant V) {
    return V == TVariant::Plain ? "DiffPlain" : V == TVariant::Indexed ? "DiffIndexed" : "MEMORY";
  }

  // Sql may hold several statements separated by semicolons; Load sends the INSERTs of a whole
  // world this way.
  void Exec(TVariant V, const std::string& Sql) {
    vlm::TVLMQuery q;
    q.SetDatabaseName(DatabaseOf(V));
    q.SetSQLText(Sql);
    q.ExecSQL();
  }

  // Live asks for a live result set instead of a copied one. The rows come back in cursor order,
  // which Difference relies on to check ORDER BY.
  TRows Rows(TVariant V, const std::string& Sql, bool Live) {
    vlm::TVLMQuery q;
    q.SetDatabaseName(DatabaseOf(V));
    q.SetRequestLive(Live);
    q.SetSQLText(Sql);
    q.Open();
    // Pointers into q's own fields, valid no longer than q. Invisible fields are left out, as they
    // would add cells that the SQLite rows don't have.
    std::vector<plat::db::TField*> fields;
    for (const auto& field : q.Fields())
      if (field->Visible()) fields.push_back(field.get());
    TRows rows;
    for (q.First(); !q.Eof(); q.Next()) {
      TRow row;
      for (plat::db::TField* f : fields) row.push_back(OursCell(*f));
      rows.push_back(std::move(row));
    }
    return rows;
  }

private:
  // The order of these members matters: they are destroyed from the last to the first, so the
  // databases go before the directory that holds their files, and the engine goes last.
  // FWindowsScope refers to FWindows and must follow it.
  vlm::TVLMEngineScope FEngine;
  vlm::TVLMHeadlessWindows FWindows;
  vlm::TVLMEngineWindowsScope FWindowsScope{FWindows};
  quvtest::TempDir FDir;
  vlm::TVLMDatabase FPlain, FIndexed;
};

// --------------------------------------------------------------- the runs

std::vector<std::string> InsertStatements(const TWorld& World, bool Lite) {
  // One INSERT per row with the columns named. Both dialects get the same values in the same
  // order; just the spelling of empty texts, dates and Bools differs.
  std::vector<std::string> out;
  for (const TTable& t : World.Tables) {
    std::string columns;
    for (size_t i = 0; i < t.Columns.size(); ++i) columns += (i ? ", " : "") + t.Columns[i].Name;
    for (const std::vector<TValue>& row : t.Rows) {
      std::string values;
      for (size_t i = 0; i < row.size(); ++i) {
        const TValue& v = row[i];
        std::string text;
        if (v.Null) {
          text = "NULL";
        } else {
          switch (t.Columns[i].Kind) {
            case TKind::Int: text = std::to_string(v.I); break;
            case TKind::Float:
            case TKind::Money: text = CanonicalNumber(v.F); break;
            // Rule 5: our engine gets '' and turns it into NULL itself, while SQLite would keep ''
            // as a value of its own and so gets NULL outright.
            case TKind::Text: text = Lite && v.S.empty() ? "NULL" : "'" + v.S + "'"; break;
            // SQLite stores the date as ISO text, which sorts and compares in the order of the
            // days.
            case TKind::Date: text = (Lite ? "'" : "DATE '") + IsoDate(v.I) + "'"; break;
            case TKind::Bool: text = Lite ? std::to_string(v.I) : (v.I ? "TRUE" : "FALSE"); break;
          }
        }
        values += (i ? ", " : "") + text;
      }
      out.push_back("INSERT INTO " + t.Name + " (" + columns + ") VALUES (" + values + ")");
    }
  }
  return out;
}

// The result of one Run. Why is empty on success; when our side raised or differed, Variant is the
// database on which it did.
struct TOutcome {
  bool Failed = false;
  std::string Why;
  TRows Ours, Lite;
  TVariant Variant = TVariant::Plain;
};

// Holds both engines with the same data. Load comes first, then any number of Run calls. Shrink
// reloads the databases with fewer rows, so the caller must Load its world again before going on.
class TDifferential {
public:
  // Loads World into every database, replacing the one before.
  void Load(const TWorld& World, bool MemoryIndexed) {
    // Before FWorld is overwritten, because Unload takes the tables to drop from it.
    if (FLoaded) Unload();
    FWorld = World;
    FMemoryIndexed = MemoryIndexed;
    for (TVariant v : {TVariant::Plain, TVariant::Indexed, TVariant::Memory}) {
      const bool indexes = v == TVariant::Indexed || (v == TVariant::Memory && MemoryIndexed);
      for (const std::string& s : OursSchema(World, indexes)) FOurs.Exec(v, s);
      std::string script;
      for (const std::string& s : InsertStatements(World, false)) script += s + ";\n";
      // A world can be without rows, above all while Shrink takes them away, and then there is no
      // script to run.
      if (!script.empty()) FOurs.Exec(v, script);
    }
    for (const std::string& s : LiteSchema(World)) FLite.Exec(s);
    for (const std::string& s : InsertStatements(World, true)) FLite.Exec(s);
    FLoaded = true;
  }
  void Unload() {
    for (const std::string& s : DropStatements(FWorld)) {
      for (TVariant v : {TVariant::Plain, TVariant::Indexed, TVariant::Memory}) FOurs.Exec(v, s);
      FLite.Exec(s);
    }
    FLoaded = false;
  }

  // Runs Query on the file without indexes and on Other; the first
  // difference from SQLite.
  TOutcome Run(const TQuery& Query, TVariant Other, bool Live) {
    // SQLite runs once and its rows serve for both of our databases. The opening words of Why
    // matter: Shrink tells the kinds of failure apart by them.
    TOutcome out;
    try {
      out.Lite = FLite.Rows(Query.Lite());
    } catch (const std::exception& e) {
      out.Failed = true;
      out.Why = std::string("the SQLite text failed: ") + e.what();
      return out;
    }
    // Plain goes first, so a failure reported on Other means that the same query passed without
    // indexes on a file.
    for (TVariant v : {TVariant::Plain, Other}) {
      out.Variant = v;
      try {
        out.Ours = FOurs.Rows(v, Query.Ours(), Live);
      } catch (const std::exception& e) {
        out.Failed = true;
        out.Why = std::string("ours raised: ") + e.what();
        return out;
      }
      out.Why = Difference(Query, out.Ours, out.Lite);
      if (!out.Why.empty()) {
        out.Failed = true;
        return out;
      }
      // Other may itself be Plain; the query then needs no second run.
      if (Other == TVariant::Plain) break;
    }
    return out;
  }

  // The smallest query and data, found by dropping parts one at a time,
  // that still fail the same way (ours raising, or rows differing).
  std::string Shrink(TQuery Query, TVariant Other, bool Live) {
    // A greedy search: the query loses one part after another, each loss kept if the failure
    // stays, and then the tables lose rows. This first run fixes which kind of failure has to
    // stay.
    TOutcome first = Run(Query, Other, Live);
    const bool raised = first.Why.rfind("ours raised", 0) == 0;
    auto fails = [&](const TQuery& Q) {
      const TOutcome o = Run(Q, Other, Live);
      // Dropping a part can leave a query that fails for another reason. Without this check,
      // differing rows could shrink to an unrelated error, or to a text that SQLite refuses.
      return o.Failed && o.Why.rfind("the SQLite text", 0) != 0 && (o.Why.rfind("ours raised", 0) == 0) == raised;
    };
    // Losing one part can make another droppable, so the passes repeat until one of them drops
    // nothing.
    bool progress = true;
    while (progress) {
      progress = false;
      auto attempt = [&](TQuery Candidate) {
        if (!fails(Candidate)) return false;
        Query = std::move(Candidate);
        progress = true;
        return true;
      };
      for (size_t i = 0; i < Query.Main.Where.size(); ++i) {
        TQuery c = Query;
        c.Main.Where.erase(c.Main.Where.begin() + static_cast<std::ptrdiff_t>(i));
        // After a success Query has changed and i no longer fits it, so the next pass starts over
        // from the first condition.
        if (attempt(c)) break;
      }
      for (size_t i = 0; i < Query.Main.Having.size(); ++i) {
        TQuery c = Query;
        c.Main.Having.erase(c.Main.Having.begin() + static_cast<std::ptrdiff_t>(i));
        if (attempt(c)) break;
      }
      // Keeps the first SELECT alone. Its aliases are cleared, so the order items have to name
      // their columns by position.
      if (Query.Op != TSetOp::None) {
        TQuery c = Query;
        c.Op = TSetOp::None;
        for (TItem& item : c.Main.Items) item.Alias.clear();
        for (TOrderItem& o : c.Order) o.ByAlias = false;
        attempt(c);
      }
      for (size_t i = 0; i < Query.Order.size(); ++i) {
        // With TOP, the order decides which rows are returned; without it the engines could
        // rightly pick different ones. The order can shrink in a later pass, once TOP itself has
        // gone.
        if (Query.Main.Top >= 0) break;
        TQuery c = Query;
        c.Order.erase(c.Order.begin() + static_cast<std::ptrdiff_t>(i));
        if (attempt(c)) break;
      }
      if (Query.Main.Distinct) {
        TQuery c = Query;
        c.Main.Distinct = false;
        attempt(c);
      }
      if (Query.Main.Top >= 0) {
        TQuery c = Query;
        c.Main.Top = c.Main.First = -1;
        attempt(c);
      }
      for (int32_t i = 0; i < static_cast<int32_t>(Query.Main.Items.size()) && Query.Main.Items.size() > 1; ++i) {
        // Both sides of a set operation need the same number of columns, so the select list waits
        // until the second SELECT is gone, and likewise for TOP. Grouped queries keep their list,
        // as no step here drops GROUP BY.
        if (Query.Op != TSetOp::None || Query.Main.Top >= 0 || !Query.Main.GroupBy.empty()) break;
        TQuery c = Query;
        c.Main.Items.erase(c.Main.Items.begin() + i);
        std::vector<TOrderItem> order;
        // Order items count positions in the select list. With items on columns 0, 1 and 2 and
        // column 1 dropped, the item on 1 goes, 0 stays and 2 becomes 1.
        for (TOrderItem o : c.Order) {
          if (o.Column == i) continue;
          if (o.Column > i) --o.Column;
          order.push_back(o);
        }
        c.Order = order;
        if (attempt(c)) break;
      }
    }
    // Then the rows, table by table.
    TWorld world = FWorld;
    // Each attempt reloads three of our databases and SQLite, so the number of attempts is capped;
    // beyond it the remaining rows stay in the report.
    int32_t budget = 150;
    for (TTable& t : world.Tables) {
      // r moves on only when the row is needed: after an erase the next row already stands at r.
      for (size_t r = 0; r < t.Rows.size() && budget > 0;) {
        --budget;
        TWorld candidate = world;
        for (TTable& ct : candidate.Tables)
          if (ct.Name == t.Name) ct.Rows.erase(ct.Rows.begin() + static_cast<std::ptrdiff_t>(r));
        Load(candidate, FMemoryIndexed);
        if (fails(Query)) {
          t.Rows.erase(t.Rows.begin() + static_cast<std::ptrdiff_t>(r));
        } else {
          ++r;
        }
      }
    }
    // The last candidate may have been rejected, leaving the databases one row short, so the final
    // world is loaded again before the run that fills the report.
    Load(world, FMemoryIndexed);
    const TOutcome last = Run(Query, Other, Live);
    std::string report = "  ours:   " + Query.Ours() + "\n  SQLite: " + Query.Lite() + "\n  on " +
                         VariantName(last.Variant, FMemoryIndexed) + (Live ? ", live" : ", copied") + ": " + last.Why +
                         "\n  data:\n";
    // The schema is printed without indexes whatever the variant; the line above names the
    // database that failed.
    for (const std::string& s : OursSchema(world, false)) report += "    " + s + ";\n";
    for (const std::string& s : InsertStatements(world, false)) report += "    " + s + ";\n";
    report += "  our rows:\n" + RowsText(last.Ours) + "  SQLite's rows:\n" + RowsText(last.Lite);
    return report;
  }

  TOurs& Ours() { return FOurs; }

private:
  // Why the rows differ: as multisets, and, for an ordered query, in the
  // sequence of their ORDER BY values.
  static std::string Difference(const TQuery& Query, const TRows& Ours, const TRows& Lite) {
    // Sorted copies compare as multisets, so the order is ignored but duplicates count: 1, 1, 2
    // differs from 1, 2, 2.
    TRows a = Ours, b = Lite;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) return "the rows differ";
    if (Query.Order.empty()) return "";
    auto keys = [&](const TRows& Rows) {
      TRows k;
      for (const TRow& row : Rows) {
        TRow key;
        // Only the ORDER BY columns are compared in sequence, because rows with equal keys may
        // come in either order: (a, 1), (a, 2) and (a, 2), (a, 1) both satisfy an order by the
        // first column.
        for (const TOrderItem& o : Query.Order) key.push_back(row[static_cast<size_t>(o.Column)]);
        k.push_back(std::move(key));
      }
      return k;
    };
    if (keys(Ours) != keys(Lite)) return "the order differs";
    return "";
  }

  TOurs FOurs;
  TLite FLite;
  // What the databases hold now: Unload drops its tables, and Shrink starts from its rows and
  // reloads with the same MEMORY setting.
  TWorld FWorld;
  bool FMemoryIndexed = false;
  bool FLoaded = false;
};

// An unset or empty variable gives Default; text that doesn't start with a number reads as 0.
int64_t EnvNumber(const char* Name, int64_t Default) {
  const char* text = std::getenv(Name);
  return text && *text ? std::strtoll(text, nullptr, 10) : Default;
}

// Loading a world is spread over this many queries; the default of 2000 queries makes 20 worlds.
constexpr int32_t kQueriesPerWorld = 100;

TEST(SqlDifferential, GeneratedQueriesGiveSQLitesRows) {
  const int64_t total = EnvNumber("QUV_SQLDIFF_QUERIES", 2000);
  const uint64_t seed = static_cast<uint64_t>(EnvNumber("QUV_SQLDIFF_SEED", 20261213));
  const auto started = std::chrono::steady_clock::now();
  TDifferential diff;
  int64_t run = 0, failures = 0;
  // QUV_SQLDIFF_SHOW=w*1000+q reports that query in full as well.
  const int64_t show = EnvNumber("QUV_SQLDIFF_SHOW", -1);
  for (int32_t w = 0; run < total; ++w) {
    // Each world has a generator of its own, so world w comes out the same whatever ran before it.
    // The factor keeps neighbouring seeds apart: seed 1 gives 1000003, 1000004 and so on, seed 2
    // starts at 2000006.
    TGenerator gen(seed * 1000003u + static_cast<uint64_t>(w));
    const TWorld world = gen.World();
    diff.Load(world, w % 2 == 1);
    for (int32_t i = 0; i < kQueriesPerWorld && run < total; ++i, ++run) {
      const TQuery query = gen.Query(world);
      // Three variants against two cursor modes repeat every six queries and meet in each
      // combination: i = 1 is indexed and live, i = 4 indexed and copied.
      const TVariant other = i % 3 == 0 ? TVariant::Plain : i % 3 == 1 ? TVariant::Indexed : TVariant::Memory;
      const bool live = i % 2 == 1;
      const TOutcome outcome = diff.Run(query, other, live);
      if (!outcome.Failed) continue;
      ++failures;
      // Shrinking is slow, so the first five failures get it, plus the one asked for: 3007 is
      // query 7 of world 3. A query that passes is not reported even when asked for.
      if (failures <= 5 || (show == w * 1000 + i)) {
        ADD_FAILURE() << "seed " << seed << ", world " << w << ", query " << i << ":\n"
                      << diff.Shrink(query, other, live);
        // Shrink has left its reduced rows in the databases; the remaining queries of this world
        // need the full ones.
        diff.Load(world, w % 2 == 1);
      } else if (failures <= 40) {
        std::printf("also failing: world %d, query %d: %s\n  %s\n", w, i, outcome.Why.c_str(), query.Ours().c_str());
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("SQL differential: %lld queries, seed %llu, %lld failing, %.1f s\n", static_cast<long long>(run),
              static_cast<unsigned long long>(seed), static_cast<long long>(failures), seconds);
  // Also fails the test for queries that were just printed or counted, beyond those reported in
  // full.
  EXPECT_EQ(failures, 0);
}

// The dialect's own rules that differ from SQLite's and that the generator
// therefore keeps clear of: they stay as they are.
TEST(SqlDifferential, TheDialectKeepsItsOwnRules) {
  // An engine without SQLite beside it: the expected rows and error numbers are written out here.
  TOurs ours;
  ours.Exec(TVariant::Plain, "CREATE TABLE v (n INTEGER, m INTEGER)");
  ours.Exec(TVariant::Plain, "INSERT INTO v (n, m) VALUES (1, NULL); INSERT INTO v (n, m) VALUES (5, 3)");
  // A NULL in an ANY subquery counts as the lowest value: 2 > ANY holds
  // through the NULL alone (3 is not below 2).
  EXPECT_EQ(ours.Rows(TVariant::Plain, "SELECT n FROM v WHERE 2 > ANY (SELECT m FROM v) ORDER BY n", false),
            (TRows{{"1"}, {"5"}}));
  // A searched CASE on a NULL condition raises 30016.
  EXPECT_EQ(vlm::test::Raised([&] {
              // The row with n = 1 has a NULL m, so the IN list gives NULL there.
              ours.Rows(TVariant::Plain, "SELECT CASE WHEN m IN (1, 2) THEN 1 ELSE 0 END FROM v", false);
            }).NativeError(),
            30016);
  // COUNT(DISTINCT x) is refused: the dialect writes COUNT DISTINCT (x).
  EXPECT_EQ(vlm::test::Raised([&] { ours.Rows(TVariant::Plain, "SELECT COUNT(DISTINCT n) FROM v", false); })
                .NativeError(),
            30102);
  // The accepted spelling counts the values 1 and 5.
  EXPECT_EQ(ours.Rows(TVariant::Plain, "SELECT COUNT DISTINCT (n) FROM v", false), (TRows{{"2"}}));
}

}  // namespace
