#pragma once
// The wait window of long operations, drawn with Qt Widgets: caption "Please
// Wait...", a word-wrapped message, a progress bar from 0 to 100 and the
// buttons "Abort" (pressed also by Enter and Escape) and "Background Mode".
// It always stays on top, has no close box and shows the wait cursor.
//
// The form only draws and reports clicks; when it shows and what a click
// means is decided by its user. A QApplication must exist.
#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace plat::gui {

class TWaitForm : public QDialog {
public:
  TWaitForm();
  ~TWaitForm() override;

  void SetMessage(const std::string& Text);
  void SetPosition(int Percent);
  // Shows the form, not modal, with Abort focused; remembers the window
  // that was active and disables every other top-level window.
  void ShowWindow();
  // Hides the form, enables the windows it disabled and activates the one
  // it remembered.
  void HideWindow();

  std::function<void()> OnAbort;
  std::function<void()> OnBackgroundMode;

  QLabel* lMessage;
  QProgressBar* pb;
  QPushButton* btnCancel;
  QPushButton* btnBgMode;

protected:
  // Escape is the Abort button; the form never closes itself.
  void reject() override;
  void closeEvent(QCloseEvent* Event) override;

private:
  void EnableOthers();

  QPointer<QWidget> FActiveWindow;
  QList<QPointer<QWidget>> FDisabled;
};

// Minimises every window of the application and tells when the user restores
// it. Restoring one of the minimised windows restores all of them.
class TApplicationMinimizer : public QObject {
public:
  TApplicationMinimizer();
  ~TApplicationMinimizer() override;

  void Minimize();
  // Restores what Minimize minimised; nothing when it minimised nothing.
  // OnRestore is not called for it.
  void Restore();
  bool Minimized() const { return FMinimized; }

  // The user restored the minimised application.
  std::function<void()> OnRestore;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void RestoreAll();

  bool FMinimized = false;
  bool FRestoring = false;
  QList<QPointer<QWidget>> FWindows;
};

}  // namespace plat::gui
