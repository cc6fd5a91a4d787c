/*
 * Hands the platform layer the addresses of two function-local statics, which are built on the
 * first call.
 */
#include "app/ui/QtBackends.h"

#include "platform/gui/QtLinePrinter.h"
#include "platform/gui/QtMessageUI.h"

namespace quv {

void RegisterQtBackends() {
  static plat::gui::TQtMessageUI messages;
  static plat::gui::TQtLinePrinter printer;
  plat::gui::SetMessageUI(&messages);
  plat::gui::SetLinePrinter(&printer);
}

}  // namespace quv
