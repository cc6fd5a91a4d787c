#pragma once
// Session components and the process-wide session list.
//
// Database components (VLMDatabase.h) are grouped in named sessions. Every
// dataset names its database component by DatabaseName and its session by
// SessionName (empty: the default session "Default"); the session finds the
// database component, or makes a temporary one for the name, and counts how
// many datasets hold it open. All sessions of the process are in one list,
// EngineSessionList(); the default session exists from engine start-up.
//
// Handles: an active session holds a handle object (TVLMSessionComponentManager);
// the handle of the session made current last is CurrentComponentManager().
// The default session's handle lives from its first activation to its
// deactivation.
//
// Locks: the list guards its sessions with a lock of its own; one
// process-wide session lock (LockSession) guards every session's database
// list while components are searched, opened, added or removed, the
// activation of sessions and the numbers of automatic session names. A
// database component holds it while it opens.
//
// Names of sessions and database components are compared without regard to
// case; texts are UTF-8.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/VLMServices.h"
#include "engine/storage/schema/VLMSession.h"
#include "platform/db/Component.h"

namespace vlm {

class TVLMDatabase;
class TVLMSession;

// The engine's errors of this layer.
inline constexpr TVLMServiceError VLMErrInvalidSessionName{20002, "Invalid session name '%s'"};
inline constexpr TVLMServiceError VLMErrEngineNotInitialized{20007, "Database Engine is not initialized"};

// The dataset framework's database errors of the session components.
inline constexpr const char* SVLMSessionNameMissing = "Session name missing";
inline constexpr const char* SVLMSessionActive = "Cannot perform this operation on an active session";
inline constexpr const char* SVLMDuplicateSessionName = "Duplicate session name '%s'";
inline constexpr const char* SVLMAutoSessionNameSet = "Cannot modify SessionName while AutoSessionName is enabled";
inline constexpr const char* SVLMAutoSessionNameTwice =
    "Cannot enable AutoSessionName property with more than one session on a form or data-module";
inline constexpr const char* SVLMSessionOnAutoNamedOwner =
    "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled";

enum TVLMDatabaseEvent : uint8_t { dbOpen, dbClose, dbAdd, dbRemove };
// Param is the database component the event is about.
using TVLMDatabaseNotifyEvent = std::function<void(TVLMDatabaseEvent DBEvent, TVLMDatabase* Param)>;
using TVLMNotifyEvent = std::function<void(plat::db::TComponent& Sender)>;

// ------------------------------------------------------------ handles

// Makes the default handle, and makes it current, unless it exists.
void CreateDefaultComponentManager();
// Frees the default handle when it exists; no handle is current then.
void FreeDefaultComponentManager();
// The current handle while the default handle exists; else 20007.
TVLMSessionComponentManager* GetDefaultComponentManager();
TVLMSessionComponentManager* CurrentComponentManager();
void SetCurrentComponentManager(TVLMSessionComponentManager* Value);
// Handles of the other sessions; the session owns it.
std::unique_ptr<TVLMSessionComponentManager> NewComponentManager();

// ------------------------------------------------------- session list

class TVLMSessionList {
public:
  TVLMSessionList() = default;
  // Frees the sessions it made (the default session and those of
  // OpenSession) and those owned by a component, the last first; a session
  // held elsewhere is deactivated and left to its holder.
  ~TVLMSessionList();
  TVLMSessionList(const TVLMSessionList&) = delete;
  TVLMSessionList& operator=(const TVLMSessionList&) = delete;

  // Appends Session; the first session ever added is the default session.
  void AddSession(TVLMSession* Session);
  void RemoveSession(TVLMSession* Session);
  int32_t Count();
  // The session at Index, nullptr outside the list.
  TVLMSession* GetSession(int32_t Index);
  // Empty name: the default session; else the first session of that name;
  // nullptr when none.
  TVLMSession* FindSession(std::string_view SessionName);
  // FindSession; none raises VLMErrInvalidSessionName.
  TVLMSession& GetSessionByName(std::string_view SessionName);
  // The names of all sessions in list order.
  void GetSessionNames(std::vector<std::string>& List);
  // FindSession, else a new session of the list named SessionName; made
  // active.
  TVLMSession& OpenSession(std::string_view SessionName);
  // The session whose handle is current, nullptr when none.
  TVLMSession* CurrentSession();
  // Its handle becomes current (activating it when it has none).
  void SetCurrentSession(TVLMSession* Session);
  TVLMSession* DefaultSession();

private:
  friend class TVLMSession;
  friend void StartSessionList();
  // The lowest number that no automatic session name uses, now taken.
  int32_t TakeSessionNumber();
  void ReturnSessionNumber(int32_t Number);

  std::recursive_mutex FLock;
  std::vector<TVLMSession*> FSessions;
  // The sessions the list made itself.
  std::vector<std::unique_ptr<TVLMSession>> FOwned;
  TVLMSession* FDefault = nullptr;
  std::vector<bool> FSessionNumbers;
};

// Engine start: the list with the default session "Default". Calls nest:
// only the first one does the work.
void StartSessionList();
// Engine stop, after the last nested start was undone: frees the list with
// its sessions; database components freed later no longer leave a session.
void StopSessionList();
// The list between start and stop; nullptr outside.
TVLMSessionList* EngineSessionList();
// The default session; nullptr outside start and stop.
TVLMSession* GetDefaultSession();

// ----------------------------------------------------------- session

class TVLMSession : public plat::db::TComponent {
public:
  // Owner is the component that will own the session (give it again to its
  // Create), nullptr for none. Refused when another session of Owner has
  // AutoSessionName (SVLMSessionOnAutoNamedOwner), and outside engine start
  // and stop (20007). The session enters the list inactive, without a name,
  // with KeepConnections on.
  explicit TVLMSession(plat::db::TComponent* Owner = nullptr);
  // Deactivates, leaves the list; its database components no longer refer to
  // it (a temporary one is freed by the deactivation).
  ~TVLMSession() override;
  std::string_view ClassName() const override { return "TVLMSession"; }

