#pragma once
// The rows of table J that the filter and search tests of the cursor and the
// dataset select from, and compare with what the engine shows.
#include <cctype>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quvtest {

// One row of table J; no Art is NULL.
struct TRow {
  int32_t ID;
  int32_t Day;  // days since 1899-12-30
  std::optional<std::string> Art;
  std::string Text;
};

constexpr int32_t kJan2024 = 45292;  // 2024-01-01
constexpr int32_t kFeb2024 = 45323;  // 2024-02-01

inline std::string Lower(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// Rows around the turn of the year with texts that differ in case and
// kinds "1", "10", "2", "3" or none: "10" tells a text comparison of Art
// with 1 from a numeric one.
inline std::vector<TRow> ModelRows() {
  std::mt19937 random(20240101);
  const char* texts[] = {"Miete", "MIETZINS", "Material", "Strom", "miete Halle", "Zinsen"};
  const char* kinds[] = {"1", "10", "2", "3", nullptr};
  std::vector<TRow> rows;
  for (int32_t id = 1; id <= 150; ++id) {
    TRow r;
    r.ID = id;
    r.Day = 45200 + static_cast<int32_t>(random() % 200);
    if (const char* kind = kinds[random() % 5]) r.Art = kind;
    r.Text = texts[random() % 6];
    rows.push_back(r);
  }
  return rows;
}

}  // namespace quvtest
