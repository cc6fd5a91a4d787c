/*
 * Hands out the installed line printer, or else a system printer created on first need and kept
 * from then on.
 */
#include "platform/gui/LinePrinter.h"

#include "platform/gui/QtLinePrinter.h"

namespace plat::gui {
namespace {

TLinePrinter*& Installed() {
  static TLinePrinter* printer = nullptr;
  return printer;
}

}  // namespace

TLinePrinter& LinePrinter() {
  if (Installed()) return *Installed();
  static TQtLinePrinter systemPrinter;
  return systemPrinter;
}

TLinePrinter* SetLinePrinter(TLinePrinter* printer) noexcept {
  TLinePrinter* previous = Installed();
  // Only the pointer is kept, so the caller keeps the printer alive while it is installed.
  Installed() = printer;
  return previous;
}

}  // namespace plat::gui
