#pragma once
// The file dialog of a books file: Qt's own dialog (not the desktop's, so
// that it can be driven like any form), the books' filter and extension.
#include <QFileDialog>

namespace quv {

// Open mode takes an existing file only; save mode any name.
QFileDialog* BooksFileDialog(QWidget* Parent, const char* Name, QFileDialog::AcceptMode Mode);

}  // namespace quv
