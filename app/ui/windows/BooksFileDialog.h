#pragma once
// The file dialog of a books file: Qt's own dialog (not the desktop's, so
// that it can be driven like any form), the books' filter and extension.
// And a file dialog that is built when it is first used.
#include <QFileDialog>
#include <functional>

namespace quv {

// Open mode takes an existing file only; save mode any name.
QFileDialog* BooksFileDialog(QWidget* Parent, const char* Name, QFileDialog::AcceptMode Mode);

// Holds a file dialog that Make builds, with its parent as owner, on the
// first use. Qt's dialog starts a thread listing its folder as soon as it is
// built and waits for that thread when it goes; a window that may never ask
// for a file pays neither when the program starts and ends. The dialog
// built takes the windows' colour as if it had been there all along.
class TFileDialogOnDemand {
public:
  TFileDialogOnDemand() = default;
  explicit TFileDialogOnDemand(std::function<QFileDialog*()> Make) : FMake(std::move(Make)) {}
  QFileDialog* get();
  QFileDialog* operator->() { return get(); }
  QFileDialog& operator*() { return *get(); }

private:
  std::function<QFileDialog*()> FMake;
  QFileDialog* FDialog = nullptr;
};

}  // namespace quv
