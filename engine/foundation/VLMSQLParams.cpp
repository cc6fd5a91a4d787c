#include "engine/foundation/VLMSQLParams.h"

#include "platform/os/Exception.h"
#include "platform/os/Format.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

[[noreturn]] void RaiseIndexError(int32_t Index) {
  throw plat::os::EListError(plat::os::Format("List index out of bounds (%d)", {Index}));
}

}  // namespace

TVLMSQLParam* TVLMSQLParams::GetValue(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
  return FParamList[static_cast<size_t>(Index)].get();
}

void TVLMSQLParams::SetValue(int32_t Index, std::unique_ptr<TVLMSQLParam> Value) {
  if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
  FParamList[static_cast<size_t>(Index)] = std::move(Value);
}

TVLMSQLParam* TVLMSQLParams::AddCreated() {
  FParamList.push_back(std::make_unique<TVLMSQLParam>());
  return FParamList.back().get();
}

TVLMSQLParam* TVLMSQLParams::GetParamByName(std::string_view Name) const {
  // Only the case is ignored: the locale's word sort would also skip hyphens
  // and apostrophes and so match a different name.
  for (const auto& p : FParamList)
    if (p && plat::os::CompareAnsiText(p->Name, Name, plat::os::NORM_IGNORECASE | plat::os::SORT_STRINGSORT) == 0)
      return p.get();
  return nullptr;
}

}  // namespace vlm
