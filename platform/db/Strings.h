#pragma once
// TStringList: lines of text with a change event, as components keep their
// multi-line properties (a query's SQL). Text joins the lines with "\r\n"
// (no break after the last); writing Text splits at "\r\n", "\n" or "\r".
// OnChange fires after every change, once for all changes between
// BeginUpdate and the matching EndUpdate.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::db {

class TStringList {
public:
  TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FLines.size()); }
  // Index outside 0 .. Count - 1 raises plat::os::EListError.
  const std::string& operator[](int32_t Index) const;
  void Add(std::string_view Line);
  void Clear();
  std::string Text() const;
  // Whether Text() and Other.Text() are the same, without making either.
  bool SameText(const TStringList& Other) const;
  void SetText(std::string_view Value);
  void Assign(const TStringList& Source);

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  std::function<void()> OnChange;

private:
  void Changed();

  std::vector<std::string> FLines;
  int32_t FUpdateCount = 0;
  bool FChangedInUpdate = false;
};

}  // namespace plat::db
