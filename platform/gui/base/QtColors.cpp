#include "platform/gui/base/QtColors.h"

namespace plat::gui {

QColor ToQColor(TColor color) {
  if (color < 0) color = GetSysColor(color & 0xFF);
  return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

QFont ToQFont(const TFont& font) {
  QFont f(QString::fromStdString(font.Name), font.Size);
  f.setBold(font.Bold);
  return f;
}

}  // namespace plat::gui
