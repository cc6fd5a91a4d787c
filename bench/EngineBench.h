#pragma once
// What the benchmarks of the session layer share: a temporary folder for the
// database file and its removal with the journal, a local session on a file,
// and a column definition.
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMLocalSession.h"

namespace quvbench {

// A fresh folder below /tmp named after the benchmark.
inline std::string TempFolder(const std::string& Name) {
  std::string tmpl = "/tmp/quv-" + Name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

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

}  // namespace quvbench
