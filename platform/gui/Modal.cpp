/*
 * Shows a dialog through Qt's exec, or through an installed handler that drives the visible form
 * and returns. The script class is such a handler, feeding queued steps one per form.
 */
#include "platform/gui/Modal.h"

#include <QApplication>
#include <QDialog>

namespace plat::gui {
namespace {

TModalHandler& Handler() {
  static TModalHandler handler;
  return handler;
}

}  // namespace

int ShowModal(QDialog& form) {
  // A copy: the handler may install another one while it runs.
  const TModalHandler handler = Handler();
  if (!handler) return form.QDialog::exec();
  // exec would reset the result itself; without it a reused form could return its previous answer.
  form.setResult(QDialog::Rejected);
  form.setWindowModality(Qt::ApplicationModal);
  form.show();
  form.raise();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QCoreApplication::processEvents();
  handler(form);
  if (form.isVisible()) form.reject();
  return form.result();
}

TModalHandler SetModalHandler(TModalHandler handler) {
  TModalHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

TModalScript::TModalScript() {
  FPrevious = SetModalHandler([this](QDialog& form) {
    ++FShown;
    if (FSteps.empty()) return;
    // The step leaves the queue before it runs, because it may show another form and so enter this
    // handler again.
    TModalHandler step = std::move(FSteps.front());
    FSteps.pop_front();
    step(form);
  });
}

TModalScript::~TModalScript() { SetModalHandler(std::move(FPrevious)); }

TModalScript& TModalScript::Then(TModalHandler step) {
  FSteps.push_back(std::move(step));
  return *this;
}

}  // namespace plat::gui
