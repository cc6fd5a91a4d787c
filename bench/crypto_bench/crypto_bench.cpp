// Throughput of the hashes, the block ciphers (cmCTS, as the page
// encryption uses them), the key set-up per page and Base64.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/foundation/VLMCipher.h"

using namespace vlm;

namespace {

// The fixed seed 42 gives the same bytes in every run, so figures from different runs rest on
// equal input. Each byte takes one generator step, of which the cast keeps the low 8 bits.
std::string RandomBytes(size_t Size) {
  std::mt19937 gen(42);
  std::string r(Size, '\0');
  for (char& c : r) c = static_cast<char>(gen());
  return r;
}

constexpr size_t MB = 1024 * 1024;

// Data and hash object are made once, before the timed loop, so only the digest work over 1 MB is
// measured.
void BM_Hash(benchmark::State& State, THashClass Class) {
  const std::string data = RandomBytes(MB);
  std::shared_ptr<THash> h = Class->Create(nullptr);
  for (auto _ : State) {
    // The same object serves every iteration, so each one begins with Init and calls Done before
    // the digest is read.
    h->Init();
    h->Calc(data.data(), static_cast<int32_t>(data.size()));
    h->Done();
    benchmark::DoNotOptimize(h->DigestKey());
  }
  // Bytes are counted over the whole run: 100 iterations give 100 * 1,048,576 = 104,857,600, which
  // the library divides by the time.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * data.size()));
}

// The cipher is created and keyed outside the loop, so this rate holds no key set-up; compare
// BM_PageWithKeySetup.
void BM_Encode(benchmark::State& State, TCipherClass Class, TCipherMode Mode) {
  std::string data = RandomBytes(MB);
  std::shared_ptr<TCipher> c = Class->Create("password", nullptr);
  c->SetMode(Mode);
  for (auto _ : State) {
    // Encodes in place, so each iteration works on the output of the one before; the length stays
    // the same.
    c->EncodeBuffer(data.data(), data.data(), static_cast<int32_t>(data.size()));
    // Makes the compiler treat the buffer as read here, so that the writes into it can't be
    // dropped.
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * data.size()));
}

// Sets no mode, unlike BM_Encode: it runs in the mode a new cipher starts with, and the _CTS names
// registered below depend on that. The input is random bytes, as only speed counts and the result
// isn't checked.
void BM_Decode(benchmark::State& State, TCipherClass Class) {
  std::string data = RandomBytes(MB);
  std::shared_ptr<TCipher> c = Class->Create("password", nullptr);
  for (auto _ : State) {
    c->DecodeBuffer(data.data(), data.data(), static_cast<int32_t>(data.size()));
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * data.size()));
}

// What the page encryption does for every page: a new cipher keyed from the
// password (twice: constructor and again with the chosen hash), one page.
void BM_PageWithKeySetup(benchmark::State& State, TCipherClass Class, THashClass Hash) {
  std::string page = RandomBytes(4056);
  for (auto _ : State) {
    // Created inside the loop on purpose, so that construction, both keyings and the release at
    // the end of the iteration are all timed.
    std::shared_ptr<TCipher> c = Class->Create("password", nullptr);
    // Must come before InitKey, or the second keying would not use the chosen hash.
    c->SetHashClass(Hash);
    c->InitKey("password", c->Vector());
    c->EncodeBuffer(page.data(), page.data(), static_cast<int32_t>(page.size()));
    benchmark::ClobberMemory();
  }
  // Only page bytes count, 4,056,000 for 1,000 iterations, so the key set-up shows as a lower rate
  // than in BM_Encode.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * page.size()));
}

void BM_Base64Encode(benchmark::State& State) {
  const std::string data = RandomBytes(MB);
  for (auto _ : State) benchmark::DoNotOptimize(EncodeToFormat(data.data(), static_cast<int32_t>(data.size()), -1));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * data.size()));
}