  // ------------------------------------------------------ activation
  bool Active() const { return FHandle != nullptr; }
  // While loading only remembered. Activating runs OnStartup, needs a name
  // (SVLMSessionNameMissing), activates the default session first and takes
  // a handle. Deactivating makes this session's handle current, frees its
  // temporary database components and closes the others, and gives the
  // handle up (the default one, or its own, after which the default
  // session's handle is current).
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // Makes its handle current (activating the session when it has none) and
  // returns it.
  TVLMSessionComponentManager* Handle();
  // The handle without side effects; nullptr while inactive.
  TVLMSessionComponentManager* CurrentHandle() const { return FHandle; }
  // Takes the session lock and makes the session current as Handle does;
  // when that fails the lock is left again.
  void LockSession();
  void UnlockSession();

  // ----------------------------------------------------------- names
  const std::string& SessionName() const { return FSessionName; }
  // Refused with AutoSessionName (SVLMAutoSessionNameSet), while active
  // (SVLMSessionActive) and for the name of another session
  // (SVLMDuplicateSessionName).
  void SetSessionName(std::string Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  // True: the session name becomes the component name, "_" and a number
  // unique in the process, and the owner's datasets and database
  // components take it. Only while inactive, and only one session of an
  // owner may have it.
  void SetAutoSessionName(bool Value);
  // The component name; with AutoSessionName a new automatic name.
  void SetName(std::string Value);
  bool IsSessionNameStored() const { return !FAutoSessionName; }
  bool IsDefault() const { return FDefault; }
  // The default KeepConnection of the temporary database components.
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }

  // ------------------------------------------------- database components
  int32_t DatabaseCount() const { return static_cast<int32_t>(FDatabases.size()); }
  TVLMDatabase* Databases(int32_t Index) const;
  // Appends and sends dbAdd.
  void AddDatabase(TVLMDatabase* Database);
  // Removes and sends dbRemove.
  void RemoveDatabase(TVLMDatabase* Database);
  // The first database component of that name; nullptr when none.
  TVLMDatabase* FindDatabase(std::string_view DatabaseName);
  // With an Owner first its component of that name with HandleShared; else
  // FindDatabase.
  TVLMDatabase* FindDatabaseForOwner(std::string_view DatabaseName, plat::db::TComponent* Owner);
  // The database component for a dataset: found by name, else a temporary
  // one made for it (SilentMode, KeepConnection as KeepConnections); opened
  // and its reference count raised by one. A temporary one made here is
  // freed again when it cannot be opened.
  TVLMDatabase& DoOpenDatabase(std::string_view DatabaseName, plat::db::TComponent* Owner);
  TVLMDatabase& OpenDatabase(std::string_view DatabaseName) { return DoOpenDatabase(DatabaseName, nullptr); }
  // A dataset lets go: the reference count drops by one (not below 0); at 0
  // a component without KeepConnection is closed, or freed when temporary.
  void CloseDatabase(TVLMDatabase* Database);
  // The session handle of an open component of that name with HandleShared;
  // nullptr when none.
  TVLMBaseSession* FindSharedHandle(std::string_view DatabaseName);
  // The names of the database components, sorted.
  void GetDatabaseNames(std::vector<std::string>& List);
  // The tables of the database of that name (none for an empty name).
  void GetTableNames(std::string_view DatabaseName, std::vector<std::string>& List);
  // Frees every temporary database component that no dataset uses.
  void DropConnections();
  void DBNotify(TVLMDatabaseEvent DBEvent, TVLMDatabase* Param);

  TVLMNotifyEvent OnStartup;
  TVLMDatabaseNotifyEvent OnDBNotify;

protected:
  void Loaded() override;
  void Notification(plat::db::TComponent* AComponent, plat::db::TOperation Operation) override;

private:
  friend class TVLMDatabase;
  friend class TVLMSessionList;
  void Activate();
  void Deactivate();
  void SetSessionNameInternal(std::string Value);
  // SessionName := component name, "_" and the session number + 1; the
  // owner's components take it.
  void ApplyAutomaticName();
  // The owner's datasets and database components take the session name.
  void UpdateOwnersSessionName();
  void TakeSessionName(plat::db::TComponent* Component);
  // Frees a temporary database component of this session (closes it when
  // the session does not own it).
  void FreeDatabase(TVLMDatabase* Database);

  TVLMSessionComponentManager* FHandle = nullptr;
  // The handle of a session other than the default one.
  std::unique_ptr<TVLMSessionComponentManager> FOwnHandle;
  std::vector<TVLMDatabase*> FDatabases;
  bool FStreamedActive = false;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::string FSessionName;
  int32_t FSessionNumber = -1;
};

// Holds a session's lock (LockSession) for as long as it lives.
class TVLMSessionLock {
public:
  explicit TVLMSessionLock(TVLMSession& Session) : FSession(Session) { FSession.LockSession(); }
  ~TVLMSessionLock() { FSession.UnlockSession(); }
  TVLMSessionLock(const TVLMSessionLock&) = delete;
  TVLMSessionLock& operator=(const TVLMSessionLock&) = delete;

private:
  TVLMSession& FSession;
};

}  // namespace vlm
