// Key comparison of the engine's values, as the B-tree does it for every key
// it passes, against memcmp and the C library's strcoll as references.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "engine/foundation/VLMVariant.h"
#include "platform/os/Charset.h"

using namespace vlm;

namespace {

// Every key vector has exactly this many entries, and MakePairs draws its indexes below it, so the
// loops index without a bounds check.
constexpr size_t kKeys = 1024;

// A linear congruential step that relies on unsigned wrap-around at 32 bits. The shift drops the
// low 8 bits, which repeat with short periods, and leaves 0 to 16,777,215. The caller owns the
// state, so each builder repeats its own sequence.
uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// Names of the kind a books file holds ("Müller, Hans 12"): many keys share
// long prefixes, as neighbouring keys in an index do.
std::vector<std::string> MakeKeys(bool umlauts) {
  // The divisors 12 and 8 below are the lengths of these tables and must change with them.
  static const char* const ascii[] = {"Mueller", "Meier", "Schmidt", "Schneider", "Fischer", "Weber",
                                      "Wagner",  "Becker", "Schulz", "Hoffmann",  "Koch",    "Bauer"};
  static const char* const german[] = {"Müller", "Meier", "Schmidt", "Schneider", "Fischer", "Weiß",
                                       "Wagner", "Bäcker", "Schulz", "Hoffmann",  "Köhler",  "Bauer"};
  static const char* const first[] = {"Hans", "Jürgen", "Anna", "Özlem", "Peter", "Grete", "Uwe", "Käthe"};
  std::vector<std::string> keys;
  uint32_t s = 12345;
  for (size_t i = 0; i < kKeys; ++i) {
    // Either branch takes one draw, so each key uses three draws in both modes. Key i thus has the
    // same name position, first name and number with and without umlauts.
    std::string k = umlauts ? german[Next(s) % 12] : ascii[Next(s) % 12];
    k += ", ";
    std::string f = first[Next(s) % 8];
    if (!umlauts) f = plat::os::Utf8ToAnsi(f), f = std::string(f.begin(), f.end());
    k += f + " " + std::to_string(Next(s) % 100);
    keys.push_back(umlauts ? plat::os::Utf8ToAnsi(k) : plat::os::Utf8ToAnsi(plat::os::AnsiToUtf8(k)));
  }
  // Each byte from 0x80 up becomes one 'o'. The cast matters where char is signed: such bytes are
  // negative there and would never reach 0x80.
  if (!umlauts)  // plain ASCII: replace what is left of the umlauts
    for (auto& k : keys)
      for (char& c : k)
        if (static_cast<unsigned char>(c) >= 0x80) c = 'o';
  return keys;
}

// The fixed seed gives all cases that call this the same 4,096 pairs in the same order. A pair may
// name one key twice, so equal keys can occur too.
std::vector<std::pair<size_t, size_t>> MakePairs() {
  std::vector<std::pair<size_t, size_t>> pairs;
  uint32_t s = 777;
  for (size_t i = 0; i < 4096; ++i) pairs.emplace_back(Next(s) % kKeys, Next(s) % kKeys);
  return pairs;
}

// Keys and pairs are built before the loop, so only the comparison and the pair lookup are timed.
// The keys are passed as pointers into the strings, which must stay unchanged while the loop runs.
void VarcharKeys(benchmark::State& state, bool umlauts, bool ci) {
  const auto keys = MakeKeys(umlauts);
  const auto pairs = MakePairs();
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the counter without a division: 4095 is followed by 4096 & 4095 = 0. It works
    // only because the pair count is a power of two, and must change with it.
    const auto& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(CompareKeyValues(keys[p.first].c_str(), keys[p.second].c_str(), bftVarchar, bftVarchar,
                                              false, false, -1, ci));
  }
}

// These wrappers fix the two flags, since BENCHMARK registers a function that takes only the
// state.
void BM_CompareKeyValues_VarcharAscii(benchmark::State& s) { VarcharKeys(s, false, false); }
void BM_CompareKeyValues_VarcharAsciiCaseInsensitive(benchmark::State& s) { VarcharKeys(s, false, true); }
void BM_CompareKeyValues_VarcharUmlauts(benchmark::State& s) { VarcharKeys(s, true, false); }
void BM_CompareKeyValues_VarcharUmlautsCaseInsensitive(benchmark::State& s) { VarcharKeys(s, true, true); }

// Pairs that differ only in case or accents near their end: every level of
// the comparison is walked.
void BM_CompareKeyValues_VarcharNearDuplicates(benchmark::State& state) {
  // The three texts agree in their first 27 characters, up to "Hans-J". a and b differ in case, a
  // and c in the accent, b and c in both.
  const std::string a = plat::os::Utf8ToAnsi("Müller-Lüdenscheidt, Hans-Jürgen 12"),
                    b = plat::os::Utf8ToAnsi("Müller-Lüdenscheidt, Hans-JÜRGEN 12"),
                    c = plat::os::Utf8ToAnsi("Müller-Lüdenscheidt, Hans-Jurgen 12");
  const std::string* keys[3] = {&a, &b, &c};
  size_t i = 0;
  for (auto _ : state) {
    // The index cycles through a with b, b with c and c with a, so the figure is an average over
    // the three kinds of difference.
    const std::string& x = *keys[i % 3];
    const std::string& y = *keys[(i + 1) % 3];
    ++i;
    benchmark::DoNotOptimize(CompareKeyValues(x.c_str(), y.c_str(), bftVarchar, bftVarchar, false, false, -1, false));
  }
}

