/*
 * Computes test inputs from a size and, for two of the three builders, a seed, with no global
 * state, so a failure can be repeated with the same bytes. TMallocBlock stands apart from them and
 * takes over a block that the caller puts into P.
 */
#pragma once
// Inputs for the compression tests: deterministic text-like, repetitive and
// random buffers, and a helper that owns a std::malloc block.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vlm::testdata {

// The + 1 keeps seed 0 from starting at state 0, which xorshift could never leave.
inline std::vector<uint8_t> RandomBytes(size_t Size, uint32_t Seed = 1) {
  std::vector<uint8_t> v(Size);
  uint64_t x = Seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

inline std::vector<uint8_t> TextBytes(size_t Size, uint32_t Seed = 1) {
  static const char* const words[] = {"Buchung", "Konto", "Betrag", "Soll", "Haben", "Beleg", "Kostenstelle",
                                      "Umsatzsteuer", "Bilanz", "Ergebnis", "Haushalt", "Jahr", "2024", "EUR",
                                      "und", "der", "die", "das", "mit", "vom", "\r\n", ", ", ". "};
  std::vector<uint8_t> v;
  v.reserve(Size);
  uint32_t x = Seed;
  while (v.size() < Size) {
    x = x * 1103515245u + 12345u;
    // The word is picked by the upper bits, since the low bits of such a generator repeat after
    // few steps.
    const char* w = words[(x >> 16) % (sizeof(words) / sizeof(words[0]))];
    // The last word is cut off so that the result has exactly Size bytes.
    for (const char* p = w; *p && v.size() < Size; p++) v.push_back(static_cast<uint8_t>(*p));
    if (v.size() < Size) v.push_back(' ');
  }
  return v;
}

inline std::vector<uint8_t> RepetitiveBytes(size_t Size) {
  std::vector<uint8_t> v(Size);
  // The pattern has a period of 9; its final "d" breaks the shorter period of 3.
  for (size_t i = 0; i < Size; i++) v[i] = static_cast<uint8_t>("abcabcabd"[i % 9]);
  return v;
}

// Frees a std::malloc block when it goes out of scope.
struct TMallocBlock {
  void* P = nullptr;
  TMallocBlock() = default;
  // A copy would free the same block twice.
  TMallocBlock(const TMallocBlock&) = delete;
  TMallocBlock& operator=(const TMallocBlock&) = delete;
  ~TMallocBlock() { std::free(P); }
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(P); }
};

}  // namespace vlm::testdata
