#pragma once
// The engine's in-process session: a database component's connection to one
// shared database object of the process-wide list, the MEMORY database, the
// TEMP database or the object of one database file.
//
// All sessions of the process on the same file under the same session name
// share one database object, and with it the open file, its page cache and
// its table objects. Database components pass a session name only in
// multi-user mode, so every single-user component of the process shares one
// object per file, while components of different named sessions each get
// their own and coordinate through the file's byte locks, exactly as separate
// processes do.
//
// Lock order: the list's lock first, then a database object's.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMServices.h"

namespace vlm {

class TVLMDiskDatabaseData;

// Commit or rollback while no transaction is open.
inline constexpr TVLMServiceError VLMErrNotInTransaction{
    20229, "Database is not within a transaction. Cannot perform operation"};
// Commit or rollback of a session whose connection ended meanwhile: its
// disconnect rolled the transaction back or left it to other sessions.
inline constexpr TVLMServiceError VLMErrSessionNotConnected{20932, "Database is not connected"};
// The process-wide database list is not there: the engine was not started.
inline constexpr TVLMServiceError VLMErrEngineNotStarted{20933, "The database engine is not started"};

class TVLMLocalSession : public IVLMLocalSession {
public:
  // Not connected; page size, pages per extent and session count of a new
  // file as a database component sets them by default.
  TVLMLocalSession();
  // Disconnects when still connected.
  ~TVLMLocalSession() override;

  // ---------------------------------------------------- connection
  bool GetConnected() override { return FDatabaseData != nullptr; }
  // True finds (or makes and lists) the database object and connects to
  // it; then takes over its ReadOnly and, for a database file, its password
  // record (with the file's cipher), page size, pages per extent and session
  // count. A second session with another password on an open encrypted file
  // raises VLMErrDatabasePasswordInvalid. A connect that fails leaves the
  // session not connected. False disconnects; the last session of a
  // database file takes its object out of the list and frees it, which
  // closes the file. MEMORY and TEMP stay listed.
  void SetConnected(bool Value) override;
  bool GetSuppressDBHeaderErrors() override;
  void SetSuppressDBHeaderErrors(bool Value) override;
  // Writes a new database file from DatabaseFileName and the settings of a
  // new file; refused with VLMErrDatabaseAlreadyOpen while the process has
  // that file open. The session stays as it was.
  void CreateDatabase() override;
  void DeleteDatabase() override {}
  void RenameDatabase(const std::string&) override {}
  // The tables of the session's database (of the listed object it would
  // connect to while not connected; none when that is a file not open).
  void GetTablesList(std::vector<std::string>& List) override;
  bool TableExists(const std::string& TableName) override;

  // -------------------------------------------------- transactions
  void StartTransaction() override { InTransaction = true; }
  // Outside a transaction: VLMErrNotInTransaction.
  void Commit(bool DoFlushBuffers) override;
  void Rollback() override;
  void FlushBuffers() override;

  // ------------------------------------------------- local session
  TVLMDatabaseData* DatabaseData() override { return FDatabaseData; }
  TVLMPassword& Password() override { return FPassword; }
  int32_t PageSize() override { return FPageSize; }
  void SetPageSize(int32_t Value) override { FPageSize = Value; }
  int32_t PageCountInExtent() override { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t Value) override { FPageCountInExtent = Value; }
  void TruncateDatabase() override;
  // Sessions of all processes connected to the file; 0 for MEMORY, TEMP or
  // while not connected.
  int32_t GetDBFileConnectionsCount() override;

private:
  bool MatchesDatabaseData(TVLMDatabaseData* Database, bool AnySessionName) const;
  // Under the list's lock.
  TVLMDatabaseData* FindDatabaseData(bool AnySessionName = false) const;
  std::unique_ptr<TVLMDatabaseData> CreateDatabaseData();
  TVLMDatabaseData* FindOrCreateDatabaseData();
  TVLMDiskDatabaseData* DiskDatabaseData() const;
  void Connect();
  void Disconnect();
  // Takes an object without sessions that belongs to a database file out
  // of the list and frees it.
  static void FreeIfUnused(TVLMDatabaseData* Database);

  TVLMDatabaseData* FDatabaseData = nullptr;
  TVLMPassword FPassword;
  int32_t FPageSize = VLMDefaultDatabasePageSize;
  int32_t FPageCountInExtent = VLMDefaultPageCountInExtent;
};

// The key under which a database file is known in the process: its canonical
// absolute path (symbolic links, "." and ".." resolved), for a file that does
// not exist yet the canonical folder and the name as given.
std::string CanonicalDatabaseFileName(const std::string& FileName);

}  // namespace vlm
