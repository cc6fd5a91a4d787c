#pragma once
// The source and target dialog TDateiDlg for copying ("kop") and restoring
// ("rest") a books file. OK checks that both files are chosen and that they
// are not one file: the comparison is of canonical paths, so "./a.quv",
// "x/../a.quv" and a link to "a.quv" are "a.quv" itself, while "a.quv" and
// "A.quv" are two files. Copying a file onto itself would truncate the books.
#include <QDialog>
#include <string>
#include <string_view>

#include "app/ui/windows/BooksFileDialog.h"

class QLabel;
class QPushButton;

namespace quv {

class TDateiDlg : public QDialog {
public:
  explicit TDateiDlg(QWidget* owner = nullptr);

  // "kop": "Datenbank kopieren" with the open books file as source; "rest":
  // "Datenbank zurückladen" with it as target. True when the user confirmed
  // a valid source and target (Source, Target).
  bool exec(std::string_view action, const std::string& openFile);

  std::string Source() const { return FSource; }
  std::string Target() const { return FTarget; }
  void SetSource(std::string file);
  void SetTarget(std::string file);

  bool ok = false;

  QLabel* Panel1;
  QPushButton* btQuelle;
  QLabel* lbQuelle;
  QPushButton* btZiel;
  QLabel* lbZiel;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  TFileDialogOnDemand OpenDialog1;
  TFileDialogOnDemand SaveDialog1;

private:
  void Confirm();
  void Choose(QFileDialog& dialog, bool source);

  std::string FSource, FTarget;
};

// True when both names lead to one file: equal canonical paths; a name not
// there yet by its canonical folder and its own name. Letter case counts.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace quv
