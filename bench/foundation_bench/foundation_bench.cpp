// The engine foundation's hot paths: the memory manager against the plain C
// allocator, and memory-stream throughput.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStream.h"

namespace {

// One block taken and given back, again and again.
void BM_GetMemFreeMem(benchmark::State& state) {
  auto& mm = vlm::GlobalMemoryManager();
  const int64_t size = state.range(0);
  for (auto _ : state) {
    void* p = mm.GetMem(size);
    benchmark::DoNotOptimize(p);
    mm.FreeMem(p);
  }
}
BENCHMARK(BM_GetMemFreeMem)->RangeMultiplier(4)->Range(16, 4096);

void BM_MallocFree(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocFree)->RangeMultiplier(4)->Range(16, 4096);

// 256 blocks live at once, freed in the order taken: closer to a page cache
// or a record buffer pool than the ping-pong above.
constexpr int BatchCount = 256;

void BM_GetMemFreeMemBatch(benchmark::State& state) {
  auto& mm = vlm::GlobalMemoryManager();
  const int64_t size = state.range(0);
  std::vector<void*> blocks(BatchCount);
  for (auto _ : state) {
    for (auto& p : blocks) p = mm.GetMem(size);
    benchmark::DoNotOptimize(blocks.data());
    for (void* p : blocks) mm.FreeMem(p);
  }
  state.SetItemsProcessed(state.iterations() * BatchCount);
}
BENCHMARK(BM_GetMemFreeMemBatch)->RangeMultiplier(4)->Range(16, 4096);

void BM_MallocFreeBatch(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  std::vector<void*> blocks(BatchCount);
  for (auto _ : state) {
    for (auto& p : blocks) p = std::malloc(size);
    benchmark::DoNotOptimize(blocks.data());
    for (void* p : blocks) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * BatchCount);
}
BENCHMARK(BM_MallocFreeBatch)->RangeMultiplier(4)->Range(16, 4096);

constexpr int64_t StreamBytes = 64 << 20;

// 64 MB written into a new memory stream in chunks of the given size.
void BM_MemoryStreamWrite(benchmark::State& state) {
  const auto chunk = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> data(static_cast<size_t>(chunk), 0x5A);
  for (auto _ : state) {
    vlm::TVLMMemoryStream s;
    for (int64_t done = 0; done < StreamBytes; done += chunk) s.Write(data.data(), chunk);
    benchmark::DoNotOptimize(s.Buffer());
  }
  state.SetBytesProcessed(state.iterations() * StreamBytes);
}
BENCHMARK(BM_MemoryStreamWrite)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// 64 MB written again over a stream that already holds them: the stream's
// own cost, without the system's cost of handing out fresh pages.
void BM_MemoryStreamOverwrite(benchmark::State& state) {
  const auto chunk = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> data(static_cast<size_t>(chunk), 0x5A);
  vlm::TVLMMemoryStream s;
  for (int64_t done = 0; done < StreamBytes; done += chunk) s.Write(data.data(), chunk);
  for (auto _ : state) {
    s.SetPosition(0);
    for (int64_t done = 0; done < StreamBytes; done += chunk) s.Write(data.data(), chunk);
    benchmark::DoNotOptimize(s.Buffer());
  }
  state.SetBytesProcessed(state.iterations() * StreamBytes);
}
BENCHMARK(BM_MemoryStreamOverwrite)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// 64 MB read back from a memory stream in chunks of the given size.
void BM_MemoryStreamRead(benchmark::State& state) {
  const auto chunk = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> data(static_cast<size_t>(chunk), 0x5A);
  vlm::TVLMMemoryStream s;
  // Written once beforehand, so that the pages exist and only reading is timed.
  for (int64_t done = 0; done < StreamBytes; done += chunk) s.Write(data.data(), chunk);
  for (auto _ : state) {
    s.SetPosition(0);
    for (int64_t done = 0; done < StreamBytes; done += chunk) s.Read(data.data(), chunk);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * StreamBytes);
}
BENCHMARK(BM_MemoryStreamRead)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// For comparison: the same 64 MB appended to a std::vector, which also
// doubles its capacity, and written into one fresh 64 MB block.
void BM_VectorAppend(benchmark::State& state) {
  const auto chunk = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> data(chunk, 0x5A);
  for (auto _ : state) {
    std::vector<uint8_t> v;
    for (int64_t done = 0; done < StreamBytes; done += static_cast<int64_t>(chunk))
      v.insert(v.end(), data.begin(), data.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(state.iterations() * StreamBytes);
}
BENCHMARK(BM_VectorAppend)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_FreshBlockFill(benchmark::State& state) {
  for (auto _ : state) {
    auto* p = static_cast<uint8_t*>(std::malloc(StreamBytes));
    std::memset(p, 0x5A, StreamBytes);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetBytesProcessed(state.iterations() * StreamBytes);
}
BENCHMARK(BM_FreshBlockFill)->Unit(benchmark::kMillisecond);

}  // namespace
