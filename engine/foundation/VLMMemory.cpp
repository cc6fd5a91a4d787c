#include "engine/foundation/VLMMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include "engine/foundation/VLMExcept.h"
#include "platform/os/SysInfo.h"

namespace vlm {
namespace {

struct TMethodRow {
  int32_t Threshold;
  uint8_t Method;
};
// Searched from the last row to the first: the first row whose threshold is
// at least the whole block size gives the method.
constexpr TMethodRow MethodTable[] = {{0x7FFFFFFF, 0}};

uint8_t ChooseMethod(int64_t blockSize) {
  for (int i = static_cast<int>(std::size(MethodTable)) - 1; i >= 0; --i)
    if (MethodTable[i].Threshold >= blockSize) return MethodTable[i].Method;
  return MethodTable[0].Method;
}

uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Write32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool HasHeadSignature(const void* buffer) {
  return Read32(static_cast<const uint8_t*>(buffer) - 4) == VLMHeadSignature;
}
int32_t UserSizeOf(const void* buffer) {
  return static_cast<int32_t>(Read32(static_cast<const uint8_t*>(buffer) - 9));
}

// --- per-thread state ---------------------------------------------------------
// Each thread keeps a few freed heap blocks of up to 4 KB in 16-byte size
// classes and hands them out again before it asks the heap; heap blocks of
// that range are always taken at their class size, so any block of a class
// serves any request of it. The thread also counts the global manager's
// allocations. Cached blocks are poisoned for the address sanitizer, so a
// use after free is still caught.
constexpr int64_t CachedBlockLimit = 4096 + VLMBlockOverhead;
constexpr int CacheClassCount = static_cast<int>((CachedBlockLimit + 15) / 16) + 1;
constexpr int CacheDepth = 16;
constexpr size_t CacheByteLimit = 256 * 1024;

int CacheClass(int64_t blockSize) { return static_cast<int>((blockSize + 15) >> 4); }
size_t ClassBytes(int cls) { return static_cast<size_t>(cls) << 4; }

struct TThreadState {
  // Net user bytes of the global manager allocated minus freed by this
  // thread; written by the thread only, read by anyone summing the total.
  std::atomic<int64_t> GlobalAllocated{0};
  size_t CachedBytes = 0;
  uint8_t Count[CacheClassCount] = {};
  void* Blocks[CacheClassCount][CacheDepth];
};

struct TThreadRegistry {
  std::mutex Lock;
  std::vector<TThreadState*> States;
  int64_t Retired = 0;  // the counts of threads that have ended
};

TThreadRegistry& Registry() {
  static auto* registry = new TThreadRegistry();  // outlives every thread
  return *registry;
}

thread_local TThreadState* tState = nullptr;
thread_local bool tStateGone = false;

// Gives the thread's state back when the thread ends.
struct TThreadStateOwner {
  ~TThreadStateOwner() {
    TThreadState* state = tState;
    tState = nullptr;
    tStateGone = true;  // frees during the rest of the exit go to the heap
    if (!state) return;
    for (int c = 0; c < CacheClassCount; ++c)
      for (int i = 0; i < state->Count[c]; ++i) {
        ASAN_UNPOISON_MEMORY_REGION(state->Blocks[c][i], ClassBytes(c));
        std::free(state->Blocks[c][i]);
      }
    {
      auto& reg = Registry();
      std::lock_guard<std::mutex> g(reg.Lock);
      reg.Retired += state->GlobalAllocated.load(std::memory_order_relaxed);
      reg.States.erase(std::find(reg.States.begin(), reg.States.end(), state));
    }
    delete state;
  }
};
thread_local TThreadStateOwner tStateOwner;

[[gnu::noinline]] TThreadState* NewThreadState() {
  if (tStateGone) return nullptr;
  static_cast<void>(&tStateOwner);  // registers the owner's end-of-thread call
  auto* state = new TThreadState();
  auto& reg = Registry();
  {
    std::lock_guard<std::mutex> g(reg.Lock);
    reg.States.push_back(state);
  }
  tState = state;
  return state;
}

inline TThreadState* ThreadState() {
  TThreadState* state = tState;
  return state ? state : NewThreadState();
}

void* AllocateHeapBlock(int64_t blockSize) {
  if (blockSize > CachedBlockLimit) return std::malloc(static_cast<size_t>(blockSize));
  const int cls = CacheClass(blockSize);
  TThreadState* state = ThreadState();
  if (state && state->Count[cls] > 0) {
    void* block = state->Blocks[cls][--state->Count[cls]];
    state->CachedBytes -= ClassBytes(cls);
    ASAN_UNPOISON_MEMORY_REGION(block, ClassBytes(cls));
    return block;
  }
  return std::malloc(ClassBytes(cls));
}

// A block whose tail guard was overwritten is not kept: its header may be
// damaged too, and the cache relies on the size in it.
void ReleaseHeapBlock(void* block, int64_t blockSize, bool intact) {
  if (intact && blockSize <= CachedBlockLimit) {
    const int cls = CacheClass(blockSize);
    TThreadState* state = ThreadState();
    if (state && state->Count[cls] < CacheDepth && state->CachedBytes + ClassBytes(cls) <= CacheByteLimit) {
      ASAN_POISON_MEMORY_REGION(block, ClassBytes(cls));
      state->Blocks[cls][state->Count[cls]++] = block;
      state->CachedBytes += ClassBytes(cls);
      return;
    }
  }
  std::free(block);
}

void* AllocateBlock(uint8_t method, int64_t size) {
  switch (method) {
    case 0:
      return AllocateHeapBlock(size);
    case 2:
      return std::malloc(static_cast<size_t>(size));
    case 1: {
      void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      return p == MAP_FAILED ? nullptr : p;
    }
    default:
      throw EVLMException(30340, "Unknown GetMem method type: %d", {static_cast<int>(method)});
  }
}

void ReleaseBlock(uint8_t method, void* block, int64_t size, bool intact) {
  switch (method) {
    case 0:
      ReleaseHeapBlock(block, size, intact);
      break;
    case 2:
      std::free(block);
      break;
    case 1:
      munmap(block, static_cast<size_t>(size));
      break;
    default:
      break;  // an unknown method frees nothing
  }
}

void WriteHeader(uint8_t* block, int64_t userSize, uint8_t method) {
  Write32(block, static_cast<uint32_t>(userSize));
  block[4] = method;
  Write32(block + 5, VLMHeadSignature);
  Write32(block + 9 + userSize, VLMTailGuard);
}

}  // namespace

TVLMMemoryManager::TVLMMemoryManager() = default;

TVLMMemoryManager::TVLMMemoryManager(int64_t MaxMemorySize) : FMaxMemorySize(MaxMemorySize) {}

int64_t TVLMMemoryManager::TotalMemAllocated() const {
  int64_t total = FTotalMemAllocated.load(std::memory_order_relaxed);
  if (FCountPerThread) {
    auto& reg = Registry();
    std::lock_guard<std::mutex> g(reg.Lock);
    total += reg.Retired;
    for (const TThreadState* state : reg.States) total += state->GlobalAllocated.load(std::memory_order_relaxed);
  }
  return total;
}

void TVLMMemoryManager::CountAllocated(int64_t Delta) {
  if (FCountPerThread) {
    if (TThreadState* state = ThreadState()) {
      // Only this thread writes its counter: no read-modify-write needed.
      state->GlobalAllocated.store(state->GlobalAllocated.load(std::memory_order_relaxed) + Delta,
                                   std::memory_order_relaxed);
      return;
    }
  }
  FTotalMemAllocated.fetch_add(Delta, std::memory_order_relaxed);
}

void* TVLMMemoryManager::GetMem(int64_t BufferSize) {
  if (BufferSize == 0) throw EVLMException(30286, "Cannot allocate 0 bytes");
  if (FMaxMemorySize != 0 && TotalMemAllocated() + BufferSize > FMaxMemorySize)
    throw EVLMException(30004, "Memory limit exceeded (Limit = %d bytes)", {FMaxMemorySize});
  try {
    // The header holds 32 bits of size; larger or negative requests cannot be
    // described by a block and fail like an exhausted heap.
    if (BufferSize < 0 || BufferSize > 0x7FFFFFFF - VLMBlockOverhead) throw std::bad_alloc();
    const int64_t blockSize = BufferSize + VLMBlockOverhead;
    const uint8_t method = ChooseMethod(blockSize);
    auto* block = static_cast<uint8_t*>(AllocateBlock(method, blockSize));
    if (!block) throw std::bad_alloc();
    WriteHeader(block, BufferSize, method);
    CountAllocated(BufferSize);
    return block + 9;
  } catch (const std::bad_alloc&) {
    throw EVLMException(30015, "GetMem error: %s", {"Out of memory"});
  } catch (const plat::os::Exception& e) {
    throw EVLMException(30015, "GetMem error: %s", {e.Message()});
  }
}

void* TVLMMemoryManager::AllocMem(int64_t BufferSize) {
  void* p = GetMem(BufferSize);
  std::memset(p, 0, static_cast<size_t>(BufferSize));
  return p;
}

void TVLMMemoryManager::FreeAndNillMem(void*& Buffer) {
  if (!Buffer) return;  // nothing to free
  if (!HasHeadSignature(Buffer)) throw EVLMException(30001, "Invalid pointer");
  auto* user = static_cast<uint8_t*>(Buffer);
  const int32_t size = UserSizeOf(Buffer);
  const bool overrun = Read32(user + size) != VLMTailGuard;
  CountAllocated(-int64_t{size});
  uint8_t* block = user - 9;
  const uint8_t method = block[4];
  // Wipe the signature so that a second free of the same pointer is caught
  // while the memory has not been handed out again.
  Write32(block + 5, 0);
  ReleaseBlock(method, block, int64_t{size} + VLMBlockOverhead, !overrun);
  Buffer = nullptr;
  if (overrun) throw EVLMException(30137, "Memory overrun detected");
}

void TVLMMemoryManager::FreeMem(void* Buffer) { FreeAndNillMem(Buffer); }

void TVLMMemoryManager::ReallocMem(void*& Buffer, int64_t BufferSize, bool ClearTail) {
  try {
    if (!Buffer || !HasHeadSignature(Buffer)) throw EVLMException(30002, "Invalid pointer");
    const int64_t oldSize = UserSizeOf(Buffer);
    auto* oldBlock = static_cast<uint8_t*>(Buffer) - 9;
    const int64_t newBlockSize = BufferSize + VLMBlockOverhead;
    if (FMaxMemorySize == 0 && oldBlock[4] == 0 && oldSize + VLMBlockOverhead > CachedBlockLimit &&
        newBlockSize > CachedBlockLimit && BufferSize <= 0x7FFFFFFF - VLMBlockOverhead &&
        ChooseMethod(newBlockSize) == 0) {
      // A large heap block is resized by the heap itself, which moves big
      // blocks by remapping their pages instead of copying them. Without a
      // limit this cannot be told from a new block taken before the old one
      // is freed.
      const bool overrun = Read32(static_cast<uint8_t*>(Buffer) + oldSize) != VLMTailGuard;
      auto* block = static_cast<uint8_t*>(std::realloc(oldBlock, static_cast<size_t>(newBlockSize)));
      if (!block) throw EVLMException(30015, "GetMem error: %s", {"Out of memory"});
      WriteHeader(block, BufferSize, 0);
      CountAllocated(BufferSize - oldSize);
      if (ClearTail && BufferSize > oldSize)
        std::memset(block + 9 + oldSize, 0, static_cast<size_t>(BufferSize - oldSize));
      Buffer = block + 9;
      if (overrun) throw EVLMException(30137, "Memory overrun detected");
      return;
    }
    void* fresh = GetMem(BufferSize);
    std::memcpy(fresh, Buffer, static_cast<size_t>(std::min(oldSize, BufferSize)));
    if (ClearTail && BufferSize > oldSize)
      std::memset(static_cast<uint8_t*>(fresh) + oldSize, 0, static_cast<size_t>(BufferSize - oldSize));
    try {
      FreeAndNillMem(Buffer);
    } catch (...) {
      // The old block is gone either way; the caller keeps the new one.
      Buffer = fresh;
      throw;
    }
    Buffer = fresh;
  } catch (const plat::os::Exception& e) {
    throw EVLMException(30014, "ReallocMem error: %s", {e.Message()});
  }
}

int64_t TVLMMemoryManager::GetMemoryBufferSize(const void* Buffer) const {
  if (!Buffer) return 0;
  if (!HasHeadSignature(Buffer)) throw EVLMException(30005, "Invalid pointer");
  return UserSizeOf(Buffer);
}

int64_t TVLMMemoryManager::GetFreeMemorySize() {
  FFreeSystemMemorySize = plat::os::GlobalMemoryStatus().AvailPhys;
  if (FMaxMemorySize != 0 && FMaxMemorySize < FFreeSystemMemorySize) return FMaxMemorySize;
  return FFreeSystemMemorySize;
}

TVLMMemoryManager& GlobalMemoryManager() {
  // Never destroyed: engine objects with static lifetime may free into it
  // during process exit.
  static TVLMMemoryManager* manager = [] {
    auto* m = new TVLMMemoryManager();
    m->FCountPerThread = true;
    return m;
  }();
  return *manager;
}

void MoveBytes(const void* Source, void* Dest, int32_t Count) {
  if (Count <= 0) return;
  auto* s = static_cast<const uint8_t*>(Source);
  auto* d = static_cast<uint8_t*>(Dest);
  const ptrdiff_t diff = d - s;
  if (diff > 0 && diff <= 3) {
    for (int32_t i = Count - 1; i >= 0; --i) d[i] = s[i];
  } else if (diff < 0 && diff >= -3) {
    for (int32_t i = 0; i < Count; ++i) d[i] = s[i];
  } else {
    std::memmove(d, s, static_cast<size_t>(Count));
  }
}

}  // namespace vlm
