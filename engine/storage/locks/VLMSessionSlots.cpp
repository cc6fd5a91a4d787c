/*
 * Hands out session ids by locking bytes of an internal file: a slot is taken while its byte is
 * locked, so the lock itself is the record of a connection. The file must be opened before any
 * connect, disconnect or count, since these work through the handle that OpenFile keeps. Each runs
 * its scan inside Guarded, so two sessions cannot both act on the same view of the slots.
 */
#include "engine/storage/locks/VLMSessionSlots.h"

#include <algorithm>
#include <type_traits>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"

namespace vlm {
namespace {
[[noreturn]] void GuardError(int32_t code) { throw EVLMException(code, "Cannot unlock sessions file"); }
}  // namespace

TVLMActiveSessionsFile::TVLMActiveSessionsFile(TVLMDiskPageManager* PageManager) : LPageManager(PageManager) {}

// Defined here because the header only forward-declares the handle's class, and unique_ptr needs
// the full type to delete it.
TVLMActiveSessionsFile::~TVLMActiveSessionsFile() = default;

int32_t TVLMActiveSessionsFile::StartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }

// Works through a local handle and leaves FHandle alone: StartPageNo stays -1 on a new object
// until OpenFile gets the page number returned here.
int32_t TVLMActiveSessionsFile::CreateFile(int32_t aMaxSessionCount) {
  TVLMInternalDBDirectAccessFile file(LPageManager, ptActiveSessionList);
  file.CreateFile(aMaxSessionCount);
  FMaxSessionCount = aMaxSessionCount;
  return file.StartPageNo();
}

void TVLMActiveSessionsFile::OpenFile(int32_t aStartPageNo) {
  auto handle = std::make_unique<TVLMInternalDBDirectAccessFile>(LPageManager, ptActiveSessionList);
  handle->OpenFile(aStartPageNo);
  FMaxSessionCount = std::min(handle->GetSize(), handle->FileSize());
  FHandle = std::move(handle);
}

void TVLMActiveSessionsFile::CloseFile() { FHandle.reset(); }

template <class F>
auto TVLMActiveSessionsFile::Guarded(int32_t GuardErrorCode, F&& Body) -> decltype(Body()) {
  if (!TryRepeatedly(4500, 20, [this] { return FHandle->LockFile(); })) GuardError(GuardErrorCode);
  try {
    if constexpr (std::is_void_v<decltype(Body())>) {
      Body();
      if (!FHandle->UnlockFile()) GuardError(GuardErrorCode);
    } else {
      auto result = Body();
      if (!FHandle->UnlockFile()) GuardError(GuardErrorCode);
      return result;
    }
  } catch (const EVLMException& e) {
    // An exception with the guard's own code comes from the failed release above, so the release
    // is not tried again; the bodies throw other codes, such as 20094.
    if (e.NativeError() != GuardErrorCode) FHandle->UnlockFile();
    throw;
  } catch (...) {
    FHandle->UnlockFile();
    throw;
  }
}

int32_t TVLMActiveSessionsFile::MultiUserConnect() {
  if (!LPageManager->MultiUser()) return 0;
  return Guarded(20093, [this] {
    const int32_t n = FHandle->GetSize();
    // The lowest byte that can be locked wins: with slots 0 and 1 held elsewhere, the id is 2.
    for (int32_t s = 0; s < n; ++s)
      if (FHandle->LockByte(s)) return s;
    throw EVLMException(20094,
                        "Cannot connect session. Maximum connections quantity exceeded or database is open in "
                        "single-user mode");
  });
}

void TVLMActiveSessionsFile::MultiUserDisconnect(int32_t SessionID) {
  if (!LPageManager->MultiUser()) return;
  Guarded(20096, [&] {
    if (!FHandle->UnlockByte(SessionID)) throw EVLMException(20095, "Cannot disconnect session");
  });
}

bool TVLMActiveSessionsFile::SingleUserConnect() {
  return Guarded(20240, [this] {
    const int32_t n = FHandle->GetSize();
    // Test and locking share one guard, so no multi-user session can connect between them.
    if (FHandle->IsRegionLocked(0, n)) return false;
    for (int32_t s = 0; s < n; ++s) FHandle->LockByte(s);
    return true;
  });
}

void TVLMActiveSessionsFile::SingleUserDisconnect() {
  Guarded(20241, [this] {
    const int32_t n = FHandle->GetSize();
    for (int32_t s = 0; s < n; ++s) FHandle->UnlockByte(s);
  });
}

int32_t TVLMActiveSessionsFile::GetDBFileConnectionsCount() {
  return Guarded(30484, [this] {
    const int32_t n = FHandle->GetSize();
    int32_t count = 0;
    for (int32_t s = 0; s < n; ++s)
      if (FHandle->IsByteLocked(s)) ++count;
    return count;
  });
}

}  // namespace vlm