void BM_Base64Decode(benchmark::State& State) {
  const std::string data = RandomBytes(MB);
  const std::string text = EncodeToFormat(data.data(), static_cast<int32_t>(data.size()), -1);
  for (auto _ : State) benchmark::DoNotOptimize(DecodeFromFormat(text.data(), static_cast<int32_t>(text.size()), -1));
  // Counts the decoded bytes, not the text, so both directions share one base; Base64 makes 4
  // characters of 3 bytes, and text.size() would raise the rate by about a third.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * data.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Hash, MD4, THash_MD4::Class());
BENCHMARK_CAPTURE(BM_Hash, RipeMD128, THash_RipeMD128::Class());
BENCHMARK_CAPTURE(BM_Hash, RipeMD256, THash_RipeMD256::Class());

BENCHMARK_CAPTURE(BM_Encode, Rijndael_CTS, TCipher_Rijndael::Class(), cmCTS);
BENCHMARK_CAPTURE(BM_Encode, Blowfish_CTS, TCipher_Blowfish::Class(), cmCTS);
BENCHMARK_CAPTURE(BM_Encode, 1DES_CTS, TCipher_1DES::Class(), cmCTS);
BENCHMARK_CAPTURE(BM_Encode, 3DES_CTS, TCipher_3DES::Class(), cmCTS);
BENCHMARK_CAPTURE(BM_Encode, 3TDES_CTS, TCipher_3TDES::Class(), cmCTS);
BENCHMARK_CAPTURE(BM_Encode, Twofish_CTS, TCipher_Twofish::Class(), cmCTS);
BENCHMARK_CAPTURE(BM_Encode, Square_CTS, TCipher_Square::Class(), cmCTS);
// One cipher in the other modes, to set beside Rijndael_CTS: only the mode differs.
BENCHMARK_CAPTURE(BM_Encode, Rijndael_CBC, TCipher_Rijndael::Class(), cmCBC);
BENCHMARK_CAPTURE(BM_Encode, Rijndael_ECB, TCipher_Rijndael::Class(), cmECB);
BENCHMARK_CAPTURE(BM_Encode, Rijndael_CFB, TCipher_Rijndael::Class(), cmCFB);
BENCHMARK_CAPTURE(BM_Encode, Rijndael_OFB, TCipher_Rijndael::Class(), cmOFB);

BENCHMARK_CAPTURE(BM_Decode, Rijndael_CTS, TCipher_Rijndael::Class());
BENCHMARK_CAPTURE(BM_Decode, Blowfish_CTS, TCipher_Blowfish::Class());
BENCHMARK_CAPTURE(BM_Decode, 1DES_CTS, TCipher_1DES::Class());
BENCHMARK_CAPTURE(BM_Decode, 3TDES_CTS, TCipher_3TDES::Class());
BENCHMARK_CAPTURE(BM_Decode, Twofish_CTS, TCipher_Twofish::Class());
BENCHMARK_CAPTURE(BM_Decode, Square_CTS, TCipher_Square::Class());

// This pair differs only in the hash that makes the key, with a digest of 16 bytes against 32.
BENCHMARK_CAPTURE(BM_PageWithKeySetup, Rijndael_128, TCipher_Rijndael::Class(), THash_RipeMD128::Class());
BENCHMARK_CAPTURE(BM_PageWithKeySetup, Rijndael_256, TCipher_Rijndael::Class(), THash_RipeMD256::Class());
BENCHMARK_CAPTURE(BM_PageWithKeySetup, DES_Single, TCipher_1DES::Class(), THash_RipeMD128::Class());
BENCHMARK_CAPTURE(BM_PageWithKeySetup, DES_Triple, TCipher_3TDES::Class(), THash_RipeMD128::Class());
BENCHMARK_CAPTURE(BM_PageWithKeySetup, Blowfish, TCipher_Blowfish::Class(), THash_RipeMD256::Class());
BENCHMARK_CAPTURE(BM_PageWithKeySetup, Twofish_128, TCipher_Twofish::Class(), THash_RipeMD128::Class());
BENCHMARK_CAPTURE(BM_PageWithKeySetup, Twofish_256, TCipher_Twofish::Class(), THash_RipeMD256::Class());
BENCHMARK_CAPTURE(BM_PageWithKeySetup, Square, TCipher_Square::Class(), THash_RipeMD128::Class());

BENCHMARK(BM_Base64Encode);
BENCHMARK(BM_Base64Decode);
