#pragma once
// A query component as the statements see it: a database name, a session,
// the InMemory flag and the database component it is connected through.
// Everything else of a dataset is refused: a statement that reached for it
// would show up as a failing test.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/VLMServices.h"

namespace quvtest {

class TStatementTestQuery : public vlm::IVLMQuery {
public:
  explicit TStatementTestQuery(vlm::IVLMDatabase* Database = nullptr, std::string DatabaseName = "Books")
      : FDatabase(Database), FDatabaseName(std::move(DatabaseName)) {}

  vlm::IVLMDatabase* Database() override { return FDatabase; }
  void SetDatabaseName(const std::string& Value) override { FDatabaseName = Value; }
  std::string DatabaseName() override { return FDatabaseName; }
  void SetSessionName(const std::string& Value) override { FSessionName = Value; }
  std::string SessionName() override { return FSessionName; }
  void SetInMemory(bool Value) override { FInMemory = Value; }
  bool InMemory() override { return FInMemory; }
  bool ReadOnly() override { return false; }
  void SetReadOnly(bool) override { Refuse(); }
  vlm::TVLMCursor* Handle() override { return nullptr; }
  void SetSQLFilter(vlm::IVLMValueExpression*, vlm::TVLMAO*, vlm::TVLMCursor*) override { Refuse(); }
  void ApplyProjection(const std::vector<std::string>&, const std::vector<std::string>&) override { Refuse(); }
  void GetFieldValue(vlm::TVLMVariant&, int32_t, bool) override { Refuse(); }
  void SetFieldValue(const vlm::TVLMVariant&, int32_t, bool) override { Refuse(); }
  void CopyFieldValue(int32_t, bool, int32_t, vlm::IVLMDataSet*) override { Refuse(); }
  bool IsDistinctApplied() override { return false; }
  std::unique_ptr<plat::os::TStream> CreateBlobStream(plat::db::TField*, plat::db::TBlobStreamMode) override {
    Refuse();
  }
  bool Locate(std::string_view, const std::vector<plat::os::Variant>&, vlm::TVLMLocateOptions) override { Refuse(); }
  int32_t RecordCount() override { Refuse(); }
  vlm::IVLMAdvFieldDefs& AdvFieldDefs() override { Refuse(); }
  vlm::IVLMAdvIndexDefs& AdvIndexDefs() override { Refuse(); }
  vlm::IVLMAdvFieldDefs& RestructureFieldDefs() override { Refuse(); }
  vlm::IVLMAdvIndexDefs& RestructureIndexDefs() override { Refuse(); }

private:
  [[noreturn]] static void Refuse() { throw std::logic_error("a statement used the query beyond its settings"); }

  vlm::IVLMDatabase* FDatabase;
  std::string FDatabaseName;
  std::string FSessionName;
  bool FInMemory = false;
};

}  // namespace quvtest
