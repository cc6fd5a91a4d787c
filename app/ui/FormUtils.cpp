/*
 * Finds, colours and drives Qt windows from outside their own code. Searching and colouring start
 * from the same roots: the given object, or every top-level widget when it is null. The colour
 * last given to the whole application is kept in GFormColor, from which a window made later takes
 * it. The other functions move the focus, deliver key events and rebuild a combo box's list.
 */
#include "app/ui/FormUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <QWidget>
#include <optional>

#include "app/data/services/Files.h"
#include "platform/gui/base/QtColors.h"

namespace quv {
namespace {

// The colour last given to all of the application's windows.
std::optional<QColor> GFormColor;

QObjectList Roots(QObject* root) {
  if (root) return {root};
  QObjectList out;
  for (QWidget* w : QApplication::topLevelWidgets()) out.append(w);
  return out;
}

QObject* Find(QObject* o, const QString& name) {
  if (o->objectName() == name) return o;
  for (QObject* child : o->children())
    if (QObject* hit = Find(child, name)) return hit;
  return nullptr;
}

void Colour(QObject* o, const QColor& color) {
  for (QObject* child : o->children()) Colour(child, color);
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return;
  auto* bar = qobject_cast<QToolBar*>(w);
  // A tool bar without a palette of its own takes its colour from its parent.
  if (w->isWindow() || (bar && !bar->testAttribute(Qt::WA_SetPalette))) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
  }
}

bool TakesEnter(const QWidget* w) {
  if (qobject_cast<const QAbstractButton*>(w)) return true;
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return !memo->isReadOnly();
  if (auto* memo = qobject_cast<const QTextEdit*>(w)) return !memo->isReadOnly();
  return false;
}

// StrongFocus and WheelFocus contain the TabFocus bit, so they pass as well. The last test refuses
// the form itself and controls of other windows.
bool CanTakeFocus(const QWidget* w, const QWidget* form) {
  return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(form) && form->isAncestorOf(w);
}

}  // namespace

QObject* FindComp(QObject* root, std::string_view name) {
  const QString n = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  for (QObject* r : Roots(root))
    if (QObject* hit = Find(r, n)) return hit;
  return nullptr;
}

void SetFormColor(plat::gui::TColor color, QObject* root) {
  const QColor c = plat::gui::ToQColor(color);
  for (QObject* r : Roots(root)) Colour(r, c);
  if (!root) GFormColor = c;
}

void TakeFormColor(QWidget* window) {
  if (window && GFormColor) Colour(window, *GFormColor);
}

void EnterAsTab(QWidget* form, char& key) {
  if (key != '\r' || !form) return;
  QWidget* active = form->focusWidget();
  if (!active || TakesEnter(active)) return;
  // Cleared before the search, so Enter is used up even when no other control can take the focus;
  // the focus chain is a ring, and the walk then ends at the active control.
  key = 0;
  const bool back = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
  QWidget* next = active;
  do {
    next = back ? next->previousInFocusChain() : next->nextInFocusChain();
  } while (next != active && !CanTakeFocus(next, form));
  next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

void TypeText(QWidget* window, std::string_view text, int pauseMs) {
  if (!window) return;
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (int i = 0; i < s.size(); ++i) {
    // A surrogate pair is one character.
    const int n = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
    const QString ch = s.mid(i, n);
    // A pair at 0 and 1 moves i to 1 here and the loop's own step moves it to 2, so its second
    // half is not sent again.
    i += n - 1;
    if (pauseMs > 0) QThread::msleep(static_cast<unsigned long>(pauseMs));
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
    QCoreApplication::sendEvent(window, &press);
  }
}

void SendTab(QWidget* window) {
  // The event queue takes ownership and deletes the event later, so it must come from new, unlike
  // the one TypeText sends directly.
  if (window) QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

void ComboHistory(QComboBox* combo, std::string_view file, int position, int max) {
  if (!combo) return;
  // Read first, because clearing the box also empties an editable text.
  const QString text = combo->currentText();
  TStrArr items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
  // StrHistory takes the maximum before the position, the reverse of this function's own order.
  StrHistory(text.toStdString(), items, file, max, position);
  // Clearing and refilling would otherwise signal index changes that the user never made.
  const QSignalBlocker block(combo);
  combo->clear();
  for (const std::string& item : items) combo->addItem(QString::fromStdString(item));
  if (combo->isEditable())
    combo->setEditText(text);
  else
    combo->setCurrentIndex(combo->findText(text));
}

}  // namespace quv
