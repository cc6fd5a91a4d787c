#pragma once
// The one QApplication of a benchmark that shows windows, on the offscreen
// platform, made on first use.
#include <QApplication>

namespace quvbench {

inline QApplication& OffscreenApp(const char* Name) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(Name), nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace quvbench
