#pragma once
// The one QApplication of a test binary, made on first use and kept for the
// whole run. Offscreen: the test runner sets QT_QPA_PLATFORM for the test
// folders registered with quv_add_test(... GUI ...); elsewhere there is no
// platform to show a window on.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "quv2-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs `act` on the modal window once it is open (the call that opens it
// blocks in its own event loop).
inline void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(&TestApp());
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start();
}
