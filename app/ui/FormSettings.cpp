/*
 * Moves values between form controls and the stored settings, and keeps the place and size of
 * top-level windows there too. BindSetting takes the key from the control's object name, then
 * either loads the stored text into the control or reads the control and writes its text back. A
 * completed transfer clears the control's modified mark, which therefore stands for edits since
 * the last one. FormPos puts the form's object name before its keys and checks stored numbers
 * before using them.
 */
#include "app/ui/FormSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTextDocument>

#include "app/data/services/Numbers.h"
#include "app/data/services/Settings.h"
#include "app/data/services/Texts.h"
#include "platform/os/Locale.h"

namespace quv {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The line edit that holds the text of an edit control; nullptr for other controls.
QLineEdit* EditLine(QWidget* control) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit;
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) return spin->findChild<QLineEdit*>();
  return nullptr;
}

// Only these controls carry a modified mark. Others, such as check boxes and combo boxes, are
// written in mode 2 without a test.
bool IsEditControl(QWidget* control) {
  return EditLine(control) != nullptr || qobject_cast<QPlainTextEdit*>(control) != nullptr;
}

bool UserModified(QWidget* control) {
  if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) return memo->document()->isModified();
  QLineEdit* line = EditLine(control);
  // Qt sets this mark when the user types and setText clears it, so text set by code does not
  // count as a change.
  return line && line->isModified();
}

void ClearModified(QWidget* control) {
  if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) memo->document()->setModified(false);
  if (QLineEdit* line = EditLine(control)) line->setModified(false);
}

// Direct children only, so a nested group keeps its own buttons. The position in this list is the
// stored index, so adding or reordering buttons changes what a stored number selects.
QList<QRadioButton*> RadioButtons(QWidget* control) {
  if (!qobject_cast<QGroupBox*>(control)) return {};
  return control->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
}

// Sets every button, not just the chosen one: with three buttons, index 1 checks the second and
// clears the others, while -1 or 3 clears all.
void SetRadioIndex(const QList<QRadioButton*>& buttons, int index) {
  for (int i = 0; i < buttons.size(); ++i) {
    QRadioButton* b = buttons[i];
    const bool exclusive = b->autoExclusive();
    b->setAutoExclusive(false);  // so that none may be checked
    b->setChecked(i == index);
    b->setAutoExclusive(exclusive);
  }
}

void Load(QWidget* control, const std::string& value) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(Q(value));
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(Q(value));
  } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
    check->setChecked(TextToBool(value));
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    spin->setValue(TextToInt(value));
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // A text not in the list gives index -1, no selection. The edit text is set afterwards because
    // changing the index overwrites it.
    combo->setCurrentIndex(combo->findText(Q(value), Qt::MatchExactly));
    if (combo->isEditable()) combo->setEditText(Q(value));
  } else if (const auto radios = RadioButtons(control); !radios.isEmpty()) {
    SetRadioIndex(radios, TextToInt(value));
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    memo->setPlainText(Q(ReplStr(value, GetSep(value), "\n")));
  }
}

// The control's value as text; false for a control that is not bound.
bool Value(QWidget* control, std::string& value) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    value = edit->text().toStdString();
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    value = label->text().toStdString();
  } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
    value.assign(1, check->isChecked() ? '1' : '0');
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    value = std::to_string(spin->value());
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    value = combo->currentText().toStdString();
  } else if (const auto radios = RadioButtons(control); !radios.isEmpty()) {
    // Stays -1 when no button is checked, the index for which SetRadioIndex checks none.
    int index = -1;
    for (int i = 0; i < radios.size(); ++i)
      if (radios[i]->isChecked()) index = i;
    value = std::to_string(index);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    // Line ends become semicolons so that the memo fits in one setting: lines "a" and "b" are
    // stored as "a;b".
    value = ReplStr(memo->toPlainText().toStdString(), "\n", ";");
  } else {
    return false;
  }
  return true;
}

// A stored whole number, when the text is one.
bool StoredInt(const std::string& name, const char* defaultText, int& value) {
  return plat::os::TryStrToInt(IniRead("", name, defaultText), value);
}

}  // namespace

// The longer prefix is tested first: "edName" and "eName" both give "Name", as does "lName", while
// "cbName" stays whole. Controls whose names differ only in these prefixes share a setting, and
// renaming a control can change its key.
std::string SettingKeyOf(std::string_view name) {
  if (name.starts_with("ed")) return std::string(name.substr(2));
  if (name.starts_with('e') || name.starts_with('l')) return std::string(name.substr(1));
  return std::string(name);
}

void BindSetting(QWidget* control, int mode, std::string_view defaultText, std::string_view section,
                 std::string_view file) {
  if (!control) return;
  try {
    const std::string key = SettingKeyOf(control->objectName().toStdString());
    // Mode 2 passes over edit controls the user has not touched, so their stored values stay as
    // they are.
    if (mode == 2 && IsEditControl(control) && !UserModified(control)) return;
    if (mode == 0) {
      Load(control, IniRead(section, key, defaultText, {}, file));
    } else {
      std::string value;
      if (!Value(control, value)) return;
      // An emptied control is stored as the default text, not as an empty setting.
      if (value.empty()) value = defaultText;
      IniWrite(section, key, value, {}, file);
    }
    // Not reached when a call above throws or the control is not bound, so the edit still counts
    // as unsaved.
    ClearModified(control);
  } catch (...) {
    // a setting that cannot be bound leaves the control and the file as they were
  }
}

void FormPos(QWidget* form, bool save, bool withSize) {
  // A child widget's position is relative to its parent, so only top-level windows are handled.
  if (!form || form->parentWidget()) return;
  const std::string name = form->objectName().toStdString();
  if (save) {
    IniWrite("", name + ".top", form->y());
    IniWrite("", name + ".left", form->x());
    if (withSize) {
      IniWrite("", name + ".Height", form->height());
      IniWrite("", name + ".Width", form->width());
    }
    return;
  }
  const QScreen* screen = form->screen();
  // Without a screen the area is 0 by 0, the upper limits below become -100, and no stored
  // position passes.
  const QSize area = screen ? screen->geometry().size() : QSize(0, 0);
  int top = 0, left = 0;
  QPoint pos = form->pos();
  // The default -10 lies just below the accepted range, so a missing entry leaves the coordinate
  // alone. On a screen 1080 high, -9 to 979 is accepted, which keeps the top edge more than 100
  // pixels above the bottom. Each coordinate is judged by itself.
  if (StoredInt(name + ".top", "-10", top) && top >= -9 && top < area.height() - 100) pos.setY(top);
  if (StoredInt(name + ".left", "-10", left) && left >= -9 && left < area.width() - 100) pos.setX(left);
  form->move(pos);
  if (!withSize) return;
  int height = 0, width = 0;
  QSize size = form->size();
  // The default 10 fails the test in the same way, so a missing or tiny size keeps the current
  // one.
  if (StoredInt(name + ".Height", "10", height) && height > 10) size.setHeight(height);
  if (StoredInt(name + ".Width", "10", width) && width > 10) size.setWidth(width);
  form->resize(size);
}

}  // namespace quv
