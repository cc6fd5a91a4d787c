#pragma once
// Session slots: each multi-user session of any process keeps one byte of
// the session-slot file locked while it is connected; the byte's number is
// the session's id in the file. A single-user process locks every slot.
#include <cstdint>
#include <memory>

namespace vlm {

class TVLMDiskPageManager;
class TVLMInternalDBDirectAccessFile;

class TVLMActiveSessionsFile {
public:
  explicit TVLMActiveSessionsFile(TVLMDiskPageManager* PageManager);
  ~TVLMActiveSessionsFile();

  int32_t CreateFile(int32_t aMaxSessionCount);
  void OpenFile(int32_t aStartPageNo);
  void CloseFile();

  int32_t MultiUserConnect();
  void MultiUserDisconnect(int32_t SessionID);
  bool SingleUserConnect();
  void SingleUserDisconnect();
  int32_t GetDBFileConnectionsCount();

  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  int32_t StartPageNo() const;
  TVLMInternalDBDirectAccessFile* Handle() const { return FHandle.get(); }

private:
  // Runs Body between taking and releasing the guard byte. When the guard
  // cannot be had, or cannot be released, the operation fails with
  // GuardErrorCode; nothing is taken without the guard.
  template <class F>
  auto Guarded(int32_t GuardErrorCode, F&& Body) -> decltype(Body());

  TVLMDiskPageManager* LPageManager;
  std::unique_ptr<TVLMInternalDBDirectAccessFile> FHandle;
  int32_t FMaxSessionCount = 0;
};

}  // namespace vlm
