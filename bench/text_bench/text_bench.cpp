// The lenient parsers and the money rounding of the books program over
// 1,000,000 inputs each, beside the C and C++ libraries' own parsing of the
// same values in their plain form as the reference.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/data/services/Dates.h"
#include "app/data/services/Numbers.h"

namespace {

constexpr size_t N = 1000000;

// The vectors run in parallel and hold N entries each: index i is one amount in German and Plain,
// and one date in Dates, UsDates and IsoDates. Cases that read different vectors therefore still
// parse the same values. Values starts from the same amount but may lie up to a cent above it.
struct TInputs {
  std::vector<std::string> German;  // "1.234,56", "12,5", "1'234.56", "12.50 EUR"
  std::vector<std::string> Plain;   // the same values as "1234.56"
  std::vector<double> Values;
  std::vector<std::string> Dates;     // "31.12.2023"
  std::vector<std::string> UsDates;   // "12/31/2023", read by the fall-back
  std::vector<std::string> IsoDates;  // "2023-12-31"
};

// The static is filled on the first call and shared by every case after that. The callers fetch it
// before their timing loop starts, so the building is not measured. The fixed seed makes a
// repeated run read the same inputs.
const TInputs& Inputs() {
  static const TInputs in = [] {
    TInputs t;
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<long long> cents(-99999999, 99999999);
    std::uniform_int_distribution<int> year(1990, 2030), month(1, 12), day(1, 28), form(0, 3);
    char buf[64];
    for (size_t i = 0; i < N; ++i) {
      const long long c = cents(rng);
      // Splitting the absolute value keeps both parts non-negative, and the sign is printed as
      // text. Without that, -50 cents would lose its sign, as its whole part is 0; here it becomes
      // "-0.50".
      const long long whole = std::llabs(c) / 100, frac = std::llabs(c) % 100;
      const char* sign = c < 0 ? "-" : "";
      std::snprintf(buf, sizeof buf, "%s%lld.%02lld", sign, whole, frac);
      t.Plain.emplace_back(buf);
      // Adds 0, 0.005 or 0.01 in turn, so every third value lies about halfway between two cents,
      // where the rounding rule decides the result.
      t.Values.push_back(static_cast<double>(c) / 100 + 0.005 * (i % 3));
      // Amounts stay below 1,000,000, so one thousands separator is enough. The grouped forms
      // write it for small amounts too: 550 cents give "0.005,50".
      switch (form(rng)) {
        case 0: std::snprintf(buf, sizeof buf, "%s%lld.%03lld,%02lld", sign, whole / 1000, whole % 1000, frac); break;
        case 1: std::snprintf(buf, sizeof buf, "%s%lld,%02lld", sign, whole, frac); break;
        case 2: std::snprintf(buf, sizeof buf, "%s%lld'%03lld.%02lld", sign, whole / 1000, whole % 1000, frac); break;
        default: std::snprintf(buf, sizeof buf, "%s%lld.%02lld EUR", sign, whole, frac); break;
      }
      t.German.emplace_back(buf);
      // Days stop at 28, so each drawn date exists in every month, February included.
      const int y = year(rng), m = month(rng), d = day(rng);
      std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
      t.Dates.emplace_back(buf);
      std::snprintf(buf, sizeof buf, "%d/%d/%04d", m, d, y);
      t.UsDates.emplace_back(buf);
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      t.IsoDates.emplace_back(buf);
    }
    return t;
  }();
  return in;
}

// One iteration is a full pass over texts. F is a template parameter, so the compiler can inline
// the lambda instead of calling through a pointer.
template <class F>
void OverAll(benchmark::State& state, const std::vector<std::string>& texts, F parse) {
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& s : texts) sum += parse(s);
    // Using the sum keeps the compiler from dropping the parse calls, whose results go nowhere
    // else.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

// ---- Amounts ----------------------------------------------------------------------

void BM_TextToFloat_GermanForms(benchmark::State& state) {
  OverAll(state, Inputs().German, [](const std::string& s) { return quv::TextToFloat(s); });
}
void BM_TextToFloat_Plain(benchmark::State& state) {
  OverAll(state, Inputs().Plain, [](const std::string& s) { return quv::TextToFloat(s); });
}
void BM_Strtod_Plain(benchmark::State& state) {
  // strtod takes its decimal sign from the current C locale. Under a locale with a decimal comma
  // it would stop at the point and read "1234.56" as 1234.
  OverAll(state, Inputs().Plain, [](const std::string& s) { return std::strtod(s.c_str(), nullptr); });
}
void BM_FromChars_Plain(benchmark::State& state) {
  OverAll(state, Inputs().Plain, [](const std::string& s) {
    double v = 0;
    // from_chars ignores the locale and needs no terminator. On a failed parse it leaves v as it
    // was, hence the 0 above.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  });
}

// ---- Dates --------------------------------------------------------------------------

void BM_TextToDate_Locale(benchmark::State& state) {
  OverAll(state, Inputs().Dates, [](const std::string& s) { return quv::TextToDate(s); });
}
void BM_TextToDate_FallBack(benchmark::State& state) {
  OverAll(state, Inputs().UsDates, [](const std::string& s) { return quv::TextToDate(s); });
}
void BM_Strptime(benchmark::State& state) {
  OverAll(state, Inputs().Dates, [](const std::string& s) {
    // Zeroed first, because strptime need not set the fields its format doesn't name.
    std::tm tm{};
    strptime(s.c_str(), "%d.%m.%Y", &tm);
    // This is no day number, only a way to use all three fields: 28.12.2023 gives 28 + 11 + 123 =
    // 162.
    return static_cast<double>(tm.tm_mday + tm.tm_mon + tm.tm_year);
  });
}
void BM_StdGetTime(benchmark::State& state) {
  OverAll(state, Inputs().IsoDates, [](const std::string& s) {
    std::tm tm{};
    // A new stream is built for each text, so its construction is part of the measured time.
    std::istringstream in(s);
    in >> std::get_time(&tm, "%Y-%m-%d");
    return static_cast<double>(tm.tm_mday + tm.tm_mon + tm.tm_year);
  });
}

// ---- Rounding -----------------------------------------------------------------------

void BM_RoundTo(benchmark::State& state) {
  const std::vector<double>& values = Inputs().Values;
  for (auto _ : state) {
    double sum = 0;
    for (double v : values) sum += quv::RoundTo(0, v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
// The bare library operation: scale, nearbyint, scale back.
void BM_Nearbyint(benchmark::State& state) {
  const std::vector<double>& values = Inputs().Values;
  for (auto _ : state) {
    double sum = 0;
    // nearbyint follows the current rounding mode, by default half to even: 12.345 scales to
    // 1234.5, goes to 1234 and comes back as 12.34.
    for (double v : values) sum += std::nearbyint(v * 100) / 100;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}

}  // namespace

// An iteration covers 1,000,000 inputs, so a figure in milliseconds reads directly as nanoseconds
// per input.
BENCHMARK(BM_TextToFloat_GermanForms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextToFloat_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strtod_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromChars_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextToDate_Locale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextToDate_FallBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strptime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdGetTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nearbyint)->Unit(benchmark::kMillisecond);
