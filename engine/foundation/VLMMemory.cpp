#include "engine/foundation/VLMMemory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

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

void* AllocateBlock(uint8_t method, size_t size) {
  switch (method) {
    case 0:
    case 2:
      return std::malloc(size);
    case 1: {
      void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      return p == MAP_FAILED ? nullptr : p;
    }
    default:
      throw EVLMException(30340, "Unknown GetMem method type: %d", {static_cast<int>(method)});
  }
}

void ReleaseBlock(uint8_t method, void* block, size_t size) {
  switch (method) {
    case 0:
    case 2:
      std::free(block);
      break;
    case 1:
      munmap(block, size);
      break;
    default:
      break;  // an unknown method frees nothing
  }
}

}  // namespace

TVLMMemoryManager::TVLMMemoryManager() = default;

TVLMMemoryManager::TVLMMemoryManager(int64_t MaxMemorySize) : FMaxMemorySize(MaxMemorySize) {}

int64_t TVLMMemoryManager::TotalMemAllocated() const {
  std::lock_guard<std::mutex> g(MMLock);
  return FTotalMemAllocated;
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
    auto* block = static_cast<uint8_t*>(AllocateBlock(method, static_cast<size_t>(blockSize)));
    if (!block) throw std::bad_alloc();
    Write32(block, static_cast<uint32_t>(BufferSize));
    block[4] = method;
    Write32(block + 5, VLMHeadSignature);
    Write32(block + 9 + BufferSize, VLMTailGuard);
    {
      std::lock_guard<std::mutex> g(MMLock);
      FTotalMemAllocated += BufferSize;
    }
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
  {
    std::lock_guard<std::mutex> g(MMLock);
    FTotalMemAllocated -= size;
  }
  uint8_t* block = user - 9;
  const uint8_t method = block[4];
  // Wipe the signature so that a second free of the same pointer is caught
  // while the memory has not been handed out again.
  Write32(block + 5, 0);
  ReleaseBlock(method, block, static_cast<size_t>(size) + VLMBlockOverhead);
  Buffer = nullptr;
  if (overrun) throw EVLMException(30137, "Memory overrun detected");
}

void TVLMMemoryManager::FreeMem(void* Buffer) { FreeAndNillMem(Buffer); }

void TVLMMemoryManager::ReallocMem(void*& Buffer, int64_t BufferSize, bool ClearTail) {
  try {
    if (!Buffer || !HasHeadSignature(Buffer)) throw EVLMException(30002, "Invalid pointer");
    const int64_t oldSize = UserSizeOf(Buffer);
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
  static TVLMMemoryManager* manager = new TVLMMemoryManager();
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
