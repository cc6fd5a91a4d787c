#pragma once
// The client password dialog TPasswort. A set of books may carry a client
// password: a check value in the client table's field "Pw" (empty or 0: no
// password). It is not the engine's file password; the books file stays
// unencrypted, so it keeps a casual user out, not someone with a file tool.
// The dialog asks for the password when books are opened (exec) and sets,
// changes or removes it (execNew). Conversion and comparison are function
// fields, so another scheme can be put in. One form serves the whole run;
// the edits are cleared before each prompt.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quv {

class TPasswort : public QDialog {
public:
  explicit TPasswort(QWidget* owner = nullptr);

  // True when the books may be opened: no password stored, or the right one
  // typed within three tries. Cancel answers false at once.
  bool exec(const std::string& stored, const std::string& user = {});
  // Sets a new password: on true `stored` and NewPw hold the converted new
  // value (empty: the password is removed). False on Cancel and when the new
  // value equals the stored one. A current password is asked for first when
  // one is set; a confirmation that differs, or a password that would be
  // stored as 0 (which means none), shows its error and the form again.
  bool execNew(std::string& stored, const std::string& user = {});

  // The default conversion of a typed text to its stored form.
  std::string DefaultConvert(const std::string& typed) const;
  // The default comparison of a stored value with a typed text.
  bool DefaultCompare(const std::string& stored, const std::string& typed) const;

  // 0 after creation; the main window sets 1 (the checksum) before any
  // books are opened.
  int ConvertId = 0;
  // Digest code for HashStr; 0 = none.
  int Hash = 0;
  // Digest over the ANSI (Windows-1252) bytes instead of UTF-8.
  bool Ansi = false;
  std::string NewPw;
  std::string Salt;
  std::function<std::string(const std::string& typed)> pwConvert;
  std::function<bool(const std::string& stored, const std::string& typed)> pwCompare;

  QLabel* lbPw;
  QLineEdit* Passw;
  QLabel* lbPw1;
  QLineEdit* pw1;
  QLabel* lbPw2;
  QLineEdit* pw2;
  QProgressBar* pQ;
  QPushButton* btOk;
  QPushButton* btCancel;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void SetCaption(const std::string& user);
  void ShowColumns(bool current, bool fresh);
  bool HasPassword(const std::string& stored) const;
};

}  // namespace quv
