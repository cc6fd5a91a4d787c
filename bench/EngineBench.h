#pragma once
// What the benchmarks of the session layer share: a temporary folder for the
// database file and its removal with the journal, a local session on a file,
// a column definition, and an engine dataset on a table.
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMLocalSession.h"

namespace quvbench {

// A fresh folder below /tmp named after the benchmark.
inline std::string TempFolder(const std::string& Name) {
  std::string tmpl = "/tmp/quv-" + Name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

// A fresh folder that goes, emptied by its users, with the object.
struct TTempFolder {
  explicit TTempFolder(const std::string& Name) : Path(TempFolder(Name)) {}
  ~TTempFolder() { rmdir(Path.c_str()); }
  std::string Path;
};

// Removes File of Folder with its rollback journal, then the folder.
inline void RemoveFolder(const std::string& Folder, const std::string& File) {
  unlink((Folder + "/" + File).c_str());
  unlink((Folder + "/" + File + "-journal").c_str());
  rmdir(Folder.c_str());
}

inline std::unique_ptr<vlm::TVLMLocalSession> NewLocalSession(const std::string& Path, bool MultiUser = false) {
  auto session = std::make_unique<vlm::TVLMLocalSession>();
  session->DatabaseName = "Bench";
  session->DatabaseFileName = Path;
  session->MultiUser = MultiUser;
  return session;
}

inline void AddField(vlm::TVLMFieldDefs& Fields, const char* Name, vlm::TVLMAdvancedFieldType Type, int32_t Size) {
  vlm::TVLMFieldDef* def = Fields.AddCreated();
  def->Name = Name;
  def->SetFieldDefDataType(Type, Size);
}

// Opens Cursor on the stored table of Session with the table's own
// definitions, ready to fill CurrentRecordBuffer.
inline void OpenStoredTable(vlm::TVLMLocalCursor& Cursor, vlm::TVLMBaseSession* Session, const char* TableName) {
  Cursor.Session = Session;
  Cursor.TableName = TableName;
  vlm::TVLMFieldDefs fields;
  vlm::TVLMIndexDefs indexes;
  vlm::TVLMConstraintDefs constraints;
  Cursor.OpenTableByFieldDefs(fields, indexes, constraints);
  Cursor.InternalInitFieldDefs();
  Cursor.CurrentRecordBuffer = Cursor.AllocateRecordBuffer();
}

// Db makes a new database file at Path with pages of PageSize bytes and
// opens it under Name.
inline void CreateAndOpenDatabase(vlm::TVLMDatabase& Db, const std::string& Name, const std::string& Path,
                                  int32_t PageSize) {
  Db.SetDatabaseName(Name);
  Db.SetDatabaseFileName(Path);
  Db.SetPageSize(PageSize);
  Db.CreateDatabase();
  Db.Open();
}

// A table of Fields, without indexes or constraints, in Db's database.
inline void CreateTable(vlm::TVLMDatabase& Db, const std::string& Table, vlm::TVLMFieldDefs& Fields) {
  vlm::TVLMIndexDefs indexes;
  vlm::TVLMConstraintDefs constraints;
  vlm::TVLMLocalCursor cursor;
  cursor.Session = Db.Handle();
  cursor.TableName = Table;
  cursor.CreateTable(Fields, indexes, constraints);
}

// An engine dataset on a table of its database component, opened the way
// the table component will open one.
class TBenchTableDataSet : public vlm::TVLMDataSet {
public:
  TBenchTableDataSet(const std::string& DatabaseName, std::string TableName) : FTableName(std::move(TableName)) {
    SetDatabaseName(DatabaseName);
  }
  ~TBenchTableDataSet() override { CloseForDestroy(); }

protected:
  std::unique_ptr<vlm::TVLMCursor> CreateHandle() override {
    auto cursor = std::make_unique<vlm::TVLMLocalCursor>();
    cursor->Session = Database()->Handle();
    cursor->TableName = FTableName;
    vlm::TVLMFieldDefs fields;
    vlm::TVLMIndexDefs indexes;
    vlm::TVLMConstraintDefs constraints;
    cursor->OpenTableByFieldDefs(fields, indexes, constraints);
    return cursor;
  }

private:
  std::string FTableName;
};

}  // namespace quvbench
