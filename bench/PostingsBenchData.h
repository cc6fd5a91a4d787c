#pragma once
// The postings of the books-like benchmarks, the same on both sides: row ID
// (0, 1, ...) has datum a day over two years from 2023-01-01 in scattered
// order, soll and haben account numbers (1000-1399, 2000-2399), betrag an
// amount in cents (0 to 9,999) and text "Buchung <ID>". The loaders fill an
// existing postings table (ID, datum, soll, haben, betrag, text) in one
// transaction: ours through the table's cursor, SQLite through one prepared
// INSERT.
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "bench/SqliteBench.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMVariant.h"

namespace quvbench {

// 2023-01-01 as days since 1899-12-30, and the days the dates spread over.
inline constexpr int32_t kPostingsFirstDay = 44927;
inline constexpr int32_t kPostingsDays = 730;

struct TPosting {
  int64_t ID;
  int32_t Datum;  // days since 1899-12-30
  int32_t Soll, Haben, Betrag;
  std::string Text;
};

inline TPosting PostingOf(int64_t ID) {
  return {ID,
          kPostingsFirstDay + static_cast<int32_t>((ID * 7919) % kPostingsDays),
          static_cast<int32_t>(1000 + ID % 400),
          static_cast<int32_t>(2000 + (ID * 31) % 400),
          static_cast<int32_t>((ID * 104729) % 10000),
          "Buchung " + std::to_string(ID)};
}

// Rows 0 .. Rows - 1 into Table (open, of Db's database).
inline void LoadPostings(vlm::TVLMDatabase& Db, vlm::TVLMTable& Table, int64_t Rows) {
  using namespace vlm;
  TVLMCursor& c = *Table.Handle();
  uint8_t* saved = c.CurrentRecordBuffer;
  uint8_t* buffer = c.AllocateRecordBuffer();
  c.CurrentRecordBuffer = buffer;
  Db.StartTransaction();
  TVLMVariant v;
  auto setInt = [&](int32_t Field, int64_t Value) {
    v.Clear(bftSignedInt32);
    v.SetAsInteger(static_cast<int32_t>(Value));
    c.SetFieldValue(v, Field, true, buffer);
  };
  for (int64_t id = 0; id < Rows; ++id) {
    const TPosting p = PostingOf(id);
    c.InternalInitRecord(buffer, true);
    setInt(0, p.ID);
    v.Clear(bftDate);
    v.SetAsVLMDate(DateToVLMDate(p.Datum));
    c.SetFieldValue(v, 1, true, buffer);
    setInt(2, p.Soll);
    setInt(3, p.Haben);
    setInt(4, p.Betrag);
    v.Clear(bftVarchar);
    v.SetAsAnsiString(p.Text);
    c.SetFieldValue(v, 5, true, buffer);
    c.InternalPost(true);
    if (c.ErrorCode != 0) throw std::runtime_error("insert: " + c.ErrorMessage);
  }
  Db.Commit(false);
  c.CurrentRecordBuffer = saved;
  c.FreeRecordBuffer(buffer);
}

// The same rows into SQLite's postings, datum as its day number.
inline void LoadPostings(TSqliteDb& Db, int64_t Rows) {
  sqlite3_stmt* insert = Db.Prepare("INSERT INTO postings VALUES (?, ?, ?, ?, ?, ?)");
  Db.Exec("BEGIN");
  for (int64_t id = 0; id < Rows; ++id) {
    const TPosting p = PostingOf(id);
    sqlite3_bind_int64(insert, 1, p.ID);
    sqlite3_bind_int64(insert, 2, p.Datum);
    sqlite3_bind_int64(insert, 3, p.Soll);
    sqlite3_bind_int64(insert, 4, p.Haben);
    sqlite3_bind_int64(insert, 5, p.Betrag);
    sqlite3_bind_text(insert, 6, p.Text.c_str(), -1, SQLITE_TRANSIENT);
    Db.Step(insert);
  }
  Db.Exec("COMMIT");
  sqlite3_finalize(insert);
}

}  // namespace quvbench
