#include "platform/gui/QtColors.h"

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

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, which every Qt font goes through, keeps its configuration for
// the life of the process and never frees it; the leak checker of sanitized
// builds is told so, so that it reports only our own leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
