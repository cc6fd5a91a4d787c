/*
 * Hands every caller the same application object, constructed on first use.
 */
#include "platform/gui/Application.h"

namespace plat::gui {

TApplication& Application() noexcept {
  static TApplication app;
  return app;
}

}  // namespace plat::gui
