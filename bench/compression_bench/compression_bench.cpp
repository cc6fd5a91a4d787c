// Compression and decompression of 20 MB of text-like and of binary data by
// every algorithm at modes 1, 5 and 9, through the engine's dispatch, with
// direct zlib and bzip2 calls on the same data as the reference.
// Counters: bytes/s of plain data, and Ratio = compressed / plain.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMCompression.h"

namespace {

// Two generated inputs are timed through the engine's CompressBuffer and DecompressBuffer, and for
// zlib and bzip2 also through the libraries' own calls. Each benchmark takes its input from Data
// before its loop starts, so building the bytes is not timed; the decompressing ones also pack the
// input once up front. Modes supplies the arguments as algorithm, mode and data kind, and the
// benchmark bodies read them back by position, so both sides must keep that order. The
// registrations at the end pair each body with an algorithm and a display name.
constexpr size_t kSize = 20 << 20;

const std::vector<uint8_t>& TextData() {
  // Built on the first call and then shared, so every text benchmark reads the same bytes.
  static const std::vector<uint8_t> data = [] {
    static const char* const words[] = {"Buchung", "Konto", "Betrag", "Soll", "Haben", "Beleg", "Kostenstelle",
                                        "Umsatzsteuer", "Bilanz", "Ergebnis", "Haushalt", "Jahr", "2024", "EUR",
                                        "und", "der", "die", "das", "mit", "vom", "\r\n", ", ", ". ", "4711",
                                        "Gemeinde", "Abschreibung", "Rechnung", "Zahlung"};
    std::vector<uint8_t> v;
    v.reserve(kSize);
    uint32_t x = 1;
    while (v.size() < kSize) {
      // A linear congruential step, wrapping modulo 2^32; the fixed start value makes the text the
      // same in every run.
      x = x * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods, so the upper 16 choose the
      // word. The first step gives x = 1103527590, x >> 16 = 16838, and 16838 % 28 = 10, which is
      // "Haushalt".
      const char* w = words[(x >> 16) % (sizeof(words) / sizeof(words[0]))];
      // The size is tested per character, so the last word may be cut off and the result is
      // exactly kSize bytes.
      for (const char* p = w; *p && v.size() < kSize; p++) v.push_back(static_cast<uint8_t>(*p));
      if (v.size() < kSize) v.push_back(' ');
    }
    return v;
  }();
  return data;
}

// Rows as a table page holds them: ids, dates, small codes, amounts, some
// free bytes.
const std::vector<uint8_t>& BinaryData() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kSize, 0);
    uint64_t x = 88172645463325252ull;
    // Only whole rows of 48 bytes are written: 436,906 of them fill 20,971,488 bytes, and the last
    // 32 bytes stay zero.
    for (size_t row = 0; (row + 1) * 48 <= kSize; row++) {
      uint8_t* p = v.data() + row * 48;
      // A xorshift step; the state must not be zero, or it would stay zero for good.
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      uint32_t id = static_cast<uint32_t>(row);
      // Forty rows in a row share a date: rows 0 to 39 hold 45000.0, row 40 starts 45001.0.
      double date = 45000.0 + static_cast<double>(row / 40);
      // Below 10,000,000 and so within 24 bits, which leaves five of the eight bytes zero in each
      // row.
      int64_t amount = static_cast<int64_t>(x % 10000000);
      uint16_t account = static_cast<uint16_t>(1000 + (x >> 40) % 900);
      // Copied with memcpy because the fields are packed without regard to alignment, such as the
      // double at offset 4. Bytes 22 to 23 and 32 to 47 of each row are never written and stay
      // zero.
      std::memcpy(p, &id, 4);
      std::memcpy(p + 4, &date, 8);
      std::memcpy(p + 12, &amount, 8);
      std::memcpy(p + 20, &account, 2);
      std::memcpy(p + 24, &x, 8);
    }
    return v;
  }();
  return data;
}

const std::vector<uint8_t>& Data(int64_t Kind) { return Kind == 0 ? TextData() : BinaryData(); }

void Label(benchmark::State& State, int64_t Kind) { State.SetLabel(Kind == 0 ? "text" : "binary"); }

// args: algorithm, mode, data kind
void BM_Compress(benchmark::State& State) {
  const auto algorithm = static_cast<vlm::TVLMCompressionAlgorithm>(State.range(0));
  const auto mode = static_cast<uint8_t>(State.range(1));
  const auto& in = Data(State.range(2));
  // Declared outside the loop because Ratio is worked out from the last iteration's size.
  int32_t outSize = 0;
  for (auto _ : State) {
    void* out = nullptr;
    if (!vlm::CompressBuffer(algorithm, mode, in.data(), static_cast<int32_t>(in.size()), out, outSize))
      State.SkipWithError("compression failed");
    std::free(out);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * in.size()));
  State.counters["Ratio"] = static_cast<double>(outSize) / static_cast<double>(in.size());
  Label(State, State.range(2));
}

void BM_Decompress(benchmark::State& State) {
  const auto algorithm = static_cast<vlm::TVLMCompressionAlgorithm>(State.range(0));
  const auto mode = static_cast<uint8_t>(State.range(1));
  const auto& in = Data(State.range(2));
  void* packed = nullptr;
  int32_t packedSize = 0;
  if (!vlm::CompressBuffer(algorithm, mode, in.data(), static_cast<int32_t>(in.size()), packed, packedSize)) {
    State.SkipWithError("compression failed");
    return;
  }
  for (auto _ : State) {
    void* out = nullptr;
    int32_t outSize = static_cast<int32_t>(in.size());
    if (!vlm::DecompressBuffer(algorithm, packed, packedSize, outSize, out)) State.SkipWithError("failed");
    std::free(out);
  }
  std::free(packed);
  // Counts plain bytes, not packed ones, so the rate compares directly with that of compression.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * in.size()));
  State.counters["Ratio"] = static_cast<double>(packedSize) / static_cast<double>(in.size());
  Label(State, State.range(2));
}

