#pragma once
// A session with the database-facing operations stubbed out, for tests of
// what the engine's session and the record layer do themselves.
#include <string>
#include <vector>

#include "engine/storage/schema/VLMSession.h"

namespace quvtest {

class TestSession : public vlm::TVLMBaseSession {
public:
  bool GetConnected() override { return false; }
  void SetConnected(bool) override {}
  bool GetSuppressDBHeaderErrors() override { return false; }
  void SetSuppressDBHeaderErrors(bool) override {}
  void CreateDatabase() override {}
  void DeleteDatabase() override {}
  void RenameDatabase(const std::string&) override {}
  void GetTablesList(std::vector<std::string>&) override {}
  bool TableExists(const std::string&) override { return false; }
  void StartTransaction() override { InTransaction = true; }
  void Commit(bool) override { InTransaction = false; }
  void Rollback() override { InTransaction = false; }
  void FlushBuffers() override {}
};

}  // namespace quvtest
