/*
 * Keeps the settings in a function-local static, which exists with its defaults from the first
 * use; nested TScopedFormatSettings objects each restore the copy they saved.
 */
#include "app/data/services/FormatSettings.h"

namespace quv {
namespace {

TFormatSettings& Current() {
  static TFormatSettings settings;
  return settings;
}

}  // namespace

const TFormatSettings& FormatSettings() noexcept { return Current(); }

void SetFormatSettings(const TFormatSettings& settings) { Current() = settings; }

TScopedFormatSettings::TScopedFormatSettings(const TFormatSettings& settings) : FPrevious(Current()) {
  Current() = settings;
}

TScopedFormatSettings::~TScopedFormatSettings() { Current() = FPrevious; }

}  // namespace quv
