#pragma once
// The engine's abstract session: one connection of a session of the upper
// layer to one database object, with its session id, its transaction flag and
// a private store of named objects (the last autoincrement value of each
// column the session wrote, keyed by the column's object id).
//
// The upper layer's local session implements the database-facing
// operations; the named-object store is complete here.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

class TVLMDatabaseData;

// The session layer's handle object; it has no operations of its own.
class TVLMSessionComponentManager {
public:
  virtual ~TVLMSessionComponentManager() = default;
};

class TVLMSessionNamedObject {
public:
  // A named object (ObjectID -1); names longer than 255 characters raise
  // 30520.
  explicit TVLMSessionNamedObject(std::string_view Name);
  // An object known by its id (empty name).
  explicit TVLMSessionNamedObject(int32_t ObjectID) : ObjectID(ObjectID) {}
  virtual ~TVLMSessionNamedObject() = default;
  TVLMSessionNamedObject(const TVLMSessionNamedObject&) = delete;
  TVLMSessionNamedObject& operator=(const TVLMSessionNamedObject&) = delete;

  int32_t ObjectID = -1;
  std::string Name;
};

// The last value a sequence (an autoincrement column) gave this session.
class TVLMSessionNamedObjectSequenceValue : public TVLMSessionNamedObject {
public:
  TVLMSessionNamedObjectSequenceValue(int32_t ObjectID, int64_t Value)
      : TVLMSessionNamedObject(ObjectID), Value(Value) {}

  int64_t Value;
};

class TVLMBaseSession {
public:
  TVLMBaseSession() = default;
  virtual ~TVLMBaseSession() = default;
  TVLMBaseSession(const TVLMBaseSession&) = delete;
  TVLMBaseSession& operator=(const TVLMBaseSession&) = delete;

  std::string DatabaseName;
  std::string DatabaseFileName;
  int32_t SessionID = -1;  // assigned by the database object on connection
  bool InTransaction = false;
  bool ReadOnly = false;
  bool Exclusive = false;
  // With Exclusive: the file is a throwaway copy, committed without a
  // rollback journal (TVLMDiskPageManager::SetThrowawayFile).
  bool ThrowawayFile = false;
  bool InMemory = false;
  std::string Login;
  TVLMSessionComponentManager* SessionHandle = nullptr;  // not owned
  std::vector<std::unique_ptr<TVLMSessionNamedObject>> SessionNamedObjectList;
  int32_t MaxSessionCount = 0;
  bool RepairNeeded = false;
  bool MultiUser = false;
  std::string SessionName;

  // Connection, implemented by the session layer.
  virtual bool GetConnected() = 0;
  bool Connected() { return GetConnected(); }
  // Attaches to (finding or creating) the database object, or detaches.
  virtual void SetConnected(bool Value) = 0;
  // The disk database's switch for record-page checks; false when not
  // connected to a disk database.
  virtual bool GetSuppressDBHeaderErrors() = 0;
  virtual void SetSuppressDBHeaderErrors(bool Value) = 0;
  virtual void CreateDatabase() = 0;
  virtual void DeleteDatabase() = 0;
  virtual void RenameDatabase(const std::string& NewDatabaseFileName) = 0;
  virtual void GetTablesList(std::vector<std::string>& List) = 0;
  virtual bool TableExists(const std::string& TableName) = 0;

  // Named objects. SetObject takes Value over and frees the object it
  // replaces: the one of the same ObjectID, or of the same name (without
  // regard to case) when Value's ObjectID is -1.
  virtual void SetObject(std::unique_ptr<TVLMSessionNamedObject> Value);
  virtual TVLMSessionNamedObject* GetObjectByName(std::string_view ObjectName);
  virtual TVLMSessionNamedObject* GetObjectByID(int32_t ID);
  virtual void DeleteObject(int32_t ID);

  // Transactions, implemented by the session layer over the database object.
  virtual void StartTransaction() = 0;
  // Refused outside a transaction; otherwise the database object commits
  // the session's changes and the flag is cleared.
  virtual void Commit(bool DoFlushBuffers) = 0;
  virtual void Rollback() = 0;
  virtual void FlushBuffers() = 0;

private:
  int32_t IndexOfName(std::string_view ObjectName) const;
  int32_t IndexOfID(int32_t ID) const;
};

}  // namespace vlm
