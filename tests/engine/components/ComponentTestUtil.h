#pragma once
// Sessions and database components driven as datasets drive them: a dataset
// double that takes its database component from a session when it opens,
// registers with it, and lets go when it closes; headers of database files
// patched to need a repair; and a maintenance double that repairs them.
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMSessions.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "platform/db/MemDataSet.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quvtest {

// An engine dataset as far as sessions and database components see it.
// Closing notes its name in Log.
class TEngineDataSetDouble : public plat::db::TMemDataSet {
public:
  explicit TEngineDataSetDouble(std::string DatabaseName, bool IsQuery = false,
                                std::vector<std::string>* Log = nullptr)
      : FDatabaseName(std::move(DatabaseName)), FIsQuery(IsQuery), FLog(Log) {
    FieldDefs().Add("A", plat::db::ftInteger);
  }
  ~TEngineDataSetDouble() override { CloseForDestroy(); }

  std::string SessionName;
  vlm::TVLMDatabase* Database() const { return FDatabase; }

protected:
  void InternalOpen() override {
    vlm::TVLMSession& session = vlm::EngineSessionList()->GetSessionByName(SessionName);
    FDatabase = &session.DoOpenDatabase(FDatabaseName, Owner());
    FDatabase->RegisterDataSet(this, FIsQuery);
    TMemDataSet::InternalOpen();
  }
  void InternalClose() override {
    TMemDataSet::InternalClose();
    if (FLog) FLog->push_back(Name());
    vlm::TVLMDatabase* database = FDatabase;
    FDatabase = nullptr;
    if (!database) return;
    database->UnregisterDataSet(this);
    if (vlm::TVLMSession* session = database->Session()) session->CloseDatabase(database);
  }

private:
  std::string FDatabaseName;
  bool FIsQuery;
  std::vector<std::string>* FLog;
  vlm::TVLMDatabase* FDatabase = nullptr;
};

// Writes the header's version and its write state (1: a commit was cut
// short, 2: closed correctly) into a database file.
inline void PatchHeader(const std::string& Path, double Version, uint8_t WriteChangesState) {
  std::fstream f(Path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offsetof(vlm::TVLMDBHeader, Version));
  f.write(reinterpret_cast<const char*>(&Version), sizeof Version);
  f.seekp(offsetof(vlm::TVLMDBHeader, WriteChangesState));
  f.write(reinterpret_cast<const char*>(&WriteChangesState), 1);
}

// Repairs by writing a clean header; notes what it saw.
class TRepairDouble : public vlm::IVLMDatabaseMaintenance {
public:
  int32_t Repairs = 0;
  // Each repair: the component was closed and asked nothing more.
  bool ClosedAndQuiet = true;
  std::string Log;
  std::function<void()> OnRepair;

  bool CompactDatabase(vlm::TVLMDatabase&, const std::string&) override { return false; }
  bool CompactDatabase(vlm::TVLMDatabase&) override { return false; }
  bool RepairDatabase(vlm::TVLMDatabase&, const std::string&, std::string&) override { return false; }
  std::string RepairDatabase(vlm::TVLMDatabase& Database) override {
    ++Repairs;
    ClosedAndQuiet = ClosedAndQuiet && !Database.Connected() && Database.NoRequestAutoRepair();
    if (OnRepair) OnRepair();
    PatchHeader(Database.DatabaseFileName(), vlm::VLMDBVersion, 2);
    return Log;
  }
  std::string ChangePassword(vlm::TVLMDatabase&, const std::string&, vlm::TVLMCryptoAlgorithm) override {
    return {};
  }
  bool ChangeDatabaseSettings(vlm::TVLMDatabase&, std::string&, bool, const std::string&, vlm::TVLMCryptoAlgorithm,
                              int32_t, int32_t, int32_t) override {
    return false;
  }
};

// Installs a maintenance for as long as it lives.
class TMaintenanceScope {
public:
  explicit TMaintenanceScope(vlm::IVLMDatabaseMaintenance* Maintenance)
      : FPrevious(vlm::SetDatabaseMaintenance(Maintenance)) {}
  ~TMaintenanceScope() { vlm::SetDatabaseMaintenance(FPrevious); }

private:
  vlm::IVLMDatabaseMaintenance* FPrevious;
};

// The message of a dataset framework error that f raises ("" when none).
template <class F>
std::string DatabaseErrorOf(F&& f) {
  try {
    f();
  } catch (const plat::db::EDatabaseError& e) {
    return e.Message();
  }
  return "";
}

}  // namespace quvtest
