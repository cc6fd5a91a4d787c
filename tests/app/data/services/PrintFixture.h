#pragma once
// Helpers of the tests that print text lines.
#include <string>

#include "platform/gui/base/LinePrinter.h"

// Installs a printer for the lifetime of the object.
class TUsePrinter {
public:
  explicit TUsePrinter(plat::gui::TLinePrinter& printer) : FPrevious(plat::gui::SetLinePrinter(&printer)) {}
  ~TUsePrinter() { plat::gui::SetLinePrinter(FPrevious); }
  TUsePrinter(const TUsePrinter&) = delete;
  TUsePrinter& operator=(const TUsePrinter&) = delete;

private:
  plat::gui::TLinePrinter* FPrevious;
};

// "Zeile 1" to "Zeile <count>", each ending in CR LF.
inline std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Zeile " + std::to_string(i) + "\r\n";
  return text;
}
