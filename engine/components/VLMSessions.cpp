/*
 * Keeps the process-wide list of sessions, the component manager handles they run on, and the
 * database components a session opens and shares by name. StartSessionList has to come first,
 * because constructing a session looks up the list and registers there; the first one registered
 * becomes the default. Activation gives the default session the shared manager and any other
 * session one of its own, starting the default first. Opening a database reuses a component of
 * that name or makes a temporary one and counts a reference, which CloseDatabase gives back.
 * Deactivation closes or frees the session's databases before its manager goes.
 */
#include "engine/components/VLMSessions.h"

#include <algorithm>
#include <atomic>

#include "engine/components/VLMDatabase.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMNestedStart.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/Format.h"

namespace vlm {

namespace {

// The one session lock of the process.
std::recursive_mutex& SessionLock() {
  // Has to be recursive: DoOpenDatabase, for instance, reaches FindDatabaseForOwner and then
  // FindDatabase, which each take it again on the same thread. Being a local static, it is built
  // on first use.
  static std::recursive_mutex lock;
  return lock;
}

// Guards the two manager pointers below, apart from the session lock, so the current manager can
// be read or switched without holding that one.
std::recursive_mutex GHandleLock;
// Does not own what it points to: either the default manager or one held in a session's
// FOwnHandle. Whoever frees a manager must therefore move this pointer off it, as Deactivate does.
TVLMSessionComponentManager* GCurrentComponentManager = nullptr;
std::unique_ptr<TVLMSessionComponentManager> GDefaultComponentManager;

TVLMNestedStart GSessionListStart;
std::atomic<TVLMSessionList*> GSessionList{nullptr};

TVLMSessionList& RequireSessionList() {
  TVLMSessionList* list = GSessionList.load();
  if (!list) RaiseServiceError(VLMErrEngineNotInitialized);
  return *list;
}

bool SameText(std::string_view A, std::string_view B) { return plat::db::SameName(A, B); }

}  // namespace

// ------------------------------------------------------------------ handles

void CreateDefaultComponentManager() {
  std::lock_guard lock(GHandleLock);
  // A repeated call keeps the existing manager and leaves the current pointer where it is.
  if (GDefaultComponentManager) return;
  GDefaultComponentManager = std::make_unique<TVLMSessionComponentManager>();
  GCurrentComponentManager = GDefaultComponentManager.get();
}

void FreeDefaultComponentManager() {
  std::lock_guard lock(GHandleLock);
  if (!GDefaultComponentManager) return;
  GDefaultComponentManager.reset();
  // Cleared whichever manager was current, so that it cannot go on pointing at the one just freed.
  GCurrentComponentManager = nullptr;
}

TVLMSessionComponentManager* GetDefaultComponentManager() {
  std::lock_guard lock(GHandleLock);
  if (!GDefaultComponentManager) RaiseServiceError(VLMErrEngineNotInitialized);
  return GCurrentComponentManager;
}

TVLMSessionComponentManager* CurrentComponentManager() {
  std::lock_guard lock(GHandleLock);
  return GCurrentComponentManager;
}

void SetCurrentComponentManager(TVLMSessionComponentManager* Value) {
  std::lock_guard lock(GHandleLock);
  GCurrentComponentManager = Value;
}

std::unique_ptr<TVLMSessionComponentManager> NewComponentManager() {
  return std::make_unique<TVLMSessionComponentManager>();
}

// ------------------------------------------------------------- session list

TVLMSessionList::~TVLMSessionList() {
  std::lock_guard lock(FLock);
  // Works from the back, so the default session, normally the first added, goes last; the others
  // still look it up while they deactivate. A session is freed through FOwned or through its owner
  // component, or else only deactivated.
  while (!FSessions.empty()) {
    TVLMSession* session = FSessions.back();
    auto owned = std::find_if(FOwned.begin(), FOwned.end(), [&](const auto& s) { return s.get() == session; });
    std::unique_ptr<plat::db::TComponent> freed;
    if (owned != FOwned.end()) {
      freed = std::move(*owned);
      FOwned.erase(owned);
    } else if (session->Owner()) {
      freed = session->Owner()->RemoveComponent(session);
    }
    if (freed) {
      // Its destructor takes it out of the list.
      freed.reset();
      // Usually finds nothing left to erase, but guarantees that the list shrinks on each pass and
      // the loop ends.
      std::erase(FSessions, session);
      continue;
    }
    // Held by code that frees it later: it ends inactive and out of the list.
    try {
      session->SetActive(false);
    } catch (...) {
    }
    std::erase(FSessions, session);
  }
}

// Adding a session twice has no effect. The first one added while there is no default becomes it,
// and its own FDefault flag is set to match, which is what Activate and Deactivate test.
void TVLMSessionList::AddSession(TVLMSession* Session) {
  std::lock_guard lock(FLock);
  if (std::find(FSessions.begin(), FSessions.end(), Session) != FSessions.end()) return;
  FSessions.push_back(Session);
  if (!FDefault) {
    FDefault = Session;
    Session->FDefault = true;
  }
}

void TVLMSessionList::RemoveSession(TVLMSession* Session) {
  std::lock_guard lock(FLock);
  std::erase(FSessions, Session);
  // No remaining session is promoted here: the default stays null until the next AddSession. Only
  // the pointer is compared, so this can be called from the session's destructor.
  if (FDefault == Session) FDefault = nullptr;
}

int32_t TVLMSessionList::Count() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FSessions.size());
}

