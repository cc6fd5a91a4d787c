#include "platform/gui/base/QtColors.h"

namespace plat::gui {

QColor ToQColor(TColor color) {
  if (color < 0) color = GetSysColor(color & 0xFF);
  return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

namespace {

// The Windows fonts the forms name are not on a Debian desktop; these
// metric-alike or close fonts (fonts-dejavu-core, fonts-liberation2) stand
// in for them.
QString FontFamily(const std::string& name) {
  if (name == "Tahoma") return QStringLiteral("DejaVu Sans");
  if (name == "Arial") return QStringLiteral("Liberation Sans");
  return QString::fromStdString(name);
}

}  // namespace

QFont ToQFont(const TFont& font) {
  QFont f(FontFamily(font.Name), font.Size);
  f.setBold(font.Bold);
  return f;
}

}  // namespace plat::gui
