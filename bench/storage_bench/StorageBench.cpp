// Page cache and commit costs of the database file, beside raw pread/pwrite
// of the same pages as the physical reference.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/pages/VLMDiskPageManager.h"

using namespace vlm;

namespace {

// Times page reads and commits through the page manager, and the bare system calls that move the
// same pages of the same file. The shared file is built on first use and lives until the process
// ends, while each benchmark opens it with a manager or descriptor of its own. Random picks come
// from fixed seeds, so a run can be repeated and the reads through the manager compare with the
// raw ones.
constexpr int kPages = 2000;
constexpr uint16_t kPageSize = 4096;

struct TBenchFile {
  std::string path;
  std::vector<int32_t> pages;
  TVLMPassword password;
  explicit TBenchFile(TVLMPassword Password = {}) : password(std::move(Password)) {
    char tmpl[] = "/tmp/quv-bench-XXXXXX";
    close(mkstemp(tmpl));
    path = tmpl;
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, password, kPageSize, 8);
    for (int i = 0; i < kPages; ++i) {
      TVLMPage* p = pm.AddPage(1, ptTableRecord);
      // Page numbers come from the manager, so they are noted here, before PutPage gives the page
      // back; the benchmarks address pages only through this list.
      pages.push_back(p->PageNo());
      pm.PutPage(p);
    }
    pm.ApplyChanges(1);
  }
  ~TBenchFile() { unlink(path.c_str()); }
};

TBenchFile& File() {
  static TBenchFile f;
  return f;
}

// One file per cipher, made on first use; index 8 is the plain file.
TBenchFile& FileFor(int64_t Algorithm) {
  static std::unique_ptr<TBenchFile> files[9];
  // Arguments outside 0 to 7 share slot 8 and keep an empty password: -1 goes to slot 8, 3 to slot
  // 3 with algorithm 3.
  auto& f = files[Algorithm < 0 || Algorithm > 7 ? 8 : Algorithm];
  if (!f) {
    TVLMPassword pw;
    if (Algorithm >= 0 && Algorithm <= 7) pw = {"bench password", static_cast<TVLMCryptoAlgorithm>(Algorithm)};
    f = std::make_unique<TBenchFile>(pw);
  }
  return *f;
}

void Open(TVLMDiskPageManager& pm, bool multiUser, const TBenchFile& file = File()) {
  bool ro = false, repair = false, mu = multiUser;
  pm.OpenDatabase(file.path, file.password, ro, repair, false, mu);
}

void BM_CacheHit(benchmark::State& state) {
  TVLMDiskPageManager pm;
  Open(pm, state.range(0) != 0);
  // 500 pages fit in the cache of 1,000, and the next line loads each of them once, so the timed
  // reads find them there.
  std::vector<int32_t> hot(File().pages.begin(), File().pages.begin() + 500);
  for (int32_t n : hot) pm.PutPage(pm.GetPage(1, n, ptTableRecord, true));
  std::mt19937 rng(1);
  for (auto _ : state) {
    TVLMPage* p = pm.GetPage(1, hot[rng() % hot.size()], ptTableRecord, true);
    benchmark::DoNotOptimize(p->PageData()[0]);
    pm.PutPage(p);
  }
}
BENCHMARK(BM_CacheHit)->Arg(0)->Arg(1)->ArgName("multiUser");

void BM_CacheMiss(benchmark::State& state) {
  TVLMDiskPageManager pm;
  Open(pm, false);
  std::mt19937 rng(2);
  const auto& pages = File().pages;
  for (auto _ : state) {
    // A capacity of 1000 and 2000 pages read at random: about half miss.
    TVLMPage* p = pm.GetPage(1, pages[rng() % pages.size()], ptTableRecord, false);
    benchmark::DoNotOptimize(p->PageData()[0]);
    pm.PutPage(p);
  }
}
BENCHMARK(BM_CacheMiss);

// The same half-missing reads from a plain file (-1) and from files encrypted
// with each cipher (0..7): every miss decrypts and checks a page.
void BM_PageReadByCipher(benchmark::State& state) {
  const TBenchFile& file = FileFor(state.range(0));
  TVLMDiskPageManager pm;
  Open(pm, false, file);
  // Same seed as in BM_CacheMiss and BM_RawPread, and as many pages, so all three draw the same
  // sequence of list positions.
  std::mt19937 rng(2);
  for (auto _ : state) {
    TVLMPage* p = pm.GetPage(1, file.pages[rng() % file.pages.size()], ptTableRecord, false);
    benchmark::DoNotOptimize(p->PageData()[0]);
    pm.PutPage(p);
  }
}
BENCHMARK(BM_PageReadByCipher)->DenseRange(-1, 7)->ArgName("cipher");

void BM_RawPread(benchmark::State& state) {
  const int fd = open(File().path.c_str(), O_RDONLY);
  std::vector<uint8_t> buf(kPageSize);
  std::mt19937 rng(2);
  const auto& pages = File().pages;
  for (auto _ : state) {
    const int32_t n = pages[rng() % pages.size()];
    // Page n starts at 380 + n * 4096, page 2 for instance at 8572. Widening n to 64 bits keeps
    // the product from overflowing from page 524,288 on. The kernel may answer from its own cache,
    // so this is the cost of the call and the copy, not necessarily of the disk.
    benchmark::DoNotOptimize(pread(fd, buf.data(), kPageSize, 380 + int64_t{n} * kPageSize));
  }
  close(fd);
}
BENCHMARK(BM_RawPread);

void BM_Commit(benchmark::State& state) {
  TVLMDiskPageManager pm;
  Open(pm, false);
  const auto count = static_cast<size_t>(state.range(0));
  const auto& pages = File().pages;
  uint8_t round = 0;
  for (auto _ : state) {
    // Gives the pages a first byte that differs from the previous commit's; after 255 it wraps to
    // 0, which still differs.
    ++round;
    for (size_t i = 0; i < count; ++i) {
      TVLMPage* p = pm.GetPage(1, pages[i], ptTableRecord, false);
      p->PageData()[0] = round;
      // Marked while the page is still held, before PutPage hands it back.
      p->SetIsDirty(true);
      pm.PutPage(p);
    }
    pm.ApplyChanges(1);
  }
  // Items are pages, not commits: with an argument of 100, one iteration counts as 100.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_Commit)->Arg(1)->Arg(10)->Arg(100);

// The physical work of a commit: two header writes around the page writes.
void BM_RawCommit(benchmark::State& state) {
  const int fd = open(File().path.c_str(), O_RDWR);
  std::vector<uint8_t> buf(kPageSize, 1), header(76);
  const auto count = static_cast<size_t>(state.range(0));
  const auto& pages = File().pages;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pread(fd, header.data(), 76, 0));
    benchmark::DoNotOptimize(pwrite(fd, header.data(), 76, 0));
    for (size_t i = 0; i < count; ++i)
      benchmark::DoNotOptimize(pwrite(fd, buf.data(), kPageSize, 380 + int64_t{pages[i]} * kPageSize));
    benchmark::DoNotOptimize(pwrite(fd, header.data(), 76, 0));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  close(fd);
}
BENCHMARK(BM_RawCommit)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
