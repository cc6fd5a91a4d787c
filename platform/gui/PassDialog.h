#pragma once
// The database password window, drawn with Qt Widgets: caption "Database
// authentication", a centred line of text at the top, "Password:" and an
// edit that shows "*" for every character, the buttons "OK" (default) and
// "Cancel". A QApplication must exist.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace plat::gui {

class TPassDialog : public QDialog {
public:
  TPassDialog();

  // Shows the window modally with Name at the top and an empty edit; true
  // when it ended with OK, and then Password is the text typed. Cancel
  // answers false and leaves Password as it was.
  static bool Ask(const std::string& Name, std::string& Password);

  QLabel* lbName;
  QLabel* Label1;
  QLineEdit* Pass;
  QPushButton* cbOk;
  QPushButton* cbCancel;
};

}  // namespace plat::gui