// Compares plain byte values on the same keys and pairs as the ASCII varchar case, with no
// collation rules.
void BM_Reference_strcmp_Ascii(benchmark::State& state) {
  const auto keys = MakeKeys(false);
  const auto pairs = MakePairs();
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(std::strcmp(keys[p.first].c_str(), keys[p.second].c_str()));
  }
}

// strcoll on the UTF-8 form, in a German locale when the machine has one,
// else in C.UTF-8.
void StrcollKeys(benchmark::State& state, bool umlauts) {
  std::vector<std::string> keys;
  for (const auto& k : MakeKeys(umlauts)) keys.push_back(plat::os::AnsiToUtf8(k));
  const auto pairs = MakePairs();
  // The locale object goes straight to strcoll_l, so the process locale stays untouched. The two
  // choices collate differently, so figures from two machines compare only if both found the same
  // one.
  locale_t loc = newlocale(LC_COLLATE_MASK, "de_DE.UTF-8", nullptr);
  if (!loc) loc = newlocale(LC_COLLATE_MASK, "C.UTF-8", nullptr);
  // Leaves before the loop, as strcoll_l needs a valid locale object.
  if (!loc) {
    state.SkipWithError("no UTF-8 locale");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(strcoll_l(keys[p.first].c_str(), keys[p.second].c_str(), loc));
  }
  freelocale(loc);
}

void BM_Reference_strcoll_Ascii(benchmark::State& s) { StrcollKeys(s, false); }
void BM_Reference_strcoll_Umlauts(benchmark::State& s) { StrcollKeys(s, true); }

// The draw is made signed before 2^23 is subtracted; in unsigned arithmetic small draws would wrap
// to huge values. Dividing by T(3) truncates integers and gives doubles a fraction: 10 becomes 3
// or 3.333.
template <class T>
std::vector<T> Numbers() {
  std::vector<T> v;
  uint32_t s = 99;
  for (size_t i = 0; i < kKeys; ++i) v.push_back(static_cast<T>(static_cast<int32_t>(Next(s)) - (1 << 23)) / T(3));
  return v;
}

// T must be the C++ type that the field type stands for, because the comparison gets only the
// addresses of the elements.
template <class T>
void NumberKeys(benchmark::State& state, TVLMBaseFieldType type) {
  const auto keys = Numbers<T>();
  const auto pairs = MakePairs();
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(CompareKeyValues(&keys[p.first], &keys[p.second], type, type, false, false, -1, false));
  }
}

void BM_CompareKeyValues_Int32(benchmark::State& s) { NumberKeys<int32_t>(s, bftSignedInt32); }
void BM_CompareKeyValues_Double(benchmark::State& s) { NumberKeys<double>(s, bftDouble); }

// A reference for cost, not for order: on a little-endian machine memcmp puts 256 before 1, as the
// low byte comes first.
void BM_Reference_memcmp_Int32(benchmark::State& state) {
  const auto keys = Numbers<int32_t>();
  const auto pairs = MakePairs();
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(std::memcmp(&keys[p.first], &keys[p.second], 4));
  }
}

// A mixed pair goes through the conversion to the common type.
void BM_CompareKeyValues_Int32AgainstDouble(benchmark::State& state) {
  // Both vectors come from the same seed, so ints[i] is doubles[i] with its fraction cut off.
  const auto ints = Numbers<int32_t>();
  const auto doubles = Numbers<double>();
  const auto pairs = MakePairs();
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(
        CompareKeyValues(&ints[p.first], &doubles[p.second], bftSignedInt32, bftDouble, false, false, -1, false));
  }
}

}  // namespace

// An iteration here is a single comparison, so the library's default unit, nanoseconds, is kept.
BENCHMARK(BM_CompareKeyValues_VarcharAscii);
BENCHMARK(BM_CompareKeyValues_VarcharAsciiCaseInsensitive);
BENCHMARK(BM_CompareKeyValues_VarcharUmlauts);
BENCHMARK(BM_CompareKeyValues_VarcharUmlautsCaseInsensitive);
BENCHMARK(BM_CompareKeyValues_VarcharNearDuplicates);
BENCHMARK(BM_Reference_strcmp_Ascii);
BENCHMARK(BM_Reference_strcoll_Ascii);
BENCHMARK(BM_Reference_strcoll_Umlauts);
BENCHMARK(BM_CompareKeyValues_Int32);
BENCHMARK(BM_CompareKeyValues_Double);
BENCHMARK(BM_Reference_memcmp_Int32);
BENCHMARK(BM_CompareKeyValues_Int32AgainstDouble);
