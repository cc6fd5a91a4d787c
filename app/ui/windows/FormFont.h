#pragma once
// The font the program's forms are designed in (Tahoma, 8 points), as it
// is drawn here.
#include <QFont>

#include "platform/gui/base/QtColors.h"

namespace quv {

inline QFont FormFont() { return plat::gui::ToQFont(plat::gui::TFont{"Tahoma", 8}); }

}  // namespace quv
