#pragma once
// The folder dialog TPathForm: a prompt, an edit holding a folder and a
// button that opens a folder picker. Used to choose the target of a
// portable copy.
#include <QDialog>
#include <string>

#include "app/ui/windows/BooksFileDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quv {

class TPathForm : public QDialog {
public:
  explicit TPathForm(QWidget* owner = nullptr);

  // Shows the prompt and the folder; true when OK was pressed on a
  // non-empty edit, and then `folder` is its text ending in "/". Otherwise
  // false and `folder` stays as it was.
  bool exec(const std::string& prompt, std::string& folder);

  QLabel* lTitel;
  QLineEdit* edPath;
  QToolButton* btPath;
  QPushButton* btOk;
  QPushButton* btCancel;
  TFileDialogOnDemand PathDlg;

private:
  void PickFolder();
  bool FAccepted = false;
};

}  // namespace quv
