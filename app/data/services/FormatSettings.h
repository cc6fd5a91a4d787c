#pragma once
// The program's number, date and time formats: one process-wide value that
// the program sets once at start-up and tests pin. Every routine that reads
// or writes numbers, amounts and dates in the user's form takes it from here.
// New settings of the program's own are added as fields of TFormatSettings.
#include "platform/os/Locale.h"

namespace quv {

// The locale's separators and formats (decimal ",", thousands ".", date
// "dd.mm.yyyy", time "hh:nn:ss" by default, as a German user has them).
struct TFormatSettings : plat::os::TFormatSettings {};

// The settings in force (GUI thread; set before anything reads them).
const TFormatSettings& FormatSettings() noexcept;
void SetFormatSettings(const TFormatSettings& settings);

// Pins settings for the lifetime of the object and puts the previous ones
// back afterwards (tests).
class TScopedFormatSettings {
public:
  explicit TScopedFormatSettings(const TFormatSettings& settings);
  ~TScopedFormatSettings();
  TScopedFormatSettings(const TScopedFormatSettings&) = delete;
  TScopedFormatSettings& operator=(const TScopedFormatSettings&) = delete;

private:
  TFormatSettings FPrevious;
};

}  // namespace quv