TVLMSession* TVLMSessionList::GetSession(int32_t Index) {
  std::lock_guard lock(FLock);
  if (Index < 0 || static_cast<size_t>(Index) >= FSessions.size()) return nullptr;
  return FSessions[static_cast<size_t>(Index)];
}

TVLMSession* TVLMSessionList::FindSession(std::string_view SessionName) {
  std::lock_guard lock(FLock);
  // An empty name means the default session, and the result is null if there is none. Callers that
  // check for duplicate names must keep empty names away from here.
  if (SessionName.empty()) return FDefault;
  for (TVLMSession* session : FSessions)
    if (SameText(session->SessionName(), SessionName)) return session;
  return nullptr;
}

TVLMSession& TVLMSessionList::GetSessionByName(std::string_view SessionName) {
  TVLMSession* session = FindSession(SessionName);
  if (!session) RaiseServiceError(VLMErrInvalidSessionName, {SessionName});
  return *session;
}

void TVLMSessionList::GetSessionNames(std::vector<std::string>& List) {
  std::lock_guard lock(FLock);
  List.clear();
  for (TVLMSession* session : FSessions) List.push_back(session->SessionName());
}

TVLMSession& TVLMSessionList::OpenSession(std::string_view SessionName) {
  std::lock_guard lock(FLock);
  TVLMSession* session = FindSession(SessionName);
  if (!session) {
    auto made = std::make_unique<TVLMSession>();
    // The constructor has already put the session in the list. If naming it fails, the unique_ptr
    // destroys it and its destructor takes it out again.
    made->SetSessionName(std::string(SessionName));
    session = made.get();
    // Ownership moves to the list before activation, so a session that fails to activate stays
    // listed and inactive, and a later OpenSession with that name finds it and tries again.
    FOwned.push_back(std::move(made));
  }
  session->SetActive(true);
  return *session;
}

TVLMSession* TVLMSessionList::CurrentSession() {
  std::lock_guard lock(FLock);
  TVLMSessionComponentManager* current = CurrentComponentManager();
  // Without this return, a null current manager would match a session whose handle is null too.
  if (!current) return nullptr;
  for (TVLMSession* session : FSessions)
    if (session->CurrentHandle() == current) return session;
  return nullptr;
}

void TVLMSessionList::SetCurrentSession(TVLMSession* Session) {
  std::lock_guard lock(FLock);
  // Handle() activates an inactive session, so choosing a session can start it. Null leaves the
  // process without a current manager.
  SetCurrentComponentManager(Session ? Session->Handle() : nullptr);
}

TVLMSession* TVLMSessionList::DefaultSession() {
  std::lock_guard lock(FLock);
  return FDefault;
}

