/*
 * Builds a message box from a kind, a text and a set of button bits, runs it and turns the pressed
 * button back into its bit. The bit travels on the button itself as a property, so the answer does
 * not depend on captions or positions.
 */
#include "platform/gui/EngineMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace plat::gui {

namespace {

TEngineBoxButton EscapeAnswer(uint32_t Buttons) { return (Buttons & ebNo) ? ebNo : ebOK; }

}  // namespace

std::unique_ptr<QMessageBox> BuildEngineMessageBox(TEngineBoxKind Kind, const std::string& Text, uint32_t Buttons) {
  auto box = std::make_unique<QMessageBox>(QApplication::activeWindow());
  switch (Kind) {
    case TEngineBoxKind::Confirmation:
      box->setWindowTitle(QStringLiteral("Confirm"));
      box->setIcon(QMessageBox::Question);
      break;
    case TEngineBoxKind::Information:
      box->setWindowTitle(QStringLiteral("Information"));
      box->setIcon(QMessageBox::Information);
      break;
    case TEngineBoxKind::Warning:
      box->setWindowTitle(QStringLiteral("Warning"));
      box->setIcon(QMessageBox::Warning);
      break;
  }
  box->setText(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
  // A mask with none of the known bits, such as 0 or 8, would leave the box without a button, so
  // it becomes OK.
  if (!(Buttons & (ebYes | ebNo | ebOK))) Buttons = ebOK;
  // Added as action buttons in the order Yes, No, OK, so that the desktop's
  // own order of standard buttons does not move them.
  const struct {
    TEngineBoxButton Button;
    const char* Caption;
  } all[] = {{ebYes, "Yes"}, {ebNo, "No"}, {ebOK, "OK"}};
  QPushButton* first = nullptr;
  for (const auto& b : all) {
    if (!(Buttons & b.Button)) continue;
    QPushButton* button = box->addButton(QString::fromLatin1(b.Caption), QMessageBox::ActionRole);
    button->setProperty("engineButton", static_cast<uint>(b.Button));
    if (!first) first = button;
    // Action buttons carry no reject role for Qt to go by, so the Escape button is named here. Yes
    // and No together (3) give No.
    if (b.Button == EscapeAnswer(Buttons)) box->setEscapeButton(button);
  }
  // The first button added takes Enter: Yes when present, and No for a mask of 6.
  box->setDefaultButton(first);
  return box;
}

TEngineBoxButton EngineMessageBox(TEngineBoxKind Kind, const std::string& Text, uint32_t Buttons) {
  std::unique_ptr<QMessageBox> box = BuildEngineMessageBox(Kind, Text, Buttons);
  box->exec();
  QAbstractButton* clicked = box->clickedButton();
  // With no button recorded the answer follows the Escape rule; a mask of 0 gives OK, matching the
  // button the builder put in.
  if (!clicked) return EscapeAnswer(Buttons);
  return static_cast<TEngineBoxButton>(clicked->property("engineButton").toUInt());
}

}  // namespace plat::gui
