// The seam through which every form of the program is shown modally.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "platform/gui/Modal.h"
#include "tests/platform/gui/QtApp.h"

using namespace plat::gui;

namespace {

// A form with an edit and OK/Cancel buttons, OK the default.
struct TSampleForm : QDialog {
  // The member initialisers run before this body, so the pointers are valid here; the form, as
  // their parent, deletes the children.
  TSampleForm() {
    edit->setObjectName("edit");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ok->move(0, 30);
    cancel->move(80, 30);
  }
  QLineEdit* edit = new QLineEdit(this);
  QPushButton* ok = new QPushButton("OK", this);
  QPushButton* cancel = new QPushButton("Cancel", this);
};

}  // namespace

TEST(Modal, AScriptedStepDrivesTheShownFormWithKeysAndMouse) {
  TestApp();
  TSampleForm form;
  // Each ShowModal takes the next step, in the order added: the first accepts with Return, the
  // second presses Cancel.
  TModalScript script;
  script
      .Then([](QDialog& shown) {
        auto& f = static_cast<TSampleForm&>(shown);
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(f.isModal());
        QTest::keyClicks(f.edit, "abc");
        QTest::keyClick(f.edit, Qt::Key_Return);  // the default button
      })
      .Then([](QDialog& shown) { QTest::mouseClick(static_cast<TSampleForm&>(shown).cancel, Qt::LeftButton); });
  EXPECT_EQ(ShowModal(form), QDialog::Accepted);
  // The form outlives its showing, so its text can still be read and it can be shown again.
  EXPECT_EQ(form.edit->text(), "abc");
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(ShowModal(form), QDialog::Rejected);
  EXPECT_EQ(script.Shown(), 2);
  EXPECT_EQ(script.Pending(), 0u);
}

TEST(Modal, AFormWithoutAStepIsClosedAsByEscape) {
  TestApp();
  TSampleForm form;
  TModalScript script;
  script.Then([](QDialog& shown) { QTest::keyClicks(static_cast<TSampleForm&>(shown).edit, "x"); });
  // The step leaves the form open: it is rejected.
  EXPECT_EQ(ShowModal(form), QDialog::Rejected);
  EXPECT_FALSE(form.isVisible());
  // No step left.
  EXPECT_EQ(ShowModal(form), QDialog::Rejected);
  // Shown counts forms, not steps: two forms came up though only one step was given.
  EXPECT_EQ(script.Shown(), 2);
}

TEST(Modal, ScriptsNestAndPutBackTheHandlerTheyReplaced) {
  TestApp();
  TSampleForm form;
  TModalScript outer;
  outer.Then([](QDialog& shown) { static_cast<TSampleForm&>(shown).accept(); });
  {
    // An inner script without steps rejects the form itself instead of passing it to outer, whose
    // step stays unused. Its end puts outer back in charge, and the next form is accepted by that
    // step.
    TModalScript inner;
    EXPECT_EQ(ShowModal(form), QDialog::Rejected);
    EXPECT_EQ(inner.Shown(), 1);
  }
  EXPECT_EQ(outer.Shown(), 0);
  EXPECT_EQ(ShowModal(form), QDialog::Accepted);
  EXPECT_EQ(outer.Shown(), 1);
}