int32_t TVLMSessionList::TakeSessionNumber() {
  std::lock_guard lock(FLock);
  // Hands out the lowest free number. With slots {true, false, true} it gives 1; with three slots
  // all taken it gives 3 and adds a fourth. The number is worked out before push_back, which
  // invalidates the iterator.
  auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const auto number = static_cast<int32_t>(free - FSessionNumbers.begin());
  if (free == FSessionNumbers.end())
    FSessionNumbers.push_back(true);
  else
    *free = true;
  return number;
}

void TVLMSessionList::ReturnSessionNumber(int32_t Number) {
  std::lock_guard lock(FLock);
  // Numbers outside the table are ignored, including the -1 of a session that has none.
  if (Number >= 0 && static_cast<size_t>(Number) < FSessionNumbers.size())
    FSessionNumbers[static_cast<size_t>(Number)] = false;
}

void StartSessionList() {
  GSessionListStart.Start([] {
    auto list = std::make_unique<TVLMSessionList>();
    // Published before the session is made, because the session's constructor fetches the list
    // from here. Being the first one added, that session becomes the default.
    GSessionList.store(list.get());
    auto session = std::make_unique<TVLMSession>();
    session->SetSessionName("Default");
    list->FOwned.push_back(std::move(session));
    // From here GSessionList alone holds the list, until StopSessionList takes it back into a
    // unique_ptr.
    list.release();
  });
}

void StopSessionList() {
  GSessionListStart.Stop([] {
    // The sessions leave the list while it is freed; it is forgotten after.
    std::unique_ptr<TVLMSessionList> list(GSessionList.load());
    // Session destructors reach the list through EngineSessionList() to return their number and
    // remove themselves, so the pointer must stay set until this is done.
    list.reset();
    GSessionList.store(nullptr);
  });
}

TVLMSessionList* EngineSessionList() { return GSessionList.load(); }

TVLMSession* GetDefaultSession() {
  TVLMSessionList* list = GSessionList.load();
  return list ? list->DefaultSession() : nullptr;
}

// ------------------------------------------------------------------ session

TVLMSession::TVLMSession(plat::db::TComponent* Owner) {
  TVLMSessionList& list = RequireSessionList();
  if (Owner) {
    // An automatically named session gives its name to the databases and datasets of its owner, so
    // no second session may join it there. The check comes before AddSession, so a refused session
    // never gets into the list.
    for (int32_t i = 0; i < Owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TVLMSession*>(Owner->Components(i));
      if (other && other->FAutoSessionName) plat::db::DatabaseErrorFmt(SVLMSessionOnAutoNamedOwner, other->Name());
    }
  }
  list.AddSession(this);
}

TVLMSession::~TVLMSession() {
  try {
    SetActive(false);
  } catch (...) {
    // Going away regardless; what could not be closed is forgotten below.
  }
  // The database components left (owned elsewhere) forget this session
  // before it is gone; a temporary one it owns is freed with it.
  const std::vector<TVLMDatabase*> databases = FDatabases;
  for (TVLMDatabase* database : databases) database->SessionDestroying(this);
  FDatabases.clear();
  if (FSessionNumber >= 0) {
    // The list is looked up without raising an error, since a session held elsewhere can outlive
    // it.
    if (TVLMSessionList* list = EngineSessionList()) list->ReturnSessionNumber(FSessionNumber);
  }
  if (TVLMSessionList* list = EngineSessionList()) list->RemoveSession(this);
}

// --------------------------------------------------------------- activation

void TVLMSession::SetActive(bool Value) {
  if (Loading()) {
    // While the component is loading, the request is only stored; Loaded carries it out once the
    // other properties are in place.
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value)
    Activate();
  else
    Deactivate();
}

void TVLMSession::Activate() {
  std::lock_guard lock(SessionLock());
  // Runs before the name is checked, so the handler still has a chance to set the session name.
  if (OnStartup) OnStartup(*this);
  if (FSessionName.empty()) plat::db::DatabaseError(SVLMSessionNameMissing);
  if (!FDefault) {
    // The default session comes up first. The recursion ends there, because the default has
    // FDefault set and skips this step.
    if (TVLMSession* session = GetDefaultSession()) session->SetActive(true);
  }
  if (FDefault) {
    CreateDefaultComponentManager();
    FHandle = GetDefaultComponentManager();
  } else {
    FOwnHandle = NewComponentManager();
    FHandle = FOwnHandle.get();
  }
}

