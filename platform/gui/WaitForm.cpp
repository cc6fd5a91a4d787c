/*
 * Shows a small progress window that locks the application's other windows, and separately
 * minimises and restores the application's windows as a group. The wait form passes clicks to two
 * optional callbacks and never hides itself on a click, so the owner must pair ShowWindow with
 * HideWindow, which unlocks what was locked. The minimiser records the windows it minimises and
 * watches events of the whole application to notice when the user brings one of them back. Both
 * keep their windows in QPointer lists, since a window may be deleted in the meantime.
 */
#include "platform/gui/WaitForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace plat::gui {

namespace {

QString FromUtf8(const std::string& Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

}  // namespace

TWaitForm::TWaitForm()
    : lMessage(new QLabel(this)),
      pb(new QProgressBar(this)),
      btnCancel(new QPushButton(QStringLiteral("Abort"), this)),
      btnBgMode(new QPushButton(QStringLiteral("Background Mode"), this)) {
  setObjectName(QStringLiteral("frmWait"));
  setWindowTitle(QStringLiteral("Please Wait..."));
  // CustomizeWindowHint drops the default title bar buttons; only the title is asked for again, so
  // there is no close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setFixedSize(312, 118);
  setCursor(Qt::WaitCursor);

  lMessage->setObjectName(QStringLiteral("lMessage"));
  lMessage->setText(QStringLiteral("Wait..."));
  lMessage->setAlignment(Qt::AlignCenter);
  lMessage->setWordWrap(true);
  lMessage->setGeometry(0, 0, 312, 49);

  pb->setObjectName(QStringLiteral("pb"));
  pb->setRange(0, 100);
  pb->setValue(0);
  pb->setTextVisible(false);
  pb->setGeometry(12, 52, 288, 17);

  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setDefault(true);
  btnCancel->setAutoDefault(true);
  btnCancel->setGeometry(24, 80, 120, 25);
  btnBgMode->setObjectName(QStringLiteral("btnBgMode"));
  btnBgMode->setAutoDefault(false);
  btnBgMode->setGeometry(168, 80, 120, 25);

  connect(btnCancel, &QPushButton::clicked, this, [this] {
    if (OnAbort) OnAbort();
  });
  connect(btnBgMode, &QPushButton::clicked, this, [this] {
    if (OnBackgroundMode) OnBackgroundMode();
  });
}

// Destroying the form while it is showing must not leave the other windows disabled.
TWaitForm::~TWaitForm() { EnableOthers(); }

void TWaitForm::SetMessage(const std::string& Text) { lMessage->setText(FromUtf8(Text)); }

// QProgressBar ignores a value outside 0 to 100 and keeps the one it had.
void TWaitForm::SetPosition(int Percent) { pb->setValue(Percent); }

void TWaitForm::ShowWindow() {
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Read before the loop below, because disabling windows and showing this form can change which
  // one is active.
  QWidget* active = QApplication::activeWindow();
  FActiveWindow = active != this ? active : nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Windows that are already disabled are left out of the list, so EnableOthers does not enable
    // a window that something else had disabled.
    if (w == this || !w->isVisible() || !w->isEnabled()) continue;
    w->setEnabled(false);
    FDisabled.append(w);
  }
  show();
  activateWindow();
  btnCancel->setFocus();
}

void TWaitForm::HideWindow() {
  hide();
  // The windows are enabled before the activation, since a disabled window can't take input.
  EnableOthers();
  if (FActiveWindow) FActiveWindow->activateWindow();
  FActiveWindow = nullptr;
}

void TWaitForm::EnableOthers() {
  for (const QPointer<QWidget>& w : FDisabled)
    if (w) w->setEnabled(true);
  FDisabled.clear();
}

void TWaitForm::reject() {
  // QDialog sends Escape here. The base method is not called, because it would hide the form.
  if (OnAbort) OnAbort();
}

void TWaitForm::closeEvent(QCloseEvent* Event) { Event->ignore(); }

// --------------------------------------------------------------- minimiser

TApplicationMinimizer::TApplicationMinimizer() { qApp->installEventFilter(this); }

TApplicationMinimizer::~TApplicationMinimizer() {
  // The application object may already be gone when this destructor runs.
  if (qApp) qApp->removeEventFilter(this);
}

void TApplicationMinimizer::Minimize() {
  FWindows.clear();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Windows that are minimised already are not recorded and so stay minimised on a restore.
    if (!w->isVisible() || w->isMinimized()) continue;
    FWindows.append(w);
  }
  FMinimized = true;
  for (const QPointer<QWidget>& w : FWindows) w->showMinimized();
}

void TApplicationMinimizer::Restore() {
  if (!FMinimized) return;
  // Cleared before the windows change state, so that eventFilter does not take this restore for
  // one by the user and call OnRestore.
  FMinimized = false;
  RestoreAll();
}

void TApplicationMinimizer::RestoreAll() {
  FRestoring = true;
  for (const QPointer<QWidget>& w : FWindows)
    if (w && w->isMinimized()) w->showNormal();
  FRestoring = false;
  FWindows.clear();
}

bool TApplicationMinimizer::eventFilter(QObject* Watched, QEvent* Event) {
  // Sees the events of every object in the application. A recorded window that changes state and
  // is no longer minimised was brought back by the user; the others follow, and OnRestore is
  // called last, when all are up.
  if (FMinimized && !FRestoring && Event->type() == QEvent::WindowStateChange) {
    auto* w = qobject_cast<QWidget*>(Watched);
    if (w && w->isWindow() && !w->isMinimized() && FWindows.contains(w)) {
      FMinimized = false;
      RestoreAll();
      if (OnRestore) OnRestore();
    }
  }
  return QObject::eventFilter(Watched, Event);
}

}  // namespace plat::gui
