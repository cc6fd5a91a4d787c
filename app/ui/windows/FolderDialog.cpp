/*
 * Asks for a folder in a small modal window, where it can be typed or picked. exec() copies the
 * caller's folder into the edit and writes a result back only after OK. The picker changes nothing
 * but the edit, so a picked folder still needs that OK.
 */
#include "app/ui/windows/FolderDialog.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/data/services/Files.h"
#include "app/ui/windows/FormFont.h"
#include "platform/gui/Modal.h"

namespace quv {

TPathForm::TPathForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("PathForm"));
  setWindowTitle(QStringLiteral("Ordner"));
  setFont(FormFont());
  setFixedSize(409, 99);
  lTitel = new QLabel(this);
  lTitel->setObjectName(QStringLiteral("lTitel"));
  lTitel->setGeometry(8, 8, 393, 16);
  edPath = new QLineEdit(this);
  edPath->setObjectName(QStringLiteral("edPath"));
  edPath->setGeometry(8, 28, 365, 22);
  btPath = new QToolButton(this);
  btPath->setObjectName(QStringLiteral("btPath"));
  btPath->setText(QStringLiteral("..."));
  btPath->setAutoRaise(true);
  btPath->setGeometry(377, 28, 24, 22);
  btOk = new QPushButton(QStringLiteral("OK"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  btOk->setGeometry(232, 64, 80, 25);
  btCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  btCancel->setGeometry(321, 64, 80, 25);
  PathDlg = TFileDialogOnDemand([this] {
    auto* d = new QFileDialog(this);
    d->setObjectName(QStringLiteral("PathDlg"));
    d->setFileMode(QFileDialog::Directory);
    d->setOption(QFileDialog::ShowDirsOnly);
    d->setOption(QFileDialog::DontUseNativeDialog);
    return d;
  });

  connect(btOk, &QPushButton::clicked, this, [this] {
    // Set only by OK; Cancel, Escape and the title bar leave it false, as exec() reset it.
    FAccepted = true;
    accept();
  });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btPath, &QToolButton::clicked, this, [this] { PickFolder(); });
}

// The picker opens at the folder part of the edit, the rest preselected.
void TPathForm::PickFolder() {
  const QString text = edPath->text();
  // "/data/books" splits into the directory "/data/" and the name "books". Without a slash the
  // directory is empty and the whole text is the name.
  const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
  PathDlg->setDirectory(slash >= 0 ? text.left(slash + 1) : QString());
  PathDlg->selectFile(slash >= 0 ? text.mid(slash + 1) : text);
  if (plat::gui::ShowModal(*PathDlg) != QDialog::Accepted) return;
  const QStringList chosen = PathDlg->selectedFiles();
  if (!chosen.isEmpty()) edPath->setText(chosen.first());
}

bool TPathForm::exec(const std::string& prompt, std::string& folder) {
  lTitel->setText(QString::fromStdString(prompt));
  edPath->setText(QString::fromStdString(folder));
  FAccepted = false;
  plat::gui::ShowModal(*this);
  const std::string text = edPath->text().toStdString();
  // Empty text counts as a cancel, and in both cases the caller's folder stays untouched. Whether
  // the folder exists is not checked here, so a typed name may be new.
  if (!FAccepted || text.empty()) return false;
  folder = AddSlash(text);
  return true;
}

}  // namespace quv