void TVLMSession::Deactivate() {
  std::lock_guard lock(SessionLock());
  // Makes this session's manager the current one while its databases are closed and freed.
  SetCurrentComponentManager(FHandle);
  // The last first: freeing a component takes it out of the list.
  for (size_t i = FDatabases.size(); i-- > 0;) {
    // Freeing one component can take others with it. With three entries, if freeing index 2 also
    // removes another, one is left; index 1 is then past the end and skipped, and index 0 still
    // gets its turn.
    if (i >= FDatabases.size()) continue;
    TVLMDatabase* database = FDatabases[i];
    if (database->Temporary())
      FreeDatabase(database);
    else
      database->Close();
  }
  if (FDefault) {
    FreeDefaultComponentManager();
  } else {
    FOwnHandle.reset();
    TVLMSession* session = GetDefaultSession();
    // The current pointer was set to this session's manager above, and that has just been freed,
    // so it moves to the default session's handle, or to null without a default.
    SetCurrentComponentManager(session ? session->CurrentHandle() : nullptr);
  }
  FHandle = nullptr;
}

// Makes the session's manager current, or activates the session if it has none yet. A session
// still loading only stores the request, so the result can be null then.
TVLMSessionComponentManager* TVLMSession::Handle() {
  if (FHandle)
    SetCurrentComponentManager(FHandle);
  else
    SetActive(true);
  return FHandle;
}

void TVLMSession::LockSession() {
  SessionLock().lock();
  try {
    Handle();
  } catch (...) {
    // The caller gets an exception and will not call UnlockSession, so the lock is released here.
    // On success it stays held until UnlockSession is called on the same thread.
    SessionLock().unlock();
    throw;
  }
}

void TVLMSession::UnlockSession() { SessionLock().unlock(); }

// -------------------------------------------------------------------- names

void TVLMSession::SetSessionName(std::string Value) {
  // An automatic name cannot be overwritten by hand. ApplyAutomaticName gets past this check by
  // calling SetSessionNameInternal directly.
  if (FAutoSessionName && !FUpdatingAutoSessionName) plat::db::DatabaseError(SVLMAutoSessionNameSet);
  SetSessionNameInternal(std::move(Value));
}

void TVLMSession::SetSessionNameInternal(std::string Value) {
  if (Active()) plat::db::DatabaseError(SVLMSessionActive);
  // An empty name skips the search, since FindSession would answer it with the default session and
  // report a false duplicate. Finding the session itself is no conflict.
  if (!Value.empty()) {
    TVLMSession* other = RequireSessionList().FindSession(Value);
    if (other && other != this) plat::db::DatabaseErrorFmt(SVLMDuplicateSessionName, Value);
  }
  FSessionName = std::move(Value);
}

void TVLMSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  TVLMSessionList& list = RequireSessionList();
  // Switching off keeps the current session name and only gives back the number; -1 tells the
  // destructor there is nothing left to return.
  if (!Value) {
    FAutoSessionName = false;
    list.ReturnSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    return;
  }
  if (Active()) plat::db::DatabaseError(SVLMSessionActive);
  if (plat::db::TComponent* owner = Owner()) {
    // The counterpart of the check in the constructor: automatic naming is refused if the owner
    // already holds another session.
    for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TVLMSession*>(owner->Components(i));
      if (other && other != this) plat::db::DatabaseError(SVLMAutoSessionNameTwice);
    }
  }
  {
    std::lock_guard lock(SessionLock());
    FSessionNumber = list.TakeSessionNumber();
  }
  FAutoSessionName = true;
  try {
    ApplyAutomaticName();
  } catch (...) {
    // Undoes the switch completely, so that the number can be handed out again and the property
    // reads as off.
    FAutoSessionName = false;
    list.ReturnSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    throw;
  }
}

