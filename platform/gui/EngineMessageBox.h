#pragma once
// The message boxes of the database engine's own windows, drawn with Qt
// Widgets: English titles ("Confirm", "Information", "Warning") and buttons
// ("Yes", "No", "OK"), whatever the language of the program around them.
// A QApplication must exist.
#include <cstdint>
#include <memory>
#include <string>

class QMessageBox;

namespace plat::gui {

enum class TEngineBoxKind : uint8_t { Confirmation, Information, Warning };

// The buttons of a box, a set of their bitwise or, and its answer.
enum TEngineBoxButton : uint32_t { ebYes = 1, ebNo = 2, ebOK = 4 };

// Shows the box modally and answers the button pressed; Escape or the close
// box answer No when the box has No, else OK.
TEngineBoxButton EngineMessageBox(TEngineBoxKind Kind, const std::string& Text, uint32_t Buttons);

// The box, built but not shown; each button carries its TEngineBoxButton in
// the property "engineButton".
std::unique_ptr<QMessageBox> BuildEngineMessageBox(TEngineBoxKind Kind, const std::string& Text, uint32_t Buttons);

}  // namespace plat::gui
