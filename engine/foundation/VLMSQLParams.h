#pragma once
// The parameter values of one SQL text: the query component fills the list
// (a name and a value for each of its parameters, in order), and the lexer
// copies the value of each ":name" or "?" marker into its token. The list
// lives below the SQL layer because the dataset layer fills it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMVariant.h"

namespace vlm {

// A value with a name.
class TVLMSQLParam : public TVLMVariant {
public:
  TVLMSQLParam() : TVLMVariant(bftUnknown) {}
  std::string Name;
};

class TVLMSQLParams {
public:
  int32_t Count() const { return static_cast<int32_t>(FParamList.size()); }
  // Index outside 0 .. Count - 1 raises plat::os::EListError.
  TVLMSQLParam* GetValue(int32_t Index) const;
  // Replaces (and frees) the item at Index.
  void SetValue(int32_t Index, std::unique_ptr<TVLMSQLParam> Value);
  TVLMSQLParam* operator[](int32_t Index) const { return GetValue(Index); }
  // Appends a new null item of bftUnknown with an empty name and returns it.
  TVLMSQLParam* AddCreated();
  void Clear() { FParamList.clear(); }
  // The first item whose name equals Name without regard to case; nullptr
  // when there is none.
  TVLMSQLParam* GetParamByName(std::string_view Name) const;

private:
  std::vector<std::unique_ptr<TVLMSQLParam>> FParamList;
};

}  // namespace vlm