void TVLMSession::SetName(std::string Value) {
  plat::db::TComponent::SetName(std::move(Value));
  // The component name is part of the automatic session name, so renaming the component builds the
  // session name anew.
  if (FAutoSessionName) ApplyAutomaticName();
}

void TVLMSession::ApplyAutomaticName() {
  {
    FUpdatingAutoSessionName = true;
    TFinally updated([this] { FUpdatingAutoSessionName = false; });
    // Numbers count from 0 but show from 1: a component named Main with number 0 gets the session
    // name Main_1.
    SetSessionNameInternal(plat::os::Format("%s_%d", {Name(), FSessionNumber + 1}));
  }
  UpdateOwnersSessionName();
}

void TVLMSession::UpdateOwnersSessionName() {
  plat::db::TComponent* owner = Owner();
  if (!owner) return;
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) TakeSessionName(owner->Components(i));
}

// Databases and datasets take this session's name; other components are left alone. The setter is
// called only when the name differs.
void TVLMSession::TakeSessionName(plat::db::TComponent* Component) {
  if (auto* database = dynamic_cast<TVLMDatabase*>(Component)) {
    if (!SameText(database->SessionName(), FSessionName)) database->SetSessionName(FSessionName);
  } else if (auto* dataset = dynamic_cast<IVLMDataSet*>(Component)) {
    if (!SameText(dataset->SessionName(), FSessionName)) dataset->SetSessionName(FSessionName);
  }
}

void TVLMSession::Loaded() {
  plat::db::TComponent::Loaded();
  // The names go out before activation, so the owner's components already refer to this session
  // when it starts.
  if (FAutoSessionName) UpdateOwnersSessionName();
  if (FStreamedActive) SetActive(true);
}

void TVLMSession::Notification(plat::db::TComponent* AComponent, plat::db::TOperation Operation) {
  plat::db::TComponent::Notification(AComponent, Operation);
  // Components added to the same owner later take the session name too, so the order in which they
  // are placed does not matter.
  if (Operation == plat::db::opInsert && FAutoSessionName && AComponent != this && AComponent->Owner() == Owner())
    TakeSessionName(AComponent);
}

// ---------------------------------------------------- database components

TVLMDatabase* TVLMSession::Databases(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FDatabases.size()) return nullptr;
  return FDatabases[static_cast<size_t>(Index)];
}

void TVLMSession::AddDatabase(TVLMDatabase* Database) {
  {
    std::lock_guard lock(SessionLock());
    if (std::find(FDatabases.begin(), FDatabases.end(), Database) != FDatabases.end()) return;
    FDatabases.push_back(Database);
  }
  // Called after the block above has released its hold on the lock. A database already in the list
  // returns early and raises no second event.
  DBNotify(dbAdd, Database);
}

void TVLMSession::RemoveDatabase(TVLMDatabase* Database) {
  {
    std::lock_guard lock(SessionLock());
    if (std::find(FDatabases.begin(), FDatabases.end(), Database) == FDatabases.end()) return;
    std::erase(FDatabases, Database);
  }
  DBNotify(dbRemove, Database);
}

TVLMDatabase* TVLMSession::FindDatabase(std::string_view DatabaseName) {
  std::lock_guard lock(SessionLock());
  for (TVLMDatabase* database : FDatabases)
    if (SameText(database->FDatabaseName, DatabaseName)) return database;
  return nullptr;
}

// Prefers a database that belongs to the given owner and shares its handle, then falls back to the
// first one in the session with that name.
TVLMDatabase* TVLMSession::FindDatabaseForOwner(std::string_view DatabaseName, plat::db::TComponent* Owner) {
  std::lock_guard lock(SessionLock());
  if (Owner) {
    for (TVLMDatabase* database : FDatabases)
      if (database->Owner() == Owner && database->FHandleShared && SameText(database->FDatabaseName, DatabaseName))
        return database;
  }
  return FindDatabase(DatabaseName);
}

