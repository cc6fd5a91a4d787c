/*
 * Builds the file dialogs for books files and delays a dialog's creation through a stored factory.
 */
#include "app/ui/windows/BooksFileDialog.h"

#include "app/ui/FormUtils.h"

namespace quv {

QFileDialog* BooksFileDialog(QWidget* Parent, const char* Name, QFileDialog::AcceptMode Mode) {
  auto* d = new QFileDialog(Parent);
  d->setObjectName(QLatin1String(Name));
  d->setOption(QFileDialog::DontUseNativeDialog);
  d->setAcceptMode(Mode);
  d->setDefaultSuffix(QStringLiteral("quv"));
  d->setNameFilter(QStringLiteral("QUV Datenbank (*.quv)"));
  if (Mode == QFileDialog::AcceptOpen) {
    d->setFileMode(QFileDialog::ExistingFile);
  } else {
    d->setFileMode(QFileDialog::AnyFile);
    d->setOption(QFileDialog::ReadOnly, false);
    d->setSizeGripEnabled(true);
  }
  return d;
}

QFileDialog* TFileDialogOnDemand::get() {
  // Without a factory this returns null, so the operators that dereference the result need one
  // assigned first; later calls reuse the same dialog.
  if (!FDialog && FMake) {
    FDialog = FMake();
    TakeFormColor(FDialog);
  }
  return FDialog;
}

}  // namespace quv