// The reference: the libraries called directly, output buffers included.
void BM_RawZlibCompress(benchmark::State& State) {
  const int level = static_cast<int>(State.range(1));
  const auto& in = Data(State.range(2));
  uLongf outSize = 0;
  for (auto _ : State) {
    uLongf bound = compressBound(in.size());
    auto* out = static_cast<Bytef*>(std::malloc(bound));
    // compress2 reads the buffer's capacity here and overwrites it with the packed length, so it
    // is set anew in each iteration.
    outSize = bound;
    if (compress2(out, &outSize, in.data(), in.size(), level) != Z_OK) State.SkipWithError("failed");
    std::free(out);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * in.size()));
  State.counters["Ratio"] = static_cast<double>(outSize) / static_cast<double>(in.size());
  Label(State, State.range(2));
}

void BM_RawZlibDecompress(benchmark::State& State) {
  const int level = static_cast<int>(State.range(1));
  const auto& in = Data(State.range(2));
  uLongf packedSize = compressBound(in.size());
  // The vector keeps its worst-case length; after compress2, packedSize alone tells how many of
  // its bytes count.
  std::vector<Bytef> packed(packedSize);
  compress2(packed.data(), &packedSize, in.data(), in.size(), level);
  for (auto _ : State) {
    uLongf outSize = in.size();
    auto* out = static_cast<Bytef*>(std::malloc(outSize));
    if (uncompress(out, &outSize, packed.data(), packedSize) != Z_OK) State.SkipWithError("failed");
    std::free(out);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * in.size()));
  Label(State, State.range(2));
}

void BM_RawBzip2Compress(benchmark::State& State) {
  const int blockSize = static_cast<int>(State.range(1));
  const auto& in = Data(State.range(2));
  for (auto _ : State) {
    // The worst case bzip2 asks for, input plus 1% plus 600 bytes: 21,181,835 for this input.
    unsigned int outSize = static_cast<unsigned int>(in.size() + in.size() / 100 + 600);
    auto* out = static_cast<char*>(std::malloc(outSize));
    // The library's parameter is not const, hence the cast; the input is only read. The closing
    // zeros mean no messages and the default work factor.
    if (BZ2_bzBuffToBuffCompress(out, &outSize, const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                 static_cast<unsigned int>(in.size()), blockSize, 0, 0) != BZ_OK)
      State.SkipWithError("failed");
    std::free(out);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * in.size()));
  Label(State, State.range(2));
}

void BM_RawBzip2Decompress(benchmark::State& State) {
  const int blockSize = static_cast<int>(State.range(1));
  const auto& in = Data(State.range(2));
  unsigned int packedSize = static_cast<unsigned int>(in.size() + in.size() / 100 + 600);
  std::vector<char> packed(packedSize);
  BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                           static_cast<unsigned int>(in.size()), blockSize, 0, 0);
  for (auto _ : State) {
    unsigned int outSize = static_cast<unsigned int>(in.size());
    auto* out = static_cast<char*>(std::malloc(outSize));
    // The first zero selects the faster decompressor over the one that saves memory, the second
    // turns messages off.
    if (BZ2_bzBuffToBuffDecompress(out, &outSize, packed.data(), packedSize, 0, 0) != BZ_OK)
      State.SkipWithError("failed");
    std::free(out);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * in.size()));
  Label(State, State.range(2));
}

// Registers six runs per benchmark, three modes for each data kind. The raw benchmarks ignore the
// algorithm but still receive it, so that mode and kind keep positions 1 and 2.
void Modes(benchmark::internal::Benchmark* b, int64_t Algorithm) {
  for (int64_t kind : {0, 1})
    for (int64_t mode : {1, 5, 9}) b->Args({Algorithm, mode, kind});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

}  // namespace

// Name replaces the function's name in the report, which keeps apart the several registrations of
// BM_Compress and BM_Decompress.
BENCHMARK(BM_Compress)->Apply([](auto* b) { Modes(b, vlm::acaZLIB); })->Name("Zlib/Compress");
BENCHMARK(BM_RawZlibCompress)->Apply([](auto* b) { Modes(b, vlm::acaZLIB); })->Name("Zlib/RawCompress");
BENCHMARK(BM_Decompress)->Apply([](auto* b) { Modes(b, vlm::acaZLIB); })->Name("Zlib/Decompress");
BENCHMARK(BM_RawZlibDecompress)->Apply([](auto* b) { Modes(b, vlm::acaZLIB); })->Name("Zlib/RawDecompress");
BENCHMARK(BM_Compress)->Apply([](auto* b) { Modes(b, vlm::acaBZIP); })->Name("Bzip2/Compress");
BENCHMARK(BM_RawBzip2Compress)->Apply([](auto* b) { Modes(b, vlm::acaBZIP); })->Name("Bzip2/RawCompress");
BENCHMARK(BM_Decompress)->Apply([](auto* b) { Modes(b, vlm::acaBZIP); })->Name("Bzip2/Decompress");
BENCHMARK(BM_RawBzip2Decompress)->Apply([](auto* b) { Modes(b, vlm::acaBZIP); })->Name("Bzip2/RawDecompress");
// PPM runs only through the engine's dispatch, with no direct library call beside it.
BENCHMARK(BM_Compress)->Apply([](auto* b) { Modes(b, vlm::acaPPM); })->Name("PPM/Compress");
BENCHMARK(BM_Decompress)->Apply([](auto* b) { Modes(b, vlm::acaPPM); })->Name("PPM/Decompress");
