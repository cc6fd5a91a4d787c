/*
 * Supports the program's start with parameter and setting checks, a splash dialog and a form
 * registry. The splash and the window it waits for are linked by two file-level pointers:
 * ShowSplash creates the dialog, and its timer polls until the window given to SetMainForm is
 * visible, then closes it. Closing or destroying the dialog clears its pointer. The registry is
 * independent of this and relies on vector order for teardown.
 */
#include "app/ui/StartUp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <filesystem>

#include "app/data/services/Settings.h"
#include "platform/gui/base/QtColors.h"

namespace quv {

// ---- the command line -----------------------------------------------------------

std::string FirstParam(const std::vector<std::string>& Args) { return Args.size() > 1 ? Args[1] : std::string(); }

bool IsDefParam(std::string_view Param) { return Param == "-def"; }

bool IsBooksFileParam(std::string_view Param) {
  if (Param.empty()) return false;
  const std::filesystem::path path{std::string(Param)};
  std::error_code error;
  // The error_code overload turns a failed file query into false instead of an exception.
  return path.extension() == kDatabaseExt && std::filesystem::is_regular_file(path, error);
}

// ---- settings --------------------------------------------------------------------

int ZoomFromText(std::string_view Text) {
  if (Text.empty()) return 100;
  int zoom = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return 100;
    // The cap on each digit keeps long input from overflowing: 99999 stops at 1000, which is
    // outside 80 to 200 and so gives 100.
    zoom = std::min(zoom * 10 + (c - '0'), 1000);
  }
  return zoom >= 80 && zoom <= 200 ? zoom : 100;
}

int ZoomSetting() { return ZoomFromText(IniRead("", "Zoom", "100")); }

// ---- the splash --------------------------------------------------------------------

namespace {

TStart* gSplash = nullptr;
// Not owned. The splash timer dereferences it, so while a splash is open it must be null or point
// to a living window.
QWidget* gMainForm = nullptr;

QLabel* SplashLabel(QWidget* Parent, const char* Name, const char* Text, QRect Place) {
  auto* l = new QLabel(QString::fromUtf8(Text), Parent);
  l->setObjectName(QLatin1String(Name));
  l->setGeometry(Place);
  return l;
}

}  // namespace

TStart::TStart(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Start"));
  // Qt deletes the dialog once a close is accepted, so it has to be created with new and not held
  // after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral(" Please wait..."));
  setFont(plat::gui::ToQFont(plat::gui::TFont{"Tahoma", 8}));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, plat::gui::ToQColor(15389113));
  setPalette(colours);
  setAutoFillBackground(true);
  setFixedSize(375, 122);

  lTitel = SplashLabel(this, "lTitel", "Test", QRect(16, 10, 343, 36));
  QFont title = plat::gui::ToQFont(plat::gui::TFont{"Arial", 20, true, plat::gui::clNavy});
  lTitel->setFont(title);
  QPalette navy = lTitel->palette();
  navy.setColor(QPalette::WindowText, plat::gui::ToQColor(plat::gui::clNavy));
  lTitel->setPalette(navy);
  Label1 = SplashLabel(this, "Label1", "loading...", QRect(16, 52, 120, 16));
  Label2 = SplashLabel(this, "Label2", ".", QRect(136, 52, 20, 16));
  lInfo = SplashLabel(this, "lInfo", "", QRect(16, 100, 343, 16));
  pBar = new QProgressBar(this);
  pBar->setObjectName(QStringLiteral("pBar"));
  pBar->setGeometry(16, 74, 343, 18);
  pBar->setRange(0, 100);
  pBar->setValue(0);
  pBar->setTextVisible(false);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // At 5 per tick the bar needs 20 ticks, about two seconds, to fill.
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();

  // FormCreate: the application's title, centred, shown.
  lTitel->setText(QString::fromStdString(std::string(kAppTitle)));
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
}

TStart::~TStart() {
  if (gSplash == this) gSplash = nullptr;
}

void TStart::Timer1Timer() {
  if (!isVisible()) {
    Timer1->stop();
    return;
  }
  // Step 5; a full bar starts again.
  pBar->setValue(pBar->value() >= pBar->maximum() ? 0 : pBar->value() + 5);
  // close() runs closeEvent, which stops the timer; the deletion itself is deferred, so the object
  // still exists when this slot returns.
  if (gMainForm && gMainForm->isVisible()) close();
}

void TStart::closeEvent(QCloseEvent* Event) {
  Timer1->stop();
  // The comparison leaves the registered splash alone when some other TStart closes.
  if (gSplash == this) gSplash = nullptr;
  QDialog::closeEvent(Event);
}

TStart* Splash() { return gSplash; }

void ShowSplash() {
  if (gSplash) return;
  gSplash = new TStart();
  // Pending events are handled by hand so that the splash can appear while the caller goes on
  // without returning to an event loop.
  QApplication::processEvents();
  QApplication::processEvents();
}

void SetMainForm(QWidget* Form) { gMainForm = Form; }
QWidget* MainForm() { return gMainForm; }

// ---- the forms -------------------------------------------------------------------

std::vector<std::string> TFormRegistry::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : FForms) names.push_back(entry.first);
  return names;
}

// Create calls this after the form's constructor has returned, so a form created inside another's
// constructor is listed before the outer one and freed after it.
void TFormRegistry::Add(std::string Name, std::unique_ptr<THeldBase> Form) {
  FForms.emplace_back(std::move(Name), std::move(Form));
}

// Popping from the back fixes the order of destruction, which the vector's own clear does not
// promise.
void TFormRegistry::Clear() {
  while (!FForms.empty()) FForms.pop_back();
}

}  // namespace quv
