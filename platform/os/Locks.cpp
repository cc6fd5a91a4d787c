#include "platform/os/Locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace plat::os {
namespace {

struct THeldRange {
  int Fd;
  int64_t Offset;
  int64_t Count;
};

using TFileKey = std::pair<dev_t, ino_t>;

std::mutex gLock;
std::map<TFileKey, std::vector<THeldRange>> gHeld;
// The file of each handle that used these functions, so that a lock costs
// no fstat; a handle leaves it in ForgetFileLocks, before it is closed and
// its number can name another file.
std::map<int, TFileKey> gKeys;

// A forked child starts with no locks of its own: the ranges in the table
// belong to the parent's handles.
void PrepareFork() { gLock.lock(); }
void ParentAfterFork() { gLock.unlock(); }
void ChildAfterFork() {
  gHeld.clear();
  gKeys.clear();
  gLock.unlock();
}
const int gAtFork = pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);

// Called under gLock.
bool KeyOf(int fd, TFileKey& key) {
  if (auto it = gKeys.find(fd); it != gKeys.end()) {
    key = it->second;
    return true;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  gKeys.emplace(fd, key);
  return true;
}

bool Overlaps(const THeldRange& r, int64_t offset, int64_t count) {
  return r.Offset < offset + count && offset < r.Offset + r.Count;
}

int SetLock(int fd, short type, int64_t offset, int64_t count) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = count;
  fl.l_pid = 0;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

bool LockFileRange(int fd, int64_t offset, int64_t count) {
  if (count <= 0 || offset < 0) {
    errno = EINVAL;
    return false;
  }
  std::lock_guard<std::mutex> g(gLock);
  TFileKey key;
  if (!KeyOf(fd, key)) return false;
  auto& held = gHeld[key];
  for (const THeldRange& r : held)
    if (Overlaps(r, offset, count)) {
      errno = EAGAIN;
      return false;
    }
  if (SetLock(fd, F_WRLCK, offset, count) != 0) {
    if (errno != EBADF) {
      if (errno == EACCES) errno = EAGAIN;
      return false;
    }
    // A handle open for reading only cannot hold a write lock. A read lock
    // still excludes every writer; between read-only handles of different
    // processes it is shared, which cannot change the file.
    if (SetLock(fd, F_RDLCK, offset, count) != 0) {
      if (errno == EACCES) errno = EAGAIN;
      return false;
    }
  }
  held.push_back({fd, offset, count});
  return true;
}

bool UnlockFileRange(int fd, int64_t offset, int64_t count) {
  std::lock_guard<std::mutex> g(gLock);
  TFileKey key;
  if (!KeyOf(fd, key)) return false;
  auto it = gHeld.find(key);
  if (it != gHeld.end()) {
    auto& held = it->second;
    for (size_t i = 0; i < held.size(); ++i) {
      if (held[i].Fd == fd && held[i].Offset == offset && held[i].Count == count) {
        if (SetLock(fd, F_UNLCK, offset, count) != 0) return false;
        held.erase(held.begin() + static_cast<ptrdiff_t>(i));
        if (held.empty()) gHeld.erase(it);
        return true;
      }
    }
  }
  errno = ENOLCK;
  return false;
}

bool IsFileRangeLocked(int fd, int64_t offset, int64_t count) {
  if (count <= 0 || offset < 0) return false;
  {
    std::lock_guard<std::mutex> g(gLock);
    TFileKey key;
    if (!KeyOf(fd, key)) return false;
    auto it = gHeld.find(key);
    if (it != gHeld.end())
      for (const THeldRange& r : it->second)
        if (Overlaps(r, offset, count)) return true;
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = count;
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

void ForgetFileLocks(int fd) {
  std::lock_guard<std::mutex> g(gLock);
  gKeys.erase(fd);
  for (auto it = gHeld.begin(); it != gHeld.end();) {
    auto& held = it->second;
    std::erase_if(held, [fd](const THeldRange& r) { return r.Fd == fd; });
    it = held.empty() ? gHeld.erase(it) : std::next(it);
  }
}

}  // namespace plat::os
