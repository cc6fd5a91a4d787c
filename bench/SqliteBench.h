#pragma once
// One SQLite connection as the benchmarks drive it beside our engine: a
// file opened with the same page size, page cache and durability settings as
// ours (a rollback journal on disk that neither side syncs: journal_mode=DELETE,
// synchronous=OFF; the binary links NoDiskSyncs.cpp), statements run or prepared,
// every failure raised with SQLite's message.
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quvbench {

class TSqliteDb {
public:
  TSqliteDb(const std::string& Path, int PageSize, int CachePages, bool Exclusive) {
    if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA page_size=" + std::to_string(PageSize));
    Exec("PRAGMA cache_size=" + std::to_string(CachePages));
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=DELETE");
    Exec(std::string("PRAGMA locking_mode=") + (Exclusive ? "EXCLUSIVE" : "NORMAL"));
  }
  ~TSqliteDb() { sqlite3_close(FDb); }
  TSqliteDb(const TSqliteDb&) = delete;
  TSqliteDb& operator=(const TSqliteDb&) = delete;

  void Exec(const std::string& Sql) {
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
  }
  // The rows the last statement inserted, changed or deleted.
  int64_t Changes() { return sqlite3_changes64(FDb); }
  // The caller finalizes the statement.
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql, -1, &st, nullptr) != SQLITE_OK) Fail();
    return st;
  }
  // Runs a statement that gives no rows, and resets it.
  void Step(sqlite3_stmt* St) {
    if (sqlite3_step(St) != SQLITE_DONE) Fail();
    sqlite3_reset(St);
  }

private:
  [[noreturn]] void Fail() { throw std::runtime_error(sqlite3_errmsg(FDb)); }
  sqlite3* FDb = nullptr;
};

}  // namespace quvbench
