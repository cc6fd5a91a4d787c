/*
 * Hands out one shared application value, created on the first call.
 */
#include "platform/gui/base/Application.h"

namespace plat::gui {

TApplication& Application() noexcept {
  static TApplication app;
  return app;
}

}  // namespace plat::gui
