#pragma once
// Queries run through the SQL processor for a query component on the
// database "Books" in a new file, or on MEMORY or TEMP; their results read
// row by row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "engine/sql/statements/VLMSQLSelect.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/sql/StatementTestQuery.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quvtest {

// A running engine, and a query on the database "Books" in a new file
// (OpenBooks) or on the MEMORY or TEMP database.
struct TQueryEngine {
  vlm::TVLMEngineScope Engine;
  vlm::TVLMHeadlessWindows Windows;
  vlm::TVLMEngineWindowsScope WindowsScope{Windows};
  TempDir Dir;
  vlm::TVLMDatabase Db;
  TStatementTestQuery Query{nullptr, ""};

  void OpenBooks() {
    Db.SetDatabaseName("Books");
    Db.SetDatabaseFileName(Dir.File("books.quv"));
    Db.CreateDatabase();
    Db.Open();
    Query = TStatementTestQuery(&Db, "Books");
  }
};

// Appends one row per entry of Rows, each value set as text in the
// order of Columns.
inline void AppendRows(vlm::TVLMTable& Table, const std::vector<std::string>& Columns,
                       const std::vector<std::vector<std::string>>& Rows) {
  for (const auto& row : Rows) {
    Table.Append();
    for (size_t i = 0; i < Columns.size(); ++i) Table.FieldByName(Columns[i]).SetAsString(row[i]);
    Table.Post();
  }
}

// One query run by the processor, with its result.
struct TRanQuery {
  std::unique_ptr<vlm::TVLMSQLProcessor> Processor;
  bool ReadOnly = false;
  vlm::TVLMTable& Result() const { return *Processor->CurrentStatement()->GetResultDataset(); }
};

inline TRanQuery RunQuery(vlm::IVLMQuery& Query, const std::string& Sql, bool RequestLive = false) {
  TRanQuery run;
  run.Processor = std::make_unique<vlm::TVLMSQLProcessor>(&Query);
  run.Processor->SetRequestLive(RequestLive);
  run.Processor->PrepareStatement(Sql);
  run.Processor->OpenQuery();
  run.ReadOnly = run.Processor->ReadOnly();
  return run;
}

// A statement and the native error running it must raise.
struct TErrorCase {
  const char* Sql;
  int32_t Code;
};

inline void ExpectErrors(vlm::IVLMQuery& Query, std::initializer_list<TErrorCase> Cases) {
  for (const TErrorCase& c : Cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(vlm::test::Raised([&] { RunQuery(Query, c.Sql); }).NativeError(), c.Code);
  }
}

// The visible column names of a dataset, joined by ",".
inline std::string ColumnsOf(plat::db::TDataSet& Data) {
  std::string text;
  for (const auto& field : Data.Fields()) {
    if (!field->Visible()) continue;
    text += (text.empty() ? "" : ",") + field->FieldName();
  }
  return text;
}

// Every row from the first, its visible values joined by "|", rows by " ".
inline std::string RowsOf(plat::db::TDataSet& Data) {
  std::string text;
  for (Data.First(); !Data.Eof(); Data.Next()) {
    std::string row;
    bool first = true;
    for (const auto& field : Data.Fields()) {
      if (!field->Visible()) continue;
      row += (first ? "" : "|") + (field->IsNull() ? std::string("-") : field->AsString());
      first = false;
    }
    text += (text.empty() ? "" : " ") + row;
  }
  return text;
}

}  // namespace quvtest
