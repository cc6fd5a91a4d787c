/*
 * Turns descriptions of messages and forms into Qt message boxes and dialogs, runs them modally
 * and hands back the result the user chose. ShowMessage and ShowForm each build the widgets first,
 * run exec and read the answer while the widgets still exist. A message box answers through a
 * property on the clicked button; a form answers through the code passed to done, which FormResult
 * joins with the texts of its edits. The measuring methods ask Qt for heights, so their results
 * follow the current style and fonts.
 */
#include "platform/gui/QtMessageUI.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <climits>

#include "platform/gui/base/QtColors.h"

namespace plat::gui {
namespace {

const char* const ModalResultProperty = "modalResult";

// The length is passed along because a string_view need not end in a zero byte.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Qt shows only LF as a line break; the program's texts use CR LF and lone CRs too.
QString QText(std::string_view s) { return Q(NormalizeLineBreaks(s)); }

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

void SetTextColor(QWidget* w, TColor color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, ToQColor(color));
  w->setPalette(p);
}

void SetBackground(QWidget* w, TColor color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, ToQColor(color));
  w->setPalette(p);
  // Without this a child widget such as the form's panel would not paint its Window colour.
  w->setAutoFillBackground(true);
}

}  // namespace

TQtMessageUI::TQtMessageUI(QWidget* owner) : FOwner(owner) {}

// Looked up anew for each box; with no active window the result is null and the box has no parent.
QWidget* TQtMessageUI::Owner() const { return FOwner ? FOwner : QApplication::activeWindow(); }

std::unique_ptr<QMessageBox> TQtMessageUI::BuildMessage(const TMessage& message) const {
  auto box = std::make_unique<QMessageBox>(Owner());
  box->setIcon(IconOf(message.Type));
  box->setWindowTitle(Q(message.Title));
  // Plain text keeps characters such as < and & from being read as markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(QText(message.Text));
  const int def = message.DefaultResult(), esc = message.EscapeResult();
  for (TMsgDlgBtn b : ButtonList(message.Buttons)) {
    // One role for all keeps the buttons in the order they were added.
    QPushButton* pb = box->addButton(Q(ButtonCaption(b)), QMessageBox::ActionRole);
    pb->setProperty(ModalResultProperty, ButtonResult(b));
    if (ButtonResult(b) == def) box->setDefaultButton(pb);
    // Among several buttons that all have ActionRole Qt finds no escape button by itself, and
    // Escape would then do nothing.
    if (ButtonResult(b) == esc) box->setEscapeButton(pb);
  }
  return box;
}

int TQtMessageUI::ShowMessage(const TMessage& message) {
  std::unique_ptr<QMessageBox> box = BuildMessage(message);
  box->exec();
  const QAbstractButton* clicked = box->clickedButton();
  // No clicked button means the box was closed some other way, which counts as Escape.
  return clicked ? clicked->property(ModalResultProperty).toInt() : message.EscapeResult();
}

// Places everything by pixel: the message relative to the panel, controls and buttons relative to
// the dialog. Each widget has its parent inside the dialog, so deleting the dialog frees them too.
std::unique_ptr<QDialog> TQtMessageUI::BuildForm(const TDlgForm& form) const {
  auto dlg = std::make_unique<QDialog>(Owner(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  QDialog* d = dlg.get();
  d->setObjectName(Q(form.Name));
  d->setWindowTitle(Q(form.Caption));
  d->setFixedSize(form.ClientWidth, form.ClientHeight);
  SetBackground(d, form.Color);

  auto* panel = new QWidget(d);
  panel->setGeometry(0, 0, form.ClientWidth, form.PanelHeight);
  SetBackground(panel, form.PanelColor);
  auto* msg = new QLabel(QText(form.Message), panel);
  msg->setObjectName(Q(form.MessageName));
  msg->setTextFormat(Qt::PlainText);
  msg->setWordWrap(true);
  msg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  msg->setFont(ToQFont(form.MessageFont));
  SetTextColor(msg, form.MessageFont.Color);
  msg->setGeometry(form.MessageLeft, form.MessageTop, form.MessageWidth, form.MessageHeight);

  for (const TDlgControl& c : form.Controls) {
    QWidget* w;
    if (c.Kind == TDlgControl::TKind::Label) {
      auto* l = new QLabel(QText(c.Text), d);
      l->setTextFormat(Qt::PlainText);
      l->setWordWrap(true);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = l;
    } else {
      // Any kind other than Label becomes an edit, made a direct child of the dialog because
      // FormResult looks only there.
      auto* e = new QLineEdit(Q(c.Text), d);
      if (c.Kind == TDlgControl::TKind::Password) e->setEchoMode(QLineEdit::Password);
      w = e;
    }
    w->setObjectName(Q(c.Name));
    w->setGeometry(c.Left, c.Top, c.Width, c.Height);
  }

  for (const TDlgButton& b : form.Buttons) {
    auto* pb = new QPushButton(Q(b.Caption), d);
    pb->setObjectName(Q(b.Name));
    pb->setProperty(ModalResultProperty, b.ModalResult);
    pb->setGeometry(b.Left, b.Top, b.Width, b.Height);
    // Push buttons in a dialog are auto-default at first; switching that off leaves Enter to the
    // button marked Default.
    pb->setAutoDefault(false);
    pb->setDefault(b.Default);
    const int mr = b.ModalResult;
    QObject::connect(pb, &QPushButton::clicked, d, [d, mr] { d->done(mr); });
  }
  // The first edit takes the focus, its text selected, so typing replaces it.
  if (auto* first = d->findChild<QLineEdit*>()) {
    first->setFocus();
    first->selectAll();
  }
  return dlg;
}

// For the controls Label, Edit, Label, Password the result has two texts, the plain edit's first.
// Raising or lowering an edit would change the order of the children and so of the texts. They are
// returned after a cancel too, and a button whose ModalResult is 0 also ends as mrCancel.
TDlgResult TQtMessageUI::FormResult(const QDialog& dialog, int code) {
  TDlgResult r;
  // Escape and the close box reject the dialog with code 0.
  r.ModalResult = code == QDialog::Rejected ? mrCancel : code;
  // Edits in creation order: children are kept in the order they were made.
  for (QObject* o : dialog.children())
    if (auto* e = qobject_cast<QLineEdit*>(o)) r.Texts.push_back(e->text().toStdString());
  return r;
}

TDlgResult TQtMessageUI::ShowForm(const TDlgForm& form) {
  std::unique_ptr<QDialog> dlg = BuildForm(form);
  const int code = dlg->exec();
  return FormResult(*dlg, code);
}

int TQtMessageUI::TextHeight(std::string_view text, int width, const TFont& font) {
  const QFontMetrics fm(ToQFont(font));
  // An empty text still takes up one line. Otherwise the rectangle is so tall that only the width
  // shapes the wrapped text.
  if (text.empty()) return fm.height();
  return fm.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap, QText(text)).height();
}

int TQtMessageUI::EditHeight() { return QLineEdit().sizeHint().height(); }

int TQtMessageUI::ButtonHeight() { return QPushButton("OK").sizeHint().height(); }

}  // namespace plat::gui
