#pragma once
// Where the program's Windows colour values and fonts reach Qt.
#include <QColor>
#include <QFont>

#include "platform/gui/base/Colors.h"
#include "platform/gui/base/MessageUI.h"

namespace plat::gui {

// The Qt colour of a Windows colour value (0x00BBGGRR); system colours are
// resolved first.
QColor ToQColor(TColor color);

// The Qt font of a font as the forms name it: Tahoma is DejaVu Sans, Arial
// Liberation Sans; sizes in points. Sizes that depend on text are measured
// with QFontMetrics of the font returned, never assumed.
QFont ToQFont(const TFont& font);

}  // namespace plat::gui
