/*
 * Checks the Qt side of the program's message boxes and small input forms: how a colour number, a
 * message or a form description becomes widgets, and which answer comes back. The Build calls
 * return a window that can be examined without waiting for an answer. The Show calls block until
 * the window closes, so a WhenModal action is set up before each of them and presses the keys or
 * buttons from inside. The form tests share one form description, in which only the message
 * differs.
 */
#include "platform/gui/QtMessageUI.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "platform/gui/base/QtColors.h"
#include "tests/platform/gui/QtApp.h"

using namespace plat::gui;

namespace {

class QtMessageUITest : public ::testing::Test {
protected:
  QtMessageUITest() { TestApp(); }
  TQtMessageUI ui;
};

// An edit preset with nein, a password field and two buttons. OK is the default, and Abbrechen,
// like Escape, gives mrCancel.
TDlgForm Form(std::string message) {
  TDlgForm f;
  f.Name = "DlgBox";
  f.Caption = "Frage";
  f.ClientWidth = 260;
  f.ClientHeight = 120;
  f.PanelHeight = 40;
  f.MessageName = "lbMsg";
  f.Message = std::move(message);
  f.MessageFont = TFont{"Tahoma", 10, true, clNavy};
  f.MessageLeft = 4, f.MessageTop = 4, f.MessageWidth = 252, f.MessageHeight = 32;
  f.Controls.push_back({TDlgControl::TKind::Edit, "ed1", 10, 56, 240, 21, "nein"});
  f.Controls.push_back({TDlgControl::TKind::Password, "pw1", 10, 80, 240, 21, ""});
  f.Buttons.push_back({"ok", "OK", mrOk, true, false, 12, 90, 100, 25});
  f.Buttons.push_back({"can", "Abbrechen", mrCancel, false, true, 112, 90, 100, 25});
  return f;
}

// Searches at any depth, as the buttons may sit in an inner widget; null if no caption matches
// exactly.
QPushButton* ButtonNamed(QWidget* w, const char* caption) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

}  // namespace

TEST(QtColors, WindowsColourValuesAreBlueGreenRed) {
  EXPECT_EQ(ToQColor(clNavy), QColor(0, 0, 128));
  EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
  EXPECT_EQ(ToQColor(0x8000), QColor(0, 128, 0));
  // The lowest byte is red and the third is blue: 0x123456 gives red 0x56, green 0x34 and blue
  // 0x12.
  EXPECT_EQ(ToQColor(0x123456), QColor(0x56, 0x34, 0x12));
  EXPECT_EQ(ToQColor(clBtnFace), QColor(240, 240, 240));
}

TEST_F(QtMessageUITest, MessageBoxKeepsTheButtonOrderAndAnswers) {
  TMessage m;
  m.Type = TMsgDlgType::mtConfirmation;
  m.Title = "Bestätigen";
  // A lone CR and a CRLF pair each count as one break, which makes three lines and not four.
  m.Text = "eins\rzwei\r\ndrei";
  m.Buttons = mbYes | mbNo;
  auto box = ui.BuildMessage(m);
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  EXPECT_EQ(box->windowTitle(), "Bestätigen");
  EXPECT_EQ(box->text(), "eins\nzwei\ndrei");
  // The layout places the buttons when the box is shown; before that their positions say nothing.
  box->show();
  QPushButton* ja = ButtonNamed(box.get(), "Ja");
  QPushButton* nein = ButtonNamed(box.get(), "Nein");
  ASSERT_TRUE(ja && nein);
  EXPECT_LT(ja->mapTo(box.get(), QPoint()).x(), nein->mapTo(box.get(), QPoint()).x());
  EXPECT_EQ(box->defaultButton(), ja);
  EXPECT_EQ(box->escapeButton(), nein);

  WhenModal([](QWidget* w) { ButtonNamed(w, "Nein")->click(); });
  EXPECT_EQ(ui.ShowMessage(m), mrNo);
  WhenModal([](QWidget* w) { ButtonNamed(w, "Ja")->click(); });
  EXPECT_EQ(ui.ShowMessage(m), mrYes);
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(ui.ShowMessage(m), mrNo);
}

TEST_F(QtMessageUITest, FormHasTheWidgetsWhereTheyWereLaidOut) {
  auto dlg = ui.BuildForm(Form("Wirklich?\r(ja eingeben)"));
  EXPECT_EQ(dlg->objectName(), "DlgBox");
  EXPECT_EQ(dlg->windowTitle(), "Frage");
  EXPECT_EQ(dlg->size(), QSize(260, 120));
  auto* msg = dlg->findChild<QLabel*>("lbMsg");
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->text(), "Wirklich?\n(ja eingeben)");  // a lone CR breaks the line too
  EXPECT_EQ(msg->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_TRUE(msg->font().bold());
  EXPECT_EQ(msg->parentWidget()->palette().color(QPalette::Window), QColor(255, 255, 255));
  const auto edits = dlg->findChildren<QLineEdit*>();
  ASSERT_EQ(edits.size(), 2);
  EXPECT_EQ(edits[0]->text(), "nein");
  EXPECT_EQ(edits[0]->geometry(), QRect(10, 56, 240, 21));
  EXPECT_EQ(edits[1]->echoMode(), QLineEdit::Password);
  QPushButton* ok = ButtonNamed(dlg.get(), "OK");
  QPushButton* can = ButtonNamed(dlg.get(), "Abbrechen");
  ASSERT_TRUE(ok && can);
  EXPECT_LT(ok->x(), can->x());
  EXPECT_TRUE(ok->isDefault());
}

TEST_F(QtMessageUITest, FormReturnsTheTypedTextsOrCancel) {
  WhenModal([](QWidget* w) {
    QLineEdit* e = w->findChild<QLineEdit*>("ed1");
    // The edit starts with nein; once selected, it is replaced by JA and not extended.
    e->selectAll();
    QTest::keyClicks(e, "JA");
    QTest::keyClick(w->findChild<QLineEdit*>("pw1"), Qt::Key_X);
    ButtonNamed(w, "OK")->click();
  });
  TDlgResult r = ui.ShowForm(Form("?"));
  EXPECT_EQ(r.ModalResult, mrOk);
  // One text for each control, in the order of Controls, the password as typed.
  EXPECT_EQ(r.Texts, (std::vector<std::string>{"JA", "x"}));

  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(ui.ShowForm(Form("?")).ModalResult, mrCancel);
  WhenModal([](QWidget* w) { ButtonNamed(w, "Abbrechen")->click(); });
  EXPECT_EQ(ui.ShowForm(Form("?")).ModalResult, mrCancel);
}

TEST_F(QtMessageUITest, MetricsTreatEveryLineBreakAlike) {
  const TFont f;
  const int one = ui.TextHeight("a", 200, f);
  EXPECT_GT(one, 0);
  // An empty text is as high as one line, not zero.
  EXPECT_EQ(ui.TextHeight("", 200, f), one);
  EXPECT_EQ(ui.TextHeight("a\rb", 200, f), ui.TextHeight("a\nb", 200, f));
  EXPECT_EQ(ui.TextHeight("a\r\nb", 200, f), ui.TextHeight("a\nb", 200, f));
  EXPECT_GT(ui.TextHeight("a\rb", 200, f), one);
  // Two words of 30 letters do not fit side by side in a width of 100, so the text wraps at the
  // blank.
  EXPECT_GT(ui.TextHeight(std::string(30, 'w') + " " + std::string(30, 'w'), 100, f), one);
  EXPECT_GT(ui.EditHeight(), 0);
  EXPECT_GT(ui.ButtonHeight(), 0);
}
