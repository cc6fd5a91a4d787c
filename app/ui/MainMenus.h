#pragma once
// The report items of the main window's menus carry the model's name
// ("Bilanz (Veränderung)" is "Bilanz (QUV2)"); the spellings are the
// statements' own.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QMenu;

namespace quv {

// Each item's caption before and after the renaming.
const std::vector<std::pair<std::string_view, std::string_view>>& ModelCaptions();
// The caption after the renaming; any other caption as it is.
std::string ModelCaption(std::string_view Caption);
// Renames every item of the menu and of its submenus.
void RenameModelItems(QMenu& Menu);

}  // namespace quv
