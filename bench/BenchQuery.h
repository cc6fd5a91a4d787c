/*
 * Implements the query interface over a database that the caller supplies. Name, session and mode
 * setters discard their value and the matching getters give constants, while calls for field
 * values, projections or definitions end in one shared throw, so a benchmark that strays into them
 * stops with an error.
 */
#pragma once
// The query component as the SQL processor's statements see it in the
// benchmarks: the database component "Bench" of the default session, on a
// file; the statements use nothing else of it.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMServices.h"

namespace quvbench {

class TBenchQuery : public vlm::IVLMQuery {
public:
  // Keeps a reference only, so Db must outlive this object.
  explicit TBenchQuery(vlm::TVLMDatabase& Db) : FDb(Db) {}
  vlm::IVLMDatabase* Database() override { return &FDb; }
  void SetDatabaseName(const std::string&) override {}
  // A literal, not read from FDb: a Db opened under another name would not match it.
  std::string DatabaseName() override { return "Bench"; }
  void SetSessionName(const std::string&) override {}
  std::string SessionName() override { return ""; }
  void SetInMemory(bool) override {}
  bool InMemory() override { return false; }
  // Stays true even after SetReadOnly(false), which stores nothing.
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
  bool Locate(std::string_view, const std::vector<plat::os::Variant>&, vlm::TVLMLocateOptions) override { No(); }
  // Answers 0 instead of throwing, so a caller gets no sign that nothing was counted.
  int32_t RecordCount() override { return 0; }
  vlm::IVLMAdvFieldDefs& AdvFieldDefs() override { No(); }
  vlm::IVLMAdvIndexDefs& AdvIndexDefs() override { No(); }
  vlm::IVLMAdvFieldDefs& RestructureFieldDefs() override { No(); }
  vlm::IVLMAdvIndexDefs& RestructureIndexDefs() override { No(); }

private:
  // The noreturn mark lets overrides that return a value or a reference, such as AdvFieldDefs, end
  // here without a return statement.
  [[noreturn]] static void No() { throw std::runtime_error("not used by statements"); }
  vlm::TVLMDatabase& FDb;
};

}  // namespace quvbench
