/*
 * Lays out a small fixed-size password window and runs it through ShowModal, so an installed modal
 * handler can drive it too. The child widgets belong to the dialog and go with it when Ask
 * returns.
 */
#include "platform/gui/PassDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/gui/Modal.h"

namespace plat::gui {

TPassDialog::TPassDialog()
    : QDialog(QApplication::activeWindow()),
      lbName(new QLabel(this)),
      Label1(new QLabel(QStringLiteral("Password:"), this)),
      Pass(new QLineEdit(this)),
      cbOk(new QPushButton(QStringLiteral("OK"), this)),
      cbCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
  setObjectName(QStringLiteral("VLMPassDialog"));
  setWindowTitle(QStringLiteral("Database authentication"));
  setFixedSize(216, 118);

  lbName->setObjectName(QStringLiteral("lbName"));
  lbName->setAlignment(Qt::AlignCenter);
  lbName->setGeometry(8, 8, 200, 16);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 40, 64, 16);
  Pass->setObjectName(QStringLiteral("Pass"));
  Pass->setEchoMode(QLineEdit::Password);
  Pass->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  Pass->setGeometry(72, 37, 136, 22);

  cbOk->setObjectName(QStringLiteral("cbOk"));
  cbOk->setDefault(true);
  // The two buttons are centred: 28 left of OK, 10 between them (103 to 113) and 28 right of
  // Cancel (188 to 216).
  cbOk->setGeometry(28, 80, 75, 25);
  cbCancel->setObjectName(QStringLiteral("cbCancel"));
  // Otherwise Cancel would become the default button on getting the focus, and Enter would no
  // longer mean OK.
  cbCancel->setAutoDefault(false);
  cbCancel->setGeometry(113, 80, 75, 25);
  connect(cbOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TPassDialog::Ask(const std::string& Name, std::string& Password) {
  TPassDialog dialog;
  dialog.lbName->setText(QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size())));
  dialog.Pass->clear();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  if (ShowModal(dialog) != QDialog::Accepted) return false;
  Password = dialog.Pass->text().toStdString();
  return true;
}

}  // namespace plat::gui
