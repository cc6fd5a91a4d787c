#pragma once
// Small utilities over the program's windows: finding a component by name,
// colouring every window, Enter as Tab, typing into a control, and the
// most-recently-used list of a combo box.
#include <string_view>

#include "platform/gui/base/Colors.h"

class QComboBox;
class QObject;
class QWidget;

namespace quv {

// The first object of that name (exact) in a depth-first search from the
// root, the root itself first; root nullptr searches every top-level window
// of the application. nullptr when none.
QObject* FindComp(QObject* root, std::string_view name);
// Gives every window below the root (root nullptr: the application's) the
// colour, and every tool bar that takes its colour from its parent. Children
// are coloured before their parents.
void SetFormColor(plat::gui::TColor color, QObject* root = nullptr);
// A window made after the application's windows were coloured takes that
// colour as they did; before that it keeps its own.
void TakeFormColor(QWidget* window);
// Enter (character 13) in a window moves the focus to the next control
// (previous with Shift) and clears the key, unless the focused control is a
// memo that takes Enter or a button.
void EnterAsTab(QWidget* form, char& key);
// Sends each character of the text to the window as typed, waiting `pauseMs`
// before each one when above 0.
void TypeText(QWidget* window, std::string_view text, int pauseMs = 0);
// Posts a Tab key press to the window; a missing window is ignored.
void SendTab(QWidget* window);
// StrHistory (app/data/services/Files.h) with a combo box's text and items;
// the text stays.
void ComboHistory(QComboBox* combo, std::string_view file, int position, int max);

}  // namespace quv
