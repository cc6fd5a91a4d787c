#pragma once
// The information box TAboutBox: program title, version and build date, the
// maker's name, logo and address with the homepage, a notice, "&Support"
// and OK. The homepage label, the logo and the address open the homepage.
#include <QDialog>
#include <string_view>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quv {

// The maker's data shown in the box and the pages it opens.
struct TMakerInfo {
  std::string_view Name;
  std::string_view Address;  // lines separated by "\n"
  std::string_view Homepage;
  std::string_view SupportPage;
  std::string_view Notice;
};
const TMakerInfo& MakerInfo();

class TAboutBox : public QDialog {
public:
  explicit TAboutBox(QWidget* owner = nullptr);

  // Shows the box modally.
  int exec() override;

  QLabel* Prog;
  QLabel* lVer;
  QLabel* Ver;
  QLabel* lMaker;
  QLabel* Logo;
  QLabel* lAddress;
  QLabel* lbHomepage;
  QPlainTextEdit* Memo;
  QPushButton* btSupport;
  QPushButton* btOk;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quv
