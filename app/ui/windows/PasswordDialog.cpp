/*
 * Asks for a password, or for a new one with its confirmation, in a single form whose width
 * decides which columns are seen. exec and execNew set the caption, the width and the visible
 * column before showing it, and showEvent derives the height and the focus from that. Typed text
 * goes through pwConvert and pwCompare, which start out as the Default methods and can be
 * replaced. The caller keeps the stored value; execNew changes it only on success.
 */
#include "app/ui/windows/PasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/data/services/Checksums.h"
#include "app/data/services/Messages.h"
#include "app/ui/windows/FormFont.h"
#include "platform/gui/Modal.h"
#include "platform/os/Charset.h"

namespace quv {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Sets a fixed geometry, since the form has no layout; exec, execNew and showEvent calculate the
// window's size from these positions.
QLineEdit* PasswordEdit(QWidget* parent, const char* name, QRect geometry) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setEchoMode(QLineEdit::Password);
  e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  e->setGeometry(geometry);
  return e;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QPoint at) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->move(at);
  l->adjustSize();
  return l;
}

}  // namespace

TPasswort::TPasswort(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("Passwort"));
  setWindowTitle(QStringLiteral("Passwort"));
  setFont(FormFont());
  resize(405, 115);
  lbPw = Label(this, "lbPw", QStringLiteral("Passwort eingeben:"), {16, 12});
  Passw = PasswordEdit(this, "Passw", {16, 30, 185, 22});
  lbPw1 = Label(this, "lbPw1", QStringLiteral("Neues Passwort:"), {228, 12});
  pw1 = PasswordEdit(this, "pw1", {228, 30, 155, 22});
  lbPw2 = Label(this, "lbPw2", QStringLiteral("Passwort bestätigen:"), {228, 60});
  pw2 = PasswordEdit(this, "pw2", {228, 78, 155, 22});
  pQ = new QProgressBar(this);
  pQ->setObjectName(QStringLiteral("pQ"));
  pQ->setRange(0, 100);
  pQ->setValue(0);
  pQ->setTextVisible(false);
  pQ->setGeometry(228, 108, 155, 10);
  btOk = new QPushButton(QStringLiteral("OK"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  btOk->setGeometry(16, 64, 88, 25);
  btCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  btCancel->setGeometry(113, 64, 88, 25);
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The bar follows each change of pw1, including the clearing at the start of execNew, so no old
  // strength stays visible.
  connect(pw1, &QLineEdit::textChanged, this, [this](const QString& text) {
    pQ->setValue(PwStrength(text.toStdString()));
  });
  setTabOrder(Passw, pw1);
  setTabOrder(pw1, pw2);
  setTabOrder(pw2, btOk);
  setTabOrder(btOk, btCancel);

  // The lambdas read ConvertId, Salt and Hash when they are called, so these can still be set
  // after construction.
  pwConvert = [this](const std::string& typed) { return DefaultConvert(typed); };
  pwCompare = [this](const std::string& stored, const std::string& typed) { return DefaultCompare(stored, typed); };
}

std::string TPasswort::DefaultConvert(const std::string& typed) const {
  // An empty entry stays empty, without salt or checksum, because an empty stored value stands for
  // no password.
  if (typed.empty()) return {};
  // Keeps "0" as the mark for no password under ConvertId 1; execNew refuses it as a new password.
  if (ConvertId == 1 && typed == "0") return "0";
  const std::string text = typed + Salt;
  // A Hash other than 0 takes precedence, and ConvertId is then not looked at. Salt has been
  // appended behind the typed text, so changing it makes values stored earlier stop matching.
  if (Hash != 0) return HashStr(text, Hash, Ansi);
  switch (ConvertId) {
    // The checksum of the Windows-1252 bytes, so that a stored value
    // matches books written on a Western-European desktop.
    case 1: return std::to_string(Chk99(plat::os::Utf8ToAnsi(text)));
    case 2: return HashStr(text, hashMD5, true);
    default: return typed;
  }
}

bool TPasswort::DefaultCompare(const std::string& stored, const std::string& typed) const {
  if (stored.empty() || stored == "0") return true;
  // Goes through pwConvert, not DefaultConvert, so replacing the conversion alone is enough for
  // comparing too. The stored value is never converted back.
  return pwConvert(typed) == stored;
}

// Decides whether exec asks at all and whether execNew wants the current password first. Under
// ConvertId 1 a stored "0" counts as none, just like an empty value.
bool TPasswort::HasPassword(const std::string& stored) const {
  return !stored.empty() && !(ConvertId == 1 && stored == "0");
}

// The column outside the form's width is hidden too, so Tab never reaches it.
void TPasswort::ShowColumns(bool current, bool fresh) {
  // The casts give the braced list one element type; QLabel and QLineEdit pointers mixed would not
  // compile.
  for (QWidget* w : {static_cast<QWidget*>(lbPw), static_cast<QWidget*>(Passw)}) w->setVisible(current);
  for (QWidget* w : {static_cast<QWidget*>(lbPw1), static_cast<QWidget*>(pw1), static_cast<QWidget*>(lbPw2),
                     static_cast<QWidget*>(pw2), static_cast<QWidget*>(pQ)})
    w->setVisible(fresh);
}

void TPasswort::SetCaption(const std::string& user) {
  std::string caption = GetText("TPasswort", "Passwort");
  if (!user.empty()) caption += ": " + user;
  setWindowTitle(Q(caption));
}

// True at once, with no dialog, when there is no password. Otherwise there are three attempts,
// each with an emptied edit; Cancel ends them early with false.
bool TPasswort::exec(const std::string& stored, const std::string& user) {
  if (!HasPassword(stored)) return true;
  SetCaption(user);
  ShowColumns(true, false);
  // Leaves the same margin on both sides plus 4: 2 * 16 + 185 + 4 = 221. That must stay below
  // pw1's x of 228, because showEvent recognises the mode by it.
  setFixedWidth(2 * Passw->x() + Passw->width() + 4);
  for (int attempt = 0; attempt < 3; ++attempt) {
    Passw->clear();
    if (plat::gui::ShowModal(*this) != QDialog::Accepted) return false;
    if (pwCompare(stored, Passw->text().toStdString())) return true;
    MsgError(GetText("TPasswort.e_password", "Passwort falsch!"));
  }
  return false;
}

bool TPasswort::execNew(std::string& stored, const std::string& user) {
  SetCaption(user);
  // Wide enough for both columns: 16 + 228 + 155 + 6 = 405.
  setFixedWidth(Passw->x() + pw1->x() + pw1->width() + 6);
  const bool current = HasPassword(stored);
  ShowColumns(current, true);
  Passw->clear();
  pw1->clear();
  pw2->clear();
  std::string converted;
  // Each failed check shows its message and opens the form again with the typed texts kept. Cancel
  // returns before stored or NewPw are touched.
  for (;;) {
    if (plat::gui::ShowModal(*this) != QDialog::Accepted) return false;
    if (current && !pwCompare(stored, Passw->text().toStdString())) {
      MsgError(GetText("TPasswort.e_password", "Passwort falsch!"));
      continue;
    }
    if (pw1->text() != pw2->text()) {
      MsgError(GetText("TPasswort.e_confirm", "Bestätigung nicht gleich!"));
      continue;
    }
    // The converted value is tested below, not the typed one, so a password whose checksum happens
    // to be 0 is refused as well.
    converted = pwConvert(pw1->text().toStdString());
    // A stored 0 means no password: the user would believe the books
    // protected while they are not.
    if (converted == "0") {
      MsgError(GetText("TPasswort.e_zero", "Passwort 0 ist nicht erlaubt!"));
      continue;
    }
    break;
  }
  NewPw = converted;
  // Choosing the password already stored returns false, as there is nothing to save. An empty
  // stored value is exempt and gives true.
  if (!stored.empty() && stored == NewPw) return false;
  stored = NewPw;
  return true;
}

void TPasswort::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // In exec the width is 221 and pw1 starts at 228, so this is false; in execNew 228 is below 405.
  const bool newMode = pw1->x() < width();
  // QRect::bottom is y + height - 1, hence the + 1. The form ends 36 below the progress bar (108 +
  // 10 + 36 = 154) or below the OK button (64 + 25 + 36 = 125).
  setFixedHeight(newMode ? pQ->geometry().bottom() + 1 + 36 : btOk->geometry().bottom() + 1 + 36);
  // Passw is hidden when execNew runs without a current password, and the focus then goes to the
  // new one.
  if (Passw->isVisible())
    Passw->setFocus();
  else if (pw1->isEnabled())
    pw1->setFocus();
}

}  // namespace quv
