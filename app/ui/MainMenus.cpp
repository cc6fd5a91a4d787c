/*
 * Renames report items in the menus by means of one table of old and new captions, which
 * ModelCaption searches for a single text and RenameModelItems applies to a whole menu tree.
 */
#include "app/ui/MainMenus.h"

#include <QAction>
#include <QMenu>

namespace quv {

const std::vector<std::pair<std::string_view, std::string_view>>& ModelCaptions() {
  // Built once, on the first call; the views point to string literals and so stay valid for the
  // whole run.
  static const std::vector<std::pair<std::string_view, std::string_view>> captions = {
      {"Bilanz (Veränderung)", "Bilanz (QUV2)"},
      {"&Zusammenzug Bilanz", "Zusammenzug Bilanz (QUV2)"},
      {"Erfolgsrechnung (lang)", "Erfolgsrechnung (QUV2)"},
      {"Budget Erfolgsrechnung (lang)", "Budget Erfolgsrechnung (QUV2)"},
      {"Zusammenzug Erfolgsrechnung", "Zusammenzug Erfolgsrechnung (QUV2)"},
      {"Zusammenzug Erfolgsrechnung 3x", "Zusammenzug Erfolgsrechnung (QUV2) 3x"},
      {"Investitions-Rechnung", "Investitions-Rechnung (QUV2)"},
      {"Budget Investition", "Budget Investition (QUV2)"},
      {"Erfolgsrechnung Sachgruppe", "Erfolgsrechnung Sachgruppe (QUV2)"},
      {"Budget Erfogsrechnung Sachgruppe", "Budget Erfogsrechnung Sachgruppe (QUV2)"},
      {"Investitions-Rechnung Sachgruppe", "Investitions-Rechnung Sachgruppe (QUV2)"},
      {"Budget Inv. Rech. Sachgruppe", "Budget Inv. Rech. Sachgruppe (QUV2)"},
  };
  return captions;
}

std::string ModelCaption(std::string_view Caption) {
  // The match is exact, ampersand included. No new caption is also an old one, so renaming a menu
  // twice changes nothing more.
  for (const auto& [before, after] : ModelCaptions())
    if (Caption == before) return std::string(after);
  return std::string(Caption);
}

void RenameModelItems(QMenu& Menu) {
  for (QAction* item : Menu.actions()) {
    // The item that opens a submenu is itself looked up below, after its contents.
    if (QMenu* sub = item->menu()) RenameModelItems(*sub);
    const std::string caption = item->text().toStdString();
    const std::string renamed = ModelCaption(caption);
    if (renamed != caption) item->setText(QString::fromStdString(renamed));
  }
}

}  // namespace quv
