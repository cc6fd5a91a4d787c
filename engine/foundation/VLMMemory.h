#pragma once
// The engine's memory manager. Every engine buffer is taken from it, so that
// the engine's memory use can be counted and capped, and a write past the end
// of a buffer is caught when the buffer is freed.
//
// A block is 13 bytes longer than asked for:
//   [0..3]   user size, low 32 bits, little-endian
//   [4]      allocation method (0 heap, 1 mapped pages, 2 fixed global heap)
//   [5..8]   head signature 0xACCACCAC
//   [9..]    user data (the caller's pointer)
//   [9+n..]  tail guard 0xACCEACCE
#include <atomic>
#include <cstdint>

namespace vlm {

inline constexpr uint32_t VLMHeadSignature = 0xACCACCACu;
inline constexpr uint32_t VLMTailGuard = 0xACCEACCEu;
inline constexpr int64_t VLMBlockOverhead = 13;

class TVLMMemoryManager {
public:
  TVLMMemoryManager();
  explicit TVLMMemoryManager(int64_t MaxMemorySize);
  ~TVLMMemoryManager() = default;
  TVLMMemoryManager(const TVLMMemoryManager&) = delete;
  TVLMMemoryManager& operator=(const TVLMMemoryManager&) = delete;

  void* GetMem(int64_t BufferSize);
  void* AllocMem(int64_t BufferSize);
  void ReallocMem(void*& Buffer, int64_t BufferSize, bool ClearTail);
  void ReallocMemAndClearTail(void*& Buffer, int64_t BufferSize) { ReallocMem(Buffer, BufferSize, true); }
  void FreeAndNillMem(void*& Buffer);
  void FreeMem(void* Buffer);
  int64_t GetMemoryBufferSize(const void* Buffer) const;
  int64_t GetFreeMemorySize();

  // Typed conveniences over the raw operations above.
  template <class T>
  T* GetMemAs(int64_t BufferSize) { return static_cast<T*>(GetMem(BufferSize)); }
  template <class T>
  T* AllocMemAs(int64_t BufferSize) { return static_cast<T*>(AllocMem(BufferSize)); }
  template <class T>
  void FreeAndNillMem(T*& Buffer) {
    void* p = Buffer;
    try {
      FreeAndNillMem(p);
    } catch (...) {
      Buffer = static_cast<T*>(p);
      throw;
    }
    Buffer = nullptr;
  }
  template <class T>
  void ReallocMem(T*& Buffer, int64_t BufferSize, bool ClearTail) {
    void* p = Buffer;
    try {
      ReallocMem(p, BufferSize, ClearTail);
    } catch (...) {
      Buffer = static_cast<T*>(p);  // a failure may still have replaced the block
      throw;
    }
    Buffer = static_cast<T*>(p);
  }

  int64_t MaxMemorySize() const { return FMaxMemorySize; }
  int64_t TotalMemAllocated() const;

private:
  friend TVLMMemoryManager& GlobalMemoryManager();
  void CountAllocated(int64_t Delta);

  int64_t FMaxMemorySize = 0;
  // One atomic counter serves as the counter's lock: every change is a single
  // atomic add, so no thread ever waits for another here.
  std::atomic<int64_t> FTotalMemAllocated{0};
  int64_t FFreeSystemMemorySize = 0;
  // The global manager counts in per-thread counters instead, which the
  // total sums up; that keeps its allocations free of shared writes.
  bool FCountPerThread = false;
};

// The process-wide manager, without a limit; lives for the whole process.
TVLMMemoryManager& GlobalMemoryManager();

// Frees a block of the global manager from a destructor, where a damaged
// block cannot be reported; the manager has released what it could.
template <class T>
void FreeMemQuietly(T*& Block) noexcept {
  try {
    GlobalMemoryManager().FreeAndNillMem(Block);
  } catch (...) {
    Block = nullptr;
  }
}

// Copies Count bytes from Source to Dest; correct for overlapping areas.
void MoveBytes(const void* Source, void* Dest, int32_t Count);

}  // namespace vlm
