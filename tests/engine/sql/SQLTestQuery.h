#pragma once
// A query component as a statement sees it (its session, database name,
// InMemory flag and database component), and a runner that parses and
// executes one SELECT for it the way the SQL processor does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "engine/sql/VLMLexer.h"
#include "engine/sql/VLMSQLSelect.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quvtest {

class TTestQuery : public vlm::IVLMQuery {
public:
  std::string Session;
  std::string DatabaseText;
  bool Memory = false;
  vlm::IVLMDatabase* Component = nullptr;

  vlm::IVLMDatabase* Database() override { return Component; }
  void SetDatabaseName(const std::string& Value) override { DatabaseText = Value; }
  std::string DatabaseName() override { return DatabaseText; }
  void SetSessionName(const std::string& Value) override { Session = Value; }
  std::string SessionName() override { return Session; }
  void SetInMemory(bool Value) override { Memory = Value; }
  bool InMemory() override { return Memory; }
  bool ReadOnly() override { return true; }
  void SetReadOnly(bool) override {}
  vlm::TVLMCursor* Handle() override { return nullptr; }
  void SetSQLFilter(vlm::IVLMValueExpression*, vlm::TVLMAO*, vlm::TVLMCursor*) override { No(); }
  void ApplyProjection(const std::vector<std::string>&, const std::vector<std::string>&) override { No(); }
  void GetFieldValue(vlm::TVLMVariant&, int32_t, bool) override { No(); }
  void SetFieldValue(const vlm::TVLMVariant&, int32_t, bool) override { No(); }
  void CopyFieldValue(int32_t, bool, int32_t, vlm::IVLMDataSet*) override { No(); }
  bool IsDistinctApplied() override { return false; }
  std::unique_ptr<plat::os::TStream> CreateBlobStream(plat::db::TField*, plat::db::TBlobStreamMode) override { No(); }
  bool Locate(const std::string&, const plat::os::Variant&, vlm::TVLMLocateOptions) override { No(); }
  int64_t RecordCount() override { return 0; }
  vlm::IVLMAdvFieldDefs& AdvFieldDefs() override { No(); }
  vlm::IVLMAdvIndexDefs& AdvIndexDefs() override { No(); }
  vlm::IVLMAdvFieldDefs& RestructureFieldDefs() override { No(); }
  vlm::IVLMAdvIndexDefs& RestructureIndexDefs() override { No(); }

private:
  [[noreturn]] static void No() { throw std::logic_error("not used by statements"); }
};

// A running engine, and a query on the database "Books" in a new file
// (OpenBooks) or on the MEMORY or TEMP database.
struct TQueryEngine {
  vlm::TVLMEngineScope Engine;
  vlm::TVLMHeadlessWindows Windows;
  vlm::TVLMEngineWindowsScope WindowsScope{Windows};
  TempDir Dir;
  vlm::TVLMDatabase Db;
  TTestQuery Query;

  void OpenBooks() {
    Db.SetDatabaseName("Books");
    Db.SetDatabaseFileName(Dir.File("books.quv"));
    Db.CreateDatabase();
    Db.Open();
    Query.DatabaseText = "Books";
    Query.Component = &Db;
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

// One parsed and executed query with its result.
struct TRanQuery {
  std::unique_ptr<vlm::TVLMLexer> Lexer;
  std::unique_ptr<vlm::TVLMSQLUnion> Statement;
  bool ReadOnly = false;
  vlm::TVLMTable& Result() const { return *Statement->GetResultDataset(); }
};

inline TRanQuery RunQuery(TTestQuery& Query, const std::string& Sql, bool RequestLive = false) {
  TRanQuery run;
  run.Lexer = std::make_unique<vlm::TVLMLexer>(Sql, nullptr, false);
  run.Lexer->GetNextCommand();
  run.Statement = vlm::ParseQueryStatement(run.Lexer.get(), &Query);
  run.Statement->ExecSQL(&Query, true, RequestLive, run.ReadOnly, nullptr, nullptr);
  return run;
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