TVLMDatabase& TVLMSession::DoOpenDatabase(std::string_view DatabaseName, plat::db::TComponent* Owner) {
  TVLMSessionLock lock(*this);
  TVLMDatabase* database = FindDatabaseForOwner(DatabaseName, Owner);
  const bool made = database == nullptr;
  if (made) {
    database = &Create<TVLMDatabase>(this);
    try {
      database->SetDatabaseName(std::string(DatabaseName));
    } catch (...) {
      // Otherwise a component without its proper name would stay behind in the session.
      FreeDatabase(database);
      throw;
    }
    database->SetKeepConnection(FKeepConnections);
    // Marks the component as made by the session, so that CloseDatabase, Deactivate and
    // DropConnections free it instead of only closing it.
    database->SetTemporary(true);
    database->SetSilentMode(true);
  }
  try {
    database->Open();
  } catch (...) {
    // Only a component made in this call is freed; one that was found belongs to someone else and
    // stays.
    if (made) FreeDatabase(database);
    throw;
  }
  // Counted only after a successful open, so a failure has nothing to undo. Two opens of one name
  // give 2; the first CloseDatabase leaves 1 and the connection open, the second reaches 0 and
  // lets go.
  ++database->FRefCount;
  return *database;
}

void TVLMSession::CloseDatabase(TVLMDatabase* Database) {
  if (!Database) return;
  // The count never drops below zero. A component opened directly, with a count of 0, goes on to
  // be closed. With FKeepConnection set it stays open at zero, and a temporary one then waits for
  // DropConnections or deactivation.
  if (Database->FRefCount > 0) --Database->FRefCount;
  if (Database->FRefCount != 0 || Database->FKeepConnection) return;
  // A component that is closing or going away already (its datasets let go
  // of it from its own Close) is left to finish.
  if (Database->FClosing || Database->FDestroying || Database->Destroying()) return;
  if (!Database->FTemporary)
    Database->Close();
  else
    FreeDatabase(Database);
}

void TVLMSession::FreeDatabase(TVLMDatabase* Database) {
  // Takes ownership away from the session. If the session does not own the component, nothing
  // comes back and it is only closed.
  std::unique_ptr<plat::db::TComponent> owned = RemoveComponent(Database);
  if (!owned) Database->Close();
  // Freed here: its destructor closes it and takes it out of the list.
}

TVLMBaseSession* TVLMSession::FindSharedHandle(std::string_view DatabaseName) {
  std::lock_guard lock(SessionLock());
  for (TVLMDatabase* database : FDatabases)
    if (database->FHandle && database->FHandleShared && SameText(database->FDatabaseName, DatabaseName))
      return database->FHandle;
  return nullptr;
}

void TVLMSession::GetDatabaseNames(std::vector<std::string>& List) {
  std::lock_guard lock(SessionLock());
  List.clear();
  for (TVLMDatabase* database : FDatabases) List.push_back(database->FDatabaseName);
  // Duplicates stay in, as two components may carry the same name. The order is by plain character
  // codes, so upper case sorts before lower case.
  std::sort(List.begin(), List.end());
}

void TVLMSession::GetTableNames(std::string_view DatabaseName, std::vector<std::string>& List) {
  List.clear();
  // An empty name gives an empty list and opens nothing.
  if (DatabaseName.empty()) return;
  TVLMDatabase& database = OpenDatabase(DatabaseName);
  try {
    database.FHandle->GetTablesList(List);
  } catch (...) {
    // The reference is given back on failure as well, or the count would never reach zero and the
    // connection would stay open.
    CloseDatabase(&database);
    throw;
  }
  CloseDatabase(&database);
}

void TVLMSession::DropConnections() {
  std::lock_guard lock(SessionLock());
  for (size_t i = FDatabases.size(); i-- > 0;) {
    if (i >= FDatabases.size()) continue;
    TVLMDatabase* database = FDatabases[i];
    // Catches the temporary databases that were kept open at a count of zero; those still in use
    // are left alone. The bounds check above serves the same purpose as in Deactivate.
    if (database->FTemporary && database->FRefCount == 0) FreeDatabase(database);
  }
}

void TVLMSession::DBNotify(TVLMDatabaseEvent DBEvent, TVLMDatabase* Param) {
  if (OnDBNotify) OnDBNotify(DBEvent, Param);
}

}  // namespace vlm
