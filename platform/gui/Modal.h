#pragma once
// The one way the program shows a form of its own modally. In the running
// program ShowModal is QDialog::exec. Tests install a handler instead: the
// form is shown (without a nested event loop), the handler gets it, drives
// it with key and mouse events as a user would and closes it; whatever it
// leaves open is closed as if Escape were pressed. Message boxes are not
// forms: they go through the message backend (MessageUI.h).
//
//   plat::gui::TModalScript script;
//   script.Then([](QDialog& form) { QTest::keyClicks(form.focusWidget(), "abc");
//                                   QTest::keyClick(&form, Qt::Key_Return); });
//   ... code under test that shows a form ...
//   EXPECT_EQ(script.Shown(), 1);
#include <deque>
#include <functional>

class QDialog;

namespace plat::gui {

// Shows the form modally and returns its result (QDialog::Accepted or
// Rejected, or what the form was done with).
int ShowModal(QDialog& form);

// Replaces the way forms are shown; an empty handler restores exec. Returns
// the handler it replaces.
using TModalHandler = std::function<void(QDialog& form)>;
TModalHandler SetModalHandler(TModalHandler handler);

// A test's script of answers: constructing one installs it, destroying it
// puts back the handler it replaced. Each showing takes the next queued
// step; with none left the form is closed as if Escape were pressed, so an
// unexpected form never counts as agreement.
class TModalScript {
public:
  TModalScript();
  ~TModalScript();
  TModalScript(const TModalScript&) = delete;
  TModalScript& operator=(const TModalScript&) = delete;

  TModalScript& Then(TModalHandler step);
  // How many forms were shown, and the steps not used yet.
  int Shown() const noexcept { return FShown; }
  size_t Pending() const noexcept { return FSteps.size(); }

private:
  TModalHandler FPrevious;
  std::deque<TModalHandler> FSteps;
  int FShown = 0;
};

}  // namespace plat::gui
