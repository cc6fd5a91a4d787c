#pragma once
// Dialog controls and window positions kept in the per-user settings file
// (app/data/services/Settings.h: IniRead, IniWrite). Check boxes are stored
// as "1" and "0".
#include <string>
#include <string_view>

class QWidget;

namespace quv {

// Binding a dialog control to the setting named after it: the object name
// without a leading "ed", else "e", else "l" ("edZebra" is "Zebra").
// Modes: 0 loads the value into the control, 1 stores the control's value,
// 2 stores it only when it is not an edit control (line edit, memo, spin
// box) or the user changed its text. Line edits, labels, check boxes ("1"
// and "0"), spin boxes, combo boxes, radio groups (a group box of radio
// buttons; the index of the checked one) and memos (plain-text edits; the
// lines are stored joined by ";") are bound. An empty value stores the
// default. Failures are swallowed.
void BindSetting(QWidget* control, int mode, std::string_view defaultText = {}, std::string_view section = {},
                 std::string_view file = {});
std::string SettingKeyOf(std::string_view controlName);

// Restores (save false) or saves a top-level window's position as
// "<name>.top" and "<name>.left", and with `withSize` its size as
// "<name>.Height" and "<name>.Width". A stored position applies only when it
// lies between -9 and 100 pixels short of the screen's size, a stored size
// only when it is above 10. A window inside another is left alone.
void FormPos(QWidget* form, bool save, bool withSize);

}  // namespace quv
